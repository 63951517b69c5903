// What the DIS demo programs (dis_pub, dis_listen, dis_dump) share: the
// network options (--port, --to, --lan, --pktserver) and the way they open
// an exercise. By default nothing leaves the machine: broadcasts go to
// 127.255.255.255, which every program on the port hears.
#ifndef DISDEMO_H
#define DISDEMO_H

#include "dis.h"
#include "options.h"

#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace disdemo {

struct NetOptions {
    int port = 3000;
    std::string to = "127.255.255.255";
    bool lan = false;
    bool pktserver = false;
    // Set, after one line saying why, when a value was refused.
    bool refused = false;

    // Takes argv[i] (and its value) when it is a network option.
    bool take(int argc, char **argv, int &i, const char *program)
    {
        const char *a = argv[i];
        if (!strcmp(a, "--port")) {
            refused = !plOptInt(program, argc, argv, &i, 1, 65535, &port);
        } else if (!strcmp(a, "--to")) {
            const char *v = plOptText(program, argc, argv, &i);
            in_addr addr{};
            if (!v) {
                refused = true;
            } else if (inet_pton(AF_INET, v, &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
                // Nothing leaves the machine but through --lan.
                plOptRefuse(program, "--to", v, "an IPv4 address in 127.0.0.0/8 (loopback)");
                refused = true;
            } else {
                to = v;
            }
        } else if (!strcmp(a, "--lan")) {
            lan = true;
        } else if (!strcmp(a, "--pktserver")) {
            pktserver = true;
        } else {
            return false;
        }
        return true;
    }
};

inline const char kNetUsage[] = "[--port N] [--to ADDR | --lan] [--pktserver]";

// The socket the options ask for, or null after a message.
inline std::unique_ptr<DtSocket> openSocket(const NetOptions &o, const char *program)
{
    DtNetSocket::setReuseAddr = 1;
    if (o.pktserver) {
        auto s = std::make_unique<DtClientSocket>(o.port);
        if (!s->DtOk()) {
            fprintf(stderr, "%s: no packet server answers for port %d\n", program, o.port);
            return nullptr;
        }
        return s;
    }
    uint32_t destination = 0;
    if (o.lan) {
        DtNetSocket::broadcastOverride = 0;
    } else {
        DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
        destination = inet_addr(o.to.c_str());
        if (destination == INADDR_NONE && o.to != "255.255.255.255") {
            fprintf(stderr, "%s: not an IPv4 address: %s\n", program, o.to.c_str());
            return nullptr;
        }
    }
    auto s = std::make_unique<DtNetSocket>(o.port, destination, 3);
    if (!s->DtOk()) {
        fprintf(stderr, "%s: cannot use port %d\n", program, o.port);
        return nullptr;
    }
    return s;
}

// Set by SIGINT and SIGTERM: the programs end their loop and finish.
inline volatile sig_atomic_t stopRequested = 0;

inline void catchStop()
{
    struct sigaction sa {};
    sa.sa_handler = [](int) { stopRequested = 1; };
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Every line the library writes gets the wall-clock time in front, so
// that what two programs print can be laid side by side.
inline void stampedWriter(int stream, const char *text, size_t n)
{
    static bool lineStart[3] = {true, true, true};
    FILE *f = stream == DtStderr ? stderr : stdout;
    int k = stream == DtStderr ? 2 : 1;
    for (size_t i = 0; i < n; i++) {
        if (lineStart[k])
            fprintf(f, "%.3f ", DtAbsRealTime());
        fputc(text[i], f);
        lineStart[k] = text[i] == '\n';
    }
    fflush(f);
}

// The library's hex dump, with each line's offset in the datagram in
// place of its address in memory: the same datagram dumps the same way on
// every run.
inline void dumpHex(const void *bytes, unsigned n)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (unsigned off = 0; off < n; off += 8) {
        DtPrintf(DtStdout, "0x%04x: ", off);
        DtDumpLineOfHex(p + off, n - off < 8 ? n - off : 8);
    }
}

} // namespace disdemo

#endif
