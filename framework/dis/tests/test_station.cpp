// The dis_station program over its ADF: the configuration trace, the
// plane and its marking in the frame it drew, and the commands that
// change them.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "pftest.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_station {

namespace {

// Exit status, combined stdout and stderr, and the pixels of the frame grabbed at quit, three
// bytes a pixel.
struct StationRun {
    int status;
    std::string out;
    std::vector<unsigned char> rgb; // the last frame, top row first
};

// Runs the station with `commands` on its standard input; bounded in time.
StationRun station(const std::string &commands)
{
    pftest::TempDir dir;
    const std::string in = dir.path() + "/in.txt", out = dir.path() + "/out.txt", image = dir.path() + "/frame.ppm";
    std::ofstream(in) << commands;
    const std::string port = std::to_string(plFreeLocalPort());
    // Flushing before fork keeps the child from writing the parent's buffered output a second
    // time.
    fflush(stdout);
    fflush(stderr);
    const int pid = fork();
    if (pid == 0) {
        const int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The command file becomes standard input; stdout and stderr share out.txt, so r.out
        // interleaves the configuration trace with the answers to the commands.
        dup2(i, 0);
        dup2(o, 1);
        dup2(o, 2);
        setenv("PFTMPDIR", dir.path().c_str(), 1);
        execl(DIS_STATION, DIS_STATION, DIS_STATION_ADF, "--notify", "5", "--port", port.c_str(), "--grab",
              image.c_str(), static_cast<char *>(nullptr));
        // Reached only if execl fails; _exit skips the parent's atexit handlers and test teardown
        // in the child.
        _exit(127);
    }
    StationRun r;
    // Tests expect 0 here; r.out is attached to each failure to show why.
    r.status = pftest::waitBounded(pid, 120);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    r.out = text.str();
    std::ifstream ppm(image, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    // Reads the binary PPM header "P6 width height max"; get() then skips the one whitespace byte
    // before the raster. If no frame was written, w and h stay 0, rgb is empty and every pixel
    // count is 0.
    ppm >> magic >> w >> h >> max;
    ppm.get();
    // For example, 320 by 240 gives 230400 bytes.
    r.rgb.resize(static_cast<size_t>(w) * h * 3);
    ppm.read(reinterpret_cast<char *>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
    return r;
}

int pixels(const StationRun &r, int red, int green, int blue)
{
    int n = 0;
    // i + 2 < size keeps a trailing partial triple out of the count.
    for (size_t i = 0; i + 2 < r.rgb.size(); i += 3)
        n += r.rgb[i] == red && r.rgb[i + 1] == green && r.rgb[i + 2] == blue;
    return n;
}

TEST(DisStation, ShowsThePlaneAndItsMarking)
{
    const StationRun r = station("status\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char *line :
         {"DIS: Initializing the DIS module", "DIS: Configuring the DIS module", "Version 1.00", "DIS: Origin = (",
          "DIS: Resolving entity objects.", "DIS: Resolving inbound mappings.", "DIS: Resolving observers.",
          "entity plane object 1 type 1:2:225:1:1:0:0 force 1 appearance 0x0 marking \"AB\" shown 1"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Pixel counts are lower bounds rather than exact, so the tests stand if the frame size or the
    // drawing detail change.
    EXPECT_GE(pixels(r, 255, 0, 0), 500) << "the red plane";
    EXPECT_GE(pixels(r, 255, 127, 0), 20) << "the orange marking";
    EXPECT_EQ(pixels(r, 0, 0, 255), 0);
}

TEST(DisStation, AppearanceShowsTheWreckAndMarksHide)
{
    const StationRun r = station("appearance plane 0x18 0x18\nmarks 0\nprop 2020\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("appearance plane 0x18"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("marks 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Unknown DIS property: 2020"), std::string::npos) << r.out;
    EXPECT_GE(pixels(r, 0, 0, 255), 500) << "the blue wreck";
    // Once the wreck shows, neither the red plane nor the orange marking may remain anywhere in
    // the frame.
    EXPECT_EQ(pixels(r, 255, 0, 0), 0);
    EXPECT_EQ(pixels(r, 255, 127, 0), 0);
}

} // namespace

} // namespace test_station
