// The program tnd: command line, daemon set-up, the listening socket, the
// engines named on the command line, and the accept loop that serves the
// one-byte requests.
#include "tnd.h"

#include "appconn.h"
#include "e3scsi.h"
#include "e3sim.h"
#include "engtable.h"
#include "proc.h"
#include "scsi.h"
#include "sio.h"
#include "tndlog.h"
#include "tnproto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <getopt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kDefaultAL = "/usr/local/QND/bin/config/TND_AL.cfg";
const char *const kDefaultII = "/dev/emu";
constexpr int kPrioMax = 30, kPrioMin = 254, kDefaultPrio = 30;
constexpr int kPortMin = 5000, kPortMax = 65535;

int gPort = TNP_DEFAULT_PORT;
// Loopback only unless "-n": a sound server is no service for the network,
// and every connection it takes holds a process of it.
uint32_t gListenAddr = INADDR_LOOPBACK;

struct EngineChoice {
    bool seen = false;
    const char *alPath = kDefaultAL;
    const char *iiDir = kDefaultII;
};
EngineChoice gEngineChoice;

void usage(const char *prog)
{
    fprintf(stderr, "\nUsage: %s [-c cpu#] [-e SE_def] [-n] [-p priority#] [-s port#] -v\n", prog);
    fprintf(stderr, "  -c = CPU to run on, -1 == any (default = 0)\n");
    fprintf(stderr, "  -e = Sound Engine to use,\n       SE_def == [+|-]<SEid>[:cfg_path][,[+|-]<SEid>[:cfg_path]]\n");
    fprintf(stderr, "       SEid == AL or II,  (specific SEid can only be specified once in SE_def)\n");
    fprintf(stderr, "       cfg_path == location of Sound Engines to configure\n");
    fprintf(stderr, "       (default = AL:%s,II:%s)\n", kDefaultAL, kDefaultII);
    fprintf(stderr, "  -n = listen on every network interface (default = loopback only)\n");
    fprintf(stderr, "  -p = priority to run at, %d (max) to %d (min) or -1 == normal\n       (default = %d)\n", kPrioMax,
            kPrioMin, kDefaultPrio);
    fprintf(stderr, "  -s = port to listen on, %d to %d (default = %d)\n", kPortMin, kPortMax, TNP_DEFAULT_PORT);
    fprintf(stderr, "  -v = verbose startup messages\n");
}

std::string absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// Environment settings that name files: the daemon works from "/", and
// the engines inherit what it holds.
void absoluteEnvironment()
{
    if (const char *a = getenv("TND_AUDIO"))
        if (strncmp(a, "wav:", 4) == 0 && a[4] && a[4] != '/')
            setenv("TND_AUDIO", ("wav:" + absolute(a + 4)).c_str(), 1);
    if (const char *l = getenv("TND_LOG"))
        if (*l && *l != '/')
            setenv("TND_LOG", absolute(l).c_str(), 1);
    if (const char *s = getenv("TND_SCSI_SIM")) {
        std::string in = s, out;
        size_t at = 0;
        while (at <= in.size()) {
            size_t colon = in.find(':', at);
            std::string item = in.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
            if (!item.empty())
                out += (out.empty() ? "" : ":") + absolute(item);
            if (colon == std::string::npos)
                break;
            at = colon + 1;
        }
        setenv("TND_SCSI_SIM", out.c_str(), 1);
    }
}

// A number as atoi reads it, without overflowing.
int toInt(const char *s)
{
    long long v = strtoll(s, nullptr, 10);
    return v > 2147483647LL ? 2147483647 : v < -2147483648LL ? -2147483647 - 1 : static_cast<int>(v);
}

// Whether an option's value is a whole number at all: "abc" read as 0
// would be taken for processor 0 or refused as port 0.
bool isWholeNumber(const char *s)
{
    char *end = nullptr;
    errno = 0;
    (void)strtoll(s, &end, 10);
    return end != s && *end == '\0' && errno == 0;
}

struct SpecItemState {
    bool al = false, ii = false;
};

} // namespace

int _getPortTND(void) { return gPort; }
void _setPortTND(int port) { gPort = port; }
uint32_t _getListenAddrTND(void) { return gListenAddr; }

int parseEngineSpec(const char *text)
{
    if (gEngineChoice.seen)
        return -1;
    gEngineChoice.seen = true;
    // Storage that lives as long as the program, with room for the paths
    // made absolute; a deque, as adding a path must not move the ones whose
    // text the engine option's record already points at.
    static std::deque<std::string> paths;
    std::string copy = text;
    SpecItemState seen;
    size_t at = 0;
    for (;;) {
        size_t comma = copy.find(',', at);
        std::string item = copy.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        std::string name = item, path;
        bool hasPath = false;
        size_t colon = item.find(':');
        if (colon != std::string::npos) {
            name = item.substr(0, colon);
            path = item.substr(colon + 1);
            hasPath = true;
        }
        bool enable = true;
        std::string id = name;
        if (!id.empty() && (id[0] == '+' || id[0] == '-')) {
            enable = id[0] == '+';
            id = id.substr(1);
        }
        bool *once = id == "AL" ? &seen.al : id == "II" ? &seen.ii : nullptr;
        if (!once || *once)
            return -1;
        *once = true;
        const char *&slot = id == "AL" ? gEngineChoice.alPath : gEngineChoice.iiDir;
        if (!enable) {
            slot = nullptr;
        } else if (hasPath) {
            paths.push_back(absolute(path));
            slot = paths.back().c_str();
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return 0;
}

int startALEngines(int listenFd, const char *path)
{
    return _tnStartEngTND(listenFd, 2, TNP_ENGINE_AL, path) >= 0 ? 1 : 0;
}

namespace {

void collect(const char *name, void *ctx)
{
    static_cast<std::vector<std::string> *>(ctx)->push_back(name);
}

} // namespace

int startEmulatorEngines(int listenFd, const char *dir)
{
    std::vector<std::string> names;
    if (plScsiListDir(dir, collect, &names) < 0)
        return -1;
    int started = 0;
    for (const auto &n : names) {
        const std::string path = std::string(dir) + "/" + n;
        // Only the pass-through is asked: other devices are never opened.
        if (!plScsiIsGenericNode(path.c_str()))
            continue;
        uint8_t inq[36];
        if (inquData(path.c_str(), inq) != 0 || !e3IsSampler(inq))
            continue;
        if (_tnStartEngTND(listenFd, 2, TNP_ENGINE_E3, path.c_str()) >= 0)
            started++;
    }
    return started;
}

namespace {

// A daemon-served request (the first byte, 'C', 'D', 'E', 'N') that does
// not arrive whole within this long is dropped; meanwhile the daemon
// serves every other connection.
constexpr double kRequestSeconds = 3.0;
// Connections the listening socket may queue: a game's clients (and the
// connection processes' own requests) arrive at once.
constexpr int kBacklog = 1024;

double nowSecs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// An accepted connection whose request is still coming in.
struct Pending {
    int fd;
    int kind = -1; // the first byte, -1 until it came
    uint8_t got[2 + 255 + TNP_PATH_LEN];
    size_t have = 0, need = 0; // bytes after the first one
    bool refusing = false;     // 'A' past the limit: its version is read, then refused
    double deadline;
};

std::vector<Pending> gPending;
// The connection processes that run, and how many may.
std::set<pid_t> gClients;
size_t gMaxClients = 128;

void dropPending(size_t k)
{
    tndDropConn(gPending[k].fd);
    sclose(gPending[k].fd);
    gPending.erase(gPending.begin() + static_cast<long>(k));
}

void startAppProcess(int listenFd, int c)
{
    const pid_t daemonPid = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        tndChildSetup(daemonPid);
        signal(SIGCHLD, SIG_DFL);
        close(gSelfPipe[0]);
        close(gSelfPipe[1]);
        sclose(listenFd);
        for (EngineRecord *e = gEngines; e; e = e->next)
            sclose(e->sock);
        tndCloseHeldConns(c);
        int flags = fcntl(c, F_GETFL);
        fcntl(c, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        _tnAppLoop(c);
    }
    if (pid < 0)
        tndLog(LOG_ERR, "fork for application connection: %m");
    else
        gClients.insert(pid);
}

// The request is whole: serve it. The connection is closed afterwards.
void serveRequest(int listenFd, Pending &p)
{
    switch (p.kind) {
    case TNP_CONN_APP: {
        // Refused past the limit, as a version the server does not serve.
        tndLog(LOG_ERR, "refused application connection: %zu connection processes run (TND_MAX_CLIENTS)",
               gClients.size());
        const uint8_t one = 1;
        (void)!send(p.fd, &one, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
    }
    case TNP_CONN_PORT:
    case TNP_CONN_PORT2:
        tndAnswerPort(listenFd, p.fd, p.got[0]);
        break;
    case TNP_CONN_ENGINE: {
        char path[TNP_PATH_LEN + 1];
        tnpGetPath(path, p.got + 1);
        tndAnswerEngine(listenFd, p.fd, p.got[0], path);
        break;
    }
    case TNP_CONN_NSLOTS: {
        const uint8_t n = static_cast<uint8_t>(_tnNEngSlots());
        if (send(p.fd, &n, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
            tndLog(LOG_INFO, "write number of engine slots: %m");
        break;
    }
    default:
        break;
    }
}

// A request that ended early (its peer closed or fell silent): the
// answers and messages its kind gives a failed read.
void failRequest(Pending &p, const char *why)
{
    switch (p.kind) {
    case -1:
        if (strcmp(why, "the peer closed the connection") != 0)
            tndLog(LOG_INFO, "read after accept: %s", why);
        break;
    case TNP_CONN_PORT:
    case TNP_CONN_PORT2: {
        tndLog(LOG_ERR, "_tnConnectEngTND: failed getting index: %s", why);
        const uint8_t none[2] = {0, 0};
        (void)!send(p.fd, none, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
    }
    case TNP_CONN_ENGINE: {
        tndLog(LOG_ERR, "%s: %s", p.have ? "_tnAttachEngTND: failed getting path" : "_tnAttachEngTND: failed getting type",
               why);
        const uint8_t none = TNP_NO_ENGINE;
        (void)!send(p.fd, &none, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
    }
    default:
        tndLog(LOG_ERR, "appapp: get version: %s", why);
        break;
    }
}

// Takes what arrived on a pending connection, never waiting. True when
// the connection is done with (served, handed on or dropped).
bool advance(int listenFd, Pending &p, double now)
{
    for (;;) {
        uint8_t first;
        uint8_t *into = p.kind < 0 ? &first : p.got + p.have;
        const size_t want = p.kind < 0 ? 1 : p.need - p.have;
        if (want > 0) {
            // Exactly what the request needs: whatever follows belongs to
            // the process a client connection is handed to.
            const ssize_t k = recv(p.fd, into, want, MSG_DONTWAIT);
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (now < p.deadline)
                    return false;
                char why[64];
                snprintf(why, sizeof why, "nothing came in %g s", kRequestSeconds);
                failRequest(p, why);
                return true;
            }
            if (k <= 0) {
                failRequest(p, k == 0 ? "the peer closed the connection" : strerror(errno));
                return true;
            }
            if (p.kind >= 0) {
                p.have += static_cast<size_t>(k);
                // A refused client's version: its length, then its text.
                if (p.refusing && p.have == 1)
                    p.need = 1 + p.got[0];
                if (p.have < p.need)
                    continue;
                serveRequest(listenFd, p);
                return true;
            }
        }
        p.kind = first;
        switch (p.kind) {
        case TNP_CONN_APP:
            if (gClients.size() < gMaxClients) {
                startAppProcess(listenFd, p.fd);
                return true;
            }
            p.refusing = true;
            p.need = 1;
            continue;
        case TNP_CONN_PORT:
        case TNP_CONN_PORT2: p.need = 1; continue;
        case TNP_CONN_ENGINE: p.need = 1 + TNP_PATH_LEN; continue;
        case TNP_CONN_NSLOTS:
            serveRequest(listenFd, p);
            return true;
        default:
            tndLog(LOG_INFO, "unknown command %d received", p.kind);
            return true;
        }
    }
}

void acceptAll(int listenFd)
{
    for (;;) {
        int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                tndLog(LOG_INFO, "accept: %m");
            if (errno == EINTR)
                continue;
            return;
        }
        if (sinitIO(c, SIO_SOCKET) < 0) {
            tndLog(LOG_INFO, "sinitIO g: %m");
            close(c);
            continue;
        }
        Pending p;
        p.fd = c;
        p.deadline = nowSecs() + kRequestSeconds;
        tndHoldConn(c);
        gPending.push_back(p);
    }
}

// Reaps ended children: engines through the engine table, connection
// processes from the count.
// Connection processes that ended leave the count (engines are the
// engine table's).
void clientEnded(pid_t pid)
{
    gClients.erase(pid);
}

[[noreturn]] void acceptLoop(int listenFd)
{
    for (;;) {
        std::vector<pollfd> fds = {{listenFd, POLLIN, 0}, {gSelfPipe[0], POLLIN, 0}};
        double wake = -1;
        for (const Pending &p : gPending) {
            fds.push_back({p.fd, POLLIN, 0});
            wake = wake < 0 || p.deadline < wake ? p.deadline : wake;
        }
        double now = nowSecs();
        // A deadline already past is served at once: a negative timeout
        // would wait for good, holding a silent connection while nothing
        // else comes in (the loop comes round late on a loaded machine).
        const int timeout = wake < 0 ? -1 : wake <= now ? 0 : static_cast<int>((wake - now) * 1000) + 1;
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            tndLog(LOG_INFO, "accept: %m");
        if (fds[1].revents) {
            char buf[64];
            while (read(gSelfPipe[0], buf, sizeof buf) > 0) {
            }
        }
        if (gChildEnded)
            tndReap();
        now = nowSecs();
        // Every pending connection that has news or ran out of time; none
        // of them is waited for.
        for (size_t k = 0; k < gPending.size();) {
            if (advance(listenFd, gPending[k], now))
                dropPending(k);
            else
                k++;
        }
        if (fds[0].revents & POLLIN)
            acceptAll(listenFd);
    }
}

// The first process waits for the daemon's word on this pipe and ends
// with it, so that the command that starts tnd returns only once the
// daemon listens (status 0) or has given up (its status).
int gStartPipe = -1;

void daemonize()
{
    int report[2];
    if (pipe(report) != 0) {
        perror("tnd: pipe");
        exit(1);
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("tnd: fork");
        exit(1);
    }
    if (pid > 0) {
        close(report[1]);
        uint8_t status = 1;
        ssize_t k;
        while ((k = read(report[0], &status, 1)) < 0 && errno == EINTR) {
        }
        _exit(k == 1 ? status : 1);
    }
    close(report[0]);
    setsid();
    if (chdir("/") != 0) {
        // nothing to do: the paths the daemon uses are absolute
    }
    // Every descriptor but standard error (and the word to the first
    // process) goes; the standard input and output are held by /dev/null
    // so no socket takes their numbers.
    for (int fd = 0; fd < 1024; fd++)
        if (fd != 2 && fd != report[1])
            close(fd);
    int nul = open("/dev/null", O_RDWR);
    if (nul >= 0 && nul != 0) {
        dup2(nul, 0);
        close(nul);
    }
    dup2(0, 1);
    gStartPipe = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    close(report[1]);
    tndSetStartReport(gStartPipe);
}

// Tells the first process how the start went; 0 once listening.
void reportStart(int status)
{
    if (gStartPipe < 0)
        return;
    const uint8_t b = static_cast<uint8_t>(status);
    (void)!write(gStartPipe, &b, 1);
    close(gStartPipe);
    gStartPipe = -1;
    tndSetStartReport(-1);
}

[[noreturn]] void failStart(int status)
{
    reportStart(status);
    exit(status);
}

void setProcessor(int cpu)
{
    if (cpu == -1) {
        tndLog(LOG_INFO, "processing will float on cpus.");
        tndInfo("INFO tnd: processing will float on cpus.\n");
        return;
    }
    // Among the processors the server was given (a taskset, or the game
    // that started it under one): the number counts round that set.
    const int bound = plBindProcessor(cpu);
    if (bound < 0) {
        tndLog(LOG_ERR, "Failed to lock processing to cpu %d.", cpu);
        fprintf(stderr, "\nWARNING tnd: Failed to lock processing to cpu %d.\n", cpu);
        return;
    }
    tndLog(LOG_INFO, "Locked processing to cpu %d.", bound);
    tndInfo("INFO tnd: Locked processing to cpu %d.\n", bound);
}

void setPriority(int prio)
{
    if (prio == -1) {
        tndLog(LOG_INFO, "using standard priority processing.");
        tndInfo("INFO tnd: using standard priority processing.\n");
        return;
    }
    // 30 (highest) to 254 onto the real-time priorities 49 down to 1,
    // below the kernel's interrupt threads.
    struct sched_param sp;
    memset(&sp, 0, sizeof sp);
    sp.sched_priority = 49 - (prio - kPrioMax) * 48 / (kPrioMin - kPrioMax);
    if (sched_setscheduler(0, SCHED_FIFO, &sp) != 0) {
        tndLog(LOG_ERR, "Failed to set process priority to %d.", prio);
        fprintf(stderr, "\nWARNING tnd: Failed to set process priority to %d.\n", prio);
        return;
    }
    tndLog(LOG_INFO, "Set process priority to %d.", prio);
    tndInfo("INFO tnd: Set process priority to %d.\n", prio);
}

} // namespace

int tndMain(int argc, char **argv)
{
    tndOpenLog(1);
    int errors = 0;
    int cpu = 0, prio = kDefaultPrio, port = TNP_DEFAULT_PORT;
    const long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
    int c;
    opterr = 0;
    while ((c = getopt(argc, argv, "c:e:np:s:v")) != -1) {
        switch (c) {
        case 'c': {
            if (!isWholeNumber(optarg)) {
                tndLog(LOG_ERR, "Invalid cpu specified [%s].", optarg);
                errors++;
                break;
            }
            int n = toInt(optarg);
            if (n < -1 || n >= ncpu) {
                tndLog(LOG_ERR, "Invalid cpu specified [%d].", n);
                errors++;
            } else {
                cpu = n;
            }
            break;
        }
        case 'e':
            if (parseEngineSpec(optarg) < 0) {
                tndLog(LOG_ERR, "Invalid Sound Engine(s) specified [%s].", optarg);
                errors++;
            }
            break;
        case 'n':
            gListenAddr = INADDR_ANY;
            break;
        case 'p': {
            if (!isWholeNumber(optarg)) {
                tndLog(LOG_ERR, "Invalid priority specified [%s].", optarg);
                errors++;
                break;
            }
            int n = toInt(optarg);
            if (n != -1 && (n < kPrioMax || n > kPrioMin)) {
                tndLog(LOG_ERR, "Invalid priority specified [%d].", n);
                errors++;
            } else {
                prio = n;
            }
            break;
        }
        case 's': {
            if (!isWholeNumber(optarg)) {
                tndLog(LOG_ERR, "Invalid port specified [%s].", optarg);
                errors++;
                break;
            }
            int n = toInt(optarg);
            if (n < kPortMin || n > kPortMax) {
                tndLog(LOG_ERR, "Invalid port specified [%d].", n);
                errors++;
            } else {
                port = n;
            }
            break;
        }
        case 'v':
            tndVerbose++;
            break;
        default:
            errors++;
            break;
        }
    }
    if (optind < argc)
        errors++;
    if (errors) {
        tndLog(LOG_ERR, "NOT starting due to bad arguments");
        usage(argv[0]);
        exit(1);
    }
    _setPortTND(port);
    absoluteEnvironment();

    // No pause before the log and the socket: the first process waits for
    // the word that the daemon listens (or why it could not), so there is
    // nothing left for a clock to wait for, and whoever started the server
    // may talk to it as soon as the first process returns.
    daemonize();
    tndOpenLog(0);
    tndLog(LOG_INFO, "starting");
    tndInfo("\nINFO tnd: starting\n");

    sioInit();
    setProcessor(cpu);
    setPriority(prio);

    signal(SIGPIPE, SIG_IGN);
    tndMakeSelfPipe();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = reapChildren;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGCHLD);
    sigaction(SIGCHLD, &sa, nullptr);

    e3SimRegisterFromEnv();

    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        tndLog(LOG_ERR, "setsockopt SO_REUSEADDR on: %m");
        fprintf(stderr, "ERROR tnd: setsockopt SO_REUSEADDR on\n");
        failStart(1);
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(gListenAddr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        tndLog(LOG_ERR, "bind: %m");
        fprintf(stderr, "ERROR tnd: bind: %s\n", strerror(errno));
        failStart(1);
    }
    if (sinitIO(s, SIO_SOCKET) < 0) {
        tndLog(LOG_ERR, "sinitIO f: %m");
        fprintf(stderr, "ERROR tnd: sinitIO f\n");
        failStart(1);
    }

    // Why an engine of the command line does not start goes to standard
    // error as well as to the log.
    tndEchoErrors = 1;
    int started = 0;
    if (gEngineChoice.alPath) {
        int n = startALEngines(s, gEngineChoice.alPath);
        started += n;
        tndLog(LOG_INFO, "started %d AL Sound Engines.", n);
        tndInfo("INFO tnd: started %d AL Sound Engines.\n", n);
    } else {
        tndLog(LOG_INFO, "AL Sound Engines disabled.");
        tndInfo("INFO tnd: AL Sound Engines disabled.\n");
    }
    if (gEngineChoice.iiDir) {
        int n = startEmulatorEngines(s, gEngineChoice.iiDir);
        if (n < 0)
            tndLog(LOG_ERR, "cannot read the sampler folder %s: %m", gEngineChoice.iiDir);
        else
            started += n;
        tndLog(LOG_INFO, "started %d Sound Engine IIs.", n);
        tndInfo("INFO tnd: started %d Sound Engine IIs.\n", n);
    } else {
        tndLog(LOG_INFO, "Sound Engine IIs disabled.");
        tndInfo("INFO tnd: Sound Engine IIs disabled.\n");
    }
    tndEchoErrors = 0;
    if ((gEngineChoice.alPath || gEngineChoice.iiDir) && started == 0) {
        tndLog(LOG_ERR, "NOT starting: none of the sound engines asked for started");
        fprintf(stderr, "ERROR tnd: none of the sound engines asked for started\n");
        failStart(1);
    }

    if (const char *m = getenv("TND_MAX_CLIENTS")) {
        const long v = strtol(m, nullptr, 10);
        if (v > 0 && v <= 100000)
            gMaxClients = static_cast<size_t>(v);
    }
    tndOtherChildEnded = clientEnded;

    const char *where = gListenAddr == INADDR_ANY ? "every interface" : "the loopback address";
    tndLog(LOG_INFO, "listening on port %d", port);
    tndInfo("INFO tnd: listening on port %d\n", port);
    tndLog(LOG_INFO, "listening on %s", where);
    tndInfo("INFO tnd: listening on %s\n", where);
    if (listen(s, kBacklog) < 0) {
        tndLog(LOG_ERR, "listen: %m");
        fprintf(stderr, "ERROR tnd: listen: %s\n", strerror(errno));
        failStart(1);
    }
    close(2);
    int fd = open("/dev/null", O_RDWR);
    tndLog(LOG_INFO, "reopen fd = %d", fd);
    reportStart(0);
    acceptLoop(s);
}
