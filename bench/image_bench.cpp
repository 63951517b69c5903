// Reading images: ksReadImg of a 1024 x 1024 JPEG beside libjpeg's own
// decode of the same bytes, and img_load of a verbatim RGB file beside a
// plain read; both sides' rows are compared before timing.
#include "benchreport.h"
#include "image.h"
#include "imagefile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace {

// Side of the square test picture in pixels; every buffer size and every items count below derives
// from it, e.g. 1024 * 1024 * 3 = 3,145,728 bytes of interleaved RGB.
constexpr int kSide = 1024;

// Ends the whole process with status 1 on a failed condition, so a failed setup or a mismatch
// stops the run before any benchmark is timed.
void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "image_bench: %s\n", what);
        exit(1);
    }
}

// A picture with detail everywhere, so the decoder has real work in every
// block; rows top first.
std::vector<unsigned char> picture()
{
    // Three bytes a pixel, R then G then B, rows of kSide pixels; the size is computed in size_t.
    std::vector<unsigned char> px(static_cast<size_t>(kSide) * kSide * 3);
    size_t i = 0;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            // Each channel keeps only the low byte of its expression through the cast, e.g. x =
            // 1023, y = 0 gives 1023 ^ 0 = 0x3FF, stored as 255.
            px[i++] = static_cast<unsigned char>(x ^ y);
            px[i++] = static_cast<unsigned char>((x * 3 + y) >> 2);
            // The product stays within int: at most 1023 * 1023 = 1,046,529, shifted to 32,704
            // before the cast keeps its low byte.
            px[i++] = static_cast<unsigned char>((x * y) >> 5);
        }
    return px;
}

// Compresses the picture at quality 90 into a buffer that libjpeg allocates and grows in memory;
// the bytes are copied into a vector and the libjpeg buffer is released with free.
std::vector<unsigned char> encode(const std::vector<unsigned char> &px)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // With libjpeg's standard error manager a compression error ends the process instead of
    // returning here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space and component count are set
    // before it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // next_scanline grows by one with each write; the row starts at next_scanline * 3072 bytes,
    // e.g. scanline 2 begins at byte 6144.
    while (c.next_scanline < c.image_height) {
        // JSAMPROW is a non-const pointer, hence the const_cast; the compressor only reads the
        // row.
        JSAMPROW row = const_cast<unsigned char *>(&px[static_cast<size_t>(c.next_scanline) * kSide * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> b(out, out + size);
    free(out);
    return b;
}

// The peer: libjpeg straight from memory into one buffer, rows top first.
unsigned char *plainDecode(const std::vector<unsigned char> &jpeg)
{
    // Returns a malloc'ed buffer of output_height rows of output_width * 3 bytes that the caller
    // frees with free.
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    // Set between reading the header and starting decompression, so the output is RGB whatever the
    // file's own colour space.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    const size_t row = static_cast<size_t>(d.output_width) * 3;
    auto *out = static_cast<unsigned char *>(malloc(row * d.output_height));
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = out + row * d.output_scanline;
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Matches ksImage's allocate hook, ignoring its second argument; pixels from it are paired with
// free as the release hook.
void *plainBlock(int size, void *)
{
    return malloc(static_cast<size_t>(size));
}

// Built once, through files(): writes the JPEG and the planar RGB file into a fresh temporary
// directory, keeps both byte sequences in memory for the peers, and removes the files and
// directory when destroyed at exit.
struct Files {
    std::string dir, jpg, rgb;
    std::vector<unsigned char> jpeg, rgbBytes;
    Files()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so tmpl holds the created directory's
        // name afterwards.
        char tmpl[] = "/tmp/image_bench.XXXXXX";
        check(mkdtemp(tmpl) != nullptr, "no temp dir");
        dir = tmpl;
        jpg = dir + "/bench.jpg";
        rgb = dir + "/bench.rgb";
        const std::vector<unsigned char> px = picture();
        jpeg = encode(px);
        FILE *f = fopen(jpg.c_str(), "wb");
        // The && chain writes only when fopen succeeded, and checks fclose so a failed final flush
        // also counts as a failure.
        check(f && fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size() && fclose(f) == 0, "cannot write JPEG");

        // Planar layout: all reds, then all greens, then all blues; channel c of pixel i goes to c
        // * plane + i, e.g. pixel 5's green lands at 1,048,576 + 5.
        const size_t plane = static_cast<size_t>(kSide) * kSide;
        std::vector<unsigned char> block(plane * 3);
        for (size_t i = 0; i < plane; i++)
            for (int c = 0; c < 3; c++)
                block[c * plane + i] = px[3 * i + static_cast<size_t>(c)];
        img_record rec{kSide, kSide, IMG_PLANAR, block.data(), nullptr, block.data(), block.data() + plane,
                       block.data() + 2 * plane, 0, 255};
        // Only a return of 1 is taken as success.
        check(img_save(rgb.c_str(), &rec) == 1, "cannot write RGB file");
        // Kept so the planes img_load returns can be compared with what was written.
        rgbBytes = block;
    }
    ~Files()
    {
        unlink(jpg.c_str());
        unlink(rgb.c_str());
        rmdir(dir.c_str());
    }
};

// A function-local static, so the files are made on the first call (in checkAnswers) and never
// inside a timed loop.
Files &files()
{
    static Files f;
    return f;
}

// The size comes from lseek to the end; pread then reads from offset 0 regardless of where lseek
// left the file position.
std::vector<unsigned char> readBytes(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<unsigned char> b(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    check(fd >= 0 && pread(fd, b.data(), b.size(), 0) == static_cast<ssize_t>(b.size()), "cannot read");
    close(fd);
    return b;
}

// Both sides give the same pixels before anything is timed.
void checkAnswers()
{
    Files &f = files();
    ksImage img;
    img.allocate = plainBlock;
    img.release = free;
    // A return of 0 is taken as success.
    check(ksReadImg(&img, f.jpg.c_str()) == 0, "ksReadImg failed");
    unsigned char *peer = plainDecode(f.jpeg);
    const size_t row = kSide * 3;
    check(img.stride == static_cast<int>(row), "unexpected stride");
    // ksReadImg's rows come bottom first, so the peer's top-first row y is compared with row kSide
    // - 1 - y, e.g. row 0 against row 1023.
    for (int y = 0; y < kSide; y++)
        check(memcmp(static_cast<unsigned char *>(img.pixels) + row * (kSide - 1 - y), peer + row * y, row) == 0,
              "the JPEG decodes differ");
    free(peer);

    img_record *rec = img_load(f.rgb.c_str());
    check(rec != nullptr, "img_load failed");
    const std::vector<unsigned char> bytes = readBytes(f.rgb);
    // The file's planes are taken to begin 512 bytes in; img_load must match both the file's bytes
    // and the planes written in Files.
    check(memcmp(rec->channels, bytes.data() + 512, f.rgbBytes.size()) == 0 &&
              memcmp(rec->channels, f.rgbBytes.data(), f.rgbBytes.size()) == 0,
          "img_load gives other planes than the file holds");
    img_free(rec);
}

void BM_ksReadImgJPEG(benchmark::State &state)
{
    ksImage img;
    img.allocate = plainBlock;
    img.release = free;
    for (auto _ : state) {
        int r = ksReadImg(&img, files().jpg.c_str());
        // Keeps the result and the pixel pointer observable so the read is not optimized away.
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(img.pixels);
    }
    // Items are pixels, so the reported rate is pixels per second: 1,048,576 per iteration.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ksReadImgJPEG)->Unit(benchmark::kMillisecond);

void BM_libjpegDecode(benchmark::State &state)
{
    const std::vector<unsigned char> &jpeg = files().jpeg;
    for (auto _ : state) {
        unsigned char *out = plainDecode(jpeg);
        benchmark::DoNotOptimize(out);
        // Freed inside the loop, so this side's timing includes its allocation as the ksReadImg
        // side's does.
        free(out);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_libjpegDecode)->Unit(benchmark::kMillisecond);

void BM_img_load(benchmark::State &state)
{
    for (auto _ : state) {
        // Each iteration opens and reads the file afresh and frees the record, matching the plain
        // read beside it.
        img_record *rec = img_load(files().rgb.c_str());
        benchmark::DoNotOptimize(rec);
        img_free(rec);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_img_load)->Unit(benchmark::kMillisecond);

void BM_readRGBBytes(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<unsigned char> b = readBytes(files().rgb);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_readRGBBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Runs before any timing; a mismatch exits through check.
    checkAnswers();
    // Each pair is a title followed by the registered names of the project's benchmark and its
    // peer.
    return pfbench::run(argc, argv,
                        {{"JPEG 1024x1024: ksReadImg / libjpeg", "BM_ksReadImgJPEG", "BM_libjpegDecode"},
                         {"RGB 1024x1024: img_load / read", "BM_img_load", "BM_readRGBBytes"}});
}
