// Light sources: leaves that place a light in the scene, in their own
// coordinates, so the transforms above them move it. The scene cull
// passes them by; the light pass hands each one that is on to whoever
// runs the pass (the channel), with the transform in force.
#ifndef PF_LSOURCE_H
#define PF_LSOURCE_H

#include "node.h"

class pfFog;
class pfFrustum;
class pfLight;
class pfLightSource;
class pfTexture;

enum { PFLS_UPD_LIGHT = 90, PFLS_UPD_PROJ = 92 };

// The cull mode bit of the light pass.
enum { PFCULL_LIGHT_PASS = 0x10000000 };

// Called for every light source the light pass reaches that is on or
// projected; the culler's transform stack holds its matrix.
typedef void (*_pfAddLSourceFunc)(pfCuller *culler, pfLightSource *ls);
extern _pfAddLSourceFunc _pfAddLSource;

class pfLightSource : public pfNode {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // The default constructor enters the light source in the current
    // buffer's list of light sources; the others enter nothing.
    pfLightSource();
    explicit pfLightSource(pfBuffer *buf);
    pfLightSource(const pfLightSource *src, pfBuffer *buf);
    ~pfLightSource() override;

    int checkDelete(void) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;
    using pfNode::pf_copy;
    void pf_copy(const pfLightSource *src, int mode);
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfNode::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    int nb_write(pfTraverser *trav, unsigned which, unsigned verbose) override;

    void nb_setColor(int which, float r, float g, float b);
    void nb_getColor(int which, float *r, float *g, float *b) const;
    void nb_setAmbient(float r, float g, float b);
    void nb_getAmbient(float *r, float *g, float *b) const;
    void nb_setPos(float x, float y, float z, float w);
    void nb_getPos(float *x, float *y, float *z, float *w) const;
    void nb_setAtten(float c, float l, float q);
    void nb_getAtten(float *c, float *l, float *q) const;
    void nb_setSpotDir(float x, float y, float z);
    void nb_getSpotDir(float *x, float *y, float *z) const;
    void nb_setSpotCone(float exponent, float cutoff);
    void nb_getSpotCone(float *exponent, float *cutoff) const;
    void nb_on(void);
    void nb_off(void);
    int nb_isOn(void) const { return on; }
    void pf_enableProj(int flag);
    int pf_getProj(void) const { return proj; }
    void nb_setTex(pfTexture *tex);
    pfTexture *nb_getTex(void) const { return tex; }
    void nb_setFrust(pfFrustum *frust);
    pfFrustum *nb_getFrust(void) const { return frust; }
    void nb_setFog(pfFog *fog);
    pfFog *nb_getFog(void) const { return fog; }
    pfLight *pf_getLight(void) const { return light; }

    // What the channel turns on for this light source under matrix m (its
    // transform to world coordinates): the light's parameters copied into
    // dst, the position and spot direction carried into world coordinates
    // as GL carries them through the model-view matrix. 0, with dst left
    // alone, when the light is off.
    int pf_worldLight(pfLight *dst, const pfMatrix *m) const;

private:
    void pf_construct(void);

    pfLight *light;
    int on;
    int proj;
    pfTexture *tex;
    pfFrustum *frust;
    pfFog *fog;
};

#endif
