// The effect base: defaults, properties, times, copies, the factory and
// what a deleted effect leaves behind; user-defined types and their hooks.
#include <gtest/gtest.h>

#include "fxtest.h"

#include "object.h"
#include "objtest.h"
#include "scene.h"

using namespace fxtest;

namespace {

class FxTest : public ::testing::Test {
protected:
    void TearDown() override { deleteAllFx(); }
};

TEST_F(FxTest, NewPlainEffectHasTheBaseDefaults)
{
    ksFx *fx = ksNewFx(-1);
    ASSERT_NE(fx, nullptr);
    const struct {
        int token;
        float want;
    } cases[] = {{KSFX_STATE, 0},     {KSFX_TYPE, -1},    {KSFX_AUTO, 0},      {KSFX_ALPHA, 1},
                 {KSFX_REPMASK, 65535}, {KSFX_DURATION, -1}, {KSFX_FADEDUR, -1}, {KSFX_TRAILLEN, 0},
                 {KSFX_XFORMDLIST, 0}, {KSFX_CLOAK, 0},   {KSFX_DRAWMODE, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ksGetProp(fx, c.token), c.want) << c.token;
    float r, g, b, x, y, z;
    ksGetFxColor(fx, &r, &g, &b);
    ksGetFxScale(fx, &x, &y, &z);
    EXPECT_EQ((std::vector<float>{r, g, b, x, y, z}), (std::vector<float>{1, 0, 0, 1, 1, 1}));
    EXPECT_STREQ(fx->getFxState(), "Off");
    EXPECT_STREQ(ksGetFxTexFile(fx), "");
}

TEST_F(FxTest, FadeDurationFollowsTheDurationOnlyWhenAskedTo)
{
    const struct {
        bool durationFirst;
        float duration, fadedur, want;
    } cases[] = {{true, 4, -2, 4}, {false, 4, 1, 1}, {true, 4, -1, -1},
                 // -2 before any duration is resolved at once, to -1.
                 {false, 4, -2, -1}};
    for (const auto &c : cases) {
        ksFx *fx = ksNewFx(-1);
        if (c.durationFirst) {
            ksProp(fx, KSFX_DURATION, c.duration);
            ksProp(fx, KSFX_FADEDUR, c.fadedur);
        } else {
            ksProp(fx, KSFX_FADEDUR, c.fadedur);
            ksProp(fx, KSFX_DURATION, c.duration);
        }
        EXPECT_EQ(ksGetProp(fx, KSFX_FADEDUR), c.want) << c.durationFirst << " " << c.fadedur;
        ksDelete(fx);
    }
}

// States 2 and 3 are not taken from ksProp: the call still answers 0, yet the state stays Off (0).
TEST_F(FxTest, RefusedSettingsChangeNothing)
{
    ksFx *fx = ksNewFx(-1);
    for (float v : {2.0f, 3.0f}) {
        EXPECT_EQ(ksProp(fx, KSFX_STATE, v), 0);
        EXPECT_EQ(ksGetProp(fx, KSFX_STATE), 0.0f);
    }
    // KSFX_TYPE is read only: the refusal answers -3 with a warning, and the type stays -1.
    std::string out = captureStdout([&] { EXPECT_EQ(ksProp(fx, KSFX_TYPE, 3.0f), -3); });
    EXPECT_EQ(out, warn("Unknown property: 2001, 3"));
    EXPECT_EQ(ksGetProp(fx, KSFX_TYPE), -1.0f);

    Clock clock(50.0);
    // A start time of -1 takes the clock's current time, here the Clock's 50; any other value is
    // stored as given.
    ksFxTime(fx, KSFX_STIME, -1.0);
    EXPECT_EQ(ksGetFxTime(fx, KSFX_STIME), 50.0);
    ksFxTime(fx, KSFX_STIME, 7.5);
    EXPECT_EQ(ksGetFxTime(fx, KSFX_STIME), 7.5);
    out = captureStdout([&] {
        // Token 2 is neither KSFX_STIME nor KSFX_ELAPSED: setting warns and changes nothing,
        // getting warns and answers -3.
        ksFxTime(fx, 2, 1.0);
        EXPECT_EQ(ksGetFxTime(fx, 2), -3.0);
    });
    EXPECT_EQ(out, warn("ksFx::setTime: unknown token \"2\"") + warn("ksFx::getTime: unknown token \"2\""));
    EXPECT_EQ(ksGetFxTime(fx, KSFX_STIME), 7.5);
}

TEST_F(FxTest, CopiesTakeTheSettingsAndTheScenes)
{
    // A null source gives a null copy and a warning, not a crash.
    std::string out = captureStdout([] { EXPECT_EQ(ksNewFxCopy(nullptr), nullptr); });
    EXPECT_EQ(out, warn("ksNewFxCopy: null input"));

    ksScene *scene = new ksScene(nullptr);
    ksFx *src = ksNewFx(KSFX_EXPLOSION);
    ksAddSceneFx(scene, src);
    ksFxScale(src, 2, 5, 3);
    ksFxColor(src, 0.1f, 0.2f, 0.3f);
    ksProp(src, KSFX_DURATION, 9);
    ksProp(src, KSFX_AUTO, KSFX_AUTO_RESTART);
    ksProp(src, KSFX_REPMASK, 0x12);
    ksFxTime(src, KSFX_STIME, 4.0);

    // The copy keeps the source's dynamic type (an explosion), its settings, its start time and
    // its scenes.
    ksFx *copy = ksNewFxCopy(src);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(dynamic_cast<ksFxExplosion *>(copy), nullptr);
    for (int t : {KSFX_TYPE, KSFX_DURATION, KSFX_FADEDUR, KSFX_AUTO, KSFX_REPMASK, KSFX_XFORMDLIST})
        EXPECT_EQ(ksGetProp(copy, t), ksGetProp(src, t)) << t;
    float r, g, b, x, y, z;
    ksGetFxColor(copy, &r, &g, &b);
    ksGetFxScale(copy, &x, &y, &z);
    EXPECT_EQ((std::vector<float>{r, g, b, x, y, z}), (std::vector<float>{0.1f, 0.2f, 0.3f, 2, 5, 3}));
    EXPECT_EQ(ksGetFxTime(copy, KSFX_STIME), 4.0);
    // The scene lists the copy as well, and lets it go again.
    ASSERT_EQ(ksGetSceneNumFx(scene), 2);
    EXPECT_EQ(ksGetSceneFx(scene, 1), copy);
    ksRemSceneFx(scene, copy);
    EXPECT_EQ(ksGetSceneNumFx(scene), 1);
    EXPECT_EQ(copy->getNumScenes(), 0);

    // A generic copy from a definition (same class id) is refused.
    ksFxDef *def = ksNewFxDef();
    out = captureStdout([&] { ksCopy(copy, def); });
    EXPECT_NE(out.find("Can't set a"), std::string::npos) << out;
    // The refused copy left the duration 9, taken from src, in place.
    EXPECT_EQ(ksGetProp(copy, KSFX_DURATION), 9.0f);
    ksDelete(scene);
}

TEST_F(FxTest, DeletedEffectLeavesItsEntityAndScenes)
{
    ksScene *scene = new ksScene(nullptr);
    ksObject *obj = objtest::objectOf(objtest::dataSetOf("fx.tri", [](const char *) {
        return objtest::N(objtest::tri());
    }), "carrier", KSOBJ_DYNAMIC);
    ksFx *fx = ksNewFx(KSFX_FLASH);
    // Attaching to an object adds one position function to it, which the count below checks.
    ksAddObjFx(obj, fx);
    ksAddSceneFx(scene, fx);
    ASSERT_EQ(ksGetObjNumFx(obj), 1);
    ASSERT_EQ(obj->getNumPosFuncs(), 1);
    // Deleting the effect undoes each link: the object's effect list, the scene's list and the
    // position function.
    ksDelete(fx);
    EXPECT_EQ(ksGetObjNumFx(obj), 0);
    EXPECT_EQ(ksGetSceneNumFx(scene), 0);
    EXPECT_EQ(obj->getNumPosFuncs(), 0);
    obj->setPos(1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f); // reaches no freed effect
    ksDelete(obj);
    ksDelete(scene);

    // The other way round: an entity or a scene that goes leaves the
    // effect attached to nothing.
    scene = new ksScene(nullptr);
    // The data set built under "fx.tri" above is found by name and used again.
    obj = objtest::objectOf(ksFindDataSet("fx.tri"), "carrier2", KSOBJ_DYNAMIC);
    fx = ksNewFx(KSFX_FLASH);
    ksAddObjFx(obj, fx);
    ksAddSceneFx(scene, fx);
    // Now the holders go first, and the effect ends with no attachment and no scenes.
    ksDelete(obj);
    ksDelete(scene);
    EXPECT_EQ(fx->getAttached(), nullptr);
    EXPECT_EQ(fx->getNumScenes(), 0);
}

// Runs in a fresh program, because the shared environment has already called ksInitFx and only a
// fresh copy still has the module uninitialized.
void beforeStartUp()
{
    {
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        const std::string out = captureStdout([] { EXPECT_EQ(ksNewFx(KSFX_EXPLOSION), nullptr); });
        EXPECT_EQ(out, warn("ksNewFx: Fx module is not initialized"));
        ksNotifyLevel(KS_NFY_NOTE);
        // At note level both calls print; the second answers 0 as well, with an
        // already-initialized note.
        const std::string init = captureStdout([] {
            EXPECT_EQ(ksInitFx(), 0);
            EXPECT_EQ(ksInitFx(), 0);
        });
        EXPECT_EQ(occurrences(init, "Initializing the Fx module"), 2);
        EXPECT_EQ(occurrences(init, "Fx module already initialized"), 1);
        EXPECT_EQ(ksFindModAvail("fx"), 0);
        EXPECT_STREQ(ksGetFxClassDef()->getName(), "fx");
        EXPECT_NE(ksNewFx(KSFX_EXPLOSION), nullptr);
    }
}

TEST(FxModule, FactoryAnswersNullBeforeStartUp)
{
    EXPECT_TRUE(pftest::inFreshProgram(beforeStartUp));
}

// ------------------------------------------------------------ user types

struct HookLog {
    std::vector<std::string> calls;
} hookLog;

void onNew(ksFx *, void *)
{
    hookLog.calls.push_back("new");
}
void onDelete(ksFx *, void *)
{
    hookLog.calls.push_back("delete");
}
void onCopy(ksFx *, const ksFx *, void *)
{
    hookLog.calls.push_back("copy");
}
void onUpdate(ksFx *, void *)
{
    hookLog.calls.push_back("update");
}
// Answers 7, a value the base never gives, so the test sees ksProp pass on the hook's own result.
int onSetProp(ksFx *, int token, float value)
{
    hookLog.calls.push_back("set " + std::to_string(token) + " " + std::to_string(static_cast<int>(value)));
    return 7;
}
// Answers half the token, e.g. 4001 gives 2000.5, which marks the hook as the source of the value.
float onGetProp(ksFx *, int token)
{
    return static_cast<float>(token) / 2.0f;
}
void onAddFunc(ksFx *, int type, ksFunc, void *)
{
    hookLog.calls.push_back("add " + std::to_string(type));
}
void onConfig()
{
    hookLog.calls.push_back("config");
}
void started(void *, void *)
{
    hookLog.calls.push_back("start");
}

// Casts any hook through void(*)() to ksFunc, the one type ksAddFunc takes; each hook must still
// have the exact type its code expects.
template <typename F> ksFunc F_(F fn)
{
    return reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(fn));
}

// Runs in a fresh program, because type ids are handed out in creation order: the first definition
// gets 9, the second 10.
void userTypes()
{
    {
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        ksInitFx();
        ksFxDef *def = ksNewFxDef();
        ksFxDef *other = ksNewFxDef();
        ksName(def, "sparks");
        EXPECT_EQ(ksGetProp(def, KSFXDEF_TYPE_ID), 9.0f);
        EXPECT_EQ(ksGetProp(other, KSFXDEF_TYPE_ID), 10.0f);
        EXPECT_STREQ(ksFxDef::getFxDefName(9), "sparks");
        // No definition has type 11, so its name is "<unknown>".
        EXPECT_STREQ(ksFxDef::getFxDefName(11), "<unknown>");
        EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksAddFunc(def, 99, F_(onNew), nullptr), -3); }),
                  warn("ksAddFunc: Unknown ksFxDef function 99"));
        // A definition knows only its own properties; the warning names it by the name just given.
        EXPECT_EQ(captureStdout([&] { ksGetProp(def, 2000); }), warn("Unknown sparks property: 2000"));
        const std::pair<int, ksFunc> hooks[] = {
            {KSFXDEF_NEW, F_(onNew)},         {KSFXDEF_DELETE, F_(onDelete)},    {KSFXDEF_COPY, F_(onCopy)},
            {KSFXDEF_UPDATE, F_(onUpdate)},   {KSFXDEF_SET_PROP, F_(onSetProp)}, {KSFXDEF_GET_PROP, F_(onGetProp)},
            {KSFXDEF_ADD_FUNC, F_(onAddFunc)}, {KSFXDEF_CONFIG, F_(onConfig)}};
        for (const auto &h : hooks)
            EXPECT_EQ(ksAddFunc(def, h.first, h.second, nullptr), 0);

        // Type 9 is served by "sparks": the factory makes a ksFxUser and runs its new hook once.
        ksFx *fx = ksNewFx(9);
        ASSERT_NE(dynamic_cast<ksFxUser *>(fx), nullptr);
        EXPECT_EQ(hookLog.calls, std::vector<std::string>{"new"});
        EXPECT_EQ(ksGetProp(fx, KSFX_TYPE), 9.0f);
        hookLog.calls.clear();
        // Own properties and callback types reach the hooks, the others
        // the base; a refusal of the base is passed on.
        EXPECT_EQ(ksProp(fx, 4001, 3.0f), 7);
        EXPECT_EQ(ksGetProp(fx, 4001), 2000.5f);
        EXPECT_EQ(ksProp(fx, KSFX_DURATION, 2.0f), 0);
        EXPECT_EQ(ksGetProp(fx, KSFX_DURATION), 2.0f);
        // Type is one of the base's properties; the base refuses it and the hook's setter is not
        // called, so -3 comes back.
        captureStdout([&] { EXPECT_EQ(ksProp(fx, KSFX_TYPE, 1.0f), -3); });
        // Type 400 is a user callback type and reaches the add-func hook; KSFX_START_FUNC is the
        // base's and is not logged.
        EXPECT_EQ(ksAddFunc(fx, 400, started, nullptr), 0);
        EXPECT_EQ(ksAddFunc(fx, KSFX_START_FUNC, started, nullptr), 0);
        EXPECT_EQ(hookLog.calls, (std::vector<std::string>{"set 4001 3", "add 400"}));

        // A generic copy runs the copy hook; the base assignment alone
        // does not.
        ksFx *copy = ksNewFx(9);
        hookLog.calls.clear();
        ksCopy(copy, fx);
        EXPECT_EQ(hookLog.calls, std::vector<std::string>{"copy"});
        EXPECT_EQ(ksGetProp(copy, KSFX_DURATION), 2.0f);
        hookLog.calls.clear();
        // Assigning through the base type copies the base's settings only, without the copy hook.
        static_cast<ksFx &>(*copy) = static_cast<const ksFx &>(*fx);
        EXPECT_TRUE(hookLog.calls.empty());

        // Configuration runs the configure hooks; the update hook runs
        // for an effect that is on, after its start callbacks.
        ksFx::configureAll();
        Clock clock(10.0);
        // A start time of -1 takes the clock's 10, so the effect starts at the next update.
        ksFxTime(fx, KSFX_STIME, -1.0);
        ksProp(fx, KSFX_STATE, 1.0f);
        // One update logs the start callback added earlier before the update hook, after
        // configuration's "config".
        update();
        EXPECT_EQ(hookLog.calls, (std::vector<std::string>{"config", "start", "update"}));
        hookLog.calls.clear();
        // Only the copy is deleted, so the delete hook runs once.
        ksDelete(copy);
        EXPECT_EQ(hookLog.calls, std::vector<std::string>{"delete"});

        const std::string out = captureStdout([] {
            // Type -1 has no definition: the factory warns yet answers an effect, and with no
            // get-prop hook property 4001 gives KS_NO_VALUE.
            ksFx *unknown = ksNewFx(-1);
            EXPECT_NE(unknown, nullptr);
            EXPECT_EQ(ksGetProp(unknown, 4001), KS_NO_VALUE);
        });
        EXPECT_EQ(out, warn("ksNewFx: can't find ksFxDef for type [-1]"));
    }
}

TEST(FxUser, DefinitionsServeTheirTypesThroughTheirHooks)
{
    EXPECT_TRUE(pftest::inFreshProgram(userTypes));
}

} // namespace
