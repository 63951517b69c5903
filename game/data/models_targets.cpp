// Rounds, explosions and the things the player shoots at or collects:
// balloons, the blimp, the ships and the train's cars. Each object has its
// own colour, so a pixel test can tell which one it sees; a car's damaged
// look differs from its undamaged one.
#include "models_build.h"

#include <cmath>

namespace zdm {

namespace {

// Every target model goes through here, so each has a root group named "model" holding its parts;
// the object name is the one the game looks up, and the kids are moved in.
Model single(const std::string &object, std::vector<Node> kids)
{
    Model m;
    m.object = object;
    m.root = group("model", std::move(kids));
    return m;
}

// ---------------------------------------------------------------- rounds and explosions

Model bomb()
{
    const uint32_t c = 0x4b5a28;
    Faces f = prism({0, -0.5, 0}, {0, 0.4, 0}, 0.12, 6, c);
    append(f, diamond({0, 0.45, 0}, 0.12, 0.15, 0.12, c));
    // Two crossed tail fins, one flat across x and one across z, each 0.4 wide and 0.02 thick, at
    // 70 % of the casing's brightness so they stand apart from it.
    append(f, box({-0.2, -0.6, -0.01}, {0.2, -0.4, 0.01}, shade(c, 0.7)));
    append(f, box({-0.01, -0.6, -0.2}, {0.01, -0.4, 0.2}, shade(c, 0.7)));
    return single("Bomb", {object("casing", f)});
}

Model groundFire()
{
    // One diamond twice as long along y as across; it has no named parts, as its entry in
    // names.cpp expects.
    return single("GroundFire", {object("shell", diamond({0, 0, 0}, 0.3, 0.6, 0.3, 0xfff0c8))});
}

// Five frames of one burst: it grows from a third of its size to the
// whole and fades from its own colour towards smoke.
Model explosion(const std::string &name, double radius, uint32_t hot, uint32_t smoke)
{
    std::vector<Node> frames;
    for (int k = 0; k < 5; k++) {
        // t takes 0, 0.25, 0.5, 0.75 and 1, so the radius runs from 0.35 to 1.0 of `radius`: Flak
        // (6) gives 2.1, 3.075, 4.05, 5.025 and 6.
        const double t = k / 4.0, r = radius * (0.35 + 0.65 * t);
        uint32_t c = 0;
        // Red, green and blue (shifts 16, 8, 0) are each blended on their own from hot to smoke
        // and rounded; both ends lie in 0-255 and t in 0-1, so no channel spills into its
        // neighbour. Flak's red, 80 to 25, gives 53 at t = 0.5.
        for (int sh : {16, 8, 0}) {
            const double a = (hot >> sh) & 0xff, b = (smoke >> sh) & 0xff;
            c |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << sh;
        }
        Faces f = diamond({0, 0, 0}, r, r, r, c);
        // A second, smaller diamond turned 45 degrees about z, so the burst shows eight points
        // from above instead of four.
        append(f, turned(diamond({0, 0, 0}, r * 0.8, r * 0.8, r * 0.8, c), {0, 0, 0}, 2, 45));
        frames.push_back(object("burst" + std::to_string(k + 1), f));
    }
    // The frames hang under the cycling sequence "seqnce", the one part names.cpp lists for each
    // explosion.
    return single(name, {sequence("seqnce", kCycle, frames)});
}

// ---------------------------------------------------------------- balloons and blimp

Model balloon(const std::string &name, uint32_t c)
{
    // An eight-sided envelope from z 3 to 9, capped above and below by diamonds 2.5 high, with a
    // brown basket just under the origin; the three balloons differ only in name and colour.
    Faces f = prism({0, 0, 3}, {0, 0, 9}, 3.2, 8, c);
    append(f, diamond({0, 0, 9}, 3.2, 3.2, 2.5, c));
    append(f, diamond({0, 0, 3}, 3.2, 3.2, 2.5, c));
    append(f, box({-0.6, -0.6, -0.8}, {0.6, 0.6, 0.2}, 0x6e4b28));
    return single(name, {object("envelope", f)});
}

Model blimp()
{
    const uint32_t c = 0xa0a0aa;
    // The hull runs along y from -16 to 14; the nose cap reaches 6 further forward and the tail
    // cap 4 further back, then come the gondola below and the crossed tail fins at 80 % shade.
    Faces f = prism({0, -16, 0}, {0, 14, 0}, 5, 8, c);
    append(f, diamond({0, 14, 0}, 5, 6, 5, c));
    append(f, diamond({0, -16, 0}, 5, 4, 5, c));
    append(f, box({-1.2, -4, -7}, {1.2, 5, -5}, 0x505a64));
    append(f, box({-0.2, -20, -5}, {0.2, -14, 5}, shade(c, 0.8)));
    append(f, box({-5, -20, -0.2}, {5, -14, 0.2}, shade(c, 0.8)));
    return single("Blimp", {object("hull", f)});
}

// ---------------------------------------------------------------- ships

Model ship(int n)
{
    // Ships 1-3 sail for the Allies (blue-grey), 4-6 for the Axis
    // (brown-grey); each one's superstructure has a shade of its own.
    const bool allied = n <= 3;
    const uint32_t hull = allied ? 0x5a6e82 : 0x6e6450;
    // The factor is 0.75, 0.85 or 0.95 from (n - 1) % 3, so ship 5 shades its deck like ship 2 but
    // in the Axis colour.
    const uint32_t deck = shade(allied ? 0x8ca0b4 : 0xa09682, 0.75 + 0.1 * ((n - 1) % 3));
    const uint32_t flagColour = allied ? 0x1e3cc8 : 0xc81e1e;
    Faces f = box({-3, -14, -1}, {3, 10, 2}, hull);
    // The bow: a wedge whose top narrows to 0.05 of the hull's width; after it come the deckhouse,
    // the funnel at y -1 and the mast at y 5.
    append(f, wedge({-3, 10, -1}, {3, 16, 2}, 0.05, hull));
    append(f, box({-2, -6, 2}, {2, 2, 5}, deck));
    append(f, prism({0, -1, 5}, {0, -1, 8}, 0.8, 6, 0x323232));
    append(f, box({-0.1, 4.9, 2}, {0.1, 5.1, 12}, 0x323232));
    std::vector<Node> flags, smoke;
    for (int k = 0; k < 3; k++) {
        // Angles -20, 0 and 20 degrees about z through the mast's line, so the flag swings from
        // side to side.
        const double a = -20 + 20 * k;
        flags.push_back(object("flag" + std::string(1, static_cast<char>('a' + k)),
                               turned(quad({0, 5, 10.5}, {0, 7.5, 10.5}, {0, 7.5, 12}, {0, 5, 12}, flagColour),
                                      {0, 5, 11}, 2, a)));
        smoke.push_back(object("smoke" + std::string(1, static_cast<char>('a' + k)),
                               diamond({0, -1.5 - k, 9 + 1.2 * k}, 0.8 + 0.3 * k, 0.8 + 0.3 * k, 0.6 + 0.2 * k, 0x5a5a5a)));
    }
    // "flag" and "seqnce" are the two parts names.cpp lists for Ship1 to Ship6.
    return single("Ship" + std::to_string(n), {object("hull", f), sequence("flag", kSwing, flags),
                                               sequence("seqnce", kCycle, smoke)});
}

// ---------------------------------------------------------------- train

// A car's frame and wheels: 5.6 long, so that cars 7 to 9 apart never
// touch.
Faces chassis()
{
    Faces f = box({-1.2, -2.8, 0.55}, {1.2, 2.8, 0.85}, 0x2d2d2d);
    // Four wheels at x ±1 and y ±1.8, each a short six-sided prism across x of radius 0.45,
    // centred 0.45 up so it rests on z 0.
    for (double y : {-1.8, 1.8})
        for (double x : {-1.0, 1.0})
            append(f, prism({x - 0.1, y, 0.45}, {x + 0.1, y, 0.45}, 0.45, 6, 0x1e1e1e));
    return f;
}

Faces locomotive(uint32_t c)
{
    // Boiler along y, cab at the rear in 80 % shade and chimney in 50 % shade; the engine builds
    // its whole and its burnt look from this with two colours.
    Faces f = prism({0, -0.5, 1.8}, {0, 2.7, 1.8}, 0.9, 8, c);
    append(f, box({-1.1, -2.8, 0.85}, {1.1, -0.5, 3.2}, shade(c, 0.8)));
    append(f, prism({0, 2.1, 2.6}, {0, 2.1, 3.6}, 0.3, 6, shade(c, 0.5)));
    return f;
}

Model engine()
{
    const uint32_t c = 0x285a3c, burnt = 0x3c1e14;
    std::vector<Node> fire, steam, rods;
    for (int k = 0; k < 3; k++) {
        const std::string s(1, static_cast<char>('a' + k));
        fire.push_back(object("fire" + s, diamond({0, 0.5, 3.0 + 0.3 * k}, 0.6 + 0.3 * k, 0.6 + 0.3 * k, 0.9 + 0.4 * k,
                                                  k == 1 ? 0xff8c14 : 0xffc832)));
        steam.push_back(object("steam" + s, diamond({0, 2.1 - 0.8 * k, 4.0 + 0.7 * k}, 0.4 + 0.2 * k, 0.4 + 0.2 * k,
                                                    0.4 + 0.2 * k, 0xc8c8c8)));
        // The coupling rods on the right side move 0.2 forward and 0.1 up each frame.
        rods.push_back(object("rod" + s, box({1.22, -1.9 + 0.2 * k, 0.35 + 0.1 * k}, {1.3, 1.7 + 0.2 * k, 0.45 + 0.1 * k},
                                               0xb4b4b4)));
    }
    Node undamaged = group("undam", {object("engbody", locomotive(c))});
    Node damaged = group("dam", {object("wreck", locomotive(burnt)), sequence("burn", kCycle, fire)});
    // The damage switch's child 0 is the undamaged group, shown by default, and child 1 the burnt
    // one with its fire. "chassis" stays outside the switch, so both looks share it.
    return single("Engine", {object("chassis", chassis()), switchOf("damage", {undamaged, damaged}),
                             switchOf("smoke", {sequence("steam", kCycle, steam)}), sequence("seqnce", kCycle, rods)});
}

Model car(const std::string &name, uint32_t c, int style)
{
    Faces f = chassis();
    // Style 0 is coal, 1 a box car, 2 a flat car with a gun; any other value gives the caboose.
    switch (style) {
    case 0: // coal: low sides and the heap
        append(f, box({-1.2, -2.7, 0.85}, {1.2, 2.7, 2.0}, c));
        append(f, wedge({-1.1, -2.6, 2.0}, {1.1, 2.6, 2.5}, 0.5, 0x141414));
        break;
    case 1: // box car
        append(f, box({-1.2, -2.7, 0.85}, {1.2, 2.7, 3.1}, c));
        append(f, wedge({-1.3, -2.75, 3.1}, {1.3, 2.75, 3.4}, 0.3, shade(c, 0.7)));
        break;
    case 2: // flat car with a gun
        append(f, box({-1.2, -2.7, 0.85}, {1.2, 2.7, 1.3}, c));
        append(f, box({-0.8, -1.0, 1.3}, {0.8, 1.0, 2.2}, shade(c, 0.8)));
        // The barrel runs along y from its breech at y 0.5 and is turned 25 degrees about x there,
        // which lifts its muzzle end.
        append(f, turned(prism({0, 0.5, 2.0}, {0, 3.5, 2.0}, 0.15, 6, 0x323232), {0, 0.5, 2.0}, 0, 25));
        break;
    default: // caboose with its lookout
        append(f, box({-1.2, -2.7, 0.85}, {1.2, 2.7, 3.0}, c));
        append(f, box({-0.7, -1.0, 3.0}, {0.7, 1.0, 3.8}, shade(c, 0.8)));
        break;
    }
    return single(name, {object("car", f)});
}

} // namespace

// Appends 24 models in a fixed order: the bomb, ground fire, four explosions, three balloons, the
// blimp, six ships, the engine and seven cars.
void targetModels(std::vector<Model> &out)
{
    out.push_back(bomb());
    out.push_back(groundFire());
    // Explosion radii: Flak 6, small ground 4, big ground 12, air 8, each fading from its own hot
    // colour to its own smoke.
    out.push_back(explosion("Flak", 6, 0x504646, 0x191919));
    out.push_back(explosion("SmallGndExplosion", 4, 0xe68228, 0x3c2d1e));
    out.push_back(explosion("BigGndExplosion", 12, 0xff3214, 0x321e14));
    out.push_back(explosion("AirExplosion", 8, 0xffdc3c, 0x463c28));
    out.push_back(balloon("FuelBalloon", 0x78d21e));
    out.push_back(balloon("AmmoBalloon", 0x6428b4));
    out.push_back(balloon("HealthBalloon", 0xf0f0f0));
    out.push_back(blimp());
    for (int n = 1; n <= 6; n++)
        out.push_back(ship(n));
    out.push_back(engine());
    out.push_back(car("CoalCar", 0x464646, 0));
    out.push_back(car("Car1", 0x8c2814, 1));
    out.push_back(car("Car2", 0x14648c, 1));
    out.push_back(car("Car3", 0x8c8c14, 1));
    out.push_back(car("Car4", 0x5a148c, 1));
    out.push_back(car("ArtilCar", 0x505a28, 2));
    out.push_back(car("Caboose", 0xb41e1e, 3));
}

} // namespace zdm
