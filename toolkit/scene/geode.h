// Geometry leaves: a node holding an ordered list of geosets, where
// geometry enters every traversal.
#ifndef PF_GEODE_H
#define PF_GEODE_H

#include "node.h"

class pfGeoSet;

enum { PFGEODE_UPD_GSETS = 64 };

class pfGeode : public pfNode {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfGeode();
    explicit pfGeode(pfBuffer *buf);
    pfGeode(const pfGeode *src, pfBuffer *buf);
    ~pfGeode() override;

    int checkDelete(void) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfNode::pf_copy;
    void pf_copy(const pfGeode *src, int mode);
    int nb_clean(uint32_t bits) override;
    using pfNode::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfNode::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    void nb_setTravMask(int which, uint32_t mask, int setMode, int bitOp) override;
    int nb_write(pfTraverser *trav, unsigned which, unsigned verbose) override;

    virtual int nb_addGSet(pfGeoSet *gset);
    virtual int nb_insertGSet(int index, pfGeoSet *gset);
    virtual int nb_replaceGSet(pfGeoSet *oldGSet, pfGeoSet *newGSet);
    virtual int nb_removeGSet(pfGeoSet *gset);

    pfGeoSet *getGSet(int i) const;
    int getNumGSets(void) const { return gsets.count; }
    // One geoset of this geode intersected on behalf of segment s.
    int pf_isect(pfIsector *isector, int s, pfGeoSet *gset);

protected:
    // Dirties the bound and queues the geoset list for the other buffers.
    void pf_gsetsChanged(void);
    // Geoset i, first replaced by a copy when others share it (flatten
    // changes it in place).
    pfGeoSet *pf_ownGSet(int i);
    int pf_isectGSets(pfIsector *isector, pfGeoSet *only);

    pfVoidList gsets;
};

// Flatten helpers: how many elements of an attribute the set's primitives
// use, and the attribute array made the set's own first when others share
// it (null without one).
int _pfAttrElementsUsed(pfGeoSet *g, int attr);
pfVec3 *_pfOwnAttrArray(pfGeoSet *g, int attr, int n);

// The geode's discriminator for geoset hits.
int _pfGeodeHitFunc(pfHit *hit);

#endif
