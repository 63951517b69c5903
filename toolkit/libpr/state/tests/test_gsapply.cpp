// Applying geostates: the skip test, lazy saving and restoring, textures
// that come back only while texturing is on, overrides, the pre- and
// post-draw callbacks, loading, the bracket recorded into display lists and
// played from them, and geostate tables.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "gldraw.h"
#include "glquery.h"
#include "gltrace.h"
#include "list.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"

#include <GL/gl.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using pftest::geti;

using Strings = std::vector<std::string>;

// What a callback or a draw sees of GL.
std::string glSeen(void)
{
    // Reports only the shade model and whether face culling is on, so an expectation such as "flat
    // nocull" pins exactly these two elements and lets all others vary.
    std::string s = geti(GL_SHADE_MODEL) == GL_FLAT ? "flat" : "smooth";
    s += glIsEnabled(GL_CULL_FACE) ? " cull" : " nocull";
    return s;
}

// Shared log written by the callbacks and the draw player below; the fixture empties it in SetUp,
// so each GStateApply test starts with no events.
Strings events;

// Logs the tag passed as callback data, the word pre, the value of pfInGStateFlag at that moment
// and the GL seen; data must point at a NUL-terminated string.
int logPre(pfGeoState *, void *data)
{
    events.push_back(std::string(static_cast<const char *>(data)) + " pre in=" + std::to_string(pfInGStateFlag) +
                     " " + glSeen());
    return 0;
}

int logPost(pfGeoState *, void *data)
{
    events.push_back(std::string(static_cast<const char *>(data)) + " post in=" + std::to_string(pfInGStateFlag) +
                     " " + glSeen());
    return 0;
}

// A pre-draw callback that changes the state itself.
int cullInPre(pfGeoState *gs, void *data)
{
    // Logging comes first, so the entry shows GL before this callback's own change; the cull face
    // set next turns culling on, which the post entry and the following apply then show.
    logPre(gs, data);
    pfCullFace(GL_FRONT);
    return 0;
}

// The record lines of a list, with the addresses of the named objects
// replaced by their names.
Strings lines(pfDispList *dl, const std::map<const void *, std::string> &names)
{
    Strings out;
    // Only the first address on a record line is looked up; std::stoul with base 16 accepts the 0x
    // prefix, and an address missing from names becomes "?", so a SAVEGS line holding the address
    // of gs reads "SAVEGS: gs".
    static const std::regex hex("0x[0-9a-f]+");
    for (std::string s : pftest::dlCommands(dl)) {
        std::smatch m;
        if (std::regex_search(s, m, hex)) {
            auto it = names.find(reinterpret_cast<const void *>(std::stoul(m.str(), nullptr, 16)));
            s = m.prefix().str() + (it != names.end() ? it->second : "?") + m.suffix().str();
        }
        out.push_back(s);
    }
    return out;
}

// A window and a pfState of its own; geostates made through gstate() are
// deleted with the fixture.
class GStateApply : public pftest::GLStateTest {
protected:
    GStateApply() : GLStateTest(16) {}
    void SetUp() override
    {
        GLStateTest::SetUp();
        if (HasFatalFailure())
            return;
        // events is a global, so it is emptied before each test; the early return skips this only
        // when the base setup has already failed fatally.
        events.clear();
    }
    void releaseOwned() override
    {
        // Frees every geostate made through gstate(), then clears the geostate table so the state
        // no longer points at a list a test may have freed.
        for (pfGeoState *gs : owned)
            prDelete(gs);
        pfApplyGStateTable(nullptr);
    }

    pfGeoState *gstate(std::initializer_list<std::pair<int, int>> modes = {})
    {
        // Each pair is set in the order given; the new geostate goes into owned so the fixture
        // frees it, which is why a test that deletes a geostate itself uses pfNewGState directly.
        pfGeoState *gs = pfNewGState(nullptr);
        for (auto [mode, value] : modes)
            gs->setMode(mode, value);
        owned.push_back(gs);
        return gs;
    }

    std::vector<pfGeoState *> owned;
};

TEST(GStateApplyTable, AttributesAreRestorableOnlyWhileTheirFeatureIsEnabled)
{
    // Each selector is an OR of the feature bits named in the case comments: 1 texturing, 2
    // lighting, 4 colour table, 8 highlighting, 16 light points, 32 texgen, 64 fog. Entry 32
    // equals entry 0 because the texgen elements count only together with texturing, so they first
    // appear at 33; 127, every feature on, gives the full mask.
    const struct {
        int selector;
        uint32_t mask;
    } cases[] = {
        {0, 0xFD55C776},   // the modes, the alpha reference and bits 26-31
        {1, 0xFD55C7FE},   // + texture, texture environment
        {2, 0xFD5FD777},   // + materials, light model, lights
        {4, 0xFD55CF76},   // + colour table
        {8, 0xFD75C776},   // + highlight
        {16, 0xFDD5C776},  // + light-point state
        {64, 0xFD55E776},  // + fog
        {32, 0xFD55C776},  // texgen without texturing: nothing more
        {33, 0xFF55C7FE},  // texgen with texturing
        {127, 0xFFFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pfGeoState::enableMaskTable[c.selector], c.mask) << c.selector;
}

TEST_F(GStateApply, ARepeatedApplyIsSkippedUntilSomethingItDependsOnChanges)
{
    // Static, so the captureless lambda below can reach it and still convert to the plain function
    // pointer setFuncs takes; reset here because a static keeps its value across repeated runs.
    static int pres;
    pres = 0;
    pfGeoState *gs = gstate({{PFSTATE_CULLFACE, GL_BACK}, {PFSTATE_SHADEMODEL, GL_FLAT}});
    // The pre callback runs only on an apply that is not skipped, so pres counts full applies;
    // after the first apply it is 1.
    gs->setFuncs([](pfGeoState *, void *) { return ++pres; }, nullptr, nullptr);
    pfApplyGState(gs);
    EXPECT_EQ(pfGetCurGState(), gs);
    {
        // The trace records the GL calls made within this scope, so an empty list proves the
        // second apply did nothing at all.
        pftest::GLTrace trace;
        pfApplyGState(gs);
        EXPECT_EQ(trace.calls(), Strings{});
    }
    EXPECT_EQ(pres, 1);

    // full says whether the change made between two applies must defeat the skip test. The cases
    // run on the same gs in order, so their effects accumulate.
    const struct {
        const char *name;
        std::function<void()> between;
        bool full;
    } cases[] = {
        {"model-view moved", [] { pfTranslate(1.0f, 0.0f, 0.0f); }, true},
        {"an element it sets set directly", [] { pfCullFace(GL_FRONT); }, true},
        {"an element it leaves alone set directly", [] { pfAlphaFunc(0.5f, GL_GREATER); }, false},
        {"the geostate edited", [gs] { gs->setMode(PFSTATE_CULLFACE, GL_FRONT_AND_BACK); }, true},
        {"the state flushed", [] { pfFlushState(); }, true},
        {"another geostate applied", [this] { pfApplyGState(gstate({{PFSTATE_DECAL, 0}})); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.between();
        int before = pres;
        pfApplyGState(gs);
        EXPECT_EQ(pres - before, c.full ? 1 : 0);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        // Compared with getMode rather than GL_BACK because the edit case leaves gs culling
        // GL_FRONT_AND_BACK for every later case.
        EXPECT_EQ(geti(GL_CULL_FACE_MODE), gs->getMode(PFSTATE_CULLFACE));
        EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);
        // An apply straight after a full one is skipped again, so the count stays where this
        // case's first apply left it.
        pfApplyGState(gs);
        EXPECT_EQ(pres - before, c.full ? 1 : 0);
    }
}

TEST_F(GStateApply, WhatALaterGeostateLeavesAloneGoesBackOnceAndOnlyThat)
{
    // A and C both set the cull face and only A sets the shade model; B sets neither, so every
    // element A and C set is owed back once B is applied.
    pfGeoState *a = gstate({{PFSTATE_CULLFACE, GL_FRONT}, {PFSTATE_SHADEMODEL, GL_FLAT}});
    pfGeoState *c = gstate({{PFSTATE_CULLFACE, GL_BACK}});
    pfGeoState *b = gstate({{PFSTATE_ALPHAFUNC, GL_GREATER}});
    b->setVal(PFSTATE_ALPHAREF, 0.5f);

    pfApplyGState(a);
    EXPECT_EQ(glSeen(), "flat cull");
    {
        // The cull face saved for A is not put back before C sets it again.
        pftest::GLTrace trace;
        pfApplyGState(c);
        // Exactly two calls: C's cull face overwrites A's without A's value being restored first,
        // and A's shade model goes back because C leaves it alone; no glEnable appears, culling
        // being on already.
        EXPECT_EQ(trace.calls(), (Strings{"glCullFace", "glShadeModel"}));
    }
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(glSeen(), "smooth cull");

    // Applying B restores C's cull face, which turns culling off, while B's own alpha test takes
    // effect; the getters report the restored values.
    pfApplyGState(b);
    EXPECT_EQ(glSeen(), "smooth nocull");
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(pfGetCullFace(), 0);
    EXPECT_EQ(pfGetShadeModel(), GL_SMOOTH);

    // What B changed is still owed, and the flush pays it.
    pfFlushState();
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(pfGetCurGState(), nullptr);
}

TEST(GStateApplyTex, TexturesComeBackOnlyWhileTexturingIsOn)
{
    constexpr int kPix = 16;
    using RGB = std::array<int, 3>;
    const RGB red{255, 0, 0}, green{0, 255, 0}, white{255, 255, 255};
    const struct {
        const char *name;
        bool texturingBefore;
        std::pair<int, int> bSets;
        bool texturingAfterB;
        bool t0AfterB;
        RGB afterB;
    } cases[] = {
        {"B sets another element", true, {PFSTATE_CULLFACE, GL_BACK}, true, true, red},
        {"B disables texturing", true, {PFSTATE_ENTEXTURE, 0}, false, false, white},
        {"texturing was off", false, {PFSTATE_CULLFACE, GL_BACK}, false, false, white},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window and pfState, so textures and enables from one case do not
        // carry into the next.
        pftest::GLWindow win(kPix, kPix);
        ASSERT_TRUE(win.ok()) << win.error();
        auto *state = new pfState;
        auto draw = [&win]() -> RGB {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            pftest::drawTexturedSquare();
            auto p = win.pixel(kPix / 2, kPix / 2);
            return {p[0], p[1], p[2]};
        };
        auto solid = [](RGB rgb) {
            // 16 bytes hold four texels of four bytes each, the colour's RGB and alpha 255,
            // matching the 2 by 2 image of four components passed to pfTexImage.
            pfTexture *t = pfNewTex(nullptr);
            auto *texels = static_cast<uint8_t *>(pfMalloc(16, nullptr));
            for (int i = 0; i < 4; i++)
                for (int k = 0; k < 4; k++)
                    texels[4 * i + k] = static_cast<uint8_t>(k < 3 ? rgb[static_cast<size_t>(k)] : 255);
            pfTexImage(t, reinterpret_cast<uint32_t *>(texels), 4, 2, 2, 1);
            pfRef(t);
            return t;
        };
        pfTexture *t0 = solid(red), *t1 = solid(green);
        // T0 is made the global texture before any geostate, with texturing on only where the case
        // says so; it is the value a geostate that changes the texture owes back.
        if (c.texturingBefore)
            pfEnable(PFENABLE_TEXTURE);
        pfApplyTex(t0);

        pfGeoState *a = pfNewGState(nullptr);
        a->setAttr(PFSTATE_TEXTURE, t1);
        a->setMode(PFSTATE_ENTEXTURE, 1);
        pfGeoState *b = pfNewGState(nullptr);
        b->setMode(c.bSets.first, c.bSets.second);
        pfGeoState *later = pfNewGState(nullptr);
        later->setMode(PFSTATE_SHADEMODEL, GL_FLAT);

        // A binds T1 and enables texturing, so the square comes out green in every case.
        pfApplyGState(a);
        EXPECT_EQ(draw(), green);
        // B never sets the texture, so whether T0 returns depends only on whether texturing is on
        // once B's elements and A's restores are in force; with texturing off the current texture
        // stays T1 and the square is drawn untextured, white.
        pfApplyGState(b);
        EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_2D)), c.texturingAfterB);
        EXPECT_EQ(pfGetCurTex(), c.t0AfterB ? t0 : t1);
        EXPECT_EQ(draw(), c.afterB);

        // Once texturing is on again, the next geostate puts T0 back.
        pfEnable(PFENABLE_TEXTURE);
        pfApplyGState(later);
        EXPECT_EQ(pfGetCurTex(), t0);
        EXPECT_EQ(draw(), red);

        // These objects are made outside any fixture, so each case frees its geostates, textures
        // and state itself.
        prDelete(a);
        prDelete(b);
        prDelete(later);
        prUnrefDelete(t0);
        prUnrefDelete(t1);
        delete state;
    }
}

TEST_F(GStateApply, AnOverriddenElementIsNeitherChangedNorPutBack)
{
    // Both textures get zero-filled texels; only which one is current matters here, not its
    // colour.
    pfTexture *t0 = pfNewTex(nullptr), *t1 = pfNewTex(nullptr);
    for (pfTexture *t : {t0, t1})
        pfTexImage(t, static_cast<uint32_t *>(pfCalloc(4, 4, nullptr)), 4, 2, 2, 1);
    pfRef(t0);
    pfEnable(PFENABLE_TEXTURE);
    pfApplyTex(t0);
    // With the texture overridden, the global T0 must survive A's own texture.
    pfOverride(PFSTATE_TEXTURE, 1);

    pfGeoState *a = gstate({{PFSTATE_CULLFACE, GL_BACK}});
    a->setAttr(PFSTATE_TEXTURE, t1);
    pfGeoState *b = gstate({{PFSTATE_SHADEMODEL, GL_FLAT}});
    {
        pftest::GLTrace trace;
        pfApplyGState(a);
        pfApplyGState(b);
        // Neither A's texture nor its restore reaches GL: no bind at all while A and B are
        // applied.
        EXPECT_EQ(trace.count("glBindTexture"), 0);
        EXPECT_EQ(trace.count("glDisable"), 1); // A's cull face going back
    }
    EXPECT_EQ(pfGetCurTex(), t0);
    // The override is lifted before T0 is released.
    pfOverride(PFSTATE_TEXTURE, 0);
    prUnrefDelete(t0);
}

TEST_F(GStateApply, CallbacksRunAroundTheElements)
{
    // A and B log around their own elements; C has no callbacks, so applying C only ends B and the
    // flush adds no event.
    pfGeoState *a = gstate({{PFSTATE_CULLFACE, GL_BACK}});
    a->setFuncs(logPre, logPost, const_cast<char *>("A"));
    pfGeoState *b = gstate({{PFSTATE_SHADEMODEL, GL_FLAT}});
    b->setFuncs(cullInPre, logPost, const_cast<char *>("B"));
    pfGeoState *c = gstate({{PFSTATE_DECAL, 0}});

    pfApplyGState(a);
    pfApplyGState(b);
    // What B's pre-draw callback changed is taken back like B's own.
    pfApplyGState(c);
    // C sets only the decal mode, yet culling is off again: the cull face B's pre callback set is
    // restored together with B's own shade model.
    EXPECT_EQ(glSeen(), "smooth nocull");
    pfFlushState();
    EXPECT_EQ(events, (Strings{
                          "A pre in=1 smooth cull",
                          "A post in=1 smooth cull",   // before any of B's elements
                          "B pre in=1 flat nocull",    // after B's elements and A's restore
                          "B post in=1 flat cull",
                      }));
    // Every callback ran with pfInGStateFlag at 1; it is 0 again once the flush is done.
    EXPECT_EQ(pfInGStateFlag, 0);
}

TEST_F(GStateApply, LoadRunsWhatIsOwedThenMakesItsElementsGlobal)
{
    // A owes its cull face and a post callback; L sets only the shade model and logs both
    // callbacks.
    pfGeoState *a = gstate({{PFSTATE_CULLFACE, GL_BACK}});
    a->setFuncs(nullptr, logPost, const_cast<char *>("A"));
    pfGeoState *l = gstate({{PFSTATE_SHADEMODEL, GL_FLAT}});
    l->setFuncs(logPre, logPost, const_cast<char *>("L"));
    pfGeoState *b = gstate({{PFSTATE_DECAL, 0}});

    pfApplyGState(a);
    pfLoadGState(l);
    // Loading leaves A as the current geostate for the skip test, with A's cull face still owed.
    EXPECT_EQ(pfGetCurGState(), a);
    // Loaded elements are the level's own: no later geostate takes them back.
    pfApplyGState(b);
    pfFlushState();
    // B's apply restores A's cull face, but the shade model L loaded stays flat, because loaded
    // elements are not owed back.
    EXPECT_EQ(glSeen(), "flat nocull");
    EXPECT_EQ(pfGetShadeModel(), GL_FLAT);
    // A's post runs first; L's pre runs with pfInGStateFlag at 0, after L's shade model is set and
    // while A's culling is still on, and L's post runs with the flag at 1.
    EXPECT_EQ(events, (Strings{
                          "A post in=1 smooth cull",
                          "L pre in=0 flat cull",
                          "L post in=1 flat cull",
                      }));
}

TEST_F(GStateApply, ADestroyedGeostateOwesNothing)
{
    // Made directly rather than through gstate(), since the test deletes it and releaseOwned would
    // delete it again.
    pfGeoState *a = pfNewGState(nullptr);
    a->setMode(PFSTATE_CULLFACE, GL_BACK);
    a->setFuncs(nullptr, logPost, const_cast<char *>("A"));
    pfApplyGState(a);
    // Deleting the current geostate clears it as current; its post callback never runs, and after
    // the next apply and a flush culling is off.
    prDelete(a);
    EXPECT_EQ(pfGetCurGState(), nullptr);
    pfApplyGState(gstate({{PFSTATE_DECAL, 0}}));
    pfFlushState();
    EXPECT_EQ(events, Strings{});
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(GStateApply, RecordedBracketsAreSkippedOnlyWhileNothingChanged)
{
    pfGeoState *gs = gstate({{PFSTATE_CULLFACE, GL_BACK}, {PFSTATE_SHADEMODEL, GL_FLAT}});
    pfGeoState *withCb = gstate({{PFSTATE_CULLFACE, GL_BACK}});
    withCb->setFuncs(logPre, nullptr, nullptr);
    pfGeoState *other = gstate({{PFSTATE_DECAL, 0}});
    int g1, g2;
    // The two ints give set1 and set2 distinct addresses for the records; names maps them and the
    // geostates to labels so the expected lines do not depend on where anything was allocated.
    auto *set1 = reinterpret_cast<pfGeoSet *>(&g1), *set2 = reinterpret_cast<pfGeoSet *>(&g2);
    const std::map<const void *, std::string> names = {
        {gs, "gs"}, {withCb, "cb"}, {other, "other"}, {&g1, "g1"}, {&g2, "g2"}};
    // One full record of gs: its save, its two elements (1029 and 7424 are GL_BACK and GL_FLAT in
    // decimal) and the restore.
    const Strings bracket = {"SAVEGS: gs", "CULLFACE: 1029", "SHADEMODEL: 7424", "RESTOREGS: 0"};
    pfMatrix ident;
    ident.makeIdent();
    // Returns a copy of a with b appended, to build expected lines out of the bracket.
    auto plus = [](Strings a, const Strings &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // A geostate with a callback is recorded in full every time; two geoset draws share one save,
    // the first draw tied to the geostate and the second plain, with no restore; a model-view move
    // forces a new save and restore but no element records; the view values, a pixel distance and
    // the edit or direct set of a cull face need only what changed.
    const struct {
        const char *name;
        std::function<void(pfDispList *)> record;
        Strings want;
    } cases[] = {
        {"twice", [&](pfDispList *) { pfApplyGState(gs); pfApplyGState(gs); }, bracket},
        {"twice with geosets",
         [&](pfDispList *dl) {
             gs->pr_dlApply(set1, dl);
             gs->pr_dlApply(set2, dl);
         },
         {"SAVEGS: gs", "CULLFACE: 1029", "SHADEMODEL: 7424", "DRAW_GSET_GSTATE:", "DRAW_GSET:"}},
        {"with a callback",
         [&](pfDispList *) { pfApplyGState(withCb); pfApplyGState(withCb); },
         {"SAVEGS: cb", "CULLFACE: 1029", "RESTOREGS: 0", "SAVEGS: cb", "CULLFACE: 1029", "RESTOREGS: 0"}},
        // The elements the list still knows need no new records.
        {"a matrix between",
         [&](pfDispList *) { pfApplyGState(gs); pfTranslate(0, 0, 1); pfApplyGState(gs); },
         plus(bracket, {"TRANS: x=0.000000 y=0.000000 z=1.000000", "SAVEGS: gs", "RESTOREGS: 0"})},
        // The view values leave GL's matrix, and so the geostate, as it was.
        {"a view matrix between",
         [&](pfDispList *) { pfApplyGState(gs); pfViewMat(ident); pfApplyGState(gs); },
         plus(bracket, {"VIEWMAT:"})},
        {"a model matrix between",
         [&](pfDispList *) { pfApplyGState(gs); pfModelMat(ident); pfApplyGState(gs); },
         plus(bracket, {"MODELMAT:"})},
        {"an inverse model matrix between",
         [&](pfDispList *) { pfApplyGState(gs); pfInvModelMat(ident); pfApplyGState(gs); },
         plus(bracket, {"INVMODELMAT:"})},
        {"a pixel distance between",
         [&](pfDispList *) { pfApplyGState(gs); pfNearPixDist(2); pfApplyGState(gs); },
         plus(bracket, {"NPDIST: 2.000000"})},
        {"edited between",
         [&](pfDispList *) { pfApplyGState(gs); gs->setMode(PFSTATE_CULLFACE, GL_FRONT); pfApplyGState(gs); },
         plus(bracket, {"SAVEGS: gs", "CULLFACE: 1028", "RESTOREGS: 0"})},
        {"its element set between",
         [&](pfDispList *) { pfApplyGState(gs); pfCullFace(GL_FRONT); pfApplyGState(gs); },
         plus(bracket, {"CULLFACE: 1028", "SAVEGS: gs", "CULLFACE: 1029", "RESTOREGS: 0"})},
        // A played load replaces elements behind the list's back.
        {"a load between",
         [&](pfDispList *) { pfApplyGState(gs); pfLoadGState(other); pfApplyGState(gs); },
         plus(plus(bracket, {"LOADGSTATE: other"}), bracket)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, every case after "edited between" would record 1028, the decimal value of
        // GL_FRONT.
        gs->setMode(PFSTATE_CULLFACE, GL_BACK);
        auto *dl = new pfDispList(PFDL_FLAT, 256);
        dl->open();
        c.record(dl);
        // close is static and closes the list being recorded, so lines() reads a finished list.
        pfDispList::close();
        EXPECT_EQ(lines(dl, names), c.want);
        delete dl;
    }
    // No callback runs while recording, not even the pre callback of withCb, which was recorded
    // twice.
    EXPECT_EQ(events, Strings{});
}

// DRAW_GSET is the geoset library's; here it notes what the draw would see.
struct DrawPlayerGuard {
    // Saves the player registered for DL_DRAW_GSET and puts it back on destruction, so the
    // replacement below does not outlast the test even when an assertion ends it early.
    pfDLPlayer saved = pfDispList::pr_getPlayer(DL_DRAW_GSET);
    ~DrawPlayerGuard() { pfDispList::pr_setPlayer(DL_DRAW_GSET, saved); }
};

TEST_F(GStateApply, PlayedBracketsDoWhatTheImmediateApplyDoes)
{
    DrawPlayerGuard guard;
    // args[0].p is the geoset recorded by pr_dlApply, here a name string from set(), so each event
    // tells which draw ran and the GL it saw.
    pfDispList::pr_setPlayer(DL_DRAW_GSET, [](DLElt *args) {
        events.push_back("draw " + std::string(static_cast<const char *>(args[0].p)) + " " + glSeen());
        return 1;
    });
    pfGeoState *a = gstate({{PFSTATE_CULLFACE, GL_BACK}});
    pfGeoState *b = gstate({{PFSTATE_SHADEMODEL, GL_FLAT}});
    b->setFuncs(logPre, logPost, const_cast<char *>("B"));
    // Each name string is passed as the geoset so the player above can print it.
    auto set = [](const char *name) { return reinterpret_cast<pfGeoSet *>(const_cast<char *>(name)); };

    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    a->pr_dlApply(set("g1"), dl);
    a->pr_dlApply(set("g2"), dl);
    b->pr_dlApply(set("g3"), dl);
    // Applying A once more while recording ends B's bracket, so the played list also restores B's
    // shade model and runs B's post callback; A's cull face is what remains, giving "smooth cull"
    // after the draw.
    a->apply();
    pfDispList::close();
    // Recording runs neither callbacks nor the draw player.
    EXPECT_EQ(events, Strings{});

    dl->draw();
    // Played in order: A's two draws share one save, B's pre sees its flat shading with A's
    // culling taken back, and B's post runs before B's shade model goes back.
    EXPECT_EQ(events, (Strings{
                          "draw g1 smooth cull",
                          "draw g2 smooth cull",
                          "B pre in=1 flat nocull",
                          "draw g3 flat nocull",
                          "B post in=1 flat nocull",
                      }));
    EXPECT_EQ(glSeen(), "smooth cull");
    EXPECT_EQ(pfInGStateFlag, 0);
    // Playing leaves the immediate skip test alone.
    EXPECT_EQ(pfGetCurGState(), nullptr);
    delete dl;
}

TEST_F(GStateApply, IndexedGeostatesComeFromTheTableInForce)
{
    pfGeoState *g0 = gstate(), *g1 = gstate(), *g2 = gstate();
    EXPECT_EQ(pfGetCurIndexedGState(0), nullptr);
    // The list holds three geostates, but setNum(2) makes its count two, so index 2 finds nothing,
    // like -1.
    auto *table = new pfList(4, 8);
    table->add(g0);
    table->add(g1);
    table->add(g2);
    table->setNum(2);
    auto *other = new pfList(4, 1);
    other->add(g2);

    pfApplyGStateTable(table);
    EXPECT_EQ(pfGetCurGStateTable(), table);
    const std::pair<int, pfGeoState *> lookups[] = {{-1, nullptr}, {0, g0}, {1, g1}, {2, nullptr}};
    for (auto [index, want] : lookups)
        EXPECT_EQ(pfGetCurIndexedGState(index), want) << index;

    // The state stack carries the table.
    pfPushState();
    pfApplyGStateTable(other);
    EXPECT_EQ(pfGetCurIndexedGState(0), g2);
    pfPopState();
    EXPECT_EQ(pfGetCurGStateTable(), table);

    // Recording makes it current for the recorder at once, playing for the
    // player.
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfApplyGStateTable(other);
    EXPECT_EQ(pfGetCurGStateTable(), other);
    pfDispList::close();
    // Recording made other current at once; applying table afterwards and then playing the list
    // makes other current again.
    pfApplyGStateTable(table);
    dl->draw();
    EXPECT_EQ(pfGetCurGStateTable(), other);
    // The getter and pfCurGState hold the same table pointer.
    EXPECT_EQ(pfCurGState->gstateTable, other);

    // The table is cleared before the lists it may point at are freed.
    pfApplyGStateTable(nullptr);
    delete dl;
    delete table;
    delete other;
}

} // namespace
