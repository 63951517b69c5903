// The node base: name, parents, a lazily kept bounding sphere, traversal
// masks, callbacks and the flag word, and the shared pieces every node
// class builds its traversals from (pf_cleanBound, pf_contentsChanged,
// pf_copyStart, pf_cloneAs<Class>).
#ifndef PF_NODE_H
#define PF_NODE_H

#include "pfpipeline.h"
#include "prmath.h"
#include "typedlist.h"
#include "updatable.h"

#include <cstdint>
#include <cstdio>

class pfChannel;
class pfCuller;
class pfGroup;
class pfList;
class pfIsector;
class pfTraverser;
struct _pfSegSet;
class pfHit;

// Pre and post functions and data of each traversal index.
struct _pfCallback {
    struct {
        pfNodeTravFuncType pre;
        pfNodeTravFuncType post;
        void *data;
    } trav[4];
};

// Flag-word bits.
enum {
    PFN_STATIC_BOUND = 0x1,
    PFN_DIRTY_BELOW = 0x100,
    PFN_DIRTY_BOUND = 0x200,
    PFN_DIRTY_XFORM = 0x1000,
    PFN_DIRTY_PARENTS = 0x2000,
    PFN_DIRTY_APP = 0x4000,
    PFN_DIRTY_MASK = 0x7F00,
    PFN_PRE_FUNC = 0x10000, // shifted left by twice the traversal index
    PFN_POST_FUNC = 0x20000,
    PFN_XLATE_ONLY = 0x1000000,
    PFN_IDENTITY = 0x2000000,
    PFN_HAS_COPIES = 0x8000000,
    PFN_CULL_DRAW_FUNCS = 0x10000000,
    PFN_NEEDS_APP = 0x20000000
};

// Node update codes.
enum {
    PFN_UPD_DATA = 36,
    PFN_UPD_FLAGS = 37,
    PFN_UPD_PARENTS = 38,
    PFN_UPD_BOUND = 39,
    PFN_UPD_NAME = 41,
    PFN_UPD_MASKS = 42,
    PFN_UPD_FUNCS = 43
};

class pfNode : public pfUpdatable {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    explicit pfNode(pfBuffer *buf);
    pfNode(const pfNode *src, pfBuffer *buf);
    ~pfNode() override;

    // ---- pfMemory and pfUpdatable operations ----
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfUpdatable::print;
    int checkDelete(void) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_needsUpdate(void) const override;
    using pfUpdatable::pf_copy;
    void pf_copy(const pfNode *src, int mode);

    // ---- node virtual operations ----
    virtual int pf_addParent(pfGroup *parent);
    virtual int pf_needsApp(void) const;
    virtual int nb_clean(uint32_t bits);
    virtual pfNode *nb_clone(void);
    virtual int nb_app(pfTraverser *trav);
    virtual int nb_cull(int mode, int parentResult, pfCuller *culler) = 0;
    virtual int nb_flatten(pfTraverser *trav);
    virtual int nb_intersect(pfIsector *isector) = 0;
    virtual void nb_setTravMask(int which, uint32_t mask, int setMode, int bitOp);
    virtual pfNode *nb_find(const char *path, pfType *type);
    virtual int nb_traverse(pfTraverser *trav);
    virtual int nb_write(pfTraverser *trav, unsigned which, unsigned verbose);

    // ---- members behind the flat functions ----
    int nb_setName(const char *name);
    const char *getName(void) const { return name; }
    static pfNode *nb_lookup(const char *path, pfType *type);
    void nb_setTravFuncs(int which, pfNodeTravFuncType pre, pfNodeTravFuncType post);
    void nb_getTravFuncs(int which, pfNodeTravFuncType *pre, pfNodeTravFuncType *post) const;
    void nb_setTravData(int which, void *data);
    void *nb_getTravData(int which) const;
    uint32_t getTravMask(int which) const;
    pfGroup *nb_getParent(int i) const;
    int pf_getParentRef(int i) const;
    int getNumParents(void) const { return parents.count; }
    void nb_setBound(const _pfSphere *sph, int mode);
    int nb_getBound(_pfSphere *sph);
    void nb_dirty(uint32_t bits);
    int nb_isect(_pfSegSet *segSet, pfHit **hits[]);
    int nb_flatten(int mode);
    pfNode *nb_clone(int mode);
    pfNode *nb_bufferClone(int mode, pfBuffer *buf);
    int pf_removeParent(pfGroup *parent);
    int pf_findParentPaths(pfGroup *ancestor, pfList *paths);
    int pf_cullTest(int mode, pfCuller *culler, unsigned planeMask);

    // ---- shared pieces of the node classes ----
    // The cull entry protocol: 0 when the node is skipped (`*out` then
    // holds the value to return), 1 to go on with `*mode` and `*result`.
    int pf_cullEntry(int *mode, int parentResult, pfCuller *culler, int *result, int *out);
    // Calls the cull post function with the node's result set to `result`;
    // the low four bits of its answer (0 without one).
    int pf_cullPost(pfCuller *culler, int result);
    void nb_preWrite(pfTraverser *trav);
    void nb_postWrite(pfTraverser *trav);
    // Intersection entry and the sphere tests of the traversal.
    int pf_isect(_pfSegSet *segSet, pfHit **hits[], pfChannel *chan, const pfMatrix *mat);
    int pf_isectBoundTest(pfIsector *isector);
    int pf_isectFullTest(pfIsector *isector);
    pfNodeTravFuncType pf_pre(int which) const { return callbacks ? callbacks->trav[which].pre : nullptr; }
    pfNodeTravFuncType pf_post(int which) const { return callbacks ? callbacks->trav[which].post : nullptr; }
    void *pf_data(int which) const { return callbacks ? callbacks->trav[which].data : nullptr; }
    uint32_t pf_getFlags(void) const { return flags; }
    // Stops recording changes (the node is going away).
    void pf_clearCopies(void) { flags &= ~PFN_HAS_COPIES; }
    const _pfSphere &pf_getSphere(void) const { return bound; }
    void pf_setSphere(const _pfSphere &s) { bound = s; }
    // Drops the copies bit, the name and hands the node to deferred
    // deletion; the common start of every class's deletion.
    void pf_queueDelete(void);

    // The name key of the name table: only the first path component.
    static int32_t pf_getNameKey(const char *name);

protected:
    // The bound step of a clean pass: when `bits` asks for the bound and it
    // is dirty and not static, `makeBound` sets it afresh and it is queued
    // for the other buffers. The bound's dirt leaves the node; answers what
    // else `bits` asks for.
    template <class MakeBound>
    uint32_t pf_cleanBound(uint32_t bits, MakeBound makeBound)
    {
        const uint32_t boundBits = PFN_DIRTY_BELOW | PFN_DIRTY_BOUND;
        if (!(bits & boundBits))
            return bits;
        if ((flags & PFN_DIRTY_BOUND) && !(flags & PFN_STATIC_BOUND)) {
            makeBound();
            pf_addUpdate(PFN_UPD_BOUND);
        }
        flags &= ~boundBits;
        return bits & ~boundBits;
    }
    // The start of a class's copy: false when there is nothing to copy
    // (no source, or this node); a full copy (mode 1) takes the node's own
    // settings first.
    bool pf_copyStart(const pfNode *src, int mode)
    {
        if (!src || src == this)
            return false;
        if (mode == 1)
            pfNode::pf_copy(src, 1);
        return true;
    }
    // What a node whose bound comes from its own list of contents does when
    // the list changed: the bound is dirtied and the list, update `code`,
    // queued for the other buffers.
    void pf_contentsChanged(int code)
    {
        nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
        pf_addUpdate(code);
    }
    void setFlag(uint32_t bit, int on)
    {
        if (on)
            flags |= bit;
        else
            flags &= ~bit;
    }
    void pf_dirtyUp(uint32_t bits);
    void pf_dirtyParents(uint32_t bits);
    _pfCallback *pf_callbacks(void);

    char *name;
    pfGroupList parents;
    _pfSphere bound;
    uint32_t flags;
    uint32_t masks[4];
    _pfCallback *callbacks;
};

// The buffer a buffered clone takes its children from, else null.
extern pfBuffer *_pfCloneBuffer;

#endif
