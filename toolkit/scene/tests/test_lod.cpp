// Levels of detail: the evaluation's exact values, the children the cull
// takes with their fade values, the child operations' bookkeeping, the
// other traversals' modes, and LOD states with their names.
#include "culler.h"
#include "isector.h"
#include "pipe.h"
#include "channel.h"
#include "arenas.h"
#include "buffer.h"
#include "list.h"
#include "lod.h"
#include "lodstate.h"
#include "pftest.h"
#include "selecttest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using pftest::N;
using pftest::reachedNow;
using V = std::vector<int>;

// A channel here is a view handed through the channel hook. The cull
// reads a real channel (masks, cull mode, view); its LOD view is the fake.
struct FakeChannel {
    // The view that the channel hook hands out. Each test moves its eye, and sets its fade and
    // states, before it evaluates.
    pfLODView view;
    pfChannel *cullChan = nullptr;
    FakeChannel() { view.eye.set(0.0f, 0.0f, 0.0f); }
    // This is not a real channel. The pointer only passes through to fakeView, which casts it back
    // to FakeChannel.
    pfChannel *chan() { return reinterpret_cast<pfChannel *>(this); }
    // Builds a real channel on first use and sets its cull traversal mode to 0. The cull reads
    // masks, cull mode and view from it, and later calls return the same channel.
    pfChannel *forCull()
    {
        if (!cullChan) {
            cullChan = pfNewChan(new pfPipe(_pfAppBuffer, _pfSemaArena));
            cullChan->nb_setTravMode(PFTRAV_CULL, 0);
        }
        return cullChan;
    }
};
// The fixture's fake, so that the hook can recognise the real cull channel and still answer with
// the fake's view. It is null outside the fixture's tests.
FakeChannel *activeFake;

// Fills in the LOD view for a channel. For the active fake's real cull channel it gives the fake's
// view; otherwise it gives the view of the FakeChannel the pointer really is. It always returns 1.
int fakeView(const pfChannel *c, pfLODView *v)
{
    if (activeFake && c == activeFake->cullChan)
        *v = activeFake->view;
    else
        *v = reinterpret_cast<const FakeChannel *>(c)->view;
    return 1;
}

class LOD : public ::testing::Test {
protected:
    // For each test the library's LOD view hook is replaced by fakeView. TearDown puts the saved
    // hook back.
    void SetUp() override
    {
        saved = _pfLODViewOfChan;
        _pfLODViewOfChan = fakeView;
        activeFake = &ch;
    }
    void TearDown() override
    {
        _pfLODViewOfChan = saved;
        activeFake = nullptr;
    }
    pfLODViewFuncType saved = nullptr;

    // An LOD with `n` recording children and the given ranges.
    static void *lodWith(int n, std::initializer_list<float> ranges, int which = PFTRAV_CULL)
    {
        void *lod = pfNewLOD();
        pftest::addRecordingChildren(lod, n, which);
        // Ranges are stored at indices 0, 1, 2 and so on, in the order given, so n children
        // usually take n + 1 of them.
        int i = 0;
        for (float r : ranges)
            pfLODRange(lod, i++, r);
        return lod;
    }
    float at(void *lod, float distance, float fade = 0.0f)
    {
        // The eye moves along x only. With the centre at the origin, the measured distance is
        // exactly `distance`.
        ch.view.eye.set(distance, 0.0f, 0.0f);
        ch.view.fade = fade;
        return pfEvaluateLOD(lod, ch.chan(), nullptr);
    }
    FakeChannel ch;
};

TEST_F(LOD, EvaluationGivesTheBandAndTheFadeWithinIt)
{
    void *plain = lodWith(2, {0, 100, 200});
    void *fading = lodWith(2, {0, 100, 200});
    for (int i = 0; i < 3; i++)
        pfLODTransition(fading, i, 10.0f);
    void *fadeIn = lodWith(2, {20, 100, 200});
    pfLODTransition(fadeIn, 0, 10.0f);
    void *wide = lodWith(2, {0, 100, 200});
    pfLODTransition(wide, 1, 1000.0f);
    // Six ranges, but transitions only for the two children and one more.
    void *shortT = lodWith(2, {0, 100, 200, 300, 400, 500});
    // With ranges 0, 100 and 200, a distance of 150 gives band 1, and 200 or more gives -1. With
    // fade on and transitions of 10, 95 gives 0.5, while 85 gives a plain 0. Before a first range
    // of 20, 15 gives -0.5. A transition of 1000 still gives 0.5 at 50, and without transitions
    // 450 gives a whole 4.
    struct Case {
        void *lod;
        float distance, fade, value;
    } cases[] = {
        {plain, 50, 0, 0.0f},    {plain, 150, 0, 1.0f},   {plain, 200, 0, -1.0f}, {plain, 250, 0, -1.0f},
        {plain, 0, 0, 0.0f},     {fading, 95, 1, 0.5f},   {fading, 195, 1, 1.5f}, {fading, 85, 1, 0.0f},
        {fadeIn, 15, 1, -0.5f},  {fadeIn, 5, 1, -1.0f},   {fadeIn, 15, 0, -1.0f},
        {wide, 50, 1, 0.5f},     {shortT, 450, 1, 4.0f},  {shortT, 150, 1, 1.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(at(c.lod, c.distance, c.fade), c.value) << c.distance << " fade " << c.fade;
    // An LOD that has children but no ranges has no band at all.
    EXPECT_FLOAT_EQ(at(lodWith(2, {}), 0.0f), -1.0f) << "no ranges";
    pftest::NotifyCapture cap;
    // A null LOD is reported through the notifier and evaluates to 0, not -1.
    EXPECT_EQ(pfEvaluateLOD(nullptr, ch.chan(), nullptr), 0.0f);
    EXPECT_EQ(cap.texts().at(0), "pfEvaluateLOD() NULL pfLOD*.");
    // The centre is moved by the matrix before it is measured.
    pfMatrix m;
    // The matrix moves the centre from the origin to x = 100. The eye at 150 is then 50 away and
    // in band 0; without the matrix it would be 150 away and in band 1.
    m.makeTrans(100.0f, 0.0f, 0.0f);
    ch.view.eye.set(150.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(pfEvaluateLOD(plain, ch.chan(), &m), 0.0f);
    pfVec3 c(100.0f, 0.0f, 0.0f), out;
    // Setting the centre to the same point directly gives the same band with no matrix.
    pfLODCenter(plain, c);
    pfGetLODCenter(plain, out);
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_FLOAT_EQ(pfEvaluateLOD(plain, ch.chan(), nullptr), 0.0f);
}

// Scales multiply the squared distance: 4 doubles it. A state of the node's
// own combines with the channel's; an index picks from the channel's list.
TEST_F(LOD, StatesScaleTheDistance)
{
    void *lod = lodWith(2, {0, 100, 200});
    auto *own = new pfLODState;
    own->nb_setAttr(1, 4.0f);
    auto *chanState = new pfLODState;
    // With no state, 60 is below 100 and so in band 0.
    EXPECT_FLOAT_EQ(at(lod, 60), 0.0f);
    pfLODLODState(lod, own);
    EXPECT_EQ(pfGetLODLODState(lod), own);
    // A scale of 4 makes 60² × 4 = 14400, which is 120², so the distance falls in band 1.
    EXPECT_FLOAT_EQ(at(lod, 60), 1.0f);
    ch.view.state = chanState;
    chanState->nb_setAttr(1, 0.25f);
    // 4 × 0.25 = 1, which brings the distance back to 60.
    EXPECT_FLOAT_EQ(at(lod, 60), 0.0f) << "own scale times the channel's";
    ch.view.state = nullptr;
    pfLODLODState(lod, nullptr);
    pfLODLODStateIndex(lod, 1);
    EXPECT_EQ(pfGetLODLODStateIndex(lod), 1);
    EXPECT_FLOAT_EQ(at(lod, 60), -1.0f) << "no list to index";
    pfList *list = new pfList(pfList::EltSize, 2);
    list->add(chanState);
    list->add(own);
    // Index 1 picks `own`, the list's second entry, so the scale is 4 again.
    ch.view.stateList = list;
    EXPECT_FLOAT_EQ(at(lod, 60), 1.0f);
    pfLODLODStateIndex(lod, 2);
    EXPECT_FLOAT_EQ(at(lod, 60), -1.0f) << "an index past the list";
    ch.view.stateList = nullptr;
    pfDelete(list);
    pfDelete(chanState);

    // A deleted state is not used, before or after the sweep.
    pfLODLODStateIndex(lod, -1);
    pfLODLODState(lod, own);
    EXPECT_FLOAT_EQ(at(lod, 60), 1.0f);
    pfDelete(own);
    pftest::sweepAll();
    // The sweep clears the LOD's pointer to the deleted state. The distance goes back to an
    // unscaled 60.
    EXPECT_EQ(pfGetLODLODState(lod), nullptr);
    EXPECT_FLOAT_EQ(at(lod, 60), 0.0f);
}

// One child reached by the cull: the index it carries as data, and the mask on top of the culler's
// mode stack.
struct Culled {
    int child;
    float mask; // 2: none pushed
    bool operator==(const Culled &o) const { return child == o.child && mask == o.mask; }
};
std::vector<Culled> culled;
// Cull callback run for each child. The child's index travels as its traversal data, cast through
// intptr_t.
int recordFade(pfTraverser *t, void *data)
{
    auto *c = static_cast<pfCuller *>(t);
    culled.push_back({static_cast<int>(reinterpret_cast<intptr_t>(data)),
                      c->getModeDepth() > 0 ? c->getModes().msMask : 2.0f});
    return 0;
}

TEST_F(LOD, TheCullTakesOneChildOrFadesTwo)
{
    void *lod = pfNewLOD();
    for (int i = 0; i < 2; i++) {
        void *c = pfNewGroup();
        pfNodeTravFuncs(c, PFTRAV_CULL, recordFade, nullptr);
        pfNodeTravData(c, PFTRAV_CULL, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        pfAddChild(lod, c);
    }
    // Ranges 0, 100 and 200 with transitions of 10, the same as the fading evaluation cases.
    for (int i = 0; i < 3; i++)
        pfLODRange(lod, i, 100.0f * static_cast<float>(i));
    for (int i = 0; i < 3; i++)
        pfLODTransition(lod, i, 10.0f);
    // At 95 with fade on, child 0 is drawn at 0.5 and child 1 at -0.5. At 195 only child 1
    // appears, at 0.5, fading out. At 85 child 0 is drawn with no mode pushed, and at 250 nothing
    // is drawn.
    struct Case {
        float distance, fade;
        std::vector<Culled> want;
    } cases[] = {
        {50, 0, {{0, 2.0f}}},
        {150, 0, {{1, 2.0f}}},
        {250, 0, {}},
        {95, 1, {{0, 0.5f}, {1, -0.5f}}},
        {195, 1, {{1, 0.5f}}},
        {85, 1, {{0, 2.0f}}},
    };
    for (const Case &c : cases) {
        // The eye moves along y here, which gives the same distance from the centre at the origin.
        ch.view.eye.set(0.0f, c.distance, 0.0f);
        ch.view.fade = c.fade;
        pfCuller culler;
        culler.openStats = pfCuller::PFSTATS_CULL | pfCuller::PFSTATS_DB;
        pfMatrix view;
        view.makeIdent();
        culler.pf_setView(nullptr, nullptr, view, 0);
        culler.setChans(ch.forCull(), nullptr);
        culler.setRoot(N(lod));
        culled.clear();
        auto savedStats = _pfChanOpenStats;
        // For this cull the hook returns every statistic requested, so the counters checked below
        // are kept. The saved hook is restored right after.
        _pfChanOpenStats = [](pfChannel *, unsigned mask) { return mask; };
        culler.nb_cull();
        _pfChanOpenStats = savedStats;
        EXPECT_EQ(culled, c.want) << c.distance << " fade " << c.fade;
        EXPECT_EQ(culler.getModeDepth(), 0) << "every fade entry is popped";
        EXPECT_EQ(culler.stats[0][6], 1.0f);
        // An LOD is counted only when a child was taken. A fade is counted when two children share
        // it, or when child 1 fades out alone at 195.
        EXPECT_EQ(culler.cullStats[pfCuller::NC_LODS], c.want.empty() ? 0.0f : 1.0f);
        EXPECT_EQ(culler.cullStats[pfCuller::NC_FADES], c.want.size() == 2 || c.distance == 195 ? 1.0f : 0.0f);
    }
    // Child 0 fading in before the first range.
    pfLODRange(lod, 0, 20.0f);
    ch.view.eye.set(0.0f, 15.0f, 0.0f);
    ch.view.fade = 1.0f;
    pfCuller culler;
    culler.pf_setView(nullptr, nullptr, pfMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0);
    culler.setChans(ch.forCull(), nullptr);
    culler.setRoot(N(lod));
    culled.clear();
    culler.nb_cull();
    EXPECT_EQ(culled, (std::vector<Culled>{{0, -0.5f}}));
}

// Without a channel the cull measures from the culler's own eye.
TEST_F(LOD, PathsAndTheCullersOwnEye)
{
    void *lod = lodWith(2, {0, 100, 200});
    void *child1 = pfGetChild(lod, 1);
    pfCuller culler;
    // From -150 a normal cull picks child 1.
    pftest::cullFrom(culler, lod, pfVec3(0.0f, -150.0f, 0.0f));
    EXPECT_EQ(reachedNow(), V{1});
    struct Case {
        int pathMode, result;
        V culled;
    } cases[] = {{0x1, 2, {}}, {0x0, 0, {1}}, {0x2, 0, {1}}};
    for (const Case &c : cases) {
        EXPECT_EQ(pftest::cullPath(culler, {lod, child1}, c.pathMode, pfVec3(0.0f, -50.0f, 0.0f)), c.result);
        EXPECT_EQ(reachedNow(), c.culled) << c.pathMode;
    }
}

TEST_F(LOD, ChildOperationsKeepRangesAndTransitionsInStep)
{
    void *root = pfNewGroup(), *lod = lodWith(3, {0, 10, 20, 30});
    pfAddChild(root, lod);
    // Three children and four ranges give four transitions.
    EXPECT_EQ(pfGetLODNumTransitions(lod), 4);
    pfLODTransition(lod, 3, 7.0f);
    // Index -1 sets only the three children's transitions, so index 3 keeps 7. The value also
    // serves children added later.
    pfLODTransition(lod, -1, 5.0f);
    const float afterAll[] = {5, 5, 5, 7};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pfGetLODTransition(lod, i), afterAll[i]) << i;
    pfLODTransition(lod, -2, 9.0f);
    EXPECT_EQ(pfGetLODNumTransitions(lod), 4) << "other negative indices store nothing";
    pftest::cleanForFrame(root);
    pftest::handOff();

    // Removing child 1 turns ranges 0, 10, 20, 30 into 0, 10, 30. The count stays 4, with 30
    // repeated.
    pfRemoveChild(lod, pfGetChild(lod, 1));
    const float ranges[] = {0, 10, 30, 30};
    ASSERT_EQ(pfGetLODNumRanges(lod), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pfGetLODRange(lod, i), ranges[i]) << i;
    pfAddChild(lod, pfNewGroup());
    pfAddChild(lod, pfNewGroup());
    // Four children now have five transitions.
    EXPECT_EQ(pfGetLODNumTransitions(lod), 5);
    EXPECT_EQ(pfGetLODTransition(lod, 4), 5.0f) << "a later child gets the default transition";
    pfInsertChild(lod, 0, pfNewGroup());
    EXPECT_EQ(pfGetLODNumTransitions(lod), 6);
    EXPECT_EQ(pfGetLODTransition(lod, 0), 0.0f) << "inserted first with range 0 at zero";

    // The other buffer's copy follows every change.
    pftest::cleanForFrame(root);
    pftest::handOff();
    pfLOD *copy = pftest::copyOf<pfLOD>(lod);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getNumTransitions(), pfGetLODNumTransitions(lod));
    for (int i = 0; i < copy->getNumTransitions(); i++)
        EXPECT_EQ(copy->nb_getTransition(i), pfGetLODTransition(lod, i));
    // After the adds and the insert, the first four ranges are still the ones left by the removal.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(copy->nb_getRange(i), ranges[i]);

    pftest::NotifyCapture cap;
    pfLODRange(lod, -1, 99.0f);
    EXPECT_EQ(pfGetLODNumRanges(lod), 4) << "a negative range index is ignored";
    // Each out-of-range read returns -1 and notifies once.
    EXPECT_EQ(pfGetLODRange(lod, 4), -1.0f);
    EXPECT_EQ(pfGetLODTransition(lod, -1), -1.0f);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfGetLODRange: Bad index 4.", "pfGetLODTransition: Bad index -1."}));
}

TEST_F(LOD, OtherTraversalsFollowTheTraversersLODMode)
{
    // With no channel, child 0 is reached when the ranges start at 0. Nothing is reached when they
    // start at 5 or when there is only one range. Mode 0x100000 reaches all three, adding 0x200000
    // to it reaches none, and 0x200000 alone acts like 0.
    struct Case {
        std::vector<float> ranges;
        int mode;
        V reached;
    } cases[] = {{{0, 10}, 0, {0}},        {{0, 10}, 0x200000, {0}},        {{5, 10}, 0, {}},
                 {{0}, 0, {}},             {{0, 10}, 0x100000, {0, 1, 2}},  {{0, 10}, 0x300000, {}}};
    for (const Case &c : cases) {
        void *lod = lodWith(3, {}, PFTRAV_APP);
        for (size_t i = 0; i < c.ranges.size(); i++)
            pfLODRange(lod, static_cast<int>(i), c.ranges[i]);
        pftest::cleanForFrame(lod);
        pfStackTraverser trav;
        trav.mode = c.mode;
        N(lod)->nb_app(&trav);
        EXPECT_EQ(reachedNow(), c.reached) << c.mode;
    }
}

// In evaluating mode the intersection takes the chosen child and the next
// one, the coarsest only once.
TEST_F(LOD, AnEvaluatingIntersectionTakesTheChosenChildren)
{
    void *lod = pfNewLOD();
    pftest::addRecordingChildren(lod, 2, PFTRAV_ISECT, true);
    for (int i = 0; i < 3; i++)
        pfLODRange(lod, i, 100.0f * static_cast<float>(i));
    _pfSegSet set;
    // Zeroing the set first leaves no stray values in the unused segments. activeMask 1 then
    // enables segs[0] alone.
    memset(static_cast<void *>(&set), 0, sizeof set);
    set.isectMask = 0xffffffffu;
    set.activeMask = 1;
    set.mode = PFSEG_PRIMS;
    set.segs[0].pos.set(0.0f, -5.0f, 0.0f);
    set.segs[0].dir.set(0.0f, 1.0f, 0.0f);
    set.segs[0].length = 10.0f;
    struct Case {
        float distance;
        V reached;
    } cases[] = {{50, {0, 1}}, {150, {1}}, {250, {}}};
    for (const Case &c : cases) {
        ch.view.eye.set(c.distance, 0.0f, 0.0f);
        pfHit **hits[32] = {};
        // Passing the fake channel evaluates the LOD from the fake's eye.
        N(lod)->pf_isect(&set, hits, ch.chan(), nullptr);
        EXPECT_EQ(reachedNow(), c.reached) << c.distance;
    }
    // With 0x100000 added and no channel, both children are intersected.
    set.mode = PFSEG_PRIMS | 0x100000;
    pfHit **hits[32] = {};
    pfNodeIsectSegs(lod, &set, hits);
    EXPECT_EQ(reachedNow(), (V{0, 1}));
}

TEST_F(LOD, FlatteningMovesTheCentreAndClonesKeepTheSettings)
{
    pfMatrix m;
    m.makeTrans(5.0f, 0.0f, 0.0f);
    void *root = pfNewGroup(), *scs = pfNewSCS(m), *lod = lodWith(2, {0, 10, 20});
    // -1 sets the transitions of both children to 3.
    pfLODTransition(lod, -1, 3.0f);
    pfAddChild(root, scs);
    pfAddChild(scs, lod);
    // Flattening folds the SCS translation into the LOD's centre, moving it from the origin to x =
    // 5.
    pfFlatten(root, 0);
    pfVec3 c;
    pfGetLODCenter(lod, c);
    EXPECT_EQ(c[0], 5.0f);
    void *clone = pfClone(lod, 0);
    EXPECT_EQ(pfGetNumChildren(clone), 2);
    EXPECT_EQ(pfGetLODNumRanges(clone), 3);
    EXPECT_EQ(pfGetLODTransition(clone, 1), 3.0f);
    pfGetLODCenter(clone, c);
    EXPECT_EQ(c[0], 5.0f);
    pfAddChild(clone, pfNewGroup());
    EXPECT_EQ(pfGetLODTransition(clone, 3), 1.0f) << "the clone's default transition is 1";
}

TEST(LODState, NamesAreFoundOnlyWhenUnique)
{
    auto *a = new pfLODState, *b = new pfLODState;
    EXPECT_EQ(a->nb_setName("lods-near"), 1);
    EXPECT_EQ(pfLODState::nb_find("lods-near"), a);
    // A second state with the same name gets 0, and find then returns neither state.
    EXPECT_EQ(b->nb_setName("lods-near"), 0);
    EXPECT_EQ(pfLODState::nb_find("lods-near"), nullptr);
    // Renaming b makes the first name unique again, so find returns a.
    EXPECT_EQ(b->nb_setName("lods-far"), 1);
    EXPECT_EQ(pfLODState::nb_find("lods-near"), a);
    EXPECT_EQ(pfLODState::nb_find("lods-far"), b);
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfLODState::nb_find(nullptr), nullptr);
    EXPECT_EQ(cap.texts().at(0), "pfFindNode(): Null name.");
    // Deleting unregisters the name at once, before the sweep.
    pfDelete(b);
    EXPECT_EQ(pfLODState::nb_find("lods-far"), nullptr);
    pfDelete(a);
    pftest::sweepAll();
    EXPECT_EQ(pfLODState::nb_find("lods-near"), nullptr);
    // Keys take bytes unsigned.
    EXPECT_EQ(pfLODState::pf_getNameKey("\xe9"), 0xe9);
    EXPECT_EQ(pfLODState::pf_getNameKey(nullptr), -1);
}

TEST(LODState, AttributesAndNameReachTheCopies)
{
    auto *s = new pfLODState;
    pftest::handOff();
    auto *copy = static_cast<pfLODState *>(pftest::downstream()->pf_getCopy(s->getId()));
    ASSERT_NE(copy, nullptr);
    pftest::NotifyCapture cap;
    // Attribute 8 is unknown: both the set and the get notify, and the get returns -1.
    s->nb_setAttr(8, 3.0f);
    EXPECT_EQ(s->nb_getAttr(8), -1.0f);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfLODStateAttr() Unknown attribute 8.",
                                                      "pfLODStateAttr() Unknown attribute 8."}));
    // Searches the application buffer's first update list for an attribute record carrying this
    // state's id.
    const pfUpdateList *l = _pfAppBuffer->lists[0];
    bool recorded = false;
    for (int i = 0; i < l->getNumRecs(); i++)
        recorded |= l->getRec(i)->id == s->getId() && l->getRec(i)->code == PFLODS_UPD_ATTRS;
    EXPECT_TRUE(recorded) << "a refused attribute still records";
    s->nb_setAttr(2, 3.0f);
    s->nb_setName("lods-copied");
    pftest::handOff();
    EXPECT_EQ(copy->nb_getAttr(2), 3.0f);
    EXPECT_EQ(copy->getName(), s->getName()) << "copies share the name block";
    EXPECT_EQ(pfLODState::nb_find("lods-copied"), s);
    pfDelete(s);
    pftest::sweepAll();
}

} // namespace
