// The image holder: JPEG files decoded into padded bottom-up rows of R,G,B
// pixels through the caller's allocator, RGB files through img_load, bad
// files refused with a message instead of ending the program, and images
// drawn with their lower-left corner where they are asked to go.
#include <gtest/gtest.h>

#include "image.h"
#include "imagefile.h"
#include "imagetest.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using imgtest::Bytes;
using imgtest::encodeJPEG;
using imgtest::solid;
using imgtest::spill;

// Counts the blocks an image takes and gives back.
struct Hooks {
    // `sizes` records each size `take` is asked for, `taken` the blocks it hands out, and
    // `released` the blocks given back, all in call order.
    static std::vector<int> sizes;
    static std::vector<void *> taken, released;
    // Allocator hook: it checks that the argument is the `&sizes` set by `on`, records the size,
    // and allocates the block with malloc.
    static void *take(int size, void *arg)
    {
        EXPECT_EQ(arg, &sizes);
        sizes.push_back(size);
        taken.push_back(malloc(static_cast<size_t>(size)));
        return taken.back();
    }
    // Release hook: it records the block before freeing it, so tests can match it against `taken`.
    static void give(void *block)
    {
        released.push_back(block);
        free(block);
    }
    // Clears all three records and installs both hooks on `img`; call it before a read so the
    // counts start at zero.
    static void on(ksImage *img)
    {
        sizes.clear();
        taken.clear();
        released.clear();
        img->allocate = take;
        img->release = give;
        img->allocArg = &sizes;
    }
};
// Definitions of the static members declared in the struct.
std::vector<int> Hooks::sizes;
std::vector<void *> Hooks::taken, Hooks::released;

// JPEG is lossy: pure red at quality 100 comes back as (254, 0, 0).
bool near(const std::array<int, 3> &px, int r, int g, int b, int tolerance = 2)
{
    // Each channel may be off by at most `tolerance`, which covers JPEG rounding.
    return abs(px[0] - r) <= tolerance && abs(px[1] - g) <= tolerance && abs(px[2] - b) <= tolerance;
}
bool near(const uint8_t *px, int r, int g, int b, int tolerance = 2)
{
    return near(std::array<int, 3>{px[0], px[1], px[2]}, r, g, b, tolerance);
}

TEST(Image, JPEGRowsArePaddedBottomUpRGBInTheCallersBlock)
{
    pftest::TempDir dir;
    // One row of three red pixels; the blue row appended after it makes a 3 x 2 image with red on
    // top.
    Bytes px = solid(3, 1, 255, 0, 0); // top row red
    Bytes blue = solid(3, 1, 0, 0, 255);
    px.insert(px.end(), blue.begin(), blue.end());
    const std::string path = dir.path() + "/flag.jpg";
    spill(path, encodeJPEG(3, 2, 3, px));

    ksImage *img = ksNewImg();
    Hooks::on(img);
    ASSERT_EQ(ksReadImg(img, path.c_str()), 0);
    EXPECT_EQ(ksGetImgFormat(img), KS_IMG_JPEG);
    EXPECT_EQ(ksGetImgWidth(img), 3);
    EXPECT_EQ(ksGetImgHeight(img), 2);
    // Rows are padded to a multiple of 4 bytes: 3 pixels x 3 bytes = 9, rounded up to 12; two rows
    // need the single 24-byte block.
    EXPECT_EQ(img->stride, 12);
    EXPECT_EQ(Hooks::sizes, std::vector<int>{24});
    ASSERT_EQ(img->pixels, Hooks::taken[0]);
    auto *b = static_cast<const uint8_t *>(img->pixels);
    for (int x = 0; x < 3; x++) {
        // Bottom-up order: the file's top (red) row is stored second, at offset 12, and the blue
        // bottom row is stored first, at 0.
        EXPECT_TRUE(near(b + 12 + 3 * x, 255, 0, 0)) << "top row, stored second, pixel " << x;
        EXPECT_TRUE(near(b + 3 * x, 0, 0, 255)) << "bottom row, stored first, pixel " << x;
    }
    // Bytes 9-11 and 21-23 are each row's padding after its 9 pixel bytes and must be zero.
    for (int pad : {9, 10, 11, 21, 22, 23})
        EXPECT_EQ(b[pad], 0) << pad;

    // Reading again, here an RGB file, gives the JPEG block back first.
    const std::string rgb = dir.path() + "/one.rgb";
    spill(rgb, imgtest::rgbFile({0, 1, 3, 1, 1, 3}, {10, 20, 30}));
    void *jpegBlock = img->pixels;
    ASSERT_EQ(ksReadImg(img, rgb.c_str()), 0);
    // Reading into the same image releases the earlier JPEG block, and only that block, through
    // the hook.
    EXPECT_EQ(Hooks::released, std::vector<void *>{jpegBlock});
    EXPECT_EQ(ksGetImgFormat(img), KS_IMG_RGB);
    // For RGB files `pixels` holds an `img_record`; its first pixel sums 10 + 20 + 30 = 60.
    auto *rec = static_cast<img_record *>(img->pixels);
    EXPECT_EQ(rec->red[0] + rec->green[0] + rec->blue[0], 60);
    ksDelImg(img);
    // The RGB read asked `take` for no block, and deleting the image released nothing more through
    // `give`, so both counts stay at 1.
    EXPECT_EQ(Hooks::sizes.size(), 1u);
    EXPECT_EQ(Hooks::released.size(), 1u);
}

TEST(Image, GreyJPEGDecodesToGreyRGBPixels)
{
    // Ten one-component bytes: a 5 x 2 grey image of value 128.
    const Bytes grey(5 * 2, 128);
    const Bytes file = encodeJPEG(5, 2, 1, grey);
    ksImage img;
    Hooks::on(&img);
    int comps = 0;
    ASSERT_EQ(img.fromJPEG(file.data(), static_cast<int>(file.size()), &comps), 0);
    // A grey source still comes back as three components per pixel.
    EXPECT_EQ(comps, 3);
    // 5 x 3 = 15 bytes per row, padded to 16; two rows make 32.
    EXPECT_EQ(img.stride, 16);
    EXPECT_EQ(Hooks::sizes, std::vector<int>{32});
    auto *b = static_cast<const uint8_t *>(img.pixels);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_TRUE(near(b + 16 * y + 3 * x, 128, 128, 128, 1)) << x << "," << y;
}

TEST(Image, TheSuffixDecidesBetweenJPEGAndRGB)
{
    pftest::TempDir dir;
    const Bytes jpeg = encodeJPEG(1, 1, 3, solid(1, 1, 0, 255, 0));
    struct Case {
        const char *name;
        ksImgFormat read;
    } cases[] = {{"a.jpeg", KS_IMG_JPEG}, {"a.jpg", KS_IMG_JPEG}, {"a.JPG", KS_IMG_RGB}, {"a", KS_IMG_RGB}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        spill(path, jpeg);
        ksImage img;
        int r = 0;
        std::string out = pftest::captureStdout([&] { r = ksReadImg(&img, path.c_str()); });
        if (c.read == KS_IMG_JPEG) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(img.format, KS_IMG_JPEG);
        } else {
            // The JPEG bytes went to the RGB reader, which refused them.
            EXPECT_EQ(r, -1);
            // The refusal starts with img_load's own prefix, which shows the RGB reader handled
            // the file.
            EXPECT_EQ(out.compare(0, 11, "img_load : "), 0) << out;
            EXPECT_NE(out.find("=> warn  ERROR -1 reading image file \"" + path + "\"\n"), std::string::npos) << out;
        }
    }
}

TEST(Image, BadJPEGFilesAreRefusedWithTheDecodersMessage)
{
    pftest::TempDir dir;
    Bytes busy;
    // Varying bytes give the 37 x 23 picture real detail for the encoder to work on.
    for (int i = 0; i < 37 * 23 * 3; i++)
        busy.push_back(static_cast<uint8_t>(i * 37 % 251));
    Bytes good = encodeJPEG(37, 23, 3, busy);
    // Keeps the first half of the encoded bytes, so the data ends partway through.
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes junk = good;
    // The first byte becomes 'X' (0x58), which is the first byte named in the expected message.
    junk[0] = 'X';
    struct Case {
        const char *what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"cut in half", cut, "Premature end of JPEG file"},
        {"not a JPEG", junk, "Not a JPEG file: starts with 0x58 0xd8"},
        {"empty", {}, "Empty input file"},
        {"tables only", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG datastream contains no image"},
    };
    // Each bad file must be refused with the decoder's message, leave the image empty, and give
    // back every block it took.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path() + "/bad.jpg";
        spill(path, c.file);
        ksImage img;
        Hooks::on(&img);
        int r = 0;
        std::string out = pftest::captureStdout([&] { r = img.readImage(path.c_str(), KS_IMG_NONE); });
        EXPECT_EQ(r, -1);
        EXPECT_NE(out.find("=> warn  \"" + path + "\": " + c.message + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("ERROR -1 reading image file \"" + path + "\""), std::string::npos) << out;
        // After a failure the image is reset: no pixels, format none, width -1.
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_EQ(img.format, KS_IMG_NONE);
        EXPECT_EQ(img.width, -1);
        EXPECT_EQ(Hooks::taken.size(), Hooks::released.size());
    }

    // Larger than the reader takes: a message, an error, and the program
    // goes on.
    const std::string big = dir.path() + "/big.jpg";
    spill(big, good);
    // truncate extends the file with zero bytes to one byte past the limit, so the size check, not
    // the decoder, refuses it.
    ASSERT_EQ(truncate(big.c_str(), KS_JPEG_LIMIT + 1), 0);
    ksImage img;
    std::string err = pftest::captureStderr([&] {
        pftest::captureStdout([&] { EXPECT_EQ(img.readImage(big.c_str(), KS_IMG_JPEG), -1); });
    });
    // The size refusal is written to stderr, not through the stdout warnings.
    EXPECT_EQ(err, "error : input file to big, increase INPUT_BUF_SIZE\n");

    std::string out = pftest::captureStdout([&] {
        EXPECT_EQ(img.readImage((dir.path() + "/none.jpg").c_str(), KS_IMG_NONE), -1);
        // 7 is not a known format value, so the read is refused with "Unknown format 7".
        EXPECT_EQ(img.readImage(big.c_str(), 7), -1);
        // Drawing an empty image only warns.
        img.display(0, 0);
    });
    EXPECT_EQ(out, "=> warn  Can't open \"" + dir.path() + "/none.jpg\"\n=> warn  ERROR -1 reading image file \"" +
                       dir.path() + "/none.jpg\"\n=> warn  Unknown format 7\n=> warn  ERROR -1 reading image file \"" +
                       big + "\"\n=> warn  There is no image to display\n");
}

TEST(Image, DisplayPutsTheLowerLeftCornerOnThePoint)
{
    pftest::TempDir dir;
    imgtest::PixelWindow win;
    if (!win.ok())
        GTEST_SKIP() << win.error();

    const std::string red = dir.path() + "/red.jpg";
    spill(red, encodeJPEG(1, 1, 3, solid(1, 1, 255, 0, 0)));
    ksImage *jpeg = ksNewImg();
    ASSERT_EQ(ksReadImg(jpeg, red.c_str()), 0);
    // Each drawing is said only at the debug level: a viewer draws on
    // every expose.
    const int level = ksGetNotifyLevel();
    ksNotifyLevel(KS_NFY_INFO);
    // At info level a drawing prints nothing; the debug line appears only at debug level, and the
    // old level is restored afterwards.
    EXPECT_EQ(pftest::captureStdout([&] { ksDisplayImg(jpeg, 10, 10); }), "");
    ksNotifyLevel(KS_NFY_DEBUG);
    EXPECT_EQ(pftest::captureStdout([&] { ksDisplayImg(jpeg, 10, 10); }), "=> debug In ksImage::display\n");
    ksNotifyLevel(level);
    // A 1 x 1 image drawn at (10, 10) lights that pixel and none of its four neighbours, so its
    // lower-left corner sits exactly on the point.
    auto p = win.rgb(10, 10);
    EXPECT_TRUE(near(p, 255, 0, 0)) << p[0] << "," << p[1] << "," << p[2];
    for (auto [x, y] : std::vector<std::pair<int, int>>{{9, 10}, {11, 10}, {10, 9}, {10, 11}})
        EXPECT_EQ(win.rgb(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
    ksDelImg(jpeg);

    // An RGB image of 4 x 2 at (40, 40) covers x 40-43, y 40-41.
    const std::string rgb = dir.path() + "/blue.rgb";
    // 4 x 2 = 8 bytes per plane; bytes 16-23 make up the third plane, set to 255 for full blue.
    Bytes planes(24, 0);
    memset(&planes[16], 255, 8);
    spill(rgb, imgtest::rgbFile({0, 1, 3, 4, 2, 3}, planes));
    ksImage img;
    ASSERT_EQ(img.readImage(rgb.c_str(), KS_IMG_NONE), 0);
    img.display(40, 40);
    for (int y = 39; y <= 42; y++)
        for (int x = 39; x <= 44; x++) {
            // Pixels inside x 40-43 and y 40-41 are blue; the one-pixel border around them stays
            // black.
            bool in = x >= 40 && x <= 43 && y >= 40 && y <= 41;
            EXPECT_EQ(win.rgb(x, y), (std::array<int, 3>{0, 0, in ? 255 : 0})) << x << "," << y;
        }
}

} // namespace
