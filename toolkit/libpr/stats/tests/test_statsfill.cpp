// Fill statistics drawn for real: the stencil counts the fragments of each
// pixel, closing paints the depth-complexity picture and reads it back,
// and every way a measurement ends leaves the state as it found it.
#include "prstats.h"

#include "glquery.h"
#include "notify.h"
#include "pftest.h"
#include "prstate.h"
#include "prxform.h"
#include "statetok.h"
#include "statstest.h"

#include <GL/gl.h>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using pftest::Stats;
using RGBA = std::array<uint8_t, 4>;

// The window is 32 by 32, so a quad over all of it gives 1024 fragments per layer: three layers
// total 3072 with an average of 3.
constexpr int kSize = 32;

// Each test gets a fresh window, a selected pfState, a projection of one unit per pixel, cleared
// buffers, the fill class on and fill hardware enabled; TearDown takes all of this back.
class Fill : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ASSERT stops SetUp before any GL call when no context could be made.
        win = std::make_unique<pftest::GLWindow>(kSize, kSize);
        ASSERT_TRUE(win->ok()) << win->error();
        state = new pfState;
        state->select();
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Each x and y unit is one pixel column or row; under this glOrtho a larger z lies nearer
        // the viewer, since z 0.5 gets a smaller depth than z -0.5.
        glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s->setClass(PFSTATS_FILL, PFSTATS_ON);
        pfStats::enableHw(PFSTATS_FILL);
    }
    void TearDown() override
    {
        // Closing every class first ends any measurement a failed test left open; the bit count
        // goes back to 3, which tests that never set it rely on.
        pfStats::pr_close(0xffff);
        pfStats::disableHw(PFSTATS_FILL);
        pfStats::setHwAttr(PFSTATSHW_FILL_DCBITS, 3.0f);
        glFinish();
        delete state;
        win.reset();
    }
    // Draws a red rectangle the full window height from x0 to x1 at depth z; 0 to kSize covers
    // each pixel exactly once.
    static void quad(float x0, float x1, float z = 0.0f)
    {
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_QUADS);
        glVertex3f(x0, 0.0f, z);
        glVertex3f(x1, 0.0f, z);
        glVertex3f(x1, kSize, z);
        glVertex3f(x0, kSize, z);
        glEnd();
    }
    std::array<float, 2> fill()
    {
        // Both values start at -1 so a slot the query does not write stays visible, and the query
        // must report 8 bytes.
        std::array<float, 2> v{-1.0f, -1.0f};
        EXPECT_EQ(s->query(PFSTATSVAL_FILL, v.data(), sizeof v), 8);
        return v;
    }
    // The stencil test and the overrides the measurement set are gone.
    void expectRestored(const std::string &what)
    {
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST)) << what;
        EXPECT_EQ(pfGetOverride() & (PFSTATE_DECAL | PFSTATE_TRANSPARENCY | PFSTATE_ALPHAFUNC), 0u) << what;
    }

    std::unique_ptr<pftest::GLWindow> win;
    pfState *state = nullptr;
    Stats s;
};

TEST_F(Fill, ThePictureShowsHowManyFragmentsEachPixelReceived)
{
    struct Case {
        int quads;
        float bits;
        RGBA colour; // of every pixel
        float average;
    };
    // The green channel is the count modulo 2 to the power of bits, and the average follows it: 9
    // quads with 3 bits give 9 & 7 = 1 per pixel.
    const Case cases[] = {
        {3, 3, {0, 3, 192, 255}, 3.0f},
        {7, 3, {192, 7, 240, 255}, 7.0f},
        // Counts beyond the bits wrap: 9 & 7.
        {9, 3, {0, 1, 64, 255}, 1.0f},
        {3, 4, {0, 3, 128, 255}, 3.0f},
        {12, 4, {208, 12, 250, 255}, 12.0f},
        {2, 2, {0, 2, 64, 255}, 2.0f},
    };
    for (const Case &c : cases) {
        pfStats::setHwAttr(PFSTATSHW_FILL_DCBITS, c.bits);
        // While open, the stencil test is on and the decal override is set.
        ASSERT_EQ(s->pr_open(PFSTATS_FILL), 0x2u);
        EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
        EXPECT_EQ(pfGetOverride() & PFSTATE_DECAL, static_cast<uint32_t>(PFSTATE_DECAL));
        for (int i = 0; i < c.quads; i++)
            quad(0.0f, kSize);
        pfStats::pr_close(PFSTATS_FILL);
        const std::string what = std::to_string(c.quads) + " quads, " + std::to_string(c.bits) + " bits";
        // Samples every fifth pixel in each direction, 0 to 30, 49 pixels in all.
        for (int y = 0; y < kSize; y += 5)
            for (int x = 0; x < kSize; x += 5)
                ASSERT_EQ(win->pixel(x, y), c.colour) << what << " at " << x << "," << y;
        const auto v = fill();
        // The first value is the total, the average times 1024: seven quads give 7168.
        EXPECT_EQ(v[0], c.average * kSize * kSize) << what;
        EXPECT_EQ(v[1], c.average) << what;
        expectRestored(what);
    }
}

// Columns 12 to 19 receive both quads, the rest one; the total is 20*32 + 20*32 = 1280 fragments,
// an average of 1.25.
TEST_F(Fill, TwoOverlappingQuadsShowTheirOverlap)
{
    s->pr_open(PFSTATS_FILL);
    quad(0.0f, 20.0f);
    quad(12.0f, kSize);
    pfStats::pr_close(PFSTATS_FILL);
    for (int y : {2, 16, 29}) {
        EXPECT_EQ(win->pixel(4, y), (RGBA{0, 1, 64, 255}));
        EXPECT_EQ(win->pixel(16, y), (RGBA{0, 2, 64, 255}));
        EXPECT_EQ(win->pixel(27, y), (RGBA{0, 1, 64, 255}));
    }
    const auto v = fill();
    EXPECT_EQ(v[0], 2.0f * 20 * kSize);
    EXPECT_EQ(v[1], 2.0f * 20 * kSize / (kSize * kSize));
}

TEST_F(Fill, WrittenPixelsLeaveOutFragmentsThatFailTheDepthTest)
{
    struct Case {
        unsigned modes;
        RGBA colour;
    };
    // Without the depth compare mode only the front quad counts, 1 per pixel; with it the failing
    // quad counts too, 2.
    const Case cases[] = {
        {PFSTATS_FILL_COUNT | PFSTATS_FILL_COMPUTE, {0, 1, 64, 255}},
        {PFSTATS_FILL_COUNT | PFSTATS_FILL_COMPUTE | PFSTATS_FILL_DEPTHCMP, {0, 2, 64, 255}},
    };
    for (const Case &c : cases) {
        s->setClassMode(PFSTATS_CLASS_FILL, c.modes, PFSTATS_SET);
        // Depth is cleared each round so the front quad always passes GL_LESS and the one behind
        // it always fails.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glClear(GL_DEPTH_BUFFER_BIT);
        s->pr_open(PFSTATS_FILL);
        quad(0.0f, kSize, 0.5f);  // in front
        quad(0.0f, kSize, -0.5f); // behind it: fails
        pfStats::pr_close(PFSTATS_FILL);
        EXPECT_EQ(win->pixel(16, 16), c.colour) << c.modes;
        EXPECT_EQ(fill()[1], static_cast<float>(c.colour[1])) << c.modes;
        // A depth test the caller enabled is still enabled after the close.
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << c.modes;
    }
    // The picture is painted without the depth test, which comes back as
    // it was.
    glDisable(GL_DEPTH_TEST);
    // An empty measurement with depth off must not leave the depth test on.
    s->pr_open(PFSTATS_FILL);
    pfStats::pr_close(PFSTATS_FILL);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(Fill, TransparencyIsForcedOffOnlyWhileCounting)
{
    s->setClassMode(PFSTATS_CLASS_FILL, PFSTATS_FILL_TRANSPARENT, PFSTATS_ON);
    // Blending is on before the open so the test can see the open turn it off.
    pfTransparency(PFTR_HIGH_QUALITY);
    ASSERT_TRUE(glIsEnabled(GL_BLEND));
    s->pr_open(PFSTATS_FILL);
    EXPECT_EQ(pfGetOverride() & 0x4030u, 0x4030u);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // While the override holds, a transparency call does not re-enable blending.
    pfTransparency(PFTR_HIGH_QUALITY); // overridden: stays off
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    pfStats::pr_close(PFSTATS_FILL);
    expectRestored("transparent");
}

TEST_F(Fill, CountingWithoutComputingPaintsButKeepsTheValues)
{
    // Counting without computing: the picture is painted but nothing is read back, so the preset 5
    // and 6 must survive.
    s->setClassMode(PFSTATS_CLASS_FILL, PFSTATS_FILL_COUNT, PFSTATS_SET);
    s->vals.fill[0] = 5.0f;
    s->vals.fill[1] = 6.0f;
    s->pr_open(PFSTATS_FILL);
    quad(0.0f, kSize);
    pfStats::pr_close(PFSTATS_FILL);
    EXPECT_EQ(win->pixel(16, 16), (RGBA{0, 1, 64, 255}));
    EXPECT_EQ(fill(), (std::array<float, 2>{5.0f, 6.0f}));
}

// However a measurement ends, nothing of its set-up is left for the frames
// after it; when it ends without its close, the frame is not painted.
TEST_F(Fill, EveryEndOfAMeasurementTakesBackItsSetUp)
{
    // end finishes the measurement; painted says whether the picture replaced the red frame;
    // values is the expected average.
    struct Case {
        const char *what;
        void (*end)(pfStats *);
        bool painted;
        float values; // -1: not computed
    };
    const Case cases[] = {
        {"closed", [](pfStats *) { pfStats::pr_close(PFSTATS_FILL); }, true, 1.0f},
        {"closed with an empty viewport",
         [](pfStats *) {
             // A zero-width viewport paints nothing, yet the values are computed, as 0; the full
             // viewport comes back for later cases.
             glViewport(0, 0, 0, kSize);
             pfStats::pr_close(PFSTATS_FILL);
             glViewport(0, 0, kSize, kSize);
         },
         false, 0.0f},
        {"class disabled", [](pfStats *r) { r->setClass(PFSTATS_FILL, PFSTATS_OFF); }, false, -1.0f},
        {"hardware switched off",
         [](pfStats *) {
             // With the hardware off at the close, nothing is painted or computed; it is switched
             // back on for the next case.
             pfStats::disableHw(PFSTATS_FILL);
             pfStats::pr_close(PFSTATS_FILL);
             pfStats::enableHw(PFSTATS_FILL);
         },
         false, -1.0f},
        {"counting mode dropped",
         [](pfStats *r) {
             r->setClassMode(PFSTATS_CLASS_FILL, 0, PFSTATS_SET);
             pfStats::pr_close(PFSTATS_FILL);
         },
         false, -1.0f},
    };
    for (const Case &c : cases) {
        // Each round switches the class back on and sets the modes again, since earlier cases
        // dropped them, and resets the values to -1.
        s->setClass(PFSTATS_FILL, PFSTATS_ON);
        s->setClassMode(PFSTATS_CLASS_FILL, PFSTATS_FILL_COUNT | PFSTATS_FILL_COMPUTE | PFSTATS_FILL_TRANSPARENT,
                        PFSTATS_SET);
        s->vals.fill[0] = s->vals.fill[1] = -1.0f;
        // Clearing first lets the red at pixel 16,16 show that the frame was not painted.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_EQ(s->pr_open(PFSTATS_FILL), 0x2u) << c.what;
        quad(0.0f, kSize);
        c.end(s);
        expectRestored(c.what);
        // No stats record is current after any of these endings.
        EXPECT_EQ(pfGetCurStats(), nullptr) << c.what;
        EXPECT_EQ(win->pixel(16, 16), c.painted ? (RGBA{0, 1, 64, 255}) : (RGBA{255, 0, 0, 255})) << c.what;
        EXPECT_EQ(s->vals.fill[1], c.values) << c.what;
        // Later drawing goes to the frame untouched by the stencil.
        glStencilFunc(GL_NEVER, 0, 0);
        // With the stencil function set to never pass, this quad still draws only if the stencil
        // test is off.
        quad(0.0f, 4.0f);
        EXPECT_EQ(win->pixel(1, 16), (RGBA{255, 0, 0, 255})) << c.what;
    }
}

TEST_F(Fill, TooFewStencilBitsCountNothingAndLeaveTheFrame)
{
    pftest::NotifyCapture cap;
    // One bit is below the minimum of 2: the open leaves the stencil test off, the frame stays
    // red, the values are zero and exactly one message is sent.
    pfStats::setHwAttr(PFSTATSHW_FILL_DCBITS, 1.0f);
    s->pr_open(PFSTATS_FILL);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    quad(0.0f, kSize);
    pfStats::pr_close(PFSTATS_FILL);
    EXPECT_EQ(win->pixel(16, 16), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(fill(), (std::array<float, 2>{0.0f, 0.0f}));
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.texts()[0], "pfStats - depth complexity fill needs 2 stencil bits or more (1 requested, 8 in the "
                              "window) - fill not counted.");
    expectRestored("one bit");
}

TEST(FillSwitches, StencilBitsAreAtMostFourAndTheGraphicsPipeNeverSwitchesOn)
{
    pftest::NotifyCapture cap;
    // Requests above 4 are cut to 4 with a message; 2.9 is truncated to 2 and -2 gives 0, both
    // silently, so three messages come in all.
    pfStats::setHwAttr(PFSTATSHW_FILL_DCBITS, 6.5f);
    EXPECT_EQ(pfStats::getHwAttr(PFSTATSHW_FILL_DCBITS), 4.0f);
    pfStats::setHwAttr(PFSTATSHW_FILL_DCBITS, 2.9f);
    EXPECT_EQ(pfStats::getHwAttr(PFSTATSHW_FILL_DCBITS), 2.0f);
    // A negative request makes no mask: no bits.
    pfStats::setHwAttr(PFSTATSHW_FILL_DCBITS, -2.0f);
    EXPECT_EQ(pfStats::getHwAttr(PFSTATSHW_FILL_DCBITS), 0.0f);
    pfStats::setHwAttr(2, 1.0f);
    // Unknown attributes give a message, and reading one gives 0.
    EXPECT_EQ(pfStats::getHwAttr(3), 0.0f);
    EXPECT_EQ(cap.texts(),
              (std::vector<std::string>{
                  "pfStatsHwAttr - request of 6.500000 bits for depth complexity fill too large - must <= 4.",
                  "pfStatsHwAttr - unknown attr 0x2", "pfGetStatsHwAttr - unknown attr 0x3"}));
    // Back to 3 bits so later tests start from the value they expect.
    pfStats::setHwAttr(PFSTATSHW_FILL_DCBITS, 3.0f);

    pfStats::enableHw(PFSTATS_GFXPIPE);
    EXPECT_EQ(pfStats::getHwEnable(PFSTATS_GFXPIPE), 0u);
    pfStats::enableHw(PFSTATS_FILL);
    // Of the classes in mask 0xffff, fill is the only one enabled, since the graphics pipe request
    // had no effect.
    EXPECT_EQ(pfStats::getHwEnable(0xffff), static_cast<unsigned>(PFSTATS_FILL));
    pfStats::disableHw(PFSTATS_FILL);
    EXPECT_EQ(pfStats::getHwEnable(0xffff), 0u);
}

} // namespace
