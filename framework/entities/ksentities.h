// The framework's entities: volumes, objects made from data sets and their
// parts, motions, players and isectors. A program calls
// ksRegisterEntities() before ksInitSys, so the system starts, configures
// and updates these classes (and the colour tables and tree helpers they
// need) in its fixed orders.
#ifndef KS_ENTITIES_H
#define KS_ENTITIES_H

#include "ksdataset.h"
#include "isect.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "player.h"
#include "volume.h"

void ksRegisterEntities(void);

#endif
