// Pipes and pipe windows without stage processes: hyperpipe arithmetic,
// window and channel lists, locked pipes and the swap pacing decision.
#include <gtest/gtest.h>

#include "pfpipeline.h"
#include "pfpwin.h"
#include "flatnull.h"
#include "pftest.h"
#include "pipetest.h"
#include "stagetest.h"

#include <vector>

#include "lock.h"
#include "prwindow.h"
#include <GL/glx.h>
#include <cstring>

// The window library's count of X errors (winlocal.h).
unsigned long _pfXErrorCount(void);

namespace {

const pftest::FlatNullCase stageCases[] = {PF_PIPE_FLAT(PF_FLAT_NULLCASE) PF_PWIN_FLAT(PF_FLAT_NULLCASE)
                                               PF_CHAN_FLAT(PF_FLAT_NULLCASE)};

TEST(StageFlat, EveryFunctionAnswersANullObject)
{
    for (const auto &c : stageCases) {
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.call()) << c.name;
        ASSERT_EQ(cap.count(), 1u) << c.name;
        EXPECT_EQ(cap.messages()[0].text, std::string(c.name) + "() NULL " + c.cls + "*.");
    }
}

TEST(Pipe, HyperpipeGroupArithmetic)
{
    pfPipePList pipes(3);
    for (int i = 0; i < 3; i++)
        pipes.insert(i, pftest::newPipe());
    for (int i = 0; i < 3; i++)
        pipes.array[i]->pf_hyperize(&pipes, 0, 3);
    for (int i = 0; i < 3; i++) {
        pfPipe *p = pipes.array[i];
        EXPECT_EQ(pfGetPipeHyperId(p), i);
        p->pf_setFieldsPerFrame(2);
        EXPECT_EQ(p->pf_getFieldsPerFrame(), 6);
        EXPECT_EQ(p->pf_getFieldOffset(), 2 * i);
    }
    std::vector<int> turns;
    for (int i = 0; i < 4; i++) {
        turns.push_back(pipes.array[1]->pf_getHyperTurn());
        pipes.array[0]->pf_nextHyperTurn();
    }
    EXPECT_EQ(turns, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(pipes.array[0]->pf_getPrevHyper(), pipes.array[2]);

    // A channel made on one member is drawn by every member.
    pfChannel *c = pfNewChan(pipes.array[1]);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pfGetPipeChan(pipes.array[i], 0), c) << i;
}

TEST(Pipe, HyperpipeScreenMask)
{
    struct Case {
        int s0, s1;
        unsigned mask0;
        int fatals;
    } cases[] = {
        {0, 2, 0x10000u | 0x40000u | 0x2u, 0},
        {1, 0, 0x20000u | 0x10000u | 0x2u, 1}, // out of increasing order
        {0, 3, 0x10000u | 0x2u, 1},           // no screen bit beyond 2
    };
    for (const Case &k : cases) {
        pfPipePList pipes(2);
        pipes.insert(0, pftest::newPipe());
        pipes.insert(1, pftest::newPipe());
        pfPipe *p0 = pipes.array[0], *p1 = pipes.array[1];
        p0->pf_hyperize(&pipes, 0, 2);
        p1->pf_hyperize(&pipes, 0, 2);
        p0->nb_setScreen(k.s0);
        p1->nb_setScreen(k.s1);
        plSemaV(p1->drawSema); // the partner's arrival at the barrier
        pftest::NotifyCapture cap;
        p0->pf_calcHyper();
        int fatals = 0;
        for (const auto &m : cap.messages())
            fatals += m.severity == PFNFY_FATAL;
        EXPECT_EQ(fatals, k.fatals) << k.s0 << "," << k.s1;
        EXPECT_EQ(p0->pf_getHyperMask(), k.mask0) << k.s0 << "," << k.s1;
    }
}

TEST(Pipe, ScreenAndSizeBeforeAnyWindow)
{
    pfPipe *p = pftest::newPipe();
    EXPECT_EQ(pfGetPipeScreen(p), -1);
    int w = 0, h = 0;
    pfGetPipeSize(p, &w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    pfPipeScreen(p, -3); // ignored
    EXPECT_EQ(pfGetPipeScreen(p), -1);
}

TEST(Pipe, MovePWin)
{
    pfPipe *p = pftest::newPipe();
    pfPipeWindow *w1 = pfNewPWin(p), *w2 = pfNewPWin(p);
    EXPECT_EQ(pfGetPipeNumPWins(p), 2);
    EXPECT_EQ(pfMovePWin(p, 0, w2), 0);
    EXPECT_EQ(pfGetPipePWin(p, 0), w2);
    EXPECT_EQ(pfGetPipePWin(p, 1), w1);
    pftest::handOff();
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfMovePWin(p, 5, w1), -1);
    EXPECT_EQ(cap.count(), 1u);
    // A failed move records nothing for the other copies.
    EXPECT_EQ(_pfAppBuffer->lists[0]->getNumRecs(), 0);
}

TEST(Pipe, LockedPipesFollowTheSwapShareBit)
{
    for (bool withBit : {true, false}) {
        pfPipe *p1 = pftest::newPipe(), *p2 = pftest::newPipe();
        pfChannel *a = pfNewChan(p1), *b = pfNewChan(p2);
        if (!withBit) {
            pfChanShare(a, 0x875F7 & ~0x100u);
            pfChanShare(b, 0x875F7 & ~0x100u);
        }
        ASSERT_EQ(pfAttachChan(a, b), 1);
        const pfPipeList &l1 = p1->pf_getLockedPipes(), &l2 = p2->pf_getLockedPipes();
        if (withBit) {
            ASSERT_EQ(l1.count, 1);
            ASSERT_EQ(l2.count, 1);
            EXPECT_EQ(l1.get(0), p2);
            EXPECT_EQ(l2.get(0), p1);
        } else {
            EXPECT_EQ(l1.count, 0);
            EXPECT_EQ(l2.count, 0);
        }
    }
}

// A video clock that answers from a list, one value per read, and counts
// the naps between reads.
struct FakeClock {
    std::vector<int> values;
    size_t at = 0;
    int naps = 0;
    static int read(void *ctx)
    {
        auto *f = static_cast<FakeClock *>(ctx);
        int v = f->values[std::min(f->at, f->values.size() - 1)];
        f->at++;
        return v;
    }
    static void nap(void *ctx) { static_cast<FakeClock *>(ctx)->naps++; }
};

TEST(Pipe, SwapPacing)
{
    struct Case {
        const char *name;
        pfSwapPacing pacing;
        int start;
        std::vector<int> clock;
        int interval, naps;
    } cases[] = {
        {"phase 1 waits for an odd count", {1, 2, 0, 0, 1}, 10, {10, 12, 13}, 2, 2},
        {"phase 2 never waits", {2, 2, 0, 0, 1}, 10, {10}, 0, 0},
        {"no start count, no wait", {1, 2, 0, 0, 1}, 0, {10}, 0, 0},
        {"without video, no wait", {3, 2, 0, 0, 0}, 10, {10}, 2, 0},
        {"phase 3 waits for F - 1 fields", {3, 3, 0, 0, 1}, 10, {10, 11, 12}, 3, 2},
        {"phase 0 ends at the boundary", {0, 2, 0, 0, 1}, 10, {10, 11}, 0, 1},
        {"group member skips the F - 2 phase", {1, 2, 0, 1, 1}, 10, {10, 11}, 2, 1},
    };
    for (const Case &k : cases) {
        FakeClock clock{k.clock};
        int interval = _pfSwapWait(k.pacing, k.start, FakeClock::read, FakeClock::nap, &clock);
        EXPECT_EQ(interval, k.interval) << k.name;
        EXPECT_EQ(clock.naps, k.naps) << k.name;
    }
}

// Interval 0 (no waiting for the retrace) is what phase 2 asks for: it goes
// only to an entry point that takes it, and none is called that the server
// does not name.
TEST(Pipe, SwapIntervalGoesOnlyWhereItIsTaken)
{
    int status = pftest::runInChild([] {
        pftest::GLWindow win(8, 8);
        if (!win.ok())
            _exit(2);
        const char *ext = glXQueryExtensionsString(win.display(), DefaultScreen(win.display()));
        bool zeroTaker = ext && (strstr(ext, "GLX_MESA_swap_control") || strstr(ext, "GLX_EXT_swap_control"));
        unsigned long errors = _pfXErrorCount();
        int r = _pfSetSwapInterval(0);
        XSync(win.display(), False);
        _exit((r == 0) == zeroTaker && _pfXErrorCount() == errors ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
}

TEST(PipeWindow, ChannelLists)
{
    pfPipe *p = pftest::newPipe(), *other = pftest::newPipe();
    pfPipeWindow *a = pfNewPWin(p), *b = pfNewPWin(p);
    pfChannel *c = pfNewChan(p);
    // A new channel joins its pipe's first window.
    EXPECT_EQ(pfGetPWinChanIndex(a, c), 0);
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfGetChan(a, 1), nullptr);
        EXPECT_TRUE(cap.contains("pfGetPipeWinChan() index 1 out of range 0,0.\n"));
    }
    // Added to another window it moves there.
    pfAddChan(b, c);
    EXPECT_EQ(pfGetPWinChanIndex(a, c), -1);
    EXPECT_EQ(pfGetPWinChanIndex(b, c), 0);
    EXPECT_EQ(pfGetChanPWin(c), b);
    {
        // A channel of another pipe is refused and stays where it is.
        pfChannel *stranger = pfNewChan(other);
        pftest::NotifyCapture cap;
        pfAddChan(b, stranger);
        EXPECT_TRUE(cap.contains("pfAddPipeWinChan - pfPipes of pfPipeWin and pfChannel do not match."));
        EXPECT_EQ(pfGetNumChans(b), 1);
        EXPECT_EQ(pfGetChanPWin(stranger), nullptr);
    }
    // Inserting past the end appends.
    pfChannel *d = pfNewChan(p);
    pfInsertChan(b, 9, d);
    EXPECT_EQ(pfGetPWinChanIndex(b, d), 1);
    EXPECT_EQ(pfMoveChan(b, 0, d), 0);
    EXPECT_EQ(pfGetChan(b, 0), d);
    EXPECT_EQ(pfRemoveChan(b, d), 0); // detaching took it out already
    EXPECT_EQ(pfGetNumChans(b), 1);
    EXPECT_EQ(pfGetChanPWin(d), nullptr);
}

TEST(PipeWindow, NullPipeIsRefused)
{
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfNewPWin(nullptr), nullptr);
    EXPECT_EQ(cap.count(), 1u);
}

TEST(PipeWindow, RepeatedRequestIsRecordedOnce)
{
    pfPipe *p = pftest::newPipe();
    pfPipeWindow *pw = pfNewPWin(p);
    pftest::handOff();
    EXPECT_EQ(pw->pf_request(PFPWIN_REQ_CONFIG), 1);
    EXPECT_EQ(pw->pf_request(PFPWIN_REQ_CONFIG), 0);
    EXPECT_EQ(pw->pf_request(PFPWIN_REQ_CLOSE), 1);
    pftest::handOff();
    auto *copy = static_cast<pfPipeWindow *>(pftest::downstream()->pf_getCopy(pw->getId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->request, PFPWIN_REQ_CLOSE);
    // Every copy shares the status words.
    EXPECT_EQ(copy->openStatus, pw->openStatus);
    EXPECT_EQ(*copy->openStatus, PFPWIN_CLOSED);
    EXPECT_EQ(pfGetPWinPipe(pw), p);
    EXPECT_EQ(pfGetPWinPipeIndex(pw), -1); // not one of the configured pipes
}

} // namespace
