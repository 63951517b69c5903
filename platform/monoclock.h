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

// With PL_START_MARKS set in the environment, writes "start-mark <what>
// <nanoseconds of the clock above>" as one line on standard error, so that
// a start-up benchmark can split a program's start by phase; otherwise
// does nothing.
void plStartMark(const char *what);

#endif
