// What a game station puts on its loopback DIS port, read as a peer reads
// it: a UDP socket beside the station's (SO_REUSEADDR), and the few PDU
// header fields the game's tests look at.
#ifndef ZARVO_TESTS_DISLISTEN_H
#define ZARVO_TESTS_DISLISTEN_H

#include "pftest.h"
#include "xinput.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gametest {

// Every datagram that reaches a UDP port, with when it came, kept by a
// thread of its own.
class Listener {
public:
    explicit Listener(int port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1, room = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (ok_)
            thread_ = std::thread([this] { loop(); });
    }
    ~Listener()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool ok() const { return ok_; }
    std::vector<std::vector<uint8_t>> all()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }
    // Those not yet seen: from `*from` on, which moves past them.
    std::vector<std::vector<uint8_t>> since(size_t *from)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::vector<uint8_t>> out(kept_.begin() + std::min(*from, kept_.size()), kept_.end());
        *from = kept_.size();
        return out;
    }
    // When each datagram arrived, seconds.
    std::vector<double> times()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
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
            if (n <= 0)
                continue;
            const double at = pftest::secondsNow();
            std::lock_guard<std::mutex> lock(mutex_);
            kept_.emplace_back(buf.begin(), buf.begin() + n);
            times_.push_back(at);
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> kept_;
    std::vector<double> times_;
};

// PDU fields, network order.
enum { kEntityState = 1, kFire = 2, kDetonation = 3 };

inline int pduType(const std::vector<uint8_t> &p)
{
    return p.size() >= 12 ? p[2] : -1;
}

// The entity type record at `at`, as "kind:domain:country:category:...".
inline std::string entityType(const std::vector<uint8_t> &p, size_t at)
{
    if (p.size() < at + 8)
        return "";
    const int country = p[at + 2] << 8 | p[at + 3];
    return std::to_string(p[at]) + ":" + std::to_string(p[at + 1]) + ":" + std::to_string(country) + ":" +
           std::to_string(p[at + 4]) + ":" + std::to_string(p[at + 5]) + ":" + std::to_string(p[at + 6]) + ":" +
           std::to_string(p[at + 7]);
}

// An Entity State PDU's location: its height, the distance from the
// earth's centre when the station converts to world coordinates (a climb
// of metres changes it by as many), else its z.
inline double entityHeight(const std::vector<uint8_t> &p)
{
    if (p.size() < 72)
        return 0.0;
    double v[3];
    for (int k = 0; k < 3; k++) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; i++)
            bits = bits << 8 | p[48 + 8 * k + i];
        memcpy(&v[k], &bits, sizeof v[k]);
    }
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return r > 1e6 ? r : v[2];
}

} // namespace gametest

#endif
