// Sounds: properties, the per-frame update on their emitter, the branch
// of nodes, expunge, copy, delete and print, read back from the real
// emitters, istates and nodes under them.
#include "tnimage.h"
#include "tnsound.h"
#include "tntest.h"

#include <cstring>

namespace test_sound {

using tntest::captureStdout;
using tntest::child;

namespace {
// A configured library with one made sound.
s_tnSound *madeSound(const char *name = "s")
{
    // The sound is made at once, so its emitter, istate and nodes exist before any frame.
    tntest::initSys();
    s_tnSound *s = tnNewSnd();
    tnName(s, name);
    tnMakeSnd(s);
    return s;
}

int emitFlags(const s_tnSound *s)
{
    // Emitter property 4 is read back as an int so it can be masked against the TN_EF_ flag
    // values.
    return static_cast<int>(tnGetProp(s->emit, 4));
}
} // namespace

TEST(Sound, FadeSetsTheEmitterSplAndAValueClearsIt)
{
    child([] {
        s_tnSound *s = madeSound();
        tnFrame(0);
        // 80 is what the first frame pushes when no property has been set.
        EXPECT_EQ(tnGetProp(s->emit, 1), 80.0f); // the defaults go out first
        tnProp(s->emit, 1, 55);
        tnProp(s, TN_SND_SPL_LOW, 60);
        tnFrame(0);
        // With the emitter's SPL set directly to 55 and only a low limit given, the frame leaves
        // the emitter untouched.
        EXPECT_EQ(tnGetProp(s->emit, 1), 55.0f); // a limit alone sends nothing
        tnProp(s, TN_SND_SPL_HIGH, 100);
        tnProp(s, TN_SND_SPL_FADE, 0.5f);
        tnFrame(0);
        // low + fade × (high − low) = 60 + 0.5 × (100 − 60) = 80.
        EXPECT_EQ(tnGetProp(s->emit, 1), 80.0f);
        tnProp(s, TN_SND_SPL, 70);
        tnFrame(0);
        // An explicit SPL overrides the faded value.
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
        // Pitch bend is 0.5 + 0.25 × (1.5 − 0.5) = 0.75; a lopass fade of 0 lands on 22050.
        EXPECT_EQ(tnGetProp(s->emit, 2), 0.75f);
        EXPECT_EQ(tnGetProp(s->emit, 3), 22050.0f);
    });
}

TEST(Sound, TriggerIsLevelTriggeredUnlessRetriggerIsOn)
{
    // The same scenario runs once with retrigger off and once with it on, each inside its own
    // child() call.
    for (int retrigger : {0, 1}) {
        SCOPED_TRACE(retrigger);
        child([retrigger] {
            s_tnSound *s = madeSound();
            tnProp(s, TN_SND_RETRIGGER, static_cast<float>(retrigger));
            tnFrame(1);
            int triggers = 0;
            // The sound is activated in two frames: with retrigger off only the first activation
            // triggers, and with it on both do.
            for (double t : {2.0, 3.0}) {
                tnProp(s, TN_SND_ACTIVE, 1);
                tnFrame(t);
                triggers += (emitFlags(s) & TN_EF_TRIGGERED) != 0;
            }
            EXPECT_EQ(triggers, retrigger ? 2 : 1);
            // The emitter node counts its sounding emitter once.
            EXPECT_EQ(tnGetEmitOnCnt(s->enode), 1);
            // The count is the same whether seen from the emitter node or from the sound's dcs
            // above it.
            EXPECT_EQ(tnGetEmitOnCnt(s->dcs), 1);
            EXPECT_EQ(static_cast<int>(tnGetProp(s, TN_SND_STATE)) & TN_SS_ACTIVATED, TN_SS_ACTIVATED);
            tnProp(s, TN_SND_ACTIVE, 0.9f); // truncates to a release
            tnFrame(4);
            // A release keeps the emitter on but not active, and the activated state bit clears.
            EXPECT_EQ(emitFlags(s) & (TN_EF_ACTIVE | TN_EF_ON), TN_EF_ON); // in its tail
            EXPECT_EQ(static_cast<int>(tnGetProp(s, TN_SND_STATE)) & TN_SS_ACTIVATED, 0);
        });
    }
}

TEST(Sound, PropertiesOutOfRangeChangeNothing)
{
    child([] {
        s_tnSound *s = madeSound();
        tnFrame(0);
        // Absorption 3 is outside the accepted range; attenuation is unchanged at 2, enabled 5 is
        // rejected and property 99 is unknown, so the update vector stays empty.
        tnProp(s, TN_SND_ABSORPTION, 3);
        tnProp(s, TN_SND_ATTENUATION, 2); // already 2
        tnProp(s, TN_SND_ENABLED, 5);
        tnProp(s, 99, 1);
        EXPECT_EQ(tnGetProp(s, TN_SND_UPDATE), 0.0f);
        // Absorption keeps its earlier value of 2.
        EXPECT_EQ(tnGetProp(s, TN_SND_ABSORPTION), 2.0f);
        EXPECT_EQ(tnGetProp(s, 99), -1.0f);
        tnProp(s, TN_SND_DOPPLER, 0);
        tnProp(s, TN_SND_ENABLED, 0);
        // The two valid changes set exactly the modeling and enabled update bits.
        EXPECT_EQ(tnGetProp(s, TN_SND_UPDATE), static_cast<float>(TN_SU_MODELING | TN_SU_ENABLED));
        tnFrame(0);
        // After the frame, istate mode 8 is off and the emitter's enabled flag is cleared.
        EXPECT_EQ(tnGetIStateMode(s->istate, 8), 0);
        EXPECT_NE(tnGetIStateInherit(s->istate) & 1, 0); // inherited
        EXPECT_EQ(emitFlags(s) & TN_EF_ENABLED, 0);
        // Velocity mode and attenuation model reach the emitter at once.
        tnProp(s, TN_SND_ATTEN_MODEL, 1);
        // No frame is needed: emitter property 100 holds the attenuation model straight away.
        EXPECT_EQ(tnGetProp(s->emit, 100), 1.0f);
        const float v[3] = {1, 2, 3};
        tnSndVel(s, v);
        // Giving a velocity directly sets the velocity mode to 0 and writes the vector to the
        // emitter.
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
        // A nonzero offset given before making puts a transform node between dcs and enode, while
        // an all-zero one hangs enode directly on dcs.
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
        // The offset is kept in the transform node and is not reported as the sound's own
        // position.
        EXPECT_EQ(xyz[2], 0.0f);
        EXPECT_EQ(tnGetChild(direct->dcs, 0), direct->enode);
        EXPECT_EQ(tnGetNumChildren(direct->trans), 0);
        EXPECT_EQ(tnGetEnodeEmit(direct->enode, 0), direct->emit);
        EXPECT_EQ(tnGetEmitIState(direct->emit), direct->istate);
        // Later positions move the transform node.
        const float p[3] = {1, 2, 3}, o[3] = {90, 0, 0};
        tnXYZHPR(offset, p, o);
        tnFrame(0);
        float m[4][4];
        tnGetDCSMat(offset->dcs, m);
        // The position lands in the translation row, row 3, of the dcs matrix.
        EXPECT_EQ(m[3][0], 1.0f);
        EXPECT_EQ(m[3][2], 3.0f);
        EXPECT_NEAR(m[1][0], -1.0f, 1e-6); // heading 90: forward becomes -x
        // Making again with a position of zero hangs the emitter node back.
        const float zero[3] = {0, 0, 0};
        tnXYZHPR(offset, zero, zero);
        // Making the sound again with an all-zero position takes enode off the transform node and
        // puts it back under the dcs.
        tnMakeSnd(offset);
        EXPECT_EQ(tnGetChild(offset->dcs, 0), offset->enode);
        EXPECT_EQ(tnGetNumChildren(offset->trans), 0);
    });
}

TEST(Sound, ExpungeDeletesAfterTheWalkSoNeighboursAreUpdated)
{
    child([] {
        tntest::initSys();
        // A wave of 100 frames: the emitter ends at once, then has its
        // 5-second tail.
        void *wave = tnNewWav();
        tnProp(wave, 1, 100);
        s_tnSound *sounds[3];
        // Three sounds share the wave, so the middle one is deleted while it has neighbours on
        // both sides.
        for (auto &s : sounds) {
            s = tnNewSnd();
            tnSndWave(s, wave);
            tnMakeSnd(s);
        }
        // Expunge deletes the sound once it falls silent after activation.
        tnProp(sounds[1], TN_SND_EXPUNGE, 1);
        tnProp(sounds[1], TN_SND_ACTIVE, 1);
        tnFrame(1);
        tnFrame(2);
        EXPECT_EQ(static_cast<int>(tnGetProp(sounds[1], TN_SND_STATE)) & TN_SS_PROPAGATING, TN_SS_PROPAGATING);
        // These values are set just before the deletion, so the frames must still update the
        // sounds on both sides of the one removed.
        tnProp(sounds[0], TN_SND_SPL, 50);
        tnProp(sounds[2], TN_SND_SPL, 60);
        void *emit0 = sounds[0]->emit, *emit2 = sounds[2]->emit;
        tnFrame(8); // the tail is over: the sound falls silent
        tnFrame(9);
        // By frame 9 sound 1 is gone, and the other two keep their order.
        EXPECT_EQ(tnGetNumSnd(), 2);
        EXPECT_EQ(tnGetSnd(0), sounds[0]);
        EXPECT_EQ(tnGetSnd(1), sounds[2]);
        EXPECT_EQ(tnGetProp(emit0, 1), 50.0f);
        EXPECT_EQ(tnGetProp(emit2, 1), 60.0f);
        // Its emitter was deleted along with it.
        EXPECT_EQ(tnGetNumEmit(), 2);
    });
}

namespace {
// Adds up the data value that each onDelete call receives.
int deleted;
void onDelete(void *, intptr_t data)
{
    deleted += static_cast<int>(data);
}
} // namespace

TEST(Sound, DeleteRunsCallbacksAndDeletesTheBranch)
{
    child([] {
        s_tnSound *s = madeSound();
        // Registers onDelete with data 5, so one call during tnDelete brings deleted to 5.
        tnAddFunc(s, 2, onDelete, 5);
        tnDelete(s);
        EXPECT_EQ(deleted, 5);
        EXPECT_EQ(tnGetNumSnd(), 0);
        EXPECT_EQ(tnGetNumEmit(), 0);
        // Every node of the sound's branch is deleted with the sound.
        EXPECT_EQ(tnGetNumDCS(), 0);
        EXPECT_EQ(tnGetNumTrans(), 0);
        EXPECT_EQ(tnGetNumEnode(), 0);
        EXPECT_EQ(tnGetNumIState(), 0);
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
        // The copy keeps the destination's own name, takes SPL and retrigger from the source, and
        // starts with the default update vector.
        tnCopy(dst, src);
        EXPECT_STREQ(dst->common.name, "dst");
        EXPECT_EQ(tnGetProp(dst, TN_SND_SPL), 91.0f);
        EXPECT_EQ(tnGetProp(dst, TN_SND_RETRIGGER), 1.0f);
        EXPECT_EQ(tnGetProp(dst, TN_SND_UPDATE), static_cast<float>(TN_SU_DEFAULT));
        ASSERT_NE(dst->dcs, nullptr);
        // The copy gets its own dcs and emitter rather than sharing the source's.
        EXPECT_NE(dst->dcs, src->dcs);
        EXPECT_NE(dst->emit, src->emit);
    });
}

TEST(Sound, PrintLayout)
{
    child([] {
        tntest::initSys();
        // The sound is parsed but not configured, so its wave is set by hand and no frame runs;
        // the state vector therefore prints all OFF.
        ASSERT_EQ(tntest::scan("tnSound gun {\n wave bang;\n position 1 2 3.5 90 0 0;\n spl 95;\n splhi 120;\n"
                               " expunge on;\n doppler off;\n wcmap 1;\n}\n"),
                  0);
        s_tnSound *s = tnFindSnd("gun");
        ASSERT_NE(s, nullptr);
        s->wave = tnFindWav("bang");
        tnProp(s, TN_SND_ACTIVE, 1);
        const std::string out = captureStdout([&] { tnPrint(s); });
        // splhi 120 shows as the SPL high value while the fade stays 1.00; doppler off prints OFF
        // while the modes left unset print INHERIT.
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
        // Sound b names no wave, so the lookup is reported with an empty name and a second message
        // follows.
        EXPECT_TRUE(m.has("_tnConfigSnd: Can't find wave \"\" for Sound b"));
        EXPECT_TRUE(m.has("No wave specified for Sound"));
        // Sound b is still made even though it has no wave.
        EXPECT_NE(tnFindSnd("b")->dcs, nullptr); // made all the same
    });
}

} // namespace test_sound
