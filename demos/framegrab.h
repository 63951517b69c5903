// The last frame a channel drew, read back in the draw process and written
// as a PPM image by the application once the pipeline caught up.
#ifndef DEMOS_FRAMEGRAB_H
#define DEMOS_FRAMEGRAB_H

#include "kskernel.h"

#include "arenas.h"
#include "prmem.h"

#include <GL/gl.h>
#include <atomic>
#include <cstdio>

namespace framegrab {

constexpr int kMaxPixels = 1024 * 1024;

// Written by the draw process, read by the application.
struct Grab {
    std::atomic<int> frames;
    int width, height;
    unsigned char rgb[kMaxPixels * 3];
};
inline Grab *grab;

inline void grabFrame(void *, void *)
{
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] <= 0 || vp[3] <= 0 || vp[2] * vp[3] > kMaxPixels)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_RGB, GL_UNSIGNED_BYTE, grab->rgb);
    grab->width = vp[2];
    grab->height = vp[3];
    grab->frames.fetch_add(1);
}

// The shared record, made before the stage processes are forked so they
// know it; false when the shared arena has no room.
inline bool prepare()
{
    grab = static_cast<Grab *>(pfCalloc(1, sizeof(Grab), pfGetSharedArena()));
    return grab != nullptr;
}

// Reads back every frame of `chan` from now on (after its other post-draw
// callbacks registered so far); false without a channel or a record.
inline bool start(ksChannel *chan)
{
    if (!grab || !chan)
        return false;
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, grabFrame, nullptr);
    return true;
}

inline int writePPM(const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        perror(path);
        return -1;
    }
    fprintf(f, "P6\n%d %d\n255\n", grab->width, grab->height);
    // GL rows run bottom up; the image's top down.
    for (int y = grab->height - 1; y >= 0; y--)
        fwrite(grab->rgb + static_cast<size_t>(y) * grab->width * 3, 1, static_cast<size_t>(grab->width) * 3, f);
    return fclose(f) == 0 ? 0 : -1;
}

// Runs frames until the pipeline, a few frames deep, has drawn what the
// application set up last (bounded, for a machine however busy), then
// writes the image.
inline int finish(const char *path)
{
    const int target = grab->frames.load() + 3;
    const double until = ksGetTime() + 120.0;
    while (grab->frames.load() < target && ksGetTime() < until) {
        ksSyncFrame();
        ksFrame();
    }
    return grab->frames.load() > 0 ? writePPM(path) : -1;
}

} // namespace framegrab

#endif
