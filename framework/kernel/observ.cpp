// Observers: the record, construction, properties, the "observer"
// paragraph, printing, destruction and the flat functions.
#include "observ.h"

#include "CCallbackList.h"
#include "CStrList.h"
#include "channel.h"
#include "gfx.h"
#include "kshooks.h"
#include "scene.h"
#include "system.h"

#include <cmath>
#include <cstring>
#include <utility>

// Each observer adds itself here in its constructor and removes itself in its destructor. find,
// get and getNum look only at this list. It stays null until initClass runs.
ksList *ksObserver::instances;
// Scratch position for the "tfixed" keyword. It is set from the six arguments and then copied into
// the defining observer's tether position.
ksPosition *ksObserver::postmp;
ksPosition *ksObserver::respos;
ksPosition *ksObserver::gcspos;
// initClass sets this back to 1 on every call, not only the first.
int ksObserver::flat_db = 1;
int ksObserver::resolve_to_gcs;

namespace {
// The observer that ADF keywords other than "observer" apply to. It is always the most recently
// constructed observer. The destructor clears it when that observer goes, so later keywords fault
// until a new observer is made.
ksObserver *definingObs;
// The place and angles the "position" and "euler" keywords remember: one
// set for the whole definition run, carried from one paragraph to the next.
double remembered[6];

// Tokens handed to the scanner for the observer keywords. "stereosep" and "stereorng" use the
// property tokens KS_OBS_STEREO_SEP and KS_OBS_STEREO_RANGE instead, so those values must not
// collide with these in defineAdf's switch.
enum {
    kTokObserver = KS_OBSERVER_CLASS,
    kTokChannel = 301,
    kTokScene = 302,
    kTokEnv = 303,
    kTokGfx = 304,
    kTokState = 309,
    kTokPosition = 310,
    kTokEuler = 311,
    kTokPlyrRef = 312,
    kTokTether = 313,
    kTokTFollow = 314,
    kTokTSpin = 315,
    kTokTOffset = 316,
    kTokStressState = 317,
    kTokStressParam = 318,
    kTokCloak = 319,
    kTokVolume = 320,
    kTokIsect = 321,
    kTokMotion = 322,
    kTokTFixed = 323,
    kTokShare = 325
};

// Returns `none` only when there is no object at all. An object with a null name yields "", so a
// caller can tell "missing" from "unnamed".
const char *nameOr(const ksCommon *c, const char *none)
{
    const char *n = c ? c->getName() : nullptr;
    return c ? (n ? n : "") : none;
}

// The follow lag is a fraction of the ring: from 0 up to, not including,
// 1, so the lagged slot always lies inside the ring.
float clampLag(float lag)
{
    // The negated test also catches NaN, which becomes 0. Values from 1 up are pulled just below
    // 1: for example 1.5 gives the largest float less than 1.0.
    if (!(lag > 0.0f))
        return 0.0f;
    return lag < 1.0f ? lag : std::nextafter(1.0f, 0.0f);
}
} // namespace

// Each shared object is made only if it is missing, so repeated calls leave existing observers and
// positions alone. installAdf then skips its registration if the keywords already exist.
int ksObserver::initClass()
{
    if (!instances) {
        instances = new ksList(8);
        if (instances)
            instances->setKeepOrder(1);
    }
    if (!postmp)
        postmp = new ksPosition;
    if (!respos)
        respos = new ksPosition;
    if (!gcspos)
        gcspos = new ksPosition;
    flat_db = 1;
    return installAdf();
}

// Starts with 0xff as the share mask, which setChanShareMask overrides below. Starts with a
// dynamic tether, a 0.1 follow lag and -1 as the stereo angle.
ksObserver::ksObserver()
    : ksCPos(KS_OBSERVER_CLASS, nullptr), state(1), configured(0), chanNames(new ksStrList(8)),
      chans(new ksList(8)), records(new ksList(8)), sceneName{}, scene(nullptr), motionName{}, motion(nullptr),
      envs(new ksList(10)), envName{}, activeEnv(nullptr), gfxName{}, gfx(nullptr), volName{}, volume(nullptr),
      isectNames(new ksStrList(4)), isects(new ksList(4)), hat(0.0f), stereoSep(0.1f), stereoRange(1000.0f),
      stereoAngle(-1.0f), cloak(0), playerName{}, player(nullptr), stressLow(0.3f), stressHigh(0.7f),
      stressScale(0.05f), stressFrac(1.0f), stressState(0), appliedStress(0), tetherMode(KS_TETHER_DYNAMIC),
      tetherCoord(0), followWrapped(0), followIndex(0), followEntries(0), followLag(0.1f), tetherOffset{},
      followPositions(new ksList(MaxFollow)), spinAngle(0.0f), spinDelta(0.5f), spinRadius(10.0f),
      spinElev(20.0f), tetherPos(new ksPosition), shareMask(0xff), envAdded(new ksCallbackList(4)),
      envRemoved(new ksCallbackList(4))
{
    changeFlags |= 0x1 | 0x4;
    for (ksList *l : {chans, records, envs, isects})
        if (l)
            l->setKeepOrder(1);
    // Goes through setProp so that 100 ring positions are allocated at once. followPositions must
    // already exist from the initializer list for this to work.
    setProp(KS_OBS_FOLLOW_ENTRIES, 100.0f);
    if (tetherPos)
        tetherPos->set(0.0f, -20.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // Through the setter, so whatever it applies to the mask happens from the start.
    // getChanShareMask reports only the low two bits.
    setChanShareMask(3);
    // Every new observer becomes the ADF target, whether the "observer" keyword or other code made
    // it.
    definingObs = this;
    if (instances)
        instances->add(this);
    initInstance();
}

ksObserver::~ksObserver()
{
    if (instances)
        instances->remove(this);
    if (definingObs == this)
        definingObs = nullptr;
    // The follow ring owns its ksPosition entries. Each entry is deleted before the list that
    // holds them.
    for (int i = 0; followPositions && i < followPositions->getNum(); i++)
        delete static_cast<ksPosition *>((*followPositions)[i]);
    delete followPositions;
    delete tetherPos;
    delete chanNames;
    delete isectNames;
    delete chans;
    delete records;
    delete envs;
    delete isects;
    delete envAdded;
    delete envRemoved;
    // The owned pointers are nulled so later reads through the null-checked accessors find empty
    // lists.
    followPositions = nullptr;
    tetherPos = nullptr;
    chanNames = isectNames = nullptr;
    chans = records = envs = isects = nullptr;
    envAdded = envRemoved = nullptr;
}

ksObserver *ksObserver::find(const char *name)
{
    return static_cast<ksObserver *>(ksCommon::find(instances, name));
}

ksObserver *ksObserver::get(int i)
{
    return listAt<ksObserver>(instances, i);
}

int ksObserver::getNum()
{
    return listNum(instances);
}

// ------------------------------------------------------------- settings

void ksObserver::setTetherPos(const ksPosition *p)
{
    // Copies by value. A null argument, or a missing tetherPos, leaves the tether position
    // unchanged.
    if (p && tetherPos)
        *tetherPos = *p;
}

void ksObserver::getTetherPos(ksPosition *p) const
{
    if (p && tetherPos)
        *p = *tetherPos;
}

void ksObserver::setTetherOffset(float x, float y, float z)
{
    tetherOffset[0] = x;
    tetherOffset[1] = y;
    tetherOffset[2] = z;
}

void ksObserver::getTetherOffset(float *x, float *y, float *z) const
{
    if (x)
        *x = tetherOffset[0];
    if (y)
        *y = tetherOffset[1];
    if (z)
        *z = tetherOffset[2];
}

void ksObserver::getStressLevel(float *low, float *high, float *scale) const
{
    if (low)
        *low = stressLow;
    if (high)
        *high = stressHigh;
    if (scale)
        *scale = stressScale;
}

// A null gfx is refused with a warning and a result of -1. Only forgetGfx clears the pointer.
int ksObserver::setGfx(ksGfx *g)
{
    if (!g) {
        ksNotify(KS_NFY_WARN, 0, "SetGfx: NULL gfx");
        return -1;
    }
    gfx = g;
    return 0;
}

void ksObserver::forgetGfx(const ksGfx *g)
{
    if (gfx == g)
        gfx = nullptr;
}

// A null volume is refused the same way, returning -1, so this setter cannot clear the volume.
int ksObserver::setVol(ksCPos *v)
{
    if (!v) {
        ksNotify(KS_NFY_WARN, 0, "ksObservVol: NULL volume");
        return -1;
    }
    volume = v;
    return 0;
}

int ksObserver::getNumEnv() const
{
    return envs ? envs->getNum() : 0;
}

ksCommon *ksObserver::getEnv(int i) const
{
    return listAt<ksCommon>(envs, i);
}

int ksObserver::getNumChan() const
{
    return chans ? chans->getNum() : 0;
}

ksChannel *ksObserver::getChan(int i) const
{
    return listAt<ksChannel>(chans, i);
}

int ksObserver::addIsect(ksCommon *isect)
{
    // Returns -2 when the list does not exist. remIsect returns -3 in that case.
    return isects ? isects->add(isect) : -2;
}

int ksObserver::remIsect(ksCommon *isect)
{
    return isects ? isects->remove(isect) : -3;
}

int ksObserver::getNumIsect() const
{
    return isects ? isects->getNum() : 0;
}

ksCommon *ksObserver::getIsect(int i) const
{
    return listAt<ksCommon>(isects, i);
}

// Returns the first isector in list order whose KS_ISECT_METHOD property, taken through
// _ksPropInt, equals `method`. Returns null if none matches or there are no isectors.
ksCommon *ksObserver::findIsect(int method) const
{
    for (int i = 0; i < getNumIsect(); i++) {
        ksCommon *is = getIsect(i);
        if (is && _ksPropInt(is->getProp(KS_ISECT_METHOD)) == method)
            return is;
    }
    return nullptr;
}

// The two environment events keep their own callback lists on the observer. Every other type goes
// to the base class.
int ksObserver::addFunc(int type, ksFunc fn, void *data)
{
    if (type == KS_OBS_ENV_ADDED_FUNC)
        return envAdded->add(fn, data);
    if (type == KS_OBS_ENV_REMOVED_FUNC)
        return envRemoved->add(fn, data);
    return ksCPos::addFunc(type, fn, data);
}

int ksObserver::remFunc(int type, ksFunc fn, void *data)
{
    if (type == KS_OBS_ENV_ADDED_FUNC)
        return envAdded->remove(fn, data);
    if (type == KS_OBS_ENV_REMOVED_FUNC)
        return envRemoved->remove(fn, data);
    return ksCPos::remFunc(type, fn, data);
}

// ----------------------------------------------------------- properties

int ksObserver::setProp(int token, float value)
{
    // The integer view of the value, used by the integer-valued properties. The float properties
    // store `value` itself.
    const int v = _ksPropInt(value);
    switch (token) {
    case KS_OBS_STATE:
        state = v;
        // Enabling follows the raw float being non-zero, not `v`.
        setEnabled(value != 0.0f);
        return 0;
    case KS_OBS_TETHER:
        tetherMode = v;
        // Choosing follow mode restarts the ring at slot 0 as not yet wrapped. The allocated
        // positions and the entry count are kept.
        if (v == KS_TETHER_FOLLOW) {
            followWrapped = 0;
            followIndex = 0;
        }
        return 0;
    case KS_OBS_TETHER_COORD: tetherCoord = v; return 0;
    case KS_OBS_FOLLOW_ENTRIES: {
        // Clamps the count to 1 up to MaxFollow: 0 or -5 gives 1, and 5000 gives 1000. The ring
        // only grows; a smaller count keeps the extra positions allocated but unused.
        const int n = v <= 0 ? 1 : v > MaxFollow ? MaxFollow : v;
        while (followPositions && followPositions->getNum() < n) {
            auto *p = new ksPosition;
            if (!p)
                break;
            p->set(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
            followPositions->add(p);
        }
        // If allocation stopped early, the count becomes the number of positions actually held.
        followEntries = followPositions && followPositions->getNum() < n ? followPositions->getNum() : n;
        return 0;
    }
    case KS_OBS_FOLLOW_LAG: followLag = clampLag(value); return 0;
    case KS_OBS_STRESS_STATE: stressState = v; return 0;
    case KS_OBS_SPIN_RADIUS: spinRadius = value; return 0;
    case KS_OBS_SPIN_DELTA: spinDelta = value; return 0;
    case KS_OBS_SPIN_ELEV: spinElev = value; return 0;
    case KS_OBS_CLOAK: cloak = v; return 0;
    case KS_OBS_STEREO_SEP:
        stereoSep = value;
        // Any change to separation or range puts the angle back to -1, the value it starts with.
        stereoAngle = -1.0f;
        return 0;
    case KS_OBS_STEREO_RANGE:
        stereoRange = value;
        stereoAngle = -1.0f;
        return 0;
    default: return ksCPos::setProp(token, value);
    }
}

// KS_OBS_HAT is readable here, but setProp has no case for it, so a set goes to the base class.
float ksObserver::getProp(int token)
{
    switch (token) {
    case KS_OBS_STATE: return static_cast<float>(state);
    case KS_OBS_TETHER: return static_cast<float>(tetherMode);
    case KS_OBS_TETHER_COORD: return static_cast<float>(tetherCoord);
    case KS_OBS_FOLLOW_ENTRIES: return static_cast<float>(followEntries);
    case KS_OBS_FOLLOW_LAG: return followLag;
    case KS_OBS_STRESS_STATE: return static_cast<float>(stressState);
    case KS_OBS_SPIN_RADIUS: return spinRadius;
    case KS_OBS_SPIN_DELTA: return spinDelta;
    case KS_OBS_SPIN_ELEV: return spinElev;
    case KS_OBS_CLOAK: return static_cast<float>(cloak);
    case KS_OBS_STEREO_SEP: return stereoSep;
    case KS_OBS_STEREO_RANGE: return stereoRange;
    case KS_OBS_HAT: return hat;
    default: return ksCPos::getProp(token);
    }
}

// ------------------------------------------------------------- printing

void ksObserver::printBody()
{
    ksCPos::printBody();
    printf("\tState   : %s", getEnabled() ? "enabled\n" : "disabled\n");
    // Prints "No channels attached" without the leading tab used by the other lines.
    if (getNumChan()) {
        printf("\tChannels:\n");
        for (int i = 0; i < getNumChan(); i++) {
            ksChannel *c = getChan(i);
            float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
            c->getPos(&x, &y, &z, &h, &p, &r);
            printf("\t   channel %d '%s'\n", i + 1, nameOr(c, ""));
            printf("\t      -> (%g, %g, %g)(%g, %g, %g)\n", x, y, z, h, p, r);
        }
    } else {
        printf("No channels attached\n");
    }
    if (scene)
        printf("\tScene  : '%s'\n", nameOr(scene, ""));
    else
        printf("\tScene  : <None>\n");
    if (motion)
        printf("\tMotion : '%s'\n", nameOr(motion, ""));
    else
        printf("\tMotion : <None>\n");
    if (getNumEnv()) {
        printf("\tEnvironments: (%d)\n", getNumEnv());
        for (int i = 0; i < getNumEnv(); i++)
            printf("\t   environment %d '%s'\n", i + 1, nameOr(getEnv(i), ""));
    }
    if (activeEnv)
        printf("\tActive Env  : '%s'\n", nameOr(activeEnv, ""));
    else
        printf("\tActive Env  : <None>\n");
    if (gfx)
        printf("\tGfx Env   : '%s'\n", nameOr(gfx, ""));
    else
        printf("\tGfx Env   : \n");
    if (volume)
        printf("\tVolume    : '%s'\n", nameOr(volume, ""));
    else
        printf("\tVolume    : <None>\n");
    printf("\tIsectors: (%d)\n", getNumIsect());
    for (int i = 0; i < getNumIsect(); i++)
        printf("\t   isector %d '%s'\n", i + 1, nameOr(getIsect(i), ""));
    printf("\tHAT    : %g dbu.\n", hat);
    printf("\tStereo :\n");
    printf("\t   Separation  : %g\n", stereoSep);
    printf("\t   Conv. Range : %g\n", stereoRange);
    printf("\t   Conv. Angle : %g\n", stereoAngle);
    if (player)
        printf("\tPlayer : '%s'\n", nameOr(player, ""));
    printf("\tStress :\n");
    printf("\t  Low  : %g\n", stressLow);
    printf("\t  High : %g\n", stressHigh);
    printf("\t  Ramp : %g\n", stressScale);
    printf("\t  Frac : %g\n", stressFrac);
    // Names tetherMode by its raw value from 0 to 4. Any other value prints as unknown with its
    // number.
    static const char *const modes[] = {"static", "dynamic", "follow", "spin", "fixed"};
    if (tetherMode >= 0 && tetherMode <= 4)
        printf("\tTether Mode: %s\n", modes[tetherMode]);
    else
        printf("\tTether Mode: <Unknown> %d\n", tetherMode);
    if (tetherCoord == 0)
        printf("\t   Coord Sys: absolute\n");
    else if (tetherCoord == 1)
        printf("\t   Coord Sys: player relative\n");
    else
        printf("\t   Coord Sys: <Unknown> %d\n", tetherCoord);
    // Only follow, spin and fixed have extra details to print. Follow's offset is tetherOffset,
    // while fixed prints the whole tether position.
    switch (tetherMode) {
    case KS_TETHER_FOLLOW:
        printf("\t   entries: %d\n", followEntries);
        printf("\t   lag    : %g\n", followLag);
        printf("\t   offset : (%g, %g, %g)\n", tetherOffset[0], tetherOffset[1], tetherOffset[2]);
        break;
    case KS_TETHER_SPIN:
        printf("\t   angle  : %g\n", spinAngle);
        printf("\t   delta  : %g\n", spinDelta);
        printf("\t   radius : %g\n", spinRadius);
        printf("\t   elev   : %g\n", spinElev);
        break;
    case KS_TETHER_FIXED: {
        float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
        if (tetherPos)
            tetherPos->get(&x, &y, &z, &h, &p, &r);
        printf("\t   offset : (%g, %g, %g)(%g, %g, %g)\n", x, y, z, h, p, r);
        break;
    }
    default: break;
    }
}

// ------------------------------------------------------------------ ADF

int ksObserver::installAdf()
{
    // The "channel" keyword serves as the marker that registration is done, so calling initClass
    // again registers nothing twice.
    if (_ksGetScanKeywordClass("observer", "channel"))
        return 0;
    // Short names for the argument types in the keyword tables below.
    const int S = KS_ARG_STRING, I = KS_ARG_INT, F = KS_ARG_FLOAT, D = KS_ARG_DOUBLE;
    int r = ksAddScanClass("observer", kTokObserver, defineAdf, 1, S);
    // Each of these keywords takes a single string, which defineAdf stores as a name or adds to a
    // name list.
    for (auto [word, token] : {std::pair<const char *, int>{"channel", kTokChannel}, {"scene", kTokScene},
                               {"env", kTokEnv}, {"gfx", kTokGfx}, {"plyrref", kTokPlyrRef},
                               {"volume", kTokVolume}, {"isect", kTokIsect}, {"motion", kTokMotion}})
        ksAddScanKeyword("observer", token, word, defineAdf, 1, S);
    for (auto [word, token] : {std::pair<const char *, int>{"state", kTokState}, {"stressstate", kTokStressState},
                               {"cloak", kTokCloak}})
        ksAddScanKeyword("observer", token, word, defineAdf, 1, I);
    // "position" and "euler" take three doubles each. All other numeric keywords take ints or
    // floats.
    ksAddScanKeyword("observer", kTokPosition, "position", defineAdf, 3, D, D, D);
    ksAddScanKeyword("observer", kTokEuler, "euler", defineAdf, 3, D, D, D);
    ksAddScanKeyword("observer", kTokTether, "tether", defineAdf, 2, I, I);
    ksAddScanKeyword("observer", kTokTFollow, "tfollow", defineAdf, 2, I, F);
    ksAddScanKeyword("observer", kTokTSpin, "tspin", defineAdf, 3, F, F, F);
    ksAddScanKeyword("observer", kTokTOffset, "toffset", defineAdf, 3, F, F, F);
    ksAddScanKeyword("observer", kTokStressParam, "stressparam", defineAdf, 3, F, F, F);
    ksAddScanKeyword("observer", kTokTFixed, "tfixed", defineAdf, 6, F, F, F, F, F, F);
    ksAddScanKeyword("observer", kTokShare, "share", defineAdf, 1, KS_ARG_UINT);
    ksAddScanKeyword("observer", KS_OBS_STEREO_SEP, "stereosep", defineAdf, 1, F);
    // The result kept is that of this last registration. The results of the earlier calls are
    // overwritten.
    r = ksAddScanKeyword("observer", KS_OBS_STEREO_RANGE, "stereorng", defineAdf, 1, F);
    return r;
}

int ksObserver::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // Falls back to "" when there is no string. Only the string keywords use `s`.
    const char *s = argc >= 1 && args[0].s ? args[0].s : "";
    // The paragraph keyword creates and names a fresh observer. Its constructor makes it
    // definingObs, so the keywords that follow land on it.
    if (token == kTokObserver) {
        ksObserver *o = ksNewObserv();
        if (!o) {
            _ksAdfFault("ksDefineObserv: Can't make observer");
            return -2;
        }
        o->setName(s);
        return 0;
    }
    ksObserver *o = definingObs;
    if (!o) {
        _ksAdfFault("ksDefineObserv: no observer is being defined [%d]", token);
        return -1;
    }
    switch (token) {
    // Only names are stored here. The header says they are resolved to objects at configuration.
    case kTokChannel: o->chanNames->add(s); return 0;
    case kTokScene: _ksCopyName(o->sceneName, s, NameSize); return 0;
    case kTokEnv: _ksCopyName(o->envName, s, NameSize); return 0;
    case kTokGfx: _ksCopyName(o->gfxName, s, NameSize); return 0;
    case kTokPlyrRef: _ksCopyName(o->playerName, s, NameSize); return 0;
    case kTokVolume: _ksCopyName(o->volName, s, NameSize); return 0;
    case kTokIsect: o->isectNames->add(s); return 0;
    case kTokMotion: _ksCopyName(o->motionName, s, NameSize); return 0;
    case kTokState: o->setProp(KS_OBS_STATE, static_cast<float>(args[0].i)); return 0;
    // Written directly, bypassing setProp, which would store the same integer.
    case kTokStressState: o->stressState = args[0].i; return 0;
    case kTokCloak: o->cloak = args[0].i; return 0;
    case kTokPosition:
    case kTokEuler: {
        // "position" fills slots 0 to 2 and "euler" fills slots 3 to 5, and the other half keeps
        // its earlier value. If one paragraph gives position 1 2 3 and the next gives only euler
        // 90 0 0, the second observer gets (1, 2, 3, 90, 0, 0).
        double *dst = token == kTokPosition ? remembered : remembered + 3;
        for (int i = 0; i < 3; i++)
            dst[i] = args[i].d;
        // The value itself, not the guarded set: no notification yet.
        o->posValue().set(remembered[0], remembered[1], remembered[2], remembered[3], remembered[4],
                          remembered[5]);
        return 0;
    }
    case kTokTether:
        o->setProp(KS_OBS_TETHER, static_cast<float>(args[0].i));
        o->setProp(KS_OBS_TETHER_COORD, static_cast<float>(args[1].i));
        return 0;
    case kTokTFollow:
        o->setProp(KS_OBS_FOLLOW_ENTRIES, static_cast<float>(args[0].i));
        o->setProp(KS_OBS_FOLLOW_LAG, args[1].f);
        return 0;
    case kTokTSpin:
        // Stored directly. spinAngle is not touched.
        o->spinRadius = args[0].f;
        o->spinDelta = args[1].f;
        o->spinElev = args[2].f;
        return 0;
    case kTokTOffset: o->setTetherOffset(args[0].f, args[1].f, args[2].f); return 0;
    case kTokStressParam:
        o->stressLow = args[0].f;
        o->stressHigh = args[1].f;
        o->stressScale = args[2].f;
        return 0;
    case kTokTFixed:
        // Without the scratch position made by initClass, the keyword is silently ignored and
        // still returns 0.
        if (postmp) {
            postmp->set(args[0].f, args[1].f, args[2].f, args[3].f, args[4].f, args[5].f);
            o->setTetherPos(postmp);
        }
        return 0;
    // The unsigned argument is narrowed to int before the setter applies its own masking.
    case kTokShare: o->setChanShareMask(static_cast<int>(args[0].u)); return 0;
    case KS_OBS_STEREO_SEP:
    case KS_OBS_STEREO_RANGE: o->setProp(token, args[0].f); return 0;
    // Reached only by a token registered in installAdf but missing from this switch.
    default: _ksAdfFault("ksDefineObserv: internal definition error [%d]", token); return -1;
    }
}

void _ksObservResetDefinition(void)
{
    // Zeroes all six remembered values, so the next paragraph without "position" or "euler" starts
    // at the origin.
    memset(remembered, 0, sizeof remembered);
}

// ----------------------------------------------------------------- flat

ksObserver *ksNewObserv(void)
{
    // The new observer also becomes definingObs, so later ADF keywords apply to it.
    return new ksObserver;
}

ksObserver *ksFindObserv(const char *name)
{
    return ksObserver::find(name);
}

ksObserver *ksGetObserv(int i)
{
    return ksObserver::get(i);
}

int ksGetNumObserv(void)
{
    return ksObserver::getNum();
}

void ksObservTetherPos(ksObserver *o, ksPosition *p)
{
    if (o)
        o->setTetherPos(p);
}

void ksGetObservTetherPos(ksObserver *o, ksPosition *p)
{
    if (o)
        o->getTetherPos(p);
}

void ksObservTetherOffset(ksObserver *o, float x, float y, float z)
{
    if (o)
        o->setTetherOffset(x, y, z);
}

void ksGetObservTetherOffset(ksObserver *o, float *x, float *y, float *z)
{
    if (o)
        o->getTetherOffset(x, y, z);
}

void ksObservChanShareMask(ksObserver *o, int mask)
{
    if (o)
        o->setChanShareMask(mask);
}

int ksGetObservChanShareMask(ksObserver *o)
{
    // Returns -3 for a null observer. Otherwise the result is the mask's low two bits, 0 to 3.
    return o ? o->getChanShareMask() : -3;
}

void ksObservStressLevel(ksObserver *o, float low, float high, float ramp)
{
    if (o)
        o->setStressLevel(low, high, ramp);
}

void ksGetObservStressLevel(ksObserver *o, float *low, float *high, float *scale)
{
    if (o)
        o->getStressLevel(low, high, scale);
}

int ksObservGfx(ksObserver *o, ksGfx *g)
{
    return o ? o->setGfx(g) : -3;
}

ksGfx *ksGetObservGfx(ksObserver *o)
{
    return o ? o->getGfx() : nullptr;
}

// A non-null pointer that _ksAsCPos does not accept returns -4 and changes nothing. A null pointer
// skips that check and reaches setMot.
int ksObservMot(ksObserver *o, void *motion)
{
    if (!o)
        return -3;
    ksCPos *m = _ksAsCPos(motion);
    if (motion && !m)
        return -4;
    o->setMot(m);
    return 0;
}

void *ksGetObservMot(ksObserver *o)
{
    return o ? o->getMot() : nullptr;
}

// Unlike the motion and player setters, this returns setVol's result, so a null volume comes back
// as -1 with a warning.
int ksObservVol(ksObserver *o, void *volume)
{
    if (!o)
        return -3;
    ksCPos *v = _ksAsCPos(volume);
    if (volume && !v)
        return -4;
    return o->setVol(v);
}

void *ksGetObservVol(ksObserver *o)
{
    return o ? o->getVol() : nullptr;
}

// Same checks as ksObservMot: -3 for no observer and -4 for an object that is not a positioned
// one.
int ksObservPlyr(ksObserver *o, void *player)
{
    if (!o)
        return -3;
    ksCPos *p = _ksAsCPos(player);
    if (player && !p)
        return -4;
    o->setPlyr(p);
    return 0;
}

void *ksGetObservPlyr(ksObserver *o)
{
    return o ? o->getPlyr() : nullptr;
}

void ksObservScene(ksObserver *o, ksScene *s)
{
    if (o)
        o->setScene(s);
}

ksScene *ksGetObservScene(ksObserver *o)
{
    return o ? o->getScene() : nullptr;
}

int ksAddObservEnv(ksObserver *o, void *env)
{
    // The cast selects the environment overload of add. ksAddObservChan's channel argument selects
    // the channel overload.
    return o && env ? o->add(static_cast<ksCommon *>(env)) : -3;
}

int ksRemObservEnv(ksObserver *o, void *env)
{
    return o && env ? o->remove(static_cast<ksCommon *>(env)) : -3;
}

int ksGetObservNumEnv(ksObserver *o)
{
    return o ? o->getNumEnv() : 0;
}

void *ksGetObservEnv(ksObserver *o, int i)
{
    return o ? o->getEnv(i) : nullptr;
}

int ksAddObservChan(ksObserver *o, ksChannel *c)
{
    return o && c ? o->add(c) : -3;
}

int ksRemObservChan(ksObserver *o, ksChannel *c)
{
    return o && c ? o->remove(c) : -3;
}

int ksGetObservNumChan(ksObserver *o)
{
    return o ? o->getNumChan() : 0;
}

ksChannel *ksGetObservChan(ksObserver *o, int i)
{
    return o ? o->getChan(i) : nullptr;
}

int ksAddObservIsect(ksObserver *o, void *isect)
{
    // A null observer or a null isector gives -3 before the list is reached.
    return o && isect ? o->addIsect(static_cast<ksCommon *>(isect)) : -3;
}

int ksRemObservIsect(ksObserver *o, void *isect)
{
    return o && isect ? o->remIsect(static_cast<ksCommon *>(isect)) : -3;
}

int ksGetObservNumIsect(ksObserver *o)
{
    return o ? o->getNumIsect() : 0;
}

void *ksGetObservIsect(ksObserver *o, int i)
{
    return o ? o->getIsect(i) : nullptr;
}
