// What the game writes in the stroke font, recorded in front of the font
// (the test program is linked with --wrap for its three calls): each text
// with the colour, place and size it was drawn at. Texts are hard to read
// back from pixels; their strings are easy to read here.
//
// - Texts in the stroke font are checked through game/tests/fontrecord.h: the
//   test program wraps ksFontPos, ksFontSize and ksDrawFont at link time and
//   records each text with its place, size and GL colour.
#ifndef ZARVO_FONTRECORD_H
#define ZARVO_FONTRECORD_H

#include <string>
#include <vector>

namespace fontrecord {

struct Text {
    std::string text;
    float x, y, z;         // the font position when it was drawn
    float width, height;   // the font size
    float colour[4];       // the GL colour current at the call
};

// Starts recording (clearing what was recorded) or stops it. The texts are
// drawn as well either way.
void start();
void stop();
const std::vector<Text> &texts();
// The first recorded text equal to `s`, or null.
const Text *find(const std::string &s);

} // namespace fontrecord

#endif
