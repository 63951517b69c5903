// Loader callback lists.
#include "callList.h"

#include "ksbase.h"
#include "kslist.h"

namespace {
// One registration: a load callback with opcode -1 and no bead function, or a bead callback for
// one opcode with no load function; data is passed back on every call.
struct mgCallback {
    mgLoadFunc load;
    mgBeadFunc bead;
    int opcode;
    void *data;
};

mgCallback *newEntry()
{
    // Entries come from the shared arena and are released with ksFree in takeOut and in the
    // destructor.
    return static_cast<mgCallback *>(ksMalloc(sizeof(mgCallback), ksGetSharedArena()));
}
} // namespace

void *mgCallbackList::operator new(size_t size) noexcept { return ksMalloc(size, ksGetSharedArena()); }
void mgCallbackList::operator delete(void *p) { ksFree(p); }

mgCallbackList::mgCallbackList() : list(new ksList(2)) {}

mgCallbackList::~mgCallbackList()
{
    // Frees every remaining entry before the list that holds them.
    for (int i = 0; i < list->getNum(); i++)
        ksFree((*list)[i]);
    delete list;
}

int mgCallbackList::add(int opcode, mgBeadFunc fn, void *data)
{
    // A failed allocation returns -1 and leaves the list unchanged.
    mgCallback *e = newEntry();
    if (!e)
        return -1;
    *e = mgCallback{nullptr, fn, opcode, data};
    list->add(e);
    return 0;
}

int mgCallbackList::add(mgLoadFunc fn, void *data)
{
    mgCallback *e = newEntry();
    if (!e)
        return -1;
    *e = mgCallback{fn, nullptr, -1, data};
    list->add(e);
    return 0;
}

namespace {
// Takes out entry i: the last entry fills its place.
void takeOut(ksList *list, int i)
{
    // Order is not kept: with entries A B C D, taking out B gives A D C. When i is the last index
    // it is set to itself and then removed.
    mgCallback *e = static_cast<mgCallback *>((*list)[i]);
    const int last = list->getNum() - 1;
    list->set(i, (*list)[last]);
    list->remove(last);
    ksFree(e);
}
} // namespace

int mgCallbackList::remove(mgLoadFunc fn)
{
    // Only the first matching entry is removed; 0 is returned whether or not one was found.
    for (int i = 0; i < list->getNum(); i++)
        if (static_cast<mgCallback *>((*list)[i])->load == fn) {
            takeOut(list, i);
            break;
        }
    return 0;
}

int mgCallbackList::remove(int opcode, mgBeadFunc fn)
{
    // Both the function and the opcode must match, so one function registered under several
    // opcodes is removed one opcode at a time.
    for (int i = 0; i < list->getNum(); i++) {
        mgCallback *e = static_cast<mgCallback *>((*list)[i]);
        if (e->bead == fn && e->opcode == opcode) {
            takeOut(list, i);
            break;
        }
    }
    return 0;
}

void mgCallbackList::callAll(void *arg)
{
    // Calls every load callback in list order; bead entries have a null load and are skipped.
    for (int i = 0; i < list->getNum(); i++) {
        mgCallback *e = static_cast<mgCallback *>((*list)[i]);
        if (e->load)
            e->load(arg, e->data);
    }
}

int mgCallbackList::callAll(int opcode, char *record, pfNode *node)
{
    // Every matching bead callback runs; the result returned is the last one's, or 0 when none
    // matches.
    int r = 0;
    for (int i = 0; i < list->getNum(); i++) {
        mgCallback *e = static_cast<mgCallback *>((*list)[i]);
        if (e->bead && e->opcode == opcode)
            r = e->bead(opcode, record, node, e->data);
    }
    return r;
}

int mgCallbackList::callbackInstalled(int opcode) const
{
    // Tests the opcode only, for any entry kind.
    for (int i = 0; i < list->getNum(); i++)
        if (static_cast<mgCallback *>((*list)[i])->opcode == opcode)
            return 1;
    return 0;
}

int mgCallbackList::getNum() const { return list->getNum(); }
