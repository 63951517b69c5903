// The game's vocabulary, shared by the controller and every piece: the
// object classes its hit rules key on, the kinds of game thing behind an
// object, its motion models, the appearance bits it publishes, the records
// shared between its processes (host byte order, offsets fixed by
// static_assert), and making and deleting in the shared arena. Nothing here
// knows the controller; the controller and the pieces stand on it.
#ifndef ZARVO_VOCAB_H
#define ZARVO_VOCAB_H

#include "isect.h"
#include "isector.h"
#include "ksbase.h"
#include "ksdis.h"
#include "kskernel.h"
#include "motion.h"
#include "usertag.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

struct FlyboxSample;
class ksIsector;
class ksObject;
class ksPart;

// What the input hook receives: the first fields of the shell (ksApp), in
// this order.
struct ksInputStruct {
    int flyboxPresent;
    FlyboxSample *flybox;
    ksWindow *inputWin;
    ksMouse mouse;
    int winEvent;
    int quit;
};

// Object classes: each game object carries one bit, which the isectors
// mask and the hit and collision rules key on.
enum : unsigned {
    ZARVO_CLS_LAND = 0x1,
    ZARVO_CLS_WATER = 0x2,
    ZARVO_CLS_TREES = 0x4,
    ZARVO_CLS_BUNKER = 0x8,
    ZARVO_CLS_SECTION = 0x10,
    ZARVO_CLS_HANGAR = 0x100,
    ZARVO_CLS_HOUSE = 0x200,
    ZARVO_CLS_CASTLE = 0x1000,
    ZARVO_CLS_CRATES = 0x2000,
    ZARVO_CLS_ARTILLERY = 0x4000,
    ZARVO_CLS_PLAYER = 0x10000,
    ZARVO_CLS_AMMO_BALLOON = 0x40000,
    ZARVO_CLS_FUEL_BALLOON = 0x80000,
    ZARVO_CLS_HEALTH_BALLOON = 0x100000,
    ZARVO_CLS_BALLOONS = ZARVO_CLS_AMMO_BALLOON | ZARVO_CLS_FUEL_BALLOON | ZARVO_CLS_HEALTH_BALLOON,
    ZARVO_CLS_ALLIED_PLANE = 0x200000,
    ZARVO_CLS_GERMAN_PLANE = 0x400000,
    ZARVO_CLS_BLIMP = 0x800000,
    ZARVO_CLS_ENGINE = 0x1000000,
    ZARVO_CLS_COAL_CAR = 0x2000000,
    ZARVO_CLS_CARS = 0x4000000,
    ZARVO_CLS_ARTIL_CAR = 0x8000000,
    ZARVO_CLS_CABOOSE = 0x10000000,
    ZARVO_CLS_ALLIED_SHIP = 0x20000000,
    ZARVO_CLS_AXIS_SHIP = 0x40000000,
    // What the ground probe looks for.
    ZARVO_CLS_UNDER = ZARVO_CLS_LAND | ZARVO_CLS_WATER | ZARVO_CLS_TREES,
    // Everything but the player's own aircraft.
    ZARVO_CLS_NOT_PLAYER = ~ZARVO_CLS_PLAYER,
    // Everything but the player's aircraft and what the ground probe looks for.
    ZARVO_CLS_NOT_PLAYER_OR_UNDER = ~(ZARVO_CLS_PLAYER | ZARVO_CLS_UNDER)
};

// What hit: a round of a gun, or a bomb.
enum { ZARVO_HIT_GUN = 1, ZARVO_HIT_BOMB = 2 };

// The game's motion models, after the framework's own.
enum {
    ZARVO_MOTION_PLANE = KSMOT_USER1,
    ZARVO_MOTION_ENEMY = KSMOT_USER1 + 1,
    ZARVO_MOTION_BALLOON = KSMOT_USER1 + 2,
    ZARVO_MOTION_TRAIN = KSMOT_USER1 + 3,
    ZARVO_MOTION_BLIMP = KSMOT_USER1 + 4,
    ZARVO_MOTION_SHIP = KSMOT_USER1 + 5
};

// Appearance bits the game publishes: the damage field (all set when
// destroyed) and the power plant on.
enum : unsigned {
    ZARVO_APP_DAMAGE = 0x18,
    ZARVO_APP_DESTROYED = 0x18,
    ZARVO_APP_POWER = 0x400000,
    ZARVO_APP_DAMAGE_AND_POWER = ZARVO_APP_DAMAGE | ZARVO_APP_POWER
};

// How the game's isectors search: primitives with their normals, front
// faces only, bounding spheres counted as hits; a line of sight, reporting
// point, node and geometry set.
enum {
    ZARVO_ISECT_METHOD = KSIS_LOS,
    ZARVO_ISECT_RESULTS = KSIS_R_POINT | KSIS_R_NODE | KSIS_R_GSET,
    ZARVO_ISECT_MODE = PFSEG_PRIMS | PFSEG_NORMALS | PFSEG_SKIP_BACK | pfIsector::M_SPHERE_HITS
};

// One selectable aircraft; the player's aircraft copies it whole.
struct ksPlaneTypeRecord {
    float topSpeed;      // m/s
    float range;         // fuel range factor
    float invRange;      // 1 / range, single precision
    float agility;       // scales the turn rates
    int rounds;          // machine-gun rounds at the start
    int bombs;           // bombs at the start
    float followView[3]; // tether offset of the follow view
    char name[300];
};

// The choice: an aircraft code, a level (0 invulnerable, 1 cadet, 2 ace)
// and whether the player asked to fly in this call.
struct ksUserSelections {
    int planeCode;
    int level;
    int start;
};

// The codes the selection screen reports, in table order.
enum {
    ZARVO_FOKKER_D7 = 0x11,
    ZARVO_FOKKER_DR1 = 0x31,
    ZARVO_ALBATROS = 0x21,
    ZARVO_SOPWITH = 0x201,
    ZARVO_FE2B = 0x100,
    ZARVO_AMERICAN = 0x301
};
extern const int kZarvoPlaneCodes[6];

// Game states and window layouts.
enum { ZARVO_SELECTION = 0, ZARVO_PLAY = 1 };
// Mouse buttons, as bits.
enum { ZARVO_MOUSE_LEFT = 1, ZARVO_MOUSE_MIDDLE = 2, ZARVO_MOUSE_RIGHT = 4 };
enum { ZARVO_COCKPIT = 0, ZARVO_FOLLOW = 1, ZARVO_TRAIN = 2, ZARVO_CRASH = 3, ZARVO_SELECT = 4 };

// "mpbuf": what the cockpit shows, written each frame by the application,
// read in the draw process. 4-byte fields at fixed offsets.
struct zarvoMpBuf {
    int32_t gameState;
    int32_t status;
    int32_t unused[5];
    int32_t rounds;
    int32_t bombs;
    int32_t score;
    float rattleX;
    float rattleY; // already times 0.25
};
static_assert(sizeof(zarvoMpBuf) == 48, "mpbuf is 48 bytes");
static_assert(offsetof(zarvoMpBuf, status) == 4, "mpbuf status");
static_assert(offsetof(zarvoMpBuf, rounds) == 28, "mpbuf rounds");
static_assert(offsetof(zarvoMpBuf, bombs) == 32, "mpbuf bombs");
static_assert(offsetof(zarvoMpBuf, score) == 36, "mpbuf score");
static_assert(offsetof(zarvoMpBuf, rattleX) == 40, "mpbuf rattle x");
static_assert(offsetof(zarvoMpBuf, rattleY) == 44, "mpbuf rattle y");

enum { ZARVO_MAP_ENTRIES = 20 };

// "mapmpbuf": positions for the cockpit's map.
struct zarvoMapMpBuf {
    float plane[4]; // x, y, z, heading
    float train[3]; // x, y, heading
    int32_t enemyCount;
    float enemyX[ZARVO_MAP_ENTRIES];
    float enemyY[ZARVO_MAP_ENTRIES];
    float enemyZ[ZARVO_MAP_ENTRIES];
    float enemyH[ZARVO_MAP_ENTRIES];
    int32_t friendCount;
    float friendX[ZARVO_MAP_ENTRIES];
    float friendY[ZARVO_MAP_ENTRIES];
    float friendZ[ZARVO_MAP_ENTRIES];
    float friendH[ZARVO_MAP_ENTRIES];
};
static_assert(sizeof(zarvoMapMpBuf) == 676, "mapmpbuf is 676 bytes");
static_assert(offsetof(zarvoMapMpBuf, train) == 16, "mapmpbuf train");
static_assert(offsetof(zarvoMapMpBuf, enemyCount) == 28, "mapmpbuf enemy count");
static_assert(offsetof(zarvoMapMpBuf, enemyX) == 32, "mapmpbuf enemy x");
static_assert(offsetof(zarvoMapMpBuf, enemyY) == 112, "mapmpbuf enemy y");
static_assert(offsetof(zarvoMapMpBuf, enemyZ) == 192, "mapmpbuf enemy z");
static_assert(offsetof(zarvoMapMpBuf, enemyH) == 272, "mapmpbuf enemy heading");
static_assert(offsetof(zarvoMapMpBuf, friendCount) == 352, "mapmpbuf friend count");
static_assert(offsetof(zarvoMapMpBuf, friendX) == 356, "mapmpbuf friend x");
static_assert(offsetof(zarvoMapMpBuf, friendY) == 436, "mapmpbuf friend y");
static_assert(offsetof(zarvoMapMpBuf, friendZ) == 516, "mapmpbuf friend z");
static_assert(offsetof(zarvoMapMpBuf, friendH) == 596, "mapmpbuf friend heading");

// Munition types of the player's and the enemies' weapons.
extern const _ksDISType kZarvoGunRoundType;
extern const _ksDISType kZarvoBombType;
extern const _ksDISType kZarvoGroundFireType;

// What the isector hit: its part, else its object. False when it hit
// neither; else `obj` takes the object (the part's, when a part was hit),
// `part` the part or null, `cls` the class of the part or the object.
bool zarvoIsectHit(ksIsector *isect, ksObject **obj, ksPart **part, unsigned *cls);

// Builds a game object in the framework's shared arena, where every process
// of the program sees it. One that cannot be allocated is reported and ends
// the game: later code uses it unguarded.
template <class T, class... A> T *zarvoNew(const char *what, A &&...args)
{
    void *mem = ksMalloc(sizeof(T), ksGetSharedArena());
    if (!mem) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot allocate %s.", what);
        ksExit(-1);
        return nullptr;
    }
    return new (mem) T(std::forward<A>(args)...);
}

template <class T> void zarvoDelete(T *obj)
{
    if (obj) {
        obj->~T();
        ksFree(obj);
    }
}
#endif
