#include "ksparse.h"

#include "ksbase.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {
constexpr int kSizeQuery = 100;
constexpr int kLastColumn = KS_PARSE_LINE - 1; // the last column of a piece is never read
constexpr int kEndOfData = 10;

struct Reader {
    char *file = nullptr; // the whole file, a heap block
    long size = 0;
    long offset = 0;
    char line[KS_PARSE_LINE + 2] = {};
    bool haveLine = false;
    int pos = 0;
    int column = 0;
    int lineNo = 0;
    bool quoted = false;
    int verbose = 0;
    // The push-back stack lives as long as the process, so a push before
    // the set-up or after the exit has somewhere to go.
    char stack[KS_PARSE_STACK][KS_PARSE_TOKEN_SIZE] = {};
    int depth = 0;
    bool inited = false;
    bool exited = false;
};
Reader rd;

bool oneChar(int c)
{
    return c && strchr("()*,:;[]{}", c) != nullptr;
}

// The next piece of at most 384 characters up to a newline (consumed, not
// kept); false when the data is used up.
bool readPiece()
{
    if (!rd.file || rd.offset >= rd.size)
        return false;
    int n = 0;
    while (rd.offset < rd.size && n < KS_PARSE_LINE) {
        char c = rd.file[rd.offset++];
        if (c == '\n')
            break;
        rd.line[n++] = c;
    }
    rd.line[n] = '\0';
    rd.line[n + 1] = '\0';
    return true;
}

// One character, 0 at a token boundary, or kEndOfData. `tokenStart` says
// that the character opens a token: the quoted state of the token before
// does not apply to it, and an opening quote already counts as inside, so
// a one-character token right after it stays part of the string.
int nextChar(bool tokenStart)
{
    if (!rd.haveLine || rd.column >= kLastColumn) {
        if (!readPiece())
            return kEndOfData;
        rd.haveLine = true;
        rd.lineNo++;
        rd.pos = 0;
        rd.column = 0;
    }
    if (rd.line[rd.pos] == '/' && rd.line[rd.pos + 1] == '/') {
        rd.haveLine = false;
        return 0;
    }
    const char c = rd.line[rd.pos];
    const bool outside = tokenStart ? c != '"' : !rd.quoted;
    if (outside && c && oneChar(rd.line[rd.pos + 1])) {
        // Cut the one-character token off: the current place now reads as
        // a blank, which ends the token at the next call.
        rd.line[rd.pos] = ' ';
    } else if (c) {
        rd.pos++;
        rd.column++;
    }
    if (outside && (c == ' ' || c == '\t')) {
        while (rd.line[rd.pos] == ' ' || rd.line[rd.pos] == '\t') {
            rd.pos++;
            if (++rd.column >= kLastColumn)
                return 0;
        }
        if (rd.line[rd.pos] == '\0')
            rd.haveLine = false;
        return 0;
    }
    if (c == '\0') {
        rd.haveLine = false;
        return 0;
    }
    return static_cast<unsigned char>(c);
}

int rawToken(char *buf)
{
    for (int i = 0; i < KS_PARSE_LINE; i++) {
        int c = nextChar(i == 0);
        if (c == kEndOfData) {
            buf[i] = '\0';
            return -6;
        }
        if (rd.verbose > 2)
            printf("%c\n", c);
        if (i == 0)
            rd.quoted = c == '"';
        buf[i] = static_cast<char>(c);
        if (c == 0)
            return 0;
        if (!rd.quoted && oneChar(c)) {
            buf[i + 1] = '\0';
            return 0;
        }
        if (rd.quoted && c == '\\' && rd.haveLine && rd.line[rd.pos] == 'n') {
            buf[i] = '\n';
            rd.pos++;
            rd.column++;
        } else if (rd.quoted && c == '"' && i > 0) {
            rd.quoted = false;
            buf[i + 1] = '\0';
            return 0;
        }
    }
    buf[KS_PARSE_LINE] = '\0';
    return -1;
}
} // namespace

int _ksParseInit(void)
{
    if (rd.inited)
        return 0;
    rd.inited = true;
    rd.quoted = false;
    rd.verbose = 0;
    _ksParseClose();
    for (auto &e : rd.stack)
        e[0] = '\0';
    rd.depth = 0;
    return 0;
}

int _ksParseExit(void)
{
    if (rd.exited)
        return 0;
    rd.exited = true;
    _ksParseClose();
    rd.depth = 0;
    return 0;
}

int _ksParseSetVerbose(int level)
{
    rd.verbose = level;
    return 0;
}

int _ksParseClose(void)
{
    if (rd.file)
        ksFree(rd.file);
    rd.file = nullptr;
    rd.size = 0;
    rd.offset = 0;
    rd.lineNo = 0;
    rd.haveLine = false;
    return 0;
}

int _ksParseOpen(const char *path)
{
    _ksParseClose();
    rd.pos = rd.column = 0;
    int fd = __ksof__(path, O_RDONLY);
    if (fd < 0)
        return errno;
    int size = __kssf__(fd, kSizeQuery);
    if (size < 0) {
        __kscf__(fd);
        return size;
    }
    char *buf = static_cast<char *>(ksMalloc(static_cast<size_t>(size), nullptr));
    if (!buf) {
        __kscf__(fd);
        return -1;
    }
    int n = __ksrf__(fd, buf, size);
    __kscf__(fd);
    if (n < 0) {
        ksFree(buf);
        return -1;
    }
    rd.file = buf;
    rd.size = n;
    rd.offset = 0;
    return 0;
}

int _ksParseGetToken(char *token)
{
    if (rd.depth > 0) {
        strcpy(token, rd.stack[--rd.depth]);
        return 0;
    }
    for (;;) {
        int r = rawToken(token);
        if (r != 0)
            return r;
        if (token[0])
            break;
    }
    if (strcmp(token, "\"\"") == 0)
        token[0] = '\0';
    if (rd.verbose > 1)
        printf(" -> '%s'\n", token);
    return 0;
}

int _ksParsePushToken(const char *token)
{
    if (rd.depth >= KS_PARSE_STACK) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot push another token on the parser stack");
        ksNotify(KS_NFY_FATAL, 0, " -> max is %d", KS_PARSE_STACK);
        return -1;
    }
    char *e = rd.stack[rd.depth++];
    const size_t n = strnlen(token, KS_PARSE_TOKEN_SIZE - 1);
    memcpy(e, token, n);
    e[n] = '\0';
    return 0;
}

int _ksParseGetLine(void)
{
    return rd.lineNo;
}

int _ksParseSingleCharToken(int c)
{
    return oneChar(c) ? 1 : 0;
}

int _ksParseSkipParagraph(void)
{
    char tok[KS_PARSE_TOKEN_SIZE];
    int depth = 0;
    while (_ksParseGetToken(tok) == 0) {
        if (strcmp(tok, "{") == 0) {
            depth++;
        } else if (strcmp(tok, "}") == 0) {
            if (--depth <= 0)
                break;
        }
    }
    return 0;
}

int _ksParseReadLine(char *buffer, int size)
{
    char tok[KS_PARSE_TOKEN_SIZE];
    bool cut = false;
    size_t used = 0;
    if (size > 0)
        buffer[0] = '\0';
    for (;;) {
        int r = _ksParseGetToken(tok);
        if (r != 0)
            return r;
        const bool semi = strcmp(tok, ";") == 0;
        const size_t add = strlen(tok) + (semi ? 0 : 1);
        if (!cut && size > 0 && used + add < static_cast<size_t>(size)) {
            memcpy(buffer + used, tok, strlen(tok));
            used += strlen(tok);
            if (!semi)
                buffer[used++] = '\t';
            buffer[used] = '\0';
        } else {
            cut = true; // keep reading so the stream stays at the line's end
        }
        if (semi)
            return cut ? -1 : 0;
    }
}

int _ksParseReadTillSemi(void)
{
    char tok[KS_PARSE_TOKEN_SIZE];
    for (;;) {
        int r = _ksParseGetToken(tok);
        if (r != 0)
            return r;
        if (strcmp(tok, ";") == 0)
            return 0;
    }
}

int _ksParsePrintStream(FILE *file)
{
    char tok[KS_PARSE_TOKEN_SIZE];
    for (;;) {
        int r = _ksParseGetToken(tok);
        if (r != 0)
            return r;
        fprintf(file, " -> %s\n", tok);
    }
}
