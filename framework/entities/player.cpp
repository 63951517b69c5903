// Players: the per-frame placement by reference frame, the ground clamp,
// deferred deletion, configuration, the "player" paragraph, copies and
// printing.
#include "player.h"

#include "CCallbackList.h"
#include "CStrList.h"
#include "dbm.h"
#include "isect.h"
#include "kshooks.h"
#include "motion.h"
#include "object.h"
#include "observ.h"
#include "system.h"
#include "volume.h"

#include <cstdio>
#include <cstring>

// Class state: 0 until initClass, 1 once the class is set up, 2 after configureAll. The
// constructor refuses to register a player at 0, and configureAll only runs at 1, so it resolves
// names and hooks updateAll at most once.
int ksPlayer::plyrstate = 0;

namespace {
// Class list of every player built after initClass, in creation order. Each constructor adds
// itself and each destructor removes itself, so get(i) and getNum() always reflect the live
// players.
ksList *players;
// Players that have ever had an object-removed callback (and live).
int removalWatchers;
// Player the ADF reader is filling: set by each "player" paragraph, and every later keyword goes
// to it. The destructor clears it so the reader never writes into a freed player.
ksPlayer *current;
// Callbacks run as a player is marked or destroyed, so other layers can drop it; an empty member
// means no callback.
ksPlayerDeleteHooks deleteHooks;
// The reader's remembered triples: they carry over between paragraphs.
double refPoint[3], refAngles[3], posPoint[3], posAngles[3];

// Scan tokens handed to defineAdf; installAdf binds each keyword to one of these.
enum {
    kTokPlayer = 1000,
    kTokState = 1001,
    kTokType = 1002,
    kTokClassnum = 1003,
    kTokRepresent = 1004,
    kTokTeam = 1005,
    kTokCsref = 1007,
    kTokObsref = 1008,
    kTokPlyrref = 1009,
    kTokCsrefpos = 1010,
    kTokCsrefeuler = 1011,
    kTokObjname = 1012,
    kTokMotstate = 1013,
    kTokMotname = 1014,
    kTokPosition = 1015,
    kTokEuler = 1016,
    kTokVolume = 1017,
    kTokIsector = 1018
};

// Gives "" for a null entity or one without a name, so the notify and printf formats always get a
// string.
const char *nameOf(const ksCommon *c)
{
    return c && c->getName() ? c->getName() : "";
}

ksCommon *findHook(const char *name)
{
    return ksPlayer::find(name);
}

// Entity hook: answers only for a player-class id and counts 0 for anything else, so callers may
// pass any entity.
int numObjHook(ksCommon *p)
{
    return p && p->getId() == KS_PLAYER_CLASS ? static_cast<ksPlayer *>(p)->getNumObj() : 0;
}

ksCommon *objHook(ksCommon *p, int i)
{
    return p && p->getId() == KS_PLAYER_CLASS ? reinterpret_cast<ksCommon *>(static_cast<ksPlayer *>(p)->getObj(i))
                                              : nullptr;
}

// Installed as the player's object-delete hook in _ksRegisterPlayers.
void objectDeleted(ksObject *obj)
{
    ksPlayer::handleDelete(obj);
}

// Walks from the end and detaches the deleted motion from every player using it; setMot(nullptr)
// also zeroes the motion state, so update stops reading it.
void motionDeleted(ksMotion *m)
{
    for (int i = ksPlayer::getNum() - 1; i >= 0; i--) {
        ksPlayer *p = ksPlayer::get(i);
        if (p && p->getMot() == m)
            p->setMot(nullptr);
    }
}

// Adds the six components one by one, angles included, with no wrapping: own (1,0,0, 10,0,0) plus
// ref (5,5,0, 350,0,0) gives (6,5,0, 360,0,0).
void sumInto(ksPosition &out, const double a[6], const double b[6])
{
    out.set(a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3], a[4] + b[4], a[5] + b[5]);
}

void positionOf(const ksPosition &p, double v[6])
{
    p.get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
}
} // namespace

ksPlayerDeleteHooks _ksGetPlayerDeleteHooks(void)
{
    return deleteHooks;
}

void _ksPlayerDeleteHooks(const ksPlayerDeleteHooks *hooks)
{
    // A null argument clears every hook instead of leaving the old ones in place.
    deleteHooks = hooks ? *hooks : ksPlayerDeleteHooks{};
}

// ---------------------------------------------------------------- class

int ksPlayer::initClass()
{
    // The list is made only once, so calling initClass again keeps the players already registered;
    // installAdf likewise skips keywords already registered.
    if (!players) {
        players = new ksList(10);
        if (players)
            players->setKeepOrder(1);
    }
    installAdf();
    plyrstate = 1;
    return 0;
}

ksPlayer *ksPlayer::find(const char *name)
{
    return static_cast<ksPlayer *>(ksCommon::find(players, name));
}

ksPlayer *ksPlayer::get(int i)
{
    // Bounds-checked, giving null out of range; updateAll relies on this when i - 2 * kHop or i -
    // kHop falls below zero.
    return players && i >= 0 && i < players->getNum() ? static_cast<ksPlayer *>((*players)[i]) : nullptr;
}

int ksPlayer::getNum()
{
    return players ? players->getNum() : 0;
}

// A crowd's players and their objects lie all over the arena, and with
// thousands of them the walk waited on memory at every step. Each player is
// asked for some players ahead of its turn, and its objects once the player
// has arrived. What is looked ahead to is read from the class list afresh
// at every step, so a player that an update deleted is never touched.
void ksPlayer::updateAll(void *, void *)
{
    // With i = 20 one step prefetches player 12's fields and player 16's objects, then updates
    // player 20. The walk runs from the end because an update can delete its player; in this
    // order-keeping list, removing an entry shifts only players already updated.
    constexpr int kHop = 4;
    for (int i = getNum() - 1; i >= 0; i--) {
        if (const ksPlayer *ahead = get(i - 2 * kHop))
            ahead->prefetchUpdate();
        if (const ksPlayer *ahead = get(i - kHop))
            ahead->prefetchObjects();
        if (ksPlayer *p = get(i))
            p->update();
    }
}

void ksPlayer::prefetchUpdate() const
{
    prefetchPos();
    __builtin_prefetch(&csRef);
    // One prefetch per 64-byte step across the whole world position, so a position spanning
    // several such lines is fetched completely.
    for (const char *p = reinterpret_cast<const char *>(&wcsPos); p < reinterpret_cast<const char *>(&wcsPos + 1);
         p += 64)
        __builtin_prefetch(p);
    __builtin_prefetch(&volume);
    __builtin_prefetch(&objects);
    __builtin_prefetch(&motion);
    __builtin_prefetch(&isects);
}

void ksPlayer::prefetchObjects() const
{
    for (int i = 0; i < objects.getNum(); i++)
        if (const ksObject *o = getObj(i))
            o->prefetchPos();
}

// The null case and the watcher case visit every player, so each one's removed callbacks fire.
// Otherwise the object's held count and holder let only the holders be searched.
void ksPlayer::handleDelete(ksObject *obj)
{
    // Only the players that hold it: a scan of every player for every
    // deleted object made a crowd's churn quadratic.
    // Every player hears of it while any has asked to (its removed
    // callbacks run, holding the object or not).
    if (!obj || removalWatchers > 0) {
        for (int i = 0; i < getNum(); i++)
            get(i)->remove(obj);
        return;
    }
    if (obj->getHeldCount() == 0)
        return;
    if (auto *p = static_cast<ksPlayer *>(obj->getHeldBy())) {
        // Loops because the same object may sit in the list more than once; it stops when the
        // holder no longer has it or the count reaches zero.
        while (obj->getHeldCount() > 0 && p->objects.getIndex(obj) >= 0)
            p->remove(obj);
        return;
    }
    // No recorded holder: scan the players, but stop as soon as the held count shows that nobody
    // holds it any more.
    for (int i = 0; i < getNum() && obj->getHeldCount() > 0; i++) {
        ksPlayer *p = get(i);
        while (p->objects.getIndex(obj) >= 0)
            p->remove(obj);
    }
}

// Clears every reference to the departing player, so no later update reads its world position.
void ksPlayer::handleDelete(ksPlayer *gone)
{
    for (int i = 0; i < getNum(); i++)
        if (get(i)->plyrRef == gone)
            get(i)->setPlyrRef(nullptr);
}

// Turns the names the ADF reader stored into entity pointers. It must run after the objects,
// observers, motions, volumes and isectors exist; the lookups here find only what already exists.
int ksPlayer::configureAll()
{
    if (plyrstate != 1) {
        ksNotify(KS_NFY_WARN, 0, "ksConfigPlyr: player descriptors not initialized");
        return 0;
    }
    if (getNum() == 0)
        ksNotify(KS_NFY_INFO, 0, "ksConfigPlyr: No Players defined");
    for (int i = 0; i < getNum(); i++) {
        ksPlayer *p = get(i);
        // Unknown object names only produce a note; the player keeps going without them.
        for (int k = 0; p->objNames && k < p->objNames->getNum(); k++) {
            const char *name = p->objNames->get(k);
            if (ksObject *o = ksObject::find(name)) {
                ksNotify(KS_NFY_INFO, 0, "Adding \"%s\" object to Player", name);
                p->add(o);
            } else {
                ksNotify(KS_NFY_NOTE, 0, "ksConfigPlyrs: Can't find object \"%s\" for Player \"%s\"", name,
                         nameOf(p));
            }
        }
        // The names record exists only if some name keyword was read; it is zero-filled, so a name
        // that was never given is an empty string and its lookup is skipped.
        const AdfNames *n = p->names;
        if (n && n->observRef[0])
            p->observRef = ksObserver::find(n->observRef);
        if (n && n->plyrRef[0])
            p->plyrRef = find(n->plyrRef);
        if (n && n->motion[0])
            p->motion = ksMotion::find(n->motion);
        if (n && n->volume[0]) {
            p->volume = ksVolume::find(n->volume);
            if (!p->volume)
                ksNotify(KS_NFY_NOTE, 0, "ksConfigPlayers: No volume defined for Player: \"%s\"", nameOf(p));
        }
        for (int k = 0; p->isectNames && k < p->isectNames->getNum(); k++) {
            const char *name = p->isectNames->get(k);
            if (ksIsector *is = ksIsector::find(name)) {
                ksNotify(KS_NFY_INFO, 0, "Adding \"%s\" isector to Player", name);
                p->isects.add(is);
            } else {
                ksNotify(KS_NFY_NOTE, 0, "ksConfigPlyrs: Can't find isector \"%s\" for Player \"%s\"", name,
                         nameOf(p));
            }
        }
        ksNotify(KS_NFY_INFO, 0, "Configuring player \"%s\" ", nameOf(p));
    }
    // Moving to state 2 makes a second call return early, so updateAll is added to the postframe
    // list once.
    plyrstate = 2;
    if (ksCommon::gSystem)
        ksCommon::gSystem->addFunc(KS_POSTFRAME_FUNC, updateAll, nullptr);
    return 0;
}

// ---------------------------------------------------------------- instance

ksPlayer::ksPlayer(const ksPlayer *src)
    : ksCPos(KS_PLAYER_CLASS, src), classNum(0), type(0), team(0), represent(0), csRef(0), groundHeight(0.0f),
      observRef(nullptr), plyrRef(nullptr), volume(nullptr), objNames(nullptr), objects(4), motState(0),
      motion(nullptr), isectNames(nullptr), isects(4), addedFuncs(nullptr), removedFuncs(nullptr)
{
    // Returns before madeInClass is set and before the list add; ksNewPlyr checks usable() and
    // deletes a player it rejects.
    if (plyrstate == 0) {
        ksNotify(KS_NFY_WARN, 0, "ksNewPlyr: player class not initialized");
        return;
    }
    madeInClass = true;
    // Copies only from a usable source; a fresh player gets every represent bit set.
    if (src && src->usable())
        localCopy(*src);
    else
        represent = 0xffffffffu;
    if (players)
        players->add(this);
    initInstance();
}

ksPlayer::~ksPlayer()
{
    // A player marked for deletion has let go of everything already.
    if (usable() && !(getChangeFlags() & KSPLYR_DELETE_PENDING)) {
        ksObserver::handleDeletePlayer(this);
        if (deleteHooks.envfx)
            deleteHooks.envfx(this);
        handleDelete(this);
        // Deleted outright it lets go of the isectors too, as markDelete
        // does: none keeps it as a target.
        if (deleteHooks.isector)
            deleteHooks.isector(this);
    }
    // Releases the held count on each object, matching the noteHeld in add.
    for (int i = 0; i < objects.getNum(); i++)
        if (ksObject *o = getObj(i))
            o->noteReleased();
    // Keeps the watcher count in step, so handleDelete can use its fast path again once no live
    // player watches removals.
    if (watchesRemovals)
        removalWatchers--;
    if (players)
        players->remove(this);
    if (current == this)
        current = nullptr;
    delete refPos;
    refPos = nullptr;
    delete isectNames;
    delete objNames;
    delete addedFuncs;
    delete removedFuncs;
    if (names)
        ksFree(names);
    names = nullptr;
}

ksPlayer::AdfNames *ksPlayer::adfNames()
{
    // Allocated on first use, zero-filled, from the shared arena; the destructor frees it with
    // ksFree.
    if (!names)
        names = static_cast<AdfNames *>(ksCalloc(sizeof(AdfNames), ksGetSharedArena()));
    return names;
}

const ksPosition &ksPlayer::csRefPos() const
{
    // With no reference position set, callers read a default-built position that lives for the
    // whole program.
    static const ksPosition none;
    return refPos ? *refPos : none;
}

ksPosition *ksPlayer::ownRefPos()
{
    if (!refPos)
        refPos = new ksPosition;
    return refPos;
}

// A name list or callback list, made with its first entry.
template <class List> static List *madeList(List *&list, int capacity)
{
    // Makes the list only when the pointer is null, so an existing list and its entries are kept.
    if (!list)
        list = new List(capacity);
    return list;
}

// Copies settings, references and name lists but not objects, isectors, motion, motion state,
// callbacks or the names record; a copy is resolved again by configureAll or filled in by the
// caller.
void ksPlayer::localCopy(const ksPlayer &src)
{
    if (&src == this)
        return;
    classNum = src.classNum;
    type = src.type;
    team = src.team;
    represent = src.represent;
    csRef = src.csRef;
    observRef = src.observRef;
    plyrRef = src.plyrRef;
    // The reference position is copied into storage this player owns. If the source has none, ours
    // is dropped, so both read the same default.
    if (src.refPos) {
        if (ksPosition *r = ownRefPos())
            *r = *src.refPos;
    } else {
        delete refPos;
        refPos = nullptr;
    }
    wcsPos = src.wcsPos;
    groundHeight = src.groundHeight;
    volume = src.volume;
    if (src.isectNames && madeList(isectNames, 2))
        *isectNames = *src.isectNames;
    if (src.objNames && madeList(objNames, 4))
        *objNames = *src.objNames;
}

ksPlayer &ksPlayer::operator=(const ksPlayer &src)
{
    ksCPos::operator=(static_cast<const ksCPos &>(src));
    localCopy(src);
    return *this;
}

ksCommon &ksPlayer::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // Assigning from another class only warns and leaves this player unchanged.
    if (src.getId() != KS_PLAYER_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return operator=(static_cast<const ksPlayer &>(src));
}

// Drops every outside reference now, but the object itself survives until its next update, which
// sees the flag and deletes it. The destructor then skips the hooks already run here.
void ksPlayer::markDelete()
{
    handleDelete(this);
    ksObserver::handleDeletePlayer(this);
    if (deleteHooks.envfx)
        deleteHooks.envfx(this);
    if (deleteHooks.isector)
        deleteHooks.isector(this);
    setChangeFlags(getChangeFlags() | KSPLYR_DELETE_PENDING);
}

int ksPlayer::add(ksObject *obj)
{
    // The held count grows only when the list accepts the object, but the added callbacks run
    // either way; the result is always 0.
    if (objects.add(obj) >= 0)
        obj->noteHeld(this);
    if (addedFuncs)
        addedFuncs->callAllChild(this, obj);
    return 0;
}

int ksPlayer::remove(ksObject *obj)
{
    // A list remove returning 0 is taken as the object leaving, which releases one held count; the
    // removed callbacks run even when it was not held, which handleDelete's watcher path relies
    // on.
    if (objects.remove(obj) == 0)
        obj->noteReleased();
    if (removedFuncs)
        removedFuncs->callAllChild(this, obj);
    return 0;
}

ksObject *ksPlayer::getObj(int i) const
{
    return i >= 0 && i < objects.getNum() ? static_cast<ksObject *>(objects[i]) : nullptr;
}

ksIsector *ksPlayer::getIsect(int i) const
{
    return listAt<ksIsector>(&isects, i);
}

ksIsector *ksPlayer::findIsect(int method) const
{
    // Returns the first isector whose method matches, or null; groundClamp uses it to find the
    // height-above-terrain one.
    for (int i = 0; i < isects.getNum(); i++) {
        ksIsector *is = getIsect(i);
        if (is && is->getMethod() == method)
            return is;
    }
    return nullptr;
}

void ksPlayer::setMot(ksMotion *m)
{
    motion = m;
    // Keeps the motion state in step: 1 with a motion, 0 without, and update follows the motion
    // only when both are set.
    setProp(KSPLYR_MOTSTATE, m ? 1.0f : 0.0f);
}

void ksPlayer::setCSRef(const ksPosition *pos)
{
    if (pos)
        if (ksPosition *r = ownRefPos())
            *r = *pos;
}

void ksPlayer::getCSRef(ksPosition *out) const
{
    if (out)
        *out = csRefPos();
}

void ksPlayer::getWCSPos(ksPosition *out) const
{
    if (out)
        *out = wcsPos;
}

int ksPlayer::addFunc(int type, ksFunc fn, void *data)
{
    if (type != KSPLYR_OBJ_ADDED && type != KSPLYR_OBJ_REMOVED)
        return ksCPos::addFunc(type, fn, data);
    // Only the two object callback types are kept here; every other type goes to the base class.
    ksCallbackList *l = type == KSPLYR_OBJ_ADDED ? madeList(addedFuncs, 2) : madeList(removedFuncs, 2);
    // The first removed callback registers the player as a watcher, and watchesRemovals makes that
    // count once per player.
    if (l && l == removedFuncs && !watchesRemovals) {
        watchesRemovals = true;
        removalWatchers++;
    }
    // The result is -2 when the list cannot be made.
    return l ? l->add(reinterpret_cast<ksCallback3Func>(reinterpret_cast<void (*)()>(fn)), data) : -2;
}

int ksPlayer::remFunc(int type, ksFunc fn, void *data)
{
    if (type != KSPLYR_OBJ_ADDED && type != KSPLYR_OBJ_REMOVED)
        return ksCPos::remFunc(type, fn, data);
    ksCallbackList *l = type == KSPLYR_OBJ_ADDED ? addedFuncs : removedFuncs;
    // No list yet: nothing was registered, as an empty list answers.
    return l ? l->remove(reinterpret_cast<ksCallback3Func>(reinterpret_cast<void (*)()>(fn)), data) : -1;
}

int ksPlayer::setProp(int token, float value)
{
    switch (token) {
    // Any non-zero value enables the player; the integer properties go through _ksPropInt.
    case KSPLYR_STATE: setEnabled(value != 0.0f); return 0;
    case KSPLYR_TYPE: type = _ksPropInt(value); return 0;
    case KSPLYR_CLASSNUM: classNum = _ksPropInt(value); return 0;
    case KSPLYR_TEAM: team = _ksPropInt(value); return 0;
    case KSPLYR_CSREF: csRef = _ksPropInt(value); return 0;
    case KSPLYR_MOTSTATE: motState = _ksPropInt(value); return 0;
    default: return ksCPos::setProp(token, value);
    }
}

float ksPlayer::getProp(int token)
{
    switch (token) {
    case KSPLYR_STATE: return static_cast<float>(getEnabled());
    case KSPLYR_TYPE: return static_cast<float>(type);
    case KSPLYR_CLASSNUM: return static_cast<float>(classNum);
    case KSPLYR_TEAM: return static_cast<float>(team);
    case KSPLYR_CSREF: return static_cast<float>(csRef);
    case KSPLYR_MOTSTATE: return static_cast<float>(motState);
    default: return ksCPos::getProp(token);
    }
}

void ksPlayer::ownPosition(double v[6]) const
{
    positionOf(posValue(), v);
}

// A height-above-terrain isector keeps the player its z offset above the
// ground, along the local up, and the motion carries on from there.
void ksPlayer::groundClamp()
{
    // The clamp works only when a height-above-terrain isector exists and gives exactly one %Z
    // result.
    ksIsector *hat = findIsect(KSIS_HAT);
    double z = 0.0;
    if (!hat || hat->getResult("%Z", &z) != 1)
        return;
    ksDbm *dbm = ksDbm::get(0);
    double x, y, zz, h, p, r;
    if (dbm)
        dbm->getENUPosVec(&wcsPos, &x, &y, &zz, &h, &p, &r);
    else
        wcsPos.get(&x, &y, &zz, &h, &p, &r);
    const double zOffset = hat->getProp(KSIS_ZOFFSET);
    // At or above the offset only the ground height is recorded; the position is left alone.
    if (z >= zOffset) {
        groundHeight = static_cast<float>(z);
        return;
    }
    float up[3] = {0.0f, 0.0f, 1.0f};
    if (dbm)
        dbm->getUpVec(x, y, zz, up);
    // With an offset of 2 and a result of 0.5 the player rises 1.5 along the up vector. Pitch and
    // roll are zeroed and the heading is kept, and the motion is moved too so its next frame
    // starts from the corrected spot.
    const double lift = zOffset - z;
    x += lift * up[0];
    y += lift * up[1];
    zz += lift * up[2];
    if (dbm)
        dbm->setENUPosVec(&wcsPos, x, y, zz, h, 0.0, 0.0);
    else
        wcsPos.set(x, y, zz, h, 0.0, 0.0);
    setPos(&wcsPos);
    if (motion)
        motion->setPos(&wcsPos);
}

int ksPlayer::update()
{
    // Deferred deletion from markDelete happens here, inside updateAll's walk from the end.
    if (getChangeFlags() & KSPLYR_DELETE_PENDING) {
        ksDelete(this);
        return 0;
    }
    if (!getEnabled())
        return 0;
    // A live motion sets the player's own position before the reference frame is applied.
    if (motion && motState)
        setPos(&motion->posValue());
    double before[6], own[6], ref[6];
    // Snapshot for the moved test below, taken before the reference frame and the clamp change the
    // world position.
    positionOf(wcsPos, before);
    ownPosition(own);
    // The world position is the own position alone or added to an observer, a player or a stored
    // position. An unknown frame value leaves last frame's position.
    switch (csRef) {
    case KSPLYR_ABSOLUTE: wcsPos = posValue(); break;
    case KSPLYR_OBSERVER:
        // A missing reference returns early, leaving the change flags set and the volume and
        // objects where they were.
        if (!observRef) {
            ksNotify(KS_NFY_NOTE, 0, "ksUpdatePlyr: No observer reference defined");
            return 0;
        }
        observRef->getPos(&ref[0], &ref[1], &ref[2], &ref[3], &ref[4], &ref[5]);
        sumInto(wcsPos, own, ref);
        break;
    case KSPLYR_PLAYER:
        if (!plyrRef) {
            ksNotify(KS_NFY_NOTE, 0, "ksUpdatePlyr: No player reference defined");
            return 0;
        }
        positionOf(plyrRef->wcsPos, ref);
        sumInto(wcsPos, own, ref);
        break;
    case KSPLYR_POSITION:
        positionOf(csRefPos(), ref);
        sumInto(wcsPos, own, ref);
        break;
    default: break;
    }
    // Isectors run on the new world position before the clamp, so the clamp reads this frame's
    // height result.
    if (isects.getNum() > 0)
        ksIsector::processIsectList(&isects, &wcsPos);
    groundClamp();
    // The volume follows the world position whenever that moved, also when
    // only the reference did.
    double after[6];
    positionOf(wcsPos, after);
    // Bytewise comparison: any change in any component, however small, counts as moved.
    const bool moved = memcmp(before, after, sizeof after) != 0;
    if (volume && ((getChangeFlags() & KSPLYR_POS_CHANGED) || moved))
        volume->setPos(&wcsPos);
    for (int i = 0; i < objects.getNum(); i++)
        if (ksObject *o = getObj(i))
            o->setPos(&wcsPos);
    // Cleared only after the volume check above has read the position-changed flag.
    setChangeFlags(0);
    return ksCommon::update();
}

void ksPlayer::printBody()
{
    ksCPos::printBody();
    printf("\tType    : %d\n", type);
    printf("\tClass   : %d\n", classNum);
    printf("\tTeam    : %d\n", team);
    printf("\tRepres  : %08x\n", represent);
    printf("\tCS Ref  : ");
    switch (csRef) {
    case KSPLYR_ABSOLUTE: printf("Absolute\n"); break;
    case KSPLYR_OBSERVER:
        printf("Observer: ");
        // The format is chosen by pointer, so a null reference prints NULL and a nameless one
        // prints an empty line.
        printf(observRef ? "%s\n" : "NULL\n", nameOf(observRef));
        break;
    case KSPLYR_PLAYER:
        printf("Player: ");
        printf(plyrRef ? "%s\n" : "NULL\n", nameOf(plyrRef));
        break;
    case KSPLYR_POSITION: {
        float v[6];
        csRefPos().get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        printf("Position:\n");
        printf("x %.3f  y %.3f  z %.3f  h %.3f  p %.3f  r %.3f\n", v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    }
    default: printf("<Unknown>\n"); break;
    }
    if (volume)
        printf("\tVolume: \"%s\"\n", nameOf(volume));
    printf("\tObjects: %d\n", objects.getNum());
    for (int i = 0; i < objects.getNum(); i++)
        printf("\t  Object: \"%s\"\n", nameOf(reinterpret_cast<ksCommon *>(getObj(i))));
    printf("\tIsectors: %d\n", isects.getNum());
    for (int i = 0; i < isects.getNum(); i++)
        printf("\t  Isector: \"%s\"\n", nameOf(getIsect(i)));
}

// ---------------------------------------------------------------- ADF

int ksPlayer::installAdf()
{
    // An existing "isector" keyword means the class and its keywords were installed already, so
    // registering twice is avoided.
    if (_ksGetScanKeywordClass("player", "isector"))
        return 0;
    int r = ksAddScanClass("player", kTokPlayer, defineAdf, 1, KS_ARG_STRING);
    if (r != 0) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'player' class callback", r);
        return r;
    }
    const int I = KS_ARG_INT, U = KS_ARG_UINT, D = KS_ARG_DOUBLE, S = KS_ARG_STRING, F = KS_ARG_FLOAT;
    struct Kw {
        const char *word;
        int token;
        int n;
        int type;
    };
    static const Kw kws[] = {{"state", kTokState, 1, I},        {"type", kTokType, 1, I},
                             {"classnum", kTokClassnum, 1, I},  {"represent", kTokRepresent, 1, U},
                             {"team", kTokTeam, 1, I},          {"csref", kTokCsref, 1, I},
                             {"obsref", kTokObsref, 1, S},      {"plyrref", kTokPlyrref, 1, S},
                             {"csrefpos", kTokCsrefpos, 3, D},  {"csrefeuler", kTokCsrefeuler, 3, D},
                             {"motstate", kTokMotstate, 1, I},  {"motname", kTokMotname, 1, S},
                             {"position", kTokPosition, 3, D},  {"euler", kTokEuler, 3, D},
                             {"volume", kTokVolume, 1, S},      {"isector", kTokIsector, 1, S}};
    for (const Kw &k : kws) {
        const int t = k.type;
        // Each table keyword takes one value or a triple, all of the same type.
        r = k.n == 1 ? ksAddScanKeyword("player", k.token, k.word, defineAdf, 1, t)
                     : ksAddScanKeyword("player", k.token, k.word, defineAdf, 3, t, t, t);
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    // objname takes a string and three floats; defineAdf reads only the string.
    r = ksAddScanKeyword("player", kTokObjname, "objname", defineAdf, 4, S, F, F, F);
    if (r != 0)
        ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' keyword callback", r, "objname");
    return r;
}

int ksPlayer::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokPlayer) {
        // Each "player" paragraph makes a new player and makes it current, even with no name.
        current = ksNewPlyr();
        if (current)
            current->setName(argc >= 1 && args[0].s ? args[0].s : "");
        return 0;
    }
    if (!current) {
        _ksAdfFault("ksDefinePlyr: keyword before any \"player\" paragraph");
        return -1;
    }
    ksPlayer *p = current;
    switch (token) {
    case kTokState:
        p->setEnabled(args[0].i);
        p->setChangeFlags(p->getChangeFlags() | 0x1);
        return 0;
    case kTokType: p->type = args[0].i; return 0;
    case kTokClassnum: p->classNum = args[0].i; return 0;
    case kTokRepresent: p->represent = args[0].u; return 0;
    case kTokTeam: p->team = args[0].i; return 0;
    case kTokCsref: p->csRef = args[0].i; return 0;
    case kTokObsref:
        if (AdfNames *n = p->adfNames())
            _ksCopyName(n->observRef, args[0].s, NameSize);
        return 0;
    case kTokPlyrref:
        if (AdfNames *n = p->adfNames())
            _ksCopyName(n->plyrRef, args[0].s, NameSize);
        return 0;
    case kTokCsrefpos:
    case kTokCsrefeuler: {
        // Each keyword sets one triple in the file-scope store and rebuilds the reference from
        // both. If player A gives csrefpos 1 2 3 and player B gives only csrefeuler 90 0 0, B's
        // reference is (1,2,3, 90,0,0).
        double *t = token == kTokCsrefpos ? refPoint : refAngles;
        for (int i = 0; i < 3; i++)
            t[i] = args[i].d;
        if (ksPosition *r = p->ownRefPos())
            r->set(refPoint[0], refPoint[1], refPoint[2], refAngles[0], refAngles[1], refAngles[2]);
        return 0;
    }
    case kTokObjname:
        if (args[0].s && madeList(p->objNames, 4))
            p->objNames->add(args[0].s);
        return 0;
    case kTokMotstate: p->motState = args[0].i; return 0;
    case kTokMotname:
        if (AdfNames *n = p->adfNames())
            _ksCopyName(n->motion, args[0].s, NameSize);
        return 0;
    case kTokPosition:
    case kTokEuler: {
        // Same carry-over for the own position: a missing triple keeps the values from the last
        // paragraph that set it.
        double *t = token == kTokPosition ? posPoint : posAngles;
        for (int i = 0; i < 3; i++)
            t[i] = args[i].d;
        p->setPos(posPoint[0], posPoint[1], posPoint[2], posAngles[0], posAngles[1], posAngles[2]);
        return 0;
    }
    case kTokVolume:
        if (AdfNames *n = p->adfNames())
            _ksCopyName(n->volume, args[0].s, NameSize);
        return 0;
    case kTokIsector:
        if (args[0].s && madeList(p->isectNames, 2))
            p->isectNames->add(args[0].s);
        return 0;
    // An unknown token fails the line with -1 after a note.
    default: ksNotify(KS_NFY_NOTE, 0, "ksDefinePlyr: unknown token \"%d\"", token); return -1;
    }
}

void _ksRegisterPlayers(void)
{
    // Registers class setup, configuration and lookup with the layer, then links players into the
    // entity, object-delete and motion-untie hooks.
    ksLayerClassHooks h = {ksPlayer::initClass, ksPlayer::configureAll, nullptr, findHook};
    _ksLayerClass(KS_LAYER_PLAYER, &h);
    ksEntityHooks e = _ksGetEntityHooks();
    e.playerNumObj = numObjHook;
    e.playerObj = objHook;
    _ksEntityHooks(&e);
    ksObjectDeleteHooks d = _ksGetObjectDeleteHooks();
    d.player = objectDeleted;
    _ksObjectDeleteHooks(&d);
    _ksSetMotionPlayerUntie(motionDeleted);
}

// ---------------------------------------------------------------- flat

ksPlayer *ksNewPlyr(void)
{
    // A player the constructor refused is deleted here, so callers get null rather than an
    // unregistered player.
    ksPlayer *p = new ksPlayer(nullptr);
    if (p && !p->usable()) {
        delete p;
        return nullptr;
    }
    return p;
}
ksPlayer *ksNewPlyrCopy(ksPlayer *src)
{
    ksPlayer *p = new ksPlayer(src);
    if (p && !p->usable()) {
        delete p;
        return nullptr;
    }
    return p;
}
ksPlayer *ksFindPlyr(const char *name)
{
    return ksPlayer::find(name);
}
ksPlayer *ksGetPlyr(int i)
{
    return ksPlayer::get(i);
}
int ksGetNumPlyr(void)
{
    return ksPlayer::getNum();
}
void ksPlyrVol(ksPlayer *p, ksVolume *v)
{
    // The flat wrappers from here on dereference p without a check; a live player must be passed.
    p->setVol(v);
}
ksVolume *ksGetPlyrVol(ksPlayer *p)
{
    return p->getVol();
}
int ksAddPlyrObj(ksPlayer *p, ksObject *o)
{
    return p->add(o);
}
int ksRemPlyrObj(ksPlayer *p, ksObject *o)
{
    return p->remove(o);
}
int ksGetPlyrNumObj(ksPlayer *p)
{
    return p->getNumObj();
}
ksObject *ksGetPlyrObj(ksPlayer *p, int i)
{
    return p->getObj(i);
}
void ksPlyrMot(ksPlayer *p, ksMotion *m)
{
    p->setMot(m);
}
ksMotion *ksGetPlyrMot(ksPlayer *p)
{
    return p->getMot();
}
void ksPlyrObservRef(ksPlayer *p, ksObserver *o)
{
    p->setObservRef(o);
}
ksObserver *ksGetPlyrObservRef(ksPlayer *p)
{
    return p->getObservRef();
}
void ksPlyrPlyrRef(ksPlayer *p, ksPlayer *ref)
{
    p->setPlyrRef(ref);
}
ksPlayer *ksGetPlyrPlyrRef(ksPlayer *p)
{
    return p->getPlyrRef();
}
void ksPlyrCSRef(ksPlayer *p, ksPosition *pos)
{
    p->setCSRef(pos);
}
void ksGetPlyrCSRef(ksPlayer *p, ksPosition *pos)
{
    p->getCSRef(pos);
}
int ksAddPlyrIsect(ksPlayer *p, ksIsector *isect)
{
    return p->addIsect(isect);
}
int ksRemPlyrIsect(ksPlayer *p, ksIsector *isect)
{
    return p->remIsect(isect);
}
int ksGetPlyrNumIsect(ksPlayer *p)
{
    return p->getNumIsect();
}
ksIsector *ksGetPlyrIsect(ksPlayer *p, int i)
{
    return p->getIsect(i);
}
void _ksGetPlyrWcsPos(ksPlayer *p, ksPosition *pos)
{
    p->getWCSPos(pos);
}
void ksPlyrRepresent(ksPlayer *p, uint32_t word)
{
    p->setRepresent(word);
}
uint32_t ksGetPlyrRepresent(ksPlayer *p)
{
    return p->getRepresent();
}
