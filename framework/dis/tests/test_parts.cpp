// The part maps of a DIS entity: numbering the articulated parts along
// the part tree, parameter limits from the keywords, stores attached at
// start, part rates, where a part sits in its object, and a store detached
// into an object and player of its own.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disartmap.h"
#include "disoutbentity.h"

#include "player.h"
#include "pfscene.h"
#include "group.h"

#include <cmath>

namespace test_parts {

namespace {

using distestm::captureStdout;
using distestm::FreshModule;
using distestm::inMinimalProgram;
using distestm::ModelObject;
using distestm::occurrences;

// An unnamed root over two root parts: "turret" (a transform at y 5)
// holding "gun" (z 2) holding "gun2", and "radar"; then a switch "rack"
// over "bomb" and "tank".
pfNode *tankModel(const char *)
{
    pfGroup *root = pfNewGroup();
    auto dcs = [](const char *name) {
        pfDCS *d = pfNewDCS();
        pfNodeName(d, name);
        return d;
    };
    pfDCS *turret = dcs("turret");
    pfDCSTrans(turret, 0, 5, 0);
    pfDCS *gun = dcs("gun");
    pfDCSTrans(gun, 0, 0, 2);
    pfDCS *gun2 = dcs("gun2");
    pfAddChild(gun2, pfNewGeode());
    pfAddChild(gun, gun2);
    pfAddChild(turret, gun);
    pfDCS *radar = dcs("radar");
    pfAddChild(radar, pfNewGeode());
    pfSwitch *rack = pfNewSwitch();
    pfNodeName(rack, "rack");
    for (const char *n : {"bomb", "tank"}) {
        pfGroup *g = pfNewGroup();
        pfNodeName(g, n);
        pfAddChild(g, pfNewGeode());
        pfAddChild(rack, g);
    }
    pfAddChild(root, turret);
    pfAddChild(root, radar);
    pfAddChild(root, rack);
    return reinterpret_cast<pfNode *>(root);
}

void articulatedPartsAreNumberedDepthFirst()
{
    ModelObject tank(tankModel, "parts_num");
    disEntity *e = tank.entity;
    e->addArtMap("turret", 1, "", -1, 4096, 0, 0, 0, 0, 0, 0, 0);
    e->addArtMap("gun", 1, "", -1, 4128, 0, 0, 0, 0, 0, 0, 0);
    e->addArtMap("radar", 1, "", -1, 4160, 0, 0, 0, 0, 0, 0, 0);
    e->addArtMap("rack", 1, "bomb", 1, 3, 2, 9, 225, 1, 0, 0, 0);
    EXPECT_EQ(e->artMaps.getNum(), 4);
    EXPECT_EQ(e->articMaps.getNum(), 3);
    EXPECT_EQ(e->attachMaps.getNum(), 1);
    e->resolveArtMaps();

    struct Expect {
        const char *part;
        int index, attachedTo, parentType;
    };
    // One count over both roots: 1, 2, 3, never 1, 2, 1.
    const Expect expect[] = {{"turret", 1, 0, 0}, {"gun", 2, 1, 4096}, {"radar", 3, 0, 0}};
    for (const Expect &x : expect) {
        disArtMap *m = e->findPartArtMap(tank.part(x.part));
        ASSERT_NE(m, nullptr) << x.part;
        EXPECT_EQ(m->partIndex, x.index) << x.part;
        EXPECT_EQ(m->attachedTo, x.attachedTo) << x.part;
        EXPECT_EQ(e->getAttachedToPartType(m), x.parentType) << x.part;
        EXPECT_EQ(e->getArtMapByIndex(x.index), m) << x.part;
    }
    EXPECT_EQ(e->findPartDisType(tank.part("radar")), 4160);

    // A part under a part of the same number is a repeated definition.
    kerntest::NotifyLevel debug(KS_NFY_DEBUG);
    e->addArtMap("gun2", 1, "", -1, 4128, 0, 0, 0, 0, 0, 0, 0);
    const std::string out = captureStdout([e] { e->resolveArtMaps(); });
    EXPECT_EQ(occurrences(out, "DIS: Kestra part <gun2> is a multiple definition for DIS part 4128"), 1);
    disArtMap *repeat = e->findPartArtMap(tank.part("gun2"));
    EXPECT_EQ(repeat->partIndex, -1);
    EXPECT_EQ(repeat->attachedTo, -1);
    EXPECT_EQ(e->findPartArtMap(tank.part("radar"))->partIndex, 3);
    kerntest::NotifyLevel quiet(KS_NFY_WARN);
    const std::string broken = captureStdout([e, repeat] { EXPECT_EQ(e->getAttachedToPartType(repeat), -1); });
    EXPECT_EQ(occurrences(broken, "Problem with articulated part attached-to indices!."), 1);

    // Removing takes a map off every list it is on.
    e->removeArtMap(repeat);
    EXPECT_EQ(e->artMaps.getNum(), 4);
    EXPECT_EQ(e->articMaps.getNum(), 3);
}

TEST(DisParts, ArticulatedPartsAreNumberedDepthFirst)
{
    EXPECT_TRUE(inMinimalProgram(articulatedPartsAreNumberedDepthFirst));
}

TEST(DisParts, ArtMinMaxKeywords)
{
    FreshModule m;
    std::string adf = "object \"parts_kw\" {\n    artmap \"turret\" 1 \"\" 0 4096 0 0 0 0 0 0 0;\n";
    for (int metric = 2; metric <= 7; metric++)
        adf += "    artminmax 4096 " + std::to_string(metric) + " -" + std::to_string(metric) + " 10 \"turret\" 1;\n";
    // Two more fill the map; the ninth and one for a part without a map
    // change nothing.
    adf += "    artminmax 4096 5 -1 1 \"turret\" 1;\n    artminmax 4096 5 -1 1 \"turret\" 1;\n"
           "    artminmax 4096 6 -9 9 \"turret\" 1;\n    artminmax 4096 6 -9 9 \"hull\" 1;\n"
           "    artmap \"rack\" 1 \"bomb\" 1 3 2 9 225 1 0 0 0;\n}\n";
    loadtest::scanAdf(adf.c_str());
    disEntity *e = nullptr;
    for (int i = 0; i < gDis->entities.getNum() && !e; i++)
        if (std::string(static_cast<disEntity *>(gDis->entities[i])->entityName) == "parts_kw")
            e = static_cast<disEntity *>(gDis->entities[i]);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->articMaps.getNum(), 1);
    ASSERT_EQ(e->attachMaps.getNum(), 1);
    const disArtMap *turret = static_cast<disArtMap *>(e->articMaps[0]);
    ASSERT_EQ(turret->paramCount, 8);
    const int types[8] = {5, 7, 9, 11, 13, 15, 11, 11};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(turret->paramType[i], types[i]) << i;
    EXPECT_EQ(turret->minLimit[0], -2.0f);
    EXPECT_EQ(turret->maxLimit[5], 10.0f);
    const disArtMap *rack = static_cast<disArtMap *>(e->attachMaps[0]);
    EXPECT_STREQ(rack->switchPartName, "bomb");
    EXPECT_EQ(rack->mapType.country, 225);
    EXPECT_EQ(rack->partType, 3);

    // Copies append: twice gives every map twice.
    disEntity copy("parts_copy", DIS_ENTITY_CLASS);
    copy.copyDisInfoFrom(e);
    copy.copyDisInfoFrom(e);
    EXPECT_EQ(copy.artMaps.getNum(), 4);
    EXPECT_EQ(static_cast<disArtMap *>(copy.articMaps[1])->paramCount, 8);
    delete e;
}

void storesRatesAndPlacement()
{
    ModelObject tank(tankModel, "parts_store");
    disEntity *e = tank.entity;
    ksPart *rack = tank.part("rack");
    pfSwitch *sw = reinterpret_cast<pfSwitch *>(ksGetPartPfNode(rack));
    EXPECT_EQ(e->addPartAttachMap(rack, tank.part("tank"), 1024, 2, 9, 225, 1, 0, 0, 0), -1);
    ASSERT_EQ(e->addPartAttachMap(rack, tank.part("tank"), 7, 2, 9, 225, 1, 0, 0, 0), 0);
    const int types[9] = {11, 13, 5, 5, 5, 5, 5, 5, 5};
    const float lo[9] = {-30, -10, 0, 0, 0, 0, 0, 0, 0}, hi[9] = {30, 60, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(e->addPartArticMap(tank.part("turret"), 7, 2, types, lo, hi), -1);
    // Nine parameters would run past the map's eight slots.
    EXPECT_EQ(e->addPartArticMap(tank.part("turret"), 4096, 9, types, lo, hi), -1);
    ASSERT_EQ(e->addPartArticMap(tank.part("turret"), 4096, 2, types, lo, hi), 0);
    EXPECT_EQ(e->artMaps.getNum(), 2);

    // Stores start detached unless KSDIS_EVEN_ATTACHED says otherwise.
    for (int even : {0, 1}) {
        gDis->evenAttached = even;
        e->resolveArtMaps();
        EXPECT_EQ(e->initAttachedParts(), 0);
        EXPECT_EQ(e->isAttached(rack), even) << even;
        EXPECT_EQ(pfGetSwitchVal(sw), even ? 1 : PFSWITCH_OFF) << even;
    }
    gDis->evenAttached = 0;
    EXPECT_EQ(e->attachPart(rack), -1); // already attached
    EXPECT_EQ(e->detachPart(rack), 0);
    EXPECT_EQ(e->detachPart(rack), -1);
    EXPECT_EQ(e->isAttached(tank.part("turret")), -1);

    ksPart *child;
    int station, t[7];
    ksPart *node;
    ASSERT_EQ(e->getPartAttachMap(0, &node, &child, &station, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]), 0);
    EXPECT_EQ(node, rack);
    EXPECT_EQ(station, 7);
    EXPECT_EQ(t[2], 225);
    EXPECT_EQ(e->getPartAttachMap(1, &node, &child, &station, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]), -1);

    // Rates go to the parameters of their type; a store takes none.
    const float rates[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(e->setPartRate(rack, rates), 0);
    EXPECT_EQ(e->setPartRate(tank.part("turret"), rates), 0);
    const disArtMap *turret = e->findPartArtMap(tank.part("turret"));
    EXPECT_EQ(turret->rate[0], 4.0f);
    EXPECT_EQ(turret->rate[1], 5.0f);
    const std::string out = captureStdout([&] { EXPECT_EQ(e->setPartRate(tank.part("radar"), rates), -1); });
    EXPECT_EQ(occurrences(out, "DIS: Could not find articulation mapping for part <radar>."), 1);

    // Where a part sits in its object: the transforms down to it, its own
    // included; a part of another object leaves the identity.
    ksPosition *pos = ksNewPos();
    ASSERT_EQ(e->getAbsPartPos(tank.part("gun"), pos), 0);
    float x, y, z, h, p, r;
    ksGetPosVec(pos, &x, &y, &z, &h, &p, &r);
    EXPECT_NEAR(y, 5.0f, 1e-5);
    EXPECT_NEAR(z, 2.0f, 1e-5);
    ModelObject other(tankModel, "parts_other");
    ASSERT_EQ(e->getAbsPartPos(other.part("gun"), pos), 0);
    ksGetPosVec(pos, &x, &y, &z, &h, &p, &r);
    EXPECT_EQ(std::vector<float>({x, y, z, h, p, r}), std::vector<float>(6, 0.0f));
    ksDelPos(pos);
}

TEST(DisParts, StoresRatesAndPlacement)
{
    EXPECT_TRUE(inMinimalProgram(storesRatesAndPlacement));
}

void detachedStoreFliesOn()
{
    ModelObject tank(tankModel, "parts_detach");
    disEntity *e = tank.entity;
    ksPart *rack = tank.part("rack");
    ASSERT_EQ(e->addPartAttachMap(rack, tank.part("bomb"), 2, 2, 9, 225, 1, 0, 0, 0), 0);
    e->resolveArtMaps();
    gDis->evenAttached = 1;
    e->initAttachedParts();
    gDis->evenAttached = 0;
    // The new object's settings come from the entity that configuration
    // gives every object: before it there is none to fill.
    std::string out = captureStdout([&] { EXPECT_EQ(e->detachPartAsPlyr(rack), nullptr); });
    EXPECT_EQ(occurrences(out, "DIS: Cannot detach a part before configuration."), 1);
    EXPECT_EQ(e->isAttached(rack), 1);
    // Configured and sending, over an in-memory socket.
    FreshModule m;
    disSetSocketFactory(distestm::memSocketFactory);
    gDis->state = 1;
    gDis->configureDis();

    const int before = disEntity::detachCount;
    ksPlayer *player = e->detachPartAsPlyr(rack);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(std::string(player->getName()), "DetachedPartPlyr-" + std::to_string(before + 1));
    ksObject *obj = ksFindObj(("DetachedPartObj-" + std::to_string(before)).c_str());
    ASSERT_NE(obj, nullptr);
    EXPECT_NE(ksGetObjPfNode(obj), nullptr);
    disEntity *store = disEntity::findEntityObject(obj);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->entityType.kind, 2);
    EXPECT_EQ(store->entityType.country, 225);
    EXPECT_EQ(store->sendEnabled, 1);
    // Published as an entity of the store's type.
    disOutbEntity *published = gDis->findOutbEntity(obj);
    ASSERT_NE(published, nullptr);
    ASSERT_NE(published->publisher, nullptr);
    EXPECT_EQ(published->publisher->esPdu->entityType().kind, 2);
    EXPECT_EQ(e->isAttached(rack), 0);
    EXPECT_EQ(pfGetSwitchVal(reinterpret_cast<pfSwitch *>(ksGetPartPfNode(rack))), PFSWITCH_OFF);

    out = captureStdout([&] {
        EXPECT_EQ(e->detachPartAsPlyr(rack), nullptr);
        EXPECT_EQ(e->detachPartAsPlyr(tank.part("turret")), nullptr);
    });
    EXPECT_EQ(occurrences(out, "DIS: Part already detached."), 1);
    EXPECT_EQ(occurrences(out, "DIS: No attach map setup for part."), 1);

    // Deleting the player takes its object and published entity along.
    const int outbound = gDis->outbEntities.getNum();
    ksDelete(player);
    EXPECT_EQ(ksFindObj(("DetachedPartObj-" + std::to_string(before)).c_str()), nullptr);
    EXPECT_EQ(gDis->outbEntities.getNum(), outbound - 1);
}

TEST(DisParts, DetachedStoreFliesOn)
{
    EXPECT_TRUE(inMinimalProgram(detachedStoreFliesOn));
}

} // namespace

} // namespace test_parts
