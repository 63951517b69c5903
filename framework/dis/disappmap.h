// Appearance maps: one value of the appearance bits under a mask, tied
// either to one child of a switch part of the entity's object (a part
// map) or to up to three effects started on the object (an effect map).
// Maps live in the shared arena and belong to one entity.
#ifndef DIS_APPMAP_H
#define DIS_APPMAP_H

#include <cstddef>
#include <cstdint>

class disEntity;
class ksFx;
class ksPart;

// One appearance field of an entity's type: its name and bit mask. The
// fields of each kind of entity are one constant table that its entities
// point at (every received entity had its own copy of up to 30).
struct disAppAttr {
    const char *attrName;
    uint32_t attrMask;
};

class disAppMap {
public:
    // A part map from handles: the child's index among the switch's
    // children, -1 when it is not one of them (all children show).
    disAppMap(int mask, int value, ksPart *nodePart, ksPart *childPart);
    // An effect map from handles.
    disAppMap(int mask, int value, ksFx *fx1, ksFx *fx2, ksFx *fx3);
    // By names, resolved later: a part map with `fxCount` 0, else an effect
    // map of that many effects.
    disAppMap(const char *nodePartName, int nodeOccurrence, const char *childPartName, int childOccurrence, int mask,
              int value, int fxCount, const char *fx1, const char *fx2, const char *fx3);
    explicit disAppMap(const disAppMap *source);
    ~disAppMap();
    disAppMap(const disAppMap &) = delete;
    disAppMap &operator=(const disAppMap &) = delete;

    // In the shared arena, zero-filled; null when it is full.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    void resolve(disEntity *entity);

    enum { PART_NAME_SIZE = 84, FX_NAME_SIZE = 81 };
    int fxCount;
    int nodeOccurrence;
    // The names are fixed when the map is made and read-only after: a
    // copy points at its source's (`names`, counted), since every received
    // entity copies its template's maps. They are read through the record
    // (every copy of a received entity has its template's maps).
    const char *nodePartName() const { return names->node; }
    const char *childPartName() const { return names->child; }
    const char (*fxNames() const)[FX_NAME_SIZE] { return names->fx; }
    ksPart *nodePart;
    ksPart *childPart;
    int childOccurrence;
    int childIndex;
    uint32_t appMask;
    uint32_t appValue;
    ksFx *fxTemplates[3];
    ksFx *activeFx[3];

private:
    struct Names {
        int32_t refs;
        char node[PART_NAME_SIZE];
        char child[PART_NAME_SIZE];
        char fx[3][FX_NAME_SIZE];
    };
    // Empty names, shared, when the arena had no room for a map's own.
    static Names noNames;
    void clear();
    // A map's own names, empty; false (the names stay empty) when the
    // arena is full.
    Names *ownNames();
    void useNames(Names *n);
    Names *names;
};

#endif
