// Cloud layers: the working half of a cloud effect. A layer draws one
// textured deck at its bottom elevation and a skirt from the deck's edges
// to a square around the eye, on every channel before the scene, and fogs
// the view when the eye is in or near it.
//
// - Cloud layers (cloud.h, cloud.cpp, ksCloud, class slot KS_LAYER_CLOUD,
//   configured after fog and before environments): the effect's property 0
//   with type 1 makes the layer named like the effect and configures it at
//   once; an ADF "type 1" line makes it unconfigured (a repeated line keeps
//   the layer it made) and ksCloud::configureAll configures it after the
//   effects applied their records. The effect's destructor deletes its layer.
//   _ksRegisterEnv fills the cloud hooks of ksEnvfxHooks (lists on channels,
//   top and skirt colours); the environment's cloud step (updateClouds)
//   clears ksCloud::trans and updates each cloud effect whose enabled state
//   is 1 through ksCloud::updateCld, which sets only this frame's sky and
//   visibility colours (ksEnv::setCurColor), never the base ones.
// - The texture name stays "/usr/local/QND/data/clouds2.int"; pfLoadTexFile
//   finds it through pfFindFile, by its last component in the PFPATH
//   directories. The build writes build/data/clouds2.int (mkcloudtex, through
//   the platform's RGB writer: 128 x 128, one channel, run-length, four
//   octaves of value noise that tile; fixed, so every build writes the same
//   bytes), and demos/data/clouds2.int is the same file (a test compares
//   them). A name found nowhere is reported by the loader and the deck is
//   drawn untextured. A graphics-state set with texture 0 overrides
//   texturing, the deck's too.
// - Layers without geometry: an empty texture name leaves a layer without
//   texture, geosets or skirt state ("ksConfigCloud: Cloud texture not found
//   for ..."); its channel records hold an empty deck list and an empty skirt
//   list (element indexes -1), so the main list pushes and pops its state and
//   draws nothing. A later setTexture only stores the name.
// - The recolouring of the other layers' fogs, when a layer claims the
//   channel, walks the environment's own cloud effects (not the class list by
//   the environment's count).
// - A copied layer gets a scud map of its own with the source's settings and
//   phase (ksPatchmap::copyFrom); the layer's destructor deletes its map.
// - A round earth turns the 20 coordinates each frame from the deck corners
//   createGSet made (kept aside) and the ring adjustSkirt just set, by the
//   upper 3 x 3 of the scene's east-north-up matrix (ksScene::getENUMat), as
//   a row vector times the matrix. getMSLElev on a round earth is the loader
//   hook's height above sea level (the hooks have no earth radius).
// - Geometry ownership: the layer holds a toolkit reference on its six arrays
//   (toolkit blocks of the shared arena), geosets, skirt state, texture and
//   texture environment and lets go with pfUnrefDelete, so a display list's
//   copy or a stage still drawing keeps what it uses. A second configuration
//   builds new geosets; lists made before keep theirs.
// - Kept as the system has them: an ADF cloud effect applies its record whole
//   (no "cldtexname": no texture and no geometry; no "clddrw": nothing drawn;
//   no "cldtile": tile scales 0); zone boundaries are strict (a height
//   exactly on one matches no zone and changes nothing); making a layer
//   before initClass ends the program; the skirt is drawn only on a channel
//   whose clear mode has neither bit 0 nor bit 1, so with the default clear
//   it is off; the storm blending moves the storm inside the per-channel
//   update.
// - Tests: test_cloud.cpp (property table through the effect, the
//   configuration's messages and texture lookup, the paragraph's record, the
//   zone table with both fogs, the environment's colours, the skirt ring and
//   the lists, two layers of one environment beside a layer of another, the
//   round-earth turn over 100 frames) and test_clouddraw.cpp (a framework
//   program per process mode: ImageMagick writes a half white, half black
//   test texture, or our writer without it; the deck shows both halves from
//   below and from above with the channel's far plane at 1000, every pixel is
//   the cloud colour inside, and the skirt closes the view under the horizon
//   only with its draw flag on a channel that clears nothing). The entities'
//   ADF harness configures cloud layers whose texture is a plain file name.
#ifndef KS_CLOUD_H
#define KS_CLOUD_H

#include "ksenv.h"

class ksEnvfx;
class ksPatchmap;
class pfGeoSet;
class pfGeoState;
class pfMaterial;
class pfTexEnv;
class pfTexture;

enum {
    KSCLOUD_TOP = 2000,
    KSCLOUD_TOP_TRANS = 2001,
    KSCLOUD_BOTTOM = 2002,
    KSCLOUD_BOTTOM_TRANS = 2003,
    KSCLOUD_TILE_S = 2004,
    KSCLOUD_TILE_T = 2005,
    KSCLOUD_DRAW = 2006,
    KSCLOUD_SKIRT_MIN_Z = 2007,
    KSCLOUD_TEX_TYPE = 2008,
    KSCLOUD_SCUD = 2009
};
// Draw flags.
enum { KSCLOUD_DRAW_DECK = 1, KSCLOUD_DRAW_SKIRT = 2 };

extern const char *const kDefaultCldTexName;

// What a layer keeps for one channel (shared arena).
struct ksCloudChan {
    ksChannel *chan;
    ksDispList *main;
    ksFog *fog;
    pfTexEnv *tenv;
    pfGeoState *gstate;
    int32_t gstateElem;
    ksDispList *deck;
    int32_t deckElem; // -1: the layer has no geometry
    ksDispList *skirt;
    int32_t skirtElem;
};

class ksCloud : public ksCommon {
public:
    static int initClass();
    static int configureAll();
    static ksCloud *find(const char *name);
    static ksCloud *get(int i);
    static int getNum();
    // The per-frame update of fx's layer for one channel (application
    // process); fog is the channel fog the environment is building.
    static int updateCld(ksEnvfx *fx, ksEnv *env, ksChannel *chan, ksObserver *obs, ksFog *fog);

    // Set to 0 by the environment before its layers of a channel are
    // updated; the first layer that finds the eye in or next to it sets 1
    // and the others skip that frame.
    static int trans;
    // 1 on a flat earth (or none), 0 on a round one.
    static int flat_db;
    static int resolve_to_gcs;

    explicit ksCloud(const ksCloud *src);
    ~ksCloud() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    virtual ksCloud &operator=(const ksCloud &src);
    void localCopy(const ksCloud &src);

    int configure();
    void createGSet();
    ksCloudChan *add(ksChannel *chan);
    ksCloudChan *getChanData(ksChannel *chan) const;
    ksFog *getChanFog(ksChannel *chan) const;
    int setDListState(ksChannel *chan, int state);
    int setDListState(ksList *chans, int state);
    // Draw process: plays the channel's main list at once.
    void draw(ksChannel *chan);
    void adjustSkirt(ksObserver *obs, ksChannel *chan);
    void xformGset(ksObserver *obs);
    float getMSLElev(ksPosition *pos) const;
    void setTexture(const char *file);
    void setSkirtColor(const float rgba[4]);
    void setSkirtColor(float r, float g, float b, float a);
    void setTopColor(const float rgba[4]);
    void getColor(float *r, float *g, float *b) const;

    int isConfigured() const { return configured; }
    int getInCloud() const { return inCloud; }
    const char *getTexName() const { return texName; }
    pfTexture *getTexture() const { return texture; }
    pfTexEnv *getTexEnv() const { return texEnv; }
    pfGeoSet *getDeck() const { return deckGSet; }
    pfGeoSet *getSkirt() const { return skirtGSet; }
    const float *getCoords() const { return coords; }
    const float *getSkirtColor() const { return skirtColor; }
    const float *getTopColor() const { return topColor; }
    ksPatchmap *getPatchmap() const { return patchmap; }
    int getNumChan() const;
    ksCloudChan *getChan(int i) const;

private:
    void applyTexType(pfTexEnv *tenv, int type, const char *who);
    void fillRecord(ksCloudChan *r);
    void releaseGeometry();

    ksList *chanData;
    int32_t inCloud;
    int32_t configured;
    int32_t texType;
    char texName[256];
    float tileS, tileT;
    pfTexture *texture;
    pfTexEnv *texEnv;
    pfMaterial *material;
    float farRange, nearRange;
    float color[4];
    float top;
    float bottom;
    float thickness;
    float topTrans;
    float bottomTrans;
    int32_t drawFlags;
    float skirtMinZ;
    pfGeoSet *deckGSet;
    pfGeoSet *skirtGSet;
    pfGeoState *skirtGState;
    float *coords;          // 20 x 3: 0-3 the deck, 4-7 the skirt ring
    uint16_t *skirtIndex;   // 20
    float *texCoords;       // 4 x 2
    uint16_t *colorIndex;   // 5
    float *skirtColor;      // 4
    float *topColor;        // 4
    // The deck corners as createGSet made them: a round earth turns these
    // every frame, never the last frame's result.
    float deckCorners[12];
    ksPatchmap *patchmap;
};

#endif
