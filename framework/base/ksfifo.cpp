/*
 * Keeps a bounded ring of item pointers whose slot array is allocated in the shared arena. A lock
 * is made only when a semaphore arena is given; add, get and print run under it. nextAdd and
 * nextGet wrap modulo size, and queued tells a full ring from an empty one. The flat functions
 * answer -3 or null for a null handle.
 */
#include "ksfifo.h"

#include "arena.h"
#include "lock.h"

#include <atomic>
#include <cstdio>

// Size is raised to at least 1 so the modulo steps never divide by zero; n = 0 gives one slot.
ksFifo::ksFifo(int n, void *sema)
    : ksNode(KS_FIFO_CLASS), nextGet(0), nextAdd(0), size(n < 1 ? 1 : n), queued(0), slots(nullptr),
      lck(nullptr), semaArena(sema)
{
    slots = static_cast<void **>(ksMalloc(static_cast<size_t>(size) * sizeof(void *), ksGetSharedArena()));
    if (!slots)
        size = 0; // refuses every item rather than writing nowhere
    if (semaArena)
        lck = plNewLock(static_cast<plArena *>(semaArena));
}

ksFifo::~ksFifo()
{
    if (slots)
        ksFree(slots);
    if (lck)
        plFreeLock(static_cast<plArena *>(semaArena), lck);
    slots = nullptr;
    lck = nullptr;
}

bool ksFifo::lock()
{
    // Without a lock this always succeeds; a failed acquire makes add answer -1 and get answer
    // null.
    return !lck || plLockAcquire(lck);
}

void ksFifo::unlock()
{
    if (lck)
        plLockRelease(lck);
}

int ksFifo::add(void *item)
{
    if (!lock())
        return -1;
    int r = -1;
    // With size 3 and queued 3 the ring is full even though nextAdd equals nextGet.
    if (queued < size) {
        slots[nextAdd] = item;
        nextAdd = (nextAdd + 1) % size;
        queued++;
        r = 0;
    }
    unlock();
    return r;
}

void *ksFifo::get()
{
    if (!lock())
        return nullptr;
    void *item = nullptr;
    // An empty ring answers null, the same as a queued null item.
    if (queued > 0) {
        item = slots[nextGet];
        nextGet = (nextGet + 1) % size;
        queued--;
    }
    unlock();
    return item;
}

int ksFifo::getNum() const
{
    return queued.load(std::memory_order_relaxed);
}

void ksFifo::print(const char *label)
{
    if (!lock())
        return;
    printf("\tprinting fifo 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    if (label)
        printf(":%s", label);
    printf(" {\n");
    printf("\tarraysize = %d\n", size);
    printf("\tnextadd   = %d\n", nextAdd);
    printf("\tnextget   = %d\n", nextGet);
    printf("\tgetNum    = %d\n", queued.load());
    printf("}\n");
    fflush(stdout);
    unlock();
}

ksFifo *ksNewFifo(int size, void *semaArena)
{
    return new ksFifo(size, semaArena);
}

void ksDelFifo(ksFifo *fifo)
{
    delete fifo;
}

int ksAddFifoItem(ksFifo *fifo, void *item)
{
    return fifo ? fifo->add(item) : -3;
}

void *ksGetFifoItem(ksFifo *fifo)
{
    return fifo ? fifo->get() : nullptr;
}

int ksGetFifoSize(const ksFifo *fifo)
{
    return fifo ? fifo->getSize() : -3;
}

int ksGetNumFifoItem(const ksFifo *fifo)
{
    return fifo ? fifo->getNum() : -3;
}
