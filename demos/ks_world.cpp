// A framework application with objects: two tanks made from one data set
// (a placed and scaled clone whose turret turns 2 degrees a frame, a
// copy), a hut drawn through a colour table after its geodes were combined
// and re-meshed, a volume, the ground and a harbour launch, all from the
// ADF, under the environment "day" (sky, fog and a sun dimmed by the time
// of day, a textured cloud deck from 3000 to 5000, a ground fog "valley"
// below 100 and a storm "squall" that travels with the launch). tank1
// rides in the player "convoy", which a drive motion moves and a
// height-above-terrain isector keeps above the ground; the line-of-sight
// isector "sight" turns with tank1's gun, drawn red while it misses and
// green while it meets the hut. The launch rides the player "ship", whose
// motion runs this program's own model (105) along the segment file
// "harbour.seg". The eye follows the spin motion "eye", raised by the eye
// height. The models are built here and handed to the data sets by name.
// A display list "hud" marks the bottom of every view, and every channel
// writes the frame, the eye height and the time of day in its top left
// corner with the stroke font.
//
//   ks_world [--print] [--frames N] [--grab FILE] [--mpmode M] [--churn N]
//            [--isect-cpu N] [--print-hat] [--print-ship] [--tod V]
//            [--fog on|off] [--look-up] [--eye-z Z] [--fpe] [file.adf]
//
// Keys: "s", "d", "u", "w", "f" switch the eye's motion to spin, drive,
// UFO, warp or fly; "c" hands the mouse from the eye to the convoy and back;
// "t" and "T" lower and raise the time of day.
//
// --print prints every object (header and body, its ADF lines, its tree
// statistics) and exits without a window; --frames N stops after N
// frames; --grab FILE writes the last frame as a PPM image; --mpmode takes
// the ADF's process models (0 the default, 1 to 6, as ks_demo); --churn N
// unmakes and makes tank2 again every N frames, so trees go to the
// deferred deletion while the stages draw; --isect-cpu N runs the deferred
// isectors in an intersection process on processor N and makes "sight" one
// of them (a grab then waits until that process has aimed the sight where
// the last frame left the gun); --print-hat prints the convoy's height above the ground ("%Z" of
// the isector "hat") every frame; --print-ship prints the launch's place
// and heading every frame; --tod sets the time of day at start (the keys
// "t" and "T" lower and raise it by 0.1); --fog on and --fog off switch
// the channels' fog on or off (the ADF leaves it off); --look-up points
// the eye at the zenith; --eye-z Z puts the eye Z above its motion (6
// unless given; 0 is the ground, 4000 inside the deck); --fpe turns floating-point traps on through the
// system's property, divides by zero once, and turns them off again.
// Files the ADF names (the cloud texture, the segment file) are found
// through PFPATH, which defaults to the folder of the shipped data.
#include "framegrab.h"
#include "ksdlist.h"
#include "ksentities.h"
#include "ksenv.h"
#include "kskernel.h"

#include "arenas.h"
#include "options.h"
#include "pfframe.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prmem.h"

#include <GL/gl.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef KS_WORLD_ADF
#define KS_WORLD_ADF "demos/data/world.adf"
#endif
#ifndef KS_DEMO_DATA
#define KS_DEMO_DATA "demos/data"
#endif

namespace {

const char kHelp[] =
    "usage: ks_world [options] [file.adf]\n"
    "  --print         print every object of the ADF and exit, without a window\n"
    "  --frames N      stop after N frames (0, the default: at the exit key)\n"
    "  --grab FILE     write the last frame as a PPM image\n"
    "  --mpmode M      how the application, cull and draw share processes: 0 the default,\n"
    "                  1 all in one, 2 the draw apart, 3 the draw apart and playing while\n"
    "                  the cull records, 4 cull and draw together apart, 5 all three apart,\n"
    "                  6 the cull overlapping the draw\n"
    "  --churn N       unmake and make tank2 again every N frames (0: never)\n"
    "  --isect-cpu N   run the deferred isectors in a process of their own on processor N\n"
    "  --print-hat     print the convoy's height above the ground every frame\n"
    "  --print-ship    print the launch's place and heading every frame\n"
    "  --tod V         the time of day at start, 0 (dark) to 1 (full daylight)\n"
    "  --fog on|off    the channels' fog on or off (the ADF leaves it off)\n"
    "  --look-up       point the eye at the zenith\n"
    "  --eye-z Z       raise the eye Z above its motion (-100000 to 100000)\n"
    "  --fpe           trap floating-point errors once, to show the handler\n"
    "Keys: s d u w f switch the eye's motion (spin, drive, UFO, warp, fly); c hands the\n"
    "mouse to the convoy and back; t and T lower and raise the time of day.\n";

// ------------------------------------------------------------ models

float *floatArray(const std::vector<float> &v)
{
    auto *a = static_cast<float *>(_ksGSetArray(v.size() * sizeof(float)));
    memcpy(a, v.data(), v.size() * sizeof(float));
    return a;
}

// A rectangle in the x-z plane facing -y (toward the observer) as two
// triangles, one colour per vertex.
pfGeoSet *panel(float x0, float z0, float x1, float z1, float y, const float rgb[3])
{
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX,
               floatArray({x0, y, z0, x1, y, z0, x1, y, z1, x0, y, z0, x1, y, z1, x0, y, z1}), nullptr);
    std::vector<float> c;
    for (int i = 0; i < 6; i++)
        c.insert(c.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_VERTEX, floatArray(c), nullptr);
    return g;
}

// One geostate for every set of a model, as a loader gives them.
pfGeoState *modelState;

pfGeode *geodeOf(pfGeoSet *g, const char *name)
{
    if (modelState)
        pfGSetGState(g, modelState);
    pfGeode *n = pfNewGeode();
    pfAddGSet(n, g);
    if (name)
        pfNodeName(n, name);
    return n;
}

pfNode *buildTank(const char *)
{
    static const float green[3] = {0.2f, 0.6f, 0.2f}, red[3] = {0.8f, 0.2f, 0.1f}, grey[3] = {0.6f, 0.6f, 0.6f};
    modelState = pfNewGState(pfGetSharedArena());
    pfGroup *root = pfNewGroup();
    pfAddChild(root, geodeOf(panel(-3, 0, 3, 2, 0, green), "hull"));
    pfDCS *turret = pfNewDCS();
    pfNodeName(turret, "turret");
    pfDCSTrans(turret, 0, 0, 2);
    pfAddChild(turret, geodeOf(panel(0, 0.2f, 4, 0.8f, -0.1f, red), "gun"));
    pfAddChild(root, turret);
    // Three levels of detail of an antenna above the hull.
    pfLOD *lod = pfNewLOD();
    for (int i = 0; i < 3; i++)
        pfAddChild(lod, geodeOf(panel(-2.5f, 2, -2.3f, 4.0f - 0.5f * i, 0, grey), nullptr));
    pfAddChild(root, lod);
    modelState = nullptr;
    return reinterpret_cast<pfNode *>(root);
}

// The ground: a square 400 on a side at z = 0.
pfNode *buildGround(const char *)
{
    static const float soil[4] = {0.35f, 0.3f, 0.2f, 1.0f};
    const float s = 200.0f;
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, floatArray({-s, -s, 0, s, -s, 0, s, s, 0, -s, -s, 0, s, s, 0, -s, s, 0}),
               nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, floatArray({soil[0], soil[1], soil[2], soil[3]}), nullptr);
    // A state of its own, as every model's: without one the ground is
    // drawn with whatever the set drawn before it left, and the hut's
    // colour table paints it in the hut's wall colour.
    modelState = pfNewGState(pfGetSharedArena());
    pfNode *ground = reinterpret_cast<pfNode *>(geodeOf(g, "ground"));
    modelState = nullptr;
    return ground;
}

pfNode *buildHut(const char *)
{
    static const float wall[3] = {0.8f, 0.7f, 0.4f}, door[3] = {0.4f, 0.25f, 0.1f};
    modelState = pfNewGState(pfGetSharedArena());
    pfGroup *root = pfNewGroup();
    pfGroup *walls = pfNewGroup();
    pfAddChild(walls, geodeOf(panel(-4, 0, 4, 4, 0, wall), nullptr));
    pfAddChild(walls, geodeOf(panel(-1, 0, 1, 2.5f, -0.1f, door), nullptr));
    pfGroup *inner = pfNewGroup();
    pfAddChild(inner, walls);
    pfAddChild(root, inner);
    // The roof: colours through an index array.
    pfGeoSet *roof = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(roof, PFGS_TRIS);
    pfGSetNumPrims(roof, 1);
    pfGSetAttr(roof, PFGS_COORD3, PFGS_PER_VERTEX, floatArray({-5, 0, 4, 5, 0, 4, 0, 0, 7}), nullptr);
    auto *ci = static_cast<unsigned short *>(_ksGSetArray(3 * sizeof(unsigned short)));
    ci[0] = 1;
    ci[1] = 1;
    ci[2] = 0;
    pfGSetAttr(roof, PFGS_COLOR4, PFGS_PER_VERTEX, floatArray({0.9f, 0.2f, 0.2f, 1, 0.6f, 0.1f, 0.1f, 1}), ci);
    auto *vi = static_cast<unsigned short *>(_ksGSetArray(3 * sizeof(unsigned short)));
    vi[0] = 0;
    vi[1] = 1;
    vi[2] = 2;
    pfGSetAttr(roof, PFGS_COORD3, PFGS_PER_VERTEX, floatArray({-5, 0, 4, 5, 0, 4, 0, 0, 7}), vi);
    pfAddChild(root, geodeOf(roof, nullptr));
    modelState = nullptr;
    return reinterpret_cast<pfNode *>(root);
}

// A box from (x0, y0, z0) to (x1, y1, z1) as five quads (no bottom),
// each facing out.
pfGeoSet *box(float x0, float y0, float z0, float x1, float y1, float z1, const float rgb[3])
{
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_QUADS);
    pfGSetNumPrims(g, 5);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX,
               floatArray({x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1,    // stern
                           x1, y1, z0, x0, y1, z0, x0, y1, z1, x1, y1, z1,    // bow
                           x0, y1, z0, x0, y0, z0, x0, y0, z1, x0, y1, z1,    // port
                           x1, y0, z0, x1, y1, z0, x1, y1, z1, x1, y0, z1,    // starboard
                           x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1}), // deck
               nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, floatArray({rgb[0], rgb[1], rgb[2], 1.0f}), nullptr);
    return g;
}

// The harbour launch: a hull 4 wide and 14 long, bow toward +y (heading
// 0), and a cabin aft.
pfNode *buildShip(const char *)
{
    static const float hull[3] = {0.25f, 0.3f, 0.45f}, cabin[3] = {0.9f, 0.9f, 0.85f};
    modelState = pfNewGState(pfGetSharedArena());
    pfGroup *root = pfNewGroup();
    pfAddChild(root, geodeOf(box(-2, -7, 0, 2, 7, 2, hull), "hull"));
    pfAddChild(root, geodeOf(box(-1.5f, -5, 2, 1.5f, -1, 4.5f, cabin), "cabin"));
    modelState = nullptr;
    return reinterpret_cast<pfNode *>(root);
}

// ------------------------------------------------------------ the launch's motion

// The launch follows the segment file from its own corner of the harbour.
// It moves by the frames the program counted, one frame time each, so a
// grabbed frame shows it where that count puts it (the frames that catch
// the pipeline up move nothing).
constexpr int kHarbourModel = KSMOT_USER1;
const float kHarbourOrigin[3] = {-100.0f, 200.0f, 0.0f};
ksPath *harbour;
int framesCounted, framesSailed;
float frameTime = 1.0f / 30.0f;

int harbourModel(s_ksMotionCallbackStruct *cb)
{
    if (cb->reason != KSMOT_UPDATE || !harbour || !cb->motion)
        return 0;
    static float pos[3], hpr[3];
    static bool placed;
    // A speed segment ramps once per step: one step per counted frame.
    if (!placed)
        ksFollowPath(harbour, 0.0f, pos, hpr);
    placed = true;
    for (; framesSailed < framesCounted; framesSailed++)
        ksFollowPath(harbour, frameTime, pos, hpr);
    cb->motion->setPos(kHarbourOrigin[0] + pos[0], kHarbourOrigin[1] + pos[1], kHarbourOrigin[2] + pos[2],
                       hpr[0], hpr[1], hpr[2]);
    return 0;
}

// ------------------------------------------------------------ text over the view

// What every channel writes over its view, from the application to the
// draw process.
struct HudText {
    std::atomic<int> frame;
    std::atomic<float> eyeZ;
    std::atomic<float> tod;
};
HudText *hudText;
constexpr float kHudTextLeft = 6.0f, kHudTextTop = 18.0f, kHudTextLine = 16.0f, kHudShadow = 1.0f;

// Post-draw: three lines of the stroke font in white over a black shadow,
// at the top left, in pixels of the channel's viewport, 10 pixels per
// capital.
void drawHudText(void *, void *)
{
    if (!hudText)
        return;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, vp[2], 0.0, vp[3], -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    char line[3][48];
    snprintf(line[0], sizeof line[0], "FRAME %d", hudText->frame.load());
    snprintf(line[1], sizeof line[1], "EYE %.0f", static_cast<double>(hudText->eyeZ.load()));
    snprintf(line[2], sizeof line[2], "TOD %.2f", static_cast<double>(hudText->tod.load()));
    ksFontSize(8.0f, 17.0f);
    // White strokes over a black shadow a pixel down and right: the text
    // reads on the bright deck and the dark night sky alike.
    const float pass[2][3] = {{kHudShadow, -kHudShadow, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (const auto &[dx, dy, grey] : pass) {
        glColor3f(grey, grey, grey);
        for (int i = 0; i < 3; i++) {
            ksFontPos(kHudTextLeft + dx,
                      static_cast<float>(vp[3]) - kHudTextTop - static_cast<float>(i) * kHudTextLine + dy, 0.0f);
            ksDrawFont(line[i]);
        }
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// The ADF's "hud" list gets its elements here: an amber mark at the bottom
// of every channel, drawn after the scene in the view's own unit square.
void addHud()
{
    ksDispList *hud = ksFindDList("hud");
    if (!hud)
        return;
    static float area[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    static float amber[4] = {1.0f, 0.8f, 0.0f, 1.0f};
    pfGeoSet *mark = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(mark, PFGS_QUADS);
    pfGSetNumPrims(mark, 1);
    pfGSetAttr(mark, PFGS_COORD3, PFGS_PER_VERTEX,
               floatArray({0.45f, 0.03f, 0.0f, 0.55f, 0.03f, 0.0f, 0.55f, 0.11f, 0.0f, 0.45f, 0.11f, 0.0f}), nullptr);
    for (int t : {KSDL_MMODEPROJ, KSDL_PUSHIDENT})
        ksAddDListElem(hud, t, nullptr);
    ksAddDListElem(hud, KSDL_ORTHO2, area);
    for (int t : {KSDL_MMODEVIEW, KSDL_PUSHIDENT, KSDL_PUSHSTATE, KSDL_BASICSTATE, KSDL_ZBUFFERFALSE})
        ksAddDListElem(hud, t, nullptr);
    ksAddDListElem(hud, KSDL_COLOR, amber);
    ksAddDListElem(hud, KSDL_GEOSETREF, mark);
    for (int t : {KSDL_ZBUFFERTRUE, KSDL_POPSTATE, KSDL_POPMAT, KSDL_MMODEPROJ, KSDL_POPMAT, KSDL_MMODEVIEW})
        ksAddDListElem(hud, t, nullptr);
    for (int i = 0; i < ksGetNumChan(); i++)
        ksAddDListChan(hud, ksGetChan(i), KSDL_POSTDRAW);
}

// The keys of the window: the eye's model, and who has the mouse.
void handleKeys(ksMotion *eye, ksMotion *convoy, ksEnv *day)
{
    ksWindow *win = ksGetWin(0);
    if (!win)
        return;
    for (int key; (key = ksGetWinKey(win)) > 0;) {
        const char *models = "sduwf";
        if (key == 't' || key == 'T') {
            if (day)
                ksProp(day, KSENV_TOD, ksGetProp(day, KSENV_TOD) + (key == 't' ? -0.1f : 0.1f));
        } else if (const char *at = key < 128 ? strchr(models, key) : nullptr) {
            if (eye)
                ksProp(eye, KSMOT_MODEL, static_cast<float>(KSMOT_SPIN + (at - models)));
        } else if (key == 'c' && eye && convoy) {
            const float eyeOn = ksGetProp(eye, KSMOT_STATE);
            ksProp(eye, KSMOT_STATE, eyeOn != 0.0f ? 0.0f : 1.0f);
            ksProp(convoy, KSMOT_STATE, eyeOn != 0.0f ? 1.0f : 0.0f);
        }
    }
}

// The intersections of a deferred "sight" its process has finished, hits
// and misses, counted there; null while the sight is immediate.
std::atomic<int> *sightRuns;

void countSightRun(void *, void *)
{
    sightRuns->fetch_add(1);
}

// The sight turns with tank1's gun: from in front of the tank, at the
// height of the hut's walls, along the turret's heading.
void placeSight(ksIsector *sight, ksObject *tank, float turretHeading)
{
    if (!sight || !tank)
        return;
    ksPosition w;
    tank->getWCSPos(&w);
    double x, y, z;
    w.get(&x, &y, &z);
    sight->setPos(x, y - 6.0, 10.0, static_cast<double>(turretHeading) - 90.0, 0.0, 0.0);
}

// The spin motion orbits at the height of the ground, where the ground is
// seen edge on and the deck's sky-coloured skirt fills the view below the
// horizon: the eye stands this much above its motion unless --eye-z says
// otherwise, the ground below the horizon and the scene ahead.
constexpr float kEyeHeight = 6.0f;

// The observer stands where the eye's motion is, raised by the eye height
// and, with --look-up, looking at the zenith; its height.
float placeEye(ksMotion *eye, float eyeZ, bool lookUp)
{
    if (!eye)
        return eyeZ;
    ksPosition at;
    ksGetPos(eye, &at);
    double x, y, z, h, p, r;
    at.get(&x, &y, &z, &h, &p, &r);
    at.set(x, y, z + eyeZ, h, lookUp ? 90.0 : p, r);
    for (int i = 0; i < ksGetNumObserv(); i++)
        ksPos(ksGetObserv(i), &at);
    return static_cast<float>(z) + eyeZ;
}

void printObjects()
{
    for (int i = 0; i < ksGetNumObj(); i++) {
        ksObject *o = ksGetObj(i);
        o->print();
        o->writeAdf(0, stdout);
        _ksObjStats(o);
    }
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bool print = false;
    int frames = 0;
    const char *grabPath = nullptr;
    const char *adf = nullptr;
    int mpmode = -1, churn = 0, isectCPU = -1;
    bool usage = false, printHat = false, printShip = false, lookUp = false, fpe = false;
    int fog = -1; // -1 as the ADF has it
    float eyeZ = kEyeHeight;
    const char *tod = nullptr;
    const char *const me = "ks_world";
    double todValue = 0.0;
    if (plOptHelp(argc, argv)) {
        printf("%s", kHelp);
        return 0;
    }
    for (int i = 1; i < argc; i++) {
        bool ok = true;
        if (!strcmp(argv[i], "--print"))
            print = true;
        else if (!strcmp(argv[i], "--frames"))
            ok = plOptInt(me, argc, argv, &i, 0, 100000000, &frames);
        else if (!strcmp(argv[i], "--grab"))
            ok = (grabPath = plOptText(me, argc, argv, &i)) != nullptr;
        else if (!strcmp(argv[i], "--mpmode"))
            ok = plOptInt(me, argc, argv, &i, 0, 6, &mpmode);
        else if (!strcmp(argv[i], "--churn"))
            ok = plOptInt(me, argc, argv, &i, 0, 100000000, &churn);
        else if (!strcmp(argv[i], "--isect-cpu"))
            ok = plOptInt(me, argc, argv, &i, 0, 1023, &isectCPU);
        else if (!strcmp(argv[i], "--print-hat"))
            printHat = true;
        else if (!strcmp(argv[i], "--print-ship"))
            printShip = true;
        else if (!strcmp(argv[i], "--tod")) {
            ok = plOptReal(me, argc, argv, &i, 0, 1, &todValue);
            tod = argv[i];
        } else if (!strcmp(argv[i], "--fog")) {
            const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
            ok = v && (!strcmp(v, "on") || !strcmp(v, "off"));
            if (ok)
                fog = !strcmp(argv[++i], "on") ? 1 : 0;
            else
                plOptRefuse(me, "--fog", v, "on or off");
        } else if (!strcmp(argv[i], "--look-up"))
            lookUp = true;
        else if (!strcmp(argv[i], "--eye-z"))
            ok = plOptReal(me, argc, argv, &i, -100000, 100000, &eyeZ);
        else if (!strcmp(argv[i], "--fpe"))
            fpe = true;
        else if (argv[i][0] != '-' && !adf)
            adf = argv[i];
        else
            usage = true;
        if (!ok)
            return 2;
    }
    if (usage) {
        fprintf(stderr,
                "usage: %s [--print] [--frames N] [--grab FILE] [--mpmode 0-6] [--churn N] [--isect-cpu N]\n"
                "       [--print-hat] [--print-ship] [--tod V] [--fog on|off] [--look-up] [--eye-z Z] [--fpe]\n"
                "       [file.adf]   (--help says more)\n",
                argv[0]);
        return 2;
    }
    if (!adf)
        adf = KS_WORLD_ADF;
    ksAddDataSetBuilder("tank", buildTank);
    ksAddDataSetBuilder("hut", buildHut);
    ksAddDataSetBuilder("ground", buildGround);
    ksAddDataSetBuilder("ship", buildShip);
    setenv("PFPATH", KS_DEMO_DATA, 0);
    // The ADF has no keyword for an object's scale: tank1 gets its own here.
    auto scaleTank = [] {
        if (ksObject *t = ksFindObj("tank1"))
            t->setProp(KSOBJ_SCALE, 2.0f);
    };

    if (print) {
        // No window: the system of programs that only load models.
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        if (ksDefineSys(adf) != 0)
            return 1;
        scaleTank();
        ksNotifyLevel(KS_NFY_WARN);
        _ksConfigMinSys();
        printObjects();
        // Nothing configures the effects here, so their paragraphs'
        // records are still held: deleting the effects lets them go.
        while (ksGetNumEnvfx() > 0)
            ksDelete(ksGetEnvfx(ksGetNumEnvfx() - 1));
        ksScanExit();
        return 0;
    }

    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    ksMotRegister(kHarbourModel, harbourModel);
    ksNotifyLevel(KS_NFY_WARN);
    if (ksDefineSys(adf) != 0)
        ksExit(-1);
    scaleTank();
    if (mpmode >= 0)
        ksProp(sys, KS_SYS_MPMODE, mpmode == 0 ? KSSYS_MPDEFAULT : KSSYS_MP_SINGLE + mpmode - 1);
    ksIsector *sight = ksFindIsect("sight");
    if (isectCPU >= 0) {
        ksProp(sys, KS_SYS_ISECTCPU, static_cast<float>(isectCPU));
        if (sight) {
            ksProp(sight, KSIS_IMMEDIATE, 0.0f);
            // Known to the intersection process, so made before it forks.
            sightRuns = static_cast<std::atomic<int> *>(pfCalloc(1, sizeof(std::atomic<int>), pfGetSharedArena()));
            if (sightRuns) {
                new (sightRuns) std::atomic<int>(0);
                sight->addFunc(KSIS_HIT_FUNC, countSightRun, nullptr);
                sight->addFunc(KSIS_MISS_FUNC, countSightRun, nullptr);
            }
        }
    }
    if (fog >= 0)
        for (int i = 0; i < ksGetNumGfx(); i++)
            ksProp(ksGetGfx(i), KS_GFX_FOG, static_cast<float>(fog));
    // Known to the draw processes, so made before they are forked.
    hudText = static_cast<HudText *>(pfCalloc(1, sizeof(HudText), pfGetSharedArena()));
    if (hudText) {
        new (hudText) HudText{};
        for (int i = 0; i < ksGetNumChan(); i++)
            ksAddFunc(ksGetChan(i), KS_CHAN_POSTDRAW_FUNC, drawHudText, nullptr);
    }
    harbour = ksNewPath();
    if (harbour && ksAddFile(harbour, "harbour.seg") != 0) {
        free(harbour);
        harbour = nullptr;
    }
    // The grab record before the stage processes are forked.
    if (grabPath && !framegrab::prepare()) {
        fprintf(stderr, "ks_world: nothing to grab\n");
        ksExit(-1);
    }
    addHud();
    if (ksConfigSys() == KS_CONFIG_NO_DISPLAY) {
        plNoDisplay("ks_world", ksGetSysDisplayName());
        // As with --print, nothing configured the effects: deleting them
        // lets their paragraphs' records go.
        while (ksGetNumEnvfx() > 0)
            ksDelete(ksGetEnvfx(ksGetNumEnvfx() - 1));
        ksExit(1);
    }
    // After the configuration, so that the frame is read after the lists
    // drawn over the scene.
    if (grabPath && !framegrab::start(ksGetChan(0))) {
        fprintf(stderr, "ks_world: nothing to grab\n");
        ksExit(-1);
    }
    ksEnv *day = ksFindEnv("day");
    if (day && tod)
        ksProp(day, KSENV_TOD, static_cast<float>(todValue));
    if (fpe) {
        // The handler's lines are notices: shown at this level.
        const int level = ksGetNotifyLevel();
        ksNotifyLevel(KS_NFY_INFO);
        ksProp(sys, KS_SYS_FPERROR, 1.0f);
        volatile float zero = 0.0f;
        volatile float quotient = 1.0f / zero;
        (void)quotient;
        ksProp(sys, KS_SYS_FPERROR, 0.0f);
        ksNotifyLevel(level);
        fflush(stdout);
    }
    const float rate = ksGetProp(sys, KS_SYS_FRAMERATE);
    if (rate > 0.0f)
        frameTime = 1.0f / rate;
    if (pfFrameRate(rate) < 0.0f) {
        pfVideoRate(60.0f);
        pfFrameRate(rate);
    }
    ksObject *tank = ksFindObj("tank1");
    ksObject *churned = ksFindObj("tank2");
    ksMotion *eye = ksFindMot("eye");
    ksMotion *convoy = ksFindMot("convoy");
    ksIsector *hat = ksFindIsect("hat");
    ksPlayer *ship = ksFindPlyr("ship");
    ksPart *turret = tank ? ksFindPart(tank, "turret", nullptr) : nullptr;
    float heading = 0.0f;
    for (int n = 0; frames <= 0 || n < frames; n++) {
        if (turret) {
            heading += 2.0f;
            ksPosition p;
            p.set(0.0f, 0.0f, 2.0f, heading, 0.0f, 0.0f);
            ksPos(turret, &p);
        }
        handleKeys(eye, convoy, day);
        const float eyeHeight = placeEye(eye, eyeZ, lookUp);
        framesCounted = n + 1;
        if (hudText) {
            hudText->frame.store(n + 1);
            hudText->eyeZ.store(eyeHeight);
            hudText->tod.store(day ? ksGetProp(day, KSENV_TOD) : 1.0f);
        }
        placeSight(sight, tank, heading);
        if (sight && ksGetProp(sight, KSIS_IMMEDIATE) != 0.0f)
            ksUpdate(sight);
        if (churn > 0 && churned && n % churn == churn - 1) {
            ksUnmakeObj(churned);
            ksMakeObj(churned, KSOBJ_COPY);
        }
        ksSyncFrame();
        ksFrame();
        if (printHat && hat) {
            float z = 0.0f;
            if (ksGetIsectResult(hat, "%Z", &z) == 1)
                printf("hat %.4f\n", z);
            else
                printf("hat -\n");
            fflush(stdout);
        }
        if (printShip && ship) {
            float x, y, z, h, p, r;
            ship->getPos(&x, &y, &z, &h, &p, &r);
            printf("ship %.4f %.4f %.4f %.4f\n", static_cast<double>(x), static_cast<double>(y),
                   static_cast<double>(z), static_cast<double>(h));
            fflush(stdout);
        }
    }
    int status = 0;
    if (grabPath && sightRuns) {
        // The intersection process lags by as many frames as the machine
        // makes it: with the gun still, an intersection begun after the one
        // under way now aims where the gun stopped.
        const int from = sightRuns->load();
        const double until = ksGetTime() + 120.0;
        while (sightRuns->load() < from + 2 && ksGetTime() < until) {
            ksSyncFrame();
            ksFrame();
        }
    }
    if (grabPath) {
        status = framegrab::finish(grabPath);
        if (status != 0)
            fprintf(stderr, "ks_world: no frame to grab\n");
    }
    ksExit(status);
    return 0;
}
