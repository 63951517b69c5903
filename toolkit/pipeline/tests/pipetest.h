// Shared pieces of the pipeline tests: a small multibuffered class that
// counts its replays, and the downstream buffer of the test configuration.
#ifndef PF_PIPETEST_H
#define PF_PIPETEST_H

#include "buffer.h"
#include "procstate.h"
#include "pfpipeline.h"
#include "updatable.h"

#include <array>

namespace pftest {

// One replicated field (code 5) and a count of replays per code.
class Counted : public pfUpdatable {
public:
    enum { UpdValue = 5 };
    Counted() : pfUpdatable(_pfCurrentBuffer) {}
    Counted(const Counted *src, pfBuffer *buf) : pfUpdatable(src, buf), value(src->value) {}
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override { return new Counted(this, buf); }
    void pf_applyUpdate(const pfUpdatable *src, int code) override
    {
        replays[code]++;
        if (code == UpdValue)
            value = static_cast<const Counted *>(src)->value;
        else
            pfUpdatable::pf_applyUpdate(src, code);
    }
    // Deleted through the buffers, as every class of the library is.
    int checkDelete(void) override
    {
        if (getRef() > 0)
            return 0;
        _pfCurrentBuffer->pf_addDeletionUpdate(this);
        return 1;
    }
    void setValue(int v)
    {
        value = v;
        pf_addUpdate(UpdValue);
    }
    int value = 0;
    // Update codes stay below 128; no heap memory in an arena object.
    std::array<int, 128> replays{};
};

inline pfBuffer *downstream(void)
{
    return _pfDownstreamBuffer(0);
}

// Brings the application's changes of this frame into the downstream
// buffer, as its process does at the start of its frame.
inline void handOff(void)
{
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    downstream()->pf_propagateUpdates(nullptr, 0);
}

// Lets every consumer finish the current frame and runs the database
// stage's sweep twice: the first clears the consumers' bits of what was
// deleted up to now, the second destroys it.
inline void sweepAll(void)
{
    for (int i = 0; i < _pfNumConsumers; i++)
        _pfConsumerFrames[i] = pfGetFrameCount() + 1;
    pfDBase();
    pfDBase();
}

// Runs `fn` with the calling process's buffer set to `b`.
template <class F>
void inBuffer(pfBuffer *b, F fn)
{
    pfBuffer *saved = _pfCurrentBuffer;
    _pfCurrentBuffer = b;
    fn();
    _pfCurrentBuffer = saved;
}

} // namespace pftest

#endif
