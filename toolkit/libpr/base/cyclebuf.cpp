/*
 * Keeps each pfCycleBuffer as an array of pfCycleMemory copies, one per index set by config, each
 * stamped with the frame of its last change. A process picks its copy with setCurIndex and marks
 * writes with changed, which queues the buffer on changedList. frame then copies each listed
 * buffer's remembered previous-index copy into the current one until all stamps agree, and lists
 * this frame's changes only after that pass. config must run before any buffer is made, and the
 * copy count stays fixed while buffers exist; the two lists are guarded by pfRefLock when it is
 * set.
 */
#include "cyclebuf.h"

#include "arenas.h"
#include "lock.h"
#include "notify.h"
#include "type.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

pfType *pfCycleMemory::classType;
pfType *pfCycleBuffer::classType;
int _pfCurCBufIndex;

namespace {
// Copies per buffer, set by config; while it is 0 the constructor refuses to build a buffer.
int numCopies;
int frameCount;
// The copy index in use when the current frame's first setCurIndex came, and the frame in which it
// was remembered.
int prevIndex = -1;
int prevIndexFrame = -1;
// Buffers with copies; while any exist the number of copies is fixed.
int liveBuffers;
// The process that last ran config; 0 before any config, which lets destroy through in every
// process.
pid_t configPid;
// Buffers whose copies may still differ, and buffers changed this frame.
// Never freed: buffers may be deleted during program exit.
std::vector<pfCycleBuffer *> *propagating;
std::vector<pfCycleBuffer *> *changedList;

void lockLists(void)
{
    // Without pfRefLock the lists go unguarded.
    if (pfRefLock)
        _pfSetLock(pfRefLock);
}

void unlockLists(void)
{
    if (pfRefLock)
        _pfUnsetLock(pfRefLock);
}

bool contains(const std::vector<pfCycleBuffer *> *v, const pfCycleBuffer *b)
{
    // A null list contains nothing.
    return v && std::find(v->begin(), v->end(), b) != v->end();
}

void eraseAll(std::vector<pfCycleBuffer *> *v, const pfCycleBuffer *b)
{
    if (v)
        v->erase(std::remove(v->begin(), v->end(), b), v->end());
}
} // namespace

// ------------------------------------------------------------ pfCycleMemory

void pfCycleMemory::init(void)
{
    if (classType)
        return;
    pfMemory::init();
    classType = new pfType(pfMemory::classType, "pfCycleMemory", 1);
}

pfCycleMemory::pfCycleMemory(pfCycleBuffer *o) : owner(o), frameStamp(-1)
{
    static_assert(sizeof(pfCycleMemory) % 16 == 0, "a copy's data must stay 16-byte aligned");
    type = classType;
    // The data area after the header starts zeroed, so every copy begins equal.
    memset(getData(), 0, size);
}

pfCycleMemory::~pfCycleMemory() = default;

void *pfCycleMemory::getData(void) const
{
    // The data follows the header directly, in the same allocation made by new (size, arena).
    return const_cast<char *>(reinterpret_cast<const char *>(this)) + sizeof(pfCycleMemory);
}

// ------------------------------------------------------------ pfCycleBuffer

void pfCycleBuffer::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfCycleBuffer");
}

pfCycleBuffer::pfCycleBuffer(size_t size) : copies(nullptr)
{
    type = classType;
    if (numCopies <= 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfCycleBuffer: Must first call pfCBuffer::config before creating any pfCycleBuffers.");
        return;
    }
    void *arena = getArena();
    // On a failed copy the earlier ones are deleted and copies stays null, which every method
    // treats as a buffer without data.
    auto **c = static_cast<pfCycleMemory **>(pfMemory::calloc(static_cast<size_t>(numCopies), sizeof(pfCycleMemory *), arena));
    if (!c)
        return;
    for (int i = 0; i < numCopies; i++) {
        c[i] = new (size, arena) pfCycleMemory(this);
        if (!c[i]) {
            for (int j = 0; j < i; j++)
                c[j]->checkDelete();
            pfMemory::free(c);
            return;
        }
    }
    copies = c;
    // Only buffers whose copies were all built count, so config may change the copy count again
    // once each of them is deleted.
    liveBuffers++;
    lockLists();
    // A new buffer's copies all carry stamp -1, so the first frame pass finds them agreeing and
    // drops the buffer.
    propagating->push_back(this);
    unlockLists();
}

pfCycleBuffer::~pfCycleBuffer()
{
    lockLists();
    // Unlisting comes first so frame never reaches copies that are being deleted.
    eraseAll(propagating, this);
    eraseAll(changedList, this);
    unlockLists();
    if (!copies)
        return;
    for (int i = 0; i < numCopies; i++) {
        // A copy someone still holds outlives its buffer.
        copies[i]->owner = nullptr;
        copies[i]->checkDelete();
    }
    pfMemory::free(copies);
    copies = nullptr;
    liveBuffers--;
}

void pfCycleBuffer::destroy(void)
{
    // The lists that name the buffer are the configuring process's own: a
    // deletion anywhere else would leave them naming freed memory.
    if (configPid != 0 && getpid() != configPid) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfCycleBuffer::destroy() Only the application process may delete a pfCycleBuffer");
        return;
    }
    pfObject::destroy();
}

int pfCycleBuffer::config(int n)
{
    if (n <= 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCycleBuffer::config() Bad number of buffers %d", n);
        return 0;
    }
    // Existing buffers have copy arrays of the old length.
    if (liveBuffers > 0 && n != numCopies) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfCycleBuffer::config() Cannot change the number of buffers from %d to %d while pfCycleBuffers exist",
                 numCopies, n);
        return 0;
    }
    numCopies = n;
    configPid = getpid();
    if (!propagating) {
        propagating = new std::vector<pfCycleBuffer *>;
        changedList = new std::vector<pfCycleBuffer *>;
        propagating->reserve(32);
        changedList->reserve(32);
    }
    return 1;
}

int pfCycleBuffer::getConfig(void)
{
    return numCopies;
}

pfCycleMemory *pfCycleBuffer::getCMem(int index) const
{
    if (!copies || index < 0 || index >= numCopies)
        return nullptr;
    return copies[index];
}

void *pfCycleBuffer::getCurData(void) const
{
    pfCycleMemory *c = getCMem(_pfCurCBufIndex);
    return c ? c->getData() : nullptr;
}

void pfCycleBuffer::changed(void)
{
    pfCycleMemory *c = getCMem(_pfCurCBufIndex);
    // A second change in the same frame needs no new entry.
    if (!c || c->frameStamp == frameCount)
        return;
    // The lists are this process's own; a change queued anywhere else
    // would never be carried forward.
    if (getpid() != configPid) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfCycleBuffer::changed() Only the application process may change a pfCycleBuffer");
        return;
    }
    c->frameStamp = frameCount;
    lockLists();
    if (!contains(changedList, this))
        changedList->push_back(this);
    // Taken off propagating so this frame's pass skips it; frame appends changedList only after
    // its pass, so the change starts moving at the next call.
    eraseAll(propagating, this);
    unlockLists();
}

void pfCycleBuffer::init(void *data)
{
    if (!copies || !data)
        return;
    for (int i = 0; i < numCopies; i++)
        if (copies[i]->getData() != data)
            memcpy(copies[i]->getData(), data, copies[i]->getSize());
}

bool pfCycleBuffer::agrees(void) const
{
    // Each stamp is checked against copy 0; a single copy always agrees.
    for (int i = 1; i < numCopies; i++)
        if (copies[i]->frameStamp != copies[0]->frameStamp)
            return false;
    return true;
}

int pfCycleBuffer::frame(void)
{
    if (propagating) {
        size_t i = 0;
        while (i < propagating->size()) {
            pfCycleBuffer *b = (*propagating)[i];
            // src is null while prevIndex is -1 (before any setCurIndex); dst is null when the
            // current index is out of range, which keeps the buffer listed untouched.
            pfCycleMemory *src = b->getCMem(prevIndex);
            pfCycleMemory *dst = b->getCMem(_pfCurCBufIndex);
            if (!dst) {
                i++;
                continue;
            }
            // Example: copies stamped 5 and -1, previous index 0, current 1: copy 1 takes copy 0's
            // data and stamp 5, both agree, and the buffer leaves the list.
            if (src && src->frameStamp != dst->frameStamp) {
                dst->frameStamp = src->frameStamp;
                memcpy(dst->getData(), src->getData(), dst->getSize());
            }
            if (b->agrees())
                propagating->erase(propagating->begin() + static_cast<long>(i));
            else
                i++;
        }
        propagating->insert(propagating->end(), changedList->begin(), changedList->end());
        changedList->clear();
    }
    return frameCount++;
}

int pfCycleBuffer::setCurIndex(int index)
{
    const int previous = prevIndexFrame;
    // Only a frame's first call remembers the index then in use, so later calls keep the copy
    // frame reads from. Example: frameCount 7, prevIndexFrame 6, index 2: setCurIndex(0) remembers
    // 2 and returns 6; setCurIndex(1) then keeps 2 and returns 7.
    if (prevIndexFrame != frameCount) {
        prevIndexFrame = frameCount;
        prevIndex = _pfCurCBufIndex;
    }
    _pfCurCBufIndex = index;
    return previous;
}

int pfCycleBuffer::getCurIndex(void)
{
    return _pfCurCBufIndex;
}

pfCycleBuffer *pfCycleBuffer::getCBuffer(void *data)
{
    if (!data)
        return nullptr;
    // The header recognition only reads memory the program owns, so the
    // place a copy's header would have is safe to test.
    const char *h = static_cast<const char *>(data) - sizeof(pfCycleMemory);
    pfMemory *m = pfMemory::getMemory(h);
    // Only a pfCycleMemory whose header starts exactly there counts; its owner is null once its
    // buffer is gone.
    if (!m || reinterpret_cast<const char *>(m) != h || !m->isExactType(pfCycleMemory::classType))
        return nullptr;
    return static_cast<pfCycleMemory *>(m)->getCBuffer();
}

int pfCycleBuffer::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Any parentCopy result other than 2 is returned as is; only 2 goes on to copy the data.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfCycleBuffer *>(src);
    if (!copies || !s->copies)
        return copies == s->copies ? 1 : 0;
    // Only copy 0 is measured, as all copies of one buffer are built with the same size.
    if (copies[0]->getSize() < s->copies[0]->getSize())
        return 0;
    for (int i = 0; i < numCopies; i++) {
        memcpy(copies[i]->getData(), s->copies[i]->getData(), s->copies[i]->getSize());
        // Stamps come along, so the destination's copies differ exactly where the source's do.
        copies[i]->frameStamp = s->copies[i]->frameStamp;
    }
    // Copies taken from a source still being carried forward differ too.
    lockLists();
    if (!agrees() && !contains(propagating, this) && !contains(changedList, this))
        propagating->push_back(this);
    unlockLists();
    return 1;
}

int pfCycleBuffer::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r)
        return r;
    auto a = reinterpret_cast<uintptr_t>(this);
    auto b = reinterpret_cast<uintptr_t>(other);
    // Address order breaks ties, so two distinct buffers never compare equal.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int pfCycleBuffer::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    // A null prefix or file falls back to an empty prefix or stderr.
    fprintf(file ? file : stderr, "%spfCycleBuffer: 0x%lx\n", prefix ? prefix : "",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    return 1;
}

pfType *pfGetCBufferClassType(void)
{
    return pfCycleBuffer::classType;
}

pfType *pfGetCMemClassType(void)
{
    return pfCycleMemory::classType;
}
