/*
 * Publishes framework observers on the exercise as outbound entities that have no object. A record
 * is made in one of two ways: while the configuration's "observer" paragraph is read
 * (defineObserver, which sets current for the keywords that follow), or, once the module is
 * configured, for each new framework observer (newObserver). resolve binds the record to its
 * framework observer and registers position, copy and delete callbacks on it. Each pose change is
 * read from the observer and handed to the owned entity. Records live in the shared arena and in
 * gDis->observers, and the destructor withdraws the entity, drops the callbacks and takes the
 * record off that list.
 */
#include "disobserver.h"

#include "dismain.h"
#include "disoutbentity.h"

#include "kskernel.h"

#include <cstdio>

namespace {
// Tokens given to ksAddScanClass and ksAddScanKeyword; defineObserver tells its three
// registrations apart by these same values.
enum { kTokObserver = 205, kTokDis = 265, kTokEntityId = 267 };
} // namespace

// Set by each "observer" paragraph and left on the last record made until that record is
// destroyed.
disObserver *disObserver::current = nullptr;
// Only ever incremented, so names are never reused: the third record made publishes as
// ObserverEntity-2.
int disObserver::entityCount = 0;

// ksCalloc zero-fills, so fields the constructor leaves alone start at zero; noexcept lets new
// return null, which newObserver checks.
void *disObserver::operator new(size_t size) noexcept
{
    return ksCalloc(size, ksGetSharedArena());
}

void disObserver::operator delete(void *block)
{
    ksFree(block);
}

disObserver::disObserver(const char *n) : observer(nullptr), entity(nullptr), dis(0)
{
    disCopyText(name, sizeof name, n ? n : "");
    ksNotify(KS_NFY_DEBUG, 0, "Creating a new entity for the observer < %s > \n", name);
    char entityName[32];
    // The name is built from the running counter, and snprintf keeps it inside the 32-byte buffer.
    snprintf(entityName, sizeof entityName, "ObserverEntity-%d", entityCount++);
    entity = new disOutbEntity(entityName);
    // The entity's constructor clears ownerObserver, so the back link can only be set after it
    // returns.
    if (entity)
        entity->ownerObserver = this;
    // Listed before any framework observer is bound, so find already sees it, though its observer
    // is still null.
    gDis->observers.add(this);
}

disObserver::~disObserver()
{
    // Withdrawn first, while entity is still valid; this does nothing unless the module is sending
    // and dis is set.
    disableDis();
    // The callbacks carry this record as data, so they must be gone before it is freed.
    if (observer)
        unwatch();
    const int i = gDis->observers.getIndex(this);
    if (i >= 0)
        gDis->observers.remove(i);
    // The entity is owned here; deleting it sends its final state if it still has a publisher.
    delete entity;
    // Keeps later keywords of a paragraph from reaching a freed record.
    if (current == this)
        current = nullptr;
}

// Linear search by framework observer; null when gDis or o is null or nothing matches. A record
// whose observer was cleared by deleteOutbDisObserver never matches.
disObserver *disObserver::find(ksObserver *o)
{
    for (int i = 0; gDis && o && i < gDis->observers.getNum(); i++) {
        disObserver *d = static_cast<disObserver *>(gDis->observers[i]);
        if (d->observer == o)
            return d;
    }
    return nullptr;
}

// Returns 0 in every case. Before the module is configured it makes nothing.
int disObserver::newObserver(void *o, void *)
{
    if (!gDis || !gDis->configured)
        return 0;
    ksObserver *obs = static_cast<ksObserver *>(o);
    char n[KS_NAME_SIZE] = "";
    ksGetName(obs, n);
    disObserver *d = new disObserver(n);
    if (!d) {
        ksNotify(KS_NFY_WARN, 0, "Failure in observer creation.");
        return 0;
    }
    // With observer set directly, resolve skips the lookup by name and only registers the
    // callbacks; dis stays 0, so nothing is published until it is switched on.
    d->observer = obs;
    d->resolve();
    return 0;
}

// unwatch removes these three with the same function and data arguments, so the two lists must
// stay in step.
void disObserver::watch()
{
    ksAddFunc(observer, KS_POS_FUNC, updateOutbDisObserverPos, this);
    ksAddFunc(observer, KS_COPY_FUNC, disFnCast<ksFunc>(copyOutbDisObserver), this);
    ksAddFunc(observer, KS_DELETE_FUNC, deleteOutbDisObserver, this);
}

void disObserver::unwatch()
{
    ksDelFunc(observer, KS_POS_FUNC, updateOutbDisObserverPos, this);
    ksDelFunc(observer, KS_COPY_FUNC, disFnCast<ksFunc>(copyOutbDisObserver), this);
    ksDelFunc(observer, KS_DELETE_FUNC, deleteOutbDisObserver, this);
}

// A record from the configuration has no observer yet and looks it up by the paragraph's name; if
// none is found nothing is registered, and a later resolve tries again.
void disObserver::resolve()
{
    if (!observer)
        observer = ksFindObserv(name);
    if (observer) {
        // Once, however often it is resolved.
        unwatch();
        watch();
    }
}

// configMakEntity makes a publisher only when none exists, so repeated calls publish once.
void disObserver::enableDis()
{
    if (!gDis->sending() || !dis || !entity)
        return;
    ksNotify(KS_NFY_DEBUG, 0, "Enabling DIS for observer <%s>. \n", name);
    entity->configMakEntity();
}

// removeMakEntity sends a final state and frees the publisher; the entity itself stays for a later
// enableDis.
void disObserver::disableDis()
{
    if (!gDis->sending() || !dis || !entity)
        return;
    ksNotify(KS_NFY_DEBUG, 0, "Disabling DIS for observer <%s>. \n", name);
    entity->removeMakEntity();
}

// pose[0..2] is the position and pose[3..5] heading, pitch and roll, as orientationOf reads them;
// gDis->scratchPos is shared scratch, so the values are copied out before the entity is called.
void disObserver::updateOutbDisPos()
{
    if (!observer || !entity)
        return;
    double pose[6];
    ksGetPos(observer, gDis->scratchPos);
    ksGetPosVecD(gDis->scratchPos, &pose[0], &pose[1], &pose[2], &pose[3], &pose[4], &pose[5]);
    entity->updateOutbDisPos(pose);
}

// Does nothing unless the module is sending and dis is set, so moves of an unpublished observer
// cost only this test.
void disObserver::updateOutbDisObserverPos(void *, void *record)
{
    disObserver *d = static_cast<disObserver *>(record);
    if (!d || !gDis->sending() || !d->dis)
        return;
    ksNotify(KS_NFY_DEBUG, 0, "Changing DIS observer position");
    d->updateOutbDisPos();
}

// Both records are found by framework observer, since the record argument goes unused;
// copyDisInfoFrom is called on the source's entity with the destination's entity as argument.
void disObserver::copyOutbDisObserver(void *destination, void *source, void *)
{
    if (!gDis->sending())
        return;
    disObserver *to = find(static_cast<ksObserver *>(destination));
    disObserver *from = find(static_cast<ksObserver *>(source));
    if (to && from && to->entity && from->entity)
        from->entity->copyDisInfoFrom(to->entity);
}

void disObserver::deleteOutbDisObserver(void *, void *record)
{
    disObserver *d = static_cast<disObserver *>(record);
    if (!d)
        return;
    // The observer is going: nothing may reach it through this record
    // again, whatever the module does with the record.
    d->unwatch();
    d->observer = nullptr;
    // When not sending, or with dis off, the record stays without an observer, and its destructor
    // then skips unwatch.
    if (!gDis->sending() || !d->dis)
        return;
    ksNotify(KS_NFY_DEBUG, 0, "Deleting a DIS observer");
    gDis->removeObserver(d);
    // The destructor then withdraws and frees the entity.
    delete d;
}

// Registers the class with one string, "dis" with one int and "entityid" with seven ints, all on
// defineObserver; it stops at the first nonzero result and returns it after a fatal notice.
int disObserver::installObserver()
{
    int r = ksAddScanClass("observer", kTokObserver, defineObserver, 1, KS_ARG_STRING);
    if (r) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'observer' class callback", r);
        return r;
    }
    r = ksAddScanKeyword("observer", kTokDis, "dis", defineObserver, 1, KS_ARG_INT);
    if (r) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'dis' keyword callback", r);
        return r;
    }
    const int I = KS_ARG_INT;
    r = ksAddScanKeyword("observer", kTokEntityId, "entityid", defineObserver, 7, I, I, I, I, I, I, I);
    if (r) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'entityid' keyword callback", r);
        return r;
    }
    return 0;
}

// The class token makes a new record and makes it current. Keyword tokens apply to current and are
// dropped while no paragraph has opened one. Always returns 0.
int disObserver::defineObserver(int token, int, u_ksArgval *args, void *)
{
    if (token == kTokObserver) {
        const char *n = args[0].s ? args[0].s : "";
        ksNotify(KS_NFY_DEBUG, 0, "Creating a new observer < %s > \n", n);
        current = new disObserver(n);
        return 0;
    }
    disObserver *d = current;
    if (!d || !d->entity)
        return 0;
    if (token == kTokDis) {
        // The same value is kept in dis and passed to the entity's setEnabled.
        d->dis = args[0].i;
        d->entity->setEnabled(args[0].i);
    } else if (token == kTokEntityId) {
        // The seven integers fill the type in order and are each cut to their low 8 bits, so 300
        // is stored as 44.
        disEntityTypeRec &t = d->entity->entityType;
        t.kind = static_cast<uint8_t>(args[0].i);
        t.domain = static_cast<uint8_t>(args[1].i);
        t.country = static_cast<uint8_t>(args[2].i);
        t.category = static_cast<uint8_t>(args[3].i);
        t.subcategory = static_cast<uint8_t>(args[4].i);
        t.specific = static_cast<uint8_t>(args[5].i);
        t.extra = static_cast<uint8_t>(args[6].i);
    }
    return 0;
}
