// Waves: mono signed 16-bit sounds held by the client. Samples live in an
// unlinked temporary file and move through a staging area in chunks, when
// a file is read or written and when a wave goes to or comes from an
// engine's wave slot. Files are read through the audio-file library, or
// as the older headered format, and written as AIFF-C.
#include "tnimage.h"
#include "tnkit.h"
#include "tnpkt.h"

#include "endian.h"

#include <audiofile.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Keeps the client's waves: each has header fields in its object and mono 16-bit samples in its
// own temporary file, reached by channel and frame offset. Loaders check a file, set the header
// under the imaging lock, then stream samples through one shared staging vector. Two bit sets
// track change: in both modified and flush, bit 1 means the header and bit 2 the samples. Setters
// raise bits; loading and saving clear modified; tnMapWavToSE picks an engine slot and a flush
// value; tnFlushWavToSE sends the flagged parts and clears them; tnUploadWavFromSE copies a slot
// back.
s_tnList *waves;
// The name field of the last headered file loaded, at most 80 characters, read back by
// _tnGetOldHdrName.
char oldHdrName[81];

// Frames per staging transfer: 262144 samples of two bytes, 512 KiB.
constexpr int kChunk = 262144;
constexpr int kOldHeader = 240;
constexpr int kMaxRate = 48000;

s_tnWav *wv(void *o)
{
    return _tnAs<s_tnWav, TN_CLASS_WAV>(o);
}

// One staging area for every transfer, so samples never sit in memory
// whole.
std::vector<int16_t> &staging()
{
    // Made on first use and shared by every transfer, so no two transfers may overlap.
    static std::vector<int16_t> s(kChunk);
    return s;
}

int hostOrder()
{
    const uint16_t one = 1;
    uint8_t b;
    // The first byte of the value 1 is nonzero only on a little-endian host.
    memcpy(&b, &one, 1);
    return b ? AF_BYTEORDER_LITTLEENDIAN : AF_BYTEORDER_BIGENDIAN;
}

void headerChanged(s_tnWav *w)
{
    w->modified |= 1;
    w->flush |= 1;
}

// Frames of the wave and of its sample buffer; a loop that no longer fits
// is dropped.
void setFrames(s_tnWav *w, int frames)
{
    // Negative or unchanged counts are ignored. Shrinking to 1000 frames with a loop ending at
    // 1200 resets the loop to none over 0 to 1000.
    if (frames < 0 || frames == w->frames)
        return;
    _tnSetWavBuf(w->buf, frames, w->format, w->channels);
    if (frames > 0 && w->buf->frames != frames)
        tnNotify(TN_WARN, 0, "TN: No sample storage for wave <%s>.", w->common.name);
    w->frames = frames;
    if (w->loopEnd > frames || w->loopBegin > w->loopEnd) {
        w->loopType = 0;
        w->loopBegin = 0;
        w->loopEnd = frames;
    }
    headerChanged(w);
}

void setLoopType(s_tnWav *w, int type)
{
    // Only 0 (none) and 1 (forward) are accepted.
    if ((type == 0 || type == 1) && type != w->loopType) {
        w->loopType = type;
        headerChanged(w);
    }
}

void setRate(s_tnWav *w, int rate)
{
    if (rate >= 1 && rate <= kMaxRate && rate != w->rate) {
        w->rate = rate;
        headerChanged(w);
    }
}

// Loop points a file gives: outside the frames, or begin not before end,
// the loop is dropped.
void fileLoop(s_tnWav *w, int type, long long begin, long long end)
{
    // A file loop from 10 to 10, or one ending past the frames, becomes no loop over the whole
    // wave.
    if (begin < 0 || end > w->frames || begin >= end) {
        type = 0;
        begin = 0;
        end = w->frames;
    }
    setLoopType(w, type);
    tnWavLoopPts(w, 0, static_cast<int>(begin), static_cast<int>(end));
}

// The checks every reader makes before a header enters the wave.
bool headerOk(const s_tnWav *w, const char *path, long long frames, long long rate, long long bytesPerFrame,
              long long fileBytes)
{
    if (rate < 1 || rate > kMaxRate) {
        tnNotify(TN_WARN, 0, "TN: Wave file <%s> has a sample rate of %lld; 1 to 48000 can be played.", path, rate);
        return false;
    }
    // The frames must fit in what the file holds: 1000 stereo frames at 4 bytes each need 4000
    // bytes.
    if (frames < 0 || frames > INT32_MAX || frames * bytesPerFrame > fileBytes) {
        tnNotify(TN_WARN, 0, "TN: Wave file <%s> claims %lld frames, more than it holds.", path, frames);
        return false;
    }
    (void)w;
    return true;
}

// The library walks a container's chunks up to the size its header
// declares, and a header or chunk that claims more than the file holds
// keeps it reading at the end for ever: such a file never reaches it.
bool containerFits(int fd, long long size)
{
    uint8_t h[12];
    if (size < 12 || pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
        return false;
    // The older sound format: data must start at or after byte 24 and end inside the file, unless
    // its size reads 0xffffffff.
    if (memcmp(h, ".snd", 4) == 0) {
        const long long offset = plGetBE32(h + 4), bytes = plGetBE32(h + 8);
        return offset >= 24 && offset <= size && (bytes == 0xffffffffLL || offset + bytes <= size);
    }
    const bool riff = memcmp(h, "RIFF", 4) == 0;
    if (!riff && memcmp(h, "FORM", 4) != 0)
        return false;
    auto field = [riff](const uint8_t *p) -> long long {
        // RIFF sizes are little-endian and FORM sizes big-endian.
        return riff ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<long long>(p[3]) << 24) : plGetBE32(p);
    };
    // The container ends 8 bytes past its declared size, and that end must be inside the file.
    const long long end = 8 + field(h + 4);
    if (end > size)
        return false;
    for (long long at = 12; at + 8 <= end;) {
        uint8_t c[8];
        if (pread(fd, c, sizeof c, at) != static_cast<ssize_t>(sizeof c))
            return false;
        const long long next = at + 8 + field(c + 4);
        if (next > end)
            return false;
        // Chunks start on even offsets.
        at = next + (next & 1);
    }
    return true;
}

long long fileSize(int fd)
{
    struct stat st;
    // -1 on failure makes both loaders refuse the file through their size checks.
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// ------------------------------------------------------------ members

void propMember(void *o, int token, float value)
{
    s_tnWav *w = wv(o);
    const int v = _tnTruncInt(value);
    // Tokens 1, 4 and 5 can be set; every other token is read-only here.
    tnImgGuard lock;
    switch (token) {
    case 1: setFrames(w, v); break;
    case 4: setLoopType(w, v); break;
    case 5: setRate(w, v); break;
    default: break;
    }
}

float getPropMember(void *o, int token)
{
    const s_tnWav *w = wv(o);
    // Token 8 is the engine slot, 9 and 10 the modified and flush bits; tokens not listed read -1.
    switch (token) {
    case 1: return static_cast<float>(w->frames);
    case 2: return static_cast<float>(w->format);
    case 3: return static_cast<float>(w->channels);
    case 4: return static_cast<float>(w->loopType);
    case 5: return static_cast<float>(w->rate);
    case 8: return static_cast<float>(w->slot);
    case 9: return static_cast<float>(w->modified);
    case 10: return static_cast<float>(w->flush);
    default: return -1.0f;
    }
}

void copyData(s_tnWav *d, const s_tnWav *s)
{
    d->frames = s->frames;
    d->format = s->format;
    d->channels = s->channels;
    d->rate = s->rate;
    d->loopType = s->loopType;
    d->loopBegin = s->loopBegin;
    d->loopEnd = s->loopEnd;
    // Only sizes the copy's own sample file; the sample data is not copied.
    _tnSetWavBuf(d->buf, d->frames, d->format, d->channels);
    memcpy(d->fspec, s->fspec, sizeof d->fspec);
    d->eng = s->eng;
    d->slot = s->slot;
    d->modified = s->modified;
    d->flush = s->flush;
}

void copyMember(void *dst, void *src)
{
    _tnCopyUpdating<s_tnWav, copyData>(dst, src);
}

const char *yesNo(int v)
{
    return v ? "Yes" : "No";
}

void printMember(const char *in, void *o)
{
    const s_tnWav *w = wv(o);
    printf("\n%sWave : %s\n", in, w->common.name);
    printf("%sNumber of Frames         : %d\n", in, w->frames);
    printf("%sNumber of Channels       : %d\n", in, w->channels);
    printf("%sFormat                   : ", in);
    if (w->format == 1)
        printf("signed 16 bit\n");
    else
        printf("unknown sample format (%d)\n", w->format);
    printf("%sSample Rate              : %d\n", in, w->rate);
    printf("%sLoop Types :\n", in);
    if (w->loopType == 0) {
        printf("%s  None\n", in);
    } else if (w->loopType == 1) {
        printf("%s  Forward       :\n", in);
        printf("%s    Begin       : %d\n", in, w->loopBegin);
        printf("%s    End         : %d\n", in, w->loopEnd);
    } else {
        printf("%s  Unknown (%d)\n", in, w->loopType);
    }
    printf("%sLast Load or Save Fspec  : %s\n", in, w->fspec);
    if (w->eng) {
        printf("%sAttached to Engine       : %s (addr=0x%lx)\n", in, static_cast<s_tnCommon *>(w->eng)->name,
               tnAddr(w->eng));
        printf("%sWave Index on Engine     : %d\n", in, w->slot);
    } else {
        printf("%sNot attached to an engine.\n", in);
    }
    printf("%sHeader Data Modified     : %s\n", in, yesNo(w->modified & 1));
    printf("%sSample Data Modified     : %s\n", in, yesNo(w->modified & 2));
    printf("%sHeader Data Flush Needed : %s\n", in, yesNo(w->flush & 1));
    printf("%sSample Data Flush Needed : %s\n", in, yesNo(w->flush & 2));
    fflush(stdout);
}

void delMember(void *o)
{
    s_tnWav *w = wv(o);
    // An object not in the list is an imaging copy, freed only when _tnIsCopy says so; a listed
    // wave first gives up its engine slot.
    if (_tnRemove(waves, w) < 0) {
        if (_tnIsCopy(w)) {
            _tnDelWavBuf(w->buf);
            _tnFreeObject(w);
        }
        return;
    }
    tnUnMapWavToSE(w);
    _tnDelWavBuf(w->buf);
    _tnFreeObject(w);
}

void *newBCMember(void *app, s_tnBuffer *attach)
{
    // The copy gets its own sample buffer, sized by copyData to the original's frames.
    auto *c = static_cast<s_tnWav *>(_tnCalloc(sizeof(s_tnWav)));
    if (!c)
        return nullptr;
    c->buf = _tnNewWavBuf();
    if (!c->buf) {
        _tnFree(c);
        return nullptr;
    }
    copyData(c, wv(app));
    _tnInitBCCommonData(c, app, attach);
    return c;
}

int initWav()
{
    // The list is made once, however often initialisation runs.
    if (!waves && !(waves = _tnNewList(40)))
        return -1;
    // Library errors are not printed; failures show through return values.
    afSetErrorHandler(nullptr);
    return 0;
}

int configAll()
{
    for (int i = 0; i < _tnGetNum(waves); i++)
        tnLoadWav(waves->items[i]);
    return 0;
}

int numWav() { return tnGetNumWav(); }
void *getWav(int i) { return tnGetWav(i); }

// ------------------------------------------------------------ readers

struct AFFile {
    AFfilehandle h = AF_NULL_FILEHANDLE;
    // Closes the handle unless the code has already closed it and cleared the member to read the
    // close result.
    ~AFFile()
    {
        if (h != AF_NULL_FILEHANDLE)
            afCloseFile(h);
    }
};

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};
} // namespace

// ------------------------------------------------------------ sample buffer

s_tnWavBuf *_tnNewWavBuf(void)
{
    // Every buffer is mono 16-bit, 2 bytes per frame, with no file until a size is set.
    auto *b = static_cast<s_tnWavBuf *>(_tnCalloc(sizeof(s_tnWavBuf)));
    if (!b)
        return nullptr;
    b->format = 1;
    b->channels = 1;
    b->bytes = 2;
    b->fd = -1;
    return b;
}

void _tnDelWavBuf(s_tnWavBuf *buf)
{
    if (!buf)
        return;
    if (buf->fd >= 0)
        close(buf->fd);
    _tnFree(buf);
}

void _tnSetWavBuf(s_tnWavBuf *buf, int frames, int, int)
{
    // Format and channel arguments are ignored, so buffers stay mono.
    if (!buf || frames < 0 || frames == buf->frames)
        return;
    // Zero frames takes the failure path, which closes the file, so resizing to zero releases the
    // storage.
    bool ok = frames > 0;
    if (ok && buf->fd < 0) {
        // Private to this buffer: the name is gone before anyone could
        // open it again.
        std::string name = std::string(_tnTmpDir()) + "/_TNwavXXXXXX";
        buf->fd = mkostemp(&name[0], O_CLOEXEC);
        if (buf->fd >= 0 && unlink(name.c_str()) != 0) {
            close(buf->fd);
            buf->fd = -1;
        }
        ok = buf->fd >= 0;
    }
    if (ok) {
        // 1000 frames of one channel at 2 bytes make a 2000-byte file; ftruncate grows it with
        // zeros or cuts it.
        const off_t size = static_cast<off_t>(frames) * buf->channels * buf->bytes;
        ok = ftruncate(buf->fd, size) == 0;
    }
    if (ok) {
        buf->frames = frames;
        return;
    }
    // On any failure the file is closed and the frame count is 0, so earlier samples are lost.
    if (buf->fd >= 0)
        close(buf->fd);
    buf->fd = -1;
    buf->frames = 0;
}

int _tnPutWavBuf(s_tnWavBuf *buf, int chan, int first, int n, const int16_t *samples)
{
    if (!buf || !samples || chan < 0 || chan >= buf->channels || first < 0 || buf->fd < 0)
        return 0;
    if (n > buf->frames - first)
        n = buf->frames - first;
    if (n < 1)
        return 0;
    // Channels lie one after another, each frames long; with 1000 frames, channel 0 frame 10
    // starts at byte 20.
    const off_t at = (static_cast<off_t>(first) + static_cast<off_t>(chan) * buf->frames) * buf->bytes;
    const size_t want = static_cast<size_t>(n) * static_cast<size_t>(buf->bytes);
    size_t done = 0;
    while (done < want) {
        const ssize_t w = pwrite(buf->fd, reinterpret_cast<const char *>(samples) + done, want - done,
                                 at + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR)
            continue;
        // Returns bytes, not frames; a write that stops part way returns the bytes done, and -1
        // only when nothing was written.
        if (w <= 0)
            return done ? static_cast<int>(done) : -1;
        done += static_cast<size_t>(w);
    }
    return static_cast<int>(done);
}

int _tnGetWavBuf(s_tnWavBuf *buf, int chan, int first, int *n, int16_t *samples)
{
    if (!n)
        return 0;
    // *n asks for frames and returns the frames read; the return value is bytes, and a short read
    // stops early.
    int want = *n;
    *n = 0;
    if (!buf || !samples || chan < 0 || chan >= buf->channels || first < 0 || buf->fd < 0)
        return 0;
    if (want > buf->frames - first)
        want = buf->frames - first;
    if (want < 1)
        return 0;
    const off_t at = (static_cast<off_t>(first) + static_cast<off_t>(chan) * buf->frames) * buf->bytes;
    const size_t bytes = static_cast<size_t>(want) * static_cast<size_t>(buf->bytes);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t r = pread(buf->fd, reinterpret_cast<char *>(samples) + done, bytes - done,
                                at + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    *n = static_cast<int>(done / static_cast<size_t>(buf->bytes));
    return static_cast<int>(done);
}

// ------------------------------------------------------------ interface

void *tnNewWav(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New wave.");
    auto *w = static_cast<s_tnWav *>(_tnCalloc(sizeof(s_tnWav)));
    if (!w)
        return nullptr;
    w->buf = _tnNewWavBuf();
    if (!w->buf) {
        _tnFree(w);
        return nullptr;
    }
    _tnInitUpdCommonData(w, TN_CLASS_WAV, "", _tnAppBuffer());
    w->format = 1;
    w->channels = 1;
    // Slot -1 marks a wave not mapped to any engine.
    w->rate = 44100;
    w->slot = -1;
    return _tnJoinClass(waves, w, [](s_tnWav *v) { _tnDelWavBuf(v->buf); });
}

void *tnFindWav(const char *name) { return _tnFindCommon(waves, name); }
void *tnGetWav(int i) { return _tnGet(waves, i); }
int tnGetNumWav(void) { return _tnGetNum(waves); }

void tnWavLoopPts(void *wave, int loop, int begin, int end)
{
    s_tnWav *w = wv(wave);
    if (!w || loop != 0)
        return;
    // Only loop 0 exists; begin must be before the last frame and not after end, and end must be
    // within the frames.
    if (begin < 0 || begin >= w->frames || end < 0 || end > w->frames || begin > end)
        return;
    if (begin == w->loopBegin && end == w->loopEnd)
        return;
    // The lock is taken only when the points change.
    tnImgGuard lock;
    w->loopBegin = begin;
    w->loopEnd = end;
    headerChanged(w);
}

void tnGetWavLoopPts(void *wave, int loop, int *begin, int *end)
{
    const s_tnWav *w = wv(wave);
    if (!w || loop != 0)
        return;
    if (begin)
        *begin = w->loopBegin;
    if (end)
        *end = w->loopEnd;
}

int tnPutWavSam(void *wave, int chan, int first, int n, const int16_t *samples)
{
    s_tnWav *w = wv(wave);
    if (!w || first < 0)
        return 0;
    // The count is cut to the wave's frames before the buffer's own clamp; the return value is
    // bytes written.
    if (n > w->frames - first)
        n = w->frames - first;
    if (n < 1)
        return 0;
    const int r = _tnPutWavBuf(w->buf, chan, first, n, samples);
    w->modified |= 2;
    w->flush |= 2;
    return r;
}

int tnGetWavSam(void *wave, int chan, int first, int *n, int16_t *samples)
{
    s_tnWav *w = wv(wave);
    if (!n)
        return 0;
    if (!w || first < 0) {
        *n = 0;
        return 0;
    }
    if (*n > w->frames - first)
        *n = w->frames - first;
    if (*n < 1) {
        *n = 0;
        return 0;
    }
    return _tnGetWavBuf(w->buf, chan, first, n, samples);
}

int _tnLoadAFWav(void *wave, const char *path)
{
    s_tnWav *w = wv(wave);
    if (!w || !path)
        return -1;
    Fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return -1;
    const long long size = fileSize(fd.fd);
    const int kind = afIdentifyFD(fd.fd);
    // Only these four file types go to the library; anything else falls through to the headered
    // reader.
    if (kind != AF_FILE_AIFF && kind != AF_FILE_AIFFC && kind != AF_FILE_WAVE && kind != AF_FILE_NEXTSND)
        return -1;
    if (!containerFits(fd.fd, size))
        return -1;
    // The descriptor is rewound before the library reads it.
    if (lseek(fd.fd, 0, SEEK_SET) != 0)
        return -1;
    // The library closes the descriptor it is given.
    AFFile f;
    const int own = dup(fd.fd);
    if (own < 0)
        return -1;
    f.h = afOpenFD(own, "r", AF_NULL_FILESETUP);
    if (f.h == AF_NULL_FILEHANDLE) {
        // When open fails the duplicate was not taken over, so it is closed here.
        close(own);
        return -1;
    }
    int format = 0, width = 0;
    afGetSampleFormat(f.h, AF_DEFAULT_TRACK, &format, &width);
    const int channels = afGetChannels(f.h, AF_DEFAULT_TRACK);
    // Only uncompressed two's-complement 16-bit mono or stereo is loaded.
    if (format != AF_SAMPFMT_TWOSCOMP || width != 16 || (channels != 1 && channels != 2) ||
        afGetCompression(f.h, AF_DEFAULT_TRACK) != AF_COMPRESSION_NONE)
        return -1;
    const long long frames = afGetFrameCount(f.h, AF_DEFAULT_TRACK);
    const double rate = afGetRate(f.h, AF_DEFAULT_TRACK);
    // A negative, huge or NaN rate becomes -1, which headerOk refuses.
    const long long irate = (rate >= 0.0 && rate < 1e12) ? static_cast<long long>(rate) : -1;
    if (!headerOk(w, path, frames, irate, 2LL * channels, size))
        return -1;
    int loopType = 0;
    long long begin = 0, end = frames;
    // The sustain loop's marker ids are turned into frame positions; a missing marker means the
    // wave's start or end.
    const long loopId = afGetInstParamLong(f.h, AF_DEFAULT_INST, AF_INST_SUSLOOPID);
    if (loopId != 0) {
        const int id = static_cast<int>(loopId);
        loopType = afGetLoopMode(f.h, AF_DEFAULT_INST, id) == AF_LOOP_MODE_FORW ? 1 : 0;
        const int startMark = afGetLoopStart(f.h, AF_DEFAULT_INST, id);
        const int endMark = afGetLoopEnd(f.h, AF_DEFAULT_INST, id);
        begin = startMark > 0 ? afGetMarkPosition(f.h, AF_DEFAULT_TRACK, startMark) : 0;
        end = endMark > 0 ? afGetMarkPosition(f.h, AF_DEFAULT_TRACK, endMark) : frames;
    }
    // Samples arrive in host byte order whatever the file holds.
    afSetVirtualByteOrder(f.h, AF_DEFAULT_TRACK, hostOrder());
    {
        // The header is set before samples, so tnPutWavSam's clamp sees the new frame count.
        tnImgGuard lock;
        setFrames(w, static_cast<int>(frames));
        setRate(w, static_cast<int>(irate));
        fileLoop(w, loopType, begin, end);
    }
    std::vector<int16_t> &buf = staging();
    // Interleaved stereo takes two samples a frame, so 131072 stereo frames fill the staging area.
    const int chunk = kChunk / channels;
    for (long long first = 0; first < frames;) {
        const int n = static_cast<int>(frames - first < chunk ? frames - first : chunk);
        if (afReadFrames(f.h, AF_DEFAULT_TRACK, buf.data(), n) != n)
            return -1;
        // Stereo is folded in place to the mean of each pair: 1000 and 3000 give 2000. Writing
        // slot i after reading 2i and 2i+1 never overwrites an unread sample.
        if (channels == 2)
            for (int i = 0; i < n; i++)
                buf[static_cast<size_t>(i)] =
                    static_cast<int16_t>((buf[2 * static_cast<size_t>(i)] + buf[2 * static_cast<size_t>(i) + 1]) >> 1);
        tnPutWavSam(w, 0, static_cast<int>(first), n, buf.data());
        first += n;
    }
    // The close result decides success, since the library may fail then.
    const int closed = afCloseFile(f.h);
    f.h = AF_NULL_FILEHANDLE;
    return closed == 0 ? 0 : -1;
}

int _tnLoadOldHdrWav(void *wave, const char *path)
{
    s_tnWav *w = wv(wave);
    if (!w || !path)
        return -1;
    tnNotify(TN_DEBUG, 0, "TN:  Attempting to load <%s>.", path);
    Fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return -1;
    const long long size = fileSize(fd.fd);
    uint8_t h[kOldHeader];
    if (size < kOldHeader || pread(fd.fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
        return -1;
    const int32_t check = static_cast<int32_t>(plGetBE32(h));
    // The first word must lie from 36 to 92 and repeat at byte 104, or the file is not in this
    // format.
    if (check < 36 || check > 92 || check != static_cast<int32_t>(plGetBE32(h + 104)))
        return -1;
    const long long frames = static_cast<int32_t>(plGetBE32(h + 92));
    const long long rate = static_cast<int32_t>(plGetBE32(h + 96));
    // The size must be exact: 1000 frames means 240 + 2000 = 2240 bytes.
    if (frames < 0 || size != kOldHeader + 2 * frames)
        return -1;
    if (!headerOk(w, path, frames, rate, 2, size - kOldHeader))
        return -1;
    memcpy(oldHdrName, h + 8, 80);
    oldHdrName[80] = '\0';
    oldHdrName[strnlen(oldHdrName, 80)] = '\0';
    const int loopType = (plGetBE32(h + 88) & 1) ? 1 : 0;
    const long long begin = static_cast<int32_t>(plGetBE32(h + 108));
    const long long end = static_cast<int32_t>(plGetBE32(h + 112));
    {
        tnImgGuard lock;
        setFrames(w, static_cast<int>(frames));
        setRate(w, static_cast<int>(rate));
        fileLoop(w, loopType, begin, end);
    }
    std::vector<int16_t> &buf = staging();
    std::vector<uint8_t> raw(2 * static_cast<size_t>(kChunk));
    for (long long first = 0; first < frames;) {
        const int n = static_cast<int>(frames - first < kChunk ? frames - first : kChunk);
        const ssize_t want = 2 * static_cast<ssize_t>(n);
        if (pread(fd.fd, raw.data(), static_cast<size_t>(want), kOldHeader + 2 * first) != want)
            return -1;
        for (int i = 0; i < n; i++)
            buf[static_cast<size_t>(i)] = static_cast<int16_t>(plGetBE16(&raw[2 * static_cast<size_t>(i)]) - 32768);
        tnPutWavSam(w, 0, static_cast<int>(first), n, buf.data());
        first += n;
    }
    return 0;
}

void _tnGetOldHdrName(char *buffer)
{
    if (buffer)
        memcpy(buffer, oldHdrName, strlen(oldHdrName) + 1);
}

int tnLoadWav(void *wave)
{
    s_tnWav *w = wv(wave);
    if (!w)
        return -1;
    char path[PATH_MAX];
    if (tnFindFile(w->common.name, path, R_OK) != 0)
        return -1;
    // The same 255-character limit tnSaveWav applies to the path it builds.
    if (strlen(path) > 255) {
        tnNotify(TN_WARN, 0, "TN: Wave file path <%s> is longer than 255 characters.", path);
        return -1;
    }
    _tnCopyName(w->fspec, path);
    // The library reader goes first and the headered reader only if it fails.
    if (_tnLoadAFWav(w, path) != 0 && _tnLoadOldHdrWav(w, path) != 0)
        return -1;
    // Only modified is cleared; flush bits stay, so a mapped engine still gets the loaded data.
    w->modified = 0;
    return 0;
}

int tnSaveWav(void *wave, const char *directory)
{
    s_tnWav *w = wv(wave);
    if (!w)
        return -1;
    char path[256];
    int n;
    // The directory is joined with a '/' unless it already ends in one.
    if (!directory || !directory[0])
        n = snprintf(path, sizeof path, "%s", w->common.name);
    else
        n = snprintf(path, sizeof path, "%s%s%s", directory, directory[strlen(directory) - 1] == '/' ? "" : "/",
                     w->common.name);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        tnNotify(TN_WARN, 0, "TN: Wave <%s> not saved: the path in <%s> is longer than 255 characters.",
                 w->common.name, directory ? directory : "");
        return -1;
    }
    _tnCopyName(w->fspec, path);
    // Saved as mono 16-bit AIFF-C at the wave's rate.
    AFfilesetup setup = afNewFileSetup();
    afInitFileFormat(setup, AF_FILE_AIFFC);
    afInitChannels(setup, AF_DEFAULT_TRACK, 1);
    afInitRate(setup, AF_DEFAULT_TRACK, static_cast<double>(w->rate));
    afInitSampleFormat(setup, AF_DEFAULT_TRACK, AF_SAMPFMT_TWOSCOMP, 16);
    AFFile f;
    f.h = afOpenFile(path, "w", setup);
    afFreeFileSetup(setup);
    if (f.h == AF_NULL_FILEHANDLE)
        return -1;
    afSetVirtualByteOrder(f.h, AF_DEFAULT_TRACK, hostOrder());
    std::vector<int16_t> &buf = staging();
    for (int first = 0; first < w->frames;) {
        int k = kChunk;
        tnGetWavSam(w, 0, first, &k, buf.data());
        // Stops at the first short read from the sample file.
        if (k <= 0)
            break;
        if (afWriteFrames(f.h, AF_DEFAULT_TRACK, buf.data(), k) != k)
            return -1;
        first += k;
    }
    // The loop is always written as sustain loop 1 with markers 1 and 2, so _tnLoadAFWav reads the
    // points back, and the type through the loop mode.
    afSetInstParamLong(f.h, AF_DEFAULT_INST, AF_INST_SUSLOOPID, 1);
    afSetLoopMode(f.h, AF_DEFAULT_INST, 1, w->loopType == 1 ? AF_LOOP_MODE_FORW : AF_LOOP_MODE_NOLOOP);
    afSetLoopStart(f.h, AF_DEFAULT_INST, 1, 1);
    afSetLoopEnd(f.h, AF_DEFAULT_INST, 1, 2);
    afSetMarkPosition(f.h, AF_DEFAULT_TRACK, 1, w->loopBegin);
    afSetMarkPosition(f.h, AF_DEFAULT_TRACK, 2, w->loopEnd);
    const int closed = afCloseFile(f.h);
    f.h = AF_NULL_FILEHANDLE;
    if (closed != 0)
        return -1;
    // Flush bits are untouched: saving does not change what the engine holds.
    w->modified = 0;
    return 0;
}

void tnGetWavFspec(void *wave, char *buffer)
{
    if (const s_tnWav *w = wv(wave); w && buffer)
        _tnCopyName(buffer, w->fspec);
}

// ------------------------------------------------------------ engines

void tnMapWavToSE(void *wave, void *eng)
{
    s_tnWav *w = wv(wave);
    // Needs an engine whose property 1 reads 1.0 and differs from the current one; a repeat
    // mapping to the same engine does nothing.
    if (!w || !eng || eng == w->eng || tnGetProp(eng, 1) != 1.0f || _tnPktRefused("tnMapWavToSE"))
        return;
    tnImgGuard lock;
    // The old slot is freed first, so a failed mapping leaves the wave unmapped.
    tnUnMapWavToSE(w);
    if (tnNumFreeEngWav(eng) <= 0)
        return;
    int flush = 0;
    // A slot the engine reports as matching keeps flush at 0, so nothing is sent again; any other
    // slot gets 3, header and samples.
    int slot = tnFindEngWavMatch(eng, w);
    // A matching slot that holds another wave is no place for this one:
    // left there, the wave would stay unmapped and silent.
    if (slot >= 0 && tnEngWavInUse(eng, slot))
        slot = -1;
    if (slot < 0) {
        flush = 3;
        slot = tnFindEmptyEngWav(eng);
        for (int i = 0; slot < 0 && i < tnGetNumEngWav(eng); i++)
            if (!tnEngWavInUse(eng, i))
                slot = i;
    }
    // The engine must take the wave into exactly the slot chosen.
    if (slot < 0 || tnGetEngWav(eng, slot, w) != slot)
        return;
    w->eng = eng;
    w->slot = slot;
    w->flush = flush;
}

void tnUnMapWavToSE(void *wave)
{
    s_tnWav *w = wv(wave);
    if (!w || !w->eng)
        return;
    tnImgGuard lock;
    void *eng = w->eng;
    const int slot = w->slot;
    // Fields are cleared before the slot is freed.
    w->eng = nullptr;
    w->slot = -1;
    tnFreeEngWav(eng, slot);
}

void *tnGetMapWavToSE(void *wave)
{
    const s_tnWav *w = wv(wave);
    return w ? w->eng : nullptr;
}

void tnFlushWavToSE(void *wave)
{
    s_tnWav *w = wv(wave);
    if (!w || !w->eng || _tnPktRefused("tnFlushWavToSE"))
        return;
    s_tnEng *e = static_cast<s_tnEng *>(w->eng);
    tnMakeEngCur(e);
    // A nonzero answer means the engine is not current, and nothing is sent.
    if (tnIsEngCur(e) != 0)
        return;
    const int slot = w->slot;
    if (w->flush & 1) {
        // The header travels between a hold and its release and is flushed before the release.
        tnEPPropi(TNP_EP_HOLD, 2);
        tnWvHdri(slot, TNP_W_FRAMES, w->frames);
        tnWvHdri(slot, TNP_W_FORMAT, w->format);
        tnWvHdri(slot, TNP_W_CHANNELS, w->channels);
        tnWvHdri(slot, TNP_W_LOOP_TYPE, w->loopType);
        tnWvHdri(slot, TNP_W_RATE, w->rate);
        const int loop[2] = {w->loopBegin, w->loopEnd};
        tnWvHdriv(slot, TNP_W_LOOP, loop);
        tnWvHdrs(slot, TNP_W_NAME, w->common.name);
        tnEPFlush();
        tnEPPropi(TNP_EP_HOLD, 0);
        // The engine's record of the slot now mirrors what was sent.
        if (slot >= 0 && slot < TN_ENG_WAVES) {
            s_tnEngWav &s = e->slots[slot];
            s.frames = w->frames;
            s.format = w->format;
            s.channels = w->channels;
            s.loopType = w->loopType;
            s.rate = w->rate;
            s.loopBegin = w->loopBegin;
            s.loopEnd = w->loopEnd;
            // The slot keeps at most 16 characters of the name.
            const size_t n = strnlen(w->common.name, 16);
            memcpy(s.name, w->common.name, n);
            s.name[n] = '\0';
        }
        w->flush &= ~1;
    }
    if (w->flush & 2) {
        std::vector<int16_t> &buf = staging();
        // Samples are always sent whole, chunk by chunk from the sample file.
        for (int first = 0; first < w->frames;) {
            int k = kChunk;
            tnGetWavSam(w, 0, first, &k, buf.data());
            if (k <= 0)
                break;
            tnWvSam(slot, 0, first, k, buf.data());
            first += k;
        }
        tnEPFlush();
        w->flush &= ~2;
    }
}

void tnUploadWavFromSE(void *wave)
{
    s_tnWav *w = wv(wave);
    if (!w || !w->eng || _tnPktRefused("tnUploadWavFromSE"))
        return;
    tnMakeEngCur(w->eng);
    if (tnIsEngCur(w->eng) != 0)
        return;
    const int slot = w->slot;
    int v[2] = {0, 0};
    {
        tnImgGuard lock;
        // A request that fails, or a value out of range, leaves that field.
        if (tnGetWvHdriv(slot, TNP_W_FRAMES, v) == 0)
            setFrames(w, v[0]);
        if (tnGetWvHdriv(slot, TNP_W_LOOP_TYPE, v) == 0)
            setLoopType(w, v[0]);
        if (tnGetWvHdriv(slot, TNP_W_RATE, v) == 0)
            setRate(w, v[0]);
        if (tnGetWvHdriv(slot, TNP_W_LOOP, v) == 0)
            tnWavLoopPts(w, 0, v[0], v[1]);
    }
    // A name is taken only if it is non-empty, differs, and is all printable ASCII.
    if (const char *name = tnGetWvHdrs(slot, TNP_W_NAME); name && name[0] && strcmp(name, w->common.name) != 0) {
        bool printable = true;
        for (const char *p = name; *p; p++)
            printable = printable && static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) < 0x7f;
        if (printable) {
            tnName(w, name);
            w->modified |= 1;
        }
    }
    w->flush &= ~1;
    std::vector<int16_t> &buf = staging();
    for (int first = 0; first < w->frames;) {
        // Each request asks for the remaining frames up to a chunk; a failed or empty answer stops
        // the copy.
        int k = w->frames - first < kChunk ? w->frames - first : kChunk;
        if (tnGetWvSam(slot, 0, first, &k, buf.data()) != 0 || k <= 0)
            break;
        tnPutWavSam(w, 0, first, k, buf.data());
        first += k;
    }
    // The samples now differ from the file but match the engine.
    w->modified |= 2;
    w->flush &= ~2;
}

void _tnRegisterWav(void)
{
    tnClassDef def =
        _tnObjectRow(TN_CLASS_WAV, "Wav", propMember, getPropMember, copyMember, printMember, delMember);
    def.newBC = newBCMember;
    def.applyKind = TN_APPLY_COMMON;
    def.init = initWav;
    def.config = configAll;
    def.getNum = numWav;
    def.get = getWav;
    // tnConfigSys calls these two members for every wave after configuration.
    def.mapTo = tnMapWavToSE;
    def.flush = tnFlushWavToSE;
    _tnRegisterClass(def);
}
