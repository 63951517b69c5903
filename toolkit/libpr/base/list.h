// The toolkit's general list: a reference-counted object holding a growable
// array of untyped pointers, or working on an array that its owner supplies.
// Elements are void* (8 bytes): the constructors accept 4 as
// "pointer-sized" because every caller says 4, and report 8.
#ifndef PF_LIST_H
#define PF_LIST_H

#include "memory.h"

#include <cstdint>

class pfList : public pfObject {
public:
    // Elements are pointers, so a slot is pointer-sized whatever the caller
    // calls it; callers still say 4, the size of a pointer where the toolkit
    // began.
    static constexpr int EltSize = static_cast<int>(sizeof(void *));
    // The largest array whose byte count a block header can record.
    static constexpr int64_t MaxArrayLen = UINT32_MAX / sizeof(void *);

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfList();
    pfList(int eltSize, int n);
    // Fixed-size form: the owner attaches its array later with setFixedArray.
    pfList(int eltSize, int n, void *array);
    ~pfList() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    void setArrayLen(int n);
    void setNum(int n);
    void set(int i, void *elt);
    void setFixedArray(void *array, int n);
    void reset(void);
    void combine(const pfList *a, const pfList *b);
    void add(void *elt);
    void insert(int i, void *elt);
    int search(const void *elt) const;
    int remove(const void *elt);
    void removeIndex(int i);
    int move(int i, void *elt);
    int fastRemove(const void *elt);
    int replace(const void *oldElt, void *newElt);
    void grow(void);

    // With referenced elements on, the list holds one reference on every
    // block in its array (the slots past the count included) and lets go
    // of it when the slot is overwritten, emptied or the list goes: the
    // elements then live at least as long as they are listed. Switching it
    // on takes references on what the array already holds; off releases
    // them without deleting anything.
    // With references on, every non-null slot holds one, released with
    // unrefDelete when overwritten, removed or reset.
    void setRefElements(int on);
    int getRefElements(void) const { return (flags & RefElts) != 0; }

    int getNum(void) const { return count; }
    int getArrayLen(void) const { return arrayLen; }
    int getEltSize(void) const { return eltSize; }
    void **getArray(void) const { return array; }
    // Reads any slot of the array, in use or not; null outside it.
    void *get(int i) const { return (i >= 0 && i < arrayLen) ? array[i] : nullptr; }

private:
    enum { RefElts = 1, Fixed = 2 };

    int isFixed(void) const { return (flags & Fixed) != 0; }
    void construct(int size, int n, int fixed);
    // Makes room for at least n elements by doubling; 0 (after a report)
    // when the list cannot hold that many.
    int fit(int64_t n);
    // Reallocates a growable array to exactly n slots, zeroing new ones.
    int resize(int n);
    // The capacity that doubling reaches from the current one for n
    // elements, or -1 when it would exceed MaxArrayLen.
    int64_t doubledFor(int64_t n) const;
    int refuseNegative(const char *op, int i) const;
    // Reference bookkeeping of referenced lists; no-ops otherwise.
    void hold(void *elt) const;
    void release(void *elt) const;
    // Stores into slot i, taking the new element's reference before the
    // old one is let go (the two may be the same block).
    void store(int i, void *elt);
    void releaseSlots(int from, int to);

    int count;
    int arrayLen;
    int16_t eltSize;
    uint16_t flags;
    void **array;
};

#endif
