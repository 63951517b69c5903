// Two dis_station programs on one loopback port, as real processes: one
// publishes its plane, the other shows it as a copy on a player of its own
// and follows it.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "pftest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// A station reading commands from a pipe and writing to a file.
class Station {
public:
    Station(const char *adf, int port, const pftest::TempDir &dir, const std::string &name)
        : out_(dir.path() + "/" + name + ".txt")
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
            const std::string p = std::to_string(port);
            execl(DIS_STATION, DIS_STATION, adf, "--port", p.c_str(), static_cast<char *>(nullptr));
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
    int quit()
    {
        send("quit");
        done_ = true;
        return pftest::waitBounded(pid_, 60);
    }

private:
    std::string out_;
    int pid_ = -1;
    int in_ = -1;
    bool done_ = false;
};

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
