// The DIS network library: PDU records and classes, the packet factory,
// identifiers and types, time stamps, lists, the earth model, rotations and
// dead reckoning; sockets, the packet-server client, the exercise
// connection, the remote-entity table and the outbound publishers. What the
// framework's DIS module and the programs include. It links only platform
// (and libm): its 3x3 double maths and its lists are its own, and its file
// names carry the dt prefix so they never shadow toolkit headers.
#ifndef DIS_H
#define DIS_H

#include "dtartpart.h"
#include "dtcollision.h"
#include "dtcoordtransform.h"
#include "dtdata.h"
#include "dtdatummap.h"
#include "dtdataquery.h"
#include "dtdeadreckon.h"
#include "dtdetonation.h"
#include "dtdraentity.h"
#include "dtdump.h"
#include "dtentityid.h"
#include "dtentitystate.h"
#include "dtentitytype.h"
#include "dtexerciseconn.h"
#include "dtenums.h"
#include "dtfactory.h"
#include "dtfire.h"
#include "dtgeodetic.h"
#include "dthashlist.h"
#include "dtlist.h"
#include "dtnotify.h"
#include "dtoutbound.h"
#include "dtpacketclient.h"
#include "dtpdu.h"
#include "dtrotation.h"
#include "dtrva.h"
#include "dtsimmgmt.h"
#include "dtsocket.h"
#include "dttime.h"
#include "dtviewcontrol.h"

#endif
