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

// Stand-ins for draw-routine rows that are still being written elsewhere:
// plain triangle strips and line strips through the generator's rule.
// They fill only slots that still hold the bad-set routine, so once the
// real rows are in the tables these tests draw through them instead.
struct StandInTriStrips : pfdraw::Row {
    template <class E> static void walk(const pfGeoSet &g, const E &e)
    {
        for (int i = 0, p = 0; i < g.numPrims; p += g.primLengths[i], i++) {
            e.prim(i);
            glBegin(GL_TRIANGLE_STRIP);
            for (int k = 0; k < g.primLengths[i]; k++)
                e.vertex(p + k);
            glEnd();
        }
    }
};

struct StandInLineStrips : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;
    template <class E> static void walk(const pfGeoSet &g, const E &e)
    {
        for (int i = 0, p = 0; i < g.numPrims; p += g.primLengths[i], i++) {
            e.prim(i);
            glBegin(GL_LINE_STRIP);
            for (int k = 0; k < g.primLengths[i]; k++)
                e.vertex(p + k);
            glEnd();
        }
    }
};

void fillEmptyRow(int primType, const pfdraw::RowFuncs &row)
{
    pfGSetDrawFuncType bad = _pfGSetStdDrawFuncs[PFGS_SLOT_BAD];
    for (int s = 0; s < PFGS_ROW_SLOTS; s++) {
        pfGSetDrawFuncType &slot = _pfGSetStdDrawFuncs[primType * PFGS_ROW_SLOTS + s];
        if (slot == bad)
            slot = row[static_cast<size_t>(s)];
    }
}

void setUp()
{
    pfInitState(pfGetSemaArena());
    static const pfdraw::RowFuncs triStrips = pfdraw::makeRow<StandInTriStrips>();
    static const pfdraw::RowFuncs lineStrips = pfdraw::makeRow<StandInLineStrips>();
    fillEmptyRow(PFGS_TRISTRIPS, triStrips);
    fillEmptyRow(PFGS_LINESTRIPS, lineStrips);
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
