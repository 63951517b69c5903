// Eye points on the exercise: observers of the ADF that publish, observers
// made at run time that do not, and a framework observer deleted under its
// record.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disobserver.h"
#include "disoutbentity.h"

#include "dtfactory.h"

#include <set>

namespace {

using distestm::captureStdout;
using distestm::FreshModule;
using distestm::inMinimalProgram;

disObserver *recordNamed(const char *name)
{
    for (int i = 0; i < gDis->observers.getNum(); i++) {
        disObserver *d = static_cast<disObserver *>(gDis->observers[i]);
        if (strcmp(d->name, name) == 0)
            return d;
    }
    return nullptr;
}

void configure(int state)
{
    disSetSocketFactory(distestm::memSocketFactory);
    gDis->site = 1;
    gDis->host = 1;
    gDis->convert = 0;
    gDis->state = state;
    captureStdout([] { gDis->configureDis(); });
}

void adfObserversPublish()
{
    FreshModule m;
    captureStdout([] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        loadtest::scanAdf("observer \"eyeA\" {\n    dis 1;\n    entityid 1 2 300 4 5 6 7;\n}\n"
                          "observer \"eyeB\" {\n    dis 1;\n}\n");
    });
    disObserver *a = recordNamed("eyeA"), *b = recordNamed("eyeB");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->entity->entityName, "ObserverEntity-0");
    EXPECT_STREQ(b->entity->entityName, "ObserverEntity-1");
    EXPECT_EQ(a->entity->entityType.country, 44);
    EXPECT_EQ(a->entity->entityType.specific, 6);
    EXPECT_EQ(a->entity->ownerObserver, a);

    configure(KSDIS_SEND);
    ASSERT_NE(a->observer, nullptr) << "resolved by name";
    ASSERT_NE(a->entity->publisher, nullptr);
    ASSERT_NE(b->entity->publisher, nullptr);

    // The eye point moves with its observer and goes out with both.
    ksPosVec(gDis->scratchPos, 10, 20, 30, 0, 0, 0);
    ksPos(a->observer, gDis->scratchPos);
    gDis->updateDis();
    auto *sock = static_cast<distest::MemSocket *>(gDis->socket);
    std::set<std::string> ids;
    for (std::vector<uint8_t> &raw : sock->sent) {
        DtEntityStatePdu pdu;
        if (DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()), nullptr, static_cast<unsigned>(raw.size()),
                          &pdu) != &pdu)
            continue;
        ids.insert(pdu.id().string());
        if (pdu.id().entity() == a->entity->outbEntityIndex) {
            EXPECT_EQ(pdu.location()[1], 20.0);
        }
    }
    EXPECT_EQ(ids.size(), 2u);

    // A copy carries the published settings across, in the direction of
    // the objects' copies; observers without record refuse.
    EXPECT_EQ(ksCopyObsDISInfo(b->observer, a->observer), 0);
    EXPECT_EQ(b->entity->entityType.country, 44);
    EXPECT_EQ(ksCopyObsDISInfo(b->observer, nullptr), -1);

    // An observer made now gets a record that publishes nothing.
    ksObserver *late = ksNewObserv();
    ksName(late, "eyeLate");
    disObserver *l = disObserver::find(late);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->dis, 0);
    EXPECT_EQ(l->entity->publisher, nullptr);

    // Deleting a publishing observer takes its record and entity with it.
    const int outbound = gDis->getNumOutbEntities();
    ksDelete(a->observer);
    EXPECT_EQ(recordNamed("eyeA"), nullptr);
    EXPECT_EQ(gDis->getNumOutbEntities(), outbound - 1);
    gDis->updateDis();
}

TEST(DisObserver, AdfObserversPublish)
{
    EXPECT_TRUE(inMinimalProgram(adfObserversPublish));
}

// While the module only receives, the record stays when its observer is
// deleted, and forgets the observer: moving, copying or reporting later
// must not reach freed memory.
void deletedUnderItsRecord()
{
    FreshModule m;
    configure(KSDIS_RECEIVE);
    ksObserver *o = ksNewObserv();
    disObserver *d = disObserver::find(o);
    ASSERT_NE(d, nullptr);
    ksDelete(o);
    EXPECT_EQ(gDis->observers.getIndex(d), gDis->observers.getNum() - 1) << "the record stays";
    EXPECT_EQ(d->observer, nullptr);
    d->resolve();
    d->updateOutbDisPos();
    EXPECT_EQ(disObserver::find(o), nullptr);
}

TEST(DisObserver, DeletedUnderItsRecord)
{
    EXPECT_TRUE(inMinimalProgram(deletedUnderItsRecord));
}

} // namespace
