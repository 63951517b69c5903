// Fast files: byte layouts against hand-computed tables, round trips of
// trees built in code, damaged files refused.
#include <gtest/gtest.h>

#include "fast_fuzz.h"
#include "fuzzarena.h"
#include "fasttest.h"
#include "fuzzreplay.h"
#include "ksbase.h"
#include "loadtest.h"
#include "pftest.h"

#include "endian.h"
#include "process.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using fasttest::describe;
using loadtest::captureStdout;
using loadtest::occurrences;
using loadtest::warn;

namespace {

std::vector<uint8_t> readFile(const std::string &path)
{
    // Reads the whole file as raw bytes in binary mode, so no line-ending translation touches the
    // layout under test.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Truncates on open, so a shorter rewrite of bad.fst or cut.fst keeps no stale tail from an
    // earlier, longer write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Big-endian 32-bit word at byte offset `at`. There is no bounds check, so callers keep at + 4
// within the vector.
uint32_t word(const std::vector<uint8_t> &b, size_t at)
{
    return plGetBE32(&b[at]);
}

// A written file's parts.
struct Parts {
    std::vector<uint8_t> bytes;
    // Header fields that write() fills in; every one stays 0 when the file is too short to hold
    // them.
    uint32_t items = 0, dirOff = 0, s2Off = 0, s2Size = 0, s3Off = 0, s3Size = 0;
    // Directory entries are 8 bytes each, a signed type and then a location. The location is an
    // offset inside section 2, which is why tests index s2() with it.
    ksFastCDir entry(int i) const
    {
        return ksFastCDir{static_cast<int32_t>(word(bytes, dirOff + size_t(i) * 8)),
                          word(bytes, dirOff + size_t(i) * 8 + 4)};
    }
    // Reads a word relative to the start of section 2, the offset in which directory locations and
    // record layouts are expressed.
    uint32_t s2(size_t at) const { return word(bytes, s2Off + at); }
    // Counters are a table of words starting at byte 556, the same offset from which the item
    // count is read.
    uint32_t counter(int i) const { return word(bytes, 556 + size_t(i) * 4); }
};

class FastTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; every test depends on the configuration it sets up.
    static void SetUpTestSuite() { ASSERT_TRUE(fasttest::configureOnce()); }

    // A fresh temporary directory per test, so the files of one test never reach another.
    pftest::TempDir dir;
    std::string path(const char *name) const { return dir.path() + "/" + name; }

    Parts write(pfNode *root, const char *name = "t.fst")
    {
        Parts p;
        // The writer's messages are captured so they don't clutter test output, and a nonzero
        // return fails the calling test.
        std::string out = captureStdout([&] { EXPECT_EQ(ksWriteFast(root, path(name).c_str()), 0); });
        p.bytes = readFile(path(name));
        // 648 is where the smallest file's directory begins, so a shorter file leaves every offset
        // 0 instead of reading past the end.
        if (p.bytes.size() < 648)
            return p;
        p.items = word(p.bytes, 556);
        p.dirOff = word(p.bytes, 20);
        p.s2Off = word(p.bytes, 28);
        p.s2Size = word(p.bytes, 32);
        p.s3Off = word(p.bytes, 36);
        p.s3Size = word(p.bytes, 40);
        return p;
    }

    pfNode *load(const char *name, std::string *out = nullptr)
    {
        pfNode *n = nullptr;
        // Loader messages are captured and handed back through `out` when asked for, so refusal
        // tests can search them.
        std::string text = captureStdout([&] { n = ksLoadFast(path(name).c_str()); });
        if (out)
            *out = text;
        return n;
    }

    // Writes, reloads and compares; answers the reloaded tree.
    pfNode *roundTrip(pfNode *root)
    {
        // Uses rt.fst so the file a test wrote earlier under t.fst stays as it was.
        write(root, "rt.fst");
        std::string text;
        pfNode *back = load("rt.fst", &text);
        EXPECT_NE(back, nullptr) << text;
        if (back) {
            // The tree descriptions must match exactly; the reloaded tree is returned even on
            // mismatch, for further checks.
            EXPECT_EQ(describe(back), describe(root));
        }
        return back;
    }
};

// Passing `g` fills an existing group-derived node (switch, LOD, sequence) instead of a new plain
// group.
pfGroup *groupOf(std::initializer_list<pfNode *> kids, pfGroup *g = nullptr)
{
    if (!g)
        g = pfNewGroup();
    for (pfNode *k : kids)
        pfAddChild(g, k);
    return g;
}

pfNode *geodeOf(std::initializer_list<pfGeoSet *> sets)
{
    pfGeode *g = pfNewGeode();
    for (pfGeoSet *s : sets)
        pfAddGSet(g, s);
    return g;
}

} // namespace

// ------------------------------------------------------------ container

TEST_F(FastTest, EmptyGroupLayout)
{
    pfGroup *g = pfNewGroup();
    Parts p = write(g);
    // 648 bytes of header and counters, a 16-byte directory of two 8-byte entries (664), then a
    // 28-byte section 2 and an empty section 3.
    ASSERT_EQ(p.bytes.size(), 664u + 28u);
    // Magic word, then the version as a big-endian float; 0x3f800000 is 1.0 in IEEE single
    // precision.
    const uint8_t start[8] = {0xf1, 0xd0, 0x58, 0xed, 0x3f, 0x80, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(p.bytes.data(), start, 8));
    // The counter table's offset is itself recorded at byte 16.
    EXPECT_EQ(word(p.bytes, 16), 556u);
    EXPECT_EQ(p.dirOff, 648u);
    // The directory size (2 entries x 8 = 16) is at byte 24, so section 2 starts at 648 + 16 = 664
    // and section 3 at 664 + 28 = 692.
    EXPECT_EQ(word(p.bytes, 24), 16u);
    EXPECT_EQ(p.s2Off, 664u);
    EXPECT_EQ(p.s2Size, 28u);
    EXPECT_EQ(p.s3Off, 692u);
    EXPECT_EQ(p.s3Size, 0u);
    // The two items are the object entry (type 1) and the root group (type 14), both at section 2
    // offset 0.
    EXPECT_EQ(p.items, 2u);
    EXPECT_EQ(p.counter(KSFAST_C_OBJECTS), 1u);
    EXPECT_EQ(p.counter(KSFAST_C_GROUPS), 1u);
    EXPECT_EQ(p.entry(0).type, 1);
    EXPECT_EQ(p.entry(0).location, 0u);
    EXPECT_EQ(p.entry(1).type, 14);
    EXPECT_EQ(p.entry(1).location, 0u);
    EXPECT_EQ(p.s2(0), 0u);  // children
    EXPECT_EQ(p.s2(4), 0u);  // no name
    EXPECT_EQ(p.s2(24), 0u); // children again
    EXPECT_STREQ(reinterpret_cast<const char *>(&p.bytes[44]), "Fast file written by the zarvo framework");

    pfNode *back = load("t.fst");
    ASSERT_NE(back, nullptr);
    // Loading registers exactly one ksFast object, and it can be fetched by index 0.
    EXPECT_EQ(ksFast::GetNum(), 1);
    EXPECT_NE(ksFast::Get(0), nullptr);
    EXPECT_EQ(describe(back), describe(g));
}

TEST_F(FastTest, ItemCountsAndTypes)
{
    pfGeoSet *a = fasttest::gset(PFGS_TRIS, 1, 3), *b = fasttest::gset(PFGS_TRIS, 1, 3),
             *c = fasttest::gset(PFGS_TRIS, 1, 3);
    pfGSetGState(b, pfNewGState(_pfSharedArena));
    // A light source counts no items; it is a node the writer can't write (see
    // UnwritableChildLeftOut).
    EXPECT_EQ(ksFast::getItemCount(geodeOf({a, b, c})), 13);
    EXPECT_EQ(ksFast::getItemCount(pfNewLSource()), 0);
    EXPECT_EQ(ksFast::getItemCount(reinterpret_cast<pfNode *>(pfNewScene())), 1);
    // A scene counts as one item yet has no fast type, -1.
    EXPECT_EQ(ksFast::pfToFastType(pfGetType(reinterpret_cast<pfNode *>(pfNewScene()))), -1);
    EXPECT_EQ(ksFast::pfToFastType(pfGetType(pfNewDCS())), 10);
}

TEST_F(FastTest, CommentKeeps511)
{
    // The class must be initialised before a ksFast is constructed directly.
    ASSERT_EQ(ksFast::InitClass(), 0);
    ksFast *f = new ksFast(-1);
    // 600 characters in, 511 kept.
    f->Comment(std::string(600, 'x').c_str());
    EXPECT_EQ(strlen(f->GetComment()), 511u);
    delete f;
}

TEST_F(FastTest, ClassDefinedOnce)
{
    ASSERT_EQ(ksFast::InitClass(), 0);
    ksClassDef *def = ksFast::classdef;
    write(pfNewGroup());
    load("t.fst");
    // Writing and loading reuse the class definition registered earlier rather than registering a
    // new one.
    EXPECT_EQ(ksFast::classdef, def);
}

TEST_F(FastTest, FileModeAndUmaskKept)
{
    // With umask 022 the file comes out 0644. The second umask() call returns 022, showing the
    // writer left the process umask as it found it.
    const mode_t old = umask(022);
    write(pfNewGroup());
    struct stat st;
    ASSERT_EQ(stat(path("t.fst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(umask(old), 022u);
}

TEST_F(FastTest, SecondWriteSameSize)
{
    pfNode *tree = groupOf({geodeOf({fasttest::gset(PFGS_TRIS, 2, 6)})});
    Parts a = write(tree, "a.fst");
    Parts b = write(tree, "b.fst");
    ASSERT_EQ(a.bytes.size(), b.bytes.size());
    // Only the time differs.
    EXPECT_EQ(0, memcmp(a.bytes.data() + 16, b.bytes.data() + 16, a.bytes.size() - 16));
}

TEST_F(FastTest, WriteFailureAnswersError)
{
    // /dev/full fails the write with ENOSPC (errno 28), and that code is both returned and
    // printed.
    std::string out = captureStdout([&] { EXPECT_EQ(ksWriteFast(pfNewGroup(), "/dev/full"), ENOSPC); });
    EXPECT_NE(out.find("ERROR 28 writing \"/dev/full\""), std::string::npos) << out;
    out = captureStdout([&] { EXPECT_EQ(ksWriteFast(pfNewGroup(), nullptr), -1); });
    EXPECT_NE(out.find("Error:  No file name provided; aborting"), std::string::npos);
    // A path whose directory is missing answers ENOENT.
    const std::string missing = path("no/such/dir.fst");
    out = captureStdout([&] { EXPECT_EQ(ksWriteFast(pfNewGroup(), missing.c_str()), ENOENT); });
}

// --------------------------------------------------------------- records

TEST_F(FastTest, NameBlocks)
{
    pfGroup *g = pfNewGroup();
    pfNodeName(g, "abc");
    pfGroup *h = pfNewGroup();
    pfNodeName(h, "abcd");
    pfAddChild(g, h);
    Parts p = write(g);
    // abc: 1, 4, "abc\0"
    EXPECT_EQ(p.s2(4), 1u);
    EXPECT_EQ(p.s2(8), 4u);
    EXPECT_EQ(0, memcmp(&p.bytes[p.s2Off + 12], "abc", 4));
    // The child group's record starts after 4 + 12 + 16 + 4 bytes.
    EXPECT_EQ(p.entry(2).location, 36u);
    EXPECT_EQ(p.s2(40), 1u);
    EXPECT_EQ(p.s2(44), 5u);
    EXPECT_EQ(0, memcmp(&p.bytes[p.s2Off + 48], "abcd\0\0\0\0", 8));
    // 36 for the root, then the child's children word, flag, length, 8 name bytes, 16, and
    // children again: 76 in all.
    EXPECT_EQ(p.s2Size, 36u + 4 + 4 + 4 + 8 + 16 + 4);
    roundTrip(g);
}

TEST_F(FastTest, GroupWithTwoGeodes)
{
    // Each empty geode record is 28 bytes, so the geodes sit at 28 and 56 after the 28-byte group,
    // and section 2 is 84 bytes.
    pfNode *tree = groupOf({geodeOf({}), geodeOf({})});
    Parts p = write(tree);
    ASSERT_EQ(p.items, 4u);
    const ksFastCDir want[] = {{1, 0}, {14, 0}, {13, 28}, {13, 56}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p.entry(i).type, want[i].type);
        EXPECT_EQ(p.entry(i).location, want[i].location);
    }
    EXPECT_EQ(p.s2(0), 2u);
    EXPECT_EQ(p.s2(24), 2u);
    EXPECT_EQ(p.s2Size, 84u);
    roundTrip(tree);
}

TEST_F(FastTest, SharedGeodeWrittenOnce)
{
    pfNode *geode = geodeOf({fasttest::gset(PFGS_TRIS, 1, 3)});
    pfNode *tree = groupOf({groupOf({geode}), groupOf({geode})});
    Parts p = write(tree);
    // object, group, group, geode, geoset, group, geode again
    ASSERT_EQ(p.items, 7u);
    // A second reference to the shared geode adds only a directory entry with the first one's type
    // and location, not a new record.
    EXPECT_EQ(p.entry(6).type, p.entry(3).type);
    EXPECT_EQ(p.entry(6).location, p.entry(3).location);
    EXPECT_EQ(p.counter(KSFAST_C_GEODES), 1u);
    pfNode *back = roundTrip(tree);
    ASSERT_NE(back, nullptr);
    pfGroup *bg = static_cast<pfGroup *>(back);
    pfNode *g0 = pfGetChild(static_cast<pfGroup *>(pfGetChild(bg, 0)), 0);
    pfNode *g1 = pfGetChild(static_cast<pfGroup *>(pfGetChild(bg, 1)), 0);
    // After loading, both groups hold the very same node, which has two parents.
    EXPECT_EQ(g0, g1);
    EXPECT_EQ(pfGetNumParents(g0), 2);
}

TEST_F(FastTest, EveryGroupKind)
{
    pfDCS *dcs = pfNewDCS();
    pfDCSTrans(dcs, 1, 2, 3);
    pfDCSRot(dcs, 10, 20, 30);
    pfNodeName(dcs, "dcs");
    pfMatrix m;
    m.makeTrans(4, 5, 6);
    pfSCS *scs = pfNewSCS(m);
    pfLayer *layer = pfNewLayer();
    pfLayerMode(layer, 1);
    pfSwitch *sw = pfNewSwitch();
    groupOf({geodeOf({}), geodeOf({}), geodeOf({})}, sw);
    pfSwitchVal(sw, 2);
    pfLOD *lod = pfNewLOD();
    groupOf({geodeOf({}), geodeOf({})}, lod);
    pfLODRange(lod, 0, 1.5f);
    pfLODRange(lod, 1, 10.0f);
    pfLODRange(lod, 2, 100.0f);
    pfLODCenter(lod, pfVec3(1, 1, 1));
    // A childless LOD reads back with its one range, 0.
    pfLOD *bare = pfNewLOD();
    pfLODRange(bare, 0, 0.0f);
    pfSequence *seq = pfNewSeq();
    groupOf({geodeOf({}), geodeOf({}), geodeOf({}), geodeOf({})}, seq);
    for (int i = 0; i < 4; i++)
        pfSeqTime(seq, i, 0.25 * (i + 1));
    pfSeqInterval(seq, PFSEQ_SWING, 1, 3);
    pfSeqDuration(seq, 2.0f, 5);
    pfNode *tree = groupOf({dcs, scs, layer, sw, lod, bare, seq});
    // The DCS gets its child after it was placed in the tree; it is still written with it.
    pfAddChild(dcs, geodeOf({}));
    Parts p = write(tree);
    EXPECT_EQ(p.counter(KSFAST_C_DCS), 1u);
    EXPECT_EQ(p.counter(KSFAST_C_SEQUENCES), 1u);
    // Two LODs: the one with children and the bare one.
    EXPECT_EQ(p.counter(KSFAST_C_LODS), 2u);
    // The sequence: name, sphere, 28 bytes of settings, flag 1, 32 bytes
    // of times, child count.
    for (uint32_t i = 0; i < p.items; i++)
        if (p.entry(int(i)).type == KSFAST_PFSEQUENCE) {
            const uint32_t at = p.entry(int(i)).location;
            EXPECT_EQ(p.s2(at + 20), 4u);
            EXPECT_EQ(p.s2(at + 48), 1u);
            EXPECT_EQ(p.s2(at + 84), 4u);
        } else if (p.entry(int(i)).type == KSFAST_PFLOD && p.s2(p.entry(int(i)).location + 32) == 1) {
            // The childless LOD: one range of 0.
            EXPECT_EQ(p.s2(p.entry(int(i)).location + 36), 0u);
        }
    pfNode *back = roundTrip(tree);
    ASSERT_NE(back, nullptr);
    // Child 3 is the switch: its value 2 survives.
    EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(pfGetChild(static_cast<pfGroup *>(back), 3))), 2);
    // Child 5, the bare LOD, still has its one range.
    EXPECT_EQ(pfGetLODNumRanges(static_cast<pfLOD *>(pfGetChild(static_cast<pfGroup *>(back), 5))), 1);
}

TEST_F(FastTest, UnwritableChildLeftOut)
{
    pfNode *tree = groupOf({pfNewLSource(), geodeOf({})});
    std::string out = captureStdout([&] { ksWriteFast(tree, path("t.fst").c_str()); });
    // The warning names the node type that was left out; the group is still written, holding only
    // the geode.
    EXPECT_NE(out.find("Can't write node of type"), std::string::npos) << out;
    EXPECT_NE(out.find(":pfLightSource"), std::string::npos) << out;
    pfNode *back = load("t.fst");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pfGetNumChildren(static_cast<pfGroup *>(back)), 1);
}

TEST_F(FastTest, BillboardAndLightPoint)
{
    pfBillboard *bb = pfNewBboard();
    for (int i = 0; i < 3; i++) {
        pfAddGSet(bb, fasttest::gset(PFGS_QUADS, 1, 4));
        pfBboardPos(bb, i, pfVec3(float(i), 2.0f * i, 3.0f * i));
    }
    pfLightPoint *lp = pfNewLPoint(5);
    for (int i = 0; i < 5; i++) {
        pfLPointPos(lp, i, pfVec3(float(i), 0, 1));
        pfLPointColor(lp, i, pfVec4(1, 0.5f, 0.25f * i, 1));
    }
    pfLPointSize(lp, 3.0f);
    pfLPointRot(lp, 10, 20, 30);
    pfLPointShape(lp, PFLP_UNIDIRECTIONAL, 45, 30, 0.5f);
    pfLPointFogScale(lp, 0.5f, 2.0f);
    pfNode *tree = groupOf({bb, lp});
    Parts p = write(tree);
    // Entries: 0 object, 1 group, 2 billboard, 3 to 5 its three geosets, 6 the light point.
    const uint32_t bbAt = p.entry(2).location, lpAt = p.entry(6).location;
    EXPECT_EQ(p.entry(2).type, KSFAST_PFBILLBOARD);
    EXPECT_EQ(p.s2(bbAt), 3u);
    EXPECT_EQ(p.s2(bbAt + 28), 1u);      // positions flag after the mode
    // Three positions of 12 bytes each make the 36 bytes before the repeated geoset count.
    EXPECT_EQ(p.s2(bbAt + 32 + 36), 3u); // g again after 36 bytes
    EXPECT_EQ(p.entry(6).type, KSFAST_PFLIGHTPOINT);
    EXPECT_EQ(p.s2(lpAt + 20), 5u);
    EXPECT_EQ(p.s2(lpAt + 28), 1u);
    // The flag follows 80 bytes of colours, 5 points x 16 bytes.
    EXPECT_EQ(p.s2(lpAt + 32 + 80), 1u);
    // Then 60 bytes of positions and 36 of rotation, shape and fog scale.
    EXPECT_EQ(p.s2Size, lpAt + 32 + 80 + 4 + 60 + 36);
    roundTrip(tree);
}

// --------------------------------------------------------------- geosets

TEST_F(FastTest, TrianglesLayout)
{
    pfGeoSet *g = fasttest::gset(PFGS_TRIS, 10, 30);
    Parts p = write(geodeOf({g}));
    ASSERT_EQ(p.entry(2).type, KSFAST_PFGEOSET);
    const uint32_t at = p.entry(2).location;
    // The geoset record is 44 bytes and is the last one in section 2.
    EXPECT_EQ(p.s2Size - at, 44u);
    EXPECT_EQ(p.s2(at + 36), 11u);
    // The attribute offset continues past section 2: section 3's first byte has the offset s2Size.
    EXPECT_EQ(p.s2(at + 40), p.s2Size); // the attribute block begins section 3
    // Three empty 8-byte entries, then a coordinate list of 4 + 12 + 360 + 4, where 360 = 30
    // vertices x 3 floats x 4 bytes.
    EXPECT_EQ(p.s3Size, 8u + 8 + 8 + 4 + 12 + 360 + 4);
    const size_t b = p.s3Off;
    EXPECT_EQ(word(p.bytes, b + 24), 3u);
    EXPECT_EQ(word(p.bytes, b + 28), 11u);
    EXPECT_EQ(word(p.bytes, b + 32), p.s2Size);
    EXPECT_EQ(word(p.bytes, b + 36), 3u);
    EXPECT_EQ(p.counter(KSFAST_C_GEOSETS), 1u);
    roundTrip(geodeOf({g}));
}

TEST_F(FastTest, EveryPrimitiveTypeAndBinding)
{
    std::vector<pfGeoSet *> sets;
    const struct {
        int type, n, m;
        std::initializer_list<int> lengths;
    } cases[] = {{PFGS_POINTS, 4, 4, {}},       {PFGS_LINES, 2, 4, {}},          {PFGS_LINESTRIPS, 2, 5, {2, 3}},
                 {PFGS_TRIS, 2, 6, {}},         {PFGS_QUADS, 2, 8, {}},          {PFGS_TRISTRIPS, 2, 10, {4, 6}},
                 {PFGS_FLAT_LINESTRIPS, 1, 3, {3}}, {PFGS_FLAT_TRISTRIPS, 1, 5, {5}}, {PFGS_POLYS, 2, 9, {4, 5}}};
    int k = 0;
    for (const auto &c : cases) {
        pfGeoSet *g = fasttest::gset(c.type, c.n, c.m, c.lengths.size() ? fasttest::lengths(c.lengths) : nullptr);
        // Colour by each binding in turn, normals overall, texture
        // coordinates indexed per vertex.
        const int bind = 1 + k % 3;
        const int colours = bind == 1 ? 1 : bind == 2 ? c.n : c.m;
        pfGSetAttr(g, PFGS_COLOR4, bind, fasttest::ramp(colours, 4, 0.5f), nullptr);
        pfGSetAttr(g, PFGS_NORMAL3, PFGS_OVERALL, fasttest::floats({0, 0, 1}), nullptr);
        auto *idx = static_cast<unsigned short *>(pfMalloc(size_t(c.m) * 2, _pfSharedArena));
        for (int i = 0; i < c.m; i++)
            idx[i] = static_cast<unsigned short>(c.m - 1 - i);
        pfGSetAttr(g, PFGS_TEXCOORD2, PFGS_PER_VERTEX, fasttest::ramp(c.m, 2, 0.0f), idx);
        pfGSetDrawMode(g, PFGS_DRAW_FLAT, k & 1);
        pfGSetLineWidth(g, 2.0f);
        pfGSetPntSize(g, 3.0f);
        sets.push_back(g);
        k++;
    }
    pfGeode *geode = pfNewGeode();
    for (pfGeoSet *g : sets)
        pfAddGSet(geode, g);
    Parts p = write(geode);
    EXPECT_EQ(p.counter(KSFAST_C_GEOSETS), 9u);
    // Strips of 4 and 6 store their lengths: item count 10.
    pfNode *back = roundTrip(geode);
    ASSERT_NE(back, nullptr);
    // Geoset 5 is the tristrips with lengths {4, 6}, so 10 items.
    EXPECT_EQ(fasttest::items(pfGetGSet(static_cast<pfGeode *>(back), 5)), 10);
}

TEST_F(FastTest, SharedListsStoredOnce)
{
    // One coordinate array serves as a's coordinates and as b's coordinates and normals; the file
    // must store it once.
    float *coords = fasttest::ramp(6, 3, 1.0f);
    pfGeoSet *a = pfNewGSet(_pfSharedArena), *b = pfNewGSet(_pfSharedArena);
    for (pfGeoSet *g : {a, b}) {
        pfGSetPrimType(g, PFGS_TRIS);
        pfGSetNumPrims(g, 2);
    }
    pfGSetAttr(a, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(b, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(b, PFGS_NORMAL3, PFGS_PER_VERTEX, coords, nullptr);
    pfNode *geode = geodeOf({a, b});
    Parts p = write(geode);
    // a: 8 + 8 + 8 + (4 + 12 + 72 + 4); b: 8 + (4 + 12 + 4) + 8 + (4 + 12 + 4)
    EXPECT_EQ(p.s3Size, 116u + 56u);
    // b's block follows a's 116 bytes. Its entries refer back to a's block (offset s2Size) and
    // list index 3 instead of copying the 72 bytes (6 vertices x 3 x 4).
    const size_t bBlock = p.s3Off + 116;
    EXPECT_EQ(word(p.bytes, bBlock + 8), 3u);               // normals per vertex
    EXPECT_EQ(word(p.bytes, bBlock + 16), p.s2Size);        // a's block
    EXPECT_EQ(word(p.bytes, bBlock + 20), 3u);              // list index 3
    pfNode *back = roundTrip(geode);
    ASSERT_NE(back, nullptr);
    void *la, *lb, *ln;
    unsigned short *i;
    pfGetGSetAttrLists(pfGetGSet(static_cast<pfGeode *>(back), 0), PFGS_COORD3, &la, &i);
    pfGetGSetAttrLists(pfGetGSet(static_cast<pfGeode *>(back), 1), PFGS_COORD3, &lb, &i);
    pfGetGSetAttrLists(pfGetGSet(static_cast<pfGeode *>(back), 1), PFGS_NORMAL3, &ln, &i);
    // After loading, all three attributes point at one shared list.
    EXPECT_EQ(la, lb);
    EXPECT_EQ(la, ln);
}

TEST_F(FastTest, IndexListsAndOddOffsets)
{
    pfGeoSet *g = fasttest::gset(PFGS_TRIS, 10, 30);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, fasttest::floats({1, 0, 0, 1}), fasttest::indices({0}));
    auto *idx = static_cast<unsigned short *>(pfMalloc(60, _pfSharedArena));
    // Indices wrap through 0..6, so 30 vertices share 7 normals.
    for (int i = 0; i < 30; i++)
        idx[i] = static_cast<unsigned short>(i % 7);
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_VERTEX, fasttest::ramp(7, 3, 0.0f), idx);
    Parts p = write(geodeOf({g}));
    // colour: 4 + 12 + 16 * 30 (m elements, past the first zeros) + 4 + 12
    // + 2; normals: 4 + 12 + 360 + 4 + 12 + 60; texture coordinates 8;
    // coordinates 4 + 12 + 360 + 4.
    EXPECT_EQ(p.s3Size, (4 + 12 + 480 + 4 + 12 + 2) + (4 + 12 + 360 + 4 + 12 + 60) + 8 + (4 + 12 + 360 + 4u));
    // The flag word straight after the colour list's 480 bytes says an index list follows.
    EXPECT_EQ(word(p.bytes, p.s3Off + 4 + 12 + 480), 1u); // index flag
    roundTrip(geodeOf({g}));
}

TEST_F(FastTest, IndicesPastItemCountGathered)
{
    // Four points whose colours come from a list of 9 through indices up
    // to 8: the gathered colours travel.
    pfGeoSet *g = fasttest::gset(PFGS_POINTS, 4, 4);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_VERTEX, fasttest::ramp(9, 4, 0.0f), fasttest::indices({8, 0, 5, 2}));
    pfNode *back = roundTrip(geodeOf({g}));
    ASSERT_NE(back, nullptr);
    void *l;
    unsigned short *i;
    pfGetGSetAttrLists(pfGetGSet(static_cast<pfGeode *>(back), 0), PFGS_COLOR4, &l, &i);
    // The gathered colours come back as a plain list with no indices.
    EXPECT_EQ(i, nullptr);
}

// ------------------------------------------------------------- geostates

namespace {
pfTexture *makeTexture(const char *name, int comp, int s, int t)
{
    pfTexture *tex = pfNewTex(_pfSharedArena);
    // Rows are padded to a multiple of 4 bytes: 3 x 3 RGB gives 12 per row x 3 = 36 bytes, and a 4
    // x 4 RGBA detail gives 16 x 4 = 64.
    const size_t bytes = size_t((comp * s + 3) & ~3) * size_t(t);
    auto *img = static_cast<uint8_t *>(pfMalloc(bytes, _pfSharedArena));
    for (size_t i = 0; i < bytes; i++)
        img[i] = static_cast<uint8_t>(i * 7 + 1);
    pfTexImage(tex, reinterpret_cast<uint32_t *>(img), comp, s, t, 1);
    if (name)
        pfTexName(tex, name);
    pfTexFilter(tex, 2, 0x2600);
    return tex;
}

// A geostate with every attribute kind the writer handles. Lights fill only slots 0 and 3 of the
// eight, so the empty slots are exercised too.
pfGeoState *fullState()
{
    pfGeoState *gs = pfNewGState(_pfSharedArena);
    pfGStateMode(gs, PFSTATE_ENLIGHTING, 1);
    pfGStateMode(gs, PFSTATE_ENTEXTURE, 1);
    pfGStateMode(gs, PFSTATE_CULLFACE, 2);
    pfGStateVal(gs, PFSTATE_ALPHAREF, 0.25f);
    pfMaterial *front = pfNewMtl(_pfSharedArena), *back = pfNewMtl(_pfSharedArena);
    pfMtlColor(front, PFMTL_DIFFUSE, 0.5f, 0.25f, 1.0f);
    pfMtlShininess(front, 12.0f);
    pfMtlSide(back, PFMTL_BACK);
    pfMtlAlpha(back, 0.5f);
    pfGStateAttr(gs, PFSTATE_FRONTMTL, front);
    pfGStateAttr(gs, PFSTATE_BACKMTL, back);
    pfTexture *tex = makeTexture("stone.rgb", 3, 3, 3);
    pfTexture *detail = makeTexture(nullptr, 4, 4, 4);
    pfTexDetail(tex, -1, detail);
    pfDetailTexTile(detail, 1, 2, 3, 4, 5);
    pfVec2 pts[4] = {pfVec2(0, 1), pfVec2(2, 3), pfVec2(4, 5), pfVec2(6, 7)};
    pfTexSpline(tex, 3, pts, 0.5f);
    pfGStateAttr(gs, PFSTATE_TEXTURE, tex);
    pfTexEnv *te = pfNewTEnv(_pfSharedArena);
    pfTEnvBlendColor(te, 0.1f, 0.2f, 0.3f, 0.4f);
    pfGStateAttr(gs, PFSTATE_TEXENV, te);
    pfFog *fog = pfNewFog(_pfSharedArena);
    const float ranges[2] = {1, 2}, dens[2] = {0.5f, 1};
    pfFogRamp(fog, 2, ranges, dens, 0.1f);
    pfFogRange(fog, 3, 30);
    pfGStateAttr(gs, PFSTATE_FOG, fog);
    pfLightModel *lm = pfNewLModel(_pfSharedArena);
    pfLModelTwoSide(lm, 1);
    pfLModelAmbient(lm, 0.2f, 0.3f, 0.4f);
    pfGStateAttr(gs, PFSTATE_LIGHTMODEL, lm);
    pfLight *lights[8] = {};
    lights[0] = pfNewLight(_pfSharedArena);
    lights[3] = pfNewLight(_pfSharedArena);
    pfLightColor(lights[3], PFLT_DIFFUSE, 1, 0, 0);
    pfLightPos(lights[3], 1, 2, 3, 0);
    pfGStateAttr(gs, PFSTATE_LIGHTS, lights);
    pfColortable *ct = pfNewCtab(3, _pfSharedArena);
    for (int i = 0; i < 3; i++)
        pfCtabColor(ct, i, pfVec4(0.1f * i, 0.2f, 0.3f, 1));
    pfGStateAttr(gs, PFSTATE_COLORTABLE, ct);
    pfHighlight *hl = pfNewHlight(_pfSharedArena);
    pfHlightColor(hl, 1, 1, 1, 0);
    pfHlightAlpha(hl, 0.75f);
    pfGStateAttr(gs, PFSTATE_HIGHLIGHT, hl);
    return gs;
}
} // namespace

TEST_F(FastTest, BareGeoStateLayout)
{
    pfGeoSet *g = fasttest::gset(PFGS_TRIS, 1, 3);
    pfGeoState *gs = pfNewGState(_pfSharedArena);
    pfGSetGState(g, gs);
    pfGeoSet *h = fasttest::gset(PFGS_TRIS, 1, 3);
    pfGSetGState(h, gs);
    Parts p = write(geodeOf({g, h}));
    // object, geode, geoset, geostate, geoset, geostate again
    ASSERT_EQ(p.items, 6u);
    EXPECT_EQ(p.entry(3).type, KSFAST_PFGEOSTATE);
    // The geostate record begins 36 bytes after the first geoset's location, and the second geoset
    // 92 + 8 bytes after the geostate.
    EXPECT_EQ(p.entry(3).location, p.entry(2).location + 36);
    EXPECT_EQ(p.entry(5).type, p.entry(3).type);
    EXPECT_EQ(p.entry(5).location, p.entry(3).location);
    EXPECT_EQ(p.entry(4).location, p.entry(3).location + 92 + 8);
    EXPECT_EQ(p.counter(KSFAST_C_GEOSTATES), 1u);
    pfNode *back = roundTrip(geodeOf({g, h}));
    ASSERT_NE(back, nullptr);
    // After loading, both geosets share one geostate.
    EXPECT_EQ(pfGetGSetGState(pfGetGSet(static_cast<pfGeode *>(back), 0)),
              pfGetGSetGState(pfGetGSet(static_cast<pfGeode *>(back), 1)));
}

TEST_F(FastTest, EveryAttribute)
{
    pfGeoSet *g = fasttest::gset(PFGS_TRIS, 1, 3);
    pfGSetGState(g, fullState());
    Parts p = write(geodeOf({g}));
    // geostate, materials, texture, its detail, environment, fog, light
    // model, lights, colour table, highlight
    const int want[] = {12, 22, 22, 20, 20, 21, 5, 8, 7, 4, 6};
    ASSERT_EQ(p.items, 3u + 11u);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(p.entry(3 + i).type, want[i]) << i;
    // A record's size is the distance to the next entry's location, so it includes the flag word
    // that opens the next record.
    auto size = [&](int i) { return p.entry(i + 1).location - p.entry(i).location; };
    EXPECT_EQ(size(4), 64u + 4);                 // material, then the next flag
    EXPECT_EQ(size(6), 20u + 56 + 4 + 20 + 72 + 8); // named texture with detail
    EXPECT_EQ(size(8), 24u + 4);
    EXPECT_EQ(size(9), 56u + 4);                 // fog with 2 ramp points
    EXPECT_EQ(size(10), 32u + 4);
    EXPECT_EQ(size(11), 152u + 4);               // lights in slots 0 and 3
    EXPECT_EQ(size(12), 52u + 4);                // colour table of 3
    EXPECT_EQ(p.counter(KSFAST_C_LIGHTS), 2u);
    EXPECT_EQ(p.counter(KSFAST_C_MATERIALS), 2u);
    EXPECT_EQ(p.counter(KSFAST_C_TEXTURES), 2u);
    // 3x3 RGB texels padded to 36 bytes, 4x4x4 detail 64.
    pfNode *back = roundTrip(geodeOf({g}));
    ASSERT_NE(back, nullptr);
    auto *tex = static_cast<pfTexture *>(pfGetGStateAttr(pfGetGSetGState(pfGetGSet(static_cast<pfGeode *>(back), 0)),
                                                         PFSTATE_TEXTURE));
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(pfGetTexName(tex), "stone.rgb");
}

TEST_F(FastTest, AlphaReferenceAndInheritance)
{
    pfGeoState *gs = pfNewGState(_pfSharedArena);
    pfGStateMode(gs, PFSTATE_ENLIGHTING, 1);
    pfGeoSet *g = fasttest::gset(PFGS_TRIS, 1, 3);
    pfGSetGState(g, gs);
    pfGeoState *set = pfNewGState(_pfSharedArena);
    pfGStateVal(set, PFSTATE_ALPHAREF, 0.25f);
    pfGeoSet *h = fasttest::gset(PFGS_TRIS, 1, 3);
    pfGSetGState(h, set);
    std::string out;
    pfNode *tree = geodeOf({g, h});
    out = captureStdout([&] { ksWriteFast(tree, path("t.fst").c_str()); });
    pfNode *back = nullptr;
    out += captureStdout([&] { back = ksLoadFast(path("t.fst").c_str()); });
    ASSERT_NE(back, nullptr);
    // Neither the writer nor the loader warns about anything obsolete for these states.
    EXPECT_EQ(out.find("obsolete"), std::string::npos) << out;
    pfGeoState *b0 = pfGetGSetGState(pfGetGSet(static_cast<pfGeode *>(back), 0));
    pfGeoState *b1 = pfGetGSetGState(pfGetGSet(static_cast<pfGeode *>(back), 1));
    EXPECT_EQ(pfGetGStateInherit(b0), pfGetGStateInherit(gs));
    // gs sets only lighting, so the alpha function stays inherited, and the loaded mask says so.
    EXPECT_TRUE(pfGetGStateInherit(b0) & PFSTATE_ALPHAFUNC);
    EXPECT_EQ(pfGetGStateInherit(b1), pfGetGStateInherit(set));
    EXPECT_FLOAT_EQ(pfGetGStateVal(b1, PFSTATE_ALPHAREF), 0.25f);
}

// ---------------------------------------------------------- damaged files

namespace {
// A tree exercising strips with lengths, indexed per-primitive colours, a full geostate, a DCS and
// a light point; the damage tests corrupt this file.
pfNode *sample()
{
    pfGeoSet *g = fasttest::gset(PFGS_TRISTRIPS, 2, 10, fasttest::lengths({4, 6}));
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_PRIM, fasttest::ramp(2, 4, 0), fasttest::indices({1, 0}));
    pfGSetGState(g, fullState());
    pfGroup *root = pfNewGroup();
    pfNodeName(root, "root");
    pfDCS *dcs = pfNewDCS();
    pfAddChild(root, dcs);
    pfAddChild(dcs, geodeOf({g}));
    pfLightPoint *lp = pfNewLPoint(2);
    pfLPointPos(lp, 0, pfVec3(1, 2, 3));
    pfLPointPos(lp, 1, pfVec3(3, 2, 1));
    pfAddChild(root, lp);
    return root;
}
} // namespace

TEST_F(FastTest, HeaderRefusals)
{
    Parts p = write(sample());
    std::vector<uint8_t> b = p.bytes;
    // Breaking the first magic byte fails the load, naming the file.
    b[0] = 0;
    writeFile(path("bad.fst"), b);
    std::string out;
    EXPECT_EQ(load("bad.fst", &out), nullptr);
    EXPECT_NE(out.find(warn("Bad magic in header, can't read")), std::string::npos) << out;
    EXPECT_NE(out.find(warn(" -> Read Failed: \"" + path("bad.fst") + "\"")), std::string::npos) << out;

    b = p.bytes;
    // The version float at offset 4 set to 2.0 is refused with the version in the message.
    plPutBEFloat(&b[4], 2.0f);
    writeFile(path("bad.fst"), b);
    EXPECT_EQ(load("bad.fst", &out), nullptr);
    EXPECT_NE(out.find("Can't read fast file version 2\n"), std::string::npos) << out;

    // Sections declared past the end of the file are refused unmapped.
    b = p.bytes;
    plPutBE32(&b[40], word(b, 40) + 100000);
    writeFile(path("bad.fst"), b);
    EXPECT_EQ(load("bad.fst", &out), nullptr);
    EXPECT_NE(out.find("past the end of the file"), std::string::npos) << out;

    EXPECT_EQ(load("missing.fst", &out), nullptr);
}

TEST_F(FastTest, WrongDirectoryTypes)
{
    Parts p = write(groupOf({geodeOf({})}));
    std::vector<uint8_t> b = p.bytes;
    // Entry 1 (the root group, at dirOff + 8) given type 13 is refused with the expected type
    // named.
    plPutBE32(&b[p.dirOff + 8], 13); // the root group's entry
    writeFile(path("bad.fst"), b);
    std::string out;
    EXPECT_EQ(load("bad.fst", &out), nullptr);
    EXPECT_NE(out.find("found 13 in directory, expected KSFAST_PFGROUP:14"), std::string::npos) << out;

    b = p.bytes;
    // Entry 2 (the child geode, at dirOff + 16) made a geoset leaves a geoset with no geode, which
    // is refused.
    plPutBE32(&b[p.dirOff + 16], 11); // the child
    writeFile(path("bad.fst"), b);
    EXPECT_EQ(load("bad.fst", &out), nullptr);
    EXPECT_NE(out.find(warn("GEOSET without GEODE found")), std::string::npos) << out;

    b = p.bytes;
    plPutBE32(&b[p.dirOff + 16], 2);
    writeFile(path("bad.fst"), b);
    EXPECT_EQ(load("bad.fst", &out), nullptr);
    EXPECT_NE(out.find(warn("Can't read node of type 2")), std::string::npos) << out;
}

TEST_F(FastTest, EveryTruncationRefused)
{
    Parts p = write(sample());
    // Every prefix up to 700 bytes, which covers the header, counters and directory, then every
    // 13th length. No prefix may load.
    for (size_t n = 0; n < p.bytes.size(); n += (n < 700 ? 1 : 13)) {
        writeFile(path("cut.fst"), std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + long(n)));
        EXPECT_EQ(load("cut.fst"), nullptr) << n;
    }
}

TEST_F(FastTest, CountsCheckedAgainstSections)
{
    Parts p = write(sample());
    // Each word of section 2 set to a huge value in turn: refused or read,
    // never a crash or an overlarge allocation.
    for (size_t at = 0; at + 4 <= p.s2Size + p.s3Size; at += 4) {
        std::vector<uint8_t> b = p.bytes;
        plPutBE32(&b[p.s2Off + at], 0x7ffffff0u);
        writeFile(path("big.fst"), b);
        pfNode *n = load("big.fst");
        // Whatever does load is deleted, so the trees don't pile up over hundreds of loads.
        if (n)
            pfDelete(n);
    }
}

TEST_F(FastTest, CompressedByNameOrMagic)
{
    pfNode *tree = sample();
    write(tree, "model.fst");
    // Needs gzip on the path; the shell exit status must be 0.
    const std::string cmd = "gzip -c " + path("model.fst") + " > " + path("model.fst.gz");
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string out;
    pfNode *back = load("model.fst.gz", &out);
    ASSERT_NE(back, nullptr) << out;
    EXPECT_EQ(describe(back), describe(tree));
    // Compressed under a plain name: the magic bytes tell.
    ASSERT_EQ(rename(path("model.fst.gz").c_str(), path("packed.fst").c_str()), 0);
    back = load("packed.fst", &out);
    ASSERT_NE(back, nullptr) << out;
    EXPECT_EQ(describe(back), describe(tree));
    // ".Z" inside a name is no suffix.
    ASSERT_EQ(rename(path("model.fst").c_str(), path("model.Z.fst").c_str()), 0);
    back = load("model.Z.fst", &out);
    ASSERT_NE(back, nullptr) << out;
    // A compressed stream cut short is refused.
    std::vector<uint8_t> z = readFile(path("packed.fst"));
    z.resize(z.size() / 2);
    writeFile(path("cut.fst.gz"), z);
    EXPECT_EQ(load("cut.fst.gz", &out), nullptr);
    // The truncated gzip stream is refused with the zcat error.
    EXPECT_NE(out.find("Error getting data from zcat on file"), std::string::npos) << out;
}

// ------------------------------------------------------------------ fuzz

TEST_F(FastTest, FuzzCorpusReplays)
{
    // Seed files must load; any other corpus input only has to come back, read or refused.
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/fast", [](const std::string &file, const std::vector<uint8_t> &b) {
        int ok = 0;
        captureStdout([&] { ok = fastFuzzOne(b.data(), b.size()); });
        if (pftest::isSeed(file)) {
            EXPECT_EQ(ok, 1);
        }
    });
}

// In the harness's own program (one process, configured, no frames), no
// input of the corpus, read or refused, leaves anything in the shared arena.
void corpusLeavesTheArenaAsItWas()
{
    // Puts the program in the fuzz harness's state before replaying, as the harness itself does.
    fastFuzzStart();
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/fast", [](const std::string &, const std::vector<uint8_t> &b) {
        size_t leak = 0;
        // pfFuzzArenaLeak runs one input and reports what it left in the shared arena; any nonzero
        // count fails.
        captureStdout([&] { leak = pfFuzzArenaLeak([&] { fastFuzzOne(b.data(), b.size()); }); });
        EXPECT_EQ(leak, 0u);
    });
}

TEST(FastFuzz, CorpusLeavesTheArenaAsItWas)
{
    // Runs in a fresh program, so no earlier test's allocations or configuration show up as leaks.
    EXPECT_TRUE(pftest::inFreshProgram(corpusLeavesTheArenaAsItWas));
}

// Writes the corpus seeds into FAST_SEED_DIR (run by hand with
// --gtest_also_run_disabled_tests).
TEST_F(FastTest, DISABLED_WriteSeeds)
{
    const char *to = getenv("FAST_SEED_DIR");
    // The seeds need FAST_SEED_DIR set to an existing directory.
    ASSERT_NE(to, nullptr);
    auto put = [&](pfNode *n, const char *name) {
        captureStdout([&] { ksWriteFast(n, (std::string(to) + "/" + name).c_str()); });
    };
    put(pfNewGroup(), "seed-empty");
    put(sample(), "seed-sample");
    put(groupOf({geodeOf({fasttest::gset(PFGS_TRIS, 2, 6)}), pfNewLSource()}), "seed-tris");
    pfSwitch *sw = pfNewSwitch();
    pfLOD *lod = pfNewLOD();
    pfSequence *seq = pfNewSeq();
    pfNode *geode = geodeOf({fasttest::gset(PFGS_QUADS, 1, 4)});
    // One geode is shared by the switch, the LOD and the sequence, so the seed has a node with
    // three parents.
    groupOf({geode}, sw);
    groupOf({geode}, lod);
    groupOf({geode}, seq);
    pfBillboard *bb = pfNewBboard();
    pfAddGSet(bb, fasttest::gset(PFGS_POINTS, 3, 3));
    put(groupOf({sw, lod, seq, pfNewLayer(), pfNewSCS(pfMatrix()), bb}), "seed-kinds");
}
