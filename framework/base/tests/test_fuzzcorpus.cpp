// Every input kept in the fuzz corpora (seeds and inputs that once broke a
// reader) goes through the harnesses' own entry functions again.
#include "adf_fuzz.h"
#include "ksfile_fuzz.h"
#include "kstest.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> corpus(const std::string &name)
{
    const std::string dir = std::string(PF_FUZZ_CORPUS) + "/" + name;
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return files;
}

std::vector<uint8_t> bytesOf(const std::string &path)
{
    std::vector<uint8_t> b;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF)
            b.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    return b;
}

void replay(const std::string &name, int (*one)(const uint8_t *, size_t))
{
    const std::vector<std::string> files = corpus(name);
    ASSERT_FALSE(files.empty()) << name;
    for (const std::string &f : files) {
        const std::vector<uint8_t> b = bytesOf(f);
        SCOPED_TRACE(f);
        kstest::captureStdout([&] { one(b.data(), b.size()); });
    }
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
