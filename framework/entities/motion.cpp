// Motions: the event dispatcher, model registration, configuration, the
// "motion" paragraph, copying and printing.
#include "motion.h"

#include "CStrList.h"
#include "dbm.h"
#include "iomap.h"
#include "isect.h"
#include "kshooks.h"
#include "observ.h"
#include "system.h"

#include <cstdio>
#include <cstring>

// Motion system state: 0 before initClass, 1 after it, 2 after configureAll. The constructor
// refuses to build at 0, and Register accepts the built-in model slots only at 1.
int ksMotion::motstate = 0;
// Set to 1 by initClass and recomputed by configureAll from the database manager's shape. It
// chooses whether getENUHPR reads the current position or the stored ENU angles.
int ksMotion::flat_db = 1;
// One callback per model, indexed by model - KSMOT_SPIN, exactly as kModelNames is indexed.
ksMotionFunc ksMotion::motion_funcs[11];
// Mouse device pointers looked up by configureAll; each is null when there is no I/O map or no
// such device, and update then reads it through readDev as zero.
float *ksMotion::mx;
float *ksMotion::my;
int *ksMotion::lbut;
int *ksMotion::rbut;
int *ksMotion::mbut;

namespace {
// Every constructed motion in creation order (keep-order is set). It is created by the first
// initClass, and until then find, get and getNum see nothing.
ksList *motions;
// The motion that keywords of the motion paragraph now fill: a "motion" keyword sets it, and the
// destructor clears it when that motion is deleted.
ksMotion *current;
// Undoes a player's hold on a motion being deleted; the players fill it.
void (*untiePlayers)(ksMotion *);

// Tokens the scanner hands back to defineAdf, one per keyword installed by installAdf.
enum {
    kTokMotion = 901,
    kTokModel = 902,
    kTokState = 903,
    kTokPosition = 904,
    kTokRate = 905,
    kTokRadius = 906,
    kTokScale = 907,
    kTokGas = 908,
    kTokBrake = 909,
    kTokWheel = 910,
    kTokRegion = 911,
    kTokIsector = 912,
    kTokVelocity = 913
};

// Names indexed by model - KSMOT_SPIN, the same indexing as motion_funcs.
const char *const kModelNames[11] = {"spin",
                                     "drive",
                                     "ufo",
                                     "warp",
                                     "fly",
                                     "user defined #1",
                                     "user defined #2",
                                     "user defined #3",
                                     "user defined #4",
                                     "user defined #5",
                                     "user defined #6"};

// Only values passing this check are used as model - KSMOT_SPIN indexes into kModelNames and
// motion_funcs.
bool validModel(int m)
{
    return m >= KSMOT_SPIN && m <= KSMOT_USER6;
}

// Gives "" for a null object or an unnamed one, so the %s in notices and printouts never receives
// null.
const char *nameOf(const ksCommon *c)
{
    return c && c->getName() ? c->getName() : "";
}

// A scale of zero or less is no scale at all.
float checkedScale(float value, const char *format)
{
    // Example: 0.5 is returned unchanged; 0 or -2 logs the warning with the bad value and 1.0 and
    // yields 1.
    if (value > 0.0f)
        return value;
    ksNotify(KS_NFY_WARN, 0, format, value, 1.0);
    return 1.0f;
}

// A missing device reads as zero, so an absent mouse button counts as released and an absent axis
// as 0.
template <typename T> T readDev(const T *p)
{
    return p ? *p : T(0);
}

// Adapts find to the layer hook's ksCommon-returning lookup.
ksCommon *findHook(const char *name)
{
    return ksMotion::find(name);
}
} // namespace

// The players install this; the destructor calls it, when set, before freeing the motion's lists.
void _ksSetMotionPlayerUntie(void (*fn)(ksMotion *))
{
    untiePlayers = fn;
}

// ---------------------------------------------------------------- class

const char *ksMotion::modelName(int index)
{
    // Any out-of-range value, -1 included, names as "UNKNOWN".
    return validModel(index) ? kModelNames[index - KSMOT_SPIN] : "UNKNOWN";
}

// May run again: the registry is kept, the state drops back to 1 and the five built-in models are
// registered anew, overwriting those slots.
int ksMotion::initClass()
{
    if (!motions) {
        motions = new ksList(4);
        if (motions)
            motions->setKeepOrder(1);
    }
    installAdf();
    // Must come before the Register calls below, because at any other state Register rejects the
    // built-in slots.
    motstate = 1;
    flat_db = 1;
    Register(KSMOT_SPIN, spinCallback);
    Register(KSMOT_DRIVE, driveCallback);
    Register(KSMOT_UFO, UFOCallback);
    Register(KSMOT_WARP, warpCallback);
    Register(KSMOT_FLY, flyCallback);
    return 0;
}

// Built-in slots can be set only while the state is 1, so before configureAll; user slots can be
// set whenever the index is valid. Example: after configureAll, Register(KSMOT_FLY, f) warns and
// returns -1, while Register(KSMOT_USER1, f) succeeds.
int ksMotion::Register(int index, ksMotionFunc fn)
{
    if (index >= KSMOT_SPIN && index <= KSMOT_FLY && motstate != 1) {
        ksNotify(KS_NFY_WARN, 0, "ksMotRegister: Can't redefine motion model (%d)", index);
        return -1;
    }
    if (!validModel(index)) {
        ksNotify(KS_NFY_WARN, 0, "ksMotRegister: Invalid motion model index (%d)", index);
        return -1;
    }
    motion_funcs[index - KSMOT_SPIN] = fn;
    return 0;
}

// Needs initClass first. It binds the mouse devices, turns the isector names the parser collected
// into isector objects, and resets each motion to its initial position. It then marks the state 2
// and settles flat_db.
int ksMotion::configureAll()
{
    if (motstate != 1) {
        ksNotify(KS_NFY_WARN, 0, "ksConfigMot: motion model system not initialized");
        return -1;
    }
    ksIOMap *io = ksCommon::gIo;
    mx = io ? static_cast<float *>(io->getIODev("MouseNXscreen", 100)) : nullptr;
    my = io ? static_cast<float *>(io->getIODev("MouseNYscreen", 100)) : nullptr;
    lbut = io ? static_cast<int *>(io->getIODev("MouseLeftBut", 100)) : nullptr;
    rbut = io ? static_cast<int *>(io->getIODev("MouseRightBut", 100)) : nullptr;
    mbut = io ? static_cast<int *>(io->getIODev("MouseMiddleBut", 100)) : nullptr;
    for (int i = 0; i < getNum(); i++) {
        ksMotion *m = get(i);
        ksNotify(KS_NFY_NOTE, 0, "Configuring Motion \"%s\"  as %s motion model", nameOf(m), modelName(m->model));
        // Names with no matching isector are warned about and skipped; the names themselves stay
        // in isectNames.
        for (int k = 0; m->isectNames && k < m->isectNames->getNum(); k++) {
            const char *name = m->isectNames->get(k);
            ksIsector *is = ksIsector::find(name);
            if (is) {
                m->addIsect(is);
                ksNotify(KS_NFY_INFO, 0, "Added Isector '%s' to  motion model %s", name, nameOf(m));
            } else {
                ksNotify(KS_NFY_WARN, 0, "Could not find isector '%s' to add to motion model %s", name, nameOf(m));
            }
        }
        // Puts the motion at its initial position and queues RESET, so the first update sends INIT
        // and then RESET to the model.
        m->reset();
    }
    motstate = 2;
    if (ksDbm *dbm = ksDbm::get(0)) {
        // Shapes 1 to 3 mean a non-flat database; any other shape gives flat. Without a manager
        // the value set by initClass stays.
        const int shape = _ksPropInt(dbm->getProp(KS_DBM_SHAPE));
        flat_db = (shape >= 1 && shape <= 3) ? 0 : 1;
    }
    return 0;
}

// Walks the registry from last to first, skipping empty entries.
void ksMotion::updateAll()
{
    for (int i = getNum() - 1; i >= 0; i--)
        if (ksMotion *m = get(i))
            m->update();
}

ksMotion *ksMotion::find(const char *name)
{
    return static_cast<ksMotion *>(ksCommon::find(motions, name));
}

// Gives null for an out-of-range index or before initClass has built the registry.
ksMotion *ksMotion::get(int i)
{
    return motions && i >= 0 && i < motions->getNum() ? static_cast<ksMotion *>((*motions)[i]) : nullptr;
}

int ksMotion::getNum()
{
    return motions ? motions->getNum() : 0;
}

// ---------------------------------------------------------------- instance

ksMotion::ksMotion(const ksMotion *src)
    : ksCPos(KS_MOTION_CLASS, src), lastTime(0.0), st{}, enuH(0.0), enuP(0.0), enuR(0.0), model(KSMOT_SPIN),
      pending(-1), events(0), xScale(1.0f), yScale(1.0f), initPos(nullptr), isectNames(nullptr), isects(nullptr)
{
    // Before initClass the object gets no initial position, name list or isector list and is not
    // registered; ksNewMot and ksNewMotCopy delete it when usable() is false.
    if (motstate == 0) {
        ksNotify(KS_NFY_WARN, 0, "ksNewMot: motion system not initialized");
        return;
    }
    initPos = new ksPosition();
    isectNames = new ksStrList(2);
    isects = new ksList(2);
    // A usable source is copied; otherwise defaults apply: spin radius 10, gas, brake and wheel 1,
    // both velocities 30, and a warp region from -500 to 500 on each axis.
    if (src && src->usable()) {
        localCopy(*src);
    } else {
        st.spinRadius = 10.0f;
        st.gas = st.brake = st.wheel = 1.0f;
        st.ufoVelocity = st.flyVelocity = 30.0f;
        st.regionXMin = st.regionYMin = -500.0f;
        st.regionXMax = st.regionYMax = 500.0f;
    }
    // Queued so the model's first callback is KSMOT_INIT, ahead of any update.
    events |= KSMOT_EV_INIT;
    if (motions)
        motions->add(this);
    initInstance();
}

// Drops every reference the shown code keeps to this motion (registry, parser cursor, observers,
// players) before freeing the owned lists.
ksMotion::~ksMotion()
{
    if (motions)
        motions->remove(this);
    if (current == this)
        current = nullptr;
    for (int i = ksObserver::getNum() - 1; i >= 0; i--) {
        ksObserver *o = ksObserver::get(i);
        if (o && o->getMot() == this)
            o->setMot(nullptr);
    }
    if (untiePlayers)
        untiePlayers(this);
    delete initPos;
    delete isectNames;
    delete isects;
}

// Skips self-copy and any copy where either side lacks its lists. The pending model switch and
// time are copied along with the tuning values.
void ksMotion::localCopy(const ksMotion &src)
{
    if (&src == this || !usable() || !src.usable())
        return;
    *initPos = *src.initPos;
    if (src.isectNames)
        *isectNames = *src.isectNames;
    *isects = *src.isects;
    model = src.model;
    pending = src.pending;
    xScale = src.xScale;
    yScale = src.yScale;
    lastTime = src.lastTime;
    st = src.st;
    enuH = src.enuH;
    enuP = src.enuP;
    enuR = src.enuR;
    // OR rather than assignment, so the INIT flag the constructor set is kept along with the
    // source's queued events.
    events |= src.events;
}

ksMotion &ksMotion::operator=(const ksMotion &src)
{
    // The base part (position and the rest of ksCPos) goes first, then the motion fields.
    ksCPos::operator=(static_cast<const ksCPos &>(src));
    localCopy(src);
    return *this;
}

ksCommon &ksMotion::operator=(const ksCommon &src)
{
    // Assignment from another class warns and leaves this motion unchanged.
    if (&src == this)
        return *this;
    if (src.getId() != KS_MOTION_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Cannot set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return operator=(static_cast<const ksMotion &>(src));
}

void ksMotion::call(s_ksMotionCallbackStruct *cb)
{
    // Dispatches on the current model. An empty user slot warns on every call rather than failing.
    ksMotionFunc fn = validModel(model) ? motion_funcs[model - KSMOT_SPIN] : nullptr;
    if (!fn) {
        ksNotify(KS_NFY_WARN, 0, "Update Motion: no callback for model %d", model);
        return;
    }
    fn(cb);
}

// Order per frame: INIT once, a three-button reset, RESET, then either CLEANUP plus a model switch
// or UPDATE. Example: a switch from spin to fly sends CLEANUP to spin on frame n with no UPDATE;
// on frame n+1 fly gets INIT and then UPDATE.
int ksMotion::update()
{
    if (!usable() || !getEnabled())
        return 0;
    s_ksMotionCallbackStruct cb = {};
    cb.mx = readDev(mx);
    cb.my = readDev(my);
    cb.lbut = readDev(lbut);
    cb.mbut = readDev(mbut);
    cb.rbut = readDev(rbut);
    // Without a system object the time passed is 0.
    cb.time = ksCommon::gSystem ? ksCommon::gSystem->getTime() : 0.0;
    cb.motion = this;
    cb.userData = getUserData();
    if (events & KSMOT_EV_INIT) {
        cb.reason = KSMOT_INIT;
        call(&cb);
        events &= ~KSMOT_EV_INIT;
    }
    // Pressing all three buttons together restores the initial position and queues RESET, which is
    // delivered just below in the same frame.
    if (cb.lbut && cb.mbut && cb.rbut)
        reset();
    if (events & KSMOT_EV_RESET) {
        cb.reason = KSMOT_RESET;
        call(&cb);
        events &= ~KSMOT_EV_RESET;
    }
    if (events & KSMOT_EV_SWITCH) {
        cb.reason = KSMOT_CLEANUP;
        call(&cb);
        events &= ~KSMOT_EV_SWITCH;
        // The switch takes effect only here; until then getProp still reports the old model.
        model = pending;
        pending = -1;
        events |= KSMOT_EV_INIT;
    } else {
        cb.reason = KSMOT_UPDATE;
        call(&cb);
    }
    // The base update runs after the model callback has moved the position.
    return ksCommon::update();
}

int ksMotion::reset()
{
    // The RESET flag is queued even when there is no initial position, in which case -1 is
    // returned.
    events |= KSMOT_EV_RESET;
    if (!initPos)
        return -1;
    setPos(initPos);
    return 0;
}

int ksMotion::setInitPos(const ksPosition *pos)
{
    // A null position, or a motion without its own initial position, is ignored and still returns
    // 0.
    if (initPos && pos)
        *initPos = *pos;
    return 0;
}

void ksMotion::getInitPos(double *x, double *y, double *z, double *h, double *p, double *r) const
{
    if (initPos)
        initPos->get(x, y, z, h, p, r);
}

void ksMotion::getInitPos(double *x, double *y, double *z) const
{
    if (initPos)
        initPos->get(x, y, z);
}

int ksMotion::getENUHPR(float *h, float *p, float *r)
{
    // A flat database reads the orientation from the current position, discarding x, y and z;
    // otherwise it returns the stored enuH, enuP and enuR.
    if (flat_db) {
        float x, y, z;
        getPos(&x, &y, &z, h, p, r);
    } else {
        *h = static_cast<float>(enuH);
        *p = static_cast<float>(enuP);
        *r = static_cast<float>(enuR);
    }
    return 0;
}

int ksMotion::addIsect(ksIsector *isect)
{
    // Returns -1 without an isector list; remIsect returns -3 in that case.
    return isects ? isects->add(isect) : -1;
}

int ksMotion::remIsect(ksIsector *isect)
{
    return isects ? isects->remove(isect) : -3;
}

int ksMotion::getNumIsect() const
{
    return isects ? isects->getNum() : 0;
}

ksIsector *ksMotion::getIsect(int i) const
{
    return listAt<ksIsector>(isects, i);
}

// Gives the first isector in list order whose method matches, or null.
ksIsector *ksMotion::findIsect(int method) const
{
    for (int i = 0; i < getNumIsect(); i++) {
        ksIsector *is = getIsect(i);
        if (is && is->getMethod() == method)
            return is;
    }
    return nullptr;
}

// A tuning value of one model: the change makes that model reset at the
// next update when it is the current one.
void ksMotion::modelProp(int owner, float *field, float value)
{
    *field = value;
    // Example: setting gas on a drive motion queues RESET; on a spin motion the value is only
    // stored, for use after a later switch to drive.
    if (model == owner)
        events |= KSMOT_EV_RESET;
}

// Every token handled here returns 0, even an ignored invalid model; unknown tokens go to ksCPos.
int ksMotion::setProp(int token, float value)
{
    switch (token) {
    case KSMOT_STATE: setEnabled(value != 0.0f); return 0;
    case KSMOT_MODEL: {
        const int m = _ksPropInt(value);
        if (!validModel(m)) {
            ksNotify(KS_NFY_WARN, 0, "Motion Prop: invalid model type [%d] ignored", m);
            return 0;
        }
        // The model change is deferred: update sends CLEANUP to the old model and switches on the
        // next frame.
        pending = m;
        events |= KSMOT_EV_SWITCH;
        return 0;
    }
    case KSMOT_XSCALE: xScale = checkedScale(value, "Motion Prop: X scale invalid [%f], using %f"); return 0;
    case KSMOT_YSCALE: yScale = checkedScale(value, "Motion Prop: Y scale invalid [%f], using %f"); return 0;
    case KSMOT_RADIUS: modelProp(KSMOT_SPIN, &st.spinRadius, value); return 0;
    case KSMOT_GAS: modelProp(KSMOT_DRIVE, &st.gas, value); return 0;
    case KSMOT_BRAKE: modelProp(KSMOT_DRIVE, &st.brake, value); return 0;
    case KSMOT_WHEEL: modelProp(KSMOT_DRIVE, &st.wheel, value); return 0;
    case KSMOT_UFOVEL: modelProp(KSMOT_UFO, &st.ufoVelocity, value); return 0;
    case KSMOT_XMIN: modelProp(KSMOT_WARP, &st.regionXMin, value); return 0;
    case KSMOT_YMIN: modelProp(KSMOT_WARP, &st.regionYMin, value); return 0;
    case KSMOT_XMAX: modelProp(KSMOT_WARP, &st.regionXMax, value); return 0;
    case KSMOT_YMAX: modelProp(KSMOT_WARP, &st.regionYMax, value); return 0;
    case KSMOT_FLYVEL: modelProp(KSMOT_FLY, &st.flyVelocity, value); return 0;
    default: return ksCPos::setProp(token, value);
    }
}

float ksMotion::getProp(int token)
{
    switch (token) {
    case KSMOT_STATE: return static_cast<float>(getEnabled());
    // Reports the running model, not one still pending.
    case KSMOT_MODEL: return static_cast<float>(model);
    case KSMOT_XSCALE: return xScale;
    case KSMOT_YSCALE: return yScale;
    case KSMOT_RADIUS: return st.spinRadius;
    case KSMOT_GAS: return st.gas;
    case KSMOT_BRAKE: return st.brake;
    case KSMOT_WHEEL: return st.wheel;
    case KSMOT_UFOVEL: return st.ufoVelocity;
    case KSMOT_XMIN: return st.regionXMin;
    case KSMOT_YMIN: return st.regionYMin;
    case KSMOT_XMAX: return st.regionXMax;
    case KSMOT_YMAX: return st.regionYMax;
    case KSMOT_FLYVEL: return st.flyVelocity;
    default: return ksCPos::getProp(token);
    }
}

void ksMotion::printBody()
{
    ksCPos::printBody();
    printf("\tType     : ");
    switch (model) {
    case KSMOT_SPIN: printf("spin\n"); break;
    case KSMOT_DRIVE: printf("drive\n"); break;
    case KSMOT_UFO: printf("UFO\n"); break;
    case KSMOT_WARP: printf("warp\n"); break;
    case KSMOT_FLY: printf("fly\n"); break;
    case -1: printf("<none>\n"); break;
    default: printf("%s\n", modelName(model)); break;
    }
    printf("\tScale    : (%g, %g)\n", xScale, yScale);
    float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
    if (initPos)
        initPos->get(&x, &y, &z, &h, &p, &r);
    printf("\tInit Pos : (%g, %g, %g)/(%g, %g, %g)\n", x, y, z, h, p, r);
    printf("\tIsectors: %d\n", getNumIsect());
    for (int i = 0; i < getNumIsect(); i++)
        printf("\t  Isector: '%s'\n", nameOf(getIsect(i)));
}

// ---------------------------------------------------------------- ADF

int ksMotion::installAdf()
{
    // "velocity" is the last keyword installed, so finding it means the whole set was installed by
    // an earlier initClass.
    if (_ksGetScanKeywordClass("motion", "velocity"))
        return 0;
    int r = ksAddScanClass("motion", kTokMotion, defineAdf, 1, KS_ARG_STRING);
    if (r != 0) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'motion' class callback", r);
        return r;
    }
    // Each table row gives the keyword, its token, its argument count and its argument type; the
    // switch turns the count into a call with that many type arguments, the default serving the
    // six-value position.
    const int I = KS_ARG_INT, F = KS_ARG_FLOAT, S = KS_ARG_STRING;
    struct Kw {
        const char *word;
        int token;
        int n;
        int type;
    };
    static const Kw kws[] = {{"model", kTokModel, 1, I},        {"state", kTokState, 1, I},
                             {"position", kTokPosition, 6, F},  {"rate", kTokRate, 3, F},
                             {"radius", kTokRadius, 1, F},      {"scale", kTokScale, 2, F},
                             {"gas", kTokGas, 1, F},            {"brake", kTokBrake, 1, F},
                             {"wheel", kTokWheel, 1, F},        {"region", kTokRegion, 4, F},
                             {"isector", kTokIsector, 1, S},    {"velocity", kTokVelocity, 1, F}};
    for (const Kw &k : kws) {
        const int t = k.type;
        switch (k.n) {
        case 1: r = ksAddScanKeyword("motion", k.token, k.word, defineAdf, 1, t); break;
        case 2: r = ksAddScanKeyword("motion", k.token, k.word, defineAdf, 2, t, t); break;
        case 3: r = ksAddScanKeyword("motion", k.token, k.word, defineAdf, 3, t, t, t); break;
        case 4: r = ksAddScanKeyword("motion", k.token, k.word, defineAdf, 4, t, t, t, t); break;
        default: r = ksAddScanKeyword("motion", k.token, k.word, defineAdf, 6, t, t, t, t, t, t); break;
        }
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    return 0;
}

// The "motion" keyword starts a new motion and makes it current; later keywords fill it until the
// next "motion". Values are written directly without queueing RESET, since configureAll resets
// every motion later.
int ksMotion::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokMotion) {
        current = ksNewMot();
        if (current)
            current->setName(argc >= 1 && args[0].s ? args[0].s : "");
        return 0;
    }
    if (!current) {
        // A keyword with no open paragraph is a parse fault and returns -1.
        _ksAdfFault("Define Motion: keyword before any \"motion\" paragraph");
        return -1;
    }
    ksMotion *m = current;
    switch (token) {
    case kTokModel:
        if (validModel(args[0].i))
            m->model = args[0].i;
        else
            ksNotify(KS_NFY_WARN, 0, "Define Motion: unknown model type %d", args[0].i);
        return 0;
    case kTokState: m->setEnabled(args[0].i); return 0;
    case kTokPosition:
        // Sets both the current position and the initial position that reset and configureAll
        // return to.
        m->posValue().set(args[0].f, args[1].f, args[2].f, args[3].f, args[4].f, args[5].f);
        m->setInitPos(&m->posValue());
        return 0;
    case kTokRate: ksNotify(KS_NFY_NOTE, 0, "Define Motion: rate keyword not supported"); return 0;
    case kTokRadius: m->st.spinRadius = args[0].f; return 0;
    case kTokScale:
        m->xScale = checkedScale(args[0].f, "Define Motion: X scale invalid [%f], using %f");
        m->yScale = checkedScale(args[1].f, "Define Motion: Y scale invalid [%f], using %f");
        return 0;
    case kTokGas: m->st.gas = args[0].f; return 0;
    case kTokBrake: m->st.brake = args[0].f; return 0;
    case kTokWheel: m->st.wheel = args[0].f; return 0;
    case kTokRegion:
        m->st.regionXMin = args[0].f;
        m->st.regionYMin = args[1].f;
        m->st.regionXMax = args[2].f;
        m->st.regionYMax = args[3].f;
        return 0;
    case kTokIsector:
        if (m->isectNames && args[0].s)
            m->isectNames->add(args[0].s);
        return 0;
    // One velocity sets both the UFO and the fly models.
    case kTokVelocity: m->st.flyVelocity = m->st.ufoVelocity = args[0].f; return 0;
    default: ksNotify(KS_NFY_WARN, 0, "Define Motion: internal error %d\n", token); return -1;
    }
}

void _ksRegisterMotions(void)
{
    // The hooks are given in the order initialise, configure, update, find.
    ksLayerClassHooks h = {ksMotion::initClass, ksMotion::configureAll, ksMotion::updateAll, findHook};
    _ksLayerClass(KS_LAYER_MOTION, &h);
}

// ---------------------------------------------------------------- flat

ksMotion *ksNewMot(void)
{
    // A motion built before initClass is deleted here, so the caller gets null.
    ksMotion *m = new ksMotion(nullptr);
    if (m && !m->usable()) {
        delete m;
        return nullptr;
    }
    return m;
}

ksMotion *ksNewMotCopy(ksMotion *src)
{
    // A null or unusable source gives a motion with the defaults.
    ksMotion *m = new ksMotion(src);
    if (m && !m->usable()) {
        delete m;
        return nullptr;
    }
    return m;
}

ksMotion *ksFindMot(const char *name)
{
    return ksMotion::find(name);
}
ksMotion *ksGetMot(int i)
{
    return ksMotion::get(i);
}
int ksGetNumMot(void)
{
    return ksMotion::getNum();
}
int ksMotInitPos(ksMotion *mot, ksPosition *pos)
{
    // This wrapper and those below dereference mot directly, so it must not be null.
    return mot->setInitPos(pos);
}
int ksMotRegister(int index, ksMotionFunc fn)
{
    return ksMotion::Register(index, fn);
}
int ksMotResetPos(ksMotion *mot)
{
    return mot->reset();
}
int ksGetMotENUHPR(ksMotion *mot, float *h, float *p, float *r)
{
    return mot->getENUHPR(h, p, r);
}
int ksAddMotIsect(ksMotion *mot, ksIsector *isect)
{
    return mot->addIsect(isect);
}
int ksRemMotIsect(ksMotion *mot, ksIsector *isect)
{
    return mot->remIsect(isect);
}
int ksGetMotNumIsect(ksMotion *mot)
{
    return mot->getNumIsect();
}
ksIsector *ksGetMotIsect(ksMotion *mot, int i)
{
    return mot->getIsect(i);
}
