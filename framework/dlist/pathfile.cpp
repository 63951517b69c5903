// Segment files: one segment a line, a keyword and its numbers, "#" to the
// end of a line a comment.
#include "path.h"

#include "filepath.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The next white-space separated word of `*cursor`, cut in place; null at
// the end of the line.
char *nextWord(char **cursor)
{
    char *p = *cursor;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        p++;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    char *word = p;
    while (*p && !isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p)
        *p++ = '\0';
    *cursor = p;
    return word;
}

// Reads `n` numbers; false when there are fewer, or one of them is not a
// finite float. Words after them are ignored.
bool readNumbers(char **cursor, float *out, int n)
{
    for (int i = 0; i < n; i++) {
        char *word = nextWord(cursor);
        if (!word)
            return false;
        char *end;
        const double v = strtod(word, &end);
        const float f = static_cast<float>(v);
        if (end == word || *end || !std::isfinite(f))
            return false;
        out[i] = f;
    }
    return true;
}

struct Keyword {
    const char *word;
    int count;
    const char *bad;
};

const Keyword kKeywords[] = {
    {"line", 6, "ERROR: bad line definition in segment file\n"},
    {"arc", 6, "ERROR: bad arc definition in segment file\n"},
    {"fillet", 1, "ERROR: bad fillet definition in segment file\n"},
    {"speed", 2, "ERROR: bad speed definition in segment file\n"},
    {"delay", 1, "ERROR: bad delay definition in segment file\n"},
    {"close", 0, ""},
};

void readLine(ksPath *path, char *line)
{
    if (char *hash = strchr(line, '#'))
        *hash = '\0';
    char *cursor = line;
    const char *word = nextWord(&cursor);
    if (!word)
        return;
    const Keyword *k = nullptr;
    for (const Keyword &kw : kKeywords)
        if (strcmp(word, kw.word) == 0)
            k = &kw;
    if (!k) {
        fprintf(stderr, "ERROR: unknown keyword in segment file (%s)\n", word);
        return;
    }
    float v[6];
    if (!readNumbers(&cursor, v, k->count)) {
        fputs(k->bad, stderr);
        return;
    }
    switch (k - kKeywords) {
    case 0:
        ksAddLine(path, v, v + 3);
        break;
    case 1: {
        const float angles[2] = {v[4], v[5]};
        ksAddArc(path, v, v[3], angles);
        break;
    }
    case 2:
        ksAddFillet(path, v[0]);
        break;
    case 3:
        ksAddSpeed(path, v[0], v[1]);
        break;
    case 4:
        ksAddDelay(path, v[0]);
        break;
    default:
        ksClosePath(path);
        break;
    }
}

} // namespace

int ksAddFile(ksPath *path, const char *name)
{
    char found[PF_MAXPATH + 1];
    if (!pfFindFile(name, found, R_OK)) {
        fprintf(stderr, "ERROR: unable to find file \"%s\"\n", name ? name : "");
        return -1;
    }
    FILE *f = fopen(found, "r");
    if (!f) {
        fprintf(stderr, "ERROR: error opening file \"%s\"\n", name);
        return -2;
    }
    // Whole lines, however long: a line cut in two would be read as two.
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) != -1)
        readLine(path, line);
    free(line);
    fclose(f);
    return 0;
}
