// The module's life: start-up, configuration, attachments to scenes,
// players and objects, the wrapper list, and the per-frame update that
// runs each active effect's state machine and routes it into the
// per-channel lists.
#include "fxmodule.h"

#include "CCallbackList.h"
#include "channel.h"
#include "classdef.h"
#include "dlist.h"
#include "fxdef.h"
#include "object.h"
#include "observ.h"
#include "player.h"
#include "scene.h"
#include "system.h"

#include <cstring>
#include <initializer_list>

namespace {
// Module-wide state; initialized gates the entry points and is set last in initClass.
struct Module {
    int initialized;
    ksClassDef *def;
    ksClassId classId;
    ksList *instances;
    // Effects run each frame; updateAll walks this and deletes those reaching KSFX_DELETING.
    ksList *active;
    // Channels, pre lists and post lists are filled together in configureAll, so one index names
    // the same channel in all three.
    ksList *fxChannels;
    ksList *preDLists;
    ksList *postDLists;
    // Requests gathered while reading the definition file; configureAll frees them and sets this
    // to null, after which no new request is kept.
    ksList *attachments;
    ksPosition *scratch;
    // Reused for each cloaked effect's skipped channels; made at the first update.
    ksList *hiddenChans;
} mod;

void freeRequest(fxmod::AttachReq *r)
{
    for (int i = 0; i < r->fxNames->getNum(); i++)
        ksFree((*r->fxNames)[i]);
    delete r->fxNames;
    ksFree(r->name);
    ksFree(r);
}

// A transforming effect's wrapper as `constructDL` makes it: push,
// transform, content, pop.
bool transformWrapped(const ksDispList *wrapper)
{
    // Four elements marks the transforming layout; a wrapper holding just its content has fewer.
    return wrapper->getNumElem() == 4;
}

ksDispList *channelList(const char *format, ksChannel *chan, int mode)
{
    ksDispList *dl = new ksDispList(nullptr);
    char name[300];
    // Names longer than the buffer are cut by snprintf.
    snprintf(name, sizeof name, format, chan->getName() ? chan->getName() : "");
    dl->setName(name);
    dl->setSortMode(2);
    dl->addChan(chan, mode);
    return dl;
}
} // namespace

namespace fxmod {
int initialized()
{
    return mod.initialized;
}
ksClassId classId()
{
    return mod.classId;
}
ksList *instances()
{
    return mod.instances;
}
ksList *active()
{
    return mod.active;
}
ksList *attachments()
{
    return mod.attachments;
}
ksPosition *scratch()
{
    return mod.scratch;
}

void dropRequests(int keep)
{
    ksList *l = mod.attachments;
    if (!l)
        return;
    // Pops from the end until at most keep requests remain; keep of 0 empties the list.
    while (l->getNum() > keep && l->getNum() > 0) {
        auto *r = static_cast<AttachReq *>((*l)[l->getNum() - 1]);
        l->remove(l->getNum() - 1);
        freeRequest(r);
    }
    // Clears the request that fxname lines would join, since it may just have been freed.
    adfEndRequests();
}

void dropWrapper(ksDispList *wrapper)
{
    // Each per-channel list loses every element that draws this wrapper.
    for (ksList *lists : {mod.preDLists, mod.postDLists})
        for (int i = 0; lists && i < lists->getNum(); i++) {
            auto *dl = static_cast<ksDispList *>((*lists)[i]);
            for (int e = 0; e < dl->getNumElem(); e++) {
                int t;
                if (dl->getElem(e, &t) == wrapper && t == KSDL_DLIST)
                    dl->remElem(e);
            }
        }
}

char *copyString(const char *s)
{
    const size_t n = strlen(s) + 1;
    char *c = static_cast<char *>(ksMalloc(n, ksGetSharedArena()));
    // On a failed allocation the null result is returned uncopied.
    if (c)
        memcpy(c, s, n);
    return c;
}
} // namespace fxmod

// -------------------------------------------------------------- start-up

int ksFx::initClass()
{
    ksNotify(KS_NFY_NOTE, 0, "Initializing the Fx module");
    // A second call only notes it and returns, keeping the existing lists.
    if (mod.initialized) {
        ksNotify(KS_NFY_NOTE, 0, "Fx module already initialized");
        return 0;
    }
    zuVevEzaDudov("Fx");
    mod.def = new ksClassDef;
    mod.def->setName("fx");
    mod.def->setProp(KS_CLASSDEF_COMPILED, 1.0f);
    mod.classId = static_cast<ksClassId>(mod.def->getProp(KS_CLASSDEF_USER_ID));
    // configureAll runs when the class definitions are configured.
    mod.def->addFunc(KS_CLASSDEF_CONFIG, reinterpret_cast<ksFunc>(&ksFx::configureAll), nullptr);
    installAdf();
    mod.instances = new ksList(50);
    mod.active = new ksList(20);
    mod.fxChannels = new ksList(4);
    mod.preDLists = new ksList(4);
    mod.postDLists = new ksList(4);
    mod.attachments = new ksList(4);
    mod.scratch = ksNewPos();
    ct = 0.0;
    ksFxDef::initClass(mod.classId);
    // Stays 0 until configureAll; the definition reader uses it to choose between loading a
    // texture now and keeping its name pending.
    sysConfig = 0;
    mod.initialized = 1;
    return 0;
}

int ksFx::isInitialized()
{
    return mod.initialized;
}

ksClassId ksFx::getFxClassId()
{
    return mod.classId;
}

ksClassDef *ksFx::getClassDef()
{
    return mod.def;
}

ksFx *ksFx::find(const char *name)
{
    return mod.instances ? static_cast<ksFx *>(ksCommon::find(mod.instances, name)) : nullptr;
}

ksFx *ksFx::get(int i)
{
    return listAt<ksFx>(mod.instances, i);
}

int ksFx::getNum()
{
    return listNum(mod.instances);
}

int ksFx::getNumFxChan()
{
    return listNum(mod.fxChannels);
}

ksChannel *ksFx::getFxChan(int i)
{
    return listAt<ksChannel>(mod.fxChannels, i);
}

ksDispList *ksFx::getPreDList(int i)
{
    return listAt<ksDispList>(mod.preDLists, i);
}

ksDispList *ksFx::getPostDList(int i)
{
    return listAt<ksDispList>(mod.postDLists, i);
}

// --------------------------------------------------------- configuration

void ksFx::configureAll()
{
    if (!mod.initialized)
        return;
    // From here texture names set on any effect load at once.
    sysConfig = 1;
    // One pre and one post list per channel, appended in step with fxChannels.
    for (int i = 0; i < ksGetNumChan(); i++) {
        ksChannel *chan = ksGetChan(i);
        mod.fxChannels->add(chan);
        mod.preDLists->add(channelList("Fx Pre DList of Channel \"%s\"", chan, KSDL_PREDRAW));
        mod.postDLists->add(channelList("Fx Post DList of Channel \"%s\"", chan, KSDL_POSTDRAW));
    }
    for (int i = 0; i < mod.attachments->getNum(); i++) {
        auto *r = static_cast<fxmod::AttachReq *>((*mod.attachments)[i]);
        ksCommon *e = nullptr;
        // 15 and 16 are the reader's object and player paragraph tokens; anything else is looked
        // up as a scene.
        if (r->token == 15)
            e = ksFindObj(r->name);
        else if (r->token == 16)
            e = ksFindPlyr(r->name);
        else
            e = ksFindScene(r->name);
        // A request naming an entity that does not exist is skipped silently; a missing effect
        // name only warns.
        if (!e)
            continue;
        for (int n = 0; n < r->fxNames->getNum(); n++) {
            const char *fxName = static_cast<const char *>((*r->fxNames)[n]);
            if (ksFx *fx = ksFx::find(fxName))
                fx->add(e);
            else
                ksNotify(KS_NFY_WARN, 0, "ksFx::configureAll: no effect \"%s\" to attach to \"%s\"", fxName,
                         r->name);
        }
    }
    // Freed only after all are applied; with attachments null afterwards, later paragraphs open no
    // requests.
    for (int i = 0; i < mod.attachments->getNum(); i++)
        freeRequest(static_cast<fxmod::AttachReq *>((*mod.attachments)[i]));
    delete mod.attachments;
    mod.attachments = nullptr;
    fxmod::adfEndRequests();
    for (int i = 0; i < getNum(); i++) {
        ksFx *fx = get(i);
        // Each effect's wrapper takes its channel records before its texture loads.
        fx->holdChans();
        // Setting the name loads it, the module being configured now.
        if (const char *name = fx->getPendingTexFile())
            fx->setTexFile(name);
        else
            fx->loadTex();
        fx->freePending();
        ksNotify(KS_NFY_DEBUG, 0, "Configuring fx '%s'", fx->getName() ? fx->getName() : "");
    }
    // Definition config hooks run after every effect is configured.
    ksFxDef::callConfigs();
    if (ksCommon::gSystem)
        ksCommon::gSystem->addFunc(KS_POSTFRAME_FUNC, &ksFx::updateAll, nullptr);
    ksNotify(KS_NFY_NOTE, 0, "Kestra Fx module configured");
}

// ----------------------------------------------------------- attachments

void ksFx::add(ksScene *s)
{
    // A null or already added scene is ignored.
    if (!s || scenes->getIndex(s) >= 0)
        return;
    s->addClass(this);
    // Scenes take only their own callback types through addFunc.
    s->ksCommon::addFunc(KS_DELETE_FUNC, &ksFx::sceneDeleted, this);
    scenes->add(s);
    // Collects the channels of observers viewing the scene; routeTo sends the effect only to
    // these.
    for (int i = 0; i < ksObserver::getNum(); i++) {
        ksObserver *o = ksObserver::get(i);
        if (o->getScene() != s)
            continue;
        for (int c = 0; c < o->getNumChan(); c++)
            if (chans->getIndex(o->getChan(c)) < 0)
                chans->add(o->getChan(c));
    }
}

void ksFx::holdChans()
{
    // The lists take their records for every channel that may show an
    // effect when the effect is made (or the module configured), as the
    // channels' lists would at its first showing there: a record of its
    // own in every buffer, kept while the list lives. Taken then, the
    // records of a pool of effects (tracers that join the scene when
    // fired) came a few at a time over many minutes of play, each first
    // shot growing the arena by some 30 kilobytes.
    // A record is filled in every buffer when taken, and afterwards only
    // as each buffer comes round while the effect shows. So the wrapper
    // takes its final form first: an effect that transforms its content
    // would otherwise change it at its first position update, and its
    // records would fill one buffer at a time over minutes of play.
    if (xformdlist && contentDList && wrapperDList && !transformWrapped(wrapperDList))
        constructDL();
    for (int i = 0; wrapperDList && mod.fxChannels && i < mod.fxChannels->getNum(); i++)
        wrapperDList->addChan(static_cast<ksChannel *>((*mod.fxChannels)[i]), KSDL_ONREQUEST);
}

void ksFx::rem(ksScene *s)
{
    if (!s)
        return;
    scenes->remove(s);
    s->remClass(this);
    s->ksCommon::remFunc(KS_DELETE_FUNC, &ksFx::sceneDeleted, this);
    // The channels that still show one of the remaining scenes stay.
    chans->reset();
    for (int k = 0; k < scenes->getNum(); k++) {
        auto *shown = static_cast<ksScene *>((*scenes)[k]);
        for (int i = 0; i < ksObserver::getNum(); i++) {
            ksObserver *o = ksObserver::get(i);
            if (o->getScene() != shown)
                continue;
            for (int c = 0; c < o->getNumChan(); c++)
                if (chans->getIndex(o->getChan(c)) < 0)
                    chans->add(o->getChan(c));
        }
    }
}

void ksFx::attachEntity(ksCommon *e, const char *who)
{
    // Re-attaching the same entity changes nothing; another entity replaces the current one with a
    // warning.
    if (attachedTo == e)
        return;
    if (attachedTo) {
        ksNotify(KS_NFY_WARN, 0, "%s: effect '%s' has been attached to '%s'. Remove it!", who,
                 getName() ? getName() : "", attachedTo->getName() ? attachedTo->getName() : "");
        rem(attachedTo);
    }
    e->addClass(this);
    // The entity's callback 1 marks the effect's position changed, so updateAll refreshes it.
    e->addFunc(1, &ksFx::setPosChanged, this);
    e->ksCommon::addFunc(KS_DELETE_FUNC, &ksFx::entityDeleted, this);
    attachedTo = e;
}

void ksFx::detachEntity(ksCommon *e)
{
    e->remClass(this);
    e->remFunc(1, &ksFx::setPosChanged, this);
    e->ksCommon::remFunc(KS_DELETE_FUNC, &ksFx::entityDeleted, this);
    attachedTo = nullptr;
}

void ksFx::add(ksPlayer *p)
{
    if (p)
        attachEntity(p, "ksAddPlyrFx");
}

void ksFx::rem(ksPlayer *p)
{
    if (p)
        detachEntity(p);
}

void ksFx::add(ksObject *o)
{
    if (o)
        attachEntity(o, "ksAddObjFx");
}

void ksFx::rem(ksObject *o)
{
    if (o)
        detachEntity(o);
}

void ksFx::add(ksCommon *c)
{
    if (!c)
        return;
    // Dispatches on class id; other classes are ignored.
    switch (c->getId()) {
    case KS_OBJECT_CLASS: add(static_cast<ksObject *>(c)); break;
    case KS_PLAYER_CLASS: add(static_cast<ksPlayer *>(c)); break;
    case KS_SCENE_CLASS: add(static_cast<ksScene *>(c)); break;
    default: break;
    }
}

void ksFx::rem(ksCommon *c)
{
    if (!c)
        return;
    switch (c->getId()) {
    case KS_OBJECT_CLASS: rem(static_cast<ksObject *>(c)); break;
    case KS_PLAYER_CLASS: rem(static_cast<ksPlayer *>(c)); break;
    case KS_SCENE_CLASS: rem(static_cast<ksScene *>(c)); break;
    default: break;
    }
}

void ksFx::setPosChanged(void *, void *fx)
{
    static_cast<ksFx *>(fx)->posChanged();
}

void ksFx::entityDeleted(void *entity, void *fx)
{
    auto *e = static_cast<ksFx *>(fx);
    // Acts only while the deleted entity is still the attached one; a replaced entity's deletion
    // does nothing.
    if (e->attachedTo == entity)
        e->rem(e->attachedTo);
}

void ksFx::sceneDeleted(void *scene, void *fx)
{
    static_cast<ksFx *>(fx)->rem(static_cast<ksScene *>(scene));
}

// ---------------------------------------------------------- wrapper list

void ksFx::set(ksDispList *dl)
{
    contentDList = dl;
    // A transforming effect rebuilds its whole wrapper around the new content; otherwise the
    // content is appended to the wrapper as is.
    if (xformdlist)
        constructDL();
    else
        wrapperDList->addElem(KSDL_DLIST, dl);
}

void ksFx::constructDL()
{
    if (!contentDList)
        return;
    // Reset first so the wrapper holds exactly these four elements; xformElem keeps the matrix
    // element's index for updateElem.
    wrapperDList->reset();
    wrapperDList->addElem(KSDL_PUSHMAT, nullptr);
    xformElem = wrapperDList->addElem(KSDL_MULTMAT, xformMat);
    wrapperDList->addElem(KSDL_DLIST, contentDList);
    wrapperDList->addElem(KSDL_POPMAT, nullptr);
}

// -------------------------------------------------------- per-frame update

void ksFx::stateUpdate()
{
    // Measured against the frame time ct set in updateAll: start 10, ct 12.5, duration 2 gives
    // elapsed 2.5, past the duration, so the auto operation runs.
    elapsed = ct - startTime;
    if (elapsed < 0.0) {
        state = KSFX_WAITING;
    } else if (duration == -1.0f || static_cast<float>(elapsed) < duration) {
        // Start callbacks run only on the change into ON, not every frame.
        if (state == KSFX_OFF || state == KSFX_WAITING)
            startFuncs->callAll(this);
        // Leaving WAITING forces a position refresh in this frame.
        if (state == KSFX_WAITING)
            setChangeFlags(getChangeFlags() | PosChanged);
        state = KSFX_ON;
        wrapperDList->setProp(KSDL_ENABLED, 1.0f);
    } else {
        switch (autoOp) {
        case KSFX_AUTO_OFF: setProp(KSFX_STATE, 0.0f); break;
        case KSFX_AUTO_RESTART:
            // Restart moves the start to now with elapsed just above zero, so the next frame
            // measures from here.
            state = KSFX_ON;
            startTime = ksGetTime();
            elapsed = static_cast<double>(0.000001f);
            break;
        // updateAll deletes the effect after this returns.
        case KSFX_AUTO_DELETE: state = KSFX_DELETING; break;
        default: ksNotify(KS_NFY_WARN, 0, "ksFx::stateUpate: unknown auto operation \"%d\"\n", autoOp); break;
        }
    }
    ksCommon::update();
}

void ksFx::routeTo(ksList *hidden)
{
    for (int i = 0; i < chans->getNum(); i++) {
        ksChannel *chan = static_cast<ksChannel *>((*chans)[i]);
        if (hidden && hidden->getIndex(chan) >= 0)
            continue;
        // Channels outside the configured set have no list and are skipped; a nonzero drawmode
        // picks the pre lists.
        const int at = mod.fxChannels->getIndex(chan);
        if (at < 0)
            continue;
        auto *dl = static_cast<ksDispList *>((*(drawmode ? mod.preDLists : mod.postDLists))[at]);
        dl->addElem(KSDL_DLIST, wrapperDList);
    }
}

void ksFx::refreshPosition()
{
    if (attachedTo) {
        // The effect sits at its entity; its own offset then applies in
        // the entity's frame.
        ksPosition at;
        // attachedTo is set by add for players and objects, read here as a positioned entity.
        static_cast<ksCPos *>(attachedTo)->getWCSPos(&at);
        posValue() = at;
    }
    getWCSPos(wcsPos);
    if (!xformdlist)
        return;
    wcsPos->get(xformMat);
    // The matrix element updates in place when the wrapper already has its transform layout;
    // otherwise the wrapper is rebuilt into it.
    if (transformWrapped(wrapperDList))
        wrapperDList->updateElem(xformElem);
    else
        constructDL();
}

void ksFx::updateAll(void *, void *)
{
    if (!mod.initialized)
        return;
    if (!mod.hiddenChans)
        mod.hiddenChans = new ksList(4);
    ct = ksGetTime();
    // Every per-channel list is emptied and rebuilt from the active effects each frame.
    for (ksList *lists : {mod.preDLists, mod.postDLists})
        for (int i = 0; i < lists->getNum(); i++)
            static_cast<ksDispList *>((*lists)[i])->reset();
    // Walking from the end lets removing the current effect leave lower indices intact; the bound
    // check skips an index left past the end when the list shrank.
    for (int i = mod.active->getNum() - 1; i >= 0; i--) {
        if (i >= mod.active->getNum())
            continue;
        ksFx *fx = static_cast<ksFx *>((*mod.active)[i]);
        fx->stateUpdate();
        // Off and waiting effects stay active but draw nothing.
        if (fx->state == KSFX_OFF || fx->state == KSFX_WAITING)
            continue;
        if (fx->state == KSFX_DELETING) {
            mod.active->remove(fx);
            delete fx;
            continue;
        }
        ksList *hidden = nullptr;
        // With cloak 1, channels of cloaking observers whose player is the attached entity, or
        // carries it among its objects, do not show the effect.
        if (fx->cloak == 1 && fx->attachedTo) {
            hidden = mod.hiddenChans;
            hidden->reset();
            for (int o = 0; o < ksObserver::getNum(); o++) {
                ksObserver *obs = ksObserver::get(o);
                ksPlayer *p = dynamic_cast<ksPlayer *>(obs->getPlyr());
                if (!p || _ksPropInt(obs->getProp(KS_OBS_CLOAK)) == 0)
                    continue;
                bool rides = p == fx->attachedTo;
                for (int k = 0; !rides && k < p->getNumObj(); k++)
                    rides = p->getObj(k) == fx->attachedTo;
                if (rides)
                    for (int c = 0; c < obs->getNumChan(); c++)
                        hidden->add(obs->getChan(c));
            }
        }
        fx->routeTo(hidden);
        // The refresh precedes the sort centre, so sorting uses this frame's world position.
        if (fx->getChangeFlags() & PosChanged)
            fx->refreshPosition();
        float x, y, z;
        fx->wcsPos->get(&x, &y, &z);
        fx->wrapperDList->setSortCentre(x, y, z);
        fx->update();
        // Cleared after update, so the effect's own update still sees what changed.
        fx->setChangeFlags(0);
    }
}
