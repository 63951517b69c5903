// Small textures for the models: wood, canvas and grass, each tiling
// seamlessly (every pattern is periodic over the image), from a seeded
// generator. Wood also goes out as JPEG, which the game's file search
// prefers over the RGB file of the same name.
#include "media.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr double kPi = 3.14159265358979323846;

using Rng = zdRng;

// Value noise on a cells x cells lattice that wraps, so it tiles.
class TileNoise {
public:
    TileNoise(int cells, Rng &rng) : n_(cells), v_(static_cast<size_t>(cells) * static_cast<size_t>(cells))
    {
        for (double &x : v_)
            x = rng.signedUnit();
    }
    // u, v in [0, 1).
    double at(double u, double v) const
    {
        const double x = u * n_, y = v * n_;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = smooth(x - x0), fy = smooth(y - y0);
        const double a = cell(x0, y0), b = cell(x0 + 1, y0), c = cell(x0, y0 + 1), d = cell(x0 + 1, y0 + 1);
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    double cell(int x, int y) const
    {
        x = ((x % n_) + n_) % n_;
        y = ((y % n_) + n_) % n_;
        return v_[static_cast<size_t>(y) * static_cast<size_t>(n_) + static_cast<size_t>(x)];
    }
    int n_;
    std::vector<double> v_;
};

unsigned char clampByte(double v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

using Shader = void (*)(int w, int h, Rng &rng, std::vector<unsigned char> &rgb);

void put(std::vector<unsigned char> &rgb, int w, int x, int y, double r, double g, double b)
{
    unsigned char *p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
    p[0] = clampByte(r);
    p[1] = clampByte(g);
    p[2] = clampByte(b);
}

// Planks' grain: bands along y, bent by a slow wave and by noise.
void wood(int w, int h, Rng &rng, std::vector<unsigned char> &rgb)
{
    TileNoise warp(8, rng), fleck(32, rng);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            const double t = 2 * kPi * (6 * u + 0.15 * std::sin(2 * kPi * 2 * v) + 0.35 * warp.at(u, v));
            const double grain = 0.5 + 0.5 * std::sin(t);
            const double k = 0.72 + 0.28 * grain + 0.06 * fleck.at(u, v);
            put(rgb, w, x, y, 156 * k, 104 * k, 58 * k);
        }
}

// Doped linen: threads over and under in a plain weave.
void canvas(int w, int h, Rng &rng, std::vector<unsigned char> &rgb)
{
    TileNoise blotch(4, rng);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            const double weave = ((x / 2 + y / 2) % 2) ? 9 : -9;
            const double d = weave + 6 * rng.signedUnit() + 10 * blotch.at(u, v);
            put(rgb, w, x, y, 192 + d, 178 + d, 132 + d);
        }
}

// Meadow: green patches of two sizes and a speckle of blades.
void grass(int w, int h, Rng &rng, std::vector<unsigned char> &rgb)
{
    TileNoise patch(6, rng), tuft(24, rng);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            const double k = 1 + 0.18 * patch.at(u, v) + 0.10 * tuft.at(u, v) + 0.05 * rng.signedUnit();
            put(rgb, w, x, y, 72 * k, 116 * k, 44 * k);
        }
}

struct Texture {
    zdTextureInfo info;
    Shader shade;
    uint64_t seed;
};

const std::vector<Texture> &textures()
{
    static const std::vector<Texture> v = {
        {{"Wood", 128, 128, true}, wood, 0x5700d},
        {{"Canvas", 64, 64, false}, canvas, 0xca11a5},
        {{"Grass", 128, 128, false}, grass, 0x62a55},
    };
    return v;
}

// ImageMagick's convert, as a converter only: the RGB file in, a JPEG out,
// without the metadata that would differ between runs or hosts. The file
// comes on standard input, so convert tells its format by its magic
// number: by name, ".rgb" would mean raw samples to it.
bool toJpeg(const std::string &rgb, const std::string &jpg)
{
    const std::string outName = "jpg:" + jpg;
    const char *argv[] = {"convert", "-", "-strip", "-quality", "90", outName.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, rgb.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, "convert", &fa, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    struct stat st;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stat(jpg.c_str(), &st) == 0 && st.st_size > 0;
}

} // namespace

const std::vector<zdTextureInfo> &zdTextures()
{
    static const std::vector<zdTextureInfo> v = [] {
        std::vector<zdTextureInfo> r;
        for (const Texture &t : textures())
            r.push_back(t.info);
        return r;
    }();
    return v;
}

bool zdGenTextures(zdSink &out)
{
    for (const Texture &t : textures()) {
        const zdTextureInfo &i = t.info;
        std::vector<unsigned char> rgb(static_cast<size_t>(i.width) * static_cast<size_t>(i.height) * 3);
        Rng rng{t.seed};
        t.shade(i.width, i.height, rng, rgb);
        const std::string rel = "textures/" + i.name;
        if (!zdWriteRGB(out, rel + ".rgb", i.width, i.height, rgb))
            return false;
        if (i.jpeg) {
            const std::string jpg = out.path(rel + ".jpg");
            if (jpg.empty() || !toJpeg(out.root() + "/" + rel + ".rgb", jpg))
                return out.fail(rel + ".jpg");
            struct stat st;
            if (stat(jpg.c_str(), &st) == 0)
                out.counted(static_cast<uint64_t>(st.st_size));
        }
    }
    return out.failed().empty();
}
