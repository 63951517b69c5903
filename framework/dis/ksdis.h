// The framework's DIS module: its flat functions, the callback types the
// application registers on the module handle, and the numbers of the
// handle's properties and callback kinds. It stands on the DIS library
// (dis/) and on ksfx, ksentities, ksloaders, kskernel and ksbase; its
// classes are in the folder's dis*.h headers (dismain.h the module), which
// only the folder, its tests and its fuzz harnesses include.
//
// - The module is made once (ksInitDIS), in the shared arena, before the
//   framework is configured, so the forked stage processes inherit it; the
//   socket, the connection and the remote-entity table are made on the
//   application's heap when communications open. The kernel's generic calls
//   on the handle (ksProp, ksGetProp, ksAddFunc, ksDelFunc, ksName) reach
//   the module's settings and callbacks.
// - Setting the state (2001) before configuration only stores it;
//   configuration opens. A failure to open leaves the state 0, so the game
//   sees DIS off and may set it again.
// - Nothing received ends the program: what cannot be shown or holds
//   values that are not numbers is refused, counted and warned about.
// - A station keeps off a host number another station of the exercise uses:
//   one that hears its own number within two heartbeats of opening moves to
//   a number no station was heard with.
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

class DtEntityIdentifier;
class DtExerciseConn;
struct DtNetViewControlPdu;
class ksFx;
class ksObject;
class ksPart;
class ksPlayer;

// An entity type as the game passes it: seven ints by value.
struct _ksDISType {
    int kind, domain, country, category, subcategory, specific, extra;
};

// ksInitDIS as shared-memory start function 3000.
void _ksInitDISCb(void);
DtExerciseConn *ksGetDISExConn(void);
int ksDISScene(ksScene *scene);
ksScene *ksGetDISScene(void);
// The exercise's simulation time, seconds.
double ksGetDISTime(void);
int ksDISDetObserv(ksObserver *observer);
ksObserver *ksGetDISDetObserv(void);
// Marking colours, components 0-255.
void ksDISMarkingColors(int inbound[3], int outbound[3]);
void ksGetDISMarkingColors(int inbound[3], int outbound[3]);
// At most 80 characters; used when communications are next opened.
void ksDISNetAddress(const char *address);
// `buffer` must hold 84 characters.
void ksGetDISNetAddress(char *buffer);
int ksGetDISStaticObjects(ksObject *model, ksObject *templ, void (*fn)(ksObject *, ksObject *, void *), void *data);

// Coordinates, converted as the module's "convert" setting says; the
// angles in and out are degrees.
int ksGetDISPos(ksPosition *position);
int ksGetLCSPos(ksPosition *position);
void ksGetDISVec(double in[3], double out[3]);
void ksGetLCSVec(double in[3], double out[3]);

// DIS settings of an object. Functions that change an entity answer -1
// when the object has none or its entity is received (a remote entity's
// settings belong to its sender); readers answer -1 (or null) without one.
// Option: bit 0 publishes the object, bit 1 makes it the model of received
// entities of its type.
int ksDISObjEnabled(ksObject *object, int option);
int ksGetDISObjEnabled(ksObject *object);
// 0 configured (or none), 1 published, 2 received.
int ksGetDISEntityStatus(ksObject *object);
int ksDISObjType(ksObject *object, int kind, int domain, int country, int category, int subcategory, int specific,
                 int extra);
int ksDISObjType(ksObject *object, _ksDISType type);
int ksGetDISObjType(ksObject *object, int type[7]);
int ksGetDISObjType(ksObject *object, _ksDISType *type);
int ksDISObjGuise(ksObject *object, int kind, int domain, int country, int category, int subcategory, int specific,
                  int extra);
int ksGetDISObjGuise(ksObject *object, int guise[7]);
int ksDISAppearance(ksObject *object, unsigned int mask, unsigned int bits);
// -1 also answers a mask of all ones with every bit set: tell them apart
// with ksGetDISEntityStatus or a narrower mask.
int ksGetDISAppearance(ksObject *object, unsigned int mask);
int ksDISEntityMarkings(ksObject *object, const char *text);
int ksDISDeadReckonType(ksObject *object, int algorithm);
int ksGetDISDeadReckonType(ksObject *object);
int ksDISForce(ksObject *object, int force);
int ksGetDISForce(ksObject *object);
int ksCopyObjDISInfo(ksObject *to, ksObject *from);
int ksCopyObsDISInfo(ksObserver *to, ksObserver *from);

// Motion; rates in degrees per second.
int ksDISVelocity(ksObject *object, double x, double y, double z);
int ksDISAccel(ksObject *object, double x, double y, double z);
int ksDISRates(ksObject *object, double a, double b, double c);
int ksGetDISVelocity(ksObject *object, double *x, double *y, double *z);
int ksGetDISAccel(ksObject *object, double *x, double *y, double *z);
int ksGetDISRates(ksObject *object, double *a, double *b, double *c);
int ksDISPartRates(ksPart *part, double x, double y, double z, double azimuth, double elevation, double rotation);

// Part maps.
int ksGetDISNumPartAppMaps(ksObject *object);
int ksGetDISPartAppMap(ksObject *object, int i, int *mask, int *value, ksPart **nodePart, ksPart **childPart);
int ksAddDISPartAppMap(ksObject *object, int mask, int value, ksPart *nodePart, ksPart *childPart);
int ksGetDISNumFxAppMaps(ksObject *object);
int ksGetDISFxAppMap(ksObject *object, int i, int *mask, int *value, ksFx **fx1, ksFx **fx2, ksFx **fx3);
int ksAddDISFxAppMap(ksObject *object, int mask, int value, ksFx *fx1, ksFx *fx2, ksFx *fx3);
int ksGetDISPartType(ksObject *object, ksPart *part);
int ksGetDISPartPos(ksObject *object, ksPart *part, ksPosition *position);
int ksGetDISAttachPartStatus(ksObject *object, ksPart *part);
int ksDISAttachPart(ksObject *object, ksPart *part);
int ksDISDetachPart(ksObject *object, ksPart *part);
ksPlayer *ksDISDetachPartAsPlyr(ksObject *object, ksPart *part);
int ksGetDISNumArticMaps(ksObject *object);
int ksGetDISPartArticMap(ksObject *object, int i, ksPart **part, int *partType, int *count, int types[],
                         float mins[], float maxs[]);
int ksAddDISPartArticMap(ksObject *object, ksPart *part, int partType, int count, int types[], float mins[],
                         float maxs[]);
int ksGetDISNumAttachMaps(ksObject *object);
int ksGetDISPartAttachMap(ksObject *object, int i, ksPart **nodePart, ksPart **childPart, int *station,
                          int type[7]);
int ksAddDISPartAttachMap(ksObject *object, ksPart *nodePart, ksPart *childPart, int station, int kind, int domain,
                          int country, int category, int subcategory, int specific, int extra);

// Entities.
int ksGetDISNumOutbEntities(void);
ksObject *ksGetDISOutbEntity(int i);
int ksGetDISNumInbEntities(void);
ksObject *ksGetDISInbEntity(int i);
DtEntityIdentifier *ksGetDISObjId(ksObject *object);
ksObject *ksGetDISObj(DtEntityIdentifier *id);
// The player of the next or previous (moving) remote entity, or null.
ksPlayer *ksGetNextInbDISPlyr(void);
ksPlayer *ksGetNextMovingInbDISPlyr(void);
ksPlayer *ksGetPrevInbDISPlyr(void);
ksPlayer *ksGetPrevMovingInbDISPlyr(void);
// A View Control record handed to the module; taken while it receives.
int ksProcessDISViewControlPdu(DtNetViewControlPdu *pdu);

// Weapons. A munition map names the template effects (effect bank classes)
// shown for fires and detonations of its munition type.
int ksGetDISNumMunitionMaps(void);
int ksGetDISMunitionMap(int i, ksFx **fireFx, ksFx **detFx, int type[7]);
int ksAddDISMunitionMap(ksFx *fireFx, ksFx *detFx, int kind, int domain, int country, int category, int subcategory,
                        int specific, int extra);
// Sends a Fire PDU from the attacker's published entity and shows it;
// answers the event index (1-100) to quote when the round detonates, or -1
// when the attacker is not published. Positions and velocities are the
// framework's, converted as the module's "convert" setting says.
int ksDISFireMunition(ksObject *attacker, ksObject *target, ksObject *munition, int kind, int domain, int country,
                      int category, int subcategory, int specific, int extra, double location[3], double velocity[3],
                      int warhead, int fuze, int quantity, int rate, double range);
int ksDISFireMunition(ksObject *attacker, ksObject *target, ksObject *munition, _ksDISType type, double location[3],
                      double velocity[3], int warhead, int fuze, int quantity, int rate, double range);
// Sends a Detonation PDU and shows it: 0, or -1 when the attacker is not
// published. An event index that no fire returned quotes no fire.
int ksDISDetonateMunition(ksObject *attacker, ksObject *target, ksObject *munition, int eventIndex, int kind,
                          int domain, int country, int category, int subcategory, int specific, int extra,
                          double location[3], double velocity[3], int warhead, int fuze, int quantity, int rate,
                          int result);
int ksDISDetonateMunition(ksObject *attacker, ksObject *target, ksObject *munition, int eventIndex, _ksDISType type,
                          double location[3], double velocity[3], int warhead, int fuze, int quantity, int rate,
                          int result);
// Fire and Detonation PDUs handed to the module; taken while it receives.
int ksProcessDISFirePdu(DtPdu *pdu);
int ksProcessDISDetonationPdu(DtPdu *pdu);

#endif
