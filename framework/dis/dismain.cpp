// The DIS module object: construction, configuration, opening and closing
// of the exercise, names resolved at configuration and scene changes.
#include "dismain.h"

#include "disobserver.h"

#include "dis.h"
#include "disentity.h"
#include "disinbentity.h"
#include "disoutbentity.h"
#include "disrva.h"

#include "ksbase.h"
#include "ksdbm.h"
#include "object.h"
#include "pfpipeline.h"
#include "prlist.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Null until ksInitDIS builds the module.
disMain *gDis = nullptr;

namespace {

// A live packet server on the port takes precedence. Otherwise bit 2 of the flags selects the
// socket that is given a destination, and without that bit only the port and flags are given.
DtSocket *defaultSocket(int port, uint32_t destination, unsigned char flags, int server)
{
    if (server)
        return new DtClientSocket(port);
    if (flags & 2)
        return new DtNetSocket(port, destination, flags);
    return new DtNetSocket(port, flags);
}

disSocketFactory socketFactory = defaultSocket;

} // namespace

// A null factory restores the built-in one. The previous factory is returned so that a test can
// put it back.
disSocketFactory disSetSocketFactory(disSocketFactory factory)
{
    disSocketFactory old = socketFactory;
    socketFactory = factory ? factory : defaultSocket;
    return old;
}

// A null text counts as empty. A text that is too long is cut to size - 1 characters and
// terminated: size 4 and "abcdef" give "abc".
void disCopyText(char *dst, size_t size, const char *text)
{
    if (!text)
        text = "";
    const size_t n = strlen(text);
    if (n < size) {
        memcpy(dst, text, n + 1);
        return;
    }
    ksNotify(KS_NFY_WARN, 0, "DIS: Text <%s> is longer than %d characters; it is cut.", text,
             static_cast<int>(size - 1));
    memcpy(dst, text, size - 1);
    dst[size - 1] = '\0';
}

// Starts disabled (state 0), with identity coordinate matrices, port 3000, fast smoothing over 10
// frames and a 5 s heartbeat. It then registers the module's class callbacks and the object and
// observer hooks.
disMain::disMain()
    : fxClasses(4), fadingFx(4), inbPlayers(4), observers(4), entities(4), inbEntities(4), outbEntities(4),
      inbMappings(4)
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Initializing the DIS module");
    zuVevEzaDudov("DIS");
    scratchPos = ksNewPos();
    // The markings list comes from the shared arena because the draw processes read it.
    markings = pfNewList(4, 20, ksGetSharedArena());
    plLockInit(&markingsLock);

    exConn = nullptr;
    rva = nullptr;
    socket = nullptr;
    sceneName[0] = '\0';
    scene = nullptr;
    configured = 0;
    p2pAddress = 0;
    addressText[0] = '\0';
    port = 3000;
    site = host = exerciseId = 0;
    forceId = 0;
    timeType = 0;
    timeout = 5.0f;
    timeoutGiven = 0;
    groundClamp = 0;
    smoothMode = 1;
    smoothFrames = 10;
    inbTypeSource = 0;
    timeThreshold = 5.0f;
    transThreshold = 1.0f;
    rotThreshold = 5.0f;
    state = 0;
    sendGate = 1;
    orvexAvail = -1;
    useOrvex = 0;
    memset(dbToDis, 0, sizeof dbToDis);
    memset(disToDb, 0, sizeof disToDb);
    for (int i = 0; i < 4; i++)
        dbToDis[i][i] = disToDb[i][i] = 1.0f;
    origin[0] = origin[1] = origin[2] = 0.0;
    // Starting at 1 keeps frameKey away from 0: it gives 2, or 3 with pass-through.
    frameGeneration = 1;
    convert = 1;
    displayMarks = 0;
    for (int i = 0; i < 3; i++)
        markColor[i] = outMarkColor[i] = 0;
    lastEntityIndex = lastOutbIndex = 0;
    memset(heardHosts, 0, sizeof heardHosts);
    openedAt = 0.0;
    hostMoveDue = 0;
    memset(retiredNumber, 0, sizeof retiredNumber);
    memset(retiredAt, 0, sizeof retiredAt);
    retiredNext = 0;
    inbEntityCount = inbObjectCount = inbPlayerCount = 0;
    memset(userFuncs, 0, sizeof userFuncs);

    handle.head.table = nullptr;
    handle.name[0] = '\0';
    classDef = ksNewClassDef();
    // The class id the framework gave the new class definition is stored in the handle's head.
    handle.head.classId = static_cast<ksClassId>(ksGetProp(classDef, KS_CLASSDEF_USER_ID));
    ksAddFunc(classDef, KS_CLASSDEF_SET_PROP, disFnCast<ksFunc>(setDisProp), nullptr);
    ksAddFunc(classDef, KS_CLASSDEF_GET_PROP, disFnCast<ksFunc>(getDisProp), nullptr);
    ksAddFunc(classDef, KS_CLASSDEF_PRINT, disFnCast<ksFunc>(disInfo::printInfo), nullptr);
    ksAddFunc(classDef, KS_CLASSDEF_CONFIG, disFnCast<ksFunc>(configDis), nullptr);
    ksAddFunc(classDef, KS_CLASSDEF_SET_NAME, disFnCast<ksFunc>(setName), nullptr);
    ksAddFunc(classDef, KS_CLASSDEF_ADD_FUNC, disFnCast<ksFunc>(addDisFuncCb), nullptr);
    ksAddFunc(classDef, KS_CLASSDEF_REM_FUNC, disFnCast<ksFunc>(delDisFuncCb), nullptr);
    ksName(classDef, "DIS");

    installMain();
    disEntity::installObject();
    disObserver::installObserver();
    // Objects made after configuration get their configured entity here,
    // observers their (silent) record.
    ksAddClassFunc(KS_OBJECT_CLASS, KS_INIT_CLASS_FUNC, disEntity::newEntity, nullptr);
    ksAddClassFunc(KS_OBSERVER_CLASS, KS_INIT_CLASS_FUNC, disObserver::newObserver, nullptr);

    // Setting KSDIS_EVEN_ATTACHED to a number sets evenAttached; when the variable is unset,
    // evenAttached stays 0.
    const char *even = getenv("KSDIS_EVEN_ATTACHED");
    evenAttached = even ? atoi(even) : 0;
}

disMain::~disMain()
{
    ksDelPos(scratchPos);
    // Each marking owns its position, so the position is freed before the record.
    for (int i = pfGetNum(markings) - 1; i >= 0; i--) {
        disMarking *rec = static_cast<disMarking *>(pfGet(markings, i));
        ksDelPos(rec->pos);
        ksFree(rec);
    }
    pfDelete(markings);
    for (int i = entities.getNum() - 1; i >= 0; i--)
        entities.remove(i);
    // Mapping and bank records are released with ksFree: each bank's entries first, then its list,
    // then the bank.
    for (int i = 0; i < inbMappings.getNum(); i++)
        ksFree(inbMappings[i]);
    for (int i = 0; i < fxClasses.getNum(); i++) {
        disFxClass *c = static_cast<disFxClass *>(fxClasses[i]);
        for (int j = 0; j < c->entries->getNum(); j++)
            ksFree((*c->entries)[j]);
        delete c->entries;
        ksFree(c);
    }
}

// --------------------------------------------------------- configuration

void disMain::configDis()
{
    // The framework's configuration hook carries no module argument, so it goes through gDis.
    if (gDis)
        gDis->configureDis();
}

void disMain::printDisclaimer()
{
    printf("\n"
           "  +--------------------------------------------------+\n"
           "  |  %-46s  |\n"
           "  |  Version 1.00, built %-27s  |\n"
           "  +--------------------------------------------------+\n\n",
           "Kestra DIS module", __DATE__ " " __TIME__);
    fflush(stdout);
}

void disMain::configureDis()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Configuring the DIS module");
    // The banner appears only at the info notify level or a more verbose one.
    if (ksGetNotifyLevel() >= KS_NFY_INFO)
        printDisclaimer();
    // Marked configured before resolving, because enableObjDis and closeDis do nothing for an
    // unconfigured module.
    configured = 1;
    resolveMain();
    setMarkings(displayMarks);
    if (ksGetNotifyLevel() >= KS_NFY_DEBUG)
        disInfo::printInfo(&handle);
    // A non-zero state opens the exercise. Objects and observers are published only if the
    // connection was made.
    if (state != 0) {
        openDis();
        if (exConn) {
            updateDis();
            resolveEntities();
            // Eye points publish from configuration only, once the
            // exercise is open; a later opening publishes objects alone.
            for (int i = 0; i < observers.getNum(); i++)
                static_cast<disObserver *>(observers[i])->enableDis();
        }
    }
}

void disMain::resolveMain()
{
    // The origin comes from the first database manager when there is one; otherwise the previous
    // origin stays.
    ksDbm *dbm = ksGetDbm(0);
    if (dbm)
        ksGetDbmOrigin(dbm, &origin[0], &origin[1], &origin[2]);
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Origin = (%lf,%lf,%lf)", origin[0], origin[1], origin[2]);
    scene = sceneName[0] ? ksFindScene(sceneName) : nullptr;
    if (!scene) {
        // Effects and static objects need a scene; the framework's first
        // one stands in. With none at all they go into no scene.
        if (sceneName[0])
            ksNotify(KS_NFY_WARN, 0, "DIS: Cannot find DIS scene <%s>.", sceneName);
        if (ksGetNumScene() > 0)
            scene = ksGetScene(0);
    }
    computeMatrices();
    resolveFxBank();
    weapons.resolve();
    resolveEntityObjects();
    resolveInbMappings();
    resolveObservers();
}

void disMain::resolveEntityObjects()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Resolving entity objects.");
    for (int i = entities.getNum() - 1; i >= 0; i--)
        static_cast<disEntity *>(entities[i])->resolve();
}

void disMain::resolveInbMappings()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Resolving inbound mappings.");
    for (int i = 0; i < inbMappings.getNum(); i++)
        static_cast<disInbMap *>(inbMappings[i])->resolve();
}

void disMain::resolveObservers()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Resolving observers.");
    for (int i = 0; i < observers.getNum(); i++) {
        disObserver *d = static_cast<disObserver *>(observers[i]);
        d->resolve();
    }
}

// Publishing is stopped only while sending. The record leaves the list only if it was listed, but
// its entity is deleted in any case.
void disMain::removeObserver(disObserver *record)
{
    if (sending())
        record->disableDis();
    const int i = observers.getIndex(record);
    if (i >= 0)
        observers.remove(i);
    delete record->entity;
    record->entity = nullptr;
}

// --------------------------------------------------------- communications

void disMain::openDis()
{
    // Does nothing while disabled or already open, so a repeated call keeps the one connection.
    if (state == 0 || exConn)
        return;
    if (initCommunications() != 0) {
        // Nothing was opened; the module reads off, so the game may ask again.
        state = 0;
        return;
    }
    // The opening time feeds the rule that a station open longer keeps its host number.
    openedAt = DtGetElapsedRealTime();
    hostMoveDue = 0;
    // A host number already heard from another station is changed before anything is sent. If no
    // other number is free, the connection keeps the configured host.
    if (heardHost(host) && moveHost())
        exConn->hostId = static_cast<uint16_t>(host);
    weapons.open();
    addPDUCallbacks();
    // The per-frame update is hooked last, once the connection and callbacks exist.
    ksAddFunc(ksGetSys(), KS_PRESYNC_FUNC, updateDisCb, this);
}

int disMain::parseAddressString()
{
    // Fields the text does not give stay 0, so "10.1" reads as 10.1.0.0. Any field outside 0..255
    // rejects the text and leaves p2pAddress unchanged.
    int a[4] = {0, 0, 0, 0};
    sscanf(addressText, "%d.%d.%d.%d", &a[0], &a[1], &a[2], &a[3]);
    for (int v : a)
        if (v < 0 || v > 255) {
            ksNotify(KS_NFY_WARN, 0, "DIS: Bad point to point address <%s>.", addressText);
            return -1;
        }
    p2pAddress = static_cast<uint32_t>(a[0]) << 24 | static_cast<uint32_t>(a[1]) << 16 |
                 static_cast<uint32_t>(a[2]) << 8 | static_cast<uint32_t>(a[3]);
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Using point to point address %d.", a[0]);
    ksNotify(KS_NFY_DEBUG, 0, "DIS: %d.", a[1]);
    ksNotify(KS_NFY_DEBUG, 0, "DIS: %d.", a[2]);
    ksNotify(KS_NFY_DEBUG, 0, "DIS: %d", a[3]);
    return 0;
}

double disMain::effectiveTimeout() const
{
    // Without the keyword, the timeout is 2.4 heartbeats: a 5 s heartbeat gives 12 s.
    return timeoutGiven ? timeout : 2.4 * timeThreshold;
}

int disMain::initCommunications()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Initializing DIS communications");
    int server = DtPacketServerIsAlive(port);
    uint32_t destination = 0;
    unsigned char flags = 1;
    // With a live packet server, the socket becomes its client and the point-to-point address is
    // not used.
    if (server) {
        ksNotify(KS_NFY_WARN, 0, "Point-to-Point not available with ClientSocket. Address ignored.");
    } else if (sending()) {
        p2pAddress = 0;
        if (addressText[0] && parseAddressString() != 0)
            return -1;
        destination = htonl(p2pAddress);
        flags = 3;
    }
    // A socket that cannot be made is this module's failure to report, not
    // a reason to end the program.
    const int savedAction = DtNetSocket::initErrorAction;
    DtNetSocket::initErrorAction = 1;
    DtSocket *s = socketFactory(port, destination, flags, server);
    DtNetSocket::initErrorAction = savedAction;
    // A socket that was made but reports not ok is deleted, so nothing is kept and openDis leaves
    // the module off.
    if (!s || !s->DtOk()) {
        delete s;
        ksNotify(KS_NFY_WARN, 0, "DIS: Cannot open DIS communications on port %d.", port);
        return -1;
    }
    socket = s;
    // A sending station does not use exercise 0; it is raised to 1.
    if (sending() && exerciseId == 0)
        exerciseId = 1;
    exConn = new DtExerciseConn(socket, exerciseId, site, host);
    DtTimeInit();
    DtSetSimTime(getAbsTime());
    const double t = effectiveTimeout();
    // For example, a given timeout of 4 s with a 5 s heartbeat is warned about.
    if (t <= timeThreshold)
        ksNotify(KS_NFY_WARN, 0, "DIS: Time-out %g s is not above the heartbeat %g s.", t,
                 static_cast<double>(timeThreshold));
    // Only a receiving module builds the remote-entity table.
    if (receiving()) {
        ksNotify(KS_NFY_DEBUG, 0, "DIS: Initializing inbound entity list.");
        rva = new disRva(exConn);
    }
    exConn->heartbeat = timeThreshold;
    exConn->translationThreshold = transThreshold;
    // The rotation threshold is kept in degrees and handed over in radians: 5 degrees is about
    // 0.0873.
    exConn->rotationThreshold = rotThreshold * (M_PI / 180.0);
    return 0;
}

void disMain::addPDUCallbacks()
{
    exConn->addCallback(DtViewControlPduKind, disView::viewControlCb, nullptr, nullptr);
    exConn->addPduCallback(DtFirePduKind, disWeapons::fireControlCb, nullptr);
    exConn->addPduCallback(DtDetonationPduKind, disWeapons::detonationControlCb, nullptr);
}

void disMain::removePDUCallbacks()
{
    if (!exConn)
        return;
    exConn->removeCallback(DtViewControlPduKind, disView::viewControlCb, nullptr, nullptr);
    exConn->removePduCallback(DtFirePduKind, disWeapons::fireControlCb, nullptr);
    exConn->removePduCallback(DtDetonationPduKind, disWeapons::detonationControlCb, nullptr);
}

// Undoes openDis in reverse order. Callbacks are removed and outbound entities deleted while the
// connection still exists; then the table, the connection and last the socket the connection was
// made on go.
void disMain::closeDis()
{
    if (!configured || state == 0 || !exConn)
        return;
    removePDUCallbacks();
    weapons.close();
    removeEntities();
    delete rva;
    rva = nullptr;
    delete exConn;
    exConn = nullptr;
    delete socket;
    socket = nullptr;
    // The user's Fire, Detonation and View Control registrations went with
    // the connection.
    for (int kind : {KSDIS_FIRE_PDU_FUNC, KSDIS_DET_PDU_FUNC, KSDIS_VIEW_RAW_FUNC})
        userFuncs[userFuncSlot(kind)] = {nullptr, nullptr};
    ksDelFunc(ksGetSys(), KS_PRESYNC_FUNC, updateDisCb, this);
}

// Ignored while disabled or for the scene already set. When a scene is left while a table exists,
// each inbound player's entity is removed through the table.
void disMain::newScene(ksScene *s)
{
    if (state == 0 || s == scene)
        return;
    if (scene && rva) {
        // Through the table, which lists them: deleted under it, its next
        // walk would reach freed entities.
        for (int i = inbPlayers.getNum() - 1; i >= 0; i--) {
            disInbEntity *e = static_cast<disInbPlayer *>(inbPlayers[i])->inbEntity;
            rva->removeAndDelete(e, nullptr);
        }
        printf("NOT FULLY IMPLEMENTED YET!!! \n");
    }
    scene = s;
}

void disMain::resolveEntities()
{
    // Only a sending module publishes. Each entity with sending enabled and a resolved object gets
    // an outbound entity.
    if (!sending())
        return;
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Resolving outbound DIS entities.");
    for (int i = 0; i < entities.getNum(); i++) {
        disEntity *e = static_cast<disEntity *>(entities[i]);
        if (e->sendEnabled && e->entityObject)
            enableObjDis(e->entityObject);
    }
}

void disMain::removeEntities()
{
    // Walks from the end, so an entity that leaves the list on deletion does not shift the ones
    // still to visit.
    for (int i = outbEntities.getNum() - 1; i >= 0; i--)
        delete static_cast<disOutbEntity *>(outbEntities[i]);
}

// Refuses an object already published or one without a configured entity; otherwise the new
// outbound entity starts sending.
void disMain::enableObjDis(ksObject *object)
{
    if (!configured || !sending() || !object)
        return;
    if (findOutbEntity(object)) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Trying to re-enable DIS on enabled DIS object.");
        return;
    }
    disEntity *e = findEntity(object);
    if (!e) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Can't find DIS entity for object <%s>.", object->getName());
        return;
    }
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Creating outbound entity for <%s>.", object->getName());
    disOutbEntity *out = new disOutbEntity(e);
    if (!out) {
        ksNotify(KS_NFY_WARN, 0, "Failure in entity creation.");
        return;
    }
    out->enableDis();
}

void disMain::disableObjDis(ksObject *object)
{
    if (!configured || !sending())
        return;
    // Only the first outbound entity found for the object is deleted.
    for (int i = outbEntities.getNum() - 1; i >= 0; i--) {
        disOutbEntity *e = static_cast<disOutbEntity *>(outbEntities[i]);
        if (e->entityObject == object) {
            delete e;
            return;
        }
    }
}





// ------------------------------------------------------------------ flat

int ksInitDIS(void)
{
    // A second call is refused, so the one module in the shared arena is not replaced.
    if (gDis) {
        ksNotify(KS_NFY_WARN, 0, "DIS module already initialized.");
        return -1;
    }
    // The module is built in shared arena memory because the draw processes read its fields.
    void *block = ksMalloc(sizeof(disMain), ksGetSharedArena());
    if (!block) {
        ksNotify(KS_NFY_WARN, 0, "Cannot initialize DIS module.");
        return -1;
    }
    gDis = new (block) disMain;
    return 0;
}

void *ksGetDIS(void)
{
    // Callers get the handle, not the module; the result is null before initialization.
    return gDis ? &gDis->handle : nullptr;
}

ksClassDef *ksGetDISClassDef(void)
{
    return gDis ? gDis->classDef : nullptr;
}
