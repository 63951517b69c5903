// Geostates: slots and the set mask, the "current" queries, the references
// held on state objects, callbacks, compare and copy, the last-applied
// entries a dying geostate clears, and the flat functions.
#include "prstate.h"

#include "arenas.h"
#include "dlist.h"
#include "list.h"
#include "pftest.h"
#include "stateglob.h"
#include "type.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stand-ins for the state objects: the geostate only references and
// compares them. Objects with equal tags compare equal.
int tags[8];

pfObject *stateObject(int tag)
{
    pfObject *o = new (nullptr) pfObject;
    o->setUserData(&tags[tag]);
    return o;
}

// Deletes stand-ins that nothing references any more.
void release(std::initializer_list<pfObject *> objs)
{
    // Called after the geostates that held these objects are gone, because a geostate that lets go
    // of an object leaves it alive.
    for (pfObject *o : objs)
        pfMemory::checkDelete(o);
}

// Notes every object deleted while alive.
struct DeleteWatch {
    // Static because the delete hook is a plain function pointer: the lambda below cannot capture,
    // so it can only reach a static vector.
    static std::vector<void *> deleted;
    // Initialised before the constructor body runs, so it holds the hook that was in place before
    // the watch replaces it.
    pfDeleteFuncType saved = pfObject::getDeleteFunc();
    DeleteWatch()
    {
        deleted.clear();
        // While the watch lives, each object the toolkit deletes is passed to this hook, which
        // records its address.
        pfObject::setDeleteFunc([](void *obj) { deleted.push_back(obj); });
    }
    // Putting the earlier hook back keeps one test's watch from reaching into later tests.
    ~DeleteWatch() { pfObject::setDeleteFunc(saved); }
    // Requires exactly one deletion of the address: an object never deleted, or deleted twice,
    // fails.
    static bool gone(const void *obj) { return std::count(deleted.begin(), deleted.end(), obj) == 1; }
};
std::vector<void *> DeleteWatch::deleted;

// Hides the global state record for the scope.
struct NoGlobalRecord {
    pfState *state = pfCurState;
    pfGeoState *cur = pfCurGState, *save = pfSaveGState;
    // Nulling all three globals together makes the "current" queries find neither a current nor a
    // saved record. The destructor restores them even when an assertion leaves the scope early.
    NoGlobalRecord() { pfCurState = nullptr, pfCurGState = pfSaveGState = nullptr; }
    ~NoGlobalRecord() { pfCurState = state, pfCurGState = cur, pfSaveGState = save; }
};

int refs(const void *obj)
{
    return pfMemory::getRef(obj);
}

// An array of 8 light pointers, with objects at the given positions.
using LightsAt = std::vector<std::pair<int, pfObject *>>;
struct Lights {
    // Value-initialised, so entries not named by a LightsAt stay null.
    pfLight *l[8] = {};
    Lights() = default;
    explicit Lights(const LightsAt &at)
    {
        for (auto &p : at)
            l[p.first] = reinterpret_cast<pfLight *>(p.second);
    }
};

// One row per mode token, used to check what each slot keeps.
struct ModeCase {
    int token;
    // Bits the geostate's field for this mode holds: 8 or 16.
    int width;
    // Reads the field directly, so the test checks what is stored and not only what the getter
    // returns.
    int (*slot)(const pfGeoState &);
};

// Each token here is a single bit, which is why the tests can compare the mask with the token
// itself.
const ModeCase kModes[] = {
    {PFSTATE_ENLIGHTING, 8, [](const pfGeoState &g) { return int{g.enLighting}; }},
    {PFSTATE_ENTEXTURE, 8, [](const pfGeoState &g) { return int{g.enTexture}; }},
    {PFSTATE_TRANSPARENCY, 16, [](const pfGeoState &g) { return int{g.transparency}; }},
    {PFSTATE_ALPHAFUNC, 16, [](const pfGeoState &g) { return int{g.alphaFunc}; }},
    {PFSTATE_ENFOG, 8, [](const pfGeoState &g) { return int{g.enFog}; }},
    {PFSTATE_ANTIALIAS, 16, [](const pfGeoState &g) { return int{g.antialias}; }},
    {PFSTATE_CULLFACE, 16, [](const pfGeoState &g) { return int{g.cullFace}; }},
    {PFSTATE_ENCOLORTABLE, 8, [](const pfGeoState &g) { return int{g.enColortable}; }},
    {PFSTATE_DECAL, 16, [](const pfGeoState &g) { return int{g.decal}; }},
    {PFSTATE_SHADEMODEL, 16, [](const pfGeoState &g) { return int{g.shadeModel}; }},
    {PFSTATE_ENWIREFRAME, 8, [](const pfGeoState &g) { return int{g.enWireframe}; }},
    {PFSTATE_ENHIGHLIGHTING, 8, [](const pfGeoState &g) { return int{g.enHighlighting}; }},
    {PFSTATE_ENLPOINTSTATE, 8, [](const pfGeoState &g) { return int{g.enLPointState}; }},
    {PFSTATE_ENTEXGEN, 8, [](const pfGeoState &g) { return int{g.enTexGen}; }},
};

// Like ModeCase, but for attribute slots that hold object pointers.
struct AttrCase {
    int token;
    const void *(*slot)(const pfGeoState &);
};

// PFSTATE_LIGHTS is absent: the lights are an array with their own rules, tested separately.
const AttrCase kAttrs[] = {
    {PFSTATE_FRONTMTL, [](const pfGeoState &g) -> const void * { return g.frontMtl; }},
    {PFSTATE_BACKMTL, [](const pfGeoState &g) -> const void * { return g.backMtl; }},
    {PFSTATE_TEXTURE, [](const pfGeoState &g) -> const void * { return g.texture; }},
    {PFSTATE_TEXENV, [](const pfGeoState &g) -> const void * { return g.texEnv; }},
    {PFSTATE_TEXGEN, [](const pfGeoState &g) -> const void * { return g.texGen; }},
    {PFSTATE_LPOINTSTATE, [](const pfGeoState &g) -> const void * { return g.lpState; }},
    {PFSTATE_COLORTABLE, [](const pfGeoState &g) -> const void * { return g.colortable; }},
    {PFSTATE_FOG, [](const pfGeoState &g) -> const void * { return g.fog; }},
    {PFSTATE_LIGHTMODEL, [](const pfGeoState &g) -> const void * { return g.lightModel; }},
    {PFSTATE_HIGHLIGHT, [](const pfGeoState &g) -> const void * { return g.highlight; }},
};

// A pfState of its own, current for the test.
class GeoStateWithState : public ::testing::Test {
protected:
    // Making a pfState makes it the current one (the last-applied test asserts this for the latest
    // state made), so the tests here can fill in pfCurGState and pfSaveGState.
    void SetUp() override { state = new pfState; }
    // Deleting the state after each test keeps its records from reaching the next test.
    void TearDown() override { delete state; }
    pfState *state = nullptr;
};

} // namespace

TEST(GeoState, StartsEmptyInheritingEverything)
{
    pfGeoState *gs = pfNewGState(pfGetSharedArena());
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->getArena(), pfGetSharedArena());
    // All bits set means every element is inherited; the set mask of a new geostate is empty.
    EXPECT_EQ(pfGetGStateInherit(gs), 0xffffffffu);
    // Shade model reads back as GL_SMOOTH on an empty geostate, while the alpha function reads
    // back as 0.
    EXPECT_EQ(gs->getMode(PFSTATE_SHADEMODEL), GL_SMOOTH);
    EXPECT_EQ(gs->getMode(PFSTATE_ALPHAFUNC), 0);
    EXPECT_EQ(gs->getVal(PFSTATE_ALPHAREF), 0.0f);
    for (const AttrCase &c : kAttrs)
        EXPECT_EQ(gs->getAttr(c.token), nullptr) << c.token;
    EXPECT_EQ(gs->getAttr(PFSTATE_LIGHTS), nullptr);
    EXPECT_EQ(gs->flags, 0);
    // Non-null starting values, so the test can see that the getter writes null into each output
    // rather than leaving it untouched.
    pfGStateFuncType pre = pfGStateFuncType(1), post = pfGStateFuncType(1);
    void *data = &pre;
    pfGetGStateFuncs(gs, &pre, &post, &data);
    EXPECT_EQ(pre, nullptr);
    EXPECT_EQ(post, nullptr);
    EXPECT_EQ(data, nullptr);

    // The flat class-type function and the static method must name the same type.
    EXPECT_EQ(pfGetGStateClassType(), pfGeoState::getClassType());
    EXPECT_STREQ(gs->getTypeName(), "pfGeoState");
    EXPECT_TRUE(gs->isOfType(pfObject::getClassType()));
    delete gs;
}

TEST(GeoState, ModesKeepTheLowBitsTheirSlotHolds)
{
    for (const ModeCase &c : kModes) {
        pfGeoState *gs = pfNewGState(nullptr);
        // 0x1ff45 has bits above bit 15, so both slot widths cut it: an 8-bit slot keeps 0x45 and
        // a 16-bit slot keeps 0xff45.
        pfGStateMode(gs, c.token, 0x1ff45);
        int want = c.width == 8 ? 0x45 : 0xff45;
        // Setting a mode sets its own bit in the mask and no other.
        EXPECT_EQ(gs->mask, uint32_t(c.token)) << c.token;
        EXPECT_EQ(c.slot(*gs), want) << c.token;
        EXPECT_EQ(pfGetGStateMode(gs, c.token), want) << c.token;
        // Modes leave the flags alone, unlike callbacks and the highlight.
        EXPECT_EQ(gs->flags, 0) << c.token;
        delete gs;
    }
    pfGeoState *gs = pfNewGState(nullptr);
    // 256 does not fit an 8-bit slot and reads back as 0, yet the mask bit is still set: the value
    // is cut, not refused.
    gs->setMode(PFSTATE_ENLIGHTING, 256);
    EXPECT_EQ(gs->getMode(PFSTATE_ENLIGHTING), 0);
    EXPECT_EQ(gs->mask, uint32_t{PFSTATE_ENLIGHTING});
    delete gs;
}

TEST(GeoState, AlphaReferenceIsSetWithTheAlphaFunction)
{
    pftest::NotifyCapture cap;
    pfGeoState *gs = pfNewGState(nullptr);
    // The reference has no mask bit of its own; setting it marks the alpha function as set.
    pfGStateVal(gs, PFSTATE_ALPHAREF, 0.5f);
    EXPECT_EQ(gs->mask, uint32_t{PFSTATE_ALPHAFUNC});
    EXPECT_EQ(pfGetGStateVal(gs, PFSTATE_ALPHAREF), 0.5f);
    EXPECT_EQ(pfGetGStateCurVal(gs, PFSTATE_ALPHAREF), 0.5f);
    // The float calls raise no notices; only the integer forms below do.
    EXPECT_TRUE(cap.texts().empty());
    // Read as a mode, the 0.5 comes back as 127, and setting mode 255 below gives 1.0: the integer
    // form spans 0 to 255.
    EXPECT_EQ(gs->getMode(PFSTATE_ALPHAREF), 127);
    EXPECT_EQ(gs->getCurMode(PFSTATE_ALPHAREF), 127);

    gs->setMode(PFSTATE_ALPHAREF, 255);
    EXPECT_NEAR(gs->alphaRef, 1.0f, 1e-6f);
    EXPECT_EQ(gs->mask, uint32_t{PFSTATE_ALPHAFUNC});
    // One notice per obsolete integer call, in call order: the two reads above, then the setMode.
    EXPECT_EQ(cap.texts(),
              (std::vector<std::string>{
                  "pfGeoSate::getMode of PFSTATE_ALPHAREF is obsolete -- use pfGetGStateVal.",
                  "pfGeoSate::getCurMode of PFSTATE_ALPHAREF is obsolete -- use pfGetGStateVal.",
                  "pfGeoState::setMode of PFSTATE_ALPHAREF is obsolete -- use pfGStateVal with float in [0,1].",
              }));
    // Every obsolete-call notice carries the same severity and code as the refusals tested below.
    for (const pftest::Message &m : cap.messages())
        EXPECT_EQ(std::make_pair(m.severity, m.code), std::make_pair(2, 1));
    delete gs;
}

TEST(GeoState, TokensACallDoesNotTakeAreReportedAndChangeNothing)
{
    struct Case {
        std::function<std::string(pfGeoState *, void *)> call;
        std::string result, message;
    };
    // std::to_string prints floats with six decimals, which is why the float cases expect
    // "-1.000000".
    auto str = [](auto v) { return std::to_string(v); };
    const Case cases[] = {
        {[](pfGeoState *g, void *) { g->setMode(PFSTATE_TEXTURE, 1); return std::string(); }, "",
         "pfGeoState::setMode() Unknown mode 8."},
        {[](pfGeoState *g, void *) { g->setMode(PFSTATE_ENLIGHTING | PFSTATE_ENFOG, 1); return std::string(); }, "",
         "pfGeoState::setMode() Unknown mode 66."},
        {[&](pfGeoState *g, void *) { return str(g->getMode(PFSTATE_LIGHTS)); }, "-1",
         "pfGeoState::getMode() Unknown mode 524288."},
        {[&](pfGeoState *g, void *) { return str(g->getCurMode(PFSTATE_FOG)); }, "-1",
         "pfGeoState::getCurMode() Unknown mode 8192."},
        {[](pfGeoState *g, void *) { g->setVal(PFSTATE_CULLFACE, 1.0f); return std::string(); }, "",
         "pfGeoState::setVal() Unknown mode 512."},
        {[&](pfGeoState *g, void *) { return str(g->getVal(PFSTATE_ALPHAFUNC)); }, "-1.000000",
         "pfGeoState::getVal() Unknown mode 32."},
        {[&](pfGeoState *g, void *) { return str(g->getCurVal(PFSTATE_ALPHAFUNC)); }, "-1.000000",
         "pfGeoState::getVal() Unknown mode 32."},
        {[](pfGeoState *g, void *o) { g->setAttr(PFSTATE_ENFOG, o); return std::string(); }, "",
         "pfGeoState::setAttr() Unknown attribute 64."},
        {[](pfGeoState *g, void *o) { g->setAttr(0, o); return std::string(); }, "",
         "pfGeoState::setAttr() Unknown attribute 0."},
        {[](pfGeoState *g, void *o) { g->setAttr(PFSTATE_FRONTMTL | PFSTATE_TEXTURE, o); return std::string(); },
         "", "pfGeoState::setAttr() Attribute 9 is invalid.Only one attribute allowed per call."},
        {[](pfGeoState *g, void *) { return std::string(g->getAttr(PFSTATE_ENFOG) ? "obj" : "null"); }, "null",
         "pfGeoState::setAttr() Unknown attribute 64."},
        {[](pfGeoState *g, void *) { return std::string(g->getCurAttr(PFSTATE_CULLFACE) ? "obj" : "null"); },
         "null", "pfGeoState::setAttr() Unknown attribute 512."},
    };
    // Never referenced by the test, so a refused setAttr that took a reference would show as a
    // count of 1.
    pfObject *obj = stateObject(0);
    for (const Case &c : cases) {
        pfGeoState *gs = pfNewGState(nullptr);
        pftest::NotifyCapture cap;
        // The expected message is streamed only so that a failure names its case.
        EXPECT_EQ(c.call(gs, obj), c.result) << c.message;
        // ASSERT stops the case here, so messages()[0] below is only read when it exists.
        ASSERT_EQ(cap.count(), 1u) << c.message;
        EXPECT_EQ(cap.messages()[0].text, c.message);
        EXPECT_EQ(std::make_pair(cap.messages()[0].severity, cap.messages()[0].code), std::make_pair(2, 1));
        // Checks that a refused call leaves the geostate as new: no mask bit and a few untouched
        // slots, including the two for the tokens used above.
        EXPECT_EQ(gs->mask, 0u) << c.message;
        EXPECT_EQ(gs->texture, nullptr);
        EXPECT_EQ(gs->frontMtl, nullptr);
        EXPECT_EQ(gs->alphaRef, 0.0f);
        EXPECT_EQ(gs->cullFace, 0);
        EXPECT_EQ(refs(obj), 0) << c.message;
        delete gs;
    }
    release({obj});
}

TEST(GeoState, AttributesHoldOneReferenceWhileTheyAreInTheirSlot)
{
    DeleteWatch watch;
    for (const AttrCase &c : kAttrs) {
        // Cleared per attribute so that each round checks only its own deletions.
        watch.deleted.clear();
        pfGeoState *gs = pfNewGState(nullptr);
        pfObject *a = stateObject(0), *b = stateObject(1);
        pfGStateAttr(gs, c.token, a);
        EXPECT_EQ(gs->mask, uint32_t(c.token)) << c.token;
        EXPECT_EQ(c.slot(*gs), a) << c.token;
        EXPECT_EQ(pfGetGStateAttr(gs, c.token), a) << c.token;
        EXPECT_EQ(refs(a), 1) << c.token;
        // Setting the object a slot already holds adds no second reference.
        gs->setAttr(c.token, a);
        EXPECT_EQ(refs(a), 1) << c.token;

        // Replacing the object moves the one reference from the old object to the new one.
        gs->setAttr(c.token, b);
        EXPECT_EQ(refs(a), 0) << c.token;
        EXPECT_EQ(refs(b), 1) << c.token;
        // Replaced objects are let go, not deleted: their makers may use
        // them again.
        EXPECT_TRUE(watch.deleted.empty()) << c.token;

        // Inherited, the slot still holds its object.
        pfGStateInherit(gs, c.token);
        // Inheriting clears the mask bit only: the object and its reference stay.
        EXPECT_EQ(gs->mask, 0u) << c.token;
        EXPECT_EQ(gs->getAttr(c.token), b) << c.token;
        EXPECT_EQ(refs(b), 1) << c.token;

        // A null attribute empties the slot, clears the mask bit and drops the reference.
        gs->setAttr(c.token, nullptr);
        EXPECT_EQ(gs->mask, 0u) << c.token;
        EXPECT_EQ(gs->getAttr(c.token), nullptr) << c.token;
        EXPECT_EQ(refs(b), 0) << c.token;
        EXPECT_EQ(gs->flags, 0) << c.token;
        delete gs;
        // a and b are unreferenced now, so release deletes both.
        release({a, b});
    }
}

TEST(GeoState, LightsAreCopiedIntoAnArrayOfTheGeoStatesOwn)
{
    DeleteWatch watch;
    pfObject *l0 = stateObject(0), *l1 = stateObject(1), *l2 = stateObject(2);
    pfGeoState *gs = pfNewGState(pfGetSharedArena());
    Lights given(LightsAt{{1, l0}, {3, l1}, {4, l2}});
    // The eight entries are copied, each non-null one gaining a reference.
    gs->setAttr(PFSTATE_LIGHTS, given.l);
    auto **own = static_cast<pfLight **>(gs->getAttr(PFSTATE_LIGHTS));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, given.l);
    EXPECT_TRUE(std::equal(own, own + 8, given.l));
    // The geostate's array comes from its own arena, not the caller's.
    EXPECT_EQ(pfMemory::getArena(own), pfGetSharedArena());
    EXPECT_EQ(gs->getCurAttr(PFSTATE_LIGHTS), own);
    EXPECT_EQ(gs->mask, uint32_t{PFSTATE_LIGHTS});
    EXPECT_EQ((std::vector<int>{refs(l0), refs(l1), refs(l2)}), (std::vector<int>{1, 1, 1}));
    // A later change to the caller's array does not reach the geostate's copy.
    given.l[1] = nullptr;
    EXPECT_EQ(own[1], reinterpret_cast<pfLight *>(l0));

    // Its own array given back changes nothing.
    gs->setAttr(PFSTATE_LIGHTS, own);
    // Passing back the geostate's own array adds no second reference to any light.
    EXPECT_EQ((std::vector<int>{refs(l0), refs(l1), refs(l2)}), (std::vector<int>{1, 1, 1}));

    // Lights set again after being inherited: the old ones are still held
    // until then, and let go then.
    gs->setInherit(PFSTATE_LIGHTS);
    // Inheriting the lights keeps them held.
    EXPECT_EQ(refs(l0), 1);
    // The temporary Lights lives until the end of the full expression, long enough for setAttr to
    // copy it.
    gs->setAttr(PFSTATE_LIGHTS, Lights(LightsAt{{0, l2}}).l);
    // The array is reused: the new lights are copied into the same memory.
    EXPECT_EQ(gs->getAttr(PFSTATE_LIGHTS), own);
    // l0 and l1 are let go; only l2, now at position 0, is held.
    EXPECT_EQ((std::vector<int>{refs(l0), refs(l1), refs(l2)}), (std::vector<int>{0, 0, 1}));

    // Eight empty entries still set the lights: to none.
    gs->setAttr(PFSTATE_LIGHTS, Lights().l);
    // An array of eight nulls still sets the mask bit; only a null pointer unsets it.
    EXPECT_EQ(gs->mask, uint32_t{PFSTATE_LIGHTS});
    EXPECT_TRUE(std::all_of(own, own + 8, [](pfLight *l) { return l == nullptr; }));
    EXPECT_EQ(refs(l2), 0);

    gs->setAttr(PFSTATE_LIGHTS, Lights(LightsAt{{7, l1}}).l);
    // A null array pointer, unlike an array of nulls, clears the mask, removes the array and lets
    // go of every light.
    gs->setAttr(PFSTATE_LIGHTS, nullptr);
    EXPECT_EQ(gs->mask, 0u);
    EXPECT_EQ(gs->getAttr(PFSTATE_LIGHTS), nullptr);
    EXPECT_EQ(refs(l1), 0);
    // Lights let go are not deleted; release deletes them after the geostate is gone.
    EXPECT_TRUE(watch.deleted.empty());
    delete gs;
    release({l0, l1, l2});
}

TEST(GeoState, DisplayListInvalidFollowsCallbacksAndTheHighlight)
{
    // Capture-less lambdas convert to pfGStateFuncType, so they can be passed as callbacks.
    auto pre = [](pfGeoState *, void *) { return 0; };
    auto post = [](pfGeoState *, void *) { return 1; };
    pfObject *hl = stateObject(0);
    pfGeoState *gs = pfNewGState(nullptr);
    int data = 0;
    // The flag says the geostate must be recorded in full each time a display list holds it.
    auto invalid = [&] { return (gs->flags & PFSTATE_FLAG_DLINVALID) != 0; };

    gs->setAttr(PFSTATE_HIGHLIGHT, hl);
    EXPECT_TRUE(invalid());
    gs->setInherit(PFSTATE_HIGHLIGHT);
    // Inheriting the highlight clears the flag, though the highlight is still held.
    EXPECT_FALSE(invalid());
    EXPECT_EQ(refs(hl), 1);

    pfGStateFuncs(gs, pre, nullptr, &data);
    // Either callback alone sets the flag.
    EXPECT_TRUE(invalid());
    pfGStateFuncs(gs, nullptr, post, &data);
    EXPECT_TRUE(invalid());
    // Starting values differ from what is expected, so each written output is visible.
    pfGStateFuncType gotPre = pre, gotPost = nullptr;
    void *gotData = nullptr;
    pfGetGStateFuncs(gs, &gotPre, &gotPost, &gotData);
    EXPECT_EQ(gotPre, nullptr);
    // The unary plus turns the lambda into a function pointer, the type the getter returns.
    EXPECT_EQ(gotPost, +post);
    EXPECT_EQ(gotData, &data);
    // Modes are no reason to record the geostate each time.
    gs->setMode(PFSTATE_CULLFACE, GL_BACK);
    // The flag stays set from the callbacks; the mode neither sets nor clears it.
    EXPECT_TRUE(invalid());
    pfGStateFuncs(gs, nullptr, nullptr, &data);
    // With both callbacks gone and the highlight inherited, nothing keeps the flag set.
    EXPECT_FALSE(invalid());
    gs->setAttr(PFSTATE_HIGHLIGHT, hl);
    EXPECT_TRUE(invalid());
    delete gs; // and with it the highlight

}

TEST_F(GeoStateWithState, CurrentQueriesAnswerWithTheOwnSavedOrGlobalValue)
{
    // Both records belong to the pfState made in SetUp.
    pfGeoState *g = pfCurGState, *save = pfSaveGState;
    pfObject *tGlobal = stateObject(0), *tSaved = stateObject(1), *tOwn = stateObject(2);
    g->cullFace = GL_BACK;
    g->texture = reinterpret_cast<pfTexture *>(tGlobal);
    g->alphaRef = 0.25f;
    save->cullFace = GL_FRONT;
    save->texture = reinterpret_cast<pfTexture *>(tSaved);
    save->alphaRef = 0.75f;
    pfGeoState *gs = pfNewGState(nullptr);

    struct Row {
        uint32_t saved;  // bits of the save record's mask
        bool own;        // whether the geostate sets the elements
        int cull;
        const void *tex, *lights;
        float ref;
    };
    Lights ownLights;
    const Row rows[] = {
        {0, false, GL_BACK, tGlobal, g->lights, 0.25f},
        // The save record holds the value an earlier geostate replaced.
        {PFSTATE_CULLFACE | PFSTATE_TEXTURE | PFSTATE_LIGHTS | PFSTATE_ALPHAFUNC, false, GL_FRONT, tSaved,
         save->lights, 0.75f},
        // The reference is saved with the alpha function, not on its own.
        {PFSTATE_ALPHAREF, false, GL_BACK, tGlobal, g->lights, 0.25f},
        {PFSTATE_CULLFACE | PFSTATE_TEXTURE | PFSTATE_LIGHTS | PFSTATE_ALPHAFUNC, true, GL_FRONT_AND_BACK, tOwn,
         nullptr, 0.5f},
    };
    for (const Row &r : rows) {
        // Only the save record's mask changes between rows; its values and the global ones stay
        // fixed.
        save->mask = r.saved;
        if (r.own) {
            // Reached only in the last row, after which the geostate sets all four elements
            // itself.
            gs->setMode(PFSTATE_CULLFACE, GL_FRONT_AND_BACK);
            gs->setAttr(PFSTATE_TEXTURE, tOwn);
            gs->setAttr(PFSTATE_LIGHTS, ownLights.l);
            gs->setVal(PFSTATE_ALPHAREF, 0.5f);
        }
        // Set lights answer with the geostate's own array, whose address only exists once it is
        // set, so the expected value is taken here.
        const void *lights = r.own ? gs->lights : r.lights;
        // Each current query answers with the geostate's own value if it sets the element; else
        // with the save record's, if its mask bit is set; else with the global record's.
        EXPECT_EQ(pfGetGStateCurMode(gs, PFSTATE_CULLFACE), r.cull) << r.saved;
        EXPECT_EQ(pfGetGStateCurAttr(gs, PFSTATE_TEXTURE), r.tex) << r.saved;
        EXPECT_EQ(pfGetGStateCurAttr(gs, PFSTATE_LIGHTS), lights) << r.saved;
        EXPECT_EQ(pfGetGStateCurVal(gs, PFSTATE_ALPHAREF), r.ref) << r.saved;
    }
    save->mask = 0;
    g->texture = save->texture = nullptr;
    delete gs; // and with it tOwn
    release({tGlobal, tSaved});
}

TEST(GeoState, WithoutAGlobalRecordInheritedElementsHaveNoValue)
{
    NoGlobalRecord none;
    pftest::NotifyCapture cap;
    pfGeoState *gs = pfNewGState(nullptr);
    // Neither the geostate nor a record has a value: integer and float queries answer -1 and
    // attribute queries null.
    EXPECT_EQ(gs->getCurMode(PFSTATE_CULLFACE), -1);
    EXPECT_EQ(gs->getCurAttr(PFSTATE_TEXTURE), nullptr);
    EXPECT_EQ(gs->getCurAttr(PFSTATE_LIGHTS), nullptr);
    EXPECT_EQ(gs->getCurVal(PFSTATE_ALPHAREF), -1.0f);
    EXPECT_EQ(gs->getCurMode(PFSTATE_ALPHAREF), -1);
    gs->setMode(PFSTATE_CULLFACE, GL_BACK);
    gs->setVal(PFSTATE_ALPHAREF, 0.5f);
    // A value the geostate sets needs no record.
    EXPECT_EQ(gs->getCurMode(PFSTATE_CULLFACE), GL_BACK);
    EXPECT_EQ(gs->getCurVal(PFSTATE_ALPHAREF), 0.5f);
    delete gs;
}

TEST(GeoState, CompareOrdersBySetElementsThenCallbacks)
{
    // Held by the test too, so that no geostate deletes them.
    pfObject *o[4];
    // Each object is held by the test, so deleting the geostates below leaves it alive.
    for (int i = 0; i < 4; i++)
        (o[i] = stateObject(i))->ref();
    // Same tag as o[0], so it compares equal to o[0] while being another object.
    pfObject *o0twin = stateObject(0);
    o0twin->ref();
    auto f1 = [](pfGeoState *, void *) { return 1; };
    // Marks cases where nothing but the geostates' addresses tells them apart.
    constexpr int kByAddress = 2;

    struct Case {
        const char *what;
        std::function<void(pfGeoState *)> a, b;
        int want;
    };
    // Builds a setter that gives a geostate the lights at the listed positions.
    auto lights = [](LightsAt at) {
        return [at](pfGeoState *g) { g->setAttr(PFSTATE_LIGHTS, Lights(at).l); };
    };
    const Case cases[] = {
        {"empty", [](pfGeoState *) {}, [](pfGeoState *) {}, 0},
        {"smaller mask first", [](pfGeoState *g) { g->setMode(PFSTATE_ENLIGHTING, 1); },
         [](pfGeoState *g) { g->setMode(PFSTATE_CULLFACE, 0); }, -1},
        {"inherited slots do not count",
         [&](pfGeoState *g) {
             g->setAttr(PFSTATE_TEXTURE, o[1]);
             g->setMode(PFSTATE_DECAL, 1);
             g->setInherit(PFSTATE_TEXTURE | PFSTATE_DECAL);
         },
         [&](pfGeoState *g) {
             g->setAttr(PFSTATE_TEXTURE, o[2]);
             g->setMode(PFSTATE_DECAL, 2);
             g->setInherit(PFSTATE_TEXTURE | PFSTATE_DECAL);
         },
         0},
        {"lights in other positions", lights({{0, o[0]}, {1, o[1]}, {2, o[2]}}),
         lights({{7, o[2]}, {3, o0twin}, {5, o[1]}}), 0},
        {"fewer lights first", lights({{0, o[0]}, {1, o[1]}}), lights({{2, o[2]}, {3, o[3]}, {4, o[0]}}), -1},
        {"a light the other lacks", lights({{0, o[0]}, {1, o[1]}, {2, o[2]}}),
         lights({{0, o[0]}, {1, o[1]}, {2, o[3]}}), kByAddress},
        {"a light matches once", lights({{0, o[0]}, {1, o0twin}}), lights({{0, o[0]}, {1, o[1]}}), kByAddress},
        {"light model before materials",
         [&](pfGeoState *g) { g->setAttr(PFSTATE_LIGHTMODEL, o[1]); g->setAttr(PFSTATE_FRONTMTL, o[2]); },
         [&](pfGeoState *g) { g->setAttr(PFSTATE_LIGHTMODEL, o[2]); g->setAttr(PFSTATE_FRONTMTL, o[1]); }, -1},
        {"objects compare by their own order",
         [&](pfGeoState *g) { g->setAttr(PFSTATE_TEXTURE, o[0]); g->setAttr(PFSTATE_FOG, o[3]); },
         [&](pfGeoState *g) { g->setAttr(PFSTATE_TEXTURE, o0twin); g->setAttr(PFSTATE_FOG, o[2]); }, 1},
        {"texgen before fog",
         [&](pfGeoState *g) { g->setAttr(PFSTATE_TEXGEN, o[2]); g->setAttr(PFSTATE_FOG, o[1]); },
         [&](pfGeoState *g) { g->setAttr(PFSTATE_TEXGEN, o[1]); g->setAttr(PFSTATE_FOG, o[2]); }, 1},
        {"alpha reference before function",
         [](pfGeoState *g) { g->setVal(PFSTATE_ALPHAREF, 0.2f); g->setMode(PFSTATE_ALPHAFUNC, GL_ALWAYS); },
         [](pfGeoState *g) { g->setVal(PFSTATE_ALPHAREF, 0.3f); g->setMode(PFSTATE_ALPHAFUNC, GL_NEVER); }, -1},
        {"face culling before the texture enable",
         [](pfGeoState *g) { g->setMode(PFSTATE_CULLFACE, 2); g->setMode(PFSTATE_ENTEXTURE, 1); },
         [](pfGeoState *g) { g->setMode(PFSTATE_CULLFACE, 1); g->setMode(PFSTATE_ENTEXTURE, 2); }, 1},
        {"texture enable before lighting enable",
         [](pfGeoState *g) { g->setMode(PFSTATE_ENTEXTURE, 0); g->setMode(PFSTATE_ENLIGHTING, 1); },
         [](pfGeoState *g) { g->setMode(PFSTATE_ENTEXTURE, 1); g->setMode(PFSTATE_ENLIGHTING, 0); }, -1},
        {"callback data last", [&](pfGeoState *g) { g->setFuncs(f1, nullptr, &tags[1]); },
         [&](pfGeoState *g) { g->setFuncs(f1, nullptr, &tags[0]); }, 1},
    };
    for (const Case &c : cases) {
        pfGeoState *a = pfNewGState(nullptr), *b = pfNewGState(nullptr);
        c.a(a);
        c.b(b);
        // A case marked kByAddress expects -1 when a lies at the lower address, else 1; the check
        // is worked out at run time.
        int want = c.want == kByAddress ? (a < b ? -1 : 1) : c.want;
        EXPECT_EQ(a->compare(b), want) << c.what;
        // Swapping the arguments must flip the sign.
        EXPECT_EQ(b->compare(a), -want) << c.what;
        // Comparing a geostate with itself always gives 0.
        EXPECT_EQ(a->compare(a), 0) << c.what;
        delete a;
        delete b;
    }
    // Drops the test's reference and deletes each object.
    for (pfObject *obj : {o[0], o[1], o[2], o[3], o0twin})
        obj->unrefDelete();
}

TEST(GeoState, CopyHoldsTheSourcesObjectsAndLetsGoOfItsOwn)
{
    DeleteWatch watch;
    pfObject *tex = stateObject(0), *fog = stateObject(1), *l0 = stateObject(2), *l1 = stateObject(3);
    pfObject *oldTex = stateObject(4), *oldLight = stateObject(5);
    auto post = [](pfGeoState *, void *) { return 0; };
    int data = 0;
    auto *detail = reinterpret_cast<pfTexture *>(&tags[6]);
    auto *table = reinterpret_cast<pfList *>(&tags[7]);

    pfGeoState *src = pfNewGState(nullptr);
    src->setAttr(PFSTATE_TEXTURE, tex);
    src->setAttr(PFSTATE_FOG, fog);
    src->setInherit(PFSTATE_FOG);
    src->setAttr(PFSTATE_LIGHTS, Lights(LightsAt{{2, l0}, {6, l1}}).l);
    src->setMode(PFSTATE_CULLFACE, GL_BACK);
    src->setMode(PFSTATE_ENWIREFRAME, 1);
    src->setVal(PFSTATE_ALPHAREF, 0.5f);
    src->setFuncs(nullptr, post, &data);
    src->detailTexture = detail;
    src->frontColorMode = 0x1602;
    src->restoreSel = 0x3;
    src->enColorMaterial = 1;

    pfGeoState *dst = pfNewGState(pfGetSharedArena());
    dst->setAttr(PFSTATE_TEXTURE, oldTex);
    dst->setAttr(PFSTATE_LIGHTS, Lights(LightsAt{{0, oldLight}}).l);
    // Fields the destination holds before the copy, checked afterwards to stay as they were.
    dst->overrideMask = 0x5;
    dst->gstateTable = table;
    dst->enColorMaterial = 7;
    // Kept so the copy can be shown to fill the existing array rather than replace it.
    pfLight **dstLights = dst->lights;

    // Copying one geostate into another returns 1.
    EXPECT_EQ(dst->copy(src), 1);
    EXPECT_EQ(dst->compare(src), 0);
    EXPECT_EQ(dst->mask, src->mask);
    EXPECT_EQ(dst->fog, src->fog);
    EXPECT_EQ(dst->detailTexture, detail);
    EXPECT_EQ(dst->frontColorMode, 0x1602);
    EXPECT_EQ(dst->restoreSel, 0x3);
    // After this copy the flag reads exactly PFSTATE_FLAG_DLINVALID; the source has a post
    // callback.
    EXPECT_EQ(dst->flags, PFSTATE_FLAG_DLINVALID);
    EXPECT_EQ(dst->lights, dstLights);
    EXPECT_TRUE(std::equal(dst->lights, dst->lights + 8, src->lights));
    // Not copied.
    EXPECT_EQ(dst->overrideMask, 0x5u);
    EXPECT_EQ(dst->gstateTable, table);
    EXPECT_EQ(dst->enColorMaterial, 7);
    // Each object is held by both src and dst, fog included, though src only inherits it.
    EXPECT_EQ((std::vector<int>{refs(tex), refs(fog), refs(l0), refs(l1)}), (std::vector<int>{2, 2, 2, 2}));
    // What only the destination held is gone.
    EXPECT_EQ(watch.deleted, (std::vector<void *>{oldLight, oldTex}));

    // A source without lights takes the array away.
    pfGeoState *plain = pfNewGState(nullptr);
    // The copied source has no lights array, so dst ends with none and drops the references the
    // earlier copy gave it.
    EXPECT_EQ(dst->copy(plain), 1);
    EXPECT_EQ(dst->lights, nullptr);
    EXPECT_EQ((std::vector<int>{refs(tex), refs(fog), refs(l0), refs(l1)}), (std::vector<int>{1, 1, 1, 1}));
    // ... and one with lights gives the destination an array of its own.
    EXPECT_EQ(dst->copy(src), 1);
    ASSERT_NE(dst->lights, nullptr);
    EXPECT_NE(dst->lights, src->lights);
    // The new array comes from dst's arena, the shared one.
    EXPECT_EQ(pfMemory::getArena(dst->lights), pfGetSharedArena());

    pftest::NotifyCapture cap;
    // Copying a geostate into itself returns 1 and changes nothing the compare below can see.
    EXPECT_EQ(dst->copy(dst), 1);
    pfObject *other = stateObject(0);
    // Anything not a pfGeoState is refused with 0 and one notice.
    EXPECT_EQ(dst->copy(other), 0);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfGeoState::copy() - pfObject is not a pfGeoState"}));
    EXPECT_EQ(dst->compare(src), 0);

    delete plain;
    delete dst;
    delete src;
    // Once all three geostates are gone, each object has been deleted exactly once.
    EXPECT_TRUE(DeleteWatch::gone(tex) && DeleteWatch::gone(fog) && DeleteWatch::gone(l0) && DeleteWatch::gone(l1));
    release({other});
}

TEST_F(GeoStateWithState, GetStateHoldsWhatTheGlobalRecordNames)
{
    // A real highlight, since the geostate must see it as one to flag itself.
    pfHighlight *hl = pfNewHlight(nullptr);
    pfObject *light = stateObject(1);
    // The test's own references keep both alive after the geostate lets go.
    hl->ref();
    light->ref();
    pfGeoState *g = pfCurGState;
    g->mask = PFSTATE_CULLFACE | PFSTATE_HIGHLIGHT;
    g->cullFace = GL_FRONT;
    g->highlight = hl;
    g->lights[4] = reinterpret_cast<pfLight *>(light);

    pfGeoState *gs = pfNewGState(nullptr);
    // Copies the global record into gs, giving gs its own array of lights and a reference on each
    // object.
    pfGetState(gs);
    EXPECT_EQ(gs->mask, g->mask);
    EXPECT_EQ(gs->getMode(PFSTATE_CULLFACE), GL_FRONT);
    ASSERT_NE(gs->lights, nullptr);
    EXPECT_NE(gs->lights, g->lights);
    EXPECT_EQ(gs->lights[4], g->lights[4]);
    EXPECT_EQ(refs(hl), 2);
    EXPECT_EQ(refs(light), 2);
    // Holding a highlight, it must be recorded in full each time.
    EXPECT_EQ(gs->flags & PFSTATE_FLAG_DLINVALID, PFSTATE_FLAG_DLINVALID);

    // Cleared so that the global record no longer names objects about to be deleted.
    g->mask = 0;
    g->highlight = nullptr;
    g->lights[4] = nullptr;
    delete gs;
    // Deleting the geostate gives back the references pfGetState took.
    EXPECT_EQ(refs(hl), 1);
    EXPECT_EQ(refs(light), 1);
    hl->unrefDelete();
    light->unrefDelete();
}

TEST(GeoState, RecordsInsideAStateHoldNoReferences)
{
    pfObject *obj = stateObject(0);
    obj->ref();
    pfState *state = new pfState;
    // Writes the pointers straight into the state's records, so no reference is taken on the way
    // in.
    state->levels[0].texture = reinterpret_cast<pfTexture *>(obj);
    state->levels[0].lights[2] = reinterpret_cast<pfLight *>(obj);
    state->saves[0].fog = reinterpret_cast<pfFog *>(obj);
    delete state;
    // Deleting the state left the count unchanged: its records take and drop no references.
    EXPECT_EQ(refs(obj), 1);
    obj->unrefDelete();
}

TEST(GeoState, DestroyingLetsGoOfEverythingItHolds)
{
    DeleteWatch watch;
    pfObject *tex = stateObject(0), *light = stateObject(1), *shared = stateObject(2);
    shared->ref();
    pfGeoState *gs = pfNewGState(nullptr);
    // The test's reference makes unrefDelete below drop the count to zero and delete the geostate.
    gs->ref();
    gs->setAttr(PFSTATE_TEXTURE, tex);
    gs->setInherit(PFSTATE_TEXTURE);
    gs->setAttr(PFSTATE_LIGHTS, Lights(LightsAt{{5, light}, {6, shared}}).l);
    gs->setAttr(PFSTATE_BACKMTL, shared);
    // The test, the light array and the back material each hold one.
    EXPECT_EQ(refs(shared), 3);
    gs->unrefDelete();
    EXPECT_TRUE(DeleteWatch::gone(gs));
    // The texture is deleted too: inheriting it did not let it go.
    EXPECT_TRUE(DeleteWatch::gone(tex));
    EXPECT_TRUE(DeleteWatch::gone(light));
    EXPECT_EQ(refs(shared), 1);
    shared->unrefDelete();
}

TEST(GeoState, DestroyingClearsItFromEveryStateThatAppliedItLast)
{
    // In the shared arena, as the drawing processes' states are.
    pfState *inChild = new pfState, *gone = new pfState, *kept = new pfState, *current = new pfState;
    pfGeoState *gs = new pfGeoState, *other = new pfGeoState;
    gs->ref();
    other->ref();

    // Another process applied it last in its state.
    EXPECT_EQ(pftest::runInChild([&] { gs->pr_setLastApplied(inChild); }), 0);
    // The child's write shows in the parent because both states live in the shared arena.
    EXPECT_EQ(inChild->lastGState, gs);
    gs->pr_setLastApplied(gone);
    // Deleted while it still names gs as last applied; gs is destroyed later with this state
    // already gone.
    delete gone;
    other->pr_setLastApplied(kept);
    // The last pfState made is the current one.
    ASSERT_EQ(pfCurState, current);
    // Set directly rather than through pr_setLastApplied: the current state is cleared either way.
    current->lastGState = gs;

    gs->unrefDelete();
    EXPECT_EQ(inChild->lastGState, nullptr);
    EXPECT_EQ(current->lastGState, nullptr);
    // Only states whose last-applied geostate is the one destroyed are touched.
    EXPECT_EQ(kept->lastGState, other);

    other->unrefDelete();
    EXPECT_EQ(kept->lastGState, nullptr);
    delete current;
    delete kept;
    delete inChild;
}

namespace {
// Puts the geostate hooks, the state hooks and two players back.
struct ApplyHookGuard {
    // Saved at construction and put back by the destructor, so the replacement hooks below end
    // with the test.
    _pfGStateHooks gstate = _pfGStateHook;
    _pfStateHooks state = _pfStateHook;
    pfDLPlayer load = pfDispList::pr_getPlayer(DL_LOADGSTATE);
    pfDLPlayer table = pfDispList::pr_getPlayer(DL_GSTATE_TABLE);
    pfList *curTable = pfCurGStateTable;
    ~ApplyHookGuard()
    {
        _pfGStateHook = gstate;
        _pfStateHook = state;
        pfDispList::pr_setPlayer(DL_LOADGSTATE, load);
        pfDispList::pr_setPlayer(DL_GSTATE_TABLE, table);
        pfCurGStateTable = curTable;
    }
};

// Global because the hooks are plain function pointers: capture-less lambdas can only reach it
// this way.
std::vector<std::pair<std::string, void *>> calls;
} // namespace

TEST(GeoState, LoadAndTableAreRecordedIntoAnOpenListApplyGoesToItsHook)
{
    ApplyHookGuard guard;
    calls.clear();
    _pfGStateHook.imApply = [](pfGeoState *g) { calls.push_back({"imApply", g}); return 1; };
    _pfGStateHook.dlApply = [](pfGeoState *g, pfDispList *dl) {
        calls.push_back({"dlApply", g});
        calls.push_back({"dlApply list", dl});
        return 1;
    };
    _pfGStateHook.load = [](pfGeoState *g) { calls.push_back({"load", g}); };
    _pfStateHook.applyTable = [](pfList *t) { calls.push_back({"applyTable", t}); };
    pfDispList::pr_setPlayer(DL_LOADGSTATE, [](DLElt *a) { calls.push_back({"LOADGSTATE", a[0].p}); return 1; });
    pfDispList::pr_setPlayer(DL_GSTATE_TABLE, [](DLElt *a) { calls.push_back({"GSTATE_TABLE", a[0].p}); return 1; });

    pfGeoState *gs = pfNewGState(nullptr);
    pfList *table = new pfList(4, 2);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    // While a list is open, load and table calls are recorded into it.
    dl->open();
    pfLoadGState(gs);
    pfApplyGStateTable(table);
    // The table is recorded and also made current at once, on the list and globally.
    EXPECT_EQ(dl->gstateTable, table);
    EXPECT_EQ(pfCurGStateTable, table);
    // Applying while a list is open goes to the dlApply hook with the list, not to a recorded
    // command.
    pfApplyGState(gs);
    pfDispList::close();
    // Loading and the table call no hook while recording.
    EXPECT_EQ(calls, (decltype(calls){{"dlApply", gs}, {"dlApply list", dl}}));

    calls.clear();
    dl->draw();
    // Playing the list runs the two recorded commands in the order they were recorded.
    EXPECT_EQ(calls, (decltype(calls){{"LOADGSTATE", gs}, {"GSTATE_TABLE", table}}));

    calls.clear();
    pfLoadGState(gs);
    // With no list open, load, apply and the table go straight to their immediate hooks.
    EXPECT_EQ(gs->apply(), 1);
    pfApplyGStateTable(nullptr);
    EXPECT_EQ(calls, (decltype(calls){{"load", gs}, {"imApply", gs}, {"applyTable", nullptr}}));

    // Nothing to apply with yet: nothing happens, and apply says so.
    _pfGStateHook = _pfGStateHooks{};
    _pfStateHook.applyTable = nullptr;
    calls.clear();
    EXPECT_EQ(gs->apply(), 0);
    pfLoadGState(gs);
    pfApplyGStateTable(table);
    EXPECT_TRUE(calls.empty());
    // The current table is set even with no hook to pass it to.
    EXPECT_EQ(pfCurGStateTable, table);

    delete dl;
    delete table;
    delete gs;
}

TEST(GeoState, FlatFunctionsRefuseANullGeoState)
{
    // Non-null starting values, checked at the end to show that the null-geostate getter writes
    // nothing.
    pfGStateFuncType pre = pfGStateFuncType(1), post = pfGStateFuncType(2);
    void *data = &pre;
    struct Case {
        const char *fn;
        std::function<std::string()> call;
        std::string result;
    };
    auto str = [](auto v) { return std::to_string(v); };
    const Case cases[] = {
        {"pfGStateMode", [] { pfGStateMode(nullptr, PFSTATE_CULLFACE, 1); return std::string(); }, ""},
        {"pfGetGStateMode", [&] { return str(pfGetGStateMode(nullptr, PFSTATE_CULLFACE)); }, "-1"},
        {"pfGetGStateCurMode", [&] { return str(pfGetGStateCurMode(nullptr, PFSTATE_CULLFACE)); }, "-1"},
        {"pfGStateVal", [] { pfGStateVal(nullptr, PFSTATE_ALPHAREF, 1.0f); return std::string(); }, ""},
        {"pfGetGStateVal", [&] { return str(pfGetGStateVal(nullptr, PFSTATE_ALPHAREF)); }, "0.000000"},
        {"pfGetGStateCurVal", [&] { return str(pfGetGStateCurVal(nullptr, PFSTATE_ALPHAREF)); }, "0.000000"},
        {"pfGStateInherit", [] { pfGStateInherit(nullptr, 1); return std::string(); }, ""},
        {"pfGetGStateInherit", [&] { return str(int(pfGetGStateInherit(nullptr))); }, "-1"},
        {"pfGStateAttr", [] { pfGStateAttr(nullptr, PFSTATE_FOG, nullptr); return std::string(); }, ""},
        {"pfGetGStateAttr", [] { return std::string(pfGetGStateAttr(nullptr, PFSTATE_FOG) ? "obj" : "null"); },
         "null"},
        {"pfGetGStateCurAttr",
         [] { return std::string(pfGetGStateCurAttr(nullptr, PFSTATE_FOG) ? "obj" : "null"); }, "null"},
        {"pfGStateFuncs", [] { pfGStateFuncs(nullptr, nullptr, nullptr, nullptr); return std::string(); }, ""},
        {"pfGetGStateFuncs", [&] { pfGetGStateFuncs(nullptr, &pre, &post, &data); return std::string(); }, ""},
        {"pfLoadGState", [] { pfLoadGState(nullptr); return std::string(); }, ""},
        {"pfApplyGState", [] { pfApplyGState(nullptr); return std::string(); }, ""},
    };
    for (const Case &c : cases) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(c.call(), c.result) << c.fn;
        ASSERT_EQ(cap.count(), 1u) << c.fn;
        // Each refusal names its flat function in one notice of the same form.
        EXPECT_EQ(cap.messages()[0].text, std::string(c.fn) + "() NULL pfGeoState*.");
        EXPECT_EQ(std::make_pair(cap.messages()[0].severity, cap.messages()[0].code), std::make_pair(2, 1));
    }
    EXPECT_EQ(pre, pfGStateFuncType(1));
    EXPECT_EQ(post, pfGStateFuncType(2));
    EXPECT_EQ(data, &pre);
}

TEST(GeoState, PrintNamesTheGeoState)
{
    pfGeoState *gs = pfNewGState(nullptr);
    FILE *f = tmpfile();
    // The prefix string starts the line; printing reports success with 1.
    EXPECT_EQ(gs->print(0, 0, "  ", f), 1);
    rewind(f);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_TRUE(std::regex_match(line, std::regex("  pfGeoState: 0x[0-9a-f]+\n"))) << line;
    // With a null prefix and no file, the line goes to stderr without indentation.
    std::string err = pftest::captureStderr([&] { gs->print(0, 0, nullptr, nullptr); });
    EXPECT_TRUE(std::regex_match(err, std::regex("pfGeoState: 0x[0-9a-f]+\n"))) << err;
    delete gs;
}
