// Record converters: header, palettes, vertex palette, groups, levels of
// detail, objects, push and pop, degrees of freedom, instances and
// external references. Each converter checks the fields it reads against
// its record's length; a record too short for them is a format error.
#include "fltint.h"

#include "ksbase.h"
#include "ksdbm.h"
#include "kskernel.h"
#include "kslist.h"

#include "pfscene.h"
#include "prmem.h"

#include <cmath>
#include <cstring>

namespace {

// Where a node record attaches and where the records after the next push
// attach. A node before the first push hangs under the root.
pfGroup *parentOf(mgStack st)
{
    // Level 0 hangs under the file's root; at level 2 a node hangs under st[1], the node current
    // at level 1.
    const int l = mgst->level;
    return l > 0 ? static_cast<pfGroup *>(st[l - 1]) : mgst->root;
}
void setCurrent(mgStack st, pfNode *node)
{
    // The node becomes where records after the next push attach.
    st[mgst->level] = node;
}
// The records after the next push attach where this record's siblings do.
void passThrough(mgStack st)
{
    st[mgst->level] = parentOf(st);
}

// No bounds check: callers check the record's length for each offset first.
float f32(const mgRec &r, uint32_t off) { return plGetBEFloat(r.p + off); }
double f64(const mgRec &r, uint32_t off) { return plGetBEDouble(r.p + off); }
int32_t i32(const mgRec &r, uint32_t off) { return static_cast<int32_t>(plGetBE32(r.p + off)); }
int16_t i16(const mgRec &r, uint32_t off) { return static_cast<int16_t>(plGetBE16(r.p + off)); }

// Opcodes that _mgCheckNext steps over while looking for a node's following records.
bool isAncillaryPass(int op) { return (op >= 42 && op <= 48) || op == 51 || op == 74 || (op >= 76 && op <= 82); }

} // namespace

int _mgNodeName(pfNode *node, const mgRec &r)
{
    // The name takes bytes 4-11, so the record must hold them.
    if (!node || !r.has(4, 8))
        return -1;
    // A name that starts with o, l, g, d or p followed by a digit is not given to the node: "g12"
    // is skipped, "grass" names it.
    char name[9];
    memcpy(name, r.p + 4, 8);
    name[8] = '\0';
    // An unnamed node still takes its level's place: records under it
    // are not offered with a sibling named before it.
    if (!name[0] || (strchr("olgdp", name[0]) && name[1] >= '0' && name[1] <= '9')) {
        _mgSetCurrentNamedNode(nullptr);
        return -1;
    }
    pfNodeName(node, name);
    _mgSetCurrentNamedNode(node);
    return 0;
}

// Scans the records after r, checking each length against the buffer before reading it, and keeps
// the last comment, matrix, replicate and vector seen; it answers 0 at the first record it does
// not skip and -1 at a malformed record or the buffer's end, with the outputs kept either way.
int _mgCheckNext(mgRec r, mgRec *comment, mgRec *matrix, mgRec *replicate, mgRec *vector)
{
    *comment = *matrix = *replicate = *vector = mgRec{nullptr, 0};
    uint8_t *at = r.p + r.len;
    while (at < mgBufEnd) {
        if (mgBufEnd - at < 4)
            return -1;
        mgRec n = mgRecAt(at);
        if (n.len < 4 || n.len > static_cast<size_t>(mgBufEnd - at))
            return -1;
        switch (n.opcode()) {
        case MG_COMMENT: *comment = n; break;
        case MG_MATRIX: *matrix = n; break;
        case MG_REPLICATE: *replicate = n; break;
        case MG_VECTOR: *vector = n; break;
        default:
            if (!isAncillaryPass(n.opcode()))
                return 0;
        }
        at += n.len;
    }
    return -1;
}

void _mgReadMatrix(const mgRec &m, pfMatrix &out)
{
    // Row-major: i = 6 fills mat[1][2] from offset 28.
    for (int i = 0; i < 16; i++)
        out.mat[i / 4][i % 4] = f32(m, 4 + 4 * i);
    // Only the translation row is projected; the rotation rows stay as read.
    _mgApplyProj(&out.mat[3][0], &out.mat[3][1], &out.mat[3][2]);
}

int _mgConvHeader(mgRec r)
{
    // Bytes 4-63 must be present: the multiplier at 60 and the units byte at 62 lie within them.
    if (!r.has(4, 60))
        return MG_FORMAT;
    mgst->header = r;
    mgst->revision = i32(r, 12);
    double f = 1.0;
    // The units byte becomes metres per unit; an unknown code warns and counts as metres.
    switch (r.p[62]) {
    case 0: f = 1.0; break;
    case 1: f = 1000.0; break;
    case 4: f = 0.3048; break;
    case 5: f = 0.0253807; break;
    case 8: f = 1852.0; break;
    default:
        ksNotify(KS_NFY_WARN, 0, "Unknown vertex coordinate units %d in \"%s\": taken as metres", r.p[62],
                 mgst->path.c_str());
        break;
    }
    // A signed multiplier: -10 with feet gives 0.3048 / 10 = 0.03048 metres per unit, and 10 gives
    // 3.048.
    const int v = i16(r, 60);
    if (v < 0)
        f /= -v;
    else
        f *= v;
    mgst->unitScale = f;
    mgst->dbm = ksGetDbm(0);
    // A header too short for offset 92 counts as projection 0.
    mgst->projection = r.has(92, 4) ? i32(r, 92) : 0;
    switch (mgst->projection) {
    case 4:
        // UTM needs two doubles, at 224 and 232.
        if (!r.has(224, 16))
            return MG_FORMAT;
        ksNotify(KS_NFY_DEBUG, 0, "Using UTM projection.");
        if (mgst->dbm) {
            ksProp(mgst->dbm, KSDBM_LCS, 204);
            ksDbmInitUTM(mgst->dbm, f64(r, 224), f64(r, 232), 0);
        }
        break;
    case 5:
        ksNotify(KS_NFY_DEBUG, 0, "Using Geodetic projection.");
        if (mgst->dbm)
            ksProp(mgst->dbm, KSDBM_LCS, 201);
        break;
    case 6:
        ksNotify(KS_NFY_DEBUG, 0, "Using Geocentric projection.");
        if (mgst->dbm)
            ksProp(mgst->dbm, KSDBM_LCS, 201);
        break;
    default: break;
    }
    // For revisions below 12 byte 63 is zeroed in the buffer, so later readers of the header see 0
    // there.
    if (mgst->revision < 12)
        r.p[63] = 0;
    return MG_OK;
}

int _mgConvCTable(mgRec r)
{
    // Only the record is kept; colours are read from it later.
    mgst->colors = r;
    return MG_OK;
}

int _mgConvMTable(mgRec r)
{
    mgst->materials = r;
    return MG_OK;
}

// One material of the per-material form: index at 4, lighting values from
// 24 on.
int _mgConvMaterialRec(mgRec r)
{
    if (!r.has(0, 84))
        return MG_FORMAT;
    // Indices outside 0-63 are dropped; a later record with the same index replaces an earlier
    // one.
    const int32_t index = i32(r, 4);
    if (index >= 0 && index < 64)
        mgst->mtlRecs[index] = r.p;
    return MG_OK;
}

// Takes the palette's total length from offset 4 and appends each vertex record to the vertex
// pool; palVtxBase marks where this file's vertices start in that pool.
int _mgConvVtxPool(uint8_t **cursor)
{
    mgRec pal = mgRecAt(*cursor);
    if (!pal.has(4, 4))
        return MG_FORMAT;
    const uint32_t total = plGetBE32(pal.p + 4);
    // The total must cover at least the palette header and must fit in the rest of the buffer.
    if (total < pal.len || total > static_cast<size_t>(mgBufEnd - pal.p))
        return MG_FORMAT;
    mgst->vtxPal = mgRec{pal.p, total};
    uint8_t *end = pal.p + total;
    uint8_t *at = pal.p + pal.len;
    double ordinal = 0;
    mgst->palVtxBase = _mgGetNumListEl(mgst->vtxPool);
    mgst->numPalVtx = 0;
    while (end - at >= 4) {
        mgRec v = mgRecAt(at);
        const int op = v.opcode();
        // The first non-vertex record inside the palette ends the walk, but the cursor still moves
        // past the whole total.
        if (op < MG_VTX_C || op > MG_VTX_CT)
            break;
        // Minimum lengths in opcode order from MG_VTX_C; the normal at 32 and the uv at 32 or 44
        // fall inside them.
        static const uint32_t need[] = {40, 44, 52, 40};
        if (v.len < need[op - MG_VTX_C] || v.len > static_cast<size_t>(end - at))
            return MG_FORMAT;
        mgVtx *x = static_cast<mgVtx *>(_mgNextStruct(mgst->vtxPool));
        if (!x)
            return MG_FORMAT;
        double px = f64(v, 8), py = f64(v, 16), pz = f64(v, 24);
        _mgApplyProjD(&px, &py, &pz);
        x->x = static_cast<float>(px);
        x->y = static_cast<float>(py);
        x->z = static_cast<float>(pz);
        // Flag 0x2000 says the vertex has no colour.
        x->color = (plGetBE16(v.p + 6) & 0x2000) ? -1 : i16(v, 4);
        x->normal = (op == MG_VTX_CN || op == MG_VTX_CNT) ? v.p + 32 : nullptr;
        x->uv = op == MG_VTX_CNT ? v.p + 44 : op == MG_VTX_CT ? v.p + 32 : nullptr;
        x->tris = nullptr;
        // The x field is overwritten with the vertex's ordinal only after the position has been
        // read, so the third vertex gets 2.0; normal and uv stay pointers into the buffer.
        plPutBEDouble(v.p + 8, ordinal);
        ordinal += 1;
        mgst->numPalVtx++;
        at += v.len;
    }
    *cursor = end;
    return MG_OK;
}

int _mgConvGroup(mgStack st, mgRec r)
{
    // Groups need the flags at 16; the other records here need 12 bytes.
    if (!r.has(0, r.opcode() == MG_GROUP ? 20 : 12))
        return MG_FORMAT;
    mgRec comment, matrix, rep, vec;
    _mgCheckNext(r, &comment, &matrix, &rep, &vec);
    if (matrix.p && !matrix.has(4, 64))
        return MG_FORMAT;
    if (rep.p && !rep.has(4, 2))
        return MG_FORMAT;
    pfGroup *node;
    if (r.opcode() == MG_SWITCH) {
        node = static_cast<pfGroup *>(pfNewSwitch());
        _mgUserData(node, 1, r.p);
    } else {
        const uint32_t flags = plGetBE32(r.p + 16);
        // Either of the two top flag bits makes a sequence, which takes precedence over a matrix:
        // 0x40000000 cycles, and 0x20000000 alone swings.
        if (flags & 0x60000000u) {
            pfSequence *seq = pfNewSeq();
            pfSeqTime(seq, -1, 0.033);
            pfSeqInterval(seq, (flags & 0x40000000u) ? PFSEQ_CYCLE : PFSEQ_SWING, 0, -1);
            pfSeqDuration(seq, 1.0f, -1);
            pfSeqMode(seq, PFSEQ_START);
            node = static_cast<pfGroup *>(seq);
        } else if (matrix.p) {
            pfMatrix m;
            _mgReadMatrix(matrix, m);
            node = static_cast<pfGroup *>(pfNewSCS(m));
        } else {
            node = pfNewGroup();
        }
    }
    _mgNodeName(node, r);
    // A replicated group with a matrix gets an extra group above it and a reference carrying both
    // records; a replicate without a matrix adds nothing.
    if (rep.p && matrix.p) {
        mgRef *ref = static_cast<mgRef *>(_mgNextStruct(mgst->refPool));
        if (!ref)
            return MG_FORMAT;
        *ref = mgRef{rep, matrix, nullptr};
        _mgAddRef(node, ref);
        pfGroup *extra = pfNewGroup();
        pfAddChild(parentOf(st), extra);
        pfAddChild(extra, node);
    } else {
        pfAddChild(parentOf(st), node);
    }
    setCurrent(st, node);
    return MG_OK;
}

namespace {
int makeLod(mgStack st, const mgRec &r, double in, double out, double cx, double cy, double cz)
{
    pfLOD *lod = pfNewLOD();
    _mgNodeName(lod, r);
    // Range 0 takes out and range 1 takes in, both scaled: in = 100 with feet gives 30.48.
    pfLODRange(lod, 0, static_cast<float>(out * mgst->unitScale));
    pfLODRange(lod, 1, static_cast<float>(in * mgst->unitScale));
    _mgApplyProjD(&cx, &cy, &cz);
    pfLODCenter(lod, pfVec3(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)));
    pfAddChild(parentOf(st), lod);
    // The LOD's child group, not the LOD, becomes current, so records after the push attach under
    // it.
    pfGroup *g = pfNewGroup();
    pfAddChild(lod, g);
    setCurrent(st, g);
    return MG_OK;
}
} // namespace

int _mgConvLod(mgStack st, mgRec r)
{
    if (!r.has(0, 40))
        return MG_FORMAT;
    // Integer fields, taken as floats first.
    float cx = static_cast<float>(i32(r, 28)), cy = static_cast<float>(i32(r, 32)), cz = static_cast<float>(i32(r, 36));
    return makeLod(st, r, static_cast<float>(i32(r, 12)), static_cast<float>(i32(r, 16)), cx, cy, cz);
}

int _mgConvLodD(mgStack st, mgRec r)
{
    if (!r.has(0, 64))
        return MG_FORMAT;
    return makeLod(st, r, f64(r, 16), f64(r, 24), f64(r, 40), f64(r, 48), f64(r, 56));
}

namespace {
// An object's matrix: a static transform under the object's parent,
// unless a replicate follows (then nothing).
int convMatrix(mgStack st, const mgRec &m)
{
    // Attaches to st[level], which the caller first points at the object's parent.
    if (!m.has(4, 64))
        return MG_FORMAT;
    mgRec comment, matrix, rep, vec;
    _mgCheckNext(m, &comment, &matrix, &rep, &vec);
    if (rep.p)
        return MG_OK;
    pfMatrix mat;
    _mgReadMatrix(m, mat);
    pfSCS *scs = pfNewSCS(mat);
    const int l = mgst->level;
    pfAddChild(static_cast<pfGroup *>(st[l]), scs);
    setCurrent(st, scs);
    return MG_OK;
}
} // namespace

int _mgConvObject(mgStack st, uint8_t **cursor, int hasObject)
{
    mgRec r = mgRecAt(*cursor);
    pfGroup *parent = parentOf(st);
    // Without an object record the faces start at the cursor, and the geode hangs straight under
    // the parent with no name.
    uint8_t *faces = *cursor;
    if (hasObject) {
        if (!r.has(0, 12))
            return MG_FORMAT;
        mgRec comment, matrix, rep, vec;
        _mgCheckNext(r, &comment, &matrix, &rep, &vec);
        if (matrix.p) {
            // passThrough must come first, because convMatrix attaches under st[level]; the new
            // transform then takes the geode.
            passThrough(st);
            if (convMatrix(st, matrix) == MG_FORMAT)
                return MG_FORMAT;
            parent = static_cast<pfGroup *>(st[mgst->level]);
        }
        faces = *cursor + r.len;
    }
    pfGeode *geode = pfNewGeode();
    if (hasObject)
        _mgNodeName(static_cast<pfNode *>(geode), r);
    pfAddChild(parent, geode);
    // The geode's record is kept so the post-passes can find it; _mgConvPolys moves the cursor
    // past its faces.
    mgGeodeRec *g = static_cast<mgGeodeRec *>(_mgNextStruct(mgst->geodePool));
    if (!g)
        return MG_FORMAT;
    *g = mgGeodeRec{geode, parent, 0, nullptr, nullptr};
    mgst->geodeRecs->add(g);
    uint8_t *next = _mgConvPolys(g, faces, nullptr, !hasObject);
    if (!next)
        return MG_FORMAT;
    *cursor = next;
    return MG_OK;
}

int _mgConvPush(mgStack st, mgRec)
{
    // The deepest level is MG_STACK-1; a push beyond it is a format error.
    if (mgst->level + 1 >= MG_STACK)
        return MG_FORMAT;
    mgst->level++;
    // Records after a push with no node record before it attach where
    // their parent's did.
    st[mgst->level] = st[mgst->level - 1];
    // The new level's named node is cleared, so a node named at that depth under an earlier parent
    // is not offered.
    if (mgst->level < MG_NAMED)
        _mgClearNamedNodes(mgst->level);
    return MG_OK;
}

int _mgConvPop(mgStack, mgRec)
{
    // A pop at level 0 is ignored.
    if (mgst->level > 0)
        mgst->level--;
    return MG_OK;
}

int _mgConvDof(mgStack st, mgRec)
{
    // The single-precision form builds no node; records after its push attach with its siblings.
    passThrough(st);
    return MG_OK;
}

int _mgConvDofD(mgStack st, mgRec r)
{
    // Revisions up to 12 take a plain DCS from a short record.
    if (mgst->revision <= 12) {
        if (!r.has(0, 12))
            return MG_FORMAT;
        pfDCS *dcs = pfNewDCS();
        _mgNodeName(static_cast<pfNode *>(dcs), r);
        pfAddChild(parentOf(st), dcs);
        setCurrent(st, static_cast<pfNode *>(dcs));
        return MG_OK;
    }
    if (!r.has(0, 368))
        return MG_FORMAT;
    double p[9];
    for (int i = 0; i < 9; i++)
        p[i] = f64(r, 16 + 8 * i);
    // An origin x of -1.0e8 marks the frame as unset.
    const bool unset = p[0] == -1.0e8;
    for (int i = 0; i < 9; i += 3)
        _mgApplyProjD(&p[i], &p[i + 1], &p[i + 2]);
    pfVec3 o(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    pfVec3 x(static_cast<float>(p[3]), static_cast<float>(p[4]), static_cast<float>(p[5]));
    pfVec3 pl(static_cast<float>(p[6]), static_cast<float>(p[7]), static_cast<float>(p[8]));
    pfVec3 ax, v;
    pfSubVec3(ax, x, o);
    pfSubVec3(v, pl, o);
    pfVec3 az;
    az.cross(ax, v);
    // A frame with no extent (axis or plane point on the origin, or the
    // three in a line) takes the default frame, as an unset one does.
    if (unset || ax.length() == 0.0f || v.length() == 0.0f || az.length() == 0.0f || !std::isfinite(az.length())) {
        o.set(0, 0, 0);
        ax.set(0.1f, 0, 0);
        v.set(0, 0.1f, 0);
    }
    ax.normalize();
    v.normalize();
    // The frame is rebuilt orthonormal: z from the normalised x axis and plane vector, then y as z
    // cross x, so y lies in the plane of the two.
    az.cross(ax, v);
    pfVec3 ay;
    ay.cross(az, ax);
    pfMatrix m(ax[0], ax[1], ax[2], 0, ay[0], ay[1], ay[2], 0, az[0], az[1], az[2], 0, o[0], o[1], o[2], 1);
    pfMatrix minv;
    // Outer frame, then DCS, then inverse frame: the DCS moves its children within the local frame
    // while they keep their own coordinates; the inner node becomes current.
    pfInvertFullMat(minv, m);
    double tx = f64(r, 168), ty = f64(r, 136), tz = f64(r, 104);
    _mgApplyProjD(&tx, &ty, &tz);
    _pfCoord c;
    c.xyz.set(static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tz));
    c.hpr.set(static_cast<float>(f64(r, 264)), static_cast<float>(f64(r, 200)), static_cast<float>(f64(r, 232)));
    float sx = static_cast<float>(f64(r, 360)), sy = static_cast<float>(f64(r, 328)), sz = static_cast<float>(f64(r, 296));
    // An all-zero scale counts as 1; if any axis is non-zero, the values stand as read, zeros
    // included.
    if (sx == 0 && sy == 0 && sz == 0)
        sx = sy = sz = 1;
    pfSCS *outer = pfNewSCS(m);
    pfDCS *dcs = pfNewDCS();
    _mgNodeName(static_cast<pfNode *>(dcs), r);
    pfSCS *inner = pfNewSCS(minv);
    // A uniform scale uses the coordinate and the scale; otherwise the DCS gets a full matrix with
    // the scale applied before the coordinate transform.
    if (sx == sy && sy == sz) {
        pfDCSCoord(dcs, &c);
        pfDCSScale(dcs, sx);
    } else {
        pfMatrix cm, sm;
        pfMakeCoordMat(cm, c);
        pfPreScaleMat(sm, sx, sy, sz, cm);
        pfDCSMat(dcs, sm);
    }
    pfAddChild(parentOf(st), outer);
    pfAddChild(static_cast<pfGroup *>(outer), dcs);
    pfAddChild(static_cast<pfGroup *>(dcs), inner);
    setCurrent(st, static_cast<pfNode *>(inner));
    return MG_OK;
}

int _mgConvInstDef(mgStack st, mgRec r)
{
    if (!r.has(6, 2))
        return MG_FORMAT;
    pfGroup *g = pfNewGroup();
    pfAddChild(parentOf(st), g);
    setCurrent(st, g);
    // fresh at 1 marks the definition as not yet referenced.
    mgInstDef *d = static_cast<mgInstDef *>(_mgNextStruct(mgst->instPool));
    if (!d)
        return MG_FORMAT;
    *d = mgInstDef{i16(r, 6), g, 1};
    return MG_OK;
}

int _mgConvInstRef(mgStack st, mgRec r)
{
    if (!r.has(6, 2))
        return MG_FORMAT;
    const int number = i16(r, 6);
    const int n = _mgGetNumListEl(mgst->instPool);
    for (int i = 0; i < n; i++) {
        mgInstDef *d = static_cast<mgInstDef *>(_mgGetListEl(mgst->instPool, i));
        if (d->number != number)
            continue;
        // The first reference after a definition adds nothing, as the definition's group is
        // already in the tree.
        if (d->fresh) {
            d->fresh = 0;
            return MG_OK;
        }
        // The index is written back in 16 bits, so it must fit in an int16.
        if (i > 32767)
            break;
        // The definition's number is replaced in the buffer by its pool index: number 7 at index 2
        // becomes 2.
        plPutBE16(r.p + 6, static_cast<uint16_t>(i));
        mgRef *ref = static_cast<mgRef *>(_mgNextStruct(mgst->refPool));
        if (!ref)
            return MG_FORMAT;
        *ref = mgRef{r, mgRec{nullptr, 0}, nullptr};
        _mgAddRef(parentOf(st), ref);
        return MG_OK;
    }
    // An unmatched number is refused rather than treated as a format error.
    ksNotify(KS_NFY_WARN, 0, "Flt error instance reference to unknown defintion : [%d]", number);
    return MG_REFUSED;
}

int _mgConvExtRef(mgStack st, mgRec r)
{
    // The file name from offset 4 must end with a NUL inside the record.
    if (!r.has(4, 1) || !memchr(r.p + 4, 0, r.len - 4))
        return MG_FORMAT;
    mgRef *ref = static_cast<mgRef *>(_mgNextStruct(mgst->refPool));
    if (!ref)
        return MG_FORMAT;
    *ref = mgRef{r, mgRec{nullptr, 0}, nullptr};
    _mgAddRef(parentOf(st), ref);
    return MG_OK;
}

int _mgConvUnknown(mgStack st, mgRec r)
{
    uint8_t *start = mgst->header.p;
    // An unknown record right after a push (a header with opcode MG_PUSH and length 4) passes the
    // push through to its siblings' parent with a warning; any other unknown record is skipped.
    if (start && r.p - start >= 4 && plGetBE16(r.p - 4) == MG_PUSH && plGetBE16(r.p - 2) == 4) {
        passThrough(st);
        ksNotify(KS_NFY_WARN, 0, "Unsupported Bead Opcode : [%d]", r.opcode());
    }
    return MG_OK;
}

