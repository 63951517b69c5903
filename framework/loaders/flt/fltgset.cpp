// The faces of every geode record become geometry sets: faces that can be
// drawn together form a class (same material, texture, draw type, and
// normal and colour presence); solid classes are triangulated and
// stripped, wireframe classes become line strips, light classes light
// points. Geostates are shared across every file the loader reads.
#include "fltint.h"

#include "ksbase.h"
#include "kskernel.h"
#include "kslist.h"

#include "arenas.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "prstate.h"
#include "prtex.h"

#include <cstring>
#include <vector>

namespace {

float *smcTable = nullptr; // RGBA per code
int smcCount = 0;

std::vector<mgPoly *> classes;
mgTriPool triPool;
mgStripList stripList;

const int kCullBack = 0x405;

// An index outside 0 to MG_MTLS-1, or a slot with no material, falls back to slot 64; a face with
// material -1, for example, gets mgst->mtls[64].
pfMaterial *faceMtl(const uint8_t *f)
{
    const int m = mgFaceS16(f, MGF_MATERIAL);
    pfMaterial *mtl = m >= 0 && m < MG_MTLS ? mgst->mtls[m] : nullptr;
    return mtl ? mtl : mgst->mtls[64];
}

// A negative or out-of-range texture index gives null, which callers treat as an untextured face.
pfTexture *faceTex(const uint8_t *f)
{
    const int t = mgFaceS16(f, MGF_TEXTURE);
    return t >= 0 && t < MG_TEXS ? mgst->texs[t] : nullptr;
}

// Callers treat a count of 2 or 4 components as needing transparency; a null texture counts as 0.
int texComponents(pfTexture *t)
{
    if (!t)
        return 0;
    uint32_t *img = nullptr;
    int comp = 0, s = 0, tt = 0, r = 0;
    pfGetTexImage(t, &img, &comp, &s, &tt, &r);
    return comp;
}

// True only when the face's code was stored with at least one channel other than -1.
bool smcColour(const uint8_t *f, float rgba[4]) { return _ksGetSmc(rgba, mgFaceS16(f, MGF_SMC)) == 0; }

int faceColourIndex(const uint8_t *f) { return mgFaceU16(f, MGF_COLOR); }

// A face or vertex colour, with the face's transparency and material.
void shadedColour(const uint8_t *f, int index, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    _mgConvColor(out, index);
    // Transparency 0 to 65535 maps linearly to alpha 1 to 0, so 32768 gives about 0.5.
    float a = 1.0f - static_cast<float>(mgFaceU16(f, MGF_TRANSP)) / 65535.0f;
    out[3] = a < 0 ? 0 : a;
    _mgScaleColor(out, mgFaceS16(f, MGF_MATERIAL));
}

// Two draw-type-8 faces always share a class, while types 9 and 10 and template-2 faces never join
// one, so each stays alone. Other faces need the same material, texture index and draw type. Only
// the first vertex of each face is compared: both need a normal or both none, and without normals
// both need a colour or both none.
bool matchPoly(const mgPoly *a, const mgPoly *b)
{
    const uint8_t *fa = a->face, *fb = b->face;
    const int da = mgFaceDraw(fa), db = mgFaceDraw(fb);
    if (da == 8 && db == 8)
        return true;
    if (da == 9 || da == 10 || db == 9 || db == 10 || fa[MGF_TEMPLATE] == 2 || fb[MGF_TEMPLATE] == 2)
        return false;
    if (faceMtl(fa) != faceMtl(fb) || mgFaceS16(fa, MGF_TEXTURE) != mgFaceS16(fb, MGF_TEXTURE) || da != db)
        return false;
    const mgVtx *va = a->first->vtx, *vb = b->first->vtx;
    if (!va->normal != !vb->normal)
        return false;
    if (!va->normal && (va->color == -1) != (vb->color == -1))
        return false;
    return true;
}

void matchPolys(mgGeodeRec *rec)
{
    classes.clear();
    mgPoly *next = nullptr;
    // next is saved and cleared first because p->next is reused to chain p into its class.
    for (mgPoly *p = rec->first; p; p = next) {
        next = p->next;
        p->next = nullptr;
        // A polygon with no vertices is warned about and dropped; it joins no class.
        if (p->numVerts == 0 || !p->first) {
            ksNotify(KS_NFY_WARN, 0, "No vertex data in polygon : \"%s\"", mgFaceId(p->face).c_str());
            continue;
        }
        bool placed = false;
        for (mgPoly *head : classes)
            if (matchPoly(head, p)) {
                // New members go right after the head, so later arrivals come first: head A
                // followed by B then C gives A, C, B.
                p->next = head->next;
                head->next = p;
                placed = true;
                break;
            }
        if (!placed)
            classes.push_back(p);
    }
}

// A cached state matches only when material, enabled texture, culling and transparency all agree.
// Draw type 0 needs culling on and type 1 needs it off; other draw types accept either. A
// transparent state accepts a face whose material alpha is nonzero, whose texture has 2 or 4
// components, or which is itself transparent; an opaque state accepts only faces with zero
// transparency.
bool matchGState(pfGeoState *g, const uint8_t *f)
{
    pfMaterial *mtl = faceMtl(f);
    if (pfGetGStateAttr(g, PFSTATE_FRONTMTL) != mtl)
        return false;
    // A state with texturing disabled counts as untextured, whatever texture attribute it still
    // holds.
    pfTexture *gt = pfGetGStateMode(g, PFSTATE_ENTEXTURE) == 0
                        ? nullptr
                        : static_cast<pfTexture *>(pfGetGStateAttr(g, PFSTATE_TEXTURE));
    if (gt != faceTex(f))
        return false;
    const int cull = pfGetGStateMode(g, PFSTATE_CULLFACE);
    const int draw = mgFaceDraw(f);
    if ((draw == 0 && cull == 0) || (draw == 1 && cull != 0))
        return false;
    const int transp = mgFaceU16(f, MGF_TRANSP);
    if (pfGetGStateMode(g, PFSTATE_TRANSPARENCY) == 1) {
        const int comp = texComponents(gt);
        return pfGetMtlAlpha(mtl) != 0.0f || comp == 2 || comp == 4 || transp != 0;
    }
    return transp == 0;
}

} // namespace

// Stores the RGBA of a surface material code and returns 0, or -1 when the code is negative or the
// table cannot grow.
int _ksSetSmc(int code, float r, float g, float b, float a)
{
    if (code < 0) {
        ksNotify(KS_NFY_WARN, 0, "_ksSetSmc(): surface material code %d is negative: ignored", code);
        return -1;
    }
    // Growing fills every new entry with -1 so it reads as unset: with 3 entries, setting code 5
    // fills entries 3 to 5 and makes smcCount 6.
    if (code >= smcCount) {
        void *grown = smcTable ? pfRealloc(smcTable, sizeof(float) * 4 * (static_cast<size_t>(code) + 1))
                               : pfMalloc(sizeof(float) * 4 * (static_cast<size_t>(code) + 1), pfGetSharedArena());
        if (!grown)
            return -1;
        smcTable = static_cast<float *>(grown);
        for (int i = smcCount; i <= code; i++)
            for (int c = 0; c < 4; c++)
                smcTable[4 * i + c] = -1.0f;
        smcCount = code + 1;
    }
    float *e = smcTable + 4 * code;
    e[0] = r;
    e[1] = g;
    e[2] = b;
    e[3] = a;
    return 0;
}

// Returns 0 only for a code in range with at least one channel not -1; every other case, including
// an entry stored as all -1, yields -1 in all four channels of a missing entry or the stored
// values of an unset one.
int _ksGetSmc(float rgba[4], int code)
{
    if (!smcTable || code < 0 || code >= smcCount) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = -1.0f;
        return -1;
    }
    const float *e = smcTable + 4 * code;
    bool set = false;
    for (int c = 0; c < 4; c++) {
        rgba[c] = e[c];
        set = set || e[c] != -1.0f;
    }
    return set ? 0 : -1;
}

// Returns the first state in mgst->gstates that matchGState accepts; otherwise it makes,
// references, appends and counts a new one, so later faces with the same attributes reuse it.
pfGeoState *_mgMakeGState(const uint8_t *f)
{
    static int gdesc84 = -1;
    // The getgdesc(84) result is queried once and kept in the static for every later call.
    if (gdesc84 < 0)
        gdesc84 = getgdesc(84);
    ksList *list = mgst->gstates;
    for (int i = 0; i < list->getNum(); i++) {
        pfGeoState *g = static_cast<pfGeoState *>((*list)[i]);
        if (matchGState(g, f))
            return g;
    }
    pfGeoState *g = pfNewGState(pfGetSharedArena());
    if (!g)
        return nullptr;
    pfRef(g);
    list->add(g);
    mgst->nGStates++;
    const int draw = mgFaceDraw(f);
    // Culled faces say so, so that later culled classes find this state.
    if (draw == 1)
        pfGStateMode(g, PFSTATE_CULLFACE, 0);
    else if (draw == 0)
        pfGStateMode(g, PFSTATE_CULLFACE, kCullBack);
    pfTexture *tex = faceTex(f);
    // Textures with 2 or 4 components get an alpha test and transparency; the function and
    // reference used depend on the getgdesc(84) result.
    if (!tex) {
        pfGStateMode(g, PFSTATE_ENTEXTURE, 0);
    } else {
        const int comp = texComponents(tex);
        if (comp == 2 || comp == 4) {
            if (gdesc84) {
                pfGStateMode(g, PFSTATE_ALPHAFUNC, 518);
                pfGStateVal(g, PFSTATE_ALPHAREF, 3.0f / 255.0f);
            } else {
                pfGStateMode(g, PFSTATE_ALPHAFUNC, 516);
                pfGStateVal(g, PFSTATE_ALPHAREF, 70.0f / 255.0f);
            }
            pfGStateMode(g, PFSTATE_TRANSPARENCY, 1);
        }
        pfGStateMode(g, PFSTATE_ENTEXTURE, 1);
        pfGStateAttr(g, PFSTATE_TEXTURE, tex);
    }
    pfMaterial *mtl = faceMtl(f);
    // The same material goes on both front and back faces.
    pfGStateAttr(g, PFSTATE_FRONTMTL, mtl);
    pfGStateAttr(g, PFSTATE_BACKMTL, mtl);
    // Transparency is turned on for a material alpha below 0.996 or any face transparency, in
    // addition to the alpha-texture case above.
    if (pfGetMtlAlpha(mtl) < 0.996f || mgFaceU16(f, MGF_TRANSP) != 0)
        pfGStateMode(g, PFSTATE_TRANSPARENCY, 1);
    return g;
}

// Builds one geometry set from the first n strips; normals, texturing and the colour test are
// decided from the first strip vertex P. Returns null for n of zero or less or when any array
// cannot be allocated.
pfGeoSet *_mgMakeGSet(const mgStripList &strips, int n, int type)
{
    if (n <= 0)
        return nullptr;
    const mgStripVtx &P = strips[0][0];
    const bool vtxNormals = P.vtx->normal != nullptr;
    const bool tex = mgFaceS16(P.face, MGF_TEXTURE) != -1;
    const bool lines = type == PFGS_LINESTRIPS;
    float smc[4];
    int bind = PFGS_OVERALL;
    // looked ends up at the last vertex the colour scan examined; the flat-type test below checks
    // its colour.
    const mgStripVtx *looked = &P;
    // Colours bind overall when the face has a surface material code. They bind per vertex when
    // the material is index 64 and the vertex has a colour, with no normal or the
    // KSFLT_NORMAL_COLORS property at 1. Otherwise face colour indices are scanned: all equal
    // stays overall, a strip whose first face differs from P's gives per-primitive, and a change
    // inside a strip gives per-vertex and ends the scan.
    const bool overallSmc = smcColour(P.face, smc);
    if (overallSmc) {
        bind = PFGS_OVERALL;
    } else if (mgFaceS16(P.face, MGF_MATERIAL) == 64 && P.vtx->color != -1 &&
               (!P.vtx->normal || _ksGetDbProp(KSFLT_NORMAL_COLORS) == 1.0f)) {
        bind = PFGS_PER_VERTEX;
    } else {
        const int c0 = faceColourIndex(P.face);
        for (int s = 0; s < n && bind != PFGS_PER_VERTEX; s++) {
            const mgStrip &st = strips[static_cast<size_t>(s)];
            const int first = faceColourIndex(st[0].face);
            looked = &st[0];
            if (first != c0)
                bind = PFGS_PER_PRIM;
            for (const mgStripVtx &v : st) {
                looked = &v;
                if (faceColourIndex(v.face) != first) {
                    bind = PFGS_PER_VERTEX;
                    break;
                }
            }
        }
    }
    // Without normals or colour the flat strip types are used, and the first two vertices of each
    // flat triangle strip (one of a flat line strip) get no normal or per-vertex colour slot; a
    // five-vertex flat triangle strip gets three of each.
    if (!P.vtx->normal && looked->vtx->color == -1)
        type = type == PFGS_TRISTRIPS ? PFGS_FLAT_TRISTRIPS : type == PFGS_LINESTRIPS ? PFGS_FLAT_LINESTRIPS : type;
    const int skip = type == PFGS_FLAT_TRISTRIPS ? 2 : type == PFGS_FLAT_LINESTRIPS ? 1 : 0;

    size_t total = 0;
    for (int s = 0; s < n; s++)
        total += strips[static_cast<size_t>(s)].size();
    void *arena = pfGetSharedArena();
    int *lengths = static_cast<int *>(pfMalloc(sizeof(int) * static_cast<size_t>(n), arena));
    float *coords = static_cast<float *>(pfMalloc(sizeof(float) * 3 * total, arena));
    // Normals of lines without their own stay off; every slot a set reads
    // is written (zero where nothing defines it).
    const bool normals = !(lines || type == PFGS_FLAT_LINESTRIPS) || vtxNormals;
    float *norms = normals ? static_cast<float *>(pfCalloc(3 * total, sizeof(float), arena)) : nullptr;
    float *uvs = tex ? static_cast<float *>(pfMalloc(sizeof(float) * 2 * total, arena)) : nullptr;
    // One colour for overall binding, one per strip for per-primitive, and one per vertex as the
    // upper bound for per-vertex.
    const size_t ncol = bind == PFGS_OVERALL ? 1 : bind == PFGS_PER_PRIM ? static_cast<size_t>(n) : total;
    float *cols = static_cast<float *>(pfCalloc(4 * ncol, sizeof(float), arena));
    // On any failed allocation the others are freed and null is returned, so the caller skips that
    // class.
    if (!lengths || !coords || (normals && !norms) || (tex && !uvs) || !cols) {
        for (void *p : {static_cast<void *>(lengths), static_cast<void *>(coords), static_cast<void *>(norms),
                        static_cast<void *>(uvs), static_cast<void *>(cols)})
            if (p)
                pfFree(p);
        return nullptr;
    }

    // _mgLoadVtxArrays
    size_t vi = 0, ni = 0, ci = 0;
    for (int s = 0; s < n; s++) {
        const mgStrip &st = strips[static_cast<size_t>(s)];
        lengths[s] = static_cast<int>(st.size());
        for (size_t k = 0; k < st.size(); k++) {
            const mgStripVtx &sv = st[k];
            const mgVtx *v = sv.vtx;
            coords[3 * vi] = v->x;
            coords[3 * vi + 1] = v->y;
            coords[3 * vi + 2] = v->z;
            if (uvs) {
                // Texture coordinates are read big-endian from the buffer, or zero for a vertex
                // without them.
                uvs[2 * vi] = v->uv ? plGetBEFloat(v->uv) : 0.0f;
                uvs[2 * vi + 1] = v->uv ? plGetBEFloat(v->uv + 4) : 0.0f;
            }
            vi++;
            const bool slot = static_cast<int>(k) >= skip;
            if (norms && slot) {
                // The vertex's own normal is preferred, then the triangle normal carried by the
                // strip; a slot with neither keeps the zero from pfCalloc.
                if (vtxNormals && v->normal) {
                    for (int c = 0; c < 3; c++)
                        norms[3 * ni + c] = plGetBEFloat(v->normal + 4 * c);
                } else if (sv.normal) {
                    for (int c = 0; c < 3; c++)
                        norms[3 * ni + c] = sv.normal[c];
                }
                ni++;
            }
            // Per-vertex binding writes a colour at every slot vertex, per-primitive at each
            // strip's first vertex, and overall only at the first vertex of the first strip. A
            // per-vertex colour uses the vertex's index when it is not negative, otherwise the
            // face's.
            const bool colour = bind == PFGS_PER_VERTEX ? slot : (k == 0 && (bind == PFGS_PER_PRIM || s == 0));
            if (colour) {
                float *out = cols + 4 * ci;
                if (bind == PFGS_OVERALL && overallSmc)
                    memcpy(out, smc, sizeof smc);
                else
                    shadedColour(sv.face, bind == PFGS_PER_VERTEX && v->color >= 0 ? v->color : faceColourIndex(sv.face),
                                 out);
                ci++;
            }
        }
    }

    pfGeoSet *g = pfNewGSet(arena);
    // The geometry set takes the arrays built above, and every counted set adds to mgst->nGSets.
    pfGSetPrimType(g, type);
    pfGSetNumPrims(g, n);
    pfGSetPrimLengths(g, lengths);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(g, PFGS_TEXCOORD2, tex ? PFGS_PER_VERTEX : PFGS_OFF, uvs, nullptr);
    pfGSetAttr(g, PFGS_NORMAL3, norms ? PFGS_PER_VERTEX : PFGS_OFF, norms, nullptr);
    pfGSetAttr(g, PFGS_COLOR4, bind, cols, nullptr);
    mgst->nGSets++;
    return g;
}

// Turns each geode record with a geode and faces into classes, then each class by draw type: 0, 1
// and 4 are triangulated and stripped, 2 and 3 become line strips, and 8 to 10 become light points
// under the record's parent. Any other type is warned about and skipped.
void _mgMakeGSets(void)
{
    ksList *recs = mgst->geodeRecs;
    for (int r = 0; r < recs->getNum(); r++) {
        mgGeodeRec *rec = static_cast<mgGeodeRec *>((*recs)[r]);
        if (!rec->geode || !rec->first)
            continue;
        matchPolys(rec);
        int bbIndex = 0;
        for (mgPoly *head : classes) {
            const int draw = mgFaceDraw(head->face);
            int n = 0, type = PFGS_TRISTRIPS;
            if (draw == 0 || draw == 1 || draw == 4) {
                // The pool and every member vertex's triangle list are cleared first, so strips
                // are built only from this class's triangles.
                triPool.clear();
                for (mgPoly *p = head; p; p = p->next)
                    for (mgVtxLink *l = p->first; l; l = l->next)
                        if (l->vtx->tris)
                            l->vtx->tris->reset();
                for (mgPoly *p = head; p; p = p->next) {
                    _mgCheckCoincident(p);
                    // The count is checked after _mgCheckCoincident has run on the polygon; faces
                    // left with fewer than 3 vertices are warned about and skipped.
                    if (p->numVerts < 3) {
                        ksNotify(KS_NFY_WARN, 0, "Less than 3 verticies in polygon : \"%s\"",
                                 mgFaceId(p->face).c_str());
                        continue;
                    }
                    _mgMakeTriList(p, &triPool);
                }
                n = _mgMakeTriStrips(&triPool, &stripList);
            } else if (draw == 2 || draw == 3) {
                n = _mgMakeLineStrips(head, &stripList);
                type = PFGS_LINESTRIPS;
            } else if (draw >= 8 && draw <= 10) {
                _mgMakeLightPoints(rec->parent, head);
                continue;
            } else {
                ksNotify(KS_NFY_WARN, 0, "Unknown polygon drawmode : \"%s\"", mgFaceId(head->face).c_str());
                continue;
            }
            pfGeoSet *g = _mgMakeGSet(stripList, n, type);
            if (!g)
                continue;
            // The whole class takes the geostate of its head face.
            pfGSetGState(g, _mgMakeGState(head->face));
            // Template-2 sets go to billboards with index 0, 1, 2; index 0 starts a new billboard
            // node, so every three such sets share one. The count restarts at 0 for each record.
            if (head->face[MGF_TEMPLATE] == 2) {
                _mgMakeBboard(rec, g, bbIndex);
                bbIndex++;
            } else {
                pfAddGSet(rec->geode, g);
            }
            if (bbIndex >= 3)
                bbIndex = 0;
        }
    }
    // The pool is emptied once all records are done.
    triPool.clear();
}
