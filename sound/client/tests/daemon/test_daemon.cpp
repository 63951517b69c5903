// The packet calls against the real daemon: its AL engine writes what it
// plays to a WAV file, read back here with sox.
#include "tnimage.h"
#include "tnpkt.h"
#include "tnsound.h"
#include "tntest.h"
#include "tndtest.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

using namespace tndtest;

namespace {
constexpr int kRate = 44100;

size_t framesIn(const std::string &wav)
{
    struct stat st;
    if (stat(wav.c_str(), &st) != 0 || st.st_size < 44)
        return 0;
    return static_cast<size_t>(st.st_size - 44) / 6u;
}

// Both channels of the file from frame `from` on, through sox as raw
// signed 32-bit samples (the 24-bit values times 256).
std::vector<int32_t> soxFrames(const std::string &wav, const std::string &dir)
{
    const std::string raw = dir + "/out.raw";
    shell("sox '" + wav + "' -t raw -e signed -b 32 -L '" + raw + "' 2>&1");
    const std::string bytes = readFile(raw);
    std::vector<int32_t> v(bytes.size() / 4);
    memcpy(v.data(), bytes.data(), v.size() * 4);
    for (int32_t &s : v)
        s /= 256;
    return v;
}

// Waits until the engine has played well past this moment, then checks
// that the last frames sit at `level` on both channels (the mixer's float
// filter lets every other sample land one below).
void expectSettled(const Daemon &d, int32_t level)
{
    const size_t mark = framesIn(d.wav(0));
    ASSERT_TRUE(eventually([&] { return framesIn(d.wav(0)) > mark + 12000; }));
    const std::vector<int32_t> s = soxFrames(d.wav(0), d.dir());
    ASSERT_GT(s.size(), 400u);
    bool reached = false;
    for (size_t i = s.size() - 400; i < s.size(); i++) {
        reached = reached || s[i] == level;
        ASSERT_TRUE(s[i] == level || s[i] == level - 1) << s[i] << " for " << level;
    }
    EXPECT_TRUE(reached);
}

class RealDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(shell("command -v sox"), "") << "sox is needed; scripts/bootstrap installs it";
        _tnResetTND();
        _tnSetDefaultTND(("127.0.0.1:" + std::to_string(d.port())).c_str());
    }
    void TearDown() override
    {
        _tnResetTND();
        _tnSetDefaultTND(nullptr);
    }
    Daemon d{"AL:" + source("tnd.config") + ",-II"};
};
} // namespace

// Opens engine 0. The daemon names an engine a moment before the engine
// accepts connections, so a first open refused under load is tried again
// (the refusal ends that connection; the next call opens a new one).
bool openEngineZero()
{
    return eventually([] { return tnOpenEP(0, 0) == 0; });
}

TEST_F(RealDaemon, PacketCallsPlayAConstantWave)
{
    ASSERT_TRUE(openEngineZero()) << d.log();
    EXPECT_EQ(tnOpenEP(0, 0), 1);
    const int frames = kRate / 10;
    std::vector<int16_t> wave(frames, 1000);
    tnWvHdri(0, 1, frames);
    tnWvSam(0, 0, 0, frames, wave.data());
    tnWvHdri(0, 4, 1);
    const int loop[2] = {0, frames};
    tnWvHdriv(0, 6, loop);
    tnSPL(1.0f);
    tnPos3(0, 0, 0);
    tnWaveIdx(0);
    tnVTrigger(0);
    tnEPFlush();
    expectSettled(d, 64000);

    tnEPPropf(28, 0.0f);
    tnEPFlush();
    expectSettled(d, 256000);

    // Released: silent from 0.2 s on. A second voice loops silence so that
    // the engine goes on writing its file.
    std::vector<int16_t> zeros(frames, 0);
    tnWvHdri(2, 1, frames);
    tnWvSam(2, 0, 0, frames, zeros.data());
    tnWvHdri(2, 4, 1);
    tnWvHdriv(2, 6, loop);
    tnWaveIdx(2);
    tnVTrigger(1);
    tnEPFlush();
    const size_t mark = framesIn(d.wav(0));
    tnVRelease(0);
    tnEPFlush();
    const size_t quietFrom = mark + kRate / 5;
    ASSERT_TRUE(eventually([&] { return framesIn(d.wav(0)) > quietFrom + 4000; }));
    const std::vector<int32_t> s = soxFrames(d.wav(0), d.dir());
    ASSERT_GT(s.size(), 2 * (quietFrom + 4000));
    for (size_t i = 2 * quietFrom; i < s.size(); i++)
        ASSERT_EQ(s[i], 0) << "frame " << i / 2;
}

namespace {
// A wave slot's header written to the server before an engine attaches.
struct WrittenSlot {
    int slot, frames, loopType, rate, begin, end;
    const char *name;
};

void attachAndCompare(const Daemon &d, const WrittenSlot *written, size_t count)
{
    tntest::initSys();
    ASSERT_EQ(tntest::scan("tnEngine e { tndhost \"127.0.0.1:" + std::to_string(d.port()) +
                           "\"; index 1; indexValue 0; }\n"),
              0);
    auto *eng = static_cast<s_tnEng *>(tnFindEng("e"));
    ASSERT_NE(eng, nullptr);
    const int before = _tnRoundTrips();
    ASSERT_EQ(tnAttachEng(eng), 0) << d.log();
    const int trips = _tnRoundTrips() - before;
    const int slots = tnGetNumEngWav(eng);
    ASSERT_EQ(slots, 128);
    // Opening the port, the voice and slot counts, path and type, and the
    // table in slices of 32 slots.
    EXPECT_LE(trips, 5 + slots / 32) << "round trips for " << slots << " slots";

    // The mirror holds what the server answers one request at a time.
    Client k;
    ASSERT_TRUE(k.openEngine(d.port(), 0)) << d.log();
    for (int w = 0; w < slots; w++) {
        SCOPED_TRACE("slot " + std::to_string(w));
        const s_tnEngWav &m = eng->slots[w];
        const int32_t *fields[] = {&m.frames, &m.format, &m.channels, &m.loopType, &m.rate};
        for (int attr = TNP_W_FRAMES; attr <= TNP_W_RATE; attr++) {
            const auto r = k.request([&](tnpBuf *b) { return tnpGetWaveHdr(b, w, attr); });
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(*fields[attr - 1], r.i32()) << "attribute " << attr;
        }
        const auto loop = k.request([&](tnpBuf *b) { return tnpGetWaveHdr(b, w, TNP_W_LOOP); });
        ASSERT_TRUE(loop.ok);
        EXPECT_EQ(m.loopBegin, loop.i32(0));
        EXPECT_EQ(m.loopEnd, loop.i32(1));
        const auto name = k.request([&](tnpBuf *b) { return tnpGetWaveHdr(b, w, TNP_W_NAME); });
        ASSERT_TRUE(name.ok);
        std::string text(name.data.begin(), name.data.end());
        text.erase(text.find_last_not_of(' ') + 1);
        EXPECT_EQ(m.name, text);
    }
    for (size_t i = 0; i < count; i++) {
        const WrittenSlot &w = written[i];
        const s_tnEngWav &m = eng->slots[w.slot];
        EXPECT_EQ(m.frames, w.frames);
        EXPECT_EQ(m.rate, w.rate);
        EXPECT_STREQ(m.name, w.name);
    }
    EXPECT_STREQ(eng->slots[0].name, "Unused Sample");
    tnDetachEng(eng);
}

} // namespace

// Attaching an engine reads every wave slot's header as the server holds
// it, written by another client beforehand, in a few round trips: the
// requests of many slots go out together instead of one round trip per
// attribute of each slot.
TEST_F(RealDaemon, AttachReadsTheWaveTableInAFewRoundTrips)
{
    ASSERT_TRUE(openEngineZero()) << d.log();
    const WrittenSlot written[] = {{3, 500, 1, 22050, 10, 400, "engine-test"},
                                   {100, 1200, 0, 8000, 0, 1200, "near the end"}};
    for (const WrittenSlot &w : written) {
        tnWvHdri(w.slot, TNP_W_FRAMES, w.frames);
        tnWvHdri(w.slot, TNP_W_LOOP_TYPE, w.loopType);
        tnWvHdri(w.slot, TNP_W_RATE, w.rate);
        const int loop[2] = {w.begin, w.end};
        tnWvHdriv(w.slot, TNP_W_LOOP, loop);
        tnWvHdrs(w.slot, TNP_W_NAME, w.name);
    }
    tnEPFlush();
    tnCloseEP();
    _tnFlushAllTND();

    // The library's objects stay in the process: the attach runs in a child.
    tntest::child([&] { attachAndCompare(d, written, sizeof written / sizeof written[0]); });
}

TEST_F(RealDaemon, WaveSamplesReadBackAsWritten)
{
    ASSERT_TRUE(openEngineZero()) << d.log();
    const int frames = 40000;
    std::vector<int16_t> wave(frames);
    for (int i = 0; i < frames; i++)
        wave[static_cast<size_t>(i)] = static_cast<int16_t>(i * 13 - 20000);
    tnWvHdri(1, 1, frames);
    tnWvSam(1, 0, 0, frames, wave.data());
    tnWvHdrs(1, 7, "ramp");
    std::vector<int16_t> back(frames + 100, 0);
    int n = frames + 100;
    ASSERT_EQ(tnGetWvSam(1, 0, 0, &n, back.data()), 0);
    ASSERT_EQ(n, frames);
    back.resize(frames);
    EXPECT_EQ(back, wave);
    EXPECT_STREQ(tnGetWvHdrs(1, 7), "ramp");
    int got = 0;
    ASSERT_EQ(tnGetWvHdriv(1, 1, &got), 0);
    EXPECT_EQ(got, frames);
    EXPECT_STREQ(tnGetEPProps(50), "1.1");
    int voices = 0;
    ASSERT_EQ(tnGetEPPropiv(5, &voices), 0);
    EXPECT_GT(voices, 0);
}

// ------------------------------------------------------------ the scene
namespace {
// Frames at 50 Hz on the real clock for `seconds`.
void runFrames(double seconds)
{
    const double end = nowSecs() + seconds;
    while (nowSecs() < end) {
        tnFrame(tnGetClockSecs());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Both channels of the frames written since `mark`, once 12000 more are
// there.
std::vector<int32_t> framesAfter(const Daemon &d, size_t mark)
{
    eventually([&] { return framesIn(d.wav(0)) > mark + 12000; });
    std::vector<int32_t> s = soxFrames(d.wav(0), d.dir());
    return s.size() > 2 * mark ? std::vector<int32_t>(s.begin() + static_cast<long>(2 * mark), s.end())
                               : std::vector<int32_t>();
}

// The last 200 frames sit within 2 of `left` and `right`.
void expectLevels(const std::vector<int32_t> &s, int32_t left, int32_t right)
{
    ASSERT_GT(s.size(), 400u);
    for (size_t i = s.size() - 400; i < s.size(); i += 2) {
        ASSERT_NEAR(s[i], left, 2) << "left, frame " << i / 2;
        ASSERT_NEAR(s[i + 1], right, 2) << "right, frame " << i / 2;
    }
}

// A constant wave written by sox, long enough to play through the test.
std::string constantWave(const std::string &dir, const std::string &name, int16_t value)
{
    std::vector<int16_t> s(kRate * 30, value);
    const std::string rawPath = dir + "/" + name + ".raw", out = dir + "/" + name + ".aiff";
    FILE *f = fopen(rawPath.c_str(), "wb");
    fwrite(s.data(), 2, s.size(), f);
    fclose(f);
    shell("sox -t raw -r 44100 -e signed -b 16 -c 1 -L '" + rawPath + "' '" + out + "'");
    return out;
}

// The levels of a sound of 80 dB heard by an observer at the origin with
// attenuation and wcmap only, SPL range 40-140, on a stereo channel.
void scenePlays(const Daemon &d, bool multiprocess)
{
    constantWave(d.dir(), "tone", 1000);
    constantWave(d.dir(), "hush", 0);
    tntest::initSys();
    const std::string adf = std::string(multiprocess ? "system { tnmpmode 1; }\n" : "") +
                            "tnEngine e { tndhost \"127.0.0.1:" + std::to_string(d.port()) +
                            "\"; index 1; indexValue 0; }\n"
                            "tnChannel c { model 1; voices 4; engine e; }\n"
                            "path { pathname \"" + d.dir() + "\"; }\n"
                            "tnSound tone { wave tone.aiff; spl 80; }\n"
                            "tnSound hush { wave hush.aiff; spl 80; }\n"
                            "scene s { sound tone; sound hush; }\n"
                            "observer o { scene s; tnChannel c; modelflags 40; }\n";
    ASSERT_EQ(tntest::scan(adf), 0);
    // The daemon names an engine a moment before it listens: wait until
    // it does.
    ASSERT_TRUE(eventually([&] {
        Client k;
        return k.openEngine(d.port(), 0);
    })) << d.log();
    ASSERT_EQ(tnConfigSys(), 0);
    ASSERT_EQ(tnGetProp(tnFindEng("e"), 1), 1.0f) << d.log();
    EXPECT_EQ(tnGetProp(tnFindChan("c"), 11), 2.0f);
    s_tnSound *s = tnFindSnd("tone");
    const float ahead[3] = {0, 10, 0}, right[3] = {5, 0, 0}, zero[3] = {0, 0, 0};
    tnXYZHPR(s, ahead, zero);
    tnProp(s, TN_SND_ACTIVE, 1);
    tnProp(tnFindSnd("hush"), TN_SND_ACTIVE, 1);
    size_t mark = framesIn(d.wav(0));
    runFrames(0.5);
    // 60 dB in 40-140: level 0.2 of 64000, in the middle.
    expectLevels(framesAfter(d, mark), 12800, 12800);
    tnXYZHPR(s, right, zero);
    mark = framesIn(d.wav(0));
    runFrames(0.5);
    // 66.02 dB: level 0.2602, at x = 0.5.
    expectLevels(framesAfter(d, mark), 8326, 16653);
    // Released: silent from 0.2 s on.
    tnProp(s, TN_SND_ACTIVE, 0);
    mark = framesIn(d.wav(0));
    runFrames(0.6);
    const std::vector<int32_t> after = framesAfter(d, mark);
    ASSERT_GT(after.size(), 2u * kRate / 5 + 2000);
    for (size_t i = 2 * kRate / 5; i < after.size(); i++)
        ASSERT_EQ(after[i], 0) << "frame " << i / 2 << " after the release";
}

// Whether any voice of engine 0 still plays, asked on a connection of its
// own.
bool anyVoiceActive(int port)
{
    Client c;
    if (!c.openEngine(port, 0))
        return true;
    for (int v = 0; v < 4; v++) {
        const Client::Reply r = c.request([v](tnpBuf *b) { return tnpGetVoice(b, v, TNP_V_STATE); });
        if (!r.ok || (r.i32() & 1))
            return true;
    }
    return false;
}
} // namespace

TEST_F(RealDaemon, AMovingSceneIsHeardAtItsLevels)
{
    tntest::child([this] {
        scenePlays(d, false);
        tnExit();
        EXPECT_FALSE(anyVoiceActive(d.port()));
    });
}

TEST_F(RealDaemon, TheImagingProcessPlaysTheSameAndLeavesNothing)
{
    tntest::child([this] {
        scenePlays(d, true);
        EXPECT_GT(_tnImagingPid(), 0);
        tnExit();
        EXPECT_EQ(_tnImagingPid(), -1);
        EXPECT_TRUE(childrenOf(getpid()).empty());
        EXPECT_FALSE(anyVoiceActive(d.port()));
    });
}

TEST_F(RealDaemon, SoundDemoPlaysOnBothChannels)
{
    // In the sanitizer build the leak checker does not scan the shared
    // arena, where the framework's scanner keeps its records, and would
    // take them for leaks at the demo's exit.
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(SOUND_DEMO) + " --tnd 127.0.0.1:" +
                            std::to_string(d.port()) +
                            " --seconds 3 '" + SOUND_DEMO_ADF + "' > /dev/null 2>&1; echo $?";
    // The engine listens a moment after the daemon names it.
    ASSERT_TRUE(eventually([&] {
        Client k;
        return k.openEngine(d.port(), 0);
    })) << d.log();
    EXPECT_EQ(shell(cmd), "0\n");
    const std::vector<int32_t> s = soxFrames(d.wav(0), d.dir());
    ASSERT_GT(s.size(), 2u * kRate);
    int64_t left = 0, right = 0;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        left += std::abs(s[i]);
        right += std::abs(s[i + 1]);
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

// Ctrl-C or TERM in the middle of the demo: the frames stop, the waves it
// wrote and their folder are removed, and it ends by the signal.
TEST_F(RealDaemon, AnInterruptedSoundDemoLeavesNothing)
{
    ASSERT_TRUE(eventually([&] {
        Client k;
        return k.openEngine(d.port(), 0);
    })) << d.log();
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        pftest::TempDir tmp, out;
        const std::string log = out.path() + "/out";
        const std::string tnd = "127.0.0.1:" + std::to_string(d.port());
        fflush(stdout);
        fflush(stderr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("PFTMPDIR", tmp.path().c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(SOUND_DEMO, SOUND_DEMO, "--tnd", tnd.c_str(), "--seconds", "60", SOUND_DEMO_ADF,
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        // The first second's voices are printed once the frames run, with
        // both waves written.
        ASSERT_TRUE(eventually([&] { return readFile(log).find("t=") != std::string::npos; }, 30)) << readFile(log);
        const std::vector<std::string> folders = tmp.entries();
        ASSERT_EQ(folders.size(), 1u);
        DIR *waves = opendir((tmp.path() + "/" + folders[0]).c_str());
        ASSERT_NE(waves, nullptr);
        int files = 0;
        while (const dirent *e = readdir(waves))
            files += e->d_name[0] != '.';
        closedir(waves);
        EXPECT_EQ(files, 2);
        ASSERT_EQ(kill(pid, sig), 0);
        EXPECT_EQ(pftest::waitBounded(pid, 30), 128 + sig) << readFile(log);
        EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
    }
}
