// The player's aircraft and its flight model. The controller builds one
// aircraft when play starts and keeps it in `gUserPlane`; every other game
// class reaches the player through that global. The aircraft is moved by
// motion model 105, whose static callback finds the aircraft in the
// motion's user data and runs one frame of the flight model
// (flightmodel.cpp). Everything here lives in the framework's shared
// arena, so the drawing side reads the same records.
//
// - ksAirPlane and its two records live in the shared arena (the controller
//   builds the aircraft with zarvoNew; the records are ksMalloc'd and
//   constructed in place). A missing model, control surface, isector, "Pilot"
//   or sound is ksNotify level 1 with its message, then ksExit(-1). The
//   destructor also takes the aircraft's discriminator off "losIsector" (its
//   data is the aircraft) and clears gUserPlane when it is the one deleted.
// - The ground probe reads "%Z %P %R" as the ground's height, pitch and roll:
//   the ADF's "hotIsector" is a zpr isector for that (a hat one answers the
//   height above the ground and no slope), and both of the aircraft's
//   isectors keep the node and geoset hit so that the class of what was hit
//   can be asked for. Shadows have intersection class 0: the ground probe
//   passes through the aircraft's own shadow. So do the four explosion models
//   (Flak, SmallGndExplosion, BigGndExplosion, AirExplosion) and with them
//   every copy the explosion pools place: a bomb dropped from a standing
//   aircraft bursts beside it, and the ground probe took the burst for ground
//   that cannot be landed on and wrecked the aircraft, at every level. Rounds
//   pass through bursts too.
// - Take-off from the ground compares one frame's rise with the margin 0.1 x
//   time scale / 3 (0.1 m at 30 frames a second, 0.05 m at 60), because the
//   most a frame rises is proportional to the frame time: with the fixed 0.1
//   m no type left level ground above about 56 frames a second. The landing
//   checks of flying and stalled keep 0.1 m.
// - DIS angular rates: ksDISRates hands the three values on as turns about
//   the body's forward, right and downward axes. Pitch and roll grow the
//   positive way about the right and forward axes, so their rates are
//   (current - previous) / dt; the heading grows anticlockwise seen from
//   above, the negative way about the downward axis, so its rate is (previous
//   - current) / dt. With all three as (previous - current) a pull-up or a
//   roll is reckoned the wrong way by other stations, with all three as
//   (current - previous) a turn is. getRate's wrap and hold rules apply to
//   each. (The aircraft reckons with DRM(R, V, W), algorithm 4: receivers
//   rotate an entity only with a rotating algorithm.)
// - Engine sound: the start-up holds the "Engine" sound's range at 50 dB to
//   its ADF low level; at the end of the start-up both its low and its high
//   level come back (not the low alone, which left the range 76 to 76 and the
//   throttle changing only the pitch). From then on the throttle moves it
//   from the ADF's low to high level and pitch bend.
// - The marking (the first 7 characters of gethostname, cut and terminated)
//   is given before the entity is enabled: an entity already published keeps
//   the marking it was published with.
// - Tests (game/tests/flightworld.h, flighttest.h): a fixture world written
//   by the data set's generators (the six player models and shadows, flat
//   class-1 ground at 50 with a hole, a class-2 pool, a wall of class 0x100,
//   the game's two isectors, "Pilot", the blade effects), the framework
//   started on it in a forked child with graphics off and one process, the
//   controller built but not configured (its scene, level, frame time and
//   time scale set as its hooks would). Each frame is the motion callback
//   with explicit mouse, buttons and time; the child's status carries its
//   verdicts. The test program is linked with --wrap for zarvo::collision, so
//   that the flight model's calls are recorded on their way to the
//   controller. The DIS rates are checked with the DIS library's
//   remote-entity table on a loopback port, the module's clock being the
//   game's time.
// - bench/flight_bench.cpp times one frame of the flight model on that world
//   beside the fly model (motion 104) alone and beside the fly model with the
//   same two isectors updated where it flies. Release, on the shared machine
//   (CPU time, median of 5): flight model 11.5 us, fly model 0.37 us, fly
//   model with the two isectors 9.4 us. The two isector updates the frame
//   needs are most of it (the toolkit's intersection makes a gettid system
//   call per call), so the 2x goal against the bare fly model is not met; the
//   flight model's own work is about 2 us.
// - Two stations. Decision: the ADF places the database on the
//   earth (dbm { dblleorigin 50.18 3.23 0; }, by Cambrai). Why: with the
//   default origin, the earth's centre, the outbound entity turned
//   orientations through the frame at the origin and the inbound one through
//   the local frame at the entity's geocentric point, a point metres from the
//   centre: a remote aircraft showed some 60 degrees off. The conversions
//   themselves round-trip (DisOutbound.OrientationRoundTrip). The ks_dis
//   paragraph maps the six aircraft types (last field 1-6) to their models
//   with entity lines (before, the player's own model, the only mapping,
//   showed every remote), and gives timeout 12 (over two 5 s heartbeats). The
//   aircraft's model is placed (ksPos from the motion's start) before it is
//   published: the player moves it only in the next frame. Same-side start:
//   each station sees the other's Entity State (kind 110 callback,
//   zarvo::giveWay); of two aircraft of a side on one spot, one unpublished
//   or the higher site/host moves (moveStart) to the first of 15 spots, 20 m abreast
//   on the runway and rows 30 m behind, that no aircraft of the side stands
//   on; both decide alike, so exactly one moves. Where: game/data/adf.cpp,
//   world.h, airplane.cpp, hits.cpp; tests
//   Stations.EachShowsTheOthersAircraftAsItIsAndKeepsIt,
//   Stations.ASecondAircraftOfASideStartsBesideTheFirst.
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

    // The previous frame's published velocity, for the DIS acceleration:
    // one for the program, as there is one player.
    static float prevVelocity[3];
};

// The player's aircraft while playing; none otherwise.
extern ksAirPlane *gUserPlane;

#endif
