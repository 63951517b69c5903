// Checked option values for the project's programs. A value that is not a
// number, or lies outside what the option allows, is refused with one line
// on standard error naming the program, the option and what it takes; the
// program then ends with status 2. These functions only report: what to do
// about a refusal is the program's to decide.
//
//   if (!strcmp(argv[i], "--seconds")) {
//       if (!plOptReal("ks_demo", argc, argv, &i, 0, 86400, &seconds))
//           return 2;
//   }
// - Every program checks its option values with these helpers (the lowest
//   layer, so the DIS and sound programs use them as well as the
//   framework's): plOptInt and plOptReal take the value after argv[i] with
//   the range it may have, plOptText a value that must be there, plOptRefuse
//   the line for values of other shapes (a set of words, a loopback address,
//   the sum of mode flags). A refusal reads "PROGRAM: OPTION takes ALLOWED,
//   not "TEXT"" (or ", and none was given"). Whole numbers are decimal, or
//   hexadecimal after "0x" (never octal); reals must be finite. Unknown
//   options still print the usage. Programs with modes say what each means
//   under --help (status 0).
// - A program whose window cannot open prints plNoDisplay's one line (the
//   display tried, DISPLAY, and the remedies: set DISPLAY or run under
//   scripts/with-xvfb) and ends with status 1 before any stage is forked
//   (pfCheckWSConnection for toolkit programs, KS_CONFIG_NO_DISPLAY for
//   framework ones; the game checks before it starts the sound server).
// - The DIS programs take --to only inside 127.0.0.0/8; --lan is the one way
//   off the machine. tnd keeps its own refusal (logged, the usage, status 1)
//   and also refuses a value that is not a number.
// - demos_tests runs the built programs: a table of bad values (status 2,
//   exactly the one line, nothing written), a display that does not answer
//   (status 1, the one line, no process of the group left), window titles
//   read back through X, the two stations' places and scripts/dis-stations
//   ending with 0 on "quit". DEMOS_TEST_DIR points it at another build's
//   programs.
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
// X display that was tried, and the remedies.
void plNoDisplay(const char *program, const char *display);

#endif
