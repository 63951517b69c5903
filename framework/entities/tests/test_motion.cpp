// Motions: the events the model functions see, registration, properties,
// the "motion" paragraph, copies and deletion.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "motion.h"
#include "observ.h"

#include <vector>

using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

// Reasons passed to recorder, in call order; each frame clears it first.
std::vector<int> seen;

// Stands in for the user models 105 and 106: it records the reason and returns 0.
int recorder(s_ksMotionCallbackStruct *cb)
{
    seen.push_back(cb->reason);
    return 0;
}

// A mouse of the test's own in place of the I/O map's devices.
struct FakeMouse {
    float x = 0, y = 0;
    int l = 0, m = 0, r = 0;
    // Points the motion class's shared mouse pointers at these fields, so a test presses buttons
    // by writing members. The object must outlive every update that reads them, and the destructor
    // sets the pointers back to null.
    FakeMouse()
    {
        ksMotion::mx = &x;
        ksMotion::my = &y;
        ksMotion::lbut = &l;
        ksMotion::mbut = &m;
        ksMotion::rbut = &r;
    }
    ~FakeMouse() { ksMotion::mx = ksMotion::my = nullptr, ksMotion::lbut = ksMotion::mbut = ksMotion::rbut = nullptr; }
};

class Motion : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen.clear();
        // Every test gets 105 and 106 as recorder models; TearDown registers nullptr to take them
        // away again.
        ksMotRegister(105, recorder);
        ksMotRegister(106, recorder);
    }
    void TearDown() override
    {
        ksMotRegister(105, nullptr);
        ksMotRegister(106, nullptr);
        // Deleting from the end of the list until it is empty leaves no motion behind for the next
        // test.
        while (ksGetNumMot() > 0)
            ksDelete(ksGetMot(ksGetNumMot() - 1));
    }
    // A user-model motion as configuration leaves it.
    ksMotion *configured()
    {
        ksMotion *m = ksNewMot();
        m->setProp(KSMOT_MODEL, 105);
        m->update(); // the switch away from spin
        seen.clear();
        // After reset the next frame delivers 1, 2 and 3. The tests read these as init, reset and
        // update, and 4 as the clean-up of a model being left.
        m->reset();
        return m;
    }
    std::vector<int> frame(ksMotion *m)
    {
        seen.clear();
        // update's printed messages are captured so they do not reach the test log.
        captureStdout([&] { m->update(); });
        return seen;
    }
};

TEST_F(Motion, EventSequences)
{
    FakeMouse mouse;
    ksMotion *m = configured();
    EXPECT_EQ(frame(m), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(frame(m), (std::vector<int>{3}));
    // A switch spans two frames: clean-up of the old, then init of the new.
    m->setProp(KSMOT_MODEL, 106);
    // setProp only records the new model as pending; getProp keeps reporting 105 until an update
    // applies it.
    EXPECT_EQ(m->getProp(KSMOT_MODEL), 105.0f);
    EXPECT_EQ(frame(m), (std::vector<int>{4}));
    EXPECT_EQ(m->getModel(), 106);
    // Once the switch is applied, the pending model reads -1.
    EXPECT_EQ(m->getPendingModel(), -1);
    EXPECT_EQ(frame(m), (std::vector<int>{1, 3}));
    // Three buttons put the motion back where it started.
    ksPosition start;
    start.set(1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f);
    m->setInitPos(&start);
    m->setPos(9.0f, 9.0f, 9.0f);
    // All three buttons together produce a reset, 2, before the update, and the position returns
    // from (9, 9, 9) to the init position (1, 2, 3).
    mouse.l = mouse.m = mouse.r = 1;
    EXPECT_EQ(frame(m), (std::vector<int>{2, 3}));
    float x, y, z;
    m->getPos(&x, &y, &z);
    EXPECT_EQ(std::vector<float>({x, y, z}), (std::vector<float>{1, 2, 3}));
}

TEST_F(Motion, TwoSwitchesBeforeAnUpdateSwitchOnce)
{
    ksMotion *m = configured();
    frame(m);
    m->setProp(KSMOT_MODEL, 106);
    m->setProp(KSMOT_MODEL, 105);
    // Only the second model, 105, stays pending, yet the frame still sends the clean-up 4, and the
    // model ends as 105.
    EXPECT_EQ(frame(m), (std::vector<int>{4}));
    EXPECT_EQ(m->getModel(), 105);
}

TEST_F(Motion, MissingModelWarnsEveryFrameAndStays)
{
    ksMotion *m = configured();
    m->setProp(KSMOT_MODEL, 107);
    frame(m);
    m->setPos(5.0f, 6.0f, 7.0f);
    for (int i = 0; i < 2; i++) {
        std::string out = captureStdout([&] { m->update(); });
        // The message appears twice on the first update after the switch and once on each later
        // one. The motion does not move, so x stays 5.
        EXPECT_EQ(occurrences(out, "Update Motion: no callback for model 107"), i == 0 ? 2 : 1) << out;
    }
    float x, y, z;
    m->getPos(&x, &y, &z);
    EXPECT_EQ(x, 5.0f);
    // Registered later, it moves from the next frame with updates only.
    ksMotRegister(107, recorder);
    // The late model receives only updates, 3, with no init.
    EXPECT_EQ(frame(m), (std::vector<int>{3}));
    ksMotRegister(107, nullptr);
}

TEST_F(Motion, DisabledMotionIsFrozenAndKeepsItsEvents)
{
    ksMotion *m = configured();
    int calls = 0;
    // Function slot 5 counts its calls through the counter passed as data.
    m->addFunc(5, [](void *, void *d) { ++*static_cast<int *>(d); }, &calls);
    m->setProp(KSMOT_STATE, 0);
    EXPECT_EQ(frame(m), std::vector<int>{});
    EXPECT_EQ(calls, 0);
    // While disabled, the frame sends nothing and calls nothing, and the pending init and reset
    // bits (1 | 2 = 3) are kept for when the motion is enabled again.
    EXPECT_EQ(m->getEvents(), 3u);
    m->setProp(KSMOT_STATE, 1);
    EXPECT_EQ(frame(m), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(calls, 1);
}

TEST_F(Motion, ModelPropertyTruncates)
{
    struct Case {
        float value;
        int pending;
        bool warned;
    };
    // Values are cut to whole numbers before the range check: 102.7 becomes 102 and 110.5 becomes
    // 110, both pending. 99.9 becomes 99 and 111.0 stays 111, both outside 100..110, so they are
    // refused with a warning and nothing is pending.
    const Case cases[] = {{102.7f, 102, false}, {99.9f, -1, true}, {110.5f, 110, false}, {111.0f, -1, true}};
    for (const Case &c : cases) {
        ksMotion *m = ksNewMot();
        std::string out = captureStdout([&] { m->setProp(KSMOT_MODEL, c.value); });
        EXPECT_EQ(m->getPendingModel(), c.pending) << c.value;
        EXPECT_EQ(out.find("invalid model type [" + std::to_string(static_cast<int>(c.value)) + "] ignored") !=
                      std::string::npos,
                  c.warned)
            << out;
        // The switch bit, 4, is set only when the model is accepted.
        EXPECT_EQ(m->getEvents() & KSMOT_EV_SWITCH, c.warned ? 0u : 4u);
        ksDelete(m);
    }
}

TEST_F(Motion, TuningPropertiesResetOnlyTheirOwnModel)
{
    ksMotion *m = ksNewMot(); // spin
    m->update();
    EXPECT_EQ(m->getEvents(), 0u);
    m->setProp(KSMOT_GAS, 3.0f);
    // On the default model, gas neither queues an event nor is refused; the value is stored as
    // given.
    EXPECT_EQ(m->getEvents(), 0u);
    EXPECT_EQ(m->getProp(KSMOT_GAS), 3.0f);
    m->setProp(KSMOT_RADIUS, 20.0f);
    // radius queues a reset, bit 2.
    EXPECT_EQ(m->getEvents(), 2u);
    std::string out = captureStdout([&] { m->setProp(KSMOT_XSCALE, -2.0f); });
    // A negative x scale is replaced by 1 with a message; the y scale 0.5 is accepted as given.
    EXPECT_NE(out.find("Motion Prop: X scale invalid [-2.000000], using 1.000000"), std::string::npos) << out;
    EXPECT_EQ(m->getXScale(), 1.0f);
    m->setProp(KSMOT_YSCALE, 0.5f);
    EXPECT_EQ(m->getProp(KSMOT_YSCALE), 0.5f);
}

TEST_F(Motion, RegisterRules)
{
    // Indices outside 100..110 are refused with -1, both below (99) and above (111).
    std::string out = captureStdout([&] { EXPECT_EQ(ksMotRegister(99, recorder), -1); });
    EXPECT_NE(out.find("ksMotRegister: Invalid motion model index (99)"), std::string::npos);
    out = captureStdout([&] { EXPECT_EQ(ksMotRegister(111, recorder), -1); });
    EXPECT_NE(out.find("(111)"), std::string::npos);
    // The framework's own models are fixed once the motions are configured.
    const int saved = ksMotion::motstate;
    // motstate is a class-wide static, so it is saved and restored. In state 2, model 100 cannot
    // be replaced and the table keeps spin, while 110 can still be set and cleared with nullptr.
    // In state 1, 100 can be replaced and then put back to spin.
    ksMotion::motstate = 2;
    ksMotionFunc spin = ksMotion::motion_funcs[0];
    out = captureStdout([&] { EXPECT_EQ(ksMotRegister(100, recorder), -1); });
    EXPECT_NE(out.find("ksMotRegister: Can't redefine motion model (100)"), std::string::npos);
    EXPECT_EQ(ksMotion::motion_funcs[0], spin);
    EXPECT_EQ(ksMotRegister(110, recorder), 0);
    EXPECT_EQ(ksMotRegister(110, nullptr), 0);
    ksMotion::motstate = 1;
    EXPECT_EQ(ksMotRegister(100, recorder), 0);
    EXPECT_EQ(ksMotRegister(100, spin), 0);
    ksMotion::motstate = saved;
}

TEST_F(Motion, NotHandedOutBeforeTheClassStarts)
{
    const int saved = ksMotion::motstate;
    // In state 0, ksNewMot returns null with a message and the list stays empty.
    ksMotion::motstate = 0;
    ksMotion *m = nullptr;
    std::string out = captureStdout([&] { m = ksNewMot(); });
    ksMotion::motstate = saved;
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(out.find("ksNewMot: motion system not initialized"), std::string::npos);
    EXPECT_EQ(ksGetNumMot(), 0);
}

TEST_F(Motion, ConfigureResetsAndReportsMissingIsectors)
{
    ksMotion *m = ksNewMot();
    m->setName("cfg");
    // No current motion: refused, not crashed.
    std::string out = captureStdout([&] { EXPECT_EQ(ksMotion::defineAdf(912, 1, nullptr, nullptr), -1); });
    EXPECT_NE(out.find("Define Motion: keyword before any \"motion\" paragraph"), std::string::npos) << out;
    const int saved = ksMotion::motstate;
    ksMotion::motstate = 1;
    u_ksArgval a[1];
    char name[] = "cfg";
    a[0].s = name;
    ksMotion::defineAdf(901, 1, a, nullptr);
    ksMotion *n = ksFindMot("cfg");
    ASSERT_NE(n, nullptr);
    char isect[] = "nowhere";
    a[0].s = isect;
    // "nowhere" names no isector, which configureAll reports once the motions are configured.
    ksMotion::defineAdf(912, 1, a, nullptr);
    // configureAll still succeeds with a missing isector: it moves motstate from 1 to 2 and queues
    // a reset on m. A second call is refused with -1, because the state is no longer 1.
    out = captureStdout([&] { EXPECT_EQ(ksMotion::configureAll(), 0); });
    EXPECT_NE(out.find("Could not find isector 'nowhere' to add to motion model cfg"), std::string::npos) << out;
    EXPECT_EQ(ksMotion::motstate, 2);
    EXPECT_EQ(m->getEvents() & KSMOT_EV_RESET, 2u);
    out = captureStdout([&] { EXPECT_EQ(ksMotion::configureAll(), -1); });
    EXPECT_NE(out.find("ksConfigMot: motion model system not initialized"), std::string::npos);
    ksMotion::motstate = saved;
}

TEST_F(Motion, ParagraphCopyAndPrint)
{
    // Faults in the paragraph: scale 0 is replaced by 1, and the later "model 99" is refused, so
    // 101 stays. "state off" disables the motion, and only the init bit, 1, is left queued.
    kstest::TextFile adf("motion \"m1\" {\n\tmodel 101;\n\tstate off;\n\tposition 1 2 3 90 0 0;\n"
                         "\tscale 0 2;\n\tradius 7;\n\tgas 2;\n\tbrake 3;\n\twheel 4;\n"
                         "\tregion -10 -20 10 20;\n\tvelocity 55;\n\tmodel 99;\n\trate 1 2 3;\n}\n");
    std::string out = captureStdout([&] {
        ASSERT_EQ(ksAddScanFile(adf.path()), 0);
        ksDoScan(nullptr);
        ksCloseScan();
    });
    EXPECT_NE(out.find("Define Motion: X scale invalid [0.000000], using 1.000000"), std::string::npos) << out;
    EXPECT_NE(out.find("Define Motion: unknown model type 99"), std::string::npos) << out;
    ksMotion *m = ksFindMot("m1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getModel(), 101);
    EXPECT_EQ(m->getEnabled(), 0);
    EXPECT_EQ(m->getXScale(), 1.0f);
    EXPECT_EQ(m->getYScale(), 2.0f);
    EXPECT_EQ(m->getEvents(), 1u);
    // velocity 55 sets both KSMOT_UFOVEL and KSMOT_FLYVEL; the region's four numbers go to xmin,
    // ymin, xmax and ymax in that order.
    const float want[] = {7, 2, 3, 4, 55, -10, -20, 10, 20, 55};
    const int tokens[] = {KSMOT_RADIUS, KSMOT_GAS, KSMOT_BRAKE, KSMOT_WHEEL, KSMOT_UFOVEL,
                          KSMOT_XMIN,   KSMOT_YMIN, KSMOT_XMAX, KSMOT_YMAX,  KSMOT_FLYVEL};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(m->getProp(tokens[i]), want[i]) << tokens[i];
    double x, y, z, h, p, r;
    m->getInitPos(&x, &y, &z, &h, &p, &r);
    EXPECT_EQ(std::vector<double>({x, y, z, h}), (std::vector<double>{1, 2, 3, 90}));

    // The copy keeps the model, the tuning properties and the init position.
    ksMotion *c = ksNewMotCopy(m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getModel(), 101);
    EXPECT_EQ(c->getProp(KSMOT_WHEEL), 4.0f);
    EXPECT_EQ(c->getProp(KSMOT_YMAX), 20.0f);
    c->getInitPos(&x, &y, &z);
    EXPECT_EQ(x, 1.0);

    ksObserver *o = nullptr;
    captureStdout([&] { o = ksNewObserv(); });
    ASSERT_NE(o, nullptr);
    o->setMot(c);
    out = captureStdout([&] { c->printBody(); });
    // Model 101 prints as drive, and the scale shows the replaced 1 beside 2.
    EXPECT_NE(out.find("\tType     : drive\n\tScale    : (1, 2)\n\tInit Pos : (1, 2, 3)/(90, 0, 0)\n"
                       "\tIsectors: 0\n"),
              std::string::npos)
        << out;
    // Deleting the motion unties the observer.
    ksDelete(c);
    // The observer's motion reads null once its motion is deleted.
    EXPECT_EQ(o->getMot(), nullptr);
    ksDelete(o);
}

} // namespace
