// Plain and scrambled data files. A scrambled file is the marker
// 1F CA 37 DB, a 16-byte key, then the body XORed with the key; the reader
// hands back the plain text either way.
#include "ksbase.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kHeader = 20;
constexpr uint8_t kMarker[4] = {0x1F, 0xCA, 0x37, 0xDB};
constexpr int kSizeQuery = 100;

// Any keys serve: the reader takes the key from each file's header.
constexpr uint8_t kKeys[8][16] = {
    {0x5a, 0x13, 0xc7, 0x81, 0x2e, 0x9b, 0x44, 0xf0, 0x17, 0x6d, 0xa2, 0x38, 0xe9, 0x05, 0xbc, 0x71},
    {0x93, 0x4f, 0x0a, 0xd6, 0x61, 0xb8, 0x2c, 0x7e, 0xf3, 0x19, 0x85, 0xca, 0x3d, 0x50, 0xe4, 0x26},
    {0x2b, 0xe7, 0x98, 0x14, 0xcd, 0x3a, 0x76, 0x0f, 0xa9, 0x52, 0x1e, 0xb3, 0x68, 0xd1, 0x8c, 0x45},
    {0xc4, 0x36, 0x7b, 0xe2, 0x09, 0x95, 0xfa, 0x58, 0x23, 0xae, 0x6c, 0x11, 0xdf, 0x84, 0x3f, 0xb0},
    {0x71, 0xda, 0x25, 0x9e, 0x4c, 0x03, 0xb6, 0xeb, 0x8f, 0x3a, 0xc1, 0x57, 0x12, 0x6e, 0xf9, 0xa8},
    {0x0e, 0x82, 0xbd, 0x47, 0xf5, 0x6a, 0x19, 0xc3, 0x54, 0xe0, 0x2f, 0x9d, 0xa6, 0x3b, 0x78, 0xd4},
    {0xe8, 0x5c, 0x31, 0xa7, 0x96, 0x2d, 0xcf, 0x04, 0x7a, 0xb1, 0x63, 0xf8, 0x0d, 0x99, 0x46, 0x1b},
    {0xb7, 0x29, 0xf6, 0x6b, 0x10, 0xc8, 0x53, 0x9a, 0xe5, 0x07, 0xdc, 0x42, 0x8b, 0x34, 0xa1, 0x6f},
};

// Byte j is XORed with key[j mod 16] for j below the largest even count;
// an odd last byte stays as it is. The operation is its own inverse.
void scramble(uint8_t *data, long n, const uint8_t key[16])
{
    const long even = (n / 2) * 2;
    for (long j = 0; j < even; j++)
        data[j] ^= key[j % 16];
}

// Reads until `n` bytes are in or the file ends; -1 on error.
long readFully(int fd, uint8_t *buf, long n)
{
    long got = 0;
    while (got < n) {
        ssize_t r = read(fd, buf + got, static_cast<size_t>(n - got));
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += r;
    }
    return got;
}

long writeFully(int fd, const uint8_t *buf, long n)
{
    long put = 0;
    while (put < n) {
        ssize_t w = write(fd, buf + put, static_cast<size_t>(n - put));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        put += w;
    }
    return put;
}
} // namespace

int __ksof__(const char *path, int flags)
{
    return open(path, flags | O_CLOEXEC, 0660);
}

int __kscf__(int fd)
{
    return close(fd);
}

int __kssf__(int fd, int query)
{
    if (query != kSizeQuery)
        return -1;
    struct stat st;
    if (fstat(fd, &st) == -1)
        return -1;
    if (st.st_size > INT_MAX) {
        errno = EFBIG;
        return -1;
    }
    return static_cast<int>(st.st_size);
}

int __ksrf__(int fd, void *buffer, int size)
{
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    auto *buf = static_cast<uint8_t *>(buffer);
    uint8_t head[kHeader];
    long got = readFully(fd, head, kHeader);
    if (got < 0)
        return -1;
    if (got == kHeader && memcmp(head, kMarker, sizeof kMarker) == 0) {
        long body = size > kHeader ? size - kHeader : 0;
        long n = readFully(fd, buf, body);
        if (n < 0)
            return -1;
        scramble(buf, n, head + 4);
        return static_cast<int>(n);
    }
    if (lseek(fd, 0, SEEK_SET) == -1)
        return -1;
    long n = readFully(fd, buf, size);
    return n < 0 ? -1 : static_cast<int>(n);
}

int __kswf__(int fd, const void *data, int length)
{
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    const uint8_t *key = kKeys[length % 8];
    std::vector<uint8_t> body(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
    scramble(body.data(), length, key);
    uint8_t head[kHeader];
    memcpy(head, kMarker, sizeof kMarker);
    memcpy(head + 4, key, 16);
    if (writeFully(fd, head, kHeader) != kHeader)
        return -1;
    fchmod(fd, 0660);
    long n = writeFully(fd, body.data(), length);
    return n < 0 ? -1 : static_cast<int>(n);
}
