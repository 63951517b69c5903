// pfStats: classes and modes, opening and closing in the process, geoset
// counting, and the value operations by class.
#include "prstats.h"

#include "dlist.h"
#include "geoset.h"
#include "notify.h"
#include "statshw.h"
#include "type.h"

#include <cstring>

// Keeps rendering statistics for one record: a mode word per class, a float value block split into
// class ranges, a graphics-pipe block and CPU samples. pr_open makes a record current in the
// process and points the process-wide counters (pfCurGeomStats, pfCurStateStats and the others)
// into its value block, so the geoset hook installed by init can count into it. pr_close and
// pr_disable clear those pointers and drop the current record once no class stays open. open and
// close go into the current display list when there is one, and the players registered in init run
// them at playback. Clear, copy, accumulate and average all pass through forMask, which picks
// whole-block, CPU-only or per-class ranges from the low 16 mask bits.
pfType *pfStats::classType;

namespace {

// By class index: the class bit, the bits its modes may hold, its defaults.
const uint32_t kClassBit[PFSTATS_NUM_CLASSES] = {0xffff, PFSTATS_RENDER, PFSTATS_FILL,
                                                 PFSTATS_GFXPIPE, PFSTATS_CPU, PFSTATS_SPARE};
// The bits each class's mode word may hold; ON and SET mask with them, and index 0 lets the
// classes word hold any bit.
const uint32_t kModeMask[PFSTATS_NUM_CLASSES] = {0xffffffffu, 0xff, 0xf, 0x70, 0x3000, 0x4000};
// The bits DEFAULT turns on. For render, 0xfd is every bit of 0xff but 0x2, so DEFAULT leaves
// triangle-strip lengths off.
const uint32_t kDefaultModes[PFSTATS_NUM_CLASSES] = {0x1, 0xfd, 0x3, 0x30, 0x3000, 0x4000};

// Where each class's values lie in the value block.
struct Range {
    int first;
    int count;
};
// Geometry values start at 0 and state values follow them, so the render range covers both. Fill
// gets two floats, and the six after it lie in no class range: only the whole-block forms touch
// them.
constexpr int kStateFirst = PFSTATS_G_NUM;
constexpr int kFillFirst = kStateFirst + static_cast<int>(sizeof(pfStatsValState) / sizeof(float));
constexpr int kGfxPipeFirst = kFillFirst + 2 + 6;
constexpr int kSpareFirst = kGfxPipeFirst + 2;
constexpr int kCPUFirst = kSpareFirst + 1;
// Pins the CPU block at float 178, so a change in the size of the geometry or state values stops
// the build.
static_assert(kCPUFirst == 178, "the CPU block follows the spare value");
const Range kRender = {0, kFillFirst};
const Range kFill = {kFillFirst, 2};
const Range kGfxPipe = {kGfxPipeFirst, 2};
const Range kSpare = {kSpareFirst, 1};
const Range kCPU = {kCPUFirst, PFSTATS_CPU_NUM};
const Range kAll = {0, PFSTATS_NUM_VALUES};
const Range kAllButCPU = {0, kCPUFirst};

// The mask forms that stand for whole parts of the block.
constexpr unsigned kWhole = 0xffff;
// 0xffff without the CPU bit 0x10.
constexpr unsigned kAllButCPUMask = 0xffef;

// The classes of a per-class mask, with the parts of each.
void forClasses(unsigned mask, void (*fn)(void *, const Range &), void *ctx)
{
    // Calls fn once for each set class bit, in the order render, fill, graphics pipe, spare, CPU;
    // other bits are ignored.
    if (mask & PFSTATS_RENDER)
        fn(ctx, kRender);
    if (mask & PFSTATS_FILL)
        fn(ctx, kFill);
    if (mask & PFSTATS_GFXPIPE)
        fn(ctx, kGfxPipe);
    if (mask & PFSTATS_SPARE)
        fn(ctx, kSpare);
    if (mask & PFSTATS_CPU)
        fn(ctx, kCPU);
}

void gfxPipeApply(pfStatsGfxPipe &dst, const pfStatsGfxPipe &src, int op, float factor)
{
    // op 0 zeroes, 1 copies, 2 adds the stamp and all 39 values, and any other op stores src
    // scaled by factor, as average needs.
    switch (op) {
    case 0: dst = pfStatsGfxPipe{}; break;
    case 1: dst = src; break;
    case 2:
        dst.stamp += src.stamp;
        for (int i = 0; i < 39; i++)
            dst.v[i] += src.v[i];
        break;
    default:
        dst.stamp = src.stamp * static_cast<double>(factor);
        for (int i = 0; i < 39; i++)
            dst.v[i] = src.v[i] * factor;
        break;
    }
}

// A negative primitive count draws nothing, so it counts nothing either.
float atLeast0(int v)
{
    // -3 gives 0.
    return static_cast<float>(v > 0 ? v : 0);
}

} // namespace

// ------------------------------------------------------------- the object

void pfStats::init(void)
{
    // Makes init run its set-up only once, however often it is called.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfStats");
    pfDispList::pr_setPlayer(DL_OPEN_GFXSTATS, pfDispList::pr_caseDL_OPEN_GFXSTATS);
    pfDispList::pr_setPlayer(DL_CLOSE_GFXSTATS, pfDispList::pr_caseDL_CLOSE_GFXSTATS);
    pfDispList::pr_setPlayer(DL_ENABLE_STATSHW, pfDispList::pr_caseDL_ENABLE_STATSHW);
    pfDispList::pr_setPlayer(DL_DISABLE_STATSHW, pfDispList::pr_caseDL_DISABLE_STATSHW);
    // Counts a drawn geoset only while some record is open in the process.
    _pfGSetHook.count = [](pfGeoSet *gset) {
        if (pfCurStats)
            pfCurStats->pr_count(gset);
    };
    _pfGSetHook.countGStateIndex = _pfStatsGStateIndex;
    _pfGSetHook.countHlighted = [] { pfCurGeomStats->g[PFSTATS_G_HLIGHTED] += 1.0f; };
    // Like the other players, returns the number of argument words it reads, here one.
    pfDispList::pr_setPlayer(DL_TIMESTAMP, [](DLElt *args) {
        _pfGfxPipeTimestamp(static_cast<pfStats *>(args[0].p));
        return 1;
    });
}

// classMask starts at 0, so setting every class to DEFAULT fills modes but leaves enModes zero
// until a class is enabled.
pfStats::pfStats() : openMask(0), classMask(0)
{
    type = classType;
    memset(modes, 0, sizeof modes);
    memset(openModes, 0, sizeof openModes);
    memset(enModes, 0, sizeof enModes);
    memset(&vals, 0, sizeof vals);
    memset(dlCounts, 0, sizeof dlCounts);
    memset(&cpu, 0, sizeof cpu);
    gfxPipe = pfStatsGfxPipe{};
    setClassMode(PFSTATS_CLASSES, 0xffffffffu, PFSTATS_DEFAULT);
    _pfStatsProbeCPUs(false);
    // CPU count and record size are kept only when the probe finds CPUs.
    if (_pfStatsCPUCount() != 0) {
        cpu.count = _pfStatsCPUCount();
        cpu.size = _pfStatsCPURecordSize();
    }
}

pfStats::~pfStats()
{
    // The process must not go on counting into a record that is gone.
    if (pfCurStats == this) {
        // Disabling every open class also drops the process's current record.
        pr_disable(openMask);
        if (pfCurStats == this) {
            pfCurStats = nullptr;
            _pfCurStatsVals = nullptr;
        }
    }
    freeCPUSamples();
}

int pfStats::compare(const pfMemory *other) const
{
    // Equal records by the parent's rules are ordered by identity and then by address.
    int r = parentCompare(other);
    if (r)
        return r;
    if (other == this)
        return 0;
    return this < other ? -1 : 1;
}

int pfStats::copy(const pfMemory *src)
{
    int r = parentCopy(src, 1);
    // Only a parent result of 2 goes on to copy the statistics, with the whole-block mask, CPU
    // samples included.
    if (r != 2)
        return r;
    pr_copy(static_cast<const pfStats *>(src), kWhole);
    return 1;
}

pfStats *pfGetCurStats(void)
{
    return pfCurStats;
}

// ------------------------------------------------------ classes and modes

void pfStats::applyModeRule(int i, unsigned m, int v)
{
    // ON adds bits, SET replaces the word, DEFAULT gives the bits in m their default and keeps the
    // rest, and OFF or any other value clears m. Render 0x2 with m 0xff under DEFAULT gives (0x2 &
    // ~0xff) | 0xfd = 0xfd.
    const uint32_t M = kModeMask[i], D = kDefaultModes[i];
    switch (v) {
    case PFSTATS_ON: modes[i] |= m & M; break;
    case PFSTATS_SET: modes[i] = m & M; break;
    case PFSTATS_DEFAULT: modes[i] = (modes[i] & ~m) | (m & D); break;
    default: modes[i] &= ~m; break;
    }
}

unsigned pfStats::setClassMode(int cls, unsigned mask, int val)
{
    // Class 0 is allowed here and stands for every class at once.
    if (cls < 0 || cls >= PFSTATS_NUM_CLASSES) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::setClassMode() - bad mode %d.", cls);
        return 0;
    }
    if (val < PFSTATS_OFF || val > PFSTATS_SET) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::setClassMode() - bad val %d.", val);
        return 0;
    }
    const int fill = PFSTATS_CLASS_FILL;
    if (cls != PFSTATS_CLASSES) {
        applyModeRule(cls, mask, val);
        // Switching off fill counting while it is open marks the stencil for release at the next
        // pr_close.
        if (cls == fill && (openModes[fill] & PFSTATS_FILL_COUNT) && !(modes[fill] & PFSTATS_FILL_COUNT))
            _pfStatsMarkStencilRelease();
        // An enabled class sees the change in enModes, and an open class also takes it into
        // openModes, so the running measurement follows it.
        if (classMask & kClassBit[cls]) {
            enModes[cls] = modes[cls];
            if ((openMask & kClassBit[cls]) && enModes[cls] != openModes[cls])
                openModes[cls] = enModes[cls];
        }
        return modes[cls];
    }
    for (int i = 0; i < PFSTATS_NUM_CLASSES; i++) {
        applyModeRule(i, mask, val);
        if (classMask & kClassBit[i])
            enModes[i] = modes[i];
    }
    if ((val == PFSTATS_OFF && openModes[fill]) ||
        ((openModes[fill] & PFSTATS_FILL_COUNT) && !(modes[fill] & PFSTATS_FILL_COUNT)))
        _pfStatsMarkStencilRelease();
    if (openMask)
        for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
            if ((openMask & kClassBit[i]) && enModes[i] != openModes[i])
                openModes[i] = enModes[i];
    // Returns the classes word at index 0, not any one class.
    return modes[PFSTATS_CLASSES];
}

unsigned pfStats::getClassMode(int cls) const
{
    // Unlike setClassMode, index 0 is refused.
    if (cls < 1 || cls >= PFSTATS_NUM_CLASSES) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::getClassMode() - bad mode %d.", cls);
        return 0;
    }
    return modes[cls];
}

unsigned pfStats::setClass(unsigned mask, int val)
{
    // ON enables only classes not yet enabled; OFF and DEFAULT both disable; SET leaves classMask
    // equal to mask, apart from the graphics-pipe bit. Returns the resulting classMask.
    switch (val) {
    case PFSTATS_ON: pr_enable(mask & ~classMask); break;
    case PFSTATS_OFF:
    case PFSTATS_DEFAULT: pr_disable(mask & classMask); break;
    case PFSTATS_SET:
        pr_enable(mask & ~classMask);
        pr_disable(classMask & ~mask);
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::setClass() - bad val %d.", val);
        return 0;
    }
    return classMask;
}

void pfStats::setAttr(int attr, float)
{
    // Only token 1 is known; the value is ignored.
    if (attr != 1)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::setAttr() - unknown attr 0x%x", attr);
}

float pfStats::getAttr(int attr) const
{
    // Token 1 always reads as 10.
    if (attr == 1)
        return 10.0f;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::getAttr() - unknown attr 0x%x", attr);
    return 0.0f;
}

namespace {
int copyModeWords(const uint32_t *from, int cls, unsigned *dst, const char *what)
{
    // The class is checked before dst, so a bad class warns even with null dst.
    if (cls < 0 || cls >= PFSTATS_NUM_CLASSES) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s - bad mode %d.", what, cls);
        return 0;
    }
    if (!dst)
        return 0;
    // Class 0 writes all six words and returns 6; any other class writes only dst[cls] and returns
    // 1, so dst must still be indexed by class.
    if (cls == PFSTATS_CLASSES) {
        memcpy(dst, from, PFSTATS_NUM_CLASSES * sizeof(uint32_t));
        return PFSTATS_NUM_CLASSES;
    }
    dst[cls] = from[cls];
    return 1;
}
} // namespace

int pfStats::pr_getMode(int cls, unsigned *dst) const
{
    return copyModeWords(modes, cls, dst, "pfStats::pr_getMode()");
}

int pfStats::pr_getOMode(int cls, unsigned *dst) const
{
    return copyModeWords(openModes, cls, dst, "pfStats::pr_getOMode()");
}

int pfStats::pr_getEMode(int cls, unsigned *dst) const
{
    return copyModeWords(enModes, cls, dst, "_pfGetStatsEMode(pfStats*)");
}

void pfStats::pr_copyModes(const pfStats *src)
{
    if (!src)
        return;
    // With equal class masks only changed words are copied, into both modes and enModes; otherwise
    // enModes follows src's enabled classes and classMask is taken from src. openModes are never
    // touched.
    if (classMask == src->classMask) {
        for (int i = 0; i < PFSTATS_NUM_CLASSES; i++)
            if (modes[i] != src->modes[i])
                enModes[i] = modes[i] = src->modes[i];
        return;
    }
    for (int i = 0; i < PFSTATS_NUM_CLASSES; i++) {
        modes[i] = src->modes[i];
        enModes[i] = (src->classMask & kClassBit[i]) ? modes[i] : 0;
    }
    classMask = src->classMask;
}

unsigned pfStats::pr_getClassEnableMask(int cls)
{
    // Index 0 gives 0xffff, the whole-block mask.
    return cls >= 0 && cls < PFSTATS_NUM_CLASSES ? kClassBit[cls] : 0;
}

unsigned pfStats::pr_enable(unsigned mask)
{
    // An enabled class starts from the current mode word.
    for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
        if (i != PFSTATS_CLASS_GFXPIPE && (mask & kClassBit[i]))
            enModes[i] = modes[i];
    // The graphics-pipe class has nothing to measure it and never opens.
    classMask |= mask & 0xfffbu;
    return classMask;
}

unsigned pfStats::pr_disable(unsigned mask)
{
    // Zeroes enabled and open snapshots of the given classes, enabled or not.
    for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
        if (mask & kClassBit[i])
            enModes[i] = openModes[i] = 0;
    // Only open classes need their pointers dropped; no values are collected and no derived values
    // are computed.
    unsigned dropped = mask & openMask;
    if (pfCurStats == this) {
        // Dropped without the close-time work, but a stencil set-up made
        // for counting must not outlive the measurement.
        if (dropped & PFSTATS_FILL)
            _pfStatsFillRestore();
        resetPointers(dropped);
    }
    classMask &= ~mask;
    openMask &= ~mask;
    if (pfCurStats == this && !openMask) {
        pfCurStats = nullptr;
        _pfCurStatsVals = nullptr;
    }
    return classMask;
}

// ------------------------------------------------------------ collection

unsigned pfStats::open(unsigned mask)
{
    // With a current display list the open is recorded for playback, and not recorded at all if
    // pr_wait fails; either way the call returns 0.
    if (pfDispList *dl = pfGetCurDList()) {
        if (dl->pr_wait()) {
            dl->pr_appendOp(DL_OPEN_GFXSTATS);
            dl->pr_appendPtr(this);
            dl->pr_appendUInt(mask);
            dl->pr_endRecord();
        }
        return 0;
    }
    return pr_open(mask);
}

unsigned pfStats::close(unsigned mask)
{
    if (pfDispList *dl = pfGetCurDList()) {
        // The element is zeroed before the mask goes in. No record pointer is stored: at playback
        // pr_close acts on whatever record is current.
        DLElt w;
        w.raw = 0;
        w.u = mask;
        dl->pr_record1(DL_CLOSE_GFXSTATS, w);
        return 0;
    }
    return pr_close(mask);
}

unsigned pfStats::pr_open(unsigned mask)
{
    // Only one record may be current in a process at a time.
    if (pfCurStats && pfCurStats != this) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfOpenStats(pfStats*) for 0x%lx ignored\n\tAlready have a different opened pfStats=0x%lx mask=0x%x.",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pfCurStats)), pfCurStats->openMask);
        return 0;
    }
    if (!(mask & classMask))
        return 0;
    pfCurStats = this;
    _pfCurStatsVals = &vals;
    // Only classes enabled and not yet open are started, and only they take a mode snapshot. With
    // classMask 0x13, openMask 0x1 and mask 0x3, fresh is 0x2 and only fill starts.
    unsigned fresh = mask & classMask & ~openMask;
    openMask |= fresh;
    if (fresh)
        openModes[PFSTATS_CLASSES] = modes[PFSTATS_CLASSES];
    for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
        if (fresh & kClassBit[i])
            openModes[i] = modes[i];
    // Each render counter pointer is set only if the snapshot asks for it, so the counting code
    // writes only what is wanted.
    if (fresh & PFSTATS_RENDER) {
        const uint32_t r = openModes[PFSTATS_CLASS_RENDER];
        if (r & PFSTATS_RENDER_GSETS)
            pfCurGeomStats = &vals.geom;
        if (r & PFSTATS_RENDER_TSTRIP_LENGTHS)
            pfCurTStripLengths = &vals.geom.g[PFSTATS_G_HIST];
        if (r & PFSTATS_RENDER_STATE) {
            pfCurStateStats = &vals.st;
            pfCurDLStats = dlCounts;
        }
    }
    if (fresh & PFSTATS_FILL)
        _pfStatsFillStart(openModes[PFSTATS_CLASS_FILL]);
    if (fresh & PFSTATS_CPU)
        _pfStatsCPUStart(openModes[PFSTATS_CLASS_CPU]);
    return openMask;
}

unsigned pfStats::pr_close(unsigned mask)
{
    // Closes classes of the current record, not of this object; with none current it returns 0.
    pfStats *r = pfCurStats;
    if (!r)
        return 0;
    unsigned closing = mask & r->openMask;
    if (!closing)
        return r->openMask;
    // Fill and CPU results are collected before the stencil is released.
    const bool fill = closing & PFSTATS_FILL, cpuClass = closing & PFSTATS_CPU;
    if (fill || cpuClass)
        _pfStatsCollect(r, fill, cpuClass);
    if (fill || _pfStatsStencilReleaseMarked())
        _pfStatsReleaseStencil();
    // Derived values come only if geoset counting was on, and before resetPointers, since
    // closeDerived reads pfCurStateStats.
    if ((closing & PFSTATS_RENDER) && pfCurGeomStats)
        r->closeDerived();
    // The classes snapshot is zeroed even when other classes stay open.
    r->openModes[PFSTATS_CLASSES] = 0;
    for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
        if (closing & kClassBit[i])
            r->openModes[i] = 0;
    r->resetPointers(closing);
    r->openMask &= ~closing;
    if (!r->openMask) {
        pfCurStats = nullptr;
        _pfCurStatsVals = nullptr;
    }
    return r->openMask;
}

void pfStats::resetPointers(unsigned closing)
{
    if (closing & PFSTATS_RENDER) {
        pfCurGeomStats = nullptr;
        pfCurTStripLengths = nullptr;
        pfCurStateStats = nullptr;
        pfCurDLStats = nullptr;
    }
    if (closing & PFSTATS_FILL)
        pfCurFillStats = nullptr;
    if (closing & PFSTATS_CPU) {
        // Stops CPU sampling before the pointer is dropped.
        if (pfCurCPUSysInfo)
            pfCurCPUSysInfo->sampling = 0;
        pfCurCPUSysInfo = nullptr;
        pfCurCPUStats = nullptr;
    }
}

void pfStats::closeDerived(void)
{
    float *g = vals.geom.g;
    const float *gl = g + PFSTATS_G_GLPRIMS;
    // Totals come from GL primitive counts per type; polygons count as strip triangles.
    g[PFSTATS_G_STRIP_TRIS] = gl[PFGS_TRISTRIPS] + gl[PFGS_FLAT_TRISTRIPS] + gl[PFGS_POLYS];
    g[PFSTATS_G_TRIS] = gl[PFGS_TRISTRIPS] + gl[PFGS_FLAT_TRISTRIPS] + gl[PFGS_TRIS] + gl[PFGS_QUADS] + gl[PFGS_POLYS];
    g[PFSTATS_G_LINES] = gl[PFGS_LINES] + gl[PFGS_FLAT_LINESTRIPS] + gl[PFGS_LINESTRIPS];
    g[PFSTATS_G_POINTS] = gl[PFGS_POINTS];
    g[PFSTATS_G_GLTOTAL] = g[PFSTATS_G_TRIS] + g[PFSTATS_G_LINES] + g[PFSTATS_G_POINTS];
    // Sixteen bytes for each vertex, colour, normal and texture coordinate: 100 vertices and 100
    // normals give 3200.
    if (modes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_ATTR_BYTES)
        g[PFSTATS_G_ATTR_BYTES] =
            16.0f * (g[PFSTATS_G_VERTS] + g[PFSTATS_G_COLORS] + g[PFSTATS_G_NORMALS] + g[PFSTATS_G_TEXCOORDS]);
    const float strips = g[PFSTATS_G_PFPRIMS + PFGS_TRISTRIPS] + g[PFSTATS_G_PFPRIMS + PFGS_FLAT_TRISTRIPS];
    // 30 strip triangles over 5 strips give 6 per strip; with no strips the old value stays.
    if (strips > 0.0f)
        g[PFSTATS_G_TRIS_PER_STRIP] = g[PFSTATS_G_STRIP_TRIS] / strips;
    if (g[PFSTATS_G_GSETS] != 0.0f)
        g[PFSTATS_G_PRIMS_PER_GSET] = g[PFSTATS_G_GLTOTAL] / g[PFSTATS_G_GSETS];
    // The gstate apply count is truncated to an int, and with none the per-gstate ratios are set
    // to -1.
    const int n = static_cast<int>(vals.st.gstateApplies);
    if (n != 0) {
        g[PFSTATS_G_PRIMS_PER_GSTATE] = g[PFSTATS_G_GLTOTAL] / static_cast<float>(n);
        g[PFSTATS_G_GSETS_PER_GSTATE] = g[PFSTATS_G_GSETS] / static_cast<float>(n);
        if (pfCurStateStats)
            vals.st.state[PFSTATS_S_GSTATES] = static_cast<float>(n);
    } else {
        g[PFSTATS_G_PRIMS_PER_GSTATE] = -1.0f;
        g[PFSTATS_G_GSETS_PER_GSTATE] = -1.0f;
    }
    if (pfCurStateStats)
        vals.st.state[PFSTATS_S_GSINDEXES] = vals.st.gstateIndexes;
}

void pfStats::reset(void)
{
    // Drops the counter pointers if current but does no close work.
    if (pfCurStats == this)
        resetPointers(openMask);
    openMask = 0;
    // Mask -1 is the whole-block form, so values are zeroed and the CPU samples stay.
    clear(0xffffffffu);
}

// -------------------------------------------------------------- counting

void pfStats::pr_count(pfGeoSet *gset)
{
    if (!gset)
        return;
    // Stale counts, or modes that need per-primitive or attribute totals, take the full count;
    // otherwise cached counts are added as they are.
    if ((gset->gsetFlags & PFGS_FLAG_COUNTSSTALE) ||
        (openModes[PFSTATS_CLASS_RENDER] & (PFSTATS_RENDER_TSTRIP_LENGTHS | PFSTATS_RENDER_ATTR_BYTES))) {
        pr_fullCount(gset);
        return;
    }
    float *g = vals.geom.g;
    g[PFSTATS_G_GSETS] += 1.0f;
    if (gset->gsetFlags & PFGS_FLAG_FLATSHADE)
        g[PFSTATS_G_FLAT] += 1.0f;
    const unsigned b = gset->bindBits;
    g[PFSTATS_G_CBIND + ((b >> PFGS_BIND_COLOR_SHIFT) & 3)] += 1.0f;
    g[PFSTATS_G_NBIND + ((b >> PFGS_BIND_NORMAL_SHIFT) & 3)] += 1.0f;
    g[PFSTATS_G_TBIND + ((b & PFGS_BIND_TEXCOORD) ? 3 : 0)] += 1.0f;
    const int t = gset->primType;
    // Types outside 0 to 13 count as geosets and bindings only.
    if (t < 0 || t >= 14)
        return;
    g[PFSTATS_G_PFPRIMS + t] += atLeast0(gset->numPrims);
    g[PFSTATS_G_GLPRIMS + t] += atLeast0(gset->numGLPrims);
    g[PFSTATS_G_VERTS] += atLeast0(gset->numVerts);
}

void pfStats::pr_fullCount(pfGeoSet *gset)
{
    if (!gset)
        return;
    float *g = vals.geom.g;
    g[PFSTATS_G_GSETS] += 1.0f;
    if (gset->gsetFlags & PFGS_FLAG_FLATSHADE)
        g[PFSTATS_G_FLAT] += 1.0f;
    const unsigned b = gset->bindBits;
    const int cb = (b >> PFGS_BIND_COLOR_SHIFT) & 3, nb = (b >> PFGS_BIND_NORMAL_SHIFT) & 3;
    const bool tex = b & PFGS_BIND_TEXCOORD;
    g[PFSTATS_G_CBIND + cb] += 1.0f;
    g[PFSTATS_G_NBIND + nb] += 1.0f;
    g[PFSTATS_G_TBIND + (tex ? 3 : 0)] += 1.0f;

    // Only the types geosets carry have rules; the wireframe forms of
    // 9 to 13 are counted as geosets alone.
    const int t = gset->primType;
    if (t < PFGS_POINTS || t > PFGS_POLYS)
        return;
    // Counts are recomputed only for types the rules cover.
    if (gset->gsetFlags & PFGS_FLAG_COUNTSSTALE)
        gset->pr_computeCounts();
    const float n = atLeast0(gset->numPrims);
    const float verts = atLeast0(gset->numVerts);
    const float prims = atLeast0(gset->numGLPrims);
    g[PFSTATS_G_PFPRIMS + t] += n;
    g[PFSTATS_G_GLPRIMS + t] += prims;
    g[PFSTATS_G_VERTS] += verts;
    // Indexed by binding: 0 adds nothing, 1 adds one, 2 the primitive count, 3 the vertex count. 4
    // primitives and 12 vertices with colour binding 2 and normal binding 3 add 4 colours and 12
    // normals.
    const float perBind[4] = {0.0f, 1.0f, n, verts};
    g[PFSTATS_G_COLORS] += perBind[cb];
    g[PFSTATS_G_NORMALS] += perBind[nb];
    if (tex)
        g[PFSTATS_G_TEXCOORDS] += verts;

    // The histogram follows the current mode word, not the open snapshot. hist[0] is the triangle
    // total.
    if (!(modes[PFSTATS_CLASS_RENDER] & PFSTATS_RENDER_TSTRIP_LENGTHS))
        return;
    float *hist = g + PFSTATS_G_HIST;
    switch (t) {
    case PFGS_TRIS:
        hist[1] += prims;
        hist[0] += prims;
        break;
    case PFGS_QUADS:
        hist[2] += prims;
        hist[0] += prims;
        break;
    case PFGS_TRISTRIPS:
    case PFGS_FLAT_TRISTRIPS:
        if (!gset->primLengths)
            break;
        for (int i = 0; i < gset->numPrims; i++) {
            const int len = gset->primLengths[i];
            if (len <= 2)
                continue;
            // A strip of length 7 adds 5 to hist[5]; one of length 20 adds 18 to hist[14], the
            // last bucket.
            const int k = len - 2;
            hist[k < 14 ? k : 14] += static_cast<float>(k);
            hist[0] += static_cast<float>(k);
        }
        break;
    default:
        break;
    }
}

void pfStats::pr_addGeomCounts(const pfStatsValGeom *geom)
{
    if (!geom)
        return;
    // Adds every geometry value as it is; derived values are not recomputed.
    for (int i = 0; i < PFSTATS_G_NUM; i++)
        vals.geom.g[i] += geom->g[i];
}

// --------------------------------------------------------------- values

namespace {
struct PartOp {
    pfStats *dst;
    const pfStats *src;
    // src is null for clear, and factor is used only by average.
    int op; // 0 clear, 1 copy, 2 accumulate, 3 average
    float factor;
};

void applyPart(void *ctx, const Range &r)
{
    auto *p = static_cast<PartOp *>(ctx);
    float *d = p->dst->vals.at(r.first);
    const float *s = p->src ? p->src->vals.at(r.first) : nullptr;
    switch (p->op) {
    case 0: memset(d, 0, sizeof(float) * static_cast<size_t>(r.count)); break;
    case 1: memcpy(d, s, sizeof(float) * static_cast<size_t>(r.count)); break;
    case 2:
        for (int i = 0; i < r.count; i++)
            d[i] += s[i];
        break;
    default:
        for (int i = 0; i < r.count; i++)
            d[i] = s[i] * p->factor;
        break;
    }
    // Only the per-class graphics-pipe range also carries the graphics-pipe block.
    if (r.first == kGfxPipeFirst)
        gfxPipeApply(p->dst->gfxPipe, p->src ? p->src->gfxPipe : pfStatsGfxPipe{}, p->op, p->factor);
}

// The work shared by clear, copy, accumulate and average on the value
// block: the whole-block forms, the CPU form and the per-class form. The
// CPU samples are the callers' part.
void forMask(PartOp &op, unsigned mask)
{
    // Only the low 16 bits count; 0 does nothing.
    const unsigned low = mask & 0xffff;
    if (low == 0)
        return;
    // The whole forms start at 0, so the graphics-pipe block is applied separately here.
    if (low == kWhole || low == kAllButCPUMask) {
        applyPart(&op, low == kWhole ? kAll : kAllButCPU);
        gfxPipeApply(op.dst->gfxPipe, op.src ? op.src->gfxPipe : pfStatsGfxPipe{}, op.op, op.factor);
        return;
    }
    // Exactly the CPU bit takes the CPU range alone.
    if (low == PFSTATS_CPU) {
        applyPart(&op, kCPU);
        return;
    }
    forClasses(low, applyPart, &op);
    if (!(low & PFSTATS_GFXPIPE)) {
        // The stamp of the graphics-pipe block goes along whatever the mask.
        pfStatsGfxPipe &d = op.dst->gfxPipe;
        const double s = op.src ? op.src->gfxPipe.stamp : 0.0;
        switch (op.op) {
        case 0: d.stamp = 0.0; break;
        case 1: d.stamp = s; break;
        case 2: d.stamp += s; break;
        default: d.stamp = s * static_cast<double>(op.factor); break;
        }
    }
}
} // namespace

void pfStats::clear(unsigned mask)
{
    PartOp op{this, nullptr, 0, 0.0f};
    const unsigned low = mask & 0xffff;
    forMask(op, mask);
    // The whole-block forms zero the CPU block but keep the samples.
    if (low != kWhole && (low & PFSTATS_CPU))
        pr_clearCPU();
}

void pfStats::pr_copy(const pfStats *src, unsigned mask)
{
    if (!src) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::copy() - NULL src stats pointer");
        return;
    }
    if (src == this)
        return;
    // -1 means every class, one by one, so the reserved values stay.
    if (mask == 0xffffffffu)
        mask = 0x30ff;
    PartOp op{this, src, 1, 0.0f};
    forMask(op, mask);
    const unsigned low = mask & 0xffff;
    // Samples go along with the whole form or a per-class mask holding the CPU bit, and so with
    // -1.
    if (low == kWhole || (low != kAllButCPUMask && (low & PFSTATS_CPU)))
        copyCPUSamples(src);
}

void pfStats::accumulate(const pfStats *src, unsigned mask)
{
    if (!src)
        return;
    PartOp op{this, src, 2, 0.0f};
    // CPU samples are not added.
    forMask(op, mask);
}

void pfStats::average(const pfStats *src, unsigned mask, int count)
{
    if (!src)
        return;
    if (count < 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfStats::average() - bad count %d.", count);
        return;
    }
    // Each value becomes src times 1/count, so count 4 gives src * 0.25; src is not added to what
    // dst held.
    PartOp op{this, src, 3, 1.0f / static_cast<float>(count)};
    forMask(op, mask);
}

// ------------------------------------------------------------ the players

int pfDispList::pr_caseDL_OPEN_GFXSTATS(DLElt *args)
{
    // A null record is skipped; two argument words are read.
    if (auto *s = static_cast<pfStats *>(args[0].p))
        s->pr_open(args[1].u);
    return 2;
}

int pfDispList::pr_caseDL_CLOSE_GFXSTATS(DLElt *args)
{
    // Closes whichever record is current at playback.
    pfStats::pr_close(args[0].u);
    return 1;
}

int pfDispList::pr_caseDL_ENABLE_STATSHW(DLElt *args)
{
    pfStats::pr_enableHw(args[0].u);
    return 1;
}

int pfDispList::pr_caseDL_DISABLE_STATSHW(DLElt *args)
{
    pfStats::pr_disableHw(args[0].u);
    return 1;
}

void _pfGfxPipeTimestamp(pfStats *)
{
}
