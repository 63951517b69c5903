// Morph nodes: groups whose attributes blend several source arrays, one
// weight per source, into a destination array every time the application
// traversal reaches them; every other traversal is the group's. Sources
// are held once, by the shared source-pointer array.
#ifndef PF_MORPH_H
#define PF_MORPH_H

#include "group.h"

#include <cstdint>
#include <pthread.h>

enum { PFMORPH_UPD_ATTRS = 103 };

// One blended attribute. The destination, the weights and the three
// per-source arrays are shared by every buffer copy, each copy holding one
// reference on each; the source arrays and index lists are held by the
// source-pointer array and released with it.
struct _pfMorphAttr {
    int32_t reserved;
    int32_t floatsPerElt;
    int32_t cycle; // the destination is a pfCycleBuffer
    int32_t elements;
    void *dst;
    float *weights;
    int32_t numSrc;
    int32_t pad;
    float **srcs;
    unsigned short **indices; // null, or per source null or an index list
    int32_t *counts;          // null: every source supplies `elements`
};

struct _pfMorphAttrElt {
    static _pfMorphAttr empty(void) { return _pfMorphAttr{}; }
    // Every field but the cycle-buffer flag.
    static bool same(const _pfMorphAttr &a, const _pfMorphAttr &b)
    {
        return a.reserved == b.reserved && a.floatsPerElt == b.floatsPerElt && a.elements == b.elements &&
               a.dst == b.dst && a.weights == b.weights && a.numSrc == b.numSrc && a.srcs == b.srcs &&
               a.indices == b.indices && a.counts == b.counts;
    }
};

class pfMorphAttrList : public _pfTList<_pfMorphAttr, _pfMorphAttrElt> {
    using Base = _pfTList<_pfMorphAttr, _pfMorphAttrElt>;

public:
    explicit pfMorphAttrList(int n) : Base(n) {}

    void set(int i, const _pfMorphAttr &rec) { setAt(i, rec); }
    int search(const _pfMorphAttr &rec) const { return find(rec); }
    void insert(int i, const _pfMorphAttr &rec) { insertAt(i, rec); }
    int move(int i, const _pfMorphAttr &rec) { return moveTo(i, rec, "SList"); }
    void append(const pfMorphAttrList &other) { appendList(other); }
    int orderedRemove(int i)
    {
        if (i < 0 || i >= count)
            return 0;
        orderedRemoveAt(i);
        return 1;
    }
    void swap(pfMorphAttrList &other) { swapWith(other); }
    pfMorphAttrList &operator=(const pfMorphAttrList &other)
    {
        if (&other == this)
            return *this;
        count = 0;
        for (int i = 0; i < other.count; i++)
            insertAt(count, other.array[i]);
        return *this;
    }
};

class pfMorph : public pfGroup {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfMorph();
    explicit pfMorph(pfBuffer *buf);
    pfMorph(const pfMorph *src, pfBuffer *buf);
    ~pfMorph() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfGroup::pf_copy;
    void pf_copy(const pfMorph *src, int mode);
    int pf_needsApp(void) const override { return 1; }
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_app(pfTraverser *trav) override;

    // dst null: a new cycle buffer of floatsPerElt x elements floats.
    // Counts, index lists and (for toolkit memory) array sizes are checked
    // against the destination; 1, or -1 after a report.
    int nb_setAttr(int index, int floatsPerElt, int elements, void *dst, int numSrcs, float *srcs[],
                   unsigned short *indices[], int counts[]);
    int nb_getSrc(int index, int src, float **srcArray, unsigned short **indexList, int *count) const;
    void *nb_getDst(int index) const;
    int nb_setWeights(int index, float *weights, int unused = 0);
    int nb_getWeights(int index, float *weights) const;
    int getNumAttrs(void) const { return attrs.count; }

    const _pfMorphAttr *pf_getAttr(int i) const { return (i >= 0 && i < attrs.count) ? &attrs.array[i] : nullptr; }

private:
    void pf_holdAttrs(const pfMorphAttrList &from);
    void pf_releaseAttrs(void);

    pfMorphAttrList attrs;
};

// The share of n elements that member myId of numProcs takes: member 0
// takes the remainder too.
void _pfMorphShare(int n, int numProcs, int myId, int *start, int *count);

// The blend, split among numProcs cooperating processes, each calling with
// its own member id (0 to numProcs - 1); `sync` is a process-shared
// barrier of numProcs members, passed only where member 0 clears a
// destination before the others write.
void _pfMPMorph(pfMorph *morph, int numProcs, int myId, pthread_barrier_t *sync);

#endif
