// A list of loader callbacks of one kind, in the framework's shared arena
// (a process forked after registration sees the same entries). Each entry
// keeps its function with its own pointer type.
#ifndef KS_CALLLIST_H
#define KS_CALLLIST_H

#include "flight.h"

#include <cstddef>

class ksList;

class mgCallbackList {
public:
    mgCallbackList();
    ~mgCallbackList();
    mgCallbackList(const mgCallbackList &) = delete;
    mgCallbackList &operator=(const mgCallbackList &) = delete;

    int add(int opcode, mgBeadFunc fn, void *data);
    int add(mgLoadFunc fn, void *data);
    // Take out the first matching entry; the last entry fills its place.
    int remove(mgLoadFunc fn);
    int remove(int opcode, mgBeadFunc fn);
    void callAll(void *arg);
    int callAll(int opcode, char *record, pfNode *node);
    int callbackInstalled(int opcode) const;
    int getNum() const;

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

private:
    ksList *list;
};

#endif
