// Node counting by type and the query tokens of the frame statistics.
// Results are written at fixed byte offsets in the machine's byte order.
#include "fstats.h"

#include "geode.h"
#include "notify.h"
#include "pfclasses.h"
#include "type.h"

#include <cstring>

// ------------------------------------------------------------ node counts

namespace {
// Class types are looked up by name. A name that is not registered leaves a null, and is() and
// exactly() never match a null, so that kind of node is simply never counted under it.
struct NodeTypes {
    pfType *group, *geode, *scene, *lod, *scs, *dcs, *sequence, *layer, *sw, *partition, *billboard, *lpoint,
        *lsource;
};

// Filled on the first call after _pfInitClasses. Only the group entry is tested to decide whether
// to fill, so if pfGroup cannot be found the whole lookup is repeated on every call.
const NodeTypes &nodeTypes(void)
{
    static NodeTypes t{};
    if (!t.group) {
        _pfInitClasses();
        t = {_pfClassTypeNamed("pfGroup"),     _pfClassTypeNamed("pfGeode"),     _pfClassTypeNamed("pfScene"),
             _pfClassTypeNamed("pfLOD"),       _pfClassTypeNamed("pfSCS"),       _pfClassTypeNamed("pfDCS"),
             _pfClassTypeNamed("pfSequence"),  _pfClassTypeNamed("pfLayer"),     _pfClassTypeNamed("pfSwitch"),
             _pfClassTypeNamed("pfPartition"), _pfClassTypeNamed("pfBillboard"), _pfClassTypeNamed("pfLightPoint"),
             _pfClassTypeNamed("pfLightSource")};
    }
    return t;
}

// Matches the class or any class derived from it, while exactly() matches only the class itself.
bool is(const void *node, pfType *t)
{
    return t && pfMemory::isOfType(node, t);
}
bool exactly(const void *node, pfType *t)
{
    return t && pfMemory::isExactType(node, t);
}
} // namespace

// The order of the tests sets where a node is counted. A plain group or geode matches exactly and
// bumps only its own counter. A derived group bumps its specific counter and also the group
// counter, unless it is a scene. For example, a DCS that also tests as an SCS adds one each to
// DCS, GROUPS and TOTAL. A scene adds only to TOTAL. Billboards are tested before geodes, so they
// never also count as geodes.
void pfFrameStats::pf_doNodeCount(pfFStatsValNode *rec, void *node)
{
    if (!rec || !node)
        return;
    const NodeTypes &t = nodeTypes();
    float *v = rec->v;
    if (exactly(node, t.group)) {
        v[PFFSTATS_N_GROUPS] += 1.0f;
    } else if (exactly(node, t.geode)) {
        v[PFFSTATS_N_GEODES] += 1.0f;
    } else if (is(node, t.group)) {
        if (is(node, t.lod))
            v[PFFSTATS_N_LODS] += 1.0f;
        else if (is(node, t.scs))
            v[is(node, t.dcs) ? PFFSTATS_N_DCS : PFFSTATS_N_SCS] += 1.0f;
        else if (is(node, t.sequence))
            v[PFFSTATS_N_SEQUENCES] += 1.0f;
        else if (is(node, t.layer))
            v[PFFSTATS_N_LAYERS] += 1.0f;
        else if (is(node, t.sw))
            v[PFFSTATS_N_SWITCHES] += 1.0f;
        else if (is(node, t.partition))
            v[PFFSTATS_N_PARTITIONS] += 1.0f;
        // Scenes derive from group but are kept out of the group count, although they still add to
        // TOTAL.
        if (!is(node, t.scene))
            v[PFFSTATS_N_GROUPS] += 1.0f;
    } else if (is(node, t.billboard)) {
        v[PFFSTATS_N_BBOARDS] += 1.0f;
        // The billboard is read as a pfGeode, and its gset count is added to a separate slot.
        v[PFFSTATS_N_BBGSETS] += static_cast<float>(static_cast<pfGeode *>(node)->getNumGSets());
    } else if (is(node, t.lpoint)) {
        // Without a point-count hook, the node counts but adds no points.
        const float points =
            _pfFStatsHooks.lpointPoints ? static_cast<float>(_pfFStatsHooks.lpointPoints(node)) : 0.0f;
        v[PFFSTATS_N_LPNODES] += 1.0f;
        v[PFFSTATS_N_LPOINTS] += points;
        const int mode = _pfFStatsHooks.lpointDirMode ? _pfFStatsHooks.lpointDirMode(node) : 0;
        // Direction modes 0 to 2 also count in the three slots after PFFSTATS_N_LPNODES and
        // PFFSTATS_N_LPOINTS. For example, mode 1 adds to LPNODES+2 and LPOINTS+2. Any other mode
        // counts only in the two base slots.
        if (mode >= 0 && mode <= 2) {
            v[PFFSTATS_N_LPNODES + 1 + mode] += 1.0f;
            v[PFFSTATS_N_LPOINTS + 1 + mode] += points;
        }
    } else if (is(node, t.geode)) {
        v[PFFSTATS_N_GEODES] += 1.0f;
    } else if (is(node, t.lsource)) {
        v[PFFSTATS_N_LSOURCES] += 1.0f;
    } else {
        // The warning shows the type pointer as a number when the node is a pfMemory, and 0
        // otherwise. The early return keeps unknown nodes out of TOTAL.
        const pfType *ty = pfMemory::isOfType(node, pfMemory::getClassType()) ? static_cast<pfMemory *>(node)->getType()
                                                                                : nullptr;
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfFrameStats::nb_countNode() - unknown or unimplemented type 0x%lx\n",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ty)));
        return;
    }
    v[PFFSTATS_N_TOTAL] += 1.0f;
}

// Only two pairings count, each into the current buffer: the database class with PFFSTATS_DB_VIS
// goes to the visible record, and the cull class with PFFSTATS_CULL_TRAV goes to the
// cull-traversal record. Other mode bits are ignored without a warning, while any other class
// warns.
void pfFrameStats::nb_countNode(int index, unsigned m, void *node)
{
    // One call counts one node, whichever mode bits come with it.
    if (index == PFFSTATS_CLASS_DB) {
        if (m & PFFSTATS_DB_VIS)
            pf_doNodeCount(&cur().nodes[PFFSTATS_NODE_VISIBLE], node);
    } else if (index == PFFSTATS_CLASS_CULL) {
        if (m & PFFSTATS_CULL_TRAV)
            pf_doNodeCount(&cur().cullTrav, node);
    } else {
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfFrameStats::nb_countNode() - no node counts for class %d\n", index);
    }
}

// ------------------------------------------------------------ queries

namespace {
// Writes at byte offsets from the start of one result.
struct Out {
    // Writes use memcpy, so the offsets need no alignment. Nothing here checks bounds, so callers
    // must confirm the room before writing.
    char *d;
    void f(size_t off, float v) const { memcpy(d + off, &v, sizeof v); }
    void i(size_t off, int32_t v) const { memcpy(d + off, &v, sizeof v); }
    void u(size_t off, uint32_t v) const { memcpy(d + off, &v, sizeof v); }
    void dbl(size_t off, double v) const { memcpy(d + off, &v, sizeof v); }
    void fs(size_t off, const float *v, int n) const { memcpy(d + off, v, sizeof(float) * static_cast<size_t>(n)); }
    void zero(size_t off, size_t n) const { memset(d + off, 0, n); }
};

// History records as bytes: the frame number, four bytes of padding (zero),
// then the stamps.
template <class R>
void putRec(const Out &o, size_t off, const R &r)
{
    // The number of stamps follows from the record type. At 8 + 8·n bytes, app records of 56 bytes
    // hold 6 stamps, cull 40 hold 4, draw 48 hold 5 and isect 24 hold 2.
    constexpr int n = sizeof(r.t) / sizeof(double);
    o.i(off, r.frame);
    o.i(off + 4, 0);
    for (int k = 0; k < n; k++)
        o.dbl(off + 8 + 8 * static_cast<size_t>(k), r.t[k]);
}
// Bytes per record: the frame number and its padding take 8, and the stamps take the rest.
template <class R>
constexpr size_t recBytes(void)
{
    return 8 + sizeof(R::t);
}

// Newest first, `len` records; an empty ring writes nothing (zeros).
template <class R>
void putNewestFirst(const Out &o, size_t off, const R *ring, int cursor, int len)
{
    // A negative cursor or a non-positive length means the ring has nothing in it. The callers
    // zero the space first.
    if (cursor < 0 || len <= 0)
        return;
    // Walks backwards from the cursor and wraps. With len 10 and cursor 2, k = 0, 1, 2, 3 read
    // slots 2, 1, 0, 9.
    for (int k = 0; k < len; k++)
        putRec(o, off + recBytes<R>() * static_cast<size_t>(k), ring[((cursor - k) % len + len) % len]);
}

// The last complete record: the one before the newest.
template <class R>
void putLast(const Out &o, size_t off, const R *ring, int cursor, int len)
{
    // Zeroed first, so an empty ring still yields a full record of zeros.
    o.zero(off, recBytes<R>());
    if (cursor < 0 || len <= 0)
        return;
    // The record one before the cursor, wrapping. With cursor 0 and len 10, it reads slot 9.
    putRec(o, off, ring[(cursor - 1 + len) % len]);
}

// The stage table of 1008100.
void stageTable(float *v)
{
    // The values are fixed and come from no buffer. Every slot is 2, except three slots at -1 and
    // two at 1.
    for (int k = 0; k < PFFSTATS_N_NUM; k++)
        v[k] = 2.0f;
    v[PFFSTATS_N_TOTAL] = v[PFFSTATS_N_GEODES] = v[PFFSTATS_N_GROUPS] = -1.0f;
    v[PFFSTATS_N_SEQUENCES] = v[PFFSTATS_N_DCS] = 1.0f;
}

// A single node-slot token of a record whose block token is `base`.
enum SlotSet { AllSlots, StageSlots, Aux2Slots, TravSlots };
// Slot tokens sit every 10 above the block token: base+10 is slot 0, base+20 is slot 1. Each set
// limits which slots exist. StageSlots rejects slot 0. TravSlots maps k 16 and 17 to slots 20 and
// 21, so base+170 reads slot 20.
int nodeSlot(int t, int base, SlotSet set)
{
    const int rel = t - base;
    if (rel <= 0 || rel % 10 != 0)
        return -1;
    int k = rel / 10 - 1;
    switch (set) {
    case AllSlots: return k < PFFSTATS_N_NUM ? k : -1;
    case StageSlots: return ((k >= 1 && k <= 15) || k == 20 || k == 21) ? k : -1;
    case Aux2Slots: return ((k >= 0 && k <= 15) || k == 20 || k == 21) ? k : -1;
    case TravSlots:
        if (k >= 0 && k <= 15)
            return k;
        if (k == 16 || k == 17)
            return k + 4;
        return -1;
    }
    return -1;
}
} // namespace

// Token 1 writes nothing and returns 0. The low 28 bits give the query and the PFFSTATS_BUF_MASK
// bits choose the buffer, with no bits meaning the current one. Query 0 and queries from 11000000
// up return 0 without a warning.
int pfFrameStats::pf_query(int token, char *dst, char *end)
{
    if (token == 1)
        return 0;
    const uint32_t tok = static_cast<uint32_t>(token);
    const int t = static_cast<int>(tok & 0x0fffffffu);
    if (t == 0 || t >= 11000000)
        return 0;
    const uint32_t sel = tok & PFFSTATS_BUF_MASK;
    const pfFrameStatsData *buf = sel == 0 ? &bufs[BufCur] : pf_selectBuffer(sel);
    if (!buf) {
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfFrameStats::nb_query() - bad buffer select 0x%x.", sel >> 16);
        return 0;
    }
    return pf_queryStatsData(buf, t, dst, end);
}

// Returns the bytes written. When the room is too small, it returns the negative of the bytes
// needed and writes nothing. It returns 0 for an unknown token or a missing argument. Tokens from
// 1 to 999999 go to the buffer's rendering-statistics record.
int pfFrameStats::pf_queryStatsData(const pfFrameStatsData *b, int t, char *dst, char *end)
{
    if (!b || !dst)
        return 0;
    if (t >= 1 && t <= 999999)
        return b->stats ? b->stats->pr_query(t, dst, end) : 0;

    // Every result is checked against the room the caller gave, as the
    // rendering-statistics tokens are: minus the bytes it needs.
    const long room = end - dst;
    auto fits = [&](int bytes) { return room >= bytes; };
    const Out o{dst};
    // histLen serves as the length of every ring.
    const int n = histLen;

    // Layout: frame number, history length, histReserved, four cursors, then a zero word. After
    // that, every ring slot up to PFFSTATS_HIST_MAX is written, whatever histLen is: app records
    // from 32, cull from 592, draw from 992 and isect from 1472. The 1712 bytes listed for 1003400
    // fit ten records per ring at these strides.
    auto histAll = [&](size_t off) {
        o.i(off + 0, frameNum);
        o.i(off + 4, histLen);
        o.i(off + 8, histReserved);
        for (int k = 0; k < 4; k++)
            o.i(off + 12 + 4 * static_cast<size_t>(k), cursor[k]);
        o.i(off + 28, 0);
        for (int k = 0; k < PFFSTATS_HIST_MAX; k++) {
            putRec(o, off + 32 + 56 * static_cast<size_t>(k), appRing[k]);
            putRec(o, off + 592 + 40 * static_cast<size_t>(k), cullRing[k]);
            putRec(o, off + 992 + 48 * static_cast<size_t>(k), drawRing[k]);
            putRec(o, off + 1472 + 24 * static_cast<size_t>(k), isectRing[k]);
        }
    };
    // Built on each call, because both the fixed stage tokens and the single stage slots read it.
    float stage[PFFSTATS_N_NUM];
    stageTable(stage);

    // Fixed-size results.
    struct Sized {
        int token;
        int bytes;
    };
    // Bytes written by each fixed token. The check happens before any write, so a short buffer
    // gets the negative size and no partial data.
    static const Sized sizes[] = {
        {1001000, 4},   {1001020, 4},   {1002000, 1808}, {1002010, 8},   {1002020, 8},   {1002100, 20},
        {1003000, 20},  {1003100, 20},  {1003200, 20},   {1003400, 1712}, {1003410, 4},  {1003510, 4},
        {1003420, 4},   {1003440, 560}, {1003450, 400},  {1003460, 240}, {1003470, 480}, {1003500, 176},
        {1003520, 56},  {1003530, 40},  {1003550, 48},   {1003540, 24},  {1006000, 528}, {1007100, 88},
        {1008000, 440}, {1008100, 88},  {1008400, 88},   {1008700, 88},  {1009000, 88},  {1010000, 88},
        {1012000, 124}, {1012100, 88},  {1012400, 16},   {1012500, 16},  {1013100, 16},
    };
    for (const Sized &s : sizes) {
        if (s.token != t)
            continue;
        if (!fits(s.bytes))
            return -s.bytes;
        switch (t) {
        case 1001000: o.f(0, static_cast<float>(b->frame)); break;
        case 1001020: o.f(0, static_cast<float>(b->nframes)); break;
        // Bytes 0 and 8 hold the start and end doubles. Five times follow at 16, then 40 zero
        // bytes (36 to 75), then five misses at 76, then the history from 96. That gives 96 + 1712
        // = 1808.
        case 1002000:
            o.dbl(0, b->start);
            o.dbl(8, b->end);
            o.fs(16, b->times, 5);
            o.zero(36, 40);
            o.fs(76, b->misses, 5);
            histAll(96);
            break;
        case 1002010: o.dbl(0, b->start); break;
        case 1002020: o.dbl(0, b->end); break;
        case 1002100: o.fs(0, b->counts, 5); break;
        case 1003000: o.fs(0, b->frameNums, 5); break;
        case 1003100: o.fs(0, b->times, 5); break;
        case 1003200: o.fs(0, b->misses, 5); break;
        case 1003400: histAll(0); break;
        case 1003410:
        // Both tokens give the same value, the statistics object's frame number, as a float.
        case 1003510: o.f(0, static_cast<float>(frameNum)); break;
        case 1003420: o.f(0, static_cast<float>(histLen)); break;
        // 560 bytes is ten app records of 56. Cull, isect and draw follow the same pattern at 40,
        // 24 and 48 bytes per record.
        case 1003440: o.zero(0, 560); putNewestFirst(o, 0, appRing, cursor[RingApp], n); break;
        case 1003450: o.zero(0, 400); putNewestFirst(o, 0, cullRing, cursor[RingCull], n); break;
        case 1003460: o.zero(0, 240); putNewestFirst(o, 0, isectRing, cursor[RingIsect], n); break;
        case 1003470: o.zero(0, 480); putNewestFirst(o, 0, drawRing, cursor[RingDraw], n); break;
        // After the frame number and padding, the last record of each ring follows: 8 + 56 = 64, +
        // 40 = 104, + 48 = 152, + 24 = 176.
        case 1003500:
            o.i(0, frameNum);
            o.i(4, 0);
            putLast(o, 8, appRing, cursor[RingApp], n);
            putLast(o, 64, cullRing, cursor[RingCull], n);
            putLast(o, 104, drawRing, cursor[RingDraw], n);
            putLast(o, 152, isectRing, cursor[RingIsect], n);
            break;
        case 1003520: putLast(o, 0, appRing, cursor[RingApp], n); break;
        case 1003530: putLast(o, 0, cullRing, cursor[RingCull], n); break;
        case 1003550: putLast(o, 0, drawRing, cursor[RingDraw], n); break;
        case 1003540: putLast(o, 0, isectRing, cursor[RingIsect], n); break;
        // Layout: the visible record, then the stage table at 88, then node records 1 to 4. Each
        // record takes 88 bytes, which gives 6 · 88 = 528.
        case 1006000:
            o.fs(0, b->nodes[PFFSTATS_NODE_VISIBLE].v, PFFSTATS_N_NUM);
            o.fs(88, stage, PFFSTATS_N_NUM);
            for (int k = 1; k < 5; k++)
                o.fs(88 + 88 * static_cast<size_t>(k), b->nodes[k].v, PFFSTATS_N_NUM);
            break;
        case 1007100: o.fs(0, b->nodes[PFFSTATS_NODE_VISIBLE].v, PFFSTATS_N_NUM); break;
        // Same as 1006000 without the visible record in front: the stage table at 0, then records
        // 1 to 4, giving 5 · 88 = 440.
        case 1008000:
            o.fs(0, stage, PFFSTATS_N_NUM);
            for (int k = 1; k < 5; k++)
                o.fs(88 * static_cast<size_t>(k), b->nodes[k].v, PFFSTATS_N_NUM);
            break;
        case 1008100: o.fs(0, stage, PFFSTATS_N_NUM); break;
        case 1008400: o.fs(0, b->nodes[PFFSTATS_NODE_EVAL_APP].v, PFFSTATS_N_NUM); break;
        case 1008700: o.fs(0, b->nodes[PFFSTATS_NODE_EVAL_CULL].v, PFFSTATS_N_NUM); break;
        case 1009000: o.fs(0, b->nodes[PFFSTATS_NODE_AUX1].v, PFFSTATS_N_NUM); break;
        case 1010000: o.fs(0, b->nodes[PFFSTATS_NODE_AUX2].v, PFFSTATS_N_NUM); break;
        // The cull-traversal record comes first. Nine result floats follow at 88: node test,
        // accept, reject and non-trivial, the same four for gsets, then sorted. That gives 88 + 36
        // = 124.
        case 1012000: {
            o.fs(0, b->cullTrav.v, PFFSTATS_N_NUM);
            const float *c = b->cull;
            const float v[9] = {c[PFFSTATS_C_NODES + PFFSTATS_R_TESTED], c[PFFSTATS_C_NODES + PFFSTATS_R_ACCEPT],
                                c[PFFSTATS_C_NODES + PFFSTATS_R_REJECT], c[PFFSTATS_C_NODES + PFFSTATS_R_NONTRIV],
                                c[PFFSTATS_C_GSETS + PFFSTATS_R_TESTED], c[PFFSTATS_C_GSETS + PFFSTATS_R_ACCEPT],
                                c[PFFSTATS_C_GSETS + PFFSTATS_R_REJECT], c[PFFSTATS_C_GSETS + PFFSTATS_R_NONTRIV],
                                c[PFFSTATS_C_SORTED]};
            o.fs(88, v, 9);
            break;
        }
        case 1012100: o.fs(0, b->cullTrav.v, PFFSTATS_N_NUM); break;
        // The same four results as the 1012000 block, for nodes under 1012400 or gsets under
        // 1012500.
        case 1012400:
        case 1012500: {
            const int base = t == 1012400 ? PFFSTATS_C_NODES : PFFSTATS_C_GSETS;
            const float v[4] = {b->cull[base + PFFSTATS_R_TESTED], b->cull[base + PFFSTATS_R_ACCEPT],
                                b->cull[base + PFFSTATS_R_REJECT], b->cull[base + PFFSTATS_R_NONTRIV]};
            o.fs(0, v, 4);
            break;
        }
        // The mode word keeps only the bits of this mask. It is followed by column 5 of the first
        // three gfxPipe rows, each times 100.
        case 1013100: {
            const uint32_t w = (b->stats ? b->stats->modes[PFSTATS_CLASS_GFXPIPE] : 0u) & 0x400070u;
            o.u(0, w);
            for (int k = 0; k < 3; k++)
                o.f(4 + 4 * static_cast<size_t>(k), 100.0f * b->gfxPipe[k][5]);
            break;
        }
        default: break;
        }
        return s.bytes;
    }

    // Single values.
    auto one = [&](float v) {
        if (!fits(4))
            return -4;
        o.f(0, v);
        return 4;
    };
    struct Run {
        int first;
        const float *v;
    };
    // Each run has five tokens, 10 apart. For example, 1003130 reads times[2].
    const Run runs[] = {{1002110, b->counts}, {1003010, b->frameNums}, {1003110, b->times}, {1003210, b->misses}};
    for (const Run &r : runs)
        if (t >= r.first && t <= r.first + 40 && (t - r.first) % 10 == 0)
            return one(r.v[(t - r.first) / 10]);
    // base+10 to base+40 give test, accept, reject and non-trivial, so 1012420 is the node accept
    // count.
    for (int base : {1012400, 1012500})
        if (t > base && t <= base + 40 && t % 10 == 0) {
            const int cb = base == 1012400 ? PFFSTATS_C_NODES : PFFSTATS_C_GSETS;
            static const int order[4] = {PFFSTATS_R_TESTED, PFFSTATS_R_ACCEPT, PFFSTATS_R_REJECT, PFFSTATS_R_NONTRIV};
            return one(b->cull[cb + order[(t - base) / 10 - 1]]);
        }
    // The same masked mode word as 1013100, without the percentages.
    if (t == 1013110) {
        if (!fits(4))
            return -4;
        o.u(0, (b->stats ? b->stats->modes[PFSTATS_CLASS_GFXPIPE] : 0u) & 0x400070u);
        return 4;
    }
    // 1013120, 1013130 and 1013140 read rows 0, 1 and 2.
    if (t >= 1013120 && t <= 1013140 && t % 10 == 0)
        return one(100.0f * b->gfxPipe[(t - 1013120) / 10][5]);
    struct Rec {
        int base;
        const float *v;
        SlotSet set;
    };
    // The block tokens themselves were already answered by the fixed table. Here only base+10 to
    // base+220 are tried, and nodeSlot rejects any slot outside the block's set.
    const Rec recs[] = {{1007100, b->nodes[PFFSTATS_NODE_VISIBLE].v, AllSlots},
                        {1008100, stage, StageSlots},
                        {1008400, b->nodes[PFFSTATS_NODE_EVAL_APP].v, AllSlots},
                        {1008700, b->nodes[PFFSTATS_NODE_EVAL_CULL].v, AllSlots},
                        {1009000, b->nodes[PFFSTATS_NODE_AUX1].v, AllSlots},
                        {1010000, b->nodes[PFFSTATS_NODE_AUX2].v, Aux2Slots},
                        {1012100, b->cullTrav.v, TravSlots}};
    for (const Rec &r : recs)
        if (t > r.base && t <= r.base + 220) {
            const int k = nodeSlot(t, r.base, r.set);
            if (k >= 0)
                return one(r.v[k]);
        }
    // A token that falls inside a block but names no slot also ends here.
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_query() - unknown query token %d. returning.\n", t);
    return 0;
}

// `size` is the room in bytes. The same return rules as pf_queryStatsData apply, and a null
// destination or a negative size returns 0.
int pfFrameStats::nb_query(int token, void *dst, int size)
{
    if (!dst || size < 0)
        return 0;
    char *d = static_cast<char *>(dst);
    return pf_query(token, d, d + size);
}

// The token list ends at 0, and results are packed back to back. The first short result or zero
// result stops the loop. For example, tokens {1001000, 1001020, 0} with size 6 write 4 bytes, then
// the second token needs 4 more, so it warns and returns 4.
int pfFrameStats::nb_mQuery(const int *tokens, void *dst, int size)
{
    if (!tokens || !dst || size < 0)
        return 0;
    char *d = static_cast<char *>(dst);
    char *const end = d + size;
    int total = 0, count = 0;
    for (const int *t = tokens; *t; t++) {
        const int r = pf_query(*t, d, end);
        if (r > 0) {
            d += r;
            total += r;
            count++;
        } else if (r < 0) {
            pfNotify(PFNFY_WARN, PFNFY_PRINT,
                     "pfFrameStats::nb_mQuery() - not enough space to write results. Failed to write %d bytes at "
                     "query %d token=%d.",
                     -r, count, *t);
            break;
        } else {
            pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfFrameStats::nb_mQuery() encountered an error during query %d token=%d",
                     count, *t);
            break;
        }
    }
    return total;
}
