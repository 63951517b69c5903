// The sound server tnd: a daemon that owns the sound engines of one
// machine and serves sound clients over TCP (the protocol is in
// sound/proto/tnproto.h). The program's main is tndMain; the rest of the
// server's calls are in the folder's own headers.
//
// - Libraries: tnproto (sound/proto/tnproto.h: the opcode and framing table,
//   packet builders tnp* appending whole packets to a tnpBuf, the checked
//   decoder tnpParse, reply headers, path and name fields; every field
//   through platform/endian.h) and tndserver (sound/server, the program tnd
//   from program/tnd.cpp). The sound client links tnproto and builds its
//   packets with the same builders.
// - The AL mixer and input processes are threads of the
//   engine process; a reset stops them by flag, wake-up (semaphore post and
//   plAudioWake) and join. The mixer's semaphore is an in-process sem_t, the
//   active count a std::atomic<int>. One engine lock (gAL.lock) is held by
//   the mixer around each pass's mixing (never around the device wait) and by
//   every operation that changes or frees voices, waves, interfaces or stream
//   rings.
// - Every child of the daemon asks for PR_SET_PDEATHSIG (SIGKILL) right after
//   the fork, ends at once when the daemon has already gone, and ends with
//   _exit. SIGTERM keeps its default action: the daemon dies and everything
//   it started follows.
// - Signals: reapChildren and childOpenStatus only set sig_atomic_t flags and
//   write to a self-pipe; reaping and every edit of the engine table happen
//   in the accept loop; an engine start waits with sigsuspend. Engine indexes
//   above 254 are refused (255 on the wire).
// - No peer holds anybody else. The daemon's accept loop polls the listening
//   socket, the self-pipe and every connection whose request is still coming
//   in; it takes exactly the bytes a request needs with non-blocking reads
//   and serves it when whole (a request not whole after 3 s is dropped: "read
//   after accept: nothing came in 3 s", or the failure answer of its kind). A
//   deadline already past when the loop comes round makes the poll return at
//   once (the daemon's accept loop and the engines' handshake loop): a
//   negative timeout waits for good, and on a loaded machine held silent
//   connections until something else came in. After 'A' it forks at once; the
//   connection process reads the handshake itself. Listening backlogs: daemon
//   1024, engines 256. Every child the daemon forks closes the connections
//   the daemon holds (tndHoldConn, tndCloseHeldConns), so that a dropped
//   connection really closes. Requests to the daemon go out in one write (a
//   request in pieces can lose its first byte under a burst of connections).
//   Back-connections wait at most 10 s for the daemon.
// - An engine process that ends is logged by the daemon with its cause
//   ("sound engine N (AL on PATH) ended: killed by signal 9 (Killed); it
//   starts again at its next open"); its index and path are remembered and a
//   'C'/'D' for that index starts it again under the same index (unless a
//   start has taken the index or the path meanwhile). The connection process
//   watches its engines' sockets for their end and ends the connection at the
//   next packet for a dead engine ("appapp: opcode N for sound engine I,
//   which has gone; closing the connection"): packets without a reply have no
//   other way to tell the client.
// - Start-up: the first process waits on a pipe for the daemon's word and
//   exits with it, so the command returns once the daemon listens (0), or
//   with the daemon's failure status. While the engines of the command line
//   start, error lines also go to standard error as "ERROR tnd: ..." (the
//   engine child keeps standard error until its open ends); when engines were
//   asked for and none started, "ERROR tnd: none of the sound engines asked
//   for started" and exit 1. An AL path that is missing, a folder, a FIFO or
//   not a regular file is refused with that reason.
// - Configuration ranges: voices and waves 1..256 (named by one byte),
//   samples 1..2^30.
// - Clock: _HSClockInit records a base from plMonotonicNs and returns 0;
//   _getClockSecs gives the seconds since.
// - Processor and priority: plBindProcessor, so "-c" (0 by default) counts
//   round the processors the server was given and never leaves them;
//   priorities 30..254 map onto SCHED_FIFO 49..1. Tests pass "-c -1 -p -1".
// - Listening: the daemon and every engine's socket bind 127.0.0.1 unless
//   "-n" binds them to every interface (_getListenAddrTND): a sound server is
//   no network service by default, and each connection it takes holds a
//   process. An engine binds where the daemon does, since the connection
//   process reaches it at the local address of its client's connection.
// - Configuration files sound/server/tnd.config (2 outputs) and tnd4.config
//   (4 outputs): 44100 Hz, 32 voices, 128 waves, 4 Mi samples.
#ifndef TND_H
#define TND_H

#include <cstdint>

// Runs the server from its command line; returns only with the exit
// status of a failed start (the daemon itself never returns).
int tndMain(int argc, char **argv);

// The daemon's listening port, which every process of the server uses to
// connect back to it.
int _getPortTND(void);
void _setPortTND(int port);

// The address (host order) the daemon and its engines listen on: the
// loopback address, or INADDR_ANY when "-n" opens them to the network.
uint32_t _getListenAddrTND(void);

// The engine's clock: seconds since _HSClockInit (which returns 0).
int _HSClockInit(void);
double _getClockSecs(void);

#endif
