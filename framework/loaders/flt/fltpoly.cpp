// Faces and their vertices: the records of an object (or of a run of
// faces outside any object) become polygon records with links to shared
// vertices. Faces are fixed up in the buffer as they are read (old-format
// fields, white, default material, undefined textures, the light kind);
// subfaces become decal layers. Nothing here builds geometry: that waits
// until the whole file is read.
#include "fltint.h"

#include "ksbase.h"
#include "kslist.h"

#include "layer.h"
#include "pfscene.h"
#include "prmem.h"
#include "prtex.h"
#include "prxform.h"

#include <cmath>
#include <cstring>

namespace {

// Vertices made from old vertex records in this file, for matching.
std::vector<mgVtx *> oldVtxs;
// Triangle lists of vertices, kept from file to file.
std::vector<ksList *> triLists;
// Count of triLists handed out since the last _mgResetVtxTris; lists from this index on are free
// and are reset before being handed out again.
size_t triListsUsed = 0;

// The magnification filters that ask for a detail texture.
bool isDetailFilter(int f) { return f == 0x250 || f == 0x260; }

// Records that may sit between an object, a face or a run and their contents without ending them,
// so _mgConvPolys passes over them instead of stopping.
bool isAncillary(int op)
{
    return op == MG_COMMENT || op == MG_MATRIX || op == MG_REPLICATE || op == MG_VECTOR || (op >= 42 && op <= 48) ||
           op == MG_BBOX || op == MG_BBOX_D || (op >= 76 && op <= 82);
}

// Subface pushes and pops bracket the decal faces of the face before them; a vertex list names
// palette vertices by offset.
enum { MG_PUSH_SUBFACE = 19, MG_POP_SUBFACE = 20, MG_VTXLIST = 72 };

// The record at `at`, or false when it does not fit the buffer.
bool recAt(uint8_t *at, mgRec *r)
{
    // A record needs at least its four-byte header. A length under 4 would never advance a walk,
    // and one past mgBufEnd would read beyond the buffer.
    if (mgBufEnd - at < 4)
        return false;
    *r = mgRecAt(at);
    return r->len >= 4 && r->len <= static_cast<size_t>(mgBufEnd - at);
}

// Rewrites one face record in the buffer before its vertices are read, so later passes read its
// colour, material and texture fields as already settled.
void faceFixes(uint8_t *f)
{
    // Files before revision 12 lack these fields, so they are set to "none". The detail field
    // 0xFFFF reads back as -1 through mgFaceS16, which skips the detail branch below.
    if (mgst->revision < 12) {
        f[MGF_TEXWHITE] = 0;
        plPutBE16(f + MGF_DETAIL, 0xFFFF);
        plPutBE16(f + MGF_TRANSP, 0);
        plPutBE32(f + MGF_IRMTL, 0);
    }
    // The header's byte 63, when present, makes every textured face white; otherwise the face's
    // own flag decides.
    const bool white = (mgst->header.p && mgst->header.has(63, 1) && mgst->header.p[63]) || f[MGF_TEXWHITE];
    if (white && mgFaceS16(f, MGF_TEXTURE) != -1)
        plPutBE16(f + MGF_COLOR, 4152);

    // Example: m = -1 is not converted and is stored as 64. m = 70 is converted, then replaced by
    // 64. m = 5 with an empty slot borrows the slot-64 material.
    const int m = mgFaceS16(f, MGF_MATERIAL);
    if (m != -1)
        _mgConvMaterial(m);
    if (m < 0 || m >= 64)
        plPutBE16(f + MGF_MATERIAL, 64);
    else if (!mgst->mtls[m])
        mgst->mtls[m] = mgst->mtls[64];

    const int t = mgFaceS16(f, MGF_TEXTURE);
    if (t == -1)
        return;
    // An undefined texture leaves the face untextured (0xFFFF reads as -1), so no later pass looks
    // it up again.
    if (_mgConvTxt(t) != 0 || !mgst->texs[t]) {
        ksNotify(KS_NFY_WARN, 0, "Polygon \"%s\" uses undefined texture %d", mgFaceId(f).c_str(), t);
        plPutBE16(f + MGF_TEXTURE, 0xFFFF);
        return;
    }
    pfTexture *tex = mgst->texs[t];
    pfTexture *detail = pfGetTexDetailTex(tex);
    const int mag = pfGetTexFilter(tex, PFTEX_MAGFILTER);
    // A detail index of 0 or more means the face asks for a detail texture. The checks then test
    // the texture's existing detail and its magnification filter.
    const int d = mgFaceS16(f, MGF_DETAIL);
    if (d >= 0) {
        pfTexture *dt = nullptr;
        if (_mgConvTxt(d) != 0 || !mgst->texs[d])
            ksNotify(KS_NFY_WARN, 0, "Polygon \"%s\" uses undefined detail texture %d", mgFaceId(f).c_str(), d);
        else
            dt = mgst->texs[d];
        if (detail && detail != dt)
            ksNotify(KS_NFY_WARN, 0, "Texture %d has two defined detail texures (detail texture id %d)", t, d);
        // The texture is shared by every face that uses it, so only the first valid detail is
        // attached. Later faces naming another one only get the warning above.
        if (isDetailFilter(mag)) {
            if (!detail && dt)
                pfTexDetail(tex, -1, dt);
        } else {
            ksNotify(KS_NFY_WARN, 0, "Polygon\"%s\" has detail texure but has wrong texture magfilter",
                     mgFaceId(f).c_str());
            // The filter change is made on the shared texture, so it holds for every face using
            // it.
            pfTexFilter(tex, PFTEX_MAGFILTER, PFTEX_BILINEAR);
        }
    } else if (isDetailFilter(mag)) {
        ksNotify(KS_NFY_WARN, 0, "Polygon\"%s\" has detail texture magfilter but has no detail texture",
                 mgFaceId(f).c_str());
        pfTexFilter(tex, PFTEX_MAGFILTER, PFTEX_BILINEAR);
    }
}

// A light face's kind follows from a vector record after it and from a
// second colour.
void lightKind(mgPoly *p, int vectorFlag)
{
    uint8_t *f = p->face;
    // Only draw types 8 to 10 are light kinds. The result is 8 without a vector record, 9 with one
    // and no alternate colour (0xFFFF), and 10 with both. This runs after each vertex record, so a
    // vector record before the vertices decides it.
    const int dt = mgFaceDraw(f);
    if (dt < 8 || dt > 10)
        return;
    f[MGF_DRAWTYPE] = !vectorFlag ? 8 : mgFaceU16(f, MGF_ALTCOLOR) == 0xFFFF ? 9 : 10;
}

mgVtx *newVtx(void)
{
    // The triangle list is cleared so that _mgVtxTris hands this vertex a fresh list instead of a
    // pooled element's old one.
    mgVtx *v = static_cast<mgVtx *>(_mgNextStruct(mgst->vtxPool));
    if (v)
        v->tris = nullptr;
    return v;
}

// The palette vertex a vertex-list entry names, or NULL when the offset
// is not the start of a palette vertex record made in this file.
mgVtx *paletteVtx(int32_t off)
{
    const mgRec &pal = mgst->vtxPal;
    // The offset is relative to the palette's start and must leave room for the 16-byte fixed
    // part, which holds the opcode, the length and the ordinal at byte 8.
    if (!pal.p || off < 0 || !pal.has(static_cast<uint32_t>(off), 16))
        return nullptr;
    uint8_t *p = pal.p + off;
    const int op = plGetBE16(p);
    const uint32_t len = plGetBE16(p + 2);
    if (op < MG_VTX_C || op > MG_VTX_CT || len < 16 || !pal.has(static_cast<uint32_t>(off), len))
        return nullptr;
    const double ord = plGetBEDouble(p + 8);
    // The negated test also rejects NaN. Example: palVtxBase 100 and ordinal 3 give pool element
    // 103.
    if (!(ord >= 0) || ord >= mgst->numPalVtx)
        return nullptr;
    return static_cast<mgVtx *>(_mgGetListEl(mgst->vtxPool, mgst->palVtxBase + static_cast<int>(ord)));
}

void link(mgPoly *poly, mgVtx *v)
{
    // When the link pool is exhausted the vertex is dropped and the face keeps fewer vertices;
    // nothing reports it.
    mgVtxLink *l = static_cast<mgVtxLink *>(_mgNextStruct(mgst->linkPool));
    if (!l)
        return;
    l->vtx = v;
    l->next = nullptr;
    if (poly->last)
        poly->last->next = l;
    else
        poly->first = l;
    poly->last = l;
    poly->numVerts++;
}

// Skips a subface block whose push-subface is at `at`: the position after
// its matching pop-subface, or NULL on a bad record.
uint8_t *skipSubfaces(uint8_t *at)
{
    // The first record is the push itself, so depth is 1 after it. Nested pushes and pops are
    // counted, and the walk stops after the pop that brings depth back to 0. Example: push, push,
    // pop, pop gives depths 1, 2, 1, 0.
    int depth = 0;
    mgRec r;
    while (mgBufEnd - at >= 4) {
        if (!recAt(at, &r))
            return nullptr;
        if (r.opcode() == MG_PUSH_SUBFACE)
            depth++;
        else if (r.opcode() == MG_POP_SUBFACE)
            depth--;
        at += r.len;
        if (depth == 0)
            return at;
    }
    return at;
}

} // namespace

// The face name is 8 bytes at offset 4 and need not be terminated; strnlen stops at the field's
// end.
std::string mgFaceId(const uint8_t *f)
{
    const char *p = reinterpret_cast<const char *>(f + 4);
    return std::string(p, strnlen(p, 8));
}

// Lists are made lazily, one per vertex, and kept from file to file. A reused list is reset so it
// holds nothing from its last owner.
ksList *_mgVtxTris(mgVtx *v)
{
    if (v->tris)
        return v->tris;
    if (triListsUsed == triLists.size())
        triLists.push_back(new ksList(3));
    ksList *l = triLists[triListsUsed++];
    l->reset();
    return v->tris = l;
}

// Only the counter is reset. Any vertex still pointing at a list will see that list reset and
// refilled when it is handed out again.
void _mgResetVtxTris(void) { triListsUsed = 0; }

void _mgResetOldVtxs(void) { oldVtxs.clear(); }

// Linear search over the vertices made from old records in this file. A match needs position,
// normal and uv within 0.001, the same presence of normal and uv, and an equal colour. Otherwise a
// new pooled vertex copies c.
mgVtx *_mgMatchVtxs(const mgVtx &c)
{
    // Example: 1.0005 and 1.0 are near; 1.002 and 1.0 are not.
    auto near = [](float a, float b) { return !(a - b > 0.001f || a - b < -0.001f); };
    float cn[3] = {0, 0, 0}, ct[2] = {0, 0};
    for (int i = 0; c.normal && i < 3; i++)
        cn[i] = plGetBEFloat(c.normal + 4 * i);
    for (int i = 0; c.uv && i < 2; i++)
        ct[i] = plGetBEFloat(c.uv + 4 * i);
    for (mgVtx *v : oldVtxs) {
        if (!near(v->x, c.x) || !near(v->y, c.y) || !near(v->z, c.z))
            continue;
        if (!v->normal != !c.normal || !v->uv != !c.uv)
            continue;
        // Neighbouring faces of different colours keep their own.
        if (v->color != c.color)
            continue;
        bool same = true;
        for (int i = 0; same && v->normal && i < 3; i++)
            same = near(plGetBEFloat(v->normal + 4 * i), cn[i]);
        for (int i = 0; same && v->uv && i < 2; i++)
            same = near(plGetBEFloat(v->uv + 4 * i), ct[i]);
        if (same)
            return v;
    }
    mgVtx *v = newVtx();
    if (!v)
        return nullptr;
    // The copy would overwrite the pooled vertex's tris field, so the value newVtx set is put
    // back.
    ksList *keep = v->tris;
    *v = c;
    v->tris = keep;
    oldVtxs.push_back(v);
    return v;
}

// kind: the opcode of an old vertex record, or 0 for a palette vertex
// record `r` (already checked).
int _mgConvVtx(mgPoly *poly, mgRec r, int kind)
{
    mgVtx *v = nullptr;
    if (kind == 0) {
        v = paletteVtx(static_cast<int32_t>(r.p - mgst->vtxPal.p));
    } else {
        // Indexed by kind - 7 for records 7, 8 and 9: the shortest length, the length that carries
        // uv, and where the uv starts. Example: kind 8 needs 20 bytes and has uv only at length
        // 28, read from byte 20.
        static const uint32_t need[3] = {16, 20, 32}, withUv[3] = {24, 28, 40}, uvAt[3] = {16, 20, 32};
        const int k = kind - 7;
        if (r.len < need[k]) {
            ksNotify(KS_NFY_WARN, 0, "Vertex record of %u bytes in polygon \"%s\" is too short: skipped", r.len,
                     mgFaceId(poly->face).c_str());
            return -1;
        }
        // Coordinates are signed 32-bit integers, passed through _mgApplyProjD before being
        // narrowed to float.
        double x = static_cast<int32_t>(plGetBE32(r.p + 4)), y = static_cast<int32_t>(plGetBE32(r.p + 8)),
               z = static_cast<int32_t>(plGetBE32(r.p + 12));
        _mgApplyProjD(&x, &y, &z);
        mgVtx c;
        c.x = static_cast<float>(x);
        c.y = static_cast<float>(y);
        c.z = static_cast<float>(z);
        // Kind 7 has no colour field; the others keep a signed 16-bit index at byte 18.
        c.color = kind == 7 ? -1 : static_cast<int16_t>(plGetBE16(r.p + 18));
        c.normal = nullptr;
        if (kind == 9) {
            for (int i = 0; i < 3; i++) {
                // Each integer component is divided by 2^30 and written back as a float over the
                // same bytes, so c.normal can point into the record like a palette normal.
                const float n = static_cast<float>(static_cast<int32_t>(plGetBE32(r.p + 20 + 4 * i)) / 1073741824.0);
                plPutBEFloat(r.p + 20 + 4 * i, n);
            }
            c.normal = r.p + 20;
        }
        c.uv = nullptr;
        // Only the exact uv length counts. Any other length clears the whole face's texture, so
        // one vertex without uv leaves the face untextured.
        if (r.len == withUv[k])
            c.uv = r.p + uvAt[k];
        else
            plPutBE16(poly->face + MGF_TEXTURE, 0xFFFF);
        c.tris = nullptr;
        v = _mgMatchVtxs(c);
    }
    if (!v)
        return -1;
    link(poly, v);
    return 0;
}

uint8_t *_mgConvPolys(mgGeodeRec *rec, uint8_t *at, pfLayer *layer, int run)
{
    // cur is the face that receives vertex records. beforeCur is its predecessor in rec's chain,
    // kept so cur can be unlinked when it becomes a layer's base.
    mgPoly *cur = nullptr, *beforeCur = nullptr;
    pfLayer *curLayer = nullptr; // the layer the current face became the base of
    int vectorFlag = 0;
    // A subface call starts inside the push-subface it was given. Its pop then drops level to 0
    // and returns, as does the pop-subface.
    int level = layer ? 1 : 0;
    // Runs and subface calls hold faces at once; an object must first see its push.
    bool opened = layer != nullptr || run;
    mgRec r;
    while (mgBufEnd - at >= 4) {
        if (!recAt(at, &r))
            return nullptr;
        const int op = r.opcode();
        if (!opened) {
            // An object's own ancillary records, then its contents; an
            // object without contents ends at the next record.
            if (op == MG_PUSH)
                opened = true;
            else if (!isAncillary(op))
                return at;
        } else if (run && level == 0 && op != MG_FACE && op != MG_PUSH && !isAncillary(op)) {
            // The record is not consumed: at still points at it, so the caller's walk handles it.
            return at;
        }
        switch (op) {
        case MG_FACE: {
            cur = nullptr;
            curLayer = nullptr;
            // cur stays null, so the vertex records after a short face are skipped with a warning.
            if (r.len < MG_FACE_LEN) {
                ksNotify(KS_NFY_WARN, 0, "Face record of %u bytes in \"%s\" is too short: skipped", r.len,
                         mgst->path.c_str());
                break;
            }
            // An exhausted pool ends the whole conversion with nullptr.
            mgPoly *p = static_cast<mgPoly *>(_mgNextStruct(mgst->polyPool));
            if (!p)
                return nullptr;
            *p = mgPoly{r.p, 0, nullptr, nullptr, nullptr};
            beforeCur = rec->last;
            if (rec->last)
                rec->last->next = p;
            else
                rec->first = p;
            rec->last = p;
            rec->numPolys++;
            cur = p;
            // The fixes run before any vertex, so a texture cleared here or by a later vertex
            // record is final for the face.
            faceFixes(r.p);
            vectorFlag = 0;
            // Template values above 5 become 0.
            if (r.p[MGF_TEMPLATE] > 5)
                r.p[MGF_TEMPLATE] = 0;
            break;
        }
        case MG_VTXLIST:
        case 7:
        case 8:
        case 9:
            if (!cur) {
                ksNotify(KS_NFY_WARN, 0, "Vertex record before any face in \"%s\": skipped", mgst->path.c_str());
                break;
            }
            if (op == MG_VTXLIST) {
                // Offsets are 4-byte entries after the 4-byte header; a trailing partial entry is
                // ignored. Example: length 16 gives offsets at bytes 4, 8 and 12.
                for (uint32_t o = 4; o + 4 <= r.len; o += 4) {
                    const int32_t off = static_cast<int32_t>(plGetBE32(r.p + o));
                    mgVtx *v = paletteVtx(off);
                    if (!v) {
                        ksNotify(KS_NFY_WARN, 0, "Vertex offset %d in polygon \"%s\" names no vertex: skipped", off,
                                 mgFaceId(cur->face).c_str());
                        continue;
                    }
                    link(cur, v);
                }
            } else {
                _mgConvVtx(cur, r, op);
            }
            lightKind(cur, vectorFlag);
            break;
        case MG_VECTOR: vectorFlag = 1; break;
        case MG_PUSH: level++; break;
        case MG_POP:
            level--;
            // A run goes on after each face's own subtree; its parent's
            // pop ended it above.
            if (level <= 0 && !run)
                return at + r.len;
            break;
        case MG_PUSH_SUBFACE: {
            // Inside a subface call every push-subface, nested or not, adds another decal geode to
            // the given layer. At top level, the current face's layer is reused, or one is made.
            pfLayer *lay = layer ? layer : curLayer;
            if (!lay) {
                if (!cur) {
                    ksNotify(KS_NFY_WARN, 0, "Subfaces before any face in \"%s\": skipped", mgst->path.c_str());
                    // at already points past the block, so the loop continues without adding
                    // r.len.
                    at = skipSubfaces(at);
                    if (!at)
                        return nullptr;
                    continue;
                }
                // The layer goes under the geode's parent. Under a switch the geode is first
                // wrapped in a new group that takes its child slot, so the layer sits beside it
                // inside that slot.
                if (pfIsExactType(rec->parent, pfGetSwitchClassType())) {
                    pfGroup *g = pfNewGroup();
                    pfReplaceChild(static_cast<pfGroup *>(rec->parent), rec->geode, g);
                    pfAddChild(g, rec->geode);
                    rec->parent = g;
                }
                lay = pfNewLayer();
                pfAddChild(static_cast<pfGroup *>(rec->parent), lay);
                pfGeode *base = pfNewGeode();
                pfAddChild(lay, base);
                // A property value of -1 selects PFDECAL_BASE_FAST; any other value is used as the
                // mode.
                const int mode = static_cast<int>(_ksGetDbProp(KSFLT_DECAL_MODE));
                pfLayerMode(lay, mode == -1 ? PFDECAL_BASE_FAST : mode);
                // The face, the last of the object's chain, leaves it for
                // the base's.
                mgPoly *prev = beforeCur;
                if (prev)
                    prev->next = cur->next;
                else
                    rec->first = cur->next;
                if (rec->last == cur)
                    rec->last = prev;
                // The face now belongs only to the base geode's record (one polygon), so the
                // object's count drops by one.
                rec->numPolys--;
                cur->next = nullptr;
                mgGeodeRec *b = static_cast<mgGeodeRec *>(_mgNextStruct(mgst->geodePool));
                if (!b)
                    return nullptr;
                *b = mgGeodeRec{base, lay, 1, cur, cur};
                mgst->geodeRecs->add(b);
                // Slot 2 links each geode to its record; the layer post-passes read it back.
                _mgUserData(base, 2, b);
                mgst->nLayers++;
                // A later push-subface of the same face adds a decal to this layer instead of
                // making another.
                curLayer = lay;
            }
            pfGeode *decal = pfNewGeode();
            pfAddChild(lay, decal);
            mgGeodeRec *d = static_cast<mgGeodeRec *>(_mgNextStruct(mgst->geodePool));
            if (!d)
                return nullptr;
            *d = mgGeodeRec{decal, lay, 0, nullptr, nullptr};
            mgst->geodeRecs->add(d);
            _mgUserData(decal, 2, d);
            // The recursive call consumes the decal faces up to the matching pop-subface and
            // returns the position after it.
            at = _mgConvPolys(d, at + r.len, lay, 0);
            if (!at)
                return nullptr;
            continue;
        }
        case MG_POP_SUBFACE:
            // At top level a stray pop-subface is ignored.
            if (layer)
                return at + r.len;
            break;
        default: break;
        }
        at += r.len;
    }
    return at;
}
