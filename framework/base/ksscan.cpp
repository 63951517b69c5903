// The ADF scanner: classes and keywords register with typed arguments and
// handlers; queued files are read paragraph by paragraph into them.
#include "ksbase.h"
#include "kslist.h"
#include "ksparse.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kNameSize = 388;
constexpr int kPoolStrings = 256;
constexpr int kPoolChars = 256;
constexpr int kEndsParagraph = 1; // a keyword line whose missing ";" was the "}"
constexpr int kOutOfRange = 2;    // an integer argument past 32 bits
constexpr int kStrayBrace = 3;    // a "{" inside a paragraph: the "}" before it is missing
constexpr int kEndOfData = -6;    // the tokenizer's end of the data

struct Handler {
    int token;
    ksScanFunc fn;
};

struct Keyword {
    char name[kNameSize];
    ksList *handlers;
    int argc;
    int types[KS_SCAN_MAX_ARGS];
};

struct ScanState {
    ksList *files;
    ksList *classes;
    ksBadScanKeyFunc bad;
    void *badUser;
    int badLines; // of the last ksDoScan: lines whose values were lost
};

ScanState *state;
// The token read last was a quoted word left open: its line ended before
// its closing quote.
bool lastOpenQuote;
u_ksArgval args[KS_SCAN_MAX_ARGS];
char pool[kPoolStrings][kPoolChars + 1];
int poolNext;

void copyName(char *dst, const char *src)
{
    const size_t n = src ? strnlen(src, kNameSize - 1) : 0;
    memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

void readTypes(int *types, int n, va_list ap)
{
    for (int i = 0; i < KS_SCAN_MAX_ARGS; i++)
        types[i] = i < n ? va_arg(ap, int) : 0;
}

void addHandler(ksList *list, int token, ksScanFunc fn)
{
    auto *h = new Handler{token, fn};
    list->add(h);
}

void callHandlers(ksList *handlers, int count, void *user)
{
    for (int i = 0; i < handlers->getNum(); i++) {
        auto *h = static_cast<Handler *>((*handlers)[i]);
        if (h->fn)
            h->fn(h->token, count, args, user);
    }
}

// A copy of a string argument in the pool. Slots hold 256 characters;
// a longer quoted string is cut rather than written past its slot.
char *poolCopy(const char *s)
{
    if (poolNext >= kPoolStrings)
        poolNext = kPoolStrings - 1;
    char *dst = pool[poolNext++];
    size_t n = strlen(s);
    if (n > static_cast<size_t>(kPoolChars)) {
        ksNotify(KS_NFY_WARN, 0, "String argument longer than %d characters cut on line %d", kPoolChars,
                 _ksParseGetLine());
        n = kPoolChars;
    }
    memcpy(dst, s, n);
    dst[n] = '\0';
    return dst;
}

int nextToken(char *tok)
{
    int r = _ksParseGetToken(tok);
    if (r == -1) {
        ksNotify(KS_NFY_WARN, 0, "Token too long on line %d", _ksParseGetLine());
        state->badLines++;
    }
    if (r == 0) {
        const size_t n = strlen(tok);
        lastOpenQuote = tok[0] == '"' && (n < 2 || tok[n - 1] != '"');
    }
    return r;
}

bool isWord(const char *tok, const char *word)
{
    return strcmp(tok, word) == 0;
}

// The C integer conversions as a 32-bit program makes them: a value that
// does not fit 32 bits is out of range rather than wrapped round. 0, -1
// with `end` at the text that is not part of the number, or kOutOfRange.
int toInt32(const char *tok, int32_t *out, char **end)
{
    errno = 0;
    const long long v = strtoll(tok, end, 0);
    if (**end)
        return -1;
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return kOutOfRange;
    *out = static_cast<int32_t>(v);
    return 0;
}

// An unsigned number may carry a minus sign, as the C conversion allows;
// it then stands for the 32-bit complement of its magnitude.
int toUint32(const char *tok, uint32_t *out, char **end)
{
    errno = 0;
    const unsigned long long v = strtoull(tok, end, 0);
    if (**end)
        return -1;
    const char *p = tok;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    const bool minus = *p == '-';
    const unsigned long long magnitude = minus ? 0ULL - v : v;
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return kOutOfRange;
    *out = minus ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
    return 0;
}

// The argument of a paragraph head: numbers only by the C conversions.
int convertClassArg(int type, const char *tok)
{
    char *end = nullptr;
    const char *what = nullptr;
    switch (type) {
    case KS_ARG_DOUBLE:
        args[0].d = strtod(tok, &end);
        what = "invalid double";
        break;
    case KS_ARG_FLOAT:
        args[0].f = static_cast<float>(strtod(tok, &end));
        what = "invalid float";
        break;
    case KS_ARG_INT:
    case KS_ARG_BOOL:
    case KS_ARG_UINT: {
        what = type == KS_ARG_UINT ? "invalid unsigned integer" : "invalid integer";
        const int r = type == KS_ARG_UINT ? toUint32(tok, &args[0].u, &end) : toInt32(tok, &args[0].i, &end);
        if (r == kOutOfRange) {
            ksNotify(KS_NFY_WARN, 0, "%s:'%s' is out of range on line %d", what, tok, _ksParseGetLine());
            return -1;
        }
        break;
    }
    case KS_ARG_STRING:
        args[0].s = poolCopy(tok);
        return 0;
    default:
        return 0;
    }
    if (*end) {
        ksNotify(KS_NFY_WARN, 0, "%s:'%s', got confused at '%s' on line %d", what, tok, end, _ksParseGetLine());
        return -1;
    }
    return 0;
}

int convertKeywordArg(const Keyword *kw, int i, char *tok)
{
    char *end = nullptr;
    switch (kw->types[i]) {
    case KS_ARG_DOUBLE:
        args[i].d = strtod(tok, &end);
        break;
    case KS_ARG_FLOAT:
        args[i].f = static_cast<float>(strtod(tok, &end));
        if (*end) {
            ksNotify(KS_NFY_WARN, 0, "invalid float:'%s', got confused at '%s' on line %d", tok, end,
                     _ksParseGetLine());
            return -1;
        }
        return 0;
    case KS_ARG_INT:
    case KS_ARG_BOOL:
        if (STREQ(tok, "on") || STREQ(tok, "enable")) {
            args[i].i = 1;
            return 0;
        }
        if (STREQ(tok, "off") || STREQ(tok, "disable")) {
            args[i].i = 0;
            return 0;
        }
        if (toInt32(tok, &args[i].i, &end) == kOutOfRange)
            return kOutOfRange;
        break;
    case KS_ARG_UINT:
        if (toUint32(tok, &args[i].u, &end) == kOutOfRange)
            return kOutOfRange;
        break;
    case KS_ARG_STRING:
        if (ksHasQuotes(tok))
            ksRemoveQuotes(tok);
        args[i].s = poolCopy(tok);
        return 0;
    default:
        ksNotify(KS_NFY_WARN, 0, "Don't know how to scan this keyword type: %d in keyword '%s'", kw->types[i],
                 kw->name);
        return -1;
    }
    if (*end) {
        ksNotify(KS_NFY_WARN, 0, "Got confused at '%s' on line %d", end, _ksParseGetLine());
        return -1;
    }
    return 0;
}
} // namespace

struct ksScanClass {
    char name[kNameSize];
    ksList *handlers;
    ksList *keywords;
    int argc;
    int types[KS_SCAN_MAX_ARGS];
};

namespace {
ksScanClass *findClass(const char *name)
{
    for (int i = 0; i < state->classes->getNum(); i++) {
        auto *c = static_cast<ksScanClass *>((*state->classes)[i]);
        if (strcmp(c->name, name) == 0)
            return c;
    }
    return nullptr;
}

Keyword *findKeyword(const ksScanClass *cls, const char *name)
{
    if (!cls)
        return nullptr;
    for (int i = 0; i < cls->keywords->getNum(); i++) {
        auto *k = static_cast<Keyword *>((*cls->keywords)[i]);
        if (strcmp(k->name, name) == 0)
            return k;
    }
    return nullptr;
}

// Reads the rest of a keyword line: 0 after its ";", kEndsParagraph when
// a "}" stands in its place, kStrayBrace at a "{", or a token error.
int skipLine(char *tok)
{
    for (;;) {
        int r = nextToken(tok);
        if (r != 0)
            return r;
        if (isWord(tok, ";"))
            return 0;
        if (isWord(tok, "}"))
            return kEndsParagraph;
        if (isWord(tok, "{"))
            return kStrayBrace;
    }
}

// The rest of an unknown keyword's line as text, its tokens joined by
// tabs up to and including the ";" (cut to fit `size`); the line ends as
// skipLine's does.
int readLine(char *text, size_t size)
{
    char tok[KS_PARSE_TOKEN_SIZE];
    size_t used = 0;
    text[0] = '\0';
    for (;;) {
        int r = nextToken(tok);
        if (r != 0)
            return r;
        if (isWord(tok, "}"))
            return kEndsParagraph;
        if (isWord(tok, "{"))
            return kStrayBrace;
        const bool semi = isWord(tok, ";");
        const size_t n = strlen(tok);
        if (used + n + 1 < size) {
            memcpy(text + used, tok, n);
            used += n;
            if (!semi)
                text[used++] = '\t';
            text[used] = '\0';
        }
        if (semi)
            return 0;
    }
}

// Skips a paragraph whose class is not known: up to the "}" that closes
// the first "{" (nested ones included), or the first "}" before any "{".
// 0, or kEndOfData when the file ends before the paragraph closes.
int skipParagraph()
{
    char tok[KS_PARSE_TOKEN_SIZE];
    int depth = 0;
    for (;;) {
        int r = nextToken(tok);
        if (r == kEndOfData)
            return r;
        if (r != 0)
            continue;
        if (isWord(tok, "{")) {
            depth++;
        } else if (isWord(tok, "}")) {
            if (--depth <= 0)
                return 0;
        }
    }
}

int scanKeywordLine(const ksScanClass *cls, const char *keyword, void *user)
{
    poolNext = 0;
    char tok[KS_PARSE_TOKEN_SIZE];
    Keyword *kw = findKeyword(cls, keyword);
    if (!kw) {
        if (state->bad) {
            char text[kNameSize];
            const int r = readLine(text, sizeof text);
            if (r != 0 && r != kEndsParagraph)
                return r;
            state->bad(cls->name, keyword, text, state->badUser);
            return r;
        }
        ksNotify(KS_NFY_WARN, 0, "Unknown keyword \"%s\" on line %d ignoring line", keyword, _ksParseGetLine());
        // A missing ";" must not swallow the end of the paragraph.
        return skipLine(tok);
    }
    for (int i = 0; i < kw->argc; i++) {
        int r = nextToken(tok);
        if (r != 0)
            return r;
        if (isWord(tok, "{"))
            return kStrayBrace;
        if (isWord(tok, ";")) {
            ksNotify(KS_NFY_WARN, 0, "keyword %s.%s needs %d arguments, there are only %d on line %d", cls->name,
                     kw->name, kw->argc, i, _ksParseGetLine());
            for (int j = i; j < KS_SCAN_MAX_ARGS; j++)
                memset(&args[j], 0, sizeof args[j]);
            callHandlers(kw->handlers, i, user);
            return 0;
        }
        const int c = convertKeywordArg(kw, i, tok);
        if (c == kOutOfRange) {
            // The line is not applied: what it would have set keeps its value.
            ksNotify(KS_NFY_WARN, 0, "keyword %s.%s: '%s' is out of range on line %d, line ignored", cls->name,
                     kw->name, tok, _ksParseGetLine());
            state->badLines++;
            return skipLine(tok);
        }
        if (c != 0) {
            state->badLines++;
            return -1;
        }
    }
    int r = nextToken(tok);
    if (r != 0)
        return r;
    if (isWord(tok, "{"))
        return kStrayBrace;
    bool brace = false;
    if (!isWord(tok, ";")) {
        ksNotify(KS_NFY_WARN, 0, "warning: line %d should have a \";\" at the end", _ksParseGetLine());
        brace = isWord(tok, "}");
    }
    callHandlers(kw->handlers, kw->argc, user);
    return brace ? kEndsParagraph : 0;
}

int scanParagraph(ksScanClass *cls, void *user)
{
    poolNext = 0;
    char tok[KS_PARSE_TOKEN_SIZE];
    int r = nextToken(tok);
    if (r != 0)
        return r;
    if (ksHasQuotes(tok))
        ksRemoveQuotes(tok);
    if (cls->argc == 1) {
        const bool brace = isWord(tok, "{");
        if (convertClassArg(cls->types[0], tok) != 0) {
            state->badLines++;
            return -1;
        }
        if (!brace) {
            r = nextToken(tok);
            if (r != 0)
                return r;
        } else {
            ksNotify(KS_NFY_WARN, 0, "Class should have an argument not a \"%s\"", tok);
        }
    } else {
        args[0].i = 0;
    }
    callHandlers(cls->handlers, cls->argc, user);
    if (!isWord(tok, "{")) {
        ksNotify(KS_NFY_WARN, 0, "syntax error: expected \"{\" on line %d", _ksParseGetLine());
        r = nextToken(tok);
        if (r != 0)
            return r;
        if (isWord(tok, "{")) {
            ksNotify(KS_NFY_WARN, 0, " -> Class had name, ignoring");
        } else {
            ksNotify(KS_NFY_WARN, 0, " -> Skipping paragraph");
            return skipParagraph();
        }
    }
    for (;;) {
        r = nextToken(tok);
        if (r != 0)
            return r;
        if (isWord(tok, "}"))
            return 0;
        if (isWord(tok, "{"))
            return kStrayBrace;
        int line = scanKeywordLine(cls, tok, user);
        if (line == kEndsParagraph)
            return 0;
        if (line != 0)
            return line;
    }
}

// Says why a file's paragraphs do not close, naming the file and the line
// where the paragraph began.
void reportUnclosed(const char *path, int result, const char *classWord, int begun)
{
    if (result == kStrayBrace)
        ksNotify(KS_NFY_FATAL, 0,
                 "ksDoScan: unbalanced \"{\" on line %d of \"%s\": the paragraph \"%s\" begun on line %d is not "
                 "closed",
                 _ksParseGetLine(), path, classWord, begun);
    else if (lastOpenQuote)
        ksNotify(KS_NFY_FATAL, 0,
                 "ksDoScan: \"%s\" ends inside a quoted word, in the paragraph \"%s\" begun on line %d", path,
                 classWord, begun);
    else
        ksNotify(KS_NFY_FATAL, 0, "ksDoScan: \"%s\" ends inside the paragraph \"%s\" begun on line %d", path,
                 classWord, begun);
}

// Scans one file; returns its open error, kEndOfData when its paragraphs
// do not close (it ends inside one, or a brace opens or closes none), else
// 0. A conversion error (or an over-long token) ends the file early after
// its message.
int scanFile(const char *path, void *user)
{
    int r = _ksParseOpen(path);
    if (r != 0)
        return r;
    lastOpenQuote = false;
    char tok[KS_PARSE_TOKEN_SIZE];
    char classWord[KS_PARSE_TOKEN_SIZE];
    int result = 0;
    for (;;) {
        if (nextToken(tok) != 0)
            break;
        const int begun = _ksParseGetLine();
        if (isWord(tok, "{") || isWord(tok, "}")) {
            if (isWord(tok, "}"))
                ksNotify(KS_NFY_FATAL, 0, "ksDoScan: unbalanced \"}\" on line %d of \"%s\": it closes no paragraph",
                         begun, path);
            else
                ksNotify(KS_NFY_FATAL, 0,
                         "ksDoScan: unbalanced \"{\" on line %d of \"%s\": a paragraph without a class word", begun,
                         path);
            result = kEndOfData;
            break;
        }
        snprintf(classWord, sizeof classWord, "%s", tok);
        if (ksScanClass *cls = findClass(tok)) {
            r = scanParagraph(cls, user);
        } else {
            ksNotify(KS_NFY_WARN, 0, "Unknown class '%s' - ignoring paragraph", tok);
            r = skipParagraph();
        }
        if (r == kEndOfData || r == kStrayBrace) {
            reportUnclosed(path, r, classWord, begun);
            result = kEndOfData;
            break;
        }
        if (r != 0)
            break;
    }
    _ksParseClose();
    return result;
}

bool ready(const char *who)
{
    if (state)
        return true;
    ksNotify(KS_NFY_WARN, 0, "%s : scanner not initialized", who);
    return false;
}
} // namespace

int _ksInitScan(void)
{
    if (state)
        return 0;
    state = new ScanState{ksNewList(10), ksNewList(10), nullptr, nullptr, 0};
    return 0;
}

int ksAddScanClass(const char *classWord, int token, ksScanFunc fn, int count, ...)
{
    if (count > 1) {
        ksNotify(KS_NFY_WARN, 0, "Classes may only have zero or one arguments");
        return -1;
    }
    if (!ready("csAddScanClass"))
        return -4;
    if (count < 0)
        count = 0;
    ksScanClass *cls = findClass(classWord ? classWord : "");
    if (!cls) {
        cls = new ksScanClass;
        copyName(cls->name, classWord);
        cls->handlers = ksNewList(1);
        cls->keywords = ksNewList(10);
        cls->argc = count;
        va_list ap;
        va_start(ap, count);
        readTypes(cls->types, count, ap);
        va_end(ap);
        state->classes->add(cls);
    }
    addHandler(cls->handlers, token, fn);
    return 0;
}

int ksAddScanKeyword(const char *classWord, int token, const char *keyword, ksScanFunc fn, int count, ...)
{
    if (!ready("csAddScanKeyword"))
        return -4;
    ksScanClass *cls = findClass(classWord ? classWord : "");
    if (!cls) {
        ksNotify(KS_NFY_WARN, 0, "%s : class name not found: %s", "csAddScanKeyword", classWord ? classWord : "");
        return -3;
    }
    if (count > KS_SCAN_MAX_ARGS) {
        ksNotify(KS_NFY_WARN, 0, "%s: Too many arguments for keyword: \"%s\"", "csAddScanKeyword",
                 keyword ? keyword : "");
        count = KS_SCAN_MAX_ARGS;
    }
    if (count < 0)
        count = 0;
    Keyword *kw = findKeyword(cls, keyword ? keyword : "");
    if (!kw) {
        kw = new Keyword;
        copyName(kw->name, keyword);
        kw->handlers = ksNewList(5);
        kw->argc = count;
        va_list ap;
        va_start(ap, count);
        readTypes(kw->types, count, ap);
        va_end(ap);
        cls->keywords->add(kw);
    }
    addHandler(kw->handlers, token, fn);
    return 0;
}

int _ksAddBadScanKeyCb(ksBadScanKeyFunc fn, void *user)
{
    if (!state)
        return -4;
    state->bad = fn;
    state->badUser = user;
    return 0;
}

int ksAddScanFile(const char *path)
{
    if (!ready("ksAddScanFile"))
        return -4;
    size_t n = strlen(path) + 1;
    char *copy = static_cast<char *>(ksMalloc(n, nullptr));
    if (!copy)
        return -2;
    memcpy(copy, path, n);
    state->files->add(copy);
    return 0;
}

int ksDoScan(void *user)
{
    if (!ready("csDoScan"))
        return -4;
    // A file that could not be read, or one whose paragraphs do not close
    // (cut off, or a brace missing), stops the scan with its error. A bad
    // line has had its message: the definition goes on, as it does after
    // an unknown keyword, so one typo does not stop the program. A caller
    // that must have the whole definition asks _ksScanBadLines.
    state->badLines = 0;
    for (int i = 0; i < state->files->getNum(); i++) {
        int r = scanFile(static_cast<const char *>((*state->files)[i]), user);
        if (r != 0)
            return r;
    }
    return 0;
}

int ksCloseScan(void)
{
    if (!state)
        return 0;
    for (int i = 0; i < state->files->getNum(); i++)
        ksFree((*state->files)[i]);
    state->files->reset();
    return 0;
}

int ksScanExit(void)
{
    if (!state)
        return 0;
    auto freeHandlers = [](ksList *l) {
        for (int i = l->getNum() - 1; i >= 0; i--)
            delete static_cast<Handler *>((*l)[i]);
        ksDelList(l);
    };
    for (int c = state->classes->getNum() - 1; c >= 0; c--) {
        auto *cls = static_cast<ksScanClass *>((*state->classes)[c]);
        freeHandlers(cls->handlers);
        for (int k = cls->keywords->getNum() - 1; k >= 0; k--) {
            auto *kw = static_cast<Keyword *>((*cls->keywords)[k]);
            freeHandlers(kw->handlers);
            delete kw;
        }
        ksDelList(cls->keywords);
        delete cls;
    }
    ksDelList(state->classes);
    ksCloseScan();
    ksDelList(state->files);
    delete state;
    state = nullptr;
    return 0;
}

ksScanClass *_ksGetScanKeywordClass(const char *classWord, const char *keyword)
{
    if (!state || !classWord || !keyword)
        return nullptr;
    ksScanClass *cls = findClass(classWord);
    return findKeyword(cls, keyword) ? cls : nullptr;
}

int _ksScanBadLines(void)
{
    return state ? state->badLines : 0;
}

int _ksScanKeywordCount(const ksScanClass *cls, const char *keyword)
{
    if (!cls || !keyword)
        return 0;
    int n = 0;
    for (int i = 0; i < cls->keywords->getNum(); i++)
        if (strcmp(static_cast<Keyword *>((*cls->keywords)[i])->name, keyword) == 0)
            n++;
    return n;
}

int ksGetAdfFileVersion(const char *path, void *)
{
    int r = _ksParseOpen(path);
    if (r != 0) {
        ksNotify(KS_NFY_WARN, 0, "ERROR %d opening '%s'", r, path);
        return 0;
    }
    char tok[KS_PARSE_TOKEN_SIZE];
    int version = 0;
    for (int i = 0; i < 100; i++) {
        if (_ksParseGetToken(tok) != 0)
            break;
        if (isWord(tok, "#include")) {
            if (_ksParseGetToken(tok) != 0)
                break;
            continue;
        }
        version = isWord(tok, "define") ? 1 : 2;
        break;
    }
    _ksParseClose();
    return version;
}
