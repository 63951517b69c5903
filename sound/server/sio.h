// The server's stream layer: every descriptor that carries packets goes
// through it. Socket streams buffer their input so that every packet one
// read brought in is executed before the process waits again. Ring
// streams join a connection process and an engine process: packets travel
// through two byte rings in a shared region mapped before any fork, and
// the TCP socket between them only rings the doorbell (one byte when a
// ring turns non-empty) and tells a reader that the other side has gone.
#ifndef TND_SIO_H
#define TND_SIO_H

#include <cstddef>
#include <cstdint>

struct plArena;

enum {
    SIO_SOCKET = 1,      // the daemon's connections and listening sockets
    SIO_BACKCONN = 2,    // a back-connection to the daemon (as 1)
    SIO_RING_ENGINE = 3, // engine side: makes the rings
    SIO_RING_APP = 4,    // connection-process side: attaches to them
};

enum {
    SIO_TABLE_SIZE = 200, // descriptors 0..199
    SIO_BUFSIZE = 66000,  // socket input buffer and ring capacity
};

// Maps the shared region for the rings (once; later calls do nothing) and
// empties the table. Returns the table size. The region is 64 MB, lazily
// backed, about 480 ring pairs, no growth: a full region fails the open.
// One writer and one reader a ring, no lock; the offsets exchanged are
// checked on both sides before a ring is used.
int sioInit(void);
// Registers a stream on a descriptor: 0, or -1 when the descriptor is out
// of the table, already has a stream, or a step failed.
int sinitIO(int fd, int mode);
int sgetselectfd(int fd);
int sgetrealfd(int fd);
// Reads n bytes: the count read (short only at end of stream), or -1.
int sread(int fd, void *buf, int n);
// Writes n bytes: n, or -1.
int swrite(int fd, const void *buf, int n);
// 1 when a read would return at once (buffered input, or the end of the
// stream), else 0.
int stest(int fd);
// Closes the stream and its socket.
int sclose(int fd);

// What the last failed or short read or write of this process met, in
// words: "the peer closed the connection", "the sound engine has gone",
// or the system's text for an error. For the messages that follow one.
const char *sioError(void);
// Sets that text (for a failure the caller found itself).
void sioNoteError(const char *text);

// The engine side's hand-shake in two steps, so that an engine never
// waits on a silent peer: the offer makes the rings, registers the stream
// and sends their offsets; the confirmation checks the peer's echo.
int sioOfferRings(int fd);
int sioConfirmRings(int fd, const uint8_t echo[8]);
// 1 when the other side of a ring stream has gone (its socket ended or
// its process died), without waiting.
int sioPeerGone(int fd);

// Forwarding from a client connection to the current engine (-1: none).
int sfwdpkt(int client, int engine, int op, int n);
int sfwdpktn(int client, int engine, int op);
int sfwdgetpktn(int client, int engine, int op);

void *_sioMalloc(size_t n);
void _sioFree(void *p);
plArena *_sioGetSharedArena(void);

// ---- for tests
// Bytes held by the input and output rings of a ring stream (-1 when the
// descriptor is not one).
int _sioRingHeld(int fd, int output);
// Ring pairs the shared region still has room for.
int _sioRingPairsFree(void);

#endif
