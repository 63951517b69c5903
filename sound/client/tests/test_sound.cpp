// Sounds: properties, the per-frame update on their emitter, the branch
// of nodes, expunge, copy, delete and print. The nodes, emitters and
// istates under them are the stand-ins, which record every call.
#include "standin.h"
#include "tnsound.h"
#include "tntest.h"

#include <cstring>

using tntest::captureStdout;
using tntest::child;

namespace {
// A configured library with one made sound.
s_tnSound *madeSound(const char *name = "s")
{
    tntest::initSys();
    s_tnSound *s = tnNewSnd();
    tnName(s, name);
    tnMakeSnd(s);
    return s;
}

int emitCalls(s_tnSound *s, const char *fn)
{
    return _tnStandinCount(fn, s->emit);
}

int splSends(s_tnSound *s)
{
    int n = 0;
    for (const auto &c : _tnStandinCalls())
        n += c.fn == "tnProp" && c.object == s->emit && c.v[0] == 1.0f;
    return n;
}
} // namespace

TEST(Sound, FadeSetsTheEmitterSplAndAValueClearsIt)
{
    child([] {
        s_tnSound *s = madeSound();
        tnFrame(0);
        EXPECT_EQ(tnGetProp(s->emit, 1), 80.0f); // the defaults go out first
        const int before = splSends(s);
        tnProp(s, TN_SND_SPL_LOW, 60);
        tnFrame(0);
        EXPECT_EQ(splSends(s), before); // a limit alone sends nothing
        tnProp(s, TN_SND_SPL_HIGH, 100);
        tnProp(s, TN_SND_SPL_FADE, 0.5f);
        tnFrame(0);
        EXPECT_EQ(tnGetProp(s->emit, 1), 80.0f);
        EXPECT_EQ(splSends(s), before + 1);
        tnProp(s, TN_SND_SPL, 70);
        tnFrame(0);
        EXPECT_EQ(tnGetProp(s->emit, 1), 70.0f);
        tnProp(s, TN_SND_SPL_HIGH, 200);
        tnFrame(0);
        EXPECT_EQ(tnGetProp(s->emit, 1), 70.0f); // the fade is not applied again
        EXPECT_EQ(tnGetProp(s, TN_SND_SPL), 70.0f);
        tnProp(s, TN_SND_PBEND_LOW, 0.5f);
        tnProp(s, TN_SND_PBEND_HIGH, 1.5f);
        tnProp(s, TN_SND_PBEND_FADE, 0.25f);
        tnProp(s, TN_SND_LOPASS_FADE, 0.0f);
        tnFrame(0);
        EXPECT_EQ(tnGetProp(s->emit, 2), 0.75f);
        EXPECT_EQ(tnGetProp(s->emit, 3), 22050.0f);
    });
}

TEST(Sound, TriggerIsLevelTriggeredUnlessRetriggerIsOn)
{
    for (int retrigger : {0, 1}) {
        SCOPED_TRACE(retrigger);
        child([retrigger] {
            s_tnSound *s = madeSound();
            tnProp(s, TN_SND_RETRIGGER, static_cast<float>(retrigger));
            tnFrame(0);
            tnProp(s, TN_SND_ACTIVE, 1);
            tnFrame(0);
            tnProp(s, TN_SND_ACTIVE, 1);
            tnFrame(0);
            EXPECT_EQ(emitCalls(s, "tnTrigEmit"), retrigger ? 2 : 1);
            EXPECT_EQ(_tnStandinCount("_tnSetTrigNode", s->emit), retrigger ? 2 : 1);
            EXPECT_EQ(static_cast<int>(tnGetProp(s, TN_SND_STATE)) & TN_SS_ACTIVATED, TN_SS_ACTIVATED);
            tnProp(s, TN_SND_ACTIVE, 0.9f); // truncates to a release
            tnFrame(0);
            EXPECT_EQ(emitCalls(s, "tnRelEmit"), 2); // the first frame's, and this one
            EXPECT_EQ(static_cast<int>(tnGetProp(s, TN_SND_STATE)) & TN_SS_ACTIVATED, 0);
        });
    }
}

TEST(Sound, PropertiesOutOfRangeChangeNothing)
{
    child([] {
        s_tnSound *s = madeSound();
        tnFrame(0);
        tnProp(s, TN_SND_ABSORPTION, 3);
        tnProp(s, TN_SND_ATTENUATION, 2); // already 2
        tnProp(s, TN_SND_ENABLED, 5);
        tnProp(s, 99, 1);
        EXPECT_EQ(tnGetProp(s, TN_SND_UPDATE), 0.0f);
        EXPECT_EQ(tnGetProp(s, TN_SND_ABSORPTION), 2.0f);
        EXPECT_EQ(tnGetProp(s, 99), -1.0f);
        tnProp(s, TN_SND_DOPPLER, 0);
        tnProp(s, TN_SND_ENABLED, 0);
        EXPECT_EQ(tnGetProp(s, TN_SND_UPDATE), static_cast<float>(TN_SU_MODELING | TN_SU_ENABLED));
        tnFrame(0);
        EXPECT_EQ(tnGetIStateMode(s->istate, 8), 0);
        EXPECT_EQ(tnGetIStateMode(s->istate, 1), -1); // inherited
        EXPECT_EQ(emitCalls(s, "tnDisableEmit"), 1);
        // Velocity mode and attenuation model reach the emitter at once.
        tnProp(s, TN_SND_ATTEN_MODEL, 1);
        EXPECT_EQ(tnGetProp(s->emit, 100), 1.0f);
        const float v[3] = {1, 2, 3};
        tnSndVel(s, v);
        EXPECT_EQ(tnGetProp(s, TN_SND_VELMODE), 0.0f);
        float back[3];
        tnGetEmitVel(s->emit, back);
        EXPECT_EQ(back[2], 3.0f);
    });
}

TEST(Sound, PositionGivenBeforeMakingIsAFixedOffset)
{
    child([] {
        tntest::initSys();
        ASSERT_EQ(tntest::scan("tnSound offset { position 0 0 10 0 0 0; }\n"
                               "tnSound direct { position 0 0 0 0 0 0; }\n"),
                  0);
        ASSERT_EQ(tnConfigSys(), 0);
        s_tnSound *offset = tnFindSnd("offset");
        s_tnSound *direct = tnFindSnd("direct");
        ASSERT_TRUE(offset && direct);
        ASSERT_EQ(tnGetNumChildren(offset->dcs), 1);
        EXPECT_EQ(tnGetChild(offset->dcs, 0), offset->trans);
        EXPECT_EQ(tnGetChild(offset->trans, 0), offset->enode);
        float x, y, z;
        tnGetTransXYZ(offset->trans, &x, &y, &z);
        EXPECT_EQ(z, 10.0f);
        float xyz[3], hpr[3];
        tnGetXYZHPR(offset, xyz, hpr);
        EXPECT_EQ(xyz[2], 0.0f);
        EXPECT_EQ(tnGetChild(direct->dcs, 0), direct->enode);
        EXPECT_EQ(tnGetNumChildren(direct->trans), 0);
        EXPECT_EQ(tnGetEnodeEmit(direct->enode, 0), direct->emit);
        EXPECT_EQ(tnGetEmitIState(direct->emit), direct->istate);
        // Later positions move the transform node.
        const float p[3] = {1, 2, 3}, o[3] = {90, 0, 0};
        tnXYZHPR(offset, p, o);
        tnFrame(0);
        const tnStandinCall &last = [&]() -> const tnStandinCall & {
            static tnStandinCall none;
            for (auto it = _tnStandinCalls().rbegin(); it != _tnStandinCalls().rend(); ++it)
                if (it->fn == "tnDCSTrans" && it->object == offset->dcs)
                    return *it;
            return none;
        }();
        EXPECT_EQ(last.v[0], 1.0f);
        EXPECT_EQ(last.v[2], 3.0f);
        // Making again with a position of zero hangs the emitter node back.
        const float zero[3] = {0, 0, 0};
        tnXYZHPR(offset, zero, zero);
        tnMakeSnd(offset);
        EXPECT_EQ(tnGetChild(offset->dcs, 0), offset->enode);
        EXPECT_EQ(tnGetNumChildren(offset->trans), 0);
    });
}

TEST(Sound, ExpungeDeletesAfterTheWalkSoNeighboursAreUpdated)
{
    child([] {
        tntest::initSys();
        s_tnSound *sounds[3];
        for (auto &s : sounds) {
            s = tnNewSnd();
            tnMakeSnd(s);
        }
        tnProp(sounds[1], TN_SND_EXPUNGE, 1);
        tnFrame(0);
        _tnStandinEmitFlags(sounds[1]->emit, 4 | 8); // sounding and propagating
        tnFrame(0);
        EXPECT_EQ(static_cast<int>(tnGetProp(sounds[1], TN_SND_STATE)) & TN_SS_PROPAGATING, TN_SS_PROPAGATING);
        _tnStandinEmitFlags(sounds[1]->emit, 0); // fell silent
        tnProp(sounds[0], TN_SND_SPL, 50);
        tnProp(sounds[2], TN_SND_SPL, 60);
        void *emit0 = sounds[0]->emit, *emit2 = sounds[2]->emit;
        tnFrame(0);
        EXPECT_EQ(tnGetNumSnd(), 2);
        EXPECT_EQ(tnGetSnd(0), sounds[0]);
        EXPECT_EQ(tnGetSnd(1), sounds[2]);
        EXPECT_EQ(tnGetProp(emit0, 1), 50.0f);
        EXPECT_EQ(tnGetProp(emit2, 1), 60.0f);
    });
}

TEST(Sound, DeleteRunsCallbacksAndDeletesTheBranch)
{
    child([] {
        s_tnSound *s = madeSound();
        void *parts[] = {s->emit, s->dcs, s->trans, s->enode, s->istate};
        _tnStandinClear();
        tnDelete(s);
        std::vector<void *> order;
        for (const auto &c : _tnStandinCalls())
            if (c.fn == "delete")
                order.push_back(c.object);
        EXPECT_EQ(order, std::vector<void *>(parts, parts + 5));
        EXPECT_EQ(tnGetNumSnd(), 0);
    });
}

TEST(Sound, CopyTakesTheSettingsAndMakesItsOwnBranch)
{
    child([] {
        s_tnSound *src = madeSound("src");
        tnProp(src, TN_SND_SPL, 91);
        tnProp(src, TN_SND_RETRIGGER, 1);
        tnFrame(0);
        s_tnSound *dst = tnNewSnd();
        tnName(dst, "dst");
        tnCopy(dst, src);
        EXPECT_STREQ(dst->common.name, "dst");
        EXPECT_EQ(tnGetProp(dst, TN_SND_SPL), 91.0f);
        EXPECT_EQ(tnGetProp(dst, TN_SND_RETRIGGER), 1.0f);
        EXPECT_EQ(tnGetProp(dst, TN_SND_UPDATE), static_cast<float>(TN_SU_DEFAULT));
        ASSERT_NE(dst->dcs, nullptr);
        EXPECT_NE(dst->dcs, src->dcs);
        EXPECT_NE(dst->emit, src->emit);
    });
}

TEST(Sound, PrintLayout)
{
    child([] {
        tntest::initSys();
        ASSERT_EQ(tntest::scan("tnSound gun {\n wave bang;\n position 1 2 3.5 90 0 0;\n spl 95;\n splhi 120;\n"
                               " expunge on;\n doppler off;\n wcmap 1;\n}\n"),
                  0);
        s_tnSound *s = tnFindSnd("gun");
        ASSERT_NE(s, nullptr);
        s->wave = tnFindWav("bang");
        tnProp(s, TN_SND_ACTIVE, 1);
        const std::string out = captureStdout([&] { tnPrint(s); });
        EXPECT_EQ(out, "\n"
                       "  Sound : gun\n"
                       "  Enabled : ON\n"
                       "  State   : ON\n"
                       "  State Vector :\n"
                       "      Enabled     : OFF\n"
                       "      Emitting    : OFF\n"
                       "      Propagating : OFF\n"
                       "      Activated   : OFF\n"
                       "  Update Vector :\n"
                       "      Enabled           : ON\n"
                       "      Actived           : ON\n"
                       "      Position          : ON\n"
                       "      Deleted           : OFF\n"
                       "      SPL               : ON\n"
                       "      Pitch Bend        : ON\n"
                       "      Lopass            : ON\n"
                       "      SPL Limits        : ON\n"
                       "      SPL Fade          : OFF\n"
                       "      Pitch Bend Limits : ON\n"
                       "      Pitch Bend Fade   : OFF\n"
                       "      Lopass Limits     : ON\n"
                       "      Lopass Fade       : OFF\n"
                       "      Image Modeling    : ON\n"
                       "      Retrigger         : ON\n"
                       "      Expunge           : ON\n"
                       "  Wave     : bang\n"
                       "  Position : (1, 2, 3.5) (90, 0, 0)\n"
                       "  Image Modeling State :\n"
                       "      Absorption        : INHERIT\n"
                       "      Attenuation       : INHERIT\n"
                       "      Propagation Delay : INHERIT\n"
                       "      Doppler           : OFF\n"
                       "      Priority          : INHERIT\n"
                       "      World Coord Map   : ON\n"
                       "  Image Modeling Realtime Values :\n"
                       "      SPL           : 95.00\n"
                       "      Pitch Bend    : 1.00\n"
                       "      Lopass Cutoff : 22050.00\n"
                       "  Effect Options :\n"
                       "      Expunge   : ON\n"
                       "      Retrigger : OFF\n"
                       "  SPL Interpolation Fade :\n"
                       "      Low Value  : 95.00\n"
                       "      High Value : 120.00\n"
                       "      Fade Value : 1.00\n"
                       "  Pitch Bend Interpolation Fade :\n"
                       "      Low Value  : 1.00\n"
                       "      High Value : 1.00\n"
                       "      Fade Value : 1.00\n"
                       "  Lopass Cutoff Interpolation Fade :\n"
                       "      Low Value  : 22050.00\n"
                       "      High Value : 22050.00\n"
                       "      Fade Value : 1.00\n");
    });
}

TEST(Sound, ConfigurationFindsTheWaveByName)
{
    child([] {
        tntest::initSys();
        ASSERT_EQ(tntest::scan("tnSound a { wave drone; }\ntnSound b { spl 70; }\n"), 0);
        tntest::Messages m;
        ASSERT_EQ(tnConfigSys(), 0);
        EXPECT_EQ(tnGetSndWave(tnFindSnd("a")), tnFindWav("drone"));
        EXPECT_EQ(tnGetEmitWav(tnFindSnd("a")->emit), tnFindWav("drone"));
        EXPECT_TRUE(m.has("_tnConfigSnd: Can't find wave \"\" for Sound b"));
        EXPECT_TRUE(m.has("No wave specified for Sound"));
        EXPECT_NE(tnFindSnd("b")->dcs, nullptr); // made all the same
    });
}
