// The set's pages, textures and waves: read back by our own readers, by
// ImageMagick and sox, and through the fuzz harnesses' bodies, each
// against what the generators say they wrote.
#include "media.h"
#include "blockglyphs.h"
#include "names.h"

#include "fuzz/rgbimage_fuzz.h"
#include "fuzz/wave_fuzz.h"
#include "fuzzreplay.h"
#include "imagemagick.h"
#include "pftest.h"
#include "rgbimage.h"
#include "tn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>

namespace test_media {

namespace {

const std::string kData = std::string(ZARVO_BUILD_DIR) + "/data/";

std::string pageFile(const std::string &page)
{
    return kData + "visual_data/img/" + page + ".rgb";
}

// Every RGB file of the set: the pages and the textures, with their sizes.
struct RgbFile {
    std::string path;
    int w, h;
};
std::vector<RgbFile> rgbFiles()
{
    std::vector<RgbFile> v;
    for (const zdPageInfo &p : zdPageInfos())
        v.push_back({pageFile(p.name), zdPageW, zdPageH});
    for (const zdTextureInfo &t : zdTextures())
        v.push_back({kData + "textures/" + t.name + ".rgb", t.width, t.height});
    return v;
}

std::string waveFile(const std::string &name)
{
    return kData + "sounds/" + name + ".aiff";
}

// Runs `fn` in a forked child (the sound client keeps its state per
// process); the child's failed expectations and assertions fail the test.
void inChild(const std::function<void()> &fn)
{
    const int status = pftest::runInChild([&] {
        fn();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0) << "the child process failed";
}

std::string run(const std::string &cmd)
{
    std::string out = pftest::commandOutput(cmd);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

TEST(Media, EachPageShowsItsOwnColourAcrossItsMiddle)
{
    ASSERT_EQ(zdPageInfos().size(), zdPages().size());
    std::set<std::vector<int>> colours;
    for (size_t i = 0; i < zdPages().size(); i++) {
        const zdPageInfo &p = zdPageInfos()[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.name, zdPages()[i]);
        plImage *img = plImageOpen(pageFile(p.name).c_str());
        ASSERT_NE(img, nullptr) << plImageError();
        EXPECT_EQ(plImageXSize(img), 1024);
        EXPECT_EQ(plImageYSize(img), 768);
        EXPECT_EQ(plImageZSize(img), 3);
        EXPECT_EQ(plImageBytesPerChannel(img), 1);
        EXPECT_EQ(plImageStorage(img), PL_IMAGE_VERBATIM);
        // The centre pixel, and every pixel of the central tenth, is the
        // background; the lettering is elsewhere, in a colour of its own.
        std::vector<uint16_t> row(1024);
        int lettered = 0, bare = 0;
        for (int y = 0; y < 768; y += 3)
            for (int z = 0; z < 3; z++) {
                ASSERT_EQ(plImageGetRow(img, row.data(), y, z), 0);
                for (int x = 0; x < 1024; x++) {
                    const bool middle = x >= 461 && x <= 563 && y >= 345 && y <= 422;
                    if (row[static_cast<size_t>(x)] != p.background[z])
                        (middle ? bare : lettered)++;
                }
            }
        EXPECT_EQ(bare, 0);
        EXPECT_GT(lettered, 1000);
        std::vector<int> centre;
        for (int z = 0; z < 3; z++) {
            ASSERT_EQ(plImageGetRow(img, row.data(), 384, z), 0);
            centre.push_back(row[512]);
        }
        EXPECT_EQ(centre, (std::vector<int>{p.background[0], p.background[1], p.background[2]}));
        colours.insert(centre);
        plImageClose(img);
    }
    EXPECT_EQ(colours.size(), zdPages().size()) << "two pages share a background";
}

// The pages' lettering draws every glyph whole, descenders too, so that
// a comma, a semicolon or a "g" is told from a full stop, a colon or an "o".
TEST(Media, ThePagesLetterEveryGlyphWhole)
{
    constexpr int kScale = 2, kW = 2 * PR_BLOCK_COLS * kScale, kH = PR_BLOCK_ROWS * kScale;
    const unsigned char ink[3] = {255, 255, 255};
    auto lettered = [&](char c) {
        std::vector<unsigned char> rgb(static_cast<size_t>(kW) * kH * 3, 0);
        const char text[2] = {c, 0};
        EXPECT_TRUE(zdLetterLine(rgb, kW, kH, text, kScale, 0, ink)) << c;
        return rgb;
    };
    for (int i = 0; i < prNumBlockGlyphs; i++) {
        const prBlockGlyph &g = prBlockGlyphs[i];
        int cells = 0;
        for (int r = 0; r < PR_BLOCK_ROWS; r++)
            for (int col = 0; col < PR_BLOCK_COLS; col++)
                cells += prBlockInk(g, r, col);
        const std::vector<unsigned char> rgb = lettered(g.code);
        const long inked = std::count(rgb.begin(), rgb.end(), 255) / 3;
        EXPECT_EQ(inked, cells * kScale * kScale) << "'" << g.code << "'";
    }
    for (const char *pair : {",.", ";:", "gq"})
        EXPECT_NE(lettered(pair[0]), lettered(pair[1])) << pair;
}

TEST(Media, EveryWaveLoadsThroughTheSoundClientWithItsLoop)
{
    ASSERT_EQ(zdWaves().size(), zdSounds().size());
    for (size_t i = 0; i < zdSounds().size(); i++) {
        EXPECT_EQ(zdWaves()[i].name, zdSounds()[i].name);
        EXPECT_EQ(zdWaves()[i].loops, zdSounds()[i].loops) << zdSounds()[i].name;
    }
    inChild([] {
        ASSERT_EQ(tnInitSys(), 0);
        for (const zdWaveInfo &w : zdWaves()) {
            SCOPED_TRACE(w.name);
            void *wave = tnNewWav();
            tnName(wave, waveFile(w.name).c_str());
            ASSERT_EQ(tnLoadWav(wave), 0);
            EXPECT_EQ(tnGetProp(wave, 1), static_cast<float>(w.frames));
            EXPECT_EQ(tnGetProp(wave, 3), 1.0f);
            EXPECT_EQ(tnGetProp(wave, 5), static_cast<float>(zdSoundRate));
            EXPECT_EQ(tnGetProp(wave, 4), w.loops ? 1.0f : 0.0f);
            int begin = -1, end = -1;
            tnGetWavLoopPts(wave, 0, &begin, &end);
            EXPECT_EQ(begin, w.loops ? w.loopBegin : 0);
            EXPECT_EQ(end, w.loops ? w.loopEnd : w.frames);
            // Short enough to keep the set small, long enough to be heard.
            EXPECT_GE(w.frames, zdSoundRate / 10);
            EXPECT_LE(w.frames, 8 * zdSoundRate);
            // Something is in it, and nothing clips.
            std::vector<int16_t> s = tnfuzz::samplesOf(wave);
            int peak = 0;
            for (int16_t v : s)
                peak = std::max(peak, std::abs(static_cast<int>(v)));
            EXPECT_GT(peak, 10000);
            EXPECT_LT(peak, 32767);
            tnDelete(wave);
        }
        tnExit();
    });
}

TEST(Media, ImageMagickReadsEveryImageAtItsSize)
{
    ASSERT_TRUE(pftest::haveImageMagick()) << "ImageMagick is needed; scripts/bootstrap installs it";
    const std::string coder = pftest::rgbCoder();
    for (const RgbFile &f : rgbFiles()) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(run("identify -format '%m %w %h %[channels] %z' " + coder + ":'" + f.path + "' 2>&1"),
                  coder + " " + std::to_string(f.w) + " " + std::to_string(f.h) + " srgb 8");
    }
    int jpegs = 0;
    for (const zdTextureInfo &t : zdTextures()) {
        if (!t.jpeg)
            continue;
        jpegs++;
        const std::string jpg = kData + "textures/" + t.name + ".jpg";
        SCOPED_TRACE(jpg);
        EXPECT_EQ(run("identify -format '%m %w %h %[channels] %z' '" + jpg + "' 2>&1"),
                  "JPEG " + std::to_string(t.width) + " " + std::to_string(t.height) + " srgb 8");
        // The JPEG shows the RGB file's picture.
        const std::string rgb = kData + "textures/" + t.name + ".rgb";
        const std::string diff = run("compare -metric RMSE " + coder + ":'" + rgb + "' '" + jpg + "' null: 2>&1");
        const double rmse = std::stod(diff.substr(diff.find('(') + 1));
        EXPECT_LT(rmse, 0.05) << diff;
    }
    EXPECT_EQ(jpegs, 1);
    // The pages have none: the framework's search would take it first.
    for (const zdPageInfo &p : zdPageInfos())
        EXPECT_NE(access((kData + "visual_data/img/" + p.name + ".jpg").c_str(), F_OK), 0) << p.name;
}

TEST(Media, SoxReadsEveryWaveAsMonoSixteenBitAiff)
{
    ASSERT_NE(run("command -v soxi"), "") << "soxi (sox) is needed; scripts/bootstrap installs it";
    for (const zdWaveInfo &w : zdWaves()) {
        SCOPED_TRACE(w.name);
        const std::string f = "'" + waveFile(w.name) + "'";
        EXPECT_EQ(run("soxi -t " + f + " 2>&1"), "aiff");
        const std::string info = run("soxi " + f + " 2>&1");
        EXPECT_NE(info.find("Channels       : 1\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : " + std::to_string(zdSoundRate) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Precision      : 16-bit\n"), std::string::npos) << info;
        EXPECT_NE(info.find(" = " + std::to_string(w.frames) + " samples"), std::string::npos) << info;
    }
}

TEST(Media, TheFuzzHarnessesTakeEveryWaveAndImage)
{
    for (const RgbFile &f : rgbFiles()) {
        const std::vector<uint8_t> bytes = pftest::fileBytes(f.path);
        EXPECT_EQ(plFuzzRGBImage(bytes.data(), bytes.size()), 1) << f.path;
    }
    // The wave harness starts the sound client once in its process.
    inChild([] {
        for (const zdWaveInfo &w : zdWaves()) {
            const std::vector<uint8_t> bytes = pftest::fileBytes(waveFile(w.name));
            EXPECT_EQ(tnFuzzWave(bytes.data(), bytes.size()), 1) << w.name;
        }
    });
}

TEST(Media, TwoGenerationsAreByteIdentical)
{
    pftest::TempDir dir;
    for (const char *side : {"a", "b"}) {
        zdSink out(dir.path() + "/" + side);
        ASSERT_TRUE(zdGenMedia(out, zdOptions())) << out.failed();
        EXPECT_GT(out.bytes(), 0u);
    }
    EXPECT_EQ(run("diff -r '" + dir.path() + "/a' '" + dir.path() + "/b' >/dev/null 2>&1 && echo same"), "same");
    // And the same as the build's set, file by file (others write into
    // the same folders).
    EXPECT_EQ(run("cd '" + dir.path() + "/a' && find . -type f | while read f; do cmp -s \"$f\" '" + kData +
                  "'\"$f\" || echo \"$f\"; done"),
              "");
}

} // namespace

} // namespace test_media
