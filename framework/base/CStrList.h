// An owning list of string copies in the shared arena.
#ifndef KS_STRLIST_H
#define KS_STRLIST_H

#include "CAllocList.h"

#include <cstdio>

class ksStrList : public ksAllocList {
public:
    explicit ksStrList(int capacity) : ksAllocList(capacity) {}

    int add(const char *s);
    const char *get(int index) const { return static_cast<const char *>((*this)[index]); }
    void print(FILE *file) const;
    int contains(const char *s) const;
};

#endif
