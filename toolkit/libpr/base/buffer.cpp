/*
 * Gives each new updatable object the next id from a shared counter, and keeps per buffer a table
 * from id to that buffer's copy; lookups go through the current or application buffer.
 */
#include "buffer.h"

#include <atomic>

pfBuffer *_pfCurrentBuffer;
pfBuffer *_pfAppBuffer;

namespace {
// Only the application process makes new objects; the other processes make
// copies that carry the ids they are given.
std::atomic<int32_t> nextId;
} // namespace

pfUpdatable::pfUpdatable() : id(nextId.fetch_add(1, std::memory_order_relaxed)) {}

pfUpdatable::pfUpdatable(int32_t sameId) : id(sameId) {}

pfUpdatable::~pfUpdatable() = default;

pfBuffer::pfBuffer() : idTable(64) {}

pfBuffer::~pfBuffer() = default;

void pfBuffer::select(void)
{
    _pfCurrentBuffer = this;
}

void pfBuffer::enter(pfUpdatable *copy)
{
    if (copy && copy->getId() >= 0)
        idTable.set(copy->getId(), copy);
}

pfUpdatable *pfBuffer::getCopy(int32_t id) const
{
    // An id outside the table, negative ones included, finds no copy rather than reading past the
    // array.
    if (id < 0 || id >= idTable.count)
        return nullptr;
    return idTable.array[id];
}

pfUpdatable *_pfCurBufferCopy(int32_t id)
{
    return _pfCurrentBuffer ? _pfCurrentBuffer->getCopy(id) : nullptr;
}

pfUpdatable *_pfAppBufferCopy(int32_t id)
{
    if (_pfAppBuffer) {
        // A copy in the application buffer wins; with none there, the current buffer is asked
        // instead.
        if (pfUpdatable *u = _pfAppBuffer->getCopy(id))
            return u;
    }
    return _pfCurBufferCopy(id);
}
