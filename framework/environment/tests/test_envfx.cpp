// Environment effects: typing, properties by type, the "envfx" paragraph,
// storms and their players, and the blending of ground fog and storms into
// a channel's fog by where the eye is.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "envchan.h"
#include "envfx.h"
#include "misctest.h"
#include "pftest.h"

#include "channel.h"
#include "kshooks.h"
#include "observ.h"

#include <GL/gl.h>

#include <cmath>

namespace test_envfx {

using kerntest::captureStdout;
using kerntest::occurrences;
using kerntest::warn;

namespace {

// Types the effect through its property, so it gets that type's defaults, as the first test
// checks; the type can be set only once, so callers get an effect whose type is fixed.
ksEnvfx *typed(int type, const char *name = "fx")
{
    ksEnvfx *fx = ksNewEnvfx();
    fx->setName(name);
    fx->setProp(KSENVFX_TYPE, static_cast<float>(type));
    return fx;
}

// A player as effects see it: a positioned framework object.
ksCPos *newPlayer(const char *name, float x, float y)
{
    auto *p = new ksCPos(KS_PLAYER_CLASS, nullptr);
    p->setName(name);
    // Height is 0; storms blend by horizontal distance only, so only x and y matter to the storm
    // tests.
    p->setPos(x, y, 0.0f, 10.0f, 0.0f, 0.0f);
    return p;
}

TEST(Envfx, TypeIsSetOnceAndDecidesWhichPropertiesExist)
{
    // Warnings must be printed so captureStdout can compare their text.
    kerntest::NotifyLevel level(KS_NFY_WARN);
    ksEnvfx *fx = ksNewEnvfx();
    fx->setName("mist");
    // An untyped effect has type 0, which is unknown, so every type-specific property is refused
    // with -1.
    std::string out = captureStdout([&] { EXPECT_EQ(fx->setProp(KSENVFX_GFOG_ELEV, 5.0f), -1); });
    EXPECT_EQ(out, warn("can not set properties for ksEnvfx \"mist\": unknown type [0]"));

    // A fractional value still sets a type: 2.7 gives ground fog.
    EXPECT_EQ(fx->setProp(KSENVFX_TYPE, 2.7f), 0);
    EXPECT_EQ(fx->getType(), KSENVFX_GROUNDFOG);
    // The second typing is refused and leaves the ground-fog type and its defaults in place.
    out = captureStdout([&] { EXPECT_EQ(fx->setProp(KSENVFX_TYPE, 3.0f), -1); });
    EXPECT_EQ(out, warn("Cannot redefine the type for ksEnvfx \"mist\""));
    EXPECT_EQ(fx->getType(), KSENVFX_GROUNDFOG);
    // Typing through the property applies the defaults.
    EXPECT_EQ(fx->getProp(KSENVFX_GFOG_ELEV), 1000.0f);
    EXPECT_EQ(fx->getTrans(), 0.25f);
    EXPECT_EQ(fx->getVisRange(), 1000.0f);
    float c[3];
    fx->getColor(c);
    EXPECT_EQ(c[1], 1.0f);

    ksEnvfx *storm = typed(KSENVFX_STORM, "squall");
    // PFPATH points at the data directory only while this scope lasts, and the cloud is typed
    // inside it.
    pftest::ScopedEnv path("PFPATH", KSENV_DATA_DIR);
    ksEnvfx *cloud = typed(KSENVFX_CLOUD, "deck");
    struct Case {
        ksEnvfx *fx;
        int token;
        float want; // KS_NO_VALUE: refused with the warning
    };
    // Each getter either returns its value silently or, for a token that is unknown or belongs to
    // another type, returns KS_NO_VALUE with a warning naming the token and the effect's type;
    // TYPE and STATE read on a storm like the type's own properties.
    const Case gets[] = {
        {fx, KSENVFX_GFOG_RANGE, 1000.0f},   {fx, 2000, KS_NO_VALUE},
        {storm, KSENVFX_STORM_RADIUS, 3000.0f}, {storm, KSENVFX_STORM_VIS, 1000.0f},
        {storm, KSENVFX_GFOG_ELEV, KS_NO_VALUE}, {cloud, 2006, KS_NO_VALUE},
        {storm, KSENVFX_TYPE, 3.0f},         {storm, KSENVFX_STATE, 1.0f},
    };
    for (const Case &g : gets) {
        out = captureStdout([&] { EXPECT_EQ(g.fx->getProp(g.token), g.want) << g.token; });
        if (g.want == KS_NO_VALUE)
            EXPECT_EQ(out, warn("ksGetEnvfxProp: Unknown property: " + std::to_string(g.token) +
                                " for envfx of type " + std::to_string(g.fx->getType())));
        else
            EXPECT_EQ(out, "");
    }
    // Setting a property of another type fails with -1 and a differently worded warning than the
    // getter's; token 2010 is KSENVFX_GFOG_ELEV, type 3 the storm.
    out = captureStdout([&] { EXPECT_EQ(storm->setProp(KSENVFX_GFOG_ELEV, 1.0f), -1); });
    EXPECT_EQ(out, warn("ksEnvfxProp: Unknown env effect property: 2010 for fx of type 3"));
    // A cloud has no transition or visibility range, so both getters give -1.
    EXPECT_EQ(cloud->getTrans(), -1.0f);
    EXPECT_EQ(cloud->getVisRange(), -1.0f);
    // The texture file is taken only by cloud effects; a storm gets a warning and keeps nothing.
    out = captureStdout([&] { ksCloudTexFile(storm, "x.int"); });
    EXPECT_EQ(out, warn("ksCloudTexFile: envfx {squall} is not of type CLOUD."));

    // The ground-fog block must print with its tab indentation and the defaults set by typed().
    out = captureStdout([&] { fx->printBody(); });
    EXPECT_NE(out.find("\tType  : ground fog\n\t  Patchy     : No\n\t  Elevation  : 1000\n"
                       "\t  Transition : 0.25\n\t  Range      : 1000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\tColor        : (1, 1, 1)\n\tResetColor   : (1, 1, 1)\n"), std::string::npos) << out;

    // The state is the effect's and the enabled state alike.
    EXPECT_EQ(storm->setProp(KSENVFX_STATE, 0.0f), 0);
    // STATE 0 also clears the enabled flag, which the blending tests rely on to skip an effect.
    EXPECT_EQ(storm->getEnabled(), 0);
    for (ksEnvfx *e : {fx, storm, cloud})
        ksDelete(e);
}

TEST(Envfx, StormsFollowTheirPlayerUntilItIsDeleted)
{
    ksCPos *pilot = newPlayer("pilot", 1.0f, 2.0f);
    ksEnvfx *a = typed(KSENVFX_STORM, "a");
    ksEnvfx *b = typed(KSENVFX_STORM, "b");
    ksEnvfx *gf = typed(KSENVFX_GROUNDFOG, "gf");
    // All three are offered the player, but only the storms keep it.
    for (ksEnvfx *fx : {a, b, gf})
        ksEnvfxPlyr(fx, pilot);
    EXPECT_EQ(ksGetEnvfxPlyr(a), pilot);
    EXPECT_EQ(ksGetEnvfxPlyr(gf), nullptr) << "only storms take a player";

    // A copy shares the player, and its values.
    ksEnvfx *c = ksNewEnvfxCopy(a);
    // The copy keeps the same player pointer and the storm type.
    EXPECT_EQ(c->getPlyr(), pilot);
    EXPECT_EQ(c->getType(), KSENVFX_STORM);
    // The copy is deleted first, so exactly two storms, a and b, still hold the pilot when it is
    // deleted.
    ksDelete(c);

    kerntest::NotifyLevel level(KS_NFY_NOTE);
    // handleDelete clears the player from every storm that holds it and prints a note for each,
    // which the NOTE level makes visible.
    const std::string out = captureStdout([&] { ksEnvfx::handleDelete(pilot); });
    EXPECT_EQ(occurrences(out, "Deleted storms player"), 2) << out;
    EXPECT_EQ(a->getPlyr(), nullptr);
    EXPECT_EQ(b->getPlyr(), nullptr);
    for (ksEnvfx *fx : {a, b, gf})
        ksDelete(fx);
    // The pilot is deleted only after no effect refers to it.
    ksDelete(pilot);
}

TEST(Envfx, ParagraphKeepsEachTypesValuesApart)
{
    ksCPos *lead = newPlayer("lead", 0, 0);
    // valley is a ground fog, front a storm given the ground-fog keyword gfogrng, and lost names a
    // player that never exists.
    kstest::TextFile adf("envfx \"valley\" { type 2; }\n"
                         "envfx \"front\" { type 3; color 0.5 0.5 0.5; stormsize 800; stormvis 90;\n"
                         "  gfogrng 7; strmplyr \"lead\"; }\n"
                         "envfx \"lost\" { type 3; strmplyr \"nobody\"; }\n");
    std::string out;
    {
        kerntest::NotifyLevel level(KS_NFY_NOTE);
        out = captureStdout([&] {
            ASSERT_EQ(ksAddScanFile(adf.path()), 0);
            ASSERT_EQ(ksDoScan(nullptr), 0);
            ksCloseScan();
        });
    }
    // The keyword of another type is reported once and ignored, not applied.
    EXPECT_EQ(occurrences(out, "\"gfogrng\" on envfx \"front\" of type storm"), 1) << out;
    ksEnvfx *valley = ksFindEnvfx("valley");
    ksEnvfx *front = ksFindEnvfx("front");
    ksEnvfx *lost = ksFindEnvfx("lost");
    ASSERT_NE(valley, nullptr);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(lost, nullptr);
    // The paragraph applies no defaults.
    EXPECT_EQ(valley->getElevation(), 0.0f);
    EXPECT_EQ(valley->getVisRange(), 0.0f);
    float c[3];
    front->getResetColor(c);
    EXPECT_EQ(c[0], 0.5f);
    EXPECT_EQ(front->getRadius(), 800.0f);
    EXPECT_EQ(front->getVisRange(), 90.0f);
    EXPECT_EQ(front->getPlyr(), nullptr) << "named players are found at configuration";

    // The player slot finds players by name for the configuration.
    const ksLayerClassHooks saved = _ksGetLayerClass(KS_LAYER_PLAYER);
    // Static so the capture-less lambda below can return it.
    static ksCPos *only;
    only = lead;
    ksLayerClassHooks players = saved;
    // Only the name "lead" resolves, so lost's player stays null.
    players.find = [](const char *n) -> ksCommon * { return strcmp(n, "lead") == 0 ? only : nullptr; };
    _ksLayerClass(KS_LAYER_PLAYER, &players);
    for (ksEnvfx *fx : {valley, front, lost})
        captureStdout([&] { fx->configure(); });
    _ksLayerClass(KS_LAYER_PLAYER, &saved);
    EXPECT_EQ(front->getPlyr(), lead);
    // gfogrng 7 must not have overwritten the storm's visibility range of 90.
    EXPECT_EQ(front->getVisRange(), 90.0f) << "a storm's value keyword of another type changed it";
    EXPECT_EQ(lost->getPlyr(), nullptr);
    for (ksEnvfx *fx : {valley, front, lost})
        ksDelete(fx);
    ksDelete(lead);
}

TEST(Envfx, ConfigurationRunsOnceEffectsExist)
{
    // Deleting from the last index down keeps the remaining indices valid.
    for (int i = ksGetNumEnvfx() - 1; i >= 0; i--)
        ksDelete(ksGetEnvfx(i));
    kerntest::NotifyLevel level(KS_NFY_INFO);
    // With no effects it still returns 0 and only notes that none exist.
    std::string out = captureStdout([] { EXPECT_EQ(ksEnvfx::configureAll(), 0); });
    EXPECT_EQ(occurrences(out, "ksConfigEnvfx: No environment effects defined"), 1) << out;

    // None found leaves the class ready for a later configuration.
    ksEnvfx *fx = typed(KSENVFX_GROUNDFOG, "late");
    // Because the empty call did not mark the class configured, this call configures 'late'.
    out = captureStdout([] { EXPECT_EQ(ksEnvfx::configureAll(), 0); });
    EXPECT_EQ(occurrences(out, "Configuring instance 'late'"), 1) << out;
    // A third call configures nothing and warns that configuration already ran.
    out = captureStdout([] { EXPECT_EQ(ksEnvfx::configureAll(), 0); });
    EXPECT_EQ(occurrences(out, "Configuring instance"), 0) << out;
    EXPECT_EQ(occurrences(out, warn("ksConfigEnvfxs: configure env effects initialized")), 1) << out;
    ksDelete(fx);
}

// An environment with one channel and an observer at a chosen place.
struct Scene : envtest::ChanScene {
    Scene()
    {
        env->setTOD(1.0f);
        join();
    }
    // Component i of the environment's visibility colour, which the tests expect to follow the
    // blended fog colour.
    float vis(int i) const
    {
        float c[3];
        env->getColor(KSENV_VIS, c);
        return c[i];
    }
};

TEST(Envfx, GroundFogBlendsByTheHeightOfTheEye)
{
    Scene s;
    ASSERT_NE(s.fog, nullptr);
    ksEnvfx *gf = typed(KSENVFX_GROUNDFOG);
    // Elevation 100 and transition 0.2 give a band from 80 to 100; below it the fog's range of 200
    // and red, above it the sky's 5000 and blue.
    gf->setProp(KSENVFX_GFOG_ELEV, 100.0f);
    gf->setProp(KSENVFX_GFOG_TRANS, 0.2f);
    gf->setProp(KSENVFX_GFOG_RANGE, 200.0f);
    gf->setResetColor(1.0f, 0.0f, 0.0f);
    ksAddEnvEnvfx(s.env, gf);
    s.env->setTOD(1.0f);

    struct Case {
        float z, far, near, red, blue;
    };
    // Band 80..100: at 90 halfway between fog (red, 200) and sky (blue, 5000).
    for (const Case &c : {Case{150, 5000, 1, 0, 1}, Case{90, 2600, 10, 0.5f, 0.5f}, Case{50, 200, 10, 1, 0},
                          Case{100, 5000, 10, 0, 1}}) {
        SCOPED_TRACE(c.z);
        // Moving the eye makes the fog be blended again; at z 90 the fraction is 0.5, so far is
        // 200 + 0.5 * (5000 - 200) = 2600 and red and blue are 0.5 each.
        s.eyeAt(0, 0, c.z);
        EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_FAR), c.far);
        EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_NEAR), c.near);
        float r, g, b;
        s.fog->getColor(&r, &g, &b);
        EXPECT_FLOAT_EQ(r, c.red);
        EXPECT_FLOAT_EQ(b, c.blue);
        EXPECT_FLOAT_EQ(s.vis(0), c.red) << "the clear colour follows";
    }

    // No band: an eye on the edge is outside, never 0 / 0.
    gf->setProp(KSENVFX_GFOG_TRANS, 0.0f);
    // With transition 0 the band is empty: z 100 counts as outside and gives far 5000, z 99.5 is
    // inside and gives 200, with no zero-width division.
    s.eyeAt(0, 0, 100);
    EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_FAR), 5000.0f);
    s.eyeAt(0, 0, 99.5f);
    EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_FAR), 200.0f);

    // Disabled: the environment's values stay.
    gf->setProp(KSENVFX_STATE, 0.0f);
    // A disabled ground fog is skipped, so the environment's far distance stays at 5000 even deep
    // in the fog.
    s.eyeAt(0, 0, 50);
    EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_FAR), 5000.0f);
    ksDelete(gf);
}

TEST(Envfx, StormsBlendByHorizontalDistanceAndChain)
{
    Scene s;
    ksCPos *pilot = newPlayer("pilot", 0, 0);
    ksEnvfx *st = typed(KSENVFX_STORM);
    // Radius 1000 and transition 0.5 give an inner radius of 500; at distance 750 the fraction is
    // 0.5, so far is 100 + 0.5 * (5000 - 100) = 2550.
    st->setProp(KSENVFX_STORM_RADIUS, 1000.0f);
    st->setProp(KSENVFX_STORM_TRANS, 0.5f);
    st->setProp(KSENVFX_STORM_VIS, 100.0f);
    st->setResetColor(0.0f, 1.0f, 0.0f);
    ksEnvfxPlyr(st, pilot);
    ksAddEnvEnvfx(s.env, st);
    s.env->setTOD(1.0f);

    struct Case {
        float d, far, green;
    };
    // Inner radius 500: at 750 halfway between storm (green, 100) and sky.
    for (const Case &c : {Case{400, 100, 1}, Case{750, 2550, 0.5f}, Case{1001, 5000, 0}}) {
        SCOPED_TRACE(c.d);
        // x and y of 0.6d and 0.8d put the eye at horizontal distance exactly d from the storm at
        // the origin.
        s.eyeAt(c.d * 0.6f, c.d * 0.8f, 12345.0f); // height plays no part
        EXPECT_NEAR(s.fog->getProp(KSFOG_FAR), c.far, 0.05f);
        float r, g, b;
        s.fog->getColor(&r, &g, &b);
        EXPECT_NEAR(g, c.green, 1e-5f);
        EXPECT_NEAR(s.vis(1), c.green, 1e-5f);
        EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_NEAR), 1.0f) << "storms leave the near distance";
    }

    // The storm moved to its player.
    pilot->setPos(3000.0f, 0.0f, 0.0f);
    // The blend moves the storm to its player first, so the eye is 400 away, inside the inner
    // radius, and far is the storm's 100.
    s.eyeAt(3000, 400, 0);
    float x, y, z;
    st->getPos(&x, &y, &z);
    EXPECT_EQ(x, 3000.0f);
    EXPECT_NEAR(s.fog->getProp(KSFOG_FAR), 100.0f, 1e-3f);

    // A second storm blends towards the colour the first left.
    ksEnvfx *st2 = ksNewEnvfxCopy(st);
    st2->setResetColor(1.0f, 0.0f, 0.0f);
    st2->setProp(KSENVFX_STORM_VIS, 300.0f);
    ksAddEnvEnvfx(s.env, st2);
    s.env->setTOD(1.0f);
    // Both storms are 750 away: the first blends to (0, 0.5, 0.5), then the second takes red
    // halfway from that to (0.5, 0.25, 0.25).
    s.eyeAt(3000 + 750, 0, 0);
    float r, g, b;
    s.fog->getColor(&r, &g, &b);
    // First: green halfway to blue; second: red halfway to that.
    EXPECT_NEAR(r, 0.5f, 1e-5f);
    EXPECT_NEAR(g, 0.25f, 1e-5f);
    EXPECT_NEAR(b, 0.25f, 1e-5f);

    // Without a player, or disabled, a storm is skipped and stays put.
    captureStdout([&] { ksEnvfx::handleDelete(pilot); });
    st2->setProp(KSENVFX_STATE, 0.0f);
    pilot->setPos(0.0f, 0.0f, 0.0f);
    // The eye sits at st's old place, yet far is 5000: the playerless storm and the disabled one
    // both take no part.
    s.eyeAt(3000, 0, 0);
    EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_FAR), 5000.0f);
    st->getPos(&x, &y, &z);
    EXPECT_EQ(x, 3000.0f);
    ksDelete(st);
    ksDelete(st2);
    ksDelete(pilot);
}

TEST(Envfx, DeletedEffectLeavesItsEnvironments)
{
    Scene s;
    ksEnvfx *st = typed(KSENVFX_STORM);
    ksEnvfx *gf = typed(KSENVFX_GROUNDFOG);
    ksAddEnvEnvfx(s.env, st);
    ksAddEnvEnvfx(s.env, gf);
    EXPECT_EQ(s.env->getNumStorm(), 1);
    ksDelete(st);
    ksDelete(gf);
    // Deleting an effect also removes it from the environment's effect list, its storm count and
    // its ground-fog slot.
    EXPECT_EQ(ksGetEnvNumEnvfx(s.env), 0);
    EXPECT_EQ(s.env->getNumStorm(), 0);
    EXPECT_EQ(s.env->getGroundFog(), nullptr);
    s.eyeAt(0, 0, 0); // nothing dangles
}

} // namespace

namespace {

TEST(Envfx, StormDrawHooksSlideTheTextureMatrix)
{
    ksEnvfx *storm = typed(KSENVFX_STORM);
    ksEnvfx *fog = typed(KSENVFX_GROUNDFOG);
    // drawInChild runs the checks in a child with a GL window and returns their count of failures.
    const int failures = misctest::drawInChild([&](pftest::GLWindow &) {
        int bad = 0;
        const auto textureT = [] {
            float m[16];
            glGetFloatv(GL_TEXTURE_MATRIX, m);
            return m[13];
        };
        const auto mode = [] {
            GLint m = 0;
            glGetIntegerv(GL_MATRIX_MODE, &m);
            return m;
        };
        // The projection mode is set first, so the check at 722 shows that predraw restores the
        // caller's matrix mode.
        glMatrixMode(GL_PROJECTION);
        // A ground fog passed to the storm hook leaves the texture translation at 0.
        ksEnvfx::stormPredraw(nullptr, nullptr, fog); // only storms move it
        glMatrixMode(GL_TEXTURE);
        bad += textureT() != 0.0f;
        glMatrixMode(GL_PROJECTION);
        // The offset rises by 0.001 a call; the call that passes 0.75
        // (the 751st) starts again at 0.25.
        for (int call = 1; call <= 752; call++) {
            ksEnvfx::stormPredraw(nullptr, nullptr, storm);
            bad += mode() != GL_PROJECTION;
            glMatrixMode(GL_TEXTURE);
            const float t = textureT();
            const float want = call <= 750 ? call * 0.001f : 0.25f + (call - 751) * 0.001f;
            // The tolerance absorbs the float error summed over hundreds of 0.001 steps.
            bad += std::fabs(t - want) > 2e-4f;
            glMatrixMode(GL_PROJECTION);
            // Postdraw puts the texture translation back to 0, so the offset applies only between
            // the two hooks.
            ksEnvfx::stormPostdraw(nullptr, nullptr, storm);
            glMatrixMode(GL_TEXTURE);
            bad += textureT() != 0.0f;
            glMatrixMode(GL_PROJECTION);
        }
        return bad;
    });
    EXPECT_EQ(failures, 0);
    ksDelete(storm);
    ksDelete(fog);
}

} // namespace

} // namespace test_envfx
