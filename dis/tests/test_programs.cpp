// The publisher and listener programs run against each other as real
// processes on a free loopback port.
#include "dis.h"
#include "distest.h"
#include "pftest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts a program with its output (both streams) going to a file.
pid_t start(const std::string &out, std::vector<std::string> args)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (at most 10 s) for a text to appear in a program's output.
bool appears(const std::string &path, const std::string &text)
{
    for (int i = 0; i < 1000; i++) {
        if (contents(path).find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

// The lines of a text that contain `what`, split into words.
std::vector<std::vector<std::string>> linesWith(const std::string &text, const std::string &what)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(what) == std::string::npos)
            continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        out.push_back(w);
    }
    return out;
}

const std::string kPub = std::string(DIS_DEMOS) + "/dis_pub";
const std::string kListen = std::string(DIS_DEMOS) + "/dis_listen";

} // namespace

TEST(DisPrograms, ListenerFollowsThePublisherAndTimesItOut)
{
    pftest::TempDir dir;
    const std::string port = std::to_string(plFreeLocalPort());
    const std::string listenOut = dir.path() + "/listen", pubOut = dir.path() + "/pub";
    pid_t listener =
        start(listenOut, {kListen, "--port", port, "--timeout", "2", "--seconds", "9"});
    ASSERT_TRUE(appears(listenOut, "NetSocket ok for port " + port)) << contents(listenOut);
    pid_t publisher =
        start(pubOut, {kPub, "--port", port, "--heartbeat", "0.5", "--seconds", "3"});
    EXPECT_EQ(0, pftest::waitBounded(publisher, 20));
    EXPECT_TRUE(appears(listenOut, "Timing out entity 1:2:1")) << contents(listenOut);
    kill(listener, SIGTERM);
    EXPECT_EQ(0, pftest::waitBounded(listener, 20));

    const std::string pub = contents(pubOut), listen = contents(listenOut);
    // "<time> start 1:2:1 position x y z velocity vx vy vz"
    auto starts = linesWith(pub, " start 1:2:1 ");
    auto stops = linesWith(pub, " stop 1:2:1 ");
    ASSERT_EQ(1u, starts.size()) << pub;
    ASSERT_EQ(1u, stops.size()) << pub;
    const double t0 = std::stod(starts[0][0]), stop = std::stod(stops[0][0]);
    double p0[3], v[3];
    for (int i = 0; i < 3; i++) {
        p0[i] = std::stod(starts[0][4 + i]);
        v[i] = std::stod(starts[0][8 + i]);
    }
    EXPECT_NEAR(10.0, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-4);

    EXPECT_EQ(1u, linesWith(listen, "New Entity: 1:2:1").size()) << listen;
    // "<stamp> entity 1:2:1 time T position x y z lat .. lon .. height .."
    auto reports = linesWith(listen, " entity 1:2:1 time ");
    EXPECT_GE(reports.size(), 3u) << listen;
    // The listener reports once a second on a schedule; how far behind it
    // its reports came shows how late its loop ran, and it times the
    // entity out as much later. A copy is reckoned from when its last PDU
    // was read, so on a busy machine it trails the track by however long
    // that PDU waited: every report is on the track and never ahead of
    // it, and one at least on time.
    double early = 1e300, late = -1e300;
    for (size_t k = 0; k < reports.size(); k++) {
        const double behind = std::stod(reports[k][4]) - static_cast<double>(k);
        early = std::min(early, behind);
        late = std::max(late, behind);
    }
    const double lateness = reports.empty() ? 0.0 : late - early;
    int afterStop = 0, onTime = 0;
    for (const auto &r : reports) {
        // Once the publisher stopped, its last PDU holds the entity where
        // it stopped rather than carry it on to its time-out.
        const double t = std::min(std::stod(r[4]), stop);
        afterStop += std::stod(r[4]) > stop;
        double want[3], got[3], off[3];
        for (int i = 0; i < 3; i++) {
            want[i] = p0[i] + v[i] * (t - t0);
            got[i] = std::stod(r[6 + i]);
            off[i] = got[i] - want[i];
        }
        // Two metres: what the entity covers in 0.2 s.
        const double along = (off[0] * v[0] + off[1] * v[1] + off[2] * v[2]) / 10.0;
        const double across = std::sqrt(std::max(0.0, DtDistSqr(want, got) - along * along));
        EXPECT_LT(across, 2.0) << "at " << t - t0 << " s";
        EXPECT_LT(along, 2.0) << "at " << t - t0 << " s";
        onTime += along > -2.0;
    }
    EXPECT_GE(onTime, 1) << listen;
    EXPECT_GE(afterStop, 1) << listen;
    auto timeouts = linesWith(listen, "Timing out entity 1:2:1");
    ASSERT_EQ(1u, timeouts.size()) << listen;
    const double gone = std::stod(timeouts[0][0]);
    EXPECT_GT(gone - stop, 1.5) << "timed out while the publisher was still running";
    EXPECT_LT(gone - stop, 2.5 + lateness);
    // Its last line accounts for what it could not use.
    EXPECT_NE(std::string::npos,
              listen.find("datagrams refused 0 (short 0, long 0, version 0, header length 0, "
                          "record 0, non-finite 0), dropped by the kernel 0; entities refused 0"))
        << listen;
}

TEST(DisPrograms, FinalPduRemovesTheEntityAtOnce)
{
    pftest::TempDir dir;
    const std::string port = std::to_string(plFreeLocalPort());
    const std::string listenOut = dir.path() + "/listen", pubOut = dir.path() + "/pub";
    pid_t listener =
        start(listenOut, {kListen, "--port", port, "--timeout", "30", "--seconds", "20"});
    ASSERT_TRUE(appears(listenOut, "NetSocket ok for port " + port)) << contents(listenOut);
    pid_t publisher = start(pubOut, {kPub, "--port", port, "--seconds", "1", "--final"});
    EXPECT_EQ(0, pftest::waitBounded(publisher, 20));
    EXPECT_TRUE(appears(listenOut, "Final PDU for 1:2:1")) << contents(listenOut);
    kill(listener, SIGTERM);
    EXPECT_EQ(0, pftest::waitBounded(listener, 20));
    const std::string listen = contents(listenOut);
    EXPECT_LT(listen.find("New Entity: 1:2:1"), listen.find("Final PDU for 1:2:1"));
    EXPECT_EQ(std::string::npos, listen.find("Timing out"));
}

// The self-test's printout is the same on every run: its hex dumps give
// each line's offset in the datagram, not where the bytes sat in memory.
TEST(DisPrograms, SelfTestPrintsTheSameOnEveryRun)
{
    const std::string cmd = std::string(DIS_DEMOS) + "/dis_selftest 2>&1";
    const std::string first = pftest::commandOutput(cmd);
    EXPECT_NE(std::string::npos, first.find("\n0x0000: ")) << first;
    EXPECT_NE(std::string::npos, first.find("\n0x0008: ")) << first;
    // The addresses of a program's heap differ from run to run.
    EXPECT_EQ(first, pftest::commandOutput(cmd));
}
