// The state a traversal carries from node to node, and node paths. Every
// child a cull walks has the traverser's child index set to its position
// while it is culled, so a child's callback reads its own position from
// pfGetTravIndex.
#ifndef PF_TRAVERSER_H
#define PF_TRAVERSER_H

#include "list.h"
#include "matstack.h"
#include "pfpipeline.h"
#include "prmath.h"

#include <cstddef>
#include <cstdio>

class pfChannel;
class pfNode;

// Nodes from a root downwards; not reference-counted. The elements are
// pointers, so caller storage handed to a path is an array of pfNode*.
class pfPath : public pfList {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfPath();
    pfNode *getNode(int i) const { return static_cast<pfNode *>(get(i)); }
};

class pfTraverser {
public:
    enum { StatsSize = 22, MatStackDepth = 64, PathStorage = 256, PathTextSize = 512 };

    static void *operator new(size_t size) noexcept { return pfStruct::malloc(size); }
    static void *operator new(size_t, void *where) noexcept { return where; }
    static void operator delete(void *p) { pfStruct::free(p); }

    pfTraverser();
    virtual ~pfTraverser();
    pfTraverser(const pfTraverser &) = delete;
    pfTraverser &operator=(const pfTraverser &) = delete;

    virtual void resetStatsCounts(void);

    // Storage for the matrix stack and node path, supplied by whoever
    // starts a traversal; also resets the per-traversal members.
    void pf_setStorage(pfMatrix *mats, int numMats, pfNode **path, int pathLen);

    // The channel and node as the application process knows them.
    pfChannel *getChan(void) const;
    pfNode *getNode(void) const;
    void getMat(pfMatrix &m) const;
    int getIndex(void) const { return index; }
    pfPath *getPath(void) { return &path; }

    void setRoot(pfNode *root);
    void setPath(pfPath *p, int pathMode);
    // The child index the following node is to take.
    int nextInPath(pfNode *at);
    const pfMatrix &getInvTranspose(void);
    // Whether the matrix in force differs from the identity (flatten has
    // something to fold in).
    bool holdsTransform(void) const;
    void indent(int tagged);

    // Pushes (and pops) the node path around a child.
    void pf_pushPath(pfNode *n);
    void pf_popPath(void);

    int mode;
    pfChannel *chan;
    pfNode *node;
    pfPath path;
    pfNode **pathStorage;
    int pathDepth;
    int writeIndex;
    int index;
    FILE *file;
    int indentLevel;
    pfMatStack mstack;
    int mstamp;
    int itStamp;
    pfMatrix invTranspose;
    pfPath *followPath;
    int pathPos;
    int following;
    int pathMode;
    pfTravFuncType preNode;
    pfTravFuncType postNode;
    unsigned appMask;
    unsigned cullMask;
    unsigned drawMask;
    int openStats;
    float stats[2][StatsSize];
    // The names from the root to the current node, "/"-separated, as a
    // write traversal prints them.
    char pathText[PathTextSize];
};

// A traverser with its own storage, for traversals that start on the
// stack (application, flatten, write, intersection).
class pfStackTraverser : public pfTraverser {
public:
    pfStackTraverser() { pf_setStorage(mats, MatStackDepth, nodes, PathStorage); }

private:
    pfMatrix mats[MatStackDepth];
    pfNode *nodes[PathStorage];
};

// Match functions of the node name table: the node's name equals the
// string, and the two pointers are the same.
int _pfCompareName(void *name, void *node);
int _pfCompareNode(void *a, void *b);

#endif
