// What the daemon's AL engines write: WAV files other tools read, and the
// mixed levels of voices set up over the protocol.
#include "tndtest.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tndtest;

namespace {

// Waits until the engine has written well past the change just made and
// its last frames show each output at its level, then checks them. The
// change reaches the mixer when the engine's reader gets the processor,
// which on a busy machine can be after many frames written by the clock,
// so no count of frames is enough by itself. The single-precision filter
// circles one unit in the last place around a constant input and the mix
// truncates, so every other sample may land one below the level, which
// must still be reached.
void expectSettled(const std::string &wav, const std::vector<int32_t> &want)
{
    const int ch = static_cast<int>(want.size());
    const size_t mark = framesIn(wav, ch);
    ASSERT_TRUE(eventually([&] { return framesIn(wav, ch) > mark + 12000; })) << "no audio in " << wav;
    // The last 200 frames of the file: empty when the level is there.
    auto wrong = [&] {
        const Wav w = readWav(wav);
        if (!w.ok || w.channels != ch)
            return std::string("not a WAV file of ") + std::to_string(ch) + " channels";
        const size_t frames = w.samples.size() / static_cast<size_t>(ch);
        for (int k = 0; k < ch; k++) {
            const int32_t v = want[static_cast<size_t>(k)];
            bool reached = false;
            for (size_t f = frames - 200; f < frames; f++) {
                const int32_t got = w.samples[f * static_cast<size_t>(ch) + static_cast<size_t>(k)];
                reached = reached || got == v;
                if (got != v && !(v > 0 && got == v - 1))
                    return std::to_string(got) + " for " + std::to_string(v) + " at frame " + std::to_string(f) +
                           " output " + std::to_string(k);
            }
            if (!reached)
                return "output " + std::to_string(k) + " never reaches " + std::to_string(v);
        }
        return std::string();
    };
    std::string last;
    eventually([&] { return (last = wrong()).empty(); }, 30.0);
    EXPECT_EQ(last, "");
}

TEST(DaemonAudio, WavFilesOtherToolsRead)
{
    ASSERT_NE(shell("command -v soxi"), "") << "soxi (sox) is needed; scripts/bootstrap installs it";
    Daemon d("-AL,-II");
    struct Engine {
        int rate, outputs;
    };
    const Engine engines[] = {{22050, 2}, {44100, 2}, {22050, 4}, {44100, 4}};
    for (int k = 0; k < 4; k++) {
        const Engine &e = engines[k];
        SCOPED_TRACE(std::to_string(e.rate) + " Hz, " + std::to_string(e.outputs) + " outputs");
        const std::string cfg = d.dir() + "/engine" + std::to_string(k) + ".config";
        std::ofstream(cfg) << "srate " << e.rate << ";\nnvoices 4;\nnwaves 4;\nnsamples 100000;\nnoutputs " << e.outputs
                           << ";\n";
        ASSERT_EQ(findEngine(d.port(), TNP_ENGINE_AL, cfg), k);
        // What is checked here is the files; a first open refused under a
        // heavy load is tried again on a new connection (the log tells why).
        std::unique_ptr<Client> opened;
        ASSERT_TRUE(eventually([&] {
            opened = std::make_unique<Client>();
            return opened->openEngine(d.port(), k);
        }))
            << d.log();
        Client &c = *opened;
        constantWave(c, 0, 1000, 3000);
        c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
        sync(c);
        const std::string wav = d.wav(k);
        ASSERT_TRUE(eventually([&] { return framesIn(wav, e.outputs) > 4000; }));
        EXPECT_EQ(shell("soxi -r '" + wav + "'"), std::to_string(e.rate) + "\n");
        EXPECT_EQ(shell("soxi -c '" + wav + "'"), std::to_string(e.outputs) + "\n");
        EXPECT_EQ(shell("soxi -b '" + wav + "'"), "24\n");
        EXPECT_EQ(shell("sox --i -e '" + wav + "'"), "Signed Integer PCM\n");
        const Wav w = readWav(wav);
        EXPECT_TRUE(w.ok);
        EXPECT_EQ(w.rate, e.rate);
    }
}

TEST(DaemonAudio, MixedLevels)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    constantWave(c, 0, 4410, 1000);
    constantWave(c, 1, 4410, 32767);
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
    sync(c);
    expectSettled(d.wav(0), {64000, 64000});

    c.packet([](tnpBuf *b) { return tnpPos(b, 0.5f, 0, 0); });
    c.packet([](tnpBuf *b) { return tnpUpdate(b, 0); });
    sync(c);
    expectSettled(d.wav(0), {32000, 64000});

    c.packet([](tnpBuf *b) { return tnpPos(b, 0, 0, 0); });
    c.packet([](tnpBuf *b) { return tnpUpdate(b, 0); });
    c.packet([](tnpBuf *b) { return tnpSetPropf(b, TNP_EP_HEADROOM, 0.0f); });
    sync(c);
    expectSettled(d.wav(0), {256000, 256000});

    // Two full-scale voices at headroom 0 saturate instead of wrapping.
    c.packet([](tnpBuf *b) { return tnpRelease(b, 0); });
    c.packet([](tnpBuf *b) { return tnpWaveIdx(b, 1); });
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 1); });
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 2); });
    sync(c);
    expectSettled(d.wav(0), {8388607, 8388607});

    // A quad engine: a voice from behind leaves the front outputs silent.
    ASSERT_EQ(findEngine(d.port(), TNP_ENGINE_AL, source("tnd4.config")), 1);
    Client q;
    ASSERT_TRUE(q.openEngine(d.port(), 1));
    constantWave(q, 0, 4410, 1000);
    q.packet([](tnpBuf *b) { return tnpPos(b, 0, -1, 0); });
    q.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
    sync(q);
    expectSettled(d.wav(1), {0, 0, 64000, 64000});
}

} // namespace
