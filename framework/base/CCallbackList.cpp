#include "CCallbackList.h"

int ksCallbackList::addRec(void (*fn)(), void *data)
{
    auto *rec = static_cast<ksCallbackRec *>(ksMalloc(sizeof(ksCallbackRec), ksGetSharedArena()));
    if (!rec)
        return -2;
    rec->fn = fn;
    rec->data = data;
    rec->live = 1;
    return ksList::add(rec);
}

int ksCallbackList::removeRec(void (*fn)(), void *data)
{
    for (int i = 0; i < count; i++) {
        auto *rec = static_cast<ksCallbackRec *>(slots()[i]);
        if (rec->live && rec->fn == fn && rec->data == data) {
            if (busy) {
                rec->live = 0;
                pending = 1;
                return 0;
            }
            return ksAllocList::remove(i);
        }
    }
    return -1;
}

int ksCallbackList::remove(int index)
{
    if (!busy)
        return ksAllocList::remove(index);
    if (index < 0 || index >= count)
        return -3;
    static_cast<ksCallbackRec *>(slots()[index])->live = 0;
    pending = 1;
    return 1;
}

template <typename Call> void ksCallbackList::pass(Call call)
{
    if (busy) {
        ksNotify(KS_NFY_WARN, 0, "Already calling functions in list");
        return;
    }
    busy = 1;
    const int n = count;
    for (int i = 0; i < n; i++) {
        // Read through the list each time: a callback may add records and
        // so move the array. A record removed earlier in this pass is not
        // called: its object may be gone.
        auto *rec = static_cast<ksCallbackRec *>(slots()[i]);
        if (rec->live)
            call(rec);
    }
    busy = 0;
    if (pending) {
        // From the top, so the indices still to visit stay put when a
        // removal shifts the items; the whole list, so a record both
        // added and removed during the pass goes too.
        for (int i = count - 1; i >= 0; i--)
            if (!static_cast<ksCallbackRec *>(slots()[i])->live)
                ksAllocList::remove(i);
        pending = 0;
    }
}

void ksCallbackList::callAll(void *object)
{
    pass([&](ksCallbackRec *r) { reinterpret_cast<ksCallbackFunc>(r->fn)(object, r->data); });
}

void ksCallbackList::callAllCopy(void *dst, void *src)
{
    pass([&](ksCallbackRec *r) { reinterpret_cast<ksCallback3Func>(r->fn)(dst, src, r->data); });
}

void ksCallbackList::callAllNode(void *object, void *traverser)
{
    pass([&](ksCallbackRec *r) { reinterpret_cast<ksCallback3Func>(r->fn)(object, traverser, r->data); });
}

void ksCallbackList::callAllChild(void *object, void *child)
{
    pass([&](ksCallbackRec *r) { reinterpret_cast<ksCallback3Func>(r->fn)(object, child, r->data); });
}
