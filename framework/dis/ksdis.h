// The framework's DIS module: its flat functions, the callback types that
// the application registers on the module handle, and the numbers of the
// handle's properties and callback kinds.
//
// The module is made once (ksInitDIS) before the framework is configured,
// so that the forked stage processes inherit it; the framework's generic
// calls on the handle (ksProp, ksGetProp, ksAddFunc, ksDelFunc, ksName)
// reach the module's settings and callbacks.
#ifndef KS_DIS_H
#define KS_DIS_H

#include "kskernel.h"

class DtPdu;
class DtEntityStatePdu;

// Properties of the module handle.
enum {
    KSDIS_STATE = 2001,        // 0 off, 1 send, 2 receive, 3 send and receive
    KSDIS_SITE = 2002,
    KSDIS_HOST = 2003,
    KSDIS_EXERCISE = 2004,
    KSDIS_FORCE = 2005,        // -1 to 3
    KSDIS_INFO = 2006,         // information panel shown
    KSDIS_MARKINGS = 2007,     // entity markings shown
    KSDIS_FILTER = 2008,       // rough geographic filter on
    KSDIS_FILTER_RANGE = 2009, // its half side, metres
    KSDIS_SMOOTH = 2010,
    KSDIS_TIME_THRES = 2011,   // heartbeat, seconds (read back as a whole number)
    KSDIS_TRANS_THRES = 2012,  // metres
    KSDIS_ROT_THRES = 2013,    // degrees
    KSDIS_GCLAMP = 2014,
    KSDIS_PORT = 2015,
    KSDIS_INB_TYPE = 2016,
    KSDIS_TIME_TYPE = 2017,
    KSDIS_SEND_GATE = 2018,
    KSDIS_CONVERT = 2019
};

// Module states (property KSDIS_STATE).
enum { KSDIS_OFF = 0, KSDIS_SEND = 1, KSDIS_RECEIVE = 2, KSDIS_SEND_RECEIVE = 3 };

// Callback kinds of ksAddFunc/ksDelFunc on the module handle.
enum {
    KSDIS_TIME_FUNC = 100,      // disTimeFunc: the module's clock
    KSDIS_INB_ES_FUNC = 110,    // disInbEsFunc: after an inbound entity took a PDU
    KSDIS_FIRE_PDU_FUNC = 120,  // disPduFunc: every received Fire PDU (needs an open exercise)
    KSDIS_DET_PDU_FUNC = 130,   // disPduFunc: every received Detonation PDU (likewise)
    KSDIS_VIEW_RAW_FUNC = 140,  // disRawFunc: every received View Control packet (likewise)
    KSDIS_ACCEPT_FUNC = 150,    // disAcceptFunc: decides acceptance of Entity State PDUs
    KSDIS_FIRE_FUNC = 200,      // disFireFunc
    KSDIS_DET_FUNC = 210,       // disDetFunc
    KSDIS_NEW_ENTITY_FUNC = 220,// disObjFunc: an inbound entity made its object
    KSDIS_DEL_ENTITY_FUNC = 230 // disObjFunc: an inbound entity with an object is deleted
};

typedef double (*disTimeFunc)(void *data);
typedef int (*disInbEsFunc)(void *object, DtEntityStatePdu *pdu, void *data);
typedef void (*disPduFunc)(DtPdu *pdu, void *data);
typedef void (*disRawFunc)(char *packet, void *data, void *data2);
typedef int (*disAcceptFunc)(DtEntityStatePdu *pdu, void *data);
typedef int (*disFireFunc)(void *attacker, void *target, void *munition, int kind, int domain, int country,
                           int category, int subcategory, int specific, int extra, int event, double *location,
                           double *velocity, int warhead, int fuze, int quantity, int rate, double range,
                           void *data);
typedef int (*disDetFunc)(void *attacker, void *target, void *munition, int kind, int domain, int country,
                          int category, int subcategory, int specific, int extra, int event, double *location,
                          double *velocity, int warhead, int fuze, int quantity, int rate, int result,
                          void *data);
typedef void (*disObjFunc)(void *object, void *data);

// Makes the module (0); -1 with a warning when it exists or cannot be made.
int ksInitDIS(void);
// The module handle, null before ksInitDIS.
void *ksGetDIS(void);
// The module's class definition "DIS", null before ksInitDIS.
ksClassDef *ksGetDISClassDef(void);

#endif
