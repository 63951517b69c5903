// Whole files in and out of a run folder, for the game's tests and the
// benchmarks that run the game (no test framework needed).
#ifndef ZARVO_TESTS_RUNFILES_H
#define ZARVO_TESTS_RUNFILES_H

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// The folders of a private run beside the built data set: `dir`/run with
// the built tnd.config, `dir`/tmp for the program's temporary files, and
// `dir`/data linked to `build`'s data set. False when the data cannot be
// linked.
inline bool makeRunFolders(const std::string &build, const std::string &dir)
{
    mkdir((dir + "/run").c_str(), 0755);
    mkdir((dir + "/tmp").c_str(), 0755);
    put(dir + "/run/tnd.config", slurp(build + "/run/tnd.config"));
    return symlink((build + "/data").c_str(), (dir + "/data").c_str()) == 0;
}

// This process's output and errors appended to `path`.
inline void outputTo(const std::string &path)
{
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(out, 2);
}

// In a forked child, where the game is started: the run folder as working
// folder, its temporary folder, no Flybox and no forced E3 key.
inline void enterRunFolders(const std::string &dir)
{
    if (chdir((dir + "/run").c_str()) != 0)
        _exit(120);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    setenv("PFTMPDIR", (dir + "/tmp").c_str(), 1);
    setenv("FBPORT", (dir + "/no-flybox").c_str(), 1);
    unsetenv("FORCE_E3");
}

} // namespace gametest

#endif
