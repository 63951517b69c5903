// Sequences: the children shown as the clock runs (one time table per
// case), the settings around it, what the other processes see, and what
// the traversals visit.
#include "culler.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"
#include "sequence.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace test_sequence {

namespace {

using pftest::N;

pfSequence *S(void *seq)
{
    return static_cast<pfSequence *>(seq);
}

void *seqWith(int n)
{
    void *seq = pfNewSeq();
    for (int i = 0; i < n; i++)
        pfAddChild(seq, pfNewGeode());
    return seq;
}

struct ClockCase {
    const char *name;
    int children;
    std::function<void(void *)> setup;
    std::vector<double> clocks;
    std::vector<int> frames; // after each clocking
    int mode;                // at the end
    int passes;              // at the end, -1 not checked
};

TEST(Sequence, ChildrenShownAsTheClockRuns)
{
    const ClockCase cases[] = {
        {"three children, one pass", 3, [](void *s) { pfSeqMode(s, PFSEQ_START); }, {10.0, 10.07, 10.22},
         {0, 1, -1}, PFSEQ_STOP, 0},
        {"repeating for ever", 3,
         [](void *s) {
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.06, 10.11, 10.16, 10.21}, {0, 1, 2, 0, 1}, PFSEQ_START, 1},
        {"swing", 4,
         [](void *s) {
             pfSeqInterval(s, PFSEQ_SWING, 0, 3);
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.06, 10.11, 10.16, 10.21, 10.26, 10.31, 10.36, 10.41, 10.46}, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3},
         PFSEQ_START, 2},
        {"swing, two passes", 4,
         [](void *s) {
             pfSeqInterval(s, PFSEQ_SWING, 0, 3);
             pfSeqDuration(s, 1.0f, 2);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.06, 10.11, 10.16, 10.21, 10.26, 10.31, 10.36}, {0, 1, 2, 3, 2, 1, 0, -1}, PFSEQ_STOP, 0},
        {"backwards interval", 3,
         [](void *s) {
             pfSeqInterval(s, PFSEQ_CYCLE, 2, 0);
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.06, 10.11, 10.16, 10.21, 10.26}, {2, 1, 0, 2, 1, 0}, PFSEQ_START, 1},
        {"speed 2 halves every time", 3,
         [](void *s) {
             pfSeqDuration(s, 2.0f, 1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.03, 10.055, 10.08}, {0, 1, 2, -1}, PFSEQ_STOP, 0},
        {"per-child times", 3,
         [](void *s) {
             pfSeqTime(s, -1, 0.2);
             pfSeqTime(s, 1, 0.5);
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.21, 10.5, 10.71, 10.95}, {0, 1, 1, 2, 0}, PFSEQ_START, 1},
        {"a late clocking catches up", 3,
         [](void *s) {
             pfSeqTime(s, -1, 0.25);
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 11.2}, {0, 1}, PFSEQ_START, 1},
        {"zero times advance N+1 steps", 3,
         [](void *s) {
             pfSeqTime(s, -1, 0.0);
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.0}, {0, 1}, PFSEQ_START, 1},
        {"no repetitions", 3,
         [](void *s) {
             pfSeqMode(s, PFSEQ_START);
             pfSeqDuration(s, 1.0f, 0);
         },
         {10.0, 10.1}, {-1, -1}, PFSEQ_START, 0},
        {"a negative time pauses", 3,
         [](void *s) {
             pfSeqTime(s, 1, -1.0);
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.06, 10.5}, {0, 1, 1}, PFSEQ_PAUSE, 0},
        {"one child swinging stays on it", 1,
         [](void *s) {
             pfSeqInterval(s, PFSEQ_SWING, 0, 0);
             pfSeqDuration(s, 1.0f, -1);
             pfSeqMode(s, PFSEQ_START);
         },
         {10.0, 10.06, 10.11}, {0, 0, 0}, PFSEQ_START, -1},
    };
    for (const ClockCase &c : cases) {
        void *seq = seqWith(c.children);
        c.setup(seq);
        pftest::NotifyCapture cap;
        for (size_t k = 0; k < c.clocks.size(); k++) {
            S(seq)->pf_doFrame(c.clocks[k]);
            int passes = 0;
            EXPECT_EQ(pfGetSeqFrame(seq, &passes), c.frames[k]) << c.name << ", clocking " << k;
        }
        int passes = 0;
        pfGetSeqFrame(seq, &passes);
        EXPECT_EQ(pfGetSeqMode(seq), c.mode) << c.name;
        if (c.passes >= 0) {
            EXPECT_EQ(passes, c.passes) << c.name;
        }
        EXPECT_EQ(S(seq)->pf_shownChild(), c.frames.back()) << c.name;
    }
}

// A paused sequence is not clocked; resuming is pending until the next
// clocking, which restarts the schedule there and shows the next child.
TEST(Sequence, PauseAndResume)
{
    void *seq = seqWith(3);
    pfSeqTime(seq, 1, -1.0);
    pfSeqDuration(seq, 1.0f, -1);
    pfSeqMode(seq, PFSEQ_START);
    _pfClockSequences(_pfAppBuffer, 10.0);
    _pfClockSequences(_pfAppBuffer, 10.06);
    ASSERT_EQ(pfGetSeqMode(seq), PFSEQ_PAUSE);
    EXPECT_FALSE(S(seq)->pf_isClocked());
    _pfClockSequences(_pfAppBuffer, 20.0);
    EXPECT_EQ(pfGetSeqFrame(seq, nullptr), 1);
    pfSeqMode(seq, PFSEQ_RESUME);
    EXPECT_EQ(pfGetSeqMode(seq), PFSEQ_RESUME) << "pending reads as resumed";
    EXPECT_TRUE(S(seq)->pf_isClocked());
    _pfClockSequences(_pfAppBuffer, 30.0);
    EXPECT_EQ(pfGetSeqFrame(seq, nullptr), 2);
    EXPECT_EQ(pfGetSeqMode(seq), PFSEQ_RESUME);
    _pfClockSequences(_pfAppBuffer, 30.04);
    EXPECT_EQ(pfGetSeqFrame(seq, nullptr), 2) << "the schedule restarted at the resume";
    // Resuming a running sequence just runs on.
    pfSeqMode(seq, PFSEQ_RESUME);
    EXPECT_EQ(pfGetSeqMode(seq), PFSEQ_RESUME);
}

TEST(Sequence, SettingsReadBack)
{
    void *seq = seqWith(3);
    float speed = 0;
    int reps = 0;
    pfSeqDuration(seq, 2.0f, 5);
    pfGetSeqDuration(seq, &speed, &reps);
    EXPECT_FLOAT_EQ(speed, 2.0f);
    EXPECT_EQ(reps, 5);
    pfSeqDuration(seq, 0.0f, 5);
    pfGetSeqDuration(seq, &speed, &reps);
    EXPECT_FLOAT_EQ(speed, 1.0f) << "speed 0 is taken as 1";

    int mode = -1, b = -2, e = -2;
    pfGetSeqInterval(seq, &mode, &b, &e);
    EXPECT_EQ(mode, PFSEQ_CYCLE);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(e, 2) << "a negative end is the last child";
    // During an odd swing pass the interval reads backwards.
    pfSeqInterval(seq, PFSEQ_SWING, 0, -1);
    pfSeqDuration(seq, 1.0f, -1);
    pfSeqMode(seq, PFSEQ_START);
    for (double t : {10.0, 10.06, 10.11, 10.16})
        S(seq)->pf_doFrame(t);
    ASSERT_EQ(pfGetSeqFrame(seq, nullptr), 1);
    pfGetSeqInterval(seq, &mode, &b, &e);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(e, 0);

    // Times: the index is checked; new children take the default time;
    // a removed child's entry goes and the last stays doubled.
    pfSeqTime(seq, -1, 0.2);
    pfSeqTime(seq, 1, 0.5);
    EXPECT_DOUBLE_EQ(pfGetSeqTime(seq, 0), static_cast<double>(0.2f));
    EXPECT_DOUBLE_EQ(pfGetSeqTime(seq, 1), 0.5);
    EXPECT_EQ(pfGetSeqTime(seq, 3), 0.0);
    EXPECT_EQ(pfGetSeqTime(seq, -1), 0.0);
    pfAddChild(seq, pfNewGeode());
    EXPECT_DOUBLE_EQ(pfGetSeqTime(seq, 3), static_cast<double>(0.2f));
    pfSeqTime(seq, 3, 0.7);
    pfRemoveChild(seq, pfGetChild(seq, 1));
    const double left[] = {0.2f, 0.2f, 0.7f, 0.7f};
    for (int i = 0; i < 4; i++)
        EXPECT_DOUBLE_EQ(pfGetSeqTime(seq, i), left[i]) << i;
}

// A frame that no longer names a child shows none; a clocking that steps
// onto a missing child reports it and the next one starts over.
TEST(Sequence, AFrameBeyondTheChildrenShowsNone)
{
    void *seq = seqWith(3);
    pfSeqInterval(seq, PFSEQ_CYCLE, 0, 2);
    pfSeqDuration(seq, 1.0f, -1);
    pfSeqMode(seq, PFSEQ_START);
    for (double t : {10.0, 10.06, 10.11})
        S(seq)->pf_doFrame(t);
    ASSERT_EQ(pfGetSeqFrame(seq, nullptr), 2);
    pfRemoveChild(seq, pfGetChild(seq, 2));
    EXPECT_EQ(S(seq)->pf_shownChild(), -1);

    static std::vector<int> seen;
    seen.clear();
    auto record = [](pfTraverser *t, void *) {
        seen.push_back(t->node->getId());
        return 0;
    };
    for (int i = 0; i < 2; i++)
        pfNodeTravFuncs(pfGetChild(seq, i), PFTRAV_CULL, record, nullptr);
    pfCuller culler;
    pfMatrix view;
    view.makeIdent();
    culler.pf_setView(nullptr, nullptr, view, 0);
    culler.setRoot(N(seq));
    culler.nb_cull();
    EXPECT_TRUE(seen.empty());

    // An interval that outlives its last child.
    void *short2 = seqWith(3);
    pfSeqInterval(short2, PFSEQ_CYCLE, 0, 2);
    pfSeqDuration(short2, 1.0f, -1);
    pfSeqMode(short2, PFSEQ_START);
    S(short2)->pf_doFrame(10.0);
    S(short2)->pf_doFrame(10.06);
    pfRemoveChild(short2, pfGetChild(short2, 2));
    {
        pftest::NotifyCapture cap;
        S(short2)->pf_doFrame(10.11);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.texts()[0], "pfSequence: Frame 2 indexes out of child array 2.");
    }
    EXPECT_EQ(pfGetSeqFrame(short2, nullptr), -1);
    S(short2)->pf_doFrame(10.12);
    EXPECT_EQ(pfGetSeqFrame(short2, nullptr), 0) << "steps on from -1";

    // Clocking recovers the first sequence by itself: its end is the last
    // child, so it wraps.
    S(seq)->pf_doFrame(10.2);
    ASSERT_EQ(pfGetSeqFrame(seq, nullptr), 0);
    culler.setRoot(N(seq));
    culler.nb_cull();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], pftest::idOf(pfGetChild(seq, 0)));

    // No children: a start at the last child is frame -1, which no
    // per-child time belongs to.
    void *empty = pfNewSeq();
    pfSeqInterval(empty, PFSEQ_CYCLE, -1, -1);
    pfSeqTime(empty, 0, 0.1);
    pfSeqMode(empty, PFSEQ_START);
    pftest::NotifyCapture cap;
    S(empty)->pf_doFrame(10.0);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.texts()[0], "pfSequence: Frame -1 indexes out of child array 0.");
}

TEST(Sequence, TheSwingNotice)
{
    void *seq = seqWith(2);
    pfSeqInterval(seq, PFSEQ_SWING, 0, 1);
    pfSeqDuration(seq, 1.0f, -1);
    pfSeqMode(seq, PFSEQ_START);
    S(seq)->pf_doFrame(10.0);
    pftest::NotifyCapture cap;
    S(seq)->pf_doFrame(10.06);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.texts()[0], "SWING Sequence child: 1 -1");
    // A notice without a class word; a program that finds it noise sets
    // its level below notices (the framework's default does).
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_NOTICE);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_PRINT);
}

// The other processes' copies show what the application's clock chose.
TEST(Sequence, CopiesFollowTheClock)
{
    void *seq = seqWith(3);
    pfSeqDuration(seq, 1.0f, -1);
    pfSeqMode(seq, PFSEQ_START);
    pftest::cleanForFrame(seq);
    pftest::handOff();
    for (double t : {10.0, 10.06})
        S(seq)->pf_doFrame(t);
    pftest::handOff();
    auto *copy = pftest::copyOf<pfSequence>(seq);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nb_getFrame(nullptr), 1);
    EXPECT_EQ(copy->pf_shownChild(), 1);
    pfSeqDuration(seq, 1.0f, 0);
    pftest::handOff();
    EXPECT_EQ(copy->pf_shownChild(), -1) << "no repetitions hides the frame everywhere";
    // A clone is a sequence of its own, clocked with the others.
    void *clone = pfClone(seq, 0);
    ASSERT_NE(clone, seq);
    EXPECT_TRUE(N(clone)->isOfType(pfGetSeqClassType()));
    EXPECT_EQ(pfGetNumChildren(clone), 3);
    EXPECT_GE(_pfAppBuffer->sequenceList->search(S(clone)), 0);
}

// Application and intersection-style traversals follow the traverser's
// sequence selection: the shown child, every child, or none.
TEST(Sequence, TraversalsFollowTheSequenceMode)
{
    void *seq = seqWith(3);
    pfSeqDuration(seq, 1.0f, -1);
    pfSeqMode(seq, PFSEQ_START);
    S(seq)->pf_doFrame(10.0);
    S(seq)->pf_doFrame(10.06);
    std::vector<int> seen;
    struct Case {
        int mode;
        std::vector<int> children;
    } cases[] = {{0, {1}}, {0x10000, {0, 1, 2}}, {0x20000, {}}};
    static std::vector<int> *sink;
    sink = &seen;
    for (const Case &c : cases) {
        seen.clear();
        pfStackTraverser trav;
        trav.mode = c.mode;
        trav.preNode = [](pfTraverser *t) {
            sink->push_back(t->node->getId());
            return 0;
        };
        N(seq)->nb_traverse(&trav);
        std::vector<int> want{pftest::idOf(seq)};
        for (int i : c.children)
            want.push_back(pftest::idOf(pfGetChild(seq, i)));
        EXPECT_EQ(seen, want) << c.mode;
    }
}

} // namespace

} // namespace test_sequence
