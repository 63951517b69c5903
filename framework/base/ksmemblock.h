// The 16-byte header in front of every framework block, for the holders
// that share a block (they raise its count here) and for the tests.
#ifndef KS_MEMBLOCK_H
#define KS_MEMBLOCK_H

#include <atomic>
#include <cstdint>

struct ksBlockHeader {
    uint32_t total;                 // requested size + 16
    std::atomic<int32_t> refCount;  // 1 when made; the block goes at 0
    uint32_t arena;                 // index into the framework's arena table, 0 = heap
    uint32_t magic;                 // 40579 while the block is live
};
static_assert(sizeof(ksBlockHeader) == 16, "framework block header is 16 bytes");

constexpr uint32_t KS_BLOCK_MAGIC = 40579; // 0x9E83

// The header of a framework block, or null when `data` is not one. Reads
// nothing outside memory this process owns: heap blocks are known by
// address, arena blocks only inside a registered arena.
ksBlockHeader *_ksBlockHeader(const void *data);
// The arena of a table slot (slot 0, the heap, gives null).
void *_ksArenaOfIndex(int index);

// What letting go of one reference to a block came to.
enum ksBlockDrop {
    KS_DROP_NULL,    // no block given
    KS_DROP_FOREIGN, // not a framework block (bad magic)
    KS_DROP_HELD,    // others still hold it
    KS_DROP_LAST,    // that was the last reference: the caller frees it
};
// Takes one reference off `block` in one atomic step, so two processes
// letting go at once never both see the count they would free at, nor
// lose a decrement. *header is the block's header when there is one.
inline ksBlockDrop _ksDropBlockRef(void *block, ksBlockHeader **header)
{
    *header = nullptr;
    if (!block)
        return KS_DROP_NULL;
    ksBlockHeader *h = _ksBlockHeader(block);
    if (!h)
        return KS_DROP_FOREIGN;
    *header = h;
    return h->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 ? KS_DROP_LAST : KS_DROP_HELD;
}

#endif
