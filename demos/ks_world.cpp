// A framework application with objects: two tanks made from one data set
// (a placed and scaled clone whose turret turns 2 degrees a frame, a
// copy), a hut drawn through a colour table after its geodes were combined
// and re-meshed, and a volume, all from the ADF. The models are built here
// and handed to the data sets by name. A display list "hud" marks the
// bottom of every view.
//
//   ks_world [--print] [--frames N] [--grab FILE] [--mpmode M] [--churn N]
//            [file.adf]
//
// --print prints every object (header and body, its ADF lines, its tree
// statistics) and exits without a window; --frames N stops after N
// frames; --grab FILE writes the last frame as a PPM image; --mpmode takes
// the ADF's process models (0 the default, 1 to 6, as ks_demo); --churn N
// unmakes and makes tank2 again every N frames, so trees go to the
// deferred deletion while the stages draw.
#include "ksdlist.h"
#include "ksentities.h"
#include "kskernel.h"

#include "arenas.h"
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

namespace {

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

// ------------------------------------------------------------ frame grab

constexpr int kMaxPixels = 1024 * 1024;

// Written by the draw process, read by the application once it stops.
struct Grab {
    std::atomic<int> frames;
    int width, height;
    unsigned char rgb[kMaxPixels * 3];
};
Grab *grab;

void grabFrame(void *, void *)
{
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] <= 0 || vp[3] <= 0 || vp[2] * vp[3] > kMaxPixels)
        return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_RGB, GL_UNSIGNED_BYTE, grab->rgb);
    grab->width = vp[2];
    grab->height = vp[3];
    grab->frames.fetch_add(1);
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

int writePPM(const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        perror(path);
        return -1;
    }
    fprintf(f, "P6\n%d %d\n255\n", grab->width, grab->height);
    // GL rows run bottom up; the image's top down.
    for (int y = grab->height - 1; y >= 0; y--)
        fwrite(grab->rgb + static_cast<size_t>(y) * grab->width * 3, 1, static_cast<size_t>(grab->width) * 3, f);
    return fclose(f) == 0 ? 0 : -1;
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
    int mpmode = -1, churn = 0;
    bool usage = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--print"))
            print = true;
        else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--grab") && i + 1 < argc)
            grabPath = argv[++i];
        else if (!strcmp(argv[i], "--mpmode") && i + 1 < argc)
            mpmode = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--churn") && i + 1 < argc)
            churn = atoi(argv[++i]);
        else if (argv[i][0] != '-' && !adf)
            adf = argv[i];
        else
            usage = true;
    }
    if (usage || mpmode > 6) {
        fprintf(stderr, "usage: %s [--print] [--frames N] [--grab FILE] [--mpmode 0-6] [--churn N] [file.adf]\n",
                argv[0]);
        return 2;
    }
    if (!adf)
        adf = KS_WORLD_ADF;
    ksAddDataSetBuilder("tank", buildTank);
    ksAddDataSetBuilder("hut", buildHut);
    ksRegisterEntities();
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
        ksScanExit();
        return 0;
    }

    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    ksNotifyLevel(KS_NFY_WARN);
    if (ksDefineSys(adf) != 0)
        ksExit(-1);
    scaleTank();
    if (mpmode >= 0)
        ksProp(sys, KS_SYS_MPMODE, mpmode == 0 ? KSSYS_MPDEFAULT : KSSYS_MP_SINGLE + mpmode - 1);
    if (grabPath) {
        grab = static_cast<Grab *>(pfCalloc(1, sizeof(Grab), pfGetSharedArena()));
        if (!grab || !ksGetChan(0)) {
            fprintf(stderr, "ks_world: nothing to grab\n");
            ksExit(-1);
        }
    }
    addHud();
    ksConfigSys();
    // After the configuration, so that the frame is read after the lists
    // drawn over the scene.
    if (grabPath)
        ksAddFunc(ksGetChan(0), KS_CHAN_POSTDRAW_FUNC, grabFrame, nullptr);
    const float rate = ksGetProp(sys, KS_SYS_FRAMERATE);
    if (pfFrameRate(rate) < 0.0f) {
        pfVideoRate(60.0f);
        pfFrameRate(rate);
    }
    ksObject *tank = ksFindObj("tank1");
    ksObject *churned = ksFindObj("tank2");
    ksPart *turret = tank ? ksFindPart(tank, "turret", nullptr) : nullptr;
    float heading = 0.0f;
    for (int n = 0; frames <= 0 || n < frames; n++) {
        if (turret) {
            heading += 2.0f;
            ksPosition p;
            p.set(0.0f, 0.0f, 2.0f, heading, 0.0f, 0.0f);
            ksPos(turret, &p);
        }
        if (churn > 0 && churned && n % churn == churn - 1) {
            ksUnmakeObj(churned);
            ksMakeObj(churned, KSOBJ_COPY);
        }
        ksSyncFrame();
        ksFrame();
    }
    int status = 0;
    if (grabPath) {
        // The frame pipeline is a few frames deep: let the last frame reach
        // the draw process before reading what it drew.
        const int target = grab->frames.load() + 3;
        const double until = ksGetTime() + 20.0;
        while (grab->frames.load() < target && ksGetTime() < until) {
            ksSyncFrame();
            ksFrame();
        }
        status = grab->frames.load() > 0 ? writePPM(grabPath) : -1;
        if (status != 0)
            fprintf(stderr, "ks_world: no frame to grab\n");
    }
    ksExit(status);
    return 0;
}
