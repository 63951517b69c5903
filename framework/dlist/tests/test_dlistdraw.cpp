// Display lists drawn by the running system in every process mode: a fresh
// program per mode opens one window of 64x64 channels, puts lists on them
// and reads each channel's centre back in the draw process.
#include <gtest/gtest.h>

#include "configtest.h"
#include "kerntest.h"
#include "misctest.h"

#include "dlist.h"
#include "scene.h"

#include <GL/gl.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

enum { kChans = 7, kSamples = 400, kSteps = 250 };

// Filled in the draw process, read by the application: the shared arena.
struct Seen {
    std::atomic<int> draws[kChans];
    uint8_t centre[kChans][4];
    std::atomic<int> samples;
    uint8_t sample[kSamples][4];
};
Seen *seen;

void noDither(void *, void *)
{
    glDisable(GL_DITHER);
}

void readCentre(void *, void *data)
{
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    uint8_t px[4];
    glReadBuffer(GL_BACK);
    glReadPixels(32 + 64 * i, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    memcpy(seen->centre[i], px, 4);
    if (i == kChans - 1) {
        const int n = seen->samples.load();
        if (n < kSamples) {
            memcpy(seen->sample[n], px, 4);
            seen->samples.store(n + 1);
        }
    }
    seen->draws[i].fetch_add(1);
}

// A stand-in volume: a box type whose box the hooks below give.
class BoxVol : public ksCommon {
public:
    BoxVol() : ksCommon(KS_VOLUME_CLASS, nullptr) {}
    float getProp(int token) override { return token == 2000 ? 201.0f : ksCommon::getProp(token); }
};
int behindTheEye(ksVolume *, float out[6])
{
    const float box[6] = {-5, -30, -5, 5, -10, 5};
    memcpy(out, box, sizeof box);
    return 1;
}

pfGeoSet *quad(float x0, float y0, float z0, float x1, float y1, float z1, const float *rgba = nullptr)
{
    // Corners spanning x and, along the plane, y or z.
    const bool flatY = y0 == y1;
    void *coords = flatY ? misctest::floats({x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1})
                         : misctest::floats({x0, y0, z0, x1, y0, z0, x1, y1, z0, x0, y1, z0});
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_QUADS);
    pfGSetNumPrims(g, 1);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    if (rgba)
        pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, misctest::floats({rgba[0], rgba[1], rgba[2], rgba[3]}), nullptr);
    return g;
}

// A quad over the middle of the view in screen terms, in a colour; the
// quad shared by every buffer, or copied into each.
ksDispList *hud(float *rgba, pfGeoSet *square, int geoset = KSDL_GEOSETREF)
{
    ksDispList *dl = ksNewDList();
    for (int t : {KSDL_MMODEPROJ, KSDL_PUSHIDENT, KSDL_MMODEVIEW, KSDL_PUSHIDENT, KSDL_PUSHSTATE, KSDL_BASICSTATE,
                  KSDL_ZBUFFERFALSE})
        ksAddDListElem(dl, t, nullptr);
    ksAddDListElem(dl, KSDL_COLOR, rgba);
    ksAddDListElem(dl, geoset, square);
    for (int t : {KSDL_ZBUFFERTRUE, KSDL_POPSTATE, KSDL_POPMAT, KSDL_MMODEPROJ, KSDL_POPMAT, KSDL_MMODEVIEW})
        ksAddDListElem(dl, t, nullptr);
    return dl;
}

// The same far quad drawn through the infinite projection or through the
// channel's own.
ksDispList *farQuad(int projection, float *rgba, pfGeoSet *square, float *view)
{
    ksDispList *dl = ksNewDList();
    ksAddDListElem(dl, KSDL_MMODEPROJ, nullptr);
    ksAddDListElem(dl, KSDL_PUSHMAT, nullptr);
    ksAddDListElem(dl, projection, nullptr);
    ksAddDListElem(dl, KSDL_MMODEVIEW, nullptr);
    ksAddDListElem(dl, KSDL_PUSHMAT, nullptr);
    ksAddDListElem(dl, KSDL_LOADMAT, view);
    for (int t : {KSDL_PUSHSTATE, KSDL_BASICSTATE, KSDL_ZBUFFERFALSE})
        ksAddDListElem(dl, t, nullptr);
    ksAddDListElem(dl, KSDL_COLOR, rgba);
    ksAddDListElem(dl, KSDL_GEOSETREF, square);
    for (int t : {KSDL_ZBUFFERTRUE, KSDL_POPSTATE, KSDL_POPMAT, KSDL_MMODEPROJ, KSDL_POPMAT, KSDL_MMODEVIEW})
        ksAddDListElem(dl, t, nullptr);
    return dl;
}

void drawnInMode()
{
    const char *mode = getenv("KS_MPMODE");
    ASSERT_NE(mode, nullptr);
    _ksRegisterDlist();
    const ksDListVolHooks vols = {behindTheEye, nullptr, nullptr};
    _ksDListVolHooks(&vols);
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    // The definition file numbers the modes from 1.
    std::string adf = "system { mpmode " + std::to_string(atoi(mode) - KSSYS_MP_SINGLE + 1) + "; }\n" +
                      "window \"w\" { winsize 0 447 0 63; wintype 1; input 0; }\n"
                      "gfx \"plain\" { lighting 0; fog 0; }\n";
    std::string chans1, chans2;
    for (int i = 0; i < kChans; i++) {
        const std::string name = "c" + std::to_string(i);
        adf += "channel \"" + name + "\" { window \"w\"; viewport " + std::to_string(i / 7.0) + " " +
               std::to_string((i + 1) / 7.0) + " 0 1; fov 90 -1; nearfar 1 1000; clearclr " +
               (i == 1 ? "0 0 1" : "0 0 0") + "; }\n";
        (i == 2 ? chans2 : chans1) += "channel \"" + name + "\"; ";
    }
    adf += "scene \"empty\" { }\nscene \"quad\" { }\n"
           "observer \"o1\" { " + chans1 + "scene \"empty\"; gfx \"plain\"; position 0 0 0; tether 0 0; }\n"
           "observer \"o2\" { " + chans2 + "scene \"quad\"; gfx \"plain\"; position 0 0 0; tether 0 0; }\n";
    kstest::TextFile file(adf);
    ASSERT_EQ(ksDefineSys(file.path()), 0);
    seen = static_cast<Seen *>(ksCalloc(sizeof(Seen), ksGetSharedArena()));
    ksChannel *c[kChans];
    for (int i = 0; i < kChans; i++)
        c[i] = ksFindChan(("c" + std::to_string(i)).c_str());

    static float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1}, step[4] = {0, 1, 0, 1};
    pfGeoSet *square = quad(-0.5f, -0.5f, 0, 0.5f, 0.5f, 0);
    ksAddDListChan(hud(red, square), c[0], KSDL_POSTDRAW);
    ksDispList *culled = hud(red, square);
    ksDListVol(culled, reinterpret_cast<ksVolume *>(new BoxVol()));
    ksAddDListChan(culled, c[1], KSDL_POSTDRAW);
    ksAddDListChan(hud(red, square), c[2], KSDL_PREDRAW);
    // Near red, middle green, far blue, added near first: played as they
    // were added the blue one would end on top.
    ksDispList *sorted = ksNewDList();
    sorted->setSortMode(2);
    const float ranges[3] = {10, 20, 30};
    float *colours[3] = {red, green, blue};
    for (int i = 0; i < 3; i++) {
        ksDispList *n = hud(colours[i], square, KSDL_GEOSET);
        n->setSortMode(1);
        n->setSortCentre(0, ranges[i], 0);
        ksAddDListElem(sorted, KSDL_DLIST, n);
    }
    ksAddDListChan(sorted, c[3], KSDL_POSTDRAW);
    // Eye coordinates from the world: x right, z up, y ahead.
    static float view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    pfGeoSet *far = quad(-50000, 100000, -50000, 50000, 100000, 50000);
    ksAddDListChan(farQuad(KSDL_LOADINFPROJMAT, blue, far, view), c[4], KSDL_POSTDRAW);
    ksAddDListChan(farQuad(KSDL_UNLOADINFPROJMAT, blue, far, view), c[5], KSDL_POSTDRAW);
    ksDispList *stepping = hud(step, square);
    ksAddDListChan(stepping, c[6], KSDL_POSTDRAW);
    const int colourAt = 7;
    int type = 0;
    ASSERT_EQ(ksGetDListElem(stepping, colourAt, &type), step);
    ASSERT_EQ(type, KSDL_COLOR);

    ASSERT_EQ(ksConfigSys(), 0);
    static float greenRGBA[4] = {0, 1, 0, 1};
    pfAddChild(ksScene::find("quad")->getPf(), misctest::geode({quad(-5, 10, -5, 5, 10, 5, greenRGBA)}));
    for (int i = 0; i < kChans; i++) {
        ksAddFunc(c[i], KS_CHAN_PREDRAW_FUNC, noDither, nullptr);
        ksAddFunc(c[i], KS_CHAN_POSTDRAW_FUNC, readCentre, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
    }

    // One colour step a frame: (k, 255 - k, k) / 255.
    const double end = ksGetTime() + 120.0;
    int k = 0;
    auto enough = [] {
        for (int i = 0; i < kChans; i++)
            if (seen->draws[i].load() < 10)
                return false;
        return seen->samples.load() >= 60;
    };
    while (!enough() && ksGetTime() < end) {
        step[0] = step[2] = k / 255.0f;
        step[1] = (255 - k) / 255.0f;
        ksUpdateDListElem(stepping, colourAt);
        ksSyncFrame();
        ksFrame();
        if (k < kSteps)
            k++;
    }
    ASSERT_TRUE(enough()) << "draws seen: " << seen->draws[0].load() << " samples " << seen->samples.load();

    const struct {
        int chan;
        int rgb[3];
        const char *what;
    } want[] = {
        {0, {255, 0, 0}, "a post-draw list"},
        {1, {0, 0, 255}, "a list whose volume lies behind the eye: the clear colour"},
        {2, {0, 255, 0}, "a pre-draw list under the scene's quad"},
        {3, {255, 0, 0}, "nested lists played far to near"},
        {4, {0, 0, 255}, "a quad 100000 away through the infinite projection"},
        {5, {0, 0, 0}, "the same quad beyond the channel's far plane"},
    };
    for (const auto &w : want)
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(seen->centre[w.chan][i], w.rgb[i], 2) << w.what << ", component " << i;

    // Every drawn colour is a whole step of the sequence, never a mix of
    // two, and the steps come in order.
    int last = -1, distinct = 0;
    for (int s = 0; s < seen->samples.load(); s++) {
        const uint8_t *px = seen->sample[s];
        const int r = px[0];
        EXPECT_NEAR(px[1], 255 - r, 1) << "sample " << s;
        EXPECT_NEAR(px[2], r, 1) << "sample " << s;
        EXPECT_GE(r, last) << "sample " << s;
        distinct += r != last;
        last = r;
    }
    EXPECT_GE(distinct, 10);
}

class DrawnLists : public ::testing::TestWithParam<int> {};

TEST_P(DrawnLists, EveryProcessModeDrawsTheSame)
{
    EXPECT_TRUE(pftest::inFreshProgram(drawnInMode, {{"KS_MPMODE", std::to_string(GetParam())}}));
}

// Application, cull and draw in one process; cull and draw apart; all
// three apart; all three apart with the cull overlapping the draw.
INSTANTIATE_TEST_SUITE_P(Modes, DrawnLists,
                         ::testing::Values(KSSYS_MP_SINGLE, KSSYS_MP_APP_CULLDRAW, KSSYS_MP_APP_CULL_DRAW,
                                           KSSYS_MP_OVERLAP));

} // namespace
