// Sockets of the DIS library: the interface the exercise connection reads
// and writes through, its UDP implementation (one port for sending and
// receiving, broadcast by default), the search for a broadcast address,
// and small helpers around select and IPv4 addresses. Nothing ends the
// process after set-up, and every call retries on EINTR. Tests and demos
// keep their traffic on the machine (broadcastOverride, the interface
// query below, network namespaces of their own).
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
    // full, as learned (SO_RXQ_OVFL) with the datagrams received after them
    // (also counted with the factory's refusals: DtPacketDrops).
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
