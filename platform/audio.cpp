/*
 * Audio ports behind one interface, with four back-ends chosen by plAudioSelect or the TND_AUDIO
 * variable: an ALSA PCM, a WAV file that records playback, a null sink paced by the monotonic
 * clock, and in-memory queues that other code drains and feeds. openPort resolves the choice and
 * may fall back from the default ALSA device to null; the wait, write and read calls then switch
 * on the port's kind. The clock-paced kinds (WAV, null) model a device queue as a level that
 * advanceClock moves, so callers block as they would on hardware. Any blocking call can be cut
 * short by plAudioWake through the port's eventfd and woken flag, and errors are kept per thread
 * for plAudioError.
 */
#include "audio.h"

#include "monoclock.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// K_WAV is only ever a playback kind: openPort turns a WAV capture port into K_NULL.
enum Kind { K_ALSA, K_WAV, K_NULL, K_MEM };

std::mutex gMutex; // selection, error text, memory port registry
std::string gSelected;
bool gHaveSelected = false;
// Per thread, so plAudioError reports the calling thread's last failure; vsnprintf cuts longer
// messages to 255 characters.
thread_local char tError[256];
// Set by plAudioSetLog without the mutex; while null, notes are formatted and dropped.
void (*gLog)(const char *) = nullptr;

void setError(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(tError, sizeof tError, fmt, ap);
    va_end(ap);
}

void note(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (gLog)
        gLog(buf);
}

// valid is false only for an unrecognised selection, whose text stays in arg for the error
// message; otherwise arg is the ALSA device name or the WAV directory.
struct SinkChoice {
    Kind kind;
    bool fallback; // unset: ALSA default, else null
    std::string arg;
    bool valid;
};

// An explicit plAudioSelect wins over TND_AUDIO, and an empty variable counts as unset. Examples:
// "alsa:hw:0" gives ALSA device "hw:0" with no fallback; "wav:/tmp" gives WAV into "/tmp"; a bare
// "alsa:" or a selected empty string matches no rule and is invalid. Nothing set gives ALSA
// "default" with fallback to null.
SinkChoice currentSink()
{
    std::string s;
    bool set;
    {
        std::lock_guard<std::mutex> g(gMutex);
        set = gHaveSelected;
        s = gSelected;
    }
    if (!set) {
        const char *e = getenv("TND_AUDIO");
        set = e && *e;
        if (set)
            s = e;
    }
    if (!set)
        return {K_ALSA, true, "default", true};
    if (s.compare(0, 5, "alsa:") == 0 && s.size() > 5)
        return {K_ALSA, false, s.substr(5), true};
    if (s.compare(0, 4, "wav:") == 0 && s.size() > 4)
        return {K_WAV, false, s.substr(4), true};
    if (s == "null")
        return {K_NULL, false, "", true};
    if (s == "mem")
        return {K_MEM, false, "", true};
    return {K_NULL, false, s, false};
}

// ALSA writes its own complaints to standard error; ours go through the
// caller's log when they matter.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

// Installs the empty handler once per process, before the first ALSA open made here, whichever
// thread gets there first.
void silenceAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
}

} // namespace

// One struct for every back-end; only the fields of its kind are used. queue, level and fillPoint
// count samples (frames times channels).
struct plAudioPort {
    Kind kind;
    bool capture;
    std::string name;
    int rate = 0, channels = 0, queue = 0;
    // Samples of free room (playback) or of waiting data (capture) that make plAudioWait return; 0
    // until plAudioSetFillPoint sets it.
    int fillPoint = 0;
    // Set together by plAudioWake: the flag tells takeWake whether to drain the descriptor and
    // lets the memory back-end's condition waits see a wake.
    int wakeFd = -1;
    std::atomic<int> woken{0};

    // Clock-paced back-ends (WAV, null): queued playback samples or
    // waiting capture samples, as of lastNs.
    int64_t level = 0;
    uint64_t lastNs = 0;

    // WAV
    int fd = -1;
    // Sample bytes after the 44-byte header; the next write goes at offset 44 + dataBytes. bytes
    // is scratch space for converted samples and silence.
    uint64_t dataBytes = 0;
    std::vector<uint8_t> bytes;
    // When the queue last ran dry, by the monotonic clock; 0 while it
    // holds samples (and before the first write of a new file).
    uint64_t dryNs = 0;

    // ALSA
    snd_pcm_t *pcm = nullptr;
    // Buffer size ALSA granted, in frames; playback fill is this minus the frames available.
    snd_pcm_uframes_t bufFrames = 0;

    // memory
    std::mutex m;
    std::condition_variable cv;
    // out collects written playback samples for plAudioMemDrain; in holds fed capture samples for
    // plAudioRead. Both are guarded by m, and cv is notified on each change.
    std::deque<int32_t> out;
    std::deque<int16_t> in;
    bool silent = false; // capture: silence when nothing was fed
};

namespace {

// Open memory ports, guarded by gMutex.
std::vector<plAudioPort *> gMemPorts;
// Read when a memory capture port opens, so a change affects only ports opened afterwards.
bool gSilentCapture = false;

// The exchange lets one caller consume a wake; the eventfd is then read until empty so the next
// poll does not return at once.
bool takeWake(plAudioPort *p)
{
    if (!p->woken.exchange(0))
        return false;
    uint64_t v;
    while (read(p->wakeFd, &v, sizeof v) > 0) {
    }
    return true;
}

// Sleeps up to `ms` (negative: no limit) on the wake descriptor and any
// extra descriptors; true when woken.
bool napOrWake(plAudioPort *p, int ms, struct pollfd *extra = nullptr, int nextra = 0)
{
    // Slot 0 is the wake descriptor, leaving room for seven extra ones.
    struct pollfd fds[8];
    fds[0] = {p->wakeFd, POLLIN, 0};
    for (int k = 0; k < nextra && k < 7; k++)
        fds[k + 1] = extra[k];
    int r = poll(fds, static_cast<nfds_t>(1 + nextra), ms);
    if (r > 0 && (fds[0].revents & POLLIN))
        return takeWake(p);
    // Hands the extra descriptors' results back to the caller; not done when woken, since that
    // path returned above.
    if (nextra && extra)
        for (int k = 0; k < nextra && k < 7; k++)
            extra[k].revents = fds[k + 1].revents;
    return false;
}

// Moves a clock-paced queue to now: playback drains, capture fills.
void advanceClock(plAudioPort *p)
{
    uint64_t now = plMonotonicNs();
    // An empty playback queue has nothing to drain: the clock restarts at now so idle time is not
    // charged against later writes.
    if (!p->capture && p->level <= 0) {
        p->level = 0;
        p->lastNs = now;
        return;
    }
    // Whole frames only; lastNs moves by exactly the time those frames take, keeping the remainder
    // for next time. Example: at 48000 Hz, 1.5 ms elapsed gives 72 frames and lastNs advances 1.5
    // ms; 10 µs gives 0 frames and nothing changes.
    uint64_t frames = (now - p->lastNs) * static_cast<uint64_t>(p->rate) / 1000000000u;
    if (!frames)
        return;
    int64_t samples = static_cast<int64_t>(frames) * p->channels;
    const uint64_t before = p->lastNs;
    p->lastNs += frames * 1000000000u / static_cast<uint64_t>(p->rate);
    if (p->capture) {
        // Capture levels stop at the queue size, however long nobody reads.
        p->level += samples;
        if (p->level > p->queue)
            p->level = p->queue;
    } else if (samples >= p->level) {
        // The device played its last queued frame at this moment.
        p->dryNs = before + static_cast<uint64_t>(p->level / p->channels) * 1000000000u /
                                   static_cast<uint64_t>(p->rate);
        p->level = 0;
        p->lastNs = now;
    } else {
        p->level -= samples;
    }
}

// Milliseconds until a clock-paced queue has moved by `samples`.
int msFor(const plAudioPort *p, int64_t samples)
{
    // Rounds up to whole frames and whole milliseconds, with a floor of 1 ms so a poll never gets
    // timeout 0. Example: 100 stereo samples at 48000 Hz are 50 frames, 1.04 ms, giving 2.
    int64_t frames = (samples + p->channels - 1) / p->channels;
    int64_t ms = (frames * 1000 + p->rate - 1) / p->rate;
    return ms < 1 ? 1 : static_cast<int>(ms);
}

void putLE16(uint8_t *b, uint32_t v)
{
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

void putLE32(uint8_t *b, uint32_t v)
{
    putLE16(b, v);
    putLE16(b + 2, v >> 16);
}

// RIFF/WAVE, PCM, 24-bit little-endian samples.
bool writeWavHeader(plAudioPort *p)
{
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    // Sizes start at an empty data chunk (RIFF size 36, data size 0); updateWavSizes rewrites
    // them. Byte rate and block align count 3 bytes per sample.
    putLE32(h + 4, 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    putLE32(h + 16, 16);
    putLE16(h + 20, 1);
    putLE16(h + 22, static_cast<uint32_t>(p->channels));
    putLE32(h + 24, static_cast<uint32_t>(p->rate));
    putLE32(h + 28, static_cast<uint32_t>(p->rate * p->channels * 3));
    putLE16(h + 32, static_cast<uint32_t>(p->channels * 3));
    putLE16(h + 34, 24);
    memcpy(h + 36, "data", 4);
    putLE32(h + 40, 0);
    return pwrite(p->fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
}

// The sizes go in after every write, so the file reads as a whole WAV
// file at any moment, even when its writer is killed.
void updateWavSizes(plAudioPort *p)
{
    uint64_t data = p->dataBytes;
    // The 32-bit size fields cannot hold more, so past the limit the data size stays at the
    // largest whole number of frames that fits with the 36 header bytes, while samples keep being
    // appended.
    if (data > 0xFFFFFFFFull - 36)
        data = (0xFFFFFFFFull - 36) / (3u * static_cast<unsigned>(p->channels)) * 3u *
               static_cast<unsigned>(p->channels);
    uint8_t b[4];
    putLE32(b, static_cast<uint32_t>(data + 36));
    (void)!pwrite(p->fd, b, 4, 4);
    putLE32(b, static_cast<uint32_t>(data));
    (void)!pwrite(p->fd, b, 4, 40);
}

uint32_t getLE32(const uint8_t *b)
{
    return b[0] | b[1] << 8 | static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// An existing file this layer wrote with the port's format: its data
// bytes (whole frames that are really there), else -1.
int64_t wavDataOf(int fd, const plAudioPort *p)
{
    uint8_t h[44];
    struct stat st;
    // Not a regular file, shorter than a header or unreadable: treated as another format.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 44 || pread(fd, h, 44, 0) != 44)
        return -1;
    // The fields that depend on the port's format must match; byte rate and block align are not
    // compared.
    if (memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVEfmt ", 8) != 0 || getLE32(h + 16) != 16 ||
        (h[20] | h[21] << 8) != 1 || (h[22] | h[23] << 8) != p->channels ||
        getLE32(h + 24) != static_cast<uint32_t>(p->rate) || (h[34] | h[35] << 8) != 24 ||
        memcmp(h + 36, "data", 4) != 0)
        return -1;
    const uint64_t frame = 3u * static_cast<unsigned>(p->channels);
    // The header's data size counts only up to what the file holds and is cut to whole frames.
    // Example: stereo (6-byte frames), header 1000, file of 44 + 995 bytes: 995 becomes 990.
    uint64_t data = std::min<uint64_t>(getLE32(h + 40), static_cast<uint64_t>(st.st_size) - 44);
    return static_cast<int64_t>(data / frame * frame);
}

// The WAV file of a playback port. A file of the same format is carried
// on (an engine that restarts goes on where it stopped, after the silence
// of its absence); one of another format is kept, and the port writes to
// the first free numbered name beside it ("NAME-1.wav", ...).
bool openWav(plAudioPort *p, const std::string &dir)
{
    // Tries NAME.wav, then NAME-1.wav up to NAME-999.wav; an open error ends the search at once
    // instead of trying the next name.
    for (int k = 0; k < 1000; k++) {
        const std::string path = dir + "/" + p->name + (k ? "-" + std::to_string(k) : std::string()) + ".wav";
        p->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (p->fd < 0) {
            setError("cannot write %s: %s", path.c_str(), strerror(errno));
            return false;
        }
        struct stat st;
        // A new or empty file gets a fresh header and dryNs stays 0, so it starts without leading
        // silence.
        if (fstat(p->fd, &st) == 0 && st.st_size == 0) {
            if (writeWavHeader(p))
                return true;
            setError("cannot write %s: %s", path.c_str(), strerror(errno));
            return false;
        }
        const int64_t data = wavDataOf(p->fd, p);
        // Truncating to the header plus whole data frames drops any partial frame or trailing
        // bytes before appending.
        if (data >= 0 && ftruncate(p->fd, static_cast<off_t>(44 + data)) == 0) {
            p->dataBytes = static_cast<uint64_t>(data);
            updateWavSizes(p);
            // The time since its last write passed in silence.
            struct timespec wall;
            clock_gettime(CLOCK_REALTIME, &wall);
            const int64_t ago = (static_cast<int64_t>(wall.tv_sec) - static_cast<int64_t>(st.st_mtim.tv_sec)) *
                                    1000000000 +
                                (wall.tv_nsec - st.st_mtim.tv_nsec);
            const uint64_t now = plMonotonicNs();
            if (ago > 0 && static_cast<uint64_t>(ago) < now)
                p->dryNs = now - static_cast<uint64_t>(ago);
            return true;
        }
        // Another format: the file is left as it is and the next name is tried.
        close(p->fd);
        p->fd = -1;
    }
    setError("no free WAV file name for %s in %s", p->name.c_str(), dir.c_str());
    return false;
}

// Silence for the time the queue stood empty, as a device plays it: the
// file keeps the timing of what was written. Pauses shorter than a device
// takes to start are not written, and long ones are shortened.
bool writeWavSilence(plAudioPort *p, uint64_t now)
{
    constexpr uint64_t kShortest = 20000000u;  // 20 ms
    constexpr uint64_t kLongest = 60000000000u; // one minute
    // Nothing to pad when the queue never ran dry or the gap is under 20 ms.
    if (!p->dryNs || now <= p->dryNs || now - p->dryNs < kShortest)
        return true;
    // Example: a 2 s gap at 48000 Hz stereo is 96000 frames, 576000 zero bytes, written in one
    // pass because the buffer holds up to 1 MiB.
    const uint64_t ns = std::min(now - p->dryNs, kLongest);
    uint64_t bytes = ns * static_cast<uint64_t>(p->rate) / 1000000000u * 3u * static_cast<unsigned>(p->channels);
    p->bytes.assign(std::min<uint64_t>(bytes, 1u << 20), 0);
    while (bytes > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, p->bytes.size()));
        if (pwrite(p->fd, p->bytes.data(), n, static_cast<off_t>(44 + p->dataBytes)) != static_cast<ssize_t>(n))
            return false;
        p->dataBytes += n;
        bytes -= n;
    }
    return true;
}

// Opens the PCM in blocking mode with interleaved access, S16_LE for capture and S24_LE for
// playback, asking for the port's rate and a buffer of queue / channels frames. Each step's name
// goes into the error text. ALSA may grant other values, so the port's rate and queue are
// overwritten with what it chose.
bool openAlsa(plAudioPort *p, const std::string &dev)
{
    silenceAlsa();
    snd_pcm_stream_t dir = p->capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int err = snd_pcm_open(&p->pcm, dev.c_str(), dir, 0);
    if (err < 0) {
        setError("cannot open ALSA PCM \"%s\": %s", dev.c_str(), snd_strerror(err));
        p->pcm = nullptr;
        return false;
    }
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = static_cast<unsigned>(p->rate);
    snd_pcm_uframes_t frames = static_cast<snd_pcm_uframes_t>(p->queue / p->channels);
    const char *step = "hw_params_any";
    if ((err = snd_pcm_hw_params_any(p->pcm, hw)) < 0)
        goto fail;
    step = "access";
    if ((err = snd_pcm_hw_params_set_access(p->pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        goto fail;
    step = "format";
    if ((err = snd_pcm_hw_params_set_format(p->pcm, hw, p->capture ? SND_PCM_FORMAT_S16_LE
                                                                    : SND_PCM_FORMAT_S24_LE)) < 0)
        goto fail;
    step = "channels";
    if ((err = snd_pcm_hw_params_set_channels(p->pcm, hw, static_cast<unsigned>(p->channels))) < 0)
        goto fail;
    step = "rate";
    if ((err = snd_pcm_hw_params_set_rate_near(p->pcm, hw, &rate, nullptr)) < 0)
        goto fail;
    step = "buffer size";
    if ((err = snd_pcm_hw_params_set_buffer_size_near(p->pcm, hw, &frames)) < 0)
        goto fail;
    step = "hw_params";
    if ((err = snd_pcm_hw_params(p->pcm, hw)) < 0)
        goto fail;
    snd_pcm_hw_params_get_buffer_size(hw, &p->bufFrames);
    p->rate = static_cast<int>(rate);
    p->queue = static_cast<int>(p->bufFrames) * p->channels;
    return true;
fail:
    setError("ALSA PCM \"%s\": %s: %s", dev.c_str(), step, snd_strerror(err));
    snd_pcm_close(p->pcm);
    p->pcm = nullptr;
    return false;
}

// The poll descriptors signal once fillPoint worth of frames (at least one) is available; playback
// starts only when that many frames are queued, capture on its first frame. Failures leave the
// current software parameters in place.
void alsaFillPoint(plAudioPort *p)
{
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(p->pcm, sw) < 0)
        return;
    snd_pcm_uframes_t avail = static_cast<snd_pcm_uframes_t>(p->fillPoint / p->channels);
    if (avail < 1)
        avail = 1;
    snd_pcm_sw_params_set_avail_min(p->pcm, sw, avail);
    snd_pcm_sw_params_set_start_threshold(p->pcm, sw, p->capture ? 1 : avail);
    snd_pcm_sw_params(p->pcm, sw);
}

snd_pcm_sframes_t alsaAvail(plAudioPort *p)
{
    snd_pcm_sframes_t a = snd_pcm_avail_update(p->pcm);
    if (a < 0) {
        // An underrun while nothing was written (the mixer slept) or an
        // overrun of an unread capture: start again from an empty queue.
        if (snd_pcm_recover(p->pcm, static_cast<int>(a), 1) < 0)
            return -1;
        // A recovered capture stream is restarted here; playback restarts through its start
        // threshold on later writes.
        if (p->capture)
            snd_pcm_start(p->pcm);
        a = snd_pcm_avail_update(p->pcm);
    }
    return a;
}

// On any failure the descriptors opened so far are closed and the port deleted, with the reason in
// tError.
plAudioPort *openPort(const char *name, int rate, int channels, int queue, bool capture)
{
    if (rate <= 0 || channels <= 0 || queue < channels) {
        setError("bad audio port settings (rate %d, %d channels, queue %d)", rate, channels, queue);
        return nullptr;
    }
    SinkChoice s = currentSink();
    if (!s.valid) {
        setError("unknown TND_AUDIO value \"%s\"", s.arg.c_str());
        return nullptr;
    }
    plAudioPort *p = new plAudioPort;
    p->kind = s.kind;
    p->capture = capture;
    p->name = name ? name : "audio";
    p->rate = rate;
    p->channels = channels;
    // Rounded down to whole frames: 1001 stereo samples become 1000.
    p->queue = queue / channels * channels;
    p->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (p->wakeFd < 0) {
        setError("eventfd: %s", strerror(errno));
        delete p;
        return nullptr;
    }
    p->lastNs = plMonotonicNs();

    // Only the implicit default device falls back to null, with a note; a named ALSA device that
    // fails to open fails the call.
    if (p->kind == K_ALSA && !openAlsa(p, s.arg)) {
        if (!s.fallback) {
            close(p->wakeFd);
            delete p;
            return nullptr;
        }
        note("no ALSA device (%s); %s goes to the null audio back-end", tError, p->name.c_str());
        p->kind = K_NULL;
    }
    if (p->kind == K_WAV && capture)
        p->kind = K_NULL;
    if (p->kind == K_WAV && !openWav(p, s.arg)) {
        if (p->fd >= 0)
            close(p->fd);
        close(p->wakeFd);
        delete p;
        return nullptr;
    }
    if (p->kind == K_MEM) {
        std::lock_guard<std::mutex> g(gMutex);
        gMemPorts.push_back(p);
        // Whether capture is silent is decided once, here.
        p->silent = capture && gSilentCapture;
    }
    return p;
}

} // namespace

plAudioPort *plAudioOpenOutput(const char *name, int rate, int channels, int queueSamples)
{
    return openPort(name, rate, channels, queueSamples, false);
}

plAudioPort *plAudioOpenInput(const char *name, int rate, int queueSamples)
{
    // Capture ports always have two channels of 16-bit samples; ALSA capture starts at once so
    // data gathers before the first read.
    plAudioPort *p = openPort(name, rate, 2, queueSamples, true);
    if (p && p->kind == K_ALSA)
        snd_pcm_start(p->pcm);
    return p;
}

void plAudioClose(plAudioPort *p)
{
    if (!p)
        return;
    // A memory port leaves the registry under gMutex before it is deleted. ALSA playback still
    // queued is dropped, not played out.
    if (p->kind == K_MEM) {
        std::lock_guard<std::mutex> g(gMutex);
        for (auto it = gMemPorts.begin(); it != gMemPorts.end(); ++it)
            if (*it == p) {
                gMemPorts.erase(it);
                break;
            }
    }
    if (p->pcm) {
        if (!p->capture)
            snd_pcm_drop(p->pcm);
        snd_pcm_close(p->pcm);
    }
    if (p->fd >= 0)
        close(p->fd);
    close(p->wakeFd);
    delete p;
}

// A null port gives rate -1 and 0 channels and queue.
int plAudioRate(const plAudioPort *p) { return p ? p->rate : -1; }
int plAudioChannels(const plAudioPort *p) { return p ? p->channels : 0; }
int plAudioQueueSize(const plAudioPort *p) { return p ? p->queue : 0; }

// ALSA playback reports buffer minus available frames, and 0 when recovery fails; memory ports
// report the deque length; clock-paced ports the level after advancing.
int plAudioFilled(plAudioPort *p)
{
    switch (p->kind) {
    case K_ALSA: {
        snd_pcm_sframes_t a = alsaAvail(p);
        if (a < 0)
            return 0;
        if (p->capture)
            return static_cast<int>(a) * p->channels;
        snd_pcm_sframes_t q = static_cast<snd_pcm_sframes_t>(p->bufFrames) - a;
        return q < 0 ? 0 : static_cast<int>(q) * p->channels;
    }
    case K_MEM: {
        std::lock_guard<std::mutex> g(p->m);
        return static_cast<int>(p->capture ? p->in.size() : p->out.size());
    }
    default:
        advanceClock(p);
        return static_cast<int>(p->level);
    }
}

void plAudioSetFillPoint(plAudioPort *p, int samples)
{
    // Example: stereo with queue 1000: 0 becomes 2 and 5000 becomes 1000.
    if (samples < p->channels)
        samples = p->channels;
    if (samples > p->queue)
        samples = p->queue;
    p->fillPoint = samples;
    if (p->kind == K_ALSA)
        alsaFillPoint(p);
}

namespace {

bool reached(plAudioPort *p, int filled)
{
    // Capture: enough data waiting. Playback: enough free room.
    return p->capture ? filled >= p->fillPoint : p->queue - filled >= p->fillPoint;
}

} // namespace

// 1 when the fill point is reached, 0 when woken by plAudioWake, -1 on an ALSA error. It loops
// because a poll can end by its timeout (1 s for ALSA) or by device activity short of the fill
// point.
int plAudioWait(plAudioPort *p)
{
    for (;;) {
        if (takeWake(p))
            return 0;
        switch (p->kind) {
        case K_MEM: {
            // A silent memory capture port does not wait for feeds, because plAudioRead makes up
            // the silence; it naps 1 ms per call instead.
            if (p->silent)
                return napOrWake(p, 1) ? 0 : 1;
            std::unique_lock<std::mutex> g(p->m);
            // cv is notified by feeds, drains, writes and wakes, so the predicate checks the flag
            // as well as the fill.
            p->cv.wait(g, [p] {
                int filled = static_cast<int>(p->capture ? p->in.size() : p->out.size());
                return p->woken.load() || reached(p, filled);
            });
            g.unlock();
            // Consuming the wake here keeps the next call from returning at once.
            if (takeWake(p))
                return 0;
            return 1;
        }
        case K_ALSA: {
            snd_pcm_sframes_t a = alsaAvail(p);
            if (a < 0)
                return -1;
            int filled = p->capture ? static_cast<int>(a) * p->channels
                                    : (static_cast<int>(p->bufFrames) - static_cast<int>(a)) * p->channels;
            if (reached(p, filled))
                return 1;
            struct pollfd fds[6];
            int n = snd_pcm_poll_descriptors(p->pcm, fds, 6);
            if (n < 0)
                return -1;
            if (napOrWake(p, 1000, fds, n))
                return 0;
            break;
        }
        default: {
            advanceClock(p);
            // How far the level is from the fill point; the nap lasts as long as the clock takes
            // to move it that far.
            int64_t missing = p->capture ? p->fillPoint - p->level
                                         : p->fillPoint - (p->queue - p->level);
            if (missing <= 0)
                return 1;
            if (napOrWake(p, msFor(p, missing)))
                return 0;
            break;
        }
        }
    }
}

void plAudioWake(plAudioPort *p)
{
    if (!p)
        return;
    // The flag is set before the eventfd is written so a poller woken by it finds the flag;
    // notifying under m reaches memory waits whose predicates read the flag. The wake stays
    // pending until a wait consumes it.
    p->woken.store(1);
    uint64_t one = 1;
    (void)!write(p->wakeFd, &one, sizeof one);
    std::lock_guard<std::mutex> g(p->m);
    p->cv.notify_all();
}

int plAudioWrite(plAudioPort *p, const int32_t *samples, int n)
{
    if (!p || p->capture || n < 0)
        return -1;
    // n is cut to whole frames; the result is the samples accepted, or -1.
    n = n / p->channels * p->channels;
    switch (p->kind) {
    case K_ALSA: {
        int done = 0;
        while (done < n) {
            snd_pcm_sframes_t w = snd_pcm_writei(p->pcm, samples + done,
                                                 static_cast<snd_pcm_uframes_t>((n - done) / p->channels));
            // -EAGAIN retries at once; other errors go through snd_pcm_recover and the write is
            // retried, and if recovery fails the samples written so far are returned, or -1 when
            // none were.
            if (w == -EAGAIN)
                continue;
            if (w < 0) {
                if (snd_pcm_recover(p->pcm, static_cast<int>(w), 1) < 0)
                    return done ? done : -1;
                continue;
            }
            done += static_cast<int>(w) * p->channels;
        }
        return n;
    }
    case K_MEM: {
        std::unique_lock<std::mutex> g(p->m);
        // Blocks until all n fit or a wake is pending, then appends all n either way.
        p->cv.wait(g, [&] { return p->out.size() + static_cast<size_t>(n) <= static_cast<size_t>(p->queue) ||
                                   p->woken.load(); });
        p->out.insert(p->out.end(), samples, samples + n);
        p->cv.notify_all();
        return n;
    }
    default:
        break;
    }
    // Clock-paced: wait for room as a device would, then count the samples
    // as queued (and, for WAV, store them).
    for (;;) {
        advanceClock(p);
        int64_t over = p->level + n - p->queue;
        // Sleeps until the overflow would have drained; a wake ends the wait and the samples are
        // counted anyway, so level can pass queue.
        if (over <= 0 || napOrWake(p, msFor(p, over)))
            break;
    }
    const uint64_t now = plMonotonicNs();
    // Writing into an empty queue: the clock restarts at now, and a WAV file first gets the
    // silence since it ran dry.
    if (p->level <= 0) {
        p->lastNs = now;
        if (p->kind == K_WAV && !writeWavSilence(p, now))
            return -1;
    }
    p->dryNs = 0;
    p->level += n;
    if (p->kind == K_WAV) {
        p->bytes.resize(static_cast<size_t>(n) * 3);
        // Each int32 sample keeps its low 24 bits, little-endian, matching the header's 24-bit
        // format.
        for (int k = 0; k < n; k++) {
            uint32_t v = static_cast<uint32_t>(samples[k]);
            p->bytes[3 * k] = static_cast<uint8_t>(v);
            p->bytes[3 * k + 1] = static_cast<uint8_t>(v >> 8);
            p->bytes[3 * k + 2] = static_cast<uint8_t>(v >> 16);
        }
        ssize_t w = pwrite(p->fd, p->bytes.data(), p->bytes.size(), static_cast<off_t>(44 + p->dataBytes));
        if (w != static_cast<ssize_t>(p->bytes.size()))
            return -1;
        p->dataBytes += p->bytes.size();
        updateWavSizes(p);
    }
    return n;
}

int plAudioRead(plAudioPort *p, int16_t *samples, int n)
{
    if (!p || !p->capture || n < 0)
        return -1;
    // Rounded down to whole stereo frames; the result is n, or -1.
    n = n / 2 * 2;
    switch (p->kind) {
    case K_ALSA: {
        int done = 0;
        while (done < n) {
            snd_pcm_sframes_t r = snd_pcm_readi(p->pcm, samples + done,
                                                static_cast<snd_pcm_uframes_t>((n - done) / 2));
            if (r == -EAGAIN)
                continue;
            if (r < 0) {
                if (snd_pcm_recover(p->pcm, static_cast<int>(r), 1) < 0)
                    return done ? done : -1;
                // After an overrun recovery the capture stream must be started again before
                // reading.
                snd_pcm_start(p->pcm);
                continue;
            }
            done += static_cast<int>(r) * 2;
        }
        return n;
    }
    case K_MEM: {
        std::unique_lock<std::mutex> g(p->m);
        // A silent port pads with zeros up to n so the wait below returns at once; fed samples
        // still come first.
        if (p->silent && p->in.size() < static_cast<size_t>(n))
            p->in.insert(p->in.end(), static_cast<size_t>(n) - p->in.size(), 0);
        p->cv.wait(g, [&] { return p->in.size() >= static_cast<size_t>(n) || p->woken.load(); });
        int k = 0;
        for (; k < n && !p->in.empty(); k++) {
            samples[k] = p->in.front();
            p->in.pop_front();
        }
        // A wake can end the wait short; the rest is zero-filled and n is still returned.
        for (; k < n; k++)
            samples[k] = 0;
        return n;
    }
    default:
        // Clock-paced capture waits until n samples have gathered or a wake comes, returns zeros,
        // and lowers the level by n, not below 0.
        for (;;) {
            advanceClock(p);
            if (p->level >= n || napOrWake(p, msFor(p, n - p->level)))
                break;
        }
        memset(samples, 0, sizeof(int16_t) * static_cast<size_t>(n));
        p->level = p->level > n ? p->level - n : 0;
        return n;
    }
}

int plAudioDevicePresent(void)
{
    SinkChoice s = currentSink();
    if (!s.valid) {
        setError("unknown TND_AUDIO value \"%s\"", s.arg.c_str());
        return 0;
    }
    // 1 for any non-ALSA choice and for the default device, which falls back to null; a named ALSA
    // device is tried with a nonblocking open and closed at once.
    if (s.kind != K_ALSA || s.fallback)
        return 1;
    silenceAlsa();
    snd_pcm_t *pcm;
    int err = snd_pcm_open(&pcm, s.arg.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        setError("cannot open ALSA PCM \"%s\": %s", s.arg.c_str(), snd_strerror(err));
        return 0;
    }
    snd_pcm_close(pcm);
    return 1;
}

void plAudioSelect(const char *desc)
{
    std::lock_guard<std::mutex> g(gMutex);
    // Null returns control to TND_AUDIO; the choice affects only ports opened afterwards.
    gHaveSelected = desc != nullptr;
    gSelected = desc ? desc : "";
}

const char *plAudioError(void) { return tError; }

void plAudioSetLog(void (*fn)(const char *)) { gLog = fn; }

plAudioPort *plAudioMemFind(const char *name, int capture)
{
    std::lock_guard<std::mutex> g(gMutex);
    // Searches newest first, so a reused name finds the latest port.
    for (auto it = gMemPorts.rbegin(); it != gMemPorts.rend(); ++it)
        if ((*it)->name == name && (*it)->capture == (capture != 0))
            return *it;
    return nullptr;
}

// Removes up to n playback samples, oldest first, copying them when out is given; the notify lets
// a blocked plAudioWrite or plAudioWait see the new room.
int plAudioMemDrain(plAudioPort *p, int32_t *out, int n)
{
    std::lock_guard<std::mutex> g(p->m);
    int k = 0;
    for (; k < n && !p->out.empty(); k++) {
        if (out)
            out[k] = p->out.front();
        p->out.pop_front();
    }
    p->cv.notify_all();
    return k;
}

void plAudioMemFeed(plAudioPort *p, const int16_t *samples, int n)
{
    std::lock_guard<std::mutex> g(p->m);
    p->in.insert(p->in.end(), samples, samples + n);
    p->cv.notify_all();
}

void plAudioMemSilentCapture(int on)
{
    std::lock_guard<std::mutex> g(gMutex);
    gSilentCapture = on != 0;
}

// 1 once at least n samples wait to be drained, 0 on timeout; wakes are not consulted.
int plAudioMemWaitQueued(plAudioPort *p, int n, int timeoutMs)
{
    std::unique_lock<std::mutex> g(p->m);
    return p->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                          [&] { return p->out.size() >= static_cast<size_t>(n); })
               ? 1
               : 0;
}
