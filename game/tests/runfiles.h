// Whole files in and out of a run folder, for the game's tests and the
// benchmarks that run the game (no test framework needed).
#ifndef ZARVO_TESTS_RUNFILES_H
#define ZARVO_TESTS_RUNFILES_H

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace gametest {

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void put(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

} // namespace gametest

#endif
