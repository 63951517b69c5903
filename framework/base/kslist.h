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
    bool haveSlots();

    // Null until the first item: a list that never holds one costs only
    // its record.
    void **items;
    int32_t count;
    // The flag shares the capacity's word: a list is 32 bytes, and most
    // framework objects hold several (a received entity's copy about
    // twenty).
    int32_t capacity : 31;
    uint32_t keepOrder : 1;
};

#endif
