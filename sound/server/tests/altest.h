// An AL engine in the test process, on the memory audio back-end, with the
// mixer passes run by the test (or by its own mixer thread when asked).
#ifndef TND_ALTEST_H
#define TND_ALTEST_H

#include "alengine.h"
#include "audio.h"
#include "tndlog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tndtest {

inline std::vector<std::string> &logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void captureLog(int, const char *text)
{
    logLines().push_back(text);
}

inline bool logged(const std::string &text)
{
    for (const auto &l : logLines())
        if (l == text)
            return true;
    return false;
}

inline std::string writeConfig(const std::string &text)
{
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tndcfg.XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd >= 0) {
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
    return path;
}

inline std::string configText(int rate, int outputs, int voices = 32, int waves = 128, int samples = 1 << 20)
{
    char buf[256];
    snprintf(buf, sizeof buf, "srate %d;\nnvoices %d;\nnwaves %d;\nnsamples %d;\nnoutputs %d;\n", rate, voices, waves,
             samples, outputs);
    return buf;
}

class ALEngineRun {
public:
    explicit ALEngineRun(int rate = 44100, int outputs = 2, bool mixerThread = false, int samples = 1 << 20)
    {
        logLines().clear();
        tndSetLogHook(captureLog);
        plAudioSelect("mem");
        gAL.manualMixer = !mixerThread;
        path_ = writeConfig(configText(rate, outputs, 32, 128, samples));
        ok_ = _tnAttachAL(path_.c_str(), nullptr, 0) == 0;
        port_ = plAudioMemFind("tnd-al0", 0);
    }
    ~ALEngineRun()
    {
        _ALShutdown();
        unlink(path_.c_str());
        plAudioSelect(nullptr);
        tndSetLogHook(nullptr);
    }
    bool ok() const { return ok_ && port_; }
    plAudioPort *port() const { return port_; }
    const std::string &path() const { return path_; }

    // Runs passes, taking everything each one wrote off the port.
    std::vector<int32_t> passes(int n)
    {
        std::vector<int32_t> out;
        for (int k = 0; k < n; k++) {
            mixerPass();
            drainInto(out);
        }
        return out;
    }
    void drainInto(std::vector<int32_t> &out)
    {
        int32_t buf[4096];
        int got;
        while ((got = plAudioMemDrain(port_, buf, 4096)) > 0)
            out.insert(out.end(), buf, buf + got);
    }

private:
    std::string path_;
    plAudioPort *port_ = nullptr;
    bool ok_ = false;
};

// Takes everything written to a port off it on a thread of its own, as a
// device would, until it goes out of scope.
class PortDrainer {
public:
    explicit PortDrainer(plAudioPort *port)
        : thread_([this, port] {
              while (!done_.load()) {
                  plAudioMemWaitQueued(port, 1, 50);
                  plAudioMemDrain(port, nullptr, 1 << 20);
              }
          })
    {
    }
    ~PortDrainer()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A looping wave of constant samples.
inline void constantWave(int wave, int frames, int16_t value)
{
    int32_t v = frames;
    _ALSetWaveHdriv(wave, 1, &v);
    std::vector<int16_t> s(static_cast<size_t>(frames), value);
    _ALSetWaveSam(wave, 0, 0, frames, s.data());
    v = 1;
    _ALSetWaveHdriv(wave, 4, &v);
    int32_t loop[2] = {0, frames};
    _ALSetWaveHdriv(wave, 6, loop);
}

} // namespace tndtest

#endif
