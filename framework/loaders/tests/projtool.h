// PROJ's command-line tools (Debian proj-bin) over a list of points, for
// the tests that hold the earth model and the DIS module's frame to PROJ.
// Sources include pftest.h before this header.
#ifndef KS_PROJTOOL_H
#define KS_PROJTOOL_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace projtool {

// Whether `tool` is installed.
inline bool have(const char *tool)
{
    return system((std::string(tool) + " > /dev/null 2>&1 < /dev/null").c_str()) != 127 * 256;
}

// `command` (a tool and its arguments) over "x y z" lines of `in`; the three
// figures of every line it prints, empty when it cannot be run.
inline std::vector<std::vector<double>> run(const std::string &command, const std::vector<std::vector<double>> &in)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/points.txt";
    {
        std::ofstream f(path);
        f.precision(17);
        for (const auto &p : in)
            f << p[0] << " " << p[1] << " " << p[2] << "\n";
    }
    std::vector<std::vector<double>> out;
    std::istringstream lines(pftest::commandOutput(command + " " + path + " 2>&1"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream s(line);
        double a, b, c;
        if (s >> a >> b >> c)
            out.push_back({a, b, c});
    }
    return out;
}

} // namespace projtool

#endif
