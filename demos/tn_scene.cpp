// Runs the sound client over an ADF's sound paragraphs for some frames at
// 60 Hz, then prints every object.
#include "ksbase.h"
#include "tn.h"

#include "options.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char **argv)
{
    const char *adf = nullptr;
    int frames = 60;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--frames") == 0) {
            if (!plOptInt("tn_scene", argc, argv, &i, 0, 100000000, &frames))
                return 2;
        } else if (argv[i][0] != '-' && !adf) {
            adf = argv[i];
        } else {
            fprintf(stderr, "usage: tn_scene file.adf [--frames N]\n");
            return 2;
        }
    }
    if (!adf) {
        fprintf(stderr, "usage: tn_scene file.adf [--frames N]\n");
        return 2;
    }
    // Utilities and the sound library start before the scan, and tnConfigSys runs only after the
    // file has been read.
    ksInitUtil();
    if (tnInitSys() != 0) {
        fprintf(stderr, "tn_scene: the sound library did not start\n");
        return 1;
    }
    ksAddScanFile(adf);
    const int scanned = ksDoScan(nullptr);
    ksCloseScan();
    // Any nonzero scan result counts as an unreadable file.
    if (scanned != 0) {
        fprintf(stderr, "tn_scene: %s could not be read\n", adf);
        return 1;
    }
    if (tnConfigSys() != 0)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        tnSyncFrame();
        // Frame i is given time i/60 seconds, so frame 30 gets 0.5.
        tnFrame(i / 60.0);
        // Sleeping until a deadline measured from start keeps frames from drifting: frame 0 ends
        // at 1000000 * 1 / 60 = 16666 microseconds.
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / 60));
    }
    // The system is printed first, then every scene, then every sound, before tnExit.
    tnPrint(tnGetSys());
    for (int i = 0; i < tnGetNumScene(); i++)
        tnPrint(tnGetScene(i));
    for (int i = 0; i < tnGetNumSnd(); i++)
        tnPrint(tnGetSnd(i));
    tnExit();
    return 0;
}
