// Small immediate-mode drawings for tests that read pixels back.
// Header-only, so that pftesting itself needs nothing beyond GL to link.
#ifndef PF_GLDRAW_H
#define PF_GLDRAW_H

#include <GL/gl.h>

namespace pftest {

// A white square over the whole view (clip space, identity matrices
// assumed), its texture coordinates running 0 to 1 across it.
inline void drawTexturedSquare()
{
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
}

} // namespace pftest

#endif
