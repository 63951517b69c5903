// Run-time type records: one per class, in one fixed table in the shared
// arena, so a type pointer means the same in every process.
#ifndef PF_TYPE_H
#define PF_TYPE_H

#include <cstddef>

struct plLock;

class pfType {
public:
    int index;          // position in the table, creation order
    unsigned fastBit;   // the class's own fast bit, 0 for none
    unsigned fastMask;  // fastBit ORed with every ancestor's
    int depth;          // number of ancestors
    pfType **ancestors; // ascending table order; null for a root
    pfType *parent;
    char *name;

    // Records come from the table and are never freed; null once it is full.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *) {}

    pfType(pfType *parent, const char *name);
    pfType(pfType *parent, const char *name, int fast);
    ~pfType();

    static void setMaxTypes(int n);
    static int getMaxTypes(void);
    static int getNumTypes(void);
    int pr_isAncestor(const pfType *type) const;
    void pr_construct(pfType *parent, const char *name, int fast);
    const char *getName(void) const { return name; }
    pfType *getParent(void) const { return parent; }

    // Bounds of the table: a word between them (inclusive) is a type pointer.
    static pfType *firstMemoryType;
    static pfType *lastMemoryType;
    static bool isTypePointer(const void *p)
    {
        return firstMemoryType && p >= firstMemoryType && p <= lastMemoryType;
    }
};

// Forgets the type table once the arenas are released: a table in the
// shared arena is gone with it (and no block made before is recognised any
// more); one in the heap stays but loses its lock, which lived in the
// semaphore arena. 1 when a table in the arenas was forgotten.
int _pfForgetTypeTable(void);

#endif
