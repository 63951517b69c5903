/*
 * Starts and tracks the sound engine child processes and answers the daemon's engine requests.
 * startEngine binds an engine's port, forks a child that opens the device and runs its serving
 * loop, and blocks until the child reports by signal. Engine records form a list in gEngines,
 * newest first, so the head carries the highest index. Signal handlers only set flags and write a
 * byte to the self-pipe; tndReap later matches each ended child to its record. An engine that dies
 * while open is kept in gDead and restarted under the same index when a client next asks for that
 * index's port.
 */
#include "engtable.h"

#include "engine.h"
#include "scsi.h"
#include "sio.h"
#include "tnd.h"
#include "tndlog.h"
#include "tnproto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Linked list of engine records; each new record is pushed at the head with index one above the
// old head, so the head's index plus one is the slot count.
EngineRecord *gEngines = nullptr;
// Set by the SIGCHLD handler and cleared by tndReap before it calls waitpid.
volatile sig_atomic_t gChildEnded = 0;
// Signal handlers write one byte to the write end so a loop polling the read end wakes up.
int gSelfPipe[2] = {-1, -1};
// Called for a reaped child that matches no engine record.
void (*tndOtherChildEnded)(pid_t pid) = nullptr;

namespace {

// Connection descriptors the daemon holds open; a forked engine closes all of them so it keeps no
// daemon client alive.
std::vector<int> gHeld;
int gStartReportFd = -1;

// Engines whose process ended after they had opened: started again on
// their path, under their index, at the next open of that index.
struct DeadEngine {
    int index;
    int type;
    char path[256];
};
std::vector<DeadEngine> gDead;

// Drops every entry with the same index or the same path, so an index or path is never queued for
// restart twice.
void forgetDead(int index, const char *path)
{
    for (size_t k = 0; k < gDead.size();)
        if (gDead[k].index == index || strncmp(gDead[k].path, path, sizeof gDead[k].path) == 0)
            gDead.erase(gDead.begin() + static_cast<long>(k));
        else
            k++;
}

// What the starting child reported: 0 nothing yet, ENG_OPEN or ENG_FREE.
volatile sig_atomic_t gStartReport = 0;
// The record being started; _tnEngDeadChild leaves it in the list so startEngine can clean it up
// itself.
EngineRecord *gStarting = nullptr;

void poke()
{
    // Runs in signal handlers, so errno is saved and restored around the write. A full
    // non-blocking pipe just drops the byte, because the flags are what matter.
    if (gSelfPipe[1] >= 0) {
        const int saved = errno;
        const char b = 0;
        (void)!write(gSelfPipe[1], &b, 1);
        errno = saved;
    }
}

int readByte(int fd, uint8_t *b)
{
    return sread(fd, b, 1) == 1 ? 0 : -1;
}

void answerByte(int fd, int v)
{
    const uint8_t b = static_cast<uint8_t>(v);
    swrite(fd, &b, 1);
}

} // namespace

void tndChildSetup(pid_t daemonPid)
{
    // The engine is killed when the daemon ends. The getppid check catches a daemon that ended
    // before prctl took effect.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != daemonPid)
        _exit(0);
    if (gStartReportFd >= 0)
        close(gStartReportFd);
    gStartReportFd = -1;
}

void tndHoldConn(int fd)
{
    gHeld.push_back(fd);
}

void tndDropConn(int fd)
{
    gHeld.erase(std::remove(gHeld.begin(), gHeld.end(), fd), gHeld.end());
}

void tndCloseHeldConns(int keep)
{
    for (int fd : gHeld)
        if (fd != keep)
            sclose(fd);
    gHeld.clear();
}

void tndSetStartReport(int fd)
{
    gStartReportFd = fd;
}

int tndMakeSelfPipe(void)
{
    if (gSelfPipe[0] >= 0)
        return 0;
    // Both ends are non-blocking, so a handler's write never blocks and a drain of the read end
    // stops once it is empty.
    if (pipe2(gSelfPipe, O_NONBLOCK | O_CLOEXEC) < 0)
        return -1;
    return 0;
}

void childOpenStatus(int sig)
{
    if (sig == SIGUSR1)
        gStartReport = ENG_OPEN;
    else if (sig == SIGUSR2)
        gStartReport = ENG_FREE;
    poke();
}

// Only records that a child ended; the waiting happens in tndReap, outside the handler.
void reapChildren(int)
{
    gChildEnded = 1;
    poke();
}

void tndReap(void)
{
    // Cleared before reaping, so a child that ends during the loop raises the flag again rather
    // than being missed.
    gChildEnded = 0;
    for (;;) {
        int status;
        // WNOHANG reaps each child that has already ended and stops at the first 0 or error, so
        // one SIGCHLD standing for several ended children is enough.
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            break;
        tndEngineEnded(pid, status);
    }
}

void tndEngineEnded(pid_t pid, int status)
{
    EngineRecord *e = gEngines;
    while (e && e->pid != pid)
        e = e->next;
    if (!e) {
        if (tndOtherChildEnded)
            tndOtherChildEnded(pid);
        return;
    }
    // Only an engine that had finished opening is queued for restart. One that fails while opening
    // is just freed.
    if (e->state == ENG_OPEN) {
        char cause[96];
        if (WIFSIGNALED(status))
            snprintf(cause, sizeof cause, "killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
        else
            snprintf(cause, sizeof cause, "exited with status %d", WEXITSTATUS(status));
        tndLog(LOG_ERR, "sound engine %d (%s on %s) ended: %s; it starts again at its next open", e->index,
               e->type == TNP_ENGINE_AL ? "AL" : "E3", e->path, cause);
        forgetDead(e->index, e->path);
        DeadEngine d;
        d.index = e->index;
        d.type = e->type;
        memcpy(d.path, e->path, sizeof d.path);
        gDead.push_back(d);
    }
    _tnEngDeadChild(pid);
}

void _tnEngDeadChild(pid_t pid)
{
    EngineRecord *e = gEngines;
    while (e && e->pid != pid)
        e = e->next;
    if (!e)
        return;
    // Freeing the record rather than dropping it keeps its index valid, so a later open can reuse
    // it.
    e->state = ENG_FREE;
    e->pid = -1;
    // The newest record leaves the list; an older one stays free for reuse,
    // so the indexes after it keep their meaning.
    if (e == gEngines && e != gStarting) {
        gEngines = e->next;
        sclose(e->sock);
        delete e;
    }
}

int _tnNEngSlots(void)
{
    return gEngines ? gEngines->index + 1 : 0;
}

namespace {

// Whether a path can be an engine of that type; the reason when not.
bool engineFileOk(int type, const char *path)
{
    struct stat st;
    if (type == TNP_ENGINE_AL) {
        if (stat(path, &st) != 0) {
            tndLog(LOG_ERR, "AL configuration file %s: %m", path);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            tndLog(LOG_ERR, "AL configuration file %s: %s", path,
                   S_ISDIR(st.st_mode)    ? "a folder, not a file"
                   : S_ISFIFO(st.st_mode) ? "a FIFO, not a file"
                                          : "not a regular file");
            return false;
        }
        return true;
    }
    if (type == TNP_ENGINE_E3) {
        // A sampler is only ever reached through the SCSI pass-through:
        // any other device is refused before anything is sent to it.
        if (!plScsiIsGenericNode(path)) {
            tndLog(LOG_ERR, "sampler %s: not a SCSI generic device", path);
            return false;
        }
        return true;
    }
    return false;
}

int startEngine(int listenFd, int reportFd, int type, const char *path, int wanted);

} // namespace

int _tnStartEngTND(int listenFd, int reportFd, int type, const char *path)
{
    return startEngine(listenFd, reportFd, type, path, -1);
}

namespace {

// Starts an engine; `wanted` >= 0 starts it under that index (a free
// record of it, or the next new one).
int startEngine(int listenFd, int reportFd, int type, const char *path, int wanted)
{
    // An engine already open on this path is shared. With `wanted` set, it must already carry that
    // index, otherwise -1.
    for (EngineRecord *e = gEngines; e; e = e->next)
        if (e->state == ENG_OPEN && strncmp(e->path, path, sizeof e->path) == 0)
            return wanted < 0 || e->index == wanted ? e->index : -1;

    if (!engineFileOk(type, path))
        return -1;

    EngineRecord *e = gEngines;
    if (wanted >= 0) {
        while (e && e->index != wanted)
            e = e->next;
        // A wanted index must name a free record or be exactly the next new index. For example,
        // with the head at index 3, wanted 4 creates a record and wanted 6 fails.
        if (e && e->state != ENG_FREE)
            return -1;
        if (!e && wanted != (gEngines ? gEngines->index + 1 : 0))
            return -1;
    } else {
        while (e && e->state != ENG_FREE)
            e = e->next;
    }
    if (!e) {
        const int index = gEngines ? gEngines->index + 1 : 0;
        // Indexes stop at 254, so every index fits in the single reply byte without equalling the
        // 0xff that -1 becomes in tndAnswerEngine.
        if (index > 254) {
            tndLog(LOG_ERR, "_tnStartEngTND: no engine index left");
            return -1;
        }
        e = new (std::nothrow) EngineRecord;
        if (!e) {
            tndLog(LOG_ERR, "_tnStartEngTND: failed allocating engine info structure");
            return -1;
        }
        memset(e, 0, sizeof *e);
        e->state = ENG_FREE;
        e->pid = -1;
        e->sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        // Where the daemon listens: an engine's port is reached only the
        // way the daemon is.
        a.sin_addr.s_addr = htonl(_getListenAddrTND());
        // Port 0 lets the kernel pick a free port, which getsockname then reads back into e->port.
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (e->sock < 0 || bind(e->sock, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
            tndLog(LOG_INFO, "_tnStartEngTND: bind failed: %m");
            if (e->sock >= 0)
                close(e->sock);
            delete e;
            return -1;
        }
        if (sinitIO(e->sock, SIO_SOCKET) < 0) {
            tndLog(LOG_INFO, "_tnStartEngTND: sinitIO failed: %m");
            close(e->sock);
            delete e;
            return -1;
        }
        if (getsockname(e->sock, reinterpret_cast<sockaddr *>(&a), &len) < 0) {
            tndLog(LOG_INFO, "_tnStartEngTND: getsockname failed: %m");
            sclose(e->sock);
            delete e;
            return -1;
        }
        e->port = ntohs(a.sin_port);
        e->index = static_cast<uint8_t>(index);
        e->next = gEngines;
        gEngines = e;
    }

    gStarting = e;
    snprintf(e->path, sizeof e->path, "%s", path);
    e->type = type;
    e->state = ENG_OPENING;
    // Cleared before the fork, so a report left over from an earlier start cannot be taken for
    // this child's.
    gStartReport = 0;

    struct sigaction sa, oldUsr1, oldUsr2;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = childOpenStatus;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGUSR1);
    sigaddset(&sa.sa_mask, SIGUSR2);
    // The mask blocks the other status signal while one handler runs.
    sigaction(SIGUSR1, &sa, &oldUsr1);
    sigaction(SIGUSR2, &sa, &oldUsr2);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGUSR2);
    sigaddset(&block, SIGCHLD);
    // The three signals stay blocked from before the fork until sigsuspend. Without that, a child
    // that reports before the parent waits would wake no one, and the parent would sleep for ever.
    sigprocmask(SIG_BLOCK, &block, &old);

    const pid_t daemonPid = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        tndChildSetup(daemonPid);
        // The child gets default handlers and the caller's mask back, and drops the daemon's
        // self-pipe, listening socket, other engines' sockets and held connections. Only its own
        // socket e->sock stays open.
        signal(SIGUSR1, SIG_DFL);
        signal(SIGUSR2, SIG_DFL);
        signal(SIGCHLD, SIG_DFL);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        close(gSelfPipe[0]);
        close(gSelfPipe[1]);
        gSelfPipe[0] = gSelfPipe[1] = -1;
        // Descriptor 2 is standard error for an engine named on the command line. Any other report
        // descriptor is a daemon client connection.
        if (reportFd != 2) {
            tndDropConn(reportFd);
            sclose(reportFd);
        }
        sclose(listenFd);
        for (EngineRecord *o = gEngines; o; o = o->next)
            if (o != e)
                sclose(o->sock);
        tndCloseHeldConns(-1);
        const EngineKind *kind = type == TNP_ENGINE_AL ? &kALEngine : &kE3Engine;
        // An engine of the command line tells why it fails on standard
        // error too; afterwards that goes to /dev/null.
        const int opened = kind->open(e->path, e, type);
        // Open errors were echoed while stderr still went to the terminal. After the open, log
        // text no longer goes to stderr and descriptor 2 is pointed at /dev/null.
        tndEchoErrors = 0;
        if (reportFd == 2) {
            int fd = open("/dev/null", O_RDWR);
            if (fd >= 0 && fd != 2) {
                dup2(fd, 2);
                close(fd);
            }
            tndLog(LOG_INFO, "reopen fd = %d", 2);
        }
        if (opened < 0) {
            kill(daemonPid, SIGUSR2);
            _exit(1);
        }
        // The daemon answers opens as soon as it hears the engine started,
        // so the engine must already take connections then.
        listen(e->sock, kEngineBacklog);
        kill(daemonPid, SIGUSR1);
        if (type == TNP_ENGINE_AL)
            _ALLoop(e->sock, e, type);
        else
            _E3Loop(e->sock, e, type);
        _exit(0);
    }

    if (pid > 0) {
        e->pid = pid;
        // sigsuspend unblocks exactly the three signals for the length of each wait, then blocks
        // them again, so each flag is checked with them blocked.
        sigset_t wait = old;
        sigdelset(&wait, SIGUSR1);
        sigdelset(&wait, SIGUSR2);
        sigdelset(&wait, SIGCHLD);
        while (e->state == ENG_OPENING) {
            if (gStartReport) {
                e->state = gStartReport;
                break;
            }
            if (gChildEnded) {
                // A child that ends during its start ends the wait too.
                tndReap();
                // Reaping may have ended another child. The wait goes on unless this engine's own
                // state changed.
                if (e->state != ENG_OPENING)
                    break;
                continue;
            }
            sigsuspend(&wait);
        }
    } else {
        tndLog(LOG_ERR, "_tnStartEngTND: fork failed: %m");
        e->state = ENG_FREE;
    }
    // The caller's handlers and mask are restored whatever the outcome.
    sigaction(SIGUSR1, &oldUsr1, nullptr);
    sigaction(SIGUSR2, &oldUsr2, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    gStarting = nullptr;

    if (e->state == ENG_OPEN) {
        forgetDead(e->index, e->path);
        return e->index;
    }
    e->state = ENG_FREE;
    e->pid = -1;
    // A failed new record is freed only when it is still the head. An older record stays in place
    // as a free slot.
    if (e == gEngines) {
        gEngines = e->next;
        sclose(e->sock);
        delete e;
    }
    return -1;
}

} // namespace

void tndAnswerEngine(int listenFd, int conn, int type, const char *path)
{
    uint8_t b = TNP_NO_ENGINE;
    // An unknown type gets the no-engine byte without starting anything.
    if (type > TNP_ENGINE_E3)
        tndLog(LOG_ERR, "_tnAttachEngTND: bad engine type = %d", type);
    else
        b = static_cast<uint8_t>(_tnStartEngTND(listenFd, conn, type, path) & 0xff);
    answerByte(conn, b);
}

void tndAnswerPort(int listenFd, int conn, int index)
{
    const EngineRecord *open = nullptr;
    for (EngineRecord *e = gEngines; e; e = e->next)
        if (e->index == index && e->state == ENG_OPEN)
            open = e;
    if (!open)
        for (const DeadEngine &d : gDead)
            if (d.index == index) {
                // A copy is taken because startEngine calls forgetDead, which erases this entry
                // from gDead and would leave `d` dangling.
                const DeadEngine again = d;
                tndLog(LOG_INFO, "starting sound engine %d again on %s", index, again.path);
                if (startEngine(listenFd, -1, again.type, again.path, index) == index)
                    for (EngineRecord *e = gEngines; e; e = e->next)
                        if (e->index == index && e->state == ENG_OPEN)
                            open = e;
                break;
            }
    // The port goes out big-endian; 0,0 means no engine. For example, port 0x1F90 is sent as 0x1F,
    // 0x90.
    uint8_t reply[2] = {0, 0};
    if (open) {
        reply[0] = static_cast<uint8_t>(open->port >> 8);
        reply[1] = static_cast<uint8_t>(open->port);
    }
    swrite(conn, reply, 2);
}

void _tnAttachEngTND(int listenFd, int conn)
{
    uint8_t type;
    uint8_t field[TNP_PATH_LEN];
    if (readByte(conn, &type) < 0) {
        tndLog(LOG_ERR, "_tnAttachEngTND: failed getting type");
        answerByte(conn, TNP_NO_ENGINE);
        return;
    }
    // The path field always has a fixed length; tnpGetPath turns it into a string in a buffer one
    // byte longer.
    if (sread(conn, field, TNP_PATH_LEN) != TNP_PATH_LEN) {
        tndLog(LOG_ERR, "_tnAttachEngTND: failed getting path");
        answerByte(conn, TNP_NO_ENGINE);
        return;
    }
    char path[TNP_PATH_LEN + 1];
    tnpGetPath(path, field);
    tndAnswerEngine(listenFd, conn, type, path);
}

void _tnConnectEngTND(int listenFd, int conn, int)
{
    uint8_t index;
    if (readByte(conn, &index) < 0) {
        tndLog(LOG_ERR, "_tnConnectEngTND: failed getting index");
        // Even a failed read gets the two-byte no-port answer, so the asker is not left waiting.
        const uint8_t reply[2] = {0, 0};
        swrite(conn, reply, 2);
        return;
    }
    tndAnswerPort(listenFd, conn, index);
}

int tndBackConnect(int fd, const char *who)
{
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    memset(&a, 0, sizeof a);
    // The local address that `fd` was reached on is reused, with the daemon's port, to connect
    // back to the daemon.
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) < 0 || a.sin_family != AF_INET) {
        // When getsockname succeeded on a non-IPv4 socket, errno still holds a stale value. It is
        // set to EAFNOSUPPORT so the logged reason fits.
        if (a.sin_family != AF_INET && errno != EBADF && errno != ENOTSOCK)
            errno = EAFNOSUPPORT;
        tndLog(LOG_ERR, "%s: get socket name: %m", who);
        return -1;
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        tndLog(LOG_ERR, "%s: socket to tnd: %m", who);
        return -1;
    }
    a.sin_port = htons(static_cast<uint16_t>(_getPortTND()));
    // The daemon answers at once (an engine start takes it a moment);
    // a daemon that cannot answer does not hold the asker for ever.
    struct timeval tv = {10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        tndLog(LOG_ERR, "%s: connect to tnd: %m", who);
        close(s);
        return -1;
    }
    if (sinitIO(s, SIO_BACKCONN) < 0) {
        tndLog(LOG_ERR, "%s: sinitIO fd to tnd: %m", who);
        close(s);
        return -1;
    }
    return s;
}

// The slot count is asked of the daemon over a fresh back-connection, because a forked engine's
// own copy of gEngines stops changing at the fork. On any failure the result stays 0 and -1 is
// returned.
int _getNumEngs(int fd, int32_t *result)
{
    *result = 0;
    int s = tndBackConnect(fd, "_getNumEngs");
    if (s < 0)
        return -1;
    const uint8_t cmd = TNP_CONN_NSLOTS;
    uint8_t n;
    int r = -1;
    if (swrite(s, &cmd, 1) == 1 && sread(s, &n, 1) == 1) {
        *result = n;
        r = 0;
    }
    sclose(s);
    return r;
}
