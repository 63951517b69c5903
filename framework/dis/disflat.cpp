// The module's flat functions that act on objects, coordinates and the
// entity lists: thin wrappers over the module and the objects' entities.
#include "dismain.h"

#include "disappmap.h"
#include "disentity.h"
#include "disinbentity.h"
#include "disobserver.h"
#include "disoutbentity.h"

#include "dis.h"
#include "ksbase.h"
#include "object.h"
#include "part.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kRadToDeg = 180.0 / M_PI;

// The object's DIS entity, the one every function below works on; null
// when there is none, and, for a change, when it is received: a remote
// entity's settings belong to its sender.
enum Use { kRead, kChange };
disEntity *entityOf(ksObject *object, Use use)
{
    disEntity *e = gDis && object ? gDis->findDisEntity(object) : nullptr;
    if (e && use == kChange && e->isInbound())
        return nullptr;
    return e;
}

// Each field keeps only its low eight bits, so 256 is stored as 0 and -1 as 255.
void setType(disEntityTypeRec &t, int kind, int domain, int country, int category, int subcategory, int specific,
             int extra)
{
    t.kind = static_cast<uint8_t>(kind);
    t.domain = static_cast<uint8_t>(domain);
    t.country = static_cast<uint8_t>(country);
    t.category = static_cast<uint8_t>(category);
    t.subcategory = static_cast<uint8_t>(subcategory);
    t.specific = static_cast<uint8_t>(specific);
    t.extra = static_cast<uint8_t>(extra);
}

// The fields come out in the same order setType takes them and _ksDISType is filled from: kind,
// domain, country, category, subcategory, specific, extra.
void getType(const disEntityTypeRec &t, int out[7])
{
    out[0] = t.kind;
    out[1] = t.domain;
    out[2] = t.country;
    out[3] = t.category;
    out[4] = t.subcategory;
    out[5] = t.specific;
    out[6] = t.extra;
}

// Size of one of the entity's lists, chosen by member pointer. It is -1 when the object has no
// entity, so 0 means an empty list.
int count(ksObject *object, ksList disEntity::*list)
{
    disEntity *e = entityOf(object, kRead);
    return e ? (e->*list).getNum() : -1;
}

// Maps a 0 to 255 component onto 0 to 1 and clamps anything outside: 128 gives about 0.502, 300
// gives 1, and -5 gives 0.
float clampUnit(int component)
{
    const float v = component / 255.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void initCb(void *, void *, void *)
{
    ksInitDIS();
}

} // namespace

// ------------------------------------------------------------------ module

void _ksInitDISCb(void)
{
    // Registers initCb under the numeric key, cast to a pointer, so that ksInitDIS runs when that
    // callback is called; initCb ignores all three of its arguments.
    _ksAddShmFunc(reinterpret_cast<void *>(static_cast<intptr_t>(3000)), reinterpret_cast<void *>(initCb), nullptr);
}

DtExerciseConn *ksGetDISExConn(void)
{
    return gDis ? gDis->exConn : nullptr;
}

int ksDISScene(ksScene *scene)
{
    if (gDis)
        gDis->newScene(scene);
    return 0;
}

ksScene *ksGetDISScene(void)
{
    return gDis ? gDis->scene : nullptr;
}

double ksGetDISTime(void)
{
    return DtGetSimTime();
}

int ksDISDetObserv(ksObserver *observer)
{
    if (gDis)
        gDis->weapons.detObs = observer;
    return 0;
}

// When no observer is set but a name is stored, the observer is found by that name and kept for
// later calls.
ksObserver *ksGetDISDetObserv(void)
{
    if (!gDis)
        return nullptr;
    disWeapons &w = gDis->weapons;
    if (!w.detObs && w.detObsName[0])
        w.detObs = ksFindObserv(w.detObsName);
    return w.detObs;
}

// Takes integer components from 0 to 255 and hands the module floats from 0 to 1, as clampUnit
// maps them.
void ksDISMarkingColors(int inbound[3], int outbound[3])
{
    if (!gDis)
        return;
    gDis->setMarkColor(clampUnit(inbound[0]), clampUnit(inbound[1]), clampUnit(inbound[2]));
    gDis->setOutMarkColor(clampUnit(outbound[0]), clampUnit(outbound[1]), clampUnit(outbound[2]));
}

void ksGetDISMarkingColors(int inbound[3], int outbound[3])
{
    if (!gDis)
        return;
    gDis->getMarkColor(inbound);
    gDis->getOutMarkColor(outbound);
}

// A null address is taken as empty. Strings longer than 80 characters are refused, so addressText
// must hold at least 81 bytes. A new address is only stored here; as the notice says, it takes
// effect after DIS is disabled and enabled again.
void ksDISNetAddress(const char *address)
{
    if (!gDis) {
        ksNotify(KS_NFY_WARN, 0, "ksDISNetAddress : DIS not initialized.");
        return;
    }
    if (!address)
        address = "";
    if (strlen(address) > 80) {
        ksNotify(KS_NFY_WARN, 0, "ksDISNetAddress : provided address string too long.");
        return;
    }
    if (gDis->addressText[0])
        ksNotify(KS_NFY_INFO, 0, "ksDISNetAddress : changing address requires disabling and reenabling DIS.");
    strcpy(gDis->addressText, address);
}

void ksGetDISNetAddress(char *buffer)
{
    if (!gDis) {
        ksNotify(KS_NFY_WARN, 0, "ksDISNetAddress : DIS not initialized.");
        return;
    }
    // Copies the whole addressText buffer, so the caller's buffer must be at least that large.
    memcpy(buffer, gDis->addressText, sizeof gDis->addressText);
}

int ksGetDISStaticObjects(ksObject *model, ksObject *templ, void (*fn)(ksObject *, ksObject *, void *), void *data)
{
    // 0 when the module or either object is missing; otherwise the module's count.
    return gDis && model && templ ? gDis->generateStaticObjects(model, templ, fn, data) : 0;
}

// ------------------------------------------------------------- coordinates

int ksGetDISPos(ksPosition *position)
{
    // Converts the position in place into DIS coordinates and Tait-Bryan angles. getDisPos returns
    // the angles in radians, and psi, theta and phi are written back as degrees in that order. The
    // module must be initialised, since gDis is used unchecked.
    double in[6], out[3];
    ksGetPosVecD(position, &in[0], &in[1], &in[2], &in[3], &in[4], &in[5]);
    DtTaitBryan a;
    gDis->getDisPos(in, out, &a);
    return ksPosVecD(position, out[0], out[1], out[2], a.psi * kRadToDeg, a.theta * kRadToDeg, a.phi * kRadToDeg);
}

int ksGetLCSPos(ksPosition *position)
{
    double in[6], out[3];
    // The same path in the other direction, through getKestraPos; like ksGetDISPos it needs the
    // module.
    ksGetPosVecD(position, &in[0], &in[1], &in[2], &in[3], &in[4], &in[5]);
    DtTaitBryan a;
    gDis->getKestraPos(in, out, &a);
    // The framework's heading turns the other way from the local frame's
    // yaw, as the forward conversion takes it.
    return ksPosVecD(position, out[0], out[1], out[2], -a.psi * kRadToDeg, a.theta * kRadToDeg, a.phi * kRadToDeg);
}

void ksGetDISVec(double in[3], double out[3])
{
    gDis->getDisVec(in, out);
}

void ksGetLCSVec(double in[3], double out[3])
{
    gDis->getKestraVec(in, out);
}

// ----------------------------------------------------------- object settings

int ksDISObjEnabled(ksObject *object, int option)
{
    // Bit 0 of option asks for sending and bit 1 for receiving, so 3 asks for both and 2 for
    // receiving only. The receive flag is written on the published and the configured entity, and
    // inbound mappings are rebuilt only where the flag actually changes.
    disEntity *e = entityOf(object, kRead);
    if (!e) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Can't find entity to enable for object <%s>.",
                 object && object->getName() ? object->getName() : "");
        return -1;
    }
    if (option < 0 || option > 3) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Bad enable option.");
        return -1;
    }
    // The configured entity stands behind a published one: its flags are
    // the ones a later enable reads, and its inbound mapping is the one
    // the receive bit adds or drops.
    disEntity *configured = gDis->findEntity(object);
    const int receive = (option & 2) != 0, send = (option & 1) != 0;
    disEntity *const both[2] = {e, configured != e ? configured : nullptr};
    for (disEntity *d : both) {
        if (d && d->recvEnabled != receive) {
            d->recvEnabled = receive;
            d->updateInboundMappings();
        }
    }
    // Sending starts on both entities before the module publishes the object.
    if (send && !e->sendEnabled) {
        e->setEnabled(1);
        if (configured)
            configured->setEnabled(1);
        gDis->enableObjDis(object);
    } else if (!send && e->sendEnabled) {
        // The published entity goes while still enabled, so that its final
        // PDU tells the others it is gone.
        gDis->disableObjDis(object);
        if (disEntity *left = entityOf(object, kRead))
            left->setEnabled(0);
        if (configured)
            configured->setEnabled(0);
    }
    return 0;
}

int ksGetDISObjEnabled(ksObject *object)
{
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return -1;
    // Same bit layout as the option of ksDISObjEnabled: an entity that only receives gives 2.
    return (e->recvEnabled ? 2 : 0) | (e->sendEnabled ? 1 : 0);
}

int ksGetDISEntityStatus(ksObject *object)
{
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return 0;
    // 2 for a received entity, 1 for a published one, and 0 for neither or for an object without
    // an entity.
    return e->isInbound() ? 2 : (e->isOutbound() ? 1 : 0);
}

int ksDISObjType(ksObject *object, int kind, int domain, int country, int category, int subcategory, int specific,
                 int extra)
{
    // After the type is set, the appearance arrays, appearance maps, switches and inbound mappings
    // are refreshed in that order, so they follow the new type. A received entity is refused.
    disEntity *e = entityOf(object, kChange);
    if (!e)
        return -1;
    setType(e->entityType, kind, domain, country, category, subcategory, specific, extra);
    e->getAppArrays();
    e->resolveAppMaps();
    e->updateAppSwitches();
    e->updateInboundMappings();
    return 0;
}

int ksDISObjType(ksObject *object, _ksDISType t)
{
    return ksDISObjType(object, t.kind, t.domain, t.country, t.category, t.subcategory, t.specific, t.extra);
}

int ksGetDISObjType(ksObject *object, int type[7])
{
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return -1;
    getType(e->entityType, type);
    return 0;
}

int ksGetDISObjType(ksObject *object, _ksDISType *type)
{
    int t[7];
    if (ksGetDISObjType(object, t) != 0)
        return -1;
    *type = {t[0], t[1], t[2], t[3], t[4], t[5], t[6]};
    return 0;
}

int ksDISObjGuise(ksObject *object, int kind, int domain, int country, int category, int subcategory, int specific,
                  int extra)
{
    disEntity *e = entityOf(object, kChange);
    if (!e)
        return -1;
    setType(e->guise, kind, domain, country, category, subcategory, specific, extra);
    return 0;
}

int ksGetDISObjGuise(ksObject *object, int guise[7])
{
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return -1;
    getType(e->guise, guise);
    return 0;
}

int ksDISAppearance(ksObject *object, unsigned int mask, unsigned int bits)
{
    disEntity *e = entityOf(object, kChange);
    if (!e)
        return -1;
    e->updateAppearance(mask, bits);
    return 0;
}

int ksGetDISAppearance(ksObject *object, unsigned int mask)
{
    disEntity *e = entityOf(object, kRead);
    return e ? static_cast<int>(e->appearanceWord & mask) : -1;
}

int ksDISEntityMarkings(ksObject *object, const char *text)
{
    // Uses kRead, so markings can be set on a received entity as well.
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return -1;
    e->setMarking(0, text ? text : "");
    return 0;
}

int ksDISDeadReckonType(ksObject *object, int algorithm)
{
    disEntity *e = entityOf(object, kChange);
    if (!e)
        return -1;
    // Values of 6 and up are lowered by 4, so 7 is stored as 3 and 9 as 5; values below 6 are
    // stored as given.
    e->deadReckonAlg = algorithm < 6 ? algorithm : algorithm - 4;
    return 0;
}

int ksGetDISDeadReckonType(ksObject *object)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->deadReckonAlg : -1;
}

int ksDISForce(ksObject *object, int force)
{
    disEntity *e = entityOf(object, kChange);
    if (!e)
        return -1;
    e->force = force;
    return 0;
}

int ksGetDISForce(ksObject *object)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->force : -1;
}

int ksCopyObjDISInfo(ksObject *to, ksObject *from)
{
    // Works on the configured entities that findEntity returns, not on the published ones, and
    // unlike the setters it does not refuse received objects.
    disEntity *a = gDis && to ? gDis->findEntity(to) : nullptr;
    disEntity *b = gDis && from ? gDis->findEntity(from) : nullptr;
    if (!a || !b)
        return -1;
    a->copyDisInfoFrom(b);
    return 0;
}

int ksCopyObsDISInfo(ksObserver *to, ksObserver *from)
{
    disObserver *a = to ? disObserver::find(to) : nullptr;
    disObserver *b = from ? disObserver::find(from) : nullptr;
    // -1 unless both observers have a DIS observer with an entity.
    if (!a || !b || !a->entity || !b->entity)
        return -1;
    a->entity->copyDisInfoFrom(b->entity);
    return 0;
}

// ------------------------------------------------------------------ motion

namespace {
// One of the entity's vectors, set through the flat functions.
int writeVector(ksObject *object, void (disEntity::*set)(const double *), double x, double y, double z)
{
    // A received entity is refused; the three values reach the setter as one array.
    disEntity *e = entityOf(object, kChange);
    if (!e)
        return -1;
    const double v[3] = {x, y, z};
    (e->*set)(v);
    return 0;
}
} // namespace

int ksDISVelocity(ksObject *object, double x, double y, double z)
{
    return writeVector(object, &disEntity::setVelocity, x, y, z);
}

int ksDISAccel(ksObject *object, double x, double y, double z)
{
    return writeVector(object, &disEntity::setAcceleration, x, y, z);
}

int ksDISRates(ksObject *object, double a, double b, double c)
{
    // Takes degrees in reverse slot order: c fills the first slot and a the last, each turned into
    // radians, so a = 90 lands in the third slot as about 1.571.
    return writeVector(object, &disEntity::setRates, c * kDegToRad, b * kDegToRad, a * kDegToRad);
}

namespace {
// One of the entity's vectors, as the flat functions hand it out.
int readVector(ksObject *object, void (disEntity::*get)(double *) const, double *x, double *y, double *z)
{
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return -1;
    double v[3];
    (e->*get)(v);
    *x = v[0];
    *y = v[1];
    *z = v[2];
    return 0;
}
} // namespace

int ksGetDISVelocity(ksObject *object, double *x, double *y, double *z)
{
    return readVector(object, &disEntity::getVelocity, x, y, z);
}

int ksGetDISAccel(ksObject *object, double *x, double *y, double *z)
{
    return readVector(object, &disEntity::getAcceleration, x, y, z);
}

int ksGetDISRates(ksObject *object, double *a, double *b, double *c)
{
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return -1;
    // Undoes ksDISRates: the third slot goes to a and the first to c, each turned back into
    // degrees.
    double v[3];
    e->getRates(v);
    *a = v[2] * kRadToDeg;
    *b = v[1] * kRadToDeg;
    *c = v[0] * kRadToDeg;
    return 0;
}

int ksDISPartRates(ksPart *part, double x, double y, double z, double azimuth, double elevation, double rotation)
{
    // The entity comes from the part's object. z and azimuth change sign, and the three angles go
    // from degrees to radians, before the six values feed setPartRate's slots in order. The result
    // is 0 whenever an entity is found, whatever setPartRate reports.
    disEntity *e = part ? entityOf(ksGetPartObj(part), kChange) : nullptr;
    if (!e)
        return -1;
    const float rates[6] = {static_cast<float>(x),
                            static_cast<float>(y),
                            static_cast<float>(-z),
                            static_cast<float>(-azimuth * kDegToRad),
                            static_cast<float>(elevation * kDegToRad),
                            static_cast<float>(rotation * kDegToRad)};
    e->setPartRate(part, rates);
    return 0;
}

// --------------------------------------------------------------- part maps

int ksGetDISNumPartAppMaps(ksObject *object)
{
    return count(object, &disEntity::partAppMaps);
}

int ksGetDISPartAppMap(ksObject *object, int i, int *mask, int *value, ksPart **nodePart, ksPart **childPart)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->getPartAppMap(i, mask, value, nodePart, childPart) : -1;
}

int ksAddDISPartAppMap(ksObject *object, int mask, int value, ksPart *nodePart, ksPart *childPart)
{
    disEntity *e = entityOf(object, kRead);
    // -1 when the object has no entity; otherwise the new map goes to addAppMap, and its result is
    // returned. The effects variant below works the same way.
    disAppMap *map = e ? new disAppMap(mask, value, nodePart, childPart) : nullptr;
    return map ? e->addAppMap(map) : -1;
}

int ksGetDISNumFxAppMaps(ksObject *object)
{
    return count(object, &disEntity::fxAppMaps);
}

int ksGetDISFxAppMap(ksObject *object, int i, int *mask, int *value, ksFx **fx1, ksFx **fx2, ksFx **fx3)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->getFxAppMap(i, mask, value, fx1, fx2, fx3) : -1;
}

int ksAddDISFxAppMap(ksObject *object, int mask, int value, ksFx *fx1, ksFx *fx2, ksFx *fx3)
{
    disEntity *e = entityOf(object, kRead);
    disAppMap *map = e ? new disAppMap(mask, value, fx1, fx2, fx3) : nullptr;
    return map ? e->addAppMap(map) : -1;
}

int ksGetDISPartType(ksObject *object, ksPart *part)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->findPartDisType(part) : -1;
}

int ksGetDISPartPos(ksObject *object, ksPart *part, ksPosition *position)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->getAbsPartPos(part, position) : -1;
}

int ksGetDISAttachPartStatus(ksObject *object, ksPart *part)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->isAttached(part) : -1;
}

int ksDISAttachPart(ksObject *object, ksPart *part)
{
    disEntity *e = entityOf(object, kChange);
    return e ? e->attachPart(part) : -1;
}

int ksDISDetachPart(ksObject *object, ksPart *part)
{
    disEntity *e = entityOf(object, kChange);
    return e ? e->detachPart(part) : -1;
}

ksPlayer *ksDISDetachPartAsPlyr(ksObject *object, ksPart *part)
{
    disEntity *e = entityOf(object, kChange);
    return e ? e->detachPartAsPlyr(part) : nullptr;
}

int ksGetDISNumArticMaps(ksObject *object)
{
    return count(object, &disEntity::articMaps);
}

int ksGetDISPartArticMap(ksObject *object, int i, ksPart **part, int *partType, int *n, int types[], float mins[],
                         float maxs[])
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->getPartArticMap(i, part, partType, n, types, mins, maxs) : -1;
}

int ksAddDISPartArticMap(ksObject *object, ksPart *part, int partType, int n, int types[], float mins[],
                         float maxs[])
{
    disEntity *e = entityOf(object, kRead);
    // n and the arrays go to addPartArticMap, which refuses n outside 0 to MAX_PARAMS and a part
    // type below FIRST_ARTICULATED.
    return e ? e->addPartArticMap(part, partType, n, types, mins, maxs) : -1;
}

int ksGetDISNumAttachMaps(ksObject *object)
{
    return count(object, &disEntity::attachMaps);
}

int ksGetDISPartAttachMap(ksObject *object, int i, ksPart **nodePart, ksPart **childPart, int *station, int type[7])
{
    disEntity *e = entityOf(object, kRead);
    if (!e)
        return -1;
    // type receives the seven fields in setType's order.
    return e->getPartAttachMap(i, nodePart, childPart, station, &type[0], &type[1], &type[2], &type[3], &type[4],
                               &type[5], &type[6]);
}

int ksAddDISPartAttachMap(ksObject *object, ksPart *nodePart, ksPart *childPart, int station, int kind, int domain,
                          int country, int category, int subcategory, int specific, int extra)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->addPartAttachMap(nodePart, childPart, station, kind, domain, country, category, subcategory,
                                   specific, extra)
             : -1;
}

// ---------------------------------------------------------------- entities

int ksGetDISNumOutbEntities(void)
{
    // These entity list functions use gDis unchecked, so the module must be initialised.
    return gDis->getNumOutbEntities();
}

ksObject *ksGetDISOutbEntity(int i)
{
    return gDis->getOutbEntity(i);
}

int ksGetDISNumInbEntities(void)
{
    return gDis->getNumInbEntities();
}

ksObject *ksGetDISInbEntity(int i)
{
    return gDis->getInbEntity(i);
}

DtEntityIdentifier *ksGetDISObjId(ksObject *object)
{
    disEntity *e = entityOf(object, kRead);
    return e ? e->getDisId() : nullptr;
}

ksObject *ksGetDISObj(DtEntityIdentifier *id)
{
    // Outbound entities are searched first, so an id known to both lists resolves to the published
    // object.
    if (disOutbEntity *o = gDis->findOutbEntity(id))
        return o->entityObject;
    if (disInbEntity *i = gDis->findInbEntity(id))
        return i->entityObject;
    return nullptr;
}

ksPlayer *ksGetNextInbDISPlyr(void)
{
    return gDis->getNextEntity();
}

ksPlayer *ksGetNextMovingInbDISPlyr(void)
{
    return gDis->getNextMovingEntity();
}

ksPlayer *ksGetPrevInbDISPlyr(void)
{
    return gDis->getPrevEntity();
}

ksPlayer *ksGetPrevMovingInbDISPlyr(void)
{
    return gDis->getPrevMovingEntity();
}

int ksProcessDISViewControlPdu(DtNetViewControlPdu *pdu)
{
    // The PDU is handed over as raw bytes, with no further sources.
    return gDis->processViewPdu(reinterpret_cast<char *>(pdu), nullptr, nullptr);
}

// ---------------------------------------------------------------- weapons

int ksGetDISNumMunitionMaps(void)
{
    // Each weapon function checks for the module and gives 0 or -1 without one, whatever its
    // arguments.
    return gDis ? gDis->weapons.getNumMunitionMaps() : 0;
}

int ksGetDISMunitionMap(int i, ksFx **fireFx, ksFx **detFx, int type[7])
{
    return gDis ? gDis->weapons.getMunitionMap(i, fireFx, detFx, type) : -1;
}

int ksAddDISMunitionMap(ksFx *fireFx, ksFx *detFx, int kind, int domain, int country, int category, int subcategory,
                        int specific, int extra)
{
    return gDis ? gDis->weapons.addMunitionMap(fireFx, detFx, kind, domain, country, category, subcategory, specific,
                                               extra)
                : -1;
}

int ksDISFireMunition(ksObject *attacker, ksObject *target, ksObject *munition, int kind, int domain, int country,
                      int category, int subcategory, int specific, int extra, double location[3], double velocity[3],
                      int warhead, int fuze, int quantity, int rate, double range)
{
    return gDis ? gDis->weapons.fireMunition(attacker, target, munition, kind, domain, country, category, subcategory,
                                             specific, extra, location, velocity, warhead, fuze, quantity, rate, range)
                : -1;
}

int ksDISFireMunition(ksObject *attacker, ksObject *target, ksObject *munition, _ksDISType t, double location[3],
                      double velocity[3], int warhead, int fuze, int quantity, int rate, double range)
{
    return ksDISFireMunition(attacker, target, munition, t.kind, t.domain, t.country, t.category, t.subcategory,
                             t.specific, t.extra, location, velocity, warhead, fuze, quantity, rate, range);
}

int ksDISDetonateMunition(ksObject *attacker, ksObject *target, ksObject *munition, int eventIndex, int kind,
                          int domain, int country, int category, int subcategory, int specific, int extra,
                          double location[3], double velocity[3], int warhead, int fuze, int quantity, int rate,
                          int result)
{
    return gDis ? gDis->weapons.detMunition(attacker, target, munition, eventIndex, kind, domain, country, category,
                                            subcategory, specific, extra, location, velocity, warhead, fuze,
                                            quantity, rate, result)
                : -1;
}

int ksDISDetonateMunition(ksObject *attacker, ksObject *target, ksObject *munition, int eventIndex, _ksDISType t,
                          double location[3], double velocity[3], int warhead, int fuze, int quantity, int rate,
                          int result)
{
    return ksDISDetonateMunition(attacker, target, munition, eventIndex, t.kind, t.domain, t.country, t.category,
                                 t.subcategory, t.specific, t.extra, location, velocity, warhead, fuze, quantity, rate,
                                 result);
}

int ksProcessDISFirePdu(DtPdu *pdu)
{
    // 0 without the module; otherwise the module's result for the PDU.
    return gDis ? gDis->processFirePdu(pdu, nullptr) : 0;
}

int ksProcessDISDetonationPdu(DtPdu *pdu)
{
    return gDis ? gDis->processDetPdu(pdu, nullptr) : 0;
}
