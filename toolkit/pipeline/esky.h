// The earth/sky background: the channel's clear, optionally a tent of
// sky, horizon and ground around the viewer, and the fog that suits the
// eye's height. Made with `new pfEarthSky` and reached through the channel;
// each copy has its own tent and working fogs, so drawing processes never
// write the same arrays.
#ifndef PF_ESKY_H
#define PF_ESKY_H

#include "prmath.h"
#include "updatable.h"

#include <cstdint>
#include <cstdio>

class pfChannel;
class pfFog;
class pfGeoSet;
class pfGeoState;

// Modes, attributes, colours and fogs.
enum {
    PFES_BUFFER_CLEAR = 300, // mode: how the viewport is cleared
    PFES_FAST = 301,         // depth only
    PFES_SKY_BLACK = 302,    // colour and depth to the clear colour
    PFES_SKY = 303,          // depth, then sky and horizon band
    PFES_SKY_GRND = 304,     // sky, horizon band and ground
    PFES_SKY_CLEAR = 307,    // colour and depth, then sky and horizon band
    PFES_SKY_COLORING = 305, // mode: how the sky is coloured under a cloud layer
    PFES_SKY_CLOUDS = 306,   // its only value

    PFES_CLOUD_TOP = 310,
    PFES_CLOUD_BOT = 311,
    PFES_TZONE_TOP = 312,
    PFES_TZONE_BOT = 313,
    PFES_GRND_FOG_TOP = 316,
    PFES_HORIZ_ANGLE = 317,
    PFES_GRND_HT = 318,

    PFES_SKY_TOP = 350,   // overhead
    PFES_SKY_BOT = 351,   // top of the horizon band
    PFES_HORIZ = 352,     // bottom of the horizon band
    PFES_GRND_FAR = 353,  // ground at the horizon
    PFES_GRND_NEAR = 354, // ground below the viewer
    PFES_CLEAR = 357,     // clear colour
    // 310 and 311 are also the colours of the cloud top and bottom.

    PFES_GRND = 380,    // fog: ground fog
    PFES_GENERAL = 381  // fog: general fog
};

// Flags.
enum {
    PFES_FLAG_CLOUDS = 0x1,
    PFES_FLAG_UPPER_TZONE = 0x2,
    PFES_FLAG_LOWER_TZONE = 0x4,
    PFES_FLAG_GRND_FOG = 0x10,
    PFES_FLAG_GENERAL_FOG = 0x40
};

// Visibility states.
enum {
    PFES_VIS_CLEAR = 0,
    PFES_VIS_IN_CLOUDS = 1,
    PFES_VIS_UPPER_TZONE = 2,
    PFES_VIS_LOWER_TZONE = 4,
    PFES_VIS_GRND_FOG = 16,
    PFES_VIS_GENERAL = 64,
    PFES_VIS_ABOVE = 128
};

// What the visibility choice reads: the settings and the two fogs' opaque
// ranges and general fog colour (meaningful only under their flags).
struct pfESkyVisInput {
    uint32_t flags = 0;
    float cloudTop = 20000.0f, cloudBot = 20000.0f;
    float tzoneTop = 25000.0f, tzoneBot = 15000.0f;
    float grndFogTop = 1000.0f;
    float grndOpaque = 0.0f;
    float generalOpaque = 0.0f;
    pfVec3 generalColor{0.0f, 0.0f, 0.0f};
    pfVec3 cloudColor{0.8f, 0.8f, 0.8f};
};

// Which fog is active after the choice.
enum { PFES_FOG_KEEP = 0, PFES_FOG_NONE = 1, PFES_FOG_GROUND = 2, PFES_FOG_TRANSITION = 3, PFES_FOG_GENERAL = 4 };

struct pfESkyVis {
    int state = PFES_VIS_CLEAR;
    int fog = PFES_FOG_KEEP;
    // Transition fog (states 1, 2, 4): range (0, opaque) and colour.
    float opaque = 0.0f;
    pfVec3 color{0.0f, 0.0f, 0.0f};
    // Ground fog (state 16): its offsets become (0, grndOffset).
    float grndOffset = 0.0f;
};

// The visibility state and fog for an eye at height z: a pure function. A
// lower transition zone left without height counts as inside the cloud.
pfESkyVis _pfESkyVisibility(const pfESkyVisInput &in, float z);

class pfEarthSky : public pfUpdatable {
public:
    enum {
        UpdHorizAngle = 45,
        UpdGrndHt = 46,
        UpdMode = 47,
        UpdSkyColors = 48,
        UpdHorizColor = 49,
        UpdGrndColors = 50,
        UpdClearColor = 51,
        UpdCloudColors = 52,
        UpdAttrs = 54,
        UpdFogs = 55
    };
    enum { NumVerts = 12, NumColors = 8, PartVerts = 8 };
    enum { PartSky = 0x1, PartHoriz = 0x2, PartGrnd = 0x4 };

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // A new object of the calling process's buffer, entered in its copy list.
    pfEarthSky();
    // A new object of `buf`, not entered in any copy list.
    explicit pfEarthSky(pfBuffer *buf);
    // Another buffer's copy of `src`.
    pfEarthSky(const pfEarthSky *src, pfBuffer *buf);
    ~pfEarthSky() override;

    using pfUpdatable::pf_copy;
    void pf_copy(const pfUpdatable *src) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;
    int checkDelete(void) override;

    // ---- settings
    void nb_setMode(int mode, int value);
    int nb_getMode(int mode) const;
    void nb_setAttr(int attr, float value);
    float nb_getAttr(int attr) const;
    void nb_setColor(int which, float r, float g, float b, float a);
    void nb_getColor(int which, float *r, float *g, float *b, float *a) const;
    void nb_setFog(int which, pfFog *fog);
    pfFog *nb_getFog(int which) const;
    uint32_t getFlags(void) const { return flags; }
    int getVisibility(void) const { return visibility; }
    pfFog *getActiveFog(void) const { return activeFog; }
    // This copy's own transition fog and working ground fog.
    pfFog *pf_getTransitionFog(void) const { return transFog; }
    pfFog *pf_getGroundWorkFog(void) const { return grndWork; }

    // ---- drawing (in the process that draws the channel, on its copy)
    pfESkyVisInput pf_visInput(void) const;
    void pf_adjustVisibility(float z);
    void pf_adjustGeometry(pfChannel *chan, float z);
    void pf_beginDraw(pfChannel *chan, const pfVec3 &pos, const pfVec3 &hpr);
    void pf_endDraw(void);
    void pf_draw(pfChannel *chan);
    // Resets the colour indices of the parts named by `parts`.
    void pf_setColors(int parts);
    const pfVec3 *pf_getVerts(void) const { return verts; }
    const unsigned short *pf_getColorIndex(int part) const { return cindex[part]; }
    pfGeoSet *pf_getGSet(int part) const { return gsets[part]; }

    // "%s%d:EarthSky\n" with indent / 2 + 1 tabs.
    int pf_write(FILE *file, int indent, unsigned, unsigned);

private:
    void pf_construct(void);
    void pf_makeTent(pfGeoState *shared);
    void copySettings(const pfEarthSky *src);
    void holdFog(pfFog *&slot, pfFog *fog);
    float *colorOf(int which);
    const float *colorOf(int which) const;

    int32_t clearMode;
    float grndHt;
    float horizAngle;
    pfVec4 clearColor;
    pfFog *grndFog;
    pfFog *generalFog;
    pfFog *transFog;
    // The ground fog as this copy draws it: its offsets follow this copy's
    // eye, so the application's fog and other drawing processes are left
    // alone.
    pfFog *grndWork;
    int32_t grndWorkChange;
    pfFog *grndWorkSource;
    // The tent: each copy has its own, written only by the process that
    // draws with that copy.
    pfVec3 *verts;
    pfVec4 *colors;
    unsigned short *vindex[3];
    unsigned short *cindex[3];
    pfGeoSet *gsets[3];
    uint32_t flags;
    int32_t visibility;
    float cloudTop;
    float cloudBot;
    float tzoneTop;
    float tzoneBot;
    float grndFogTop;
    pfFog *activeFog;
    int32_t skyColoring;
};

// Clears a channel's viewport through its earth/sky; without one (or when
// the id no longer names an earth/sky) to opaque black.
void _pfEarthSkyClear(void *esky, pfChannel *chan);

#endif
