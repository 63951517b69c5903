// The rendering statistics record: while a class is open in a process the
// drawing code counts into the record current there; closing computes the
// derived values. Public header prstats.h. The stencil set-up of a fill
// measurement never outlives it, and with fewer than 2 stencil bits the
// frame is left alone.
#ifndef PF_STATS_H
#define PF_STATS_H

#include "memory.h"
#include "statcount.h"

#include <cstdint>
#include <cstdio>

class pfGeoSet;

constexpr int PFSTATS_NUM_CLASSES = 6;   // class indices 0 (all) to 5
constexpr int PFSTATS_MAX_CPUS = 64;
constexpr int PFSTATS_NUM_DLCMDS = 74;

// A record's CPU samples: the platform records read at open (start) and at
// close (end), for the whole system and for each processor slot. The
// buffers are blocks of the record's arena and belong to the record.
struct pfStatsCPUSamples {
    int32_t count;     // processors
    int32_t size;      // bytes of one platform record
    int32_t allocated; // the buffers exist
    int32_t sampling;  // a sample is running
    double start;
    double end;
    void *sysStart;
    void *sysEnd;
    void *procStart[PFSTATS_MAX_CPUS];
    void *procEnd[PFSTATS_MAX_CPUS];
};

// Graphics-pipe values; nothing measures them in this system.
struct pfStatsGfxPipe {
    double stamp;
    int32_t word;
    float v[39];
};

class pfStats : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfStats();
    ~pfStats() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // ---- classes and modes ----
    unsigned setClassMode(int cls, unsigned mask, int val);
    unsigned getClassMode(int cls) const;
    unsigned setClass(unsigned mask, int val);
    unsigned getClass(unsigned mask) const { return classMask & mask; }
    unsigned getOpen(unsigned mask) const { return openMask & mask; }
    void setAttr(int attr, float val);
    float getAttr(int attr) const;
    int pr_getMode(int cls, unsigned *dst) const;
    int pr_getOMode(int cls, unsigned *dst) const;
    int pr_getEMode(int cls, unsigned *dst) const;
    void pr_copyModes(const pfStats *src);
    static unsigned pr_getClassEnableMask(int cls);
    unsigned pr_enable(unsigned mask);
    unsigned pr_disable(unsigned mask);

    // ---- collection ----
    // With a display list open in the process these record OPEN_GFXSTATS
    // and CLOSE_GFXSTATS and return 0.
    unsigned open(unsigned mask);
    static unsigned close(unsigned mask);
    unsigned pr_open(unsigned mask);
    static unsigned pr_close(unsigned mask);
    void count(pfGeoSet *gset) { pr_count(gset); }
    void pr_count(pfGeoSet *gset);
    void pr_fullCount(pfGeoSet *gset);
    void pr_addGeomCounts(const pfStatsValGeom *geom);
    void reset(void);

    // ---- values, by class mask ----
    void clear(unsigned mask);
    void copy(const pfStats *src, unsigned mask) { pr_copy(src, mask); }
    void pr_copy(const pfStats *src, unsigned mask);
    void accumulate(const pfStats *src, unsigned mask);
    void average(const pfStats *src, unsigned mask, int count);
    // Bytes written, 0 for nothing, or minus the bytes the result needs.
    int query(int token, void *dst, int size);
    int pr_query(int token, char *dst, char *end);
    // A 0-terminated token list; the total bytes written.
    int mQuery(const int *tokens, void *dst, int size);

    // ---- the measuring hardware, per process ----
    static void enableHw(unsigned mask);
    static void disableHw(unsigned mask);
    static unsigned getHwEnable(unsigned mask);
    static void setHwAttr(int attr, float val);
    static float getHwAttr(int attr);
    static void pr_enableHw(unsigned mask);
    static void pr_disableHw(unsigned mask);
    void pr_clearCPU(void);
    void pr_calcCPU(unsigned cpuModes);

    // ---- the record ----
    uint32_t openMask;
    uint32_t classMask;
    uint32_t modes[PFSTATS_NUM_CLASSES];
    uint32_t openModes[PFSTATS_NUM_CLASSES];
    uint32_t enModes[PFSTATS_NUM_CLASSES];
    pfStatsVals vals;
    float dlCounts[PFSTATS_NUM_DLCMDS];
    pfStatsCPUSamples cpu;
    pfStatsGfxPipe gfxPipe;

private:
    void applyModeRule(int cls, unsigned mask, int val);
    void resetPointers(unsigned closing);
    void closeDerived(void);
    void copyCPUSamples(const pfStats *src);
    void freeCPUSamples(void);
};

// The players' work of TIMESTAMP: nothing is measured.
void _pfGfxPipeTimestamp(pfStats *stats);

#endif
