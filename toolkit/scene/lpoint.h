// Light points: an older leaf of points sharing a size, fog scale,
// direction and lobe, wrapping the newer mechanism (a points geoset under
// a light-point state). Its geoset, geostate and state are shared by every
// buffer copy; only the rotation angles are buffered.
#ifndef PF_LPOINT_H
#define PF_LPOINT_H

#include "node.h"
#include "pfscene.h"

class pfGeoSet;
class pfGeoState;
class pfLPointState;

enum { PFLP_UPD_ROT = 87 };

class pfLightPoint : public pfNode {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // `count` below 1 gives one light point.
    explicit pfLightPoint(int count);
    pfLightPoint(int count, pfBuffer *buf);
    pfLightPoint(const pfLightPoint *src, pfBuffer *buf);
    ~pfLightPoint() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfNode::pf_copy;
    void pf_copy(const pfLightPoint *src, int mode);
    int nb_clean(uint32_t bits) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfNode::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    int nb_write(pfTraverser *trav, unsigned which, unsigned verbose) override;

    int getNum(void) const;
    void nb_setSize(float size);
    float nb_getSize(void) const;
    void nb_setFogScale(float onset, float opaque);
    void nb_getFogScale(float *onset, float *opaque) const;
    void nb_setRot(float azim, float elev, float roll);
    void nb_getRot(float *azim, float *elev, float *roll) const;
    void nb_setShape(int kind, float henv, float venv, float falloff);
    void nb_getShape(int *kind, float *henv, float *venv, float *falloff) const;
    void nb_setPos(int i, const pfVec3 &pos);
    void nb_getPos(int i, pfVec3 &pos) const;
    void nb_setColor(int i, const pfVec4 &clr);
    void nb_getColor(int i, pfVec4 &clr) const;
    pfGeoSet *nb_getGSet(void) const { return gset; }
    pfGeoState *pf_getGState(void) const { return gstate; }
    pfLPointState *pf_getLPState(void) const { return lpstate; }
    int pf_getDirMode(void) const;

private:
    void pf_construct(int count);
    pfVec3 *pf_coords(void) const;
    pfVec4 *pf_colors(void) const;
    pfVec3 *pf_normal(void) const;

    float rot[3];
    pfLPointState *lpstate;
    pfGeoSet *gset;
    pfGeoState *gstate;
};

#endif
