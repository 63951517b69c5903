/*
 * Collects geosets into draw bins at each open sort level, orders each bin when its level closes,
 * and plays the results through a pfSortDrawer. pushSort opens a level, and pf_getGSetState files
 * a pooled record into the current level's bin. popSort then tags the records with the context's
 * transform and function indices, computes distance keys, and moves them into per-bin outputs,
 * either as a flat list or as geostate groups ordered by the bin's sort record. nb_draw walks the
 * draw order, sorts distance bins, emits only changed state, and returns records and groups to
 * their pools.
 */
#include "sortbin.h"

#include "billboard.h"
#include "dlist.h"
#include "geoset.h"
#include "geostate.h"
#include "list.h"
#include "notify.h"
#include "statetok.h"
#include "stateglob.h"
#include "transp.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Describes how a state token's value becomes a 64-bit key for state grouping; KeyNone tokens
// cannot be sort keys.
enum KeyKind { KeyNone, KeyObject, KeyFlag, KeyMode, KeyFloat };

KeyKind kindOf(int token)
{
    switch (token) {
    case PFSTATE_FRONTMTL:
    case PFSTATE_TEXTURE:
    case PFSTATE_TEXENV:
    case PFSTATE_COLORTABLE:
    case PFSTATE_BACKMTL:
    case PFSTATE_FOG:
    case PFSTATE_LIGHTMODEL:
    case PFSTATE_LIGHTS:
    case PFSTATE_HIGHLIGHT:
    case PFSTATE_LPOINTSTATE:
    case PFSTATE_TEXGEN:
        return KeyObject;
    case PFSTATE_ENLIGHTING:
    case PFSTATE_ENTEXTURE:
    case PFSTATE_ENFOG:
    case PFSTATE_ENCOLORTABLE:
    case PFSTATE_ENWIREFRAME:
    case PFSTATE_ENHIGHLIGHTING:
    case PFSTATE_ENLPOINTSTATE:
    case PFSTATE_ENTEXGEN:
        return KeyFlag;
    case PFSTATE_TRANSPARENCY:
    case PFSTATE_ALPHAFUNC:
    case PFSTATE_ANTIALIAS:
    case PFSTATE_CULLFACE:
    case PFSTATE_DECAL:
    case PFSTATE_SHADEMODEL:
        return KeyMode;
    case PFSTATE_ALPHAREF:
        return KeyFloat;
    default:
        return KeyNone;
    }
}

// Bin 0 groups by geostate and then by front material and texture; bin 1 sorts by distance,
// farthest first.
const int defaultBin0[] = {PFSORT_BY_STATE, PFSORT_STATE_BGN, PFSTATE_FRONTMTL, PFSTATE_TEXTURE, PFSORT_STATE_END,
                           PFSORT_END};
const int defaultBin1[] = {PFSORT_BACK_TO_FRONT, PFSORT_END};
} // namespace

// ------------------------------------------------------------ settings

pfBinSettings::pfBinSettings() : order(4), sortRecords(4), drawOrder(4)
{
    // Bins 2 and 3 start with order -1, the value pf_getGSetState treats as an unknown bin when
    // orderOf returns it.
    const int orders[] = {0, 1, -1, -1};
    for (int b = 0; b < 4; b++)
        order.set(b, orders[b]);
    pf_setSortRecord(0, defaultBin0);
    pf_setSortRecord(1, defaultBin1);
    // The draw order lists bins by number, bin 0 before bin 1; popSort and nb_draw visit bins only
    // through this list.
    drawOrder.set(0, 0);
    drawOrder.set(1, 1);
}

pfBinSettings::~pfBinSettings()
{
    for (int i = 0; i < sortRecords.count; i++)
        pfStruct::free(sortRecords.array[i]);
}

// Copies words up to PFSORT_END, at most SortRecordWords - 1 of them, and pads the rest with
// PFSORT_END, so a stored record always ends in PFSORT_END. Null words store an all-END record.
// Any record already held for the bin is freed and replaced.
void pfBinSettings::pf_setSortRecord(int bin, const int *words)
{
    if (bin < 0)
        return;
    auto *rec = static_cast<int *>(pfStruct::malloc(sizeof(int) * SortRecordWords));
    if (!rec)
        return;
    int n = 0;
    for (; words && n < SortRecordWords - 1 && words[n] != PFSORT_END; n++)
        rec[n] = words[n];
    for (; n < SortRecordWords; n++)
        rec[n] = PFSORT_END;
    if (bin < sortRecords.count)
        pfStruct::free(sortRecords.array[bin]);
    sortRecords.set(bin, rec);
}

// ---------------------------------------------------------------- levels

pfSortBins::pfSortBins() : globalState(nullptr), msCount(0), transpOverride(0), depth(-1) {}

pfSortBins::~pfSortBins()
{
    // Record blocks are freed as raw memory; group blocks were built with placement new, so each
    // group is destroyed before its block is freed.
    for (pfGSetState *b : recBlocks)
        pfStruct::free(b);
    for (pfGStateState *b : groupBlocks) {
        for (int i = 0; i < PoolBlock; i++)
            b[i].~pfGStateState();
        pfStruct::free(b);
    }
}

void pfSortBins::nb_reset(void)
{
    // Only forgets the open levels; pooled records and unplayed outputs are kept.
    depth = -1;
}

int pfSortBins::pushSort(void)
{
    // Returns the depth before the push, which is -1 for the first push. At MaxLevels - 1 the
    // depth stays put, so further geosets share the deepest level.
    const int was = depth;
    if (depth >= MaxLevels - 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCuller::pushSort stack overflow. Hierarchy deeper than %d",
                 static_cast<int>(MaxLevels));
        return was;
    }
    depth++;
    return was;
}

int pfSortBins::sortType(int bin) const
{
    // A bin without a sort record draws in collection order.
    const int *rec = settings.sortRecord(bin);
    return rec ? rec[0] : PFSORT_NO_SORT;
}

// An explicit draw bin wins. Otherwise the transparency mode comes from the geostate unless it
// inherits that mode, and from the global state if so. Only its low four bits count, and the
// geoset goes to bin 1 only when they are nonzero and _pfResolveTransp returns 4.
int pfSortBins::pf_binOf(pfGeoSet *gset, const pfGeoState *gstate) const
{
    if (gset->getDrawBin() >= 0)
        return gset->getDrawBin();
    int mode = 0;
    if (gstate && !(gstate->getInherit() & PFSTATE_TRANSPARENCY))
        mode = gstate->getMode(PFSTATE_TRANSPARENCY);
    else if (globalState)
        mode = globalState->getMode(PFSTATE_TRANSPARENCY);
    mode &= 0xf;
    return (mode != 0 && _pfResolveTransp(mode, msCount, transpOverride) == 4) ? 1 : 0;
}

pfGSetState *pfSortBins::pf_getGSetState(pfGeoSet *gset, const pfModeState *modes)
{
    // Returns null when no level is open, the settings have no order, or the bin is unknown.
    // Otherwise returns a pooled record filed in the current level's bin, with its key, billboard
    // and indices cleared.
    if (!gset || depth < 0 || !settings.order)
        return nullptr;
    const pfList *table = pfCurGStateTable;
    // A geoset with a geostate index resolves it against the current display list's table when
    // there is one.
    if (gset->getGStateIndex() >= 0) {
        pfDispList *dl = pfGetCurDList();
        table = dl ? dl->gstateTable : pfCurGStateTable;
    }
    pfGeoState *gstate = gset->pr_resolveGState(table);
    const int bin = pf_binOf(gset, gstate);
    // A bin the settings do not know is not collected.
    if (settings.orderOf(bin) < 0)
        return nullptr;
    auto &level = levels[depth];
    // A level's bins are made on demand, up to the highest bin number seen.
    if (static_cast<int>(level.size()) <= bin)
        level.resize(static_cast<size_t>(bin) + 1);
    // Records come PoolBlock at a time; blocks are kept until the destructor, and records recycle
    // through recPool.
    if (recPool.empty()) {
        auto *block = static_cast<pfGSetState *>(pfStruct::malloc(sizeof(pfGSetState) * PoolBlock));
        if (!block)
            return nullptr;
        recBlocks.push_back(block);
        for (int i = 0; i < PoolBlock; i++) {
            block[i].modes = {-1, 1.0f, 0};
            recPool.push_back(&block[i]);
        }
    }
    pfGSetState *r = recPool.back();
    recPool.pop_back();
    level[static_cast<size_t>(bin)].push_back(r);
    // A mode id of -1 never triggers applyModes in nb_draw, whose running id starts at -1.
    if (modes)
        r->modes = *modes;
    else
        r->modes.id = -1;
    r->gset = gset;
    r->gstate = gstate;
    r->bboard = nullptr;
    r->bboardIndex = 0;
    r->key = 0.0f;
    // -1 without a geostate marks every token as inherited; keyOf then reads the global state.
    r->inherit = gstate ? static_cast<int32_t>(gstate->getInherit()) : -1;
    // Stays -1 until popSort tags the record from the sort context.
    r->xform = -1;
    r->funcs = -1;
    r->bin = static_cast<int16_t>(bin);
    return r;
}

pfGStateState *pfSortBins::pf_getGStateState(pfGSetState *rec)
{
    // Takes a group from the pool and fills it from the record's geostate and inherit mask; unlike
    // record allocation, a failed block allocation throws std::bad_alloc.
    if (groupPool.empty()) {
        auto *block = static_cast<pfGStateState *>(pfStruct::malloc(sizeof(pfGStateState) * PoolBlock));
        if (!block)
            throw std::bad_alloc();
        for (int i = 0; i < PoolBlock; i++)
            new (&block[i]) pfGStateState();
        groupBlocks.push_back(block);
        for (int i = 0; i < PoolBlock; i++)
            groupPool.push_back(&block[i]);
    }
    pfGStateState *g = groupPool.back();
    groupPool.pop_back();
    g->gstate = rec->gstate;
    g->inherit = rec->inherit;
    g->members.clear();
    return g;
}

int pfSortBins::popSort(pfSortContext &ctx)
{
    // Processes only the current level, in draw order, and returns its depth, or -1 when none is
    // open. Level 0 is never popped below: depth stays 0, so a later pushSort opens level 1.
    if (depth < 0)
        return depth;
    auto &level = levels[depth];
    const pfIntList *drawOrder = settings.drawOrder;
    bool tagged = false;
    int T = -1, F = -1;
    pfVec3 eye(0.0f, 0.0f, 0.0f);
    const pfMatrix *mat = nullptr;
    for (int i = 0; drawOrder && i < drawOrder->count; i++) {
        const int b = drawOrder->array[i];
        if (b < 0 || b >= static_cast<int>(level.size()) || level[static_cast<size_t>(b)].empty())
            continue;
        auto &L = level[static_cast<size_t>(b)];
        // The context is queried once per pop, and only when some bin has records.
        if (!tagged) {
            T = ctx.sortXform();
            F = ctx.sortFuncs();
            mat = ctx.sortMatrix();
            eye = ctx.sortEye();
            tagged = true;
        }
        const int s = sortType(b);
        for (pfGSetState *r : L) {
            // The key is the squared distance from the eye to the bound centre, negated for
            // back-to-front so the ascending sort in nb_draw puts far first. Distances 2 and 5
            // give keys -4 and -25, and -25 sorts first.
            if (s == PFSORT_FRONT_TO_BACK || s == PFSORT_BACK_TO_FRONT) {
                _pfBox box;
                r->gset->getBound(&box);
                pfVec3 c((box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f,
                         (box.min[2] + box.max[2]) * 0.5f);
                // A billboard record offsets the centre by its instance position.
                if (r->bboard) {
                    const pfVec3 at = r->bboard->pf_posOf(r->bboardIndex);
                    c.set(c[0] + at[0], c[1] + at[1], c[2] + at[2]);
                }
                // World distances always: keys of different levels meet in
                // one output list and must measure the same space.
                if (mat) {
                    pfVec3 w;
                    pfXformPt3(w, c, *mat);
                    c = w;
                }
                const float dx = eye[0] - c[0], dy = eye[1] - c[1], dz = eye[2] - c[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                r->key = s == PFSORT_BACK_TO_FRONT ? -d2 : d2;
            }
            // Records keep -1 when the context supplies neither index.
            if (T != -1 || F != -1) {
                r->xform = static_cast<int16_t>(T);
                r->funcs = static_cast<int16_t>(F);
            }
        }
        if (static_cast<int>(outputs.size()) <= b)
            outputs.resize(static_cast<size_t>(b) + 1);
        Output &O = outputs[static_cast<size_t>(b)];
        O.made = true;
        // Distance and unsorted bins append records, so outputs gather records from several levels
        // until nb_draw. A state bin of one or two records gets one group per record, without
        // merging equal geostates; larger bins go through stateSort.
        if (s != PFSORT_BY_STATE) {
            O.recs.insert(O.recs.end(), L.begin(), L.end());
        } else if (L.size() <= 2) {
            for (pfGSetState *r : L) {
                pfGStateState *g = pf_getGStateState(r);
                g->members.push_back(r);
                O.groups.push_back(g);
            }
        } else {
            stateSort(L, settings.sortRecord(b), O);
        }
        L.clear();
    }
    // A bin collected but absent from the draw order would keep its records
    // forever; they go back to the pool.
    for (auto &L : level) {
        for (pfGSetState *r : L)
            freeRecord(r);
        L.clear();
    }
    // Returns the closed level's depth.
    const int closed = depth;
    if (depth > 0)
        depth--;
    return closed;
}

// ------------------------------------------------------------ state sort

uint64_t pfSortBins::keyOf(const pfGStateState *g, int token) const
{
    // The token's value is read from the group's geostate unless its inherit mask has the token's
    // bit, and from the global state if so; the key is 0 when neither exists.
    const pfGeoState *from = (g->gstate && !(static_cast<uint32_t>(g->inherit) & static_cast<uint32_t>(token)))
                                 ? g->gstate
                                 : globalState;
    if (!from)
        return 0;
    switch (kindOf(token)) {
    case KeyObject:
        // Attribute objects key by address, so groups match only when they share the same object.
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(from->getAttr(token)));
    case KeyFlag:
        // Enable flags are 0 or 1 whatever was stored.
        return from->getMode(token) != 0 ? 1 : 0;
    case KeyMode:
        return static_cast<uint64_t>(from->getMode(token) & 0xffff);
    case KeyFloat:
        // Alpha reference truncates toward zero: 0.3 and 0.7 both key 0 and stay together.
        return static_cast<uint64_t>(static_cast<int64_t>(from->getVal(token)));
    default:
        return 0;
    }
}

// Splits from[a, b) by the token's key into buckets in first-appearance order, keeping order
// inside each. It appends the buckets to `to` and pushes each bucket's start index into starts.
// For example, keys X, Y, X for groups g0, g1, g2 append g0, g2, g1 and starts s and s + 2, where
// s was to's size.
void pfSortBins::partition(const pfSharedVector<pfGStateState *> &from, int a, int b, int token,
                           pfSharedVector<pfGStateState *> &to, pfSharedVector<int> &starts)
{
    // seen and buckets are members reused across calls; stale buckets are cleared as each slot is
    // first used.
    seen.clear();
    int used = 0;
    for (int i = a; i < b; i++) {
        const uint64_t k = keyOf(from[static_cast<size_t>(i)], token);
        auto it = seen.find(k);
        int slot;
        if (it == seen.end()) {
            slot = used++;
            seen.emplace(k, slot);
            if (static_cast<int>(buckets.size()) < used)
                buckets.resize(static_cast<size_t>(used));
            buckets[static_cast<size_t>(slot)].clear();
        } else {
            slot = it->second;
        }
        buckets[static_cast<size_t>(slot)].push_back(from[static_cast<size_t>(i)]);
    }
    for (int s = 0; s < used; s++) {
        starts.push_back(static_cast<int>(to.size()));
        to.insert(to.end(), buckets[static_cast<size_t>(s)].begin(), buckets[static_cast<size_t>(s)].end());
    }
}

void pfSortBins::stateSort(pfSharedVector<pfGSetState *> &L, const int *rec, Output &out)
{
    // Grouped by geostate, groups in first-appearance order.
    scratch.clear();
    {
        // Reuses the seen map; partition clears it before its own use.
        KeyMap &byState = seen;
        byState.clear();
        for (pfGSetState *r : L) {
            const uint64_t k = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r->gstate));
            auto it = byState.find(k);
            if (it == byState.end()) {
                pfGStateState *g = pf_getGStateState(r);
                byState.emplace(k, static_cast<int>(scratch.size()));
                scratch.push_back(g);
                g->members.push_back(r);
            } else {
                scratch[static_cast<size_t>(it->second)]->members.push_back(r);
            }
        }
    }
    // Refined by each key in turn; a bucket of one or two groups is final
    // at once, larger ones are split by the next key.
    bool keyed = false;
    bool inGroup = false;
    cur.clear();
    curStarts.clear();
    // Words before PFSORT_STATE_BGN are skipped, with a warning on any but 1; each token inside a
    // BGN/END pair refines the grouping.
    for (int w = 0; rec && w < pfBinSettings::SortRecordWords && rec[w] != PFSORT_END; w++) {
        const int t = rec[w];
        if (!inGroup) {
            if (t == PFSORT_STATE_BGN)
                inGroup = true;
            else if (t != 1)
                pfNotify(PFNFY_WARN, PFNFY_USAGE, "Bad sort token %d\n", t);
            continue;
        }
        if (t == PFSORT_STATE_END) {
            inGroup = false;
            continue;
        }
        if (kindOf(t) == KeyNone) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "Bad sort token %d between PFSORT_STATE_BGN and PFSORT_STATE_END\n", t);
            continue;
        }
        // The first key partitions all the geostate groups.
        if (!keyed) {
            partition(scratch, 0, static_cast<int>(scratch.size()), t, cur, curStarts);
            keyed = true;
            continue;
        }
        next.clear();
        nextStarts.clear();
        for (size_t k = 0; k < curStarts.size(); k++) {
            const int a = curStarts[k];
            const int b = k + 1 < curStarts.size() ? curStarts[k + 1] : static_cast<int>(cur.size());
            // A bucket of one or two groups goes to the output now, ahead of larger buckets still
            // being split. With bucket sizes 3 and 1 after the first key, the single group is
            // emitted first and the other three after later keys.
            if (b - a <= 2)
                out.groups.insert(out.groups.end(), cur.begin() + a, cur.begin() + b);
            else
                partition(cur, a, b, t, next, nextStarts);
        }
        // cur and next swap storage, so the split buckets feed the next key without copying.
        std::swap(cur, next);
        std::swap(curStarts, nextStarts);
    }
    // Without a valid key the groups keep first-appearance order; otherwise the buckets left after
    // the last key follow those already emitted.
    if (!keyed)
        out.groups.insert(out.groups.end(), scratch.begin(), scratch.end());
    else
        out.groups.insert(out.groups.end(), cur.begin(), cur.end());
}

// --------------------------------------------------------------- sorting

void pfSortBins::pf_qsortRangeBin(pfGSetState **recs, int start, int end)
{
    // Sorts recs[start, end) ascending by key with a three-way quicksort; equal keys are gathered
    // once and not revisited, and their relative order is not kept.
    while (end - start >= 2) {
        const float pivot = recs[start + (end - start) / 2]->key;
        // Three ranges: [start, lt) smaller, [lt, gt) equal, [gt, end) greater.
        int lt = start, i = start, gt = end;
        while (i < gt) {
            const float k = recs[i]->key;
            if (k < pivot)
                std::swap(recs[lt++], recs[i++]);
            else if (k > pivot)
                std::swap(recs[i], recs[--gt]);
            else
                i++;
        }
        // The smaller side by recursion, the larger by the loop.
        if (lt - start < end - gt) {
            // Recursing only into the smaller side keeps stack depth near log2 of the range
            // length.
            pf_qsortRangeBin(recs, start, lt);
            start = gt;
        } else {
            pf_qsortRangeBin(recs, gt, end);
            end = lt;
        }
    }
}

// ---------------------------------------------------------------- drawing

void pfSortBins::nb_draw(int openBins, pfSortDrawer &drawer)
{
    // Plays each made output in draw order; openBin receives the position in the draw order, not
    // the bin number. Records are freed to the pool as they are drawn and groups are returned, so
    // an output is drawn only once.
    const pfIntList *drawOrder = settings.drawOrder;
    for (int i = 0; drawOrder && i < drawOrder->count; i++) {
        const int b = drawOrder->array[i];
        if (b < 0 || b >= static_cast<int>(outputs.size()) || !outputs[static_cast<size_t>(b)].made)
            continue;
        Output &O = outputs[static_cast<size_t>(b)];
        if (openBins)
            drawer.openBin(i);
        // A bin that was made but left empty is still opened and closed.
        if (O.recs.empty() && O.groups.empty()) {
            if (openBins)
                drawer.closeBin();
            continue;
        }
        // Tracked state starts at -1 for each bin, so a first record with index -1 sends nothing.
        int xform = -1, funcs = -1, modeId = -1;
        // Sends transform, functions and modes only when they differ from the previous record's.
        auto play = [&](pfGSetState *r) {
            if (r->xform != xform)
                drawer.applyXform(xform = r->xform);
            if (r->funcs != funcs)
                drawer.applyFuncs(funcs = r->funcs);
            if (r->modes.id != modeId) {
                modeId = r->modes.id;
                drawer.applyModes(r->modes);
            }
            drawer.drawRecord(*r);
        };
        const int s = sortType(b);
        // Distance keys from all levels are sorted together here, just before drawing.
        if (s == PFSORT_FRONT_TO_BACK || s == PFSORT_BACK_TO_FRONT)
            pf_qsortRangeBin(O.recs.data(), 0, static_cast<int>(O.recs.size()));
        for (pfGSetState *r : O.recs) {
            play(r);
            freeRecord(r);
        }
        for (pfGStateState *g : O.groups) {
            for (pfGSetState *r : g->members) {
                play(r);
                freeRecord(r);
            }
            g->members.clear();
            groupPool.push_back(g);
        }
        O.recs.clear();
        O.groups.clear();
        // Returns transform and functions to -1 and modes to the base values after each bin,
        // matching the -1 starting point the next bin assumes.
        drawer.applyFuncs(-1);
        drawer.applyXform(-1);
        const pfModeState base = {-1, 1.0f, 0};
        drawer.applyModes(base);
        if (openBins)
            drawer.closeBin();
    }
}
