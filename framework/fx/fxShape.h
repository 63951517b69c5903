// What the built-in kinds share: toolkit geosets and geostates in the
// shared arena, one texture environment and one material for all of them,
// a named content list with its cull volume, and the texture a kind's
// texture file names.
#ifndef KS_FXSHAPE_H
#define KS_FXSHAPE_H

#include "fx.h"

class pfGeoSet;
class pfGeoState;
class pfTexture;
class pfTexEnv;
class pfMaterial;
class ksVolume;

class ksFxShape : public ksFx {
public:
    enum { MaxSets = 3 };
    ~ksFxShape() override;
    // Loads the texture file into every geostate (from configuration on).
    void loadTex() override;

    pfGeoSet *getGSet(int i = 0) const { return gsets[i]; }
    pfGeoState *getGState(int i = 0) const { return gstates[i]; }
    pfMaterial *getMaterial() const { return material; }
    ksVolume *getCullVol() const { return cullVol; }
    int getGSetElem(int i = 0) const { return gsetElem[i]; }

protected:
    // Makes nsets geosets with their geostates, the texture environment,
    // the material and the content list of that name.
    ksFxShape(const ksFx *src, const char *dlistName, int nsets);
    // The defaults a kind applies when it is not a copy.
    void applyDefaults(float duration, float fadedur, int xformdlist, const float color[3]);
    // The drawing state of the textured kinds: no face culling, blended,
    // alpha-tested, unlit, fogged, one material on both sides.
    void blendedState(int i);
    // Loads the texture and readies the material of the textured kinds
    // (both sides, opaque); the kind may colour it further.
    pfMaterial *texturedMaterial();
    // Geoset i as nstrips triangle strips of the given lengths, every
    // attribute per vertex, in the blended state.
    void stripSet(int i, int nstrips, int *lengths, float *tex, float *coords, float *colors);
    // Geoset i's array of attribute `attr` (PFGS_COLOR4, PFGS_COORD3,
    // PFGS_TEXCOORD2).
    float *attrArray(int i, int attr) const;
    // The cull volume of the content list.
    void makeCullVol(float radius);
    void setCullSphere(float radius);
    ksDispList *dlist() const { return content; }
    // A zero-filled array the geoset releases with itself.
    static void *zeroed(size_t bytes);
    // Geoset i as n separate triangles whose corners take the texture
    // coordinates st; its coordinates and colours (bound as colorBind) come
    // back zero-filled for the kind to fill.
    void triangleSet(int i, int n, const float st[3][2], int colorBind, float **coords, float **colors);

    int32_t gsetElem[MaxSets];

private:
    int32_t nsets;
    pfGeoSet *gsets[MaxSets];
    pfGeoState *gstates[MaxSets];
    pfTexture *texture;
    pfTexEnv *texEnv;
    pfMaterial *material;
    ksDispList *content;
    ksVolume *cullVol;
};

#endif
