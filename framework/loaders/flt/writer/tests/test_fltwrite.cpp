// What the OpenFlight writer lays down, checked byte by byte against the
// record layouts, and what the framework's own reader makes of it.
#include <gtest/gtest.h>

#include "flttest.h"

#include "flight.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace flttest;

namespace {

// The records of a buffer, in order (each from its opcode on).
std::vector<fltw::Bytes> records(const fltw::Bytes &b)
{
    std::vector<fltw::Bytes> out;
    for (size_t at = 0; at + 4 <= b.size();) {
        const size_t len = plGetBE16(&b[at + 2]);
        if (len < 4 || at + len > b.size())
            break;
        out.emplace_back(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
        at += len;
    }
    return out;
}

int32_t i32(const fltw::Bytes &r, size_t off) { return static_cast<int32_t>(plGetBE32(&r[off])); }

// Every byte of `r` from `from` to `to` (exclusive) is zero.
bool zeros(const fltw::Bytes &r, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        if (r[i])
            return false;
    return true;
}

pfNode *loadBody(Files &f, const Writer &body, std::string *out = nullptr)
{
    f.put("w.flt", file(body));
    return f.load("w.flt", out);
}

// Names of 8 characters are whole in the file and in the reader's node;
// a longer one is cut to its first 8.
TEST(FltWrite, NodeNamesFillTheEightByteId)
{
    struct Case {
        const char *name;
        const char id[8];
        const char *node;
    } cases[] = {
        {"tower", {'t', 'o', 'w', 'e', 'r', 0, 0, 0}, "tower"},
        {"falls010", {'f', 'a', 'l', 'l', 's', '0', '1', '0'}, "falls010"},
        {"hangar01", {'h', 'a', 'n', 'g', 'a', 'r', '0', '1'}, "hangar01"},
        {"falls0123", {'f', 'a', 'l', 'l', 's', '0', '1', '2'}, "falls012"},
    };
    Files f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Writer b;
        b.group(c.name);
        const fltw::Bytes &r = b.buf;
        ASSERT_EQ(r.size(), 44u);
        EXPECT_EQ(memcmp(&r[4], c.id, 8), 0);
        EXPECT_TRUE(zeros(r, 12, 16)); // the next field is untouched
        pfNode *root = loadBody(f, b);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(pfGetNodeName(child(root, 0)), nullptr);
        EXPECT_STREQ(pfGetNodeName(child(root, 0)), c.node);
        pfDelete(root);
    }
}

// A switch of N children: mask j holds child j alone, so the reader's
// switch shows child j when its value is j; past 32 children a mask takes
// more words.
TEST(FltWrite, SwitchWithAMaskPerChildShowsChildJ)
{
    struct Case {
        int n, current;
    } cases[] = {{3, 0}, {3, 2}, {2, 1}, {40, 35}};
    Files f;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " children, current " + std::to_string(c.current));
        Writer b;
        b.switchN("pick", c.n, c.current).push();
        for (int j = 0; j < c.n; j++)
            b.group("c" + std::to_string(j));
        b.pop();
        const fltw::Bytes r = records(b.buf).at(0);
        const size_t words = (static_cast<size_t>(c.n) + 31) / 32;
        ASSERT_EQ(plGetBE16(&r[0]), 96);
        ASSERT_EQ(r.size(), 28 + 4 * words * static_cast<size_t>(c.n));
        EXPECT_EQ(i32(r, 16), c.current);
        EXPECT_EQ(i32(r, 20), c.n);
        EXPECT_EQ(i32(r, 24), static_cast<int32_t>(words));
        for (size_t j = 0; j < static_cast<size_t>(c.n); j++)
            for (size_t k = 0; k < words; k++)
                EXPECT_EQ(plGetBE32(&r[28 + 4 * (j * words + k)]), k == j / 32 ? 1u << (j % 32) : 0u)
                    << "mask " << j << " word " << k;

        std::string out;
        pfNode *root = loadBody(f, b, &out);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(occurrences(out, "=> warn"), 0) << out;
        pfNode *sw = child(root, 0);
        ASSERT_TRUE(pfIsExactType(sw, pfGetSwitchClassType()));
        EXPECT_STREQ(pfGetNodeName(sw), "pick");
        ASSERT_EQ(numChildren(sw), c.n);
        EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(sw)), c.current);
        for (int j = 0; j < c.n; j++)
            EXPECT_STREQ(pfGetNodeName(child(sw, j)), ("c" + std::to_string(j)).c_str()) << j;
        pfDelete(root);
    }
}

struct Seen {
    int op;
    fltw::Bytes rec;
    std::string node;
};
std::vector<Seen> seen;
int onRecord(int op, char *rec, pfNode *node, void *)
{
    const uint8_t *p = reinterpret_cast<uint8_t *>(rec);
    const char *name = node ? pfGetNodeName(node) : nullptr;
    seen.push_back({op, fltw::Bytes(p, p + plGetBE16(p + 2)), name ? name : "null"});
    return 0;
}

// The sound palette (a header listing index and name offset per entry, a
// data record holding the names) and a sound record, field by field; the
// reader loads the file without a word and hands both to the callbacks of
// their opcodes as written.
TEST(FltWrite, SoundPaletteAndSoundRecords)
{
    fltw::Writer::Sound s;
    s.pos[0] = 1.5, s.pos[1] = -2.25, s.pos[2] = 1e6;
    s.spl = 90, s.pitchBend = 0.75f, s.priority = 0.25f;
    s.flags = 0xC0000000u;
    Writer w;
    w.header().soundPalette({{3, "engine.aiff"}, {7, "wind.aiff"}}).push();
    w.group("plane").push().object("body").sound("motor", 7, s).sound("whistle1", 3, fltw::Writer::Sound()).pop();
    w.pop();
    const std::vector<fltw::Bytes> rs = records(w.buf);
    ASSERT_EQ(rs.size(), 11u);

    const fltw::Bytes &h = rs[1];
    ASSERT_EQ(plGetBE16(&h[0]), 93);
    ASSERT_EQ(h.size(), 32u + 2 * 12);
    EXPECT_EQ(i32(h, 4), 1);
    EXPECT_EQ(i32(h, 12), 2);
    EXPECT_TRUE(zeros(h, 16, 32));
    const int32_t entries[2][3] = {{3, 0, 0}, {7, 0, 12}};
    for (size_t i = 0; i < 2; i++)
        for (size_t k = 0; k < 3; k++)
            EXPECT_EQ(i32(h, 32 + 12 * i + 4 * k), entries[i][k]) << i << " " << k;

    const fltw::Bytes &d = rs[2];
    ASSERT_EQ(plGetBE16(&d[0]), 93);
    EXPECT_NE(i32(d, 4), 1);
    const char block[] = "engine.aiff\0wind.aiff\0\0"; // 24 with its own zero
    ASSERT_EQ(i32(d, 8), 24);
    ASSERT_EQ(d.size(), 12u + 24);
    EXPECT_EQ(memcmp(&d[12], block, 24), 0);

    const fltw::Bytes &m = rs[7];
    ASSERT_EQ(plGetBE16(&m[0]), 91);
    ASSERT_EQ(m.size(), 88u);
    EXPECT_EQ(memcmp(&m[4], "motor\0\0\0", 8), 0);
    EXPECT_EQ(i32(m, 16), 7);
    EXPECT_EQ(plGetBEDouble(&m[24]), 1.5);
    EXPECT_EQ(plGetBEDouble(&m[32]), -2.25);
    EXPECT_EQ(plGetBEDouble(&m[40]), 1e6);
    EXPECT_EQ(plGetBEFloat(&m[60]), 90.0f);
    EXPECT_EQ(plGetBEFloat(&m[64]), 0.75f);
    EXPECT_EQ(plGetBEFloat(&m[68]), 0.25f);
    EXPECT_EQ(plGetBE32(&m[80]), 0xC0000000u);
    for (auto gap : {std::make_pair(12, 16), std::make_pair(20, 24), std::make_pair(48, 60), std::make_pair(72, 80),
                     std::make_pair(84, 88)})
        EXPECT_TRUE(zeros(m, static_cast<size_t>(gap.first), static_cast<size_t>(gap.second))) << gap.first;
    // A name of 8 characters ends at the zero word after it; the defaults
    // are a sound the client plays as it is, switched on.
    const fltw::Bytes &n = rs[8];
    EXPECT_EQ(memcmp(&n[4], "whistle1\0\0\0\0", 12), 0);
    EXPECT_EQ(i32(n, 16), 3);
    EXPECT_EQ(plGetBEFloat(&n[60]), 80.0f);
    EXPECT_EQ(plGetBEFloat(&n[64]), 1.0f);
    EXPECT_GT(plGetBEFloat(&n[68]), 0.5f);
    EXPECT_EQ(plGetBE32(&n[80]), 0u);

    Files f;
    f.put("s.flt", w);
    seen.clear();
    _ksAddFltFunc(KSFLT_CB_BEAD, 93, onRecord, nullptr);
    _ksAddFltFunc(KSFLT_CB_BEAD, 91, onRecord, nullptr);
    std::string out;
    pfNode *root = f.load("s.flt", &out);
    _ksDelFltFunc(KSFLT_CB_BEAD, 93, onRecord);
    _ksDelFltFunc(KSFLT_CB_BEAD, 91, onRecord);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(occurrences(out, "=> warn"), 0) << out;
    EXPECT_EQ(describe(root), "pfGroup\n  pfGroup plane\n    pfGeode body\n");
    ASSERT_EQ(seen.size(), 4u);
    const int ops[4] = {93, 93, 91, 91};
    const size_t at[4] = {1, 2, 7, 8};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(seen[i].op, ops[i]) << i;
        EXPECT_EQ(seen[i].rec, rs[at[i]]) << i;
    }
    // The sound records go with the node named before them at their level.
    EXPECT_EQ(seen[2].node, "body");
    EXPECT_EQ(seen[3].node, "body");
    pfDelete(root);
}

// Under strictNames a name the reader would drop or cut ends the program
// with a message naming it, whichever record carries it; without it
// (tests) such names are written as asked.
TEST(FltWriteDeathTest, StrictNamesRefuseWhatTheReaderWouldNotKeep)
{
    // The dying copies are fresh programs that start no framework: this
    // one runs the toolkit's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("PFTEST_BARE", "1", 1);
    const std::vector<std::pair<std::string, std::function<void(Writer &, const std::string &)>>> kinds = {
        {"group", [](Writer &w, const std::string &n) { w.group(n); }},
        {"object", [](Writer &w, const std::string &n) { w.object(n); }},
        {"face", [](Writer &w, const std::string &n) { w.face(n); }},
        {"lod", [](Writer &w, const std::string &n) { w.lodD(n, 1, 0, 0, 0, 0); }},
        {"dof", [](Writer &w, const std::string &n) { w.dof(n, Writer::Dof()); }},
        {"switch", [](Writer &w, const std::string &n) { w.switchRec(n); }},
        {"switchN", [](Writer &w, const std::string &n) { w.switchN(n, 3, 0); }},
        {"sound", [](Writer &w, const std::string &n) { w.sound(n, 0, Writer::Sound()); }},
    };
    Writer strict;
    strict.strictNames = true;
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.first);
        Writer w = strict;
        EXPECT_DEATH(kind.second(w, "g1"), "\"g1\" looks like a modelling tool's default name");
        // Names that only look close, and the empty (unnamed) one.
        for (const char *good : {"go", "dam", "undam", "o", "p", "falls012", "x1", "G1", ""})
            kind.second(w, good);
        Writer loose;
        kind.second(loose, "g1");
        kind.second(loose, "falls0123");
        EXPECT_EQ(memcmp(&loose.buf[4], "g1\0\0\0\0\0\0", 8), 0);
    }
    for (const char *bad : {"o23", "l0", "d9x", "p4"}) {
        Writer w = strict;
        EXPECT_DEATH(w.group(bad), std::string("\"") + bad + "\" looks like");
    }
    Writer w = strict;
    EXPECT_DEATH(w.group("falls0123"), "\"falls0123\" is longer than 8 characters");
    // A record past 16 bits of length is refused, not written wrapped.
    EXPECT_DEATH(Writer().switchN("many", 1000, 0), "switch \"many\" needs a record of 128028 bytes");
    unsetenv("PFTEST_BARE");
}

} // namespace
