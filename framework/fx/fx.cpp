// The effect base: construction, copies, properties, times, printing,
// destruction, the factory and the flat functions.
#include "fx.h"

#include "CCallbackList.h"
#include "classdef.h"
#include "dlist.h"
#include "fxBlade.h"
#include "fxDebris.h"
#include "fxExplosion.h"
#include "fxMTrail.h"
#include "fxSmoke.h"
#include "fxTracer.h"
#include "fxUser.h"
#include "fxmodule.h"
#include "object.h"
#include "player.h"
#include "scene.h"

#include <cstdio>
#include <cstring>
#include <new>

// Starts at 0, so setTexFile before configuration only stores the name; once this is 1, each new
// texture name is loaded at once through the kind's loadTex.
int ksFx::sysConfig = 0;
double ksFx::ct = 0.0;

namespace {
// Writes the 4x4 identity into a flat array of 16: indices 0, 5, 10 and 15 are the diagonal, and
// these are exactly the ones with i % 5 == 0.
void identity(float m[16])
{
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

} // namespace

// The initializer list runs before the module check, so even an inert effect reports type -1 and
// mask 0xFFFF.
ksFx::ksFx(const ksFx *src) : ksCPos(fxmod::classId(), src), type(-1), xformElem(-1), repmask(0xFFFF)
{
    // Both the destructor and construct test the wrapper list to tell this inert case apart from a
    // real effect.
    if (!fxmod::initialized()) {
        // The factory refuses before start-up; a kind constructed directly
        // gets the warning and stays inert (no lists, never listed).
        ksNotify(KS_NFY_WARN, 1, "ksNewFx: Fx module is not initialized");
        return;
    }
    wrapperDList = new ksDispList(nullptr);
    // Forty bytes hold "Fx[" plus any int and the closing bracket; snprintf truncates rather than
    // overruns.
    char name[40];
    snprintf(name, sizeof name, "Fx[%d]", getNum());
    wrapperDList->setName(name);
    wrapperDList->setSortMode(1);
    // Each effect owns these containers and the position; the destructor deletes them, and
    // localCopy overwrites their contents from a source.
    scenes = new ksList(4);
    chans = new ksList(4);
    startFuncs = new ksCallbackList(4);
    stopFuncs = new ksCallbackList(4);
    wcsPos = ksNewPos();
    // localCopy needs the lists made just above, so it can only run here; a fresh effect takes the
    // defaults below instead.
    if (src) {
        localCopy(*src);
    } else {
        identity(xformMat);
        wcsPos->set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        type = -1;
        state = KSFX_OFF;
        repmask = 0xFFFF;
        scale[0] = scale[1] = scale[2] = 1.0f;
        // The calls are qualified so the base setters run whatever the kind overrides; a kind
        // applies its own defaults after this constructor returns.
        ksFx::setColor(1.0f, 0.0f, 0.0f);
        ksFx::setProp(KSFX_ALPHA, 1.0f);
        // Order matters here. DURATION -1 sets duration to -1, and it also copies -1 into fadedur
        // if fadedur already holds -2. FADEDUR -2 then copies the current duration. Both end at
        // -1.
        ksFx::setProp(KSFX_DURATION, -1.0f);
        ksFx::setProp(KSFX_FADEDUR, -2.0f);
    }
    // Only effects that get this far join the instance list; the inert path above returns before
    // it.
    fxmod::instances()->add(this);
    // Sets the PosChanged bit (0x4) on top of whatever flags the positioned base already set.
    setChangeFlags(getChangeFlags() | PosChanged);
    initInstance();
}

ksFx::~ksFx()
{
    // An inert effect made before start-up owns no lists, so there is nothing to undo.
    if (!wrapperDList)
        return;
    // Nothing may still reach this effect: the entity's position callback,
    // the scenes' attached lists, the channels' lists.
    if (attachedTo)
        rem(attachedTo);
    // Works from the back, and ends only because rem takes the scene out of this list on each
    // pass.
    while (scenes->getNum() > 0)
        rem(static_cast<ksScene *>((*scenes)[scenes->getNum() - 1]));
    // The module's records of this effect and its wrapper are dropped before the wrapper itself is
    // deleted.
    fxmod::adfForget(this);
    fxmod::dropWrapper(wrapperDList);
    delete wrapperDList;
    delete scenes;
    delete chans;
    delete startFuncs;
    delete stopFuncs;
    ksDelPos(wcsPos);
    // Frees the arena holder and its string, if any.
    freePending();
    fxmod::instances()->remove(this);
    fxmod::active()->remove(this);
}

void ksFx::localCopy(const ksFx &src)
{
    // Copying onto itself would take the effect out of every scene and then add it back from the
    // same list; the guard skips all of that.
    if (&src == this)
        return;
    // The copy is in the same scenes, and they list it too; scenes it was
    // in before let go of it.
    for (int i = 0; i < scenes->getNum(); i++)
        static_cast<ksScene *>((*scenes)[i])->remClass(this);
    *scenes = *src.scenes;
    *chans = *src.chans;
    // After the list assignment the scenes are the source's, and each one is told to list this
    // effect as well.
    for (int i = 0; i < scenes->getNum(); i++)
        static_cast<ksScene *>((*scenes)[i])->addClass(this);
    *startFuncs = *src.startFuncs;
    *stopFuncs = *src.stopFuncs;
    // add goes by class id: an object, player or scene is attached, and anything else is ignored.
    if (src.attachedTo)
        add(src.attachedTo);
    // getProp is a non-const virtual, so reading the source's values needs the cast.
    ksFx &s = const_cast<ksFx &>(src);
    // Values go through setProp rather than straight into the fields, so each one's side effects
    // run. STATE joins or leaves the active list; OFF also runs the stop callbacks that were just
    // copied. TRAILLEN lets a trail kind resize, and DURATION comes before FADEDUR so the -2 rule
    // stays consistent. The type is not copied, because each kind's constructor sets it.
    static const int tokens[] = {KSFX_STATE,   KSFX_AUTO,     KSFX_ALPHA,      KSFX_REPMASK,
                                 KSFX_DURATION, KSFX_FADEDUR, KSFX_TRAILLEN,   KSFX_XFORMDLIST,
                                 KSFX_CLOAK,    KSFX_DRAWMODE};
    for (int t : tokens)
        setProp(t, s.getProp(t));
    setScale(src.scale[0], src.scale[1], src.scale[2]);
    setColor(src.color.r, src.color.g, src.color.b);
    // A source start time of -1 becomes the current time in the copy, because setTime reads -1 as
    // now.
    setTime(KSFX_STIME, src.startTime);
    // The matrix is copied raw.
    memcpy(xformMat, src.xformMat, sizeof xformMat);
    *wcsPos = *src.wcsPos;
    // The copy gets a holder of its own, so freePending on either effect leaves the other's name
    // alone.
    if (src.pendingTexFile) {
        makePendingHolder();
        setPendingTexFile(*src.pendingTexFile);
    }
}

// The wrapper lets go of the content list before a kind deletes it, and the content pointer is
// cleared so getDList returns null.
void ksFx::dropContent()
{
    if (wrapperDList)
        wrapperDList->reset();
    contentDList = nullptr;
}

// Either way the result is this effect; a refused assignment leaves it unchanged apart from the
// warning.
ksCommon &ksFx::operator=(const ksCommon &other)
{
    // The definitions of user types share the effects' class id: only a
    // real effect is copied as one.
    if (const ksFx *fx = dynamic_cast<const ksFx *>(&other))
        operator=(*fx);
    else
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), other.getClassName());
    return *this;
}

ksFx &ksFx::operator=(const ksFx &src)
{
    // The positioned base is copied first; localCopy then takes over the effect's own state and
    // attachments.
    ksCPos::operator=(static_cast<const ksCPos &>(src));
    localCopy(src);
    return *this;
}

// ------------------------------------------------------------ properties

namespace {
bool isPosProp(int token)
{
    // The positioned base's derived tokens form one inclusive range.
    return token >= KS_POS_PROP_SPEED_SQ && token <= KS_POS_PROP_INVERSE_HPR;
}
} // namespace

// State and the active list change before the stop callbacks run, so a callback already sees the
// effect off; the wrapper list is disabled last.
void ksFx::turnOff()
{
    state = KSFX_OFF;
    fxmod::active()->remove(this);
    stopFuncs->callAll(this);
    wrapperDList->setProp(KSDL_ENABLED, 0.0f);
}

int ksFx::setProp(int token, float value)
{
    switch (token) {
    case KSFX_STATE: {
        const int v = _ksPropInt(value);
        // ON joins the active list only once, because the index check stops duplicates. Values
        // other than ON and OFF are ignored and still return 0.
        if (v == KSFX_ON) {
            if (fxmod::active()->getIndex(this) < 0)
                fxmod::active()->add(this);
            setChangeFlags(getChangeFlags() | PosChanged);
        } else if (v == KSFX_OFF) {
            turnOff();
        }
        return 0;
    }
    case KSFX_AUTO: autoOp = _ksPropInt(value); return 0;
    case KSFX_ALPHA: color.a = value; return 0;
    // Stored as the unsigned bit pattern of the int; for example, -1 gives every bit set.
    case KSFX_REPMASK: repmask = static_cast<uint32_t>(_ksPropInt(value)); return 0;
    case KSFX_DURATION:
        duration = value;
        // A fadedur of -2 means follow the duration: with fadedur at -2, setting the duration to 5
        // makes fadedur 5 as well.
        if (fadedur == -2.0f)
            fadedur = value;
        return 0;
    // -2 copies the duration only once: duration 4 then FADEDUR -2 gives 4, and a later DURATION 6
    // leaves it at 4.
    case KSFX_FADEDUR: fadedur = value == -2.0f ? duration : value; return 0;
    case KSFX_TRAILLEN:
        trailLen = value;
        // The hook runs after the new length is stored, so a kind reads the new value.
        setTLen();
        return 0;
    case KSFX_XFORMDLIST: xformdlist = _ksPropInt(value); return 0;
    case KSFX_CLOAK: cloak = _ksPropInt(value); return 0;
    case KSFX_DRAWMODE: drawmode = _ksPropInt(value); return 0;
    default: break;
    }
    // The positioned base answers its derived quantities; anything else
    // is the framework's unknown property (a warning and -3).
    return isPosProp(token) ? ksCPos::setProp(token, value) : ksCommon::setProp(token, value);
}

float ksFx::getProp(int token)
{
    switch (token) {
    case KSFX_STATE: return static_cast<float>(state);
    case KSFX_TYPE: return static_cast<float>(type);
    case KSFX_AUTO: return static_cast<float>(autoOp);
    case KSFX_ALPHA: return color.a;
    // Read back through int32_t, so a mask with the top bit set comes out negative, matching the
    // int setProp accepts.
    case KSFX_REPMASK: return static_cast<float>(static_cast<int32_t>(repmask));
    case KSFX_DURATION: return duration;
    case KSFX_FADEDUR: return fadedur;
    case KSFX_TRAILLEN: return trailLen;
    case KSFX_XFORMDLIST: return static_cast<float>(xformdlist);
    case KSFX_CLOAK: return static_cast<float>(cloak);
    case KSFX_DRAWMODE: return static_cast<float>(drawmode);
    default: break;
    }
    return isPosProp(token) ? ksCPos::getProp(token) : ksCommon::getProp(token);
}

// Only the start and stop tokens are kept by the effect; every other callback type goes to the
// positioned base.
int ksFx::addFunc(int type, ksFunc fn, void *data)
{
    if (type == KSFX_START_FUNC)
        return startFuncs->add(fn, data);
    if (type == KSFX_STOP_FUNC)
        return stopFuncs->add(fn, data);
    return ksCPos::addFunc(type, fn, data);
}

int ksFx::remFunc(int type, ksFunc fn, void *data)
{
    if (type == KSFX_START_FUNC)
        return startFuncs->remove(fn, data);
    if (type == KSFX_STOP_FUNC)
        return stopFuncs->remove(fn, data);
    return ksCPos::remFunc(type, fn, data);
}

// ------------------------------------------------------------- accessors

void ksFx::setColor(float r, float g, float b)
{
    color.r = r;
    color.g = g;
    color.b = b;
}

void ksFx::getColor(float *r, float *g, float *b) const
{
    *r = color.r;
    *g = color.g;
    *b = color.b;
}

void ksFx::setScale(float x, float y, float z)
{
    scale[0] = x;
    scale[1] = y;
    scale[2] = z;
}

void ksFx::getScale(float *x, float *y, float *z) const
{
    *x = scale[0];
    *y = scale[1];
    *z = scale[2];
}

void ksFx::setTexFile(const char *name)
{
    // A null name is stored as empty, and a long one is cut to the 256-byte buffer.
    _ksCopyName(texFile, name ? name : "", sizeof texFile);
    if (sysConfig == 1)
        loadTex();
}

void ksFx::setTime(int token, double t)
{
    // A start time of -1 is replaced by ksGetTime(); any other token warns and changes nothing.
    if (token == KSFX_STIME)
        startTime = t == -1.0 ? ksGetTime() : t;
    else if (token == KSFX_ELAPSED)
        elapsed = t;
    else
        ksNotify(KS_NFY_WARN, 0, "ksFx::setTime: unknown token \"%d\"", token);
}

double ksFx::getTime(int token) const
{
    if (token == KSFX_STIME)
        return startTime;
    if (token == KSFX_ELAPSED)
        return elapsed;
    ksNotify(KS_NFY_WARN, 0, "ksFx::getTime: unknown token \"%d\"", token);
    // -3 is returned for an unknown token, the same value as an unknown property.
    return -3.0;
}

const char *ksFx::getFxState() const
{
    switch (state) {
    case KSFX_OFF: return "Off";
    case KSFX_ON: return "On";
    case KSFX_DELETING: return "Deleting";
    case KSFX_WAITING: return "Waiting";
    default: return "<Unknown>";
    }
}

int ksFx::getNumScenes() const
{
    // Null lists belong to an inert effect and count as none.
    return scenes ? scenes->getNum() : 0;
}

int ksFx::getNumChans() const
{
    return chans ? chans->getNum() : 0;
}

ksChannel *ksFx::getChan(int i) const
{
    return listAt<ksChannel>(chans, i);
}

// ------------------------------------------------ the ADF's texture holder

void ksFx::makePendingHolder()
{
    // The holder is made only once: a single zeroed char* slot in the shared arena, so it starts
    // with no name.
    if (!pendingTexFile)
        pendingTexFile = static_cast<char **>(ksCalloc(sizeof(char *), ksGetSharedArena()));
}

void ksFx::setPendingTexFile(const char *name)
{
    // Without a holder the name is dropped; an earlier name is freed before its copy replaces it.
    if (!pendingTexFile || !name)
        return;
    if (*pendingTexFile)
        ksFree(*pendingTexFile);
    *pendingTexFile = fxmod::copyString(name);
}

const char *ksFx::getPendingTexFile() const
{
    return pendingTexFile ? *pendingTexFile : nullptr;
}

// Frees the string and then the slot, and clears the pointer, so a second call does nothing.
void ksFx::freePending()
{
    if (!pendingTexFile)
        return;
    if (*pendingTexFile)
        ksFree(*pendingTexFile);
    ksFree(pendingTexFile);
    pendingTexFile = nullptr;
}

// -------------------------------------------------------------- printing

void ksFx::printBody()
{
    // The positioned base prints its part first.
    ksCPos::printBody();
    printf("\ttype  : %d\n", type);
    printf("\tstate : %s\n", getFxState());
    printf("\tauto  : %s\n", autoOp ? "Yes" : "No");
    printf("\tstime : %g\n", startTime);
    printf("\trepmask 0x%X\n", repmask);
    printf("\tscale : (x,y,z) = (%g, %g, %g)\n", scale[0], scale[1], scale[2]);
    printf("\tcolor : ");
    color.print();
    printf("\n");
    printf("\tduration : %g\n", duration);
    printf("\tfadedur  : %g\n", fadedur);
    printf("\ttraillen : %g\n", trailLen);
    printf("\txformdlist : %d\n", xformdlist);
    printf("\tcloak    : %d\n", cloak);
    printf("\tdrawmode : %d\n", drawmode);
    printf("\tIn Scenes:\n");
    if (getNumScenes() == 0)
        printf("<NONE>\n");
    for (int i = 0; i < getNumScenes(); i++) {
        const char *n = static_cast<ksScene *>((*scenes)[i])->getName();
        printf("\t   \"%s\"\n", n ? n : "");
    }
    fflush(stdout);
}

// --------------------------------------------------------------- factory

namespace {
// src is cast to the kind the type names, so a copy needs src to be of that kind. ksNewFxCopy
// ensures this by reading the type from src itself. Any other number, user types included, becomes
// a ksFxUser of that number.
ksFx *make(int type, const ksFx *src)
{
    switch (type) {
    case KSFX_EXPLOSION: return new ksFxExplosion(static_cast<const ksFxExplosion *>(src));
    case KSFX_FLASH: return new ksFxFlash(static_cast<const ksFxFlash *>(src));
    case KSFX_FLAK: return new ksFxFlak(static_cast<const ksFxFlak *>(src));
    case KSFX_SMOKE: return new ksFxSmoke(static_cast<const ksFxSmoke *>(src));
    case KSFX_FIRE: return new ksFxFire(static_cast<const ksFxFire *>(src));
    case KSFX_DEBRIS: return new ksFxDebris(static_cast<const ksFxDebris *>(src));
    case KSFX_BLADE: return new ksFxBlade(static_cast<const ksFxBlade *>(src));
    case KSFX_TRACER: return new ksFxTracer(static_cast<const ksFxTracer *>(src));
    case KSFX_MTRAIL: return new ksFxMTrail(static_cast<const ksFxMTrail *>(src));
    default: return new ksFxUser(type, src);
    }
}
} // namespace

ksFx *ksFx::construct(int type, const ksFx *src)
{
    ksFx *fx = make(type, src);
    // Only the whole effect, its kind's constructor done, knows what its
    // wrapper list will hold.
    if (fx && fx->wrapperDList)
        fx->holdChans();
    return fx;
}

extern "C" {

// Starting the module is the class initialization.
int ksInitFx(void)
{
    return ksFx::initClass();
}

ksClassDef *ksGetFxClassDef(void)
{
    return ksFx::getClassDef();
}

ksFx *ksNewFx(int type)
{
    // The factory refuses before start-up and returns null, rather than making an inert effect.
    if (!fxmod::initialized()) {
        ksNotify(KS_NFY_WARN, 0, "ksNewFx: Fx module is not initialized");
        return nullptr;
    }
    return ksFx::construct(type, nullptr);
}

ksFx *ksNewFxCopy(ksFx *src)
{
    if (!src) {
        ksNotify(KS_NFY_WARN, 0, "ksNewFxCopy: null input");
        return nullptr;
    }
    if (!fxmod::initialized()) {
        ksNotify(KS_NFY_WARN, 0, "ksNewFx: Fx module is not initialized");
        return nullptr;
    }
    // A plain effect of type -1 has no case in make, so its copy is a ksFxUser of type -1.
    const int type = _ksPropInt(src->getProp(KSFX_TYPE));
    return ksFx::construct(type, src);
}

ksFx *ksFindFx(const char *name)
{
    return ksFx::find(name);
}

ksFx *ksGetFx(int i)
{
    return ksFx::get(i);
}

int ksGetNumFx(void)
{
    return ksFx::getNum();
}

// This and the flat accessors below pass straight to the members and do not test fx for null.
void ksFxScale(ksFx *fx, float x, float y, float z)
{
    fx->setScale(x, y, z);
}

void ksGetFxScale(ksFx *fx, float *x, float *y, float *z)
{
    fx->getScale(x, y, z);
}

void ksFxColor(ksFx *fx, float r, float g, float b)
{
    fx->setColor(r, g, b);
}

void ksGetFxColor(ksFx *fx, float *r, float *g, float *b)
{
    fx->getColor(r, g, b);
}

void ksFxTexFile(ksFx *fx, const char *name)
{
    fx->setTexFile(name);
}

const char *ksGetFxTexFile(ksFx *fx)
{
    return fx->getTexFile();
}

void ksFxTime(ksFx *fx, int token, double t)
{
    fx->setTime(token, t);
}

double ksGetFxTime(ksFx *fx, int token)
{
    return fx->getTime(token);
}

void ksFxDList(ksFx *fx, ksDispList *dl)
{
    fx->set(dl);
}

ksDispList *ksGetFxDList(ksFx *fx)
{
    return fx->getDList();
}

// The scene comes first in the arguments, but the effect does the attaching, as in the player and
// object forms.
void ksAddSceneFx(ksScene *scene, ksFx *fx)
{
    fx->add(scene);
}

void ksRemSceneFx(ksScene *scene, ksFx *fx)
{
    fx->rem(scene);
}

int ksGetSceneNumFx(ksScene *scene)
{
    // The scene counts only members with the effects' class id.
    return scene->getNumClass(ksFx::getFxClassId());
}

ksFx *ksGetSceneFx(ksScene *scene, int i)
{
    return static_cast<ksFx *>(scene->getClass(ksFx::getFxClassId(), i));
}

void ksAddPlyrFx(ksPlayer *player, ksFx *fx)
{
    fx->add(player);
}

void ksRemPlyrFx(ksPlayer *player, ksFx *fx)
{
    fx->rem(player);
}

int ksGetPlyrNumFx(ksPlayer *player)
{
    return player->getNumClass(ksFx::getFxClassId());
}

ksFx *ksGetPlyrFx(ksPlayer *player, int i)
{
    return static_cast<ksFx *>(player->getClass(ksFx::getFxClassId(), i));
}

void ksAddObjFx(ksObject *object, ksFx *fx)
{
    fx->add(object);
}

void ksRemObjFx(ksObject *object, ksFx *fx)
{
    fx->rem(object);
}

int ksGetObjNumFx(ksObject *object)
{
    return object->getNumClass(ksFx::getFxClassId());
}

ksFx *ksGetObjFx(ksObject *object, int i)
{
    return static_cast<ksFx *>(object->getClass(ksFx::getFxClassId(), i));
}

void ksFxOffset(ksFx *fx, ksPosition *offset)
{
    fx->setOffset(offset);
}

void ksGetFxOffset(ksFx *fx, ksPosition *offset)
{
    fx->getOffset(offset);
}

void ksGetFxWCSPos(ksFx *fx, ksPosition *pos)
{
    fx->getWCSPos(pos);
}

} // extern "C"
