// The system's initialisation (the toolkit, the base library, the defaults
// and every class in its fixed order) and its definition from the ADF,
// with the "system" and "application" paragraphs.
#include "system.h"

#include "channel.h"
#include "classdef.h"
#include "gfx.h"
#include "iomap.h"
#include "kshooks.h"
#include "ksparse.h"
#include "mpbuf.h"
#include "observ.h"
#include "scene.h"
#include "window.h"

#include "arenas.h"
#include "notify.h"
#include "pfpipeline.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The arena size asked for through ksMemSize; zero leaves the toolkit's own size.
unsigned long ksSystem::memSize;

namespace {
// The program's own copy of the name given to setShMemIO, replaced on each call.
char *shMemIO;

// The file the system's definition is reading, and the faults found in
// it so far.
const char *definingFile;
int definitionFaults;

enum {
    // Tokens for the paragraphs and for settings with no KS_SYS_ property. The other settings use
    // the KS_SYS_ tokens themselves, so defineAdf and setProp share them.
    kTokSystem = 10,
    kTokNotify = 12,
    kTokExitKey = 97,
    kTokApplication = 200,
    kTokFName = 201,
    kTokAppArgs = 202
};

// The words of a string setting and their values.
struct Word {
    const char *word;
    int value;
};
// The values are the notify levels printBody names by index, with fatal as 1.
const Word notifyWords[] = {{"fatal", 1}, {"warn", 2}, {"notice", 3}, {"info", 4}, {"debug", 5}};
// The values are the phase numbers printBody names; "free", at 2, is the default.
const Word phaseWords[] = {{"float", 0}, {"lock", 1}, {"free", 2}, {"limit", 3}};

template <size_t N>
bool lookUp(const Word (&words)[N], const char *s, int *value)
{
    // Matching is exact and case-sensitive over at most 256 characters. A null string matches
    // nothing and leaves *value untouched.
    for (const Word &w : words)
        if (s && strncmp(s, w.word, 256) == 0) {
            *value = w.value;
            return true;
        }
    return false;
}

// An unknown keyword in a paragraph the system reads: its own line, with
// the file, and the definition fails.
void unknownKeyword(const char *classWord, const char *keyword, const char *, void *)
{
    ksNotify(KS_NFY_WARN, 0, "Unknown keyword \"%s\" in \"%s\" on line %d of \"%s\"", keyword ? keyword : "",
             classWord ? classWord : "", _ksParseGetLine(), definingFile ? definingFile : "");
    // The count makes define report failure once the scan ends.
    definitionFaults++;
}

// Classes and layers start in a fixed order. Only the class definitions and the display-list layer
// swap places, with class definitions first in the minimal start-up.
void initClasses(bool classDefsFirst)
{
    ksIOMap::initClass();
    ksWindow::initClass();
    ksChannel::initClass();
    ksMPBuf::initClass();
    _ksLayerInit(KS_LAYER_CTAB);
    _ksLayerInit(KS_LAYER_OBJECT);
    _ksLayerInit(KS_LAYER_PART);
    _ksLayerInit(KS_LAYER_DATASET);
    ksGfx::initClass();
    ksScene::initClass();
    ksObserver::initClass();
    _ksLayerInit(KS_LAYER_LIGHT);
    _ksLayerInit(KS_LAYER_FOG);
    _ksLayerInit(KS_LAYER_ENV);
    _ksLayerInit(KS_LAYER_MOTION);
    _ksLayerInit(KS_LAYER_TEXTURE);
    _ksLayerInit(KS_LAYER_FLT);
    _ksLayerInit(KS_LAYER_PLAYER);
    _ksLayerInit(KS_LAYER_VOLUME);
    _ksLayerInit(KS_LAYER_ISECTOR);
    ksCommon::initClass();
    _ksLayerInit(KS_LAYER_CLOUD);
    _ksLayerInit(KS_LAYER_ENVFX);
    _ksLayerInit(KS_LAYER_DBM);
    if (classDefsFirst) {
        ksClassDef::initClass();
        _ksLayerInit(KS_LAYER_DLIST);
    } else {
        _ksLayerInit(KS_LAYER_DLIST);
        ksClassDef::initClass();
    }
    _ksLayerInit(KS_LAYER_PFMISC);
}
} // namespace

void _ksAdfFault(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 511 characters.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ksNotify(KS_NFY_WARN, 0, "%s", text);
    // Outside define the fault is only warned of. During a definition the line and file are added,
    // and the fault makes the definition fail.
    if (definingFile) {
        ksNotify(KS_NFY_WARN, 0, "    on line %d of \"%s\"", _ksParseGetLine(), definingFile);
        definitionFaults++;
    }
}

// ------------------------------------------------------------ start-up

void ksSystem::setDefaults()
{
    // These defaults hold until the ADF is read: warn-level notices, no processor placement (-1),
    // the toolkit's default mode, 30 Hz, graphics on, phase 2 (free) and no exit key.
    notifyLevel = KS_NFY_WARN;
    appPid = static_cast<int32_t>(getpid());
    appCPU = appPri = isectCPU = isectPri = sysCPU = -1;
    mpMode = KSSYS_MPDEFAULT;
    frameRate = 30.0f;
    graphics = 1;
    phase = 2;
    fpErrors = 0;
    // Stays -1 until configure sets it to the window count.
    pipeCount = -1;
    exitKey = -1;
    singleScreen = 0;
}

void ksSystem::init()
{
    // The handler goes in first so that toolkit messages from the steps below pass through
    // ksNotify, and fatal ones end through exit.
    pfNotifyHandler(notify);
    if (memSize)
        pfSharedArenaSize(memSize);
    ksInitUtil();
    setDefaults();
    getInfo();
    makeCallbackLists();
    installAdf();
    initClasses(false);
    ksNotify(KS_NFY_NOTE, 0, "ksInitSys : system initialized");
}

void ksSystem::initMin()
{
    // The toolkit and the arenas are _ksInitKernelMin's: started already.
    pfNotifyHandler(notify);
    ksInitUtil();
    // Only the module registry is made here, not the callback lists, so in this start-up addFunc
    // finds no list and returns -4.
    makeModuleRegistry();
    setDefaults();
    // A minimal system has no graphics and one pipe, matching the single pipe configureMin takes.
    graphics = 0;
    pipeCount = 1;
    getInfo();
    // The framework's own ADFs open with these paragraphs, and a program
    // that only loads their models reads the same files.
    installAdf();
    initClasses(true);
    ksNotify(KS_NFY_NOTE, 0, "ksInitSys : system initialized");
}

void ksSystem::getInfo()
{
    numScreens = 0;
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed or non-positive count from sysconf is taken as one processor.
    numCPUs = n > 0 ? static_cast<int32_t>(n) : 1;
}

void ksSystem::setMemSize(unsigned long bytes)
{
    memSize = bytes;
    // Zero is recorded but leaves the arena size alone.
    if (bytes)
        ksSharedArenaSize(static_cast<long>(bytes));
}

unsigned long ksSystem::getMemSize()
{
    const long size = ksGetSharedArenaSize();
    // A negative or zero size reads as 0.
    return size > 0 ? static_cast<unsigned long>(size) : 0;
}

void ksSystem::setShMemIO(const char *name)
{
    // A null name keeps the earlier copy.
    if (!name)
        return;
    // The earlier copy goes: nothing else holds it.
    free(shMemIO);
    shMemIO = strdup(name);
}

// ----------------------------------------------------------- definition

int ksSystem::define(const char *path)
{
    // An unreadable file ends the program. exit returns only when the program's exit function
    // declines, and then the call fails.
    if (!path || access(path, R_OK) != 0) {
        printf("ksDefineSys: Can't find definition file [%s]\n", path ? path : "");
        fflush(stdout);
        exit(-1);
        return -1;
    }
    bool failed = false;
    // A load failure is recorded, but the scan still runs, so later faults are reported too.
    if (ksAddScanFile(path) != 0) {
        ksNotify(KS_NFY_FATAL, 0, "ksDefineSys: Can't load ADF file [%s]", path);
        failed = true;
    }
    // The observers' definition state is reset before the scan reads the new file.
    _ksObservResetDefinition();
    definingFile = path;
    definitionFaults = 0;
    // The keyword callback and definingFile are set only for this scan and cleared after it, so
    // faults found later are not counted against this file.
    _ksAddBadScanKeyCb(unknownKeyword, nullptr);
    if (ksDoScan(nullptr) != 0 || _ksScanBadLines() > 0)
        failed = true;
    _ksAddBadScanKeyCb(nullptr, nullptr);
    definingFile = nullptr;
    // A scan error, a bad line or any counted fault fails the definition.
    failed = failed || definitionFaults > 0;
    if (failed)
        ksNotify(KS_NFY_FATAL, 0, "ksDefineSys: Error scanning definition file \"%s\"", path);
    else
        ksNotify(KS_NFY_INFO, 0, "ksDefineSys: Kestra system definition complete\n\n\n");
    ksCloseScan();
    // The banner appears at info level or above, whether or not the definition failed.
    if (ksGetNotifyLevel() >= KS_NFY_INFO) {
        printf("\n\t**************************************************\n");
        printf("\t*                                                *\n");
        printf("\t*   Kestra real-time simulation framework  %-5s *\n", KS_VERSION);
        printf("\t*   built %-11s %-8s                     *\n", __DATE__, __TIME__);
        printf("\t*                                                *\n");
        printf("\t**************************************************\n\n");
        fflush(stdout);
    }
    return failed ? -1 : 0;
}

int ksSystem::installAdf()
{
    // If "system" already knows "mpmode", every keyword is taken as registered and nothing is
    // added, so init and initMin can both call this.
    if (_ksGetScanKeywordClass("system", "mpmode"))
        return 0;
    const int I = KS_ARG_INT, S = KS_ARG_STRING;
    ksAddScanClass("system", kTokSystem, defineAdf, 0);
    ksAddScanKeyword("system", kTokNotify, "notify", defineAdf, 1, S);
    const struct {
        const char *word;
        int token;
    } ints[] = {{"mpmode", KS_SYS_MPMODE},     {"appcpu", KS_SYS_APPCPU},     {"apppri", KS_SYS_APPPRI},
                {"isectcpu", KS_SYS_ISECTCPU}, {"isectpri", KS_SYS_ISECTPRI}, {"syscpu", KS_SYS_SYSCPU},
                {"graphics", KS_SYS_GRAPHICS}, {"fperror", KS_SYS_FPERROR},   {"exitkey", kTokExitKey}};
    // Each setting in this table takes one integer argument.
    for (const auto &k : ints)
        ksAddScanKeyword("system", k.token, k.word, defineAdf, 1, I);
    ksAddScanKeyword("system", KS_SYS_FRAMERATE, "framerate", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("system", KS_SYS_PHASE, "phase", defineAdf, 1, S);
    ksAddScanClass("application", kTokApplication, defineAdf, 1, S);
    ksAddScanKeyword("application", kTokFName, "fname", defineAdf, 1, S);
    // Only the last registration's result is returned.
    return ksAddScanKeyword("application", kTokAppArgs, "appargs", defineAdf, 1, S);
}

int ksSystem::defineAdf(int token, int, u_ksArgval *args, void *)
{
    ksSystem *sys = gSystem;
    if (!sys)
        return -4;
    // Each keyword takes at most one argument, read here both as an int and as a string; each case
    // uses the member its keyword declared.
    const int i = args[0].i;
    const char *s = args[0].s;
    switch (token) {
    case kTokSystem: ksNotify(KS_NFY_INFO, 0, "defineAdf: Making Kestra system definition"); return 0;
    case kTokApplication:
    case kTokFName:
    case kTokAppArgs: return 0;
    case kTokNotify: {
        int level = KS_NFY_FATAL;
        // An unknown word falls back to the fatal level, so only fatal notices show after it.
        if (!lookUp(notifyWords, s, &level)) {
            _ksAdfFault("Unknown notification level: %s", s ? s : "");
            level = KS_NFY_FATAL;
        }
        sys->notifyLevel = level;
        ksNotifyLevel(level);
        return 0;
    }
    case KS_SYS_MPMODE:
        // ADF numbers 0 to 6 map onto the named modes: 0 is the default, and 1 to 6 run upward
        // from KSSYS_MP_SINGLE, so 2 gives KSSYS_MP_SINGLE + 1. Other values warn and use the
        // default.
        if (i == 0) {
            sys->mpMode = KSSYS_MPDEFAULT;
        } else if (i >= 1 && i <= 6) {
            sys->mpMode = KSSYS_MP_SINGLE + i - 1;
        } else {
            ksNotify(KS_NFY_WARN, 0, "Bad multiprocess mode: %d", i);
            _ksAdfFault("Using multiprocess mode: KSSYS_MPDEFAULT");
            sys->mpMode = KSSYS_MPDEFAULT;
        }
        return 0;
    case KS_SYS_APPCPU: sys->appCPU = i; return 0;
    case KS_SYS_APPPRI: sys->appPri = i; return 0;
    case KS_SYS_ISECTCPU: sys->isectCPU = i; return 0;
    case KS_SYS_ISECTPRI: sys->isectPri = i; return 0;
    case KS_SYS_SYSCPU: sys->sysCPU = i; return 0;
    case KS_SYS_FRAMERATE: sys->frameRate = args[0].f; return 0;
    case KS_SYS_PHASE: {
        int p = 2;
        // An unknown phase word falls back to 2.
        if (!lookUp(phaseWords, s, &p)) {
            _ksAdfFault("Unknown phase type: %s", s ? s : "");
            p = 2;
        }
        sys->phase = p;
        return 0;
    }
    case KS_SYS_GRAPHICS: sys->graphics = i; return 0;
    case KS_SYS_FPERROR: sys->fpErrors = i; return 0;
    case kTokExitKey:
        // 0 picks Escape and 1 to 12 pick F1 to F12, so 5 gives KS_KEY_F1 + 4. Any other value
        // gives -1, meaning no exit key.
        sys->exitKey = i == 0 ? KS_KEY_ESCAPE : i >= 1 && i <= 12 ? KS_KEY_F1 + i - 1 : -1;
        return 0;
    default: _ksAdfFault("defineAdf : internal definition error [%d]", token); return -1;
    }
}

// ----------------------------------------------------------------- flat

// The arena is made by pfInit and cannot grow once the stages share it:
// the size a program asked for (ksMemSize) must reach the toolkit first.
static void sizeArena()
{
    // Zero asks for nothing and leaves pfInit its own arena size.
    if (const unsigned long bytes = ksSystem::requestedMemSize())
        pfSharedArenaSize(static_cast<size_t>(bytes));
}

ksSystem *_ksInitKernel(void)
{
    sizeArena();
    pfInit();
    // Without a shared arena no system is made, and null is returned.
    if (!pfGetSharedArena()) {
        ksNotify(KS_NFY_FATAL, 1, "ksInitSys: can't initialize Ruzerudor");
        return nullptr;
    }
    // The toolkit's arenas are handed to the framework before the system is made.
    ksArenas(pfGetSharedArena(), pfGetSemaArena());
    // The constructor makes this the global system, which the flat entries reach through gSystem.
    auto *sys = new ksSystem;
    if (!sys) {
        ksNotify(KS_NFY_FATAL, 0, "ksInitSys: can't make the system");
        return nullptr;
    }
    sys->init();
    return sys;
}

void _ksInitKernelMin(void)
{
    sizeArena();
    pfInit();
    if (!pfGetSharedArena()) {
        ksNotify(KS_NFY_FATAL, 1, "ksInitSys: can't initialize Ruzerudor");
        return;
    }
    ksArenas(pfGetSharedArena(), pfGetSemaArena());
    // The system is kept only through gSystem, which its constructor sets.
    if (auto *sys = new ksSystem)
        sys->initMin();
}

int ksDefineSys(const char *path)
{
    // -4 when no system exists.
    return ksCommon::gSystem ? ksCommon::gSystem->define(path) : -4;
}

void ksMemSize(unsigned long bytes)
{
    ksSystem::setMemSize(bytes);
}

unsigned long ksGetMemSize(void)
{
    return ksSystem::getMemSize();
}

void _ksShMemIO(const char *name)
{
    ksSystem::setShMemIO(name);
}

void _ksAddShmFunc(void *, void *, void *) {}
