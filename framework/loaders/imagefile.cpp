// RGB image files through the platform's reader and writer, which check
// every header and row against the file's real size; colour maps and
// colour-index images, whose counts are checked against the file's size
// before anything is allocated.
#include "imagefile.h"

#include "endian.h"
#include "imageio.h"
#include "rgbimage.h"

#include <GL/gl.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Moves all n bytes at `p` through `io` (read or write), again after a
// signal; false at an error or at the end of the file.
template <class Byte, class Io>
bool moveAll(int fd, Byte *p, size_t n, Io io)
{
    // Loops until all n bytes have moved. A partial transfer advances p and shrinks n, so n = 100
    // with a first return of 60 leaves 40 for the next call.
    while (n > 0) {
        ssize_t r = io(fd, p, n);
        // An interrupted call is retried with p and n unchanged.
        if (r < 0 && errno == EINTR)
            continue;
        // A return of 0 is a failure, so for a read the end of the file before n bytes makes the
        // whole read false rather than answering part of the data.
        if (r <= 0)
            return false;
        p += r;
        // r is positive here, so the conversion keeps its value.
        n -= static_cast<size_t>(r);
    }
    return true;
}
} // namespace

bool _ksImgReadAll(int fd, void *buf, size_t n)
{
    // With Byte as uint8_t, moveAll's pointer steps count bytes.
    return moveAll(fd, static_cast<uint8_t *>(buf), n, read);
}

bool _ksImgWriteAll(int fd, const void *buf, size_t n)
{
    // The const byte pointer matches write's const source argument.
    return moveAll(fd, static_cast<const uint8_t *>(buf), n, write);
}

ksImgUnpack::ksImgUnpack(int alignment)
{
    // Pushes the client pixel-store state so the destructor's pop brings back whatever the program
    // had set. Copying is deleted, so each push meets exactly one pop.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A row length of 0 makes each row as wide as the draw's width argument.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
}

ksImgUnpack::~ksImgUnpack()
{
    glPopClientAttrib();
}

namespace {
// The header fields img_load judges a file by.
constexpr size_t kJudged = 108;
// Byte offsets into the header: storage kind, bytes a sample, a big-endian 16-bit dimension, and a
// big-endian 32-bit colour-map field whose four bytes end at kJudged.
constexpr int kOffStorage = 2;
constexpr int kOffBpc = 3;
constexpr int kOffDimension = 4;
constexpr int kOffColormap = 104;

// Bytes per colour-map entry. The body of a map of count entries is count * 6 bytes.
constexpr size_t kCmapEntry = 6;

// The refusals img_load makes of its own, in their order, before the
// platform reader looks at the file. Files too short to judge go on to the
// reader, which names what is missing.
bool acceptedHeader(const char *name)
{
    // Uses its own descriptor and closes it, so the later plImageOpen reads the file from its
    // start.
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("img_load ");
        return false;
    }
    uint8_t h[kJudged];
    bool whole = _ksImgReadAll(fd, h, sizeof h);
    close(fd);
    if (!whole)
        return true;
    // The checks run in the order storage, dimension, colour map, bytes a sample, so a file that
    // fails several is named only by the first.
    int storage = h[kOffStorage];
    if (storage == 1) {
        printf("img_load : image is run length encoded - run verbatim\n");
        return false;
    }
    if (storage != 0) {
        printf("img_load : unknown image format\n");
        return false;
    }
    // Only dimension 3 passes; any other, for example 2, is reported with the bitplane message.
    int dim = plGetBE16(h + kOffDimension);
    if (dim != 3) {
        printf("img_load : image has only %d bitplanes\n", dim);
        return false;
    }
    // Read as signed, so a field with its top bit set prints as a negative type.
    int32_t cmap = static_cast<int32_t>(plGetBE32(h + kOffColormap));
    if (cmap != 0) {
        printf("img_load : image is not in RGB format - type %d\n", cmap);
        return false;
    }
    // Two-byte samples would be read as pairs of pixels.
    if (h[kOffBpc] != 1) {
        printf("img_load : unknown image format\n");
        return false;
    }
    return true;
}

// Opens a file to be read whole and gives its size; -1 after a message.
int openSized(const char *name, const char *what, off_t *size)
{
    // Loaders need the size before reading so that counts in a header can be checked against it.
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(what);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        perror(what);
        close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// Creates or empties a file to be written; -1 after a message.
int create(const char *name, const char *what)
{
    // O_TRUNC empties an existing file. The mode applies only to a new file and is reduced by the
    // umask, which finish's fchmod undoes.
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        perror(what);
    return fd;
}

// Closes a written file with mode 0644; false (after a message) when any
// of it failed.
bool finish(int fd, bool written, const char *what)
{
    // errno still holds the failed write's error here, so it is reported before close can change
    // it.
    if (!written)
        perror(what);
    // Sets 0644 on an existing file too; its result is not checked.
    fchmod(fd, 0644);
    // A close error is reported only when the writes succeeded, so each failure prints one
    // message.
    if (close(fd) != 0 && written) {
        perror(what);
        written = false;
    }
    return written;
}

// How a loader's messages name the body of its file: what does (or do)
// not fit, what finds no memory, what cannot be read.
struct BodyWords {
    std::string tooBig, noMemory, unread;
};

// Reads a file made of a header of `headBytes` (into `head`) and the body
// it sizes: `judge` reads the header and answers the body's bytes, or -1
// when the body the header counts does not fit in a file of `size` bytes,
// after naming the body in `words`. Answers the body in memory from malloc
// (at least one byte, so that an empty body is an answer too), or null
// after a message that begins with `caller`.
template <class Judge>
void *loadSized(const char *name, const char *caller, const char *cannot, uint8_t *head,
                size_t headBytes, const char *noHead, Judge judge)
{
    // Prefix for perror, for example "cmap_load : can't load color map".
    const std::string what = std::string(caller) + " : " + cannot;
    off_t size = 0;
    int fd = openSized(name, what.c_str(), &size);
    if (fd < 0)
        return nullptr;
    // The size test short-circuits, so a file shorter than the header is not read; both cases
    // print noHead.
    if (size < static_cast<off_t>(headBytes) || !_ksImgReadAll(fd, head, headBytes)) {
        printf("%s : %s: %s\n", caller, name, noHead);
        close(fd);
        return nullptr;
    }
    BodyWords words;
    const int64_t bytes = judge(size, words);
    if (bytes < 0) {
        // For example "cmap_load : m.map: 5 entries do not fit in 30 bytes".
        printf("%s : %s: %s not fit in %lld bytes\n", caller, name, words.tooBig.c_str(),
               static_cast<long long>(size));
        close(fd);
        return nullptr;
    }
    const size_t n = static_cast<size_t>(bytes);
    // Asking for at least one byte keeps an empty body (zero entries, or a 0 x N image) from
    // coming back null and being taken as a failure.
    void *body = malloc(n ? n : 1);
    if (!body) {
        printf("%s : %s: no memory for %s\n", caller, name, words.noMemory.c_str());
        close(fd);
        return nullptr;
    }
    // For n = 0 the whole read succeeds at once without calling read.
    if (!_ksImgReadAll(fd, body, n)) {
        printf("%s : %s: cannot read its %s\n", caller, name, words.unread.c_str());
        free(body);
        close(fd);
        return nullptr;
    }
    // The caller owns the body and releases it with free.
    close(fd);
    return body;
}
} // namespace

img_record *img_load(const char *name)
{
    if (!name) {
        printf("img_load : bad image name\n");
        return nullptr;
    }
    // A refused header has already printed its message. A file too short to judge goes on to
    // plImageOpen.
    if (!acceptedHeader(name))
        return nullptr;
    plImage *file = plImageOpen(name);
    if (!file) {
        printf("img_load : %s\n", plImageError());
        return nullptr;
    }
    // Fewer than 3 channels are refused; with more, only channels 0 to 2 are read.
    const int z = plImageZSize(file);
    if (z < 3) {
        printf("img_load : image has only %d bitplanes\n", z);
        plImageClose(file);
        return nullptr;
    }
    // calloc leaves packed null, so img_free's free of packed does nothing for this record.
    auto *img = static_cast<img_record *>(calloc(1, sizeof(img_record)));
    if (!img) {
        printf("img_load : bad img malloc!\n");
        plImageClose(file);
        return nullptr;
    }
    const int w = plImageXSize(file), h = plImageYSize(file);
    // The plane is computed in size_t: a 640 x 480 image gives plane 307200 and a block of 921600
    // bytes.
    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    img->channels = static_cast<unsigned char *>(malloc(plane * 3));
    if (!img->channels) {
        printf("img_load : bad imgbp malloc!\n");
        free(img);
        plImageClose(file);
        return nullptr;
    }
    img->width = w;
    img->height = h;
    img->mode = IMG_PLANAR;
    img->min = plImagePixMin(file);
    img->max = plImagePixMax(file);
    img->red = img->channels;
    // green and blue point into the single channels block; img_free frees that block, not these
    // pointers.
    img->green = img->channels + plane;
    img->blue = img->channels + 2 * plane;

    // The reader answers 16-bit samples. One-byte samples (required by acceptedHeader) sit in the
    // low byte, which the narrowing keeps.
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int c = 0; c < 3; c++) {
        for (int y = 0; y < h; y++) {
            // Row y of channel c lands at c * plane + y * w; with c = 1, y = 2 and w = 640 that is
            // plane + 1280. Rows keep the reader's numbering.
            if (plImageGetRow(file, row.data(), y, c) != 0) {
                printf("img_load : %s\n", plImageError());
                // Frees the channels block and the record.
                img_free(img);
                plImageClose(file);
                return nullptr;
            }
            unsigned char *dst = img->channels + c * plane + static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int x = 0; x < w; x++)
                dst[x] = static_cast<unsigned char>(row[static_cast<size_t>(x)]);
        }
    }
    plImageClose(file);
    return img;
}

int img_save(const char *name, const img_record *img)
{
    if (!name) {
        printf("img_save : bad image name\n");
        return 0;
    }
    if (!img) {
        printf("img_save : bad image data\n");
        return 0;
    }
    if (img->mode == IMG_PACKED) {
        printf("img_save : packed data - call img_unpack first\n");
        return 0;
    }
    if (img->mode != IMG_PLANAR || !img->red || !img->green || !img->blue) {
        printf("img_save : bad image data\n");
        return 0;
    }
    // A verbatim file with one byte a sample, dimension 3, and width x height x 3 channels.
    plImage *file = plImageCreate(name, PL_IMAGE_VERBATIM, 1, 3, img->width, img->height, 3);
    if (!file) {
        printf("img_save : %s\n", plImageError());
        return 0;
    }
    plImageSetName(file, "no name");
    plImageSetPixRange(file, img->min, img->max);
    const unsigned char *planes[3] = {img->red, img->green, img->blue};
    const size_t w = static_cast<size_t>(img->width);
    std::vector<uint16_t> row(w);
    bool ok = true;
    // ok in both loop conditions stops at the first failed row. The error is printed once, after
    // the loops.
    for (int c = 0; c < 3 && ok; c++) {
        for (int y = 0; y < img->height && ok; y++) {
            const unsigned char *src = planes[c] + static_cast<size_t>(y) * w;
            for (size_t x = 0; x < w; x++)
                row[x] = src[x];
            ok = plImagePutRow(file, row.data(), y, c) == 0;
        }
    }
    if (!ok)
        printf("img_save : %s\n", plImageError());
    // Close always runs, even after a failed row. Its error is printed only when no row error was
    // already reported.
    if (plImageClose(file) != 0) {
        if (ok)
            printf("img_save : %s\n", plImageError());
        ok = false;
    }
    if (!ok)
        return 0;
    // Runs only after a full write; its result is not checked.
    chmod(name, 0644);
    return 1;
}

int img_put(const img_record *img, float x, float y)
{
    if (!img) {
        printf("img_put : bad image data\n");
        return 0;
    }
    if (img->mode == IMG_PLANAR) {
        if (!img->red || !img->green || !img->blue) {
            printf("img_put : bad image data\n");
            return 0;
        }
        ksImgUnpack unpack(1);
        // Integer halving: width 5 gives x0 = x - 2, covering x-2 to x+2; width 4 covers x-2 to
        // x+1.
        const float x0 = x - static_cast<float>(img->width / 2);
        const float y0 = y - static_cast<float>(img->height / 2);
        // i walks each plane in storage order, so stored row 0 is drawn at y0, the lowest y.
        size_t i = 0;
        for (int r = 0; r < img->height; r++) {
            for (int c = 0; c < img->width; c++, i++) {
                // Alignment 1 suits this three-byte, one-pixel row.
                const unsigned char px[3] = {img->red[i], img->green[i], img->blue[i]};
                glRasterPos2f(x0 + static_cast<float>(c), y0 + static_cast<float>(r));
                glDrawPixels(1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
            }
        }
    } else if (img->mode == IMG_PACKED) {
        if (!img->packed) {
            printf("img_put : bad image data\n");
            return 0;
        }
        ksImgUnpack unpack(4);
        // Packed records are drawn at (0, 0), not at (x, y), with 4-byte alignment for the RGBA
        // words.
        glRasterPos2i(0, 0);
        glDrawPixels(img->width, img->height, GL_RGBA, GL_UNSIGNED_BYTE, img->packed);
    } else {
        // An unknown mode prints a message but still answers 1.
        printf("img_put : invalid image mode!\n");
    }
    return 1;
}

int img_free(img_record *img)
{
    if (!img) {
        printf("img_free : bad image data\n");
        return 0;
    }
    // free of null does nothing, so a record holding only one of channels or packed frees
    // correctly.
    free(img->channels);
    free(img->packed);
    free(img);
    return 1;
}

int img_getmode(const img_record *img)
{
    if (!img) {
        printf("img_getmode : bad image data\n");
        return 0;
    }
    return img->mode;
}

int cmap_load(const char *name, void **map, int *count)
{
    if (!name || !map || !count) {
        printf("cmap_load : bad color map arguments\n");
        return 0;
    }
    int32_t n = 0;
    uint8_t head[4];
    void *entries = loadSized(name, "cmap_load", "can't load color map", head, sizeof head, "no entry count",
                              [&](off_t size, BodyWords &words) -> int64_t {
                                  n = static_cast<int32_t>(plGetBE32(head));
                                  const std::string entries = std::to_string(n) + " entries";
                                  words = {entries + " do", entries, entries};
                                  // The product is taken in 64 bits, where n * 6 cannot overflow.
                                  // size - 4 cannot wrap because loadSized has already required 4
                                  // bytes. In a 30-byte file, 4 entries (24 bytes) fit the 26 left
                                  // and 5 (30) do not.
                                  if (n < 0 || static_cast<uint64_t>(n) * kCmapEntry >
                                                   static_cast<uint64_t>(size) - sizeof head)
                                      return -1;
                                  return static_cast<int64_t>(n) * static_cast<int64_t>(kCmapEntry);
                              });
    if (!entries)
        return 0;
    *map = entries;
    *count = n;
    // map and count are written only on success.
    return 1;
}

int cmap_put(void)
{
    // Does nothing and always answers 1.
    return 1;
}

int cmap_save(const char *name, const void *map, int count)
{
    const char *what = "cmap_save : can't write color map";
    // A count of 0 with a null map is accepted and writes only the 4-byte count.
    if (!name || count < 0 || (count > 0 && !map)) {
        printf("cmap_save : bad color map arguments\n");
        return 0;
    }
    int fd = create(name, what);
    if (fd < 0)
        return 0;
    uint8_t head[4];
    plPutBE32(head, static_cast<uint32_t>(count));
    bool ok = _ksImgWriteAll(fd, head, sizeof head) &&
              _ksImgWriteAll(fd, map, static_cast<size_t>(count) * kCmapEntry);
    return finish(fd, ok, what) ? 1 : 0;
}

int cimg_load(const char *name, int *width, int *height, unsigned short **data)
{
    if (!name || !width || !height || !data) {
        printf("cimg_load : bad image arguments\n");
        return 0;
    }
    int32_t w = 0, h = 0;
    uint8_t head[8];
    void *body = loadSized(name, "cimg_load", "can't load image", head, sizeof head, "no image size",
                           [&](off_t size, BodyWords &words) -> int64_t {
                               w = static_cast<int32_t>(plGetBE32(head));
                               h = static_cast<int32_t>(plGetBE32(head + 4));
                               const std::string wh = std::to_string(w) + " x " + std::to_string(h);
                               words = {"a " + wh + " image does", "a " + wh + " image", wh + " indices"};
                               // For two non-negative 31-bit values, w * h * 2 stays below 2^63. A
                               // 28-byte file leaves 20 bytes: 2 x 5 (20) fits, 3 x 4 (24) does
                               // not.
                               if (w < 0 || h < 0 ||
                                   static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 2 >
                                       static_cast<uint64_t>(size) - sizeof head)
                                   return -1;
                               // w is widened first, so the whole product is taken in 64 bits.
                               return static_cast<int64_t>(w) * h * 2;
                           });
    if (!body)
        return 0;
    auto *pixels = static_cast<unsigned short *>(body);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Each index is read from its own two bytes before it is stored over
    // them.
    auto *bytes = reinterpret_cast<const uint8_t *>(pixels);
    for (size_t i = 0; i < n; i++)
        pixels[i] = plGetBE16(bytes + 2 * i);
    *width = w;
    *height = h;
    *data = pixels;
    return 1;
}

int cimg_save(const char *name, int width, int height, const unsigned short *data)
{
    const char *what = "cimg_save : can't write image";
    // n is 0 when either side is 0, so a 0 x N image needs no data and writes only the 8-byte
    // header.
    const size_t n = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    if (!name || width < 0 || height < 0 || (n > 0 && !data)) {
        printf("cimg_save : bad image arguments\n");
        return 0;
    }
    int fd = create(name, what);
    if (fd < 0)
        return 0;
    // The whole file is built in memory and written in one whole write.
    std::vector<uint8_t> out(8 + 2 * n);
    plPutBE32(out.data(), static_cast<uint32_t>(width));
    plPutBE32(out.data() + 4, static_cast<uint32_t>(height));
    for (size_t i = 0; i < n; i++)
        plPutBE16(out.data() + 8 + 2 * i, data[i]);
    // If a write fails, the file created above is left truncated or partly written; finish reports
    // the error.
    return finish(fd, _ksImgWriteAll(fd, out.data(), out.size()), what) ? 1 : 0;
}

int cimg_put(int x0, int y0, int x1, int y1, const unsigned short *data)
{
    if (!data) {
        printf("cimg_put : bad image data\n");
        return 0;
    }
    ksImgUnpack unpack(2);
    // x0, y0, x1 and y1 give only the size; the draw uses the current raster position. Rows of
    // 16-bit indices are always a multiple of 2 bytes, so alignment 2 adds no padding.
    glDrawPixels(x1 - x0, y1 - y0, GL_COLOR_INDEX, GL_UNSIGNED_SHORT, data);
    return 1;
}
