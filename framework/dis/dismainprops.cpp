// The module's ADF keywords, the properties of its handle and the user
// callbacks registered on it.
#include "dismain.h"

#include "dis.h"

#include "ksbase.h"

#include <cmath>
#include <cstring>

namespace {

// Each token comes back to defineMain as its first argument, which picks the setting by it. The
// first two belong to the "speffx" class and the rest to "ks_dis". The values must differ from one
// another, since they are the cases of one switch.
enum {
    kTokSpeffx = 900,
    kTokNumDisFx = 902,
    kTokKsDis = 714,
    kTokState = 715,
    kTokAddress = 717,
    kTokTimeType = 718,
    kTokFilter = 720,
    kTokForce = 722,
    kTokExercise = 724,
    kTokSite = 726,
    kTokPort = 727,
    kTokHost = 728,
    kTokScene = 746,
    kTokDetObs = 750,
    kTokDetObsDur = 752,
    kTokKeyFunc = 754,
    kTokEntity = 757,
    kTokTimeout = 790,
    kTokUseOrvex = 792,
    kTokMarkColor = 794,
    kTokOutMarkColor = 810,
    kTokDisplayMarks = 830,
    kTokThresholds = 832,
    kTokSmooth = 834,
    kTokInbAppFrom = 835,
    kTokGClamp = 836
};

// Argument type shorthands of the keyword table.
constexpr int I = KS_ARG_BOOL;
constexpr int F = KS_ARG_FLOAT;
constexpr int S = KS_ARG_STRING;

// One scanner keyword: its word, its token, how many arguments it takes, and their types. Entries
// of types past count are zero from the aggregate initialiser.
struct Keyword {
    const char *word;
    int token;
    int count;
    int types[9];
};

// In the order they are installed.
const Keyword kKeywords[] = {
    {"state", kTokState, 1, {I}},
    {"address", kTokAddress, 1, {S}},
    {"timetype", kTokTimeType, 1, {I}},
    {"filter", kTokFilter, 2, {I, F}},
    {"force", kTokForce, 1, {I}},
    {"exerciseid", kTokExercise, 1, {I}},
    {"site", kTokSite, 1, {I}},
    {"port", kTokPort, 1, {I}},
    {"host", kTokHost, 1, {I}},
    {"scene", kTokScene, 1, {S}},
    {"det_obs", kTokDetObs, 1, {S}},
    {"det_obs_dur", kTokDetObsDur, 1, {F}},
    {"keyfunc", kTokKeyFunc, 2, {S, I}},
    {"entity", kTokEntity, 9, {I, I, I, I, I, I, I, I, S}},
    {"timeout", kTokTimeout, 1, {F}},
    {"thresholds", kTokThresholds, 3, {F, F, F}},
    {"smooth", kTokSmooth, 2, {I, I}},
    {"gclamp", kTokGClamp, 1, {I}},
    {"inbappfrom", kTokInbAppFrom, 1, {I}},
    {"useorvex", kTokUseOrvex, 1, {I}},
    {"displaymarks", kTokDisplayMarks, 1, {I}},
    {"mark_color", kTokMarkColor, 3, {F, F, F}},
    {"out_mark_color", kTokOutMarkColor, 3, {F, F, F}},
};

// The name of the last "speffx" paragraph, for its "num_dis_fx".
char fxName[disFxClass::NAME_SIZE];

// ksAddScanKeyword takes its argument types as variadic arguments, so each count needs its own
// call. The table uses counts 1, 2, 3 and 9, and any count other than 1 to 3 takes the
// nine-argument branch. A nonzero result is an error, as installMain reads it.
int addKeyword(const Keyword &k)
{
    const int *t = k.types;
    switch (k.count) {
    case 1: return ksAddScanKeyword("ks_dis", k.token, k.word, disMain::defineMain, 1, t[0]);
    case 2: return ksAddScanKeyword("ks_dis", k.token, k.word, disMain::defineMain, 2, t[0], t[1]);
    case 3: return ksAddScanKeyword("ks_dis", k.token, k.word, disMain::defineMain, 3, t[0], t[1], t[2]);
    default:
        return ksAddScanKeyword("ks_dis", k.token, k.word, disMain::defineMain, 9, t[0], t[1], t[2], t[3], t[4],
                                t[5], t[6], t[7], t[8]);
    }
}

// The property value as the module's settings take it.
int truncated(float value)
{
    // NaN is the only value unequal to itself, so a NaN property becomes 0.
    if (!(value == value))
        return 0;
    // Converting a float outside int's range is undefined, so such values are held to the ends
    // first. For example, 3e9 gives 2147483647.
    if (value >= 2147483647.0f)
        return 2147483647;
    // The minimum is written as -2147483647 - 1 because 2147483648 on its own is not an int
    // literal.
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(value);
}

// A component out of 0-1 (or not a number) is held to the range before
// it is scaled: a huge one does not fit an int.
int colorByte(float c)
{
    // Negatives and NaN both fail c > 0 and give 0.
    if (!(c > 0.0f))
        return 0;
    if (c >= 1.0f)
        return 255;
    // Scaling truncates, so 0.5 gives 127 (from 127.5).
    return static_cast<int>(c * 255.0f);
}

} // namespace

int disMain::installMain()
{
    // Registration stops at the first failure, which is reported as fatal and returned. Anything
    // after it in the order is left uninstalled.
    int r = ksAddScanClass("speffx", kTokSpeffx, defineMain, 1, KS_ARG_STRING);
    if (r) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'speffx' class callback", r);
        return r;
    }
    // defineMain reads this keyword's single value as the copy count of the last named effect.
    r = ksAddScanKeyword("speffx", kTokNumDisFx, "num_dis_fx", defineMain, 1, KS_ARG_BOOL);
    if (r) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'num_dis_fx' keyword callback", r);
        return r;
    }
    r = ksAddScanClass("ks_dis", kTokKsDis, defineMain, 0);
    if (r) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'ks_dis' class callback", r);
        return r;
    }
    for (const Keyword &k : kKeywords) {
        r = addKeyword(k);
        if (r) {
            ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    return 0;
}

// A static scanner callback that works on the global gDis. Before gDis exists every keyword is
// ignored. It always returns 0.
int disMain::defineMain(int token, int count, u_ksArgval *args, void *)
{
    disMain *m = gDis;
    if (!m)
        return 0;
    // A null argument array counts as no arguments, so every need() fails and nothing is read past
    // what the scanner supplied.
    const int n = args ? count : 0;
    auto need = [&](int k) { return n >= k; };
    switch (token) {
    case kTokSpeffx:
        // The name is only kept here. The "num_dis_fx" that follows makes the class, so a count
        // applies to the most recently read name.
        if (need(1))
            disCopyText(fxName, sizeof fxName, args[0].s);
        break;
    case kTokNumDisFx:
        if (need(1))
            m->addFxClass(fxName, args[0].i);
        break;
    case kTokState:
        if (need(1))
            m->state = args[0].i;
        break;
    case kTokAddress:
        if (need(1))
            disCopyText(m->addressText, sizeof m->addressText, args[0].s);
        break;
    case kTokTimeType:
        // Held to 0 or 1 here, whereas the KSDIS_TIME_TYPE property stores whatever it is given.
        if (need(1))
            m->timeType = args[0].i != 0;
        break;
    case kTokFilter:
        if (need(2)) {
            m->filter.enabled = args[0].i;
            m->filter.DtSetRange(args[1].f);
        }
        break;
    case kTokForce:
        if (need(1))
            m->forceId = args[0].i;
        break;
    case kTokExercise:
        if (need(1))
            m->exerciseId = args[0].i;
        break;
    case kTokSite:
        if (need(1))
            m->site = args[0].i;
        break;
    case kTokPort:
        if (need(1))
            m->port = args[0].i;
        break;
    case kTokHost:
        if (need(1))
            m->host = args[0].i;
        break;
    case kTokScene:
        if (need(1))
            disCopyText(m->sceneName, sizeof m->sceneName, args[0].s);
        break;
    case kTokDetObs:
        if (need(1)) {
            disCopyText(m->weapons.detObsName, sizeof m->weapons.detObsName, args[0].s);
            // The observer is looked up when the keyword is read, so the result depends on what
            // exists at that point in the ADF.
            m->weapons.detObs = ksFindObserv(m->weapons.detObsName);
        }
        break;
    case kTokDetObsDur:
        if (need(1))
            m->weapons.detObsDuration = args[0].f;
        break;
    case kTokEntity:
        // Eight integers and a name, forwarded by addInbMapping in the same order.
        if (need(9))
            m->addInbMapping(args);
        break;
    case kTokTimeout:
        if (need(1)) {
            m->timeout = args[0].f;
            // Records that the ADF gave a timeout, apart from its value.
            m->timeoutGiven = 1;
        }
        break;
    case kTokUseOrvex:
        if (need(1))
            m->useOrvex = args[0].i;
        break;
    case kTokMarkColor:
        if (need(3))
            m->setMarkColor(args[0].f, args[1].f, args[2].f);
        break;
    case kTokOutMarkColor:
        if (need(3))
            m->setOutMarkColor(args[0].f, args[1].f, args[2].f);
        break;
    case kTokDisplayMarks:
        if (need(1))
            m->displayMarks = args[0].i;
        break;
    case kTokThresholds:
        if (need(3)) {
            // Set through the setters, so an exercise connection that is already open receives the
            // new values too.
            m->setTimeThres(args[0].f);
            m->setTransThres(args[1].f);
            m->setRotThres(args[2].f);
        }
        break;
    case kTokSmooth:
        if (need(2)) {
            m->smoothMode = args[0].i;
            m->smoothFrames = args[1].i;
        }
        break;
    case kTokInbAppFrom:
        if (need(1))
            m->inbTypeSource = args[0].i;
        break;
    case kTokGClamp:
        if (need(1))
            m->groundClamp = args[0].i;
        break;
    // Tokens with no case are accepted and ignored.
    default: // the class word and "keyfunc"
        break;
    }
    return 0;
}

void disMain::addInbMapping(const u_ksArgval *args)
{
    addInboundMapping(args[0].i, args[1].i, args[2].i, args[3].i, args[4].i, args[5].i, args[6].i, args[7].i,
                      args[8].s);
}

disInbMap *disMain::addInboundMapping(int force, int kind, int domain, int country, int category, int subcategory,
                                      int specific, int extra, const char *name)
{
    // Zeroed and allocated in the shared arena. If allocation fails, nothing is added and null is
    // returned.
    disInbMap *map = static_cast<disInbMap *>(ksCalloc(sizeof(disInbMap), ksGetSharedArena()));
    if (!map)
        return nullptr;
    map->force = force;
    // The seven integers after force form the entity type, in DtEntityType's argument order.
    map->mapType = disTypeRecOf(DtEntityType(kind, domain, country, category, subcategory, specific, extra));
    disCopyText(map->entityName, sizeof map->entityName, name);
    map->entity = nullptr;
    inbMappings.add(map);
    return map;
}

void disMain::addFxClass(const char *name, int copies)
{
    // The bank holds copies of effects, which exist only with the effects
    // module.
    if (ksFindModAvail("Fx") == -1 || copies < 1)
        return;
    // Only the class is made here. resolveFxBank later fills entries with named copies and lowers
    // count for each copy that fails.
    disFxClass *c = static_cast<disFxClass *>(ksCalloc(sizeof(disFxClass), ksGetSharedArena()));
    if (!c)
        return;
    disCopyText(c->name, sizeof c->name, name);
    c->count = copies;
    c->entries = new ksList(4);
    // getFx starts its search just after last. With last 0 and count 3, it examines entries 1, 2,
    // then 0.
    c->last = 0;
    fxClasses.add(c);
}

// ------------------------------------------------------------ properties

void disMain::setDisProp(void *, int id, float value)
{
    // The handle argument is ignored; every property goes to the single global module.
    if (gDis)
        gDis->setProp(id, value);
}

float disMain::getDisProp(void *, int id)
{
    // -1 is returned when no module exists, the same as for an unknown id.
    return gDis ? gDis->getProp(id) : -1.0f;
}

void disMain::setProp(int id, float value)
{
    // Integer settings take the truncated value. Float settings below use value itself, so 2.5
    // stays 2.5.
    const int v = truncated(value);
    switch (id) {
    case KSDIS_STATE:
        // Only states 0 to 3 are accepted. Asking for the current state does nothing, so it never
        // reopens.
        if (v < 0 || v > 3 || v == state)
            return;
        // Before configuration the state is only kept: configuration opens.
        if (!configured) {
            state = v;
            return;
        }
        // Moving to 0 only closes. Moving between two nonzero states, for example 1 to 2, closes
        // the old connection, stores 2 and opens again.
        if (v == 0) {
            closeDis();
            state = 0;
            return;
        }
        if (state != 0)
            closeDis();
        state = v;
        openDis();
        // Entities are resolved only if openDis left an exercise connection.
        if (exConn)
            resolveEntities();
        return;
    case KSDIS_SITE:
        if (v >= 0)
            site = v;
        return;
    case KSDIS_HOST:
        if (v >= 0)
            host = v;
        return;
    case KSDIS_EXERCISE:
        if (v >= 0)
            exerciseId = v;
        return;
    case KSDIS_FORCE:
        // Force accepts -1 to 3; other values are dropped without a warning.
        if (v >= -1 && v <= 3)
            forceId = v;
        return;
    case KSDIS_INFO:
        if (v == 0 || v == 1)
            info.showDisInfo(v);
        return;
    case KSDIS_MARKINGS:
        if (v == 0 || v == 1)
            setDisplayMarkings(v);
        return;
    case KSDIS_FILTER: filter.enabled = v; return;
    case KSDIS_FILTER_RANGE:
        // A negative range is ignored, and so is NaN, since it fails the >= test.
        if (value >= 0.0f)
            filter.DtSetRange(value);
        return;
    case KSDIS_SMOOTH: smoothMode = v; return;
    case KSDIS_TIME_THRES:
        if (value >= 0.0f)
            setTimeThres(value);
        return;
    case KSDIS_TRANS_THRES:
        if (value >= 0.0f)
            setTransThres(value);
        return;
    case KSDIS_ROT_THRES:
        if (value >= 0.0f)
            setRotThres(value);
        return;
    case KSDIS_GCLAMP: groundClamp = v; return;
    case KSDIS_PORT:
        if (v >= 0)
            port = v;
        return;
    case KSDIS_INB_TYPE: inbTypeSource = v; return;
    case KSDIS_TIME_TYPE: timeType = v; return;
    case KSDIS_SEND_GATE: sendGate = v; return;
    case KSDIS_CONVERT: convert = v; return;
    default: ksNotify(KS_NFY_WARN, 0, "Unknown DIS property: %d", id); return;
    }
}

// The same ids as setProp. An unknown id gives -1 with a warning.
float disMain::getProp(int id)
{
    switch (id) {
    case KSDIS_STATE: return static_cast<float>(state);
    case KSDIS_SITE: return static_cast<float>(site);
    case KSDIS_HOST: return static_cast<float>(host);
    case KSDIS_EXERCISE: return static_cast<float>(exerciseId);
    case KSDIS_FORCE: return static_cast<float>(forceId);
    case KSDIS_INFO: return static_cast<float>(info.shown);
    case KSDIS_MARKINGS: return static_cast<float>(displayMarks);
    case KSDIS_FILTER: return static_cast<float>(filter.enabled);
    case KSDIS_FILTER_RANGE: return static_cast<float>(filter.DtGetRange());
    case KSDIS_SMOOTH: return static_cast<float>(smoothMode);
    // Thresholds are kept as floats but read back truncated, so a threshold set to 2.5 returns 2.
    case KSDIS_TIME_THRES: return static_cast<float>(truncated(timeThreshold));
    case KSDIS_TRANS_THRES: return static_cast<float>(truncated(transThreshold));
    case KSDIS_ROT_THRES: return static_cast<float>(truncated(rotThreshold));
    case KSDIS_GCLAMP: return static_cast<float>(groundClamp);
    case KSDIS_PORT: return static_cast<float>(port);
    case KSDIS_INB_TYPE: return static_cast<float>(inbTypeSource);
    case KSDIS_TIME_TYPE: return static_cast<float>(timeType);
    case KSDIS_SEND_GATE: return static_cast<float>(sendGate);
    case KSDIS_CONVERT: return static_cast<float>(convert);
    default: ksNotify(KS_NFY_WARN, 0, "Unknown DIS property: %d", id); return -1.0f;
    }
}

// The value is kept on the module and also pushed to the exercise connection as its heartbeat when
// one is open.
void disMain::setTimeThres(float seconds)
{
    timeThreshold = seconds;
    if (exConn)
        exConn->heartbeat = seconds;
}

void disMain::setTransThres(float metres)
{
    transThreshold = metres;
    if (exConn)
        exConn->translationThreshold = metres;
}

void disMain::setRotThres(float degrees)
{
    rotThreshold = degrees;
    // The connection takes radians; 90 degrees becomes about 1.5708.
    if (exConn)
        exConn->rotationThreshold = degrees * (M_PI / 180.0);
}

void disMain::setMarkColor(float r, float g, float b)
{
    markColor[0] = colorByte(r);
    markColor[1] = colorByte(g);
    markColor[2] = colorByte(b);
}

void disMain::setOutMarkColor(float r, float g, float b)
{
    outMarkColor[0] = colorByte(r);
    outMarkColor[1] = colorByte(g);
    outMarkColor[2] = colorByte(b);
}

// ------------------------------------------------------------------ names

void disMain::setName(void *h, const char *name)
{
    disHandle *handle = static_cast<disHandle *>(h);
    // The copy is bounded by the size of the handle's name field.
    disCopyText(handle->name, sizeof handle->name, name);
}

void disMain::getName(void *h, char *buffer)
{
    // Unbounded copy: the caller's buffer must be at least as large as the handle's name field.
    strcpy(buffer, static_cast<disHandle *>(h)->name);
}

// -------------------------------------------------------------- callbacks

int disMain::userFuncSlot(int kind)
{
    // Maps a callback kind to its index in userFuncs, giving 10 slots. Unknown kinds give -1, and
    // callers treat that as a no-op returning 0.
    switch (kind) {
    case KSDIS_TIME_FUNC: return 0;
    case KSDIS_INB_ES_FUNC: return 1;
    case KSDIS_ACCEPT_FUNC: return 2;
    case KSDIS_FIRE_FUNC: return 3;
    case KSDIS_DET_FUNC: return 4;
    case KSDIS_NEW_ENTITY_FUNC: return 5;
    case KSDIS_DEL_ENTITY_FUNC: return 6;
    case KSDIS_FIRE_PDU_FUNC: return 7;
    case KSDIS_DET_PDU_FUNC: return 8;
    case KSDIS_VIEW_RAW_FUNC: return 9;
    default: return -1;
    }
}

void disMain::addDisFuncCb(void *, int kind, ksFunc fn, void *data)
{
    if (gDis)
        gDis->addDisFunc(kind, fn, data);
}

void disMain::delDisFuncCb(void *, int kind, ksFunc, void *)
{
    // The function and data passed in are ignored. Removal goes by kind and uses the pair stored
    // in its slot.
    if (gDis)
        gDis->delDisFunc(kind);
}

int disMain::addDisFunc(int kind, ksFunc fn, void *data)
{
    const int slot = userFuncSlot(kind);
    if (slot < 0)
        return 0;
    // These three kinds are registered on the exercise connection as well as stored. With no
    // connection, -1 is returned and the slot is left as it was.
    if (kind == KSDIS_FIRE_PDU_FUNC || kind == KSDIS_DET_PDU_FUNC || kind == KSDIS_VIEW_RAW_FUNC) {
        // These live on the exercise connection, which exists only while open.
        if (!exConn)
            return -1;
        int r;
        if (kind == KSDIS_VIEW_RAW_FUNC)
            r = exConn->addCallback(202, disFnCast<DtRawCallbackFcn>(fn), data, nullptr);
        else
            r = exConn->addPduCallback(kind == KSDIS_FIRE_PDU_FUNC ? 2 : 3, disFnCast<DtPduCallbackFcn>(fn),
                                       data);
        // The slot keeps the exact function and data so that delDisFunc can hand the same pair to
        // the connection's remove call.
        userFuncs[slot] = {fn, data};
        return r;
    }
    userFuncs[slot] = {fn, data};
    return 0;
}

int disMain::delDisFunc(int kind)
{
    const int slot = userFuncSlot(kind);
    if (slot < 0)
        return 0;
    UserFunc &f = userFuncs[slot];
    if (kind == KSDIS_FIRE_PDU_FUNC || kind == KSDIS_DET_PDU_FUNC || kind == KSDIS_VIEW_RAW_FUNC) {
        // With no connection, -1 is returned and the slot is kept, so a later call can still
        // remove it.
        if (!exConn)
            return -1;
        int r = 0;
        // The connection is asked to remove a callback only if one was stored. The slot is cleared
        // either way.
        if (f.fn) {
            if (kind == KSDIS_VIEW_RAW_FUNC)
                r = exConn->removeCallback(202, disFnCast<DtRawCallbackFcn>(f.fn), f.data, nullptr);
            else
                r = exConn->removePduCallback(kind == KSDIS_FIRE_PDU_FUNC ? 2 : 3,
                                              disFnCast<DtPduCallbackFcn>(f.fn), f.data);
        }
        f = {nullptr, nullptr};
        return r;
    }
    f = {nullptr, nullptr};
    return 0;
}
