// What the rows put on screen beyond the binding table of
// test_drawfuncs.cpp: line widths, one colour per segment or triangle,
// the corner a quad's flat colour comes from, filled polygons, closed
// outlines with empty interiors, and light points in runs of equal size
// with faded or back colours.
#include "drawtest.h"
#include "geoset.h"

#include "gltrace.h"
#include "lpstate.h"
#include "pftest.h"
#include "prstate.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_drawrows {

namespace {

using namespace drawtest;

const RGB kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

using Pixels = std::vector<std::array<int, 2>>;

// The square of the strip tests, as a strip: V0 bottom left, V1 bottom
// right, V2 top left, V3 top right. Triangle 0 (V0, V1, V2) is its lower
// left half, triangle 1 (V1, V2, V3) its upper right half.
const std::vector<float> kSquareStrip{8.5f, 8.5f, 56.5f, 8.5f, 8.5f, 56.5f, 56.5f, 56.5f};
const Pixels kLowerLeft{{16, 16}, {40, 12}, {12, 40}}, kUpperRight{{48, 48}, {52, 24}, {24, 52}};

// A non-indexed set over arrays the test keeps.
struct Set {
    Set(int type, std::vector<float> xy, std::vector<int> len = {}) : lengths(std::move(len))
    {
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            coords.insert(coords.end(), {xy[i], xy[i + 1], 0.0f});
        g = pfNewGSet(nullptr);
        g->setPrimType(type);
        if (!lengths.empty())
            g->setPrimLengths(lengths.data());
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
    }
    ~Set()
    {
        g->setPrimLengths(nullptr);
        pfMemory::checkDelete(g);
    }
    Set(const Set &) = delete;
    Set &operator=(const Set &) = delete;
    void colours(int bind, std::vector<float> rgba)
    {
        colors = std::move(rgba);
        g->setAttr(PFGS_COLOR4, bind, colors.data(), nullptr);
    }

    std::vector<float> coords, colors;
    std::vector<int> lengths;
    pfGeoSet *g = nullptr;
};

// ------------------------------------------------------------ lines

TEST_F(Draw, ALineIsAsWideAsItsSetSaysAndTheWidthStays)
{
    Set line(PFGS_LINES, {8, 32.5f, 56, 32.5f});
    line.g->setNumPrims(1);
    line.g->setLineWidth(3.0f);
    line.colours(PFGS_OVERALL, {1, 1, 1, 1});
    pfDrawGSet(line.g);
    for (int y : {31, 32, 33})
        EXPECT_TRUE(near(rgb(32, y), RGB{255, 255, 255})) << "y " << y;
    EXPECT_TRUE(near(rgb(32, 35), kBlack));
    EXPECT_TRUE(near(rgb(32, 29), kBlack));

    // A set without a width of its own draws at the width left behind.
    line.g->setLineWidth(0.0f);
    pftest::GLTrace trace;
    pfDrawGSet(line.g);
    EXPECT_EQ(trace.count("glLineWidth"), 0);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 3.0f);
}

// Under flat shading GL colours a segment of a strip by its second
// vertex, which is where a flat strip issues the segment's own colour. A
// strip without vertices takes no coordinate, so the strips after it are
// not shifted.
TEST_F(Draw, AFlatLineStripColoursEachSegmentByItsOwnEntry)
{
    struct Case {
        std::vector<int> lengths;
    };
    for (const Case &c : {Case{{3}}, Case{{0, 3}}, Case{{-2, 3}}}) {
        SCOPED_TRACE(testing::PrintToString(c.lengths));
        clear();
        Set strip(PFGS_FLAT_LINESTRIPS, {8, 32.5f, 32, 32.5f, 56, 32.5f}, c.lengths);
        strip.g->setNumPrims(static_cast<int>(c.lengths.size()));
        strip.g->setLineWidth(3.0f);
        strip.colours(PFGS_PER_VERTEX, {1, 0, 0, 1, 0, 1, 0, 1});
        // Smooth shading with lighting that varies: a plain strip would
        // blend, a flat one still switches to flat.
        pfCurGState->flags = PFSTATE_FLAG_LOCALLIGHT;
        pfDrawGSet(strip.g);
        EXPECT_TRUE(near(rgb(20, 32), kRed));
        EXPECT_TRUE(near(rgb(44, 32), kGreen));
        EXPECT_EQ(pfCurGState->shadeModel, GL_FLAT);
        pfShadeModel(GL_SMOOTH);
    }
}

// ------------------------------------------------------------ filled rows

// Under flat shading GL colours a triangle of a strip by its last vertex,
// which is where a flat strip issues the triangle's own colour; the row
// draws flat whatever the state's model. Strips too short for a triangle
// before the square own no colour, and one with a negative length owns no
// vertex either, so the square still finds its own.
TEST_F(Draw, AFlatStripPaintsEachTriangleInItsOwnColourEvenUnderSmoothShading)
{
    for (const std::vector<int> &lengths : std::vector<std::vector<int>>{{4}, {2, 4}, {1, 4}, {0, 4}, {-2, 4}}) {
        SCOPED_TRACE(testing::PrintToString(lengths));
        clear();
        // Off-window vertices for the short strip in front.
        const size_t before = lengths.size() > 1 ? static_cast<size_t>(std::max(lengths[0], 0)) : 0;
        std::vector<float> xy(2 * before, -50.0f);
        xy.insert(xy.end(), kSquareStrip.begin(), kSquareStrip.end());
        Set strip(PFGS_FLAT_TRISTRIPS, xy, lengths);
        strip.g->setNumPrims(static_cast<int>(lengths.size()));
        strip.colours(PFGS_PER_VERTEX, {1, 0, 0, 1, 0, 0, 1, 1});
        // Lighting that varies within a primitive keeps a plain routine
        // smooth; the flat row still goes flat.
        pfCurGState->flags = PFSTATE_FLAG_LOCALLIGHT;
        pfDrawGSet(strip.g);
        for (auto [x, y] : kLowerLeft)
            EXPECT_TRUE(near(rgb(x, y), kRed)) << x << ", " << y;
        for (auto [x, y] : kUpperRight)
            EXPECT_TRUE(near(rgb(x, y), kBlue)) << x << ", " << y;
        EXPECT_EQ(pfCurGState->shadeModel, GL_FLAT);
        pfShadeModel(GL_SMOOTH);
    }
}

TEST_F(Draw, APlainStripBlendsItsVertexColoursUnderSmoothShading)
{
    Set strip(PFGS_TRISTRIPS, kSquareStrip, {4});
    strip.g->setNumPrims(1);
    strip.colours(PFGS_PER_VERTEX, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1});
    pfDrawGSet(strip.g);
    // Near the middle of the diagonal V1-V2 the green and blue corners
    // share the colour evenly.
    const RGB mid = rgb(31, 31);
    EXPECT_LT(mid[0], 40);
    EXPECT_NEAR(mid[1], 128, 20);
    EXPECT_NEAR(mid[2], 128, 20);
    EXPECT_EQ(pfCurGState->shadeModel, GL_SMOOTH);
}

// A quad is the strip of its corners 0, 1, 3, 2: the triangles (A, B, D)
// and (D, B, C) of corners A, B, C, D. Under the flat shading the
// application chose, each takes the colour of its last vertex: D for the
// half at A, C for the half at C. Any other corner order colours the
// halves, or splits the quad, otherwise.
TEST_F(Draw, AQuadSplitsAlongItsSecondDiagonalAndEachHalfTakesItsLastCornersColour)
{
    Set quad(PFGS_QUADS, {8.5f, 8.5f, 56.5f, 8.5f, 56.5f, 56.5f, 8.5f, 56.5f});
    quad.g->setNumPrims(1);
    quad.colours(PFGS_PER_VERTEX, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1});
    ASSERT_EQ(quad.g->drawIndex, PFGS_QUADS * 64 + 32 + 24); // drawX_QUADS_CvVv
    pfShadeModel(GL_FLAT);
    pfDrawGSet(quad.g);
    for (auto [x, y] : Pixels{{12, 12}, {44, 12}, {12, 44}})
        EXPECT_TRUE(near(rgb(x, y), kWhite)) << x << ", " << y;
    for (auto [x, y] : Pixels{{52, 52}, {52, 24}, {24, 52}})
        EXPECT_TRUE(near(rgb(x, y), kBlue)) << x << ", " << y;
    pfShadeModel(GL_SMOOTH);
}

// A convex pentagon (a house) and a square: each fills its own outline in
// its own colour and leaves the rest of the window alone, including the
// corners beside the pentagon's roof.
TEST_F(Draw, PolygonsFillTheirOutlinesOnly)
{
    const std::vector<float> xy{4.5f,  8.5f,  28.5f, 8.5f,  28.5f, 40.5f, 16.5f, 56.5f, 4.5f, 40.5f,
                                36.5f, 8.5f,  60.5f, 8.5f,  60.5f, 56.5f, 36.5f, 56.5f};
    struct Case {
        const char *name;
        int bind;
        std::vector<float> colours;
        RGB pentagon, square;
    };
    const Case cases[] = {
        {"one colour overall", PFGS_OVERALL, {1, 0, 0, 1}, kRed, kRed},
        {"a colour per polygon", PFGS_PER_PRIM, {1, 0, 0, 1, 0, 1, 0, 1}, kRed, kGreen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        Set polys(PFGS_POLYS, xy, {5, 4});
        polys.g->setNumPrims(2);
        polys.colours(c.bind, c.colours);
        pfDrawGSet(polys.g);
        for (auto [x, y] : Pixels{{16, 12}, {16, 30}, {16, 50}, {8, 42}, {24, 42}})
            EXPECT_TRUE(near(rgb(x, y), c.pentagon)) << x << ", " << y;
        for (auto [x, y] : Pixels{{40, 12}, {48, 32}, {58, 54}})
            EXPECT_TRUE(near(rgb(x, y), c.square)) << x << ", " << y;
        for (auto [x, y] : Pixels{{6, 52}, {26, 52}, {32, 32}, {62, 32}, {16, 60}})
            EXPECT_TRUE(near(rgb(x, y), kBlack)) << x << ", " << y;
    }
}

// ------------------------------------------------------------ wireframe

// Each wireframe row outlines its primitives and leaves them empty, whether
// the set asks for wireframe or wireframe is enabled for everything. A
// quad's outline is closed (side 1-2 included) and has no diagonal; a
// strip shows every edge of its triangles, its diagonal included, in three
// line strips.
TEST_F(Draw, WireframeSetsDrawTheirEdgesAndLeaveTheirInteriorsEmpty)
{
    struct Case {
        const char *name;
        int type;
        std::vector<float> xy;
        std::vector<int> lengths;
        Pixels edges, inside;
        int begins;
    };
    const Case cases[] = {
        {"triangle", PFGS_TRIS, {8.5f, 8.5f, 56.5f, 8.5f, 8.5f, 56.5f}, {}, {{32, 8}, {8, 32}, {32, 32}}, {{16, 16}}, 1},
        {"quad",
         PFGS_QUADS,
         {8.5f, 8.5f, 56.5f, 8.5f, 56.5f, 56.5f, 8.5f, 56.5f},
         {},
         {{32, 8}, {56, 32}, {32, 56}, {8, 32}},
         {{20, 44}, {32, 32}, {44, 20}},
         1},
        {"pentagon",
         PFGS_POLYS,
         {32.5f, 56.5f, 56.5f, 38.5f, 46.5f, 8.5f, 18.5f, 8.5f, 8.5f, 38.5f},
         {5},
         {{32, 8}, {20, 47}, {44, 47}},
         {{32, 30}, {24, 20}},
         1},
        {"strip",
         PFGS_TRISTRIPS,
         kSquareStrip,
         {4},
         {{8, 32}, {32, 8}, {32, 32}, {56, 32}, {32, 56}},
         {{20, 20}, {44, 44}},
         3},
    };
    for (const Case &c : cases)
        for (bool everything : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (everything ? ", wireframe enabled" : ", the set's draw mode"));
            clear();
            Set s(c.type, c.xy, c.lengths);
            s.g->setNumPrims(1);
            s.g->setLineWidth(3.0f);
            s.colours(PFGS_OVERALL, {1, 0, 0, 1});
            if (everything)
                pfEnable(PFENABLE_WIREFRAME);
            else
                s.g->setDrawMode(PFGS_DRAW_WIREFRAME, 1);
            pftest::GLTrace trace;
            pfDrawGSet(s.g);
            if (everything)
                pfDisable(PFENABLE_WIREFRAME);
            EXPECT_EQ(trace.count("glBegin"), c.begins);
            for (auto [x, y] : c.edges)
                EXPECT_TRUE(near(rgb(x, y), kRed)) << "edge at " << x << ", " << y;
            for (auto [x, y] : c.inside)
                EXPECT_TRUE(near(rgb(x, y), kBlack)) << "inside at " << x << ", " << y;
        }
}

// Under flat shading a segment takes the colour sent with its second
// vertex. A flat strip's wireframe draws each edge in the colour of a
// triangle it borders: the left and bottom edges and the diagonal in
// triangle 0's, the right and top edges in triangle 1's.
TEST_F(Draw, AFlatWireframeStripDrawsEachEdgeInTheColourOfATriangleItBorders)
{
    for (bool everything : {false, true}) {
        SCOPED_TRACE(everything ? "wireframe enabled" : "the set's draw mode");
        clear();
        Set strip(PFGS_FLAT_TRISTRIPS, kSquareStrip, {4});
        strip.g->setNumPrims(1);
        strip.g->setLineWidth(3.0f);
        strip.colours(PFGS_PER_VERTEX, {1, 0, 0, 1, 0, 0, 1, 1});
        if (everything)
            pfEnable(PFENABLE_WIREFRAME);
        else
            strip.g->setDrawMode(PFGS_DRAW_WIREFRAME, 1);
        pfCurGState->flags = PFSTATE_FLAG_LOCALLIGHT;
        pfDrawGSet(strip.g);
        if (everything)
            pfDisable(PFENABLE_WIREFRAME);
        for (auto [x, y] : Pixels{{8, 32}, {32, 8}, {32, 32}})
            EXPECT_TRUE(near(rgb(x, y), kRed)) << x << ", " << y;
        for (auto [x, y] : Pixels{{56, 32}, {32, 56}})
            EXPECT_TRUE(near(rgb(x, y), kBlue)) << x << ", " << y;
        for (auto [x, y] : Pixels{{20, 20}, {44, 44}})
            EXPECT_TRUE(near(rgb(x, y), kBlack)) << x << ", " << y;
        EXPECT_EQ(pfCurGState->shadeModel, GL_FLAT);
        pfShadeModel(GL_SMOOTH);
    }
}

// ------------------------------------------------------------ light points

// A current light-point state and the per-point arrays its pass would
// have filled, in place of the program's own for the test's length.
class LightPoints : public Draw {
protected:
    void SetUp() override
    {
        Draw::SetUp();
        lps = new (nullptr) pfLPointState;
        pfCurGState->lpState = lps;
        savedSizes = _pfLPointSizes;
        savedFactors = _pfLPointAlphaFactors;
        // Smooth shading with varying lighting: no routine switches.
        pfCurGState->flags = PFSTATE_FLAG_LOCALLIGHT;
    }
    void TearDown() override
    {
        _pfLPointSizes = savedSizes;
        _pfLPointAlphaFactors = savedFactors;
        pfCurGState->lpState = nullptr;
        pfMemory::checkDelete(lps);
        Draw::TearDown();
    }
    // The fade bit follows the state's modes.
    void fade(bool on)
    {
        lps->setMode(PFLPMODE_FOG, on ? 1 : 0);
        lps->setMode(PFLPMODE_SHAPE, 0);
        lps->setMode(PFLPMODE_TRANSPARENCY, 0);
        ASSERT_EQ((lps->flags & PFLPFLAG_FACTORS) != 0, on);
    }
    void perPoint(std::vector<float> s, std::vector<float> f)
    {
        sizes = std::move(s);
        factors = std::move(f);
        _pfLPointSizes = sizes.empty() ? nullptr : sizes.data();
        _pfLPointAlphaFactors = factors.empty() ? nullptr : factors.data();
    }
    // The light-point routine of a slot on a set, as the point routine
    // hands it over.
    void draw(pfGeoSet *g, int slot)
    {
        ASSERT_EQ(g->funcIndex, slot);
        _pfGSetLPointDrawFuncs[slot](g, static_cast<const char *>(g->coordList),
                                     static_cast<const char *>(g->normalList),
                                     static_cast<const char *>(g->colorList),
                                     static_cast<const char *>(g->texCoordList));
    }

    pfLPointState *lps = nullptr;
    std::vector<float> sizes, factors;
    float *savedSizes = nullptr, *savedFactors = nullptr;
};

std::array<float, 4> currentColour()
{
    std::array<float, 4> c{};
    glGetFloatv(GL_CURRENT_COLOR, c.data());
    return c;
}

float pointSize()
{
    GLfloat s = 0;
    glGetFloatv(GL_POINT_SIZE, &s);
    return s;
}

// Three indexed points, normals per primitive and colours, texture
// coordinates and coordinates per vertex, each list in an order of its
// own; sizes 2.0, 2.05 and 3.0 at threshold 0.1, factors 1, 0.5, -0.25.
TEST_F(LightPoints, RunsOfOneSizeWithEveryAttributeInTheFamilyOrder)
{
    fade(true);
    lps->setMode(PFLPMODE_SIZE, 1);
    lps->setVal(PFLPVAL_SIZEDIFF, 0.1f);
    lps->setBackColor(0.2f, 0.4f, 0.6f, 0.8f);
    perPoint({2.0f, 2.05f, 3.0f}, {1.0f, 0.5f, -0.25f});
    std::vector<float> coords(9, 0.0f), normals(9, 0.0f), colors(12, 1.0f), tex(6, 0.0f);
    std::vector<uint16_t> vi{2, 0, 1}, ni{1, 2, 0}, ci{0, 2, 1}, ti{1, 0, 2};
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setNumPrims(3);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), vi.data());
    g->setAttr(PFGS_NORMAL3, PFGS_PER_PRIM, normals.data(), ni.data());
    g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, colors.data(), ci.data());
    g->setAttr(PFGS_TEXCOORD2, PFGS_PER_VERTEX, tex.data(), ti.data());
    const int slot = 8 * 3 + 2 * 2 + 1; // draw_LIGHT_POINTS_CvNpTvVv

    pftest::GLTrace trace;
    draw(g, slot);
    using Call = std::pair<std::string, uintptr_t>;
    auto addr = [](const std::vector<float> &a, int floats, int e) {
        return reinterpret_cast<uintptr_t>(a.data() + floats * e);
    };
    std::vector<Call> want;
    auto point = [&](int i) {
        want.emplace_back("glNormal3fv", addr(normals, 3, ni[i]));
        want.emplace_back("glColor4fv", 0); // a faded copy
        want.emplace_back("glTexCoord2fv", addr(tex, 2, ti[i]));
        want.emplace_back("glVertex3fv", addr(coords, 3, vi[i]));
    };
    want.emplace_back("glPointSize", 0);
    want.emplace_back("glBegin", GL_POINTS);
    point(0);
    point(1);
    want.emplace_back("glEnd", 0);
    want.emplace_back("glPointSize", 0);
    want.emplace_back("glBegin", GL_POINTS);
    point(2);
    want.emplace_back("glEnd", 0);
    std::vector<Call> got;
    for (size_t i = 0; i < trace.calls().size(); i++)
        got.emplace_back(trace.calls()[i], trace.calls()[i] == "glColor4fv" ? 0 : trace.args()[i]);
    EXPECT_EQ(got, want);
    // The last point is seen from behind: the back colour at a quarter of
    // its alpha; the last run's size stays.
    const std::array<float, 4> back{0.2f, 0.4f, 0.6f, 0.8f * 0.25f};
    EXPECT_EQ(currentColour(), back);
    EXPECT_EQ(pointSize(), 3.0f);
    pfMemory::checkDelete(g);
}

// A run is opened by its first point and holds every later point whose
// size lies within the threshold of that first one, strictly.
TEST_F(LightPoints, ARunEndsWhereASizeLeavesItsFirstPointsByMoreThanTheThreshold)
{
    struct Case {
        const char *name;
        bool sizeMode;
        std::vector<float> sizes;
        float threshold;
        int begins, sizeCalls;
        float finalSize; // 6: GL's size before the draw
    };
    const Case cases[] = {
        {"1.16 is compared with the run's 1.0", true, {1.0f, 1.08f, 1.16f}, 0.1f, 2, 2, 1.16f},
        {"a difference equal to the threshold stays", true, {1.0f, 1.5f}, 0.5f, 1, 1, 1.0f},
        {"threshold 0: equal sizes share a run", true, {1.0f, 1.0f, 2.0f, 2.0f}, 0.0f, 2, 2, 2.0f},
        {"negative threshold: a run per point", true, {1.0f, 1.0f}, -1.0f, 2, 2, 1.0f},
        {"sizes of 0 send no size", true, {0.0f, 0.0f}, 0.1f, 1, 0, 6.0f},
        {"no points, no bracket", true, {}, 0.1f, 0, 0, 6.0f},
        {"sizes off: one bracket at the set's size", false, {9.0f, 1.0f}, 0.1f, 1, 1, 4.0f},
        {"sizes off, no points: an empty bracket", false, {}, 0.1f, 1, 1, 4.0f},
    };
    std::vector<float> coords(12, 0.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fade(false);
        lps->setMode(PFLPMODE_SIZE, c.sizeMode ? 1 : 0);
        lps->setVal(PFLPVAL_SIZEDIFF, c.threshold);
        perPoint(c.sizes.empty() ? std::vector<float>{7.0f} : c.sizes, {});
        pfGeoSet *g = pfNewGSet(nullptr);
        g->setNumPrims(static_cast<int>(c.sizes.size()));
        g->setPntSize(4.0f);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
        glPointSize(6.0f);
        pftest::GLTrace trace;
        draw(g, 32);
        EXPECT_EQ(trace.count("glBegin"), c.begins);
        EXPECT_EQ(trace.count("glEnd"), c.begins);
        EXPECT_EQ(trace.count("glPointSize"), c.sizeCalls);
        EXPECT_EQ(trace.count("glVertex3fv"), static_cast<int>(c.sizes.size()));
        EXPECT_FLOAT_EQ(pointSize(), c.finalSize);
        pfMemory::checkDelete(g);
    }
}

// The colour a one-point set leaves current, by its binding and the fade.
TEST_F(LightPoints, ColoursAreFadedByTheirPointsFactorOrTakeTheBackColour)
{
    struct Case {
        const char *name;
        int bind;
        bool fadeOn;
        std::vector<float> factors;
        int points;
        std::array<float, 4> want;
    };
    const std::array<float, 4> own{1.0f, 0.5f, 0.25f, 0.8f}, before{0.1f, 0.2f, 0.3f, 0.4f};
    const Case cases[] = {
        {"stored colour without the fade", PFGS_PER_VERTEX, false, {-1.0f}, 1, own},
        {"alpha times the factor", PFGS_PER_PRIM, true, {0.5f}, 1, {1.0f, 0.5f, 0.25f, 0.4f}},
        {"a factor of 0 gives alpha 0", PFGS_PER_VERTEX, true, {0.0f}, 1, {1.0f, 0.5f, 0.25f, 0.0f}},
        {"no clamping above 1", PFGS_PER_VERTEX, true, {2.0f}, 1, {1.0f, 0.5f, 0.25f, 1.6f}},
        {"behind: the back colour", PFGS_PER_VERTEX, true, {-0.5f}, 1, {0.0f, 1.0f, 0.0f, 0.5f}},
        {"overall: the first point's factor", PFGS_OVERALL, true, {0.5f}, 1, {1.0f, 0.5f, 0.25f, 0.4f}},
        {"overall without points: as stored", PFGS_OVERALL, true, {}, 0, own},
        {"overall without points, stale factors", PFGS_OVERALL, true, {0.0f}, 0, own},
        {"no colours: GL's own stays", PFGS_OFF, true, {0.5f}, 1, before},
    };
    std::vector<float> coords(3, 0.0f);
    std::vector<float> colors(own.begin(), own.end());
    lps->setBackColor(0.0f, 1.0f, 0.0f, 1.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fade(c.fadeOn);
        perPoint({}, c.factors);
        pfGeoSet *g = pfNewGSet(nullptr);
        g->setNumPrims(c.points);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
        g->setAttr(PFGS_COLOR4, c.bind, c.bind ? colors.data() : nullptr, nullptr);
        glColor4fv(before.data());
        pftest::GLTrace trace;
        draw(g, g->funcIndex);
        EXPECT_EQ(trace.count("glColor4fv"), c.bind ? 1 : 0);
        const std::array<float, 4> got = currentColour();
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(got[k], c.want[k]) << "component " << k;
        pfMemory::checkDelete(g);
    }
}

// On screen, blended over black: a red point at half alpha is half red, a
// point seen from behind is the back colour, and a point's size is its
// run's.
TEST_F(LightPoints, FadedPointsBlendAndSizedPointsCoverTheirSize)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    fade(true);
    lps->setMode(PFLPMODE_SIZE, 1);
    lps->setVal(PFLPVAL_SIZEDIFF, 0.1f);
    lps->setBackColor(0.0f, 1.0f, 0.0f, 1.0f);
    perPoint({1.0f, 7.0f}, {0.5f, -1.0f});
    std::vector<float> coords{16.5f, 32.5f, 0.0f, 40.5f, 32.5f, 0.0f}, colors{1, 0, 0, 1, 1, 0, 0, 1};
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setNumPrims(2);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
    g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, colors.data(), nullptr);
    draw(g, 32 + 24); // drawX_LIGHT_POINTS_CvVv
    glDisable(GL_BLEND);

    EXPECT_TRUE(near(rgb(16, 32), RGB{128, 0, 0}, 2));
    for (auto [x, y] : {std::array<int, 2>{15, 32}, {17, 32}, {16, 31}, {16, 33}})
        EXPECT_TRUE(near(rgb(x, y), kBlack)) << x << ", " << y;
    for (int x = 37; x <= 43; x++)
        for (int y = 29; y <= 35; y++)
            EXPECT_TRUE(near(rgb(x, y), kGreen)) << x << ", " << y;
    for (auto [x, y] : {std::array<int, 2>{36, 32}, {44, 32}, {40, 28}, {40, 36}})
        EXPECT_TRUE(near(rgb(x, y), kBlack)) << x << ", " << y;
    pfMemory::checkDelete(g);
}

} // namespace

} // namespace test_drawrows
