// Texture fonts: one image whose lower W x W square holds every glyph and
// whose rows above it carry a big-endian header stream with one entry per
// character.
#include "objfnt.h"

#include "memory.h"
#include "notify.h"

#include "endian.h"
#include "rgbimage.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The texture font the string calls use. Nothing sets it: texfont only
// reports that it is not implemented.
_64texfnt *curtexfnt;

// Larger images are refused rather than allocated: W x W texels of two
// bytes are read for any W the header claims.
constexpr int kMaxTexFontSize = 4096;
// First and last codes (2 bytes each), the pixel scale (4) and the advance divisor (2).
constexpr size_t kHeaderBytes = 10;
// Seven 16-bit fields for each character.
constexpr size_t kEntryBytes = 14;

// Prints only when given a reason, closes the image if one is open, frees a partly built font and
// returns null, so each failure is one return statement.
_64texfnt *refuse(plImage *img, _64texfnt *font, const char *path, const char *why)
{
    if (why)
        fprintf(stderr, "textmap: %s: %s\n", path, why);
    if (img)
        plImageClose(img);
    _freetexfnt(font);
    return nullptr;
}

} // namespace

_64texfnt *readtexfnt(const char *path, void *arena)
{
    // Substituted so the messages below have a name to print.
    if (!path)
        path = "(null)";
    plImage *img = plImageOpen(path);
    if (!img) {
        fprintf(stderr, "textmap: can't open font image %s\n", path);
        return nullptr;
    }
    const int w = plImageXSize(img), h = plImageYSize(img);
    // The header needs at least one row above the W x W square, so square or wide images are
    // refused with a message that gives no path.
    if (h - w <= 0) {
        fprintf(stderr, "textmap: bad input font!!\n");
        return refuse(img, nullptr, path, nullptr);
    }
    if (w > kMaxTexFontSize)
        return refuse(img, nullptr, path, "image too wide for a texture font");

    // The header stream: the low byte of every sample of rows W to H - 1.
    std::vector<uint16_t> row(static_cast<size_t>(w));
    std::vector<uint8_t> stream;
    stream.reserve(static_cast<size_t>(w) * static_cast<size_t>(h - w));
    for (int y = w; y < h; y++) {
        // Row numbers count from the image's bottom row; the header rows come after the texture
        // rows.
        if (plImageGetRow(img, row.data(), y, 0) < 0)
            return refuse(img, nullptr, path, plImageError());
        for (uint16_t v : row)
            stream.push_back(static_cast<uint8_t>(v));
    }
    if (stream.size() < kHeaderBytes)
        return refuse(img, nullptr, path, "header stream too short");
    const uint8_t *hp = stream.data();
    // Codes, and the divisor below, are signed 16-bit values.
    const int first = static_cast<int16_t>(plGetBE16(hp)), last = static_cast<int16_t>(plGetBE16(hp + 2));
    const float pixhigh = plGetBEFloat(hp + 4);
    const int divisor = static_cast<int16_t>(plGetBE16(hp + 8));
    const int n = last - first + 1;
    // nchars is an int16_t; for example first -32768 and last 32767 give n 65536, which is
    // refused.
    if (n < 1 || n > INT16_MAX)
        return refuse(img, nullptr, path, "last code below first code");
    // Dividing, rather than multiplying n, keeps the check from overflowing; 256 header bytes give
    // (256 - 10) / 14 = 17 entries.
    if ((stream.size() - kHeaderBytes) / kEntryBytes < static_cast<size_t>(n))
        return refuse(img, nullptr, path, "header stream shorter than its character entries");
    // Both divide every glyph position and advance.
    if (divisor == 0 || pixhigh == 0.0f || !std::isfinite(pixhigh))
        return refuse(img, nullptr, path, "pixel scale or advance divisor is 0");

    // calloc zeroes the font, so fields of a font being freed after a partial build hold either
    // null or valid pointers.
    auto *font = static_cast<_64texfnt *>(pfMemory::calloc(1, sizeof(_64texfnt), arena));
    if (!font)
        return refuse(img, nullptr, path, "out of memory");
    font->charmin = static_cast<int16_t>(first);
    font->charmax = static_cast<int16_t>(last);
    font->nchars = static_cast<int16_t>(n);
    font->pixhigh = pixhigh;
    // The texture is the lower W x W square only.
    font->rasxsize = font->rasysize = static_cast<int16_t>(w);
    font->chars = static_cast<texchardesc *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(texchardesc), arena));
    font->rasdata = static_cast<uint8_t *>(
        pfMemory::malloc(2 * static_cast<size_t>(w) * static_cast<size_t>(w), arena));
    // The font's own hold on its texels; a texture made from them takes
    // another, so whichever lets go last frees them.
    if (font->rasdata)
        pfMemory::ref(font->rasdata);
    // Passing the font frees whatever part was allocated.
    if (!font->chars || !font->rasdata)
        return refuse(img, font, path, "out of memory");

    // Each texel is the sample's low byte, then 255, in that byte order
    // whatever the machine's.
    for (int y = 0; y < w; y++) {
        if (plImageGetRow(img, row.data(), y, 0) < 0)
            return refuse(img, font, path, plImageError());
        // Two bytes per texel, W texels to a row.
        uint8_t *t = font->rasdata + 2 * static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; x++) {
            t[2 * x] = static_cast<uint8_t>(row[static_cast<size_t>(x)]);
            t[2 * x + 1] = 0xff;
        }
    }
    // The header still lives in stream, so the image can be closed before the entries are parsed.
    plImageClose(img);

    const float fw = static_cast<float>(w);
    const float div = static_cast<float>(divisor);
    for (int i = 0; i < n; i++) {
        // Entry i starts after the 10 header bytes plus 14 for each earlier entry.
        const uint8_t *e = hp + kHeaderBytes + kEntryBytes * static_cast<size_t>(i);
        int16_t a = static_cast<int16_t>(plGetBE16(e)), b = static_cast<int16_t>(plGetBE16(e + 2));
        int16_t c = static_cast<int16_t>(plGetBE16(e + 4)), d = static_cast<int16_t>(plGetBE16(e + 6));
        int16_t ee = static_cast<int16_t>(plGetBE16(e + 8)), f = static_cast<int16_t>(plGetBE16(e + 10));
        int16_t g = static_cast<int16_t>(plGetBE16(e + 12));
        texchardesc &cd = font->chars[i];
        // The advance is kept even for a character without a glyph.
        cd.movex = static_cast<float>(a) / div;
        // A negative second field marks a character with no glyph; its other fields stay zero from
        // calloc.
        if (b < 0) {
            cd.haveimage = 0;
            continue;
        }
        cd.haveimage = 1;
        // b..d and c..ee are inclusive pixel ranges, hence the +1 on the upper edges; f and g are
        // subtracted as the glyph's origin, and pixhigh scales the result.
        cd.llx = static_cast<float>(b - f) / pixhigh;
        cd.lly = static_cast<float>(c - g) / pixhigh;
        cd.urx = static_cast<float>(d - f + 1) / pixhigh;
        cd.ury = static_cast<float>(ee - g + 1) / pixhigh;
        // Texture coordinates divide by the width, since the texture is W x W.
        cd.tllx = static_cast<float>(b) / fw;
        cd.tlly = static_cast<float>(c) / fw;
        cd.turx = static_cast<float>(d + 1) / fw;
        cd.tury = static_cast<float>(ee + 1) / fw;
        // Corners run lower left, lower right, upper right, upper left; data keeps s, t, x, y, and
        // vdata keeps x, y.
        const float corners[4][4] = {{cd.tllx, cd.tlly, cd.llx, cd.lly},
                                     {cd.turx, cd.tlly, cd.urx, cd.lly},
                                     {cd.turx, cd.tury, cd.urx, cd.ury},
                                     {cd.tllx, cd.tury, cd.llx, cd.ury}};
        for (int k = 0; k < 4; k++) {
            for (int j = 0; j < 4; j++)
                cd.data[4 * k + j] = corners[k][j];
            cd.vdata[2 * k] = corners[k][2];
            cd.vdata[2 * k + 1] = corners[k][3];
        }
    }
    return font;
}

void _freetexfnt(_64texfnt *font)
{
    if (!font)
        return;
    pfMemory::free(font->chars);
    if (font->rasdata)
        pfMemory::unrefDelete(font->rasdata);
    pfMemory::free(font);
}

// The argument is ignored and curtexfnt is left as it was.
void texfont(_64texfnt *)
{
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "libpr/objfnt: texfont - OpenGL textured fonts not implemented.");
}

float _texstrwidth(_64texfnt *font, const char *str)
{
    float w = 0.0f;
    if (!font || !str)
        return w;
    for (const auto *s = reinterpret_cast<const unsigned char *>(str); *s; s++) {
        // Subtracting in int and casting to unsigned turns codes below charmin into huge values,
        // so one comparison rejects codes on both sides; '@' against 'A' gives -1, which wraps.
        unsigned i = static_cast<unsigned>(*s - font->charmin);
        if (i < static_cast<unsigned>(font->nchars))
            w += font->chars[i].movex;
    }
    return w;
}

// The pen starts at 0 on every call and moves only along x.
void _texcharstr(_64texfnt *font, const char *str)
{
    if (!font || !str || !*str)
        return;
    glBegin(GL_QUADS);
    float pen = 0.0f;
    for (const auto *s = reinterpret_cast<const unsigned char *>(str); *s; s++) {
        unsigned i = static_cast<unsigned>(*s - font->charmin);
        if (i >= static_cast<unsigned>(font->nchars))
            continue;
        texchardesc &cd = font->chars[i];
        if (cd.haveimage) {
            for (int k = 0; k < 4; k++) {
                // x is rebuilt from data's unshifted corner plus the pen, so the shift does not
                // pile up over calls.
                cd.vdata[2 * k] = cd.data[4 * k + 2] + pen;
                cd.vdata[2 * k + 1] = cd.data[4 * k + 3];
                glTexCoord2fv(&cd.data[4 * k]);
                glVertex2fv(&cd.vdata[2 * k]);
            }
        }
        // Characters without a glyph still move the pen.
        pen += cd.movex;
    }
    glEnd();
}

// Reads the unset curtexfnt, so it prints and returns 0.
float texstrwidth(const char *str)
{
    if (!curtexfnt) {
        fprintf(stderr, "texcharstr: no texfont set!!\n");
        return 0.0f;
    }
    return _texstrwidth(curtexfnt, str);
}

// Same check as texstrwidth, with the same message.
void texcharstr(const char *str)
{
    if (!curtexfnt) {
        fprintf(stderr, "texcharstr: no texfont set!!\n");
        return;
    }
    _texcharstr(curtexfnt, str);
}
