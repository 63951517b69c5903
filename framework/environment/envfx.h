// Environment effects: cloud layers, ground fog and storms, which the
// environments they belong to blend into each channel's view. The
// environment holds them as plain framework objects through ksEnvfxHooks;
// players sit above, so a storm holds its player as a ksCPos*. Each effect
// type keeps its own fields: a keyword of another type writes only its own.
#ifndef KS_ENVFX_H
#define KS_ENVFX_H

#include "ksenv.h"

class ksCloud;
class ksList;

enum {
    KSENVFX_TYPE = 0,
    KSENVFX_STATE = 1,
    KSENVFX_GFOG_ELEV = 2010,
    KSENVFX_GFOG_TRANS = 2011,
    KSENVFX_GFOG_RANGE = 2012,
    KSENVFX_STORM_RADIUS = 2013,
    KSENVFX_STORM_VIS = 2014,
    KSENVFX_STORM_TRANS = 2015
};

// What an "envfx" paragraph gives that is applied only at configuration.
struct ksEnvfxDef {
    char playerName[KS_NAME_SIZE];
    int32_t cldTex;
    int32_t cldTexType;
    int32_t cldDraw;
    int32_t cldScud;
    char cldTexName[256];
    float cldTop;
    float cldBottom;
    float cldTopTrans;
    float cldBottomTrans;
    float cldTileS;
    float cldTileT;
    float skirtMinZ;
};

class ksEnvfx : public ksCPos {
public:
    static int initClass();
    static int configureAll();
    static ksEnvfx *find(const char *name);
    static ksEnvfx *get(int i);
    static int getNum();
    // A player is being deleted: every storm tied to it lets go. Players
    // are positioned objects, so a player converts to the argument.
    static void handleDelete(ksCPos *player);
    static void stormPredraw(ksCommon *obj, void *data, void *fx);
    static void stormPostdraw(ksCommon *obj, void *data, void *fx);

    explicit ksEnvfx(const ksEnvfx *src);
    ~ksEnvfx() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    virtual ksEnvfx &operator=(const ksEnvfx &src);
    void localCopy(const ksEnvfx &src);

    void setDefaults();
    int configure();

    int getType() const { return type; }
    int getState() const { return state; }
    void setColor(float r, float g, float b);
    void setColor(const float rgb[3]);
    void getColor(float *r, float *g, float *b) const;
    void getColor(float rgb[3]) const;
    void setResetColor(float r, float g, float b);
    void setResetColor(const float rgb[3]);
    void getResetColor(float rgb[3]) const;
    // Moved to its player inside the per-channel update: once per channel,
    // to the same place.
    void addPlyr(ksCPos *player);
    ksCPos *getPlyr() const { return type == KSENVFX_STORM ? player : nullptr; }
    float getTrans() const;
    float getVisRange() const;
    float getElevation() const { return elevation; }
    float getRadius() const { return radius; }
    ksCloud *getCloud() const { return cloud; }
    void setCloudTexture(const char *file);
    ksFog *getCloudFog(ksChannel *chan) const;

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    int32_t state;
    int32_t type;
    ksEnvfxDef *def;
    // Each type keeps its own fields, so no value keyword of one type can
    // overwrite another's layer or player.
    ksCloud *cloud;
    int32_t patchy;
    float elevation;
    float gfogTrans;
    float gfogRange;
    float stormVis;
    float radius;
    float stormTrans;
    ksCPos *player;
    float color[3];
    float resetColor[3];
};

#endif
