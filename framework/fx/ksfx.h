// The framework's special effects: explosions, flashes, flak bursts and
// effects of types the application defines. Each effect is a positioned
// framework object with a time-driven state, drawn through a display list
// that the channels showing its scenes carry, and aged once per frame in
// the application process. A program calls ksInitFx() after ksInitSys and
// before the definition is read; the system's configuration configures
// the module through its class definition.
//
// - Files: ksfx.h is the public face (type codes, states, auto operations,
//   property, callback, time and hook tokens, the exact hook types, the C
//   API); fx.h the base ksFx (construction, copies, properties and the flat
//   functions in fx.cpp; start-up, configuration, attachments, the wrapper
//   list and the per-frame update in fxmodule.cpp; the ADF in fxadf.cpp);
//   fxmodule.h the module's own state for those files; fxdef.h/fxUser.h user
//   types; fxSheet.h the sheet family and fxExplosion.h its three classes
//   (tables in fxExplosion.cpp, fxFlash.cpp, fxFlak.cpp); fxShape.h the base
//   of every built-in kind; fxSmoke.h (smoke and fire), fxDebris.h,
//   fxBlade.h, fxTracer.h, fxMTrail.h the other kinds; tools/mktrailtex.cpp
//   the trail's texture writer. It links the entities (objects, players,
//   volumes), the loaders (data sets, textures), the display lists and the
//   kernel.
// - Start-up: the program calls ksInitFx() after ksInitSys and before the
//   definition is read (the ADF keywords must exist when it is scanned). The
//   module needs no kernel slot: its class definition "fx" (compiled, so the
//   generic flat calls reach the virtual operations) carries the configure
//   hook, which the system's configuration runs with the user classes, and
//   configuration adds ksFx::updateAll to the system's post-frame list. The
//   minimal system does not run class configure hooks: programs on it (and
//   the tests) call ksFx::configureAll() themselves.
// - ksNewFx/ksNewFxCopy answer null, with "ksNewFx: Fx module is not
//   initialized", before start-up; a kind constructed directly then stays
//   inert (no lists, not listed). Every type code 0-8 makes its kind; codes
//   from 9 are user types.
// - Built-in kinds derive from ksFxShape: up to three geosets with their
//   geostates (shared arena), one texture environment and one material, the
//   named content list and its cull volume, loadTex over every geostate, and
//   blendedState (culling off, transparency 4, alpha function 5, unlit,
//   fogged, the material on both sides). A kind's constructor runs its
//   constructDList, hands the list to set, applies its defaults
//   (applyDefaults) only without a source, and sets its type last. Arrays
//   come from _ksGSetArray and go with their geoset. Tables shared by every
//   effect of a kind (fireBaseCoords, debrisBaseCoords, bladeAlpha, the
//   trail's circle table) are made at the kind's first update (or sample) and
//   kept for the program.
// - Cull spheres: sheets, smoke and fire use max(scale x, scale z), their
//   extent (also in each update); debris max(x, y, z), since its pieces rise;
//   the blade max(16, x, y); the tracer has none; the trail a sphere around
//   its newest sample and up to three stored points. The sort centre is
//   always the world position (below).
// - Tracer: one point drawn through KSDL_GEOSETREF (the draw process reads
//   the geoset itself), refreshed only when colour, scale or alpha (property
//   2003, so an alpha change shows at the next update) changed.
// - Blade: its own KSDL_MULTMAT (the world position, scaled in x and y,
//   turned elapsed x 180 degrees about Z); xformdlist 0 and cloak 1.
// - Missile trail: every frame the effect moved is a sample, every third is
//   kept in 50-point rings; the strips are rewritten in world coordinates
//   (xformdlist 0) and drawn by reference (KSDL_GEOSETREF, as the tracer): a
//   buffer copy of a geoset is sized when it is made, and the trail's strip
//   lengths change every frame. The capacity is the trail length x 50, at
//   least 1 and at most 50: a length above 1.0 warns "ksFxMTrail::setTLen:
//   trail length %g of fx '%s' is above 1, 50 points kept". A lowered
//   capacity never draws more than the ring holds. After the body stops, the
//   first frame draws at full colour and later ones fade over the fade
//   duration; a fade duration of 0 (or any other non-positive one but -1,
//   which never fades) leaves nothing from the second still frame on. The
//   bounding points step by at least one, so two stored points never name the
//   unwritten entry past the newest. The start callback empties the trail; a
//   copy or an assignment starts empty too. The default texture is
//   "mtrail.inta", found on the search path: the build writes it into
//   build/data (mktrailtex, through the platform's RGB writer: 64 x 64,
//   intensity 0 so the trail keeps its colour under the blend environment,
//   alpha 255 along the middle falling as a parabola to the edges); programs
//   put that folder on the path (the demos through PFPATH, the tests through
//   KSFX_DATA_DIR).
// - Module state is process-static pointers to shared-arena lists, made in
//   the application before the stages fork; only the application changes
//   them. The cull and draw processes see effects only through the display
//   lists' buffer copies.
// - Class id: effects and user-type definitions share the id of the class
//   definition "fx", as the system had it. Every assignment tests the dynamic
//   type (dynamic_cast) before treating an object as an effect, a user effect
//   or a definition: ksCopy(effect, definition) warns "Can't set a %s = %s"
//   and copies nothing. A user effect assigned from a plain or built-in
//   effect takes the base copy only.
// - Properties: tokens 2000-2010 are the effect's, 1000-1008 the positioned
//   base's derived quantities; any other token is the framework's unknown
//   property ("Unknown property: %d, %g" and -3, or the smallest normal
//   float), not ksCPos's own message. A user effect passes the base's answer
//   through (a refused token is -3, not 0).
// - User-type hooks are kept with their exact types (ksFxHook, ksFxCopyHook,
//   ksFxConfigHook, ksFxSetPropHook, ksFxGetPropHook, ksFxFuncHook in
//   ksfx.h): ksAddFunc hands them over as ksFunc and the definition casts
//   each back once, by its code. Hook addresses print as 0x%lx.
// - Destruction detaches first: the attached entity loses its position
//   callback and its attached-list entry, every scene its entry, the
//   per-channel lists their element; an effect deleted by auto 2 during play
//   leaves nothing that reaches it. The ADF's current paragraph forgets a
//   deleted effect. The other way round, an attached entity or a scene of the
//   effect that is deleted detaches itself through a delete callback (type 2,
//   added through ksCommon::addFunc, since a scene's own addFunc takes only
//   its child callbacks). A kind that deletes its content list first has the
//   wrapper let go of it (dropContent).
// - Copies (localCopy) join the source's scenes through the scenes' attached
//   lists too, so ksGetSceneFx and ksRemSceneFx see them.
// - Routing: rem(scene) recomputes the channel list from the scenes that
//   remain (a channel still showing another scene of the effect stays).
//   Channels made after configuration never show effects. An effect's wrapper
//   list takes its record for every effects channel (holdChans, mode "on
//   request", the content list through its wrapper) when the effect is made,
//   or at configuration for the effects made before, not when a channel's
//   list first holds it: each record is a copy in every buffer (about 3.4 kB
//   each, 14 kB a list and channel with four buffers), kept while the list
//   lives, and the game's tracers join the main scene only when fired, so the
//   pools made them one first shot at a time and the arena grew by 0.1-0.4 MB
//   in whichever round fired a few new tracers, for minutes. The cost:
//   records for channels an effect may never show in (each an idle cull
//   callback a frame). An ADF attachment naming a missing effect is skipped
//   with "ksFx::configureAll: no effect \"%s\" to attach to \"%s\"".
// - The records are taken once the effect is whole: by the factory
//   (ksFx::construct, behind ksNewFx and ksNewFxCopy) after the kind's
//   constructor, not by the base constructor, and with the wrapper in its
//   final form. A record's copies are filled in every buffer when it is taken
//   and afterwards only as each buffer comes round while the effect shows; a
//   kind that moves its content (KSFX_XFORMDLIST, the shapes) used to get its
//   wrapper's four elements (push, transform, content, pop) at its first
//   position update, so its copies made their lists' arrays one buffer at a
//   time over minutes of play (about 120 kB of the arena in the game's first
//   five minutes). The wrapper now takes that form before the records
//   (holdChans), which draws the same: the transform is the identity until
//   the first update.
// - The wrapper list's sort centre (setSortCentre) is the world position
//   (wcsPos) every frame, so effects without a transform (blades, trails)
//   sort where they are, not at the origin.
// - ADF: every object, player or scene paragraph starts with no request, so
//   an unnamed paragraph's fxname lines attach nothing (never to the previous
//   paragraph's entity); requests are dropped after configuration, and a
//   texfile read after configuration loads at once. Kept as the system had
//   it: fadedur -2 before duration resolves on the placeholder (to -1); a
//   second type replays only the keywords written before the first; an
//   unknown auto value warns every frame. state 1 before type turns the real
//   effect on: the placeholder's request to be on is its place in the active
//   list (its state member turns on only at the next update, which it does
//   not live to see), and the replay reads that, not the member.
// - Sheets (explosion, flash, flak): one class ksFxSheet with a constants
//   record per kind. Arrays come from _ksGSetArray (toolkit blocks of the
//   shared arena, released with the geoset); the billboard option the content
//   list captures is a member, since payload elements re-read their storage.
//   The cull sphere's radius is max(scale x, scale z), the sheet's extent,
//   both at construction and in every update. Colours past the fade are
//   negative and left to GL's clamping.
// - Textures: loadTex finds a ksTexture by the file's name, else loads a data
//   set of that name and makes one; a failure warns "can't load texture '%s'
//   for fx '%s'" and leaves the geostate as it was (a data set of that name
//   left by an earlier try is tried again, not made anew). Configuration
//   gives an effect with an ADF texture name setTexFile, which loads it, and
//   the others loadTex: one try each.
// - The kernel's _ksTimeHook(fn) replaces the clock ksGetTime reads; tests
//   drive the module's time through it (the update reads the time once per
//   frame, in the application).
// - Tests (tests/): the shared program is the minimal system with the module
//   started; configured cases run in fresh programs (pftest::inFreshProgram):
//   routing and the state machine read the elements of the per-channel lists;
//   the drawing case runs application, cull and draw in processes of their
//   own and reads the frame back in the draw process's post-draw callback
//   into a shared mapping; every kind has its pixels checked there (it shows,
//   and it ages). Fuzzing: fuzz/fxadf_fuzz.cpp (body fxAdfFuzzOne over the
//   entities' harness), corpus fuzz/corpus/fxadf, replayed by
//   tests/test_fuzzcorpus.cpp.
// - The demos (demos/data/fltview.adf, fx_demo.adf): every effect of
//   fltview's ADF is on from the first frame (state 1; without it nothing
//   ever started, and the missile's trail, attached to a player only, was in
//   no scene and so on no channel: it is in the scene as well). Each effect
//   has colours that none of the database's (sky, grass, brick, roof,
//   concrete, lamps, flag) has, so it is seen and found by colour: fire
//   orange (a fire grows over the first twentieth of its fade, so it has a
//   fade and restarts), smoke dense grey (alpha 3: the smoke's colour and
//   alpha both carry the puff's intensity, and at alpha 1 it only tinted the
//   sky), pale debris, a magenta rotor disc 30 up (seen against the sky),
//   yellow and green tracers 10 pixels across, a white trail. fx_demo fires
//   its sheets on black at twice their default colour (clamped: full strength
//   over most of the sheet), each in a place of its own.
//   tests/test_fxdemos.cpp runs both programs on an X server of the test's
//   own (testing/xscreen.h) and reads their windows from the screen until
//   every effect's colour class has been seen in one frame (bounded in time,
//   never by frame counts).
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
int ksInitFx(void);
ksClassDef *ksGetFxClassDef(void);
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
