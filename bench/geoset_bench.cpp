// The geoset draw routines (array form, walk, compiled) beside the best GL
// paths for the same 100k triangles in the same context: glDrawArrays /
// glDrawElements from client arrays and display lists. Every path must
// give the same image, bit for bit, before anything is timed. Needs GLX.
#include "benchgl.h"
#include "geoset.h"
#include "pr.h"
#include "prstate.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The window is 256 pixels a side; the surface drawn in it spans 8 to 248 on each axis, so it
// stays inside with a margin.
constexpr int kWin = 256;
// Vertex indices run up to 224 x 224 - 1 = 50175, which is why the index list can be uint16_t.
constexpr int kGrid = 224; // vertices a side: 2 x 223 x 223 = 99458 triangles
constexpr int kCells = kGrid - 1;
constexpr int kTris = 2 * kCells * kCells;

// PF_BUILD_TYPE wins when the build passes it in; otherwise only __OPTIMIZE__ is known, so the -O
// level cannot be told.
const char *buildType(void)
{
#ifdef PF_BUILD_TYPE
    return PF_BUILD_TYPE;
#elif defined(__OPTIMIZE__)
    return "optimised (build type not passed in; -O level unknown)";
#else
    return "not optimised";
#endif
}

// A double-buffered RGBA window, its context current from here on.
bool openContext(void)
{
    return benchgl::openWindow(kWin, kWin, 16);
}

// A small integer hash, so the data are the same on every run.
float noise(uint32_t i, uint32_t salt)
{
    // The salt picks one of several independent streams for the same vertex: 1 and 2 feed the
    // normal's tilt, 3 to 5 its colour. The result is the low 16 bits scaled into 0..1.
    uint32_t h = i * 2654435761u ^ salt * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h & 0xffff) / 65535.0f;
}

// The four forms of the same surface.
enum Shape { kSeparate, kIndexed, kStrips, kSmall, kNumShapes };
const char *const kShapeNames[kNumShapes] = {"separate", "grid_indexed", "strips", "sets_of_100"};
// 1,000 sets of 100: the separate triangles, with the first few again to
// make up 100,000.
constexpr int kSmallTris = 100;
constexpr int kSmallSets = 1000;
// Every small set holds exactly kSmallTris triangles; the unused index parameter keeps the call
// sites in the shape of a per-set count.
int smallCount(int)
{
    return kSmallTris;
}
// The small form draws 1000 x 100 = 100000 triangles; every other form draws kTris = 99458. The
// benchmarks report items by this count.
int trisOf(int shape)
{
    return shape == kSmall ? kSmallTris * kSmallSets : kTris;
}

// The grid, indexed; the same triangles written out vertex by vertex; and
// one strip per row of cells, zig-zagging between its two rows of
// vertices.
struct Scene {
    std::vector<float> gridCoords, gridNormals, gridColors;
    std::vector<uint16_t> gridIndex;
    std::vector<float> triCoords, triNormals, triColors;
    std::vector<float> stripCoords, stripNormals, stripColors;
    // One length per row of cells: 223 strips of 2 x 224 = 448 vertices, each giving 446
    // triangles, so 223 x 446 = 99458, the same as kTris.
    std::vector<int32_t> stripLengths = std::vector<int32_t>(kCells, 2 * kGrid);
    // Filled only for the first three shapes; the sets_of_100 form lives in small, so its row here
    // stays null.
    pfGeoSet *sets[kNumShapes][2] = {}; // [shape][compiled]
    std::vector<pfGeoSet *> small[2];   // [compiled]

    Scene()
    {
        // Grid spacing in pixels: 240 / 223 is about 1.076, so x and y run from 8 to 248.
        const float step = 240.0f / kCells;
        for (int y = 0; y < kGrid; y++)
            for (int x = 0; x < kGrid; x++) {
                const auto v = static_cast<uint32_t>(y * kGrid + x);
                gridCoords.insert(gridCoords.end(), {8.0f + step * x, 8.0f + step * y, 0.0f});
                // The normal is tilted by up to half a unit in x and y around +z, then normalised,
                // so lighting varies from vertex to vertex.
                float n[3] = {noise(v, 1) - 0.5f, noise(v, 2) - 0.5f, 1.0f};
                const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                gridNormals.insert(gridNormals.end(), {n[0] / len, n[1] / len, n[2] / len});
                gridColors.insert(gridColors.end(), {noise(v, 3), noise(v, 4), noise(v, 5), 1.0f});
            }
        for (int y = 0; y < kCells; y++)
            for (int x = 0; x < kCells; x++) {
                const auto a = static_cast<uint16_t>(y * kGrid + x), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + kGrid), d = static_cast<uint16_t>(c + 1);
                // Each cell gives two triangles, a-b-d and a-d-c, sharing the diagonal a-d; a is
                // the cell's lower-left vertex and d its upper-right.
                gridIndex.insert(gridIndex.end(), {a, b, d, a, d, c});
            }
        auto copyVertex = [&](uint16_t v, std::vector<float> &c, std::vector<float> &n, std::vector<float> &col) {
            c.insert(c.end(), &gridCoords[3 * v], &gridCoords[3 * v] + 3);
            n.insert(n.end(), &gridNormals[3 * v], &gridNormals[3 * v] + 3);
            col.insert(col.end(), &gridColors[4 * v], &gridColors[4 * v] + 4);
        };
        // The separate form is the indexed triangles written out, three vertices each, in the same
        // order as gridIndex.
        for (uint16_t v : gridIndex)
            copyVertex(v, triCoords, triNormals, triColors);
        // Tops triCoords up to 100000 triangles for the small sets: 100000 - 99458 = 542
        // triangles, so 1626 more vertices, taken from the start of gridIndex.
        for (size_t k = 0; k < static_cast<size_t>(3 * (kSmallTris * kSmallSets - kTris)); k++)
            copyVertex(gridIndex[k], triCoords, triNormals, triColors);
        for (int y = 0; y < kCells; y++)
            for (int x = 0; x < kGrid; x++)
                for (int up : {1, 0})
                    copyVertex(static_cast<uint16_t>((y + up) * kGrid + x), stripCoords, stripNormals, stripColors);
        for (int compiled = 0; compiled < 2; compiled++)
            for (int i = 0; i < kSmallSets; i++) {
                pfGeoSet *g = pfNewGSet(nullptr);
                // Set i starts at vertex 300 x i, the first vertex of its 100 triangles; the
                // attribute pointers below offset by 3 or 4 floats a vertex.
                const size_t v = static_cast<size_t>(3 * kSmallTris * i);
                g->setPrimType(PFGS_TRIS);
                g->setNumPrims(smallCount(i));
                g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, triCoords.data() + 3 * v, nullptr);
                g->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, triNormals.data() + 3 * v, nullptr);
                g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, triColors.data() + 4 * v, nullptr);
                if (compiled)
                    g->setDrawMode(PFGS_DRAW_COMPILED, 1);
                small[compiled].push_back(g);
            }
        // Only separate, indexed and strips are built here; kSmall is in the loop above.
        for (int shape = 0; shape < kSmall; shape++)
            for (int compiled = 0; compiled < 2; compiled++) {
                pfGeoSet *g = pfNewGSet(nullptr);
                const bool grid = shape == kIndexed, strips = shape == kStrips;
                // Only the indexed form passes gridIndex; the separate and strip forms read their
                // arrays in order.
                uint16_t *idx = grid ? gridIndex.data() : nullptr;
                g->setPrimType(strips ? PFGS_TRISTRIPS : PFGS_TRIS);
                g->setNumPrims(strips ? kCells : kTris);
                if (strips)
                    g->setPrimLengths(stripLengths.data());
                g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords(shape), idx);
                g->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, normals(shape), idx);
                g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, colors(shape), idx);
                if (compiled)
                    g->setDrawMode(PFGS_DRAW_COMPILED, 1);
                sets[shape][compiled] = g;
            }
    }
    float *coords(int shape)
    {
        // The separate and small forms both read triCoords; separate draws only its first 99458
        // triangles.
        return shape == kIndexed ? gridCoords.data() : shape == kStrips ? stripCoords.data() : triCoords.data();
    }
    float *normals(int shape)
    {
        return shape == kIndexed ? gridNormals.data() : shape == kStrips ? stripNormals.data() : triNormals.data();
    }
    float *colors(int shape)
    {
        return shape == kIndexed ? gridColors.data() : shape == kStrips ? stripColors.data() : triColors.data();
    }
    ~Scene()
    {
        for (auto &row : sets)
            for (pfGeoSet *g : row) {
                if (!g)
                    continue;
                // stripLengths belongs to the Scene, so its pointer is taken off each set before
                // the set is deleted.
                g->setPrimLengths(nullptr);
                pfMemory::checkDelete(g);
            }
        for (auto &row : small)
            for (pfGeoSet *g : row)
                pfMemory::checkDelete(g);
    }
};

// Points at main's Scene for the lifetime of main; peerArrays, drawSets and the benchmark bodies
// all read it.
Scene *scene;
// Filled in main for the first three shapes; the small form uses peerSmallLists, one list per set.
GLuint peerLists[kNumShapes];
std::vector<GLuint> peerSmallLists;

enum Path { kPlain, kWalk, kCompiled, kArrays, kList, kNumPaths };
const char *const kPathNames[kNumPaths] = {"plain", "walk", "compiled", "arrays", "list"};

// The client-array reference path. The indexed form goes through glDrawElements; the strips are
// drawn one row at a time, row i starting at vertex 448 x i; the small form makes one call per
// set, set i starting at vertex 300 x i.
void peerArrays(int shape)
{
    Scene &s = *scene;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, s.coords(shape));
    glNormalPointer(GL_FLOAT, 0, s.normals(shape));
    glColorPointer(4, GL_FLOAT, 0, s.colors(shape));
    if (shape == kIndexed)
        glDrawElements(GL_TRIANGLES, 3 * kTris, GL_UNSIGNED_SHORT, s.gridIndex.data());
    else if (shape == kSmall)
        for (int i = 0; i < kSmallSets; i++)
            glDrawArrays(GL_TRIANGLES, 3 * kSmallTris * i, 3 * smallCount(i));
    else if (shape == kStrips)
        for (int i = 0; i < kCells; i++)
            glDrawArrays(GL_TRIANGLE_STRIP, i * 2 * kGrid, 2 * kGrid);
    else
        glDrawArrays(GL_TRIANGLES, 0, 3 * kTris);
    // The arrays are switched off again, so client state is left as it was found for whatever
    // draws next.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

// Our sets of a shape, plain or compiled.
void drawSets(int shape, int compiled)
{
    if (shape == kSmall)
        for (pfGeoSet *g : scene->small[compiled])
            pfDrawGSet(g);
    else
        pfDrawGSet(scene->sets[shape][compiled]);
}

// Walk is the plain sets drawn with _pfGSetUseArrays at 0. It is put back to 1 afterwards, so
// every other path sees 1.
void drawPath(Path path, int shape)
{
    switch (path) {
    case kPlain: drawSets(shape, 0); break; // drawX_ / draw_TRIS_CvNvVv, drawX_TRISTRIPS_CvNvVv
    case kWalk:
        _pfGSetUseArrays(0);
        drawSets(shape, 0);
        _pfGSetUseArrays(1);
        break;
    case kCompiled: drawSets(shape, 1); break; // its GL list after the first draw
    case kArrays: peerArrays(shape); break;
    case kList:
        if (shape == kSmall)
            for (GLuint l : peerSmallLists)
                glCallList(l);
        else
            glCallList(peerLists[shape]);
        break;
    default: break;
    }
}

// Unlit turns lighting off and returns. Lit sets up one directional light (w is 0) and a dim
// ambient, and uses colour material so the per-vertex colours still drive ambient and diffuse.
void setLighting(bool lit)
{
    if (!lit) {
        glDisable(GL_LIGHTING);
        return;
    }
    const GLfloat dir[4] = {0.3f, 0.4f, 1.0f, 0.0f}, white[4] = {1, 1, 1, 1}, dim[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, dim);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
}

// Clears to black, draws one path, waits with glFinish, then reads the back buffer, which is never
// swapped: 4 x 256 x 256 = 262144 bytes of RGBA.
std::vector<uint8_t> image(Path path, int shape, bool lit)
{
    setLighting(lit);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawPath(path, shape);
    glFinish();
    std::vector<uint8_t> px(4 * kWin * kWin);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWin, kWin, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// Every path draws the image of glDrawArrays / glDrawElements, bit for bit.
bool sameImages(void)
{
    // The client-array image is the reference for each lighting and shape case; a case that fails
    // is reported and the rest are still checked.
    bool ok = true;
    for (int lit = 0; lit < 2; lit++)
        for (int shape = 0; shape < kNumShapes; shape++) {
            const std::vector<uint8_t> want = image(kArrays, shape, lit);
            size_t lit_px = 0;
            for (size_t i = 0; i < want.size(); i += 4)
                lit_px += (want[i] | want[i + 1] | want[i + 2]) != 0;
            // At least 32768 of the 65536 pixels must be non-black. The surface covers about 240 x
            // 240 = 57600, so a reference below half means nothing was drawn.
            if (lit_px < static_cast<size_t>(kWin * kWin / 2)) {
                fprintf(stderr, "geoset_bench: the reference image is mostly empty\n");
                ok = false;
            }
            for (Path p : {kPlain, kWalk, kCompiled, kList}) {
                image(p, shape, lit); // a compiled set compiles on its first draw
                // Compares the second draw byte for byte with the reference.
                if (image(p, shape, lit) != want) {
                    fprintf(stderr, "geoset_bench: %s %s %s differs from the client-array image\n",
                            lit ? "lit" : "unlit", kShapeNames[shape], kPathNames[p]);
                    ok = false;
                }
            }
        }
    return ok;
}

// For example lit, strips, compiled gives "lit/strips/compiled". printRatios rebuilds these names
// to look up times.
std::string caseName(bool lit, int shape, Path path)
{
    return std::string(lit ? "lit" : "unlit") + "/" + kShapeNames[shape] + "/" + kPathNames[path];
}

// GL works on its own threads too, so wall time is the fair measure.
void registerAll(void)
{
    for (int lit = 0; lit < 2; lit++)
        for (int shape = 0; shape < kNumShapes; shape++)
            for (int p = 0; p < kNumPaths; p++) {
                const auto path = static_cast<Path>(p);
                benchmark::RegisterBenchmark(caseName(lit, shape, path).c_str(),
                                             [lit, shape, path](benchmark::State &state) {
                                                 setLighting(lit);
                                                 // This draw is outside the timed loop, so any
                                                 // compile or first-use cost is not counted.
                                                 drawPath(path, shape); // compiled: its first draw compiles
                                                 glFinish();
                                                 for (auto _ : state) {
                                                     drawPath(path, shape);
                                                     // Finishing inside the loop makes each iteration's
                                                     // time include GL completing the frame, not just
                                                     // issuing the calls.
                                                     glFinish();
                                                 }
                                                 // Items are triangles, 99458 or 100000 a frame,
                                                 // depending on the shape.
                                                 state.SetItemsProcessed(state.iterations() * trisOf(shape));
                                             })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
}

// Keeps every run's time per frame for the ratio table: the median of the
// repetitions when there are several (--benchmark_repetitions), which a
// machine shared with other work needs.
class Reporter : public benchmark::ConsoleReporter {
public:
    // Iteration runs add their real time to samples; the median aggregate, present only when there
    // are repetitions, is kept separately. Runs with an error are skipped. The console output is
    // unchanged.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Iteration)
                samples[r.run_name.str()].push_back(r.GetAdjustedRealTime());
            else if (r.aggregate_name == "median")
                medians[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // A reported median wins. Otherwise the median of the samples is used: {3, 1, 2} gives 2, and
    // {4, 1, 3, 2} gives 2.5. It returns 0 when the name has no runs, which the ratio table shows
    // as "-".
    double time(const std::string &name) const
    {
        if (auto m = medians.find(name); m != medians.end())
            return m->second;
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty())
            return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

private:
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, double> medians;
};

void printRatios(const Reporter &rep)
{
    auto t = [&](bool lit, int shape, Path p) {
        // UseRealTime makes Google Benchmark add "/real_time" to each name, so the lookup adds it
        // too.
        return rep.time(caseName(lit, shape, p) + "/real_time");
    };
    printf("\nRatios, ours / peer (below 1: the routine is faster); build type: %s\n", buildType());
    printf("%-22s %14s %14s %14s %14s %14s\n", "case", "plain/arrays", "plain/list", "walk/arrays", "compiled/list",
           "compiled/arrays");
    // A ratio whose two sides were not both run (--benchmark_filter) is "-".
    auto ratio = [](double a, double b) {
        char buf[32];
        if (a > 0.0 && b > 0.0)
            snprintf(buf, sizeof buf, "%.2f", a / b);
        else
            snprintf(buf, sizeof buf, "-");
        return std::string(buf);
    };
    for (int lit = 0; lit < 2; lit++)
        for (int shape = 0; shape < kNumShapes; shape++) {
            // r is the plain path's time. Each column divides one of our paths by a peer path, so
            // 0.80 means our path took 80% of the peer's time.
            const double r = t(lit, shape, kPlain), w = t(lit, shape, kWalk), c = t(lit, shape, kCompiled);
            const double a = t(lit, shape, kArrays), l = t(lit, shape, kList);
            const std::string name = std::string(lit ? "lit " : "unlit ") + kShapeNames[shape];
            printf("%-22s %14s %14s %14s %14s %14s\n", name.c_str(), ratio(r, a).c_str(), ratio(r, l).c_str(),
                   ratio(w, a).c_str(), ratio(c, l).c_str(), ratio(c, a).c_str());
        }
}

} // namespace

int main(int argc, char **argv)
{
    // The context has to be current first: the display lists and every draw after this issue GL
    // calls. With no display the program exits 0 rather than failing.
    if (!openContext()) {
        fprintf(stderr, "geoset_bench: no X display with GLX; run it under scripts/with-xvfb\n");
        return 0;
    }
    pfInitArenas();
    prInit();
    pfInitState(pfGetSemaArena());
    (new pfState)->select();
    glViewport(0, 0, kWin, kWin);
    glMatrixMode(GL_PROJECTION);
    // Maps GL coordinates one to one onto window pixels, so the grid's 8 to 248 positions land
    // inside the 256-pixel window.
    glOrtho(0, kWin, 0, kWin, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glShadeModel(GL_SMOOTH);
    // The surface is flat at z = 0 and drawn with depth testing and culling off, so nothing drops
    // or hides triangles, whatever path draws them.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    // The Scene lives on main's stack until return, after Shutdown, so the global pointer stays
    // valid through every benchmark.
    Scene s;
    scene = &s;
    // Client-array state calls run at once rather than going into the list, and glDrawArrays /
    // glDrawElements copy the vertices into the list when it is compiled. Each list therefore
    // holds its own copy of the data.
    for (int shape = 0; shape < kSmall; shape++) {
        peerLists[shape] = glGenLists(1);
        glNewList(peerLists[shape], GL_COMPILE);
        peerArrays(shape);
        glEndList();
    }
    // One list per small set, each compiled from its own 300-vertex range of triCoords. This
    // matches the per-set draws of the other paths.
    for (int i = 0; i < kSmallSets; i++) {
        const GLuint l = glGenLists(1);
        glNewList(l, GL_COMPILE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, s.triCoords.data());
        glNormalPointer(GL_FLOAT, 0, s.triNormals.data());
        glColorPointer(4, GL_FLOAT, 0, s.triColors.data());
        glDrawArrays(GL_TRIANGLES, 3 * kSmallTris * i, 3 * smallCount(i));
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glEndList();
        peerSmallLists.push_back(l);
    }
    printf("geoset_bench: %d triangles a frame, %dx%d window, build type: %s\n", kTris, kWin, kWin, buildType());
    if (!sameImages()) {
        fprintf(stderr, "geoset_bench: images differ; nothing timed\n");
        return 1;
    }
    printf("geoset_bench: every path draws the same image\n");

    // Medians of repetitions unless the caller chose otherwise: the machine
    // is shared.
    std::vector<char *> args(argv, argv + argc);
    bool reps = false;
    for (char *a : args)
        reps = reps || strncmp(a, "--benchmark_repetitions", 23) == 0;
    // Static, because argv needs a writable string that is still there while Initialize parses it.
    static char fiveReps[] = "--benchmark_repetitions=5";
    if (!reps)
        args.push_back(fiveReps);
    int nargs = static_cast<int>(args.size());
    // Initialize removes the flags it recognises from args before the benchmarks are registered
    // and run.
    benchmark::Initialize(&nargs, args.data());
    registerAll();
    Reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printRatios(rep);
    benchmark::Shutdown();
    return 0;
}
