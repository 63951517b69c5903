// Reading a statistics record by token: a token names one value or a run
// of values of the value block (or raw platform records), written as
// native floats into the caller's buffer.
#include "prstats.h"

#include "notify.h"
#include "statshw.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Exclusive upper bound of accepted tokens. pr_query refuses anything outside (0, kFirstBadToken)
// other than PFSTATS_ALL, with a usage warning and nothing written.
constexpr int kFirstBadToken = 1000000;

// Positions in the value block.
constexpr int G = 0;
// Positions are chained: each part of the block starts where the previous one ends. Two slots lie
// between kApplies and the change counts, then changes, calls, state, transforms and fill follow
// in that order.
constexpr int kApplies = PFSTATS_G_NUM;
constexpr int kChanges = kApplies + 2;
constexpr int kCalls = kChanges + PFSTATS_M_NUM;
constexpr int kState = kCalls + PFSTATS_M_NUM;
constexpr int kXform = kState + PFSTATS_S_NUM;
constexpr int kFill = kXform + PFSTATS_X_NUM;
// The CPU part has a fixed position of its own, so a layout change shows up in the static_asserts
// below rather than as silently wrong reads.
constexpr int kCPU = 178;
// These checks tie the computed positions to the real struct layout. vals.at(first) with a count
// copies raw floats from that position, so a drifted offset would return neighbouring values.
static_assert(offsetof(pfStatsVals, cpu) == kCPU * sizeof(float), "CPU block position");
static_assert(offsetof(pfStatsVals, fill) == kFill * sizeof(float), "fill position");

// A token and the run [first, first + count) of the value block that it copies out.
struct Run {
    int token;
    int first; // position in the value block
    // Number of floats copied, not bytes; pr_query multiplies by sizeof(float).
    int count;
};

// Every token that names a run of the value block.
const Run kRuns[] = {
    {1, 0, 760},
    {1010, kFill, 2},
    {1020, kFill, 1},
    {1030, kFill + 1, 1},
    {2000, 0, 165},
    {2010, G, PFSTATS_G_NUM},
    {2020, G + 0, 1},
    {2030, G + 1, 1},
    {2040, G + 2, 1},
    {2050, G + 3, 1},
    {2060, G + 7, 1},
    {2070, G + 11, 1},
    {2080, G + 15, 1},
    {2200, G + PFSTATS_G_PFPRIMS, 14},
    {2300, G + PFSTATS_G_GLPRIMS, 14},
    {2400, G + PFSTATS_G_GLTOTAL, 1},
    {2420, G + PFSTATS_G_TRIS, 1},
    {2430, G + PFSTATS_G_LINES, 1},
    {2440, G + PFSTATS_G_POINTS, 1},
    {2450, G + PFSTATS_G_PRIMS_PER_GSET, 1},
    {2460, G + PFSTATS_G_PRIMS_PER_GSTATE, 1},
    {2470, G + PFSTATS_G_GSETS_PER_GSTATE, 1},
    {2480, G + PFSTATS_G_ATTR_BYTES, 5},
    {2490, G + PFSTATS_G_HIST, 15},
    {2600, kState, PFSTATS_S_NUM},
    {2610, kState + 0, 1},
    {2620, kState + 1, 1},
    {2630, kState + 2, 1},
    {2640, kState + 3, 1},
    {2650, kState + 4, 1},
    {2651, kState + 5, 1},
    {2800, kChanges, PFSTATS_M_NUM},
    {3200, kCalls, PFSTATS_M_NUM},
    {3600, kXform, PFSTATS_X_NUM},
    {6000, kCPU, PFSTATS_CPU_NUM},
    {6100, kCPU + 1, 11},
    {6110, kCPU + 10, 1},
    {6120, kCPU + 11, 1},
    {6200, kCPU + 1, 9},
    {6210, kCPU + 4, 1},
    {6211, kCPU + 1, 1},
    {6212, kCPU + 2, 1},
    {6213, kCPU + 3, 1},
    {6220, kCPU + 5, 1},
    {6230, kCPU + 6, 1},
    {6231, kCPU + 7, 1},
    {6232, kCPU + 8, 1},
    {6233, kCPU + 9, 1},
    {6310, kCPU + 588, 1},
    {6320, kCPU + 589, 1},
    {6330, kCPU + 590, 1},
    {6350, kCPU + 592, 1},
    {6700, kCPU + 12, 64 * 9},
    {6800, kCPU + 12, 64 * 9},
};

// Change and call tokens by mode index (0: the mode has no token).
const int kChangeTokens[PFSTATS_M_NUM] = {2810, 2880, 2890, 2900, 2910, 2920, 2930, 2820, 2830, 2840, 2850, 2860,
                                          2870, 2940, 2942, 2941, 2950, 2960, 2961, 2970, 0,    2990, 3000, 3001,
                                          3002, 3010, 3011, 3012, 3020, 3021, 3030, 3040, 3050, 3060, 3070, 3080};
// Indexed like kChangeTokens by mode, so kCallTokens[13] = 3400 reads position kCalls + 13. A 0
// marks a mode that has no call token.
const int kCallTokens[PFSTATS_M_NUM] = {3210, 3280, 3290, 3300, 3310, 3320, 3330, 3220, 3230, 3240, 3250, 3260,
                                        3270, 3400, 0,    0,    3410, 3420, 0,    3430, 0,    3440, 3450, 0,
                                        0,    3460, 0,    0,    3470, 0,    3480, 3490, 3500, 3510, 3520, 3540};

// Per-processor tokens: the entry of each processor's nine values.
struct PerProc {
    int token;
    // Offset of the wanted value within each processor's group of nine.
    int entry;
};
// For example, 6810 gathers entry 3 of every processor's group, that is vals.cpu[12 + 9 * i + 3].
// 6700 and 6800 in kRuns return the whole 64 x 9 area starting at the same cpu index 12.
const PerProc kPerProc[] = {{6810, 3}, {6811, 0}, {6812, 1}, {6813, 2}, {6820, 4},
                            {6830, 5}, {6831, 6}, {6832, 7}, {6833, 8}};

// Resolves a token to a run in a fixed order: the explicit table, then the arithmetic ranges, then
// the per-mode tables. The first match wins. On false, first and count are left untouched and
// pr_query falls through to its other token kinds.
bool findRun(int token, int &first, int &count)
{
    for (const Run &r : kRuns)
        if (r.token == token) {
            first = r.first;
            count = r.count;
            return true;
        }
    // One token per primitive type, ten apart: 2250 gives (2250 - 2210) / 10 = 4, so PFPRIMS + 4
    // with count 1. 2200 itself is caught earlier by the table as a run of 14.
    if (token >= 2210 && token <= 2290 && token % 10 == 0) {
        first = G + PFSTATS_G_PFPRIMS + (token - 2210) / 10;
        count = 1;
        return true;
    }
    if (token >= 2310 && token <= 2390 && token % 10 == 0) {
        first = G + PFSTATS_G_GLPRIMS + (token - 2310) / 10;
        count = 1;
        return true;
    }
    // Single values of the five attribute-byte counts that token 2480 returns as a run: 2483 gives
    // ATTR_BYTES + 2.
    if (token >= 2481 && token <= 2485) {
        first = G + PFSTATS_G_ATTR_BYTES + (token - 2481);
        count = 1;
        return true;
    }
    // Single transform values: 3640 gives kXform + 3. 3600 in the table returns the whole part.
    if (token >= 3610 && token <= 3680 && token % 10 == 0) {
        first = kXform + (token - 3610) / 10;
        count = 1;
        return true;
    }
    // Both tables are searched at each index. Change tokens (2810–3080) and call tokens
    // (3210–3540) do not overlap, so the order of the two checks does not matter.
    for (int k = 0; k < PFSTATS_M_NUM; k++) {
        if (kChangeTokens[k] == token) {
            first = kChanges + k;
            count = 1;
            return true;
        }
        if (kCallTokens[k] == token) {
            first = kCalls + k;
            count = 1;
            return true;
        }
    }
    return false;
}

// Writes `bytes` from `src` when they fit before `end`.
int put(char *dst, char *end, const void *src, size_t bytes)
{
    // The result is the byte count as an int: positive when written, negated when the bytes do not
    // fit and nothing is written. A zero-byte request returns 0 on both paths, which mQuery treats
    // as a failed query.
    const int n = static_cast<int>(bytes);
    // end < dst is tested before the subtraction so that the size_t conversion cannot wrap into a
    // huge free space. For example, 8 bytes with 4 left returns -8.
    if (!dst || end < dst || static_cast<size_t>(end - dst) < bytes)
        return -n;
    if (bytes)
        memcpy(dst, src, bytes);
    return n;
}

} // namespace

// Validates the token, then tries value runs, per-processor columns and raw CPU records in turn.
// It returns bytes written, the negated size needed when the buffer is short, or 0 with a warning
// for a refused or unknown token.
int pfStats::pr_query(int token, char *dst, char *end)
{
    if (token != PFSTATS_ALL && (token <= 0 || token >= kFirstBadToken)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::query() - bad stats token 0x%x.  Must be PFSTATS_ALL or in (0, 0x%x).",
                 token, kFirstBadToken);
        return 0;
    }
    // These two pass the range check but have no data. They return 0 under a print-level notice
    // instead of a usage warning.
    if (token == 7000 || token == 7100) {
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfStats::query() - query token 0x%x not implemented - no data written.",
                 token);
        return 0;
    }
    int first, count;
    if (findRun(token, first, count))
        return put(dst, end, vals.at(first), sizeof(float) * static_cast<size_t>(count));
    for (const PerProc &p : kPerProc)
        if (p.token == token) {
            // One value for each processor slot up to PFSTATS_MAX_CPUS, whatever cpu.count says,
            // so the reply has a fixed size.
            float v[PFSTATS_MAX_CPUS];
            for (int i = 0; i < PFSTATS_MAX_CPUS; i++)
                v[i] = vals.cpu[12 + 9 * i + p.entry];
            return put(dst, end, v, sizeof v);
        }
    // A negative raw record size is treated as 0, so the vectors below never get a wrapped length.
    const size_t size = cpu.size > 0 ? static_cast<size_t>(cpu.size) : 0;
    switch (token) {
    case PFSTATSVAL_CPU_RAW_SIZE: {
        // The reported size is cpu.size converted as it is, not the clamped size, so a negative
        // size reads back negative.
        const float s = static_cast<float>(cpu.size);
        return put(dst, end, &s, sizeof s);
    }
    case PFSTATSVAL_CPU_RAW_SYS_START:
    case PFSTATSVAL_CPU_RAW_SYS_END: {
        // The record is staged in a zero-filled buffer, so a missing start or end buffer still
        // returns size bytes of zeros.
        std::vector<char> rec(size);
        const void *b = token == PFSTATSVAL_CPU_RAW_SYS_START ? cpu.sysStart : cpu.sysEnd;
        if (b && size)
            memcpy(rec.data(), b, size);
        return put(dst, end, rec.data(), size);
    }
    case PFSTATSVAL_CPU_RAW_PROCS_START:
    case PFSTATSVAL_CPU_RAW_PROCS_END: {
        // The processor count is clamped to [0, PFSTATS_MAX_CPUS], so bufs is never read outside
        // that range. A count of -1 yields an empty reply.
        const int n = cpu.count < 0 ? 0 : (cpu.count > PFSTATS_MAX_CPUS ? PFSTATS_MAX_CPUS : cpu.count);
        // A slot without a buffer reads as a record of zeros.
        std::vector<char> recs(size * static_cast<size_t>(n));
        void *const *bufs = token == PFSTATSVAL_CPU_RAW_PROCS_START ? cpu.procStart : cpu.procEnd;
        // The size test skips every copy when records have no bytes. The reply is then empty, and
        // put returns 0.
        for (int i = 0; i < n && size; i++)
            if (bufs[i])
                memcpy(recs.data() + size * static_cast<size_t>(i), bufs[i], size);
        // The reply is n records back to back: a size of 256 with 2 processors returns 512 bytes.
        return put(dst, end, recs.data(), recs.size());
    }
    default:
        break;
    }
    // Reached by tokens inside the valid range that no table, range or raw case names.
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::query() - unknown query token 0x%x - no data written.", token);
    return 0;
}

// An end equal to the start, for a null dst or a size of 0 or less, makes put refuse any non-empty
// reply, so the caller gets the negated size it would need.
int pfStats::query(int token, void *dst, int size)
{
    char *d = static_cast<char *>(dst);
    return pr_query(token, d, d && size > 0 ? d + size : d);
}

// Runs a list of tokens ending with 0 and writes their replies back to back. It stops at the first
// query that does not write, and returns the bytes of the ones before it.
int pfStats::mQuery(const int *tokens, void *dst, int size)
{
    if (!tokens)
        return 0;
    char *pos = static_cast<char *>(dst);
    // The same empty-space rule as query: a null buffer or a size of 0 or less leaves no room at
    // all.
    char *const end = pos && size > 0 ? pos + size : pos;
    int total = 0;
    // 0 ends the list, so a 0 token can never be queried through mQuery.
    for (int i = 0; tokens[i] != 0; i++) {
        // pos moves only after a success, so each query is checked against just the space that is
        // still free.
        int r = pr_query(tokens[i], pos, end);
        if (r > 0) {
            pos += r;
            total += r;
            continue;
        }
        // A negative result carries the missing byte count. 0 means pr_query refused the token and
        // has already warned, and this adds a second notice with the list position.
        if (r < 0)
            pfNotify(PFNFY_WARN, PFNFY_PRINT,
                     "pfStats::mQuery() - not enough space to write results. Failed to write %d bytes query #%d = 0x%x.",
                     -r, i, tokens[i]);
        else
            pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfStats::mQuery() encountered an error during query %d token=%d", i,
                     tokens[i]);
        // Later tokens are not tried. For tokens {2020, 2010, 0} with 4 bytes of room, 2020 writes
        // 4, 2010 needs PFSTATS_G_NUM floats and fails, and the result is 4.
        break;
    }
    return total;
}
