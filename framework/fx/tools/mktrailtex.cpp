// Writes the missile trail's texture: a 64 x 64 intensity-alpha RGB image
// file, opaque along its middle column and soft towards its two edges, so
// that each ribbon of a trail is solid in its centre and fades at its
// sides. The intensity is 0 everywhere: under the trail's blend
// environment the trail keeps its own colour.
//
//   mktrailtex OUT.inta
#include "rgbimage.h"

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mktrailtex OUT.inta\n");
        return 2;
    }
    constexpr int kSize = 64;
    plImage *img = plImageCreate(argv[1], 0, 1, 3, kSize, kSize, 2);
    if (!img) {
        fprintf(stderr, "mktrailtex: %s\n", plImageError());
        return 1;
    }
    std::vector<uint16_t> intensity(kSize, 0), alpha(kSize);
    for (int x = 0; x < kSize; x++) {
        // 1 at the middle, falling as a parabola to 0 at the edges.
        const double t = (x + 0.5) / (kSize / 2.0) - 1.0;
        alpha[x] = static_cast<uint16_t>(255.0 * (1.0 - t * t) + 0.5);
    }
    int bad = 0;
    for (int y = 0; y < kSize; y++)
        bad |= plImagePutRow(img, intensity.data(), y, 0) | plImagePutRow(img, alpha.data(), y, 1);
    if (plImageClose(img) != 0 || bad) {
        fprintf(stderr, "mktrailtex: %s\n", plImageError());
        return 1;
    }
    return 0;
}
