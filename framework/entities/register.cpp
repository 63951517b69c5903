// The entities' registration with the kernel's class table.
#include "ksentities.h"

#include "ksenv.h"
#include "kshooks.h"
#include "kspfmisc.h"
#include "ksloaders.h"
#include "isect.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "player.h"

void ksRegisterEntities(void)
{
    _ksRegisterCTab();
    _ksRegisterPfMisc();
    _ksRegisterVolumes();
    _ksRegisterLoaders();
    _ksRegisterObjects();
    _ksRegisterMotions();
    _ksRegisterPlayers();
    _ksRegisterIsectors();
    ksLayerClassHooks parts = {ksPart::initClass, nullptr, nullptr, nullptr};
    _ksLayerClass(KS_LAYER_PART, &parts);
}
