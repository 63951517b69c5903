// The framework's special effects: explosions, flashes, flak bursts and
// effects of types the application defines. Each effect is a positioned
// framework object with a time-driven state, drawn through a display list
// that the channels showing its scenes carry, and aged once per frame in
// the application process. It stands on the entities (objects, players,
// volumes), the loaders (data sets, textures), the display lists and the
// kernel; the classes are in fx.h (the base ksFx), fxShape.h (the built-in
// kinds' base) and one header per kind.
//
// - The module's lists live in the shared arena, made and changed only by
//   the application; the cull and draw processes see effects only through
//   the display lists' buffer copies.
// - Each effect's wrapper list takes its record for every effects channel
//   when the effect is made (or the module configured), not at its first
//   showing, so pooled effects do not grow the arena during play. Channels
//   made after configuration never show effects.
// - Effects and user-type definitions share the class id of the definition
//   "fx": every assignment checks the dynamic type first.
#ifndef KS_FX_PUBLIC_H
#define KS_FX_PUBLIC_H

#include "kskernel.h"

class ksFx;
class ksFxDef;
class ksDispList;
class ksScene;
class ksPlayer;
class ksObject;
class ksClassDef;

// Effect type codes; 9 and up are the application's own.
enum {
    KSFX_EXPLOSION = 0,
    KSFX_FLASH = 1,
    KSFX_SMOKE = 2,
    KSFX_DEBRIS = 3,
    KSFX_FIRE = 4,
    KSFX_BLADE = 5,
    KSFX_TRACER = 6,
    KSFX_FLAK = 7,
    KSFX_MTRAIL = 8,
    KSFX_FIRST_USER_TYPE = 9
};

// States (property 2000).
enum { KSFX_OFF = 0, KSFX_ON = 1, KSFX_DELETING = 2, KSFX_WAITING = 3 };

// What happens when the duration has run out (property 2002).
enum { KSFX_AUTO_OFF = 0, KSFX_AUTO_RESTART = 1, KSFX_AUTO_DELETE = 2 };

// Properties.
enum {
    KSFX_STATE = 2000,
    KSFX_TYPE = 2001, // read only
    KSFX_AUTO = 2002,
    KSFX_ALPHA = 2003,
    KSFX_REPMASK = 2004,
    KSFX_DURATION = 2005, // seconds; -1 for ever
    KSFX_FADEDUR = 2006,  // seconds; -2 the duration, -1 no fade
    KSFX_TRAILLEN = 2007,
    KSFX_XFORMDLIST = 2008,
    KSFX_CLOAK = 2009,
    KSFX_DRAWMODE = 2010, // 0 after the channel's scene, else before it
    KSFX_FIRST_USER_PROP = 4000
};

// Callback types: called as fn(effect, data).
enum { KSFX_START_FUNC = 111, KSFX_STOP_FUNC = 112, KSFX_FIRST_USER_FUNC = 400 };

// Time tokens of ksFxTime / ksGetFxTime.
enum { KSFX_STIME = 0, KSFX_ELAPSED = 1 };

// Hook codes of a user type's definition (ksAddFunc on a ksFxDef).
enum {
    KSFXDEF_NEW = 100,      // fn(effect, 0)
    KSFXDEF_DELETE = 101,   // fn(effect, 0)
    KSFXDEF_COPY = 102,     // fn(destination, source, 0)
    KSFXDEF_CONFIG = 103,   // fn()
    KSFXDEF_UPDATE = 104,   // fn(effect, 0), once per frame while on
    KSFXDEF_PRINT = 105,    // fn(effect, 0)
    KSFXDEF_SET_PROP = 106, // int fn(effect, token, value)
    KSFXDEF_GET_PROP = 107, // float fn(effect, token)
    KSFXDEF_ADD_FUNC = 108, // fn(effect, type, callback, data)
    KSFXDEF_REM_FUNC = 109  // fn(effect, type, callback, data)
};
enum { KSFXDEF_TYPE_ID = 2001 };

// The exact types of the hooks, to which ksAddFunc's function is cast back.
typedef void (*ksFxHook)(ksFx *fx, void *data);
typedef void (*ksFxCopyHook)(ksFx *dst, const ksFx *src, void *data);
typedef void (*ksFxConfigHook)(void);
typedef int (*ksFxSetPropHook)(ksFx *fx, int token, float value);
typedef float (*ksFxGetPropHook)(ksFx *fx, int token);
typedef void (*ksFxFuncHook)(ksFx *fx, int type, ksFunc fn, void *data);

extern "C" {
// After ksInitSys and before the definition is read, so the ADF keywords
// exist. The system's configuration then configures the module through its
// class definition; the minimal system runs no such hook, so programs on it
// call ksFx::configureAll() themselves.
int ksInitFx(void);
ksClassDef *ksGetFxClassDef(void);
// Null, with a warning, before ksInitFx.
ksFx *ksNewFx(int type);
ksFx *ksNewFxCopy(ksFx *src);
ksFx *ksFindFx(const char *name);
ksFx *ksGetFx(int i);
int ksGetNumFx(void);
void ksFxScale(ksFx *fx, float x, float y, float z);
void ksGetFxScale(ksFx *fx, float *x, float *y, float *z);
void ksFxColor(ksFx *fx, float r, float g, float b);
void ksGetFxColor(ksFx *fx, float *r, float *g, float *b);
void ksFxTexFile(ksFx *fx, const char *name);
const char *ksGetFxTexFile(ksFx *fx);
void ksFxTime(ksFx *fx, int token, double t);
double ksGetFxTime(ksFx *fx, int token);
void ksFxDList(ksFx *fx, ksDispList *dl);
ksDispList *ksGetFxDList(ksFx *fx);
void ksAddSceneFx(ksScene *scene, ksFx *fx);
void ksRemSceneFx(ksScene *scene, ksFx *fx);
int ksGetSceneNumFx(ksScene *scene);
ksFx *ksGetSceneFx(ksScene *scene, int i);
void ksAddPlyrFx(ksPlayer *player, ksFx *fx);
void ksRemPlyrFx(ksPlayer *player, ksFx *fx);
int ksGetPlyrNumFx(ksPlayer *player);
ksFx *ksGetPlyrFx(ksPlayer *player, int i);
void ksAddObjFx(ksObject *object, ksFx *fx);
void ksRemObjFx(ksObject *object, ksFx *fx);
int ksGetObjNumFx(ksObject *object);
ksFx *ksGetObjFx(ksObject *object, int i);
void ksFxOffset(ksFx *fx, ksPosition *offset);
void ksGetFxOffset(ksFx *fx, ksPosition *offset);
void ksGetFxWCSPos(ksFx *fx, ksPosition *pos);

ksFxDef *ksNewFxDef(void);
ksFxDef *ksGetFxDef(int i);
int ksGetNumFxDef(void);
ksFxDef *ksFindFxDef(const char *name);
}

#endif
