// The framework's start-up. The kernel reaches the layers above it only
// through its hook tables; this library sits above all of them, so it is
// the one place that fills every table before the kernel starts the
// system. Referring to the OpenFlight reader's start-up here also keeps
// the reader in every program that starts the framework, whatever order
// the static libraries are linked in.
//
// - Start-up (framework/init, target ksinit, above every layer below the
//   effects module): ksInitSys and _ksInitMinSys live there, not in the
//   kernel, so that a program's one documented call starts the whole
//   framework while the kernel still includes nothing above it. Each fills
//   every layer's tables (display lists with the floating-point traps and the
//   volumes' culling shapes, environment, tree helpers, volumes, model
//   loading, the OpenFlight reader's start-up _ksInitFlt in slot
//   KS_LAYER_FLT, objects, motions, players, isectors, the players' storm
//   hook, parts), then runs the kernel's own start-up (_ksInitKernel /
//   _ksInitKernelMin in kshooks.h), which starts the classes in the fixed
//   order: I/O map, windows, channels, multiprocess buffers, colour tables,
//   objects, parts, data sets, graphics-state sets, scenes, observers,
//   lights, fog, environments, motions, textures, the OpenFlight reader,
//   players, volumes, isectors, ksCommon, clouds, environment effects, the
//   earth model, display lists, class definitions, tree helpers (the minimal
//   start puts class definitions before display lists). Because ksinit refers
//   to _ksInitFlt, static-library link order can never leave the reader out
//   of a program that starts the framework. The effects module (ksInitFx) and
//   the DIS module (ksInitDIS) are not started there: a program starts them
//   with their own calls after ksInitSys. Every framework program, test of
//   the entities and above, fuzz harness and benchmark links ksinit and calls
//   only ksInitSys (or _ksInitMinSys); there is no separate registration
//   call.
#include "kshooks.h"

#include "dlist.h"
#include "envfx.h"
#include "flight.h"
#include "ksdlist.h"
#include "ksenv.h"
#include "ksloaders.h"
#include "kspfmisc.h"
#include "isect.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "player.h"
#include "volume.h"

namespace {
// The shapes the display lists' culling tests against the channel.
int volBox(ksVolume *v, float out[6])
{
    s_ksBox b;
    if (ksGetVolBox(v, &b) != 0)
        return 0;
    for (int i = 0; i < 3; i++) {
        out[i] = b.min[i];
        out[3 + i] = b.max[i];
    }
    return 1;
}
int volSphere(ksVolume *v, float out[4])
{
    s_ksSphere s;
    if (ksGetVolSphere(v, &s) != 0)
        return 0;
    for (int i = 0; i < 3; i++)
        out[i] = s.center[i];
    out[3] = s.radius;
    return 1;
}
int volCyl(ksVolume *v, float out[8])
{
    s_ksCylinder c;
    if (ksGetVolCyl(v, &c) != 0)
        return 0;
    for (int i = 0; i < 3; i++) {
        out[i] = c.center[i];
        out[4 + i] = c.axis[i];
    }
    out[3] = c.radius;
    out[7] = c.halfLength;
    return 1;
}

// Every layer's tables, filled in the first process before the toolkit
// forks, so every stage process inherits them. Filling them again (a
// second start-up in one process) gives the same tables.
void handLayersToKernel()
{
    _ksRegisterDlist();
    const ksDListVolHooks shapes = {volBox, volSphere, volCyl};
    _ksDListVolHooks(&shapes);
    _ksRegisterEnv();
    _ksRegisterPfMisc();
    _ksRegisterVolumes();
    _ksRegisterLoaders();
    const ksLayerClassHooks flt = {_ksInitFlt, nullptr, nullptr, nullptr};
    _ksLayerClass(KS_LAYER_FLT, &flt);
    _ksRegisterObjects();
    _ksRegisterMotions();
    _ksRegisterPlayers();
    _ksRegisterIsectors();
    // Storms follow players, which sit above the effects: a player's
    // deletion reaches them through the players' own hook.
    ksPlayerDeleteHooks deleted = _ksGetPlayerDeleteHooks();
    deleted.envfx = [](ksPlayer *p) { ksEnvfx::handleDelete(p); };
    _ksPlayerDeleteHooks(&deleted);
    const ksLayerClassHooks parts = {ksPart::initClass, nullptr, nullptr, nullptr};
    _ksLayerClass(KS_LAYER_PART, &parts);
}
} // namespace

ksSystem *ksInitSys(void)
{
    handLayersToKernel();
    return _ksInitKernel();
}

void _ksInitMinSys(void)
{
    handLayersToKernel();
    _ksInitKernelMin();
}
