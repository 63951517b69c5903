// Every input kept in the fuzz corpora (seeds and inputs that once broke a
// reader) goes through the harnesses' own entry functions again.
#include "adf_fuzz.h"
#include "fuzzreplay.h"
#include "ksfile_fuzz.h"
#include "kstest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

void replay(const std::string &name, int (*one)(const uint8_t *, size_t))
{
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/" + name,
                         [&](const std::string &, const std::vector<uint8_t> &b) {
                             kstest::captureStdout([&] { one(b.data(), b.size()); });
                         });
}

TEST(KsFuzzCorpus, AdfReader)
{
    replay("adf", adfFuzzOne);
    // The harness's classes go again: their records would otherwise be
    // reachable only through lists in the shared arena.
    ksScanExit();
    _ksInitScan();
}

TEST(KsFuzzCorpus, FileAccess)
{
    replay("ksfile", ksfileFuzzOne);
}

} // namespace
