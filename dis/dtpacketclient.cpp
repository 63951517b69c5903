/*
 * Opens unix datagram sockets to a local packet server and speaks its request and reply protocol.
 * A DtPacketClient binds a private reply socket, connects to the server's request path for a key,
 * and writes a 120-byte registration or request. Replies come back on the reply socket with the
 * control byte last, and getPsMsg checks that byte and the reply's size. The free functions wrap
 * one-shot queries, where a temporary client lives for a single reply, and commands that expect no
 * answer. DtClientSocket owns one registered client, sends each datagram behind an 8-byte head,
 * and sorts incoming datagrams by control byte, dropping its client when the server closes it.
 */
#include "dtpacketclient.h"

#include "dtfactory.h"
#include "dtnotify.h"
#include "endian.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Shared by every client: how long timedRecv, and so getPsMsg, waits for the server's reply before
// giving up.
double DtPacketClient::psMsgTimeout = 5.0;

namespace {

const char kClientName[] = "DtPacketClient";
// Length of the registration datagram init writes: the kind, 0xffffffff, the pid, then the reply
// path zero-padded from byte 12.
const int kRegistrationSize = 120;

// Fills the address; false when the path does not fit.
bool unixAddress(const char *path, struct sockaddr_un *sa, socklen_t *len)
{
    memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    size_t n = strlen(path);
    // A path exactly as long as sun_path is refused too, so the zero byte left by memset always
    // follows the path.
    if (n >= sizeof sa->sun_path)
        return false;
    memcpy(sa->sun_path, path, n);
    *len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + n);
    return true;
}

// Binds a reply socket under "/tmp/vodXXXXXX" with a fresh random tail.
// bind itself is the test of whether a name is free, so no other process
// can slip a file in between choosing a name and using it; a name in use
// is given up for another.
int bindReplyPath(char path[20], const char *name)
{
    // 62 characters. Each random byte is taken modulo 62, so the six-character tail holds only
    // letters and digits.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Up to 100 names are tried. Any bind error other than EADDRINUSE ends the search at once.
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char r[6];
        // A failed or short getrandom falls through to the mix below; it does not end the attempt.
        if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
            // Without the kernel's generator the time and process still
            // differ between tries; bind keeps the choice safe.
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            unsigned long v = static_cast<unsigned long>(ts.tv_nsec) ^
                              (static_cast<unsigned long>(getpid()) << 16) ^
                              static_cast<unsigned long>(attempt) * 2654435761ul;
            for (unsigned char &c : r) {
                c = static_cast<unsigned char>(v);
                v = v * 6364136223846793005ul + 1442695040888963407ul;
                v ^= v >> 29;
            }
        }
        // Layout of the 20-byte buffer: "/tmp/vod" in bytes 0-7, the six chosen characters in
        // 8-13, and the terminator at 14.
        strcpy(path, "/tmp/vod");
        for (int i = 0; i < 6; i++)
            path[8 + i] = letters[r[i] % (sizeof letters - 1)];
        path[14] = '\0';
        int s = socket(AF_UNIX, SOCK_DGRAM, 0);
        if (s < 0) {
            DtWarnPerror("%s socket failed", name);
            // Every failure path empties replyPath, so cleanup finds nothing to unlink.
            path[0] = '\0';
            return -1;
        }
        struct sockaddr_un sa;
        socklen_t len = 0;
        unixAddress(path, &sa, &len);
        if (bind(s, reinterpret_cast<struct sockaddr *>(&sa), len) == 0) {
            // Only the owner may then use the name. chmod's result is not checked.
            chmod(path, 0700);
            return s;
        }
        // errno is saved before close can change it, then restored for DtWarnPerror.
        int err = errno;
        close(s);
        if (err != EADDRINUSE) {
            errno = err;
            DtWarnPerror("%s bind %s failed", name, path);
            path[0] = '\0';
            return -1;
        }
    }
    DtWarn("%s: no free reply path in /tmp\n", name);
    path[0] = '\0';
    return -1;
}

ssize_t writeAll(int fd, const void *data, size_t n)
{
    // Retries only when a signal interrupts the write. Any other error or count is handed back
    // exactly as write gave it.
    ssize_t r;
    do
        r = write(fd, data, n);
    while (r < 0 && errno == EINTR);
    return r;
}

// Errors that say the server is no longer there; anything else costs only
// the message being written.
bool serverGone(int err)
{
    return err == ECONNREFUSED || err == ENOTCONN || err == ENOENT;
}

int runCommand(const char *command)
{
    // 1 only when the shell ran and the command exited normally with status 0. A failed launch
    // (-1), a signal or a nonzero exit all give 0.
    int status = system(command);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

const char *DtPacketServerRequestPath(unsigned int key)
{
    // One buffer serves every caller: each call overwrites the path an earlier caller still holds.
    static char path[32];
    if (key > 99999)
        DtWarn("RequestPath key should be between 0 and 99999\n");
    // Keys past 99999 draw a warning but still wrap: 123456 gives "/tmp/vov-23456".
    snprintf(path, sizeof path, "/tmp/vov-%05u", key % 100000);
    return path;
}

int DtOpenUnixDgram(const char *path, DtOpenUnixDgramAction action, const char *name)
{
    // Whether the caller passed a name also decides whether a missing server (ENOENT on connect)
    // is reported.
    const bool named = name != nullptr;
    if (!named)
        name = "DtOpenUnixDgram";
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (s < 0) {
        DtWarnPerror("%s socket failed", name);
        return -1;
    }
    struct sockaddr_un sa;
    socklen_t len = 0;
    // A path that does not fit is carried as fits=false, so each action reports ENAMETOOLONG
    // through its usual warning.
    bool fits = unixAddress(path, &sa, &len);
    if (action == DtUnixDgramBind) {
        if (fits && bind(s, reinterpret_cast<struct sockaddr *>(&sa), len) == 0) {
            chmod(path, 0700);
            return s;
        }
        if (!fits)
            errno = ENAMETOOLONG;
        DtWarnPerror("%s bind %s failed", name, path);
    } else if (action == DtUnixDgramConnect) {
        int r = -1;
        if (fits) {
            do
                r = connect(s, reinterpret_cast<struct sockaddr *>(&sa), len);
            while (r < 0 && errno == EINTR);
        } else {
            errno = ENAMETOOLONG;
        }
        if (r == 0)
            return s;
        if (named || errno != ENOENT)
            DtWarnPerror("%s connect %s failed", name, path);
    } else {
        // DtUnixDgramOpen, or any other action value, hands the socket back neither bound nor
        // connected.
        return s;
    }
    // Saving errno across close leaves the cause for the caller after the warning has been
    // printed.
    int err = errno;
    close(s);
    errno = err;
    return -1;
}

DtPacketClient::DtPacketClient() = default;

DtPacketClient::DtPacketClient(int key, DtPacketClientMsgKind kind)
{
    init(key, kind);
}

DtPacketClient::~DtPacketClient()
{
    cleanup();
}

int DtPacketClient::init(int key, DtPacketClientMsgKind kind)
{
    // Closing earlier sockets and unlinking the earlier reply path lets the same object be
    // initialised again.
    cleanup();
    // Only a registration reports a missing server. State and client-states requests stay silent,
    // so probing a key with no server prints nothing.
    const bool quiet = kind != DtPcAddMsg;
    readFd = writeFd = clientId = -1;
    readFd = bindReplyPath(replyPath, kClientName);
    if (readFd < 0)
        return cleanup();
    writeFd = DtOpenUnixDgram(DtPacketServerRequestPath(static_cast<unsigned>(key)),
                              DtUnixDgramConnect, quiet ? nullptr : kClientName);
    if (writeFd < 0)
        return cleanup();
    uint8_t reg[kRegistrationSize];
    memset(reg, 0, sizeof reg);
    // Big-endian words: bytes 0-3 hold the kind, 4-7 hold 0xffffffff in the client-id slot, 8-11
    // the pid, and from 12 the reply path. The memset keeps the path terminated.
    plPutBE32(reg, static_cast<uint32_t>(kind));
    plPutBE32(reg + 4, 0xffffffffu);
    plPutBE32(reg + 8, static_cast<uint32_t>(getpid()));
    memcpy(reg + 12, replyPath, strlen(replyPath));
    if (writeAll(writeFd, reg, sizeof reg) < 0) {
        DtWarnPerror("%s add request write failed", kClientName);
        return cleanup();
    }
    // Only a registration waits here for the 8-byte add reply, whose first word becomes the client
    // id that sendPacket puts in each data head. A request leaves its reply for the caller's
    // getPsMsg.
    if (kind == DtPcAddMsg) {
        const char *r = getPsMsg(DtPsAddReply, 8);
        if (!r)
            return cleanup();
        clientId = static_cast<int>(plGetBE32(reinterpret_cast<const uint8_t *>(r)));
    }
    // ok is set last, so every early return leaves it 0 through cleanup.
    ok = 1;
    return 1;
}

int DtPacketClient::cleanup()
{
    // An empty replyPath, as after a failed bind, skips the unlink.
    if (replyPath[0])
        unlink(replyPath);
    replyPath[0] = '\0';
    if (readFd >= 0)
        close(readFd);
    if (writeFd >= 0)
        close(writeFd);
    readFd = writeFd = -1;
    ok = 0;
    // Always 0, so init can return cleanup() as its failure result.
    return 0;
}

int DtPacketClient::sendPacket(char *buffer, unsigned int length)
{
    if (writeFd < 0) {
        DtWarn("PacketClient not ok to write\n");
        return 0;
    }
    uint8_t head[8];
    plPutBE32(head, DtPcDataMsg);
    plPutBE32(head + 4, static_cast<uint32_t>(clientId));
    // The 8-byte head (kind 0 and the client id) and the caller's bytes go out in one writev, so
    // the server receives them as one datagram.
    struct iovec parts[2] = {{head, sizeof head}, {buffer, length}};
    ssize_t n;
    do
        n = writev(writeFd, parts, 2);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int err = errno;
        // The first failure of a run and then every 100th (100, 200, ...) are reported. A success
        // resets the count.
        unsigned long failures = ++writeFailures;
        if (failures == 1)
            DtWarnPerror("packetClient writev failed");
        else if (failures % 100 == 0)
            DtWarnPerror("packetClient writev failed (%lu in a row)", failures);
        // Only the errors serverGone lists clear ok. A full queue costs this datagram alone.
        if (serverGone(err))
            ok = 0;
        return -1;
    }
    writeFailures = 0;
    // Counts only the caller's bytes: 108 written gives 100.
    return static_cast<int>(n) - 8;
}

int DtPacketClient::recv(char *buffer, unsigned int size, char *control)
{
    *control = static_cast<char>(255);
    if (readFd < 0) {
        DtWarn("PacketClient not ok to read\n");
        return 0;
    }
    ssize_t n;
    do
        n = read(readFd, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // With a non-blocking socket and nothing queued, EAGAIN is not an error: the result is 0
        // and ok stays set.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            DtWarnPerror("PacketClient read");
            ok = 0;
        }
        return 0;
    }
    if (n == 0)
        return 0;
    // A datagram as long as the buffer may have been cut short, and then its last byte is not the
    // server's control byte.
    if (static_cast<size_t>(n) == size)
        DtWarn("PacketClient filled buffer: control byte may not be valid\n");
    *control = buffer[n - 1];
    return static_cast<int>(n);
}

int DtPacketClient::timedRecv(char *buffer, unsigned int size, char *control)
{
    *control = static_cast<char>(255);
    if (readFd < 0) {
        DtWarn("PacketClient not ok to read\n");
        return 0;
    }
    fd_set in;
    FD_ZERO(&in);
    FD_SET(readFd, &in);
    // Waits at most psMsgTimeout for the reply socket to become readable. 0 means a timeout and a
    // negative value an error.
    int r = DtSelect(readFd + 1, &in, nullptr, nullptr, psMsgTimeout);
    if (r < 0) {
        DtWarnPerror("DtPacketClient: DtSelect error");
        return 0;
    }
    if (r == 0) {
        DtWarn("DtPacketClient: timedRecv timeout\n");
        return 0;
    }
    if (!FD_ISSET(readFd, &in)) {
        DtWarn("DtPacketClient: timedRecv cannot read\n");
        return 0;
    }
    return recv(buffer, size, control);
}

char *DtPacketClient::getPsMsg(char kind, unsigned int size)
{
    if (readFd < 0)
        return nullptr;
    char control;
    // The reply lands in the object's own buffer, which the returned pointer refers to until the
    // next getPsMsg.
    int n = timedRecv(reply, sizeof reply, &control);
    if (n <= 0)
        return nullptr;
    // The quota check comes before the kind check, so a refused registration gets its own warning.
    if (control == DtPsQuotaExceeded) {
        DtWarn("DtPacketClient: server client quota exceeded\n");
        return nullptr;
    }
    if (control != kind) {
        DtWarn("PacketClient getPs: %d not the anticipated kind (%d)\n", control, kind);
        return nullptr;
    }
    // The expected size includes the control byte, and an add reply must be exactly 8 bytes.
    if (static_cast<unsigned>(n) != size) {
        DtWarn("PacketClient getPs: %d not the anticipated size (%d)\n", n, size);
        return nullptr;
    }
    return reply;
}

namespace {

// Asks the packet server one question and copies its fixed-size reply into
// `out` when given; 1 when the server answered.
template <class Reply> int askServer(int key, DtPacketClientMsgKind ask, char answer, Reply *out)
{
    // The temporary client binds, connects and sends the request. Its destructor closes both
    // sockets and unlinks its reply path on return.
    DtPacketClient query(key, ask);
    // sizeof(Reply) is the whole reply with its control byte: 4 for the state, 604 for the client
    // states.
    const char *r = query.getPsMsg(answer, sizeof(Reply));
    // A null out turns the call into a plain liveness probe.
    if (r && out)
        memcpy(out->bytes, r, sizeof out->bytes);
    return r != nullptr;
}

} // namespace

int DtGetPacketServerState(int key, DtPacketServerState *state)
{
    return askServer(key, DtPcStateMsg, DtPsStateReply, state);
}

int DtPacketServerIsAlive(int key)
{
    return DtGetPacketServerState(key, nullptr);
}

int DtPacketServerIsInternal(int key)
{
    DtPacketServerState state;
    // A failed query gives -1 before byte 2 is read.
    if (!DtGetPacketServerState(key, &state))
        return -1;
    return state.bytes[2];
}

int DtGetPacketServerCStates(int key, DtPacketServerCStates *states)
{
    return askServer(key, DtPcCStatesMsg, DtPsCStatesReply, states);
}

int DtSendSimplePacketClientMsg(int key, DtPacketClientMsgKind kind)
{
    const char name[] = "simplePacketClientMsg";
    int s = DtOpenUnixDgram(DtPacketServerRequestPath(static_cast<unsigned>(key)),
                            DtUnixDgramConnect, name);
    if (s < 0)
        return 0;
    // Eight bytes: the kind and 0xffffffff in the client-id slot, both big-endian. No reply is
    // awaited.
    uint8_t msg[8];
    plPutBE32(msg, static_cast<uint32_t>(kind));
    plPutBE32(msg + 4, 0xffffffffu);
    ssize_t n = writeAll(s, msg, sizeof msg);
    if (n < 0)
        DtWarnPerror("%s msg write failed", name);
    close(s);
    // The write's byte count, which is 8 when the message was sent. 0 means no server could be
    // reached, and a negative value means the write failed.
    return static_cast<int>(n);
}

int DtTerminatePacketServer(int key) { return DtSendSimplePacketClientMsg(key, DtPcTerminateMsg); }
int DtPingPacketClients(int key) { return DtSendSimplePacketClientMsg(key, DtPcPingMsg); }
int DtPoundPacketClients(int key) { return DtSendSimplePacketClientMsg(key, DtPcPoundMsg); }
int DtSetPackerServerInternal(int key) { return DtSendSimplePacketClientMsg(key, DtPcInternalMsg); }
int DtSetPackerServerExternal(int key) { return DtSendSimplePacketClientMsg(key, DtPcExternalMsg); }

int DtHavePacketServer(const char *program)
{
    char command[256];
    // A command that would not fit in 256 bytes is refused, not run cut short.
    if (snprintf(command, sizeof command, "%s -X", program) >= static_cast<int>(sizeof command))
        return 0;
    return runCommand(command);
}

int DtStartPacketServer(const char *program, const char *arguments, int key)
{
    // The -X probe comes first, so a missing program is never started and gives 0.
    if (!DtHavePacketServer(program))
        return 0;
    char command[512];
    if (snprintf(command, sizeof command, "%s %s %d", program, arguments, key) >=
        static_cast<int>(sizeof command))
        return 0;
    DtInfo("Starting packet server: %s: ", command);
    int started = runCommand(command);
    DtInfo("%s\n", started ? "started" : "failed");
    return started;
}

DtClientSocket::DtClientSocket(int key)
{
    // A failed registration leaves packetClient allocated but not ok. DtOk is then 0 and the state
    // query is skipped.
    packetClient = new DtPacketClient(key, DtPcAddMsg);
    if (DtOk()) {
        // A second, temporary client asks for the server's state. -1, when no answer comes, is
        // printed as "not really".
        isInternal = DtPacketServerIsInternal(key);
        DtInfo("ClientSocket (id %d) ok for port %d (%s)\n", packetClient->clientId, key,
               isInternal == 1 ? "internal" : isInternal == 0 ? "external" : "not really");
    }
}

// Takes ownership: the destructor deletes the client.
DtClientSocket::DtClientSocket(DtPacketClient *client) : packetClient(client) {}

DtClientSocket::~DtClientSocket()
{
    delete packetClient;
}

bool DtClientSocket::usable()
{
    if (DtOk())
        return true;
    // The warning is printed once per socket, however many calls follow.
    if (!warnedNotOk) {
        DtWarn("ClientSock not ok\n");
        warnedNotOk = true;
    }
    return false;
}

int DtClientSocket::DtSend(char *buffer, unsigned int length)
{
    // An empty datagram is not sent and counts 0.
    if (length == 0)
        return 0;
    if (!usable())
        return 0;
    int n = packetClient->sendPacket(buffer, length);
    // A failed write reads as 0 sent, the same as an unusable socket.
    return n < 0 ? 0 : n;
}

int DtClientSocket::DtRecv(char **packet)
{
    *packet = nullptr;
    if (!usable())
        return 0;
    char control;
    int n = packetClient->recv(recvBuffer, sizeof recvBuffer, &control);
    if (n <= 0)
        return 0;
    // Here a full buffer, which recv only warned about, rejects the datagram. Byte 2 is passed on
    // as the PDU kind byte.
    if (static_cast<size_t>(n) >= sizeof recvBuffer) {
        // Cut short by the buffer: neither the datagram nor the control
        // byte can be trusted.
        DtRefuseDatagram("ClientSocket", DtRefusedLong, static_cast<uint8_t>(recvBuffer[2]),
                         static_cast<unsigned>(n), "filled the receive buffer");
        return -1;
    }
    switch (static_cast<uint8_t>(control)) {
    case DtPsData: {
        // A data datagram ends with a 4-byte sender address and the control byte: a 149-byte read
        // gives a 144-byte PDU, the address at 144-147 and the control byte at 148.
        int length = n - 5;
        if (length < 12) {
            DtRefuseDatagram("ClientSocket", DtRefusedShort, -1,
                             static_cast<unsigned>(length < 0 ? 0 : length),
                             "fewer than the 12 bytes of a header");
            return -1;
        }
        packetsReceived++;
        // The address is copied byte for byte as received, with no byte-order change.
        memcpy(&senderAddress, recvBuffer + length, 4);
        *packet = recvBuffer;
        // packet points into recvBuffer and stays valid only until the next receive.
        return length;
    }
    case DtPsPing:
        DtInfo("ClientSocket: ping\n");
        break;
    case DtPsPound:
        DtWarn("ClientSocket: pound\n");
        break;
    case DtPsClosing:
        DtWarn("Packet server is closing socket\n");
        // Deleting the client makes DtOk 0, so later calls stop at usable.
        delete packetClient;
        packetClient = nullptr;
        break;
    case DtPsExternalQuotaClosing:
        DtWarn("Closing socket: server external client quota exceeded\n");
        delete packetClient;
        packetClient = nullptr;
        break;
    case DtPsNowExternal:
        // The internal flag follows the server's announcements without a new state query.
        isInternal = 0;
        DtInfo("Packet server now external\n");
        break;
    case DtPsNowInternal:
        isInternal = 1;
        DtInfo("Packet server now internal\n");
        break;
    default:
        DtInfo("ClientSocket: unexpected ctrl byte: %d\n", static_cast<uint8_t>(control));
        break;
    }
    // Control messages carry no data: the result is 0 and packet stays null.
    return 0;
}

int DtClientSocket::DtRecv(char *buffer, unsigned int size)
{
    char *packet = nullptr;
    int n = DtRecv(&packet);
    if (packet && n > 0)
        memcpy(buffer, packet, static_cast<unsigned>(n) < size ? static_cast<size_t>(n) : size);
    return n;
}

uint32_t DtClientSocket::DtSenderAddr() { return senderAddress; }
int DtClientSocket::DtReportPktsRcvd() { return packetsReceived; }
// These answer -1, or 0 for DtOk, once the client has been dropped.
int DtClientSocket::DtReadFd() { return packetClient ? packetClient->readFd : -1; }
int DtClientSocket::DtWriteFd() { return packetClient ? packetClient->writeFd : -1; }
int DtClientSocket::DtOk() { return packetClient ? packetClient->ok : 0; }

void DtClientSocket::DtBecomeNonBlocking()
{
    if (!DtOk())
        return;
    // Both descriptors keep their other flags. Afterwards recv treats EAGAIN as no data, not as a
    // failure.
    int fl = fcntl(packetClient->readFd, F_GETFL);
    if (fl < 0 || fcntl(packetClient->readFd, F_SETFL, fl | O_NONBLOCK) < 0)
        DtWarnPerror("ClientSocket: fcntl(FNDELAY) R failed");
    fl = fcntl(packetClient->writeFd, F_GETFL);
    if (fl < 0 || fcntl(packetClient->writeFd, F_SETFL, fl | O_NONBLOCK) < 0)
        DtWarnPerror("ClientSocket: fcntl(FNDELAY) W failed");
}
