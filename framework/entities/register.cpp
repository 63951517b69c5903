// The entities' registration with the kernel's class table.
#include "ksentities.h"

#include "dlist.h"
#include "volume.h"

#include "ksenv.h"
#include "envfx.h"
#include "kshooks.h"
#include "kspfmisc.h"
#include "ksloaders.h"
#include "isect.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "player.h"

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
} // namespace

void ksRegisterEntities(void)
{
    _ksRegisterDLists();
    const ksDListVolHooks shapes = {volBox, volSphere, volCyl};
    _ksDListVolHooks(&shapes);
    _ksRegisterEnv();
    _ksRegisterPfMisc();
    _ksRegisterVolumes();
    _ksRegisterLoaders();
    _ksRegisterObjects();
    _ksRegisterMotions();
    _ksRegisterPlayers();
    _ksRegisterIsectors();
    // Storms follow players, which sit above the effects: a player's
    // deletion reaches them through the players' own hook.
    ksPlayerDeleteHooks deleted = _ksGetPlayerDeleteHooks();
    deleted.envfx = [](ksPlayer *p) { ksEnvfx::handleDelete(p); };
    _ksPlayerDeleteHooks(&deleted);
    ksLayerClassHooks parts = {ksPart::initClass, nullptr, nullptr, nullptr};
    _ksLayerClass(KS_LAYER_PART, &parts);
}
