// Pools of explosion copies: models placed and taken back after their
// lifetime, and sounds triggered in turn.
//
// - The four object pools and four sound pools are made with plain new in the
//   application process's heap at configuration (not in the arena): only that
//   process hands out and takes back. All copies are made then; a hand-out
//   allocates only the placement pfSCS, deleted with pfDelete when
//   updateObjects takes the copy back (strictly after start + lifetime). A
//   pool whose source object or sound is missing prints "Cannot find <%s>
//   object." / "Cannot find <%s> sound." at level 1 and ends the game with
//   ksExit(-1) (status 255): the copy operations take the source unchecked.
//   Copies are named "object%d(0x%lx)"; their user data is their index;
//   freeObject ignores objects of other pools.
// - The game object that refers to the pools lives in the shared arena,
//   outside the process's own memory, so banks.cpp also keeps every pool of
//   the process in a never-destroyed list of its own: the pools stay
//   reachable from the process (a leak checker at the program's exit, in any
//   test that does not register the arenas as roots, sees them so).
// - Hit rules read the object's tag (usertag.h) before taking its data as a
//   bunker, section, balloon, blimp, car, ship, enemy or the player's
//   aircraft; a user data below 4096 (an explosion copy's index) is never
//   read as a tag. A target class on an object that carries no thing of that
//   kind (the terrain's "fbridge", class 16) is "any other class": a small
//   ground burst (object pool only, no sound) for a round, a big ground
//   explosion for a bomb. Scores go through addScore by the player's side; a
//   damaged building's switch is listed once however often it is hit.
// - Remote aircraft: every inbound entity gets a ksList sound list as its
//   user data; only types 1-6 (the entity type's last field, from the
//   network) get a class and a side list. removeDISEntity always releases and
//   deletes the listed sounds and frees the list (sound may have been
//   switched off since), then clears the user data.
// - The detonation hook (ksDISApp::processDetonationCb) hands
//   processDetonation the detonation's target: the module passes only
//   received PDUs, so this station's aircraft is never their attacker, and
//   results 1 and 2 on it cost hit(2, 1) (at any level).
// - "HIT PLANE <0x%lx>  OBJ= <0x%lx>." (level 5) prints whole addresses.
// - Tests (test_banks.cpp, test_hits.cpp) run on groundworld.h's world (the
//   shipped data set in one process); the flood test broadcasts 30 aircraft
//   of another station (types mixed, 0, 7 and 255 among them) and its
//   Detonation PDUs on the world's loopback DIS port and steps the game's
//   frame by hand; a run-folder copy without "AirExplosion" ends with 255.
//   test_shell.cpp is compiled outside the unity batches: its Flybox
//   simulator header has an enumerator None, which X11's headers define.
#ifndef ZARVO_BANKS_H
#define ZARVO_BANKS_H

class ksList;
class ksObject;
class ksPosition;
class pfNode;
class pfSCS;
class pfScene;
class pfSequence;
struct s_tnSound;

struct ksObjBankCopy {
    double startTime;
    ksObject *object;
    pfSCS *placement;
    pfNode *node;
    pfSequence *sequence;
    int inUse;
};

class ksObjBank {
public:
    ksObjBank(int count, const char *name, float speedFactor, int staticCopies, int kept, int repeats,
              double lifetime);
    ~ksObjBank();

    pfSequence *getObjectSeq(double now, float *position);
    void updateObjects(double now);
    ksObject *getObject();
    void freeObject(ksObject *object);

    int count = 0;
    int last = -1;
    ksObjBankCopy copies[100] = {};
    double lifetime = 0.0;
    ksPosition *scratch = nullptr;
    ksList *placed = nullptr;
    pfScene *sceneRoot = nullptr;
};

class ksSndBank {
public:
    ksSndBank(int count, const char *name, int retrigger);
    ~ksSndBank();

    void getSound(float *position);

    int count = 0;
    int last = -1;
    s_tnSound *sounds[100] = {};
};

#endif
