/*
 * Drives the interface board over a serial line. open_lv opens the port, sets 19,200 baud in
 * canonical mode and asks the board for its revision with check_rev. init_lv then checks the
 * wanted set-up against that revision, sends the set-up command and switches the line to the
 * set-up's speed. r_lv and check_inputs each read one newline-ended packet, which convert_serial
 * decodes into the lv_box record, while pack_data and send_outputs build and write the output
 * packet. All waits are measured in ticks of a shared, settable length, and reads and writes share
 * the rs_err counters, which open_lv clears and close_lv prints.
 */
#include "lvserial.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Counters shared by every call on the line; countAttempt splits the attempt count into units and
// thousands.
lv_errors rs_err;

namespace {

// Length of one tick in microseconds: 10,000 makes a tick 10 ms, so the 100-tick answer wait is
// one second. It is atomic so that lv_set_tick may change it from another thread while a wait
// reads it.
std::atomic<int> tickUsec{10000};

// How long the box may take to answer a command, in ticks.
constexpr int kAnswerTicks = 100;

// Monotonic time, so a change of the wall clock neither shortens nor stretches a wait.
int64_t nowUsec()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// With a tick of 0, as the fuzz harness sets, the deadline is now, and each read becomes a single
// check of what is already there.
int64_t ticksFromNow(int ticks)
{
    return nowUsec() + static_cast<int64_t>(ticks) * tickUsec.load();
}

// One read of at most `len` bytes, after waiting for the line until
// `deadline`. The line is in canonical mode, so a read returns at most one
// line. 0 when nothing came (a non-blocking line answers EAGAIN then),
// -1 on a read error.
int lvRead(int fd, char *buf, int len, int64_t deadline)
{
    if (fd < 0)
        return -1;
    pollfd p = {fd, POLLIN, 0};
    for (;;) {
        // The time left is recomputed on each pass, so an interrupted ppoll resumes with what
        // remains rather than the whole wait. A deadline already past gives a zero timeout: one
        // check without waiting.
        int64_t left = deadline - nowUsec();
        if (left < 0)
            left = 0;
        timespec ts = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        int r = ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return 0;
        // Something is ready, either data or a hang-up; a hang-up reads 0 bytes and so counts as
        // nothing came.
        break;
    }
    for (;;) {
        ssize_t n = read(fd, buf, static_cast<size_t>(len));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

// Writes `len` bytes (raw set-up bytes may be zero); the count written or -1.
int lvWrite(int fd, const char *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A full non-blocking line gets up to one second to drain before the same write is tried
        // again. If it stays full, n is still negative and the failure below is counted.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        // A failure after part of the buffer went out returns that part's length, so a caller
        // comparing it with the full length sees the short write.
        if (n <= 0) {
            rs_err.write++;
            return done ? static_cast<int>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int bitsSet(int v)
{
    return __builtin_popcount(static_cast<unsigned>(v));
}

// Digital channel bits of a set of groups: 8 per group.
int groupBits(int groups)
{
    return 8 * bitsSet(groups & (LV_DIC1 | LV_DIC2 | LV_DIC3));
}

void countAttempt()
{
    // Keeps the units below 1000. close_lv prints attempts + 1000 * attemptsThousands, so 2,345
    // attempts are held as 345 and 2.
    if (++rs_err.attempts >= 1000) {
        rs_err.attempts = 0;
        rs_err.attemptsThousands++;
    }
}

const char *defaultPort = "/dev/ttyS1";

// A probe of a port nobody named says nothing of its failure.
std::atomic<bool> quiet{false};

} // namespace

void lv_set_quiet(int on)
{
    quiet = on != 0;
}

void lv_set_tick(int usec)
{
    tickUsec = usec < 0 ? 0 : usec;
}

int lv_tick(void)
{
    return tickUsec;
}

void lv_nap(int ticks)
{
    int64_t usec = static_cast<int64_t>(ticks) * tickUsec.load();
    if (usec <= 0)
        return;
    timespec ts = {static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

int set_baud(int fd, int code)
{
    termios t;
    int r = tcgetattr(fd, &t);
    if (r < 0)
        return r;
    // c_cflag is replaced below, so the line's old speeds are read first and put back for the
    // codes that keep the speed.
    const speed_t ispeed = cfgetispeed(&t), ospeed = cfgetospeed(&t);
    t.c_iflag = IGNBRK | IXON | IXOFF;
    t.c_oflag = 0;
    t.c_lflag = ICANON;
    t.c_cflag = CS8 | CREAD | CLOCAL;
    speed_t speed;
    // Only bits 0x70 count. 0x20 to 0x50 pick 2400 to 19200 baud, and 0x10 (LV_BAUD_1200) falls to
    // the default. A code of 0x53 gives 19200, as 0x50 does.
    switch (code & 0x70) {
    case 0x00:
    case 0x60:
    case 0x70:
        speed = 0;
        break;
    case 0x20: speed = B2400; break;
    case 0x30: speed = B4800; break;
    case 0x40: speed = B9600; break;
    case 0x50: speed = B19200; break;
    default: speed = B1200; break;
    }
    if (speed) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    } else {
        cfsetispeed(&t, ispeed);
        cfsetospeed(&t, ospeed);
    }
    // TCSAFLUSH applies the settings once pending output is sent and drops input not yet read, so
    // bytes from before the change are not taken for an answer.
    r = tcsetattr(fd, TCSAFLUSH, &t);
    return r;
}

int open_lv(lv_box *box, char *port, size_t portSize, int mode)
{
    // Clearing the counters here makes close_lv's report cover this one opening only.
    memset(&rs_err, 0, sizeof rs_err);
    const char *env = getenv("FBPORT");
    // FBPORT wins over the caller's port, which in turn wins over the default; an empty port
    // counts as none.
    const char *name = env ? env : (port && *port ? port : defaultPort);
    int flags = O_RDWR | O_NOCTTY | O_CLOEXEC;
    // With mode 1 the line is non-blocking: lvRead then takes EAGAIN as nothing came, and lvWrite
    // waits for room.
    if (mode == 1)
        flags |= O_NONBLOCK;
    box->fd = open(name, flags);
    if (box->fd < 0) {
        if (!quiet)
            perror(name);
        return -1;
    }
    // A line that takes no settings (no terminal at all) holds no box:
    // nothing is sent and nothing is waited for.
    if (set_baud(box->fd, LV_BAUD_19200) < 0) {
        if (!quiet)
            perror(name);
        close(box->fd);
        box->fd = -1;
        return -1;
    }
    // check_rev returns the major revision digit, or a negative value when no valid 44-byte answer
    // came. In that case the line is closed and box->fd is -1 again.
    int r = check_rev(box);
    if (r < 0) {
        close(box->fd);
        box->fd = -1;
        return r;
    }
    // The name is copied back only when it came from FBPORT or the default. When it is the
    // caller's own buffer the copy is skipped, since source and target would be the same.
    if (port && portSize > 0 && port != name)
        snprintf(port, portSize, "%s", name);
    return 0;
}

int parse_year(const char *text)
{
    // The year is the run of digits starting at the first '1' in the text, at most nine of them. A
    // line with "(c)1994," gives 1994, stopping at the comma, and a text without a '1' gives 0.
    const char *p = strchr(text, '1');
    if (!p)
        return 0;
    int year = 0;
    // A year has four digits; a longer run stops before it overflows.
    for (int n = 0; p[n] >= '0' && p[n] <= '9' && n < 9; n++)
        year = year * 10 + (p[n] - '0');
    return year;
}

void no_answer(void)
{
    printf("\nWriting a 'T' to the Box produced no answer.  \n");
    printf("\n");
    printf("The expected string was not returned from the Box.\n");
    printf("Here are some possible problems:\n");
    printf("   1. Check power to Box\n");
    printf("   2. Check the serial cable\n");
    printf("   3. Check the environment variable FBPORT\n");
    printf("      - does it match the connected serial port ?\n");
    printf("   4. Is the serial port configured as a terminal ? \n");
    printf("      - if so use \"System Manager\" to disconnect the port\n");
    printf("   5. You have an old FlyBox (serial no. less than 60) \n");
    printf("      which has a revision 1.0 EPROM: call the Box's maker.\n");
    printf("\n\n");
}

int check_rev(lv_box *box)
{
    // Sends 'T' together with its terminating zero byte, two bytes in all; the simulator's answer
    // to "T" expects that zero byte too.
    lvWrite(box->fd, "T", 2);
    char buf[LV_REV_ANSWER_LEN + 1] = {};
    // In canonical mode the 44-byte answer arrives as one line; a shorter line fails the length
    // test below.
    int n = lvRead(box->fd, buf, LV_REV_ANSWER_LEN, ticksFromNow(kAnswerTicks));
    if (n <= 0) {
        if (!quiet)
            no_answer();
        return -1;
    }
    buf[n] = '\0';
    // The digits are taken as offsets from '0'. For a line whose bytes 38 to 42 are "3.00g",
    // revMajor is 3, both minors are 0, revLetter is 'g', and 3 is returned.
    if (n == LV_REV_ANSWER_LEN && memcmp(buf, LV_BANNER, LV_BANNER_LEN) == 0) {
        box->year = parse_year(buf);
        box->revMajor = buf[38] - '0';
        box->revMinor = buf[40] - '0';
        box->revMinor2 = buf[41] - '0';
        box->revLetter = buf[42];
        printf("%.*s %d  Revision %d.%d%d%c\n", LV_BANNER_LEN, LV_BANNER, box->year, box->revMajor,
               box->revMinor, box->revMinor2, box->revLetter);
        return box->revMajor;
    }
    printf("Unexpected characters:  %d  %s\n", n, buf);
    return -1;
}

int check_setup(lv_box *box)
{
    int r = 0;
    // Revision 2 boards have no outputs of either kind and only two input groups. A later
    // problem's code replaces an earlier one's, and a third input group returns -3 at once.
    if (box->revMajor == 2) {
        if (box->anaOutMask) {
            printf("  Analog outputs not supported by LV816\n");
            r = -1;
        }
        if (box->digOutGroups) {
            printf("  Digital outputs not supported by LV816\n");
            r = -2;
        }
        if (box->digInGroups & LV_DIC3) {
            printf("  Digital inputs 19-24 not supported by LV816\n");
            return -3;
        }
        return r;
    }
    // Revisions other than 2 and 3 are not checked here, and init_lv sends them no set-up.
    if (box->revMajor != 3)
        return 0;
    // On revision 3 the letter decides which outputs exist: e has none, f only digital ones, g
    // both; an unknown letter refuses the board.
    switch (box->revLetter) {
    case 'e':
        printf("LV824-E\n");
        if (box->anaOutMask) {
            printf("  Analog outputs not supported\n");
            r = -1;
        }
        if (box->digOutGroups) {
            printf("  Digital outputs not supported\n");
            r = -2;
        }
        break;
    case 'f':
        printf("LV824-F\n");
        if (box->anaOutMask) {
            printf("  Analog outputs not supported\n");
            r = -2;
        }
        break;
    case 'g':
        printf("LV824-G\n");
        break;
    default:
        printf("Not an LV824 board\n");
        r = -3;
        break;
    }
    if (r < 0)
        return r;
    // Input and output groups use the same bits (LV_DIC1 and LV_DOC1 are both 0x10). A bit set in
    // both would ask one group of eight channels to be input and output at once.
    if (box->digInGroups && box->digOutGroups) {
        for (int i = 0; i < 3; i++) {
            const int bit = LV_DIC1 << i;
            if ((box->digInGroups & bit) && (box->digOutGroups & bit)) {
                printf("Invalid set-up requested.\n");
                printf("  Digital input group %d AND output group %d selected\n", i + 1, i + 1);
                printf("\n\n  Digital channels can be set in groups of 8 as\n");
                printf("  either inputs or outputs.\n");
                printf("  Of course you can (for example) set the bottom 8\n");
                printf("  to inputs DIC1 and the top 16 to outputs DOC2 | DOC3\n");
                return -5;
            }
        }
    }
    return 0;
}

int get_ack(int fd)
{
    char buf[3] = {};
    // The acknowledgement is a two-byte line, "a\n" or "f\n". Each read waits one tick and
    // overwrites what an earlier short read left in buf.
    int n = lvRead(fd, buf, 2, ticksFromNow(1));
    if (n < 0) {
        printf("get_ack():  read error\n");
        return -1;
    }
    int retries = 0;
    while (n < 2 && retries < 10000) {
        retries++;
        n = lvRead(fd, buf, 2, ticksFromNow(1));
        if (n < 0) {
            printf("get_ack():  read error\n");
            return -1;
        }
    }
    if (retries > 1000)
        printf("Timeout %d chars in buffer \n", 2);
    // A short answer is terminated where it ends, so the message below prints only what came.
    if (n < 2)
        buf[n > 0 ? n : 0] = '\0';
    if (buf[0] == 'a') {
        printf("Setup OK\n");
        return 0;
    }
    if (buf[0] == 'f') {
        printf("Setup failed\n");
        return -1;
    }
    printf("Unexpected respons: %s\n", buf);
    return -2;
}

int init_lv(lv_box *box)
{
    if (check_setup(box) < 0)
        return -1;
    // For five analog inputs (mask 0x1f) and input groups 1 and 2 (0x30): anaInCount is 5,
    // digInBits is 16, and packetSize is 5 * 2 + 16 / 4 + 2 = 16, the 2 being the lead byte and
    // the newline.
    box->anaInCount = bitsSet(box->anaInMask & 0xff);
    box->digInBits = groupBits(box->digInGroups);
    if (box->digOutGroups > 0)
        box->digOutBits = groupBits(box->digOutGroups);
    if (box->anaOutMask > 0)
        box->anaOutCount = bitsSet(box->anaOutMask & 0x7);
    box->packetSize = box->anaInCount * 2 + box->digInBits / 4 + 2;

    // The analog mask is split over two command bytes: its low nibble joins the baud code and its
    // high nibble joins the input groups. With baud 0x50, mask 0x1f and groups 0x30, a is 0x5f and
    // d is 0x31.
    const int a = (box->baud | (box->anaInMask & 0xf)) & 0xff;
    const int d = (box->digInGroups | ((box->anaInMask >> 4) & 0xf)) & 0xff;
    // The output groups share the input groups' bits, so they sit in the
    // high nibble as they are.
    const int o = ((box->digOutGroups & (LV_DOC1 | LV_DOC2 | LV_DOC3)) | (box->anaOutMask & 0xf)) & 0xff;
    if (box->revMajor == 3) {
        // Revisions 3 and 2.3 send each byte plus 33 so that it stays printable. Revision 2.2
        // sends the bytes raw, which may include zero bytes; that is why lvWrite takes a length.
        const char cmd[4] = {'s', static_cast<char>(a + 33), static_cast<char>(d + 33), static_cast<char>(o + 33)};
        lvWrite(box->fd, cmd, sizeof cmd);
        // Only revision 3 acknowledges its set-up; a refused or missing acknowledgement returns
        // before the speed changes.
        int r = get_ack(box->fd);
        if (r < 0)
            return r;
    } else if (box->revMajor == 2 && box->revMinor == 2) {
        const char cmd[3] = {'R', static_cast<char>(a), static_cast<char>(d)};
        lvWrite(box->fd, cmd, sizeof cmd);
    } else if (box->revMajor == 2 && box->revMinor == 3) {
        const char cmd[3] = {'r', static_cast<char>(a + 33), static_cast<char>(d + 33)};
        lvWrite(box->fd, cmd, sizeof cmd);
    }
    // The speed changes only after the set-up command has gone out at the old speed.
    set_baud(box->fd, box->baud);
    return 0;
}

int w_lv(int fd, const char *text)
{
    // strlen stops at the first zero byte. The packets pack_data builds never contain one, since
    // every byte is a digit plus 33.
    return lvWrite(fd, text, strlen(text));
}

int convert_serial(lv_box *box, const char *packet, int len)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(packet);
    // Decoding never reaches past the smaller of the bytes given and the expected packet size.
    const int size = len < box->packetSize ? len : box->packetSize;
    int at = 1;
    // Digital groups come first, highest group first, as two 4-bit digits each. Byte size - 1 is
    // the newline, so a pair must end at size - 2 or earlier.
    for (int g = 2; g >= 0; g--) {
        if (!(box->digInGroups & (LV_DIC1 << g)))
            continue;
        if (at + 1 > size - 2)
            break;
        box->digIn[g] = (((p[at] - 33) & 0xf) << 4) | ((p[at + 1] - 33) & 0xf);
        at += 2;
    }
    int ch = 0;
    // Analog pairs begin after the digital bytes and fill the channels whose mask bits are set,
    // lowest first. With groups 1 and 2 they start at byte 16 / 4 + 1 = 5.
    for (at = groupBits(box->digInGroups) / 4 + 1; at + 1 <= size - 2; at += 2) {
        while (ch < 8 && !(box->anaInMask & (1 << ch)))
            ch++;
        if (ch >= 8)
            break;
        // Two 6-bit digits give 12 bits, mapped onto -1 to 1: raw 2048 gives 0.0, raw 4095 gives
        // 0.99951, and raw 0 gives -1.0.
        const int v = (((p[at] - 33) & 0x3f) << 6) | ((p[at + 1] - 33) & 0x3f);
        box->anaIn[ch++] = v * 2.0f / 4096.0f - 1.0f;
    }
    return 0;
}

namespace {

// One input packet led by `lead`; the shared steps of r_lv and check_inputs.
int readPacket(lv_box *box, char lead)
{
    countAttempt();
    const int size = box->packetSize;
    // The size check keeps a record with a wrong packetSize from overrunning buf.
    if (size < 2 || size > LV_MAX_PACKET) {
        rs_err.read++;
        printf("%d:  bad packet size\n", size);
        return -1;
    }
    char buf[LV_MAX_PACKET + 1] = {};
    // The box is given as long to answer as it is to identify itself (a
    // packet alone takes 8 ms at 19,200 baud); the retries share that.
    const int64_t deadline = ticksFromNow(kAnswerTicks);
    int n = lvRead(box->fd, buf, size, deadline);
    if (n < 0) {
        rs_err.read++;
        printf(lead == 'B' ? "r_lv():  read error\n" : "Major read error\n");
        return -1;
    }
    int retries = 0;
    // All retries share the one deadline, so a silent box costs 100 ticks in all. Each read starts
    // again at buf[0], so only a single read of the whole line counts.
    while (n < size && retries < 100) {
        // In the output exchange the box may ask for a handshake with a line starting with 'h'. It
        // is answered with "h" and given 10 ticks, and the packet counts as not read.
        if (lead == 'p' && n > 0 && buf[0] == 'h') {
            printf("Handshake requested (%d)\n", retries);
            w_lv(box->fd, "h");
            lv_nap(10);
            return -1;
        }
        retries++;
        n = lvRead(box->fd, buf, size, deadline);
        if (n < 0) {
            rs_err.read++;
            printf(lead == 'B' ? "r_lv():  read error\n" : "Major read error\n");
            return -1;
        }
    }
    if (retries > 25)
        printf(lead == 'B' ? "%d read attempts.  \n" : " %d read attempts.\n", retries);
    buf[n] = '\0';
    // Only a packet of exactly the expected size, with the right lead byte and a final newline, is
    // decoded.
    if (n == size && buf[0] == lead && buf[size - 1] == '\n')
        return convert_serial(box, buf, n);
    if (lead == 'B')
        printf("%d:  %s\n", n, buf);
    else
        printf("Unexpected string :  %s\n", buf);
    rs_err.read++;
    return -1;
}

} // namespace

int r_lv(lv_box *box)
{
    return readPacket(box, 'B');
}

int check_inputs(lv_box *box)
{
    return readPacket(box, 'p');
}

int pack_data(lv_box *box, char *text)
{
    int n = 0;
    text[n++] = 'p';
    // Digital outputs go first, highest group first, as two 4-bit digits; analog outputs 0 to 2
    // follow as two 6-bit digits, each digit plus 33, so a 12-bit 2048 becomes "A!". The longest
    // packet is 1 + 6 + 6 + 1 = 14 bytes, within LV_MAX_PACKET.
    for (int j = 2; j >= 0; j--) {
        if (!(box->digOutGroups & (LV_DOC1 << j)))
            continue;
        text[n++] = static_cast<char>(((box->digOut[j] >> 4) & 0xf) + 33);
        text[n++] = static_cast<char>((box->digOut[j] & 0xf) + 33);
    }
    for (int j = 0; j < 3; j++) {
        if (!(box->anaOutMask & (1 << j)))
            continue;
        text[n++] = static_cast<char>(((box->anaOut[j] >> 6) & 0x3f) + 33);
        text[n++] = static_cast<char>((box->anaOut[j] & 0x3f) + 33);
    }
    text[n++] = '\n';
    text[n] = '\0';
    return n;
}

int send_outputs(lv_box *box)
{
    char text[LV_MAX_PACKET + 1];
    const long len = pack_data(box, text);
    // len counts the newline but not the zero byte, and w_lv writes up to the zero byte, so the
    // two match unless the write fails.
    const int written = w_lv(box->fd, text);
    if (written != len)
        printf("error: write()\nOSErr: %d\tcount:  %ld\n", written, len);
    return written;
}

int close_lv(lv_box *box)
{
    // The board is set back to 19,200 baud before closing, the speed open_lv talks at, so the next
    // opening finds it there.
    box->baud = LV_BAUD_19200;
    init_lv(box);
    if (box->fd >= 0)
        close(box->fd);
    box->fd = -1;
    // The thousands and the units are recombined into the total attempt count.
    printf("\nRead Attempts:  %d\n", rs_err.attempts + 1000 * rs_err.attemptsThousands);
    printf("\nErrors Detected\n");
    printf("Read        Write    \n");
    printf("%5d      %5d     \n", rs_err.read, rs_err.write);
    return 0;
}
