// The ADF tokenizer and scanner under arbitrary bytes: the input is
// scanned as a queued file with classes and keywords of every argument
// type, asked for its version, and walked with the paragraph operations.
// Used by the libFuzzer harness and by the test that replays the corpus.
#ifndef KS_ADF_FUZZ_H
#define KS_ADF_FUZZ_H

#include "ksbase.h"
#include "ksparse.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

inline int adfFuzzHandler(int, int count, u_ksArgval *args, void *user)
{
    // String arguments must be readable, terminated strings in the pool.
    if (user && count > 0 && args[0].s)
        (void)strlen(args[0].s);
    return 0;
}

inline void adfFuzzRegister()
{
    _ksInitScan();
    if (_ksGetScanKeywordClass("fz", "s"))
        return;
    ksAddScanClass("fz", 0, adfFuzzHandler, 1, KS_ARG_STRING);
    ksAddScanClass("fn", 1, adfFuzzHandler, 0);
    ksAddScanClass("fd", 2, adfFuzzHandler, 1, KS_ARG_DOUBLE);
    ksAddScanKeyword("fz", 10, "s", adfFuzzHandler, 2, KS_ARG_STRING, KS_ARG_STRING);
    ksAddScanKeyword("fz", 11, "i", adfFuzzHandler, 3, KS_ARG_INT, KS_ARG_BOOL, KS_ARG_UINT);
    ksAddScanKeyword("fz", 12, "f", adfFuzzHandler, 2, KS_ARG_FLOAT, KS_ARG_DOUBLE);
    ksAddScanKeyword("fz", 13, "x", adfFuzzHandler, 1, 3);
    ksAddScanKeyword("fn", 14, "s", adfFuzzHandler, 14, KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING,
                     KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING,
                     KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING, KS_ARG_STRING);
    ksAddScanKeyword("fd", 15, "n", adfFuzzHandler, 0);
}

inline int adfFuzzOne(const uint8_t *data, size_t size)
{
    adfFuzzRegister();
    int fd = memfd_create("adf", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t put = 0;
    while (put < size) {
        ssize_t w = write(fd, data + put, size - put);
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

    ksAddScanFile(path);
    int marker = 1;
    ksDoScan(&marker);
    ksCloseScan();
    (void)ksGetAdfFileVersion(path, nullptr);

    char tok[KS_PARSE_TOKEN_SIZE];
    if (_ksParseOpen(path) == 0) {
        for (int n = 0; n < 100000; n++) {
            int r = _ksParseGetToken(tok);
            if (r == -6)
                break;
            if (r != 0)
                continue;
            if (strlen(tok) > KS_PARSE_LINE)
                abort();
            if (tok[0] == '{') {
                _ksParseSkipParagraph();
            } else if (tok[0] == '[') {
                char line[64];
                _ksParseReadLine(line, sizeof line);
                if (strlen(line) >= sizeof line)
                    abort();
            } else if (tok[0] == ':') {
                _ksParseReadTillSemi();
            } else if (tok[0] == ',') {
                _ksParsePushToken(tok);
                _ksParsePushToken("pushed");
                _ksParseGetToken(tok);
                _ksParseGetToken(tok);
            }
        }
        _ksParseClose();
    }
    // Nothing pushed may be left for the next file.
    while (_ksParseGetToken(tok) == 0) {
    }
    close(fd);
    return 0;
}

#endif
