// Intro pages: an image file shown on one textured quad over the window,
// centred at one and a half times its size or stretched over the window.
#include "window.h"

#include "filepath.h"
#include "pfpipeline.h"
#include "prstate.h"
#include "prtex.h"
#include "prtexenv.h"
#include "prwindow.h"
#include "statetok.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>

namespace {
int toolkitLoad(void *texture, const char *path)
{
    return pfLoadTexFile(static_cast<pfTexture *>(texture), path);
}

ksFindFileFunc findFile = pfFindFile;
ksLoadTexFileFunc loadTexFile = toolkitLoad;

struct Quad {
    float x0, y0, w, h;
};

// Where an image of sx by sy pixels goes in the unit square of a window of
// width by height: centred at one and a half times its size, or over the
// whole window when that is larger in both directions.
Quad placement(int sx, int sy, int width, int height)
{
    sx = static_cast<int>(sx * 1.5);
    sy = static_cast<int>(sy * 1.5);
    if ((sx < width || sy < height) && width > 0 && height > 0) {
        const float fw = static_cast<float>(width), fh = static_cast<float>(height);
        return {static_cast<float>((width - sx) / 2) / fw, static_cast<float>((height - sy) / 2) / fh,
                static_cast<float>(sx) / fw, static_cast<float>(sy) / fh};
    }
    return {0.0f, 0.0f, 1.0f, 1.0f};
}
} // namespace

void _ksIntroFileFuncs(ksFindFileFunc find, ksLoadTexFileFunc load)
{
    findFile = find ? find : pfFindFile;
    loadTexFile = load ? load : toolkitLoad;
}

void ksWindow::drawIntroOGL(const char *image, int flag)
{
    char path[PF_MAXPATH + 1];
    if (!image || findFile(image, path, 4) != 1) {
        ksNotify(KS_NFY_NOTE, 0, "Could not find intro image: \"%s\"", image ? image : "");
        return;
    }
    pfPushState();
    pfBasicState();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    int passes = 1;
    if (flag) {
        glDrawBuffer(GL_FRONT_AND_BACK);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawBuffer(GL_BACK);
        passes = 2;
    } else {
        glDrawBuffer(GL_BACK);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    pfEnable(PFENABLE_TEXTURE);
    glEnable(GL_TEXTURE_2D);
    void *arena = ksGetSharedArena();
    pfTexEnv *tev = pfNewTEnv(arena);
    pfTexture *tex = pfNewTex(arena);
    // The filters and the decal mode go through the toolkit's objects, so
    // applying them binds them with the texture.
    pfTEnvMode(tev, PFTE_DECAL);
    pfApplyTEnv(tev);
    pfTexFilter(tex, PFTEX_MAGFILTER, PFTEX_POINT);
    pfTexFilter(tex, PFTEX_MINFILTER, PFTEX_POINT);

    loadTexFile(tex, path);
    uint32_t *pixels = nullptr;
    int comp = 0, sx = 0, sy = 0, sz = 0;
    pfGetTexImage(tex, &pixels, &comp, &sx, &sy, &sz);
    const Quad q = placement(sx, sy, width, height);
    const float x1 = q.x0 + q.w, y1 = q.y0 + q.h;

    pfFreeTexImage(tex);
    pfApplyTex(tex);
    for (int pass = 0; pass < passes; pass++) {
        glBegin(GL_POLYGON);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(x1, q.y0);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(x1, y1);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(q.x0, y1);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(q.x0, q.y0);
        glEnd();
        glXSwapBuffers(pfGetCurWSConnection(), glXGetCurrentDrawable());
    }

    pfDelete(tex);
    pfDelete(tev);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    pfPopState();
}

void _ksDrawIntro(ksWindow *win, const char *image, int flag, int)
{
    if (win)
        win->drawIntroOGL(image, flag);
}
