// The sound server tnd: a daemon that owns the sound engines of one
// machine and serves sound clients over TCP (the protocol is in
// sound/proto/tnproto.h). The daemon forks an engine process per engine and
// a connection process per client, and no peer holds anybody else: a
// request not whole after 3 s is dropped, and every child dies with the
// daemon (PR_SET_PDEATHSIG). An engine that ends is logged and starts again
// at its next open. The program's main is tndMain; the rest of the server's
// calls are in the folder's own headers.
#ifndef TND_H
#define TND_H

#include <cstdint>

// Runs the server from its command line; returns only with the exit
// status of a failed start (the daemon itself never returns). The first
// process waits on a pipe for the daemon's word, so the command returns once
// the daemon listens, or with its failure status.
int tndMain(int argc, char **argv);

// The daemon's listening port, which every process of the server uses to
// connect back to it.
int _getPortTND(void);
void _setPortTND(int port);

// The address (host order) the daemon and its engines listen on: the
// loopback address, or INADDR_ANY when "-n" opens them to the network. A
// sound server is no network service by default, and each connection it
// takes holds a process.
uint32_t _getListenAddrTND(void);

// The engine's clock: seconds since _HSClockInit (which returns 0).
int _HSClockInit(void);
double _getClockSecs(void);

#endif
