// A framework observer published on the exercise: the eye point as an
// outbound entity of its own, without object, fed the observer's pose
// whenever it moves, so that other stations see where this one looks from.
#ifndef DIS_OBSERVER_H
#define DIS_OBSERVER_H

#include "ksbase.h"

#include <cstddef>

class disOutbEntity;
class ksObserver;

class disObserver {
public:
    explicit disObserver(const char *name);
    ~disObserver();
    disObserver(const disObserver &) = delete;
    disObserver &operator=(const disObserver &) = delete;

    // In the shared arena, zero-filled; null when it is full.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    // Observers made once the module is configured get a record that
    // publishes nothing until switched on.
    static int newObserver(void *observer, void *data);
    void resolve();
    void enableDis();
    void disableDis();
    void updateOutbDisPos();
    static void updateOutbDisObserverPos(void *observer, void *record);
    static void copyOutbDisObserver(void *destination, void *source, void *record);
    static void deleteOutbDisObserver(void *observer, void *record);
    static int defineObserver(int token, int count, u_ksArgval *args, void *user);
    static int installObserver();
    // The record of a framework observer, null when it has none.
    static disObserver *find(ksObserver *observer);

    // The record the keywords of the "observer" paragraph being read apply to.
    static disObserver *current;
    // Numbers the published eye points' names.
    static int entityCount;

    enum { NAME_SIZE = 84 };
    char name[NAME_SIZE];
    ksObserver *observer;
    disOutbEntity *entity; // owned
    int dis;

private:
    void watch();
    void unwatch();
};

#endif
