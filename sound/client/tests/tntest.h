// Helpers of the sound client's tests. The library keeps process-wide
// state, so a test that needs a fresh library runs in a forked child.
#ifndef TN_TNTEST_H
#define TN_TNTEST_H

#include "tnlocal.h"

#include "pftest.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tntest {

// Runs `fn` in a forked child; its failed expectations make it exit 1.
int inChild(const std::function<void()> &fn);
// The same, failing the test when the child did.
void child(const std::function<void()> &fn);

// Collects every tnNotify message (any level) while alive.
class Messages {
public:
    Messages();
    ~Messages();
    Messages(const Messages &) = delete;
    Messages &operator=(const Messages &) = delete;

    const std::vector<std::string> &texts() const { return texts_; }
    // Messages at warning level or above.
    std::vector<std::string> warnings() const;
    bool has(const std::string &text) const;
    int count(const std::string &text) const;
    void clear()
    {
        texts_.clear();
        levels_.clear();
    }

private:
    static void hook(int level, const char *text);
    std::vector<std::string> texts_;
    std::vector<int> levels_;
};

// tnInitSys in this (fresh) process; fails the test when it fails.
void initSys();

// What `fn` writes to standard output.
using pftest::captureStdout;
using pftest::captureStderr;

// An ADF file in the temp dir, removed again on destruction.
class Adf {
public:
    explicit Adf(const std::string &text);
    ~Adf();
    Adf(const Adf &) = delete;
    Adf &operator=(const Adf &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Scans `text` through the framework scanner into the library's classes.
int scan(const std::string &text);

} // namespace tntest

#endif
