// Processor accounting records for the CPU statistics: one record for the
// whole system and one per processor, each an array of 32-bit words in
// memory order, built from the kernel's /proc/stat. Words with no source
// on Linux read 0; counters are the kernel's truncated to 32 bits, so
// unsigned differences of two samples stay right across a wrap.
#ifndef PL_CPUSTAT_H
#define PL_CPUSTAT_H

enum {
    PL_CPU_IDLE = 0,
    PL_CPU_USER = 1,
    PL_CPU_KERNEL = 2,
    PL_CPU_WAIT = 3,
    PL_CPU_STEAL = 4,
    PL_CPU_INTR = 5,
    PL_CPU_SWAPWAIT = 7,
    PL_CPU_GFXWAIT1 = 9,
    PL_CPU_GFXWAIT2 = 10,
    PL_CPU_CTXSWITCH = 22,
    PL_CPU_SYSCALLS = 23,
    PL_CPU_GFXCTX = 52,
    PL_CPU_SWAPS = 54,
    PL_CPU_IOCTLS = 55,
    PL_CPU_FIFOWAIT = 56,
    PL_CPU_FIFONOWAIT = 57,
    PL_CPU_RECORD_WORDS = 64
};

// Size in bytes of one record.
int plCpuRecordSize(void);
// Processors the kernel accounts for (its per-processor lines); 0 when the
// accounting cannot be read.
int plCpuCount(void);
// The whole-system record into buf (at least plCpuRecordSize bytes when
// `size` says so): 0, or -1 when it cannot be read or does not fit.
int plCpuSysRecord(void *buf, int size);
// The record of processor `slot` (the kernel's processor number): 0, or -1
// when there is no such processor.
int plCpuRecord(int slot, void *buf, int size);
// Reads the accounting from `path` instead of /proc/stat (null: back to
// /proc/stat); for tests that need a machine of known figures.
void plCpuStatFile(const char *path);

#endif
