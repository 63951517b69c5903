// Audio ports: a queue of samples with a fill level, a fill point to wait
// for, and sample write (playback) or read (capture). Playback takes 24
// significant bits in 32-bit words, interleaved; capture gives 16-bit
// stereo. Sizes and levels count samples, not frames.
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

// The back-end comes from TND_AUDIO, or from here: unset, ALSA's "default"
// else null (logged); alsa:NAME; wav:DIR (DIR/<port name>.wav, carried on
// by a later port of the same format, pauses of 20 ms or more written as
// silence); null; mem (queues a test fills and drains). WAV and null drain
// at the real-time rate, so a writer paced by fill points runs as on a
// device. Overrides TND_AUDIO in this process; null goes back to it.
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
