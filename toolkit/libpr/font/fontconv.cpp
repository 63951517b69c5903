// The conversions of glyphs into geometry sets: each walks its program
// twice through the same walker, counting then filling, so the two can
// never disagree.
#include "fontconv.h"
#include "objprog.h"

#include "geoset.h"
#include "memory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Vtx {
    float x = 0.0f, y = 0.0f;
};

Vtx vtx(const int16_t *v)
{
    return Vtx{static_cast<float>(v[0]), static_cast<float>(v[1])};
}

// Counts what a walk emits.
struct CountSink {
    int verts = 0;
    int strips = 0;
    void emit(float, float, float, const float *) { verts++; }
    void swapLastTwo() {}
    void strip(int) { strips++; }
};

// Writes what a walk emits into arrays sized by a counting walk.
struct FillSink {
    pfVec3 *coords = nullptr;
    pfVec3 *norms = nullptr; // per-vertex normals, or null
    int32_t *lengths = nullptr;
    int maxVerts = 0, maxStrips = 0;
    int verts = 0, strips = 0;

    void emit(float x, float y, float z, const float *n)
    {
        if (verts >= maxVerts)
            return;
        coords[verts].set(x, y, z);
        if (norms && n)
            norms[verts].set(n[0], n[1], n[2]);
        verts++;
    }
    void swapLastTwo()
    {
        if (verts < 2)
            return;
        std::swap(coords[verts - 1], coords[verts - 2]);
        if (norms)
            std::swap(norms[verts - 1], norms[verts - 2]);
    }
    void strip(int k)
    {
        if (strips < maxStrips)
            lengths[strips++] = k;
    }
};

// The mesh rules: a program of strips into GL triangle strips. `full`
// gives the rules of a flat glyph and the front face (the exchange of a
// strip's second and third vertex, the extra vertex after the third, and a
// swap that does nothing at the third vertex); the back face walks without
// them. Vertex (x, y) becomes (x, h, y). `report` prints the messages (the
// counting walk only, so each is printed once).
template <class Sink>
bool walkMesh(const chardesc *cd, bool full, float h, const float *normal, bool report, Sink &sink)
{
    ObjProg prog(const_cast<chardesc *>(cd));
    Vtx a, b, c;
    int k = 0;
    const auto emit = [&](const Vtx &v) {
        sink.emit(v.x, h, v.y, normal);
        k++;
    };
    const auto shift = [&] {
        a = b;
        b = c;
    };
    int op, n;
    int16_t *v;
    while (prog.op(op)) {
        switch (op) {
        case TM_BGNTMESH:
            // A strip still open would leave its vertices outside every
            // primitive and shift the strips after it.
            if (k > 0)
                sink.strip(k);
            k = 0;
            break;
        case TM_SWAPTMESH:
            if (k < 3 && report)
                printf("can't handle this %d\n", k);
            // Below two vertices the window holds nothing of this strip to
            // repeat.
            if ((k != 3 || !full) && k >= 2) {
                c = a;
                emit(c);
                shift();
            }
            break;
        case TM_ENDBGNTMESH:
            sink.strip(k);
            k = 0;
            break;
        case TM_RETENDTMESH:
        case TM_RET:
            sink.strip(k);
            return true;
        default:
            if (report)
                fprintf(stderr, "bad TM op\n");
            return false;
        }
        if (!prog.batch(n, v))
            break;
        for (int i = 0; i < n; i++) {
            c = vtx(v + 2 * i);
            emit(c);
            if (full && k == 3) {
                std::swap(b, c);
                sink.swapLastTwo();
            }
            shift();
            if (full && k == 3 && !(i == n - 1 && prog.peek() == TM_SWAPTMESH)) {
                c = a;
                emit(c);
                shift();
            }
        }
    }
    // A program that runs out without its end op ends there.
    if (k > 0)
        sink.strip(k);
    return true;
}

// The outline rules: each closed loop becomes a line strip that comes back
// to its first vertex. A loop is emitted when it is closed, so a loop left
// open (ended by `ret`, or by the data running out) adds no stray vertices
// ahead of the loops after it.
template <class Sink> bool walkOutline(const chardesc *cd, bool report, Sink &sink)
{
    ObjProg prog(const_cast<chardesc *>(cd));
    static const float kNormal[3] = {0.0f, -1.0f, 0.0f};
    int16_t *loop = nullptr;
    int loopLen = 0;
    const auto close = [&] {
        if (!loop || loopLen < 1)
            return;
        for (int i = 0; i <= loopLen; i++) {
            const int16_t *p = loop + 2 * (i % loopLen);
            sink.emit(p[0], 0.0f, p[1], kNormal);
        }
        sink.strip(loopLen + 1);
        loop = nullptr;
    };
    int op, n;
    int16_t *v;
    while (prog.op(op)) {
        switch (op) {
        case PO_BGNLOOP:
            break;
        case PO_ENDBGNLOOP:
            close();
            break;
        case PO_RETENDLOOP:
            close();
            return true;
        case PO_RET:
            return true;
        default:
            if (report)
                fprintf(stderr, "bad LOOP op\n");
            return false;
        }
        if (!prog.batch(n, v))
            return true;
        loop = v;
        loopLen = n;
    }
    return true;
}

bool normalize2(float &x, float &z)
{
    const float len = std::sqrt(x * x + z * z);
    if (!(len > 0.0f) || !std::isfinite(len)) {
        x = z = 0.0f;
        return false;
    }
    x /= len;
    z /= len;
    return true;
}

// The walls of an extruded glyph: for each loop a band of vertex pairs
// (front, back) around the outline, split into separate strips at corners
// of 45 degrees or more so that each side keeps its own face normal.
// Loops of fewer than three vertices have no defined edge normals and
// get no wall.
template <class Sink> bool walkWalls(const chardesc *cd, bool report, Sink &sink)
{
    ObjProg prog(const_cast<chardesc *>(cd));
    int op, n;
    int16_t *v;
    while (prog.op(op)) {
        if (op == PO_RETENDLOOP || op == PO_RET)
            return true;
        if (op != PO_BGNLOOP && op != PO_ENDBGNLOOP) {
            if (report)
                fprintf(stderr, "bad TM op\n");
            return false;
        }
        if (!prog.batch(n, v))
            return true;
        if (n < 3)
            continue;
        const auto P = [&](int j) { return vtx(v + 2 * (((j % n) + n) % n)); };
        int k = 0;
        for (int j = 0; j <= n; j++) {
            const Vtx m = P(j), prev = P(j - 1), next = P(j + 1);
            float l1[3] = {m.y - prev.y, 0.0f, prev.x - m.x};
            float l2[3] = {next.y - m.y, 0.0f, m.x - next.x};
            normalize2(l1[0], l1[2]);
            normalize2(l2[0], l2[2]);
            const auto pair = [&](const float *nrm) {
                sink.emit(m.x, -kExtrudeDepth, m.y, nrm);
                sink.emit(m.x, kExtrudeDepth, m.y, nrm);
                k += 2;
            };
            const float dot = l1[0] * l2[0] + l1[2] * l2[2];
            if (dot > kExtrudeSmooth) {
                float avg[3] = {0.5f * l1[0] + 0.5f * l2[0], 0.0f, 0.5f * l1[2] + 0.5f * l2[2]};
                normalize2(avg[0], avg[2]);
                pair(avg);
            } else if (k == 0) {
                pair(l2);
            } else {
                pair(l1);
                sink.strip(k);
                k = 0;
                if (j != n)
                    pair(l2);
            }
        }
        if (k != 0)
            sink.strip(k);
    }
    return true;
}

void *arenaOf(const void *font)
{
    return pfMemory::getMallocArena(font);
}

template <class T> T *alloc(int n, void *arena)
{
    return n > 0 ? static_cast<T *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(T), arena)) : nullptr;
}

// A strip or line-strip set over filled arrays; `overall` gives one normal
// for the whole set when there are no per-vertex normals.
pfGeoSet *makeGSet(void *arena, int primType, const FillSink &s, const float *overall, pfVec2 *tex)
{
    pfGeoSet *g = new (arena) pfGeoSet;
    if (!g)
        return nullptr;
    g->setPrimType(primType);
    g->setNumPrims(s.strips);
    g->setPrimLengths(s.lengths);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, s.coords, nullptr);
    if (s.norms) {
        g->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, s.norms, nullptr);
    } else if (overall) {
        auto *n = alloc<pfVec3>(1, arena);
        if (n)
            n->set(overall[0], overall[1], overall[2]);
        g->setAttr(PFGS_NORMAL3, PFGS_OVERALL, n, nullptr);
    }
    if (tex)
        g->setAttr(PFGS_TEXCOORD2, PFGS_PER_VERTEX, tex, nullptr);
    return g;
}

// Sizes a filling sink from a count; false when there is nothing to draw
// or the arrays cannot be had.
bool prepare(FillSink &s, const CountSink &count, bool normals, void *arena)
{
    if (count.verts < 1 || count.strips < 1)
        return false;
    s.maxVerts = count.verts;
    s.maxStrips = count.strips;
    s.coords = alloc<pfVec3>(count.verts, arena);
    s.norms = normals ? alloc<pfVec3>(count.verts, arena) : nullptr;
    s.lengths = alloc<int32_t>(count.strips, arena);
    if (s.coords && s.lengths && (!normals || s.norms))
        return true;
    pfMemory::free(s.coords);
    pfMemory::free(s.norms);
    pfMemory::free(s.lengths);
    return false;
}

const float kDown[3] = {0.0f, -1.0f, 0.0f};
const float kUp[3] = {0.0f, 1.0f, 0.0f};

} // namespace

pfGeoSet *meshToGSet(_64objfnt *font, int code)
{
    const chardesc *cd = getchardesc(font, code);
    if (!cd || !cd->data)
        return nullptr;
    CountSink count;
    if (!walkMesh(cd, true, 0.0f, kDown, true, count))
        return nullptr;
    void *arena = arenaOf(font);
    FillSink fill;
    if (!prepare(fill, count, false, arena))
        return nullptr;
    walkMesh(cd, true, 0.0f, kDown, false, fill);
    return makeGSet(arena, PFGS_TRISTRIPS, fill, kDown, nullptr);
}

pfGeoSet *outlineToGSet(_64objfnt *font, int code)
{
    const chardesc *cd = getchardesc(font, code);
    if (!cd || !cd->data)
        return nullptr;
    CountSink count;
    if (!walkOutline(cd, true, count))
        return nullptr;
    void *arena = arenaOf(font);
    FillSink fill;
    if (!prepare(fill, count, false, arena))
        return nullptr;
    walkOutline(cd, false, fill);
    return makeGSet(arena, PFGS_LINESTRIPS, fill, kDown, nullptr);
}

pfGeoSet *extrudeToGSet(_64objfnt *mesh, _64objfnt *outline, int code)
{
    const chardesc *mc = getchardesc(mesh, code), *oc = getchardesc(outline, code);
    if (!mc || !mc->data || !oc || !oc->data)
        return nullptr;
    const auto walk = [&](auto &sink, bool report) {
        return walkMesh(mc, false, kExtrudeDepth, kUp, report, sink) &&
               walkMesh(mc, true, -kExtrudeDepth, kDown, report, sink) && walkWalls(oc, report, sink);
    };
    CountSink count;
    if (!walk(count, true))
        return nullptr;
    void *arena = arenaOf(mesh);
    FillSink fill;
    if (!prepare(fill, count, true, arena))
        return nullptr;
    walk(fill, false);
    return makeGSet(arena, PFGS_TRISTRIPS, fill, nullptr, nullptr);
}

pfGeoSet *quadToGSet(_64texfnt *font, int code)
{
    if (!font || !font->chars || code < font->charmin || code > font->charmax)
        return nullptr;
    const int i = code - font->charmin;
    if (i >= font->nchars)
        return nullptr;
    const texchardesc &cd = font->chars[i];
    if (!cd.haveimage)
        return nullptr;
    void *arena = arenaOf(font);
    FillSink fill;
    CountSink count;
    count.verts = 4;
    count.strips = 1;
    if (!prepare(fill, count, false, arena))
        return nullptr;
    auto *tex = alloc<pfVec2>(4, arena);
    if (!tex) {
        pfMemory::free(fill.coords);
        pfMemory::free(fill.lengths);
        return nullptr;
    }
    const float xs[2] = {cd.llx, cd.urx}, ys[2] = {cd.lly, cd.ury};
    const float ss[2] = {cd.tllx, cd.turx}, ts[2] = {cd.tlly, cd.tury};
    for (int j = 0; j < 4; j++) {
        fill.emit(xs[j & 1], 0.0f, ys[j >> 1], nullptr);
        tex[j].set(ss[j & 1], ts[j >> 1]);
    }
    fill.strip(4);
    return makeGSet(arena, PFGS_TRISTRIPS, fill, kDown, tex);
}
