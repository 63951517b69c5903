// The Flybox's serial line: an LV816 (protocol revision 2) or LV824
// (revision 3) interface board talking short text commands and
// newline-ended packets whose values travel in 4- or 6-bit groups offset
// by 33, so that their bytes are printable.
//
// Every call returns 0 or a positive value on success and a negative value
// on failure (unless it says otherwise), and reports on standard output.
// Bytes from the line are untrusted: decoding never reads past the packet
// size or the bytes received, and a packet is judged only when exactly its
// size came. Waits are counted in ticks of 10 ms and every read polls first:
// EAGAIN is "nothing came", never an error.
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
// Canonical input (a read returns at most one line), 8 bits, no output
// processing; codes 0x10-0x50 set the speed, 0x00, 0x60, 0x70 keep it.
int set_baud(int fd, int code);
int check_rev(lv_box *box);
int parse_year(const char *text);
int check_setup(lv_box *box);
// One tick before each of 10,000 tries: a box that never acknowledges
// holds the opening 100 s, as the board's protocol says.
int get_ack(int fd);
int w_lv(int fd, const char *text);
// r_lv, check_inputs and check_rev wait at most 100 ticks in all: a slow
// box (8 ms a packet at 19,200 baud) is read, only a silent one costs a frame.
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
