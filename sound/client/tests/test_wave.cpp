// Waves: files written by sox and read back by Python's aifc module, the
// old headered format, the sample buffer, and mapping to an engine slot
// of the fake server.
#include "faketnd.h"
#include "tndtest.h"
#include "tnimage.h"
#include "tnpkt.h"
#include "tntest.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tndtest::Bytes;
using tndtest::FakeTnd;
using tntest::child;

namespace {
struct TempDir {
    // A fresh temporary directory; it and everything in it are removed on destruction.
    std::string path = tndtest::makeTempDir();
    ~TempDir() { tndtest::removeTree(path); }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    // ASSERT in a void helper returns from the helper only: the test is marked failed, but the
    // caller goes on.
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Raw little-endian 16-bit samples.
std::vector<uint8_t> raw(const std::vector<int16_t> &s)
{
    std::vector<uint8_t> b;
    for (int16_t v : s) {
        // Low byte first, matching sox's -L.
        b.push_back(static_cast<uint8_t>(v & 0xff));
        b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    }
    return b;
}

// A wave named after `path`, loaded; its samples, or none when refused.
std::vector<int16_t> load(const std::string &path, int *result = nullptr)
{
    // Each call makes a new wave; tests reach the loaded one afterwards as tnGetWav(tnGetNumWav()
    // - 1).
    void *w = tnNewWav();
    tnName(w, path.c_str());
    const int r = tnLoadWav(w);
    if (result)
        *result = r;
    int n = static_cast<int>(tnGetProp(w, 1));
    std::vector<int16_t> s(static_cast<size_t>(n));
    if (n > 0)
        tnGetWavSam(w, 0, 0, &n, s.data());
    s.resize(static_cast<size_t>(n));
    // A refused load yields no samples, even if the wave reports frames.
    return r == 0 ? s : std::vector<int16_t>();
}

// The old headered format: 240 bytes of big-endian words, then unsigned
// big-endian samples.
std::vector<uint8_t> oldHeader(const std::vector<uint16_t> &samples, int rate)
{
    std::vector<uint8_t> b(240, 0);
    // Writes v as a big-endian 32-bit word at byte offset `at` of the zero-filled header.
    auto put = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(0, 40);
    put(104, 40);
    memcpy(&b[8], "oldie", 5);
    put(88, 1);
    // The sample count and the rate sit at offsets 92 and 96.
    put(92, static_cast<uint32_t>(samples.size()));
    put(96, static_cast<uint32_t>(rate));
    put(108, 1);
    put(112, 3);
    for (uint16_t s : samples) {
        b.push_back(static_cast<uint8_t>(s >> 8));
        b.push_back(static_cast<uint8_t>(s));
    }
    return b;
}
} // namespace

// sox is checked for in the parent, before forking. The same raw stereo data goes through AIFF,
// AIFC and WAV. Each file loads as the channel mean via an arithmetic shift: (100 + 300) >> 1 =
// 200, and (-3 + -4) >> 1 = -7 >> 1 = -4, rounded downward.
TEST(Wave, SoxFilesLoadMixedToMono)
{
    ASSERT_NE(tndtest::shell("command -v sox"), "") << "sox is needed; scripts/bootstrap installs it";
    child([] {
        tntest::initSys();
        TempDir dir;
        // Stereo frames (100, 300), (-3, -4), then a ramp.
        std::vector<int16_t> stereo = {100, 300, -3, -4};
        for (int i = 0; i < 1000; i++) {
            stereo.push_back(static_cast<int16_t>(i * 31 - 15000));
            stereo.push_back(static_cast<int16_t>(-i * 17));
        }
        writeFile(dir / "in.raw", raw(stereo));
        for (const char *ext : {"aiff", "aifc", "wav"}) {
            SCOPED_TRACE(ext);
            const std::string out = dir / (std::string("out.") + ext);
            tndtest::shell("sox -t raw -r 22050 -e signed -b 16 -c 2 -L '" + (dir / "in.raw") + "' '" + out + "'");
            const std::vector<int16_t> mono = load(out);
            ASSERT_EQ(mono.size(), stereo.size() / 2);
            EXPECT_EQ(mono[0], 200);
            EXPECT_EQ(mono[1], -4);
            for (size_t i = 0; i < mono.size(); i++)
                ASSERT_EQ(mono[i], (stereo[2 * i] + stereo[2 * i + 1]) >> 1) << i;
        }
        // A mono WAV loads unchanged, at its rate.
        tndtest::shell("sox -t raw -r 8000 -e signed -b 16 -c 1 -L '" + (dir / "in.raw") + "' '" + (dir / "mono.wav") +
                       "'");
        EXPECT_EQ(load(dir / "mono.wav"), stereo);
        EXPECT_EQ(tnGetProp(tnGetWav(tnGetNumWav() - 1), 5), 8000.0f);
        // Eight-bit samples are refused by both readers.
        tndtest::shell("sox -t raw -r 8000 -e signed -b 16 -c 1 -L '" + (dir / "in.raw") + "' -b 8 '" +
                       (dir / "eight.aiff") + "'");
        int r = 0;
        load(dir / "eight.aiff", &r);
        EXPECT_EQ(r, -1);
    });
}

TEST(Wave, SavedAiffcReadsBackHereAndInPython)
{
    child([] {
        tntest::initSys();
        TempDir dir;
        // The wave is built in memory: 1000 frames at 22050 with loop type 1 from 100 to 900. The
        // ramp runs from -32000 to 999 * 65 - 32000 = 32935, within int16.
        void *w = tnNewWav();
        tnName(w, "loop.aifc");
        tnProp(w, 1, 1000);
        tnProp(w, 5, 22050);
        tnProp(w, 4, 1);
        tnWavLoopPts(w, 0, 100, 900);
        std::vector<int16_t> s(1000);
        for (int i = 0; i < 1000; i++)
            s[static_cast<size_t>(i)] = static_cast<int16_t>(i * 65 - 32000);
        tnPutWavSam(w, 0, 0, 1000, s.data());
        // Saving into the directory with and without a trailing slash gives the same file spec.
        ASSERT_EQ(tnSaveWav(w, (dir.path + "/").c_str()), 0);
        char fspec[256];
        tnGetWavFspec(w, fspec);
        EXPECT_EQ(std::string(fspec), dir / "loop.aifc");
        ASSERT_EQ(tnSaveWav(w, dir.path.c_str()), 0);
        tnGetWavFspec(w, fspec);
        EXPECT_EQ(std::string(fspec), dir / "loop.aifc");
        // After the save, the modified flags (property 9) read 0.
        EXPECT_EQ(tnGetProp(w, 9), 0.0f);
        // Read back by the library.
        EXPECT_EQ(load(dir / "loop.aifc"), s);
        void *back = tnGetWav(tnGetNumWav() - 1);
        int b = 0, e = 0;
        tnGetWavLoopPts(back, 0, &b, &e);
        EXPECT_EQ(b, 100);
        EXPECT_EQ(e, 900);
        EXPECT_EQ(tnGetProp(back, 4), 1.0f);
        EXPECT_EQ(tnGetProp(back, 5), 22050.0f);
        // And by an independent reader.
        const std::string py = tndtest::shell(
            "python3 -W ignore -c \"import aifc; f = aifc.open('" + (dir / "loop.aifc") +
            "'); print(f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes(), "
            "[m[1] for m in f.getmarkers()])\" 2>&1");
        EXPECT_EQ(py, "1 2 22050 1000 [100, 900]\n");
        // A path that does not fit is refused.
        tnName(w, std::string(200, 'n').c_str());
        // 100 + 1 + 200 = 301 characters, more than the 256 bytes a file spec holds.
        EXPECT_EQ(tnSaveWav(w, std::string(100, 'd').c_str()), -1);
    });
}

TEST(Wave, OldHeaderedFormat)
{
    child([] {
        tntest::initSys();
        TempDir dir;
        // The stored samples are unsigned. Read back, 32769 becomes 1, 32766 becomes -2, 33068
        // becomes 300 and 0 becomes -32768.
        const std::vector<uint16_t> samples = {32769, 32766, 33068, 0};
        std::vector<uint8_t> file = oldHeader(samples, 22050);
        // 240 header bytes plus 2 bytes for each of the 4 samples.
        EXPECT_EQ(file.size(), 240u + 2 * 4);
        writeFile(dir / "old", file);
        EXPECT_EQ(load(dir / "old"), (std::vector<int16_t>{1, -2, 300, -32768}));
        char name[81];
        _tnGetOldHdrName(name);
        EXPECT_STREQ(name, "oldie");
        void *w = tnGetWav(tnGetNumWav() - 1);
        int b = 0, e = 0;
        tnGetWavLoopPts(w, 0, &b, &e);
        // These loop points come from the header oldHeader wrote.
        EXPECT_EQ(b, 1);
        EXPECT_EQ(e, 3);
        // One byte more than the header says, or a rate out of range: refused.
        file.push_back(0);
        writeFile(dir / "long", file);
        int r = 0;
        load(dir / "long", &r);
        EXPECT_EQ(r, -1);
        tntest::Messages m;
        writeFile(dir / "fast", oldHeader(samples, 96000));
        load(dir / "fast", &r);
        EXPECT_EQ(r, -1);
        // The out-of-range rate is reported with exactly one warning-level message.
        EXPECT_EQ(m.warnings().size(), 1u);
    });
}

TEST(Wave, SampleBufferKeepsItsFirstSamplesWhenShortened)
{
    child([] {
        tntest::initSys();
        auto *w = static_cast<s_tnWav *>(tnNewWav());
        tnProp(w, 1, 100000);
        std::vector<int16_t> s(100000);
        for (size_t i = 0; i < s.size(); i++)
            s[i] = static_cast<int16_t>(i);
        // The return value counts bytes: 100000 samples of 2 bytes each.
        EXPECT_EQ(tnPutWavSam(w, 0, 0, 100000, s.data()), 200000);
        tnProp(w, 1, 50000);
        struct stat st;
        ASSERT_EQ(fstat(w->buf->fd, &st), 0);
        // Shrinking to 50000 frames truncates the backing file to 100000 bytes.
        EXPECT_EQ(st.st_size, 100000);
        int n = 60000;
        std::vector<int16_t> back(60000);
        tnGetWavSam(w, 0, 0, &n, back.data());
        // Asking for 60000 samples yields only the 50000 frames there are.
        EXPECT_EQ(n, 50000);
        EXPECT_EQ(back[49999], s[49999]);
        // Ten frames remain from 49990, so 10 samples of 2 bytes are written.
        EXPECT_EQ(tnPutWavSam(w, 0, 49990, 100, s.data()), 20); // cut to the frames
        EXPECT_EQ(tnPutWavSam(w, 1, 0, 100, s.data()), 0);     // one channel only
        // Loop points within the frames only.
        tnWavLoopPts(w, 0, 50000, 50000);
        tnWavLoopPts(w, 0, 10, 50000);
        int b = 0, e = 0;
        tnGetWavLoopPts(w, 0, &b, &e);
        EXPECT_EQ(b, 10);
        EXPECT_EQ(e, 50000);
        tnProp(w, 5, 48001);
        // A rate over 48000 is not kept; the wave reads 44100.
        EXPECT_EQ(tnGetProp(w, 5), 44100.0f);
        // Resized to 0 the backing file goes.
        tnProp(w, 1, 0);
        EXPECT_EQ(w->buf->fd, -1);
    });
}

TEST(Wave, MappingFlushingAndUploading)
{
    child([] {
        FakeTnd fake;
        FakeTnd::WaveHeader h;
        h.frames = 1000;
        h.rate = 22050;
        h.loopType = 1;
        h.begin = 100;
        h.end = 900;
        h.name = "same";
        // Slot 3 of the fake server gets a header matching the "same" wave: frames, rate, loop and
        // name.
        fake.setWaveHeader(3, h);
        _tnResetTND();
        tntest::initSys();
        // The address is quoted because it carries a port, and ':' delimits the scanner.
        ASSERT_EQ(tntest::scan("tnEngine e { tndhost \"" + fake.address() + "\"; index 1; indexValue 0; }\n"), 0);
        void *same = tnNewWav(), *other = tnNewWav(), *twin = tnNewWav();
        tnName(same, "same");
        tnName(other, "other");
        tnName(twin, "same");
        for (void *w : {same, other, twin}) {
            tnProp(w, 1, 1000);
            tnProp(w, 5, 22050);
            tnProp(w, 4, 1);
            tnWavLoopPts(w, 0, 100, 900);
        }
        // Configuring maps all three waves to the engine.
        ASSERT_EQ(tnConfigSys(), 0);
        void *e = tnFindEng("e");
        // The slot that holds the same wave already: nothing to send.
        EXPECT_EQ(tnGetMapWavToSE(same), e);
        EXPECT_EQ(tnGetProp(same, 8), 3.0f);
        // Flush flags 0: the matching slot needed nothing sent.
        EXPECT_EQ(tnGetProp(same, 10), 0.0f);
        // The other went to the lowest empty slot and was sent.
        EXPECT_EQ(tnGetProp(other, 8), 0.0f);
        EXPECT_EQ(tnGetProp(other, 10), 0.0f);
        EXPECT_EQ(tnEngWavInUse(e, 0), other);
        // A twin of the first finds its slot taken and goes elsewhere.
        EXPECT_EQ(tnGetProp(twin, 8), 1.0f);
        // Three of the fake's slots are taken, leaving 125; unmapping one below gives 126.
        EXPECT_EQ(tnNumFreeEngWav(e), 125);
        // Uploading takes the slot's header (the fake's empty one).
        tnUploadWavFromSE(other);
        EXPECT_EQ(tnGetProp(other, 10), 0.0f);
        // The upload takes slot 0's empty header: frames read 0, and bit 2 of the modified flags
        // is set.
        EXPECT_EQ(static_cast<int>(tnGetProp(other, 9)) & 2, 2);
        EXPECT_EQ(tnGetProp(other, 1), 0.0f);
        // Unmapped, the slot is free again.
        tnUnMapWavToSE(other);
        EXPECT_EQ(tnGetProp(other, 8), -1.0f);
        EXPECT_EQ(tnNumFreeEngWav(e), 126);
    });
}
