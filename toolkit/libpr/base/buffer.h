// The process buffers' id tables, as far as the typed id lists need them.
// A pfUpdatable keeps one 32-bit id in every process; each buffer maps an
// id to that buffer's copy of the object. The frame pipeline later builds
// its full buffers (pending updates, merges, deletions) on this shape.
#ifndef PF_BUFFER_H
#define PF_BUFFER_H

#include "memory.h"
#include "typedlist.h"

#include <cstdint>

class pfUpdatable : public pfObject {
public:
    // A new object takes the next unused id.
    pfUpdatable();
    // A copy made for another buffer carries the id of the object it
    // stands for.
    explicit pfUpdatable(int32_t sameId);
    ~pfUpdatable() override;

    int32_t getId(void) const { return id; }

protected:
    int32_t id;
};

class pfBuffer {
public:
    // Buffers live in the shared arena: every process reads the
    // application buffer's table.
    static void *operator new(size_t size) noexcept { return pfStruct::malloc(size); }
    static void operator delete(void *p) { pfStruct::free(p); }

    pfBuffer();
    ~pfBuffer();
    pfBuffer(const pfBuffer &) = delete;
    pfBuffer &operator=(const pfBuffer &) = delete;

    // Makes this the calling process's buffer (_pfCurrentBuffer).
    void select(void);
    // Records `copy` as this buffer's copy of the object with its id.
    void enter(pfUpdatable *copy);
    // This buffer's copy of the object with `id`, or null when the buffer
    // has none or does not know the id.
    pfUpdatable *getCopy(int32_t id) const;

    // Entry i is this buffer's copy of the object whose id is i.
    pfUpdatablePList idTable;
};

// The calling process's buffer: an ordinary global, so each forked process
// has its own.
extern pfBuffer *_pfCurrentBuffer;
// The application process's buffer, the same one for every process.
extern pfBuffer *_pfAppBuffer;

#endif
