// Two dis_station programs on one loopback port, as real processes: one
// publishes its plane, the other shows it as a copy on a player of its own
// and follows it; the rounds the first fires show on both.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "pftest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A station reading commands from a pipe and writing to a file.
class Station {
public:
    Station(const char *adf, int port, const pftest::TempDir &dir, const std::string &name)
        : out_(dir.path() + "/" + name + ".txt"), dir_(dir.path() + "/" + name)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fds[0], 0);
            dup2(o, 1);
            dup2(o, 2);
            close(fds[1]);
            setenv("PFTMPDIR", dir.path().c_str(), 1);
            const std::string p = std::to_string(port), grab = dir_ + "-last.ppm";
            execl(DIS_STATION, DIS_STATION, adf, "--port", p.c_str(), "--grab", grab.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        in_ = fds[1];
    }
    ~Station()
    {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGTERM);
            pftest::waitBounded(pid_, 30);
        }
        if (in_ >= 0)
            close(in_);
    }
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    void send(const std::string &line) { (void)!write(in_, (line + "\n").data(), line.size() + 1); }
    std::string output() const
    {
        std::stringstream s;
        s << std::ifstream(out_).rdbuf();
        return s.str();
    }
    // Whether `text` shows anywhere in the output, asking for the status
    // until it does (bounded).
    bool printed(const std::string &text, double seconds = 30.0)
    {
        return output().find(text) != std::string::npos || waitFor(text, seconds);
    }
    // Asks for the status until `text` shows in the output written from
    // now on (bounded); whether it did.
    bool waitFor(const std::string &text, double seconds = 30.0)
    {
        const size_t from = output().size();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(text, from) != std::string::npos)
                return true;
            send("status");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return output().find(text, from) != std::string::npos;
    }
    // The next frame the station draws, top row first (bounded wait);
    // empty when none came.
    std::vector<unsigned char> snap()
    {
        const std::string path = dir_ + "-" + std::to_string(snaps_++) + ".ppm";
        send("snap " + path);
        if (!printed("snap " + path + " status 0"))
            return {};
        std::ifstream ppm(path, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        ppm >> magic >> w >> h >> max;
        ppm.get();
        std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
        ppm.read(reinterpret_cast<char *>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        return w == kWidth && h == kHeight ? rgb : std::vector<unsigned char>{};
    }
    int quit()
    {
        send("quit");
        done_ = true;
        return pftest::waitBounded(pid_, 60);
    }

    static constexpr int kWidth = 320, kHeight = 240;

private:
    std::string out_, dir_;
    int snaps_ = 0;
    int pid_ = -1;
    int in_ = -1;
    bool done_ = false;
};

// Where a point shows in a station's 320 x 240 window, top row first: the
// eye looks north, level, with a horizontal field of 60 degrees.
struct Pixel {
    double x, y;
};
Pixel project(const double eye[3], const double p[3])
{
    const double ahead = p[1] - eye[1], t = std::tan(30.0 * M_PI / 180.0);
    const double half = Station::kWidth / 2.0;
    return {half + (p[0] - eye[0]) / ahead / t * half, Station::kHeight / 2.0 - (p[2] - eye[2]) / ahead / t * half};
}

// Pixels of a burst (orange to yellow; the red model has no green) within
// `radius` of a point.
int burstPixels(const std::vector<unsigned char> &rgb, Pixel at, double radius = 40.0)
{
    int n = 0;
    for (int y = 0; y < Station::kHeight; y++)
        for (int x = 0; x < Station::kWidth && !rgb.empty(); x++) {
            const unsigned char *c = &rgb[(static_cast<size_t>(y) * Station::kWidth + x) * 3];
            if (std::hypot(x - at.x, y - at.y) <= radius && c[0] >= 150 && c[1] >= 40 && c[1] < c[0] && c[2] <= 60)
                n++;
        }
    return n;
}

// A fires and detonates a round: both stations show each burst where it
// happened, and B's callbacks print the events.
void weaponsShowOnBoth(Station &a, Station &b)
{
    // Heading west, so the burst 20 m ahead is clear of the plane, in view
    // of both eyes.
    a.send("pos plane 0 50 0 90 0 0");
    // x may print as -0.00.
    ASSERT_TRUE(b.waitFor("0.00 50.00 0.00 90.00 0.00")) << b.output();
    const double burst[3] = {-20, 50, 0}, eyeA[3] = {0, -30, 0}, eyeB[3] = {0, -80, 20};
    const Pixel onA = project(eyeA, burst), onB = project(eyeB, burst);
    struct Shot {
        const char *command, *answer, *seen;
    } shots[] = {
        {"fire plane", "fire plane event 1\n", "fire event 1 attacker <InboundObject1>"},
        {"detonate plane 1 1", "detonate plane event 1 result 1 status 0\n", "detonation event 1 result 1 "},
    };
    for (const Shot &s : shots) {
        // The last burst is over and handed back before the next.
        ASSERT_TRUE(a.waitFor("effects in use 0 ")) << a.output();
        ASSERT_TRUE(b.waitFor("effects in use 0 ")) << b.output();
        EXPECT_EQ(burstPixels(a.snap(), onA), 0) << s.command;
        EXPECT_EQ(burstPixels(b.snap(), onB), 0) << s.command;
        a.send(s.command);
        ASSERT_TRUE(a.printed(s.answer)) << a.output();
        ASSERT_TRUE(b.printed(s.seen)) << b.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_GT(burstPixels(a.snap(), onA), 0) << s.command << " at " << onA.x << "," << onA.y;
        EXPECT_GT(burstPixels(b.snap(), onB), 0) << s.command << " at " << onB.x << "," << onB.y;
    }
}

TEST(DisStations, ReceiverFollowsThePublisher)
{
    pftest::TempDir dir;
    const int port = distest::freeUdpPort();
    Station b(DIS_STATIONS_DIR "/station-b.adf", port, dir, "b");
    ASSERT_TRUE(b.waitFor("remote entities 0")) << b.output();
    Station a(DIS_STATIONS_DIR "/station-a.adf", port, dir, "a");
    ASSERT_TRUE(a.waitFor("outbound plane id 1:1:1")) << a.output();

    EXPECT_TRUE(b.waitFor("inbound plane-0 id 1:1:1 clone InboundObject1 player Inbound-Player0")) << b.output();
    EXPECT_TRUE(b.printed("new entity InboundObject1")) << b.output();
    a.send("pos plane 100 0 100 0 0 0");
    // Smoothed over ten frames: it gets there within a few seconds.
    EXPECT_TRUE(b.waitFor("player Inbound-Player0 pose 100.00 0.00 100.00")) << b.output();
    a.send("pos plane 100 0 100 30 10 0");
    EXPECT_TRUE(b.waitFor("pose 100.00 0.00 100.00 30.00 10.00")) << b.output();
    weaponsShowOnBoth(a, b);

    // Disabled, the plane's copy goes at once; enabled again, it is a new
    // entity with a new copy.
    a.send("enable plane 0");
    EXPECT_TRUE(a.printed("enable plane 0 enabled 0 status 0")) << a.output();
    EXPECT_TRUE(b.printed("removed entity InboundObject1", 10.0)) << b.output();
    a.send("enable plane 3");
    EXPECT_TRUE(a.printed("enable plane 0 enabled 3 status 1")) << a.output();
    EXPECT_TRUE(a.waitFor("outbound plane id 1:1:2")) << a.output();
    EXPECT_TRUE(b.printed("new entity InboundObject2")) << b.output();

    // Flown round a circle of 50 m, the copy follows it off the start.
    a.send("orbit plane 50 20");
    EXPECT_TRUE(a.printed("orbit plane 50 20")) << a.output();
    b.send("info 1");
    EXPECT_TRUE(b.printed("info 1\n")) << b.output();

    // A station that goes off the exercise publishes its final PDU: the
    // copy goes at once, long before a time-out.
    a.send("prop 2001 0");
    EXPECT_TRUE(b.waitFor("remote entities 0\n", 5.0)) << b.output();
    EXPECT_EQ(a.quit(), 0) << a.output();
    EXPECT_EQ(b.output().find("inbound plane-2"), std::string::npos);
    EXPECT_EQ(b.quit(), 0) << b.output();
}

} // namespace
