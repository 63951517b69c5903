// What a listener hears from the daemon's AL engine, read from its WAV
// file: no steps when voices restart, stop or move; the pitch a voice was
// given, however far into a long wave it is; and pauses as long as they
// were.
#include "tndtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tndtest;

namespace {

constexpr int kRate = 44100; // tnd.config

// Waits until the file has grown by `seconds` of audio.
bool grows(const std::string &wav, int channels, double seconds)
{
    const size_t mark = framesIn(wav, channels);
    return eventually([&] { return framesIn(wav, channels) > mark + static_cast<size_t>(seconds * kRate); }, 20.0);
}

// A constant wave, so that every step in the output is the mixer's own: a
// voice faded in, moved across, restarted and released. Between samples
// the output never moves by more than a small part of its level.
TEST(DaemonSound, NoStepsWhenVoicesRestartStopOrMove)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    const std::string wav = d.wav(0);
    constantWave(c, 0, 4410, 1000); // settles at 64000 on each output
    // Started silent (a fresh start begins at its level at once), and
    // mixed so before anything changes.
    c.packet([](tnpBuf *b) { return tnpSPL(b, 0.0f); });
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
    ASSERT_TRUE(sync(c));
    ASSERT_TRUE(grows(wav, 2, 0.1));
    struct Event {
        const char *name;
        float spl, x;
        bool restart;
    };
    const Event events[] = {
        {"level up", 1.0f, 0.0f, false},  {"pan right", 1.0f, 1.0f, false}, {"pan left", 1.0f, -1.0f, false},
        {"level down", 0.1f, -1.0f, false}, {"restart", 1.0f, 0.0f, true},
    };
    for (const Event &e : events) {
        SCOPED_TRACE(e.name);
        c.packet([&](tnpBuf *b) { return tnpSPL(b, e.spl); });
        c.packet([&](tnpBuf *b) { return tnpPos(b, e.x, 0, 0); });
        c.packet([&](tnpBuf *b) { return e.restart ? tnpTrigger(b, 0) : tnpUpdate(b, 0); });
        ASSERT_TRUE(sync(c));
        ASSERT_TRUE(grows(wav, 2, 0.25));
    }
    c.packet([](tnpBuf *b) { return tnpRelease(b, 0); });
    ASSERT_TRUE(sync(c));
    // The release has played out when the file ends in silence.
    ASSERT_TRUE(eventually([&] {
        const Wav w = readWav(wav);
        return w.ok && w.samples.size() > 2 && w.samples[w.samples.size() - 1] == 0 &&
               w.samples[w.samples.size() - 2] == 0;
    }));
    const Wav w = readWav(wav);
    const size_t frames = w.samples.size() / 2;
    auto silent = [&](size_t f) { return w.samples[2 * f] == 0 && w.samples[2 * f + 1] == 0; };
    // A machine too loaded to keep the mixer in time leaves gaps, written
    // as the silence a device would play: the steps at their edges are not
    // the mixer's. Gaps are runs of silent frames (20 ms or more) with
    // sound after them; the silence after the release runs to the end.
    std::vector<bool> gapEdge(frames, false);
    for (size_t f = 0; f < frames;) {
        if (!silent(f)) {
            f++;
            continue;
        }
        size_t e = f;
        while (e < frames && silent(e))
            e++;
        if (f > 0 && e < frames && e - f >= static_cast<size_t>(kRate / 50)) {
            gapEdge[f] = true;
            gapEdge[e] = true;
        }
        f = e;
    }
    int32_t loudest = 0, steepest = 0;
    for (size_t f = 1; f < frames; f++)
        for (size_t k = 0; k < 2; k++) {
            loudest = std::max(loudest, w.samples[2 * f + k]);
            if (!gapEdge[f])
                steepest = std::max(steepest, std::abs(w.samples[2 * f + k] - w.samples[2 * f + k - 2]));
        }
    EXPECT_GE(loudest, 63000);
    EXPECT_LT(steepest, 64000 / 20);
}

// Frequency of a tone over frames [from, from + n) of one channel: the
// median of its periods between rising zero crossings (placed between
// samples by interpolation), so that a gap a loaded machine leaves does
// not count.
double frequency(const Wav &w, size_t from, size_t n)
{
    const size_t ch = static_cast<size_t>(w.channels);
    std::vector<double> periods;
    double last = -1;
    for (size_t f = from; f + 1 < from + n && (f + 1) * ch < w.samples.size(); f++) {
        const double a = w.samples[f * ch], b = w.samples[(f + 1) * ch];
        if (a < 0 && b >= 0) {
            const double at = static_cast<double>(f) + a / (a - b);
            if (last >= 0)
                periods.push_back(at - last);
            last = at;
        }
    }
    if (periods.empty())
        return 0.0;
    std::sort(periods.begin(), periods.end());
    return kRate / periods[periods.size() / 2];
}

// A 440 Hz tone in a 30-second loop of 1.3 million frames, played four
// times as fast with a bend of 1.0075: 443.3 Hz. Past frame 2^19 a
// single-precision position can no longer add 4.03 and plays 440 Hz.
TEST(DaemonSound, PitchHoldsFarIntoALongWave)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    const int frames = 30 * kRate, waveRate = 4 * kRate;
    std::vector<int16_t> tone(static_cast<size_t>(frames));
    for (int k = 0; k < frames; k++)
        tone[static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 440.0 * k / waveRate)));
    c.packet([&](tnpBuf *b) { return tnpWaveHdri(b, 0, TNP_W_FRAMES, frames); });
    c.packet([&](tnpBuf *b) { return tnpWaveHdri(b, 0, TNP_W_RATE, waveRate); });
    for (int first = 0; first < frames; first += 28000) {
        const int n = std::min(28000, frames - first);
        ASSERT_TRUE(c.packet([&](tnpBuf *b) { return tnpWaveSam(b, 0, first, n, tone.data() + first); }));
    }
    c.packet([&](tnpBuf *b) { return tnpWaveHdri(b, 0, TNP_W_LOOP_TYPE, 1); });
    c.packet([&](tnpBuf *b) { return tnpWaveLoop(b, 0, 0, frames); });
    c.packet([](tnpBuf *b) { return tnpPBend(b, 1.0075f); });
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
    ASSERT_TRUE(sync(c));

    // From 140000 frames on the position is past 564000 frames.
    const size_t from = 140000, n = kRate / 2;
    size_t start = 0;
    Wav w;
    ASSERT_TRUE(eventually(
        [&] {
            w = readWav(d.wav(0));
            for (start = 0; start * 2 < w.samples.size() && w.samples[start * 2] == 0; start++) {
            }
            return w.ok && (start + from + n) * 2 < w.samples.size();
        },
        30.0));
    const double early = frequency(w, start + 1000, n), late = frequency(w, start + from, n);
    EXPECT_NEAR(early, 440.0 * 1.0075, 0.3);
    EXPECT_NEAR(late, 440.0 * 1.0075, 0.3);
}

// Two beeps 1.2 s apart start 1.2 s apart in the file: the silence
// between them is written as a device plays it. How soon a trigger
// reaches the mixer is up to the scheduler: on a busy machine the engine's
// reader can wait a few tenths of a second for the processor, so a pair
// that missed is tried again, up to three pairs. A file without its
// pauses misses every time.
TEST(DaemonSound, PausesKeepTheirLengthInTheFile)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    // A one-shot beep of 0.1 s.
    std::vector<int16_t> beep(kRate / 10, 1000);
    c.packet([&](tnpBuf *b) { return tnpWaveHdri(b, 0, TNP_W_FRAMES, kRate / 10); });
    c.packet([&](tnpBuf *b) { return tnpWaveSam(b, 0, 0, kRate / 10, beep.data()); });
    ASSERT_TRUE(sync(c));
    std::string pairs;
    for (int pair = 0; pair < 3; pair++) {
        // Each trigger reaches the mixer between its sending and the
        // answer to the sync after it.
        const double sent1 = nowSecs();
        c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
        ASSERT_TRUE(sync(c));
        const double synced1 = nowSecs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const double sent2 = nowSecs();
        c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
        ASSERT_TRUE(sync(c));
        const double synced2 = nowSecs();
        std::vector<size_t> onsets;
        size_t frames = 0;
        const size_t want = 2 * static_cast<size_t>(pair + 1);
        // Both beeps in the file, the second whole, so that the next pair's
        // first starts from silence (a file grows only while something
        // plays: the silence before a sound is written when it comes).
        ASSERT_TRUE(eventually([&] {
            const Wav w = readWav(d.wav(0));
            frames = w.samples.size() / 2;
            onsets.clear();
            for (size_t f = 0; f < frames; f++)
                if (w.samples[2 * f] != 0 && (f == 0 || w.samples[2 * f - 2] == 0))
                    onsets.push_back(f);
            return onsets.size() >= want && frames >= onsets.back() + kRate / 10;
        })) << "pair " << pair << ": " << onsets.size() << " onsets in " << frames << " frames";
        ASSERT_EQ(onsets.size(), want);
        // The mixer answers a trigger within a pass; the rest is the pause.
        const double gap = static_cast<double>(onsets[want - 1] - onsets[want - 2]) / kRate;
        if (gap >= sent2 - synced1 - 0.15 && gap <= synced2 - sent1 + 0.15)
            return;
        pairs += " " + std::to_string(gap) + " s for " + std::to_string(sent2 - synced1) + " to " +
                 std::to_string(synced2 - sent1) + " s;";
    }
    ADD_FAILURE() << "no pair of beeps kept its pause:" << pairs;
}

} // namespace
