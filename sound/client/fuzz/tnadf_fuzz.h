// The body of the ADF harness: the input is scanned as an ADF file through
// the framework scanner with the sound client's paragraph classes
// registered; then every object is printed and deleted, and the library is
// back where it started. Shared by the libFuzzer harness and the corpus
// replay test (which captures the printing).
#ifndef TN_TNADF_FUZZ_H
#define TN_TNADF_FUZZ_H

#include "ksbase.h"
#include "tnlocal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

// 1 when the scan succeeded, 0 when the scanner refused the text, -1 when
// the library could not start.
inline int tnFuzzAdf(const uint8_t *data, size_t size)
{
    static const int started = tnInitSys();
    if (started != 0)
        return -1;
    const int fd = memfd_create("adf", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t put = 0;
    while (put < size) {
        const ssize_t w = write(fd, data + put, size - put);
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ksAddScanFile(path);
    const int r = ksDoScan(nullptr);
    ksCloseScan();
    close(fd);

    // What the text switched on goes back off, so the objects go at once.
    s_tnSystem *sys = tnGetSys();
    tnProp(sys, TN_SYS_MPMODE, 0);
    tnNotifyLevel(TN_FATAL);
    tnPrint(sys);
    // Observers and players first: they name the others.
    static const int order[] = {TN_CLASS_OBS, TN_CLASS_PLYR, TN_CLASS_SCENE, TN_CLASS_SND, TN_CLASS_CHAN,
                                TN_CLASS_ENV,  TN_CLASS_ENG,  TN_CLASS_WAV};
    for (int code : order)
        for (int i = 0; i < _tnClassNum(code); i++)
            tnPrint(_tnClassGet(code, i));
    for (int code : order)
        while (_tnClassNum(code) > 0)
            tnDelete(_tnClassGet(code, 0));
    tnResetFilePath();
    _tnResetUpdateList(_tnAppBuffer()->updates);
    tnProp(sys, TN_SYS_IMGCPU, -1);
    return r == 0 ? 1 : 0;
}

#endif
