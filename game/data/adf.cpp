// The game's ADF: one template, filled in from the names list (objects,
// sounds, blade effects) and the world description (views, isectors), and
// from the few settings that differ between the game's copy and the tests'
// copies (sound server, DIS port, notify level, window size). The framework
// and the sound client read the same file: where both know a paragraph word
// ("system", "observer", "scene", "env", "player", "path") or a keyword,
// they give it the same argument types, so one paragraph serves both.
#include "names.h"
#include "world.h"
#include "zarvodata.h"

#include <cstdio>
#include <string>

namespace {

// "hotIsector" is a zpr isector, not a height-above-terrain one: the flight
// model reads "%Z %P %R" as the ground's height, pitch and roll, and a hat
// isector's %Z is the height above the ground, with pitch and roll 0.
const char kTemplate[] = R"(// zarvo's application definition, written by zarvo_mkdata: do not edit;
// change game/data/adf.cpp and rebuild. Read from the run folder, where
// every folder below is relative to it.

system {
    exitkey 0;          // Escape
    phase lock;         // each frame waits for its time: the game's clock
                        // counts no frame as shorter than 1/60 s
    framerate 60;
    notify @NOTIFY@;
    audioEnabled 1;     // the audio module's; other programs warn and go on
}

application "zarvo" {
    fname "zarvo";
}

path {
    pathname "../data/models";
    pathname "../data/textures";
    pathname "../data/sounds";
    pathname "../data/paths";
    pathname "../data/fonts";
    pathname "../data/visual_data/img";
}

window "Main" {
    winsize 0 @WINX1@ 0 @WINY1@;
    label "zarvo";
    wintype 1;
    input 1;            // the window the game reads keys and the mouse from
}

// The first graphics state: the one the debug keys switch fog, lighting
// and texture on.
gfx "Default" {
    lighting 1;
    texture 1;
    fog 0;
    zbuffer 1;
}

// The channels are drawn in this order. The main channel's clear takes
// the whole window (the game sets that where the cockpit covers what the
// main view leaves of it), so it comes first.
channel "Main" {
    window "Main";
    viewport 0.0 1.0 0.0 1.0;
    fov @MAINFOV@ -1;
    nearfar @MAINNEAR@ @MAINFAR@;
    clearclr @SKY@;
    clear 1 1 0 0;      // colour and depth
}

channel "Pip" {
    window "Main";
    viewport @PIPVIEW@;
    fov @MAINFOV@ -1;
    nearfar @MAINNEAR@ @MAINFAR@;
    clearclr @SKY@;
    clear 1 1 0 0;
}

// The panel over the main view: the whole window, depth cleared only, so
// the main channel's picture shows through where the panel draws nothing.
channel "CockPit" {
    window "Main";
    viewport 0.0 1.0 0.0 1.0;
    fov @COCKPITFOV@;    // both given: the overlays are placed by their ratio
    nearfar @COCKPITNEAR@ @COCKPITFAR@;
    clear 1 0 0 0;      // depth only
}

light "sun" {
    type 0;             // infinite
    orientation 120 50;
    ambient 0.45 0.45 0.45;
    diffuse 0.7 0.7 0.65;
}

env "clear" {
    lightsrc "sun";
    skycolor @SKY@;
    viscolor @SKY@;
    visrng 1 @CLEARVIS@;
    fogstate on;
}

env "rainy" {
    lightsrc "sun";
    skycolor 0.5 0.52 0.56;
    viscolor 0.5 0.52 0.56;
    visrng 1 @RAINVIS@;
    fogstate on;
}

// ---------------------------------------------------------------- objects
// Every object at the origin: the world's pieces are modelled where they
// stand, and the game places the rest. Loader 0 is the framework's own
// OpenFlight reader.
@OBJECTS@
// The game adds everything else to these scenes. A sound is heard only
// through a sound scene of its observer: the game copies most of its
// sounds into this one, and these it uses as they are.
scene "MainScene" {
    object "Terrain";
@SCENESOUNDS@}

scene "MainCockPitScene" {
    object "CockPit";
    object "CockPitMap";
}

scene "SelScene" {
}

scene "SelCockPitScene" {
    object "CockPitSel";
}

// ---------------------------------------------------------------- effects
// Propeller blades, copied onto each aircraft of their type.
@PROPS@// What the DIS module shows of every fire and detonation, this station's
// and the others': copies from its bank, handed out at the event and
// taken back after their fade time. Each runs its duration once (auto 0),
// as long as its fade, so a copy is free again when it has gone. The
// game's munitions are mapped to them: a shot shows as a tracer, a
// round's hit as a flash, a bomb as an explosion, a flak shell as a flak
// burst. A station's guns fire five times a second: the copies cover that
// of several stations at once.
@DISFX@
// ---------------------------------------------------------------- isectors
// The ground under the player's aircraft: its height, and its pitch and
// roll along the aircraft's heading ("%Z %P %R"); every height of the
// terrain lies between minz and maxz. Both isectors keep the node hit, so
// the game can ask for the object or part and its class. An isector's
// class mask is 0 (it hits nothing) until "mask" gives one.
isector "hotIsector" {
    zpr 0;
    results @HOTRESULTS@;
    minz @HATMINZ@;
    maxz @HATMAXZ@;
    mask @HATMASK@;
    scene "MainScene";
}

isector "losIsector" {
    los @LOSRANGE@;
    results @LOSRESULTS@;
    mask @LOSMASK@;
    scene "MainScene";
}

player "Pilot" {
    position @GERMANSTART@;
}

// ---------------------------------------------------------------- views
observer "MainObserver" {
    channel "Main";
    scene "MainScene";      // the framework's scene and the sound scene
    gfx "Default";
    env "clear";
    tnChannel "MainVoices";
    sound "SelectionSong";  // the song goes where the listener goes
    splmin @SPLMIN@;            // the channel's silence and full scale, dB SPL
    splmax @SPLMAX@;
    position @GERMANSTART@;
}

observer "PipObserver" {
    channel "Pip";
    scene "MainScene";
    gfx "Default";
    env "clear";
    state 0;                // off until the game shows it
    position @GERMANSTART@;
}

observer "CockPitObserver" {
    channel "CockPit";
    scene "MainCockPitScene";
    gfx "Default";
    position @COCKPITEYE@;
}

// ---------------------------------------------------------------- network
// Where the database lies on the earth: DIS gives places and attitudes in
// the earth's own frame, so each station turns its aircraft through the
// frame of that place. Without it the database's origin would be the
// earth's centre, where no local frame means anything.
dbm {
    dblleorigin @DBORIGIN@;
}

// No "address": the module broadcasts. Name a peer with
// 'address "10.0.0.2";' to send to it alone. A remote aircraft shows as
// the model of its type, the last field of its DIS type. A standing
// aircraft is heard once a heartbeat (5 s); it goes when nothing was
// heard of it for more than two.
ks_dis {
    port @DISPORT@;
    exerciseid 1;
    timeout @DISTIMEOUT@;
@DISENTITIES@}

// ---------------------------------------------------------------- sound
// Engine 0 of the sound server, the AL engine the game starts it with.
// The address is quoted: ':' separates ADF words.
tnEngine "ALEngine" {
    index on;
    indexValue 0;
    tndhost "@TNDHOST@";
}

tnChannel "MainVoices" {
    model 1;                // stereo
    voices @VOICES@;
    engine "ALEngine";
}

@SOUNDS@)";

void replace(std::string &text, const std::string &key, const std::string &value)
{
    const std::string mark = "@" + key + "@";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

// Numbers as a person would write them: no exponent, no trailing zeros,
// as many decimals as a float keeps of a field of view.
std::string num(double v)
{
    char b[64];
    snprintf(b, sizeof b, "%.9f", v);
    std::string s = b;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string nums(std::initializer_list<double> vs)
{
    std::string s;
    for (double v : vs)
        s += (s.empty() ? "" : " ") + num(v);
    return s;
}

std::string hex(unsigned v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// The objects the world stands on and that never move; everything else is
// placed and moved by the game.
bool isStatic(const std::string &name)
{
    return name == "Terrain" || name.rfind("Bridge", 0) == 0 || name.rfind("Bunker", 0) == 0;
}

bool isExplosion(const std::string &name)
{
    return name == "Flak" || name == "SmallGndExplosion" || name == "BigGndExplosion" || name == "AirExplosion";
}

// Loader 0 is the framework's own OpenFlight reader (the registry's loader 1
// finds pfdLoad_flt only in programs that export their symbols). Every object
// stands at the origin: the world's pieces are modelled where they stand.
std::string objects()
{
    std::string s;
    for (const zdObject &o : zdObjects()) {
        const bool fixed = isStatic(o.name);
        s += "object \"" + o.name + "\" {\n";
        s += "    file \"" + o.name + ".flt\";\n";
        s += "    loader 0;\n";
        s += fixed ? "    convt 2;                // use\n" : "    convt 1;                // clone\n";
        s += fixed ? "    cs 0;                   // static\n" : "    cs 1;                   // dynamic\n";
        if (o.name == "Terrain")
            s += "    isclass " + std::to_string(zw::kAdfGroundClass) + ";              // landable ground\n";
        // A shadow lies on the ground under its aircraft, smoke and fire
        // beside a bomb's burst: nothing may hit them, least of all an
        // aircraft's ground probe taking them for the ground it stands on.
        const bool shadow = o.name.size() > 6 && o.name.compare(o.name.size() - 6, 6, "Shadow") == 0;
        if (shadow || isExplosion(o.name))
            s += "    isclass 0;              // hit by nothing\n";
        s += "}\n\n";
    }
    return s;
}

// force, kind, domain, country, category, subcategory, specific, extra and
// the model: the six aircraft, each type its own model.
std::string disEntities()
{
    std::string s;
    for (int i = 0; i < 6; i++)
        s += "    entity 0 1 2 0 0 0 0 " + std::to_string(i + 1) + " \"" + zw::kAdfAircraftModels[i] + "\";\n";
    return s;
}

// Name, type, colour (the tracer's), scale, duration and fade, copies.
struct DisEffect {
    const char *comment;
    int type;
    bool coloured;
    double scale, seconds;
    int copies;
};
constexpr DisEffect kDisEffects[4] = {
    {"tracer", 6, true, 3, 0.5, 24},
    {"flash", 1, false, 4, 0.8, 24},
    {"explosion", 0, false, 25, 2, 8},
    {"flak burst", 7, false, 15, 2, 8},
};

std::string disEffects()
{
    std::string s;
    for (int i = 0; i < 4; i++) {
        const DisEffect &e = kDisEffects[i];
        s += "speffx \"" + std::string(zdDisEffects[i]) + "\" {\n";
        s += "    type " + std::to_string(e.type) + ";                 // " + e.comment + "\n";
        if (e.coloured)
            s += "    color 1 0 0;            // as the player's own\n";
        s += "    scale " + nums({e.scale, e.scale, e.scale}) + ";\n";
        s += "    auto 0;\n";
        s += "    duration " + num(e.seconds) + ";\n";
        s += "    fadedur " + num(e.seconds) + ";\n";
        s += "    num_dis_fx " + std::to_string(e.copies) + ";\n";
        s += "}\n\n";
    }
    return s;
}

std::string props()
{
    std::string s;
    for (const std::string &p : zdPropEffects()) {
        s += "speffx \"" + p + "\" {\n";
        s += "    type 5;                 // spinning blades\n";
        s += "    scale " + nums({zw::kAdfPropRadius, zw::kAdfPropRadius, 1}) + ";\n";
        s += "}\n\n";
    }
    return s;
}

// What the listener hears, in dB SPL at the ear, from silence to full
// scale (the level is linear in dB between them): a span narrow enough
// that an explosion stands out over the engine, and that a sound a few
// hundred metres off fades out rather than staying a constant hum.
constexpr double kSplMin = 60, kSplMax = 130;

// How loud each sound is at 1 m (dB SPL; the ear takes 20 dB off for
// every tenfold distance) and its pitch bend. The game moves a sound
// between its low and high values: the engine with the throttle, the whine
// and the wind with the speed (from low - (high - low) at rest), the
// start-up sound from high to low level and low to high pitch. A sound the
// game moves nowhere plays at its low values. Explosions and flak are
// heard from hundreds of metres; the aircraft's own sounds from a metre.
struct SoundLevel {
    const char *name;
    double spl, splHigh, pitch, pitchHigh;
};
constexpr SoundLevel kSoundLevels[] = {
    {"Engine", 76, 104, 0.7, 1.4},
    {"EngineWhine", 66, 90, 1.0, 1.6},
    {"Wind", 76, 104, 1.0, 1.5},
    {"EngineStartup", 70, 100, 0.6, 1.0},
    {"EngineOutOfFuel", 100, 100, 1, 1},
    {"Scream", 105, 105, 1, 1},
    {"Sinking", 100, 100, 1, 1},
    {"HitMe", 108, 108, 1, 1},
    {"Flak", 130, 130, 1, 1},
    {"MachGun", 118, 118, 1, 1},
    {"OpponentEngine", 115, 115, 1, 1},
    {"SmallExplosion", 130, 130, 1, 1},
    {"BigExplosion", 135, 135, 1, 1},
    {"TripleExplosion", 135, 135, 1, 1},
    {"Blimp", 115, 115, 1, 1},
    {"Ship", 115, 115, 1, 1},
    {"Train", 115, 115, 1, 1},
    {"SelectionSong", 100, 100, 1, 1},
};

// The sounds the game finds by name and plays as they are, not as copies
// (which it puts into the scene itself).
constexpr const char *kSceneSounds[] = {"MachGun", "Blimp", "Train", "SelectionSong"};

std::string sounds()
{
    std::string s;
    for (const zdSound &snd : zdSounds()) {
        const SoundLevel *level = nullptr;
        for (const SoundLevel &l : kSoundLevels)
            if (snd.name == l.name)
                level = &l;
        s += "tnSound \"" + snd.name + "\" {\n";
        s += "    wave \"" + snd.name + ".aiff\";\n";
        if (level) {
            s += "    spl " + num(level->spl) + ";\n";
            if (level->splHigh != level->spl)
                s += "    splhi " + num(level->splHigh) + ";\n";
            if (level->pitch != 1 || level->pitchHigh != 1) {
                s += "    pitchbend " + num(level->pitch) + ";\n";
                s += "    pitchbendhi " + num(level->pitchHigh) + ";\n";
            }
        }
        s += "}\n\n";
    }
    return s;
}

std::string sceneSounds()
{
    std::string s;
    for (const char *name : kSceneSounds)
        s += "    sound \"" + std::string(name) + "\";\n";
    return s;
}

} // namespace

std::string zdAdfText(const zdAdfOptions &opt)
{
    std::string t = kTemplate;
    const zw::Start &g = zw::kGermanStart;
    replace(t, "NOTIFY", opt.notify);
    replace(t, "WINX1", std::to_string(opt.winW - 1));
    replace(t, "WINY1", std::to_string(opt.winH - 1));
    replace(t, "MAINFOV", num(zw::kMainHFov));
    replace(t, "MAINNEAR", num(zw::kAdfMainNear));
    replace(t, "MAINFAR", num(zw::kAdfMainFar));
    replace(t, "PIPVIEW", nums({zw::kAdfPipViewport[0], zw::kAdfPipViewport[1], zw::kAdfPipViewport[2],
                                zw::kAdfPipViewport[3]}));
    replace(t, "COCKPITFOV", nums({zw::kCockpitHFov, zw::kCockpitVFov}));
    replace(t, "COCKPITNEAR", num(zw::kCockpitNear));
    replace(t, "COCKPITFAR", num(zw::kCockpitFar));
    replace(t, "SKY", nums({zw::kAdfSky[0], zw::kAdfSky[1], zw::kAdfSky[2]}));
    replace(t, "CLEARVIS", num(zw::kAdfMainFar));
    replace(t, "RAINVIS", num(zw::kAdfRainyVisibility));
    replace(t, "OBJECTS", objects());
    replace(t, "PROPS", props());
    replace(t, "DISFX", disEffects());
    replace(t, "HATMINZ", num(zw::kAdfHatMinZ));
    replace(t, "HATMAXZ", num(zw::kAdfHatMaxZ));
    replace(t, "HATMASK", hex(zw::kAdfHatMask));
    replace(t, "LOSRANGE", num(zw::kAdfLosRange));
    replace(t, "LOSMASK", hex(zw::kAdfLosMask));
    replace(t, "HOTRESULTS", std::to_string(zw::kAdfHotResults));
    replace(t, "LOSRESULTS", std::to_string(zw::kAdfLosResults));
    replace(t, "GERMANSTART", nums({g.x, g.y, g.ground + zw::kAdfEyeAbove}));
    replace(t, "COCKPITEYE", nums({zw::kCockpitEye[0], zw::kCockpitEye[1], zw::kCockpitEye[2]}));
    replace(t, "DISPORT", std::to_string(opt.disPort));
    replace(t, "DISTIMEOUT", num(zw::kAdfDisTimeout));
    replace(t, "DISENTITIES", disEntities());
    replace(t, "DBORIGIN", nums({zw::kAdfDbOrigin[0], zw::kAdfDbOrigin[1], zw::kAdfDbOrigin[2]}));
    replace(t, "TNDHOST", opt.tndhost);
    replace(t, "VOICES", std::to_string(zw::kAdfVoices));
    replace(t, "SOUNDS", sounds());
    replace(t, "SCENESOUNDS", sceneSounds());
    replace(t, "SPLMIN", num(kSplMin));
    replace(t, "SPLMAX", num(kSplMax));
    // No line ends in blanks, and the file ends in one newline.
    while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
        t.pop_back();
    return t + "\n";
}
