// Font tests start like a toolkit program: the generated fonts on the file
// search path (so the strings' default font is the project's own), arenas,
// class start-up and the graphics state.
#include "fonttest.h"

#include "drawgen.h"
#include "prstate.h"
#include "state.h"
#include "toolkitenv.h"

#include <cstdlib>

namespace {

// A stand-in for the triangle-strip row, which is still being written
// elsewhere: plain strips through the generator's rule. It fills the row
// only while every slot holds the same "not built" notifier, so once the
// real row is in the tables these tests draw through it instead.
struct StandInTriStrips : pfdraw::Row {
    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        const int32_t *len = g.primLengths;
        if (!len)
            return;
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            glBegin(GL_TRIANGLE_STRIP);
            for (int k = *len++; k > 0; k--) {
                e.vertex(0);
                e.advance(1);
            }
            glEnd();
        }
    }
};

void fillMissingRow(int primType, const pfdraw::RowFuncs &row)
{
    pfGSetDrawFuncType *slots = _pfGSetStdDrawFuncs + primType * PFGS_ROW_SLOTS;
    for (int s = 1; s < PFGS_ROW_SLOTS; s++)
        if (slots[s] != slots[0])
            return;
    for (int s = 0; s < PFGS_ROW_SLOTS; s++)
        slots[s] = row[static_cast<size_t>(s)];
}

void setUp()
{
    pfInitState(pfGetSemaArena());
    static const pfdraw::RowFuncs triStrips = pfdraw::makeRow<StandInTriStrips>();
    fillMissingRow(PFGS_TRISTRIPS, triStrips);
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
