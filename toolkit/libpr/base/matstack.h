// A fixed-capacity stack of matrices whose top a traversal multiplies as it
// walks down a node tree, pushing to save and popping to restore.
#ifndef PF_MATSTACK_H
#define PF_MATSTACK_H

#include "memory.h"
#include "prmath.h"

class pfMatStack : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfMatStack();
    explicit pfMatStack(int depth);
    // No storage: setStack must give the stack its array before use.
    explicit pfMatStack(void *);
    ~pfMatStack() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // The array stays the caller's; n matrices, of which n - 1 are usable.
    void setStack(void *array, int n);
    void reset(void);
    int push(void);
    int pop(void);

    pfMatrix *getTop(void) const { return top; }
    int getDepth(void) const { return depth; }

private:
    void construct(int depth);

    pfMatrix *stackArray;
    pfMatrix *stackEnd;
    pfMatrix *top; // always stackArray + depth - 1
    int depth;
    int maxDepth;
    // The array this stack allocated itself, and so frees; a caller's array
    // handed in with setStack is never freed here, whatever memory it is.
    pfMatrix *ownArray;
};

#endif
