// The daemon's table of sound engines, the start of an engine process
// (whose child reports by signal), the one-byte requests that read the
// table, and the back-connections other processes make to the daemon.
#ifndef TND_ENGTABLE_H
#define TND_ENGTABLE_H

#include <csignal>
#include <cstdint>
#include <sys/types.h>

enum {
    ENG_FREE = 1,
    ENG_OPENING = 2,
    ENG_OPEN = 3,
};

struct EngineRecord {
    uint16_t port;
    int sock;
    int state;
    char path[256];
    int type;
    pid_t pid;
    uint8_t index;
    EngineRecord *next;
};

// Newest first.
extern EngineRecord *gEngines;

// Starts (or finds) an engine: its index, or -1.
int _tnStartEngTND(int listenFd, int reportFd, int type, const char *path);
// Answers a whole 'E' request: the engine's index, 255 when it could not
// start.
void tndAnswerEngine(int listenFd, int conn, int type, const char *path);
// Answers a whole 'C' or 'D' request: the port of the open engine with
// that index, 0 when there is none. An engine whose process ended is
// started again on its path first, under its index.
void tndAnswerPort(int listenFd, int conn, int index);
// Requests 'E', 'C'/'D' and 'N' on an accepted connection.
void _tnAttachEngTND(int listenFd, int conn);
void _tnConnectEngTND(int listenFd, int conn, int variant);
int _tnNEngSlots(void);
// Clean-up for an ended child.
void _tnEngDeadChild(pid_t pid);
// A child of the daemon ended with this wait status: an engine's end is
// logged with its cause and its record cleaned up; any other child goes
// to tndOtherChildEnded.
void tndEngineEnded(pid_t pid, int status);
extern void (*tndOtherChildEnded)(pid_t pid);

// Signal handlers: they only note what happened and wake the daemon's
// loop through the self-pipe.
void childOpenStatus(int sig);
void reapChildren(int sig);
extern volatile sig_atomic_t gChildEnded;
// The daemon's self-pipe (read end, write end); -1 until made.
extern int gSelfPipe[2];
int tndMakeSelfPipe(void);
// Collects every ended child and cleans up after engines.
void tndReap(void);

// Opens a back-connection to the daemon from the local address of `fd`:
// the stream descriptor, or -1 after logging "<who>: <step>: <error>".
int tndBackConnect(int fd, const char *who);
// Asks the daemon for the slot count; 0 and the count, or -1 (count 0).
int _getNumEngs(int fd, int32_t *result);

// A child of the daemon: asks to be killed with it, ends at once when it
// has already gone, and closes what only the daemon uses.
void tndChildSetup(pid_t daemonPid);
// The daemon's connections in progress: every child it forks closes them
// (but `keep`), so that a connection the daemon drops really closes.
void tndHoldConn(int fd);
void tndDropConn(int fd);
void tndCloseHeldConns(int keep);
// The descriptor on which the daemon reports its start (children close it).
void tndSetStartReport(int fd);

#endif
