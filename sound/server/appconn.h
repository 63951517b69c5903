// The application connection process (one per client connection).
//
// - Connection processes: at most TND_MAX_CLIENTS (default 128) run; past
//   that an 'A' connection's version is read and answered with the one byte
//   of a refused version, and the daemon logs "refused application
//   connection: N connection processes run (TND_MAX_CLIENTS)". A client must
//   send its version within min(10, idle) s; with no engine port open it may
//   stay silent TND_IDLE_SECONDS (default 60) before it is let go; with an
//   engine open there is no limit (a paused game).
// - A connection that ends (closed port, client gone, connection process
//   killed) releases the voices whose last trigger or update came through it
//   (AL: stopped; E3: note off). Waves, interfaces and other voices stay.
#ifndef TND_APPCONN_H
#define TND_APPCONN_H

// Runs the connection to its end and ends the process.
[[noreturn]] void _tnAppLoop(int client);
// Reads and runs one packet: 0 to go on, -1 to end the connection.
int parseAppPkt(int client);

#endif
