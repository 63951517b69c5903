// Engines, channels and the voice writer against the fake server. The
// expected bytes are written out by hand from the protocol.
#include "faketnd.h"
#include "tnimage.h"
#include "tnpkt.h"
#include "tnsound.h"
#include "tntest.h"

#include <string>
#include <vector>

using tndtest::Bytes;
using tndtest::FakeTnd;
using tntest::child;

namespace {
std::string engineAdf(const FakeTnd &fake, const std::string &extra = "index 1; indexValue 0;")
{
    return "tnEngine e { tndhost \"" + fake.address() + "\"; " + extra + " }\n";
}

// Configures a fresh library from `adf` (the fake server already holds
// the engine).
void configure(const std::string &adf)
{
    _tnResetTND();
    tntest::initSys();
    ASSERT_EQ(tntest::scan(adf), 0);
    ASSERT_EQ(tnConfigSys(), 0);
}

std::vector<int> opcodes(const std::vector<Bytes> &packets)
{
    std::vector<int> ops;
    for (const Bytes &p : packets)
        ops.push_back(p[0]);
    return ops;
}

bool has(const std::vector<Bytes> &packets, const Bytes &want)
{
    for (const Bytes &p : packets)
        if (p == want)
            return true;
    return false;
}

// One frame's packets.
std::vector<Bytes> frame(FakeTnd &fake, double t)
{
    EXPECT_TRUE(fake.drain());
    fake.clear();
    tnFrame(t);
    EXPECT_TRUE(fake.drain());
    return fake.packets();
}

const Bytes kHold1 = {0x05, 0x00, 0x08, 0x13, 0, 0, 0, 0, 0, 0, 1};
const Bytes kHold0 = {0x05, 0x00, 0x08, 0x13, 0, 0, 0, 0, 0, 0, 0};
const Bytes kFlush = {0x0A, 0x00, 0x01, 0x00};
const Bytes kCur0 = {0x21, 0x00};

// Two looping sounds ahead of an observer at the origin, on a channel of
// one voice: "near" 10 ahead at 90 dB, "far" 20 ahead at 80 dB.
std::string twoSounds(const FakeTnd &fake)
{
    return engineAdf(fake) +
           "tnChannel c { model 1; voices 1; engine e; }\n"
           "tnSound near { wave w; spl 90; position 0 10 0 0 0 0; }\n"
           "tnSound far { wave w; spl 80; position 0 20 0 0 0 0; }\n"
           "scene s { sound near; sound far; }\n"
           "observer o { scene s; tnChannel c; modelflags 40; }\n";
}

void loopingWave()
{
    void *w = tnFindWav("w");
    tnProp(w, 1, 1000);
    tnProp(w, 4, 1);
}
} // namespace

TEST(Voices, WriterStreamAcrossFrames)
{
    child([] {
        FakeTnd fake;
        _tnResetTND();
        tntest::initSys();
        ASSERT_EQ(tntest::scan(twoSounds(fake)), 0);
        loopingWave();
        ASSERT_EQ(tnConfigSys(), 0);
        s_tnSound *nearSnd = tnFindSnd("near"), *farSnd = tnFindSnd("far");
        tnProp(nearSnd, TN_SND_ACTIVE, 1);
        tnProp(farSnd, TN_SND_ACTIVE, 1);
        // Frame 1: volume and headroom, each after its own engine select,
        // then the louder emitter triggered on the only voice.
        std::vector<Bytes> p = frame(fake, 1.0);
        ASSERT_EQ(opcodes(p), (std::vector<int>{0x21, 5, 0x21, 5, 0x21, 5, 11, 12, 13, 14, 15, 0x12, 10}));
        EXPECT_EQ(p[1], (Bytes{0x05, 0x00, 0x08, 0x1B, 0, 0, 0, 0x3F, 0x80, 0, 0}));
        EXPECT_EQ(p[3], (Bytes{0x05, 0x00, 0x08, 0x1C, 0, 0, 0, 0x40, 0xC0, 0, 0}));
        EXPECT_EQ(p[4], kCur0);
        EXPECT_EQ(p[5], kHold1);
        // Level 0.3 (70 dB in 40-140), position (0, 1, 0) mapped, slot 0.
        EXPECT_EQ(p[6], (Bytes{0x0B, 0x3E, 0x99, 0x99, 0x9A}));
        EXPECT_EQ(p[9], (Bytes{0x0E, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(p[11], (Bytes{0x12, 0x00}));
        EXPECT_EQ(p[12], kFlush);
        // Frame 2: the hold reset buffered after the flush leads, then an
        // update of the same voice.
        p = frame(fake, 1.1);
        ASSERT_EQ(opcodes(p), (std::vector<int>{5, 0x21, 5, 11, 12, 13, 14, 15, 0x14, 10}));
        EXPECT_EQ(p[0], kHold0);
        // The louder one released: its voice goes, then to the other.
        tnProp(nearSnd, TN_SND_ACTIVE, 0);
        p = frame(fake, 1.2);
        ASSERT_EQ(opcodes(p), (std::vector<int>{5, 0x21, 5, 0x13, 11, 12, 13, 14, 15, 0x12, 10}));
        EXPECT_EQ(p[3], (Bytes{0x13, 0x00}));
        // Imaging off: the voice is released, then only hold and flush.
        tnProp(tnFindChan("c"), 12, 0);
        p = frame(fake, 1.3);
        EXPECT_EQ(opcodes(p), (std::vector<int>{5, 0x21, 5, 0x13, 10}));
        p = frame(fake, 1.4);
        EXPECT_EQ(p, (std::vector<Bytes>{kHold0, kCur0, kHold1, kFlush}));
    });
}

TEST(Voices, ASoundMovedIntoTheHeardSceneIsImagedInTheNextFrame)
{
    child([] {
        FakeTnd fake;
        _tnResetTND();
        tntest::initSys();
        ASSERT_EQ(tntest::scan(engineAdf(fake) +
                               "tnChannel c { model 1; voices 1; engine e; }\n"
                               "tnSound mover { wave w; spl 90; position 0 10 0 0 0 0; }\n"
                               "scene quiet { sound mover; }\n"
                               "scene heard { }\n"
                               "observer o { scene heard; tnChannel c; modelflags 40; }\n"),
                  0);
        loopingWave();
        ASSERT_EQ(tnConfigSys(), 0);
        s_tnSound *mover = tnFindSnd("mover");
        s_tnScene *quiet = tnFindScene("quiet"), *heard = tnFindScene("heard");
        tnProp(mover, TN_SND_ACTIVE, 1);
        // Sounding, but in a scene nobody hears.
        EXPECT_FALSE(has(frame(fake, 1.0), {0x12, 0x00}));
        EXPECT_EQ(tnGetEmitOnCnt(tnGetSceneSnode(quiet)), 1);
        ASSERT_EQ(tnRemSceneSnd(quiet, mover), 0);
        tnAddSceneSnd(heard, mover);
        EXPECT_EQ(tnGetEmitOnCnt(tnGetSceneSnode(quiet)), 0);
        EXPECT_EQ(tnGetEmitOnCnt(tnGetSceneSnode(heard)), 1);
        // Heard in the next frame without being triggered again.
        EXPECT_TRUE(has(frame(fake, 1.1), {0x12, 0x00}));
        // Deleted, it leaves no share on the scene's node.
        tnDelete(mover);
        EXPECT_EQ(tnGetEmitOnCnt(tnGetSceneSnode(heard)), 0);
        EXPECT_EQ(tnGetSceneNumSnd(heard), 0);
    });
}

TEST(Voices, KeysBelowZeroAreRefused)
{
    child([] {
        FakeTnd fake;
        configure(engineAdf(fake) + "tnChannel c { model 1; voices 2; engine e; }\n");
        auto *c = static_cast<s_tnChan *>(tnFindChan("c"));
        ASSERT_EQ(tnGetProp(c, 11), 2.0f);
        void *e = tnNewEmit();
        const float pos[3] = {0, 0, 0};
        tnBeginChanImg(c);
        _tnAddChanEmitOut(c, e, -1, 0, 0.5f, 1, 100, pos, 1);
        EXPECT_EQ(_tnGetNumSListEl(c->outList), 0);
        _tnAddChanEmitOut(c, e, 0, 0, 0.5f, 1, 100, pos, 1);
        EXPECT_EQ(_tnGetNumSListEl(c->outList), 1);
        tnEndChanImg(c);
        // Raising the voices of a configured channel stays within what it
        // took from the engine.
        tnProp(c, 10, 8);
        EXPECT_EQ(tnGetProp(c, 10), 2.0f);
    });
}

TEST(Voices, DelayedSoundIsTriggeredOneSecondLateAndHeardOneSecondAfter)
{
    child([] {
        FakeTnd fake;
        _tnResetTND();
        tntest::initSys();
        ASSERT_EQ(tntest::scan(engineAdf(fake) +
                               "tnChannel c { model 1; voices 1; engine e; }\n"
                               "tnSound s { wave w; position 0 330 0 0 0 0; }\n"
                               "scene sc { sound s; }\n"
                               "observer o { scene sc; tnChannel c; modelflags 1; }\n"),
                  0);
        loopingWave();
        ASSERT_EQ(tnConfigSys(), 0);
        s_tnSound *s = tnFindSnd("s");
        tnProp(s, TN_SND_ACTIVE, 1);
        ASSERT_TRUE(fake.drain());
        fake.clear();
        for (int k = 1; k <= 40; k++) {
            if (k == 20)
                tnProp(s, TN_SND_ACTIVE, 0); // the last active frame is t = 12.0
            tnFrame(10.0 + k * 0.1);
        }
        ASSERT_TRUE(fake.drain());
        // Each frame's write ends with its flush.
        double triggered = -1, released = -1;
        int k = 1;
        for (const Bytes &p : fake.packets()) {
            const double t = 10.0 + k * 0.1;
            if (p[0] == 0x12 && triggered < 0)
                triggered = t;
            if (p[0] == 0x13 && released < 0)
                released = t;
            k += p[0] == 0x0A;
        }
        // Triggered at 10.1: first heard in the first frame from 11.1 on.
        EXPECT_NEAR(triggered, 11.1, 0.01);
        EXPECT_NEAR(released, 13.1, 0.01);
    });
}

TEST(Engines, AttachConfigurationAndItsRefusals)
{
    child([] {
        FakeTnd fake;
        fake.setEngineProp(6, 2);
        fake.setEngineProp(5, 40);
        tntest::Messages m;
        configure("tnEngine e { tndhost \"" + fake.address() + "\"" +
                  "; device /x/tnd.config 0; hd 1 3 5; volume 1.5; headroom 15; }\n"
                  "tnChannel quad { voices 2; engine e; }\n");
        void *e = tnFindEng("e");
        EXPECT_EQ(tnGetProp(e, 1), 1.0f);
        EXPECT_EQ(tnGetProp(e, 8), 1.0f);
        EXPECT_EQ(tnGetProp(e, 9), 15.0f);
        EXPECT_TRUE(m.has("TN: Engine e reports 40 voices; only 32 are used."));
        EXPECT_EQ(tnGetNumEngVoice(e), 32);
        EXPECT_EQ(tnNumFreeEngVoice(e), 30);
        std::vector<Bytes> p = fake.packets();
        // Found by its path, opened, the bank loaded, the counts read, then
        // seven header requests per slot.
        std::vector<int> ops = opcodes(p);
        ASSERT_GE(ops.size(), 20u);
        EXPECT_EQ(std::vector<int>(ops.begin(), ops.begin() + 5), (std::vector<int>{0, 1, 9, 6, 6}));
        EXPECT_EQ(p[2], (Bytes{0x09, 0x00, 0x03, 0x03, 0x05, 0x03}));
        int headers = 0;
        for (int op : ops)
            headers += op == 26;
        EXPECT_EQ(headers, 14);
        // The quad channel falls back to stereo on two outputs.
        EXPECT_TRUE(m.has("Channel quad is defined to use a Quad Imaging Model, but this Imaging Model is not "
                          "available on Sound Engine"));
        EXPECT_TRUE(m.has("Channel quad has been redefined to a Stereo Imaging Model"));
        EXPECT_TRUE(has(p, {0x1B, 0x00, 0x03, 0x01, 0x01, 0x01}));
        EXPECT_TRUE(has(p, {0x1B, 0x00, 0x03, 0x01, 0x02, 0x01}));
        EXPECT_TRUE(has(p, {0x1B, 0x00, 0x03, 0x01, 0x03, 0x02}));
        EXPECT_TRUE(has(p, {0x15, 0x00, 0x01}));
        EXPECT_TRUE(has(p, {0x15, 0x01, 0x01}));
        EXPECT_EQ(tnGetProp(tnFindChan("quad"), 1), 1.0f);
    });
    child([] {
        FakeTnd fake;
        configure(engineAdf(fake, "index 1; indexValue 2;"));
        std::vector<Bytes> p = fake.packets();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p[0], (Bytes{0x01, 0x02, 0x00}));
        EXPECT_EQ(tnGetProp(tnFindEng("e"), 4), 2.0f);
    });
    child([] {
        FakeTnd fake;
        fake.setResponder([](const Bytes &p) { return p[0] == 1 ? Bytes{1} : FakeTnd::defaultReply(p); });
        tntest::Messages m;
        configure(engineAdf(fake) + "tnChannel c { engine e; }\n");
        EXPECT_TRUE(m.has("TN: Cannot attach to engine <0>."));
        EXPECT_EQ(tnGetProp(tnFindEng("e"), 1), 0.0f);
        EXPECT_EQ(tnGetProp(tnFindChan("c"), 11), 3.0f);
    });
}

TEST(Engines, SevenChannelsTakeTheSevenImagingFields)
{
    child([] {
        FakeTnd fake;
        std::string adf = engineAdf(fake);
        for (int i = 1; i <= 8; i++)
            adf += "tnChannel c" + std::to_string(i) + " { model 1; voices 4; engine e; }\n";
        tntest::Messages m;
        configure(adf);
        for (int i = 1; i <= 7; i++)
            EXPECT_EQ(tnGetProp(tnFindChan(("c" + std::to_string(i)).c_str()), 11), 2.0f) << i;
        EXPECT_EQ(tnGetProp(tnFindChan("c8"), 11), 3.0f);
        EXPECT_TRUE(m.has("Channel c8 is unable to allocate a image field from Sound Engine"));
        void *e = tnFindEng("e");
        EXPECT_EQ(tnNumFreeEngImgf(e), 0);
        EXPECT_EQ(tnGetEngImgf(e), -1);
        EXPECT_EQ(tnNumFreeEngVoice(e), 4);
        // A copy between two configured channels takes the settings, not
        // the other's list of outputs.
        auto *c2 = static_cast<s_tnChan *>(tnFindChan("c2"));
        s_tnSList *own = c2->outList;
        tnProp(tnFindChan("c1"), 100, 1);
        tnCopy(c2, tnFindChan("c1"));
        EXPECT_EQ(c2->outList, own);
        EXPECT_EQ(tnGetProp(c2, 100), 1.0f);
        // Giving a channel back frees its field and voices.
        tnUnConfigChan(tnFindChan("c1"));
        EXPECT_EQ(tnNumFreeEngImgf(e), 1);
        EXPECT_EQ(tnNumFreeEngVoice(e), 8);
        EXPECT_EQ(tnConfigChan(tnFindChan("c8")), 0);
    });
}

TEST(Voices, TheImagingProcessWritesTheVoicesAndConfigurationWaitsForNobody)
{
    child([] {
        FakeTnd fake;
        _tnResetTND();
        tntest::initSys();
        ASSERT_EQ(tntest::scan("system { tnmpmode 1; }\n" + twoSounds(fake)), 0);
        loopingWave();
        ASSERT_EQ(tnConfigSys(), 0);
        ASSERT_GT(_tnImagingPid(), 0);
        tnProp(tnFindSnd("near"), TN_SND_ACTIVE, 1);
        fake.clear();
        // The imaging process triggers the louder sound's voice.
        for (int k = 1; k <= 400 && !has(fake.packets(), {0x12, 0x00}); k++) {
            tnFrame(1.0 + k * 0.01);
            usleep(5000);
        }
        EXPECT_TRUE(has(fake.packets(), {0x12, 0x00}));
        // After the fork the application configures nothing on the server.
        tntest::Messages m;
        void *late = tnNewChan();
        tnChanEng(late, tnFindEng("e"));
        EXPECT_EQ(tnConfigChan(late), -1);
        void *w = tnNewWav();
        tnProp(w, 1, 10);
        tnMapWavToSE(w, tnFindEng("e"));
        EXPECT_EQ(tnGetMapWavToSE(w), nullptr);
        EXPECT_TRUE(m.has("tnConfigChan: the imaging process writes to the sound servers in multiprocess mode; "
                          "nothing was sent"));
        EXPECT_TRUE(m.has("tnMapWavToSE: the imaging process writes to the sound servers in multiprocess mode; "
                          "nothing was sent"));
        tnExit();
        EXPECT_EQ(_tnImagingPid(), -1);
    });
}

namespace {
// A clock that moves 1 ms at every reading, so a duration counts readings.
int clockReads;
double countingClock()
{
    return 0.001 * ++clockReads;
}
} // namespace

TEST(Voices, AnInlinePassReadsTheClockOnceAndItsStepsAddUpWithin)
{
    child([] {
        FakeTnd fake;
        fake.setLogging(false);
        _tnResetTND();
        tntest::initSys();
        ASSERT_EQ(tntest::scan(engineAdf(fake) +
                               "tnChannel a { model 1; voices 2; engine e; }\n"
                               "tnChannel b { model 1; voices 2; engine e; }\n"
                               "tnSound s1 { wave w; spl 90; position 0 10 0 0 0 0; }\n"
                               "tnSound s2 { wave w; spl 85; position 10 0 0 0 0 0; }\n"
                               "tnSound s3 { wave w; spl 80; position 0 -10 0 0 0 0; }\n"
                               "scene s { sound s1; sound s2; sound s3; }\n"
                               "observer o { scene s; tnChannel a; tnChannel b; modelflags 40; }\n"),
                  0);
        loopingWave();
        ASSERT_EQ(tnConfigSys(), 0);
        for (const char *name : {"s1", "s2", "s3"})
            tnProp(tnFindSnd(name), TN_SND_ACTIVE, 1);
        tnProp(tnGetSys(), TN_SYS_TIMING, 1);
        _tnSetGetTime(countingClock);
        const s_tnStats *st = _tnGetStats();
        for (int f = 1; f <= 3; f++) {
            tnFrame(f * 0.5);
            const s_tnFrameStats &cur = st->cur;
            // One reading in the pass, whatever its channels and emitters.
            EXPECT_NEAR(cur.dur[TN_ST_IMAGE], 0.001, 1e-12) << "frame " << f;
            // Every channel and every emitter counted.
            for (int i : {TN_PS_BEGIN, TN_PS_DO, TN_PS_END})
                EXPECT_EQ(cur.chanCount[i], 2);
            EXPECT_EQ(cur.chanCount[TN_PS_IMGEMIT], 6);
            EXPECT_EQ(cur.chanCount[TN_PS_IMGDELAY], 6);
            EXPECT_GT(cur.chanCount[TN_PS_ADDOUT], 0);
            // The steps share out the pass and no more.
            const double chans =
                cur.chanTime[TN_PS_BEGIN] + cur.chanTime[TN_PS_DO] + cur.chanTime[TN_PS_END];
            EXPECT_GT(chans, 0.0);
            EXPECT_LE(chans, cur.dur[TN_ST_IMAGE] + 1e-12);
            EXPECT_GT(cur.chanTime[TN_PS_IMGEMIT], 0.0);
            EXPECT_LE(cur.chanTime[TN_PS_IMGEMIT], cur.chanTime[TN_PS_DO] + 1e-12);
            EXPECT_NEAR(cur.chanTime[TN_PS_IMGDELAY] + cur.chanTime[TN_PS_ADDOUT], cur.chanTime[TN_PS_IMGEMIT],
                        1e-12);
        }
        // The frame's own steps still come from the clock.
        EXPECT_GT(st->cur.dur[TN_ST_FRAME], st->cur.dur[TN_ST_IMAGE]);
    });
}
