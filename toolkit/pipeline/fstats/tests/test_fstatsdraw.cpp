// The on-screen display, drawn into a GLX window under Xvfb and read back.
#include "fstatstest.h"
#include "fstatsfont.h"
#include "pftest.h"
#include "prstate.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using pftest::FStats;
using pftest::Pipeline;

namespace {
// Window size in pixels; the expected panel rows, columns and the all-black pixel total of kW * kH
// (307200) are worked from it.
constexpr int kW = 640, kH = 480;

// Compares red, green and blue only, so the alpha byte read back never affects a match.
bool isColour(const std::array<uint8_t, 4> &p, int r, int g, int b)
{
    return p[0] == r && p[1] == g && p[2] == b;
}

// Each test gets its own window, a freshly selected pfState, identity matrices and a black clear,
// so any non-black pixel afterwards was put there by the display.
class StatsDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window must exist before any GL call below; if it fails, the ASSERT ends SetUp and
        // the test body does not run.
        win = std::make_unique<pftest::GLWindow>(kW, kH);
        ASSERT_TRUE(win->ok()) << win->error();
        state = new pfState;
        state->select();
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Turns the history mode of the times class off by default; the text tests that need it
        // turn it back on.
        fs.s->nb_setClassMode(PFFSTATS_CLASS_TIMES, PFFSTATS_TIMES_HIST, PFSTATS_OFF);
        // The view covers the whole kW by kH window and its last field refers back to fs.s, so
        // drawing through it draws this fixture's statistics.
        Pipeline::view = {0.0f, 1.0f, 0.0f, 1.0f, kW, kH, 0xffffff, 1, 0.5f, 1.0f, 0.0f, nullptr, nullptr, 0, fs.s};
        // The channel id matches the parent channel given to fs just below, which lets the channel
        // graphs draw; the histogram test sets them apart to suppress them.
        Pipeline::chanId = 5;
        fs->pf_setParentChannel(5);
    }
    void TearDown() override
    {
        // Drawing is finished, and the font is dropped, while the window still exists; the state
        // is deleted after that and the window is released last.
        glFinish();
        _pfFStatsForgetFont();
        delete state;
        win.reset();
    }
    // Every test draws through the same shared view, so changes a test makes to Pipeline::view
    // apply to the next draw.
    void draw() { fs->pf_drawChannel(&Pipeline::view); }
    // Pixels of colour (r, g, b) in a window region.
    int count(int x, int y, int w, int h, int r, int g, int b)
    {
        // region yields RGBA bytes, four per pixel; the i + 3 bound stops at the last complete
        // pixel.
        auto px = win->region(x, y, w, h);
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            n += px[i] == r && px[i + 1] == g && px[i + 2] == b;
        return n;
    }

    // Members are built in declaration order, so the pipeline exists before fs is made and is
    // destroyed after it.
    Pipeline pipe;
    FStats fs;
    std::unique_ptr<pftest::GLWindow> win;
    pfState *state = nullptr;
};
} // namespace

TEST_F(StatsDisplay, TheTimesPanelSitsUnderTheHeaderInItsGreenFrame)
{
    // Depth testing is switched on, and the error queue is then drained, so that the check after
    // draw() sees only errors raised by the draw.
    glEnable(GL_DEPTH_TEST);
    while (glGetError() != GL_NO_ERROR) {
    }
    draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The panel is 72.6 pixels high: viewport (22, 385, 596, 72), framed.
    for (int x : {22, 23})
        EXPECT_TRUE(isColour(win->pixel(x, 421), 0, 255, 0)) << x;
    // The panel is 72.6 pixels high, so its lower and upper frame edges may each land on either of
    // two rows; one of the two must be green.
    EXPECT_TRUE(isColour(win->pixel(300, 385), 0, 255, 0) || isColour(win->pixel(300, 386), 0, 255, 0));
    EXPECT_TRUE(isColour(win->pixel(300, 455), 0, 255, 0) || isColour(win->pixel(300, 456), 0, 255, 0));
    // Rows just below and above the frame, and the column left of it, must stay black.
    EXPECT_TRUE(isColour(win->pixel(300, 380), 0, 0, 0));
    EXPECT_TRUE(isColour(win->pixel(300, 460), 0, 0, 0));
    EXPECT_TRUE(isColour(win->pixel(20, 421), 0, 0, 0));
    // Without a video rate a frame is one field and the history 6 frames
    // long: 7 green ticks at 1/8 steps above the text rows' floor.
    for (int k : {6, 7}) {
        // Tick k sits at 22 + 596 * k / 8 in integer arithmetic: k = 6 gives 469 and k = 7 gives
        // 22 + 521 = 543; the pixel one column left is accepted for rounding.
        const int x = 22 + 596 * k / 8;
        EXPECT_TRUE(isColour(win->pixel(x, 440), 0, 255, 0) || isColour(win->pixel(x - 1, 440), 0, 255, 0)) << k;
    }
    // 22 + 596 * 13 / 16 = 22 + 484 = 506 lies between ticks 6 and 7, where there must be no tick.
    EXPECT_TRUE(isColour(win->pixel(22 + 596 * 13 / 16, 440), 0, 0, 0));
    // The header and the two text rows are white text.
    EXPECT_GT(count(0, 460, 320, 20, 255, 255, 255), 20);
    EXPECT_GT(count(22, 428, 300, 28, 255, 255, 255), 40);
    // Drawing after the display lands where it did before it.
    GLint vp[4];
    // The display must put back the viewport and the depth-test setting it found, checked once
    // with the test on and once with it off.
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{0, 0, kW, kH}));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glDisable(GL_DEPTH_TEST);
    draw();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(StatsDisplay, EachCallAddsItsCostToTheChannelsOwnStatistics)
{
    // dispCount is counted per draw in the current record; it rises by exactly one for each call
    // that draws.
    const int before = fs->cur().dispCount;
    draw();
    EXPECT_EQ(fs->cur().dispCount, before + 1);
    draw();
    EXPECT_EQ(fs->cur().dispCount, before + 2);
    EXPECT_GE(fs->cur().dispTime, 0.0f);
}

TEST_F(StatsDisplay, AStripHistogramOfThreeTriangleStripsIsOneFullBar)
{
    // The assert confirms the strip-length mode reached the enabled-mode mask eModes, since the
    // histogram depends on it.
    fs->nb_setClass(PFSTATS_RENDER, PFSTATS_ON);
    fs->nb_setClassMode(PFSTATS_CLASS_RENDER, PFSTATS_RENDER_GSETS | PFSTATS_RENDER_TSTRIP_LENGTHS, PFSTATS_ON);
    ASSERT_TRUE(fs->eModes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_TSTRIP_LENGTHS);
    // These are the average buffer's geometry values; bin G_HIST + 3 equal to the 30-triangle
    // total makes bin 3 hold 100 per cent.
    float *g = fs->bufs[pfFrameStats::BufAvg].stats->vals.geom.g;
    g[PFSTATS_G_TRIS] = 30;
    g[PFSTATS_G_HIST] = 30;
    g[PFSTATS_G_HIST + 3] = 30;
    // Only the render statistics are drawn, and with the channel ids -1 and -2 differing, no
    // channel graphs share the window.
    Pipeline::view.statsMask = PFSTATS_RENDER;
    Pipeline::chanId = -1; // no channel graphs
    fs->pf_setParentChannel(-2);
    draw();
    // Bin 3 spans x 134 to 165; its bar stands 44 pixels on the axis
    // (2 pixels wide), the full height for 100 per cent.
    const int column = 150;
    // The first yellow pixel found at or above row 330 in column 150 is taken as the histogram
    // axis.
    int axis = -1;
    for (int y = 330; y < 458 && axis < 0; y++)
        if (isColour(win->pixel(column, y), 255, 255, 0))
            axis = y;
    ASSERT_GT(axis, 0);
    // The run of yellow from the axis is the bar's height; 44 to 47 allows for the axis row and
    // rounding.
    int run = 0;
    while (isColour(win->pixel(column, axis + run), 255, 255, 0))
        run++;
    EXPECT_GE(run, 44);
    EXPECT_LE(run, 47);
    for (int x : {134, 164})
        EXPECT_TRUE(isColour(win->pixel(x, axis + 20), 255, 255, 0)) << x;
    // Bins 2 and 4 hold nothing.
    EXPECT_EQ(count(104, axis + 3, 28, 30, 255, 255, 0), 0);
    EXPECT_EQ(count(168, axis + 3, 28, 30, 255, 255, 0), 0);
}

TEST_F(StatsDisplay, AChannelTooSmallForThePanelDrawsNothing)
{
    // At 40 pixels wide the panel does not fit: the window stays entirely black and dispCount does
    // not move.
    Pipeline::view.winWidth = 40;
    const int before = fs->cur().dispCount;
    draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(count(0, 0, kW, kH, 0, 0, 0), kW * kH);
    EXPECT_EQ(fs->cur().dispCount, before);
}

namespace {
// One string the display drew, with its position.
struct Line {
    std::string text;
    float x, y;
};
// The hook lambda captures nothing, so it reaches the current fixture's vector through this
// pointer, which SetUp sets before each test.
std::vector<Line> *captured;
} // namespace

class StatsDisplayText : public StatsDisplay {
protected:
    void SetUp() override
    {
        StatsDisplay::SetUp();
        captured = &lines;
        // Each string the display draws is recorded in order, so lines[0] is the first one drawn.
        _pfFStatsHooks.drawStringPos = [](const char *t, float x, float y, float) { captured->push_back({t, x, y}); };
    }
    bool has(const std::string &t) const
    {
        for (const Line &l : lines)
            if (l.text == t)
                return true;
        return false;
    }
    // Lists every recorded string in brackets, for failure messages.
    std::string all() const
    {
        std::string s;
        for (const Line &l : lines)
            s += "[" + l.text + "]\n";
        return s;
    }
    // DRAW records `period` seconds apart, newest at cursor n - 1.
    void drawHistory(double period)
    {
        // Record i is frame i + 1 starting at 1 + i * period and lasting 1 ms; for example, a
        // period of 1 / 59.9 gives a measured rate of 59.9 Hz.
        const int n = fs->histLen;
        for (int i = 0; i < n; i++)
            fs->drawRing[i] = {i + 1, {1.0 + i * period, 1.0 + i * period + 0.001, 0, 0, 0}};
        // Index n - 1 is marked as the newest record.
        fs->cursor[pfFrameStats::RingDraw] = n - 1;
    }
    std::vector<Line> lines;
};

TEST_F(StatsDisplayText, TheHeaderShowsRatesPhaseAndDrawTime)
{
    fs->nb_setClassMode(PFFSTATS_CLASS_TIMES, PFFSTATS_TIMES_HIST, PFSTATS_ON);
    // 0.0125 s of header draw time is shown as Draw=12.5ms.
    fs->bufs[pfFrameStats::BufAvg].headerDraw = 0.0125f;
    struct {
        float video;
        double period;
        int phase;
        const char *header;
    } rows[] = {
        {60.0f, 1.0 / 59.9, 1, "60.0/60.0Hz, LOCK Draw=12.5ms"},
        {0.0f, 1.0 / 59.9, 0, "59.9/?" "??Hz, FLOAT Draw=12.5ms"},
        {60.0f, 0.0, 2, "?" "?" "?/60.0Hz, FREE Draw=12.5ms"},
        // Measured far above the video rate: still one field a frame.
        {60.0f, 1.0 / 200.0, 3, "60.0/60.0Hz, LIMIT Draw=12.5ms"},
    };
    for (const auto &r : rows) {
        lines.clear();
        // The video rate is given both to the pipeline and to fs->videoRate.
        Pipeline::video = r.video;
        Pipeline::phase = r.phase;
        fs->videoRate = r.video;
        drawHistory(r.period);
        draw();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].text, r.header) << all();
    }
}

TEST_F(StatsDisplayText, TheTimelineLabelsEachStageByAge)
{
    fs->nb_setClassMode(PFFSTATS_CLASS_TIMES, PFFSTATS_TIMES_HIST, PFSTATS_ON);
    // With 4 history frames and frameNum 10, app records 7 to 10 are labelled a-3 to a0, and cull
    // and draw records 6 to 9 are labelled -4 to -1, so no a-4 exists.
    fs->nb_setAttr(PFFSTATS_HIST_FRAMES, 4);
    fs->frameNum = 10;
    for (int i = 0; i < 4; i++) {
        const double t = 1.0 + i * 0.05;
        fs->appRing[i] = {7 + i, {t, t + 0.001, t + 0.002, t + 0.003, t + 0.004, t + 0.005}};
        fs->cullRing[i] = {6 + i, {0, 0, t + 0.01, t + 0.02}};
        fs->drawRing[i] = {6 + i, {t + 0.03, t + 0.04, 0, 0, t + 0.05}};
    }
    // Index 3 is the newest record in all three rings.
    fs->cursor[pfFrameStats::RingApp] = fs->cursor[pfFrameStats::RingCull] = fs->cursor[pfFrameStats::RingDraw] = 3;
    // Miss status 1 with 2 total misses prints total=2? because no stage is named; Frames=0
    // because nframes is zero.
    fs->bufs[pfFrameStats::BufAvg].missStatus = 1;
    fs->bufs[pfFrameStats::BufAvg].misses[0] = 2;
    draw();
    for (const char *l : {"a0", "a-1", "a-2", "a-3", "c-1", "c-4", "d-1", "d-4", "isect", "app", "cull", "draw",
                          "Frames=0 Misses: total=2? app+cull+draw=0"})
        EXPECT_TRUE(has(l)) << l << "\n" << all();
    EXPECT_FALSE(has("a-4"));
    // A miss status of 3 names its stages: no question mark.
    lines.clear();
    fs->bufs[pfFrameStats::BufAvg].missStatus = 3;
    draw();
    EXPECT_TRUE(has("Frames=0 Misses: total=2 app+cull+draw=0")) << all();
}

TEST_F(StatsDisplayText, SectionsFollowTheEnabledClasses)
{
    // The DB, cull and fill classes are on; the expected text shows no visible-geometry section
    // with them.
    fs->nb_setClass(PFFSTATS_DB | PFFSTATS_CULL | PFSTATS_FILL, PFSTATS_ON);
    fs->nb_setClassMode(PFSTATS_CLASS_FILL, PFSTATS_FILL_TRANSPARENT | PFSTATS_FILL_DEPTHCMP, PFSTATS_ON);
    pfFrameStatsData &avg = fs->bufs[pfFrameStats::BufAvg];
    avg.nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL] = 12;
    avg.cull[PFFSTATS_C_GSETS + PFFSTATS_R_REJECT] = 5;
    // 2500000 fill pixels are printed as 2.50MPixels.
    avg.stats->vals.fill[0] = 2500000;
    draw();
    for (const char *l : {"Nodes Visible:", "Total=    12", "Evaluated Nodes:", "Cull:        Nodes    GSets",
                          "Reject:        0      5", "Fill Stats: ", "Pixels:  FullyTransp+ZCompared=2.50MPixels"})
        EXPECT_TRUE(has(l)) << l << "\n" << all();
    EXPECT_FALSE(has("Visible Geom"));
}

