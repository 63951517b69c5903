// Helpers of the audio module's tests: a program started the way the game
// starts one (the framework, the effects, the audio module, an ADF), a
// clock the test moves by hand, and frames read back at the fake server.
#ifndef KS_AUDTEST_H
#define KS_AUDTEST_H

#include <gtest/gtest.h>

#include "audclasses.h"
#include "classdef.h"
#include "configtest.h"
#include "faketnd.h"
#include "kerntest.h"
#include "kstest.h"

#include "ksentities.h"
#include "ksfx.h"
#include "tn.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace audtest {

using kerntest::occurrences;
using pftest::inFreshProgram;
using tndtest::Bytes;
using tndtest::FakeTnd;

inline double &fakeNow()
{
    static double t = 0.0;
    return t;
}

// The ADF lines of an engine on the fake server, one channel and an
// observer "o" listening to scene "sc" through it.
inline std::string listener(const FakeTnd &fake, const std::string &sounds = "")
{
    return "tnEngine e { tndhost \"" + fake.address() +
           "\"; index 1; indexValue 0; }\n"
           "tnChannel c { model 1; voices 4; engine e; }\n"
           "scene sc { " +
           sounds +
           " }\n"
           "observer o { scene sc; tnChannel c; modelflags 40; }\n";
}

// The framework (the one-process system of model programs), the effects
// and the audio module, then the ADF.
inline void startProgram(const std::string &adf)
{
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    ASSERT_EQ(ksInitAudio(), 0);
    kstest::TextFile f(adf);
    ASSERT_EQ(ksDefineSys(f.path()), 0);
}

// The configuration of the built-in classes, then the user classes (the
// audio module's configure hook among them), as ksConfigSys runs them.
// The run clock starts at fake time 0.
inline void configure()
{
    _ksConfigMinSys();
    ksClassDef::callConfigs();
    fakeNow() = 0.0;
    _ksTimeHook([] { return fakeNow(); });
    _ksResetTimer();
}

// A wave of `seconds` at 8 kHz that loops or not, set before the sound
// client is configured.
inline void setWave(const char *name, double seconds, bool loops)
{
    void *w = tnFindWav(name);
    ASSERT_NE(w, nullptr) << name;
    tnProp(w, 5, 8000.0f);
    tnProp(w, 1, static_cast<float>(seconds * 8000.0));
    tnProp(w, 4, loops ? 1.0f : 0.0f);
}

inline int flushes(const FakeTnd &fake)
{
    int n = 0;
    for (const Bytes &p : fake.packets())
        n += p[0] == 0x0A;
    return n;
}

// One audio frame at run time `t`: the packets it sent, read once the
// frame's flush has arrived. What earlier calls sent (the channels'
// set-up ends with a flush too) is read first, so that an old flush still
// on its way is not taken for this frame's.
class Frames {
public:
    explicit Frames(FakeTnd &fake) : fake_(fake) {}
    std::vector<Bytes> at(double t)
    {
        fakeNow() = t;
        EXPECT_TRUE(fake_.drain());
        const size_t before = fake_.packets().size();
        const int wanted = flushes(fake_) + 1;
        gAudio->updateAudio();
        for (int i = 0; i < 5000 && flushes(fake_) < wanted; i++)
            usleep(2000);
        std::vector<Bytes> all = fake_.packets();
        return std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end());
    }
    static int count(const std::vector<Bytes> &packets, int opcode)
    {
        int n = 0;
        for (const Bytes &p : packets)
            n += p[0] == opcode;
        return n;
    }

private:
    FakeTnd &fake_;
};

enum { OP_TRIGGER = 0x12, OP_RELEASE = 0x13, OP_POSITION = 0x0E };

} // namespace audtest

#endif
