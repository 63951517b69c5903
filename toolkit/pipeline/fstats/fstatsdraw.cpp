// The on-screen display of a channel's frame statistics: a header, a
// timeline of the last frames of every stage, the load and stress graphs
// and a block of text per enabled class, drawn over the channel in the
// draw process after its scene.
#include "fstats.h"
#include "fstatsfont.h"

#include "buffer.h"
#include "clock.h"
#include "notify.h"
#include "prgeoset.h"
#include "prstate.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Colour as three bytes, handed to glColor3ub unchanged.
struct RGB {
    unsigned char r, g, b;
};
// Three parallel palettes of 13 colours: kBright for solid segments and labels, kDark for the
// outer parts of a split draw segment, and kLight for the stippled app gaps. Entry 12 is also what
// colourIndex returns for any frame age outside 0..12.
const RGB kBright[13] = {{0, 255, 255},  {255, 0, 0},     {0, 255, 0},   {255, 0, 255},   {255, 255, 0},
                         {255, 255, 255}, {0, 240, 136},  {0, 128, 240}, {0, 136, 0},     {136, 0, 128},
                         {248, 136, 0},   {136, 128, 128}, {74, 0, 128}};
const RGB kDark[13] = {{0, 143, 175},   {111, 0, 0},     {0, 111, 0},   {111, 0, 111}, {111, 111, 0},
                       {111, 111, 111}, {0, 132, 100},   {0, 96, 128},  {0, 100, 0},   {100, 0, 100},
                       {100, 68, 0},    {100, 100, 100}, {74, 0, 128}};
const RGB kLight[13] = {{136, 255, 255}, {255, 136, 136}, {136, 255, 136}, {255, 136, 255}, {255, 255, 136},
                        {255, 255, 255}, {136, 248, 136}, {143, 96, 128},  {143, 102, 143}, {143, 102, 96},
                        {128, 128, 143}, {96, 96, 96},    {74, 0, 128}};
const RGB kWhite{255, 255, 255}, kYellow{255, 255, 0}, kGreen{0, 255, 0};

// Every line is formatted here first; longer text is cut.
char lineBuf[256];
// Second buffer for pieces that are later printed through "%s" into lineBuf. Keeping it separate
// means vsnprintf never reads from the buffer it is writing.
char scratch[256];

// Sets the current GL colour, which every following line, rectangle or string uses until it is
// changed.
void color(RGB c)
{
    glColor3ub(c.r, c.g, c.b);
}

void text(RGB c, float x, float y, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
// Formats into the shared lineBuf, cut at 255 characters, then draws the string at (x, y) in the
// 0..1 orthographic space set up by pf_drawChannel. Because lineBuf is shared, a caller must not
// pass lineBuf itself as an argument.
void text(RGB c, float x, float y, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(lineBuf, sizeof lineBuf, fmt, ap);
    va_end(ap);
    color(c);
    _pfFStatsDrawString(lineBuf, x, y, 0.0f);
}

// One immediate-mode segment in the current colour and line width.
void line(float x0, float y0, float x1, float y1)
{
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
}

// Appends to the line buffer.
void append(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Returns without writing once only the terminator's byte is left. Otherwise the remaining space
// bounds vsnprintf, so a long piece is cut rather than overrunning: with 250 characters used, at
// most 5 more are added.
void append(const char *fmt, ...)
{
    const size_t used = strnlen(lineBuf, sizeof lineBuf);
    if (used + 1 >= sizeof lineBuf)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(lineBuf + used, sizeof lineBuf - used, fmt, ap);
    va_end(ap);
}

// Draws whatever snprintf and append have built up in lineBuf; it is used for lines assembled in
// several steps.
void drawLine(RGB c, float x, float y)
{
    color(c);
    _pfFStatsDrawString(lineBuf, x, y, 0.0f);
}

// Age of a record relative to the current frame, used to pick its palette colour. With current
// 100, frame 98 gives 2; frame 101 (ahead, -1) and frame 80 (age 20) both give the fallback 12.
int colourIndex(int current, int frame)
{
    const int i = current - frame;
    return (i < 0 || i > 12) ? 12 : i;
}

// Widens a float to double for printf arguments and double arithmetic.
double d(float v)
{
    return static_cast<double>(v);
}
} // namespace

// Forwards to the channel hook with the object _pfFStatsMapped returns for this one. It does
// nothing when there is no channel or no hook.
void pfFrameStats::nb_draw(void *chan)
{
    if (chan && _pfFStatsHooks.channelDrawStats)
        _pfFStatsHooks.channelDrawStats(chan, _pfFStatsMapped(this));
}

// Runs the numbered steps in order. It returns before touching any GL state when no channel view
// is available or the panel would be too small. Once the state is saved in step 5, no path returns
// before the restore in step 16. t0 lets the display's own cost be charged in step 17.
void pfFrameStats::pf_drawChannel(void *chan)
{
    const double t0 = pfGetTime();

    // 1. The application's copy (texture-load totals) and the channels.
    const pfFrameStats *appCopy = this;
    // Falls back to this object when there is no application buffer or it holds no copy for this
    // id. The copy is read only for the cumulative texture-load totals.
    if (_pfAppBuffer)
        if (pfUpdatable *a = _pfAppBuffer->pf_getCopy(getId()))
            appCopy = static_cast<const pfFrameStats *>(a);
    void *parent = nullptr;
    // -1 warns, and any other negative id leaves the parent null without a warning. A parent is
    // looked up only when the channelById hook exists.
    if (parentChan == -1)
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfFrameStats::nb_draw(): stats has NULL parent channel.\n");
    else if (parentChan >= 0 && _pfFStatsHooks.channelById)
        parent = _pfFStatsHooks.channelById(parentChan);
    // Layout comes from the given channel, or from the parent when none is given. Without a view
    // from either, nothing is drawn.
    void *layoutChan = chan ? chan : parent;
    pfFStatsChanView view{}, pview{};
    if (!layoutChan || !_pfFStatsHooks.channelView || !_pfFStatsHooks.channelView(layoutChan, &view))
        return;
    // hasParent needs the parent's view to be filled in. It gates the tick, load and stress graphs
    // and reserves two extra line units for them.
    const bool hasParent = parent && _pfFStatsHooks.channelView(parent, &pview);

    // 2. Rates.
    const float V = videoRate;
    // With no video rate, fpf stays 1 and T stays 0. A zero T puts every timeline point at the
    // first slot and suppresses the load and stress graphs, unless the header replaces T with a
    // measured rate.
    int fpf = 1;
    float T = 0.0f;
    if (V > 0.0f) {
        // The field rate is clamped to at least 1 because it is both the modulus for the tick
        // colours and a multiplier of the tick count.
        fpf = std::max(1, _pfFStatsHooks.fieldRate ? _pfFStatsHooks.fieldRate() : 1);
        T = _pfFStatsHooks.frameRate ? _pfFStatsHooks.frameRate() : 0.0f;
    }

    // 3, 4. Geometry, and the classes shown.
    const float left = view.vpLeft * static_cast<float>(view.winWidth);
    const float right = view.vpRight * static_cast<float>(view.winWidth);
    const float bottom = view.vpBottom * static_cast<float>(view.winHeight);
    const float top = view.vpTop * static_cast<float>(view.winHeight);
    // Only classes enabled both on the channel's view and in this object's classMask are drawn.
    const uint32_t S = view.statsMask & classMask;
    const pfFrameStatsData &avg = bufs[BufAvg];
    const pfStats *as = avg.stats;
    const float *g = as ? as->vals.geom.g : nullptr;
    // Clamping n to 1..PFFSTATS_HIST_MAX keeps every "% n" ring index from dividing by zero and
    // keeps n within PFFSTATS_HIST_MAX.
    const int n = std::max(1, std::min<int>(histLen, PFFSTATS_HIST_MAX));
    const bool hist = (eModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) != 0;

    // Triangle and vertex counts are read only in GSETS mode with geometry stats present.
    // Otherwise they stay 0, which also hides the header counts and the histogram.
    int tris = 0, verts = 0;
    if ((eModes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_GSETS) && g) {
        tris = static_cast<int>(g[PFSTATS_G_TRIS]);
        verts = static_cast<int>(g[PFSTATS_G_VERTS]);
    }
    // tris > 0 is required because the histogram divides each bucket by tris.
    const bool showHist = (S & PFSTATS_RENDER) && (eModes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_TSTRIP_LENGTHS) &&
                          tris > 0 && g && g[PFSTATS_G_HIST] > 0.0f;

    // 7, 8. The panel, reserved in line units of 22 pixels.
    float U = 0.0f;
    // Each unit is 22 pixels and matches the height step 9 subtracts. Times take 5.3 (116.6 px) or
    // 1.3 (28.6 px), CPU 3.9 (85.8 px), render 10 (220 px), histogram 2.9 (63.8 px), DB and cull 4
    // each (88 px), evaluated nodes 3.4 (74.8 px) and fill 2 (44 px). The parent's 2 units lie
    // below the last section, where the graphs go.
    if (S & PFFSTATS_TIMES)
        U += hist ? 5.3f : 1.3f;
    if (S & PFSTATS_CPU)
        U += 3.9f;
    if (S & PFSTATS_RENDER)
        U += 10.0f;
    if (showHist)
        U += 2.9f;
    if (S & PFFSTATS_DB)
        U += 4.0f;
    if (S & (PFFSTATS_DB | PFFSTATS_CULL))
        U += 3.4f;
    if (S & PFFSTATS_CULL)
        U += 4.0f;
    if (S & PFSTATS_FILL)
        U += 2.0f;
    if (hasParent)
        U += 2.0f;
    // One extra unit leaves room for the header line, and the result is clamped to 11 pixels above
    // the channel's bottom. With top 1024 and only the times histogram (U 5.3), panelBottom is
    // 1024 - 22 * 6.3 = 885.4, so h is 1002 - 885.4 = 116.6, exactly that section. A clamped panel
    // leaves the sections less room than they reserve.
    const float panelBottom = std::max(bottom + 11.0f, top - 22.0f * (U + 1.0f));
    const float h = (top - 22.0f) - panelBottom;
    // The panel is inset 22 pixels on each side of the channel.
    const int wi = static_cast<int>(right - left - 44.0f);
    const float w = static_cast<float>(wi);
    // A channel too small for the panel gets no display: its width and
    // height divide every position below.
    if (wi < 1 || (S && h < 1.0f) || top - bottom <= 16.0f)
        return;
    // The header sits 16 pixels below the channel's top in 0..1 units: a 512-pixel channel gives 1
    // - 16/512 = 0.96875. The check above, which needs more than 16 pixels, keeps this divisor
    // non-zero and the position above the bottom.
    const float headerY = 1.0f - 16.0f / (top - bottom);

    // 5. State.
    GLint savedViewport[4];
    // The viewport and the depth test are recorded here because step 16 sets both back explicitly.
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    const GLboolean depthWasOn = glIsEnabled(GL_DEPTH_TEST);
    // The modelview becomes identity and fog, texture and lighting are off with flat shading, so
    // overlay colours come out exactly as given.
    pfPushIdentMatrix();
    pfPushState();
    pfBasicState();
    pfDisable(PFENABLE_FOG);
    pfDisable(PFENABLE_TEXTURE);
    pfDisable(PFENABLE_LIGHTING);
    pfShadeModel(GL_FLAT);
    glDisable(GL_DEPTH_TEST);
    GLfloat savedProj[16];
    // The projection is saved as floats and reloaded in step 16, since it is replaced by a 0..1
    // orthographic box. The near plane of -0.1 keeps geometry at z = 0 inside the clip range.
    glGetFloatv(GL_PROJECTION_MATRIX, savedProj);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, static_cast<double>(-0.1f), 1.0);
    glMatrixMode(GL_MODELVIEW);

    // 6. The header.
    {
        double E = 0.0;
        const int dc = cursor[RingDraw];
        // E spans the draw ring from the newest entry at the cursor back to the oldest at (dc + 1)
        // % n, which is n - 1 intervals. It is measured only when times are kept with the history
        // mode and the draw ring has a cursor.
        if ((classMask & PFFSTATS_TIMES) && hist && dc >= 0)
            E = drawRing[dc].t[0] - drawRing[(dc + 1) % n].t[0];
        char rate[64];
        if (E > 0.0) {
            // With n = 16 and E = 0.25 s, R = 15 / 0.25 = 60 Hz. At a video rate of 60 and R =
            // 29.5, k = int(2.03 + 0.5) = 2, so the header shows 30.0.
            const double R = (n - 1) / E;
            if (V > 0.0f) {
                // At least one field a frame: a measured rate above twice
                // the video rate would round to none.
                const int k = std::max(1, static_cast<int>(d(V) / R + 0.5));
                snprintf(rate, sizeof rate, "%.1f/%.1fHz", d(V) / k, d(T));
            } else {
                // Without a video rate the measured rate is shown, and T takes it so the timeline
                // below can still be scaled.
                snprintf(rate, sizeof rate, "%.1f/???Hz", R);
                T = static_cast<float>(R);
            }
        } else {
            snprintf(rate, sizeof rate, "%s/%.1fHz", "???", d(T));
        }
        static const char *const phases[4] = {"%s, FLOAT", "%s, LOCK", "%s, FREE", "%s, LIMIT"};
        // The phase hook's value picks the label, and anything outside 0..3, or a missing hook,
        // falls back to FLOAT.
        const int ph = _pfFStatsHooks.phase ? _pfFStatsHooks.phase() : 0;
        snprintf(scratch, sizeof scratch, phases[(ph >= 0 && ph <= 3) ? ph : 0], rate);
        // strncat is bounded by the space left in scratch, so a long rate string only cuts the
        // suffix.
        if (mpBits & PFFSTATS_MP_CULLoDRAW)
            strncat(scratch, " CULLoDRAW ", sizeof scratch - strlen(scratch) - 1);
        else if ((mpBits & PFFSTATS_MP_CULL_DL) && !(mpBits & PFFSTATS_MP_DRAW))
            strncat(scratch, " CULL_DL_DRAW ", sizeof scratch - strlen(scratch) - 1);
        // With the times class on, the phase, process mode and draw time are shown; otherwise only
        // the rate string is shown.
        if (S & PFFSTATS_TIMES)
            text(kWhite, 6.0f / w, headerY, "%s Draw=%.1lfms", scratch, d(avg.headerDraw) * 1000.0);
        else
            text(kWhite, 6.0f / w, headerY, "%s", rate);
        // The triangle and vertex counts start 275 pixels in, scaled by the panel width w.
        if ((eModes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_GSETS) && g)
            text(kWhite, std::max(275.0f / w, 0.0f), headerY, "tris=%4d verts=%4d ", tris, verts);
    }

    if (S) {
        // From here on 0..1 spans only the panel. Every pixel offset below is divided by w or h,
        // so step is one 12-pixel text line.
        glViewport(static_cast<int>(left + 22.0f), static_cast<int>(panelBottom), static_cast<int>(right - left - 44.0f),
                   static_cast<int>(h));
        const float step = 12.0f / h;

        // 9. Section tops.
        const float D = (116.6f - 28.6f - 6.0f) / h;
        const float rowI = 1.0f - 0.25f * D, rowA = 1.0f - 0.5f * D, rowC = 1.0f - 0.75f * D, rowD = 1.0f - D;
        // Sections stack downward from below the times block, each recording its top before
        // subtracting its reserved height. The tops of absent classes stay 0 and are never read.
        float y0 = 1.0f;
        if (S & PFFSTATS_TIMES)
            y0 = 1.0f - (hist ? 116.6f : 28.6f) / h;
        float y = y0;
        float cpuTop = 0, fillTop = 0, renderTop = 0, dbTop = 0, evalTop = 0, cullTop = 0;
        if (S & PFSTATS_CPU) {
            cpuTop = y;
            y -= 85.8f / h;
        }
        if (S & PFSTATS_FILL) {
            fillTop = y;
            y -= 44.0f / h;
        }
        if (S & PFSTATS_RENDER) {
            renderTop = y;
            y -= (220.0f + (showHist ? 63.8f : 0.0f)) / h;
        }
        if (S & PFFSTATS_DB) {
            dbTop = y;
            y -= 88.0f / h;
        }
        if (S & (PFFSTATS_DB | PFFSTATS_CULL)) {
            evalTop = y;
            y -= 74.8f / h;
        }
        if (S & PFFSTATS_CULL) {
            cullTop = y;
            y -= 88.0f / h;
        }
        // floorY is the bottom of the last section; the graphs and the stress text live below it.
        const float floorY = y;

        // 10. The channel's graphs.
        if (hasParent) {
            glLineWidth(1.0f);
            // The ticks split the width into fpf * (n + 2) intervals, matching the timeline's n +
            // 2 frame slots. Frame boundaries are green and field ticks red: fpf 2 and n 10 give N
            // 24, with 23 lines of which 11 are green.
            const int N = fpf * (n + 2);
            for (int i = 1; i < N; i++) {
                if (i % fpf == 0)
                    glColor3f(0.0f, 1.0f, 0.0f);
                else
                    glColor3f(1.0f, 0.0f, 0.0f);
                const float x = static_cast<float>(i) / static_cast<float>(N);
                line(x, y0, x, 1.0f);
            }
            const int len = pview.histLen;
            if (T > 0.0f) {
                // With T at 60, C is 179, and samples 1 to 178 (fewer if len is shorter) spread
                // across the width at i / C.
                const float C = 3.0f * T - 1.0f;
                glPushMatrix();
                // Load values are scaled so that 1 lands at 95% of floorY, keeping the curve and
                // both threshold lines under the sections.
                glScalef(1.0f, 0.95f * floorY, 1.0f);
                glColor3f(1.0f, 1.0f, 1.0f);
                line(0.0f, pview.loadHigh, 1.0f, pview.loadHigh);
                line(0.0f, pview.loadLow, 1.0f, pview.loadLow);
                // The threshold lines are drawn even without load data; the curve needs the array
                // and a positive C.
                if (pview.load && C > 0.0f) {
                    glLineWidth(3.0f);
                    glColor3f(1.0f, 0.0f, 0.0f);
                    glBegin(GL_LINE_STRIP);
                    for (int i = 1; i < static_cast<int>(C) && i < len; i++)
                        glVertex2f(static_cast<float>(i) / C, pview.load[i]);
                    glEnd();
                }
                glPopMatrix();
            }
            glLineWidth(2.0f);
            // stress[1] is the value printed, and stress[0] divides the scale below, so the curve
            // is skipped when it is zero.
            const float stressNow = (pview.stress && len > 1) ? pview.stress[1] : 0.0f;
            if (pview.stressScale != 0.0f && T > 0.0f && pview.stress && len > 1 && pview.stress[0] != 0.0f) {
                const float C = 3.0f * T - 1.0f;
                glPushMatrix();
                // The three transforms map a value v to 1.01 * floorY + (v - 1) * (0.95 - floorY)
                // / stress[0]. A stress of 1 thus sits just above the floor and 1 + stress[0] near
                // the top.
                glTranslatef(0.0f, 1.01f * floorY, 0.0f);
                glScalef(1.0f, (0.95f - floorY) / pview.stress[0], 1.0f);
                glTranslatef(0.0f, -1.0f, 0.0f);
                glColor3f(1.0f, 1.0f, 1.0f);
                glBegin(GL_LINE_STRIP);
                for (int i = 1; i < static_cast<int>(C) && i < len; i++)
                    glVertex2f(static_cast<float>(i) / C, pview.stress[i]);
                glEnd();
                glPopMatrix();
            }
            text(kWhite, 6.0f / w, 6.0f / h, "stress = %.2f", d(stressNow));
        }

        // 11. The frame.
        glLineWidth(2.0f);
        glColor3f(0.0f, 1.0f, 0.0f);
        glBegin(GL_LINE_LOOP);
        // The border is inset one pixel on each side so the 2-pixel line is not clipped by the
        // panel viewport.
        glVertex2f(1.0f / w, 1.0f / h);
        glVertex2f(1.0f - 1.0f / w, 1.0f / h);
        glVertex2f(1.0f - 1.0f / w, 1.0f - 1.0f / h);
        glVertex2f(1.0f / w, 1.0f - 1.0f / h);
        glEnd();
        // The floor line separates the text sections from the graph area beneath.
        line(0.0f, floorY, 1.0f, floorY);

        // 12, 13. Frame times and the timeline.
        if (S & PFFSTATS_TIMES) {
            if (hist) {
                // r is one of the n + 2 frame slots, and X(t) = ((t - tRef) * T + 1) * r. The
                // oldest app record's t[3] therefore lands at r, and each 1/T seconds after it
                // moves one slot right: at T 60, tRef + 0.05 s maps to 4r. With T at 0 every point
                // collapses to r.
                const float r = 1.0f / static_cast<float>(n + 2);
                const int cA = cursor[RingApp], cC = cursor[RingCull], cD = cursor[RingDraw], cI = cursor[RingIsect];
                const float tRef = cA >= 0 ? static_cast<float>(appRing[(cA + 1) % n].t[3]) : 0.0f;
                auto X = [&](double t) {
                    return T > 0.0f ? static_cast<float>(((t - static_cast<double>(tRef)) * d(T)) * d(r) + d(r)) : r;
                };
                // raised lifts the second part of a stage's work by 3 pixels; high, at 4.5 pixels,
                // carries the stippled and overlap lines.
                const float raised = 3.0f / h, high = 4.5f / h;
                const int current = frameNum;
                const uint32_t model = mpBits & (PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW);
                // Draw rows appear only when the parent's view reports a non-zero draw traversal
                // mode.
                const bool drawRows = hasParent && pview.drawTravMode != 0;
                auto label = [&](RGB c, double t, float row, const char *fmt, long v) {
                    snprintf(scratch, sizeof scratch, fmt, v);
                    text(c, X(t) + 4.0f / w, row + 6.0f / h, "%s", scratch);
                };
                auto seg = [&](RGB c, float width, double a, double b, float yy) {
                    color(c);
                    glLineWidth(width);
                    line(X(a), yy, X(b), yy);
                };
                // Records are drawn oldest first (a = n - 1) to newest (a = 0), so newer segments
                // overdraw older ones. idx gives the slot a entries behind a cursor, with the
                // double modulo keeping it non-negative: cursor 1, a 3 and n 8 give ((-2 % 8) + 8)
                // % 8 = 6.
                for (int a = n - 1; a >= 0; a--) {
                    auto idx = [&](int c) { return ((c - a) % n + n) % n; };
                    if (cI >= 0) {
                        const pfFStatsIsectRec &ir = isectRing[idx(cI)];
                        // A frame number of 0 marks an unused intersection slot.
                        if (static_cast<float>(ir.frame) > 0.5f) {
                            const RGB c = kBright[colourIndex(current, ir.frame)];
                            seg(c, 3.0f, ir.t[0], ir.t[1], rowI);
                            // Connectors down to the app row are drawn only when intersection does
                            // not run in its own process.
                            if (!(mpBits & PFFSTATS_MP_ISECT)) {
                                glLineWidth(1.0f);
                                line(X(ir.t[0]), rowI, X(ir.t[0]), rowA + raised);
                                line(X(ir.t[1]), rowI, X(ir.t[1]), rowA);
                            }
                            label(c, ir.t[0], rowI, "i%ld", static_cast<long>(ir.frame - current));
                        }
                    }
                    // App records are coloured by their position a rather than their frame age and
                    // are labelled a0, a-1 and so on.
                    if (cA >= 0) {
                        const pfFStatsAppRec &ar = appRing[idx(cA)];
                        const RGB c = kBright[a];
                        color(c);
                        glLineWidth(1.0f);
                        if (model == PFFSTATS_MP_DRAW)
                            line(X(ar.t[0]), rowC, X(ar.t[0]), rowA);
                        else if (model == 0)
                            line(X(ar.t[0]), rowD, X(ar.t[0]), rowA);
                        seg(c, 3.0f, ar.t[0], ar.t[1], rowA);
                        seg(c, 3.0f, ar.t[1], ar.t[2], rowA + raised);
                        // The newest record draws only its first two segments; t[3] to t[5] are
                        // drawn only for older frames.
                        if (a != 0) {
                            seg(c, 3.0f, ar.t[3], ar.t[4], rowA);
                            seg(c, 3.0f, ar.t[4], ar.t[5], rowA + raised);
                            if (model == PFFSTATS_MP_DRAW || model == 0) {
                                glLineWidth(1.0f);
                                line(X(ar.t[5]), rowA, X(ar.t[5]), rowC);
                            }
                        }
                        glLineWidth(1.0f);
                        // With cull in its own process, a line at the high offset joins this
                        // frame's start to the end of the next older record, in that record's
                        // colour. The oldest record is skipped because its predecessor is outside
                        // the window, and min keeps the colour index within 12.
                        if ((mpBits & PFFSTATS_MP_CULL) && a != n - 1) {
                            const pfFStatsAppRec &older = appRing[((cA - a - 1) % n + n) % n];
                            color(kBright[std::min(a + 1, 12)]);
                            line(X(ar.t[0]), rowA + high, X(older.t[5]), rowA + high);
                        }
                        // A 0x3333 stipple marks the gap between t[2] and t[3] in the light
                        // palette.
                        glEnable(GL_LINE_STIPPLE);
                        glLineStipple(1, 0x3333);
                        color(kLight[a]);
                        line(X(ar.t[2]), rowA + raised, X(ar.t[3]), rowA + raised);
                        glDisable(GL_LINE_STIPPLE);
                        label(c, ar.t[0], rowA, "a%ld", static_cast<long>(-a));
                    }
                    if (cC >= 0) {
                        const pfFStatsCullRec &cr = cullRing[idx(cC)];
                        const RGB c = kBright[colourIndex(current, cr.frame)];
                        // A zero t[0] means the cull record has no first segment, so only t[2] to
                        // t[3] is drawn.
                        if (cr.t[0] != 0.0)
                            seg(c, 3.0f, cr.t[0], cr.t[1], rowC + raised);
                        seg(c, 3.0f, cr.t[2], cr.t[3], rowC);
                        if (model == 0 || model == PFFSTATS_MP_CULL) {
                            glLineWidth(1.0f);
                            line(X(cr.t[3]), rowC, X(cr.t[3]), rowD);
                        }
                        label(c, cr.t[2], rowC, "c%ld", static_cast<long>(cr.frame - current));
                    }
                    if (cD >= 0 && drawRows) {
                        const pfFStatsDrawRec &dr = drawRing[idx(cD)];
                        const int ci = colourIndex(current, dr.frame);
                        // When t[2] is set, the draw time is split: dark from t[0] to t[2], bright
                        // from t[2] to t[3], then dark to t[1]. Otherwise one bright segment
                        // covers t[0] to t[1].
                        if (dr.t[2] > 0.0) {
                            seg(kDark[ci], 3.0f, dr.t[0], dr.t[2], rowD + raised);
                            seg(kBright[ci], 3.0f, dr.t[2], dr.t[3], rowD);
                            seg(kDark[ci], 3.0f, dr.t[3], dr.t[1], rowD + raised);
                        } else {
                            seg(kBright[ci], 3.0f, dr.t[0], dr.t[1], rowD);
                        }
                        // For older frames, a stippled line marks a gap from t[1] to a later t[4].
                        if (a != 0 && dr.t[1] < dr.t[4]) {
                            glEnable(GL_LINE_STIPPLE);
                            glLineStipple(1, 0x3333);
                            seg(kBright[ci], 1.0f, dr.t[1], dr.t[4], rowD + high);
                            glDisable(GL_LINE_STIPPLE);
                        }
                        label(kBright[ci], dr.t[0], rowD, "d%ld", static_cast<long>(dr.frame - current));
                    }
                }
                text(kWhite, 6.0f / w, rowI, "isect");
                text(kWhite, 6.0f / w, rowA, "app");
                text(kWhite, 6.0f / w, rowC, "cull");
                text(kWhite, 6.0f / w, rowD, "draw");
            }
            // The miss line sits 6 pixels above y0 and the millisecond line one step above it.
            // Both are drawn even without the history mode.
            const float rowY = y0 + 6.0f / h;
            snprintf(lineBuf, sizeof lineBuf, "msecs: frame=%.1f app=%.1f cull=%.1f draw=%.1f",
                     d(avg.times[PFFSTATS_S_TOTAL]) * 1000.0, d(avg.times[PFFSTATS_S_APP]) * 1000.0,
                     d(avg.times[PFFSTATS_S_CULL]) * 1000.0, d(avg.times[PFFSTATS_S_DRAW]) * 1000.0);
            // The intersection time is added only when it is positive.
            if (avg.times[PFFSTATS_S_ISECT] > 0.0f)
                append(" isect=%.1f", d(avg.times[PFFSTATS_S_ISECT]) * 1000.0);
            drawLine(kWhite, 6.0f / w, rowY + step);
            const float *m = avg.misses;
            snprintf(lineBuf, sizeof lineBuf, "Frames=%d Misses: total=%.0f", avg.nframes, d(m[PFFSTATS_S_TOTAL]));
            // A miss status of 1 flags the total with "?".
            if (avg.missStatus == 1)
                append("?");
            // m[1], m[2] and m[3] are printed as app, cull and draw, summing the stages that share
            // a process. With only the cull bit set, app stands alone and cull and draw are
            // summed.
            switch (mpBits & (PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW)) {
            case 0: append(" app+cull+draw=%.0f", d(m[1]) + d(m[2]) + d(m[3])); break;
            case PFFSTATS_MP_CULL: append(" app=%.0f cull+draw=%.0f", d(m[1]), d(m[2]) + d(m[3])); break;
            case PFFSTATS_MP_DRAW: append(" app+cull=%.0f draw=%.0f", d(m[1]) + d(m[2]), d(m[3])); break;
            default: append(" app=%.0f cull=%.0f draw=%.0f", d(m[1]), d(m[2]), d(m[3])); break;
            }
            if ((mpBits & PFFSTATS_MP_ISECT) || m[PFFSTATS_S_ISECT] > 0.0f)
                append(" isect=%.0f", d(m[PFFSTATS_S_ISECT]));
            drawLine(kWhite, 6.0f / w, rowY);
        }

        // 14. Text sections.
        const float col1 = 0.08f, col2 = 250.0f / w;
        auto rule = [&](float yy) {
            glLineWidth(2.0f);
            glColor3f(0.0f, 1.0f, 0.0f);
            line(0.0f, yy, 1.0f, yy);
        };
        // CPU counts are divided by secs to give per-second rates. When secs is zero only the
        // pipe-wait percentage is printed, so nothing is divided by zero.
        const float *cpu = as ? as->vals.cpu : nullptr;
        if ((S & PFSTATS_CPU) && cpu) {
            rule(cpuTop);
            float yy = cpuTop - step;
            const float secs = cpu[0];
            text(kWhite, 6.0f / w, yy, "CPU Stats: Frames=%d Secs=%.3g (avg per sec)", avg.nframes, d(secs));
            yy -= step;
            text(kYellow, col1, yy, "System Usage: busy=%2.1f%% user=%2.1f%% wait=%2.1f%% idle=%2.1f%%", d(cpu[4]),
                 d(cpu[1]), d(cpu[6]), d(cpu[5]));
            yy -= step;
            if (secs > 0.0f) {
                const double s = d(secs);
                text(kYellow, col1, yy, "Wait on Pipe=%2.1f%% fifowaits=%2.0f fifonowaits=%3.0f", d(cpu[8]),
                     d(cpu[589]) / s, d(cpu[588]) / s);
                yy -= step;
                text(kYellow, col1, yy, "CxtSwitches/Sec: process=%.0f gfx=%.0f", d(cpu[10]) / s, d(cpu[590]) / s);
                yy -= step;
                text(kYellow, col1, yy, "SwapBuffers=%2.0f gfxIOCtls=%3.0f", d(cpu[591]) / s, d(cpu[592]) / s);
                yy -= step;
                text(kYellow, col1, yy, "SysCalls/sec=%.0f", d(cpu[11]) / s);
            } else {
                text(kYellow, col1, yy, "Wait on Pipe=%2.1f%%", d(cpu[8]));
            }
        }
        if ((S & PFSTATS_FILL) && as) {
            rule(fillTop);
            float yy = fillTop - step;
            text(kWhite, 6.0f / w, yy, "Fill Stats: ");
            yy -= step;
            // The fill class's mode chooses whether fill[0] is labelled as depth-compared or
            // written pixels, shown in millions.
            const uint32_t fm = modes[PFSTATS_CLASS_FILL];
            snprintf(scratch, sizeof scratch, "Pixels: %s", (fm & PFSTATS_FILL_TRANSPARENT) ? " FullyTransp+" : "");
            if (fm & PFSTATS_FILL_DEPTHCMP)
                text(kYellow, col1, yy, "%sZCompared=%3.2fMPixels", scratch, d(as->vals.fill[0]) / 1000000.0);
            else
                text(kYellow, col1, yy, "%sWritten=%3.2fMPixels", scratch, d(as->vals.fill[0]) / 1000000.0);
            yy -= step;
            text(kGreen, col1, yy, "Average depth complexity=%.2f", d(as->vals.fill[1]));
        }
        if ((S & PFSTATS_RENDER) && g) {
            rule(renderTop);
            float yy = renderTop - step;
            text(kWhite, 6.0f / w, yy, "Visible Geom");
            yy -= step;
            text(kYellow, col1, yy, "tris=%4d lines=%.0f points=%.0f verts=%5d", tris, d(g[PFSTATS_G_LINES]),
                 d(g[PFSTATS_G_POINTS]), verts);
            yy -= step;
            text(kYellow, col1, yy, "tStripTris=%3.0f tStrips=%3.0f tris/strip=%.2f", d(g[PFSTATS_G_STRIP_TRIS]),
                 d(g[PFSTATS_G_PFPRIMS + PFGS_TRISTRIPS]) + d(g[PFSTATS_G_PFPRIMS + PFGS_FLAT_TRISTRIPS]),
                 d(g[PFSTATS_G_TRIS_PER_STRIP]));
            yy -= step;
            text(kYellow, col1, yy, "prims/GSet=%2.1f prims/GState=%2.1f GSets/GState=%2.1f",
                 d(g[PFSTATS_G_PRIMS_PER_GSET]), d(g[PFSTATS_G_PRIMS_PER_GSTATE]), d(g[PFSTATS_G_GSETS_PER_GSTATE]));
            if (eModes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_ATTR_BYTES) {
                yy -= step;
                text(kYellow, col1, yy, "colors=%3.0f normals=%3.0f texcoords=%3.0f Attr Bytes=%.0f",
                     d(g[PFSTATS_G_COLORS]), d(g[PFSTATS_G_NORMALS]), d(g[PFSTATS_G_TEXCOORDS]),
                     d(g[PFSTATS_G_ATTR_BYTES]));
            }
            yy -= step;
            text(kYellow, col1, yy, "gsets=%d flat=%2.0f transp=%2.0f hlighted=%2.0f",
                 static_cast<int>(g[PFSTATS_G_GSETS]), d(g[PFSTATS_G_FLAT]), d(g[PFSTATS_G_TRANSP]),
                 d(g[PFSTATS_G_HLIGHTED]));
            if (showHist) {
                // 15. The strip-length histogram.
                const float base = yy - step - 63.8f / h;
                const float axis = base + 2.0f * step + 6.0f / h;
                const float b = 32.0f / w;
                const double p = 1.0 / tris;
                text(kYellow, 6.0f / w, base + 44.0f / h + step + 6.0f / h, "%%");
                text(kYellow, 6.0f / w, base + 44.0f / h + 6.0f / h, "Tris");
                text(kYellow, col1 + b, base + 6.0f / h, "Strip  Lengths");
                glLineWidth(2.0f);
                color(kYellow);
                line(col1, axis, col1 + 14.0f * b, axis);
                for (int i = 1; i <= 14; i++) {
                    const float x = col1 + static_cast<float>(i - 1) * b;
                    const double v = d(g[PFSTATS_G_HIST + i]);
                    if (v > 0.0) {
                        text(kYellow, x + 0.15f * b, base + 44.0f / h + step + 6.0f / h, "%.0f%%", v * p * 100.0);
                        color(kYellow);
                        glRectf(x, axis, x + b, axis + static_cast<float>(v * p * 44.0) / h);
                    }
                    text(kYellow, x + 0.2f * b, base + step + 6.0f / h, i == 14 ? "%d+" : "%d", i);
                }
                glLineWidth(2.0f);
                color(kYellow);
                line(0.0f, base, 1.0f, base);
                yy = base - step;
            } else if (eModes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_TSTRIP_LENGTHS) {
                yy -= 2.0f * step;
            } else {
                yy -= step;
            }
            const float *ch = as->vals.st.changes;
            const float *sc = as->vals.st.state;
            const float *xf = as->vals.st.xform;
            // The cumulative totals come from the application's copy and print as 0 when it has no
            // cumulative stats.
            const pfStats *cumApp = appCopy->bufs[BufCum].stats;
            text(kWhite, 6.0f / w, yy, "State:");
            yy -= step;
            text(kYellow, col1, yy, "shade=%2.0f materials=%2.0f lights=%2.0f (inf=%2.0f local=%2.0f)",
                 d(ch[PFSTATS_M_SHADEMODEL]), d(ch[PFSTATS_M_MATERIAL]), d(ch[PFSTATS_M_LIGHT]),
                 d(ch[PFSTATS_M_LIGHT_INF]), d(ch[PFSTATS_M_LIGHT_LOCAL]));
            yy -= step;
            text(kYellow, col1, yy, "light models: %2.0f (twoSided=%2.0f localViewer=%2.0f)", d(ch[PFSTATS_M_LMODEL]),
                 d(ch[PFSTATS_M_LMODEL_TWOSIDE]), d(ch[PFSTATS_M_LMODEL_LOCAL]));
            yy -= step;
            text(kYellow, col1, yy, "textures=%2.0f detailed=%2.0f sharpened=%2.0f detailTextures=%2.0f",
                 d(ch[PFSTATS_M_TEXTURES]), d(ch[PFSTATS_M_DETAILED]), d(ch[PFSTATS_M_SHARPENED]),
                 d(ch[PFSTATS_M_DETAILTEX]));
            yy -= step;
            text(kYellow, col1, yy, "texEnvs=%2.0f blended=%2.0f", d(ch[PFSTATS_M_TEXENV]),
                 d(ch[PFSTATS_M_TEXENV_BLEND]));
            yy -= step;
            text(kYellow, col1, yy, "Texture Loads: avg loads=%2.3f bytes=%2.3f (total loads=%2.3f bytes=%2.3f)",
                 d(ch[PFSTATS_M_TEXLOADS]), d(ch[PFSTATS_M_TEXBYTES]),
                 cumApp ? d(cumApp->vals.st.changes[PFSTATS_M_TEXLOADS]) : 0.0,
                 cumApp ? d(cumApp->vals.st.changes[PFSTATS_M_TEXBYTES]) : 0.0);
            yy -= step;
            text(kYellow, col1, yy, "decals=%2.0f transp=%2.0f fog=%2.0f fogRamps=%2.0f", d(ch[PFSTATS_M_DECAL]),
                 d(ch[PFSTATS_M_TRANSPARENCY]), d(ch[PFSTATS_M_FOG]), d(ch[PFSTATS_M_FOGRAMP]));
            yy -= step;
            text(kYellow, col1, yy, "gstates=%.0f gsindexes=%.0f push=%.0f pop=%.0f flush=%.0f basic=%.0f",
                 d(sc[PFSTATS_S_GSTATES]), d(sc[PFSTATS_S_GSINDEXES]), d(sc[PFSTATS_S_PUSH]), d(sc[PFSTATS_S_POP]),
                 d(sc[PFSTATS_S_FLUSH]), d(sc[PFSTATS_S_BASIC]));
            yy -= step;
            text(kWhite, 6.0f / w, yy, "Xform:");
            yy -= step;
            text(kYellow, col1, yy, "matrix: push=%2.0f pop=%2.0f load=%2.0f mult=%2.0f", d(xf[PFSTATS_X_PUSH]),
                 d(xf[PFSTATS_X_POP]), d(xf[PFSTATS_X_LOAD]), d(xf[PFSTATS_X_MULT]));
        }
        if (S & PFFSTATS_DB) {
            rule(dbTop);
            // Visible node counts fill two columns, the left starting 18 pixels under the section
            // top and the right two steps down.
            const float *v = avg.nodes[PFFSTATS_NODE_VISIBLE].v;
            float yy = dbTop - 18.0f / h;
            text(kWhite, 6.0f / w, yy, "Nodes Visible:");
            float y1 = yy - step;
            text(kYellow, col1, y1, "Total=%6.0f", d(v[PFFSTATS_N_TOTAL]));
            text(kYellow, col1, y1 -= step, "Groups=%5.0f", d(v[PFFSTATS_N_GROUPS]));
            text(kYellow, col1, y1 -= step, "Geodes=%5.0f", d(v[PFFSTATS_N_GEODES]));
            text(kYellow, col1, y1 -= step, "Sequences=%2.0f", d(v[PFFSTATS_N_SEQUENCES]));
            text(kYellow, col1, y1 -= step, "SCSs=%2.0f  DCSs=%2.0f", d(v[PFFSTATS_N_SCS]), d(v[PFFSTATS_N_DCS]));
            float y2 = dbTop - 2.0f * step;
            text(kYellow, col2, y2, "Bboards=%2.0f Bbgsets=%2.0f", d(v[PFFSTATS_N_BBOARDS]), d(v[PFFSTATS_N_BBGSETS]));
            text(kYellow, col2, y2 -= step, "LODs=%5.0f fade=%2.0f", d(v[PFFSTATS_N_LODS]), d(v[PFFSTATS_N_LODFADES]));
            text(kYellow, col2, y2 -= step, "Layers=%3.0f", d(v[PFFSTATS_N_LAYERS]));
            text(kYellow, col2, y2 -= step, "Lpoint Nodes:%2.0f omni=%2.0f uni=%2.0f bi=%2.0f", d(v[12]), d(v[13]),
                 d(v[14]), d(v[15]));
            text(kYellow, col2, y2 -= step, "Lpoints:%2.0f omni=%2.0f uni=%2.0f bi=%2.0f", d(v[16]), d(v[17]), d(v[18]),
                 d(v[19]));
            text(kYellow, col2, y2 -= step, "LightSources=%2.0f", d(v[PFFSTATS_N_LSOURCES]));
        }
        if (S & (PFFSTATS_DB | PFFSTATS_CULL)) {
            rule(evalTop);
            // Evaluated-node counts appear for either the DB or the cull class, taking app totals
            // from one node set and cull totals from another.
            const float *ap = avg.nodes[PFFSTATS_NODE_EVAL_APP].v;
            const float *cu = avg.nodes[PFFSTATS_NODE_EVAL_CULL].v;
            text(kWhite, 6.0f / w, evalTop - step, "Evaluated Nodes:");
            float y1 = evalTop - 2.0f * step;
            text(kYellow, col1, y1, "App Total Nodes=%4.0f", d(ap[PFFSTATS_N_TOTAL]));
            text(kYellow, col1, y1 - step, "a-Sequences=%4.0f", d(ap[PFFSTATS_N_SEQUENCES]));
            float y2 = evalTop - 2.0f * step;
            text(kYellow, col2, y2, "Cull Total Nodes=%4.0f", d(cu[PFFSTATS_N_TOTAL]));
            text(kYellow, col2, y2 -= step, "c-LODs=%3.0f fade=%3.0f", d(cu[PFFSTATS_N_LODS]),
                 d(cu[PFFSTATS_N_LODFADES]));
            text(kYellow, col2, y2 -= step, "c-Switchs=%4.0f", d(cu[PFFSTATS_N_SWITCHES]));
            text(kYellow, col2, y2 -= step, "LightSources=%2.0f", d(cu[PFFSTATS_N_LSOURCES]));
        }
        if (S & PFFSTATS_CULL) {
            rule(cullTop);
            const float *c = avg.cull;
            float yy = cullTop - 18.0f / h;
            text(kWhite, 6.0f / w, yy, "Cull:        Nodes    GSets");
            static const struct {
                const char *fmt;
                int slot;
            } rows[] = {{"Total:      %4.0f %6.0f", PFFSTATS_R_TOTAL},
                        {"Tested:     %4.0f %6.0f", PFFSTATS_R_TESTED},
                        {"Reject:     %4.0f %6.0f", PFFSTATS_R_REJECT},
                        {"Trivial-accept:%2.0f %6.0f", PFFSTATS_R_ACCEPT},
                        {"Non-Trivial:%3.0f %6.0f", PFFSTATS_R_NONTRIV}};
            // Each row prints its slot in the node block and the same slot in the GSet block of
            // the cull array.
            for (const auto &r : rows) {
                yy -= step;
                snprintf(lineBuf, sizeof lineBuf, r.fmt, d(c[PFFSTATS_C_NODES + r.slot]), d(c[PFFSTATS_C_GSETS + r.slot]));
                drawLine(kYellow, col1, yy);
            }
        }
    }

    // 16. Restore, the viewport and the depth test as they were.
    pfPopMatrix();
    pfPopState();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(savedProj);
    glMatrixMode(GL_MODELVIEW);
    if (depthWasOn)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);

    // 17. The display's own cost, in the channel's own statistics.
    if (chan && view.stats) {
        pfFrameStats *own = _pfFStatsMapped(view.stats);
        own->cur().dispTime += static_cast<float>(pfGetTime() - t0);
        own->cur().dispCount += 1;
    }
}
