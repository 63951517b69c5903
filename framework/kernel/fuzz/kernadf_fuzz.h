// The ADF scanner under arbitrary bytes with the kernel's paragraphs
// registered beside the base library's test classes: every "system",
// "application", "window", "channel", "gfx", "scene" and "observer"
// paragraph and keyword line goes through its class's handler. Used by the
// libFuzzer harness and by the test that replays the corpus.
#ifndef KS_KERNADF_FUZZ_H
#define KS_KERNADF_FUZZ_H

#include "../../base/fuzz/adf_fuzz.h"

#include "channel.h"
#include "gfx.h"
#include "observ.h"
#include "scene.h"
#include "system.h"
#include "window.h"

#include <functional>

inline void kernelAdfRegister()
{
    ksWindow::installAdf();
    ksChannel::initClass();
    ksGfx::installAdf();
    ksScene::installAdf();
    ksObserver::initClass();
    ksSystem::installAdf();
    // The "system" paragraph writes the system's record.
    if (!ksGetSys())
        new ksSystem;
}

// Deletes what was made beyond the first `before` objects of a class.
inline void kernelAdfTrim(int before, const std::function<int()> &count, const std::function<void *()> &last)
{
    while (count() > before)
        ksDelete(last());
}

inline int kernelAdfFuzzOne(const uint8_t *data, size_t size)
{
    kernelAdfRegister();
    ksSystem *sys = ksGetSys();
    float props[10];
    for (int t = 0; t < 10; t++)
        props[t] = sys->getProp(KS_SYS_MPMODE + t);
    const int exitKey = sys->getExitKey(), level = ksGetNotifyLevel();
    const int wins = ksGetNumWin(), chans = ksGetNumChan(), sets = ksGetNumGfx(), scenes = ksGetNumScene(),
              observers = ksGetNumObserv();
    _ksObservResetDefinition();

    const int r = adfFuzzOne(data, size);

    // What the input defined goes again (observers first: the others tell
    // them when they go): nothing grows from one input to the next.
    kernelAdfTrim(observers, ksGetNumObserv, [] { return ksGetObserv(ksGetNumObserv() - 1); });
    kernelAdfTrim(chans, ksGetNumChan, [] { return ksGetChan(ksGetNumChan() - 1); });
    kernelAdfTrim(sets, ksGetNumGfx, [] { return ksGetGfx(ksGetNumGfx() - 1); });
    kernelAdfTrim(scenes, ksGetNumScene, [] { return ksGetScene(ksGetNumScene() - 1); });
    kernelAdfTrim(wins, ksGetNumWin, [] { return ksGetWin(ksGetNumWin() - 1); });
    for (int t = 0; t < 10; t++)
        sys->setProp(KS_SYS_MPMODE + t, props[t]);
    sys->setExitKey(exitKey);
    ksNotifyLevel(level);
    return r;
}

#endif
