// Effects defined in the ADF: settings before "type" replayed onto the
// real effect in the order written, and "fxname" attachments resolved at
// configuration.
#include <gtest/gtest.h>

#include "fxtest.h"

#include "object.h"
#include "objtest.h"
#include "scene.h"

using namespace fxtest;

namespace {

void define(const std::string &text)
{
    kstest::TextFile adf(text);
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
}

class FxAdf : public ::testing::Test {
protected:
    void TearDown() override { deleteAllFx(); }
};

TEST_F(FxAdf, SettingsBeforeTheTypeAreReplayedInOrder)
{
    Clock clock(42.0);
    define("speffx \"x\" { duration 2; type 0; alpha 0.5; }\n"
           "speffx \"plain\" { duration 3; }\n"
           "speffx \"twice\" { duration 1; color 0 1 0; duration 3; type 1; }\n"
           "speffx \"now\" { stime -1; type 7; }\n"
           "speffx \"retyped\" { scale 2 3 4; type 0; alpha 0.25; type 7; }\n"
           "speffx \"early\" { fadedur -2; duration 4; type 1; }\n");
    const struct {
        const char *name;
        int type;
        float duration, fadedur, alpha;
    } cases[] = {
        // The explosion's own fade duration: "fadedur" was not given.
        {"x", 0, 2, 5, 0.5f},
        // Without "type" the placeholder stays: a plain effect.
        {"plain", -1, 3, -1, 1},
        {"twice", 1, 3, 0.8f, 1},
        {"now", 7, 6, 6, 1},
        // A second type keeps only what was written before the first.
        {"retyped", 7, 6, 6, 1},
        // -2 was resolved on the placeholder, whose duration was -1.
        {"early", 1, 4, -1, 1},
    };
    for (const auto &c : cases) {
        ksFx *fx = ksFindFx(c.name);
        ASSERT_NE(fx, nullptr) << c.name;
        EXPECT_EQ(ksGetProp(fx, KSFX_TYPE), c.type) << c.name;
        EXPECT_EQ(ksGetProp(fx, KSFX_DURATION), c.duration) << c.name;
        EXPECT_EQ(ksGetProp(fx, KSFX_FADEDUR), c.fadedur) << c.name;
        EXPECT_EQ(ksGetProp(fx, KSFX_ALPHA), c.alpha) << c.name;
    }
    EXPECT_EQ(ksGetNumFx(), 6) << "placeholders and replaced effects are gone";
    float r, g, b;
    ksGetFxColor(ksFindFx("twice"), &r, &g, &b);
    EXPECT_EQ((std::vector<float>{r, g, b}), (std::vector<float>{0, 1, 0}));
    ksGetFxScale(ksFindFx("retyped"), &r, &g, &b);
    EXPECT_EQ((std::vector<float>{r, g, b}), (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(ksGetFxTime(ksFindFx("now"), KSFX_STIME), 42.0);
}

// "state 1" before "type" turns the real effect on, as after it; a later
// "state 0" still turns it off again.
TEST_F(FxAdf, StateBeforeTheTypeIsKept)
{
    Clock clock(10.0);
    define("speffx \"before\" { state 1; duration -1; type 0; }\n"
           "speffx \"after\" { duration -1; type 0; state 1; }\n"
           "speffx \"onoff\" { state 1; state 0; duration -1; type 0; }\n");
    update();
    EXPECT_EQ(ksGetProp(ksFindFx("before"), KSFX_STATE), KSFX_ON);
    EXPECT_EQ(ksGetProp(ksFindFx("after"), KSFX_STATE), KSFX_ON);
    EXPECT_EQ(ksGetProp(ksFindFx("onoff"), KSFX_STATE), KSFX_OFF);
}

void attachmentsResolvedAtConfiguration()
{
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    ksAddDataSetBuilder("fx.tri", [](const char *) { return objtest::N(objtest::tri()); });
    // An object paragraph without a name must not hand its "fxname"
    // lines to the paragraph before it.
    const std::string out = captureStdout([] {
        define("speffx \"t\" { type 1; texfile \"missing.rgb\"; }\n"
               "speffx \"a\" { type 1; }\nspeffx \"b\" { type 0; }\nspeffx \"c\" { type 7; }\nspeffx \"d\" { type 1; }\n"
               "scene \"s\" { }\n"
               "object \"tank\" { file \"fx.tri\"; fxname \"a\"; fxname \"b\"; fxname \"c\"; fxname \"missing\"; }\n"
               "object \"\" { file \"fx.tri\"; fxname \"d\"; }\n"
               "object \"jeep\" { file \"fx.tri\"; fxname \"c\"; }\n"
               "scene \"s\" { fxname \"b\"; }\n");
        _ksConfigMinSys();
        ksFx::configureAll();
    });
    ksObject *tank = ksFindObj("tank"), *jeep = ksFindObj("jeep");
    ASSERT_NE(tank, nullptr) << out;
    ASSERT_NE(jeep, nullptr);
    EXPECT_EQ(occurrences(out, warn("ksAddObjFx: effect 'c' has been attached to 'tank'. Remove it!")), 1) << out;
    EXPECT_EQ(occurrences(out, "\"missing\""), 1) << out;
    // The ADF's texture is tried once, at configuration.
    EXPECT_EQ(occurrences(out, warn("can't load texture 'missing.rgb' for fx 't'")), 1) << out;
    EXPECT_STREQ(ksGetFxTexFile(ksFindFx("t")), "missing.rgb");
    ASSERT_EQ(ksGetObjNumFx(tank), 2);
    EXPECT_EQ(ksGetObjFx(tank, 0), ksFindFx("a"));
    EXPECT_EQ(ksGetObjFx(tank, 1), ksFindFx("b"));
    ASSERT_EQ(ksGetObjNumFx(jeep), 1);
    EXPECT_EQ(ksGetObjFx(jeep, 0), ksFindFx("c"));
    EXPECT_EQ(ksFindFx("c")->getAttached(), jeep);
    EXPECT_EQ(ksFindFx("d")->getAttached(), nullptr);
    ASSERT_EQ(ksGetSceneNumFx(ksFindScene("s")), 1);
    EXPECT_EQ(ksGetSceneFx(ksFindScene("s"), 0), ksFindFx("b"));
}

TEST(FxAdfAttach, AttachmentsResolvedAtConfiguration)
{
    EXPECT_TRUE(pftest::inFreshProgram(attachmentsResolvedAtConfiguration));
}

} // namespace
