// The file-access readers under arbitrary bytes: the input is read as a
// data file (plain or scrambled) with its own size and with a smaller one,
// and written scrambled and read back. Used by the libFuzzer harness and
// by the test that replays the corpus.
#ifndef KS_KSFILE_FUZZ_H
#define KS_KSFILE_FUZZ_H

#include "ksbase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

inline int ksfileFuzzOne(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    int fd = memfd_create("ksfile", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    const int n = __kssf__(fd, 100);
    if (n != static_cast<int>(size))
        abort();
    // The reader never claims more than the room it was given.
    std::vector<uint8_t> buf(static_cast<size_t>(n) + 1);
    if (__ksrf__(fd, buf.data(), n) > n)
        abort();
    lseek(fd, 0, SEEK_SET);
    const int half = n / 2;
    std::vector<uint8_t> small(static_cast<size_t>(half) + 1);
    if (__ksrf__(fd, small.data(), half) > half)
        abort();
    close(fd);

    // Whatever is written scrambled reads back as it was.
    int out = memfd_create("ksfile-out", MFD_CLOEXEC);
    if (out < 0)
        return 0;
    if (__kswf__(out, data, static_cast<int>(size)) == static_cast<int>(size)) {
        lseek(out, 0, SEEK_SET);
        const int total = __kssf__(out, 100);
        std::vector<uint8_t> back(static_cast<size_t>(total) + 1);
        const int got = __ksrf__(out, back.data(), total);
        if (got != static_cast<int>(size) || (size && memcmp(back.data(), data, size) != 0))
            abort();
    }
    close(out);
    return 0;
}

#endif
