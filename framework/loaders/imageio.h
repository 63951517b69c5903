// What the image readers and writers of this folder share: whole reads and
// writes of a descriptor, and the pixel-store settings their pixel draws
// need whatever the program set for its own transfers.
#ifndef KS_IMAGEIO_H
#define KS_IMAGEIO_H

#include <cstddef>

// True when all n bytes were read (or written); interrupted calls go on.
bool _ksImgReadAll(int fd, void *buf, size_t n);
bool _ksImgWriteAll(int fd, const void *buf, size_t n);

// For its lifetime, unpacks client pixels with the given row alignment and
// nothing skipped, swapped or re-strided; the program's settings come back
// afterwards.
class ksImgUnpack {
public:
    explicit ksImgUnpack(int alignment);
    ~ksImgUnpack();
    ksImgUnpack(const ksImgUnpack &) = delete;
    ksImgUnpack &operator=(const ksImgUnpack &) = delete;
};

#endif
