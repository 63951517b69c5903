// RGB image files read into and written from planar records, colour maps
// and colour-index images: what the files hold byte for byte, what is
// refused and with which message, and where img_put draws.
#include <gtest/gtest.h>

#include "imagefile.h"
#include "imagetest.h"
#include "rgbimage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using imgtest::Bytes;
using imgtest::RGBHeader;
using imgtest::rgbFile;
using imgtest::slurp;
using imgtest::spill;

// Joins the width x height bytes of the red, green and blue planes into one string, so two records
// compare in a single check.
std::string planesOf(const img_record *img)
{
    const size_t n = static_cast<size_t>(img->width) * img->height;
    return std::string(reinterpret_cast<const char *>(img->red), n) +
           std::string(reinterpret_cast<const char *>(img->green), n) +
           std::string(reinterpret_cast<const char *>(img->blue), n);
}

TEST(ImageFile, SavedRecordLoadsBackUnchangedAndReplacesAnOlderFileWhole)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/five.rgb";
    // The 5000-byte older file is longer than the 557 bytes saved, so the size check below shows
    // the save replaced it whole.
    spill(path, Bytes(5000, 0xEE)); // an older, longer file

    // 45 bytes: three 5 x 3 planes of 15 bytes each.
    unsigned char block[5 * 3 * 3];
    for (size_t i = 0; i < sizeof block; i++)
        block[i] = static_cast<unsigned char>(7 * i + 3);
    // Planes start at offsets 0, 15 and 30 of `block`, with min 3 and max 250, which the load
    // below must give back.
    img_record rec{5, 3, IMG_PLANAR, block, nullptr, block, block + 15, block + 30, 3, 250};
    std::string out = pftest::captureStdout([&] { EXPECT_EQ(img_save(path.c_str(), &rec), 1); });
    EXPECT_EQ(out, "");

    Bytes file = slurp(path);
    // A 512-byte header followed by the 45 plane bytes.
    ASSERT_EQ(file.size(), 512u + sizeof block);
    EXPECT_EQ(file[0], 0x01);
    EXPECT_EQ(file[1], 0xDA);
    EXPECT_EQ(file[2], 0); // verbatim
    EXPECT_EQ(file[3], 1); // one byte a sample
    EXPECT_EQ(file[4], 0x00);
    EXPECT_EQ(file[5], 0x03);
    EXPECT_EQ(plGetBE16(&file[10]), 3);
    // The name field at offset 24 holds "no name".
    EXPECT_STREQ(reinterpret_cast<const char *>(&file[24]), "no name");
    EXPECT_EQ(0, memcmp(&file[512], block, sizeof block));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Permission bits come out as 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    img_record *back = img_load(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->mode, IMG_PLANAR);
    // min and max come back from the header as they were saved.
    EXPECT_EQ(back->min, 3u);
    EXPECT_EQ(back->max, 250u);
    EXPECT_EQ(back->packed, nullptr);
    EXPECT_EQ(planesOf(back), planesOf(&rec));
    EXPECT_EQ(img_getmode(back), IMG_PLANAR);
    EXPECT_EQ(img_free(back), 1);
}

TEST(ImageFile, RefusedFilesGiveTheirMessageAndNoRecord)
{
    pftest::TempDir dir;
    const Bytes twelve(12, 9); // the planes of a 2 x 2 x 3 image
    struct Case {
        const char *what;
        Bytes file;
        std::string message; // what img_load prints (a prefix when it ends in "...")
    } cases[] = {
        {"run-length", rgbFile({1, 1, 3, 2, 2, 3}, Bytes(200, 0)),
         "img_load : image is run length encoded - run verbatim\n"},
        {"unknown storage", rgbFile({2, 1, 3, 2, 2, 3}, twelve), "img_load : unknown image format\n"},
        {"grey", rgbFile({0, 1, 2, 2, 2, 1}, Bytes(4, 0)), "img_load : image has only 2 bitplanes\n"},
        {"dithered", rgbFile({0, 1, 3, 2, 2, 3, 1}, twelve), "img_load : image is not in RGB format - type 1\n"},
        {"two bytes a sample", rgbFile({0, 2, 3, 2, 2, 3}, Bytes(24, 0)), "img_load : unknown image format\n"},
        {"one channel", rgbFile({0, 1, 3, 2, 2, 1}, Bytes(4, 0)), "img_load : image has only 1 bitplanes\n"},
        {"planes cut short", rgbFile({0, 1, 3, 2, 2, 3}, Bytes(11, 0)), "img_load : ..."},
        {"header cut short", Bytes(100, 0), "img_load : ..."},
        {"65535 x 65535 header alone", rgbFile({0, 1, 3, 65535, 65535, 3}, {}), "img_load : ..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path() + "/bad.rgb";
        spill(path, c.file);
        // A non-null starting value shows that img_load really wrote nullptr.
        img_record *img = reinterpret_cast<img_record *>(1);
        std::string out = pftest::captureStdout([&] { img = img_load(path.c_str()); });
        EXPECT_EQ(img, nullptr);
        const std::string &m = c.message;
        // A message ending in "..." is compared as a prefix without those dots; "img_load : ..."
        // only checks that the output starts with "img_load : ".
        if (m.size() > 3 && m.compare(m.size() - 3, 3, "...") == 0)
            EXPECT_EQ(out.compare(0, m.size() - 3, m, 0, m.size() - 3), 0) << out;
        else
            EXPECT_EQ(out, m);
    }
    // A missing file is reported on stderr with the system's error text.
    std::string err = pftest::captureStderr([&] { EXPECT_EQ(img_load((dir.path() + "/none.rgb").c_str()), nullptr); });
    EXPECT_EQ(err, "img_load : No such file or directory\n");
    // Null arguments are refused with a message on stdout, and each call returns 0 or null.
    std::string out = pftest::captureStdout([] {
        EXPECT_EQ(img_load(nullptr), nullptr);
        EXPECT_EQ(img_save("x", nullptr), 0);
        EXPECT_EQ(img_free(nullptr), 0);
        EXPECT_EQ(img_getmode(nullptr), 0);
    });
    EXPECT_EQ(out, "img_load : bad image name\nimg_save : bad image data\nimg_free : bad image data\n"
                   "img_getmode : bad image data\n");
}

TEST(ImageFile, FourChannelFileLoadsItsFirstThreePlanes)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/rgba.rgb";
    // A verbatim 3 x 2 file with four channels, written row by row below.
    plImage *f = plImageCreate(path.c_str(), PL_IMAGE_VERBATIM, 1, 3, 3, 2, 4);
    ASSERT_NE(f, nullptr) << plImageError();
    for (int z = 0; z < 4; z++)
        for (int y = 0; y < 2; y++) {
            // Pixel i = y * 3 + x of channel z holds z * 60 + i; for example z = 1, y = 1, x = 2
            // gives 65.
            uint16_t row[3] = {static_cast<uint16_t>(z * 60 + y * 3), static_cast<uint16_t>(z * 60 + y * 3 + 1),
                               static_cast<uint16_t>(z * 60 + y * 3 + 2)};
            ASSERT_EQ(plImagePutRow(f, row, y, z), 0);
        }
    ASSERT_EQ(plImageClose(f), 0);

    img_record *img = img_load(path.c_str());
    ASSERT_NE(img, nullptr);
    for (int z = 0; z < 3; z++) {
        const unsigned char *plane = z == 0 ? img->red : z == 1 ? img->green : img->blue;
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(plane[i], z * 60 + i) << "channel " << z;
    }
    img_free(img);
}

TEST(ImageFile, ColourMapsAndIndexImagesRoundTripBigEndian)
{
    pftest::TempDir dir;
    const std::string cmap = dir.path() + "/map.cmap", cimg = dir.path() + "/idx.cimg";
    // The 300-byte older files show that the saves below replace them with shorter ones.
    spill(cmap, Bytes(300, 0xEE));
    spill(cimg, Bytes(300, 0xEE));

    const unsigned char entries[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(cmap_save(cmap.c_str(), entries, 3), 1);
    Bytes file = slurp(cmap);
    // A 4-byte big-endian count of 3, then the 18 entry bytes (6 per entry): 22 bytes in all.
    Bytes want(22, 0);
    want[3] = 3;
    std::copy(entries, entries + 18, want.begin() + 4);
    EXPECT_EQ(file, want);
    void *map = nullptr;
    int count = 0;
    ASSERT_EQ(cmap_load(cmap.c_str(), &map, &count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(0, memcmp(map, entries, 18));
    free(map);

    const unsigned short idx[6] = {0x1234, 0, 0xFFFF, 7, 0x0100, 0x8001};
    ASSERT_EQ(cimg_save(cimg.c_str(), 3, 2, idx), 1);
    // Width 3 and height 2 as big-endian 32-bit values, then each index as a big-endian 16-bit
    // value: 8 + 12 = 20 bytes.
    EXPECT_EQ(slurp(cimg), (Bytes{0, 0, 0, 3, 0, 0, 0, 2, 0x12, 0x34, 0, 0, 0xFF, 0xFF, 0, 7, 0x01, 0, 0x80, 1}));
    int w = 0, h = 0;
    unsigned short *data = nullptr;
    ASSERT_EQ(cimg_load(cimg.c_str(), &w, &h, &data), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(0, memcmp(data, idx, sizeof idx));
    free(data);
    EXPECT_EQ(cmap_put(), 1);
}

TEST(ImageFile, ColourMapAndIndexFilesWhoseCountsOutrunThemAreRefused)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/bad";
    struct Case {
        Bytes file;
        bool cmap;
        const char *why;
    } cases[] = {
        {{0, 0, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, true,
         "4 entries do not fit in 22 bytes"},
        {{0x80, 0, 0, 0, 1, 2, 3, 4, 5, 6}, true, "-2147483648 entries do not fit in 10 bytes"},
        {{0, 0}, true, "no entry count"},
        {{0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6}, false, "a 2 x 2 image does not fit in 14 bytes"},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2}, false,
         "a 2147483647 x 2147483647 image does not fit in 10 bytes"}, // the product overflows 32 bits
        {{0, 0, 0, 1}, false, "no image size"},
    };
    for (const Case &c : cases) {
        spill(path, c.file);
        // Sentinel values show that a refused load writes none of its outputs; -5 three times sums
        // to -15.
        void *map = reinterpret_cast<void *>(1);
        int n = -5, w = -5, h = -5;
        unsigned short *data = reinterpret_cast<unsigned short *>(1);
        std::string out = pftest::captureStdout([&] {
            EXPECT_EQ(c.cmap ? cmap_load(path.c_str(), &map, &n) : cimg_load(path.c_str(), &w, &h, &data), 0);
        });
        EXPECT_EQ(out, std::string(c.cmap ? "cmap_load : " : "cimg_load : ") + path + ": " + c.why + "\n");
        EXPECT_EQ(map, reinterpret_cast<void *>(1));
        EXPECT_EQ(data, reinterpret_cast<unsigned short *>(1));
        EXPECT_EQ(n + w + h, -15);
    }
    // Empty ones load: a map of no entries, an image of no pixels.
    spill(path, Bytes(4, 0));
    void *empty = nullptr;
    int none = -1;
    EXPECT_EQ(cmap_load(path.c_str(), &empty, &none), 1);
    EXPECT_EQ(none, 0);
    free(empty);
    spill(path, Bytes(8, 0));
    unsigned short *pixels = nullptr;
    int w0 = -1, h0 = -1;
    EXPECT_EQ(cimg_load(path.c_str(), &w0, &h0, &pixels), 1);
    EXPECT_EQ(w0 + h0, 0);
    free(pixels);
    // A failed open is a failure, and a saver does not write on.
    void *map = nullptr;
    int n = 0;
    // A failed open returns 0 with the system error on stderr; cimg_save returns 0 for a missing
    // folder whether its data is null or not.
    std::string err = pftest::captureStderr([&] {
        EXPECT_EQ(cmap_load((dir.path() + "/none").c_str(), &map, &n), 0);
        EXPECT_EQ(cimg_save((dir.path() + "/no/such/dir").c_str(), 1, 1, nullptr), 0);
        unsigned short one = 1;
        EXPECT_EQ(cimg_save((dir.path() + "/no/such/dir").c_str(), 1, 1, &one), 0);
    });
    EXPECT_NE(err.find("cmap_load : can't load color map: No such file or directory"), std::string::npos) << err;
    EXPECT_NE(err.find("cimg_save : can't write image: No such file or directory"), std::string::npos) << err;
}

TEST(ImageFile, PutCentresTheImageOnItsPoint)
{
    imgtest::PixelWindow win;
    if (!win.ok())
        GTEST_SKIP() << win.error();
    unsigned char block[4 * 2 * 3] = {};
    // Bytes 8-15 are the second plane of a 4 x 2 image (8 bytes per plane), set to 255 for full
    // green.
    memset(block + 8, 255, 8); // green plane
    img_record rec{4, 2, IMG_PLANAR, block, nullptr, block, block + 8, block + 16, 0, 255};
    EXPECT_EQ(img_put(&rec, 10.0f, 10.0f), 1);
    // Centred on (10, 10), the 4 x 2 image covers x 10 - 2 = 8 to 11 and y 10 - 1 = 9 to 10.
    for (int y = 9; y <= 10; y++)
        for (int x = 8; x <= 11; x++)
            EXPECT_EQ(win.rgb(x, y), (std::array<int, 3>{0, 255, 0})) << x << "," << y;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{7, 9}, {12, 10}, {8, 8}, {11, 11}})
        EXPECT_EQ(win.rgb(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
}

} // namespace
