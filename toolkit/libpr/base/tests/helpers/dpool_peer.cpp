// A separately started program for the data-pool and clock tests: it
// attaches by name, as an unrelated program would, and reports what it
// sees on standard output.
//
//   dpool_peer pool NAME ID   finds block ID of pool NAME, prints its text,
//                             writes "reply from <pid>" at offset 64
//   dpool_peer clock NAME     attaches to the clock NAME, prints the result
//                             of pfInitClock and the time
#include "pr.h"

#include "memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static int pool(const char *name, int id)
{
    pfDataPool *p = pfAttachDPool(name);
    if (!p) {
        printf("no pool\n");
        return 2;
    }
    auto *data = static_cast<char *>(pfDPoolFind(p, id));
    if (!data) {
        printf("no block\n");
        pfMemory::checkDelete(p);
        return 3;
    }
    pfDPoolLock(data);
    printf("found %.63s\n", data);
    snprintf(data + 64, 64, "reply from %d", static_cast<int>(getpid()));
    pfDPoolUnlock(data);
    // Let go, so the creator's last release removes the file.
    pfMemory::checkDelete(p);
    return 0;
}

static int clock(const char *name)
{
    pfClockName(name);
    int r = pfInitClock(0.0);
    printf("%d %.9f\n", r, pfGetTime());
    return 0;
}

int main(int argc, char **argv)
{
    if (pfInitArenas() != 0)
        return 1;
    prInit();
    if (argc == 4 && strcmp(argv[1], "pool") == 0)
        return pool(argv[2], atoi(argv[3]));
    if (argc == 3 && strcmp(argv[1], "clock") == 0)
        return clock(argv[2]);
    fprintf(stderr, "usage: dpool_peer pool NAME ID | clock NAME\n");
    return 1;
}
