// zarvo_mkdata OUT: writes the game's data set under OUT/data and its ADF
// as OUT/run/zarvo.adf.
// zarvo_mkdata --adf FILE [--tndhost HOST:PORT] [--dis-port N]
//              [--notify LEVEL] [--winsize W H]: writes only an ADF.
#include "zarvodata.h"

#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kMe[] = "zarvo_mkdata";
const char kUsage[] = "usage: zarvo_mkdata OUT\n"
                      "       zarvo_mkdata --adf FILE [--tndhost HOST:PORT] [--dis-port N] [--notify LEVEL]"
                      " [--winsize W H]\n";

// Parses base-10 text into out only when all of it is a number within [lo, hi]; "80x" fails
// because end stops at 'x', and "" fails because end stays at text.
bool number(const char *text, long lo, long hi, int *out)
{
    char *end = nullptr;
    // strtol sets errno only on overflow, so a value left over from an earlier call would
    // otherwise reject good input.
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The address must survive the ADF's quoting: no quote, no blank, no
// line end, and a port after the last ':'.
bool hostPort(const std::string &s)
{
    // The port is what follows the last ':', so "a:b:80" takes 80 as its port, and colon > 0
    // demands a non-empty host before it.
    const size_t colon = s.rfind(':');
    int port;
    return !s.empty() && s.find_first_of("\" \t\r\n;{}") == std::string::npos && colon != std::string::npos &&
           colon > 0 && number(s.c_str() + colon + 1, 1, 65535, &port);
}

int bad(const char *what, const char *value)
{
    fprintf(stderr, "zarvo_mkdata: %s: %s\n%s", what, value, kUsage);
    return 2;
}

int writeAdf(int argc, char **argv)
{
    std::string file;
    zdAdfOptions opt;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // A flag counts as having a value only if another argument follows it; "--adf" given last
        // falls through to the unknown-or-incomplete branch.
        const bool hasValue = i + 1 < argc;
        if (a == "--adf" && hasValue)
            file = argv[++i];
        else if (a == "--tndhost") {
            const char *v = hasValue ? argv[++i] : nullptr;
            if (!v || !hostPort(v)) {
                plOptRefuse(kMe, "--tndhost", v, "HOST:PORT, a port from 1 to 65535 after the last ':'");
                return 2;
            }
            opt.tndhost = v;
        } else if (a == "--dis-port") {
            if (!plOptInt(kMe, argc, argv, &i, 1, 65535, &opt.disPort))
                return 2;
        } else if (a == "--notify") {
            const char *v = hasValue ? argv[++i] : nullptr;
            const std::string l = v ? v : "";
            if (l != "fatal" && l != "warn" && l != "notice" && l != "info" && l != "debug") {
                plOptRefuse(kMe, "--notify", v, "fatal, warn, notice, info or debug");
                return 2;
            }
            opt.notify = l;
        } else if (a == "--winsize") {
            long w = 0, h = 0;
            // Both numbers are checked, each within 64..8192, before i moves past them, so a
            // missing H stops with exit 2 before any field of opt is set.
            if (!plOptParseInt(kMe, "--winsize W", i + 1 < argc ? argv[i + 1] : nullptr, 64, 8192, &w) ||
                !plOptParseInt(kMe, "--winsize H", i + 2 < argc ? argv[i + 2] : nullptr, 64, 8192, &h))
                return 2;
            opt.winW = static_cast<int>(w);
            opt.winH = static_cast<int>(h);
            i += 2;
        } else {
            return bad("unknown or incomplete option", argv[i]);
        }
    }
    // The ADF's name is the only required option; every other option keeps the default it has in
    // zdAdfOptions.
    if (file.empty())
        return bad("no ADF named", "--adf FILE");
    const std::string text = zdAdfText(opt);
    FILE *f = fopen(file.c_str(), "wb");
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose can fail while flushing buffered data, so its result counts toward ok as well.
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok) {
        fprintf(stderr, "zarvo_mkdata: cannot write %s: %s\n", file.c_str(), strerror(errno));
        // A partly written file is removed only if fopen created it.
        if (f)
            remove(file.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Any first argument starting with '-' selects the ADF-only mode; otherwise exactly one OUT
    // directory is expected.
    if (argc >= 2 && argv[1][0] == '-')
        return writeAdf(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    return zdGenerate(argv[1], zdOptions(), stderr);
}
