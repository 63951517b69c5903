// Sockets of the DIS library: the interface the exercise connection reads
// and writes through, its UDP implementation (one port for sending and
// receiving, broadcast by default), the search for a broadcast address,
// and small helpers around select and IPv4 addresses.
//
// Network: nothing leaves the machine
//
// - DtNetSocket::broadcastOverride (network order, 0 means search the
//   interfaces as the system does) replaces the searched broadcast address.
//   Every DIS test program sets it to 127.255.255.255 before main
//   (dis/tests/environment.cpp), with setReuseAddr 1: on Linux every socket
//   bound to the port with SO_REUSEADDR then receives each datagram sent
//   there, its own included, as on a LAN. Point-to-point tests send to
//   127.0.0.1. The demos set it too unless given --lan.
// - The interface search never runs in the machine's own network namespace in
//   a test. It goes through DtSetInterfaceQuery (a function of ioctl's shape:
//   SIOCGIFCONF, SIOCGIFFLAGS, SIOCGIFADDR, SIOCGIFNETMASK), which the tests
//   answer from a made-up list; for real it runs only in private network
//   namespaces the test makes in forked children (unshare, a veth pair
//   created in one and moved into the other, addresses from 198.51.100.0/24),
//   which vanish with the children. Those tests need root and ip (iproute2,
//   in the bootstrap) and skip with a message otherwise.
// - Each test takes its own free port (plFreeLocalPort, localport.h) and
//   uses it as its packet-server key, so tests running side by side never
//   meet.
// - Receive buffer: a socket that reads asks for
//   DtNetSocket::receiveBufferSize bytes (SO_RCVBUF, default 4 MB, 0 keeps
//   the system's) and says, after its "NetSocket ok ..." line, "NetSocket
//   receive buffer of port P holds N bytes" (half of what getsockopt answers:
//   Linux reports twice what it keeps for data), or warns "... holds N bytes
//   of the M asked (the system's limit, net.core.rmem_max, is lower)".
//   receiveBufferBytes() answers N. Tests that compare set-up output compare
//   its first line.
// - Kernel drops: SO_RXQ_OVFL is set and every receive is a recvmsg; the
//   running count that comes with a datagram is compared with the last one
//   seen (32-bit, wrapping) and what is new goes to kernelDrops() and to
//   DtCountDrops (the library-wide DtPacketDrops(), reported "NetSocket: D
//   datagrams to port P dropped by the kernel, its receive buffer full (T
//   dropped so far)" at the first report and every 100th).
//   DtResetPacketRefusals clears drops too. Drops after the last datagram are
//   learned with the next one; the flood test drains, then sends one more at
//   a time (loopback may deliver late, and a late one can fill the queue
//   again) until every datagram sent is read, refused or dropped.
// - Receive results: the byte count; 0 nothing waits; -1 a datagram was taken
//   but dropped (longer than the buffer, seen with MSG_TRUNC; empty; a
//   packet-server data message shorter than a header before its 5 trailing
//   bytes; a server message that filled the 2006-byte buffer). Drops are
//   counted and reported through DtRefuseDatagram, with the factory's
//   counters and thinning, and netRead answers status 2 for them, so draining
//   goes on. netRead hands the byte count to the sized factory.
// - Nothing ends the process after set-up. Every call retries on EINTR.
//   DtNetSocket::DtSend reports any failure with DtWarnPerror (a run of
//   failures: the first and every 100th; a success ends the run) and answers
//   -1. A failed DtBecomeNonBlocking is reported and leaves the socket not ok
//   and reading nothing. Set-up keeps its meaning: with initErrorAction 0 a
//   failed set-up ends the process; nothing in the library or the demos
//   changes it.
// - DtFirstHostInetAddr is the first non-loopback IPv4 address of getifaddrs.
//   DtPollInputLine still ends the process at end of input (an interactive
//   tool's exit; nothing calls it).
#ifndef DT_SOCKET_H
#define DT_SOCKET_H

#include <netinet/in.h>
#include <sys/select.h>

#include <cstdint>

// Receive results: the byte count; 0 when nothing waits (or the socket
// cannot read); -1 when a datagram was taken but dropped (longer than the
// buffer, or too short to be a PDU), so a reader goes on draining.
class DtSocket {
public:
    DtSocket() = default;
    DtSocket(const DtSocket &) = delete;
    DtSocket &operator=(const DtSocket &) = delete;
    virtual ~DtSocket();

    virtual int DtSend(char *buffer, unsigned int length) = 0;
    virtual int DtRecv(char **packet) = 0;
    virtual int DtRecv(char *buffer, unsigned int size) = 0;
    // IPv4 address, network order, of the sender of the last datagram.
    virtual uint32_t DtSenderAddr();
    virtual int DtReportPktsRcvd();
    virtual void DtBecomeNonBlocking();
    virtual int DtReadFd();
    virtual int DtWriteFd();
    virtual int DtOk();

protected:
    int blocking = 0;
    int packetsReceived = 0;
};

// Flags: 1 read, 2 write.
class DtNetSocket : public DtSocket {
public:
    DtNetSocket(int port, unsigned char flags);
    // A destination in network order; 0 means the broadcast address.
    DtNetSocket(int port, uint32_t destination, unsigned char flags);
    ~DtNetSocket() override;

    // Opens the socket for the directions asked. The device is not used:
    // a broadcast destination always comes from the first interface able
    // to broadcast (or from `broadcastOverride`).
    void DtInitNetSocket(int port, uint32_t destination, unsigned char flags, const char *device);

    // Never ends the process: a failed send is reported (a run of them
    // thinned to the first and every 100th) and answers -1.
    int DtSend(char *buffer, unsigned int length) override;
    int DtRecv(char **packet) override;
    // A datagram longer than `size` is dropped, counted with the factory's
    // refusals and answered -1, never handed on cut short.
    int DtRecv(char *buffer, unsigned int size) override;
    uint32_t DtSenderAddr() override;
    int DtReportPktsRcvd() override;
    // A failure is reported and leaves the socket not ok; it then reads
    // nothing rather than block.
    void DtBecomeNonBlocking() override;
    int DtReadFd() override;
    int DtWriteFd() override;
    int DtOk() override;

    // Bytes of receive buffer a reading socket asks the kernel for (0: the
    // system's default). A burst of datagrams between two frames must fit
    // in it; the default one does not hold a few hundred. The set-up says
    // what was granted, and warns when it is less than was asked.
    static int receiveBufferSize;
    // What the kernel granted this socket, in the bytes asked for.
    int receiveBufferBytes() const { return receiveBuffer; }
    // Datagrams the kernel dropped on this socket because its buffer was
    // full, as learned with the datagrams received after them (also
    // counted with the factory's refusals: DtPacketDrops).
    unsigned long kernelDrops() const { return drops; }

    // Non-zero: every new socket gets SO_REUSEADDR before it is bound.
    static int setReuseAddr;
    // 0: a socket whose set-up did not fully succeed ends the process.
    static int initErrorAction;
    // When not 0, the broadcast destination in network order used instead
    // of searching the interfaces: the tests and demos set 127.255.255.255
    // so that nothing they send leaves the machine.
    static uint32_t broadcastOverride;

private:
    int port = 0;
    char recvBuffer[2000];
    unsigned char requested = 0;
    unsigned char flags = 0;
    int ok = 0;
    int fd = -1;
    struct sockaddr_in destination {};
    struct sockaddr_in sender {};
    unsigned long sendFailures = 0;
    bool readsOff = false;
    int receiveBuffer = 0;
    uint32_t dropCount = 0; // the kernel's running count, as last seen
    unsigned long drops = 0;

    void setUpReceiving();
    void reportReceiveBuffer() const;
};

// Interface queries go through one function of ioctl's shape (SIOCGIFCONF,
// SIOCGIFFLAGS, SIOCGIFADDR, SIOCGIFNETMASK), so a test can answer them
// from a made-up interface list. Null restores ioctl. Answers the one it
// replaces.
typedef int (*DtInterfaceQueryFcn)(int fd, unsigned long request, void *arg);
DtInterfaceQueryFcn DtSetInterfaceQuery(DtInterfaceQueryFcn query);

// The broadcast address (address | ~netmask, network order) of the named
// interface, or of the first one that is up, not loopback and able to
// broadcast when `device` is null; 0 when there is none.
uint32_t DtInetBroadcastOfDevice(const char *device);

// select with the time-out in seconds, both parts truncated toward zero;
// an interrupted wait goes on for what is left.
int DtSelect(int count, fd_set *read, fd_set *write, fd_set *except, double timeout);
void DtSleep(double seconds);
// A line typed on standard input, with its newline, or null when none is
// ready. End of input ends the process with status 0 (an interactive tool's
// way out; nothing in the library calls it).
const char *DtPollInputLine();
const char *DtInetAddrString(uint32_t address);
uint32_t DtStringToInetAddr(const char *text);
// The first IPv4 address of an interface that is not loopback, or 0.
uint32_t DtFirstHostInetAddr();

#endif
