// The application connection process: one per client connection. It runs
// the version handshake, keeps the engine ports this client opened, answers
// the engine-port packets itself and forwards every other packet to the
// current engine through a ring stream.
#include "appconn.h"

#include "endian.h"
#include "engtable.h"
#include "sio.h"
#include "tndlog.h"
#include "tnproto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// One opened engine port, in the gEPs list with the newest first. sfd is the key that gCur holds
// and that packets are forwarded to.
struct engInfo {
    uint16_t port;
    int sock;
    int sfd;
    uint8_t index;
    engInfo *next;
    bool gone; // its engine process has ended
};

engInfo *gEPs = nullptr;
// Select fd of the current engine, or -1 when none is current.
int gCur = -1;
// Longer than an engine may spend on a silent peer of its own before it
// gets to this one.
constexpr int kHandshakeSeconds = 10;

engInfo *byIndex(int index)
{
    for (engInfo *e = gEPs; e; e = e->next)
        if (e->index == index)
            return e;
    return nullptr;
}

engInfo *bySelect(int sfd)
{
    for (engInfo *e = gEPs; e; e = e->next)
        if (e->sfd == sfd)
            return e;
    return nullptr;
}

bool writeByte(int fd, int v)
{
    const uint8_t b = static_cast<uint8_t>(v);
    return swrite(fd, &b, 1) == 1;
}

// Reads the engine type and path from the client, asks the daemon over a back connection for the
// engine's index, and passes that index back. A -1 from here ends the client connection.
int findEP(int client)
{
    uint8_t type;
    uint8_t path[TNP_PATH_LEN];
    if (sread(client, &type, 1) != 1) {
        tndLog(LOG_ERR, "findEP: get engine type: %s", sioError());
        return -1;
    }
    if (sread(client, path, TNP_PATH_LEN) != TNP_PATH_LEN) {
        tndLog(LOG_ERR, "findEP: get engine path: %s", sioError());
        return -1;
    }
    int s = tndBackConnect(client, "findEP");
    if (s < 0)
        return -1;
    // One write: a request in pieces can lose its first byte to a daemon
    // under a burst of connections.
    uint8_t req[2 + TNP_PATH_LEN] = {TNP_CONN_ENGINE, type};
    memcpy(req + 2, path, TNP_PATH_LEN);
    uint8_t index;
    int r = -1;
    if (swrite(s, req, sizeof req) != static_cast<int>(sizeof req))
        tndLog(LOG_ERR, "findEP: write cmd to tnd: %s", sioError());
    else if (sread(s, &index, 1) != 1)
        tndLog(LOG_ERR, "findEP: get engine index: %s", sioError());
    else
        r = 0;
    // The back connection is closed on every path before the result is checked.
    sclose(s);
    if (r < 0)
        return -1;
    if (!writeByte(client, index)) {
        tndLog(LOG_ERR, "findEP: write engine index to app: %s", sioError());
        return -1;
    }
    return 0;
}

int openEP(int client)
{
    uint8_t index, access;
    if (sread(client, &index, 1) != 1) {
        tndLog(LOG_ERR, "openEP: get engine index: %s", sioError());
        return -1;
    }
    if (sread(client, &access, 1) != 1) {
        tndLog(LOG_ERR, "openEP: get engine access mode: %s", sioError());
        return -1;
    }
    // An engine port that is already open is reused: the client gets status 1 and that port
    // becomes current, with no new connection.
    if (engInfo *e = byIndex(index)) {
        gCur = e->sfd;
        if (!writeByte(client, 1)) {
            tndLog(LOG_ERR, "openEP: write connect status to app: %s", sioError());
            return -1;
        }
        return 0;
    }

    int s = tndBackConnect(client, "openEP");
    if (s < 0)
        return -1;
    const uint8_t req[2] = {TNP_CONN_PORT, index};
    uint8_t portBytes[2];
    int r = -1;
    if (swrite(s, req, 2) != 2)
        tndLog(LOG_ERR, "openEP: write cmd to tnd: %s", sioError());
    else if (sread(s, portBytes, 2) != 2)
        tndLog(LOG_ERR, "openEP: get engine port: %s", sioError());
    else
        r = 0;
    sclose(s);
    if (r < 0)
        return -1;
    const uint16_t port = plGetBE16(portBytes);
    // Port 0 means the daemon has no engine at that index. The client gets TNP_NO_ENGINE and
    // nothing is recorded.
    if (port == 0) {
        if (!writeByte(client, TNP_NO_ENGINE)) {
            tndLog(LOG_ERR, "openEP: write connect status to app: %s", sioError());
            return -1;
        }
        return 0;
    }

    struct sockaddr_in a;
    socklen_t len = sizeof a;
    // The engine is reached on the same IPv4 address the client used to reach this process, at the
    // port the daemon named.
    if (getsockname(client, reinterpret_cast<sockaddr *>(&a), &len) < 0 || a.sin_family != AF_INET) {
        tndLog(LOG_ERR, "openEP: get socket name: %m");
        return -1;
    }
    a.sin_port = htons(port);
    int e = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (e < 0) {
        tndLog(LOG_ERR, "openEP: socket to sound engine: %m");
        return -1;
    }
    if (connect(e, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        tndLog(LOG_ERR, "openEP: connect to sound engine: %m");
        close(e);
        return -1;
    }
    // An engine that died after the daemon named its port never answers.
    struct timeval tv = {kHandshakeSeconds, 0};
    setsockopt(e, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (sinitIO(e, SIO_RING_APP) < 0) {
        tndLog(LOG_ERR, "openEP: sinitIO fd to sound engine: %s", sioError());
        close(e);
        return -1;
    }
    int one = 1;
    if (setsockopt(e, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0) {
        tndLog(LOG_ERR, "openEP: setsocket TCP_NODELAY on: %m");
        sclose(e);
        return -1;
    }
    // MSG_NOSIGNAL keeps a closed engine socket from raising SIGPIPE.
    if (send(e, &access, 1, MSG_NOSIGNAL) != 1) {
        tndLog(LOG_ERR, "openEP: write engine access to engine: %m");
        sclose(e);
        return -1;
    }
    uint8_t status;
    const ssize_t got = recv(e, &status, 1, 0);
    if (got != 1) {
        if (got == 0)
            sioNoteError("the sound engine has gone");
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            sioNoteError("the sound engine did not answer");
        else
            sioNoteError(strerror(errno));
        tndLog(LOG_ERR, "openEP: get engine open status: %s", sioError());
        sclose(e);
        return -1;
    }
    // The timeout is cleared once the handshake is over, so later forwarded replies may take as
    // long as the engine needs.
    tv = {0, 0};
    setsockopt(e, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Allocated before the status goes out, so once the client has its status the port is always
    // recorded.
    engInfo *info = new (std::nothrow) engInfo;
    if (!info) {
        tndLog(LOG_ERR, "openEP: malloc failed for engInfo");
        sclose(e);
        return -1;
    }
    if (!writeByte(client, status)) {
        tndLog(LOG_ERR, "openEP: write connect status to app: %s", sioError());
        delete info;
        sclose(e);
        return -1;
    }
    *info = {port, e, sgetselectfd(e), index, gEPs, false};
    gEPs = info;
    gCur = info->sfd;
    return 0;
}

// Closes the current port. The argument is unused, and the next current port is the newest one
// left, or -1.
int closeEP(int)
{
    if (gCur < 0)
        return 0;
    engInfo *e = bySelect(gCur);
    if (!e) {
        tndLog(LOG_ERR, "closeEP: internal engine info table corrupt");
        gCur = -1;
        return -1;
    }
    for (engInfo **p = &gEPs; *p; p = &(*p)->next)
        if (*p == e) {
            *p = e->next;
            break;
        }
    sclose(e->sock);
    delete e;
    gCur = gEPs ? gEPs->sfd : -1;
    return 0;
}

int setEP(int client)
{
    uint8_t index;
    if (sread(client, &index, 1) != 1) {
        tndLog(LOG_ERR, "setEP: get engine index: %s", sioError());
        return -1;
    }
    // An index that is not open is ignored, and no reply is sent.
    if (engInfo *e = byIndex(index))
        gCur = e->sfd;
    return 0;
}

// Replies TNP_NOT_OPEN, and changes nothing, for an index that is not open. Otherwise it replies
// with the old current index, or TNP_NO_ENGINE if there was none, then switches.
int setgetEP(int client)
{
    uint8_t index;
    if (sread(client, &index, 1) != 1) {
        tndLog(LOG_ERR, "setgetEP: get engine index: %s", sioError());
        return -1;
    }
    engInfo *found = byIndex(index);
    if (!found) {
        if (!writeByte(client, TNP_NOT_OPEN)) {
            tndLog(LOG_ERR, "setgetEP: write no-change index to app: %s", sioError());
            return -1;
        }
        return 0;
    }
    engInfo *cur = gCur >= 0 ? bySelect(gCur) : nullptr;
    if (!writeByte(client, cur ? cur->index : TNP_NO_ENGINE)) {
        tndLog(LOG_ERR, "setgetEP: write old index to app: %s", sioError());
        return -1;
    }
    gCur = found->sfd;
    return 0;
}

int getEP(int client)
{
    int index = TNP_NO_ENGINE;
    if (gCur >= 0) {
        engInfo *e = bySelect(gCur);
        if (!e) {
            tndLog(LOG_ERR, "getEP: internal engine info table corrupt");
            return -1;
        }
        index = e->index;
    }
    if (!writeByte(client, index)) {
        tndLog(LOG_ERR, "getEP: write current index to app: %s", sioError());
        return -1;
    }
    return 0;
}

int getEPsProp(int client)
{
    // A variable packet: its length, then the token (and anything more,
    // which is read and dropped so the stream stays in step).
    uint8_t len[2];
    static uint8_t body[TNP_MAX_PAYLOAD];
    if (sread(client, len, 2) != 2) {
        tndLog(LOG_ERR, "getEPsProp: sread failed: %s", sioError());
        return -1;
    }
    const int n = plGetBE16(len);
    if (n > 0 && sread(client, body, n) != n) {
        tndLog(LOG_ERR, "getEPsProp: sread failed: %s", sioError());
        return -1;
    }
    const uint8_t token = n > 0 ? body[0] : 0;
    uint8_t reply[8];
    int size = TNP_REPLY_HEADER;
    // Only the slot count is answered. Any other token gets a header with an empty body.
    if (token == TNP_EP_NSLOTS) {
        int32_t count;
        _getNumEngs(client, &count);
        tnpPutReplyHeader(reply, token, 0, 4);
        plPutBE32(reply + 4, static_cast<uint32_t>(count));
        size = 8;
    } else {
        tnpPutReplyHeader(reply, token, 0, 0);
    }
    if (swrite(client, reply, size) != size) {
        tndLog(LOG_ERR, "getEPsProp: swrite failed: %s", sioError());
        return -1;
    }
    return 0;
}

} // namespace

int parseAppPkt(int client)
{
    uint8_t op;
    int k = sread(client, &op, 1);
    if (k < 0)
        tndLog(LOG_INFO, "appapp: parseAppPkt on fd=%d, %s", client, sioError());
    // End of stream (k == 0) also ends the connection, but without a log line.
    if (k != 1)
        return -1;
    switch (op) {
    case TNP_FIND_EP: return findEP(client);
    case TNP_OPEN_EP: return openEP(client);
    case TNP_CLOSE_EP: return closeEP(client);
    case TNP_SWAP_EP: return setgetEP(client);
    case TNP_GET_EP: return getEP(client);
    case TNP_GET_EPS_PROP: return getEPsProp(client);
    case TNP_SET_EP: return setEP(client);
    default: break;
    }
    // Anything not handled here must be an engine opcode, or the connection ends.
    if (tnpHandler(op) != TNP_BY_ENGINE) {
        tndLog(LOG_INFO, "appapp: parseAppPkt unknown command=%d", op);
        return -1;
    }
    // A packet for an engine that has gone ends the connection: packets
    // without a reply have no other way to tell the client.
    if (gCur >= 0) {
        engInfo *e = bySelect(gCur);
        if (e && e->gone) {
            tndLog(LOG_ERR, "appapp: opcode %d for sound engine %d, which has gone; closing the connection", op,
                   e->index);
            return -1;
        }
    }
    // Three forwarding shapes: fixed length, variable with a reply, and variable without one.
    if (!tnpIsVariable(op))
        return sfwdpkt(client, gCur, op, tnpFixedBytes(op));
    if (tnpHasReply(op))
        return sfwdgetpktn(client, gCur, op);
    return sfwdpktn(client, gCur, op);
}

namespace {

// A client that says nothing is let go: within this long of connecting it
// must send its version, and afterwards, while it has no engine port
// open, it may stay silent this long (TND_IDLE_SECONDS, default 60). A
// client with an engine open may pause as long as it likes.
constexpr int kVersionSeconds = 10;

int idleSeconds()
{
    const char *e = getenv("TND_IDLE_SECONDS");
    // Text that does not parse, or a value out of range, falls back to 60: "abc", "0" and "90000"
    // all give 60.
    const long v = e && *e ? strtol(e, nullptr, 10) : 60;
    return v > 0 && v < 86400 ? static_cast<int>(v) : 60;
}

// Waits up to `seconds` for the client's bytes: false when none came.
bool waitForClient(int client, int seconds)
{
    // Bytes already buffered in sio count at once, since poll sees only the socket.
    if (stest(client))
        return true;
    struct pollfd p = {sgetselectfd(client), POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, seconds * 1000);
        if (r < 0 && errno == EINTR)
            continue;
        // An error or an event both count as "came", leaving the following read to report what
        // happened.
        return r != 0;
    }
}

// Notes engines whose process has ended since the last look.
void noteGoneEngines()
{
    for (engInfo *e = gEPs; e; e = e->next)
        if (!e->gone && sioPeerGone(e->sfd)) {
            e->gone = true;
            tndLog(LOG_ERR, "appapp: sound engine %d has gone", e->index);
        }
}

} // namespace

void _tnAppLoop(int client)
{
    uint8_t n;
    char version[256];
    const int idle = idleSeconds();
    // The smaller of the idle limit and 10 s, so a short TND_IDLE_SECONDS also shortens the
    // version wait.
    const int versionWait = idle < kVersionSeconds ? idle : kVersionSeconds;
    if (!waitForClient(client, versionWait)) {
        tndLog(LOG_ERR, "appapp: get version size: nothing came in %d s", versionWait);
        _exit(1);
    }
    if (sread(client, &n, 1) != 1) {
        tndLog(LOG_ERR, "appapp: get version size: %s", sioError());
        _exit(1);
    }
    if (n > 0 && !waitForClient(client, versionWait)) {
        tndLog(LOG_ERR, "appapp: get version: nothing came in %d s", versionWait);
        _exit(1);
    }
    if (n > 0 && sread(client, version, n) != n) {
        tndLog(LOG_ERR, "appapp: get version: %s", sioError());
        _exit(1);
    }
    // n is at most 255, so the terminator always fits in version.
    version[n] = '\0';
    bool accepted = true;
    int k;
    if (strcmp(version, TNP_VERSION) == 0) {
        // Status 0 followed by a length-prefixed server version string.
        const uint8_t reply[5] = {0, 3, '1', '.', '1'};
        k = swrite(client, reply, 5) == 5;
    } else if (strcmp(version, TNP_VERSION_OLD) == 0) {
        k = writeByte(client, 0);
    } else {
        // A rejected client gets status 1, skips the loop and is let go.
        accepted = false;
        k = writeByte(client, 1);
    }
    if (!k) {
        tndLog(LOG_ERR, "appapp: write version status to tnd: %s", sioError());
        _exit(1);
    }
    while (accepted) {
        // The client, and the engines' sockets for their end: a dead
        // engine is noticed before the next packet goes its way.
        std::vector<pollfd> fds = {{sgetselectfd(client), POLLIN, 0}};
        for (engInfo *e = gEPs; e; e = e->next)
            if (!e->gone)
                fds.push_back({e->sock, POLLRDHUP, 0});
        // No timeout while any engine port is open, gone ones included.
        const int r = poll(fds.data(), fds.size(), gEPs ? -1 : idle * 1000);
        if (r < 0) {
            if (errno != EINTR)
                tndLog(LOG_INFO, "appapp: select: %m");
            continue;
        }
        if (r == 0) {
            tndLog(LOG_INFO, "appapp: client silent for %d s without an engine open; closing", idle);
            break;
        }
        // An event on any engine socket rescans the whole list.
        for (size_t i = 1; i < fds.size(); i++)
            if (fds[i].revents)
                noteGoneEngines();
        if (!fds[0].revents)
            continue;
        int pr;
        // Drains packets already buffered in sio before polling again, since poll cannot see them.
        do
            pr = parseAppPkt(client);
        while (pr == 0 && stest(client));
        if (pr < 0)
            break;
    }
    // Every port is closed before exit, and each closeEP moves gCur to the next port.
    while (gCur >= 0)
        if (closeEP(client) < 0)
            break;
    // _exit ends the process without running atexit handlers or flushing stdio.
    _exit(0);
}
