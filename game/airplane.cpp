/*
 * Builds, resets, damages and tears down the player's aircraft. The constructor starts from
 * generic parameters, overwrites them from the type row matching the type code, then looks up the
 * model, control surfaces, isectors, motion and "Pilot" player; a missing one ends the program,
 * while the shadow and propeller are optional. It places the aircraft at its start and sets its
 * DIS type, marking, dead reckoning and appearance, then, only with sound on, copies and starts
 * its sounds. hit, explode, diveAndExplode and sink move the flight state and the dead flag; reset
 * rearms sounds and records, and the destructor undoes the setup.
 */
#include "airplane.h"

#include "isect.h"
#include "ksaudio.h"
#include "ksdis.h"
#include "ksfx.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "prmem.h"
#include "player.h"
#include "switch.h"
#include "tn.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

// The destructor clears this only when it still points at the aircraft being destroyed.
ksAirPlane *gUserPlane = nullptr;
float ksAirPlane::prevVelocity[3] = {0, 0, 0};

namespace {

// The scratch position every aircraft hands its positions through, made
// with the first aircraft.
ksPosition *scratch = nullptr;

// The DIS type of the player's aircraft: a platform in the air; the extra
// field tells the type.
const _ksDISType disPlaneType = {1, 2, 0, 0, 0, 0, 0};
// DRM(R, V, W): rotation, velocity and acceleration in world axes.
constexpr int kPlaneDeadReckoning = 4;

// Appearance: the damage field (bits 3 and 4) and the power plant (bit 22).

// Sound properties: current SPL, SPL interpolation low and high, SPL fade,
// pitch-bend fade.

struct TypeRow {
    // code is compared with the constructor's typeCode; record indexes gGame->planes; the three
    // names are looked up as object, effect and object.
    int code;
    const char *model, *prop, *shadow;
    int record;
    float restPitch, gearHeight;
    int side, disExtra;
};

// Searched in order, first match wins; a type code with no row leaves model null, which ends the
// program.
const TypeRow kTypes[] = {
    {ZARVO_FOKKER_D7, "FokkerDCS", "FokkerProp", "FokkerShadow", 0, 15, 1.65f, 0, 1},
    {ZARVO_ALBATROS, "AlbatrosDCS", "AlbatrosProp", "AlbatrosShadow", 2, 13, 1.65f, 0, 2},
    {ZARVO_FOKKER_DR1, "SkydukeDCS", "SkydukeProp", "SkydukeShadow", 1, 13, 1.35f, 0, 3},
    {ZARVO_FE2B, "Fe2bDCS", "Fe2bProp", "Fe2bShadow", 4, 15, 1.1f, 1, 4},
    {ZARVO_SOPWITH, "SopwithDCS", "SopwithProp", "SopwithShadow", 3, 17, 1.35f, 1, 5},
    {ZARVO_AMERICAN, "AmericanDCS", "AmericanProp", "AmericanShadow", 5, 17, 1.35f, 1, 6},
};

// Ends the program; callers still return, never touching what is missing.
void fatal(const char *message)
{
    ksNotify(KS_NFY_FATAL, 0, "%s", message);
    ksExit(-1);
}

s_tnSound *findSound(const char *name, const char *missing)
{
    // A null copy is fatal, but the null still comes back to the caller.
    s_tnSound *snd = gGame->copySnd(name);
    if (!snd)
        fatal(missing);
    return snd;
}

} // namespace

// Null until the first aircraft is built.
ksPosition *_ksAirPlaneScratch()
{
    return scratch;
}

ksAirPlane::ksAirPlane(int disEnabled, int typeCode, float *position) : ksVehicle(position)
{
    // Only the first aircraft makes the scratch and registers the callback; later ones share both,
    // and nothing here deletes them.
    if (!scratch) {
        scratch = ksNewPos();
        ksMotRegister(ZARVO_MOTION_PLANE, motionModelCb);
    }
    planeParams = zarvoNew<ksPlaneParameters>("aircraft records");
    motionParams = zarvoNew<ksMotionModelParameters>("aircraft records");
    // Returns without a fatal message, every pointer still null; the destructor's null checks then
    // skip the scene, player and motion steps.
    if (!planeParams || !motionParams)
        return;
    diveThrust = 0;
    screamPlayed = 0;

    // Generic defaults first: a type code with no row keeps a rest pitch of 15 and a gear height
    // of 1.65, then a matching row overwrites them.
    initGenericPlaneParameters();
    planeParams->typeCode = typeCode;

    model = nullptr;
    shadow = nullptr;
    propeller = nullptr;
    int disExtra = 0;
    for (const TypeRow &t : kTypes) {
        if (t.code != typeCode)
            continue;
        typeRecord = gGame->planes[t.record];
        model = ksFindObj(t.model);
        propeller = ksFindFx(t.prop);
        shadow = ksFindObj(t.shadow);
        planeParams->restPitch = t.restPitch;
        planeParams->gearHeight = t.gearHeight;
        planeParams->side = t.side;
        disExtra = t.disExtra;
        further[0] = 0.0f;
        further[1] = 0.5f;
        further[2] = 0.7f;
        break;
    }
    // Must follow the row loop, since both read typeRecord: rounds, bombs, top speed and agility
    // all come from the row's record.
    initPlaneParameters();
    initMotionModelParameters();

    if (!model) {
        fatal("Cannot find plane object.");
        return;
    }
    ksAddSceneObj(gGame->mainScene, model);
    // Set even when there is no shadow; the destructor checks both this and the pointer before
    // removing it.
    shadowShown = 1;
    if (shadow)
        ksAddSceneObj(gGame->mainScene, shadow);

    struct {
        ksPart **part;
        const char *name, *missing;
    } surfaces[] = {{&leftWing, "lwing", "Cannot find lwing object."},
                    {&rightWing, "rwing", "Cannot find rwing object."},
                    {&fin, "tailv", "Cannot find tailv object."},
                    {&tailplane, "tailh", "Cannot find tailh object."}};
    // In order; the first missing surface ends the program and leaves the later ones null.
    for (auto &s : surfaces) {
        *s.part = ksFindPartOccurance(model, s.name, 0);
        if (!*s.part) {
            fatal(s.missing);
            return;
        }
    }

    // The propeller effect is optional; when found it joins the scene, is switched on and is
    // attached to the model.
    if (propeller) {
        ksAddSceneFx(gGame->mainScene, propeller);
        ksProp(propeller, KSFX_STATE, static_cast<float>(KSFX_ON));
        ksFxTime(propeller, 0, -1.0);
        ksAddObjFx(model, propeller);
    }
    // The "prop" part is optional and is touched only when its node is a switch.
    if (ksPart *prop = ksFindPartOccurance(model, "prop", 0)) {
        pfNode *n = ksGetPartPfNode(prop);
        if (n && pfIsOfType(n, pfGetSwitchClassType()))
            pfSwitchVal(static_cast<pfSwitch *>(n), -2);
    }

    ksObjClass(model, ZARVO_CLS_PLAYER);
    zarvoTagObject(model, &tag, ZARVO_KIND_PLANE, this);

    groundProbe = ksFindIsect("hotIsector");
    if (!groundProbe)
        {
        fatal("Cannot find HOT isector.");
        return;
    }
    ksIsectClass(groundProbe, ZARVO_CLS_UNDER);
    collisionProbe = ksFindIsect("losIsector");
    if (!collisionProbe)
        {
        fatal("Cannot find LOS isector.");
        return;
    }
    // This aircraft is the discriminator's data; the destructor removes the same function and data
    // pair, so both casts must stay identical.
    ksAddFunc(collisionProbe, KSIS_DISC_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(zarvoServices::isectorDiscCb)),
              this);
    ksProp(collisionProbe, KSIS_MODE, static_cast<float>(ZARVO_ISECT_MODE));
    ksIsectClass(collisionProbe, ZARVO_CLS_NOT_PLAYER);

    motion = ksNewMot();
    if (!motion)
        {
        fatal("Cannot create flightMotion.");
        return;
    }
    ksName(motion, "flightMotion");
    player = ksFindPlyr("Pilot");
    if (!player)
        {
        fatal("Cannot find Pilot player.");
        return;
    }
    ksAddPlyrObj(player, model);
    ksPlyrMot(player, motion);
    ksProp(motion, KSMOT_MODEL, static_cast<float>(ZARVO_MOTION_PLANE));
    ksUserData(motion, this);
    // The model stands where the motion put it before it is published: the
    // player moves it only in the next frame, and until then it is where
    // the last flight left it, or at the origin, where other stations
    // would show it for a moment.
    placeAtStart();

    _ksDISType type = disPlaneType;
    type.extra = disExtra;
    ksDISObjType(model, type);
    // Seven characters of the host name, whatever its length. Marked
    // before it is published: a published entity keeps the marking it was
    // published with.
    char host[256] = {};
    // The buffer is zero-filled and one byte shorter is passed, so the last byte stays a
    // terminator even if the name is truncated.
    gethostname(host, sizeof host - 1);
    char marking[8];
    // At most seven characters plus the terminator: a host "abcdefghij" gives "abcdefg".
    snprintf(marking, sizeof marking, "%.7s", host);
    ksDISEntityMarkings(model, marking);
    // Reckoned on with the velocity, acceleration and rates the flight
    // model publishes: a steady flight is then heard once a heartbeat, not
    // once a metre.
    ksDISDeadReckonType(model, kPlaneDeadReckoning);
    if (disEnabled)
        ksDISObjEnabled(model, 3);
    ksDISAppearance(model, ZARVO_APP_DAMAGE_AND_POWER, ZARVO_APP_POWER);

    // Set before the sound check, so a silent game gets them too.
    started = 0;
    startTime = -1;
    startupDuration = 10;
    // With sound off the constructor stops here with every sound null; reset, hit, explode and
    // sink test soundFlag before touching them, and the destructor skips null slots.
    if (!gGame->soundFlag)
        return;
    // With a timeScale of 1 the step is 1/300.
    startupFadeStep = gGame->timeScale / (10.0 * 30.0);

    // A reference into the array, so the assignment fills the slot itself.
    s_tnSound *&engine = sounds[SND_ENGINE];
    engine = findSound("Engine", "Cannot find engine sound.");
    ksAddSnd(model, engine);
    ksTriggerSnd(engine);
    // The start-up holds the range at 50 dB to the ADF's low level; its end
    // gives back both levels, so the throttle moves the level, not only pitch.
    engineLowSPL = tnGetProp(engine, TN_SND_SPL_LOW);
    engineHighSPL = tnGetProp(engine, TN_SND_SPL_HIGH);
    // The high level becomes the old low and the low becomes 50: a range of 70 to 90 plays as 50
    // to 70 during start-up, and reset narrows it the same way.
    tnProp(engine, TN_SND_SPL_HIGH, engineLowSPL);
    tnProp(engine, TN_SND_SPL_LOW, 50.0f);
    tnProp(engine, TN_SND_SPL_FADE, 0.0f);

    s_tnSound *&wind = sounds[SND_WIND];
    wind = findSound("Wind", "Cannot find engine sound.");
    ksAddSnd(model, wind);
    // Wind gets the engine's original levels, saved before the engine's were narrowed.
    tnProp(wind, TN_SND_SPL_HIGH, engineHighSPL);
    tnProp(wind, TN_SND_SPL_LOW, engineLowSPL);
    tnProp(wind, TN_SND_SPL_FADE, 0.0f);

    sounds[SND_ENGINE_OUT_OF_FUEL] = findSound("EngineOutOfFuel", "Cannot find engine sound.");
    ksAddSnd(model, sounds[SND_ENGINE_OUT_OF_FUEL]);

    s_tnSound *&startup = sounds[SND_ENGINE_STARTUP];
    startup = findSound("EngineStartup", "Cannot find engine startup sound.");
    ksAddSnd(model, startup);
    ksTriggerSnd(startup);
    tnProp(startup, TN_SND_SPL_FADE, 1.0f);
    tnProp(startup, TN_SND_PBEND_FADE, 0.0f);

    sounds[SND_ENGINE_WHINE] = findSound("EngineWhine", "Cannot find engine whine sound.");
    ksAddSnd(model, sounds[SND_ENGINE_WHINE]);
    ksTriggerSnd(sounds[SND_ENGINE_WHINE]);

    const struct {
        int index;
        const char *name, *missing;
    } rest[] = {{SND_SCREAM, "Scream", "Cannot find engine sound."},
                {SND_SINKING, "Sinking", "Cannot find engine sound."},
                {SND_HIT_ME, "HitMe", "Cannot find hitMeSnd sound."},
                {SND_FLAK, "Flak", "Cannot find hitMeFlakSnd sound."}};
    // Added to the model but not triggered here; hit and sink trigger the hit, flak and sinking
    // sounds when needed.
    for (const auto &s : rest) {
        sounds[s.index] = findSound(s.name, s.missing);
        ksAddSnd(model, sounds[s.index]);
    }
}

bool ksAirPlane::standingAtStart() const
{
    // Only x and y are compared: standing at (100.6, 100) with a start of (100, 100) and speed 0.2
    // gives a distance of 0.6, under 1, so it counts.
    const ksPlaneParameters &p = *planeParams;
    return p.flightState == KS_PLANE_GROUND && std::fabs(p.speed) < 0.5f &&
           std::hypot(p.position[0] - startPos[0], p.position[1] - startPos[1]) < 1.0f;
}

void ksAirPlane::moveStart(float x, float y)
{
    startPos[0] = x;
    startPos[1] = y;
    placeAtStart();
}

void ksAirPlane::placeAtStart()
{
    // ksPos places the model from the scratch position, so the reset must fill it first.
    resetMotionModel(nullptr);
    ksPos(model, _ksAirPlaneScratch());
    // The flight model reads its position only in its next frame: until
    // then the aircraft stands at its start by its own record too.
    float *at = planeParams->position;
    // Fills all six slots: x, y, z, heading, pitch and roll.
    ksGetPosVec(_ksAirPlaneScratch(), &at[0], &at[1], &at[2], &at[3], &at[4], &at[5]);
}

ksAirPlane::~ksAirPlane()
{
    zarvoDelete(planeParams);
    zarvoDelete(motionParams);
    planeParams = nullptr;
    motionParams = nullptr;
    // The discriminator's data is this aircraft: the next one sets its own.
    if (collisionProbe)
        ksDelFunc(collisionProbe, KSIS_DISC_FUNC,
                  reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(zarvoServices::isectorDiscCb)), this);
    // shadowShown keeps a shadow that was never added from being removed.
    if (shadow && shadowShown)
        ksRemSceneObj(gGame->mainScene, shadow);
    if (model) {
        ksRemSceneObj(gGame->mainScene, model);
        ksDISObjEnabled(model, 0);
        ksDISObjEnabled(model, 0);
        if (player)
            ksRemPlyrObj(player, model);
    }
    // The motion is detached from the player before it is deleted, so the player never holds a
    // deleted motion.
    if (player)
        ksPlyrMot(player, nullptr);
    if (motion)
        ksDelete(motion);
    motion = nullptr;
    // The sounds are this aircraft's own copies, made anew for each game:
    // silenced, taken off the model and the scene, and deleted, or every
    // return to the selection screen would leave nine behind.
    s_tnScene *main = tnFindScene("MainScene");
    // Walks every slot backward; null slots, as when sound is off, are skipped.
    for (int i = SND_COUNT - 1; i >= 0; i--) {
        s_tnSound *snd = sounds[i];
        if (!snd)
            continue;
        tnProp(snd, TN_SND_ACTIVE, 0.0f);
        if (model)
            ksRemSnd(model, snd);
        if (main)
            tnRemSceneSnd(main, snd);
        tnDelete(snd);
        sounds[i] = nullptr;
    }
    if (gUserPlane == this)
        gUserPlane = nullptr;
}

void ksAirPlane::initGenericPlaneParameters()
{
    planeParams->typeCode = ZARVO_FOKKER_D7;
    planeParams->side = 0;
    planeParams->gearHeight = 1.65f;
    planeParams->restPitch = 15.0f;
    dead = 0;
}

void ksAirPlane::initPlaneParameters()
{
    ksPlaneParameters &p = *planeParams;
    p.flightState = KS_PLANE_GROUND;
    p.fuel = 1.0f;
    p.damage = 0;
    p.damagePoints = 0;
    // typeRecord must already be set: rounds and bombs refill from it, so reset also rearms.
    p.rounds = typeRecord.rounds;
    p.bombs = typeRecord.bombs;
    p.speedFactor = p.prevSpeedFactor = p.fwdSpeedFactor = p.speed = 0;
    for (int i = 0; i < 3; i++) {
        p.direction[i] = p.velocity[i] = 0;
        angRates[i] = prevAngles[i] = 0;
    }
    for (float &v : p.position)
        v = 0;
    p.stallYawFactor = p.stallPitchFactor = 0;
    p.throttle = 0;
    p.elevator = 0;
    p.aileron = 0;
    p.time = ksGetTime();
    score = 0;
}

void ksAirPlane::initMotionModelParameters()
{
    ksMotionModelParameters &m = *motionParams;
    m.topSpeed = typeRecord.topSpeed;
    // With a top speed of 50: stall speed 10 and inverse 0.02; with agility 1, ground steering
    // 2.5, roll rate 0.8 and pitch rate 0.35.
    m.stallSpeed = 0.2f * m.topSpeed;
    m.liftFactor = 1.6666666f;
    m.takeOffMargin = 0.1f;
    m.invTopSpeed = 1.0f / m.topSpeed;
    m.groundSteering = 2.5f * typeRecord.agility;
    m.rollRate = 0.8f * typeRecord.agility;
    m.pitchRate = 0.35f * typeRecord.agility;
    m.idleThrust = m.cruiseThrust = 0;
    m.stallPitchRate = 0.3f;
    m.stallYawRate = 0.5f;
}

void ksAirPlane::reset()
{
    // Clears the destroyed bit that diveAndExplode sets.
    ksDISAppearance(model, ZARVO_APP_DAMAGE_AND_POWER, ZARVO_APP_POWER);
    dead = 0;
    screamPlayed = 0;
    started = 0;
    diveThrust = 0;
    startTime = -1;
    if (gGame->soundFlag) {
        const int order[] = {SND_ENGINE_WHINE, SND_ENGINE_STARTUP, SND_ENGINE, SND_ENGINE_OUT_OF_FUEL,
                             SND_SINKING,      SND_SCREAM,         SND_HIT_ME, SND_FLAK,
                             SND_WIND};
        // Every sound is released first; the start-up range is then set again as in the
        // constructor, and start-up, whine and engine are triggered in that order.
        for (int i : order)
            ksRelSnd(sounds[i]);
        s_tnSound *engine = sounds[SND_ENGINE], *startup = sounds[SND_ENGINE_STARTUP],
                  *whine = sounds[SND_ENGINE_WHINE];
        tnProp(engine, TN_SND_PBEND_FADE, 0.0f);
        tnProp(engine, TN_SND_SPL_FADE, 0.0f);
        tnProp(startup, TN_SND_SPL_FADE, 1.0f);
        tnProp(startup, TN_SND_PBEND_FADE, 0.0f);
        tnProp(whine, TN_SND_SPL_FADE, 0.0f);
        tnProp(whine, TN_SND_PBEND_FADE, 0.0f);
        tnProp(engine, TN_SND_SPL_HIGH, engineLowSPL);
        tnProp(engine, TN_SND_SPL_LOW, 50.0f);
        tnProp(engine, TN_SND_SPL_FADE, 0.0f);
        ksTriggerSnd(startup);
        ksTriggerSnd(whine);
        ksTriggerSnd(engine);
    }
    // Parameters come last, from the same type record the constructor used.
    initPlaneParameters();
    initMotionModelParameters();
}

void ksAirPlane::hit(int points, int kind)
{
    // A dead aircraft takes no more damage and plays no hit sound.
    if (dead)
        return;
    ksPlaneParameters &p = *planeParams;
    // Negative points heal, but never below zero; damage is points over 25, capped at 1: 10 points
    // give 0.4 and 30 give 1.
    p.damagePoints += points;
    if (p.damagePoints < 0)
        p.damagePoints = 0;
    p.damage = static_cast<float>(p.damagePoints) / 25.0f;
    if (p.damage > 1.0f)
        p.damage = 1.0f;
    if (kind != -1 && gGame->soundFlag)
        ksTriggerSnd(sounds[kind == 0 ? SND_FLAK : SND_HIT_ME]);
}

void ksAirPlane::addScore(int points)
{
    // Level 1 scores the points, level 2 doubles them and any other level scores nothing: 5 points
    // give 5, 10 or 0.
    const int level = gGame->selection.level;
    if (level == 1)
        score += points;
    else if (level == 2)
        score += 2 * points;
}

void ksAirPlane::explode()
{
    if (gGame->soundFlag) {
        ksRelSnd(sounds[SND_SCREAM]);
        ksRelSnd(sounds[SND_ENGINE_OUT_OF_FUEL]);
        ksRelSnd(sounds[SND_ENGINE_WHINE]);
        ksRelSnd(sounds[SND_ENGINE]);
    }
    // Crashed and dead at once; the explosion appears at the current position.
    planeParams->flightState = KS_PLANE_CRASHED;
    dead = 1;
    gGame->createAirExplosion(planeParams->position);
}

void ksAirPlane::diveAndExplode()
{
    // On the ground there is no dive: the aircraft explodes at once.
    if (planeParams->flightState == KS_PLANE_GROUND) {
        explode();
        return;
    }
    gGame->changeWindowLayout(3);
    planeParams->flightState = KS_PLANE_DIVING;
    diveThrust = 0;
    // Scales with speed: a ground height of 200 and a speed factor of 0.5 give 250.
    screamHeight = groundHeight + 100.0f * planeParams->speedFactor;
    // dead stays 0, so hits still count during the dive.
    ksDISAppearance(model, ZARVO_APP_DAMAGE_AND_POWER, ZARVO_APP_POWER | ZARVO_APP_DESTROYED);
}

void ksAirPlane::sink()
{
    if (gGame->soundFlag) {
        ksRelSnd(sounds[SND_SCREAM]);
        ksRelSnd(sounds[SND_ENGINE_OUT_OF_FUEL]);
        ksRelSnd(sounds[SND_ENGINE_WHINE]);
        ksRelSnd(sounds[SND_ENGINE]);
        ksTriggerSnd(sounds[SND_SINKING]);
    }
    dead = 1;
    planeParams->flightState = KS_PLANE_SUNK;
}

unsigned ksAirPlane::checkIsClass(ksIsector *isect)
{
    ksObject *obj;
    ksPart *part;
    unsigned cls;
    // The object and part are fetched only because the call takes them; only the class is
    // returned.
    zarvoIsectHit(isect, &obj, &part, &cls);
    return cls;
}
