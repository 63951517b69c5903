// The module in a configured system: per-channel lists made at
// configuration, the state machine of each active effect, and where the
// update routes each effect (pre- or post-draw list of each channel that
// shows one of its scenes, none for cloaked observers that ride it).
#include <gtest/gtest.h>

#include "fxtest.h"

#include "observ.h"
#include "player.h"
#include "scene.h"

#include <algorithm>

using namespace fxtest;

namespace {

struct Calls {
    int start = 0;
    int stop = 0;
};

void countStart(void *, void *data)
{
    static_cast<Calls *>(data)->start++;
}

void countStop(void *, void *data)
{
    static_cast<Calls *>(data)->stop++;
}

// 0 when the effect is in no list of the channel, else 1 for each
// pre-draw element and 10 for each post-draw element.
int routed(ksFx *fx, int chan)
{
    int n = 0;
    for (ksDispList *w : wrappers(ksFx::getPreDList(chan)))
        n += w == fx->getWrapperDList();
    for (ksDispList *w : wrappers(ksFx::getPostDList(chan)))
        n += 10 * (w == fx->getWrapperDList());
    return n;
}

// One window, channels "c" (shown by both observers) and "d", scenes "a"
// (observer o1 on c) and "b" (observer o2 on c and d).
void configureSystem()
{
    ksInitSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 255 0 255; wintype 1; input 0; }\n"
                         "gfx \"plain\" { lighting 0; fog 0; }\n"
                         "channel \"c\" { window \"w\"; viewport 0 0.5 0 1; }\n"
                         "channel \"d\" { window \"w\"; viewport 0.5 1 0 1; }\n"
                         "scene \"a\" { }\nscene \"b\" { }\n"
                         "observer \"o1\" { channel \"c\"; scene \"a\"; gfx \"plain\"; }\n"
                         "observer \"o2\" { channel \"c\"; channel \"d\"; scene \"b\"; gfx \"plain\"; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    captureStdout([] { ksConfigSys(); });
}

ksFx *fired(int type, double duration, int autoOp, Calls *calls)
{
    ksFx *fx = ksNewFx(type);
    ksProp(fx, KSFX_DURATION, static_cast<float>(duration));
    ksProp(fx, KSFX_AUTO, static_cast<float>(autoOp));
    ksAddFunc(fx, KSFX_START_FUNC, countStart, calls);
    ksAddFunc(fx, KSFX_STOP_FUNC, countStop, calls);
    ksAddSceneFx(ksFindScene("a"), fx);
    return fx;
}

void routesAndRunsTheStateMachine()
{
    configureSystem();
    ASSERT_EQ(ksFx::getNumFxChan(), 2);
    EXPECT_STREQ(ksFx::getPreDList(0)->getName(), "Fx Pre DList of Channel \"c\"");
    EXPECT_STREQ(ksFx::getPostDList(1)->getName(), "Fx Post DList of Channel \"d\"");
    Clock clock(100.0);

    // Two scenes shown in one channel: one element there.
    ksFx *fx = ksNewFx(KSFX_FLASH);
    ksAddSceneFx(ksFindScene("a"), fx);
    ksAddSceneFx(ksFindScene("b"), fx);
    EXPECT_EQ(fx->getNumChans(), 2);
    ksFxTime(fx, KSFX_STIME, -1.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    EXPECT_EQ(ksGetProp(fx, KSFX_STATE), 0.0f) << "on from the next update";
    update();
    EXPECT_STREQ(fx->getFxState(), "On");
    EXPECT_EQ(routed(fx, 0), 10);
    EXPECT_EQ(routed(fx, 1), 10);
    EXPECT_EQ(fx->getWrapperDList()->getNumElem(), 4) << "push, transform, content, pop";
    ksProp(fx, KSFX_DRAWMODE, 1.0f);
    update();
    EXPECT_EQ(routed(fx, 0), 1);
    // Without "b" the effect keeps channel c, which still shows "a".
    ksRemSceneFx(ksFindScene("b"), fx);
    update();
    EXPECT_EQ(routed(fx, 0), 1);
    EXPECT_EQ(routed(fx, 1), 0);
    ksRemSceneFx(ksFindScene("a"), fx);
    update();
    EXPECT_EQ(routed(fx, 0), 0);
    ksDelete(fx);

    // A start long past with auto 0: off at once, the stop callbacks run,
    // not the start callbacks.
    Calls past;
    fx = fired(KSFX_FLASH, 2.0, KSFX_AUTO_OFF, &past);
    ksFxTime(fx, KSFX_STIME, 90.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    update();
    EXPECT_STREQ(fx->getFxState(), "Off");
    EXPECT_EQ(past.start, 0);
    EXPECT_EQ(past.stop, 1);
    EXPECT_EQ(routed(fx, 0), 0);
    update();
    EXPECT_EQ(past.stop, 1) << "no longer updated";
    ksDelete(fx);

    // A start to come: waiting and not drawn, then on with its start
    // callbacks.
    Calls future;
    fx = fired(KSFX_FLASH, 2.0, KSFX_AUTO_OFF, &future);
    ksFxTime(fx, KSFX_STIME, 105.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    update();
    EXPECT_STREQ(fx->getFxState(), "Waiting");
    EXPECT_EQ(routed(fx, 0), 0);
    clock.set(105.5);
    update();
    EXPECT_STREQ(fx->getFxState(), "On");
    EXPECT_EQ(future.start, 1);
    EXPECT_EQ(routed(fx, 0), 10);
    ksDelete(fx);

    // Auto 1 restarts from now without the start callbacks.
    Calls again;
    fx = fired(KSFX_FLASH, 2.0, KSFX_AUTO_RESTART, &again);
    ksFxTime(fx, KSFX_STIME, -1.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    update();
    clock.advance(3.0);
    update();
    EXPECT_STREQ(fx->getFxState(), "On");
    EXPECT_EQ(ksGetFxTime(fx, KSFX_STIME), now());
    EXPECT_EQ(ksGetFxTime(fx, KSFX_ELAPSED), static_cast<double>(0.000001f));
    EXPECT_EQ(again.start, 1);
    ksDelete(fx);

    // Auto 2: destroyed in the update in which its time runs out.
    Calls gone;
    fx = fired(KSFX_EXPLOSION, 2.0, KSFX_AUTO_DELETE, &gone);
    ksFxTime(fx, KSFX_STIME, -1.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    update();
    const int before = ksGetNumFx();
    clock.advance(2.5);
    update();
    EXPECT_EQ(ksGetNumFx(), before - 1);
    EXPECT_EQ(ksGetSceneNumFx(ksFindScene("a")), 0);
    EXPECT_TRUE(wrappers(ksFx::getPostDList(0)).empty());
}

TEST(FxModule, RoutesAndRunsTheStateMachine)
{
    EXPECT_TRUE(pftest::inFreshProgram(routesAndRunsTheStateMachine));
}

// An effect's lists hold a record for each channel that may show an
// effect from the moment it is made (or the module configured), so its
// first showing makes none: a pool of effects that join the scene when
// fired grew the arena at each one's first shot.
void effectsHoldTheirChannelsBeforeTheyShow()
{
    ksInitSys();
    ksInitFx();
    ksFx *early = ksNewFx(KSFX_FLASH);
    configureSystem();
    Clock clock(100.0);
    ksFx *fx = ksNewFx(KSFX_FLASH);
    ksFx *copy = ksNewFx(KSFX_FLASH);
    ksCopy(copy, fx);
    for (ksFx *f : {early, fx, copy}) {
        ASSERT_NE(ksGetFxDList(f), nullptr);
        EXPECT_EQ(f->getWrapperDList()->getNumChan(), 2);
        EXPECT_EQ(ksGetFxDList(f)->getNumChan(), 2) << "the content, through its wrapper";
    }
    ksAddSceneFx(ksFindScene("b"), fx);
    ksFxTime(fx, KSFX_STIME, -1.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    update();
    EXPECT_EQ(routed(fx, 0), 10);
    EXPECT_EQ(routed(fx, 1), 10);
    EXPECT_EQ(fx->getWrapperDList()->getNumChan(), 2);
    EXPECT_EQ(ksGetFxDList(fx)->getNumChan(), 2);

    // A kind that moves its content keeps the transform in its wrapper.
    // The records are filled in every buffer when taken and afterwards
    // only as each buffer comes round while the effect shows, so they
    // must be taken with the wrapper in its final form, not the one
    // before the first position update.
    ksFx *smoke = ksNewFx(KSFX_SMOKE);
    ksFx *smokeCopy = ksNewFxCopy(smoke);
    for (ksFx *f : {smoke, smokeCopy}) {
        ksDispList *w = f->getWrapperDList();
        ASSERT_EQ(w->getNumElem(), 4);
        for (int c = 0; c < w->getNumChan(); c++) {
            s_ksDListChan *r = w->getDChan(w->getChan(c));
            ASSERT_NE(r, nullptr);
            for (s_ksDListBuf *b : r->buf)
                if (b) {
                    EXPECT_EQ(b->types->getNum(), 4) << "channel " << c;
                    EXPECT_EQ(b->order->getNum(), 4) << "channel " << c;
                }
        }
    }
}

TEST(FxModule, EffectsHoldTheirChannelsBeforeTheyShow)
{
    EXPECT_TRUE(pftest::inFreshProgram(effectsHoldTheirChannelsBeforeTheyShow));
}

void cloakedEffectsHideFromTheirRiders()
{
    configureSystem();
    Clock clock(100.0);
    ksPlayer *rider = ksNewPlyr();
    ksName(rider, "rider");
    ksObserver *o1 = ksFindObserv("o1");
    ksObservPlyr(o1, rider);
    ksProp(o1, KS_OBS_CLOAK, 1.0f);

    const struct {
        int cloak;
        bool attached;
        int inC, inD;
    } cases[] = {{1, true, 0, 10}, {1, false, 10, 10}, {0, true, 10, 10}};
    for (const auto &c : cases) {
        ksFx *fx = ksNewFx(KSFX_FLAK);
        ksProp(fx, KSFX_CLOAK, static_cast<float>(c.cloak));
        if (c.attached)
            ksAddPlyrFx(rider, fx);
        ksAddSceneFx(ksFindScene("a"), fx);
        ksAddSceneFx(ksFindScene("b"), fx);
        ksFxTime(fx, KSFX_STIME, -1.0);
        ksProp(fx, KSFX_STATE, 1.0f);
        update();
        EXPECT_EQ(routed(fx, 0), c.inC) << c.cloak << c.attached;
        EXPECT_EQ(routed(fx, 1), c.inD) << c.cloak << c.attached;
        ksDelete(fx);
    }
    EXPECT_EQ(ksGetPlyrNumFx(rider), 0);
}

TEST(FxModule, CloakedEffectsHideFromTheirRiders)
{
    EXPECT_TRUE(pftest::inFreshProgram(cloakedEffectsHideFromTheirRiders));
}

} // namespace
