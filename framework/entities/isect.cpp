// Isectors: the class, construction and copying, properties, the "isector"
// paragraph, configuration, the per-frame update, the deferred isectors and
// the intersection process, callbacks, debug drawing, printing, deletion.
#include "isect.h"

#include "CCallbackList.h"
#include "channel.h"
#include "kshooks.h"
#include "motion.h"
#include "object.h"
#include "observ.h"
#include "player.h"
#include "scene.h"
#include "system.h"

#include "lock.h"
#include "proc.h"
#include "process.h"
#include "prstate.h"
#include "stagework.h"

#include <GL/gl.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

// Class state: 0 until initClass runs, 1 after it, 2 after configureAll; ksNewIsect refuses to
// make isectors at 0 and configureAll only runs at 1.
int ksIsector::isectstate = 0;
// Reset to 1 by initClass; configureAll sets it to 0 when the loader's earth model reports a shape
// from 1 to 3.
int ksIsector::flat_db = 1;
// Set to 1 by configureAll when the ORVEX module is available; while it is set, every update
// transforms the segments again.
int ksIsector::resolve_to_gcs = 0;

namespace {
// Every isector made, added by the constructor and removed by the destructor; find, get and getNum
// all search this list.
ksList *instances;
// Isectors whose immediate flag is off, kept in step by setImmediate; updateAll updates and
// intersects these once after each frame.
ksList *deferred;
// Isectors with rendering on, kept by setRender; renderOGL draws only these.
ksList *toRender;
// The isector made by the latest "isector" paragraph; every other keyword applies to it, and the
// destructor clears it.
ksIsector *current;
// Shared record for the separate intersection process; it stays null when configureAll makes no
// such process, and then deferred isectors intersect inside updateAll.
_IsectStuff *stuff;

// Scan tokens; the five target tokens, kTokScene to kTokObserver, are also stored in targetCode
// and switched on again by configureAll.
enum {
    kTokIsector = 1200,
    kTokState = 1201,
    kTokUpdate = 1202,
    kTokVolmethod = 1203,
    kTokZ = 1204,
    kTokHat = 1205,
    kTokZpr = 1206,
    kTokTripod = 1207,
    kTokLos = 1208,
    kTokBump = 1209,
    kTokMask = 1210,
    kTokResults = 1211,
    kTokScene = 1212,
    kTokVolume = 1213,
    kTokObject = 1214,
    kTokPlayer = 1215,
    kTokObserver = 1216,
    kTokControl = 1217,
    kTokZoffset = 1218,
    kTokMinz = 1219,
    kTokMaxz = 1220,
    kTokRender = 1221,
    kTokXyzpr = 1222,
    kTokXform = 1223
};
// Number of lists in the ring that hands deferred isectors to the intersection process.
enum { kRingSize = 10 };
// Dirty bits: class makes update copy mask and mode into the segment set, method rebuilds the
// method's segments, read recomputes them from the volume, xform transforms them.
enum : uint32_t { kDirtyClass = 1, kDirtyMethod = 2, kDirtyRead = 4, kDirtyXform = 8 };

// Copies the string, terminator included, into the shared arena; null input or a failed allocation
// gives null.
char *dupName(const char *s)
{
    if (!s)
        return nullptr;
    const size_t n = strlen(s) + 1;
    char *d = static_cast<char *>(ksMalloc(n, ksGetSharedArena()));
    if (d)
        memcpy(d, s, n);
    return d;
}

// Frees the name and nulls the field, so a second call on the same field does nothing.
void freeName(char *&field)
{
    if (field)
        ksFree(field);
    field = nullptr;
}

// The old copy is freed before the new one is made; passing null leaves the field null.
void replaceName(char *&field, const char *s)
{
    freeName(field);
    field = dupName(s);
}

// Gives an empty string for a null entity or one with no name, so it can go straight into printf.
const char *nameOf(const ksCommon *c)
{
    return c && c->getName() ? c->getName() : "";
}

// Name lookup handed to the layer as its find hook.
ksCommon *findHook(const char *name)
{
    return ksIsector::find(name);
}

// Lock holders that died are reported by the lock's handler and not waited
// for: without the lock the caller leaves the lists as they are.
bool lockStuff()
{
    // Counts the lock as held only when the acquire returns 1; with no record or no lock it
    // reports failure.
    return stuff && stuff->lock && plLockAcquire(stuff->lock) == 1;
}

void unlockStuff()
{
    // Call only after lockStuff returned true: it reads stuff without a null check.
    plLockRelease(stuff->lock);
}

// IRIX's non-degrading priorities run from 30 (highest) down; a nice value
// keeps their order without a real-time class, which could starve the
// machine from a stage that spins.
int niceOfPriority(int priority)
{
    // Example: priority 30 gives nice -10; 60 gives 20, clamped to 19; 10 gives -30, clamped to
    // -20.
    int n = priority - 40;
    return n < -20 ? -20 : n > 19 ? 19 : n;
}
} // namespace

// Processor count from the toolkit; configureAll starts a separate process only when this exceeds
// one.
int _ksIsectNumCPUs(void)
{
    return _pfGetNumProcessors();
}

// The record is null unless configureAll set up the intersection process.
_IsectStuff *ksIsector::isectStuff()
{
    return stuff;
}

// ---------------------------------------------------------------- class

int ksIsector::initClass()
{
    // Makes each list only once, so a second initClass keeps the isectors already listed.
    auto makeList = [](ksList *&l) {
        if (!l) {
            l = new ksList(10);
            if (l)
                l->setKeepOrder(1);
        }
    };
    makeList(instances);
    makeList(deferred);
    makeList(toRender);
    // Installs the "isector" paragraph keywords; it returns at once if they are present already.
    installADF();
    flat_db = 1;
    isectstate = 1;
    return 0;
}

// Name search over every instance; null when none matches.
ksIsector *ksIsector::find(const char *name)
{
    return static_cast<ksIsector *>(ksCommon::find(instances, name));
}

// Index into the instance list through listAt.
ksIsector *ksIsector::get(int i)
{
    return listAt<ksIsector>(instances, i);
}

int ksIsector::getNum()
{
    return listNum(instances);
}

int ksIsector::getNumDeferred()
{
    return listNum(deferred);
}

ksIsector *ksIsector::getDeferred(int i)
{
    return listAt<ksIsector>(deferred, i);
}

int ksIsector::getNumToRender()
{
    return listNum(toRender);
}

// Clears the target of each isector aiming at obj; registered for object and player deletion, and
// a null obj does nothing.
void ksIsector::handleDelete(ksCommon *obj)
{
    if (!obj)
        return;
    for (int i = 0; i < getNum(); i++)
        if (ksIsector *is = get(i); is && is->target == obj)
            is->setTarget(nullptr);
}

int ksIsector::configureAll()
{
    // Once only: a second run would install the frame callback twice.
    if (isectstate != 1) {
        ksNotify(KS_NFY_WARN, 0, "Config ksIsector: isector class not initialized or configured already");
        return -1;
    }
    // Names stored by the paragraph keywords are resolved here, so the named entities need exist
    // only by configuration time.
    const int n = getNum();
    ksNotify(KS_NFY_INFO, 0, "Config ksIsector: %d ksIsectors defined", n);
    for (int i = 0; i < n; i++) {
        ksIsector *is = get(i);
        if (!is) {
            ksNotify(KS_NFY_WARN, 0, "Config ksIsector: isect %d is NULL", i);
            continue;
        }
        // targetCode holds the keyword token that named the target, which picks the class to
        // search.
        if (is->targetCode != 0 && is->targetName) {
            ksCommon *t = nullptr;
            bool known = true;
            switch (is->targetCode) {
            case kTokScene: t = ksScene::find(is->targetName); break;
            case kTokVolume: t = ksVolume::find(is->targetName); break;
            case kTokObject: t = ksObject::find(is->targetName); break;
            case kTokPlayer: t = ksPlayer::find(is->targetName); break;
            case kTokObserver: t = ksObserver::find(is->targetName); break;
            default:
                known = false;
                ksNotify(KS_NFY_WARN, 0, "Config ksIsector: unknown target code: %d", is->targetCode);
                break;
            }
            // For an unknown code the target is left as it was; either way a warning follows when
            // no target is set.
            if (known)
                is->setTarget(t);
            if (!is->target)
                ksNotify(KS_NFY_WARN, 0, "Config ksIsector: Unable to find target '%s', with code %d",
                         is->targetName, is->targetCode);
        }
        // Only the volume method uses a named volume; the other methods keep their own.
        if (is->method == KSIS_VOLUME && is->volumeName) {
            is->volume = ksVolume::find(is->volumeName);
            if (!is->volume)
                ksNotify(KS_NFY_WARN, 0, "Config ksIsector: Unable to find Volume %s", is->volumeName);
        }
    }
    // With no system, or a CPU below zero, no separate process is made.
    int cpu = -1, pri = -1;
    if (ksCommon::gSystem)
        ksCommon::gSystem->getIsectCPU(&cpu, &pri);
    // The process needs a CPU, more than one processor, and no record made before.
    if (cpu >= 0 && _ksIsectNumCPUs() > 1 && !stuff) {
        // The record goes in the shared arena and the lock in the semaphore arena, where the
        // intersection process can reach them.
        auto *s = static_cast<_IsectStuff *>(ksCalloc(sizeof(_IsectStuff), ksGetSharedArena()));
        auto *lock = static_cast<plLock *>(ksCalloc(sizeof(plLock), ksGetSemaArena()));
        if (s && lock) {
            plLockInit(lock);
            s->firstRun = 1;
            s->appPid = static_cast<int32_t>(getpid());
            s->cpu = cpu;
            s->priority = pri;
            s->lock = lock;
            bool ok = true;
            // Ten lists of 25 entries; one failure releases the whole ring, the lock and the
            // record.
            for (ksList *&l : s->ring) {
                l = new ksList(25);
                ok = ok && l;
            }
            if (ok) {
                // Filling and handing over start on the same list; updateAll moves them apart
                // after the first frame.
                s->fill = s->handed = s->ring[0];
                stuff = s;
                // asyncIsect is given the data block, whose first word holds the record's address.
                pfIsectFunc(asyncIsect);
                // The block holds the record's address, whatever its width.
                if (auto **block = static_cast<_IsectStuff **>(pfAllocIsectData(sizeof(_IsectStuff *))))
                    *block = stuff;
                pfPassIsectData();
            } else {
                for (ksList *l : s->ring)
                    delete l;
                ksFree(lock);
                ksFree(s);
            }
        } else {
            ksFree(lock);
            ksFree(s);
        }
    }
    // Deferred isectors are served after each frame by updateAll.
    if (ksCommon::gSystem)
        ksCommon::gSystem->addFunc(KS_POSTFRAME_FUNC, updateAll, nullptr);
    // Shapes 1 to 3 mark a round earth; any other shape, or no earth model, keeps the flat
    // database.
    if (const ksLoaderHooks &lh = _ksGetLoaderHooks(); lh.earthModel && lh.earthModel()) {
        const int shape = _ksPropInt(lh.earthModel()->getProp(KS_DBM_SHAPE));
        flat_db = (shape >= 1 && shape <= 3) ? 0 : 1;
    }
    if (ksCommon::gSystem && ksCommon::gSystem->findModAvail("ORVEX") >= 0) {
        resolve_to_gcs = 1;
        ksNotify(KS_NFY_INFO, 0, "Config ksIsector: ORVEX will be used to resolve positions");
    }
    // Any later configureAll is refused with a warning.
    isectstate = 2;
    return 0;
}

// Per-frame pass: each enabled deferred isector is updated, then either queued on the fill list
// for the intersection process or intersected at once.
void ksIsector::updateAll(void *, void *)
{
    const int n = getNumDeferred();
    for (int i = 0; i < n; i++) {
        ksIsector *is = getDeferred(i);
        if (!is || !is->getEnabled())
            continue;
        is->update();
        if (stuff)
            stuff->fill->add(is);
        else
            is->intersect();
    }
    if (!stuff)
        return;
    pfPassIsectData();
    if (!lockStuff())
        return;
    // The next list of the ring, passing over one the intersection process
    // is still working through (it is ten frames behind): appending to it
    // could move its entries under the drain.
    int next = (stuff->ringIndex + 1) % kRingSize;
    // Example: ringIndex 9 gives next 0; if ring[0] is being drained, next becomes 1.
    if (stuff->ring[next] == stuff->draining.load())
        next = (next + 1) % kRingSize;
    stuff->ringIndex = next;
    // The list just filled becomes the one asyncIsect takes next.
    stuff->handed = stuff->fill;
    stuff->fill = stuff->ring[next];
    // A list the intersection process never took (it missed a frame) is
    // emptied before it is filled again, so no entry runs twice or late.
    stuff->fill->reset();
    unlockStuff();
}

// Runs in the intersection process; data is the block whose first word holds the record's address,
// and a null block or record returns at once.
void ksIsector::asyncIsect(void *data)
{
    _IsectStuff *s = data ? *static_cast<_IsectStuff **>(data) : nullptr;
    if (!s)
        return;
    // Where the toolkit runs the stage inside the application, the
    // application keeps its own processor and priority.
    if (s->firstRun && getpid() == s->appPid)
        s->firstRun = 0;
    // Only the first run binds the CPU, and it raises priority only for values above 29.
    if (s->firstRun) {
        const int m = _ksIsectNumCPUs();
        if (s->cpu < 0 || s->cpu >= m) {
            ksNotify(KS_NFY_INFO, 0, "Failed to run isectors on CPU: %d", s->cpu);
        } else {
            const int bound = plBindProcessor(s->cpu);
            if (bound < 0)
                ksNotify(KS_NFY_INFO, 0, "Failed to run intersection process on CPU: %d", s->cpu);
            else
                ksNotify(KS_NFY_INFO, 0, "Intersection process running on CPU %d", bound);
            if (s->priority > 29) {
                if (setpriority(PRIO_PROCESS, 0, niceOfPriority(s->priority)) != 0)
                    ksNotify(KS_NFY_INFO, 0, "Failed to set intersection priority to: %d", s->priority);
                else
                    ksNotify(KS_NFY_INFO, 0, "Intersection priority set to: %d", s->priority);
            }
        }
        s->firstRun = 0;
    }
    // Takes the handed list and marks it draining under the lock, then releases it so the
    // application can swap lists while this process intersects.
    if (!s->lock || plLockAcquire(s->lock) != 1)
        return;
    ksList *list = s->handed;
    s->drainPid.store(static_cast<int32_t>(getpid()));
    s->draining.store(list);
    plLockRelease(s->lock);
    // Entries that leaveQueues nulled show up as null and are skipped.
    const int n = list->getNum();
    for (int i = 0; i < n; i++) {
        auto *is = static_cast<ksIsector *>((*list)[i]);
        if (!is)
            ksNotify(KS_NFY_DEBUG, 0, "Null isect in asyncIsect");
        else
            is->intersect();
    }
    if (plLockAcquire(s->lock) != 1)
        return;
    // Emptying the list and clearing draining under the lock ends the wait in leaveQueues.
    list->reset();
    s->draining.store(nullptr);
    plLockRelease(s->lock);
}

// ---------------------------------------------------------------- instance

ksIsector::ksIsector(const ksIsector *src)
    : ksCPos(KS_ISECTOR_CLASS, src), classMask(0), method(KSIS_HAT), dirty(kDirtyClass | kDirtyMethod),
      resultsFlags(KSIS_R_POINT), immediate(1), render(0), zOffset(0.0f), minZ(ISECT_HAT_MINZ), maxZ(50000.0f),
      mode(13), volumeName(nullptr), volume(nullptr), targetName(nullptr), targetCode(0), target(nullptr),
      volToVol(0), scratch{}, hitCount(0), hitMask(0), xformResults(1), points{}, normals{}, hitSegs{},
      matrices{}, classes{}, lastNode(nullptr), lastGSet(nullptr), lastPrim(0), lastTri(0), lastVerts{},
      east{1, 0, 0}, north{0, 1, 0}, up{0, 0, 1}, segCount(0), localSegs{}, control(0.0f), segSet{},
      disc(nullptr), discData(nullptr), hitFuncs(new ksCallbackList(1)), missFuncs(new ksCallbackList(1)), seq(0)
{
    // A new isector owns its own volume.
    if (!src) {
        volume = new ksVolume(nullptr);
    } else {
        // The volume method borrows a named volume; a copy of it would
        // belong to nobody.
        volume = src->method == KSIS_VOLUME ? src->volume : new ksVolume(src->volume);
        method = src->method;
        dirty = src->dirty;
        resultsFlags = src->resultsFlags;
        zOffset = src->zOffset;
        minZ = src->minZ;
        maxZ = src->maxZ;
        // setImmediate rather than a plain store, so copying an off flag puts the copy on the
        // deferred list.
        setImmediate(src->immediate);
        xformResults = src->xformResults;
        classMask = src->classMask;
        memcpy(east, src->east, sizeof east);
        memcpy(north, src->north, sizeof north);
        memcpy(up, src->up, sizeof up);
        targetCode = src->targetCode;
        target = src->target;
        volToVol = src->volToVol;
        if (hitFuncs && src->hitFuncs)
            *hitFuncs = *src->hitFuncs;
        if (missFuncs && src->missFuncs)
            *missFuncs = *src->missFuncs;
        // Going through setProp puts the copy on the render list and installs the channel callback
        // when needed.
        if (src->render)
            setProp(KSIS_RENDER, static_cast<float>(src->render));
        mode = src->mode;
    }
    // Added before initInstance runs.
    if (instances)
        instances->add(this);
    initInstance();
}

// Out of every ring list under the lock; when the intersection process is
// working through a list that held this isector it may be intersecting it
// right now, so the destructor waits for that drain to end (unless the
// drain runs in this very process, from a callback, or its process is gone).
void ksIsector::leaveQueues()
{
    // Without the process record or the lock there is nothing to leave.
    if (!lockStuff())
        return;
    bool inDrain = false;
    ksList *drain = stuff->draining.load();
    for (ksList *l : stuff->ring)
        for (int i = 0; i < l->getNum(); i++)
            if ((*l)[i] == this) {
                // The slot is nulled rather than removed, so entries of a list being drained keep
                // their indexes.
                l->set(i, nullptr);
                inDrain = inDrain || l == drain;
            }
    const pid_t pid = stuff->drainPid.load();
    unlockStuff();
    // A drain in this process is left alone, since waiting for it would never end.
    if (!inDrain || pid == getpid())
        return;
    // Waits while that same list is still draining and the draining process is alive.
    while (stuff->draining.load() == drain && plProcessAlive(pid))
        plNapTick();
}

ksIsector::~ksIsector()
{
    // Leaves the queues before anything else is torn down.
    leaveQueues();
    // Under the volume method the volume belongs to whoever set it.
    if (method != KSIS_VOLUME)
        delete volume;
    volume = nullptr;
    // setRender drops it from the render list and, if it was the last, takes renderOGL off every
    // channel.
    if (render)
        setRender(0);
    freeName(targetName);
    freeName(volumeName);
    if (instances)
        instances->remove(this);
    if (deferred)
        deferred->remove(this);
    if (current == this)
        current = nullptr;
    // Motions, players and observers that hold it would otherwise keep a
    // dangling isector.
    for (int i = 0; i < ksMotion::getNum(); i++)
        if (ksMotion *m = ksMotion::get(i))
            while (m->remIsect(this) >= 0) {
            }
    for (int i = 0; i < ksPlayer::getNum(); i++)
        if (ksPlayer *p = ksPlayer::get(i))
            while (p->remIsect(this) >= 0) {
            }
    for (int i = 0; i < ksObserver::getNum(); i++)
        if (ksObserver *o = ksObserver::get(i))
            while (o->remIsect(this) >= 0) {
            }
    delete hitFuncs;
    delete missFuncs;
    hitFuncs = missFuncs = nullptr;
}

// Copies settings and hit results only; the volume, names, callback lists and hit points stay this
// isector's own.
void ksIsector::localCopy(const ksIsector &src)
{
    if (&src == this)
        return;
    classMask = src.classMask;
    method = src.method;
    dirty = src.dirty;
    resultsFlags = src.resultsFlags;
    setImmediate(src.immediate);
    setRender(src.render);
    zOffset = src.zOffset;
    minZ = src.minZ;
    maxZ = src.maxZ;
    targetCode = src.targetCode;
    target = src.target;
    volToVol = src.volToVol;
    scratch = src.scratch;
    // Hit count and mask are written between writeBegin and writeEnd, as KSIS_RESET does.
    writeBegin();
    hitCount = src.hitCount;
    hitMask = src.hitMask;
    writeEnd();
    xformResults = src.xformResults;
    segSet = src.segSet;
}

ksIsector &ksIsector::operator=(const ksIsector &src)
{
    ksCPos::operator=(static_cast<const ksCPos &>(src));
    localCopy(src);
    return *this;
}

// Assigning any other class only warns and leaves this isector unchanged.
ksCommon &ksIsector::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    if (src.getId() != KS_ISECTOR_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return operator=(static_cast<const ksIsector &>(src));
}

// An unchanged flag returns early, so the deferred list never gets the same isector twice.
void ksIsector::setImmediate(int on)
{
    const int flag = on ? 1 : 0;
    if (flag == immediate)
        return;
    immediate = flag;
    if (!deferred)
        return;
    if (flag == 0)
        deferred->add(this);
    else
        deferred->remove(this);
}

// Compares the render-list size before and after, so renderOGL is added to every channel only on
// the change from 0 to 1 and removed only when the list empties.
void ksIsector::setRender(int on)
{
    const int before = getNumToRender();
    const int flag = on ? 1 : 0;
    if (toRender) {
        if (render && !flag)
            toRender->remove(this);
        else if (!render && flag)
            toRender->add(this);
    }
    const int after = getNumToRender();
    if (before == 0 && after == 1) {
        for (int i = 0; i < ksChannel::getNum(); i++)
            if (ksChannel *c = ksChannel::get(i))
                c->addFunc(KS_CHAN_POSTDRAW_FUNC, renderOGL, nullptr);
    } else if (after == 0 && before > 0) {
        for (int i = 0; i < ksChannel::getNum(); i++)
            if (ksChannel *c = ksChannel::get(i))
                c->remFunc(KS_CHAN_POSTDRAW_FUNC, renderOGL, nullptr);
    }
    render = flag;
}

// Switching to the volume method deletes the owned volume, to be replaced by setVol or
// configureAll; leaving it makes a fresh owned volume.
void ksIsector::changeMethod(int m)
{
    if (m == KSIS_VOLUME) {
        if (method != KSIS_VOLUME && volume) {
            delete volume;
            volume = nullptr;
        }
    } else if (method == KSIS_VOLUME) {
        volume = new ksVolume(nullptr);
    }
    method = m;
    dirty |= kDirtyMethod;
    // Method defaults: tripod width 3 and length 4, bump 5 in all three slots, LOS range 50000.
    switch (m) {
    case KSIS_TRIPOD:
        scratch.f[0] = 3.0f;
        scratch.f[1] = 4.0f;
        break;
    case KSIS_BUMP: scratch.f[0] = scratch.f[1] = scratch.f[2] = 5.0f; break;
    case KSIS_LOS: scratch.f[0] = 50000.0f; break;
    default: break;
    }
    checkResults();
}

// The method must change first: changeMethod deletes the owned volume, so storing vol beforehand
// would delete the caller's volume.
void ksIsector::setVol(ksVolume *vol)
{
    setProp(KSIS_METHOD, static_cast<float>(KSIS_VOLUME));
    volume = vol;
}

ksVolume *ksIsector::getVol() const
{
    // Other methods keep a volume, but it is their own and not returned.
    return method == KSIS_VOLUME ? volume : nullptr;
}

// volToVol is 1 for observer, player and volume targets and 0 for objects, scenes, unknown classes
// and null; intersect picks the path by it.
void ksIsector::setTarget(ksCommon *t)
{
    target = t;
    if (!t) {
        volToVol = 0;
        return;
    }
    switch (t->getId()) {
    case KS_OBJECT_CLASS: volToVol = 0; ksNotify(KS_NFY_DEBUG, 0, "ksIsector Target: Object target"); break;
    case KS_OBSERVER_CLASS: volToVol = 1; ksNotify(KS_NFY_DEBUG, 0, "ksIsector Target: Observer target"); break;
    case KS_PLAYER_CLASS: volToVol = 1; ksNotify(KS_NFY_DEBUG, 0, "ksIsector Target: Player target"); break;
    case KS_SCENE_CLASS: volToVol = 0; ksNotify(KS_NFY_DEBUG, 0, "ksIsector Target: Scene target"); break;
    case KS_VOLUME_CLASS: volToVol = 1; ksNotify(KS_NFY_DEBUG, 0, "ksIsector Target: Volume target"); break;
    default:
        volToVol = 0;
        ksNotify(KS_NFY_DEBUG, 0, "ksIsector Target: Unknown target type %d", t->getId());
        break;
    }
}

// Marked dirty so the next update copies the mask into the segment set.
void ksIsector::setClass(uint32_t mask)
{
    classMask = mask;
    dirty |= kDirtyClass;
}

int ksIsector::setSegSet(_pfSegSet *)
{
    ksNotify(KS_NFY_WARN, 0, "ksIsector::setSegSet: Not Yet Supported");
    return -1;
}

// Copies the whole segment set into out; null out gives -1.
int ksIsector::getSegSet(_pfSegSet *out) const
{
    if (!out)
        return -1;
    *out = segSet;
    return 0;
}

// ---------------------------------------------------------------- properties

int ksIsector::setProp(int token, float value)
{
    // The value arrives as a float; integer properties are read from this conversion.
    const int iv = _ksPropInt(value);
    // The parameters belong to one method each; for another they are refused.
    auto param = [&](int owner, int slot) {
        if (method != owner)
            return -1;
        scratch.f[slot] = value;
        dirty |= kDirtyMethod;
        return 0;
    };
    switch (token) {
    case KSIS_CLASS:
        ksNotify(KS_NFY_WARN, 0,
                 "ksIsector Prop: Use ksIsectClass() instead of KSIS_CLASS property.  This property is unsupported.");
        // Stored despite the warning, with the same dirty bit as setClass.
        classMask = static_cast<uint32_t>(iv);
        dirty |= kDirtyClass;
        return 0;
    case KSIS_METHOD: changeMethod(iv); return 0;
    case KSIS_RESULTS:
        resultsFlags = static_cast<uint32_t>(iv);
        checkResults();
        return 0;
    // Unlike KSIS_RESULTS, this only ORs in the bits and runs no checkResults.
    case KSIS_ADD_RESULTS: resultsFlags |= static_cast<uint32_t>(iv); return 0;
    case KSIS_RESET:
        writeBegin();
        hitCount = 0;
        hitMask = 0;
        writeEnd();
        return 0;
    case KSIS_IMMEDIATE: setImmediate(iv != 0); return 0;
    // Any non-zero value enables the isector.
    case KSIS_STATE: setEnabled(value != 0.0f); return 0;
    case KSIS_CONTROL: control = value; return 0;
    case KSIS_XFORM: xformResults = iv != 0 ? 1 : 0; return 0;
    case KSIS_ZOFFSET: zOffset = value; return 0;
    case KSIS_MINZ:
        minZ = value;
        dirty |= kDirtyMethod;
        return 0;
    case KSIS_MAXZ:
        maxZ = value;
        dirty |= kDirtyMethod;
        return 0;
    case KSIS_RENDER: setRender(iv != 0); return 0;
    case KSIS_TRIPOD_WIDTH: return param(KSIS_TRIPOD, 0);
    case KSIS_TRIPOD_LENGTH: return param(KSIS_TRIPOD, 1);
    case KSIS_LOS_RANGE: return param(KSIS_LOS, 0);
    case KSIS_BUMP_WIDTH: return param(KSIS_BUMP, 0);
    case KSIS_BUMP_LENGTH: return param(KSIS_BUMP, 1);
    case KSIS_BUMP_HEIGHT: return param(KSIS_BUMP, 2);
    case KSIS_MODE:
        mode = iv;
        dirty |= kDirtyClass;
        return 0;
    // Unknown tokens go to the positional base class.
    default: return ksCPos::setProp(token, value);
    }
}

float ksIsector::getProp(int token)
{
    // A parameter of another method is passed to the base class instead of read from scratch.
    auto param = [&](int owner, int slot) {
        return method == owner ? scratch.f[slot] : ksCPos::getProp(token);
    };
    switch (token) {
    case KSIS_CLASS:
        ksNotify(KS_NFY_WARN, 0,
                 "Get ksIsector Prop: Use ksGetIsectClass() instead of KSIS_CLASS property.  This property is "
                 "unsupported.");
        return static_cast<float>(classMask);
    case KSIS_METHOD: return static_cast<float>(method);
    case KSIS_RESULTS:
    // Both tokens read the same flags, since KSIS_ADD_RESULTS only adds to them.
    case KSIS_ADD_RESULTS: return static_cast<float>(resultsFlags);
    case KSIS_RESET: return 0.0f;
    case KSIS_IMMEDIATE: return static_cast<float>(immediate);
    case KSIS_STATE: return static_cast<float>(getEnabled());
    case KSIS_CONTROL: return control;
    case KSIS_XFORM: return static_cast<float>(xformResults);
    case KSIS_ZOFFSET: return zOffset;
    case KSIS_MINZ: return minZ;
    case KSIS_MAXZ: return maxZ;
    case KSIS_RENDER: return static_cast<float>(render);
    case KSIS_TRIPOD_WIDTH: return param(KSIS_TRIPOD, 0);
    case KSIS_TRIPOD_LENGTH: return param(KSIS_TRIPOD, 1);
    case KSIS_LOS_RANGE: return param(KSIS_LOS, 0);
    case KSIS_BUMP_WIDTH: return param(KSIS_BUMP, 0);
    case KSIS_BUMP_LENGTH: return param(KSIS_BUMP, 1);
    case KSIS_BUMP_HEIGHT: return param(KSIS_BUMP, 2);
    case KSIS_MODE: return static_cast<float>(mode);
    default: return ksCPos::getProp(token);
    }
}

// ---------------------------------------------------------------- update

int ksIsector::update()
{
    // A disabled isector neither rebuilds nor intersects, and keeps its dirty bits for later.
    if (!getEnabled())
        return 0;
    if (dirty & kDirtyMethod) {
        // An unknown method returns early with the method bit still set, so each later update
        // warns again.
        if (method < KSIS_VOLUME || method > KSIS_XYZPR) {
            ksNotify(KS_NFY_WARN, 0, "Update ksIsector: unknown method: %d", method);
            return 0;
        }
        buildMethodSegs();
        dirty &= ~kDirtyMethod;
    }
    if (dirty & kDirtyClass) {
        ksNotify(KS_NFY_DEBUG, 0, "Update ksIsector: New ksIsector class --> Name: '%s' Class: 0x%x", nameOf(this),
                 classMask);
        // The class bit sends both mask and mode to the segment set.
        segSet.isectMask = classMask;
        segSet.mode = mode;
        dirty &= ~kDirtyClass;
    }
    if (volume) {
        volume->update();
        // A changed volume forces the segments to be read from it again, which in turn forces a
        // transform.
        if (volume->getFlags() & KSVOL_CHANGED)
            dirty |= kDirtyRead;
        if (dirty & kDirtyRead) {
            computeSegs();
            volume->clearFlag(KSVOL_CHANGED);
            dirty &= ~kDirtyRead;
            dirty |= kDirtyXform;
        }
        if (resolve_to_gcs)
            dirty |= kDirtyXform;
        if (dirty & kDirtyXform) {
            xformSegs();
            // Leaves only the transform bit set, so each later update transforms the segments
            // again.
            dirty = kDirtyXform;
        }
    } else {
        ksNotify(KS_NFY_WARN, 0, "Update ksIsector: NULL volume");
    }
    // Deferred isectors intersect later, from updateAll or the intersection process.
    if (immediate)
        intersect();
    // Change flags are cleared even when only deferred work was queued.
    setChangeFlags(0);
    return 0;
}

int ksIsector::intersect()
{
    // volToVol, set by setTarget, chooses between the volume and the node intersection.
    return volToVol ? isectWithVol() : isectWithNode();
}

// ---------------------------------------------------------------- callbacks

int ksIsector::addFunc(int type, ksFunc fn, void *data)
{
    switch (type) {
    case KSIS_HIT_FUNC: return hitFuncs ? hitFuncs->add(fn, data) : 0;
    case KSIS_MISS_FUNC: return missFuncs ? missFuncs->add(fn, data) : 0;
    // The discriminator has a single slot; a second add replaces the first after a warning.
    case KSIS_DISC_FUNC:
        if (disc)
            ksNotify(KS_NFY_WARN, 0, "ksIsector: Overriding existing discriminator callback!");
        disc = reinterpret_cast<ksIsectDiscFunc>(reinterpret_cast<void (*)()>(fn));
        discData = data;
        return 0;
    default: ksNotify(KS_NFY_WARN, 0, "ksIsector::addFunc: Unknown type: \"%d\"", type); return -1;
    }
}

int ksIsector::remFunc(int type, ksFunc fn, void *data)
{
    switch (type) {
    case KSIS_HIT_FUNC: return hitFuncs ? hitFuncs->remove(fn, data) : 0;
    case KSIS_MISS_FUNC: return missFuncs ? missFuncs->remove(fn, data) : 0;
    case KSIS_DISC_FUNC:
        // Cleared only when fn matches the stored function; data is not compared.
        if (reinterpret_cast<void (*)()>(disc) == reinterpret_cast<void (*)()>(fn)) {
            disc = nullptr;
            discData = nullptr;
        }
        return 0;
    default: ksNotify(KS_NFY_WARN, 0, "ksIsector::remFunc: Unknown type: \"%d\"", type); return -1;
    }
}

// ---------------------------------------------------------------- drawing

void ksIsector::renderOGL(void *chanp, void *)
{
    auto *chan = static_cast<ksChannel *>(chanp);
    // Channels whose render property is zero draw nothing.
    if (!chan || _ksPropInt(chan->getProp(KS_CHAN_RENDER)) == 0)
        return;
    if (getNumToRender() == 0) {
        ksNotify(KS_NFY_WARN, 0, "Logic error in Render Isect (no isectors)");
        return;
    }
    pfPushState();
    pfBasicState();
    pfShadeModel(GL_FLAT);
    glLineWidth(3.0f);
    for (int i = 0; i < getNumToRender(); i++) {
        ksIsector *is = listAt<ksIsector>(toRender, i);
        if (!is || !is->getEnabled())
            continue;
        if (!is->render) {
            ksNotify(KS_NFY_WARN, 0, "Logic error in Render Isect (rendering off)");
            continue;
        }
        const uint32_t mask = is->getHitMask();
        // Hit segments are drawn green and missed ones red; inactive segments are skipped, and j
        // stays below KSIS_MAX_SEGS so the mask shift stays in range.
        for (int j = 0; j < is->segCount && j < KSIS_MAX_SEGS; j++) {
            if (mask & (1u << j))
                glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
            else
                glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
            if (!(is->segSet.activeMask & (1u << j)))
                continue;
            const _pfSeg &s = is->segSet.segs[j];
            glBegin(GL_LINES);
            glVertex3f(s.pos[0], s.pos[1], s.pos[2]);
            glVertex3f(s.pos[0] + s.dir[0] * s.length, s.pos[1] + s.dir[1] * s.length,
                       s.pos[2] + s.dir[2] * s.length);
            glEnd();
        }
        // Tripod hits are joined as a closed triangle: k%3 gives points 0, 1, 2, 0, each lifted
        // 0.1 along up.
        if (is->method == KSIS_TRIPOD && is->getNumHits() == 3) {
            glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
            float off[3];
            for (int k = 0; k < 3; k++)
                off[k] = is->up[k] * 0.1f;
            glBegin(GL_LINE_STRIP);
            for (int k = 0; k < 4; k++) {
                const float *p = is->points[k % 3];
                glVertex3f(p[0] + off[0], p[1] + off[1], p[2] + off[2]);
            }
            glEnd();
        }
    }
    glLineWidth(1.0f);
    pfPopState();
}

// ---------------------------------------------------------------- printing

void ksIsector::printBody()
{
    // Prints the base entity's fields first, then the isector's own.
    ksCPos::printBody();
    printf("\tIntersection Class   : 0x%x\n", classMask);
    printf("\tRendering            : %s\n", render ? "on" : "off");
    printf("\tMethod               : %d ==> ", method);
    switch (method) {
    case KSIS_VOLUME: printf("Volume: 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(volume))); break;
    case KSIS_Z: printf("Z:\n"); break;
    case KSIS_HAT: printf("HAT:\n"); break;
    case KSIS_ZPR: printf("ZPR:\n"); break;
    case KSIS_TRIPOD: printf("Tripod: width %f, length %f\n", scratch.f[0], scratch.f[1]); break;
    case KSIS_BUMP:
        printf("Bump: width %f, length %f, height %f\n", scratch.f[0], scratch.f[1], scratch.f[2]);
        break;
    case KSIS_LOS: printf("LOS: range %f\n", scratch.f[0]); break;
    case KSIS_XYZPR: printf("XYZPR:\n"); break;
    default: printf("Unknown method type\n"); break;
    }
    printf("\tDirty Flag           :  %d\n", static_cast<int>(dirty));
    printf("\tResults Flag         :  %d\n", static_cast<int>(resultsFlags));
    printf("\tImmediate Update     :  %d\n", immediate);
    printf("\tVolume to Volume     :  %d\n", volToVol);
    printf("\tNumber of Hits       :  %d\n", getNumHits());
    printf("\tSegments Involved    :  0x%x\n", getHitMask());
    if (target) {
        printf("\tTarget Name          :  \"%s\"\n", nameOf(target));
        printf("\tTargetcode           :  %d\n", targetCode);
        printf("\tTarget Type          :  \"%s\"\n", target->getClassName());
    } else {
        printf("\tNo Target\n");
    }
    if (volume) {
        double x, y, z, h, p, r;
        volume->getPos(&x, &y, &z, &h, &p, &r);
        printf("\tVolume name          :  '%s'\n", nameOf(volume));
        printf("\tVolume               :  0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(volume)));
        printf("\t  Volume Position    :  (x,y,z) = (%7.2lf,%7.2lf,%7.2lf)\n", x, y, z);
        printf("\t                     :  (h,p,r) = (%7.2lf,%7.2lf,%7.2lf)\n", h, p, r);
    }
}

// ---------------------------------------------------------------- ADF

int ksIsector::installADF()
{
    // "xform" is the table's last keyword, so finding it means the class and all its keywords are
    // already installed.
    if (_ksGetScanKeywordClass("isector", "xform"))
        return 0;
    int r = ksAddScanClass("isector", kTokIsector, defineAdf, 1, KS_ARG_STRING);
    if (r != 0) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'isector' class callback", r);
        return r;
    }
    // Argument types; the tripod takes two floats and the bump three, the other keywords one each.
    const int I = KS_ARG_INT, U = KS_ARG_UINT, S = KS_ARG_STRING, F = KS_ARG_FLOAT;
    struct Kw {
        const char *word;
        int token;
        int n;
        int type;
    };
    static const Kw kws[] = {
        {"state", kTokState, 1, I},        {"update", kTokUpdate, 1, I},     {"render", kTokRender, 1, I},
        {"volmethod", kTokVolmethod, 1, S}, {"z", kTokZ, 1, F},              {"hat", kTokHat, 1, F},
        {"zpr", kTokZpr, 1, F},            {"tripod", kTokTripod, 2, F},     {"los", kTokLos, 1, F},
        {"bump", kTokBump, 3, F},          {"xyzpr", kTokXyzpr, 1, F},       {"mask", kTokMask, 1, U},
        {"results", kTokResults, 1, I},    {"scene", kTokScene, 1, S},       {"volume", kTokVolume, 1, S},
        {"object", kTokObject, 1, S},      {"player", kTokPlayer, 1, S},     {"observer", kTokObserver, 1, S},
        {"control", kTokControl, 1, F},    {"xform", kTokXform, 1, I},       {"zoffset", kTokZoffset, 1, F},
        {"minz", kTokMinz, 1, F},          {"maxz", kTokMaxz, 1, F}};
    for (const Kw &k : kws) {
        const int t = k.type;
        // n picks how many argument types the keyword is registered with, matching the args
        // defineAdf reads.
        switch (k.n) {
        case 1: r = ksAddScanKeyword("isector", k.token, k.word, defineAdf, 1, t); break;
        case 2: r = ksAddScanKeyword("isector", k.token, k.word, defineAdf, 2, t, t); break;
        default: r = ksAddScanKeyword("isector", k.token, k.word, defineAdf, 3, t, t, t); break;
        }
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    return 0;
}

int ksIsector::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // Each paragraph makes a new isector, named by its argument or by an empty string when none is
    // given.
    if (token == kTokIsector) {
        current = ksNewIsect();
        if (current)
            current->setName(argc >= 1 && args[0].s ? args[0].s : "");
        return 0;
    }
    // Any keyword before the first paragraph is a fault in the file.
    if (!current) {
        _ksAdfFault("Define Isector: keyword before any \"isector\" paragraph");
        return -1;
    }
    ksIsector *is = current;
    // Sets the method through setProp, then checks the results flags again.
    auto methodOf = [&](int m) {
        is->setProp(KSIS_METHOD, static_cast<float>(m));
        is->checkResults();
    };
    // Only the name and code are kept; configureAll looks up the entity.
    auto targetOf = [&](int code) {
        replaceName(is->targetName, args[0].s);
        is->targetCode = code;
    };
    switch (token) {
    case kTokState: is->setProp(KSIS_STATE, static_cast<float>(args[0].i)); return 0;
    case kTokUpdate: is->setProp(KSIS_IMMEDIATE, static_cast<float>(args[0].i)); return 0;
    case kTokRender: is->setProp(KSIS_RENDER, static_cast<float>(args[0].i)); return 0;
    // The volume is found by name in configureAll, and only if the method is still the volume one
    // then.
    case kTokVolmethod:
        replaceName(is->volumeName, args[0].s);
        is->setProp(KSIS_METHOD, static_cast<float>(KSIS_VOLUME));
        return 0;
    case kTokZ: methodOf(KSIS_Z); return 0;
    case kTokHat: methodOf(KSIS_HAT); return 0;
    case kTokZpr: methodOf(KSIS_ZPR); return 0;
    case kTokXyzpr: methodOf(KSIS_XYZPR); return 0;
    case kTokTripod:
        methodOf(KSIS_TRIPOD);
        is->setProp(KSIS_TRIPOD_WIDTH, args[0].f);
        is->setProp(KSIS_TRIPOD_LENGTH, args[1].f);
        return 0;
    case kTokLos:
        methodOf(KSIS_LOS);
        is->setProp(KSIS_LOS_RANGE, args[0].f);
        return 0;
    case kTokBump:
        methodOf(KSIS_BUMP);
        is->setProp(KSIS_BUMP_WIDTH, args[0].f);
        is->setProp(KSIS_BUMP_LENGTH, args[1].f);
        is->setProp(KSIS_BUMP_HEIGHT, args[2].f);
        return 0;
    case kTokMask: is->setClass(args[0].u); return 0;
    case kTokResults: is->setProp(KSIS_RESULTS, static_cast<float>(args[0].i)); return 0;
    case kTokScene:
    case kTokVolume:
    case kTokObject:
    case kTokPlayer:
    case kTokObserver: targetOf(token); return 0;
    case kTokControl: is->setProp(KSIS_CONTROL, args[0].f); return 0;
    case kTokXform: is->setProp(KSIS_XFORM, static_cast<float>(args[0].i)); return 0;
    case kTokZoffset: is->setProp(KSIS_ZOFFSET, args[0].f); return 0;
    case kTokMinz: is->setProp(KSIS_MINZ, args[0].f); return 0;
    case kTokMaxz: is->setProp(KSIS_MAXZ, args[0].f); return 0;
    default: ksNotify(KS_NFY_WARN, 0, "Invalid Keyword Id for ksIsector %d", token); return -1;
    }
}

// ---------------------------------------------------------------- registration

namespace {
// Gives 0 for a null entity or one of another class.
int resultHook(ksCommon *is, const char *request, double *values)
{
    return is && is->getId() == KS_ISECTOR_CLASS ? static_cast<ksIsector *>(is)->getResult(request, values) : 0;
}

void objectDeleted(ksObject *obj)
{
    ksIsector::handleDelete(obj);
}
} // namespace

// Registers the class hooks, the result hook and the list processor, and joins the object and
// player deletion hooks so targets are cleared when their entities are deleted.
void _ksRegisterIsectors(void)
{
    ksLayerClassHooks h = {ksIsector::initClass, ksIsector::configureAll, nullptr, findHook};
    _ksLayerClass(KS_LAYER_ISECTOR, &h);
    ksEntityHooks e = _ksGetEntityHooks();
    e.isectResult = resultHook;
    e.processIsectList = ksIsector::processIsectList;
    _ksEntityHooks(&e);
    ksObjectDeleteHooks d = _ksGetObjectDeleteHooks();
    d.isector = objectDeleted;
    _ksObjectDeleteHooks(&d);
    ksPlayerDeleteHooks p = _ksGetPlayerDeleteHooks();
    p.isector = ksIsector::handleDelete;
    _ksPlayerDeleteHooks(&p);
}

// ---------------------------------------------------------------- flat

ksIsector *ksNewIsect(void)
{
    // Made before the class starts, an isector would belong to no list.
    if (ksIsector::isectstate == 0) {
        ksNotify(KS_NFY_WARN, 0, "ksNewIsect: isector class not initialized");
        return nullptr;
    }
    return new ksIsector(nullptr);
}
ksIsector *ksFindIsect(const char *name)
{
    return ksIsector::find(name);
}
ksIsector *ksGetIsect(int i)
{
    return ksIsector::get(i);
}
int ksGetNumIsect(void)
{
    return ksIsector::getNum();
}
void ksIsectVol(ksIsector *isect, ksVolume *vol)
{
    isect->setVol(vol);
}
ksVolume *ksGetIsectVol(ksIsector *isect)
{
    return isect->getVol();
}
void ksIsectTarget(ksIsector *isect, ksCommon *obj)
{
    isect->setTarget(obj);
}
ksCommon *ksGetIsectTarget(ksIsector *isect)
{
    return isect->getTarget();
}
void ksIsectClass(ksIsector *isect, uint32_t mask)
{
    isect->setClass(mask);
}
uint32_t ksGetIsectClass(ksIsector *isect)
{
    return isect->getClass();
}
// Float form of the result request; it returns the number of values written.
int ksGetIsectResult(ksIsector *isect, const char *request, float *out)
{
    return isect->getResult(request, out);
}
// Double form of the same request; it should give the same count as the float form.
int ksGetIsectResultD(ksIsector *isect, const char *request, double *out)
{
    return isect->getResult(request, out);
}
void *ksGetIsectHitObj(ksIsector *isect, int which)
{
    return isect->getHitObj(which);
}
int ksIsectPfSegSet(ksIsector *isect, _pfSegSet *set)
{
    return isect->setSegSet(set);
}
int ksGetIsectPfSegSet(ksIsector *isect, _pfSegSet *set)
{
    return isect->getSegSet(set);
}
