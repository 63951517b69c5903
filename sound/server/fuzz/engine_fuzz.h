// The body of the engine's harness: an AL engine on the memory audio
// back-end reads the input as the packets of one connection, through the
// engine process's own packet reader and dispatcher, with one mixer pass
// after every packet. Shared by the libFuzzer harness and the corpus
// replay test.
//
// Input: one byte of set-up (bit 0: a four-output engine instead of two;
// bit 1: a read-only connection), then the packets as a client sends them.
// Seeds (corpus/engine/op-*) hold one packet of each opcode; large-* hold
// packets of the largest sizes (wave samples, stream samples, input
// reads), so that the fuzzer's inputs may grow that long.
//
// The configuration file the engine opens is written for each input and
// removed as soon as the engine has read it: nothing is left behind.
//
// - The engine fuzz harness writes its configuration file per input (mkstemp
//   in TMPDIR) and removes it once the engine has read it; a packet that
//   waits is resumed for up to 200 ms, then its connection is closed. Seeds
//   large-* carry the largest packets, so libFuzzer's length limit (the
//   longest seed) lets inputs grow that long.
#ifndef TND_ENGINE_FUZZ_H
#define TND_ENGINE_FUZZ_H

#include "alengine.h"
#include "audio.h"
#include "engine.h"
#include "sio.h"
#include "tndlog.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

inline void tndFuzzQuietLog(int, const char *) {}

inline std::string tndFuzzConfig(int outputs)
{
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tndfuzz.XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0)
        return std::string();
    // Small enough that a run stays quick, large enough for every path.
    std::string text =
        "srate 8000;\nnvoices 8;\nnwaves 8;\nnsamples 50000;\nnoutputs " + std::to_string(outputs) + ";\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
    return path;
}

// Returns the number of packets the engine ran.
inline int tndFuzzEngine(const uint8_t *data, size_t size)
{
    static bool once = [] {
        sioInit();
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    tndSetLogHook(tndFuzzQuietLog);
    plAudioSelect("mem");
    plAudioMemSilentCapture(1);
    struct Restore {
        ~Restore()
        {
            _ALShutdown();
            plAudioMemSilentCapture(0);
            plAudioSelect(nullptr);
            tndSetLogHook(nullptr);
        }
    } restore;
    // What one socket buffer takes without a reader.
    if (size > 100000)
        size = 100000;
    gAL.manualMixer = true;
    const std::string cfg = tndFuzzConfig((data[0] & 1) ? 4 : 2);
    if (cfg.empty())
        return 0;
    const int opened = _tnAttachAL(cfg.c_str(), nullptr, 0);
    unlink(cfg.c_str());
    if (opened < 0)
        return 0;

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t done = 1;
    while (done < size) {
        ssize_t n = send(sv[1], data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(sv[1], SHUT_WR);
    sinitIO(sv[0], SIO_SOCKET);
    _engineAddConnection(sv[0], (data[0] & 2) ? 2 : 0);

    int packets = 0;
    static uint8_t sink[1 << 16];
    for (;;) {
        const int r = _parseCmd(sv[0], &kALEngine);
        // Replies are read off so the engine never waits on a full socket.
        while (recv(sv[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        if (r < 0)
            break;
        // A packet that waits (an input read before the device gave the
        // frames) is carried on as the engine's loop would, for a while.
        for (int tries = 0; _engineParked(sv[0]) && tries < 200; tries++) {
            mixerPass();
            while (gAL.out && plAudioMemDrain(gAL.out, nullptr, 1 << 20) > 0) {
            }
            if (_engineResume(sv[0], &kALEngine) == 0)
                usleep(1000);
        }
        if (_engineParked(sv[0])) {
            _engineCloseConnection(sv[0], &kALEngine);
            break;
        }
        packets++;
        mixerPass();
        // A reset opens the port afresh.
        while (gAL.out && plAudioMemDrain(gAL.out, nullptr, 1 << 20) > 0) {
        }
    }
    close(sv[1]);
    return packets;
}

#endif
