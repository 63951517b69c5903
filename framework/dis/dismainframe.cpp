// The module's per-frame update and the services other parts of the
// module call: the time source, the user callbacks, what the table
// accepts, numbering, look-ups, counts, and objects made from a model's
// parts.
#include "dismain.h"

#include "disinbentity.h"
#include "disoutbentity.h"
#include "disrva.h"

#include "dis.h"
#include "ksdataset.h"
#include "ksfx.h"
#include "object.h"
#include "part.h"
#include "player.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {
enum { kObservState = 2000 };
} // namespace

double disMain::getAbsTime()
{
    const UserFunc &f = userFuncs[userFuncSlot(KSDIS_TIME_FUNC)];
    if (f.fn)
        return disFnCast<disTimeFunc>(f.fn)(f.data);
    return DtAbsRealTime();
}

void disMain::updateDisCb(void *, void *data)
{
    static_cast<disMain *>(data)->updateDis();
}

void disMain::updateFilterCenter()
{
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int i = 0; i < ksGetNumObserv(); i++) {
        ksObserver *o = ksGetObserv(i);
        if (!o || ksGetObservScene(o) != scene || static_cast<int>(ksGetProp(o, kObservState)) == 0)
            continue;
        double x, y, z, h, p, r;
        ksGetPos(o, scratchPos);
        ksGetPosVecD(scratchPos, &x, &y, &z, &h, &p, &r);
        sum[0] += x;
        sum[1] += y;
        sum[2] += z;
        count++;
    }
    if (count == 0) {
        filter.enabled = 0;
        ksNotify(KS_NFY_WARN, 0, "DIS: Can't find DIS observer. Disabling filtering.");
        return;
    }
    double center[3] = {0, 0, 0};
    if (convert) {
        const double mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
        getDisPos(mean, center);
    }
    filter.DtSetCenter(center);
}

double disMain::drainBudget()
{
    float rate = ksGetSys() ? ksGetProp(ksGetSys(), KS_SYS_FRAMERATE) : 0.0f;
    if (!(rate > 0.0f))
        rate = 30.0f;
    return 0.25 / rate;
}

// Placing an entity walks a chain of records that lie anywhere in the
// arena: the entity's own fields, its smoothing rows and DIS player, the
// framework player it moves. With thousands of entities none of them is in
// the cache when the entity's turn comes, and the walk waited on each in
// turn; so each hop is asked for a few entities ahead of its turn, the
// next hop once the one before it has arrived. The look-ahead steps along
// the table's list items, which lie side by side in blocks of their own,
// not through the entities' links: stepping from an entity just asked for
// waited for it to arrive. Placing may remove entities (a user's callback
// deleting a copy): the entities looked ahead to are found again from the
// current one whenever the table counted a removal.
//
// Each entity is dead-reckoned on its turn, just before it is placed, not
// in a walk of the table of its own: at 10,000 entities a walk over them
// all left none of them in the cache for the next, so the dead-reckoned
// pose was fetched twice.
void disMain::placeEntities()
{
    const double now = DtGetSimTime();
    constexpr int kHop = 3;
    // Every entity of this table is an inbound entity.
    auto inb = [](DtListItem *i) { return static_cast<disInbEntity *>(static_cast<DtDraEntity *>(i->data)); };
    auto skip = [](DtListItem *i, int n) {
        for (; i && n > 0; n--)
            i = i->next;
        return i;
    };
    DtListItem *own = nullptr, *linked = nullptr, *player = nullptr;
    unsigned long seen = ~0ul;
    // The rewound iterator hands out the first entity next: taking the
    // rewind's answer as well placed that one twice a frame.
    rva->DtResetIter();
    for (DtDraEntity *d = rva->DtReturnNextVeh(); d; d = rva->DtReturnNextVeh()) {
        if (rva->removalCount() != seen) {
            seen = rva->removalCount();
            player = skip(d->listItem, kHop);
            linked = skip(player, kHop);
            own = skip(linked, kHop);
        }
        if (own) {
            inb(own)->prefetchOwn();
            own = own->next;
        }
        if (linked) {
            inb(linked)->prefetchLinked();
            linked = linked->next;
        }
        if (player) {
            inb(player)->prefetchPlayer();
            player = player->next;
        }
        d->deadReckon(now);
        static_cast<disInbEntity *>(d)->deadReckonEntities();
    }
}

void disMain::updateDis()
{
    if (state == 0 || !exConn)
        return;
    DtSetSimTime(getAbsTime());
    if (receiving()) {
        if (filter.enabled)
            updateFilterCenter();
        // A time budget, not "until empty": a flood must not stop the
        // frame. What is left waits in the socket for the next frame, and
        // the kernel drops (and counts) what does not fit.
        exConn->drainInput(drainBudget(), 100);
        if (rva) {
            // The count of a burst of refusals comes when its second is over.
            rva->reportRefusals(DtGetElapsedRealTime());
            rva->checkTimeouts();
            placeEntities();
        }
        weapons.updateDetonation();
    }
    freeFadedFx();
    if (hostMoveDue && sending())
        takeFreeHost();
    hostMoveDue = 0;
    if (sending())
        tickEntities();
}

void disMain::noteStation(DtEntityStatePdu *pdu)
{
    const DtEntityIdentifier &id = pdu->id();
    if (id.site() != site)
        return;
    if (id.host() != host) {
        if (id.host() < 256)
            heardHosts[id.host() / 32] |= 1u << (id.host() % 32);
        return;
    }
    // This station's own number: its own echo is what its publisher of
    // that entity sent last, of that type, at that place, or the final PDU
    // of an entity it stopped publishing a moment ago.
    if (id.entity() <= lastOutbIndex) {
        const disOutbEntity *own = findOutbEntity(&id);
        if (own && own->publisher && own->publisher->esPdu) {
            const DtEntityStatePdu *sent = own->publisher->esPdu;
            const bool sameType = memcmp(sent->bytes() + 20, pdu->bytes() + 20, 8) == 0;
            if (sameType && DtDistSqr(sent->location(), pdu->location()) < 0.01)
                return;
        } else {
            for (int i = 0; i < NUM_RETIRED; i++)
                if (retiredNumber[i] == id.entity() && DtGetElapsedRealTime() - retiredAt[i] < 2.0)
                    return;
        }
    }
    // The newcomer hears the other within one of its heartbeats (late
    // frames make it later); the other hears the newcomer's first PDU at
    // once.
    if (DtGetElapsedRealTime() - openedAt < 2.0 * timeThreshold)
        hostMoveDue = 1;
}

void disMain::retired(int entity)
{
    retiredNumber[retiredNext] = entity;
    retiredAt[retiredNext] = DtGetElapsedRealTime();
    retiredNext = (retiredNext + 1) % NUM_RETIRED;
}

int disMain::freeHost()
{
    static unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
    // From a random number on, every number in turn: a free one is found
    // however few are left.
    seed = seed * 1103515245u + 12345u;
    const int first = static_cast<int>((seed >> 16) % 255);
    for (int k = 0; k < 255; k++) {
        const int h = 1 + (first + k) % 255;
        if (h != host && !heardHost(h))
            return h;
    }
    return host;
}

// A new host number for the open exercise: each published object's entity
// goes, silently, and comes again under the new number.
bool disMain::moveHost()
{
    const int old = host;
    host = freeHost();
    if (host == old)
        return false;
    ksNotify(KS_NFY_NOTE, 0, "DIS: Host number <%d> is in use by another station: using <%d>.", old, host);
    return true;
}

void disMain::takeFreeHost()
{
    if (!moveHost())
        return;
    std::vector<ksObject *> objects;
    for (int i = 0; i < outbEntities.getNum(); i++) {
        disOutbEntity *e = static_cast<disOutbEntity *>(outbEntities[i]);
        if (e->entityObject && !e->ownerObserver)
            objects.push_back(e->entityObject);
    }
    // No final PDU: the old number's entities are the other station's.
    const int gate = sendGate;
    sendGate = 0;
    for (ksObject *o : objects)
        disableObjDis(o);
    sendGate = gate;
    exConn->hostId = static_cast<uint16_t>(host);
    for (ksObject *o : objects)
        enableObjDis(o);
}

int disMain::localEntity(int s, int h, int entity) const
{
    return s == site && h == host && entity <= lastOutbIndex;
}

int disMain::acceptPdu(DtEntityStatePdu *pdu)
{
    const UserFunc &f = userFuncs[userFuncSlot(KSDIS_ACCEPT_FUNC)];
    if (f.fn)
        return disFnCast<disAcceptFunc>(f.fn)(pdu, f.data);
    if (filter.enabled)
        return filter.DtAccept(pdu);
    return 1;
}

void disMain::callUserNewEntityCb(void *object)
{
    const UserFunc &f = userFuncs[userFuncSlot(KSDIS_NEW_ENTITY_FUNC)];
    if (f.fn)
        disFnCast<disObjFunc>(f.fn)(object, f.data);
}

void disMain::callUserDelEntityCb(void *object)
{
    const UserFunc &f = userFuncs[userFuncSlot(KSDIS_DEL_ENTITY_FUNC)];
    if (f.fn)
        disFnCast<disObjFunc>(f.fn)(object, f.data);
}

void disMain::callUserEsPduCb(void *object, DtEntityStatePdu *pdu)
{
    const UserFunc &f = userFuncs[userFuncSlot(KSDIS_INB_ES_FUNC)];
    if (f.fn)
        disFnCast<disInbEsFunc>(f.fn)(object, pdu, f.data);
}

namespace {
// What a user's fire and detonation callbacks are given of a PDU: the
// objects of its identifiers (null when unknown), its location and
// velocity as received, and its burst as on the wire.
struct WeaponEvent {
    ksObject *attacker, *target, *munition;
    int attackerNum, targetNum;
    int type[7];
    int event;
    double location[3], velocity[3];
    int warhead, fuze, quantity, rate;
};

const char *nameOf(ksObject *o)
{
    const char *n = o ? o->getName() : nullptr;
    return n ? n : "";
}

template <class Pdu> WeaponEvent eventOf(Pdu *pdu, const double *location)
{
    WeaponEvent e;
    DtEntityIdentifier a = pdu->attackerId(), t = pdu->targetId(), m = pdu->munitionId();
    e.attacker = ksGetDISObj(&a);
    e.target = ksGetDISObj(&t);
    e.munition = ksGetDISObj(&m);
    e.attackerNum = a.entity();
    e.targetNum = t.entity();
    const DtBurstDescriptor &b = pdu->burst();
    const DtEntityType &k = b.munition;
    // Each field in its wire width.
    const int type[7] = {k.kind & 0xff,     k.domain & 0xff,   k.country & 0xffff, k.category & 0xff,
                         k.subcategory & 0xff, k.specific & 0xff, k.extra & 0xff};
    memcpy(e.type, type, sizeof type);
    e.event = pdu->eventId().eventNum();
    memcpy(e.location, location, sizeof e.location);
    memcpy(e.velocity, pdu->velocity(), sizeof e.velocity);
    e.warhead = b.warhead & 0xffff;
    e.fuze = b.fuze & 0xffff;
    e.quantity = b.quantity & 0xffff;
    e.rate = b.rate & 0xffff;
    return e;
}
} // namespace

int disMain::callUserFireCb(DtFirePdu *pdu)
{
    const UserFunc &f = userFuncs[userFuncSlot(KSDIS_FIRE_FUNC)];
    if (!f.fn)
        return 0;
    WeaponEvent e = eventOf(pdu, pdu->location());
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Received fire pdu:  from= %s (id=%d)  to= %s (id=%d)  munition= %s \n",
             nameOf(e.attacker), e.attackerNum, nameOf(e.target), e.targetNum, nameOf(e.munition));
    return disFnCast<disFireFunc>(f.fn)(e.attacker, e.target, e.munition, e.type[0], e.type[1], e.type[2], e.type[3],
                                        e.type[4], e.type[5], e.type[6], e.event, e.location, e.velocity, e.warhead,
                                        e.fuze, e.quantity, e.rate, pdu->range(), f.data);
}

int disMain::callUserDetCb(DtDetonationPdu *pdu)
{
    const UserFunc &f = userFuncs[userFuncSlot(KSDIS_DET_FUNC)];
    if (!f.fn)
        return 0;
    WeaponEvent e = eventOf(pdu, pdu->worldLocation());
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Received detonation pdu:  from= %s (id=%d)  to= %s (id=%d)  munition= %s \n",
             nameOf(e.attacker), e.attackerNum, nameOf(e.target), e.targetNum, nameOf(e.munition));
    return disFnCast<disDetFunc>(f.fn)(e.attacker, e.target, e.munition, e.type[0], e.type[1], e.type[2], e.type[3],
                                       e.type[4], e.type[5], e.type[6], e.event, e.location, e.velocity, e.warhead,
                                       e.fuze, e.quantity, e.rate, static_cast<int>(pdu->result()), f.data);
}

int disMain::processFirePdu(DtPdu *pdu, void *data)
{
    if (receiving())
        disWeapons::fireControlCb(pdu, data);
    return 0;
}

int disMain::processDetPdu(DtPdu *pdu, void *data)
{
    if (receiving())
        disWeapons::detonationControlCb(pdu, data);
    return 0;
}

void disMain::tickEntities()
{
    if (!configured || !sending())
        return;
    if (timeType == 1) {
        const double t = DtGetSimTime();
        for (int i = outbEntities.getNum() - 1; i >= 0; i--)
            static_cast<disOutbEntity *>(outbEntities[i])->tickEntityandStamp(t);
    } else {
        for (int i = outbEntities.getNum() - 1; i >= 0; i--)
            static_cast<disOutbEntity *>(outbEntities[i])->tickEntity();
    }
}

disEntity *disMain::findEntity(const char *name)
{
    for (int i = 0; i < entities.getNum(); i++) {
        disEntity *e = static_cast<disEntity *>(entities[i]);
        if (strcmp(e->entityName, name) == 0)
            return e;
    }
    return nullptr;
}

disEntity *disMain::findEntity(ksObject *object)
{
    return disEntity::findEntityObject(object);
}

disOutbEntity *disMain::findOutbEntity(ksObject *object)
{
    return disOutbEntity::findOutbEntityObject(object);
}

namespace {
bool sameId(const DtEntityIdentifier *a, const DtEntityIdentifier *b)
{
    return a && b && a->site() == b->site() && a->host() == b->host() && a->entity() == b->entity();
}
} // namespace

disOutbEntity *disMain::findOutbEntity(const DtEntityIdentifier *id)
{
    for (int i = 0; i < outbEntities.getNum(); i++) {
        disOutbEntity *e = static_cast<disOutbEntity *>(outbEntities[i]);
        if (sameId(e->getDisId(), id))
            return e;
    }
    return nullptr;
}

disInbPlayer *disMain::findInbPlayer(const char *name)
{
    ksPlayer *p = name ? ksFindPlyr(name) : nullptr;
    return p ? findInbPlayer(p) : nullptr;
}

disInbPlayer *disMain::findInbPlayer(ksPlayer *player)
{
    for (int i = 0; i < inbPlayers.getNum(); i++) {
        disInbPlayer *p = static_cast<disInbPlayer *>(inbPlayers[i]);
        if (p->plyr == player)
            return p;
    }
    return nullptr;
}

disInbEntity *disMain::findInbEntity(ksObject *object)
{
    return disInbEntity::findInbEntityObject(object);
}

disInbEntity *disMain::findInbEntity(const DtEntityIdentifier *id)
{
    for (int i = 0; i < inbPlayers.getNum(); i++) {
        disInbEntity *e = static_cast<disInbPlayer *>(inbPlayers[i])->inbEntity;
        if (e && sameId(e->getDisId(), id))
            return e;
    }
    return nullptr;
}

disEntity *disMain::findDisEntity(ksObject *object)
{
    return disEntity::findDisEntity(object);
}

namespace {
ksPlayer *playerOf(disInbEntity *e)
{
    return e && e->inbPlayer ? e->inbPlayer->plyr : nullptr;
}
} // namespace

ksPlayer *disMain::getNextEntity()
{
    if (!receiving())
        return nullptr;
    ksNotify(KS_NFY_NOTE, 0, "Tethering to next entity");
    disInbEntity *e = view.nextEntity(1);
    if (!e && rva)
        e = static_cast<disInbEntity *>(rva->first());
    return playerOf(e);
}

ksPlayer *disMain::getPrevEntity()
{
    if (!receiving())
        return nullptr;
    ksNotify(KS_NFY_NOTE, 0, "Tethering to previous entity");
    disInbEntity *e = view.nextEntity(-1);
    if (!e && rva)
        e = static_cast<disInbEntity *>(rva->first());
    return playerOf(e);
}

ksPlayer *disMain::getNextMovingEntity()
{
    if (!receiving())
        return nullptr;
    ksNotify(KS_NFY_NOTE, 0, "Tethering to next moving entity");
    return playerOf(view.nextMovingEntity(1));
}

ksPlayer *disMain::getPrevMovingEntity()
{
    if (!receiving())
        return nullptr;
    ksNotify(KS_NFY_NOTE, 0, "Tethering to previous moving entity");
    return playerOf(view.nextMovingEntity(-1));
}

int disMain::processViewPdu(char *packet, void *data, void *data2)
{
    if (receiving())
        disView::viewControlCb(packet, data, data2);
    return 0;
}

int disMain::getEntityIndex()
{
    return ++lastEntityIndex;
}

int disMain::getOutbEntityIndex()
{
    return ++lastOutbIndex;
}

int disMain::getNumOutbEntities() const
{
    return outbEntities.getNum();
}

int disMain::getNumInbEntities() const
{
    return inbEntities.getNum();
}

ksObject *disMain::getOutbEntity(int i)
{
    if (i < 0 || i >= outbEntities.getNum())
        return nullptr;
    return static_cast<disEntity *>(outbEntities[i])->entityObject;
}

ksObject *disMain::getInbEntity(int i)
{
    if (i < 0 || i >= inbEntities.getNum())
        return nullptr;
    return static_cast<disEntity *>(inbEntities[i])->entityObject;
}

// ------------------------------------------- objects from a model's parts

namespace {
// The node the next static object's data set is built from: a data set
// loads through a builder called by name.
pfNode *partNode = nullptr;
pfNode *partTree(const char *)
{
    return partNode;
}
} // namespace

int disMain::generateStaticObjects(ksObject *model, ksObject *templ, disStaticObjFunc fn, void *data)
{
    ksPart *top = nullptr;
    for (int i = ksGetNumParts(model) - 1; i >= 0 && !top; i--) {
        ksPart *p = ksGetPart(model, i);
        if (p && ksGetPartNumParents(p) == 0)
            top = p;
    }
    if (!top) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Cannot find top part in hierarchy.for object <%s>.", model->getName());
        return 0;
    }
    int counter = 0;
    checkPartForStaticObjects(model, top, templ, fn, data, &counter);
    return 1;
}

void disMain::checkPartForStaticObjects(ksObject *model, ksPart *part, ksObject *templ, disStaticObjFunc fn,
                                        void *data, int *counter)
{
    const char *templName = templ->getName() ? templ->getName() : "";
    const char *partName = part->getName() ? part->getName() : "";
    if (strncmp(partName, templName, strlen(templName)) != 0) {
        for (int i = ksGetPartNumChildren(part) - 1; i >= 0; i--)
            checkPartForStaticObjects(model, ksGetPartChild(part, i), templ, fn, data, counter);
        return;
    }
    ksGetPos(part, scratchPos);
    ksObject *obj = ksNewObj();
    if (!obj) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Cannot create object.");
        return;
    }
    ksObjClass(obj, ksGetObjClass(templ));
    disEntity *from = findEntity(templ), *to = findEntity(obj);
    if (from && to)
        to->copyDisInfoFrom(from);
    char name[disEntity::NAME_SIZE + 16];
    snprintf(name, sizeof name, "%s-%d", templName, *counter);
    ksName(obj, name);
    ksNotify(KS_NFY_DEBUG, 0, "Created object <%s> for part <%s>. ", name, templName);
    ++*counter;
    ksProp(obj, KSOBJ_PARTS, 1.0f);
    ksProp(obj, KSOBJ_CS, 0.0f);
    if (ksDataSet *ds = ksNewDataSet()) {
        ds->setName(name);
        ksAddDataSetBuilder(name, partTree);
        partNode = ksGetPartPfNode(part);
        ksObjDS(obj, ds);
        ksMakeObj(obj, KSOBJ_CLONE);
        partNode = nullptr;
    }
    ksPos(obj, scratchPos);
    for (int i = 0; i < ksGetObjNumFx(templ); i++)
        if (ksFx *fx = getFx(ksGetObjFx(templ, i)))
            ksAddObjFx(obj, fx);
    if (scene)
        ksAddSceneObj(scene, obj);
    ksRemPart(part);
    if (fn)
        fn(templ, obj, data);
}
