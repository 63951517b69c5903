// A fake sound server on loopback: a listener thread with its own port
// that answers the handshake and requests the way a test asks, logs every
// byte it receives and can misbehave on purpose (one-byte or no
// handshake, split replies, a lone 255, a close in mid-reply).
#ifndef TND_FAKETND_H
#define TND_FAKETND_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tndtest {

using Bytes = std::vector<uint8_t>;

class FakeTnd {
public:
    enum Handshake { Version11, OneByte, NoAnswer };
    // The reply bytes to one packet (its opcode and everything after it);
    // empty for none.
    using Responder = std::function<Bytes(const Bytes &packet)>;

    explicit FakeTnd(Handshake handshake = Version11);
    ~FakeTnd();
    FakeTnd(const FakeTnd &) = delete;
    FakeTnd &operator=(const FakeTnd &) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string address() const;

    // Null restores the table answers (below).
    void setResponder(Responder r);

    // The answers of the table: engine properties (integer tokens 3-20)
    // and the wave header of each slot, over the defaults of
    // defaultReply.
    struct WaveHeader {
        int frames = 0, format = 1, channels = 1, loopType = 0, rate = 0, begin = 0, end = 0;
        std::string name = "Unused Sample";
    };
    void setEngineProp(int token, int value);
    void setWaveHeader(int slot, const WaveHeader &h);
    // Each reply leaves in two writes 50 ms apart.
    void setSplit(bool on);
    // The next reply stops half way and the connection closes.
    void closeInNextReply();
    // Closes every open connection now.
    void closeAll();

    // Off: bytes and packets are answered but not kept (long runs).
    void setLogging(bool on);

    int accepted() const { return accepted_.load(); }
    // Every byte received, handshakes included, in order of arrival.
    Bytes received() const;
    // Whole packets received after the handshakes.
    std::vector<Bytes> packets() const;
    void clear();
    bool waitReceived(size_t n, double seconds = 10.0) const;
    bool waitPackets(size_t n, double seconds = 10.0) const;
    // Waits until no byte has come for `quiet` seconds.
    void settle(double quiet = 0.2) const;
    // Waits until every byte already sent to the fake has been read and
    // its packets logged: nothing waits in a connection's queue and the
    // listener has finished the round that read the last of it. Unlike
    // settle, it does not hang on how soon the listener thread is run.
    bool drain(double seconds = 10.0) const;

    // Answers like an AL engine with 2 outputs: engine properties 3 -> 0,
    // 5 -> 32, 6 -> 128, 7 -> 2, 8 -> 1, commands with status 0, empty
    // wave slots and voices.
    static Bytes defaultReply(const Bytes &packet);

private:
    struct Conn {
        int fd;
        bool greeted;
        Bytes in;
    };
    void run();
    void serve(Conn &c);
    void answer(Conn &c, const Bytes &reply);
    Bytes tableReply(const Bytes &packet);

    Handshake handshake_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<bool> closeAll_{false};
    std::atomic<uint64_t> rounds_{0};
    std::vector<int> openFds_; // under mutex_, for drain
    mutable std::mutex mutex_;
    Responder responder_;
    std::map<int, int> props_;
    std::map<int, WaveHeader> slots_;
    bool split_ = false;
    bool closeNext_ = false;
    bool logging_ = true;
    Bytes received_;
    std::vector<Bytes> packets_;
    std::vector<Conn> conns_;
};

// A packet's length from its first bytes: the opcode and what follows it.
// 0 while more bytes are needed to tell.
size_t packetLength(const uint8_t *p, size_t have);

} // namespace tndtest

#endif
