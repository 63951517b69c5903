// Articulated-part maps: one part of an entity's object tied to one part
// of its DIS entity. Part numbers above 1023 are articulated parts (a
// transform part whose local position carries up to eight parameters);
// 0-1023 are attached stores (a switch part that shows one child while
// the store is attached). Maps live in the shared arena and belong to one
// entity; published and received entities work on copies of their own
// class.
#ifndef DIS_ARTMAP_H
#define DIS_ARTMAP_H

#include "distypemap.h"

#include <cstddef>
#include <cstdint>

class DtArtPart;
class disEntity;
class ksPart;

class disArtMap : public disTypeMap {
public:
    enum { MAX_PARAMS = 8, NAME_SIZE = 84, FIRST_ARTICULATED = 1024 };

    // An articulated part from a handle; at most MAX_PARAMS parameters are
    // kept (the entity refuses more before it gets here).
    disArtMap(ksPart *part, int partType, int count, const int types[], const float mins[], const float maxs[]);
    // An attached store from handles: the switch part and the child shown.
    disArtMap(ksPart *switchNodePart, ksPart *childPart, int station, const disEntityTypeRec &type);
    // By names, resolved later; no parameters yet.
    disArtMap(const char *partName, int occurrence, const char *switchPartName, int switchOccurrence, int partType,
              int kind, int domain, int country, int category, int subcategory, int specific, int extra);
    explicit disArtMap(const disArtMap *source);
    virtual ~disArtMap();
    disArtMap(const disArtMap &) = delete;
    disArtMap &operator=(const disArtMap &) = delete;

    // In the shared arena, zero-filled; null when it is full.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    virtual void resolve(disEntity *entity);
    virtual int attachPart();
    virtual int detachPart();

    int isArticulated() const { return partType >= FIRST_ARTICULATED; }
    void setArtType(int slot, int type);
    // What a limit in degrees is multiplied by for the slot's parameter:
    // pi/180 for angles and angle rates, 1 for translations (metres).
    double limitScale(int slot) const;
    // The DIS value of framework values x, y, z, h, p, r, and back.
    static float getDISValue(const float values[6], int valueIndex);
    static void setKestraValue(float values[6], int valueIndex, float value);

    int partType;
    int attachedTo;
    int partIndex;
    int attached;
    char partName[NAME_SIZE];
    ksPart *part;
    int occurrence;
    char switchPartName[NAME_SIZE];
    ksPart *switchPart;
    int switchOccurrence;
    int switchChild;
    int16_t paramCount;
    float current[MAX_PARAMS];
    float rate[MAX_PARAMS];
    int paramType[MAX_PARAMS];
    float minLimit[MAX_PARAMS];
    float maxLimit[MAX_PARAMS];
    int valueIndex[MAX_PARAMS];
    DtArtPart *artPart;

protected:
    void findSwitchChild();
};

// The name of a part and which of the object's parts of that name it is
// (from 1); 0 when it is not found there.
int disPartOccurrence(ksPart *part);

#endif
