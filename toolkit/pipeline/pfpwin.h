// The flat functions of pipe windows. They take X and GLX types, so this
// header brings in the Xlib and GLX headers, whose None macro breaks gtest:
// test sources include <gtest/gtest.h> first.
#ifndef PF_PFPWIN_H
#define PF_PFPWIN_H

#include "pfpipeline.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

class pfState;
PF_PWIN_FLAT(PF_FLAT_DECLARE)

#endif
