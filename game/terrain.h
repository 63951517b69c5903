// The fixed targets on the ground and the terrain model's own parts: the
// railway bridge with its eight sections, the four bunkers beside the
// track, and the "Terrain" object (part classes, damaged buildings, hangar
// doors, model animations). Sections and bunkers carry a zarvoUserTag; the
// terrain object none, so a hit on its "fbridge" part is never a section.
// Occurrences of a part are walked with ksFindPart(obj, name, previous):
// ksFindPartOccurance answers the first part for both 0 and 1.
#ifndef ZARVO_TERRAIN_H
#define ZARVO_TERRAIN_H

#include "usertag.h"

class ksBridge;
class ksList;
class ksObject;
class ksPart;
class pfNode;

class ksBridgeSection {
public:
    ksBridgeSection(ksBridge *bridge, const char *name, unsigned cls, int number);
    ~ksBridgeSection();

    void explode(float *position);
    void reset();

    ksBridge *bridge = nullptr;
    int hits = 0;
    ksObject *object = nullptr;
    float pos[6] = {};
    int number = 0;
    int isectClass = 16;
    int exploded = 0;
    // The object's user data: what a hit on it takes it for.
    zarvoUserTag tag;
};

class ksBridge {
public:
    ksBridge();
    ~ksBridge();

    void explodeSection(int number);
    void explodedSection(int number);
    // The crash height of the first gap that holds the track distance, or
    // -1 when none does.
    float isOnDestoyedSection(float d);
    void reset();

    int anyDestroyed = 0;
    int gaps[8][2] = {};
    float crashHeights[8] = {};
    ksBridgeSection *sections[8] = {};
};

class ksBunker {
public:
    ksBunker(const char *name, float trackDistance, unsigned cls, int number);
    ~ksBunker();

    void explode(float *position);
    void reset();

    int hits = 0;
    ksObject *object = nullptr;
    float pos[6] = {};
    float trackDistance = 0.0f;
    int isectClass = 8;
    int shots = 1;
    // The object's user data: what a hit on it takes it for.
    zarvoUserTag tag;
};

class ksTerrain {
public:
    ksTerrain();
    ~ksTerrain();

    void configure();
    void setTerrainIsectClasses();
    void initDoors();
    void update(double r);
    void updateDoors();
    void updateAnimations(double r);
    void activateSounds();
    void deActivateSounds();
    pfNode *getSwitchNode(ksPart *part);
    void switchToDamagedState(pfNode *node);
    void switchToNonDamagedState(pfNode *node);
    void switchToNonDamagedState();

    ksObject *terrain = nullptr;
    int doorsMoving = 0;
    float doorOffset = 0.0f;
    ksPart *leftDoors[8] = {};
    int numLeftDoors = 0;
    ksPart *rightDoors[8] = {};
    int numRightDoors = 0;
    pfNode *windsocks[8] = {};
    int numWindsocks = 0;
    ksList *damaged = nullptr;
};

#endif
