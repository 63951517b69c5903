// The client side of a local packet server: several DIS applications on
// one machine share one UDP port through a server program that owns the
// network socket and talks to each of them over unix datagram sockets
// under /tmp. Every 32-bit word on these sockets is big-endian. A client
// never removes a file to bind: it takes a fresh random name instead.
#ifndef DT_PACKETCLIENT_H
#define DT_PACKETCLIENT_H

#include "dtsocket.h"

#include <cstdint>

// What a client writes to the server's request path.
enum DtPacketClientMsgKind {
    DtPcDataMsg = 0,      // {0, client id} then the DIS datagram
    DtPcAddMsg = 1,       // registration of this client
    DtPcPingMsg = 2,      // ping every client
    DtPcPoundMsg = 3,     // pound every client
    DtPcInternalMsg = 4,  // make the server internal
    DtPcExternalMsg = 5,  // make the server external
    DtPcStateMsg = 6,     // state request
    DtPcCStatesMsg = 7,   // client-states request
    DtPcTerminateMsg = 8, // end the server
};

// The last byte of every message from the server.
enum DtPacketServerControl {
    DtPsData = 0,
    DtPsAddReply = 1,
    DtPsPing = 2,
    DtPsPound = 3,
    DtPsClosing = 4,
    DtPsStateReply = 5,
    DtPsCStatesReply = 6,
    DtPsQuotaExceeded = 7,
    DtPsExternalQuotaClosing = 8,
    DtPsNowExternal = 9,
    DtPsNowInternal = 10,
};

enum DtOpenUnixDgramAction { DtUnixDgramBind = 0, DtUnixDgramConnect = 1, DtUnixDgramOpen = 2 };

// The state reply as received: byte 2 is 1 when the server is internal.
struct DtPacketServerState {
    uint8_t bytes[4];
};
// The client-states reply as received: 50 records of 12 bytes, then a word
// ending with the control byte.
struct DtPacketServerCStates {
    uint8_t bytes[604];
};

// "/tmp/vov-%05d" of key modulo 100000, in one static buffer.
const char *DtPacketServerRequestPath(unsigned int key);

// A unix datagram socket, bound to `path` (mode 0700, nothing removed
// first) or connected to it; -1 on failure. Without a name, a connect to a
// path where no server listens fails silently.
int DtOpenUnixDgram(const char *path, DtOpenUnixDgramAction action, const char *name = nullptr);

class DtPacketClient {
public:
    // An unregistered client, both descriptors closed.
    DtPacketClient();
    DtPacketClient(int key, DtPacketClientMsgKind kind);
    ~DtPacketClient();
    DtPacketClient(const DtPacketClient &) = delete;
    DtPacketClient &operator=(const DtPacketClient &) = delete;

    // Binds a reply socket under a fresh random name, connects to the
    // server and writes the registration (kind 1) or a request (6, 7).
    int init(int key, DtPacketClientMsgKind kind);
    int cleanup();
    // A full server queue (EAGAIN, ENOBUFS) costs the datagram only; only
    // a server that is gone (refused, not connected, no such path) clears
    // `ok`. Failures are reported, a run of them thinned.
    // Drops the datagram on EAGAIN or ENOBUFS and keeps the client; only a
    // server gone (ECONNREFUSED, ENOTCONN, ENOENT) clears ok.
    int sendPacket(char *buffer, unsigned int length);
    int recv(char *buffer, unsigned int size, char *control);
    int timedRecv(char *buffer, unsigned int size, char *control);
    char *getPsMsg(char kind, unsigned int size);

    int ok = 0;
    int readFd = -1;
    int writeFd = -1;
    int clientId = -1;
    char replyPath[20] = {};

    static double psMsgTimeout;

private:
    char reply[2008];
    unsigned long writeFailures = 0;
};

int DtGetPacketServerState(int key, DtPacketServerState *state);
int DtPacketServerIsAlive(int key);
// 1 internal, 0 external, -1 no answer.
int DtPacketServerIsInternal(int key);
int DtGetPacketServerCStates(int key, DtPacketServerCStates *states);
int DtSendSimplePacketClientMsg(int key, DtPacketClientMsgKind kind);
int DtTerminatePacketServer(int key);
int DtPingPacketClients(int key);
int DtPoundPacketClients(int key);
int DtSetPackerServerInternal(int key);
int DtSetPackerServerExternal(int key);
// 1 when "program -X" exits with status 0.
int DtHavePacketServer(const char *program);
// Runs "program arguments key" when the program answers -X; 1 when it
// exits with status 0.
int DtStartPacketServer(const char *program, const char *arguments, int key);

// A socket whose datagrams go through the packet server of one port.
class DtClientSocket : public DtSocket {
public:
    explicit DtClientSocket(int key);
    // Takes over a client already connected (tests and fuzzing feed the
    // reply socket themselves).
    explicit DtClientSocket(DtPacketClient *client);
    ~DtClientSocket() override;

    // Once the server has closed this client, sends and receives warn once
    // ("ClientSock not ok") and answer 0; DtOk is then 0, so the owner can
    // open another socket.
    int DtSend(char *buffer, unsigned int length) override;
    int DtRecv(char **packet) override;
    int DtRecv(char *buffer, unsigned int size) override;
    uint32_t DtSenderAddr() override;
    int DtReportPktsRcvd() override;
    void DtBecomeNonBlocking() override;
    int DtReadFd() override;
    int DtWriteFd() override;
    int DtOk() override;

    int internal() const { return isInternal; }
    DtPacketClient *client() const { return packetClient; }

private:
    bool usable();

    DtPacketClient *packetClient = nullptr;
    uint32_t senderAddress = 0;
    int isInternal = -1;
    char recvBuffer[2006];
    bool warnedNotOk = false;
};

#endif
