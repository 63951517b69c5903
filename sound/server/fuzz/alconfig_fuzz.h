// The body of the configuration-file reader's harness: the input is an AL
// engine configuration file. Shared by the libFuzzer harness and the
// corpus replay test. Seeds (corpus/alconfig/seed-*) are the shipped
// configurations and files with each kind of fault.
#ifndef TND_ALCONFIG_FUZZ_H
#define TND_ALCONFIG_FUZZ_H

#include "alengine.h"
#include "tndlog.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

inline void tndFuzzConfigLog(int, const char *) {}

// 0 when the file was accepted, -1 when refused.
inline int tndFuzzALConfig(const uint8_t *data, size_t size)
{
    tndSetLogHook(tndFuzzConfigLog);
    const char *tmp = getenv("TMPDIR");
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/tndcfgfuzz." + std::to_string(getpid()) + ".config";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    ALOptions opt = {};
    const int r = readALConfig(path.c_str(), &opt);
    unlink(path.c_str());
    tndSetLogHook(nullptr);
    return r;
}

#endif
