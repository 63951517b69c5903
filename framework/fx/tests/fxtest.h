// Helpers of the effects module's tests: a clock the test moves by hand,
// and the per-frame update.
#ifndef KS_FXTEST_H
#define KS_FXTEST_H

#include "kerntest.h"

#include "dlist.h"
#include "fx.h"
#include "fxExplosion.h"
#include "fxdef.h"
#include "fxUser.h"
#include "ksdlist.h"
#include "ksentities.h"

#include <string>
#include <vector>

namespace fxtest {

using kerntest::captureStdout;
using kerntest::occurrences;
using kerntest::warn;

// The time ksGetTime answers while a Clock lives.
inline double &now()
{
    static double t = 0.0;
    return t;
}

class Clock {
public:
    explicit Clock(double t = 100.0)
    {
        now() = t;
        _ksTimeHook([] { return now(); });
    }
    ~Clock() { _ksTimeHook(nullptr); }
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;
    void set(double t) { now() = t; }
    void advance(double dt) { now() += dt; }
};

// One per-frame update of the module, as the system's post-frame list
// runs it.
inline void update()
{
    ksFx::updateAll(nullptr, nullptr);
}

// The wrapper lists a per-channel list holds, in element order.
inline std::vector<ksDispList *> wrappers(ksDispList *dl)
{
    std::vector<ksDispList *> out;
    for (int i = 0; dl && i < dl->getNumElem(); i++) {
        int type = 0;
        void *data = dl->getElem(i, &type);
        if (type == KSDL_DLIST)
            out.push_back(static_cast<ksDispList *>(data));
    }
    return out;
}

// Deletes what a test made, effects included, so the next starts clean.
inline void deleteAllFx()
{
    while (ksGetNumFx() > 0)
        ksDelete(ksGetFx(ksGetNumFx() - 1));
}

} // namespace fxtest

#endif
