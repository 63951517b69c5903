// The edits of a node's list of referenced members (a geode's geosets, a
// text node's strings). Each answers what its flat function answers: 1
// done, 0 nothing to do, -1 refused with a warning. `what` completes the
// flat function's name ("GSet" for pfAddGSet) and `type` names the member
// class; `changed` runs after every change.
#ifndef PF_MEMBERLIST_H
#define PF_MEMBERLIST_H

#include "memory.h"
#include "notify.h"
#include "typedlist.h"

struct pfMemberNames {
    const char *what;
    const char *type;
};

template <class Changed>
int _pfMemberInsert(pfVoidList &l, int index, void *m, const pfMemberNames &n, bool append, Changed changed)
{
    if (!m) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pf%s%s(): Bad %s.\n", append ? "Add" : "Insert", n.what, n.type);
        return -1;
    }
    if (append) {
        index = l.count;
    } else if (index < 0 || index > l.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfInsert%s: Bad index %ld.", n.what, static_cast<long>(index));
        return -1;
    }
    pfMemory::ref(m);
    l.insert(index, m);
    changed();
    return 1;
}

template <class Changed>
int _pfMemberReplace(pfVoidList &l, void *oldM, void *newM, const pfMemberNames &n, Changed changed)
{
    if (!oldM || !newM) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfReplace%s() Bad %s %s 0x%lx.", n.what, oldM ? "new" : "old", n.type, 0ul);
        return -1;
    }
    const int i = l.search(oldM);
    if (i < 0)
        return 0;
    // The new reference first: replacing a member by itself never lets its
    // count pass through 0.
    pfMemory::ref(newM);
    pfMemory::unref(oldM);
    l.array[i] = newM;
    changed();
    return 1;
}

template <class Changed>
int _pfMemberRemove(pfVoidList &l, void *m, const pfMemberNames &n, Changed changed)
{
    if (!m) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfRemove%s(): Bad %s.\n", n.what, n.type);
        return -1;
    }
    if (!l.orderedRemove(m))
        return 0;
    pfMemory::unref(m);
    changed();
    return 1;
}

#endif
