// Trigger and release rules of sound bindings: the clock (once, repeated,
// spent), the end of a wave, isector hits and misses through the event
// ring (also posted from another process), and rules that name nothing.
#include "audtest.h"

#include <sys/wait.h>

using namespace audtest;

namespace {

int triggers(const std::string &out)
{
    return occurrences(out, "KSAUDIO: Triggering sound <");
}

int releases(const std::string &out)
{
    return occurrences(out, "KSAUDIO: Releasing sound <");
}

// One sweep at run time t, at debug level, its output.
std::string sweep(double t)
{
    fakeNow() = t;
    kerntest::NotifyLevel level(KS_NFY_DEBUG);
    return kstest::captureStdout([] { gAudio->updateAudio(); });
}

void timeRuleAtTheServer()
{
    FakeTnd fake;
    startProgram("system { audioEnabled 1; }\n" + listener(fake, "sound tone;") +
                 "tnSound tone { wave w; spl 90; position 0 10 0 0 0 0;"
                 " triggerInfo 2 10.0 0 0 5.0; releaseInfo 1 0 0 0; }\n");
    setWave("w", 2.0, false);
    kstest::captureStdout([] { configure(); });
    Frames frames(fake);
    std::vector<double> triggered, released;
    for (double t = 0.0; t <= 16.0; t += 0.5) {
        std::vector<Bytes> p = frames.at(t);
        if (Frames::count(p, OP_TRIGGER))
            triggered.push_back(t);
        if (Frames::count(p, OP_RELEASE))
            released.push_back(t);
    }
    EXPECT_EQ(triggered, (std::vector<double>{10.0, 15.0}));
    EXPECT_EQ(released, (std::vector<double>{12.0}));
}

void clockRules()
{
    startProgram("system { audioEnabled 1; }\n"
                 "tnSound once { wave short; triggerInfo 2 10.0 0 0 -1.0; releaseInfo 1 0 0 0; }\n"
                 "tnSound loop { wave long; triggerInfo 2 1.0 0 0 -1.0; releaseInfo 1 0 0 0; }\n"
                 "tnSound timed { wave short; releaseInfo 2 3.0 0 0; }\n");
    setWave("short", 1.0, false);
    setWave("long", 1.0, true);
    kstest::captureStdout([] { configure(); });
    audSound *once = audSound::findSound("once"), *loop = audSound::findSound("loop"),
             *timed = audSound::findSound("timed");
    ASSERT_TRUE(once && loop && timed);
    EXPECT_EQ(loop->looping, 1);
    EXPECT_EQ(once->looping, 0);
    EXPECT_FLOAT_EQ(once->duration, 1.0f);

    // Before the run time of the rule nothing plays; a release rule on a
    // sound that is not playing does nothing.
    std::string out = sweep(5.0);
    EXPECT_EQ(triggers(out), 1) << out; // "loop" at 1.0
    EXPECT_EQ(releases(out), 0) << out;
    out = sweep(10.0);
    EXPECT_EQ(occurrences(out, "Triggering sound <once>"), 1) << out;
    out = sweep(11.5);
    EXPECT_EQ(occurrences(out, "Releasing sound <once>"), 1) << out;
    // Spent: never again, also after the rule is set anew.
    ksSndTriggerTime(once->snd(), 2, 20.0, -1.0);
    out = sweep(25.0);
    EXPECT_EQ(triggers(out), 0) << out;
    // The looping one was never released by its rule.
    EXPECT_GE(loop->startTime, 0.0);
    EXPECT_EQ(occurrences(out, "Releasing sound <loop>"), 0);

    // Release at a time only while playing.
    ksTriggerSnd(timed->snd());
    EXPECT_GE(timed->startTime, 0.0);
    out = sweep(26.0);
    EXPECT_EQ(occurrences(out, "Releasing sound <timed>"), 1) << out;
    EXPECT_LT(timed->startTime, 0.0);
}

void isectorRulesThroughTheRing()
{
    kerntest::NotifyLevel quiet(KS_NFY_WARN);
    startProgram("system { audioEnabled 1; }\n"
                 "tnSound hit { wave w; triggerInfo 3 0 0 0 0; triggerIsector probe; }\n"
                 "tnSound filtered { wave w; triggerInfo 4 0 1 8 0; triggerIsector probe; }\n"
                 "tnSound lost { wave w; triggerInfo 3 0 0 0 0; triggerIsector nowhere;"
                 " releaseInfo 2 5.0 0 0; }\n");
    ksIsector *is = ksNewIsect();
    ksName(is, "probe");
    std::string out = kstest::captureStdout([] { configure(); });
    EXPECT_EQ(occurrences(out, "KSAUDIO: Could not find isector <nowhere>."), 1) << out;
    audSound *hit = audSound::findSound("hit"), *filtered = audSound::findSound("filtered"),
             *lost = audSound::findSound("lost");
    ASSERT_TRUE(hit && filtered && lost);
    EXPECT_EQ(lost->trig.mode, 0);
    EXPECT_EQ(lost->rel.mode, 2);
    // The class filter asks the isector for hit points and nodes.
    EXPECT_EQ(static_cast<uint32_t>(ksGetProp(is, KSIS_RESULTS)) & 0x1001u, 0x1001u);

    // Hit, hit, miss, hit: the hit rule fires twice; the filtered miss
    // rule takes every hit without a hit object of its class as a miss.
    auto events = [&] {
        audSound::isectHitCb(is, hit);
        audSound::isectHitCb(is, hit);
        audSound::isectMissCb(is, hit);
        audSound::isectHitCb(is, hit);
        audSound::isectHitCb(is, filtered);
    };
    events();
    out = sweep(1.0);
    EXPECT_EQ(occurrences(out, "Triggering sound <hit>"), 2) << out;
    EXPECT_EQ(occurrences(out, "Triggering sound <filtered>"), 1) << out;

    // The same from another process, as from the intersection process.
    hit->trig.hitLatch = hit->trig.missLatch = 0;
    filtered->trig.hitLatch = filtered->trig.missLatch = 0;
    pid_t pid = fork();
    if (pid == 0) {
        events();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    out = sweep(2.0);
    EXPECT_EQ(occurrences(out, "Triggering sound <hit>"), 2) << out;
    EXPECT_EQ(occurrences(out, "Triggering sound <filtered>"), 1) << out;

    // A full ring drops what does not fit, counts it and warns once.
    out = kstest::captureStdout([&] {
        for (int i = 0; i < audEventRing::Size + 44; i++)
            audSound::isectMissCb(is, hit);
    });
    EXPECT_EQ(gAudio->ring.dropped.load(), 44u);
    EXPECT_EQ(occurrences(out, "events are dropped"), 1) << out;
    out = sweep(3.0);
    EXPECT_EQ(occurrences(out, "Triggering sound <hit>"), 0) << out;
    // Drained: the ring takes events again.
    audSound::isectHitCb(is, hit);
    out = sweep(4.0);
    EXPECT_EQ(occurrences(out, "Triggering sound <hit>"), 1) << out;
}
} // namespace

TEST(AudioRules, TimeRuleTriggersAndReleasesAtTheServer)
{
    EXPECT_TRUE(inFreshProgram(timeRuleAtTheServer));
}

TEST(AudioRules, ClockRules)
{
    EXPECT_TRUE(inFreshProgram(clockRules));
}

TEST(AudioRules, IsectorRulesThroughTheRing)
{
    EXPECT_TRUE(inFreshProgram(isectorRulesThroughTheRing));
}
