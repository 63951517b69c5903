// The framework's search path and file lookup, and texture files: which
// file a name finds, how the path is built and taken apart, and what a
// texture gets from a JPEG or an RGB file.
#include <gtest/gtest.h>

#include "filepath.h"
#include "gfxtype.h"
#include "imagefile.h"
#include "imagetest.h"
#include "pfpipeline.h"
#include "prtex.h"
#include "texman.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using imgtest::Bytes;
using imgtest::spill;

// pfGetFilePath can return null; that is treated as an empty path.
std::string toolkitPath()
{
    const char *p = pfGetFilePath();
    return p ? p : "";
}

// Every test starts and ends with an empty search path.
class Search : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // The whole current path is removed as one entry. Both the toolkit's path and the framework's
    // buffer must then be empty, so a test never sees another's directories.
    static void clear()
    {
        const std::string p = toolkitPath();
        if (!p.empty()) {
            ASSERT_EQ(ksRemFilePath(p.c_str()), 1);
        }
        ASSERT_STREQ(_ksGetFilePathBuf(), "");
    }
    pftest::TempDir dir_;
};

TEST_F(Search, LookupsPreferJPEGAndCompressedFiles)
{
    // A 300-character name must find nothing and leave the output path empty.
    const std::string longName = std::string(300, 'n') + ".flt";
    struct Case {
        std::vector<std::string> files;
        const char *name;
        const char *found; // "" when nothing is
    } cases[] = {
        {{"sky.rgb", "sky.jpg"}, "sky.rgb", "sky.jpg"},
        {{"sky.rgb"}, "sky.rgb", "sky.rgb"},
        {{"sky.int", "sky.jpg"}, "sky.int", "sky.int"},
        {{"sky.rgba", "sky.jpg", "sky.jpga"}, "sky.rgba", "sky.rgba"},
        {{"model.flt", "model.flt.gz"}, "model.flt", "model.flt.gz"},
        {{"model.flt", "model.flt.Z"}, "model.flt", "model.flt.Z"},
        {{"model.flt", "model.flt.Z", "model.flt.gz"}, "model.flt", "model.flt.gz"},
        {{"world.fst", "world.fst.gz"}, "world.fst", "world.fst.gz"},
        {{"README", "README.jpg"}, "README", "README"},
        {{"model.flt.gz"}, "model.FLT", ""},
        {{}, "missing.rgb", ""},
        {{}, longName.c_str(), ""},
    };
    // Each case gets its own numbered subdirectory on the path, so files from earlier cases cannot
    // be found by later ones. The directory is removed from the path again afterwards.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = dir_.path() + "/" + std::to_string(n++);
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        for (const std::string &f : c.files)
            spill(sub + "/" + f, {1});
        ASSERT_EQ(ksFilePath(sub.c_str()), 0);
        // Prefilled so the empty-result checks prove that a failed lookup clears the buffer.
        char path[KS_FILEPATH_SIZE] = "stale";
        const int found = ksFindFile(c.name, path, 4);
        EXPECT_EQ(found, *c.found ? 1 : 0);
        EXPECT_EQ(std::string(path), *c.found ? sub + "/" + c.found : "");
        ASSERT_EQ(ksRemFilePath(sub.c_str()), 1);
    }
}

TEST_F(Search, PathIsBuiltAndTakenApart)
{
    // Each added directory is appended with a trailing ':'. Removing a directory that is not there
    // returns 0 and changes nothing.
    EXPECT_EQ(ksFilePath("/a"), 0);
    EXPECT_EQ(ksFilePath("/b"), 0);
    EXPECT_EQ(toolkitPath(), "/a:/b:");
    EXPECT_EQ(ksRemFilePath("/a"), 1);
    EXPECT_EQ(toolkitPath(), "/b:");
    EXPECT_STREQ(_ksGetFilePathBuf(), "/b:");
    EXPECT_EQ(ksRemFilePath("/zz"), 0);
    EXPECT_EQ(toolkitPath(), "/b:");

    // The removal rules, the first that applies, on paths the toolkit was
    // given directly; what is left becomes the framework's path too.
    struct Case {
        // Rules from the cases: only whole entries match ("dirt" survives "dir"), and only the
        // first of two duplicates goes. A last entry without its ':' leaves "a" with no trailing
        // colon. The only entry leaves "".
        const char *path, *dir, *left;
        int result;
    } cases[] = {
        {"", "dir", "", 0},         {"a:dirt:", "dir", "a:dirt:", 0}, {"a:dir:b:", "dir", "a:b:", 1},
        {"dir:b:", "dir", "b:", 1}, {"a:dir", "dir", "a", 1},         {"a:dir:dir:", "dir", "a:dir:", 1},
        {"dir", "dir", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // pfFilePath sets the toolkit's path directly, bypassing ksFilePath.
        pfFilePath(c.path);
        EXPECT_EQ(ksRemFilePath(c.dir), c.result);
        EXPECT_EQ(toolkitPath(), c.left);
        // The framework's buffer is compared only when something was removed.
        if (c.result) {
            EXPECT_STREQ(_ksGetFilePathBuf(), c.left);
        }
    }
}

TEST_F(Search, PathsThatDoNotFitAreRefusedWhole)
{
    // A directory with its ':' and the terminator fills the buffer exactly.
    const std::string fits(KS_FILEPATH_SIZE - 2, 'd');
    EXPECT_EQ(ksFilePath(fits.c_str()), 0);
    EXPECT_EQ(toolkitPath().size(), KS_FILEPATH_SIZE - 1u);
    clear();

    const std::string tooLong(KS_FILEPATH_SIZE - 1, 'd');
    std::string out = pftest::captureStdout([&] { EXPECT_EQ(ksFilePath(tooLong.c_str()), -1); });
    EXPECT_EQ(out, "=> warn  ksFilePath: Path too long\n");
    EXPECT_EQ(toolkitPath(), "");

    // A refused directory leaves the path already in place untouched, in both the toolkit and the
    // framework.
    ASSERT_EQ(ksFilePath("/a"), 0);
    const std::string huge(3000, 'x');
    out = pftest::captureStdout([&] { EXPECT_EQ(ksFilePath(huge.c_str()), -1); });
    EXPECT_EQ(out, "=> warn  ksFilePath: Path too long\n");
    EXPECT_EQ(toolkitPath(), "/a:");
    EXPECT_STREQ(_ksGetFilePathBuf(), "/a:");
}

TEST_F(Search, PathParagraphsOfTheADFAddTheirDirectories)
{
    // The path paragraph's handler must be installed before scanning. Quoted and unquoted
    // pathnames are both accepted and appended in the order written.
    ASSERT_EQ(_ksInstallPathAdf(), 0);
    const std::string adf = dir_.path() + "/paths.adf";
    const std::string text = "path {\n  pathname \"/data/one\";\n  pathname /data/two;\n}\n";
    spill(adf, Bytes(text.begin(), text.end()));
    ASSERT_EQ(ksAddScanFile(adf.c_str()), 0);
    int marker = 0;
    EXPECT_EQ(ksDoScan(&marker), 0);
    ksCloseScan();
    EXPECT_EQ(toolkitPath(), "/data/one:/data/two:");
    // This direct call to the definer only prints a warning.
    std::string out = pftest::captureStdout([] { _ksDefinePath(9, 0, nullptr, nullptr); });
    EXPECT_EQ(out, "=> warn  ksDefinePath: internal definition error\n");
}

TEST(TexturePath, SuffixesAndTextureSuffixes)
{
    // suffix returns the text after the last dot, "" when there is no dot or nothing follows it,
    // and null for null. IsTexture wants the leading dot and lower case, and accepts only the four
    // listed suffixes.
    EXPECT_STREQ(suffix("a/b.c/sky.rgba"), "rgba");
    EXPECT_STREQ(suffix("noext"), "");
    EXPECT_STREQ(suffix("dot."), "");
    EXPECT_EQ(suffix(nullptr), nullptr);
    for (const char *s : {".rgb", ".rgba", ".int", ".inta"})
        EXPECT_EQ(IsTexture(s), 1) << s;
    for (const char *s : {"rgb", ".RGB", ".jpg", ".flt", ""})
        EXPECT_EQ(IsTexture(s), 0) << s;
    EXPECT_EQ(IsTexture(nullptr), 0);
}

TEST_F(Search, TextureFilesLoadTheJPEGInPlaceOfTheRGBFile)
{
    // sky.rgb is red, sky.jpg blue; tree.rgb and bush.rgb are green.
    unsigned char red[12] = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    img_record rgb{2, 2, IMG_PLANAR, red, nullptr, red, red + 4, red + 8, 0, 255};
    unsigned char green[12] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0};
    img_record grn{2, 2, IMG_PLANAR, green, nullptr, green, green + 4, green + 8, 0, 255};
    ASSERT_EQ(img_save((dir_.path() + "/sky.rgb").c_str(), &rgb), 1);
    ASSERT_EQ(img_save((dir_.path() + "/tree.rgb").c_str(), &grn), 1);
    ASSERT_EQ(img_save((dir_.path() + "/bush.rgb").c_str(), &grn), 1);
    spill(dir_.path() + "/sky.jpg", imgtest::encodeJPEG(2, 2, 3, imgtest::solid(2, 2, 0, 0, 255)));
    // bad.jpg holds only a JPEG start marker and bad.rgb a single byte, so neither can be read.
    spill(dir_.path() + "/bad.jpg", {0xFF, 0xD8, 0xFF});
    spill(dir_.path() + "/bad.rgb", {0});
    ASSERT_EQ(ksFilePath(dir_.path().c_str()), 0);

    pfTexture *sky = pfNewTex(nullptr);
    // Asking for sky.rgb loads sky.jpg instead, with a note, and the texture is named after the
    // JPEG's full path.
    std::string out = pftest::captureStdout([&] { EXPECT_EQ(ksLoadTexFile(sky, "sky.rgb"), 1); });
    EXPECT_EQ(out, "=> note  Found JPEG image, loading\n");
    EXPECT_STREQ(pfGetTexName(sky), (dir_.path() + "/sky.jpg").c_str());
    uint32_t *image = nullptr;
    int comp = 0, s = 0, t = 0, r = 0;
    pfGetTexImage(sky, &image, &comp, &s, &t, &r);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(comp, 3);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(t, 2);
    auto *texels = reinterpret_cast<const uint8_t *>(image);
    // JPEG is lossy, so the blue texel is checked within a small tolerance rather than exactly.
    EXPECT_LE(texels[0], 2);
    EXPECT_GE(texels[2], 253);

    // The toolkit's loader takes the others, and only they count.
    const long treeSize = 512 + 12;
    pfTexture *tree = pfNewTex(nullptr), *bush = pfNewTex(nullptr);
    out = pftest::captureStdout([&] {
        EXPECT_EQ(ksLoadTexFile(tree, "tree.rgb"), 1);
        EXPECT_EQ(ksLoadTexFile(bush, "bush.rgb"), 1);
    });
    const std::string total = "ksDataset: total texture size= ";
    size_t first = out.find(total), second = out.find(total, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    const long before = atol(out.c_str() + first + total.size());
    EXPECT_EQ(atol(out.c_str() + second + total.size()), before + treeSize);

    // A JPEG that cannot be read fails the load; so does a missing file.
    pfTexture *bad = pfNewTex(nullptr);
    out = pftest::captureStdout([&] {
        // Once the lookup finds bad.jpg, the failed JPEG read fails the whole load, with no
        // fallback to bad.rgb. A missing file also returns 0, and neither failure adds to the
        // total.
        EXPECT_EQ(ksLoadTexFile(bad, "bad.rgb"), 0);
        EXPECT_EQ(ksLoadTexFile(bad, "nowhere.rgb"), 0);
    });
    EXPECT_NE(out.find("ERROR -1 reading \"" + dir_.path() + "/bad.jpg\""), std::string::npos) << out;
    EXPECT_EQ(out.find(total), std::string::npos) << out;
    pfDelete(sky);
    pfDelete(tree);
    pfDelete(bush);
    pfDelete(bad);
}

TEST(TextureFile, JPEGTexelsKeepTheToolkitsThreeComponentOrderInBothTexelOrders)
{
    pftest::TempDir dir;
    const std::string jpg = dir.path() + "/red.jpg", rgb = dir.path() + "/red.rgb";
    spill(jpg, imgtest::encodeJPEG(1, 1, 3, imgtest::solid(1, 1, 255, 0, 0)));
    unsigned char px[3] = {255, 0, 0};
    img_record rec{1, 1, IMG_PLANAR, px, nullptr, px, px + 1, px + 2, 0, 255};
    ASSERT_EQ(img_save(rgb.c_str(), &rec), 1);
    for (int abgr : {0, 1}) {
        SCOPED_TRACE(abgr ? "reversed texel order" : "plain texel order");
        // The graphics type's ABGR bit is toggled for the loads and restored before the checks.
        const int saved = _pfGetGfxType();
        pfGfxType(abgr ? saved | PFGFXTYPE_ABGR : saved & ~PFGFXTYPE_ABGR);
        pfTexture *a = pfNewTex(nullptr), *b = pfNewTex(nullptr);
        // ksLoadJPEGFile reports success with 0, while pfLoadTexFile reports it with 1.
        ASSERT_EQ(ksLoadJPEGFile(a, jpg.c_str()), 0);
        ASSERT_EQ(pfLoadTexFile(b, rgb.c_str()), 1);
        pfGfxType(saved);
        uint32_t *ia = nullptr, *ib = nullptr;
        int ca, cb, s, t, r;
        pfGetTexImage(a, &ia, &ca, &s, &t, &r);
        pfGetTexImage(b, &ib, &cb, &s, &t, &r);
        ASSERT_EQ(ca, cb);
        auto *ta = reinterpret_cast<const uint8_t *>(ia), *tb = reinterpret_cast<const uint8_t *>(ib);
        // The RGB loader puts red in the first byte, which anchors the order. The JPEG texels must
        // match it within 2 in every component.
        EXPECT_EQ(tb[0], 255);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(ta[i], tb[i], 2) << "component " << i;
        pfDelete(a);
        pfDelete(b);
    }
}

} // namespace
