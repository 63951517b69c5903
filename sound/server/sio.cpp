/*
 * Gives registered descriptors a stream that sread, swrite, stest and sclose go through: either a
 * buffered socket, or a pair of byte rings in a mapped region, with the socket carrying only
 * one-byte doorbells and showing the peer's end. A ring stream is set up by a handshake on its
 * socket. The engine side allocates two rings and sends their offsets (sioOfferRings), the app
 * side checks and attaches them and echoes the offsets, and the engine side compares the echo
 * (sioConfirmRings). Each ring has one writing and one reading process and is freed by its last
 * holder, or early when the other owner's process has died. The forwarding functions copy one
 * client packet at a time through these streams, and for get-packets the engine's reply back.
 */
#include "sio.h"

#include "arena.h"
#include "endian.h"
#include "lock.h"
#include "proc.h"
#include "tndlog.h"
#include "tnproto.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Room for about 480 ring pairs; the pages are backed only when touched.
constexpr size_t kRegionSize = 64u << 20;
// ringAt refuses a ring not carrying this value; releaseRing clears it before freeing, so a freed
// ring is refused too.
constexpr uint32_t kRingMagic = 0x73696f52; // "sioR"

// A byte ring in the shared region. One writer process moves `wr`, one
// reader process moves `rd`; both are sequentially consistent so that a
// writer that publishes and then finds the reader caught up always rings
// the doorbell, and a reader that caught up and then finds nothing new is
// sure to get that doorbell.
struct Ring {
    uint32_t magic;
    // Always SIO_BUFSIZE; one byte stays unused so that rd == wr means empty, leaving cap - 1
    // bytes of room.
    uint32_t cap;
    // Holders: 1 after newRing, 2 once the app side attaches; ringWrite takes fewer than 2 as the
    // reader having let go.
    std::atomic<int32_t> refs;
    // Each side stores its pid as it takes the ring; releaseRing, ringWrite and sioPeerGone test
    // the other slot for a dead process.
    std::atomic<int32_t> owner[2]; // pid of the engine side, of the app side
    std::atomic<uint32_t> rd;
    std::atomic<uint32_t> wr;
    uint8_t data[SIO_BUFSIZE];
};

struct Stream {
    int mode;
    int sock;
    // socket streams
    uint8_t *buf = nullptr;
    // Bytes off..fill-1 of buf have been read from the socket but not yet handed out.
    int off = 0, fill = 0;
    // ring streams
    Ring *in = nullptr, *out = nullptr;
    int side = 0;     // owner slot of this process
    bool eof = false; // the socket reached its end: the peer has gone
};

// Indexed by descriptor; a null entry means the descriptor is not a stream.
Stream *gTable[SIO_TABLE_SIZE];
void *gRegion = nullptr;
// Null when the mapping failed; _sioMalloc then returns null, so no ring can be allocated.
plArena *gArena = nullptr;

// What the last failed or short read or write of this process met.
char gError[128];

// Explains a short read or write by who was on the other end: an app ring stream's peer is the
// engine, an engine ring stream's peer is the connection process.
void noteEnd(const Stream *s)
{
    const char *who = s->mode == SIO_RING_APP      ? "the sound engine has gone"
                      : s->mode == SIO_RING_ENGINE ? "the connection process has gone"
                                                   : "the peer closed the connection";
    snprintf(gError, sizeof gError, "%s", who);
}

// Turns an errno into the text sioError reports, with its own wording for a closed peer and a
// timeout.
void noteErrno(int e)
{
    if (e == EPIPE || e == ECONNRESET)
        snprintf(gError, sizeof gError, "the peer closed the connection");
    else if (e == EAGAIN || e == EWOULDBLOCK)
        snprintf(gError, sizeof gError, "nothing came in time");
    else
        snprintf(gError, sizeof gError, "%s", strerror(e));
}

Stream *lookup(int fd)
{
    return fd >= 0 && fd < SIO_TABLE_SIZE ? gTable[fd] : nullptr;
}

bool isRing(const Stream *s)
{
    return s->mode == SIO_RING_ENGINE || s->mode == SIO_RING_APP;
}

// Bytes waiting to be read. Example with cap 8, wr 2, rd 6: (2 + 8 - 6) % 8 = 4, the bytes at 6,
// 7, 0 and 1.
uint32_t held(const Ring *r)
{
    uint32_t w = r->wr.load(), d = r->rd.load();
    return (w + r->cap - d) % r->cap;
}

// Allocates an empty ring from the arena, owned by this process in slot `side`; null when the
// arena is full or missing.
Ring *newRing(int side)
{
    Ring *r = static_cast<Ring *>(_sioMalloc(sizeof(Ring)));
    if (!r)
        return nullptr;
    r->magic = kRingMagic;
    r->cap = SIO_BUFSIZE;
    r->refs.store(1);
    r->owner[0].store(0);
    r->owner[1].store(0);
    r->owner[side].store(static_cast<int32_t>(getpid()));
    r->rd.store(0);
    r->wr.store(0);
    return r;
}

// Lets go of a ring; the last holder frees it. A holder that died without
// letting go (a killed connection process) would keep it for ever, so
// when the other side's process is gone the ring is freed as well.
void releaseRing(Ring *r, int side)
{
    if (!r)
        return;
    // The peer is read while our reference still keeps the ring; after
    // letting go it is touched again only when the peer is dead and so
    // cannot free it under us.
    const int32_t peer = r->owner[1 - side].load();
    // fetch_sub returns the count before the decrement, so left is how many holders remain.
    int32_t left = r->refs.fetch_sub(1) - 1;
    if (left > 0) {
        int32_t one = 1;
        // Only the dead peer's reference can remain; swapping 1 for 0 lets just one releaser claim
        // the freeing.
        if (peer > 0 && !plProcessAlive(peer) && r->refs.compare_exchange_strong(one, 0))
            left = 0;
    }
    if (left == 0) {
        r->magic = 0;
        _sioFree(r);
    }
}

// The ring's byte offset from the region's start, the value sent over the socket.
uint32_t offsetOf(const Ring *r)
{
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(r) - static_cast<const uint8_t *>(gRegion));
}

// A ring offset that came over a socket: inside the region, aligned, and a
// live ring with one holder (the engine side that made it).
Ring *ringAt(uint32_t off)
{
    if (!gRegion || off % 16 != 0 || static_cast<size_t>(off) + sizeof(Ring) > kRegionSize)
        return nullptr;
    Ring *r = reinterpret_cast<Ring *>(static_cast<uint8_t *>(gRegion) + off);
    // The arena must report the address as its own and as holding at least a whole Ring.
    if (!plArenaContains(gArena, r) || plArenaUsable(gArena, r) < sizeof(Ring))
        return nullptr;
    // A count of 1 refuses a ring that an app side has already attached.
    if (r->magic != kRingMagic || r->cap != SIO_BUFSIZE || r->refs.load() != 1)
        return nullptr;
    return r;
}

// Moves exactly n bytes on the raw socket, retrying after EINTR; false on an error or on the end,
// which is reported as ECONNRESET.
bool rawAll(int fd, void *buf, size_t n, bool writing)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t k = writing ? send(fd, p + done, n - done, MSG_NOSIGNAL) : recv(fd, p + done, n - done, 0);
        if (k < 0 && errno == EINTR)
            continue;
        if (k == 0)
            errno = ECONNRESET; // the peer closed the connection
        if (k <= 0)
            return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

// The reader only needs to see some byte, so a send that fails other than by EINTR is not retried.
void ringDoorbell(Stream *s)
{
    const uint8_t b = 1;
    // A full socket buffer already holds doorbells enough.
    while (send(s->sock, &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Takes every doorbell byte waiting on the socket without blocking; notes
// the end of the stream. -1 on a socket error.
int drainDoorbells(Stream *s)
{
    uint8_t tmp[256];
    while (!s->eof) {
        ssize_t k = recv(s->sock, tmp, sizeof tmp, MSG_DONTWAIT);
        if (k > 0)
            continue;
        // A peer that closes with doorbells it never read resets the
        // connection: it has gone all the same.
        if (k == 0 || errno == ECONNRESET || errno == EPIPE) {
            s->eof = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return -1;
    }
    return 0;
}

// Blocks until n bytes have come or the peer has gone; returns the count, short only at the end,
// or -1 on a socket error.
int ringRead(Stream *s, uint8_t *buf, int n)
{
    Ring *r = s->in;
    int got = 0;
    while (got < n) {
        uint32_t d = r->rd.load(), w = r->wr.load();
        if (w != d) {
            uint32_t avail = (w + r->cap - d) % r->cap;
            uint32_t k = static_cast<uint32_t>(n - got) < avail ? static_cast<uint32_t>(n - got) : avail;
            // Copies across the wrap in two pieces. Example with cap 8, rd 6, k 4: bytes 6 and 7,
            // then 0 and 1, and rd becomes 2.
            uint32_t first = r->cap - d < k ? r->cap - d : k;
            memcpy(buf + got, r->data + d, first);
            memcpy(buf + got + first, r->data, k - first);
            // rd is stored only after both copies, since storing it hands the room back to the
            // writer.
            r->rd.store((d + k) % r->cap);
            got += static_cast<int>(k);
            continue;
        }
        if (s->eof)
            break;
        // Doorbells are drained before wr is checked again, so one rung after that check is still
        // on the socket for poll to see.
        if (drainDoorbells(s) < 0)
            return -1;
        if (r->wr.load() != r->rd.load())
            continue;
        if (s->eof) {
            // Whatever the peer wrote before it went is in the ring by now.
            if (r->wr.load() != r->rd.load())
                continue;
            break;
        }
        // Waits with no timeout for a doorbell or the socket's end; EINTR just goes round the
        // loop.
        struct pollfd p = {s->sock, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            return -1;
    }
    return got;
}

// Returns the bytes written; fewer than n only when the ring was full and the reader had let go or
// died.
int ringWrite(Stream *s, const uint8_t *buf, int n)
{
    Ring *r = s->out;
    int done = 0;
    while (done < n) {
        uint32_t d = r->rd.load(), w = r->wr.load();
        // One byte is kept free. Example with cap 8 and rd == wr == 0: room is (0 + 8 - 0 - 1) % 8
        // = 7.
        uint32_t room = (d + r->cap - w - 1) % r->cap;
        if (room == 0) {
            int32_t peer = r->owner[1 - s->side].load();
            if (r->refs.load() < 2 || (peer > 0 && !plProcessAlive(peer)))
                return done;
            // The reader is still there, so the writer waits a tick for it to make room.
            plNapTick();
            continue;
        }
        uint32_t k = static_cast<uint32_t>(n - done) < room ? static_cast<uint32_t>(n - done) : room;
        uint32_t first = r->cap - w < k ? r->cap - w : k;
        memcpy(r->data + w, buf + done, first);
        memcpy(r->data, buf + done + first, k - first);
        r->wr.store((w + k) % r->cap);
        // A doorbell goes only when the reader had caught up to where this write began and so may
        // be waiting in poll; otherwise it finds the bytes without one.
        if (r->rd.load() == w)
            ringDoorbell(s);
        done += static_cast<int>(k);
    }
    return done;
}

// Serves from buf, refilling it with one read of up to SIO_BUFSIZE bytes at a time; a short count
// means the end, -1 an error.
int socketRead(Stream *s, uint8_t *buf, int n)
{
    int got = 0;
    while (got < n) {
        if (s->off < s->fill) {
            int k = s->fill - s->off < n - got ? s->fill - s->off : n - got;
            memcpy(buf + got, s->buf + s->off, static_cast<size_t>(k));
            s->off += k;
            got += k;
            continue;
        }
        ssize_t k = read(s->sock, s->buf, SIO_BUFSIZE);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0) {
            noteErrno(errno);
            tndLog(LOG_INFO, "_sread: read failed %s", gError);
            return -1;
        }
        if (k == 0)
            break;
        s->off = 0;
        s->fill = static_cast<int>(k);
    }
    return got;
}

} // namespace

// Maps the region and its arena once per process, but clears the stream table on every call;
// returns the table's size.
int sioInit(void)
{
    if (!gRegion) {
        gRegion = plMapRegion(nullptr, kRegionSize, nullptr);
        if (gRegion)
            gArena = plArenaCreate(gRegion, kRegionSize);
        // Socket streams need no arena; without it newRing and ringAt return null, so ring streams
        // cannot be made.
        if (!gArena)
            tndLog(LOG_ERR, "sioInit: cannot map the stream region: %m");
    }
    for (auto &e : gTable)
        e = nullptr;
    return SIO_TABLE_SIZE;
}

void *_sioMalloc(size_t n)
{
    return n && gArena ? plArenaAlloc(gArena, n) : nullptr;
}

void _sioFree(void *p)
{
    if (p && gArena)
        plArenaFree(gArena, p);
}

plArena *_sioGetSharedArena(void)
{
    return gArena;
}

namespace {

// Refuses a descriptor outside the table (EMFILE) or already registered (EBUSY); a mode outside
// SIO_SOCKET..SIO_RING_APP registers nothing yet returns 0.
int registerStream(int fd, int mode)
{
    if (fd < 0 || fd >= SIO_TABLE_SIZE) {
        errno = EMFILE;
        return -1;
    }
    if (gTable[fd]) {
        errno = EBUSY;
        return -1;
    }
    if (mode < SIO_SOCKET || mode > SIO_RING_APP)
        return 0;
    Stream *s = new Stream;
    s->mode = mode;
    s->sock = fd;
    if (mode == SIO_SOCKET || mode == SIO_BACKCONN) {
        s->buf = new uint8_t[SIO_BUFSIZE];
        gTable[fd] = s;
        return 0;
    }
    uint8_t x[8];
    // Engine side: sioOfferRings registers its own Stream and sends the offsets, then the app side
    // must echo them back unchanged.
    if (mode == SIO_RING_ENGINE) {
        delete s;
        if (sioOfferRings(fd) < 0)
            return -1;
        uint8_t echo[8];
        if (!rawAll(fd, echo, 8, false) || sioConfirmRings(fd, echo) < 0) {
            // A failure that set no errno is reported as a protocol error.
            if (errno == 0)
                errno = EPROTO;
            const int e = errno;
            // Unregisters the Stream sioOfferRings made and lets both rings go as the slot-0
            // holder.
            Stream *made = gTable[fd];
            gTable[fd] = nullptr;
            releaseRing(made->out, 0);
            releaseRing(made->in, 0);
            delete made;
            errno = e;
            return -1;
        }
        return 0;
    } else {
        // App side: the engine's out ring becomes this side's input and its in ring this side's
        // output, in the order sioOfferRings sent them.
        s->side = 1;
        if (!rawAll(fd, x, 8, false)) {
            delete s;
            return -1;
        }
        Ring *in = ringAt(plGetBE32(x));
        Ring *out = ringAt(plGetBE32(x + 4));
        // The same offset twice would make one ring carry both directions.
        if (!in || !out || in == out) {
            delete s;
            errno = EPROTO;
            return -1;
        }
        s->in = in;
        s->out = out;
        // The rings are held and owned before the echo; if the echo cannot be sent, both are let
        // go again.
        in->refs.fetch_add(1);
        out->refs.fetch_add(1);
        in->owner[1].store(static_cast<int32_t>(getpid()));
        out->owner[1].store(static_cast<int32_t>(getpid()));
        if (!rawAll(fd, x, 8, true)) {
            releaseRing(in, 1);
            releaseRing(out, 1);
            delete s;
            return -1;
        }
    }
    gTable[fd] = s;
    return 0;
}

} // namespace

const char *sioError(void)
{
    return gError[0] ? gError : "no error";
}

void sioNoteError(const char *text)
{
    snprintf(gError, sizeof gError, "%s", text);
}

// Makes the engine side's Stream with two fresh rings and sends their offsets, out ring first; the
// Stream is registered only after the send succeeds.
int sioOfferRings(int fd)
{
    if (fd < 0 || fd >= SIO_TABLE_SIZE) {
        errno = EMFILE;
        return -1;
    }
    if (gTable[fd]) {
        errno = EBUSY;
        return -1;
    }
    Stream *s = new Stream;
    s->mode = SIO_RING_ENGINE;
    s->sock = fd;
    s->side = 0;
    s->out = newRing(0);
    s->in = s->out ? newRing(0) : nullptr;
    if (!s->in) {
        releaseRing(s->out, 0);
        delete s;
        errno = ENOMEM;
        return -1;
    }
    uint8_t x[8];
    plPutBE32(x, offsetOf(s->out));
    plPutBE32(x + 4, offsetOf(s->in));
    // Eight bytes into a fresh connection: the socket buffer takes them.
    if (send(fd, x, 8, MSG_NOSIGNAL | MSG_DONTWAIT) != 8) {
        // A short or would-block send is reported as a protocol error.
        if (errno == 0 || errno == EAGAIN)
            errno = EPROTO;
        releaseRing(s->out, 0);
        releaseRing(s->in, 0);
        delete s;
        return -1;
    }
    gTable[fd] = s;
    return 0;
}

// Succeeds only when the echo is exactly the offsets this side sent, in the same order.
int sioConfirmRings(int fd, const uint8_t echo[8])
{
    Stream *s = lookup(fd);
    if (!s || s->mode != SIO_RING_ENGINE) {
        errno = EBADF;
        return -1;
    }
    uint8_t x[8];
    plPutBE32(x, offsetOf(s->out));
    plPutBE32(x + 4, offsetOf(s->in));
    if (memcmp(x, echo, 8) != 0) {
        errno = EPROTO;
        return -1;
    }
    return 0;
}

// Non-zero when a ring stream's socket has ended or the input ring's other owner is a dead
// process; socket streams always give 0.
int sioPeerGone(int fd)
{
    Stream *s = lookup(fd);
    if (!s || !isRing(s))
        return 0;
    if (!s->eof)
        drainDoorbells(s);
    if (!s->eof) {
        const int32_t peer = s->in->owner[1 - s->side].load();
        if (peer > 0 && !plProcessAlive(peer))
            s->eof = true;
    }
    return s->eof;
}

// On failure the error text is noted and errno kept for the caller.
int sinitIO(int fd, int mode)
{
    const int r = registerStream(fd, mode);
    if (r < 0) {
        const int e = errno;
        noteErrno(e);
        errno = e;
    }
    return r;
}

int sgetselectfd(int fd)
{
    Stream *s = lookup(fd);
    return s ? s->sock : fd;
}

int sgetrealfd(int fd)
{
    // The select descriptor of every stream is its socket.
    return fd;
}

// Reads exactly n bytes unless the stream ends first: a short count notes who went, -1 notes the
// errno.
int sread(int fd, void *buf, int n)
{
    Stream *s = lookup(fd);
    if (!s || n < 0) {
        errno = EBADF;
        noteErrno(EBADF);
        tndLog(LOG_INFO, "sread: read failed %m");
        return -1;
    }
    int r = isRing(s) ? ringRead(s, static_cast<uint8_t *>(buf), n) : socketRead(s, static_cast<uint8_t *>(buf), n);
    if (r < 0) {
        const int e = errno;
        noteErrno(e);
        tndLog(LOG_INFO, "sread: read failed %s", gError);
        errno = e;
    } else if (r < n) {
        noteEnd(s);
    }
    return r;
}

int swrite(int fd, const void *buf, int n)
{
    Stream *s = lookup(fd);
    if (!s || n < 0) {
        errno = EBADF;
        return -1;
    }
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    // A ring write short of n means the peer let go or died, so it is reported as EPIPE.
    if (isRing(s)) {
        if (ringWrite(s, p, n) == n)
            return n;
        noteEnd(s);
        errno = EPIPE;
        return -1;
    }
    int done = 0;
    while (done < n) {
        ssize_t k = send(s->sock, p + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        // A descriptor that is not a socket is written with write instead.
        if (k < 0 && errno == ENOTSOCK)
            k = write(s->sock, p + done, static_cast<size_t>(n - done));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0) {
            noteErrno(errno);
            tndLog(LOG_INFO, "swrite: write failed %s", gError);
            return -1;
        }
        // No progress and no error is taken as the peer's end.
        if (k == 0) {
            noteEnd(s);
            return -1;
        }
        done += static_cast<int>(k);
    }
    return n;
}

// Non-zero when a read would find something at once: buffered socket bytes, ring bytes, the peer's
// end, or an error for the read to report. For a socket stream the descriptor itself is not
// polled.
int stest(int fd)
{
    Stream *s = lookup(fd);
    if (!s)
        return 0;
    if (!isRing(s))
        return s->off < s->fill;
    if (held(s->in))
        return 1;
    if (drainDoorbells(s) < 0)
        return 1; // the read will report the error
    return held(s->in) || s->eof;
}

// A descriptor that is not a stream is just closed; otherwise its entry is cleared and its rings
// are let go from this process's side slot.
int sclose(int fd)
{
    Stream *s = lookup(fd);
    if (!s)
        return close(fd);
    gTable[s->sock] = nullptr;
    delete[] s->buf;
    releaseRing(s->in, s->side);
    releaseRing(s->out, s->side);
    int r = close(s->sock);
    delete s;
    return r;
}

// Bytes waiting in the output or input ring, -1 for a descriptor that is not a ring stream.
int _sioRingHeld(int fd, int output)
{
    Stream *s = lookup(fd);
    if (!s || !isRing(s))
        return -1;
    return static_cast<int>(held(output ? s->out : s->in));
}

// How many more streams could get their two rings, counting 32 bytes beyond each Ring in the
// arena's free space.
int _sioRingPairsFree(void)
{
    if (!gArena)
        return 0;
    return static_cast<int>(plArenaBytesFree(gArena) / (2 * (sizeof(Ring) + 32)));
}

// ---- forwarding

namespace {

// Shared by every forwarding call; each call reads its whole packet and sends it before returning.
uint8_t gFrame[TNP_MAX_PACKET];
uint8_t gReply[TNP_MAX_REPLY];

} // namespace

// Forwards a fixed-size packet: the op byte and n payload bytes from the client go to the engine
// as one write. With a negative engine the payload is still read, then dropped.
int sfwdpkt(int client, int engine, int op, int n)
{
    gFrame[0] = static_cast<uint8_t>(op);
    if (n > 0 && sread(client, gFrame + 1, n) != n) {
        tndLog(LOG_INFO, "sfwdpkt: read from app: %s", sioError());
        return -1;
    }
    if (engine < 0)
        return 0;
    if (swrite(engine, gFrame, 1 + n) != 1 + n) {
        tndLog(LOG_INFO, "sfwdpkt: write to engine: %s", sioError());
        return -1;
    }
    return 0;
}

namespace {

// Reads the length and payload of a variable packet into gFrame; returns
// the frame's size, or -1.
int readVariable(int client, int op)
{
    gFrame[0] = static_cast<uint8_t>(op);
    if (sread(client, gFrame + 1, 2) != 2) {
        tndLog(LOG_INFO, "sfwdpktn: read size from app: %s", sioError());
        return -1;
    }
    // Big-endian length: bytes 0x01 0x02 give 258, a frame of 3 + 258 = 261 bytes.
    int n = plGetBE16(gFrame + 1);
    if (n > 0 && sread(client, gFrame + 3, n) != n) {
        tndLog(LOG_INFO, "sfwdpktn: read pkt from app: %s", sioError());
        return -1;
    }
    return 3 + n;
}

} // namespace

int sfwdpktn(int client, int engine, int op)
{
    int len = readVariable(client, op);
    if (len < 0)
        return -1;
    if (engine < 0)
        return 0;
    if (swrite(engine, gFrame, len) != len) {
        tndLog(LOG_INFO, "sfwdpktn: write to engine: %s", sioError());
        return -1;
    }
    return 0;
}

// Forwards a variable packet that expects an answer and copies the engine's whole reply back; with
// no engine the client gets the single TNP_NO_ENGINE byte instead.
int sfwdgetpktn(int client, int engine, int op)
{
    int len = readVariable(client, op);
    if (len < 0)
        return -1;
    if (engine < 0) {
        const uint8_t none = TNP_NO_ENGINE;
        if (swrite(client, &none, 1) != 1) {
            tndLog(LOG_INFO, "sfwdpktn: write to app: %s", sioError());
            return -1;
        }
        return 0;
    }
    if (swrite(engine, gFrame, len) != len) {
        tndLog(LOG_INFO, "sfwdpktn: write to engine: %s", sioError());
        return -1;
    }
    if (sread(engine, gReply, 2) != 2) {
        tndLog(LOG_INFO, "sfwdpktn: read cmd from engine: %s", sioError());
        return -1;
    }
    if (sread(engine, gReply + 2, 2) != 2) {
        tndLog(LOG_INFO, "sfwdpktn: read size from engine: %s", sioError());
        return -1;
    }
    // tnpReplyLength takes the payload length from the four header bytes just read.
    int n = tnpReplyLength(gReply);
    if (n > 0 && sread(engine, gReply + 4, n) != n) {
        tndLog(LOG_INFO, "sfwdpktn: read pkt from app: %s", sioError());
        return -1;
    }
    if (swrite(client, gReply, 4 + n) != 4 + n) {
        tndLog(LOG_INFO, "sfwdpktn: write to app: %s", sioError());
        return -1;
    }
    return 0;
}
