/*
 * Checks option values taken from a program's argv. optionValue moves the index onto an option's
 * value. wholeNumber and realNumber convert text strictly, refusing blanks, trailing characters,
 * overflow and non-finite results. parseInRange adds the lo..hi check and prints the refusal
 * through plOptRefuse. The argv wrappers read the option's name before the index moves. Two
 * further helpers find help flags and explain a failed X display.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *optionValue(int argc, char **argv, int *i)
{
    // When the option is the last argument, *i stays put and null is returned; callers report this
    // as a missing value.
    if (*i + 1 >= argc)
        return nullptr;
    return argv[++*i];
}

// Hexadecimal after "0x", decimal otherwise: base 0 would read "010" as
// eight.
bool wholeNumber(const char *text, long *out)
{
    const char *digits = text;
    if (*digits == '+' || *digits == '-')
        digits++;
    // strtol would skip leading whitespace itself, so a blank is refused here. So are empty text
    // and a lone sign.
    if (!*digits || *digits == ' ' || *digits == '\t')
        return false;
    // "0x1F" reads as 31 and "-0x10" as -16, while "010" reads as ten.
    const int base = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, base);
    // A result out of range sets ERANGE; trailing text such as "12abc" leaves end pointing at 'a'.
    if (errno != 0 || end == text || *end != '\0')
        return false;
    *out = v;
    return true;
}

bool realNumber(const char *text, double *out)
{
    if (!*text || *text == ' ' || *text == '\t')
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = strtod(text, &end);
    // strtod accepts "inf" and "nan", which isfinite refuses; ERANGE also covers underflow such as
    // "1e-400".
    if (errno == ERANGE || end == text || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

} // namespace

bool plOptReadInt(const char *text, long *value)
{
    return text && wholeNumber(text, value);
}

bool plOptReadReal(const char *text, double *value)
{
    return text && realNumber(text, value);
}

void plOptRefuse(const char *program, const char *option, const char *text, const char *allowed)
{
    if (text)
        fprintf(stderr, "%s: %s takes %s, not \"%s\"\n", program, option, allowed, text);
    else
        fprintf(stderr, "%s: %s takes %s, and none was given\n", program, option, allowed);
}

namespace {

// A value read by `read` and inside lo..hi, or the one-line refusal that
// names the range as `kind from lo to hi`.
template <class T, class Read>
bool parseInRange(const char *program, const char *option, const char *text, T lo, T hi, T *value,
                  Read read, const char *range)
{
    T v = 0;
    if (text && read(text, &v) && v >= lo && v <= hi) {
        *value = v;
        return true;
    }
    char allowed[96];
    // range is a printf format, so lo and hi must match it: %ld for long and %g for double.
    snprintf(allowed, sizeof allowed, range, lo, hi);
    plOptRefuse(program, option, text, allowed);
    return false;
}

} // namespace

bool plOptParseInt(const char *program, const char *option, const char *text, long lo, long hi, long *value)
{
    return parseInRange(program, option, text, lo, hi, value, wholeNumber, "a whole number from %ld to %ld");
}

bool plOptParseReal(const char *program, const char *option, const char *text, double lo, double hi,
                    double *value)
{
    return parseInRange(program, option, text, lo, hi, value, realNumber, "a number from %g to %g");
}

bool plOptInt(const char *program, int argc, char **argv, int *i, long lo, long hi, int *value)
{
    // The option's name is taken before optionValue advances *i.
    const char *option = argv[*i];
    long v = 0;
    if (!plOptParseInt(program, option, optionValue(argc, argv, i), lo, hi, &v))
        return false;
    *value = static_cast<int>(v);
    return true;
}

bool plOptReal(const char *program, int argc, char **argv, int *i, double lo, double hi, double *value)
{
    const char *option = argv[*i];
    return plOptParseReal(program, option, optionValue(argc, argv, i), lo, hi, value);
}

bool plOptReal(const char *program, int argc, char **argv, int *i, double lo, double hi, float *value)
{
    double v = 0;
    // The range is checked on the double; narrowing to float can then round it.
    if (!plOptReal(program, argc, argv, i, lo, hi, &v))
        return false;
    *value = static_cast<float>(v);
    return true;
}

const char *plOptText(const char *program, int argc, char **argv, int *i)
{
    const char *option = argv[*i];
    const char *text = optionValue(argc, argv, i);
    if (!text)
        fprintf(stderr, "%s: %s takes a value, and none was given\n", program, option);
    return text;
}

bool plOptHelp(int argc, char **argv)
{
    // The loop starts at 1 to skip the program name, and a "-h" given as another option's value
    // counts too.
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))
            return true;
    return false;
}

void plNoDisplay(const char *program, const char *display)
{
    const char *set = getenv("DISPLAY");
    // An empty DISPLAY is reported the same as an unset one.
    fprintf(stderr,
            "%s: cannot open a window: no X display at \"%s\" (DISPLAY %s%s%s); set DISPLAY to a running X "
            "server, or run it under scripts/with-xvfb\n",
            program, display ? display : "", set && *set ? "is \"" : "is unset", set && *set ? set : "",
            set && *set ? "\"" : "");
}
