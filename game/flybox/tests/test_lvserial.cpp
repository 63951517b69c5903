// The serial layer against the simulated box on a pseudo-terminal, and
// the decoders on bytes made by hand.
#include "fbtest.h"

#include <cmath>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using fbsim::Ack;
using fbsim::Board;
using fbtest::FlyboxTest;

// Builds the box the game uses: no line yet (fd -1), analog channels 0 to 4 (mask 0x1f), digital
// input groups 1 and 2, 19200 baud. After init_lv this gives a 16-byte packet: the lead letter,
// two bytes for each of the five channels, one byte for each four of the 16 input bits, and the
// newline (1 + 10 + 4 + 1).
lv_box gameBox()
{
    lv_box b = {};
    b.fd = -1;
    b.anaInMask = 0x1f;
    b.digInGroups = LV_DIC1 | LV_DIC2;
    b.baud = LV_BAUD_19200;
    return b;
}

// The box opened on the simulator, with the output of the opening.
struct Opened {
    lv_box box = gameBox();
    int result = 0;
    std::string out;
    std::string port;
};

Opened openBox()
{
    // Each Opened starts from gameBox(), so each call to openBox probes with the same set-up and
    // fields left by an earlier case never carry over.
    Opened o;
    char port[256] = "";
    // open_lv writes the name of the port it settled on into the buffer, bounded by its size; the
    // banner and any probe messages land in o.out.
    o.out = pftest::captureStdout([&] { o.result = open_lv(&o.box, port, sizeof port, 1); });
    o.port = port;
    return o;
}

// A connected pair of local stream sockets stands in for a line where no terminal is needed: fd[0]
// is handed to the code under test, fd[1] is the test's end, where it plays the box.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair()
    {
        // Only descriptors that were opened are closed, so a failed socketpair, which leaves both
        // at -1, closes nothing.
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    void send(const std::string &s) { ASSERT_EQ(write(fd[1], s.data(), s.size()), (ssize_t)s.size()); }
    bool peerHasBytes() const
    {
        // A zero timeout checks at once, without waiting, whether the code has written anything to
        // its end of the pair.
        pollfd p = {fd[1], POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
};

class Serial : public FlyboxTest {};

// Each board identifies itself and gets its own set-up command; only the
// LV824 acknowledges it.
TEST_F(Serial, EachBoardIsIdentifiedAndSetUp)
{
    struct Case {
        Board board;
        int major, minor, minor2;
        char letter;
        const char *printed;
        char command;
        std::string setup;
    };
    // A = 0x50 | 0xf, D = 0x30 | (0x1f >> 4), O = 0: raw for 2.2, offset by 33 otherwise.
    const Case cases[] = {
        {Board::Rev22, 2, 2, 0, ' ', "Revision 2.20 \n", 'R', std::string("R\x5f\x31", 3)},
        {Board::Rev23, 2, 3, 0, ' ', "Revision 2.30 \n", 'r', std::string("r\x80\x52", 3)},
        {Board::Rev30e, 3, 0, 0, 'e', "Revision 3.00e\n", 's', std::string("s\x80\x52\x21", 4)},
        {Board::Rev30f, 3, 0, 0, 'f', "Revision 3.00f\n", 's', std::string("s\x80\x52\x21", 4)},
        {Board::Rev30g, 3, 0, 0, 'g', "Revision 3.00g\n", 's', std::string("s\x80\x52\x21", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        sim.setBoard(c.board);
        // The simulator lives across the cases, so the count is taken first and the wait below
        // asks for one more set-up command than were already heard.
        const int setups = sim.count(c.command);
        Opened o = openBox();
        ASSERT_EQ(o.result, 0) << o.out;
        EXPECT_EQ(o.port, sim.port());
        EXPECT_EQ(o.box.revMajor, c.major);
        EXPECT_EQ(o.box.revMinor, c.minor);
        EXPECT_EQ(o.box.revMinor2, c.minor2);
        EXPECT_EQ(o.box.revLetter, c.letter);
        EXPECT_EQ(o.box.year, 1994);
        EXPECT_NE(o.out.find(std::string(LV_BANNER) + " 1994  " + c.printed), std::string::npos) << o.out;

        int r = -9;
        const std::string out = pftest::captureStdout([&] { r = init_lv(&o.box); });
        EXPECT_EQ(r, 0) << out;
        EXPECT_EQ(o.box.packetSize, 16);
        EXPECT_EQ(o.box.anaInCount, 5);
        EXPECT_EQ(o.box.digInBits, 16);
        ASSERT_TRUE(sim.waitFor(c.command, setups + 1, 5000));
        const std::string got = sim.received();
        // Only the tail of everything the box heard is compared, since earlier cases and the probe
        // also wrote to it.
        EXPECT_EQ(got.substr(got.size() - c.setup.size()), c.setup);
        // Only a revision 3 board acknowledges, so "Setup OK" appears exactly when the major
        // revision is 3.
        EXPECT_EQ(out.find("Setup OK") != std::string::npos, c.major == 3) << out;
        // Each case opens the port anew, so the line from this case is closed before the next one.
        close(o.box.fd);
    }
}

TEST_F(Serial, RefusedOrUnansweredSetUp)
{
    Opened o = openBox();
    ASSERT_EQ(o.result, 0) << o.out;
    sim.setAck(Ack::Fail);
    int r = 0;
    std::string out = pftest::captureStdout([&] { r = init_lv(&o.box); });
    // A refusal from the box gives -1 and a silent box -2, so callers can tell the two apart.
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("Setup failed\n"), std::string::npos) << out;

    // A box that never answers is waited for 10000 ticks.
    sim.setAck(Ack::None);
    // The short tick keeps the 10000-tick wait for a missing answer brief.
    lv_set_tick(100);
    out = pftest::captureStdout([&] { r = init_lv(&o.box); });
    EXPECT_EQ(r, -2);
    EXPECT_NE(out.find("Timeout 2 chars in buffer \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unexpected respons: "), std::string::npos) << out;
    close(o.box.fd);
}

TEST(SerialRules, BoardLimitsAreCheckedBeforeTheSetUp)
{
    struct Case {
        int major;
        char letter;
        int aout, dout, din;
        int result;
        const char *printed;
    };
    const Case cases[] = {
        {2, ' ', 0, 0, 0x30, 0, ""},
        {2, ' ', 0, 0, 0x70, -3, "  Digital inputs 19-24 not supported by LV816\n"},
        {2, ' ', 1, 0, 0x10, -1, "  Analog outputs not supported by LV816\n"},
        {2, ' ', 1, 0x10, 0, -2, "  Digital outputs not supported by LV816\n"},
        {3, 'e', 1, 0, 0, -1, "LV824-E\n  Analog outputs not supported\n"},
        {3, 'e', 0, 0x10, 0, -2, "  Digital outputs not supported\n"},
        {3, 'f', 1, 0, 0, -2, "LV824-F\n  Analog outputs not supported\n"},
        {3, 'f', 0, 0x40, 0x30, 0, "LV824-F\n"},
        {3, 'g', 7, 0x40, 0x30, 0, "LV824-G\n"},
        {3, 'h', 0, 0, 0, -3, "Not an LV824 board\n"},
        {3, 'g', 0, 0x20, 0x30, -5, "  Digital input group 2 AND output group 2 selected\n"},
        {4, ' ', 1, 1, 0x70, 0, ""},
    };
    for (const Case &c : cases) {
        // Names the case on any failure, since all the cases share the same expectations.
        SCOPED_TRACE(std::to_string(c.major) + c.letter + " " + c.printed);
        // The box is zeroed so only the revision and the three masks under test steer check_setup.
        lv_box b = {};
        b.revMajor = c.major;
        b.revLetter = c.letter;
        b.anaOutMask = c.aout;
        b.digOutGroups = c.dout;
        b.digInGroups = c.din;
        int r = 9;
        const std::string out = pftest::captureStdout([&] { r = check_setup(&b); });
        EXPECT_EQ(r, c.result);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }

    // An LV816 asked for inputs 19-24 is refused before a byte is sent.
    SocketPair line;
    lv_box b = gameBox();
    b.revMajor = 2;
    b.revMinor = 3;
    b.digInGroups = 0x70;
    b.fd = line.fd[0];
    int r = 0;
    // init_lv checks the limits first: here it returns -1 and writes nothing.
    pftest::captureStdout([&] { r = init_lv(&b); });
    EXPECT_EQ(r, -1);
    // Nothing readable at the peer means no set-up byte reached the line.
    EXPECT_FALSE(line.peerHasBytes());
}

TEST(SerialRules, ParseYear)
{
    const struct {
        const char *text;
        int year;
    } cases[] = {
        {"Acme (c)1994, Rev 3.00g", 1994},
        {"Acme 1995 Rev", 1995},
        {"Acme 19x6", 19},
        {"no year here", 0},
        {"ends in 1", 1},
        {"1999999999999999999999 overflows nothing", 199999999},
    };
    // The cases show the first run of digits is read and stops at the first non-digit: "19x6"
    // gives 19, text without digits gives 0, and a run longer than nine digits yields only its
    // first nine, so the value stays within an int.
    for (const auto &c : cases)
        EXPECT_EQ(parse_year(c.text), c.year) << c.text;
}

TEST(SerialRules, PacketsDecodeIntoTheBox)
{
    lv_box b = gameBox();
    b.packetSize = 16;
    fbsim::Inputs in;
    const int analog[5] = {2048, 0, 4095, 1024, 3072};
    std::copy(analog, analog + 5, in.analog);
    in.group1 = 0xa5;
    in.group2 = 0x01;
    const std::string p = fbsim::packet('B', in);
    ASSERT_EQ(p.size(), 16u);
    // Each 12-bit channel maps to v * 2 / 4096 - 1: 2048 gives 0, 0 gives -1, 1024 gives -0.5,
    // 3072 gives 0.5, and 4095 gives 8190 / 4096 - 1, about 0.99951.
    EXPECT_EQ(convert_serial(&b, p.data(), 16), 0);
    EXPECT_FLOAT_EQ(b.anaIn[0], 0.0f);
    EXPECT_FLOAT_EQ(b.anaIn[1], -1.0f);
    EXPECT_NEAR(b.anaIn[2], 0.99951f, 1e-5);
    EXPECT_FLOAT_EQ(b.anaIn[3], -0.5f);
    EXPECT_FLOAT_EQ(b.anaIn[4], 0.5f);
    EXPECT_EQ(b.digIn[0], 0xa5);
    EXPECT_EQ(b.digIn[1], 0x01);

    // Three groups, highest first; channels 0 and 7 only.
    lv_box w = {};
    w.anaInMask = 0x81;
    w.digInGroups = 0x70;
    // Two channels take two bytes each, 24 input bits take six bytes at four bits per byte, and
    // the lead letter and newline add two: 4 + 6 + 2 = 12.
    w.packetSize = 2 * 2 + 24 / 4 + 2;
    const std::string wide = std::string("B") + "/0" + "!\"" + "0/" + "A!" + "`!" + "\n";
    ASSERT_EQ(wide.size(), 12u);
    convert_serial(&w, wide.data(), 12);
    EXPECT_EQ(w.digIn[2], 0xef);
    EXPECT_EQ(w.digIn[1], 0x01);
    EXPECT_EQ(w.digIn[0], 0xfe);
    EXPECT_FLOAT_EQ(w.anaIn[0], 32 * 64 * 2.0f / 4096 - 1);
    EXPECT_FLOAT_EQ(w.anaIn[7], 63 * 64 * 2.0f / 4096 - 1);

    // Fewer bytes than the packet size: nothing beyond them is read (the
    // sanitizers watch the exact-size copy) and later channels keep their values.
    lv_box s = gameBox();
    s.packetSize = 16;
    // 7 lies outside the -1 to 1 range a decoded channel can take, so a channel still at 7 was
    // plainly not written.
    for (float &v : s.anaIn)
        v = 7.0f;
    std::vector<char> part(p.begin(), p.begin() + 8);
    convert_serial(&s, part.data(), static_cast<int>(part.size()));
    EXPECT_FLOAT_EQ(s.anaIn[0], 0.0f);
    EXPECT_FLOAT_EQ(s.anaIn[1], 7.0f);
}

TEST(SerialRules, OutputPacket)
{
    lv_box b = {};
    b.digOutGroups = LV_DOC1 | LV_DOC3;
    b.digOut[0] = 0x12;
    b.digOut[2] = 0xfe;
    b.anaOutMask = 0x5;
    b.anaOut[0] = 4095;
    b.anaOut[2] = 64;
    char text[LV_MAX_PACKET + 1];
    // pack_data returns the packet's length, here 10 with the newline, and also ends the text with
    // a NUL byte, which is why the buffer holds one byte more than LV_MAX_PACKET.
    EXPECT_EQ(pack_data(&b, text), 10);
    EXPECT_STREQ(text, "p0/\"#``\"!\n");
}

TEST_F(Serial, WrongBannerOrSilentBox)
{
    const struct {
        std::string answer;
        const char *printed;
    } cases[] = {
        {"Acme Corporation Boxes   (c)1994, Rev 3.00g\n", "Unexpected characters:  44  Acme Corporation"},
        {std::string(LV_BANNER) + "(c)1994, Rev 3.00\n", "Unexpected characters:  43  Zarvo"},
    };
    for (const auto &c : cases) {
        SocketPair line;
        line.send(c.answer);
        lv_box b = gameBox();
        b.fd = line.fd[0];
        int r = 0;
        const std::string out = pftest::captureStdout([&] { r = check_rev(&b); });
        EXPECT_EQ(r, -1);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }

    sim.setBoard(Board::Silent);
    // The short tick makes the wait for the silent board's answer brief.
    lv_set_tick(100);
    Opened o = openBox();
    EXPECT_LT(o.result, 0);
    EXPECT_EQ(o.box.fd, -1) << "the line is left closed for another port";
    EXPECT_NE(o.out.find("\nWriting a 'T' to the Box produced no answer.  \n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("   3. Check the environment variable FBPORT\n"), std::string::npos) << o.out;
    // The box's thread may read the line after the host has given up.
    EXPECT_TRUE(sim.waitFor('T', 1, 5000));
    // The probe request is a 'T' followed by a zero byte.
    EXPECT_NE(sim.received().find(std::string("T\0", 2)), std::string::npos);
}

TEST_F(Serial, ReadsPacketsAndCountsBadOnes)
{
    Opened o = openBox();
    ASSERT_EQ(o.result, 0) << o.out;
    pftest::captureStdout([&] { ASSERT_EQ(init_lv(&o.box), 0); });
    fbsim::Inputs in;
    in.analog[0] = 0;
    in.group1 = 0x80;
    sim.setInputs(in);
    // w_lv sends the 'o' request and r_lv reads the box's answer to it; rs_err counts one attempt
    // for each r_lv call, however often that call reads the line internally.
    w_lv(o.box.fd, "o");
    EXPECT_EQ(r_lv(&o.box), 0);
    EXPECT_FLOAT_EQ(o.box.anaIn[0], -1.0f);
    EXPECT_EQ(o.box.digIn[0], 0x80);
    EXPECT_EQ(rs_err.attempts, 1);
    EXPECT_EQ(rs_err.read, 0);

    // A packet led by anything but "B" is a read error and leaves the values.
    std::string bad = fbsim::packet('B', fbsim::Inputs());
    bad[0] = 'X';
    sim.setAnswers('o', {bad});
    w_lv(o.box.fd, "o");
    int r = 0;
    std::string out = pftest::captureStdout([&] { r = r_lv(&o.box); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(rs_err.read, 1);
    // The error report shows the packet size and the bad lead letter.
    EXPECT_NE(out.find("16:  X"), std::string::npos) << out;
    EXPECT_FLOAT_EQ(o.box.anaIn[0], -1.0f);

    // A short line is read again, a hundred times (the box's time is up
    // sooner at a short tick), then judged.
    lv_set_tick(5000);
    sim.setAnswers('o', {"B!!\n"});
    w_lv(o.box.fd, "o");
    out = pftest::captureStdout([&] { r = r_lv(&o.box); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(rs_err.read, 2);
    EXPECT_NE(out.find("100 read attempts.  \n"), std::string::npos) << out;
    // Three calls so far, so three attempts, even though the last call read the line a hundred
    // times.
    EXPECT_EQ(rs_err.attempts, 3);
    close(o.box.fd);
}

TEST_F(Serial, HandshakeThenInputPacket)
{
    Opened o = openBox();
    ASSERT_EQ(o.result, 0) << o.out;
    pftest::captureStdout([&] { ASSERT_EQ(init_lv(&o.box), 0); });
    fbsim::Inputs in;
    in.analog[4] = 4095;
    in.group2 = 0x01;
    sim.setInputs(in);
    sim.requestHandshake();
    // send_outputs returns 2 both times here.
    EXPECT_EQ(send_outputs(&o.box), 2);
    int r = 0;
    std::string out = pftest::captureStdout([&] { r = check_inputs(&o.box); });
    // A handshake request from the box is answered, and the sim hears 'h'; it yields no sample
    // (-1) but is not counted as a read error.
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("Handshake requested (0)\n"), std::string::npos) << out;
    EXPECT_TRUE(sim.waitFor('h', 1, 5000));
    EXPECT_EQ(rs_err.read, 0);

    EXPECT_EQ(send_outputs(&o.box), 2);
    EXPECT_EQ(check_inputs(&o.box), 0);
    EXPECT_NEAR(o.box.anaIn[4], 0.99951f, 1e-5);
    EXPECT_EQ(o.box.digIn[1], 0x01);
    close(o.box.fd);
}

TEST_F(Serial, LineSettings)
{
    Opened o = openBox();
    ASSERT_EQ(o.result, 0) << o.out;
    termios t;
    ASSERT_EQ(tcgetattr(o.box.fd, &t), 0);
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNBRK | IXON | IXOFF));
    EXPECT_EQ(t.c_oflag, 0u);
    // ICANON puts the line in canonical mode, so reads return whole lines ending in the newline
    // each packet carries.
    EXPECT_EQ(t.c_lflag, tcflag_t(ICANON));
    EXPECT_EQ(t.c_cflag & (CSIZE | CREAD | CLOCAL), tcflag_t(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    const struct {
        int code;
        speed_t speed;
    } cases[] = {{0x60, B19200}, {0x20, B2400}, {0x00, B2400}, {0x40, B9600}, {0x15, B1200}, {0x70, B1200}, {0x30, B4800}};
    for (const auto &c : cases) {
        EXPECT_EQ(set_baud(o.box.fd, c.code), 0);
        ASSERT_EQ(tcgetattr(o.box.fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.code;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.code;
    }
    close(o.box.fd);
}

TEST_F(Serial, CloseSendsTheDefaultSetUpAndCounts)
{
    Opened o = openBox();
    ASSERT_EQ(o.result, 0) << o.out;
    // The line runs at 9600 for the session, yet the set-up sent on close carries the 19200
    // default checked below.
    o.box.baud = LV_BAUD_9600;
    pftest::captureStdout([&] { ASSERT_EQ(init_lv(&o.box), 0); });
    w_lv(o.box.fd, "o");
    ASSERT_EQ(r_lv(&o.box), 0);
    const std::string out = pftest::captureStdout([&] { close_lv(&o.box); });
    EXPECT_EQ(o.box.fd, -1);
    // Two set-ups: one from init_lv and one from close_lv.
    EXPECT_EQ(sim.count('s'), 2);
    const std::string got = sim.received();
    EXPECT_EQ(got.substr(got.size() - 4), std::string("s\x80\x52\x21", 4)) << "at 19200 baud again";
    // The statistics report counts the single read attempt, with no read or write errors.
    EXPECT_NE(out.find("\nRead Attempts:  1\n\nErrors Detected\nRead        Write    \n    0          0     \n"),
              std::string::npos)
        << out;
}

} // namespace
