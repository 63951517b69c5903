#include "engine.h"

#include "endian.h"
#include "engtable.h"
#include "sio.h"
#include "tnd.h"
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
    // A packet that waits (see EngineReply::resume): its opcode, its reply
    // header bytes, and the rest of its work.
    std::function<bool(EngineReply *)> resume;
    int op;
    uint8_t b0, b1;
};

// A connection in the middle of its hand-shake: the engine offered its
// rings and waits for the echo of their offsets and the access byte.
struct Handshake {
    int fd;
    uint8_t got[9];
    int have;
    double deadline;
};

Conn gConns[SIO_TABLE_SIZE];
uint64_t gNextConn = 1;
std::vector<Handshake> gHandshakes;
EngineReply gReply;
uint8_t gBody[TNP_MAX_PAYLOAD];

// A silent peer never holds the engine: its hand-shake is dropped after
// this long, and the engine serves everybody else meanwhile.
constexpr double kHandshakeSeconds = 3.0;
// How often a waiting packet is looked at again.
constexpr int kResumeMs = 5;

bool isRing(int fd)
{
    return _sioRingHeld(fd, 0) >= 0;
}

bool parked(int fd)
{
    return fd >= 0 && fd < SIO_TABLE_SIZE && gConns[fd].open && gConns[fd].resume;
}

// Runs what a readable connection holds: a socket stream at least one
// packet (its data is in the kernel), a ring stream every packet its ring
// holds. A doorbell whose packet was already run leaves nothing to do.
void serve(int fd, const EngineKind *kind)
{
    bool first = !isRing(fd);
    while (fd >= 0 && fd < SIO_TABLE_SIZE && gConns[fd].open && !parked(fd) && (first || stest(fd))) {
        first = false;
        if (_parseCmd(fd, kind) < 0)
            break;
    }
}

// Takes the bytes of a hand-shake that arrived; true when it ended
// (finished or dropped).
bool advanceHandshake(Handshake &h, const EngineKind *kind, double now)
{
    for (;;) {
        ssize_t k = recv(h.fd, h.got + h.have, sizeof h.got - static_cast<size_t>(h.have), MSG_DONTWAIT);
        if (k > 0) {
            h.have += static_cast<int>(k);
            if (h.have < static_cast<int>(sizeof h.got))
                continue;
            break;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (now < h.deadline)
                return false;
            tndLog(LOG_INFO, "%s _openPipe get mode failed: nothing came in %g s", kind->appPrefix, kHandshakeSeconds);
        } else if (k == 0) {
            tndLog(LOG_INFO, "%s _openPipe get mode failed: the peer closed the connection", kind->appPrefix);
        } else {
            tndLog(LOG_INFO, "%s _openPipe get mode failed: %m", kind->appPrefix);
        }
        sclose(h.fd);
        return true;
    }
    if (sioConfirmRings(h.fd, h.got) < 0) {
        tndLog(LOG_INFO, "%s _openPipe sinitIO failed: %m", kind->appPrefix);
        sclose(h.fd);
        return true;
    }
    const uint8_t status = 0;
    if (send(h.fd, &status, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
        sclose(h.fd);
        return true;
    }
    int one = 1;
    setsockopt(h.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    _engineAddConnection(h.fd, h.got[8]);
    // Packets may already wait in its ring.
    serve(h.fd, kind);
    return true;
}

int engineLoop(int listenFd, const EngineKind *kind)
{
    listen(listenFd, kEngineBacklog);
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({listenFd, POLLIN, 0});
        double now = _getClockSecs();
        double wake = -1;
        for (const Handshake &h : gHandshakes) {
            fds.push_back({h.fd, POLLIN, 0});
            wake = wake < 0 || h.deadline < wake ? h.deadline : wake;
        }
        bool anyParked = false;
        for (int fd = 0; fd < SIO_TABLE_SIZE; fd++)
            if (gConns[fd].open) {
                // A connection that waits on a packet is only watched for
                // its end; its ring fills meanwhile.
                fds.push_back({fd, static_cast<short>(parked(fd) ? POLLRDHUP : POLLIN), 0});
                anyParked = anyParked || parked(fd);
            }
        // A handshake already past its deadline is served at once: a
        // negative timeout would wait for good.
        int timeout = wake < 0 ? -1 : wake <= now ? 0 : static_cast<int>((wake - now) * 1000) + 1;
        if (anyParked && (timeout < 0 || timeout > kResumeMs))
            timeout = kResumeMs;
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno != EINTR)
                tndLog(LOG_INFO, "%s: select: %m", kind->loopName);
            continue;
        }
        now = _getClockSecs();
        for (int fd = 0; fd < SIO_TABLE_SIZE; fd++)
            if (parked(fd) && _engineResume(fd, kind) == 1)
                serve(fd, kind);
        std::vector<int> ready;
        for (auto &p : fds)
            if (p.revents)
                ready.push_back(p.fd);
        std::sort(ready.begin(), ready.end());
        for (int fd : ready) {
            if (fd == listenFd || !gConns[fd].open)
                continue;
            if (parked(fd)) {
                // Its peer has gone: what it waited on goes with it.
                _engineCloseConnection(fd, kind);
                continue;
            }
            serve(fd, kind);
        }
        for (size_t k = 0; k < gHandshakes.size();) {
            if (advanceHandshake(gHandshakes[k], kind, now))
                gHandshakes.erase(gHandshakes.begin() + static_cast<long>(k));
            else
                k++;
        }
        if (fds[0].revents) {
            const int c = _openPipe(listenFd, kind);
            if (c == -1)
                return -1;
        }
    }
}

bool readAll(int fd, uint8_t *buf, int n)
{
    return n <= 0 || sread(fd, buf, n) == n;
}

// One write, so the reply rings the peer's doorbell once.
int writeReply(int fd, const EngineKind *kind, const EngineReply *r)
{
    static uint8_t out[TNP_MAX_REPLY];
    tnpPutReplyHeader(out, r->b0, r->b1, r->n);
    memcpy(out + TNP_REPLY_HEADER, r->data, static_cast<size_t>(r->n));
    if (swrite(fd, out, TNP_REPLY_HEADER + r->n) != TNP_REPLY_HEADER + r->n) {
        _engineCloseConnection(fd, kind);
        return -1;
    }
    return 0;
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
    gConns[fd] = Conn{};
    gConns[fd].open = true;
    gConns[fd].access = access;
    gConns[fd].id = gNextConn++;
}

void _engineCloseConnection(int fd, const EngineKind *kind)
{
    if (fd < 0 || fd >= SIO_TABLE_SIZE || !gConns[fd].open)
        return;
    gConns[fd].open = false;
    gConns[fd].resume = nullptr;
    // Whatever only this connection kept sounding stops with it: a client
    // that crashed must not leave a loop playing for ever.
    if (kind && kind->connectionEnded)
        kind->connectionEnded(gConns[fd].id);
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
    if (sioOfferRings(c) < 0) {
        tndLog(LOG_INFO, "%s _openPipe sinitIO failed: %m", kind->appPrefix);
        close(c);
        return listenFd;
    }
    gHandshakes.push_back({c, {}, 0, _getClockSecs() + kHandshakeSeconds});
    return c;
}

int _engineParked(int fd)
{
    return parked(fd);
}

int _engineResume(int fd, const EngineKind *kind)
{
    if (!parked(fd))
        return 1;
    Conn &c = gConns[fd];
    EngineReply *r = &gReply;
    r->b0 = c.b0;
    r->b1 = c.b1;
    r->n = 0;
    if (!c.resume(r))
        return 0;
    c.resume = nullptr;
    if (!tnpHasReply(c.op))
        return 1;
    return writeReply(fd, kind, r) < 0 ? -1 : 1;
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
        r->resume = nullptr;
        kind->execute(&f, conn.id, r);
        if (r->resume) {
            Conn &c = gConns[fd];
            c.resume = std::move(r->resume);
            r->resume = nullptr;
            c.op = op;
            c.b0 = r->b0;
            c.b1 = r->b1;
            return 0;
        }
    }
    if (!tnpHasReply(op))
        return 0;
    return writeReply(fd, kind, r);
}

int _ALLoop(int listenFd, EngineRecord *, int)
{
    return engineLoop(listenFd, &kALEngine);
}

int _E3Loop(int listenFd, EngineRecord *, int)
{
    return engineLoop(listenFd, &kE3Engine);
}
