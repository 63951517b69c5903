// Checked option values for the project's programs, the lowest layer so
// every program uses them. A value that is not a number, or lies outside
// what the option allows, is refused with one line on standard error naming
// the program, the option and what it takes; the program then ends with
// status 2. These functions only report.
#ifndef PL_OPTIONS_H
#define PL_OPTIONS_H

// argv[*i] is the option, argv[*i + 1] its value; *i is moved onto the
// value. A missing value counts as a refused one. Whole numbers are
// decimal, or hexadecimal after "0x".
bool plOptInt(const char *program, int argc, char **argv, int *i, long lo, long hi, int *value);
bool plOptReal(const char *program, int argc, char **argv, int *i, double lo, double hi, double *value);
bool plOptReal(const char *program, int argc, char **argv, int *i, double lo, double hi, float *value);

// The value of option argv[*i] (a file name, an address...), *i moved onto
// it; null after the one line when there is none.
const char *plOptText(const char *program, int argc, char **argv, int *i);

// The same checks on a text already taken apart (TEXT may be null).
bool plOptParseInt(const char *program, const char *option, const char *text, long lo, long hi, long *value);
bool plOptParseReal(const char *program, const char *option, const char *text, double lo, double hi,
                    double *value);

// Whether TEXT is a whole number (decimal, or hexadecimal after "0x") or
// a finite number, without a word: for options whose values are not a
// plain range.
bool plOptReadInt(const char *text, long *value);
bool plOptReadReal(const char *text, double *value);

// The one line itself: "PROGRAM: OPTION takes ALLOWED, not "TEXT"" (or
// "..., and none was given" when TEXT is null).
void plOptRefuse(const char *program, const char *option, const char *text, const char *allowed);

// Whether the command line asks for help (--help or -h anywhere).
bool plOptHelp(int argc, char **argv);

// The one line of a program whose window cannot be opened: DISPLAY, the
// X display that was tried, and the remedies. Programs print it and end
// with status 1 before any stage is forked.
void plNoDisplay(const char *program, const char *display);

#endif
