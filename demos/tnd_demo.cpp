// A small client of the sound server (on 127.0.0.1): plays a tone on an AL
// engine and pans it from left to right over three seconds.
#include "endian.h"
#include "options.h"
#include "tnproto.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int gFd = -1;
// Backing store for gBuf, set up at startup; flush sends its first gBuf.len bytes.
uint8_t gStore[TNP_MAX_PACKET];
tnpBuf gBuf;

// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE, and on failure the pending length is kept.
bool flush()
{
    size_t done = 0;
    while (done < gBuf.len) {
        ssize_t n = send(gFd, gStore + done, gBuf.len - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    gBuf.len = 0;
    return true;
}

// recv returning 0 means the peer closed, which counts as failure like an error.
bool readAll(uint8_t *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t k = recv(gFd, p + done, n - done, 0);
        if (k <= 0)
            return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

// Sends every pending request first, so the byte read answers the last one; any failure gives -1.
int replyByte()
{
    uint8_t b;
    return flush() && readAll(&b, 1) ? b : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Both are long because plOptParseInt writes a long.
    long port = TNP_DEFAULT_PORT, engineArg = 0;
    if (argc > 3) {
        fprintf(stderr, "usage: tnd_demo [port [engine-index]]\n");
        return 2;
    }
    // Engine indices are one byte, 255 meaning none.
    if ((argc > 1 && !plOptParseInt("tnd_demo", "port", argv[1], 1, 65535, &port)) ||
        (argc > 2 && !plOptParseInt("tnd_demo", "engine-index", argv[2], 0, TNP_NO_ENGINE - 1, &engineArg)))
        return 2;
    const int engine = static_cast<int>(engineArg);
    tnpBufInit(&gBuf, gStore, sizeof gStore);

    gFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The server is looked for only on the loopback address.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(gFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        perror("tnd_demo: connect to tnd");
        return 1;
    }
    int one = 1;
    // Disables Nagle batching so each small packet goes out at once.
    setsockopt(gFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const uint8_t hello[5] = {'A', 3, '1', '.', '1'};
    uint8_t answer[5];
    // The greeting goes straight to the socket rather than through gBuf; only a leading 0 in the
    // five-byte answer counts as acceptance.
    if (send(gFd, hello, 5, 0) != 5 || !readAll(answer, 5) || answer[0] != 0) {
        fprintf(stderr, "tnd_demo: the server refused version 1.1\n");
        return 1;
    }
    tnpOpenEP(&gBuf, engine, TNP_ACCESS_SHARE);
    const int status = replyByte();
    // Answers 0 and 1 both mean the engine opened.
    if (status != 0 && status != 1) {
        fprintf(stderr, "tnd_demo: no engine %d on the server (answer %d)\n", engine, status);
        return 1;
    }

    // One second of a 440 Hz tone with its octave, looping.
    const int rate = 44100;
    std::vector<int16_t> tone(rate);
    // The two amplitudes add up to at most 12000, so the sum fits in int16.
    for (int k = 0; k < rate; k++)
        tone[static_cast<size_t>(k)] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440.0 * k / rate) +
                                                            3000 * std::sin(2 * M_PI * 880.0 * k / rate));
    tnpWaveHdri(&gBuf, 0, TNP_W_FRAMES, rate);
    tnpWaveHdri(&gBuf, 0, TNP_W_RATE, rate);
    // The wave's length and rate are sent before any samples.
    flush();
    // Samples go in packets that fit the 16-bit length field.
    for (int first = 0; first < rate; first += 20000) {
        const int n = rate - first < 20000 ? rate - first : 20000;
        tnpWaveSam(&gBuf, 0, first, n, tone.data() + first);
        flush();
    }
    tnpWaveHdri(&gBuf, 0, TNP_W_LOOP_TYPE, 1);
    tnpWaveLoop(&gBuf, 0, 0, rate);
    tnpWaveName(&gBuf, 0, "demo tone");

    tnpWaveIdx(&gBuf, 0);
    tnpSPL(&gBuf, 0.8f);
    tnpPos(&gBuf, -1.0f, 0.0f, 0.0f);
    tnpTrigger(&gBuf, 0);
    flush();
    printf("tnd_demo: a tone from left to right on engine %d\n", engine);
    // 61 steps move x from -1 to 1 by 1/30, with 50 ms between them, about three seconds.
    for (int step = 0; step <= 60; step++) {
        tnpPos(&gBuf, -1.0f + step / 30.0f, 0.0f, 0.0f);
        tnpUpdate(&gBuf, 0);
        tnpFlush(&gBuf);
        // tnpFlush only adds to gBuf; this flush puts it on the socket.
        flush();
        usleep(50000);
    }
    // Release and close share the last flush, which must come before the socket closes.
    tnpRelease(&gBuf, 0);
    tnpCloseEP(&gBuf);
    flush();
    close(gFd);
    return 0;
}
