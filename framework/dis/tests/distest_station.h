// Helpers of the tests that run dis_station and the DIS programs as real
// processes: a station driven through a pipe, a program run to its end, and
// a loopback socket that keeps what reaches a port. Sources include
// <gtest/gtest.h> and pftest.h before this header.
#ifndef KS_DISTEST_STATION_H
#define KS_DISTEST_STATION_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace distests {

inline std::string readFile(const std::string &path)
{
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// Forks and execs `argv` with standard output and error into `out`, and
// standard input from `in` (-1: none); `prepare` runs in the child first.
inline int spawn(const std::vector<std::string> &argv, const std::string &out, int in = -1,
                 const std::function<void()> &prepare = nullptr)
{
    fflush(stdout);
    fflush(stderr);
    const int pid = fork();
    if (pid == 0) {
        if (prepare)
            prepare();
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0)
            dup2(in, 0);
        else
            close(0);
        dup2(o, 1);
        dup2(o, 2);
        pftest::execOrExit(argv);
    }
    return pid;
}

// A program run to its end (bounded): its status and what it wrote.
struct Ran {
    int status;
    std::string out;
};
inline Ran run(const std::vector<std::string> &argv, const pftest::TempDir &dir, int seconds = 60)
{
    static int serial = 0;
    const std::string out = dir.path() + "/run" + std::to_string(serial++) + ".txt";
    const int pid = spawn(argv, out);
    Ran r;
    r.status = pftest::waitBounded(pid, seconds);
    r.out = readFile(out);
    return r;
}

// A station reading commands from a pipe and writing to a file.
class Station {
public:
    Station(const std::string &adf, int port, const pftest::TempDir &dir, const std::string &name,
            const std::vector<std::string> &extra = {}, const std::function<void()> &prepare = nullptr)
        : out_(dir.path() + "/" + name + ".txt"), dir_(dir.path() + "/" + name)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> argv = {DIS_STATION, adf, "--port", std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const std::string tmp = dir.path();
        pid_ = spawn(argv, out_, fds[0], [&] {
            close(fds[1]);
            setenv("PFTMPDIR", tmp.c_str(), 1);
            if (prepare)
                prepare();
        });
        close(fds[0]);
        in_ = fds[1];
        // A station that has died leaves the pipe without a reader: a
        // command's write fails and the test's next wait says so, rather
        // than SIGPIPE ending the test program.
        signal(SIGPIPE, SIG_IGN);
    }
    ~Station()
    {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGTERM);
            pftest::waitBounded(pid_, 30);
        }
        if (in_ >= 0)
            close(in_);
    }
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    int pid() const { return pid_; }
    void send(const std::string &line) { (void)!write(in_, (line + "\n").data(), line.size() + 1); }
    std::string output() const { return readFile(out_); }
    // Whether `text` shows anywhere in the output, asking for the status
    // until it does (bounded).
    bool printed(const std::string &text, double seconds = 30.0) { return waitFor(text, seconds, 0); }
    // Asks for the status until `text` shows in the output written from
    // now on (bounded); whether it did. `from` counts from the start of the
    // output instead: an answer written between a first look and the wait
    // would otherwise fall before the part searched.
    bool waitFor(const std::string &text, double seconds = 30.0, size_t from = std::string::npos)
    {
        if (from == std::string::npos)
            from = output().size();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // One status request in flight at a time: a station slowed down
        // (a sanitizer build, a loaded machine) would otherwise find a
        // queue of them ahead of the commands sent after this wait.
        size_t asked = std::string::npos;
        while (std::chrono::steady_clock::now() < end) {
            const std::string all = output();
            if (all.find(text, from) != std::string::npos)
                return true;
            if (asked == std::string::npos || all.find("effects in use ", asked) != std::string::npos) {
                asked = all.size();
                send("status");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return output().find(text, from) != std::string::npos;
    }
    // The output of a status asked for now, up to its last line (the
    // effects in use), bounded; empty when none came.
    std::string status(double seconds = 30.0)
    {
        const size_t from = output().size();
        send("status");
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const std::string all = output();
            const size_t at = all.find("effects in use ", from);
            if (at != std::string::npos && all.find('\n', at) != std::string::npos)
                return all.substr(from, all.find('\n', at) + 1 - from);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
    // The next frame the station draws, top row first (bounded wait), of a
    // station started with --grab; empty when none came.
    std::vector<unsigned char> snap() { return snapped(askSnap()); }
    // The same in two steps, so that two stations draw their frames at
    // once: the request, and the frame it asked for.
    std::string askSnap()
    {
        const std::string path = dir_ + "-" + std::to_string(snaps_++) + ".ppm";
        send("snap " + path);
        return path;
    }
    std::vector<unsigned char> snapped(const std::string &path)
    {
        if (!printed("snap " + path + " status 0"))
            return {};
        std::ifstream ppm(path, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        ppm >> magic >> w >> h >> max;
        ppm.get();
        std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
        ppm.read(reinterpret_cast<char *>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        return w == kWidth && h == kHeight ? rgb : std::vector<unsigned char>{};
    }
    int quit()
    {
        send("quit");
        done_ = true;
        return pftest::waitBounded(pid_, 60);
    }

    // The window of the demo stations.
    static constexpr int kWidth = 320, kHeight = 240;

private:
    std::string out_, dir_;
    int snaps_ = 0;
    int pid_ = -1;
    int in_ = -1;
    bool done_ = false;
};

// A number after `key` in `text` (its last occurrence), or -1.
inline double numberAfter(const std::string &text, const std::string &key)
{
    const size_t at = text.rfind(key);
    return at == std::string::npos ? -1.0 : atof(text.c_str() + at + key.size());
}

// A UDP socket bound to `address`:`port` beside the stations
// (SO_REUSEADDR), keeping every datagram it receives on a thread of its
// own until it is stopped.
class Listener {
public:
    Listener(const char *address, int port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Room for a burst while the thread waits for the processor.
        const int room = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = inet_addr(address);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (ok_)
            thread_ = std::thread([this] { loop(); });
    }
    ~Listener() { stop(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool ok() const { return ok_; }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    std::vector<std::vector<uint8_t>> datagrams()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }

private:
    void loop()
    {
        std::vector<uint8_t> buf(65536);
        while (!stopping_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            if (n < 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            kept_.emplace_back(buf.begin(), buf.begin() + n);
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> kept_;
};

} // namespace distests

#endif
