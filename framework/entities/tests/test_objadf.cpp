/*
 * Defines objects from ADF text and checks that a paragraph written by writeAdf reads back as an
 * equal object: the same properties, intersection class, represent mask, data set and world
 * position, with the position given at make time kept as the offset. A second test shows that
 * faults in a definition are reported and do not stop it. A loader given before the file is
 * refused with a warning, and a file name over 255 characters is cut. Each test configures data
 * sets and then objects, and empties the object list at its end.
 */
#include <gtest/gtest.h>

#include "objtest.h"

#include <cstdio>

using namespace objtest;
using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

pfNode *boxModel(const char *)
{
    return N(group({tri("lid")}));
}

void define(const std::string &text)
{
    // The text is scanned from a temporary file, and data sets are configured before the objects
    // built on them.
    kstest::TextFile adf(text);
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksDataSet::configureAll();
    ksObject::configureAll();
}

std::string written(ksObject *o)
{
    // The paragraph goes to an anonymous temporary file and is read back whole, 512 bytes at a
    // time.
    FILE *f = tmpfile();
    o->writeAdf(0, f);
    rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

void deleteAll()
{
    // Deleting from the end empties the list; flushDeletes then carries out the deletions.
    while (ksGetNumObj() > 0)
        ksDelete(ksGetObj(ksGetNumObj() - 1));
    flushDeletes();
}

TEST(ObjectDefinition, WrittenParagraphsReadBack)
{
    ksAddDataSetBuilder("adf.box", boxModel);
    captureStdout([&] {
        define("object \"orig\" {\n"
               "\tfile \"adf.box\";\n\tloader 3;\n\tloaderflags 0x1c 5;\n\tconvt 0;\n\tcs 1;\n"
               "\toptim 0x2;\n\tisclass 0xf0;\n\tdivisions 2.5;\n\tupvol 1;\n\tparts 1;\n"
               "\tautorange 2;\n\tpos 10 0 0 0 0 0;\n\trepresent 0x00000007;\n}\n");
    });
    ksObject *orig = ksFindObj("orig");
    ASSERT_NE(orig, nullptr);
    ASSERT_EQ(orig->isMade(), 1);
    const std::string text = written(orig);
    EXPECT_NE(text.find("\tconvt\t0;\n\tcs\t1;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tpos\t10\t0\t0\t0\t0\t0;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\trepresent\t0x00000007;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tloaderflags\t0x1c\t5;\n"), std::string::npos) << text;
    // The written body, wrapped in a paragraph named "back", must define an object that can be
    // made.
    captureStdout([&] { define("object \"back\" {\n" + text + "}\n"); });
    ksObject *back = ksFindObj("back");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->isMade(), 1);
    struct Field {
        const char *keyword;
        int token;
    };
    for (const Field &f : {Field{"convt", KSOBJ_CONVT}, Field{"cs", KSOBJ_CS}, Field{"optim", KSOBJ_OPTIM},
                           Field{"divisions", KSOBJ_DIVISIONS}, Field{"upvol", KSOBJ_UPVOL},
                           Field{"parts", KSOBJ_PARTS}, Field{"autorange", KSOBJ_AUTORANGE}})
        EXPECT_EQ(back->getProp(f.token), orig->getProp(f.token)) << f.keyword;
    EXPECT_EQ(back->getIsectClass(), 0xf0u);
    EXPECT_EQ(back->getRepresent(), 7);
    // Both objects name "adf.box", so they share one data set rather than getting two.
    EXPECT_EQ(back->getDataSet(), orig->getDataSet());
    EXPECT_EQ(back->getDataSet()->getProp(KSDS_LOADER), 3.0f);
    EXPECT_EQ(back->getDataSet()->getProp(KSDS_LOADER_FLAGS), float(0x1c));
    ksPosition a, b;
    orig->getWCSPos(&a);
    back->getWCSPos(&b);
    float am[16], bm[16];
    a.get(am);
    b.get(bm);
    EXPECT_EQ(std::vector<float>(am, am + 16), std::vector<float>(bm, bm + 16));
    // The make-time position is the offset; the position the identity.
    ksPosition off;
    back->getOffset(&off);
    float x, y, z;
    off.get(&x, &y, &z);
    EXPECT_EQ(x, 10.0f);
    deleteAll();
}

TEST(ObjectDefinition, FaultsAreReportedNotFollowed)
{
    ksAddDataSetBuilder("adf.box", boxModel);
    kerntest::NotifyLevel level(KS_NFY_WARN);
    std::string out = captureStdout([&] {
        define("object \"early\" {\n\tloader 2;\n\tfile \"adf.box\";\n}\n"
               "object \"same\" {\n\tfile \"adf.box\";\n}\n");
    });
    // "loader" before "file" cannot be applied and is warned about once, yet "early" still ends up
    // on the same data set as "same".
    EXPECT_EQ(occurrences(out, "ksDefineObject: couldn't set loader type for object: \"early\""), 1) << out;
    ASSERT_TRUE(ksFindObj("early") && ksFindObj("same"));
    EXPECT_EQ(ksFindObj("early")->getDataSet(), ksFindObj("same")->getDataSet());
    // A name longer than 255 characters is cut, not overrun.
    std::string longName(300, 'n');
    captureStdout([&] { define("object \"long\" {\n\tfile \"" + longName + "\";\n}\n"); });
    // The data set is registered under the first 255 characters of the name.
    EXPECT_NE(ksFindDataSet(std::string(255, 'n').c_str()), nullptr);
    deleteAll();
}

} // namespace
