// Stations on the network as real processes: a flood of malformed
// datagrams beside valid traffic, a point-to-point address, and two
// stations on a LAN of their own. And the flooder itself: what it refuses
// to flood, and that each datagram is refused for the cause it was sent
// under.
#include <gtest/gtest.h>

#include "distest_module.h"
#include "distest_netns.h"

#include "pftest.h"

#include "distest_station.h"

#include "endian.h"

#include <dirent.h>
#include <sys/wait.h>

#include <cmath>
#include <ctime>
#include <map>
#include <sstream>

namespace {

using distests::Station;

double wallClock()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// "CAUSE COUNT" lines of dis_flood's report.
std::map<std::string, unsigned long> floodCounts(const std::string &out)
{
    std::map<std::string, unsigned long> counts;
    std::istringstream in(out);
    std::string cause;
    unsigned long n;
    while (in >> cause >> n)
        counts[cause] = n;
    return counts;
}

// The library's refusal cause of each of the flooder's causes.
const std::pair<const char *, DtRefusal> kCauses[] = {
    {"short", DtRefusedShort},   {"long", DtRefusedLong},     {"version", DtRefusedVersion},
    {"header", DtRefusedHeaderLength}, {"record", DtRefusedRecord}, {"counts", DtRefusedRecord},
    {"nonfinite", DtRefusedNonFinite},
};

TEST(DisFlood, RefusesWhatItMustNotFlood)
{
    pftest::TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--port", "3000", "--to", "10.0.0.1"}, "only loopback addresses"},
        {{"--port", "3000", "--to", "255.255.255.255"}, "only loopback addresses"},
        {{"--port", "3000", "--to", "128.0.0.1"}, "only loopback addresses"},
        {{"--port", "3000", "--to", "0.0.0.0"}, "only loopback addresses"},
        {{"--port", "3000", "--to", "localhost"}, "not an IPv4 address"},
        {{"--to", "127.0.0.1"}, "usage"},
        {{"--port", "3000", "--rate", "0"}, "--rate takes a number from 0.001 to 1e+07, not \"0\""},
        {{"--port", "70000"}, "--port takes a whole number from 1 to 65535, not \"70000\""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {DIS_FLOOD};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const distests::Ran r = distests::run(argv, dir);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("sent"), std::string::npos) << r.out;
    }
}

// Every datagram the flooder says it sent arrives, and the library refuses
// each for the cause it was sent under.
TEST(DisFlood, EachDatagramIsRefusedForItsCause)
{
    pftest::TempDir dir;
    const int port = plFreeLocalPort();
    distests::Listener listener("127.0.0.1", port);
    ASSERT_TRUE(listener.ok());
    const distests::Ran r = distests::run({DIS_FLOOD, "--port", std::to_string(port), "--to", "127.0.0.1",
                                           "--rate", "2000", "--seconds", "0.5", "--seed", "7"},
                                          dir);
    ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, unsigned long> sent = floodCounts(r.out);
    ASSERT_EQ(sent["sent"], 1000u) << r.out;
    for (const auto &c : kCauses)
        EXPECT_GT(sent[c.first], 50u) << c.first;

    // Taken as the network socket takes them: past 2000 bytes they are
    // refused before the factory sees them.
    const auto start = std::chrono::steady_clock::now();
    while (listener.datagrams().size() < 1000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listener.stop();
    const std::vector<std::vector<uint8_t>> got = listener.datagrams();
    ASSERT_EQ(got.size(), 1000u);
    distest::Output quiet;
    DtResetPacketRefusals();
    for (const std::vector<uint8_t> &d : got) {
        if (d.size() > 2000 || d.empty()) {
            DtRefuseDatagram("test", d.empty() ? DtRefusedShort : DtRefusedLong, -1,
                             static_cast<unsigned>(d.size()), "");
            continue;
        }
        std::vector<uint8_t> copy(d);
        copy.resize(2000);
        DtPdu *pdu = DtPacketToPdu(reinterpret_cast<DtNetPacket *>(copy.data()),
                                   reinterpret_cast<DtBufferPlaceHolder *>(copy.data()),
                                   static_cast<unsigned>(d.size()));
        EXPECT_EQ(pdu, nullptr);
        delete pdu;
    }
    std::map<DtRefusal, unsigned long> want;
    for (const auto &c : kCauses)
        want[c.second] += sent[c.first];
    for (const auto &w : want)
        EXPECT_EQ(DtPacketRefusals(w.first), w.second) << "cause " << w.first;
    DtResetPacketRefusals();
}

// ------------------------------------------------------------- the flood

// The kernel's drop count of `pid`'s UDP socket on `port`, from
// /proc/net/udp; -1 when it has none.
long socketDrops(int pid, int port)
{
    // The station and the stages it forked.
    std::vector<int> pids = {pid};
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            const std::string stat = distests::readFile(std::string("/proc/") + e->d_name + "/stat");
            const size_t paren = stat.rfind(')');
            int ppid = 0;
            if (paren != std::string::npos && sscanf(stat.c_str() + paren + 1, " %*c %d", &ppid) == 1 && ppid == pid)
                pids.push_back(atoi(e->d_name));
        }
        closedir(d);
    }
    std::vector<std::string> inodes;
    for (int p : pids) {
        const std::string fdDir = "/proc/" + std::to_string(p) + "/fd";
        DIR *d = opendir(fdDir.c_str());
        if (!d)
            continue;
        while (dirent *e = readdir(d)) {
            char link[64] = {};
            if (readlink((fdDir + "/" + e->d_name).c_str(), link, sizeof link - 1) > 0 &&
                strncmp(link, "socket:[", 8) == 0)
                inodes.emplace_back(link + 8, strlen(link) - 9);
        }
        closedir(d);
    }
    std::istringstream table(distests::readFile("/proc/net/udp"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode, ref, ptr;
        long drops = -1;
        f >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode >> ref >> ptr >> drops;
        if (strtol(local.c_str() + local.find(':') + 1, nullptr, 16) != port)
            continue;
        for (const std::string &i : inodes)
            if (i == inode)
                return drops;
    }
    return -1;
}

// The station's counts line: frames, then the refusals by cause.
struct Counts {
    double asked = 0, answered = 0; // wall clock
    double frames = -1;
    std::map<std::string, double> refused;
    double total() const
    {
        double n = 0;
        for (const auto &r : refused)
            n += r.second;
        return n;
    }
};
Counts countsOf(const std::string &status)
{
    Counts c;
    c.frames = distests::numberAfter(status, "frames ");
    for (const char *cause : {"short", "long", "version", "header", "record", "nonfinite"})
        c.refused[cause] = distests::numberAfter(status, std::string(" ") + cause + " ");
    return c;
}

// The pose of the inbound entity `id` in a status, or empty.
std::vector<double> poseOf(const std::string &status, const std::string &id)
{
    const size_t at = status.find(" id " + id + " ");
    const size_t pose = at == std::string::npos ? at : status.find(" pose ", at);
    if (pose == std::string::npos)
        return {};
    std::istringstream in(status.substr(pose + 6));
    std::vector<double> v(6);
    for (double &x : v)
        in >> x;
    return v;
}

TEST(DisStationNet, FloodIsAccountedForAndTheFrameGoesOn)
{
    pftest::TempDir dir;
    const int port = plFreeLocalPort();
    Station b(DIS_STATIONS_DIR "/station-b.adf", port, dir, "b");
    ASSERT_TRUE(b.waitFor("remote entities 0")) << b.output();
    // Unsmoothed, the copy is where dead reckoning puts it.
    b.send("prop 2010 0");
    const int pub = distests::spawn({DIS_PUB, "--lat", "50", "--lon", "3", "--heartbeat", "1", "--seconds", "60",
                                     "--port", std::to_string(port)},
                                    dir.path() + "/pub.txt");
    ASSERT_TRUE(b.waitFor(" id 1:2:1 clone ")) << b.output();
    // dis_pub's line "TIME start 1:2:1 ..." (wall-clock seconds).
    const std::string pubOut = distests::readFile(dir.path() + "/pub.txt");
    const size_t startLine = pubOut.rfind('\n', pubOut.find(" start 1:2:1"));
    const double start = atof(pubOut.c_str() + (startLine == std::string::npos ? 0 : startLine + 1));
    ASSERT_GT(start, 0.0) << pubOut;

    // The copy on its track: north from the origin at 10 m/s, within `tol`
    // (0.5 m in quiet, 2 m under the flood), never ahead of the time it
    // was answered. A copy is reckoned from when its last state was read,
    // so it trails the track by however long that state waited for a
    // frame: seconds on a busy machine, and a state that waited longer
    // than the one before sets the copy back. So the test waits for a
    // sample no further behind than `tol` from the start of the frame that
    // reckoned it, in quiet and again after the flood.
    int samples = 0;
    double north = 0.0;
    bool onTime = false;
    auto onTrack = [&](double tol = 2.0) -> Counts {
        const double asked = wallClock();
        const std::string s = b.status();
        const double answered = wallClock();
        const std::vector<double> p = poseOf(s, "1:2:1");
        if (p.size() != 6u) {
            ADD_FAILURE() << "no pose of 1:2:1 in " << s;
            return Counts{};
        }
        EXPECT_NEAR(p[0], 0.0, tol) << s;
        EXPECT_NEAR(p[2], 0.0, tol) << s;
        const double frame = distests::numberAfter(s, "frame wall ");
        EXPECT_GT(frame, 0.0) << s;
        EXPECT_LE(p[1], 10.0 * (answered - start) + tol) << s;
        north = p[1];
        onTime = p[1] >= 10.0 * (frame - start) - tol;
        samples++;
        Counts c = countsOf(s);
        c.asked = asked;
        c.answered = answered;
        return c;
    };
    auto catchUp = [&](double tol) {
        const double until = wallClock() + 60.0;
        do
            onTrack(tol);
        while (!onTime && wallClock() < until);
        EXPECT_TRUE(onTime) << "the copy trails its track at " << north << " m\n" << b.status();
    };
    for (int i = 0; i < 3; i++)
        onTrack(0.5);
    catchUp(0.5);
    const Counts before = onTrack(0.5);
    const long dropsBefore = socketDrops(b.pid(), port);
    ASSERT_GE(dropsBefore, 0) << "the station's socket on port " << port;
    EXPECT_EQ(before.total(), 0.0) << "valid traffic refused";

    const double floodStart = wallClock();
    const int flood = distests::spawn({DIS_FLOOD, "--port", std::to_string(port), "--rate", "50000", "--seconds",
                                       "3", "--seed", "11"},
                                      dir.path() + "/flood.txt");
    for (;;) {
        int status = 0;
        if (waitpid(flood, &status, WNOHANG) == flood) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << distests::readFile(dir.path() + "/flood.txt");
            break;
        }
        ASSERT_LT(wallClock() - floodStart, 60.0) << "the flooder hangs";
        onTrack();
    }
    const double floodEnd = wallClock();
    std::map<std::string, unsigned long> sent = floodCounts(distests::readFile(dir.path() + "/flood.txt"));
    ASSERT_GT(sent["sent"], 0u);

    // What waits in the socket is read within a few frames; then the
    // counts stand still.
    Counts after = onTrack();
    const Counts flooded = after;
    for (int i = 0; i < 100; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Counts next = onTrack();
        const bool still = next.total() == after.total();
        after = next;
        if (still)
            break;
    }
    const long drops = socketDrops(b.pid(), port) - dropsBefore;
    catchUp(2.0);

    // Every datagram is accounted for: refused under its cause, or
    // dropped by the kernel (which may also have dropped some of
    // dis_pub's, 30 a second at most).
    const double refused = after.total();
    printf("flood: sent %lu refused %.0f dropped %ld, frames %.0f in %.2f s, %d samples\n", sent["sent"], refused,
           drops, flooded.frames - before.frames, flooded.asked - before.answered, samples);
    EXPECT_GE(refused + drops, static_cast<double>(sent["sent"])) << b.status();
    EXPECT_LE(refused + drops, sent["sent"] + 30.0 * (floodEnd - floodStart + 10.0)) << b.status();
    for (const auto &c : kCauses) {
        // The station counts both as records that do not hold.
        const char *cause = c.first;
        if (strcmp(cause, "counts") == 0)
            continue;
        double mine = sent[c.first] + (c.second == DtRefusedRecord ? sent["counts"] : 0);
        EXPECT_LE(after.refused[cause], mine) << cause;
        if (drops == 0)
            EXPECT_EQ(after.refused[cause], mine) << cause;
        else
            EXPECT_GT(after.refused[cause], 0.0) << cause;
    }
    // The frame went on: at least a third of the 30 frames a second.
    EXPECT_GE(flooded.frames - before.frames, (flooded.asked - before.answered) * 30.0 / 3.0)
        << "frames " << before.frames << " to " << flooded.frames << " in " << flooded.asked - before.answered
        << " s";
    EXPECT_GE(samples, 3);

    // Reports are thinned, not one a datagram. The station's answers to
    // the test's questions each say "refused" too, and a slow station is
    // asked more often, so only the warnings count.
    std::istringstream out(b.output());
    int reports = 0;
    for (std::string line; std::getline(out, line);)
        if (line.compare(0, 14, "refused short ") != 0)
            reports += distest::count(line, "refused");
    EXPECT_LT(reports, 20 + refused / 50) << refused;

    kill(pub, SIGTERM);
    EXPECT_EQ(pftest::waitBounded(pub, 30), 0);
    EXPECT_EQ(b.quit(), 0) << b.output().substr(0, 4000);
}

// ------------------------------------------------------- a crowd of aircraft

// The station's "load" answer read until `done` holds for it (bounded);
// the last answer.
std::string loadUntil(Station &s, const std::function<bool(const std::string &)> &done, double seconds = 120.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string last;
    while (std::chrono::steady_clock::now() < end) {
        const size_t from = s.output().size();
        s.send("load");
        for (int i = 0; i < 100; i++) {
            const std::string all = s.output();
            const size_t at = all.find("effects in use ", from);
            if (at != std::string::npos && all.find('\n', at) != std::string::npos) {
                last = all.substr(from, all.find('\n', at) + 1 - from);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (done(last))
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return last;
}

// 1,500 remote aircraft at once, each heard every second: the station
// makes a copy of each, holds them all, and once they fall silent drops
// them and gives their memory back.
TEST(DisStationNet, HoldsACrowdOfRemoteAircraft)
{
    constexpr int kCrowd = 1500;
    pftest::TempDir dir;
    const int port = plFreeLocalPort();
    Station b(DIS_STATIONS_DIR "/station-b.adf", port, dir, "b");
    const std::string quiet = loadUntil(b, [](const std::string &l) { return l.find("remote entities 0") != l.npos; });
    ASSERT_NE(quiet.find("remote entities 0"), std::string::npos) << b.output();
    const double arenaBefore = distests::numberAfter(quiet, " arena ");

    const int flood = distests::spawn({DIS_FLOOD, "--port", std::to_string(port), "--to", "127.0.0.1", "--entities",
                                       std::to_string(kCrowd), "--every", "1", "--seconds", "60"},
                                      dir.path() + "/crowd.txt");
    const std::string all = loadUntil(b, [](const std::string &l) {
        return distests::numberAfter(l, "remote entities ") == kCrowd;
    });
    EXPECT_EQ(distests::numberAfter(all, "remote entities "), kCrowd) << all;
    EXPECT_EQ(distests::numberAfter(all, " received "), kCrowd) << all;
    EXPECT_EQ(distests::numberAfter(all, " clones "), kCrowd) << all;
    const double arenaFull = distests::numberAfter(all, " arena ");
    printf("crowd: %d copies, %.0f arena bytes a copy\n", kCrowd, (arenaFull - arenaBefore) / kCrowd);

    kill(flood, SIGTERM);
    pftest::waitBounded(flood, 30);
    // What the copies took comes back once their trees' deletion has run
    // its frames, but for what the table and the lists keep of their
    // largest size and the blocks the arena's thread caches hold: about a
    // kilobyte a copy however small the copies are (a tenth of a copy when
    // copies took 10.6 kB), up to 1.2 kB seen on a busy machine. A copy that
    // is never given back keeps all of its 8 to 11 kB.
    const double slack = kCrowd * 2000.0;
    const std::string gone = loadUntil(b, [&](const std::string &l) {
        return l.find("remote entities 0") != l.npos && distests::numberAfter(l, " arena ") - arenaBefore < slack;
    });
    ASSERT_NE(gone.find("remote entities 0"), std::string::npos) << gone;
    EXPECT_EQ(distests::numberAfter(gone, " received "), 0) << gone;
    EXPECT_LT(distests::numberAfter(gone, " arena ") - arenaBefore, slack) << gone;
    EXPECT_EQ(distest::count(b.output(), "Can't map inbound entity"), 0);
    EXPECT_EQ(b.quit(), 0) << b.output().substr(0, 4000);
}

// --------------------------------------------------------- point to point

// Station A's ADF with a point-to-point address in its module paragraph.
std::string adfWithAddress(const pftest::TempDir &dir, const char *address)
{
    std::string adf = distests::readFile(DIS_STATIONS_DIR "/station-a.adf");
    const size_t at = adf.find("ks_dis {");
    adf.insert(adf.find('\n', at) + 1, std::string("    address \"") + address + "\";\n");
    const std::string path = dir.path() + "/station-p2p.adf";
    std::ofstream(path) << adf;
    return path;
}

// Entity State PDUs of entity 1:1:1 among datagrams.
int entityStates(const std::vector<std::vector<uint8_t>> &datagrams)
{
    int n = 0;
    for (const std::vector<uint8_t> &d : datagrams)
        n += d.size() >= 144 && d[2] == DtEntityStatePduKind && plGetBE16(d.data() + 12) == 1 &&
             plGetBE16(d.data() + 14) == 1 && plGetBE16(d.data() + 16) == 1;
    return n;
}

// 127.1.0.127 is 127.0.1.127 with its bytes turned round: both are
// loopback, so only the right byte order shows.
TEST(DisStationNet, PointToPointReachesOnlyItsAddress)
{
    pftest::TempDir dir;
    const int port = plFreeLocalPort();
    distests::Listener to("127.1.0.127", port), other("127.0.1.127", port);
    ASSERT_TRUE(to.ok() && other.ok());
    Station a(adfWithAddress(dir, "127.1.0.127"), port, dir, "a");
    ASSERT_TRUE(a.waitFor("outbound plane id 1:1:1")) << a.output();
    a.send("pos plane 50 0 0 0 0 0");
    const auto start = std::chrono::steady_clock::now();
    while (entityStates(to.datagrams()) < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(entityStates(to.datagrams()), 2);
    EXPECT_EQ(a.quit(), 0) << a.output();
    to.stop();
    other.stop();
    EXPECT_EQ(entityStates(other.datagrams()), 0);
}

// ------------------------------------------------------------------ LAN

// Two stations, each in a network namespace of its own, joined by a veth
// pair: they find the LAN's broadcast address themselves (--lan).
TEST(DisStationNet, StationsOnALanOfTheirOwn)
{
    if (!distest::canMakeNamespaces())
        GTEST_SKIP() << "network namespaces need root and ip (iproute2)";
    pftest::TempDir dir;
    const int port = plFreeLocalPort();
    const std::string names[2] = {"dtla" + std::to_string(getpid() % 100000), "dtlb" + std::to_string(getpid() % 100000)};
    const char *addresses[2] = {"198.51.100.1/24", "198.51.100.2/24"};
    // Each child makes its namespace, says so, and sets up its end of the
    // pair once it is there.
    int ready[2][2], go[2][2];
    auto inLan = [&](int k) {
        return [&, k] {
            close(ready[k][0]);
            close(go[k][1]);
            if (unshare(CLONE_NEWNET) != 0)
                _exit(3);
            (void)!write(ready[k][1], "r", 1);
            char c;
            if (read(go[k][0], &c, 1) != 1)
                _exit(4);
            const std::string setup = "ip link set lo up && ip addr add " + std::string(addresses[k]) + " dev " +
                                      names[k] + " && ip link set " + names[k] + " up";
            if (system(setup.c_str()) != 0)
                _exit(5);
        };
    };
    for (int k = 0; k < 2; k++)
        ASSERT_EQ(pipe(ready[k]) | pipe(go[k]), 0);
    Station b(DIS_STATIONS_DIR "/station-b.adf", port, dir, "b", {"--lan"}, inLan(1));
    Station a(DIS_STATIONS_DIR "/station-a.adf", port, dir, "a", {"--lan"}, inLan(0));
    for (int k = 0; k < 2; k++) {
        close(ready[k][1]);
        close(go[k][0]);
        char c;
        ASSERT_EQ(read(ready[k][0], &c, 1), 1);
    }
    const std::string link = "ip link add " + names[0] + " netns " + std::to_string(a.pid()) + " type veth peer name " +
                             names[1] + " netns " + std::to_string(b.pid());
    ASSERT_EQ(system(link.c_str()), 0) << link;
    for (int k = 0; k < 2; k++) {
        (void)!write(go[k][1], "g", 1);
        close(go[k][1]);
        close(ready[k][0]);
    }
    EXPECT_TRUE(b.waitFor("inbound plane-0 id 1:1:1 clone InboundObject1")) << b.output() << a.output();
    EXPECT_EQ(a.quit(), 0) << a.output();
    EXPECT_EQ(b.quit(), 0) << b.output();
}

} // namespace
