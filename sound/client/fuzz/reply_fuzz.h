// The body of the reply harness: the input is everything a server says on
// one connection, read through a socket pair the client adopts: the
// handshake, then the answer to each request kind in a fixed order, the
// last a chunked read of 40000 wave samples. Shared by the libFuzzer
// harness and the corpus replay test.
//
// After them an engine of one connection attaches (engine 1, its counts,
// every wave slot's header, its path and type) and a wave mapped to it is
// uploaded; returned as 100 for the attach and 1000 for an upload that got
// its samples. The library is initialised on the first call.
//
// Seeds (corpus/reply/seed-*) answer the whole sequence correctly, or
// stop early in a way the client must survive.
//
// - Fuzzing: fuzz/reply_fuzz (server bytes through an adopted socket pair:
//   the handshake, each request kind, a chunked tnGetWvSam, then an engine
//   attach and a wave upload; calls after the connection is gone reach only a
//   loopback port where nobody listens), fuzz/wave_fuzz (file bytes in a
//   memory file named through /proc/self/fd, through both readers; a file
//   that loads must come back the same through AIFF-C) and fuzz/tnadf_fuzz
//   (ADF text through the scanner with the library's classes, then every
//   object of every class with a list printed and deleted); seeds in
//   fuzz/corpus/<name>/, inputs that once failed in fuzz/regressions/, both
//   replayed by tests/test_fuzz_replay.cpp.
#ifndef TN_REPLY_FUZZ_H
#define TN_REPLY_FUZZ_H

#include "tn.h"
#include "tnpkt.h"

#include <cstring>

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Returns the number of requests that got a good answer, or -1 when the
// handshake failed.
inline int tnFuzzReplies(const uint8_t *data, size_t size)
{
    // What one socket pair holds without a reader.
    if (size > 150000)
        size = 150000;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return -1;
    const int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t put = 0;
    while (put < size) {
        const ssize_t w = send(sv[1], data + put, size - put, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w <= 0)
            break;
        put += static_cast<size_t>(w);
    }
    // The server has said everything: a read past it ends at once.
    shutdown(sv[1], SHUT_WR);
    static const bool started = tnInitSys() == 0;
    (void)started;
    _tnResetTND();
    _tnSetReplyTimeout(0.05);
    // A call that finds the connection gone opens the default address:
    // a loopback port where nobody listens.
    _tnSetDefaultTND("127.0.0.1:1");
    int good = -1;
    const int id = _tnAdoptTNDAs(sv[0], "127.0.0.1:2");
    if (id >= 0) {
        good = 0;
        // Every call while the connection lasts; a gone connection is not
        // opened again (that would reach for a real server).
        auto live = [id] { return tnGetCurTND() == id; };
        int iv[3];
        float fv[3];
        if (live())
            good += tnEPFindIdx("/fuzz/tnd.config", 0) >= 0;
        if (live())
            good += tnOpenEP(0, 0) != 255;
        if (live())
            good += tnGetCurEP() != 255;
        for (int token : {4, 5, 24})
            if (live())
                good += tnGetEPPropiv(token, iv) == 0;
        if (live())
            good += tnGetEPPropfv(24, fv) == 0;
        if (live())
            good += tnGetEPProps(1) != nullptr;
        if (live())
            good += tnEPFinish() >= 0;
        if (live())
            good += tnEPLoadBank(3, 4) >= 0;
        if (live())
            good += tnGetVDeffv(0, 4, fv) == 0;
        if (live())
            good += tnGetVDefiv(0, 5, iv) == 0;
        if (live())
            good += tnGetWvHdriv(0, 6, iv) == 0;
        if (live())
            good += tnGetWvHdrs(0, 7) != nullptr;
        if (live())
            good += tnGetIFDefiv(1, 1, iv) == 0;
        if (live())
            good += tnGetIFDeffv(1, 10, fv) == 0;
        if (live()) {
            std::vector<int16_t> samples(40000);
            int n = 40000;
            good += tnGetWvSam(2, 0, 0, &n, samples.data()) == 0 && n >= 0 && n <= 40000;
        }
        void *eng = tnNewEng();
        tnEngTND(eng, "127.0.0.1:2");
        tnProp(eng, 4, 1);
        if (live() && tnAttachEng(eng) == 0) {
            good += 100;
            void *wave = tnNewWav();
            tnName(wave, "fuzzed");
            tnMapWavToSE(wave, eng);
            tnUploadWavFromSE(wave);
            std::vector<int16_t> back(16);
            int n = 16;
            tnGetWavSam(wave, 0, 0, &n, back.data());
            good += n > 0 ? 1000 : 0;
            tnDelete(wave);
        }
        tnDelete(eng);
    } else {
        close(sv[0]);
    }
    _tnResetTND();
    _tnSetDefaultTND(nullptr);
    close(sv[1]);
    return good;
}

#endif
