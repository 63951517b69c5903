// Display lists across the stages: per-channel buffer copies made and
// refreshed by the application, culled and depth-sorted in the cull
// process, played into OpenGL in the draw process.
#include "dlist.h"
#include "dlistlocal.h"

#include "channel.h"
#include "ksgsetcopy.h"
#include "system.h"

#include "pfpipeline.h"
#include "prfog.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prmath.h"
#include "prmem.h"
#include "prstate.h"
#include "prxform.h"
#include "stageflat.h"
#include "stagework.h"
#include "statetok.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>

class ksFog;
class pfFog;

// The toolkit fog of a framework fog; the environment layer, when linked,
// gives the real one. Without it a fog element plays nothing.
__attribute__((weak)) pfFog *ksGetPfFog(ksFog *)
{
    return nullptr;
}

namespace {
// Zero-filled until _ksDListVolHooks is called; a null hook skips its shape.
ksDListVolHooks volHooks;
// When null, buffer queries go to the kernel service, and only once the system is configured.
int (*bufInfo)(int);

// The depth sort's ranges (cull process) and the fog stack (draw
// process): each used by one process only.
float *ranges;
// Capacity in bytes, grown in 200-byte steps; each element needs 4 bytes.
int rangeCap;
// Fogs pushed by KSDL_PUSHFOG and popped by KSDL_POPFOG. The stack lives on across drawElemOGL
// calls, so it is shared by every list drawn in the process.
ksList *fogStack;

// Tags for the owned list, which stores a tag and then the object, in pairs.
enum { kOwnedState = 1, kOwnedGSet = 2 };
constexpr int kRangeStep = 200;

// Element indexes and types are kept as integers in pointer slots; these two convert them.
intptr_t word(void *p)
{
    return reinterpret_cast<intptr_t>(p);
}
void *asWord(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

template <class T>
T field(const void *p, int i)
{
    T v;
    memcpy(&v, static_cast<const uint8_t *>(p) + i * sizeof(T), sizeof v);
    return v;
}

int payloadSize(int type)
{
    // Unknown and removed types give 0 here without the debug notice getElemSize would print.
    return type >= KSDL_TRANSLATE && type <= KSDL_CLIPPLANEOFF ? ksDispList::getElemSize(type) : 0;
}

s_ksDListBuf *newCopy(int blockSize)
{
    // The copy is allocated in the shared arena, where the cull and draw processes read it.
    auto *c = static_cast<s_ksDListBuf *>(ksCalloc(sizeof(s_ksDListBuf), ksGetSharedArena()));
    if (!c)
        return nullptr;
    c->types = new ksList(50);
    c->data = new ksList(50);
    c->owned = new ksList(50);
    c->pending = new ksList(50);
    c->order = new ksList(50);
    c->block = static_cast<uint8_t *>(ksCalloc(size_t(blockSize), ksGetSharedArena()));
    // When the block allocation fails, blockSize is 0: growBlock never grows it, and copyBuf
    // leaves every payload entry null.
    c->blockSize = c->block ? blockSize : 0;
    return c;
}

// The block grown by whole factors until it holds `need` bytes.
void growBlock(s_ksDListBuf *c, int need)
{
    if (c->blockSize >= need || c->blockSize <= 0)
        return;
    // Example: 1024 bytes and a need of 1500 give a factor of 2, so the block becomes 2048 bytes.
    const int factor = (need + c->blockSize - 1) / c->blockSize;
    if (auto *grown = static_cast<uint8_t *>(ksRecalloc(c->block, size_t(c->blockSize) * factor))) {
        c->block = grown;
        c->blockSize *= factor;
    }
}

void releaseOwned(s_ksDListBuf *c)
{
    // Geoset records were stored without a reference and are freed directly; state copies lose the
    // reference own took, through pfUnrefDelete.
    for (int i = 0; i + 1 < c->owned->getNum(); i += 2) {
        void *p = (*c->owned)[i + 1];
        if (word((*c->owned)[i]) == kOwnedGSet)
            _ksFreeKSSet(static_cast<s_ksGeoSet *>(p), 0);
        else
            pfUnrefDelete(p);
    }
    c->owned->reset();
}

// A state copy is referenced while the buffer holds it: the draw's global
// state takes and drops references on what it applies, and an unreferenced
// copy would be deleted under the buffer the first time it is dropped.
void own(s_ksDListBuf *c, int kind, void *p)
{
    if (kind != kOwnedGSet)
        pfRef(p);
    c->owned->add(asWord(kind));
    c->owned->add(p);
}

pfMatrix toMatrix(const float m[16])
{
    pfMatrix r;
    // The 16 floats are taken in order into the matrix rows.
    memcpy(r.mat, m, sizeof r.mat);
    return r;
}

void cross(const float a[3], const float b[3], float out[3])
{
    // Computed into locals before out is written, so out may be one of the inputs.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float normalise(float v[3])
{
    // Returns the length before normalising, which billboard keeps as an axis scale; a zero vector
    // is left as it is and gives 0.
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
    return len;
}

bool systemConfigured()
{
    return ksCommon::gSystem && ksCommon::gSystem->getState();
}
} // namespace

int _ksDListBufCount(void)
{
    int n = -1;
    if (bufInfo)
        n = bufInfo(KS_MPBUF_COUNT);
    else if (systemConfigured())
        n = ksGetMPBufInfo(KS_MPBUF_COUNT);
    // Any value outside 1 to 4, including no answer, gives 4. Example: 3 stays 3, while 0 or 6
    // becomes 4.
    return n >= 1 && n <= KS_DLIST_MAX_BUFS ? n : KS_DLIST_MAX_BUFS;
}

int _ksDListBufIndex(int which)
{
    int b = -1;
    if (bufInfo)
        b = bufInfo(which);
    else if (systemConfigured())
        b = ksGetMPBufInfo(which);
    // An index outside 0 to 3 gives 0, so before configuration every stage reads and writes buffer
    // 0.
    return b >= 0 && b < KS_DLIST_MAX_BUFS ? b : 0;
}

int _ksDListIdleBufs(void)
{
    int idle = -1;
    if (bufInfo)
        idle = bufInfo(KS_MPBUF_IDLE);
    else if (systemConfigured())
        idle = ksGetMPBufInfo(KS_MPBUF_IDLE);
    // A bitmask of idle buffers; a negative or missing answer gives 0, meaning no buffer is idle.
    return idle > 0 ? idle : 0;
}

void _ksDListBufInfoHook(int (*fn)(int which))
{
    bufInfo = fn;
}

void _ksDListVolHooks(const ksDListVolHooks *hooks)
{
    // A null table clears all three hooks.
    volHooks = hooks ? *hooks : ksDListVolHooks{};
}

int _ksDListRangeCapacity(void)
{
    return rangeCap;
}

// ------------------------------------------------------------ application side

int ksDispList::configureAll()
{
    // Registers the two application passes once the system exists, then configures every list;
    // returns the number of lists.
    if (ksCommon::gSystem) {
        ksCommon::gSystem->addFunc(KS_POSTFRAME_FUNC, postFrameUpdateAll, nullptr);
        ksCommon::gSystem->addFunc(KS_PRESYNC_FUNC, preSyncUpdateAll, nullptr);
    }
    for (int i = 0; i < getNum(); i++)
        get(i)->configure();
    return getNum();
}

int ksDispList::configure()
{
    const int n = _ksDListBufCount();
    // chanBuf only grows when the buffer count rises; existing snapshot lists are kept.
    for (int i = numBufs; i < n; i++)
        if (!chanBuf[i])
            chanBuf[i] = new ksList(4);
    numBufs = n;
    // Each waiting record gets its copies and callbacks before it joins chans, and every buffer's
    // snapshot is marked for renewal.
    for (int i = 0; i < newChans->getNum(); i++) {
        auto *r = static_cast<s_ksDListChan *>((*newChans)[i]);
        setupDChan(r);
        chans->add(r);
        staleChanBufs = allBufs();
    }
    newChans->reset();
    configured = 1;
    return 0;
}

void ksDispList::setupDChan(s_ksDListChan *r)
{
    for (int i = 0; i < numBufs; i++) {
        // A copy that fails to allocate leaves that buffer null, and every stage skips a null
        // copy.
        s_ksDListBuf *c = newCopy(1024);
        if (!c)
            continue;
        growBlock(c, appLen);
        *c->types = *elemTypes;
        c->enabled = getEnabled() == 1;
        memcpy(c->centre, sortCentre, sizeof c->centre);
        r->buf[i] = c;
        copyBuf(c);
    }
    // Cull runs on every record; only pre- and post-draw records draw themselves, and on-request
    // records are drawn through drawDList or by the list that holds them.
    r->chan->addFunc(KS_CHAN_POSTCULL_FUNC, cull, r);
    if (r->mode == KSDL_PREDRAW || r->mode == KSDL_POSTDRAW)
        r->chan->addFunc(r->mode, draw, r);
    for (int i = 0; i < subLists->getNum(); i++)
        static_cast<ksDispList *>((*subLists)[i])->addChan(r->chan, KSDL_ONREQUEST);
}

void ksDispList::copyBuf(s_ksDListBuf *c)
{
    c->data->reset();
    c->order->reset();
    int at = 0;
    for (int i = 0; i < getNumElem(); i++) {
        const int t = elemType(i);
        void *d = (*elemData)[i];
        void *entry = nullptr;
        const int size = payloadSize(t);
        if (size > 0) {
            // Payloads are packed in element order. Example: TX and then COLOR put entry 0 at
            // block + 0 and entry 1 at block + 4; a payload that does not fit leaves a null entry,
            // which draw skips.
            if (at + size <= c->blockSize) {
                entry = c->block + at;
                if (const uint8_t *src = payloadOf(i))
                    memcpy(entry, src, size_t(size));
                at += size;
            }
        } else {
            switch (t) {
            case KSDL_GEOSET:
                if (d) {
                    // The copy makes its own toolkit geoset record and owns it, so freeing the
                    // list's record never touches what this buffer plays.
                    s_ksGeoSet *rec = _ksMakeKSSet(static_cast<s_ksGeoSet *>(d)->gset);
                    if (rec)
                        own(c, kOwnedGSet, rec);
                    entry = rec;
                }
                break;
            case KSDL_GEOSETREF:
            // Shared pointers: the caller's geoset and the nested list are played as they are.
            case KSDL_DLIST: entry = d; break;
            case KSDL_GEOSTATE:
                if ((entry = _ksNewPfStateCopy(d)))
                    own(c, kOwnedState, entry);
                break;
            case KSDL_FOG:
                if (d && (entry = _ksNewPfStateCopy(ksGetPfFog(static_cast<ksFog *>(d)))))
                    own(c, kOwnedState, entry);
                break;
            default: break;
            }
        }
        c->data->add(entry);
        c->order->add(asWord(i));
    }
}

void ksDispList::buildBuf(s_ksDListChan *r)
{
    // Only the copy of the application's current buffer is rebuilt; the other buffers may be in
    // use by cull or draw.
    s_ksDListBuf *c = r->buf[_ksDListBufIndex(KS_MPBUF_APP)];
    if (!c)
        return;
    // Releases the objects made for the last build before copyBuf makes new ones.
    releaseOwned(c);
    *c->types = *elemTypes;
    growBlock(c, appLen);
    copyBuf(c);
}

void ksDispList::freeBuf(s_ksDListChan *r)
{
    for (s_ksDListBuf *&c : r->buf) {
        if (!c)
            continue;
        releaseOwned(c);
        ksDelList(c->types);
        ksDelList(c->data);
        ksDelList(c->owned);
        ksDelList(c->pending);
        ksDelList(c->order);
        if (c->block)
            ksFree(c->block);
        ksFree(c);
        c = nullptr;
    }
}

void ksDispList::remDChan(s_ksDListChan *r)
{
    // Callers must be sure that no buffer's snapshot still holds the record.
    oldChans->remove(r);
    freeBuf(r);
    ksFree(r);
}

void ksDispList::retireChans(int b)
{
    if (oldChans->getNum() == 0)
        return;
    // A removed channel's record goes once no buffer can reach it: each
    // buffer either filled again by an update here (its snapshot of the
    // channels renewed) or seen idle. An idle buffer's snapshot is renewed
    // at once. Waiting for the application to fill every buffer kept the
    // records of buffers it had no need of for minutes, and a disabled
    // list, which has no updates, kept them for good.
    const int idle = _ksDListIdleBufs() & allBufs() & ~(b >= 0 ? 1 << b : 0);
    // Idle buffers with stale snapshots are renewed here, because no update may run in them soon.
    for (int i = 0; i < numBufs; i++)
        if ((idle & staleChanBufs & (1 << i)) && chanBuf[i]) {
            *chanBuf[i] = *chans;
            staleChanBufs &= ~(1 << i);
        }
    for (int i = oldChans->getNum() - 1; i >= 0; i--) {
        auto *r = static_cast<s_ksDListChan *>((*oldChans)[i]);
        r->releasedBufs |= idle;
        // Example with 3 buffers, b = 1 and idle mask 0b101: a record at 0b000 becomes 0b101,
        // which is not all, then takes bit 1 to make 0b111, and is freed on the next call.
        if (r->releasedBufs == allBufs())
            remDChan(r);
        else if (b >= 0)
            r->releasedBufs |= 1 << b;
    }
}

int ksDispList::update()
{
    const int b = _ksDListBufIndex(KS_MPBUF_APP);
    // Configures first so that records added before the system was ready join chans.
    if (!configured)
        configure();
    retireChans(b);
    // A structural change dirties every buffer, and appLen is recomputed from the current
    // elements.
    if (changed & 1) {
        dirtyBufs |= allBufs();
        changed &= ~1;
        appLen = getBufSize();
    }
    for (int i = 0; i < chans->getNum(); i++) {
        auto *r = static_cast<s_ksDListChan *>((*chans)[i]);
        if (dirtyBufs & (1 << b))
            buildBuf(r);
        s_ksDListBuf *c = r->buf[b];
        if (!c)
            continue;
        // Replays element updates that came while this buffer belonged to another stage; walked
        // backwards because entries are removed as they are played.
        for (int k = c->pending->getNum() - 1; k >= 0; k--) {
            const int index = int(word((*c->pending)[k]));
            doUpdateElem(r, index);
            c->pending->remove(k);
        }
        c->enabled = getEnabled() == 1;
        if (sortMode != 0)
            memcpy(c->centre, sortCentre, sizeof c->centre);
    }
    // Clearing only this buffer's bit lets each other buffer rebuild when it next becomes the
    // application's.
    dirtyBufs &= ~(1 << b);
    // The nested-play check reads this snapshot in the draw process, so it is renewed only while
    // the buffer is the application's.
    if (staleChanBufs & (1 << b)) {
        staleChanBufs &= ~(1 << b);
        if (chanBuf[b])
            *chanBuf[b] = *chans;
    }
    setChangeFlags(0);
    changed = 0;
    return 0;
}

void ksDispList::preSyncUpdateAll(void *, void *)
{
    ksList *on = _ksDListEnabled();
    for (int i = 0; on && i < on->getNum(); i++)
        static_cast<ksDispList *>((*on)[i])->update();
    // A disabled list is not updated, but the records of the channels it
    // lost still go.
    for (int i = 0; i < getNum(); i++) {
        ksDispList *dl = get(i);
        // Retiring with -1 counts only idle buffers as released.
        if (dl->oldChans->getNum() > 0 && dl->getEnabled() != 1)
            dl->retireChans(-1);
    }
}

void ksDispList::postFrameUpdateAll(void *, void *)
{
    // Only rebuilds copies still dirty for the current buffer; pending replays and change
    // processing are left to update.
    const int b = _ksDListBufIndex(KS_MPBUF_APP);
    ksList *on = _ksDListEnabled();
    for (int i = 0; on && i < on->getNum(); i++) {
        auto *dl = static_cast<ksDispList *>((*on)[i]);
        if (!dl->configured)
            dl->configure();
        if (dl->dirtyBufs & (1 << b)) {
            dl->dirtyBufs &= ~(1 << b);
            for (int k = 0; k < dl->chans->getNum(); k++)
                dl->buildBuf(static_cast<s_ksDListChan *>((*dl->chans)[k]));
        }
    }
}

int ksDispList::updateElem(int i)
{
    if (i < 0 || i >= getNumElem())
        return -3;
    // A pending structural change is applied first, so the copies have a slot for every element.
    if (changed & 1)
        update();
    // The captured payload follows too, so a later rebuild shows what the
    // caller sent last, not what the element was added with.
    const int t = elemType(i);
    if (uint8_t *p = payloadOf(i))
        if (void *src = (*elemData)[i])
            memcpy(p, src, size_t(payloadSize(t)));
    // The current buffer is written at once; each other buffer queues the index, once, for update
    // to replay. Example with 3 buffers and current 0: index i is written to buffer 0 and queued
    // in buffers 1 and 2.
    const int b = _ksDListBufIndex(KS_MPBUF_APP);
    for (int k = 0; k < chans->getNum(); k++) {
        auto *r = static_cast<s_ksDListChan *>((*chans)[k]);
        doUpdateElem(r, i);
        for (int j = 0; j < numBufs; j++) {
            s_ksDListBuf *c = r->buf[j];
            if (!c)
                continue;
            if (j == b)
                c->pending->remove(asWord(i));
            else if (c->pending->getIndex(asWord(i)) < 0)
                c->pending->add(asWord(i));
        }
    }
    return 0;
}

void ksDispList::doUpdateElem(s_ksDListChan *r, int i)
{
    s_ksDListBuf *c = r->buf[_ksDListBufIndex(KS_MPBUF_APP)];
    if (!c || i < 0 || i >= getNumElem())
        return;
    auto entry = [&]() { return i < c->data->getNum() ? (*c->data)[i] : nullptr; };
    void *dst = entry();
    // A null entry, such as one for an element added after the last build, makes the copy rebuild
    // once; if the entry is still null the update is dropped.
    if (!dst) {
        buildBuf(r);
        dst = entry();
        if (!dst)
            return;
    }
    const int t = elemType(i);
    void *src = (*elemData)[i];
    // A replaced element of the same payload size plays as its new type.
    c->types->set(i, asWord(t));
    const int size = payloadSize(t);
    // Payload types copy the caller's bytes into the copy's block slot.
    if (size > 0) {
        if (src)
            memcpy(dst, src, size_t(size));
        return;
    }
    switch (t) {
    case KSDL_GEOSET: _ksUpdateGSet(static_cast<s_ksGeoSet *>(dst), static_cast<s_ksGeoSet *>(src)); break;
    case KSDL_GEOSTATE: _ksCopyPfState(dst, src); break;
    case KSDL_FOG:
        if (src)
            if (pfFog *f = ksGetPfFog(static_cast<ksFog *>(src)))
                pfCopy(dst, f);
        break;
    case KSDL_GEOSETREF:
    // Shared pointers are replaced rather than copied into.
    case KSDL_DLIST: c->data->set(i, src); break;
    default: break;
    }
}

// ------------------------------------------------------------------ cull

void ksDispList::cull(void *chanObj, void *record)
{
    auto *chan = static_cast<ksChannel *>(chanObj);
    auto *r = static_cast<s_ksDListChan *>(record);
    // Runs in the cull process as the channel's post-cull callback and reads the cull buffer's
    // copy.
    const int b = _ksDListBufIndex(KS_MPBUF_CULL);
    s_ksDListBuf *c = r->buf[b];
    if (!c)
        return;
    if (!c->enabled) {
        c->culled = 1;
        return;
    }
    ksDispList *dl = r->dlist;
    int inside = 1;
    pfChannel *pf = chan->getPf();
    if (dl->volume && pf) {
        // The value read decides the test: 202 tries the cylinder hook, 203 the sphere hook, and
        // anything else, or a shape hook that returns 0, falls through to the box hook.
        const int type = int(ksGetProp(dl->volume, 2000));
        float v[8] = {};
        if (type == 202 && volHooks.cyl && volHooks.cyl(dl->volume, v)) {
            _pfCylinder cyl;
            cyl.center.set(v[0], v[1], v[2]);
            cyl.radius = v[3];
            cyl.axis.set(v[4], v[5], v[6]);
            cyl.halfLength = v[7];
            inside = pfChanContainsCyl(pf, &cyl);
        } else if (type == 203 && volHooks.sphere && volHooks.sphere(dl->volume, v)) {
            _pfSphere s;
            s.center.set(v[0], v[1], v[2]);
            s.radius = v[3];
            inside = pfChanContainsSphere(pf, &s);
        } else if (volHooks.box && volHooks.box(dl->volume, v)) {
            _pfBox box;
            box.min.set(v[0], v[1], v[2]);
            box.max.set(v[3], v[4], v[5]);
            inside = pfChanContainsBox(pf, &box);
        }
    }
    // Without a volume, a toolkit channel or a hook that answers, inside stays 1 and the list is
    // drawn.
    if (inside == 0) {
        c->culled = 1;
        return;
    }
    c->culled = 0;
    // Bit 1 of sortMode turns the depth sort on.
    if (dl->sortMode & 2)
        depthSort(chan, r);
}

void ksDispList::depthSort(ksChannel *chan, s_ksDListChan *r)
{
    const int b = _ksDListBufIndex(KS_MPBUF_CULL);
    s_ksDListBuf *c = r->buf[b];
    if (!c)
        return;
    const int n = c->order->getNum();
    if (!ranges) {
        ranges = static_cast<float *>(ksCalloc(kRangeStep, ksGetSharedArena()));
        rangeCap = ranges ? kRangeStep : 0;
    }
    if (!ranges)
        return;
    // Example: 60 elements need 240 bytes, which rounds up to a capacity of 400.
    if (4 * n > rangeCap) {
        // Whole multiples of the first 200 bytes.
        const int cap = (4 * n + kRangeStep - 1) / kRangeStep * kRangeStep;
        auto *grown = static_cast<float *>(ksRecalloc(ranges, size_t(cap)));
        if (!grown)
            return;
        ranges = grown;
        rangeCap = cap;
    }
    float view[16];
    chan->getViewMat(view);
    // The eye position is taken from the translation part of the view matrix, elements 12 to 14.
    const float *eye = view + 12;
    for (int k = 0; k < n; k++) {
        const int e = int(word((*c->order)[k]));
        ranges[k] = 0;
        // Only nested lists get a range, taken from the centre in their own cull-buffer copy for
        // this channel; every other element gets 0.
        if (e >= c->types->getNum() || word((*c->types)[e]) != KSDL_DLIST)
            continue;
        auto *child = static_cast<ksDispList *>((*c->data)[e]);
        if (!child || !child->configured)
            continue;
        s_ksDListChan *cr = child->getDChan(chan);
        if (!cr || !cr->buf[b])
            continue;
        const float *p = cr->buf[b]->centre;
        ranges[k] = ksGet3DRng(p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]);
    }
    // A bubble sort, farthest first, that stops when a pass makes no swap. Example: ranges 0, 5, 9
    // for order 0, 1, 2 give order 2, 1, 0; elements with range 0 keep their relative order at the
    // end.
    for (int p = 0; p < n - 1; p++) {
        bool swapped = false;
        for (int j = 0; j < n - 1 - p; j++) {
            if (ranges[j] < ranges[j + 1]) {
                std::swap(ranges[j], ranges[j + 1]);
                void *a = (*c->order)[j];
                c->order->set(j, (*c->order)[j + 1]);
                c->order->set(j + 1, a);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

// ------------------------------------------------------------------ draw

void ksDispList::draw(void *chanObj, void *record)
{
    auto *chan = static_cast<ksChannel *>(chanObj);
    auto *r = static_cast<s_ksDListChan *>(record);
    ksDispList *dl = r->dlist;
    if (!dl->configured)
        return;
    // Runs in the draw process, reading the draw buffer's copy.
    s_ksDListBuf *c = r->buf[_ksDListBufIndex(KS_MPBUF_DRAW)];
    if (!c)
        return;
    // When the list is culled and its first element is a fog, fog is turned off instead of drawn.
    if (c->culled != 1)
        drawElemOGL(chan, r);
    else if (dl->getNumElem() > 0 && dl->elemType(0) == KSDL_FOG)
        pfDisable(PFENABLE_FOG);
}

int ksDispList::drawDList(ksChannel *chan)
{
    // Returns 0 only when the channel is not configured on this list; 1 even when the list is
    // culled or disabled.
    s_ksDListChan *r = getDChan(chan);
    if (!r)
        return 0;
    draw(chan, r);
    return 1;
}

namespace {
void billboard(ksChannel *chan, int option, int pushDepth, int &extra)
{
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_MODELVIEW);
    float v16[16], c16[16];
    chan->getViewMat(v16);
    glGetFloatv(GL_MODELVIEW_MATRIX, c16);
    // W is the current modelview times T; its translation is compared with the view's to find the
    // direction d toward the viewer.
    const pfMatrix V = toMatrix(v16), C = toMatrix(c16);
    const pfMatrix A(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    const pfMatrix T = A * V;
    pfMatrix W = C * T;
    // When the two positions lie within 0.005 on every axis, d would have no direction, so the
    // matrix is left as it is.
    if (std::fabs(W[3][0] - V[3][0]) <= 0.005f && std::fabs(W[3][1] - V[3][1]) <= 0.005f &&
        std::fabs(W[3][2] - V[3][2]) <= 0.005f) {
        glMatrixMode(GLenum(mode));
        return;
    }
    float d[3] = {V[3][0] - W[3][0], V[3][1] - W[3][1], V[3][2] - W[3][2]};
    normalise(d);
    float x[3] = {W[0][0], W[0][1], W[0][2]};
    float y[3] = {W[1][0], W[1][1], W[1][2]};
    float z[3] = {W[2][0], W[2][1], W[2][2]};
    // The axis lengths are kept so that the rotated axes get back their original scale below.
    const float sx = normalise(x), sy = normalise(y), sz = normalise(z);
    const float u[3] = {V[2][0], V[2][1], V[2][2]};
    // Option 0 keeps x and rebuilds z from x and d; option 1 keeps y and rebuilds x from y and the
    // view's z axis; option 2 keeps z; option 3 sets y to d. Any other option warns and keeps the
    // axes.
    switch (option) {
    case 0:
        cross(x, d, z);
        normalise(z);
        cross(z, x, y);
        normalise(y);
        break;
    case 1:
        cross(y, u, x);
        normalise(x);
        cross(x, y, z);
        normalise(z);
        break;
    case 2:
        cross(d, z, x);
        normalise(x);
        cross(z, x, y);
        normalise(y);
        break;
    case 3:
        memcpy(y, d, sizeof y);
        cross(y, u, x);
        normalise(x);
        cross(x, y, z);
        normalise(z);
        break;
    default:
        ksNotify(KS_NFY_WARN, 0, "ksDispList::drawElem: unknown billboard rotation option \"0x%x\n",
                 static_cast<unsigned>(option));
        break;
    }
    for (int k = 0; k < 3; k++) {
        W[0][k] = x[k] * sx;
        W[1][k] = y[k] * sy;
        W[2][k] = z[k] * sz;
    }
    // With no push of its own open in this list, billboard pushes one and counts it in extra,
    // which drawElemOGL pops at the end.
    if (pushDepth == 0) {
        pfPushMatrix();
        extra++;
    }
    pfMatrix inv;
    inv.invertFull(T);
    pfLoadMatrix(inv);
    pfMultMatrix(W);
    glMatrixMode(GLenum(mode));
}

void clipPlanes(const void *d, bool on)
{
    // The payload's first int32 is a mask of planes 0 to 5; a mask of 5 switches planes 0 and 2.
    const int mask = field<int32_t>(d, 0);
    for (int i = 0; i < 6; i++)
        if (mask & (1 << i)) {
            if (on)
                glEnable(GLenum(GL_CLIP_PLANE0 + i));
            else
                glDisable(GLenum(GL_CLIP_PLANE0 + i));
        }
}
} // namespace

void ksDispList::drawElemOGL(ksChannel *chan, s_ksDListChan *r)
{
    s_ksDListBuf *c = r->buf[_ksDListBufIndex(KS_MPBUF_DRAW)];
    if (!c)
        return;
    if (!fogStack)
        fogStack = new ksList(4);
    int pushDepth = 0, extra = 0;
    // Plays in the order permutation, which the depth sort may have changed, reading each slot by
    // its element index.
    const int n = c->order->getNum();
    for (int k = 0; k < n; k++) {
        const int e = int(word((*c->order)[k]));
        if (e < 0 || e >= c->types->getNum() || e >= c->data->getNum())
            continue;
        const int t = int(word((*c->types)[e]));
        void *d = (*c->data)[e];
        const bool needsData = payloadSize(t) > 0 || t == KSDL_GEOSET || t == KSDL_GEOSETREF ||
                               t == KSDL_GEOSTATE || t == KSDL_DLIST;
        // Entries whose type needs data but whose copy is null are skipped; fog elements play even
        // with no fog copy.
        if (needsData && !d)
            continue;
        switch (t) {
        case KSDL_TRANSLATE: pfTranslate(field<float>(d, 0), field<float>(d, 1), field<float>(d, 2)); break;
        case KSDL_TX: pfTranslate(field<float>(d, 0), 0, 0); break;
        case KSDL_TY: pfTranslate(0, field<float>(d, 0), 0); break;
        case KSDL_TZ: pfTranslate(0, 0, field<float>(d, 0)); break;
        case KSDL_SCALE: pfScale(field<float>(d, 0), field<float>(d, 1), field<float>(d, 2)); break;
        case KSDL_SX: pfScale(field<float>(d, 0), 1, 1); break;
        case KSDL_SY: pfScale(1, field<float>(d, 0), 1); break;
        case KSDL_SZ: pfScale(1, 1, field<float>(d, 0)); break;
        case KSDL_ROTATE:
            // Rotates about Y first, then X, then Z, using payload floats 1, 0 and 2.
            pfRotate(1, field<float>(d, 1));
            pfRotate(0, field<float>(d, 0));
            pfRotate(2, field<float>(d, 2));
            break;
        case KSDL_RX: pfRotate(0, field<float>(d, 0)); break;
        case KSDL_RY: pfRotate(1, field<float>(d, 0)); break;
        case KSDL_RZ: pfRotate(2, field<float>(d, 0)); break;
        case KSDL_BILLBOARD: billboard(chan, field<int32_t>(d, 0), pushDepth, extra); break;
        case KSDL_PUSHMAT:
            pfPushMatrix();
            pushDepth++;
            break;
        case KSDL_POPMAT:
            pfPopMatrix();
            pushDepth--;
            break;
        case KSDL_PUSHIDENT: pfPushIdentMatrix(); break;
        case KSDL_LOADMAT: pfLoadMatrix(toMatrix(static_cast<const float *>(d))); break;
        case KSDL_MULTMAT: pfMultMatrix(toMatrix(static_cast<const float *>(d))); break;
        case KSDL_LOADINFPROJMAT:
        case KSDL_UNLOADINFPROJMAT: {
            float m[16];
            chan->getProjMat(m);
            pfMatrix M = toMatrix(m);
            if (t == KSDL_LOADINFPROJMAT) {
                // Near plane at 30, far at about 500,000 units, whatever
                // the channel's own clipping distances.
                M[2][2] = -1.00012f;
                M[3][2] = -60.0036f;
            }
            pfLoadMatrix(M);
            break;
        }
        case KSDL_MMODEVIEW: glMatrixMode(GL_MODELVIEW); break;
        case KSDL_MMODETEX: glMatrixMode(GL_TEXTURE); break;
        case KSDL_MMODEPROJ: glMatrixMode(GL_PROJECTION); break;
        case KSDL_ORTHO:
            glOrtho(field<float>(d, 0), field<float>(d, 1), field<float>(d, 2), field<float>(d, 3),
                    field<float>(d, 4), field<float>(d, 5));
            break;
        case KSDL_ORTHO2: gluOrtho2D(field<float>(d, 0), field<float>(d, 1), field<float>(d, 2), field<float>(d, 3)); break;
        case KSDL_PERSP: {
            // The second float is divided by the first to give the aspect: 45 and 90 give an
            // aspect of 2.
            const double a = field<float>(d, 0), b = field<float>(d, 1);
            gluPerspective(a, b / a, field<float>(d, 2), field<float>(d, 3));
            break;
        }
        case KSDL_GEOSET:
            if (pfGeoSet *g = static_cast<s_ksGeoSet *>(d)->gset)
                pfDrawGSet(g);
            break;
        case KSDL_GEOSETREF: pfDrawGSet(static_cast<pfGeoSet *>(d)); break;
        case KSDL_PUSHSTATE: pfPushState(); break;
        case KSDL_POPSTATE: pfPopState(); break;
        case KSDL_BASICSTATE: pfBasicState(); break;
        case KSDL_GEOSTATE: pfApplyGState(static_cast<pfGeoState *>(d)); break;
        case KSDL_PUSHFOG:
            // Only pushes when a fog is current; a pop on an empty stack does nothing.
            if (pfFog *f = pfGetCurFog())
                fogStack->add(f);
            break;
        case KSDL_FOG:
            pfEnable(PFENABLE_FOG);
            if (d)
                pfApplyFog(static_cast<pfFog *>(d));
            break;
        case KSDL_POPFOG:
            if (fogStack->getNum() > 0) {
                const int last = fogStack->getNum() - 1;
                pfApplyFog(static_cast<pfFog *>((*fogStack)[last]));
                fogStack->remove(last);
            }
            break;
        case KSDL_COLOR: {
            float rgba[4];
            memcpy(rgba, d, sizeof rgba);
            glColor4fv(rgba);
            break;
        }
        case KSDL_CLEAR: {
            float rgba[4];
            // The clear colour is the current GL colour, for example one set by an earlier
            // KSDL_COLOR.
            glGetFloatv(GL_CURRENT_COLOR, rgba);
            glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            break;
        }
        case KSDL_BACKFACETRUE:
        case KSDL_BACKFACEFALSE: {
            GLint face = GL_BACK;
            glGetIntegerv(GL_CULL_FACE_MODE, &face);
            // TRUE adds back-face culling and keeps any front culling; FALSE drops back culling
            // but keeps front culling on.
            const bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
            if (t == KSDL_BACKFACETRUE) {
                glCullFace(front ? GL_FRONT_AND_BACK : GL_BACK);
                glEnable(GL_CULL_FACE);
            } else if (front) {
                glCullFace(GL_FRONT);
                glEnable(GL_CULL_FACE);
            } else {
                glDisable(GL_CULL_FACE);
            }
            break;
        }
        case KSDL_ZBUFFERTRUE: glEnable(GL_DEPTH_TEST); break;
        case KSDL_ZBUFFERFALSE: glDisable(GL_DEPTH_TEST); break;
        case KSDL_ZFUNCTION: glDepthFunc(GLenum(field<int32_t>(d, 0))); break;
        case KSDL_ZWRITEMASK: glDepthMask(GLboolean(field<int32_t>(d, 0) != 0)); break;
        // The reference value is stored as an integer and passed as a float.
        case KSDL_AFUNCTION: glAlphaFunc(GLenum(field<int32_t>(d, 0)), float(field<int32_t>(d, 1))); break;
        case KSDL_BLENDFUNCTION: glBlendFunc(GLenum(field<int32_t>(d, 0)), GLenum(field<int32_t>(d, 1))); break;
        case KSDL_DLIST: {
            auto *child = static_cast<ksDispList *>(d);
            const int b = _ksDListBufIndex(KS_MPBUF_DRAW);
            ksList *mine = r->dlist->chanBuf[b];
            ksList *theirs = child->chanBuf[b];
            // The child plays only when this record is in this list's draw-buffer snapshot, the
            // child is enabled and configured, and the child has a snapshot for the buffer.
            if (!mine || mine->getIndex(r) < 0 || child->getEnabled() != 1 || !child->configured || !theirs)
                break;
            if (s_ksDListChan *cr = findRecord(theirs, chan))
                draw(chan, cr);
            break;
        }
        case KSDL_CLIPPLANE0:
        case KSDL_CLIPPLANE1:
        case KSDL_CLIPPLANE2:
        case KSDL_CLIPPLANE3:
        case KSDL_CLIPPLANE4:
        case KSDL_CLIPPLANE5: {
            const double eq[4] = {field<float>(d, 0), field<float>(d, 1), field<float>(d, 2), field<float>(d, 3)};
            glClipPlane(GLenum(GL_CLIP_PLANE0 + (t - KSDL_CLIPPLANE0)), eq);
            break;
        }
        case KSDL_CLIPPLANEON: clipPlanes(d, true); break;
        case KSDL_CLIPPLANEOFF: clipPlanes(d, false); break;
        default: break;
        }
    }
    // Pops only the matrices billboard pushed; pushes from KSDL_PUSHMAT are left to the list's own
    // pops.
    for (int i = 0; i < extra; i++)
        pfPopMatrix();
}
