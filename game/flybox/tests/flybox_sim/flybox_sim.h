// A Flybox for tests: a thread on the master side of a pseudo-terminal
// answers what the box would. Point FBPORT at port() and open the box as
// usual; nothing touches a real serial line.
//
//   fbsim::FlyboxSim sim;                       // a 3.0g board that acknowledges its set-up
//   pftest::ScopedEnv env("FBPORT", sim.port().c_str());
//   sim.setInputs(in);                          // what "o" and "p" are answered with
//   FlyboxOpen(nullptr, -1); FlyboxRead(); ...
//
// Answers: "T" (with its zero byte) gets the 44-byte revision line of the
// board; the set-up "s" gets "a\n", "f\n" or nothing; "R" and "r" (set-ups
// of revision 2) get nothing; "o" gets the next "B" answer and an output
// packet "p...\n" the next "p" answer (each list is used in turn, round and
// round), or "h\n" once after requestHandshake(). Every byte the host wrote
// is kept in received().
//
// - Simulator (game/flybox/tests/flybox_sim/, library flyboxsim, for this
//   library's tests and the game's): fbsim::FlyboxSim sim(board, ack) opens a
//   pseudo-terminal (openpty) and answers on its master side from a thread;
//   sim.port() is the slave path to put in FBPORT. Boards: Rev22, Rev23,
//   Rev30e, Rev30f, Rev30g (default), Silent (no answer to "T"); Ack::Ok
//   ("a\n", default), Ack::Fail ("f\n"), Ack::None. setInputs(fbsim::Inputs)
//   sets the raw 12-bit analog values (x, y, z, lever 1, lever 2) and the two
//   digital bytes (group 1: buttons 1-8 in bits 0-7; group 2: trigger in bit
//   0) that answer "o" (a "B" packet) and an output packet "p...\n" (a "p"
//   packet); setAnswers(command, list) answers with any bytes, in turn, round
//   and round; requestHandshake() answers the next "p" with "h\n";
//   setDelay(command, ms) answers that command late (a slow box). received()
//   is every byte the host wrote, count(c) and waitFor(c, n, ms) the commands
//   seen. fbsim::packet(lead, inputs) and fbsim::revisionLine(board) give the
//   bytes themselves. Tests always set FBPORT (to sim.port() or a missing
//   path), so no test touches a real serial port; tests that expect answers
//   use a long tick (the waits end when the answer is there), tests of a
//   silent box a short one.
#ifndef FBSIM_FLYBOX_SIM_H
#define FBSIM_FLYBOX_SIM_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fbsim {

enum class Board { Rev22, Rev23, Rev30e, Rev30f, Rev30g, Silent };
enum class Ack { Ok, Fail, None };

// Raw values of the game's set-up (analog channels 0 to 4, groups 1 and 2).
struct Inputs {
    int analog[5] = {2048, 2048, 2048, 2048, 2048}; // 12 bits: x, y, z, lever 1, lever 2
    uint8_t group1 = 0;                               // buttons 1 to 8 in bits 0 to 7
    uint8_t group2 = 0;                               // trigger in bit 0
};

// The 16-byte packet of the game's set-up led by `lead` ('B' or 'p').
std::string packet(char lead, const Inputs &in);
// The board's 44-byte answer to "T" (empty for Silent).
std::string revisionLine(Board board);

class FlyboxSim {
public:
    explicit FlyboxSim(Board board = Board::Rev30g, Ack ack = Ack::Ok);
    ~FlyboxSim();
    FlyboxSim(const FlyboxSim &) = delete;
    FlyboxSim &operator=(const FlyboxSim &) = delete;

    // The slave side's path ("" when no pseudo-terminal could be made).
    const std::string &port() const { return port_; }

    void setBoard(Board board);
    void setAck(Ack ack);
    // "o" and "p" are both answered with these values from now on.
    void setInputs(const Inputs &in);
    // The answers to `command` ('o' or 'p'), used in turn, round and round;
    // any bytes, so a test can send a broken packet.
    void setAnswers(char command, const std::vector<std::string> &answers);
    // The next "p" is answered "h\n".
    void requestHandshake();
    // Answers to `command` leave `ms` milliseconds after it came (a slow box).
    void setDelay(char command, int ms);

    std::string received() const;
    // How many of `command` ('T', 's', 'R', 'r', 'o', 'p', 'h') came.
    int count(char command) const;
    // Waits (at most `ms`) until `command` came at least `n` times.
    bool waitFor(char command, int n, int ms) const;

private:
    void run();
    // The answers to the complete commands pending, each with its delay.
    std::vector<std::pair<int, std::string>> serve();
    void answer(const std::string &bytes);

    std::string port_;
    int master_ = -1, slave_ = -1, wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    Board board_;
    Ack ack_;
    std::map<char, std::vector<std::string>> answers_;
    std::map<char, size_t> next_;
    bool handshake_ = false;
    std::string received_, pending_;
    std::map<char, int> counts_;
    std::map<char, int> delays_;
};

} // namespace fbsim

#endif
