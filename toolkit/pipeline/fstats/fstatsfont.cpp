// The raster font of the statistics display: the X core font "fixed"
// made into GL display lists of the current context, one per character
// from space to '~', with names from the toolkit's allocator.
#include "fstatsfont.h"

#include "notify.h"
#include "state.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <cstring>

namespace {
constexpr int kFirst = 32, kCount = 95;

struct FontLists {
    GLXContext ctx = nullptr;
    GLuint base = 0;
};
FontLists fonts[8];

// kCount consecutive display-list names of the current pfState.
GLuint reserveNames(void)
{
    pfState *s = pfCurState;
    if (!s || !s->names)
        return 0;
    GLuint first = 0, last = 0;
    // Names come in blocks; a run that crosses into a new block starts over.
    for (int tries = 0; tries < 4 * kCount; tries++) {
        const GLuint n = _pfNewDLName(s->names);
        if (!n)
            return 0;
        if (first && n == last + 1) {
            last = n;
        } else {
            first = last = n;
        }
        if (last - first + 1 == static_cast<GLuint>(kCount))
            return first;
    }
    return 0;
}

GLuint fontBase(void)
{
    GLXContext ctx = glXGetCurrentContext();
    if (!ctx)
        return 0;
    for (const FontLists &f : fonts)
        if (f.ctx == ctx)
            return f.base;
    Display *dpy = glXGetCurrentDisplay();
    XFontStruct *xf = dpy ? XLoadQueryFont(dpy, "fixed") : nullptr;
    GLuint base = 0;
    if (xf) {
        base = reserveNames();
        if (base) {
            // A glyph without pixels (the space) cannot be made into a
            // bitmap list; it becomes a bare advance.
            glXUseXFont(xf->fid, kFirst + 1, kCount - 1, static_cast<int>(base + 1));
            int advance = xf->max_bounds.width;
            if (xf->per_char && static_cast<unsigned>(kFirst) >= xf->min_char_or_byte2 &&
                static_cast<unsigned>(kFirst) <= xf->max_char_or_byte2)
                advance = xf->per_char[kFirst - xf->min_char_or_byte2].width;
            // One clear pixel: an empty bitmap is refused inside a list.
            static const GLubyte clear[4] = {0, 0, 0, 0};
            glNewList(base, GL_COMPILE);
            glBitmap(1, 1, 0.0f, 0.0f, static_cast<float>(advance), 0.0f, clear);
            glEndList();
        }
        XFreeFont(dpy, xf);
    } else {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "_pfFStatsDrawString() - no X font \"fixed\" on this display.");
    }
    // Remembered even when it failed, so the warning comes once.
    for (FontLists &f : fonts)
        if (!f.ctx) {
            f.ctx = ctx;
            f.base = base;
            break;
        }
    return base;
}
} // namespace

void _pfFStatsDrawString(const char *text, float x, float y, float z)
{
    if (!text)
        return;
    if (_pfFStatsHooks.drawStringPos) {
        _pfFStatsHooks.drawStringPos(text, x, y, z);
        return;
    }
    const GLuint base = fontBase();
    if (!base)
        return;
    // Only the characters that have lists may reach glCallLists.
    unsigned char line[256];
    size_t n = 0;
    for (; text[n] && n < sizeof line; n++) {
        const auto c = static_cast<unsigned char>(text[n]);
        line[n] = (c >= kFirst && c < kFirst + kCount) ? c : ' ';
    }
    glRasterPos3f(x, y, z);
    glPushAttrib(GL_LIST_BIT);
    glListBase(base - kFirst);
    glCallLists(static_cast<GLsizei>(n), GL_UNSIGNED_BYTE, line);
    glPopAttrib();
}

void _pfFStatsForgetFont(void)
{
    GLXContext ctx = glXGetCurrentContext();
    for (FontLists &f : fonts)
        if (f.ctx == ctx)
            f = FontLists{};
}
