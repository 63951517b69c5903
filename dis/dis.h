// The DIS network library: PDU records and classes, the packet factory,
// identifiers and types, time stamps, lists, the earth model, rotations and
// dead reckoning. What the framework's DIS module and the programs include.
#ifndef DIS_H
#define DIS_H

#include "dtartpart.h"
#include "dtcollision.h"
#include "dtcoordtransform.h"
#include "dtdata.h"
#include "dtdataquery.h"
#include "dtdeadreckon.h"
#include "dtdetonation.h"
#include "dtdump.h"
#include "dtentityid.h"
#include "dtentitystate.h"
#include "dtentitytype.h"
#include "dtenums.h"
#include "dtfactory.h"
#include "dtfire.h"
#include "dtgeodetic.h"
#include "dthashlist.h"
#include "dtlist.h"
#include "dtnotify.h"
#include "dtpdu.h"
#include "dtrotation.h"
#include "dtsimmgmt.h"
#include "dttime.h"

#endif
