// The Flybox's serial line: an LV816 (protocol revision 2) or LV824
// (revision 3) interface board talking short text commands and
// newline-ended packets whose values travel in 4- or 6-bit groups offset
// by 33, so that their bytes are printable.
//
// Every call returns 0 or a positive value on success and a negative value
// on failure (unless it says otherwise), and reports on standard output.
// Bytes from the line are untrusted: decoding never reads past the packet
// size or the bytes received.
//
// - The line: opened with O_NOCTTY (plus O_NONBLOCK for mode 1); set_baud
//   uses tcgetattr/tcsetattr(TCSAFLUSH), IGNBRK|IXON|IXOFF, no output
//   processing, ICANON only (a read returns at most one line),
//   CS8|CREAD|CLOCAL, speeds through cfsetispeed/cfsetospeed for codes
//   0x10-0x50; 0x00, 0x60, 0x70 keep the speed. Set-up bytes are written with
//   their length (revision 2.2 sends raw bytes, which may be zero).
// - Waits are counted in ticks of 10 ms (lv_set_tick is the tests' hook, not
//   an option). Every read first waits with poll for the line; EAGAIN is
//   "nothing came", never a read error. check_rev waits at most 100 ticks for
//   the revision line and reads as soon as it is there. One r_lv or
//   check_inputs waits for the packet as long (100 ticks in all, its hundred
//   retries sharing that deadline): a slow box (a packet alone takes 8 ms at
//   19,200 baud) is read, not counted as an error; only a box that has gone
//   silent costs a frame that second. get_ack waits one tick before each of
//   its 10,000 retries (a box that never acknowledges holds the opening 100
//   s, as the board's protocol says).
// - The revision answer is one 44-byte line (newline last) beginning with the
//   banner LV_BANNER ("Zarvo LV8xx Flight Boxes ", 25 characters, no digit 1
//   so that the year is the first "1..." run), then "(c)1994, Rev " and the
//   revision "M.mnL" at byte 38.
// - Digital output groups use the input groups' bits (0x10, 0x20, 0x40)
//   everywhere: the bit count, check_setup's overlap test, the output packet,
//   and the set-up's third byte, whose high nibble they fill as they are. The
//   game uses no outputs.
// - Untrusted bytes: convert_serial(box, packet, len) reads only the bytes
//   received and never past the packet size; a packet is judged only when
//   exactly the packet size came (a short line after the retries is a read
//   error, never stale bytes of an earlier packet); parse_year stops at the
//   end of its text and after nine digits.
#ifndef FB_LVSERIAL_H
#define FB_LVSERIAL_H

#include <cstddef>

// Group bits of digital inputs and outputs (eight channels each).
enum { LV_DIC1 = 0x10, LV_DIC2 = 0x20, LV_DIC3 = 0x40 };
enum { LV_DOC1 = 0x10, LV_DOC2 = 0x20, LV_DOC3 = 0x40 };

// Baud codes: bits 0x70 of the code; 0x00, 0x60 and 0x70 keep the line's speed.
enum { LV_BAUD_1200 = 0x10, LV_BAUD_2400 = 0x20, LV_BAUD_4800 = 0x30, LV_BAUD_9600 = 0x40, LV_BAUD_19200 = 0x50 };

// The revision answer: a 44-byte line that begins with this 25-character
// banner; the revision is in bytes 38 (major), 40, 41 (minors) and 42 (letter).
#define LV_BANNER "Zarvo LV8xx Flight Boxes "
enum { LV_BANNER_LEN = 25, LV_REV_ANSWER_LEN = 44 };

// Longest input packet: eight analog channels and three digital groups.
enum { LV_MAX_PACKET = 8 * 2 + 3 * 2 + 2 };

struct lv_box {
    int anaInCount;    // analog inputs reported
    int anaInMask;     // bit i: analog input channel i (0 to 7) reported
    int digInBits;     // 0, 8, 16 or 24
    int digInGroups;   // LV_DIC* bits
    int anaOutCount;
    int anaOutMask;    // bits 0 to 2
    int digOutBits;
    int digOutGroups;  // LV_DOC* bits
    float anaIn[8];    // -1 to 1
    int anaOut[3];     // 12-bit values
    int digIn[3];      // one byte each, groups 1 to 3
    int digOut[3];
    int unused;
    int packetSize;    // bytes of one input packet, newline included
    int baud;          // baud code
    char cmd[16];
    int fd;            // the open line, -1 when closed
    int revMajor;      // 2 (LV816) or 3 (LV824)
    int revMinor;
    int revMinor2;
    int revLetter;     // e, f or g on LV824 boards
    int year;
};

// Error counters, cleared by open_lv.
struct lv_errors {
    int write;
    int read;
    int unused1;
    int unused2;
    int attempts;          // read attempts below 1000
    int attemptsThousands; // read attempts in thousands
};
extern lv_errors rs_err;

// mode 1: read and write, non-blocking open; mode 2: read and write. The
// port is FBPORT when set, else `port` when not empty, else /dev/ttyS1; the
// port used is copied back into `port` (of `portSize` bytes). A box that
// does not identify itself leaves the line closed.
int open_lv(lv_box *box, char *port, size_t portSize, int mode);
int init_lv(lv_box *box);
int close_lv(lv_box *box);
int set_baud(int fd, int code);
int check_rev(lv_box *box);
int parse_year(const char *text);
int check_setup(lv_box *box);
int get_ack(int fd);
int w_lv(int fd, const char *text);
int r_lv(lv_box *box);
int check_inputs(lv_box *box);
int send_outputs(lv_box *box);
// `text` holds at least LV_MAX_PACKET bytes; returns the packet's length.
int pack_data(lv_box *box, char *text);
// Decodes `len` bytes of a packet (lead byte first) into the box record.
int convert_serial(lv_box *box, const char *packet, int len);
void no_answer(void);

// Waits on the line are counted in ticks of 10 ms; tests shorten the tick
// (in microseconds) so that a silent box is judged quickly.
void lv_set_tick(int usec);
int lv_tick(void);
// Sleeps `ticks` ticks.
void lv_nap(int ticks);
// While on, a failed open_lv prints nothing (no system error, no help for
// a silent box): the device layer trying ports nobody named.
void lv_set_quiet(int on);

#endif
