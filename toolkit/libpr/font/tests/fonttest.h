// Helpers of the font tests: synthetic object-font and texture-font files
// written byte by byte, standard-output capture, and a GL window with a
// pfState of its own and a projection that maps font space onto pixels.
#ifndef PF_FONTTEST_H
#define PF_FONTTEST_H

#include "endian.h"
#include "objfnt.h"
#include "pftest.h"
#include "rgbimage.h"

#include <GL/gl.h>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

class pfState;

namespace fonttest {

using Tokens = std::vector<int16_t>;

// One character of a synthetic object font.
struct Char {
    int16_t advx = 0, advy = 0;
    Tokens prog;
    int16_t box[4] = {0, 0, 0, 0}; // what the file claims; the reader recomputes
};

// An object-font file, big-endian, exactly as the format lays it out.
inline std::vector<uint8_t> objFontBytes(int16_t type, int16_t first, const std::vector<Char> &chars,
                                         int16_t scale = 1000)
{
    const auto n = static_cast<int16_t>(chars.size());
    std::vector<uint8_t> b(24 + 20 * chars.size(), 0);
    plPutBE32(b.data(), OFMAGIC);
    plPutBE16(b.data() + 8, static_cast<uint16_t>(type));
    plPutBE16(b.data() + 10, static_cast<uint16_t>(first));
    plPutBE16(b.data() + 12, static_cast<uint16_t>(first + n - 1));
    plPutBE16(b.data() + 14, static_cast<uint16_t>(n));
    plPutBE16(b.data() + 16, static_cast<uint16_t>(scale));
    for (size_t i = 0; i < chars.size(); i++) {
        uint8_t *r = b.data() + 24 + 20 * i;
        plPutBE16(r, static_cast<uint16_t>(chars[i].advx));
        plPutBE16(r + 2, static_cast<uint16_t>(chars[i].advy));
        for (int k = 0; k < 4; k++)
            plPutBE16(r + 4 + 2 * k, static_cast<uint16_t>(chars[i].box[k]));
        plPutBE32(r + 16, static_cast<uint32_t>(2 * chars[i].prog.size()));
    }
    for (const Char &c : chars)
        for (int16_t t : c.prog) {
            uint8_t w[2];
            plPutBE16(w, static_cast<uint16_t>(t));
            b.push_back(w[0]);
            b.push_back(w[1]);
        }
    return b;
}

inline bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> readFile(const std::string &path)
{
    std::vector<uint8_t> b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return b;
    int c;
    while ((c = fgetc(f)) != EOF)
        b.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return b;
}

// Mesh program of one rectangle: a strip of four vertices.
inline Tokens rectMesh(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    return {TM_BGNTMESH, 4, x0, y0, x1, y0, x0, y1, x1, y1, TM_RETENDTMESH};
}

// Outline program of one rectangle, counter-clockwise.
inline Tokens rectLoop(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    return {PO_BGNLOOP, 4, x0, y0, x1, y0, x1, y1, x0, y1, PO_RETENDLOOP};
}

// One entry of a texture font's header stream: A to G.
struct TexEntry {
    int16_t a, b, c, d, e, f, g;
};

// A texture-font image: a W x W texture (samples given by `texel`, row 0
// at the bottom) and the header stream in the rows above it.
inline bool writeTexFont(const std::string &path, int w, int h, int16_t first, int16_t last, float pixhigh,
                         int16_t divisor, const std::vector<TexEntry> &entries,
                         const std::function<uint16_t(int, int)> &texel)
{
    std::vector<uint8_t> stream(10 + 14 * entries.size());
    plPutBE16(stream.data(), static_cast<uint16_t>(first));
    plPutBE16(stream.data() + 2, static_cast<uint16_t>(last));
    plPutBEFloat(stream.data() + 4, pixhigh);
    plPutBE16(stream.data() + 8, static_cast<uint16_t>(divisor));
    for (size_t i = 0; i < entries.size(); i++) {
        const int16_t v[7] = {entries[i].a, entries[i].b, entries[i].c, entries[i].d,
                              entries[i].e, entries[i].f, entries[i].g};
        for (int k = 0; k < 7; k++)
            plPutBE16(stream.data() + 10 + 14 * i + 2 * k, static_cast<uint16_t>(v[k]));
    }
    plImage *img = plImageCreate(path.c_str(), PL_IMAGE_VERBATIM, 1, 2, w, h, 1);
    if (!img)
        return false;
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const size_t k = static_cast<size_t>(y - w) * static_cast<size_t>(w) + static_cast<size_t>(x);
            row[static_cast<size_t>(x)] = y < w ? texel(x, y) : (k < stream.size() ? stream[k] : 0);
        }
        plImagePutRow(img, row.data(), y, 0);
    }
    return plImageClose(img) == 0;
}

// What `fn` writes to standard output.
using pftest::captureStdout;

// A size x size window with a pfState of its own, cleared to black, with
// an orthographic projection of (0, 0) - (size, size) so that one unit of
// the model-view space is one pixel. The window is shared by every test of
// the program (one GL context for the whole run).
class GLTest {
public:
    static constexpr int kSize = 64;
    static GLTest &get();
    bool ok() const { return win.ok(); }
    // Clears and puts both matrices back to the pixel mapping.
    void reset();
    pftest::GLWindow win{kSize, kSize};
    pfState *state = nullptr;

private:
    GLTest();
};

// 1 when the pixel is lit (any channel above 100).
inline bool lit(const std::array<uint8_t, 4> &p)
{
    return p[0] > 100 || p[1] > 100 || p[2] > 100;
}

} // namespace fonttest

#endif
