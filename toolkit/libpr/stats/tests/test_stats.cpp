// The statistics record: classes and modes, opening and closing in the
// process (also through display lists), geoset counting and the close-time
// values, and the value operations by class mask. Nothing here draws.
#include "prstats.h"

#include "dlcommands.h"
#include "dlist.h"
#include "pftest.h"
#include "statstest.h"

#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using pftest::GSet;
using pftest::Stats;

// With PFSTATS_CLASSES, pr_getMode fills the mode of every class and returns how many it wrote.
std::vector<unsigned> modesOf(pfStats *s)
{
    unsigned m[PFSTATS_NUM_CLASSES] = {};
    EXPECT_EQ(s->pr_getMode(PFSTATS_CLASSES, m), PFSTATS_NUM_CLASSES);
    return std::vector<unsigned>(m, m + PFSTATS_NUM_CLASSES);
}

TEST(Stats, ANewRecordHasTheDefaultModesAndNothingEnabledOrOpen)
{
    Stats s;
    EXPECT_EQ(s->getClass(0xffffffffu), 0u);
    EXPECT_EQ(s->getOpen(0xffffffffu), 0u);
    // Indexed by class: 0 for all classes, then render, fill, the next class, CPU and spare, as
    // the cases below use them.
    EXPECT_EQ(modesOf(s), (std::vector<unsigned>{0x1, 0xfd, 0x3, 0x30, 0x3000, 0x4000}));
    EXPECT_STREQ(pfMemory::getTypeName(s.s), "pfStats");
    EXPECT_EQ(pfGetCurStats(), nullptr);
    // Each class's bit in the enable masks; index 0 covers every class.
    const unsigned bits[] = {0xffff, 0x1, 0x2, 0x4, 0x10, 0x20};
    for (int i = 0; i < PFSTATS_NUM_CLASSES; i++)
        EXPECT_EQ(pfStats::pr_getClassEnableMask(i), bits[i]);
}

TEST(Stats, SetClassEnablesEveryClassButTheGraphicsPipe)
{
    Stats s;
    // The graphics-pipe bit (0x4) is not taken, so only render (0x1) is returned.
    EXPECT_EQ(s->setClass(PFSTATS_GFXPIPE | PFSTATS_RENDER, PFSTATS_ON), 0x1u);
    // Each call returns the whole enabled mask: 0x1 | 0x2 | 0x10 = 0x13.
    EXPECT_EQ(s->setClass(PFSTATS_FILL | PFSTATS_CPU, PFSTATS_ON), 0x13u);
    // DEFAULT disables, like OFF.
    EXPECT_EQ(s->setClass(PFSTATS_FILL, PFSTATS_DEFAULT), 0x11u);
    EXPECT_EQ(s->setClass(PFSTATS_RENDER, PFSTATS_OFF), 0x10u);
    // SET enables what it names and disables the rest.
    EXPECT_EQ(s->setClass(PFSTATS_RENDER | PFSTATS_SPARE, PFSTATS_SET), 0x21u);
    EXPECT_EQ(s->getClass(PFSTATS_RENDER | PFSTATS_CPU), 0x1u);

    unsigned en[PFSTATS_NUM_CLASSES] = {};
    // A disabled class reads 0 in the enabled modes, whatever its stored mode.
    s->pr_getEMode(PFSTATS_CLASSES, en);
    EXPECT_EQ(en[PFSTATS_CLASS_RENDER], 0xfdu);
    EXPECT_EQ(en[PFSTATS_CLASS_SPARE], 0x4000u);
    EXPECT_EQ(en[PFSTATS_CLASS_CPU], 0u);

    pftest::NotifyCapture cap;
    // An unknown value returns 0 and leaves the classes as they were.
    EXPECT_EQ(s->setClass(PFSTATS_RENDER, 7), 0u);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfStats::setClass() - bad val 7."});
}

TEST(Stats, ModeRulesWorkOnOneClassOrOnAll)
{
    struct Case {
        int cls;
        unsigned mask;
        int val;
        std::vector<unsigned> after;
    };
    const Case cases[] = {
        // ON adds what the class may hold; bits outside its mode mask go.
        {PFSTATS_CLASS_RENDER, PFSTATS_RENDER_TSTRIP_LENGTHS | 0x100, PFSTATS_ON, {0x1, 0xff, 0x3, 0x30, 0x3000, 0x4000}},
        // DEFAULT puts back the defaults of the bits it names only.
        {PFSTATS_CLASS_RENDER, PFSTATS_RENDER_TSTRIP_LENGTHS, PFSTATS_DEFAULT, {0x1, 0xfd, 0x3, 0x30, 0x3000, 0x4000}},
        {PFSTATS_CLASS_FILL, PFSTATS_FILL_DEPTHCMP, PFSTATS_SET, {0x1, 0xfd, 0x4, 0x30, 0x3000, 0x4000}},
        {PFSTATS_CLASS_CPU, PFSTATS_CPU_SYS, PFSTATS_OFF, {0x1, 0xfd, 0x4, 0x30, 0x2000, 0x4000}},
        // Index 0 applies the rule to every class with its own mask.
        {PFSTATS_CLASSES, 0xffffffffu, PFSTATS_OFF, {0, 0, 0, 0, 0, 0}},
        {PFSTATS_CLASSES, 0x3010, PFSTATS_ON, {0x3010, 0x10, 0, 0x10, 0x3000, 0}},
        {PFSTATS_CLASSES, 0xffffffffu, PFSTATS_DEFAULT, {0x1, 0xfd, 0x3, 0x30, 0x3000, 0x4000}},
    };
    Stats s;
    for (const Case &c : cases) {
        // Cases run in order on one record, each starting from the modes the previous one left.
        // For the first, 0x100 lies outside the render mask and is dropped, while the strip-length
        // bit is added: 0xfd becomes 0xff.
        unsigned r = s->setClassMode(c.cls, c.mask, c.val);
        EXPECT_EQ(modesOf(s), c.after) << c.cls << " " << c.mask << " " << c.val;
        // The return value is the mode of the named class after the rule is applied.
        EXPECT_EQ(r, c.after[static_cast<size_t>(c.cls)]);
    }

    pftest::NotifyCapture cap;
    // Class 6 is out of range and value 4 unknown; both return 0 and warn.
    EXPECT_EQ(s->setClassMode(6, 1, PFSTATS_ON), 0u);
    EXPECT_EQ(s->setClassMode(1, 1, 4), 0u);
    // Class 0 is refused for reading one mode, though setClassMode accepts it.
    EXPECT_EQ(s->getClassMode(0), 0u);
    EXPECT_EQ(s->getClassMode(PFSTATS_CLASS_FILL), 0x3u);
    unsigned m[PFSTATS_NUM_CLASSES] = {};
    EXPECT_EQ(s->pr_getOMode(-1, m), 0);
    EXPECT_EQ(s->pr_getEMode(6, m), 0);
    // A single class fills only its own slot and returns 1.
    EXPECT_EQ(s->pr_getMode(PFSTATS_CLASS_CPU, m), 1);
    EXPECT_EQ(m[PFSTATS_CLASS_CPU], 0x3000u);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfStats::setClassMode() - bad mode 6.", "pfStats::setClassMode() - bad val 4.",
                               "pfStats::getClassMode() - bad mode 0.", "pfStats::pr_getOMode() - bad mode -1.",
                               "_pfGetStatsEMode(pfStats*) - bad mode 6."}));
}

TEST(Stats, AttributeOneIsAcceptedAndReadsTen)
{
    Stats s;
    pftest::NotifyCapture cap;
    // Attribute 1 is accepted but still reads 10 afterwards.
    s->setAttr(1, 3.0f);
    EXPECT_EQ(s->getAttr(1), 10.0f);
    s->setAttr(2, 3.0f);
    EXPECT_EQ(s->getAttr(0x20), 0.0f);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfStats::setAttr() - unknown attr 0x2",
                                                     "pfStats::getAttr() - unknown attr 0x20"}));
}

TEST(Stats, OneRecordAtATimeCollectsAndPublishesItsCounters)
{
    Stats a, b;
    // Nothing enabled: nothing opens and no record becomes current.
    EXPECT_EQ(a->pr_open(PFSTATS_RENDER), 0u);
    EXPECT_EQ(pfGetCurStats(), nullptr);

    a->setClass(PFSTATS_RENDER | PFSTATS_SPARE, PFSTATS_ON);
    a->setClassMode(PFSTATS_CLASS_RENDER, PFSTATS_RENDER_TSTRIP_LENGTHS, PFSTATS_ON);
    // Only enabled and requested classes open: fill is not enabled and spare is not requested, so
    // the result is 0x1.
    EXPECT_EQ(a->pr_open(PFSTATS_RENDER | PFSTATS_FILL), 0x1u);
    EXPECT_EQ(pfGetCurStats(), a.s);
    // Opening publishes process-wide pointers into this record's parts; the counting code writes
    // through them.
    EXPECT_EQ(pfCurGeomStats, &a->vals.geom);
    EXPECT_EQ(pfCurTStripLengths, &a.g(PFSTATS_G_HIST));
    EXPECT_EQ(pfCurStateStats, &a->vals.st);
    EXPECT_EQ(pfCurDLStats, a->dlCounts);
    unsigned om[PFSTATS_NUM_CLASSES] = {};
    a->pr_getOMode(PFSTATS_CLASSES, om);
    // The open mode is the render mode with strip lengths turned on: 0xfd plus that bit.
    EXPECT_EQ(om[PFSTATS_CLASS_RENDER], 0xffu);
    // Slot 0 of the open modes holds the mask of open classes.
    EXPECT_EQ(om[PFSTATS_CLASSES], 0x1u);

    // Another record cannot open while this one collects.
    b->setClass(PFSTATS_RENDER, PFSTATS_ON);
    {
        pftest::NotifyCapture cap;
        // A second record is refused while this one has any class open, and a single warning names
        // both.
        EXPECT_EQ(b->pr_open(PFSTATS_RENDER), 0u);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_TRUE(std::regex_match(cap.texts()[0],
                                     std::regex("pfOpenStats\\(pfStats\\*\\) for 0x[0-9a-f]+ ignored\n\tAlready have a "
                                                "different opened pfStats=0x[0-9a-f]+ mask=0x1\\.")))
            << cap.texts()[0];
    }
    EXPECT_EQ(pfGetCurStats(), a.s);

    // Modes changed while open are in force at once.
    a->setClassMode(PFSTATS_CLASS_RENDER, PFSTATS_RENDER_TSTRIP_LENGTHS, PFSTATS_OFF);
    a->pr_getOMode(PFSTATS_CLASSES, om);
    EXPECT_EQ(om[PFSTATS_CLASS_RENDER], 0xfdu);

    // Opening more classes adds to the open mask: 0x1 | 0x20.
    EXPECT_EQ(a->pr_open(PFSTATS_SPARE), 0x21u);
    // The result is what stays open. Render's pointers are cleared, but the record stays current
    // while spare is open.
    EXPECT_EQ(pfStats::pr_close(PFSTATS_RENDER), 0x20u);
    EXPECT_EQ(pfCurGeomStats, nullptr);
    EXPECT_EQ(pfCurStateStats, nullptr);
    EXPECT_EQ(pfGetCurStats(), a.s);
    // Closing what is not open changes nothing.
    EXPECT_EQ(pfStats::pr_close(PFSTATS_RENDER), 0x20u);
    // Closing the last open class releases the process; closing again is harmless.
    EXPECT_EQ(pfStats::pr_close(0xffff), 0u);
    EXPECT_EQ(pfGetCurStats(), nullptr);
    EXPECT_EQ(pfStats::pr_close(0xffff), 0u);

    // Now the other record may open.
    EXPECT_EQ(b->pr_open(PFSTATS_RENDER), 0x1u);
    // The public close returns the remaining open mask as well.
    EXPECT_EQ(pfStats::close(0xffff), 0u);
}

TEST(Stats, DisablingOrDestroyingAnOpenRecordLetsGoOfTheProcess)
{
    Stats a;
    a->setClass(PFSTATS_RENDER | PFSTATS_SPARE, PFSTATS_ON);
    a->pr_open(0xffff);
    // Disabling an open class also closes it. The return value is the enabled mask, now only
    // spare.
    EXPECT_EQ(a->setClass(PFSTATS_RENDER, PFSTATS_OFF), 0x20u);
    EXPECT_EQ(a->getOpen(0xffff), 0x20u);
    EXPECT_EQ(pfCurGeomStats, nullptr);
    EXPECT_EQ(pfGetCurStats(), a.s);
    unsigned om[PFSTATS_NUM_CLASSES] = {};
    a->pr_getOMode(PFSTATS_CLASSES, om);
    EXPECT_EQ(om[PFSTATS_CLASS_RENDER], 0u);
    // Disabling the last open class releases the process.
    a->setClass(PFSTATS_SPARE, PFSTATS_OFF);
    EXPECT_EQ(pfGetCurStats(), nullptr);

    // A record destroyed while it collects leaves nothing to count into.
    {
        // Its destructor runs with render open and must leave no pointer into the freed record.
        Stats b;
        b->setClass(PFSTATS_RENDER, PFSTATS_ON);
        b->pr_open(PFSTATS_RENDER);
        EXPECT_EQ(pfGetCurStats(), b.s);
    }
    EXPECT_EQ(pfGetCurStats(), nullptr);
    EXPECT_EQ(pfCurGeomStats, nullptr);
    EXPECT_EQ(pfCurStateStats, nullptr);
}

TEST(Stats, ResetEmptiesTheRecordButKeepsItCurrent)
{
    Stats a;
    a->setClass(PFSTATS_RENDER, PFSTATS_ON);
    a->pr_open(PFSTATS_RENDER);
    pftest::fillValues(a, 1.0f);
    // reset closes every class and zeroes every value, but keeps the enabled classes and the
    // record current.
    a->reset();
    EXPECT_EQ(a->getOpen(0xffff), 0u);
    EXPECT_EQ(a->getClass(0xffff), 0x1u);
    EXPECT_EQ(pfCurGeomStats, nullptr);
    EXPECT_EQ(pfGetCurStats(), a.s);
    for (int k = 0; k < PFSTATS_NUM_VALUES; k++)
        ASSERT_EQ(a.v(k), 0.0f) << k;
    // After reset the record opens again as usual.
    EXPECT_EQ(a->pr_open(PFSTATS_RENDER), 0x1u);
    pfStats::pr_close(0xffff);
    EXPECT_EQ(pfGetCurStats(), nullptr);
}

// ------------------------------------------------------------- counting

class Counting : public ::testing::Test {
protected:
    // SET turns on exactly the given render modes and no others, so each test controls what
    // counting does.
    void open(unsigned renderModes)
    {
        s->setClass(PFSTATS_RENDER, PFSTATS_ON);
        s->setClassMode(PFSTATS_CLASS_RENDER, renderModes, PFSTATS_SET);
        ASSERT_EQ(s->pr_open(PFSTATS_RENDER), 0x1u);
    }
    // Closes everything so that the record of the next test can open.
    void TearDown() override { pfStats::pr_close(0xffff); }
    Stats s;
};

TEST_F(Counting, StripsCountTheirVerticesTrianglesAndLengths)
{
    // Lengths 4, 5 and 12 give 21 vertices and 2 + 3 + 10 = 15 triangles.
    open(PFSTATS_RENDER_GSETS | PFSTATS_RENDER_TSTRIP_LENGTHS);
    GSet strips(PFGS_TRISTRIPS, std::vector<int>{4, 5, 12});
    s->count(strips);
    EXPECT_EQ(s.g(PFSTATS_G_GSETS), 1.0f);
    EXPECT_EQ(s.g(PFSTATS_G_PFPRIMS + PFGS_TRISTRIPS), 3.0f);
    EXPECT_EQ(s.g(PFSTATS_G_VERTS), 21.0f);
    EXPECT_EQ(s.g(PFSTATS_G_GLPRIMS + PFGS_TRISTRIPS), 15.0f);
    // Histogram bin 64 + n holds the triangles of strips with n triangles (2, 3 and 10 here), and
    // bin 64 holds their total, 15.
    EXPECT_EQ(s.g(66), 2.0f);
    EXPECT_EQ(s.g(67), 3.0f);
    EXPECT_EQ(s.g(74), 10.0f);
    EXPECT_EQ(s.g(64), 15.0f);
    // The full count stored the counts back in the set.
    EXPECT_EQ(strips->numVerts, 21);
    EXPECT_EQ(strips->numGLPrims, 15);
    EXPECT_FALSE(strips->gsetFlags & PFGS_FLAG_COUNTSSTALE);

    // 14 triangles and more share the last bin; 2 vertices make none.
    GSet more(PFGS_FLAT_TRISTRIPS, std::vector<int>{16, 2, 15});
    // 16, 2 and 15 vertices give 14, 0 and 13 triangles. 14 falls in the last bin, 78, 13 falls in
    // bin 77, and the total grows by 27.
    s->count(more);
    EXPECT_EQ(s.g(78), 14.0f);
    EXPECT_EQ(s.g(77), 13.0f);
    EXPECT_EQ(s.g(64), 15.0f + 27.0f);

    GSet tris(PFGS_TRIS, 10), quads(PFGS_QUADS, 5);
    // Separate triangles go into the one-triangle bin, 10 of them. Each quad counts as two, adding
    // 10 to bin 66.
    s->count(tris);
    s->count(quads);
    EXPECT_EQ(s.g(65), 10.0f);
    EXPECT_EQ(s.g(66), 2.0f + 10.0f);
    EXPECT_EQ(s.g(64), 42.0f + 20.0f);
    EXPECT_EQ(s.g(PFSTATS_G_VERTS), 21.0f + 33.0f + 30.0f + 20.0f);

    // Close derives the totals: 42 strip triangles over 6 strips gives 7 per strip, the 2-vertex
    // strip included. All triangles come to 42 + 10 + 10 = 62, spread over 4 sets.
    pfStats::pr_close(PFSTATS_RENDER);
    // 15 + 27 strip triangles in 3 + 3 strips.
    EXPECT_EQ(s.g(PFSTATS_G_STRIP_TRIS), 42.0f);
    EXPECT_EQ(s.g(PFSTATS_G_TRIS_PER_STRIP), 7.0f);
    EXPECT_EQ(s.g(PFSTATS_G_TRIS), 42.0f + 10.0f + 10.0f);
    EXPECT_EQ(s.g(PFSTATS_G_GLTOTAL), 62.0f);
    EXPECT_EQ(s.g(PFSTATS_G_PRIMS_PER_GSET), 62.0f / 4.0f);
    // No geostate was applied.
    EXPECT_EQ(s.g(PFSTATS_G_PRIMS_PER_GSTATE), -1.0f);
    EXPECT_EQ(s.g(PFSTATS_G_GSETS_PER_GSTATE), -1.0f);
}

TEST_F(Counting, EveryPrimitiveTypeHasItsVertexAndPrimitiveCounts)
{
    struct Case {
        int type;
        std::vector<int> lens; // empty: 3 primitives without lengths
        float verts, glPrims;
    };
    const Case cases[] = {
        {PFGS_POINTS, {}, 3, 3},
        {PFGS_LINES, {}, 6, 3},
        {PFGS_LINESTRIPS, {2, 3, 4}, 9, 6},
        {PFGS_FLAT_LINESTRIPS, {2, 3, 4}, 9, 6},
        {PFGS_TRIS, {}, 9, 3},
        {PFGS_QUADS, {}, 12, 6},
        {PFGS_TRISTRIPS, {3, 4, 5}, 12, 6},
        {PFGS_FLAT_TRISTRIPS, {3, 4, 5}, 12, 6},
        {PFGS_POLYS, {3, 4, 5}, 12, 6},
    };
    // Attribute bytes are on, so the last check can add up bytes per vertex.
    open(PFSTATS_RENDER_GSETS | PFSTATS_RENDER_ATTR_BYTES);
    for (const Case &c : cases) {
        auto g = c.lens.empty() ? std::make_unique<GSet>(c.type, 3) : std::make_unique<GSet>(c.type, c.lens);
        const float before = s.g(PFSTATS_G_VERTS);
        s->count(*g);
        EXPECT_EQ(s.g(PFSTATS_G_VERTS) - before, c.verts) << c.type;
        EXPECT_EQ(s.g(PFSTATS_G_PFPRIMS + c.type), 3.0f) << c.type;
        EXPECT_EQ(s.g(PFSTATS_G_GLPRIMS + c.type), c.glPrims) << c.type;
    }
    pfStats::pr_close(PFSTATS_RENDER);
    EXPECT_EQ(s.g(PFSTATS_G_POINTS), 3.0f);
    // Lines come from 3 lines, 6 linestrip segments and 6 flat linestrip segments. The 6 strip
    // triangles of each strip kind come from 3 strips.
    EXPECT_EQ(s.g(PFSTATS_G_LINES), 3.0f + 6.0f + 6.0f);
    EXPECT_EQ(s.g(PFSTATS_G_TRIS), 3.0f + 6.0f + 6.0f + 6.0f + 6.0f);
    EXPECT_EQ(s.g(PFSTATS_G_STRIP_TRIS), 18.0f);
    EXPECT_EQ(s.g(PFSTATS_G_TRIS_PER_STRIP), 18.0f / 6.0f);
    // Nothing but vertices is bound: 16 bytes for each of them.
    EXPECT_EQ(s.g(PFSTATS_G_ATTR_BYTES), 16.0f * 84.0f);
}

TEST_F(Counting, BindingsAndAttributesFollowTheSet)
{
    open(PFSTATS_RENDER_GSETS);
    GSet g(PFGS_TRIS, 2);
    auto *c = static_cast<float *>(pfMemory::calloc(6 * 4, sizeof(float), nullptr));
    auto *n = static_cast<float *>(pfMemory::calloc(2 * 3, sizeof(float), nullptr));
    auto *t = static_cast<float *>(pfMemory::calloc(6 * 2, sizeof(float), nullptr));
    auto *v = static_cast<float *>(pfMemory::calloc(6 * 3, sizeof(float), nullptr));
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, c, nullptr);
    g->setAttr(PFGS_NORMAL3, PFGS_PER_PRIM, n, nullptr);
    g->setAttr(PFGS_TEXCOORD2, PFGS_PER_VERTEX, t, nullptr);
    g->setDrawMode(PFGS_DRAW_FLAT, 1);
    // Six vertices with per-vertex colours and texture coordinates and one normal per primitive
    // give 6 colours, 2 normals and 6 coordinates.
    s->count(g);
    const struct {
        int k;
        float v;
    } want[] = {{PFSTATS_G_GSETS, 1},      {PFSTATS_G_FLAT, 1},       {PFSTATS_G_CBIND + 3, 1},
                {PFSTATS_G_NBIND + 2, 1},  {PFSTATS_G_TBIND + 3, 1},  {PFSTATS_G_COLORS, 6},
                {PFSTATS_G_NORMALS, 2},    {PFSTATS_G_TEXCOORDS, 6},  {PFSTATS_G_VERTS, 6}};
    for (auto w : want)
        EXPECT_EQ(s.g(w.k), w.v) << w.k;

    // With fresh counts and no mode that needs the walk, the cached counts
    // are taken as they are and the attributes are left alone.
    ASSERT_FALSE(g->gsetFlags & PFGS_FLAG_COUNTSSTALE);
    // Counts planted with the stale flag clear are taken as they are: vertices 6 + 100 = 106 and
    // GL primitives 2 + 40 = 42. Colours and normals are not walked again, but the bindings and
    // flat drawing still count once more.
    g->numVerts = 100;
    g->numGLPrims = 40;
    s->count(g);
    EXPECT_EQ(s.g(PFSTATS_G_VERTS), 106.0f);
    EXPECT_EQ(s.g(PFSTATS_G_GLPRIMS + PFGS_TRIS), 42.0f);
    EXPECT_EQ(s.g(PFSTATS_G_PFPRIMS + PFGS_TRIS), 4.0f);
    EXPECT_EQ(s.g(PFSTATS_G_COLORS), 6.0f);
    EXPECT_EQ(s.g(PFSTATS_G_NORMALS), 2.0f);
    EXPECT_EQ(s.g(PFSTATS_G_CBIND + 3), 2.0f);
    EXPECT_EQ(s.g(PFSTATS_G_FLAT), 2.0f);
}

TEST_F(Counting, ANegativePrimitiveCountCountsNothing)
{
    open(PFSTATS_RENDER_GSETS);
    // The set itself counts; a negative primitive count adds no primitives or vertices.
    GSet g(PFGS_TRIS, -4);
    s->count(g);
    EXPECT_EQ(s.g(PFSTATS_G_GSETS), 1.0f);
    EXPECT_EQ(s.g(PFSTATS_G_PFPRIMS + PFGS_TRIS), 0.0f);
    EXPECT_EQ(s.g(PFSTATS_G_VERTS), 0.0f);
}

TEST_F(Counting, GeometryRecordsAddValueByValue)
{
    pfStatsValGeom add;
    for (int i = 0; i < PFSTATS_G_NUM; i++)
        add.g[i] = static_cast<float>(i);
    // Each call adds every geometry value, so two additions of i give 2i.
    s->pr_addGeomCounts(&add);
    s->pr_addGeomCounts(&add);
    for (int i = 0; i < PFSTATS_G_NUM; i++)
        ASSERT_EQ(s.g(i), 2.0f * static_cast<float>(i));
}

TEST_F(Counting, CloseComputesPerGeostateValuesFromTheApplications)
{
    open(PFSTATS_RENDER_GSETS | PFSTATS_RENDER_STATE);
    GSet tris(PFGS_TRIS, 6);
    s->count(tris);
    s->count(tris);
    // Planted directly, as if four geostate applications and three lookups had happened.
    s->vals.st.gstateApplies = 4.0f;
    s->vals.st.gstateIndexes = 3.0f;
    s.g(PFSTATS_G_PRIMS_PER_GSET) = 99.0f;
    pfStats::pr_close(PFSTATS_RENDER);
    // The planted 99 is replaced: 12 GL primitives over 2 sets gives 6, over 4 applications gives
    // 3, and 2 sets over 4 applications gives 0.5.
    EXPECT_EQ(s.g(PFSTATS_G_PRIMS_PER_GSET), 6.0f);
    EXPECT_EQ(s.g(PFSTATS_G_PRIMS_PER_GSTATE), 3.0f);
    EXPECT_EQ(s.g(PFSTATS_G_GSETS_PER_GSTATE), 0.5f);
    EXPECT_EQ(s->vals.st.state[PFSTATS_S_GSTATES], 4.0f);
    EXPECT_EQ(s->vals.st.state[PFSTATS_S_GSINDEXES], 3.0f);

    // With no geoset drawn the per-geoset value keeps what it had.
    Stats other;
    other->setClass(PFSTATS_RENDER, PFSTATS_ON);
    other.g(PFSTATS_G_PRIMS_PER_GSET) = 7.0f;
    other->pr_open(PFSTATS_RENDER);
    // With no geoset drawn there is nothing to divide by, and the planted 7 stays.
    pfStats::pr_close(PFSTATS_RENDER);
    EXPECT_EQ(other.g(PFSTATS_G_PRIMS_PER_GSET), 7.0f);
}

// -------------------------------------------------------------- values

TEST(StatsValues, MasksSelectClassesOrWholeParts)
{
    struct Case {
        const char *what;
        unsigned mask;
        std::vector<std::pair<int, int>> copied; // [first, end) of the value block
    };
    // The same CPU position as the query code's constant; the cases name parts of the block by
    // their positions.
    const int kCPU = 178;
    const Case cases[] = {
        {"nothing", 0, {}},
        {"whole block", 0xffff, {{0, 771}}},
        {"all but CPU", 0xffef, {{0, 178}}},
        {"CPU alone", 0x10, {{kCPU, 771}}},
        {"render", 0x1, {{0, 167}}},
        {"fill and spare", 0x22, {{167, 169}, {177, 178}}},
        {"graphics pipe", 0x4, {{175, 177}}},
        // -1 is every class one by one: the six reserved values stay.
        {"every class", 0xffffffffu, {{0, 169}, {175, 771}}},
    };
    for (const Case &c : cases) {
        Stats src, dst;
        pftest::fillValues(src, 1000.0f);
        // The graphics-pipe stamp and values lie outside the value block, and the mask rules for
        // them are checked separately below.
        src->gfxPipe.stamp = 5.0;
        src->gfxPipe.v[3] = 6.0f;
        dst->copy(src.s, c.mask);
        for (int k = 0; k < PFSTATS_NUM_VALUES; k++) {
            bool in = false;
            for (auto r : c.copied)
                in = in || (k >= r.first && k < r.second);
            ASSERT_EQ(dst.v(k), in ? 1000.0f + static_cast<float>(k) : 0.0f) << c.what << " value " << k;
        }
        // The stamp goes along with every class mask, the block's values
        // with the graphics-pipe class or the whole-block forms.
        EXPECT_EQ(dst->gfxPipe.stamp, c.mask == 0 || c.mask == 0x10 ? 0.0 : 5.0) << c.what;
        const bool pipe = c.mask == 0xffff || c.mask == 0xffef || c.mask == 0x4 || c.mask == 0xffffffffu;
        EXPECT_EQ(dst->gfxPipe.v[3], pipe ? 6.0f : 0.0f) << c.what;

        // clear takes away exactly what copy brought; -1 clears everything.
        pftest::fillValues(dst, 1000.0f);
        // clear removes exactly the ranges copy brought; all ones also clears the six reserved
        // values.
        dst->clear(c.mask);
        for (int k = 0; k < PFSTATS_NUM_VALUES; k++) {
            bool in = c.mask == 0xffffffffu;
            for (auto r : c.copied)
                in = in || (k >= r.first && k < r.second);
            ASSERT_EQ(dst.v(k), in ? 0.0f : 1000.0f + static_cast<float>(k)) << c.what << " cleared " << k;
        }
    }
}

TEST(StatsValues, AccumulateAddsAndAverageScales)
{
    Stats a, b;
    pftest::fillValues(a, 1.0f);
    pftest::fillValues(b, 1.0f);
    // Mask 0 adds nothing, so a.v(10) stays 11.
    a->accumulate(b, 0);
    EXPECT_EQ(a.v(10), 11.0f);
    // Render adds value 10 (11 + 11) but not 170, which lies outside the render part.
    a->accumulate(b, PFSTATS_RENDER);
    EXPECT_EQ(a.v(10), 22.0f);
    EXPECT_EQ(a.v(170), 171.0f);
    // All ones adds 170 too: 171 + 171 = 342, and value 10 reaches 33.
    a->accumulate(b, 0xffffffffu);
    EXPECT_EQ(a.v(10), 33.0f);
    EXPECT_EQ(a.v(170), 342.0f);

    Stats avg;
    // Fill with a count of 1 copies 168 into value 167 and leaves render values at 0.
    avg->average(b, PFSTATS_FILL, 1);
    EXPECT_EQ(avg.v(167), 168.0f);
    EXPECT_EQ(avg.v(10), 0.0f);
    b->gfxPipe.stamp = 3.0;
    // Each value is divided by the count, the stamp too: 3.0 / 4 = 0.75.
    avg->average(b, 0xffff, 4);
    EXPECT_EQ(avg.v(10), 11.0f / 4.0f);
    EXPECT_EQ(avg.v(770), 771.0f / 4.0f);
    EXPECT_EQ(avg->gfxPipe.stamp, 0.75);

    // A count below one would divide by nothing.
    pftest::NotifyCapture cap;
    // Count 0 is refused, and the earlier averages remain.
    avg->average(b, 0xffff, 0);
    EXPECT_EQ(avg.v(10), 11.0f / 4.0f);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfStats::average() - bad count 0."});
}

TEST(StatsValues, CopyFromNothingWarnsAndTheObjectCopyTakesEveryValue)
{
    Stats a, b;
    pftest::fillValues(a, 2.0f);
    a->setClass(PFSTATS_RENDER, PFSTATS_ON);
    {
        pftest::NotifyCapture cap;
        b->copy(nullptr, 0xffff);
        EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfStats::copy() - NULL src stats pointer"});
    }
    // The object copy takes every value and returns 1.
    EXPECT_EQ(pfMemory::copy(b.s, a.s), 1);
    for (int k = 0; k < PFSTATS_NUM_VALUES; k++)
        ASSERT_EQ(b.v(k), 2.0f + static_cast<float>(k));
    // Classes and modes are not values.
    EXPECT_EQ(b->getClass(0xffff), 0u);
    // Every value matches, so the difference compare reports lies outside the value block; here,
    // the enabled classes differ.
    EXPECT_NE(a->compare(b.s), 0);
    EXPECT_EQ(a->compare(a.s), 0);
}

TEST(StatsValues, CopyModesTakesTheModesAndTheEnabledClasses)
{
    Stats a, b;
    a->setClass(PFSTATS_RENDER | PFSTATS_CPU, PFSTATS_ON);
    a->setClassMode(PFSTATS_CLASS_CPU, PFSTATS_CPU_SYS, PFSTATS_SET);
    b->setClass(PFSTATS_FILL, PFSTATS_ON);
    // b's own enabled fill class is replaced by a's classes, and the enabled modes follow: CPU now
    // reads the mode set on a.
    b->pr_copyModes(a);
    EXPECT_EQ(b->getClass(0xffff), 0x11u);
    unsigned en[PFSTATS_NUM_CLASSES] = {};
    b->pr_getEMode(PFSTATS_CLASSES, en);
    EXPECT_EQ(en[PFSTATS_CLASS_CPU], 0x1000u);
    EXPECT_EQ(en[PFSTATS_CLASS_RENDER], 0xfdu);
    EXPECT_EQ(en[PFSTATS_CLASS_FILL], 0u);
}

// ------------------------------------------------- through display lists

std::vector<std::string> seen;

// Appends the callback's label and whether a record is current at the moment the list plays it.
void look(void *data)
{
    pfStats *cur = pfGetCurStats();
    seen.push_back(std::string(static_cast<const char *>(data)) + (cur ? " open" : " none"));
}

TEST(StatsDisplayList, RequestsAreRecordedAndTakeEffectWhereTheListPlays)
{
    Stats s;
    s->setClass(PFSTATS_RENDER, PFSTATS_ON);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    // While a list records, open only records a command and returns 0; no record becomes current.
    EXPECT_EQ(s->open(PFSTATS_RENDER), 0u);
    EXPECT_EQ(pfGetCurStats(), nullptr);
    pfDispList::callback(look, 3, const_cast<char *>("in"));
    EXPECT_EQ(pfStats::close(PFSTATS_RENDER), 0u);
    pfStats::enableHw(PFSTATS_GFXPIPE);
    pfStats::disableHw(PFSTATS_GFXPIPE);
    pfDispList::callback(look, 4, const_cast<char *>("out"));
    pfDispList::close();

    const auto cmds = pftest::dlCommands(dl);
    // Six commands: open, the first callback, close, enable, disable and the second callback. The
    // close records the render mask.
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds[0].rfind("OPEN_GFXSTATS: 0x", 0), 0u) << cmds[0];
    EXPECT_EQ(cmds[2], "CLOSE_GFXSTATS: 0x1");
    EXPECT_EQ(cmds[3].rfind("ENABLE_STATSHW", 0), 0u) << cmds[3];
    EXPECT_EQ(cmds[4].rfind("DISABLE_STATSHW", 0), 0u) << cmds[4];

    seen.clear();
    dl->draw();
    // The first callback plays after the recorded open, the second after the recorded close.
    EXPECT_EQ(seen, (std::vector<std::string>{"in open", "out none"}));
    EXPECT_EQ(pfGetCurStats(), nullptr);
    pfMemory::checkDelete(dl);
}

TEST(StatsDisplayList, ListsDrawnWhileGeometryCountsAreOpenAreCounted)
{
    Stats s;
    s->setClass(PFSTATS_RENDER, PFSTATS_ON);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfDispList::close();
    s->pr_open(PFSTATS_RENDER);
    dl->draw();
    dl->draw();
    pfStats::pr_close(PFSTATS_RENDER);
    dl->draw();
    // Only the two draws made while render was open count as lists drawn.
    EXPECT_EQ(s->vals.geom.g[PFSTATS_G_DLISTS], 2.0f);
    pfMemory::checkDelete(dl);
}


// ------------------------------------------------------------ processes

TEST(StatsProcesses, ARecordCollectsInTheProcessThatOpensIt)
{
    // In the shared arena, as the frame statistics keep their records.
    pfStats *shared = new pfStats;
    // A record in a shared arena is seen by both processes, so the parent can read what the child
    // counted.
    ASSERT_NE(pfMemory::getArena(shared), nullptr);
    shared->setClass(PFSTATS_RENDER | PFSTATS_CPU, PFSTATS_ON);
    int status = pftest::runInChild([shared] {
        GSet tris(PFGS_TRIS, 4);
        pfStats::enableHw(PFSTATS_CPU);
        // Distinct exit codes tell the parent which step failed.
        if (shared->pr_open(PFSTATS_RENDER | PFSTATS_CPU) != 0x11u)
            _exit(1);
        shared->count(tris);
        pfStats::pr_close(0xffff);
        _exit(pfGetCurStats() == nullptr ? 0 : 2);
    });
    EXPECT_EQ(status, 0);
    // Nothing was open here, and what the child collected is in the record,
    // its CPU samples included.
    EXPECT_EQ(pfGetCurStats(), nullptr);
    // Enabling the CPU hardware in the child leaves the parent's setting off.
    EXPECT_EQ(pfStats::getHwEnable(PFSTATS_CPU), 0u);
    EXPECT_EQ(shared->vals.geom.g[PFSTATS_G_PFPRIMS + PFGS_TRIS], 4.0f);
    ASSERT_NE(shared->cpu.sysStart, nullptr);
    // The raw CPU record collected by the child lies in the record's own arena, so the parent can
    // read it.
    EXPECT_EQ(pfMemory::getArena(shared->cpu.sysStart), pfMemory::getArena(shared));
    std::vector<uint32_t> raw(64);
    // A 256-byte reply for a 256-byte buffer shows that the raw record is exactly that size.
    ASSERT_EQ(shared->query(PFSTATSVAL_CPU_RAW_SYS_START, raw.data(), 256), 256);
    EXPECT_NE(raw[0], 0u); // idle ticks since boot
    pfMemory::checkDelete(shared);
}

} // namespace
