// Helpers of the path tests: records that free themselves and their
// chains, and the lines and steps the cases are made of.
#ifndef KS_PATHTEST_H
#define KS_PATHTEST_H

#include "path.h"

#include <array>
#include <vector>

namespace pathtest {

// A program of the toolkit and the base library without the system, so
// without the toolkit clock the system starts: a delay then pauses only
// on a clock the test starts itself, and never without one.
// (tests/environment.cpp)
void startWithoutSystem();

using V3 = std::array<float, 3>;

// Owns a record; `chain` also frees the segments it follows.
struct Owned {
    ksPath *p;
    bool chain;
    explicit Owned(ksPath *path, bool ownsChain = true) : p(path), chain(ownsChain) {}
    ~Owned() { _ksFreePath(p, chain); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    operator ksPath *() const { return p; }
    ksPath *operator->() const { return p; }
};

inline int line(ksPath *p, V3 a, V3 b) { return ksAddLine(p, a.data(), b.data()); }

inline int arc(ksPath *p, V3 centre, float radius, float start, float sweep)
{
    const float angles[2] = {start, sweep};
    return ksAddArc(p, centre.data(), radius, angles);
}

struct Step {
    float result;
    V3 pos, hpr;
};

inline Step follow(ksPath *p, float dt)
{
    Step s{};
    s.result = ksFollowPath(p, dt, s.pos.data(), s.hpr.data());
    return s;
}

inline std::vector<ksPathSeg *> segments(ksPath *p)
{
    std::vector<ksPathSeg *> v;
    for (ksPathSeg *s = p->head; s; s = s->next == p->head ? nullptr : s->next)
        v.push_back(s);
    return v;
}

} // namespace pathtest

#endif
