// Broken copies of an ADF (cut off inside a paragraph or inside a quoted
// word, a paragraph's "}" left out, a "}" too many), each with what the
// scanner must say about it. The scanner's tests and the tests of the
// programs that read ADFs share them.
#ifndef KS_ADFCUTS_H
#define KS_ADFCUTS_H

#include <cstdlib>
#include <string>
#include <vector>

namespace adfcuts {

struct Cut {
    std::string what;      // how the copy is broken
    std::string text;      // the broken copy
    std::string classWord; // the paragraph the message names; empty for a "}" too many
    int line;              // where that paragraph begins, or the line of the "}" too many
    bool quote;            // the copy ends inside a quoted word
};

// A line of the text: where it starts, and its text before any comment.
struct Line {
    size_t at;
    std::string code;
};

inline std::vector<Line> linesOf(const std::string &text)
{
    std::vector<Line> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string code = text.substr(at, end - at);
        const size_t comment = code.find("//");
        if (comment != std::string::npos)
            code.resize(comment);
        out.push_back({at, code});
        at = end + 1;
    }
    return out;
}

inline bool startsParagraph(const Line &l)
{
    return !l.code.empty() && isalpha(static_cast<unsigned char>(l.code[0]));
}

inline bool closesParagraph(const Line &l)
{
    const size_t first = l.code.find_first_not_of(" \t");
    return first != std::string::npos && l.code[first] == '}';
}

inline std::string firstWord(const std::string &code)
{
    return code.substr(0, code.find_first_of(" \t{"));
}

// The broken copies of `text`, an ADF whose paragraphs begin with their
// class word at the start of a line and end with a line that begins with
// "}" (as the project's ADFs are written).
inline std::vector<Cut> cutsOf(const std::string &text)
{
    const std::vector<Line> lines = linesOf(text);
    auto headBefore = [&](size_t index, int *line) {
        for (size_t i = index + 1; i-- > 0;)
            if (startsParagraph(lines[i])) {
                *line = static_cast<int>(i) + 1;
                return firstWord(lines[i].code);
            }
        return std::string();
    };
    std::vector<Cut> cuts;

    // Cut before the last paragraph's "}".
    for (size_t i = lines.size(); i-- > 0;)
        if (closesParagraph(lines[i])) {
            Cut c{"cut inside its last paragraph", text.substr(0, lines[i].at), "", 0, false};
            c.classWord = headBefore(i, &c.line);
            cuts.push_back(c);
            break;
        }

    // Cut in the middle of the last quoted word.
    for (size_t i = lines.size(); i-- > 0;) {
        const std::string &code = lines[i].code;
        const size_t close = code.rfind('"');
        if (close == std::string::npos || close == 0)
            continue;
        const size_t open = code.rfind('"', close - 1);
        if (open == std::string::npos)
            continue;
        const size_t keep = open + 1 + (close - open - 1) / 2;
        Cut c{"cut inside its last quoted word", text.substr(0, lines[i].at + keep), "", 0, true};
        c.classWord = headBefore(i, &c.line);
        cuts.push_back(c);
        break;
    }

    // The first paragraph's "}" left out, and a "}" too many after it.
    for (size_t i = 0; i < lines.size(); i++)
        if (closesParagraph(lines[i])) {
            const size_t next = i + 1 < lines.size() ? lines[i + 1].at : text.size();
            Cut c{"its first paragraph's \"}\" left out", text.substr(0, lines[i].at) + text.substr(next), "", 0,
                  false};
            c.classWord = headBefore(i, &c.line);
            cuts.push_back(c);
            cuts.push_back({"a \"}\" too many after its first paragraph",
                            text.substr(0, next) + "}\n" + text.substr(next), "", static_cast<int>(i) + 2, false});
            break;
        }
    return cuts;
}

// The number after `label` in `line`, or -1.
inline int numberAfter(const std::string &line, const std::string &label)
{
    const size_t at = line.find(label);
    return at == std::string::npos ? -1 : atoi(line.c_str() + at + label.size());
}

// True when a fatal line of `out` names the file `path` and says what is
// wrong with the copy `c` where it is.
inline bool reported(const std::string &out, const Cut &c, const std::string &path)
{
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.find("=> fatal") != 0 || line.find("\"" + path + "\"") == std::string::npos)
            continue;
        if (c.classWord.empty()) {
            if (numberAfter(line, "unbalanced \"}\" on line ") == c.line)
                return true;
            continue;
        }
        if (line.find("paragraph \"" + c.classWord + "\" begun on line ") != std::string::npos &&
            numberAfter(line, "begun on line ") == c.line &&
            (!c.quote || line.find("ends inside a quoted word") != std::string::npos))
            return true;
    }
    return false;
}

} // namespace adfcuts

#endif
