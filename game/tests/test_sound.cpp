// What the game plays, heard through the WAV file its sound server writes:
// the selection screen's song, the engine at idle and at full throttle
// (its level and its pitch), a burst of the guns and an explosion. The
// program runs in a forked child with the sound server it starts; a
// frame callback in its application process steps it from one stage to
// the next when the test asks, and the test marks where each stage lies
// in the file by the file's length. Levels are compared between stages of
// one run, never against fixed times.
#include "gamerun.h"

#include "airplane.h"
#include "guns.h"
#include "kskernel.h"
#include "tn.h"

#include <atomic>
#include <cmath>
#include <sys/mman.h>
#include <sys/stat.h>

namespace test_sound {

namespace {

using namespace gametest;

// What the test asks the game to do.
enum Stage { SELECT, PLAY, IDLE, FULL, GUNS, BLAST, QUIT };

struct Cells {
    std::atomic<int> loop{0};
    std::atomic<int> want{SELECT};
    std::atomic<int> songOn{0};  // the song was triggered
    std::atomic<int> started{0}; // the engine's start-up is over
    std::atomic<int> rounds{0};  // the aircraft has left
    std::atomic<int> blasts{0};
    // The stage the last frame of play held, and the throttle the engine's
    // sound was given by then: a busy machine runs few frames, so each
    // stage is heard from when the game has taken it up.
    std::atomic<int> held{SELECT};
    std::atomic<float> engine{0.0f};
};
Cells *cells;

// Each frame of the application process: holds the stage the test wants.
void eachFrame(void *, void *)
{
    const int want = cells->want.load();
    if (want == SELECT) {
        if (gApp->soundFlag && gApp->songToStart == 0)
            cells->songOn.store(1);
        return;
    }
    if (want == QUIT) {
        ksExit(0);
        return;
    }
    if (gApp->gameState != ZARVO_PLAY) {
        gApp->selection.level = 0; // nothing hurts the player
        gApp->playGame();
        return;
    }
    if (!gUserPlane)
        return;
    ksPlaneParameters *pp = gUserPlane->planeParams;
    cells->started.store(gUserPlane->started);
    cells->rounds.store(pp->rounds);
    pp->throttle = want == FULL ? 1.0f : 0.0f;
    // Full throttle against the chocks: the aircraft held where it stood,
    // so that only the throttle changes what is heard.
    static ksPosition *chocks = ksNewPos();
    if (want == IDLE)
        ksGetPos(gUserPlane->motion, chocks);
    else if (want == FULL)
        ksPos(gUserPlane->motion, chocks);
    if (want == GUNS && gApp->gunPair) {
        gApp->gunPair->trigger = 1;
        gApp->gunPair->triggerTime = gApp->now;
    }
    if (s_tnSound *engine = gUserPlane->sounds[ksAirPlane::SND_ENGINE])
        cells->engine.store(tnGetProp(engine, TN_SND_PBEND_FADE));
    cells->held.store(want);
    if (want == BLAST && cells->blasts.load() == 0) {
        // 60 m ahead of the aircraft, on the ground.
        const float h = pp->position[3] * static_cast<float>(M_PI / 180.0);
        float at[3] = {pp->position[0] - 60.0f * std::sin(h), pp->position[1] + 60.0f * std::cos(h),
                       pp->position[2]};
        gApp->createBigGroundExplosion(at);
        cells->blasts.store(1);
    }
}

// The WAV file the server writes as it plays: a 44-byte header (its sizes
// written only at the end), then 24-bit frames. Its length marks where the
// game is.
struct Recording {
    std::string path;

    size_t length() const
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    int channels() const { return static_cast<uint8_t>(slurp(path).substr(0, 44).c_str()[22]); }
    int rate() const
    {
        const std::string h = slurp(path).substr(0, 44);
        return h.size() == 44 ? static_cast<int>(tndtest::le32(h, 24)) : 0;
    }
    // The frames from `from` to `to` (file lengths), the channels mixed,
    // full scale 1.
    std::vector<double> between(size_t from, size_t to, int channels) const
    {
        const std::string s = slurp(path);
        const size_t frame = 3 * static_cast<size_t>(channels);
        std::vector<double> x;
        from = 44 + (std::max<size_t>(from, 44) - 44) / frame * frame;
        to = std::min(to, s.size());
        for (size_t at = from; at + frame <= to; at += frame) {
            double sum = 0;
            for (size_t b = at; b < at + frame; b += 3) {
                int v = static_cast<uint8_t>(s[b]) | static_cast<uint8_t>(s[b + 1]) << 8 |
                        static_cast<uint8_t>(s[b + 2]) << 16;
                if (v & 0x800000)
                    v -= 0x1000000;
                sum += v;
            }
            x.push_back(sum / channels / 8388608.0);
        }
        return x;
    }
};

double rms(const std::vector<double> &x)
{
    double s = 0;
    for (double v : x)
        s += v * v;
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

// The level of the loudest 50 ms: an event's, over what plays throughout.
double loudest(const std::vector<double> &x, double rate)
{
    const size_t n = static_cast<size_t>(0.05 * rate);
    double most = 0;
    for (size_t at = 0; at + n <= x.size(); at += n / 2)
        most = std::max(most, rms(std::vector<double>(x.begin() + static_cast<long>(at),
                                                      x.begin() + static_cast<long>(at + n))));
    return most;
}

// Through two one-pole filters at `hz`: low-pass, or what they take away.
std::vector<double> filtered(const std::vector<double> &x, double hz, double rate, bool high)
{
    const double a = 1 - std::exp(-2 * M_PI * hz / rate);
    double y1 = 0, y2 = 0;
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); i++) {
        y1 += a * (x[i] - y1);
        y2 += a * (y1 - y2);
        out[i] = high ? x[i] - y2 : y2;
    }
    return out;
}

// The strongest line from `lo` to `hi` Hz (Goertzel, 0.5 Hz steps, Hann
// window): its frequency and its amplitude.
struct Line {
    double hz = 0, amplitude = 0;
};
Line strongest(const std::vector<double> &x, double lo, double hi, double rate)
{
    Line best;
    std::vector<double> w(x.size());
    for (size_t i = 0; i < x.size(); i++)
        w[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(x.size())));
    for (double f = lo; f <= hi; f += 0.5) {
        const double c = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0, s2 = 0;
        for (double v : w) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The window halves a line's amplitude.
        const double a = 4 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / static_cast<double>(x.size());
        if (a > best.amplitude)
            best = {f, a};
    }
    return best;
}

} // namespace

TEST(GameSound, SongEngineGunsAndExplosionsAreHeard)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    RunCopy rc;
    Recording wav{rc.dir + "/tnd-al0.wav"};
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [] {
        _zarvoLoopHook([] {
            arenasAreRoots();
            ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, eachFrame, nullptr);
            cells->loop.store(1);
        });
    });
    ASSERT_TRUE(waitFor(120, [] { return cells->loop.load() != 0; })) << rc.out();
    const std::vector<pid_t> processes = pftest::descendants(child);

    // The selection screen: the song.
    ASSERT_TRUE(waitFor(60, [] { return cells->songOn.load() != 0; })) << "the song was never started\n" << rc.out();
    ASSERT_TRUE(waitFor(120, [&] { return wav.length() >= 44; })) << "the server opened no WAV file";
    const int rate = wav.rate(), channels = wav.channels();
    ASSERT_GT(rate, 0);
    ASSERT_GT(channels, 0);
    const size_t frameBytes = 3 * static_cast<size_t>(channels);
    // The file grows by `seconds` of sound from now: the stretch's ends.
    auto stretch = [&](double seconds) {
        const size_t from = wav.length();
        const size_t bytes = static_cast<size_t>(seconds * rate) * frameBytes;
        // The server writes only while something plays: a file that does
        // not grow heard nothing.
        EXPECT_TRUE(waitFor(120, [&] { return wav.length() >= from + bytes; })) << "nothing was played";
        return std::make_pair(from, wav.length());
    };
    // A stage's sound: what was written while it held, less its first
    // moments (what the server had queued before the change).
    auto heard = [&](std::pair<size_t, size_t> s) {
        const size_t skip = static_cast<size_t>(0.1 * rate) * frameBytes;
        return wav.between(s.first + skip, s.second, channels);
    };
    const std::vector<double> song = heard(stretch(2.0));

    // Play, at idle until the engine's start-up is over; the guns and the
    // explosion while the aircraft stands, full throttle last.
    cells->want.store(PLAY);
    ASSERT_TRUE(waitFor(120, [] { return cells->started.load() != 0; })) << "the start-up never ended\n" << rc.out();
    // The engine at idle again (its throttle followed down) before a calm
    // is heard, the guns firing before they are.
    auto idleAgain = [] {
        cells->want.store(IDLE);
        return waitFor(120, [] { return cells->held.load() == IDLE && cells->engine.load() < 0.01f; });
    };
    ASSERT_TRUE(idleAgain()) << "the engine never came to idle";
    const std::vector<double> idle = heard(stretch(1.5));
    const int rounds = cells->rounds.load();
    cells->want.store(GUNS);
    ASSERT_TRUE(waitFor(120, [&] { return cells->rounds.load() < rounds; })) << "the guns did not fire";
    // Each change is heard over a few stretches at most (bounded): on a
    // busy machine what the game asked for can reach the file after the
    // stretch that follows the change. The guns go on firing until their
    // cracks are heard over the calm.
    std::vector<double> guns;
    const double calmHigh = rms(filtered(idle, 1500, rate, true));
    for (int tries = 0; tries < 8; tries++) {
        guns = heard(stretch(1.5));
        if (rms(filtered(guns, 1500, rate, true)) > 2.0 * calmHigh)
            break;
    }
    // Until the last burst has died away: its second half is a second calm.
    ASSERT_TRUE(idleAgain());
    const std::pair<size_t, size_t> after = stretch(1.0);
    const std::vector<double> calmAgain = heard({(after.first + after.second) / 2, after.second});
    // Another explosion each time one was not heard over the calm.
    std::vector<double> blast;
    for (int tries = 0; tries < 4; tries++) {
        cells->blasts.store(0);
        cells->want.store(BLAST);
        ASSERT_TRUE(waitFor(120, [] { return cells->blasts.load() != 0; }));
        blast = heard(stretch(1.5));
        if (loudest(blast, rate) > 2.0 * rms(idle))
            break;
    }
    ASSERT_TRUE(idleAgain());
    stretch(1.0);
    cells->want.store(FULL);
    ASSERT_TRUE(waitFor(120, [] { return cells->held.load() == FULL && cells->engine.load() > 0.99f; }))
        << "the throttle never reached the engine";
    // Full throttle held until the engine is heard louder and higher: its
    // firing rate, its strongest low line.
    const Line idleLine = strongest(idle, 20, 200, rate);
    std::vector<double> full;
    Line fullLine;
    for (int tries = 0; tries < 8; tries++) {
        full = heard(stretch(1.5));
        fullLine = strongest(full, 20, 200, rate);
        if (fullLine.amplitude > 1.5 * idleLine.amplitude && fullLine.hz > 1.5 * idleLine.hz)
            break;
    }
    cells->want.store(QUIT);
    EXPECT_EQ(ended(child, processes), 0) << rc.out();

    const double songLevel = rms(song);
    // The calm's band is the quieter of two calms: the world goes on around
    // the standing aircraft, and a flak burst nearby may fall into either.
    const double idleHigh = std::min(rms(filtered(idle, 1500, rate, true)), rms(filtered(calmAgain, 1500, rate, true)));
    const double gunsHigh = rms(filtered(guns, 1500, rate, true));
    // The calm's level over its whole stretch: on a loaded machine the server
    // may write a short burst of what it had queued into any stretch, and a
    // loudest 50 ms of the calm would be that burst.
    const double calmLevel = rms(idle), blastLevel = loudest(blast, rate);
    char figures[512];
    snprintf(figures, sizeof figures,
             "song %.4f; engine %.1f Hz at %.4f idle, %.1f Hz at %.4f full; above 1.5 kHz %.4f idle, %.4f "
             "with the guns; %.4f before the explosion, its loudest 50 ms %.4f",
             songLevel, idleLine.hz, idleLine.amplitude, fullLine.hz, fullLine.amplitude, idleHigh, gunsHigh,
             calmLevel, blastLevel);
    SCOPED_TRACE(figures);
    // The song: well above silence (a sink with nothing playing writes 0).
    EXPECT_GT(songLevel, 0.01);
    // Full throttle: the engine louder and higher than at idle.
    EXPECT_GT(fullLine.amplitude, 1.5 * idleLine.amplitude);
    EXPECT_GT(fullLine.hz, 1.5 * idleLine.hz);
    // The guns' cracks above 1.5 kHz, the explosion over everything.
    EXPECT_GT(gunsHigh, 2.0 * idleHigh);
    EXPECT_GT(blastLevel, 2.0 * calmLevel);
    munmap(cells, sizeof(Cells));
}

} // namespace test_sound
