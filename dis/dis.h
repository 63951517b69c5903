// The DIS network library: PDU records and classes, the packet factory,
// identifiers and types, time stamps, lists, the earth model, rotations and
// dead reckoning; sockets, the packet-server client, the exercise
// connection, the remote-entity table and the outbound publishers. What the
// framework's DIS module and the programs include.
//
// - Links only platform (and libm): no toolkit pfMatrix or pfList; its 3x3
//   double maths and its lists are its own. One class per dt*.h/dt*.cpp pair
//   (file names carry the dt prefix so they never shadow toolkit headers).
//   dtwire.h and dtartrecord.h are internal.
// - 64-bit: DtHashKey is uintptr_t; time stamps, appearance words, ignore
//   flags and request ids are 32 bits on the wire; DtDumpHex prints addresses
//   as 0x%lx; unsigned arithmetic for parameter-type words.
//
// What the framework's DIS module uses:
//
// - Receiving: one DtExerciseConn, drained every frame with drainInput(-1.0,
//   100); it decodes into its kept PDUs (nothing allocated). Code that
//   decodes datagrams itself calls the sized factory with a destination,
//   DtPacketToPdu(packet, packet, received, &kept), and deletes the answer
//   only when it is not &kept.
// - The remote-entity table: maxEntities (set it from the module's own limit,
//   else 20000) and refusedEntities; entityList.getCount() is the number
//   held.
// - The counts to show or log: DtPacketRefusals(cause) for each DtRefusal
//   (DtRefusedNonFinite among them), DtPacketRefusals() in all,
//   DtPacketDrops(); a DtNetSocket also answers receiveBufferBytes() and
//   kernelDrops().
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
