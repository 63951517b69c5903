// Minimal nodes, emitters, istates, states and waves that stand in for the
// real classes until they land: each call is recorded with its arguments
// so the tests of sounds and scenes can see what a frame did.
#ifndef TN_STANDIN_H
#define TN_STANDIN_H

#include <string>
#include <vector>

struct tnStandinCall {
    std::string fn;
    void *object;
    void *arg;
    float v[3];
};

// The calls of this process, oldest first.
const std::vector<tnStandinCall> &_tnStandinCalls(void);
void _tnStandinClear(void);
// How many calls of `fn` were made on `object` (any object for null).
int _tnStandinCount(const char *fn, const void *object);
// The emitter's state flags as its frame update would leave them.
void _tnStandinEmitFlags(void *emit, int flags);

#endif
