// Channel computations: defaults, fields of view, near pixel distance and
// LOD multiplier, viewport, view offsets, containment, sharing, stress,
// bins and settings.
#include <gtest/gtest.h>

#include "frustum.h"
#include "light.h"
#include "lod.h"
#include "state.h"
#include <GL/gl.h>
#include "mathexpect.h"
#include "pfpipeline.h"
#include "node.h"
#include "pfscene.h"
#include "pfpwin.h"
#include "polytope.h"
#include "pftest.h"
#include "pipetest.h"
#include "stagetest.h"

#include <cmath>

namespace {

constexpr float Tol = 1e-4f;

// Each TEST_F builds a fresh pipe and one channel on it, so a pipe's channel count starts at
// exactly one.
struct ChannelTest : ::testing::Test {
    pfPipe *pipe = pftest::newPipe();
    pfChannel *c = pfNewChan(pipe);
};

// pfNewChan gives a full-unit viewport, a 45 degree horizontal field, near and far of 1 and 1000,
// and a line of sight along +Y. It also turns every traversal mask on, leaves no pipe window, and
// sets a stress pixel limit of 1.
TEST_F(ChannelTest, NewChannelDefaults)
{
    ASSERT_NE(c, nullptr);
    float l, r, b, t;
    pfGetChanViewport(c, &l, &r, &b, &t);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(t, 1.0f);
    float h, v;
    pfGetChanFOV(c, &h, &v);
    EXPECT_NEAR(h, 45.0f, Tol);
    // This is the same mode the table below gets when only the horizontal angle is given.
    EXPECT_EQ(pfGetChanAutoAspect(c), 2);
    float n, f;
    pfGetChanNearFar(c, &n, &f);
    EXPECT_EQ(n, 1.0f);
    EXPECT_EQ(f, 1000.0f);
    // Index 1 is the Y component of the line of sight.
    EXPECT_NEAR(c->getLineOfSight()[1], 1.0f, Tol);
    // The default share mask is compared as a whole. Later tests clear single bits of it (0x1,
    // 0x8000) to stop sharing one attribute.
    EXPECT_EQ(pfGetChanShare(c), 0x875F7u);
    // Every traversal mask starts enabled, the intersection one included.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pfGetChanTravMask(c, i), 0xffffffffu) << i;
    EXPECT_EQ(pfGetChanTravMode(c, PFTRAV_CULL), 7);
    EXPECT_EQ(pfGetChanTravMode(c, PFTRAV_DRAW), 1);
    EXPECT_EQ(pfGetChanPipe(c), pipe);
    EXPECT_EQ(pfGetPipeNumChans(pipe), 1);
    // The index is -1 until pfAddChan puts the channel in a pipe window.
    EXPECT_EQ(pfGetChanPWinIndex(c), -1);
    EXPECT_FLOAT_EQ(pfGetChanLODAttr(c, PFLOD_STRESS_PIX_LIMIT), 1.0f);
}

// Each row sets an angle pair, then checks the auto-aspect mode it selects and the angles read
// back. Horizontal only gives mode 2, vertical only gives 1, both give 0, and both zero give 1
// with a 45 degree vertical angle.
TEST_F(ChannelTest, FieldOfViewTable)
{
    struct Case {
        float h, v;
        int autoAspect;
        float wantH, wantV; // negative: not checked
    } cases[] = {
        {60, -1, 2, 60, -1},
        {-1, 40, 1, -1, 40},
        {0, 0, 1, -1, 45},
        {90, 60, 0, 90, 60},
    };
    for (const Case &k : cases) {
        pfChanFOV(c, k.h, k.v);
        EXPECT_EQ(pfGetChanAutoAspect(c), k.autoAspect) << k.h << "," << k.v;
        float h, v;
        pfGetChanFOV(c, &h, &v);
        // Rows leave an axis unchecked by giving a negative wanted angle.
        if (k.wantH > 0) {
            EXPECT_NEAR(h, k.wantH, Tol) << k.h << "," << k.v;
        }
        if (k.wantV > 0) {
            EXPECT_NEAR(v, k.wantV, Tol) << k.h << "," << k.v;
        }
    }
    // The same values again change nothing, even after the auto-aspect moved.
    pfChanAutoAspect(c, 2);
    pfChanFOV(c, 90, 60);
    // Had the repeated call re-derived the mode, it would read 0, as the last table row does for
    // the same pair.
    EXPECT_EQ(pfGetChanAutoAspect(c), 2);
}

// The near distance matches half the width over tan(22.5 degrees): 512 / 0.4142 ≈ 1236.08. Halving
// the width halves it and doubles the frustum factor. The multiplier is the factor squared: 2
// gives 4, and 4 gives 16. Zero angles take the orthographic path, where everything is 1. With
// weight 0 and scale 2, the factor drops out and the scale squared gives 4.
TEST(ChannelNearPix, Table)
{
    struct Case {
        int w, h;
        float fovH, fovV;
        float npd, factor, mult;
    } cases[] = {
        {1024, 100, 45, 45, 1236.0773f, 1.0f, 1.0f},
        {512, 50, 45, 45, 618.03864f, 2.0f, 4.0f},
        {256, 20, 45, 45, 309.0193f, 4.0f, 16.0f},
        {1024, 100, 0, 0, 1.0f, 1.0f, 1.0f}, // orthographic
    };
    for (const Case &k : cases) {
        // Weight and LOD scale are both 1 here, so neither changes the factor.
        pfNearPix r = _pfCalcNearPix(k.w, k.h, k.fovH, k.fovV, 1.0f, 1.0f);
        // The tolerance is wider because the distances run into the thousands.
        EXPECT_NEAR(r.nearPixDist, k.npd, 1e-2f) << k.w;
        EXPECT_NEAR(r.frustFactor, k.factor, Tol) << k.w;
        EXPECT_NEAR(r.lodMult, k.mult, 1e-3f) << k.w;
    }
    // The weight blends the factor in; the LOD scale squares in.
    EXPECT_NEAR(_pfCalcNearPix(512, 50, 45, 45, 0.0f, 2.0f).lodMult, 4.0f, Tol);
}

TEST_F(ChannelTest, NearPixelDistanceFollowsTheWindow)
{
    pfPipeWindow *pw = pfNewPWin(pipe);
    pfAddChan(pw, c);
    EXPECT_EQ(pfGetChanPWin(c), pw);
    // The full viewport on a 1024 wide window gives the first table row's values.
    pfPWinSize(pw, 1024, 768);
    EXPECT_NEAR(c->pf_getNearPixDist(), 1236.0773f, 1e-2f);
    EXPECT_NEAR(c->pf_getLODMult(), 1.0f, Tol);
    // A half-width viewport is 512 pixels, so the factor is 2 and the multiplier is 2 × 2 = 4.
    pfChanViewport(c, 0.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(c->pf_getLODMult(), 4.0f, 1e-3f);
    // An orthographic projection pins both values to 1, whatever the viewport.
    pfMakeOrthoChan(c, -1, 1, -1, 1);
    EXPECT_EQ(c->pf_getNearPixDist(), 1.0f);
    EXPECT_EQ(c->pf_getLODMult(), 1.0f);
    int w, h;
    // The size is the viewport fraction times the window: 0.5 × 1024 = 512 and 1 × 768 = 768.
    pfGetChanSize(c, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 768);
}

TEST_F(ChannelTest, WindowOfUnknownSizeIsMeasuredAsTheScreen)
{
    // Until the window reports its size the screen stands in, so the LOD
    // multiplier never becomes infinite or negative.
    pfPipeWindow *pw = pfNewPWin(pipe);
    pfAddChan(pw, c);
    // pfPWinSize is never called, so these values come from the screen.
    EXPECT_GT(c->pf_getNearPixDist(), 0.0f);
    EXPECT_TRUE(std::isfinite(c->pf_getLODMult()));
    EXPECT_GT(c->pf_getLODMult(), 0.0f);
}

TEST_F(ChannelTest, SizeAndOriginWithoutWindowAreZero)
{
    // The sentinels of 7 show that the getters write zeros and do not leave the outputs as they
    // were.
    int x = 7, y = 7, w = 7, h = 7;
    pfGetChanOrigin(c, &x, &y);
    pfGetChanSize(c, &w, &h);
    EXPECT_EQ(x + y + w + h, 0);
}

TEST_F(ChannelTest, BadViewportIsRefused)
{
    pftest::NotifyCapture cap;
    // Left equal to right makes an empty viewport.
    pfChanViewport(c, 0.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_TRUE(cap.contains("pfChanViewport() Bad viewport (0.500000, 0.500000, 0.000000, 1.000000)"));
    float l, r, b, t;
    pfGetChanViewport(c, &l, &r, &b, &t);
    // Right is still 1, so the default viewport survived the refused call.
    EXPECT_EQ(r, 1.0f);
}

TEST_F(ChannelTest, ViewOffsetsAndSmallValues)
{
    pfVec3 zero(0, 0, 0), head(0, 0, 0), hpr(90, 0, 0);
    pfChanViewOffsets(c, zero, hpr);
    // A nonzero heading offset sets flag bit 0x1.
    EXPECT_TRUE(c->getFlags() & 0x1);
    // A heading turns +X toward +Y, so the forward axis turns to -X.
    EXPECT_NEAR(c->getLineOfSight()[0], -1.0f, Tol);
    EXPECT_NEAR(c->getLineOfSight()[1], 0.0f, Tol);
    pfChanViewOffsets(c, zero, head);
    // Zero offsets clear the bit again, and the offset view matrix then equals the plain one.
    EXPECT_FALSE(c->getFlags() & 0x1);
    pfMatrix view, off;
    pfGetChanViewMat(c, view);
    pfGetChanOffsetViewMat(c, off);
    // memcmp demands identical bytes, not nearly equal values.
    EXPECT_EQ(memcmp(&view, &off, sizeof view), 0);

    pfMatrix m;
    m.makeIdent();
    m[3][0] = 5e-8f;
    m[3][1] = 3.0f;
    pfChanViewMat(c, m);
    pfGetChanViewMat(c, view);
    // The stored matrix has 5e-8 flushed to exactly 0, while 3 is kept.
    EXPECT_EQ(view[3][0], 0.0f);
    EXPECT_EQ(view[3][1], 3.0f);
    pfVec3 xyz, angles;
    pfGetChanView(c, xyz, angles);
    EXPECT_NEAR(xyz[1], 3.0f, Tol);
}

TEST_F(ChannelTest, Containment)
{
    // The default view looks along +Y, so a point 10 ahead is inside and one 10 behind is not.
    EXPECT_NE(pfChanContainsPt(c, pfVec3(0, 10, 0)), 0);
    EXPECT_EQ(pfChanContainsPt(c, pfVec3(0, -10, 0)), 0);
    // A cull volume that keeps only y > 20 takes over the tests.
    pfPolytope *vol = new (_pfSharedArena) pfPolytope;
    _pfPlane plane;
    plane.normal.set(0, -1, 0);
    plane.offset = -20.0f;
    vol->setFacet(0, &plane);
    pfChanCullPtope(c, vol);
    EXPECT_EQ(pfChanContainsPt(c, pfVec3(0, 10, 0)), 0);
    EXPECT_NE(pfChanContainsPt(c, pfVec3(0, 30, 0)), 0);
    // A null volume removes the cull polytope, and containment follows the frustum again.
    pfChanCullPtope(c, nullptr);
    EXPECT_NE(pfChanContainsPt(c, pfVec3(0, 10, 0)), 0);
    // The test deletes the polytope itself once the channel no longer holds it.
    pfDelete(vol);
}

TEST_F(ChannelTest, SharedFieldOfView)
{
    pfChannel *o = pfNewChan(pipe);
    // Attaching makes o follow c's field of view while c's share bit 0x1 is set.
    EXPECT_EQ(pfAttachChan(c, o), 1);
    pfChanFOV(c, 70, -1);
    float h;
    pfGetChanFOV(o, &h, nullptr);
    EXPECT_NEAR(h, 70.0f, Tol);
    // Without the bit on the caller the other keeps its own.
    pfChanShare(c, pfGetChanShare(c) & ~0x1u);
    pfChanFOV(c, 30, -1);
    pfGetChanFOV(o, &h, nullptr);
    EXPECT_NEAR(h, 70.0f, Tol);
}

TEST_F(ChannelTest, AttachMergesGroupsWhole)
{
    pfChannel *b = pfNewChan(pipe), *cc = pfNewChan(pipe);
    EXPECT_EQ(pfAttachChan(b, cc), 1);
    pfChanFOV(c, 80, -1);
    pfChanNearFar(c, 2, 500);
    // Attaching c to b pulls in all of b's group and pushes c's field of view and near/far onto
    // both of them.
    EXPECT_EQ(pfAttachChan(c, b), 1);
    for (pfChannel *x : {c, b, cc})
        EXPECT_EQ(x->pf_getShareGroup().count, 2);
    for (pfChannel *x : {b, cc}) {
        float h, n, f;
        pfGetChanFOV(x, &h, nullptr);
        pfGetChanNearFar(x, &n, &f);
        EXPECT_NEAR(h, 80.0f, Tol);
        EXPECT_EQ(n, 2.0f);
        EXPECT_EQ(f, 500.0f);
    }
    // Attaching a channel to itself is refused with -1.
    EXPECT_EQ(pfAttachChan(c, c), -1);
    EXPECT_EQ(pfDetachChan(c, b), 1);
    // After the detach, b is alone (0) and c keeps cc (1).
    EXPECT_EQ(b->pf_getShareGroup().count, 0);
    EXPECT_EQ(c->pf_getShareGroup().count, 1);
    // A second detach returns 0 because b is no longer in c's group.
    EXPECT_EQ(pfDetachChan(c, b), 0);
}

TEST_F(ChannelTest, SharedLODMultiplierTakesTheGroupMaximum)
{
    pfChannel *o = pfNewChan(pipe);
    pfPipeWindow *pw = pfNewPWin(pipe);
    pfAddChan(pw, c);
    pfAddChan(pw, o);
    pfPWinSize(pw, 1024, 768);
    // On the 1024 by 768 window, o's half viewport gives multiplier 4 and c's full one gives 1.
    pfChanViewport(o, 0.0f, 0.5f, 0.0f, 1.0f);
    pfChanShare(o, pfGetChanShare(o) & ~0x8000u); // keep the viewports apart
    // c copies o's mask, so neither shares viewports and o keeps its half width.
    pfChanShare(c, pfGetChanShare(o));
    EXPECT_EQ(pfAttachChan(c, o), 1);
    // Attaching may already have equalized the pair. Either way, the larger value is 4.
    float big = std::max(c->pf_getLODMult(), o->pf_getLODMult());
    EXPECT_NEAR(big, 4.0f, 1e-3f);
    // Recomputing for frame 7 spreads the group maximum, so c, whose own value is 1, ends at 4.
    c->pf_computeLODMult(7);
    o->pf_computeLODMult(7);
    EXPECT_NEAR(c->pf_getLODMult(), big, Tol);
    EXPECT_NEAR(o->pf_getLODMult(), big, Tol);
}

TEST_F(ChannelTest, StressFilter)
{
    // The default filter (scale 0) keeps 1 whatever the load.
    c->load = 5.0f;
    // With filter scale 0, a load of 5 still leaves the stress at 1.
    c->pf_computeLODMult(1);
    EXPECT_EQ(pfGetChanStress(c), 1.0f);
    // A set stress is read once, clamped, then the filter resumes.
    pfChanStress(c, 500.0f);
    c->pf_computeStress(2);
    // The set value of 500 is clamped to 100.
    EXPECT_EQ(pfGetChanStress(c), 100.0f);
    // The arguments are read back as frac, low, high, scale and max.
    pfChanStressFilter(c, 1.0f, 0.6f, 0.8f, 0.5f, 100.0f);
    c->load = 0.7f;
    // A load of 0.7 lies between 0.6 and 0.8, so the stress holds at 100.
    c->pf_computeStress(3);
    EXPECT_EQ(pfGetChanStress(c), 100.0f);
    c->load = 0.1f;
    c->pf_computeStress(4);
    // Below the low bound with scale 0.5, the stress falls from 100 to 50.
    EXPECT_EQ(pfGetChanStress(c), 50.0f);

    pfChanStressFilter(c, 1.0f, 0.9f, 0.5f, 0.1f, 10.0f);
    float frac, lo, hi, scale, mx;
    pfGetChanStressFilter(c, &frac, &lo, &hi, &scale, &mx);
    // The bounds were passed as 0.9, 0.5 and come back sorted.
    EXPECT_EQ(lo, 0.5f);
    EXPECT_EQ(hi, 0.9f);
    pfChanStress(c, 1.0f);
    // The set value 1 is read once at frame 5. Later frames filter from it.
    c->pf_computeStress(5);
    c->load = 0.95f;
    c->pf_computeStress(6);
    // Above the high bound with scale 0.1, each frame multiplies the stress by 1.1: 1 → 1.1 →
    // 1.21.
    EXPECT_NEAR(pfGetChanStress(c), 1.1f, Tol);
    c->pf_computeStress(7);
    EXPECT_NEAR(pfGetChanStress(c), 1.21f, Tol);
}

TEST_F(ChannelTest, HistoryLengthFollowsTheFrameRate)
{
    struct Case {
        float rate;
        int n;
    } cases[] = {{60, 180}, {20, 60}, {0.5f, 0}, {100, 180}};
    for (const Case &k : cases) {
        pipe->frameRate = k.rate;
        EXPECT_EQ(c->pf_historyLength(), k.n) << k.rate;
    }
    pipe->frameRate = 0.5f;
    c->pf_computeStress(1);
    // With an empty history, the first entry reads -1 after a stress step.
    EXPECT_EQ(c->pf_getStressHistory()[0], -1.0f);
}

TEST_F(ChannelTest, Bins)
{
    const int tokens[] = {10, 4, 11, -1};
    // An unset bin reports -99.
    EXPECT_EQ(pfGetChanBinSort(c, 4, nullptr), -99);
    pfChanBinSort(c, 5, 1, tokens);
    EXPECT_EQ(pfGetChanBinSort(c, 5, nullptr), 1);
    // Slot 0 keeps 77, so the getter writes tokens from index 1 onward, terminator included.
    int out[8] = {77, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pfGetChanBinSort(c, 5, out), 1);
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[3], 11);
    EXPECT_EQ(out[4], -1);
    // Bins 0 and 1 come with sort modes 1 and 3.
    EXPECT_EQ(pfGetChanBinSort(c, 0, nullptr), 1);
    EXPECT_EQ(pfGetChanBinSort(c, 1, nullptr), 3);

    // Copies the channel's draw-order list into a vector for comparison.
    auto order = [&] {
        std::vector<int> v;
        const pfIntList *l = c->pf_getDrawOrder();
        for (int i = 0; i < l->count; i++)
            v.push_back(l->array[i]);
        return v;
    };
    // Order 5 puts bin 2 after bins 0 and 1.
    pfChanBinOrder(c, 2, 5);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
    pfChanBinOrder(c, 3, 0);
    // Order 0 puts bin 3 after bin 0, which has the same order, and ahead of bins 1 and 2.
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 1, 2}));
    // A bin given an order again moves instead of being listed twice.
    pfChanBinOrder(c, 2, 0);
    // Bin 2 moves to order 0, behind 0 and 3 and ahead of 1.
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(pfGetChanBinOrder(c, 2), 0);
}

TEST_F(ChannelTest, TooManySortTokensAreRefused)
{
    // 63 tokens plus the terminator are one too many.
    std::vector<int> tokens(63, 4);
    tokens.push_back(-1);
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfChanBinSort(c, 2, 1, tokens.data()), -1);
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_EQ(pfGetChanBinSort(c, 2, nullptr), -1); // untouched block
    tokens.erase(tokens.begin()); // 62 fit
    // With 62 tokens plus the terminator, the call succeeds with 0.
    EXPECT_EQ(pfChanBinSort(c, 2, 1, tokens.data()), 0);
}

TEST_F(ChannelTest, TraversalSettings)
{
    pfChanFuncType def = pfGetChanTravFunc(c, PFTRAV_CULL);
    auto mine = [](pfChannel *, void *) {};
    pfChanTravFunc(c, PFTRAV_CULL, mine);
    // The unary plus turns the captureless lambda into a plain function pointer for comparison.
    EXPECT_EQ(pfGetChanTravFunc(c, PFTRAV_CULL), +mine);
    pfChanTravFunc(c, PFTRAV_CULL, nullptr);
    // A null function restores the default read at the start.
    EXPECT_EQ(pfGetChanTravFunc(c, PFTRAV_CULL), def);

    // Indices outside the record are refused, never written or read.
    pftest::NotifyCapture cap;
    // Index 4 lies past the four masks. The next three calls use types 0 and 7, and each of the
    // four calls warns once.
    pfChanTravMask(c, 4, 0);
    pfChanTravFunc(c, 0, mine);
    EXPECT_EQ(pfGetChanTravFunc(c, 7), nullptr);
    EXPECT_EQ(pfGetChanTravMode(c, 0), -1);
    EXPECT_EQ(cap.count(), 4u);
    EXPECT_TRUE(cap.contains("pfChannel::nb_setTravFunc() Bad traversal type 0"));
    EXPECT_TRUE(cap.contains("pfChannel::nb_setTravMode() Bad traversal type 0"));
}

TEST_F(ChannelTest, LODAttributes)
{
    EXPECT_FLOAT_EQ(pfGetChanLODAttr(c, 4), 1.0f);
    pfChanLODAttr(c, 4, 3.0f);
    EXPECT_FLOAT_EQ(pfGetChanLODAttr(c, 4), 3.0f);
    pfChanLODAttr(c, 2, 2.0f);
    EXPECT_FLOAT_EQ(pfGetChanLODAttr(c, 2), 2.0f);
    pftest::NotifyCapture cap;
    pfChanLODAttr(c, 9, 1.0f);
    // Attribute 9 is out of range: the setter warns, and the getter warns and returns -1.
    EXPECT_EQ(pfGetChanLODAttr(c, 9), -1.0f);
    EXPECT_TRUE(cap.contains("pfChanLODAttr() Bad attribute 9"));
    EXPECT_TRUE(cap.contains("pfGetChanLODAttr() Bad attribute 9"));
}

TEST_F(ChannelTest, ChannelData)
{
    void *a = pfAllocChanData(c, 10);
    // A second request of the same size returns the existing block.
    EXPECT_EQ(pfAllocChanData(c, 10), a);
    // A request of 10 bytes reports 12, so the block is rounded up.
    EXPECT_EQ(pfGetChanDataSize(c), 12u);
    // A block the other stages could not read is refused.
    pftest::NotifyCapture cap;
    int local[4] = {};
    // A stack array is refused with one warning, and the allocated block stays in place.
    pfChanData(c, local, sizeof local);
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_EQ(pfGetChanData(c), a);
}

TEST_F(ChannelTest, StatsMode)
{
    pftest::NotifyCapture cap;
    // Mode 2 is unknown, so the call returns 0 and warns.
    EXPECT_EQ(pfChanStatsMode(c, 2, 1), 0);
    EXPECT_TRUE(cap.contains("pfChanStatsMode: unknown mode 0x2.\n"));
    EXPECT_EQ(pfChanStatsMode(c, 1, 0x1ffffff), 1);
    // The given mask 0x1ffffff is stored cut to its low 24 bits.
    EXPECT_EQ(c->getStatsMode(), 0xffffffu);
}

TEST_F(ChannelTest, UpdatesReachTheDownstreamCopy)
{
    pfChanFOV(c, 60, -1);
    pfChanViewport(c, 0.25f, 0.75f, 0.0f, 1.0f);
    void *d = pfAllocChanData(c, 8);
    static_cast<int *>(d)[0] = 42;
    // pfPassChanData marks the block to travel. handOff then copies the channel into the
    // downstream buffer.
    pfPassChanData(c);
    pftest::handOff();
    auto *copy = static_cast<pfChannel *>(pftest::downstream()->pf_getCopy(c->getId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->vpLeft, 0.25f);
    EXPECT_NEAR(copy->hFov, 60.0f, Tol);
    ASSERT_NE(copy->getChanData(), nullptr);
    // The copy's data is a separate block holding the same bytes.
    EXPECT_NE(copy->getChanData(), d);
    EXPECT_EQ(static_cast<int *>(copy->getChanData())[0], 42);
}

// Counts APP visits. The test resets it before the frames.
int appVisits;
int countApp(pfTraverser *, void *)
{
    appVisits++;
    // PFTRAV_CONT lets the traversal go on past the node.
    return PFTRAV_CONT;
}

TEST_F(ChannelTest, AppTraversalRunsOncePerPipeFrameForTheGroup)
{
    void *scene = pfNewGroup();
    pfNodeTravFuncs(scene, PFTRAV_APP, countApp, nullptr);
    // What the frame's scene cleaning does before the APP traversal.
    static_cast<pfNode *>(scene)->nb_clean(PFN_DIRTY_APP);
    pfChannel *o = pfNewChan(pipe);
    pfChanScene(c, scene);
    EXPECT_EQ(pfAttachChan(c, o), 1);
    EXPECT_EQ(pfGetChanScene(o), scene);
    appVisits = 0;
    // Each frame has two channels call the APP step twice, yet the count rises by one per frame
    // count set.
    for (int frame = 1; frame <= 2; frame++) {
        pipe->pf_setFrameCount(frame);
        for (int i = 0; i < 2; i++) {
            c->pf_callAppFunc();
            o->pf_callAppFunc();
        }
        EXPECT_EQ(appVisits, frame);
    }
    pfChanScene(c, nullptr);
    // Clearing c's scene clears o's too, since the scene is shared.
    EXPECT_EQ(pfGetChanScene(o), nullptr);
}

TEST_F(ChannelTest, LevelOfDetailReadsTheChannelsView)
{
    pfVec3 xyz(1, 2, 3), hpr(0, 0, 0);
    pfChanView(c, xyz, hpr);
    pfChanStress(c, 2.0f);
    c->pf_computeLODMult(1);
    pfLODView v;
    ASSERT_NE(_pfLODViewOfChan, nullptr);
    // The hook returns 1 once it has filled v.
    ASSERT_EQ(_pfLODViewOfChan(c, &v), 1);
    EXPECT_EQ(v.eye[0], 1.0f);
    EXPECT_EQ(v.eye[2], 3.0f);
    // Stress 2 reaches the view squared, as 4.
    EXPECT_EQ(v.stress2, 4.0f);
    EXPECT_EQ(v.lodMult, c->pf_getLODMult());
}

// Nine light sources that are on: eight lights, one warning per frame.
TEST_F(ChannelTest, AtMostEightLights)
{
    // Runs in a forked child with its own GL window. The exit status counts the failures, and 2
    // means no window.
    int status = pftest::runInChild([&] {
        pftest::GLWindow win(16, 16);
        if (!win.ok())
            _exit(2);
        pfState *state = new pfState;
        pfLight *src = new (_pfSharedArena) pfLight;
        pfMatrix m;
        m.makeTrans(1, 2, 3);
        int bad = 0;
        for (int frame = 0; frame < 2; frame++) {
            pftest::NotifyCapture cap;
            for (int i = 0; i < 9; i++)
                c->pf_addLSource(nullptr, src, nullptr, 0);
            // Each failed check adds 1 to bad.
            bad += cap.count() != 1 || !cap.contains("Too many lights: 9 > 8");
            bad += c->pf_getLightsOn() != 8;
            for (int i = 0; i < 8; i++)
                bad += !glIsEnabled(GL_LIGHT0 + i);
            // Disabling switches off every enabled GL light and zeroes the count.
            c->pf_disableLSources();
            bad += c->pf_getLightsOn() != 0 || glIsEnabled(GL_LIGHT0);
            // Advancing the frame count lets the second frame warn again, showing one warning per
            // frame.
            _pfFrameCount[0]++;
        }
        // A projected source keeps the inverse of its matrix.
        c->pf_addLSource(src, nullptr, &m, 1);
        const pfMatrix *inv = c->pf_getLSourceMat(0);
        bad += !inv || (*inv)[3][0] != -1.0f || (*inv)[3][2] != -3.0f || !(c->getFlags() & 0x4);
        delete state;
        // The status goes to the parent, which expects 0.
        _exit(bad);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
