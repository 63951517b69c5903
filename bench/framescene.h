// The scene of the whole-frame benchmark, described once so that our
// toolkit and the peer scene graph draw the very same thing: 100 spinning
// transforms on a 10 x 10 grid, 10 leaves of separate lit triangles under
// each, an orbiting camera, one infinite light. Everything is a function of
// the frame number, never of the clock, so both show the same picture.
#ifndef PF_BENCH_FRAMESCENE_H
#define PF_BENCH_FRAMESCENE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace framescene {

constexpr int kXforms = 100;
constexpr int kLeavesPerXform = 10;
constexpr int kLeaves = kXforms * kLeavesPerXform;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr float kFovY = 45.0f; // degrees
constexpr float kNear = 1.0f;
constexpr float kFar = 200.0f;
// The light: infinite, white, from above and behind the first view.
constexpr float kLightPos[4] = {0.4f, -1.0f, 0.8f, 0.0f};
constexpr float kAmbient[3] = {0.2f, 0.2f, 0.2f};
constexpr float kPi = 3.14159265358979f;

inline float horizontalFov(void)
{
    const float half = kFovY * 0.5f * kPi / 180.0f;
    return 2.0f * std::atan(std::tan(half) * static_cast<float>(kWidth) / static_cast<float>(kHeight)) * 180.0f /
           kPi;
}

// A small integer hash, so the data are the same in both programs.
inline float noise(uint32_t i, uint32_t salt)
{
    uint32_t h = i * 2654435761u ^ salt * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h & 0xffff) / 65535.0f;
}

// One leaf: 3 vertices a triangle, each with its own coordinate (3 floats),
// normal (3) and colour (4).
struct Leaf {
    std::vector<float> coords, normals, colors;
};

// The leaves of transform i are leaves[i * kLeavesPerXform ...].
struct Scene {
    int trisPerLeaf = 0;
    std::vector<Leaf> leaves;
};

// A leaf is a 1.6 x 1.6 panel standing in the transform's XZ plane, cut
// into a grid of cells of two triangles, the panels of one transform
// fanned around its Z axis.
inline Scene build(int trisPerLeaf)
{
    Scene s;
    s.trisPerLeaf = trisPerLeaf;
    s.leaves.resize(kLeaves);
    int cells = 1;
    while (2 * cells * cells < trisPerLeaf)
        cells++;
    const float size = 1.6f / static_cast<float>(cells);
    for (int l = 0; l < kLeaves; l++) {
        Leaf &leaf = s.leaves[static_cast<size_t>(l)];
        const int k = l % kLeavesPerXform;
        const float fan = static_cast<float>(k) * kPi / kLeavesPerXform;
        const float cf = std::cos(fan), sf = std::sin(fan);
        const float lift = 0.15f * static_cast<float>(k % 3);
        auto vertex = [&](float u, float w, uint32_t id) {
            // Panel point (u, 0, w) turned about Z by the fan angle.
            const float x = u - 0.8f, z = w - 0.8f + lift;
            leaf.coords.insert(leaf.coords.end(), {x * cf, x * sf, z});
            float n[3] = {0.3f * (noise(id, 1) - 0.5f), -1.0f, 0.3f * (noise(id, 2) - 0.5f)};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float nx = n[0] / len, ny = n[1] / len, nz = n[2] / len;
            leaf.normals.insert(leaf.normals.end(), {nx * cf - ny * sf, nx * sf + ny * cf, nz});
            leaf.colors.insert(leaf.colors.end(), {0.3f + 0.7f * noise(id, 3), 0.3f + 0.7f * noise(id, 4),
                                                   0.3f + 0.7f * noise(id, 5), 1.0f});
        };
        for (int t = 0; t < trisPerLeaf; t++) {
            const int cell = t / 2;
            const float u = static_cast<float>(cell % cells) * size, w = static_cast<float>(cell / cells) * size;
            const auto id = static_cast<uint32_t>((l * trisPerLeaf + t) * 3);
            if (t % 2 == 0) {
                vertex(u, w, id);
                vertex(u + size, w, id + 1);
                vertex(u + size, w + size, id + 2);
            } else {
                vertex(u, w, id);
                vertex(u + size, w + size, id + 1);
                vertex(u, w + size, id + 2);
            }
        }
    }
    return s;
}

// Transform i at a frame: a turn about its own Z axis, then its place on
// the grid.
inline void xformMatrix(int i, int frame, float m[16])
{
    const float a = (static_cast<float>(i) * 37.0f + static_cast<float>(frame) * (1.0f + 0.02f * static_cast<float>(i % 7))) *
                    kPi / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float x = static_cast<float>(i % 10) * 2.2f - 9.9f, y = static_cast<float>(i / 10) * 2.2f - 9.9f;
    const float r[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    for (int k = 0; k < 16; k++)
        m[k] = r[k];
}

// The camera at a frame: its place, the point it looks at (the scene's
// centre), and the heading and pitch (degrees; heading counter-clockwise
// about Z from +Y, pitch up) that look there with no roll.
struct Camera {
    float eye[3], center[3];
    float heading, pitch;
};

inline Camera camera(int frame)
{
    Camera c{};
    const float a = static_cast<float>(frame) * 0.5f * kPi / 180.0f;
    c.eye[0] = 19.0f * std::sin(a);
    c.eye[1] = -19.0f * std::cos(a);
    c.eye[2] = 9.0f;
    const float dx = -c.eye[0], dy = -c.eye[1], dz = -c.eye[2];
    c.heading = std::atan2(-dx, dy) * 180.0f / kPi;
    c.pitch = std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * 180.0f / kPi;
    return c;
}

// What two pictures (RGBA, rows bottom up) share: the fraction of pixels
// each covers (anything but the black clear colour), the fraction covered
// by exactly one of them, and each one's mean colour over what it covers.
struct Comparison {
    double coverage[2];
    double either;
    double mean[2][3];
};

inline Comparison compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    Comparison c{};
    const size_t n = a.size() / 4;
    size_t cov[2] = {0, 0}, one = 0;
    double sum[2][3] = {};
    const std::vector<uint8_t> *pics[2] = {&a, &b};
    for (size_t i = 0; i < n && i < b.size() / 4; i++) {
        bool on[2];
        for (int p = 0; p < 2; p++) {
            const uint8_t *px = pics[p]->data() + 4 * i;
            on[p] = (px[0] | px[1] | px[2]) != 0;
            if (on[p]) {
                cov[p]++;
                for (int k = 0; k < 3; k++)
                    sum[p][k] += px[k];
            }
        }
        one += on[0] != on[1];
    }
    for (int p = 0; p < 2; p++) {
        c.coverage[p] = n ? static_cast<double>(cov[p]) / static_cast<double>(n) : 0.0;
        for (int k = 0; k < 3; k++)
            c.mean[p][k] = cov[p] ? sum[p][k] / static_cast<double>(cov[p]) : 0.0;
    }
    c.either = n ? static_cast<double>(one) / static_cast<double>(n) : 0.0;
    return c;
}

} // namespace framescene

#endif
