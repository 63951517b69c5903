// Geoset records and state copies of the display lists' buffer copies.
#include <gtest/gtest.h>

#include "ksgsetcopy.h"

#include "kerntest.h"
#include "kslist.h"
#include "misctest.h"
#include "prstate.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kerntest::captureStdout;
using misctest::floats;

// Allocates bytes from the shared arena and fills them with consecutive floats from start, so
// filled(480, 0.0f) holds the 120 floats 0, 1, ..., 119, and arrays made with different starts
// differ byte by byte.
void *filled(size_t bytes, float start)
{
    auto *a = static_cast<float *>(pfMalloc(bytes, pfGetSharedArena()));
    for (size_t i = 0; i < bytes / sizeof(float); i++)
        a[i] = start + static_cast<float>(i);
    return a;
}

// Four strips over 40 vertices with per-vertex normals and one colour:
// lengths 16, coordinates 480, normals 480, colour 16 bytes.
struct StripSet {
    // Default member initialisers run in declaration order before the constructor body: four ints
    // of strip lengths, 40 vertices of three floats (40 * 12 = 480 bytes) for coordinates, normals
    // of the same size starting at 1000 so they differ from the coordinates, and one four-float
    // colour.
    int *lengths = static_cast<int *>(pfMalloc(16, pfGetSharedArena()));
    void *coords = filled(480, 0.0f);
    void *normals = filled(480, 1000.0f);
    void *colour = floats({0.25f, 0.5f, 0.75f, 1.0f});
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());

    // Every strip is 10 long, 40 vertices in all; a PFGS_TRIS set takes 13 triangles (39 vertices)
    // and is given no lengths array, so its copy holds one array fewer.
    explicit StripSet(int type)
    {
        for (int i = 0; i < 4; i++)
            lengths[i] = 10;
        pfGSetPrimType(g, type);
        pfGSetNumPrims(g, type == PFGS_TRIS ? 13 : 4);
        if (type != PFGS_TRIS)
            pfGSetPrimLengths(g, lengths);
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
        pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_VERTEX, normals, nullptr);
        pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, colour, nullptr);
    }
};

// Builds the application-side record, a zeroed toolkit block that points at the caller's geoset
// itself rather than a copy, and whose attribute list _ksMakeKSSetAttrLists then fills.
s_ksGeoSet *appRecord(pfGeoSet *g)
{
    auto *rec = static_cast<s_ksGeoSet *>(ksCalloc(sizeof(s_ksGeoSet), ksGetSharedArena()));
    rec->gset = g;
    _ksMakeKSSetAttrLists(rec);
    return rec;
}

TEST(GSetCopy, SizesFollowTheCopyOrderAndEachArrayIsCopied)
{
    // Each case's sizes are the bytes of the arrays copied: for strips, 16 of lengths, 480 of
    // coordinates, 480 of normals and 16 of colour make 992 over 4 entries; a PFGS_TRIS set has no
    // lengths, so it makes 976 over 3 entries.
    struct Case {
        int type;
        int size;
        int entries;
    } cases[] = {{PFGS_TRISTRIPS, 992, 4}, {PFGS_TRIS, 976, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        StripSet s(c.type);
        EXPECT_EQ(_ksGetGSetSize(s.g), c.size);
        s_ksGeoSet *buf = _ksMakeKSSet(s.g);
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(buf->size, c.size);
        // Only the application record carries an attribute list, so the buffer copy is expected to
        // have none.
        EXPECT_EQ(buf->attrLists, nullptr);
        // Each array a toolkit block of its own, held by the copy's geoset
        // alone, with the source's bytes.
        auto ownCopy = [](const void *array, const void *of, int bytes) {
            ASSERT_NE(array, nullptr);
            EXPECT_NE(array, of);
            EXPECT_EQ(pfGetMallocSize(array), static_cast<size_t>(bytes));
            // A count of 1 means the copy's geoset is the array's only holder.
            EXPECT_EQ(pfGetRef(const_cast<void *>(array)), 1);
            EXPECT_EQ(memcmp(array, of, static_cast<size_t>(bytes)), 0);
        };
        if (c.type == PFGS_TRISTRIPS)
            ownCopy(pfGetGSetPrimLengths(buf->gset), s.lengths, 16);
        void *list = nullptr;
        unsigned short *index = nullptr;
        // Fills list with the copy's array for that attribute; the index out-parameter is not
        // checked, as the source has no index lists.
        pfGetGSetAttrLists(buf->gset, PFGS_COORD3, &list, &index);
        ownCopy(list, s.coords, 480);
        pfGetGSetAttrLists(buf->gset, PFGS_NORMAL3, &list, &index);
        ownCopy(list, s.normals, 480);
        pfGetGSetAttrLists(buf->gset, PFGS_COLOR4, &list, &index);
        ownCopy(list, s.colour, 16);
        EXPECT_EQ(pfGetGSetAttrBind(buf->gset, PFGS_COLOR4), PFGS_OVERALL);
        EXPECT_EQ(pfGetGSetPrimType(buf->gset), c.type);

        s_ksGeoSet *app = appRecord(s.g);
        EXPECT_EQ(app->size, c.size);
        ASSERT_EQ(app->attrLists->getNum(), c.entries);
        // The record's first entry is the caller's own array, not a copy: the lengths for strips
        // and the coordinates for triangles, so lengths come ahead of the attributes in the copy
        // order.
        auto *first = static_cast<s_ksGSetArray *>((*app->attrLists)[0]);
        EXPECT_EQ(first->addr, c.type == PFGS_TRIS ? s.coords : static_cast<void *>(s.lengths));
        // Both records are freed before s.g is deleted, since the application record still points
        // at it; the two frees differ only in their second argument.
        _ksFreeKSSet(app, 1);
        _ksFreeKSSet(buf, 0);
        pfDelete(s.g);
    }
}

// Edits made to the caller's set after _ksMakeKSSet stay out of the copy until _ksUpdateGSet
// brings them over, writing into the copy's arrays where they already are.
TEST(GSetCopy, CopiesAreIndependentUntilUpdated)
{
    StripSet s(PFGS_TRISTRIPS);
    s_ksGeoSet *app = appRecord(s.g);
    s_ksGeoSet *buf = _ksMakeKSSet(s.g);
    ASSERT_NE(buf, nullptr);
    auto *src = static_cast<float *>(s.coords);
    void *copy = nullptr;
    unsigned short *index = nullptr;
    pfGetGSetAttrLists(buf->gset, PFGS_COORD3, &copy, &index);

    // The coordinates and lengths are changed in place and the strip count cut to 3, all on the
    // caller's side only.
    src[0] = -5.0f;
    s.lengths[3] = 4;
    pfGSetNumPrims(s.g, 3);
    EXPECT_EQ(static_cast<float *>(copy)[0], 0.0f);
    EXPECT_EQ(pfGetGSetNumPrims(buf->gset), 4);

    // Refresh from the application record, which points at the caller's geoset and so sees all
    // three edits.
    _ksUpdateGSet(buf, app);
    EXPECT_EQ(memcmp(copy, s.coords, 480), 0);
    EXPECT_EQ(pfGetGSetPrimLengths(buf->gset)[3], 4);
    EXPECT_EQ(pfGetGSetNumPrims(buf->gset), 3);
    void *updated = nullptr;
    pfGetGSetAttrLists(buf->gset, PFGS_COORD3, &updated, &index);
    EXPECT_EQ(updated, copy); // the copy's own arrays stay in place

    // The caller gives its set a larger array (and one strip fewer): a copy
    // rebuilt from it no longer fits the application record, and keeps its
    // geometry.
    pfGSetAttr(s.g, PFGS_COORD3, PFGS_PER_VERTEX, filled(960, 7.0f), nullptr);
    // The rebuilt copy sizes 12 bytes for three strip lengths, 960 for the new coordinates, 480
    // and 16, which is 1468 against the application record's 992, so the update reports the
    // mismatch and leaves the copy as built.
    s_ksGeoSet *rebuilt = _ksMakeKSSet(s.g);
    // The mismatch is printed at debug level, so the level is raised for the capture and set back
    // to KS_NFY_NOTE after.
    ksNotifyLevel(KS_NFY_DEBUG);
    std::string out = captureStdout([&] { _ksUpdateGSet(rebuilt, app); });
    ksNotifyLevel(KS_NFY_NOTE);
    EXPECT_NE(out.find("_ksUpdateGSet: ksGeoSets have different sizes (992) (1468)"), std::string::npos) << out;
    pfGetGSetAttrLists(rebuilt->gset, PFGS_COORD3, &copy, &index);
    // 7.0f is the first float of filled(960, 7.0f), showing nothing from the 992-byte record was
    // written over it.
    EXPECT_EQ(static_cast<float *>(copy)[0], 7.0f);

    _ksFreeKSSet(rebuilt, 0);
    _ksFreeKSSet(buf, 0);
    _ksFreeKSSet(app, 1);
    pfDelete(s.g);
}

// The toolkit deletes a buffer copy's geoset only once no stage can still
// draw it, frames after the display list let go of its record: a held
// geoset stands for such a stage here. Its arrays stay whole while it is
// held, whatever the arena hands out meanwhile; the geoset is their only
// holder, so they go with it.
TEST(GSetCopy, ArraysLiveAsLongAsTheCopysGeoset)
{
    StripSet s(PFGS_TRISTRIPS);
    s_ksGeoSet *buf = _ksMakeKSSet(s.g);
    ASSERT_NE(buf, nullptr);
    pfGeoSet *held = buf->gset;
    // The extra reference keeps the copy's geoset alive when its record is freed on the next line.
    pfRef(held);
    _ksFreeKSSet(buf, 0);

    // Sixteen blocks of each size from both allocators, filled with 0xab: if the copy's arrays had
    // been handed out again, some of these would land on them and the comparisons below would
    // fail.
    std::vector<void *> others;
    for (size_t bytes : {16, 480, 992, 1024})
        for (int i = 0; i < 16; i++) {
            for (void *p : {ksMalloc(bytes, ksGetSharedArena()), pfMalloc(bytes, pfGetSharedArena())}) {
                memset(p, 0xab, bytes);
                others.push_back(p);
            }
        }
    void *list = nullptr;
    unsigned short *index = nullptr;
    pfGetGSetAttrLists(held, PFGS_COORD3, &list, &index);
    EXPECT_EQ(memcmp(list, s.coords, 480), 0);
    pfGetGSetAttrLists(held, PFGS_NORMAL3, &list, &index);
    EXPECT_EQ(memcmp(list, s.normals, 480), 0);
    EXPECT_EQ(memcmp(pfGetGSetPrimLengths(held), s.lengths, 16), 0);
    EXPECT_EQ(pfGetRef(list), 1) << "held by the geoset";

    // Dropping the last outside reference deletes the geoset and, with it, the arrays it alone
    // held.
    pfUnrefDelete(held);
    // others alternates toolkit and arena blocks, so even slots go to ksFree and odd ones to
    // pfFree.
    for (size_t i = 0; i < others.size(); i += 2) {
        ksFree(others[i]);
        pfFree(others[i + 1]);
    }
    pfDelete(s.g);
}

// A geoset with no coordinate attribute gives _ksMakeKSSet nothing to copy, and it returns null.
TEST(GSetCopy, NoCoordinatesGiveNoRecord)
{
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 1);
    EXPECT_EQ(_ksMakeKSSet(g), nullptr);
    pfDelete(g);
}

// Arrays outside both allocators are sized from the set: an index list one
// entry per vertex, its list as far as the largest index reaches.
TEST(GSetCopy, ForeignArraysAreSizedFromTheSet)
{
    // Plain calloc and malloc blocks whose size neither allocator knows: five zeroed vertices of
    // 12 bytes and six two-byte indices.
    auto *coords = static_cast<float *>(calloc(5, 12));
    auto *index = static_cast<unsigned short *>(malloc(6 * sizeof(unsigned short)));
    const unsigned short idx[6] = {0, 1, 2, 2, 4, 3};
    memcpy(index, idx, sizeof idx);
    // 4 is the largest index in idx, so the coordinates reach 4 + 1 = 5 vertices; float 12 is
    // vertex 4's x, the last one the copy must hold.
    coords[12] = 9.0f; // vertex 4
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords, index);
    int size = 0;
    std::string out = captureStdout([&] { size = _ksGetGSetSize(g); });
    // 60 bytes of coordinates for five vertices plus 12 for six two-byte indices.
    EXPECT_EQ(size, 5 * 12 + 6 * 2);
    EXPECT_NE(out.find("is not a block of either allocator"), std::string::npos) << out;
    s_ksGeoSet *buf = nullptr;
    // The same warning is printed again while copying and is only swallowed here.
    captureStdout([&] { buf = _ksMakeKSSet(g); });
    ASSERT_NE(buf, nullptr);
    void *list = nullptr;
    unsigned short *copyIndex = nullptr;
    pfGetGSetAttrLists(buf->gset, PFGS_COORD3, &list, &copyIndex);
    // The copy reaches vertex 4, and its index list comes over unchanged.
    EXPECT_EQ(static_cast<float *>(list)[12], 9.0f);
    EXPECT_EQ(memcmp(copyIndex, idx, sizeof idx), 0);
    _ksFreeKSSet(buf, 0);
    pfDelete(g);
    // The test frees its own calloc and malloc blocks, after deleting the geoset that pointed at
    // them.
    free(coords);
    free(index);
}

TEST(StateCopy, KindsAndRefusals)
{
    // Null and a texture both give no copy.
    EXPECT_EQ(_ksNewPfStateCopy(nullptr), nullptr);
    EXPECT_EQ(_ksNewPfStateCopy(pfNewTex(pfGetSharedArena())), nullptr);

    // A geostate with no attributes copies to one whose texture environment is unset too.
    pfGeoState *bare = pfNewGState(pfGetSharedArena());
    auto *copy = static_cast<pfGeoState *>(_ksNewPfStateCopy(bare));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(pfGetGStateAttr(copy, PFSTATE_TEXENV), nullptr);

    pfFog *fog = pfNewFog(pfGetSharedArena());
    pfFogColor(fog, 1, 0, 0);
    pfMaterial *mtl = pfNewMtl(pfGetSharedArena());
    pfMtlColor(mtl, PFMTL_DIFFUSE, 0.1f, 0.2f, 0.3f);
    // Copying a fog onto a material leaves the material's colour as it was.
    _ksCopyPfState(mtl, fog);
    float r, g, b;
    pfGetMtlColor(mtl, PFMTL_DIFFUSE, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.1f);
    // A null destination makes the copy return 0.
    EXPECT_EQ(_ksCopyPfState(nullptr, fog), 0);

    // A fog copies to a new object that keeps its colour.
    auto *fogCopy = static_cast<pfFog *>(_ksNewPfStateCopy(fog));
    ASSERT_NE(fogCopy, nullptr);
    EXPECT_NE(fogCopy, fog);
    pfGetFogColor(fogCopy, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);

    pfTexEnv *tenv = pfNewTEnv(pfGetSharedArena());
    pfTEnvMode(tenv, PFTE_DECAL);
    pfTEnvBlendColor(tenv, 0.5f, 0.25f, 0.125f, 1.0f);
    // A texture environment copy carries its mode and blend colour.
    auto *tcopy = static_cast<pfTexEnv *>(_ksNewPfStateCopy(tenv));
    ASSERT_NE(tcopy, nullptr);
    EXPECT_EQ(pfGetTEnvMode(tcopy), PFTE_DECAL);
    float c[4];
    pfGetTEnvBlendColor(tcopy, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_FLOAT_EQ(c[1], 0.25f);
}

// A geostate copy keeps its own material, fog and texture environment
// across refreshes, and shares the texture.
TEST(StateCopy, GeoStateCopyOwnsItsObjects)
{
    pfGeoState *src = pfNewGState(pfGetSharedArena());
    pfMaterial *mtl = pfNewMtl(pfGetSharedArena());
    pfMtlColor(mtl, PFMTL_DIFFUSE, 0.1f, 0.2f, 0.3f);
    pfTexture *tex = pfNewTex(pfGetSharedArena());
    pfTexEnv *tenv = pfNewTEnv(pfGetSharedArena());
    pfTEnvMode(tenv, PFTE_BLEND);
    pfGStateAttr(src, PFSTATE_FRONTMTL, mtl);
    pfGStateAttr(src, PFSTATE_TEXTURE, tex);
    pfGStateAttr(src, PFSTATE_TEXENV, tenv);

    // The copy gets a material and texture environment of its own with the source's settings,
    // while the texture pointer is shared.
    auto *copy = static_cast<pfGeoState *>(_ksNewPfStateCopy(src));
    ASSERT_NE(copy, nullptr);
    void *own = pfGetGStateAttr(copy, PFSTATE_FRONTMTL);
    void *ownTenv = pfGetGStateAttr(copy, PFSTATE_TEXENV);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, mtl);
    EXPECT_NE(ownTenv, tenv);
    EXPECT_EQ(pfGetTEnvMode(static_cast<pfTexEnv *>(ownTenv)), PFTE_BLEND);
    EXPECT_EQ(pfGetGStateAttr(copy, PFSTATE_TEXTURE), tex);

    // Each round sets the source material's red, 0.4 then 0.5, and refreshes: the copy keeps the
    // same material and texture environment objects and takes the new colour into its own
    // material.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        pfMtlColor(mtl, PFMTL_DIFFUSE, 0.4f + round * 0.1f, 0.2f, 0.3f);
        _ksCopyPfState(copy, src);
        EXPECT_EQ(pfGetGStateAttr(copy, PFSTATE_FRONTMTL), own);
        EXPECT_EQ(pfGetGStateAttr(copy, PFSTATE_TEXENV), ownTenv);
        float r, g, b;
        pfGetMtlColor(static_cast<pfMaterial *>(own), PFMTL_DIFFUSE, &r, &g, &b);
        EXPECT_FLOAT_EQ(r, 0.4f + round * 0.1f);
    }

    // The source loses its material: so does the copy.
    pfGStateAttr(src, PFSTATE_FRONTMTL, nullptr);
    // Refreshing after the source's material is cleared clears the copy's as well.
    _ksCopyPfState(copy, src);
    EXPECT_EQ(pfGetGStateAttr(copy, PFSTATE_FRONTMTL), nullptr);
}

} // namespace
