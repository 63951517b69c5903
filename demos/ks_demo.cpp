// A framework application: the system, window, channels, observer and
// scene of an ADF, run until the exit key or --seconds, then the frame
// rate it kept. A missing or faulty ADF ends it with status 255.
#include "kskernel.h"
#include "options.h"

#include "pfframe.h"
#include "pfpipeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kHelp[] =
    "usage: ks_demo [--seconds N] [--mpmode M] file.adf\n"
    "  --seconds N  end after N seconds (0 to 86400; 0, the default: at the exit key)\n"
    "  --mpmode M   how the application, cull and draw share processes:\n"
    "               0 the default of the toolkit, 1 all in one process, 2 the draw apart,\n"
    "               3 the draw apart and playing while the cull records, 4 cull and draw\n"
    "               together apart, 5 all three apart, 6 the cull overlapping the draw\n";

double start;
int frames;

void report(void *, void *)
{
    const double elapsed = ksGetTime() - start;
    printf("ks_demo: mode 0x%x, %d frames in %.1f s (%.1f frames/s)\n", pfGetMultiprocess(), frames, elapsed,
           elapsed > 0 ? frames / elapsed : 0.0);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 0.0;
    int mpmode = -1;
    const char *adf = nullptr;
    bool usage = false;
    if (plOptHelp(argc, argv)) {
        printf("%s", kHelp);
        return 0;
    }
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--seconds")) {
            if (!plOptReal("ks_demo", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else if (!strcmp(argv[i], "--mpmode")) {
            if (!plOptInt("ks_demo", argc, argv, &i, 0, 6, &mpmode))
                return 2;
        } else if (argv[i][0] != '-' && !adf) {
            adf = argv[i];
        } else {
            usage = true;
        }
    }
    if (usage || !adf) {
        fprintf(stderr, "usage: ks_demo [--seconds N] [--mpmode 0-6] file.adf (--help says more)\n");
        return 2;
    }

    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    // What is wrong with the ADF is shown whatever level the ADF asks for.
    ksNotifyLevel(KS_NFY_WARN);
    if (ksDefineSys(adf) != 0)
        ksExit(-1);
    if (mpmode >= 0)
        ksProp(sys, KS_SYS_MPMODE, mpmode == 0 ? KSSYS_MPDEFAULT : KSSYS_MP_SINGLE + mpmode - 1);
    if (ksConfigSys() == KS_CONFIG_NO_DISPLAY) {
        plNoDisplay("ks_demo", ksGetSysDisplayName());
        ksExit(1);
    }
    // A server without video sync (Xvfb) reports no video rate, and frames
    // are paced only once one is known.
    const float rate = ksGetProp(sys, KS_SYS_FRAMERATE);
    if (pfFrameRate(rate) < 0.0f) {
        pfVideoRate(60.0f);
        pfFrameRate(rate);
    }
    ksAddFunc(sys, KS_EXIT_FUNC, report, nullptr);
    start = ksGetTime();
    while (seconds <= 0.0 || ksGetTime() - start < seconds) {
        ksSyncFrame();
        ksFrame();
        frames++;
    }
    ksExit(0);
    return 0;
}
