// A DIS player: a named wrapper of one framework player, in the shared
// arena.
#ifndef DIS_PLAYER_H
#define DIS_PLAYER_H

#include <cstddef>

class ksPlayer;

class disPlayer {
public:
    disPlayer();
    explicit disPlayer(const char *name);
    explicit disPlayer(ksPlayer *player);
    virtual ~disPlayer();
    disPlayer(const disPlayer &) = delete;
    disPlayer &operator=(const disPlayer &) = delete;

    // In the shared arena, zero-filled; null when it is full.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    enum { NAME_SIZE = 84 };
    char name[NAME_SIZE];
    ksPlayer *plyr;
};

#endif
