// Observer configuration and attachments: the names of the ADF resolved,
// channels attached (each with a pass-through record, all in one toolkit
// channel group led by the first), the share mask, the scene, the stress
// level, environments and the handlers of other classes' deletions.
#include "observ.h"

#include "CCallbackList.h"
#include "CStrList.h"
#include "channel.h"
#include "gfx.h"
#include "kshooks.h"
#include "scene.h"
#include "system.h"

#include "pfpipeline.h"

#include <cstring>

namespace {
// The toolkit attributes every channel group shares, and the two the
// observer's mask may add.
enum : unsigned {
    kShareAlways = 0x6530, // scene, stress filter, buffer swap, statistics mode, cull and draw callbacks
    kShareNearFar = 0x4,
    kShareLOD = 0x40
};

// Returns "" for a null object or a null name, so the result can always go straight into a "%s"
// format.
const char *nameOf(const ksCommon *c)
{
    const char *n = c ? c->getName() : nullptr;
    return n ? n : "";
}

// True only once the global system exists and reports a nonzero state; until then add(ksChannel*)
// only records channel names.
bool systemConfigured()
{
    return ksCommon::gSystem && ksCommon::gSystem->getState();
}
} // namespace

int ksObserver::configureAll()
{
    // Each observer is told the total count, because a missing scene is fatal only when exactly
    // one observer exists.
    const int n = getNum();
    for (int i = 0; i < n; i++)
        get(i)->configure(n);
    // The earth's shape decides how the spin tether moves.
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    if (ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr) {
        const int shape = _ksPropInt(dbm->getProp(KS_DBM_SHAPE));
        // Earth shapes 1 to 3 clear flat_db, so the spin tether circles in the earth model's local
        // frame; any other shape sets it, and the spin tether works in plain x, y and z. Without
        // an earth model flat_db keeps its current value.
        flat_db = shape >= 1 && shape <= 3 ? 0 : 1;
    }
    if (gSystem && gSystem->findModAvail("ORVEX") >= 0) {
        ksNotify(KS_NFY_INFO, 0, "Config Observer: ORVEX will be used to resolve positions");
        // Once this is set, update() subtracts the scene's geocentric origin from the eye before
        // the channels get it.
        resolve_to_gcs = 1;
    }
    // updateAll() then runs after every frame and moves each observer in turn.
    if (gSystem)
        gSystem->addFunc(KS_POSTFRAME_FUNC, updateAll, nullptr);
    return 0;
}

void ksObserver::configure(int numObservers)
{
    const char *name = nameOf(this);
    ksNotify(KS_NFY_NOTE, 0, "Configuring Observer \"%s\" ", name);

    // Scene: with a single observer nothing could be shown without one.
    bool sceneFault = false;
    // A scene name that matches nothing is a fault; with no name, any scene already given by
    // setScene() is kept.
    if (sceneName[0]) {
        scene = ksScene::find(sceneName);
        if (!scene) {
            ksNotify(KS_NFY_WARN, 0, "ksConfigObserv: Can't find scene \"%s\" for Observer %s", sceneName, name);
            sceneFault = true;
        }
    }
    // A scene without a toolkit scene also counts as a fault, and so does having no scene at all.
    if (!scene)
        sceneFault = true;
    else if (!scene->getPf())
        sceneFault = true;
    // With two or more observers a scene fault only leads to the notes below, and configuration
    // goes on.
    if (sceneFault && numObservers == 1) {
        ksNotify(KS_NFY_FATAL, 0, "Must have scene if only one observer defined");
        if (gSystem)
            gSystem->exit(-1);
    }
    if (scene) {
        ksNotify(KS_NFY_NOTE, 0, "Adding \"%s\" scene to Observer", nameOf(scene));
        if (!scene->getPf())
            ksNotify(KS_NFY_WARN, 0, "ksConfigObservers: Invalid ksScene for Observer: \"%s\"", name);
    } else {
        ksNotify(KS_NFY_NOTE, 0, "No scene specified for Observer:\"%s\"", name);
    }

    // An unknown graphics name leaves gfx null, so the default graphics made below takes its
    // place.
    if (gfxName[0])
        gfx = ksGfx::find(gfxName);
    if (!gfx) {
        ksNotify(KS_NFY_NOTE, 0, "ksConfigObservers: No graphics defined for observer: \"%s\"", name);
        ksNotify(KS_NFY_NOTE, 0, "\tUsing default graphics ");
        gfx = ksNewGfx();
        if (gfx)
            gfx->setName("observer.default");
    }

    if (motionName[0]) {
        motion = _ksAsCPos(_ksLayerFind(KS_LAYER_MOTION, motionName));
        if (!motion)
            ksNotify(KS_NFY_NOTE, 0, "ksConfigObservers: No motion system defined for observer: \"%s\"", name);
    }
    if (playerName[0]) {
        player = _ksAsCPos(_ksLayerFind(KS_LAYER_PLAYER, playerName));
        if (!player)
            ksNotify(KS_NFY_NOTE, 0, "ksConfigObservers: No player reference defined for observer: \"%s\"", name);
    }
    // activeEnv is set before any channel is attached, so each channel's pass-through record is
    // filled with it; add(env) finds it already active and only lists it.
    if (envName[0]) {
        activeEnv = _ksLayerFind(KS_LAYER_ENV, envName);
        if (activeEnv)
            add(activeEnv);
        else
            ksNotify(KS_NFY_NOTE, 0, "ksConfigObservers: No environment defined for observer: \"%s\"", name);
    }

    // The names come from the ADF or from add(ksChannel*) calls made before the system was
    // configured; a name that matches no channel is warned about and skipped.
    if (!chanNames || chanNames->getNum() == 0)
        ksNotify(KS_NFY_WARN, 0, "ksConfigObservers: No channels for Observer \"%s\"", name);
    for (int i = 0; chanNames && i < chanNames->getNum(); i++) {
        const char *cn = chanNames->get(i);
        if (ksChannel *c = ksChannel::find(cn)) {
            ksNotify(KS_NFY_NOTE, 0, "Adding \"%s\" channel to Observer", cn);
            add(c);
        } else {
            ksNotify(KS_NFY_WARN, 0, "ksConfigObservers: Can't find channel \"%s\" for Observer \"%s\"", cn, name);
        }
    }

    if (volName[0]) {
        volume = _ksAsCPos(_ksLayerFind(KS_LAYER_VOLUME, volName));
        if (!volume)
            ksNotify(KS_NFY_NOTE, 0, "ksConfigObservers: No volume defined for observer: \"%s\"", volName);
    }
    for (int i = 0; isectNames && i < isectNames->getNum(); i++) {
        const char *in = isectNames->get(i);
        if (ksCommon *is = _ksLayerFind(KS_LAYER_ISECTOR, in)) {
            ksNotify(KS_NFY_INFO, 0, "Adding \"%s\" isector to Observer", in);
            addIsect(is);
        } else {
            ksNotify(KS_NFY_WARN, 0, "ksConfigObservers: Can't find isector \"%s\" for Observer \"%s\"", in, name);
        }
    }

    // configured must be set before this call, because setStressLevel() derives stressFrac from
    // the channel count only for a configured observer.
    configured = 1;
    // The stored ramp becomes the scale now.
    setStressLevel(stressLow, stressHigh, stressScale);
}

// -------------------------------------------------------------- channels

int ksObserver::add(ksChannel *c)
{
    // Returns -3 for null and 0 for a channel this observer already holds, which is left as it is.
    if (!c)
        return -3;
    if (chans->getIndex(c) >= 0) {
        ksNotify(KS_NFY_NOTE, 0, "ksAddObservChan: \"%s\" channel already attached to observer \"%s\" channel",
                 nameOf(c), nameOf(this));
        return 0;
    }
    if (!systemConfigured()) {
        // Attached by name when the observers are configured.
        return chanNames->add(nameOf(c));
    }
    // The channel is updated before its window, graphics and clear colour are read into the
    // record.
    c->update();
    chans->add(c);
    if (pfChannel *pf = c->getPf()) {
        // The record is allocated by the toolkit as this channel's data, filled here, kept in
        // records, and refreshed every frame by passRecords().
        auto *rec = static_cast<ksChanPassData *>(pfAllocChanData(pf, sizeof(ksChanPassData)));
        if (rec) {
            rec->observer = this;
            rec->window = c->getWin();
            rec->channel = c;
            rec->scene = scene;
            // The channel's own graphics wins and the observer's gfx is the fallback, the same
            // rule passRecords() applies each frame.
            rec->gfx = c->getGfx() ? c->getGfx() : gfx;
            rec->env = activeEnv;
            rec->cullBuf = 0;
            rec->drawBuf = 0;
            c->getClrColor(&rec->clearColor[0], &rec->clearColor[1], &rec->clearColor[2]);
            // The clear colour is always fully opaque.
            rec->clearColor[3] = 1.0f;
            c->setPassData(rec);
            records->add(rec);
        }
    }
    // The channel's enable property takes the observer's state value, so a channel added to a
    // switched-off observer stays off.
    c->setProp(KS_CHAN_ENABLE, static_cast<float>(state));
    if (scene) {
        ksNotify(KS_NFY_NOTE, 0, "Adding \"%s\" scene to \"%s\" channel", nameOf(scene), nameOf(c));
        if (c->getPf())
            pfChanScene(c->getPf(), scene->getPf());
    }
    // Both cull callbacks get the observer as their data; the cloaking handlers use it to find the
    // player to hide.
    c->addFunc(KS_CHAN_PRECULL_FUNC, preNodeMask, this);
    c->addFunc(KS_CHAN_POSTCULL_FUNC, postNodeMask, this);
    // Each time the group grows the mask is reapplied through the first channel, and the new
    // channel joins the group the first one leads; the first is never attached to itself.
    if (getNumChan() >= 2) {
        setChanShareMask(shareMask);
        ksChannel *first = getChan(0);
        if (c != first && first->getPf() && c->getPf())
            pfAttachChan(first->getPf(), c->getPf());
    }
    return 0;
}

int ksObserver::remove(ksChannel *c)
{
    // Returns -3 for null or for a channel this observer does not hold.
    if (!c || chans->getIndex(c) < 0)
        return -3;
    if (getNumChan() > 1) {
        // Detaching goes through another member of the group: the second channel when the first is
        // the one leaving.
        ksChannel *member = getChan(0) == c ? getChan(1) : getChan(0);
        if (member->getPf() && c->getPf())
            pfDetachChan(member->getPf(), c->getPf());
    }
    // The leaving channel is left with no scene and is disabled.
    if (c->getPf())
        pfChanScene(c->getPf(), nullptr);
    c->setProp(KS_CHAN_ENABLE, 0.0f);
    // A failed list removal also gives -3.
    return chans->remove(c) < 0 ? -3 : 0;
}

void ksObserver::setChanShareMask(int mask)
{
    // The stored mask always carries the 0xfc bits; only bits 0x1 and 0x2 of the argument change
    // what the toolkit shares. Mask 3, for example, shares 0x6530 | 0x4 | 0x40 = 0x6574.
    shareMask = mask | 0xfc;
    ksChannel *first = getChan(0);
    // Without a first channel that has a toolkit channel only the mask is stored; add() applies it
    // once a second channel arrives.
    if (!first || !first->getPf())
        return;
    unsigned bits = kShareAlways;
    if (mask & 0x1)
        bits |= kShareNearFar;
    if (mask & 0x2)
        bits |= kShareLOD;
    pfChanShare(first->getPf(), bits);
}

void ksObserver::setScene(ksScene *s)
{
    scene = s;
    // Before configuration only the pointer is stored, and configure() keeps it when no scene name
    // is given.
    if (!configured)
        return;
    ksChannel *first = getChan(0);
    if (!first) {
        ksNotify(KS_NFY_FATAL, 0, "setScene: There are no channels for Observer: \"%s\"", nameOf(this));
        return;
    }
    // Set on the first channel only, as the scene is among the attributes the whole group shares.
    if (first->getPf())
        pfChanScene(first->getPf(), s ? s->getPf() : nullptr);
}

void ksObserver::setStressLevel(float low, float high, float ramp)
{
    // Each argument is clamped to the range 0 to 1.
    auto unit = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    stressLow = unit(low);
    stressHigh = unit(high);
    // A ramp r becomes 1/(1-r)-1: r 0 gives 0, r 0.5 gives 1 and r 0.75 gives 3.
    stressScale = static_cast<float>(1.0 / (1.0 - static_cast<double>(unit(ramp))) - 1.0);
    stressFrac = 0.0f;
    const int n = getNumChan();
    if (configured && n > 0) {
        // Each channel's share of the frame: four channels give 0.25. update() passes stress
        // values to the toolkit only when stressState and appliedStress differ, so clearing
        // appliedStress forces these through on the next frame.
        stressFrac = 1.0f / static_cast<float>(n);
        if (stressState)
            appliedStress = 0;
    }
}

// ---------------------------------------------------------- environments

void ksObserver::passEnv(ksChannel *c, ksCommon *env)
{
    // A channel with no record, because it had no toolkit channel when attached, is skipped;
    // pfPassChanData sends the changed record on.
    if (ksChanPassData *rec = c->getPassData()) {
        rec->env = env;
        if (c->getPf())
            pfPassChanData(c->getPf());
    }
}

int ksObserver::add(ksCommon *env)
{
    // Returns -3 for null. The environment is listed at most once, and if it is already active
    // nothing else happens.
    if (!env)
        return -3;
    if (envs->getIndex(env) < 0)
        envs->add(env);
    if (activeEnv == env)
        return 0;
    // envName follows the active environment, truncated to NameSize.
    _ksCopyName(envName, env->getName(), NameSize);
    activeEnv = env;
    const ksEnvHooks &h = _ksGetEnvHooks();
    // Every attached channel's record gets the new environment, and the add hook, when present, is
    // told of each channel.
    for (int i = 0; i < getNumChan(); i++) {
        passEnv(getChan(i), env);
        if (h.addChan)
            h.addChan(env, getChan(i));
    }
    // The added callbacks run with the observer and the environment once every channel has it.
    envAdded->callAllChild(this, env);
    return 0;
}

int ksObserver::remove(ksCommon *env)
{
    // Returns -1 for null or for an environment this observer does not list.
    if (!env || envs->remove(env) < 0)
        return -1;
    // Only removing the active environment clears the channels' records; the removed callbacks run
    // in either case.
    if (activeEnv == env) {
        activeEnv = nullptr;
        const ksEnvHooks &h = _ksGetEnvHooks();
        for (int i = 0; i < getNumChan(); i++) {
            passEnv(getChan(i), nullptr);
            if (h.remChan)
                h.remChan(env, getChan(i));
        }
    }
    envRemoved->callAllChild(this, env);
    return 0;
}

// ------------------------------------------------------- delete handlers

void ksObserver::handleDelete(ksChannel *c)
{
    // Only the first observer found holding the channel gives it up.
    for (int i = 0; i < getNum(); i++)
        if (get(i)->chans->getIndex(c) >= 0) {
            get(i)->remove(c);
            return;
        }
}

void ksObserver::handleDeletePlayer(ksCommon *p)
{
    // Every observer tethered to this player loses it; update() then skips the tether move while
    // player is null.
    for (int i = 0; i < getNum(); i++)
        if (get(i)->player == p)
            get(i)->player = nullptr;
}

void ksObserver::handleDeleteEnv(ksCommon *env)
{
    // Every observer tries the removal; one that never listed the environment returns -1 and is
    // left unchanged.
    for (int i = 0; i < getNum(); i++)
        get(i)->remove(env);
}
