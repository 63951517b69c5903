/*
 * Sets up and tears down an overlay on one channel. The constructor saves the render state, turns
 * depth testing off if it was on, and pushes an orthographic projection and an identity modelview
 * sized to the channel's viewport in pixels. The destructor pops both, restores the matrix mode
 * and depth test, then the state.
 */
#include "disoverlay.h"

#include "kskernel.h"
#include "prstate.h"

#include <GL/gl.h>
#include <GL/glu.h>

disOverlay::disOverlay(ksChannel *channel)
{
    pfPushState();
    pfBasicState();
    depth_ = glIsEnabled(GL_DEPTH_TEST);
    if (depth_)
        glDisable(GL_DEPTH_TEST);
    int left = 0, right = 0, bottom = 0, top = 0;
    ksGetWinSize(ksGetChanWin(channel), &left, &right, &bottom, &top);
    ksGetChanViewport(channel, &l, &r, &b, &t);
    // Viewport fractions 0 to 0.5 of a 1280-pixel-wide window give width 640.
    width = (r - l) * static_cast<float>(right - left);
    height = (t - b) * static_cast<float>(top - bottom);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    mode_ = mode;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, width - 1.0, 0, height - 1.1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

disOverlay::~disOverlay()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(mode_));
    if (depth_)
        glEnable(GL_DEPTH_TEST);
    pfPopState();
}
