// The AL engine in the test process: configuration, state, the mixer's
// arithmetic and levels, and the sample streams, on the memory back-end.
#include "altest.h"
#include "tnd.h"
#include "tnproto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>

using namespace tndtest;

namespace {

TEST(ALConfig, FileSyntaxAndItsMessages)
{
    tndSetLogHook(captureLog);
    const std::string full = configText(44100, 2);
    struct Case {
        const char *name;
        std::string text;
        const char *message; // with %s for the path; null: accepted
    };
    const Case cases[] = {
        {"complete", full, nullptr},
        {"two statements on a line", "srate 22050; nvoices 8;\nnwaves 4;\nnsamples 100;\nnoutputs 2;\n",
         "all parameters not specified in AL config file %s, missing are: nvoices"},
        {"no semicolon", "srate 22050\nnvoices 8;\nnwaves 4;\nnsamples 100;\nnoutputs 2;\n",
         "all parameters not specified in AL config file %s, missing are: srate"},
        {"comments", "# srate 8000;\nsrate 22050;\nnvoices 8; # eight\nnwaves 4;\nnsamples 100;\nnoutputs 2;\n", nullptr},
        {"commented statement", "#nvoices 8;\nsrate 22050;\nnwaves 4;\nnsamples 100;\nnoutputs 2;\n",
         "all parameters not specified in AL config file %s, missing are: nvoices"},
        {"three outputs", "srate 22050;\nnoutputs 3;\n", "invalid number of outputs (3) specified in AL config file %s"},
        {"rate 44000", "srate 44000;\n", "invalid sample rate 44000 specified in AL config file %s"},
        {"rate and outputs only", "srate 22050;\nnoutputs 4;\n",
         "all parameters not specified in AL config file %s, missing are: nvoices, nwaves, nsamples"},
        {"voices not a number", "srate 22050;\nnvoices many;\n",
         "invalid number of voices (0) specified in AL config file %s"},
        {"no waves", "nwaves 0;\n", "invalid number of waves (0) specified in AL config file %s"},
        {"no samples", "nsamples -5;\n", "invalid number of waves samples (-5) specified in AL config file %s"},
        // Voices and waves are named by one byte.
        {"256 voices and waves", "srate 22050;\nnvoices 256;\nnwaves 256;\nnsamples 100;\nnoutputs 2;\n", nullptr},
        {"257 voices", "nvoices 257;\n", "invalid number of voices (257) specified in AL config file %s"},
        {"257 waves", "nwaves 257;\n", "invalid number of waves (257) specified in AL config file %s"},
        {"more samples than an int", "nsamples 4294967296;\n",
         "invalid number of waves samples (2147483647) specified in AL config file %s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logLines().clear();
        const std::string path = writeConfig(c.text);
        ALOptions opt = {};
        const int r = readALConfig(path.c_str(), &opt);
        if (!c.message) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(logLines().empty());
        } else {
            EXPECT_EQ(r, -1);
            char want[512];
            snprintf(want, sizeof want, c.message, path.c_str());
            EXPECT_TRUE(logged(want)) << (logLines().empty() ? "" : logLines().back());
        }
        unlink(path.c_str());
    }
    ALOptions opt = {};
    const std::string path = writeConfig("srate 8000;\nsrate 48000;\nnvoices 3;\nnwaves 2;\nnsamples 9;\nnoutputs 4;\n");
    ASSERT_EQ(readALConfig(path.c_str(), &opt), 0);
    EXPECT_EQ(opt.srate, 48000);
    EXPECT_EQ(opt.nvoices, 3);
    EXPECT_EQ(opt.noutputs, 4);
    unlink(path.c_str());
    logLines().clear();
    EXPECT_EQ(readALConfig("/nonexistent/tnd.config", &opt), -1);
    EXPECT_TRUE(logged("failed to open AL config file /nonexistent/tnd.config"));
    tndSetLogHook(nullptr);
}

TEST(ALState, PropertiesAndTheirLimits)
{
    ALEngineRun e(22050, 4);
    ASSERT_TRUE(e.ok());
    struct Int {
        int token, value;
    };
    const Int ints[] = {{3, 0}, {5, 32}, {6, 128}, {7, 4}, {8, 3}, {9, 1}, {10, 1}, {11, 1},
                        {12, 1}, {13, 0}, {14, 1}, {15, 7}, {16, 1 << 20}, {17, 1 << 20}, {18, 0}};
    for (const Int &i : ints) {
        int32_t v = -99;
        EXPECT_EQ(_ALGetPropi(i.token, &v), 1) << i.token;
        EXPECT_EQ(v, i.value) << i.token;
    }
    float f[3];
    ASSERT_EQ(_ALGetPropf(TNP_EP_MIN_PBEND, f), 1);
    EXPECT_FLOAT_EQ(f[0], 0.1f);
    ASSERT_EQ(_ALGetPropf(TNP_EP_MAX_PBEND, f), 1);
    EXPECT_FLOAT_EQ(f[0], 10.0f);
    _ALSetPropf(TNP_EP_VOLUME, 1.5f);
    _ALGetPropf(TNP_EP_VOLUME, f);
    EXPECT_EQ(f[0], 1.0f);
    _ALSetPropf(TNP_EP_HEADROOM, -3.0f);
    _ALGetPropf(TNP_EP_HEADROOM, f);
    EXPECT_EQ(f[0], 0.0f);
    char text[256];
    EXPECT_EQ(_ALGetProps(TNP_EP_NAME, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(_ALGetProps(TNP_EP_PATH, text), static_cast<int>(e.path().size()));
    EXPECT_EQ(text, e.path());
}

TEST(ALState, StereoEngineImagesStereoOnly)
{
    ALEngineRun e(22050, 2);
    ASSERT_TRUE(e.ok());
    int32_t v;
    _ALGetPropi(TNP_EP_MODELS, &v);
    EXPECT_EQ(v, 1);
    _ALGetIFDefiv(0, TNP_IF_MODEL, &v);
    EXPECT_EQ(v, 1);
}

TEST(ALState, VoiceTriggerUpdateRelease)
{
    ALEngineRun e(22050, 2);
    ASSERT_TRUE(e.ok());
    constantWave(0, 1000, 100);
    constantWave(1, 1000, 100);
    int32_t flags;
    auto state = [&](int voice) {
        _ALGetVoiceiv(voice, TNP_V_STATE, &flags);
        return flags;
    };

    _ALTriggerVoice(2, 1);
    EXPECT_EQ(state(2), 5);
    EXPECT_EQ(gAL.active.load(), 1);
    e.passes(1);
    EXPECT_EQ(state(2), 1);
    EXPECT_GT(gAL.voices[2].pos, 0.0);
    // A second trigger restarts from the beginning and counts once.
    _ALTriggerVoice(2, 1);
    EXPECT_EQ(gAL.active.load(), 1);
    EXPECT_EQ(state(2), 5);
    e.passes(1);
    EXPECT_LT(gAL.voices[2].pos, 3000.0);

    // An update with the same wave changes level and position only.
    const double pos = gAL.voices[2].pos;
    _ALSetSPL(0.5f);
    _ALSetPos(0.25f, 0, 0);
    _ALUpdateVoice(2, 1);
    EXPECT_EQ(state(2), 1);
    EXPECT_EQ(gAL.voices[2].pos, pos);
    float got[3];
    _ALGetVoicefv(2, TNP_V_SPL, got);
    EXPECT_EQ(got[0], 0.5f);
    // A new wave restarts it.
    _ALSetWave(1);
    _ALUpdateVoice(2, 1);
    EXPECT_EQ(state(2), 5);
    // An update of an idle voice with its own wave leaves it idle.
    _ALSetWave(0);
    _ALUpdateVoice(5, 1);
    EXPECT_EQ(state(5), 0);

    _ALReleaseVoice(2);
    EXPECT_EQ(state(2), 0);
    EXPECT_EQ(gAL.active.load(), 0);
    _ALReleaseVoice(2);
    EXPECT_EQ(gAL.active.load(), 0);

    // Voices stop with the connection that last drove them, others stay.
    _ALTriggerVoice(3, 7);
    _ALTriggerVoice(4, 8);
    _ALReleaseConnVoices(7);
    EXPECT_EQ(state(3), 0);
    EXPECT_EQ(state(4), 5);
    EXPECT_EQ(gAL.active.load(), 1);
}

TEST(ALState, WavesAndSampleMemory)
{
    ALEngineRun e(22050, 2, false, 1000);
    ASSERT_TRUE(e.ok());
    std::vector<int16_t> s(100);
    for (int k = 0; k < 100; k++)
        s[static_cast<size_t>(k)] = static_cast<int16_t>(k - 50);
    int32_t n = 100;
    _ALSetWaveHdriv(3, TNP_W_FRAMES, &n);
    _ALSetWaveSam(3, 0, 0, 100, s.data());
    n = 150;
    _ALSetWaveHdriv(3, TNP_W_FRAMES, &n);
    int32_t v;
    _ALGetWaveHdriv(3, TNP_W_FRAMES, &v);
    EXPECT_EQ(v, 150);
    _ALGetPropi(TNP_EP_FREE_MEMORY, &v);
    EXPECT_EQ(v, 850);
    std::vector<int16_t> back(100);
    int count = 100;
    _ALGetWaveSam(3, 0, 0, &count, back.data());
    EXPECT_EQ(back, s);
    // More than the free memory leaves the wave as it was.
    n = 1001;
    _ALSetWaveHdriv(3, TNP_W_FRAMES, &n);
    _ALGetWaveHdriv(3, TNP_W_FRAMES, &v);
    EXPECT_EQ(v, 150);
    // Reads and writes are clipped to the wave.
    n = 120;
    _ALSetWaveHdriv(3, TNP_W_FRAMES, &n);
    count = 100;
    _ALGetWaveSam(3, 0, 90, &count, back.data());
    EXPECT_EQ(count, 30);
    count = 5;
    _ALGetWaveSam(3, 0, 120, &count, back.data());
    EXPECT_EQ(count, 0);
    // Down to nothing gives the memory back.
    n = 0;
    _ALSetWaveHdriv(3, TNP_W_FRAMES, &n);
    _ALGetPropi(TNP_EP_FREE_MEMORY, &v);
    EXPECT_EQ(v, 1000);
    char name[16];
    EXPECT_EQ(_ALGetWaveHdrs(3, TNP_W_NAME, name), 16);
    EXPECT_EQ(std::string(name, 16), "Unused Sample   ");
}

TEST(ALMixer, FramesPerPass)
{
    EXPECT_EQ(mixFrameCount(22050, 2, 0), 2755);
    EXPECT_EQ(mixFrameCount(44100, 2, 0), 5515);
    // Refilled to 125 ms: with 100 ms queued, 25 ms of frames.
    EXPECT_EQ(mixFrameCount(44100, 2, 8820), (1102 + 3) & ~4);
    EXPECT_EQ(mixFrameCount(44100, 2, 20000), 0);
}

TEST(ALMixer, GainsPanAndHeadroom)
{
    ALEngineRun e(44100, 4);
    ASSERT_TRUE(e.ok());
    ALVoice v = {};
    v.attr.spl = 1.0f;
    v.iface = 0;
    float g[4];
    struct Case {
        const char *name;
        int model;
        float x, y, headroom;
        float want[4];
    };
    const Case cases[] = {
        {"centre, default headroom", 1, 0, 0, 6, {64, 64, 0, 0}},
        {"hard right", 1, 1, 0, 6, {0, 64, 0, 0}},
        {"half left", 1, -0.5f, 0, 6, {64, 32, 0, 0}},
        {"headroom 0", 1, 0, 0, 0, {256, 256, 0, 0}},
        {"headroom 15", 1, 0, 0, 15, {8, 8, 0, 0}},
        {"quad, behind", 2, 0, -1, 6, {0, 0, 64, 64}},
        {"quad, front right", 2, 0.5f, 0.5f, 0, {128, 256, 64, 128}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gAL.ifs[0].model = c.model;
        gAL.headroom = c.headroom;
        v.attr.x = c.x;
        v.attr.y = c.y;
        computeVoiceGains(&v, g);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(g[k], c.want[k], 1e-3f * c.want[k] + 1e-4f) << k;
    }
    // An interface routed to outputs 3 and 4 is silent on a two-output
    // engine's two.
    gAL.ifs[0] = {1, 3, 4, 1, 2};
    v.attr.x = 0;
    computeVoiceGains(&v, g);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(g[1], 0.0f);
}

TEST(ALMixer, LowpassCoefficients)
{
    ALEngineRun e(44100, 2);
    ASSERT_TRUE(e.ok());
    auto coeffs = [](float cut) {
        ALVoice v = {};
        v.fcut = -1.0f;
        v.attr.lopass = cut;
        setLowpassCoefficients(&v);
        return std::vector<float>{v.a[1], v.a[2], v.a[3], v.b[0], v.b[1]};
    };
    EXPECT_EQ(coeffs(30.0f), coeffs(60.0f));
    EXPECT_EQ(coeffs(30000.0f), coeffs(0.4f * 44100.0f));
    EXPECT_NE(coeffs(1000.0f), coeffs(2000.0f));
    // Unit gain at DC, and a third-order Butterworth's -3 dB at the cut-off
    // (far below 1 kHz the coefficients' single precision shows in the DC
    // gain).
    for (float cut : {1000.0f, 4000.0f, 8000.0f}) {
        SCOPED_TRACE(cut);
        ALVoice v = {};
        v.fcut = -1.0f;
        v.attr.lopass = cut;
        setLowpassCoefficients(&v);
        EXPECT_NEAR((v.b[0] + v.b[1] + v.b[2] + v.b[3]) / (1 + v.a[1] + v.a[2] + v.a[3]), 1.0f, 1e-3f);
        const double w = 2 * M_PI * cut / 44100.0;
        std::complex<double> z = std::polar(1.0, -w), num = 0, den = 0, zk = 1;
        for (int k = 0; k < 4; k++) {
            num += static_cast<double>(v.b[k]) * zk;
            den += static_cast<double>(v.a[k]) * zk;
            zk *= z;
        }
        EXPECT_NEAR(std::abs(num / den), std::sqrt(0.5), 0.02);
    }
}

TEST(ALMixer, LoopStaysInsideItsBounds)
{
    ALEngineRun e(44100, 2);
    ASSERT_TRUE(e.ok());
    // Frames past the loop end are loud; they must never be heard.
    std::vector<int16_t> s(300, 0);
    for (int k = 201; k < 300; k++)
        s[static_cast<size_t>(k)] = 32767;
    int32_t n = 300;
    _ALSetWaveHdriv(0, TNP_W_FRAMES, &n);
    _ALSetWaveSam(0, 0, 0, 300, s.data());
    int32_t on = 1, loop[2] = {100, 200};
    _ALSetWaveHdriv(0, TNP_W_LOOP_TYPE, &on);
    _ALSetWaveHdriv(0, TNP_W_LOOP, loop);
    _ALSetPBend(1.5f);
    _ALTriggerVoice(0, 1);
    ALVoice &v = gAL.voices[0];
    ALWave *w = &gAL.waves[0];
    std::vector<int32_t> buf(2 * 1000, 0);
    mixVoiceStereo(&v, w, buf.data(), 1000);
    for (int32_t x : buf)
        EXPECT_EQ(x, 0);
    // The same walk by hand: the fraction carries across each jump.
    float pos = 0;
    for (int k = 0; k < 1000; k++) {
        float next = pos + 1.5f;
        if (std::trunc(next) >= 200.0f)
            next = 100.0f + (next - std::trunc(next));
        pos = next;
        ASSERT_LT(pos, 200.0f);
    }
    EXPECT_EQ(v.pos, pos);
    EXPECT_EQ(v.flags, AL_ACTIVE);
}

TEST(ALMixer, OneShotEndsAfterItsLastFrame)
{
    ALEngineRun e(44100, 2);
    ASSERT_TRUE(e.ok());
    int32_t n = 1000;
    _ALSetWaveHdriv(0, TNP_W_FRAMES, &n);
    _ALTriggerVoice(0, 1);
    ALVoice &v = gAL.voices[0];
    std::vector<int32_t> buf(600);
    const float after[] = {300, 600, 900, 1000};
    for (float p : after) {
        mixVoiceStereo(&v, &gAL.waves[0], buf.data(), 300);
        EXPECT_EQ(v.pos, p);
        EXPECT_EQ(v.flags & AL_ACTIVE, AL_ACTIVE);
    }
    EXPECT_EQ(gAL.active.load(), 1);
    mixVoiceStereo(&v, &gAL.waves[0], buf.data(), 300);
    EXPECT_EQ(v.flags, AL_ENDED);
    EXPECT_EQ(gAL.active.load(), 0);
    // A wave without samples ends at once.
    n = 0;
    _ALSetWaveHdriv(1, TNP_W_FRAMES, &n);
    _ALSetWave(1);
    _ALTriggerVoice(1, 1);
    e.passes(1);
    int32_t flags;
    _ALGetVoiceiv(1, TNP_V_STATE, &flags);
    EXPECT_EQ(flags, AL_ENDED);
}

// The levels a listener gets from whole passes of the mixer.
TEST(ALMixer, SettledLevels)
{
    struct Case {
        const char *name;
        int outputs;
        float x, y, headroom;
        int16_t sample;
        int voices;
        int32_t want[4];
    };
    const Case cases[] = {
        {"centre", 2, 0, 0, 6, 1000, 1, {64000, 64000}},
        {"half right", 2, 0.5f, 0, 6, 1000, 1, {32000, 64000}},
        {"headroom 0", 2, 0, 0, 0, 1000, 1, {256000, 256000}},
        {"quad from behind", 4, 0, -1, 6, 1000, 1, {0, 0, 64000, 64000}},
        {"two full-scale voices saturate", 2, 0, 0, 0, 32767, 2, {8388607, 8388607}},
        {"two full-scale negative voices", 2, 0, 0, 0, -32768, 2, {-8388608, -8388608}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ALEngineRun e(44100, c.outputs);
        ASSERT_TRUE(e.ok());
        constantWave(0, 4410, c.sample);
        _ALSetPropf(TNP_EP_HEADROOM, c.headroom);
        _ALSetPos(c.x, c.y, 0);
        for (int v = 0; v < c.voices; v++)
            _ALTriggerVoice(v, 1);
        const std::vector<int32_t> out = e.passes(4);
        ASSERT_GT(out.size(), 1000u * static_cast<size_t>(c.outputs));
        // The filter has settled well before the last frames. In single
        // precision its output circles one unit in the last place around the
        // input, and the mix truncates, so every other sample lands one
        // nearer zero; the level itself must still be reached.
        for (int k = 0; k < c.outputs; k++) {
            bool reached = false;
            for (size_t f = out.size() - 400; f < out.size(); f += static_cast<size_t>(c.outputs)) {
                const int32_t got = out[f + static_cast<size_t>(k)];
                reached = reached || got == c.want[k];
                ASSERT_TRUE(got == c.want[k] || (c.want[k] > 0 && got == c.want[k] - 1) ||
                            (c.want[k] < 0 && got == c.want[k] + 1))
                    << got << " at frame " << f / c.outputs << " output " << k;
            }
            EXPECT_TRUE(reached) << "output " << k << " never reaches " << c.want[k];
        }
    }
}

TEST(ALStreams, OutputStreamResamplesAndScales)
{
    ALEngineRun e(22050, 2);
    ASSERT_TRUE(e.ok());
    int32_t size = 1000;
    _ALSetFIFOPropiv(TNP_S_OUT_SIZE, &size);
    int32_t rate = 22050;
    _ALSetFIFOPropiv(TNP_S_OUT_RATE, &rate);
    const int16_t same[4] = {100, -200, 300, 400};
    _ALSetFIFOSam(2, 2, same);
    std::vector<int32_t> buf(2 * 10, 0);
    mixStreamStereo(buf.data(), 10);
    EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + 5), (std::vector<int32_t>{6400, -12800, 19200, 25600, 0}));

    // Half the engine's rate: two frames per input frame, the second
    // halfway between its neighbours.
    rate = 11025;
    _ALSetFIFOPropiv(TNP_S_OUT_RATE, &rate);
    const int16_t mono[3] = {100, 300, 500};
    _ALSetFIFOSam(3, 1, mono);
    std::fill(buf.begin(), buf.end(), 0);
    mixStreamStereo(buf.data(), 10);
    EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + 12),
              (std::vector<int32_t>{6400, 6400, 12800, 12800, 19200, 19200, 25600, 25600, 32000, 32000, 32000, 32000}));

    // Resizing: the same size changes nothing, 0 gives the memory back.
    int32_t v;
    _ALGetPropi(TNP_EP_FREE_MEMORY, &v);
    const int before = v;
    _ALSetFIFOPropiv(TNP_S_OUT_SIZE, &size);
    _ALGetPropi(TNP_EP_FREE_MEMORY, &v);
    EXPECT_EQ(v, before);
    size = 0;
    _ALSetFIFOPropiv(TNP_S_OUT_SIZE, &size);
    _ALGetPropi(TNP_EP_FREE_MEMORY, &v);
    EXPECT_EQ(v, before + 1000);
    // An absurd stream rate is refused.
    rate = 1;
    EXPECT_EQ(_ALSetFIFOPropiv(TNP_S_OUT_RATE, &rate), -1);
    _ALGetFIFOPropiv(TNP_S_OUT_RATE, &v);
    EXPECT_EQ(v, 11025);
}

TEST(ALStreams, InputStreamReadsWhatTheDeviceGave)
{
    ALEngineRun e(22050, 2);
    ASSERT_TRUE(e.ok());
    int32_t v = 4000;
    _ALSetFIFOPropiv(TNP_S_IN_SIZE, &v);
    v = 1;
    _ALSetFIFOPropiv(TNP_S_IN_RUNNING, &v);
    _ALSetFIFOPropiv(TNP_S_IN_RUNNING, &v);
    plAudioPort *in = plAudioMemFind("tnd-al0-in", 1);
    ASSERT_NE(in, nullptr);
    // 50 ms of stereo at a time: feed 100 ms, 3/4 alternating with -3/-4.
    std::vector<int16_t> s;
    for (int k = 0; k < 4410; k++) {
        s.push_back(k < 2205 ? 3 : -3);
        s.push_back(k < 2205 ? 4 : -4);
    }
    plAudioMemFeed(in, s.data(), static_cast<int>(s.size()));
    int n = 10;
    int16_t mono[10];
    ASSERT_EQ(_ALGetFIFOSam(&n, 1, mono), 10);
    for (int16_t m : mono)
        EXPECT_EQ(m, 3);
    n = 2195;
    std::vector<int16_t> skip(2 * 2195);
    ASSERT_EQ(_ALGetFIFOSam(&n, 2, skip.data()), 2195);
    n = 10;
    ASSERT_EQ(_ALGetFIFOSam(&n, 1, mono), 10);
    for (int16_t m : mono)
        EXPECT_EQ(m, -4);
    // More than the ring can hold is refused rather than waited for.
    n = 5000;
    EXPECT_EQ(_ALGetFIFOSam(&n, 2, skip.data()), 0);
    v = 0;
    _ALSetFIFOPropiv(TNP_S_IN_RUNNING, &v);
    EXPECT_EQ(plAudioMemFind("tnd-al0-in", 1), nullptr);
}

// With the mixer thread running: a writer that fills the output ring
// while nothing plays wakes the mixer, which drains it.
TEST(ALStreams, WriterWakesTheSleepingMixer)
{
    ALEngineRun e(22050, 2, true);
    ASSERT_TRUE(e.ok());
    PortDrainer drainer(e.port());
    std::vector<int16_t> s(2 * 6000, 7);
    // Without a ring there is nothing to wait for: the write is dropped at
    // once, and so is a read while the input does not run.
    EXPECT_EQ(_ALSetFIFOSam(6000, 2, s.data()), 0);
    int n = 10;
    EXPECT_EQ(_ALGetFIFOSam(&n, 2, s.data()), 0);
    EXPECT_EQ(n, 0);
    int32_t size = 2000;
    _ALSetFIFOPropiv(TNP_S_OUT_SIZE, &size);
    EXPECT_EQ(_ALSetFIFOSam(6000, 2, s.data()), 0);
}

// Waves resized and freed while the mixer plays them: the engine lock
// keeps the mixer off a wave while it changes (the sanitizer build checks
// that nothing is read after it was freed).
TEST(ALMixer, ResizingAPlayingWave)
{
    ALEngineRun e(22050, 2, true);
    ASSERT_TRUE(e.ok());
    PortDrainer drainer(e.port());
    constantWave(0, 20000, 500);
    for (int v = 0; v < 8; v++)
        _ALTriggerVoice(v, 1);
    for (int k = 0; k < 300; k++) {
        int32_t n = k % 3 == 0 ? 0 : 5000 + 50 * k;
        _ALSetWaveHdriv(0, TNP_W_FRAMES, &n);
        if (k % 10 == 0)
            _ALTriggerVoice(k % 8, 1);
    }
}

TEST(ALClock, CountsFromItsStart)
{
    EXPECT_EQ(_HSClockInit(), 0);
    const double a = _getClockSecs();
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 1.0);
    EXPECT_GE(_getClockSecs(), a);
}

} // namespace
