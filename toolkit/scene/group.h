// Groups: nodes with an ordered list of children, held by id so that each
// process resolves them through its own buffer.
#ifndef PF_GROUP_H
#define PF_GROUP_H

#include "node.h"

enum { PFG_UPD_CHILDREN = 67 };

class pfGroup : public pfNode {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfGroup();
    explicit pfGroup(pfBuffer *buf);
    pfGroup(const pfGroup *src, pfBuffer *buf);
    ~pfGroup() override;

    int checkDelete(void) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfNode::pf_copy;
    int pf_needsApp(void) const override;
    int nb_clean(uint32_t bits) override;
    using pfNode::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_app(pfTraverser *trav) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfNode::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    void nb_setTravMask(int which, uint32_t mask, int setMode, int bitOp) override;
    pfNode *nb_find(const char *path, pfType *type) override;
    int nb_traverse(pfTraverser *trav) override;
    int nb_write(pfTraverser *trav, unsigned which, unsigned verbose) override;

    virtual int nb_setChild(int index, pfNode *child);
    virtual int nb_addChild(pfNode *child);
    virtual int nb_insertChild(int index, pfNode *child);
    virtual int nb_removeChild(pfNode *child);
    virtual int nb_replaceChild(pfNode *oldChild, pfNode *newChild);
    virtual int nb_bufferAddChild(pfNode *child);
    virtual int nb_bufferRemoveChild(pfNode *child);

    pfNode *nb_getChild(int i) const;
    int pf_getChildRef(int i) const;
    int getNumChildren(void) const { return children.count; }
    int searchChild(pfNode *child) const { return children.search(child); }
    // The calling process's copy of child i (no range report).
    pfNode *pf_child(int i) const { return children.get(i); }
    void pf_calcChildBSphere(_pfSphere *out);
    void pf_cloneChildren(pfGroup *clone);
    // A group class's clone: a new G with this group's settings (a full
    // copy) and clones of its children.
    template <class G>
    pfNode *pf_cloneAs(void)
    {
        auto *g = new G();
        if (!g)
            return nullptr;
        g->pf_copy(static_cast<const G *>(this), 1);
        pf_cloneChildren(g);
        return g;
    }

    // Shared pieces of the group-like classes.
    // Visits the children inside the group's draw callbacks (and, with
    // popXform, inside a transform the caller pushed), then runs the cull
    // post function.
    int pf_cullChildren(int mode, int result, pfCuller *culler, int popXform = 0);
    int pf_isectChildren(pfIsector *isector, int reverse);
    int pf_flattenChildren(pfTraverser *trav);
    int pf_writeChildren(pfTraverser *trav, unsigned which, unsigned verbose, int earthSky);
    int pf_cleanChildren(uint32_t bits);

protected:
    // Adopting a node as child and letting go of one: the parent link and
    // the group's dirty bits and update, in one place for every operation.
    int pf_adopt(pfNode *child, const char *badMsg, const char *rootMsg);
    void pf_childrenChanged(uint32_t bits);

    pfNodeList children;
};

// A clone of `node` (pfClone's) that keeps the plain parts of the tree:
// a child that is a plain group over geodes and such groups is added as
// itself, as the clone adds geodes, instead of a copy. The node itself is
// always copied when it is a group. For copies of one model made by the
// thousand, which change only their switches and transforms.
pfNode *_pfCloneShared(pfNode *node);

#endif
