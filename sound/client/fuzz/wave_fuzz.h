// The body of the wave-file harness: the input is a file's bytes, kept in
// a memory file and named through /proc/self/fd, loaded with tnLoadWav
// (the audio-file reader, then the old-header reader). A file that loads
// is saved as AIFF-C and loaded again, and must come back the same.
// Shared by the libFuzzer harness and the corpus replay test.
#ifndef TN_WAVE_FUZZ_H
#define TN_WAVE_FUZZ_H

#include "tn.h"
#include "tmpdir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace tnfuzz {
inline std::vector<int16_t> samplesOf(void *wave)
{
    int n = static_cast<int>(tnGetProp(wave, 1));
    std::vector<int16_t> s(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0)
        tnGetWavSam(wave, 0, 0, &n, s.data());
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}
} // namespace tnfuzz

// 1 when the file loaded (and came back the same through AIFF-C), 0 when
// it was refused, -1 when the round trip differed.
inline int tnFuzzWave(const uint8_t *data, size_t size)
{
    static const bool started = tnInitSys() == 0;
    (void)started;
    const int fd = memfd_create("wave", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t put = 0;
    while (put < size) {
        const ssize_t w = write(fd, data + put, size - put);
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    void *wave = tnNewWav();
    tnName(wave, ("/proc/self/fd/" + std::to_string(fd)).c_str());
    int result = 0;
    if (tnLoadWav(wave) == 0) {
        result = 1;
        // The copy gets a folder of its own, gone again before the return
        // whatever the save left: a run leaves nothing behind.
        std::string dir = std::string(plTmpDir()) + "/wave_fuzz.XXXXXX";
        if (mkdtemp(&dir[0])) {
            tnName(wave, "fuzz.aifc");
            const std::vector<int16_t> loaded = tnfuzz::samplesOf(wave);
            if (tnSaveWav(wave, dir.c_str()) == 0) {
                void *again = tnNewWav();
                tnName(again, (dir + "/fuzz.aifc").c_str());
                int b0 = 0, e0 = 0, b1 = 0, e1 = 0;
                tnGetWavLoopPts(wave, 0, &b0, &e0);
                if (tnLoadWav(again) != 0 || tnfuzz::samplesOf(again) != loaded ||
                    tnGetProp(again, 5) != tnGetProp(wave, 5))
                    result = -1;
                tnGetWavLoopPts(again, 0, &b1, &e1);
                if (tnGetProp(wave, 4) == 1.0f && (b0 != b1 || e0 != e1))
                    result = -1;
                tnDelete(again);
            }
            unlink((dir + "/fuzz.aifc").c_str());
            rmdir(dir.c_str());
        }
    }
    tnDelete(wave);
    close(fd);
    return result;
}

#endif
