// The printed report of a record, compared line by line with the text it
// must produce.
#include "prstats.h"

#include "dlist.h"
#include "pftest.h"
#include "statstest.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

using pftest::Stats;

// Runs print into a temporary file and returns the text it wrote. The test also expects print to
// return 1. The stream is rewound before reading, because print leaves the position at the end of
// its output. The loop reads in 4096-byte chunks until fread returns 0, so a report of any length
// comes back whole.
std::string printed(pfStats *s, unsigned mask, unsigned verbose, const char *prefix)
{
    FILE *f = tmpfile();
    EXPECT_EQ(s->print(mask, verbose, prefix, f), 1);
    std::string out;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

// A record with distinct values in the places the report reads.
void sample(pfStats *s)
{
    // Entries 1 to 9 feed the CPU Usage lines in kCPUSys: user, kernel, intr, busy, idle, wait,
    // waitCPU, waitgfx, waitSwap. For example, c[4] = 24.75 is the busy figure and c[5] = 70 is
    // idle. Each value is distinct, so a swapped field shows up in the comparison.
    float *c = s->vals.cpu;
    c[1] = 11.5f, c[2] = 12.25f, c[3] = 1.0f, c[4] = 24.75f, c[5] = 70.0f, c[6] = 5.25f, c[7] = 4.0f, c[8] = 1.25f,
    c[9] = 0.5f;
    // Entry 10 is the process context-switch count. Entries 588 to 592 are, in order, the fifo
    // no-wait and wait counts, the gfx context switches, SwapBuffers and gfxIOCtls, which is why
    // kCPUSys shows 7, 8, 9, 10, 11.
    c[10] = 321, c[588] = 7, c[589] = 8, c[590] = 9, c[591] = 10, c[592] = 11;
    // The report divides this by a million, so 2500000 prints as 2.500MPixels.
    s->vals.fill[0] = 2500000.0f;
    s->vals.fill[1] = 2.5f;
    // Entries 0, 1, 2, 3, 7, 11 and 15 are gsets, flat, highlighted, transp, pvcolor, pvnormal and
    // texcoord. Highlighted (2) and transp (3) come out in the opposite order from their slots.
    float *g = s->vals.geom.g;
    g[0] = 40, g[1] = 4, g[2] = 2, g[3] = 3, g[7] = 5, g[11] = 6, g[15] = 8;
    // Entries 48 to 51 are tris, lines, points and total. The report prints total first: total=130
    // tris=100 lines=20 points=10.
    g[48] = 100, g[49] = 20, g[50] = 10, g[51] = 130;
    // The three per-GSet and per-GState ratios. The negative value checks that the sign survives
    // the formatting.
    g[52] = 3.25f, g[53] = -1.0f, g[54] = 1.5f;
    // Entries 55 to 59 are attribute bytes, verts, colors, normals and texcoords. Bytes is printed
    // last although it is stored first.
    g[55] = 1600, g[56] = 60, g[57] = 30, g[58] = 10, g[59] = 0;
    // Each change count equals its index and each call count is 100 more. So a printed number
    // names the slot it came from, e.g. lighting=1 is changes[1] and lighting=101 is calls[1].
    for (int k = 0; k < PFSTATS_M_NUM; k++) {
        s->vals.st.changes[k] = static_cast<float>(k);
        s->vals.st.calls[k] = static_cast<float>(100 + k);
    }
    // State values are 50+k, so gstates=50 is slot 0 and gsindexes=55 is slot 5, printed second.
    for (int k = 0; k < PFSTATS_S_NUM; k++)
        s->vals.st.state[k] = static_cast<float>(50 + k);
    // Transform values are 70+k: translate=71, scale=72, rotate=73, then the matrix calls 74 to
    // 77.
    for (int k = 0; k < PFSTATS_X_NUM; k++)
        s->vals.st.xform[k] = static_cast<float>(70 + k);
}

// The CPU system section, shared by two tests. It ends with the per-processor header even when no
// processor lines follow, as in the default record here.
const char *const kCPUSys = ">CPU Sys Stats:\n"
                            ">\tCxt Switches: Process: 321, Gfx: 9\n"
                            ">\tCPU Usage: busy=24.75: user=11.50 kernel=12.25 intr=1.00\n"
                            ">\t\twait=5.25 waitCPU=4.00 waitgfx=1.25, waitSwap=0.50\n"
                            ">\t\tidle=70.00\n"
                            ">\tFifo-Full: No Waits: 7 Waits: 8\n"
                            ">\tSwapBuffers: 10 gfxIOCtls: 11\n"
                            ">Individual CPU Stats:\n";

// The mode-line expectations pin which slot each label reads where the order differs. For example,
// detailed=15 comes before sharpened=14, and ramps=29 follows fog=28. The GSet detail line is the
// one line printed without the prefix.
TEST(StatsPrint, AFullMaskPrintsEverySectionTheModesAsk)
{
    Stats s;
    sample(s);
    const std::string want =
        std::string(kCPUSys) +
        ">Fill Stats: >pixels written:\n"
        ">\t2.500MPixels  Avg. depth complexity: 2.50\n"
        ">GSet Stats:\n"
        "\tgsets=40 flat=4 transp=3, highlighted=2, pvcolor=5 pvnormal=6 texcoord=8\n"
        ">Geometry Stats:\n"
        ">\tGL Primitives: total=130 tris=100 lines=20 points=10\n"
        ">\tprimsPerGSet=3.25 primsPerGState=-1.00 gsetsPerGState=1.50\n"
        ">\tAttrs: verts=60 colors=30 normals=10 texcoords=0 bytes=1600\n"
        ">Mode Change Stats:\n"
        ">\tEnables: lighting=1 texturing=2 fog=3 ctab=4 wireframe=5 hlight=6\n"
        ">\tshade=7 cullface=8 afunction=9 aa=10 transp=11 decal=12\n"
        ">\ttextures=13 (detailed=15,  sharpened=14) detailTextures=16 texLoads=19 texBytes=20 texEnv=17\n"
        ">\tmaterials=21 lights=22 (inf=23,  local=24) lmodels=25 (twoSided=26, localViewer=27 \n"
        ">\tfog=28 (ramps=29) ctabs=30 hlights=31\n"
        ">Mode Call Stats:\n"
        ">\tEnables: lighting=101 texturing=102 fog=103 ctab=104 wireframe=105 hlight=106\n"
        ">\tshade=107 cullface=108 afunction=109 aa=110 transp=111 decal=112\n"
        ">\ttextures=113 (detailed=115,  sharpened=114) detailTextures=116 texLoads=119 texBytes=120 texEnv=117\n"
        ">\tmaterials=121 lights=122 (inf=123,  local=124) lmodels=125 (twoSided=126, localViewer=127 \n"
        ">\tfog=128 (ramps=129) ctabs=130 hlights=131\n"
        ">State Stats:\n"
        ">\tgstates=50 gsindexes=55 push=51 pop=52 flush=53 basic=54\n"
        ">Transform Stats:\n"
        ">\tpushmat=74 popmat=75 loadmat=76 multmat=77\n"
        ">\ttranslate=71 rotate=73 scale=72\n";
    // Verbosity 1 with prefix ">" on the record from sample().
    EXPECT_EQ(printed(s, 0x30ff, 1, ">"), want);
}

// With only the CPU class bit, one line per display-list command comes first, formatted "name:
// count". The CPU system section follows.
TEST(StatsPrint, TheCPUClassAlonePrintsTheDisplayListCommandsFirst)
{
    Stats s;
    sample(s);
    // One nonzero command count, so the loop expects "12" on exactly that command's line and "0"
    // on all others.
    s->dlCounts[DL_DRAW_GSET] = 12.0f;
    std::string want;
    // Names come from pr_getCmdString in index order, the same order the report uses.
    for (int i = 0; i < PFSTATS_NUM_DLCMDS; i++)
        want += std::string(">") + pfDispList::pr_getCmdString(i) + ": " + (i == DL_DRAW_GSET ? "12" : "0") + "\n";
    want += kCPUSys;
    const std::string got = printed(s, PFSTATS_CPU, 1, ">");
    EXPECT_EQ(got, want);
    // ">APPLYMTL: 0\n" is 13 characters, so this checks that command 0 heads the report.
    EXPECT_EQ(got.substr(0, 13), ">APPLYMTL: 0\n");
}

// Class modes change the fill heading and add render details: the primitive table, which appears
// only at verbosity 2, and the strip histogram.
TEST(StatsPrint, ModesAndVerbosityChooseTheLines)
{
    Stats s;
    // With these two fill modes the heading reads "fully transparent + depth-compared" in place of
    // "pixels written".
    s->setClassMode(PFSTATS_CLASS_FILL, PFSTATS_FILL_DEPTHCMP | PFSTATS_FILL_TRANSPARENT, PFSTATS_SET);
    s->setClassMode(PFSTATS_CLASS_RENDER, PFSTATS_RENDER_GSETS | PFSTATS_RENDER_TSTRIP_LENGTHS, PFSTATS_SET);
    float *g = s->vals.geom.g;
    g[PFSTATS_G_PFPRIMS + PFGS_POLYS] = 4;
    g[PFSTATS_G_GLPRIMS + PFGS_POLYS] = 9;
    g[PFSTATS_G_TRIS_PER_STRIP] = 2.5f;
    // Histogram slots 1 to 14 get 10, 20, ... 140. The report prints five per line, and the last
    // is labelled "14+".
    for (int n = 1; n <= 14; n++)
        g[PFSTATS_G_HIST + n] = static_cast<float>(10 * n);

    // The record is otherwise empty, so the pixel count prints as 0.000MPixels.
    EXPECT_EQ(printed(s, PFSTATS_FILL, 1, "#"), "#Fill Stats: #fully transparent + #depth-compared:\n"
                                                "#\t0.000MPixels  Avg. depth complexity: 0.00\n");

    const std::string v2 = printed(s, PFSTATS_RENDER, 2, "#");
    const std::string table = "#\tRuzerudor Rendering Primitives and Corresponding GL Primitives:\n"
                              "#\t\tPFGS_POINTS: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_LINES: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_LINESTRIPS: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_TRIS: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_QUADS: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_TRISTRIPS: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_FLAT_LINESTRIPS: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_FLAT_TRISTRIPS: pfprims=   0\tglprims=   0\n"
                              "#\t\tPFGS_POLYS: pfprims=   4\tglprims=   9\n";
    // The strip histogram goes with the rest of the report, prefix and all.
    const std::string histogram = "#Tris: avg tris per strip = 2.50\n"
                                  "#\tNumber of tris in strips of length:\n"
                                  "#\t\tlength 1: 10 length 2: 20 length 3: 30 length 4: 40 length 5: 50 \n"
                                  "#\t\tlength 6: 60 length 7: 70 length 8: 80 length 9: 90 length 10: 100 \n"
                                  "#\t\tlength 11: 110 length 12: 120 length 13: 130 length 14+: 140\n";
    // As in the full report, the gsets detail line carries no prefix.
    const std::string head = "#GSet Stats:\n"
                             "\tgsets=0 flat=0 transp=0, highlighted=0, pvcolor=0 pvnormal=0 texcoord=0\n"
                             "#Geometry Stats:\n";
    const std::string tail = "#\tGL Primitives: total=0 tris=0 lines=0 points=0\n"
                             "#\tprimsPerGSet=0.00 primsPerGState=0.00 gsetsPerGState=0.00\n"
                             "#\tAttrs: verts=0 colors=0 normals=0 texcoords=0 bytes=0\n";
    // At verbosity 2 the primitive table sits between the Geometry Stats heading and the GL
    // Primitives line. Only PFGS_POLYS has values (4 and 9).
    EXPECT_EQ(v2, head + table + tail + histogram);
    // Verbosity 1 drops just the table; the histogram still prints.
    EXPECT_EQ(printed(s, PFSTATS_RENDER, 1, "#"), head + tail + histogram);
}

// Only slots with a procStart entry are listed, and listing stops once the record's count of them
// has been printed.
TEST(StatsPrint, IndividualProcessorsStopAtTheRecordsCount)
{
    Stats s;
    s->setClassMode(PFSTATS_CLASS_CPU, PFSTATS_CPU_INDIVIDUAL, PFSTATS_SET);
    // Two processors are expected, but three slots are filled below, so slot 6 must not appear.
    s->cpu.count = 2;
    for (int slot : {1, 4, 6})
        s->cpu.procStart[slot] = pfMemory::calloc(1, 16, nullptr);
    // Per-processor values start at entry 12, with 9 entries per slot. Entry 12 + 9*4 + 3 is busy
    // for CPU 4, which is why CPU 4 shows busy=42.00.
    s->vals.cpu[12 + 9 * 4 + 3] = 42.0f;
    const std::string got = printed(s, 0x30ff, 1, "");
    // The empty prefix leaves lines bare. The comparison stops at the fill heading, so only the
    // processor lines are checked. Processor lines spell waitGfx where the system section has
    // waitgfx.
    EXPECT_EQ(got.substr(0, got.find("Fill Stats: ")), "Individual CPU Stats:\n"
                                                       "\tCPU 1:\n"
                                                       "\t    CPU Usage: busy=0.00: user=0.00 kernel=0.00 intr=0.00\n"
                                                       "\t\twait=0.00 waitCPU=0.00 waitGfx=0.00, waitSwap=0.00\n"
                                                       "\t\tidle=0.00\n"
                                                       "\tCPU 4:\n"
                                                       "\t    CPU Usage: busy=42.00: user=0.00 kernel=0.00 intr=0.00\n"
                                                       "\t\twait=0.00 waitCPU=0.00 waitGfx=0.00, waitSwap=0.00\n"
                                                       "\t\tidle=0.00\n");
}

TEST(StatsPrint, WithoutAStreamTheReportGoesToStandardError)
{
    Stats s;
    // Both the prefix and the stream are null: the report goes to standard error with no prefix.
    const std::string err = pftest::captureStderr([&] { s->print(PFSTATS_FILL, 1, nullptr, nullptr); });
    EXPECT_EQ(err, "Fill Stats: pixels written:\n\t0.000MPixels  Avg. depth complexity: 0.00\n");
}

} // namespace
