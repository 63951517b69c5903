/*
 * Builds a raster font as GL display lists from an X font on first use, draws strings with it, and
 * naps the draw process. fontBase is 0 until the first draw tries to make the font, the list base
 * after success, and -1 after failure. A failed font is therefore tried only once per process, and
 * text is skipped from then on.
 */
#include "rastext.h"

#include "clock.h"
#include "notify.h"
#include "lock.h"
#include "prwindow.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace {
const char *const DefaultFont = "-*-courier-bold-r-normal--12-*-*-*-m-70-iso8859-1";
// Per process; -1 once the font could not be made, so text stays off.
int fontBase;
// Stays -1 unless PFSPINCOUNT is set; a negative count selects plNapTick instead of spinning.
int spinCount = -1;
bool spinRead;
} // namespace

int _pfGetRasterFontBase(void)
{
    // A failed font (-1) reads as 0, the same as a font not yet made.
    return fontBase > 0 ? fontBase : 0;
}

int _pfMakeRasterFont(const char *name)
{
    if (!name)
        name = DefaultFont;
    Display *dpy = pfGetCurWSConnection();
    if (!dpy) {
        fontBase = -1;
        return 0;
    }
    XFontStruct *font = XLoadQueryFont(dpy, name);
    if (!font) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "_pfMakeRasterFont - couldn't find font %s at display %s.\n", name,
                 DisplayString(dpy));
        // A missing font costs the text, not the process.
        font = XLoadQueryFont(dpy, "fixed");
        if (!font) {
            fontBase = -1;
            return 0;
        }
    }
    // The 129 lists cover codes 0 to 128. glXUseXFont fills 97 of them (32 to 128), so lower codes
    // call lists left empty.
    GLuint base = glGenLists(129);
    if (base == 0) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "_pfMakeRasterFont - out of display lists for %s.\n", name);
        XFreeFont(dpy, font);
        fontBase = -1;
        return 0;
    }
    glXUseXFont(font->fid, 32, 97, static_cast<int>(base) + 32);
    XFreeFont(dpy, font);
    fontBase = static_cast<int>(base);
    return fontBase;
}

void _pfCharPos(float x, float y, float z)
{
    glRasterPos3f(x, y, z);
}

void _pfDrawString(const char *text)
{
    if (!text)
        return;
    if (fontBase == 0)
        _pfMakeRasterFont(nullptr);
    if (fontBase <= 0)
        return;
    // Only codes 0 to 128 have lists; anything above is left out.
    unsigned char buf[1024];
    size_t n = 0;
    // Text beyond 1024 kept bytes is cut off.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p && n < sizeof buf; p++)
        if (*p <= 128)
            buf[n++] = *p;
    glPushAttrib(GL_LIST_BIT);
    glListBase(static_cast<GLuint>(fontBase));
    glCallLists(static_cast<GLsizei>(n), GL_UNSIGNED_BYTE, buf);
    glPopAttrib();
}

void _pfDrawStringPos(const char *text, float x, float y, float z)
{
    if (fontBase == 0)
        _pfMakeRasterFont(nullptr);
    glRasterPos3f(x, y, z);
    _pfDrawString(text);
}

void _pfNap(double seconds)
{
    if (!spinRead) {
        spinRead = true;
        if (const char *s = getenv("PFSPINCOUNT"))
            spinCount = atoi(s);
    }
    if (spinCount < 0) {
        plNapTick();
        return;
    }
    double start = pfGetTime();
    // As a do-while, this makes at least one pass of yields even when seconds is 0 or less; with a
    // count of 0 the loop only polls the clock.
    do {
        for (int i = 0; i < spinCount; i++)
            sched_yield();
    } while (pfGetTime() - start < seconds);
}
