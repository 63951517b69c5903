// The application connection process (one per client connection).
#ifndef TND_APPCONN_H
#define TND_APPCONN_H

// Runs the connection to its end and ends the process.
[[noreturn]] void _tnAppLoop(int client);
// Reads and runs one packet: 0 to go on, -1 to end the connection.
int parseAppPkt(int client);

#endif
