// Printing toolkit graphics state: the text for each kind of state object.
#include "ksdlist.h"

#include "arenas.h"
#include "memory.h"
#include "kstest.h"
#include "pftest.h"
#include "prstate.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// Addresses differ from run to run: "[ADDR]" stands for any non-null one.
std::string masked(const std::string &text)
{
    // The pattern needs at least one non-zero hex digit, so a null "0x0" is kept and any other
    // address becomes "ADDR".
    return std::regex_replace(text, std::regex("0x[0-9a-f]*[1-9a-f][0-9a-f]*"), "ADDR");
}

// _ksPrintPfState writes to stdout; the captured text is masked so it can be compared exactly.
std::string print(const char *label, void *object)
{
    return masked(pftest::captureStdout([&] { _ksPrintPfState(label, object); }));
}

// A null object's header shows 0x0 and any other shows ADDR.
std::string header(const char *label, bool null = false)
{
    return std::string("--------------- \"") + label + "\" [" + (null ? "0x0" : "ADDR") + "] ---------------\n";
}

TEST(StatePrint, NullObjectIsOneHeaderLine)
{
    EXPECT_EQ(print("x", nullptr), header("x", true));
}

TEST(StatePrint, MaterialShowsSideColoursAndModes)
{
    pfMaterial *m = pfNewMtl(pfGetSharedArena());
    pfMtlSide(m, PFMTL_BOTH);
    pfMtlAlpha(m, 0.5f);
    pfMtlShininess(m, 16.0f);
    pfMtlColor(m, PFMTL_AMBIENT, 0.1f, 0.2f, 0.3f);
    pfMtlColor(m, PFMTL_DIFFUSE, 0.4f, 0.5f, 0.6f);
    pfMtlColor(m, PFMTL_EMISSION, 0.0f, 0.0f, 0.25f);
    pfMtlColor(m, PFMTL_SPECULAR, 1.0f, 1.0f, 1.0f);
    // GL_FRONT with mode 0 prints as PFMTL_CMODE_COLOR, as the expected text below shows.
    pfMtlColorMode(m, GL_FRONT, 0);
    pfMtlColorMode(m, PFMTL_BACK, PFMTL_CMODE_AD);
    EXPECT_EQ(print("mtl", m), header("mtl") +
                                   "pfMaterial[ADDR]:\n"
                                   "\tside: PFMTL_BOTH\n"
                                   "\talpha: 0.500000\n"
                                   "\tshininess: 16.000000\n"
                                   "\tcolor:\n"
                                   "\t    PFMTL_AMBIENT  0.100000 0.200000 0.300000\n"
                                   "\t    PFMTL_DIFFUSE  0.400000 0.500000 0.600000\n"
                                   "\t    PFMTL_EMISSION 0.000000 0.000000 0.250000\n"
                                   "\t    PFMTL_SPECULAR 1.000000 1.000000 1.000000\n"
                                   "\tfront colormode: PFMTL_CMODE_COLOR\n"
                                   "\tback  colormode: PFMTL_CMODE_AD\n");
    pfMtlSide(m, GL_FRONT);
    // The expected text for a GL_FRONT side is "PFMTL_FRON".
    EXPECT_NE(print("mtl", m).find("\tside: PFMTL_FRON\n"), std::string::npos);
    pfMtlSide(m, PFMTL_BACK);
    EXPECT_NE(print("mtl", m).find("\tside: PFMTL_BACK\n"), std::string::npos);
    pfMemory::checkDelete(m);
}

TEST(StatePrint, FogShowsItsRampPointsWithTheOneBias)
{
    pfFog *f = pfNewFog(pfGetSharedArena());
    // 0x2601 is 9729, the number that "type:" prints.
    pfFogType(f, 0x2601); // linear
    pfFogColor(f, 0.5f, 0.25f, 1.0f);
    pfFogRange(f, 10.0f, 100.0f);
    const float ranges[3] = {0.0f, 50.0f, 100.0f}, dens[3] = {0.0f, 0.5f, 1.0f};
    pfFogRamp(f, 3, ranges, dens, 0.125f);
    const std::string out = print("fog", f);
    // Only the header and the 14 characters of "pfFog [ADDR]:\n" are compared here.
    EXPECT_EQ(out.compare(0, header("fog").size() + 14, header("fog") + "pfFog [ADDR]:\n"), 0) << out;
    // The offset values after "onset " are not checked.
    EXPECT_NE(out.find("\ttype: 9729\n\tcolor: 0.500000 0.250000 1.000000\n\trange: onset 10.000000  opaque "
                       "100.000000\n\toffsets: onset "),
              std::string::npos);
    // The single bias given to pfFogRamp is printed on every ramp point.
    EXPECT_NE(out.find("\tramp: 3 ponts\n"
                       "\t    [0]: rng 0.000000  den 0.000000  bias 0.125000\n"
                       "\t    [1]: rng 50.000000  den 0.500000  bias 0.125000\n"
                       "\t    [2]: rng 100.000000  den 1.000000  bias 0.125000\n"),
              std::string::npos);
    EXPECT_EQ(out.back(), '\n');
    pfMemory::checkDelete(f);
}

TEST(StatePrint, OtherClassesPrintTheirOneLine)
{
    void *arena = pfGetSharedArena();
    pfTexEnv *te = pfNewTEnv(arena);
    pfTEnvMode(te, PFTE_BLEND);
    pfTEnvBlendColor(te, 0.5f, 0.7f, 0.9f, 1.0f);
    // The component was never set, so the expected number is read back with pfGetTEnvComponent.
    EXPECT_EQ(print("te", te), header("te") + "pfTexenv[ADDR]:\n\tcomponent: " +
                                   std::to_string(pfGetTEnvComponent(te)) +
                                   "\n\tmode: PFTE_BLEND\n\tblend color: 0.500000 0.700000 0.900000 1.000000\n");
    pfTEnvMode(te, PFTE_ALPHA);
    EXPECT_NE(print("te", te).find("\tmode: PFTE_ALPHA\n"), std::string::npos);
    pfTexture *tex = pfNewTex(arena);
    EXPECT_EQ(print("tex", tex), header("tex") + "pfTexture[ADDR]:\n");
    pfColortable *ct = pfNewCtab(4, arena);
    // Colortables and light models print only a fixed placeholder line after the header.
    EXPECT_EQ(print("ct", ct), header("ct") + "\t colortable info...\n");
    pfLightModel *lm = pfNewLModel(arena);
    EXPECT_EQ(print("lm", lm), header("lm") + "\t light model ...\n");
    // Not a state object: the header only.
    pfLight *lt = pfNewLight(arena);
    EXPECT_EQ(print("lt", lt), header("lt"));
    pfMemory::checkDelete(te);
    pfMemory::checkDelete(tex);
    pfMemory::checkDelete(ct);
    pfMemory::checkDelete(lm);
    pfMemory::checkDelete(lt);
}

// Each label is padded to 16 characters, and the number follows straight after it.
const char *const kModeLabels[] = {"enlighting      ", "entexture       ", "transparency    ",
                                   "alphafunc       ", "enfog           ", "antialias       ",
                                   "cullface        ", "encolortable    ", "decal           ",
                                   "shademodel      ", "enwireframe     ", "alpharef        ",
                                   "enhighlighting  "};

// The mode block's five lines hold the labels in order, three a line (one
// on the last), each followed by a number.
void expectModeBlock(const std::vector<std::string> &lines, size_t first)
{
    ASSERT_GE(lines.size(), first + 5);
    std::string block;
    for (size_t i = first; i < first + 5; i++)
        block += lines[i] + "\n";
    std::string pattern;
    for (int i = 0; i < 13; i++)
        pattern += std::string(kModeLabels[i]) + "-?[0-9]+" + (i % 3 == 2 || i == 12 ? "\n" : "\t");
    EXPECT_TRUE(std::regex_match(block, std::regex(pattern))) << block;
}

TEST(StatePrint, GeostateShowsItsModesAndSevenAttributes)
{
    pfGeoState *g = pfNewGState(pfGetSharedArena());
    pfGStateMode(g, PFSTATE_ENLIGHTING, 1);
    pfGStateMode(g, PFSTATE_ENFOG, 0);
    pfGStateVal(g, PFSTATE_ALPHAREF, 0.75f); // shown as its whole part
    const std::vector<std::string> lines = kstest::lines(print("gs", g));
    // The output is one header line, five mode lines and one null header for each of the seven
    // attributes.
    ASSERT_EQ(lines.size(), 1u + 5u + 7u);
    EXPECT_EQ(lines[0] + "\n", header("gs"));
    expectModeBlock(lines, 1);
    EXPECT_EQ(lines[1].substr(0, 18), "enlighting      1\t");
    // enfog is the middle label of the second line (alphafunc, enfog, antialias), and alpharef is
    // the last label of the fourth line.
    EXPECT_NE(lines[2].find("enfog           0\t"), std::string::npos);
    EXPECT_NE(lines[4].find("alpharef        0"), std::string::npos);
    const char *labels[] = {"texture", "texenv", "frontmtl", "backmtl", "colortbl", "fog", "lightmodel"};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(lines[6 + i] + "\n", header(labels[i], true));

    // An attribute that is set prints in full under its label.
    pfMaterial *m = pfNewMtl(pfGetSharedArena());
    pfGStateAttr(g, PFSTATE_FRONTMTL, m);
    const std::string out = print("gs", g);
    EXPECT_NE(out.find(header("frontmtl") + "pfMaterial[ADDR]:\n"), std::string::npos);
    // The material is detached before either object is deleted.
    pfGStateAttr(g, PFSTATE_FRONTMTL, nullptr);
    pfMemory::checkDelete(g);
    pfMemory::checkDelete(m);
}

// Each test gets a 16×16 GL window and a selected pfState; TearDown deletes the state before it
// closes the window.
class CurrentStatePrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        win = std::make_unique<pftest::GLWindow>(16, 16);
        ASSERT_TRUE(win->ok()) << win->error();
        state = new pfState;
        state->select();
    }
    void TearDown() override
    {
        delete state;
        win.reset();
    }
    std::unique_ptr<pftest::GLWindow> win;
    pfState *state = nullptr;
};

TEST_F(CurrentStatePrint, ShowsTheModesAndObjectsInEffect)
{
    pfFog *fog = pfNewFog(pfGetSharedArena());
    pfMaterial *mtl = pfNewMtl(pfGetSharedArena());
    pfGeoState *g = pfNewGState(pfGetSharedArena());
    pfGStateMode(g, PFSTATE_ENLIGHTING, 1);
    pfGStateAttr(g, PFSTATE_FRONTMTL, mtl);
    // Applying the geostate and the fog makes the front material and the fog current, while the
    // back material, texture and texenv stay null.
    pfApplyGState(g);
    pfApplyFog(fog);
    const std::vector<std::string> lines = kstest::lines(masked(pftest::captureStdout([] { _ksPrintCurPfState(); })));
    expectModeBlock(lines, 0);
    EXPECT_EQ(lines[0].substr(0, 18), "enlighting      1\t");
    std::vector<std::string> headers;
    // Headers are picked out by their 16-character dashed prefix, and the five must come in this
    // order.
    for (const std::string &l : lines)
        if (l.compare(0, 16, "--------------- ") == 0)
            headers.push_back(l);
    ASSERT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers[0] + "\n", header("CurFrontMtl"));
    EXPECT_EQ(headers[1] + "\n", header("CurBackMtl", true));
    EXPECT_EQ(headers[2] + "\n", header("CurTexture", true));
    EXPECT_EQ(headers[3] + "\n", header("CurTexEnv", true));
    EXPECT_EQ(headers[4] + "\n", header("CurFog"));
    pfMemory::checkDelete(g);
    pfMemory::checkDelete(fog);
    pfMemory::checkDelete(mtl);
}

} // namespace
