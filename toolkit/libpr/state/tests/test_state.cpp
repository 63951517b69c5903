// The pfState class and its stack: push, pop, flush, override, basic state,
// select, load and attach, applied at once and played from display lists.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "gfxtype.h"
#include "glquery.h"
#include "list.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"

#include <GL/gl.h>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using pftest::dlCommands;
using pftest::geti;
using pftest::HookGuard;

// The GL state the stack manages, as GL reports it.
struct Snapshot {
    GLint shade, cullMode, alphaFunc;
    GLfloat alphaRef;
    GLboolean cull, alpha, texture, lighting;
    bool operator==(const Snapshot &o) const
    {
        // The face to cull matters only while culling is on.
        return shade == o.shade && cull == o.cull && (!cull || cullMode == o.cullMode) &&
               alphaFunc == o.alphaFunc && alphaRef == o.alphaRef && alpha == o.alpha && texture == o.texture &&
               lighting == o.lighting;
    }
};

std::ostream &operator<<(std::ostream &os, const Snapshot &s)
{
    return os << "shade " << s.shade << " cull " << int(s.cull) << "/" << s.cullMode << " alpha " << int(s.alpha)
              << "/" << s.alphaFunc << "/" << s.alphaRef << " texture " << int(s.texture) << " lighting "
              << int(s.lighting);
}

Snapshot snapshot()
{
    Snapshot s;
    s.shade = geti(GL_SHADE_MODEL);
    s.cullMode = geti(GL_CULL_FACE_MODE);
    s.alphaFunc = geti(GL_ALPHA_TEST_FUNC);
    glGetFloatv(GL_ALPHA_TEST_REF, &s.alphaRef);
    s.cull = glIsEnabled(GL_CULL_FACE);
    s.alpha = glIsEnabled(GL_ALPHA_TEST);
    s.texture = glIsEnabled(GL_TEXTURE_2D);
    s.lighting = glIsEnabled(GL_LIGHTING);
    return s;
}

using StateStack = pftest::GLStateTest;

using Strings = std::vector<std::string>;

// Thirty-one pushes are accepted silently. The thirty-second only prints a warning, leaving the
// depth at 31 and the current level where it was.
TEST_F(StateStack, ThirtyOnePushesFitAndTheStackRefusesToOverflow)
{
    pftest::NotifyCapture cap;
    for (int i = 0; i < 31; i++)
        pfPushState();
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(state->depth, 31);
    // The top level is kept so the refused push can be shown not to have moved pfCurGState.
    pfGeoState *top = pfCurGState;
    pfPushState();
    EXPECT_EQ(cap.texts(), Strings{"pfPushState() - Too many pushes.\n"});
    EXPECT_EQ(state->depth, 31);
    EXPECT_EQ(pfCurGState, top);

    cap.clear();
    for (int i = 0; i < 31; i++)
        pfPopState();
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(state->depth, 0);
    // Once every push is undone, the current and save pointers are back on the first entries of
    // the levels and saves arrays.
    EXPECT_EQ(pfCurGState, &state->levels[0]);
    EXPECT_EQ(pfSaveGState, &state->saves[0]);
    // One pop too many warns and leaves the depth at 0 instead of going below it.
    pfPopState();
    EXPECT_EQ(cap.texts(), Strings{"pfPopState() - Too many pops.\n"});
    EXPECT_EQ(state->depth, 0);
}

TEST_F(StateStack, PopPutsBackWhatTheLevelChangedAndNothingElse)
{
    // Alpha testing is switched on before the baseline is taken, so that the "alpha off" change
    // below differs from it.
    pfAlphaFunc(0.25f, GL_LESS);
    const Snapshot before = snapshot();

    struct Change {
        const char *name;
        std::function<void()> set;
    };
    // Each change must alter the snapshot (checked just after it is made), or the pop that follows
    // would prove nothing.
    const Change changes[] = {
        {"shade", [] { pfShadeModel(GL_FLAT); }},
        {"cull", [] { pfCullFace(GL_FRONT); }},
        {"alpha", [] { pfAlphaFunc(0.75f, GL_GREATER); }},
        {"alpha off", [] { pfAlphaFunc(0.25f, GL_ALWAYS); }},
        {"texture", [] { pfEnable(PFENABLE_TEXTURE); }},
        {"lighting", [] { pfEnable(PFENABLE_LIGHTING); }},
    };
    for (const auto &c : changes) {
        pfPushState();
        c.set();
        EXPECT_FALSE(snapshot() == before) << c.name;
        pfPopState();
        // The whole snapshot is compared, so a pop that also touched an element the level left
        // alone would fail here.
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    // The state's own records are put back too: the shade model returns to its GL_SMOOTH start and
    // culling to 0, meaning off.
    EXPECT_EQ(pfGetShadeModel(), GL_SMOOTH);
    EXPECT_EQ(pfGetCullFace(), 0);
    float ref;
    int func;
    pfGetAlphaFunc(&ref, &func);
    EXPECT_EQ(func, GL_LESS);
    // The reference is reported on a 0 to 255 scale: 0.25 comes back as 63.75.
    EXPECT_FLOAT_EQ(ref, 0.25f * 255.0f);

    // What the popped level left alone is not sent again: GL keeps what it
    // was given behind the state's back.
    glShadeModel(GL_FLAT);
    // This level changes only culling, so the pop sends only culling. The GL_FLAT set straight on
    // GL survives it.
    pfPushState();
    pfCullFace(GL_BACK);
    pfPopState();
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(StateStack, OverridesBelongToTheirLevel)
{
    pfCullFace(GL_BACK);
    // Culling is frozen at GL_BACK on level 0.
    pfOverride(PFSTATE_CULLFACE, 1);
    pfPushState();
    // The pushed level inherits the freeze, so turning culling off here has no effect on GL.
    pfCullFace(0);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    pfOverride(PFSTATE_SHADEMODEL, 1);
    // The pushed level's override mask is the inherited bit ORed with the new one.
    EXPECT_EQ(pfGetOverride(), uint32_t{PFSTATE_CULLFACE | PFSTATE_SHADEMODEL});
    pfShadeModel(GL_FLAT);
    // The shade model is now frozen too, so GL keeps GL_SMOOTH.
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_SMOOTH);
    pfPopState();

    // The pop brings back level 0's mask. The shade-model freeze made on the popped level goes
    // with it, so the shade model is free again below.
    EXPECT_EQ(pfGetOverride(), uint32_t{PFSTATE_CULLFACE});
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(pfGetCullFace(), GL_BACK);
    pfShadeModel(GL_FLAT);
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);

    // Any flag but 1 releases.
    pfOverride(PFSTATE_CULLFACE, 2);
    EXPECT_EQ(pfGetOverride(), 0u);
    // With the freeze released, a cull face of 0 turns culling off in GL.
    pfCullFace(0);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(StateStack, EachLevelHasItsOwnLightsArray)
{
    auto *light = reinterpret_cast<pfLight *>(uintptr_t{0x1000});
    state->levels[0].lights[3] = light;
    pfPushState();
    pfGeoState *up = pfCurGState;
    // The pushed level gets its own array, filled from the level below.
    ASSERT_NE(up->lights, state->levels[0].lights);
    EXPECT_EQ(up->lights[3], light);
    // Writes to the upper array must not reach level 0.
    up->lights[3] = nullptr;
    up->lights[5] = light;
    EXPECT_EQ(state->levels[0].lights[3], light);
    EXPECT_EQ(state->levels[0].lights[5], nullptr);
    pfPopState();
}

TEST_F(StateStack, FlushPutsBackSavedValuesAndRunsThePendingCallback)
{
    // What a geostate apply leaves behind: the value it replaced in the
    // save record, its own value in GL and the global record, and its
    // post-draw callback pending.
    pfCullFace(GL_BACK);
    pfGeoState *save = pfSaveGState;
    // The save mask marks which elements have a saved value waiting to be put back.
    save->mask |= PFSTATE_CULLFACE | PFSTATE_SHADEMODEL;
    save->cullFace = GL_BACK;
    save->shadeModel = GL_SMOOTH;
    pfCurGState->cullFace = GL_FRONT;
    pfCurGState->shadeModel = GL_FLAT;
    glCullFace(GL_FRONT);
    glShadeModel(GL_FLAT);

    // The vector is static because only a lambda without captures converts to the function pointer
    // postFunc takes.
    static std::vector<std::pair<void *, int>> calls;
    calls.clear();
    pfGeoState *owner = new pfGeoState;
    int data = 0;
    owner->cbData = &data;
    // The callback records the data it is handed and pfInGStateFlag as seen while it runs.
    save->postFunc = [](pfGeoState *, void *d) {
        calls.push_back({d, pfInGStateFlag});
        return 0;
    };
    // The save record's cbData names the geostate whose callback is pending. The check below
    // expects the callback to receive that geostate's own cbData, &data.
    save->cbData = owner;
    // The shade model is frozen, so the flush has to leave it as it is.
    pfOverride(PFSTATE_SHADEMODEL, 1);

    pfFlushState();
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(pfGetCullFace(), GL_BACK);
    // Frozen: not put back, and still held by the save record.
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);
    // After the flush, only the frozen element's bit is left in the save mask.
    EXPECT_EQ(save->mask, uint32_t{PFSTATE_SHADEMODEL});
    EXPECT_TRUE(pfCurGState->mask & PFSTATE_CULLFACE);
    ASSERT_EQ(calls.size(), 1u);
    // The callback ran once, with the owner's data and with pfInGStateFlag at 1. The flag is back
    // to 0 afterwards.
    EXPECT_EQ(calls[0], (std::pair<void *, int>{&data, 1}));
    EXPECT_EQ(pfInGStateFlag, 0);
    // The pending callback is cleared, so the second flush calls nothing.
    EXPECT_EQ(save->postFunc, nullptr);
    pfFlushState();
    EXPECT_EQ(calls.size(), 1u);
    // The freeze is released so it does not stay on level 0.
    pfOverride(PFSTATE_SHADEMODEL, 0);
    delete owner;
}

TEST_F(StateStack, ALevelEnteredAgainStartsWithNothingSaved)
{
    pfPushState();
    // A saved cull face is left on level 1 and then popped away.
    pfSaveGState->mask |= PFSTATE_CULLFACE;
    pfSaveGState->cullFace = GL_FRONT;
    pfPopState();
    pfPushState();
    // Entering level 1 again starts with an empty save mask.
    EXPECT_EQ(pfSaveGState->mask, 0u);
    // With nothing saved, the flush sends nothing: the GL_FRONT left by the earlier visit is not
    // applied, and culling stays off.
    pfFlushState();
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    pfPopState();
}

TEST_F(StateStack, BasicStateTurnsEveryFeatureOff)
{
    HookGuard guard;
    static int wireframe = -1;
    // The hook records the wireframe mode the state asks for. Its variable is static so the lambda
    // can stay capture-free.
    _pfStateHook.setWFDrawMode = [](int on) { wireframe = on; };
    pfShadeModel(GL_FLAT);
    pfCullFace(GL_BACK);
    pfAlphaFunc(0.5f, GL_GREATER);
    // Every token from PFENABLE_LIGHTING to PFENABLE_LPOINTSTATE is enabled, wireframe among them,
    // as the assert after the loop shows.
    for (int token = PFENABLE_LIGHTING; token <= PFENABLE_LPOINTSTATE; token++)
        pfEnable(token);
    ASSERT_EQ(wireframe, 1);

    pfBasicState();
    for (GLenum cap : {GL_LIGHTING, GL_TEXTURE_2D, GL_FOG, GL_CULL_FACE, GL_ALPHA_TEST, GL_BLEND})
        EXPECT_FALSE(glIsEnabled(cap)) << cap;
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_SMOOTH);
    for (int token = PFENABLE_LIGHTING; token <= PFENABLE_LPOINTSTATE; token++)
        EXPECT_EQ(pfGetEnable(token), 0) << token;
    EXPECT_EQ(wireframe, 0);
    // The basic state also leaves the current level's restoreSel at 0.
    EXPECT_EQ(pfCurGState->restoreSel, 0);
    EXPECT_EQ(pfGetCullFace(), 0);
}

TEST(BasicState, LeavesAntialiasingAloneWhereMultisamplingIsAvailable)
{
    // Each type runs in a child process. Exit status 0 means the expectation held, 1 means no
    // window opened and 2 means it failed.
    for (int type : {int{PFGFXTYPE_ALPHA_REF}, PFGFXTYPE_ALPHA_REF | PFGFXTYPE_MULTISAMPLE}) {
        int status = pftest::runInChild([type] {
            pftest::GLWindow win(16, 16);
            if (!win.ok())
                _exit(1);
            pfGfxType(type);
            pfState *s = new pfState;
            // The new state is current, so this antialias value is the one pfBasicState finds on
            // level 0.
            s->levels[0].antialias = 2;
            pfBasicState();
            int kept = s->levels[0].antialias == 2;
            // The value should be kept only when the type has the multisample bit.
            _exit(kept == ((type & PFGFXTYPE_MULTISAMPLE) != 0) ? 0 : 2);
        });
        EXPECT_EQ(status, 0) << type;
    }
}

TEST_F(StateStack, SelectSwitchesContextsWithoutTouchingGL)
{
    HookGuard guard;
    static std::vector<pfList *> tables;
    tables.clear();
    // The hook records each gstate table that selecting a state hands it.
    _pfStateHook.applyTable = [](pfList *t) { tables.push_back(t); };

    pfCullFace(GL_BACK);
    // A newly made state becomes current. It reports no cull face even though GL still culls, so
    // creating it does not reset GL.
    pfState *other = new pfState;
    EXPECT_EQ(pfGetCurState(), other);
    EXPECT_EQ(pfGetCullFace(), 0);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    auto *table = reinterpret_cast<pfList *>(uintptr_t{0x2000});
    // Select should pass level 0's gstate table to the applyTable hook.
    state->levels[0].gstateTable = table;
    state->select();
    EXPECT_EQ(pfGetCurState(), state);
    EXPECT_EQ(pfCurGState, &state->levels[0]);
    EXPECT_EQ(pfSaveGState, &state->saves[0]);
    // Select also makes the state's name space current.
    EXPECT_EQ(pfCurGLNames, state->names);
    EXPECT_EQ(pfGetCullFace(), GL_BACK);
    EXPECT_EQ(tables, std::vector<pfList *>{table});
    // Already current: nothing at all.
    state->select();
    EXPECT_EQ(tables.size(), 1u);
    // The table is cleared before the test ends.
    state->levels[0].gstateTable = nullptr;
    delete other;
}

TEST_F(StateStack, LoadPutsTheWholeStateIntoGL)
{
    HookGuard guard;
    static int selects;
    selects = 0;
    // The hook counts how often the draw functions are selected; one load selects them once.
    _pfStateHook.selectDrawFuncs = [] { selects++; };

    pfCullFace(GL_BACK);
    pfShadeModel(GL_FLAT);
    pfOverride(PFSTATE_SHADEMODEL, 1);
    pfPushState();
    pfEnable(PFENABLE_TEXTURE);
    // A new id reports dirty on its first check, in both the general and the light check.
    int32_t id = _pfNewId();
    ASSERT_EQ(_pfDirtCheck(id, 1), 1);
    ASSERT_EQ(_pfLightDirtCheck(id), 1);

    // Another context's GL state.
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);

    state->load();
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    // Never set through the state: not the state's to put back.
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(selects, 1);
    // After the load, the same id reports dirty again in both checks.
    EXPECT_EQ(_pfDirtCheck(id, 1), 1);
    EXPECT_EQ(_pfLightDirtCheck(id), 1);
    EXPECT_EQ(pfGetOverride(), uint32_t{PFSTATE_SHADEMODEL});
    // The load keeps the pushed level's mask (texture enable only), its depth of 1 and level 0's
    // override.
    EXPECT_EQ(pfCurGState->mask, uint32_t{PFSTATE_ENTEXTURE});
    EXPECT_EQ(state->depth, 1);
    pfPopState();
}

TEST_F(StateStack, RecordedStackCallsPlayLikeImmediateOnes)
{
    // The same calls are run once directly and once into a display list, so the two results can be
    // compared.
    const std::function<void()> sequence = [] {
        pfShadeModel(GL_FLAT);
        pfAlphaFunc(0.25f, GL_GEQUAL);
        pfEnable(PFENABLE_LIGHTING);
        pfShadeModel(GL_FLAT);
        pfBasicState();
        pfShadeModel(GL_FLAT);     // still needed after the basic state
        pfPushState();
        pfCullFace(GL_BACK);
        pfOverride(PFSTATE_CULLFACE, 1);
        pfCullFace(GL_FRONT);      // ignored while frozen
        pfOverride(PFSTATE_CULLFACE, 0);
        pfCullFace(GL_FRONT);      // takes effect now
        pfEnable(PFENABLE_TEXTURE);
        pfPushState();
        pfShadeModel(GL_SMOOTH);
        pfDisable(PFENABLE_TEXTURE);
        pfAlphaFunc(0.5f, GL_LESS);
        pfPopState();
    };
    sequence();
    const Snapshot immediate = snapshot();
    EXPECT_EQ(immediate.cullMode, GL_FRONT);
    EXPECT_EQ(immediate.shade, GL_FLAT);
    // The depth left by the direct run: one push is still open.
    const int depth = state->depth;

    pftest::GLWindow other(32, 32);
    ASSERT_TRUE(other.ok()) << other.error();
    // A second state, current with the second window, takes the recording and the playback.
    pfState *played = new pfState;
    const Snapshot fresh = snapshot();
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    sequence();
    pfDispList::close();
    // Recording touches neither GL nor the stack depth.
    EXPECT_EQ(snapshot(), fresh);
    EXPECT_EQ(played->depth, 0);
    dl->draw();
    // Playing the list gives the same GL state and the same depth as the direct run.
    EXPECT_EQ(snapshot(), immediate);
    EXPECT_EQ(played->depth, depth);
    EXPECT_EQ(pfGetOverride(), 0u);
    EXPECT_EQ(pfGetShadeModel(), GL_FLAT);
    EXPECT_EQ(pfGetCullFace(), GL_FRONT);
    pfFree(dl);
    delete played;
    // The fixture's window and state are made current again before the test ends.
    win->makeCurrent();
    state->select();
}

TEST_F(StateStack, PushPopAndFlushMakeTheListRecordAfresh)
{
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfShadeModel(GL_FLAT);
    pfShadeModel(GL_FLAT);
    pfPushState();
    pfShadeModel(GL_FLAT);
    pfPopState();
    pfShadeModel(GL_FLAT);
    pfFlushState();
    pfShadeModel(GL_FLAT);
    pfOverride(PFSTATE_SHADEMODEL | PFSTATE_CULLFACE, 1);
    pfShadeModel(GL_FLAT);
    pfDispList::close();
    // A repeated identical shade model becomes an ORFLAG record instead of a second SHADEMODEL.
    // After each push, pop, flush and override, the next one is recorded in full again.
    EXPECT_EQ(dlCommands(dl), (Strings{"SHADEMODEL: 7424", "ORFLAG: 0x8000", "PUSHSTATE: 0", "SHADEMODEL: 7424",
                                     "POPSTATE: 0", "SHADEMODEL: 7424", "FLUSHSTATE: 0", "SHADEMODEL: 7424",
                                     "OVERRIDE: attr=0x8200 en=1", "SHADEMODEL: 7424"}));
    pfFree(dl);
}

TEST_F(StateStack, AttachedStatesShareOneNameSpace)
{
    pfState *other = new pfState;
    _pfGLNameSpace *own = state->names;
    int32_t id = _pfNewId();
    ASSERT_EQ(_pfDirtCheck(id, 1), 1);
    ASSERT_EQ(_pfLightDirtCheck(id), 1);

    // The other state takes this state's name space, and the count of its holders goes to 2.
    state->attach(other);
    EXPECT_EQ(other->names, own);
    EXPECT_EQ(own->refCount, 2);
    EXPECT_EQ(pfCurGLNames, own);
    // What `other` compiled named lists of its old space.
    EXPECT_EQ(_pfDirtCheck(id, 1), 1);
    EXPECT_EQ(_pfLightDirtCheck(id), 1);
    // Attaching the same state again does not raise the count.
    state->attach(other);
    EXPECT_EQ(own->refCount, 2);

    // The fixture's pointer is cleared so nothing deletes the state twice. The name space lives on
    // with one holder and stays current.
    delete state;
    state = nullptr;
    EXPECT_EQ(own->refCount, 1);
    EXPECT_EQ(pfCurGLNames, own);
    own->dlNames->set(3, reinterpret_cast<void *>(uintptr_t{9}));
    EXPECT_EQ(own->dlNames->get(3), reinterpret_cast<void *>(uintptr_t{9}));
    // Deleting the last holder leaves no current name space and no current state.
    delete other;
    EXPECT_EQ(pfCurGLNames, nullptr);
    EXPECT_EQ(pfGetCurState(), nullptr);
}

TEST_F(StateStack, DestroyingTheCurrentStateLeavesNoCurrentState)
{
    pfCullFace(GL_BACK);
    delete state;
    state = nullptr;
    EXPECT_EQ(pfGetCurState(), nullptr);
    EXPECT_EQ(pfCurGState, nullptr);
    EXPECT_EQ(pfSaveGState, nullptr);
    EXPECT_EQ(pfCurGLNames, nullptr);
    // State calls find nothing to act on.
    pfCullFace(0);
    pfPushState();
    pfBasicState();
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(pfGetCullFace(), -1);
    EXPECT_EQ(pfGetEnable(PFENABLE_FOG), -1);
}

TEST_F(StateStack, CopyIsRefusedCompareOrdersByAddressPrintNamesTheState)
{
    pfState *other = new pfState;
    pftest::NotifyCapture cap;
    EXPECT_EQ(state->copy(other), 0);
    EXPECT_EQ(cap.texts(), Strings{"pfState::copy() - unimplemented\n"});
    EXPECT_EQ(state->compare(state), 0);
    // Two different states are ordered by their addresses, and each order is the reverse of the
    // other.
    EXPECT_EQ(state->compare(other), state < other ? -1 : 1);
    EXPECT_EQ(other->compare(state), state < other ? 1 : -1);

    // Print writes the given prefix, the type name and the address to stderr, then returns 1.
    std::string text = pftest::captureStderr([&] { EXPECT_EQ(state->print(0, 0, "  ", nullptr), 1); });
    EXPECT_TRUE(std::regex_match(text, std::regex("  pfState: 0x[0-9a-f]+\n"))) << text;
    EXPECT_STREQ(pfGetTypeName(state), "pfState");
    delete other;
}

} // namespace
