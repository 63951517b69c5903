// (function, user data) pairs called in order. A pass never re-enters
// itself; removals during a pass only mark the record, and the end of the
// pass sweeps them out.
#ifndef KS_CALLBACKLIST_H
#define KS_CALLBACKLIST_H

#include "CAllocList.h"

// callAll passes (object, data); the three other passes (a, b, data).
typedef void (*ksCallbackFunc)(void *object, void *data);
typedef void (*ksCallback3Func)(void *a, void *b, void *data);

struct ksCallbackRec {
    void (*fn)();
    void *data;
    int32_t live;
};

class ksCallbackList : public ksAllocList {
public:
    explicit ksCallbackList(int capacity) : ksAllocList(capacity) {}

    int add(ksCallbackFunc fn, void *data) { return addRec(reinterpret_cast<void (*)()>(fn), data); }
    int add(ksCallback3Func fn, void *data) { return addRec(reinterpret_cast<void (*)()>(fn), data); }
    int remove(ksCallbackFunc fn, void *data) { return removeRec(reinterpret_cast<void (*)()>(fn), data); }
    int remove(ksCallback3Func fn, void *data) { return removeRec(reinterpret_cast<void (*)()>(fn), data); }
    int remove(int index);

    void callAll(void *object);
    void callAllCopy(void *dst, void *src);
    void callAllNode(void *object, void *traverser);
    void callAllChild(void *object, void *child);

    int isCalling() const { return busy; }

private:
    int addRec(void (*fn)(), void *data);
    int removeRec(void (*fn)(), void *data);
    template <typename Call> void pass(Call call);
    // The pass and its pending removals are the base's two flags.
};

#endif
