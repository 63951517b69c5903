// Switches: a group whose switch value picks all of its children, none, or
// one.
#ifndef PF_SWITCH_H
#define PF_SWITCH_H

#include "group.h"

#include "pfscene.h"
enum { PFSW_UPD_VAL = 57 };

class pfSwitch : public pfGroup {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfSwitch();
    explicit pfSwitch(pfBuffer *buf);
    pfSwitch(const pfSwitch *src, pfBuffer *buf);
    ~pfSwitch() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfGroup::pf_copy;
    void pf_copy(const pfSwitch *src, int mode);
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_app(pfTraverser *trav) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    int nb_intersect(pfIsector *isector) override;
    int nb_traverse(pfTraverser *trav) override;

    int nb_setVal(int v);
    int getVal(void) const { return val; }

    // The children the value turns on: [*first, *last); false (nothing on)
    // for -2 and for a value that names no child.
    bool pf_range(int *first, int *last) const;
    // The children a traversal other than the cull visits, by the
    // traverser's switch mode (bits 0x3000).
    bool pf_travRange(int travMode, int *first, int *last) const;

private:
    int val;
};

#endif
