// The machine's free-running counter: CLOCK_MONOTONIC, which every process
// on the machine reads alike, so it can stand in for a hardware cycle
// counter that several programs share.
#ifndef PL_MONOCLOCK_H
#define PL_MONOCLOCK_H

#include <cstdint>

// Nanoseconds since an arbitrary start; never goes backwards.
uint64_t plMonotonicNs(void);
// The same in microseconds.
uint64_t plMonotonicUs(void);
// The same instant split into whole seconds and microseconds.
void plMonotonicSecUsec(int32_t *sec, int32_t *usec);

#endif
