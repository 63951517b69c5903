// Cloud layers: the working half of a cloud effect. A layer draws one
// textured deck at its bottom elevation and a skirt from the deck's edges
// to a square around the eye, on every channel before the scene, and fogs
// the view when the eye is in or near it. Its cloud effect makes and
// deletes it.
//
// Kept as the system has them: an ADF cloud effect applies its record
// whole (no "cldtexname": no texture and no geometry; no "cldtile": tile
// scales 0); a height exactly on a zone boundary matches no zone; the
// skirt is drawn only on a channel whose clear mode has neither bit 0 nor
// bit 1, so with the default clear it is off.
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
    // The layers an ADF "type 1" line made, after the effects applied their
    // records (the effect's property 0 configures its layer at once).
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

    // An empty texture name leaves the layer without geometry: its lists
    // are empty and draw nothing. A second configuration builds new geosets;
    // lists made before keep theirs.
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
    // Round earth: turns the 20 coordinates from the corners and ring kept
    // aside by the scene's east-north-up matrix, each frame.
    void xformGset(ksObserver *obs);
    float getMSLElev(ksPosition *pos) const;
    // The name is found by its last component on the search path (the
    // build writes clouds2.int); after configuration it is only stored.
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
    // The layer holds toolkit references on its arrays, geosets and state,
    // so a list's copy or a stage still drawing keeps what it uses.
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
