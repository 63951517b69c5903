// The intro and instruction pages: full-window images of one solid colour
// each, lettered in the project's own block design. The middle of every
// page stays bare, so a reader can tell the pages apart by its centre.
#include "media.h"

#include "blockglyphs.h"

#include <cstring>

namespace {

// A line of a page: its text, scale (pixels a font dot) and top row.
struct Line {
    const char *text;
    int scale;
    int top;
};

struct Page {
    const char *name;
    unsigned char background[3];
    unsigned char ink[3];
    std::vector<Line> lines;
};

// No lettering between these rows: a band across the page, taller than
// the page's central tenth.
constexpr int kBareTop = 330, kBareBottom = 438;
constexpr int kBody = 3, kTitle = 8, kHead = 5;

// The pages' backgrounds are far apart in hue and brightness, and none is
// near the lettering's colour.
const std::vector<Page> &pages()
{
    static const unsigned char cream[3] = {240, 228, 190};
    auto page = [](const char *name, unsigned char r, unsigned char g, unsigned char b, std::vector<Line> lines) {
        Page p{name, {r, g, b}, {cream[0], cream[1], cream[2]}, std::move(lines)};
        return p;
    };
    static const std::vector<Page> v = {
        page("intro", 24, 36, 96,
             {{"ZARVO", kTitle, 60},
              {"AIR COMBAT OVER THE FRONT, 1918", kBody, 150},
              {"FLY FOR THE GERMAN OR THE ALLIED SIDE", kBody, 200},
              {"IN ONE OF SIX AIRCRAFT OF THE GREAT WAR.", kBody, 240},
              {"SHOOT DOWN THE ENEMY, BOMB HIS BRIDGES,", kBody, 480},
              {"BUNKERS, TRAIN AND SHIPS, AND COME HOME.", kBody, 520},
              {"THE INSTRUCTIONS FOLLOW.", kBody, 620}}),
        page("instruct1", 22, 84, 40,
             {{"FLYING", kHead, 60},
              {"MOVE THE MOUSE TO STEER THE AIRCRAFT.", kBody, 140},
              {"LEFT MOUSE BUTTON: MORE THROTTLE", kBody, 200},
              {"RIGHT MOUSE BUTTON: LESS THROTTLE", kBody, 240},
              {"MIDDLE MOUSE BUTTON: FIRE THE GUNS", kBody, 280},
              {"SPACE: DROP A BOMB", kBody, 480},
              {"WATCH YOUR FUEL. AN EMPTY TANK", kBody, 560},
              {"STOPS THE ENGINE.", kBody, 600}}),
        page("instruct2", 104, 26, 26,
             {{"KEYS", kHead, 60},
              {"F1: CHANGE THE VIEW", kBody, 140},
              {"F3: COCKPIT MAP ON OR OFF", kBody, 190},
              {"F9: SELECTION SCREEN / PLAY", kBody, 240},
              {"ESCAPE: QUIT", kBody, 480},
              {"ON THE SELECTION SCREEN, CLICK", kBody, 610},
              {"YOUR SIDE AND AIRCRAFT, THEN START.", kBody, 650}}),
        page("instruct3", 72, 30, 104,
             {{"TARGETS", kHead, 60},
              {"ENEMY AIRCRAFT IN FIVE BATTLE REGIONS", kBody, 140},
              {"BRIDGES, BUNKERS AND THE TRAIN", kBody, 190},
              {"SHIPS ON THE WATER AND THE BLIMP", kBody, 240},
              {"BALLOONS BRING FUEL, AMMUNITION", kBody, 480},
              {"AND REPAIRS.", kBody, 520},
              {"GOOD HUNTING!", kBody, 620}}),
        page("outofgas", 150, 92, 12,
             {{"OUT OF FUEL", kTitle, 120}, {"YOUR ENGINE HAS STOPPED.", kBody, 540}}),
        page("youdie", 40, 40, 40,
             {{"SHOT DOWN", kTitle, 120}, {"YOUR AIRCRAFT IS LOST.", kBody, 540}}),
        page("goodjob", 12, 112, 120,
             {{"GOOD JOB!", kTitle, 120}, {"WELL FLOWN, PILOT.", kBody, 540}}),
    };
    return v;
}

} // namespace

bool zdLetterLine(std::vector<unsigned char> &rgb, int w, int h, const char *text, int scale, int top,
                  const unsigned char ink[3])
{
    const int n = static_cast<int>(strlen(text));
    const int advance = (PR_BLOCK_COLS + 1) * scale;
    int x0 = (w - (n * advance - scale)) / 2;
    for (int i = 0; i < n; i++, x0 += advance) {
        const prBlockGlyph *g = prFindBlockGlyph(text[i]);
        if (!g)
            return false;
        // Every row, the descenders' too: a comma is a full stop with a tail.
        for (int gy = 0; gy < PR_BLOCK_ROWS; gy++)
            for (int gx = 0; gx < PR_BLOCK_COLS; gx++) {
                if (!prBlockInk(*g, gy, gx))
                    continue;
                for (int py = 0; py < scale; py++)
                    for (int px = 0; px < scale; px++) {
                        const int x = x0 + gx * scale + px, y = top + gy * scale + py;
                        if (x < 0 || x >= w || y < 0 || y >= h)
                            continue;
                        memcpy(&rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3],
                               ink, 3);
                    }
            }
    }
    return true;
}

namespace {

// A thin frame a little in from the page's edge, in the lettering's colour.
void frame(std::vector<unsigned char> &rgb, const unsigned char ink[3])
{
    const int in = 16, thick = 4;
    for (int y = in; y < zdPageH - in; y++)
        for (int x = in; x < zdPageW - in; x++) {
            const bool edge = y < in + thick || y >= zdPageH - in - thick || x < in + thick || x >= zdPageW - in - thick;
            if (edge)
                memcpy(&rgb[(static_cast<size_t>(y) * zdPageW + static_cast<size_t>(x)) * 3], ink, 3);
        }
}

} // namespace

const std::vector<zdPageInfo> &zdPageInfos()
{
    static const std::vector<zdPageInfo> v = [] {
        std::vector<zdPageInfo> r;
        for (const Page &p : pages())
            r.push_back({p.name, {p.background[0], p.background[1], p.background[2]}});
        return r;
    }();
    return v;
}

bool zdGenPages(zdSink &out)
{
    for (const Page &p : pages()) {
        std::vector<unsigned char> rgb(static_cast<size_t>(zdPageW) * zdPageH * 3);
        for (size_t i = 0; i < rgb.size(); i += 3)
            memcpy(&rgb[i], p.background, 3);
        frame(rgb, p.ink);
        for (const Line &l : p.lines) {
            // Lettering that reached into the bare middle would hide the page's
            // colour from whoever reads it there.
            const bool bare = l.top >= kBareBottom || l.top + PR_BLOCK_ROWS * l.scale <= kBareTop;
            if (!bare || !zdLetterLine(rgb, zdPageW, zdPageH, l.text, l.scale, l.top, p.ink))
                return out.fail(std::string("visual_data/img/") + p.name + ".rgb");
        }
        if (!zdWriteRGB(out, std::string("visual_data/img/") + p.name + ".rgb", zdPageW, zdPageH, rgb))
            return false;
    }
    return out.failed().empty();
}
