// Helpers of the DIS library tests: the text the library writes, collected
// while a capture is alive.
#ifndef DIS_TEST_H
#define DIS_TEST_H

#include "dtnotify.h"

#include <string>

namespace distest {

class Output {
public:
    Output() : previous_(DtSetWriter(write)), outer_(current_) { current_ = this; }
    ~Output()
    {
        current_ = outer_;
        DtSetWriter(previous_);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }
    void clear()
    {
        out_.clear();
        err_.clear();
    }

private:
    static void write(int stream, const char *text, size_t n)
    {
        (stream == DtStderr ? current_->err_ : current_->out_).append(text, n);
    }

    DtWriterFcn previous_;
    Output *outer_;
    std::string out_, err_;
    static inline Output *current_ = nullptr;
};

// Number of lines in a text.
inline int lines(const std::string &s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

} // namespace distest

#endif
