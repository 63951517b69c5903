// The application connection process (one per client connection, at most
// TND_MAX_CLIENTS). A silent client is let go after TND_IDLE_SECONDS while
// it has no engine open; with one open there is no limit (a paused game).
// A connection that ends releases the voices whose last trigger or update
// came through it.
#ifndef TND_APPCONN_H
#define TND_APPCONN_H

// Runs the connection to its end and ends the process.
[[noreturn]] void _tnAppLoop(int client);
// Reads and runs one packet: 0 to go on, -1 to end the connection.
int parseAppPkt(int client);

#endif
