// Textures in OpenGL: the texel layout as GL reads it, RGB image files read
// into textures, defining once per change, binding, reloading regions,
// frame lists, mipmaps, detail and sharpen paths (with forced hardware
// bits), display-list recording and what deleting a texture leaves behind.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "filepath.h"
#include "gfxtype.h"
#include "gldraw.h"
#include "glquery.h"
#include "gltrace.h"
#include "list.h"
#include "notify.h"
#include "pftest.h"
#include "prlist.h"
#include "prmem.h"
#include "rgbimage.h"
#include "stateglob.h"
#include "statetest.h"

#include <GL/gl.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace test_texload {

namespace {

using pftest::GfxTypeAs;
using pftest::geti;

using Strings = std::vector<std::string>;
using RGB = std::array<int, 3>;

// Side of the square test window in pixels; `at` uses it to map texel centres to pixels, so a
// texture wider than 64 texels could not be sampled one pixel per texel.
constexpr int kSize = 64;
constexpr GLenum kABGR = 0x8000;

// Starts at -1 so that a query GL leaves unwritten cannot pass for a real width or height.
GLint levelParam(GLenum target, int level, GLenum what)
{
    GLint v = -1;
    glGetTexLevelParameteriv(target, level, what, &v);
    return v;
}

// Bytes of a row of s texels of `comp` components: padded to whole words.
size_t rowBytes(int s, int comp)
{
    // Rounds the byte count up to a multiple of four: 5 texels of 3 components are 15 bytes, and
    // (15 + 3) / 4 * 4 gives 16; 5 texels of 1 component give 8, and 5 of 4 components stay at 20.
    return (static_cast<size_t>(s) * comp + 3) / 4 * 4;
}

// A texel block in the documented layout, built here byte by byte; the
// padding holds a marker that must never show.
uint32_t *texels(int s, int t, int comp, const std::function<int(int x, int y, int c)> &f)
{
    size_t row = rowBytes(s, comp);
    // A t of 0 describes a one-dimensional texture, which still needs one row of storage.
    int rows = t > 0 ? t : 1;
    auto *p = static_cast<uint8_t *>(pfMalloc(row * rows, nullptr));
    // Every byte starts as 0xA5, which is neither 0 nor 255, so a padding byte read as a texel
    // gives a colour no expected pattern can match.
    memset(p, 0xA5, row * rows);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < s; x++)
            for (int c = 0; c < comp; c++)
                p[y * row + x * comp + c] = static_cast<uint8_t>(f(x, y, c));
    // Returned as words because pfTexImage takes that type; the caller owns the block until it
    // hands it to a texture.
    return reinterpret_cast<uint32_t *>(p);
}

uint32_t *solid(int s, int t, RGB rgb)
{
    // Alpha is always 255, so the drawn colour is exactly rgb.
    return texels(s, t, 4, [rgb](int, int, int c) { return c < 3 ? rgb[c] : 255; });
}

// 0 or 255 for each component, so that no internal format can blur it.
int pattern(int x, int y, int c)
{
    // The phase shifts by one per component, so neighbouring components differ: at (0, 0)
    // component 0 gives 255 and components 1 and 2 give 0; at (1, 0) component 2 gives 255.
    return (x + 2 * y + c) % 3 == 0 ? 255 : 0;
}

RGB patternRGB(int x, int y, int comp)
{
    // One- and two-component textures are expected to draw as grey taken from component 0 alone.
    if (comp <= 2) {
        int l = pattern(x, y, 0);
        return {l, l, l};
    }
    return {pattern(x, y, 0), pattern(x, y, 1), pattern(x, y, 2)};
}

// Opcode names of the records in a list, read from its printout.
Strings recorded(pfDispList *dl)
{
    // Yields the opcode names in recording order, which the tests compare against expected
    // sequences.
    return pftest::dlCommandNames(dl, true);
}

// Sets the texture-type mask for one scope and puts back the previous mask on destruction, so a
// test that stops early still restores it.
class TexTypeAs {
public:
    explicit TexTypeAs(int mask) : saved_(_pfGetTexType()) { pfTexType(mask); }
    ~TexTypeAs() { pfTexType(saved_); }

private:
    // Read in the initializer, before the constructor body changes the mask.
    int saved_;
};

// Stand-ins for the detail and sharpen entry points, which no Mesa has.
struct ExtCall {
    unsigned target;
    int n;
    std::vector<float> points;
};
// Filled only by the stubs below; the detail and sharpen test clears both before use.
std::vector<ExtCall> detailCalls, sharpenCalls;

void detailStub(unsigned target, int n, const float *pts)
{
    // Copies the floats because the caller's array is only known to exist during the call.
    detailCalls.push_back({target, n, std::vector<float>(pts, pts + 2 * n)});
}

void sharpenStub(unsigned target, int n, const float *pts)
{
    sharpenCalls.push_back({target, n, std::vector<float>(pts, pts + 2 * n)});
}

// Draws into a kSize square window with texturing enabled; every texture made through `tex` is
// deleted at teardown.
class TexGL : public pftest::GLStateTest {
protected:
    TexGL() : GLStateTest(kSize) {}
    void SetUp() override
    {
        GLStateTest::SetUp();
        // Without a working base setup there is no GL state to change, so the rest is skipped.
        if (HasFatalFailure())
            return;
        // With depth testing off the square always covers the black clear, so every sampled pixel
        // comes from the texture.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        pfEnable(PFENABLE_TEXTURE);
    }
    void releaseOwned() override
    {
        // Deletes each texture this fixture made, newest first.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            prDelete(*it);
    }

    // A texture this fixture deletes, nearest-filtered so that every texel
    // covers whole pixels.
    pfTexture *tex(uint32_t *image, int comp, int s, int t)
    {
        pfTexture *x = pfNewTex(nullptr);
        owned.push_back(x);
        // The last argument gives a depth of 1; pfGetTexImage reports it back as r.
        pfTexImage(x, image, comp, s, t, 1);
        // Point filtering makes each pixel show exactly one texel's colour; with linear filtering
        // the checks in `at` would see blends of neighbours.
        pfTexFilter(x, PFTEX_MINFILTER, PFTEX_POINT);
        pfTexFilter(x, PFTEX_MAGFILTER, PFTEX_POINT);
        return x;
    }

    void draw()
    {
        // Identity projection and modelview so the square covers the window as the helper draws
        // it, whatever earlier code left in the matrices.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        pftest::drawTexturedSquare();
    }

    // The colour drawn at the middle of texel (x, y) of an s x t texture
    // stretched over the window.
    RGB at(int x, int y, int s, int t)
    {
        // Samples the pixel at the centre of the texel: for x = 0 and s = 2 the column is 1 * 64 /
        // 4 = 16, and for x = 1 it is 3 * 64 / 4 = 48.
        auto p = win->pixel((2 * x + 1) * kSize / (2 * s), (2 * y + 1) * kSize / (2 * t));
        return {p[0], p[1], p[2]};
    }

    uint32_t glName(const pfTexture *t) const
    {
        // The GL name is kept in the state's name table at index id - PF_FIRST_ID, stored as a
        // pointer and converted back to an integer here.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state->names->texNames->get(t->id - PF_FIRST_ID)));
    }

    std::vector<pfTexture *> owned;
};

TEST_F(TexGL, EveryComponentCountDrawsItsTexelsWhereTheyBelong)
{
    // Five texels a row leave 1 to 3 bytes of padding for 1 and 3
    // components; GL must skip exactly them.
    for (int comp = 1; comp <= 4; comp++) {
        SCOPED_TRACE(comp);
        // Two components make 10-byte rows padded to 12, a third case besides the two the comment
        // above names; four components need no padding at all.
        pfTexture *t = tex(texels(5, 2, comp, pattern), comp, 5, 2);
        pfApplyTex(t);
        // Clearing before each draw keeps pixels from the previous component count from passing
        // this one's checks.
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 5; x++)
                EXPECT_EQ(at(x, y, 5, 2), patternRGB(x, y, comp)) << x << "," << y;
    }
    // One check covers every definition and draw made in the loop.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexGL, RGBFilesLoadIntoTheTexelLayout)
{
    pftest::TempDir dir;
    // Sets the search path so a bare file name is found in the temporary directory; it is reset at
    // the end so later tests do not search a deleted directory.
    pfFilePath(dir.path().c_str());
    constexpr int s = 5, t = 3;
    // Storage mode, bytes per channel and channel count; the list covers both storage modes at one
    // and two bytes for three and four channels, plus one- and two-channel files.
    struct Case {
        int storage, bpc, comp;
    } cases[] = {
        {PL_IMAGE_VERBATIM, 1, 3}, {PL_IMAGE_RLE, 1, 3}, {PL_IMAGE_VERBATIM, 2, 3}, {PL_IMAGE_RLE, 2, 3},
        {PL_IMAGE_VERBATIM, 1, 4}, {PL_IMAGE_RLE, 1, 4}, {PL_IMAGE_VERBATIM, 2, 4}, {PL_IMAGE_RLE, 2, 4},
        {PL_IMAGE_RLE, 1, 1},      {PL_IMAGE_VERBATIM, 2, 2},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        std::string name = "img" + std::to_string(n++) + ".rgb";
        plImage *out = plImageCreate((dir.path() + "/" + name).c_str(), c.storage, c.bpc, 3, s, t, c.comp);
        ASSERT_NE(out, nullptr) << plImageError();
        for (int y = 0; y < t; y++) {
            for (int ch = 0; ch < c.comp; ch++) {
                uint16_t row[s];
                // Two-byte samples carry the value in their high byte; the
                // low byte is noise that must not show.
                for (int x = 0; x < s; x++)
                    row[x] = static_cast<uint16_t>(c.bpc == 2 ? (pattern(x, y, ch) << 8) | 0x5A : pattern(x, y, ch));
                ASSERT_EQ(plImagePutRow(out, row, y, ch), 0);
            }
        }
        ASSERT_EQ(plImageClose(out), 0);

        // A texture with no image, no components and no size, filled only by the load.
        pfTexture *tx = tex(nullptr, 0, 0, 0);
        EXPECT_EQ(pfLoadTexFile(tx, name.c_str()), 1);
        EXPECT_STREQ(pfGetTexName(tx), name.c_str());
        uint32_t *img = nullptr;
        int comp = 0, ss = 0, tt = 0, rr = 0;
        pfGetTexImage(tx, &img, &comp, &ss, &tt, &rr);
        EXPECT_EQ(comp, c.comp);
        EXPECT_EQ(ss, s);
        EXPECT_EQ(tt, t);
        EXPECT_EQ(rr, 1);
        ASSERT_NE(img, nullptr);
        const auto *bytes = reinterpret_cast<const uint8_t *>(img);
        // The loaded image must use the same padded rows as `texels`: byte y * rowBytes(s, comp) +
        // x * comp + ch, with the padding left unchecked.
        for (int y = 0; y < t; y++)
            for (int x = 0; x < s; x++)
                for (int ch = 0; ch < c.comp; ch++)
                    ASSERT_EQ(bytes[y * rowBytes(s, c.comp) + x * c.comp + ch], pattern(x, y, ch))
                        << x << "," << y << "," << ch;

        // Drawing confirms that GL reads the loaded bytes with the same row padding.
        pfApplyTex(tx);
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        for (int y = 0; y < t; y++)
            for (int x = 0; x < s; x++)
                EXPECT_EQ(at(x, y, s, t), patternRGB(x, y, c.comp)) << x << "," << y;
    }
    pfFilePath(nullptr);
}

TEST_F(TexGL, BadImageFilesAreRefusedAndLeaveTheTextureAsItWas)
{
    pftest::TempDir dir;
    pfFilePath(dir.path().c_str());
    std::string garbage = dir.path() + "/junk.rgb";
    FILE *f = fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("this is no image at all", f);
    fclose(f);
    // Five channels, which the build step of the load refuses, as the third expected message
    // shows.
    plImage *five = plImageCreate((dir.path() + "/five.rgb").c_str(), PL_IMAGE_VERBATIM, 1, 3, 2, 2, 5);
    ASSERT_NE(five, nullptr);
    uint16_t row[2] = {1, 2};
    for (int y = 0; y < 2; y++)
        for (int c = 0; c < 5; c++)
            plImagePutRow(five, row, y, c);
    ASSERT_EQ(plImageClose(five), 0);

    uint32_t *img = solid(2, 2, {255, 0, 0});
    pfTexture *t = tex(img, 4, 2, 2);
    pfTexName(t, "kept");
    // Each failed load must leave the change count as it was, or the next apply would redefine an
    // unchanged texture.
    int c0 = t->changeCount;
    struct Case {
        const char *file;
        const char *message;
    } cases[] = {
        {"nope.rgb", "pfTexture::loadFile: could not find image file nope.rgb\n"},
        {"junk.rgb", "pfTexture::loadFile: could not load image junk.rgb\n"},
        {"five.rgb", "pfTexture::pr_build - bad component 5\n"},
    };
    for (const Case &c : cases) {
        // Collects the notices raised while it is in scope; each case starts with an empty
        // capture.
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfLoadTexFile(t, c.file), 0);
        ASSERT_GE(cap.count(), 1u);
        EXPECT_EQ(cap.texts()[0], c.message);
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        uint32_t *now = nullptr;
        int comp = 0;
        pfGetTexImage(t, &now, &comp, nullptr, nullptr, nullptr);
        // The same pointer shows the old image stayed in place, not a copy of it.
        EXPECT_EQ(now, img);
        EXPECT_EQ(comp, 4);
        EXPECT_STREQ(pfGetTexName(t), "kept");
        EXPECT_EQ(t->changeCount, c0);
    }

    // Rows wider than any fixed buffer a reader might keep.
    constexpr int wide = 5000;
    // One channel at one byte per sample, RLE-coded, 5000 texels in a single row.
    plImage *w = plImageCreate((dir.path() + "/wide.rgb").c_str(), PL_IMAGE_RLE, 1, 2, wide, 1, 1);
    ASSERT_NE(w, nullptr);
    std::vector<uint16_t> samples(wide);
    for (int x = 0; x < wide; x++)
        samples[x] = static_cast<uint16_t>(x % 251);
    ASSERT_EQ(plImagePutRow(w, samples.data(), 0, 0), 0);
    ASSERT_EQ(plImageClose(w), 0);
    EXPECT_EQ(pfLoadTexFile(t, "wide.rgb"), 1);
    // The image a load replaces is let go, not deleted.
    EXPECT_EQ(pfGetRef(img), 0);
    // The test frees the old image itself, since the load only released its reference.
    pfFree(img);
    pfGetTexImage(t, &img, nullptr, nullptr, nullptr, nullptr);
    // With one component and one row, byte 4567 is texel 4567; 4567 % 251 is 49, the value that
    // was written there.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(img)[4567], 4567 % 251);
    pfFilePath(nullptr);
}

TEST_F(TexGL, FourComponentFilesPackAsABGRWhereTheHardwareWantsIt)
{
    pftest::TempDir dir;
    std::string path = dir.path() + "/abgr.rgb";
    // Two texels in one row with four channels.
    plImage *out = plImageCreate(path.c_str(), PL_IMAGE_VERBATIM, 1, 3, 2, 1, 4);
    ASSERT_NE(out, nullptr);
    // Texel 0 red, texel 1 blue, both with alpha 0.
    const uint16_t r[2] = {255, 0}, g[2] = {0, 0}, b[2] = {0, 255}, a[2] = {0, 0};
    const uint16_t *chans[4] = {r, g, b, a};
    for (int c = 0; c < 4; c++)
        ASSERT_EQ(plImagePutRow(out, chans[c], 0, c), 0);
    ASSERT_EQ(plImageClose(out), 0);

    // Forces the ABGR hardware bit for the rest of the test.
    GfxTypeAs hw(_pfGetGfxType() | PFGFXTYPE_ABGR);
    pfTexture *t = tex(nullptr, 0, 0, 0);
    ASSERT_EQ(pfLoadTexFile(t, path.c_str()), 1);
    uint32_t *img = nullptr;
    pfGetTexImage(t, &img, nullptr, nullptr, nullptr, nullptr);
    const auto *bytes = reinterpret_cast<const uint8_t *>(img);
    // Four bytes per texel in the order A, B, G, R: red with alpha 0 gives 0, 0, 0, 255, and blue
    // gives 0, 255, 0, 0.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 8), (std::vector<int>{0, 0, 0, 255, 0, 255, 0, 0}));

    pfApplyTex(t);
    EXPECT_EQ(pfGetTexFormat(t, PFTEX_EXTERNAL_FORMAT), int(kABGR));
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // The packing and the reported format are checked everywhere, but drawing them is only checked
    // where GL advertises GL_EXT_abgr and can read that format.
    if (ext && strstr(ext, "GL_EXT_abgr")) {
        draw();
        EXPECT_EQ(at(0, 0, 2, 1), (RGB{255, 0, 0}));
        EXPECT_EQ(at(1, 0, 2, 1), (RGB{0, 0, 255}));
    }
}

TEST_F(TexGL, ATextureIsDefinedOncePerChangeAndBoundOnlyWhenItIsNotBound)
{
    pfTexture *a = tex(solid(2, 2, {255, 0, 0}), 4, 2, 2);
    pfTexture *b = tex(solid(2, 2, {0, 255, 0}), 4, 2, 2);
    // Answers 1 while the texture still has to be formatted here.
    EXPECT_EQ(pfIsTexFormatted(a), 1);
    // Both textures get defined, and a ends up bound.
    pfApplyTex(b);
    pfApplyTex(a);
    EXPECT_EQ(pfIsTexFormatted(a), 0);
    EXPECT_EQ(pfGetCurTex(), a);
    {
        // Counts the named GL calls made while the trace is in scope.
        pftest::GLTrace trace;
        // Applying the texture that is already current issues no bind.
        pfApplyTex(a);
        EXPECT_EQ(trace.count("glBindTexture"), 0);
        pfApplyTex(b);
        pfApplyTex(a);
        pfApplyTex(b);
        // Each of the three switches binds once, and none of them redefines, since neither texture
        // changed.
        EXPECT_EQ(trace.count("glBindTexture"), 3);
        EXPECT_EQ(trace.count("glTexImage2D"), 0);
    }
    EXPECT_EQ(GLuint(geti(GL_TEXTURE_BINDING_2D)), glName(b));
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{0, 255, 0}));

    // Changing the wrap mode marks b as needing to be formatted again in this state.
    pfTexRepeat(b, PFTEX_WRAP, GL_CLAMP);
    EXPECT_EQ(pfIsTexFormatted(b), 1);
    {
        pftest::GLTrace trace;
        pfApplyTex(b);
        // The next apply redefines b once, which also sends the new wrap mode to GL.
        EXPECT_EQ(trace.count("glTexImage2D"), 1);
    }
    EXPECT_EQ(pfIsTexFormatted(b), 0);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP);

    // Each pfState keeps its own formatted versions.
    pfState *other = new pfState;
    EXPECT_EQ(pfIsTexFormatted(b), 1);
    delete other;
    state->select();
}

TEST_F(TexGL, PoppingTheStateBindsTheTextureOfTheLevelBelow)
{
    pfTexture *a = tex(solid(2, 2, {255, 0, 0}), 4, 2, 2);
    pfTexture *b = tex(solid(2, 2, {0, 0, 255}), 4, 2, 2);
    pfApplyTex(a);
    pfPushState();
    // b is applied only at the pushed level.
    pfApplyTex(b);
    EXPECT_EQ(GLuint(geti(GL_TEXTURE_BINDING_2D)), glName(b));
    // Popping has to rebind a in GL as well as report it, which the binding query and the drawn
    // red both check.
    pfPopState();
    EXPECT_EQ(pfGetCurTex(), a);
    EXPECT_EQ(GLuint(geti(GL_TEXTURE_BINDING_2D)), glName(a));
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{255, 0, 0}));
}

TEST_F(TexGL, FormattingAnotherTextureKeepsTheBoundOne)
{
    pfTexture *a = tex(solid(2, 2, {255, 0, 0}), 4, 2, 2);
    pfTexture *b = tex(solid(2, 2, {0, 255, 0}), 4, 2, 2);
    pfApplyTex(a);
    // pfFormatTex defines b without leaving it bound, so a stays bound and still draws.
    pfFormatTex(b);
    EXPECT_EQ(pfIsTexFormatted(b), 0);
    EXPECT_EQ(GLuint(geti(GL_TEXTURE_BINDING_2D)), glName(a));
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{255, 0, 0}));
    pftest::GLTrace trace;
    // b is already defined, so applying it costs only a bind.
    pfApplyTex(b);
    EXPECT_EQ(trace.count("glTexImage2D"), 0);
    EXPECT_EQ(trace.count("glBindTexture"), 1);
}

TEST_F(TexGL, MipmappedTexturesGoThroughGLU)
{
    // Each case applies one filter value and one set of extra hardware bits to a 100 x 60 texture.
    struct Case {
        int minFilter;
        int gfxExtra;
        int glu;
        int width, height;  // of level 0 in GL
        int size;           // the memory estimate
    } cases[] = {
        {0x4010, 0, 1, 128, 64, 128 * 64 * 4 * 4 / 3},
        {0x2000, 0, 0, 100, 60, 128 * 64 * 4},
        // Told not to use GLU: the base image alone.
        {0x4010, PFGFXTYPE_TEX_IMMEDIATE, 0, 100, 60, 128 * 64 * 4 * 4 / 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minFilter);
        GfxTypeAs hw(_pfGetGfxType() | c.gfxExtra);
        // A fresh texture for each case, so each one is defined for the first time under that
        // case's bits.
        pfTexture *t = tex(solid(100, 60, {0, 255, 0}), 4, 100, 60);
        pfTexFilter(t, PFTEX_MINFILTER, c.minFilter);
        pftest::GLTrace trace;
        pfApplyTex(t);
        EXPECT_EQ(trace.count("gluBuild2DMipmaps"), c.glu);
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), c.width);
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), c.height);
        if (c.glu) {
            EXPECT_EQ(levelParam(GL_TEXTURE_2D, 7, GL_TEXTURE_WIDTH), 1);
            EXPECT_EQ(levelParam(GL_TEXTURE_2D, 7, GL_TEXTURE_HEIGHT), 1);
        }
        // The memory estimate depends on the filter only, not on whether GLU ran: the third case
        // keeps the 4 / 3 factor.
        EXPECT_EQ(t->pr_calcTexSize(), c.size);
    }
}

TEST_F(TexGL, TextureListsBindTheCurrentFrame)
{
    const RGB colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    pfTexture *frames[4];
    pfList *list = pfNewList(4, 4, nullptr);
    for (int i = 0; i < 4; i++) {
        frames[i] = tex(solid(1, 1, colours[i]), 4, 1, 1);
        list->add(frames[i]);
    }
    pfTexture *base = tex(solid(1, 1, {255, 255, 255}), 4, 1, 1);
    // The base texture takes its frames from the list; pfTexFrame picks which one an apply binds.
    pfTexList(base, list);

    struct Case {
        float frame;
        pfTexture *bound;  // null: nothing bound
        RGB colour;
        Strings messages;
    } cases[] = {
        {5.7f, nullptr, {}, {"pfTexture::apply() Texture frame no 5 is beyond max of 4.",
                             "pfTexture::apply() Bad pfTexture list reference."}},
        {2.9f, frames[2], colours[2], {}},
        {-1.0f, base, {255, 255, 255}, {}},
        {0.0f, frames[0], colours[0], {}},
        {1e30f, nullptr, {}, {"pfTexture::apply() Texture frame no 2147483647 is beyond max of 4.",
                              "pfTexture::apply() Bad pfTexture list reference."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        // Taken before the apply, since a failed apply must leave the current texture as it was.
        pfTexture *before = pfGetCurTex();
        pfTexFrame(base, c.frame);
        pftest::NotifyCapture cap;
        pfApplyTex(base);
        EXPECT_EQ(cap.texts(), c.messages);
        EXPECT_EQ(pfGetCurTex(), c.bound ? c.bound : before);
        if (c.bound) {
            draw();
            EXPECT_EQ(at(0, 0, 1, 1), c.colour);
        }
    }

    // In replace mode the base texture's entry holds the frame last bound.
    pfTexLoadMode(base, PFTEX_LOAD_LIST, PFTEX_LIST_REPLACE);
    // Holds, for each texture at index id - PF_FIRST_ID, what this state has bound for it.
    pfList *bound = state->boundTextures;
    for (int f : {3, 1}) {
        pfTexFrame(base, static_cast<float>(f));
        pfApplyTex(base);
        EXPECT_EQ(bound->get(base->id - PF_FIRST_ID), frames[f]);
    }

    pftest::NotifyCapture cap;
    // The frame last chosen in the loop above is 1, so the next apply finds that slot empty.
    list->set(1, nullptr);
    pfApplyTex(base);
    // A list that holds its own texture would never end.
    pfTexture *loop = tex(solid(1, 1, {0, 0, 0}), 4, 1, 1);
    pfList *self = pfNewList(4, 1, nullptr);
    self->add(loop);
    pfTexList(loop, self);
    // Frame 0 of `loop` is `loop` itself, so each apply leads to another, until the depth limit of
    // 32 in the expected message stops it.
    pfTexFrame(loop, 0.0f);
    pfApplyTex(loop);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexture::apply() Texture list has no frame 1.",
                                    "pfTexture::apply() Bad pfTexture list reference.",
                                    "pfTexture::apply() Texture frames nested deeper than 32.",
                                    "pfTexture::apply() Bad pfTexture list reference."}));
}

TEST_F(TexGL, ReloadingPutsTheImageIntoTheRegion)
{
    // The texture shows red; then the image changes in place.
    uint32_t *img = solid(4, 4, {255, 0, 0});
    pfTexture *t = tex(img, 4, 4, 4);
    pfApplyTex(t);
    // Each texel gets a distinct colour from the bits of x and y: for example (2, 1) gives 0, 255,
    // 255.
    auto colour = [](int x, int y) { return RGB{(x & 1) ? 255 : 0, (y & 1) ? 255 : 0, (x & 2) ? 255 : 0}; };
    // The texture keeps using this same block, so writing into it changes what a reload sends; a
    // row holds 4 texels of 4 bytes, hence 16 bytes per row.
    auto *bytes = reinterpret_cast<uint8_t *>(img);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            for (int c = 0; c < 3; c++)
                bytes[y * 16 + x * 4 + c] = static_cast<uint8_t>(colour(x, y)[c]);

    // Reload mode with a 2 x 2 region whose destination starts at texel 2, 2.
    pfTexLoadMode(t, PFTEX_LOAD_LIST, PFTEX_LIST_RELOAD);
    pfTexLoadOrigin(t, PFTEX_ORIGIN_DEST, 2, 2);
    pfTexLoadSize(t, 2, 2);
    {
        pftest::GLTrace trace;
        pftest::NotifyCapture cap;
        pfLoadTex(t);
        // A reload changes only the region, without redefining the texture.
        EXPECT_EQ(trace.count("glTexImage2D"), 0);
        EXPECT_EQ(trace.count("glTexSubImage2D"), 1);
        EXPECT_EQ(cap.count(), 0u);
    }
    draw();
    // The region's rows are the image's first rows, read at the image's
    // own row length.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // Destination texel (x, y) shows source (x - 2, y - 2): (2, 3) shows colour(0, 1),
            // which is green; all other texels keep the red from the first definition.
            RGB want = (x >= 2 && y >= 2) ? colour(x - 2, y - 2) : RGB{255, 0, 0};
            EXPECT_EQ(at(x, y, 4, 4), want) << x << "," << y;
        }

    // 3 + 2 passes the edge of the 4-texel texture, so the load is refused with a warning and
    // nothing is sent.
    pfTexLoadOrigin(t, PFTEX_ORIGIN_DEST, 3, 3);
    {
        pftest::GLTrace trace;
        pftest::NotifyCapture cap;
        pfLoadTex(t);
        EXPECT_EQ(trace.count("glTexSubImage2D"), 0);
        EXPECT_EQ(cap.texts(), Strings{"pfTexture::load() - region 2x2 at 3,3 is outside the 4x4 texture\n"});
    }

    // At every apply a texture in reload mode is defined and reloaded.
    pfTexLoadOrigin(t, PFTEX_ORIGIN_DEST, 0, 0);
    for (int i = 0; i < 2; i++) {
        pftest::GLTrace trace;
        pfApplyTex(t);
        EXPECT_EQ(trace.count("glTexImage2D"), 1);
        EXPECT_EQ(trace.count("glTexSubImage2D"), 1);
    }
}

TEST_F(TexGL, TexturesWithoutRowsAreOneDimensional)
{
    const RGB colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // A t of 0 gives one row of four texels whose colours come straight from the table.
    pfTexture *t = tex(texels(4, 0, 4, [&](int x, int, int c) { return c < 3 ? colours[x][c] : 255; }), 4, 4, 0);
    pftest::GLTrace trace;
    pfApplyTex(t);
    EXPECT_EQ(trace.count("glTexImage1D"), 1);
    EXPECT_EQ(GLuint(geti(GL_TEXTURE_BINDING_1D)), glName(t));
    EXPECT_EQ(levelParam(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH), 4);
    // The 2-D target is switched off so the draw samples the 1-D texture; 1-D is switched off
    // again afterwards so later draws see the usual targets.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_1D);
    draw();
    glDisable(GL_TEXTURE_1D);
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(at(x, 0, 4, 1), colours[x]) << x;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexGL, RecordedCallsActWhenPlayed)
{
    pfTexture *a = tex(solid(2, 2, {0, 0, 255}), 4, 2, 2);
    pfTexture *b = tex(solid(2, 2, {0, 255, 0}), 4, 2, 2);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    // While the list is open, texture calls are recorded instead of run.
    dl->open();
    pfFormatTex(b);
    pfLoadTexLevel(b, 3);
    pfIdleTex(b);
    pfLoadTex(a);
    pfApplyTex(a);
    pfApplyTex(a);
    pfDispList::close();
    EXPECT_EQ(recorded(dl),
              (Strings{"FORMAT_TEX", "LOAD_TEXLEVEL", "IDLETEX", "LOAD_TEX", "APPLYTEX", "ORFLAG"}));
    // Nothing recorded has taken effect yet: no current texture, no binding, and b still
    // unformatted.
    EXPECT_EQ(pfGetCurTex(), nullptr);
    EXPECT_EQ(geti(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(pfIsTexFormatted(b), 1);

    // Playing the list runs the recorded calls, formatting b and binding a.
    dl->draw();
    EXPECT_EQ(pfIsTexFormatted(b), 0);
    EXPECT_EQ(pfGetCurTex(), a);
    EXPECT_EQ(GLuint(geti(GL_TEXTURE_BINDING_2D)), glName(a));
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{0, 0, 255}));
    pfFree(dl);
}

TEST_F(TexGL, AnOverriddenTextureElementIsLeftAlone)
{
    pfTexture *a = tex(solid(2, 2, {0, 0, 255}), 4, 2, 2);
    // With the texture element overridden, the apply and load below must make no GL calls and
    // leave no current texture.
    pfOverride(PFSTATE_TEXTURE, 1);
    pftest::GLTrace trace;
    pfApplyTex(a);
    pfLoadTex(a);
    // Cleared before the checks so an assertion failure cannot leave the override on for later
    // tests.
    pfOverride(PFSTATE_TEXTURE, 0);
    EXPECT_EQ(trace.count("glBindTexture"), 0);
    EXPECT_EQ(trace.count("glTexImage2D") + trace.count("gluBuild2DMipmaps"), 0);
    EXPECT_EQ(pfGetCurTex(), nullptr);
}

TEST_F(TexGL, WithoutTextureObjectsTexturesLiveInGLLists)
{
    // Replaces the whole mask rather than adding a bit, so the texture-object path is not used and
    // each texture is compiled into a GL list.
    TexTypeAs hw(PFTEXTYPE_EXT_TEXTURE);
    pfTexture *a = tex(solid(2, 2, {255, 0, 0}), 4, 2, 2);
    pfTexture *b = tex(solid(2, 2, {0, 255, 0}), 4, 2, 2);
    {
        pftest::GLTrace trace;
        pfApplyTex(a);
        // The first apply builds the list and calls it.
        EXPECT_EQ(trace.count("glNewList"), 1);
        EXPECT_EQ(trace.count("glCallList"), 1);
        EXPECT_EQ(trace.count("glBindTexture"), 0);
    }
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{255, 0, 0}));
    pfApplyTex(b);
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{0, 255, 0}));
    {
        pftest::GLTrace trace;
        pfApplyTex(a);
        // After that, applying only calls the list that was built.
        EXPECT_EQ(trace.count("glNewList"), 0);
        EXPECT_EQ(trace.count("glCallList"), 1);
    }
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{255, 0, 0}));
    // In this mode the residency query answers -1; with texture objects it answers 0 or 1, as the
    // last test shows.
    EXPECT_EQ(pfIsTexLoaded(a), -1);
}

TEST_F(TexGL, DetailAndSharpenPathsWithForcedHardwareBits)
{
    // Copied so the stubs can be installed and the real entry points put back at the end.
    const _pfTexExtFuncs savedExt = _pfTexExt;
    _pfTexExt.detailTexFunc = detailStub;
    _pfTexExt.sharpenTexFunc = sharpenStub;
    detailCalls.clear();
    sharpenCalls.clear();
    {
        TexTypeAs hw(_pfGetTexType() | PFTEXTYPE_DETAIL);
        pfTexture *a = tex(solid(2, 2, {255, 0, 0}), 4, 2, 2);
        // A one-component detail texture whose texels are all 128.
        pfTexture *d = tex(texels(2, 2, 1, [](int, int, int) { return 128; }), 1, 2, 2);
        pfTexRepeat(d, PFTEX_WRAP, GL_CLAMP);
        // Attaches d to a at level -3.
        pfTexDetail(a, -3, d);
        pfApplyTex(a);
        EXPECT_EQ(pfCurGState->detailTexture, d);
        EXPECT_EQ(pfGetCurTex(), a);
        ASSERT_EQ(detailCalls.size(), 1u);
        EXPECT_EQ(detailCalls[0].target, unsigned(GL_TEXTURE_2D));
        // The stub saw n pairs, 2 * n floats, exactly as listed here.
        EXPECT_EQ(detailCalls[0].points,
                  (std::vector<float>{0.0f, 0.0f, -0.5f, 0.25f, -2.0f, 0.4f, -4.0f, 0.75f}));
        // The detail texture's clamp went to its own target, not to the
        // texture bound on the 2-D one.
        GLint wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        // The bound texture a keeps its repeat wrap.
        EXPECT_EQ(wrap, GL_REPEAT);
        {
            pftest::GLTrace trace;
            pfApplyTex(a);
            // A second apply with nothing changed binds neither texture again.
            EXPECT_EQ(trace.count("glBindTexture"), 0);
        }
        // With a plain linear magnification filter the detail texture is no longer in effect.
        pfTexFilter(a, PFTEX_MAGFILTER, PFTEX_LINEAR);
        pfApplyTex(a);
        EXPECT_EQ(pfCurGState->detailTexture, nullptr);
    }
    {
        TexTypeAs hw(_pfGetTexType() | PFTEXTYPE_SHARPEN);
        pfTexture *a = tex(solid(2, 2, {255, 0, 0}), 4, 2, 2);
        // The sharpen bit alongside linear filtering sends one call with four pairs.
        pfTexFilter(a, PFTEX_MAGFILTER, PFTEX_LINEAR | PFTEX_SHARPEN);
        pfApplyTex(a);
        ASSERT_EQ(sharpenCalls.size(), 1u);
        EXPECT_EQ(sharpenCalls[0].n, 4);
        EXPECT_EQ(sharpenCalls[0].points,
                  (std::vector<float>{0.0f, 0.0f, -0.55f, 1.0f, -1.0f, 1.55f, -2.0f, 2.0f}));
    }
    _pfTexExt = savedExt;
    // Empties every pending GL error so later checks of glGetError start clean.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(TexGL, DeletingATextureClearsItFromEveryStateOfThisProcess)
{
    // Not made through `tex`, because this test deletes it itself.
    pfTexture *a = pfNewTex(nullptr);
    pfTexImage(a, solid(2, 2, {255, 0, 0}), 4, 2, 2, 1);
    int idx = a->id - PF_FIRST_ID;
    pfApplyTex(a);
    // The second state applies a too, then pushes a level, so both states and both levels refer to
    // a.
    pfState *second = new pfState;
    pfApplyTex(a);
    pfPushState();
    EXPECT_EQ(pfCurGState->texture, a);

    prDelete(a);
    // After the delete, both levels of both states and both bound-texture entries are empty.
    for (pfState *s : {state, second}) {
        EXPECT_EQ(s->levels[0].texture, nullptr);
        EXPECT_EQ(s->levels[1].texture, nullptr);
        EXPECT_EQ(s->boundTextures->get(idx), nullptr);
    }
    EXPECT_EQ(pfGetCurTex(), nullptr);
    // The pushed level is popped and the second state deleted before the fixture's state is
    // selected again.
    pfPopState();
    delete second;
    state->select();

    // A frame bound in replace mode sits in its base texture's entry too.
    pfTexture *f0 = tex(solid(1, 1, {0, 255, 0}), 4, 1, 1);
    // Made without `tex`, since the test deletes it below.
    pfTexture *f1 = pfNewTex(nullptr);
    pfTexImage(f1, solid(1, 1, {0, 0, 255}), 4, 1, 1, 1);
    pfList *list = pfNewList(4, 2, nullptr);
    list->add(f0);
    list->add(f1);
    pfTexture *base = tex(nullptr, 4, 1, 1);
    pfTexList(base, list);
    pfTexLoadMode(base, PFTEX_LOAD_LIST, PFTEX_LIST_REPLACE);
    pfTexFrame(base, 1.0f);
    pfApplyTex(base);
    EXPECT_EQ(state->boundTextures->get(base->id - PF_FIRST_ID), f1);
    // The slot is emptied first so the list holds no pointer to the texture about to be deleted.
    list->set(1, nullptr);
    prDelete(f1);
    // Deleting the frame also clears the base texture's entry that pointed at it.
    EXPECT_EQ(state->boundTextures->get(base->id - PF_FIRST_ID), nullptr);
    pfTexFrame(base, 0.0f);
    // Frame 0 still binds normally afterwards.
    pfApplyTex(base);
    EXPECT_EQ(pfGetCurTex(), f0);
}

TEST_F(TexGL, AFreedImageGoesAfterFormattingAndTheTextureStillBinds)
{
    uint32_t *img = solid(2, 2, {0, 255, 0});
    pfTexture *a = tex(img, 4, 2, 2);
    pfTexture *b = tex(solid(2, 2, {0, 0, 255}), 4, 2, 2);
    // Asks for the image to be let go once the texture has been formatted.
    pfFreeTexImage(a);
    pfApplyTex(a);
    uint32_t *now = img;
    pfGetTexImage(a, &now, nullptr, nullptr, nullptr, nullptr);
    // After formatting, the texture reports no image, while GL keeps its copy for later binds.
    EXPECT_EQ(now, nullptr);
    pfApplyTex(b);
    pfApplyTex(a);
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{0, 255, 0}));

    // Changed again, it cannot be defined without an image.
    pfTexRepeat(a, PFTEX_WRAP, GL_CLAMP);
    // b is applied first, so applying a has to redefine it, which fails without an image.
    pfApplyTex(b);
    pftest::NotifyCapture cap;
    pfApplyTex(a);
    EXPECT_EQ(cap.texts(), Strings{"pfTexture::apply() Texture has NULL image."});
    // a is still made current and still shows its first contents.
    EXPECT_EQ(pfGetCurTex(), a);
    draw();
    EXPECT_EQ(at(0, 0, 1, 1), (RGB{0, 255, 0}));
}

TEST_F(TexGL, ImagesTooSmallForTheirSizeAreNotHandedToGL)
{
    // Only 16 bytes for an 8 x 8 texture with four components, which needs 256 bytes.
    pfTexture *a = tex(static_cast<uint32_t *>(pfMalloc(16, nullptr)), 4, 8, 8);
    pftest::GLTrace trace;
    pftest::NotifyCapture cap;
    pfApplyTex(a);
    EXPECT_EQ(cap.texts(), Strings{"pfTexture::format() - image of 16 bytes is smaller than 8x8 texels\n"});
    // Neither a plain definition nor a GLU build is attempted with the short image.
    EXPECT_EQ(trace.count("glTexImage2D") + trace.count("gluBuild2DMipmaps"), 0);
}

TEST_F(TexGL, ResidencyOfTheTextureObject)
{
    pfTexture *a = tex(solid(2, 2, {0, 255, 0}), 4, 2, 2);
    // Not yet defined, so its texture object is not resident; the apply makes it 1.
    EXPECT_EQ(pfIsTexLoaded(a), 0);
    pfApplyTex(a);
    EXPECT_EQ(pfIsTexLoaded(a), 1);
}

} // namespace

} // namespace test_texload
