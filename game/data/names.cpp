/*
 * Holds every object name the game looks up, with each named part it must contain and that part's
 * node kind, beside fixed tables of sounds, paths, pages, propeller effects and framework names.
 * makeObjects runs once, on the first zdObjects call, into a function-local static, so every
 * caller shares one vector and the references and pointers returned, including zdFindObject's,
 * stay valid until exit. The plane entries come first, three per name in zdPlanes order.
 * zdFindObject scans that vector for an exact name.
 */
#include "names.h"

#include "kspfmisc.h"

namespace {

// Short builders pairing a part name with its KSPART kind, to keep the lists below readable.
const zdPart dcs(const char *n) { return {n, KSPART_DCS}; }
const zdPart sw(const char *n) { return {n, KSPART_SWITCH}; }
const zdPart seq(const char *n) { return {n, KSPART_SEQUENCE}; }
const zdPart grp(const char *n) { return {n, KSPART_GROUP}; }

std::vector<zdObject> makeObjects()
{
    std::vector<zdObject> v;
    // Each plane gives three objects, so "Fokker" yields FokkerDCS with its moving surfaces,
    // switches and "seqnce3"; FokkerShadow with no parts; and Fokker with the prop and smoke
    // switches and "seqnce3".
    for (const char *p : zdPlanes) {
        const std::string n = p;
        v.push_back({n + "DCS", {dcs("lwing"), dcs("rwing"), dcs("tailv"), dcs("tailh"), sw("prop"), sw("onoff"),
                                 seq("seqnce3")}});
        v.push_back({n + "Shadow", {}});
        v.push_back({n, {sw("prop"), sw("smoke"), seq("seqnce3")}});
    }
    v.push_back({"Bomb", {}});
    v.push_back({"GroundFire", {}});
    // Each explosion needs only the cycling "seqnce" that explosion() in models_targets.cpp
    // writes.
    for (const char *e : {"Flak", "SmallGndExplosion", "BigGndExplosion", "AirExplosion"})
        v.push_back({e, {seq("seqnce")}});
    for (const char *b : {"FuelBalloon", "AmmoBalloon", "HealthBalloon", "Blimp"})
        v.push_back({b, {}});
    for (int i = 1; i <= 6; i++)
        v.push_back({"Ship" + std::to_string(i), {seq("flag"), seq("seqnce")}});
    // Bridge1 to Bridge8 each need the "damage" switch and its "undam" and "dam" groups, the same
    // trio as the Engine.
    for (int i = 1; i <= 8; i++)
        v.push_back({"Bridge" + std::to_string(i), {sw("damage"), grp("undam"), grp("dam")}});
    for (int i = 1; i <= 4; i++)
        v.push_back({"Bunker" + std::to_string(i), {}});
    // These names match the nodes engine() builds: the "smoke" and "damage" switches, the damage
    // switch's two groups and the rods' "seqnce".
    v.push_back({"Engine", {sw("smoke"), sw("damage"), grp("undam"), grp("dam"), seq("seqnce")}});
    for (const char *c : {"CoalCar", "Car1", "Car2", "Car3", "Car4", "ArtilCar", "Caboose"})
        v.push_back({c, {}});

    // The terrain's named parts: the game classes them by the start of
    // their names (water, trees, ...) and animates or opens some. The
    // gantry across the German runway is "tower01".
    zdObject terrain{"Terrain", {dcs("ldoor"), dcs("rdoor"), seq("windsck"), sw("damage"), grp("undam"), grp("dam"),
                                 grp("water01"), grp("water02"), grp("tower01"), grp("hangar01"), grp("hangar02"),
                                 grp("house01"), grp("castle"), grp("crates01"), grp("fbridge"), grp("artil01"),
                                 grp("trees01")}};
    // Twelve sequences named "falls0" plus the number, e.g. falls01, falls09, falls010; the ten
    // flags below are built the same way.
    for (int i = 1; i <= 12; i++)
        terrain.parts.push_back({"falls0" + std::to_string(i), KSPART_SEQUENCE});
    for (int i = 1; i <= 10; i++)
        terrain.parts.push_back({"flag0" + std::to_string(i), KSPART_SEQUENCE});
    v.push_back(terrain);

    // The CockPit parts are the nodes cockpit() builds: gun sequences and rest switches for each
    // side, the flashes, the propeller sequence, and DOFs for the three needles and the throttle.
    v.push_back({"CockPit", {seq("l_gun"), seq("r_gun"), sw("l_gunOn"), sw("r_gunOn"), sw("flashes"), seq("l_flash"),
                             seq("r_flash"), seq("oneprop"), dcs("engine"), dcs("speed"), dcs("fuel"), dcs("thrust")}});
    v.push_back({"CockPitMap", {sw("map")}});
    // The selection panel's five lights, each a switch whose children are its unlit, current and
    // hovered looks.
    v.push_back({"CockPitSel", {sw("inv"), sw("cadet"), sw("ace"), sw("start"), sw("quit")}});
    v.push_back({"SelectionTile", {seq("windsck")}});
    return v;
}

} // namespace

// The plane-table order; makeObjects walks it, and aircraftColour takes its index in the same
// order.
const char *const zdPlanes[6] = {"Fokker", "Skyduke", "Albatros", "Sopwith", "Fe2b", "American"};
const char *const zdChannels[3] = {"Main", "Pip", "CockPit"};
const char *const zdObservers[3] = {"MainObserver", "PipObserver", "CockPitObserver"};
const char *const zdScenes[4] = {"MainScene", "MainCockPitScene", "SelScene", "SelCockPitScene"};
const char *const zdEnvs[2] = {"clear", "rainy"};
const char *const zdGfx = "Default";
const char *const zdPlayer = "Pilot";
const char *const zdHotIsector = "hotIsector";
const char *const zdLosIsector = "losIsector";
const char *const zdDisEffects[4] = {"DisTracer", "DisRoundBurst", "DisBombBurst", "DisFlakBurst"};

const std::vector<zdObject> &zdObjects()
{
    // Built on the first call only (C++ initializes a function-local static once), so later calls
    // cost nothing.
    static const std::vector<zdObject> v = makeObjects();
    return v;
}

const std::vector<zdSound> &zdSounds()
{
    // The flag marks sounds held in a sustain loop: the engines, wind, blimp, ship, train and
    // selection song loop, while screams, hits, explosions and gunfire play once.
    static const std::vector<zdSound> v = {
        {"Engine", true},          {"Scream", false},         {"EngineWhine", true},     {"Wind", true},
        {"EngineStartup", true},   {"Sinking", false},        {"HitMe", false},          {"Flak", false},
        {"EngineOutOfFuel", false}, {"MachGun", false},       {"OpponentEngine", true},  {"SmallExplosion", false},
        {"BigExplosion", false},   {"TripleExplosion", false}, {"Blimp", true},          {"Ship", true},
        {"Train", true},           {"SelectionSong", true},
    };
    return v;
}

const std::vector<std::string> &zdPaths()
{
    static const std::vector<std::string> v = {"trainPath", "AlliedShipPath1", "AlliedShipPath2", "AxesShipPath1",
                                               "AxesShipPath2"};
    return v;
}

const std::vector<std::string> &zdPages()
{
    static const std::vector<std::string> v = {"intro", "instruct1", "instruct2", "instruct3",
                                               "outofgas", "youdie", "goodjob"};
    return v;
}

const std::vector<std::string> &zdPropEffects()
{
    // Listed in an order of its own: index 1 is AlbatrosProp, while zdPlanes[1] is Skyduke.
    static const std::vector<std::string> v = {"FokkerProp", "AlbatrosProp", "SkydukeProp",
                                               "Fe2bProp",   "SopwithProp",  "AmericanProp"};
    return v;
}

const zdObject *zdFindObject(const std::string &name)
{
    // Case-sensitive exact match, first hit wins; gives nullptr when no object has the name.
    for (const zdObject &o : zdObjects())
        if (o.name == name)
            return &o;
    return nullptr;
}
