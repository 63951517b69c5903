// Sound environments: the medium of a scene, one speed of sound that
// observers hand to their channels.
#include "tnimage.h"

#include "ksbase.h"

#include <cstdio>

namespace {
// Every environment tnNewEnv makes, in order of making; initEnv creates it with room for four.
s_tnList *envs;
// The environment the last "env" line of a configuration file made, which later "sos" keywords
// set; delMember clears it when that environment goes.
s_tnEnv *scanEnv;

constexpr int kUpdSpeed = 50;

s_tnEnv *envOf(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_ENV) ? static_cast<s_tnEnv *>(o) : nullptr;
}

void propMember(void *o, int token, float value)
{
    s_tnEnv *e = envOf(o);
    // Token 1 is the speed; any other token, a value below 1, a NaN (which fails the comparison)
    // or the speed it already has changes nothing and queues no update.
    if (token != 1 || !(value >= 1.0f) || value == e->speed)
        return;
    tnImgGuard lock;
    e->speed = value;
    _tnAppendUpd(e, kUpdSpeed);
}

float getPropMember(void *o, int token)
{
    // -1 for every token but 1.
    return token == 1 ? envOf(o)->speed : -1.0f;
}

void copyMember(void *dst, void *src)
{
    s_tnEnv *d = envOf(dst);
    const s_tnEnv *s = envOf(src);
    _tnCopyCommonData(d, s);
    d->speed = s->speed;
    // The common updates and then the speed are queued, so imaging copies receive every field.
    _tnCommonAppendUpds(d);
    _tnAppendUpd(d, kUpdSpeed);
}

void applyMember(void *copy, void *app, int code)
{
    // The speed is the only field of its own; every other code goes to the common handler.
    if (code == kUpdSpeed)
        envOf(copy)->speed = envOf(app)->speed;
    else
        _tnCommonApplyUpd(copy, app, code);
}

void printMember(const char *in, void *o)
{
    const s_tnEnv *e = envOf(o);
    printf("\n%sEnvironment : %s\n", in, e->common.name);
    printf("%sSpeed of Sound in Database Units : %6.1f\n", in, e->speed);
    fflush(stdout);
}

void delMember(void *o)
{
    // Cleared first, so a later "sos" keyword cannot reach an environment that is gone.
    if (o == scanEnv)
        scanEnv = nullptr;
    // False from _tnLeaveList means nothing more is done here.
    if (!_tnLeaveList(envs, o))
        return;
    _tnForgetObject(o);
    _tnFreeObject(o);
}

void *newBCMember(void *app, s_tnBuffer *attach)
{
    auto *c = static_cast<s_tnEnv *>(_tnCalloc(sizeof(s_tnEnv)));
    if (!c)
        return nullptr;
    // An imaging copy starts with the speed of the object it copies.
    c->speed = envOf(app)->speed;
    _tnInitBCCommonData(c, app, attach);
    return c;
}

int scanClass(int, int count, u_ksArgval *args, void *)
{
    // The new environment is named from the line's string argument and becomes the target of the
    // "sos" keywords that follow.
    scanEnv = static_cast<s_tnEnv *>(_tnScanNamed(tnNewEnv(), count, args));
    return 0;
}

int scanSos(int, int count, u_ksArgval *args, void *)
{
    // An "sos" keyword before any "env" line, or without a value, is ignored.
    if (scanEnv && count >= 1)
        tnProp(scanEnv, 1, args[0].f);
    return 0;
}

int initEnv()
{
    // A second call keeps the list already made.
    if (!envs && !(envs = _tnNewList(4)))
        return -1;
    if (ksAddScanClass("env", 0, scanClass, 1, KS_ARG_STRING) != 0 ||
        ksAddScanKeyword("env", 0, "sos", scanSos, 1, KS_ARG_FLOAT) != 0)
        return -1;
    return 0;
}

int numEnv() { return tnGetNumEnv(); }
void *getEnv(int i) { return tnGetEnv(i); }
} // namespace

void *tnNewEnv(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New environment.");
    tnImgGuard lock;
    auto *e = static_cast<s_tnEnv *>(_tnCalloc(sizeof(s_tnEnv)));
    if (!e)
        return nullptr;
    _tnInitUpdCommonData(e, TN_CLASS_ENV, "", _tnAppBuffer());
    // The default speed, in database units.
    e->speed = 330.0f;
    // If the list cannot take it, the new object is discarded and the caller gets null.
    if (_tnAdd(envs, e) < 0) {
        _tnDiscardNew(e);
        return nullptr;
    }
    return e;
}

void *tnFindEnv(const char *name) { return _tnFindCommon(envs, name); }
void *tnGetEnv(int i) { return _tnGet(envs, i); }
int tnGetNumEnv(void) { return _tnGetNum(envs); }

void _tnRegisterEnv(void)
{
    tnClassDef def = {};
    def.code = TN_CLASS_ENV;
    def.stem = "Env";
    def.prop = propMember;
    def.getProp = getPropMember;
    def.copy = copyMember;
    def.print = printMember;
    def.del = delMember;
    def.newBC = newBCMember;
    def.applyKind = TN_APPLY_OWN;
    def.applyUpd = applyMember;
    def.init = initEnv;
    def.getNum = numEnv;
    def.get = getEnv;
    _tnRegisterClass(def);
}
