// A pointer list that owns its items: each is a framework block, freed
// when it leaves the list and copied when the list is assigned.
#ifndef KS_ALLOCLIST_H
#define KS_ALLOCLIST_H

#include "kslist.h"

class ksAllocList : public ksList {
public:
    explicit ksAllocList(int capacity) : ksList(capacity) {}
    ~ksAllocList() override;
    ksAllocList &operator=(const ksAllocList &other);

    int remove(void *item);
    int remove(int index);
    int reset();
};

#endif
