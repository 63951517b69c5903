// RGB image files: our files read back as written and as an independent
// tool (ImageMagick) reads them, its files read as it wrote them, and
// malformed files are refused with a reason instead of being read.
#include "rgbimage.h"

#include "fuzz/rgbimage_fuzz.h"
#include "fuzzreplay.h"

#include "imagemagick.h"
#include "pftest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Every sample of an image, indexed [(z * ysize + y) * xsize + x].
struct Samples {
    // Sizes along x, y and z, then every sample in one array, channel-major, as at() expects. at()
    // maps a column, row and channel to that array: for x = 4, y = 2, at(1, 1, 0) is (0 * 2 + 1) *
    // 4 + 1 = 5, the second sample of row 1.
    int x, y, z;
    std::vector<uint16_t> v;
    uint16_t &at(int i, int row, int ch) { return v[(static_cast<size_t>(ch) * y + row) * x + i]; }
};

Bytes slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    // A path that cannot be opened gives an empty vector, so an empty result doubles as "no file
    // was written" (see the check after convert).
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void spill(const std::string &path, const Bytes &b)
{
    // trunc matters when a path is reused: the two-byte case at the end of
    // MalformedRowsAreRefusedWhenRead rewrites wide.rgb with a longer file.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

void put16(Bytes &b, size_t off, uint16_t v)
{
    // Big-endian, high byte first: 474 becomes 0x01 0xDA.
    b[off] = static_cast<uint8_t>(v >> 8);
    b[off + 1] = static_cast<uint8_t>(v);
}

void put32(Bytes &b, size_t off, uint32_t v)
{
    // i = 0 takes bits 24-31, so the most significant byte lands at off.
    for (int i = 0; i < 4; i++)
        b[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A 512-byte header laid out by hand.
Bytes header(int storage, int bpc, int dim, int x, int y, int z)
{
    // Fields at offsets 0 (magic), 2 (storage), 3 (bytes per channel), 4 (dimension), 6, 8 and 10
    // (x, y, z sizes) and 16 (maximum). The minimum at 12, the name and the rest stay zero.
    Bytes h(512, 0);
    put16(h, 0, 474);
    h[2] = static_cast<uint8_t>(storage);
    h[3] = static_cast<uint8_t>(bpc);
    put16(h, 4, static_cast<uint16_t>(dim));
    put16(h, 6, static_cast<uint16_t>(x));
    put16(h, 8, static_cast<uint16_t>(y));
    put16(h, 10, static_cast<uint16_t>(z));
    // A maximum of 255 with minimum 0 is what the fixtures carry. WriterLaysOutHeaderTablesAndRuns
    // overwrites both.
    put32(h, 16, 255);
    return h;
}

// Reads every row; fails the test on any refusal.
Samples readAll(const std::string &path)
{
    plImage *img = plImageOpen(path.c_str());
    // EXPECT rather than ASSERT, since this helper returns a value. A refused open yields an empty
    // Samples, so the caller's comparison fails as well.
    EXPECT_NE(img, nullptr) << plImageError();
    if (!img)
        return {0, 0, 0, {}};
    Samples s{plImageXSize(img), plImageYSize(img), plImageZSize(img), {}};
    s.v.resize(static_cast<size_t>(s.x) * s.y * s.z);
    // Channel by channel and row by row, matching the layout of Samples, so s.v can be compared
    // whole with what was written.
    for (int ch = 0; ch < s.z; ch++)
        for (int row = 0; row < s.y; row++)
            EXPECT_EQ(plImageGetRow(img, &s.at(0, row, ch), row, ch), 0) << plImageError();
    EXPECT_EQ(plImageClose(img), 0);
    return s;
}

// Samples with long runs, long stretches without runs, short runs and the
// extreme values, so that every kind of run-length code is needed.
Samples pattern(int x, int y, int z, int bpc, uint32_t seed)
{
    // Sized up front so at() can write anywhere without growing the vector.
    Samples s{x, y, z, std::vector<uint16_t>(static_cast<size_t>(x) * y * z)};
    // top is the largest sample: 0xff for one byte per channel, 0xffff for two. Every value is
    // masked or reduced into 0..top.
    const uint32_t top = bpc == 1 ? 0xff : 0xffff;
    for (int ch = 0; ch < z; ch++)
        for (int row = 0; row < y; row++)
            for (int i = 0; i < x; i++) {
                // The generator advances on every sample, so the "random" stretch differs from row
                // to row and channel to channel.
                seed = seed * 1664525u + 1013904223u;
                uint32_t v;
                // part picks a stretch along the row, shifted by row and channel so stretches do
                // not line up. In row 0 of channel 0, x 1 to 139 all hold the same value. x 140 to
                // 149 hold 46, 47, 47, 47, 48, 48, 48, 49, 49, 49 (part / 3). From x 150 on,
                // values come from the generator.
                int part = (i + 37 * row + 11 * ch) % 300;
                if (part < 140)
                    v = (row * 7 + ch) % (top + 1); // a run longer than one code
                else if (part < 150)
                    v = (part / 3) & top; // runs of three
                else
                    v = (seed >> 8) & top;
                // The first sample of every row is the maximum, so every row has the extreme value
                // and breaks the long run at its head.
                if (i == 0)
                    v = top;
                s.at(i, row, ch) = static_cast<uint16_t>(v);
            }
    return s;
}

using pftest::convert;
using pftest::haveImageMagick;
using pftest::rgbCoder;

// ------------------------------------------------------------ round trips

TEST(RGBImage, WrittenFilesReadBackIdentically)
{
    // The cases cover both storages, both sample widths, dimensions 1 to 3, an x of 257 or 300
    // that spans several long runs, and a single-pixel image.
    pftest::TempDir dir;
    struct Case {
        int storage, bpc, dim, x, y, z;
    } cases[] = {
        {PL_IMAGE_VERBATIM, 1, 1, 300, 1, 1}, {PL_IMAGE_RLE, 1, 1, 300, 1, 1},   {PL_IMAGE_VERBATIM, 2, 2, 300, 3, 1},
        {PL_IMAGE_RLE, 2, 2, 300, 3, 1},      {PL_IMAGE_VERBATIM, 1, 3, 257, 3, 4}, {PL_IMAGE_RLE, 1, 3, 257, 3, 4},
        {PL_IMAGE_VERBATIM, 2, 3, 5, 2, 3},   {PL_IMAGE_RLE, 2, 3, 5, 2, 3},      {PL_IMAGE_RLE, 1, 3, 1, 1, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "storage " << c.storage << " bpc " << c.bpc << " dim " << c.dim);
        std::string path = dir.path() + "/img" + std::to_string(n++) + ".rgb";
        // n has already been incremented, so each case gets its own seed starting at 1.
        Samples want = pattern(c.x, c.y, c.z, c.bpc, static_cast<uint32_t>(n));
        plImage *img = plImageCreate(path.c_str(), c.storage, c.bpc, c.dim, c.x, c.y, c.z);
        ASSERT_NE(img, nullptr) << plImageError();
        // Last rows first: the order of writing must not matter.
        for (int ch = c.z - 1; ch >= 0; ch--)
            for (int row = c.y - 1; row >= 0; row--)
                ASSERT_EQ(plImagePutRow(img, &want.at(0, row, ch), row, ch), 0) << plImageError();
        ASSERT_EQ(plImageSetName(img, "a name"), 0);
        ASSERT_EQ(plImageClose(img), 0) << plImageError();

        img = plImageOpen(path.c_str());
        ASSERT_NE(img, nullptr) << plImageError();
        EXPECT_EQ(plImageStorage(img), c.storage);
        EXPECT_EQ(plImageBytesPerChannel(img), c.bpc);
        EXPECT_EQ(plImageDimension(img), c.dim);
        EXPECT_EQ(plImageXSize(img), c.x);
        EXPECT_EQ(plImageYSize(img), c.y);
        EXPECT_EQ(plImageZSize(img), c.z);
        // The minimum and maximum of what was written. The reopened header must report exactly
        // these, since no range was set with plImageSetPixRange here.
        uint32_t lo = 0xffff, hi = 0;
        for (uint16_t v : want.v) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        EXPECT_EQ(plImagePixMin(img), lo);
        EXPECT_EQ(plImagePixMax(img), hi);
        EXPECT_STREQ(plImageName(img), "a name");
        EXPECT_EQ(plImageColormap(img), 0);
        plImageClose(img);
        // Reading by rows must give back every sample, not just a matching header.
        EXPECT_EQ(readAll(path).v, want.v);
    }
}

// The bytes on disk for a known row: the format, not just our own reading
// of our own writing.
TEST(RGBImage, WriterLaysOutHeaderTablesAndRuns)
{
    pftest::TempDir dir;
    std::string path = dir.path() + "/known.rgb";
    // Run-length storage, one byte per sample, dimension 2, 6 by 2 by 1. Only row 1 is written
    // below.
    plImage *img = plImageCreate(path.c_str(), PL_IMAGE_RLE, 1, 2, 6, 2, 1);
    ASSERT_NE(img, nullptr);
    const uint16_t row1[6] = {5, 5, 5, 5, 1, 2};
    ASSERT_EQ(plImagePutRow(img, row1, 1, 0), 0);
    // An explicit range replaces the one taken from the samples. It must appear at offsets 12 and
    // 16.
    ASSERT_EQ(plImageSetPixRange(img, 3, 200), 0);
    ASSERT_EQ(plImageClose(img), 0);

    Bytes b = slurp(path);
    Bytes want = header(1, 1, 2, 6, 2, 1);
    put32(want, 12, 3);
    put32(want, 16, 200);
    // Row 1 went out first, right after the tables; the unwritten row 0
    // became a row of zeros after it.
    want.resize(512 + 16);
    put32(want, 512, 528 + 6);  // row 0
    put32(want, 516, 528);      // row 1
    put32(want, 520, 3);        // length of row 0: six zeros, end
    put32(want, 524, 6);        // length of row 1
    // 0x04, 5 repeats 5 four times. 0x82 (high bit set, count 2) copies the next two bytes
    // literally. 0x00 ends row 1 after 6 bytes. Row 0 follows at 534: 0x06, 0 is six zeros, then
    // 0x00.
    const uint8_t runs[] = {0x04, 5, 0x82, 1, 2, 0x00, 0x06, 0, 0x00};
    want.insert(want.end(), std::begin(runs), std::end(runs));
    EXPECT_EQ(b, want);
}

// ------------------------------------------------- the independent tool

TEST(RGBImage, ImageMagickFilesReadAsItWroteThem)
{
    // These tests need the external tool. They are skipped rather than failed where convert is
    // some other program.
    if (!haveImageMagick())
        GTEST_SKIP() << "convert is not ImageMagick";
    pftest::TempDir dir;
    const int w = 5, h = 3;
    struct Case {
        const char *input;  // raw layout ImageMagick reads
        int channels, bpc;
        const char *output; // what it writes
        int storage;
    } cases[] = {
        {"rgb", 3, 1, "-compress RLE", PL_IMAGE_RLE},
        {"rgb", 3, 1, "-compress None", PL_IMAGE_VERBATIM},
        {"rgba", 4, 1, "-compress RLE", PL_IMAGE_RLE},
        {"gray", 1, 1, "-compress RLE", PL_IMAGE_RLE},
        {"rgb", 3, 2, "-depth 16 -compress None", PL_IMAGE_VERBATIM},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.output);
        // Raw input: rows top first, channels interleaved, big-endian.
        std::vector<uint16_t> raw(static_cast<size_t>(w) * h * c.channels);
        Bytes rawBytes;
        for (size_t i = 0; i < raw.size(); i++) {
            // Values wander over the full range of the sample width. Every seventh sample repeats
            // its predecessor so the tool's run-length writer has runs to encode.
            uint16_t v = static_cast<uint16_t>(c.bpc == 1 ? (i * 37 + 11) & 0xff : (i * 2741 + 7) & 0xffff);
            if (i % 7 == 3 && i > 0)
                v = raw[i - 1]; // some runs
            raw[i] = v;
            if (c.bpc == 2)
                rawBytes.push_back(static_cast<uint8_t>(v >> 8));
            rawBytes.push_back(static_cast<uint8_t>(v));
        }
        std::string in = dir.path() + "/raw" + std::to_string(n);
        std::string out = dir.path() + "/im" + std::to_string(n++) + ".rgb";
        spill(in, rawBytes);
        // The command reads the raw bytes at the given size and depth, turns alpha on only for
        // four channels, and writes with the case's compression options through rgbCoder(). msg
        // keeps the tool's output for failure messages.
        std::string msg = convert("-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth " +
                               std::to_string(8 * c.bpc) + " -endian MSB " + c.input + ":" + in + " -alpha " +
                               (c.channels == 4 ? "on " : "off ") + c.output + " " + rgbCoder() + ":" + out);
        ASSERT_EQ(slurp(out).empty(), false) << msg;

        plImage *img = plImageOpen(out.c_str());
        ASSERT_NE(img, nullptr) << plImageError();
        EXPECT_EQ(plImageStorage(img), c.storage);
        EXPECT_EQ(plImageBytesPerChannel(img), c.bpc);
        plImageClose(img);
        Samples got = readAll(out);
        ASSERT_EQ(got.x, w);
        ASSERT_EQ(got.y, h);
        ASSERT_EQ(got.z, c.channels);
        for (int row = 0; row < h; row++)
            for (int i = 0; i < w; i++)
                for (int ch = 0; ch < c.channels; ch++)
                    ASSERT_EQ(got.at(i, row, ch), raw[(static_cast<size_t>(h - 1 - row) * w + i) * c.channels + ch])
                        << "x " << i << " row " << row << " channel " << ch;
    }
}

TEST(RGBImage, ImageMagickReadsOurFiles)
{
    if (!haveImageMagick())
        GTEST_SKIP() << "convert is not ImageMagick";
    pftest::TempDir dir;
    // A width of 200 lets pattern() produce its long run, its runs of three and its generator
    // stretch in every row.
    const int w = 200, h = 3;
    for (int storage : {PL_IMAGE_VERBATIM, PL_IMAGE_RLE}) {
        for (int bpc : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "storage " << storage << " bpc " << bpc);
            std::string path = dir.path() + "/ours" + std::to_string(storage) + std::to_string(bpc) + ".rgb";
            Samples s = pattern(w, h, 3, bpc, 99);
            // Dimension 3 with three channels, so the tool reads it as RGB.
            plImage *img = plImageCreate(path.c_str(), storage, bpc, 3, w, h, 3);
            ASSERT_NE(img, nullptr) << plImageError();
            for (int ch = 0; ch < 3; ch++)
                for (int row = 0; row < h; row++)
                    ASSERT_EQ(plImagePutRow(img, &s.at(0, row, ch), row, ch), 0);
            ASSERT_EQ(plImageClose(img), 0);
            std::string raw = path + ".raw";
            std::string msg = convert(rgbCoder() + ":" + path + " -depth " + std::to_string(8 * bpc) + " -endian MSB rgb:" + raw);
            Bytes b = slurp(raw);
            // The export must be exactly w * h * 3 samples of bpc bytes. Anything else means the
            // tool rejected or misread the file.
            ASSERT_EQ(b.size(), static_cast<size_t>(w) * h * 3 * bpc) << msg;
            for (int row = 0; row < h; row++)
                for (int i = 0; i < w; i++)
                    for (int ch = 0; ch < 3; ch++) {
                        // The same row flip as above: byte k holds sample (i, row, ch) of our
                        // file, with the top row first and channels interleaved.
                        size_t k = ((static_cast<size_t>(h - 1 - row) * w + i) * 3 + ch) * bpc;
                        uint16_t v = bpc == 1 ? b[k] : static_cast<uint16_t>(b[k] << 8 | b[k + 1]);
                        ASSERT_EQ(v, s.at(i, row, ch)) << "x " << i << " row " << row << " channel " << ch;
                    }
        }
    }
}

// ------------------------------------------------------ malformed files

// A valid 4 x 2 x 1 run-length file with one-byte samples: row 0 is
// {1, 1, 1, 2}, row 1 {3, 4, 4, 4}.
Bytes goodRle()
{
    // Dimension 2 with y = 2 gives two table entries each: starts at 512 and 516, lengths at 520
    // and 524, with data from 528.
    Bytes b = header(1, 1, 2, 4, 2, 1);
    b.resize(512 + 16);
    // 0x03, 1 repeats 1 three times. 0x81, 2 copies one literal 2. Row 1 is one literal 3, then 4
    // repeated three times. Each row ends with 0x00, five bytes in all.
    const uint8_t row0[] = {0x03, 1, 0x81, 2, 0x00};
    const uint8_t row1[] = {0x81, 3, 0x03, 4, 0x00};
    put32(b, 512, 528);
    // Row 1 starts at 533, right after row 0's five bytes (528 + 5). The file ends at 538.
    put32(b, 516, 533);
    put32(b, 520, 5);
    put32(b, 524, 5);
    b.insert(b.end(), std::begin(row0), std::end(row0));
    b.insert(b.end(), std::begin(row1), std::end(row1));
    return b;
}

TEST(RGBImage, MalformedFilesAreRefusedAtOpen)
{
    pftest::TempDir dir;
    // Verbatim 4 by 2 by 3 with one-byte samples needs 24 data bytes after the header. resize
    // supplies exactly those, filled with 7, so dropping one byte makes it short.
    Bytes verbatim = header(0, 1, 3, 4, 2, 3);
    verbatim.resize(512 + 24, 7);
    struct Case {
        const char *what;
        Bytes bytes;
        // reason is a fragment the error text must contain, besides the file's path.
        const char *reason;
    } cases[] = {
        {"empty file", {}, "too short"},
        {"truncated header", [] { Bytes b = goodRle(); b.resize(100); return b; }(), "too short"},
        {"bad magic", [] { Bytes b = goodRle(); put16(b, 0, 0xda01); return b; }(), "magic"},
        {"storage 2", [] { Bytes b = goodRle(); b[2] = 2; return b; }(), "storage"},
        {"3 bytes per channel", [] { Bytes b = goodRle(); b[3] = 3; return b; }(), "bytes per channel"},
        {"dimension 0", [] { Bytes b = goodRle(); put16(b, 4, 0); return b; }(), "dimension"},
        {"dimension 4", [] { Bytes b = goodRle(); put16(b, 4, 4); return b; }(), "dimension"},
        {"x size 0", [] { Bytes b = goodRle(); put16(b, 6, 0); return b; }(), "empty"},
        {"y size 0", [] { Bytes b = goodRle(); put16(b, 8, 0); return b; }(), "empty"},
        {"z size 0", [] { Bytes b = goodRle(); put16(b, 4, 3); put16(b, 10, 0); return b; }(), "empty"},
        {"huge sizes, small file", [] { Bytes b = goodRle(); for (int o : {6, 8, 10}) put16(b, static_cast<size_t>(o), 65535); put16(b, 4, 3); return b; }(), "row tables"},
        {"huge verbatim", [] { Bytes b = header(0, 2, 3, 65535, 65535, 65535); b.resize(4096); return b; }(), "too short"},
        {"verbatim one byte short", Bytes(verbatim.begin(), verbatim.end() - 1), "too short"},
        {"tables cut", [] { Bytes b = goodRle(); b.resize(520); return b; }(), "row tables"},
        {"row offset past the end", [] { Bytes b = goodRle(); put32(b, 516, 5000); return b; }(), "past the end"},
        {"row length past the end", [] { Bytes b = goodRle(); put32(b, 524, 6); return b; }(), "past the end"},
        {"offset and length wrap", [] { Bytes b = goodRle(); put32(b, 512, 0xfffffff0u); put32(b, 520, 0x20); return b; }(), "past the end"},
    };
    // Each case gets its own file, so a message naming the path identifies the case.
    int n = 0;
    for (const Case &c : cases) {
        std::string path = dir.path() + "/bad" + std::to_string(n++) + ".rgb";
        spill(path, c.bytes);
        plImage *img = plImageOpen(path.c_str());
        EXPECT_EQ(img, nullptr) << c.what;
        // A wrongly accepted file is still closed, so the remaining cases run with no handle left
        // open.
        if (img) {
            plImageClose(img);
            continue;
        }
        std::string why = plImageError();
        EXPECT_NE(why.find(path), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    // Failures before any header is read also get a reason: a missing path, and a directory.
    EXPECT_EQ(plImageOpen((dir.path() + "/missing.rgb").c_str()), nullptr);
    EXPECT_NE(std::string(plImageError()).find("cannot open"), std::string::npos);
    EXPECT_EQ(plImageOpen(dir.path().c_str()), nullptr);
    EXPECT_NE(std::string(plImageError()).find("not a regular file"), std::string::npos);
}

TEST(RGBImage, MalformedRowsAreRefusedWhenRead)
{
    pftest::TempDir dir;
    // The undamaged fixture reads as documented, which gives the damaged cases a known baseline.
    std::string good = dir.path() + "/good.rgb";
    spill(good, goodRle());
    Samples s = readAll(good);
    EXPECT_EQ(s.v, (std::vector<uint16_t>{1, 1, 1, 2, 3, 4, 4, 4}));

    // Each fixture damages row 1 (bytes 533-537) and leaves row 0 readable.
    struct Case {
        const char *what;
        std::vector<uint8_t> row;
        uint32_t length;
        const char *reason;
    } cases[] = {
        {"repeat overflows the row", {0x05, 4, 0x00}, 3, "overflows"},
        {"copy overflows the row", {0x85, 1, 2, 3, 4, 5, 0}, 7, "overflows"},
        {"copy past the row's data", {0x84, 1, 2}, 3, "past the row's data"},
        {"repeat without its value", {0x82, 1, 2, 0x02}, 4, "past the row's data"},
        {"no end code", {0x84, 1, 2, 3, 4}, 5, "end code"},
        {"row too short", {0x82, 1, 2, 0x00}, 4, "holds 2 of its 4"},
        {"empty row", {}, 0, "end code"},
    };
    int n = 0;
    for (const Case &c : cases) {
        Bytes b = goodRle();
        // Truncating at 533 keeps the header, the tables and row 0, then the case's bytes become
        // row 1. Its start stays 533, and its length is set to match.
        b.resize(533);
        b.insert(b.end(), c.row.begin(), c.row.end());
        put32(b, 524, c.length);
        std::string path = dir.path() + "/row" + std::to_string(n++) + ".rgb";
        spill(path, b);
        plImage *img = plImageOpen(path.c_str());
        // Open must accept these files, since their tables stay inside the file. Damage inside a
        // row only shows when that row is read.
        ASSERT_NE(img, nullptr) << c.what << ": " << plImageError();
        uint16_t buf[4];
        EXPECT_EQ(plImageGetRow(img, buf, 0, 0), 0) << c.what;
        // Row 0 reads first, so the failure of row 1 shows the damage is confined to that row.
        EXPECT_EQ(plImageGetRow(img, buf, 1, 0), -1) << c.what;
        std::string why = plImageError();
        EXPECT_NE(why.find("row 1 of channel 0"), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        plImageClose(img);
    }

    // Two-byte samples: a count word is two bytes, so one byte left over
    // cannot be a code.
    Bytes b = header(1, 2, 1, 2, 1, 1);
    b.resize(520);
    put32(b, 512, 520);
    put32(b, 516, 7);
    // 0x0082 copies two words, 0x1234 and 0xabcd. The trailing single 0x00 is half a word, so the
    // row has no end code.
    const uint8_t row[] = {0x00, 0x82, 0x12, 0x34, 0xab, 0xcd, 0x00};
    b.insert(b.end(), std::begin(row), std::end(row));
    std::string path = dir.path() + "/wide.rgb";
    spill(path, b);
    plImage *img = plImageOpen(path.c_str());
    ASSERT_NE(img, nullptr) << plImageError();
    uint16_t buf[2];
    EXPECT_EQ(plImageGetRow(img, buf, 0, 0), -1);
    EXPECT_NE(std::string(plImageError()).find("end code"), std::string::npos) << plImageError();
    plImageClose(img);
    // A second zero byte completes the 0x0000 end word. With the length raised to 8, the same row
    // reads cleanly.
    b.push_back(0x00);
    put32(b, 516, 8);
    spill(path, b);
    EXPECT_EQ(readAll(path).v, (std::vector<uint16_t>{0x1234, 0xabcd}));
}

TEST(RGBImage, RequestsOutsideTheImageAreRefused)
{
    pftest::TempDir dir;
    std::string path = dir.path() + "/good.rgb";
    spill(path, goodRle());
    plImage *img = plImageOpen(path.c_str());
    ASSERT_NE(img, nullptr);
    uint16_t buf[4];
    // goodRle() is 4 by 2 by 1, so row 2, row -1, channel 1 and channel -1 all lie outside it.
    for (auto rc : {std::make_pair(2, 0), std::make_pair(-1, 0), std::make_pair(0, 1), std::make_pair(0, -1)})
        EXPECT_EQ(plImageGetRow(img, buf, rc.first, rc.second), -1) << rc.first << " " << rc.second;
    // A file opened for reading refuses writes, and refuses a change of name.
    EXPECT_EQ(plImagePutRow(img, buf, 0, 0), -1);
    EXPECT_EQ(plImageSetName(img, "x"), -1);
    plImageClose(img);

    struct Case {
        int storage, bpc, dim, x, y, z;
    } bad[] = {
        {2, 1, 3, 1, 1, 1}, {0, 3, 3, 1, 1, 1},     {0, 1, 0, 1, 1, 1}, {0, 1, 3, 0, 1, 1},
        {0, 1, 3, 65536, 1, 1}, {0, 1, 1, 4, 2, 1}, {0, 1, 2, 4, 2, 3},
    };
    for (const Case &c : bad) {
        EXPECT_EQ(plImageCreate(path.c_str(), c.storage, c.bpc, c.dim, c.x, c.y, c.z), nullptr)
            << c.storage << " " << c.bpc << " " << c.dim << " " << c.x << " " << c.y << " " << c.z;
        // Each refusal's message names the path it was asked to create.
        EXPECT_NE(std::string(plImageError()).find(path), std::string::npos) << plImageError();
    }
    // Every create targeted good.rgb. Its 4 * 2 = 8 samples still reading back shows no refused
    // create truncated it.
    EXPECT_EQ(readAll(path).v.size(), 8u) << "a refused create leaves the file alone";
    // A null handle is refused with -1 by the size, row and close calls alike.
    EXPECT_EQ(plImageXSize(nullptr), -1);
    EXPECT_EQ(plImageGetRow(nullptr, buf, 0, 0), -1);
    EXPECT_EQ(plImageClose(nullptr), -1);
}

// The seeds open; every input that once made the harness fail now runs
// through cleanly (under the sanitizers in their build).
TEST(RGBImage, FuzzCorpusReplays)
{
    const auto files = pftest::corpusFiles(std::string(PF_FUZZ_CORPUS) + "/rgbimage");
    ASSERT_FALSE(files.empty());
    for (const auto &f : files) {
        const auto bytes = pftest::fileBytes(f);
        // Every corpus file goes through the harness. Only seeds are held to a result (1, an
        // opened image). The rest pass by running to completion.
        const int opened = plFuzzRGBImage(bytes.data(), bytes.size());
        if (pftest::isSeed(f)) {
            EXPECT_EQ(opened, 1) << f;
        }
    }
}

} // namespace
