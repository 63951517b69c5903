// Texture-font images: the header stream above the texture, the glyph
// quads and texture rectangles, the texel bytes, refusals, and the string
// calls.
#include "fonttest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace fonttest;

namespace {

// Frees the chars, texels and font through _freetexfnt.
struct TexFree {
    void operator()(_64texfnt *f) const { _freetexfnt(f); }
};
using TexPtr = std::unique_ptr<_64texfnt, TexFree>;

// Each texel gets its own low 7-bit value except (3, 5), whose 0x80 is the only one with the high
// bit set.
uint16_t texelAt(int x, int y)
{
    return x == 3 && y == 5 ? 0x80 : static_cast<uint16_t>((x + y) & 0x7f);
}

// 'A' has a glyph, 'B' none, 'C' a glyph one pixel wide.
const std::vector<TexEntry> kEntries = {
    {20, 10, 20, 19, 39, 10, 25},
    {12, -1, 0, 0, 0, 0, 0},
    {8, 30, 0, 30, 9, 30, 0},
};

} // namespace

TEST(TexFont, ReadsQuadsRectanglesAndTexels)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/t.bw";
    // 260 rows over a 256-wide image leave 4 header rows of 256 bytes.
    ASSERT_TRUE(writeTexFont(path, 256, 260, 'A', 'C', 10.0f, 2, kEntries, texelAt));
    TexPtr f(readtexfnt(path.c_str(), nullptr));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->charmin, 'A');
    EXPECT_EQ(f->charmax, 'C');
    EXPECT_EQ(f->nchars, 3);
    EXPECT_EQ(f->pixhigh, 10.0f);
    EXPECT_EQ(f->rasxsize, 256);
    // The height is the width: only the lower square is texture.
    EXPECT_EQ(f->rasysize, 256);
    // The sample 0x80 becomes the bytes 0x80, 0xff in that order.
    const uint8_t *t = f->rasdata + 2 * (5 * 256 + 3);
    EXPECT_EQ(t[0], 0x80);
    EXPECT_EQ(t[1], 0xff);
    EXPECT_EQ(f->rasdata[2 * (255 * 256 + 255)], texelAt(255, 255));

    const texchardesc &a = f->chars[0];
    EXPECT_EQ(a.haveimage, 1);
    // Traced through A's entry {20, 10, 20, 19, 39, 10, 25} with scale 10 and divisor 2: movex 20
    // / 2 = 10, llx (10 - 10) / 10 = 0, lly (20 - 25) / 10 = -0.5, urx (19 - 10 + 1) / 10 = 1, ury
    // (39 - 25 + 1) / 10 = 1.5.
    EXPECT_FLOAT_EQ(a.movex, 10.0f);
    EXPECT_FLOAT_EQ(a.llx, 0.0f);
    EXPECT_FLOAT_EQ(a.urx, 1.0f);
    EXPECT_FLOAT_EQ(a.lly, -0.5f);
    EXPECT_FLOAT_EQ(a.ury, 1.5f);
    EXPECT_FLOAT_EQ(a.tllx, 10.0f / 256);
    EXPECT_FLOAT_EQ(a.turx, 20.0f / 256);
    EXPECT_FLOAT_EQ(a.tlly, 20.0f / 256);
    EXPECT_FLOAT_EQ(a.tury, 40.0f / 256);
    // data holds s, t, x and y for each corner, going round from the lower left.
    const std::vector<float> corners(a.data, a.data + 16);
    EXPECT_EQ(corners, (std::vector<float>{a.tllx, a.tlly, a.llx, a.lly, a.turx, a.tlly, a.urx, a.lly, a.turx, a.tury,
                                           a.urx, a.ury, a.tllx, a.tury, a.llx, a.ury}));
    EXPECT_EQ(std::vector<float>(a.vdata, a.vdata + 8),
              (std::vector<float>{a.llx, a.lly, a.urx, a.lly, a.urx, a.ury, a.llx, a.ury}));
    // B's second field is -1, so it has no glyph but still advances 12 / 2 = 6.
    EXPECT_EQ(f->chars[1].haveimage, 0);
    EXPECT_FLOAT_EQ(f->chars[1].movex, 6.0f);
}

TEST(TexFont, MalformedImagesAreRefused)
{
    pftest::TempDir dir;
    const auto tex = [](int, int) -> uint16_t { return 0; };
    struct Case {
        const char *what;
        int w, h;
        int16_t first, last;
        float scale;
        int16_t divisor;
        std::vector<TexEntry> entries;
        std::string err; // empty: only that it names the file
    };
    // A 256 x 257 image has a header stream of 256 bytes: room for 17
    // entries.
    const std::vector<Case> cases = {
        {"square image", 256, 256, 'A', 'C', 10, 2, kEntries, "textmap: bad input font!!\n"},
        {"wider than high", 16, 8, 'A', 'C', 10, 2, kEntries, "textmap: bad input font!!\n"},
        {"more entries than the stream holds", 256, 257, 0, 17, 10, 2, std::vector<TexEntry>(17, kEntries[0]), ""},
        {"last below first", 256, 260, 'C', 'A', 10, 2, kEntries, ""},
        {"advance divisor 0", 256, 260, 'A', 'C', 10, 0, kEntries, ""},
        {"pixel scale 0", 256, 260, 'A', 'C', 0, 2, kEntries, ""},
    };
    // Each case rewrites the same file.
    for (const Case &c : cases) {
        const std::string path = dir.path() + "/bad.bw";
        ASSERT_TRUE(writeTexFont(path, c.w, c.h, c.first, c.last, c.scale, c.divisor, c.entries, tex)) << c.what;
        bool refused = false;
        std::string err = pftest::captureStderr([&] { refused = readtexfnt(path.c_str(), nullptr) == nullptr; });
        EXPECT_TRUE(refused) << c.what;
        // For an empty expected text, only the prefix of file name and colon is checked.
        if (c.err.empty())
            EXPECT_EQ(err.rfind("textmap: " + path + ": ", 0), 0u) << c.what << ": " << err;
        else
            EXPECT_EQ(err, c.err) << c.what;
    }
    // Exactly as many entries as the stream holds is fine.
    const std::string path = dir.path() + "/ok.bw";
    // Codes 0..16 give 17 entries, exactly what (256 - 10) / 14 allows.
    ASSERT_TRUE(writeTexFont(path, 256, 257, 0, 16, 10, 2, std::vector<TexEntry>(17, kEntries[0]), tex));
    TexPtr ok(readtexfnt(path.c_str(), nullptr));
    EXPECT_TRUE(ok);

    const std::string missing = dir.path() + "/missing.bw", junk = dir.path() + "/junk.bw";
    // Three bytes are not an image, so it fails at the same step as the missing file and gives the
    // same message.
    ASSERT_TRUE(writeFile(junk, {1, 2, 3}));
    std::string err = pftest::captureStderr([&] {
        EXPECT_EQ(readtexfnt(missing.c_str(), nullptr), nullptr);
        EXPECT_EQ(readtexfnt(junk.c_str(), nullptr), nullptr);
    });
    EXPECT_EQ(err, "textmap: can't open font image " + missing + "\ntextmap: can't open font image " + junk + "\n");
}

TEST(TexFont, StringCallsWithoutAndWithAFont)
{
    pftest::NotifyCapture notes;
    std::string err = pftest::captureStderr([] {
        // texfont only reports; the current font stays unset, so both calls below print.
        texfont(nullptr);
        EXPECT_EQ(texstrwidth("AB"), 0.0f);
        texcharstr("AB");
    });
    EXPECT_EQ(err, "texcharstr: no texfont set!!\ntexcharstr: no texfont set!!\n");
    ASSERT_EQ(notes.count(), 1u);
    EXPECT_EQ(notes.messages()[0].severity, 4);
    EXPECT_EQ(notes.messages()[0].code, 5);
    EXPECT_EQ(notes.messages()[0].text, "libpr/objfnt: texfont - OpenGL textured fonts not implemented.");

    pftest::TempDir dir;
    const std::string path = dir.path() + "/t.bw";
    ASSERT_TRUE(writeTexFont(path, 256, 260, 'A', 'C', 10.0f, 2, kEntries, texelAt));
    TexPtr f(readtexfnt(path.c_str(), nullptr));
    ASSERT_TRUE(f);
    // Characters outside the font neither count nor move the pen; one
    // without a glyph moves it.
    EXPECT_FLOAT_EQ(_texstrwidth(f.get(), "A@BzC"), 10 + 6 + 4);
    GLTest &gl = GLTest::get();
    ASSERT_TRUE(gl.ok()) << gl.win.error();
    gl.reset();
    _texcharstr(f.get(), "A@BzC");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const texchardesc &c = f->chars[2];
    // C is drawn after A's 10 and B's 6, so its quad is shifted by 16; vdata keeps the positions
    // last drawn.
    EXPECT_FLOAT_EQ(c.vdata[0], c.llx + 16.0f);
    EXPECT_FLOAT_EQ(c.vdata[4], c.urx + 16.0f);
    EXPECT_FLOAT_EQ(c.vdata[5], c.ury);
    EXPECT_FLOAT_EQ(f->chars[0].vdata[0], f->chars[0].llx);
    glFinish();
}
