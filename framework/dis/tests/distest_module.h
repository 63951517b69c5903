// Helpers of the DIS module's tests. Sources include <gtest/gtest.h>
// before this header.
#ifndef KS_DISTEST_MODULE_H
#define KS_DISTEST_MODULE_H

#include "distest.h"
#include "loadtest.h"

#include "disentity.h"
#include "dismain.h"
#include "disrva.h"
#include "ksdataset.h"
#include "ksdis.h"
#include "ksentities.h"
#include "object.h"
#include "part.h"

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

// Objects are made only in a configured system: runs `body` in a fresh
// program with the one-process system and the module made.
inline bool inMinimalProgram(void (*body)())
{
    return pftest::inFreshProgram([body] {
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        EXPECT_EQ(ksInitDIS(), 0);
        _ksConfigMinSys();
        if (!::testing::Test::HasFailure())
            body();
    });
}

// A made object over a tree built in code, with a configured entity of
// its own; both go with it.
class ModelObject {
public:
    explicit ModelObject(ksDataSetBuilder model, const char *prefix = "model", int cs = KSOBJ_STATIC)
    {
        static int serial = 0;
        const std::string name = prefix + std::to_string(serial++);
        ksAddDataSetBuilder(name.c_str(), model);
        ds_ = ksNewDataSet();
        ds_->setName(name.c_str());
        obj_ = ksNewObj();
        obj_->setName(name.c_str());
        obj_->setDataSet(ds_);
        ksProp(obj_, KSOBJ_CS, static_cast<float>(cs));
        EXPECT_EQ(obj_->make(KSOBJ_CLONE), 0);
        entity = disEntity::findEntityObject(obj_);
        if (!entity)
            entity = new disEntity(obj_, DIS_ENTITY_CLASS);
    }
    ~ModelObject()
    {
        ksDelete(obj_); // takes the entity with it
        ksDelete(ds_);
    }
    ModelObject(const ModelObject &) = delete;
    ModelObject &operator=(const ModelObject &) = delete;

    ksObject *object() const { return obj_; }
    ksPart *part(const char *name, int occurrence = 1) const { return ksFindPartOccurance(obj_, name, occurrence); }

    disEntity *entity;

private:
    ksDataSet *ds_;
    ksObject *obj_;
};

} // namespace distestm

#endif
