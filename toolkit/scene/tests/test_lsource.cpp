// Light sources: the light pass hands them over, the scene cull does not;
// the light's settings and what reaches the other processes; flattening;
// the light in world coordinates; a quad lit from behind the eye (Xvfb).
#include "geoset.h"
#include "light.h"
#include "lsource.h"
#include "nodedraw.h"
#include "pfscene.h"
#include "prgstate.h"
#include "prlight.h"
#include "statetok.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

using pftest::N;

pfLightSource *L(void *ls)
{
    return static_cast<pfLightSource *>(ls);
}

struct Handed {
    pfLightSource *ls;
    pfMatrix mat;
    int lit;
};
std::vector<Handed> handed;

void collect(pfCuller *culler, pfLightSource *ls)
{
    pfMatrix m;
    m.makeIdent();
    if (culler->getXformDepth() > 0 && culler->mstack.getTop())
        m = *culler->mstack.getTop();
    pfLight scratch;
    handed.push_back({ls, m, ls->pf_worldLight(&scratch, &m)});
}

struct Collect {
    _pfAddLSourceFunc saved;
    Collect() : saved(_pfAddLSource)
    {
        _pfAddLSource = collect;
        handed.clear();
    }
    ~Collect() { _pfAddLSource = saved; }
};

int cull(void *root, int mode)
{
    pfCuller culler;
    pfMatrix view;
    view.makeIdent();
    culler.pf_setView(nullptr, nullptr, view, mode);
    culler.setRoot(N(root));
    return culler.nb_cull();
}

// Only the light pass hands light sources over, each with the transform
// above it; the scene cull never does.
TEST(LightSource, OnlyTheLightPassHandsThemOver)
{
    Collect c;
    void *root = pfNewGroup(), *dcs = pfNewDCS(), *ls = pfNewLSource();
    pfAddChild(root, dcs);
    pfAddChild(dcs, ls);
    pfDCSTrans(dcs, 1, 2, 3);
    cull(root, 0x1);
    EXPECT_TRUE(handed.empty()) << "the scene cull";
    cull(root, 0x1 | PFCULL_LIGHT_PASS);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].ls, L(ls));
    EXPECT_EQ(handed[0].mat[3][0], 1.0f);
    EXPECT_EQ(handed[0].mat[3][2], 3.0f);
    EXPECT_EQ(handed[0].lit, 1);
    // Off but projected: handed over, not lit; off and not projected: not
    // handed over.
    pfLSourceOff(ls);
    handed.clear();
    cull(root, PFCULL_LIGHT_PASS);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].lit, 0);
    L(ls)->pf_enableProj(0);
    handed.clear();
    cull(root, PFCULL_LIGHT_PASS);
    EXPECT_TRUE(handed.empty());
}

TEST(LightSource, SettingsAndTheirUpdates)
{
    void *ls = pfNewLSource();
    EXPECT_EQ(pfIsLSourceOn(ls), 1);
    pftest::cleanForFrame(ls);
    pftest::handOff();
    pfLSourceColor(ls, PFLT_DIFFUSE, 0.5f, 0.25f, 1.0f);
    pfLSourcePos(ls, 1, 2, 3, 0);
    pfLSourceAtten(ls, 1, 0.5f, 0.25f);
    pfSpotLSourceDir(ls, 0, 0, -1);
    pfSpotLSourceCone(ls, 2, 45);
    float r, g, b, x, y, z, w;
    pfGetLSourceColor(ls, PFLT_DIFFUSE, &r, &g, &b);
    EXPECT_EQ(g, 0.25f);
    pfGetLSourcePos(ls, &x, &y, &z, &w);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(w, 0.0f);
    float e, cut;
    pfGetSpotLSourceCone(ls, &e, &cut);
    EXPECT_EQ(cut, 45.0f);
    {
        pftest::NotifyCapture cap;
        pfLSourceAmbient(ls, 0.1f, 0.2f, 0.3f);
        pfGetLSourceAmbient(ls, &r, &g, &b);
        ASSERT_EQ(cap.count(), 2u);
        EXPECT_EQ(cap.texts()[0], "pfLSourceAmbient() is obsolete -- use pfLightColor(lt, PFLT_AMBIENT, r, g, b)");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_INFO);
        EXPECT_EQ(cap.texts()[1],
                  "pfGetLSourceAmbient() is obsolete -- use pfGetLightColor(lt, PFLT_AMBIENT, r, g, b)");
        EXPECT_EQ(g, 0.2f);
    }
    // The copy has a light of its own that follows the application's.
    pftest::handOff();
    auto *copy = pftest::copyOf<pfLightSource>(ls);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pf_getLight(), L(ls)->pf_getLight());
    copy->nb_getColor(PFLT_DIFFUSE, &r, &g, &b);
    EXPECT_EQ(b, 1.0f);
    copy->nb_getPos(&x, &y, &z, &w);
    EXPECT_EQ(z, 3.0f);
    // Switching off twice records one change.
    pftest::handOff();
    const int before = _pfAppBuffer->lists[0]->getNumRecs();
    pfLSourceOff(ls);
    const int once = _pfAppBuffer->lists[0]->getNumRecs();
    EXPECT_GT(once, before);
    pftest::handOff();
    const int after = _pfAppBuffer->lists[0]->getNumRecs();
    pfLSourceOff(ls);
    EXPECT_EQ(_pfAppBuffer->lists[0]->getNumRecs(), after);
    EXPECT_EQ(copy->nb_isOn(), 0);
}

// A point light's position moves with the matrix; a directional light's
// direction turns by the inverse transpose, as does the spot direction.
TEST(LightSource, FlattenCarriesPositionAndDirections)
{
    pfMatrix m;
    m.makeScale(2, 1, 1);
    pfMatrix rot;
    rot.makeRot(90, 0, 0, 1);
    m.postMult(rot);
    struct Case {
        float w;
        float want[3];
    } cases[] = {{1.0f, {0.0f, 2.0f, 0.0f}}, {0.0f, {0.0f, 0.5f, 0.0f}}};
    for (const Case &c : cases) {
        void *root = pfNewGroup(), *scs = pfNewSCS(m), *ls = pfNewLSource();
        pfAddChild(root, scs);
        pfAddChild(scs, ls);
        pfLSourcePos(ls, 1, 0, 0, c.w);
        pfSpotLSourceDir(ls, 1, 0, 0);
        pfFlatten(root, 0);
        float x, y, z, w;
        pfGetLSourcePos(ls, &x, &y, &z, &w);
        EXPECT_NEAR(x, c.want[0], 1e-5f) << c.w;
        EXPECT_NEAR(y, c.want[1], 1e-5f) << c.w;
        EXPECT_NEAR(z, c.want[2], 1e-5f) << c.w;
        EXPECT_EQ(w, c.w);
        pfGetSpotLSourceDir(ls, &x, &y, &z);
        EXPECT_NEAR(x, 0.0f, 1e-5f);
        EXPECT_NEAR(y, 1.0f, 1e-5f) << "the spot turns with the light, normalised";
    }
}

// The channel's view of a light: world coordinates as GL would make them.
TEST(LightSource, TheLightInWorldCoordinates)
{
    void *ls = pfNewLSource();
    pfMatrix m;
    m.makeRot(90, 0, 0, 1);
    m.postMult([] {
        pfMatrix t;
        t.makeTrans(5, 0, 0);
        return t;
    }());
    struct Case {
        float pos[4];
        float want[4];
    } cases[] = {{{1, 0, 0, 1}, {5, 1, 0, 1}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}};
    for (const Case &c : cases) {
        pfLSourcePos(ls, c.pos[0], c.pos[1], c.pos[2], c.pos[3]);
        pfLight out;
        ASSERT_EQ(L(ls)->pf_worldLight(&out, &m), 1);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(out.position[k], c.want[k], 1e-5f) << k;
    }
    pfLSourceOff(ls);
    pfLight out;
    EXPECT_EQ(L(ls)->pf_worldLight(&out, &m), 0);
}

// A white lit quad facing the eye, a directional light from behind the
// eye: bright while the light is on, only ambient once it is off.
TEST(LightSource, LightsAQuadFromBehindTheEye)
{
    pfGeoSet *quad = pftest::litFacingMinusY(pftest::colouredQuad(0, 0, 2, 1, 1, 1));
    void *scene = pftest::geodeWith(quad);
    void *lights = pfNewGroup(), *ls = pfNewLSource();
    pfAddChild(lights, ls);
    pfLSourcePos(ls, 0, -1, 0, 0);
    EXPECT_EQ(pftest::drawInChild([&](pftest::GLWindow &win) {
                  Collect c;
                  pftest::EyeView v;
                  int failures = 0;
                  pfLight *slots[PF_MAX_LIGHTS];
                  for (pfLight *&l : slots)
                      l = new pfLight;
                  for (int frame = 0; frame < 3; frame++) {
                      if (frame == 1)
                          pfLSourceOff(ls);
                      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                      v.load();
                      handed.clear();
                      pfCuller pass;
                      v.cull(pass, lights, PFCULL_LIGHT_PASS);
                      // The channel's part: the frame's lights, in world
                      // coordinates, under the view.
                      pfLight *on[PF_MAX_LIGHTS] = {};
                      int k = 0;
                      for (const Handed &h : handed) {
                          if (k < PF_MAX_LIGHTS && h.ls->pf_worldLight(slots[k], &h.mat)) {
                              on[k] = slots[k];
                              k++;
                          }
                      }
                      pfLight::apply(on);
                      pfCuller culler;
                      v.cull(culler, scene);
                      const auto p = win.pixel(128, 128);
                      const bool ok = frame == 0 ? (p[0] > 200 && p[1] > 200 && p[2] > 200) : (p[0] < 80 && p[1] < 80);
                      if (!ok) {
                          fprintf(stderr, "frame %d: (%d, %d, %d)\n", frame, p[0], p[1], p[2]);
                          failures++;
                      }
                  }
                  return failures;
              }),
              0);
}

} // namespace
