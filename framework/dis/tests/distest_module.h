// Helpers of the DIS module's tests. Sources include <gtest/gtest.h>
// before this header.
#ifndef KS_DISTEST_MODULE_H
#define KS_DISTEST_MODULE_H

#include "distest.h"
#include "loadtest.h"

#include "dismain.h"
#include "ksdis.h"

#include <string>
#include <vector>

namespace distestm {

using kerntest::captureStdout;
using kerntest::occurrences;

// The module back at its start values and closed, for one test; its
// settings, callbacks and socket factory are put back on exit.
class FreshModule {
public:
    FreshModule()
    {
        reset();
    }
    ~FreshModule()
    {
        reset();
        disSetSocketFactory(nullptr);
    }
    FreshModule(const FreshModule &) = delete;
    FreshModule &operator=(const FreshModule &) = delete;
    disMain *operator->() const { return gDis; }

    static void reset()
    {
        disMain *m = gDis;
        if (m->configured && m->state != 0)
            m->closeDis();
        m->state = 0;
        m->configured = 0;
        m->port = 3000;
        m->site = m->host = m->exerciseId = m->forceId = 0;
        m->timeType = 0;
        m->timeout = 5.0f;
        m->timeoutGiven = 0;
        m->timeThreshold = 5.0f;
        m->transThreshold = 1.0f;
        m->rotThreshold = 5.0f;
        m->addressText[0] = '\0';
        m->p2pAddress = 0;
        m->sceneName[0] = '\0';
        m->useOrvex = 0;
        m->sendGate = 1;
        m->convert = 1;
        m->displayMarks = 0;
        m->filter.enabled = 1;
        m->filter.DtSetRange(5000.0);
        memset(m->userFuncs, 0, sizeof m->userFuncs);
    }
};

// What the last made socket was asked for, from a factory that answers
// with an in-memory socket.
struct SocketRequest {
    int calls = 0;
    int port = 0;
    uint32_t destination = 0; // network order
    unsigned char flags = 0;
    int server = 0;
};
inline SocketRequest lastRequest;

inline DtSocket *memSocketFactory(int port, uint32_t destination, unsigned char flags, int server)
{
    lastRequest.calls++;
    lastRequest.port = port;
    lastRequest.destination = destination;
    lastRequest.flags = flags;
    lastRequest.server = server;
    return new distest::MemSocket;
}

} // namespace distestm

#endif
