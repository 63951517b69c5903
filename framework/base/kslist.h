// The root of the base library's classes and its growable pointer list.
#ifndef KS_LIST_H
#define KS_LIST_H

#include "ksbase.h"

#include <cstddef>
#include <cstdint>

// Framework class ids of this library's classes.
enum { KS_POSITION_CLASS = 1022, KS_LIST_CLASS = 1028, KS_FIFO_CLASS = 1032 };

// A class id and the operation table. C++ puts the table pointer first, so
// the id sits after it (offset 8): code that needs the id of an object it
// holds as ksNode* reads getClassId(), never a raw first word.
class ksNode {
public:
    explicit ksNode(int32_t id) : classId(id) {}
    virtual ~ksNode() {}
    int32_t getClassId() const { return classId; }

    // Objects are framework blocks of the shared arena (the heap while
    // there is none), zero-filled; an owner may also build one in place
    // in a block it made.
    static void *operator new(size_t size) noexcept;
    static void *operator new(size_t, void *where) noexcept { return where; }
    static void operator delete(void *block);
    static void operator delete(void *, void *) {}

protected:
    int32_t classId;
};

class ksList : public ksNode {
public:
    explicit ksList(int capacity);
    ~ksList() override;
    ksList(const ksList &) = delete;
    ksList &operator=(const ksList &other);

    // Sort order of two items; the base keeps every pair as it is.
    virtual int compare(void *a, void *b);

    int add(void *item);
    int insert(int position, void *item);
    int set(int index, void *item);
    void *operator[](int index) const;
    int remove(void *item);
    int remove(int index);
    int getIndex(const void *item) const;
    int reset();
    int sort();
    void print(int level) const;

    int getNum() const { return count; }
    int getCapacity() const { return capacity; }
    int getKeepOrder() const { return keepOrder; }
    void setKeepOrder(int flag) { keepOrder = flag != 0; }

protected:
    bool haveSlots(int need);
    // The items: the list's array, or its own word while it holds one
    // item or none.
    void **slots() { return oneInline ? &word.one : word.items; }
    void *const *slots() const { return oneInline ? &word.one : word.items; }

private:
    // A list keeps its first item in this word and makes its array with
    // the second: most lists of a framework object hold one item (an
    // object's scene, its callbacks, a node's owner), and an array of one
    // slot cost 48 bytes of the shared arena. Null with no item and no
    // array.
    union {
        void **items;
        void *one;
    } word;

protected:
    int32_t count;

private:
    // The flags share the capacity's word: a list is 32 bytes, and most
    // framework objects hold several (a received entity's copy about
    // twenty).
    int32_t capacity : 28;
    uint32_t keepOrder : 1;
    uint32_t oneInline : 1;

protected:
    // Two flags of a derived list in the same word (a callback list's pass
    // and its pending removals): a callback list is then 32 bytes too.
    uint32_t busy : 1;
    uint32_t pending : 1;
};

#endif
