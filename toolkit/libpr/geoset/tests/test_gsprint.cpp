// The geoset text dump, compared with whole expected texts; addresses are
// replaced by names before comparing.
#include "geoset.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Formats a pointer the way print writes addresses, as 0x followed by lowercase hex digits, so
// dump can find each address in the text and swap it for a name.
std::string hex(const void *p)
{
    // 40 bytes is room for "0x", the 16 hex digits of a 64-bit value and the terminator.
    char buf[40];
    // The pointer goes through uintptr_t to unsigned long so that the argument matches the %lx
    // conversion.
    snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// What print writes, with each named address replaced by its name.
std::string dump(pfGeoSet *g, unsigned verbose, const char *prefix,
                 const std::vector<std::pair<const void *, std::string>> &names = {})
{
    // open_memstream sets buf and len when the stream is closed; buf is then owned here and
    // released with free.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    // Every dump also checks that print reported 0.
    EXPECT_EQ(g->print(0, verbose, prefix, f), 0);
    // The stream must be closed before buf and len are read, or the text may be incomplete.
    fclose(f);
    std::string out(buf, len);
    free(buf);
    auto replace = [&out](const std::string &from, const std::string &to) {
        // The search resumes after the inserted text, so a replacement that itself contains the
        // searched text cannot be matched again and the loop always ends.
        for (size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += to.size())
            out.replace(at, from.size(), to);
    };
    // The set's address is matched only when a space or newline follows it, so a shorter address
    // is never replaced inside a longer one (0x10 inside 0x100, say).
    replace(hex(g) + " ", "<gset> ");
    replace(hex(g) + "\n", "<gset>\n");
    // Named addresses need a trailing space, which is how the attribute list pointers are written.
    for (const auto &n : names)
        replace(hex(n.first) + " ", n.second + " ");
    return out;
}

// Two triangles side by side, a colour per triangle and a normal per vertex.
struct TwoTris {
    // Six vertices of three floats: triangle 0 at (0,0,0), (1,0,0), (0,1,0), and triangle 1 the
    // same shape moved 2 along x.
    float coords[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0};
    // Two RGBA colours, one per primitive: opaque red, then green at alpha 0.5.
    float colors[8] = {1, 0, 0, 1, 0, 1, 0, 0.5f};
    // The first triangle's three normals point along +z, the second's along +y.
    float normals[18] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    // The arrays are declared first and so are initialised before the set is made, and before the
    // constructor body binds them.
    pfGeoSet *g = pfNewGSet(nullptr);
    TwoTris()
    {
        g->setPrimType(PFGS_TRIS);
        g->setNumPrims(2);
        // A null index list leaves the set non-indexed, which the header reports as NON-INDEXED.
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
        g->setAttr(PFGS_COLOR4, PFGS_PER_PRIM, colors, nullptr);
        g->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, normals, nullptr);
    }
    // The destructor body runs before the member arrays go away, so the set never outlives the
    // lists it points at.
    ~TwoTris() { pfMemory::checkDelete(g); }
};

// The header TwoTris prints: the coordinate binding is not among the bindings shown, the unset
// texture coordinates show as PFGS_OFF, and for triangles glPrims equals pfPrims.
const char *const kHeader = "GeoSet: <gset> {\n"
                            "  Primitive: PFGS_TRIS, NON-INDEXED, pfPrims=2, glPrims=2, verts=6\n"
                            "    Attribute Bindings:\n"
                            "\tPFGS_COLOR4=PFGS_PER_PRIM  PFGS_NORMAL3=PFGS_PER_VERTEX  PFGS_TEXCOORD2=PFGS_OFF\n";

TEST(GSetPrint, BelowLevelTwoOnlyTheHeaderAndTheClosingLine)
{
    TwoTris t;
    // Levels 0 and 1 print the same text.
    for (unsigned verbose : {0u, 1u})
        EXPECT_EQ(dump(t.g, verbose, nullptr), std::string(kHeader) + "} GeoSet: <gset>\n");
    // Every line starts with the prefix.
    EXPECT_EQ(dump(t.g, 0, ">>"), ">>GeoSet: <gset> {\n"
                                  ">>  Primitive: PFGS_TRIS, NON-INDEXED, pfPrims=2, glPrims=2, verts=6\n"
                                  ">>    Attribute Bindings:\n"
                                  ">>\tPFGS_COLOR4=PFGS_PER_PRIM  PFGS_NORMAL3=PFGS_PER_VERTEX  PFGS_TEXCOORD2=PFGS_OFF\n"
                                  ">>} GeoSet: <gset>\n");
}

TEST(GSetPrint, LevelThreePrintsEveryPrimitiveWithItsAttributesWhereTheyAreBound)
{
    TwoTris t;
    // Each index pointer is 0x0 because every setAttr was given null indices; the coordinate index
    // comes last. Each triangle starts with its colour, then three coordinate and normal pairs.
    const std::string want = std::string(kHeader) +
                             "  Attribute List Pointers: \n"
                             "    PFGS_COORD3:\t<coords> \n"
                             "    PFGS_COLOR4:\t<colors> \n"
                             "    PFGS_NORMAL3:\t<normals> \n"
                             "    PFGS_TEXCOORD2:\t0x0 \n"
                             "  Attribute Index List Pointers: \n"
                             "    PFGS_COLOR4:\t0x0 \n"
                             "    PFGS_NORMAL3:\t0x0 \n"
                             "    PFGS_TEXCOORD2:\t0x0 \n"
                             "    PFGS_COORD3:\t0x0 \n"
                             "\n"
                             "  Prim Color    0:   R: 1.000000\t G: 0.000000\t B: 0.000000\t A: 1.000000\n"
                             "  Coord    0:   X: 0.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Normal   0:  NX: 0.000000\tNY: 0.000000\tNZ: 1.000000\n"
                             "  Coord    1:   X: 1.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Normal   1:  NX: 0.000000\tNY: 0.000000\tNZ: 1.000000\n"
                             "  Coord    2:   X: 0.000000\t Y: 1.000000\t Z: 0.000000\n"
                             "  Normal   2:  NX: 0.000000\tNY: 0.000000\tNZ: 1.000000\n"
                             "\n"
                             "  Prim Color    1:   R: 0.000000\t G: 1.000000\t B: 0.000000\t A: 0.500000\n"
                             "  Coord    3:   X: 2.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Normal   3:  NX: 0.000000\tNY: 1.000000\tNZ: 0.000000\n"
                             "  Coord    4:   X: 3.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Normal   4:  NX: 0.000000\tNY: 1.000000\tNZ: 0.000000\n"
                             "  Coord    5:   X: 2.000000\t Y: 1.000000\t Z: 0.000000\n"
                             "  Normal   5:  NX: 0.000000\tNY: 1.000000\tNZ: 0.000000\n"
                             "\n"
                             "} GeoSet: <gset>\n";
    EXPECT_EQ(dump(t.g, 3, "", {{t.coords, "<coords>"}, {t.colors, "<colors>"}, {t.normals, "<normals>"}}), want);
}

// Indexed: numbers are the indices read. A flat strip's first vertex has
// no colour; an overall normal prints once, named by its first index.
TEST(GSetPrint, IndexedFlatStripsPrintTheirIndicesAndOneColourPerSegment)
{
    // Five points along x, at x = 0 to 4.
    float coords[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    // Three RGBA colours: red, green, blue.
    float colors[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    // Only the fifth normal, index 4, is +z, so a +z in the output shows the overall normal was
    // read through ni.
    float normal[15] = {};
    normal[14] = 1;
    // Reversed indices make each printed index differ from the vertex's position in the strip.
    uint16_t vi[5] = {4, 3, 2, 1, 0}, ci[3] = {2, 1, 0}, ni[1] = {4};
    // Lengths 2 and 3 use all five vertices and give 1 + 2 = 3 segments, the glPrims=3 checked
    // below; ci's three colours go one per segment in order 2, 1, 0.
    int lengths[2] = {2, 3};
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setPrimType(PFGS_FLAT_LINESTRIPS);
    g->setNumPrims(2);
    g->setPrimLengths(lengths);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, vi);
    g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, colors, ci);
    g->setAttr(PFGS_NORMAL3, PFGS_OVERALL, normal, ni);
    const std::string text = dump(g, 3, nullptr);
    const std::string tail = "  , Overall Normal Index:   4  NX: 0.000000\tNY: 0.000000\tNZ: 1.000000\n"
                             "\n"
                             "  Coord Index:    4   X: 4.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Coord Index:    3   X: 3.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Color Index:    2   R: 0.000000\t G: 0.000000\t B: 1.000000\t A: 1.000000\n"
                             "\n"
                             "  Coord Index:    2   X: 2.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Coord Index:    1   X: 1.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Color Index:    1   R: 0.000000\t G: 1.000000\t B: 0.000000\t A: 1.000000\n"
                             "  Coord Index:    0   X: 0.000000\t Y: 0.000000\t Z: 0.000000\n"
                             "  Color Index:    0   R: 1.000000\t G: 0.000000\t B: 0.000000\t A: 1.000000\n"
                             "\n"
                             "} GeoSet: <gset>\n";
    // Keeps substr from being called with a start past the end.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("  Primitive: PFGS_FLAT_LINESTRIPS, INDEXED, pfPrims=2, glPrims=3, verts=5\n"),
              std::string::npos);
    EXPECT_NE(text.find("  Strip Lengths: 2 3\n"), std::string::npos);
    // The set still points at the local lengths array; that is undone before the set is deleted.
    g->setPrimLengths(nullptr);
    pfMemory::checkDelete(g);
}

// After every tenth length the line breaks and the next is indented; the
// line ends once more only when lengths follow the break.
TEST(GSetPrint, StripLengthsBreakAfterEveryTenth)
{
    // Eleven strips of length 2 need 22 vertices, all at the origin.
    std::vector<int> lengths(11, 2);
    std::vector<float> coords(3 * 22, 0.0f);
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setPrimType(PFGS_LINESTRIPS);
    g->setPrimLengths(lengths.data());
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
    struct Case {
        int strips;
        const char *end;
    };
    // With 10 strips the indent after the break has no length after it, so the closing line
    // follows on the same line; with 11, the eleventh length follows the indent and that line
    // ends.
    for (const Case c : {Case{10, "  Strip Lengths: 2 2 2 2 2 2 2 2 2 2\n>\t\t>} GeoSet: <gset>\n"},
                         Case{11, "  Strip Lengths: 2 2 2 2 2 2 2 2 2 2\n>\t\t 2\n>} GeoSet: <gset>\n"}}) {
        g->setNumPrims(c.strips);
        // Level 2 is enough to print the strip lengths; only the end of the text is compared.
        const std::string text = dump(g, 2, ">");
        const std::string end = std::string(">") + c.end;
        ASSERT_GE(text.size(), end.size());
        EXPECT_EQ(text.substr(text.size() - end.size()), end) << c.strips;
    }
    // No lengths: said so, and no vertices.
    g->setPrimLengths(nullptr);
    // Level 3 would print vertices, but with no lengths there are none.
    const std::string text = dump(g, 3, nullptr);
    EXPECT_NE(text.find("  Strip Lengths: NULL lengths array!\n"), std::string::npos);
    EXPECT_EQ(text.find("Coord"), std::string::npos);
    pfMemory::checkDelete(g);
}

TEST(GSetPrint, TypesPrintUnderTheirBaseNamesOrAsUnknown)
{
    TwoTris t;
    // The wireframe draw mode turns primType into PFGS_WF_TRIS, yet the dump still names
    // PFGS_TRIS.
    t.g->setDrawMode(PFGS_DRAW_WIREFRAME, 1);
    ASSERT_EQ(t.g->primType, PFGS_WF_TRIS);
    EXPECT_EQ(dump(t.g, 0, nullptr), std::string(kHeader) + "} GeoSet: <gset>\n");
    t.g->primType = 42;
    // The search is limited to the first 200 characters, and the match must start right after the
    // first line, whose 17 characters sizeof counts with its terminator minus one.
    EXPECT_EQ(dump(t.g, 3, nullptr).substr(0, 200).find("  Primitive: Primitive type Unknown: 42 , NON-INDEXED"),
              sizeof "GeoSet: <gset> {\n" - 1);
    // The overall block's line and no primitives.
    const std::string text = dump(t.g, 3, nullptr);
    // The pointer block, one blank line and then the closing line, with no primitive in between.
    EXPECT_NE(text.find("PFGS_COORD3:\t0x0 \n\n} GeoSet: <gset>\n"), std::string::npos);
    // A known type is put back before TwoTris's destructor deletes the set.
    t.g->primType = PFGS_TRIS;
}

// A prefix of any length, and an attribute bound without a list, which
// prints as unbound.
TEST(GSetPrint, LongPrefixesAndAttributesWithoutListsAreSafe)
{
    TwoTris t;
    // The colour is bound per vertex but has no list, so no line mentions a colour.
    t.g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, nullptr, nullptr);
    const std::string prefix(300, '.');
    const std::string text = dump(t.g, 3, prefix.c_str());
    EXPECT_EQ(text.find("Color"), std::string::npos);
    // Even a 300-character prefix starts each line, including the primitive lines.
    EXPECT_NE(text.find("\n" + prefix + "  Coord    5:"), std::string::npos);
    // 17 is the length of "} GeoSet: <gset>\n".
    EXPECT_EQ(text.substr(text.size() - prefix.size() - 17), prefix + "} GeoSet: <gset>\n");
}

} // namespace
