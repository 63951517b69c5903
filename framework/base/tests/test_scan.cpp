/*
 * Checks the definition-file scanner. Classes and keywords are registered with handlers and
 * argument types, files are queued and scanned, and each paragraph calls its class handler and
 * then one handler per keyword line with the converted arguments. The handlers here are record, or
 * recordWithNextSlot for pair, and both log a readable call into calls using the token's entry in
 * regs. Each test compares that log and the captured warnings with what it expects. Further tests
 * cover lost-line counts, overlong input, registration limits, queued files and their errors,
 * unclosed paragraphs, the shipped ADFs and their cut copies under both the scanner and adfscan,
 * the unknown-keyword callback and the file-version probe.
 */
#include "adfcuts.h"
#include "ksbase.h"
#include "kstest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kstest::captureStdout;
using kstest::TextFile;
using Strings = std::vector<std::string>;

// Holds the name and argument types a token was registered with, so record can print its
// arguments. regs keeps one per token.
struct Reg {
    std::string name;
    std::vector<int> types;
};
std::map<int, Reg> regs;
Strings calls;
// The last user pointer any handler saw. scan checks that it is the one passed to ksDoScan.
void *seenUser;

// Formats each type so the expected strings can tell types apart: 0.1 as a double prints as
// 0.10000000000000001, a float gets a trailing f and an unsigned value a trailing u.
std::string format(int type, const u_ksArgval &v)
{
    char buf[400];
    switch (type) {
    case KS_ARG_DOUBLE:
        snprintf(buf, sizeof buf, "%.17g", v.d);
        break;
    case KS_ARG_FLOAT:
        snprintf(buf, sizeof buf, "%gf", static_cast<double>(v.f));
        break;
    case KS_ARG_UINT:
        snprintf(buf, sizeof buf, "%uu", v.u);
        break;
    case KS_ARG_STRING:
        snprintf(buf, sizeof buf, "'%s'", v.s);
        break;
    default:
        snprintf(buf, sizeof buf, "%d", v.i);
        break;
    }
    return buf;
}

// Logs the call as name(count: args). The count is the scanner's own, while the arguments printed
// stop at the registered types.
int record(int token, int count, u_ksArgval *args, void *user)
{
    const Reg &r = regs[token];
    std::string s = r.name + "(" + std::to_string(count);
    for (int i = 0; i < count && i < static_cast<int>(r.types.size()); i++)
        s += (i ? ", " : ": ") + format(r.types[i], args[i]);
    calls.push_back(s + ")");
    seenUser = user;
    return 0;
}

// A missing argument reads as integer 0: shows the slot after the last one given.
int recordWithNextSlot(int token, int count, u_ksArgval *args, void *user)
{
    record(token, count, args, user);
    calls.back() += " next=" + std::to_string(args[count].i);
    return 0;
}

// A class takes zero or one argument, and type 0 means none.
void cls(const char *name, int token, int type = 0)
{
    regs[token] = {name, type ? std::vector<int>{type} : std::vector<int>{}};
    if (type) {
        ksAddScanClass(name, token, record, 1, type);
    } else {
        ksAddScanClass(name, token, record, 0);
    }
}

// The number of types passed becomes the declared argument count.
template <typename... T> void kw(const char *c, const char *name, int token, T... types)
{
    regs[token] = {name, {types...}};
    ksAddScanKeyword(c, token, name, record, static_cast<int>(sizeof...(types)), types...);
}

class KsScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ksScanExit followed by _ksInitScan gives each test an empty registry.
        ksScanExit();
        _ksInitScan();
        regs.clear();
        calls.clear();
        cls("system", 1);
        kw("system", "framerate", 10, KS_ARG_FLOAT);
        kw("system", "mpmode", 11, KS_ARG_INT);
        kw("system", "flag", 12, KS_ARG_BOOL);
        kw("system", "mask", 13, KS_ARG_UINT);
        kw("system", "ratio", 14, KS_ARG_DOUBLE);
        // pair logs through recordWithNextSlot to show the slot after its last argument.
        regs[15] = {"pair", {KS_ARG_INT, KS_ARG_INT}};
        ksAddScanKeyword("system", 15, "pair", recordWithNextSlot, 2, KS_ARG_INT, KS_ARG_INT);
        // Type code 3 is accepted at registration but refused when a line using it is scanned.
        kw("system", "odd", 16, 3);
        cls("window", 2, KS_ARG_STRING);
        kw("window", "title", 20, KS_ARG_STRING);
        kw("window", "size", 21, KS_ARG_INT, KS_ARG_INT);
        cls("num", 3, KS_ARG_DOUBLE);
        kw("num", "v", 30, KS_ARG_INT);
        // Level 2 lets the scanner's warnings reach the captured output.
        ksNotifyLevel(2);
    }
    void TearDown() override
    {
        ksNotifyLevel(1);
        ksCloseScan();
        ksScanExit();
        _ksInitScan();
    }

    // Scans the texts as queued files; returns the scan's result, with the
    // messages and the handler calls.
    int scan(const Strings &texts, Strings *messages)
    {
        // The TextFiles stay alive until the scan ends, because their files are read during
        // ksDoScan.
        std::vector<std::unique_ptr<TextFile>> files;
        for (const std::string &t : texts) {
            files.push_back(std::make_unique<TextFile>(t));
            ksAddScanFile(files.back()->path());
        }
        int r = 0;
        int user = 0;
        std::string out = captureStdout([&] { r = ksDoScan(&user); });
        ksCloseScan();
        *messages = kstest::lines(out);
        // seenUser can only be checked if some handler ran.
        if (!calls.empty()) {
            EXPECT_EQ(seenUser, &user);
        }
        return r;
    }
};

TEST_F(KsScan, Paragraphs)
{
    // Worked cases: 0x10 reads as 16 and 010 as octal 8. on, ON and enable give 1, while off and
    // Disable give 0. mask -1 gives 4294967295u, but mpmode 2147483648 is out of range. A missing
    // ";" before "}" warns but the value is still handled.
    struct Case {
        const char *name;
        const char *text;
        Strings calls;
        // A class argument that fails to convert drops the whole paragraph, so num x1 calls
        // nothing. A window given no argument takes "{" itself as its name.
        Strings messages;
        // Every case answers 0, because bad lines are reported through warnings rather than the
        // result.
        int result;
    } cases[] = {
        {"handlers in order", "system { framerate 30 ; mpmode 2 ; }",
         {"system(0)", "framerate(1: 30f)", "mpmode(1: 2)"}, {}, 0},
        {"integer words and bases",
         "system { flag on; flag ON; flag enable; flag off; flag Disable; mpmode 0x10; mpmode 010; mask 0xffffffff; "
         "ratio 0.1; }",
         {"system(0)", "flag(1: 1)", "flag(1: 1)", "flag(1: 1)", "flag(1: 0)", "flag(1: 0)", "mpmode(1: 16)",
          "mpmode(1: 8)", "mask(1: 4294967295u)", "ratio(1: 0.10000000000000001)"},
         {},
         0},
        // A bad line ends its file after its message; the scan still
        // answers 0, as a bad line must not stop the program.
        {"conversion error ends the file", "system { mpmode 12abc ; mpmode 3 ; }\nsystem { mpmode 4; }",
         {"system(0)"}, {"=> warn  Got confused at 'abc' on line 1"}, 0},
        {"float conversion error", "system {\n framerate fast ; }", {"system(0)"},
         {"=> warn  invalid float:'fast', got confused at 'fast' on line 2"}, 0},
        // Integers past 32 bits: the line is left out, the next one read.
        {"integers at the ends of 32 bits",
         "system { mpmode 2147483647 ; mpmode -2147483648 ; mask 4294967295 ; mask -1 ; }",
         {"system(0)", "mpmode(1: 2147483647)", "mpmode(1: -2147483648)", "mask(1: 4294967295u)",
          "mask(1: 4294967295u)"},
         {},
         0},
        {"integers past 32 bits",
         "system { mpmode 4294967297 ; mpmode 2147483648 ;\n mask 4294967296 ; pair 1 0x100000000 ; mpmode 5 ; }",
         {"system(0)", "mpmode(1: 5)"},
         {"=> warn  keyword system.mpmode: '4294967297' is out of range on line 1, line ignored",
          "=> warn  keyword system.mpmode: '2147483648' is out of range on line 1, line ignored",
          "=> warn  keyword system.mask: '4294967296' is out of range on line 2, line ignored",
          "=> warn  keyword system.pair: '0x100000000' is out of range on line 2, line ignored"},
         0},
        {"integer past 32 bits before the brace", "system { mpmode 99999999999999999999 }\nsystem { mpmode 6 ; }",
         {"system(0)", "system(0)", "mpmode(1: 6)"},
         {"=> warn  keyword system.mpmode: '99999999999999999999' is out of range on line 1, line ignored"},
         0},
        {"missing argument", "system { pair 5 ;\n mpmode 6 ; }",
         {"system(0)", "pair(1: 5) next=0", "mpmode(1: 6)"},
         {"=> warn  keyword system.pair needs 2 arguments, there are only 1 on line 1"}, 0},
        {"missing semicolon before the brace", "system { mpmode 7 }\nsystem { mpmode 8 ; }",
         {"system(0)", "mpmode(1: 7)", "system(0)", "mpmode(1: 8)"},
         {"=> warn  warning: line 1 should have a \";\" at the end"}, 0},
        {"unknown class", "bogus { a { b ; } c ; }\nsystem { mpmode 1 ; }", {"system(0)", "mpmode(1: 1)"},
         {"=> warn  Unknown class 'bogus' - ignoring paragraph"}, 0},
        {"unknown keyword", "system { nothing 1 2 ; mpmode 3 ; }", {"system(0)", "mpmode(1: 3)"},
         {"=> warn  Unknown keyword \"nothing\" on line 1 ignoring line"}, 0},
        {"unknown keyword without semicolon stops at the brace", "system { nothing 1 }\nsystem { mpmode 2 ; }",
         {"system(0)", "system(0)", "mpmode(1: 2)"},
         {"=> warn  Unknown keyword \"nothing\" on line 1 ignoring line"}, 0},
        {"quoted class argument", "window \"main win\" { title \"A title\" ; size 640 480 ; }",
         {"window(1: 'main win')", "title(1: 'A title')", "size(2: 640, 480)"}, {}, 0},
        {"class without argument given one", "system sys1 { mpmode 2 ; }", {"system(0)", "mpmode(1: 2)"},
         {"=> warn  syntax error: expected \"{\" on line 1", "=> warn   -> Class had name, ignoring"}, 0},
        {"class argument missing", "window { title x ; }", {"window(1: '{')", "title(1: 'x')"},
         {"=> warn  Class should have an argument not a \"{\""}, 0},
        {"class argument conversion error", "num x1 { v 1 ; }", {},
         {"=> warn  invalid double:'x1', got confused at 'x1' on line 1"}, 0},
        {"class argument converted", "num 2.5 { v 1 ; }", {"num(1: 2.5)", "v(1: 1)"}, {}, 0},
        {"unknown type code", "system { odd 1 ; }", {"system(0)"},
         {"=> warn  Don't know how to scan this keyword type: 3 in keyword 'odd'"}, 0},
        {"empty string", "window w { title \"\" ; }", {"window(1: 'w')", "title(1: '')"}, {}, 0},
    };
    // All cases share one test, so the global calls log is cleared before each.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        Strings messages;
        EXPECT_EQ(scan({c.text}, &messages), c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(messages, c.messages);
    }
}

// The scan goes on past a bad line, but a caller that needs the whole
// definition learns that values were lost.
TEST_F(KsScan, LinesWhoseValuesWereLostAreCounted)
{
    // Unknown keywords and missing arguments add nothing to the count. Each failed conversion or
    // out-of-range integer adds one line.
    const struct {
        const char *text;
        int bad;
    } cases[] = {
        {"system { mpmode 2 ; nothing 1 ; }\nbogus { a ; }", 0},
        {"system { pair 5 ; mpmode 7 }", 0},
        {"system { mpmode 12abc ; }", 1},
        {"system { framerate fast ; }", 1},
        {"system { mpmode 4294967297 ; mask 4294967296 ; }", 2},
        {"num x1 { v 1 ; }", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Strings messages;
        EXPECT_EQ(scan({c.text}, &messages), 0);
        // The count restarts with each scan: the fourth case gives 1, not 2, after the third
        // case's 1.
        EXPECT_EQ(_ksScanBadLines(), c.bad);
    }
    Strings messages;
    // Two queued files with one bad line each give 2, so the count covers every file of one scan.
    EXPECT_EQ(scan({"system { mpmode " + std::string(390, '1') + " ; }", "system { mpmode 1x ; }"}, &messages), 0);
    EXPECT_EQ(_ksScanBadLines(), 2);
}

TEST_F(KsScan, OverlongInputIsCutOrRefused)
{
    // A quoted string longer than a pool slot is cut to 256 characters.
    Strings messages;
    const std::string longText(300, 'x');
    // 300 quoted characters: 256 reach the handler, and a warning names the line.
    EXPECT_EQ(scan({"window w { title \"" + longText + "\" ; }"}, &messages), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "title(1: '" + std::string(256, 'x') + "')");
    EXPECT_EQ(messages, Strings{"=> warn  String argument longer than 256 characters cut on line 1"});
    // A token past 384 characters ends the file after its message.
    calls.clear();
    EXPECT_EQ(scan({"system { mpmode " + std::string(390, '1') + " ; }"}, &messages), 0);
    EXPECT_EQ(calls, Strings{"system(0)"});
    // (The line is longer than one piece: the token's end lies in the second.)
    EXPECT_EQ(messages, Strings{"=> warn  Token too long on line 2"});
}

TEST_F(KsScan, RegistrationRules)
{
    std::string out = captureStdout([] {
        // A class with more than one argument is refused with -1, and a keyword for an unknown
        // class with -3.
        EXPECT_EQ(ksAddScanClass("two", 5, record, 2, KS_ARG_INT, KS_ARG_INT), -1);
        EXPECT_EQ(ksAddScanKeyword("nope", 5, "k", record, 0), -3);
    });
    EXPECT_EQ(kstest::lines(out), (Strings{"=> warn  Classes may only have zero or one arguments",
                                           "=> warn  csAddScanKeyword : class name not found: nope"}));
    // Twenty declared arguments are kept as fourteen.
    regs[40] = {"many", std::vector<int>(14, KS_ARG_INT)};
    out = captureStdout([] {
        // Twenty type codes are passed. Fourteen are kept, with a warning, and the handler later
        // gets a count of 14.
        ksAddScanKeyword("system", 40, "many", record, 20, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6);
    });
    EXPECT_EQ(out, "=> warn  csAddScanKeyword: Too many arguments for keyword: \"many\"\n");
    // A second handler on a keyword runs after the first, with its own token.
    regs[41] = {"mpmode again", {KS_ARG_INT}};
    // This second handler for mpmode runs after the first, under its own token 41.
    ksAddScanKeyword("system", 41, "mpmode", record, 1, KS_ARG_FLOAT);
    Strings messages;
    EXPECT_EQ(scan({"system { many 1 2 3 4 5 6 7 8 9 10 11 12 13 14 ; mpmode 3 ; }"}, &messages), 0);
    EXPECT_EQ(calls, (Strings{"system(0)", "many(14: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)", "mpmode(1: 3)",
                              "mpmode again(1: 3)"}));
    EXPECT_TRUE(messages.empty());

    // Both system keywords lead to the same class, and a keyword of another class gives null. The
    // count for mpmode stays 1 despite its second handler.
    EXPECT_EQ(_ksGetScanKeywordClass("system", "mpmode"), _ksGetScanKeywordClass("system", "flag"));
    EXPECT_NE(_ksGetScanKeywordClass("system", "mpmode"), nullptr);
    EXPECT_EQ(_ksGetScanKeywordClass("system", "title"), nullptr);
    EXPECT_EQ(_ksScanKeywordCount(_ksGetScanKeywordClass("system", "mpmode"), "mpmode"), 1);
    EXPECT_EQ(_ksScanKeywordCount(nullptr, "mpmode"), 0);

    // After ksScanExit, every registration and scan is refused with -4 and a warning. TearDown
    // initialises the scanner again.
    ksScanExit();
    out = captureStdout([] {
        EXPECT_EQ(ksAddScanClass("x", 1, record, 0), -4);
        EXPECT_EQ(ksAddScanKeyword("x", 1, "k", record, 0), -4);
        EXPECT_EQ(ksDoScan(nullptr), -4);
    });
    EXPECT_EQ(kstest::lines(out), (Strings{"=> warn  csAddScanClass : scanner not initialized",
                                           "=> warn  csAddScanKeyword : scanner not initialized",
                                           "=> warn  csDoScan : scanner not initialized"}));
}

TEST_F(KsScan, QueuedFiles)
{
    Strings messages;
    // A bad line ends its file; the next file is still read and the scan
    // answers 0: the line's message has said what was wrong.
    EXPECT_EQ(scan({"system { mpmode x ; mpmode 1 ; }", "system { mpmode 2 ; }"}, &messages), 0);
    EXPECT_EQ(calls, (Strings{"system(0)", "system(0)", "mpmode(1: 2)"}));
    EXPECT_EQ(messages, Strings{"=> warn  Got confused at 'x' on line 1"});
    calls.clear();
    // A file that cannot be read (empty, or a folder) answers -1.
    TextFile empty("");
    // An empty file and a folder each answer -1, and no handler runs.
    ksAddScanFile(empty.path());
    EXPECT_EQ(ksDoScan(nullptr), -1);
    ksCloseScan();
    pftest::TempDir dir;
    ksAddScanFile(dir.path().c_str());
    EXPECT_EQ(ksDoScan(nullptr), -1);
    ksCloseScan();
    EXPECT_TRUE(calls.empty());
    // A file that cannot be opened stops the scan with its error.
    ksAddScanFile("/nonexistent/first.adf");
    TextFile second("system { mpmode 2 ; }");
    ksAddScanFile(second.path());
    EXPECT_EQ(ksDoScan(nullptr), ENOENT);
    EXPECT_TRUE(calls.empty());
    ksCloseScan();
    // After ksCloseScan, a further ksDoScan answers 0.
    EXPECT_EQ(ksDoScan(nullptr), 0);
}

// The ADFs the project ships with its programs.
std::vector<std::string> shippedAdfs()
{
    // The files are sorted so they run in the same order each time. At least nine are expected.
    std::vector<std::string> shipped;
    for (const char *dir : {"/demos/data", "/demos/dis"})
        for (const auto &e : std::filesystem::directory_iterator(std::string(KS_SOURCE_DIR) + dir))
            if (e.path().extension() == ".adf")
                shipped.push_back(e.path().string());
    std::sort(shipped.begin(), shipped.end());
    EXPECT_GE(shipped.size(), 9u);
    return shipped;
}

// A file whose paragraphs do not close (cut off, a brace left out or one
// too many) is not a definition: the scan stops with -6 and says where the
// broken paragraph began. What came before it has been handled.
TEST_F(KsScan, UnclosedParagraphsStopTheScanAndNameTheirLine)
{
    // Each case holds the broken text, the calls made before the scan stopped, and the message
    // text that follows the quoted path, left empty where the message is checked separately below.
    const struct {
        const char *what;
        std::string text;
        Strings calls;
        std::string message; // after the path
    } cases[] = {
        {"end inside a paragraph", "system { mpmode 1 ;", {"system(0)", "mpmode(1: 1)"},
         " ends inside the paragraph \"system\" begun on line 1"},
        {"end inside a paragraph's head", "system { }\n\nwindow \"w\"", {"system(0)"},
         " ends inside the paragraph \"window\" begun on line 3"},
        {"end inside a quoted word", "system { mpmode 1 ; }\nwindow \"w\" {\n title \"A ti",
         {"system(0)", "mpmode(1: 1)", "window(1: 'w')"},
         " ends inside a quoted word, in the paragraph \"window\" begun on line 2"},
        {"end inside a quoted paragraph name", "system { }\nwindow \"ma", {"system(0)"},
         " ends inside a quoted word, in the paragraph \"window\" begun on line 2"},
        {"end inside an unknown paragraph", "bogus {\n a { b ; }\n", {},
         " ends inside the paragraph \"bogus\" begun on line 1"},
        {"end after a missing brace", "system sys1 mpmode 2 ;", {"system(0)"},
         " ends inside the paragraph \"system\" begun on line 1"},
        {"a paragraph's brace left out",
         "system {\n mpmode 1 ;\nwindow \"w\" { title \"t\" ; }\nsystem { mpmode 2 ; }",
         {"system(0)", "mpmode(1: 1)"},
         ""},
        {"a brace too many", "system { mpmode 1 ; }\n}\nsystem { mpmode 2 ; }", {"system(0)", "mpmode(1: 1)"}, ""},
    };
    // Each broken file is followed by a good one whose mpmode 9 never appears in calls, so -6
    // stops the whole scan, not just the file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        TextFile f(c.text);
        const std::string path = f.path();
        ksAddScanFile(f.path());
        TextFile next("system { mpmode 9 ; }");
        ksAddScanFile(next.path());
        int r = 0;
        const std::string out = captureStdout([&] { r = ksDoScan(nullptr); });
        ksCloseScan();
        EXPECT_EQ(r, -6) << out;
        EXPECT_EQ(calls, c.calls) << out;
        // The two brace cases have their own wording, checked after the loop.
        if (!c.message.empty()) {
            EXPECT_NE(out.find("=> fatal ksDoScan: \"" + path + "\"" + c.message + "\n"), std::string::npos) << out;
        }
    }
    // The two brace cases name the brace's line and the paragraph.
    Strings messages;
    TextFile left("system {\n mpmode 1 ;\nwindow \"w\" { title \"t\" ; }\n");
    ksAddScanFile(left.path());
    std::string out = captureStdout([] { EXPECT_EQ(ksDoScan(nullptr), -6); });
    ksCloseScan();
    EXPECT_NE(out.find("=> fatal ksDoScan: unbalanced \"{\" on line 3 of \"" + std::string(left.path()) +
                       "\": the paragraph \"system\" begun on line 1 is not closed\n"),
              std::string::npos)
        << out;
    TextFile extra("system { }\n\n }\n");
    ksAddScanFile(extra.path());
    out = captureStdout([] { EXPECT_EQ(ksDoScan(nullptr), -6); });
    ksCloseScan();
    EXPECT_NE(out.find("=> fatal ksDoScan: unbalanced \"}\" on line 3 of \"" + std::string(extra.path()) +
                       "\": it closes no paragraph\n"),
              std::string::npos)
        << out;
}

// The project's own ADFs: every one scans whole, and each of its broken
// copies is refused with its file and the line of the broken paragraph.
TEST_F(KsScan, ShippedAdfsScanWholeAndTheirBrokenCopiesAreRefused)
{
    // The broken copies are written to a temporary folder, away from the shipped files.
    pftest::TempDir dir;
    for (const std::string &adf : shippedAdfs()) {
        SCOPED_TRACE(adf);
        std::ifstream in(adf);
        std::stringstream text;
        text << in.rdbuf();
        ksAddScanFile(adf.c_str());
        int r = 0;
        std::string out = captureStdout([&] { r = ksDoScan(nullptr); });
        ksCloseScan();
        EXPECT_EQ(r, 0) << out;
        // A whole scan loses no lines and prints no fatal message.
        EXPECT_EQ(_ksScanBadLines(), 0) << out;
        EXPECT_EQ(out.find("=> fatal"), std::string::npos) << out;

        const std::vector<adfcuts::Cut> cuts = adfcuts::cutsOf(text.str());
        // At least three cuts are expected per file, and four when the file contains a quote.
        ASSERT_GE(cuts.size(), text.str().find('"') == std::string::npos ? 3u : 4u);
        // The copy keeps the shipped file's name, and the report must name that copy.
        const std::string copy = dir.path() + "/" + std::filesystem::path(adf).filename().string();
        for (const adfcuts::Cut &c : cuts) {
            SCOPED_TRACE(c.what);
            std::ofstream(copy, std::ios::trunc) << c.text;
            ksAddScanFile(copy.c_str());
            out = captureStdout([&] { r = ksDoScan(nullptr); });
            ksCloseScan();
            EXPECT_EQ(r, -6) << out;
            EXPECT_TRUE(adfcuts::reported(out, c, copy)) << c.classWord << " " << c.line << "\n" << out;
        }
    }
}

// adfscan reads each of the project's ADFs whole (those of the programs
// and the fuzz harnesses' seeds), with the argument types the framework
// gives its keywords, and refuses a cut-off copy with the file and line.
TEST(AdfScan, ShippedAdfsScanClean)
{
    std::vector<std::string> all = shippedAdfs();
    // Adds the fuzz seeds: .adf files whose names begin with "seed-" anywhere under framework and
    // sound.
    for (const char *top : {"/framework", "/sound"})
        for (const auto &e : std::filesystem::recursive_directory_iterator(std::string(KS_SOURCE_DIR) + top))
            if (e.path().extension() == ".adf" && e.path().filename().string().rfind("seed-", 0) == 0)
                all.push_back(e.path().string());
    EXPECT_GE(all.size(), 20u);
    for (const std::string &adf : all) {
        SCOPED_TRACE(adf);
        // The echo appends the shell's exit status, so one output string holds both the report and
        // the status.
        const std::string out = pftest::commandOutput(std::string(ADFSCAN) + " " + adf + "; echo status $?");
        // adfscan ends with its scan result and lost-line count, followed here by the status line.
        EXPECT_NE(out.find("scan result 0, 0 lines lost\nstatus 0\n"), std::string::npos) << out;
        for (const char *fault : {"confused", "invalid", "out of range", "too long", "=> fatal"})
            EXPECT_EQ(out.find(fault), std::string::npos) << fault << "\n" << out;
    }
    pftest::TempDir dir;
    for (const std::string &adf : shippedAdfs()) {
        SCOPED_TRACE(adf);
        std::ifstream in(adf);
        std::stringstream text;
        text << in.rdbuf();
        // Only the first cut of each file is used. adfscan must report it and exit with status 1.
        const adfcuts::Cut cut = adfcuts::cutsOf(text.str()).at(0);
        const std::string copy = dir.path() + "/cut.adf";
        std::ofstream(copy, std::ios::trunc) << cut.text;
        const std::string out = pftest::commandOutput(std::string(ADFSCAN) + " " + copy + "; echo status $?");
        EXPECT_TRUE(adfcuts::reported(out, cut, copy)) << out;
        EXPECT_NE(out.find("status 1\n"), std::string::npos) << out;
    }
    // The framework's system paragraph, as the framework reads it.
    const std::string out =
        pftest::commandOutput(std::string(ADFSCAN) + " " + KS_SOURCE_DIR + "/demos/data/ks_demo.adf");
    // adfscan prints each handler call with its class.keyword, its count and its typed arguments.
    for (const char *call : {"call system.phase count 1 [string \"lock\"]",
                             "call system.notify count 1 [string \"warn\"]",
                             "call observer.position count 3 [double 0] [double -20] [double 2]"})
        EXPECT_NE(out.find(call), std::string::npos) << call << "\n" << out;
}

TEST_F(KsScan, UnknownKeywordsGoToTheCallbackWhenOneIsInstalled)
{
    struct Seen {
        Strings args;
    } seen;
    // A lambda without captures, registered with &seen as the user pointer passed back to it on
    // each call.
    _ksAddBadScanKeyCb(
        [](const char *c, const char *k, const char *text, void *user) {
            static_cast<Seen *>(user)->args = {c, k, text};
        },
        &seen);
    Strings messages;
    EXPECT_EQ(scan({"system { nothing 1 \"a b\" ; mpmode 3 ; }"}, &messages), 0);
    // The callback gets the class, the keyword and the rest of the line joined by tabs, including
    // its ";". No warning is printed, and the scan goes on to mpmode.
    EXPECT_EQ(seen.args, (Strings{"system", "nothing", "1\t\"a b\"\t;"}));
    EXPECT_EQ(calls, (Strings{"system(0)", "mpmode(1: 3)"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(KsScan, FileVersion)
{
    // define after #include lines, or at the start, gives 1. #include lines followed by another
    // word give 2. #include alone, or only blanks, gives 0.
    struct Case {
        const char *text;
        int version;
    } cases[] = {
        {"#include base.adf define", 1},
        {"// old style\n#include a.adf\n#include b.adf\nsystem { }", 2},
        {"define system", 1},
        {"#include", 0},
        {"   \n", 0},
    };
    for (const Case &c : cases) {
        TextFile f(c.text);
        EXPECT_EQ(ksGetAdfFileVersion(f.path(), nullptr), c.version) << c.text;
    }
    std::string hundred;
    for (int i = 0; i < 100; i++)
        hundred += "#include x\n";
    // A hundred #include lines before define give 0.
    TextFile many(hundred + "define");
    EXPECT_EQ(ksGetAdfFileVersion(many.path(), nullptr), 0);
    // A missing file answers 0, with a warning that gives the error number and the path.
    std::string out = captureStdout([] { EXPECT_EQ(ksGetAdfFileVersion("/nonexistent/v.adf", nullptr), 0); });
    EXPECT_EQ(out, "=> warn  ERROR 2 opening '/nonexistent/v.adf'\n");
}

} // namespace
