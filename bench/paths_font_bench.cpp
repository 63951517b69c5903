// Paths and the stroke font beside what they stand in for: 10,000
// followers stepping along shared courses beside plain interpolation, and
// a page of text drawn with ksDrawFont beside one glDrawArrays of the same
// strips (real time).
#include "font.h"
#include "ksdlist.h"
#include "path.h"

#include "benchgl.h"
#include "benchreport.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Follower i rides course i % kPaths, so each of the 100 courses carries 100 followers, each
// holding its own ksSharePath of that course.
constexpr int kPaths = 100;
constexpr int kFollowers = 10000;
// stepOurs and stepPeer both advance by this one step, a 30 Hz frame, so after the same number of
// frames both sides have covered the same distance.
constexpr float kDt = 1.0f / 30.0f;

// The seed is fixed, so the courses come out the same on every run. The order of the uni draws in
// the Following constructor fixes each course's size, corner radius, place and speed.
std::mt19937 rng(4321);
float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// A rounded rectangle: four lines joined by quarter arcs, closed.
ksPath *makeCourse(float x0, float y0, float w, float h, float r, float speed)
{
    ksPath *p = ksNewPath();
    // The speed segment comes ahead of the eight geometric segments. reset steps followers past
    // it, and stepPeer wraps to index 1 so the peer never re-enters it.
    ksAddSpeed(p, speed, speed);
    auto line = [p](float ax, float ay, float bx, float by) {
        const float a[3] = {ax, ay, 0}, b[3] = {bx, by, 0};
        ksAddLine(p, a, b);
    };
    // Each corner is a quarter turn: a start angle and a -90 degree sweep, centred r in from both
    // sides. Example: with x0 0, y0 0, w 400 and r 20, the first arc centres at (380, 20). It
    // joins the bottom line, which ends at (380, 0), to the right side, which starts at (400, 20).
    auto arc = [p, r](float cx, float cy, float start) {
        const float c[3] = {cx, cy, 0}, angles[2] = {start, -90.0f};
        ksAddArc(p, c, r, angles);
    };
    line(x0 + r, y0, x0 + w - r, y0);              // east along the bottom
    arc(x0 + w - r, y0 + r, 180.0f);               // turning north
    line(x0 + w, y0 + r, x0 + w, y0 + h - r);      // north
    arc(x0 + w - r, y0 + h - r, 90.0f);            // turning west
    line(x0 + w - r, y0 + h, x0 + r, y0 + h);      // west
    arc(x0 + r, y0 + h - r, 0.0f);                 // turning south
    line(x0, y0 + h - r, x0, y0 + r);              // south
    arc(x0 + r, y0 + r, -90.0f);                   // turning east
    ksClosePath(p);
    return p;
}

// The peer's view of a course: each segment's ends and length, in order.
struct Seg {
    // a and b are the segment's ends, len is the length the real path gives it, and hpr is its
    // fixed heading. Arcs get their chord ends and a zero hpr.
    float a[3], b[3], len, hpr[3];
    bool line;
};

// course indexes peerCourses, seg indexes that course's Seg list, and along is the distance
// already covered within seg.
struct PeerFollower {
    int course, seg;
    float along, speed;
    float pos[3], hpr[3];
};

struct Following {
    std::vector<ksPath *> courses;
    std::vector<std::vector<Seg>> peerCourses;
    std::vector<ksPath *> ours;
    std::vector<PeerFollower> peer;
    std::vector<float> outPos, outHpr;

    Following()
    {
        for (int i = 0; i < kPaths; i++) {
            const float w = uni(200, 800), h = uni(200, 800), r = uni(10, 60);
            ksPath *c = makeCourse(uni(-1000, 1000), uni(-1000, 1000), w, h, r, uni(5, 20));
            courses.push_back(c);
            std::vector<Seg> segs;
            // Walks the segments once from head; reaching head again ends the walk. The Seg vector
            // therefore keeps the order in which the real follower moves through them.
            for (ksPathSeg *s = c->head; s; s = s->next == c->head ? nullptr : s->next) {
                // A segment that is neither line nor arc, such as the speed segment, keeps zero
                // ends, zero heading and line false. Only its len is filled in below.
                Seg g{};
                if (s->type == KS_PATH_LINE) {
                    for (int k = 0; k < 3; k++) {
                        g.a[k] = s->start[k];
                        g.b[k] = s->end[k];
                        g.hpr[k] = s->hpr[k];
                    }
                    g.line = true;
                } else if (s->type == KS_PATH_ARC) {
                    // The chord between the arc's ends.
                    pfVec3 p0, p1;
                    float sn, cs;
                    pfSinCos(s->startAngle, &sn, &cs);
                    // The arc's end points are the local point (-r sin θ, r cos θ, 0), taken at
                    // the start angle and at start plus sweep, then carried into place by the
                    // segment's placement.
                    pfXformPt3(p0, pfVec3(-s->radius * sn, s->radius * cs, 0), s->placement);
                    pfSinCos(s->startAngle + s->sweep, &sn, &cs);
                    pfXformPt3(p1, pfVec3(-s->radius * sn, s->radius * cs, 0), s->placement);
                    for (int k = 0; k < 3; k++) {
                        g.a[k] = p0[k];
                        g.b[k] = p1[k];
                    }
                }
                // For an arc the peer crosses the shorter chord at the arc's pace, so it changes
                // segment in step with the real follower. Its positions on arcs still differ,
                // which is why agree skips them.
                g.len = s->length;
                segs.push_back(g);
            }
            peerCourses.push_back(segs);
        }
        reset();
        outPos.resize(3 * kFollowers);
        outHpr.resize(3 * kFollowers);
    }

    // Followers made by ksSharePath are freed before the courses they were shared from.
    ~Following()
    {
        for (ksPath *f : ours)
            _ksFreePath(f, 0);
        for (ksPath *c : courses)
            _ksFreePath(c, 1);
    }

    // Every follower at the start of its course, its speed already set.
    void reset()
    {
        for (ksPath *f : ours)
            _ksFreePath(f, 0);
        ours.clear();
        peer.clear();
        // A local generator with its own seed gives every reset the same starting offsets, however
        // far the shared rng has been drawn.
        std::mt19937 starts(99);
        for (int i = 0; i < kFollowers; i++) {
            const int c = i % kPaths;
            ksPath *f = ksSharePath(courses[c]);
            float pos[3], hpr[3];
            // Past the speed segment, up to speed, then somewhere along.
            ksFollowPath(f, 0.001f, pos, hpr);
            ksFollowPath(f, 0.001f, pos, hpr);
            ksFollowPath(f, std::uniform_real_distribution<float>(0.0f, 100.0f)(starts), pos, hpr);
            ours.push_back(f);
            // Counting from head to the current segment gives the index of the matching Seg, since
            // peerCourses was built from head in list order. along and speed are copied so both
            // sides continue from one state.
            int seg = 0;
            for (ksPathSeg *s = f->head; s != f->cur; s = s->next)
                seg++;
            // The peer steps over the speed segment (index 0) and keeps the
            // speed it set.
            peer.push_back({c, seg, f->along, f->speed, {}, {}});
        }
    }

    void stepOurs()
    {
        for (int i = 0; i < kFollowers; i++)
            ksFollowPath(ours[i], kDt, &outPos[3 * i], &outHpr[3 * i]);
    }

    void stepPeer()
    {
        for (PeerFollower &f : peer) {
            const std::vector<Seg> &segs = peerCourses[f.course];
            const int n = static_cast<int>(segs.size());
            f.along += f.speed * kDt;
            // Leftover distance carries over as many segments as it spans. Example: along 12 on a
            // segment 10 long moves on with along 2; if the next were only 1 long, it would move
            // on again with along 1.
            while (f.along >= segs[f.seg].len) {
                f.along -= segs[f.seg].len;
                f.seg = f.seg + 1 == n ? 1 : f.seg + 1;
            }
            const Seg &s = segs[f.seg];
            // After the loop t lies in [0, 1), a straight blend from a to b.
            const float t = f.along / s.len;
            for (int k = 0; k < 3; k++) {
                f.pos[k] = s.a[k] + (s.b[k] - s.a[k]) * t;
                f.hpr[k] = s.hpr[k];
            }
        }
    }

    // After the same frames, every follower on a line is where the peer
    // puts it.
    bool agree(int frames)
    {
        // Calling reset first makes both sides start from identical states, whatever ran before.
        reset();
        for (int i = 0; i < frames; i++) {
            stepOurs();
            stepPeer();
        }
        int onLines = 0;
        for (int i = 0; i < kFollowers; i++) {
            const PeerFollower &f = peer[i];
            if (!peerCourses[f.course][f.seg].line)
                continue;
            onLines++;
            // Only x and y are compared, since every course lies at z 0. The first gap over 0.05
            // is printed and fails the check.
            for (int k = 0; k < 2; k++)
                if (std::fabs(outPos[3 * i + k] - f.pos[k]) > 0.05f) {
                    fprintf(stderr, "follower %d: ours %g, peer %g\n", i, outPos[3 * i + k], f.pos[k]);
                    return false;
                }
        }
        // Requiring more than 5,000 followers on lines keeps the check from passing when almost
        // every follower sits on an arc.
        return onLines > kFollowers / 2;
    }
};

// main sets this before any benchmark runs. The benchmark functions take no arguments, so they
// reach the followers through it.
Following *following;

void BM_FollowPath(benchmark::State &state)
{
    // Each run restarts from the positions reset gives, not from wherever agree or an earlier run
    // left the followers.
    following->reset();
    for (auto _ : state) {
        following->stepOurs();
        benchmark::DoNotOptimize(following->outPos.data());
    }
    state.SetItemsProcessed(state.iterations() * kFollowers);
}
BENCHMARK(BM_FollowPath);

void BM_FollowPath_PlainInterpolation(benchmark::State &state)
{
    following->reset();
    for (auto _ : state) {
        following->stepPeer();
        benchmark::DoNotOptimize(following->peer.data());
    }
    state.SetItemsProcessed(state.iterations() * kFollowers);
}
BENCHMARK(BM_FollowPath_PlainInterpolation);

// ---------------------------------------------------------------- text

constexpr int kWin = 800;
// 50 columns by 40 rows gives the 2,000 characters named in main's pair label.
constexpr int kCols = 50, kRows = 40;
// These are the glOrtho extents, so 800 pixels span 45 units across (about 17.8 px each) and 42
// units up (about 19.0 px each).
constexpr float kPageW = 45.0f, kPageH = 42.0f;

struct Page {
    std::vector<std::string> lines;
    std::vector<float> verts; // the peer's strips, on the page
    std::vector<GLint> first;
    std::vector<GLsizei> count;

    Page()
    {
        std::string glyphs;
        for (int c = 32; c <= 122; c++)
            if (_ksFontGlyph(c))
                glyphs += static_cast<char>(c);
        for (int r = 0; r < kRows; r++) {
            std::string l;
            for (int c = 0; c < kCols; c++)
                l += glyphs[(r * 7 + c * 3) % glyphs.size()];
            lines.push_back(l);
        }
        // The same strips, placed as ksDrawFont places them.
        for (int r = 0; r < kRows; r++) {
            // The starting x matches the ksFontPos x in drawOurs. The 0.36 lift, the 1.7 divisor
            // and the 24 advance divisor are meant to reproduce ksDrawFont's layout at size 1, and
            // samePictures checks this pixel by pixel.
            float x = 0.5f;
            const float y = rowY(r) + 0.36f;
            for (unsigned char ch : lines[r]) {
                const ksGlyph *g = _ksFontGlyph(ch);
                for (int s = 0; s < g->numStrips; s++) {
                    // first counts vertices rather than floats, hence the division by two floats
                    // per vertex.
                    first.push_back(static_cast<GLint>(verts.size() / 2));
                    count.push_back(g->strips[s].count);
                    for (int v = 0; v < g->strips[s].count; v++) {
                        verts.push_back(x + g->strips[s].verts[2 * v]);
                        verts.push_back(y + g->strips[s].verts[2 * v + 1] / 1.7f);
                    }
                }
                x += g->advance / 24.0f;
            }
        }
    }

    // Each row's baseline sits 1.05 units below the one before: row 0 at 40.95 and row 39 at 0.
    static float rowY(int r) { return kPageH - 1.05f * (r + 1); }

    void drawOurs() const
    {
        // A size of 1 by 1 keeps ksDrawFont at the scale the precomputed strips assume.
        ksFontSize(1.0f, 1.0f);
        for (int r = 0; r < kRows; r++) {
            ksFontPos(0.5f, rowY(r), 0.0f);
            ksDrawFont(lines[r].c_str());
        }
    }

    void drawPeer() const
    {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, verts.data());
        for (size_t i = 0; i < first.size(); i++)
            glDrawArrays(GL_LINE_STRIP, first[i], count[i]);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
};

Page *page;
// Set from openContext in main; when it is false, the text benchmarks skip with an error.
bool haveGL;

bool openContext(void)
{
    if (!benchgl::openWindow(kWin, kWin))
        return false;
    glViewport(0, 0, kWin, kWin);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kPageW, 0, kPageH, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // With white on black, a red value above 128 in covered marks a lit pixel.
    glColor3f(1, 1, 1);
    glClearColor(0, 0, 0, 1);
    return true;
}

std::vector<bool> covered(void (Page::*draw)() const)
{
    glClear(GL_COLOR_BUFFER_BIT);
    (page->*draw)();
    // Waits for the drawing to finish, then reads the back buffer without swapping.
    glFinish();
    std::vector<unsigned char> px(4 * kWin * kWin);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWin, kWin, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<bool> on(kWin * kWin);
    for (int i = 0; i < kWin * kWin; i++)
        on[i] = px[4 * i] > 128;
    return on;
}

// The two ways of drawing place their vertices by different arithmetic
// (the GL matrix or the table above), so a pixel here and there may fall
// to one side only.
bool samePictures(void)
{
    const std::vector<bool> a = covered(&Page::drawOurs), b = covered(&Page::drawPeer);
    int both = 0, one = 0;
    for (size_t i = 0; i < a.size(); i++) {
        both += a[i] && b[i];
        one += a[i] != b[i];
    }
    printf("text: %d pixels lit by both, %d by one only\n", both, one);
    // Example: with 20,000 pixels shared, up to 199 one-sided pixels are allowed.
    return both > 10000 && one < both / 100;
}

void BM_DrawFontPage(benchmark::State &state)
{
    if (!haveGL) {
        state.SkipWithError("no X display with GLX");
        return;
    }
    for (auto _ : state) {
        page->drawOurs();
        // glFinish inside the loop, together with real time, makes each iteration count the
        // finished drawing.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_DrawFontPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DrawFontPage_DrawArrays(benchmark::State &state)
{
    if (!haveGL) {
        state.SkipWithError("no X display with GLX");
        return;
    }
    for (auto _ : state) {
        page->drawPeer();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_DrawFontPage_DrawArrays)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    Following f;
    following = &f;
    // Every timed result rests on this check: 5,000 frames in agreement.
    if (!f.agree(5000)) {
        fprintf(stderr, "paths_font_bench: the followers disagree; nothing timed\n");
        return 1;
    }
    std::vector<pfbench::Pair> pairs = {{"follow 10,000 on 100 courses", "BM_FollowPath", "BM_FollowPath_PlainInterpolation"}};
    Page p;
    page = &p;
    // The text pair joins the report only if a window opened and the two pictures match; the
    // followers are timed either way.
    haveGL = openContext();
    if (haveGL) {
        if (!samePictures()) {
            fprintf(stderr, "paths_font_bench: the two pages differ; nothing timed\n");
            return 1;
        }
        pairs.push_back({"text page of 2,000 characters", "BM_DrawFontPage", "BM_DrawFontPage_DrawArrays"});
    } else {
        fprintf(stderr, "paths_font_bench: no X display with GLX; the text is not timed (run under scripts/with-xvfb)\n");
    }
    // The exit status is whatever pfbench::run returns for these pairs.
    return pfbench::run(argc, argv, pairs);
}
