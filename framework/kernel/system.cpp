// The system record and its services.
#include "system.h"

#include "CCallbackList.h"
#include "CStrList.h"

#include "clock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "procstate.h"
#include "proc.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {
constexpr size_t kModuleNameMax = 256;
} // namespace

ksSystem::ksSystem()
    : ksCommon(KS_SYSTEM_CLASS, nullptr)
{
    gSystem = this;
    appPid = static_cast<int32_t>(getpid());
}

ksSystem::~ksSystem()
{
    if (gSystem == this)
        gSystem = nullptr;
}

void ksSystem::makeCallbackLists()
{
    // The system's lists do not keep order: a removal lets the last entry
    // take the removed one's place.
    if (!preFrame)
        preFrame = new ksCallbackList(10);
    if (!postFrame)
        postFrame = new ksCallbackList(10);
    if (!preSync)
        preSync = new ksCallbackList(10);
    if (!postSync)
        postSync = new ksCallbackList(10);
    if (!exitFuncs)
        exitFuncs = new ksCallbackList(1);
    makeModuleRegistry();
}

void ksSystem::makeModuleRegistry()
{
    if (!modules)
        modules = new ksStrList(10);
}

ksCallbackList *&ksSystem::listOfType(int type)
{
    switch (type) {
    case KS_PRESYNC_FUNC: return preSync;
    case KS_POSTSYNC_FUNC: return postSync;
    case KS_PREFRAME_FUNC: return preFrame;
    case KS_POSTFRAME_FUNC: return postFrame;
    default: return exitFuncs;
    }
}

int ksSystem::addFunc(int type, ksFunc fn, void *data)
{
    if (type < KS_PRESYNC_FUNC || type > KS_EXIT_FUNC) {
        ksNotify(KS_NFY_WARN, 0, "ksSystem::addFunc: Unknown type: \"%d\"", type);
        return -1;
    }
    ksCallbackList *list = listOfType(type);
    return list ? list->add(fn, data) : -4;
}

int ksSystem::remFunc(int type, ksFunc fn, void *data)
{
    if (type < KS_PRESYNC_FUNC || type > KS_EXIT_FUNC) {
        ksNotify(KS_NFY_WARN, 0, "ksSystem::remFunc: Unknown type: \"%d\"", type);
        return -1;
    }
    if (ksCallbackList *list = listOfType(type))
        list->remove(fn, data);
    return 0;
}

// ---------------------------------------------------------- the modules

int ksSystem::addModAvail(const char *name)
{
    if (!modules || !name)
        return -1;
    char copy[kModuleNameMax + 1];
    const size_t n = strnlen(name, kModuleNameMax);
    memcpy(copy, name, n);
    copy[n] = '\0';
    return modules->add(copy) < 0 ? -2 : 0;
}

int ksSystem::findModAvail(const char *name) const
{
    if (!modules || !name)
        return -1;
    for (int i = 0; i < modules->getNum(); i++)
        if (strcasecmp(modules->get(i), name) == 0)
            return i;
    return -1;
}

const char *ksSystem::getModAvail(int i) const
{
    return modules && i >= 0 && i < modules->getNum() ? modules->get(i) : nullptr;
}

int ksSystem::getNumModAvail() const
{
    return modules ? modules->getNum() : 0;
}

// --------------------------------------------------------------- clocks

double ksSystem::getTime() const
{
    // The run clock reads the clock ksGetTime reads, so a program's fake
    // clock (_ksTimeHook) drives run times too.
    return ksGetTime();
}

double ksSystem::resetTimer()
{
    runTimerStart = getTime();
    return runTimerStart;
}

double ksSystem::getRunTime() const
{
    return runTimerStart < 0.0 ? -1.0 : getTime() - runTimerStart;
}

// ----------------------------------------------------------------- exit

void ksSystem::exit(int code)
{
    // The exit function and callbacks are the application's: they run once,
    // there. Another process of the program that ends through here (a
    // stage after a fatal notice, a child of the application's) ends
    // without them, as it leaves the scanner's lists, which are in the
    // shared arena, to the process that made the system.
    const bool inApplication = getpid() == appPid;
    if (inApplication && exitFunc && exitFunc(code) < 0)
        return;
    if (inApplication && exitFuncs)
        exitFuncs->callAll(this);
    // Processors are never restricted on this platform: nothing to release.
    if (inApplication)
        ksScanExit();
    if (code < 0)
        ksNotify(KS_NFY_FATAL, 0, "Kestra cannot continue. Error Code: %d", code);
    // The toolkit's exit ends the program with status 0, which would report
    // a failed start as a success: a program ending with a code ends with
    // it, and the toolkit's exit handler stops every process of it on the
    // way out.
    if (code != 0 && _ksInApplication()) {
        fflush(nullptr);
        ::exit(code);
    }
    pfExit();
    // pfExit returns only outside the application process, whose exit
    // handlers and streams are not this process's to run.
    plExitChild(code);
}

bool _ksInApplication(void)
{
    const ksSystem *sys = ksCommon::gSystem;
    return sys && getpid() == sys->getAppPid();
}

int _ksSysNumBufs(pid_t app, pid_t cull, pid_t draw, int pipes)
{
    if (app == cull && cull == draw)
        return 1;
    if (app == cull)
        return 2;
    if (cull == draw)
        return pipes + 1;
    return 2 * pipes + 1;
}

int ksSystem::getNumBufs()
{
    if (numBufs)
        return numBufs;
    numBufs = _ksSysNumBufs(pfGetPID(0, PFPROC_APP), pfGetPID(0, PFPROC_CULL), pfGetPID(0, PFPROC_DRAW),
                           pfGetMultipipe());
    return numBufs;
}

void ksSystem::notify(pfNotifyData *data)
{
    if (!data)
        return;
    // Only the toolkit's system errors carry an errno worth showing; its
    // usage warnings would get an unrelated one.
    ksNotify(data->severity, data->code == PFNFY_SYSERR ? 1 : 0, "%s", data->message ? data->message : "");
    if (data->severity == PFNFY_FATAL && gSystem)
        gSystem->exit(-1);
}

// ------------------------------------------------------------------ flat

ksSystem *ksGetSys(void)
{
    return ksCommon::gSystem;
}

int zuVevEzaDudov(const char *name)
{
    return ksCommon::gSystem ? ksCommon::gSystem->addModAvail(name) : -1;
}

int ksFindModAvail(const char *name)
{
    return ksCommon::gSystem ? ksCommon::gSystem->findModAvail(name) : -1;
}

const char *ksGetModAvail(int i)
{
    return ksCommon::gSystem ? ksCommon::gSystem->getModAvail(i) : nullptr;
}

int ksGetNumModAvail(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->getNumModAvail() : 0;
}

void _ksKestraApp(int flag)
{
    if (ksCommon::gSystem)
        ksCommon::gSystem->setKestraApp(flag);
}

namespace {
double (*timeHook)(void);
}

void _ksTimeHook(double (*now)(void))
{
    timeHook = now;
}

double ksGetTime(void)
{
    return timeHook ? timeHook() : pfGetTime();
}

double ksGetFrameTime(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->getFrameTime() : 0.0;
}

double ksGetDeltaFrameTime(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->getDeltaFrameTime() : 0.0;
}

double _ksResetTimer(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->resetTimer() : -1.0;
}

double _ksGetRunTime(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->getRunTime() : -1.0;
}

void ksUserExit(ksExitFuncType fn)
{
    if (ksCommon::gSystem)
        ksCommon::gSystem->setExitFunc(fn);
}

void ksExitKey(int key)
{
    if (ksCommon::gSystem)
        ksCommon::gSystem->setExitKey(key);
}

void ksExit(int code)
{
    if (ksCommon::gSystem)
        ksCommon::gSystem->exit(code);
    else
        ::exit(code);
}

int _ksGetSysState(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->getState() : 0;
}
