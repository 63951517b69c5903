// A moving sound scene played through tnd: a drone circles the listener,
// panned and rising and falling in pitch, and a click sounds every 2 s.
// The waves are made here and loaded through the library's configuration.
#include "ksbase.h"
#include "options.h"
#include "tmpdir.h"
#include "tn.h"

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr double kPi = 3.14159265358979;
constexpr int kRate = 44100;

// The signal that asked the demo to end (Ctrl-C, TERM, a closing
// terminal), or 0: the frames stop, the waves and their folder are
// removed, and the demo then ends by that signal.
volatile sig_atomic_t stopSignal = 0;

void catchStop()
{
    struct sigaction sa {};
    sa.sa_handler = [](int sig) { stopSignal = sig; };
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

void usage()
{
    fprintf(stderr, "usage: sound_demo [--tnd host:port] [--seconds N] [file.adf]\n");
}

// Fills a wave and writes it into `dir`.
bool makeWave(const char *name, const std::vector<int16_t> &samples, bool loop, const std::string &dir)
{
    void *w = tnFindWav(name);
    if (!w) {
        fprintf(stderr, "sound_demo: the ADF names no wave \"%s\"\n", name);
        return false;
    }
    const int n = static_cast<int>(samples.size());
    tnProp(w, 1, static_cast<float>(n));
    tnProp(w, 5, kRate);
    tnPutWavSam(w, 0, 0, n, samples.data());
    tnProp(w, 4, loop ? 1.0f : 0.0f);
    tnWavLoopPts(w, 0, 0, n);
    if (tnSaveWav(w, dir.c_str()) != 0) {
        fprintf(stderr, "sound_demo: %s could not be written into %s\n", name, dir.c_str());
        return false;
    }
    return true;
}

// One second of a 110 Hz tone with a few harmonics: a whole number of
// periods, so it loops without a seam.
std::vector<int16_t> drone()
{
    std::vector<int16_t> s(kRate);
    for (int i = 0; i < kRate; i++) {
        const double t = static_cast<double>(i) / kRate;
        const double v = 0.5 * sin(2 * kPi * 110 * t) + 0.25 * sin(2 * kPi * 220 * t) + 0.12 * sin(2 * kPi * 330 * t);
        s[static_cast<size_t>(i)] = static_cast<int16_t>(v * 16000);
    }
    return s;
}

// A decaying 2 kHz burst, 120 ms long: the voice is released once the
// burst has ended by the frames' clock, and a shorter one is lost whenever
// a stalled demo sends its trigger and release in one burst of frames.
std::vector<int16_t> click()
{
    const int n = kRate * 12 / 100;
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / kRate;
        s[static_cast<size_t>(i)] = static_cast<int16_t>(20000 * exp(-t * 40) * sin(2 * kPi * 2000 * t));
    }
    return s;
}

// The voices of engine 0 that play, as the server holds them.
void printVoices(double t)
{
    void *eng = tnGetEng(0);
    printf("t=%5.1f s:", t);
    int shown = 0;
    for (int v = 0; v < tnGetNumEngVoice(eng); v++) {
        int state = 0;
        if (!tnEngVoiceInUse(eng, v) || tnGetVDefiv(v, 6, &state) != 0 || !(state & 1))
            continue;
        float level = 0, bend = 0, pos[3] = {0, 0, 0};
        tnGetVDeffv(v, 1, &level);
        tnGetVDeffv(v, 2, &bend);
        tnGetVDeffv(v, 4, pos);
        printf("  voice %d: level %.3f bend %.3f pos (%.2f, %.2f, %.2f)", v, level, bend, pos[0], pos[1], pos[2]);
        shown++;
    }
    printf(shown ? "\n" : "  no voice plays\n");
    fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    const char *adf = "demos/data/sound_demo.adf";
    const char *tnd = nullptr;
    double seconds = 20;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--tnd") == 0) {
            if (!(tnd = plOptText("sound_demo", argc, argv, &i)))
                return 2;
        } else if (strcmp(argv[i], "--seconds") == 0) {
            if (!plOptReal("sound_demo", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else if (argv[i][0] != '-') {
            adf = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    ksInitUtil();
    if (tnInitSys() != 0) {
        fprintf(stderr, "sound_demo: the sound library did not start\n");
        return 1;
    }
    ksAddScanFile(adf);
    const int scanned = ksDoScan(nullptr);
    ksCloseScan();
    if (scanned != 0) {
        fprintf(stderr, "sound_demo: %s could not be read\n", adf);
        return 1;
    }
    void *eng = tnGetEng(0);
    s_tnSound *droneSnd = tnFindSnd("drone");
    s_tnSound *clickSnd = tnFindSnd("click");
    if (!eng || !droneSnd || !clickSnd) {
        fprintf(stderr, "sound_demo: %s needs an engine and the sounds \"drone\" and \"click\"\n", adf);
        return 1;
    }
    if (tnd)
        tnEngTND(eng, tnd);
    catchStop();
    std::string dir = std::string(plTmpDir()) + "/sound_demo.XXXXXX";
    if (!mkdtemp(&dir[0])) {
        perror("sound_demo: temporary folder");
        return 1;
    }
    tnAddFilePath(dir.c_str());
    const bool made = makeWave("drone.aifc", drone(), true, dir) && makeWave("click.aifc", click(), false, dir);
    int status = 1;
    if (made && tnConfigSys() == 0 && tnGetProp(eng, 1) == 1.0f) {
        status = 0;
        tnProp(clickSnd, TN_SND_RETRIGGER, 1);
        tnProp(droneSnd, TN_SND_ACTIVE, 1);
        const double radius = 50, speed = 20, centreY = 30;
        const auto start = std::chrono::steady_clock::now();
        int nextClick = 0, nextPrint = 1;
        for (int frame = 0;; frame++) {
            const double t = frame / 60.0;
            if (t >= seconds || stopSignal)
                break;
            const double a = speed / radius * t;
            // Heading along the circle, counter-clockwise.
            const float xyz[3] = {static_cast<float>(radius * cos(a)), static_cast<float>(centreY + radius * sin(a)), 0};
            const float hpr[3] = {static_cast<float>(a * 180 / kPi), 0, 0};
            tnXYZHPR(droneSnd, xyz, hpr);
            if (t >= nextClick) {
                tnProp(clickSnd, TN_SND_ACTIVE, 1);
                nextClick += 2;
            }
            tnSyncFrame();
            tnFrame(t);
            if (t >= nextPrint) {
                printVoices(t);
                nextPrint++;
            }
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (frame + 1) / 60));
        }
    } else if (made) {
        fprintf(stderr, "sound_demo: no sound server answered%s%s\n", tnd ? " at " : "", tnd ? tnd : "");
    }
    tnExit();
    for (const char *name : {"drone.aifc", "click.aifc"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    if (const int sig = stopSignal) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
    return status;
}
