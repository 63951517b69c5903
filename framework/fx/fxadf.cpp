// Effects in the application definition file: "speffx" paragraphs, whose
// settings may come before the "type" that decides the effect's kind, and
// "fxname" lines in object, player and scene paragraphs, which attach
// effects at configuration.
#include "fxmodule.h"

#include <cstring>

namespace {
enum {
    T_SPEFFX = 0,
    T_TYPE,
    T_ALPHA,
    T_AUTO,
    T_COLOR,
    T_DURATION,
    T_FADEDUR,
    T_OFFSET,
    T_POSITION,
    T_REPMSK,
    T_SCALE,
    T_STATE,
    T_STIME,
    T_TEXFILE,
    T_TRAILLEN,
    T_OBJECT,
    T_PLAYER,
    T_SCENE,
    T_FXNAME
};

const char *const kKeywords[] = {nullptr,   "type",     "alpha",  "auto",   "color", "duration", "fadedur",
                                 "offset",  "position", "repmsk", "scale",  "state", "stime",    "texfile",
                                 "traillen"};

// The paragraph being read: the effect (a placeholder until its type is
// known), whether its tokens are still recorded, and the request that
// "fxname" lines join.
ksFx *adfCurrent;
int adfRecording;
ksList *adfRecorded;
fxmod::AttachReq *adfRequest;

// The property each plain keyword sets.
int propOf(int token)
{
    switch (token) {
    case T_ALPHA: return KSFX_ALPHA;
    case T_AUTO: return KSFX_AUTO;
    case T_DURATION: return KSFX_DURATION;
    case T_FADEDUR: return KSFX_FADEDUR;
    case T_REPMSK: return KSFX_REPMASK;
    case T_STATE: return KSFX_STATE;
    case T_TRAILLEN: return KSFX_TRAILLEN;
    default: return 0;
    }
}

const char *str(const u_ksArgval *args, int argc)
{
    return argc >= 1 && args[0].s ? args[0].s : "";
}

// Settings written before "type" are applied again, in the order they
// were written, with the placeholder's values at this moment. Kept as the
// system has it: a second type replays only what came before the first,
// and "fadedur -2" before "duration" resolves on the placeholder (to -1).
void adfUpdate(ksList *recorded, ksFx *real, ksFx *holder)
{
    real->setName(holder->getName());
    if (const char *tex = holder->getPendingTexFile())
        real->setPendingTexFile(tex);
    ksPosition *scratch = fxmod::scratch();
    for (int i = 0; i < recorded->getNum(); i++) {
        const int token = static_cast<int>(reinterpret_cast<intptr_t>((*recorded)[i]));
        if (token == T_STATE) {
            // The placeholder only asked to be on: it joined the active
            // effects, and its state turns on at the next update, which it
            // does not live to see.
            const bool asked = fxmod::active()->getIndex(holder) >= 0;
            real->setProp(KSFX_STATE, asked ? static_cast<float>(KSFX_ON) : holder->getProp(KSFX_STATE));
            continue;
        }
        if (int prop = propOf(token)) {
            real->setProp(prop, holder->getProp(prop));
            continue;
        }
        float a, b, c;
        switch (token) {
        case T_COLOR:
            holder->getColor(&a, &b, &c);
            real->setColor(a, b, c);
            break;
        case T_SCALE:
            holder->getScale(&a, &b, &c);
            real->setScale(a, b, c);
            break;
        case T_OFFSET:
            holder->getOffset(scratch);
            real->setOffset(scratch);
            break;
        case T_POSITION:
            holder->getPos(scratch);
            real->setPos(scratch);
            break;
        case T_STIME: real->setTime(KSFX_STIME, holder->getTime(KSFX_STIME)); break;
        default: break;
        }
    }
}

void newRequest(int token, const char *name)
{
    // A paragraph without a name opens no request, and its "fxname"
    // lines must not join the previous paragraph's.
    adfRequest = nullptr;
    ksList *requests = fxmod::attachments();
    if (!*name || !requests)
        return;
    auto *r = static_cast<fxmod::AttachReq *>(ksCalloc(sizeof(fxmod::AttachReq), ksGetSharedArena()));
    r->token = token;
    r->name = fxmod::copyString(name);
    r->fxNames = new ksList(4);
    requests->add(r);
    adfRequest = r;
}
} // namespace

int ksFx::installAdf()
{
    if (_ksGetScanKeywordClass("speffx", "traillen"))
        return 0;
    const int S = KS_ARG_STRING, I = KS_ARG_INT, U = KS_ARG_UINT, F = KS_ARG_FLOAT, D = KS_ARG_DOUBLE;
    int r = ksAddScanClass("speffx", T_SPEFFX, defineAdf, 1, S);
    if (r != 0) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'speffx' class callback", r);
        return r;
    }
    for (int t = T_TYPE; t <= T_TRAILLEN; t++) {
        const char *w = kKeywords[t];
        switch (t) {
        case T_ALPHA:
        case T_DURATION:
        case T_FADEDUR:
        case T_TRAILLEN: r = ksAddScanKeyword("speffx", t, w, defineAdf, 1, F); break;
        case T_COLOR:
        case T_SCALE: r = ksAddScanKeyword("speffx", t, w, defineAdf, 3, F, F, F); break;
        case T_OFFSET:
        case T_POSITION: r = ksAddScanKeyword("speffx", t, w, defineAdf, 6, F, F, F, F, F, F); break;
        case T_REPMSK: r = ksAddScanKeyword("speffx", t, w, defineAdf, 1, U); break;
        case T_STIME: r = ksAddScanKeyword("speffx", t, w, defineAdf, 1, D); break;
        case T_TEXFILE: r = ksAddScanKeyword("speffx", t, w, defineAdf, 1, S); break;
        default: r = ksAddScanKeyword("speffx", t, w, defineAdf, 1, I); break;
        }
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing '%s' keyword callback", r, w);
            return r;
        }
    }
    const char *const paragraphs[] = {"object", "player", "scene"};
    for (int k = 0; k < 3; k++) {
        r = ksAddScanClass(paragraphs[k], T_OBJECT + k, defineAdf, 1, S);
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' class callback", r, paragraphs[k]);
            return r;
        }
    }
    for (int k = 0; k < 3; k++) {
        r = ksAddScanKeyword(paragraphs[k], T_FXNAME, "fxname", defineAdf, 1, S);
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing 'fxname' keyword callback", r);
            return r;
        }
    }
    return 0;
}

int ksFx::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (!adfRecorded)
        adfRecorded = new ksList(4);
    if (!fxmod::initialized())
        return 0;
    if (adfRecording == 1)
        adfRecorded->add(reinterpret_cast<void *>(static_cast<intptr_t>(token)));
    if (token < 0 || token > T_FXNAME) {
        ksNotify(KS_NFY_WARN, 0, "ksFx::defineAdf: internal definition error [%d]", token);
        return 0;
    }
    switch (token) {
    case T_SPEFFX: {
        ksFx *holder = new ksFx(nullptr);
        holder->setName(str(args, argc));
        holder->makePendingHolder();
        adfCurrent = holder;
        adfRecording = 1;
        adfRecorded->reset();
        ksNotify(KS_NFY_INFO, 0, "creating fx \"%s\"", holder->getName());
        return 0;
    }
    case T_OBJECT:
    case T_PLAYER:
    case T_SCENE: newRequest(token, str(args, argc)); return 0;
    case T_FXNAME:
        if (adfRequest && *str(args, argc))
            adfRequest->fxNames->add(fxmod::copyString(str(args, argc)));
        return 0;
    default: break;
    }
    if (!adfCurrent)
        return 0;
    if (int prop = propOf(token)) {
        const float v = token == T_REPMSK ? static_cast<float>(args[0].u)
                        : (token == T_AUTO || token == T_STATE) ? static_cast<float>(args[0].i)
                                                                 : args[0].f;
        adfCurrent->setProp(prop, v);
        return 0;
    }
    switch (token) {
    case T_TYPE: {
        ksFx *real = ksNewFx(args[0].i);
        if (!real)
            return 0;
        real->setName(adfCurrent->getName());
        real->makePendingHolder();
        adfUpdate(adfRecorded, real, adfCurrent);
        adfRecording = 0;
        delete adfCurrent;
        adfCurrent = real;
        break;
    }
    case T_COLOR: adfCurrent->setColor(args[0].f, args[1].f, args[2].f); break;
    case T_OFFSET:
        fxmod::scratch()->set(args[0].f, args[1].f, args[2].f, args[3].f, args[4].f, args[5].f);
        adfCurrent->setOffset(fxmod::scratch());
        break;
    case T_POSITION: adfCurrent->setPos(args[0].f, args[1].f, args[2].f, args[3].f, args[4].f, args[5].f); break;
    case T_SCALE: adfCurrent->setScale(args[0].f, args[1].f, args[2].f); break;
    case T_STIME: adfCurrent->setTime(KSFX_STIME, args[0].d); break;
    case T_TEXFILE:
        if (!*str(args, argc))
            break;
        if (ksFx::sysConfig == 1)
            adfCurrent->setTexFile(str(args, argc));
        else
            adfCurrent->setPendingTexFile(str(args, argc));
        break;
    default: break;
    }
    return 0;
}

namespace fxmod {
void adfForget(ksFx *fx)
{
    if (adfCurrent == fx)
        adfCurrent = nullptr;
}

void adfEndRequests()
{
    adfRequest = nullptr;
}
} // namespace fxmod
