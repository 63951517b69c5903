// The effects module in a window: the ADF's explosion, flash, flak burst
// and an effect of a type this program defines, fired one after another.
#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"

#include "fx.h"
#include "options.h"
#include "pfpipeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Hooked as the new-effect function of the "sparks" type; a missing name prints as empty.
void sparksNew(ksFx *fx, void *)
{
    printf("fx_demo: sparks \"%s\" made\n", fx->getName() ? fx->getName() : "");
}

void sparksUpdate(ksFx *fx, void *)
{
    // Once a second of its life.
    static int shown = -1;
    const int second = static_cast<int>(fx->getTime(KSFX_ELAPSED));
    if (second != shown)
        printf("fx_demo: sparks \"%s\" on for %d s\n", fx->getName() ? fx->getName() : "", second);
    shown = second;
}

void sparksConfig()
{
    printf("fx_demo: sparks type configured\n");
}

// The three hooks have different signatures; a cast through a plain function pointer lets each of
// them fit ksAddFunc's ksFunc.
template <typename F> ksFunc hook(F fn)
{
    return reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(fn));
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 0.0;
    const char *adf = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--seconds")) {
            if (!plOptReal("fx_demo", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else if (argv[i][0] != '-' && !adf) {
            adf = argv[i];
        } else {
            fprintf(stderr, "usage: %s [--seconds N] [file.adf]\n", argv[0]);
            return 2;
        }
    }
    if (!adf)
        adf = FX_DEMO_ADF;

    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    // The application's own effect type, type code 9: "sparks".
    ksFxDef *sparks = ksNewFxDef();
    ksName(sparks, "sparks");
    ksAddFunc(sparks, KSFXDEF_NEW, hook(sparksNew), nullptr);
    ksAddFunc(sparks, KSFXDEF_UPDATE, hook(sparksUpdate), nullptr);
    ksAddFunc(sparks, KSFXDEF_CONFIG, hook(sparksConfig), nullptr);
    if (ksDefineSys(adf) != 0)
        ksExit(-1);
    if (ksConfigSys() == KS_CONFIG_NO_DISPLAY) {
        plNoDisplay("fx_demo", ksGetSysDisplayName());
        ksExit(1);
    }
    const float rate = ksGetProp(sys, KS_SYS_FRAMERATE);
    // When no video rate is reported, 60 Hz is set and the ADF's rate asked for again.
    if (pfFrameRate(rate) < 0.0f) {
        pfVideoRate(60.0f);
        pfFrameRate(rate);
    }
    fflush(stdout);

    const char *order[] = {"boom", "flash", "flak", "sparks"};
    const double start = ksGetTime();
    double next = start;
    int fired = 0;
    while (seconds <= 0.0 || ksGetTime() - start < seconds) {
        if (ksGetTime() >= next) {
            // The four names are taken in turn, each 1.5 s after the last: counts 0 to 3 give
            // boom, flash, flak, sparks, and 4 gives boom again. A name the ADF lacks is skipped
            // but still takes its slot.
            const char *name = order[fired++ % 4];
            if (ksFx *fx = ksFindFx(name)) {
                printf("fx_demo: firing \"%s\"\n", name);
                fflush(stdout);
                ksFxTime(fx, KSFX_STIME, -1.0);
                ksProp(fx, KSFX_STATE, 1.0f);
            }
            // Advancing from the previous slot, not from the time now, keeps the firings on a 1.5
            // s grid even when frames come late.
            next += 1.5;
        }
        ksSyncFrame();
        ksFrame();
    }
    ksExit(0);
}
