// The cockpit, its map board, the selection screen's panel and the tile
// the aircraft stand on there. The cockpit models are laid out by where
// they fall in the cockpit channel: a place on the screen (fractions of
// the channel from its lower left corner) at a depth ahead of the eye.
#include "models_build.h"
#include "world.h"

#include "blockglyphs.h"

#include <cmath>
#include <cstring>

namespace zdm {

namespace {

const double kTanH = std::tan(zw::kCockpitHFov * M_PI / 360), kTanV = std::tan(zw::kCockpitVFov * M_PI / 360);

// The point seen at screen fractions (fx, fy), `depth` ahead of the
// cockpit eye, which looks along +y.
V3 onScreen(double fx, double fy, double depth)
{
    return {(2 * fx - 1) * depth * kTanH, zw::kCockpitEye[1] + depth, zw::kCockpitEye[2] + (2 * fy - 1) * depth * kTanV};
}

// A plate facing the eye that covers the screen rectangle exactly, `thick`
// deep behind its face.
Faces plate(double fx0, double fx1, double fy0, double fy1, double depth, double thick, uint32_t rgb)
{
    const V3 lo = onScreen(fx0, fy0, depth), hi = onScreen(fx1, fy1, depth);
    return box({lo.x, lo.y, lo.z}, {hi.x, hi.y + thick, hi.z}, rgb);
}

// `text` in the project's block letters, centred on the screen rectangle
// and as large as fits it with square cells, facing the eye at `depth`:
// one quad for each inked cell. Capitals and figures only (no descenders).
Faces lettering(const char *text, double fx0, double fx1, double fy0, double fy1, double depth, uint32_t rgb)
{
    const int n = static_cast<int>(strlen(text));
    const double cols = n * (PR_BLOCK_COLS + 1) - 1, rows = PR_BLOCK_BASEROW + 1;
    // A cell's width over its height, in screen fractions, for square cells.
    const double wide = kTanV / kTanH;
    double ch = (fy1 - fy0) / rows, cw = ch * wide;
    if (cw * cols > fx1 - fx0) {
        cw = (fx1 - fx0) / cols;
        ch = cw / wide;
    }
    const double left = (fx0 + fx1 - cw * cols) / 2, top = (fy0 + fy1 + ch * rows) / 2;
    Faces f;
    for (int i = 0; i < n; i++) {
        const prBlockGlyph *g = prFindBlockGlyph(text[i]);
        for (int r = 0; g && r <= PR_BLOCK_BASEROW; r++)
            for (int c = 0; c < PR_BLOCK_COLS; c++) {
                if (!prBlockInk(*g, r, c))
                    continue;
                const double x0 = left + (i * (PR_BLOCK_COLS + 1) + c) * cw, y1 = top - r * ch;
                append(f, quad(onScreen(x0, y1 - ch, depth), onScreen(x0 + cw, y1 - ch, depth),
                               onScreen(x0 + cw, y1, depth), onScreen(x0, y1, depth), rgb));
            }
    }
    return f;
}

// Overlay units of the selection screen and the cockpit texts (y runs
// from -c to a - c) as a fraction of the channel's height.
double overlayToScreen(double y)
{
    const double a = zw::kCockpitVFov / zw::kCockpitHFov, c = (a - 1) / 2;
    return (y + c) / a;
}

// ---------------------------------------------------------------- the cockpit

const uint32_t kPanel = 0x785032, kDial = 0xe6e6d2, kNeedle = 0x141414, kSteel = 0x2d2d32, kPlacard = 0xece2c0;
constexpr double kPanelDepth = 0.55, kPanelTop = 0.19;

// A round dial with its needle: the needle turns about the dial's centre
// in the panel's plane (the part's roll).
Node gauge(const std::string &part, double fx, double fy, Faces &panel)
{
    const double d = kPanelDepth - 0.01;
    const V3 c = onScreen(fx, fy, d);
    append(panel, prism(c, c + V3{0, 0.008, 0}, 0.028, 8, kDial));
    const V3 front = c - V3{0, 0.002, 0};
    return dof(part, front, {object(part.substr(0, 3) + "ndl", box(front + V3{-0.002, -0.001, 0}, front + V3{0.002, 0.001, 0.024}, kNeedle))});
}

// A gun from its breech near the panel forward to its muzzle; `back`
// moves it towards the eye.
Faces gun(double x, double back)
{
    const double z = 0.36, y0 = -0.92 - back, y1 = -0.30 - back;
    Faces f = box({x - 0.035, y0, z - 0.04}, {x + 0.035, y0 + 0.3, z + 0.04}, kSteel);
    append(f, prism({x, y0 + 0.3, z}, {x, y1, z}, 0.018, 6, kSteel));
    return f;
}

Model cockpit()
{
    Faces panel = plate(-0.02, 1.02, -0.02, kPanelTop, kPanelDepth, 0.02, kPanel);
    Node engine = gauge("engine", 0.30, 0.10, panel);
    Node speed = gauge("speed", 0.65, 0.10, panel);
    Node fuel = gauge("fuel", 0.78, 0.10, panel);
    // The texts' placards: light, so the dark and the red texts read on them.
    for (const auto &p : zw::kHudPlacard)
        append(panel, plate(p[0], p[1], overlayToScreen(p[2]), overlayToScreen(p[3]), kPanelDepth - 0.004, 0.004,
                            kPlacard));
    // The throttle stands beyond the panel's edge, its knob just above it
    // at no throttle, and rises as the thrust part lifts it (up to 0.11):
    // that far out, full throttle keeps it low in the view.
    constexpr double leverDepth = 1.4, k = 1.5;
    const V3 lever = onScreen(0.93, kPanelTop + 0.02 / (2 * leverDepth * kTanV), leverDepth);
    Node thrust =
        dof("thrust", lever,
            {object("lever", box(lever + V3{-0.015, 0, -0.25}, lever + V3{0.015, 0.03, 0}, kSteel)),
             object("knob", box(lever + V3{-0.018, -0.005, -0.01} * k, lever + V3{0.018, 0.025, 0.015} * k, 0xc81e1e))});

    std::vector<Node> sides;
    for (int s = 0; s < 2; s++) {
        const std::string side = s == 0 ? "l" : "r";
        const double x = s == 0 ? -0.12 : 0.12;
        std::vector<Node> recoil, flash;
        for (int k = 0; k < 3; k++) {
            const std::string n = side + "gun" + std::to_string(k + 1);
            recoil.push_back(object(n + "a", gun(x, 0.025 * k)));
            const double r = 0.02 + 0.015 * k;
            flash.push_back(object(side + "flsh" + std::to_string(k + 1),
                                   diamond({x, -0.27, 0.36}, r, r * 1.5, r, k == 1 ? 0xffffb4 : 0xffc828)));
        }
        sides.push_back(switchOf(side + "_gunOn", {object(side + "gunrest", gun(x, 0))}));
        sides.push_back(sequence(side + "_gun", kCycle, recoil));
        sides.push_back(sequence(side + "_flash", kCycle, flash));
    }
    // The flashes switch holds both muzzle flashes.
    Node flashes = switchOf("flashes", {group("muzzles", {sides[2], sides[5]})});

    // The propeller far ahead: its first frame lies flat, hidden by the
    // panel, so a stopped propeller keeps the view clear.
    const V3 hub = onScreen(0.5, 0.08, 3.0);
    std::vector<Node> blades;
    for (int k = 0; k < 3; k++)
        blades.push_back(object("pblade" + std::to_string(k + 1),
                                turned(box(hub + V3{-1.1, -0.02, -0.05}, hub + V3{1.1, 0.02, 0.05}, 0x5a3c1e), hub, 1, 60.0 * k)));

    Model m;
    m.object = "CockPit";
    m.root = group("cockpit", {object("panel", panel), engine, speed, fuel, thrust, sides[0], sides[1], sides[3],
                               sides[4], flashes, sequence("oneprop", kCycle, blades)});
    return m;
}

// The map board: its texture, a top view of the map's extent, fills the
// map viewport of the cockpit channel exactly.
Model cockpitMap()
{
    const double *v = zw::kMapViewport;
    const double d = zw::kMapBoardDepth;
    Face f;
    f.rgb = 0xffffff;
    f.texture = 0;
    f.p = {onScreen(v[0], v[2], d), onScreen(v[1], v[2], d), onScreen(v[1], v[3], d), onScreen(v[0], v[3], d)};
    f.uv = {0, 0, 1, 0, 1, 1, 0, 1};
    Model m;
    m.object = "CockPitMap";
    m.textures = {zw::kMapBoardTexture};
    m.root = group("mapboard", {switchOf("map", {object("board", {f})})});
    return m;
}

// The selection screen's panel: a switch per box (unlit, current,
// under the pointer) over the overlay box it answers to, each light
// lettered with what it does, light on the unlit one and dark on the lit.
Model cockpitSel()
{
    struct Light {
        const char *part, *word;
        double x0, x1, y0, y1;
    };
    const Light lights[5] = {{"inv", "INV", 0.4, 0.6, 0.115, 0.165}, {"cadet", "CADET", 0.4, 0.6, 0.205, 0.245},
                             {"ace", "ACE", 0.4, 0.6, 0.165, 0.205}, {"start", "START", 0.9, 1.0, 0.15, 0.2},
                             {"quit", "QUIT", 0.0, 0.1, 0.15, 0.2}};
    const uint32_t looks[3] = {0x3c3c3c, 0x28c83c, 0xf0dc28}, inks[3] = {0xf0e4be, 0x141414, 0x141414};
    const char *lookNames[3] = {"off", "cur", "hov"};
    std::vector<Node> kids = {object("panel", plate(-0.02, 1.02, -0.02, overlayToScreen(0.26), kPanelDepth, 0.02, kPanel))};
    for (const Light &l : lights) {
        const double fy0 = std::max(0.0, overlayToScreen(l.y0)), fy1 = overlayToScreen(l.y1);
        const double ix = (l.x1 - l.x0) * 0.08, iy = (fy1 - fy0) * 0.12;
        // The word keeps a little of the light clear round it.
        const double mx = (l.x1 - l.x0) * 0.12, my = (fy1 - fy0) * 0.22;
        std::vector<Node> states;
        for (int k = 0; k < 3; k++) {
            Faces light = plate(l.x0 + ix, l.x1 - ix, fy0 + iy, fy1 - iy, kPanelDepth - 0.005, 0.004, looks[k]);
            append(light, lettering(l.word, l.x0 + mx, l.x1 - mx, fy0 + my, fy1 - my, kPanelDepth - 0.0055, inks[k]));
            states.push_back(object(std::string(l.part).substr(0, 3) + lookNames[k], light));
        }
        kids.push_back(switchOf(l.part, states));
    }
    Model m;
    m.object = "CockPitSel";
    m.root = group("selpanel", kids);
    return m;
}

// The ground of the selection scene, in world units, with two windsocks
// that swing in the wind.
Model selectionTile()
{
    const double z = zw::kSelTileZ;
    Faces ground = quad({-100, -160, z}, {160, -160, z}, {160, 100, z}, {-100, 100, z}, 0x3c7828);
    std::vector<Node> kids = {object("grass", ground)};
    const V3 socks[2] = {{74, -44, z}, {28, 4, z}};
    for (const V3 &p : socks) {
        std::vector<Node> frames;
        for (int k = 0; k < 3; k++)
            frames.push_back(object("sock" + std::to_string(k + 1),
                                    turned(wedge(p + V3{-0.35, 0, 5.3}, p + V3{0.35, 2.4, 6.0}, 0.4, 0xf0f0f0), p, 2,
                                           -30.0 + 30.0 * k)));
        kids.push_back(group("socket", {object("pole", prism(p, p + V3{0, 0, 6.2}, 0.08, 4, 0x6e4b28)),
                                        sequence("windsck", kSwing, frames)}));
    }
    Model m;
    m.object = "SelectionTile";
    m.root = group("tile", kids);
    return m;
}

} // namespace

void cockpitModels(std::vector<Model> &out)
{
    out.push_back(cockpit());
    out.push_back(cockpitMap());
    out.push_back(cockpitSel());
    out.push_back(selectionTile());
}

} // namespace zdm
