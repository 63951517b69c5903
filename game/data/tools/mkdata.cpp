// zarvo_mkdata OUT: writes the game's data set under OUT/data and its ADF
// as OUT/run/zarvo.adf.
// zarvo_mkdata --adf FILE [--tndhost HOST:PORT] [--dis-port N]
//              [--notify LEVEL] [--winsize W H]: writes only an ADF.
#include "zarvodata.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kUsage[] = "usage: zarvo_mkdata OUT\n"
                      "       zarvo_mkdata --adf FILE [--tndhost HOST:PORT] [--dis-port N] [--notify LEVEL]"
                      " [--winsize W H]\n";

bool number(const char *text, long lo, long hi, int *out)
{
    char *end = nullptr;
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
        const bool hasValue = i + 1 < argc;
        if (a == "--adf" && hasValue)
            file = argv[++i];
        else if (a == "--tndhost" && hasValue) {
            if (!hostPort(argv[++i]))
                return bad("not a HOST:PORT", argv[i]);
            opt.tndhost = argv[i];
        } else if (a == "--dis-port" && hasValue) {
            if (!number(argv[++i], 1, 65535, &opt.disPort))
                return bad("not a port", argv[i]);
        } else if (a == "--notify" && hasValue) {
            const std::string l = argv[++i];
            if (l != "fatal" && l != "warn" && l != "notice" && l != "info" && l != "debug")
                return bad("not a notify level (fatal, warn, notice, info, debug)", argv[i]);
            opt.notify = l;
        } else if (a == "--winsize" && i + 2 < argc) {
            if (!number(argv[i + 1], 64, 8192, &opt.winW) || !number(argv[i + 2], 64, 8192, &opt.winH))
                return bad("not a window size", (std::string(argv[i + 1]) + " " + argv[i + 2]).c_str());
            i += 2;
        } else {
            return bad("unknown or incomplete option", argv[i]);
        }
    }
    if (file.empty())
        return bad("no ADF named", "--adf FILE");
    const std::string text = zdAdfText(opt);
    FILE *f = fopen(file.c_str(), "wb");
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok) {
        fprintf(stderr, "zarvo_mkdata: cannot write %s: %s\n", file.c_str(), strerror(errno));
        if (f)
            remove(file.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && argv[1][0] == '-')
        return writeAdf(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    return zdGenerate(argv[1], zdOptions(), stderr);
}
