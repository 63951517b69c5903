// Scenes: the root group a channel draws, with a geostate loaded before it
// is culled and the paths down to its light sources, which the cull
// applies before any geometry.
#ifndef PF_SCENE_H
#define PF_SCENE_H

#include "group.h"

class pfGeoState;
class pfList;

enum { PFSCENE_UPD_GSTATE = 73, PFSCENE_UPD_LSOURCES = 74 };

class pfScene : public pfGroup {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Entered in the current buffer's scene list.
    pfScene();
    // Not entered in any list.
    explicit pfScene(pfBuffer *buf);
    pfScene(const pfScene *src, pfBuffer *buf);
    ~pfScene() override;

    int checkDelete(void) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_needsUpdate(void) const override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;
    int pf_addParent(pfGroup *parent) override;
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;

    void nb_setGState(pfGeoState *gs);
    pfGeoState *nb_getGState(void) const;
    void nb_setGStateIndex(int i);
    int nb_getGStateIndex(void) const;
    // Rebuilds the light-source paths when links below changed.
    void pf_cleanLSources(pfUpdatableList *lsources);
    // The light-source pass before the scene is culled: loads the scene
    // geostate and culls each path through _pfCullPathFunc (the cull
    // stage's pfCullPath) in the channel's mode plus the light-pass bit.
    int pf_cullLSources(int mode, pfCuller *culler);
    pfList *pf_getLSourcePaths(void) const { return lsPaths; }

private:
    // The buffer whose copy this is, for mapping nodes on replay.
    pfBuffer *ownBuffer(void) const;

    uint32_t gstateMode; // 0x1: gstate holds a table index
    union {
        pfGeoState *ptr;
        int64_t index;
    } gstate;
    pfList *lsPaths;
};

// How the cull follows one path (pfCullPath with the given culler,
// installed with the channel class): the path, a root (null: the path's
// first node) and the path mode.
typedef int (*pfCullPathFuncType)(pfPath *path, pfNode *root, int pathMode, pfCuller *culler);
extern pfCullPathFuncType _pfCullPathFunc;

#endif
