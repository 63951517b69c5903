// Asks a running sound server what it has: its version, then every
// property of each engine slot. With --tone it also writes a one-second
// 440 Hz wave into wave slot 0 of engine 0 and plays it on voice 0.
//
//   tn_probe [host:port] [--tone]
#include "tn.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// Indexed by property token, so entry 0 is empty and the 29 entries cover tokens 1-28.
const char *const kNames[29] = {
    nullptr,          "path",         "name",          "type",            "engine slots",    "voices",
    "waves",          "outputs",      "imaging models", "capability 9",   "capability 10",   "capability 11",
    "capability 12",  "capability 13", "capability 14", "capability 15",  "sample memory",   "free memory",
    "current wave",   "output hold",  "midi switching", "current SPL",    "current bend",    "current lopass",
    "current position", "lowest bend", "highest bend",  "master volume",  "headroom",
};

void printEngine(int index)
{
    printf("engine %d\n", index);
    // Tokens 1-2 answer text, 3-20 an integer and 21-28 floats.
    for (int token = 1; token <= 28; token++) {
        printf("  %2d %-16s : ", token, kNames[token]);
        if (token <= 2) {
            const char *text = tnGetEPProps(token);
            printf("%s\n", text ? text : "(no answer)");
        } else if (token <= 20) {
            int v = 0;
            if (tnGetEPPropiv(token, &v) == 0)
                printf("%d\n", v);
            else
                printf("(no answer)\n");
        } else {
            // Room for three floats because token 24 answers three values; every other float token
            // prints only the first.
            float v[3] = {0, 0, 0};
            if (tnGetEPPropfv(token, v) != 0)
                printf("(no answer)\n");
            else if (token == 24)
                printf("%g %g %g\n", v[0], v[1], v[2]);
            else
                printf("%g\n", v[0]);
        }
    }
}

int playTone()
{
    const int rate = 44100;
    // One second at 44100 Hz; a peak of 12000 stays well inside the int16 range.
    std::vector<int16_t> samples(rate);
    for (int i = 0; i < rate; i++)
        samples[i] = static_cast<int16_t>(12000.0 * sin(2.0 * M_PI * 440.0 * i / rate));
    // Answers of 0 and 1 both count as opened, as in main.
    if (tnOpenEP(0, 0) > 1) {
        fprintf(stderr, "tn_probe: engine 0 does not open\n");
        return 1;
    }
    tnWvHdri(0, 1, rate);
    tnWvHdri(0, 5, rate);
    tnWvHdri(0, 4, 0);
    tnWvHdrs(0, 7, "tone440");
    tnWvSam(0, 0, 0, rate, samples.data());
    tnSPL(1.0f);
    tnPBend(1.0f);
    tnPos3(0.0f, 0.0f, 0.0f);
    tnWaveIdx(0);
    tnVTrigger(0);
    tnEPFlush();
    printf("playing 440 Hz on voice 0 of engine 0\n");
    fflush(stdout);
    // Sleeping 1100 ms lets the one-second wave finish before the voice is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    tnVRelease(0);
    tnEPFlush();
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    const char *address = "127.0.0.1:8000";
    bool tone = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--tone") == 0)
            tone = true;
        else if (argv[i][0] == '-') {
            fprintf(stderr, "usage: tn_probe [host:port] [--tone]\n");
            return 2;
        } else
            address = argv[i];
    }
    if (tnOpenTND(address) < 0) {
        fprintf(stderr, "tn_probe: no sound server at %s\n", address);
        return 1;
    }
    // The string printed here is what the server answers for token 50.
    printf("tnd %s version %s\n", address, tnGetEPProps(50));
    int slots = 0;
    // Without a slot count the engine loop has no bound, so the probe stops.
    if (tnGetEPPropiv(4, &slots) != 0) {
        fprintf(stderr, "tn_probe: the server does not say how many engines it has\n");
        return 1;
    }
    printf("engine slots: %d\n", slots);
    for (int e = 0; e < slots; e++) {
        // Only answers of 0 and 1 count as running; any other engine is reported and skipped
        // without a close.
        const int r = tnOpenEP(e, 2);
        if (r != 0 && r != 1) {
            printf("engine %d: not running\n", e);
            continue;
        }
        printEngine(e);
        // Each opened engine is closed before the next one is opened.
        tnCloseEP();
    }
    tnEPFlush();
    // The tone only follows a complete listing, and its result becomes the exit status.
    return tone ? playTone() : 0;
}
