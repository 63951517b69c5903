// Starts the toolkit runtime, forks a few worker processes that share one
// object in the shared arena, and reports through the notification channel.
#include "arenas.h"
#include "lock.h"
#include "arena.h"
#include "memory.h"
#include "pr.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Starts the arena system and the pr layer. A Tally is allocated with pfCalloc from the shared
// arena and a lock is made from the sema arena, and the Tally is attached to a pfObject as its
// user data. Four forked children each reach the Tally through pfGetUserData, increment visits and
// write their name under the lock, then print what they see and leave with _exit. The parent waits
// for each child, then prints the visit count, the last writer and pfGetRef's count before
// prUnrefDelete. Any argument gives exit 2, and a failed pfInitArenas gives exit 1.
struct Tally {
    int visits;
    char lastWorker[32];
};
} // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        fprintf(stderr, "usage: arena_demo (it takes no options)\n");
        return 2;
    }
    pfNotifyLevel(PFNFY_INFO);
    if (pfInitArenas() != 0)
        return 1;
    prInit();

    pfObject *shared = new pfObject;
    auto *tally = static_cast<Tally *>(pfCalloc(1, sizeof(Tally), pfGetSharedArena()));
    plLock *lock = plNewLock(static_cast<plArena *>(pfGetSemaArena()));
    pfUserData(shared, tally);
    pfRef(shared);

    pfNotify(PFNFY_INFO, PFNFY_PRINT, "parent %d: shared object 0x%lx, tally at 0x%lx", static_cast<int>(getpid()),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(shared)),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tally)));

    const int workers = 4;
    pid_t pids[workers];
    for (int w = 0; w < workers; w++) {
        pids[w] = fork();
        if (pids[w] == 0) {
            pfRef(shared);
            auto *t = static_cast<Tally *>(pfGetUserData(shared));
            _pfSetLock(lock);
            t->visits++;
            snprintf(t->lastWorker, sizeof t->lastWorker, "worker %d", w);
            _pfUnsetLock(lock);
            pfNotify(PFNFY_INFO, PFNFY_PRINT, "worker %d (pid %d): sees the tally at 0x%lx, visits now %d", w,
                     static_cast<int>(getpid()), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(t)),
                     t->visits);
            _exit(0);
        }
    }
    for (pid_t p : pids)
        waitpid(p, nullptr, 0);

    pfNotify(PFNFY_INFO, PFNFY_PRINT, "parent: %d visits, last by %s; the object is held %d times", tally->visits,
             tally->lastWorker, pfGetRef(shared));
    prUnrefDelete(shared);
    return 0;
}
