// Single GL state queries, for tests that check what a call left in GL.
// Header-only, so that pftesting itself needs nothing beyond GL to link.
#ifndef PF_GLQUERY_H
#define PF_GLQUERY_H

#include <GL/gl.h>
#include <array>

namespace pftest {

inline GLint geti(GLenum what)
{
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

inline GLfloat getf(GLenum what)
{
    GLfloat v = 0;
    glGetFloatv(what, &v);
    return v;
}

// The four floats of a colour or vector parameter.
inline std::array<GLfloat, 4> getf4(GLenum what)
{
    std::array<GLfloat, 4> v{};
    glGetFloatv(what, v.data());
    return v;
}

inline bool on(GLenum cap)
{
    return glIsEnabled(cap) == GL_TRUE;
}

} // namespace pftest

#endif
