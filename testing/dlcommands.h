// The records of a display list as its printout names them, for tests that
// check what a call recorded. Header-only: it needs the display-list
// library, which pftesting does not link.
#ifndef PF_DLCOMMANDS_H
#define PF_DLCOMMANDS_H

#include "dlist.h"

#include <cstdio>
#include <string>
#include <vector>

namespace pftest {

// Every line pfDispList::print writes for `dl`, without the line ends.
inline std::vector<std::string> printedLines(pfDispList *dl)
{
    FILE *f = tmpfile();
    dl->print(0, 0, "", f);
    rewind(f);
    std::vector<std::string> out;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        out.push_back(s);
    }
    fclose(f);
    return out;
}

// The record lines ("NAME: arguments"), without the "DL Command " prefix;
// the list's head and tail are left out.
inline std::vector<std::string> dlCommands(pfDispList *dl)
{
    static const std::string prefix = "DL Command ";
    std::vector<std::string> out;
    for (const std::string &s : printedLines(dl))
        if (s.rfind(prefix, 0) == 0)
            out.push_back(s.substr(prefix.size()));
    return out;
}

// The record names only, without their arguments (which often hold
// addresses). With `unprintedToo`, records the printer has no format for
// (printed as "Bad DL Command: <opcode>") come out by their opcode's name.
inline std::vector<std::string> dlCommandNames(pfDispList *dl, bool unprintedToo = false)
{
    static const std::string prefix = "DL Command ", bad = "Bad DL Command: ";
    std::vector<std::string> out;
    for (const std::string &s : printedLines(dl)) {
        if (s.rfind(prefix, 0) == 0) {
            std::string c = s.substr(prefix.size());
            out.push_back(c.substr(0, c.find(':')));
        } else if (unprintedToo && s.rfind(bad, 0) == 0) {
            out.push_back(pfDispList::pr_getCmdString(std::stoi(s.substr(bad.size()))));
        }
    }
    return out;
}

} // namespace pftest

#endif
