// Helpers of the model-loading layer's tests. Sources include
// <gtest/gtest.h> before this header.
#ifndef KS_LOADTEST_H
#define KS_LOADTEST_H

#include "kerntest.h"

#include "dbm.h"

#include <string>

namespace loadtest {

using kerntest::captureStdout;
using kerntest::occurrences;
using kerntest::warn;

// A framework program's start with the earth model's class started.
inline ksSystem *startLoaders()
{
    ksSystem *sys = kerntest::startFramework();
    ksDbm::initClass();
    return sys;
}

// The model for one test: made on entry, deleted on exit, so the next test
// may make its own.
class Model {
public:
    Model() : m_(ksNewDbm()) {}
    ~Model()
    {
        if (m_)
            ksDelete(m_);
    }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;
    ksDbm *operator->() const { return m_; }
    ksDbm *get() const { return m_; }

private:
    ksDbm *m_;
};

// ADF text scanned as a file of its own.
inline void scanAdf(const std::string &text)
{
    kstest::TextFile f(text);
    ksAddScanFile(f.path());
    ksDoScan(nullptr);
    ksCloseScan();
}

} // namespace loadtest

#endif
