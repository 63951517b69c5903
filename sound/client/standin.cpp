// Stand-ins for the scene-graph nodes, emitters, istates, states, waves and
// players: objects with the common header and their class codes, just
// enough behaviour for sounds and scenes to drive them, and a record of
// every call.
#include "standin.h"
#include "tnlocal.h"

#include <cstdio>
#include <cstring>

namespace {
struct s_tnStandin {
    s_tnCommon common;
    s_tnList *children; // nodes: children; enodes: emitters
    float xyz[3];       // translation offset, or the DCS translation
    float hpr[3];       // the DCS rotation
    float props[4];     // emitter: SPL, pitch bend, low-pass (1-3)
    int32_t flags;      // emitter state flags (property 4)
    int32_t velMode;    // emitter property 5
    int32_t attenModel; // emitter property 100
    float vel[3];
    void *istate;
    void *wave;
    void *trigNode;
    // modes[i] holds the value for token 1<<i; setMask has that token's bit while the value is set
    // rather than inherited.
    int32_t modes[6];
    int32_t setMask;
};

std::vector<tnStandinCall> calls;

// One entry per class: code and stem for registration and printing, plus the list of its live
// objects, created on the first make.
struct Kind {
    int code;
    const char *stem;
    const char *made; // debug message of the constructor, or null
    s_tnList *list;
};

// Drives both _tnRegisterStandins and kindOf; the Snode row has no message, so making one logs no
// debug line.
Kind kinds[] = {
    {TN_CLASS_DCS, "DCS", "TN: New DCS.", nullptr},
    {TN_CLASS_TRANS, "Trans", "TN: New translation.", nullptr},
    {TN_CLASS_ENODE, "Enode", "TN: New emitter node.", nullptr},
    {TN_CLASS_SNODE, "Snode", nullptr, nullptr},
    {TN_CLASS_EMIT, "Emit", "TN: New emitter.", nullptr},
    {TN_CLASS_ISTATE, "IState", "TN: New istate.", nullptr},
    {TN_CLASS_STATE, "State", "TN: New state.", nullptr},
    {TN_CLASS_WAV, "Wav", "TN: New wave.", nullptr},
};

// Linear search, null for a code not in kinds; make, numOf, getOf and tnFindWav use the result
// unchecked, so they need a listed code.
Kind *kindOf(int code)
{
    for (Kind &k : kinds)
        if (k.code == code)
            return &k;
    return nullptr;
}

s_tnStandin *st(void *o)
{
    return static_cast<s_tnStandin *>(o);
}

// Keeps the log between 50000 and 100000 entries: at 100000 the oldest 50000 go before the push,
// leaving 50001.
void note(const char *fn, void *object, void *arg = nullptr, float a = 0, float b = 0, float c = 0)
{
    // A long run keeps the newest calls only.
    if (calls.size() >= 100000)
        calls.erase(calls.begin(), calls.begin() + 50000);
    calls.push_back({fn, object, arg, {a, b, c}});
}

// Zeroed object with an initialised common header and the emitter defaults (SPL 80, pitch bend 1,
// low-pass 22050, velocity mode 1) on every kind; if joining the kind's list fails it is freed and
// null returned.
void *make(int code)
{
    Kind *k = kindOf(code);
    if (k->made)
        tnNotify(TN_DEBUG, 0, "%s", k->made);
    // The kind's list is made once, on its first object; if that fails nothing is allocated.
    if (!k->list && !(k->list = _tnNewList(8)))
        return nullptr;
    auto *o = static_cast<s_tnStandin *>(_tnCalloc(sizeof(s_tnStandin)));
    if (!o)
        return nullptr;
    _tnInitUpdCommonData(o, code, "", _tnAppBuffer());
    o->props[1] = 80.0f;
    o->props[2] = 1.0f;
    o->props[3] = 22050.0f;
    o->velMode = 1;
    if (_tnAdd(k->list, o) < 0) {
        _tnFree(o);
        return nullptr;
    }
    note("new", o);
    return o;
}

// ------------------------------------------------------------ members

void emitProp(void *o, int token, float value)
{
    // Every set is logged, even of an ignored token; tokens 1 to 3 index props directly, leaving
    // props[0] unused, and 5 and 100 are truncated to integers.
    note("tnProp", o, nullptr, static_cast<float>(token), value);
    if (token >= 1 && token <= 3)
        st(o)->props[token] = value;
    else if (token == 5)
        st(o)->velMode = _tnTruncInt(value);
    else if (token == 100)
        st(o)->attenModel = _tnTruncInt(value);
}

// Unknown tokens read as -1; token 4 returns the flags as a float, so flags 17 read as 17.0.
float emitGetProp(void *o, int token)
{
    if (token >= 1 && token <= 3)
        return st(o)->props[token];
    if (token == 4)
        return static_cast<float>(st(o)->flags);
    if (token == 5)
        return static_cast<float>(st(o)->velMode);
    if (token == 100)
        return static_cast<float>(st(o)->attenModel);
    return -1.0f;
}

// Prints stem and name, with ? for a type outside kinds, and flushes at once.
void printMember(const char *indent, void *o)
{
    Kind *k = kindOf(st(o)->common.type);
    printf("\n%s%s : %s\n", indent, k ? k->stem : "?", st(o)->common.name);
    fflush(stdout);
}

// Logs before teardown, then drops the object from its kind's list, deletes its children list and
// frees the common data before the object.
void delMember(void *o)
{
    note("delete", o);
    Kind *k = kindOf(st(o)->common.type);
    if (k)
        _tnRemove(k->list, o);
    _tnDelList(st(o)->children);
    _tnFreeCommon(o);
    _tnFree(o);
}

// Zeroed object with common data from _tnInitBCCommonData; unlike make, it joins no kind list and
// is not logged.
void *newBCMember(void *app, s_tnBuffer *attach)
{
    auto *copy = static_cast<s_tnStandin *>(_tnCalloc(sizeof(s_tnStandin)));
    if (copy)
        _tnInitBCCommonData(copy, app, attach);
    return copy;
}

// Templates so each class code yields a plain function for tnClassDef; registered for waves only.
template <int Code>
int numOf()
{
    return _tnGetNum(kindOf(Code)->list);
}

template <int Code>
void *getOf(int i)
{
    return _tnGet(kindOf(Code)->list, i);
}

// Creates the list on the first child, with room for 4; the readers below pass the field, possibly
// null, straight on.
s_tnList *children(void *o)
{
    s_tnStandin *s = st(o);
    if (!s->children)
        s->children = _tnNewList(4);
    return s->children;
}
} // namespace

// A reference to the live log: a later note may erase its front, so iterators into it do not
// outlast further calls.
const std::vector<tnStandinCall> &_tnStandinCalls(void)
{
    return calls;
}

void _tnStandinClear(void)
{
    calls.clear();
}

int _tnStandinCount(const char *fn, const void *object)
{
    int n = 0;
    for (const auto &c : calls)
        n += c.fn == fn && (!object || c.object == object);
    return n;
}

// Sets the flags directly and unlogged, so bits no emitter call touches can be set too.
void _tnStandinEmitFlags(void *emit, int flags)
{
    if (emit)
        st(emit)->flags = flags;
}

// Every kind gets the shared print, delete and copy functions; only emitters get property
// handlers, and only waves counting and indexing.
void _tnRegisterStandins(void)
{
    for (const Kind &k : kinds) {
        tnClassDef def = {};
        def.code = k.code;
        def.stem = k.stem;
        def.print = printMember;
        def.del = delMember;
        def.newBC = newBCMember;
        def.applyKind = TN_APPLY_NONE;
        if (k.code == TN_CLASS_EMIT) {
            def.prop = emitProp;
            def.getProp = emitGetProp;
        }
        // Waves are counted and listed like the real class (configuration
        // maps them when an engine exists).
        if (k.code == TN_CLASS_WAV) {
            def.getNum = numOf<TN_CLASS_WAV>;
            def.get = getOf<TN_CLASS_WAV>;
        }
        _tnRegisterClass(def);
    }
}

// ------------------------------------------------------------------ nodes

void *tnNewDCS(void) { return make(TN_CLASS_DCS); }
void *tnNewTrans(void) { return make(TN_CLASS_TRANS); }
void *tnNewEnode(void) { return make(TN_CLASS_ENODE); }
void *tnNewSnode(void) { return make(TN_CLASS_SNODE); }
void *tnNewEmit(void) { return make(TN_CLASS_EMIT); }
void *tnNewIState(void) { return make(TN_CLASS_ISTATE); }
void *tnNewState(void) { return make(TN_CLASS_STATE); }
void *tnNewWav(void) { return make(TN_CLASS_WAV); }

void tnSelectState(void *state) { note("tnSelectState", state); }
void tnBasicState(void) { note("tnBasicState", nullptr); }

// The attempt is logged even when refused: a null group or child, a group as its own child, or an
// Snode as child returns -1.
int tnAddChild(void *group, void *child)
{
    note("tnAddChild", group, child);
    if (!group || !child || group == child || tnGetType(child) == TN_CLASS_SNODE)
        return -1;
    return _tnAdd(children(group), child) < 0 ? -1 : 0;
}

int tnRemoveChild(void *group, void *child)
{
    note("tnRemoveChild", group, child);
    if (!group || group == child)
        return -1;
    _tnRemove(st(group)->children, child);
    return 0;
}

int tnReplaceChild(void *group, void *oldChild, void *newChild)
{
    note("tnReplaceChild", group, newChild);
    if (!group || !newChild || group == oldChild || group == newChild)
        return -1;
    return _tnReplace(st(group)->children, oldChild, newChild) < 0 ? -1 : 0;
}

void *tnGetChild(void *group, int index)
{
    return group ? _tnGet(st(group)->children, index) : nullptr;
}

int tnGetNumChildren(void *group)
{
    return group ? _tnGetNum(st(group)->children) : 0;
}

// Translations and DCS nodes share xyz, so tnGetTransXYZ also reads a DCS translation.
void tnTransXYZ(void *trans, float x, float y, float z)
{
    note("tnTransXYZ", trans, nullptr, x, y, z);
    if (trans) {
        st(trans)->xyz[0] = x;
        st(trans)->xyz[1] = y;
        st(trans)->xyz[2] = z;
    }
}

void tnGetTransXYZ(void *trans, float *x, float *y, float *z)
{
    if (!trans)
        return;
    *x = st(trans)->xyz[0];
    *y = st(trans)->xyz[1];
    *z = st(trans)->xyz[2];
}

void tnDCSTrans(void *dcs, float x, float y, float z)
{
    note("tnDCSTrans", dcs, nullptr, x, y, z);
    if (dcs) {
        st(dcs)->xyz[0] = x;
        st(dcs)->xyz[1] = y;
        st(dcs)->xyz[2] = z;
    }
}

void tnDCSRot(void *dcs, float h, float p, float r)
{
    note("tnDCSRot", dcs, nullptr, h, p, r);
    if (dcs) {
        st(dcs)->hpr[0] = h;
        st(dcs)->hpr[1] = p;
        st(dcs)->hpr[2] = r;
    }
}

void _tnDoClean(void *root)
{
    note("_tnDoClean", root);
}

// --------------------------------------------------------------- emitters

void tnAddEnodeEmit(void *enode, void *emit)
{
    note("tnAddEnodeEmit", enode, emit);
    if (enode)
        _tnAdd(children(enode), emit);
}

void *tnGetEnodeEmit(void *enode, int index)
{
    return enode ? _tnGet(st(enode)->children, index) : nullptr;
}

int tnGetEnodeNumEmit(void *enode)
{
    return enode ? _tnGetNum(st(enode)->children) : 0;
}

void tnEmitIState(void *emit, void *istate)
{
    note("tnEmitIState", emit, istate);
    if (emit)
        st(emit)->istate = istate;
}

void *tnGetEmitIState(void *emit)
{
    return emit ? st(emit)->istate : nullptr;
}

void tnEmitVel(void *emit, const float velocity[3])
{
    note("tnEmitVel", emit, nullptr, velocity[0], velocity[1], velocity[2]);
    if (emit) {
        memcpy(st(emit)->vel, velocity, sizeof st(emit)->vel);
        st(emit)->velMode = 0;
    }
}

void tnGetEmitVel(void *emit, float velocity[3])
{
    if (emit)
        memcpy(velocity, st(emit)->vel, sizeof st(emit)->vel);
}

void tnEmitWav(void *emit, void *wave)
{
    note("tnEmitWav", emit, wave);
    if (emit)
        st(emit)->wave = wave;
}

void *tnGetEmitWav(void *emit)
{
    return emit ? st(emit)->wave : nullptr;
}

void tnEnableEmit(void *emit)
{
    note("tnEnableEmit", emit);
    if (emit)
        st(emit)->flags |= 16;
}

void tnDisableEmit(void *emit)
{
    note("tnDisableEmit", emit);
    if (emit)
        st(emit)->flags &= ~16;
}

// Trigger sets bit 1 and clears release bit 2: flags 16 become 17, a release makes 19, and a new
// trigger 17 again.
void tnTrigEmit(void *emit)
{
    note("tnTrigEmit", emit);
    if (emit)
        st(emit)->flags = (st(emit)->flags | 1) & ~2;
}

void tnRelEmit(void *emit)
{
    note("tnRelEmit", emit);
    if (emit)
        st(emit)->flags |= 2;
}

void _tnSetTrigNode(void *emit, void *node)
{
    note("_tnSetTrigNode", emit, node);
    if (emit)
        st(emit)->trigNode = node;
}

// ---------------------------------------------------------------- istates

void tnIStateMode(void *istate, int token, int value)
{
    // Only a single-bit token from 1 to 32 is stored: token 4 goes to modes[2], and any other
    // token is logged and ignored.
    note("tnIStateMode", istate, nullptr, static_cast<float>(token), static_cast<float>(value));
    if (!istate)
        return;
    for (int i = 0; i < 6; i++) {
        if (token == 1 << i) {
            st(istate)->modes[i] = value;
            st(istate)->setMask |= token;
        }
    }
}

// Clearing the mask bits makes those tokens read back as -1 until set again.
void tnIStateInherit(void *istate, int mask)
{
    note("tnIStateInherit", istate, nullptr, static_cast<float>(mask));
    if (istate)
        st(istate)->setMask &= ~mask;
}

int tnGetIStateMode(void *istate, int token)
{
    if (!istate)
        return -1;
    for (int i = 0; i < 6; i++)
        if (token == 1 << i && (st(istate)->setMask & token))
            return st(istate)->modes[i];
    return -1;
}

// Bits set for every token not explicitly set: with setMask 5, tokens 2, 8 and above report as
// inherited. A null istate gives -1, the same as one with nothing set.
int tnGetIStateInherit(void *istate)
{
    return istate ? ~st(istate)->setMask : -1;
}

// ------------------------------------------------------- waves and players

void *tnFindWav(const char *name)
{
    return _tnFindCommon(kindOf(TN_CLASS_WAV)->list, name);
}

// Logged only; it always returns -1.
int tnRemPlyrSnd(void *player, s_tnSound *sound)
{
    note("tnRemPlyrSnd", player, sound);
    return -1;
}
