// Shared pieces of the switch and level-of-detail tests: children that
// record when a traversal reaches them, and a cull with no frustum test.
#ifndef PF_SELECTTEST_H
#define PF_SELECTTEST_H

#include "culler.h"
#include "node.h"
#include "pfscene.h"
#include "scenetest.h"

#include <cstdint>
#include <vector>

namespace pftest {

// Indices of the children reached, in order, and what each one answers.
struct Reached {
    std::vector<int> order;
    int answer[8] = {};
};
inline Reached reached;

inline int recordReach(pfTraverser *, void *data)
{
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    reached.order.push_back(i);
    return reached.answer[i];
}

// A group of `n` children, each recording the traversal `which` (an empty
// group, or a geode with a quad at the origin when `quads`).
inline void addRecordingChildren(void *group, int n, int which, bool quads = false)
{
    for (int i = 0; i < n; i++) {
        void *c = quads ? geodeWith(makeQuad()) : pfNewGroup();
        pfNodeTravFuncs(c, which, recordReach, nullptr);
        pfNodeTravData(c, which, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        pfAddChild(group, c);
    }
}

inline std::vector<int> reachedNow(void)
{
    std::vector<int> r = reached.order;
    reached = Reached();
    return r;
}

// A cull from `root` with the eye at `eye`, no frustum test and nothing
// drawn (the children hold no geometry).
inline int cullFrom(pfCuller &c, void *root, const pfVec3 &eye = pfVec3(0.0f, 0.0f, 0.0f), int mode = 0)
{
    pfMatrix view;
    view.makeTrans(eye[0], eye[1], eye[2]);
    c.pf_setView(nullptr, nullptr, view, mode);
    c.setRoot(N(root));
    return c.nb_cull();
}

// A path-following cull along `nodes`.
inline int cullPath(pfCuller &c, std::initializer_list<void *> nodes, int pathMode,
                    const pfVec3 &eye = pfVec3(0.0f, 0.0f, 0.0f))
{
    pfMatrix view;
    view.makeTrans(eye[0], eye[1], eye[2]);
    c.pf_setView(nullptr, nullptr, view, 0);
    pfPath *p = pfNewPath();
    for (void *n : nodes)
        p->add(n);
    c.setPath(p, pathMode);
    const int r = c.nb_cull();
    pfDelete(p);
    return r;
}

} // namespace pftest

#endif
