// The Flybox: a serial flight controller (a three-axis stick with a
// trigger, two levers and eight buttons). Finds the box on a serial port,
// sets it up, reads samples (in the caller's thread, or in a reader thread
// bound to one processor) and applies the calibration kept in
// <tmp>/.flybox.cal. A library on platform alone; the serial line beneath is
// lvserial.h. Messages go to standard output, as the box's tools always
// printed them.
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
// The known ports are ttyS1, ttyS2, ttyS0, ttyS3 in that order, probed
// quietly: a start without a box prints one line a port, and only a port
// named here or by FBPORT says why it failed. The reader hands samples over
// under a mutex, so a caller never sees half of one. On an open box it
// closes the box first.
int FlyboxOpen(const char *port, int processor);
// The sample record (one static record, updated by each call).
FlyboxSample *FlyboxRead(void);
// Stops and joins the reader before the line is touched, sends the default
// set-up and closes any descriptor >= 0 (0 is a line when stdin was closed).
void FlyboxClose(void);
int FlyboxStatus(void);
int FlyboxProp(int prop, float value);
float GetFlyboxProp(int prop);
// The port the box was found on, or "No Flybox found".
void GetFlyboxPort(char *buf, size_t size);

// The calibration file: five big-endian floats (x, y, z, lever 1 and
// lever 2 offsets). Load: 0, or -1 with the record unchanged (a short file
// or a value that is not finite is refused). Save: 1 or 0.
int FlyboxLoadCal(FlyboxCal *cal);
int FlyboxSaveCal(const FlyboxCal *cal);
int FlyboxClearCal(FlyboxCal *cal);
// <tmp>/.flybox.cal
const char *FlyboxCalPath(void);

// Tests put paths of their own in place of the known serial ports, so
// that the search never touches a real one; null puts the real ones back.
void _flyboxKnownPorts(const char *const *ports, int count);

#endif
