// The module object and its flat calls: enabling, configuration only when
// enabled, the module property, a second start-up, and the calls' refusals.
#include "audtest.h"

using namespace audtest;

namespace {

void disabledModuleNeverStartsTheSoundClient()
{
    FakeTnd fake;
    startProgram(listener(fake));
    // Without audioEnabled in the configuration, configure() leaves the module unconfigured and
    // the enable property at 0.
    std::string out = kstest::captureStdout([] { configure(); });
    EXPECT_EQ(gAudio->configured, 0);
    EXPECT_EQ(ksGetProp(ksGetAudio(), KSAUDIO_ENABLED), 0.0f);
    // Waits on the fake listener, so a connection from the sound client would show in accepted();
    // none comes because the client is never started.
    fake.settle(0.2);
    EXPECT_EQ(fake.accepted(), 0);
    // The property can still switch it on before configuration.
    ksProp(ksGetAudio(), KSAUDIO_ENABLED, 1.0f);
    EXPECT_EQ(ksGetProp(ksGetAudio(), KSAUDIO_ENABLED), 1.0f);
}

void enabledModuleConfiguresAndKeepsItsState()
{
    FakeTnd fake;
    // The system block enables audio before configuration, so the property already reads 1 here.
    startProgram("system { audioEnabled 1; }\n" + listener(fake));
    EXPECT_EQ(ksGetProp(ksGetAudio(), KSAUDIO_ENABLED), 1.0f);
    kstest::captureStdout([] { configure(); });
    EXPECT_EQ(gAudio->configured, 1);
    // Configuring an enabled module starts the sound client, which connects to the fake listener
    // and sends at least one packet.
    EXPECT_TRUE(fake.waitPackets(1));
    EXPECT_GE(fake.accepted(), 1);
    // The handshake leads, then the engine's requests.
    const Bytes got = fake.received();
    ASSERT_FALSE(got.empty());

    // Warnings are printed at this level, so the refusals below can be counted in the captured
    // output.
    kerntest::NotifyLevel level(KS_NFY_WARN);
    // Once configured, the enable state is fixed: the call warns once and the property keeps its
    // value 1.
    std::string out = kstest::captureStdout([] { ksProp(ksGetAudio(), KSAUDIO_ENABLED, 0.0f); });
    EXPECT_EQ(occurrences(out, "Cannot change audio state after system configuration."), 1) << out;
    EXPECT_EQ(ksGetProp(ksGetAudio(), KSAUDIO_ENABLED), 1.0f);
    // An unknown property id reads as -1 and names the id in the warning.
    out = kstest::captureStdout([] { EXPECT_EQ(ksGetProp(ksGetAudio(), 2001), -1.0f); });
    EXPECT_EQ(occurrences(out, "KSAUDIO: Unknown KestraAudio property: 2001"), 1) << out;

    audMain *first = gAudio;
    // A second start-up is refused with -1, and gAudio still points at the first module object.
    out = kstest::captureStdout([] { EXPECT_EQ(ksInitAudio(), -1); });
    EXPECT_EQ(occurrences(out, "Kestra Audio module already initialized."), 1) << out;
    EXPECT_EQ(gAudio, first);

    ksName(ksGetAudio(), "Sounds");
    // The name comes back through a caller buffer of KS_NAME_SIZE.
    char name[KS_NAME_SIZE] = "";
    ksGetName(ksGetAudio(), name);
    EXPECT_STREQ(name, "Sounds");
}

void flatCallsRefuseWhatTheyCannotServe()
{
    FakeTnd fake;
    // The configuration declares one sound, s, so configure() gives it a binding that findSound
    // can return.
    startProgram("system { audioEnabled 1; }\n" + listener(fake) + "tnSound s { wave w; }\n");
    kstest::captureStdout([] { configure(); });
    s_tnSound *s = tnFindSnd("s");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(audSound::findSound(s), nullptr);

    kerntest::NotifyLevel level(KS_NFY_WARN);
    ksIsector *is = ksNewIsect();
    // An isector cannot carry sounds: adding warns and leaves its count at 0, and removing warns
    // as well.
    std::string out = kstest::captureStdout([&] { ksAddSnd(is, s); });
    EXPECT_EQ(occurrences(out, "KSAUDIO: Tried to attach sound to invalid entity."), 1) << out;
    EXPECT_EQ(ksGetNumSnds(is), 0);
    out = kstest::captureStdout([&] { ksRemSnd(is, s); });
    EXPECT_EQ(occurrences(out, "KSAUDIO: Tried to remove sound to invalid entity."), 1) << out;

    // A null sound has no binding, so triggering it only warns.
    out = kstest::captureStdout([] { ksTriggerSnd(nullptr); });
    EXPECT_EQ(occurrences(out, "KSAUDIO: Cannot find Kestra sound."), 1) << out;
    // Every sound the sound client makes from now on has its binding.
    s_tnSound *later = tnNewSnd();
    ASSERT_NE(audSound::findSound(later), nullptr);

    ksObject *obj = ksNewObj();
    // An object takes s but ignores a null sound, so the count stays 1.
    ksAddSnd(obj, s);
    ksAddSnd(obj, nullptr);
    EXPECT_EQ(ksGetNumSnds(obj), 1);
    EXPECT_EQ(ksGetSnd(obj, 0), s);
    // Indexes past the end or below zero give null.
    EXPECT_EQ(ksGetSnd(obj, 1), nullptr);
    EXPECT_EQ(ksGetSnd(obj, -1), nullptr);
    ksRemSnd(obj, s);
    EXPECT_EQ(ksGetNumSnds(obj), 0);

    // Bead mode is kept only on objects: an isector gives -1 with a warning, and an object stores
    // 3 and returns 0.
    out = kstest::captureStdout([&] { EXPECT_EQ(ksObjSndBeadMode(is, 3), -1); });
    EXPECT_EQ(occurrences(out, "KSAUDIO: Cannot find Kestra Audio object."), 1) << out;
    EXPECT_EQ(ksObjSndBeadMode(obj, 3), 0);
    EXPECT_EQ(ksGetObjSndBeadMode(obj), 3);
    // An object cast to an observer is not a known observer, so the call warns and gives -1.
    out = kstest::captureStdout([&] { EXPECT_EQ(ksGetObservAudioState(reinterpret_cast<ksObserver *>(obj)), -1); });
    EXPECT_EQ(occurrences(out, "KSAUDIO: Cannot find Kestra Audio observer."), 1) << out;
}
} // namespace

TEST(AudioModule, DisabledModuleNeverStartsTheSoundClient)
{
    // Each test runs its body through inFreshProgram, which must report success.
    EXPECT_TRUE(inFreshProgram(disabledModuleNeverStartsTheSoundClient));
}

TEST(AudioModule, EnabledModuleConfiguresAndKeepsItsState)
{
    EXPECT_TRUE(inFreshProgram(enabledModuleConfiguresAndKeepsItsState));
}

TEST(AudioModule, FlatCallsRefuseWhatTheyCannotServe)
{
    EXPECT_TRUE(inFreshProgram(flatCallsRefuseWhatTheyCannotServe));
}
