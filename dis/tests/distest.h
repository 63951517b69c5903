// Helpers of the DIS library tests: the text the library writes, collected
// while a capture is alive.
//
// - Output (what the library writes), FakeClock (both library clocks;
//   frame(t) also sets the simulation time, as a station does each frame),
//   MemSocket (an in-memory DtSocket: each queued datagram in a block of its
//   exact size; sends kept), bytesOf, entityState.
#ifndef DIS_TEST_H
#define DIS_TEST_H

#include "dis.h"
#include "dtnotify.h"
#include "localport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace distest {

class Output {
public:
    Output() : previous_(DtSetWriter(write)), outer_(current_) { current_ = this; }
    ~Output()
    {
        current_ = outer_;
        DtSetWriter(previous_);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }
    void clear()
    {
        out_.clear();
        err_.clear();
    }

private:
    static void write(int stream, const char *text, size_t n)
    {
        (stream == DtStderr ? current_->err_ : current_->out_).append(text, n);
    }

    DtWriterFcn previous_;
    Output *outer_;
    std::string out_, err_;
    static inline Output *current_ = nullptr;
};

// Number of lines in a text.
inline int lines(const std::string &s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

// Occurrences of a text in another.
inline int count(const std::string &s, const std::string &what)
{
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// Both library clocks (wall and monotonic) read `now` while alive; the
// library's clocks start from it.
class FakeClock {
public:
    explicit FakeClock(double start = 1000.0) : saved_(DtSetClockSource(read))
    {
        now_ = start;
        DtTimeInit();
    }
    ~FakeClock() { DtSetClockSource(saved_); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    // Moves the clocks and, as a station does every frame, the simulation
    // time (which also samples the approximate real time).
    void frame(double seconds)
    {
        now_ = seconds;
        DtSetSimTime(seconds);
    }
    void set(double seconds) { now_ = seconds; }
    double now() const { return now_; }

private:
    static int read(clockid_t, struct timespec *ts)
    {
        ts->tv_sec = static_cast<time_t>(std::floor(now_));
        ts->tv_nsec = static_cast<long>(std::round((now_ - std::floor(now_)) * 1e9));
        if (ts->tv_nsec >= 1000000000) {
            ts->tv_sec++;
            ts->tv_nsec -= 1000000000;
        }
        return 0;
    }

    DtClockFcn saved_;
    static inline double now_ = 0;
};

// A socket in memory: datagrams queued by the test come out of DtRecv,
// each in a block of exactly its size; what is sent is kept.
class MemSocket : public DtSocket {
public:
    std::deque<std::vector<uint8_t>> incoming;
    std::vector<std::vector<uint8_t>> sent;
    int nonBlockingCalls = 0;

    void push(const std::vector<uint8_t> &bytes) { incoming.push_back(bytes); }
    void push(const DtPdu &pdu) { incoming.emplace_back(pdu.bytes(), pdu.bytes() + pdu.getLength()); }

    int DtSend(char *buffer, unsigned int length) override
    {
        sent.emplace_back(buffer, buffer + length);
        return static_cast<int>(length);
    }
    int DtRecv(char **packet) override
    {
        *packet = nullptr;
        if (incoming.empty())
            return 0;
        current_ = std::move(incoming.front());
        incoming.pop_front();
        packetsReceived++;
        *packet = reinterpret_cast<char *>(current_.data());
        return static_cast<int>(current_.size());
    }
    int DtRecv(char *buffer, unsigned int size) override
    {
        char *p;
        int n = DtRecv(&p);
        if (p)
            memcpy(buffer, p, static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size);
        return n;
    }
    void DtBecomeNonBlocking() override { nonBlockingCalls++; }

private:
    std::vector<uint8_t> current_;
};

inline std::vector<uint8_t> bytesOf(const DtPdu &pdu)
{
    return std::vector<uint8_t>(pdu.bytes(), pdu.bytes() + pdu.getLength());
}

// An Entity State PDU of entity site:host:entity at a location, moving.
inline DtEntityStatePdu entityState(const DtEntityIdentifier &id, const double *location = nullptr,
                                    const double *velocity = nullptr,
                                    DtDeadReckonTypes algorithm = DtDrDrmFpw)
{
    DtEntityStatePdu pdu(id, DtEntityType(1, 2, 225, 1, 3, 4, 0), DtEntityType(), algorithm, 1,
                         static_cast<const DtArtPartSpec *>(nullptr));
    if (location)
        pdu.setLocation(location);
    if (velocity)
        pdu.setVelocity(velocity);
    return pdu;
}

} // namespace distest

#endif
