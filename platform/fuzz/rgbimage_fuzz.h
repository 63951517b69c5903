// The body of the RGB image reader's harness: the input is an image file,
// opened and read row by row as a texture loader would. Shared by the
// libFuzzer harness and the corpus replay test.
//
// Seeds (corpus/rgbimage/seed-*) are files the image writer made:
// verbatim and run-length, one and two bytes per sample, one to four
// channels, one and two dimensions.
#ifndef PL_RGBIMAGE_FUZZ_H
#define PL_RGBIMAGE_FUZZ_H

#include "rgbimage.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// 1 when the file opened, 0 when it was refused.
inline int plFuzzRGBImage(const uint8_t *data, size_t size)
{
    const char *tmp = getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/plrgbfuzz." + std::to_string(getpid()) + ".rgb";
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

    plImage *img = plImageOpen(path.c_str());
    unlink(path.c_str());
    if (!img)
        return 0;
    plImageName(img);
    plImagePixMin(img);
    plImagePixMax(img);
    // Every channel, and rows enough to reach every kind of row data while
    // keeping a run short; the rows just outside are asked for too.
    const int xs = plImageXSize(img), ys = plImageYSize(img), zs = plImageZSize(img);
    std::vector<uint16_t> row(static_cast<size_t>(xs > 0 ? xs : 1));
    for (int z = -1; z <= zs && z < 8; z++)
        for (int y = -1; y <= ys && y < 64; y++)
            plImageGetRow(img, row.data(), y, z);
    plImageClose(img);
    return 1;
}

#endif
