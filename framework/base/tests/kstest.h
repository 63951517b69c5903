// Helpers of the framework base library's tests.
#ifndef KS_TEST_H
#define KS_TEST_H

#include "pftest.h"

#include <functional>
#include <string>
#include <vector>

namespace kstest {

// What `fn` writes to standard output (the framework's notification
// channel) of this process.
using pftest::captureStdout;

// The lines of a text, without their newlines.
std::vector<std::string> lines(const std::string &text);

// Writes `text` to a new file in the temp dir and removes it again on
// destruction.
class TextFile {
public:
    explicit TextFile(const std::string &text, const char *suffix = ".adf");
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Runs `fn` in a forked child and returns its exit status; the child's
// failed expectations make it exit 1.
int inChild(const std::function<void()> &fn);

// True when this test program runs without the arenas and the library's
// start-up (a probe started by pftest::runSelf with KSTEST_BARE set).
bool bare();

} // namespace kstest

#endif
