// A framework program that shows a database (an OpenFlight file or a fast
// file) in one object of the ADF's scene while the observer circles it.
// The file's folder goes first on the search path, so its external files
// and textures are found.
#include "fast.h"
#include "flight.h"
#include "ksdataset.h"
#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"

#include "options.h"
#include "modelpath.h"
#include "pfframe.h"
#include "pfpipeline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef FLTVIEW_ADF
#define FLTVIEW_ADF "demos/data/fltview.adf"
#endif

namespace {

std::string file;

bool endsWith(const std::string &s, const char *end)
{
    const size_t n = strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

bool isFast(const std::string &s)
{
    return endsWith(s, ".fst") || endsWith(s, ".fst.gz") || endsWith(s, ".fst.Z");
}

pfNode *loadFile(const char *)
{
    if (!isFast(file))
        return _ksLoadFlt(file.c_str(), nullptr);
    // A data set of the file's own name finds it on the search path and
    // reads it, plain or gzip'd. The object's data set "flt" holds the
    // tree, so this one is deleted at once, empty, without the warning
    // that deleting an empty data set gives.
    ksDataSet *fast = ksNewDS();
    fast->setName(file.c_str());
    pfNode *tree = fast->loadFast();
    const int level = ksGetNotifyLevel();
    ksNotifyLevel(KS_NFY_FATAL);
    ksDelete(fast);
    ksNotifyLevel(level);
    return tree;
}

} // namespace

int main(int argc, char **argv)
{
    int frames = 0;
    float radius = 160.0f, height = 50.0f;
    const char *adf = nullptr, *writeFast = nullptr;
    bool usage = false;
    const char *const me = "fltview";
    for (int i = 1; i < argc; i++) {
        bool ok = true;
        if (!strcmp(argv[i], "--frames"))
            ok = plOptInt(me, argc, argv, &i, 0, 100000000, &frames);
        else if (!strcmp(argv[i], "--radius"))
            ok = plOptReal(me, argc, argv, &i, 1, 100000, &radius);
        else if (!strcmp(argv[i], "--height"))
            ok = plOptReal(me, argc, argv, &i, -100000, 100000, &height);
        else if (!strcmp(argv[i], "--write-fast"))
            ok = (writeFast = plOptText(me, argc, argv, &i)) != nullptr;
        else if (argv[i][0] != '-' && file.empty())
            file = argv[i];
        else if (argv[i][0] != '-' && !adf)
            adf = argv[i];
        else
            usage = true;
        if (!ok)
            return 2;
    }
    if (usage || file.empty()) {
        fprintf(stderr, "usage: %s [--frames N] [--radius R] [--height H] [--write-fast OUT.fst] FILE.flt|FILE.fst "
                "[file.adf]\n",
                argv[0]);
        return 2;
    }
    if (!adf)
        adf = FLTVIEW_ADF;
    searchModelFolderFirst(file);

    ksAddDataSetBuilder("flt", loadFile);
    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    if (ksDefineSys(adf) != 0)
        ksExit(-1);
    if (ksConfigSys() == KS_CONFIG_NO_DISPLAY) {
        plNoDisplay("fltview", ksGetSysDisplayName());
        ksExit(1);
    }
    // The data set "flt" is loaded by the configuration; the loaders have
    // said why it failed.
    ksDataSet *db = ksFindDS("flt");
    pfNode *tree = db ? db->getPf() : nullptr;
    if (!tree) {
        fprintf(stderr, "fltview: can't show \"%s\": it could not be loaded\n", file.c_str());
        ksExit(1);
    }
    if (writeFast) {
        const int err = ksWriteFast(tree, writeFast);
        if (err != 0) {
            fprintf(stderr, "fltview: cannot write %s (error %d)\n", writeFast, err);
            ksExit(1);
        }
        printf("fltview: wrote %s\n", writeFast);
    }
    const float rate = ksGetProp(sys, KS_SYS_FRAMERATE);
    if (pfFrameRate(rate) < 0.0f) {
        pfVideoRate(60.0f);
        pfFrameRate(rate);
    }
    ksObserver *eye = ksGetObserv(0);
    ksPlayer *missile = ksFindPlyr("missile");
    const float pitch = static_cast<float>(-std::atan2(height, radius) * 180.0 / M_PI);
    for (int n = 0; frames <= 0 || n < frames; n++) {
        // Half a degree a frame around the origin, facing it.
        const float a = 0.5f * static_cast<float>(n);
        const double r = a * M_PI / 180.0;
        ksPosition p;
        p.set(static_cast<float>(radius * std::sin(r)), static_cast<float>(-radius * std::cos(r)), height, a, pitch, 0.0f);
        if (eye)
            ksPos(eye, &p);
        if (missile) {
            // Two degrees a frame on a circle of 60 around the origin,
            // heading along it.
            const double m = 2.0 * n * M_PI / 180.0;
            ksPosition q;
            q.set(static_cast<float>(60.0 * std::cos(m)), static_cast<float>(60.0 * std::sin(m)), 40.0f,
                  static_cast<float>(2.0 * n), 0.0f, 0.0f);
            ksPos(missile, &q);
        }
        ksSyncFrame();
        ksFrame();
    }
    ksExit(0);
    return 0;
}
