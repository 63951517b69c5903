// Texture objects: defaults, how filter requests become GL filters on each
// kind of texture hardware, wrap modes, formats, detail and sharpen
// settings, load modes, levels, names, compare and copy, and the checks of
// the flat functions.
#include "prstate.h"

#include "gfxtype.h"
#include "list.h"
#include "notify.h"
#include "pftest.h"
#include "prlist.h"
#include "prmem.h"

#include <GL/gl.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_texture {

namespace {

using Strings = std::vector<std::string>;

// Hardware masks handed to pfTexType through TexTypeAs. kDetailTex and kSharpenTex each add one
// bit to the base mask, and the detail and sharpen tests below switch on the detail or sharpen
// magnification paths with them.
constexpr int kMesaTex = 0x2 | 0x10 | 0x20 | 0x400;
constexpr int kDetailTex = kMesaTex | 0x4;
constexpr int kSharpenTex = kMesaTex | 0x8;

// The texture hardware as `mask` says for the scope. Detection runs first
// (it needs a GL context), so that what is put back is what this GL has.
class TexTypeAs {
public:
    // Only the first construction in the process opens a 4x4 GLWindow, and only to give that first
    // _pfGetTexType call a context. The static flag stops later constructions from opening another
    // one. The mask read next is the one the destructor restores, so consecutive or nested scopes
    // unwind in reverse order.
    explicit TexTypeAs(int mask)
    {
        static bool probed;
        if (!probed) {
            pftest::GLWindow probe(4, 4);
            _pfGetTexType();
            probed = true;
        }
        saved_ = _pfGetTexType();
        pfTexType(mask);
    }
    // Restoring here, rather than at the end of each test body, still runs when an ASSERT returns
    // early, so later tests never inherit a forced mask.
    ~TexTypeAs() { pfTexType(saved_); }

private:
    int saved_;
};

// Textures are released with prDelete rather than delete, so every TexPtr frees its texture at
// scope end, including on early return from a failed assertion.
struct TexDeleter {
    void operator()(pfTexture *t) const { prDelete(t); }
};
using TexPtr = std::unique_ptr<pfTexture, TexDeleter>;

// Creates a texture with a null argument to pfNewTex and gives ownership to a TexPtr.
TexPtr newTex()
{
    return TexPtr(pfNewTex(nullptr));
}

TEST(TexObject, NewTextureTakesItsDefaultsFromTheTextureHardware)
{
    // Each row pairs a hardware mask with the minification word, GL min filter and detail combine
    // mode that a fresh texture must start with. For example, adding 0x40 to the base moves the
    // default from 0x4010 (GL_NEAREST_MIPMAP_LINEAR) to 0x8010 (GL_LINEAR_MIPMAP_LINEAR), and also
    // adding 0x8000 drops mipmapping to 0x4000 (GL_LINEAR).
    struct Case {
        int texType;
        int minWord;
        int glMin;
        int detailMode;
    } cases[] = {
        {kMesaTex, 0x4010, GL_NEAREST_MIPMAP_LINEAR, GL_MODULATE},
        {kMesaTex | 0x40, 0x8010, GL_LINEAR_MIPMAP_LINEAR, GL_MODULATE},
        {kMesaTex | 0x40 | 0x8000, 0x4000, GL_LINEAR, GL_MODULATE},
        {kMesaTex | 0x2000, 0x4010, GL_NEAREST_MIPMAP_LINEAR, GL_ADD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texType);
        // The mask must be in force before newTex, because the defaults checked below are fixed
        // when the texture is created.
        TexTypeAs hw(c.texType);
        TexPtr t = newTex();
        EXPECT_EQ(pfGetTexFilter(t.get(), PFTEX_MINFILTER), c.minWord);
        EXPECT_EQ(t->glMinFilter, c.glMin);
        EXPECT_EQ(t->detailMode, c.detailMode);
        EXPECT_EQ(pfGetTexFilter(t.get(), PFTEX_MAGFILTER), 0x4000);
        EXPECT_EQ(t->glMagFilter, GL_LINEAR);
        for (int w : {PFTEX_WRAP, PFTEX_WRAP_S, PFTEX_WRAP_T, PFTEX_WRAP_R})
            EXPECT_EQ(pfGetTexRepeat(t.get(), w), GL_REPEAT);
        EXPECT_EQ(pfGetTexFormat(t.get(), PFTEX_EXTERNAL_TYPE), GL_UNSIGNED_BYTE);
        EXPECT_EQ(pfGetTexFormat(t.get(), PFTEX_EXTERNAL_FORMAT), 0xFFFF);
        EXPECT_EQ(t->internalFormat, 0xFFFF);
        EXPECT_EQ(t->components, -1);
        EXPECT_EQ(pfGetTexFrame(t.get()), -1.0f);
        // Other tests measure changeCount as a difference from this starting value, never as an
        // absolute number.
        EXPECT_EQ(t->changeCount, 1);
    }
}

TEST(TexFilter, MinificationRequestsMapToGLFilters)
{
    // Rows give the requested word, the GL filter it must become, and the word stored in minWord.
    // The two stored words can differ. For example, 0x10 is stored as 0x2010, and 0x3010 is kept
    // as it is but mapped like a mipmap-linear request, with a notice.
    struct Case {
        int texType;
        int word;
        int glMin;    // 0: unchanged from the new texture's
        int minWord;  // the word kept for formatting
        const char *message;
    } cases[] = {
        {kMesaTex, 0x1010, GL_NEAREST_MIPMAP_NEAREST, 0x1010, nullptr},
        {kMesaTex, 0x2010, GL_LINEAR_MIPMAP_NEAREST, 0x2010, nullptr},
        {kMesaTex, 0x4010, GL_NEAREST_MIPMAP_LINEAR, 0x4010, nullptr},
        {kMesaTex, 0x8010, GL_LINEAR_MIPMAP_LINEAR, 0x8010, nullptr},
        // A filter GL has: the finest it offers.
        {kMesaTex, 0x10010, GL_LINEAR_MIPMAP_LINEAR, 0x10010, nullptr},
        {kMesaTex, 0x10, GL_LINEAR_MIPMAP_NEAREST, 0x2010, nullptr},
        {kMesaTex, 0x3010, GL_LINEAR_MIPMAP_NEAREST, 0x3010,
         "pfTexture::setFilter() Bad MIPMAP min filter 0x3010. Using PFTEX_MIPMAP_LINEAR.\n"},
        {kMesaTex, 0, GL_NEAREST, 0, nullptr},
        {kMesaTex, 0x1000, GL_NEAREST, 0x1000, nullptr},
        {kMesaTex, 0x2000, GL_LINEAR, 0x2000, nullptr},
        {kMesaTex, 0x4000, GL_LINEAR, 0x4000, nullptr},
        {kMesaTex, 0x8000, 0, 0x8000, "pfTexture::setFilter() Bad min filter 0x8000\n"},
        // Hardware without mipmapped minification: as if not mipmapped.
        {kMesaTex | 0x8000, 0x2010, GL_LINEAR, 0x2010, nullptr},
        {kMesaTex | 0x8000, 0x1010, GL_NEAREST, 0x1010, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        TexTypeAs hw(c.texType);
        TexPtr t = newTex();
        // Rows with glMin 0 (the rejected 0x8000) check that the fresh texture's GL filter
        // survives the bad request untouched.
        int before = t->glMinFilter;
        // A new capture for each row, so each row's messages are compared on their own.
        pftest::NotifyCapture cap;
        pfTexFilter(t.get(), PFTEX_MINFILTER, c.word);
        EXPECT_EQ(cap.texts(), c.message ? Strings{c.message} : Strings{});
        EXPECT_EQ(t->glMinFilter, c.glMin ? c.glMin : before);
        EXPECT_EQ(t->minWord, c.minWord);
        // The getter returns the requested word as given, even when minWord holds a corrected word
        // or the request was rejected.
        EXPECT_EQ(pfGetTexFilter(t.get(), PFTEX_MINFILTER), c.word);
    }

    // The default request goes back to what the hardware prefers.
    TexTypeAs hw(kMesaTex);
    TexPtr t = newTex();
    pfTexFilter(t.get(), PFTEX_MINFILTER, 0x1000);
    // After a 0x1000 request, PFTEX_DEFAULT resolves again to the hardware's preferred filter. The
    // getter then reports the resolved word 0x4010, not the PFTEX_DEFAULT token.
    pfTexFilter(t.get(), PFTEX_MINFILTER, PFTEX_DEFAULT);
    EXPECT_EQ(t->glMinFilter, GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(pfGetTexFilter(t.get(), PFTEX_MINFILTER), 0x4010);
}

TEST(TexFilter, MagnificationRequestsAndBadSelectors)
{
    TexTypeAs hw(kMesaTex);
    TexPtr t = newTex();
    pftest::NotifyCapture cap;
    // Magnification keeps only the NEAREST/LINEAR choice. 0x8000 is reported as bad, yet it is
    // stored for the getter while the GL filter stays GL_LINEAR. Selector 3 is refused on set and
    // 4 on get, and the refused get returns -1.
    pfTexFilter(t.get(), PFTEX_MAGFILTER, 0x1000);
    EXPECT_EQ(t->glMagFilter, GL_NEAREST);
    pfTexFilter(t.get(), PFTEX_MAGFILTER, 0x4000);
    EXPECT_EQ(t->glMagFilter, GL_LINEAR);
    pfTexFilter(t.get(), PFTEX_MAGFILTER, 0x8000);
    EXPECT_EQ(t->glMagFilter, GL_LINEAR);
    EXPECT_EQ(pfGetTexFilter(t.get(), PFTEX_MAGFILTER), 0x8000);
    pfTexFilter(t.get(), 3, 0x1000);
    EXPECT_EQ(pfGetTexFilter(t.get(), 4), -1);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexture::setFilter() Bad max filter 0x8000\n",
                                    "pfTexture::setFilter() Bad filter 0x3\n",
                                    "pfTexture::getFilter() Bad filter 4\n"}));
}

// Each selector gets the same 0x2000 request twice on a fresh texture. MINFILTER and MAGFILTER
// count the repeat as no change, while the colour and alpha selectors count both calls.
TEST(TexFilter, RepeatedRequestsCountOnceForMagAndMinButEveryTimeForColourAndAlpha)
{
    TexTypeAs hw(kMesaTex);
    struct Case {
        int which;
        int changes;
    } cases[] = {{PFTEX_MINFILTER, 1}, {PFTEX_MAGFILTER, 1}, {PFTEX_MAGFILTER_COLOR, 2}, {PFTEX_MAGFILTER_ALPHA, 2}};
    for (const Case &c : cases) {
        TexPtr t = newTex();
        int before = t->changeCount;
        pfTexFilter(t.get(), c.which, 0x2000);
        pfTexFilter(t.get(), c.which, 0x2000);
        EXPECT_EQ(t->changeCount - before, c.changes) << c.which;
    }
}

TEST(TexFilter, DetailAndSharpenFollowTheExtensions)
{
    {
        TexTypeAs hw(kDetailTex);
        TexPtr t = newTex();
        // On detail hardware the mag request 0x2040 becomes GL filter 0x8097. The stored word
        // gains 0xC, becoming 0x204C, and the combine mode keeps the hardware default GL_MODULATE.
        pfTexFilter(t.get(), PFTEX_MAGFILTER, 0x2040);
        EXPECT_EQ(t->glMagFilter, 0x8097);
        EXPECT_EQ(t->magWord, 0x204C);
        EXPECT_EQ(t->detailMode, GL_MODULATE);
        // Already a detail filter: a new word for it changes nothing GL
        // must be told.
        int before = t->changeCount;
        pfTexFilter(t.get(), PFTEX_MAGFILTER, 0x40);
        EXPECT_EQ(t->changeCount, before);
        // Defaulting the colour channel on a detail filter gives 0x8098, while defaulting the
        // alpha channel afterwards drops to GL_LINEAR. The two channel selectors do not resolve
        // alike.
        pfTexFilter(t.get(), PFTEX_MAGFILTER_COLOR, PFTEX_DEFAULT);
        EXPECT_EQ(t->glMagFilter, 0x8098);
        pfTexFilter(t.get(), PFTEX_MAGFILTER_ALPHA, PFTEX_DEFAULT);
        EXPECT_EQ(t->glMagFilter, GL_LINEAR);

        // The combine mode: hardware default, GL_ADD by request, or left.
        TexPtr m = newTex();
        pfTexFilter(m.get(), PFTEX_MAGFILTER, 0x2240);
        EXPECT_EQ(m->detailMode, GL_ADD);
        // A second request for GL_ADD (0x2340 after 0x2240) keeps GL_ADD, and 0x2140 then goes
        // back to GL_MODULATE.
        pfTexFilter(m.get(), PFTEX_MAGFILTER, 0x2340);
        EXPECT_EQ(m->detailMode, GL_ADD);
        pfTexFilter(m.get(), PFTEX_MAGFILTER, 0x2140);
        EXPECT_EQ(m->detailMode, GL_MODULATE);

        pftest::NotifyCapture cap;
        // A detail request with 0x4000 interpolation is noted only at debug severity. The check
        // reads messages()[0], so exactly that one notice is expected.
        pfTexFilter(m.get(), PFTEX_MAGFILTER, 0x4040);
        EXPECT_EQ(cap.texts(), Strings{"pfTexFilter: only LINEAR interpolation supported for detail magfilter"});
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_DEBUG);
    }
    {
        TexTypeAs hw(kSharpenTex);
        TexPtr t = newTex();
        // Sharpen hardware maps the same 0x20 request differently by channel: the colour selector
        // gives 0x80AF with word 0x2024, and the alpha selector gives 0x80AD with word 0x202C.
        // Defaulting alpha afterwards returns to the colour filter 0x80AF.
        pfTexFilter(t.get(), PFTEX_MAGFILTER_COLOR, 0x20);
        EXPECT_EQ(t->glMagFilter, 0x80AF);
        EXPECT_EQ(t->magWord, 0x2024);
        pfTexFilter(t.get(), PFTEX_MAGFILTER_ALPHA, 0x20);
        EXPECT_EQ(t->glMagFilter, 0x80AD);
        EXPECT_EQ(t->magWord, 0x202C);
        pfTexFilter(t.get(), PFTEX_MAGFILTER_ALPHA, PFTEX_DEFAULT);
        EXPECT_EQ(t->glMagFilter, 0x80AF);
    }
    {
        // Without the extensions: plain linear magnification.
        TexTypeAs hw(kMesaTex);
        TexPtr t = newTex();
        // Without either extension, detail and sharpen words fall back to GL_LINEAR, with magWord
        // reset to 0x4000, the word a new texture starts with.
        pfTexFilter(t.get(), PFTEX_MAGFILTER, 0x2040);
        EXPECT_EQ(t->glMagFilter, GL_LINEAR);
        EXPECT_EQ(t->magWord, 0x4000);
        pfTexFilter(t.get(), PFTEX_MAGFILTER_COLOR, 0x20);
        pfTexFilter(t.get(), PFTEX_MAGFILTER_ALPHA, 0x40);
        EXPECT_EQ(t->glMagFilter, GL_LINEAR);
        EXPECT_EQ(t->magWord, 0x4000);
    }
}

TEST(TexRepeat, WrapModesChangeOnlyWhenDifferent)
{
    TexPtr t = newTex();
    int c0 = t->changeCount;
    // PFTEX_WRAP sets S, T and R together. Repeating GL_CLAMP through WRAP or WRAP_S changes
    // nothing, so only one change is counted; changing T alone adds the second.
    pfTexRepeat(t.get(), PFTEX_WRAP, GL_CLAMP);
    for (int w : {PFTEX_WRAP, PFTEX_WRAP_S, PFTEX_WRAP_T, PFTEX_WRAP_R})
        EXPECT_EQ(pfGetTexRepeat(t.get(), w), GL_CLAMP);
    pfTexRepeat(t.get(), PFTEX_WRAP, GL_CLAMP);
    pfTexRepeat(t.get(), PFTEX_WRAP_S, GL_CLAMP);
    EXPECT_EQ(t->changeCount, c0 + 1);
    pfTexRepeat(t.get(), PFTEX_WRAP_T, GL_REPEAT);
    EXPECT_EQ(pfGetTexRepeat(t.get(), PFTEX_WRAP_T), GL_REPEAT);
    EXPECT_EQ(pfGetTexRepeat(t.get(), PFTEX_WRAP_S), GL_CLAMP);
    EXPECT_EQ(t->changeCount, c0 + 2);

    pftest::NotifyCapture cap;
    // Selector 7 is refused by both setter and getter, the getter returns -1, and nothing is
    // counted as a change.
    pfTexRepeat(t.get(), 7, GL_CLAMP);
    EXPECT_EQ(pfGetTexRepeat(t.get(), 7), -1);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexture::setRepeat() Bad wrap 7\n", "pfTexture::getRepeat() Bad wrap 7\n"}));
    EXPECT_EQ(t->changeCount, c0 + 2);
}

TEST(TexFormat, FormatsAndTheNominalInternalFormat)
{
    TexPtr t = newTex();
    int c0 = t->changeCount;
    // Four kinds of request count three changes. The second GL_RGBA8 is a repeat, and detail value
    // 5 is counted as no change after 1, while the getter still reports 1. Only the zero request
    // below turns the detail flag off again.
    pfTexFormat(t.get(), PFTEX_INTERNAL_FORMAT, GL_RGBA8);
    pfTexFormat(t.get(), PFTEX_INTERNAL_FORMAT, GL_RGBA8);
    pfTexFormat(t.get(), PFTEX_EXTERNAL_FORMAT, GL_RGB);
    pfTexFormat(t.get(), PFTEX_DETAIL_TEXTURE, 1);
    pfTexFormat(t.get(), PFTEX_DETAIL_TEXTURE, 5);
    EXPECT_EQ(t->changeCount, c0 + 3);
    EXPECT_EQ(pfGetTexFormat(t.get(), PFTEX_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(pfGetTexFormat(t.get(), PFTEX_EXTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(pfGetTexFormat(t.get(), PFTEX_DETAIL_TEXTURE), 1);
    EXPECT_EQ(t->loadFlags, PFTEX_LF_DETAIL);
    pfTexFormat(t.get(), PFTEX_DETAIL_TEXTURE, 0);
    EXPECT_EQ(pfGetTexFormat(t.get(), PFTEX_DETAIL_TEXTURE), 0);

    // Unset, the internal format is estimated from the component count.
    struct Case {
        int texType;
        int comps;
        int format;
    } cases[] = {
        {kMesaTex, 1, 0x8045},  {kMesaTex, 2, 0x8045},  {kMesaTex, 3, 0x8058},   {kMesaTex, 4, 0x8058},
        {kMesaTex, 5, -1},      {kDetailTex, 1, 0x8046}, {kDetailTex, 2, 0x8045}, {kDetailTex, 3, 0x8050},
        {kDetailTex, 4, 0x8056}, {kDetailTex, 0, -1},
    };
    for (const Case &c : cases) {
        TexTypeAs hw(c.texType);
        TexPtr u = newTex();
        pfTexImage(u.get(), nullptr, c.comps, 4, 4, 1);
        EXPECT_EQ(pfGetTexFormat(u.get(), PFTEX_INTERNAL_FORMAT), c.format) << c.texType << " " << c.comps;
    }

    pftest::NotifyCapture cap;
    // Format selector 4 is refused by setter and getter alike, and the getter returns -1.
    pfTexFormat(t.get(), 4, 1);
    EXPECT_EQ(pfGetTexFormat(t.get(), 4), -1);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexture::setFormat() Bad format 4\n", "pfTexture::getFormat() Bad format 4\n"}));
}

TEST(TexSpline, CurvesTakeThePointsOrTheObsoleteFormsReplacement)
{
    TexPtr t = newTex();
    // These points have first coordinates from 0 down to -3 and are taken silently, with one
    // change counted. A clamp of 0.0 passed in reads back as 1.5.
    const pfVec2 pts[4] = {{0.0f, 0.1f}, {-1.0f, 0.2f}, {-2.0f, 0.3f}, {-3.0f, 0.4f}};
    int c0 = t->changeCount;
    pftest::NotifyCapture cap;
    pfTexSpline(t.get(), PFTEX_DETAIL_SPLINE, pts, 0.0f);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(t->changeCount, c0 + 1);
    float clamp = 0;
    pfVec2 back[4];
    pfGetTexSpline(t.get(), PFTEX_DETAIL_SPLINE, back, &clamp);
    EXPECT_EQ(clamp, 1.5f);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(t->detailCurve[i][0], pts[i][0]);
        EXPECT_EQ(t->detailCurve[i][1], pts[i][1]);
        EXPECT_EQ(back[i][1], pts[i][1]);
    }

    // These points have first coordinates 1 to 4 and draw an info-level obsolescence notice. Every
    // stored point becomes (-1, 0.5), the clamp of 2.0 is kept, and the getter returns the points
    // as passed.
    const pfVec2 old[4] = {{1.0f, 0.5f}, {2.0f, 0.6f}, {3.0f, 0.7f}, {4.0f, 0.8f}};
    pfTexSpline(t.get(), PFTEX_SHARPEN_SPLINE, old, 2.0f);
    EXPECT_EQ(cap.texts(), Strings{"Old-style spline definition is obsolete - use OpenGL style"});
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_INFO);
    pfGetTexSpline(t.get(), PFTEX_SHARPEN_SPLINE, back, &clamp);
    EXPECT_EQ(clamp, 2.0f);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(t->sharpenCurve[i][0], -1.0f);
        EXPECT_EQ(t->sharpenCurve[i][1], 0.5f);
        // What was passed, not what took its place.
        EXPECT_EQ(back[i][0], old[i][0]);
    }

    // Cleared so the two refusals are compared alone. The setter refuses type 4 and the getter
    // refuses type 1, neither of which is the detail or sharpen type used above.
    cap.clear();
    pfTexSpline(t.get(), 4, pts, 1.0f);
    pfGetTexSpline(t.get(), 1, back, &clamp);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexture::setSpline() Bad spline type 4.",
                                    "pfTexture::getSpline() Bad spline type 1."}));
}

TEST(TexDetail, LevelsNoticesAndTheDetailTexture)
{
    TexPtr t = newTex();
    TexPtr d = newTex();
    pftest::NotifyCapture cap;
    // A positive level is stored negated (2 becomes -2) with a notice, and the detail texture
    // gains one reference.
    pfTexDetail(t.get(), 2, d.get());
    int level = 0;
    pfTexture *got = nullptr;
    pfGetTexDetail(t.get(), &level, &got);
    EXPECT_EQ(level, -2);
    EXPECT_EQ(got, d.get());
    EXPECT_EQ(pfGetRef(d.get()), 1);
    // The obsolete tile call is noted each time at info severity with code PFNFY_PRINT. A tile of
    // 256 leaves the level at -2, while a tile of 16 sets it to 2.
    pfDetailTexTile(t.get(), 0, 0, 256, 0, 0);
    pfGetTexDetail(t.get(), &level, nullptr);
    EXPECT_EQ(level, -2);
    pfDetailTexTile(t.get(), 0, 0, 16, 0, 0);
    pfGetTexDetail(t.get(), &level, nullptr);
    EXPECT_EQ(level, 2);
    int j = 7;
    // The getter only warns: j keeps 7 through all five output pointers.
    pfGetDetailTexTile(t.get(), &j, &j, &j, &j, &j);
    EXPECT_EQ(j, 7);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexDetail: magnification level should be negative.",
                                    "pfDetailTexTile() obsolete -- use pfDetailTexLevel.",
                                    "pfDetailTexTile() obsolete -- use pfDetailTexLevel.",
                                    "pfGetDetailTexTile() not supported in OpenGL."}));
    EXPECT_EQ(cap.messages()[1].severity, PFNFY_INFO);
    EXPECT_EQ(cap.messages()[1].code, PFNFY_PRINT);
    EXPECT_EQ(cap.messages()[3].severity, PFNFY_WARN);
    // Without detail textures the detail texture stays an ordinary one.
    EXPECT_EQ(d->loadFlags, 0);

    // A null detail texture drops the reference taken above, so d returns to 0 references.
    pfTexDetail(t.get(), -2, nullptr);
    EXPECT_EQ(pfGetRef(d.get()), 0);
    EXPECT_EQ(pfGetTexDetailTex(t.get()), nullptr);

    TexTypeAs hw(kDetailTex);
    TexPtr u = newTex();
    int c0 = u->changeCount;
    // On detail hardware, attaching a detail texture also switches magnification to the detail
    // word 0x214C and marks d for detail loading, two changes in all. Detaching returns the mag
    // word to 0x4000.
    pfTexDetail(u.get(), -3, d.get());
    EXPECT_EQ(u->magWord, 0x214C);
    EXPECT_EQ(u->glMagFilter, 0x8097);
    EXPECT_EQ(d->loadFlags, PFTEX_LF_DETAIL);
    EXPECT_EQ(u->changeCount, c0 + 2);
    pfTexDetail(u.get(), -3, nullptr);
    EXPECT_EQ(u->magWord, 0x4000);
}

TEST(TexLoadMode, ListModesAndSources)
{
    struct Case {
        int which, mode;
        // Rows give the resulting load flags, source and list mode after one request on a fresh
        // texture. List mode 2 sets flags 0x12, while source 1 sets 0x13 and also reports list
        // mode 1. No load-mode request counts a change.
        int flags, source, listMode;
    } cases[] = {
        {PFTEX_LOAD_LIST, 1, 0x1, 0, 1},
        {PFTEX_LOAD_LIST, 2, 0x12, 0, 2},
        {PFTEX_LOAD_LIST, 0, 0x0, 0, 0},
        {PFTEX_LOAD_SOURCE, 1, 0x13, 1, 1},
        {PFTEX_LOAD_SOURCE, 2, 0x12, 2, 2},
        {PFTEX_LOAD_SOURCE, -1, 0x0, -1, -1},
    };
    for (const Case &c : cases) {
        TexPtr t = newTex();
        int c0 = t->changeCount;
        pfTexLoadMode(t.get(), c.which, c.mode);
        EXPECT_EQ(t->loadFlags, c.flags) << c.which << " " << c.mode;
        EXPECT_EQ(pfGetTexLoadMode(t.get(), PFTEX_LOAD_SOURCE), c.source);
        EXPECT_EQ(pfGetTexLoadMode(t.get(), PFTEX_LOAD_LIST), c.listMode);
        EXPECT_EQ(t->changeCount, c0);
    }
    // A reload list mode keeps the source it had.
    TexPtr t = newTex();
    pfTexLoadMode(t.get(), PFTEX_LOAD_SOURCE, 2);
    pfTexLoadMode(t.get(), PFTEX_LOAD_LIST, 2);
    EXPECT_EQ(pfGetTexLoadMode(t.get(), PFTEX_LOAD_SOURCE), 2);

    pftest::NotifyCapture cap;
    // Bad list mode 5, bad source 3 and unknown attribute 7 are all reported. The getter for the
    // unknown attribute returns 0, not -1.
    pfTexLoadMode(t.get(), PFTEX_LOAD_LIST, 5);
    pfTexLoadMode(t.get(), PFTEX_LOAD_SOURCE, 3);
    pfTexLoadMode(t.get(), 7, 0);
    EXPECT_EQ(pfGetTexLoadMode(t.get(), 7), 0);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexture::setLoadMode() unknown load list mode 0x5.",
                                    "pfTexture::setMode() unknown load source 0x3.",
                                    "pfTexture::setLoadMode() unknown mode 7.",
                                    "pfTexture::getLoadMode() unknown attr 7."}));
}

TEST(TexLevel, LevelsAboveZeroDetailAtOrBelowZero)
{
    TexPtr t = newTex();
    TexPtr l2 = newTex();
    TexPtr d = newTex();
    EXPECT_EQ(pfGetTexLevel(t.get(), 1), nullptr);
    // A positive level is kept in a separate level table flagged by PFTEX_SF_LEVELS, so levels 1
    // and 3 stay null beside level 2. Level 0 is the texture itself.
    pfTexLevel(t.get(), 2, l2.get());
    EXPECT_EQ(t->stateFlags & PFTEX_SF_LEVELS, PFTEX_SF_LEVELS);
    EXPECT_EQ(pfGetTexLevel(t.get(), 2), l2.get());
    EXPECT_EQ(pfGetTexLevel(t.get(), 1), nullptr);
    EXPECT_EQ(pfGetTexLevel(t.get(), 3), nullptr);
    EXPECT_EQ(pfGetTexLevel(t.get(), 0), t.get());
    // Negative levels go to the detail texture: -2 stores d as the detail texture, and -1 then
    // finds nothing.
    pfTexLevel(t.get(), -2, d.get());
    EXPECT_EQ(pfGetTexDetailTex(t.get()), d.get());
    EXPECT_EQ(pfGetTexLevel(t.get(), -2), d.get());
    EXPECT_EQ(pfGetTexLevel(t.get(), -1), nullptr);

    // Level 0 is what applying binds: the current frame.
    pfList *frames = pfNewList(4, 2, nullptr);
    frames->add(l2.get());
    pfTexList(t.get(), frames);
    pfTexFrame(t.get(), 0.5f);
    EXPECT_EQ(pfGetTexLevel(t.get(), 0), l2.get());
}

TEST(TexLoadOrigin, OriginsAndSizesStartAtTheWholeTexture)
{
    TexPtr t = newTex();
    // pfTexImage resets both origins to 0,0 and the load size to the image size, here 8 by 4.
    pfTexImage(t.get(), nullptr, 3, 8, 4, 0);
    int s = -1, u = -1;
    for (int which : {PFTEX_ORIGIN_SOURCE, PFTEX_ORIGIN_DEST}) {
        pfGetTexLoadOrigin(t.get(), which, &s, &u);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(u, 0);
    }
    pfGetTexLoadSize(t.get(), &s, &u);
    EXPECT_EQ(s, 8);
    EXPECT_EQ(u, 4);

    int c0 = t->changeCount;
    // Origins and load size are stored without counting a change.
    pfTexLoadOrigin(t.get(), PFTEX_ORIGIN_DEST, 2, 3);
    pfTexLoadOrigin(t.get(), PFTEX_ORIGIN_SOURCE, 5, 6);
    pfTexLoadSize(t.get(), 4, 1);
    pfGetTexLoadOrigin(t.get(), PFTEX_ORIGIN_DEST, &s, &u);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(u, 3);
    pfGetTexLoadOrigin(t.get(), PFTEX_ORIGIN_SOURCE, &s, &u);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(u, 6);
    pfGetTexLoadSize(t.get(), &s, &u);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(u, 1);
    EXPECT_EQ(t->changeCount, c0);

    pftest::NotifyCapture cap;
    // Target 1 is neither origin selector and is reported.
    pfTexLoadOrigin(t.get(), 1, 0, 0);
    EXPECT_EQ(cap.texts(), Strings{"pfTexture::loadOrigin() unknown target 1."});
}

TEST(TexName, NamesAreCopiedAndMayBeRemoved)
{
    TexPtr t = newTex();
    std::string n = "bark.rgb";
    int c0 = t->changeCount;
    // The name is copied into storage holding one reference, so changing n afterwards leaves
    // "bark.rgb".
    pfTexName(t.get(), n.c_str());
    n[0] = 'p';
    EXPECT_STREQ(pfGetTexName(t.get()), "bark.rgb");
    EXPECT_EQ(pfGetRef(const_cast<char *>(pfGetTexName(t.get()))), 1);
    // A texture may be given its own name again.
    pfTexName(t.get(), pfGetTexName(t.get()));
    EXPECT_STREQ(pfGetTexName(t.get()), "bark.rgb");
    // A null name removes it, and no name call counts a change.
    pfTexName(t.get(), nullptr);
    EXPECT_EQ(pfGetTexName(t.get()), nullptr);
    EXPECT_EQ(t->changeCount, c0);
}

TEST(TexCompare, NamesOnlyBreakTies)
{
    uint32_t a[4] = {}, b[4] = {};
    TexPtr x = newTex();
    TexPtr y = newTex();
    // Fresh textures compare equal.
    EXPECT_EQ(x->compare(y.get()), 0);
    pfTexName(x.get(), "grass");
    pfTexName(y.get(), "grass");
    // Same name, but the image buffers are different: compare is non-zero and antisymmetric.
    // Giving y the buffer a makes them equal again.
    pfTexImage(x.get(), a, 4, 2, 2, 1);
    pfTexImage(y.get(), b, 4, 2, 2, 1);
    // Alike in name, different in what they show.
    EXPECT_NE(x->compare(y.get()), 0);
    EXPECT_EQ(x->compare(y.get()), -y->compare(x.get()));

    pfTexImage(y.get(), a, 4, 2, 2, 1);
    EXPECT_EQ(x->compare(y.get()), 0);
    // Once all other fields match, the names decide: "grass" before "hay" gives -1, and 1 the
    // other way.
    pfTexName(y.get(), "hay");
    EXPECT_EQ(x->compare(y.get()), -1);
    EXPECT_EQ(y->compare(x.get()), 1);

    // Fields decide in their order before the name: size first.
    pfTexImage(y.get(), a, 4, 1, 2, 1);
    EXPECT_EQ(x->compare(y.get()), 1);
    pfTexImage(y.get(), a, 4, 2, 2, 1);
    pfTexRepeat(y.get(), PFTEX_WRAP_S, GL_CLAMP);
    EXPECT_EQ(x->compare(y.get()), 1);
}

TEST(TexCopy, CopySharesTheObjectsItNames)
{
    // Memory from pfMalloc carries a reference count, which lets pfGetRef track how many textures
    // hold the image.
    auto *img = static_cast<uint32_t *>(pfMalloc(16, nullptr));
    TexPtr src = newTex();
    TexPtr d = newTex();
    pfTexImage(src.get(), img, 4, 2, 2, 1);
    pfTexName(src.get(), "stone");
    pfTexDetail(src.get(), -2, d.get());
    pfTexFilter(src.get(), PFTEX_MINFILTER, 0x2000);
    pfTexRepeat(src.get(), PFTEX_WRAP, GL_CLAMP);
    pfTexLoadOrigin(src.get(), PFTEX_ORIGIN_DEST, 1, 1);

    TexPtr dst = newTex();
    int c0 = dst->changeCount;
    // copy returns 1. The copy shares the name, image and detail texture by reference (each image
    // and detail count becomes 2), keeps the filter words, gets its own id and counts one change.
    // The destination load origin stays 0 despite the source's 1,1.
    EXPECT_EQ(dst->copy(src.get()), 1);
    EXPECT_EQ(dst->compare(src.get()), 0);
    EXPECT_EQ(pfGetTexName(dst.get()), pfGetTexName(src.get()));
    EXPECT_EQ(pfGetRef(img), 2);
    EXPECT_EQ(pfGetRef(d.get()), 2);
    EXPECT_EQ(pfGetTexFilter(dst.get(), PFTEX_MINFILTER), 0x2000);
    EXPECT_EQ(dst->glMinFilter, GL_LINEAR);
    EXPECT_NE(dst->id, src->id);
    EXPECT_EQ(dst->changeCount, c0 + 1);
    int s = -1, t = -1;
    pfGetTexLoadOrigin(dst.get(), PFTEX_ORIGIN_DEST, &s, &t);
    EXPECT_EQ(s, 0);

    // The copy holds its own references: the source can go first.
    src.reset();
    EXPECT_EQ(pfGetRef(img), 1);
    EXPECT_STREQ(pfGetTexName(dst.get()), "stone");
}

TEST(TexFlat, NullTexturesAreRefusedWithTheFunctionsName)
{
    int i = 0;
    float f = 0;
    pfVec2 pts[4];
    uint32_t *img = nullptr;
    pfTexture *tex = nullptr;
    struct Case {
        const char *fn;
        // Each flat function given a null texture must warn once with its own name and return a
        // neutral value: -1 for the int getters, null for pointers, and 0.0 for the frame,
        // although a new texture's frame is -1. i and f start at 0, so the out-parameter checks
        // only require that they stay 0.
        std::function<bool()> call; // true when the result is the neutral one
    } cases[] = {
        {"pfTexName", [] { pfTexName(nullptr, "x"); return true; }},
        {"pfGetTexName", [] { return pfGetTexName(nullptr) == nullptr; }},
        {"pfTexImage", [] { pfTexImage(nullptr, nullptr, 1, 1, 1, 1); return true; }},
        {"pfGetTexImage", [&] { pfGetTexImage(nullptr, &img, &i, &i, &i, &i); return i == 0; }},
        {"pfTexFormat", [] { pfTexFormat(nullptr, 1, 1); return true; }},
        {"pfGetTexFormat", [] { return pfGetTexFormat(nullptr, 1) == -1; }},
        {"pfTexFilter", [] { pfTexFilter(nullptr, 1, 1); return true; }},
        {"pfGetTexFilter", [] { return pfGetTexFilter(nullptr, 1) == -1; }},
        {"pfTexRepeat", [] { pfTexRepeat(nullptr, PFTEX_WRAP, GL_CLAMP); return true; }},
        {"pfGetTexRepeat", [] { return pfGetTexRepeat(nullptr, PFTEX_WRAP) == -1; }},
        {"pfTexSpline", [&] { pfTexSpline(nullptr, 2, pts, 1.0f); return true; }},
        {"pfGetTexSpline", [&] { pfGetTexSpline(nullptr, 2, pts, &f); return f == 0.0f; }},
        {"pfTexDetail", [] { pfTexDetail(nullptr, -1, nullptr); return true; }},
        {"pfGetTexDetail", [&] { pfGetTexDetail(nullptr, &i, &tex); return i == 0; }},
        {"pfGetTexDetailTex", [] { return pfGetTexDetailTex(nullptr) == nullptr; }},
        {"pfDetailTexTile", [] { pfDetailTexTile(nullptr, 0, 0, 256, 0, 0); return true; }},
        {"pfGetDetailTexTile", [&] { pfGetDetailTexTile(nullptr, &i, &i, &i, &i, &i); return true; }},
        {"pfTexList", [] { pfTexList(nullptr, nullptr); return true; }},
        {"pfGetTexList", [] { return pfGetTexList(nullptr) == nullptr; }},
        {"pfTexFrame", [] { pfTexFrame(nullptr, 1.0f); return true; }},
        {"pfGetTexFrame", [] { return pfGetTexFrame(nullptr) == 0.0f; }},
        {"pfTexLoadMode", [] { pfTexLoadMode(nullptr, 1, 1); return true; }},
        {"pfGetTexLoadMode", [] { return pfGetTexLoadMode(nullptr, 1) == -1; }},
        {"pfTexLevel", [] { pfTexLevel(nullptr, 1, nullptr); return true; }},
        {"pfGetTexLevel", [] { return pfGetTexLevel(nullptr, 1) == nullptr; }},
        {"pfTexLoadOrigin", [] { pfTexLoadOrigin(nullptr, 2, 0, 0); return true; }},
        {"pfGetTexLoadOrigin", [&] { pfGetTexLoadOrigin(nullptr, 2, &i, &i); return i == 0; }},
        {"pfTexLoadSize", [] { pfTexLoadSize(nullptr, 1, 1); return true; }},
        {"pfGetTexLoadSize", [&] { pfGetTexLoadSize(nullptr, &i, &i); return i == 0; }},
        {"pfApplyTex", [] { pfApplyTex(nullptr); return true; }},
        {"pfFormatTex", [] { pfFormatTex(nullptr); return true; }},
        {"pfLoadTex", [] { pfLoadTex(nullptr); return true; }},
        {"pfLoadTexLevel", [] { pfLoadTexLevel(nullptr, 1); return true; }},
        {"pfIdleTex", [] { pfIdleTex(nullptr); return true; }},
        {"pfLoadTexFile", [] { return pfLoadTexFile(nullptr, "x.rgb") == -1; }},
        {"pfFreeTexImage", [] { pfFreeTexImage(nullptr); return true; }},
        {"pfIsTexLoaded", [] { return pfIsTexLoaded(nullptr) == -1; }},
        {"pfIsTexFormatted", [] { return pfIsTexFormatted(nullptr) == -1; }},
    };
    for (const Case &c : cases) {
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.call()) << c.fn;
        // ASSERT rather than EXPECT, so texts()[0] below is never read from an empty capture.
        ASSERT_EQ(cap.count(), 1u) << c.fn;
        EXPECT_EQ(cap.texts()[0], std::string(c.fn) + "() NULL pfTexture*.");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
}

// A forked child has only the thread that forked, so the list of pfStates
// that textures were bound in must not be left locked by another thread.
TEST(TexFork, AChildStartsWithTheTextureListFree)
{
    // The child inherits this mask, so every texture created there uses the base hardware.
    TexTypeAs mesa(kMesaTex);
    int status = pftest::runInChild([] {
        // The thread below hands out millions of ids: they come from a
        // counter of this child's own, not the shared one, whose size the
        // later tests' per-state tables follow.
        pfInitState(nullptr);
        std::atomic<bool> stop{false};
        std::thread user([&] {
            while (!stop.load())
                prDelete(pfNewTex(nullptr));
        });
        // Each fork whose child waitBounded does not report as 0 adds one, and the loop stops at
        // the first.
        int bad = 0;
        for (int i = 0; i < 100 && !bad; i++) {
            // Forks happen while user is creating and deleting textures, so some land mid-call.
            // The child then creates a texture itself and would block if the list were left
            // locked.
            pid_t pid = fork();
            if (pid == 0) {
                prDelete(pfNewTex(nullptr));
                // _exit keeps the forked copy from running exit handlers and test teardown it
                // shares with the parent.
                _exit(0);
            }
            bad += pftest::waitBounded(pid, 20) != 0;
        }
        // user is stopped and joined before the child exits.
        stop = true;
        user.join();
        // The count of bad forks, at most 1 here, becomes the child's exit status, and the outer
        // check requires 0.
        _exit(bad);
    });
    EXPECT_EQ(status, 0);
}

} // namespace

} // namespace test_texture
