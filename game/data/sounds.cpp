// The game's sounds, synthesised: sine and square tones, filtered noise and
// envelopes, from a seeded generator, written with libaudiofile as 16-bit
// mono AIFF. The sounds the game keeps running carry a forward sustain
// loop whose end runs smoothly into its beginning; the rest play once.
#include "media.h"

#include "names.h"

#include <algorithm>
#include <audiofile.h>
#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = zdSoundRate;

int frames(double seconds)
{
    return static_cast<int>(std::lround(seconds * kRate));
}

double sine(double phase)
{
    return std::sin(2 * kPi * phase);
}

// A square wave with its corners rounded, so it does not alias harshly.
double square(double phase, double hardness = 4)
{
    return std::tanh(hardness * sine(phase));
}

// Chamberlin's state-variable filter: low-, band- and high-pass at once.
struct Svf {
    double f = 0, q = 1, low = 0, band = 0, high = 0;
    Svf(double hz, double damping) : q(damping) { tune(hz); }
    void tune(double hz) { f = 2 * std::sin(kPi * std::min(hz, kRate / 6) / kRate); }
    void step(double x)
    {
        low += f * band;
        high = x - low - q * band;
        band += f * high;
    }
};

// One-pole low-pass.
struct Smooth {
    double a, y = 0;
    explicit Smooth(double hz) : a(1 - std::exp(-2 * kPi * hz / kRate)) {}
    double operator()(double x) { return y += a * (x - y); }
};

// Attack, then exponential decay with time constant `tau`.
double strike(double t, double attack, double tau)
{
    if (t < 0)
        return 0;
    return t < attack ? t / attack : std::exp(-(t - attack) / tau);
}

using Render = std::function<void(std::vector<double> &x, zdRng &rng)>;

// A piston engine: a rounded square at the firing rate over its octave,
// and noise gated by each firing. `hz` is the firing rate, `dull` how
// much the distance takes off the top.
void engine(std::vector<double> &x, zdRng &rng, double hz, double dull)
{
    Svf body(hz * 6, 0.6);
    Smooth far(dull);
    double phase = 0;
    for (double &s : x) {
        phase += hz / kRate;
        const double beat = std::pow(0.5 + 0.5 * sine(phase), 6);
        body.step(rng.signedUnit() * beat);
        s = far(0.45 * square(phase, 3) + 0.25 * sine(2 * phase) + 1.4 * body.band);
    }
}

// The tune of the selection screen: a short march, square lead over a
// sine bass, eighth notes of 0.2 s. MIDI note numbers; 0 rests.
constexpr int kMelody[32] = {67, 72, 76, 79, 76, 72, 74, 76, 77, 74, 71, 74, 72, 76, 67, 0,
                             69, 72, 77, 81, 79, 76, 72, 76, 74, 77, 71, 74, 72, 0,  72, 0};
constexpr int kBass[16] = {48, 48, 43, 43, 43, 43, 48, 48, 41, 41, 48, 48, 43, 43, 48, 48};
constexpr double kEighth = 0.2;

double midiHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

void song(std::vector<double> &x, zdRng &)
{
    const int eighth = frames(kEighth);
    for (size_t i = 0; i < x.size(); i++) {
        const int n = static_cast<int>(i) / eighth;
        const double t = static_cast<double>(static_cast<int>(i) % eighth) / kRate;
        // Each note fades out over its last 30 ms, so the loop's turn is silent.
        const double tail = std::min(1.0, (kEighth - t) / 0.03);
        double s = 0;
        if (n < 32 && kMelody[n]) {
            const double env = std::min(1.0, t / 0.005) * (0.55 + 0.45 * std::exp(-t / 0.06)) * tail;
            s += 0.35 * env * square(midiHz(kMelody[n]) * t, 2.5);
        }
        const int b = n / 2;
        if (b < 16) {
            const double tb = t + (n % 2) * kEighth;
            const double env = std::min(1.0, tb / 0.01) * std::exp(-tb / 0.3) * (n % 2 ? tail : 1.0);
            s += 0.5 * env * sine(midiHz(kBass[b]) * tb);
        }
        x[i] = s;
    }
}

// A burst of low-passed noise over a falling thump.
void blast(std::vector<double> &x, zdRng &rng, size_t at, double tau, double thumpHz, double gain)
{
    Svf rumble(900, 0.8);
    double phase = 0;
    for (size_t i = at; i < x.size(); i++) {
        const double t = static_cast<double>(i - at) / kRate;
        const double env = strike(t, 0.004, tau);
        rumble.tune(900 * std::exp(-t / (2 * tau)) + 120);
        rumble.step(rng.signedUnit());
        phase += thumpHz * std::exp(-t / tau) / kRate;
        x[i] += gain * env * (1.2 * rumble.low + 0.6 * sine(phase));
    }
}

// Drives a sound into a soft clip: its quieter stretches come up towards
// its peaks. A blast rendered as it decays is mostly far below its first
// crack, and heard beside a steady engine it would seem weak.
void saturate(std::vector<double> &x, double drive)
{
    double peak = 1e-9;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    for (double &v : x)
        v = std::tanh(drive * v / peak);
}

struct Recipe {
    const char *name;
    double seconds;
    double loopFrom; // seconds; the loop runs from here to the end
    double crossfade; // seconds of the loop's end blended into what leads into its start
    uint64_t seed;
    Render render;
};

const std::vector<Recipe> &recipes()
{
    static const std::vector<Recipe> v = {
        {"Engine", 0.2, 0, 0.05, 0xe1,
         [](std::vector<double> &x, zdRng &r) { engine(x, r, 50, 2500); }},
        {"OpponentEngine", 0.4, 0, 0.08, 0xe2,
         [](std::vector<double> &x, zdRng &r) { engine(x, r, 65, 900); }},
        {"EngineWhine", 0.25, 0, 0.06, 0xe3,
         [](std::vector<double> &x, zdRng &r) {
             double p = 0;
             for (double &s : x) {
                 p += 440 / kRate;
                 s = 0.5 * sine(p) + 0.25 * square(2 * p, 2) + 0.05 * r.signedUnit();
             }
         }},
        {"EngineStartup", 2.0, 1.5, 0.1, 0xe4,
         [](std::vector<double> &x, zdRng &r) {
             // Coughs that quicken into a steady run from 1.5 s.
             std::vector<double> run(x.size());
             engine(run, r, 50, 2500);
             double phase = 0;
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 const double rate = t < 1.5 ? 4 + 46 * std::pow(t / 1.5, 2) : 50;
                 phase += rate / kRate;
                 const double catchUp = t < 1.5 ? std::pow(0.5 + 0.5 * sine(phase), 1 + 8 * (1.5 - t)) : 1;
                 x[i] = run[i] * catchUp * std::min(1.0, 0.3 + t);
             }
         }},
        {"Wind", 2.0, 0, 0.25, 0xa1,
         [](std::vector<double> &x, zdRng &r) {
             Svf gust(600, 0.3);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 gust.tune(500 + 250 * sine(t / 2.0) + 120 * sine(t + 0.3));
                 gust.step(r.signedUnit());
                 x[i] = gust.band * (0.8 + 0.2 * sine(t / 2.0));
             }
         }},
        {"Train", 1.5, 0, 0.1, 0x71,
         [](std::vector<double> &x, zdRng &r) {
             // Four chuffs a second over a rumble, and the rails' clack.
             Svf chuff(1400, 0.7);
             Smooth rumble(150);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 const double beat = std::fmod(t, 0.25);
                 const double clack = std::fmod(t, 0.75);
                 chuff.step(r.signedUnit());
                 x[i] = chuff.band * strike(beat, 0.01, 0.06) * 1.5 + 1.5 * rumble(r.signedUnit()) +
                        0.4 * strike(clack, 0.001, 0.01) * sine(900 * t) + 0.2 * square(55 * t, 2);
             }
         }},
        {"Blimp", 1.0, 0, 0.1, 0xb1,
         [](std::vector<double> &x, zdRng &r) {
             Smooth hush(300);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 x[i] = 0.45 * sine(80 * t) + 0.25 * sine(120 * t) + 0.1 * square(40 * t, 2) + 0.8 * hush(r.signedUnit());
             }
         }},
        {"Ship", 1.5, 0, 0.15, 0x51,
         [](std::vector<double> &x, zdRng &r) {
             // A slow engine's thud and the wash along the hull.
             Svf wash(350, 0.5);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 wash.tune(300 + 80 * sine(t / 1.5));
                 wash.step(r.signedUnit());
                 x[i] = 0.5 * strike(std::fmod(t, 0.375), 0.01, 0.08) * sine(42 * t) + 1.2 * wash.low * 0.6 +
                        0.15 * sine(84 * t);
             }
         }},
        {"SelectionSong", 32 * kEighth, 0, 0, 0x5e, song},
        {"MachGun", 0.3, -1, 0, 0x61,
         [](std::vector<double> &x, zdRng &r) {
             // Four shots.
             Svf crack(2500, 0.6);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 const double shot = std::fmod(t, 0.075);
                 crack.step(r.signedUnit());
                 x[i] = strike(shot, 0.001, 0.012) * (crack.band * 1.5 + 0.6 * sine(120 * shot));
             }
         }},
        {"SmallExplosion", 0.8, -1, 0, 0x62,
         [](std::vector<double> &x, zdRng &r) {
             blast(x, r, 0, 0.18, 70, 1.0);
             saturate(x, 3);
         }},
        {"BigExplosion", 1.6, -1, 0, 0x63,
         [](std::vector<double> &x, zdRng &r) {
             blast(x, r, 0, 0.4, 45, 1.0);
             saturate(x, 3);
         }},
        {"TripleExplosion", 2.0, -1, 0, 0x64,
         [](std::vector<double> &x, zdRng &r) {
             blast(x, r, 0, 0.3, 50, 1.0);
             blast(x, r, static_cast<size_t>(frames(0.45)), 0.3, 55, 0.8);
             blast(x, r, static_cast<size_t>(frames(0.9)), 0.35, 45, 1.0);
             saturate(x, 3);
         }},
        {"Flak", 0.7, -1, 0, 0x65,
         [](std::vector<double> &x, zdRng &r) {
             // A sharp crack, then a short boom.
             Svf crack(4000, 0.5);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 crack.step(r.signedUnit());
                 x[i] = crack.high * strike(t, 0.001, 0.015);
             }
             blast(x, r, static_cast<size_t>(frames(0.01)), 0.12, 90, 0.8);
             saturate(x, 3);
         }},
        {"HitMe", 0.25, -1, 0, 0x66,
         [](std::vector<double> &x, zdRng &r) {
             // Metal struck: partials that are no harmonics of one another.
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 x[i] = strike(t, 0.001, 0.07) * (0.5 * sine(523 * t) + 0.3 * sine(1371 * t) + 0.2 * sine(2213 * t)) +
                        0.4 * strike(t, 0.0005, 0.004) * r.signedUnit();
             }
         }},
        {"Scream", 1.2, -1, 0, 0x67,
         [](std::vector<double> &x, zdRng &r) {
             // A falling whistle with a waver.
             double p = 0;
             Svf air(1800, 0.4);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 const double hz = 1200 * std::exp(-t * 1.15) * (1 + 0.02 * sine(6 * t));
                 p += hz / kRate;
                 air.step(r.signedUnit());
                 x[i] = std::min(1.0, t / 0.05) * std::min(1.0, (1.2 - t) / 0.2) * (0.6 * sine(p) + 0.2 * air.band);
             }
         }},
        {"Sinking", 2.0, -1, 0, 0x68,
         [](std::vector<double> &x, zdRng &r) {
             // Low water noise and bubbles rising in pitch.
             Smooth water(400);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 x[i] = 1.5 * water(r.signedUnit()) * std::min(1.0, (2.0 - t) / 0.5);
             }
             for (int b = 0; b < 24; b++) {
                 const size_t at = static_cast<size_t>(frames(0.08 * b + 0.02 * (1 + r.signedUnit())));
                 const double hz = 300 + 200 * (1 + r.signedUnit());
                 double p = 0;
                 for (size_t i = at; i < x.size() && i < at + static_cast<size_t>(frames(0.06)); i++) {
                     const double t = static_cast<double>(i - at) / kRate;
                     p += hz * (1 + 8 * t) / kRate;
                     x[i] += 0.3 * strike(t, 0.003, 0.02) * sine(p);
                 }
             }
         }},
        {"EngineOutOfFuel", 1.5, -1, 0, 0x69,
         [](std::vector<double> &x, zdRng &r) {
             // The engine coughs, slows and stops.
             double phase = 0, gate = 0;
             Svf body(300, 0.6);
             for (size_t i = 0; i < x.size(); i++) {
                 const double t = static_cast<double>(i) / kRate;
                 const double hz = 50 * std::exp(-t * 1.4);
                 phase += hz / kRate;
                 gate += 3.0 / kRate;
                 const double cough = (std::fmod(gate, 1.0) < 0.6) ? 1.0 : 0.15;
                 const double beat = std::pow(0.5 + 0.5 * sine(phase), 6);
                 body.step(r.signedUnit() * beat);
                 x[i] = cough * std::exp(-t * 1.8) * (0.45 * square(phase, 3) + 1.4 * body.band);
             }
         }},
    };
    return v;
}

const Recipe *recipe(const std::string &name)
{
    for (const Recipe &r : recipes())
        if (name == r.name)
            return &r;
    return nullptr;
}

zdWaveInfo info(const Recipe &r)
{
    const int n = frames(r.seconds);
    const bool loops = r.loopFrom >= 0;
    return {r.name, n, loops, loops ? frames(r.loopFrom) : 0, loops ? n : 0};
}

// The wave's samples: rendered with room for the crossfade, the loop's
// last stretch blended into what leads into its start (a one-shot's faded
// out), scaled to a common peak.
std::vector<int16_t> synthesise(const Recipe &r)
{
    const zdWaveInfo w = info(r);
    const int fade = w.loops ? frames(r.crossfade) : 0;
    // A loop from the very start needs a lead-in to blend with.
    const int pre = std::max(0, fade - w.loopBegin);
    std::vector<double> x(static_cast<size_t>(pre + w.frames));
    zdRng rng{r.seed};
    r.render(x, rng);
    const int b = pre + w.loopBegin, e = pre + w.loopEnd;
    for (int i = 0; i < fade; i++) {
        const double a = (i + 0.5) / fade;
        x[static_cast<size_t>(e - fade + i)] =
            x[static_cast<size_t>(e - fade + i)] * (1 - a) + x[static_cast<size_t>(b - fade + i)] * a;
    }
    // A one-shot ends in silence, whatever its last sample was.
    if (!w.loops)
        for (int i = 0, n = std::min(frames(0.005), w.frames); i < n; i++)
            x[x.size() - 1 - static_cast<size_t>(i)] *= static_cast<double>(i) / n;
    double peak = 1e-9;
    for (size_t i = static_cast<size_t>(pre); i < x.size(); i++)
        peak = std::max(peak, std::fabs(x[i]));
    std::vector<int16_t> s(static_cast<size_t>(w.frames));
    for (size_t i = 0; i < s.size(); i++)
        s[i] = static_cast<int16_t>(std::lround(x[i + static_cast<size_t>(pre)] / peak * 26000));
    return s;
}

bool writeAiff(zdSink &out, const std::string &rel, const zdWaveInfo &w, const std::vector<int16_t> &s)
{
    const std::string path = out.path(rel);
    if (path.empty())
        return false;
    AFfilesetup setup = afNewFileSetup();
    afInitFileFormat(setup, AF_FILE_AIFF);
    afInitChannels(setup, AF_DEFAULT_TRACK, 1);
    afInitRate(setup, AF_DEFAULT_TRACK, zdSoundRate);
    afInitSampleFormat(setup, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 16);
    // An AIFF instrument has a sustain and a release loop, each between
    // two markers; only the sustain loop of a running sound plays.
    int marks[2] = {1, 2}, inst = AF_DEFAULT_INST, loops[2] = {1, 2};
    afInitMarkIDs(setup, AF_DEFAULT_TRACK, marks, 2);
    afInitMarkName(setup, AF_DEFAULT_TRACK, 1, "loop begin");
    afInitMarkName(setup, AF_DEFAULT_TRACK, 2, "loop end");
    afInitInstIDs(setup, &inst, 1);
    afInitLoopIDs(setup, AF_DEFAULT_INST, loops, 2);
    AFfilehandle h = afOpenFile(path.c_str(), "w", setup);
    afFreeFileSetup(setup);
    if (h == AF_NULL_FILEHANDLE)
        return out.fail(rel);
    afSetVirtualByteOrder(h, AF_DEFAULT_TRACK,
                          __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? AF_BYTEORDER_BIGENDIAN : AF_BYTEORDER_LITTLEENDIAN);
    bool ok = afWriteFrames(h, AF_DEFAULT_TRACK, s.data(), static_cast<int>(s.size())) == static_cast<int>(s.size());
    afSetInstParamLong(h, AF_DEFAULT_INST, AF_INST_SUSLOOPID, 1);
    afSetInstParamLong(h, AF_DEFAULT_INST, AF_INST_RELLOOPID, 2);
    for (int loop : loops) {
        afSetLoopMode(h, AF_DEFAULT_INST, loop, loop == 1 && w.loops ? AF_LOOP_MODE_FORW : AF_LOOP_MODE_NOLOOP);
        afSetLoopStart(h, AF_DEFAULT_INST, loop, 1);
        afSetLoopEnd(h, AF_DEFAULT_INST, loop, 2);
    }
    afSetMarkPosition(h, AF_DEFAULT_TRACK, 1, w.loops ? w.loopBegin : 0);
    afSetMarkPosition(h, AF_DEFAULT_TRACK, 2, w.loops ? w.loopEnd : w.frames);
    ok = afCloseFile(h) == 0 && ok;
    if (!ok)
        return out.fail(rel);
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        out.counted(static_cast<uint64_t>(st.st_size));
    return true;
}

} // namespace

const std::vector<zdWaveInfo> &zdWaves()
{
    static const std::vector<zdWaveInfo> v = [] {
        std::vector<zdWaveInfo> r;
        for (const zdSound &s : zdSounds())
            if (const Recipe *rc = recipe(s.name))
                r.push_back(info(*rc));
        return r;
    }();
    return v;
}

bool zdGenSounds(zdSink &out)
{
    for (const zdSound &s : zdSounds()) {
        const std::string rel = "sounds/" + s.name + ".aiff";
        const Recipe *r = recipe(s.name);
        // A sound the game keeps running must loop, and only such a one.
        if (!r || (r->loopFrom >= 0) != s.loops)
            return out.fail(rel);
        if (!writeAiff(out, rel, info(*r), synthesise(*r)))
            return false;
    }
    return out.failed().empty();
}
