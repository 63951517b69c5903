// The framework kernel's public face: the flat functions of framework
// objects (names, properties, callbacks, attached objects, printing,
// copying and deletion), user-defined classes, the system's services,
// windows and their input, and the I/O map of named devices, with their
// tokens. Objects are passed as `void *`: built-in framework objects and
// the plain records of user-defined classes alike.
//
// Results follow the base library: 0 or a negative code (-1 not found or
// refused, -2 allocation failure, -3 bad index, property or null handle,
// -4 bad state or type).
//
// - Files: kskernel.h is the public face (every flat function, the class ids,
//   callback and hook types, property tokens, ksUserRecord, ksGLXWin,
//   ksMouse); kshooks.h the table of the later layers (below); classes for
//   the folder and its tests in common.h (ksCommon), classdef.h, system.h
//   (record and services in system.cpp, initialisation and definition in
//   sysinit.cpp, configuration in sysconfig.cpp, the frame loop, properties
//   and printout in sysframe.cpp), iomap.h (ksIOMap, VIODev), window.h
//   (ksWindow; its input in winio.cpp, intro pages in winintro.cpp), cpos.h
//   (ksCPos), channel.h (ksChannel and ksChanPassData; configuration, update
//   and the cull and draw callbacks in chanframe.cpp), gfx.h, mpbuf.h,
//   scene.h and observ.h (ksObserver; configuration and attachments in
//   observcfg.cpp, the update, tethers and cloaking in observupd.cpp). It
//   links ksbase, pfdu (input collection), the pipeline, pr, prwindow and
//   prstate.
// - Class ids and the operation table: ksCommon derives from the base
//   library's ksNode, so an object has its C++ table pointer at byte 0 and
//   its 32-bit class id at byte 8. That is the rule for every identified
//   object: a plain record of a user-defined class (a module's own struct
//   served only through its class definition's hooks) starts with
//   ksUserRecord {table word, null; class id}. ksGetType reads the word at
//   offset 8 of anything. A flat function that needs a ksCommon refuses (-4,
//   no crash) an object whose first word is null (a record) or whose id is
//   one of the base library's nodes (1022 position, 1028 list, 1032 fifo).
// - Objects are new of their class: ksNode::operator new is ksCalloc in the
//   framework's shared arena, which is the toolkit's shared arena once
//   ksArenas(pfGetSharedArena(), pfGetSemaArena()) handed it in, so every
//   object starts zero-filled and is the same object in every stage process.
//   Names, callback lists, attached lists, class-hook records and instance
//   lists live there too. Instance lists (ksList) and the two class-hook
//   lists are reached through process statics: every initClass and every
//   ksAddClassFunc runs in the application before pfConfig forks. Something a
//   forked process adds to or frees in these lists is added or freed for all
//   processes.
// - Flat functions take objects as void *. Callbacks are ksFunc (void fn(void
//   *obj, void *data), the base library's ksCallbackFunc, so callback lists
//   call them with their own type); copy callbacks are ksCopyFunc registered
//   through ksAddFunc with a cast; class hooks (types 6, 7) are ksClassFunc
//   (int fn(void *obj, void *data)). Class definition hooks are stored as
//   void (*)() and cast back to the hook's own type (ksSetPropHook ...
//   ksFuncHook) before the call.
// - Deletion: ksDelete runs the delete callbacks (callDeleteFuncs) before any
//   destructor, so they see the whole object, then deletes it; the ksCommon
//   destructor runs any still there. Assignment is the virtual ksCommon
//   &operator=(const ksCommon &): a class that copies more overrides it and
//   calls ksCommon::operator= first (ksClassDef does).
// - Class hooks of later subsystems: ksAddClassFunc(id, 6 or 7, fn, data).
//   Init hooks (7) run from initInstance(), which the constructors of
//   channels, scenes, observers, graphics-state sets, class definitions and
//   the classes of the entities, environment, display-list, loading and
//   effects layers call as their last step; windows, the system, the I/O map
//   and its devices and the frame buffers do not. Print hooks (6) run from
//   print after printBody. A registered removal takes the first record with
//   that function and the last record takes its place.
// - Properties: float values become ints through _ksPropInt (truncation, held
//   at the int range, NaN 0); an unknown property answers KS_NO_VALUE
//   (2^-126). getName(char *) and ksGetName copy at most KS_NAME_SIZE (256)
//   bytes with the terminator; names themselves are kept whole.
// - ksMemSize before the start-up sizes the shared arena: the start-ups
//   (_ksInitKernel, _ksInitKernelMin) give the size to pfSharedArenaSize
//   before pfInit makes the arena (the system's init gave it after, too late
//   to act), and ksGetMemSize answers it.
// - ksCPos keeps its nine derived quantities and their request counts in a
//   record (derived) made in the shared arena by the first request (setProp
//   of 1000-1008 with a value other than 0); until then getPosCalc answers
//   zeros and a release changes nothing.
// - User classes: ids from 1033 (ksClassDef::gNextClassId), never reused.
//   isCPPClass(obj) decides the path of every flat function: built-in ids and
//   compiled user classes (property 2001) through the virtual operations, the
//   others through the hooks (ksPos/ksGetPos included).
// - The positioned base ksCPos (cpos.h) lives in the kernel, not in
//   framework/entities where the overview's layout names pos: channels and
//   observers derive from it and a layer includes nothing above it. The
//   entities (objects, parts, motions, players, isectors, volumes), lights
//   and environment effects of the later layers derive from the kernel's
//   ksCPos. Its virtual operations come after ksCommon's in the order
//   posChanged, the eight setPos, the eight getPos, getWCSPos; a derived
//   class that moves a node overrides posChanged and ends with a call of
//   ksCPos::posChanged(). posValue() gives the position value itself to
//   classes that write it without notification (the observer's "position"
//   keyword, the tethers). The flat ksPos/ksGetPos serve positions, user
//   classes (their hooks) and ksCPos objects (_ksAsCPos, a dynamic_cast).
//   - The frame period of velocities and accelerations is read from the
//     system's frame rate when they are computed, not kept from the last
//     construction; no system or a rate of 0 gives zero velocities. A release
//     of a property nobody requested is ignored (counters never go below 0),
//     so getProp says whether a request is held. Each change of position
//     counts one whole frame period (a position set twice in one frame gives
//     the second step over a full period), and the float latitude/longitude
//     set stores without the mode check or notification while the double one
//     goes through both: callers rely on both.
//   - Latitude and longitude go through the earth-model hooks (below): -1,
//     nothing done, without an earth model. ksGetPos, ksGetWCSPos and the
//     latitude/longitude functions answer -1 for a null object; ksPos 0.
// - The later layers (kshooks.h). What the kernel calls of entities,
//   environment, display lists and helpers and model loading goes through
//   tables that those layers fill in the first process before the kernel's
//   start-up (copies are kept): each library above the kernel has its
//   registration functions, _ksRegister<Layer>() in its public header
//   (_ksRegisterDlist() in ksdlist.h, _ksRegisterLoaders() in ksloaders.h),
//   which fill the slots and hooks of that library; ksinit calls them all,
//   and a test of one layer (which cannot link ksinit) calls its own before
//   kerntest::startFramework() (the kernel's start-up), so every stage
//   process inherits the filled tables.
//   - _ksLayerClass(KS_LAYER_..., &ksLayerClassHooks{initClass, configureAll,
//     updateAll, find}), one slot per class the system starts, configures,
//     updates or looks up by name: colour tables, objects, parts, data sets,
//     lights, fog, environments, motions, textures, the OpenFlight loader's
//     start-up, players, volumes, isectors, clouds, environment effects, the
//     earth model, display lists, the tree helpers. The system calls each
//     slot at its place in the fixed orders (sysinit.cpp, sysconfig.cpp,
//     sysframe.cpp: motions, objects, earth model after pfFrame); an empty
//     slot is a class that does not exist yet and is skipped, and find of an
//     empty slot finds nothing (observers then report the name as not found).
//   - _ksEntityHooks: an object's node, made flag, list of the scenes that
//     hold it and saved draw mask; a player's objects; an isector's result
//     request and the processing of an isector list. _ksEnvHooks: channel
//     registration, application and draw updates, the time of day again, fog
//     and colours of environments; a colour table's toolkit table and a copy
//     of one. _ksLoaderHooks: the texture download per window and the earth
//     model (earthModel() null means none: the flat earth, up +z, the
//     identity local frame). _ksHelperHooks: the floating-point traps.
//   - Objects of those layers are ksCommon objects (single inheritance, the
//     base at offset 0); positioned ones (motions, players, volumes) are
//     ksCPos. The kernel keeps them as ksCommon * or ksCPos * and calls their
//     virtual operations (names, getProp, getPos, setPos, getWCSPos, delete,
//     assignment); the flat functions take them as void *. Properties the
//     kernel reads: an isector's method (2001) and z offset (2009), the earth
//     model's shape (2000), a fog's state (2000).
//   - What the later classes must call: an object's make and unmake
//     ksScene::handlePage(obj, 2 or 0) and its destructor
//     ksScene::handleDelete(obj); a player's destructor and mark for deletion
//     ksObserver::handleDeletePlayer; an environment's destructor
//     ksObserver::handleDeleteEnv and ksChannel::handleDelete(env); a
//     motion's destructor setMot(nullptr) on the observers that hold it.
// - The system (ksSystem): its constructor sets ksCommon::gSystem (and the
//   exit key -1, the run timer -1). Its record is the class's protected
//   fields. The kernel's start-up (_ksInitKernel, run by ksInitSys) starts
//   the toolkit, hands its arenas to the base library and runs init(): the
//   defaults, the lists (makeCallbackLists(): pre- and post-frame, pre- and
//   post-sync with room for 10, exit with room for 1, and the module
//   registry; the minimal initialisation makeModuleRegistry() only), the
//   "system" and "application" paragraphs, then every class's start-up in the
//   fixed order. addFunc on a list that does not exist answers -4. The
//   constructor records the process that made the system (appPid).
//   exit(code): exit function, exit callbacks and ksScanExit, all three only
//   in that process (the exit function and callbacks are the application's
//   and run once, there; the scanner's lists are in the shared arena, and a
//   stage process ending through exit, say after a fatal notice through
//   ksSystem::notify, must not free them under the application), the fatal
//   notice of a negative code; then, in the application, a code other than 0
//   ends the program with that code (-1 gives status 255) through exit, whose
//   handler from pfInit stops every stage process, because pfExit would end
//   it with status 0 and report a failed start as a success; code 0 goes
//   through pfExit. When pfExit returns (outside the application) the process
//   ends with plExitChild(code), never exit. getNumBufs uses
//   _ksSysNumBufs(app, cull, draw, pipes). The toolkit notify handler
//   ksSystem::notify prints the toolkit's text with "%s" at its severity;
//   only the toolkit's system-error code (3) appends the errno text.
// - Definition (ksDefineSys): a file that cannot be read prints "Can't find
//   definition file" and exits -1 (status 255). Otherwise the scan reports
//   every fault with the file and line: the scanner's own (conversion errors,
//   with "on line N"), unknown keywords of a registered paragraph (the system
//   installs the scanner's bad-keyword callback for the run: "Unknown keyword
//   ... in ... on line N of ..."), and values the handlers refuse, which
//   every kernel handler reports through _ksAdfFault(format, ...): the
//   warning, then "    on line N of \"file\"" (the line from
//   _ksParseGetLine). A definition with faults gives the fatal notice "Error
//   scanning definition file" and define answers -1; the library goes on (a
//   fatal notice does not end a program) and the program decides: ks_demo
//   ends with ksExit(-1). Handlers of later layers report their refused
//   values through _ksAdfFault too. Paragraphs of classes not registered are
//   skipped with the scanner's warning and are not faults (ADFs name classes
//   of layers not built yet). The observers' remembered "position"/"euler"
//   values start from zero at each definition run (_ksObservResetDefinition).
//   A file whose paragraphs do not close (cut off, a brace missing or too
//   many) stops the scan with the scanner's fatal notice naming the file and
//   the broken paragraph's line (see the base library) and fails the
//   definition like any other fault; every program that reads an ADF ends
//   with ksExit(-1) (status 255) when ksDefineSys answers -1. The framework's
//   notify level starts at 1: a program that wants the faults shown sets
//   warnings on before define.
// - Configuration (ksConfigSys) and the frame loop follow the fixed orders;
//   processor commands with no unprivileged equivalent (restrict, empower,
//   isolate, preemption) are no-ops: setSysCPU always reports "Failed to run
//   system on CPU", setAppCPU and the cull and draw placement use
//   plBindProcessor, priorities setpriority (EPERM ignored). requestedMode()
//   gives the toolkit bits asked for (the intersection bit added to a named
//   mode when an intersection processor is set), latencyOf(bits) the latency
//   of granted bits. Without windows (graphics 0) pfMultipipe is not called
//   and the pipe count is 0.
// - A system with windows asks for the display (pfCheckWSConnection) before
//   pfMultipipe and pfConfig: when none answers, ksConfigSys returns
//   KS_CONFIG_NO_DISPLAY (-5) with nothing configured and no process forked,
//   and ksGetSysDisplayName() names the display tried (an info notice only).
//   The library reports; every program checks the answer and ends with status
//   1 after plNoDisplay's one line, since stages forked regardless would draw
//   to nothing. Pipe windows are titled by the window's ADF label, else by
//   the program's own name (program_invocation_short_name).
// - The I/O map: ksIOMap::initClass makes the one map (its constructor sets
//   ksCommon::gIo); the map is configured before the windows (their
//   setupIOMap needs it configured). Slots follow each other at strides
//   rounded up to 4 bytes (type 9's 261 bytes take 264), so every event word
//   and int or float datum is aligned; a device's data is 4-byte aligned
//   only: user records (type 300) hold 4-byte fields or are read with memcpy.
// - A class's get(i) and getNum() read its instance list through
//   ksCommon::listAt<T> and ksCommon::listNum: a list not made yet reads as
//   empty, an index outside it as null. New kernel classes use the same.
// - Windows: a window joins the instance list when it is made (the list is
//   made then if the class start-up has not made it) and leaves it when it is
//   deleted. ksWindow::initClass makes the list, registers the "window"
//   paragraph (once), makes the 24 mouse and spaceball devices
//   (single-buffered) and opens the utility data pool (pfuInitUtil) in the
//   application before any fork, so the draw process and its X input process
//   use the same pool. configureAll runs after pfConfig: the window is the
//   user data of its pipe and pipe window (ksWindow::find(pfPipe *),
//   find(pfPipeWindow *) look it up through pfGetUserData and the instance
//   list, in any process), and ends with one pfFrame in which the draw
//   process runs openXWin/openWin (open, measure, input, intro, intro
//   callback). The pipe's swap function is ksWindow::swapFunc.
// - Each process uses its own X connection. computeSize measures the pipe
//   window's X window (both window types) through the calling process's
//   pfGetCurWSConnection(): the draw process at opening and in update, the
//   application when a redraw arrives in getInput. The Display * in a
//   window's ksGLXWin is the draw process's and is used nowhere else.
//   update() (the channels' draw callback calls it each frame) re-measures a
//   GLX window on change bit 0x100 and sets width and height to pixel counts
//   (right - left + 1), as the ADF does. isOpen is per window (its own X
//   window seen in the calling process's copy of the pipe window).
// - What windows need of channels is _ksWinChannelHooks {count,
//   windowMeasured(win)}: the channel class fills it from its initClass
//   (projection refresh count = number of channels; the channels on the
//   window recompute their frustum). ksChannel and ksObserver are friends of
//   ksWindow: the draw and cull callbacks place their processes by its
//   placement fields, observers read its stereo fields.
// - Channels: made from the ADF or ksNewChan; configured (toolkit channel on
//   the window's pipe, added to its pipe window, traversal callbacks,
//   statistics) by update while change bit 0x1 is set, then disabled until an
//   observer attaches them. The pre-frame updateAll updates enabled channels
//   that have a toolkit channel or a window: one whose window was never found
//   is reported once at configuration, not every frame. The cull and draw
//   callbacks take their pass-through record as data (the toolkit's copy of
//   the frame); the draw callback clears through pfClear within the viewport
//   (the toolkit has set the scissor), reads the projection back after
//   changes, and resets the run timer at its process's first draw. Properties
//   1000-1008 of a channel go to ksCPos. _ksEulerTransMat is the vector form
//   of a position as a matrix (Euler x Translate), used for views and skews.
// - Pass-through records: pfAllocChanData of the channel's toolkit channel
//   (same size, same block), filled by the observer at attach and every
//   frame, passed with pfPassChanData. The multiprocess buffers' stage 0
//   writes the cull index into the application's live records before pfFrame
//   hands them on; stage 3 writes the draw index into the cull process's
//   copy, which the draw side takes. Readers of later layers (display lists)
//   take their buffer index from ksGetMPBufInfo or the record their callback
//   is handed.
// - Multiprocess buffers (ksMPBuf, mpbuf.h): the lock is a plLock in the
//   semaphore arena; the configured flag is a shared word. Stage 0 counts the
//   enabled channels that have a record (one without a record is never culled
//   by the framework's callback and would hold its buffer for ever). With one
//   buffer every stage returns at once. The debug switches
//   __KESTRA__MPBUFFER__DEBUG__ and __KESTRA__MPBUFFER__PRINTBUF__ print
//   under the lock and flush, so the printouts of the three processes come
//   out in the order the stages ran (the stress test reads them so).
// - Graphics-state sets (ksGfx): the draw half applies a toolkit material and
//   the switches through pfOverride/pfEnable/pfDisable/
//   pfCullFace/pfTransparency and GL's depth test; the application half sets
//   the channel's level-of-detail attributes 2 and 3 (the toolkit keeps a
//   fade range only where the graphics fade between levels). Deleting a set
//   clears it from channels, records and observers.
// - Scenes: a node is attached once however often its object is listed;
//   removing one of two entries leaves the node; an object's deletion
//   (handleDelete) removes every entry from every scene; a deleted scene
//   leaves its objects' scene lists. A second configuration moves the
//   channels showing the earlier toolkit scene onto the new one and deletes
//   the earlier (the toolkit's delete keeps an object anything still holds,
//   and a channel letting go only unreferences). Assignment deletes only a
//   colour table the scene made itself by copying, never one it found by
//   name.
// - Observers: the follow lag is held in [0, 1); the follow ring's write
//   index restarts when the entries shrink below it; the spin angle wraps at
//   a whole turn; the stress filter waits for a first channel; a printout
//   without a scene shows "<None>". Cloaking (the pre- and post-cull
//   callbacks on each attached channel) hides the player only where the draw
//   is forked: where cull and draw share a process (single process, cull and
//   draw together) the toolkit culls inside pfDraw, after those callbacks.
//   ksObservMot, ksObservVol, ksObservPlyr take a ksCPos (-4 for another
//   object); environments and isectors any ksCommon.
// - Window input: the frame loop calls getInput() then getMouseInput() for
//   every open window at sync. The mouse device words are looked up in the
//   calling process once the map is configured (each process its own pointers
//   into the shared buffers); normalised coordinates are written only for a
//   measured window (right > left, top > bottom).
// - Intro pages are drawn where the window's context is current (the draw
//   process at opening, and the intro callback there). Files are found and
//   loaded through _ksIntroFileFuncs(find, load): the model-loading layer
//   installs ksFindFile and ksLoadTexFile; until then the toolkit's
//   pfFindFile and pfLoadTexFile (RGB files). The page's texture takes point
//   filters and the decal environment through the toolkit's objects; the
//   texture and environment go with pfDelete (deferred in the draw process).
// - Tests (tests/kerntest.h): kerntest::startFramework() starts a framework
//   program as far as the kernel goes (_ksInitKernel, with the layers the
//   test registered; notices shown); tests of the entities and above call
//   ksInitSys itself; cases that configure the toolkit, or change the shared
//   system or scanner in a child, run in a fresh copy of the program
//   (pftest::inFreshProgram, toolkit/pipeline/tests/configtest.h, with
//   PFTEST_BARE). Each test run keeps its shared files in a folder of its own
//   (PFTMPDIR). Input is sent with testing/xinput.h (XTEST keys and pointer,
//   window-manager messages, exposures), which holds a display-wide lock (a
//   name in the abstract socket namespace) so the test programs that send
//   input take turns. Window tests count the swaps of their process through a
//   wrapper of glXSwapBuffers. Drawn pixels are read in the drawing process
//   by a channel's post-draw callback (glReadPixels of the back buffer) into
//   cells in shared memory, never from the screen: parallel tests' windows
//   may overlap on the shared display. A whole framework program (the
//   project's ADF, the exit key, every process gone) runs as a forked child
//   of a fresh program (test_framework.cpp); faulty ADFs are given to ks_demo
//   itself (KS_DEMO, KS_DEMO_ADF) with the test as subreaper, so no process
//   it leaves can hide. Framework.ExitRunsItsCallbacksOnceInEveryProcessMode
//   ends such a program with ksExit(0) in each of the six process modes
//   (three times where cull and draw are apart) and counts the exit
//   function's and callbacks' runs, and where they ran, in shared memory.
// - Fuzzing: fuzz/kernadf_fuzz.cpp scans arbitrary ADF text with the kernel's
//   paragraphs ("system", "application", "window", "channel", "gfx", "scene",
//   "observer") registered beside the base library's test classes (the base
//   harness's body, framework/base/fuzz/adf_fuzz.h), deletes the objects each
//   input made and puts the system's settings and the notify level back;
//   corpus fuzz/corpus/kernadf, replayed by tests/test_fuzzcorpus.cpp. Later
//   paragraphs register in the same body.
// - The README's framework demo is demos/ks_demo --seconds 10
//   demos/data/ks_demo.adf (one 640 x 480 window split between two channels,
//   a graphics-state set, an empty scene, an observer; all three stages in
//   processes of their own; Escape ends it); ks_demo [--seconds N] [--mpmode
//   0-6] file.adf runs any ADF. Without a video rate (Xvfb) it gives the
//   toolkit 60 Hz so the ADF's frame rate paces it. bench/ks_bench.cpp times
//   the framework's frame loop over that ADF beside a toolkit program
//   clearing and drawing the same two channels, in one process and in three.
#ifndef KS_KERNEL_H
#define KS_KERNEL_H

#include "ksbase.h"

#include <cstdint>
#include <cstdio>

class ksCommon;
class ksClassDef;
class ksSystem;
class ksWindow;
class ksIOMap;
class ksPosition;
class ksChannel;
class ksGfx;
class ksScene;
class ksObserver;
class pfChannel;
class pfScene;
typedef struct _XDisplay Display;

// The framework's version, as the start-up banner names it.
#define KS_VERSION "1.0"

typedef int32_t ksClassId;
typedef int ksState;

// ------------------------------------------------------------- class ids

enum {
    KS_CHANNEL_CLASS = 1000,
    KS_DATASET_CLASS = 1001,
    KS_DBM_CLASS = 1002,
    KS_ENV_CLASS = 1003,
    KS_ENVFX_CLASS = 1004,
    KS_EVENT_CLASS = 1005,
    KS_FOG_CLASS = 1006,
    KS_GFX_CLASS = 1007,
    KS_ISECTOR_CLASS = 1008,
    KS_LIGHT_CLASS = 1009,
    KS_MATCODE_CLASS = 1010,
    KS_MOTION_CLASS = 1011,
    KS_OBJECT_CLASS = 1012,
    KS_OBSERVER_CLASS = 1013,
    KS_PART_CLASS = 1014,
    KS_PLAYER_CLASS = 1015,
    KS_SCENE_CLASS = 1016,
    KS_SYSTEM_CLASS = 1017,
    KS_TEXTURE_CLASS = 1018,
    KS_VOLUME_CLASS = 1019,
    KS_WINDOW_CLASS = 1020,
    KS_CLASSDEF_CLASS = 1021,
    // KS_POSITION_CLASS 1022, KS_LIST_CLASS 1028 and KS_FIFO_CLASS 1032
    // are the base library's (kslist.h).
    KS_CLOUD_CLASS = 1023,
    KS_CTAB_CLASS = 1024,
    KS_DLIST_CLASS = 1025,
    KS_IOMAP_CLASS = 1026,
    KS_IODEV_CLASS = 1027,
    KS_MPBUF_CLASS = 1029,
    KS_DLIST_MARKER_CLASS = 1031,
    KS_FIRST_USER_CLASS = 1033
};

// Every identified object keeps its class id in the 32-bit word at byte
// offset 8. A framework object has its operation table in the word before
// it; a plain record of a user-defined class starts with this head (the
// table word null), so ksGetType reads any of them the same way.
struct ksUserRecord {
    const void *table;
    ksClassId classId;
};

// ------------------------------------------------------ callback types

// Per object (any framework object).
enum { KS_DELETE_FUNC = 2, KS_COPY_FUNC = 3, KS_STATE_FUNC = 4, KS_UPDATE_FUNC = 5 };
// Class hooks of ksAddClassFunc.
enum { KS_PRINT_CLASS_FUNC = 6, KS_INIT_CLASS_FUNC = 7 };
// The system's lists.
enum {
    KS_PRESYNC_FUNC = 8,
    KS_POSTSYNC_FUNC = 9,
    KS_PREFRAME_FUNC = 10,
    KS_POSTFRAME_FUNC = 11,
    KS_EXIT_FUNC = 12
};
// The hooks of a user class definition (ksAddFunc on a ksClassDef); 13 is
// not a hook type.
enum {
    KS_CLASSDEF_SET_PROP = 8,
    KS_CLASSDEF_GET_PROP = 9,
    KS_CLASSDEF_DELETE = 10,
    KS_CLASSDEF_CONFIG = 11,
    KS_CLASSDEF_PRINT = 12,
    KS_CLASSDEF_SET_POS = 14,
    KS_CLASSDEF_GET_POS = 15,
    KS_CLASSDEF_SET_NAME = 16,
    KS_CLASSDEF_GET_NAME = 17,
    KS_CLASSDEF_SET_USER_DATA = 18,
    KS_CLASSDEF_GET_USER_DATA = 19,
    KS_CLASSDEF_WRITE_ADF = 20,
    KS_CLASSDEF_ADD_FUNC = 21,
    KS_CLASSDEF_REM_FUNC = 22
};

// Callbacks get the object and their data; copy callbacks (type 3) are
// ksCopyFunc, registered through ksAddFunc with a cast to ksFunc.
typedef void (*ksFunc)(void *obj, void *data);
typedef void (*ksCopyFunc)(void *dst, void *src, void *data);
// Class hooks: print hooks (type 6) are called for their effect, init
// hooks (type 7) for their result too.
typedef int (*ksClassFunc)(void *obj, void *data);

// The hooks of a class definition, registered through ksAddFunc with a
// cast to ksFunc and called with these types.
typedef void (*ksSetPropHook)(void *obj, int token, float value);
typedef float (*ksGetPropHook)(void *obj, int token);
typedef void (*ksDeleteHook)(void *obj);
typedef void (*ksConfigHook)(void);
typedef void (*ksPrintHook)(void *obj);
typedef void (*ksPosHook)(void *obj, ksPosition *pos);
typedef void (*ksSetNameHook)(void *obj, const char *name);
typedef void (*ksGetNameHook)(void *obj, char *buf);
typedef void (*ksSetUserDataHook)(void *obj, void *data);
typedef void *(*ksGetUserDataHook)(void *obj);
typedef void (*ksWriteADFHook)(void *obj, int mode, FILE *file);
typedef void (*ksFuncHook)(void *obj, int type, ksFunc fn, void *data);

// ------------------------------------------------ any framework object

// Names are kept whole; a copy out (ksGetName) holds at most this many
// bytes, the terminator included.
enum { KS_NAME_SIZE = 256 };
// "Unknown property" answer of ksGetProp: the smallest normal float.
#define KS_NO_VALUE 1.17549435e-38f

int ksCopy(void *dst, const void *src);
int ksInitClass(void *obj);
ksClassId ksGetType(const void *obj);
void ksDelete(void *obj);
int ksUpdate(void *obj);
int ksName(void *obj, const char *name);
int ksGetName(const void *obj, char *buf);
void ksPrint(const void *obj);
int ksUserData(void *obj, void *data);
void *ksGetUserData(const void *obj);
int ksWriteADF(void *obj, int mode, FILE *file);
int ksAddFunc(void *obj, int type, ksFunc fn, void *data);
int ksDelFunc(void *obj, int type, ksFunc fn, void *data);
int ksProp(void *obj, int token, float value);
float ksGetProp(void *obj, int token);
int ksAddClass(void *obj, void *other);
void *ksGetClass(const void *obj, int id, int n);
int ksGetNumClass(const void *obj, int id);
int ksRemClass(void *obj, void *other);
const char *_ksClassIdName(ksClassId id);
int ksAddClassFunc(ksClassId id, int type, ksClassFunc fn, void *data);
int ksDelClassFunc(ksClassId id, int type, ksClassFunc fn);

// ---------------------------------------------------- positioned objects

// Derived quantities, requested with ksProp(obj, token, 1) and released
// with 0; their query types.
enum {
    KS_POS_PROP_SPEED_SQ = 1000,
    KS_POS_PROP_VELOCITY = 1001,
    KS_POS_PROP_LOCAL_VELOCITY = 1002,
    KS_POS_PROP_ACCEL_SQ = 1003,
    KS_POS_PROP_ACCEL = 1004,
    KS_POS_PROP_LOCAL_ACCEL = 1005,
    KS_POS_PROP_INVERSE_MAT = 1006,
    KS_POS_PROP_LOCAL_POS = 1007,
    KS_POS_PROP_INVERSE_HPR = 1008
};
enum {
    KS_POS_CALC_VELOCITY = 0,
    KS_POS_CALC_LOCAL_VELOCITY = 1,
    KS_POS_CALC_SPEED_SQ = 2,
    KS_POS_CALC_ACCEL = 3,
    KS_POS_CALC_LOCAL_ACCEL = 4,
    KS_POS_CALC_ACCEL_SQ = 5,
    KS_POS_CALC_INVERSE_MAT = 6,
    KS_POS_CALC_LOCAL_POS = 7,
    KS_POS_CALC_INVERSE_HPR = 8
};
// Position modes: a static object refuses the guarded set forms.
enum { KSOBJ_STATIC = 0, KSOBJ_DYNAMIC = 1 };
// The position-change callback type.
enum { KS_POS_FUNC = 1 };

// Positions of positioned objects (and of user classes through their
// set- and get-position hooks). ksPos of a null object does nothing and
// answers 0; the others answer -1 for a null object.
int ksPos(void *obj, ksPosition *pos);
int ksGetPos(void *obj, ksPosition *pos);
int ksGetWCSPos(void *obj, ksPosition *pos);
// Through the earth model; -1 without one.
int ksPosLatLng(void *obj, float lat, float lng, float elev, float h, float p, float r);
int ksPosLatLngD(void *obj, double lat, double lng, double elev, double h, double p, double r);
int ksGetPosLatLng(void *obj, float *lat, float *lng, float *elev, float *h, float *p, float *r);
int ksGetPosLatLngD(void *obj, double *lat, double *lng, double *elev, double *h, double *p, double *r);
int ksGetPosCalcVec(void *obj, int type, float vec[3]);
int ksGetPosCalcMat(void *obj, int type, float mat[4][4]);
float ksGetPosCalc(void *obj, int type);

// ----------------------------------------------------- user classes

enum { KS_CLASSDEF_USER_ID = 2000, KS_CLASSDEF_COMPILED = 2001 };

ksClassDef *ksNewClassDef(void);
ksClassDef *ksGetClassDef(int i);
int ksGetNumClassDef(void);
ksClassDef *ksFindClassDef(const char *name);

// ------------------------------------------------------------ the system

typedef int (*ksExitFuncType)(int code);

// Multiprocess modes of the "mpmode" keyword and property 2000 (before
// configuration; afterwards the property holds the granted toolkit bits).
enum {
    KSSYS_MPDEFAULT = -1,
    KSSYS_MP_SINGLE = 80000,       // application, cull and draw in one process
    KSSYS_MP_APPCULL_DRAW = 80001, // the draw apart
    KSSYS_MP_DLIST_DRAW = 80002,   // the draw apart, playing while the cull records
    KSSYS_MP_APP_CULLDRAW = 80003, // cull and draw together apart
    KSSYS_MP_APP_CULL_DRAW = 80004, // all three apart
    KSSYS_MP_OVERLAP = 80005       // all three apart, the cull overlapping the draw
};
// System properties.
enum {
    KS_SYS_MPMODE = 2000,
    KS_SYS_PHASE = 2001,
    KS_SYS_FRAMERATE = 2002,
    KS_SYS_GRAPHICS = 2003,
    KS_SYS_FPERROR = 2004,
    KS_SYS_APPCPU = 2005,
    KS_SYS_APPPRI = 2006,
    KS_SYS_ISECTCPU = 2007,
    KS_SYS_ISECTPRI = 2008,
    KS_SYS_SYSCPU = 2009
};

// The toolkit, the base library and every class of the framework, the
// OpenFlight reader's start-up among them, in the first process; null when
// the toolkit has no shared arena. Both start-ups are the framework's top
// library's (ksinit), which reaches every layer above this kernel; a
// program links it (the effects and DIS modules start with their own calls
// after it).
ksSystem *ksInitSys(void);
void _ksInitMinSys(void);
// Reads the ADF: a file that cannot be read ends the program with -1;
// -1 when the file held faults (each reported with its file and line).
int ksDefineSys(const char *path);
// The toolkit's processes, the pipes and every class; once, before the
// first frame. 0, or KS_CONFIG_NO_DISPLAY when the system has windows and
// no X display answers: then nothing is configured and no process forked,
// and ksGetSysDisplayName() names the display tried. What to do about it
// (a program without its window ends) is the caller's to decide.
enum { KS_CONFIG_NO_DISPLAY = -5 };
int ksConfigSys(void);
const char *ksGetSysDisplayName(void);
int _ksConfigMinSys(void);
// The frame loop: wait for the frame boundary and read input, then hand
// the frame to the pipeline and update what moves.
int ksSyncFrame(void);
int ksFrame(void);
void ksMemSize(unsigned long bytes);
unsigned long ksGetMemSize(void);
void _ksShMemIO(const char *name);
void _ksAddShmFunc(void *a, void *b, void *c);

ksSystem *ksGetSys(void);
// The registry of optional modules that have initialised.
int zuVevEzaDudov(const char *name);
int ksFindModAvail(const char *name);
const char *ksGetModAvail(int i);
int ksGetNumModAvail(void);
void _ksKestraApp(int flag);
double ksGetTime(void);
// Replaces the clock ksGetTime reads (tests drive time by hand); null
// restores the toolkit's clock.
void _ksTimeHook(double (*now)(void));
double ksGetFrameTime(void);
double ksGetDeltaFrameTime(void);
double _ksResetTimer(void);
double _ksGetRunTime(void);
void ksUserExit(ksExitFuncType fn);
void ksExitKey(int key);
void ksExit(int code);
int _ksGetSysState(void);

// ---------------------------------------------------------------- windows

enum { KS_WIN_GL = 0, KS_WIN_GLX = 1 };

// Window properties.
enum {
    KS_WIN_SCREEN = 2000,
    KS_WIN_IOCPU = 2001,
    KS_WIN_IOPRI = 2002,
    KS_WIN_CULLCPU = 2003,
    KS_WIN_CULLPRI = 2004,
    KS_WIN_DRAWCPU = 2005,
    KS_WIN_DRAWPRI = 2006,
    KS_WIN_CBITS = 2007,
    KS_WIN_ZBITS = 2008,
    KS_WIN_SAMPLES = 2009,
    KS_WIN_STENCIL = 2010,
    KS_WIN_BUFMODE = 2011,
    KS_WIN_STEREO = 2012,
    KS_WIN_TYPE = 2013,
    KS_WIN_BORDER = 2014,
    KS_WIN_INPUT = 2015,
    KS_WIN_2016 = 2016,
    KS_WIN_ASYNC = 2017,
    KS_WIN_2018 = 2018,
    KS_WIN_INWIN = 2019,
    KS_WIN_AA = 2020
};

// Key codes window input pushes beside the characters typed.
enum {
    KS_KEY_QUIT = 10,
    KS_KEY_DEVICE16 = 11,
    KS_KEY_ESCAPE = 27,
    KS_KEY_F1 = 146, // ... KS_KEY_F12 = 157
    KS_KEY_F12 = 157,
    KS_KEY_LEFT = 170,
    KS_KEY_DOWN = 171,
    KS_KEY_RIGHT = 172,
    KS_KEY_UP = 173
};
// The window event the framework pushes: the window's size was measured.
enum { KS_WIN_EVENT_RESIZED = 12 };

// What a GLX window keeps of its X window: the draw process's connection
// (good in that process only) and the X window.
struct ksGLXWin {
    Display *display;
    unsigned long window;
    long reserved[2];
};

typedef void (*ksIntroFunc)(ksWindow *win, void *data);

ksWindow *ksNewWin(void);
ksWindow *ksGetWin(int i);
int ksGetNumWin(void);
ksWindow *ksFindWin(const char *name);
void ksWinLabel(ksWindow *win, const char *label);
void ksWinSize(ksWindow *win, int left, int right, int bottom, int top);
void ksGetWinSize(ksWindow *win, int *left, int *right, int *bottom, int *top);
void ksGLXWinParent(ksWindow *win, Display *display, unsigned long parent);
int ksGetGLXWin(ksWindow *win, ksGLXWin *out);
void ksWinIntro(ksWindow *win, ksIntroFunc fn, void *data);
// Draws an intro page into the current context: `flag` non-zero draws it
// into both buffers. The fourth argument is not used.
void _ksDrawIntro(ksWindow *win, const char *image, int flag, int unused);

// The descriptor query of an earlier graphics library, answered from the
// current GL context, and a window without decorations.
int getgdesc(int query);
void noXWindowDecoration(Display *display, unsigned long window);

// Where intro pages are found and loaded: the model-loading layer installs
// its own (null restores the toolkit's pfFindFile and pfLoadTexFile).
typedef int (*ksFindFileFunc)(const char *name, char *path, int mode);
typedef int (*ksLoadTexFileFunc)(void *texture, const char *path);
void _ksIntroFileFuncs(ksFindFileFunc find, ksLoadTexFileFunc load);

// ----------------------------------------------------------- window input

// The mouse as the application last read it.
struct ksMouse {
    float nx, ny;      // -1 to 1 across the window
    int x, y;          // window pixels, y upward from the bottom
    int event;         // the "MouseEvent" counter
    int left, right, middle;
    int leftEvents, rightEvents, middleEvents;
};

int ksGetWinEvent(ksWindow *win);
void ksPushWinEvent(ksWindow *win, int event);
int ksGetWinKey(ksWindow *win);
void ksPushWinKey(ksWindow *win, int key);
void ksGetMouse(ksMouse *mouse);
void ksGetSpaceball(short record[16]);

// ---------------------------------------------------------------- channels

// Channel properties.
enum {
    KS_CHAN_ENABLE = 2000,
    KS_CHAN_STATS_MASK = 2001,
    KS_CHAN_STATS_MODE = 2002,
    KS_CHAN_FRUST_TYPE = 2003,
    KS_CHAN_CLEAR_TYPE = 2004,
    KS_CHAN_RENDER = 2005,
    KS_CHAN_CULL_MODE = 2006,
    KS_CHAN_CLEAR_ALPHA = 2007
};
// Added to a clear type: the clear covers the channel's whole window, not
// only its viewport. For the first channel drawn in a window whose other
// channels draw over the rest of it: a software renderer clears a whole
// window at almost no cost, but shades a part of it pixel by pixel.
enum { KS_CHAN_CLEAR_WINDOW = 0x10 };
// Frustum types.
enum { KS_CHAN_ORTHO = 0, KS_CHAN_OBLIQUE = 1, KS_CHAN_SIMPLE = 2 };
// Channel callback types, called fn(channel, data) in the draw and cull
// processes.
enum {
    KS_CHAN_PREDRAW_FUNC = 8,
    KS_CHAN_POSTDRAW_FUNC = 9,
    KS_CHAN_PRECULL_FUNC = 10,
    KS_CHAN_POSTCULL_FUNC = 11
};

ksChannel *ksNewChan(void);
ksChannel *ksNewChanCopy(ksChannel *src);
ksChannel *ksGetChan(int i);
int ksGetNumChan(void);
ksChannel *ksFindChan(const char *name);
void ksChanViewport(ksChannel *chan, float left, float right, float bottom, float top);
void ksGetChanViewport(ksChannel *chan, float *left, float *right, float *bottom, float *top);
void ksChanNearFar(ksChannel *chan, float n, float f);
void ksGetChanNearFar(ksChannel *chan, float *n, float *f);
void ksChanFrust(ksChannel *chan, float left, float right, float bottom, float top);
void ksGetChanFrust(ksChannel *chan, float *left, float *right, float *bottom, float *top);
void ksChanFOV(ksChannel *chan, float h, float v);
void ksGetChanFOV(ksChannel *chan, float *h, float *v);
void ksChanSkew(ksChannel *chan, ksPosition *skew);
void ksGetChanSkew(ksChannel *chan, ksPosition *skew);
void ksChanClrColor(ksChannel *chan, float r, float g, float b);
void ksGetChanClrColor(ksChannel *chan, float *r, float *g, float *b);
void ksChanCTab(ksChannel *chan, void *ctab);
void *ksGetChanCTab(ksChannel *chan);
void ksChanGfx(ksChannel *chan, ksGfx *gfx);
ksGfx *ksGetChanGfx(ksChannel *chan);
void ksChanWin(ksChannel *chan, ksWindow *win);
ksWindow *ksGetChanWin(ksChannel *chan);
pfChannel *ksGetPfChan(ksChannel *chan);
void ksGetChanProjMat(ksChannel *chan, float m[16]);
void ksGetChanViewMat(ksChannel *chan, float m[16]);
void ksGetChanWorldToScreenMat(ksChannel *chan, float m[16]);
void ksGetChanWorldToScreen(ksChannel *chan, float x, float y, float z, float *sx, float *sy);
void ksGetChanScreenToWorld(ksChannel *chan, float sx, float sy, float sz, float *x, float *y, float *z);

// ---------------------------------------------- multiprocess frame buffers

// Stages of _ksUpdateMPBuf: the application takes a buffer and completes
// it; each channel's cull and draw around their work.
enum {
    KS_MPBUF_SYNC = 0,
    KS_MPBUF_APPUPDATE = 1,
    KS_MPBUF_PRECULL = 2,
    KS_MPBUF_POSTCULL = 3,
    KS_MPBUF_PREDRAW = 4,
    KS_MPBUF_POSTDRAW = 5
};
// Selectors of ksGetMPBufInfo.
enum {
    KS_MPBUF_MODE = 0,
    KS_MPBUF_DEPTH = 1,
    KS_MPBUF_COUNT = 2,
    KS_MPBUF_APP = 3,
    KS_MPBUF_CULL = 4,
    KS_MPBUF_DRAW = 5,
    // The buffers of the count that no stage holds (neither being filled,
    // waiting, culled nor drawn), one bit each.
    KS_MPBUF_IDLE = 6
};
int ksGetMPBufInfo(int which);
int _ksUpdateMPBuf(int stage, void *chanPassData);

// --------------------------------------------------- graphics-state sets

enum {
    KS_GFX_TEXTURE = 2000,
    KS_GFX_LIGHTING = 2001,
    KS_GFX_ZBUFFER = 2002,
    KS_GFX_FOG = 2003,
    KS_GFX_TRANSPARENCY = 2004,
    KS_GFX_WIREFRAME = 2005,
    KS_GFX_FADE = 2006,
    KS_GFX_FADE_RANGE = 2007,
    KS_GFX_LOD_SCALE = 2008,
    KS_GFX_BACKFACE = 2009,
    KS_GFX_FRONTFACE = 2010
};

ksGfx *ksNewGfx(void);
ksGfx *ksNewGfxCopy(ksGfx *src);
ksGfx *ksGetGfx(int i);
int ksGetNumGfx(void);
ksGfx *ksFindGfx(const char *name);

// ------------------------------------------------------------------ scenes

// Scene callback types, called fn(scene, object, data).
enum { KS_SCENE_OBJ_ADDED_FUNC = 8, KS_SCENE_OBJ_REMOVED_FUNC = 9 };

ksScene *ksNewScene(void);
ksScene *ksNewSceneCopy(ksScene *src);
ksScene *ksFindScene(const char *name);
ksScene *ksGetScene(int i);
int ksGetNumScene(void);
int ksAddSceneObj(ksScene *scene, void *obj);
int ksRemSceneObj(ksScene *scene, void *obj);
int ksGetSceneNumObj(ksScene *scene);
void *ksGetSceneObj(ksScene *scene, int i);
int _ksSceneGCSPos(ksScene *scene, ksPosition *pos);
int _ksGetSceneGCSPos(ksScene *scene, ksPosition *pos);
pfScene *ksGetScenePfScene(ksScene *scene);

// --------------------------------------------------------------- observers

enum {
    KS_OBS_STATE = 2000,
    KS_OBS_TETHER = 2001,
    KS_OBS_TETHER_COORD = 2002,
    KS_OBS_FOLLOW_ENTRIES = 2003,
    KS_OBS_FOLLOW_LAG = 2004,
    KS_OBS_STRESS_STATE = 2005,
    KS_OBS_SPIN_RADIUS = 2006,
    KS_OBS_SPIN_DELTA = 2007,
    KS_OBS_SPIN_ELEV = 2008,
    KS_OBS_CLOAK = 2009,
    KS_OBS_STEREO_SEP = 2010,
    KS_OBS_STEREO_RANGE = 2011,
    KS_OBS_HAT = 2012 // read only
};
// Tether modes and their coordinate systems.
enum {
    KS_TETHER_STATIC = 0,
    KS_TETHER_DYNAMIC = 1,
    KS_TETHER_FOLLOW = 2,
    KS_TETHER_SPIN = 3,
    KS_TETHER_FIXED = 4
};
enum { KS_TETHER_ABSOLUTE = 0, KS_TETHER_PLAYER_RELATIVE = 1 };
// Observer callback types, called fn(observer, environment, data).
enum { KS_OBS_ENV_ADDED_FUNC = 8, KS_OBS_ENV_REMOVED_FUNC = 9 };

// Motions, volumes, players, environments and isectors belong to the later
// layers and are passed as their objects' addresses.
ksObserver *ksNewObserv(void);
ksObserver *ksFindObserv(const char *name);
ksObserver *ksGetObserv(int i);
int ksGetNumObserv(void);
void ksObservTetherPos(ksObserver *obs, ksPosition *pos);
void ksGetObservTetherPos(ksObserver *obs, ksPosition *pos);
void ksObservTetherOffset(ksObserver *obs, float x, float y, float z);
void ksGetObservTetherOffset(ksObserver *obs, float *x, float *y, float *z);
void ksObservChanShareMask(ksObserver *obs, int mask);
int ksGetObservChanShareMask(ksObserver *obs);
void ksObservStressLevel(ksObserver *obs, float low, float high, float ramp);
void ksGetObservStressLevel(ksObserver *obs, float *low, float *high, float *scale);
int ksObservGfx(ksObserver *obs, ksGfx *gfx);
ksGfx *ksGetObservGfx(ksObserver *obs);
int ksObservMot(ksObserver *obs, void *motion);
void *ksGetObservMot(ksObserver *obs);
int ksObservVol(ksObserver *obs, void *volume);
void *ksGetObservVol(ksObserver *obs);
int ksObservPlyr(ksObserver *obs, void *player);
void *ksGetObservPlyr(ksObserver *obs);
void ksObservScene(ksObserver *obs, ksScene *scene);
ksScene *ksGetObservScene(ksObserver *obs);
int ksAddObservEnv(ksObserver *obs, void *env);
int ksRemObservEnv(ksObserver *obs, void *env);
int ksGetObservNumEnv(ksObserver *obs);
void *ksGetObservEnv(ksObserver *obs, int i);
int ksAddObservChan(ksObserver *obs, ksChannel *chan);
int ksRemObservChan(ksObserver *obs, ksChannel *chan);
int ksGetObservNumChan(ksObserver *obs);
ksChannel *ksGetObservChan(ksObserver *obs, int i);
int ksAddObservIsect(ksObserver *obs, void *isect);
int ksRemObservIsect(ksObserver *obs, void *isect);
int ksGetObservNumIsect(ksObserver *obs);
void *ksGetObservIsect(ksObserver *obs, int i);

// ----------------------------------------------------------------- I/O map

// Device types: 1 to 9 built in, KS_IODEV_USER a record of the caller's
// size. Buffering: auto (one buffer per frame of latency), double, single.
enum {
    KS_IODEV_FLOAT = 5,
    KS_IODEV_INT = 6,
    KS_IODEV_BUTTON = 7,
    KS_IODEV_USER = 300,
    KS_IODEV_AUTO = 200,
    KS_IODEV_DOUBLE = 201,
    KS_IODEV_SINGLE = 202
};
// Buffer selectors: what the application writes, the second buffer, the
// oldest.
enum { KS_IOBUF_APP = 100, KS_IOBUF_SECOND = 101, KS_IOBUF_OLDEST = 102 };

int ksMakeIODev(const char *name, int type, int size, int prop);
void *ksGetIODev(const char *name, int which);
int *ksGetIODevEvent(const char *name, int which);
int ksGetIODevType(const char *name);

#endif
