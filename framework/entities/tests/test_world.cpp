// The ks_world program: its printout, and its frames grabbed as images.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "pftest.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct WorldRun {
    int status;
    std::string out;
};

// Runs ks_world with the arguments; its output, bounded in time.
WorldRun world(const std::vector<std::string> &args, const pftest::TempDir &dir)
{
    const std::string outPath = dir.path() + "/out.txt";
    fflush(stdout);
    fflush(stderr);
    int pid = fork();
    if (pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv = {const_cast<char *>(KS_WORLD)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // Shared files of the program's own go to the test's folder.
        setenv("PFTMPDIR", dir.path().c_str(), 1);
        execv(KS_WORLD, argv.data());
        _exit(127);
    }
    WorldRun r;
    r.status = pftest::waitBounded(pid, 120);
    std::ifstream in(outPath);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // Pixels of one colour (within 3 per channel) in the columns [x0, x1).
    int count(int r, int g, int b, int x0, int x1) const
    {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = x0; x < x1 && x < w; x++) {
                const unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                n += abs(p[0] - r) <= 3 && abs(p[1] - g) <= 3 && abs(p[2] - b) <= 3;
            }
        return n;
    }
    // The colour at a point given as fractions of the width and of the
    // height from the bottom.
    std::vector<int> at(float fx, float fy) const
    {
        const int x = static_cast<int>(fx * w), y = h - 1 - static_cast<int>(fy * h);
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Reddish pixels in the top third (the hut's roof; the guns are lower).
    int roof() const
    {
        int n = 0;
        for (int y = 0; y < h / 3; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                n += p[0] > 120 && p[1] < 70 && p[2] < 70;
            }
        return n;
    }
};

Image readPPM(const std::string &path)
{
    Image im;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> im.w >> im.h >> max;
    in.get();
    if (magic != "P6" || im.w <= 0 || im.h <= 0 || max != 255)
        return Image{};
    im.rgb.resize(static_cast<size_t>(im.w) * im.h * 3);
    in.read(reinterpret_cast<char *>(im.rgb.data()), static_cast<std::streamsize>(im.rgb.size()));
    return im;
}

Image grabAfter(int frames, const std::string &adf, const pftest::TempDir &dir)
{
    const std::string ppm = dir.path() + "/f" + std::to_string(frames) + ".ppm";
    WorldRun r = world({"--frames", std::to_string(frames), "--grab", ppm, adf}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    return readPPM(ppm);
}

TEST(World, PrintsObjectsWithoutAWindow)
{
    pftest::TempDir dir;
    WorldRun r = world({"--print"}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string &o = r.out;
    const size_t tank1 = o.find("Printing object: \"tank1\"");
    ASSERT_NE(tank1, std::string::npos) << o;
    const std::string mine = o.substr(tank1, o.find("Printing object", tank1 + 10) - tank1);
    for (const char *line : {"\tCoodinate System:  KSOBJ_DYNAMIC\n", "\tUsing Method: KSOBJ_CLONE\n",
                             "\t  \"hull\"\n\t  \"turret\"\n\t  \"gun\"\n", "\tconvt\t1;\n", "\tcs\t1;\n",
                             "\tpos\t10\t0\t0\t0\t0\t0;\n", "\trepresent\t0x00000000;\n",
                             "\nObject \"tank1\" has:\n"})
        EXPECT_NE(mine.find(line), std::string::npos) << line << "\n" << mine;
}

TEST(World, TheTurretTurnsAndTheHullStays)
{
    pftest::TempDir dir;
    Image a = grabAfter(10, KS_WORLD_ADF, dir), b = grabAfter(60, KS_WORLD_ADF, dir);
    ASSERT_TRUE(a.w > 0 && a.w == b.w && a.h == b.h);
    // tank1 stands on the right half: its hull green stays, its gun moves.
    const int hullA = a.count(51, 153, 51, a.w / 2, a.w), hullB = b.count(51, 153, 51, b.w / 2, b.w);
    EXPECT_GT(hullA, 500);
    EXPECT_EQ(hullA, hullB);
    EXPECT_NE(a.count(204, 51, 26, a.w / 2, a.w), b.count(204, 51, 26, b.w / 2, b.w));
    // The hut's roof is drawn through the colour table.
    EXPECT_GT(a.roof(), 200);
}

TEST(World, ColourTableAndOptimisationsChangeNoPixel)
{
    pftest::TempDir dir;
    std::ifstream in(KS_WORLD_ADF);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    for (auto [from, to] : {std::pair<std::string, std::string>{"ctab \"ctab\";", ""}, {"optim 0x1C0;", "optim 0;"}}) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    const std::string plain = dir.path() + "/plain.adf";
    std::ofstream(plain) << text;
    Image a = grabAfter(10, KS_WORLD_ADF, dir), b = grabAfter(10, plain, dir);
    ASSERT_TRUE(a.w > 0 && a.w == b.w && a.h == b.h);
    EXPECT_GT(a.roof(), 200);
    size_t differ = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        differ += a.rgb[i] != b.rgb[i];
    EXPECT_EQ(differ, 0u);
}

} // namespace

namespace {

// Trees queued for the deferred deletion while the stages draw them, in
// every process model: the seventh post-frame pass comes after every
// stage let go of them (the sanitizer build watches the stage processes).
TEST(World, DeferredDeletionInEveryProcessModel)
{
    for (int mode = 1; mode <= 6; mode++) {
        pftest::TempDir dir;
        const std::string ppm = dir.path() + "/churn.ppm";
        WorldRun r = world({"--frames", "30", "--churn", "2", "--mpmode", std::to_string(mode), "--grab", ppm}, dir);
        EXPECT_EQ(r.status, 0) << "mode " << mode << "\n" << r.out;
        EXPECT_EQ(r.out.find("AddressSanitizer"), std::string::npos) << r.out;
        Image im = readPPM(ppm);
        EXPECT_GT(im.count(51, 153, 51, 0, im.w / 2), 100) << "tank2 drawn in mode " << mode;
        // The "hud" list's amber mark over the scene at the bottom middle.
        if (im.w > 0) {
            EXPECT_EQ(im.at(0.5f, 0.07f), (std::vector<int>{255, 204, 0})) << "hud in mode " << mode;
        }
    }
}

} // namespace
