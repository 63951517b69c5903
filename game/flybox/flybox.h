// The Flybox: a serial flight controller (a three-axis stick with a
// trigger, two levers and eight buttons). Finds the box on a serial port,
// sets it up, reads samples (in the caller's thread, or in a reader thread
// bound to one processor) and applies the calibration kept in
// <tmp>/.flybox.cal. The serial line beneath is lvserial.h.
//
// - Where it goes: a library on its own (it needs platform only): lvserial.h
//   is the serial layer (the LV816/LV824 board, C-style flat calls open_lv,
//   init_lv, r_lv, ... on an lv_box record, counters in rs_err), flybox.h the
//   device layer (FlyboxOpen, FlyboxRead, FlyboxClose, calibration, the
//   program-wide settings mp_read_interval, consec_limit, auto_detect,
//   auto_reconnect, nap_time, the applied calibration flybox_cal). Messages
//   go to standard output (system errors through perror), as the box's tools
//   always printed them.
// - Ports: the known ports are "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS0",
//   "/dev/ttyS3" in that order ("/dev/ttyS1" is also open_lv's default); any
//   other (a USB adapter) comes through FBPORT, which, when set, is the only
//   port tried. Without a name and without FBPORT the known ports are tried
//   at once. Each probe prints "Checking Port = '%s'" on standard output
//   (FBPORT's path when set). A port FBPORT or the caller named says why it
//   failed (the system error, the help for a silent box); a known port tried
//   in turn says nothing more (lv_set_quiet while it is probed), so a start
//   without a box prints one line per port. A line that takes no terminal
//   settings (set_baud fails: no terminal) is closed at once, without "T" or
//   a wait. _flyboxKnownPorts is the tests' hook to put paths of their own in
//   place of the known ports. A reconnection probes the port last found (not
//   the "No Flybox found" text a failed probe leaves in the port name).
// - Reader: a thread, bound with pthread_setaffinity_np to the processor
//   given; it reads into its own sample and hands it over under a mutex, and
//   FlyboxRead copies it out under the same mutex, so a caller never sees a
//   half-written sample. FlyboxClose (and a reconnection) stops it and joins
//   it before the line is touched. The game never starts it.
// - FlyboxClose sends the default set-up and closes any descriptor >= 0 (0 is
//   a valid line when standard input was closed). FlyboxOpen on an open box
//   closes it first.
// - Calibration: "<plTmpDir()>/.flybox.cal" (FlyboxCalPath), five big-endian
//   floats (x, y, z, lever 1, lever 2 offsets), 20 bytes. A short file, an
//   unreadable one, or one holding a value that is not a finite number is
//   refused with a message naming it and leaves the calibration as it was.
//   FlyboxSaveCal answers 0 when the file cannot be opened or written whole.
#ifndef FB_FLYBOX_H
#define FB_FLYBOX_H

#include <cstddef>

struct FlyboxSample {
    float x, y, z;      // stick, -1 to 1 (z: twist)
    int trigger;        // 0 or 1
    float lever1, lever2; // 0 to 1
    int buttons[8];     // 0 or 1 each
    int status;         // 0 when the last read succeeded, -1 when it added a read error
    int consecErrors;   // reads in a row that added a read error
};

struct FlyboxCal {
    float xOff, yOff, zOff;
    float unused0;
    float lever1Off, lever2Off;
    float unused[11];
};

// Settings. The reader's nap between reads is
// (int)(mp_read_interval / 20000 + 0.5) ticks of 10 ms, at least 3.
extern float mp_read_interval; // 16667.0
extern int consec_limit;       // 67: consecutive read errors before a reconnection
extern int auto_detect;        // 1: try the known ports when the given one fails
extern int auto_reconnect;     // 0
extern int nap_time;           // ticks
extern FlyboxCal flybox_cal;   // the calibration applied to every sample

enum { FLYBOX_PROP_READ_INTERVAL = 101 };

// 0 when the box is found and set up, else negative. FBPORT, when set,
// names the only port tried. With processor >= 0 a reader thread bound to
// that processor reads the samples; -1 reads in FlyboxRead.
int FlyboxOpen(const char *port, int processor);
// The sample record (one static record, updated by each call).
FlyboxSample *FlyboxRead(void);
void FlyboxClose(void);
int FlyboxStatus(void);
int FlyboxProp(int prop, float value);
float GetFlyboxProp(int prop);
// The port the box was found on, or "No Flybox found".
void GetFlyboxPort(char *buf, size_t size);

// The calibration file: five big-endian floats (x, y, z, lever 1 and
// lever 2 offsets). Load: 0, or -1 with the record unchanged. Save: 1 or 0.
int FlyboxLoadCal(FlyboxCal *cal);
int FlyboxSaveCal(const FlyboxCal *cal);
int FlyboxClearCal(FlyboxCal *cal);
// <tmp>/.flybox.cal
const char *FlyboxCalPath(void);

// Tests put paths of their own in place of the known serial ports, so
// that the search never touches a real one; null puts the real ones back.
void _flyboxKnownPorts(const char *const *ports, int count);

#endif
