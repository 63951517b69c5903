// The framework's start-up. The kernel reaches the layers above it only
// through its hook tables; this library sits above all of them, so it is
// the one place that fills every table before the kernel starts the
// classes in their fixed order. Referring to the OpenFlight reader's
// start-up here also keeps the reader in every program that starts the
// framework, whatever order the static libraries are linked in. The
// effects and DIS modules start with their own calls after ksInitSys.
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
