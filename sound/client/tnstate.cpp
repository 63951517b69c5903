// Sound states: which propagation models emitter imaging computes and the
// speed of sound it uses; a stack of levels pushed and popped around each
// channel's imaging, with a sound's istate applied on top and undone
// lazily. The current state and level are per process.
#include "tnimage.h"

#include <cstdio>
#include <cstring>

namespace {
// The registries of the three classes: newObject adds to them and deleteFrom removes from them,
// while forgetSos and istateDel scan them to drop pointers to an object that is being freed.
s_tnList *states;
s_tnList *istates;
s_tnList *soses;

// curLevel points at curState->levels[depth], and curState->curSaved at saved[depth]. Any change
// of curState or of its depth must be followed by selectLevel. Both are null until a state is
// created or selected, and most entry points then return early.
s_tnState *curState;
s_tnIStateData *curLevel;
// An optional observer, told of each imaging switch before it is made. A mode is reported as
// element + 1 (1-6) with 0 or 1; a speed of sound is reported as TN_ELEMENTS with the speed.
tnSwitchHookFunc switchHook;

s_tnState *stateOf(void *o)
{
    // A type-checked downcast. It yields null for a null pointer or for an object of another
    // class, so callers test the result instead of the argument.
    return (o && tnGetType(o) == TN_CLASS_STATE) ? static_cast<s_tnState *>(o) : nullptr;
}

s_tnIState *istateOf(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_ISTATE) ? static_cast<s_tnIState *>(o) : nullptr;
}

s_tnSos *sosOf(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_SOS) ? static_cast<s_tnSos *>(o) : nullptr;
}

// Element e (0-5 the modes, 6 the sos) and its mask bit.
int bitOf(int e)
{
    // For example, doppler, element 3, gives 8.
    return 1 << e;
}

// The mode index of a token 1, 2, 4 ... 32; -1 for another.
int modeOfToken(int token)
{
    // Only a single mode bit matches: 8 gives 3, while 0, 64 or a combined mask such as 3 give -1.
    for (int i = 0; i < 6; i++)
        if (token == bitOf(i))
            return i;
    return -1;
}

void imagingSwitch(int element, int value)
{
    // The hook hears of the switch before imaging does. An element outside 0-5 reaches only the
    // hook.
    if (switchHook)
        switchHook(element + 1, static_cast<float>(value));
    switch (element) {
    case 0: _tnAbsorption(value); break;
    case 1: _tnAttenuation(value); break;
    case 2: _tnDelay(value); break;
    case 3: _tnDoppler(value); break;
    case 4: _tnPriority(value); break;
    case 5: _tnWcMap(value); break;
    default: break;
    }
}

void setMode(int element, int value)
{
    s_tnIStateData *l = curLevel;
    // Does nothing without a level, for an element outside 0-5, or when overrideMask locks the
    // element.
    if (!l || element < 0 || element > 5 || (l->overrideMask & bitOf(element)))
        return;
    // Imaging is switched only on a real change, so repeating a value costs nothing. The element
    // is still marked in setMask as set at this level, and tnApplyIState and tnPopState read that
    // mask.
    if (l->modes[element] != value) {
        imagingSwitch(element, value);
        l->modes[element] = static_cast<uint8_t>(value);
    }
    l->setMask |= bitOf(element);
}

void applySos(s_tnSos *sos)
{
    s_tnIStateData *l = curLevel;
    // A null sos is ignored rather than clearing the level's sos. Unlike setMode, the speed is
    // pushed to imaging even when this sos is already current.
    if (!sos || !l || (l->overrideMask & TN_SOS_BIT))
        return;
    if (switchHook)
        switchHook(TN_ELEMENTS, sos->speed);
    _tnSpeedOfSound(sos->speed);
    l->sos = sos;
    l->setMask |= TN_SOS_BIT;
}

// Applies element e of `from` to the current level.
void applyElement(int e, const s_tnIStateData &from)
{
    // A stored mode is normalized to 0 or 1 here, so any nonzero value turns the mode on.
    if (e < 6)
        setMode(e, from.modes[e] ? 1 : 0);
    else
        applySos(from.sos);
}

// Copies element e as it is, without touching imaging. It is used to remember a value before an
// istate overwrites it.
void saveElement(int e, s_tnIStateData &to, const s_tnIStateData &from)
{
    if (e < 6)
        to.modes[e] = from.modes[e];
    else
        to.sos = from.sos;
}

void flushState()
{
    // Restores every element an applied istate still holds (pendingMask) from the values saved
    // before it was applied, then clears pendingMask. The sos is restored only if one was saved,
    // because applySos ignores null. For example, pendingMask 6 restores attenuation and delay.
    if (!curState || !curLevel)
        return;
    const s_tnIStateData &saved = *curState->curSaved;
    for (int e = 0; e < TN_ELEMENTS; e++)
        if (curLevel->pendingMask & bitOf(e))
            if (e < 6 || saved.sos)
                applyElement(e, saved);
    curLevel->pendingMask = 0;
}

void selectLevel()
{
    // Run after any change of curState or of its depth, so the level and the save slot stay
    // paired.
    curLevel = curState ? &curState->levels[curState->depth] : nullptr;
    if (curState)
        curState->curSaved = &curState->saved[curState->depth];
}

// Drops every reference to a sos that is going away.
void forgetSos(const s_tnSos *sos)
{
    // The pointer and both mask bits are cleared together, so no later restore or query reaches
    // the freed sos.
    auto clear = [sos](s_tnIStateData &d) {
        if (d.sos == sos) {
            d.sos = nullptr;
            d.setMask &= ~TN_SOS_BIT;
            d.pendingMask &= ~TN_SOS_BIT;
        }
    };
    // Any level or saved slot of any state, and any istate, may hold the sos.
    for (int i = 0; i < _tnGetNum(states); i++) {
        auto *s = static_cast<s_tnState *>(states->items[i]);
        for (int k = 0; k < TN_STATE_DEPTH; k++) {
            clear(s->levels[k]);
            clear(s->saved[k]);
        }
    }
    for (int i = 0; i < _tnGetNum(istates); i++)
        clear(static_cast<s_tnIState *>(istates->items[i])->d);
}

template <class T>
T *newObject(int code, s_tnList *list, s_tnBuffer *buffer)
{
    // Zeroed allocation, then common data with an empty name, then registration. If the list add
    // fails, the object is discarded and null is returned, so a caller never gets an unregistered
    // object.
    auto *o = static_cast<T *>(_tnCalloc(sizeof(T)));
    if (!o)
        return nullptr;
    _tnInitUpdCommonData(o, code, "", buffer);
    if (_tnAdd(list, o) < 0) {
        _tnDiscardNew(o);
        return nullptr;
    }
    return o;
}

template <class T>
void deleteFrom(s_tnList *list, void *o)
{
    // The object is freed only if it was in the list.
    if (_tnLeaveList(list, o))
        _tnFreeObject(o);
}

// ------------------------------------------------------------ members

void stateCopy(void *dst, void *src)
{
    auto *d = static_cast<s_tnState *>(dst);
    const auto *s = static_cast<const s_tnState *>(src);
    if (d == s)
        return;
    _tnCopyCommonData(d, s);
    // The whole stack is copied. curSaved is then repointed into the destination's own saved
    // array, because the copied pointer would point into the source. If the destination is
    // current, curLevel is refreshed too.
    memcpy(d->levels, s->levels, sizeof d->levels);
    memcpy(d->saved, s->saved, sizeof d->saved);
    d->lastApplied = s->lastApplied;
    d->depth = s->depth;
    d->curSaved = &d->saved[d->depth];
    if (d == curState)
        selectLevel();
    _tnCommonAppendUpds(d);
}

void statePrint(const char *, void *o)
{
    printf("\nState : %s\n", static_cast<s_tnCommon *>(o)->name);
    fflush(stdout);
}

void stateDel(void *o)
{
    // The current pointers are cleared first, so no entry point reaches the freed state.
    if (o == curState) {
        curState = nullptr;
        curLevel = nullptr;
    }
    deleteFrom<s_tnState>(states, o);
}

void *stateNewBC(void *app, s_tnBuffer *attach)
{
    auto *c = static_cast<s_tnState *>(_tnCalloc(sizeof(s_tnState)));
    if (!c)
        return nullptr;
    const auto *a = static_cast<const s_tnState *>(app);
    // The imaging process's copy takes the app state's stack and depth, and is made current at
    // once.
    memcpy(c->levels, a->levels, sizeof c->levels);
    memcpy(c->saved, a->saved, sizeof c->saved);
    c->depth = a->depth;
    c->lastApplied = a->lastApplied;
    c->curSaved = &c->saved[0];
    memset(c->levels[0].modes, 0, sizeof c->levels[0].modes);
    _tnInitBCCommonData(c, app, attach);
    // The imaging process images with its own copy.
    curState = c;
    curLevel = &c->levels[c->depth];
    return c;
}

void istateCopy(void *dst, void *src)
{
    s_tnIState *d = istateOf(dst);
    const s_tnIState *s = istateOf(src);
    if (d == s)
        return;
    _tnCopyCommonData(d, s);
    // After the data is copied, updates 96 (modes with setMask) and 97 (sos) are queued, so that
    // istateApply carries both to the copy.
    d->d = s->d;
    _tnCommonAppendUpds(d);
    _tnAppendUpd(d, 96);
    _tnAppendUpd(d, 97);
}

void istateApply(void *copy, void *app, int code)
{
    s_tnIState *c = istateOf(copy);
    const s_tnIState *a = istateOf(app);
    // Code 96 carries the setMask together with the modes, and 97 carries the sos. Any other code
    // goes to the common handler.
    if (code == 96) {
        c->d.setMask = a->d.setMask;
        memcpy(c->d.modes, a->d.modes, sizeof c->d.modes);
    } else if (code == 97) {
        c->d.sos = a->d.sos;
    } else {
        _tnCommonApplyUpd(copy, app, code);
    }
}

void istatePrint(const char *in, void *o)
{
    const s_tnIState *s = istateOf(o);
    printf("\n%sIState : %s\n", in, s->common.name);
    // The six modes print in the order of the elements, followed by the sos through its own print
    // when there is one.
    printf("%sEnabsorp\t\t   : %d\n", in, s->d.modes[0]);
    printf("%sEnatten\t\t   : %d\n", in, s->d.modes[1]);
    printf("%sEndelay\t\t   : %d\n", in, s->d.modes[2]);
    printf("%sEndoppler\t\t   : %d\n", in, s->d.modes[3]);
    printf("%sEnpriority\t   : %d\n", in, s->d.modes[4]);
    printf("%sEnwcmap\t\t   : %d\n", in, s->d.modes[5]);
    printf("%sSos\t\t   : \n", in);
    fflush(stdout);
    if (s->d.sos)
        _tnPrintInstance(in, s->d.sos);
}

void istateDel(void *o)
{
    // The istate is unhooked from every state's lastApplied, so tnGetCurIState cannot return it
    // once it is freed.
    for (int i = 0; i < _tnGetNum(states); i++) {
        auto *s = static_cast<s_tnState *>(states->items[i]);
        if (s->lastApplied == o)
            s->lastApplied = nullptr;
    }
    deleteFrom<s_tnIState>(istates, o);
}

void *istateNewBC(void *app, s_tnBuffer *attach)
{
    auto *c = static_cast<s_tnIState *>(_tnCalloc(sizeof(s_tnIState)));
    if (!c)
        return nullptr;
    c->d = istateOf(app)->d;
    _tnInitBCCommonData(c, app, attach);
    return c;
}

void sosProp(void *o, int token, float value)
{
    s_tnSos *s = sosOf(o);
    // Only token 1, the speed, is accepted. A value below 1, a NaN (the negated compare fails for
    // it) or the present speed returns without queuing anything. An accepted change queues update
    // 95 for sosApply.
    if (token != 1 || !(value >= 1.0f) || value == s->speed)
        return;
    tnImgGuard lock;
    s->speed = value;
    _tnAppendUpd(s, 95);
}

float sosGetProp(void *o, int token)
{
    // Any other token gives -1.
    return token == 1 ? sosOf(o)->speed : -1.0f;
}

void sosCopy(void *dst, void *src)
{
    s_tnSos *d = sosOf(dst);
    const s_tnSos *s = sosOf(src);
    if (d == s)
        return;
    _tnCopyCommonData(d, s);
    d->speed = s->speed;
    _tnCommonAppendUpds(d);
    _tnAppendUpd(d, 95);
}

void sosApply(void *copy, void *app, int code)
{
    // Code 95 copies the speed, and other codes go to the common handler.
    if (code == 95)
        sosOf(copy)->speed = sosOf(app)->speed;
    else
        _tnCommonApplyUpd(copy, app, code);
}

void sosPrint(const char *in, void *o)
{
    const s_tnSos *s = sosOf(o);
    printf("\n%sSpeed of Sound : %s\n", in, s->common.name);
    printf("%sSpeed of Sound in Database Units : %6.1f\n", in, s->speed);
    fflush(stdout);
}

void sosDel(void *o)
{
    // When _tnIsCopy reports false, every state and istate reference to this sos is dropped before
    // it is freed.
    if (!_tnIsCopy(o))
        forgetSos(sosOf(o));
    deleteFrom<s_tnSos>(soses, o);
}

void *sosNewBC(void *app, s_tnBuffer *attach)
{
    auto *c = static_cast<s_tnSos *>(_tnCalloc(sizeof(s_tnSos)));
    if (!c)
        return nullptr;
    c->speed = sosOf(app)->speed;
    _tnInitBCCommonData(c, app, attach);
    return c;
}

int initList(s_tnList **list)
{
    // The list is created on the first call only, so repeated calls are harmless. It returns 0 if
    // the list exists or was made, and -1 if creation failed.
    return (*list || (*list = _tnNewList(4))) ? 0 : -1;
}

int initStates() { return initList(&states); }
int initIStates() { return initList(&istates); }
int initSoses() { return initList(&soses); }
int numStates() { return _tnGetNum(states); }
void *getState(int i) { return _tnGet(states, i); }
int numIStates() { return _tnGetNum(istates); }
void *getIState(int i) { return _tnGet(istates, i); }
int numSoses() { return _tnGetNum(soses); }
void *getSos(int i) { return _tnGet(soses, i); }
} // namespace

void _tnSetSwitchHook(tnSwitchHookFunc fn)
{
    // Passing null turns reporting off.
    switchHook = fn;
}

s_tnIStateData *_tnGetCurIState(void)
{
    // Returns the live level itself, so a caller that writes to it changes the state.
    return curLevel;
}

// ------------------------------------------------------------------ states

void *tnNewState(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New state.");
    tnImgGuard lock;
    // A new state becomes current at once, at depth 0 with zeroed levels.
    auto *s = newObject<s_tnState>(TN_CLASS_STATE, states, _tnAppBuffer());
    if (!s)
        return nullptr;
    s->curSaved = &s->saved[0];
    curState = s;
    selectLevel();
    return s;
}

void *tnFindState(const char *name) { return _tnFindCommon(states, name); }
void *tnGetState(int i) { return _tnGet(states, i); }
int tnGetNumState(void) { return _tnGetNum(states); }

void tnSelectState(void *state)
{
    // Anything that is not a state leaves the selection unchanged.
    if (s_tnState *s = stateOf(state)) {
        curState = s;
        selectLevel();
    }
}

void *tnGetCurState(void)
{
    return curState;
}

void tnEnable(int element)
{
    tnImgGuard lock;
    // element is 1-based, from 1 (absorption) to 6 (world coordinate map), while setMode takes it
    // 0-based. Values out of range are ignored.
    if (element >= 1 && element <= 6)
        setMode(element - 1, 1);
}

void tnDisable(int element)
{
    tnImgGuard lock;
    if (element >= 1 && element <= 6)
        setMode(element - 1, 0);
}

int tnGetEnable(int element)
{
    // Gives -1 without a level or for an element out of range. Otherwise it gives the live level's
    // value, which may be an applied istate's value until a flush.
    if (!curLevel || element < 1 || element > 6)
        return -1;
    return curLevel->modes[element - 1];
}

void tnOverride(int mask, int on)
{
    if (!curLevel)
        return;
    tnImgGuard lock;
    // Mask bits follow bitOf. A set bit freezes that element at this level against setMode and
    // applySos, including the ones istates apply. Only on == 1 sets the bits; any other value
    // clears them.
    if (on == 1)
        curLevel->overrideMask |= mask;
    else
        curLevel->overrideMask &= ~mask;
}

int tnGetOverride(void)
{
    return curLevel ? curLevel->overrideMask : 0;
}

void *tnGetCurSos(void)
{
    return curLevel ? curLevel->sos : nullptr;
}

void tnSetStateIn(void *istate)
{
    s_tnIState *i = istateOf(istate);
    if (!i || !curLevel)
        return;
    tnImgGuard lock;
    // Snapshots the whole current level into the istate, masks included.
    i->d = *curLevel;
}

void tnBasicState(void)
{
    tnImgGuard lock;
    // All six modes are turned off, each still subject to overrideMask.
    for (int e = 0; e < 6; e++)
        setMode(e, 0);
}

void tnFlushState(void)
{
    tnImgGuard lock;
    flushState();
}

void tnPushState(void)
{
    // Ignored without a state or at the top of the stack.
    if (!curState || curState->depth + 1 >= TN_STATE_DEPTH)
        return;
    tnImgGuard lock;
    // The flush comes first, so the copied level holds the state's own values rather than an
    // istate's. The empty setMask then lets tnPopState undo only what was set above.
    flushState();
    curState->levels[curState->depth + 1] = curState->levels[curState->depth];
    curState->depth++;
    selectLevel();
    curLevel->setMask = 0;
}

void tnPopState(void)
{
    if (!curState || curState->depth == 0)
        return;
    tnImgGuard lock;
    s_tnIStateData &l = *curLevel;
    const s_tnIStateData &below = curState->levels[curState->depth - 1];
    // Takes the lower level's overrides first, because setMode and applySos check the current
    // level's mask.
    l.overrideMask = below.overrideMask;
    // Elements neither set here nor held by an istate already match the level below.
    const int touched = l.setMask | l.pendingMask;
    // Through the current level, so the imaging switches return to the
    // values below.
    for (int e = 0; e < TN_ELEMENTS; e++)
        if (touched & bitOf(e))
            applyElement(e, below);
    curState->depth--;
    selectLevel();
}

// ----------------------------------------------------------------- istates

void *tnNewIState(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New istate.");
    tnImgGuard lock;
    return newObject<s_tnIState>(TN_CLASS_ISTATE, istates, _tnAppBuffer());
}

void *tnFindIState(const char *name) { return _tnFindCommon(istates, name); }
void *tnGetIState(int i) { return _tnGet(istates, i); }
int tnGetNumIState(void) { return _tnGetNum(istates); }

void tnIStateMode(void *istate, int token, int value)
{
    s_tnIState *i = istateOf(istate);
    if (!i)
        return;
    tnImgGuard lock;
    // Any token other than a single mode bit changes nothing, but update 96 is still queued. A
    // nonzero value turns the mode on.
    const int m = modeOfToken(token);
    if (m >= 0) {
        i->d.modes[m] = value ? 1 : 0;
        i->d.setMask |= token;
    }
    _tnAppendUpd(i, 96);
}

int tnGetIStateMode(void *istate, int token)
{
    const s_tnIState *i = istateOf(istate);
    const int m = modeOfToken(token);
    if (!i || m < 0)
        return -1;
    // The istate's own value comes first. Failing that, the current value: the saved one while an
    // istate holds that mode, else the live level's. It gives -1 without an istate, a mode token
    // or a state.
    if (i->d.setMask & token)
        return i->d.modes[m];
    if (!curLevel || !curState)
        return -1;
    if (curLevel->pendingMask & token)
        return curState->curSaved->modes[m];
    return curLevel->modes[m];
}

void tnIStateInherit(void *istate, int mask)
{
    s_tnIState *i = istateOf(istate);
    if (!i)
        return;
    tnImgGuard lock;
    // Cleared bits make those elements follow what is current, and tnApplyIState leaves them
    // alone.
    i->d.setMask &= ~mask;
    _tnAppendUpd(i, 96);
}

int tnGetIStateInherit(void *istate)
{
    const s_tnIState *i = istateOf(istate);
    // A set bit means the element is not set explicitly. Every bit above the elements is set as
    // well, so an istate with nothing set also yields -1.
    return i ? ~i->d.setMask : -1;
}

void tnIStateAttr(void *istate, int token, void *sos)
{
    s_tnIState *i = istateOf(istate);
    if (!i)
        return;
    tnImgGuard lock;
    // Only the sos token acts. An argument that is not a sos clears the istate's sos and marks it
    // inherited.
    if (token == TN_SOS_BIT) {
        i->d.sos = sosOf(sos);
        if (i->d.sos)
            i->d.setMask |= TN_SOS_BIT;
        else
            i->d.setMask &= ~TN_SOS_BIT;
    }
    _tnAppendUpd(i, 97);
}

void *tnGetIStateAttr(void *istate, int token)
{
    const s_tnIState *i = istateOf(istate);
    if (!i || token != TN_SOS_BIT)
        return nullptr;
    // The same resolution as tnGetIStateMode, applied to the sos.
    if (i->d.setMask & TN_SOS_BIT)
        return i->d.sos;
    if (!curLevel || !curState)
        return nullptr;
    return (curLevel->pendingMask & TN_SOS_BIT) ? curState->curSaved->sos : curLevel->sos;
}

void tnApplyIState(void *istate)
{
    s_tnIState *i = istateOf(istate);
    if (!i || !curState || !curLevel)
        return;
    tnImgGuard lock;
    // Applies the istate over the current level, keeping what it replaces in curSaved so that
    // flushState or a later apply can restore it.
    curState->lastApplied = i;
    s_tnIStateData &l = *curLevel;
    s_tnIStateData &saved = *curState->curSaved;
    const int set = i->d.setMask;
    // An element set explicitly since the last apply keeps that value.
    l.pendingMask &= ~l.setMask;
    // A value is saved only if no earlier istate is holding it. Otherwise the save would capture
    // that istate's value instead of the state's own.
    for (int e = 0; e < TN_ELEMENTS; e++)
        if ((set & bitOf(e)) && !(l.pendingMask & bitOf(e)))
            saveElement(e, saved, l);
    for (int e = 0; e < TN_ELEMENTS; e++)
        if (set & bitOf(e))
            applyElement(e, i->d);
    // From here, pendingMask names exactly what istates hold, and these elements no longer count
    // as set at this level.
    l.pendingMask |= set;
    l.setMask &= ~set;
    // What an earlier istate changed and this one does not set goes back.
    for (int e = 0; e < TN_ELEMENTS; e++) {
        const int b = bitOf(e);
        if (!(l.pendingMask & b) || (set & b))
            continue;
        // For example, after A sets attenuation and then B sets delay, attenuation returns to its
        // saved value. The restored element counts as set here, so tnPopState undoes it too.
        l.pendingMask &= ~b;
        l.setMask |= b;
        if (e < 6 || saved.sos)
            applyElement(e, saved);
    }
}

void tnLoadIState(void *istate)
{
    const s_tnIState *i = istateOf(istate);
    if (!i || !curLevel)
        return;
    tnImgGuard lock;
    // Applies the set elements directly, without saving values or marking them pending, so a flush
    // does not undo them. lastApplied is left unchanged.
    for (int e = 0; e < TN_ELEMENTS; e++)
        if (i->d.setMask & bitOf(e))
            applyElement(e, i->d);
}

void *tnGetCurIState(void)
{
    // The istate most recently applied to the current state, or null if there is none or it was
    // deleted.
    return curState ? curState->lastApplied : nullptr;
}

// --------------------------------------------------------------------- sos

void *tnNewSos(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New sos.");
    tnImgGuard lock;
    auto *s = newObject<s_tnSos>(TN_CLASS_SOS, soses, _tnAppBuffer());
    // A new sos starts at a speed of 330.
    if (s)
        s->speed = 330.0f;
    return s;
}

void *tnFindSos(const char *name) { return _tnFindCommon(soses, name); }
void *tnGetSos(int i) { return _tnGet(soses, i); }
int tnGetNumSos(void) { return _tnGetNum(soses); }

void tnApplySos(void *sos)
{
    tnImgGuard lock;
    // An argument that is not a sos does nothing.
    applySos(sosOf(sos));
}

void _tnRegisterStates(void)
{
    tnClassDef def = {};
    def.code = TN_CLASS_STATE;
    def.stem = "State";
    def.copy = stateCopy;
    def.print = statePrint;
    def.del = stateDel;
    def.newBC = stateNewBC;
    // States take no update codes of their own, while istates and soses handle theirs in
    // istateApply and sosApply.
    def.applyKind = TN_APPLY_NONE;
    def.init = initStates;
    def.getNum = numStates;
    def.get = getState;
    _tnRegisterClass(def);

    def = {};
    def.code = TN_CLASS_ISTATE;
    def.stem = "IState";
    def.copy = istateCopy;
    def.print = istatePrint;
    def.del = istateDel;
    def.newBC = istateNewBC;
    def.applyKind = TN_APPLY_OWN;
    def.applyUpd = istateApply;
    def.init = initIStates;
    def.getNum = numIStates;
    def.get = getIState;
    _tnRegisterClass(def);

    def = {};
    def.code = TN_CLASS_SOS;
    def.stem = "Sos";
    def.prop = sosProp;
    def.getProp = sosGetProp;
    def.copy = sosCopy;
    def.print = sosPrint;
    def.del = sosDel;
    def.newBC = sosNewBC;
    def.applyKind = TN_APPLY_OWN;
    def.applyUpd = sosApply;
    def.init = initSoses;
    def.getNum = numSoses;
    def.get = getSos;
    _tnRegisterClass(def);
}
