/*
 * Helpers for the sound client's tests. A test body runs in a forked child that reports failure
 * through its exit status. Messages gathers notifications through the library's notify hook, and
 * Adf writes text to a temporary file that scan passes to the framework scanner. Only one Messages
 * collects at a time: the newest one becomes the hook's target, and destroying any of them removes
 * the hook.
 */
#include "tntest.h"

#include "ksbase.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tntest {

namespace {
Messages *active;
}

int inChild(const std::function<void()> &fn)
{
    return pftest::runInChild([&] {
        fn();
        // _exit ends the child at once, without atexit handlers or static destructors, and turns
        // any failed expectation into exit status 1.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
}

void child(const std::function<void()> &fn)
{
    EXPECT_EQ(inChild(fn), 0) << "the child process failed";
}

Messages::Messages()
{
    active = this;
    _tnSetNotifyHook(hook);
}

Messages::~Messages()
{
    _tnSetNotifyHook(nullptr);
    active = nullptr;
}

void Messages::hook(int level, const char *text)
{
    if (active) {
        active->texts_.push_back(text);
        active->levels_.push_back(level);
    }
}

std::vector<std::string> Messages::warnings() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < texts_.size(); i++)
        if (levels_[i] <= TN_WARN)
            out.push_back(texts_[i]);
    return out;
}

bool Messages::has(const std::string &text) const
{
    return count(text) > 0;
}

int Messages::count(const std::string &text) const
{
    int n = 0;
    for (const auto &t : texts_)
        n += t == text;
    return n;
}

void initSys()
{
    ASSERT_EQ(tnInitSys(), 0);
}

Adf::Adf(const std::string &text)
{
    const char *tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tntest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    // On failure path_ stays empty, so path() gives "" and the destructor unlinks nothing.
    if (fd < 0)
        return;
    path_ = buf.data();
    size_t put = 0;
    // Loops over partial writes; a failed write stops the loop and leaves the file short.
    while (put < text.size()) {
        const ssize_t w = write(fd, text.data() + put, text.size() - put);
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    close(fd);
}

Adf::~Adf()
{
    if (!path_.empty())
        unlink(path_.c_str());
}

int scan(const std::string &text)
{
    Adf adf(text);
    ksAddScanFile(adf.path());
    const int r = ksDoScan(nullptr);
    ksCloseScan();
    return r;
}

} // namespace tntest
