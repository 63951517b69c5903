/*
 * Tests the file layer's open, size, read, write and close calls. Plain files read back unchanged.
 * Files written through the layer are stored with a 20-byte head: four fixed bytes, then a 16-byte
 * key. The body is XORed with that key, and reading undoes it. readRaw and writeRaw use stdio
 * directly so tests can inspect or forge the stored bytes, while readBack and scrambledFile go
 * through the layer. The pipe test checks that one read gathers data arriving in pieces.
 */
#include "ksbase.h"
#include "kstest.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using kstest::TextFile;

// Returns the stored bytes exactly, or an empty vector if the file can't be opened.
Bytes readRaw(const char *path)
{
    Bytes b;
    if (FILE *f = fopen(path, "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF)
            b.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    return b;
}

void writeRaw(const char *path, const Bytes &b)
{
    FILE *f = fopen(path, "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// What the layer hands back for a file, read the way the tokenizer does.
Bytes readBack(const char *path, int *size = nullptr)
{
    // Size query first, then one read into a buffer of that size, as the size query reports the
    // stored length including any head.
    int fd = __ksof__(path, O_RDONLY);
    int n = __kssf__(fd, 100);
    if (size)
        *size = n;
    Bytes buf(static_cast<size_t>(n));
    int got = __ksrf__(fd, buf.data(), n);
    __kscf__(fd);
    // A failed read (negative result) yields an empty vector; otherwise the buffer shrinks to what
    // the read returned, e.g. 101 body bytes from a 121-byte file.
    buf.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return buf;
}

// Writes through the layer, then returns what actually landed on disk.
Bytes scrambledFile(const char *path, const Bytes &body)
{
    int fd = __ksof__(path, O_WRONLY | O_CREAT | O_TRUNC);
    int r = __kswf__(fd, body.data(), static_cast<int>(body.size()));
    __kscf__(fd);
    // The write reports the body length, not the stored length with its head.
    EXPECT_EQ(r, static_cast<int>(body.size()));
    return readRaw(path);
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(KsFile, PlainFileReadsUnchanged)
{
    std::string hundred;
    // 100 letters cycling A to Z, with no head bytes, so the layer must treat the file as plain.
    for (int i = 0; i < 100; i++)
        hundred.push_back(static_cast<char>('A' + i % 26));
    TextFile f(hundred, ".txt");
    int size = 0;
    EXPECT_EQ(readBack(f.path(), &size), text(hundred));
    EXPECT_EQ(size, 100);
    // A file too short to carry the header is plain as well.
    TextFile small("tiny", ".txt");
    EXPECT_EQ(readBack(small.path()), text("tiny"));
}

TEST(KsFile, WrittenFileIsScrambledWithItsOwnKey)
{
    Bytes body(101);
    for (size_t i = 0; i < body.size(); i++)
        body[i] = static_cast<uint8_t>(i * 7 + 3);
    TextFile f("", ".dat");
    Bytes raw = scrambledFile(f.path(), body);
    // 101 body bytes plus the 20-byte head.
    ASSERT_EQ(raw.size(), 121u);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 4), (Bytes{0x1F, 0xCA, 0x37, 0xDB}));
    // The key is the 16 bytes after the fixed four, used cyclically: body byte j pairs with key[j
    // % 16].
    const uint8_t *key = raw.data() + 4;
    for (size_t j = 0; j < 100; j++)
        EXPECT_EQ(raw[20 + j], body[j] ^ key[j % 16]) << j;
    // The odd last byte is stored as it is.
    EXPECT_EQ(raw[120], body[100]);
    int size = 0;
    // The size query reports 121 stored bytes, while reading returns the 101 original bytes.
    EXPECT_EQ(readBack(f.path(), &size), body);
    EXPECT_EQ(size, 121);
    struct stat st;
    ASSERT_EQ(stat(f.path(), &st), 0);
    // Files created by the layer get permission bits 0660.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// The file is forged directly, so the test controls the key. Key bytes of 0 leave their bytes
// unchanged, and others flip bits.
TEST(KsFile, KeyBytesOfZeroLeaveTheirBytesAlone)
{
    Bytes raw = {0x1F, 0xCA, 0x37, 0xDB};
    const Bytes key = {0, 0xff, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    raw.insert(raw.end(), key.begin(), key.end());
    const Bytes stored = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r'};
    raw.insert(raw.end(), stored.begin(), stored.end());
    TextFile f("", ".dat");
    writeRaw(f.path(), raw);
    Bytes want = stored;
    for (size_t j = 0; j < want.size(); j++)
        want[j] ^= key[j % 16];
    Bytes got = readBack(f.path());
    EXPECT_EQ(got, want);
    // key[0] is 0, so 'a' comes back as it is; key[1] is 0xff, so 'b' comes back inverted.
    EXPECT_EQ(got[0], 'a');
    EXPECT_EQ(got[1], 'b' ^ 0xff);
    // Index 16 wraps to key[0], so 'q' is unchanged.
    EXPECT_EQ(got[16], 'q');
}

TEST(KsFile, SizeQueryAndRefusals)
{
    TextFile f("12345", ".txt");
    int fd = __ksof__(f.path(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Only the argument 100 is accepted here; 101 and 0 are refused with -1.
    EXPECT_EQ(__kssf__(fd, 100), 5);
    EXPECT_EQ(__kssf__(fd, 101), -1);
    EXPECT_EQ(__kssf__(fd, 0), -1);
    EXPECT_EQ(__kscf__(fd), 0);
    // A path that cannot be opened gives -1, and a size query on fd -1 gives -1 too.
    EXPECT_EQ(__ksof__("/nonexistent/x", O_RDONLY), -1);
    EXPECT_EQ(__kssf__(-1, 100), -1);
}

TEST(KsFile, RandomBodiesRoundTrip)
{
    // A fixed seed keeps the 20 random bodies the same on every run. Their sizes range from 0 to
    // 299, so an empty body stored as the head alone is covered.
    std::mt19937 rng(20240613);
    TextFile f("", ".dat");
    for (int i = 0; i < 20; i++) {
        Bytes body(rng() % 300);
        for (uint8_t &b : body)
            b = static_cast<uint8_t>(rng());
        SCOPED_TRACE(body.size());
        Bytes raw = scrambledFile(f.path(), body);
        // Each file is truncated and rewritten, and always gains exactly the 20 head bytes.
        EXPECT_EQ(raw.size(), body.size() + 20);
        EXPECT_EQ(readBack(f.path()), body);
    }
}

TEST(KsFile, ReadGathersABodyThatArrivesInPieces)
{
    // A pipe hands the data over as it is written; a single read would
    // return only the first piece.
    Bytes body(3000);
    for (size_t i = 0; i < body.size(); i++)
        body[i] = static_cast<uint8_t>(i);
    TextFile f("", ".dat");
    Bytes raw = scrambledFile(f.path(), body);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The child writes 700-byte chunks with 2 ms pauses, so the reader sees the data in
        // pieces.
        for (size_t at = 0; at < raw.size(); at += 700) {
            size_t n = std::min<size_t>(700, raw.size() - at);
            if (write(fds[1], raw.data() + at, n) != static_cast<ssize_t>(n))
                _exit(1);
            usleep(2000);
        }
        _exit(0);
    }
    // Closing the parent's write end lets the read see end of file once the child's end closes.
    close(fds[1]);
    Bytes got(raw.size());
    int n = __ksrf__(fds[0], got.data(), static_cast<int>(raw.size()));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    // The single read returns the 3000 unscrambled body bytes, not just the first 700-byte chunk.
    ASSERT_EQ(n, 3000);
    got.resize(3000);
    EXPECT_EQ(got, body);
}

} // namespace
