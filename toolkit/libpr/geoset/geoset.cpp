// The geometry set record: its attributes and bindings, the counts and the
// bound it keeps, comparison and copy, and the flat functions.
#include "geoset.h"

#include "cyclebuf.h"
#include "dlist.h"
#include "geostate.h"
#include "hit.h"
#include "list.h"
#include "notify.h"
#include "state.h"
#include "stateglob.h"
#include "type.h"

#include <cstring>

pfType *pfGeoSet::classType;

namespace {

// The table is indexed by attribute number: colour, normal, texture coordinate, coordinate. This
// is the order of the range that setAttr admits before it indexes here, so an attribute that
// passed that check always finds its own cycle-buffer flag.
constexpr uint16_t kCBufBit[4] = {PFGS_FLAG_CBUF_COLOR, PFGS_FLAG_CBUF_NORMAL, PFGS_FLAG_CBUF_TEXCOORD,
                                  PFGS_FLAG_CBUF_COORD};
// Colour and normal bindings each take two bits of bindBits at their own shift. The mask keeps a
// written value from spilling into the neighbouring field and picks the field back out on a read.
constexpr int kBindMask = 3;

// Held as plain function pointers so that pr_refGSet can apply one action, taking a reference,
// dropping it or dropping it with deletion, to every object the set holds.
int (*const kRef)(void *) = &pfMemory::ref;
int (*const kUnref)(void *) = &pfMemory::unref;
int (*const kUnrefDelete)(void *) = &pfMemory::unrefDelete;

// A three-way comparison that uses only operator<, so it serves integers, floats and addresses
// alike. Two floats that are unordered with each other compare as equal here.
template <class T> int order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Relies on the primitive type constants being contiguous from PFGS_POINTS to PFGS_WF_POLYS, since
// the draw tables are indexed by them.
bool isValidType(int type)
{
    return type >= PFGS_POINTS && type <= PFGS_WF_POLYS;
}

// The filled type a wireframe form stands for, and back.
uint16_t filledForm(uint16_t type)
{
    // getPrimType reports through this, so a set stored as PFGS_WF_QUADS answers PFGS_QUADS. Any
    // type without a wireframe form comes back unchanged.
    switch (type) {
    case PFGS_WF_TRIS: return PFGS_TRIS;
    case PFGS_WF_QUADS: return PFGS_QUADS;
    case PFGS_WF_TRISTRIPS: return PFGS_TRISTRIPS;
    case PFGS_FLAT_WF_TRISTRIPS: return PFGS_FLAT_TRISTRIPS;
    case PFGS_WF_POLYS: return PFGS_POLYS;
    default: return type;
    }
}

// A cycle buffer, one of its copies, or a copy's data.
bool isCycled(void *p)
{
    // The three tests catch the data of one process's copy, a pfCycleMemory, and the pfCycleBuffer
    // itself. A null pointer is never cycled.
    return p && (pfCycleBuffer::getCBuffer(p) || pfMemory::isOfType(p, pfCycleMemory::classType) ||
                 pfMemory::isOfType(p, pfCycleBuffer::classType));
}

// The first n primitive lengths added up; no lengths count as none.
int64_t sumLengths(const int32_t *len, int n)
{
    // Adds into 64 bits so that many long strips cannot overflow before clampInt narrows the
    // total. For example, lengths {4, 5} with n = 2 give 9.
    int64_t s = 0;
    if (len)
        for (int i = 0; i < n; i++)
            s += len[i];
    return s;
}

// The entries the draw routines read for the first n strips or polygons:
// max(L - lead, 0) each, lead being the vertices of a strip that carry no
// flat colour or normal (0 for the vertices themselves). A negative or too
// short length reads nothing, so a colour table checked against this count
// is never read past its end.
int64_t sumEntries(const int32_t *len, int n, int lead)
{
    // Worked case: FLAT_TRISTRIPS lengths {4, 1, 5} with lead 2 give 2 + 0 + 3 = 5 colour entries.
    int64_t s = 0;
    if (len)
        for (int i = 0; i < n; i++)
            s += len[i] > lead ? len[i] - lead : 0;
    return s;
}

// Counts derived in 64 bits saturate at the int32 limits instead of wrapping to a negative value.
int32_t clampInt(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

} // namespace

// ------------------------------------------------------------ the object

void pfGeoSet::init(void)
{
    // Idempotent: later calls return at once, so the type and the draw tables are built only once.
    // The parent class is set up first because the new pfType names it as its parent.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfGeoSet", 1);
    _pfInitGSetDrawFuncs();
}

// The three slot indices start as PFGS_SLOT_BAD, and pr_computeIndex sets them in the body.
// PFGS_FLAG_NOLISTID is set because no GL list id has been allocated yet, so the destructor frees
// none unless pr_allocListId later takes one.
pfGeoSet::pfGeoSet()
    : drawIndex(PFGS_SLOT_BAD), hlIndex(PFGS_SLOT_BAD), funcIndex(PFGS_SLOT_BAD), gsetFlags(PFGS_FLAG_NOLISTID),
      numPrims(0), primType(PFGS_POINTS), bindBits(PFGS_BIND_NONINDEXED), colorList(nullptr), normalList(nullptr),
      texCoordList(nullptr), coordList(nullptr), colorIndex(nullptr), normalIndex(nullptr), texCoordIndex(nullptr),
      coordIndex(nullptr), primLengths(nullptr), lineWidth(0.0f), pntSize(0.0f), gstate(nullptr), glListVersion(_pfNewListVersion()),
      glListId(0), isectMask(0xffffffffu), isectCache(nullptr), numIsectTris(0), numVerts(0), numGLPrims(0),
      hlight(nullptr), drawBin(-1), gstateIsIndex(0)
{
    type = classType;
    pfMakeEmptyBox(&bbox);
    // Done after type and bbox are set and with every list still null, so the draw slots are
    // chosen for an empty, non-indexed POINTS set.
    pr_computeIndex();
}

pfGeoSet::~pfGeoSet()
{
    // Only an id that pr_allocListId actually took is returned.
    if (!(gsetFlags & PFGS_FLAG_NOLISTID))
        _pfDelId(glListId);
    // Drops every list, index list and primitive-length array held, and the geostate too when it
    // is held by pointer rather than by index.
    pr_refGSet(kUnrefDelete);
    // A highlight that only sets held goes with the last of them.
    pfMemory::unrefDelete(hlight);
    pr_freeCache();
}

// ------------------------------------------------------ primitives

// After an edit of the primitives: counts, bound and the intersection
// cache's planes no longer describe the set.
void pfGeoSet::pr_invalidate(void)
{
    // Counts are recomputed lazily by pr_computeCounts when next needed. A bound marked static by
    // setBound survives edits.
    gsetFlags |= PFGS_FLAG_COUNTSSTALE;
    if (!(gsetFlags & PFGS_FLAG_STATICBOUND))
        gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_BBOXVALID);
    pr_freeCache();
}

void pfGeoSet::setNumPrims(int n)
{
    // No check on n. Counts, bound and cache are only marked stale here and are rebuilt on next
    // use.
    numPrims = n;
    pr_invalidate();
}

void pfGeoSet::setPrimType(int t)
{
    // A type outside the tables would be drawn through a slot past their end.
    if (!isValidType(t)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::setPrimType() Unknown primitive type %d.", t);
        return;
    }
    primType = static_cast<uint16_t>(t);
    // The wireframe mapping applied for the old type no longer holds, so it is cleared for the
    // draw setup to redo.
    gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_WFMAPPED);
    // The FLAT_ types turn flat shading on. Nothing here turns it off again; that is setDrawMode's
    // PFGS_DRAW_FLAT.
    if (t == PFGS_FLAT_LINESTRIPS || t == PFGS_FLAT_TRISTRIPS || t == PFGS_FLAT_WF_TRISTRIPS)
        gsetFlags |= PFGS_FLAG_FLATSHADE;
    // The flag update must precede pr_computeIndex, which picks the draw slot from type, flags and
    // bindings together.
    pr_flatCompute();
    pr_computeIndex();
    pr_invalidate();
}

int pfGeoSet::getPrimType(void) const
{
    return filledForm(primType);
}

void pfGeoSet::setPrimLengths(int *lengths)
{
    // Rejected before any reference changes hands, so the set keeps its previous lengths.
    if (isCycled(lengths)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::setPrimLengths() CycleBuffered length arrays not yet supported.");
        return;
    }
    // The reference is taken before the old one is dropped, so passing the array already held does
    // not free it in between.
    pfMemory::ref(lengths);
    pfMemory::unref(primLengths);
    primLengths = lengths;
    pr_invalidate();
}

// ------------------------------------------------------ attributes

void pfGeoSet::setAttr(int attr, int bind, void *list, unsigned short *index)
{
    // Apart from colour, an attribute without a list is switched off whatever binding was asked
    // for. A colour may keep its binding with no list.
    if (!list && attr != PFGS_COLOR4)
        bind = PFGS_OFF;
    // Returns before anything is referenced or stored, leaving the attribute as it was.
    if (isCycled(index)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::setAttr() CycleBuffered index lists not yet supported.");
        return;
    }
    // The slots are still recomputed on this path, although nothing was stored.
    if (attr < PFGS_COLOR4 || attr > PFGS_COORD3) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::setAttr() Unrecognized pfGeoSet attribute type %d\n", attr);
        pr_computeIndex();
        return;
    }
    // Cleared first, then set again below only if the new list is cycle-buffered, so replacing a
    // cycle buffer with plain memory drops the flag.
    gsetFlags &= static_cast<uint16_t>(~kCBufBit[attr]);
    // A cycle buffer is kept as itself, whichever copy's data was given, so
    // every process draws its own copy.
    if (pfCycleBuffer *cb = pfCycleBuffer::getCBuffer(list)) {
        list = cb;
        gsetFlags |= kCBufBit[attr];
    } else if (list && pfMemory::isOfType(list, pfCycleBuffer::classType)) {
        gsetFlags |= kCBufBit[attr];
    }
    // Both new objects are referenced before the old ones are unreferenced, which keeps a list
    // passed again for the same attribute alive.
    pfMemory::ref(list);
    pfMemory::ref(index);

    void **slot = nullptr;
    uint16_t **islot = nullptr;
    // Clears the two-bit field at shift and writes the new binding there. For example,
    // PFGS_PER_PRIM into the colour field leaves the normal field untouched.
    auto setBits = [this](int shift, int value) {
        bindBits = static_cast<uint16_t>((bindBits & ~(kBindMask << shift)) | ((value & kBindMask) << shift));
    };
    switch (attr) {
    case PFGS_COLOR4:
        slot = &colorList;
        islot = &colorIndex;
        setBits(PFGS_BIND_COLOR_SHIFT, bind);
        break;
    case PFGS_NORMAL3:
        slot = &normalList;
        islot = &normalIndex;
        setBits(PFGS_BIND_NORMAL_SHIFT, bind);
        break;
    case PFGS_TEXCOORD2:
        slot = &texCoordList;
        islot = &texCoordIndex;
        // Texture coordinates have a single bit: any binding other than PFGS_PER_VERTEX turns them
        // off.
        if (bind == PFGS_PER_VERTEX)
            bindBits |= PFGS_BIND_TEXCOORD;
        else
            bindBits &= static_cast<uint16_t>(~PFGS_BIND_TEXCOORD);
        break;
    default:
        // Coordinates have no binding bits, and getAttrBind always reports them as per vertex.
        // Only the bound and the cache depend on them here.
        slot = &coordList;
        islot = &coordIndex;
        if (!(gsetFlags & PFGS_FLAG_STATICBOUND))
            gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_BBOXVALID);
        // Planes cached from the old coordinates would be tested instead.
        pr_freeCache();
        break;
    }
    pfMemory::unref(*slot);
    pfMemory::unref(*islot);
    *slot = list;
    *islot = index;
    // Only colour and normal bindings decide whether anything varies per vertex under flat
    // shading.
    if (attr == PFGS_COLOR4 || attr == PFGS_NORMAL3)
        pr_flatCompute();
    pr_computeIndex();
}

int pfGeoSet::getAttrBind(int attr) const
{
    switch (attr) {
    case PFGS_COLOR4: return (bindBits >> PFGS_BIND_COLOR_SHIFT) & kBindMask;
    case PFGS_NORMAL3: return (bindBits >> PFGS_BIND_NORMAL_SHIFT) & kBindMask;
    // The one texture bit reads back as per vertex or off, never per primitive or overall.
    case PFGS_TEXCOORD2: return (bindBits & PFGS_BIND_TEXCOORD) ? PFGS_PER_VERTEX : PFGS_OFF;
    case PFGS_COORD3: return PFGS_PER_VERTEX;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::getAttrBind() Unrecognized pfGeoSet binding type %d\n", attr);
        return -1;
    }
}

namespace {
void *resolved(void *list, bool cycled)
{
    // For a cycle buffer this is the current process's copy, so each caller sees the data it draws
    // from.
    return cycled ? static_cast<pfCycleBuffer *>(list)->getCurData() : list;
}
} // namespace

void pfGeoSet::getAttrLists(int attr, void **list, unsigned short **index) const
{
    void *l;
    uint16_t *i;
    switch (attr) {
    case PFGS_COLOR4: l = colorList; i = colorIndex; break;
    case PFGS_NORMAL3: l = normalList; i = normalIndex; break;
    case PFGS_TEXCOORD2: l = texCoordList; i = texCoordIndex; break;
    case PFGS_COORD3: l = coordList; i = coordIndex; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::getAttrLists() Unrecognized pfGeoSet attr type %d\n", attr);
        return;
    }
    // The stored pointer is the cycle buffer itself, so it is resolved before being handed out.
    // The index list is never cycle-buffered because setAttr refuses that.
    if (list)
        *list = resolved(l, gsetFlags & kCBufBit[attr]);
    if (index)
        *index = i;
}

void *pfGeoSet::pr_getList(int attr) const
{
    switch (attr) {
    case PFGS_COLOR4: return resolved(colorList, gsetFlags & PFGS_FLAG_CBUF_COLOR);
    case PFGS_NORMAL3: return resolved(normalList, gsetFlags & PFGS_FLAG_CBUF_NORMAL);
    case PFGS_TEXCOORD2: return resolved(texCoordList, gsetFlags & PFGS_FLAG_CBUF_TEXCOORD);
    case PFGS_COORD3: return resolved(coordList, gsetFlags & PFGS_FLAG_CBUF_COORD);
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::pr_getList() Unrecognized pfGeoSet attr  type %d\n", attr);
        return nullptr;
    }
}

int pfGeoSet::getAttrRange(int attr, int *min, int *max) const
{
    // The count follows the binding. An unrecognised attribute gets -1 from getAttrBind, falls to
    // the default below and counts zero.
    const int bind = getAttrBind(attr);
    const bool flatAttr = attr == PFGS_COLOR4 || attr == PFGS_NORMAL3;
    int64_t n = 0;
    switch (bind) {
    case PFGS_PER_VERTEX: {
        // Under the FLAT_ types the first vertex of a line strip, or the first two of a triangle
        // strip, carries no colour or normal. Only those two attributes skip the lead, while
        // texture coordinates and coordinates count every vertex.
        int lead = 0;
        if (flatAttr && primType == PFGS_FLAT_LINESTRIPS)
            lead = 1;
        else if (flatAttr && (primType == PFGS_FLAT_TRISTRIPS || primType == PFGS_FLAT_WF_TRISTRIPS))
            lead = 2;
        switch (primType) {
        case PFGS_POINTS: n = numPrims; break;
        case PFGS_LINES: n = 2 * int64_t{numPrims}; break;
        case PFGS_TRIS: case PFGS_WF_TRIS: n = 3 * int64_t{numPrims}; break;
        case PFGS_QUADS: case PFGS_WF_QUADS: n = 4 * int64_t{numPrims}; break;
        // Every strip and polygon type counts from the primitive lengths. With no lengths array
        // the count is zero.
        default: n = sumEntries(primLengths, numPrims, lead); break;
        }
        break;
    }
    case PFGS_PER_PRIM: n = numPrims; break;
    case PFGS_OVERALL: n = 1; break;
    default: n = 0; break;
    }
    const int count = clampInt(n);
    const uint16_t *idx = nullptr;
    // In a non-indexed set the entries are read in order, so no index scan is needed.
    if (count > 0 && !(bindBits & PFGS_BIND_NONINDEXED)) {
        switch (attr) {
        case PFGS_COLOR4: idx = colorIndex; break;
        case PFGS_NORMAL3: idx = normalIndex; break;
        case PFGS_TEXCOORD2: idx = texCoordIndex; break;
        default: idx = coordIndex; break;
        }
    }
    if (count <= 0 || !idx) {
        // A set with no entries, or whose entries are addressed in order
        // (also an attribute without its own index list in an indexed set,
        // which cannot be drawn anyway).
        if (min)
            *min = 0;
        if (max)
            *max = -1;
        return count;
    }
    // The caller asked only for the count, so the index scan is skipped.
    if (!min && !max)
        return count;
    // Scans the first count index entries. Indices {7, 2, 9} give min 2 and max 9, and the
    // starting values hold only until the first entry is read.
    int lo = 65535, hi = 0;
    for (int i = 0; i < count; i++) {
        lo = idx[i] < lo ? idx[i] : lo;
        hi = idx[i] > hi ? idx[i] : hi;
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return count;
}

void pfGeoSet::pr_flatCompute(void)
{
    // PFGS_FLAG_NOVARYING is set when neither colour nor normal is bound per vertex.
    // pr_computeIndex reads it after this has run.
    const int c = (bindBits >> PFGS_BIND_COLOR_SHIFT) & kBindMask;
    const int n = (bindBits >> PFGS_BIND_NORMAL_SHIFT) & kBindMask;
    if (c == PFGS_PER_VERTEX || n == PFGS_PER_VERTEX)
        gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_NOVARYING);
    else
        gsetFlags |= PFGS_FLAG_NOVARYING;
}

// ------------------------------------------------------ draw modes

void pfGeoSet::pr_allocListId(void)
{
    // Allocates at most once. The id is kept after compiled mode is turned off and freed only by
    // the destructor.
    if (gsetFlags & PFGS_FLAG_NOLISTID) {
        gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_NOLISTID);
        glListId = _pfNewId();
    }
}

void pfGeoSet::setDrawMode(int mode, int on)
{
    auto flag = [this, on](uint16_t bit) {
        if (on)
            gsetFlags |= bit;
        else
            gsetFlags &= static_cast<uint16_t>(~bit);
    };
    switch (mode) {
    case PFGS_DRAW_FLAT: flag(PFGS_FLAG_FLATSHADE); break;
    case PFGS_DRAW_WIREFRAME: flag(PFGS_FLAG_WIREFRAME); break;
    // Turning compiled mode on or off takes a fresh list version.
    case PFGS_DRAW_COMPILED:
        flag(PFGS_FLAG_COMPILED);
        pr_allocListId();
        glListVersion = _pfNewListVersion();
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::setDrawMode() Unknown mode %ld.", static_cast<long>(mode));
        break;
    }
    // Run on every path, even for an unknown mode, so the flags and draw slot stay consistent with
    // each other.
    pr_flatCompute();
    pr_computeIndex();
}

int pfGeoSet::getDrawMode(int mode) const
{
    switch (mode) {
    case PFGS_DRAW_FLAT: return (gsetFlags & PFGS_FLAG_FLATSHADE) ? 1 : 0;
    case PFGS_DRAW_WIREFRAME: return (gsetFlags & PFGS_FLAG_WIREFRAME) ? 1 : 0;
    case PFGS_DRAW_COMPILED: return (gsetFlags & PFGS_FLAG_COMPILED) ? 1 : 0;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::getDrawMode() Unknown mode %ld.", static_cast<long>(mode));
        return -1;
    }
}

// --------------------------------------------- geostate and highlight

void pfGeoSet::setGState(pfGeoState *gs)
{
    // Referenced before the old pointer is dropped. While an index was in use, the field held no
    // pointer to drop.
    pfMemory::ref(gs);
    if (!gstateIsIndex)
        pfMemory::unref(gstate);
    gstateIsIndex = 0;
    gstate = gs;
}

void pfGeoSet::setGStateIndex(int index)
{
    // The pointer held until now is let go, as setGState would.
    if (!gstateIsIndex)
        pfMemory::unref(gstate);
    // A negative index switches back to pointer mode with no geostate and no reference held.
    if (index >= 0) {
        gstateIsIndex = 1;
        gstateIndex = index;
    } else {
        gstateIsIndex = 0;
        gstate = nullptr;
    }
}

int pfGeoSet::getGStateIndex(void) const
{
    return gstateIsIndex ? static_cast<int>(gstateIndex) : -1;
}

pfGeoState *pfGeoSet::pr_resolveGState(const pfList *table) const
{
    if (!gstateIsIndex)
        return gstate;
    // An index outside the table, or no table at all, resolves to no geostate rather than reading
    // past the list.
    if (!table || gstateIndex < 0 || gstateIndex >= table->getNum())
        return nullptr;
    return static_cast<pfGeoState *>(table->get(static_cast<int>(gstateIndex)));
}

void pfGeoSet::setHlight(pfHighlight *hl)
{
    // The old sentinel 1 names no highlight; drawing would take it for one.
    if (reinterpret_cast<uintptr_t>(hl) == 1)
        hl = nullptr;
    // Same order as the other setters: reference the new object first, so setting the same
    // highlight again does not free it.
    pfMemory::ref(hl);
    pfMemory::unref(hlight);
    hlight = hl;
    pr_computeIndex();
}

// -------------------------------------------------- counts and bound

void pfGeoSet::pr_computeCounts(void)
{
    // Stores vertex and GL primitive counts. Quads count two triangles each, and strips one
    // segment or triangle per vertex past their first one or two. An unknown type returns early
    // with the stale flag still set.
    const int n = numPrims;
    int64_t verts, prims;
    switch (primType) {
    case PFGS_POINTS: verts = n; prims = n; break;
    case PFGS_LINES: verts = 2 * int64_t{n}; prims = n; break;
    case PFGS_TRIS: case PFGS_WF_TRIS: verts = 3 * int64_t{n}; prims = n; break;
    case PFGS_QUADS: case PFGS_WF_QUADS: verts = 4 * int64_t{n}; prims = 2 * int64_t{n}; break;
    case PFGS_LINESTRIPS: case PFGS_FLAT_LINESTRIPS:
        verts = sumLengths(primLengths, n);
        // Line strips: lengths {3, 4} give 7 vertices and 7 - 2 = 5 segments.
        prims = primLengths ? verts - n : 0;
        break;
    case PFGS_TRISTRIPS: case PFGS_FLAT_TRISTRIPS: case PFGS_POLYS: case PFGS_WF_TRISTRIPS:
    case PFGS_FLAT_WF_TRISTRIPS: case PFGS_WF_POLYS:
        verts = sumLengths(primLengths, n);
        // Triangle strips and polygons: lengths {4, 5} give 9 vertices and 9 - 4 = 5 triangles.
        prims = primLengths ? verts - 2 * int64_t{n} : 0;
        break;
    default:
        return;
    }
    numVerts = clampInt(verts);
    numGLPrims = clampInt(prims);
    gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_COUNTSSTALE);
}

int pfGeoSet::pr_getNumVerts(void) const
{
    switch (primType) {
    case PFGS_POINTS: return numPrims;
    case PFGS_LINES: return clampInt(2 * int64_t{numPrims});
    case PFGS_TRIS: case PFGS_WF_TRIS: return clampInt(3 * int64_t{numPrims});
    case PFGS_QUADS: case PFGS_WF_QUADS: return clampInt(4 * int64_t{numPrims});
    case PFGS_LINESTRIPS: case PFGS_TRISTRIPS: case PFGS_FLAT_LINESTRIPS: case PFGS_FLAT_TRISTRIPS: case PFGS_POLYS:
    case PFGS_WF_TRISTRIPS: case PFGS_FLAT_WF_TRISTRIPS: case PFGS_WF_POLYS:
        return clampInt(sumLengths(primLengths, numPrims));
    default:
        pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfGeoSet::pr_getNumVerts - Primitive type Unknown: %d ", primType);
        return -1;
    }
}

void pfGeoSet::pr_computeBound(void)
{
    // numVerts must be current before it is used as the loop bound below.
    if (gsetFlags & PFGS_FLAG_COUNTSSTALE)
        pr_computeCounts();
    const auto *coords = static_cast<const pfVec3 *>(pr_getList(PFGS_COORD3));
    // Without primitives, coordinates or vertices there is nothing to bound.
    if (numPrims <= 0 || !coords || numVerts <= 0) {
        pfMakeEmptyBox(&bbox);
        gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_BBOXVALID);
        return;
    }
    // Goes through coordIndex whenever one is held, so the box covers the vertices the draw reads,
    // not the whole coordinate array.
    auto at = [&](int i) -> const pfVec3 & { return coords[coordIndex ? coordIndex[i] : i]; };
    pfVec3 lo = at(0), hi = at(0);
    // Starting both corners at the first vertex makes lo never exceed hi. A value below lo
    // therefore cannot also be above hi, so the else is enough.
    for (int i = 1; i < numVerts; i++) {
        const pfVec3 &p = at(i);
        for (int k = 0; k < 3; k++) {
            if (p[k] < lo[k])
                lo[k] = p[k];
            else if (p[k] > hi[k])
                hi[k] = p[k];
        }
    }
    bbox.min = lo;
    bbox.max = hi;
    gsetFlags |= PFGS_FLAG_BBOXVALID;
}

void pfGeoSet::setBound(const _pfBox *box, int mode)
{
    // A given box is taken as valid as it stands. Without one the box is computed from the
    // coordinates, which may leave it invalid if there are none.
    if (box) {
        bbox = *box;
        gsetFlags |= PFGS_FLAG_BBOXVALID;
    } else {
        pr_computeBound();
    }
    // A static bound is not cleared by later edits of primitives or coordinates.
    if (mode == PFGS_BOUND_STATIC)
        gsetFlags |= PFGS_FLAG_STATICBOUND;
    else
        gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_STATICBOUND);
}

int pfGeoSet::getBound(_pfBox *box)
{
    // Recomputes on demand. When there is nothing to bound, the empty box is returned and the flag
    // stays clear.
    if (!(gsetFlags & PFGS_FLAG_BBOXVALID))
        pr_computeBound();
    if (box)
        *box = bbox;
    return (gsetFlags & PFGS_FLAG_STATICBOUND) ? PFGS_BOUND_STATIC : PFGS_BOUND_DYNAMIC;
}

void pfGeoSet::setIsectMask(unsigned mask, int setMode, int bitOp)
{
    if (!(gsetFlags & PFGS_FLAG_BBOXVALID))
        pr_computeBound();
    // The flags are independent bits. Asking for both a free and a rebuild ends with a freshly
    // built cache.
    if (setMode & PFTRAV_FREE_CACHE)
        pr_freeCache();
    if (setMode & PFTRAV_IS_CACHE) {
        pr_freeCache();
        pr_computeCache();
    }
    // PF_MASK_SET and PF_MASK_OR are recognised. Any other bitOp ANDs the mask in.
    if (setMode & PFTRAV_SET_MASK) {
        if (bitOp == PF_MASK_SET)
            isectMask = mask;
        else if (bitOp == PF_MASK_OR)
            isectMask |= mask;
        else
            isectMask &= mask;
    }
}

// ---------------------------------------------------------- queries

int pfGeoSet::query(unsigned which, void *dst)
{
    // The stored counts are refreshed before they are read.
    if (gsetFlags & PFGS_FLAG_COUNTSSTALE)
        pr_computeCounts();
    int32_t v;
    switch (which) {
    // Types that draw no filled surface report zero triangles. Quads report two per quad, because
    // numGLPrims counts them that way.
    case PFGS_QUERY_NUM_TRIS:
        v = (primType == PFGS_POINTS || primType == PFGS_LINES || primType == PFGS_LINESTRIPS ||
             primType == PFGS_FLAT_LINESTRIPS)
                ? 0
                : numGLPrims;
        break;
    case PFGS_QUERY_NUM_VERTS:
        v = numVerts;
        break;
    default:
        // Callers ask for lists of answers and skip what a set cannot tell.
        return 0;
    }
    // Answers of a multi-query are packed, so dst need not be aligned.
    memcpy(dst, &v, sizeof v);
    return static_cast<int>(sizeof v);
}

int pfGeoSet::mQuery(const unsigned *which, void *dst)
{
    int total = 0;
    // Reads a zero-terminated list of questions and packs the answers back to back. For
    // {PFGS_QUERY_NUM_TRIS, PFGS_QUERY_NUM_VERTS, 0} it writes 8 bytes and returns 8.
    for (; *which; which++)
        total += query(*which, static_cast<char *>(dst) + total);
    return total;
}

// -------------------------------------------------- compare and copy

void pfGeoSet::pr_refGSet(int (*fn)(void *)) const
{
    // The order is the same for reference and release. The geostate is touched only in pointer
    // mode, because in index mode the field is not an object.
    fn(colorList);
    fn(normalList);
    fn(texCoordList);
    fn(coordList);
    fn(colorIndex);
    fn(normalIndex);
    fn(texCoordIndex);
    fn(coordIndex);
    fn(primLengths);
    if (!gstateIsIndex)
        fn(gstate);
}

int pfGeoSet::compare(const pfMemory *other) const
{
    // The parent's ordering comes first, so this set's fields only break ties.
    if (int r = parentCompare(other))
        return r;
    const auto *o = static_cast<const pfGeoSet *>(other);
    // Lists are ordered by identity, not content: two sets sharing the same arrays compare equal
    // on them.
    auto addr = [](const void *p) { return reinterpret_cast<uintptr_t>(p); };
    int r;
    if ((r = order(gsetFlags, o->gsetFlags)) || (r = order(numPrims, o->numPrims)) ||
        (r = order(primType, o->primType)) || (r = order(bindBits, o->bindBits)) ||
        (r = order(addr(colorList), addr(o->colorList))) || (r = order(addr(normalList), addr(o->normalList))) ||
        (r = order(addr(texCoordList), addr(o->texCoordList))) || (r = order(addr(coordList), addr(o->coordList))) ||
        (r = order(addr(colorIndex), addr(o->colorIndex))) || (r = order(addr(normalIndex), addr(o->normalIndex))) ||
        (r = order(addr(texCoordIndex), addr(o->texCoordIndex))) ||
        (r = order(addr(coordIndex), addr(o->coordIndex))) || (r = order(addr(primLengths), addr(o->primLengths))) ||
        (r = order(lineWidth, o->lineWidth)) || (r = order(pntSize, o->pntSize)) || (r = order(drawBin, o->drawBin)))
        return r;
    if (!gstateIsIndex) {
        // The word as a signed integer, whatever the other set holds in it.
        if ((r = order(gstateIndex, o->gstateIndex)))
            return r;
        if (gstate && (r = gstate->compare(o->gstate)))
            return r;
    }
    // The box takes part only when this set's bound is valid.
    if (gsetFlags & PFGS_FLAG_BBOXVALID) {
        for (int k = 0; k < 3; k++)
            if ((r = order(bbox.min[k], o->bbox.min[k])))
                return r;
        for (int k = 0; k < 3; k++)
            if ((r = order(bbox.max[k], o->bbox.max[k])))
                return r;
    }
    // Compared as signed, so a mask with the top bit set sorts before one without.
    if ((r = order(static_cast<int32_t>(isectMask), static_cast<int32_t>(o->isectMask))))
        return r;
    // Highlights are compared through pfMemory when both sets have one. A set without one sorts
    // before a set with one.
    if (hlight)
        return o->hlight ? pfMemory::compare(hlight, o->hlight) : 1;
    return o->hlight ? -1 : 0;
}

int pfGeoSet::copy(const pfMemory *src)
{
    // Fields are copied only when the parent copy returns 2. Any other result is passed back to
    // the caller unchanged.
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfGeoSet *>(src);
    // The source's objects are referenced before this set's are released. An object both sets
    // share therefore never drops to zero in between.
    s->pr_refGSet(kRef);
    pr_refGSet(kUnref);

    // The slot indices are copied rather than recomputed; they match because type, bindings and
    // flags are copied with them.
    drawIndex = s->drawIndex;
    hlIndex = s->hlIndex;
    funcIndex = s->funcIndex;
    // The GL list id belongs to this set, so does the note that it has none.
    gsetFlags = static_cast<uint16_t>((s->gsetFlags & ~PFGS_FLAG_NOLISTID) | (gsetFlags & PFGS_FLAG_NOLISTID));
    gstateIsIndex = s->gstateIsIndex;
    numPrims = s->numPrims;
    primType = s->primType;
    bindBits = s->bindBits;
    colorList = s->colorList;
    normalList = s->normalList;
    texCoordList = s->texCoordList;
    coordList = s->coordList;
    colorIndex = s->colorIndex;
    normalIndex = s->normalIndex;
    texCoordIndex = s->texCoordIndex;
    coordIndex = s->coordIndex;
    primLengths = s->primLengths;
    lineWidth = s->lineWidth;
    pntSize = s->pntSize;
    drawBin = s->drawBin;
    gstateIndex = s->gstateIndex;
    bbox = s->bbox;
    isectMask = s->isectMask;

    pr_freeCache();
    // The cache is rebuilt as a separate copy of the source's, so freeing one set's cache leaves
    // the other's intact.
    if (s->isectCache && s->numIsectTris > 0 && pr_mallCache(s->numIsectTris))
        memcpy(isectCache, s->isectCache, sizeof(_prIsectTri) * static_cast<size_t>(s->numIsectTris));
    numIsectTris = s->numIsectTris;
    numVerts = s->numVerts;
    numGLPrims = s->numGLPrims;
    // Both sets hold the highlight now, and each lets go of it when it dies.
    pfMemory::ref(s->hlight);
    pfMemory::unref(hlight);
    hlight = s->hlight;
    // The copy takes a list version of its own, distinct from the source's.
    glListVersion = _pfNewListVersion();
    // Compiled mode may have come without an id of this set's own.
    if (gsetFlags & PFGS_FLAG_COMPILED)
        pr_allocListId();
    return 1;
}

// ------------------------------------------------------- flat functions

namespace {
bool have(const pfGeoSet *gset, const char *fn)
{
    // Every flat function goes through this. A null set gets a warning that names the calling
    // function, and the caller's fallback result.
    if (gset)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() NULL pfGeoSet*.", fn);
    return false;
}
} // namespace

pfGeoSet *pfNewGSet(void *arena)
{
    // Placement form with the arena, so the set is allocated from the memory the caller names.
    return new (arena) pfGeoSet;
}

pfType *pfGetGSetClassType(void)
{
    return pfGeoSet::classType;
}

void pfGSetNumPrims(pfGeoSet *gset, int n)
{
    if (have(gset, __func__))
        gset->setNumPrims(n);
}

int pfGetGSetNumPrims(const pfGeoSet *gset)
{
    // Getters answer -1, null, 0 or an all-ones mask for a null set, as each shows, after the
    // warning.
    return have(gset, __func__) ? gset->getNumPrims() : -1;
}

void pfGSetPrimType(pfGeoSet *gset, int type)
{
    if (have(gset, __func__))
        gset->setPrimType(type);
}

int pfGetGSetPrimType(const pfGeoSet *gset)
{
    return have(gset, __func__) ? gset->getPrimType() : -1;
}

void pfGSetPrimLengths(pfGeoSet *gset, int *lengths)
{
    if (have(gset, __func__))
        gset->setPrimLengths(lengths);
}

int *pfGetGSetPrimLengths(const pfGeoSet *gset)
{
    // Null rather than the address -1, which a caller testing for null
    // would follow.
    return have(gset, __func__) ? gset->getPrimLengths() : nullptr;
}

void pfGSetAttr(pfGeoSet *gset, int attr, int bind, void *list, unsigned short *index)
{
    if (have(gset, __func__))
        gset->setAttr(attr, bind, list, index);
}

int pfGetGSetAttrBind(const pfGeoSet *gset, int attr)
{
    return have(gset, __func__) ? gset->getAttrBind(attr) : -1;
}

void pfGetGSetAttrLists(const pfGeoSet *gset, int attr, void **list, unsigned short **index)
{
    if (have(gset, __func__))
        gset->getAttrLists(attr, list, index);
}

int pfGetGSetAttrRange(const pfGeoSet *gset, int attr, int *min, int *max)
{
    return have(gset, __func__) ? gset->getAttrRange(attr, min, max) : -1;
}

void pfGSetDrawMode(pfGeoSet *gset, int mode, int on)
{
    if (have(gset, __func__))
        gset->setDrawMode(mode, on);
}

int pfGetGSetDrawMode(const pfGeoSet *gset, int mode)
{
    return have(gset, __func__) ? gset->getDrawMode(mode) : -1;
}

void pfGSetGState(pfGeoSet *gset, pfGeoState *gstate)
{
    if (have(gset, __func__))
        gset->setGState(gstate);
}

pfGeoState *pfGetGSetGState(const pfGeoSet *gset)
{
    if (!have(gset, __func__))
        return nullptr;
    // An indexed geostate is looked up in the current display list's table when one is being
    // built, otherwise in the current global table.
    const pfDispList *dl = pfGetCurDList();
    return gset->pr_resolveGState(dl ? dl->gstateTable : pfCurGStateTable);
}

void pfGSetGStateIndex(pfGeoSet *gset, int index)
{
    if (have(gset, __func__))
        gset->setGStateIndex(index);
}

int pfGetGSetGStateIndex(const pfGeoSet *gset)
{
    return have(gset, __func__) ? gset->getGStateIndex() : -1;
}

void pfGSetHlight(pfGeoSet *gset, pfHighlight *hlight)
{
    if (have(gset, __func__))
        gset->setHlight(hlight);
}

pfHighlight *pfGetGSetHlight(const pfGeoSet *gset)
{
    return have(gset, __func__) ? gset->getHlight() : nullptr;
}

void pfGSetLineWidth(pfGeoSet *gset, float width)
{
    if (have(gset, __func__))
        gset->setLineWidth(width);
}

float pfGetGSetLineWidth(const pfGeoSet *gset)
{
    return have(gset, __func__) ? gset->getLineWidth() : 0.0f;
}

void pfGSetPntSize(pfGeoSet *gset, float size)
{
    if (have(gset, __func__))
        gset->setPntSize(size);
}

float pfGetGSetPntSize(const pfGeoSet *gset)
{
    return have(gset, __func__) ? gset->getPntSize() : 0.0f;
}

void pfGSetIsectMask(pfGeoSet *gset, unsigned mask, int setMode, int bitOp)
{
    if (have(gset, __func__))
        gset->setIsectMask(mask, setMode, bitOp);
}

unsigned pfGetGSetIsectMask(const pfGeoSet *gset)
{
    return have(gset, __func__) ? gset->getIsectMask() : 0xffffffffu;
}

void pfGSetDrawBin(pfGeoSet *gset, short bin)
{
    if (have(gset, __func__))
        gset->setDrawBin(bin);
}

int pfGetGSetDrawBin(const pfGeoSet *gset)
{
    return have(gset, __func__) ? gset->getDrawBin() : -1;
}

void pfGSetBBox(pfGeoSet *gset, _pfBox *box, int mode)
{
    if (have(gset, __func__))
        gset->setBound(box, mode);
}

int pfGetGSetBBox(pfGeoSet *gset, _pfBox *box)
{
    return have(gset, __func__) ? gset->getBound(box) : -1;
}

void pfDrawGSet(pfGeoSet *gset)
{
    if (have(gset, __func__))
        gset->draw();
}

int pfQueryGSet(pfGeoSet *gset, unsigned which, void *dst)
{
    return have(gset, __func__) ? gset->query(which, dst) : -1;
}

int pfMQueryGSet(pfGeoSet *gset, unsigned *which, void *dst)
{
    return have(gset, __func__) ? gset->mQuery(which, dst) : -1;
}

int pfGSetIsectSegs(pfGeoSet *gset, _pfSegSet *segSet, pfHit ***hits)
{
    return have(gset, __func__) ? gset->isect(segSet, hits) : -1;
}

void pfGSetPassFilter(unsigned mask)
{
    pfGeoSet::setPassFilter(mask);
}

unsigned pfGetGSetPassFilter(void)
{
    return pfGeoSet::getPassFilter();
}
