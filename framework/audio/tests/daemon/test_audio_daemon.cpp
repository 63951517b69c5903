// The audio module against the real sound server: its AL engine writes
// what it plays to a WAV file, read back here with sox. A time rule plays
// a 2-s tone at run time 1 and again at 6, each released when its wave
// has played once.
#include "audtest.h"
#include "tndtest.h"

#include <chrono>
#include <cmath>

using namespace audtest;

namespace {
constexpr int kRate = 44100;

// The RMS of the left channel over each 0.1 s of the file, through sox
// as raw signed 32-bit samples.
std::vector<double> rmsPerTenth(const std::string &wav, const std::string &dir)
{
    const std::string raw = dir + "/out.raw";
    tndtest::shell("sox '" + wav + "' -t raw -e signed -b 32 -L -c 1 '" + raw + "' remix 1 2>&1");
    const std::string bytes = tndtest::readFile(raw);
    std::vector<int32_t> v(bytes.size() / 4);
    memcpy(v.data(), bytes.data(), v.size() * 4);
    std::vector<double> out;
    const size_t step = kRate / 10;
    for (size_t at = 0; at + step <= v.size(); at += step) {
        double sum = 0;
        for (size_t i = at; i < at + step; i++)
            sum += static_cast<double>(v[i]) * v[i];
        out.push_back(std::sqrt(sum / static_cast<double>(step)) / 2147483648.0);
    }
    return out;
}

double realNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void timeRuleIsHeard()
{
    tndtest::Daemon d("AL:" + tndtest::source("tnd.config") + ",-II");
    ASSERT_EQ(tndtest::shell("sox -n -r 44100 -b 16 -c 1 '" + d.dir() + "/tone.aiff' synth 2 sine 440 vol 0.5 "
                             "2>&1 && echo ok"),
              "ok\n");
    const std::string adf = "system { audioEnabled 1; }\n"
                            "tnEngine e { index on; indexValue 0; tndhost \"127.0.0.1:" +
                            std::to_string(d.port()) +
                            "\"; }\n"
                            "tnChannel c { model 1; voices 4; engine e; }\n"
                            "scene sc { sound tone; }\n"
                            "observer o { scene sc; tnChannel c; modelflags 40; }\n"
                            "tnSound tone { wave \"tone.aiff\"; spl 100; position 0 5 0 0 0 0;"
                            " triggerInfo 2 1.0 0 0 5.0; releaseInfo 1 0 0 0; }\n";
    startProgram(adf);
    tnAddFilePath(d.dir().c_str());
    ASSERT_TRUE(tndtest::eventually([&] { return !d.engines().empty(); })) << d.log();
    std::string out = kstest::captureStdout([] { configure(); });
    audSound *tone = audSound::findSound("tone");
    ASSERT_NE(tone, nullptr) << out;
    EXPECT_EQ(tone->looping, 0) << out;
    EXPECT_NEAR(tone->duration, 2.0, 0.01) << out;

    static double start;
    start = realNow();
    _ksTimeHook([] { return realNow() - start; });
    _ksResetTimer();
    while (_ksGetRunTime() < 9.0) {
        gAudio->updateAudio();
        usleep(20000);
    }
    const std::vector<double> rms = rmsPerTenth(d.wav(0), d.dir());
    std::string tenths;
    for (double r : rms)
        tenths += r >= 0.01 ? '#' : r >= 0.001 ? '+' : '.';
    SCOPED_TRACE("tenths of the file, # tone, + faint, . silent: " + tenths);
    // The bursts: runs of tenths with the tone in them.
    std::vector<std::pair<size_t, size_t>> bursts;
    for (size_t i = 0; i < rms.size(); i++) {
        if (rms[i] < 0.01)
            continue;
        if (bursts.empty() || bursts.back().second + 1 < i)
            bursts.push_back({i, i});
        else
            bursts.back().second = i;
    }
    ASSERT_EQ(bursts.size(), 2u) << out;
    for (const auto &b : bursts) {
        const double seconds = static_cast<double>(b.second - b.first + 1) / 10.0;
        EXPECT_NEAR(seconds, 2.0, 0.25);
    }
    EXPECT_NEAR(static_cast<double>(bursts[1].first - bursts[0].first) / 10.0, 5.0, 0.3);
    // Silence between them.
    for (size_t i = bursts[0].second + 3; i + 2 < bursts[1].first; i++)
        EXPECT_LT(rms[i], 0.001) << "tenth " << i;
}
} // namespace

TEST(AudioDaemon, TimeRuleIsHeardAndReleased)
{
    ASSERT_NE(tndtest::shell("command -v sox"), "") << "sox is needed; scripts/bootstrap installs it";
    EXPECT_TRUE(inFreshProgram(timeRuleIsHeard));
}
