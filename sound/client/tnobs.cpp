// Observers: the listener. Each frame an observer places the ear of every
// one of its channels (its own position, or tethered to a player) and,
// when they changed, hands them the scene's root, the SPL range, the model
// switches and the speed of sound. Observers live in the application
// process only.
#include "tnimage.h"
#include "tnkit.h"
#include "tnsound.h"

#include "ksbase.h"

#include <cstdio>
#include <cstring>

namespace {
// Observers are joined to this list in tnNewObs. Configuration, update, lookup by name or index
// and _tnForgetObject all walk it in order.
s_tnList *obsList;
// Holds 0 until initObs has run, 1 once the scan keywords are registered, and 2 from the start of
// configAll. tnAddObsChan and printMember check for 2: before that, channels are known only by
// name.
int stage;
// The observer made by the latest "observer" paragraph, which every following keyword edits.
// delMember clears it, so a later keyword cannot write into a freed observer.
s_tnObs *scanObs;

constexpr int kStateChanged = 0x1;
constexpr int kPosSet = 0x2;
constexpr int kSceneChanged = 0x100;
constexpr int kSplChanged = 0x200;
constexpr int kModelsChanged = 0x400;
// This is the state, position, scene, SPL and model bits together (0x1|0x2|0x100|0x200|0x400 =
// 0x703). A new observer starts with all of them set, so its first update hands its channels
// everything.
constexpr int kAllChanged = 0x703;

s_tnObs *ob(void *o)
{
    return _tnAs<s_tnObs, TN_CLASS_OBS>(o);
}

tnAttachments channelsOf(s_tnObs *o)
{
    return {o->chanNames, o->chans};
}

void *chanAt(const s_tnObs *o, int i)
{
    return o->chans->items[i];
}

// Property 1 of the environment gives the speed of sound. Without an environment the value is 330.
float speedOf(const s_tnObs *o)
{
    return o->env ? tnGetProp(o->env, 1) : 330.0f;
}

// Returns null when there is no scene, which detaches the scene node from a channel.
void *rootOf(const s_tnObs *o)
{
    return o->scene ? tnGetSceneSnode(static_cast<s_tnScene *>(o->scene)) : nullptr;
}

// Channel tokens 100 to 105 take the six switches in the order of models[], the same order as the
// labels in printMember. Token 106 takes the speed of sound.
void handModels(const s_tnObs *o, void *chan)
{
    for (int k = 0; k < 6; k++)
        tnProp(chan, 100 + k, static_cast<float>(o->models[k]));
    tnProp(chan, 106, speedOf(o));
}

// Changes are handed to the channels first, each kind only when its bit is set. Then, while the
// observer is on, the pose is placed, the velocity is worked out and the view goes to every
// channel.
void updateObs(s_tnObs *o, double t)
{
    // A repeated time value returns before the change bits are cleared, so pending changes wait
    // for the next new time. It also keeps the velocity step from dividing by zero.
    if (t == o->lastTime)
        return;
    const int n = _tnGetNum(o->chans);
    if (o->changes & kSceneChanged)
        for (int i = 0; i < n; i++)
            _tnChanSnode(chanAt(o, i), rootOf(o));
    if (o->changes & kSplChanged)
        for (int i = 0; i < n; i++)
            tnChanSPLRange(chanAt(o, i), o->splMin, o->splMax);
    if (o->changes & kModelsChanged)
        for (int i = 0; i < n; i++)
            handModels(o, chanAt(o, i));
    if (o->changes & kStateChanged) {
        // Channel token 12 follows the on/off state. Switching off also zeroes the velocity, and
        // fresh makes the first update after switching back on report zero velocity instead of a
        // jump.
        for (int i = 0; i < n; i++)
            tnProp(chanAt(o, i), 12, o->state ? 1.0f : 0.0f);
        if (!o->state) {
            memset(o->vel, 0, sizeof o->vel);
            // The next update while on starts the velocity afresh.
            o->fresh = 1;
        }
    }
    // While off, the change bits already handed above are cleared and the position is neither
    // placed nor sent. lastTime is left as it was.
    if (!o->state) {
        o->changes = 0;
        return;
    }
    // Coordinate system 4 is player-relative; printMember shows it as "Player". It takes effect
    // only once a player has been found.
    if (o->plyr && o->coordSys == 4) {
        float pxyz[3], phpr[3];
        tnGetXYZHPR(o->plyr, pxyz, phpr);
        float xyz[3], hpr[3];
        // With tether 1, the offset pose is multiplied with the player's pose, so the offset turns
        // with the player's heading. Otherwise the offset is added to the player's position and
        // its angles replace the player's. For example, a player at (10,0,0) with offset (0,2,0)
        // gives (10,2,0).
        if (o->tether == 1) {
            tnMat off, pm, m;
            _tnVec2Mat(off, o->offset, o->offset + 3, 1.0f);
            _tnVec2Mat(pm, pxyz, phpr, 1.0f);
            _tnMultMat(m, off, pm);
            _tnMat2Vec(m, xyz, hpr);
        } else {
            for (int i = 0; i < 3; i++) {
                xyz[i] = pxyz[i] + o->offset[i];
                hpr[i] = o->offset[3 + i];
            }
        }
        // Sets the observer's own pose; the loop below sends o->pos as the view.
        tnXYZHPR(o, xyz, hpr);
    }
    // Velocity mode 1 derives velocity from motion. For example, x moving from 0 to 3 while t goes
    // from 1.0 to 1.5 gives k = 2 and a velocity of 6. Mode 0, set by tnObsVel, keeps the caller's
    // velocity.
    if (o->velMode == 1) {
        // A fresh observer has no valid previous position or time to take a difference from.
        if (o->fresh) {
            memset(o->vel, 0, sizeof o->vel);
        } else {
            const float k = static_cast<float>(1.0 / (t - o->lastTime));
            for (int i = 0; i < 3; i++)
                o->vel[i] = (o->pos[i] - o->lastPos[i]) * k;
        }
    }
    // The view is sent every update while on, whether or not the pose changed.
    for (int i = 0; i < n; i++)
        tnChanView(chanAt(o, i), o->pos, o->pos + 3, o->vel);
    memcpy(o->lastPos, o->pos, sizeof o->lastPos);
    o->changes = 0;
    o->lastTime = t;
    o->fresh = 0;
}

// ------------------------------------------------------------ members

void propMember(void *obj, int token, float value)
{
    // Values are taken as integers. Flag settings (state, tether, models, velocity mode) ignore
    // anything but 0 and 1, coordinate system ignores anything but 1 and 4, and unknown tokens do
    // nothing. Token 1 cannot be set.
    s_tnObs *o = ob(obj);
    const int v = _tnTruncInt(value);
    const bool flag = v == 0 || v == 1;
    switch (token) {
    case 0:
        // State and model switches set their change bit only when the value really changes, so
        // repeated sets cause no re-send. SPL bounds set theirs on every set.
        if (flag && v != o->state) {
            o->state = v;
            o->changes |= kStateChanged;
        }
        break;
    case 2:
        if (v == 1 || v == 4)
            o->coordSys = v;
        break;
    case 3:
        if (flag)
            o->tether = v;
        break;
    case 10:
        o->splMin = value;
        o->changes |= kSplChanged;
        break;
    case 11:
        o->splMax = value;
        o->changes |= kSplChanged;
        break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        if (flag && v != o->models[token - 12]) {
            o->models[token - 12] = v;
            o->changes |= kModelsChanged;
        }
        break;
    case 18:
        if (flag)
            o->velMode = v;
        break;
    default: break;
    }
}

// Token 1 exposes the pending change bits. Any token not listed gives -1.
float getPropMember(void *obj, int token)
{
    const s_tnObs *o = ob(obj);
    switch (token) {
    case 0: return static_cast<float>(o->state);
    case 1: return static_cast<float>(o->changes);
    case 2: return static_cast<float>(o->coordSys);
    case 3: return static_cast<float>(o->tether);
    case 10: return o->splMin;
    case 11: return o->splMax;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: return static_cast<float>(o->models[token - 12]);
    case 18: return static_cast<float>(o->velMode);
    default: return -1.0f;
    }
}

const char *onOff(int v)
{
    return v ? "ON" : "OFF";
}

// The position shown is lastPos, the pose as of the last update while on, not a pose set since
// then.
void printMember(const char *in, void *obj)
{
    const s_tnObs *o = ob(obj);
    printf("\n%sObserver : %s\n", in, o->common.name);
    printf("%sState        : %s\n", in, onOff(o->state));
    printf("%s    Position Information\n", in);
    printf("%sPosition     : (%g, %g, %g) (%g, %g, %g)\n", in, o->lastPos[0], o->lastPos[1], o->lastPos[2],
           o->lastPos[3], o->lastPos[4], o->lastPos[5]);
    printf("%sCoord System : %s\n", in, o->coordSys == 4 ? "Player" : "Absolute");
    printf("%sPlayer       : %s\n", in, o->plyrName);
    printf("%sTether Type  : %s\n", in, o->tether ? "Player" : "Absolute");
    printf("%sOffset       : (%g, %g, %g) (%g, %g, %g)\n", in, o->offset[0], o->offset[1], o->offset[2], o->offset[3],
           o->offset[4], o->offset[5]);
    printf("%s    Modeling Information\n", in);
    printf("%sSPL Minimum  : %.2f\n", in, o->splMin);
    printf("%sSPL Maximum  : %.2f\n", in, o->splMax);
    printf("%s    Initial Modeling State\n", in);
    static const char *const labels[6] = {"Absorption  ", "Attenuation ", "Delay       ",
                                          "Doppler     ", "Priority    ", "WCMap       "};
    for (int i = 0; i < 6; i++)
        printf("%s%s : %s\n", in, labels[i], onOff(o->models[i]));
    printf("%s    Attachments\n", in);
    // Before configuration the channels exist only as names, so the names are listed. After it,
    // the attached channel objects are.
    const bool configured = stage == 2;
    _tnPrintAttached(in, configured ? o->chans : o->chanNames, configured, "No Channels Attached", "Channels:",
                     [](const char *indent, int i, const char *name) {
                         printf("%s    Channel %d '%s'\n", indent, i + 1, name);
                     });
    printf("%sEnvironment  : %s\n", in, o->envName);
    printf("%sScene        : %s\n", in, o->sceneName);
    fflush(stdout);
}

// scanObs is cleared first. An object missing from the list is left untouched. Otherwise,
// references to it held by observers and players are cleared before its channel lists and memory
// are released.
void delMember(void *obj)
{
    s_tnObs *o = ob(obj);
    if (o == scanObs)
        scanObs = nullptr;
    if (_tnRemove(obsList, o) < 0)
        return;
    _tnForgetObject(o);
    channelsOf(o).release();
    _tnFreeObject(o);
}

// ------------------------------------------------------------ scan file

enum { KW_SCENE, KW_ENV, KW_CHAN, KW_TETHER, KW_TFIXED, KW_POS, KW_EULER, KW_PLYR, KW_FLAGS, KW_SPLMIN, KW_SPLMAX };

// Each "observer" paragraph makes a new observer named by its argument. If that fails, scanObs is
// null and the paragraph's keywords are skipped.
int scanClass(int, int count, u_ksArgval *args, void *)
{
    scanObs = static_cast<s_tnObs *>(_tnScanNamed(tnNewObs(), count, args));
    return 0;
}

int scanKeyword(int token, int count, u_ksArgval *args, void *)
{
    s_tnObs *o = scanObs;
    if (!o || count < 1)
        return 0;
    switch (token) {
    case KW_SCENE: _tnCopyName(o->sceneName, args[0].s); break;
    case KW_ENV: _tnCopyName(o->envName, args[0].s); break;
    case KW_CHAN: _tnAddName(o->chanNames, args[0].s); break;
    // This goes through tnProp so the same value checks as propMember apply. The tether type is
    // optional.
    case KW_TETHER:
        tnProp(o, 2, static_cast<float>(args[0].i));
        if (count > 1)
            tnProp(o, 3, static_cast<float>(args[1].i));
        break;
    // The offset is written directly without a change bit; the update reads it every frame anyway.
    case KW_TFIXED:
        for (int i = 0; i < 6 && i < count; i++)
            o->offset[i] = args[i].f;
        break;
    // "position" fills the first three pose values and "euler" the last three, narrowed from
    // double to float.
    case KW_POS:
    case KW_EULER:
        for (int i = 0; i < 3 && i < count; i++)
            o->pos[(token == KW_EULER ? 3 : 0) + i] = static_cast<float>(args[i].d);
        o->changes |= kPosSet;
        break;
    case KW_PLYR: _tnCopyName(o->plyrName, args[0].s); break;
    case KW_FLAGS: {
        // bit 0 delay, 1 doppler, 2 absorption, 3 attenuation, 4 priority,
        // 5 wcmap
        static const int tokens[6] = {14, 15, 12, 13, 16, 17};
        // The file's bit order differs from the model order, so this table maps bit b to its
        // token. For example, 0x5 turns delay (14) and absorption (12) on and the other four off.
        // All six are set on every use.
        for (int b = 0; b < 6; b++)
            tnProp(o, tokens[b], (args[0].u >> b) & 1 ? 1.0f : 0.0f);
        break;
    }
    // Setting through tnProp marks the SPL change, so the next update hands the range on.
    case KW_SPLMIN: tnProp(o, 10, args[0].f); break;
    case KW_SPLMAX: tnProp(o, 11, args[0].f); break;
    default: break;
    }
    return 0;
}

// Accepts the "tnstate" keyword and drops its value.
int scanIgnored(int, int, u_ksArgval *, void *)
{
    return 0;
}

// The list is made only once. Registration results are ORed together, so any failure gives -1.
// stage becomes 1 either way.
int initObs()
{
    if (!obsList && !(obsList = _tnNewList(4)))
        return -1;
    const char *c = "observer";
    int r = ksAddScanClass(c, 0, scanClass, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_SCENE, "scene", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_ENV, "env", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_CHAN, "tnChannel", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_TETHER, "tether", scanKeyword, 2, KS_ARG_INT, KS_ARG_INT);
    r |= ksAddScanKeyword(c, KW_TFIXED, "tfixed", scanKeyword, 6, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT,
                          KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    r |= ksAddScanKeyword(c, KW_POS, "position", scanKeyword, 3, KS_ARG_DOUBLE, KS_ARG_DOUBLE, KS_ARG_DOUBLE);
    r |= ksAddScanKeyword(c, KW_EULER, "euler", scanKeyword, 3, KS_ARG_DOUBLE, KS_ARG_DOUBLE, KS_ARG_DOUBLE);
    r |= ksAddScanKeyword(c, KW_PLYR, "plyrref", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_FLAGS, "modelflags", scanKeyword, 1, KS_ARG_UINT);
    r |= ksAddScanKeyword(c, KW_SPLMIN, "splmin", scanKeyword, 1, KS_ARG_FLOAT);
    r |= ksAddScanKeyword(c, KW_SPLMAX, "splmax", scanKeyword, 1, KS_ARG_FLOAT);
    r |= ksAddScanKeyword(c, 0, "tnstate", scanIgnored, 1, KS_ARG_INT);
    stage = 1;
    return r ? -1 : 0;
}

// Turns the names read from the file into objects. stage is set first so that tnAddObsChan, called
// while attaching, attaches channels instead of recording names. A scene or environment already
// set through the interface is kept.
int configAll()
{
    stage = 2;
    for (int i = 0; i < _tnGetNum(obsList); i++) {
        s_tnObs *o = static_cast<s_tnObs *>(obsList->items[i]);
        const char *name = o->common.name;
        tnNotify(TN_NOTICE, 0, "Configuring Observer \"%s\" ", name);
        if (!o->scene) {
            o->scene = tnFindScene(o->sceneName);
            if (!o->scene)
                tnNotify(TN_WARN, 0, "_tnConfigObs: Can't find scene \"%s\" for Observer %s", o->sceneName, name);
            else
                o->changes |= kSceneChanged;
        }
        // An environment found here marks the models changed, because the speed of sound handed
        // with them comes from it.
        if (o->scene)
            tnNotify(TN_NOTICE, 0, "Adding \"%s\" scene to Observer", o->sceneName);
        else
            tnNotify(TN_NOTICE, 0, "No scene specified for Observer");
        if (!o->env) {
            o->env = tnFindEnv(o->envName);
            if (!o->env)
                tnNotify(TN_WARN, 0, "_tnConfigObs: Can't find environment \"%s\" for Observer %s", o->envName,
                         name);
            else
                o->changes |= kModelsChanged;
        }
        if (o->env)
            tnNotify(TN_NOTICE, 0, "Adding \"%s\" environment to Observer", o->envName);
        else
            tnNotify(TN_NOTICE, 0, "No environment specified for Observer");
        // A player is looked up only when a name was given; otherwise the observer stays
        // unattached to any player.
        if (!o->plyr && o->plyrName[0]) {
            o->plyr = tnFindPlyr(o->plyrName);
            if (!o->plyr)
                tnNotify(TN_WARN, 0, "_tnConfigObs: Can't find plyr \"%s\" for Observer %s", o->plyrName, name);
        }
        if (_tnGetNum(o->chanNames) == 0)
            tnNotify(TN_WARN, 0, "_tnConfigObs: No channels for Observer %s", name);
        // Each channel found by name goes through tnAddObsChan, which hands it the observer's
        // current settings at once.
        channelsOf(o).attachNamed(name, "Adding \"%s\" channel to Observer",
                                  "_tnConfigObs: Can't find channel \"%s\" for Observer %s", tnFindChan,
                                  [o](void *chan) { tnAddObsChan(o, chan); });
    }
    return 0;
}

// Observers are updated in the order they joined the list.
void updateAll(double t)
{
    for (int i = 0; i < _tnGetNum(obsList); i++) {
        s_tnObs *o = static_cast<s_tnObs *>(obsList->items[i]);
        tnNotify(TN_DEBUG, 0, "TN:  Updating observer <%s>.", o->common.name);
        updateObs(o, t);
    }
}

int numObs() { return tnGetNumObs(); }
void *getObs(int i) { return tnGetObs(i); }
} // namespace

// ------------------------------------------------------------- interface

void *tnNewObs(void)
{
    // The memory starts zeroed. An observer starts on with every change pending, in absolute
    // coordinates with the matrix tether, an SPL range of 40 to 140, and every model on except
    // priority (index 4). It derives its velocity from motion.
    auto *o = static_cast<s_tnObs *>(_tnCalloc(sizeof(s_tnObs)));
    if (!o)
        return nullptr;
    _tnInitCommonData(o, TN_CLASS_OBS, "");
    o->state = 1;
    o->changes = kAllChanged;
    o->coordSys = 1;
    o->tether = 1;
    o->splMin = 40.0f;
    o->splMax = 140.0f;
    const int models[6] = {1, 1, 1, 1, 0, 1};
    memcpy(o->models, models, sizeof o->models);
    // A lastTime of -1 and fresh set mean the first update has no earlier frame to take a velocity
    // from.
    o->lastTime = -1.0;
    o->velMode = 1;
    o->fresh = 1;
    if (!channelsOf(o).make()) {
        _tnFree(o);
        return nullptr;
    }
    return _tnJoinClass(obsList, o, [](s_tnObs *p) { channelsOf(p).release(); });
}

void *tnFindObs(const char *name) { return _tnFindCommon(obsList, name); }
void *tnGetObs(int i) { return _tnGet(obsList, i); }
int tnGetNumObs(void) { return _tnGetNum(obsList); }

// Anything that is not a channel, and a channel already attached, is ignored. Before configuration
// only the name is kept for configAll to resolve.
void tnAddObsChan(void *obs, void *chan)
{
    s_tnObs *o = ob(obs);
    if (!o || !chan || tnGetType(chan) != TN_CLASS_CHAN || _tnSearch(o->chans, chan) >= 0)
        return;
    if (stage != 2) {
        _tnAddName(o->chanNames, static_cast<s_tnCommon *>(chan)->name);
        return;
    }
    if (_tnAdd(o->chans, chan) < 0)
        return;
    // A channel attached later gets the state, root, SPL range and models at once, since change
    // bits may already have been cleared.
    tnProp(chan, 12, static_cast<float>(o->state));
    _tnChanSnode(chan, rootOf(o));
    tnChanSPLRange(chan, o->splMin, o->splMax);
    handModels(o, chan);
}

// A removed channel is turned off and loses its scene node. The call returns -1 when the channel
// was not attached.
int tnRemObsChan(void *obs, void *chan)
{
    s_tnObs *o = ob(obs);
    if (!o || _tnRemove(o->chans, chan) < 0)
        return -1;
    tnProp(chan, 12, 0.0f);
    _tnChanSnode(chan, nullptr);
    return 0;
}

int tnGetObsNumChan(void *obs)
{
    const s_tnObs *o = ob(obs);
    return o ? _tnGetNum(o->chans) : 0;
}

void *tnGetObsChan(void *obs, int index)
{
    const s_tnObs *o = ob(obs);
    return o ? _tnGet(o->chans, index) : nullptr;
}

// The models are marked changed so the next update re-sends the speed of sound from the new
// environment.
void tnObsEnv(void *obs, void *env)
{
    if (s_tnObs *o = ob(obs)) {
        _tnSetRef(&o->env, o->envName, env, TN_CLASS_ENV);
        o->changes |= kModelsChanged;
    }
}

void *tnGetObsEnv(void *obs)
{
    const s_tnObs *o = ob(obs);
    return o ? o->env : nullptr;
}

// A null scene clears the stored name, and the next update detaches every channel's scene node.
void tnObsScene(void *obs, s_tnScene *scene)
{
    if (s_tnObs *o = ob(obs)) {
        o->scene = scene;
        _tnCopyName(o->sceneName, scene ? scene->common.name : "");
        o->changes |= kSceneChanged;
    }
}

s_tnScene *tnGetObsScene(void *obs)
{
    const s_tnObs *o = ob(obs);
    return o ? static_cast<s_tnScene *>(o->scene) : nullptr;
}

// No change bit is needed: the player is read on every update in player coordinates.
void tnObsPlyr(void *obs, void *plyr)
{
    if (s_tnObs *o = ob(obs))
        _tnSetRef(&o->plyr, o->plyrName, plyr, TN_CLASS_PLYR);
}

void *tnGetObsPlyr(void *obs)
{
    const s_tnObs *o = ob(obs);
    return o ? o->plyr : nullptr;
}

// Switches the observer to a velocity set by the caller. Only property 18 set to 1 brings back the
// derived velocity.
void tnObsVel(void *obs, const float vel[3])
{
    if (s_tnObs *o = ob(obs); o && vel) {
        o->velMode = 0;
        memcpy(o->vel, vel, sizeof o->vel);
    }
}

void tnGetObsVel(void *obs, float vel[3])
{
    if (const s_tnObs *o = ob(obs); o && vel)
        memcpy(vel, o->vel, sizeof o->vel);
}

int tnObsFixedPos(void *obs, const ksPosition *pos)
{
    s_tnObs *o = ob(obs);
    if (!o)
        return -1;
    float *f = o->offset;
    return ksGetPosVec(pos, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
}

int tnGetObsFixedPos(void *obs, ksPosition *pos)
{
    const s_tnObs *o = ob(obs);
    if (!o)
        return -1;
    const float *f = o->offset;
    return ksPosVec(pos, f[0], f[1], f[2], f[3], f[4], f[5]);
}

// Every observer drops any pointer to the object and removes it from its channel list. Then the
// players are told to forget it too.
void _tnForgetObject(void *object)
{
    for (int i = 0; i < _tnGetNum(obsList); i++) {
        s_tnObs *o = static_cast<s_tnObs *>(obsList->items[i]);
        if (o->scene == object)
            o->scene = nullptr;
        if (o->env == object)
            o->env = nullptr;
        if (o->plyr == object)
            o->plyr = nullptr;
        _tnRemove(o->chans, object);
    }
    _tnPlyrForget(object);
}

// The class table runs init while scanning is set up, config after the file is read, and update
// once per frame.
void _tnRegisterObs(void)
{
    tnClassDef def = _tnObjectRow(TN_CLASS_OBS, "Obs", propMember, getPropMember,
                                  _tnCopyAttaching<s_tnObs, &s_tnObs::chanNames, &s_tnObs::chans, kAllChanged>,
                                  printMember, delMember);
    def.applyKind = TN_APPLY_COMMON;
    _tnPoseMembers<s_tnObs, &s_tnObs::pos, kPosSet>(def);
    def.init = initObs;
    def.config = configAll;
    def.update = updateAll;
    def.getNum = numObs;
    def.get = getObs;
    _tnRegisterClass(def);
}
