// The printed report of the frame statistics, buffer by buffer.
#include "fstats.h"

namespace {
// The %s takes the prefix, so the opening rule is indented like the rest of the report. pf_print
// writes the closing rule from its own literal, with an extra blank line after it.
const char kRule[] = "%s*------------------------------------------------------------------------------*\n";

// Prints twelve counters of one node record as whole numbers across four tab-indented lines. Only
// the first line carries the prefix. The record's partition, light-point and billboard-gset slots
// are not printed here.
void nodeLine(FILE *f, const char *prefix, const char *what, const pfFStatsValNode &r)
{
    const float *v = r.v;
    fprintf(f,
            "%s\t%s nodes=%.0f groups=%.0f geodes=%.0f bboards=%.0f\n\t\tswitches=%.0f LODs=%.0f (fade=%.0f)\n\t\tSCSs=%.0f "
            "DCSs=%.0f\n\t\tlayers=%.0f sequences=%.0f lsources=%.0f\n",
            prefix, what, double(v[PFFSTATS_N_TOTAL]), double(v[PFFSTATS_N_GROUPS]), double(v[PFFSTATS_N_GEODES]),
            double(v[PFFSTATS_N_BBOARDS]), double(v[PFFSTATS_N_SWITCHES]), double(v[PFFSTATS_N_LODS]),
            double(v[PFFSTATS_N_LODFADES]), double(v[PFFSTATS_N_SCS]), double(v[PFFSTATS_N_DCS]),
            double(v[PFFSTATS_N_LAYERS]), double(v[PFFSTATS_N_SEQUENCES]), double(v[PFFSTATS_N_LSOURCES]));
}
} // namespace

// Public entry point. It passes its arguments to pf_print unchanged, so a null prefix or a null
// file is handled there.
int pfFrameStats::print(unsigned which, unsigned verbose, const char *prefix, FILE *file)
{
    return pf_print(which, verbose, prefix, file);
}

// Same report as print, with no prefix.
int pfFrameStats::pf_write(unsigned which, unsigned verbose, FILE *file)
{
    return pf_print(which, verbose, "", file);
}

// Selected buffers are always written in the order average, previous, current, cumulative,
// whatever the order of the bits in `which`. A null file becomes stderr and a null prefix becomes
// empty. The same `which` also picks the sections inside each buffer. The function always returns
// 0.
int pfFrameStats::pf_print(unsigned which, unsigned verbose, const char *prefix, FILE *file)
{
    FILE *f = file ? file : stderr;
    const char *p = prefix ? prefix : "";
    fprintf(f, kRule, p);
    if (which & PFFSTATS_BUF_AVG) {
        fprintf(f, "%s***\n*** Average Frame Stats: \n*** ---------------------\n", p);
        // The average buffer is labelled with the number of frames it covers and the update period
        // avgSecs, not with a frame number.
        fprintf(f, "%sNum Frames: %d, update period: %f secs\n", p, bufs[BufAvg].nframes, double(avgSecs));
        pf_printData(&bufs[BufAvg], which, verbose, p, f);
    }
    if (which & PFFSTATS_BUF_PREV) {
        fprintf(f, "%s***\n*** Previous Frame Stats: \n*** ---------------------\n", p);
        fprintf(f, "%sFrame = %d\n", p, bufs[BufPrev].frame);
        pf_printData(&bufs[BufPrev], which, verbose, p, f);
    }
    // When `which` selects no buffer at all, the current one is printed. For example,
    // PFFSTATS_TIMES alone prints the current frame's times.
    if ((which & PFFSTATS_BUF_CUR) || !(which & PFFSTATS_BUF_MASK)) {
        fprintf(f, "%s***\n*** Current Frame Stats: \n*** ---------------------\n", p);
        fprintf(f, "%sFrame = %d\n", p, bufs[BufCur].frame);
        pf_printData(&bufs[BufCur], which, verbose, p, f);
    }
    if (which & PFFSTATS_BUF_CUM) {
        fprintf(f, "%s***\n*** Cummulative Frame Stats: \n*** ---------------------\n", p);
        fprintf(f, "%sNum Frames: %d\n", p, bufs[BufCum].nframes);
        pf_printData(&bufs[BufCum], which, verbose, p, f);
    }
    fprintf(f, "%s*------------------------------------------------------------------------------*\n\n", p);
    return 0;
}

// Each section appears only when its bit is set in `which`. The rendering-statistics classes come
// first, then times and counts, then the database records, then the cull records.
void pfFrameStats::pf_printData(const pfFrameStatsData *d, unsigned which, unsigned verbose, const char *p,
                                FILE *f) const
{
    // The low 16 bits select rendering-statistics classes, which are handed to pfMemory::print
    // with this buffer's own record. A buffer without a stats record skips them silently.
    if ((which & 0xffff) && d->stats)
        pfMemory::print(d->stats, which, verbose, f);
    if (which & PFFSTATS_TIMES) {
        fprintf(f, "%sFrame times (msecs):\n", p);
        // Times are stored in seconds and scaled to milliseconds, so 0.0167 prints as 16.7.
        fprintf(f, "%s\ttotal=%.1f app=%.1f cull=%.1f draw=%.1f isect=%.1f\n", p,
                double(d->times[PFFSTATS_S_TOTAL]) * 1000.0, double(d->times[PFFSTATS_S_APP]) * 1000.0,
                double(d->times[PFFSTATS_S_CULL]) * 1000.0, double(d->times[PFFSTATS_S_DRAW]) * 1000.0,
                double(d->times[PFFSTATS_S_ISECT]) * 1000.0);
        fprintf(f, "%sFrame counts: total=%.0f", p, double(d->counts[PFFSTATS_S_TOTAL]));
        // A miss status of 1 marks the total frame count with a question mark.
        if (d->missStatus == 1)
            fprintf(f, "%s?", p);
        fprintf(f, "%s app=%.0f cull=%.0f draw=%.0f isect=%.0f\n", p, double(d->counts[PFFSTATS_S_APP]),
                double(d->counts[PFFSTATS_S_CULL]), double(d->counts[PFFSTATS_S_DRAW]),
                double(d->counts[PFFSTATS_S_ISECT]));
        // The miss line always shows the last average.
        const pfFrameStatsData &a = bufs[BufAvg];
        const double tot = a.misses[PFFSTATS_S_TOTAL], app = a.misses[PFFSTATS_S_APP],
                     cull = a.misses[PFFSTATS_S_CULL], draw = a.misses[PFFSTATS_S_DRAW];
        // Misses always come from the average buffer, whichever buffer is printing. The cull and
        // draw multiprocess bits decide which stage misses are summed together. With only the cull
        // bit set, cull and draw print as one sum. With only the draw bit set, app and cull print
        // as one sum. With both bits set, every stage prints on its own.
        switch (mpBits & (PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW)) {
        // With neither bit set, two lines are printed: each stage separately, then app, cull and
        // draw as one sum. For example, misses of app 2, cull 1 and draw 3 give app+cull+draw=6.
        case 0:
            fprintf(f, "%sFrames=%d Misses: total=%.0f app=%.0f cull=%.0f draw=%.0f\n", p, a.nframes, tot, app, cull,
                    draw);
            fprintf(f, "%sFrames=%d Misses: total=%.0f app+cull+draw=%.0f\n", p, a.nframes, tot, app + cull + draw);
            break;
        case PFFSTATS_MP_CULL:
            fprintf(f, "%sFrames=%d Misses: total=%.0f app=%.0f cull+draw=%.0f\n", p, a.nframes, tot, app, cull + draw);
            break;
        case PFFSTATS_MP_DRAW:
            fprintf(f, "%sFrames=%d Misses: total=%.0f app+cull=%.0f draw=%.0f\n", p, a.nframes, tot, app + cull, draw);
            break;
        default:
            fprintf(f, "%sFrames=%d Misses: total=%.0f app=%.0f cull=%.0f draw=%.0f\n", p, a.nframes, tot, app, cull,
                    draw);
            break;
        }
    }
    // Three records are printed in turn: visible nodes, nodes evaluated in the app stage, and
    // nodes evaluated in the cull stage.
    if (which & PFFSTATS_DB) {
        fprintf(f, "%sDatabase Stats:\n", p);
        nodeLine(f, p, "Visible", d->nodes[PFFSTATS_NODE_VISIBLE]);
        nodeLine(f, p, "Evaluated App", d->nodes[PFFSTATS_NODE_EVAL_APP]);
        nodeLine(f, p, "Evaluated Cull", d->nodes[PFFSTATS_NODE_EVAL_CULL]);
    }
    // The cull result counters sit in one flat array. Each counter is found by a block start
    // (PFFSTATS_C_NODES or PFFSTATS_C_GSETS) plus a result index. The sorted count has no block
    // and is printed on the gset line.
    if (which & PFFSTATS_CULL) {
        fprintf(f, "%sCull Hierarchy Stats:\n", p);
        nodeLine(f, p, "Cull traversed", d->cullTrav);
        const float *c = d->cull;
        fprintf(f, "%sCull Result Stats:\n", p);
        fprintf(f, "%s\tNodes: total traversed=%.0f test=%.0f accept=%.0f reject=%.0f non-trivial=%.0f\n", p,
                double(c[PFFSTATS_C_NODES + PFFSTATS_R_TOTAL]), double(c[PFFSTATS_C_NODES + PFFSTATS_R_TESTED]),
                double(c[PFFSTATS_C_NODES + PFFSTATS_R_ACCEPT]), double(c[PFFSTATS_C_NODES + PFFSTATS_R_REJECT]),
                double(c[PFFSTATS_C_NODES + PFFSTATS_R_NONTRIV]));
        fprintf(f, "%s\tGSets: total=%.0f test=%.0f accept=%.0f reject=%.0f non-trivial=%.0f sorted=%.0f\n", p,
                double(c[PFFSTATS_C_GSETS + PFFSTATS_R_TOTAL]), double(c[PFFSTATS_C_GSETS + PFFSTATS_R_TESTED]),
                double(c[PFFSTATS_C_GSETS + PFFSTATS_R_ACCEPT]), double(c[PFFSTATS_C_GSETS + PFFSTATS_R_REJECT]),
                double(c[PFFSTATS_C_GSETS + PFFSTATS_R_NONTRIV]), double(c[PFFSTATS_C_SORTED]));
    }
}
