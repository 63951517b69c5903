// Fog: what update hands to the toolkit fog, the ramp, the state property
// and the fog's display list, copies.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "ksenv.h"

#include "dlist.h"
#include "prfog.h"

#include <cstring>

using kerntest::captureStdout;

namespace {

// Reads property 2000 of the fog's display list, the value these tests follow as the list's state.
// A new fog reports 0 and its first update turns it to 1.
float listState(ksFog *f)
{
    return f->getDList()->getProp(2000);
}

TEST(Fog, FirstUpdateSendsEverythingAndSwitchesTheListOn)
{
    ksFog *f = ksNewFog();
    EXPECT_EQ(listState(f), 0.0f);
    // The first update sends the type, the colour and the range to the toolkit fog. The checks
    // below read each of them back.
    f->update();
    pfFog *pf = ksGetPfFog(f);
    EXPECT_EQ(pfGetFogType(pf), 2049);
    float r, g, b, onset, opaque;
    pfGetFogColor(pf, &r, &g, &b);
    // Only the sum is compared, so a default of 1 in each channel passes as 3.
    EXPECT_EQ(r + g + b, 3.0f);
    pfGetFogRange(pf, &onset, &opaque);
    EXPECT_EQ(onset, 1000.0f);
    EXPECT_EQ(opaque, 10000.0f);
    EXPECT_EQ(listState(f), 1.0f);
    // The list's name carries the fog's address and fits its 40 bytes.
    const char *name = f->getDList()->getName();
    // Asserted rather than expected, so the strlen calls below never run on a null name.
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(strncmp(name, "fog[0x", 6), 0) << name;
    EXPECT_LT(strlen(name), 40u);
    // A closing bracket, together with a length under 40, shows that the address was not cut
    // short.
    EXPECT_EQ(name[strlen(name) - 1], ']');
    ksDelete(f);
}

TEST(Fog, TypeAndFunctionGiveTheToolkitType)
{
    struct Case {
        int type, function, want;
    };
    // The toolkit's OpenGL fog takes the pixel spline as exponential squared.
    const Case cases[] = {{1, 0, 9729}, {1, 1, 2048}, {1, 2, 2049}, {1, 3, 2049},
                          {0, 0, 9729}, {0, 1, 2048}, {0, 2, 2049}};
    // One ramp point is set before the loop, so every case runs with a non-empty ramp.
    ksFog *f = ksNewFog();
    f->setRampVal(0, 1, 0.1f);
    // Each case sets both properties and then updates, and each expected type comes from that
    // update alone.
    for (const Case &c : cases) {
        f->setProp(KSFOG_TYPE, static_cast<float>(c.type));
        f->setProp(KSFOG_FUNCTION, static_cast<float>(c.function));
        f->update();
        EXPECT_EQ(pfGetFogType(ksGetPfFog(f)), c.want) << c.type << " " << c.function;
    }
    // Vertex fog has no ramp: the type stays; an unknown function too.
    f->setProp(KSFOG_FUNCTION, 3);
    std::string out = captureStdout([&] { f->update(); });
    EXPECT_EQ(out, kerntest::warn("Vertex-Spline fog not supported"));
    // An unknown function sends no new type either, so the type left by the case {0, 2} is still
    // read back.
    f->setProp(KSFOG_FUNCTION, 7);
    f->update();
    EXPECT_EQ(pfGetFogType(ksGetPfFog(f)), 2049);
    ksDelete(f);
}

TEST(Fog, EveryRampPointReachesTheToolkit)
{
    struct Case {
        int points, handed;
    };
    // Twelve points are handed to the toolkit at most. Setting 14 still reports 14 points, but
    // only 12 reach the toolkit fog.
    for (const Case &c : {Case{1, 1}, Case{2, 2}, Case{12, 12}, Case{14, 12}}) {
        ksFog *f = ksNewFog();
        // Point i gets range 10·(i+1), so the last point handed has range 10·handed, for example
        // 120 for 12.
        for (int i = 0; i < c.points; i++)
            ksFogRamp(f, i, 10.0f * (i + 1), 0.05f * (i + 1));
        EXPECT_EQ(ksGetFogNumRamp(f), c.points);
        f->setProp(KSFOG_FUNCTION, KSFOG_SPLINE);
        std::string out;
        {
            // At debug level, a setRamp message from the update would appear in the capture; the
            // check below requires that none does.
            kerntest::NotifyLevel all(KS_NFY_DEBUG);
            out = captureStdout([&] { f->update(); });
        }
        EXPECT_EQ(out.find("pfFog::setRamp"), std::string::npos) << out;
        int count = 0;
        // The arrays hold the largest count. Bias starts at 1, so reading 0 shows the toolkit
        // wrote it.
        float ranges[14], dens[14], bias = 1;
        pfGetFogRamp(ksGetPfFog(f), &count, ranges, dens, &bias);
        EXPECT_EQ(count, c.handed) << c.points;
        EXPECT_EQ(ranges[c.handed - 1], 10.0f * c.handed);
        EXPECT_EQ(bias, 0.0f);
        ksDelete(f);
    }
    ksFog *f = ksNewFog();
    // Setting only index 13 already makes the count 14, so the count is the highest index plus
    // one.
    ksFogRamp(f, 13, 5, 0.5f);
    EXPECT_EQ(ksGetFogNumRamp(f), 14);
    // Both 14 and -1 are refused with their own warning. Point 13 keeps range 5 and the count
    // stays 14.
    for (int bad : {14, -1}) {
        std::string out = captureStdout([&] { ksFogRamp(f, bad, 1, 1); });
        EXPECT_EQ(out, kerntest::warn(bad > 0 ? "ksFogSetRampVal: Maximum Index allowed 13"
                                              : "ksFogSetRampVal: Negative Index -1"));
    }
    float r = 0, d = 0;
    ksGetFogRamp(f, 13, &r, &d);
    EXPECT_EQ(r, 5.0f);
    EXPECT_EQ(ksGetFogNumRamp(f), 14);
    ksDelete(f);
}

TEST(Fog, StateProperty)
{
    ksFog *f = ksNewFog();
    // One update first, so the steps start from a fog that has already sent everything and whose
    // list is on.
    f->update();
    struct Step {
        float value;
        bool update; // an update that sends a change follows
        // fog is the expected value of KSFOG_STATE and list is the expected list state. Values
        // such as 2 and 0.5 read back as 1.
        float fog, list;
    };
    const Step steps[] = {
        {0, false, 0, 0}, {0, true, 0, 0},     // off, and no update turns the list on
        {1, false, 1, 1},                      // on at once
        {2, false, 1, 0}, {2, true, 1, 1},     // on, the list waits for a change
        {0.5f, false, 1, 0},
    };
    for (const Step &s : steps) {
        f->setProp(KSFOG_STATE, s.value);
        if (s.update) {
            f->setColor(0.5f, 0.5f, 0.5f);
            f->update();
        }
        EXPECT_EQ(f->getProp(KSFOG_STATE), s.fog) << s.value << " " << s.update;
        EXPECT_EQ(listState(f), s.list) << s.value << " " << s.update;
    }
    // An update that sends nothing leaves the list as it is.
    f->update();
    EXPECT_EQ(listState(f), 0.0f);
    std::string out = captureStdout([&] {
        // Property 2010 is unknown: the setter returns -1, the getter returns -1, and each writes
        // a note.
        EXPECT_EQ(f->setProp(2010, 1), -1);
        EXPECT_EQ(f->getProp(2010), -1.0f);
    });
    EXPECT_EQ(out, kerntest::note("ksFogProp: Unknown property: 2010") +
                       kerntest::note("ksGetFogProp: Unknown property: 2010"));
    ksDelete(f);
}

TEST(Fog, CopiesTakeTheSettings)
{
    ksFog *f = ksNewFog();
    f->setName("mist");
    ksFogColor(f, 0.1f, 0.2f, 0.3f);
    f->setResetColor(0.7f, 0.7f, 0.7f);
    f->setProp(KSFOG_NEAR, 3);
    f->setProp(KSFOG_FUNCTION, KSFOG_LINEAR);
    ksFogRamp(f, 0, 4, 0.4f);
    // A copy gets the colours, the near value, the function and the ramp, but not the name.
    ksFog *c = ksNewFogCopy(f);
    EXPECT_STRNE(c->getName() ? c->getName() : "", "mist") << "a copy is not named after its source";
    float r, g, b;
    ksGetFogColor(c, &r, &g, &b);
    EXPECT_EQ(g, 0.2f);
    c->getResetColor(&r, &g, &b);
    EXPECT_EQ(r, 0.7f);
    EXPECT_EQ(c->getProp(KSFOG_NEAR), 3.0f);
    EXPECT_EQ(c->getProp(KSFOG_FUNCTION), 0.0f);
    EXPECT_EQ(ksGetFogNumRamp(c), 1);
    // The copy has its own display list and its own toolkit fog rather than sharing those of its
    // source.
    EXPECT_NE(c->getDList(), f->getDList());
    EXPECT_NE(ksGetPfFog(c), ksGetPfFog(f));
    ksFog *assigned = ksNewFog();
    *assigned = *f;
    EXPECT_STREQ(assigned->getName(), "mist");
    EXPECT_EQ(ksFindFog("mist"), f);
    ksEnv *e = ksNewEnv();
    // Assigning an environment to a fog through the shared base type is refused with a warning.
    std::string out = captureStdout([&] { *static_cast<ksCommon *>(c) = *e; });
    EXPECT_EQ(out, kerntest::warn("Can't set a fog = environment"));
    out = captureStdout([&] { f->print(); });
    // The near value 3 shows next to the default opaque distance 10000.
    EXPECT_NE(out.find("\tVis Range  : 3 -> 10000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tN Ramp Pts.: 1\n"), std::string::npos) << out;
    // The environment's own fog is deleted separately from the environment.
    for (ksCommon *o : std::initializer_list<ksCommon *>{ksGetEnvFog(e), e, assigned, c, f})
        ksDelete(o);
}

} // namespace
