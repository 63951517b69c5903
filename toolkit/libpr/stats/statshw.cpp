// The measuring hardware of the statistics: the stencil that counts the
// fragments of each pixel (FILL) and the processor accounting records
// sampled at open and close (CPU). The graphics-pipe class has nothing to
// measure it here.
#include "prstats.h"

#include "cpustat.h"
#include "clock.h"
#include "dlist.h"
#include "memory.h"
#include "notify.h"
#include "prstate.h"
#include "prxform.h"
#include "statetok.h"
#include "statshw.h"

#include <GL/gl.h>
#include <cstring>
#include <vector>

// These pointers are set by the start steps and read by the drawing and collection code.
// pfCurFillStats points into the current record's fill values, pfCurCPUStats into its CPU values,
// and pfCurCPUSysInfo at its sample buffers.
float *pfCurFillStats;
float *pfCurCPUStats;
pfStatsCPUSamples *pfCurCPUSysInfo;
float *pfCurGfxPipeStats;
void *pfCurGfxTStampBuf;
// Takes the requested bit count at each fill start and drops to 0 when the stencil is released;
// fillCollect draws and reads counts only while it is 2 or more.
int StatsStenBits;

namespace {

// Upper bound for setHwAttr: 4 bits give 16 count levels, which is the row count of kLevels16.
constexpr int kMaxStencilBits = 4;

// Hardware switches of the process.
bool hwCPU, hwFill, hwGfxPipe;

// The processor probe.
bool probed;
// Filled by _pfStatsProbeCPUs; record buffers are sized from procRecSize, and slots are chosen
// from procAnswers.
int procCount;
int procRecSize;
bool procAnswers[PFSTATS_MAX_CPUS];

// Stencil bits asked for by setHwAttr, and their mask.
int requestedBits = 3;
// Kept equal to (1 << requestedBits) - 1 by setHwAttr: the default 3 bits give 7, so counts run
// from 0 to 7.
unsigned stencilMask = 7;

bool forcedAlphaTransp; // the start step forced alpha and transparency off
bool releaseMarked;
// _pfStatsFillRestore undoes only what these flags say was done, so calling it twice, or with
// nothing set up, does nothing.
bool fillSetUp;         // the start step's stencil set-up is in force

// Depth-picture colours; green is the count itself.
const GLubyte kLevels8[8][3] = {{0, 0, 0},    {0, 1, 64},    {0, 2, 64},    {0, 3, 192},
                                {0, 4, 240},  {64, 5, 240},  {128, 6, 240}, {192, 7, 240}};
// Each row's green equals its index, so the green channel read back from the picture is that
// pixel's stencil count. kLevels8 serves up to 3 bits and kLevels16 serves 4 bits.
const GLubyte kLevels16[16][3] = {{0, 0, 0},      {0, 1, 64},      {0, 2, 96},      {0, 3, 128},
                                  {0, 4, 160},    {64, 5, 192},    {128, 6, 224},   {208, 7, 240},
                                  {208, 8, 242},  {208, 9, 244},   {208, 10, 246},  {208, 11, 248},
                                  {208, 12, 250}, {208, 13, 252},  {208, 14, 254},  {208, 15, 255}};

// Answering processor slots of a record, at most its count of them.
template <typename Fn> void eachSlot(int count, Fn fn)
{
    // Slots that do not answer are skipped without counting. With count 2 and slots 0 and 3
    // answering, the visit is 0 then 3; a false return from fn stops the walk.
    int found = 0;
    for (int i = 0; i < PFSTATS_MAX_CPUS && found < count; i++)
        if (procAnswers[i]) {
            found++;
            if (!fn(i))
                return;
        }
}

// Zeroed blocks in the given arena; the callers check for null before using the result.
void *newBuffer(int size, void *arena)
{
    return pfMemory::calloc(1, static_cast<size_t>(size), arena);
}

uint32_t word(const void *buf, int w)
{
    uint32_t v;
    // memcpy reads the 32-bit word at byte offset 4*w without needing the buffer to be aligned.
    memcpy(&v, static_cast<const char *>(buf) + 4 * w, 4);
    return v;
}

// A tick counter moved by less than 2^31 between two samples, whatever
// the wrap in between.
float ticks(const void *s, const void *e, int w)
{
    // The unsigned difference is read as signed: a start of 0xFFFFFFF0 and an end of 0x10 give 32.
    return static_cast<float>(static_cast<int32_t>(word(e, w) - word(s, w)));
}

float counter(const void *s, const void *e, int w)
{
    // Without the signed cast, any difference up to 2^32-1 stays positive.
    return static_cast<float>(word(e, w) - word(s, w));
}

// The nine percentages of a pair of records, in block order (user, kernel,
// interrupt, busy, idle, wait, other wait, graphics wait, swap wait).
// False when the sample saw no ticks at all.
bool percentages(const void *s, const void *e, float out[9])
{
    // Zeroed first, so a false return leaves all nine values at 0 for the caller to add.
    memset(out, 0, 9 * sizeof(float));
    if (!s || !e)
        return false;
    const float idle = ticks(s, e, PL_CPU_IDLE), user = ticks(s, e, PL_CPU_USER);
    const float kernel = ticks(s, e, PL_CPU_KERNEL), wait = ticks(s, e, PL_CPU_WAIT);
    const float fifth = ticks(s, e, PL_CPU_STEAL), intr = ticks(s, e, PL_CPU_INTR);
    // Six tick kinds make the total. For example, user 50, kernel 20, idle 30 and the rest 0 give
    // a total of 100, busy 70 and idle 30.
    const float total = idle + user + kernel + wait + fifth + intr;
    if (!(total > 0.0f))
        return false;
    const float gfx = ticks(s, e, PL_CPU_GFXWAIT1) + ticks(s, e, PL_CPU_GFXWAIT2);
    // Scaled in double and divided last: a float factor of 100 / total
    // gave a machine busy all the sample 100.00001 percent.
    auto percent = [total](float part) { return static_cast<float>(static_cast<double>(part) * 100.0 / total); };
    out[0] = percent(user);
    out[1] = percent(kernel);
    out[2] = percent(intr);
    out[3] = percent(user + kernel + intr);
    out[4] = percent(idle);
    out[5] = percent(wait);
    // Other wait is the wait ticks less the two graphics-wait counts: wait 10, of which graphics
    // is 4, gives 6 percent of a 100-tick total.
    out[6] = percent(wait - gfx);
    out[7] = percent(gfx);
    out[8] = percent(ticks(s, e, PL_CPU_SWAPWAIT));
    return true;
}

// The seven counters of the system values, in the order they are added.
const int kCounterWords[7] = {PL_CPU_CTXSWITCH, PL_CPU_SYSCALLS, PL_CPU_FIFONOWAIT, PL_CPU_FIFOWAIT,
                              PL_CPU_GFXCTX,    PL_CPU_SWAPS,    PL_CPU_IOCTLS};
// The vals.cpu slot for the counter at the same position in kCounterWords. The per-slot blocks at
// 12 + 9*i end at 587 for slot 63, just below the first of these.
const int kCounterSlots[7] = {10, 11, 588, 589, 590, 591, 592};

// Reads the platform records of a sample into the start or end buffers.
void readSamples(pfStatsCPUSamples &cs, bool end, unsigned c)
{
    // Start and end share this routine; the flag picks which set of buffers is written.
    void *sys = end ? cs.sysEnd : cs.sysStart;
    void **procs = end ? cs.procEnd : cs.procStart;
    bool readSys = false;
    // A missing buffer or a failed system read returns before the individual records, so neither
    // is taken in that sample.
    if (c & PFSTATS_CPU_SYS) {
        if (!sys) {
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "getCPUStats: NULL sysbuf.");
            return;
        }
        if (plCpuSysRecord(sys, cs.size) < 0) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Error in getting CPU SYS stats.");
            return;
        }
        readSys = true;
    }
    if (!(c & PFSTATS_CPU_INDIVIDUAL))
        return;
    // With one processor answering at slot 0, the system record is also that processor's record,
    // so it is copied rather than read again when it has already been taken.
    if (cs.count == 1 && procAnswers[0]) {
        if (!procs[0])
            return;
        if (readSys)
            memcpy(procs[0], sys, static_cast<size_t>(cs.size));
        else if (plCpuRecord(0, procs[0], cs.size) < 0)
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Error in getting CPU stats.");
        return;
    }
    // A missing buffer or a failed read stops the walk, leaving the later slots as they were.
    eachSlot(cs.count, [&](int i) {
        if (!procs[i]) {
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "getCPUStats: NULL _cpubuf[%d].", i);
            return false;
        }
        if (plCpuRecord(i, procs[i], cs.size) < 0) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Error in getting CPU stats for CPU %d.", i);
            return false;
        }
        return true;
    });
}

void fillCollect(pfStats *r, unsigned f)
{
    // The projection is saved here and loaded back at the end, so the frame's projection survives
    // the full-viewport drawing.
    GLfloat projection[16];
    GLint vp[4] = {0, 0, 0, 0};
    glMatrixMode(GL_PROJECTION);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, vp);
    const int w = vp[2], h = vp[3];
    glLoadIdentity();
    // An orthographic projection over 0 to w-1 and 0 to h-1 makes each rectangle below cover the
    // viewport.
    glOrtho(0.0, w - 1.0, 0.0, h - 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);

    // The picture shows stencil counts: without the stencil test (too few
    // bits, or nothing set up) it would paint the top level over the whole
    // frame and the read-back would report that as the measure.
    const bool counted = StatsStenBits >= 2 && glIsEnabled(GL_STENCIL_TEST) && w > 0 && h > 0;
    const bool depthTest = glIsEnabled(GL_DEPTH_TEST);
    if (counted) {
        glDisable(GL_DEPTH_TEST);
        pfPushState();
        pfBasicState();
        pfPushIdentMatrix();
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        // One rectangle per count level, each drawn only where the stencil equals that level: 3
        // bits give 8 passes, and 4 bits give 16 using the 16-row table.
        const int n = 1 << requestedBits;
        for (int i = 0; i < n; i++) {
            glStencilFunc(GL_EQUAL, i, stencilMask);
            glColor3ubv(n < 16 ? kLevels8[i] : kLevels16[i]);
            glRectf(0.0f, 0.0f, static_cast<float>(w - 1), static_cast<float>(h - 1));
        }
    }
    if (pfCurFillStats && (f & PFSTATS_FILL_COMPUTE)) {
        float *fill = r->vals.fill;
        fill[0] = fill[1] = 0.0f;
        if (counted) {
            // Four bytes per pixel. Byte 1 and every fourth byte after it is green, masked to the
            // stencil bits to get that pixel's count.
            std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            glReadBuffer(GL_BACK);
            glReadPixels(vp[0], vp[1], w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            uint64_t sum = 0;
            for (size_t i = 1; i < px.size(); i += 4)
                sum += px[i] & stencilMask;
            fill[0] = static_cast<float>(sum);
            // fill[0] is the total count and fill[1] is its average per pixel: a 100 by 100
            // viewport summing to 25000 gives 2.5.
            fill[1] = static_cast<float>(static_cast<double>(sum) / (static_cast<double>(w) * h));
        }
    }
    if (counted) {
        glDisable(GL_STENCIL_TEST);
        // Back as the frame had it: a program drawing without the depth
        // test must not find it on.
        if (depthTest)
            glEnable(GL_DEPTH_TEST);
        // The stencil is cleared so the next frame starts counting from 0.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        pfPopMatrix();
        pfPopState();
    }
    // Also lifts the decal and transparency overrides of the start step; does nothing when no
    // set-up is in force.
    _pfStatsFillRestore();

    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

// ------------------------------------------------------------- the probe

int _pfStatsCPUCount(void)
{
    return procCount;
}

int _pfStatsCPURecordSize(void)
{
    return procRecSize;
}

bool _pfStatsCPUAnswers(int slot)
{
    return slot >= 0 && slot < PFSTATS_MAX_CPUS && procAnswers[slot];
}

void _pfStatsProbeCPUs(bool again)
{
    // Repeats only when asked to and the earlier probe found no processors.
    if (probed && !(again && procCount == 0))
        return;
    probed = true;
    procRecSize = plCpuRecordSize();
    procCount = plCpuCount();
    if (procRecSize <= 0 || procCount <= 0)
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                 "pfOpenStats(pfStats*) - Can't do CPU-stats: sysinfo scall interface not supported.");
    // All slots are cleared before probing so a repeat probe keeps no old answers; with no record
    // size, no slot answers.
    memset(procAnswers, 0, sizeof procAnswers);
    if (procRecSize <= 0)
        return;
    std::vector<char> buf(static_cast<size_t>(procRecSize));
    int found = 0;
    // Slots are tried in order until procCount of them return a record, so gaps in the numbering
    // are skipped.
    for (int i = 0; i < PFSTATS_MAX_CPUS && found < procCount; i++)
        if (plCpuRecord(i, buf.data(), procRecSize) == 0) {
            procAnswers[i] = true;
            found++;
        }
}

// ------------------------------------------------------------ the steps

void _pfStatsFillStart(unsigned f)
{
    if (!hwFill)
        return;
    // The values pointer is published even when only computing, so a later fillCollect has
    // somewhere to write.
    if (pfCurStats && (f & (PFSTATS_FILL_COUNT | PFSTATS_FILL_COMPUTE)))
        pfCurFillStats = pfCurStats->vals.fill;
    // Set before the check below, which rejects fewer than 2 bits either requested or in the
    // window. In that case no set-up is made, fillSetUp stays false, and fillCollect draws
    // nothing.
    StatsStenBits = requestedBits;
    if (!(f & PFSTATS_FILL_COUNT))
        return;
    GLint have = 0;
    glGetIntegerv(GL_STENCIL_BITS, &have);
    if (StatsStenBits < 2 || have < 2) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfStats - depth complexity fill needs 2 stencil bits or more (%d requested, %d in the window)"
                 " - fill not counted.",
                 StatsStenBits, static_cast<int>(have));
        return;
    }
    // The decal override, and for transparent fill the alpha and transparency overrides, stay in
    // force until _pfStatsFillRestore lifts them.
    pfDecal(PFDECAL_OFF);
    pfOverride(PFSTATE_DECAL, 1);
    if (f & PFSTATS_FILL_TRANSPARENT) {
        pfAlphaFunc(0.0f, GL_ALWAYS);
        pfTransparency(PFTR_OFF);
        pfOverride(PFSTATE_TRANSPARENCY | PFSTATE_ALPHAFUNC, 1);
        forcedAlphaTransp = true;
    }
    glEnable(GL_STENCIL_TEST);
    // GL_ALWAYS lets every fragment reach the stencil operation.
    glStencilFunc(GL_ALWAYS, 0, stencilMask);
    // Written pixels are the fragments that pass the depth test; the
    // depth-compared count takes those that fail it as well.
    glStencilOp(GL_KEEP, (f & PFSTATS_FILL_DEPTHCMP) ? GL_INCR : GL_KEEP, GL_INCR);
    // Counting starts from 0 at every pixel.
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    fillSetUp = true;
}

void _pfStatsCPUStart(unsigned c)
{
    pfStats *r = pfCurStats;
    if (!hwCPU || !c || !r)
        return;
    pfCurCPUStats = r->vals.cpu;
    pfCurCPUSysInfo = &r->cpu;
    pfStatsCPUSamples &cs = r->cpu;
    // Buffers are made once per record from the probe's count and size. When the probe found no
    // record size, nothing is made and allocated stays 0, so the next start tries again.
    if (!cs.allocated) {
        cs.count = procCount;
        cs.size = procRecSize;
        if (cs.size > 0) {
            void *arena = r->getArena();
            cs.sysStart = newBuffer(cs.size, arena);
            cs.sysEnd = newBuffer(cs.size, arena);
            eachSlot(cs.count, [&](int i) {
                cs.procStart[i] = newBuffer(cs.size, arena);
                cs.procEnd[i] = newBuffer(cs.size, arena);
                return true;
            });
            cs.allocated = 1;
        }
    }
    cs.sampling = 1;
    readSamples(cs, false, c);
    // The start time is taken after the start records are read, and _pfStatsCollect takes the end
    // time before the end records, so the timed span lies between the two reads.
    cs.start = pfGetTime();
}

void _pfStatsCollect(pfStats *r, bool closingFill, bool closingCPU)
{
    // Uses the modes captured when the record was opened, not the current ones, so the start and
    // end samples cover the same things.
    const unsigned c = r->openModes[PFSTATS_CLASS_CPU];
    if (closingCPU && hwCPU && c) {
        // The end sample and values need published buffers; sampling is cleared either way.
        if (pfCurCPUSysInfo) {
            pfCurCPUSysInfo->end = pfGetTime();
            readSamples(*pfCurCPUSysInfo, true, c);
            r->pr_calcCPU(c);
        }
        r->cpu.sampling = 0;
    }
    const unsigned f = r->openModes[PFSTATS_CLASS_FILL];
    // Fill collection runs after the CPU end time is taken, so the read-back falls outside the CPU
    // span.
    if (closingFill && hwFill && f)
        fillCollect(r, f);
}

void _pfStatsMarkStencilRelease(void)
{
    releaseMarked = true;
}

bool _pfStatsStencilReleaseMarked(void)
{
    return releaseMarked;
}

void _pfStatsReleaseStencil(void)
{
    // Releasing also zeroes StatsStenBits, so fillCollect does not draw until the next fill start
    // sets it again.
    _pfStatsFillRestore();
    StatsStenBits = 0;
    releaseMarked = false;
}

void _pfStatsFillRestore(void)
{
    if (!fillSetUp)
        return;
    // The flag is cleared first, so repeated calls do nothing.
    fillSetUp = false;
    glDisable(GL_STENCIL_TEST);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    pfOverride(PFSTATE_DECAL, 0);
    if (forcedAlphaTransp) {
        pfOverride(PFSTATE_TRANSPARENCY | PFSTATE_ALPHAFUNC, 0);
        forcedAlphaTransp = false;
    }
}

// ------------------------------------------------------- hardware switches

void pfStats::enableHw(unsigned mask)
{
    // Inside a display list the change is recorded with its mask and carried out when the list
    // plays; outside one, it takes effect now.
    if (pfDispList *dl = pfGetCurDList()) {
        DLElt w;
        // The whole element is zeroed before the mask is stored, so no stray bits go into the
        // list.
        w.raw = 0;
        w.u = mask;
        dl->pr_record1(DL_ENABLE_STATSHW, w);
        return;
    }
    pr_enableHw(mask);
}

void pfStats::disableHw(unsigned mask)
{
    if (pfDispList *dl = pfGetCurDList()) {
        DLElt w;
        w.raw = 0;
        w.u = mask;
        dl->pr_record1(DL_DISABLE_STATSHW, w);
        return;
    }
    pr_disableHw(mask);
}

void pfStats::pr_enableHw(unsigned mask)
{
    if (mask & PFSTATS_FILL) {
        hwFill = true;
        // Enabling starts the class at once on the current record with its modes; with no current
        // record the modes are 0 and nothing is set up.
        _pfStatsFillStart(pfCurStats ? pfCurStats->modes[PFSTATS_CLASS_FILL] : 0);
    }
    if (mask & PFSTATS_CPU) {
        hwCPU = true;
        // Probes again only if no processors were found before.
        _pfStatsProbeCPUs(true);
        _pfStatsCPUStart(pfCurStats ? pfCurStats->modes[PFSTATS_CLASS_CPU] : 0);
    }
}

void pfStats::pr_disableHw(unsigned mask)
{
    if (mask & PFSTATS_CPU)
        hwCPU = false;
    if (mask & PFSTATS_GFXPIPE) {
        hwGfxPipe = false;
        // The timestamp buffer is dropped along with the switch.
        pfCurGfxTStampBuf = nullptr;
    }
    if (mask & PFSTATS_FILL) {
        hwFill = false;
        // Counting stops with the switch: the stencil set-up goes too.
        _pfStatsFillRestore();
    }
}

unsigned pfStats::getHwEnable(unsigned mask)
{
    unsigned on = 0;
    if (hwCPU)
        on |= PFSTATS_CPU;
    if (hwGfxPipe)
        on |= PFSTATS_GFXPIPE;
    if (hwFill)
        on |= PFSTATS_FILL;
    // Only the bits of the classes asked for in mask are returned.
    return on & mask;
}

void pfStats::setHwAttr(int attr, float val)
{
    if (attr != PFSTATSHW_FILL_DCBITS) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStatsHwAttr - unknown attr 0x%x", attr);
        return;
    }
    if (val > kMaxStencilBits) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfStatsHwAttr - request of %f bits for depth complexity fill too large - must <= %d.",
                 static_cast<double>(val), kMaxStencilBits);
        // For example, a request of 6 becomes 4.
        val = kMaxStencilBits;
    }
    // Negative (or NaN) requests would make no mask at all: none are counted.
    requestedBits = val >= 0.0f ? static_cast<int>(val) : 0;
    // For example, 3.7 truncates to 3 bits and mask 7; 4 gives mask 15.
    stencilMask = (1u << requestedBits) - 1u;
}

float pfStats::getHwAttr(int attr)
{
    if (attr != PFSTATSHW_FILL_DCBITS) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetStatsHwAttr - unknown attr 0x%x", attr);
        return 0.0f;
    }
    // Returns the requested count, not the number of bits the window has.
    return static_cast<float>(requestedBits);
}

// -------------------------------------------------------- the CPU values

void pfStats::pr_clearCPU(void)
{
    // The values and sample buffers are zeroed, but the buffers stay allocated.
    memset(vals.cpu, 0, sizeof vals.cpu);
    if (cpu.size <= 0)
        return;
    const size_t n = static_cast<size_t>(cpu.size);
    for (void *b : {cpu.sysStart, cpu.sysEnd})
        if (b)
            memset(b, 0, n);
    for (int i = 0; i < PFSTATS_MAX_CPUS; i++) {
        if (cpu.procStart[i])
            memset(cpu.procStart[i], 0, n);
        if (cpu.procEnd[i])
            memset(cpu.procEnd[i], 0, n);
    }
}

void pfStats::pr_calcCPU(unsigned c)
{
    float *v = vals.cpu;
    // v[0] is the span between the start and end times.
    v[0] = static_cast<float>(cpu.end - cpu.start);
    float sys[9] = {};
    float counters[7] = {};
    // With the system record sampled, its percentages and counters are the system values;
    // otherwise the slot loop below builds them.
    const bool sysDone = c & PFSTATS_CPU_SYS;
    if (sysDone) {
        percentages(cpu.sysStart, cpu.sysEnd, sys);
        if (cpu.sysStart && cpu.sysEnd)
            for (int k = 0; k < 7; k++)
                counters[k] = counter(cpu.sysStart, cpu.sysEnd, kCounterWords[k]);
    }
    if (c & PFSTATS_CPU_INDIVIDUAL)
        eachSlot(cpu.count, [&](int i) {
            float p[9];
            if (percentages(cpu.procStart[i], cpu.procEnd[i], p))
                for (int k = 0; k < 9; k++)
                    v[12 + 9 * i + k] += p[k];
            // Summed from this sample alone: the slot's record also holds
            // the samples before it.
            if (!sysDone) {
                // The sums are not averaged: two slots at 50 percent user add up to 100 in v[1].
                for (int k = 0; k < 9; k++)
                    sys[k] += p[k];
                if (cpu.procStart[i] && cpu.procEnd[i])
                    for (int k = 0; k < 7; k++)
                        counters[k] += counter(cpu.procStart[i], cpu.procEnd[i], kCounterWords[k]);
            }
            return true;
        });
    // System percentages go to v[1] through v[9] in block order, added onto what is already there.
    for (int k = 0; k < 9; k++)
        v[1 + k] += sys[k];
    for (int k = 0; k < 7; k++)
        v[kCounterSlots[k]] += counters[k];
}

// -------------------------------------------------- the record's samples

void pfStats::copyCPUSamples(const pfStats *src)
{
    const pfStatsCPUSamples &s = src->cpu;
    // Nothing is copied from a record that has no buffers.
    if (!s.allocated || s.size <= 0)
        return;
    void *arena = getArena();
    const size_t n = static_cast<size_t>(s.size);
    auto take = [&](void *&dst, const void *from) {
        // A null source buffer leaves the destination unchanged.
        if (!from)
            return;
        // A destination smaller than the source record is freed and made again in this record's
        // arena; one that is large enough is reused.
        if (dst && pfMemory::getMallocSize(dst) < n) {
            pfMemory::free(dst);
            dst = nullptr;
        }
        if (!dst)
            dst = newBuffer(s.size, arena);
        if (dst)
            memcpy(dst, from, n);
    };
    take(cpu.sysStart, s.sysStart);
    take(cpu.sysEnd, s.sysEnd);
    for (int i = 0; i < PFSTATS_MAX_CPUS; i++) {
        take(cpu.procStart[i], s.procStart[i]);
        take(cpu.procEnd[i], s.procEnd[i]);
    }
    cpu.size = s.size;
    cpu.allocated = 1;
}

void pfStats::freeCPUSamples(void)
{
    auto drop = [](void *&b) {
        if (b)
            pfMemory::free(b);
        b = nullptr;
    };
    drop(cpu.sysStart);
    drop(cpu.sysEnd);
    for (int i = 0; i < PFSTATS_MAX_CPUS; i++) {
        drop(cpu.procStart[i]);
        drop(cpu.procEnd[i]);
    }
    // With allocated back at 0, the next CPU start makes new buffers.
    cpu.allocated = 0;
}
