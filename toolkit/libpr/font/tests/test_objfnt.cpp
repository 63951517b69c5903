// Object-font files: reading a hand-made big-endian file, writing and
// reading back byte for byte, refusing malformed files, the queries,
// editing and the program walks.
#include "fonttest.h"

#include "memory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_objfnt {

using namespace fonttest;

namespace {

struct FontFree {
    void operator()(_64objfnt *f) const { freeobjfnt(f); }
};
using FontPtr = std::unique_ptr<_64objfnt, FontFree>;

// Parses an in-memory object-font image and returns an empty FontPtr when the reader refuses it.
// The name is the label the reader prints in its error messages, as the malformed-file test checks
// with "/fonts/bad.mf".
FontPtr readBytes(const std::vector<uint8_t> &bytes, const char *name = "font.mf")
{
    return FontPtr(_readobjfntbuf(bytes.data(), bytes.size(), name, nullptr));
}

// The program is copied as 16-bit tokens, and datalen counts bytes, so 22 bytes give 11 tokens. A
// code outside the font, or a character with no program, gives an empty vector.
std::vector<int16_t> prog(const _64objfnt *f, int c)
{
    const chardesc *cd = getchardesc(f, c);
    return cd && cd->data ? std::vector<int16_t>(cd->data, cd->data + cd->datalen / 2) : std::vector<int16_t>{};
}

} // namespace

// The scale bytes 0x03 0xe8 must read back as 1000, which pins the reader to big-endian order for
// every field.
TEST(ObjFontFile, ReadsHandMadeBigEndianFile)
{
    // Two characters, 'A' with one strip whose file box is wrong on
    // purpose, 'B' without a program. Written out byte by byte.
    const std::vector<uint8_t> bytes = {
        0x93, 0x33, 0x93, 0x33, 0xde, 0xad, 0xbe, 0xef, // magic, header word
        0x00, 0x01, 0x00, 0x41, 0x00, 0x42, 0x00, 0x02, // TM_TYPE, 'A'..'B', 2 characters
        0x03, 0xe8, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09, // scale 1000, reserved 7 and 9
        // 'A': advance (600, -2), box (1, 1, 1, 1), reserved 5, 22 bytes
        0x02, 0x58, 0xff, 0xfe, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x16,
        // 'B': advance (500, 0), no program
        0x01, 0xf4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // 1 4 (-100,-200) (300,-200) (-100,700) (300,700) 4
        0x00, 0x01, 0x00, 0x04, 0xff, 0x9c, 0xff, 0x38, 0x01, 0x2c, 0xff, 0x38,
        0xff, 0x9c, 0x02, 0xbc, 0x01, 0x2c, 0x02, 0xbc, 0x00, 0x04};
    FontPtr f = readBytes(bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->freeaddr, 0);
    EXPECT_EQ(f->type, TM_TYPE);
    EXPECT_EQ(f->charmin, 'A');
    EXPECT_EQ(f->charmax, 'B');
    EXPECT_EQ(f->nchars, 2);
    EXPECT_EQ(f->scale, 1000);
    EXPECT_EQ(f->reserved16, 7);
    EXPECT_EQ(f->reserved32, 9);
    const chardesc *a = getchardesc(f.get(), 'A');
    EXPECT_EQ(a->movex, 600);
    EXPECT_EQ(a->movey, -2);
    EXPECT_EQ(a->reserved, 5);
    EXPECT_EQ(a->datalen, 22);
    // The eleven tokens make exactly the 22 bytes (0x16) that the record's data length announces.
    EXPECT_EQ(prog(f.get(), 'A'), (std::vector<int16_t>{1, 4, -100, -200, 300, -200, -100, 700, 300, 700, 4}));
    // The box comes from the program, not from the file.
    EXPECT_EQ((std::vector<int>{a->llx, a->lly, a->urx, a->ury}), (std::vector<int>{-100, -200, 300, 700}));
    const chardesc *b = getchardesc(f.get(), 'B');
    EXPECT_EQ(b->data, nullptr);
    // A character without a program keeps the empty starting box, with its low corner above its
    // high corner.
    EXPECT_EQ((std::vector<int>{b->llx, b->lly, b->urx, b->ury}), (std::vector<int>{30000, 30000, -30000, -30000}));
    // hasvertdata follows whether a program exists: 0 for the empty 'B' and 1 for 'A'.
    EXPECT_EQ(hasvertdata(f.get(), 'B'), 0);
    EXPECT_EQ(hasvertdata(f.get(), 'A'), 1);
}

TEST(ObjFontFile, WriteAndReadBackByteForByte)
{
    pftest::TempDir dir;
    // The arguments are type, first code, last code and scale, so this font covers 'a' to 'c' with
    // scale 100.
    _64objfnt *f = newobjfnt(PO_TYPE, 'a', 'c', 100);
    ASSERT_NE(f, nullptr);
    const Tokens loop = rectLoop(0, 0, 50, 80);
    addchardata(f, 'a', loop.data(), static_cast<int>(loop.size()));
    addcharmetrics(f, 'a', 60, 0);
    addcharmetrics(f, 'b', 30, 0); // no program
    // Two loops of three vertices each: ENDBGNLOOP closes the first loop and opens the second, and
    // RETENDLOOP closes it and ends the program. That makes 17 tokens, or 34 bytes in the file.
    const Tokens two = {PO_BGNLOOP, 3, 0, 0, 10, 0, 0, 10, PO_ENDBGNLOOP, 3, 20, 20, 30, 20, 20, 30, PO_RETENDLOOP};
    addchardata(f, 'c', two.data(), static_cast<int>(two.size()));
    const std::string p1 = dir.path() + "/one.of", p2 = dir.path() + "/two.of";
    ASSERT_EQ(writeobjfnt(p1.c_str(), f), 1);
    freeobjfnt(f);

    // The expected size counts a 24-byte header and a 20-byte record per character, then 2 bytes
    // per token for the two programs only.
    const std::vector<uint8_t> bytes = readFile(p1);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x93, 0x33, 0x93, 0x33}));
    // Header, three records, then only the two programs: 'b' adds nothing.
    EXPECT_EQ(bytes.size(), 24 + 3 * 20 + 2 * (loop.size() + two.size()));
    // The reserved header bytes of a new font are zero.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 18, bytes.begin() + 24)), std::vector<uint8_t>(6, 0));
    // The written boxes are the computed ones.
    EXPECT_EQ(plGetBE16(bytes.data() + 24 + 8), 50);
    // Within a record, bytes 0 to 3 are the advance and 4 to 11 are llx, lly, urx and ury. Offsets
    // 8 and 10 are therefore urx and ury, which come from the 50 by 80 loop.
    EXPECT_EQ(plGetBE16(bytes.data() + 24 + 10), 80);

    FontPtr back(readobjfnt(p1.c_str(), nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, PO_TYPE);
    EXPECT_EQ(back->scale, 100);
    EXPECT_EQ(prog(back.get(), 'a'), loop);
    EXPECT_EQ(prog(back.get(), 'c'), two);
    EXPECT_EQ(getchardesc(back.get(), 'b')->movex, 30);
    EXPECT_EQ(getchardesc(back.get(), 'b')->datalen, 0);
    // Writing the re-read font must give the very same bytes, so one read and write cycle neither
    // drops nor changes a field.
    ASSERT_EQ(writeobjfnt(p2.c_str(), back.get()), 1);
    EXPECT_EQ(readFile(p2), bytes);
}

TEST(ObjFontFile, MalformedFilesAreRefusedNamingTheFile)
{
    // A valid two-character font, 'A' with a mesh and 'B' without a program, from which every
    // broken case is derived.
    const std::vector<uint8_t> good = objFontBytes(TM_TYPE, 'A', {{600, 0, rectMesh(0, 0, 10, 10)}, {500, 0, {}}});
    ASSERT_TRUE(readBytes(good));
    // Returns a copy of the good bytes with b written over them, starting at offset at.
    auto with = [&good](size_t at, std::vector<uint8_t> b) {
        std::vector<uint8_t> out = good;
        for (size_t i = 0; i < b.size(); i++)
            out[at + i] = b[i];
        return out;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // The header offsets are type at 8, first code at 10, last at 12, count at 14 and scale at 16.
    // Inside a record, the data length sits at 16. The count must equal last - first + 1, which is
    // 2 here, so both 3 and 1 are refused. An odd length such as 0x15 cannot hold whole tokens.
    const std::vector<Case> cases = {
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"count above the range", with(14, {0x00, 0x03})},
        {"count below the range", with(14, {0x00, 0x01})},
        {"last below first", with(12, {0x00, 0x40})},
        {"absurd count", with(10, {0x00, 0x00, 0x7f, 0xfe, 0x7f, 0xff})},
        {"records cut short", std::vector<uint8_t>(good.begin(), good.begin() + 50)},
        {"program past the end", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"data length past the end", with(24 + 16, {0x7f, 0xff, 0xff, 0xfe})},
        {"odd data length", with(24 + 16, {0x00, 0x00, 0x00, 0x15})},
    };
    for (const Case &c : cases) {
        std::string err;
        bool refused = false;
        // Each case must be refused, and stderr must carry the reader's prefix followed by the
        // name that was passed in.
        err = pftest::captureStderr([&] { refused = !readBytes(c.bytes, "/fonts/bad.mf"); });
        EXPECT_TRUE(refused) << c.what;
        EXPECT_NE(err.find("readobjfnt: /fonts/bad.mf: "), std::string::npos) << c.what << ": " << err;
    }
}

TEST(ObjFontFile, BadMagicAndMissingFiles)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/x.mf";
    std::vector<uint8_t> bytes = objFontBytes(TM_TYPE, 'A', {{600, 0, {}}});
    // Changes only the last magic byte, 0x33, to 0x34.
    bytes[3] = 0x34;
    ASSERT_TRUE(writeFile(path, bytes));
    std::string err = pftest::captureStderr([&] { EXPECT_EQ(readobjfnt(path.c_str(), nullptr), nullptr); });
    EXPECT_EQ(err, "readobjfnt: bad magic nuber\n");
    EXPECT_EQ(isobjfnt(path.c_str()), 0);
    bytes[3] = 0x33;
    ASSERT_TRUE(writeFile(path, bytes));
    EXPECT_EQ(isobjfnt(path.c_str()), 1);
    // A file holding just the first two magic bytes is too short for isobjfnt to accept.
    ASSERT_TRUE(writeFile(path, {0x93, 0x33}));
    EXPECT_EQ(isobjfnt(path.c_str()), 0);

    const std::string none = dir.path() + "/none.mf";
    // Each function reports a path it cannot open under its own name. writeobjfnt returns 0 when
    // the directory does not exist.
    err = pftest::captureStderr([&] {
        EXPECT_EQ(isobjfnt(none.c_str()), 0);
        EXPECT_EQ(readobjfnt(none.c_str(), nullptr), nullptr);
        _64objfnt *f = newobjfnt(TM_TYPE, 'A', 'A', 1);
        EXPECT_EQ(writeobjfnt((dir.path() + "/no/such/dir.mf").c_str(), f), 0);
        freeobjfnt(f);
    });
    EXPECT_EQ(err, "isobjfnt: can't open input file " + none + "\nreadobjfnt: can't open input file " + none +
                       "\nwriteobjfnt: can't open output file " + dir.path() + "/no/such/dir.mf\n");
}

TEST(ObjFontQueries, RangeEdgesAndNames)
{
    FontPtr f = readBytes(objFontBytes(TM_TYPE, 'A', {{600, 0, rectMesh(0, 0, 10, 10)}, {500, 0, {}},
                                                      {400, 3, rectMesh(5, 5, 6, 6)}}));
    ASSERT_TRUE(f);
    // chartoindex gives code minus the first code, and -1 for codes outside first..last or for a
    // null font.
    EXPECT_EQ(chartoindex(f.get(), 'A' - 1), -1);
    EXPECT_EQ(chartoindex(f.get(), 'A'), 0);
    EXPECT_EQ(chartoindex(f.get(), 'C'), 2);
    EXPECT_EQ(chartoindex(f.get(), 'D'), -1);
    EXPECT_EQ(chartoindex(nullptr, 'A'), -1);
    EXPECT_EQ(getchardesc(f.get(), 'D'), nullptr);
    EXPECT_EQ(getcharprog(f.get(), 'B'), nullptr);
    EXPECT_NE(getcharprog(f.get(), 'C'), nullptr);
    int x = 7, y = 7;
    EXPECT_EQ(getcharadvance(f.get(), 'C', &x, &y), 1);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 3);
    // For a missing code, getcharadvance returns 0 and still zeroes both outputs, overwriting the
    // earlier 400 and 3.
    EXPECT_EQ(getcharadvance(f.get(), 'Z', &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // charexists needs a program: 'B' is inside the range but has none, so it gives 0.
    EXPECT_EQ(charexists(f.get(), 'A'), 1);
    EXPECT_EQ(charexists(f.get(), 'B'), 0);
    EXPECT_EQ(charexists(f.get(), 'Z'), 0);
    // The width sums the advances and skips 'x', which is not in the font: 600 + 500 + 400 + 600 =
    // 2100.
    EXPECT_FLOAT_EQ(getstringwidth(f.get(), "ABCxA"), 600 + 500 + 400 + 600);
    int box[4];
    // The union of 'A' (0..10) and 'C' (5..6) is 0,0,10,10. 'B', with its empty box, does not
    // widen it.
    fontbbox(f.get(), &box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ((std::vector<int>(box, box + 4)), (std::vector<int>{0, 0, 10, 10}));

    FontPtr empty = readBytes(objFontBytes(PO_TYPE, 'A', {{600, 0, {}}}));
    fontbbox(empty.get(), &box[0], &box[1], &box[2], &box[3]);
    // When no character has a program, all four values come back as 30000.
    EXPECT_EQ((std::vector<int>(box, box + 4)), (std::vector<int>(4, 30000)));

    // Codes below 32, 127, 256 and several codes between 128 and 160 have no name. Codes 144 and
    // 161 to 255 do.
    const std::vector<std::pair<int, const char *>> names = {
        {65, "A"}, {32, "space"}, {39, "quoteright"}, {126, "asciitilde"}, {144, "dotlessi"}, {161, "exclamdown"},
        {255, "ydieresis"}, {31, nullptr}, {127, nullptr}, {128, nullptr}, {143, nullptr}, {149, nullptr},
        {152, nullptr}, {153, nullptr}, {155, nullptr}, {156, nullptr}, {160, nullptr}, {256, nullptr}};
    for (const auto &n : names) {
        const char *got = asciiname(n.first);
        if (n.second)
            EXPECT_STREQ(got, n.second) << n.first;
        else
            EXPECT_EQ(got, nullptr) << n.first;
    }
}

TEST(ObjFontEditing, AddMergeAndFake)
{
    _64objfnt *dst = newobjfnt(TM_TYPE, 'A', 'C', 10);
    _64objfnt *src = newobjfnt(TM_TYPE, 'B', 'D', 10);
    const Tokens a = rectMesh(0, 0, 1, 1), b = rectMesh(0, 0, 2, 2), c = rectMesh(0, 0, 3, 3);
    std::string err = pftest::captureStderr([&] {
        // Codes outside 'A'..'C' are only reported on stderr, and the font is left as it was.
        addchardata(dst, 'Z', a.data(), static_cast<int>(a.size()));
        addcharmetrics(dst, 'Z', 1, 1);
    });
    EXPECT_EQ(err, "Addchardata bad poop\nAddcharmetrics bad poop\n");

    addchardata(dst, 'A', a.data(), static_cast<int>(a.size()));
    // Replacing a program gives the new one and frees the old.
    int16_t *old = getcharprog(dst, 'A');
    // pfMemory::getMemory finds the allocation behind the old program. It is null after the
    // replacement, showing the old block was freed.
    ASSERT_NE(pfMemory::getMemory(old), nullptr);
    addchardata(dst, 'A', b.data(), static_cast<int>(b.size()));
    EXPECT_EQ(pfMemory::getMemory(old), nullptr);
    EXPECT_EQ(prog(dst, 'A'), b);
    // datalen is kept in bytes, two per token.
    EXPECT_EQ(getchardesc(dst, 'A')->datalen, static_cast<int>(2 * b.size()));
    addchardata(dst, 'B', a.data(), static_cast<int>(a.size()));
    addchardata(src, 'B', c.data(), static_cast<int>(c.size()));
    addcharmetrics(src, 'B', 77, 5);
    // calccharbboxes sets 'B''s box from its program, which gives urx 3 for the 3 by 3 mesh.
    calccharbboxes(src);
    // A marker value: the merged character must come out with reserved 0, not 99.
    getchardesc(src, 'B')->reserved = 99;
    old = getcharprog(dst, 'B');
    // dst's 'B' takes src's program, advance and box, and its old program is freed. 'A' lies
    // outside src's range 'B'..'D' and stays as it was.
    mergefont(dst, src);
    EXPECT_EQ(pfMemory::getMemory(old), nullptr);
    EXPECT_EQ(prog(dst, 'B'), c);
    EXPECT_EQ(getchardesc(dst, 'B')->movex, 77);
    EXPECT_EQ(getchardesc(dst, 'B')->urx, 3);
    EXPECT_EQ(getchardesc(dst, 'B')->reserved, 0);
    EXPECT_EQ(prog(dst, 'A'), b); // not in src
    EXPECT_EQ(charexists(dst, 'C'), 0);

    // fakechar gives 'C' a one-token program, 4, and the advance 250.
    fakechar(dst, 'C', 250);
    EXPECT_EQ(prog(dst, 'C'), (std::vector<int16_t>{4}));
    EXPECT_EQ(getchardesc(dst, 'C')->movex, 250);
    freeobjfnt(src);
    freeobjfnt(dst);
}

namespace {
// Each vertex the walk hands over is recorded, then its x is raised by 1000 so the test can see
// the write reach the stored program.
std::vector<std::vector<int>> visited;
void record(int16_t *v)
{
    visited.push_back({v[0], v[1]});
    v[0] = static_cast<int16_t>(v[0] + 1000);
}
std::vector<std::vector<int>> edges;
// Records each edge as its two endpoints, x and y of each.
void recordEdge(int16_t *a, int16_t *b)
{
    edges.push_back({a[0], a[1], b[0], b[1]});
}
} // namespace

TEST(ObjFontWalks, VerticesOfEveryProgramKind)
{
    struct Case {
        int16_t type;
        Tokens prog;
        std::vector<std::vector<int>> verts;
        std::string err;
    };
    // Each case lists a program, the vertices the walk must report in order, and the expected
    // stderr. An undefined op or font type stops the walk after the vertices reported so far.
    const std::vector<Case> cases = {
        {TM_TYPE, {1, 2, 1, 2, 3, 4, 2, 1, 5, 6, 3, 1, 7, 8, 5}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, ""},
        {PO_TYPE, {1, 1, 1, 2, 2, 1, 3, 4, 3}, {{1, 2}, {3, 4}}, ""},
        {SP_TYPE, {1, 1, 2, 2, 3, 4, 3, 5, 6, 7, 8, 9, 10, 4, 5}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, ""},
        {TM_TYPE, {1, 1, 1, 2, 9, 3, 4}, {{1, 2}}, "applytocharverts: bad TM op\n"},
        {PO_TYPE, {1, 1, 1, 2, 7}, {{1, 2}}, "applytocharverts: bad PO op\n"},
        {SP_TYPE, {1, 1, 2, 0}, {{1, 2}}, "applytocharverts: bad SP op\n"},
        {9, {1, 1, 1, 2, 4}, {}, "applytocharverts: bad obj font type\n"},
        // A count larger than the data, and programs without their end
        // op, stop at the data length.
        {TM_TYPE, {1, 30000, 1, 2}, {}, ""},
        {PO_TYPE, {1, 2, 1, 2, 3}, {}, ""},
        {SP_TYPE, {4}, {}, ""},
        {SP_TYPE, {1, 5, 6, 3, 1, 1}, {{5, 6}}, ""},
    };
    for (const Case &c : cases) {
        FontPtr f = readBytes(objFontBytes(c.type, 'A', {{0, 0, c.prog}}));
        ASSERT_TRUE(f);
        visited.clear();
        std::string err = pftest::captureStderr([&] { applytocharverts(f.get(), 'A', record); });
        EXPECT_EQ(visited, c.verts) << c.type;
        EXPECT_EQ(err, c.err) << c.type;
        // The function may change the vertices in place.
        if (!c.verts.empty()) {
            // The first x is token 2 in TM and PO programs (op, count, x) but token 1 in SP
            // programs (op, x).
            EXPECT_EQ(getcharprog(f.get(), 'A')[c.type == SP_TYPE ? 1 : 2], c.verts[0][0] + 1000);
        }
    }
    FontPtr f = readBytes(objFontBytes(PO_TYPE, 'A', {{0, 0, {1, 1, 1, 2, 3}}, {0, 0, {1, 1, 3, 4, 3}}}));
    visited.clear();
    // Walks every character of the font in code order: 'A' first, then 'B'.
    applytoobjfntverts(f.get(), record);
    EXPECT_EQ(visited, (std::vector<std::vector<int>>{{1, 2}, {3, 4}}));
}

TEST(ObjFontWalks, EdgesOfOutlineLoops)
{
    FontPtr f = readBytes(objFontBytes(
        PO_TYPE, 'A', {{0, 0, {1, 4, 0, 0, 1, 0, 1, 1, 0, 1, 2, 0, 3}}, {0, 0, {1, 3, 0, 0, 5, 0}}}));
    ASSERT_TRUE(f);
    edges.clear();
    applytocharedges(f.get(), 'A', recordEdge);
    // Four vertices give four edges, including the closing edge from (0,1) back to (0,0).
    EXPECT_EQ(edges, (std::vector<std::vector<int>>{{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}}));
    // A loop that runs past the data is not walked.
    edges.clear();
    applytocharedges(f.get(), 'B', recordEdge);
    EXPECT_TRUE(edges.empty());

    // On another font type the call reports and returns; the program goes on.
    FontPtr mesh = readBytes(objFontBytes(TM_TYPE, 'A', {{0, 0, rectMesh(0, 0, 1, 1)}}));
    std::string err = pftest::captureStderr([&] { applytocharedges(mesh.get(), 'A', recordEdge); });
    EXPECT_EQ(err, "applytocharedges only works on PO_TYPE fonts\n");
}

} // namespace test_objfnt
