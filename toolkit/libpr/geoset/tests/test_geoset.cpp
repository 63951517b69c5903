// The geometry set record: bindings and their slots, counts, ranges,
// bound, references, comparison and copy, and the flat functions' checks.
// Nothing here draws.
#include "geoset.h"

#include "cyclebuf.h"
#include "dlist.h"
#include "geostate.h"
#include "list.h"
#include "pftest.h"
#include "prhlight.h"
#include "stateglob.h"
#include "type.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Toolkit data blocks (reference-counted), as loaders make them.
template <class T> T *block(int n)
{
    // Allocates n zeroed elements through the toolkit allocator, so the block carries a reference
    // count that the geoset's reference calls can raise and lower; the tests that check counts or
    // deletion depend on this.
    return static_cast<T *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(T), nullptr));
}

// Owns one set for the length of a test and deletes it through the reference-checked delete, so a
// set something else still holds is not freed here.
struct GSet {
    pfGeoSet *g = new (nullptr) pfGeoSet;
    ~GSet() { pfMemory::checkDelete(g); }
    pfGeoSet *operator->() const { return g; }
};

// Names indexed by binding value, off through per-vertex as 0 to 3, used only in failure messages.
const char *const kBindName[4] = {"off", "overall", "per-prim", "per-vertex"};

TEST(GeoSet, ANewSetHasNoCoordinatesAndAnEmptyDynamicBound)
{
    GSet g;
    EXPECT_EQ(g->getPrimType(), PFGS_POINTS);
    EXPECT_EQ(g->getAttrBind(PFGS_COLOR4), PFGS_OFF);
    EXPECT_EQ(g->getAttrBind(PFGS_NORMAL3), PFGS_OFF);
    EXPECT_EQ(g->getAttrBind(PFGS_TEXCOORD2), PFGS_OFF);
    EXPECT_EQ(g->getAttrBind(PFGS_COORD3), PFGS_PER_VERTEX);
    // A new set starts with no draw bin and an all-ones intersection mask, so every intersection
    // traversal tests it.
    EXPECT_EQ(pfGetGSetDrawBin(g.g), -1);
    EXPECT_EQ(pfGetGSetIsectMask(g.g), 0xffffffffu);
    EXPECT_EQ(g->getGStateIndex(), -1);
    // No slot is chosen until the first setter runs, even though coordinates already read back per
    // vertex.
    EXPECT_EQ(g->drawIndex, PFGS_SLOT_BAD);
    EXPECT_EQ(g->hlIndex, PFGS_SLOT_BAD);
    EXPECT_EQ(g->funcIndex, PFGS_SLOT_BAD);
    EXPECT_EQ(g->gsetFlags, PFGS_FLAG_NOLISTID);
    EXPECT_EQ(g->bindBits, PFGS_BIND_NONINDEXED);
    EXPECT_GT(g->glListVersion, 0);

    _pfBox box;
    // With no coordinates the bound is still dynamic, and the box is empty: min sits at a large
    // positive value and max at its negative, so any point widens it. No box is cached.
    EXPECT_EQ(g->getBound(&box), PFGS_BOUND_DYNAMIC);
    EXPECT_FLOAT_EQ(box.min[0], 3.4028235e37f);
    EXPECT_FLOAT_EQ(box.max[2], -3.4028235e37f);
    EXPECT_EQ(g->pr_getBBoxP(), nullptr);

    int32_t verts = 99;
    // The query returns 4, the bytes it wrote, and a set with no primitives reports zero vertices.
    EXPECT_EQ(g->query(PFGS_QUERY_NUM_VERTS, &verts), 4);
    EXPECT_EQ(verts, 0);
}

TEST(GeoSet, SetAttrRecordsTheBindingsTheListsAllow)
{
    // Each case gives one attribute, the binding asked for, whether a list and an index are
    // passed, and the binding expected back.
    struct Case {
        int attr, bind;
        bool list, index;
        int readBack;
    };
    const Case cases[] = {
        // Without a list only colours keep a binding (a colour table may
        // supply them).
        {PFGS_NORMAL3, PFGS_PER_VERTEX, false, false, PFGS_OFF},
        {PFGS_TEXCOORD2, PFGS_PER_VERTEX, false, false, PFGS_OFF},
        {PFGS_COLOR4, PFGS_PER_VERTEX, false, true, PFGS_PER_VERTEX},
        // Texture coordinates are per vertex or not at all.
        {PFGS_TEXCOORD2, PFGS_OVERALL, true, false, PFGS_OFF},
        {PFGS_TEXCOORD2, PFGS_PER_PRIM, true, false, PFGS_OFF},
        {PFGS_TEXCOORD2, PFGS_PER_VERTEX, true, false, PFGS_PER_VERTEX},
        {PFGS_NORMAL3, PFGS_PER_PRIM, true, false, PFGS_PER_PRIM},
        {PFGS_COLOR4, PFGS_OVERALL, true, false, PFGS_OVERALL},
        // Coordinates are always per vertex.
        {PFGS_COORD3, PFGS_OFF, true, false, PFGS_PER_VERTEX},
    };
    float data[64] = {};
    uint16_t idx[4] = {};
    for (const Case &c : cases) {
        GSet g;
        // A null list stands for a missing attribute, and only colours keep their binding without
        // one.
        g->setAttr(c.attr, c.bind, c.list ? data : nullptr, c.index ? idx : nullptr);
        EXPECT_EQ(g->getAttrBind(c.attr), c.readBack) << "attr " << c.attr << " bound " << kBindName[c.bind];
    }
}

TEST(GeoSet, FlatShadeModeStaysOnOnceAFlatTypeSetsIt)
{
    GSet g;
    g->setPrimType(PFGS_FLAT_TRISTRIPS);
    // Choosing a flat type turns the flat draw mode on, and going back to a plain type leaves it
    // on. Only an explicit setDrawMode clears it.
    EXPECT_EQ(g->getDrawMode(PFGS_DRAW_FLAT), 1);
    g->setPrimType(PFGS_TRIS);
    EXPECT_EQ(g->getDrawMode(PFGS_DRAW_FLAT), 1);
    g->setDrawMode(PFGS_DRAW_FLAT, 0);
    EXPECT_EQ(g->getDrawMode(PFGS_DRAW_FLAT), 0);
}

TEST(GeoSet, WireframeModeDrawsFilledTypesAsTheirWireframeFormsUntilTurnedOff)
{
    const int filled[] = {PFGS_TRIS, PFGS_QUADS, PFGS_TRISTRIPS, PFGS_FLAT_TRISTRIPS, PFGS_POLYS};
    const int wire[] = {PFGS_WF_TRIS, PFGS_WF_QUADS, PFGS_WF_TRISTRIPS, PFGS_FLAT_WF_TRISTRIPS, PFGS_WF_POLYS};
    for (int i = 0; i < 5; i++) {
        GSet g;
        g->setDrawMode(PFGS_DRAW_WIREFRAME, 1);
        g->setPrimType(filled[i]);
        // The primType field holds the form actually drawn, while getPrimType still reports the
        // type the caller asked for.
        EXPECT_EQ(g->primType, wire[i]);
        EXPECT_EQ(g->getPrimType(), filled[i]);
        // Off again: the set is filled again, not wireframe for good.
        g->setDrawMode(PFGS_DRAW_WIREFRAME, 0);
        EXPECT_EQ(g->primType, filled[i]);
    }
    GSet points;
    points->setDrawMode(PFGS_DRAW_WIREFRAME, 1);
    // Points have no wireframe form, so wireframe mode leaves them as they are.
    EXPECT_EQ(points->primType, PFGS_POINTS);
    // An internal type set on purpose stays what it was set to.
    GSet direct;
    direct->setPrimType(PFGS_WF_TRIS);
    direct->setDrawMode(PFGS_DRAW_WIREFRAME, 0);
    EXPECT_EQ(direct->primType, PFGS_WF_TRIS);
}

TEST(GeoSet, PrimitiveTypesOutsideTheTablesAreRefused)
{
    GSet g;
    g->setPrimType(PFGS_QUADS);
    pftest::NotifyCapture cap;
    // 14 and -1 both fall outside the type tables, so each is refused with its own notice and
    // QUADS stays.
    g->setPrimType(14);
    g->setPrimType(-1);
    EXPECT_EQ(g->getPrimType(), PFGS_QUADS);
    // Both refusals are counted, but only the first message's text and severity are checked.
    ASSERT_EQ(cap.count(), 2u);
    EXPECT_EQ(cap.texts()[0], "pfGeoSet::setPrimType() Unknown primitive type 14.");
    EXPECT_EQ(cap.messages()[0].severity, 2);
}

// Every primitive type, binding and indexing: the three slots and the
// binding bits, worked out from the slot rule.
TEST(GeoSet, SlotsFollowTypeBindingsAndIndexingInEveryCombination)
{
    float data[64] = {};
    uint16_t idx[8] = {};
    // Maps each filled type to the row of its wireframe form. Entries equal to their own position,
    // such as 0, 1, 2 and 6, are types that draw the same with wireframe on.
    const int wireOf[9] = {0, 1, 2, 9, 10, 11, 6, 12, 13};
    // Runs every type, with wireframe on and off, every colour, normal and texture binding, and
    // indexed or not.
    for (int type = 0; type <= PFGS_POLYS; type++)
        for (int wire = 0; wire < 2; wire++)
            for (int c = 0; c < 4; c++)
                for (int n = 0; n < 4; n++)
                    for (int t = 0; t < 4; t++)
                        for (int indexed = 0; indexed < 2; indexed++) {
                            SCOPED_TRACE(::testing::Message() << "type " << type << " wire " << wire << " C "
                                                              << c << " N " << n << " T " << t << " indexed "
                                                              << indexed);
                            GSet g;
                            uint16_t *ix = indexed ? idx : nullptr;
                            g->setPrimType(type);
                            g->setDrawMode(PFGS_DRAW_WIREFRAME, wire);
                            g->setAttr(PFGS_COLOR4, c, data, ix);
                            g->setAttr(PFGS_NORMAL3, n, data, ix);
                            g->setAttr(PFGS_TEXCOORD2, t, data, ix);
                            g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, ix);
                            // Texture coordinates count only when per vertex, because any other
                            // binding reads back as off.
                            const int tex = t == PFGS_PER_VERTEX;
                            // Rebuilds the binding bits: 32 when not indexed, 8 per colour binding
                            // step, 2 per normal step, 1 for texture. For example, indexed with
                            // per-vertex colours (3), per-prim normals (2) and per-vertex texture
                            // gives 0 + 24 + 4 + 1 = 29.
                            const int bits = 32 * !indexed + 8 * c + 2 * n + tex;
                            const int row = wire ? wireOf[type] : type;
                            EXPECT_EQ(g->bindBits, bits);
                            // All three slots are the row times 64 plus the bits, so each row has
                            // 64 entries.
                            EXPECT_EQ(g->funcIndex, row * 64 + bits);
                            EXPECT_EQ(g->hlIndex, row * 64 + bits);
                            EXPECT_EQ(g->drawIndex, row * 64 + bits);
                            EXPECT_EQ(g->getAttrBind(PFGS_COLOR4), c);
                            EXPECT_EQ(g->getAttrBind(PFGS_NORMAL3), n);
                            EXPECT_EQ(g->getAttrBind(PFGS_TEXCOORD2), tex ? PFGS_PER_VERTEX : PFGS_OFF);
                            const bool varying = c == PFGS_PER_VERTEX || n == PFGS_PER_VERTEX;
                            // The no-varying flag is set exactly when neither colours nor normals
                            // change per vertex.
                            EXPECT_EQ((g->gsetFlags & PFGS_FLAG_NOVARYING) != 0, !varying);
                        }
}

TEST(GeoSet, SlotsOfTheSpecialPaths)
{
    float data[64] = {};
    uint16_t idx[8] = {};
    {
        // Indexed triangles with per-vertex colours and normals, then the
        // same non-indexed, then as wireframe quads.
        GSet g;
        g->setPrimType(PFGS_TRIS);
        g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, data, idx);
        g->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, data, idx);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, idx);
        // Indexed with per-vertex colours and normals gives bits 24 + 6 = 30, and 222 = 3 × 64 +
        // 30, so triangles sit in row 3.
        EXPECT_EQ(g->drawIndex, 222);
        g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, data, nullptr);
        g->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, data, nullptr);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, nullptr);
        // Without indices the 32 bit is added: 3 × 64 + 62 = 254.
        EXPECT_EQ(g->drawIndex, 254);
        g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, data, idx);
        g->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, data, idx);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, idx);
        g->setPrimType(PFGS_QUADS);
        g->setDrawMode(PFGS_DRAW_WIREFRAME, 1);
        EXPECT_EQ(g->primType, PFGS_WF_QUADS);
        // Wireframe quads use row 10, the wireOf entry for quads: 10 × 64 + 30 = 670.
        EXPECT_EQ(g->drawIndex, 670);
    }
    struct Mix {
        int attr;
        const char *what;
    };
    for (Mix m : {Mix{PFGS_COLOR4, "colours"}, Mix{PFGS_NORMAL3, "normals"}, Mix{PFGS_TEXCOORD2, "texture"}}) {
        // One attribute addressed in order while the coordinates are indexed.
        GSet g;
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, idx);
        g->setAttr(m.attr, PFGS_PER_VERTEX, data, nullptr);
        // Mixing an indexed coordinate list with a non-indexed attribute leaves no draw slot. The
        // routine slots still follow the row-and-bits rule, and for the default points row 0 that
        // equals the bits.
        EXPECT_EQ(g->drawIndex, PFGS_SLOT_BAD) << m.what;
        EXPECT_EQ(g->funcIndex, g->bindBits) << m.what;
        EXPECT_EQ(g->hlIndex, g->bindBits) << m.what;
    }
    {
        GSet g;
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, nullptr);
        g->setDrawMode(PFGS_DRAW_COMPILED, 1);
        // Compiled mode replaces the draw slot, but the routine slot keeps the rule: points, not
        // indexed, nothing else bound gives 0 × 64 + 32.
        EXPECT_EQ(g->drawIndex, PFGS_SLOT_COMPILED);
        EXPECT_EQ(g->funcIndex, 32);
        // A highlight wins over compiled mode and keeps the routine slots.
        pfHighlight *hl = pfNewHlight(nullptr);
        g->setHlight(hl);
        // With a highlight the set uses the generic path and raises the generic flag, and the
        // highlight slot keeps the routine index.
        EXPECT_EQ(g->drawIndex, PFGS_SLOT_GENERIC);
        EXPECT_TRUE(g->gsetFlags & PFGS_FLAG_GENERIC);
        EXPECT_EQ(g->hlIndex, 32);
        // Removing the highlight brings compiled mode back and clears the generic flag.
        g->setHlight(nullptr);
        EXPECT_EQ(g->drawIndex, PFGS_SLOT_COMPILED);
        EXPECT_FALSE(g->gsetFlags & PFGS_FLAG_GENERIC);
        pfMemory::checkDelete(hl);
    }
    {
        // Colours bound without colours wait for a colour table.
        GSet g;
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, nullptr);
        g->setAttr(PFGS_COLOR4, PFGS_PER_PRIM, nullptr, nullptr);
        EXPECT_EQ(g->drawIndex, PFGS_SLOT_GENERIC);
        // Per-prim colours with no list take the generic path, while the routine slot still counts
        // them: 32 + 8 × 2.
        EXPECT_EQ(g->funcIndex, 32 + 16);
    }
}

TEST(GeoSet, CycleBufferedListsTakeTheGenericPath)
{
    // The current buffer index is global, so it is saved here and restored at the end of the test.
    const int saved = pfCycleBuffer::getCurIndex();
    ASSERT_EQ(pfCycleBuffer::config(2), 1);
    // Each cycle buffer holds one copy per configured buffer, two here, and the data of any copy
    // maps back to the whole buffer.
    auto *coords = new pfCycleBuffer(9 * sizeof(float));
    auto *colors = new pfCycleBuffer(4 * sizeof(float));
    {
        GSet g;
        // A copy's data stands for its whole buffer.
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords->getCMem(1)->getData(), nullptr);
        // The set stores the cycle buffer itself rather than the copy's data, and marks the
        // coordinates as buffered.
        EXPECT_EQ(g->coordList, coords);
        EXPECT_TRUE(g->gsetFlags & PFGS_FLAG_CBUF_COORD);
        // Any buffered list forces the generic draw path.
        EXPECT_EQ(g->drawIndex, PFGS_SLOT_GENERIC);
        g->setAttr(PFGS_COLOR4, PFGS_OVERALL, colors, nullptr);
        EXPECT_TRUE(g->gsetFlags & PFGS_FLAG_CBUF_COLOR);
        // Reading a list gives this process's copy.
        pfCycleBuffer::setCurIndex(1);
        EXPECT_EQ(g->pr_getList(PFGS_COORD3), coords->getCMem(1)->getData());
        void *list = nullptr;
        // The index output starts non-null so the check shows getAttrLists writes null for a list
        // that has no index.
        uint16_t *index = reinterpret_cast<uint16_t *>(1);
        g->getAttrLists(PFGS_COLOR4, &list, &index);
        EXPECT_EQ(list, colors->getCMem(1)->getData());
        EXPECT_EQ(index, nullptr);

        float plain[9] = {};
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, plain, nullptr);
        g->setAttr(PFGS_COLOR4, PFGS_OVERALL, plain, nullptr);
        // Replacing both lists with plain arrays clears every buffered flag, and the set returns
        // to a normal slot: 32 + 8 for overall colours on points.
        EXPECT_FALSE(g->gsetFlags & PFGS_FLAG_CBUF_ANY);
        EXPECT_EQ(g->drawIndex, 32 + 8);

        pftest::NotifyCapture cap;
        // Index lists and primitive lengths taken from a cycle buffer are refused with a notice,
        // and the field stays null.
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, plain, static_cast<uint16_t *>(coords->getCMem(0)->getData()));
        EXPECT_EQ(cap.texts(),
                  std::vector<std::string>{"pfGeoSet::setAttr() CycleBuffered index lists not yet supported."});
        EXPECT_EQ(g->coordIndex, nullptr);
        g->setPrimLengths(static_cast<int *>(coords->getCMem(0)->getData()));
        EXPECT_EQ(cap.count(), 2u);
        EXPECT_EQ(g->primLengths, nullptr);
    }
    pfMemory::checkDelete(coords);
    pfMemory::checkDelete(colors);
    pfCycleBuffer::setCurIndex(saved);
}

TEST(GeoSet, AttributeRangesCountWhatDrawingConsumes)
{
    {
        // Five flat strips of four: one colour per triangle, one coordinate
        // per vertex.
        GSet g;
        // Lengths live in a toolkit block so the set can hold a reference to them.
        int32_t *len = block<int32_t>(5);
        for (int i = 0; i < 5; i++)
            len[i] = 4;
        float data[80] = {};
        g->setPrimType(PFGS_FLAT_TRISTRIPS);
        g->setNumPrims(5);
        g->setPrimLengths(len);
        g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, data, nullptr);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, nullptr);
        int lo = 7, hi = 7;
        // Flat strips carry one colour per triangle, length minus 2, so 5 × 2 = 10. Non-indexed
        // lists report lo 0 and hi -1, meaning no index range.
        EXPECT_EQ(g->getAttrRange(PFGS_COLOR4, &lo, &hi), 10);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, -1);
        EXPECT_EQ(g->getAttrRange(PFGS_COORD3, nullptr, nullptr), 20);
        // Flat line strips: one per segment.
        g->setPrimType(PFGS_FLAT_LINESTRIPS);
        // Flat line strips carry one colour per segment, length minus 1, so 5 × 3 = 15. Unbound
        // normals read nothing.
        EXPECT_EQ(g->getAttrRange(PFGS_COLOR4, nullptr, nullptr), 15);
        EXPECT_EQ(g->getAttrRange(PFGS_NORMAL3, nullptr, nullptr), 0);

        // Lengths too short for a segment or triangle, or negative, read
        // no entry and give none back.
        const int32_t odd[5] = {4, 1, -2, 0, 3};
        for (int i = 0; i < 5; i++)
            len[i] = odd[i];
        g->setPrimLengths(len);
        // Line strips: 4 gives 3 segments, 1, -2 and 0 give none, and 3 gives 2, for a total of 5.
        EXPECT_EQ(g->getAttrRange(PFGS_COLOR4, nullptr, nullptr), 3 + 0 + 0 + 0 + 2);
        g->setPrimType(PFGS_FLAT_TRISTRIPS);
        EXPECT_EQ(g->getAttrRange(PFGS_COLOR4, nullptr, nullptr), 2 + 0 + 0 + 0 + 1);
        // Coordinates take each length as it is but count a negative length as zero: 4 + 1 + 0 + 0
        // + 3 = 8.
        EXPECT_EQ(g->getAttrRange(PFGS_COORD3, nullptr, nullptr), 4 + 1 + 0 + 0 + 3);
    }
    {
        GSet g;
        float data[30] = {};
        uint16_t *idx = block<uint16_t>(3);
        idx[0] = 7;
        idx[1] = 3;
        idx[2] = 9;
        g->setPrimType(PFGS_TRIS);
        g->setNumPrims(1);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, idx);
        int lo = 0, hi = 0;
        // With an index the range spans the smallest and largest index read: 3 and 9 from {7, 3,
        // 9}.
        EXPECT_EQ(g->getAttrRange(PFGS_COORD3, &lo, &hi), 3);
        EXPECT_EQ(lo, 3);
        EXPECT_EQ(hi, 9);
        g->setAttr(PFGS_COLOR4, PFGS_OVERALL, data, idx);
        // An overall binding reads just the first index, so the range is 7 to 7.
        EXPECT_EQ(g->getAttrRange(PFGS_COLOR4, &lo, &hi), 1);
        EXPECT_EQ(lo, 7);
        EXPECT_EQ(hi, 7);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, nullptr);
        // Dropping the index brings back the no-range answer.
        EXPECT_EQ(g->getAttrRange(PFGS_COORD3, &lo, &hi), 3);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, -1);
    }
}

TEST(GeoSet, QueriesCountTrianglesAndVertices)
{
    struct Case {
        int type, n;
        std::vector<int32_t> lengths;
        int32_t tris, verts;
    };
    // Quads give two triangles and four vertices each. Strips and polygons give length minus 2
    // triangles per primitive, 3 + 1 for lengths {5, 3}. Lines and line strips give none.
    const Case cases[] = {
        {PFGS_QUADS, 6, {}, 12, 24},
        {PFGS_LINES, 6, {}, 0, 12},
        {PFGS_TRISTRIPS, 2, {5, 3}, 4, 8},
        {PFGS_LINESTRIPS, 2, {5, 3}, 0, 8},
        {PFGS_POLYS, 2, {5, 3}, 4, 8},
        {PFGS_POINTS, 4, {}, 0, 4},
        {PFGS_TRIS, 4, {}, 4, 12},
        // Strips without lengths count nothing.
        {PFGS_TRISTRIPS, 2, {}, 0, 0},
    };
    for (const Case &c : cases) {
        GSet g;
        g->setPrimType(c.type);
        g->setNumPrims(c.n);
        std::vector<int32_t> len = c.lengths;
        if (!len.empty())
            g->setPrimLengths(len.data());
        int32_t tris = -1, verts = -1;
        EXPECT_EQ(pfQueryGSet(g.g, PFGS_QUERY_NUM_TRIS, &tris), 4);
        EXPECT_EQ(pfQueryGSet(g.g, PFGS_QUERY_NUM_VERTS, &verts), 4);
        EXPECT_EQ(tris, c.tris) << "type " << c.type;
        EXPECT_EQ(verts, c.verts) << "type " << c.type;
        // The lengths point into this iteration's vector, so the set lets go of them before the
        // vector goes out of scope.
        g->setPrimLengths(nullptr);
    }

    GSet g;
    g->setPrimType(PFGS_QUADS);
    g->setNumPrims(6);
    // Token 0 ends the list. Token 7 is unknown, so it writes nothing and does not use an output
    // slot. That is why the triangle count lands in out[1] and out[2] stays untouched.
    unsigned which[] = {PFGS_QUERY_NUM_VERTS, 7, PFGS_QUERY_NUM_TRIS, 0};
    int32_t out[3] = {-1, -1, -1};
    pftest::NotifyCapture cap;
    // The return is the bytes written, 4 per answered token.
    EXPECT_EQ(pfMQueryGSet(g.g, which, out), 8);
    EXPECT_EQ(out[0], 24);
    EXPECT_EQ(out[1], 12);
    EXPECT_EQ(out[2], -1);
    // A token the set cannot answer is skipped without a word.
    EXPECT_EQ(cap.count(), 0u);
}

TEST(GeoSet, AGeostateIndexResolvesThroughTheTableInForce)
{
    // The set stores only an index, so the geostate is looked up in the current table each time it
    // is asked for.
    pfList *table = new (nullptr) pfList(8, 5);
    std::vector<pfGeoState *> states;
    for (int i = 0; i < 5; i++)
        states.push_back(new (nullptr) pfGeoState);
    for (int i = 0; i < 3; i++)
        table->add(states[static_cast<size_t>(i)]);
    pfList *saved = pfCurGStateTable;
    pfCurGStateTable = table;

    GSet g;
    pfGSetGStateIndex(g.g, 4);
    EXPECT_EQ(pfGetGSetGStateIndex(g.g), 4);
    // Index 4 in a three-entry table gives null, not an error, and once the table grows the same
    // index resolves.
    EXPECT_EQ(pfGetGSetGState(g.g), nullptr);
    table->add(states[3]);
    table->add(states[4]);
    EXPECT_EQ(pfGetGSetGState(g.g), states[4]);

    // While a display list is open its own table answers.
    pfDispList *dl = new (nullptr) pfDispList(PFDL_FLAT, 64);
    dl->open();
    // While a display list is open, its own table is used in place of the global one, even when
    // that table is null.
    dl->gstateTable = nullptr;
    EXPECT_EQ(pfGetGSetGState(g.g), nullptr);
    dl->gstateTable = table;
    EXPECT_EQ(pfGetGSetGState(g.g), states[4]);
    pfDispList::close();
    pfMemory::checkDelete(dl);

    // Index -1 means no geostate.
    pfGSetGStateIndex(g.g, -1);
    EXPECT_EQ(pfGetGSetGStateIndex(g.g), -1);
    EXPECT_EQ(pfGetGSetGState(g.g), nullptr);

    // The global table pointer is restored so later tests see the original.
    pfCurGStateTable = saved;
    pfMemory::checkDelete(table);
    for (pfGeoState *s : states)
        pfMemory::checkDelete(s);
}

TEST(GeoSet, AStaticBoundStaysAsSetWhileADynamicOneFollowsTheCoordinates)
{
    float tri[9] = {1, 2, 3, -1, 5, 0, 4, -2, 9};
    GSet g;
    g->setPrimType(PFGS_TRIS);
    g->setNumPrims(1);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, tri, nullptr);
    _pfBox box;
    // The dynamic bound is computed from the coordinates: min (-1, -2, 0), max (4, 5, 9). It is
    // then cached.
    EXPECT_EQ(pfGetGSetBBox(g.g, &box), PFGS_BOUND_DYNAMIC);
    EXPECT_TRUE(pfEqualVec3(box.min, pfVec3(-1, -2, 0)));
    EXPECT_TRUE(pfEqualVec3(box.max, pfVec3(4, 5, 9)));
    ASSERT_NE(g->pr_getBBoxP(), nullptr);

    // Only the coordinates that are drawn count.
    float pts[15] = {0, 0, 0, 100, 100, 100, 1, 1, 1, -5, 2, 0, 3, 3, 3};
    uint16_t idx[3] = {0, 2, 3};
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, pts, idx);
    // Setting a new list drops the cached box until the next bound request.
    EXPECT_EQ(g->pr_getBBoxP(), nullptr);
    g->getBound(&box);
    // Through indices {0, 2, 3} the points read are (0, 0, 0), (1, 1, 1) and (-5, 2, 0). The point
    // at 100 is never read, so the bound is (-5, 0, 0) to (1, 2, 1).
    EXPECT_TRUE(pfEqualVec3(box.min, pfVec3(-5, 0, 0)));
    EXPECT_TRUE(pfEqualVec3(box.max, pfVec3(1, 2, 1)));

    _pfBox given = {pfVec3(-1, -1, -1), pfVec3(1, 1, 1)};
    pfGSetBBox(g.g, &given, PFGS_BOUND_STATIC);
    // A static bound survives a change of primitive count and of coordinates.
    g->setNumPrims(0);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, tri, nullptr);
    EXPECT_EQ(pfGetGSetBBox(g.g, &box), PFGS_BOUND_STATIC);
    EXPECT_TRUE(pfEqualVec3(box.min, given.min));
    EXPECT_TRUE(pfEqualVec3(box.max, given.max));

    // Dynamic again and recomputed: no primitives, no bound.
    pfGSetBBox(g.g, nullptr, PFGS_BOUND_DYNAMIC);
    EXPECT_EQ(g->pr_getBBoxP(), nullptr);
}

TEST(GeoSet, BoundingASetWithoutCoordinatesOrLengthsGivesTheEmptyBox)
{
    GSet g;
    g->setPrimType(PFGS_TRIS);
    g->setNumPrims(3);
    _pfBox box;
    // With no coordinates the empty box comes back and nothing is cached.
    g->getBound(&box);
    EXPECT_FLOAT_EQ(box.min[0], 3.4028235e37f);
    EXPECT_EQ(g->pr_getBBoxP(), nullptr);

    float data[9] = {};
    g->setPrimType(PFGS_TRISTRIPS);
    // Strips without lengths give no vertices, so still nothing is cached.
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, data, nullptr);
    g->getBound(&box);
    EXPECT_EQ(g->pr_getBBoxP(), nullptr);
}

TEST(GeoSet, IntersectionMaskBitOperations)
{
    struct Case {
        int mode, op;
        unsigned expect;
    };
    // Each case starts from mask 0x30 and applies 0x0f: OR gives 0x3f, SET gives 0x0f, op 3 gives
    // 0, and a mode without the set-mask bit leaves 0x30.
    const Case cases[] = {
        {PFTRAV_SET_MASK, PF_MASK_OR, 0x3f},
        {PFTRAV_SET_MASK, PF_MASK_SET, 0x0f},
        {PFTRAV_SET_MASK, 3, 0x00},
        {0, PF_MASK_SET, 0x30},
    };
    for (const Case &c : cases) {
        GSet g;
        g->setIsectMask(0x30, PFTRAV_SET_MASK, PF_MASK_SET);
        pfGSetIsectMask(g.g, 0x0f, c.mode, c.op);
        EXPECT_EQ(pfGetGSetIsectMask(g.g), c.expect) << "mode " << c.mode << " op " << c.op;
    }
}

TEST(GeoSet, ReferencesFollowTheListsAndIndexLists)
{
    float *colors = block<float>(4);
    float *coords = block<float>(9);
    uint16_t *idx = block<uint16_t>(3);
    pfGeoState *gs = new (nullptr) pfGeoState;
    // The test's own reference keeps coords alive after both sets are deleted, so the final counts
    // can be read.
    pfMemory::ref(coords); // the test's own hold

    pfGeoSet *g = pfNewGSet(nullptr);
    g->setAttr(PFGS_COLOR4, PFGS_OVERALL, colors, nullptr);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, idx);
    g->setGState(gs);
    EXPECT_EQ(pfMemory::getRef(colors), 1);
    // coords counts 2: the test's hold plus the set's.
    EXPECT_EQ(pfMemory::getRef(coords), 2);
    EXPECT_EQ(pfMemory::getRef(idx), 1);
    EXPECT_EQ(pfMemory::getRef(gs), 1);

    // Replacing lets go without deleting.
    g->setAttr(PFGS_COLOR4, PFGS_OVERALL, nullptr, nullptr);
    EXPECT_EQ(pfMemory::getRef(colors), 0);
    EXPECT_NE(pfMemory::getMemory(colors), nullptr);
    // The set released colours at count 0 without deleting them, so the test frees them itself.
    pfMemory::free(colors);

    // Switching to an index lets go of the geostate pointer.
    pfGSetGStateIndex(g, 2);
    // Switching to an index drops the geostate to count 0 without deleting it, so it can be set
    // again on the next line.
    EXPECT_EQ(pfMemory::getRef(gs), 0);
    g->setGState(gs);

    // A copy holds everything too; deleting both sets deletes what only
    // they held.
    pfGeoSet *c = pfNewGSet(nullptr);
    EXPECT_EQ(c->copy(g), 1);
    // The copy references every list and the geostate again.
    EXPECT_EQ(pfMemory::getRef(coords), 3);
    EXPECT_EQ(pfMemory::getRef(gs), 2);
    // checkDelete returns 1 when it actually deletes.
    EXPECT_EQ(pfMemory::checkDelete(c), 1);
    EXPECT_EQ(pfMemory::getRef(coords), 2);
    EXPECT_EQ(pfMemory::checkDelete(g), 1);
    EXPECT_EQ(pfMemory::getRef(coords), 1);
    // The index and the geostate were held only by the two sets, so deleting the last set freed
    // them.
    EXPECT_EQ(pfMemory::getMemory(idx), nullptr);
    EXPECT_EQ(pfMemory::getMemory(gs), nullptr);
    // Drops the test's last hold on coords and frees them.
    pfMemory::unrefDelete(coords);
}

TEST(GeoSet, HighlightsAreReferencedByEverySetThatHoldsThem)
{
    pfHighlight *hl = pfNewHlight(nullptr);
    pfGeoSet *g = pfNewGSet(nullptr);
    pfGSetHlight(g, hl);
    EXPECT_EQ(pfMemory::getRef(hl), 1);
    pfGeoSet *c = pfNewGSet(nullptr);
    c->copy(g);
    EXPECT_EQ(pfGetGSetHlight(c), hl);
    // A copy takes its own reference to the highlight.
    EXPECT_EQ(pfMemory::getRef(hl), 2);
    pfMemory::checkDelete(c);
    EXPECT_EQ(pfMemory::getRef(hl), 1);
    // The old sentinel 1 is no highlight.
    pfGSetHlight(g, reinterpret_cast<pfHighlight *>(uintptr_t{1}));
    EXPECT_EQ(pfGetGSetHlight(g), nullptr);
    EXPECT_EQ(pfMemory::getRef(hl), 0);
    // A highlight that only sets hold goes with the last of them.
    pfGSetHlight(g, hl);
    pfMemory::checkDelete(g);
    // The highlight goes with the set that last held it.
    EXPECT_EQ(pfMemory::getMemory(hl), nullptr);
}

TEST(GeoSet, CompareOrdersByTheFirstDifferingField)
{
    GSet a, b;
    // A set equals itself and an untouched set.
    EXPECT_EQ(a->compare(a.g), 0);
    EXPECT_EQ(a->compare(b.g), 0);
    a->setNumPrims(2);
    b->setNumPrims(3);
    // The primitive count is compared first, and a smaller count sorts lower.
    EXPECT_EQ(a->compare(b.g), -1);
    EXPECT_EQ(b->compare(a.g), 1);
    b->setNumPrims(2);
    a->setLineWidth(2.0f);
    // Line width breaks the tie once counts match.
    EXPECT_EQ(a->compare(b.g), 1);
    b->setLineWidth(2.0f);
    // Setting a mask computes the bound (and with it the counts) first,
    // which the flags show; both sets go through it.
    a->setIsectMask(1, PFTRAV_SET_MASK, PF_MASK_SET);
    b->setIsectMask(0xffffffffu, PFTRAV_SET_MASK, PF_MASK_SET);
    EXPECT_EQ(a->compare(b.g), 1); // 1 > -1 as signed words
    b->setIsectMask(1, PFTRAV_SET_MASK, PF_MASK_SET);
    EXPECT_EQ(a->compare(b.g), 0);
    // A set without a highlight sorts before one with.
    pfHighlight *hl = pfNewHlight(nullptr);
    b->setHlight(hl);
    // A set with a highlight sorts after one without.
    EXPECT_EQ(a->compare(b.g), -1);
    b->setHlight(nullptr);
    pfMemory::checkDelete(hl);
}

TEST(GeoSet, CopyTakesTheSourceButKeepsItsOwnListId)
{
    float coords[9] = {};
    GSet src, dst, owner;
    src->setPrimType(PFGS_TRIS);
    src->setNumPrims(1);
    src->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    src->setDrawMode(PFGS_DRAW_COMPILED, 1);
    src->setLineWidth(3.0f);
    src->setDrawBin(5);
    // Compiled mode gives the source a list id of at least 2048.
    ASSERT_GE(src->glListId, 2048);

    // A set without an id of its own gets one with the compiled mode.
    EXPECT_EQ(dst->copy(src.g), 1);
    EXPECT_EQ(dst->compare(src.g), 0);
    EXPECT_EQ(dst->getDrawMode(PFGS_DRAW_COMPILED), 1);
    EXPECT_GE(dst->glListId, 2048);
    // The destination gets a fresh id and a newer version, not the source's id.
    EXPECT_NE(dst->glListId, src->glListId);
    EXPECT_GT(dst->glListVersion, src->glListVersion);
    EXPECT_EQ(dst->drawIndex, PFGS_SLOT_COMPILED);
    EXPECT_EQ(dst->getDrawBin(), 5);

    owner->setDrawMode(PFGS_DRAW_COMPILED, 0);
    const int32_t ownId = owner->glListId;
    owner->copy(src.g);
    // A set that already has its own id keeps it across a copy.
    EXPECT_EQ(owner->glListId, ownId);

    // Copying an equal set changes nothing, not even the version.
    const int32_t version = dst->glListVersion;
    EXPECT_EQ(dst->copy(src.g), 1);
    EXPECT_EQ(dst->glListVersion, version);
}

TEST(GeoSet, FlatFunctionsWarnAboutANullSetAndAnswerNeutrally)
{
    pftest::NotifyCapture cap;
    // Each flat function given a null set raises one notice and returns a neutral value: -1, null,
    // 0, or the all-ones mask.
    pfGSetNumPrims(nullptr, 1);
    EXPECT_EQ(pfGetGSetNumPrims(nullptr), -1);
    EXPECT_EQ(pfGetGSetPrimType(nullptr), -1);
    EXPECT_EQ(pfGetGSetPrimLengths(nullptr), nullptr);
    EXPECT_EQ(pfGetGSetAttrBind(nullptr, PFGS_COLOR4), -1);
    EXPECT_EQ(pfGetGSetAttrRange(nullptr, PFGS_COLOR4, nullptr, nullptr), -1);
    EXPECT_EQ(pfGetGSetDrawMode(nullptr, PFGS_DRAW_FLAT), -1);
    EXPECT_EQ(pfGetGSetGState(nullptr), nullptr);
    EXPECT_EQ(pfGetGSetGStateIndex(nullptr), -1);
    EXPECT_EQ(pfGetGSetHlight(nullptr), nullptr);
    EXPECT_EQ(pfGetGSetLineWidth(nullptr), 0.0f);
    EXPECT_EQ(pfGetGSetPntSize(nullptr), 0.0f);
    EXPECT_EQ(pfGetGSetIsectMask(nullptr), 0xffffffffu);
    EXPECT_EQ(pfGetGSetDrawBin(nullptr), -1);
    EXPECT_EQ(pfGetGSetBBox(nullptr, nullptr), -1);
    EXPECT_EQ(pfQueryGSet(nullptr, PFGS_QUERY_NUM_TRIS, nullptr), -1);
    EXPECT_EQ(pfMQueryGSet(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(pfGSetIsectSegs(nullptr, nullptr, nullptr), -1);
    pfDrawGSet(nullptr);
    // The nineteen calls above give nineteen notices in call order, all severity 2, code 1. Index
    // 3 is the fourth call.
    ASSERT_EQ(cap.count(), 19u);
    EXPECT_EQ(cap.texts()[0], "pfGSetNumPrims() NULL pfGeoSet*.");
    EXPECT_EQ(cap.texts()[3], "pfGetGSetPrimLengths() NULL pfGeoSet*.");
    EXPECT_EQ(cap.texts()[18], "pfDrawGSet() NULL pfGeoSet*.");
    for (const auto &m : cap.messages()) {
        EXPECT_EQ(m.severity, 2);
        EXPECT_EQ(m.code, 1);
    }
}

TEST(GeoSet, UnknownTokensAreReportedAndChangeNothing)
{
    GSet g;
    pftest::NotifyCapture cap;
    // Unknown attribute, binding and mode tokens raise a notice and return -1 or null where a
    // value is asked for.
    g->setAttr(7, PFGS_PER_VERTEX, nullptr, nullptr);
    EXPECT_EQ(g->getAttrBind(9), -1);
    void *list = reinterpret_cast<void *>(1);
    g->getAttrLists(5, &list, nullptr);
    // getAttrLists leaves the caller's output untouched for an unknown type.
    EXPECT_EQ(list, reinterpret_cast<void *>(1));
    g->setDrawMode(8, 1);
    EXPECT_EQ(g->getDrawMode(8), -1);
    EXPECT_EQ(g->pr_getList(4), nullptr);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfGeoSet::setAttr() Unrecognized pfGeoSet attribute type 7\n",
                               "pfGeoSet::getAttrBind() Unrecognized pfGeoSet binding type 9\n",
                               "pfGeoSet::getAttrLists() Unrecognized pfGeoSet attr type 5\n",
                               "pfGeoSet::setDrawMode() Unknown mode 8.",
                               "pfGeoSet::getDrawMode() Unknown mode 8.",
                               "pfGeoSet::pr_getList() Unrecognized pfGeoSet attr  type 4\n",
                           }));
    // Only the no-list-id and no-varying flags are set, so no unknown token turned on a mode or a
    // path flag.
    EXPECT_EQ(g->gsetFlags, PFGS_FLAG_NOLISTID | PFGS_FLAG_NOVARYING);
}

TEST(GeoSet, TheClassIsRegisteredWithAFastBit)
{
    // The class type is registered by name under pfObject with a nonzero fast bit, which isOfType
    // then matches.
    pfType *t = pfGetGSetClassType();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "pfGeoSet");
    EXPECT_EQ(t->parent, pfObject::classType);
    EXPECT_NE(t->fastBit, 0u);
    GSet g;
    EXPECT_TRUE(g->isOfType(t));
}

} // namespace
