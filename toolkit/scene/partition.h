// Spatial partitions: groups that speed up segment intersection over large
// static geometry with a regular XY grid of cells holding geode-geoset
// pairs; every other traversal is the group's. A build makes a new grid
// block and never changes it, so no process intersects a grid being
// refiled.
#ifndef PF_PARTITION_H
#define PF_PARTITION_H

#include "group.h"

#include <cstdint>

class pfGeoSet;

enum { PFPART_UPD_GRID = 71 };

// Attributes.
enum { PFPART_MIN_SPACING = 1, PFPART_MAX_SPACING = 2, PFPART_EXPONENT = 3 };

// The isector mode bit that bypasses the grid.
enum { PFPART_ISECT_BYPASS = 0x400 };

// One geoset of a geode below the partition; the geode by id and serial,
// so each process finds its own copy, and a geode that has gone (or whose
// id now names another object) is skipped.
struct _pfGGPair {
    int32_t geodeId;
    int32_t pad;
    uint64_t serial;
    pfGeoSet *gset;
};

// A special node (transform, switch, sequence), intersected whole.
struct _pfPartNode {
    int32_t id;
    int32_t pad;
    uint64_t serial;
};

// A built grid with its pairs, cells and special nodes: one block in the
// shared arena, never changed once made. An update makes a new one and
// each buffer copy takes it up at its hand-off, so no process ever reads a
// grid while it is being refiled. Cell (i, j) is cell i * ny + j; its pair
// indices are cellIdx[cellStart[c] .. cellStart[c + 1]).
struct _pfPartGrid {
    float origin[3];
    float end[3];
    float size[3];
    float inv[2];
    int32_t count[3];
    int32_t numPairs;
    int32_t numCells;
    int32_t numIndices;
    int32_t numSpecial;
    int32_t pad;

    _pfGGPair *pairs(void);
    int32_t *cellStart(void);
    int32_t *cellIdx(void);
    _pfPartNode *specials(void);
    int empty(void) const { return count[0] <= 0 || count[1] <= 0; }
};

class pfPartition : public pfGroup {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfPartition();
    explicit pfPartition(pfBuffer *buf);
    pfPartition(const pfPartition *src, pfBuffer *buf);
    ~pfPartition() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfGroup::pf_copy;
    void pf_copy(const pfPartition *src, int mode);
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_intersect(pfIsector *isector) override;

    void nb_setAttr(int which, float value);
    float nb_getAttr(int which) const;
    int nb_getType(void) const { return 0; }
    int nb_build(int unused);
    int nb_update(void);

    // The grid in use (null before the first build or update).
    const _pfPartGrid *pf_getGrid(void) const { return grid; }

private:
    // Grid-walk of segment s over the grid in use: 2 when the walk was
    // stopped.
    int pf_segIsect(pfIsector *isector, int s);
    int pf_cellIsect(pfIsector *isector, int s, int cell, uint8_t *tested);
    void pf_setGrid(_pfPartGrid *g);

    float attrs[3];
    // The chosen grid, kept for the next update.
    float origin[3];
    float end[3];
    float size[3];
    int32_t count[3];
    _pfPartGrid *grid;
};

#endif
