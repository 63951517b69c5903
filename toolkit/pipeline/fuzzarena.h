// The shared arena around one input of a harness that makes and deletes
// toolkit objects. Such a harness runs no frame, so after each input the
// waiting deletions are completed, then the arena's bytes in use are
// compared with those before it. Growth on every one of four runs of an
// input is a leak; growth only on the first runs is set-up done once.
#ifndef PF_FUZZARENA_H
#define PF_FUZZARENA_H

#include "arena.h"
#include "arenas.h"
#include "pfpipeline.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// The shared arena's bytes in use once every deletion asked for has been
// completed: false when that cannot be done now (a stage runs in a process
// of its own) or there is no shared arena (objects are then heap blocks,
// which the leak checker watches).
inline bool pfFuzzArenaInUse(size_t *bytes)
{
    plArena *a = _pfSharedArena;
    if (_pfSweepDeletes() < 0 || !a)
        return false;
    *bytes = plArenaSize(a) - plArenaBytesFree(a);
    return true;
}

// Runs `one` (the body for one input) and answers the bytes it leaks in
// the shared arena: 0 when a run leaves the arena as it found it, or when
// that cannot be told.
template <class F>
size_t pfFuzzArenaLeak(F &&one)
{
    size_t before = 0, after = 0;
    if (!pfFuzzArenaInUse(&before)) {
        one();
        return 0;
    }
    one();
    if (!pfFuzzArenaInUse(&after) || after <= before)
        return 0;
    // Tables that grow once (each buffer's id table, say) may grow on
    // different runs; a leak grows it on every run.
    size_t leak = 0;
    for (int run = 0; run < 3; run++) {
        before = after;
        one();
        if (!pfFuzzArenaInUse(&after) || after <= before)
            return 0;
        leak = after - before;
    }
    return leak;
}

// For LLVMFuzzerTestOneInput: a leak ends the run, and the fuzzer keeps
// the input.
template <class F>
void pfFuzzCheckArena(F &&one)
{
    if (const size_t leak = pfFuzzArenaLeak(one)) {
        fprintf(stderr, "fuzz: the input leaves %zu bytes in the shared arena each time it is read\n", leak);
        abort();
    }
}

#endif
