// The packet client: one TCP connection per sound server, the version
// handshake, a packet buffer per connection, and requests whose replies
// are read by their form. Every packet is built by the protocol library.
#include "tnpkt.h"

#include "tnlocal.h"
#include "tnproto.h"

#include "endian.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Open connections, newest first. cur is the one that requests go to and may be null.
TNDfdInfo *head;
TNDfdInfo *cur;
// The socket being handshaken or adopted. _tnGetTNDfd reports it while it is set, and _sendPktTND
// never drops it.
int pendingFd = -1;
double replyTimeout = 5.0;
// Counts reply reads that first had to flush queued packets.
int roundTrips;
std::string defaultAddr = "127.0.0.1:8000";
char versionText[256];

// The monotonic clock keeps deadlines steady when the wall clock is set.
double nowSecs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Walking pointers to the links removes the head the same way as any other node.
void unlinkConn(TNDfdInfo *c)
{
    for (TNDfdInfo **p = &head; *p; p = &(*p)->next) {
        if (*p == c) {
            *p = c->next;
            break;
        }
    }
}

// The connection is gone: the next engine-port call opens a new one.
void dropConn(TNDfdInfo *c)
{
    if (!c)
        return;
    unlinkConn(c);
    close(c->fd);
    if (cur == c)
        cur = nullptr;
    delete c;
}

TNDfdInfo *connOfFd(int fd)
{
    for (TNDfdInfo *c = head; c; c = c->next)
        if (c->fd == fd)
            return c;
    return nullptr;
}

// Whole writes: a full socket is waited out, but a write that makes no
// progress for the reply time-out fails.
int writeAll(int fd, const uint8_t *p, size_t n)
{
    double deadline = nowSecs() + replyTimeout;
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal.
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            deadline = nowSecs() + replyTimeout;
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (nowSecs() > deadline) {
                errno = ETIMEDOUT;
                return -1;
            }
            pollfd pf = {fd, POLLOUT, 0};
            // Waits at most 10 ms for room before trying the send again.
            poll(&pf, 1, 10);
            continue;
        }
        if (w == 0)
            errno = EPIPE;
        return -1;
    }
    return 0;
}

enum { IO_OK = 0, IO_CLOSED = -1, IO_TIMEOUT = -2, IO_ERROR = -3 };

// The deadline is absolute, so several reads of one reply share a single time limit.
int readExact(int fd, uint8_t *p, size_t n, double deadline)
{
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r == 0)
            return IO_CLOSED;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return IO_ERROR;
        // The milliseconds left before the deadline; 0.25 s left gives a 250 ms poll.
        const int left = static_cast<int>((deadline - nowSecs()) * 1000.0);
        if (left <= 0)
            return IO_TIMEOUT;
        pollfd pf = {fd, POLLIN, 0};
        poll(&pf, 1, left);
    }
    return IO_OK;
}

// The handshake on a connected socket: 'A', 3, "1.1"; the answer is a
// status byte, a length byte and the server's version text.
int handshake(int fd, char *version)
{
    static const uint8_t hello[] = {'A', 3, '1', '.', '1'};
    if (writeAll(fd, hello, sizeof hello) != 0) {
        perror("_tnConnectTND: start app-tnd interface failed");
        return -1;
    }
    const double deadline = nowSecs() + replyTimeout;
    uint8_t status = 0, len = 0;
    int r = readExact(fd, &status, 1, deadline);
    if (r != IO_OK) {
        if (r == IO_TIMEOUT)
            errno = ETIMEDOUT;
        else if (r == IO_CLOSED)
            errno = ECONNRESET;
        perror("_tnConnectTND: start app-tnd interface failed");
        return -1;
    }
    // A server that answers one byte (a refusal, or a 1.0 server's 0)
    // sends nothing after it.
    if (readExact(fd, &len, 1, deadline) != IO_OK) {
        printf("_tnConnectTND: TND does not support HWI ICD version = %s\n", TNP_VERSION);
        fflush(stdout);
        return -1;
    }
    uint8_t text[256];
    // A non-zero status is a refusal. A length byte of at most 255 leaves room for the terminator,
    // so version must hold 256 bytes.
    if (status != 0 || readExact(fd, text, len, deadline) != IO_OK) {
        errno = EPROTO;
        perror("_tnConnectTND: getting TND version for app-tnd interface failed");
        return -1;
    }
    memcpy(version, text, len);
    version[len] = '\0';
    return 0;
}

// The id is the socket number. The new connection goes first in the list and becomes current.
int addConnection(int fd, const sockaddr_in &a, const char *version)
{
    auto *c = new (std::nothrow) TNDfdInfo;
    if (!c) {
        errno = ENOMEM;
        perror("_tnConnectTND: malloc for TNDfdInfo block failed");
        return -1;
    }
    memset(c, 0, sizeof *c);
    c->fd = fd;
    c->id = fd;
    c->family = a.sin_family;
    c->port = a.sin_port;
    c->addr = a.sin_addr.s_addr;
    snprintf(c->version, sizeof c->version, "%s", version);
    c->next = head;
    head = c;
    cur = c;
    return c->id;
}

// Opens a connection: socket, connect, no delay, non-blocking, handshake.
int connectTND(const sockaddr_in &a)
{
    const int fd = socket(a.sin_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("_tnConnectTND: creation of socket to tnd failed");
        return -1;
    }
    // While the handshake runs, _tnGetTNDfd reports this socket. Every failure path closes it and
    // clears pendingFd.
    pendingFd = fd;
    auto fail = [fd](const char *what) {
        if (what)
            perror(what);
        close(fd);
        pendingFd = -1;
        return -1;
    };
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        return fail("_tnConnectTND: connection to tnd failed");
    const int one = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        return fail("_tnConnectTND: setsocket TCP nodelay failed");
    // The socket is made non-blocking only after connect, so connect itself blocks. Later reads
    // wait through poll with deadlines.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("_tnConnectTND: set FNDELAY on read from tnd failed");
    char version[256];
    if (handshake(fd, version) != 0)
        return fail(nullptr);
    const int id = addConnection(fd, a, version);
    if (id < 0)
        return fail(nullptr);
    pendingFd = -1;
    return id;
}

// Each refused call is warned about once, until _tnResetTND clears the set.
std::set<std::string> &warnedCalls()
{
    static std::set<std::string> names;
    return names;
}
} // namespace

// ------------------------------------------------------------ connections

int _tnParseTNDAddr(const char *address, sockaddr_in *out)
{
    // A copy: the caller's text (an engine keeps its address for the next
    // attach) is left as it was.
    const std::string text = address ? address : "";
    const size_t colon = text.find(':');
    std::string host = text.substr(0, colon);
    int port = TNP_DEFAULT_PORT;
    if (colon != std::string::npos) {
        const std::string p = text.substr(colon + 1);
        char *end = nullptr;
        errno = 0;
        const long v = p.empty() ? -1 : strtol(p.c_str(), &end, 10);
        if (p.empty() || *end || errno || v < 1 || v > 65535 || !(p[0] >= '0' && p[0] <= '9')) {
            fprintf(stderr, "_tnParseTNDAddr: bad port in tnd address \"%s\"\n", text.c_str());
            return -1;
        }
        port = static_cast<int>(v);
    }
    if (host.size() > 299) {
        fprintf(stderr, "_tnParseTNDAddr: host name too long in tnd address\n");
        return -1;
    }
    if (host.empty())
        host = "127.0.0.1";
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    int r = 0;
    // Only a temporary lookup failure is retried, up to five tries half a second apart.
    for (int attempt = 0; attempt < 5; attempt++) {
        r = getaddrinfo(host.c_str(), nullptr, &hints, &res);
        if (r != EAI_AGAIN)
            break;
        struct timespec ts = {0, 500 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    if (r != 0 || !res)
        return -1;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    // Only the first address found is used.
    out->sin_addr = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return 0;
}

// A connection already open to the same address and port is reused and made current; otherwise a
// new one is opened.
int tnOpenTND(const char *address)
{
    if (_tnPktRefused("tnOpenTND"))
        return -1;
    sockaddr_in a;
    if (_tnParseTNDAddr(address ? address : defaultAddr.c_str(), &a) != 0)
        return -1;
    for (TNDfdInfo *c = head; c; c = c->next) {
        if (c->family == a.sin_family && c->port == a.sin_port && c->addr == a.sin_addr.s_addr) {
            cur = c;
            return c->id;
        }
    }
    return connectTND(a);
}

void tnCloseTND(void)
{
    if (_tnPktRefused("tnCloseTND") || !cur)
        return;
    TNDfdInfo *c = cur;
    // The flush can drop the connection on a failed write, which clears cur. The check below keeps
    // it from being closed twice.
    _flushPktTNDBuf();
    if (cur == c) {
        unlinkConn(c);
        close(c->fd);
        delete c;
    }
    // The newest remaining connection becomes current, or none.
    cur = head;
}

// An unknown id leaves the current connection as it was.
void tnCurTND(int id)
{
    for (TNDfdInfo *c = head; c; c = c->next)
        if (c->id == id)
            cur = c;
}

int tnGetCurTND(void)
{
    return cur ? cur->id : -1;
}

int _tnGetTNDfd(void)
{
    if (pendingFd != -1)
        return pendingFd;
    return cur ? cur->fd : -1;
}

const char *_tnGetTNDversion(void)
{
    if (!cur)
        return nullptr;
    // The copy lives in a static buffer that the next call overwrites.
    snprintf(versionText, sizeof versionText, "%s", cur->version);
    return versionText;
}

void _tnEnsureTND(void)
{
    if (_tnGetTNDfd() < 0)
        tnOpenTND(nullptr);
}

void _tnSetReplyTimeout(double seconds)
{
    replyTimeout = seconds > 0 ? seconds : 5.0;
}

void _tnSetDefaultTND(const char *address)
{
    defaultAddr = address ? address : "127.0.0.1:8000";
}

// Takes a socket that is already connected. With no address given, a peer that is not IPv4 gets a
// zeroed AF_UNIX address that tnOpenTND never matches. On failure the socket stays open for the
// caller.
int _tnAdoptTNDAs(int fd, const char *address)
{
    sockaddr_in a = {};
    socklen_t len = sizeof a;
    if (address) {
        if (_tnParseTNDAddr(address, &a) != 0)
            return -1;
    } else if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 || a.sin_family != AF_INET) {
        // A socket pair: no address, so it can only be made current by id.
        memset(&a, 0, sizeof a);
        a.sin_family = AF_UNIX;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    pendingFd = fd;
    char version[256];
    const int ok = handshake(fd, version);
    pendingFd = -1;
    if (ok != 0)
        return -1;
    return addConnection(fd, a, version);
}

int _tnAdoptTND(int fd)
{
    return _tnAdoptTNDAs(fd, nullptr);
}

// Queued packets are discarded, not flushed.
void _tnResetTND(void)
{
    while (head)
        dropConn(head);
    cur = nullptr;
    pendingFd = -1;
    warnedCalls().clear();
}

// -------------------------------------------------------------- transport

int _tnPktRefused(const char *call)
{
    // While _tnImagingForked reports true, every packet call is refused.
    if (!_tnImagingForked())
        return 0;
    // Both processes hold the same sockets; only the imaging process
    // writes, or the packets of the two would interleave.
    if (warnedCalls().insert(call).second)
        tnNotify(TN_WARN, 0,
                 "%s: the imaging process writes to the sound servers in multiprocess mode; nothing was sent",
                 call);
    return 1;
}

int _sendPktTND(const uint8_t *bytes, int n)
{
    const int fd = _tnGetTNDfd();
    // With a socket, a count of zero or less sends nothing and returns 0.
    if (fd < 0 || n <= 0)
        return fd < 0 ? -1 : 0;
    if (writeAll(fd, bytes, static_cast<size_t>(n)) == 0)
        return 0;
    perror("_sendPktTND: write failed");
    // What was not written is lost: the stream cannot be trusted any more.
    if (fd != pendingFd)
        dropConn(connOfFd(fd));
    return -1;
}

void _flushPktTNDBuf(void)
{
    if (!cur || cur->fill == 0)
        return;
    const int n = cur->fill;
    // fill is cleared before sending, so a failed send discards the packets instead of sending
    // them again.
    cur->fill = 0;
    _sendPktTND(cur->buf, n);
}

void _tnFlushAllTND(void)
{
    TNDfdInfo *was = cur;
    for (TNDfdInfo *c = head; c;) {
        // next is saved first because a failed flush deletes the connection.
        TNDfdInfo *next = c->next;
        cur = c;
        _flushPktTNDBuf();
        c = next;
    }
    // The former current connection is restored only if it is still in the list.
    cur = nullptr;
    for (TNDfdInfo *c = head; c; c = c->next)
        if (c == was)
            cur = was;
}

// The builder may be called up to twice and must build the same packet each time. A packet that
// does not fit an empty buffer fails. Without a current connection, for example during a
// handshake, the packet is built in a static buffer and sent at once.
int _tnAppendPkt(const tnPktBuilder &build)
{
    if (TNDfdInfo *c = cur) {
        tnpBuf b;
        tnpBufInit(&b, c->buf + c->fill, static_cast<size_t>(TND_BUF_SIZE - c->fill));
        if (build(&b) == 0) {
            c->fill += static_cast<int>(b.len);
            return 0;
        }
        // Full: what is held goes first, then the packet into the empty buffer.
        _flushPktTNDBuf();
        if ((c = cur) != nullptr) {
            tnpBufInit(&b, c->buf, TND_BUF_SIZE);
            if (build(&b) != 0)
                return -1;
            c->fill = static_cast<int>(b.len);
            return 0;
        }
    }
    if (_tnGetTNDfd() < 0)
        return -1;
    static uint8_t direct[TNP_MAX_PACKET];
    tnpBuf b;
    tnpBufInit(&b, direct, sizeof direct);
    if (build(&b) != 0)
        return -1;
    return _sendPktTND(direct, static_cast<int>(b.len));
}

int _tnTransact(const tnPktBuilder &build, int op, int echo0, size_t cap, tnReply &r)
{
    r.b0 = r.b1 = 0;
    r.n = 0;
    if (_tnQueueRequest(build) != 0)
        return -1;
    return _tnReadReply(op, echo0, cap, r);
}

int _tnQueueRequest(const tnPktBuilder &build)
{
    if (_tnGetTNDfd() < 0 || _tnAppendPkt(build) != 0)
        return -1;
    return 0;
}

// Byte-form replies are one byte in b0. Others have a four-byte header (b0, b1, a big-endian
// length) and then data, and cap counts the header. For example, a length of 100 with cap 64 reads
// and drops 100 bytes and returns -1, but keeps the connection.
int _tnReadReply(int op, int echo0, size_t cap, tnReply &r)
{
    r.b0 = r.b1 = 0;
    r.n = 0;
    TNDfdInfo *c = cur;
    if (!c)
        return -1;
    // What is queued goes out first; the replies to requests written
    // earlier are read without another round trip.
    if (c->fill > 0) {
        roundTrips++;
        _flushPktTNDBuf();
        // The flush dropped the connection, so no reply can follow.
        if (cur != c)
            return -1;
    }
    const int fd = c->fd;
    const double deadline = nowSecs() + replyTimeout;
    int io = IO_OK;
    int result = -1;
    if (tnpReplyForm(op) == TNP_FORM_BYTE) {
        io = readExact(fd, &r.b0, 1, deadline);
        result = io == IO_OK ? 0 : -1;
    } else {
        uint8_t h[TNP_REPLY_HEADER];
        io = readExact(fd, h, 1, deadline);
        // A lone TNP_NO_ENGINE byte ends the reply. Nothing more is read and the connection stays
        // open.
        if (io == IO_OK && h[0] == TNP_NO_ENGINE && echo0 != TNP_NO_ENGINE) {
            // The connection process's single byte: no engine is current.
            tnNotify(TN_WARN, 0, "TN: No engine is current for request %d.", op);
            return -1;
        }
        if (io == IO_OK)
            io = readExact(fd, h + 1, 3, deadline);
        if (io == IO_OK) {
            r.b0 = h[0];
            r.b1 = h[1];
            r.n = plGetBE16(h + 2);
            if (static_cast<size_t>(r.n) + TNP_REPLY_HEADER <= cap) {
                io = readExact(fd, r.data, r.n, deadline);
                result = io == IO_OK ? 0 : -1;
            } else {
                // Longer than the call can take: read to its end and drop
                // it, so the next reply is read from its start.
                uint8_t skip[4096];
                size_t left = r.n;
                while (io == IO_OK && left > 0) {
                    const size_t k = left < sizeof skip ? left : sizeof skip;
                    io = readExact(fd, skip, k, deadline);
                    left -= k;
                }
                if (io == IO_OK)
                    _tnBadReply(op);
            }
        }
    }
    // Every read failure drops the connection.
    if (io != IO_OK) {
        if (io == IO_ERROR)
            perror("_sendRecvPktTND: read failed");
        else if (io == IO_TIMEOUT)
            tnNotify(TN_WARN, 0, "TN: No reply from tnd to request %d.", op);
        // A reply that never came whole would put the stream out of step.
        dropConn(c);
        return -1;
    }
    return result;
}

int _tnRoundTrips(void)
{
    return roundTrips;
}

void _tnBadReply(int op)
{
    tnNotify(TN_WARN, 0, "TN: Bad reply from tnd to request %d dropped.", op);
}
