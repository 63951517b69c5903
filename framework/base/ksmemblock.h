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

#endif
