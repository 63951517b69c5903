// What the kernel calls of the framework's later layers (entities,
// environment, display lists and helpers, model loading). Those layers sit
// above the kernel, so the kernel reaches them only through these tables,
// which the framework's top library fills in ksInitSys and _ksInitMinSys
// (a layer's tests fill only their own). A slot left empty is a class that
// does not exist in the program: the system skips it, and the services
// below answer as a program without that layer would (no earth model means
// a flat one). Objects of those layers are ksCommon or ksCPos objects, so
// only what those bases do not offer goes through a hook.
#ifndef KS_HOOKS_H
#define KS_HOOKS_H

#include "kskernel.h"

class ksCommon;
class ksCPos;
class ksChannel;
class ksObserver;
class pfNode;
class pfColortable;

// Properties of the later layers' objects that the kernel reads through
// ksCommon::getProp.
enum {
    KS_ISECT_METHOD = 2001,  // an isector's method (302 height above terrain)
    KS_ISECT_ZOFFSET = 2009, // an isector's z offset
    KS_DBM_SHAPE = 2000,     // the earth model's shape: 0 flat, 1 spherical, 2 elliptical, 3 topographic
    KS_FOG_STATE = 2000      // a fog's state (on when non-zero)
};

// The classes of the later layers that the system starts, configures and
// updates, and that the kernel finds by name. The system calls them at
// their places in its fixed orders.
enum ksLayerClass {
    KS_LAYER_CTAB,     // colour tables
    KS_LAYER_OBJECT,   // objects
    KS_LAYER_PART,     // object parts
    KS_LAYER_DATASET,  // data sets
    KS_LAYER_LIGHT,    // lights
    KS_LAYER_FOG,      // fog
    KS_LAYER_ENV,      // environments
    KS_LAYER_MOTION,   // motions
    KS_LAYER_TEXTURE,  // textures
    KS_LAYER_FLT,      // the OpenFlight loader's start-up
    KS_LAYER_PLAYER,   // players
    KS_LAYER_VOLUME,   // volumes
    KS_LAYER_ISECTOR,  // isectors
    KS_LAYER_CLOUD,    // cloud layers
    KS_LAYER_ENVFX,    // environment effects
    KS_LAYER_DBM,      // the database manager (earth model)
    KS_LAYER_DLIST,    // display lists
    KS_LAYER_PFMISC,   // the scene-graph tree helpers
    KS_NUM_LAYER_CLASSES
};

// One class of a later layer: its start-up (instance list, ADF keywords),
// configuration, per-frame update in the application process and lookup
// by name. Any of them may be null.
struct ksLayerClassHooks {
    int (*initClass)(void);
    int (*configureAll)(void);
    void (*updateAll)(void);
    ksCommon *(*find)(const char *name);
};

// Entities: what scenes and observers need of objects, players and
// isectors beyond their bases.
struct ksEntityHooks {
    // The object's scene-graph node and whether its model is built.
    pfNode *(*objectNode)(ksCommon *object);
    int (*objectMade)(ksCommon *object);
    // The object's list of the scenes that hold it.
    ksList *(*objectScenes)(ksCommon *object);
    // The word where cloaking keeps the object's draw mask.
    uint32_t *(*objectSavedMask)(ksCommon *object);
    int (*playerNumObj)(ksCommon *player);
    ksCommon *(*playerObj)(ksCommon *player, int i);
    // Fills one value per % code of the request; the number written.
    int (*isectResult)(ksCommon *isector, const char *request, double *values);
    // Runs the enabled isectors of the list on the position; the method
    // that ran first, 0 for none, -1 for a null list or position.
    int (*processIsectList)(ksList *isectors, ksPosition *pos);
};

// Environment: environments, their fog and colour tables.
struct ksEnvHooks {
    void (*addChan)(ksCommon *env, ksChannel *chan);
    void (*remChan)(ksCommon *env, ksChannel *chan);
    void (*appUpdate)(ksCommon *env, ksChannel *chan, ksObserver *obs);
    void (*drawUpdate)(ksCommon *env, ksChannel *chan);
    // Applies the environment's own time of day again (draw process).
    void (*resetTOD)(ksCommon *env);
    ksCommon *(*getFog)(ksCommon *env);
    // Colour 0 the sky, 1 the visibility colour, as red, green, blue, alpha.
    void (*getColor)(ksCommon *env, int which, float rgba[4]);
    pfColortable *(*ctabPf)(ksCommon *ctab);
    // A new colour table in the shared arena with another one's contents.
    ksCommon *(*newCtabCopy)(ksCommon *src);
};

// Model loading: textures and the earth model.
struct ksLoaderHooks {
    // Downloads every framework texture to the window once (draw process).
    void (*bindTextures)(ksWindow *win);
    // The one earth model, null when none was defined.
    ksCommon *(*earthModel)(void);
    int (*upVec)(ksCommon *dbm, double x, double y, double z, float up[3]);
    int (*enuMat)(ksCommon *dbm, double x, double y, double z, float m[16]);
    void (*getENUPosVec)(ksCommon *dbm, const ksPosition *pos, double *x, double *y, double *z, double *h,
                         double *p, double *r);
    void (*setENUPosVec)(ksCommon *dbm, ksPosition *pos, double x, double y, double z, double h, double p,
                         double r);
    void (*lleToXYZ)(ksCommon *dbm, double lat, double lng, double elev, double *x, double *y, double *z);
    void (*xyzToLLE)(ksCommon *dbm, double x, double y, double z, double *lat, double *lng, double *elev);
    // Height above mean sea level of a database position.
    double (*mslOfXYZ)(ksCommon *dbm, double x, double y, double z);
};

// Display lists and helpers: the floating-point traps.
struct ksHelperHooks {
    void (*enableFPEs)(void);
    void (*disableFPEs)(void);
};

// Fill a slot (a copy is kept; null empties it). -3 for a slot outside
// the table.
int _ksLayerClass(int which, const ksLayerClassHooks *hooks);
void _ksEntityHooks(const ksEntityHooks *hooks);
void _ksEnvHooks(const ksEnvHooks *hooks);
void _ksLoaderHooks(const ksLoaderHooks *hooks);
void _ksHelperHooks(const ksHelperHooks *hooks);

// The tables as the kernel reads them (never null; empty slots are null).
const ksLayerClassHooks &_ksGetLayerClass(int which);
const ksEntityHooks &_ksGetEntityHooks(void);
const ksEnvHooks &_ksGetEnvHooks(void);
const ksLoaderHooks &_ksGetLoaderHooks(void);
const ksHelperHooks &_ksGetHelperHooks(void);

// The kernel's own start-up, the body of ksInitSys and _ksInitMinSys: the
// toolkit, the base library, the system and every class in its fixed
// order, each layer class through its slot as it is filled then.
ksSystem *_ksInitKernel(void);
void _ksInitKernelMin(void);

// Shorthands of the kernel: the class's lookup by name (null when the
// class does not exist yet) and its start-up, configuration and update
// (nothing when it does not exist).
ksCommon *_ksLayerFind(int which, const char *name);
int _ksLayerInit(int which);
int _ksLayerConfigure(int which);
void _ksLayerUpdate(int which);

#endif
