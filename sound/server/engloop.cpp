#include "engine.h"

#include "endian.h"
#include "engtable.h"
#include "sio.h"
#include "tndlog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Conn {
    bool open;
    int access;
    uint64_t id;
};

Conn gConns[SIO_TABLE_SIZE];
uint64_t gNextConn = 1;
std::vector<int> gWatched;
EngineReply gReply;
uint8_t gBody[TNP_MAX_PAYLOAD];

// A silent peer must not hold the engine in the middle of the hand-shake.
constexpr int kHandshakeSeconds = 3;

void setRecvTimeout(int fd, int seconds)
{
    struct timeval tv = {seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void watch(int fd)
{
    if (std::find(gWatched.begin(), gWatched.end(), fd) == gWatched.end())
        gWatched.push_back(fd);
}

void unwatch(int fd)
{
    gWatched.erase(std::remove(gWatched.begin(), gWatched.end(), fd), gWatched.end());
}

bool isRing(int fd)
{
    return _sioRingHeld(fd, 0) >= 0;
}

// Runs what a readable connection holds: a socket stream at least one
// packet (its data is in the kernel), a ring stream every packet its ring
// holds. A doorbell whose packet was already run leaves nothing to do.
void serve(int fd, const EngineKind *kind)
{
    bool first = !isRing(fd);
    while (fd >= 0 && fd < SIO_TABLE_SIZE && gConns[fd].open && (first || stest(fd))) {
        first = false;
        if (_parseCmd(fd, kind) < 0)
            break;
    }
}

int engineLoop(int listenFd, const EngineKind *kind)
{
    listen(listenFd, 5);
    watch(listenFd);
    for (;;) {
        std::vector<pollfd> fds;
        for (int fd : gWatched)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR)
                tndLog(LOG_INFO, "%s: select: %m", kind->loopName);
            continue;
        }
        std::vector<int> ready;
        for (auto &p : fds)
            if (p.revents)
                ready.push_back(p.fd);
        std::sort(ready.begin(), ready.end());
        bool acceptFailed = false;
        for (int fd : ready) {
            if (fd == listenFd) {
                int c = _openPipe(listenFd, kind);
                if (c == -1)
                    acceptFailed = true;
                else if (c != listenFd)
                    serve(c, kind);
            } else {
                serve(fd, kind);
            }
        }
        if (acceptFailed)
            return -1;
    }
}

bool readAll(int fd, uint8_t *buf, int n)
{
    return n <= 0 || sread(fd, buf, n) == n;
}

} // namespace

void engineRefuse(int op, const char *what, double value)
{
    tndLog(LOG_INFO, "refused packet, opcode %d: bad %s %g", op, what, value);
}

void replyInts(EngineReply *r, const int32_t *v, int n)
{
    for (int k = 0; k < n; k++)
        plPutBE32(r->data + 4 * k, static_cast<uint32_t>(v[k]));
    r->n = 4 * n;
}

void replyFloats(EngineReply *r, const float *v, int n)
{
    for (int k = 0; k < n; k++)
        plPutBEFloat(r->data + 4 * k, v[k]);
    r->n = 4 * n;
}

void _engineAddConnection(int fd, int access)
{
    if (fd < 0 || fd >= SIO_TABLE_SIZE)
        return;
    gConns[fd] = {true, access, gNextConn++};
    watch(fd);
}

void _engineCloseConnection(int fd, const EngineKind *kind)
{
    if (fd < 0 || fd >= SIO_TABLE_SIZE || !gConns[fd].open)
        return;
    gConns[fd].open = false;
    // Whatever only this connection kept sounding stops with it: a client
    // that crashed must not leave a loop playing for ever.
    if (kind && kind->connectionEnded)
        kind->connectionEnded(gConns[fd].id);
    unwatch(fd);
    sclose(fd);
}

int _openPipe(int listenFd, const EngineKind *kind)
{
    int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
            return listenFd;
        tndLog(LOG_INFO, "%s _openPipe accept failed: %m", kind->appPrefix);
        return -1;
    }
    setRecvTimeout(c, kHandshakeSeconds);
    if (sinitIO(c, SIO_RING_ENGINE) < 0) {
        tndLog(LOG_INFO, "%s _openPipe sinitIO failed: %m", kind->appPrefix);
        close(c);
        return listenFd;
    }
    uint8_t mode;
    if (recv(c, &mode, 1, 0) != 1) {
        tndLog(LOG_INFO, "%s _openPipe get mode failed: %m", kind->appPrefix);
        sclose(c);
        return listenFd;
    }
    const uint8_t status = 0;
    if (send(c, &status, 1, MSG_NOSIGNAL) != 1) {
        sclose(c);
        return listenFd;
    }
    setRecvTimeout(c, 0);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    _engineAddConnection(c, mode);
    return c;
}

int _parseCmd(int fd, const EngineKind *kind)
{
    uint8_t op;
    int k = sread(fd, &op, 1);
    if (k != 1) {
        if (k < 0)
            tndLog(LOG_INFO, "%s: _parseCmd: read failed: %m", kind->cmdPrefix);
        _engineCloseConnection(fd, kind);
        return -1;
    }
    const int fixed = tnpEngineFixedBytes(op);
    if (fixed < 0) {
        tndLog(LOG_INFO, "%s: _parseCmd: unknown opcode %d", kind->cmdPrefix, op);
        _engineCloseConnection(fd, kind);
        return -1;
    }
    int len = fixed;
    if (tnpIsVariable(op)) {
        uint8_t n[2];
        if (!readAll(fd, n, 2)) {
            _engineCloseConnection(fd, kind);
            return -1;
        }
        len = plGetBE16(n);
    }
    // A packet cut short by the end of the stream is never run.
    if (!readAll(fd, gBody, len)) {
        _engineCloseConnection(fd, kind);
        return -1;
    }
    if (op <= TNP_GET_EP || op == TNP_SET_EP)
        return 0;

    const Conn &conn = gConns[fd];
    const bool readOnly = conn.access == TNP_ACCESS_READONLY;
    EngineReply *r = &gReply;
    r->b0 = len > 0 ? gBody[0] : 0;
    r->b1 = len > 1 ? gBody[1] : 0;
    r->n = 0;

    tnpFields f;
    const char *why = nullptr;
    if (tnpParse(op, gBody, static_cast<size_t>(len), &f, &why) < 0) {
        tndLog(LOG_INFO, "refused packet, opcode %d: %s", op, why);
    } else if (readOnly && tnpIsSetting(op)) {
        // consumed and ignored
    } else if (readOnly && op == TNP_ENG_CMD) {
        r->b1 = 0;
    } else if (readOnly && op == TNP_GET_FIFO_SAM) {
        r->b1 = 0;
        plPutBE16(r->data, 0);
        r->n = 2;
    } else if (op == TNP_GET_PROP && f.b0 == TNP_EP_NSLOTS) {
        int32_t v;
        _getNumEngs(fd, &v);
        replyInts(r, &v, 1);
    } else {
        kind->execute(&f, conn.id, r);
    }
    if (!tnpHasReply(op))
        return 0;
    // One write, so the reply rings the peer's doorbell once.
    static uint8_t out[TNP_MAX_REPLY];
    tnpPutReplyHeader(out, r->b0, r->b1, r->n);
    memcpy(out + TNP_REPLY_HEADER, r->data, static_cast<size_t>(r->n));
    if (swrite(fd, out, TNP_REPLY_HEADER + r->n) != TNP_REPLY_HEADER + r->n) {
        _engineCloseConnection(fd, kind);
        return -1;
    }
    return 0;
}

int _ALLoop(int listenFd, EngineRecord *, int)
{
    return engineLoop(listenFd, &kALEngine);
}

int _E3Loop(int listenFd, EngineRecord *, int)
{
    return engineLoop(listenFd, &kE3Engine);
}
