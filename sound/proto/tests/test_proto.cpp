/*
 * Tests the tnproto packet library end to end: the per-opcode framing table, the builders that
 * append packets to a tnpBuf, tnpParse, which turns an engine's view of a packet into tnpFields or
 * refuses it with a reason string, buffer capacity limits, and the reply header. The helpers turn
 * a builder's output into a byte vector, strip the framing an engine never sees, and assemble
 * big-endian expected images. Most packet tests build with pack, compare the result byte for byte,
 * then parse the body back and check the decoded fields.
 */
#include "tnproto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one builder over a fresh tnpBuf on the shared static storage and returns a copy of the
// b.len bytes it wrote. The builder must return 0. Because the bytes are copied out, a later call
// that reuses the storage does not change an earlier result.
Bytes pack(const std::function<int(tnpBuf *)> &build)
{
    static uint8_t storage[TNP_MAX_PACKET];
    tnpBuf b;
    tnpBufInit(&b, storage, sizeof storage);
    EXPECT_EQ(build(&b), 0);
    return Bytes(storage, storage + b.len);
}

// The body an engine reads: after the opcode, and after the length field
// of a variable packet.
Bytes body(const Bytes &packet)
{
    // A variable packet carries a 16-bit length after its opcode, so three bytes are skipped. For
    // example, get property {6, 0, 1, 16} gives the body {16}. The packet must not be empty, since
    // its first byte is read.
    const size_t skip = tnpIsVariable(packet[0]) ? 3 : 1;
    return Bytes(packet.begin() + static_cast<long>(skip), packet.end());
}

Bytes be32(uint32_t v)
{
    // Most significant byte first. For example, be32(90) gives {0, 0, 0, 90}, and be32(0xFFFFFFFE)
    // is how -2 appears on the wire.
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

uint32_t bitsOf(float f)
{
    uint32_t u;
    // memcpy reads the float's bit pattern without breaking aliasing rules, so expected float
    // fields match the builder's output exactly.
    memcpy(&u, &f, 4);
    return u;
}

TEST(Framing, TableMatchesTheOpcodeList)
{
    struct Row {
        int op, fixed, variable, reply, handler;
    };
    // The columns are opcode, fixed byte count, variable flag, reply flag and handler. Opcode 7 is
    // a gap in the list and 255 lies past it; both report -1 bytes and TNP_UNKNOWN.
    const Row rows[] = {
        {0, 0, 0, 1, TNP_BY_APP},     {2, 0, 0, 0, TNP_BY_APP},     {5, 2, 1, 0, TNP_BY_ENGINE},
        {6, 2, 1, 1, TNP_BY_ENGINE},  {7, -1, 0, 0, TNP_UNKNOWN},   {8, 2, 1, 1, TNP_BY_APP},
        {11, 4, 0, 0, TNP_BY_ENGINE}, {14, 12, 0, 0, TNP_BY_ENGINE}, {15, 1, 0, 0, TNP_BY_ENGINE},
        {16, 4, 0, 0, TNP_BY_ENGINE}, {17, 0, 0, 0, TNP_BY_ENGINE}, {21, 2, 0, 0, TNP_BY_ENGINE},
        {24, 2, 1, 1, TNP_BY_ENGINE}, {31, 2, 1, 0, TNP_BY_ENGINE}, {32, 2, 1, 1, TNP_BY_ENGINE},
        {33, 1, 0, 0, TNP_BY_APP},    {34, -1, 0, 0, TNP_UNKNOWN},  {255, -1, 0, 0, TNP_UNKNOWN},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.op);
        EXPECT_EQ(tnpFixedBytes(r.op), r.fixed);
        EXPECT_EQ(tnpIsVariable(r.op), r.variable);
        EXPECT_EQ(tnpHasReply(r.op), r.reply);
        EXPECT_EQ(tnpHandler(r.op), r.handler);
    }
    // How each request is answered: the connection process's own with one
    // byte, the rest with the reply header.
    std::vector<int> bytes, headers;
    // The loop runs one opcode past TNP_NUM_OPS, so the first opcode outside the list is checked
    // to have neither reply form.
    for (int op = 0; op < TNP_NUM_OPS + 1; op++) {
        if (tnpReplyForm(op) == TNP_FORM_BYTE)
            bytes.push_back(op);
        else if (tnpReplyForm(op) == TNP_FORM_HEADER)
            headers.push_back(op);
    }
    EXPECT_EQ(bytes, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(headers, (std::vector<int>{6, 8, 9, 22, 24, 26, 28, 30, 32}));
    // The connection process's own packets carry nothing for an engine.
    EXPECT_EQ(tnpEngineFixedBytes(33), 0);
    EXPECT_EQ(tnpEngineFixedBytes(1), 0);
    EXPECT_EQ(tnpEngineFixedBytes(7), -1);
    // Exactly the setting packets are skipped on a read-only connection.
    std::vector<int> settings;
    for (int op = 0; op < TNP_NUM_OPS; op++)
        if (tnpIsSetting(op))
            settings.push_back(op);
    EXPECT_EQ(settings, (std::vector<int>{5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 25, 27, 29, 31}));
}

// Every packet the client builds, byte for byte, and what an engine reads
// back from it.
TEST(Packets, EncodeAndDecodeBothWays)
{
    const int16_t samples[3] = {1, -2, 0x1234};
    const float fv[3] = {0.5f, -1.0f, 2.0f};
    struct Case {
        const char *name;
        std::function<int(tnpBuf *)> build;
        Bytes wire;
        std::function<void(const tnpFields &)> check;
    };
    // Each case holds a name, a builder, the exact wire bytes and a check on the parsed fields. In
    // variable packets the 16-bit length counts the whole body. For property int, 8 is the 4-byte
    // header {19, 0, 0, 0} plus the 4-byte value. For wave samples, 14 is a 4-byte header, a
    // 4-byte first frame (90) and three 16-bit samples: 1, then -2 as FF FE, then 0x1234. For wave
    // name, 20 is the 4-byte header plus a 16-byte name padded with spaces.
    const Case cases[] = {
        {"set SPL", [](tnpBuf *b) { return tnpSPL(b, 0.75f); }, cat({{11}, be32(bitsOf(0.75f))}),
         [](const tnpFields &f) { EXPECT_EQ(f.f[0], 0.75f); }},
        {"position", [](tnpBuf *b) { return tnpPos(b, 1.0f, -0.5f, 2.0f); },
         cat({{14}, be32(bitsOf(1.0f)), be32(bitsOf(-0.5f)), be32(bitsOf(2.0f))}),
         [](const tnpFields &f) {
             EXPECT_EQ(f.f[0], 1.0f);
             EXPECT_EQ(f.f[1], -0.5f);
             EXPECT_EQ(f.f[2], 2.0f);
         }},
        {"trigger", [](tnpBuf *b) { return tnpTrigger(b, 3); }, {18, 3},
         [](const tnpFields &f) { EXPECT_EQ(f.b0, 3); }},
        {"assign interface", [](tnpBuf *b) { return tnpAssignIF(b, 4, 7); }, {21, 4, 7},
         [](const tnpFields &f) {
             EXPECT_EQ(f.b0, 4);
             EXPECT_EQ(f.b1, 7);
         }},
        {"push attributes", [](tnpBuf *b) { return tnpPushAttr(b, 0x01020304); }, {16, 1, 2, 3, 4},
         [](const tnpFields &f) { EXPECT_EQ(f.i[0], 0x01020304); }},
        {"pop attributes", [](tnpBuf *b) { return tnpPopAttr(b); }, {17}, [](const tnpFields &) {}},
        {"property int", [](tnpBuf *b) { return tnpSetPropi(b, 19, -2); }, cat({{5, 0, 8, 19, 0, 0, 0}, be32(0xFFFFFFFE)}),
         [](const tnpFields &f) {
             EXPECT_EQ(f.b0, 19);
             EXPECT_EQ(f.i[0], -2);
         }},
        {"property float", [](tnpBuf *b) { return tnpSetPropf(b, 27, 0.5f); },
         cat({{5, 0, 8, 27, 0, 0, 0}, be32(bitsOf(0.5f))}), [](const tnpFields &f) { EXPECT_EQ(f.f[0], 0.5f); }},
        {"get property", [](tnpBuf *b) { return tnpGetProp(b, 16); }, {6, 0, 1, 16},
         [](const tnpFields &f) { EXPECT_EQ(f.b0, 16); }},
        {"reset", [](tnpBuf *b) { return tnpEngCmd(b, TNP_CMD_RESET, 0, 0); }, {9, 0, 1, 2},
         [](const tnpFields &f) { EXPECT_EQ(f.b0, 2); }},
        {"load bank", [](tnpBuf *b) { return tnpEngCmd(b, TNP_CMD_LOAD_BANK, 5, 1); }, {9, 0, 3, 3, 5, 1},
         [](const tnpFields &f) {
             EXPECT_EQ(f.b1, 5);
             EXPECT_EQ(f.b2, 1);
         }},
        {"flush", [](tnpBuf *b) { return tnpFlush(b); }, {10, 0, 1, 0}, [](const tnpFields &f) { EXPECT_EQ(f.b0, 0); }},
        {"wave samples", [&](tnpBuf *b) { return tnpWaveSam(b, 2, 90, 3, samples); },
         cat({{23, 0, 14, 2, 0, 0, 3}, be32(90), {0, 1, 0xFF, 0xFE, 0x12, 0x34}}),
         [](const tnpFields &f) {
             EXPECT_EQ(f.count, 3);
             EXPECT_EQ(f.i[0], 90);
             ASSERT_EQ(f.dataLen, 6u);
             EXPECT_EQ(f.data[2], 0xFF);
         }},
        {"wave samples with a channel byte", [&](tnpBuf *b) { return tnpWaveSamCh(b, 2, 1, 90, 3, samples); },
         cat({{23, 0, 14, 2, 1, 0, 3}, be32(90), {0, 1, 0xFF, 0xFE, 0x12, 0x34}}),
         [](const tnpFields &f) {
             EXPECT_EQ(f.b1, 1);
             EXPECT_EQ(f.count, 3);
         }},
        {"read wave samples", [](tnpBuf *b) { return tnpGetWaveSam(b, 2, 9, 100, 90); },
         cat({{24, 0, 8, 2, 9, 0, 100}, be32(90)}),
         [](const tnpFields &f) {
             EXPECT_EQ(f.b1, 9);
             EXPECT_EQ(f.count, 100);
             EXPECT_EQ(f.i[0], 90);
         }},
        {"wave loop", [](tnpBuf *b) { return tnpWaveLoop(b, 1, 10, 50); }, cat({{25, 0, 12, 1, 6, 0, 0}, be32(10), be32(50)}),
         [](const tnpFields &f) {
             EXPECT_EQ(f.i[0], 10);
             EXPECT_EQ(f.i[1], 50);
         }},
        {"wave name", [](tnpBuf *b) { return tnpWaveName(b, 1, "boom"); },
         cat({{25, 0, 20, 1, 7, 0, 16}, Bytes({'b', 'o', 'o', 'm'}), Bytes(12, ' ')}),
         [](const tnpFields &f) {
             ASSERT_EQ(f.dataLen, 16u);
             EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.data), 16), "boom            ");
         }},
        {"interface output", [](tnpBuf *b) { return tnpIFDefi(b, 2, TNP_IF_FR, 4); }, {27, 0, 3, 2, 3, 4},
         [](const tnpFields &f) { EXPECT_EQ(f.b2, 4); }},
        {"interface floats", [&](tnpBuf *b) { return tnpIFDeffv(b, 2, 12, fv); },
         cat({{27, 0, 16, 2, 12, 0, 0}, be32(bitsOf(0.5f)), be32(bitsOf(-1.0f)), be32(bitsOf(2.0f))}),
         [](const tnpFields &f) { EXPECT_EQ(f.f[1], -1.0f); }},
        {"stream samples", [&](tnpBuf *b) { return tnpFIFOSam(b, 1, 2, samples); }, {31, 0, 8, 0, 1, 0, 2, 0, 1, 0xFF, 0xFE},
         [](const tnpFields &f) {
             EXPECT_EQ(f.b1, 1);
             EXPECT_EQ(f.dataLen, 4u);
         }},
        {"stream property", [](tnpBuf *b) { return tnpSetFIFOProp(b, TNP_S_OUT_SIZE, 4096); },
         cat({{29, 0, 8, 0, 1, 0, 0}, be32(4096)}), [](const tnpFields &f) { EXPECT_EQ(f.i[0], 4096); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes got = pack(c.build);
        EXPECT_EQ(got, c.wire);
        const Bytes b = body(got);
        tnpFields f;
        const char *why = nullptr;
        // An ASSERT failure here returns from the whole test, so the remaining cases are not run.
        // The reason string, if one is set, is printed with the failure.
        ASSERT_EQ(tnpParse(got[0], b.data(), b.size(), &f, &why), 0) << (why ? why : "");
        EXPECT_EQ(f.op, got[0]);
        c.check(f);
    }
}

TEST(Packets, ConnectionProcessPackets)
{
    // Each of these connection-process builders writes its arguments as single bytes after the
    // opcode. tnpGetEPsProp alone is framed as variable, with length 1.
    EXPECT_EQ(pack([](tnpBuf *b) { return tnpOpenEP(b, 3, TNP_ACCESS_READONLY); }), (Bytes{1, 3, 2}));
    EXPECT_EQ(pack([](tnpBuf *b) { return tnpSetEP(b, 4); }), (Bytes{33, 4}));
    EXPECT_EQ(pack([](tnpBuf *b) { return tnpGetEPsProp(b, 4); }), (Bytes{8, 0, 1, 4}));
    const Bytes find = pack([](tnpBuf *b) { return tnpFindEP(b, TNP_ENGINE_AL, "/a/b.cfg"); });
    // The find packet is the opcode, the engine byte, then a fixed TNP_PATH_LEN path field. The
    // path is NUL-terminated and the field ends in a zero byte.
    ASSERT_EQ(find.size(), 2u + TNP_PATH_LEN);
    EXPECT_EQ(find[1], TNP_ENGINE_AL);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&find[2])), "/a/b.cfg");
    EXPECT_EQ(find.back(), 0);
}

TEST(Packets, TextFieldsAreBounded)
{
    // A 300-character text: the field keeps 255 characters and its
    // terminator, the length field says 300.
    const std::string longText(300, 'x');
    const Bytes p = pack([&](tnpBuf *b) { return tnpSetProps(b, TNP_EP_NAME, longText.c_str()); });
    // 263 bytes are the 3 framing bytes, a 4-byte header and a 256-byte text field. The header's
    // last two bytes, 0x01 0x2C, hold 300, the length of the original text.
    ASSERT_EQ(p.size(), 3u + 260u);
    EXPECT_EQ(p[5], 0x01);
    EXPECT_EQ(p[6], 0x2C);
    EXPECT_EQ(p[7 + 254], 'x');
    EXPECT_EQ(p[7 + 255], 0);
    tnpFields f;
    const Bytes b = body(p);
    // The parsed text length stops at the terminator written in the field, giving 255 rather than
    // 300.
    ASSERT_EQ(tnpParse(5, b.data(), b.size(), &f, nullptr), 0);
    EXPECT_EQ(f.dataLen, 255u);

    // A text field without a terminator stops at the end of the field.
    Bytes raw = {TNP_EP_NAME, 0, 0, 0};
    // The body is the 4-byte header followed by 300 'y' bytes with no terminator anywhere. The
    // parsed length is still 255, not 300.
    raw.resize(4 + 300, 'y');
    ASSERT_EQ(tnpParse(5, raw.data(), raw.size(), &f, nullptr), 0);
    EXPECT_EQ(f.dataLen, 255u);

    uint8_t name[16];
    // The 16-byte name field is filled by truncation, and no terminator is left in it.
    tnpPutName(name, "a name longer than sixteen");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name), 16), "a name longer th");
}

TEST(Packets, RefusesWhatDidNotArrive)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        int op;
        Bytes b;
        const char *why;
    };
    // Each case names the opcode, a malformed body and the exact reason string tnpParse must set.
    // For example, 0xFFFFFFFF and 0x80000000 read as signed first frames are -1 and the most
    // negative value. In "samples beyond the payload" a count of 10 exceeds the 6 sample bytes
    // present. An empty body for opcode 22 lacks even its first byte.
    const Case cases[] = {
        {"SPL cut short", 11, {0, 0}, "payload shorter than its fields"},
        {"NaN pitch bend", 12, be32(bitsOf(nan)), "float not finite"},
        {"infinite x", 14, cat({be32(bitsOf(inf)), be32(0), be32(0)}), "float not finite"},
        {"samples beyond the payload", 23, cat({{1, 0, 0, 10}, be32(0), Bytes(6, 0)}), "count beyond the payload"},
        {"negative first frame", 23, cat({{1, 0, 0, 0}, be32(0xFFFFFFFF)}), "negative first frame"},
        {"negative first frame read", 24, cat({{1, 0, 0, 5}, be32(0x80000000)}), "negative first frame"},
        {"loop without its end", 25, cat({{1, 6, 0, 0}, be32(1)}), "payload shorter than its fields"},
        {"name cut short", 25, {1, 7, 0, 16, 'a'}, "payload shorter than its fields"},
        {"stream frames beyond", 31, {0, 2, 0, 2, 0, 1, 0, 2}, "count beyond the payload"},
        {"empty voice request", 22, {}, "payload shorter than its fields"},
        {"interface floats cut", 27, cat({{0, 10, 0, 0}, be32(0)}), "payload shorter than its fields"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tnpFields f;
        const char *why = nullptr;
        EXPECT_EQ(tnpParse(c.op, c.b.data(), c.b.size(), &f, &why), -1);
        EXPECT_STREQ(why, c.why);
    }
    // The echo of a refused request is still known.
    tnpFields f;
    // The first body byte is stored in b0 before the parse is refused, so a reply can still echo
    // it back.
    const Bytes half = {7};
    EXPECT_EQ(tnpParse(22, half.data(), half.size(), &f, nullptr), -1);
    EXPECT_EQ(f.b0, 7);
}

TEST(Packets, BuilderAppendsWholePacketsOrNothing)
{
    uint8_t storage[8];
    tnpBuf b;
    // With 8 bytes of room, the first 5-byte SPL packet fits. The second would need 10 bytes and
    // is refused with len left unchanged. The 2-byte trigger then fits, bringing len to 7.
    tnpBufInit(&b, storage, sizeof storage);
    EXPECT_EQ(tnpSPL(&b, 1.0f), 0);
    EXPECT_EQ(b.len, 5u);
    EXPECT_EQ(tnpSPL(&b, 1.0f), -1);
    EXPECT_EQ(b.len, 5u);
    EXPECT_EQ(tnpTrigger(&b, 1), 0);
    EXPECT_EQ(b.len, 7u);

    // A payload beyond the 16-bit length is refused, not wrapped.
    static uint8_t big[TNP_MAX_PACKET + 16];
    tnpBufInit(&b, big, sizeof big);
    static Bytes payload(70000, 0);
    // 70000 exceeds 65535, the largest value the 16-bit length field can hold. The builder returns
    // -1 and writes nothing.
    EXPECT_EQ(tnpRaw(&b, TNP_SET_WAVE_SAM, payload.data(), payload.size()), -1);
    EXPECT_EQ(b.len, 0u);
}

TEST(Replies, HeaderRoundTrip)
{
    uint8_t h[4];
    // A reply header is the opcode, an echo byte, then the body length as a 16-bit big-endian
    // value. With a length of 66, the high byte is 0 and the low byte is 66.
    tnpPutReplyHeader(h, 24, 9, 66);
    EXPECT_EQ(h[0], 24);
    EXPECT_EQ(h[1], 9);
    EXPECT_EQ(h[2], 0);
    EXPECT_EQ(h[3], 66);
    EXPECT_EQ(tnpReplyLength(h), 66);
    // 65535, the largest 16-bit length, round-trips unchanged.
    tnpPutReplyHeader(h, 0, 0, 65535);
    EXPECT_EQ(tnpReplyLength(h), 65535);
}

} // namespace
