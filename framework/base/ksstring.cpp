// Name hashing, case-blind comparison and the quote helpers of ADF strings.
#include "ksbase.h"

#include <cctype>
#include <cstring>

// Sums each byte times its index, so the first byte adds nothing: "ab" and "xb" both give 98. Null
// gives 0.
uint32_t ksHashString(const char *s)
{
    uint32_t h = 0;
    if (!s)
        return 0;
    for (uint32_t i = 0; s[i]; i++)
        h += static_cast<uint32_t>(static_cast<unsigned char>(s[i])) * i;
    return h;
}

// Each byte of b is moved to the case of a's byte before comparing; two nulls are equal, one null
// is not.
int STREQ(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    size_t i = 0;
    for (; a[i]; i++) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (!cb)
            return 0;
        cb = islower(ca) ? tolower(cb) : toupper(cb);
        if (ca != cb)
            return 0;
    }
    return b[i] == '\0';
}

int ksHasQuote(const char *s)
{
    return (s && strchr(s, '"')) ? 1 : 0;
}

int ksNeedsQuotes(const char *s)
{
    // Null or empty text needs quotes, as does text holding a space or tab.
    if (!s || !*s)
        return 1;
    return (strchr(s, ' ') || strchr(s, '\t')) ? 1 : 0;
}

int ksHasQuotes(const char *s)
{
    if (!s)
        return 0;
    size_t n = strlen(s);
    // Longer than two bytes, so a bare pair of quotes does not count.
    return (n > 2 && s[0] == '"' && s[n - 1] == '"') ? 1 : 0;
}

// Drops the first and last bytes in place without checking they are quotes; text of two bytes or
// fewer returns null and is left unchanged.
char *ksRemoveQuotes(char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    if (n <= 2)
        return nullptr;
    memmove(s, s + 1, n - 2);
    s[n - 2] = '\0';
    return s;
}

char *ksToUpper(char *s)
{
    if (s)
        for (char *p = s; *p; p++)
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    return s;
}
