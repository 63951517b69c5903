// Replaying a fuzz harness's corpus in an ordinary test: the seeds and
// every input that once made the harness fail go through the harness's own
// body (fuzz/<name>_fuzz.h) in every build, sanitized or not.
#ifndef PF_FUZZREPLAY_H
#define PF_FUZZREPLAY_H

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace pftest {

// The regular files of a corpus folder, sorted by name (full paths).
inline std::vector<std::string> corpusFiles(const std::string &dir)
{
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_type == DT_REG)
                files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Seeds are named seed-*: inputs the harness must accept as valid.
inline bool isSeed(const std::string &path)
{
    return path.compare(path.rfind('/') + 1, 5, "seed-") == 0;
}

// Runs every file of a corpus folder through `one(path, bytes)`, each under
// a trace naming the file; a folder with no files fails the test.
template <class Fn>
void replayCorpus(const std::string &dir, Fn one)
{
    const std::vector<std::string> files = corpusFiles(dir);
    ASSERT_FALSE(files.empty()) << "no corpus in " << dir;
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> bytes = fileBytes(f);
        one(f, bytes);
    }
}

} // namespace pftest

#endif
