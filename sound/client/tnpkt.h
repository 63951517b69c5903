// The packet client's connections and transport, for the library's own
// files and its tests. Sockets are non-blocking with TCP_NODELAY; a failed
// write, a reply that never comes whole or a server that closes drops the
// connection, and the next call opens the default address again. A reply
// that fails its checks is read to its end and dropped with one warning.
#ifndef TN_PKT_H
#define TN_PKT_H

#include "tnproto.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

constexpr int TND_BUF_SIZE = 66000;
constexpr int TND_SAMPLE_CHUNK = 28660;

// One server connection (process heap: after a fork each process has its
// own block and buffer over the same socket).
struct TNDfdInfo {
    int fd;
    int id;
    uint16_t family;
    uint16_t port;  // network order
    uint32_t addr;  // network order
    char version[256];
    uint8_t buf[TND_BUF_SIZE];
    int fill;
    TNDfdInfo *next;
};

// Parses "host[:port]" into an IPv4 socket address; the text is not
// changed; a null or empty host is 127.0.0.1, the port 8000 by default.
// 0, or -1 (with a message for a bad port).
int _tnParseTNDAddr(const char *address, sockaddr_in *out);
int _tnGetTNDfd(void);
const char *_tnGetTNDversion(void);
void _tnEnsureTND(void);
void _flushPktTNDBuf(void);
// Writes out the buffer of every connection (before a fork).
void _tnFlushAllTND(void);

// Test hooks: the reply time-out in seconds (default 5), the address that
// a call without a connection opens, and a connected socket taken over as
// a connection (handshake included); its id, or -1.
void _tnSetReplyTimeout(double seconds);
void _tnSetDefaultTND(const char *address);
int _tnAdoptTND(int fd);
// The same, filed under `address`, so that tnOpenTND(address) finds it.
int _tnAdoptTNDAs(int fd, const char *address);
// Forgets every connection of this process, closing their sockets (tests
// and harnesses that start again).
void _tnResetTND(void);

// ---- for the packet calls
// Something that appends one packet to a tnpBuf (0, or -1 when it does
// not fit); a reference to a callable, never stored.
class tnPktBuilder {
public:
    template <class F>
    tnPktBuilder(const F &f)
        : obj_(&f), call_([](const void *o, tnpBuf *b) { return (*static_cast<const F *>(o))(b); })
    {
    }
    int operator()(tnpBuf *b) const { return call_(obj_, b); }

private:
    const void *obj_;
    int (*call_)(const void *, tnpBuf *);
};

struct tnReply {
    uint8_t b0, b1;
    uint16_t n;
    uint8_t data[TNP_MAX_PAYLOAD];
};

// 1 (with one warning per call name) when the imaging process owns the
// connections and this process must not write.
int _tnPktRefused(const char *call);
// Appends a packet to the current connection's buffer (written out first
// when it is full); without a connection buffer the packet is written
// straight to the socket. 0 or -1.
int _tnAppendPkt(const tnPktBuilder &build);
// Writes bytes to the connection's socket, waiting out a full socket; it
// fails (and closes it) when no byte moves for the reply time-out.
int _sendPktTND(const uint8_t *bytes, int n);
// Sends a request and reads its whole reply in the form of opcode `op`: a
// byte (in b0), or the header and at most `cap` - 4 data bytes. -1 when
// there is no socket, no reply within the time-out (the connection is
// closed), the single byte of "no engine current" came instead of a
// header whose echo byte `echo0` is not 255, or the reply is longer than
// `cap` (read and dropped).
int _tnTransact(const tnPktBuilder &build, int op, int echo0, size_t cap, tnReply &r);
// The same in two halves, so that many requests cost one round trip:
// _tnQueueRequest appends a request to the current connection's buffer;
// _tnReadReply writes out what is queued, if anything, and reads the
// reply to the oldest request not yet answered. Replies come in the order
// of the requests.
int _tnQueueRequest(const tnPktBuilder &build);
int _tnReadReply(int op, int echo0, size_t cap, tnReply &r);
// One warning for a reply that failed its checks.
void _tnBadReply(int op);
// The times this process wrote requests out and waited for a reply: its
// round trips to the servers (tests).
int _tnRoundTrips(void);

// A wave slot's header as a server reports it: attributes 1 to 5 in
// value[0..4], the loop points (6) in begin and end, the name (7); got[a]
// tells whether attribute a's reply came and passed its checks.
struct tnWvHdrReply {
    int value[5];
    int begin, end;
    char name[TNP_NAME_LEN + 1];
    bool got[8];
};
// The headers of `n` slots from `first` on, of the current engine: the
// requests of many slots are written at once and their replies read
// afterwards, so a whole table costs a few round trips, not one per
// attribute.
void _tnGetWvHdrTable(int first, int n, tnWvHdrReply *out);

#endif
