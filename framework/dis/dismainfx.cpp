// The module's effect bank. Effects for events that arrive in the middle
// of a frame (fires, detonations, burning remote entities) are never made
// then: configuration makes a fixed number of copies of every template the
// ADF names, and play only hands them out and takes them back.
#include "dismain.h"

#include "fx.h"
#include "ksfx.h"

#include <cstdio>
#include <cstring>

namespace {

void setOn(ksFx *fx, int on)
{
    ksProp(fx, KSFX_STATE, on ? static_cast<float>(KSFX_ON) : static_cast<float>(KSFX_OFF));
}

int autoOp(ksFx *fx)
{
    return static_cast<int>(ksGetProp(fx, KSFX_AUTO));
}

const char *nameOf(const ksFx *fx)
{
    const char *n = fx ? fx->getName() : nullptr;
    return n ? n : "";
}

disFxEntry *entryAt(const disFxClass *c, int i)
{
    return i >= 0 && i < c->entries->getNum() ? static_cast<disFxEntry *>((*c->entries)[i]) : nullptr;
}

} // namespace

void disMain::resolveFxBank()
{
    if (ksFindModAvail("Fx") == -1) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Kestra FX module is not initialized");
        return;
    }
    for (int i = 0; i < fxClasses.getNum(); i++) {
        disFxClass *c = static_cast<disFxClass *>(fxClasses[i]);
        ksNotify(KS_NFY_DEBUG, 0, "DIS: Creating special effect bank for <%s>", c->name);
        ksFx *templ = ksFindFx(c->name);
        const int wanted = c->count;
        for (int j = 0; j < wanted; j++) {
            ksFx *copy = copyFx(templ);
            disFxEntry *e = copy ? static_cast<disFxEntry *>(ksCalloc(sizeof(disFxEntry), ksGetSharedArena()))
                                 : nullptr;
            if (!e) {
                ksNotify(KS_NFY_WARN, 0, "DIS: Can't copy effect!!!!");
                c->count--;
                continue;
            }
            // Every copy's name begins with its class's, which is how a
            // copy handed back finds its bank.
            char name[disFxClass::NAME_SIZE + 24];
            snprintf(name, sizeof name, "%s%d%d", c->name, i, j);
            ksName(copy, name);
            e->inUse = 0;
            e->releaseTime = 0.0;
            e->effect = copy;
            c->entries->add(e);
        }
    }
}

ksFx *disMain::copyFx(ksFx *templ)
{
    if (!templ)
        return nullptr;
    ksFx *copy = ksNewFx(static_cast<int>(ksGetProp(templ, KSFX_TYPE)));
    if (!copy)
        return nullptr;
    ksCopy(copy, templ);
    if (scene)
        ksAddSceneFx(scene, copy);
    if (static_cast<int>(ksGetProp(copy, KSFX_TYPE)) == KSFX_MTRAIL) {
        ksFxTime(copy, KSFX_STIME, -1.0);
        setOn(copy, 1);
    } else {
        setOn(copy, 0);
    }
    return copy;
}

ksFx *disMain::getFx(ksFx *templ)
{
    const char *want = nameOf(templ);
    disFxClass *c = nullptr;
    for (int i = 0; i < fxClasses.getNum() && !c; i++) {
        disFxClass *k = static_cast<disFxClass *>(fxClasses[i]);
        if (strcmp(k->name, want) == 0)
            c = k;
    }
    if (!c) {
        ksNotify(KS_NFY_DEBUG, 0, "DIS: Can't check out FX %s", want);
        return nullptr;
    }
    if (c->count < 1 || c->entries->getNum() < c->count) {
        // Every copy failed at configuration; a warning, since ending the
        // program at its first explosion helps nobody.
        ksNotify(KS_NFY_WARN, 0, "DIS: Invalid special effects bank for <%s> (num=%d,last=%d).", c->name, c->count,
                 c->last);
        return nullptr;
    }
    // Each entry is examined once, starting after the one handed out last
    // and ending with it, so a bank whose only free copy is that one still
    // gives it.
    int j = c->last;
    for (int n = 0; n < c->count; n++) {
        j = j + 1 < c->count ? j + 1 : 0;
        disFxEntry *e = entryAt(c, j);
        if (!e || e->inUse)
            continue;
        c->last = j;
        ksFx *fx = e->effect;
        if (autoOp(fx) == KSFX_AUTO_OFF)
            setOn(fx, 0);
        ksNotify(KS_NFY_DEBUG, 0, "DIS: Checked out FX %s ( %s )", nameOf(fx), c->name);
        if (scene)
            ksAddSceneFx(scene, fx);
        ksFxTime(fx, KSFX_STIME, -1.0);
        setOn(fx, 1);
        e->inUse = 1;
        return fx;
    }
    return nullptr;
}

void disMain::freeFx(ksFx *copy)
{
    if (!copy)
        return;
    const char *name = nameOf(copy);
    for (int i = 0; i < fxClasses.getNum(); i++) {
        disFxClass *c = static_cast<disFxClass *>(fxClasses[i]);
        if (strncmp(c->name, name, strlen(c->name)) != 0)
            continue;
        for (int j = 0; j < c->entries->getNum(); j++) {
            disFxEntry *e = entryAt(c, j);
            if (e->effect != copy)
                continue;
            ksNotify(KS_NFY_DEBUG, 0, "DIS: Returned FX %s ( %s )", name, c->name);
            if (autoOp(copy) != KSFX_AUTO_OFF) {
                setOn(copy, 0);
                if (scene)
                    ksRemSceneFx(scene, copy);
                e->inUse = 0;
                return;
            }
            // It runs on and is released once its fade is over; handed
            // back twice, it is listed once.
            e->releaseTime = ksGetTime() + ksGetProp(copy, KSFX_FADEDUR);
            if (fadingFx.getIndex(e) < 0)
                fadingFx.add(e);
            return;
        }
    }
}

void disMain::freeFadedFx()
{
    const double now = ksGetTime();
    for (int i = fadingFx.getNum() - 1; i >= 0; i--) {
        disFxEntry *e = static_cast<disFxEntry *>(fadingFx[i]);
        if (e->releaseTime > now)
            continue;
        e->inUse = 0;
        setOn(e->effect, 0);
        if (scene)
            ksRemSceneFx(scene, e->effect);
        fadingFx.remove(i);
    }
}

void disMain::turnOffFxBank()
{
    for (int i = 0; i < fxClasses.getNum(); i++) {
        disFxClass *c = static_cast<disFxClass *>(fxClasses[i]);
        for (int j = 0; j < c->count; j++) {
            disFxEntry *e = entryAt(c, j);
            if (!e)
                continue;
            setOn(e->effect, 0);
            if (scene)
                ksRemSceneFx(scene, e->effect);
        }
    }
}

int disMain::numFxInUse() const
{
    int n = 0;
    for (int i = 0; i < fxClasses.getNum(); i++) {
        const disFxClass *c = static_cast<const disFxClass *>(fxClasses[i]);
        for (int j = 0; j < c->entries->getNum(); j++)
            n += entryAt(c, j)->inUse != 0;
    }
    return n;
}
