// The environment's per-channel work (lights and fog in the drawing
// process, colours by the time of day in the application) beside the same
// GL state set directly and the same arithmetic on plain floats.
#include "benchgl.h"
#include "benchreport.h"

#include "channel.h"
#include "dlist.h"
#include "ksdlist.h"
#include "ksenv.h"
#include "kskernel.h"

#include "prlight.h"
#include "state.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One light of each type set in main.
constexpr int kLights = 4;

ksEnv *env;
ksChannel *chan;
bool haveGL;

// What the environment sends, worked out once by hand: each light's
// position (w 0 for directions), ambient and diffuse; the fog.
const float kNoSpecular[4] = {0, 0, 0, 1};
const float kDown[3] = {0, 0, -1};

// Holds the GL values the environment's draw update is compared against. from() copies them out of
// the environment, and apply() sets them with plain GL calls.
struct Direct {
    float pos[kLights][4];
    float amb[kLights][4];
    float dif[kLights][4];
    float model[4];
    float fogColour[4];
    float fogStart, fogEnd;

    void from(ksEnv *e)
    {
        for (int i = 0; i < kLights; i++) {
            ksLight *l = e->getLight(i);
            float x, y, z;
            l->getPos(&x, &y, &z);
            // Local and spot lights get w 1, a point; the rest get w 0, a direction.
            const bool local = l->getType() == KSLIGHT_LOCAL || l->getType() == KSLIGHT_SPOT;
            const float p[4] = {x, y, z, local ? 1.0f : 0.0f};
            memcpy(pos[i], p, sizeof p);
            l->getColor(KSLIGHT_AMBIENT, &amb[i][0], &amb[i][1], &amb[i][2]);
            l->getColor(KSLIGHT_DIFFUSE, &dif[i][0], &dif[i][1], &dif[i][2]);
            // getColor gives three components, so alpha is set to 1 by hand.
            amb[i][3] = dif[i][3] = 1.0f;
        }
        // The model ambient comes from the last light's ambient. With main's lights that is the
        // local light: (0.4, 0.1, 0.1, 1).
        memcpy(model, amb[kLights - 1], sizeof model);
        // The fog colour is the environment's KSENV_VIS colour. The range comes from NEAR and FAR,
        // which main sets to 1 and 100.
        e->getColor(KSENV_VIS, fogColour);
        fogColour[3] = 1.0f;
        fogStart = e->getProp(KSENV_NEAR);
        fogEnd = e->getProp(KSENV_FAR);
    }

    void apply() const
    {
        for (int i = 0; i < kLights; i++) {
            const GLenum l = static_cast<GLenum>(GL_LIGHT0 + i);
            glLightfv(l, GL_POSITION, pos[i]);
            glLightfv(l, GL_AMBIENT, amb[i]);
            glLightfv(l, GL_DIFFUSE, dif[i]);
            // Specular, spot and attenuation are the same fixed values for every light, not read
            // from ksLight.
            glLightfv(l, GL_SPECULAR, kNoSpecular);
            glLightfv(l, GL_SPOT_DIRECTION, kDown);
            glLightf(l, GL_SPOT_EXPONENT, 0.0f);
            glLightf(l, GL_SPOT_CUTOFF, 180.0f);
            glLightf(l, GL_CONSTANT_ATTENUATION, 1.0f);
            glLightf(l, GL_LINEAR_ATTENUATION, 0.0f);
            glLightf(l, GL_QUADRATIC_ATTENUATION, 0.0f);
            glEnable(l);
        }
        // The last light applied is the local one: its model wins.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, fogColour);
        glFogf(GL_FOG_START, fogStart);
        glFogf(GL_FOG_END, fogEnd);
        glEnable(GL_FOG);
    }
};
Direct direct;

bool openContext()
{
    if (!benchgl::openWindow(64, 64))
        return false;
    glMatrixMode(GL_MODELVIEW);
    // GL transforms light positions by the current modelview, so an identity keeps them as given
    // on both sides.
    glLoadIdentity();
    new (nullptr) pfState;
    return true;
}

// The OpenGL state both sides set, read back.
struct Readback {
    // Each light's position, ambient and diffuse sit at offsets 0, 4 and 8. on holds each light's
    // enable, then fog's.
    float v[kLights][12];
    float model[4], fog[6];
    int on[kLights + 1];
    // The comparison is bytewise, so floats must be exactly equal. readBack zero-initialises, so
    // unwritten bytes match.
    bool operator==(const Readback &o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

Readback readBack()
{
    Readback r{};
    for (int i = 0; i < kLights; i++) {
        const GLenum l = static_cast<GLenum>(GL_LIGHT0 + i);
        glGetLightfv(l, GL_POSITION, &r.v[i][0]);
        glGetLightfv(l, GL_AMBIENT, &r.v[i][4]);
        glGetLightfv(l, GL_DIFFUSE, &r.v[i][8]);
        r.on[i] = glIsEnabled(l);
    }
    r.on[kLights] = glIsEnabled(GL_FOG);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, r.model);
    glGetFloatv(GL_FOG_COLOR, r.fog);
    glGetFloatv(GL_FOG_START, &r.fog[4]);
    glGetFloatv(GL_FOG_END, &r.fog[5]);
    return r;
}

void reset()
{
    // Disables the eight lights GL always provides, and sets fog to a black colour. State left by
    // one side then cannot show in the other's readback.
    for (int i = 0; i < 8; i++)
        glDisable(static_cast<GLenum>(GL_LIGHT0 + i));
    glDisable(GL_FOG);
    const float zero[4] = {0, 0, 0, 1};
    glFogfv(GL_FOG_COLOR, zero);
}

bool sameState()
{
    // The direct side is applied and read first. After a reset, the environment's draw update is
    // run and read.
    reset();
    direct.apply();
    const Readback peer = readBack();
    reset();
    env->drawUpdate(chan);
    const Readback ours = readBack();
    const bool same = ours == peer;
    if (!same)
        fprintf(stderr, "env_bench: light 0 diffuse %g / %g, fog end %g / %g\n", ours.v[0][8], peer.v[0][8],
                ours.fog[5], peer.fog[5]);
    return same;
}

void BM_EnvDrawUpdate(benchmark::State &state)
{
    // Without GL the case reports an error instead of timing.
    if (!haveGL) {
        state.SkipWithError("no X display with GLX");
        return;
    }
    for (auto _ : state) {
        env->drawUpdate(chan);
        // glFinish makes the real time include the GL work.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvDrawUpdate)->UseRealTime();

void BM_EnvDrawUpdate_DirectGL(benchmark::State &state)
{
    if (!haveGL) {
        state.SkipWithError("no X display with GLX");
        return;
    }
    for (auto _ : state) {
        direct.apply();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvDrawUpdate_DirectGL)->UseRealTime();

// The application's side: the colours by the time of day and the channel
// fog's range and colour, every frame.
void BM_EnvAppUpdate(benchmark::State &state)
{
    for (auto _ : state)
        env->appUpdate(chan, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvAppUpdate);

// The same arithmetic on plain floats: sky and visibility colours scaled by the time of day, fog
// colour taken from visibility, and range 1 to 100. Both are then copied into the one buffer copy.
struct Plain {
    float tod = 0.8f;
    float sky[4] = {0.45f, 0.78f, 1, 1}, baseSky[4] = {0.45f, 0.78f, 1, 1};
    float vis[4] = {1, 0.5f, 0.25f, 1}, baseVis[4] = {1, 0.5f, 0.25f, 1};
    float fogColour[3], fogRange[2];
    float copies[1][5]; // the fog's colour and range in each buffer copy
};
Plain plain;

void BM_EnvAppUpdate_PlainFloats(benchmark::State &state)
{
    Plain &p = plain;
    for (auto _ : state) {
        for (int i = 0; i < 3; i++) {
            // Always scales the base colour, never the last result. For example, vis[1] = 0.5 *
            // 0.8 = 0.4 on every iteration.
            p.sky[i] = p.baseSky[i] * p.tod;
            p.vis[i] = p.baseVis[i] * p.tod;
            p.fogColour[i] = p.vis[i];
        }
        p.fogRange[0] = 1.0f;
        p.fogRange[1] = 100.0f;
        memcpy(p.copies[0], p.fogColour, sizeof p.fogColour);
        memcpy(p.copies[0] + 3, p.fogRange, sizeof p.fogRange);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvAppUpdate_PlainFloats);

// One buffer, index 0 for every stage: the minimal system has none.
int oneBuffer(int which)
{
    return which == 2 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The minimal system is started and configured, then the one-buffer hook goes in, all before
    // the environment and lights are made.
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    _ksConfigMinSys();
    _ksDListBufInfoHook(oneBuffer);
    env = ksNewEnv();
    ksEnvColor(env, KSENV_VIS, 1, 0.5f, 0.25f);
    env->setProp(KSENV_NEAR, 1);
    env->setProp(KSENV_FAR, 100);
    ksGetEnvFog(env)->setProp(KSFOG_FUNCTION, KSFOG_LINEAR);
    // The last light is LOCAL, which is the light Direct takes the model ambient from.
    const int types[kLights] = {KSLIGHT_SUN, KSLIGHT_MOON, KSLIGHT_INFINITE, KSLIGHT_LOCAL};
    for (int i = 0; i < kLights; i++) {
        ksLight *l = ksNewLight();
        l->setProp(KSLIGHT_TYPE, static_cast<float>(types[i]));
        // Light i sits at (40i, 10 + 20i, 50). For example, light 3 is at (120, 70, 50).
        ksLightVec(l, 40.0f * i, 10.0f + 20.0f * i, 50);
        // The ambient red runs from 0.1 for light 0 to 0.4 for light 3.
        ksLightColor(l, KSLIGHT_AMBIENT, 0.1f * (i + 1), 0.1f, 0.1f);
        ksAddEnvLight(env, l);
    }
    env->setTOD(0.8f);
    chan = ksNewChan();
    env->add(chan);
    // from() reads the environment after one application update at time of day 0.8.
    env->appUpdate(chan, nullptr);
    direct.from(env);
    haveGL = openContext();
    std::vector<pfbench::Pair> pairs = {
        {"environment update per channel (app)", "BM_EnvAppUpdate", "BM_EnvAppUpdate_PlainFloats"}};
    if (haveGL) {
        // The draw-side state is compared only when a context exists. A mismatch exits with 1.
        if (!sameState()) {
            fprintf(stderr, "env_bench: the two sides leave different OpenGL state; nothing timed\n");
            return 1;
        }
        pairs.push_back({"4 lights and the channel fog (draw)", "BM_EnvDrawUpdate", "BM_EnvDrawUpdate_DirectGL"});
    } else {
        fprintf(stderr, "env_bench: no X display with GLX; the drawing side is not timed (run under scripts/with-xvfb)\n");
    }
    return pfbench::run(argc, argv, pairs);
}
