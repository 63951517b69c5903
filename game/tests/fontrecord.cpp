#include "fontrecord.h"

#include "ksdlist.h"

#include <GL/gl.h>

#include <type_traits>

namespace fontrecord {
namespace {
bool on = false;
float pos[3] = {};
float size[2] = {};
std::vector<Text> recorded;
} // namespace

void start()
{
    recorded.clear();
    on = true;
}

void stop()
{
    on = false;
}

const std::vector<Text> &texts()
{
    return recorded;
}

const Text *find(const std::string &s)
{
    for (const Text &t : recorded)
        if (t.text == s)
            return &t;
    return nullptr;
}

} // namespace fontrecord

// The linker wraps these by their mangled names (game/CMakeLists.txt): a
// changed signature stops the build here instead of silently recording
// nothing.
static_assert(std::is_same_v<decltype(&ksFontPos), int (*)(float, float, float)>, "wrapped as _Z9ksFontPosfff");
static_assert(std::is_same_v<decltype(&ksFontSize), int (*)(float, float)>, "wrapped as _Z10ksFontSizeff");
static_assert(std::is_same_v<decltype(&ksDrawFont), int (*)(const char *)>, "wrapped as _Z10ksDrawFontPKc");

// The font's position and size are a per-process cursor; the recorder
// keeps its own copy of them as they are set.
extern "C" int __real__Z9ksFontPosfff(float x, float y, float z);
extern "C" int __wrap__Z9ksFontPosfff(float x, float y, float z)
{
    fontrecord::pos[0] = x;
    fontrecord::pos[1] = y;
    fontrecord::pos[2] = z;
    return __real__Z9ksFontPosfff(x, y, z);
}

extern "C" int __real__Z10ksFontSizeff(float w, float h);
extern "C" int __wrap__Z10ksFontSizeff(float w, float h)
{
    fontrecord::size[0] = w;
    fontrecord::size[1] = h;
    return __real__Z10ksFontSizeff(w, h);
}

extern "C" int __real__Z10ksDrawFontPKc(const char *text);
extern "C" int __wrap__Z10ksDrawFontPKc(const char *text)
{
    if (fontrecord::on && text) {
        fontrecord::Text t{text, fontrecord::pos[0], fontrecord::pos[1], fontrecord::pos[2],
                           fontrecord::size[0], fontrecord::size[1], {0, 0, 0, 0}};
        glGetFloatv(GL_CURRENT_COLOR, t.colour);
        fontrecord::recorded.push_back(t);
    }
    return __real__Z10ksDrawFontPKc(text);
}
