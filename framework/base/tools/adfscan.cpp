// adfscan: reads ADF files with a few registered classes and keywords and
// prints every handler call, so the scanner's behaviour on a file can be
// seen line by line.
//
//   adfscan [-v level] file.adf ...
//
// Ends with 0 when every file was read whole and no value was lost, else 1.
#include "ksbase.h"
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
struct Entry {
    const char *cls;
    const char *keyword; // null: the class itself
    int count;
    int types[4];
};

// A small set of the framework's own paragraphs and keywords, with the
// argument types the framework gives them, so that the project's ADFs scan
// as the framework reads them. Other classes and keywords are reported as
// unknown and skipped.
const Entry kEntries[] = {
    {"system", nullptr, 0, {}},
    {"system", "framerate", 1, {KS_ARG_FLOAT}},
    {"system", "mpmode", 1, {KS_ARG_INT}},
    {"system", "notify", 1, {KS_ARG_STRING}},
    {"system", "graphics", 1, {KS_ARG_BOOL}},
    {"system", "phase", 1, {KS_ARG_STRING}},
    {"system", "exitkey", 1, {KS_ARG_INT}},
    {"application", nullptr, 1, {KS_ARG_STRING}},
    {"application", "fname", 1, {KS_ARG_STRING}},
    {"window", nullptr, 1, {KS_ARG_STRING}},
    {"window", "winsize", 4, {KS_ARG_INT, KS_ARG_INT, KS_ARG_INT, KS_ARG_INT}},
    {"window", "label", 1, {KS_ARG_STRING}},
    {"window", "wintype", 1, {KS_ARG_INT}},
    {"channel", nullptr, 1, {KS_ARG_STRING}},
    {"channel", "window", 1, {KS_ARG_STRING}},
    {"channel", "viewport", 4, {KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT}},
    {"channel", "fov", 2, {KS_ARG_FLOAT, KS_ARG_FLOAT}},
    {"channel", "nearfar", 2, {KS_ARG_FLOAT, KS_ARG_FLOAT}},
    {"channel", "clearclr", 3, {KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT}},
    {"channel", "clear", 4, {KS_ARG_INT, KS_ARG_INT, KS_ARG_INT, KS_ARG_INT}},
    {"observer", nullptr, 1, {KS_ARG_STRING}},
    {"observer", "channel", 1, {KS_ARG_STRING}},
    {"observer", "scene", 1, {KS_ARG_STRING}},
    {"observer", "gfx", 1, {KS_ARG_STRING}},
    {"observer", "env", 1, {KS_ARG_STRING}},
    {"observer", "motion", 1, {KS_ARG_STRING}},
    {"observer", "tether", 2, {KS_ARG_INT, KS_ARG_INT}},
    {"observer", "position", 3, {KS_ARG_DOUBLE, KS_ARG_DOUBLE, KS_ARG_DOUBLE}},
    {"observer", "share", 1, {KS_ARG_UINT}},
};
constexpr int kEntryCount = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);

std::string describe(int type, const u_ksArgval &v)
{
    char buf[300];
    switch (type) {
    case KS_ARG_DOUBLE:
        snprintf(buf, sizeof buf, "double %.17g", v.d);
        break;
    case KS_ARG_FLOAT:
        snprintf(buf, sizeof buf, "float %.9g", static_cast<double>(v.f));
        break;
    case KS_ARG_INT:
    case KS_ARG_BOOL:
        snprintf(buf, sizeof buf, "int %d", v.i);
        break;
    case KS_ARG_UINT:
        snprintf(buf, sizeof buf, "unsigned %u", v.u);
        break;
    case KS_ARG_STRING:
        snprintf(buf, sizeof buf, "string \"%s\"", v.s ? v.s : "");
        break;
    default:
        snprintf(buf, sizeof buf, "?");
        break;
    }
    return buf;
}

int handler(int token, int count, u_ksArgval *args, void *)
{
    const Entry &s = kEntries[token];
    if (s.keyword)
        printf("call %s.%s count %d", s.cls, s.keyword, count);
    else
        printf("call %s count %d", s.cls, count);
    for (int i = 0; i < count && i < s.count; i++)
        printf(" [%s]", describe(s.types[i], args[i]).c_str());
    printf("\n");
    fflush(stdout);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    int level = KS_NFY_WARN;
    if (argc > 1 && strcmp(argv[1], "-v") == 0) {
        int i = 1;
        if (!plOptInt("adfscan", argc, argv, &i, KS_NFY_ALWAYS, KS_NFY_SYS, &level))
            return 2;
        first = 3;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: adfscan [-v level] file.adf ...\n");
        return 2;
    }
    // A tool needs no shared memory: its blocks come from the heap.
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    ksNotifyLevel(level);
    for (int i = 0; i < kEntryCount; i++) {
        const Entry &s = kEntries[i];
        if (s.keyword)
            ksAddScanKeyword(s.cls, i, s.keyword, handler, s.count, s.types[0], s.types[1], s.types[2], s.types[3]);
        else
            ksAddScanClass(s.cls, i, handler, s.count, s.types[0]);
    }
    for (int i = first; i < argc; i++) {
        printf("file %s version %d\n", argv[i], ksGetAdfFileVersion(argv[i], nullptr));
        ksAddScanFile(argv[i]);
    }
    int r = ksDoScan(nullptr);
    const int lost = _ksScanBadLines();
    printf("scan result %d, %d line%s lost\n", r, lost, lost == 1 ? "" : "s");
    ksCloseScan();
    ksScanExit();
    return r == 0 && lost == 0 ? 0 : 1;
}
