// The E3 engine on the simulated sampler: the SCSI layer's retries, the
// reset sequence, waves and sample headers, voices as MIDI.
#include "e3engine.h"
#include "e3scsi.h"
#include "e3sim.h"
#include "tndlog.h"
#include "tnproto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<int> gSleeps;
void recordSleep(int ticks) { gSleeps.push_back(ticks); }

const char *const kPath = "/sim/e3/sampler0";

// The first byte of each logged command block.
std::vector<int> opcodes(const std::vector<std::string> &log)
{
    std::vector<int> ops;
    for (const auto &l : log)
        ops.push_back(std::stoi(l.substr(0, 2), nullptr, 16));
    return ops;
}

// The data bytes of a logged data phase.
std::vector<int> dataOf(const std::string &line)
{
    std::vector<int> bytes;
    const size_t at = line.find(':');
    if (at == std::string::npos)
        return bytes;
    std::istringstream in(line.substr(at + 1, line.rfind(" | status") - at - 1));
    std::string word;
    while (in >> word)
        bytes.push_back(std::stoi(word, nullptr, 16));
    return bytes;
}

// MIDI sent in each 0xC4 command since the log was cleared.
std::vector<std::vector<int>> midiCommands(const E3Sim *sim)
{
    std::vector<std::vector<int>> out;
    for (const auto &l : e3SimLog(sim))
        if (l.compare(0, 2, "C4") == 0)
            out.push_back(dataOf(l));
    return out;
}

struct E3Run {
    E3Sim *sim;
    bool ok;
    E3Run()
    {
        gSleeps.clear();
        e3SetSleep(recordSleep);
        sim = e3SimCreate(kPath, nullptr);
        ok = _tnAttachE3(kPath, nullptr, TNP_ENGINE_E3) == 0;
    }
    ~E3Run()
    {
        closeScsiContext(gE3.ctx);
        gE3.ctx = nullptr;
        e3SimDestroy(sim);
        e3SetSleep(nullptr);
    }
};

TEST(E3Scsi, RetryRules)
{
    E3Sim *sim = e3SimCreate(kPath, nullptr);
    e3SetSleep(recordSleep);
    E3Context *ctx = openScsiContext(kPath);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(validContext(ctx), 0);
    // The exclusive open keeps a second opener off.
    EXPECT_EQ(openScsiContext(kPath), nullptr);

    // Busy three times, then good: four attempts, 100 ticks and 1 tick of
    // sleep after each busy answer.
    gSleeps.clear();
    for (int k = 0; k < 3; k++)
        e3SimScript(sim, 8, PL_SCSI_HOST_OK);
    e3SimClearLog(sim);
    EXPECT_EQ(e3CmdD3(ctx), 0);
    EXPECT_EQ(e3SimLog(sim).size(), 4u);
    EXPECT_EQ(gSleeps, (std::vector<int>{100, 1, 100, 1, 100, 1}));

    // A device that never answers the selection: nine attempts for a
    // vendor command, one for TEST UNIT READY, which reports busy.
    for (int k = 0; k < 10; k++)
        e3SimScript(sim, 0xff, PL_SCSI_HOST_NO_CONNECT);
    e3SimClearLog(sim);
    EXPECT_EQ(e3CmdD3(ctx), -1);
    EXPECT_EQ(e3SimLog(sim).size(), 9u);
    e3SimClearLog(sim);
    EXPECT_EQ(testUnitReady(ctx), 8);
    EXPECT_EQ(e3SimLog(sim).size(), 1u);

    // Check condition sleeps 25 + 1, a reservation conflict 1; any other
    // status fails at once.
    gSleeps.clear();
    e3SimScript(sim, 2, PL_SCSI_HOST_OK);
    e3SimScript(sim, 24, PL_SCSI_HOST_OK);
    EXPECT_EQ(e3CmdD3(ctx), 0);
    EXPECT_EQ(gSleeps, (std::vector<int>{25, 1, 1}));
    e3SimScript(sim, 0x28, PL_SCSI_HOST_OK);
    e3SimClearLog(sim);
    EXPECT_EQ(e3CmdD3(ctx), -1);
    EXPECT_EQ(e3SimLog(sim).size(), 1u);

    // Parameter writes carry ((bits - 1) / 8) + 1 bytes.
    const uint8_t two[2] = {1, 2};
    e3SimClearLog(sim);
    e3WriteParam(ctx, 90, 0, 0, 63, 16, 16, two);
    e3WriteParam(ctx, 90, 0, 0, 63, 64, 8, two);
    ASSERT_EQ(e3SimLog(sim).size(), 2u);
    EXPECT_EQ(e3SimLog(sim)[0], "E7 00 5A 00 00 3F 00 00 10 00 10 00 | out 2: 01 02 | status 0");
    EXPECT_EQ(dataOf(e3SimLog(sim)[1]).size(), 1u);

    EXPECT_EQ(closeScsiContext(ctx), 0);
    EXPECT_EQ(e3CmdD3(nullptr), -1);
    e3SimDestroy(sim);
    e3SetSleep(nullptr);
}

TEST(E3Scsi, SamplerIdentification)
{
    E3Sim *sim = e3SimCreate(kPath, nullptr);
    uint8_t inq[36];
    ASSERT_EQ(inquData(kPath, inq), 0);
    EXPECT_TRUE(e3IsSampler(inq));
    inq[30] = ' ';
    EXPECT_FALSE(e3IsSampler(inq));
    EXPECT_EQ(inquData("/nonexistent/sg9", inq), -1);
    e3SimDestroy(sim);
    EXPECT_FALSE(plScsiIsGenericNode(kPath));
    // A character device that is not a SCSI generic node is no sampler.
    EXPECT_FALSE(plScsiIsGenericNode("/dev/null"));
    EXPECT_TRUE(plScsiIsCharDevice("/dev/null"));
}

TEST(E3Engine, ResetSequence)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    const std::vector<int> ops = opcodes(e3SimLog(e.sim));
    // Identification, MIDI mode with the SysEx pair twice, command mode,
    // 0xD3, the name into the global block, the flag check with another
    // pair, the memory report.
    const std::vector<int> head = {0x12, 0xC3, 0xC4, 0xC3, 0xD3, 0xE0, 0xE1, 0xE0, 0xC4, 0xEE};
    ASSERT_GE(ops.size(), head.size());
    EXPECT_EQ(std::vector<int>(ops.begin(), ops.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(dataOf(e3SimLog(e.sim)[2]),
              (std::vector<int>{0xF0, 0x18, 0x20, 0, 1, 27, 0xF7, 0xF0, 0x18, 0x20, 0, 0, 27, 0xF7,
                                0xF0, 0x18, 0x20, 0, 1, 27, 0xF7, 0xF0, 0x18, 0x20, 0, 0, 27, 0xF7}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e3SimGlobal(e.sim)), 16), "Tonewright2     ");
    // Every sample made again: clear, make, header read and written.
    size_t at = head.size();
    for (int w = 0; w < E3_WAVES; w++, at += 4) {
        ASSERT_EQ(std::vector<int>(ops.begin() + static_cast<long>(at), ops.begin() + static_cast<long>(at + 4)),
                  (std::vector<int>{0xDF, 0xDD, 0xE8, 0xE9}))
            << "wave " << w;
    }
    EXPECT_EQ(e3SimLog(e.sim)[head.size() + 1].substr(0, 35), "DD 00 01 01 00 00 AC 44 00 00 10 00");
    // The header of wave 0: sample 1, rate 44100, tuning -208, bit 5 set.
    const uint8_t *h = e3SimSampleHeader(e.sim, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h), 16), "Unused Sample   ");
    EXPECT_EQ(h[52] | h[53] << 8, 44100);
    EXPECT_EQ(static_cast<int16_t>(h[56] | h[57] << 8), -208);
    EXPECT_EQ(h[58] & 0x63, 0x20);
    // Then the templates and sixteen voice presets, and the sampler is
    // left in MIDI mode with every voice's controllers sent.
    int copies = 0, zones = 0;
    for (int op : ops) {
        copies += op == 0xD6;
        zones += op == 0xDA;
    }
    EXPECT_EQ(copies, E3_VOICES);
    EXPECT_EQ(zones, 63 * 3);
    EXPECT_EQ(e3SimMode(e.sim), 0);
    EXPECT_EQ(gE3.modeFlag, 0);
    EXPECT_EQ(e3SimLog(e.sim).back().substr(0, 2), "C4");
    EXPECT_EQ(dataOf(e3SimLog(e.sim).back()).size(), static_cast<size_t>(E3_VOICES * 5 * 3));
}

TEST(E3Engine, TuningWords)
{
    EXPECT_EQ(e3Tuning(44100), -208);
    EXPECT_EQ(e3Tuning(22050), -976);
    EXPECT_EQ(e3Tuning(88200), 560);
}

TEST(E3Engine, FailedResetClosesTheDevice)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    e3SimScript(e.sim, 0x28, PL_SCSI_HOST_OK);
    EXPECT_EQ(_E3Reset(), -1);
    EXPECT_EQ(gE3.ctx, nullptr);
    // Later operations do not touch the closed device.
    e3SimClearLog(e.sim);
    _E3TriggerVoice(0, 1);
    _E3Flush();
    int32_t v;
    EXPECT_EQ(_E3GetPropi(TNP_EP_FREE_MEMORY, &v), 1);
    EXPECT_TRUE(e3SimLog(e.sim).empty());
}

TEST(E3Voices, TriggerSendsControllersThenTheNote)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    e3SimClearLog(e.sim);
    _E3SetWave(5);
    _E3TriggerVoice(3, 1);
    auto midi = midiCommands(e.sim);
    ASSERT_EQ(midi.size(), 1u);
    // SPL 1.0, pitch bend 1.0, low-pass 22050, x 0, y 0; then the note of
    // wave 5 (key 26).
    EXPECT_EQ(midi[0], (std::vector<int>{0xB3, 2, 127, 0xB3, 5, 63, 0xB3, 4, 127, 0xB3, 1, 63, 0xB3, 3, 64,
                                         0x93, 26, 127}));
    int32_t state;
    _E3GetVoiceiv(3, TNP_V_STATE, &state);
    EXPECT_EQ(state, 1);

    // Again with wave 6: the old note stops before the new one starts.
    e3SimClearLog(e.sim);
    _E3SetWave(6);
    _E3TriggerVoice(3, 1);
    midi = midiCommands(e.sim);
    ASSERT_EQ(midi.size(), 1u);
    const std::vector<int> tail(midi[0].end() - 6, midi[0].end());
    EXPECT_EQ(tail, (std::vector<int>{0x93, 26, 0, 0x93, 27, 127}));

    // An update with nothing changed sends no controller.
    e3SimClearLog(e.sim);
    _E3UpdateVoice(3, 1);
    EXPECT_TRUE(midiCommands(e.sim).empty());
    _E3SetSPL(0.5f);
    _E3UpdateVoice(3, 1);
    midi = midiCommands(e.sim);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0], (std::vector<int>{0xB3, 2, 63}));

    e3SimClearLog(e.sim);
    _E3ReleaseVoice(3);
    midi = midiCommands(e.sim);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0], (std::vector<int>{0x93, 27, 0}));
    _E3GetVoiceiv(3, TNP_V_STATE, &state);
    EXPECT_EQ(state, 0);
}

TEST(E3Voices, ControllerValues)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    struct Case {
        int ctl;
        float value;
        int want;
    };
    const Case cases[] = {{5, 1.0f, 63},  {5, 2.0f, 127}, {5, 0.5f, 0},   {1, 0.0f, 63},   {3, 0.0f, 64},
                          {1, 1.5f, 127}, {3, 1.5f, 0},   {2, 1.5f, 127}, {2, -1.0f, 0},   {2, 0.5f, 63},
                          {4, 30000, 127}, {4, 10, 0},    {4, 22050, 127}, {4, 26.0f, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(e3ControllerValue(c.ctl, c.value), c.want) << c.ctl << " " << c.value;
}

TEST(E3Voices, HoldBitsAndMasterVolume)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    _E3SetPropi(TNP_EP_HOLD, 1);
    e3SimClearLog(e.sim);
    _E3TriggerVoice(0, 1);
    _E3TriggerVoice(1, 1);
    EXPECT_TRUE(midiCommands(e.sim).empty());
    _E3Flush();
    auto midi = midiCommands(e.sim);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0].size(), 2u * (15 + 3));

    // More than the 512-byte buffer goes out in several commands.
    e3SimClearLog(e.sim);
    for (int k = 0; k < 40; k++)
        _E3TriggerVoice(k % E3_VOICES, 1);
    _E3Flush();
    midi = midiCommands(e.sim);
    ASSERT_GE(midi.size(), 2u);
    for (const auto &m : midi)
        EXPECT_LE(m.size(), static_cast<size_t>(E3_MIDI_BUF));

    _E3SetPropi(TNP_EP_HOLD, 0);
    e3SimClearLog(e.sim);
    _E3SetPropf(TNP_EP_VOLUME, 1.0f);
    midi = midiCommands(e.sim);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0], (std::vector<int>{0xF0, 0x18, 0x20, 0, 3, 0x7F, 0x01, 0xF7}));
}

TEST(E3Waves, HeadersAndSamples)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    int32_t v = 100;
    ASSERT_EQ(_E3SetWaveHdriv(0, TNP_W_FRAMES, &v), 0);
    EXPECT_EQ(gE3.waves[0].stored, 116);
    _E3GetWaveHdriv(0, TNP_W_FRAMES, &v);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(e3SimSampleData(e.sim, 1).size(), 116u);

    int32_t loop[2] = {10, 50};
    _E3SetWaveHdriv(0, TNP_W_LOOP, loop);
    const uint8_t *h = e3SimSampleHeader(e.sim, 1);
    EXPECT_EQ(h[36], 36);
    EXPECT_EQ(h[44], 116);

    std::vector<int16_t> s(100);
    for (int k = 0; k < 100; k++)
        s[static_cast<size_t>(k)] = static_cast<int16_t>(1000 + k);
    e3SimClearLog(e.sim);
    _E3SetWaveSam(0, 0, 100, s.data());
    const auto &log = e3SimLog(e.sim);
    const std::string &write = log.back();
    EXPECT_EQ(write.substr(0, 35), "EB 00 01 01 00 00 00 00 00 00 74 00");
    const std::vector<int16_t> data = e3SimSampleData(e.sim, 1);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(data[static_cast<size_t>(k)], 0);
        EXPECT_EQ(data[static_cast<size_t>(108 + k)], 0);
    }
    EXPECT_EQ(std::vector<int16_t>(data.begin() + 8, data.begin() + 108), s);
    int n = 100;
    std::vector<int16_t> back(100);
    _E3GetWaveSam(0, 90, &n, back.data());
    EXPECT_EQ(n, 10);
    EXPECT_EQ(back[0], 1090);

    // With hold bit 1 a header change waits for the flush.
    _E3SetPropi(TNP_EP_HOLD, 2);
    v = 1;
    _E3SetWaveHdriv(0, TNP_W_LOOP_TYPE, &v);
    EXPECT_EQ(gE3.waves[0].pending, 1);
    EXPECT_EQ(e3SimSampleHeader(e.sim, 1)[58] & 3, 0);
    _E3Flush();
    EXPECT_EQ(gE3.waves[0].pending, 0);
    EXPECT_EQ(e3SimSampleHeader(e.sim, 1)[58] & 3, 1);
}

TEST(E3Engine, SamplerName)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    _E3SetProps(TNP_EP_NAME, "A name of twenty chr");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e3SimGlobal(e.sim)), 16), "A name of twenty");
    _E3SetProps(TNP_EP_NAME, "short");
    char name[256];
    EXPECT_EQ(_E3GetProps(TNP_EP_NAME, name), 5);
    EXPECT_STREQ(name, "short");
    EXPECT_EQ(_E3GetProps(TNP_EP_PATH, name), static_cast<int>(strlen(kPath)));
}

TEST(E3Voices, InterfaceOutputRewritesAssignments)
{
    E3Run e;
    ASSERT_TRUE(e.ok);
    e3SimClearLog(e.sim);
    _E3SetIFDefi(0, TNP_IF_FL, 3);
    // Front pair code 64 now: each of the 16 voices on interface 0 gets its
    // layer-0 assignment rewritten (no template copied: the model stayed).
    int front = 0, copies = 0;
    for (const auto &l : e3SimLog(e.sim)) {
        if (l.compare(0, 2, "D6") == 0)
            copies++;
        if (l.compare(0, 2, "E7") == 0 && l.substr(9, 2) == "00") {
            const auto d = dataOf(l);
            ASSERT_EQ(d.size(), 2u);
            EXPECT_EQ(d[1] & 0xC0, 64);
            front++;
        }
    }
    EXPECT_EQ(front, E3_VOICES);
    EXPECT_EQ(copies, 0);
    // A model change copies the stereo template.
    e3SimClearLog(e.sim);
    _E3SetIFDefi(0, TNP_IF_MODEL, 1);
    copies = 0;
    for (const auto &l : e3SimLog(e.sim))
        copies += l.compare(0, 5, "D6 00") == 0 && l.substr(6, 2) == "52";
    EXPECT_EQ(copies, E3_VOICES);
}

} // namespace
