// The programs' option checks: what counts as a number in range, and the
// one line that refuses anything else.
#include <gtest/gtest.h>

#include "options.h"
#include "pftest.h"

#include <string>
#include <vector>

namespace options_test {

TEST(Options, NumbersInRangeAreTakenAndAnythingElseIsRefusedInOneLine)
{
    // whole selects plOptInt or plOptReal. lo and hi are the allowed range. taken is the expected
    // return, value the parsed number, and line the exact text expected on stderr (empty when the
    // value is taken).
    const struct {
        const char *text; // null: the option ends the command line
        bool whole;
        double lo, hi;
        bool taken;
        double value;
        const char *line;
    } cases[] = {
        {"7", true, 0, 10, true, 7, ""},
        {"0x10", true, 0, 100, true, 16, ""},
        {"010", true, 0, 100, true, 10, ""}, // never octal
        {"-1", true, -1, 5, true, -1, ""},
        {"11", true, 0, 10, false, 0, "prog: --n takes a whole number from 0 to 10, not \"11\"\n"},
        {"1e3", true, 0, 10000, false, 0, "prog: --n takes a whole number from 0 to 10000, not \"1e3\"\n"},
        {"abc", true, 0, 10, false, 0, "prog: --n takes a whole number from 0 to 10, not \"abc\"\n"},
        {"", true, 0, 10, false, 0, "prog: --n takes a whole number from 0 to 10, not \"\"\n"},
        {" 5", true, 0, 10, false, 0, "prog: --n takes a whole number from 0 to 10, not \" 5\"\n"},
        {"99999999999999999999", true, 0, 10, false, 0,
         "prog: --n takes a whole number from 0 to 10, not \"99999999999999999999\"\n"},
        {nullptr, true, 0, 10, false, 0, "prog: --n takes a whole number from 0 to 10, and none was given\n"},
        {"0.25", false, 0, 1, true, 0.25, ""},
        {"1e3", false, 0, 86400, true, 1000, ""},
        {"5", false, 0, 1, false, 0, "prog: --n takes a number from 0 to 1, not \"5\"\n"},
        {"nan", false, -1e9, 1e9, false, 0, "prog: --n takes a number from -1e+09 to 1e+09, not \"nan\"\n"},
        {"inf", false, 0, 1e9, false, 0, "prog: --n takes a number from 0 to 1e+09, not \"inf\"\n"},
        {"2s", false, 0, 10, false, 0, "prog: --n takes a number from 0 to 10, not \"2s\"\n"},
    };
    for (const auto &c : cases) {
        // Each case becomes the command line "prog --n [text]", with i starting at the option's
        // index.
        std::vector<std::string> words = {"prog", "--n"};
        if (c.text)
            words.push_back(c.text);
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(&w[0]);
        int i = 1;
        bool taken = false;
        // A value of -42 left over afterwards shows a refused option did not write its output.
        double value = -42;
        const std::string err = pftest::captureStderr([&] {
            if (c.whole) {
                int v = -42;
                // The bounds are cast to long because every whole-number case has whole bounds,
                // e.g. 0 to 10 accepts "7" and refuses "11".
                taken = plOptInt("prog", static_cast<int>(argv.size()), argv.data(), &i, static_cast<long>(c.lo),
                                 static_cast<long>(c.hi), &v);
                // The int result is copied into the double so both kinds go through one
                // comparison; "0x10" gives 16 and "010" gives 10.
                value = v;
            } else {
                taken = plOptReal("prog", static_cast<int>(argv.size()), argv.data(), &i, c.lo, c.hi, &value);
            }
        });
        const std::string what = c.text ? c.text : "(none)";
        EXPECT_EQ(taken, c.taken) << what;
        EXPECT_EQ(err, c.line) << what;
        if (c.taken) {
            EXPECT_EQ(value, c.value) << what;
            // A taken value advances i from the option (1) to its value (2).
            EXPECT_EQ(i, 2) << what; // moved onto the value
        } else {
            EXPECT_EQ(value, -42) << what; // left alone
        }
    }
}

} // namespace options_test
