// The program's entry: the sound server, the framework, the game object,
// the arguments, the ADF, the intro pages, configuration and the run.
#include "zarvo.h"

#include "dtsocket.h"
#include "flight.h"
#include "ksbase.h"
#include "monoclock.h"
#include "options.h"
#include "prwindow.h"
#include "tmpdir.h"
#include "tn.h"
#include "tnimage.h"
#include "tnpkt.h"
#include "tnproto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// How long a probe waits for the connection and for the answer.
constexpr int kProbeMs = 500;
// How long a started server has to answer.
constexpr double kStartSeconds = 5.0;

bool waitFd(int fd, short events, int ms)
{
    pollfd p = {fd, events, 0};
    int r;
    while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    return r == 1 && (p.revents & events);
}

// One daemon request 'N' to the address: a server answers with one byte.
bool answers(const sockaddr_in &addr)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ||
        (errno == EINPROGRESS && waitFd(fd, POLLOUT, kProbeMs))) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        const unsigned char req = TNP_CONN_NSLOTS;
        if (err == 0 && send(fd, &req, 1, MSG_NOSIGNAL) == 1 && waitFd(fd, POLLIN, kProbeMs)) {
            unsigned char reply[2];
            ok = recv(fd, reply, sizeof reply, 0) == 1;
            // A server closes after its one-byte answer; anything more is
            // not one.
            if (ok && waitFd(fd, POLLIN, 50))
                ok = recv(fd, reply, sizeof reply, MSG_DONTWAIT) == 0;
        }
    }
    close(fd);
    return ok;
}

bool engineAddress(sockaddr_in *addr)
{
    auto *eng = static_cast<s_tnEng *>(tnGetEng(0));
    return eng && _tnParseTNDAddr(eng->host, addr) == 0;
}

// Copies the working folder's tnd.config into the temporary folder whole
// (a temporary file, then a rename), readable by all, writable by us only:
// any local user could otherwise change what the next server reads. The
// copy stays, since the shared server may read it again.
bool copyConfig(const std::string &to)
{
    FILE *in = fopen("tnd.config", "rb");
    if (!in) {
        ksNotify(KS_NFY_WARN, 0, "Cannot read \"tnd.config\": %s; running without sound.", strerror(errno));
        return false;
    }
    const std::string tmp = to + ".tmp-" + std::to_string(getpid());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    char buf[8192];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = write(fd, buf, n) == static_cast<ssize_t>(n);
    ok = ok && !ferror(in);
    fclose(in);
    if (fd >= 0) {
        ok = fchmod(fd, 0644) == 0 && ok;
        ok = close(fd) == 0 && ok;
    }
    if (ok && rename(tmp.c_str(), to.c_str()) == 0)
        return true;
    ksNotify(KS_NFY_WARN, 0, "Cannot write \"%s\": %s; running without sound.", to.c_str(), strerror(errno));
    unlink(tmp.c_str());
    return false;
}

} // namespace

int zarvoProbeServer(void)
{
    sockaddr_in addr;
    return engineAddress(&addr) && answers(addr) ? 1 : 0;
}

int zarvoEnsureServer(void)
{
    sockaddr_in addr;
    if (!engineAddress(&addr))
        return 0;
    if (answers(addr))
        return 1;
    std::string engines = "+II,-AL";
    if (!getenv("FORCE_E3")) {
        const std::string conf = std::string(plTmpDir()) + "/tnd.config";
        if (!copyConfig(conf))
            return 0;
        engines = "+AL:" + conf + ",-II";
    }
    if (access("./tnd.demo", X_OK) != 0) {
        ksNotify(KS_NFY_WARN, 0, "Cannot start \"./tnd.demo\": %s; running without sound.", strerror(errno));
        return 0;
    }
    // No shell and no death signal: the server outlives the game, shared
    // by every sound client on the machine. It returns once it listens,
    // on the port the game then connects to.
    std::string port = std::to_string(ntohs(addr.sin_port));
    char *argv[] = {const_cast<char *>("./tnd.demo"), const_cast<char *>("-e"), const_cast<char *>(engines.c_str()),
                    const_cast<char *>("-s"),         &port[0],                 nullptr};
    pid_t pid;
    const int err = posix_spawn(&pid, "./tnd.demo", nullptr, nullptr, argv, environ);
    if (err != 0) {
        ksNotify(KS_NFY_WARN, 0, "Cannot start \"./tnd.demo\": %s; running without sound.", strerror(err));
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ksNotify(KS_NFY_WARN, 0, "\"./tnd.demo\" ended with status %d; running without sound.",
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return 0;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (answers(addr))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ksNotify(KS_NFY_WARN, 0, "The sound server started by \"./tnd.demo\" did not answer in %g s; running without sound.",
             kStartSeconds);
    return 0;
}

int zarvoMain(int argc, char **argv)
{
    // Two stations may share the machine: broadcasts stay on it.
    DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    DtNetSocket::setReuseAddr = 1;

    plStartMark("main");
    _ksDbProp(9, 0.25f);
    if (!ksInitSys())
        return 1;
    plStartMark("initialised");
    void *mem = ksMalloc(sizeof(zarvo), ksGetSharedArena());
    if (!mem) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot allocate the game.");
        ksExit(-1);
    }
    gApp = new (mem) zarvo(argc, argv);

    int adf = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-noinstruct"))
            gInstructions = 0;
        else if (!strcmp(argv[i], "-nonetwork"))
            gNetwork = 0;
        else
            adf = i;
    }
    if (!adf) {
        printf("syntax : %s <config file>\n", argv[0]);
        fflush(stdout);
        ksExit(-1);
    }
    ksNotify(KS_NFY_NOTE, 0, " Network= <%d>   Instructions= <%d>.", gNetwork, gInstructions);
    // Without a display the game cannot be played: say so before the
    // modules start, the sound server is started or any stage is forked.
    const char *display = nullptr;
    if (!pfCheckWSConnection(nullptr, &display)) {
        plNoDisplay("zarvo", display);
        ksExit(1);
    }
    if (gApp->define(argv[adf]) != 0)
        ksExit(-1);
    plStartMark("defined");
    // The sound server is probed at the address the ADF gives engine 0.
    zarvoEnsureServer();
    plStartMark("server");
    ksWinIntro(ksFindWin("Main"), zarvo::drawIntroScreens, gApp);
    gApp->configure();
    gApp->run();
    ksExit(0);
    return 0;
}
