// The reader's driver and file reading: properties, the record pool,
// mapped and heap reads, compressed files, refused files and records, the
// dump, and the callbacks a failed load makes.
#include <gtest/gtest.h>

#include "flttest.h"

#include "configtest.h"
#include "pfdu.h"

#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_fltread {

using namespace flttest;

namespace {

void startBare()
{
    startReader();
}

TEST(FltProps, TableAndResetAtTheFirstLoad)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        startBare();
        Files f;
        EXPECT_EQ(_ksDbProp(1, 0x4000), 0);
        EXPECT_EQ(_ksDbProp(9, 0.25f), 0);
        EXPECT_EQ(_ksDbProp(7, 3.9f), 0);
        EXPECT_EQ(_ksDbProp(10, 1), -1);
        EXPECT_FLOAT_EQ(_ksGetDbProp(9), 0.25f);
        EXPECT_FLOAT_EQ(_ksGetDbProp(7), 3.0f);
        float v = 0;
        std::string out = loadtest::captureStdout([&] { v = _ksGetDbProp(10); });
        EXPECT_FLOAT_EQ(v, -1.0f);
        EXPECT_EQ(occurrences(out, warn("_ksGetDbProp(): Attempt to get unknown prop 10")), 1) << out;
        // Properties 0, 2 and 1 start at -1 once the state is made; set
        // after that, they hold.
        f.put("a.flt", oneGroup());
        ASSERT_NE(f.load("a.flt"), nullptr);
        EXPECT_FLOAT_EQ(_ksGetDbProp(0), -1.0f);
        EXPECT_FLOAT_EQ(_ksGetDbProp(1), -1.0f);
        EXPECT_FLOAT_EQ(_ksGetDbProp(2), -1.0f);
        _ksDbProp(1, 0x4000);
        ASSERT_NE(f.load("a.flt"), nullptr);
        EXPECT_FLOAT_EQ(_ksGetDbProp(1), 16384.0f);
        _ksDbProp(1, -1);
    }));
}

TEST(FltPool, BlocksStayAndResetReusesThem)
{
    mgRecPool *p = _mgNewList(8, 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(_mgNewList(0, 20), nullptr);
    EXPECT_EQ(_mgNewList(8, 0), nullptr);
    EXPECT_EQ(_mgGetListEl(p, 0), nullptr);
    std::vector<void *> els;
    for (int i = 0; i < 1000; i++) {
        els.push_back(_mgNextStruct(p));
        *static_cast<int *>(els.back()) = i;
    }
    EXPECT_EQ(_mgGetNumListEl(p), 1000);
    // Element 20 starts the second block; nothing moved as blocks were
    // added (50 blocks: the table doubled past 20 and 40).
    EXPECT_EQ(p->blocks[1], els[20]);
    for (int i = 0; i < 1000; i += 97)
        EXPECT_EQ(_mgGetListEl(p, i), els[i]);
    EXPECT_EQ(_mgGetListEl(p, 1000), nullptr);
    EXPECT_EQ(*static_cast<int *>(_mgGetListEl(p, 999)), 999);
    _mgResetList(p);
    EXPECT_EQ(_mgGetNumListEl(p), 0);
    void *again = _mgNextStruct(p);
    EXPECT_EQ(again, els[0]);
    EXPECT_EQ(*static_cast<int *>(again), 0);
    EXPECT_EQ(*static_cast<int *>(_mgNextStruct(p)), 1); // old contents
    EXPECT_EQ(_mgDelList(p), 0);
    EXPECT_EQ(_mgDelList(_mgNewList(4, 4)), -1);
}

TEST(FltRead, MappedHeapAndCompressedGiveOneTree)
{
    Files f;
    const std::string plain = f.put("m.flt", oneGroup());
    std::string out;
    pfNode *a = f.load("m.flt", &out);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(out.find("Reading OpenFlight file: \"" + plain + "\" (mode==mmapped)"), std::string::npos) << out;
    const std::string tree = describe(a);
    EXPECT_EQ(tree, "pfGroup\n  pfGroup house\n    pfGeode roof\n");

    // Heap reads; a folder whose name holds ".Z" does not make the file
    // a compressed one.
    _ksDbProp(6, 1);
    pfNode *b = f.load("m.flt", &out);
    mkdir(f.path("old.Z").c_str(), 0755);
    f.put("old.Z/m.flt", oneGroup());
    pfNode *b2 = f.load("old.Z/m.flt");
    _ksDbProp(6, 0);
    EXPECT_EQ(describe(b2), "pfGroup\n  pfGroup house\n    pfGeode roof\n");
    pfDelete(b2);
    EXPECT_NE(out.find("(mode==heap buffer)"), std::string::npos) << out;
    EXPECT_EQ(describe(b), tree);

    // A compressed copy, with padding comments so that it inflates to
    // more than twice its compressed size; and a name with a space.
    Writer big;
    big.header().push().group("house").push().object("roof").push().face("wall").pop().pop();
    for (int i = 0; i < 200; i++)
        big.comment(std::string(200, 'x'));
    big.pop();
    f.put("m 2.flt", big);
    ASSERT_EQ(system(("gzip -kf '" + f.path("m 2.flt") + "'").c_str()), 0);
    struct stat gz;
    ASSERT_EQ(stat(f.path("m 2.flt.gz").c_str(), &gz), 0);
    ASSERT_GT(big.buf.size(), 2u * static_cast<size_t>(gz.st_size));
    pfNode *c = f.load("m 2.flt.gz", &out);
    EXPECT_NE(out.find("(mode==heap buffer)"), std::string::npos) << out;
    EXPECT_EQ(describe(c), tree);

    // A file the framework's file layer wrote scrambled reads plain.
    {
        const Writer w = oneGroup();
        int fd = __ksof__(f.path("s.flt").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(__kswf__(fd, w.buf.data(), static_cast<int>(w.buf.size())), static_cast<int>(w.buf.size()));
        __kscf__(fd);
    }
    pfNode *s = f.load("s.flt", &out);
    EXPECT_NE(out.find("(mode==heap buffer)"), std::string::npos) << out;
    EXPECT_EQ(describe(s), tree);
    pfDelete(s);

    // A ".gz" name with plain content is mapped.
    f.put("plain.flt.gz", oneGroup());
    pfNode *d = f.load("plain.flt.gz", &out);
    EXPECT_NE(out.find("(mode==mmapped)"), std::string::npos) << out;
    EXPECT_EQ(describe(d), tree);
    for (pfNode *n : {a, b, c, d})
        pfDelete(n);
}

TEST(FltRead, RefusedFiles)
{
    Files f;
    std::string out;
    const std::string text = f.putBytes("t.flt", {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(f.load("t.flt", &out), nullptr);
    EXPECT_EQ(occurrences(out, warn("File is not in Flt format : \"" + text + "\"")), 1) << out;

    const std::string empty = f.putBytes("e.flt", {});
    EXPECT_EQ(f.load("e.flt", &out), nullptr);
    EXPECT_EQ(occurrences(out, warn("Error Reading File : \"" + empty + "\"")), 1) << out;

    const std::string bad = f.putBytes("bad.flt.gz", {0x1f, 0x8b, 1, 2, 3});
    EXPECT_EQ(f.load("bad.flt.gz", &out), nullptr);
    EXPECT_EQ(occurrences(out, warn("_mgReadFlt: Error using gzip -dc on file " + bad)), 1) << out;

    EXPECT_EQ(f.load("missing.flt", &out), nullptr);
}

// Record lengths that do not fit refuse the file, in both read modes.
TEST(FltRead, RecordLengthsAreChecked)
{
    struct Case {
        const char *what;
        std::function<void(Writer &)> body;
    } cases[] = {
        {"zero length", [](Writer &w) { w.raw(2, 4); w.buf[w.buf.size() - 1] = 0; w.buf[w.buf.size() - 2] = 0; }},
        {"length 2", [](Writer &w) { w.raw(2, 4); w.buf[w.buf.size() - 1] = 2; }},
        {"past the end", [](Writer &w) { w.raw(2, 44); w.buf.resize(w.buf.size() - 10); }},
        {"32768 and more", [](Writer &w) { w.raw(2, 44); w.buf[w.buf.size() - 42] = 0x80; }},
        {"group too short for its flags", [](Writer &w) { w.raw(2, 12); }},
        {"3 bytes left", [](Writer &w) { w.buf.insert(w.buf.end(), {0, 2, 0}); }},
        {"vertex palette longer than the file", [](Writer &w) { w.add(fltw::Rec(67, 8).i32(4, 100000)); }},
        {"vertex record too short", [](Writer &w) { w.add(fltw::Rec(67, 8).i32(4, 20)).raw(68, 12); }},
        {"DOF too short", [](Writer &w) { w.raw(14, 100); }},
        {"external reference without its end", [](Writer &w) {
             fltw::Rec r(63, 8);
             memset(&r.b[4], 'a', 4);
             w.add(r);
         }},
    };
    for (int mode = 0; mode < 2; mode++) {
        _ksDbProp(6, mode);
        for (const Case &c : cases) {
            Files f;
            Writer w;
            w.header().push().group("house");
            c.body(w);
            const std::string p = f.put("r.flt", w);
            std::string out;
            EXPECT_EQ(f.load("r.flt", &out), nullptr) << c.what;
            EXPECT_EQ(occurrences(out, warn("File format error in : \"" + p + "\"")), 1) << c.what << out;
        }
    }
    _ksDbProp(6, 0);
}

TEST(FltWalk, NestingAndPlacement)
{
    Files f;
    // Deeper than the node stack: refused.
    Writer deep;
    deep.header();
    for (int i = 0; i < 300; i++)
        deep.push();
    const std::string p = f.put("deep.flt", deep);
    std::string out;
    EXPECT_EQ(f.load("deep.flt", &out), nullptr);
    EXPECT_EQ(occurrences(out, warn("File format error in : \"" + p + "\"")), 1) << out;

    // A node before the first push hangs under the root; extra pops are
    // harmless.
    Writer w;
    w.header().group("top").push().group("in").pop().pop().pop();
    f.put("top.flt", w);
    pfNode *r = f.load("top.flt");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(describe(r), "pfGroup\n  pfGroup top\n    pfGroup in\n");
    pfDelete(r);

    // A push followed by an unknown opcode warns; its children stay with
    // the parent. A bounding box there says nothing.
    Writer u;
    u.group("g").push().raw(200, 8).push().group("kid").pop().pop().push().bbox().bboxD().pop();
    f.put("u.flt", file(u));
    r = f.load("u.flt", &out);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(occurrences(out, "Unsupported Bead Opcode : ["), 1) << out;
    EXPECT_EQ(occurrences(out, warn("Unsupported Bead Opcode : [200]")), 1) << out;
    EXPECT_EQ(describe(r), "pfGroup\n  pfGroup g\n    pfGroup kid\n");
    pfDelete(r);
}

// The toolkit's loader registry sends ".flt" files to this reader.
TEST(FltRead, TheRegistryFindsTheReader)
{
    Files f;
    f.put("reg.flt", oneGroup());
    std::string out;
    pfNode *r = nullptr;
    out = loadtest::captureStdout([&] { r = pfdLoadFile(f.path("reg.flt").c_str()); });
    ASSERT_NE(r, nullptr) << out;
    EXPECT_EQ(describe(r), "pfGroup\n  pfGroup house\n    pfGeode roof\n");
    EXPECT_NE(out.find("Reading OpenFlight file: \"" + f.path("reg.flt") + "\""), std::string::npos) << out;
    pfDelete(r);
    pfdFreeLoaders();
}

int inits, exits;
void onInit(void *, void *) { inits++; }
void onExit(void *, void *) { exits++; }

TEST(FltDriver, FailedLoadCallsInitNotExitAndDumpAppends)
{
    Files f;
    _ksAddFltFunc(KSFLT_CB_INIT, 7, onInit, nullptr);
    _ksAddFltFunc(KSFLT_CB_EXIT, 7, onExit, nullptr);
    inits = exits = 0;
    f.putBytes("t.flt", {'x', 'y'});
    EXPECT_EQ(f.load("t.flt"), nullptr);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(exits, 0);
    f.put("a.flt", oneGroup());
    pfNode *a = f.load("a.flt");
    EXPECT_EQ(inits, 2);
    EXPECT_EQ(exits, 1);
    pfDelete(a);
    _ksDelFltFunc(KSFLT_CB_INIT, 0, onInit);
    _ksDelFltFunc(KSFLT_CB_EXIT, 0, onExit);

    // The dump goes to ./ksDump: the first of the process truncates, the
    // later ones append.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(f.dir().path().c_str()), 0);
    { std::ofstream("ksDump") << "old\n"; }
    _ksDbProp(3, 1);
    std::string out;
    pfNode *b = f.load("a.flt", &out);
    pfNode *c = f.load("a.flt");
    _ksDbProp(3, 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(occurrences(out, warn("Loader is dumping scene graph to file,\"ksDump\"")), 1) << out;
    std::ifstream in(f.path("ksDump"));
    std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = f.path("a.flt");
    EXPECT_EQ(dump.find("old"), std::string::npos);
    EXPECT_EQ(dump.rfind("Kestra Flight loader dump: file " + path + "\n\nBEGIN\n", 0), 0u) << dump;
    EXPECT_EQ(occurrences(dump, "\nEND /* " + path + " */\n"), 2) << dump;
    EXPECT_NE(dump.find("house"), std::string::npos);
    pfDelete(b);
    pfDelete(c);
}

} // namespace

} // namespace test_fltread
