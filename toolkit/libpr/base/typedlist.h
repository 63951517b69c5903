// Small typed lists for the toolkit's internal collections: plain records
// {count, capacity, array} in the shared arena, read in place by every
// process. Value lists store the element, id lists a pfUpdatable's id
// (handing back the calling process's copy), record lists {key, value}.
// They take no locks and no references.
#ifndef PF_TYPEDLIST_H
#define PF_TYPEDLIST_H

#include "memory.h"
#include "notify.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

class pfUpdatable;
class pfPipe;
class pfPipeWindow;
class pfChannel;
class pfScene;
class pfNode;
class pfGroup;
class pfSequence;
class pfLightSource;

// A hash-table record. The key stays 32 bits; the value is pointer-sized.
struct pfHashElt {
    int32_t key;
    void *value;
};

// What marks an empty slot and when two elements are the same, per flavour.
template <class E>
struct _pfValueElt {
    static E empty(void) { return E(); }
    // Plain ==, so float lists treat +0.0 and -0.0 alike and never match NaN.
    static bool same(const E &a, const E &b) { return a == b; }
};

struct _pfIdElt {
    static int32_t empty(void) { return -1; }
    static bool same(int32_t a, int32_t b) { return a == b; }
};

struct _pfRecordElt {
    static pfHashElt empty(void) { return pfHashElt{-1, nullptr}; }
    static bool same(const pfHashElt &a, const pfHashElt &b) { return a.key == b.key && a.value == b.value; }
};

// Resolution of a stored id through the frame pipeline's buffers: the copy
// in the calling process's buffer, and the application buffer's copy when it
// has one (buffer.cpp). Both give null for -1 and for ids a buffer does not
// know yet. Defined by pfpipeline: a program that reads id lists links it.
pfUpdatable *_pfCurBufferCopy(int32_t id);
pfUpdatable *_pfAppBufferCopy(int32_t id);

template <class E, class Elt>
class _pfTList {
public:
    int32_t count;
    int32_t capacity;
    E *array;

    // Records made without storage of their own go to the shared arena;
    // lists built inside other records use placement new.
    static void *operator new(size_t size) noexcept { return pfStruct::malloc(size); }
    static void *operator new(size_t, void *where) noexcept { return where; }
    static void operator delete(void *p) { pfStruct::free(p); }
    static void operator delete(void *, void *) noexcept {}

    // A capacity below 1 would leave nothing to double, so it becomes 1.
    explicit _pfTList(int n) : count(0), capacity(n > 0 ? n : 1), array(nullptr)
    {
        array = static_cast<E *>(pfStruct::malloc(sizeof(E) * static_cast<size_t>(capacity)));
        if (!array) {
            capacity = 0;
            return;
        }
        for (int i = 0; i < capacity; i++)
            array[i] = Elt::empty();
    }
    ~_pfTList() { pfStruct::free(array); }
    _pfTList(const _pfTList &) = delete;

    void pf_grow(void) { grow(); }

    // The capacity always ends above n. A negative count is refused.
    void setNum(int n)
    {
        if (n < 0 || !fit(n))
            return;
        count = n;
    }

    void setSize(int n)
    {
        while (capacity < n)
            if (!grow())
                return;
    }

    // The last element fills the hole; order is not kept.
    void removeIndex(int i)
    {
        if (i < 0 || i >= count)
            return;
        array[i] = array[count - 1];
        count--;
    }

protected:
    // Doubles the capacity; false (after a report) when it cannot.
    bool grow(void)
    {
        int64_t want = capacity > 0 ? 2 * static_cast<int64_t>(capacity) : 1;
        if (want > INT32_MAX) {
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "List grown out of bounds\n");
            return false;
        }
        auto *a = static_cast<E *>(pfStruct::malloc(sizeof(E) * static_cast<size_t>(want)));
        if (!a)
            return false;
        for (int64_t i = 0; i < want; i++)
            a[i] = Elt::empty();
        if (array && capacity > 0)
            memcpy(static_cast<void *>(a), array, sizeof(E) * static_cast<size_t>(capacity));
        pfStruct::free(array);
        array = a;
        capacity = static_cast<int32_t>(want);
        return true;
    }

    // Grows until index i is inside the array.
    bool fit(int64_t i)
    {
        while (i >= capacity)
            if (!grow())
                return false;
        return true;
    }

    int find(const E &e) const
    {
        for (int i = 0; i < count; i++)
            if (Elt::same(array[i], e))
                return i;
        return -1;
    }

    E setAt(int i, const E &e)
    {
        if (i < 0 || !fit(i))
            return Elt::empty();
        if (i >= count)
            count = i + 1;
        E old = array[i];
        array[i] = e;
        return old;
    }

    // Only 0 to count are places to insert; anything else would write
    // outside the elements in use.
    void insertAt(int i, const E &e)
    {
        if (i < 0 || i > count || !fit(count))
            return;
        memmove(static_cast<void *>(array + i + 1), array + i, sizeof(E) * static_cast<size_t>(count - i));
        array[i] = e;
        count++;
    }

    int moveTo(int i, const E &e, const char *who)
    {
        if (i >= count) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "%s::move() - index of %d is beyond max of %d", who, i, count - 1);
            return -1;
        }
        if (i < 0)
            return -1;
        int j = find(e);
        if (j < 0)
            return -1;
        if (j == i)
            return i;
        if (j < i)
            memmove(static_cast<void *>(array + j), array + j + 1, sizeof(E) * static_cast<size_t>(i - j));
        else
            memmove(static_cast<void *>(array + i + 1), array + i, sizeof(E) * static_cast<size_t>(j - i));
        array[i] = e;
        return i;
    }

    // The other list may be this one: its contents then double.
    void appendList(const _pfTList &other)
    {
        int n = other.count;
        if (n <= 0)
            return;
        int64_t need = static_cast<int64_t>(count) + n;
        if (need > INT32_MAX) {
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "List grown out of bounds\n");
            return;
        }
        if (need > capacity) {
            auto *a = static_cast<E *>(pfStruct::malloc(sizeof(E) * static_cast<size_t>(need)));
            if (!a)
                return;
            memcpy(static_cast<void *>(a), array, sizeof(E) * static_cast<size_t>(count));
            memcpy(static_cast<void *>(a + count), other.array, sizeof(E) * static_cast<size_t>(n));
            pfStruct::free(array);
            array = a;
            capacity = static_cast<int32_t>(need);
        } else {
            memmove(static_cast<void *>(array + count), other.array, sizeof(E) * static_cast<size_t>(n));
        }
        count = static_cast<int32_t>(need);
    }

    void removeFound(int i)
    {
        array[i] = array[count - 1];
        count--;
    }

    void orderedRemoveAt(int i)
    {
        memmove(static_cast<void *>(array + i), array + i + 1, sizeof(E) * static_cast<size_t>(count - i - 1));
        count--;
    }

    void assign(const _pfTList &other)
    {
        int n = other.count;
        setNum(n);
        if (count != n)
            return;
        memmove(static_cast<void *>(array), other.array, sizeof(E) * static_cast<size_t>(n));
    }

    void swapWith(_pfTList &other)
    {
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
        std::swap(array, other.array);
    }
};

// ------------------------------------------------------------ value lists

template <class E>
class pfValueList : public _pfTList<E, _pfValueElt<E>> {
    using Base = _pfTList<E, _pfValueElt<E>>;

public:
    explicit pfValueList(int n) : Base(n) {}

    // Index i may lie past the count (the count then becomes i+1); returns
    // what the slot held.
    E set(int i, E value) { return this->setAt(i, value); }
    int search(E value) const { return this->find(value); }
    void insert(int i, E value) { this->insertAt(i, value); }
    int move(int i, E value) { return this->moveTo(i, value, "pfList"); }
    void append(const pfValueList &other) { this->appendList(other); }
    // The last element fills the hole; order is not kept.
    int remove(E value)
    {
        int i = this->find(value);
        if (i < 0)
            return 0;
        this->removeFound(i);
        return 1;
    }
    int orderedRemove(E value)
    {
        int i = this->find(value);
        if (i < 0)
            return 0;
        this->orderedRemoveAt(i);
        return 1;
    }
    void swap(pfValueList &other) { this->swapWith(other); }
    pfValueList &operator=(const pfValueList &other)
    {
        this->assign(other);
        return *this;
    }
};

typedef pfValueList<void *> pfVoidList;
typedef pfValueList<float> pfFloatList;
typedef pfValueList<int> pfIntList;
typedef pfValueList<pfUpdatable *> pfUpdatablePList;
typedef pfValueList<pfPipe *> pfPipePList;

// --------------------------------------------------------------- id lists

// T is pfUpdatable or derives from it. The same list gives each process
// its own copy of every object, through the buffer the process selected.
template <class T>
class pfIdList : public _pfTList<int32_t, _pfIdElt> {
    using Base = _pfTList<int32_t, _pfIdElt>;

    static int32_t idOf(const T *obj) { return obj->getId(); }
    static T *copyOf(pfUpdatable *u) { return static_cast<T *>(u); }

public:
    explicit pfIdList(int n) : Base(n) {}

    // Returns the object the slot held before, as this process sees it.
    T *set(int i, T *obj)
    {
        if (!obj || i < 0)
            return nullptr;
        return copyOf(_pfCurBufferCopy(setAt(i, idOf(obj))));
    }
    T *get(int i) const
    {
        if (i < 0 || i >= count)
            return nullptr;
        return copyOf(_pfCurBufferCopy(array[i]));
    }
    // Prefers the application process's copy, wherever it is called from.
    T *getApp(int i) const
    {
        if (i < 0 || i >= count)
            return nullptr;
        return copyOf(_pfAppBufferCopy(array[i]));
    }
    // Any slot of the array, in use or not; null outside it.
    T *operator[](int i) const
    {
        if (i < 0 || i >= capacity)
            return nullptr;
        return copyOf(_pfCurBufferCopy(array[i]));
    }
    int search(T *obj) const { return obj ? find(idOf(obj)) : -1; }
    void append(T *obj)
    {
        if (obj)
            insertAt(count, idOf(obj));
    }
    void append(const pfIdList &other) { appendList(other); }
    void insert(int i, T *obj)
    {
        if (obj)
            insertAt(i, idOf(obj));
    }
    int move(int i, T *obj) { return obj ? moveTo(i, idOf(obj), "pfList") : -1; }
    int remove(T *obj) { return obj ? remove(idOf(obj)) : 0; }
    int remove(int32_t id)
    {
        int i = find(id);
        if (i < 0)
            return 0;
        removeFound(i);
        return 1;
    }
    int orderedRemove(T *obj)
    {
        int i = obj ? find(idOf(obj)) : -1;
        if (i < 0)
            return 0;
        orderedRemoveAt(i);
        return 1;
    }
    pfIdList &operator=(const pfIdList &other)
    {
        assign(other);
        return *this;
    }
};

typedef pfIdList<pfUpdatable> pfUpdatableList;
typedef pfIdList<pfPipe> pfPipeList;
typedef pfIdList<pfPipeWindow> pfPipeWindowList;
typedef pfIdList<pfChannel> pfChannelList;
typedef pfIdList<pfScene> pfSceneList;
typedef pfIdList<pfNode> pfNodeList;
typedef pfIdList<pfGroup> pfGroupList;
typedef pfIdList<pfSequence> pfSequenceList;
typedef pfIdList<pfLightSource> pfLSourceList;

// ----------------------------------------------------------- record lists

// A hash-table bucket: made by the table with room for one record.
class pfHashBucket : public _pfTList<pfHashElt, _pfRecordElt> {
    using Base = _pfTList<pfHashElt, _pfRecordElt>;

public:
    pfHashBucket() : Base(1) {}

    void set(int i, const pfHashElt &rec) { setAt(i, rec); }
    // Matches only a record whose key and value are both equal.
    int search(const pfHashElt &rec) const { return find(rec); }
    void insert(int i, const pfHashElt &rec) { insertAt(i, rec); }
    int move(int i, const pfHashElt &rec) { return moveTo(i, rec, "SList"); }
    void append(const pfHashBucket &other) { appendList(other); }
    int orderedRemove(int i)
    {
        if (i < 0 || i >= count)
            return 0;
        orderedRemoveAt(i);
        return 1;
    }
    void swap(pfHashBucket &other) { swapWith(other); }
    // Record by record, growing by doubling as needed.
    pfHashBucket &operator=(const pfHashBucket &other)
    {
        if (&other == this)
            return *this;
        count = 0;
        for (int i = 0; i < other.count; i++)
            insertAt(count, other.array[i]);
        return *this;
    }
};

#endif
