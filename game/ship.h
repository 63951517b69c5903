// Ships: they sail along a course read from a segment file, or lie still;
// a destroyed ship heels over and sinks.
//
// - A ship whose course file ksAddFile cannot read warns, forgets the file
//   and lies at its placement like Ship3: no sound, wake stopped. A ship
//   frees its own path with _ksFreePath(path, 1) (the chain is its own) at
//   reset and destruction. Objects found by name (blimp, ships) are taken out
//   of the scene, not deleted; balloons delete their copies.
#ifndef ZARVO_SHIP_H
#define ZARVO_SHIP_H

#include "vehicle.h"

struct ksPath;
class ksMotion;
class ksObject;
class ksPlayer;
class ksPosition;
struct s_tnSound;

enum { KSSHIP_SINKING = 0, KSSHIP_SAILING = 1 };

class ksShip : public ksVehicle {
public:
    int userKind() const override { return ZARVO_KIND_SHIP; }
    // position: x, y, z, heading, pitch, roll, used without a course; the
    // last argument is not used.
    ksShip(const char *name, const char *pathFile, const float *position, unsigned cls, int number);
    ~ksShip() override;

    void explode();
    void reset() override;
    void updateMotionModel(s_ksMotionCallbackStruct *cb);
    static int motionModelCb(s_ksMotionCallbackStruct *cb);

    int hits = 0;
    int state = KSSHIP_SAILING;
    ksPlayer *player = nullptr;
    ksObject *object = nullptr;
    char pathFile[256] = {};
    ksMotion *motion = nullptr;
    float curPos[3] = {};
    float curHpr[3] = {};
    ksPath *path = nullptr;
    unsigned isectClass = 0;
    s_tnSound *sound = nullptr;
    int exploded = 0;

    static ksPosition *scratch;
};

#endif
