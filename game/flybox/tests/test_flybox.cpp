// The Flybox device layer on the simulated box.
#include "fbtest.h"
#include "fuzz/flybox_fuzz.h"
#include "fuzzreplay.h"
#include "notify.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

using fbtest::FlyboxTest;
using fbtest::raw;

class Flybox : public FlyboxTest {};

size_t threadsOfThisProcess()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

std::vector<uint8_t> bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Flybox, OpensOnFbportAndReadsCalibratedSamples)
{
    FlyboxCal cal = {};
    cal.xOff = -0.2f;
    ASSERT_EQ(FlyboxSaveCal(&cal), 1);

    fbsim::Inputs in;
    in.analog[0] = raw(0.9f);  // 0.9 - (-0.2) is clamped to 1
    in.analog[1] = raw(-0.5f);
    in.analog[2] = 2048;
    in.analog[3] = 0;          // -1 * 0.7 + 0.5 = -0.2: 0
    in.analog[4] = 4095;       // about 1.2: 1
    in.group1 = 0x81;          // buttons 1 and 8
    in.group2 = 0x01;          // trigger
    sim.setInputs(in);

    int r = -9;
    const std::string out = pftest::captureStdout([&] { r = FlyboxOpen("/dev/ttyS1", -1); });
    ASSERT_EQ(r, 0) << out;
    EXPECT_NE(out.find("WARNING -- FlyboxOpen:  FBPORT env overrides your portname\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Found FlyBox on port " + sim.port() + "\n"), std::string::npos) << out;
    EXPECT_FLOAT_EQ(flybox_cal.xOff, -0.2f) << "the calibration is loaded at open";
    char port[64] = "";
    GetFlyboxPort(port, sizeof port);
    EXPECT_EQ(port, sim.port());

    const FlyboxSample *s = FlyboxRead();
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(FlyboxStatus(), 0);
    EXPECT_FLOAT_EQ(s->x, 1.0f);
    EXPECT_NEAR(s->y, -0.5f, 1e-3);
    EXPECT_FLOAT_EQ(s->z, 0.0f);
    EXPECT_FLOAT_EQ(s->lever1, 0.0f);
    EXPECT_FLOAT_EQ(s->lever2, 1.0f);
    const int buttons[8] = {1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(s->buttons[i], buttons[i]) << i;
    EXPECT_EQ(s->trigger, 1);

    // Mid-travel levers with an offset.
    flybox_cal.lever1Off = 0.25f;
    in.analog[3] = 2048;
    in.analog[4] = 2048;
    sim.setInputs(in);
    s = FlyboxRead();
    EXPECT_FLOAT_EQ(s->lever1, 0.25f);
    EXPECT_FLOAT_EQ(s->lever2, 0.5f);
}

// With FBPORT set only that port is tried, even when it is missing.
TEST_F(Flybox, MissingFbportIsOneProbeAndNoAutoDetection)
{
    pftest::ScopedEnv missing("FBPORT", (tmp.path() + "/no-such-tty").c_str());
    int r = 0;
    std::string err;
    const std::string out = pftest::captureStdout([&] { err = pftest::captureStderr([&] { r = FlyboxOpen(nullptr, -1); }); });
    EXPECT_LT(r, 0);
    // The probe names the port opened, FBPORT's; a port named by FBPORT
    // says why it failed.
    EXPECT_EQ(out, "WARNING -- FlyboxOpen:  FBPORT env overrides your portname\n"
                   "Checking Port = '" + tmp.path() + "/no-such-tty'\n");
    EXPECT_NE(err.find("no-such-tty: No such file or directory"), std::string::npos) << err;
    char port[64] = "";
    GetFlyboxPort(port, sizeof port);
    EXPECT_STREQ(port, "No Flybox found");
    EXPECT_EQ(sim.count('T'), 0);
}

// Without FBPORT and without a name the known ports are tried in turn;
// each one where no box answers (missing, no terminal, a silent line) is
// one line on standard output and nothing more. A file that is no
// terminal is not written to: it is known at once to hold no box.
TEST_F(Flybox, KnownPortsWithoutABoxSayOneLineEach)
{
    pftest::ScopedEnv noPort("FBPORT", nullptr);
    fbsim::FlyboxSim silent(fbsim::Board::Silent);
    ASSERT_FALSE(silent.port().empty());
    const std::string plain = tmp.path() + "/plain", missing = tmp.path() + "/missing";
    { std::ofstream(plain.c_str()); }
    auto search = [](std::vector<std::string> ports, std::string &out, std::string &err) {
        std::vector<const char *> names;
        for (const std::string &p : ports)
            names.push_back(p.c_str());
        _flyboxKnownPorts(names.data(), static_cast<int>(names.size()));
        int r = 0;
        out = pftest::captureStdout([&] { err = pftest::captureStderr([&] { r = FlyboxOpen(nullptr, -1); }); });
        _flyboxKnownPorts(nullptr, 0);
        return r;
    };
    auto checked = [](std::vector<std::string> ports) {
        std::string lines;
        for (const std::string &p : ports)
            lines += "Checking Port = '" + p + "'\n";
        return lines;
    };

    // The silent line is judged after the short tick of this test.
    lv_set_tick(100);
    const std::vector<std::string> none = {missing, plain, silent.port(), missing + "2"};
    std::string out, err;
    EXPECT_LT(search(none, out, err), 0);
    EXPECT_EQ(out, checked(none));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(silent.waitFor('T', 1, 5000));
    EXPECT_EQ(bytesOf(plain).size(), 0u);
    char port[64] = "";
    GetFlyboxPort(port, sizeof port);
    EXPECT_STREQ(port, "No Flybox found");

    // The search ends at the box.
    lv_set_tick(100000);
    const std::vector<std::string> boxLast = {missing, plain, sim.port()};
    ASSERT_EQ(search(boxLast, out, err), 0) << out;
    EXPECT_EQ(out.compare(0, checked(boxLast).size(), checked(boxLast)), 0) << out;
    EXPECT_NE(out.find("Found FlyBox on port " + sim.port() + "\n"), std::string::npos) << out;
    EXPECT_EQ(err.find("missing"), std::string::npos) << err;
}

// A box that answers 30 ms after the request (a packet alone takes 8 ms
// at 19,200 baud) is read, not counted as an error, at the line's own tick.
TEST_F(Flybox, ASlowBoxIsWaitedFor)
{
    lv_set_tick(10000);
    fbsim::Inputs in;
    in.analog[0] = raw(0.5f);
    in.group2 = 0x01;
    sim.setInputs(in);
    int r = -9;
    const std::string out = pftest::captureStdout([&] { r = FlyboxOpen(nullptr, -1); });
    ASSERT_EQ(r, 0) << out;
    sim.setDelay('o', 30);
    for (int i = 0; i < 3; i++) {
        const FlyboxSample *s = FlyboxRead();
        EXPECT_EQ(s->status, 0) << i;
        EXPECT_NEAR(s->x, 0.5f, 1e-3) << i;
        EXPECT_EQ(s->trigger, 1) << i;
    }
    EXPECT_EQ(rs_err.read, 0);
}

TEST_F(Flybox, CalibrationFile)
{
    FlyboxCal cal = {};
    cal.xOff = 0.125f;
    cal.yOff = -0.25f;
    cal.zOff = 0.5f;
    cal.unused0 = 9.0f;
    cal.lever1Off = -1.0f;
    cal.lever2Off = 0.0625f;
    ASSERT_EQ(FlyboxSaveCal(&cal), 1);
    EXPECT_EQ(std::string(FlyboxCalPath()), tmp.path() + "/.flybox.cal");
    const std::vector<uint8_t> bytes = bytesOf(FlyboxCalPath());
    const std::vector<uint8_t> expected = {0x3e, 0x00, 0x00, 0x00, 0xbe, 0x80, 0x00, 0x00, 0x3f, 0x00,
                                           0x00, 0x00, 0xbf, 0x80, 0x00, 0x00, 0x3d, 0x80, 0x00, 0x00};
    EXPECT_EQ(bytes, expected) << "five big-endian floats, the unused one left out";

    FlyboxCal back = {};
    back.unused0 = 3.0f;
    EXPECT_EQ(FlyboxLoadCal(&back), 0);
    EXPECT_EQ(back.xOff, 0.125f);
    EXPECT_EQ(back.yOff, -0.25f);
    EXPECT_EQ(back.zOff, 0.5f);
    EXPECT_EQ(back.unused0, 3.0f);
    EXPECT_EQ(back.lever1Off, -1.0f);
    EXPECT_EQ(back.lever2Off, 0.0625f);

    // A short file, a file holding a NaN and a missing file change nothing.
    const std::vector<std::vector<uint8_t>> refused = {
        std::vector<uint8_t>(expected.begin(), expected.begin() + 19),
        {0x7f, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &file : refused) {
        std::ofstream(FlyboxCalPath(), std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());
        FlyboxCal kept = back;
        int r = 0;
        const std::string out = pftest::captureStdout([&] { r = FlyboxLoadCal(&kept); });
        EXPECT_EQ(r, -1);
        EXPECT_NE(out.find(FlyboxCalPath()), std::string::npos) << out;
        EXPECT_EQ(memcmp(&kept, &back, sizeof kept), 0);
    }
    unlink(FlyboxCalPath());
    FlyboxCal kept = back;
    pftest::captureStderr([&] { EXPECT_EQ(FlyboxLoadCal(&kept), -1); });
    EXPECT_EQ(memcmp(&kept, &back, sizeof kept), 0);

    EXPECT_EQ(FlyboxClearCal(&kept), 1);
    const FlyboxCal zero = {};
    EXPECT_EQ(memcmp(&kept, &zero, sizeof kept), 0);
}

TEST_F(Flybox, ReadIntervalProperty)
{
    const struct {
        float interval;
        int nap;
    } cases[] = {{100000.0f, 5}, {16667.0f, 3}, {0.0f, 3}, {109999.0f, 5}, {110000.0f, 6}};
    for (const auto &c : cases) {
        EXPECT_EQ(FlyboxProp(FLYBOX_PROP_READ_INTERVAL, c.interval), 0);
        EXPECT_EQ(nap_time, c.nap) << c.interval;
        EXPECT_EQ(GetFlyboxProp(FLYBOX_PROP_READ_INTERVAL), c.interval);
    }
    EXPECT_EQ(FlyboxProp(102, 1.0f), -1);
    EXPECT_EQ(GetFlyboxProp(102), -1.0f);
}

// Bad packets mark the sample and count in a row; the last good values stay.
TEST_F(Flybox, ReadErrorsKeepTheLastGoodSample)
{
    fbsim::Inputs in;
    in.analog[0] = 0;
    in.group1 = 0x02;
    sim.setInputs(in);
    pftest::captureStdout([&] { ASSERT_EQ(FlyboxOpen(nullptr, -1), 0); });
    FlyboxSample *s = FlyboxRead();
    ASSERT_EQ(s->status, 0);
    // A short line is read again until the box's time is up: a short tick.
    lv_set_tick(5000);
    sim.setAnswers('o', {"Bad!\n"});
    pftest::captureStdout([&] {
        for (int i = 1; i <= 3; i++) {
            s = FlyboxRead();
            EXPECT_EQ(s->status, -1);
            EXPECT_EQ(FlyboxStatus(), -1);
            EXPECT_EQ(s->consecErrors, i);
            EXPECT_FLOAT_EQ(s->x, -1.0f);
            EXPECT_EQ(s->buttons[1], 1);
        }
    });
    sim.setInputs(fbsim::Inputs());
    lv_set_tick(100000);
    // A late bad answer may still be in the line; the good ones follow it.
    for (int i = 0; i < 3 && s->status != 0; i++)
        pftest::captureStdout([&] { s = FlyboxRead(); });
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(s->consecErrors, 0);
    EXPECT_FLOAT_EQ(s->x, 0.0f);
}

TEST_F(Flybox, ReconnectsAfterConsecutiveErrors)
{
    auto_reconnect = 1;
    consec_limit = 3;
    pftest::captureStdout([&] { ASSERT_EQ(FlyboxOpen(nullptr, -1), 0); });
    EXPECT_EQ(sim.count('T'), 1);
    sim.setAnswers('o', {"Bad!\n"});
    std::string out = pftest::captureStdout([&] {
        lv_set_tick(5000);
        for (int i = 0; i < 3; i++)
            FlyboxRead();
    });
    // The reconnection waits for the box's answers at the long tick.
    lv_set_tick(100000);
    sim.setInputs(fbsim::Inputs());
    out += pftest::captureStdout([&] { FlyboxRead(); });
    EXPECT_NE(out.find("auto-reconnecting to flybox (3 consecutive read errors)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Found FlyBox on port " + sim.port()), std::string::npos) << out;
    EXPECT_EQ(sim.count('T'), 2);
    EXPECT_EQ(sim.count('s'), 2) << "the box was closed with its default set-up";
}

// A line that came out as descriptor 0 (standard input closed) is still
// set back and closed.
TEST_F(Flybox, CloseClosesDescriptorZero)
{
    const int status = pftest::runInChild([&] {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        close(quiet);
        close(0);
        if (FlyboxOpen(nullptr, -1) != 0 || fcntl(0, F_GETFD) < 0)
            _exit(2);
        FlyboxClose();
        _exit(fcntl(0, F_GETFD) < 0 ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sim.waitFor('s', 2, 5000)) << "the default set-up is sent on close";
}

// The reader thread hands over whole samples: every sample read is one the
// box sent, never half of one and half of the next.
TEST_F(Flybox, ReaderThreadHandsOverWholeSamples)
{
    lv_set_tick(2000);
    fbsim::Inputs low, high;
    for (int &v : low.analog)
        v = 0;
    for (int &v : high.analog)
        v = 4095;
    high.group1 = 0xff;
    high.group2 = 0x01;
    sim.setAnswers('o', {fbsim::packet('B', low), fbsim::packet('B', high)});
    const size_t threads = threadsOfThisProcess();
    int r = -1;
    std::string out = pftest::captureStdout([&] { r = FlyboxOpen(nullptr, 0); });
    ASSERT_EQ(r, 0) << out;
    EXPECT_NE(out.find("Flybox MP mode requested CPU 0\n"), std::string::npos) << out;
    EXPECT_EQ(threadsOfThisProcess(), threads + 1) << "the reader thread";
    ASSERT_TRUE(sim.waitFor('o', 20, 10000));
    // Samples change every few milliseconds; each change is a chance to
    // catch a sample half written.
    int lows = 0, highs = 0, changes = 0, last = -1;
    for (long i = 0; changes < 200 && i < 100000000; i++) {
        const FlyboxSample s = *FlyboxRead();
        if (s.status != 0)
            continue;
        const bool isHigh = s.trigger == 1;
        (isHigh ? highs : lows)++;
        if (last != -1 && last != isHigh)
            changes++;
        last = isHigh;
        const float stick = isHigh ? 1.0f : -1.0f;
        ASSERT_NEAR(s.x, stick, 1e-3);
        ASSERT_NEAR(s.y, stick, 1e-3);
        ASSERT_NEAR(s.z, stick, 1e-3);
        ASSERT_FLOAT_EQ(s.lever1, isHigh ? 1.0f : 0.0f);
        for (int b : s.buttons)
            ASSERT_EQ(b, isHigh ? 1 : 0);
    }
    EXPECT_GT(lows, 0);
    EXPECT_GT(highs, 0);

    // The record a caller holds changes only in FlyboxRead, however many
    // samples the reader takes meanwhile.
    const FlyboxSample *held = FlyboxRead();
    const FlyboxSample before = *held;
    ASSERT_TRUE(sim.waitFor('o', sim.count('o') + 6, 10000));
    EXPECT_EQ(memcmp(held, &before, sizeof before), 0);
    const int setups = sim.count('s');
    out = pftest::captureStdout([] { FlyboxClose(); });
    EXPECT_NE(out.find("Read Attempts:"), std::string::npos);
    // The reader has stopped: its thread is gone, and the set-up the close
    // sends is the last the box hears. How many requests it sent between
    // the last count and the stop depends only on how busy the machine is.
    EXPECT_EQ(threadsOfThisProcess(), threads) << "the reader thread";
    ASSERT_TRUE(sim.waitFor('s', setups + 1, 10000));
    const std::string heard = sim.received();
    EXPECT_EQ(heard.find('o', heard.rfind('s')), std::string::npos) << "a request after the close";
}

TEST(FlyboxFuzz, CorpusReplays)
{
    pftest::TempDir tmp;
    pftest::ScopedEnv env("PFTMPDIR", tmp.path().c_str());
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/flybox", [](const std::string &path, const std::vector<uint8_t> &bytes) {
        int accepted = 0;
        pftest::captureStdout([&] { accepted = fbFuzzFlybox(bytes.data(), bytes.size()); });
        if (pftest::isSeed(path)) {
            EXPECT_EQ(accepted, 1);
        }
    });
    lv_set_tick(10000);
}

} // namespace
