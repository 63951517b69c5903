// The daemon under test: the built tnd started as a child on a free
// loopback port with its own folder, its audio in WAV files there and its
// log in a file, and a small client that speaks the protocol to it.
#ifndef TND_TNDTEST_H
#define TND_TNDTEST_H

#include "endian.h"
#include "localport.h"
#include "tnproto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tndtest {

// The daemon this build made (defined in the helpers' library).
const char *tndProgram();

using Bytes = std::vector<uint8_t>;

inline double nowSecs()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits (up to a generous bound, never as an assertion of speed) for a
// condition.
template <typename F>
bool eventually(F cond, double seconds = 10.0)
{
    const double end = nowSecs() + seconds;
    while (!cond()) {
        if (nowSecs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string makeTempDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tndtest.XXXXXX";
    return mkdtemp(&path[0]) ? path : std::string();
}

inline void removeTree(const std::string &path)
{
    if (path.empty())
        return;
    std::string cmd = "rm -rf '" + path + "'";
    (void)!system(cmd.c_str());
}

// Children of a process, from /proc.
inline std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    DIR *d = opendir("/proc");
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        char *end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end || pid <= 0)
            continue;
        std::string stat = readFile("/proc/" + std::string(e->d_name) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int ppid;
        if (sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == parent)
            out.push_back(static_cast<pid_t>(pid));
    }
    closedir(d);
    return out;
}

inline int threadsOf(pid_t pid)
{
    int n = 0;
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d)
        return 0;
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

inline bool alive(pid_t pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

struct RunResult {
    int status = -1;
    std::string err;
};

// The program with arguments and extra environment; returns when its first
// process has ended and its standard error is closed (the daemon closes it
// once it listens). The test process adopts the daemon as a subreaper.
inline RunResult runTnd(const std::vector<std::string> &args, const std::vector<std::string> &env,
                        double seconds = 30.0)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int pipefd[2];
    RunResult r;
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 2);
        int nul = open("/dev/null", O_RDWR);
        dup2(nul, 0);
        dup2(nul, 1);
        for (const auto &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(tndProgram()));
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(tndProgram(), argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    const double end = nowSecs() + seconds;
    char buf[4096];
    for (;;) {
        pollfd p = {pipefd[0], POLLIN, 0};
        int left = static_cast<int>((end - nowSecs()) * 1000);
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.err.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    int status;
    if (waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Ends every process this test adopted (the daemons and what they left)
// and reaps them.
inline void killAdopted()
{
    for (pid_t p : childrenOf(getpid()))
        kill(p, SIGTERM);
    eventually(
        [] {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return childrenOf(getpid()).empty();
        },
        10.0);
    for (pid_t p : childrenOf(getpid()))
        kill(p, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

class Daemon {
public:
    // Starts tnd on a fresh port and folder; `engines` is the -e value,
    // relative paths taken from the source folder.
    explicit Daemon(const std::string &engines, const std::vector<std::string> &moreEnv = {},
                    const std::vector<std::string> &moreArgs = {})
    {
        dir_ = makeTempDir();
        port_ = plFreeLocalPort();
        std::vector<std::string> args = {"-v", "-c", "-1", "-p", "-1", "-s", std::to_string(port_)};
        if (!engines.empty()) {
            args.push_back("-e");
            args.push_back(engines);
        }
        args.insert(args.end(), moreArgs.begin(), moreArgs.end());
        std::vector<std::string> env = {"TND_AUDIO=wav:" + dir_, "TND_LOG=" + dir_ + "/tnd.log"};
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        run_ = runTnd(args, env);
        for (pid_t p : childrenOf(getpid()))
            if (readFile("/proc/" + std::to_string(p) + "/comm").compare(0, 3, "tnd") == 0)
                pid_ = p;
    }
    ~Daemon()
    {
        killAdopted();
        removeTree(dir_);
    }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string &dir() const { return dir_; }
    const RunResult &start() const { return run_; }
    std::string log() const { return readFile(dir_ + "/tnd.log"); }
    bool logHas(const std::string &text) const { return log().find(text) != std::string::npos; }
    bool waitLog(const std::string &text, double seconds = 10.0) const
    {
        return eventually([&] { return logHas(text); }, seconds);
    }
    std::string wav(int engine) const { return dir_ + "/tnd-al" + std::to_string(engine) + ".wav"; }
    // Engine processes: the daemon's children that run a mixer thread too.
    std::vector<pid_t> engines() const
    {
        std::vector<pid_t> out;
        for (pid_t p : childrenOf(pid_))
            if (threadsOf(p) > 1)
                out.push_back(p);
        return out;
    }

private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    RunResult run_;
};

// A client connection: whole writes, reads with a time-out.
class Client {
public:
    Client() = default;
    explicit Client(int port, int retrySeconds = 10) { connectTo(port, retrySeconds); }
    ~Client() { closeIt(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // `host` in host order; another loopback address (127.0.0.2) reaches
    // only a server that listens on every interface.
    bool connectTo(int port, int retrySeconds = 10, uint32_t host = INADDR_LOOPBACK)
    {
        return eventually(
            [&] {
                fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a = {};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<uint16_t>(port));
                a.sin_addr.s_addr = htonl(host);
                if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                    int one = 1;
                    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    return true;
                }
                close(fd_);
                fd_ = -1;
                return false;
            },
            retrySeconds);
    }
    int fd() const { return fd_; }
    void closeIt()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    bool send(const Bytes &b) const
    {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Exactly n bytes, or fewer when the stream ended or `seconds` passed.
    Bytes read(size_t n, double seconds = 10.0) const
    {
        Bytes out;
        const double end = nowSecs() + seconds;
        while (out.size() < n) {
            pollfd p = {fd_, POLLIN, 0};
            int left = static_cast<int>((end - nowSecs()) * 1000);
            if (left <= 0 || poll(&p, 1, left) <= 0)
                break;
            uint8_t buf[65536];
            ssize_t k = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (k <= 0)
                break;
            out.insert(out.end(), buf, buf + k);
        }
        return out;
    }
    // 1 when the peer closed, 0 when nothing came in `seconds`, -1 when
    // bytes came.
    int ended(double seconds = 10.0) const
    {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0)
            return 0;
        uint8_t b;
        ssize_t k = recv(fd_, &b, 1, MSG_DONTWAIT);
        return k == 0 || (k < 0 && errno == ECONNRESET) ? 1 : -1;
    }
    int byte(double seconds = 10.0) const
    {
        Bytes b = read(1, seconds);
        return b.empty() ? -1 : b[0];
    }

    // 'A', then the version text; the reply as it came.
    Bytes handshake(const std::string &version = TNP_VERSION, size_t expect = 5)
    {
        Bytes b = {'A', static_cast<uint8_t>(version.size())};
        b.insert(b.end(), version.begin(), version.end());
        send(b);
        return read(expect);
    }

    template <typename F>
    bool packet(F build) const
    {
        // Storage of the call's own: clients of one test may build packets
        // at once, from threads of their own.
        Bytes storage(TNP_MAX_PACKET);
        tnpBuf b;
        tnpBufInit(&b, storage.data(), storage.size());
        if (build(&b) < 0)
            return false;
        storage.resize(b.len);
        return send(storage);
    }

    // A request and its whole reply: header, then exactly its length.
    struct Reply {
        bool ok = false;
        uint8_t b0 = 0, b1 = 0;
        Bytes data;
        // A word the reply did not bring (it came short, or not at all)
        // reads as a value no answer has, so the test fails on the value
        // instead of reading past the bytes.
        bool has(size_t k) const { return data.size() >= 4 * k + 4; }
        int32_t i32(size_t k = 0) const
        {
            return has(k) ? static_cast<int32_t>(plGetBE32(&data[4 * k])) : INT32_MIN;
        }
        float f32(size_t k = 0) const
        {
            return has(k) ? plGetBEFloat(&data[4 * k]) : std::numeric_limits<float>::quiet_NaN();
        }
    };
    template <typename F>
    Reply request(F build) const
    {
        Reply r;
        if (!packet(build))
            return r;
        return reply();
    }
    Reply reply() const
    {
        Reply r;
        Bytes h = read(4);
        if (h.size() != 4)
            return r;
        r.b0 = h[0];
        r.b1 = h[1];
        const size_t n = plGetBE16(&h[2]);
        r.data = read(n);
        r.ok = r.data.size() == n;
        return r;
    }

    // Connects, shakes hands and opens the engine: true when it answered 0
    // or 1.
    bool openEngine(int port, int index, int access = TNP_ACCESS_SHARE)
    {
        if (fd_ < 0 && !connectTo(port))
            return false;
        if (handshake().size() != 5)
            return false;
        packet([&](tnpBuf *b) { return tnpOpenEP(b, index, access); });
        int status = byte();
        return status == 0 || status == 1;
    }

private:
    int fd_ = -1;
};

// One-byte daemon requests on a connection of their own.
inline Bytes daemonRequest(int port, const Bytes &bytes, size_t replyBytes)
{
    Client c(port);
    c.send(bytes);
    return c.read(replyBytes);
}

inline int findEngine(int port, int type, const std::string &path)
{
    Bytes b = {'E', static_cast<uint8_t>(type)};
    uint8_t field[TNP_PATH_LEN];
    tnpPutPath(field, path.c_str());
    b.insert(b.end(), field, field + TNP_PATH_LEN);
    Bytes r = daemonRequest(port, b, 1);
    return r.empty() ? -1 : r[0];
}

// The port of open engine `index`, or 0.
inline uint16_t enginePortOf(int port, int index)
{
    const Bytes b = daemonRequest(port, {'C', static_cast<uint8_t>(index)}, 2);
    return b.size() == 2 ? plGetBE16(b.data()) : 0;
}

// A looping wave of constant samples, sent over the protocol.
inline void constantWave(Client &c, int wave, int frames, int16_t value)
{
    std::vector<int16_t> s(static_cast<size_t>(frames), value);
    c.packet([&](tnpBuf *b) { return tnpWaveHdri(b, wave, TNP_W_FRAMES, frames); });
    c.packet([&](tnpBuf *b) { return tnpWaveSam(b, wave, 0, frames, s.data()); });
    c.packet([&](tnpBuf *b) { return tnpWaveHdri(b, wave, TNP_W_LOOP_TYPE, 1); });
    c.packet([&](tnpBuf *b) { return tnpWaveLoop(b, wave, 0, frames); });
}

// A request answered means every packet before it has run.
inline bool sync(Client &c)
{
    return c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); }).ok;
}

// Frames an engine's WAV file holds so far.
inline size_t framesIn(const std::string &wav, int channels)
{
    struct stat st;
    if (stat(wav.c_str(), &st) != 0 || st.st_size < 44)
        return 0;
    return static_cast<size_t>(st.st_size - 44) / (3u * static_cast<unsigned>(channels));
}

// A WAV file the AL engine wrote: format and the 24-bit samples.
struct Wav {
    bool ok = false;
    int channels = 0, rate = 0, bits = 0;
    std::vector<int32_t> samples;
};

inline uint32_t le32(const std::string &s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

inline Wav readWav(const std::string &path)
{
    Wav w;
    const std::string s = readFile(path);
    if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 8, "WAVEfmt ") != 0)
        return w;
    w.channels = static_cast<uint8_t>(s[22]);
    w.rate = static_cast<int>(le32(s, 24));
    w.bits = static_cast<uint8_t>(s[34]);
    const size_t data = le32(s, 40);
    if (w.bits != 24 || s.size() < 44 + data)
        return w;
    for (size_t at = 44; at + 3 <= 44 + data; at += 3) {
        int32_t v = static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
                    static_cast<uint8_t>(s[at + 2]) << 16;
        if (v & 0x800000)
            v -= 0x1000000;
        w.samples.push_back(v);
    }
    w.ok = le32(s, 4) == data + 36;
    return w;
}

// Output of a shell command.
inline std::string shell(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline Bytes be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

inline Bytes floatBytes(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return be32(u);
}

// A packet of any body, framed as its opcode wants.
inline Bytes framed(int op, const Bytes &body)
{
    Bytes p = {static_cast<uint8_t>(op)};
    if (tnpIsVariable(op)) {
        p.push_back(static_cast<uint8_t>(body.size() >> 8));
        p.push_back(static_cast<uint8_t>(body.size()));
    }
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::string source(const std::string &rel)
{
    return std::string(TND_SOURCE_DIR) + "/" + rel;
}

} // namespace tndtest

#endif
