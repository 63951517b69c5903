// Enemy aircraft: construction, the AI state machine (motion model 106),
// firing, the dive and the explosion.
#include "enemy.h"

#include "airplane.h"
#include "ammo.h"
#include "guns.h"
#include "services.h"

#include "ksaudio.h"
#include "ksbase.h"
#include "ksentities.h"
#include "kskernel.h"
#include "pfscene.h"
#include "prmem.h"
#include "switch.h"
#include "tn.h"

#include <cmath>
#include <new>

// Made by the first enemy constructed, together with the motion model's registration, and then
// shared by every enemy: each update fills it and hands it to the framework straight away.
ksPosition *ksEnemyAirPlane::scratch = nullptr;
// A public static, so a change reaches every enemy at once; it is compared with the angle between
// the flight direction and the line to the player.
float ksEnemyAirPlane::minAngle = 5.0f;

namespace {

// Enemies fly at one speed, metres a second.
constexpr float kSpeed = 40.0f;
// Closer than this the enemy breaks away; it re-engages beyond kReengageSq.
constexpr float kBreakDist = 100.0f;
// 600 m squared: the gap between breaking at 100 m and re-engaging beyond 600 m keeps ATTACK and
// BREAK from swapping every frame.
constexpr float kReengageSq = 360000.0f;
// The gun's reach, squared (750 m).
constexpr float kFireDistSq = 562500.0f;
// Degrees: ATTACK, CLIMB, DESCEND and DIVE all clamp pitch to ±25.
constexpr float kPitchLimit = 25.0f;
// Degrees: turnTowards asks for -60 x error / 180 of roll, so a 90° heading error targets -30°;
// BREAK clamps roll to ±60.
constexpr float kRollLimit = 60.0f;

// A type code with the object name the constructor copies for its model.
struct EnemyType {
    int code;
    const char *model;
};
// By the integer part of 3 x skill.
const EnemyType kAllied[3] = {{ZARVO_FE2B, "Fe2b"}, {ZARVO_SOPWITH, "Sopwith"}, {ZARVO_AMERICAN, "American"}};
// Used whenever the player flies an aircraft outside the German list below.
const EnemyType kGerman[3] = {{ZARVO_FOKKER_D7, "Fokker"}, {ZARVO_FOKKER_DR1, "Skyduke"}, {ZARVO_ALBATROS, "Albatros"}};

// Decides both the enemy table and the object class given to the enemy's model.
bool germanPlayerType(int code) { return code == ZARVO_FOKKER_D7 || code == ZARVO_ALBATROS || code == ZARVO_FOKKER_DR1; }

// With skill 0.5 and a German player, k is 1 and the Allied table gives Sopwith; skill 0.9 gives k
// = 2.
const EnemyType &typeFor(int playerType, float skill)
{
    // The cast truncates toward zero, so skills down to just above -1/3 still give 0 and are not
    // folded.
    int k = static_cast<int>(3.0f * skill);
    const EnemyType *side = germanPlayerType(playerType) ? kAllied : kGerman;
    // A skill of 1.0 lands on 3: the Allied side then gets its middle
    // type, the German side its first. Out-of-range skills fold the same
    // way rather than reading past the table.
    if (k < 0 || k > 2)
        k = side == kAllied ? 1 : 0;
    // A reference into a static table, valid for the whole run.
    return side[k];
}

// Brings an angle into [-180, 180]; 350 becomes -10, and 180 and -180 stay as they are.
float wrap180(float a)
{
    while (a > 180.0f)
        a -= 360.0f;
    while (a < -180.0f)
        a += 360.0f;
    return a;
}

// A NaN fails both comparisons and comes back unchanged.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Tolerates a null node, so a model without the part is simply left as it is.
void setSwitch(pfNode *node, int value)
{
    if (node)
        pfSwitchVal(static_cast<pfSwitch *>(node), value);
}

// Looks only at the part's first occurrence, and answers null unless its node is a pfSwitch, so
// setSwitch never touches other node types.
pfNode *partSwitch(ksObject *obj, const char *name)
{
    ksPart *part = ksFindPartOccurance(obj, name, 0);
    pfNode *n = part ? ksGetPartPfNode(part) : nullptr;
    return n && pfIsOfType(n, pfGetSwitchClassType()) ? n : nullptr;
}

// What the enemies read of the player's aircraft and the game.
const float *playerPosition() { return gUserPlane->planeParams->position; }
// With no user plane the player counts as German, so enemies come from the Allied table.
int playerType() { return gUserPlane ? gUserPlane->planeParams->typeCode : ZARVO_FOKKER_D7; }

} // namespace

// The same table lookup the constructor uses for its model.
int ksEnemyAirPlane::enemyType(int playerType, float skill) { return typeFor(playerType, skill).code; }

ksEnemyAirPlane::ksEnemyAirPlane(float centreX, float centreY, float floorZ, float ceilingZ, float radiusSquared,
                                 ksBallistAmmoBank *pool, int placeAtRandom, float pos[6], float skill)
    : ksVehicle()
{
    // Only the first enemy allocates the scratch position and registers the motion callback; later
    // ones reuse both.
    if (!scratch) {
        scratch = ksNewPos();
        ksMotRegister(ZARVO_MOTION_ENEMY, motionModelCb);
    }

    regionCentre[0] = centreX;
    regionCentre[1] = centreY;
    floor = floorZ;
    ceiling = ceilingZ;
    radiusSq = radiusSquared;
    inScene = 0;
    gun = zarvoNew<ksEnemyMachGun>("an enemy gun", position, gUserPlane, pool);
    parameters = zarvoNew<ksEnemyPlaneParameters>("enemy plane parameters");
    // The generic type code set here is overwritten at 212 by the chosen type.
    initGenericPlaneParameters();
    initPlaneParameters();

    // The limit takes the time scale of the moment the enemy is made and
    // keeps it: a later change of frame rate does not change how fast the
    // enemies already flying turn.
    turnLimit = gGame->timeScale * (0.4f * skill * 1.25f);

    const EnemyType &type = typeFor(playerType(), skill);
    parameters->typeCode = type.code;
    model = gGame->copyObj(type.model, nullptr, 1, 1.0f);
    // ksExit is followed by return so no later line runs with a null model.
    if (!model) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find enemy plane object.");
        ksExit(-1);
        return;
    }
    // The enemy gets the class of the side opposite the player.
    ksObjClass(model, germanPlayerType(playerType()) ? ZARVO_CLS_ALLIED_PLANE : ZARVO_CLS_GERMAN_PLANE);
    setSwitch(partSwitch(model, "prop"), PFSWITCH_OFF);
    smoke = partSwitch(model, "smoke");
    setSwitch(smoke, PFSWITCH_OFF);

    // Uses the motion id registered at 192, so this motion's callbacks reach motionModelCb.
    ksVehicleMakeMotion(this, model, "flightMotion", ZARVO_MOTION_ENEMY, &motion, &player);

    if (gGame->soundFlag) {
        engineSound = gGame->copySnd("OpponentEngine");
        if (engineSound)
            ksAddSnd(model, engineSound);
        ksTriggerSnd(engineSound);
    }

    // Writes the random start into the caller's array, which is then copied below.
    if (placeAtRandom)
        getInitialPos(pos);
    for (int i = 0; i < 6; i++) {
        position[i] = pos[i];
        // startPos is where resetMotionModel puts the enemy back.
        startPos[i] = pos[i];
    }
    ksPosVec(scratch, position[0], position[1], position[2], position[3], position[4], position[5]);
    ksPos(motion, scratch);
}

ksEnemyAirPlane::~ksEnemyAirPlane()
{
    if (gGame->soundFlag && engineSound) {
        ksRelSnd(engineSound);
        tnRemSceneSnd(gGame->soundScene, engineSound);
        tnDelete(engineSound);
        engineSound = nullptr;
    }
    // The model leaves the main scene before it is deleted below.
    removeFromScenes();
    ksDelete(player);
    ksDelete(motion);
    ksDelete(model);
    zarvoDelete(parameters);
    zarvoDelete(gun);
}

void ksEnemyAirPlane::initGenericPlaneParameters()
{
    parameters->typeCode = ZARVO_FOKKER_D7;
    parameters->restPitch = 15.0f;
    parameters->gearHeight = 1.65f;
    // Selection level 2 doubles the damage threshold from 5 to 10.
    killThreshold = gGame->selection.level == 2 ? 10 : 5;
}

void ksEnemyAirPlane::initPlaneParameters()
{
    parameters->aiState = KSENEMY_PATROL;
    parameters->hits = 0.0f;
    for (float &v : parameters->velocity)
        v = 0.0f;
}

// Per-life values first, then the pose, smoke and sound of resetMotionModel.
void ksEnemyAirPlane::reset()
{
    initPlaneParameters();
    resetMotionModel();
}

int ksEnemyAirPlane::outsideBattleRegion(float x, float y)
{
    // Compares squares to avoid a root; a point exactly on the circle counts as inside.
    const float dx = x - regionCentre[0], dy = y - regionCentre[1];
    return dx * dx + dy * dy > radiusSq;
}

int ksEnemyAirPlane::wellInsideBattleRegion(float x, float y)
{
    // 0.9 x radiusSq is about 0.949 of the radius: with r = 1000 an enemy returning resumes patrol
    // within roughly 949 m, so RETURN and PATROL do not toggle at the edge.
    const double dx = static_cast<double>(x) - regionCentre[0], dy = static_cast<double>(y) - regionCentre[1];
    return dx * dx + dy * dy < 0.9 * radiusSq;
}

int ksEnemyAirPlane::enemyInBattleRegion(float x, float y, float z)
{
    if (outsideBattleRegion(x, y))
        return 0;
    // Both altitude bounds are inclusive.
    return floor <= z && z <= ceiling;
}

void ksEnemyAirPlane::getInitialPos(float pos[6])
{
    const float r = std::sqrt(radiusSq);
    // Offsets lie in [-r/2, r/2] on each axis, so even a corner is at most about 0.71 r from the
    // centre, inside the region.
    pos[0] = regionCentre[0] + r * (0.5f - static_cast<float>(drand48()));
    pos[1] = regionCentre[1] + r * (0.5f - static_cast<float>(drand48()));
    pos[2] = floor + static_cast<float>(drand48()) * 150.0f;
    pos[3] = static_cast<float>(drand48()) * 360.0f;
    pos[4] = 0.0f;
    pos[5] = 0.0f;
}

void ksEnemyAirPlane::addToScenes()
{
    // The inScene flag makes adding and removing idempotent.
    if (!inScene) {
        inScene = 1;
        ksAddSceneObj(gGame->mainScene, model);
    }
}

void ksEnemyAirPlane::removeFromScenes()
{
    if (inScene) {
        inScene = 0;
        ksRemSceneObj(gGame->mainScene, model);
    }
}

void ksEnemyAirPlane::explode()
{
    ksNotify(KS_NFY_DEBUG, 0, "Exploded enemy plane!");
    float at[3] = {position[0], position[1], position[2]};
    gGame->createAirExplosion(at);
    // State 0 here; resetMotionModel sets it back to 1.
    ksProp(motion, KSMOT_STATE, 0.0f);
    removeFromScenes();
    if (gGame->soundFlag)
        ksRelSnd(engineSound);
}

// Only starts the dive and shows the smoke; the explosion comes when the dive passes below the
// floor.
void ksEnemyAirPlane::diveAndExplode()
{
    parameters->aiState = KSENEMY_DIVE;
    setSwitch(smoke, PFSWITCH_ON);
}

int ksEnemyAirPlane::motionModelCb(s_ksMotionCallbackStruct *cb)
{
    auto *self = static_cast<ksEnemyAirPlane *>(ksGetUserData(cb->motion));
    switch (cb->reason) {
    case KSMOT_RESET:
        // A game reset reaches the enemies only here: every one goes back
        // into the scene, running, until its region's next wake-up and sleep.
        self->resetMotionModel();
        break;
    case KSMOT_UPDATE:
        self->updateMotionModel(cb);
        break;
    case KSMOT_INIT:
    case KSMOT_CLEANUP:
        break;
    default:
        ksNotify(KS_NFY_WARN, 0, "My Motion Model: Invalid Callback event");
        break;
    }
    return 0;
}

// Sets the orientation from the same matrix the motion was given, so the first update starts from
// matching values.
void ksEnemyAirPlane::resetMotionModel()
{
    addToScenes();
    ksProp(motion, KSMOT_STATE, 1.0f);
    for (int i = 0; i < 6; i++)
        position[i] = startPos[i];
    ksPosVec(scratch, position[0], position[1], position[2], position[3], position[4], position[5]);
    ksPos(motion, scratch);
    float m[16];
    ksGetPosMat(scratch, m);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            parameters->orientation.mat[i][j] = m[4 * i + j];
    pfTransposeMat(parameters->invOrientation, parameters->orientation);
    for (float &v : parameters->velocity)
        v = 0.0f;
    setSwitch(smoke, PFSWITCH_OFF);
    if (gGame->soundFlag)
        ksTriggerSnd(engineSound);
}

void ksEnemyAirPlane::updateMotionModel(s_ksMotionCallbackStruct *cb)
{
    const double dt = gGame->frameTime;
    const float ts = gGame->timeScale;
    // Runs before the trigger is set at the end of this call, so a shot decided this frame reaches
    // the gun on the next call.
    gun->update(gGame->now, dt);

    ksGetPos(motion, scratch);
    float m[16];
    ksGetPosMat(scratch, m);
    pfMatrix &orient = parameters->orientation;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            orient.mat[i][j] = m[4 * i + j];
    pfTransposeMat(parameters->invOrientation, orient);

    pfVec3 forward;
    // Local +Y is forward; at 40 m/s and a frame of 0.05 s the enemy moves 2 m.
    pfXformVec3(forward, pfVec3(0.0f, 1.0f, 0.0f), orient);
    for (int i = 0; i < 3; i++) {
        parameters->velocity[i] = forward[i] * kSpeed;
        // Only x, y and z are integrated here; heading, pitch and roll are changed by the states
        // below.
        position[i] = static_cast<float>(position[i] + static_cast<double>(parameters->velocity[i]) * dt);
    }

    const float *p = playerPosition();
    float &x = position[0], &y = position[1], &z = position[2];
    float &heading = position[3], &pitch = position[4], &roll = position[5];
    int &state = parameters->aiState;

    // The altitude and region rules that patrol, attack and break-away
    // share; true when one of them changed the state.
    auto leaveForBounds = [&]() {
        // Order sets priority: too high wins over outside, and DESCEND then switches to RETURN on
        // its next frame, since it tests the region first.
        if (z > ceiling)
            state = KSENEMY_DESCEND;
        else if (z < floor)
            state = KSENEMY_CLIMB;
        else if (outsideBattleRegion(x, y))
            state = KSENEMY_RETURN;
        else
            return false;
        return true;
    };
    // Heading towards h, banking into the turn.
    auto turnTowards = [&](float h) {
        const float e = wrap180(h - heading);
        // The step is the clamped error times |error|/180: with a 90° error and turnLimit 2 the
        // heading moves 1° this frame, less as it closes.
        heading += clampf(e, -turnLimit, turnLimit) * std::fabs(e) / 180.0f;
        const float target = -kRollLimit * e / 180.0f;
        // Roll moves toward its target by at most 0.4 x time scale a frame.
        roll += clampf(target - roll, -0.4f * ts, 0.4f * ts);
        return e;
    };

    switch (state) {
    case KSENEMY_PATROL:
        // The player must be inside the region both horizontally and in altitude.
        if (!leaveForBounds() && enemyInBattleRegion(p[0], p[1], p[2]))
            state = KSENEMY_ATTACK;
        break;
    case KSENEMY_ATTACK: {
        if (leaveForBounds())
            break;
        pfVec3 d(p[0] - x, p[1] - y, p[2] - z);
        const float dist = pfNormalizeVec3(d);
        if (dist < kBreakDist) {
            state = KSENEMY_BREAK;
            break;
        }
        // Heading 0 faces +Y; a player due east, d = (1, 0, 0), gives h = -90.
        const float h = -pfArcTan2(d[0], d[1]);
        pfMatrix rot;
        pfMakeRotMat(rot, -h, 0.0f, 0.0f, 1.0f);
        pfVec3 dr;
        pfXformVec3(dr, d, rot);
        // After rotating by -h the line to the player lies in the forward-up plane, so this is its
        // elevation angle.
        const float q0 = pfArcTan2(dr[2], dr[1]);
        turnTowards(h);
        const float q = wrap180(q0 - pitch);
        pitch += clampf(q, -0.5f * ts, 0.5f * ts) * std::fabs(q) / 180.0f;
        pitch = clampf(pitch, -kPitchLimit, kPitchLimit);
        break;
    }
    case KSENEMY_RETURN: {
        if (wellInsideBattleRegion(x, y)) {
            state = KSENEMY_PATROL;
            break;
        }
        // Horizontal only: pitch is left as it is while returning.
        pfVec3 d(regionCentre[0] - x, regionCentre[1] - y, 0.0f);
        pfNormalizeVec3(d);
        const float h = -pfArcTan2(d[0], d[1]);
        // A 5° dead band keeps the turn from hunting once roughly on course.
        if (std::fabs(wrap180(h - heading)) > 5.0f)
            turnTowards(h);
        break;
    }
    // Climb and descend change only pitch, holding heading, until back between floor and ceiling.
    case KSENEMY_CLIMB:
        if (outsideBattleRegion(x, y))
            state = KSENEMY_RETURN;
        else if (z < floor)
            pitch = std::fmin(pitch + 0.5f * ts, kPitchLimit);
        else
            state = KSENEMY_PATROL;
        break;
    case KSENEMY_DESCEND:
        if (outsideBattleRegion(x, y))
            state = KSENEMY_RETURN;
        else if (z > ceiling)
            pitch = std::fmax(pitch - 0.5f * ts, -kPitchLimit);
        else
            state = KSENEMY_PATROL;
        break;
    case KSENEMY_DIVE:
        pitch = std::fmax(pitch - 0.5f * ts, -kPitchLimit);
        if (z < floor) {
            // Adding a full killThreshold lifts any non-negative count past 0.75 of it: with 5 and
            // 2 hits, 7 exceeds 3.75.
            parameters->hits += killThreshold;
            if (parameters->hits > 0.75f * killThreshold)
                diveAndExplode();
            explode();
        }
        break;
    case KSENEMY_BREAK: {
        if (leaveForBounds())
            break;
        const float dx = p[0] - x, dy = p[1] - y, dz = p[2] - z;
        if (dx * dx + dy * dy + dz * dz > kReengageSq) {
            state = KSENEMY_ATTACK;
            break;
        }
        // Roll drifts one way by a random share of 0.04 x time scale, and the heading change
        // follows roll: at 60° of roll it is a full turnLimit.
        roll += 0.4f * ts * (1.0f - static_cast<float>(gGame->randomValue)) * 0.1f;
        roll = clampf(roll, -kRollLimit, kRollLimit);
        heading -= turnLimit * roll / kRollLimit;
        break;
    }
    default:
        break;
    }

    // The motion gets the new pose, and the next update reads it back at 393.
    ksPosVec(scratch, x, y, z, heading, pitch, roll);
    ksPos(motion, scratch);

    pfVec3 d(p[0] - x, p[1] - y, p[2] - z);
    if (pfDotVec3(d, d) < kFireDistSq) {
        pfNormalizeVec3(d);
        pfVec3 f(parameters->velocity[0], parameters->velocity[1], parameters->velocity[2]);
        pfNormalizeVec3(f);
        // The dot is clamped so rounding cannot push the arc cosine outside its domain.
        if (pfArcCos(clampf(pfDotVec3(d, f), -1.0f, 1.0f)) < minAngle) {
            gun->trigger = 1;
            // Stamped with the callback's time, not the game's now.
            gun->triggerTime = cb->time;
        }
    }
}
