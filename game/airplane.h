// The player's aircraft and its flight model (flightmodel.cpp). The
// controller builds one when play starts and keeps it in `gUserPlane`,
// through which every other game class reaches the player. Motion model
// 105's callback finds the aircraft in the motion's user data and runs one
// frame of the flight model. The aircraft and its two records live in the
// shared arena, so the drawing side reads the same records; a missing
// model, control surface, isector, "Pilot" or sound ends the game.
#ifndef ZARVO_AIRPLANE_H
#define ZARVO_AIRPLANE_H

#include "vehicle.h"
#include "services.h"

#include "prmath.h"

struct s_ksMotionCallbackStruct;
struct s_tnSound;
class ksFx;
class ksIsector;
class ksMotion;
class ksObject;
class ksPart;
class ksPlayer;

// Flight states.
enum {
    KS_PLANE_GROUND = 0,
    KS_PLANE_FLYING = 1,
    KS_PLANE_STALLED = 2,
    KS_PLANE_SUNK = 3,
    KS_PLANE_CRASHED = 4,
    KS_PLANE_DIVING = 5
};

// The aircraft's live flight state, read by the cockpit and the head-up
// display.
struct ksPlaneParameters {
    int typeCode;
    int side;          // 0 German, 1 Allied
    float restPitch;   // nose-up pitch of a tail-dragger standing, degrees
    float gearHeight;  // origin above the wheels, metres
    int flightState;   // KS_PLANE_*
    float fuel;        // 1 full, 0 empty
    float damage;      // damage points / 25, within 0 to 1
    int damagePoints;  // never below 0
    int rounds;
    int bombs;
    float speedFactor; // airspeed / top speed, smoothed, at most 1
    float prevSpeedFactor;
    float fwdSpeedFactor; // body-forward speed / top speed
    float speed;          // metres a second
    float direction[3];   // unit velocity, zero when standing
    float velocity[3];    // world, metres a second
    float position[6];    // x, y, z, heading, pitch, roll
    float stallYawFactor;
    float stallPitchFactor;
    float throttle;    // 0 to 1, the pilot's
    float effThrottle; // what the engine follows
    float elevator;
    float rudder;
    float aileron;
    pfMatrix orient;    // row vectors: body times orient is world
    pfMatrix invOrient; // its transpose
    double time;        // of the last motion callback
};

// Derived from the type record when the aircraft is built or reset.
struct ksMotionModelParameters {
    float topSpeed;
    float stallSpeed;
    float liftFactor;
    float takeOffMargin; // metres
    float invTopSpeed;
    float groundSteering;
    float rollRate;
    float pitchRate;
    float idleThrust;
    float cruiseThrust;
    float stallPitchRate;
    float stallYawRate;
};

class ksAirPlane : public ksVehicle {
public:
    // The nine sounds, in the order of `sounds`.
    enum {
        SND_ENGINE,
        SND_SCREAM,
        SND_ENGINE_WHINE,
        SND_WIND,
        SND_ENGINE_STARTUP,
        SND_SINKING,
        SND_HIT_ME,
        SND_FLAK,
        SND_ENGINE_OUT_OF_FUEL,
        SND_COUNT
    };

    // `position`: x, y, z, heading, pitch, roll. A missing model, part,
    // isector or sound ends the program.
    ksAirPlane(int disEnabled, int typeCode, float *position);
    // Also takes its discriminator off "losIsector" and clears gUserPlane.
    ~ksAirPlane() override;

    void reset() override;
    // On the ground, still, where it was put at the start.
    bool standingAtStart() const;
    // A new start on the ground at (x, y), the heading kept; the aircraft
    // stands there at once, and a reset brings it back there.
    void moveStart(float x, float y);
    // kind 0 a flak burst, -1 silent (and may take damage away), any other
    // a gun round.
    void hit(int points, int kind);
    void addScore(int points);
    void explode();
    void diveAndExplode();
    void sink();
    // The intersection class of what `isect` hit: the part's, else the
    // object's, else 0. 1 is ground to land on, 2 water.
    static unsigned checkIsClass(ksIsector *isect);

    void initGenericPlaneParameters();
    void initPlaneParameters();
    void initMotionModelParameters();

    // The flight model (flightmodel.cpp).
    static int motionModelCb(s_ksMotionCallbackStruct *cb);
    void resetMotionModel(s_ksMotionCallbackStruct *cb);
    // The motion and the model at the start, and the position record.
    void placeAtStart();
    void updateMotionModel(s_ksMotionCallbackStruct *cb);
    float getThrust();
    void updateLanding();

    ksPlayer *player = nullptr;
    ksObject *model = nullptr;
    int shadowShown = 0;
    ksObject *shadow = nullptr;
    ksFx *propeller = nullptr;
    float angRates[3] = {0, 0, 0};   // heading, pitch, roll, degrees a second
    float prevAngles[3] = {0, 0, 0}; // of the previous frame
    int dead = 0;
    ksMotion *motion = nullptr;
    ksPlaneTypeRecord typeRecord;
    // A zpr isector: "%Z %P %R" is the ground's height, pitch and roll. Shadows
    // and explosion models have class 0, so it passes through them as rounds do.
    ksIsector *groundProbe = nullptr;    // "hotIsector"
    ksIsector *collisionProbe = nullptr; // "losIsector"
    ksPlaneParameters *planeParams = nullptr;
    ksMotionModelParameters *motionParams = nullptr;
    int score = 0;
    ksPart *leftWing = nullptr;
    ksPart *rightWing = nullptr;
    ksPart *fin = nullptr;
    ksPart *tailplane = nullptr;
    s_tnSound *sounds[SND_COUNT] = {};
    float engineLowSPL = 0;
    float engineHighSPL = 0;
    float diveThrust = 0;
    int screamPlayed = 0;
    float groundHeight = 0; // of the contact point; 600 at or above 600 m
    float screamHeight = 0;
    int started = 0;        // once the start-up period has passed
    double startTime = -1;  // of the start-up period; -1 unset
    double startupDuration = 10;
    double startupFadeStep = 0;

    // The previous frame's world velocity, for the DIS acceleration: one
    // for the program, as there is one player.
    static float prevVelocity[3];
};

// The player's aircraft while playing; none otherwise.
extern ksAirPlane *gUserPlane;

#endif
