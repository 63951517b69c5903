// Helpers of the fast file tests: trees built in code and one structural
// description of a tree (kinds, names, spheres, group fields, geoset
// arrays as drawn, geostate modes and attributes), so a tree and its
// reloaded copy compare as two strings.
#ifndef KS_FASTTEST_H
#define KS_FASTTEST_H

#include "arenas.h"
#include "billboard.h"
#include "dcs.h"
#include "fast.h"
#include "geode.h"
#include "group.h"
#include "layer.h"
#include "lod.h"
#include "lpoint.h"
#include "lsource.h"

#include "pfscene.h"
#include "process.h"
#include "prctab.h"
#include "prfog.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prhlight.h"
#include "prlight.h"
#include "prmem.h"
#include "prtex.h"
#include "prtexenv.h"
#include "scs.h"
#include "sequence.h"
#include "statetok.h"
#include "switch.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace fasttest {

// Nodes are made after configuration: one process for every stage,
// configured once per test program.
inline bool configureOnce()
{
    // The first pfConfig result is cached. A result of 0 tries again on the next call, any other
    // value sticks, and only 1 counts as success.
    static int result = 0;
    if (!result) {
        pfMultiprocess(PFMP_APPCULLDRAW);
        pfMultipipe(1);
        result = pfConfig();
    }
    return result == 1;
}

inline float *floats(std::initializer_list<float> v)
{
    // Allocated from the shared arena and filled in list order; nothing here frees it.
    auto *p = static_cast<float *>(pfMalloc(v.size() * sizeof(float), _pfSharedArena));
    size_t i = 0;
    for (float x : v)
        p[i++] = x;
    return p;
}

// A list of `count` elements of `width` floats: element e holds base + e
// + c / 10.
inline float *ramp(int count, int width, float base)
{
    // For example, ramp(2, 3, 0) gives 0, 0.1, 0.2, 1, 1.1, 1.2.
    auto *p = static_cast<float *>(pfMalloc(size_t(count) * size_t(width) * sizeof(float), _pfSharedArena));
    for (int e = 0; e < count; e++)
        for (int c = 0; c < width; c++)
            p[e * width + c] = base + float(e) + float(c) / 10.0f;
    return p;
}

inline unsigned short *indices(std::initializer_list<int> v)
{
    // Two bytes per entry; each int is cut to unsigned short.
    auto *p = static_cast<unsigned short *>(pfMalloc(v.size() * 2, _pfSharedArena));
    size_t i = 0;
    for (int x : v)
        p[i++] = static_cast<unsigned short>(x);
    return p;
}

// A geoset of `n` primitives of `type` with per-vertex coordinates.
inline pfGeoSet *gset(int type, int n, int m, int *lengths = nullptr)
{
    // m is the number of vertices in the coordinate list, m * 3 floats from ramp(m, 3, 0). It
    // should match items(g) for the chosen type and lengths. Lengths are set only when given.
    pfGeoSet *g = pfNewGSet(_pfSharedArena);
    pfGSetPrimType(g, type);
    pfGSetNumPrims(g, n);
    if (lengths)
        pfGSetPrimLengths(g, lengths);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, ramp(m, 3, 0.0f), nullptr);
    return g;
}

inline int *lengths(std::initializer_list<int> v)
{
    auto *p = static_cast<int *>(pfMalloc(v.size() * sizeof(int), _pfSharedArena));
    size_t i = 0;
    for (int x : v)
        p[i++] = x;
    return p;
}

inline int64_t items(pfGeoSet *g)
{
    // Counts the vertices a geoset draws. Fixed types multiply n by their vertex count, and other
    // types sum the primitive lengths. For example, lengths {3, 4} give 7, and a null length list
    // gives 0.
    const int type = pfGetGSetPrimType(g), n = pfGetGSetNumPrims(g);
    switch (type) {
    case PFGS_POINTS: return n;
    case PFGS_LINES: return 2 * n;
    case PFGS_TRIS: return 3 * n;
    case PFGS_QUADS: return 4 * n;
    default: {
        int64_t m = 0;
        const int *l = pfGetGSetPrimLengths(g);
        for (int i = 0; l && i < n; i++)
            m += l[i];
        return m;
    }
    }
}

// Builds the text that two trees are compared by. Each node gives one line, indented by depth, and
// each geoset one line under its geode.
class Describer {
public:
    std::string node(pfNode *n)
    {
        // The stream is emptied on every call, so one Describer can describe several trees.
        os_.str("");
        walk(n, 0);
        return os_.str();
    }

private:
    std::ostringstream os_;

    // Floats print at the stream's default precision of six significant digits, so differences
    // below that compare equal.
    void f(float v) { os_ << ' ' << v; }

    void state(pfGeoState *gs)
    {
        if (!gs) {
            os_ << " nostate";
            return;
        }
        // The inherit mask prints in hex, then the stream goes back to decimal for everything
        // after it.
        os_ << " state inherit=" << std::hex << pfGetGStateInherit(gs) << std::dec;
        const int modes[] = {0x10, 0x100, PFSTATE_DECAL, 0x20, PFSTATE_ENLIGHTING, PFSTATE_ENTEXTURE, PFSTATE_ENFOG,
                             PFSTATE_CULLFACE, PFSTATE_ENWIREFRAME, PFSTATE_ENCOLORTABLE, PFSTATE_ENHIGHLIGHTING};
        for (int m : modes)
            os_ << ' ' << pfGetGStateMode(gs, m);
        os_ << " aref=" << pfGetGStateVal(gs, PFSTATE_ALPHAREF);
        // Front and back materials print separately, each with its own side and the colour mode
        // for that side.
        for (int side : {PFSTATE_FRONTMTL, PFSTATE_BACKMTL})
            if (auto *m = static_cast<pfMaterial *>(pfGetGStateAttr(gs, side))) {
                os_ << " mtl" << pfGetMtlSide(m);
                f(pfGetMtlAlpha(m));
                f(pfGetMtlShininess(m));
                for (int t : {PFMTL_AMBIENT, PFMTL_DIFFUSE, PFMTL_EMISSION, PFMTL_SPECULAR}) {
                    float c[3];
                    pfGetMtlColor(m, t, &c[0], &c[1], &c[2]);
                    f(c[0]), f(c[1]), f(c[2]);
                }
                os_ << " cm" << pfGetMtlColorMode(m, pfGetMtlSide(m));
            }
        if (auto *t = static_cast<pfTexture *>(pfGetGStateAttr(gs, PFSTATE_TEXTURE)))
            texture(t);
        if (auto *te = static_cast<pfTexEnv *>(pfGetGStateAttr(gs, PFSTATE_TEXENV))) {
            float c[4];
            pfGetTEnvBlendColor(te, &c[0], &c[1], &c[2], &c[3]);
            os_ << " tenv " << pfGetTEnvComponent(te) << ' ' << pfGetTEnvMode(te);
            f(c[0]), f(c[1]), f(c[2]), f(c[3]);
        }
        if (auto *fog = static_cast<pfFog *>(pfGetGStateAttr(gs, PFSTATE_FOG))) {
            float c[3], r[2], o[2], rr[12], dd[12], bias;
            int k = 0;
            pfGetFogColor(fog, &c[0], &c[1], &c[2]);
            pfGetFogRange(fog, &r[0], &r[1]);
            pfGetFogOffsets(fog, &o[0], &o[1]);
            pfGetFogRamp(fog, &k, rr, dd, &bias);
            os_ << " fog " << pfGetFogType(fog);
            f(c[0]), f(c[1]), f(c[2]), f(r[0]), f(r[1]), f(o[0]), f(o[1]);
            os_ << " k" << k;
            for (int i = 0; i < k; i++)
                f(rr[i]), f(dd[i]);
            f(bias);
        }
        if (auto *lm = static_cast<pfLightModel *>(pfGetGStateAttr(gs, PFSTATE_LIGHTMODEL))) {
            float a[3], c[3];
            pfGetLModelAtten(lm, &a[0], &a[1], &a[2]);
            pfGetLModelAmbient(lm, &c[0], &c[1], &c[2]);
            os_ << " lm " << pfGetLModelLocal(lm) << pfGetLModelTwoSide(lm);
            f(a[0]), f(a[1]), f(a[2]), f(c[0]), f(c[1]), f(c[2]);
        }
        if (auto **lights = static_cast<pfLight **>(pfGetGStateAttr(gs, PFSTATE_LIGHTS)))
            for (int i = 0; i < 8; i++) {
                if (!lights[i])
                    continue;
                float v[15];
                pfGetLightColor(lights[i], PFLT_AMBIENT, &v[0], &v[1], &v[2]);
                pfGetLightColor(lights[i], PFLT_DIFFUSE, &v[3], &v[4], &v[5]);
                pfGetSpotLightDir(lights[i], &v[6], &v[7], &v[8]);
                pfGetSpotLightCone(lights[i], &v[9], &v[10]);
                pfGetLightPos(lights[i], &v[11], &v[12], &v[13], &v[14]);
                os_ << " light" << i;
                for (float x : v)
                    f(x);
            }
        if (auto *ct = static_cast<pfColortable *>(pfGetGStateAttr(gs, PFSTATE_COLORTABLE))) {
            os_ << " ctab" << pfGetCtabSize(ct);
            for (int i = 0; i < pfGetCtabSize(ct); i++) {
                pfVec4 c;
                pfGetCtabColor(ct, i, c);
                f(c[0]), f(c[1]), f(c[2]), f(c[3]);
            }
        }
        if (auto *hl = static_cast<pfHighlight *>(pfGetGStateAttr(gs, PFSTATE_HIGHLIGHT))) {
            float c[6];
            pfGetHlightColor(hl, 1, &c[0], &c[1], &c[2]);
            pfGetHlightColor(hl, 2, &c[3], &c[4], &c[5]);
            os_ << " hl" << pfGetHlightMode(hl);
            for (float x : c)
                f(x);
            f(pfGetHlightAlpha(hl));
        }
    }

    void texture(pfTexture *t)
    {
        uint32_t *img = nullptr;
        int comp = 0, s = 0, tt = 0, r = 0;
        pfGetTexImage(t, &img, &comp, &s, &tt, &r);
        os_ << " tex '" << (pfGetTexName(t) ? pfGetTexName(t) : "") << "' " << comp << 'x' << s << 'x' << tt << 'x'
            << r;
        const size_t bytes = size_t((comp * s + 3) & ~3) * size_t(tt) * size_t(r > 1 ? r : 1);
        const auto *b = reinterpret_cast<const uint8_t *>(img);
        unsigned sum = 0;
        for (size_t i = 0; img && i < bytes; i++)
            sum = sum * 31 + b[i];
        os_ << " sum" << sum;
        // Only the first two format tokens are printed. The third, in fastattr's list, is the
        // token stored as -1 and never asked.
        for (int w : {1, 2})
            os_ << " fmt" << pfGetTexFormat(t, w);
        for (int w : {10242, 10243, 32882})
            os_ << " rep" << pfGetTexRepeat(t, w);
        for (int w : {2, 1, 9, 5})
            os_ << " flt" << pfGetTexFilter(t, w);
        if (pfTexture *d = pfGetTexDetailTex(t)) {
            int tile[5] = {0, 0, 0, 0, 0};
            pfGetDetailTexTile(d, &tile[0], &tile[1], &tile[2], &tile[3], &tile[4]);
            os_ << " detail";
            for (int v : tile)
                os_ << ' ' << v;
            // Spline tokens in the same order as fastattr's kSplines.
            for (int w : {3, 2}) {
                pfVec2 p[4];
                float clamp;
                pfGetTexSpline(t, w, p, &clamp);
                for (auto &q : p)
                    f(q[0]), f(q[1]);
                f(clamp);
            }
            // The detail texture prints after its parent's fields, as fastattr writes it after the
            // parent record.
            texture(d);
        }
    }

    void geoset(pfGeoSet *g)
    {
        const int type = pfGetGSetPrimType(g), n = pfGetGSetNumPrims(g);
        const int64_t m = items(g);
        os_ << " gset " << type << ' ' << n << " m" << m;
        if (const int *l = pfGetGSetPrimLengths(g))
            for (int i = 0; i < n; i++)
                os_ << " l" << l[i];
        for (int mode = 2; mode <= 4; mode++)
            os_ << " d" << pfGetGSetDrawMode(g, mode);
        f(pfGetGSetLineWidth(g));
        f(pfGetGSetPntSize(g));
        // Float width of one element for each of attribute lists 0 to 3.
        const int widths[4] = {4, 3, 2, 3};
        for (int j = 0; j < 4; j++) {
            const int bind = pfGetGSetAttrBind(g, j);
            void *list = nullptr;
            unsigned short *idx = nullptr;
            pfGetGSetAttrLists(g, j, &list, &idx);
            os_ << " a" << j << ':' << bind;
            // Element count by binding: 1 gives one element, 2 one per primitive, 3 one per vertex
            // (m) and any other none. With an index list, element e prints list entry idx[e].
            const int64_t k = bind == 1 ? 1 : bind == 2 ? n : bind == 3 ? m : 0;
            for (int64_t e = 0; list && e < k; e++) {
                const int64_t at = idx ? idx[e] : e;
                for (int c = 0; c < widths[j]; c++)
                    f(static_cast<float *>(list)[at * widths[j] + c]);
            }
        }
        state(pfGetGSetGState(g));
        os_ << '\n';
    }

    void walk(pfNode *n, int depth)
    {
        // Two spaces of indent per level of depth.
        os_ << std::string(size_t(depth) * 2, ' ') << pfGetTypeName(n) << " '"
            << (pfGetNodeName(n) ? pfGetNodeName(n) : "") << "'";
        _pfSphere s;
        pfGetNodeBSphere(n, &s);
        f(s.center[0]), f(s.center[1]), f(s.center[2]), f(s.radius);
        // A node that matches the DCS type reads its DCS matrix, even if it also matches SCS;
        // sixteen floats follow.
        if (pfIsOfType(n, pfGetDCSClassType()) || pfIsOfType(n, pfGetSCSClassType())) {
            pfMatrix m;
            if (pfIsOfType(n, pfGetDCSClassType()))
                pfGetDCSMat(reinterpret_cast<pfDCS *>(n), m);
            else
                pfGetSCSMat(reinterpret_cast<pfSCS *>(n), m);
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    f(m.mat[r][c]);
        }
        if (pfIsOfType(n, pfGetLayerClassType()))
            os_ << " mode" << pfGetLayerMode(reinterpret_cast<pfLayer *>(n));
        if (pfIsOfType(n, pfGetSwitchClassType()))
            os_ << " val" << pfGetSwitchVal(reinterpret_cast<pfSwitch *>(n));
        if (pfIsOfType(n, pfGetLODClassType())) {
            auto *lod = reinterpret_cast<pfLOD *>(n);
            pfVec3 c;
            pfGetLODCenter(lod, c);
            f(c[0]), f(c[1]), f(c[2]);
            os_ << " r" << pfGetLODNumRanges(lod);
            for (int i = 0; i < pfGetLODNumRanges(lod); i++)
                f(pfGetLODRange(lod, i));
        }
        if (pfIsOfType(n, pfGetSeqClassType())) {
            auto *s = reinterpret_cast<pfSequence *>(n);
            int mode, b, e, reps;
            float speed;
            pfGetSeqInterval(s, &mode, &b, &e);
            pfGetSeqDuration(s, &speed, &reps);
            os_ << " seq " << pfGetSeqMode(s) << ' ' << mode << ' ' << b << ' ' << e << ' ' << reps;
            f(speed);
            // One sequence time is printed per child.
            for (int i = 0; i < pfGetNumChildren(reinterpret_cast<pfGroup *>(n)); i++)
                f(static_cast<float>(pfGetSeqTime(s, i)));
        }
        if (pfIsOfType(n, pfGetBboardClassType())) {
            auto *b = reinterpret_cast<pfBillboard *>(n);
            os_ << " bbmode" << pfGetBboardMode(b, PFBB_ROT);
            // One billboard position is printed per geoset.
            for (int i = 0; i < pfGetNumGSets(reinterpret_cast<pfGeode *>(n)); i++) {
                pfVec3 p;
                pfGetBboardPos(b, i, p);
                f(p[0]), f(p[1]), f(p[2]);
            }
        }
        if (pfIsOfType(n, pfGetLPointClassType())) {
            auto *lp = reinterpret_cast<pfLightPoint *>(n);
            os_ << " lp" << pfGetNumLPoints(lp);
            f(pfGetLPointSize(lp));
            for (int i = 0; i < pfGetNumLPoints(lp); i++) {
                pfVec3 p;
                pfVec4 c;
                pfGetLPointPos(lp, i, p);
                pfGetLPointColor(lp, i, c);
                f(p[0]), f(p[1]), f(p[2]), f(c[0]), f(c[1]), f(c[2]), f(c[3]);
            }
            float a, e, r, h, v, fo, on, op;
            int kind;
            pfGetLPointRot(lp, &a, &e, &r);
            pfGetLPointShape(lp, &kind, &h, &v, &fo);
            pfGetLPointFogScale(lp, &on, &op);
            os_ << " shape" << kind;
            for (float x : {a, e, r, h, v, fo, on, op})
                f(x);
        }
        os_ << '\n';
        // Geosets print before children, so the string follows the tree depth-first.
        if (pfIsOfType(n, pfGetGeodeClassType()))
            for (int i = 0; i < pfGetNumGSets(reinterpret_cast<pfGeode *>(n)); i++)
                geoset(pfGetGSet(reinterpret_cast<pfGeode *>(n), i));
        if (pfIsOfType(n, pfGetGroupClassType()))
            for (int i = 0; i < pfGetNumChildren(reinterpret_cast<pfGroup *>(n)); i++)
                walk(pfGetChild(reinterpret_cast<pfGroup *>(n), i), depth + 1);
    }
};

inline std::string describe(pfNode *n)
{
    // A fresh Describer on each call, so no stream state carries over.
    return Describer().node(n);
}

} // namespace fasttest

#endif
