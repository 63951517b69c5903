// The body of the data-pool harness: the input is a pool file, which a
// program attaches to as it would to one left on disk, then uses and lets
// go of. Shared by the libFuzzer harness and the corpus replay test.
//
// Seeds (corpus/dpool/seed-*) are pools the toolkit itself wrote: made,
// blocks allocated, locked and freed, then left by a program that ended
// without letting go.
#ifndef PF_DPOOL_FUZZ_H
#define PF_DPOOL_FUZZ_H

#include "dpool.h"
#include "memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Writes the input as the pool file "fuzz" in PFTMPDIR and goes through
// attach, find, lock, test, unlock, alloc, free and detach. 1 when the file
// was taken as a pool, 0 when it was refused.
inline int pfFuzzDataPool(const uint8_t *data, size_t size)
{
    const char *dir = getenv("PFTMPDIR");
    // A pool is mapped whole: larger inputs only make the run slow.
    if (!dir || size > (size_t(4) << 20))
        return 0;
    const std::string path = std::string(dir) + "/fuzz.pfdpool";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);

    pfDataPool *pool = pfDataPool::attach("fuzz");
    const int attached = pool != nullptr;
    if (pool) {
        for (int id : {1, 2, 3, 666}) {
            if (void *d = pool->find(id)) {
                pfDataPool::lock(d);
                pfDataPool::test(d);
                pfDataPool::unlock(d);
            }
        }
        // New blocks get filled to their full size; a freed one is taken
        // again by a smaller request.
        const size_t sizes[] = {40, 3000, 16};
        void *got[3];
        for (int i = 0; i < 3; i++) {
            got[i] = pool->alloc(sizes[i], 7 + i);
            if (got[i])
                memset(got[i], 0x5a, sizes[i]);
        }
        if (got[0]) {
            pfDataPool::lock(got[0]);
            pfDataPool::unlock(got[0]);
        }
        if (void *first = pool->find(1))
            pool->free(first);
        if (got[1])
            pool->free(got[1]);
        if (void *again = pool->alloc(24, 10))
            memset(again, 0xa5, 24);
        pfMemory::checkDelete(pool);
    }
    unlink(path.c_str());
    return attached;
}

#endif
