// Shows a JPEG or RGB image file in a window the size of the picture, drawn
// with ksDisplayImg, and prints its format and size. Runs until the window
// is closed or for the given number of seconds.
//
//   imgview FILE [--seconds N]
#include "monoclock.h"
#include "image.h"
#include "ksbase.h"
#include "options.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Seconds from the nanosecond count of plMonotonicNs.
double now()
{
    return static_cast<double>(plMonotonicNs()) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    const char *file = nullptr;
    // A negative value means no time limit; 0 opens the window and ends at once, since the loop's
    // time test fails from the start.
    double seconds = -1;
    // Any other option, or a second file, clears the file and ends the loop, so the usage line is
    // printed.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0) {
            if (!plOptReal("imgview", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else if (!file && argv[i][0] != '-')
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (!file) {
        fprintf(stderr, "usage: imgview FILE [--seconds N]\n");
        return 2;
    }

    ksNotifyLevel(KS_NFY_WARN);
    ksImage *img = ksNewImg();
    // On a failed read the image is freed and the program ends with 1.
    if (ksReadImg(img, file) != 0) {
        ksDelImg(img);
        return 1;
    }
    const int w = ksGetImgWidth(img), h = ksGetImgHeight(img);
    // Any format other than JPEG is printed as RGB.
    printf("%s: %s, %d x %d\n", file, ksGetImgFormat(img) == KS_IMG_JPEG ? "JPEG" : "RGB", w, h);
    fflush(stdout);

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        // The message names DISPLAY, or an empty name when it is unset or empty.
        const char *display = getenv("DISPLAY");
        plNoDisplay("imgview", display && *display ? display : "");
        ksDelImg(img);
        return 1;
    }
    static const int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    // glXChooseVisual takes a non-const list, hence the cast; None ends the list.
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), const_cast<int *>(attrs));
    if (!vi) {
        fprintf(stderr, "imgview: no RGB visual\n");
        XCloseDisplay(dpy);
        ksDelImg(img);
        return 1;
    }
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    // A colormap made for the chosen visual, which may differ from the root window's; the two
    // event masks bring the Expose and ConfigureNotify events that ask for a redraw.
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    swa.event_mask = ExposureMask | StructureNotifyMask;
    Window win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWEventMask, &swa);
    XStoreName(dpy, win, (std::string("imgview: ") + file).c_str());
    // With WM_DELETE_WINDOW the close button arrives as a ClientMessage that ends the loop.
    Atom closing = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, win, &closing, 1);
    XMapWindow(dpy, win);
    GLXContext ctx = glXCreateContext(dpy, vi, nullptr, True);
    // The visual info is freed once the context is made from it.
    XFree(vi);
    if (!ctx || !glXMakeCurrent(dpy, win, ctx)) {
        fprintf(stderr, "imgview: no GL context\n");
        ksDelImg(img);
        XCloseDisplay(dpy);
        return 1;
    }

    // Drawn again whenever the window shows more of itself; an RGB image
    // goes pixel by pixel, which is slow for large pictures.
    const double end = seconds >= 0 ? now() + seconds : 0;
    bool open = true, draw = true;
    while (open && (seconds < 0 || now() < end)) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == closing)
                open = false;
            else if (ev.type == Expose || ev.type == ConfigureNotify)
                draw = true;
        }
        if (draw) {
            XWindowAttributes wa;
            // The viewport and an orthographic projection follow the window's current size, one
            // unit a pixel with the origin at the bottom left, where the image is drawn.
            XGetWindowAttributes(dpy, win, &wa);
            glViewport(0, 0, wa.width, wa.height);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, wa.width, 0, wa.height, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ksDisplayImg(img, 0, 0);
            glXSwapBuffers(dpy, win);
            draw = false;
        }
        // A 20 ms nap between polls: at most about 50 rounds a second.
        timespec nap = {0, 20 * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }

    // The context is released before it is destroyed, and the window before the display connection
    // closes.
    glXMakeCurrent(dpy, None, nullptr);
    glXDestroyContext(dpy, ctx);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    ksDelImg(img);
    return 0;
}
