// The plain-text report of a statistics record: one section per class,
// every line led by the caller's prefix.
#include "prstats.h"

#include "dlist.h"

namespace {

// When every bit of this mask is in the caller's mask, all sections print whatever their class
// modes, and the display-list counts are left out.
constexpr unsigned kFullMask = 0x30ff;

const char *const kPrimNames[9] = {"PFGS_POINTS",     "PFGS_LINES",           "PFGS_LINESTRIPS",
                                   "PFGS_TRIS",       "PFGS_QUADS",           "PFGS_TRISTRIPS",
                                   "PFGS_FLAT_LINESTRIPS", "PFGS_FLAT_TRISTRIPS", "PFGS_POLYS"};

double d(float v)
{
    // Widens a value for the printf conversions.
    return static_cast<double>(v);
}

void modeLines(FILE *f, const char *p, const float *b)
{
    // b holds counts of mode changes or calls, printed out of index order; for example, texEnv
    // comes from b[17] after texBytes from b[20].
    fprintf(f, "%s\tEnables: lighting=%.0f texturing=%.0f fog=%.0f ctab=%.0f wireframe=%.0f hlight=%.0f\n", p, d(b[1]),
            d(b[2]), d(b[3]), d(b[4]), d(b[5]), d(b[6]));
    fprintf(f, "%s\tshade=%.0f cullface=%.0f afunction=%.0f aa=%.0f transp=%.0f decal=%.0f\n", p, d(b[7]), d(b[8]),
            d(b[9]), d(b[10]), d(b[11]), d(b[12]));
    fprintf(f,
            "%s\ttextures=%.0f (detailed=%.0f,  sharpened=%.0f) detailTextures=%.0f texLoads=%.0f texBytes=%.0f "
            "texEnv=%.0f\n",
            p, d(b[13]), d(b[15]), d(b[14]), d(b[16]), d(b[19]), d(b[20]), d(b[17]));
    fprintf(f,
            "%s\tmaterials=%.0f lights=%.0f (inf=%.0f,  local=%.0f) lmodels=%.0f (twoSided=%.0f, localViewer=%.0f \n",
            p, d(b[21]), d(b[22]), d(b[23]), d(b[24]), d(b[25]), d(b[26]), d(b[27]));
    fprintf(f, "%s\tfog=%.0f (ramps=%.0f) ctabs=%.0f hlights=%.0f\n", p, d(b[28]), d(b[29]), d(b[30]), d(b[31]));
    fflush(f);
}

// Shared by the system block and the per-slot blocks; gfxName labels the graphics-wait figure.
void usageLines(FILE *f, const char *p, const char *indent, const char *gfxName, const float *r)
{
    // r: user, kernel, interrupt, busy, idle, wait, other wait, graphics wait, swap wait
    fprintf(f, "%s%sCPU Usage: busy=%.2f: user=%.2f kernel=%.2f intr=%.2f\n", p, indent, d(r[3]), d(r[0]), d(r[1]),
            d(r[2]));
    fprintf(f, "%s\t\twait=%.2f waitCPU=%.2f %s=%.2f, waitSwap=%.2f\n", p, d(r[5]), d(r[6]), gfxName, d(r[7]),
            d(r[8]));
    fprintf(f, "%s\t\tidle=%.2f\n", p, d(r[4]));
}

} // namespace

int pfStats::print(unsigned mask, unsigned verbose, const char *prefix, FILE *file)
{
    // A null prefix puts nothing before each line, and a null file writes to stderr.
    const char *p = prefix ? prefix : "";
    FILE *f = file ? file : stderr;
    const bool full = (mask & kFullMask) == kFullMask;
    const float *cpuv = vals.cpu;

    // One line per display-list command, with its count truncated to an int.
    if (!full && (mask & PFSTATS_CPU))
        for (int i = 0; i < PFSTATS_NUM_DLCMDS; i++)
            fprintf(f, "%s%s: %d\n", p, pfDispList::pr_getCmdString(i), static_cast<int>(dlCounts[i]));

    if (full || (mask & PFSTATS_CPU)) {
        // The record's current CPU modes, not those captured at open, choose which sections print.
        const uint32_t c = modes[PFSTATS_CLASS_CPU];
        if (c & PFSTATS_CPU_SYS) {
            fprintf(f, "%sCPU Sys Stats:\n", p);
            fprintf(f, "%s\tCxt Switches: Process: %.0f, Gfx: %.0f\n", p, d(cpuv[10]), d(cpuv[590]));
            usageLines(f, p, "\t", "waitgfx", cpuv + 1);
            fprintf(f, "%s\tFifo-Full: No Waits: %.0f Waits: %.0f\n", p, d(cpuv[588]), d(cpuv[589]));
            fprintf(f, "%s\tSwapBuffers: %.0f gfxIOCtls: %.0f\n", p, d(cpuv[591]), d(cpuv[592]));
        }
        if (c & PFSTATS_CPU_INDIVIDUAL) {
            fprintf(f, "%sIndividual CPU Stats:\n", p);
            int shown = 0;
            // Slots that have a start buffer are printed by index, up to cpu.count of them; slot i
            // reads its nine values from 12 + 9*i, as pr_calcCPU wrote them.
            for (int i = 0; i < PFSTATS_MAX_CPUS && shown < cpu.count; i++) {
                if (!cpu.procStart[i])
                    continue;
                shown++;
                fprintf(f, "%s\tCPU %d:\n", p, i);
                usageLines(f, p, "\t    ", "waitGfx", cpuv + 12 + 9 * i);
            }
        }
    }

    if (full || (mask & PFSTATS_FILL)) {
        const uint32_t fm = modes[PFSTATS_CLASS_FILL];
        fprintf(f, "%sFill Stats: ", p);
        if (fm & PFSTATS_FILL_TRANSPARENT)
            fprintf(f, "%sfully transparent + ", p);
        if (fm & PFSTATS_FILL_DEPTHCMP)
            fprintf(f, "%sdepth-compared:\n", p);
        else
            fprintf(f, "%spixels written:\n", p);
        // fill[0] is shown in millions: 2500000 prints as 2.500.
        fprintf(f, "%s\t%.3fMPixels  Avg. depth complexity: %.2f\n", p, d(vals.fill[0]) / 1000000.0, d(vals.fill[1]));
    }

    if (full || (mask & PFSTATS_RENDER)) {
        const uint32_t r = modes[PFSTATS_CLASS_RENDER];
        const float *g = vals.geom.g;
        if (r & PFSTATS_RENDER_GSETS) {
            fprintf(f, "%sGSet Stats:\n", p);
            fprintf(f,
                    "\tgsets=%.0f flat=%.0f transp=%.0f, highlighted=%.0f, pvcolor=%.0f pvnormal=%.0f "
                    "texcoord=%.0f\n",
                    d(g[0]), d(g[1]), d(g[3]), d(g[2]), d(g[7]), d(g[11]), d(g[15]));
            fprintf(f, "%sGeometry Stats:\n", p);
            // Counts per primitive type appear only at verbose 2 or more.
            if (verbose >= 2) {
                fprintf(f, "%s\tRuzerudor Rendering Primitives and Corresponding GL Primitives:\n", p);
                for (int t = 0; t < 9; t++)
                    fprintf(f, "%s\t\t%s: pfprims=%4.0f\tglprims=%4.0f\n", p, kPrimNames[t],
                            d(g[PFSTATS_G_PFPRIMS + t]), d(g[PFSTATS_G_GLPRIMS + t]));
            }
            fprintf(f, "%s\tGL Primitives: total=%.0f tris=%.0f lines=%.0f points=%.0f\n", p, d(g[51]), d(g[48]),
                    d(g[49]), d(g[50]));
            fprintf(f, "%s\tprimsPerGSet=%.2f primsPerGState=%.2f gsetsPerGState=%.2f\n", p, d(g[52]), d(g[53]),
                    d(g[54]));
            fprintf(f, "%s\tAttrs: verts=%.0f colors=%.0f normals=%.0f texcoords=%.0f bytes=%.0f\n", p, d(g[56]),
                    d(g[57]), d(g[58]), d(g[59]), d(g[55]));
        }
        if (r & PFSTATS_RENDER_TSTRIP_LENGTHS) {
            // With the rest of the report: to the stream, under the prefix.
            fprintf(f, "%sTris: avg tris per strip = %.2f\n", p, d(g[PFSTATS_G_TRIS_PER_STRIP]));
            fprintf(f, "%s\tNumber of tris in strips of length:\n%s\t\t", p, p);
            // Lengths 1 to 13 print in rows of five, breaking after 5 and 10, followed by the
            // bucket for 14 and longer.
            for (int n = 1; n <= 13; n++) {
                fprintf(f, "length %d: %.0f ", n, d(g[PFSTATS_G_HIST + n]));
                if (n == 5 || n == 10)
                    fprintf(f, "\n%s\t\t", p);
            }
            fprintf(f, "length %d+: %.0f\n", 14, d(g[PFSTATS_G_HIST + 14]));
        }
        if (r & PFSTATS_RENDER_STATE) {
            const pfStatsValState &s = vals.st;
            fprintf(f, "%sMode Change Stats:\n", p);
            // Mode changes and mode calls share one layout, read from different arrays.
            modeLines(f, p, s.changes);
            fprintf(f, "%sMode Call Stats:\n", p);
            modeLines(f, p, s.calls);
            fprintf(f, "%sState Stats:\n", p);
            fprintf(f, "%s\tgstates=%.0f gsindexes=%.0f push=%.0f pop=%.0f flush=%.0f basic=%.0f\n", p,
                    d(s.state[0]), d(s.state[5]), d(s.state[1]), d(s.state[2]), d(s.state[3]), d(s.state[4]));
        }
        if (r & PFSTATS_RENDER_XFORM) {
            const float *x = vals.st.xform;
            fprintf(f, "%sTransform Stats:\n", p);
            fprintf(f, "%s\tpushmat=%.0f popmat=%.0f loadmat=%.0f multmat=%.0f\n", p, d(x[4]), d(x[5]), d(x[6]),
                    d(x[7]));
            fprintf(f, "%s\ttranslate=%.0f rotate=%.0f scale=%.0f\n", p, d(x[1]), d(x[3]), d(x[2]));
        }
    }
    fflush(f);
    // Returns 1 in every case.
    return 1;
}
