// Audio ports: the back-end choice, the WAV file, the clock-paced queue and
// the memory back-end.
#include "audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string tempDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/plaudio.XXXXXX";
    return mkdtemp(&path[0]) ? path : std::string();
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t le32(const std::string &s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

struct Select {
    explicit Select(const std::string &desc) { plAudioSelect(desc.c_str()); }
    ~Select() { plAudioSelect(nullptr); }
};

std::vector<std::string> gNotes;
void note(const char *text) { gNotes.push_back(text); }

TEST(AudioWav, FileIsWholeAfterEveryWrite)
{
    const std::string dir = tempDir();
    Select s("wav:" + dir);
    plAudioPort *p = plAudioOpenOutput("out", 22050, 2, 96000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plAudioRate(p), 22050);
    const std::string path = dir + "/out.wav";
    std::string f = readFile(path);
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(static_cast<uint8_t>(f[20]), 1); // PCM
    EXPECT_EQ(static_cast<uint8_t>(f[22]), 2);
    EXPECT_EQ(le32(f, 24), 22050u);
    EXPECT_EQ(le32(f, 28), 22050u * 6);
    EXPECT_EQ(static_cast<uint8_t>(f[32]), 6);
    EXPECT_EQ(static_cast<uint8_t>(f[34]), 24);

    // Half a second of audio first, so the queue never runs dry between
    // the small writes (a pause would be written as silence).
    const std::vector<int32_t> lead(22050, 0);
    ASSERT_EQ(plAudioWrite(p, lead.data(), 22050), 22050);
    const unsigned base = 22050 * 3;
    const int32_t samples[4] = {1, -1, 8388607, -8388608};
    for (int k = 1; k <= 3; k++) {
        ASSERT_EQ(plAudioWrite(p, samples, 4), 4);
        f = readFile(path);
        ASSERT_EQ(f.size(), 44u + base + 12u * static_cast<unsigned>(k));
        EXPECT_EQ(le32(f, 4), 36u + base + 12u * static_cast<unsigned>(k));
        EXPECT_EQ(le32(f, 40), base + 12u * static_cast<unsigned>(k));
    }
    const std::string data = f.substr(44 + base, 12);
    EXPECT_EQ(data, std::string("\x01\x00\x00\xff\xff\xff\xff\xff\x7f\x00\x00\x80", 12));
    plAudioClose(p);
    // A new opening of the same format goes on after what is there; one
    // of another format keeps that file and writes beside it.
    p = plAudioOpenOutput("out", 22050, 2, 96000);
    EXPECT_EQ(readFile(path).size(), 44u + base + 36u);
    plAudioClose(p);
    p = plAudioOpenOutput("out", 44100, 2, 96000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(readFile(path).size(), 44u + base + 36u);
    EXPECT_EQ(le32(readFile(dir + "/out-1.wav"), 24), 44100u);
    plAudioClose(p);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
}

// Pauses in the writing are written as the silence a device plays then,
// so the file keeps the timing of what was written.
TEST(AudioWav, PausesAreWrittenAsSilence)
{
    const std::string dir = tempDir();
    Select s("wav:" + dir);
    plAudioPort *p = plAudioOpenOutput("out", 8000, 1, 8000);
    ASSERT_NE(p, nullptr);
    const std::vector<int32_t> beep(400, 1000); // 50 ms
    ASSERT_EQ(plAudioWrite(p, beep.data(), 400), 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(plAudioWrite(p, beep.data(), 400), 400);
    plAudioClose(p);
    const std::string f = readFile(dir + "/out.wav");
    ASSERT_GT(f.size(), 44u);
    // The second beep starts at least 500 ms after the first, and not
    // much later (the wait only ever oversleeps).
    size_t second = 0;
    for (size_t at = 44 + 3 * 400; at + 3 <= f.size(); at += 3)
        if (f[at] != 0) {
            second = (at - 44) / 3;
            break;
        }
    EXPECT_GE(second, 4000u);
    EXPECT_LT(second, 4000u + 8000u);
    EXPECT_EQ(f.size(), 44 + 3 * (second + 400));
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
}

TEST(AudioNull, DrainsByTheClockAndWaitsForItsFillPoint)
{
    Select s("null");
    plAudioPort *p = plAudioOpenOutput("out", 8000, 2, 1600);
    ASSERT_NE(p, nullptr);
    std::vector<int32_t> buf(1600, 0);
    ASSERT_EQ(plAudioWrite(p, buf.data(), 1600), 1600);
    EXPECT_LE(plAudioFilled(p), 1600);
    // Waiting for room for three quarters of the queue returns once that
    // much has played.
    plAudioSetFillPoint(p, 1200);
    EXPECT_EQ(plAudioWait(p), 1);
    EXPECT_LE(plAudioFilled(p), 400);
    // A wake ends a wait early.
    ASSERT_EQ(plAudioWrite(p, buf.data(), 1200), 1200);
    plAudioSetFillPoint(p, 1600);
    plAudioWake(p);
    EXPECT_EQ(plAudioWait(p), 0);
    plAudioClose(p);

    // Capture gives silence.
    plAudioPort *in = plAudioOpenInput("in", 8000, 1600);
    ASSERT_NE(in, nullptr);
    std::vector<int16_t> got(160, 7);
    EXPECT_EQ(plAudioRead(in, got.data(), 160), 160);
    for (int16_t v : got)
        EXPECT_EQ(v, 0);
    plAudioClose(in);
}

TEST(AudioMem, TestsFeedAndDrain)
{
    Select s("mem");
    plAudioPort *out = plAudioOpenOutput("m", 44100, 4, 4000);
    plAudioPort *in = plAudioOpenInput("m", 44100, 4000);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(plAudioMemFind("m", 0), out);
    EXPECT_EQ(plAudioMemFind("m", 1), in);
    const int32_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    plAudioWrite(out, frame, 8);
    EXPECT_EQ(plAudioFilled(out), 8);
    int32_t back[8] = {};
    EXPECT_EQ(plAudioMemDrain(out, back, 100), 8);
    EXPECT_EQ(back[7], 8);
    std::thread writer([&] {
        std::vector<int16_t> s2(200, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        plAudioMemFeed(in, s2.data(), 200);
    });
    std::vector<int16_t> got(200);
    EXPECT_EQ(plAudioRead(in, got.data(), 200), 200);
    EXPECT_EQ(got[199], 3);
    writer.join();
    plAudioClose(out);
    plAudioClose(in);
    EXPECT_EQ(plAudioMemFind("m", 0), nullptr);
}

TEST(AudioSelect, BackEndsFromTheEnvironment)
{
    {
        Select s("alsa:tnd-no-such-device");
        EXPECT_EQ(plAudioDevicePresent(), 0);
        EXPECT_EQ(plAudioOpenOutput("x", 44100, 2, 96000), nullptr);
        EXPECT_NE(std::string(plAudioError()).find("tnd-no-such-device"), std::string::npos);
    }
    {
        Select s("speakers");
        EXPECT_EQ(plAudioDevicePresent(), 0);
        EXPECT_EQ(plAudioOpenOutput("x", 44100, 2, 96000), nullptr);
    }
    // Unset: ALSA's default device, or the null back-end with a note.
    plAudioSelect(nullptr);
    const char *saved = getenv("TND_AUDIO");
    std::string keep = saved ? saved : "";
    unsetenv("TND_AUDIO");
    gNotes.clear();
    plAudioSetLog(note);
    EXPECT_EQ(plAudioDevicePresent(), 1);
    plAudioPort *p = plAudioOpenOutput("tnd-test", 44100, 2, 96000);
    ASSERT_NE(p, nullptr);
    if (!gNotes.empty()) {
        EXPECT_NE(gNotes[0].find("null audio back-end"), std::string::npos) << gNotes[0];
    }
    plAudioClose(p);
    plAudioSetLog(nullptr);
    if (saved)
        setenv("TND_AUDIO", keep.c_str(), 1);
}

} // namespace
