/*
 * Simulates the interface board on the master side of a pseudo-terminal. The constructor sets
 * default answers, opens the terminal and a wake pipe, and starts run on a thread. run appends
 * each chunk the host writes to received_ and pending_; serve, under the lock, cuts complete
 * commands off pending_, counts them and picks their answers. The answers are written after the
 * lock is released, so a delayed answer never holds up the setters, count or waitFor. The
 * destructor writes to the wake pipe to end the thread before closing the descriptors.
 */
#include "flybox_sim.h"

#include "lvserial.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace fbsim {

std::string packet(char lead, const Inputs &in)
{
    std::string p(1, lead);
    // Group 2 goes before group 1, as convert_serial reads the highest group first. Each analog
    // value becomes two 6-bit digits plus 33, so the default 2048 is "A!" and the packet is 1 + 4
    // + 10 + 1 = 16 bytes.
    for (uint8_t g : {in.group2, in.group1}) {
        p += static_cast<char>((g >> 4) + 33);
        p += static_cast<char>((g & 0xf) + 33);
    }
    for (int v : in.analog) {
        p += static_cast<char>(((v >> 6) & 0x3f) + 33);
        p += static_cast<char>((v & 0x3f) + 33);
    }
    return p + '\n';
}

std::string revisionLine(Board board)
{
    const char *rev = nullptr;
    switch (board) {
    case Board::Rev22: rev = "2.20 "; break;
    case Board::Rev23: rev = "2.30 "; break;
    case Board::Rev30e: rev = "3.00e"; break;
    case Board::Rev30f: rev = "3.00f"; break;
    case Board::Rev30g: rev = "3.00g"; break;
    case Board::Silent: return "";
    }
    // Banner (25), year and "Rev" (13), revision at byte 38, newline at 43.
    return std::string(LV_BANNER) + "(c)1994, Rev " + rev + "\n";
}

FlyboxSim::FlyboxSim(Board board, Ack ack) : board_(board), ack_(ack)
{
    // The answers exist before the thread starts, so the first "o" or "p" is always answered.
    setInputs(Inputs());
    char name[256];
    // When either call fails, port_ stays empty and no thread starts; the destructor then only
    // closes what was opened.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) < 0 || pipe2(wake_, O_CLOEXEC) < 0)
        return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // The slave stays open here too, so the master never reads a hang-up
    // between the host's closing and opening the line again.
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    port_ = name;
    thread_ = std::thread([this] { run(); });
}

FlyboxSim::~FlyboxSim()
{
    // One byte on the wake pipe makes run's poll return and the thread end; without a started
    // thread there is nothing to wake.
    if (thread_.joinable()) {
        char c = 0;
        while (write(wake_[1], &c, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int fd : {master_, slave_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

void FlyboxSim::setBoard(Board board)
{
    std::lock_guard<std::mutex> g(lock_);
    board_ = board;
}

void FlyboxSim::setAck(Ack ack)
{
    std::lock_guard<std::mutex> g(lock_);
    ack_ = ack;
}

void FlyboxSim::setInputs(const Inputs &in)
{
    setAnswers('o', {packet('B', in)});
    setAnswers('p', {packet('p', in)});
}

void FlyboxSim::setAnswers(char command, const std::vector<std::string> &answers)
{
    std::lock_guard<std::mutex> g(lock_);
    // A new list restarts at its first answer.
    answers_[command] = answers;
    next_[command] = 0;
}

void FlyboxSim::requestHandshake()
{
    std::lock_guard<std::mutex> g(lock_);
    handshake_ = true;
}

void FlyboxSim::setDelay(char command, int ms)
{
    std::lock_guard<std::mutex> g(lock_);
    delays_[command] = ms;
}

std::string FlyboxSim::received() const
{
    std::lock_guard<std::mutex> g(lock_);
    return received_;
}

int FlyboxSim::count(char command) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = counts_.find(command);
    return it == counts_.end() ? 0 : it->second;
}

bool FlyboxSim::waitFor(char command, int n, int ms) const
{
    std::unique_lock<std::mutex> g(lock_);
    // serve notifies changed_ after every command, and the predicate is checked under the lock, so
    // a count reached before the wait began returns true at once.
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
        auto it = counts_.find(command);
        return it != counts_.end() && it->second >= n;
    });
}

void FlyboxSim::answer(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Stops at the first failed write; the rest of that answer is dropped.
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void FlyboxSim::run()
{
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe ends the thread, even alongside pending input.
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        char buf[256];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        std::vector<std::pair<int, std::string>> replies;
        {
            std::lock_guard<std::mutex> g(lock_);
            received_.append(buf, static_cast<size_t>(n));
            pending_.append(buf, static_cast<size_t>(n));
            replies = serve();
        }
        for (const auto &r : replies) {
            if (r.first > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(r.first));
            answer(r.second);
        }
    }
}

// Takes every complete command off the pending bytes and gives its answer
// (called with the lock held; the answers are written without it).
std::vector<std::pair<int, std::string>> FlyboxSim::serve()
{
    std::vector<std::pair<int, std::string>> replies;
    for (;;) {
        if (pending_.empty())
            return replies;
        const char c = pending_[0];
        size_t len = 1;
        std::string reply;
        switch (c) {
        case 'T':
            if (pending_.size() < 2)
                return replies;
            // The host sends "T" with its zero byte. A 'T' followed by anything else consumes only
            // itself, and a lone 'T' waits for the next byte.
            len = pending_[1] == '\0' ? 2 : 1;
            reply = revisionLine(board_);
            break;
        case 's':
            len = 4;
            if (pending_.size() < len)
                return replies;
            // Ack::None counts the command but answers nothing, so the host's get_ack runs out its
            // retries.
            reply = ack_ == Ack::Ok ? "a\n" : ack_ == Ack::Fail ? "f\n" : "";
            break;
        case 'R':
        case 'r':
            len = 3;
            if (pending_.size() < len)
                return replies;
            break;
        case 'p': {
            const size_t nl = pending_.find('\n');
            if (nl == std::string::npos)
                return replies;
            len = nl + 1;
            // A requested handshake replaces one "p" answer and is then cleared; the answer list's
            // position stays where it was.
            if (handshake_) {
                handshake_ = false;
                reply = "h\n";
                break;
            }
        }
            [[fallthrough]];
        case 'o': {
            // Each call takes the next answer of the list and wraps around: with two answers, the
            // third "o" gets the first again. An empty list answers nothing.
            auto &list = answers_[c];
            if (!list.empty()) {
                size_t &i = next_[c];
                reply = list[i % list.size()];
                i = (i + 1) % list.size();
            }
            break;
        }
        // Any other byte, such as the host's "h", is consumed alone and counted.
        default:
            break;
        }
        pending_.erase(0, len);
        counts_[c]++;
        // counts_ is updated and waiters are woken before the answer leaves, so waitFor can return
        // before the host receives it.
        changed_.notify_all();
        if (!reply.empty())
            replies.emplace_back(delays_[c], reply);
    }
}

} // namespace fbsim
