// Helpers of the frame-statistics tests: pipeline hooks a test can set and
// restore, objects that free themselves, and the downstream hand-off.
#ifndef PF_FSTATSTEST_H
#define PF_FSTATSTEST_H

#include "buffer.h"
#include "fstats.h"
#include "procstate.h"

#include <cstring>
#include <vector>

namespace pftest {

// The pipeline's answers, set per test and put back afterwards.
struct Pipeline {
    static inline int mp = 0;
    static inline float video = -1.0f;
    static inline int fields = 1;
    static inline int phase = 0;
    static inline int chanId = -1;     // the id that names a channel
    static inline int chanUpdates = 0; // its statistics settings were sent
    static inline void *drawChan = nullptr;
    static inline pfFrameStats *drawStats = nullptr;
    static inline pfFStatsChanView view{};

    pfFStatsHooks saved = _pfFStatsHooks;
    Pipeline()
    {
        mp = 0;
        video = -1.0f;
        fields = 1;
        phase = 0;
        chanId = -1;
        chanUpdates = 0;
        drawChan = nullptr;
        drawStats = nullptr;
        view = pfFStatsChanView{};
        _pfFStatsHooks.multiprocess = [] { return mp; };
        _pfFStatsHooks.vclockInited = [] { return video > 0.0f ? 1 : 0; };
        _pfFStatsHooks.videoRate = [] { return video; };
        _pfFStatsHooks.fieldRate = [] { return fields; };
        _pfFStatsHooks.frameRate = [] { return video > 0.0f ? video / static_cast<float>(fields) : -1.0f; };
        _pfFStatsHooks.phase = [] { return phase; };
        _pfFStatsHooks.channelById = [](int id) -> void * { return id >= 0 && id == chanId ? &view : nullptr; };
        _pfFStatsHooks.channelView = [](void *chan, pfFStatsChanView *out) {
            if (chan != &view)
                return 0;
            *out = view;
            return 1;
        };
        _pfFStatsHooks.channelStatsChanged = [](void *) { chanUpdates++; };
        _pfFStatsHooks.channelDrawStats = [](void *chan, pfFrameStats *fs) {
            drawChan = chan;
            drawStats = fs;
        };
    }
    ~Pipeline() { _pfFStatsHooks = saved; }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;
};

// A frame-statistics object of the application buffer, deleted through
// the buffers at the end.
struct FStats {
    pfFrameStats *s = new pfFrameStats;
    ~FStats()
    {
        if (s)
            s->checkDelete();
    }
    FStats() = default;
    FStats(const FStats &) = delete;
    FStats &operator=(const FStats &) = delete;
    pfFrameStats *operator->() const { return s; }
    operator pfFrameStats *() const { return s; }
};

inline pfBuffer *downstreamBuffer(void)
{
    return _pfDownstreamBuffer(0);
}

// The application's changes of this frame reach the downstream buffer.
inline void handOff(void)
{
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    downstreamBuffer()->pf_propagateUpdates(nullptr, 0);
}

// The downstream buffer's copy of `fs`.
inline pfFrameStats *downstreamCopy(const pfFrameStats *fs)
{
    return static_cast<pfFrameStats *>(downstreamBuffer()->pf_getCopy(fs->getId()));
}

template <class F>
void inBuffer(pfBuffer *b, F fn)
{
    pfBuffer *saved = _pfCurrentBuffer;
    _pfCurrentBuffer = b;
    fn();
    _pfCurrentBuffer = saved;
}

inline bool allZero(const void *p, size_t n)
{
    const auto *c = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (c[i])
            return false;
    return true;
}

// The bytes of one query.
inline std::vector<char> query(pfFrameStats *fs, int token, int size, int *result)
{
    std::vector<char> out(static_cast<size_t>(size > 0 ? size : 0), '\x55');
    *result = fs->nb_query(token, out.data(), size);
    return out;
}

template <class T>
T at(const std::vector<char> &b, size_t off)
{
    T v;
    memcpy(&v, b.data() + off, sizeof v);
    return v;
}

} // namespace pftest

#endif
