/*
 * Runs a loopback TCP server on its own thread that cuts incoming bytes into protocol packets and
 * answers each one from a test's responder, a table the test can set, or built-in defaults. The
 * constructor binds a kernel-chosen port and starts run. run polls the listener, a wake pipe and
 * every connection, and appends what arrives to that connection's buffer. serve then drops each
 * connection's handshake once, cuts whole packets with packetLength and passes replies to answer,
 * which may split or cut them short. Test-side setters and readers share state under mutex_;
 * rounds_ counts finished poll rounds so drain can tell when logging has caught up.
 */
#include "faketnd.h"

#include "endian.h"
#include "tnproto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tndtest {

namespace {
double nowSecs()
{
    // A steady clock, so time-outs built on it do not jump when the wall clock is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sendAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        // On any failure other than EINTR the rest of the buffer is dropped and the caller is not
        // told.
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void be32(Bytes &b, uint32_t v)
{
    uint8_t q[4];
    plPutBE32(q, v);
    b.insert(b.end(), q, q + 4);
}

void beFloat(Bytes &b, float f)
{
    uint8_t q[4];
    plPutBEFloat(q, f);
    b.insert(b.end(), q, q + 4);
}

Bytes header(uint8_t b0, uint8_t b1, const Bytes &data)
{
    // The length is the low 16 bits of the data size, big-endian; for example, 4 data bytes give
    // {b0, b1, 0, 4}.
    Bytes r = {b0, b1, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}
} // namespace

size_t packetLength(const uint8_t *p, size_t have)
{
    if (have < 1)
        return 0;
    const int op = p[0];
    // The connection process reads its own packets' bytes itself.
    switch (op) {
    // The opcode, one type byte and the fixed-size path field.
    case TNP_FIND_EP: return 1 + 1 + TNP_PATH_LEN;
    case TNP_OPEN_EP: return 3;
    case TNP_CLOSE_EP:
    case TNP_GET_EP: return 1;
    case TNP_SWAP_EP: return 2;
    default: break;
    }
    // A negative count marks a byte that is not an opcode.
    const int fixed = tnpFixedBytes(op);
    if (fixed < 0)
        return have; // not an opcode: the rest is one unknown lump
    if (!tnpIsVariable(op))
        return 1 + static_cast<size_t>(fixed);
    // A variable packet's length is only known once the opcode and its 16-bit big-endian length
    // are in; for example, op, 0x00, 0x05 gives 8.
    if (have < 3)
        return 0;
    return 3 + plGetBE16(p + 1);
}

Bytes FakeTnd::defaultReply(const Bytes &p)
{
    if (p.empty())
        return {};
    const int op = p[0];
    // Offsets 3 and 4 are the first body bytes after a variable packet's opcode and length;
    // shorter packets read them as 0.
    const uint8_t b0 = p.size() > 3 ? p[3] : 0;
    const uint8_t b1 = p.size() > 4 ? p[4] : 0;
    Bytes d;
    switch (op) {
    case TNP_FIND_EP:
    case TNP_OPEN_EP:
    case TNP_GET_EP: return {0};
    case TNP_SWAP_EP: return {TNP_NOT_OPEN};
    case TNP_GET_EPS_PROP:
        // Only the slot count gets a value; any other engine-set property is answered with an
        // empty body.
        if (b0 == TNP_EP_NSLOTS)
            be32(d, 1);
        return header(b0, 0, d);
    case TNP_GET_PROP:
        if (b0 == TNP_EP_PATH) {
            const char *path = "/fake/tnd.config";
            d.assign(path, path + strlen(path));
        } else if (b0 >= TNP_EP_TYPE && b0 <= TNP_EP_MIDI_SWITCH) {
            int v = 1;
            switch (b0) {
            case TNP_EP_TYPE: v = 0; break;
            case TNP_EP_NVOICES: v = 32; break;
            case TNP_EP_NWAVES: v = 128; break;
            case TNP_EP_NOUTPUTS: v = 2; break;
            case TNP_EP_MODELS: v = 1; break;
            default: break;
            }
            be32(d, static_cast<uint32_t>(v));
        } else if (b0 == TNP_EP_POS) {
            for (int k = 0; k < 3; k++)
                beFloat(d, 0.0f);
        } else if (b0 >= TNP_EP_SPL && b0 <= TNP_EP_HEADROOM) {
            // Indexed from TNP_EP_SPL, so there must be one entry per token from TNP_EP_SPL
            // through TNP_EP_HEADROOM, in token order.
            const float v[] = {80.0f, 1.0f, 22050.0f, 0.0f, 0.1f, 10.0f, 1.0f, 6.0f};
            beFloat(d, v[b0 - TNP_EP_SPL]);
        }
        return header(b0, 0, d);
    case TNP_ENG_CMD: return header(b0, 0, {});
    // TNP_V_POS answers three floats, the other float attributes one; integer attributes answer a
    // zero word, and anything else an empty body.
    case TNP_GET_VOICE:
        if (b1 >= TNP_V_SPL && b1 <= TNP_V_POS)
            for (int k = 0; k < (b1 == TNP_V_POS ? 3 : 1); k++)
                beFloat(d, 0.0f);
        else if (b1 >= TNP_V_WAVE && b1 <= TNP_V_IF)
            be32(d, 0);
        return header(b0, b1, d);
    case TNP_GET_WAVE_SAM:
        // Empty slots: no samples.
        if (p.size() >= 11)
            d.insert(d.end(), p.begin() + 7, p.begin() + 11);
        else
            be32(d, 0);
        d.push_back(0);
        d.push_back(0);
        return header(b0, b1, d);
    case TNP_GET_WAVE_HDR:
        if (b1 >= TNP_W_FRAMES && b1 <= TNP_W_RATE) {
            // Format and channel count read as 1; frames, loop type and rate read as 0.
            be32(d, b1 == TNP_W_FORMAT || b1 == TNP_W_CHANNELS ? 1 : 0);
        } else if (b1 == TNP_W_LOOP) {
            be32(d, 0);
            be32(d, 0);
        } else if (b1 == TNP_W_NAME) {
            const char *name = "Unused Sample   ";
            d.assign(name, name + TNP_NAME_LEN);
        }
        return header(b0, b1, d);
    case TNP_GET_IF:
        // Interface attributes 1 to 5 answer a zero word; others answer an empty body.
        if (b1 >= 1 && b1 <= 5)
            be32(d, 0);
        return header(b0, b1, d);
    // An empty reply makes answer send nothing.
    default: return {};
    }
}

FakeTnd::FakeTnd(Handshake handshake) : handshake_(handshake)
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroing leaves sin_port at 0, so bind takes any free port, and getsockname below reads back
    // the one chosen.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listenFd_, 16);
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Without a pipe both ends stay -1, and the destructor skips its wake-up write.
    if (pipe2(wakeFd_, O_CLOEXEC) != 0)
        wakeFd_[0] = wakeFd_[1] = -1;
    // The thread starts last, so run sees every field already set.
    thread_ = std::thread([this] { run(); });
}

FakeTnd::~FakeTnd()
{
    // The wake byte ends poll's 200 ms wait at once. The thread is joined before conns_ is touched
    // or any descriptor is closed, because only the thread uses them while it runs.
    stop_ = true;
    if (wakeFd_[1] >= 0)
        (void)!write(wakeFd_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    for (Conn &c : conns_)
        close(c.fd);
    close(listenFd_);
    close(wakeFd_[0]);
    close(wakeFd_[1]);
}

std::string FakeTnd::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

void FakeTnd::setResponder(Responder r)
{
    std::lock_guard<std::mutex> g(mutex_);
    // A null responder makes serve fall back to tableReply.
    responder_ = std::move(r);
}

void FakeTnd::setEngineProp(int token, int value)
{
    std::lock_guard<std::mutex> g(mutex_);
    props_[token] = value;
}

void FakeTnd::setWaveHeader(int slot, const WaveHeader &h)
{
    std::lock_guard<std::mutex> g(mutex_);
    slots_[slot] = h;
}

Bytes FakeTnd::tableReply(const Bytes &p)
{
    // A property token set with setEngineProp, at body byte 3, overrides the default.
    if (p.size() >= 4 && p[0] == TNP_GET_PROP) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = props_.find(p[3]);
        if (it != props_.end()) {
            Bytes d;
            be32(d, static_cast<uint32_t>(it->second));
            return header(p[3], 0, d);
        }
    }
    if (p.size() >= 5 && p[0] == TNP_GET_WAVE_HDR) {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = slots_.find(p[3]);
        if (it != slots_.end()) {
            const WaveHeader &h = it->second;
            const int attr = p[4];
            Bytes d;
            // Indexed directly by attribute, with slot 0 unused, so TNP_W_FRAMES through
            // TNP_W_RATE must be 1 to 5 in this field order.
            const int ints[] = {0, h.frames, h.format, h.channels, h.loopType, h.rate};
            if (attr >= TNP_W_FRAMES && attr <= TNP_W_RATE) {
                be32(d, static_cast<uint32_t>(ints[attr]));
            } else if (attr == TNP_W_LOOP) {
                be32(d, static_cast<uint32_t>(h.begin));
                be32(d, static_cast<uint32_t>(h.end));
            } else if (attr == TNP_W_NAME) {
                std::string name = h.name;
                // Pads the name with spaces, or cuts it, to exactly TNP_NAME_LEN bytes.
                name.resize(TNP_NAME_LEN, ' ');
                d.assign(name.begin(), name.end());
            }
            return header(p[3], static_cast<uint8_t>(attr), d);
        }
    }
    return defaultReply(p);
}

void FakeTnd::setLogging(bool on)
{
    std::lock_guard<std::mutex> g(mutex_);
    logging_ = on;
}

void FakeTnd::setSplit(bool on)
{
    std::lock_guard<std::mutex> g(mutex_);
    split_ = on;
}

void FakeTnd::closeInNextReply()
{
    std::lock_guard<std::mutex> g(mutex_);
    closeNext_ = true;
}

void FakeTnd::closeAll()
{
    // run reads and clears the flag at the start of its next round; the wake byte starts that
    // round now, and settle gives it time to finish.
    closeAll_ = true;
    (void)!write(wakeFd_[1], "x", 1);
    settle(0.05);
}

bool FakeTnd::drain(double seconds) const
{
    const double end = nowSecs() + seconds;
    while (nowSecs() < end) {
        // The round count is taken before the queues are checked, so that any round counted later
        // began after this check.
        const uint64_t round = rounds_.load();
        bool queued = false;
        {
            std::lock_guard<std::mutex> g(mutex_);
            for (int fd : openFds_) {
                int n = 0;
                // FIONREAD gives the bytes still waiting unread in the kernel's queue for that
                // connection.
                queued |= ioctl(fd, FIONREAD, &n) == 0 && n > 0;
            }
        }
        if (!queued) {
            // The round under way may have read the last bytes and not yet
            // logged them; the one after it has.
            (void)!write(wakeFd_[1], "x", 1);
            // For example, with round 7 it returns once rounds_ reaches 9. A wake byte every
            // millisecond keeps poll from sitting out its 200 ms time-out, and only a poll that
            // returns is counted.
            while (rounds_.load() < round + 2 && nowSecs() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                (void)!write(wakeFd_[1], "x", 1);
            }
            return rounds_.load() >= round + 2;
        }
        // Bytes are still queued, so check again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

Bytes FakeTnd::received() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

std::vector<Bytes> FakeTnd::packets() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return packets_;
}

void FakeTnd::clear()
{
    std::lock_guard<std::mutex> g(mutex_);
    received_.clear();
    packets_.clear();
}

bool FakeTnd::waitReceived(size_t n, double seconds) const
{
    const double end = nowSecs() + seconds;
    while (received().size() < n) {
        if (nowSecs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool FakeTnd::waitPackets(size_t n, double seconds) const
{
    const double end = nowSecs() + seconds;
    while (packets().size() < n) {
        if (nowSecs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void FakeTnd::settle(double quiet) const
{
    // The quiet period restarts whenever the byte count grows. With logging off the count never
    // grows, so this returns after `quiet` seconds.
    size_t last = received().size();
    double since = nowSecs();
    while (nowSecs() - since < quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const size_t n = received().size();
        if (n != last) {
            last = n;
            since = nowSecs();
        }
    }
}

void FakeTnd::answer(Conn &c, const Bytes &reply)
{
    bool split, closeNext;
    {
        std::lock_guard<std::mutex> g(mutex_);
        split = split_;
        closeNext = closeNext_;
        // The close request is used up by this reply even when the reply is empty and nothing is
        // sent.
        closeNext_ = false;
    }
    if (reply.empty())
        return;
    if (closeNext) {
        // Sends half the reply, rounded down, and then shuts the socket. The descriptor stays in
        // conns_ until run's next recv sees the end and closes it.
        sendAll(c.fd, reply.data(), reply.size() / 2);
        shutdown(c.fd, SHUT_RDWR);
        return;
    }
    // For example, a 5-byte reply goes out as 2 bytes, then 3. The 50 ms sleep blocks the listener
    // thread, so every other connection waits too.
    if (split && reply.size() > 1) {
        const size_t half = reply.size() / 2;
        sendAll(c.fd, reply.data(), half);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sendAll(c.fd, reply.data() + half, reply.size() - half);
        return;
    }
    sendAll(c.fd, reply.data(), reply.size());
}

void FakeTnd::serve(Conn &c)
{
    for (;;) {
        if (!c.greeted) {
            // The handshake is two bytes and then as many bytes as the second one says; for
            // example, 'A', 3, '1', '.', '1' is 5 bytes, and all of them are dropped.
            if (c.in.size() < 2 || c.in.size() < 2u + c.in[1])
                return;
            const size_t n = 2u + c.in[1];
            c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(n));
            c.greeted = true;
            // NoAnswer sends nothing and leaves the connection open.
            if (handshake_ == Version11) {
                static const uint8_t hello[] = {0, 3, '1', '.', '1'};
                sendAll(c.fd, hello, sizeof hello);
            } else if (handshake_ == OneByte) {
                static const uint8_t refuse[] = {1};
                sendAll(c.fd, refuse, 1);
                shutdown(c.fd, SHUT_RDWR);
            }
            // Continues so that packets that came in the same read as the handshake are served
            // now.
            continue;
        }
        const size_t n = packetLength(c.in.data(), c.in.size());
        // An incomplete packet waits for the next recv. An unknown opcode makes the whole buffer
        // one packet.
        if (n == 0 || c.in.size() < n)
            return;
        Bytes packet(c.in.begin(), c.in.begin() + static_cast<long>(n));
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(n));
        Responder r;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (logging_)
                packets_.push_back(packet);
            // Copying the responder lets it run without the lock, while the test may be calling
            // setResponder.
            r = responder_;
        }
        answer(c, r ? r(packet) : tableReply(packet));
    }
}

void FakeTnd::run()
{
    while (!stop_) {
        // Connections are closed only here, on the listener thread, which alone owns conns_.
        if (closeAll_.exchange(false)) {
            for (Conn &c : conns_)
                close(c.fd);
            conns_.clear();
        }
        // Index 0 is the listener and 1 the wake pipe, and from 2 on the connections in conns_
        // order. Accepts append to conns_, so the i - 2 mapping below stays valid.
        std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        for (const Conn &c : conns_)
            fds.push_back({c.fd, POLLIN, 0});
        // The 200 ms time-out lets stop_ be checked again. A time-out or error skips the round
        // count, which is why drain keeps waking the thread.
        if (poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[1].revents) {
            char buf[16];
            (void)!read(wakeFd_[0], buf, sizeof buf);
        }
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                conns_.push_back({fd, false, {}});
                accepted_++;
            }
        }
        // Connections accepted in this round are polled from the next.
        for (size_t i = 2; i < fds.size(); i++) {
            if (!fds[i].revents)
                continue;
            Conn &c = conns_[i - 2];
            uint8_t buf[65536];
            const ssize_t k = recv(c.fd, buf, sizeof buf, 0);
            // On end of stream or an error the descriptor is closed and set to -1, and the
            // compaction below drops it.
            if (k <= 0) {
                close(c.fd);
                c.fd = -1;
                continue;
            }
            {
                std::lock_guard<std::mutex> g(mutex_);
                if (logging_)
                    received_.insert(received_.end(), buf, buf + k);
            }
            c.in.insert(c.in.end(), buf, buf + k);
            serve(c);
        }
        std::vector<Conn> open;
        for (Conn &c : conns_)
            if (c.fd >= 0)
                open.push_back(std::move(c));
        conns_ = std::move(open);
        {
            // drain reads openFds_ from other threads, so conns_ is copied here under the lock.
            std::lock_guard<std::mutex> g(mutex_);
            openFds_.clear();
            for (const Conn &c : conns_)
                openFds_.push_back(c.fd);
        }
        // The count goes up only after this round's bytes and packets are logged, and drain relies
        // on that.
        rounds_++;
    }
}

} // namespace tndtest
