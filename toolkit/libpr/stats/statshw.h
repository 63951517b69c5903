// The measuring steps that opening and closing a record run for the fill
// and CPU classes, and the process-wide state behind them. Only this
// folder includes this header.
#ifndef PF_STATSHW_H
#define PF_STATSHW_H

#include "stats.h"

// Published while FILL counts and while CPU samples.
extern float *pfCurFillStats;
extern float *pfCurCPUStats;
extern pfStatsCPUSamples *pfCurCPUSysInfo;
extern float *pfCurGfxPipeStats;
extern void *pfCurGfxTStampBuf;
// Stencil bits in use while fill counting is set up (0 when released).
extern int StatsStenBits;

// Processor count and platform record size of the process (0 until probed)
// and whether processor slot i answers.
int _pfStatsCPUCount(void);
int _pfStatsCPURecordSize(void);
bool _pfStatsCPUAnswers(int slot);
// The processor probe, once per process (again while the count is 0 when
// `again`).
void _pfStatsProbeCPUs(bool again);

// The start steps of pr_open, with the class's modes.
void _pfStatsFillStart(unsigned fillModes);
void _pfStatsCPUStart(unsigned cpuModes);
// The collection step of pr_close on record r.
void _pfStatsCollect(pfStats *r, bool closingFill, bool closingCPU);
// Marks the stencil state for release at the next close; releases it.
void _pfStatsMarkStencilRelease(void);
bool _pfStatsStencilReleaseMarked(void);
void _pfStatsReleaseStencil(void);
// Takes back a stencil set-up of the fill start step that is still in
// force (stencil test, decal and forced transparency overrides).
void _pfStatsFillRestore(void);

#endif
