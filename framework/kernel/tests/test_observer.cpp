// Observers: properties and the "observer" paragraph, the eye each tether
// mode gives (tables against positions worked out by hand), the height
// above the terrain, and, on a configured toolkit, the attachments:
// channels with their records and group, the share mask, the stress
// filter, environments, scenes and the removal of channels.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "channel.h"
#include "gfx.h"
#include "kshooks.h"
#include "observ.h"
#include "pfpwin.h"
#include "scene.h"

#include <cmath>
#include <string>

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// Degrees in one radian (180/π), used to turn the spin angle, which getSpinAngle reports in
// radians, and the atan2 results into the degrees that getPos gives back.
constexpr double kDeg = 57.29577951308232;

// Each test that expects the eye to move needs a scene: WithoutASceneTheUpdateWaits shows that
// ksUpdate leaves the eye untouched on an observer without one.
ksObserver *observerWithScene()
{
    ksObserver *o = ksNewObserv();
    ksObservScene(o, ksNewScene());
    return o;
}

// Fills v with x, y, z and then heading, pitch and roll, so the tests compare v[3] with a heading
// and v[4] with a pitch.
void eye(ksObserver *o, double v[6])
{
    o->getPos(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
}

TEST(Observer, FollowRingLengthAndLag)
{
    ksObserver *o = ksNewObserv();
    EXPECT_EQ(ksGetProp(o, KS_OBS_FOLLOW_ENTRIES), 100.0f);
    // Entries read back clamped to 1..1000: 0 gives 1, 5000 gives 1000, 10 stays 10 and -3 gives
    // 1.
    const struct {
        float set, entries;
        int ring;
    } steps[] = {{0, 1, 100}, {5000, 1000, 1000}, {10, 10, 1000}, {-3, 1, 1000}};
    for (const auto &s : steps) {
        ksProp(o, KS_OBS_FOLLOW_ENTRIES, s.set);
        EXPECT_EQ(ksGetProp(o, KS_OBS_FOLLOW_ENTRIES), s.entries) << s.set;
    }
    // A lag is a fraction of the ring below 1, whatever it is given.
    const struct {
        float set, lo;
    } lags[] = {{0.25f, 0.25f}, {1.5f, 0.99f}, {1.0f, 0.99f}, {-2.0f, 0.0f}, {NAN, 0.0f}};
    // Worked bounds: 0.25 must read in [0.25, 0.26); 1.5 and 1.0 in [0.99, 1.0); -2 and NaN in [0,
    // 0.01).
    for (const auto &l : lags) {
        ksProp(o, KS_OBS_FOLLOW_LAG, l.set);
        EXPECT_GE(ksGetProp(o, KS_OBS_FOLLOW_LAG), l.lo) << l.set;
        // The upper bound is 0.26 for the one lag that is kept as given, and the clamped value
        // plus 0.01 for every other lag.
        EXPECT_LT(ksGetProp(o, KS_OBS_FOLLOW_LAG), l.set == 0.25f ? 0.26f : l.lo + 0.01f) << l.set;
    }
    // Setting the height above terrain is refused: the call returns -1 and prints the
    // unknown-property warning.
    const std::string out = captureStdout([&] { EXPECT_EQ(ksProp(o, KS_OBS_HAT, 3.0f), -1); });
    EXPECT_EQ(out, warn("Unknown property <2012>.")) << "the height above terrain is read only";
    ksDelete(o);
}

TEST(Observer, ParagraphsCarryPositionAndEulerOver)
{
    // Values carry from one paragraph into the next, as the second observer's position shows, so
    // the definition is reset before the scan.
    _ksObservResetDefinition();
    kstest::TextFile adf("observer \"first\" { position 1 2 3; tfollow 2000 0.5; tether 2 1; share 0; }\n"
                         "observer \"second\" { euler 90 0 0; tfixed 1 2 3 4 5 6; tspin 5 1 2; stereosep 0.2; }\n");
    // A scan needs this order: add the file, scan it, then close the scan.
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksObserver *first = ksFindObserv("first"), *second = ksFindObserv("second");
    ASSERT_NE(second, nullptr);
    double v[6];
    eye(second, v);
    EXPECT_EQ(v[0] + v[1] + v[2], 6.0) << "the place of the first paragraph";
    EXPECT_EQ(v[3], 90.0);
    // "tfollow 2000 0.5" is clamped like the property, to 1000 entries with a lag of 0.5; "tether
    // 2 1" sets the coordinate mode to 1.
    EXPECT_EQ(ksGetProp(first, KS_OBS_FOLLOW_ENTRIES), 1000.0f);
    EXPECT_EQ(ksGetProp(first, KS_OBS_FOLLOW_LAG), 0.5f);
    EXPECT_EQ(ksGetProp(first, KS_OBS_TETHER_COORD), 1.0f);
    EXPECT_EQ(ksGetObservChanShareMask(first), 0);
    // "tspin 5 1 2" gives a spin radius of 5.
    EXPECT_EQ(ksGetProp(second, KS_OBS_SPIN_RADIUS), 5.0f);
    EXPECT_EQ(ksGetProp(second, KS_OBS_STEREO_SEP), 0.2f);
    // The tether position is copied in and out.
    ksPosition t;
    // "tfixed 1 2 3 4 5 6" fills the tether pose, so roll reads 6.
    ksGetObservTetherPos(second, &t);
    float x, y, z, h, p, r;
    t.get(&x, &y, &z, &h, &p, &r);
    EXPECT_EQ(r, 6.0f);
    t.set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // The local pose was zeroed, yet a second read gives x = 1 again: the getter copies the pose
    // out and never hands back the observer's own.
    ksGetObservTetherPos(second, &t);
    t.get(&x, &y, &z, &h, &p, &r);
    EXPECT_EQ(x, 1.0f);
    // No scene was named in either paragraph, so the printout shows <None>.
    const std::string out = captureStdout([&] { second->printBody(); });
    EXPECT_NE(out.find("\tScene  : <None>\n"), std::string::npos) << out;
    ksDelete(first);
    ksDelete(second);
}

TEST(Observer, StaticStaysDynamicTakesTheMotion)
{
    ksObserver *o = observerWithScene();
    // The motion's pose (1, 2, 3, heading 40) differs from the observer's own (7, 8, 9, heading
    // 0), so each mode shows which of the two it takes.
    ksCPos *motion = new ksCPos(KS_MOTION_CLASS, nullptr);
    motion->setPos(1.0, 2.0, 3.0, 40.0, 5.0, 6.0);
    ASSERT_EQ(ksObservMot(o, motion), 0);
    o->setPos(7.0, 8.0, 9.0, 0.0, 0.0, 0.0);
    const struct {
        int mode;
        double x, h;
    } cases[] = {{KS_TETHER_STATIC, 7, 0}, {KS_TETHER_DYNAMIC, 1, 40}};
    for (const auto &c : cases) {
        ksProp(o, KS_OBS_TETHER, static_cast<float>(c.mode));
        ksUpdate(o);
        double v[6];
        eye(o, v);
        EXPECT_EQ(v[0], c.x) << c.mode;
        EXPECT_EQ(v[3], c.h) << c.mode;
    }
    // A scene is not a positioned object, so ksObservMot rejects it with -4.
    EXPECT_EQ(ksObservMot(o, ksNewScene()), -4) << "a motion is a positioned object";
    ksDelete(motion);
    ksDelete(o);
}

TEST(Observer, FollowReadsThePoseLaggedInTheRing)
{
    ksObserver *o = observerWithScene();
    ksCPos *player = new ksCPos(KS_PLAYER_CLASS, nullptr);
    ASSERT_EQ(ksObservPlyr(o, player), 0);
    // At heading 0 the offset adds -5 to y and 1 to z, which the y and z checks below expect.
    ksObservTetherOffset(o, 0.0f, -5.0f, 1.0f);
    ksProp(o, KS_OBS_TETHER, KS_TETHER_FOLLOW);
    // The player stands at x = frame number; the eye takes the pose of
    // the frame the ring's slot holds, plus the offset.
    const struct {
        int frames;
        double x;
    } checks[] = {{5, 1}, {20, 10}, {100, 90}};
    int frame = 0;
    for (const auto &c : checks) {
        while (frame < c.frames) {
            frame++;
            player->setPos(static_cast<float>(frame), 0.0f, 0.0f);
            ksUpdate(o);
        }
        double v[6];
        eye(o, v);
        EXPECT_NEAR(v[0], c.x, 1e-9) << c.frames;
        EXPECT_NEAR(v[1], -5.0, 1e-9);
        EXPECT_NEAR(v[2], 1.0, 1e-9);
    }
    // Mode 2 again restarts the ring; with no lag the newest pose.
    ksProp(o, KS_OBS_FOLLOW_LAG, 0.0f);
    ksProp(o, KS_OBS_TETHER, KS_TETHER_FOLLOW);
    // At heading 90 the offset (0, -5) turns into +5 along x, so the eye stands at 505, 0.
    player->setPos(500.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    ksUpdate(o);
    double v[6];
    eye(o, v);
    EXPECT_NEAR(v[0], 505.0, 1e-4) << "the offset in the pose's own axes";
    EXPECT_NEAR(v[1], 0.0, 1e-4);
    // The eye looks the way the pose does.
    player->setPos(500.0f, 0.0f, 0.0f, 158.0f, 15.0f, 0.0f);
    ksUpdate(o);
    eye(o, v);
    EXPECT_NEAR(v[3], 158.0, 1e-3);
    EXPECT_NEAR(v[4], 15.0, 1e-3);
    EXPECT_NEAR(v[5], 0.0, 1e-3);
    ksDelete(player);
    ksDelete(o);
}

TEST(Observer, SpinOrbitsThePlayer)
{
    // The player's heading of 33 never enters the expected pose: the orbit angle starts from zero
    // and grows 0.5 degree a update.
    ksObserver *o = observerWithScene();
    ksCPos *player = new ksCPos(KS_PLAYER_CLASS, nullptr);
    player->setPos(100.0f, 50.0f, 0.0f, 33.0f, 0.0f, 0.0f);
    ksObservPlyr(o, player);
    ksProp(o, KS_OBS_TETHER, KS_TETHER_SPIN);
    ksUpdate(o);
    const double a = 0.5 / kDeg;
    EXPECT_NEAR(o->getSpinAngle(), a, 1e-7);
    double v[6];
    eye(o, v);
    // Radius 10 and height 20 come from the observer's defaults: the eye sits 10 from the player
    // at angle a and 20 above it.
    EXPECT_NEAR(v[0], 100.0 + 10.0 * std::cos(a), 1e-5);
    EXPECT_NEAR(v[1], 50.0 + 10.0 * std::sin(a), 1e-5);
    EXPECT_NEAR(v[2], 20.0, 1e-9);
    EXPECT_NEAR(std::remainder(v[3] - (0.5 + 90.0), 360.0), 0.0, 1e-4) << "facing the player";
    // A pitch of -atan2(20, 10), about -63.4 degrees, looks down from 20 above and 10 away onto
    // the player.
    EXPECT_NEAR(v[4], -std::atan2(20.0, 10.0) * kDeg, 1e-4);
    EXPECT_EQ(v[5], 0.0);
    // A whole turn and more a frame: the angle stays within one turn.
    ksProp(o, KS_OBS_SPIN_DELTA, 400.0f);
    for (int i = 0; i < 5; i++)
        ksUpdate(o);
    EXPECT_GE(o->getSpinAngle(), 0.0f);
    EXPECT_LT(o->getSpinAngle(), 6.2832f);
    ksDelete(player);
    ksDelete(o);
}

TEST(Observer, FixedRidesWithThePlayer)
{
    ksObserver *o = observerWithScene();
    ksCPos *player = new ksCPos(KS_PLAYER_CLASS, nullptr);
    player->setPos(5.0f, 6.0f, 7.0f, 90.0f, 0.0f, 0.0f);
    ksObservPlyr(o, player);
    ksProp(o, KS_OBS_TETHER, KS_TETHER_FIXED);
    const struct {
        int coord;
        double x, y, z, h;
    } cases[] = {{KS_TETHER_ABSOLUTE, 5, -14, 7, 0}, {KS_TETHER_PLAYER_RELATIVE, 25, 6, 7, 90}};
    for (const auto &c : cases) {
        ksProp(o, KS_OBS_TETHER_COORD, static_cast<float>(c.coord));
        ksUpdate(o);
        double v[6];
        eye(o, v);
        EXPECT_NEAR(v[0], c.x, 1e-4) << c.coord;
        EXPECT_NEAR(v[1], c.y, 1e-4) << c.coord;
        EXPECT_NEAR(v[2], c.z, 1e-4) << c.coord;
        EXPECT_NEAR(v[3], c.h, 1e-3) << c.coord;
    }
    // Mode 5 is no tether mode: the update only prints a note.
    ksProp(o, KS_OBS_TETHER, 5.0f);
    const std::string out = captureStdout([&] { ksUpdate(o); });
    EXPECT_EQ(out, "=> note  ksUpdateObserv: invalid tether mode\n");
    ksDelete(player);
    ksDelete(o);
}

// An isector measuring the height above the terrain: method 302, z offset
// 5, answering whatever the test says.
class HATIsect : public ksCommon {
public:
    HATIsect() : ksCommon(KS_ISECTOR_CLASS, nullptr) {}
    float getProp(int token) override
    {
        // Any property other than the method and the z offset has no value.
        return token == KS_ISECT_METHOD ? 302.0f : token == KS_ISECT_ZOFFSET ? 5.0f : KS_NO_VALUE;
    }
};
// The terrain height the isector reports; each test sets it before the update.
double terrain;
// Counts the isector-list passes, one expected per update.
int processed;
// The value is written on every request, but only "%Z" is answered as found (1); any other request
// returns 0.
int result(ksCommon *, const char *request, double *v)
{
    *v = terrain;
    return std::string(request) == "%Z" ? 1 : 0;
}
int processList(ksList *, ksPosition *)
{
    processed++;
    return 0;
}

TEST(Observer, HeightAboveTerrainLiftsTheEye)
{
    // The hooks stay installed until _ksEntityHooks(nullptr) at the end, so the isector calls of
    // ksUpdate reach result and processList.
    ksEntityHooks hooks{};
    hooks.isectResult = result;
    hooks.processIsectList = processList;
    _ksEntityHooks(&hooks);
    ksObserver *o = observerWithScene();
    auto *isect = new HATIsect;
    ksAddObservIsect(o, isect);
    ksProp(o, KS_OBS_TETHER, KS_TETHER_STATIC);
    o->setPos(1.0, 2.0, 10.0, 30.0, 10.0, 5.0);
    terrain = 2.0;
    processed = 0;
    ksUpdate(o);
    EXPECT_EQ(processed, 1);
    double v[6];
    eye(o, v);
    // The heading of 30 is kept while the pitch of 10 and roll of 5 are cleared to 0.
    EXPECT_NEAR(v[2], 13.0, 1e-9) << "lifted by 3 along the flat earth's up";
    EXPECT_NEAR(v[3], 30.0, 1e-9);
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(v[5], 0.0);
    // The height reads 0 after the first update and the terrain value 7 only after the second,
    // while z stays at 13.
    EXPECT_EQ(ksGetProp(o, KS_OBS_HAT), 0.0f);
    terrain = 7.0;
    ksUpdate(o);
    EXPECT_EQ(ksGetProp(o, KS_OBS_HAT), 7.0f);
    eye(o, v);
    EXPECT_NEAR(v[2], 13.0, 1e-9);
    // Clears the hooks so no later test calls into this test's functions.
    _ksEntityHooks(nullptr);
    ksDelete(isect);
    ksDelete(o);
}

TEST(Observer, StressWaitsForAFirstChannel)
{
    ksObserver *o = observerWithScene();
    ASSERT_EQ(ksGetObservNumChan(o), 0);
    ksProp(o, KS_OBS_STRESS_STATE, 1.0f);
    ksUpdate(o);
    ksUpdate(o);
    // With no channel attached, two updates leave the stress state at 1.
    EXPECT_EQ(ksGetProp(o, KS_OBS_STRESS_STATE), 1.0f);
    ksDelete(o);
}

TEST(Observer, WithoutASceneTheUpdateWaits)
{
    ksObserver *o = ksNewObserv();
    ksCPos *player = new ksCPos(KS_PLAYER_CLASS, nullptr);
    player->setPos(1.0f, 1.0f, 1.0f);
    ksObservPlyr(o, player);
    ksProp(o, KS_OBS_TETHER, KS_TETHER_FIXED);
    ksUpdate(o);
    double v[6];
    eye(o, v);
    EXPECT_EQ(v[0], 0.0);
    // The lowest change flag is still set after the update, and the eye stays at the origin
    // although a fixed tether and a player at (1, 1, 1) are set.
    EXPECT_NE(o->getChangeFlags() & 0x1u, 0u);
    ksDelete(player);
    ksDelete(o);
}

// ------------------------------------------------- on a configured toolkit

ksCommon *lastEnv;
// Callback counts for the environment test; each must move by exactly one per add or remove.
int added, removed;
// Records which environment was passed, so the test can check that the removed one is the one it
// added.
void envAdded(void *, void *env, void *)
{
    lastEnv = static_cast<ksCommon *>(env);
    added++;
}
void envRemoved(void *, void *env, void *)
{
    lastEnv = static_cast<ksCommon *>(env);
    removed++;
}

void attachments()
{
    ksSystem *sys = kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    // "o" gets two channels and a scene; "o2" gets one channel and no scene, which the
    // configuration reports in a note.
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 159 0 119; wintype 1; input 0; }\n"
                         "channel \"c1\" { window \"w\"; viewport 0 0.5 0 1; }\n"
                         "channel \"c2\" { window \"w\"; viewport 0.5 1 0 1; }\n"
                         "channel \"c3\" { window \"w\"; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"c1\"; channel \"c2\"; scene \"s\"; }\n"
                         "observer \"o2\" { channel \"c3\"; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksObserver *o = ksFindObserv("o"), *o2 = ksFindObserv("o2");
    ksChannel *c1 = ksFindChan("c1"), *c2 = ksFindChan("c2"), *c3 = ksFindChan("c3");
    EXPECT_EQ(ksGetObservNumChan(o), 0) << "channels attach at configuration";
    // Raised to the note level so the configuration's notes appear in the captured output.
    ksNotifyLevel(KS_NFY_NOTE);
    const std::string out = captureStdout([] { ksConfigSys(); });
    EXPECT_NE(out.find("=> note  No scene specified for Observer:\"o2\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("=> note  ksConfigObservers: No graphics defined for observer: \"o\"\n"), std::string::npos);
    ASSERT_EQ(ksGetObservNumChan(o), 2);
    // With no gfx paragraph, the observer gets the one named "observer.default".
    EXPECT_STREQ(ksGetObservGfx(o)->getName(), "observer.default");

    ksChanPassData *rec = c1->getPassData();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->observer, o);
    EXPECT_EQ(rec->channel, c1);
    EXPECT_EQ(rec->window, ksFindWin("w"));
    EXPECT_EQ(rec->gfx, ksGetObservGfx(o));
    EXPECT_EQ(rec->clearColor[3], 1.0f);
    EXPECT_EQ(ksGetProp(c1, KS_CHAN_ENABLE), 1.0f);
    EXPECT_EQ(pfGetChanScene(c1->getPf()), static_cast<void *>(ksGetScenePfScene(ksFindScene("s"))));

    // The group's share mask: near and far planes and level of detail by
    // the observer's two bits, the rest always.
    EXPECT_EQ(pfGetChanShare(c1->getPf()), 0x6574u);
    ksObservChanShareMask(o, 0);
    EXPECT_EQ(ksGetObservChanShareMask(o), 0);
    EXPECT_EQ(pfGetChanShare(c1->getPf()), 0x6530u);

    // A channel attached now gets its record and joins the group at once.
    ksChannel *c4 = ksNewChan();
    c4->setName("c4");
    ksChanWin(c4, ksFindWin("w"));
    // The mask goes back to 1 before c4 joins, so near and far are shared again when c1's planes
    // are set.
    ksObservChanShareMask(o, 1);
    ASSERT_EQ(ksAddObservChan(o, c4), 0);
    ASSERT_NE(c4->getPassData(), nullptr);
    pfChanNearFar(c1->getPf(), 3.0f, 333.0f);
    float n = 0, f = 0;
    pfGetChanNearFar(c4->getPf(), &n, &f);
    EXPECT_EQ(f, 333.0f) << "near and far shared through the group";

    // Stress: the levels clamped, the scale from the ramp; switched on and
    // off through the first channel.
    ksObservStressLevel(o, -1.0f, 2.0f, 0.5f);
    float lo, hi, scale, frac, mx;
    ksGetObservStressLevel(o, &lo, &hi, &scale);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(scale, 1.0f);
    ksProp(o, KS_OBS_STRESS_STATE, 1.0f);
    // The filter reaches the channel only through a frame, so one is run before each read.
    ksSyncFrame();
    ksFrame();
    pfGetChanStressFilter(c1->getPf(), &frac, &lo, &hi, &scale, &mx);
    EXPECT_FLOAT_EQ(frac, 1.0f / 3.0f);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(mx, 20.0f);
    ksProp(o, KS_OBS_STRESS_STATE, 0.0f);
    ksSyncFrame();
    ksFrame();
    pfGetChanStressFilter(c1->getPf(), &frac, &lo, &hi, &scale, &mx);
    EXPECT_EQ(frac + lo + hi + scale + mx, 3.0f) << "1, 0, 1, 0, 1";

    // Environments: the active one goes to every record at once and leaves
    // them all when removed.
    auto *env = new ksCommon(KS_ENV_CLASS, nullptr);
    // The callbacks are cast through a plain function pointer to ksFunc, which takes a different
    // signature.
    ksAddFunc(o, KS_OBS_ENV_ADDED_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(envAdded)), nullptr);
    ksAddFunc(o, KS_OBS_ENV_REMOVED_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(envRemoved)), nullptr);
    EXPECT_EQ(ksAddObservEnv(o, env), 0);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(c2->getPassEnv(), env);
    EXPECT_EQ(ksRemObservEnv(o, env), 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(lastEnv, env);
    for (int i = 0; i < ksGetObservNumChan(o); i++)
        EXPECT_EQ(ksGetObservChan(o, i)->getPassEnv(), nullptr) << i;
    // A second removal of the same environment fails with -1 and runs no callback.
    EXPECT_EQ(ksRemObservEnv(o, env), -1);
    EXPECT_EQ(removed, 1);

    // State 2: the channels are off, yet the records keep moving.
    ksProp(o, KS_OBS_STATE, 2.0f);
    // The clear colour is changed while the channels are off; the frame still copies it into c2's
    // record.
    ksChanClrColor(c2, 0.0f, 1.0f, 0.0f);
    ksSyncFrame();
    ksFrame();
    EXPECT_EQ(ksGetProp(c2, KS_CHAN_ENABLE), 0.0f);
    EXPECT_EQ(c2->getPassData()->clearColor[1], 1.0f);
    ksProp(o, KS_OBS_STATE, 1.0f);

    // Removing the first channel detaches it through the second, which
    // becomes the first.
    EXPECT_EQ(ksRemObservChan(o, c1), 0);
    EXPECT_EQ(ksGetObservChan(o, 0), c2);
    EXPECT_EQ(ksGetProp(c1, KS_CHAN_ENABLE), 0.0f);
    EXPECT_EQ(pfGetChanScene(c1->getPf()), nullptr);
    pfChanNearFar(c2->getPf(), 4.0f, 444.0f);
    // c1 keeps the far plane of 333 set before its removal, while c2's new 444 no longer reaches
    // it.
    pfGetChanNearFar(c1->getPf(), &n, &f);
    EXPECT_EQ(f, 333.0f) << "no longer in the group";
    // c1 is no longer attached, so removing it again gives -3.
    EXPECT_EQ(ksRemObservChan(o, c1), -3);

    // A configured observer without channels cannot show a scene.
    EXPECT_EQ(ksRemObservChan(o2, c3), 0);
    // The fatal message is captured, so the test goes on past it.
    const std::string fatal = captureStdout([&] { ksObservScene(o2, ksFindScene("s")); });
    EXPECT_EQ(fatal, "=> fatal setScene: There are no channels for Observer: \"o2\"\n");
    (void)sys;
}

TEST(ObserverFresh, AttachmentsOnAConfiguredToolkit)
{
    // The whole attachment test runs inside pftest::inFreshProgram, which must report success.
    EXPECT_TRUE(pftest::inFreshProgram(attachments));
}

} // namespace
