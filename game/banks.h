// Pools of explosion copies: models placed and taken back after their
// lifetime, and sounds triggered in turn. The pools are made at
// configuration in the application process's heap, not the arena: only that
// process hands out and takes back, and all copies are made then (a hand-out
// allocates only its placement node). Copies carry their index as user data.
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
