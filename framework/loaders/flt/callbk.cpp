// Registration of the loader callbacks and the points where the reader
// calls them.
#include "callList.h"
#include "fltint.h"

namespace {
// One list per callback type, at index type minus one (init 0, bead 1, exit 2); a list is made on
// the first registration of its type and is not freed here.
mgCallbackList *lists[3];

// Null for a type outside 1-3; with make false a type never registered also gives null, so
// removing from it does nothing.
mgCallbackList *listOf(int type, bool make)
{
    if (type < 1 || type > 3)
        return nullptr;
    if (!lists[type - 1] && make)
        lists[type - 1] = new mgCallbackList();
    return lists[type - 1];
}
} // namespace

int _ksAddFltFunc(int type, int, mgLoadFunc fn, void *data)
{
    if ((type == KSFLT_CB_INIT || type == KSFLT_CB_EXIT) && fn)
        if (mgCallbackList *l = listOf(type, true))
            l->add(fn, data);
    return 0;
}

int _ksAddFltFunc(int type, int opcode, mgBeadFunc fn, void *data)
{
    if (type == KSFLT_CB_BEAD && fn)
        if (mgCallbackList *l = listOf(type, true))
            l->add(opcode, fn, data);
    return 0;
}

int _ksDelFltFunc(int type, int, mgLoadFunc fn)
{
    if (type == KSFLT_CB_INIT || type == KSFLT_CB_EXIT)
        if (mgCallbackList *l = listOf(type, false))
            l->remove(fn);
    return 0;
}

int _ksDelFltFunc(int type, int opcode, mgBeadFunc fn)
{
    if (type == KSFLT_CB_BEAD)
        if (mgCallbackList *l = listOf(type, false))
            l->remove(opcode, fn);
    return 0;
}

void _mgCallInitFuncs(void *ds)
{
    if (lists[0])
        lists[0]->callAll(ds);
}

void _mgCallExitFuncs(void *ds)
{
    if (lists[2])
        lists[2]->callAll(ds);
}

int _mgCallBeadFuncs(int opcode, char *record, pfNode *node)
{
    if (!lists[1] || !lists[1]->callbackInstalled(opcode))
        return 0;
    return lists[1]->callAll(opcode, record, node);
}

int _mgCallBeadCallbacks(int opcode, char *record)
{
    if (!lists[1] || !lists[1]->callbackInstalled(opcode))
        return 0;
    // Offers the node named at the deepest level from the current one down to 1, else level 0's:
    // at level 3 with only level 1 named, level 1's node goes to the callbacks.
    pfNode *node = nullptr;
    for (int l = mgst ? mgst->level : 0; l >= 1 && !node; l--)
        node = _mgNamedNode(l);
    if (!node)
        node = _mgNamedNode(0);
    return _mgCallBeadFuncs(opcode, record, node);
}
