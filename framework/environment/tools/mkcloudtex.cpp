// Writes the cloud decks' texture "clouds2.int": a 128 x 128 one-channel
// RGB image file of soft value noise that tiles seamlessly, so a deck
// repeating it shows no seams. The pattern is fixed (no random seed): every
// build writes the same bytes.
//
//   mkcloudtex OUT.int
#include "rgbimage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 128;

// A fixed hash of a lattice point, 0 to 1.
double lattice(int x, int y, int period)
{
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffff) / 65535.0;
}

double smooth(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// Value noise of one octave with `period` cells across the image.
double octave(int px, int py, int period)
{
    const double fx = static_cast<double>(px) * period / kSize;
    const double fy = static_cast<double>(py) * period / kSize;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double tx = smooth(fx - x0), ty = smooth(fy - y0);
    const double a = lattice(x0, y0, period), b = lattice(x0 + 1, y0, period);
    const double c = lattice(x0, y0 + 1, period), d = lattice(x0 + 1, y0 + 1, period);
    return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mkcloudtex OUT.int\n");
        return 2;
    }
    plImage *img = plImageCreate(argv[1], PL_IMAGE_RLE, 1, 2, kSize, kSize, 1);
    if (!img) {
        fprintf(stderr, "mkcloudtex: %s\n", plImageError());
        return 1;
    }
    plImageSetName(img, "clouds2");
    std::vector<uint16_t> row(kSize);
    int bad = 0;
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            // Four octaves, each half the weight of the one before.
            double v = 0.0, weight = 0.5;
            for (int period = 4; period <= 32; period *= 2, weight *= 0.5)
                v += weight * octave(x, y, period);
            v /= 0.9375;
            row[x] = static_cast<uint16_t>(std::lround(255.0 * v));
        }
        bad |= plImagePutRow(img, row.data(), y, 0);
    }
    if (plImageClose(img) != 0 || bad) {
        fprintf(stderr, "mkcloudtex: %s\n", plImageError());
        return 1;
    }
    return 0;
}
