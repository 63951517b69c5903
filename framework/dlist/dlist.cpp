// Display lists: the element table, the container with its element and
// channel operations, nesting, the enabled property, copies, printing, the
// "displist" paragraph and the flat functions. Everything here runs in the
// application process.
#include "dlist.h"
#include "dlistlocal.h"

#include "ksgsetcopy.h"
#include "kshooks.h"
#include "system.h"
#include "channel.h"

#include "pfpipeline.h"
#include "prmem.h"

#include <cstdio>
#include <cstring>

namespace {
// Each entry gives an element type's name and the number of payload bytes captured when it is
// added; kElems is indexed by type minus KSDL_TRANSLATE, so KSDL_ROTATE, type 108, is entry 8 with
// 12 bytes. A size of 0 means no payload bytes are captured and only the caller's pointer is kept.
struct ElemInfo {
    const char *name;
    int size;
};

// Types 100 to 153 in order.
const ElemInfo kElems[] = {
    {"KSDL_TRANSLATE", 12}, {"KSDL_TX", 4}, {"KSDL_TY", 4}, {"KSDL_TZ", 4},
    {"KSDL_SCALE", 12}, {"KSDL_SX", 4}, {"KSDL_SY", 4}, {"KSDL_SZ", 4},
    {"KSDL_ROTATE", 12}, {"KSDL_RX", 4}, {"KSDL_RY", 4}, {"KSDL_RZ", 4},
    {"KSDL_BILLBOARD", 4}, {"KSDL_PUSHMAT", 0}, {"KSDL_POPMAT", 0}, {"KSDL_PUSHIDENT", 0},
    {"KSDL_LOADMAT", 64}, {"KSDL_LOADINFPROJMAT", 0}, {"KSDL_UNLOADINFPROJMAT", 0}, {"KSDL_MULTMAT", 64},
    {"KSDL_MMODEVIEW", 0}, {"KSDL_MMODETEX", 0}, {"KSDL_MMODEPROJ", 0}, {"KSDL_ORTHO", 24},
    {"KSDL_ORTHO2", 16}, {"KSDL_PERSP", 16}, {"KSDL_GEOSET", 0}, {"KSDL_GEOSETREF", 0},
    {"KSDL_PUSHSTATE", 0}, {"KSDL_POPSTATE", 0}, {"KSDL_BASICSTATE", 0}, {"KSDL_GEOSTATE", 0},
    {"KSDL_PUSHFOG", 0}, {"KSDL_FOG", 0}, {"KSDL_POPFOG", 0}, {"KSDL_COLOR", 16},
    {"KSDL_CLEAR", 0}, {"KSDL_BACKFACETRUE", 0}, {"KSDL_BACKFACEFALSE", 0}, {"KSDL_ZBUFFERTRUE", 0},
    {"KSDL_ZBUFFERFALSE", 0}, {"KSDL_ZFUNCTION", 4}, {"KSDL_ZWRITEMASK", 4}, {"KSDL_AFUNCTION", 8},
    {"KSDL_BLENDFUNCTION", 8}, {"KSDL_DLIST", 0}, {"KSDL_CLIPPLANE0", 16}, {"KSDL_CLIPPLANE1", 16},
    {"KSDL_CLIPPLANE2", 16}, {"KSDL_CLIPPLANE3", 16}, {"KSDL_CLIPPLANE4", 16}, {"KSDL_CLIPPLANE5", 16},
    {"KSDL_CLIPPLANEON", 4}, {"KSDL_CLIPPLANEOFF", 4}};
// Checks only the table length; every lookup also passes knownType first, which keeps type minus
// KSDL_TRANSLATE within the table.
static_assert(sizeof kElems / sizeof kElems[0] == 54, "one entry per element type");

// Every constructed list is added here by the constructor and removed by the destructor; get(i)
// and getNum read it, and the update passes walk it.
ksList *instances;
// Holds the lists whose enabled property is 1. setProp adds and removes entries, and the
// application's update passes walk this list only.
ksList *enabledLists;

// Created on first use, so a list constructed before initClass still registers itself; initClass
// treats a null result as fatal.
ksList *instanceList()
{
    if (!instances) {
        instances = new ksList(10);
        if (instances)
            instances->setKeepOrder(1);
    }
    return instances;
}

ksList *enabledList()
{
    if (!enabledLists) {
        enabledLists = new ksList(10);
        if (enabledLists)
            enabledLists->setKeepOrder(1);
    }
    return enabledLists;
}

// An inclusive range over the 54 table entries; a slot marked KSDL_REMOVED is handled only through
// the callers' own checks.
bool knownType(int type)
{
    return type >= KSDL_TRANSLATE && type <= KSDL_CLIPPLANEOFF;
}

// addChan configures a new channel record at once only when this is true; otherwise the record
// waits for configureAll or the list's first update.
bool systemConfigured()
{
    return ksCommon::gSystem && ksCommon::gSystem->getState();
}

// Whether `list` is `target` or holds it, at any depth.
bool reaches(ksDispList *list, ksDispList *target, int depth = 0)
{
    // Depth-first over the KSDL_DLIST elements. Example: A holds B and B holds C; adding A to C
    // calls reaches(A, C), which reaches C through B, so the add is refused.
    if (list == target)
        return true;
    // Nesting deeper than 64 levels is answered as reachable, so it is refused as if it were a
    // cycle.
    if (depth > 64)
        return true;
    for (int i = 0; i < list->getNumElem(); i++) {
        int type = 0;
        // A removed slot has type KSDL_REMOVED and null data, so it never matches here.
        void *d = list->getElem(i, &type);
        if (type == KSDL_DLIST && d && reaches(static_cast<ksDispList *>(d), target, depth + 1))
            return true;
    }
    return false;
}

// Adapts find to the layer hook's signature, which returns the base class.
ksCommon *findHook(const char *name)
{
    return ksDispList::find(name);
}
} // namespace

// Does not create the registry: this is null before initClass or the first construction, and both
// update passes check for that.
ksList *_ksDListEnabled(void)
{
    return enabledLists;
}

// ------------------------------------------------------------------ class

int ksDispList::initClass()
{
    // Both registries must exist before the scan class is installed; -1 tells the layer that setup
    // failed.
    if (!instanceList() || !enabledList()) {
        ksNotify(KS_NFY_FATAL, 0, "_ksInitDList: Can't create Display list list");
        return -1;
    }
    installAdf();
    return 0;
}

ksDispList *ksDispList::find(const char *name)
{
    return static_cast<ksDispList *>(ksCommon::find(instances, name));
}

ksDispList *ksDispList::get(int i)
{
    return listAt<ksDispList>(instances, i);
}

int ksDispList::getNum()
{
    return listNum(instances);
}

const char *ksDispList::type2Name(int type)
{
    // Null both for values outside the table and for removed slots; printBody prints those as
    // "(removed)".
    return knownType(type) ? kElems[type - KSDL_TRANSLATE].name : nullptr;
}

int ksDispList::getElemSize(int type)
{
    // -1 marks an unknown type. Callers in this code check knownType first, so they never see it.
    if (!knownType(type)) {
        ksNotify(KS_NFY_DEBUG, 0, "ksGetDListBufSize: internal error (%d)", type);
        return -1;
    }
    return kElems[type - KSDL_TRANSLATE].size;
}

// The payload block starts at 200 bytes from the shared arena. chanBuf is zeroed and then filled
// for numBufs entries, and the snapshots in those entries are renewed from chans by update and
// retireChans.
ksDispList::ksDispList(const ksDispList *src)
    : ksCommon(KS_DLIST_CLASS, src), configured(0), dirtyBufs(0), staleChanBufs(0), appLen(0), numBufs(4),
      changed(0), nested(0), sortMode(0), elemData(new ksList(50)), elemTypes(new ksList(50)),
      appBlock(static_cast<uint8_t *>(ksCalloc(200, ksGetSharedArena()))), appBlockSize(200),
      payloadAt(new ksList(50)), chans(new ksList(4)), chanBuf{}, newChans(new ksList(4)), oldChans(new ksList(4)),
      subLists(new ksList(4)), volume(nullptr), sortCentre{0, 0, 0}
{
    chans->setKeepOrder(1);
    newChans->setKeepOrder(1);
    oldChans->setKeepOrder(1);
    subLists->setKeepOrder(1);
    // The buffer count falls back to KS_DLIST_MAX_BUFS when no service answers, so before
    // configuration all four snapshot lists exist.
    numBufs = _ksDListBufCount();
    for (int i = 0; i < numBufs; i++)
        chanBuf[i] = new ksList(4);
    // A copy takes the source's elements, channels and enabled state. A new list is enabled, which
    // also adds it to the enabled registry.
    if (src) {
        localCopy(*src);
    } else {
        setProp(KSDL_ENABLED, 1);
    }
    // localCopy's addChan may already have run configure; clearing the flag makes the first update
    // or post-frame pass configure this list again.
    configured = 0;
    if (ksList *l = instanceList())
        l->add(this);
    initInstance();
}

ksDispList::~ksDispList()
{
    // Lists that hold this one let go of it first, so none plays or
    // releases a deleted list.
    for (int k = 0; k < getNum(); k++) {
        ksDispList *parent = get(k);
        // remElem leaves a KSDL_REMOVED slot rather than shifting, so j stays valid while the
        // parent's slots are cleared.
        for (int j = 0; parent != this && j < parent->getNumElem(); j++)
            if (parent->elemType(j) == KSDL_DLIST && (*parent->elemData)[j] == this)
                parent->remElem(j);
    }
    // Frees this list's geoset records and clears the nested flag of its children before the lists
    // that hold them are deleted.
    clearElems();
    ksDelList(elemTypes);
    ksDelList(elemData);
    ksDelList(payloadAt);
    ksDelList(subLists);
    if (appBlock)
        ksFree(appBlock);
    // Walked backwards because remChan takes records out of chans; each record moves to oldChans
    // with its callbacks removed.
    for (int i = chans->getNum() - 1; i >= 0; i--)
        remChan(static_cast<s_ksDListChan *>((*chans)[i])->chan);
    // Nothing plays a deleted list any more: its records go now.
    while (oldChans->getNum() > 0)
        remDChan(static_cast<s_ksDListChan *>((*oldChans)[oldChans->getNum() - 1]));
    // Records still waiting in newChans never got copies or callbacks, so a plain free is enough.
    for (int i = 0; i < newChans->getNum(); i++)
        ksFree((*newChans)[i]);
    ksDelList(chans);
    ksDelList(newChans);
    ksDelList(oldChans);
    for (ksList *&l : chanBuf) {
        if (l)
            ksDelList(l);
        l = nullptr;
    }
    if (instances)
        instances->remove(this);
    if (enabledLists)
        enabledLists->remove(this);
}

// ---------------------------------------------------------------- elements

int ksDispList::getNumElem() const
{
    // Counts removed slots too: remElem marks a slot and never shrinks the list, so indexes handed
    // out stay stable.
    return elemTypes->getNum();
}

void *ksDispList::getElem(int i, int *type) const
{
    // Out of range gives null with type 0; a removed slot gives null with KSDL_REMOVED.
    if (i < 0 || i >= getNumElem()) {
        if (type)
            *type = 0;
        return nullptr;
    }
    const int t = elemType(i);
    if (type)
        *type = t;
    void *d = (*elemData)[i];
    // A geoset slot holds the record made by newAppRecord, and callers get the toolkit geoset
    // inside it, which is what they passed to addElem.
    if (t == KSDL_GEOSET && d)
        return static_cast<s_ksGeoSet *>(d)->gset;
    return d;
}

int ksDispList::elemType(int i) const
{
    // Types live as integers in pointer slots. There is no range check here, so callers check the
    // index first.
    return static_cast<int>(reinterpret_cast<intptr_t>((*elemTypes)[i]));
}

int ksDispList::getBufSize() const
{
    int total = 0;
    // Removed and zero-size slots add nothing. Example: TRANSLATE, COLOR and PUSHMAT give 12 + 16
    // + 0 = 28 bytes, which update stores as appLen after a change.
    for (int i = 0; i < getNumElem(); i++) {
        const int t = elemType(i);
        if (knownType(t))
            total += kElems[t - KSDL_TRANSLATE].size;
    }
    return total;
}

uint8_t *ksDispList::payloadOf(int i) const
{
    // Offsets are stored plus one so that a null slot means no payload while offset 0 stays
    // usable: the first payload is stored as 1.
    const intptr_t at = reinterpret_cast<intptr_t>((*payloadAt)[i]);
    return at ? appBlock + (at - 1) : nullptr;
}

void ksDispList::captureAppBuf(int type, const void *data)
{
    // Every call appends exactly one payloadAt entry, even for zero-size types, which keeps
    // payloadAt parallel to elemTypes.
    const int size = knownType(type) ? kElems[type - KSDL_TRANSLATE].size : 0;
    if (size == 0) {
        payloadAt->add(nullptr);
        return;
    }
    const int at = appLen;
    appLen += size;
    if (appBlockSize < appLen) {
        // Grows by whole multiples of the current size. Example: a 200-byte block and an appLen of
        // 212 give a factor of (212 + 199) / 200 = 2, so the block becomes 400 bytes.
        const int factor = (appLen + appBlockSize - 1) / appBlockSize;
        ksNotify(KS_NFY_DEBUG, 0, "increasing appBuf to %d x %d\n", appBlockSize, factor);
        if (uint8_t *grown = static_cast<uint8_t *>(ksRecalloc(appBlock, size_t(appBlockSize) * factor))) {
            appBlock = grown;
            appBlockSize *= factor;
        }
    }
    payloadAt->add(reinterpret_cast<void *>(intptr_t(at) + 1));
    // With null data a payload type gets zero bytes. Otherwise data must point to at least the
    // type's size, for example 16 bytes for KSDL_COLOR.
    if (data)
        memcpy(appBlock + at, data, size);
    else
        memset(appBlock + at, 0, size);
}

void ksDispList::dropPayload(int i)
{
    // Zero-size and already removed slots have no payload, so there is nothing to close up.
    uint8_t *p = payloadOf(i);
    if (!p)
        return;
    const int size = kElems[elemType(i) - KSDL_TRANSLATE].size;
    const int at = int(p - appBlock);
    // Closes the gap: the bytes after the dropped payload move down by its size. Example: payloads
    // at 0 (12 bytes) and 12 (16 bytes); dropping the first moves the 16 bytes to 0, and the
    // stored 13 becomes 1.
    memmove(p, p + size, size_t(appLen - at - size));
    appLen -= size;
    // Clearing the slot first keeps the loop from shifting it: its 0 reads as offset -1, which is
    // never greater than at.
    payloadAt->set(i, nullptr);
    for (int j = 0; j < payloadAt->getNum(); j++) {
        const intptr_t o = reinterpret_cast<intptr_t>((*payloadAt)[j]);
        if (o - 1 > at)
            payloadAt->set(j, reinterpret_cast<void *>(o - size));
    }
}

s_ksGeoSet *ksDispList::newAppRecord(pfGeoSet *gset)
{
    auto *rec = static_cast<s_ksGeoSet *>(ksCalloc(sizeof(s_ksGeoSet), ksGetSharedArena()));
    // On allocation failure addElem stores a null record; getElem then returns null and the buffer
    // copies skip the slot.
    if (!rec)
        return nullptr;
    rec->gset = gset;
    // Each list that plays the set holds it, so removing it from one list
    // never deletes what another still plays.
    if (gset)
        pfRef(gset);
    _ksMakeKSSetAttrLists(rec);
    return rec;
}

void ksDispList::freeAppRecord(s_ksGeoSet *rec)
{
    // Drops the reference newAppRecord took, then frees the record itself; null is ignored.
    if (!rec)
        return;
    if (rec->gset)
        pfUnref(rec->gset);
    _ksFreeKSSet(rec, 0);
}

// Kept as the system has it: nesting removes a list's own draw callbacks
// and un-nesting does not put them back.
void ksDispList::nest(ksDispList *child)
{
    // While the flag is set, later addChan calls on the child take on-request mode whatever mode
    // is asked for.
    child->nested = 1;
    for (int i = 0; i < child->chans->getNum(); i++) {
        auto *r = static_cast<s_ksDListChan *>((*child->chans)[i]);
        // Only pre- and post-draw records had a draw callback; the cull callback stays, so the
        // child still culls per channel.
        if (r->mode == KSDL_PREDRAW || r->mode == KSDL_POSTDRAW)
            r->chan->remFunc(r->mode, draw, r);
    }
    for (int i = 0; i < child->newChans->getNum(); i++)
        static_cast<s_ksDListChan *>((*child->newChans)[i])->mode = KSDL_ONREQUEST;
    // The child gets every channel of this list, so it has a record and copies when this list
    // plays it; addChan ignores channels it already has.
    for (int i = 0; i < chans->getNum(); i++)
        child->addChan(static_cast<s_ksDListChan *>((*chans)[i])->chan, KSDL_ONREQUEST);
    for (int i = 0; i < newChans->getNum(); i++)
        child->addChan(static_cast<s_ksDListChan *>((*newChans)[i])->chan, KSDL_ONREQUEST);
    subLists->add(child);
}

int ksDispList::addElem(ksDListElemType type, void *data)
{
    if (!knownType(type)) {
        ksNotify(KS_NFY_WARN, 0, "ksAddDListElem: unknown type \"%d\"\n", int(type));
        // -3 is the only refusal code: unknown type, a null child or a cycle.
        return -3;
    }
    if (type == KSDL_DLIST) {
        auto *child = static_cast<ksDispList *>(data);
        // A list that holds itself would be played without end.
        if (!child || reaches(child, this)) {
            ksNotify(KS_NFY_WARN, 0, "ksAddDListElem: a display list cannot hold itself");
            return -3;
        }
    }
    // The index is the count before the append, so it names the new slot; removed slots are never
    // reused.
    const int index = getNumElem();
    if (type == KSDL_GEOSET) {
        elemData->add(newAppRecord(static_cast<pfGeoSet *>(data)));
    } else if (type == KSDL_DLIST) {
        nest(static_cast<ksDispList *>(data));
        elemData->add(data);
    } else {
        elemData->add(data);
    }
    elemTypes->add(reinterpret_cast<void *>(intptr_t(type)));
    captureAppBuf(type, data);
    // Bit 0 tells the next update to mark every buffer dirty and to recompute appLen.
    changed |= 1;
    return index;
}

void ksDispList::releaseElem(int i)
{
    // Releases what the slot owns: a geoset record is freed, and a nested child is un-nested
    // unless another slot still holds it.
    const int t = elemType(i);
    void *d = (*elemData)[i];
    if (t == KSDL_GEOSET) {
        freeAppRecord(static_cast<s_ksGeoSet *>(d));
    } else if (t == KSDL_DLIST && d) {
        auto *child = static_cast<ksDispList *>(d);
        subLists->remove(child);
        // Still an element elsewhere in this list: it stays nested.
        bool again = false;
        for (int j = 0; j < getNumElem(); j++)
            if (j != i && elemType(j) == KSDL_DLIST && (*elemData)[j] == d)
                again = true;
        if (again)
            subLists->add(child);
        else
            child->nested = 0;
    }
}

int ksDispList::remElem(int i)
{
    // An out-of-range index is ignored and still returns 0.
    if (i < 0 || i >= getNumElem())
        return 0;
    releaseElem(i);
    // Must run before the type is overwritten, since dropPayload reads elemType(i) for the size;
    // releaseElem likewise reads the data before it is nulled.
    dropPayload(i);
    elemData->set(i, nullptr);
    // The slot stays, so later indexes, including those queued in the buffers' pending lists, keep
    // pointing at the same elements.
    elemTypes->set(i, reinterpret_cast<void *>(intptr_t(KSDL_REMOVED)));
    changed |= 1;
    return 0;
}

int ksDispList::replaceElem(int i, ksDListElemType type, void *data)
{
    // Every refusal returns -3. A removed slot counts as size 0, so only zero-size types can take
    // its place.
    if (i < 0 || i >= getNumElem() || !knownType(type))
        return -3;
    const int old = elemType(i);
    // Example: KSDL_TX can become KSDL_RZ, since both have 4 bytes, but not KSDL_TRANSLATE, which
    // has 12.
    const int oldSize = knownType(old) ? kElems[old - KSDL_TRANSLATE].size : 0;
    // The buffer copies keep the slot's payload room: another size would
    // read or write past it.
    if (oldSize != kElems[type - KSDL_TRANSLATE].size)
        return -3;
    if (type == KSDL_DLIST && (!data || reaches(static_cast<ksDispList *>(data), this)))
        return -3;
    void *entry = data;
    // The new record is made before the old one is freed, so the slot is never left without one.
    if (type == KSDL_GEOSET)
        entry = newAppRecord(static_cast<pfGeoSet *>(data));
    if (old == KSDL_GEOSET)
        freeAppRecord(static_cast<s_ksGeoSet *>((*elemData)[i]));
    elemData->set(i, entry);
    elemTypes->set(i, reinterpret_cast<void *>(intptr_t(type)));
    // Every copy takes the new element at its next rebuild; the current
    // one at once.
    dirtyBufs |= allBufs();
    // updateElem also copies the caller's data into the captured payload, since the payload bytes
    // are not rewritten here.
    updateElem(i);
    return i;
}

void ksDispList::clearElems()
{
    // Channels and the payload block's memory are kept; only the elements, their records and the
    // nesting go.
    for (int i = 0; i < getNumElem(); i++)
        if (elemType(i) == KSDL_GEOSET)
            freeAppRecord(static_cast<s_ksGeoSet *>((*elemData)[i]));
    for (int i = 0; i < subLists->getNum(); i++)
        static_cast<ksDispList *>((*subLists)[i])->nested = 0;
    elemTypes->reset();
    elemData->reset();
    payloadAt->reset();
    subLists->reset();
    appLen = 0;
}

int ksDispList::reset()
{
    // Setting the change bit makes the next update rebuild every buffer copy with no elements.
    clearElems();
    changed |= 1;
    return 0;
}

// ---------------------------------------------------------------- channels

s_ksDListChan *ksDispList::findRecord(ksList *list, ksChannel *chan)
{
    // A linear search by channel pointer that returns the first match or null.
    for (int i = 0; i < list->getNum(); i++) {
        auto *r = static_cast<s_ksDListChan *>((*list)[i]);
        if (r->chan == chan)
            return r;
    }
    return nullptr;
}

int ksDispList::addChan(ksChannel *chan, int mode)
{
    // A null or already attached channel, whether configured or waiting, returns 0 with no new
    // record; -2 means the allocation failed.
    if (!chan || findRecord(chans, chan) || findRecord(newChans, chan))
        return 0;
    auto *r = static_cast<s_ksDListChan *>(ksCalloc(sizeof(s_ksDListChan), ksGetSharedArena()));
    if (!r)
        return -2;
    r->chan = chan;
    r->dlist = this;
    // A nested list's channels are always on-request, so only the list that holds it draws it.
    r->mode = nested ? KSDL_ONREQUEST : mode;
    // Nested lists get the channel too, so each has a record when this list plays it.
    for (int i = 0; i < subLists->getNum(); i++)
        static_cast<ksDispList *>((*subLists)[i])->addChan(chan, KSDL_ONREQUEST);
    newChans->add(r);
    // Otherwise the record waits in newChans until configureAll or the list's first update.
    if (systemConfigured())
        return configure();
    return 0;
}

int ksDispList::removeCallbacks(s_ksDListChan *r)
{
    // The cull callback is always registered; a draw callback only for pre- and post-draw records.
    // The result is that of the last remFunc.
    int result = r->chan->remFunc(KS_CHAN_POSTCULL_FUNC, cull, r);
    if (r->mode == KSDL_PREDRAW || r->mode == KSDL_POSTDRAW)
        result = r->chan->remFunc(r->mode, draw, r);
    return result;
}

int ksDispList::remChan(ksChannel *chan)
{
    int result = 0;
    for (int i = chans->getNum() - 1; i >= 0; i--) {
        auto *r = static_cast<s_ksDListChan *>((*chans)[i]);
        if (r->chan != chan)
            continue;
        // The record moves to oldChans rather than being freed, because the cull and draw
        // processes may still be reading its buffers; retireChans frees it once no buffer can
        // reach it.
        chans->remove(i);
        // Marks every buffer's snapshot of the channels as stale, so each drops the record when it
        // is next renewed.
        staleChanBufs = allBufs();
        oldChans->add(r);
        result = removeCallbacks(r);
    }
    // A record still waiting has no copies and no callbacks yet.
    for (int i = newChans->getNum() - 1; i >= 0; i--) {
        auto *r = static_cast<s_ksDListChan *>((*newChans)[i]);
        if (r->chan == chan) {
            newChans->remove(i);
            ksFree(r);
        }
    }
    // 0 when the channel was not attached to this list.
    return result;
}

int ksDispList::getNumChan() const
{
    // Counts configured records only; channels still waiting in newChans are not counted, and
    // getChan and getDChan do not see them.
    return chans->getNum();
}

ksChannel *ksDispList::getChan(int i) const
{
    return getChan(i, nullptr);
}

ksChannel *ksDispList::getChan(int i, int *mode) const
{
    if (i < 0 || i >= chans->getNum()) {
        // -1 marks an index out of range.
        if (mode)
            *mode = -1;
        return nullptr;
    }
    auto *r = static_cast<s_ksDListChan *>((*chans)[i]);
    if (mode)
        *mode = r->mode;
    return r->chan;
}

s_ksDListChan *ksDispList::getDChan(ksChannel *chan) const
{
    return findRecord(chans, chan);
}

void ksDispList::setSortCentre(float x, float y, float z)
{
    // update copies the centre into the buffers only while sortMode is nonzero; setupDChan copies
    // it always.
    sortCentre[0] = x;
    sortCentre[1] = y;
    sortCentre[2] = z;
}

// ---------------------------------------------------------------- properties, copies

int ksDispList::setProp(int token, float value)
{
    if (token != KSDL_ENABLED)
        return ksCommon::setProp(token, value);
    // Only 1 enables; any other value disables.
    const int v = _ksPropInt(value);
    setEnabled(v);
    ksList *on = enabledList();
    if (v == 1) {
        if (on && on->getIndex(this) < 0)
            on->add(this);
    } else {
        if (on)
            on->remove(this);
        // Disabling clears the flag in every buffer copy at once, because a disabled list gets no
        // update to carry it; cull then marks the copies culled.
        for (int i = 0; i < chans->getNum(); i++) {
            auto *r = static_cast<s_ksDListChan *>((*chans)[i]);
            for (s_ksDListBuf *b : r->buf)
                if (b)
                    b->enabled = 0;
        }
    }
    // Nested lists take the same value, so disabling a parent also disables its children.
    for (int i = 0; i < subLists->getNum(); i++)
        static_cast<ksDispList *>((*subLists)[i])->setProp(KSDL_ENABLED, value);
    return 0;
}

float ksDispList::getProp(int token)
{
    if (token == KSDL_ENABLED)
        return static_cast<float>(getEnabled());
    return ksCommon::getProp(token);
}

void ksDispList::localCopy(const ksDispList &src)
{
    // Assigning a list to itself does nothing.
    if (&src == this)
        return;
    clearElems();
    numBufs = src.numBufs;
    for (int i = 0; i < src.getNumElem(); i++) {
        const int t = src.elemType(i);
        // Other element data stays shared with the source: the same caller pointers and the same
        // nested lists.
        void *d = (*src.elemData)[i];
        // The copy makes its own geoset records: each list frees only what
        // it made.
        if (t == KSDL_GEOSET)
            d = newAppRecord(d ? static_cast<s_ksGeoSet *>(d)->gset : nullptr);
        elemData->add(d);
        elemTypes->add(reinterpret_cast<void *>(intptr_t(t)));
    }
    for (int i = 0; i < src.subLists->getNum(); i++)
        subLists->add((*src.subLists)[i]);
    // The block is grown to the source's size first, and the payload bytes and offsets are copied
    // only when they fit.
    if (appBlockSize < src.appBlockSize) {
        if (uint8_t *grown = static_cast<uint8_t *>(ksRecalloc(appBlock, size_t(src.appBlockSize)))) {
            appBlock = grown;
            appBlockSize = src.appBlockSize;
        }
    }
    if (appBlockSize >= src.appLen) {
        memcpy(appBlock, src.appBlock, size_t(src.appLen));
        appLen = src.appLen;
        *payloadAt = *src.payloadAt;
    }
    // The list's own channels are released first; then the source's configured and waiting
    // channels are added with their modes.
    for (int i = chans->getNum() - 1; i >= 0; i--)
        remChan(static_cast<s_ksDListChan *>((*chans)[i])->chan);
    chans->reset();
    for (int i = 0; i < src.chans->getNum(); i++) {
        auto *r = static_cast<s_ksDListChan *>((*src.chans)[i]);
        addChan(r->chan, r->mode);
    }
    for (int i = 0; i < src.newChans->getNum(); i++) {
        auto *r = static_cast<s_ksDListChan *>((*src.newChans)[i]);
        addChan(r->chan, r->mode);
    }
    changed |= 1;
    // Done last, so the enabled registry and the flags of the new buffer copies follow the source.
    setProp(KSDL_ENABLED, static_cast<float>(src.getEnabled()));
}

ksDispList &ksDispList::operator=(const ksDispList &src)
{
    // The base part is copied first, then the elements and channels.
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

ksCommon &ksDispList::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // Any other class gets a warning and leaves this list unchanged.
    if (src.getId() != KS_DLIST_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return *this = static_cast<const ksDispList &>(src);
}

void ksDispList::printBody()
{
    ksCommon::printBody();
    for (int i = 0; i < getNumElem(); i++) {
        const int t = elemType(i);
        void *d = (*elemData)[i];
        const char *name = type2Name(t);
        // Each slot is printed, removed ones included, so the printed positions match the element
        // indexes.
        printf("\t%s[0x%lx]", name ? name : "(removed)", _ksAddr(d));
        if (t == KSDL_DLIST && d) {
            const char *n = static_cast<ksDispList *>(d)->getName();
            printf("  '%s'", n ? n : "");
        }
        printf("\n");
    }
    // Only configured channels are printed.
    printf("\tAttached channels: %d\n", chans->getNum());
    for (int i = 0; i < chans->getNum(); i++) {
        auto *r = static_cast<s_ksDListChan *>((*chans)[i]);
        const char *n = r->chan->getName();
        printf("\t    '%s' [0x%lx]\n", n ? n : "", _ksAddr(r->chan));
    }
    fflush(stdout);
}

// ------------------------------------------------------------------ ADF

int ksDispList::installAdf()
{
    // The class has no keyword to look it up by: one registration per
    // process.
    static bool installed = false;
    if (installed)
        return 0;
    installed = true;
    // Registers "displist" with one string argument, read by defineAdf.
    ksAddScanClass("displist", KS_DLIST_CLASS, defineAdf, 1, KS_ARG_STRING);
    return 0;
}

int ksDispList::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // Any other token is a registration error and returns -1.
    if (token != KS_DLIST_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "ksDefineDList: Internal definition error [%d]", token);
        return -1;
    }
    ksDispList *dl = ksNewDList();
    if (!dl) {
        _ksAdfFault("ksDefineDList: Can't make display list");
        return -2;
    }
    // A missing or null argument gives the list an empty name.
    dl->setName(argc >= 1 && args[0].s ? args[0].s : "");
    return 0;
}

// ------------------------------------------------------------ registration

void _ksRegisterDLists(void)
{
    // The layer calls initClass first and configureAll when the system configures; findHook looks
    // lists up by name.
    const ksLayerClassHooks h = {ksDispList::initClass, ksDispList::configureAll, nullptr, findHook};
    _ksLayerClass(KS_LAYER_DLIST, &h);
}

// ----------------------------------------------------------------- flat

ksDispList *ksNewDList(void)
{
    // Constructs an enabled list that registers itself; the flat calls below forward to the
    // methods, and none of them checks dl for null.
    return new ksDispList(nullptr);
}
ksDispList *ksNewDListCopy(const ksDispList *src)
{
    // A null source gives the same result as ksNewDList.
    return new ksDispList(src);
}
ksDispList *ksFindDList(const char *name)
{
    return ksDispList::find(name);
}
int ksGetNumDList(void)
{
    return ksDispList::getNum();
}
ksDispList *ksGetDList(int i)
{
    return ksDispList::get(i);
}
int ksAddDListElem(ksDispList *dl, int type, void *data)
{
    // The int type is cast without a check; addElem refuses unknown values with -3.
    return dl->addElem(static_cast<ksDListElemType>(type), data);
}
int ksGetDListNumElem(ksDispList *dl)
{
    return dl->getNumElem();
}
void *ksGetDListElem(ksDispList *dl, int i, int *type)
{
    return dl->getElem(i, type);
}
int ksRemDListElem(ksDispList *dl, int i)
{
    return dl->remElem(i);
}
int ksReplaceDListElem(ksDispList *dl, int i, int type, void *data)
{
    return dl->replaceElem(i, static_cast<ksDListElemType>(type), data);
}
int ksUpdateDListElem(ksDispList *dl, int i)
{
    return dl->updateElem(i);
}
int ksResetDList(ksDispList *dl)
{
    return dl->reset();
}
int ksAddDListChan(ksDispList *dl, ksChannel *chan, int mode)
{
    return dl->addChan(chan, mode);
}
int ksRemDListChan(ksDispList *dl, ksChannel *chan)
{
    return dl->remChan(chan);
}
int ksGetDListNumChan(ksDispList *dl)
{
    return dl->getNumChan();
}
ksChannel *ksGetDListChan(ksDispList *dl, int i)
{
    // Sees configured channels only.
    return dl->getChan(i);
}
void ksDListVol(ksDispList *dl, ksVolume *vol)
{
    // The cull process reads the volume to skip the list when it lies outside the channel; null
    // turns that test off.
    dl->setVol(vol);
}
ksVolume *ksGetDListVol(ksDispList *dl)
{
    return dl->getVol();
}
