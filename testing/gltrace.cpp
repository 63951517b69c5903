/*
 * Logs GL and GLU calls made while a GLTrace is alive and forwards each one to the real library.
 * Each wrapper is an extern "C" function named after its entry point, so the program's calls bind
 * here first; the wrapper logs the name and calls the next definition found through dlsym. Traces
 * nest. A new trace records the active one as outer_ and takes its place, and its destructor puts
 * outer_ back, so traces must end in reverse order of creation. Only the innermost trace collects
 * calls, and calls made with no trace alive are forwarded unlogged. The outermost trace also turns
 * off the geoset array path for its lifetime.
 */
#include "gltrace.h"

#include <GL/gl.h>
#include <dlfcn.h>

namespace pftest {

// The innermost live trace, or null; one pointer for the whole process.
static GLTrace *active;

} // namespace pftest

// A traced program draws its geosets through the routines' call-per-vertex
// walks, whose calls are what the traces check, rather than their array
// form. Weak, so that programs without geosets link without it.
void _pfGSetUseArrays(int on) __attribute__((weak));
int _pfGSetGetUseArrays(void) __attribute__((weak));

namespace pftest {

GLTrace::GLTrace() : outer_(active)
{
    // Only the outermost trace saves the array setting and switches it off; nested traces find it
    // already off and leave arrays_ unused.
    if (!outer_ && _pfGSetUseArrays) {
        arrays_ = _pfGSetGetUseArrays();
        _pfGSetUseArrays(0);
    }
    // outer_ was read from active in the initializer, before this line replaces it.
    active = this;
}

GLTrace::~GLTrace()
{
    // active is restored first. Only the outermost trace puts back the array setting it saved, so
    // the setting returns exactly as it was found.
    active = outer_;
    if (!outer_ && _pfGSetUseArrays)
        _pfGSetUseArrays(arrays_);
}

int GLTrace::count(const std::string &name) const
{
    // Counts exact matches of a logged name: after two glEnable calls, count("glEnable") is 2.
    int n = 0;
    for (const auto &c : calls_)
        n += c == name;
    return n;
}

void GLTrace::log(const char *name, uintptr_t arg)
{
    // Names and arguments go into two parallel vectors, so index i of each describes the same
    // call. Wrappers without a logged argument pass none of their own.
    if (active) {
        active->calls_.emplace_back(name);
        active->args_.push_back(arg);
    }
}

} // namespace pftest

// Each wrapper finds the next definition of its name (the GL library's)
// once, logs the call and forwards it.
#define PF_GL_WRAP(ret, name, params, args)                                        \
    extern "C" ret name params                                                     \
    {                                                                              \
        static auto real = reinterpret_cast<ret(*) params>(dlsym(RTLD_NEXT, #name)); \
        pftest::GLTrace::log(#name);                                               \
        return real args;                                                          \
    }

// The real function is looked up on the wrapper's first call and kept in a function-local static.
// The call is logged before it is forwarded, and any return value is passed back unchanged.
PF_GL_WRAP(void, glEnable, (GLenum cap), (cap))
PF_GL_WRAP(void, glDisable, (GLenum cap), (cap))
PF_GL_WRAP(void, glShadeModel, (GLenum mode), (mode))
PF_GL_WRAP(void, glCullFace, (GLenum mode), (mode))
PF_GL_WRAP(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref))
PF_GL_WRAP(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
PF_GL_WRAP(void, glDepthMask, (GLboolean flag), (flag))
PF_GL_WRAP(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat *params), (face, pname, params))
PF_GL_WRAP(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param))
PF_GL_WRAP(void, glColorMaterial, (GLenum face, GLenum mode), (face, mode))
PF_GL_WRAP(void, glLightfv, (GLenum light, GLenum pname, const GLfloat *params), (light, pname, params))
PF_GL_WRAP(void, glLightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param))
PF_GL_WRAP(void, glLightModelfv, (GLenum pname, const GLfloat *params), (pname, params))
PF_GL_WRAP(void, glLightModelf, (GLenum pname, GLfloat param), (pname, param))
PF_GL_WRAP(void, glLightModeli, (GLenum pname, GLint param), (pname, param))
PF_GL_WRAP(void, glFogf, (GLenum pname, GLfloat param), (pname, param))
PF_GL_WRAP(void, glFogfv, (GLenum pname, const GLfloat *params), (pname, params))
PF_GL_WRAP(void, glFogi, (GLenum pname, GLint param), (pname, param))
PF_GL_WRAP(void, glNewList, (GLuint list, GLenum mode), (list, mode))
PF_GL_WRAP(void, glEndList, (void), ())
PF_GL_WRAP(void, glCallList, (GLuint list), (list))
PF_GL_WRAP(GLuint, glGenLists, (GLsizei range), (range))
PF_GL_WRAP(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
PF_GL_WRAP(void, glTexImage2D,
           (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
            GLenum format, GLenum type, const GLvoid *pixels),
           (target, level, internalFormat, width, height, border, format, type, pixels))
PF_GL_WRAP(void, glTexSubImage2D,
           (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
            GLenum type, const GLvoid *pixels),
           (target, level, xoffset, yoffset, width, height, format, type, pixels))
PF_GL_WRAP(void, glTexImage1D,
           (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border, GLenum format, GLenum type,
            const GLvoid *pixels),
           (target, level, internalFormat, width, border, format, type, pixels))
PF_GL_WRAP(void, glTexSubImage1D,
           (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const GLvoid *pixels),
           (target, level, xoffset, width, format, type, pixels))
PF_GL_WRAP(void, glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures))

// The program's own calls of GLU end in these wrappers, so the linker may
// have left GLU out of the program: then it is loaded here.
static void *gluSymbol(const char *name)
{
    // GLU is first sought after this program in the lookup order. Failing that, libGLU.so.1 is
    // opened at most once, on the first miss, and searched directly.
    if (void *p = dlsym(RTLD_NEXT, name))
        return p;
    static void *lib = dlopen("libGLU.so.1", RTLD_NOW | RTLD_GLOBAL);
    return lib ? dlsym(lib, name) : nullptr;
}

// The same wrapper as the GL one, except the real function comes from gluSymbol, so a GLU absent
// at link time is still found.
#define PF_GLU_WRAP(ret, name, params, args)                                        \
    extern "C" ret name params                                                      \
    {                                                                               \
        static auto real = reinterpret_cast<ret(*) params>(gluSymbol(#name));       \
        pftest::GLTrace::log(#name);                                                \
        return real args;                                                           \
    }

// Mipmap builds are logged by name only; the texture images they upload through the real GLU do
// not reach the wrappers above.
PF_GLU_WRAP(GLint, gluBuild1DMipmaps,
            (GLenum target, GLint internalFormat, GLsizei width, GLenum format, GLenum type, const void *data),
            (target, internalFormat, width, format, type, data))
PF_GLU_WRAP(GLint, gluBuild2DMipmaps,
            (GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, GLenum type,
             const void *data),
            (target, internalFormat, width, height, format, type, data))

PF_GL_WRAP(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
PF_GL_WRAP(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))
PF_GL_WRAP(void, glTexParameterfv, (GLenum target, GLenum pname, const GLfloat *params), (target, pname, params))
PF_GL_WRAP(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))
PF_GL_WRAP(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))
PF_GL_WRAP(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat *params), (target, pname, params))
PF_GL_WRAP(void, glTexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param))
PF_GL_WRAP(void, glTexGenfv, (GLenum coord, GLenum pname, const GLfloat *params), (coord, pname, params))
PF_GL_WRAP(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))
PF_GL_WRAP(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))
PF_GL_WRAP(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))
PF_GL_WRAP(void, glPushMatrix, (void), ())
PF_GL_WRAP(void, glPopMatrix, (void), ())
PF_GL_WRAP(void, glLoadMatrixf, (const GLfloat *m), (m))
PF_GL_WRAP(void, glMultMatrixf, (const GLfloat *m), (m))
PF_GL_WRAP(void, glPointSize, (GLfloat size), (size))
PF_GL_WRAP(void, glLineWidth, (GLfloat width), (width))
// The same, logging one argument as well.
#define PF_GL_WRAP_ARG(ret, name, params, args, arg)                                 \
    extern "C" ret name params                                                     \
    {                                                                              \
        static auto real = reinterpret_cast<ret(*) params>(dlsym(RTLD_NEXT, #name)); \
        pftest::GLTrace::log(#name, (uintptr_t)(arg));                             \
        return real args;                                                          \
    }

PF_GL_WRAP_ARG(void, glBegin, (GLenum mode), (mode), mode)
PF_GL_WRAP(void, glEnd, (void), ())
PF_GL_WRAP_ARG(void, glColor4fv, (const GLfloat *v), (v), v)
PF_GL_WRAP(void, glColor3fv, (const GLfloat *v), (v))
PF_GL_WRAP(void, glColor4ubv, (const GLubyte *v), (v))
PF_GL_WRAP_ARG(void, glNormal3fv, (const GLfloat *v), (v), v)
PF_GL_WRAP_ARG(void, glTexCoord2fv, (const GLfloat *v), (v), v)
PF_GL_WRAP_ARG(void, glVertex3fv, (const GLfloat *v), (v), v)
PF_GL_WRAP(void, glVertex2fv, (const GLfloat *v), (v))
PF_GL_WRAP(void, glVertex2sv, (const GLshort *v), (v))
PF_GL_WRAP(void, glVertex2i, (GLint x, GLint y), (x, y))
PF_GL_WRAP(void, glRectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2), (x1, y1, x2, y2))
PF_GL_WRAP(void, glColor3ub, (GLubyte r, GLubyte g, GLubyte b), (r, g, b))
PF_GL_WRAP(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
