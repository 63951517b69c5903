// The DIS entities of framework objects: the "object" keywords, resolving
// at configuration, the records and callbacks an entity keeps on its
// object, and deletion from either side.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disentity.h"
#include "object.h"

#include "kstest.h"
#include "prlist.h"

#include <string>

namespace {

using distestm::captureStdout;
using distestm::FreshModule;

disEntity *entityNamed(const char *name)
{
    for (int i = 0; i < gDis->entities.getNum(); i++) {
        disEntity *e = static_cast<disEntity *>(gDis->entities[i]);
        if (std::string(e->entityName) == name)
            return e;
    }
    return nullptr;
}

// Deletes the entities and objects a test made (objects first: their
// delete callbacks take their entities with them).
void deleteAll(std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (ksObject *o = ksFindObj(n))
            ksDelete(o);
        while (disEntity *e = entityNamed(n))
            delete e;
    }
}

// Markings queued by the draw traversal, taken off the list.
int drainMarkings()
{
    plLockAcquire(&gDis->markingsLock);
    const int n = pfGetNum(gDis->markings);
    for (int i = n - 1; i >= 0; i--) {
        disMarking *rec = static_cast<disMarking *>(pfGet(gDis->markings, i));
        pfFastRemove(gDis->markings, rec);
        ksDelPos(rec->pos);
        ksFree(rec);
    }
    plLockRelease(&gDis->markingsLock);
    return n;
}

// An entity that reads as received, as the inbound entities will.
class InboundLike : public disEntity {
public:
    explicit InboundLike(ksObject *o) : disEntity(o, DIS_INB_ENTITY_CLASS) {}
    int isInbound() const override { return 1; }
};

TEST(DisEntityAdf, KeywordsSetTheParagraphsEntity)
{
    FreshModule m;
    std::string out = captureStdout([] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        loadtest::scanAdf("object \"e_plain\" {\n}\n"
                          "object \"e_dr4\" {\n    deadrec 4;\n}\n"
                          "object \"e_dr7\" {\n    deadrec 7;\n}\n"
                          "object \"e_dr9\" {\n    deadrec 9;\n}\n"
                          "object \"e_id\" {\n    entityid 2 1 2 225 1 3 4 0;\n"
                          "    entitytypeid 3 4 300 6 7 8 9;\n    dis 1;\n    recvEnabled on;\n"
                          "    appear 0x18;\n    capabilities 0x5;\n    markings 1 \"AB\";\n}\n"
                          "object \"e_c300\" {\n    entityid 1 1 1 300 0 0 0 0;\n}\n"
                          "object \"e_nomark\" {\n    markings 1 \"\";\n}\n"
                          "object \"e_long\" {\n    markings 2 \"ABCDEFGHIJKLMNOP\";\n}\n");
    });
    EXPECT_EQ(kerntest::occurrences(out, "is longer than 11 characters"), 1);

    const disEntity *plain = entityNamed("e_plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ksGetType(plain), DIS_ENTITY_CLASS);
    EXPECT_EQ(plain->entityObject, nullptr);
    EXPECT_EQ(plain->sendEnabled, 0);
    EXPECT_EQ(plain->recvEnabled, 0);
    EXPECT_EQ(plain->force, 0);
    EXPECT_EQ(plain->deadReckonAlg, 0);
    EXPECT_EQ(plain->markingsShown, 0);
    EXPECT_NE(plain->matStack, nullptr);

    // Body-axis algorithms become their world-axis counterparts.
    const struct {
        const char *name;
        int alg;
    } deadrec[] = {{"e_dr4", 4}, {"e_dr7", 3}, {"e_dr9", 5}};
    for (const auto &c : deadrec) {
        ASSERT_NE(entityNamed(c.name), nullptr) << c.name;
        EXPECT_EQ(entityNamed(c.name)->deadReckonAlg, c.alg) << c.name;
    }

    const disEntity *id = entityNamed("e_id");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->force, 2);
    const disEntityTypeRec &t = id->entityType;
    EXPECT_EQ((std::vector<int>{t.kind, t.domain, t.country, t.category, t.subcategory, t.specific, t.extra}),
              (std::vector<int>{1, 2, 225, 1, 3, 4, 0}));
    const disEntityTypeRec &g = id->guise;
    EXPECT_EQ((std::vector<int>{g.kind, g.domain, g.country, g.category, g.subcategory, g.specific, g.extra}),
              (std::vector<int>{3, 4, 44, 6, 7, 8, 9}));
    EXPECT_EQ(id->sendEnabled, 1);
    EXPECT_EQ(id->recvEnabled, 1);
    EXPECT_EQ(id->appearanceWord, 0x18u);
    EXPECT_EQ(id->capabilities, 5u);
    EXPECT_EQ(id->markingsShown, 1);
    EXPECT_STREQ(id->markingText, "AB");
    EXPECT_EQ(entityNamed("e_c300")->entityType.country, 44);
    EXPECT_EQ(entityNamed("e_nomark")->markingsShown, 0);
    EXPECT_EQ(entityNamed("e_nomark")->markingCharSet, 1);
    EXPECT_STREQ(entityNamed("e_long")->markingText, "ABCDEFGHIJK");
    EXPECT_LT(entityNamed("e_plain")->entityIndex, entityNamed("e_dr4")->entityIndex);

    // A keyword line with no current entity changes nothing.
    disEntity::curEntity = nullptr;
    u_ksArgval arg[1];
    arg[0].i = 4;
    EXPECT_EQ(disEntity::defineObject(352, 1, arg, nullptr), 0);
    EXPECT_EQ(entityNamed("e_long")->deadReckonAlg, 0);

    deleteAll({"e_plain", "e_dr4", "e_dr7", "e_dr9", "e_id", "e_c300", "e_nomark", "e_long"});
    EXPECT_EQ(entityNamed("e_id"), nullptr);
}

TEST(DisEntity, ResolveAttachesToTheObjectOrStillMaps)
{
    FreshModule m;
    const int mappings = gDis->inbMappings.getNum();
    disEntity *lost = new disEntity("r_nothing", DIS_ENTITY_CLASS);
    lost->recvEnabled = 1;
    lost->force = 3;
    lost->entityType.kind = 1;
    gDis->entities.add(lost);
    disEntity *found = new disEntity("r_obj", DIS_ENTITY_CLASS);
    gDis->entities.add(found);
    ksObject *obj = ksNewObj();
    obj->setName("r_obj");

    gDis->resolveEntityObjects();
    // No object, yet received entities of its type are mapped to the name.
    EXPECT_EQ(lost->entityObject, nullptr);
    ASSERT_EQ(gDis->inbMappings.getNum(), mappings + 1);
    ASSERT_EQ(lost->inbMapping, gDis->inbMappings[mappings]);
    EXPECT_STREQ(lost->inbMapping->entityName, "r_nothing");
    EXPECT_EQ(lost->inbMapping->force, 3);
    EXPECT_EQ(lost->inbMapping->mapType.kind, 1);
    EXPECT_EQ(found->entityObject, obj);
    EXPECT_EQ(disEntity::findEntityObject(obj), found);
    EXPECT_EQ(disEntity::findDisEntity(obj), found);
    EXPECT_EQ(found->inbMapping, nullptr);

    // Resolving again maps nothing twice and attaches nothing twice.
    gDis->resolveEntityObjects();
    EXPECT_EQ(gDis->inbMappings.getNum(), mappings + 1);
    EXPECT_EQ(ksGetNumClass(obj, DIS_ENTITY_CLASS), 1);

    // Re-registering replaces the mapping with one of the current type.
    lost->entityType.kind = 2;
    lost->updateInboundMappings();
    ASSERT_EQ(gDis->inbMappings.getNum(), mappings + 1);
    EXPECT_EQ(lost->inbMapping->mapType.kind, 2);
    lost->recvEnabled = 0;
    lost->updateInboundMappings();
    EXPECT_EQ(gDis->inbMappings.getNum(), mappings);
    EXPECT_EQ(lost->inbMapping, nullptr);

    // Deleting the object takes its configured entity with it.
    ksDelete(obj);
    EXPECT_EQ(entityNamed("r_obj"), nullptr);
    // Deleting an entity takes its mapping: a received entity of its type
    // would reach the deleted entity through it.
    lost->recvEnabled = 1;
    lost->updateInboundMappings();
    ASSERT_EQ(gDis->inbMappings.getNum(), mappings + 1);
    delete lost;
    EXPECT_EQ(gDis->inbMappings.getNum(), mappings);
    EXPECT_EQ(entityNamed("r_nothing"), nullptr);
}

TEST(DisEntity, OutboundIsFoundFirstAndLeavesNothingBehind)
{
    FreshModule m;
    gDis->state = KSDIS_SEND; // copies of objects carry DIS information only while sending
    ksObject *obj = ksNewObj();
    obj->setName("o_plane");
    disEntity *conf = new disEntity(obj, DIS_ENTITY_CLASS);
    conf->force = 2;
    conf->sendEnabled = 1;
    conf->setMarking(1, "AB");
    EXPECT_STREQ(conf->entityName, "o_plane");
    disEntity *outb = new disEntity(conf, DIS_OUTB_ENTITY_CLASS);
    EXPECT_EQ(outb->force, 2);
    EXPECT_EQ(outb->sendEnabled, 1);
    EXPECT_EQ(outb->markingsShown, 1);
    EXPECT_NE(outb->entityIndex, conf->entityIndex);
    EXPECT_EQ(disEntity::findDisEntity(obj), outb);
    EXPECT_EQ(disEntity::findEntityObject(obj), conf);

    // Publishing stops: the outbound entity goes, the object lives on. Its
    // copy and delete callbacks must go with it (the sanitizer run shows a
    // use of freed memory otherwise).
    delete outb;
    EXPECT_EQ(disEntity::findDisEntity(obj), conf);
    ksObject *other = ksNewObj();
    other->setName("o_other");
    disEntity *otherEntity = new disEntity(other, DIS_ENTITY_CLASS);
    otherEntity->force = 1;
    EXPECT_EQ(ksCopy(obj, other), 0);
    // The copy callback adds the first object's settings to the second's.
    EXPECT_EQ(otherEntity->force, 2);
    EXPECT_EQ(otherEntity->sendEnabled, 0);
    // A new entity likely takes the freed block: deleting the object must
    // not reach it through a callback the outbound entity left behind.
    disEntity *reuse = new disEntity("o_reuse", DIS_ENTITY_CLASS);
    gDis->entities.add(reuse);
    ksDelete(other);
    ksDelete(obj);
    EXPECT_EQ(entityNamed("o_reuse"), reuse);
    delete reuse;
}

TEST(DisEntity, MarkingCallbackIsRegisteredOnce)
{
    FreshModule m;
    gDis->setOutMarkColor(1.0f, 0.5f, 0.0f);
    ksObject *obj = ksNewObj();
    obj->setName("m_plane");
    // The object's post-draw callbacks, run as the draw traversal runs them.
    const auto postDraw = [obj] { ksObject::postDraw(nullptr, obj->getTravData()); };
    disEntity *e = new disEntity(obj, DIS_ENTITY_CLASS);
    e->setMarking(1, "AB");
    drainMarkings();
    e->setDrawMarkings(1);
    e->setDrawMarkings(1);
    EXPECT_EQ(e->markingColor[0], 255);
    EXPECT_EQ(e->markingColor[1], 127);
    postDraw();
    EXPECT_EQ(gDis->numMarkings(), 1);
    EXPECT_EQ(drainMarkings(), 1);
    e->setDrawMarkings(0);
    EXPECT_EQ(e->drawMarkingsOn, 1);
    postDraw();
    EXPECT_EQ(gDis->numMarkings(), 0);
    // An empty marking queues nothing.
    e->setDrawMarkings(1);
    e->setMarking(0, "");
    postDraw();
    EXPECT_EQ(gDis->numMarkings(), 0);
    ksDelete(obj);
    // The entity went with its object; a traversal of a new object at the
    // same place must not reach it.
    EXPECT_EQ(entityNamed("m_plane"), nullptr);
}

TEST(DisEntity, DeletingAnInboundObjectIsReportedAndDoneOnce)
{
    FreshModule m;
    ksObject *obj = ksNewObj();
    obj->setName("i_clone");
    disEntity *e = new InboundLike(obj);
    EXPECT_EQ(ksGetType(e), DIS_INB_ENTITY_CLASS);
    EXPECT_EQ(disEntity::findDisEntity(obj), e);
    const std::string out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        ksDelete(obj);
    });
    EXPECT_EQ(out, kerntest::warn("You should NEVER delete an inbound object."));
}

TEST(DisEntity, ObjectsMadeAfterConfigurationGetAnEntity)
{
    FreshModule m;
    ksObject *before = ksNewObj();
    before->setName("n_before");
    EXPECT_EQ(disEntity::findEntityObject(before), nullptr);
    gDis->configured = 1;
    ksObject *after = ksNewObj();
    after->setName("n_after");
    disEntity *e = disEntity::findEntityObject(after);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->entityObject, after);
    EXPECT_GE(gDis->entities.getIndex(e), 0);
    gDis->configured = 0;
    ksDelete(after);
    EXPECT_LT(gDis->entities.getIndex(e), 0);
    ksDelete(before);
}

TEST(DisEntity, MotionIsKeptInDisAxes)
{
    FreshModule m;
    disEntity e(DIS_ENTITY_CLASS);
    const double v[3] = {1.0, 2.0, 3.0};
    double want[3], got[3];
    e.setVelocity(v);
    gDis->getDisVec(v, want);
    e.getVelocity(got);
    EXPECT_EQ(std::vector<double>(got, got + 3), std::vector<double>(want, want + 3));
    e.setAcceleration(v);
    e.getAcceleration(got);
    EXPECT_EQ(std::vector<double>(got, got + 3), std::vector<double>(want, want + 3));
    e.setRates(v);
    e.getRates(got);
    EXPECT_EQ(std::vector<double>(got, got + 3), std::vector<double>(v, v + 3));
}

} // namespace
