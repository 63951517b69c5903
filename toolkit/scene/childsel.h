// Traversals of a chosen subset of a group's children, in a chosen order:
// the classes that show some of their children (sequences, layers) frame
// them exactly as a group frames all of its own. pfSelectingGroup is their
// base, over the children pf_selected names.
#ifndef PF_CHILDSEL_H
#define PF_CHILDSEL_H

#include "group.h"

#include <vector>

class pfCuller;
class pfIsector;
class pfTraverser;

// A group that shows some of its children (layers, sequences): its
// application, generic and intersection traversals visit the children
// pf_selected names for the traverser's mode word, in that order.
class pfSelectingGroup : public pfGroup {
public:
    using pfGroup::pfGroup;

    int nb_app(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    int nb_traverse(pfTraverser *trav) override;

protected:
    virtual std::vector<int> pf_selected(int travMode) const = 0;
};

// Application traversal of children idx[0..n-1]: the node's mask test,
// needs-application test and callbacks around them. A child's 1 ends the
// walk with 0 (the post callback skipped), any higher result is returned.
int _pfAppSelected(pfGroup *g, pfTraverser *trav, const int *idx, int n);
// The generic traversal with the traverser's pre- and post-node functions,
// under the same result rules.
int _pfTraverseSelected(pfGroup *g, pfTraverser *trav, const int *idx, int n);
// The node intersection frame around the chosen children; a child's 2 ends
// it with 2.
int _pfIsectSelected(pfGroup *g, pfIsector *isector, const int *idx, int n);
// Culls child i (pushed on the culler's path as the application knows it):
// the child's result. A missing child gives 0.
int _pfCullChild(pfGroup *g, const pfNodeList &children, int i, int mode, int result, pfCuller *culler);

// The intersection of a node without geometry of its own: the mask test,
// the active-stack frame, the callbacks and the bound test, no hits.
int _pfIsectNodeOnly(pfNode *n, pfIsector *isector);

#endif
