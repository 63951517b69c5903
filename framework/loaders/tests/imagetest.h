// Helpers of the image and texture-file tests: files from bytes, JPEG
// files made with libjpeg's own compressor, RGB files laid out by hand,
// and a window with a pixel-exact projection.
#ifndef KS_IMAGETEST_H
#define KS_IMAGETEST_H

#include "endian.h"
#include "pftest.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

inline Bytes slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void spill(const std::string &path, const Bytes &b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A JPEG of w x h pixels of `comps` bytes each (1 grey, 3 RGB), rows given
// top row first, at quality 100 with every component sampled 1x1.
inline Bytes encodeJPEG(int w, int h, int comps, const Bytes &pixels)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = comps;
    c.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; i++)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t *>(&pixels[static_cast<size_t>(c.next_scanline) * w * comps]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes b(out, out + size);
    free(out);
    return b;
}

// w x h pixels of one colour, top row first.
inline Bytes solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes px;
    for (int i = 0; i < w * h; i++)
        px.insert(px.end(), {r, g, b});
    return px;
}

// An RGB image file laid out by hand: the 512-byte header, then `body`.
struct RGBHeader {
    int storage = 0, bpc = 1, dim = 3, x = 1, y = 1, z = 3, colormap = 0;
    uint32_t pixmin = 0, pixmax = 255;
};
inline Bytes rgbFile(const RGBHeader &h, const Bytes &body)
{
    Bytes b(512 + body.size(), 0);
    std::copy(body.begin(), body.end(), b.begin() + 512);
    plPutBE16(&b[0], 474);
    b[2] = static_cast<uint8_t>(h.storage);
    b[3] = static_cast<uint8_t>(h.bpc);
    plPutBE16(&b[4], static_cast<uint16_t>(h.dim));
    plPutBE16(&b[6], static_cast<uint16_t>(h.x));
    plPutBE16(&b[8], static_cast<uint16_t>(h.y));
    plPutBE16(&b[10], static_cast<uint16_t>(h.z));
    plPutBE32(&b[12], h.pixmin);
    plPutBE32(&b[16], h.pixmax);
    plPutBE32(&b[104], static_cast<uint32_t>(h.colormap));
    return b;
}

// A window whose GL coordinates are its pixels (glOrtho(0, w, 0, h)),
// cleared to black, fog and lighting off.
class PixelWindow {
public:
    PixelWindow() : win_(256, 256)
    {
        if (!win_.ok())
            return;
        win_.makeCurrent();
        glViewport(0, 0, 256, 256);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 256, 0, 256, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    bool ok() const { return win_.ok(); }
    const std::string &error() const { return win_.error(); }
    // RGB of one pixel after the drawing is finished.
    std::array<int, 3> rgb(int x, int y)
    {
        glFinish();
        auto p = win_.pixel(x, y);
        return {p[0], p[1], p[2]};
    }

private:
    pftest::KeepContext keep_;
    pftest::GLWindow win_;
};

} // namespace imgtest

#endif
