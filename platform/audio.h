// Audio ports: a queue of samples with a fill level, a fill point to wait
// for, and sample write (playback) or read (capture).
//
// Playback ports take 24 significant bits in 32-bit words, `channels`
// samples per frame, interleaved; capture ports give 16-bit stereo. Sizes
// and levels count samples, not frames.
//
// The back-end comes from the environment variable TND_AUDIO (or from
// plAudioSelect):
//   unset        ALSA's "default" PCM, else the null back-end (logged);
//   alsa:NAME    that ALSA PCM; failing to open it fails the port;
//   wav:DIR      playback goes to DIR/<port name>.wav; a later opening
//                with the same format carries the file on (after the
//                silence of the time it stood unused, up to a minute), one
//                with another format writes <port name>-N.wav beside it;
//                pauses in the writing of 20 ms or more are written as the
//                silence a device plays then (up to a minute each);
//                capture gives silence;
//   null         playback is discarded; capture gives silence;
//   mem          in-process queues that a test fills and drains.
// The WAV and null back-ends drain at the real-time rate by the monotonic
// clock, so a writer paced by fill points runs as it would on a device.
//
// - Audio ports: playback of 24 significant bits in 32-bit
//   words, capture of 16-bit stereo; fill level, fill point, wait (and
//   plAudioWake), write, read. Back-end from TND_AUDIO (made absolute by the
//   daemon before its daemon step): unset = ALSA "default", else the null
//   back-end with a log line; alsa:NAME; wav:DIR (DIR/tnd-al<index>.wav,
//   RIFF/WAVE PCM 24-bit little-endian, sizes rewritten after every write; a
//   later opening with the same format carries the file on, after the silence
//   of the time since its last write; one of another format writes NAME-N.wav
//   beside it); null; mem (tests). WAV and null drain at the real-time rate
//   by the monotonic clock; a WAV queue that ran dry for 20 ms or more gets
//   that silence written before the next samples (a minute at most), so the
//   file keeps the timing of what was played. A port that opens counts as the
//   audio device of the hardware inventory; the granted rate is the device
//   rate the engine adopts. Port names: "tnd-al<index>" and
//   "tnd-al<index>-in".
#ifndef PL_AUDIO_H
#define PL_AUDIO_H

#include <cstddef>
#include <cstdint>

struct plAudioPort;

// Opens a playback port named `name` (the WAV file's name, without
// ".wav"). The granted rate may differ from `rate` (plAudioRate).
// Null on failure, with plAudioError() saying why.
plAudioPort *plAudioOpenOutput(const char *name, int rate, int channels, int queueSamples);
// Opens a capture port: 16-bit stereo.
plAudioPort *plAudioOpenInput(const char *name, int rate, int queueSamples);
void plAudioClose(plAudioPort *port);

int plAudioRate(const plAudioPort *port);
int plAudioChannels(const plAudioPort *port);
int plAudioQueueSize(const plAudioPort *port);

// Playback: samples still queued. Capture: samples waiting to be read.
int plAudioFilled(plAudioPort *port);
// Playback: the free room, in samples, a wait waits for. Capture: the
// samples a wait waits for.
void plAudioSetFillPoint(plAudioPort *port, int samples);
// Blocks until the fill point is reached (1), until plAudioWake (0), or
// an error (-1).
int plAudioWait(plAudioPort *port);
// Ends a wait in progress (or the next one) early; any thread may call it.
void plAudioWake(plAudioPort *port);

// Writes whole frames; blocks while the queue is full. Returns the samples
// written, or -1.
int plAudioWrite(plAudioPort *port, const int32_t *samples, int n);
// Reads n samples (whole frames); blocks until they are there.
int plAudioRead(plAudioPort *port, int16_t *samples, int n);

// 1 when the selected back-end has a device to open (the null, WAV and
// memory back-ends always do; an explicit ALSA PCM must open).
int plAudioDevicePresent(void);

// Overrides TND_AUDIO in this process; null goes back to the environment.
void plAudioSelect(const char *desc);
const char *plAudioError(void);
// Where the layer's own notes go (a fallback to the null back-end).
void plAudioSetLog(void (*fn)(const char *text));

// ---- memory back-end (tests)
// The newest memory port opened with that name, or null.
plAudioPort *plAudioMemFind(const char *name, int capture);
// Playback: takes up to n queued samples out (into `out` when not null);
// returns how many. Wakes a writer or waiter.
int plAudioMemDrain(plAudioPort *port, int32_t *out, int n);
// Capture: adds samples for a reader.
void plAudioMemFeed(plAudioPort *port, const int16_t *samples, int n);
// Capture ports opened from now on that nobody feeds give silence
// whenever asked (after a nap of a millisecond), as a device would give
// its input; for runs that cannot feed them (the fuzz harness).
void plAudioMemSilentCapture(int on);
// Playback: blocks until at least n samples are queued (1); 0 when
// `timeoutMs` passed first (a bound for a test that would otherwise hang).
int plAudioMemWaitQueued(plAudioPort *port, int n, int timeoutMs);

#endif
