// The DIS entity base: construction, copying and deletion, the callbacks
// it keeps on its object, resolving at configuration, the marking queued
// from the draw traversal, and the keywords of the "object" paragraph.
#include "disentity.h"

#include "dismain.h"
#include "disinbentity.h"
#include "disinbmap.h"
#include "disrva.h"

#include "ksbase.h"
#include "object.h"
#include "pfpipeline.h"

#include <cstdint>
#include <cstring>

// Keeps the DIS settings of one framework object in a disEntity and links it to that object in
// both directions. The entity is attached to the object as a class record that the kernel finds by
// class code, and the object's copy, delete and post-draw callbacks call back into the entity.
// Configuration reads "object" paragraphs through defineObject: each paragraph makes an entity,
// and curEntity routes the keywords that follow to it, so installObject must run before the file
// is read. After configuration, resolve finds the object by name and registers an inbound mapping.
// The destructor undoes each of these links, so that no list, mapping or callback is left holding
// the entity.
disEntity *disEntity::curEntity = nullptr;

namespace {

enum {
    kTokObject = 93,
    kTokEntityId = 127,
    kTokEntityTypeId = 128,
    kTokDis = 300,
    kTokRecvEnabled = 301,
    kTokAppMap = 144,
    kTokArtMap = 170,
    kTokArtMinMax = 200,
    kTokCapabilities = 302,
    kTokMarkings = 304,
    kTokAppear = 350,
    kTokDeadRec = 352
};

// Reads seven consecutive integer arguments into a type record, narrowing each one: a kind of 300,
// for example, is stored as 44.
void setType(disEntityTypeRec &t, const u_ksArgval *a)
{
    t.kind = static_cast<uint8_t>(a[0].i);
    t.domain = static_cast<uint8_t>(a[1].i);
    // Only the country's low eight bits are kept, as the keyword always did.
    t.country = static_cast<uint16_t>(a[2].i & 0xff);
    t.category = static_cast<uint8_t>(a[3].i);
    t.subcategory = static_cast<uint8_t>(a[4].i);
    t.specific = static_cast<uint8_t>(a[5].i);
    t.extra = static_cast<uint8_t>(a[6].i);
}

} // namespace

// Being noexcept, this returns null instead of throwing when the shared arena is full, and the
// constructor does not run; that is why defineObject and newEntity test the result of new.
void *disEntity::operator new(size_t size) noexcept
{
    return ksCalloc(size, ksGetSharedArena());
}

void disEntity::operator delete(void *block)
{
    ksFree(block);
}

// Every constructor calls this first, so each starts from the same empty state before it copies
// anything; the index comes from the module when one exists, else it is 0.
void disEntity::initData(int code)
{
    classCode = code;
    entityName[0] = '\0';
    entityObject = nullptr;
    entityIndex = gDis ? gDis->getEntityIndex() : 0;
    sendEnabled = 0;
    force = 0;
    memset(&entityType, 0, sizeof entityType);
    memset(&guise, 0, sizeof guise);
    appearanceWord = 0;
    capabilities = 0;
    deadReckonAlg = 0;
    recvEnabled = 0;
    inbMapping = nullptr;
    markingsShown = 0;
    markingCharSet = 0;
    markingText[0] = '\0';
    markingColor[0] = markingColor[1] = markingColor[2] = 0;
    appAttrCount = 0;
    appAttrs = nullptr;
    motion = nullptr;
    matStack = nullptr;
    drawMarkingsOn = 0;
}

disEntity::disEntity(int code)
    : artMaps(4), attachMaps(4), articMaps(4), appMaps(4), partAppMaps(4), fxAppMaps(4)
{
    initData(code);
    // A received entity, one of thousands, makes its stack when a part's
    // position is first asked of it (`partStack`).
    if (code != DIS_INB_ENTITY_CLASS)
        matStack = ksNewMatStack();
}

// Used by the "object" paragraph: only the name is known here, and resolve finds the object by
// that name later.
disEntity::disEntity(const char *name, int code)
    : artMaps(4), attachMaps(4), articMaps(4), appMaps(4), partAppMaps(4), fxAppMaps(4)
{
    initData(code);
    disCopyText(entityName, sizeof entityName, name);
    matStack = ksNewMatStack();
}

// The record and the callbacks are added only for a non-null object; the name is taken from the
// object.
disEntity::disEntity(ksObject *object, int code)
    : artMaps(4), attachMaps(4), articMaps(4), appMaps(4), partAppMaps(4), fxAppMaps(4)
{
    initData(code);
    entityObject = object;
    if (object) {
        disCopyText(entityName, sizeof entityName, object->getName());
        installEntityToUserData();
        watchObject();
    }
    matStack = ksNewMatStack();
}

// Copies the name, object, DIS state and appearance maps, but not the part maps; when an
// appearance map cannot be copied it returns early, with no callbacks on the object and matStack
// null.
disEntity::disEntity(disEntity *source, int code)
    : artMaps(4), attachMaps(4), articMaps(4), appMaps(4), partAppMaps(4), fxAppMaps(4)
{
    initData(code);
    memcpy(entityName, source->entityName, sizeof entityName);
    entityObject = source->entityObject;
    if (entityObject)
        installEntityToUserData();
    copyDisStateInfoFrom(source);
    // copyDisStateInfoFrom always clears sendEnabled, so the source's value has to be restored
    // after it.
    sendEnabled = source->sendEnabled;
    // Recomputed from the copied text, so the flag is set exactly when the marking is non-empty.
    markingsShown = markingText[0] != '\0';
    if (copyAppMapsFrom(source) != 0)
        return;
    if (entityObject)
        watchObject();
    matStack = ksNewMatStack();
}

// Takes `map` out of the module's mappings and frees it.
static void dropMapping(disInbMap *&map)
{
    if (!map)
        return;
    // The search is by pointer; a mapping that is not in the list is still freed.
    const int i = gDis->inbMappings.getIndex(map);
    if (i >= 0)
        gDis->inbMappings.remove(i);
    ksFree(map);
    map = nullptr;
}

disEntity::~disEntity()
{
    // Effects are taken off the object before the maps that track them are freed; received
    // entities skip this step.
    if (classCode != DIS_INB_ENTITY_CLASS)
        removeAppEffects(1);
    freeAppMaps();
    freeArtMaps();
    if (entityObject) {
        // The object may outlive this entity (an outbound entity removed
        // when publishing stops): nothing it calls later may reach it.
        unwatchObject();
        removeEntityFromUserData();
    }
    // Without a module there is no list or mapping left to clean.
    if (gDis) {
        const int i = gDis->entities.getIndex(this);
        if (i >= 0)
            gDis->entities.remove(i);
        // A received entity of a mapped type is copied from the mapping's
        // entity: none may lead here once this one is gone.
        dropMapping(inbMapping);
        // Other mappings may point at this entity as their source; clearing that pointer keeps
        // them from copying from freed memory.
        for (int m = 0; m < gDis->inbMappings.getNum(); m++) {
            auto *map = static_cast<disInbMap *>(gDis->inbMappings[m]);
            if (map->entity == this)
                map->entity = nullptr;
        }
    }
    // Later keywords of the paragraph are then ignored by defineObject instead of reaching this
    // entity.
    if (curEntity == this)
        curEntity = nullptr;
    if (motion)
        ksFree(motion);
    motion = nullptr;
    // A received entity whose part positions were never asked for has no stack.
    if (matStack)
        ksDelMatStack(matStack);
}

// The entity is passed as user data to both callbacks; the post-draw callback is added separately,
// by setDrawMarkings.
void disEntity::watchObject()
{
    ksAddFunc(entityObject, KS_COPY_FUNC, disFnCast<ksFunc>(copyDisObject), this);
    ksAddFunc(entityObject, KS_DELETE_FUNC, disFnCast<ksFunc>(deleteEntity), this);
}

void disEntity::unwatchObject()
{
    ksDelFunc(entityObject, KS_COPY_FUNC, disFnCast<ksFunc>(copyDisObject), this);
    ksDelFunc(entityObject, KS_DELETE_FUNC, disFnCast<ksFunc>(deleteEntity), this);
    ksDelFunc(entityObject, KSOBJ_POSTDRAW_FUNC, disFnCast<ksFunc>(drawEntityMarkingsCb), this);
}

// ------------------------------------------------------------ motion

disEntity::Motion *disEntity::ownMotion()
{
    // Made on the first set; when the arena is full it stays null, and the setters then store
    // nothing.
    if (!motion)
        motion = static_cast<Motion *>(ksCalloc(sizeof(Motion), ksGetSharedArena()));
    return motion;
}

void disEntity::setAcceleration(const double v[3])
{
    // Acceleration and velocity are converted to DIS axes by the module, while rates are stored as
    // given.
    if (Motion *m = ownMotion())
        gDis->getDisVec(v, m->accel);
}

void disEntity::setVelocity(const double v[3])
{
    if (Motion *m = ownMotion())
        gDis->getDisVec(v, m->vel);
}

void disEntity::setRates(const double v[3])
{
    if (Motion *m = ownMotion())
        memcpy(m->rates, v, sizeof m->rates);
}

void disEntity::getAcceleration(double out[3]) const
{
    // Without a record, each component reads as 0.0.
    for (int i = 0; i < 3; i++)
        out[i] = motion ? motion->accel[i] : 0.0;
}

void disEntity::getVelocity(double out[3]) const
{
    for (int i = 0; i < 3; i++)
        out[i] = motion ? motion->vel[i] : 0.0;
}

void disEntity::getRates(double out[3]) const
{
    for (int i = 0; i < 3; i++)
        out[i] = motion ? motion->rates[i] : 0.0;
}

// ------------------------------------------------------- resolving

void disEntity::registerInbMapping()
{
    // Runs only for a plain entity with reception on, and only once: a non-null inbMapping blocks
    // a second registration, which is why updateInboundMappings drops the mapping first.
    if (classCode != DIS_ENTITY_CLASS || !recvEnabled || inbMapping)
        return;
    inbMapping = gDis->addInboundMapping(force, entityType.kind, entityType.domain, entityType.country,
                                         entityType.category, entityType.subcategory, entityType.specific,
                                         entityType.extra, entityName);
    // Configuration resolved the mappings it found; one added later would
    // match remote entities without an object to copy, and refuse them.
    if (inbMapping && gDis->configured)
        inbMapping->resolve();
}

void disEntity::resolve()
{
    // An entity whose object is already attached returns here, without registering a mapping.
    if (entityObject)
        return;
    entityObject = ksFindObj(entityName);
    if (entityObject) {
        installEntityToUserData();
        // Marking drawing follows the module's display setting at the moment of resolving.
        setDrawMarkings(gDis->displayMarks);
        watchObject();
    }
    // Runs even when no object of that name exists.
    registerInbMapping();
}

void disEntity::updateInboundMappings()
{
    dropMapping(inbMapping);
    registerInbMapping();
}

// Copies the DIS state only, leaving the name, object and maps as they are; sending is always left
// off.
void disEntity::copyDisStateInfoFrom(const disEntity *source)
{
    sendEnabled = 0;
    recvEnabled = source->recvEnabled;
    markingsShown = source->markingsShown;
    markingCharSet = source->markingCharSet;
    memcpy(markingText, source->markingText, sizeof markingText);
    memcpy(markingColor, source->markingColor, sizeof markingColor);
    capabilities = source->capabilities;
    force = source->force;
    entityType = source->entityType;
    guise = source->guise;
    deadReckonAlg = source->deadReckonAlg;
    appearanceWord = source->appearanceWord;
    // A source without a motion record zeroes this entity's record rather than freeing it.
    if (source->motion) {
        if (Motion *m = ownMotion())
            *m = *source->motion;
    } else if (motion) {
        *motion = Motion{};
    }
}

void disEntity::copyDisInfoFrom(disEntity *source)
{
    // The field count is cleared, so getAppArrays must run again before updateAppSwitches visits
    // any field. The maps are appended to those already held, and the state is copied only when
    // both map copies succeed.
    appAttrCount = 0;
    if (copyAppMapsFrom(source) != 0 || copyArtMapsFrom(source) != 0)
        return;
    copyDisStateInfoFrom(source);
}

// ---------------------------------------------------------- markings

void disEntity::setMarking(int charSet, const char *text)
{
    markingCharSet = charSet;
    disCopyText(markingText, sizeof markingText, text);
    // The flag is set exactly when the stored text is non-empty.
    markingsShown = markingText[0] != '\0';
}

void disEntity::setDrawMarkings(int on)
{
    if (on) {
        // Received and published entities take their marking colours from separate module
        // settings.
        if (classCode == DIS_INB_ENTITY_CLASS)
            gDis->getMarkColor(markingColor);
        else
            gDis->getOutMarkColor(markingColor);
        if (entityObject) {
            // Once, however often it is asked: each extra registration drew
            // the marking once more.
            ksDelFunc(entityObject, KSOBJ_POSTDRAW_FUNC, disFnCast<ksFunc>(drawEntityMarkingsCb), this);
            ksAddFunc(entityObject, KSOBJ_POSTDRAW_FUNC, disFnCast<ksFunc>(drawEntityMarkingsCb), this);
        }
        drawMarkingsOn = 1;
    } else if (drawMarkingsOn && entityObject) {
        ksDelFunc(entityObject, KSOBJ_POSTDRAW_FUNC, disFnCast<ksFunc>(drawEntityMarkingsCb), this);
    }
}

void disEntity::drawEntityMarkings(pfTraverser *trav)
{
    if (!markingsShown || !entityObject)
        return;
    // Queues the marking text at the object's current position on the traversal's channel; nothing
    // is queued when there is no marking or object.
    ksPosition *pos = ksNewPos();
    if (!pos)
        return;
    ksGetPos(entityObject, pos);
    gDis->addMarking(pfGetTravChan(trav), markingText, markingColor, pos);
}

void disEntity::drawEntityMarkingsCb(void *, void *trav, void *entity)
{
    // The entity arrives as the third argument because it was registered as the callback's user
    // data.
    static_cast<disEntity *>(entity)->drawEntityMarkings(static_cast<pfTraverser *>(trav));
}

// ---------------------------------------------------- object records

int disEntity::installEntityToUserData()
{
    ksNotify(KS_NFY_INFO, 0, "Attaching entity 0x%lx to object 0x%lx: \"%s\"", reinterpret_cast<uintptr_t>(this),
             reinterpret_cast<uintptr_t>(entityObject), entityObject ? entityObject->getName() : "");
    // Returns the result of ksAddClass; the message is logged even when that call fails.
    return ksAddClass(entityObject, this);
}

int disEntity::removeEntityFromUserData()
{
    return ksRemClass(entityObject, this);
}

disEntity *disEntity::findEntityObject(ksObject *object)
{
    // Finds only a plain entity record (class DIS_ENTITY_CLASS), and the first one of them.
    return static_cast<disEntity *>(ksGetClass(object, DIS_ENTITY_CLASS, 0));
}

disEntity *disEntity::findDisEntity(ksObject *object)
{
    // Walks the object's records of any type (-1) by index until one is null. A received or
    // published entity is preferred, and the plain entity is the fallback.
    for (int i = 0; void *rec = ksGetClass(object, -1, i); i++) {
        const int id = static_cast<int>(ksGetType(rec));
        if (id == DIS_INB_ENTITY_CLASS || id == DIS_OUTB_ENTITY_CLASS)
            return static_cast<disEntity *>(rec);
    }
    return findEntityObject(object);
}

int disEntity::newEntity(void *object, void *)
{
    // Objects created before configuration get no entity; the callback returns 0 in every case.
    if (!gDis || !gDis->configured)
        return 0;
    disEntity *e = new disEntity(static_cast<ksObject *>(object), DIS_ENTITY_CLASS);
    if (!e) {
        ksNotify(KS_NFY_WARN, 0, "Failure in entity creation.");
        return 0;
    }
    gDis->entities.add(e);
    return 0;
}

void disEntity::deleteEntity(void *, void *entity)
{
    disEntity *e = static_cast<disEntity *>(entity);
    if (!e)
        return;
    if (e->isInbound()) {
        ksNotify(KS_NFY_WARN, 0, "You should NEVER delete an inbound object.");
        // The object is being deleted already: the entity must not delete
        // it again, nor touch its records.
        e->unwatchObject();
        e->removeEntityFromUserData();
        e->entityObject = nullptr;
        // The table lists the entity: it goes through the table, or the
        // table's next walk reaches freed memory.
        disInbEntity *inb = dynamic_cast<disInbEntity *>(e);
        // Only an entity owned by the module's current table is removed through that table;
        // otherwise it falls through to a plain delete.
        if (inb && gDis && gDis->rva && inb->ownerRva == gDis->rva) {
            gDis->rva->removeAndDelete(inb, nullptr);
            return;
        }
    }
    delete e;
}

void disEntity::copyDisObject(void *first, void *second, void *)
{
    // Copies the first object's entity into the second's, and only while the module is sending;
    // nothing happens when either object lacks an entity.
    if (!gDis || !gDis->sending())
        return;
    disEntity *e2 = findDisEntity(static_cast<ksObject *>(second));
    disEntity *e1 = findDisEntity(static_cast<ksObject *>(first));
    if (e1 && e2)
        e2->copyDisInfoFrom(e1);
}

// ---------------------------------------------------------- keywords

int disEntity::installObject()
{
    // Every keyword is dispatched to defineObject; installation stops at the first error and
    // returns its code.
    int r = ksAddScanClass("object", kTokObject, defineObject, 1, KS_ARG_STRING);
    if (r) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'object' class callback", r);
        return r;
    }
    const int I = KS_ARG_INT, U = KS_ARG_UINT, S = KS_ARG_STRING;
    struct Keyword {
        const char *word;
        int token;
    };
    const Keyword words[] = {{"entityid", kTokEntityId},         {"entitytypeid", kTokEntityTypeId},
                             {"dis", kTokDis},                   {"recvEnabled", kTokRecvEnabled},
                             {"appear", kTokAppear},             {"markings", kTokMarkings},
                             {"deadrec", kTokDeadRec},           {"capabilities", kTokCapabilities},
                             {"appmap", kTokAppMap},             {"artmap", kTokArtMap},
                             {"artminmax", kTokArtMinMax}};
    for (const Keyword &k : words) {
        switch (k.token) {
        // The argument lists must match the indices that defineObject reads: for entityid, eight
        // integers are the force followed by the seven type values.
        case kTokEntityId: r = ksAddScanKeyword("object", k.token, k.word, defineObject, 8, I, I, I, I, I, I, I, I); break;
        case kTokEntityTypeId: r = ksAddScanKeyword("object", k.token, k.word, defineObject, 7, I, I, I, I, I, I, I); break;
        case kTokAppear:
        case kTokCapabilities: r = ksAddScanKeyword("object", k.token, k.word, defineObject, 1, U); break;
        case kTokMarkings: r = ksAddScanKeyword("object", k.token, k.word, defineObject, 2, I, S); break;
        case kTokAppMap:
            r = ksAddScanKeyword("object", k.token, k.word, defineObject, 10, S, I, S, I, I, I, I, S, S, S);
            break;
        case kTokArtMap:
            r = ksAddScanKeyword("object", k.token, k.word, defineObject, 12, S, I, S, I, I, I, I, I, I, I, I, I);
            break;
        case kTokArtMinMax:
            r = ksAddScanKeyword("object", k.token, k.word, defineObject, 6, I, I, KS_ARG_FLOAT, KS_ARG_FLOAT, S, I);
            break;
        // The dis, recvEnabled and deadrec keywords each take one integer.
        default: r = ksAddScanKeyword("object", k.token, k.word, defineObject, 1, I); break;
        }
        if (r) {
            ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    return 0;
}

int disEntity::defineObject(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokObject) {
        // A paragraph without a name makes an entity with an empty name, which then becomes the
        // current entity.
        const char *name = argc >= 1 && args[0].s ? args[0].s : "";
        ksNotify(KS_NFY_DEBUG, 0, "Creating a new entity < %s > \n", name);
        curEntity = new disEntity(name, DIS_ENTITY_CLASS);
        if (!curEntity) {
            ksNotify(KS_NFY_WARN, 0, "Failure in entity creation.");
            return 0;
        }
        gDis->entities.add(curEntity);
        return 0;
    }
    disEntity *e = curEntity;
    // Keywords read before any paragraph, or after the current entity has been deleted, are
    // ignored.
    if (!e)
        return 0;
    switch (token) {
    case kTokEntityId:
        e->force = args[0].i;
        setType(e->entityType, args + 1);
        break;
    case kTokEntityTypeId: setType(e->guise, args); break;
    case kTokDis: e->setEnabled(args[0].i); break;
    case kTokRecvEnabled: e->recvEnabled = args[0].i; break;
    case kTokAppear: e->appearanceWord = args[0].u; break;
    case kTokMarkings: e->setMarking(args[0].i, args[1].s); break;
    // Values below 6 are kept and higher ones are lowered by 4: 5 stays 5, and 7 becomes 3.
    case kTokDeadRec: e->deadReckonAlg = args[0].i < 6 ? args[0].i : args[0].i - 4; break;
    case kTokCapabilities: e->capabilities = args[0].u; break;
    case kTokAppMap: {
        disAppMap *map = new disAppMap(args[0].s, args[1].i, args[2].s, args[3].i, args[4].i, args[5].i, args[6].i,
                                       args[7].s, args[8].s, args[9].s);
        if (!map) {
            ksNotify(KS_NFY_WARN, 0, "Failure in app map creation.");
            break;
        }
        e->addAppMap(map);
        break;
    }
    case kTokArtMap:
        e->addArtMap(args[0].s, args[1].i, args[2].s, args[3].i, args[4].i, args[5].i, args[6].i, args[7].i,
                     args[8].i, args[9].i, args[10].i, args[11].i);
        break;
    case kTokArtMinMax:
        // A missing part name is passed as an empty string.
        e->addArtMinMax(args[0].i, args[1].i, args[2].f, args[3].f, args[4].s ? args[4].s : "", args[5].i);
        break;
    default: break;
    }
    return 0;
}
