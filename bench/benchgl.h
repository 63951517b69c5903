// A double-buffered RGBA window of the benchmarks' own, made with plain
// GLX so that the peer's GL calls and ours draw into the same kind of
// context; its context is current from here on.
#ifndef BENCH_BENCHGL_H
#define BENCH_BENCHGL_H

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace benchgl {

// `depthBits` 0 asks for no depth buffer. False without a display or a
// visual.
inline bool openWindow(int width, int height, int depthBits = 0)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                   depthBits > 0 ? GLX_DEPTH_SIZE : 0, depthBits, 0};
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi)
        return false;
    XSetWindowAttributes swa = {};
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    Window win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, width, height, 0, vi->depth, InputOutput,
                               vi->visual, CWColormap, &swa);
    XMapWindow(dpy, win);
    GLXContext ctx = glXCreateContext(dpy, vi, nullptr, True);
    XFree(vi);
    return ctx && glXMakeCurrent(dpy, win, ctx);
}

} // namespace benchgl

#endif
