// Players: moving things that carry sounds. Every frame a player computes
// its world position (its own, or its own added to an observer's, another
// player's or a fixed position) and places each of its sounds there.
// Players live in the application process only.
#include "tnimage.h"
#include "tnkit.h"
#include "tnsound.h"

#include "ksbase.h"

#include <cstdio>
#include <cstring>

namespace {
// Every player of this process, the list that updateAll, configAll and the lookups walk.
s_tnList *plyrs;
// 0 before initPlyr, 1 after it, 2 from configAll on; at 2 tnAddPlyrSnd attaches objects instead
// of recording names, and printMember lists objects.
int stage;
// The player that scan-file keywords apply to, set by each "player" entry; delMember clears it so
// later keywords cannot reach a freed player.
s_tnPlyr *scanPlyr;

constexpr int kStateChanged = 0x1;
constexpr int kPosSet = 0x2;
// While set, updatePlyr returns at once and keeps every flag.
constexpr int kHold = 0x4;
constexpr int kCSChanged = 0x100;
constexpr int kObsRefChanged = 0x200;
constexpr int kPlyrRefChanged = 0x400;
constexpr int kFixedChanged = 0x800;
// Every flag except kHold: 0x1 | 0x2 | 0x100 | 0x200 | 0x400 | 0x800 = 0xF03.
constexpr int kAllChanged = 0xF03;

s_tnPlyr *pl(void *o)
{
    return _tnAs<s_tnPlyr, TN_CLASS_PLYR>(o);
}

// Pairs the scanned names with the attached sound objects for make, release and attachNamed.
tnAttachments soundsOf(s_tnPlyr *p)
{
    return {p->sndNames, p->snds};
}

s_tnSound *sndAt(const s_tnPlyr *p, int i)
{
    return static_cast<s_tnSound *>(p->snds->items[i]);
}

void updatePlyr(s_tnPlyr *p)
{
    const char *name = p->common.name;
    tnNotify(TN_DEBUG, 0, "TN: Updating player <%s>", name);
    if (p->changes & kHold)
        return;
    const int n = _tnGetNum(p->snds);
    // A state change is pushed to each attached sound's enabled property.
    if (p->changes & kStateChanged)
        for (int i = 0; i < n; i++)
            tnProp(sndAt(p, i), TN_SND_ENABLED, static_cast<float>(p->state));
    // An off player keeps its flags, so its sounds are set off every frame.
    if (!p->state)
        return;
    // kPosSet is cleared with the rest at the end; it and the other flags stay set only when a
    // missing reference ends the update early, so the next frame tries again.
    p->changes |= kPosSet;
    float ref[6] = {0, 0, 0, 0, 0, 0};
    // Coordinate system 0 (or any value not listed) leaves ref at zero, so the world pose is the
    // player's own; 1 adds an observer's pose, 2 another player's, 3 the stored fixed pose.
    switch (p->coordSys) {
    case 1:
        if (!p->obs) {
            tnNotify(TN_WARN, 0, "_tnUpdatePlyr: No observer reference defined");
            return;
        }
        // The observer's pose fills ref: own (1, 0, 0, 10, 0, 0) with an observer at (5, 5, 0, 90,
        // 0, 0) gives world (6, 5, 0, 100, 0, 0).
        tnGetXYZHPR(p->obs, ref, ref + 3);
        break;
    case 2:
        if (!p->plyr) {
            tnNotify(TN_WARN, 0, "_tnUpdatePlyr: No player reference defined");
            return;
        }
        tnGetXYZHPR(p->plyr, ref, ref + 3);
        break;
    // The fixed pose is six floats, position then angles, laid out like ref.
    case 3: memcpy(ref, p->fixed, sizeof ref); break;
    default: break;
    }
    // Positions and angles are simply added: the offset is not rotated.
    for (int i = 0; i < 6; i++)
        p->world[i] = p->own[i] + ref[i];
    tnNotify(TN_DEBUG, 0, "TN: Updating player <%s> sounds (#sounds= %d)", name, n);
    for (int i = 0; i < n; i++) {
        s_tnSound *s = sndAt(p, i);
        tnNotify(TN_DEBUG, 0, "TN: Updating player sound <%s> to be at XYZ-<%f,%f,%f>  HPR-<%f,%f,%f>.",
                 s->common.name, p->world[0], p->world[1], p->world[2], p->world[3], p->world[4], p->world[5]);
        // Every sound gets the same pose; sounds carry no offset of their own from the player.
        tnXYZHPR(s, p->world, p->world + 3);
    }
    // Cleared only after a full update, so a flag set by a setter stays visible through
    // getPropMember token 2 until the next frame.
    p->changes = 0;
}

// ------------------------------------------------------------ members

void propMember(void *o, int token, float value)
{
    s_tnPlyr *p = pl(o);
    const int v = _tnTruncInt(value);
    // Token 1 takes only 0 or 1 and token 3 only 0 to 3, and only a real change sets a flag; other
    // tokens and values are ignored, so token 2, the flags, cannot be written.
    if (token == 1 && (v == 0 || v == 1) && v != p->state) {
        p->state = v;
        p->changes |= kStateChanged;
    } else if (token == 3 && v >= 0 && v <= 3 && v != p->coordSys) {
        p->coordSys = v;
        p->changes |= kCSChanged;
    }
}

float getPropMember(void *o, int token)
{
    const s_tnPlyr *p = pl(o);
    switch (token) {
    case 1: return static_cast<float>(p->state);
    case 2: return static_cast<float>(p->changes);
    case 3: return static_cast<float>(p->coordSys);
    default: return -1.0f;
    }
}

const char *csName(int cs)
{
    static const char *const names[] = {"ABSOLUTE", "OBSERVER RELATIVE", "PLAYER RELATIVE", "FIXED POSITION RELATIVE"};
    // Indexed by the coordinate-system value updatePlyr switches on; an out-of-range value prints
    // empty.
    return (cs >= 0 && cs <= 3) ? names[cs] : "";
}

void printMember(const char *in, void *o)
{
    const s_tnPlyr *p = pl(o);
    printf("\n%sPlayer : %s\n", in, p->common.name);
    printf("%sState          : %s\n", in, p->state ? "ON" : "OFF");
    printf("%s    Position Information\n", in);
    printf("%sPosition       : (%g, %g, %g) (%g, %g, %g)\n", in, p->own[0], p->own[1], p->own[2], p->own[3], p->own[4],
           p->own[5]);
    printf("%sCoord System   : %s\n", in, csName(p->coordSys));
    printf("%sObserver       : %s\n", in, p->obsName);
    printf("%sPlayer         : %s\n", in, p->plyrName);
    printf("%sFixed Position : (%g, %g, %g) (%g, %g, %g)\n", in, p->fixed[0], p->fixed[1], p->fixed[2], p->fixed[3],
           p->fixed[4], p->fixed[5]);
    printf("%s    Attachments\n", in);
    // Before configuration the scanned names are printed, afterwards the attached sound objects.
    const bool configured = stage == 2;
    _tnPrintAttached(in, configured ? p->snds : p->sndNames, configured, "No Sound Objects attached to player",
                     "Sound Objects : ",
                     [](const char *indent, int, const char *name) { printf("%s    %s\n", indent, name); });
    fflush(stdout);
}

void delMember(void *o)
{
    s_tnPlyr *p = pl(o);
    // Cleared before anything else so a later keyword in the scan file does not write to the freed
    // player.
    if (p == scanPlyr)
        scanPlyr = nullptr;
    // A player not found in the list is left alone and not freed.
    if (_tnRemove(plyrs, p) < 0)
        return;
    // _tnForgetObject runs while the player is still valid; then the sound lists are released and
    // last the block itself.
    _tnForgetObject(p);
    soundsOf(p).release();
    _tnFreeObject(p);
}

// ------------------------------------------------------------ scan file

enum { KW_SOUND, KW_STATE, KW_POS, KW_EULER, KW_CSREF, KW_OBSREF, KW_PLYRREF, KW_CSPOS, KW_CSEULER };

int scanClass(int, int count, u_ksArgval *args, void *)
{
    // Each "player" entry starts a new player and makes it the target of the keywords that follow.
    scanPlyr = static_cast<s_tnPlyr *>(_tnScanNamed(tnNewPlyr(), count, args));
    return 0;
}

int scanKeyword(int token, int count, u_ksArgval *args, void *)
{
    s_tnPlyr *p = scanPlyr;
    // Keywords before any player entry, or without arguments, are ignored.
    if (!p || count < 1)
        return 0;
    float *three = nullptr;
    switch (token) {
    case KW_SOUND: _tnAddName(p->sndNames, args[0].s); break;
    case KW_STATE: tnProp(p, 1, static_cast<float>(args[0].i)); break;
    case KW_POS: three = p->own; break;
    case KW_EULER: three = p->own + 3; break;
    case KW_CSREF: tnProp(p, 3, static_cast<float>(args[0].i)); break;
    case KW_OBSREF: _tnCopyName(p->obsName, args[0].s); break;
    case KW_PLYRREF: _tnCopyName(p->plyrName, args[0].s); break;
    case KW_CSPOS: three = p->fixed; break;
    case KW_CSEULER: three = p->fixed + 3; break;
    default: break;
    }
    // Three-value keywords copy up to three doubles, narrowed to float; with fewer arguments only
    // those are written.
    for (int i = 0; three && i < 3 && i < count; i++)
        three[i] = static_cast<float>(args[i].d);
    return 0;
}

int initPlyr()
{
    // The list is made once and kept across repeated calls.
    if (!plyrs && !(plyrs = _tnNewList(10)))
        return -1;
    const char *c = "player";
    int r = ksAddScanClass(c, 0, scanClass, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_SOUND, "sound", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_STATE, "tnstate", scanKeyword, 1, KS_ARG_BOOL);
    r |= ksAddScanKeyword(c, KW_POS, "position", scanKeyword, 3, KS_ARG_DOUBLE, KS_ARG_DOUBLE, KS_ARG_DOUBLE);
    r |= ksAddScanKeyword(c, KW_EULER, "euler", scanKeyword, 3, KS_ARG_DOUBLE, KS_ARG_DOUBLE, KS_ARG_DOUBLE);
    r |= ksAddScanKeyword(c, KW_CSREF, "csref", scanKeyword, 1, KS_ARG_INT);
    r |= ksAddScanKeyword(c, KW_OBSREF, "obsref", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_PLYRREF, "plyrref", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword(c, KW_CSPOS, "csrefpos", scanKeyword, 3, KS_ARG_DOUBLE, KS_ARG_DOUBLE, KS_ARG_DOUBLE);
    r |= ksAddScanKeyword(c, KW_CSEULER, "csrefeuler", scanKeyword, 3, KS_ARG_DOUBLE, KS_ARG_DOUBLE, KS_ARG_DOUBLE);
    stage = 1;
    // Registration results are ORed, so any failure makes the result -1, though stage is already
    // 1.
    return r ? -1 : 0;
}

int configAll()
{
    // Set first so that tnAddPlyrSnd, called back by attachNamed below, attaches objects rather
    // than recording names.
    stage = 2;
    for (int i = 0; i < _tnGetNum(plyrs); i++) {
        s_tnPlyr *p = static_cast<s_tnPlyr *>(plyrs->items[i]);
        const char *name = p->common.name;
        tnNotify(TN_NOTICE, 0, "Configuring Player \"%s\" ", name);
        // A reference already set through tnPlyrObsRef is kept; otherwise it is looked up by name,
        // with a warning only when a name was given.
        if (!p->obs) {
            p->obs = tnFindObs(p->obsName);
            if (!p->obs && p->obsName[0])
                tnNotify(TN_WARN, 0, "_tnConfigPlyr: Can't find observer \"%s\" for Player %s", p->obsName, name);
        }
        if (!p->plyr) {
            p->plyr = tnFindPlyr(p->plyrName);
            if (!p->plyr && p->plyrName[0])
                tnNotify(TN_WARN, 0, "_tnConfigPlyr: Can't find player \"%s\" for Player %s", p->plyrName, name);
        }
        if (_tnGetNum(p->sndNames) == 0)
            tnNotify(TN_NOTICE, 0, "_tnConfigPlyr: No sound objects attached to Player %s", name);
        soundsOf(p).attachNamed(name, "Attaching \"%s\" sound object to Player",
                                "_tnConfigPlyr: Can't find sound object \"%s\" for Player %s", tnFindSnd,
                                [p](s_tnSound *s) { tnAddPlyrSnd(p, s); });
    }
    return 0;
}

void updateAll(double)
{
    for (int i = 0; i < _tnGetNum(plyrs); i++) {
        s_tnPlyr *p = static_cast<s_tnPlyr *>(plyrs->items[i]);
        tnNotify(TN_DEBUG, 0, "TN:  Updating player <%s>.", p->common.name);
        updatePlyr(p);
    }
}

int numPlyr() { return tnGetNumPlyr(); }
void *getPlyr(int i) { return tnGetPlyr(i); }
} // namespace

void *tnNewPlyr(void)
{
    auto *p = static_cast<s_tnPlyr *>(_tnCalloc(sizeof(s_tnPlyr)));
    if (!p)
        return nullptr;
    _tnInitCommonData(p, TN_CLASS_PLYR, "");
    p->state = 1;
    // All flags start set so the first update pushes the state and places every sound.
    p->changes = kAllChanged;
    // A failed sound-list allocation frees the block and returns null.
    if (!soundsOf(p).make()) {
        _tnFree(p);
        return nullptr;
    }
    return _tnJoinClass(plyrs, p, [](s_tnPlyr *q) { soundsOf(q).release(); });
}

void *tnFindPlyr(const char *name) { return _tnFindCommon(plyrs, name); }
void *tnGetPlyr(int i) { return _tnGet(plyrs, i); }
int tnGetNumPlyr(void) { return _tnGetNum(plyrs); }

void tnAddPlyrSnd(void *plyr, s_tnSound *sound)
{
    s_tnPlyr *p = pl(plyr);
    // A sound already attached is not added twice; a null player or sound does nothing.
    if (!p || !sound || _tnSearch(p->snds, sound) >= 0)
        return;
    // Before configuration only the name is recorded; configAll attaches the object later.
    if (stage != 2) {
        _tnAddName(p->sndNames, sound->common.name);
        return;
    }
    // Once attached, the sound's enabled property follows the player's state at once.
    if (_tnAdd(p->snds, sound) >= 0)
        tnProp(sound, TN_SND_ENABLED, static_cast<float>(p->state));
}

int tnRemPlyrSnd(void *plyr, s_tnSound *sound)
{
    s_tnPlyr *p = pl(plyr);
    if (!p || _tnRemove(p->snds, sound) < 0)
        return -1;
    // A removed sound is enabled again whatever the player's state was.
    tnProp(sound, TN_SND_ENABLED, 1.0f);
    return 0;
}

int tnGetPlyrNumSnd(void *plyr)
{
    const s_tnPlyr *p = pl(plyr);
    return p ? _tnGetNum(p->snds) : 0;
}

s_tnSound *tnGetPlyrSnd(void *plyr, int index)
{
    const s_tnPlyr *p = pl(plyr);
    return p ? static_cast<s_tnSound *>(_tnGet(p->snds, index)) : nullptr;
}

void tnPlyrObsRef(void *plyr, void *obs)
{
    if (s_tnPlyr *p = pl(plyr)) {
        _tnSetRef(&p->obs, p->obsName, obs, TN_CLASS_OBS);
        // The flag records the change; updatePlyr reads the reference each frame regardless of it.
        p->changes |= kObsRefChanged;
    }
}

void *tnGetPlyrObsRef(void *plyr)
{
    const s_tnPlyr *p = pl(plyr);
    return p ? p->obs : nullptr;
}

void tnPlyrPlyrRef(void *plyr, void *ref)
{
    if (s_tnPlyr *p = pl(plyr)) {
        _tnSetRef(&p->plyr, p->plyrName, ref, TN_CLASS_PLYR);
        p->changes |= kPlyrRefChanged;
    }
}

void *tnGetPlyrPlyrRef(void *plyr)
{
    const s_tnPlyr *p = pl(plyr);
    return p ? p->plyr : nullptr;
}

void tnPlyrCSRef(void *plyr, const float xyz[3], const float hpr[3])
{
    s_tnPlyr *p = pl(plyr);
    // Both vectors are needed; with either null the fixed pose stays unchanged.
    if (!p || !xyz || !hpr)
        return;
    _tnPutXYZHPR(p->fixed, xyz, hpr);
    p->changes |= kFixedChanged;
}

void tnGetPlyrCSRef(void *plyr, float xyz[3], float hpr[3])
{
    const s_tnPlyr *p = pl(plyr);
    if (!p || !xyz || !hpr)
        return;
    _tnTakeXYZHPR(p->fixed, xyz, hpr);
}

// Clears every player's observer and player references to `object`, so updatePlyr then warns and
// skips those players instead of reading it.
void _tnPlyrForget(void *object)
{
    for (int i = 0; i < _tnGetNum(plyrs); i++) {
        s_tnPlyr *p = static_cast<s_tnPlyr *>(plyrs->items[i]);
        if (p->obs == object)
            p->obs = nullptr;
        if (p->plyr == object)
            p->plyr = nullptr;
    }
}

void _tnRegisterPlyr(void)
{
    // The copy and pose helpers are given this file's masks, kAllChanged and kPosSet.
    tnClassDef def = _tnObjectRow(TN_CLASS_PLYR, "Plyr", propMember, getPropMember,
                                  _tnCopyAttaching<s_tnPlyr, &s_tnPlyr::sndNames, &s_tnPlyr::snds, kAllChanged>,
                                  printMember, delMember);
    def.applyKind = TN_APPLY_COMMON;
    _tnPoseMembers<s_tnPlyr, &s_tnPlyr::own, kPosSet>(def);
    def.init = initPlyr;
    def.config = configAll;
    def.update = updateAll;
    def.getNum = numPlyr;
    def.get = getPlyr;
    _tnRegisterClass(def);
}
