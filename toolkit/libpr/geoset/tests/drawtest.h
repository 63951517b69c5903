// The window, graphics state and fixture that the draw tests of this
// folder share, and small helpers for reading pixels and naming routines.
//
// - The one window, pfState and Draw fixture the geoset draw tests share.
#ifndef PF_GEOSET_DRAWTEST_H
#define PF_GEOSET_DRAWTEST_H

#include "dlist.h"
#include "geoset.h"
#include "geostate.h"
#include "pftest.h"
#include "prstate.h"
#include "state.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace drawtest {

using Strings = std::vector<std::string>;
using RGB = std::array<int, 3>;

constexpr int kSize = 64;

// The routine a slot of a row holds, by the naming rule.
inline std::string routineName(const char *row, int slot)
{
    static const char *const bind[4] = {"", "o", "p", "v"};
    std::string s = (slot & 32) ? "drawX_" : "draw_";
    s += row;
    s += "_";
    const int c = (slot >> 3) & 3, n = (slot >> 1) & 3;
    if (c)
        s += std::string("C") + bind[c];
    if (n)
        s += std::string("N") + bind[n];
    if (slot & 1)
        s += "Tv";
    return s + "Vv";
}

// One window and graphics state for the whole program: every test that
// draws sets up what it needs in them.
class GLContext {
public:
    static GLContext &get()
    {
        static GLContext ctx;
        return ctx;
    }
    pftest::GLWindow win{kSize, kSize};
    pfState *state = nullptr;

private:
    GLContext()
    {
        if (win.ok())
            state = new pfState;
    }
};

class Draw : public ::testing::Test {
protected:
    void SetUp() override
    {
        GLContext &ctx = GLContext::get();
        ASSERT_TRUE(ctx.win.ok()) << ctx.win.error();
        ctx.state->select();
        win = &ctx.win;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kSize, 0, kSize, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glPointSize(1.0f);
        glLineWidth(1.0f);
        pfGeoState *g = pfCurGState;
        g->shadeModel = GL_SMOOTH;
        g->flags = 0;
        glShadeModel(GL_SMOOTH);
        pfGeoSet::pr_setPassFilter(0);
        pfGeoSet::pr_selectDrawFuncs();
        clear();
    }
    void TearDown() override
    {
        // Rendering left pending until the context goes at exit trips the
        // software renderer.
        glFinish();
        pfDispList::close();
        pfGeoSet::pr_setPassFilter(0);
        pfCurGState->enWireframe = 0;
        pfCurGState->enColortable = 0;
        pfCurGState->lpState = nullptr;
        pfCurGState->enLPointState = 0;
        pfGeoSet::pr_selectDrawFuncs();
    }
    void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    RGB rgb(int x, int y)
    {
        auto p = win->pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    pftest::GLWindow *win = nullptr;
};

inline ::testing::AssertionResult near(const RGB &got, const RGB &want, int tol = 3)
{
    for (int k = 0; k < 3; k++)
        if (std::abs(got[k] - want[k]) > tol)
            return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2]
                                                 << ") want (" << want[0] << ", " << want[1] << ", " << want[2]
                                                 << ")";
    return ::testing::AssertionSuccess();
}

inline int level(float v)
{
    return static_cast<int>(std::lround(v * 255.0f));
}

} // namespace drawtest

#endif
