// The body of the image readers' harness: the first byte picks the reader
// (its value modulo 4: 0 JPEG data decoded from memory, 1 an RGB image
// file, 2 a colour map, 3 a colour-index image), the rest is the input,
// handed to the file readers as a memory file. Shared by the libFuzzer
// harness and the corpus replay test.
//
// Seeds (corpus/image/seed-*) are files ImageMagick and the project's
// writers made (JPEG baseline, progressive, grey and 1x1-sampled; RGB
// files; a colour map; a colour-index image); cut-* are copies of them cut
// short, which every reader must refuse.
#ifndef KS_IMAGE_FUZZ_H
#define KS_IMAGE_FUZZ_H

#include "image.h"
#include "imagefile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

// A program bounds what it will hold; so does the harness, at 64 MB a
// picture.
inline void *ksFuzzImageBlock(int size, void *)
{
    return size <= (64 << 20) ? malloc(static_cast<size_t>(size)) : nullptr;
}

// Reads every byte of what a reader gave, so the sanitizers see any that
// it left unwritten.
inline unsigned ksFuzzTouch(const void *p, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += static_cast<const uint8_t *>(p)[i];
    return sum;
}

// 1 when the input was accepted, 0 when it was refused.
inline int ksFuzzImage(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 0x7fffffff)
        return 0;
    const int kind = data[0] % 4;
    data++;
    size--;
    volatile unsigned sink = 0;
    if (kind == 0) {
        ksImage img;
        img.allocate = ksFuzzImageBlock;
        img.release = free;
        int comps = 0;
        if (img.fromJPEG(data, static_cast<int>(size), &comps) != 0)
            return 0;
        sink = sink + ksFuzzTouch(img.pixels, static_cast<size_t>(img.stride) * static_cast<size_t>(img.height));
        return 1;
    }

    int fd = memfd_create("image", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t put = 0;
    while (put < size) {
        ssize_t w = write(fd, data + put, size - put);
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int ok = 0;
    if (kind == 1) {
        if (img_record *img = img_load(path)) {
            sink = sink + ksFuzzTouch(img->channels, static_cast<size_t>(img->width) * img->height * 3);
            img_free(img);
            ok = 1;
        }
    } else if (kind == 2) {
        void *map = nullptr;
        int n = 0;
        if (cmap_load(path, &map, &n)) {
            sink = sink + ksFuzzTouch(map, static_cast<size_t>(n) * 6);
            free(map);
            ok = 1;
        }
    } else {
        int w = 0, h = 0;
        unsigned short *idx = nullptr;
        if (cimg_load(path, &w, &h, &idx)) {
            sink = sink + ksFuzzTouch(idx, static_cast<size_t>(w) * static_cast<size_t>(h) * 2);
            free(idx);
            ok = 1;
        }
    }
    close(fd);
    return ok;
}

#endif
