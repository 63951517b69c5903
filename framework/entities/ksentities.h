// The framework's entities: volumes, objects made from data sets and their
// parts, motions, players and isectors. ksInitSys hands them to the
// kernel, which starts, configures and updates them in its fixed orders.
#ifndef KS_ENTITIES_H
#define KS_ENTITIES_H

#include "ksdataset.h"
#include "isect.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "player.h"
#include "volume.h"

#endif
