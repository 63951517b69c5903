// Against an independent reader and writer, ImageMagick: its JPEG files
// decode to exactly the pixels it decodes them to (both use the system's
// libjpeg with its default decoding), its RGB image files load to the same
// planes, and the files img_save writes read back in it unchanged.
#include <gtest/gtest.h>

#include "image.h"
#include "imagefile.h"
#include "imagemagick.h"
#include "imagetest.h"
#include "pfpipeline.h"
#include "prtex.h"
#include "texman.h"

#include <cstring>
#include <string>

namespace {

using imgtest::Bytes;
using imgtest::slurp;
using imgtest::spill;

// The odd sizes keep a row of 37 three-byte pixels (111 bytes) off a multiple of 4, so the padded
// stride of (111 + 3) / 4 * 4 = 112 bytes is exercised.
constexpr int kW = 37, kH = 23;

// A picture with every channel changing in both directions, top row first.
Bytes picture()
{
    // Interleaved RGB bytes: red rises by 7 per column, green by 11 per row, and blue is the
    // column times the row, wrapped modulo 256.
    Bytes px;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            px.insert(px.end(), {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 11),
                                 static_cast<uint8_t>((x * y) % 256)});
    return px;
}

// A binary PPM: a P6 header with the width, the height and a maximum of 255, then the raw pixel
// bytes.
void writePPM(const std::string &path, const Bytes &px)
{
    std::string head = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), px.begin(), px.end());
    spill(path, b);
}

// The pixels of a binary PPM file (a maximum of 255), top row first.
Bytes readPPM(const std::string &path, int *w, int *h)
{
    Bytes b = slurp(path);
    std::string s(b.begin(), b.end());
    int max = 0, used = 0;
    // Spaces in the format also match the header's newlines, and %n records the offset just past
    // the maximum. The +1 steps over the single whitespace byte that ends the header. Any other
    // magic, a short header or another maximum gives an empty result.
    if (sscanf(s.c_str(), "P6 %d %d %d%n", w, h, &max, &used) != 3 || max != 255)
        return {};
    return Bytes(b.begin() + used + 1, b.end());
}

class ImageMagick : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory holding the same input PPM. Where convert is not
    // ImageMagick, the test is skipped before anything is written.
    void SetUp() override
    {
        if (!pftest::haveImageMagick())
            GTEST_SKIP() << "convert is not ImageMagick";
        ppm_ = dir_.path() + "/in.ppm";
        writePPM(ppm_, picture());
    }
    std::string file(const char *name) const { return dir_.path() + "/" + name; }
    pftest::TempDir dir_;
    std::string ppm_;
};

TEST_F(ImageMagick, ItsJPEGFilesDecodeToItsOwnPixels)
{
    // Each option set makes ImageMagick encode differently: an interlaced (progressive) file, a
    // grayscale file, and two chroma subsampling factors.
    for (const char *options :
         {"", "-interlace Plane", "-colorspace Gray", "-sampling-factor 1x1", "-sampling-factor 2x2"}) {
        SCOPED_TRACE(options);
        const std::string jpg = file("im.jpg"), out = file("im.ppm");
        ASSERT_EQ(pftest::convert(ppm_ + " " + options + " " + jpg), "");
        // Forcing TrueColor makes the reference PPM three bytes per pixel even for the gray file,
        // matching the three-component rows ksReadImg is held to.
        ASSERT_EQ(pftest::convert(jpg + " -type TrueColor " + out), "");
        int w = 0, h = 0;
        Bytes want = readPPM(out, &w, &h);
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        ASSERT_EQ(want.size(), 3u * kW * kH);

        ksImage img;
        ASSERT_EQ(ksReadImg(&img, jpg.c_str()), 0);
        ASSERT_EQ(img.width, kW);
        ASSERT_EQ(img.height, kH);
        // Rows are padded to a multiple of 4 bytes: 112 here.
        ASSERT_EQ(img.stride, (3 * kW + 3) / 4 * 4);
        auto *rows = static_cast<const uint8_t *>(img.pixels);
        // ksReadImg stores rows bottom first, so row y from the top sits at row kH - 1 - y of the
        // buffer.
        for (int y = 0; y < kH; y++)
            EXPECT_EQ(0, memcmp(rows + static_cast<size_t>(img.stride) * (kH - 1 - y), &want[3u * kW * y], 3 * kW))
                << "row " << y << " from the top";
    }

    // A CMYK JPEG must fail with -1, print the quoted path with libjpeg's conversion message, and
    // leave no pixels behind.
    const std::string cmyk = file("cmyk.jpg");
    ASSERT_EQ(pftest::convert(ppm_ + " -colorspace CMYK " + cmyk), "");
    ksImage img;
    int r = 0;
    std::string said = pftest::captureStdout([&] { r = ksReadImg(&img, cmyk.c_str()); });
    EXPECT_EQ(r, -1);
    EXPECT_NE(said.find("\"" + cmyk + "\": Unsupported color conversion request"), std::string::npos) << said;
    EXPECT_EQ(img.pixels, nullptr);
}

TEST_F(ImageMagick, ItsVerbatimRGBFilesLoadToTheSamePlanes)
{
    const std::string coder = pftest::rgbCoder();
    const std::string rgb = file("im.rgb"), rle = file("rle.rgb");
    // With compression off the coder writes a verbatim file. The second call uses the coder's
    // default, which the later checks expect to be run-length encoded.
    ASSERT_EQ(pftest::convert(ppm_ + " -depth 8 -compress none " + coder + ":" + rgb), "");
    ASSERT_EQ(pftest::convert(ppm_ + " -depth 8 " + coder + ":" + rle), "");

    img_record *img = img_load(rgb.c_str());
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->width, kW);
    ASSERT_EQ(img->height, kH);
    const Bytes px = picture();
    // img_load returns one byte plane per channel, bottom row first, so each sample is compared
    // against the top-down picture at the mirrored row.
    const unsigned char *planes[3] = {img->red, img->green, img->blue};
    int wrong = 0;
    for (int c = 0; c < 3; c++)
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                wrong += planes[c][(kH - 1 - y) * kW + x] != px[3u * (y * kW + x) + c];
    EXPECT_EQ(wrong, 0);
    img_free(img);

    // Run-length files: refused here, read by the toolkit's texture loader.
    std::string said = pftest::captureStdout([&] { EXPECT_EQ(img_load(rle.c_str()), nullptr); });
    EXPECT_EQ(said, "img_load : image is run length encoded - run verbatim\n");
    // The texture loader accepts the run-length file. Its rows are padded like ksReadImg's and
    // also run bottom first, so the picture's top row is the last padded row.
    pfTexture *tex = pfNewTex(nullptr);
    pftest::captureStdout([&] { EXPECT_EQ(ksLoadTexFile(tex, rle.c_str()), 1); });
    uint32_t *texels = nullptr;
    int comp = 0, s = 0, t = 0, depth = 0;
    pfGetTexImage(tex, &texels, &comp, &s, &t, &depth);
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(comp, 3);
    auto *top = reinterpret_cast<const uint8_t *>(texels) + static_cast<size_t>((3 * kW + 3) / 4 * 4) * (kH - 1);
    EXPECT_EQ(0, memcmp(top, px.data(), 3 * kW));
    pfDelete(tex);
}

TEST_F(ImageMagick, ItReadsOurRGBFilesAsWritten)
{
    const Bytes px = picture();
    // One block holds the red, green and blue planes in turn, each kW * kH bytes and bottom row
    // first: the layout img_load was shown to produce.
    std::vector<unsigned char> block(3u * kW * kH);
    for (int c = 0; c < 3; c++)
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                block[static_cast<size_t>(c) * kW * kH + (kH - 1 - y) * kW + x] = px[3u * (y * kW + x) + c];
    const size_t plane = static_cast<size_t>(kW) * kH;
    img_record rec{kW, kH, IMG_PLANAR, block.data(), nullptr, block.data(), block.data() + plane,
                   block.data() + 2 * plane, 0, 255};
    const std::string ours = file("ours.rgb"), back = file("back.ppm");
    // img_save returns 1 on success. ImageMagick's reading of the file must match the picture byte
    // for byte.
    ASSERT_EQ(img_save(ours.c_str(), &rec), 1);
    ASSERT_EQ(pftest::convert(pftest::rgbCoder() + ":" + ours + " " + back), "");
    int w = 0, h = 0;
    EXPECT_EQ(readPPM(back, &w, &h), px);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
}

} // namespace
