// Sort bins: which bin a geoset goes to, the order each sort type gives,
// the state sort's grouping and its token errors, and how the bins are
// played (display lists per bin, state switched only where it changes).
#include "arenas.h"
#include "geoset.h"
#include "geostate.h"
#include "pftest.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "prtex.h"
#include "prxform.h"
#include "sortbin.h"
#include "statetok.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A geoset whose box is the point `c` (a zero-size triangle there).
pfGeoSet *gsetAt(float x, float y, float z, pfGeoState *gs = nullptr)
{
    pfGeoSet *g = pfNewGSet(_pfSharedArena);
    auto *v = static_cast<pfVec3 *>(pfMalloc(3 * sizeof(pfVec3), _pfSharedArena));
    for (int i = 0; i < 3; i++)
        v[i].set(x, y, z);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 1);
    if (gs)
        pfGSetGState(g, gs);
    return g;
}

struct Context : pfSortContext {
    int xform = -1, funcs = -1;
    const pfMatrix *mat = nullptr;
    pfVec3 eye{0.0f, 0.0f, 0.0f};
    int sortXform(void) override { return xform; }
    int sortFuncs(void) override { return funcs; }
    const pfMatrix *sortMatrix(void) override { return mat; }
    pfVec3 sortEye(void) override { return eye; }
};

// Logs what playing the bins does; geosets by their names in `names`.
struct Drawer : pfSortDrawer {
    std::map<const pfGeoSet *, std::string> names;
    std::vector<std::string> log;
    void openBin(int i) override { log.push_back("open " + std::to_string(i)); }
    void closeBin(void) override { log.push_back("close"); }
    void applyXform(int r) override { log.push_back("xform " + std::to_string(r)); }
    void applyFuncs(int r) override { log.push_back("funcs " + std::to_string(r)); }
    void applyModes(const pfModeState &m) override { log.push_back("modes " + std::to_string(m.id)); }
    void drawRecord(const pfGSetState &r) override { log.push_back(names[r.gset]); }
    // Only the geosets drawn, in order.
    std::vector<std::string> drawn(void) const
    {
        std::vector<std::string> d;
        for (const std::string &s : log)
            if (s.rfind("g", 0) == 0)
                d.push_back(s);
        return d;
    }
};

class SortBin : public ::testing::Test {
protected:
    void SetUp() override { bins.settings = pfBinListsOf(settings); }
    // Collects named geosets at the current level.
    void collect(std::initializer_list<std::pair<const char *, pfGeoSet *>> gsets)
    {
        for (const auto &g : gsets) {
            drawer.names[g.second] = g.first;
            ASSERT_NE(bins.pf_getGSetState(g.second, nullptr), nullptr) << g.first;
        }
    }
    // One level from open to close, then everything played.
    std::vector<std::string> cullAndDraw(std::initializer_list<std::pair<const char *, pfGeoSet *>> gsets)
    {
        bins.pushSort();
        collect(gsets);
        bins.popSort(ctx);
        drawer.log.clear();
        bins.nb_draw(0, drawer);
        return drawer.drawn();
    }
    pfBinSettings settings;
    pfSortBins bins;
    Context ctx;
    Drawer drawer;
};

TEST_F(SortBin, AGeosetsBinIsItsOwnElseBlendedTransparencyElseZero)
{
    pfGeoState *blend = pfNewGState(_pfSharedArena), *opaque = pfNewGState(_pfSharedArena);
    pfGeoState *inherits = pfNewGState(_pfSharedArena), *global = pfNewGState(_pfSharedArena);
    pfGStateMode(blend, PFSTATE_TRANSPARENCY, PFTR_BLEND_ALPHA);
    pfGStateMode(opaque, PFSTATE_TRANSPARENCY, PFTR_OFF);
    pfGStateMode(global, PFSTATE_TRANSPARENCY, PFTR_ON);
    pfGeoSet *own = gsetAt(0, 0, 0, blend);
    pfGSetDrawBin(own, 3);
    struct Case {
        pfGeoSet *gset;
        const pfGeoState *global;
        int ms, bin;
    } cases[] = {{gsetAt(0, 0, 0), nullptr, 0, 0},     {gsetAt(0, 0, 0, blend), nullptr, 0, 1},
                 {gsetAt(0, 0, 0, opaque), global, 0, 0}, {gsetAt(0, 0, 0, inherits), global, 0, 1},
                 {gsetAt(0, 0, 0, inherits), nullptr, 0, 0}, {gsetAt(0, 0, 0), global, 4, 0},
                 {own, nullptr, 0, 3}};
    for (const Case &c : cases) {
        bins.globalState = c.global;
        bins.msCount = c.ms;
        EXPECT_EQ(bins.pf_binOf(c.gset, pfGetGSetGState(c.gset)), c.bin);
    }
    // Bins with a negative order, and bins the settings do not know, are
    // not collected.
    bins.globalState = nullptr;
    bins.msCount = 0;
    bins.pushSort();
    EXPECT_EQ(bins.pf_getGSetState(own, nullptr), nullptr) << "bin 3 has order -1";
    pfGSetDrawBin(own, 40);
    EXPECT_EQ(bins.pf_getGSetState(own, nullptr), nullptr) << "bin 40 is past the order list";
    pfGSetDrawBin(own, 2);
    settings.order.set(2, 5);
    pfGSetState *r = bins.pf_getGSetState(own, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bin, 2);
    EXPECT_EQ(r->gstate, blend);
    EXPECT_EQ(r->inherit, static_cast<int32_t>(blend->getInherit()));
    EXPECT_EQ(r->modes.id, -1);
    bins.popSort(ctx);
}

// The default bin 0 sorts by front material, then texture.
TEST_F(SortBin, TheStateSortPutsEqualKeysTogether)
{
    pfMaterial *m1 = pfNewMtl(_pfSharedArena), *m2 = pfNewMtl(_pfSharedArena);
    pfTexture *t1 = pfNewTex(_pfSharedArena), *t2 = pfNewTex(_pfSharedArena);
    auto state = [](pfMaterial *m, pfTexture *t) {
        pfGeoState *g = pfNewGState(_pfSharedArena);
        pfGStateAttr(g, PFSTATE_FRONTMTL, m);
        if (t)
            pfGStateAttr(g, PFSTATE_TEXTURE, t);
        return g;
    };
    pfGeoState *g1 = state(m1, t1), *g2 = state(m2, t1), *g3 = state(m1, t2), *g4 = state(m1, t1);
    pfGeoState *g5 = state(m1, nullptr);
    pfGStateInherit(g5, PFSTATE_TEXTURE);
    pfGeoState *global = pfNewGState(_pfSharedArena);
    pfGStateAttr(global, PFSTATE_TEXTURE, t1);
    bins.globalState = global;

    // Two geosets: collection order, no sorting.
    EXPECT_EQ(cullAndDraw({{"g3", gsetAt(0, 0, 0, g3)}, {"g1", gsetAt(0, 0, 0, g1)}}),
              (std::vector<std::string>{"g3", "g1"}));
    // m2 is final after the first key; m1's three geostates split by texture.
    EXPECT_EQ(cullAndDraw({{"g1a", gsetAt(0, 0, 0, g1)},
                           {"g2", gsetAt(0, 0, 0, g2)},
                           {"g3", gsetAt(0, 0, 0, g3)},
                           {"g4", gsetAt(0, 0, 0, g4)},
                           {"g1b", gsetAt(0, 0, 0, g1)},
                           {"g5", gsetAt(0, 0, 0, g5)}}),
              (std::vector<std::string>{"g2", "g1a", "g1b", "g4", "g5", "g3"}));
}

TEST_F(SortBin, BadTokensAreReportedAndSkipped)
{
    pfGeoState *a = pfNewGState(_pfSharedArena), *b = pfNewGState(_pfSharedArena);
    pfGStateMode(a, PFSTATE_ENLIGHTING, 1);
    pfGStateMode(b, PFSTATE_ENLIGHTING, 0);
    pfGeoState *c = pfNewGState(_pfSharedArena);
    pfGStateMode(c, PFSTATE_ENLIGHTING, 5);
    struct Case {
        std::vector<int> rec;
        std::vector<std::string> notices, drawn;
    } cases[] = {
        {{1, 10, 7, 11, -1},
         {"Bad sort token 7 between PFSORT_STATE_BGN and PFSORT_STATE_END\n"},
         {"ga1", "ga2", "gb", "gc"}},
        {{1, 5, -1}, {"Bad sort token 5\n"}, {"ga1", "ga2", "gb", "gc"}},
        // A group the record never closes ends with the record; a flag
        // stored as 5 counts as on.
        {{1, 10, PFSTATE_ENLIGHTING, -1}, {}, {"ga1", "ga2", "gc", "gb"}},
    };
    for (const Case &k : cases) {
        std::vector<int> rec = k.rec;
        settings.pf_setSortRecord(0, rec.data());
        pftest::NotifyCapture cap;
        EXPECT_EQ(cullAndDraw({{"ga1", gsetAt(0, 0, 0, a)},
                               {"gb", gsetAt(0, 0, 0, b)},
                               {"gc", gsetAt(0, 0, 0, c)},
                               {"ga2", gsetAt(0, 0, 0, a)}}),
                  k.drawn);
        EXPECT_EQ(cap.texts(), k.notices);
    }
}

// Back to front, farther first; keys are world distances whatever level
// collected them, so a scaling transform does not mix up the order.
TEST_F(SortBin, DistanceSortsMeasureInTheWorld)
{
    pfGeoState *blend = pfNewGState(_pfSharedArena);
    pfGStateMode(blend, PFSTATE_TRANSPARENCY, PFTR_BLEND_ALPHA);
    pfMatrix scale;
    scale.makeScale(10.0f, 10.0f, 10.0f);
    bins.pushSort(); // the root level: one geoset at y = 5
    collect({{"g5", gsetAt(0, 5, 0, blend)}});
    bins.pushSort(); // under the scale: y = 4 and 6 in the world
    collect({{"g4", gsetAt(0, 0.4f, 0, blend)}, {"g6", gsetAt(0, 0.6f, 0, blend)}});
    ctx.mat = &scale;
    ctx.xform = 3;
    bins.popSort(ctx);
    ctx.mat = nullptr;
    ctx.xform = -1;
    bins.popSort(ctx);
    drawer.log.clear();
    bins.nb_draw(0, drawer);
    EXPECT_EQ(drawer.drawn(), (std::vector<std::string>{"g6", "g5", "g4"}));

    // Front to back on bin 1.
    int nearFirst[] = {PFSORT_FRONT_TO_BACK, -1};
    settings.pf_setSortRecord(1, nearFirst);
    EXPECT_EQ(cullAndDraw({{"gfar", gsetAt(0, 9, 0, blend)}, {"gnear", gsetAt(0, 2, 0, blend)},
                           {"gmid", gsetAt(0, -5, 0, blend)}}),
              (std::vector<std::string>{"gnear", "gmid", "gfar"}));
}

// Transforms, callbacks and modes are switched only where they change,
// every bin ends in the base state, and with open bins every bin that has
// ever received a geoset gets its list each frame.
TEST_F(SortBin, PlayingSwitchesStateOnlyWhereItChanges)
{
    pfGeoState *blend = pfNewGState(_pfSharedArena);
    pfGStateMode(blend, PFSTATE_TRANSPARENCY, PFTR_BLEND_ALPHA);
    int collectionOrder[] = {PFSORT_NO_SORT, -1};
    settings.pf_setSortRecord(0, collectionOrder);
    const pfModeState fade = {4, 0.5f, 0};
    bins.pushSort();
    collect({{"ga", gsetAt(0, 0, 0)}});
    bins.pushSort();
    for (const char *n : {"gb", "gc"}) {
        pfGeoSet *g = gsetAt(0, 0, 0);
        drawer.names[g] = n;
        bins.pf_getGSetState(g, &fade);
    }
    ctx.xform = 2;
    ctx.funcs = 1;
    bins.popSort(ctx);
    ctx.xform = ctx.funcs = -1;
    collect({{"gd", gsetAt(0, 0, 0)}, {"gt", gsetAt(0, 0, 0, blend)}});
    bins.popSort(ctx);
    drawer.log.clear();
    bins.nb_draw(1, drawer);
    const std::vector<std::string> expect{"open 0",   "xform 2",  "funcs 1",  "modes 4", "gb",       "gc",
                                          "xform -1", "funcs -1", "modes -1", "ga",      "gd",       "funcs -1",
                                          "xform -1", "modes -1", "close",    "open 1",  "gt",       "funcs -1",
                                          "xform -1", "modes -1", "close"};
    EXPECT_EQ(drawer.log, expect);

    // The next frame collects nothing in bin 1: its list is still made.
    bins.nb_reset();
    bins.pushSort();
    collect({{"ge", gsetAt(0, 0, 0)}});
    bins.popSort(ctx);
    drawer.log.clear();
    bins.nb_draw(1, drawer);
    EXPECT_EQ(drawer.log, (std::vector<std::string>{"open 0", "ge", "funcs -1", "xform -1", "modes -1", "close",
                                                    "open 1", "close"}));
}

TEST_F(SortBin, LevelsStopAtTheirLimit)
{
    bins.nb_reset();
    for (int i = 0; i < pfSortBins::MaxLevels; i++)
        EXPECT_EQ(bins.pushSort(), i - 1);
    pftest::NotifyCapture cap;
    EXPECT_EQ(bins.pushSort(), pfSortBins::MaxLevels - 1);
    EXPECT_EQ(bins.getDepth(), pfSortBins::MaxLevels - 1);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfCuller::pushSort stack overflow. Hierarchy deeper than 128"}));
    EXPECT_EQ(bins.popSort(ctx), pfSortBins::MaxLevels - 1);
    EXPECT_EQ(bins.getDepth(), pfSortBins::MaxLevels - 2);
}

TEST(SortBinQsort, SortsAnyRangeByKey)
{
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 17, 1000}) {
        for (int distinct : {1, 3, 1000}) {
            std::vector<pfGSetState> recs(static_cast<size_t>(n));
            std::vector<pfGSetState *> p;
            for (auto &r : recs) {
                r.key = static_cast<float>(rng() % static_cast<unsigned>(distinct)) - 2.0f;
                p.push_back(&r);
            }
            pfSortBins::pf_qsortRangeBin(p.data(), 0, n);
            for (int i = 1; i < n; i++)
                ASSERT_LE(p[static_cast<size_t>(i - 1)]->key, p[static_cast<size_t>(i)]->key) << n << " " << distinct;
        }
    }
    // Only the range given moves.
    pfGSetState r[4];
    const float keys[] = {9, 3, 1, -5};
    pfGSetState *p[4];
    for (int i = 0; i < 4; i++) {
        r[i].key = keys[i];
        p[i] = &r[i];
    }
    pfSortBins::pf_qsortRangeBin(p, 1, 3);
    EXPECT_EQ(p[0]->key, 9.0f);
    EXPECT_EQ(p[1]->key, 1.0f);
    EXPECT_EQ(p[2]->key, 3.0f);
    EXPECT_EQ(p[3]->key, -5.0f);
}

} // namespace
