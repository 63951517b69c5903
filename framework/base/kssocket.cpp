// TCP stream sockets between framework programs: one side reserves a port
// and waits for one connection, the other connects by host name; both move
// whole buffers.
#include "ksbase.h"
#include "kslist.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

// One record per socket, made by ksNewSocket and listed until ksDelSocket. A server reserves a
// port, waits for a connection and talks over conn; a client sets host and port, connects and
// talks over sock.
struct ksSocket {
    // Empty until ksSocketName sets it, since the record is zero-filled; ksFindSocket matches
    // against it.
    char name[256];
    char host[256];
    struct sockaddr_in addr;
    // -1 while none is open: 0 is a descriptor like any other (standard
    // input may be closed).
    int32_t sock; // listening socket when serving, else the connected one
    int32_t conn; // the accepted connection when serving
    // Set once a port is reserved; working() uses it to choose between conn and sock.
    int32_t serving;
    int32_t port; // -1: taken from the process's port counter
    // Bind attempts in ksReserveSocketPort; below 1 counts as 1.
    int16_t tries;
    int16_t reuse;
    // Seconds ksTestSocket waits; zero or less only polls.
    float timeout;
    // Nonzero makes ksWaitForSocketConnection retry accept after a signal interrupts it.
    int32_t restart;
};

namespace {
ksList *sockets;
// Next port to try, shared by all sockets of the process; each port drawn from it advances it by
// one, whether or not the bind succeeds.
int portCounter = 12345;

bool ensureList()
{
    if (!sockets)
        _ksInitSocket();
    return sockets != nullptr;
}

bool nullSocket(const ksSocket *s, const char *who)
{
    if (s)
        return false;
    ksNotify(KS_NFY_WARN, 0, "%s: Null socket", who);
    return true;
}

int streamSocket()
{
    // Close-on-exec keeps the descriptor out of programs this process starts.
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// The descriptor that carries data; either choice may still be -1.
int working(const ksSocket *s)
{
    return s->serving ? s->conn : s->sock;
}

// A TCP port is 16 bits: a larger number must not bind or reach another
// port by wrapping round.
bool portInRange(int port, const char *who)
{
    if (port >= 0 && port <= 65535)
        return true;
    ksNotify(KS_NFY_WARN, 0, "%s: port %d is out of range 0..65535", who, port);
    return false;
}

// 256-byte name fields: longer names are cut.
void copyField(char *dst, const char *src)
{
    // strnlen caps the copy at 255 bytes so the terminator fits in dst[255]; a null source gives
    // an empty field, and memmove tolerates a source that overlaps the field.
    const size_t n = src ? strnlen(src, 255) : 0;
    memmove(dst, src ? src : "", n);
    dst[n] = '\0';
}
} // namespace

// Once the list exists a further call does nothing and returns 0; -2 means the list could not be
// made.
int _ksInitSocket(void)
{
    if (sockets)
        return 0;
    sockets = ksNewList(32);
    if (!sockets) {
        ksNotify(KS_NFY_WARN, 0, "_ksInitSocket: can't create socket list");
        return -2;
    }
    return 0;
}

ksSocket *ksNewSocket(void)
{
    auto *s = ensureList() ? static_cast<ksSocket *>(ksCalloc(sizeof(ksSocket), ksGetSharedArena())) : nullptr;
    if (!s) {
        ksNotify(KS_NFY_WARN, 0, "ksNewSocket: cannot create sock structure");
        return nullptr;
    }
    // One byte short of the field, so the last byte keeps calloc's zero and the name stays
    // terminated even if gethostname truncates it.
    gethostname(s->host, sizeof s->host - 1);
    s->sock = -1;
    s->conn = -1;
    s->port = -1;
    s->tries = 100;
    s->reuse = 0;
    s->timeout = 0.0f;
    s->restart = 1;
    sockets->add(s);
    return s;
}

int ksDelSocket(ksSocket *s)
{
    if (!s) {
        ksNotify(KS_NFY_WARN, 0, "ksDelSocket: Null socket");
        return -1;
    }
    // Taken out of the list before it is freed, so lookups never hand back the freed record.
    if (sockets)
        sockets->remove(static_cast<void *>(s));
    if (s->sock >= 0)
        close(s->sock);
    if (s->conn >= 0)
        close(s->conn);
    ksFree(s);
    return 0;
}

// Binds a stream socket to any local address and listens. With port -1, the counter at 12345 and
// tries 3, it tries 12345, 12346 and 12347 and leaves the counter at 12348; a fixed port is tried
// first, then counter ports.
int ksReserveSocketPort(ksSocket *s)
{
    if (!s) {
        ksNotify(KS_NFY_WARN, 0, "ksOpenSocket: Null socket instance");
        return -1;
    }
    int fd = streamSocket();
    if (fd < 0) {
        ksNotify(KS_NFY_WARN, 1, "ksOpenSocket: Can't open stream socket");
        return -1;
    }
    s->sock = fd;
    if (s->reuse) {
        int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1)
            ksNotify(KS_NFY_WARN, 1, "ksOpenSocket: setsocketopt SO_REUSEADDR");
    }
    int candidate = s->port == -1 ? portCounter++ : s->port;
    const int tries = s->tries < 1 ? 1 : s->tries;
    bool bound = false;
    for (int attempt = 0; attempt < tries; attempt++) {
        // A counter that has passed 65535 ends the search instead of binding a wrapped port.
        if (!portInRange(candidate, "ksOpenSocket"))
            break;
        memset(&s->addr, 0, sizeof s->addr);
        s->addr.sin_family = AF_INET;
        s->addr.sin_addr.s_addr = htonl(INADDR_ANY);
        s->addr.sin_port = htons(static_cast<uint16_t>(candidate));
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&s->addr), sizeof s->addr) == 0) {
            bound = true;
            break;
        }
        // A port in use is the expected reason to move on, so only other errors are reported.
        if (errno != EADDRINUSE)
            ksNotify(KS_NFY_WARN, 1, "ksOpenSocket: bind errno = %d", errno);
        if (attempt + 1 < tries)
            candidate = portCounter++;
    }
    if (!bound) {
        close(fd);
        s->sock = -1;
        return -1;
    }
    if (listen(fd, 1) == -1) {
        ksNotify(KS_NFY_WARN, 1, "ksOpenSocket: listen");
        return -1;
    }
    // Port 0 lets the system choose: the record names the port it chose.
    struct sockaddr_in local = {};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&local), &len) == 0)
        candidate = ntohs(local.sin_port);
    // Records the port actually bound, which ksGetSocketProp then reports.
    s->port = candidate;
    s->serving = 1;
    return 0;
}

// Blocks until a client connects to the socket reserved by ksReserveSocketPort; the accepted
// descriptor is close-on-exec too.
int ksWaitForSocketConnection(ksSocket *s)
{
    if (nullSocket(s, "ksWaitForSocketConnection"))
        return -1;
    int fd;
    // An interrupted accept starts again only while restart is nonzero; otherwise the interruption
    // is reported as a failure.
    do {
        fd = accept4(s->sock, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd == -1 && errno == EINTR && s->restart);
    if (fd < 0) {
        ksNotify(KS_NFY_WARN, 1, "ksWaitForSocketConnection: accept");
        return -1;
    }
    s->conn = fd;
    return 0;
}

// Resolves host to its first IPv4 address and connects to port; a port still at -1 fails the range
// check, so the port must be set first.
int ksConnectSocket(ksSocket *s)
{
    if (nullSocket(s, "ksConnectSocket"))
        return -1;
    int fd = streamSocket();
    if (fd < 0) {
        ksNotify(KS_NFY_WARN, 1, "ksConnectSocket: Can't open stream socket");
        return -1;
    }
    s->sock = fd;
    if (!portInRange(s->port, "ksConnectSocket"))
        return -1;
    struct addrinfo hints = {}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    const int lookup = getaddrinfo(s->host, nullptr, &hints, &found);
    if (lookup != 0 || !found) {
        // The resolver says why in its own words; errno holds the reason
        // only when it reports a system error.
        if (lookup == EAI_SYSTEM)
            ksNotify(KS_NFY_WARN, 1, "ksConnectSocket:  Can't find host entry for host '%s'", s->host);
        else
            ksNotify(KS_NFY_WARN, 0, "ksConnectSocket:  Can't find host entry for host '%s' ( %s )", s->host,
                     lookup ? gai_strerror(lookup) : "no address");
        return -1;
    }
    // The AF_INET hint makes ai_addr a sockaddr_in, so copying that size is enough.
    memcpy(&s->addr, found->ai_addr, sizeof s->addr);
    freeaddrinfo(found);
    s->addr.sin_port = htons(static_cast<uint16_t>(s->port));
    int r;
    do {
        r = connect(fd, reinterpret_cast<struct sockaddr *>(&s->addr), sizeof s->addr);
    } while (r == -1 && errno == EINTR);
    if (r == -1)
        ksNotify(KS_NFY_WARN, 1, "ksConnectSocket: connect");
    return r;
}

// Returns select's count: 1 when the working descriptor is readable (on a listening socket, a
// connection is waiting), 0 on timeout, -1 on error or when no descriptor is open or it is too
// large for an fd_set.
int ksTestSocket(ksSocket *s)
{
    if (nullSocket(s, "ksTestSocket"))
        return -1;
    int fd = working(s);
    if (fd < 0 || fd >= FD_SETSIZE)
        return -1;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    const float t = s->timeout > 0 ? s->timeout : 0.0f;
    struct timeval tv;
    tv.tv_sec = static_cast<long>(t);
    // A timeout of 1.5 gives 1 second and 500000 microseconds.
    tv.tv_usec = static_cast<long>((t - static_cast<float>(tv.tv_sec)) * 1e6f);
    return select(fd + 1, &set, nullptr, nullptr, &tv);
}

// Sends until all length bytes are gone and returns length; a failure returns -1 and drops the
// count already sent. A length of 0 or less returns 0 at once.
int ksWriteSocket(ksSocket *s, const void *data, int length)
{
    if (nullSocket(s, "ksWriteSocket"))
        return -3;
    const char *p = static_cast<const char *>(data);
    int done = 0;
    while (done < length) {
        // A peer that has gone gives an error here, not a signal that ends the program.
        ssize_t n = send(working(s), p + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ksNotify(KS_NFY_WARN, 1, "write: errno = %d\n", e);
            return static_cast<int>(n);
        }
        done += static_cast<int>(n);
    }
    return done;
}

// Reads until length bytes arrive or the peer closes, so a short count means end of stream, and 0
// means it closed before any byte; an error returns -1.
int ksReadSocket(ksSocket *s, void *buffer, int length)
{
    if (nullSocket(s, "ksReadSocket"))
        return -3;
    char *p = static_cast<char *>(buffer);
    int done = 0;
    while (done < length) {
        ssize_t n = read(working(s), p + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return static_cast<int>(n);
        }
        if (n == 0)
            break;
        done += static_cast<int>(n);
    }
    return done;
}

int ksSocketName(ksSocket *s, const char *name)
{
    if (nullSocket(s, "ksSocketName"))
        return -3;
    copyField(s->name, name);
    return 0;
}

const char *ksGetSocketName(const ksSocket *s)
{
    return nullSocket(s, "ksGetSocketName") ? nullptr : s->name;
}

int ksSocketHost(ksSocket *s, const char *host)
{
    if (nullSocket(s, "ksSocketHost"))
        return -3;
    copyField(s->host, host);
    return 0;
}

const char *ksGetSocketHost(const ksSocket *s)
{
    return nullSocket(s, "ksGetSocketHost") ? nullptr : s->host;
}

int ksSocketProp(ksSocket *s, int prop, float value)
{
    if (nullSocket(s, "ksSocketProp"))
        return -3;
    switch (prop) {
    case KS_SOCK_PORT:
        // -1 asks for a port from the process's counter.
        if (!(value >= -1.0f && value < 65536.0f)) {
            ksNotify(KS_NFY_WARN, 0, "ksSocketProp: port %g is out of range 0..65535", static_cast<double>(value));
            return -1;
        }
        s->port = static_cast<int32_t>(value);
        return 0;
    case KS_SOCK_TRIES:
        s->tries = static_cast<int16_t>(static_cast<int>(value));
        return 0;
    case KS_SOCK_REUSE:
        s->reuse = value != 0.0f ? 1 : 0;
        return 0;
    case KS_SOCK_TIMEOUT:
        s->timeout = value;
        return 0;
    case KS_SOCK_RESTART:
        s->restart = static_cast<int32_t>(value);
        return 0;
    default:
        ksNotify(KS_NFY_WARN, 0, "ksSocketProp: unknown property %d", prop);
        return -1;
    }
}

// Returns -1.0 for a null socket or unknown property, the same value a port left to the counter
// gives.
float ksGetSocketProp(const ksSocket *s, int prop)
{
    if (nullSocket(s, "ksGetSocketProp"))
        return -1.0f;
    switch (prop) {
    case KS_SOCK_PORT:
        return static_cast<float>(s->port);
    case KS_SOCK_TRIES:
        return static_cast<float>(s->tries);
    case KS_SOCK_REUSE:
        return static_cast<float>(s->reuse);
    case KS_SOCK_TIMEOUT:
        return s->timeout;
    case KS_SOCK_RESTART:
        return static_cast<float>(s->restart);
    default:
        ksNotify(KS_NFY_WARN, 0, "ksGetSocketProp: unknown property %d", prop);
        return -1.0f;
    }
}

int ksGetNumSocket(void)
{
    return sockets ? sockets->getNum() : 0;
}

ksSocket *ksGetSocket(int index)
{
    return sockets ? static_cast<ksSocket *>((*sockets)[index]) : nullptr;
}

// First record in list order whose name matches exactly, case included; null when none matches or
// name is null.
ksSocket *ksFindSocket(const char *name)
{
    if (!sockets || !name)
        return nullptr;
    for (int i = 0; i < sockets->getNum(); i++) {
        auto *s = static_cast<ksSocket *>((*sockets)[i]);
        if (strcmp(s->name, name) == 0)
            return s;
    }
    return nullptr;
}
