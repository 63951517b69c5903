// Helpers of the display-list tests: a multiprocess-buffer service of the
// tests' own (three buffers whose stage indexes the test sets) and
// channels that record which callbacks the lists give them.
#ifndef KS_DLISTTEST_H
#define KS_DLISTTEST_H

#include "dlist.h"

#include "channel.h"

#include <cstring>
#include <map>
#include <utility>

namespace dltest {

// The buffer each stage holds; the service answers from here.
struct Buffers {
    int count = 3;
    int app = 0, cull = 0, draw = 0;
    int idle = 0; // the buffers no stage holds, one bit each
};
inline Buffers &buffers()
{
    static Buffers b;
    return b;
}
inline int bufInfo(int which)
{
    const Buffers &b = buffers();
    switch (which) {
    case KS_MPBUF_COUNT: return b.count;
    case KS_MPBUF_APP: return b.app;
    case KS_MPBUF_CULL: return b.cull;
    case KS_MPBUF_DRAW: return b.draw;
    case KS_MPBUF_IDLE: return b.idle;
    default: return -1;
    }
}

// A channel that keeps its callbacks where the test can see and run them.
class SpyChan : public ksChannel {
public:
    SpyChan() : ksChannel(nullptr) {}
    int addFunc(int type, ksFunc fn, void *data) override
    {
        live[{type, data}] = fn;
        return ksChannel::addFunc(type, fn, data);
    }
    int remFunc(int type, ksFunc fn, void *data) override
    {
        live.erase({type, data});
        return ksChannel::remFunc(type, fn, data);
    }
    int count(int type) const
    {
        int n = 0;
        for (const auto &e : live)
            n += e.first.first == type;
        return n;
    }
    // Runs every callback of a type, as the stage would.
    void run(int type)
    {
        const auto copy = live;
        for (const auto &e : copy)
            if (e.first.first == type)
                e.second(this, e.first.second);
    }
    std::map<std::pair<int, void *>, ksFunc> live;
};

// The copy of a list for a channel in buffer b.
inline s_ksDListBuf *copyOf(ksDispList *dl, ksChannel *chan, int b)
{
    s_ksDListChan *r = dl->getDChan(chan);
    return r ? r->buf[b] : nullptr;
}

// Element i's entry in a copy, and the first float of a payload entry.
inline void *entry(s_ksDListBuf *c, int i)
{
    return c && i < c->data->getNum() ? (*c->data)[i] : nullptr;
}
inline float firstFloat(s_ksDListBuf *c, int i)
{
    float v = -1.0f;
    if (void *p = entry(c, i))
        memcpy(&v, p, sizeof v);
    return v;
}

// The play order of a copy, as element indexes.
inline std::vector<int> order(s_ksDListBuf *c)
{
    std::vector<int> out;
    for (int k = 0; c && k < c->order->getNum(); k++)
        out.push_back(static_cast<int>(reinterpret_cast<intptr_t>((*c->order)[k])));
    return out;
}

} // namespace dltest

#endif
