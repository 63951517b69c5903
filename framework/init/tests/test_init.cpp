// A framework program that calls only the framework's own entry points
// (ksInitSys, the modules' start-ups, ksDefineSys, ksConfigSys, the frame
// loop, ksExit) has every class and the OpenFlight reader: each shipped
// ADF defines without an unknown class, and an object of an OpenFlight
// file is made.
#include <gtest/gtest.h>

#include "configtest.h"
#include "fltwrite.h"
#include "kstest.h"
#include "pftest.h"

#include "ksdis.h"
#include "ksenv.h"
#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"
#include "object.h"
#include "texman.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The framework ADFs the project ships; the sound client's scenes
// (tn* classes) are read by sound programs, not by the framework.
std::vector<std::string> shippedAdfs()
{
    const std::vector<std::string> soundScenes = {"sound_demo.adf", "tn_scene.adf"};
    std::vector<std::string> all;
    for (const char *dir : {KS_DEMO_DATA, KS_DIS_DATA}) {
        DIR *d = opendir(dir);
        if (!d)
            continue;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".adf") == 0 &&
                std::find(soundScenes.begin(), soundScenes.end(), name) == soundScenes.end())
                all.push_back(std::string(dir) + "/" + name);
        }
        closedir(d);
    }
    std::sort(all.begin(), all.end());
    return all;
}

// The start of a program with both optional modules, then its ADF; with
// KS_MIN set, the start of programs that only load models (ks_world
// --print), which reads the same files.
void defineShippedAdf()
{
    const char *adf = getenv("KS_ADF");
    ASSERT_NE(adf, nullptr);
    if (getenv("KS_MIN")) {
        _ksInitMinSys();
        ASSERT_NE(ksGetSys(), nullptr);
    } else {
        ASSERT_NE(ksInitSys(), nullptr);
    }
    ksNotifyLevel(KS_NFY_WARN);
    ASSERT_EQ(ksInitFx(), 0);
    ASSERT_EQ(ksInitDIS(), 0);
    int defined = -1;
    const std::string out = kstest::captureStdout([&] { defined = ksDefineSys(adf); });
    EXPECT_EQ(out.find("Unknown class"), std::string::npos) << adf << ":\n" << out;
    EXPECT_EQ(defined, 0) << adf << ":\n" << out;
    // Nothing configures the environment effects here, so their
    // paragraphs' records are still held, where only the shared arena
    // points: deleting the effects lets them go.
    while (ksGetNumEnvfx() > 0)
        ksDelete(ksGetEnvfx(ksGetNumEnvfx() - 1));
}

TEST(Start, EveryShippedAdfKnowsItsClasses)
{
    if (pftest::inProbe()) {
        defineShippedAdf();
        return;
    }
    const std::vector<std::string> adfs = shippedAdfs();
    ASSERT_GE(adfs.size(), 7u);
    for (const std::string &adf : adfs) {
        SCOPED_TRACE(adf);
        EXPECT_TRUE(pftest::inFreshProgram(defineShippedAdf, {{"KS_ADF", adf}}));
        EXPECT_TRUE(pftest::inFreshProgram(defineShippedAdf, {{"KS_ADF", adf}, {"KS_MIN", "1"}}));
    }
}

// ksInitSys alone brings the framework's OpenFlight reader (loader 0): an
// object of an OpenFlight file is made at configuration, and ksExit ends
// the program with its code.
TEST(Start, ObjectOfAnOpenFlightFileIsMade)
{
    pftest::TempDir dir;
    fltw::Writer w;
    w.header().push().group("g1").push().object("o1").pop().pop();
    ASSERT_TRUE(w.save(dir.path() + "/m.flt"));
    kstest::TextFile adf("system { graphics 0; mpmode 1; }\n"
                         "object \"db\" { file \"m.flt\"; loader 0; }\n"
                         "scene \"world\" { object \"db\"; }\n");
    const int status = kstest::inChild([&] {
        ASSERT_NE(ksInitSys(), nullptr);
        ksNotifyLevel(KS_NFY_WARN);
        ksFilePath(dir.path().c_str());
        std::string out = kstest::captureStdout([&] { EXPECT_EQ(ksDefineSys(adf.path()), 0); });
        out += kstest::captureStdout([] {
            ksConfigSys();
            ksSyncFrame();
            ksFrame();
        });
        EXPECT_EQ(out.find("no OpenFlight reader"), std::string::npos) << out;
        ksObject *db = ksFindObj("db");
        ASSERT_NE(db, nullptr) << out;
        EXPECT_NE(ksGetObjPfNode(db), nullptr) << out;
        ksExit(::testing::Test::HasFailure() ? 3 : 0);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
