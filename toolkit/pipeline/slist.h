// Growable arrays of small records, for the buffers' deletion, merge and
// id-change bookkeeping. A plain record {count, capacity, array} in the
// shared arena; a fresh slot holds the record type's default value, and two
// records are equal by the type's operator==.
#ifndef PF_SLIST_H
#define PF_SLIST_H

#include "memory.h"
#include "notify.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// Slots from count up to capacity hold T() after grow, removeIndex, orderedRemove, reset and
// assignment; T needs a default value and assignment.
template <class T>
class pfSList {
public:
    int32_t count;
    int32_t capacity;
    T *array;

    // This operator is noexcept, so a failed arena allocation makes new yield null instead of
    // throwing.
    static void *operator new(size_t size) noexcept { return pfStruct::malloc(size); }
    static void operator delete(void *p) { pfStruct::free(p); }

    explicit pfSList(int n = 0) : count(0), capacity(0), array(nullptr) { setSize(n); }
    ~pfSList() { pfStruct::free(array); }
    pfSList(const pfSList &) = delete;

    // Doubles the capacity (from 1 when empty); false when it cannot.
    bool grow(void)
    {
        int64_t want = capacity > 0 ? 2 * static_cast<int64_t>(capacity) : 1;
        // Keeps the byte size within int32: with an 8-byte T, any wanted capacity above 268435455
        // is refused.
        if (want > INT32_MAX / static_cast<int64_t>(sizeof(T))) {
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "List grown out of bounds\n");
            return false;
        }
        auto *a = static_cast<T *>(pfStruct::malloc(sizeof(T) * static_cast<size_t>(want)));
        if (!a)
            return false;
        // Old records are copied and the new tail filled with T(), then the old array is freed, so
        // pointers into the array are invalid after any grow.
        for (int64_t i = 0; i < want; i++)
            a[i] = i < count ? array[i] : T();
        pfStruct::free(array);
        array = a;
        capacity = static_cast<int32_t>(want);
        return true;
    }
    // Only raises capacity; count is untouched, and a failed grow stops short without notice.
    void setSize(int n)
    {
        while (capacity < n)
            if (!grow())
                return;
    }
    void setNum(int n)
    {
        if (n < 0)
            return;
        // Grows until n is below capacity, so setNum(4) on a capacity of 4 doubles it to 8.
        while (n >= capacity)
            if (!grow())
                return;
        count = n;
    }
    void set(int i, const T &rec)
    {
        if (i < 0)
            return;
        while (i >= capacity)
            if (!grow())
                return;
        array[i] = rec;
        // Writing past count extends it to i + 1; any slots skipped over keep the value they held.
        if (i >= count)
            count = i + 1;
    }
    void add(const T &rec) { set(count, rec); }
    int search(const T &rec) const
    {
        for (int i = 0; i < count; i++)
            if (array[i] == rec)
                return i;
        return -1;
    }
    void insert(int i, const T &rec)
    {
        if (i < 0 || i > count)
            return;
        if (count >= capacity && !grow())
            return;
        for (int j = count; j > i; j--)
            array[j] = array[j - 1];
        array[i] = rec;
        count++;
    }
    // Moves the existing rec to index i, sliding the records between: [A,B,C,D] with move(1, D)
    // finds D at 3 and gives [A,D,B,C]. Returns -1 when i is out of range or rec is absent.
    int move(int i, const T &rec)
    {
        if (i >= count) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "SList::move() - index of %d is beyond max of %d", i, count - 1);
            return -1;
        }
        int j = search(rec);
        if (i < 0 || j < 0)
            return -1;
        for (; j < i; j++)
            array[j] = array[j + 1];
        for (; j > i; j--)
            array[j] = array[j - 1];
        array[i] = rec;
        return i;
    }
    void append(const pfSList &other)
    {
        const int n = other.count;
        const T *src = other.array;
        // src was taken before setSize, which frees the old array when it grows; for a self-append
        // the loop reads array instead.
        setSize(count + n);
        if (capacity < count + n)
            return;
        // The other list may be this one; its records have not moved.
        for (int k = 0; k < n; k++)
            array[count + k] = (&other == this) ? array[k] : src[k];
        count += n;
    }
    // The last record fills the hole; order is not kept.
    void removeIndex(int i)
    {
        if (i < 0 || i >= count)
            return;
        // For example, removing index 0 from [A,B,C] gives [C,B].
        array[i] = array[count - 1];
        array[--count] = T();
    }
    int orderedRemove(int i)
    {
        if (i < 0 || i >= count)
            return 0;
        for (int j = i; j < count - 1; j++)
            array[j] = array[j + 1];
        array[--count] = T();
        return 1;
    }
    void reset(void)
    {
        // Capacity is kept for reuse.
        for (int i = 0; i < count; i++)
            array[i] = T();
        count = 0;
    }
    void swap(pfSList &other)
    {
        // Exchanges storage outright, with no records copied.
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
        std::swap(array, other.array);
    }
    pfSList &operator=(const pfSList &other)
    {
        if (&other == this)
            return *this;
        setSize(other.count);
        // If capacity cannot reach other.count, the list is left unchanged.
        if (capacity < other.count)
            return *this;
        for (int i = 0; i < other.count; i++)
            array[i] = other.array[i];
        // Slots beyond the new count are reset to T().
        for (int i = other.count; i < count; i++)
            array[i] = T();
        count = other.count;
        return *this;
    }
};

#endif
