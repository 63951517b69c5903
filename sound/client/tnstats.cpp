// The client's clock and its frame statistics: how long each step of every
// frame took, with averages, maxima and, after a warm-up, variances.
#include "tnlocal.h"

#include "monoclock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {
// The origin of tnGetClockSecs, set by _HSClockInit.
uint64_t baseNs;
// Null until _tnInitStats, and every recorder returns early while it is.
s_tnStats *stats;

// The imaging pass under way in this process, timed in ticks.
struct PassMeter {
    // open is true from _tnPassBegin to _tnPassEnd. ticks and counts are indexed by channel step
    // 0-5, the same indices chan uses.
    bool open;
    bool timed;
    double start;
    uint64_t tick0;
    uint64_t ticks[6];
    int32_t counts[6];
};
PassMeter pass;

uint64_t ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    // The tick unit differs between platforms and is only ever turned into seconds through
    // secsPerTick in _tnPassEnd.
    return __rdtsc();
#else
    return plMonotonicNs();
#endif
}

void accumulate(s_tnFrameStats &to, const s_tnFrameStats &from)
{
    // Adds the durations and the channel figures; start and end times are not summed.
    for (int i = 0; i < 8; i++)
        to.dur[i] += from.dur[i];
    for (int i = 0; i < 6; i++) {
        to.chanTime[i] += from.chanTime[i];
        to.chanCount[i] += from.chanCount[i];
    }
}

// `avg` = `sum` / n, counts by integer division.
void average(s_tnFrameStats &avg, const s_tnFrameStats &sum, int n)
{
    // An n of zero or less leaves avg untouched.
    if (n <= 0)
        return;
    for (int i = 0; i < 8; i++)
        avg.dur[i] = sum.dur[i] / n;
    for (int i = 0; i < 6; i++) {
        avg.chanTime[i] = sum.chanTime[i] / n;
        avg.chanCount[i] = sum.chanCount[i] / n;
    }
}

void squares(s_tnFrameStats &sq, const s_tnFrameStats &cur, const s_tnFrameStats &mean)
{
    for (int i = 0; i < 8; i++) {
        // Adds each field's squared deviation from mean. The counts use integer arithmetic.
        const double d = cur.dur[i] - mean.dur[i];
        sq.dur[i] += d * d;
    }
    for (int i = 0; i < 6; i++) {
        const double d = cur.chanTime[i] - mean.chanTime[i];
        sq.chanTime[i] += d * d;
        const int32_t c = cur.chanCount[i] - mean.chanCount[i];
        sq.chanCount[i] += c * c;
    }
}

void record(int which, double start, double end)
{
    if (!stats)
        return;
    // which is a TN_ST_ index into the current frame, and a later call overwrites the earlier one.
    stats->cur.start[which] = start;
    stats->cur.end[which] = end;
    stats->cur.dur[which] = end - start;
}

void chan(int which, double start, double end)
{
    if (!stats)
        return;
    // Each call adds one timed step, summed over the frame until _tnClearCurFrameStats.
    stats->cur.chanTime[which] += end - start;
    stats->cur.chanCount[which]++;
}

// The order of the printed columns.
const int kColumns[8] = {TN_ST_FRAME,  TN_ST_UPDSCENE, TN_ST_UPDPLYR, TN_ST_UPDOBS,
                         TN_ST_UPDSND, TN_ST_UPDEMITS, TN_ST_CLEAN,   TN_ST_IMAGE};

void durRow(FILE *f, const char *label, const double *v, double scale, bool root)
{
    fprintf(f, "%s", label);
    for (int k = 0; k < 8; k++) {
        // Scales, optionally takes the root, then turns seconds into milliseconds: 0.0125 s prints
        // as 12.500.
        double x = v[kColumns[k]] * scale;
        if (root)
            x = sqrt(x);
        fprintf(f, k ? "  %7.3f" : " %7.3f", x * 1000.0);
    }
    fprintf(f, "\n");
}

void chanRow(FILE *f, const char *label, const s_tnFrameStats &r)
{
    fprintf(f, "%s", label);
    // Each channel column prints as milliseconds/count.
    for (int k = 0; k < 6; k++)
        fprintf(f, k ? "  %6.3f/%-3d" : " %6.3f/%-3d", r.chanTime[k] * 1000.0, r.chanCount[k]);
    fprintf(f, "\n");
}
} // namespace

namespace tnclock {
int _HSClockInit(void)
{
    // tnGetClockSecs counts from this call.
    baseNs = plMonotonicNs();
    return 0;
}
} // namespace tnclock

double tnGetClockSecs(void)
{
    return static_cast<double>(plMonotonicNs() - baseNs) * 1e-9;
}

s_tnStats *_tnGetStats(void)
{
    return stats;
}

int _tnInitStats(void)
{
    // Allocates only once. It returns -1 only when allocation failed.
    if (!stats)
        stats = static_cast<s_tnStats *>(_tnCalloc(sizeof(s_tnStats)));
    return stats ? 0 : -1;
}

void _tnResetStats(void)
{
    if (stats)
        memset(stats, 0, sizeof *stats);
}

void _tnClearCurFrameStats(void)
{
    if (!stats)
        return;
    // Only the channel figures are reset per frame, because record overwrites the durations.
    memset(stats->cur.chanTime, 0, sizeof stats->cur.chanTime);
    memset(stats->cur.chanCount, 0, sizeof stats->cur.chanCount);
}

void _tnFrameTimeStats(double start, double end)
{
    if (!stats)
        return;
    s_tnStats &s = *stats;
    // Called last in a frame, after the steps have recorded, since the sums read cur. Frames
    // 1-1000 only feed avg and max. Frames 1001-5000 build the fixed mean vavg, and from frame
    // 5001 the squared deviations from it accumulate, so frame 6000 leaves count3 at 1000.
    record(TN_ST_FRAME, start, end);
    s.count++;
    accumulate(s.sum, s.cur);
    average(s.avg, s.sum, s.count);
    if (s.cur.dur[TN_ST_FRAME] > s.max.dur[TN_ST_FRAME])
        s.max.dur[TN_ST_FRAME] = s.cur.dur[TN_ST_FRAME];
    if (s.cur.dur[TN_ST_IMAGE] > s.max.dur[TN_ST_IMAGE]) {
        // The channel figures of the slowest imaging pass go with it.
        s.max.dur[TN_ST_IMAGE] = s.cur.dur[TN_ST_IMAGE];
        memcpy(s.max.chanTime, s.cur.chanTime, sizeof s.max.chanTime);
        memcpy(s.max.chanCount, s.cur.chanCount, sizeof s.max.chanCount);
    }
    // The other steps' maxima are tracked each on its own.
    for (int i : {TN_ST_CLEAN, TN_ST_UPDSCENE, TN_ST_UPDPLYR, TN_ST_UPDOBS, TN_ST_UPDSND, TN_ST_UPDEMITS})
        if (s.cur.dur[i] > s.max.dur[i])
            s.max.dur[i] = s.cur.dur[i];
    if (s.count >= 1001 && s.count <= 5000) {
        s.count2++;
        accumulate(s.sum2, s.cur);
        average(s.vavg, s.sum2, s.count2);
    } else if (s.count >= 5001) {
        s.count3++;
        squares(s.squares, s.cur, s.vavg);
    }
}

void _tnImageTimeStats(double start, double end) { record(TN_ST_IMAGE, start, end); }
void _tnCleanTimeStats(double start, double end) { record(TN_ST_CLEAN, start, end); }
void _tnUpdSceneTimeStats(double start, double end) { record(TN_ST_UPDSCENE, start, end); }
void _tnUpdPlyrTimeStats(double start, double end) { record(TN_ST_UPDPLYR, start, end); }
void _tnUpdObsTimeStats(double start, double end) { record(TN_ST_UPDOBS, start, end); }
void _tnUpdSndTimeStats(double start, double end) { record(TN_ST_UPDSND, start, end); }
void _tnUpdEmitsTimeStats(double start, double end) { record(TN_ST_UPDEMITS, start, end); }
void _tnBeginChanTimeStats(double start, double end) { chan(0, start, end); }
void _tnDoChanTimeStats(double start, double end) { chan(1, start, end); }
void _tnEndChanTimeStats(double start, double end) { chan(2, start, end); }
void _tnImgEmitTimeStats(double start, double end) { chan(3, start, end); }
void _tnImgEmitDelayTimeStats(double start, double end) { chan(4, start, end); }
void _tnAddChanEmitOutTimeStats(double start, double end) { chan(5, start, end); }

void _tnPassBegin(double start)
{
    // start is in the same clock seconds that _tnPassEnd receives.
    pass = PassMeter{};
    pass.open = true;
    // Timing off: every time is 0, and no tick is read.
    const s_tnSystem *sys = tnGetSys();
    pass.timed = sys && sys->timing;
    pass.start = start;
    pass.tick0 = pass.timed ? ticks() : 0;
}

uint64_t _tnPassTick(void)
{
    // Gives 0 with no pass open or with timing off, so the steps then measure 0.
    return pass.open && pass.timed ? ticks() : 0;
}

void _tnPassStep(int which, uint64_t from, uint64_t to)
{
    if (which < 0 || which >= 6)
        return;
    // Outside a pass, the step is counted straight into the frame with zero time.
    if (!pass.open) {
        chan(which, 0.0, 0.0);
        return;
    }
    // A backwards tick pair adds nothing.
    pass.ticks[which] += to > from ? to - from : 0;
    pass.counts[which]++;
}

void _tnPassEnd(double end)
{
    if (!pass.open)
        return;
    const uint64_t tick1 = pass.timed ? ticks() : 0;
    // The pass's wall time is spread over its tick span. For example, 0.002 s over 4,000,000 ticks
    // gives 5e-10 s per tick, so a 1,000,000-tick step adds 0.0005 s. With timing off or a span
    // that is not positive, only counts are added.
    const double secsPerTick = pass.timed && tick1 > pass.tick0 && end > pass.start
                                   ? (end - pass.start) / static_cast<double>(tick1 - pass.tick0)
                                   : 0.0;
    pass.open = false;
    if (!stats)
        return;
    for (int i = 0; i < 6; i++) {
        stats->cur.chanTime[i] += static_cast<double>(pass.ticks[i]) * secsPerTick;
        stats->cur.chanCount[i] += pass.counts[i];
    }
}

void _tnPrintStats(FILE *f)
{
    // A null stream prints to stdout.
    if (!f)
        f = stdout;
    if (!stats) {
        fprintf(f, "TNSTATS: stats have not been initialized\n");
        return;
    }
    const s_tnStats &s = *stats;
    fprintf(f, "\nTNSTATS: (in msecs), number frames = %d\n"
               "        frame   updscene updplyr  updobs   updsnd   updemits  clean    image\n",
            s.count);
    durRow(f, "  cur:", s.cur.dur, 1.0, false);
    durRow(f, "  avg:", s.avg.dur, 1.0, false);
    durRow(f, "  max:", s.max.dur, 1.0, false);
    // The variance rows appear only once frames past 5000 exist.
    if (s.count3 > 0) {
        durRow(f, " vavg:", s.vavg.dur, 1.0, false);
        // The variance row is seconds squared times 1000, as the table has
        // always shown it.
        durRow(f, "  var:", s.squares.dur, 1.0 / s.count3, false);
        // The root of the per-frame mean square, in milliseconds.
        durRow(f, "  std:", s.squares.dur, 1.0 / s.count3, true);
    }
    fprintf(f, "       begin chan   do chan    end chan   img emit  img delay  add chan emit\n");
    chanRow(f, "  cur:", s.cur);
    chanRow(f, "  avg:", s.avg);
    chanRow(f, "  max:", s.max);
}
