// The texture-font reader under arbitrary bytes, given to it as an image
// file (an anonymous in-memory file, so no disk is touched); every font it
// accepts is also measured and turned into glyph quads. Used by the
// libFuzzer harness and by the test that replays the corpus.
#ifndef PF_TEXFNT_FUZZ_H
#define PF_TEXFNT_FUZZ_H

#include "fontconv.h"
#include "geoset.h"
#include "memory.h"
#include "objfnt.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

inline int texfntFuzzOne(const uint8_t *data, size_t size)
{
    int fd = memfd_create("texfnt-fuzz", 0);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    _64texfnt *f = done == size ? readtexfnt(path, nullptr) : nullptr;
    close(fd);
    if (!f)
        return 0;
    std::string all;
    for (int c = f->charmin; c <= f->charmax; c++) {
        if (c >= 1 && c <= 255)
            all.push_back(static_cast<char>(c));
        if (pfGeoSet *g = quadToGSet(f, c))
            pfMemory::checkDelete(g);
    }
    (void)_texstrwidth(f, all.c_str());
    _freetexfnt(f);
    return 0;
}

#endif
