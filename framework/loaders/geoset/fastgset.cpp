// The geoset record: fixed part in section 2, lists in section 3.
#include "fastrec.h"

#include "ksbase.h"
#include "pfpipeline.h"
#include "prgeoset.h"
#include "prmem.h"
#include "endian.h"

#include <algorithm>
#include <cstring>

namespace {
// Floats in one element of attribute j. Write stores m elements of this many floats for a bound
// list, and Read takes m times this many four-byte floats.
const size_t kElemFloats[4] = {4, 3, 2, 3}; // colour, normal, texture coordinate, coordinate

// Primitive types whose vertex counts come from a lengths list. Write stores lengths only for
// these, and Read refuses them when they have primitives but no lengths.
bool hasLengths(int type)
{
    return type == PFGS_LINESTRIPS || type == PFGS_TRISTRIPS || type == PFGS_FLAT_LINESTRIPS ||
           type == PFGS_FLAT_TRISTRIPS || type == PFGS_POLYS;
}

// Elements a binding draws: 1, n or m.
int64_t countByBinding(int bind, int64_t n, int64_t m)
{
    // Example: two strips of 3 and 4 vertices give n=2 and m=7. PER_PRIM draws 2 elements,
    // PER_VERTEX draws 7, and OFF or an unknown binding draws 0, so no loop reads through it.
    switch (bind) {
    case PFGS_OVERALL: return 1;
    case PFGS_PER_PRIM: return n;
    case PFGS_PER_VERTEX: return m;
    default: return 0;
    }
}

// Items beyond this are refused: no geoset of the toolkit draws more.
const int64_t kMaxItems = int64_t(1) << 28;
} // namespace

// Vertices drawn by n primitives, computed in 64 bits so that 4*n cannot overflow. For example,
// TRIS with n=5 gives 15. Length types sum their lengths, and n=0 gives 0 without needing lengths.
// Any other type, or a negative n, gives -1.
int64_t ksFastGSet::getNumItems(int type, int n, const int32_t *lengths)
{
    if (n < 0)
        return -1;
    switch (type) {
    case PFGS_POINTS: return n;
    case PFGS_LINES: return 2 * int64_t(n);
    case PFGS_TRIS: return 3 * int64_t(n);
    case PFGS_QUADS: return 4 * int64_t(n);
    default:
        break;
    }
    if (!hasLengths(type))
        return -1;
    int64_t m = 0;
    for (int i = 0; i < n; i++) {
        // A missing lengths list with n>0, or a negative length, makes the whole count -1.
        if (!lengths || lengths[i] < 0)
            return -1;
        m += lengths[i];
    }
    return m;
}

// Returns false with a warning for a primitive type outside 0..PFGS_POLYS, or for a length type
// that has primitives but no lengths list. Otherwise it returns true.
bool ksFastGSet::writable(pfGeoSet *gset)
{
    const int type = pfGetGSetPrimType(gset);
    if (type < 0 || type > PFGS_POLYS) {
        ksNotify(KS_NFY_WARN, 0, "Can't write geoset 0x%lx of primitive type %d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(gset)), type);
        return false;
    }
    if (hasLengths(type) && pfGetGSetNumPrims(gset) > 0 && !pfGetGSetPrimLengths(gset)) {
        ksNotify(KS_NFY_WARN, 0, "Can't write geoset 0x%lx: no primitive lengths", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(gset)));
        return false;
    }
    return true;
}

// Every list is stored with m elements, its real ones then zeros, so the
// writer never reads past the source's. An index list reaching m is
// resolved (the gathered elements travel, index flag 0); a shared list is
// referenced only when its first writing held enough real elements.
int ksFastGSet::Write(ksFast *f, pfGeoSet *gs)
{
    ksFastOut *o = f->out;
    std::vector<uint8_t> &b = o->s2;
    const int type = pfGetGSetPrimType(gs);
    // A negative primitive count is stored as 0.
    const int n = std::max(0, pfGetGSetNumPrims(gs));
    const int *lengths = hasLengths(type) ? pfGetGSetPrimLengths(gs) : nullptr;
    // An unknown count (-1) is clamped to 0, so every list is then stored empty.
    const int64_t m = std::max<int64_t>(0, getNumItems(type, n, lengths));

    writeDirSeekLoc(f, KSFAST_PFGEOSET);
    // The fixed part follows the order Read takes it back: type, n, the lengths flag and lengths,
    // three draw modes, line width, point size, then the state flag and the state.
    put32(b, static_cast<uint32_t>(type));
    put32(b, static_cast<uint32_t>(n));
    if (lengths) {
        put32(b, 1);
        for (int i = 0; i < n; i++)
            put32(b, static_cast<uint32_t>(lengths[i]));
    } else {
        put32(b, 0);
    }
    // Read takes exactly three modes back as PFGS_DRAW_FLAT + i, so this range must stay three
    // wide.
    for (int mode = PFGS_DRAW_FLAT; mode <= PFGS_DRAW_COMPILED; mode++)
        put32(b, static_cast<uint32_t>(pfGetGSetDrawMode(gs, mode)));
    putF(b, pfGetGSetLineWidth(gs));
    putF(b, pfGetGSetPntSize(gs));
    pfGeoState *state = pfGetGSetGState(gs);
    put32(b, state ? 1 : 0);
    if (state && ksFastGeoState::Write(f, state) != 0) {
        ksNotify(KS_NFY_WARN, 0, "Error Writing GEOSTATE attributes");
        return -1;
    }
    // The attribute block's reference: section 3 begins where section 2
    // ends, which is known once the file is complete.
    const uint32_t block = static_cast<uint32_t>(o->s3.size());
    putDir(b, KSFAST_PFGEOSET, block);
    // Remembers where the location word sits in section 2, so the offset counted within section 3
    // can be adjusted once section 2's size is final.
    o->s2Fix.push_back(b.size() - 4);

    std::vector<uint8_t> &s3 = o->s3;
    for (int j = 0; j < 4; j++) {
        int bind = pfGetGSetAttrBind(gs, j);
        void *list = nullptr;
        unsigned short *index = nullptr;
        pfGetGSetAttrLists(gs, j, &list, &index);
        // An out-of-range binding, or one with no list, is stored as OFF with a zero index flag.
        // Read then expects no list reference for it.
        if (bind < PFGS_OFF || bind > PFGS_PER_VERTEX || !list)
            bind = PFGS_OFF;
        put32(s3, static_cast<uint32_t>(bind));
        if (bind == PFGS_OFF) {
            put32(s3, 0);
            continue;
        }
        const size_t nf = kElemFloats[j];
        const int64_t k = countByBinding(bind, n, m);
        const float *src = static_cast<const float *>(list);
        int64_t maxIndex = -1;
        if (index)
            for (int64_t i = 0; i < k; i++)
                maxIndex = std::max<int64_t>(maxIndex, index[i]);
        // An index list that reaches past the m stored elements is
        // resolved here: the gathered elements travel, unindexed.
        const bool gather = index && maxIndex >= m;
        // Example: PER_VERTEX with m=4 and index {0,5,1,2} gives maxIndex 5 ≥ 4, so the list is
        // gathered with real=4. Index {0,1,1,2} gives real=min(3,4)=3, and the fourth element is
        // written as zeros. PER_PRIM with n=2, m=6 and no index gives real=2 and four zero
        // elements.
        const int64_t real = gather ? k : std::min<int64_t>(index ? maxIndex + 1 : k, m);
        // Writes the directory entry and the attribute number of the block that first stored the
        // list, and records the entry's position for the same adjustment as section 2's.
        auto writeRef = [&](uint32_t loc, int32_t value) {
            putDir(s3, KSFAST_PFGEOSET, loc);
            o->s3Fix.push_back(s3.size() - 4);
            put32(s3, static_cast<uint32_t>(value));
        };
        auto mark = o->lists.find({list, 0});
        // Reuse is keyed by list pointer with kind 0. Read finds it again under the same location
        // and value. An earlier copy holding fewer real elements would leave zeros where this
        // geoset draws.
        if (!gather && mark != o->lists.end() && mark->second.count >= real) {
            writeRef(mark->second.block, mark->second.value);
        } else {
            writeRef(block, j);
            // Always m elements, so Read can take m times the element size from this block.
            for (int64_t e = 0; e < m; e++)
                for (size_t c = 0; c < nf; c++) {
                    float v = 0.0f;
                    if (gather && e < k)
                        v = src[static_cast<size_t>(index[e]) * nf + c];
                    else if (!gather && e < real)
                        v = src[static_cast<size_t>(e) * nf + c];
                    putF(s3, v);
                }
            // A gathered copy is not registered: its elements are no longer the source's in order.
            if (!gather)
                o->lists[{list, 0}] = ksFastOut::ListMark{block, j, real};
        }
        // With no index, or after gathering, the index flag is 0 and no reference follows.
        if (!index || gather) {
            put32(s3, 0);
            continue;
        }
        put32(s3, 1);
        auto imark = o->lists.find({index, 1});
        // An index list already written is shared only if it held at least the k indices this
        // binding draws.
        if (imark != o->lists.end() && imark->second.count >= k) {
            writeRef(imark->second.block, imark->second.value);
        } else {
            writeRef(block, j);
            for (int64_t i = 0; i < k; i++) {
                uint8_t w[2];
                // Stored big-endian, as plGetBE16 reads it back.
                plPutBE16(w, index[i]);
                s3.insert(s3.end(), w, w + 2);
            }
            o->lists[{index, 1}] = ksFastOut::ListMark{block, j, k};
        }
    }
    f->contents[KSFAST_C_GEOSETS]++;
    return 0;
}

// A shared list must hold what its binding draws, and every index lie
// below its list's count; otherwise the geoset is refused.
pfGeoSet *ksFastGSet::Read(ksFast *f)
{
    ksFastIn *in = f->in;
    ksFastCDir entry;
    if (readDirSeekLoc(f, entry, KSFAST_PFGEOSET) != 0) {
        f->printFileError("in GeoSet", -1);
        return nullptr;
    }
    int32_t type = 0, n = 0, flag = 0, modes[3] = {0, 0, 0}, stateFlag = 0;
    float width = 0.0f, size = 0.0f;
    // An out-of-range type or a negative count is refused before anything is allocated.
    if (!in->get32(type) || !in->get32(n) || !in->get32(flag) || type < 0 || type > PFGS_POLYS || n < 0)
        return f->readFailure("GEOSET"), nullptr;
    void *arena = ksGetSharedArena();
    // Blocks in here are freed on every failure below. Once the geoset is built, it holds them.
    std::vector<void *> made; // blocks not yet the geoset's
    auto freeMade = [&]() {
        for (void *p : made)
            pfFree(p);
    };
    int32_t *lengths = nullptr;
    if (flag == 1) {
        // The n*4 bytes must be present before anything is allocated, so a huge n in a short file
        // costs no memory.
        if (!in->take(static_cast<size_t>(n) * 4))
            return f->readFailure("GEOSET lengths"), nullptr;
        // At least one entry, so n=0 still gives a block.
        lengths = static_cast<int32_t *>(pfCalloc(static_cast<size_t>(n) ? static_cast<size_t>(n) : 1, 4, arena));
        made.push_back(lengths);
        for (int i = 0; i < n; i++)
            in->get32(lengths[i]);
    }
    if (hasLengths(type) && n > 0 && !lengths) {
        freeMade();
        return f->readFailure("GEOSET without lengths"), nullptr;
    }
    const int64_t m = getNumItems(type, n, lengths);
    // Bounding m at 2^28 keeps m*kElemFloats (at most 2^30) within int for getFloats below, and it
    // caps the allocation.
    if (m < 0 || m > kMaxItems) {
        freeMade();
        return f->readFailure("GEOSET lengths"), nullptr;
    }
    if (!in->get32(modes[0]) || !in->get32(modes[1]) || !in->get32(modes[2]) || !in->getF(width) ||
        !in->getF(size) || !in->get32(stateFlag)) {
        freeMade();
        return f->readFailure("GEOSET"), nullptr;
    }
    // The geoset is made only after the whole fixed part has been read.
    pfGeoSet *gs = pfNewGSet(arena);
    if (stateFlag == 1) {
        pfGeoState *state = ksFastGeoState::Read(f);
        if (!state) {
            ksNotify(KS_NFY_WARN, 0, "Error reading GEOSET");
            freeMade();
            pfDelete(gs);
            return nullptr;
        }
        pfGSetGState(gs, state);
    }
    ksFastCDir blockRef;
    // The reference must be a geoset entry whose location lies inside section 3, which is counted
    // from the file's section 2 start.
    if (!in->getDir(blockRef) || blockRef.type != KSFAST_PFGEOSET || blockRef.location < in->s2Size ||
        blockRef.location > uint64_t(in->s2Size) + in->s3Size) {
        freeMade();
        pfDelete(gs);
        return f->readFailure("GEOSET attribute block"), nullptr;
    }
    // The attribute block is read from section 3 only, up to its end.
    in->cursor = blockRef.location;
    in->limit = size_t(in->s2Size) + in->s3Size;

    int bind[4] = {0, 0, 0, 0};
    void *lists[4] = {nullptr, nullptr, nullptr, nullptr};
    int64_t listCount[4] = {0, 0, 0, 0};
    unsigned short *indices[4] = {nullptr, nullptr, nullptr, nullptr};
    bool ok = true;
    for (int j = 0; ok && j < 4; j++) {
        int32_t bj = 0, iflag = 0;
        if (!in->get32(bj) || bj < PFGS_OFF || bj > PFGS_PER_VERTEX) {
            ok = false;
            break;
        }
        bind[j] = bj;
        const size_t elem = kElemFloats[j] * 4;
        const int64_t k = countByBinding(bj, n, m);
        auto readRef = [&](ksFastCDir &ref, int32_t &value) {
            return in->getDir(ref) && in->get32(value);
        };
        if (bj != PFGS_OFF) {
            ksFastCDir ref;
            int32_t value = 0;
            if (!readRef(ref, value)) {
                ok = false;
                break;
            }
            // A list already read under this location and value is shared, together with its
            // element count.
            auto it = in->lists.find({ref.location, value, 0});
            if (it != in->lists.end()) {
                lists[j] = it->second.first;
                listCount[j] = it->second.second;
            } else if (ref.type == KSFAST_PFGEOSET && ref.location == blockRef.location && value == j &&
                       in->take(static_cast<size_t>(m) * elem)) {
                // At least one element is allocated, so m=0 still gives a non-null list.
                float *l = static_cast<float *>(pfMalloc(static_cast<size_t>(std::max<int64_t>(m, 1)) * elem, arena));
                made.push_back(l);
                in->getFloats(l, static_cast<int>(m * static_cast<int64_t>(kElemFloats[j])));
                lists[j] = l;
                listCount[j] = m;
                in->lists[{ref.location, value, 0}] = {l, m};
            } else {
                ok = false;
                break;
            }
        }
        if (!in->get32(iflag)) {
            ok = false;
            break;
        }
        if (iflag == 1) {
            ksFastCDir ref;
            int32_t value = 0;
            if (!readRef(ref, value)) {
                ok = false;
                break;
            }
            // Under OFF the reference is read so the cursor stays in step, but no indices are
            // kept.
            if (bj == PFGS_OFF)
                continue; // nothing is drawn through it
            auto it = in->lists.find({ref.location, value, 1});
            // A shared index list must hold at least k indices. A new one must be this block's
            // own, and it must be present in full.
            if (it != in->lists.end() && it->second.second >= k) {
                indices[j] = static_cast<unsigned short *>(it->second.first);
            } else if (it == in->lists.end() && ref.type == KSFAST_PFGEOSET && ref.location == blockRef.location &&
                       value == j && in->take(static_cast<size_t>(k) * 2)) {
                auto *idx = static_cast<unsigned short *>(pfMalloc(static_cast<size_t>(std::max<int64_t>(k, 1)) * 2, arena));
                made.push_back(idx);
                for (int64_t i = 0; i < k; i++) {
                    idx[i] = plGetBE16(in->at());
                    in->cursor += 2;
                }
                indices[j] = idx;
                in->lists[{ref.location, value, 1}] = {idx, k};
            } else {
                ok = false;
                break;
            }
        }
        // What the binding draws must lie within the list: indices below
        // its element count, or enough elements without indices.
        if (bj != PFGS_OFF) {
            if (indices[j]) {
                for (int64_t i = 0; ok && i < k; i++)
                    ok = indices[j][i] < listCount[j];
            } else {
                // Without indices, the list must have at least the k elements the binding draws. A
                // list shared from a smaller geoset can fail this.
                ok = listCount[j] >= k;
            }
        }
    }
    if (!ok) {
        freeMade();
        pfDelete(gs);
        return f->readFailure("GEOSET attributes"), nullptr;
    }
    // The geoset takes every block from here.
    pfGSetPrimType(gs, type);
    // Nothing below can fail, so the geoset takes the lengths and lists only now.
    pfGSetNumPrims(gs, n);
    for (int i = 0; i < 3; i++)
        pfGSetDrawMode(gs, PFGS_DRAW_FLAT + i, modes[i]);
    if (lengths)
        pfGSetPrimLengths(gs, lengths);
    for (int j = 0; j < 4; j++)
        pfGSetAttr(gs, j, bind[j], bind[j] ? lists[j] : nullptr, bind[j] ? indices[j] : nullptr);
    pfGSetLineWidth(gs, width);
    pfGSetPntSize(gs, size);
    // Blocks no attribute took (a list under binding OFF cannot happen:
    // only bound lists are read) stay with nothing: free none.
    return gs;
}
