// A data set with the framework's own OpenFlight reader: the reader,
// linked into the program, is handed to the data sets at start-up, and
// the loader flags and value become its properties before it reads.
#include <gtest/gtest.h>

#include "loadtest.h"

#include "configtest.h"
#include "fltwrite.h"
#include "flight.h"
#include "ksdataset.h"
#include "ksloaders.h"
#include "texman.h"

#include "group.h"
#include "pfscene.h"

#include <unistd.h>

namespace {

using loadtest::captureStdout;

void ownReader()
{
    pftest::TempDir dir;
    // The reader dumps its tree to ./ksDump with property 3 on.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    fltw::Writer w;
    w.header().push().group("g1").pop();
    ASSERT_TRUE(w.save(dir.path() + "/m.flt"));

    _ksRegisterLoaders();
    kerntest::startFramework();
    ksFilePath(dir.path().c_str());
    kstest::TextFile adf("system { graphics 0; mpmode 1; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    captureStdout([] { ASSERT_EQ(ksConfigSys(), 0); });

    struct Case {
        unsigned flags;
        int value;
        float on;
    };
    for (const Case &c : {Case{0x1F, 3, 1.0f}, Case{0, 7, 0.0f}}) {
        SCOPED_TRACE(c.flags);
        ksDataSet *ds = ksNewDS();
        ds->setName("m.flt");
        ksProp(ds, KSDS_LOADER, 0);
        ksProp(ds, KSDS_LOADER_FLAGS, static_cast<float>(c.flags));
        ksProp(ds, KSDS_LOADER_FLAGS2, static_cast<float>(c.value));
        const std::string out = captureStdout([&] { EXPECT_EQ(ksLoadDS(ds), 0); });
        ASSERT_NE(ds->getPf(), nullptr) << out;
        EXPECT_EQ(ksGetProp(ds, KSDS_TYPE), float(KSDS_GEOMETRY));
        for (int prop : {KSFLT_DUMP, KSFLT_NO_MMAP, KSFLT_KEEP_BUFFER, KSFLT_LAYER_NOCHECK, KSFLT_NORMAL_COLORS})
            EXPECT_EQ(_ksGetDbProp(prop), c.on) << prop;
        EXPECT_EQ(_ksGetDbProp(KSFLT_STRIP_MAX), float(c.value));
        EXPECT_EQ(access("ksDump", R_OK) == 0, c.on != 0.0f);
        unlink("ksDump");
        captureStdout([&] { ksDelete(ds); });
    }
}

TEST(DataSetsWithTheOwnReader, FlagsBecomeReaderProperties)
{
    EXPECT_TRUE(pftest::inFreshProgram(ownReader));
}

} // namespace
