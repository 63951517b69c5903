// RGB image files: header fields are read and written one by one at their
// offsets.
#include "rgbimage.h"

#include "endian.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The header's first two bytes must hold this value: parseHeader refuses any other and finishWrite
// writes it.
constexpr uint16_t kMagic = 474;
// Row tables of a run-length file start right after the header, at this offset, and so does the
// pixel data of a verbatim file.
constexpr int kHeaderSize = 512;
// The name field is this many bytes; the last is forced to a terminator on reading and kept zero
// on writing, so a name holds at most 79 characters.
constexpr int kNameSize = 80;
// The largest value a 16-bit header size field can hold; plImageCreate refuses larger sizes, since
// finishWrite stores each size in 16 bits.
constexpr int kMaxSize = 65535;

// Header offsets.
constexpr int kOffMagic = 0;
constexpr int kOffStorage = 2;
constexpr int kOffBpc = 3;
constexpr int kOffDimension = 4;
constexpr int kOffXSize = 6;
constexpr int kOffYSize = 8;
constexpr int kOffZSize = 10;
constexpr int kOffPixMin = 12;
constexpr int kOffPixMax = 16;
constexpr int kOffName = 24;
constexpr int kOffColormap = 104;

// Per thread, so failures in one thread never overwrite another's message; each failure replaces
// the last, and vsnprintf cuts longer messages to 511 characters.
thread_local char lastError[512];

void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Only records the message: callers still return their own failure value.
void fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(lastError, sizeof lastError, fmt, ap);
    va_end(ap);
}

// Whole reads and writes at an offset; short transfers are retried, so a
// failure means the file really ended (errno 0) or the device refused.
bool readAt(int fd, void *buf, size_t n, uint64_t off)
{
    // pread and pwrite leave the descriptor's file offset alone, so reads and writes at different
    // offsets never disturb one another.
    auto *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t got = pread(fd, p, n, static_cast<off_t>(off));
        if (got < 0 && errno == EINTR)
            continue;
        // Clearing errno at end of file lets ioReason report the end instead of a stale error from
        // an earlier call.
        if (got == 0)
            errno = 0;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
        off += static_cast<uint64_t>(got);
    }
    return true;
}

bool writeAt(int fd, const void *buf, size_t n, uint64_t off)
{
    const auto *p = static_cast<const uint8_t *>(buf);
    while (n > 0) {
        ssize_t put = pwrite(fd, p, n, static_cast<off_t>(off));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that makes no progress is reported as EIO rather than retried, so the loop
        // cannot spin forever.
        if (put == 0)
            errno = EIO;
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
        off += static_cast<uint64_t>(put);
    }
    return true;
}

const char *ioReason(void)
{
    // errno 0 is what readAt leaves when the file ends early; every other failure carries the
    // system's error.
    return errno ? strerror(errno) : "unexpected end of file";
}

} // namespace

// One open image, either for reading or for writing, never both: `writing` decides which calls are
// accepted and whether plImageClose completes the file.
struct plImage {
    int fd = -1;
    bool writing = false;
    std::string path;
    int storage = 0;
    int bpc = 1;
    int dimension = 0;
    int xsize = 0, ysize = 0, zsize = 0;
    uint32_t pixmin = 0, pixmax = 0;
    int colormap = 0;
    char name[kNameSize] = {};
    // The size fstat gave at opening; every table entry and the verbatim pixel data are checked
    // against it.
    uint64_t fileSize = 0;
    // Run-length files: row offset and byte length by y + z * ysize.
    std::vector<uint32_t> starts, lengths;
    // Scratch space for one row, reused by every plImageGetRow and plImagePutRow and only resized,
    // so rows cost no fresh allocation once it has grown.
    std::vector<uint8_t> bytes; // one row's file data
    // Writing: where the next encoded row goes, whether the samples seen set
    // the range yet, whether the caller set it, which rows were written.
    uint64_t end = 0;
    bool seenSample = false;
    bool rangeGiven = false;
    // Set when a row write fails; finishWrite then writes neither tables nor header.
    bool writeFailed = false;
    // One flag per row index, used only by run-length files: finishWrite gives each unflagged row
    // a shared row of zeros.
    std::vector<uint8_t> written;

    // Channel planes follow one another: with ysize 100, row 5 of channel 2 is index 5 + 2 * 100 =
    // 205.
    size_t rowIndex(int y, int z) const
    {
        return static_cast<size_t>(y) + static_cast<size_t>(z) * static_cast<size_t>(ysize);
    }
    size_t rowCount() const { return static_cast<size_t>(ysize) * static_cast<size_t>(zsize); }
    // Bytes of one verbatim row: xsize 256 at 2 bytes per channel gives 512.
    size_t rowBytes() const { return static_cast<size_t>(xsize) * static_cast<size_t>(bpc); }
    // The longest run-length encoding of a row: a code for every sample
    // (each carrying at least one) plus the terminating code.
    size_t maxEncoded() const { return (2 * static_cast<size_t>(xsize) + 1) * static_cast<size_t>(bpc); }
};

namespace {

// Every public call checks its image through this, so a null image fails with a message naming the
// function instead of crashing.
bool have(const plImage *img, const char *fn)
{
    if (img)
        return true;
    fail("%s: no image", fn);
    return false;
}

// The header's shape fields, checked; the image record takes them.
bool parseHeader(plImage *img, const uint8_t *h)
{
    const char *path = img->path.c_str();
    uint16_t magic = plGetBE16(h + kOffMagic);
    if (magic != kMagic) {
        fail("%s: not an RGB image file (magic number %u, not %u)", path, magic, kMagic);
        return false;
    }
    int storage = h[kOffStorage];
    if (storage != PL_IMAGE_VERBATIM && storage != PL_IMAGE_RLE) {
        fail("%s: unknown storage format %d", path, storage);
        return false;
    }
    int bpc = h[kOffBpc];
    if (bpc != 1 && bpc != 2) {
        fail("%s: %d bytes per channel (1 or 2 supported)", path, bpc);
        return false;
    }
    int dim = plGetBE16(h + kOffDimension);
    if (dim < 1 || dim > 3) {
        fail("%s: dimension %d (1 to 3 supported)", path, dim);
        return false;
    }
    int x = plGetBE16(h + kOffXSize);
    // The y and z fields are read only when the dimension uses them; otherwise the size is 1
    // whatever the field holds.
    int y = dim >= 2 ? plGetBE16(h + kOffYSize) : 1;
    int z = dim == 3 ? plGetBE16(h + kOffZSize) : 1;
    // Sizes come from 16-bit fields, so only zero needs refusing here.
    if (x == 0 || y == 0 || z == 0) {
        fail("%s: empty image (%d x %d x %d)", path, x, y, z);
        return false;
    }
    img->storage = storage;
    img->bpc = bpc;
    img->dimension = dim;
    img->xsize = x;
    img->ysize = y;
    img->zsize = z;
    img->pixmin = plGetBE32(h + kOffPixMin);
    img->pixmax = plGetBE32(h + kOffPixMax);
    // The colour-map kind is taken as stored, without checking it against the known kinds.
    img->colormap = static_cast<int>(plGetBE32(h + kOffColormap));
    memcpy(img->name, h + kOffName, kNameSize);
    // Forces a terminator even when the stored name fills all 80 bytes.
    img->name[kNameSize - 1] = '\0';
    return true;
}

bool readTables(plImage *img)
{
    const char *path = img->path.c_str();
    size_t rows = img->rowCount();
    // Two tables follow the header, starts then lengths, each a 32-bit entry per row: 3 channels
    // of 100 rows give 300 entries, 1200 bytes per table, so the file needs at least 512 + 2400 =
    // 2912 bytes.
    uint64_t tableBytes = static_cast<uint64_t>(rows) * 4;
    // Checking against the file's size before allocating keeps a bogus header from asking for a
    // buffer larger than the file itself.
    if (kHeaderSize + 2 * tableBytes > img->fileSize) {
        fail("%s: file ends inside its row tables (%llu bytes, %llu needed)", path,
             static_cast<unsigned long long>(img->fileSize),
             static_cast<unsigned long long>(kHeaderSize + 2 * tableBytes));
        return false;
    }
    std::vector<uint8_t> raw(static_cast<size_t>(2 * tableBytes));
    if (!readAt(img->fd, raw.data(), raw.size(), kHeaderSize)) {
        fail("%s: cannot read the row tables: %s", path, ioReason());
        return false;
    }
    img->starts.resize(rows);
    img->lengths.resize(rows);
    for (size_t i = 0; i < rows; i++) {
        uint32_t start = plGetBE32(&raw[4 * i]);
        uint32_t len = plGetBE32(&raw[static_cast<size_t>(tableBytes) + 4 * i]);
        // The sum is taken in 64 bits so a huge start plus length cannot wrap past the check; the
        // message splits the index back into row and channel.
        if (static_cast<uint64_t>(start) + len > img->fileSize) {
            fail("%s: row %zu of channel %zu lies past the end of the file (offset %u, length %u, file %llu bytes)",
                 path, i % static_cast<size_t>(img->ysize), i / static_cast<size_t>(img->ysize), start, len,
                 static_cast<unsigned long long>(img->fileSize));
            return false;
        }
        img->starts[i] = start;
        img->lengths[i] = len;
    }
    return true;
}

// Decodes one run-length row of `len` bytes into xsize samples.
bool decodeRow(plImage *img, const uint8_t *data, size_t len, uint16_t *out, int y, int z)
{
    // Each code is one sample wide (a byte, or 16 bits big-endian): its low 7 bits count samples,
    // bit 0x80 means that many literal samples follow, otherwise one sample follows and repeats
    // that many times, and a count of 0 ends the row.
    const size_t unit = static_cast<size_t>(img->bpc);
    const size_t x = static_cast<size_t>(img->xsize);
    auto sample = [unit](const uint8_t *p) -> uint16_t { return unit == 1 ? p[0] : plGetBE16(p); };
    size_t pos = 0, n = 0;
    for (;;) {
        // Checked before every code, so data lacking its end code fails here instead of reading
        // past `len`.
        if (pos + unit > len) {
            fail("%s: row %d of channel %d ends without its end code", img->path.c_str(), y, z);
            return false;
        }
        uint16_t code = sample(data + pos);
        pos += unit;
        size_t count = code & 0x7f;
        if (count == 0)
            break;
        // Written as `x - n` so the test cannot overflow; it keeps n at most x, which also keeps
        // the subtraction from wrapping.
        if (count > x - n) {
            fail("%s: a run of %zu samples overflows row %d of channel %d (%zu of %zu filled)", img->path.c_str(),
                 count, y, z, n, x);
            return false;
        }
        if (code & 0x80) {
            // pos never exceeds len here, so `len - pos` cannot wrap.
            if (count * unit > len - pos) {
                fail("%s: a run of row %d of channel %d goes past the row's data", img->path.c_str(), y, z);
                return false;
            }
            for (size_t i = 0; i < count; i++, pos += unit)
                out[n++] = sample(data + pos);
        } else {
            if (unit > len - pos) {
                fail("%s: a run of row %d of channel %d goes past the row's data", img->path.c_str(), y, z);
                return false;
            }
            uint16_t v = sample(data + pos);
            pos += unit;
            for (size_t i = 0; i < count; i++)
                out[n++] = v;
        }
    }
    // An end code before xsize samples would leave part of the caller's buffer unset, so such a
    // row is refused.
    if (n != x) {
        fail("%s: row %d of channel %d holds %zu of its %zu samples", img->path.c_str(), y, z, n, x);
        return false;
    }
    return true;
}

// Run-length codes for n samples into out (room for maxEncoded bytes);
// returns the byte count. Runs of three or more equal samples repeat,
// everything else is copied.
size_t encodeRow(const uint16_t *s, size_t n, int bpc, uint8_t *out)
{
    // Samples are written in the file's width, each code as wide as a sample, matching what
    // decodeRow reads.
    size_t pos = 0;
    auto put = [&](uint16_t v) {
        if (bpc == 1) {
            out[pos++] = static_cast<uint8_t>(v);
        } else {
            plPutBE16(out + pos, v);
            pos += 2;
        }
    };
    // A one-byte file compares and stores only the low 8 bits, so samples differing only above
    // them still form one run.
    auto value = [&](size_t i) -> uint16_t { return bpc == 1 ? static_cast<uint16_t>(s[i] & 0xff) : s[i]; };
    size_t i = 0;
    while (i < n) {
        size_t start = i;
        // Stops at the first place where three equal samples begin; everything from `start` up to
        // there is copied literally. Samples 1 2 5 5 5 5 3 encode as 0x82 1 2, then 4 5, then 0x81
        // 3, then 0: eight bytes.
        while (i < n && !(i + 2 < n && value(i) == value(i + 1) && value(i) == value(i + 2)))
            i++;
        while (start < i) {
            // A count must fit in 7 bits, so stretches longer than 127 samples are split into
            // several codes.
            size_t c = i - start < 127 ? i - start : 127;
            put(static_cast<uint16_t>(0x80 | c));
            for (size_t k = 0; k < c; k++)
                put(value(start + k));
            start += c;
        }
        if (i < n) {
            uint16_t v = value(i);
            size_t j = i;
            while (j < n && value(j) == v)
                j++;
            while (i < j) {
                size_t c = j - i < 127 ? j - i : 127;
                put(static_cast<uint16_t>(c));
                put(v);
                i += c;
            }
        }
    }
    // The end code decodeRow requires.
    put(0);
    return pos;
}

bool appendRow(plImage *img, size_t index, const uint8_t *data, size_t len)
{
    // Row offsets are stored in 32 bits, so a row that would end past that limit is refused before
    // anything is written.
    if (img->end + len > UINT32_MAX) {
        fail("%s: image too large for 32-bit row offsets", img->path.c_str());
        return false;
    }
    // Rows are appended in the order they are written; writing the same row again appends a new
    // copy and the tables point at the latest, the older copy staying in the file.
    if (!writeAt(img->fd, data, len, img->end)) {
        fail("%s: cannot write: %s", img->path.c_str(), ioReason());
        return false;
    }
    img->starts[index] = static_cast<uint32_t>(img->end);
    img->lengths[index] = static_cast<uint32_t>(len);
    img->end += len;
    return true;
}

// Completes a written file: zero rows where none were written, the row
// tables, and the header last.
bool finishWrite(plImage *img)
{
    // After a failed row write the file stays incomplete: no tables, and the header stays zeroed.
    if (img->writeFailed)
        return false;
    if (img->storage == PL_IMAGE_RLE) {
        size_t rows = img->rowCount();
        uint32_t zeroStart = 0, zeroLen = 0;
        for (size_t i = 0; i < rows; i++) {
            if (img->written[i])
                continue;
            // The zero row is encoded and written once, at the first unwritten row; every later
            // unwritten row shares its offset and length.
            if (!zeroLen) {
                std::vector<uint16_t> zeros(static_cast<size_t>(img->xsize), 0);
                std::vector<uint8_t> enc(img->maxEncoded());
                size_t len = encodeRow(zeros.data(), zeros.size(), img->bpc, enc.data());
                if (!appendRow(img, i, enc.data(), len))
                    return false;
                zeroStart = img->starts[i];
                zeroLen = img->lengths[i];
            }
            img->starts[i] = zeroStart;
            img->lengths[i] = zeroLen;
        }
        // Laid out as readTables expects: every start, then every length, directly after the
        // header.
        std::vector<uint8_t> tables(rows * 8);
        for (size_t i = 0; i < rows; i++) {
            plPutBE32(&tables[4 * i], img->starts[i]);
            plPutBE32(&tables[4 * (rows + i)], img->lengths[i]);
        }
        if (!writeAt(img->fd, tables.data(), tables.size(), kHeaderSize)) {
            fail("%s: cannot write the row tables: %s", img->path.c_str(), ioReason());
            return false;
        }
    }
    // Bytes no field covers stay zero.
    uint8_t h[kHeaderSize] = {};
    plPutBE16(h + kOffMagic, kMagic);
    h[kOffStorage] = static_cast<uint8_t>(img->storage);
    h[kOffBpc] = static_cast<uint8_t>(img->bpc);
    plPutBE16(h + kOffDimension, static_cast<uint16_t>(img->dimension));
    plPutBE16(h + kOffXSize, static_cast<uint16_t>(img->xsize));
    // plImageCreate keeps unused sizes at 1, so lower-dimensional files store 1 in these fields.
    plPutBE16(h + kOffYSize, static_cast<uint16_t>(img->ysize));
    plPutBE16(h + kOffZSize, static_cast<uint16_t>(img->zsize));
    plPutBE32(h + kOffPixMin, img->pixmin);
    plPutBE32(h + kOffPixMax, img->pixmax);
    memcpy(h + kOffName, img->name, kNameSize);
    // A written file always records colour-map kind 0.
    plPutBE32(h + kOffColormap, 0);
    if (!writeAt(img->fd, h, sizeof h, 0)) {
        fail("%s: cannot write the header: %s", img->path.c_str(), ioReason());
        return false;
    }
    return true;
}

} // namespace

plImage *plImageOpen(const char *path)
{
    if (!path) {
        fail("plImageOpen: no file name");
        return nullptr;
    }
    // Opened close-on-exec, so a program started by exec inherits no image descriptors.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("%s: cannot open: %s", path, strerror(errno));
        return nullptr;
    }
    auto *img = new plImage;
    img->fd = fd;
    img->path = path;
    struct stat st;
    uint8_t h[kHeaderSize];
    bool ok = false;
    // Each check runs only when the ones before it passed; the first failure records its message
    // and leaves `ok` false.
    if (fstat(fd, &st) != 0) {
        fail("%s: cannot examine: %s", path, strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        fail("%s: not a regular file", path);
    } else if (static_cast<uint64_t>(st.st_size) < kHeaderSize) {
        fail("%s: file too short for an RGB image header (%lld of %d bytes)", path,
             static_cast<long long>(st.st_size), kHeaderSize);
    } else if (!readAt(fd, h, sizeof h, 0)) {
        fail("%s: cannot read the header: %s", path, ioReason());
    } else {
        img->fileSize = static_cast<uint64_t>(st.st_size);
        ok = parseHeader(img, h);
    }
    if (ok && img->storage == PL_IMAGE_VERBATIM) {
        // A verbatim file needs every row after the header: 256 x 256 x 3 at one byte needs 512 +
        // 196608 = 197120 bytes.
        uint64_t need = kHeaderSize + static_cast<uint64_t>(img->rowBytes()) * img->rowCount();
        if (img->fileSize < need) {
            fail("%s: file too short for a %d x %d x %d image (%llu of %llu bytes)", path, img->xsize, img->ysize,
                 img->zsize, static_cast<unsigned long long>(img->fileSize), static_cast<unsigned long long>(need));
            ok = false;
        }
    } else if (ok) {
        // A run-length file's row tables are read and checked in full now, so plImageGetRow only
        // looks up entries.
        ok = readTables(img);
    }
    // On any failure the descriptor and the record are released, so the caller gets nothing to
    // close.
    if (!ok) {
        close(fd);
        delete img;
        return nullptr;
    }
    return img;
}

plImage *plImageCreate(const char *path, int storage, int bytesPerChannel, int dimension, int xsize, int ysize,
                       int zsize)
{
    if (!path) {
        fail("plImageCreate: no file name");
        return nullptr;
    }
    // Every argument is checked before the file is created, so a refused call leaves no file
    // behind.
    if (storage != PL_IMAGE_VERBATIM && storage != PL_IMAGE_RLE) {
        fail("%s: unknown storage format %d", path, storage);
        return nullptr;
    }
    if (bytesPerChannel != 1 && bytesPerChannel != 2) {
        fail("%s: %d bytes per channel (1 or 2 supported)", path, bytesPerChannel);
        return nullptr;
    }
    if (dimension < 1 || dimension > 3) {
        fail("%s: dimension %d (1 to 3 supported)", path, dimension);
        return nullptr;
    }
    if (xsize < 1 || xsize > kMaxSize || ysize < 1 || ysize > kMaxSize || zsize < 1 || zsize > kMaxSize) {
        fail("%s: sizes %d x %d x %d outside 1 to %d", path, xsize, ysize, zsize, kMaxSize);
        return nullptr;
    }
    // Unused sizes must be 1, so the header and rowCount agree on the number of rows.
    if ((dimension < 2 && ysize != 1) || (dimension < 3 && zsize != 1)) {
        fail("%s: a %d-dimensional image cannot be %d x %d x %d", path, dimension, xsize, ysize, zsize);
        return nullptr;
    }
    // An existing file of that name is truncated.
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail("%s: cannot create: %s", path, strerror(errno));
        return nullptr;
    }
    auto *img = new plImage;
    img->fd = fd;
    img->writing = true;
    img->path = path;
    img->storage = storage;
    img->bpc = bytesPerChannel;
    img->dimension = dimension;
    img->xsize = xsize;
    img->ysize = ysize;
    img->zsize = zsize;
    // The file gets its full length at once: rows of a verbatim file then
    // land anywhere in it, and those never written read as zeros.
    uint64_t size = kHeaderSize;
    // Space for both row tables is reserved, and appended rows start after it: 300 rows give 512 +
    // 2400 = 2912.
    if (storage == PL_IMAGE_RLE) {
        img->starts.assign(img->rowCount(), 0);
        img->lengths.assign(img->rowCount(), 0);
        img->written.assign(img->rowCount(), 0);
        size += 8 * static_cast<uint64_t>(img->rowCount());
        img->end = size;
    } else {
        // Sizing a verbatim file to its full length makes the never-written rows read as zero
        // bytes.
        size += static_cast<uint64_t>(img->rowBytes()) * img->rowCount();
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        fail("%s: cannot size the file: %s", path, strerror(errno));
        close(fd);
        // A file that cannot be sized is removed again.
        unlink(path);
        delete img;
        return nullptr;
    }
    return img;
}

// On a null image each accessor records a message and returns -1, or 0 for the range and an empty
// string for the name.
int plImageDimension(const plImage *img) { return have(img, __func__) ? img->dimension : -1; }
int plImageXSize(const plImage *img) { return have(img, __func__) ? img->xsize : -1; }
int plImageYSize(const plImage *img) { return have(img, __func__) ? img->ysize : -1; }
int plImageZSize(const plImage *img) { return have(img, __func__) ? img->zsize : -1; }
int plImageBytesPerChannel(const plImage *img) { return have(img, __func__) ? img->bpc : -1; }
int plImageStorage(const plImage *img) { return have(img, __func__) ? img->storage : -1; }
uint32_t plImagePixMin(const plImage *img) { return have(img, __func__) ? img->pixmin : 0; }
uint32_t plImagePixMax(const plImage *img) { return have(img, __func__) ? img->pixmax : 0; }
int plImageColormap(const plImage *img) { return have(img, __func__) ? img->colormap : -1; }
const char *plImageName(const plImage *img) { return have(img, __func__) ? img->name : ""; }

int plImageSetPixRange(plImage *img, uint32_t pixmin, uint32_t pixmax)
{
    if (!have(img, __func__))
        return -1;
    // Only a written file takes a range; once given, plImagePutRow stops tracking one and this
    // range is what the header records.
    if (!img->writing) {
        fail("%s: opened for reading", img->path.c_str());
        return -1;
    }
    img->pixmin = pixmin;
    img->pixmax = pixmax;
    img->rangeGiven = true;
    return 0;
}

int plImageSetName(plImage *img, const char *name)
{
    if (!have(img, __func__))
        return -1;
    if (!img->writing) {
        fail("%s: opened for reading", img->path.c_str());
        return -1;
    }
    // Clearing first leaves no bytes of an earlier name behind; a null name leaves the name empty.
    memset(img->name, 0, sizeof img->name);
    if (name)
        strncpy(img->name, name, sizeof img->name - 1);
    return 0;
}

int plImageGetRow(plImage *img, uint16_t *buf, int y, int z)
{
    if (!have(img, __func__))
        return -1;
    if (img->writing) {
        fail("%s: opened for writing", img->path.c_str());
        return -1;
    }
    if (!buf || y < 0 || y >= img->ysize || z < 0 || z >= img->zsize) {
        fail("%s: no row %d of channel %d in a %d x %d x %d image", img->path.c_str(), y, z, img->xsize,
             img->ysize, img->zsize);
        return -1;
    }
    size_t index = img->rowIndex(y, z);
    size_t len;
    uint64_t off;
    if (img->storage == PL_IMAGE_VERBATIM) {
        len = img->rowBytes();
        // Verbatim rows lie at fixed places: with 256-byte rows, index 205 starts at 512 + 205 *
        // 256 = 52992.
        off = kHeaderSize + static_cast<uint64_t>(index) * len;
    } else {
        // Whatever a row's data holds past the longest encoding is never
        // decoded, so it is never read either.
        len = img->lengths[index];
        // With xsize 4 at one byte the longest encoding is (2 * 4 + 1) * 1 = 9 bytes, so a longer
        // table length is cut to 9.
        if (len > img->maxEncoded())
            len = img->maxEncoded();
        off = img->starts[index];
    }
    img->bytes.resize(len);
    // A length of 0 skips the read; decodeRow then refuses the row for lacking its end code.
    if (len && !readAt(img->fd, img->bytes.data(), len, off)) {
        fail("%s: cannot read row %d of channel %d: %s", img->path.c_str(), y, z,
             ioReason());
        return -1;
    }
    if (img->storage == PL_IMAGE_RLE)
        return decodeRow(img, img->bytes.data(), len, buf, y, z) ? 0 : -1;
    const uint8_t *p = img->bytes.data();
    for (int i = 0; i < img->xsize; i++)
        buf[i] = img->bpc == 1 ? p[i] : plGetBE16(p + 2 * i);
    return 0;
}

int plImagePutRow(plImage *img, const uint16_t *buf, int y, int z)
{
    if (!have(img, __func__))
        return -1;
    if (!img->writing) {
        fail("%s: opened for reading", img->path.c_str());
        return -1;
    }
    if (!buf || y < 0 || y >= img->ysize || z < 0 || z >= img->zsize) {
        fail("%s: no row %d of channel %d in a %d x %d x %d image", img->path.c_str(), y, z, img->xsize,
             img->ysize, img->zsize);
        return -1;
    }
    if (!img->rangeGiven) {
        // The range is taken over the values as the file will store them, so a one-byte file's
        // range ignores the high bits.
        uint16_t mask = img->bpc == 1 ? 0xff : 0xffff;
        for (int i = 0; i < img->xsize; i++) {
            uint32_t v = buf[i] & mask;
            if (!img->seenSample || v < img->pixmin)
                img->pixmin = v;
            if (!img->seenSample || v > img->pixmax)
                img->pixmax = v;
            img->seenSample = true;
        }
    }
    size_t index = img->rowIndex(y, z);
    // Each encoded row is appended at `end`; the row tables themselves are written only by
    // finishWrite.
    if (img->storage == PL_IMAGE_RLE) {
        img->bytes.resize(img->maxEncoded());
        size_t len = encodeRow(buf, static_cast<size_t>(img->xsize), img->bpc, img->bytes.data());
        if (!appendRow(img, index, img->bytes.data(), len)) {
            img->writeFailed = true;
            return -1;
        }
        // Marked only after a successful append, so a failed row still gets zeros if the file were
        // completed.
        img->written[index] = 1;
        return 0;
    }
    size_t len = img->rowBytes();
    img->bytes.resize(len);
    uint8_t *p = img->bytes.data();
    for (int i = 0; i < img->xsize; i++) {
        if (img->bpc == 1)
            p[i] = static_cast<uint8_t>(buf[i]);
        else
            plPutBE16(p + 2 * i, buf[i]);
    }
    // A verbatim row needs no written flag: its place is fixed, and rows never written stay zero
    // from the ftruncate in plImageCreate.
    if (!writeAt(img->fd, p, len, kHeaderSize + static_cast<uint64_t>(index) * len)) {
        fail("%s: cannot write row %d of channel %d: %s", img->path.c_str(), y, z, ioReason());
        img->writeFailed = true;
        return -1;
    }
    return 0;
}

// The record is freed whatever happens, so the image must not be used after this call, even when
// it returns -1.
int plImageClose(plImage *img)
{
    if (!have(img, __func__))
        return -1;
    bool ok = true;
    if (img->writing) {
        ok = finishWrite(img);
    }
    // A failed close counts only for a written file; a message from finishWrite is kept rather
    // than replaced.
    if (close(img->fd) != 0 && img->writing) {
        if (ok)
            fail("%s: cannot write: %s", img->path.c_str(), strerror(errno));
        ok = false;
    }
    delete img;
    return ok ? 0 : -1;
}

const char *plImageError(void)
{
    // The text stays until the next failure in the same thread replaces it.
    return lastError;
}
