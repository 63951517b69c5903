// A segment file of arbitrary bytes, read through ksAddFile as a program
// would read it, then followed forward and back, shared, copied and
// printed. Used by the libFuzzer harness and by the test that replays the
// corpus.
#ifndef KS_PATH_FILE_FUZZ_H
#define KS_PATH_FILE_FUZZ_H

#include "path.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

// Reads the bytes as a segment file and drives what it made; the result of
// ksAddFile (0 when the file was read).
inline int pathFileFuzzOne(const uint8_t *data, size_t size)
{
    const int fd = memfd_create("segfile", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t put = 0;
    while (put < size) {
        const ssize_t n = write(fd, data + put, size - put);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        put += static_cast<size_t>(n);
    }
    char name[64];
    snprintf(name, sizeof name, "/proc/self/fd/%d", fd);

    ksPath *path = ksNewPath();
    if (!path) {
        close(fd);
        return -1;
    }
    const int r = ksAddFile(path, name);
    close(fd);

    float pos[3] = {0, 0, 0}, hpr[3] = {0, 0, 0};
    for (int i = 0; i < 100; i++)
        ksFollowPath(path, 0.5f, pos, hpr);
    // Back again, whether or not the way forward ran out.
    path->speed = 1.0f;
    path->rate = 0.0f;
    for (int i = 0; i < 100; i++)
        ksFollowPath(path, -0.5f, pos, hpr);

    ksPath *share = ksSharePath(path);
    for (int i = 0; i < 10; i++)
        ksFollowPath(share, 3.0f, pos, hpr);
    ksPath *copy = ksCopyPath(path);
    for (int i = 0; i < 10; i++)
        ksFollowPath(copy, 3.0f, pos, hpr);
    ksPrintPath(path);
    ksPrintPath(copy);

    _ksFreePath(copy, 1);
    _ksFreePath(share, 0);
    _ksFreePath(path, 1);
    return r;
}

#endif
