// The six aircraft types, each in three models: the player's ("…DCS",
// with moving control surfaces and a switch that hides it from the
// cockpit view), the enemy's and selection screen's (plain name, with a
// smoke trail to switch on), and a flat shadow. Nose along +y, right wing
// along +x, the wheels' bottom at the type's height below the origin.
#include "models_build.h"
#include "names.h"
#include "world.h"

#include <cmath>

namespace zdm {

namespace {

struct Type {
    uint32_t colour; // the type's own hue: pixel tests tell the types apart by it
    int wings;       // 2 biplane, 3 triplane
    double span, chord, gap, length;
    bool pusher; // propeller behind a short nacelle, tail on booms
};

// In plane-table order (zdPlanes). Small enough that each stands inside
// its box on the selection screen.
const Type kTypes[6] = {
    {0xc83228, 2, 6.2, 1.2, 1.15, 5.0, false}, // Fokker: red
    {0xe67814, 3, 5.2, 0.9, 0.75, 4.4, false}, // Skyduke: orange
    {0xd2c828, 2, 6.0, 1.2, 1.1, 5.0, false},  // Albatros: yellow
    {0x2846c8, 2, 5.6, 1.1, 1.05, 4.4, false}, // Sopwith: blue
    {0xb432aa, 2, 6.6, 1.2, 1.2, 5.2, true},   // Fe2b: magenta
    {0x28b4be, 2, 5.8, 1.1, 1.05, 4.6, false}, // American: cyan
};

const uint32_t kWood = 0x6e4b28, kTyre = 0x282828, kSmoke = 0x787878, kShadow = 0x1e1e1e, kPilot = 0x3c2814;

// A solid between two rectangles across y: the back one at yb with half
// width wb and heights zb0..zb1, the front one likewise.
Faces tapered(double yb, double wb, double zb0, double zb1, double yf, double wf, double zf0, double zf1,
              uint32_t rgb)
{
    Faces out = box({-1, yb, 0}, {1, yf, 1}, rgb);
    for (Face &f : out)
        for (V3 &p : f.p) {
            const bool front = p.y == yf;
            const double w = front ? wf : wb;
            p.x *= w;
            p.z = p.z == 0 ? (front ? zf0 : zb0) : (front ? zf1 : zb1);
        }
    return out;
}

// Two blades across the hub at `hub`, turned by `deg` about the y axis.
Faces blades(V3 hub, double radius, double deg)
{
    return turned(box(hub + V3{-0.06, -0.03, -radius}, hub + V3{0.06, 0.03, radius}, kWood), hub, 1, deg);
}

struct Shape {
    double tail, nose, bottom, top; // fuselage (or nacelle) extent
    double wingZ;                   // lowest wing's underside
    V3 hub;
};

Shape shapeOf(const Type &t, double gear)
{
    Shape s;
    s.nose = t.pusher ? 0.45 * t.length : 0.38 * t.length;
    s.tail = t.pusher ? -0.05 * t.length : -0.62 * t.length;
    s.bottom = -gear + 0.75;
    s.top = s.bottom + 0.85;
    s.wingZ = s.bottom + 0.05;
    s.hub = t.pusher ? V3{0, s.tail - 0.12, s.bottom + 0.45} : V3{0, s.nose + 0.12, s.bottom + 0.45};
    return s;
}

// The airframe without what moves or switches: fuselage, wings, struts,
// gear, pilot.
Faces airframe(const Type &t, double gear, double restPitch)
{
    const Shape s = shapeOf(t, gear);
    const uint32_t c = t.colour, wing = shade(t.colour, 0.85), dark = shade(t.colour, 0.55);
    Faces f;
    if (t.pusher) {
        append(f, tapered(s.tail, 0.4, s.bottom, s.top, s.nose, 0.3, s.bottom + 0.15, s.top - 0.2, c));
        // Four booms from the wings to the tail.
        const double tailY = -0.7 * t.length;
        for (double x : {-0.9, 0.9})
            for (double z : {s.wingZ, s.wingZ + t.gap}) {
                Faces b = box({x - 0.04, tailY, z - 0.04}, {x + 0.04, -0.3, z + 0.04}, kWood);
                append(f, b);
            }
    } else {
        append(f, tapered(s.tail, 0.12, s.bottom + 0.3, s.top - 0.1, 0, 0.42, s.bottom, s.top, c));
        append(f, box({-0.42, 0, s.bottom}, {0.42, s.nose, s.top}, c));
        append(f, box({-0.36, s.nose - 0.02, s.bottom + 0.08}, {0.36, s.nose + 0.08, s.top - 0.08}, dark));
    }
    // The pilot's head.
    const double seat = t.pusher ? 0.5 : -0.75;
    append(f, box({-0.17, seat - 0.17, s.top}, {0.17, seat + 0.17, s.top + 0.32}, kPilot));
    // Wings: the top one leaves room at its trailing edge for the ailerons.
    for (int i = 0; i < t.wings; i++) {
        const double z = s.wingZ + i * t.gap, half = t.span / 2 * (i == 0 && t.wings == 2 ? 0.92 : 1.0);
        const bool top = i == t.wings - 1;
        const double y0 = -0.6 * t.chord, y1 = 0.4 * t.chord;
        if (top) {
            append(f, box({-half, y0 + 0.3, z}, {half, y1, z + 0.1}, wing));
            append(f, box({-half + 1.2, y0, z}, {half - 1.2, y0 + 0.3, z + 0.1}, wing));
        } else {
            append(f, box({-half, y0, z}, {half, y1, z + 0.1}, wing));
        }
    }
    // Struts: between the wings near their tips and above the fuselage.
    const double topZ = s.wingZ + (t.wings - 1) * t.gap;
    for (double x : {-0.36 * t.span, 0.36 * t.span})
        append(f, box({x - 0.04, -0.1, s.wingZ + 0.1}, {x + 0.04, 0.1, topZ}, kWood));
    if (!t.pusher && topZ > s.top)
        append(f, box({-0.3, 0.05, s.top}, {0.3, 0.15, topZ}, kWood));
    // Gear: legs, axle, wheels under the origin; a tail skid that meets
    // the ground when the aircraft rests nose up.
    const double r = 0.33, axleZ = -gear + r;
    for (double x : {-0.55, 0.55}) {
        append(f, box({x - 0.03, -0.05, axleZ}, {x + 0.03, 0.05, s.bottom}, kWood));
        append(f, prism({x - 0.08, 0, axleZ}, {x + 0.08, 0, axleZ}, r, 6, kTyre));
    }
    append(f, box({-0.55, -0.03, axleZ - 0.03}, {0.55, 0.03, axleZ + 0.03}, kWood));
    if (!t.pusher) {
        const double rad = restPitch * M_PI / 180, skidY = s.tail + 0.2;
        const double skidZ = (-gear - skidY * std::sin(rad)) / std::cos(rad);
        append(f, box({-0.03, skidY - 0.1, skidZ}, {0.03, skidY + 0.1, s.bottom + 0.3}, kWood));
    }
    return f;
}

// The tail surfaces, each with its hinge.
struct Tail {
    V3 hinge;
    Faces fin, plane;
};

Tail tailOf(const Type &t, double gear)
{
    const Shape s = shapeOf(t, gear);
    const double y = t.pusher ? -0.7 * t.length : s.tail;
    const double z = t.pusher ? s.wingZ + 0.1 : s.bottom + 0.45;
    Tail tl;
    tl.hinge = {0, y + 0.1, z};
    tl.plane = box({-1.2, y - 0.4, z}, {1.2, y + 0.6, z + 0.06}, shade(t.colour, 0.85));
    tl.fin = box({-0.04, y - 0.45, z}, {0.04, y + 0.4, z + 0.8}, t.colour);
    return tl;
}

// The propeller: still (child 0) or turning (child 1, a three-frame
// sequence).
Node propeller(const Type &t, double gear)
{
    const Shape s = shapeOf(t, gear);
    Faces still = blades(s.hub, 1.0, 0);
    append(still, box(s.hub + V3{-0.1, -0.1, -0.1}, s.hub + V3{0.1, 0.1, 0.1}, kWood));
    std::vector<Node> frames;
    for (int i = 0; i < 3; i++)
        frames.push_back(object("blade" + std::to_string(i + 1), blades(s.hub, 1.0, 60.0 * i)));
    return switchOf("prop", {object("still", still), group("spin", {sequence("seqnce3", kCycle, frames)})});
}

Model playerModel(int i)
{
    const Type &t = kTypes[i];
    const double gear = zw::kGearHeight[i];
    const Tail tl = tailOf(t, gear);
    const Shape s = shapeOf(t, gear);
    const double topZ = s.wingZ + (t.wings - 1) * t.gap, half = t.span / 2, y0 = -0.6 * t.chord;
    // The ailerons hinge along the top wing's trailing edge.
    const uint32_t flap = shade(t.colour, 0.7);
    Node frame = group("frame", {object("body", airframe(t, gear, zw::kRestPitch[i])),
                                 dof("lwing", {-half, y0 + 0.3, topZ},
                                     {object("laileron", box({-half, y0, topZ}, {-half + 1.2, y0 + 0.3, topZ + 0.1}, flap))}),
                                 dof("rwing", {half - 1.2, y0 + 0.3, topZ},
                                     {object("raileron", box({half - 1.2, y0, topZ}, {half, y0 + 0.3, topZ + 0.1}, flap))}),
                                 dof("tailv", tl.hinge, {object("fin", tl.fin)}),
                                 dof("tailh", tl.hinge, {object("elevator", tl.plane)}), propeller(t, gear)});
    Model m;
    m.object = std::string(zdPlanes[i]) + "DCS";
    m.root = group("plane", {switchOf("onoff", {frame})});
    return m;
}

Model enemyModel(int i)
{
    const Type &t = kTypes[i];
    const double gear = zw::kStandHeight[i];
    const Tail tl = tailOf(t, gear);
    Faces f = airframe(t, gear, zw::kSelPlane[i][4]);
    append(f, tl.fin);
    append(f, tl.plane);
    // A trail of smoke behind the tail, shown while it dives.
    Faces puffs;
    for (int k = 0; k < 3; k++)
        append(puffs, diamond({0, tl.hinge.y - 1.5 - 2.0 * k, tl.hinge.z + 0.3}, 0.5 + 0.3 * k, 0.7 + 0.3 * k,
                              0.5 + 0.3 * k, kSmoke));
    Model m;
    m.object = zdPlanes[i];
    m.root = group("plane", {object("body", f), propeller(t, gear), switchOf("smoke", {object("puffs", puffs)})});
    return m;
}

Model shadowModel(int i)
{
    const Type &t = kTypes[i];
    const Shape s = shapeOf(t, zw::kGearHeight[i]);
    const double z = 0.02, tailY = t.pusher ? -0.7 * t.length : s.tail;
    Faces f = quad({-0.4, tailY, z}, {0.4, tailY, z}, {0.4, s.nose, z}, {-0.4, s.nose, z}, kShadow);
    append(f, quad({-t.span / 2, -0.6 * t.chord, z}, {t.span / 2, -0.6 * t.chord, z}, {t.span / 2, 0.4 * t.chord, z},
                   {-t.span / 2, 0.4 * t.chord, z}, kShadow));
    append(f, quad({-1.2, tailY - 0.4, z}, {1.2, tailY - 0.4, z}, {1.2, tailY + 0.6, z}, {-1.2, tailY + 0.6, z}, kShadow));
    Model m;
    m.object = std::string(zdPlanes[i]) + "Shadow";
    m.root = group("shadow", {object("outline", f)});
    return m;
}

} // namespace

void aircraftModels(std::vector<Model> &out)
{
    for (int i = 0; i < 6; i++) {
        out.push_back(playerModel(i));
        out.push_back(enemyModel(i));
        out.push_back(shadowModel(i));
    }
}

uint32_t aircraftColour(int type)
{
    return kTypes[type].colour;
}

} // namespace zdm
