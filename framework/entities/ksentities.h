// The framework's entities: volumes, objects made from data sets and their
// parts, motions, players and isectors. It stands on the display-list
// layer (ksdlist: the tree helpers, display lists), the environment
// (ksenv) and the loaders (ksloaders: data sets), all above the kernel;
// ksInitSys hands the classes to the kernel, which starts, configures and
// updates them in its fixed orders.
//
// - Node user data the framework owns is a list of framework objects and
//   markers, recognised only when it is a framework block holding such a
//   list (_ksOwnerList), so a toolkit program's own user data is never
//   taken for one.
// - Trees are deleted late, by the seventh post-frame pass, so no stage
//   still draws a frame holding them; the cull and draw callbacks of an
//   object's tree name a small record, not the object, for the same reason.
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
