// Every input kept in the fuzz corpora (seeds and inputs that once broke a
// reader) goes through the harnesses' own entry functions again.
#include "fuzzreplay.h"
#include "objfnt_fuzz.h"
#include "pftest.h"
#include "texfnt_fuzz.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

void replay(const std::string &name, int (*one)(const uint8_t *, size_t))
{
    pftest::replayCorpus(std::string(PF_FONT_CORPUS) + "/" + name,
                         [&](const std::string &, const std::vector<uint8_t> &b) {
                             pftest::captureStderr([&] { one(b.data(), b.size()); });
                         });
}

} // namespace

TEST(FontFuzzCorpus, ObjectFonts)
{
    replay("objfnt", objfntFuzzOne);
}

TEST(FontFuzzCorpus, TextureFonts)
{
    replay("texfnt", texfntFuzzOne);
}
