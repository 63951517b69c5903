// The game's rules for hits and collisions, its explosions, and the
// aircraft that other stations publish. A hit reaches the game as an
// object and a class; the object's tag says what game thing (if any)
// stands behind it, and only a thing of the kind the class promises is
// counted. Anything else that is hit explodes where it was hit.
#include "zarvo.h"

#include "airplane.h"
#include "balloon.h"
#include "banks.h"
#include "blimp.h"
#include "bombs.h"
#include "enemy.h"
#include "guns.h"
#include "ship.h"
#include "terrain.h"
#include "train.h"
#include "usertag.h"

#include "dis.h"
#include "ksaudio.h"
#include "ksdis.h"
#include "ksbase.h"
#include "kskernel.h"
#include "object.h"
#include "pfpipeline.h"
#include "prhit.h"
#include "tn.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Limits: a target goes at its limit or beyond; a bomb counts 100.
constexpr int kBunkerLimit = 11;
constexpr int kSectionLimit = 26;
constexpr int kBalloonLimit = 5;
constexpr int kBlimpLimit = 21;
constexpr int kCarLimit = 11;
constexpr int kShipLimit = 11;
constexpr int kPlayerDiveDamage = 26;

// What the discriminators answer: take the hit, take it and look no
// further into that subtree, or pass over it.
constexpr int kAccept = PFSEG_CUT_END;
constexpr int kAcceptPrune = PFSEG_CUT_END | PFTRAV_PRUNE;
constexpr int kIgnore = PFSEG_REJECT;

// The hit flag that marks a hit on a primitive itself, not only its bound.
constexpr unsigned kOnPrimitive = PFHF_ON_PRIM;

// Objects of the explosion pools carry their index as user data, and a
// small number is no tag: read a tag only where a pointer can be.
template <class T> T *tagged(ksObject *obj, int kind)
{
    if (!obj || reinterpret_cast<uintptr_t>(ksGetUserData(obj)) < 4096)
        return nullptr;
    return zarvoTagged<T>(obj, kind);
}

// German player first, Allied second.
void score(int german, int allied)
{
    if (ksAirPlane *me = gUserPlane)
        me->addScore(me->planeParams->side == 1 ? allied : german);
}

bool remoteType(int type)
{
    return type >= 1 && type <= 6;
}

const char *const kReceived[7] = {nullptr,
                                  " Received FOKKER\n",
                                  " Received ALBATROS \n",
                                  " Received SKYDUKE \n",
                                  " Received FE2B \n",
                                  " Received SOPWITH \n",
                                  " Received AMERICAN PLANE \n"};

} // namespace

// ------------------------------------------------------------ detonation

void zarvo::detonate(int kind, float *position, ksObject *obj, ksPart *part, unsigned cls)
{
    // The station that publishes an object decides what hits on it do.
    if (obj && ksGetDISEntityStatus(obj) == 2)
        return;
    const bool bomb = kind == ZARVO_HIT_BOMB;
    const int count = bomb ? 100 : 1;

    switch (cls) {
    case ZARVO_CLS_TREES:
    case ZARVO_CLS_CASTLE:
        return;

    case ZARVO_CLS_BUNKER:
        if (auto *bunker = tagged<ksBunker>(obj, ZARVO_KIND_BUNKER)) {
            bunker->hits += count;
            if (bunker->hits >= kBunkerLimit) {
                score(200, -200);
                bunker->explode(position);
            }
            return;
        }
        break;

    case ZARVO_CLS_SECTION:
        // A terrain part of this class ("fbridge") carries no section.
        if (auto *section = tagged<ksBridgeSection>(obj, ZARVO_KIND_SECTION)) {
            section->hits += count;
            if (section->hits >= kSectionLimit) {
                if (bomb)
                    score(200, 200);
                else
                    score(-200, 200);
                section->explode(position);
            }
            return;
        }
        break;

    case ZARVO_CLS_HOUSE:
    case ZARVO_CLS_CRATES:
    case ZARVO_CLS_ARTILLERY:
        score(100, 100);
        createBigGroundExplosion(position);
        if (part && terrain) {
            if (pfNode *node = terrain->getSwitchNode(part)) {
                if (terrain->damaged && ksGetListIndex(terrain->damaged, node) < 0)
                    ksAdd(terrain->damaged, node);
                terrain->switchToDamagedState(node);
            }
        }
        return;

    case ZARVO_CLS_PLAYER:
        if (!bomb && (selection.level == 1 || selection.level == 2)) {
            ksAirPlane *me = tagged<ksAirPlane>(obj, ZARVO_KIND_PLANE);
            if (me) {
                me->hit(1, 1);
                if (me->planeParams->damagePoints >= kPlayerDiveDamage)
                    me->diveAndExplode();
            }
        }
        return;

    case ZARVO_CLS_AMMO_BALLOON:
    case ZARVO_CLS_FUEL_BALLOON:
    case ZARVO_CLS_HEALTH_BALLOON:
        if (auto *balloon = tagged<ksBalloon>(obj, ZARVO_KIND_BALLOON)) {
            if (!bomb) {
                score(10, 10);
                if (++balloon->hits >= kBalloonLimit)
                    balloon->explode();
            }
            return;
        }
        break;

    case ZARVO_CLS_ALLIED_PLANE:
    case ZARVO_CLS_GERMAN_PLANE: {
        auto *enemy = tagged<ksEnemyAirPlane>(obj, ZARVO_KIND_ENEMY);
        if (cls == ZARVO_CLS_ALLIED_PLANE)
            ksNotify(KS_NFY_DEBUG, 0, "HIT PLANE <0x%lx>  OBJ= <0x%lx>.",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(enemy)),
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)));
        if (!enemy || bomb)
            return;
        ksEnemyPlaneParameters *p = enemy->parameters;
        p->hits += 1.0f;
        if (p->hits > 0.75f * enemy->killThreshold)
            enemy->diveAndExplode();
        if (p->hits > enemy->killThreshold || p->aiState == KSENEMY_DIVE) {
            if (cls == ZARVO_CLS_ALLIED_PLANE)
                score(200, -200);
            else
                score(-200, 200);
            if (p->aiState != KSENEMY_DIVE)
                enemy->explode();
        }
        return;
    }

    case ZARVO_CLS_BLIMP:
        if (auto *blimp = tagged<ksBlimp>(obj, ZARVO_KIND_BLIMP)) {
            if (!bomb && ++blimp->hits >= kBlimpLimit) {
                score(-50, 50);
                blimp->explode(position);
            }
            return;
        }
        break;

    case ZARVO_CLS_ENGINE:
    case ZARVO_CLS_COAL_CAR:
    case ZARVO_CLS_CARS:
    case ZARVO_CLS_ARTIL_CAR:
    case ZARVO_CLS_CABOOSE:
        if (auto *car = tagged<ksTrainCar>(obj, ZARVO_KIND_CAR)) {
            if (cls == ZARVO_CLS_CABOOSE)
                score(-50, 50);
            car->hits += count;
            if (car->hits >= kCarLimit) {
                if (cls != ZARVO_CLS_CABOOSE)
                    score(-100, 100);
                car->explode();
            }
            return;
        }
        break;

    case ZARVO_CLS_ALLIED_SHIP:
    case ZARVO_CLS_AXIS_SHIP:
        if (auto *ship = tagged<ksShip>(obj, ZARVO_KIND_SHIP)) {
            ship->hits += count;
            if (ship->hits >= kShipLimit) {
                if (cls == ZARVO_CLS_ALLIED_SHIP)
                    score(50, -50);
                else
                    score(-50, 50);
                ship->explode();
            }
            return;
        }
        break;

    default:
        break;
    }

    // The ground, water, and anything that is not what its class promises.
    if (bomb)
        createBigGroundExplosion(position);
    else if (smallGndObjs)
        smallGndObjs->getObjectSeq(now, position);
}

// ------------------------------------------------------------ discriminators

int zarvoServices::isectorDiscCb(ksIsector *, unsigned cls, pfHit *hit, void *)
{
    if (cls & ZARVO_CLS_BALLOONS)
        return kAcceptPrune;
    unsigned flags = 0;
    if (hit)
        pfQueryHit(hit, PFHQ_FLAGS, &flags);
    return (flags & kOnPrimitive) ? kAccept : kIgnore;
}

int zarvoServices::enemyIsectorDiscCb(ksIsector *, unsigned cls, pfHit *hit, void *)
{
    unsigned flags = 0;
    if (hit)
        pfQueryHit(hit, PFHQ_FLAGS, &flags);
    if (flags & kOnPrimitive)
        return kAccept;
    return cls == ZARVO_CLS_PLAYER ? kAccept : kIgnore;
}

// ------------------------------------------------------------ collisions

void zarvo::collision(ksObject *obj, unsigned cls)
{
    ksAirPlane *me = gUserPlane;
    if (!me)
        return;
    ksPlaneParameters &p = *me->planeParams;
    switch (cls) {
    case ZARVO_CLS_WATER:
        me->sink();
        return;
    case ZARVO_CLS_AMMO_BALLOON:
    case ZARVO_CLS_FUEL_BALLOON:
    case ZARVO_CLS_HEALTH_BALLOON:
        if (auto *balloon = tagged<ksBalloon>(obj, ZARVO_KIND_BALLOON)) {
            balloon->explode();
            if (cls == ZARVO_CLS_AMMO_BALLOON) {
                p.rounds += 100;
                p.bombs += 2;
            } else if (cls == ZARVO_CLS_FUEL_BALLOON) {
                p.fuel += 1.0f;
                if (p.fuel > 1.0f)
                    p.fuel = 1.0f;
            } else {
                me->hit(-20, -1);
            }
            return;
        }
        break;
    default:
        break;
    }
    me->explode();
}

// ------------------------------------------------------------ explosions

void zarvo::createFlakExplosion(float *position)
{
    if (flakObjs)
        flakObjs->getObjectSeq(now, position);
    if (soundFlag && flakSnds)
        flakSnds->getSound(position);
}

void zarvo::createAirExplosion(float *position)
{
    if (airExplObjs)
        airExplObjs->getObjectSeq(now, position);
    if (soundFlag && smallExplSnds)
        smallExplSnds->getSound(position);
}

void zarvo::createSmallGroundExplosion(float *position)
{
    if (smallGndObjs)
        smallGndObjs->getObjectSeq(now, position);
    if (soundFlag && smallExplSnds)
        smallExplSnds->getSound(position);
}

void zarvo::createBigGroundExplosion(float *position)
{
    if (bigGndObjs)
        bigGndObjs->getObjectSeq(now, position);
    if (soundFlag && bigExplSnds)
        bigExplSnds->getSound(position);
}

// ------------------------------------------------------------ remote entities

int zarvo::getAppType(ksObject *obj)
{
    _ksDISType type = {};
    ksGetDISObjType(obj, &type);
    return type.extra;
}

void zarvo::newEntity(ksObject *obj)
{
    ksNotify(KS_NFY_DEBUG, 0, "New DIS entity!");
    const int type = getAppType(obj);
    printf("New DIS entity!  type= <%d> \n ", type);
    fflush(stdout);
    configDISEntity(obj, type);
}

void zarvo::configDISEntity(ksObject *obj, int type)
{
    // The entity's sound list; the type comes from the network, and only
    // the six aircraft types are anything more.
    ksList *sounds = ksNewList(2);
    ksUserData(obj, sounds);
    if (!remoteType(type))
        return;
    printf("%s", kReceived[type]);
    fflush(stdout);
    if (type <= 3) {
        ksObjClass(obj, ZARVO_CLS_GERMAN_PLANE);
        ksAdd(germanRemote, obj);
    } else {
        ksObjClass(obj, ZARVO_CLS_ALLIED_PLANE);
        ksAdd(alliedRemote, obj);
    }
    if (soundFlag && sounds)
        if (s_tnSound *engine = copySnd("OpponentEngine"))
            ksAdd(sounds, engine);
}

void zarvo::delEntity(ksObject *obj)
{
    ksNotify(KS_NFY_DEBUG, 0, "Delete DIS entity!");
    const int type = getAppType(obj);
    printf("Delete DIS entity!  type= <%d> \n ", type);
    fflush(stdout);
    removeDISEntity(obj, type);
}

void zarvo::removeDISEntity(ksObject *obj, int type)
{
    // The list goes whether or not sounds are on: it was made for every
    // entity, and holds sounds only where they were on.
    if (auto *sounds = static_cast<ksList *>(ksGetUserData(obj))) {
        s_tnScene *scene = tnFindScene("MainScene");
        for (int i = ksGetNum(sounds) - 1; i >= 0; i--) {
            auto *snd = static_cast<s_tnSound *>(ksGet(sounds, i));
            tnProp(snd, TN_SND_ACTIVE, 0.0f);
            if (scene)
                tnRemSceneSnd(scene, snd);
            tnDelete(snd);
        }
        ksDelList(sounds);
        ksUserData(obj, nullptr);
    }
    if (type >= 4 && type <= 6)
        ksRemove(alliedRemote, obj);
    else if (type >= 1 && type <= 3)
        ksRemove(germanRemote, obj);
}

namespace {

// Aircraft closer than this stand on one spot; the spots a side's
// aircraft take in turn lie this far apart, three abreast on the runway
// (the first on its centre line), the rows one behind the other.
constexpr float kClearance = 15.0f, kAbreast = 20.0f, kBehind = 30.0f;
constexpr int kSpots = 15;

// Spot `k` of the start at (x, y) with `heading` (0 is +y, growing toward
// -x).
void spot(int k, float x, float y, float heading, float *sx, float *sy)
{
    static const float kSide[3] = {0.0f, 1.0f, -1.0f};
    const float h = heading * static_cast<float>(M_PI / 180.0);
    const float fx = -std::sin(h), fy = std::cos(h); // ahead
    const float side = kSide[k % 3] * kAbreast, back = static_cast<float>(k / 3) * kBehind;
    *sx = x + fy * side - fx * back;
    *sy = y - fx * side - fy * back;
}

} // namespace

int zarvo::remoteStateCb(void *obj, DtEntityStatePdu *pdu, void *app)
{
    if (obj && pdu)
        static_cast<zarvo *>(app)->giveWay(static_cast<ksObject *>(obj), pdu->id().site(), pdu->id().host());
    return 0;
}

// Two aircraft of a side on one spot: whichever moves first runs into the
// other. Each station sees the other on its spot and decides alike: the
// station with the higher DIS site and host moves to the first spot
// beside the start that no aircraft of its side stands on; the lower one
// stays. A station started later has the higher host number but for the
// clock's turn every 256 s, so it is mostly the newcomer that moves; one
// whose aircraft is not yet published always is the newcomer.
void zarvo::giveWay(ksObject *obj, int site, int host)
{
    ksAirPlane *me = gUserPlane;
    if (!me || !friendTable || ksGetNum(friendTable) == 0 || !me->standingAtStart())
        return;
    if (ksGetListIndex(friendTable, obj) < 0)
        return;
    double vx = 0.0, vy = 0.0, vz = 0.0;
    ksGetDISVelocity(obj, &vx, &vy, &vz);
    float at[6];
    ksGetPos(obj, gamePos);
    ksGetPosVec(gamePos, &at[0], &at[1], &at[2], &at[3], &at[4], &at[5]);
    const float *mine = me->planeParams->position;
    if (std::sqrt(vx * vx + vy * vy + vz * vz) > 1.0 || std::hypot(at[0] - mine[0], at[1] - mine[1]) >= kClearance)
        return;
    // An aircraft not yet published is unknown to the other: it moves.
    const int mySite = static_cast<int>(ksGetProp(ksGetDIS(), KSDIS_SITE));
    const int myHost = static_cast<int>(ksGetProp(ksGetDIS(), KSDIS_HOST));
    if (!aircraftHeld && (mySite < site || (mySite == site && myHost < host)))
        return;
    for (int k = 0; k < kSpots; k++) {
        float sx, sy;
        spot(k, sideStart[0], sideStart[1], sideStart[3], &sx, &sy);
        bool taken = std::hypot(sx - mine[0], sy - mine[1]) < 1.0f;
        for (int i = 0; i < ksGetNum(friendTable) && !taken; i++) {
            ksGetPos(ksGet(friendTable, i), gamePos);
            float f[6];
            ksGetPosVec(gamePos, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
            taken = std::hypot(sx - f[0], sy - f[1]) < kClearance;
        }
        if (!taken) {
            printf(" Another aircraft of the side stands at the start: this one starts beside it\n");
            fflush(stdout);
            me->moveStart(sx, sy);
            return;
        }
    }
}

// Another station standing on this one's spot is heard at its heartbeat,
// and one of this host number likewise: the aircraft waits that long (and
// a second for the other's late frame and this one's next) before its
// first PDU, unless it leaves the start before. By then it has given way
// and the station has taken a number of its own. A shot names its firer,
// and no Fire PDU goes without one: the trigger or a bomb ends the wait.
void zarvo::publishAircraft()
{
    ksAirPlane *me = gUserPlane;
    if (!aircraftHeld || !me)
        return;
    const double heartbeat = ksGetProp(ksGetDIS(), KSDIS_TIME_THRES);
    const bool shooting = (gunPair && gunPair->trigger) || (bombs && bombs->release);
    if (me->standingAtStart() && !shooting && ksGetTime() - listeningSince <= heartbeat + 1.0)
        return;
    aircraftHeld = 0;
    ksDISObjEnabled(me->model, 3);
}

void zarvo::processDetonation(ksObject *obj, const int *, int result)
{
    if (result != 1 && result != 2)
        return;
    ksAirPlane *me = gUserPlane;
    if (!obj || !me || ksGetDISEntityStatus(obj) != 1 || obj != me->model)
        return;
    me->hit(2, 1);
    // Past its limit the aircraft goes down, as under local fire; one
    // already going down or wrecked is not sent down again.
    ksPlaneParameters &p = *me->planeParams;
    if (p.damagePoints >= kPlayerDiveDamage && !me->dead && p.flightState != KS_PLANE_DIVING)
        me->diveAndExplode();
}
