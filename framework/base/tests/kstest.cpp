/*
 * Helpers shared by the base library's tests: splitting text into lines, a temporary file holding
 * given text that its destructor removes, running a function in a child process, and reading
 * KSTEST_BARE.
 */
#include "kstest.h"

#include "pftest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kstest {

// A final newline adds no empty line; "a\n\nb" gives three lines, the middle one empty.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            v.push_back(text.substr(start));
            break;
        }
        v.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return v;
}

TextFile::TextFile(const std::string &text, const char *suffix)
{
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kstest.XXXXXX" + suffix;
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // mkstemps keeps the suffix after the random part; on failure path_ stays empty and the
    // destructor removes nothing.
    int fd = mkstemps(buf.data(), static_cast<int>(strlen(suffix)));
    if (fd < 0)
        return;
    path_ = buf.data();
    size_t put = 0;
    while (put < text.size()) {
        ssize_t w = write(fd, text.data() + put, text.size() - put);
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    close(fd);
}

TextFile::~TextFile()
{
    if (!path_.empty())
        unlink(path_.c_str());
}

int inChild(const std::function<void()> &fn)
{
    return pftest::runInChild([&] {
        // _exit skips the child's destructors and exit handlers; its status is 1 when any
        // assertion in it failed.
        fn();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
}

bool bare()
{
    return getenv("KSTEST_BARE") != nullptr;
}

} // namespace kstest
