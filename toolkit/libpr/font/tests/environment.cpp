// Font tests start like a toolkit program: the generated fonts on the file
// search path (so the strings' default font is the project's own), arenas,
// class start-up and the graphics state.
#include "fonttest.h"

#include "prstate.h"
#include "state.h"
#include "toolkitenv.h"

#include <cstdlib>

namespace {

void setUp()
{
    pfInitState(pfGetSemaArena());
}

// Before anything reads the environment.
const int pathSet = setenv("PFPATH", PF_FONT_DIR, 1);

} // namespace

static const auto *const env = pftest::addToolkitEnvironment(setUp);

namespace fonttest {

GLTest::GLTest()
{
    (void)pathSet;
    if (win.ok())
        state = new pfState;
}

GLTest &GLTest::get()
{
    static GLTest t;
    return t;
}

void GLTest::reset()
{
    win.makeCurrent();
    state->select();
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    pfDisable(PFENABLE_LIGHTING);
    pfDisable(PFENABLE_TEXTURE);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
}

} // namespace fonttest
