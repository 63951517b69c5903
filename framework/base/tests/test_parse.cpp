/*
 * Runs the token reader over temporary files and checks opening, token splitting, comments, quoted
 * strings, long lines read in 384-character pieces, the push-back stack, the paragraph and line
 * helpers, and the verbose echo. The reader keeps one open stream as global state. Each test opens
 * a file, takes tokens until a nonzero code comes back (-6 at the end of input) and then closes
 * it. Tokens are copied into buffers of KS_PARSE_TOKEN_SIZE.
 */
#include "ksbase.h"
#include "ksparse.h"
#include "kstest.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kstest::captureStdout;
using kstest::TextFile;

// Collects every token of text. When end is given, it receives the code that stopped the reading.
std::vector<std::string> tokensOf(const std::string &text, int *end = nullptr)
{
    TextFile f(text);
    std::vector<std::string> toks;
    EXPECT_EQ(_ksParseOpen(f.path()), 0);
    char tok[KS_PARSE_TOKEN_SIZE];
    int r;
    // Reading stops at the first nonzero code, so a cut token (-1) also ends the list.
    while ((r = _ksParseGetToken(tok)) == 0)
        toks.push_back(tok);
    if (end)
        *end = r;
    _ksParseClose();
    return toks;
}

using Toks = std::vector<std::string>;

TEST(KsParse, Tokens)
{
    // The cases show these rules. "//" starts a comment to the line's end even after an opening
    // quote, so "\"a//b\" c" gives only "\"a". A quote inside a word does not start a string. An
    // empty quoted string gives an empty token without its quotes. Blanks, tabs and newlines only
    // separate tokens.
    struct Case {
        const char *text;
        Toks tokens;
    } cases[] = {
        {"speed 10;", {"speed", "10", ";"}},
        {"a{b}", {"a", "{", "b", "}"}},
        {"f(1,2)", {"f", "(", "1", ",", "2", ")"}},
        {"x [*:] ;;", {"x", "[", "*", ":", "]", ";", ";"}},
        {"name \"two words\" ;", {"name", "\"two words\"", ";"}},
        {"word \"\"", {"word", ""}},
        {"size 5 // five\n// all comment\nnext", {"size", "5", "next"}},
        {"  \tindented\t\ttabs  \n\n  x", {"indented", "tabs", "x"}},
        {"a\"b c\"", {"a\"b", "c\""}},
        {"\"a//b\" c\nd", {"\"a", "d"}},
        {"last", {"last"}},
        // An opening quote does not cut a one-character token off the string.
        {"\"(a)\" \"*.flt\" \"{x}\";", {"\"(a)\"", "\"*.flt\"", "\"{x}\"", ";"}},
        // A string left open at a line's end does not make the next line's
        // blanks part of a token.
        {"\"open\n    next line", {"\"open", "next", "line"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int end = 0;
        EXPECT_EQ(tokensOf(c.text, &end), c.tokens);
        EXPECT_EQ(end, -6);
    }
}

// Inside quotes, a backslash followed by n becomes one newline character. Outside quotes, both
// characters stay as written.
TEST(KsParse, NewlineEscapeOnlyInsideQuotes)
{
    EXPECT_EQ(tokensOf("\"a\\nb\" a\\nb"), (Toks{"\"a\nb\"", "a\\nb"}));
}

// An empty file is refused with -1 and a missing one returns its errno. Asking for a token with no
// file open gives the end code -6.
TEST(KsParse, OpenErrors)
{
    TextFile empty("");
    EXPECT_EQ(_ksParseOpen(empty.path()), -1);
    EXPECT_EQ(_ksParseOpen("/nonexistent/dir/file.adf"), ENOENT);
    char tok[KS_PARSE_TOKEN_SIZE];
    EXPECT_EQ(_ksParseGetToken(tok), -6);
}

TEST(KsParse, LongLinesAreReadInPiecesOf384)
{
    // 80 tokens of four characters and a blank: the first piece is
    // characters 0-383, of which 383 are read, so token 76 loses its last
    // character; the rest of the line is a second piece.
    std::string line;
    for (int i = 0; i < 80; i++) {
        char t[8];
        snprintf(t, sizeof t, "t%03d ", i);
        line += t;
    }
    // Each token takes 5 characters, so token 76 starts at 380. Its fourth character sits at 383,
    // the one place in the first piece that is never read.
    ASSERT_EQ(line.size(), 400u);
    TextFile f(line + "\nafter\n");
    ASSERT_EQ(_ksParseOpen(f.path()), 0);
    char tok[KS_PARSE_TOKEN_SIZE];
    std::vector<std::pair<std::string, int>> got;
    while (_ksParseGetToken(tok) == 0)
        got.emplace_back(tok, _ksParseGetLine());
    _ksParseClose();
    ASSERT_EQ(got.size(), 81u);
    EXPECT_EQ(got[75], std::make_pair(std::string("t075"), 1));
    // Its end is only seen at the blank that opens the second piece.
    EXPECT_EQ(got[76], std::make_pair(std::string("t07"), 2));
    EXPECT_EQ(got[77], std::make_pair(std::string("t077"), 2));
    EXPECT_EQ(got[79], std::make_pair(std::string("t079"), 2));
    EXPECT_EQ(got[80], std::make_pair(std::string("after"), 3));
}

// Of 500 characters, 384 come back with -1, then 115 with 0, and then the end code -6.
TEST(KsParse, OverlongTokenIsCutAt384)
{
    const std::string word(500, 'w');
    TextFile f(word);
    ASSERT_EQ(_ksParseOpen(f.path()), 0);
    char tok[KS_PARSE_TOKEN_SIZE];
    EXPECT_EQ(_ksParseGetToken(tok), -1);
    EXPECT_EQ(std::string(tok), std::string(384, 'w'));
    // 383 characters of the first piece and the first of the second made
    // the cut token (the first piece's last character is never read); the
    // second piece's other 115 are the next one.
    EXPECT_EQ(_ksParseGetToken(tok), 0);
    EXPECT_EQ(std::string(tok), std::string(115, 'w'));
    EXPECT_EQ(_ksParseGetToken(tok), -6);
    _ksParseClose();
}

// The first file token is read before any push. The 25 pushes fill the stack, and the 26th is
// refused with -1 and two fatal lines naming the limit. Pushed tokens then come out last first,
// before the file's next token.
TEST(KsParse, PushBackIsLastInFirstOutAndBounded)
{
    TextFile f("file tokens");
    ASSERT_EQ(_ksParseOpen(f.path()), 0);
    char tok[KS_PARSE_TOKEN_SIZE];
    ASSERT_EQ(_ksParseGetToken(tok), 0);
    for (int i = 0; i < 25; i++)
        ASSERT_EQ(_ksParsePushToken(std::to_string(i).c_str()), 0);
    std::string out = captureStdout([] { EXPECT_EQ(_ksParsePushToken("26th"), -1); });
    EXPECT_EQ(out, "=> fatal Cannot push another token on the parser stack\n=> fatal  -> max is 25\n");
    for (int i = 24; i >= 0; i--) {
        ASSERT_EQ(_ksParseGetToken(tok), 0);
        EXPECT_EQ(std::string(tok), std::to_string(i));
    }
    ASSERT_EQ(_ksParseGetToken(tok), 0);
    EXPECT_STREQ(tok, "tokens");
    _ksParseClose();
}

TEST(KsParse, ParagraphAndLineOperations)
{
    char tok[KS_PARSE_TOKEN_SIZE];
    {
        TextFile f("1 { a { b } c } d");
        ASSERT_EQ(_ksParseOpen(f.path()), 0);
        // Takes the leading 1, so the skip starts at the opening brace and passes over the nested
        // pair as well.
        _ksParseGetToken(tok);
        EXPECT_EQ(_ksParseSkipParagraph(), 0);
        _ksParseGetToken(tok);
        EXPECT_STREQ(tok, "d");
    }
    {
        TextFile f("a b \"c d\";\nnext x ; y");
        ASSERT_EQ(_ksParseOpen(f.path()), 0);
        char line[388];
        // ReadLine joins the tokens with tabs up to and including the ";", and keeps the quotes of
        // a quoted word.
        EXPECT_EQ(_ksParseReadLine(line, sizeof line), 0);
        EXPECT_STREQ(line, "a\tb\t\"c d\"\t;");
        EXPECT_EQ(_ksParseReadTillSemi(), 0);
        _ksParseGetToken(tok);
        EXPECT_STREQ(tok, "y");
        // Only the end of the file follows y, so the search for ";" ends with -6.
        EXPECT_EQ(_ksParseReadTillSemi(), -6);
    }
    {
        // A line that does not fit is refused, and reading goes on after its ";".
        TextFile f("alpha beta gamma delta ; after");
        ASSERT_EQ(_ksParseOpen(f.path()), 0);
        // "alpha\tbeta\t" is 11 characters, which with its terminator fills all 12 bytes, so gamma
        // no longer fits and -1 comes back.
        char line[12];
        EXPECT_EQ(_ksParseReadLine(line, sizeof line), -1);
        EXPECT_STREQ(line, "alpha\tbeta\t");
        _ksParseGetToken(tok);
        EXPECT_STREQ(tok, "after");
    }
    {
        TextFile f("p q");
        ASSERT_EQ(_ksParseOpen(f.path()), 0);
        // Prints each remaining token on its own line and returns the end code.
        EXPECT_EQ(captureStdout([] { EXPECT_EQ(_ksParsePrintStream(stdout), -6); }), " -> p\n -> q\n");
    }
    _ksParseClose();
    // Only the character itself is checked, so this works with no file open.
    EXPECT_EQ(_ksParseSingleCharToken('{'), 1);
    EXPECT_EQ(_ksParseSingleCharToken('a'), 0);
    EXPECT_EQ(_ksParseSingleCharToken(0), 0);
}

// The file's bytes come from __kswf__ rather than from a plain write. Opening it must still give
// the tokens of text.
TEST(KsParse, ScrambledFileReadsAsItsText)
{
    const std::string text = "scrambled { x 1 ; }\n";
    TextFile f("");
    int fd = open(f.path(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(__kswf__(fd, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    close(fd);
    ASSERT_EQ(_ksParseOpen(f.path()), 0);
    char tok[KS_PARSE_TOKEN_SIZE];
    Toks toks;
    while (_ksParseGetToken(tok) == 0)
        toks.push_back(tok);
    EXPECT_EQ(toks, (Toks{"scrambled", "{", "x", "1", ";", "}"}));
    _ksParseClose();
}

TEST(KsParse, VerboseEchoesTokens)
{
    TextFile f("a;");
    ASSERT_EQ(_ksParseOpen(f.path()), 0);
    // Level 2 echoes each token as " -> 'tok'". The setting is global, so it is set back to 0
    // before the checks.
    _ksParseSetVerbose(2);
    char tok[KS_PARSE_TOKEN_SIZE];
    std::string out = captureStdout([&] {
        _ksParseGetToken(tok);
        _ksParseGetToken(tok);
    });
    _ksParseSetVerbose(0);
    EXPECT_EQ(out, " -> 'a'\n -> ';'\n");
    _ksParseClose();
}

} // namespace
