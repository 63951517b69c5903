// A toolkit program: a few coloured shapes turning under a moving eye,
// drawn by the stage processes of the default multiprocess mode, until the
// window is closed or the time given with --seconds has passed.
//
//   frame_demo [--seconds N] [--mode M]   (--help: what the modes mean)
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pr.h"
#include "prgeoset.h"
#include "prmem.h"
#include "prwindow.h"

#include "options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The flags of the toolkit's multiprocess mode.
constexpr int kModeFlags = 0x3000f;

// The six flags listed here add up to kModeFlags: 0x1 + 0x2 + 0x4 + 0x8 + 0x10000 + 0x20000 =
// 0x3000f.
const char kHelp[] =
    "usage: frame_demo [--seconds N] [--mode M]\n"
    "  --seconds N  end after N seconds (0 to 86400; 0, the default: when the window closes)\n"
    "  --mode M     the multiprocess mode: -1 (the default) lets the toolkit choose, else a\n"
    "               sum of these flags (decimal, or hexadecimal after 0x); 0 runs every\n"
    "               stage in the application process:\n"
    "                 0x1      the intersection stage in a process of its own\n"
    "                 0x2      the cull stage in a process of its own\n"
    "                 0x4      the draw stage in a process of its own\n"
    "                 0x8      the database stage in a process of its own\n"
    "                 0x10000  the cull overlapping the draw (needs 0x4)\n"
    "                 0x20000  the cull recording for the draw to play\n"
    "               e.g. 0x6 forks the cull and the draw\n";

// A cube of half-size 1 around the origin, one colour per face.
pfGeoSet *cube(const pfVec4 &base)
{
    // The vertex and colour arrays live in the shared arena, where the stage processes can read
    // them.
    void *arena = pfGetSharedArena();
    static const float corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static const int face[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                   {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    // Six faces of four corners each, unindexed, give 24 vertices; the colours are one per face,
    // so six.
    auto *v = static_cast<pfVec3 *>(pfMalloc(24 * sizeof(pfVec3), arena));
    auto *c = static_cast<pfVec4 *>(pfMalloc(6 * sizeof(pfVec4), arena));
    for (int f = 0; f < 6; f++) {
        for (int k = 0; k < 4; k++) {
            const float *p = corner[face[f][k]];
            v[4 * f + k].set(p[0], p[1], p[2]);
        }
        // Faces get lighter in turn: face 0 is 0.55 of the base colour, face 5 is 0.55 + 0.45 =
        // 1.0, the full base.
        float shade = 0.55f + 0.09f * static_cast<float>(f);
        c[f].set(base[0] * shade, base[1] * shade, base[2] * shade, 1.0f);
    }
    pfGeoSet *g = pfNewGSet(arena);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_PRIM, c, nullptr);
    pfGSetPrimType(g, PFGS_QUADS);
    pfGSetNumPrims(g, 6);
    return g;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 0.0;
    int mode = PFMP_DEFAULT;
    // --help is looked for before any other argument is read.
    if (plOptHelp(argc, argv)) {
        printf("%s", kHelp);
        return 0;
    }
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--seconds")) {
            if (!plOptReal("frame_demo", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else if (!strcmp(argv[i], "--mode")) {
            const char *v = i + 1 < argc ? argv[++i] : nullptr;
            long m = 0;
            // Only -1, or a non-negative value with no bit outside kModeFlags, is taken: 0x6
            // passes, while 0x10 is refused since 0x10 & ~0x3000f is 0x10.
            if (!plOptReadInt(v, &m) || (m != -1 && (m < 0 || (m & ~static_cast<long>(kModeFlags)) != 0))) {
                plOptRefuse("frame_demo", "--mode", v,
                            "-1 or a sum of the flags 0x1 0x2 0x4 0x8 0x10000 0x20000 (--help says what they mean)");
                return 2;
            }
            mode = static_cast<int>(m);
        } else {
            fprintf(stderr, "usage: frame_demo [--seconds N] [--mode M] (--help says more)\n");
            return 2;
        }
    }

    // Before any stage is forked: without a display there is nothing to
    // draw to.
    const char *display = nullptr;
    if (!pfCheckWSConnection(nullptr, &display)) {
        plNoDisplay("frame_demo", display);
        return 1;
    }
    // The mode is set after pfInit and before pfConfig, which starts the stages with it.
    pfInit();
    pfMultiprocess(mode);
    pfConfig();

    pfScene *scene = pfNewScene();
    const pfVec4 colours[4] = {{1, 0.2f, 0.2f, 1}, {0.2f, 1, 0.2f, 1}, {0.3f, 0.4f, 1, 1}, {1, 0.9f, 0.2f, 1}};
    pfDCS *spin[4];
    // The four cubes sit 90 degrees apart on a circle of radius 4 around the origin: the first at
    // (4, 0), the second at about (0, 4).
    for (int i = 0; i < 4; i++) {
        spin[i] = pfNewDCS();
        float a = static_cast<float>(i) * 1.5707963f;
        pfDCSTrans(spin[i], 4.0f * cosf(a), 4.0f * sinf(a), 0.0f);
        pfGeode *leaf = pfNewGeode();
        pfAddGSet(leaf, cube(colours[i]));
        pfAddChild(spin[i], leaf);
        pfAddChild(scene, spin[i]);
    }

    pfPipe *pipe = pfGetPipe(0);
    pfPipeWindow *pw = pfNewPWin(pipe);
    pfPWinName(pw, "frame_demo");
    pfPWinOriginSize(pw, 0, 0, 512, 512);
    pfOpenPWin(pw);
    pfChannel *chan = pfNewChan(pipe);
    pfChanScene(chan, scene);
    pfChanNearFar(chan, 1.0f, 100.0f);
    // A vertical field of view of -1 leaves it to follow the window's aspect.
    pfChanFOV(chan, 45.0f, -1.0f);

    // Frames are paced by the application's timer at 60 Hz: a server
    // without video sync (Xvfb) reports no video rate, so one is given.
    pfFrame();
    // The rate granted is kept for the closing report's "asked for".
    float rate = pfFrameRate(60.0f);
    if (rate < 0.0f) {
        pfVideoRate(60.0f);
        rate = pfFrameRate(60.0f);
    }
    pfPhase(0);

    double start = pfGetTime();
    int frames = 0;
    // The window may not be open on the first passes; only a window once seen open and then closed
    // ends the loop.
    bool wasOpen = false;
    for (;;) {
        double t = pfGetTime() - start;
        // A limit of 0 runs until the window closes.
        if (seconds > 0.0 && t >= seconds)
            break;
        // The window closed by its user ends the program.
        int open = pfIsPWinOpen(pw);
        if (open)
            wasOpen = true;
        else if (wasOpen)
            break;
        // The scene and the view are changed between pfSync and pfFrame, so each frame takes them
        // as a whole.
        pfSync();
        // Cube i turns at 40 + 15i degrees a second in heading, at a fixed pitch of 20i degrees:
        // cube 3 turns 85 degrees a second, pitched 60.
        for (int i = 0; i < 4; i++)
            pfDCSRot(spin[i], static_cast<float>(t) * (40.0f + 15.0f * static_cast<float>(i)), 20.0f * static_cast<float>(i), 0.0f);
        // The eye circles at radius 14, half a radian a second (a lap in about 12.6 s), rising and
        // falling 2 around height 5 at twice that rate. Its heading is the same angle in degrees,
        // so it always faces the origin: at 0 it stands at (0, -14) looking along +y.
        float a = static_cast<float>(t) * 0.5f;
        pfVec3 eye(14.0f * sinf(a), -14.0f * cosf(a), 5.0f + 2.0f * sinf(2.0f * a));
        pfVec3 hpr(a * 57.29578f, -18.0f, 0.0f);
        pfChanView(chan, eye, hpr);
        pfFrame();
        frames++;
    }
    double elapsed = pfGetTime() - start;
    // pfGetMultiprocess reports the mode in use, which for -1 is the one the toolkit chose; the
    // rate is 0 when no time has passed.
    printf("frame_demo: mode 0x%x, %d frames in %.1f s (%.1f frames/s, %.0f asked for)\n", pfGetMultiprocess(), frames,
           elapsed, elapsed > 0 ? frames / elapsed : 0.0, static_cast<double>(rate));
    return 0;
}
