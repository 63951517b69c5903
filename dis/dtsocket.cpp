/*
 * A UDP socket for a DIS exercise, plus helpers for select, sleeping, reading standard input and
 * IPv4 addresses. DtInitNetSocket opens one datagram socket and then sets up each direction asked
 * for. Writing (flag 2) needs a destination: the one given, broadcastOverride, or a search of the
 * interfaces through the replaceable query function. Reading (flag 1) binds the port on every
 * address, enlarges the receive buffer and asks the kernel for a drop count. Each step that fails
 * clears its own bit, and the socket is ok only when every bit asked for survives. DtRecv then
 * uses recvmsg so that it learns each datagram's true length and the kernel's drop count.
 */
#include "dtsocket.h"

#include "dtfactory.h"
#include "dtnotify.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

// 4 << 20 is 4,194,304 bytes; the kernel may grant less, and reportReceiveBuffer then warns.
int DtNetSocket::receiveBufferSize = 4 << 20;
// Off by default.
int DtNetSocket::setReuseAddr = 0;
// With the default 0, any set-up that loses a direction calls DtAbort.
int DtNetSocket::initErrorAction = 0;
// 0 means the interfaces are searched for a broadcast address.
uint32_t DtNetSocket::broadcastOverride = 0;

namespace {

// Prefix of the warnings that the broadcast search prints.
const char kSearcher[] = "DtInetBroadcastOfDevice:";

// Adapter that gives ioctl the DtInterfaceQueryFcn shape; it is the default query and what a null
// query restores.
int systemIoctl(int fd, unsigned long request, void *arg)
{
    return ioctl(fd, request, arg);
}

// Every interface query in this file goes through this pointer, so a replacement also reaches
// DtInitNetSocket's search.
DtInterfaceQueryFcn interfaceQuery = systemIoctl;

// memcpy reads the generic address as sockaddr_in without a pointer cast; the result stays in
// network order.
uint32_t addressOf(const struct sockaddr &sa)
{
    struct sockaddr_in in;
    memcpy(&in, &sa, sizeof in);
    return in.sin_addr.s_addr;
}

// The search of the broadcast address through the query socket `s`.
uint32_t broadcastOf(int s, const char *device)
{
    // Room for about a hundred interfaces.
    struct ifreq list[4096 / sizeof(struct ifreq)];
    struct ifconf conf;
    // SIOCGIFCONF fills at most ifc_len bytes of the array and sets ifc_len to the bytes it used.
    memset(list, 0, sizeof list);
    conf.ifc_len = sizeof list;
    conf.ifc_req = list;
    if (interfaceQuery(s, SIOCGIFCONF, &conf) < 0) {
        DtWarnPerror("%s failed get host network config", kSearcher);
        return 0;
    }
    // ifc_len is turned into an entry count, then capped at the array's size so the loop never
    // runs past it.
    int n = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    if (n > static_cast<int>(sizeof list / sizeof list[0]))
        n = sizeof list / sizeof list[0];
    for (int i = 0; i < n; i++) {
        const struct ifreq &entry = list[i];
        // A null device matches every entry; otherwise names are compared up to IFNAMSIZ, the
        // length of the field.
        if (device && strncmp(entry.ifr_name, device, IFNAMSIZ) != 0)
            continue;
        if (entry.ifr_addr.sa_family != AF_INET)
            continue;
        // Each query writes its answer into q, so the name is copied into a zeroed request before
        // the first query.
        struct ifreq q;
        memset(&q, 0, sizeof q);
        memcpy(q.ifr_name, entry.ifr_name, IFNAMSIZ);
        if (interfaceQuery(s, SIOCGIFFLAGS, &q) < 0) {
            DtWarnPerror("Couldn't get network interface flags");
            continue;
        }
        // Only an interface that is up, is not loopback and can broadcast is considered.
        if (!(q.ifr_flags & IFF_UP) || (q.ifr_flags & IFF_LOOPBACK) ||
            !(q.ifr_flags & IFF_BROADCAST))
            continue;
        if (interfaceQuery(s, SIOCGIFADDR, &q) < 0) {
            DtWarnPerror("Couldn't get my address on interface.");
            continue;
        }
        // The address must be read before the netmask query, because ifr_addr and ifr_netmask
        // share a union in q.
        uint32_t address = addressOf(q.ifr_addr);
        if (interfaceQuery(s, SIOCGIFNETMASK, &q) < 0) {
            DtWarnPerror("Couldn't get netmask on interface");
            continue;
        }
        uint32_t broadcast = address | ~addressOf(q.ifr_netmask);
        // A zero result is passed over, and the next interface is tried.
        if (broadcast)
            return broadcast;
    }
    if (device)
        DtWarn("%s %s not an IP interface capable of broadcast.\n", kSearcher, device);
    else
        DtWarn("%s couldn't find an IP interface capable of broadcast.\n", kSearcher);
    return 0;
}

// CLOCK_MONOTONIC, so that changes to the wall clock do not stretch or shorten a time-out.
struct timespec monotonicNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

double secondsBetween(const struct timespec &a, const struct timespec &b)
{
    // A negative nanosecond difference is absorbed by the sum. Example: a = {1 s, 900000000 ns}
    // and b = {2 s, 100000000 ns} give 1 − 0.8 = 0.2.
    return static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
}

} // namespace

DtSocket::~DtSocket() = default;

// Defaults of the base: no sender, no descriptors, always ok, and becoming non-blocking does
// nothing.
uint32_t DtSocket::DtSenderAddr() { return 0; }
int DtSocket::DtReportPktsRcvd() { return packetsReceived; }
void DtSocket::DtBecomeNonBlocking() {}
int DtSocket::DtReadFd() { return -1; }
int DtSocket::DtWriteFd() { return -1; }
int DtSocket::DtOk() { return 1; }

DtNetSocket::DtNetSocket(int p, unsigned char f)
{
    // The device argument is null, which DtInitNetSocket ignores anyway.
    DtInitNetSocket(p, 0, f, nullptr);
}

DtNetSocket::DtNetSocket(int p, uint32_t dest, unsigned char f)
{
    DtInitNetSocket(p, dest, f, nullptr);
}

DtNetSocket::~DtNetSocket()
{
    if (DtNetDebugOn)
        DtPrintf(DtStdout, "DtNetSocket::destructor function\n");
    // fd is -1 when no socket was opened or it was closed, so only a real descriptor is closed.
    if (fd >= 0)
        close(fd);
}

void DtNetSocket::DtInitNetSocket(int p, uint32_t dest, unsigned char f, const char *)
{
    // fd starts at -1 from its member initializer, so a constructor's call closes nothing, while a
    // repeated call closes the previous socket before all state is reset.
    if (fd >= 0)
        close(fd);
    // requested keeps what was asked for, and flags tracks what actually works.
    requested = flags = f;
    blocking = 1;
    packetsReceived = 0;
    fd = -1;
    memset(&destination, 0, sizeof destination);
    memset(&sender, 0, sizeof sender);
    port = p;
    sendFailures = 0;
    readsOff = false;

    // When no direction is asked for, no socket is opened at all.
    if (flags) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) {
            DtWarnPerror("open socket");
        } else if (setReuseAddr) {
            int one = 1;
            if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
                DtWarnPerror("Couldn't set SO_REUSEADDR option");
                close(fd);
                fd = -1;
            }
        }
        // Without a descriptor neither direction can work, so both bits go; this also guarantees
        // that the later steps only ever run with a valid fd.
        if (fd < 0)
            flags = 0;
    }
    if (flags & 2) {
        if (dest == 0)
            dest = broadcastOverride ? broadcastOverride : broadcastOf(fd, nullptr);
        bool writable = dest != 0;
        if (writable) {
            destination.sin_family = AF_INET;
            destination.sin_port = htons(static_cast<uint16_t>(port));
            destination.sin_addr.s_addr = dest;
            int one = 1;
            // SO_BROADCAST is set for any destination, whether it was given or found.
            if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0) {
                DtWarnPerror("Couldn't set SO_BROADCAST option");
                writable = false;
            }
        }
        if (!writable)
            flags &= static_cast<unsigned char>(~2);
    }
    if (flags & 1) {
        struct sockaddr_in any;
        memset(&any, 0, sizeof any);
        any.sin_family = AF_INET;
        any.sin_port = htons(static_cast<uint16_t>(port));
        // INADDR_ANY receives on the port through every interface.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&any), sizeof any) < 0) {
            DtWarnPerror("NetSocket: bind %s %d", "INADDR_ANY", port);
            flags &= static_cast<unsigned char>(~1);
        }
    }
    // Only a socket that was bound gets the larger buffer and the drop count.
    if (flags & 1)
        setUpReceiving();
    // Example: flags 3 are asked for and bind fails, so flags end at 2 and ok is 0; with
    // initErrorAction 0 the process then aborts.
    ok = flags == requested;
    if (ok) {
        if (flags & 2)
            DtInfo("NetSocket ok for port %d to %s\n", port,
                   DtInetAddrString(destination.sin_addr.s_addr));
        else
            DtInfo("NetSocket ok to read port %d\n", port);
    } else if (initErrorAction == 0) {
        DtAbort();
    }
    if (flags & 1)
        reportReceiveBuffer();
}

// Room for the bursts a station receives between two frames, and the
// kernel's count of what it had to drop anyway, so that no loss goes
// unseen. Neither failing stops the socket from reading.
void DtNetSocket::setUpReceiving()
{
    const int asked = receiveBufferSize;
    // A size of 0 or less leaves the kernel's default untouched.
    if (asked > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked) < 0)
        DtWarnPerror("Couldn't set SO_RCVBUF option");
    int size = 0;
    socklen_t len = sizeof size;
    // If getsockopt fails, receiveBuffer stays as it was, 0 after a first set-up.
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len) == 0)
        receiveBuffer = size / 2; // Linux reports twice what it holds for data
    int one = 1;
    // With SO_RXQ_OVFL, each datagram received carries the kernel's running drop count as a
    // control message, which DtRecv reads.
    if (setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one) < 0)
        DtWarnPerror("Couldn't set SO_RXQ_OVFL option: datagrams the kernel drops go uncounted");
}

void DtNetSocket::reportReceiveBuffer() const
{
    const int asked = receiveBufferSize;
    // Example: 4,194,304 bytes are asked for and less is granted, so this warns; otherwise it only
    // reports the size.
    if (asked > 0 && receiveBuffer < asked)
        DtWarn("NetSocket: receive buffer of port %d holds %d bytes of the %d asked (the "
               "system's limit, net.core.rmem_max, is lower)\n",
               port, receiveBuffer, asked);
    else
        DtInfo("NetSocket receive buffer of port %d holds %d bytes\n", port, receiveBuffer);
}

int DtNetSocket::DtSend(char *buffer, unsigned int length)
{
    if (DtNetDebugOn)
        DtPrintf(DtStdout, "DtNetSocket::DtSend\n");
    if (!(flags & 2)) {
        DtWarn("NetSocket not initialized for sending\n");
        return -1;
    }
    // A zero length is answered 0 without calling sendto.
    if (length == 0)
        return 0;
    ssize_t n;
    do
        n = sendto(fd, buffer, length, 0, reinterpret_cast<struct sockaddr *>(&destination),
                   sizeof destination);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // A network that is down or a firewall must not end the game: the
        // datagram is lost and the socket stays usable.
        unsigned long failures = ++sendFailures;
        // With 250 failures in a row, warnings come at the 1st, 100th and 200th.
        if (failures == 1)
            DtWarnPerror("NetSocket::DtSend");
        else if (failures % 100 == 0)
            DtWarnPerror("NetSocket::DtSend (%lu failures in a row)", failures);
        return -1;
    }
    // The reset means the next run of failures warns again on its first.
    sendFailures = 0;
    return static_cast<int>(n);
}

int DtNetSocket::DtRecv(char *buffer, unsigned int size)
{
    if (!(flags & 1)) {
        DtWarn("NetSocket not initialized for receiving\n");
        return 0;
    }
    // Set when becoming non-blocking failed, so a read cannot hang on a socket still blocking.
    if (readsOff)
        return 0;
    struct iovec iov = {buffer, size};
    // The kernel's drop count comes with a datagram, as a control message.
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    struct msghdr msg;
    ssize_t n;
    do {
        // recvmsg rewrites msg_namelen and msg_controllen, so each retry starts from a fresh
        // header.
        memset(&msg, 0, sizeof msg);
        msg.msg_name = &sender;
        msg.msg_namelen = sizeof sender;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // On a datagram socket, MSG_TRUNC makes recvmsg return the datagram's full length even
        // when it was longer than the buffer, which is how the length check below sees an
        // oversized one.
        n = recvmsg(fd, &msg, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // In non-blocking mode an empty queue makes the read fail, which is answered 0 without a
        // warning.
        if (blocking)
            DtWarnPerror("read error");
        return 0;
    }
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL)
            continue;
        uint32_t count;
        memcpy(&count, CMSG_DATA(c), sizeof count);
        // A running count, which may wrap: what is new since the last one.
        const uint32_t fresh = count - dropCount;
        dropCount = count;
        if (fresh) {
            drops += fresh;
            DtCountDrops("NetSocket", port, fresh);
        }
    }
    // Every datagram taken is counted, including those refused below.
    packetsReceived++;
    if (static_cast<size_t>(n) > size) {
        char why[64];
        snprintf(why, sizeof why, "more than the %u-byte receive buffer", size);
        // Byte 2 of what arrived is passed only when the buffer holds it, and -1 otherwise.
        DtRefuseDatagram("NetSocket", DtRefusedLong, size >= 3 ? static_cast<uint8_t>(buffer[2]) : -1,
                         static_cast<unsigned>(n), why);
        return -1;
    }
    if (n == 0) {
        // Empty: not a PDU, but not the end of what waits either.
        DtRefuseDatagram("NetSocket", DtRefusedShort, -1, 0, "fewer than the 12 bytes of a header");
        return -1;
    }
    return static_cast<int>(n);
}

int DtNetSocket::DtRecv(char **packet)
{
    // The packet points into this object's 2000-byte buffer, which the next call overwrites; it is
    // null when the answer is 0 or -1.
    int n = DtRecv(recvBuffer, sizeof recvBuffer);
    *packet = n >= 1 ? recvBuffer : nullptr;
    return n;
}

uint32_t DtNetSocket::DtSenderAddr() { return sender.sin_addr.s_addr; }
int DtNetSocket::DtReportPktsRcvd() { return packetsReceived; }
// A descriptor is handed out only for a direction that survived set-up.
int DtNetSocket::DtReadFd() { return (flags & 1) ? fd : -1; }
int DtNetSocket::DtWriteFd() { return (flags & 2) ? fd : -1; }
int DtNetSocket::DtOk() { return ok; }

void DtNetSocket::DtBecomeNonBlocking()
{
    if (DtNetDebugOn)
        DtPrintf(DtStdout, "DtNetSocket::DtBecomeNonBlocking");
    // blocking is cleared even when fcntl fails or there is no socket, so DtRecv stops warning
    // about failed reads.
    blocking = 0;
    if (fd < 0)
        return;
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) {
        DtWarnPerror("non-blocking");
        ok = 0;
        readsOff = true;
    }
}

DtInterfaceQueryFcn DtSetInterfaceQuery(DtInterfaceQueryFcn query)
{
    DtInterfaceQueryFcn old = interfaceQuery;
    interfaceQuery = query ? query : systemIoctl;
    return old;
}

uint32_t DtInetBroadcastOfDevice(const char *device)
{
    // A temporary socket, used only for the queries and closed afterwards.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        DtWarnPerror("%s socket", kSearcher);
        return 0;
    }
    uint32_t b = broadcastOf(s, device);
    close(s);
    return b;
}

int DtSelect(int count, fd_set *read, fd_set *write, fd_set *except, double timeout)
{
    // select leaves the sets undefined when a signal interrupts it, so each
    // try starts from copies.
    fd_set r, w, e;
    if (read)
        r = *read;
    if (write)
        w = *write;
    if (except)
        e = *except;
    // A negative time-out passes a null timeval, so select waits without limit.
    const bool forever = timeout < 0;
    const struct timespec start = monotonicNow();
    for (;;) {
        // The time left is measured from the first start each time, so an interruption does not
        // restart the full wait. Example: timeout 2.5 s interrupted after 1.2 s leaves 1.3 s,
        // which becomes 1 s and 300000 µs.
        double left = forever ? 0 : timeout - secondsBetween(start, monotonicNow());
        if (left < 0)
            left = 0;
        struct timeval tv;
        tv.tv_sec = static_cast<time_t>(std::trunc(left));
        tv.tv_usec = static_cast<suseconds_t>(std::trunc((left - std::trunc(left)) * 1e6));
        int n = select(count, read, write, except, forever ? nullptr : &tv);
        // The call returns on ready descriptors, on a time-out (0) and on any error other than
        // EINTR.
        if (n >= 0 || errno != EINTR)
            return n;
        if (read)
            *read = r;
        if (write)
            *write = w;
        if (except)
            *except = e;
    }
}

void DtSleep(double seconds)
{
    if (seconds <= 0)
        return;
    // select with no descriptors serves as a sleep that goes on after a signal.
    if (DtSelect(0, nullptr, nullptr, nullptr, seconds) < 0)
        perror("select");
}

const char *DtPollInputLine()
{
    // Static, so each call overwrites the line returned by the one before.
    static char line[512];
    fd_set in;
    FD_ZERO(&in);
    FD_SET(0, &in);
    // A time-out of 0 only polls, so a call never waits for input.
    int ready = DtSelect(1, &in, nullptr, nullptr, 0);
    if (ready < 0)
        perror("DtPollInputLine: select");
    else if (ready == 0)
        return nullptr;
    int n = 0;
    for (;;) {
        // Stopping at 510 leaves room for the terminator. A longer line is returned cut, without
        // its newline, and the rest is read by the next call.
        if (n >= 510) {
            DtPrintf(DtStderr, "DtPollInputLine: exceeded buffer size\n");
            break;
        }
        char c;
        // Reading one byte at a time leaves everything after the newline in standard input.
        ssize_t r = read(0, &c, 1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            perror("DtPollInputLine: select");
            break;
        }
        if (r == 0)
            exit(0);
        line[n++] = c;
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    return line;
}

const char *DtInetAddrString(uint32_t address)
{
    struct in_addr a;
    a.s_addr = address;
    // inet_ntoa returns its text in a static buffer, so each call overwrites the last.
    return inet_ntoa(a);
}

uint32_t DtStringToInetAddr(const char *text)
{
    // inet_addr answers INADDR_NONE for text it cannot parse, and that value equals
    // 255.255.255.255.
    return inet_addr(text);
}

uint32_t DtFirstHostInetAddr()
{
    struct ifaddrs *all = nullptr;
    if (getifaddrs(&all) < 0)
        return 0;
    uint32_t found = 0;
    // The loop stops at the first match, and entries without an address are skipped.
    for (struct ifaddrs *i = all; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK))
            found = addressOf(*i->ifa_addr);
    freeifaddrs(all);
    return found;
}
