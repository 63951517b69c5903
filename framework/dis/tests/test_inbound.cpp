// Received entities: which configured object a remote entity becomes,
// which PDUs the table takes, the copy and player made for it, updates by
// its PDUs, its removal from either side, and where its player is placed.
#include <gtest/gtest.h>

#include "distest_module.h"
#include "distest_plane.h"

#include "disinbentity.h"
#include "disinbmap.h"

#include "arena.h"
#include "endian.h"
#include "ksdbm.h"
#include "player.h"
#include "pfscene.h"
#include "group.h"

#include <cmath>

namespace test_inbound {

namespace {

using distestm::captureStdout;
using distestm::FreshModule;
using distestm::inMinimalProgram;
using distestm::ModelObject;
using distestm::occurrences;

const double kDeg = 0.017453292519943295;

// Mappings for one test, taken off the module's list afterwards.
class Mappings {
public:
    Mappings() : before_(gDis->inbMappings.getNum()) {}
    ~Mappings()
    {
        while (gDis->inbMappings.getNum() > before_) {
            void *m = gDis->inbMappings[gDis->inbMappings.getNum() - 1];
            gDis->inbMappings.remove(gDis->inbMappings.getNum() - 1);
            ksFree(m);
        }
    }
    Mappings(const Mappings &) = delete;
    Mappings &operator=(const Mappings &) = delete;
    disInbMap *add(int force, const std::vector<int> &t, disEntity *entity, const char *name = "m")
    {
        disInbMap *m = gDis->addInboundMapping(force, t[0], t[1], t[2], t[3], t[4], t[5], t[6], name);
        m->entity = entity;
        return m;
    }

private:
    int before_;
};

disEntityTypeRec typeRec(const std::vector<int> &t)
{
    return {static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1]), static_cast<uint16_t>(t[2]),
            static_cast<uint8_t>(t[3]), static_cast<uint8_t>(t[4]), static_cast<uint8_t>(t[5]),
            static_cast<uint8_t>(t[6])};
}

TEST(DisInbound, TypeMappingPicksTheBestScore)
{
    FreshModule m;
    disEntity fighter("fighter", DIS_ENTITY_CLASS), plane("plane", DIS_ENTITY_CLASS), exact("exact", DIS_ENTITY_CLASS);
    {
        Mappings none;
        EXPECT_EQ(disInbEntity::mapInbEntityToEntity(2, typeRec({1, 2, 225, 1, 1, 0, 0})), nullptr);
    }
    Mappings maps;
    maps.add(0, {1, 2, 225, 1, 1, 0, 0}, &fighter);
    maps.add(0, {1, 2, 0, 0, 0, 0, 0}, &plane);
    const struct {
        std::vector<int> type;
        int force;
        disEntity *expected;
    } cases[] = {
        {{1, 2, 225, 1, 1, 0, 0}, 2, &fighter}, // 254 against 198
        {{1, 2, 222, 1, 1, 0, 0}, 2, &fighter}, // 222 against 198
        {{1, 2, 222, 3, 0, 0, 0}, 2, &plane},   // 206 against 198
        {{9, 9, 9, 9, 9, 9, 9}, 2, &fighter},   // nothing matches: the first
    };
    for (const auto &c : cases)
        EXPECT_EQ(disInbEntity::mapInbEntityToEntity(c.force, typeRec(c.type)), c.expected) << c.type[2];
    int exact8, wild;
    const disInbMap *first = static_cast<disInbMap *>(gDis->inbMappings[gDis->inbMappings.getNum() - 2]);
    EXPECT_EQ(first->matchCount(2, typeRec({1, 2, 225, 1, 1, 0, 0}), &exact8, &wild), 254);
    EXPECT_EQ(wild, 1);

    // Every value and the force equal: taken at once, before a later equal
    // one; on equal scores the earlier one stays.
    maps.add(3, {1, 2, 225, 1, 1, 0, 0}, &exact);
    maps.add(3, {1, 2, 225, 1, 1, 0, 0}, &plane);
    EXPECT_EQ(disInbEntity::mapInbEntityToEntity(3, typeRec({1, 2, 225, 1, 1, 0, 0})), &exact);
    EXPECT_EQ(disInbEntity::mapInbEntityToEntity(4, typeRec({1, 2, 225, 1, 1, 0, 0})), &fighter);
}

TEST(DisInbound, PlayerWrapperTakesItsName)
{
    ksPlayer *p = ksNewPlyr();
    ASSERT_NE(p, nullptr);
    ksName(p, "wrapped");
    disPlayer *w = new disPlayer(p);
    EXPECT_STREQ(w->name, "wrapped");
    EXPECT_EQ(w->plyr, p);
    delete w;
    ksDelete(p);
}

// ----------------------------------------------------- a receiving module

using distest::planeModel;

// A module receiving over an in-memory socket on a fake clock, with one
// template object "inb_planeN" mapped for every remote entity.
class Receiver {
public:
    // The template is dynamic, as the copies made of it must be.
    Receiver() : clock_(5000.0), plane_(planeModel, "inb_plane", KSOBJ_DYNAMIC)
    {
        disSetSocketFactory(distestm::memSocketFactory);
        templ = plane_.entity;
        templ->entityType = typeRec({1, 2, 225, 1, 1, 0, 0});
        templ->addAppMap(new disAppMap("damage", 1, "wreck", 1, 0x18, 0x18, 0, "", "", ""));
        templ->addAppMap(new disAppMap("damage", 1, "intact", 1, 0x18, 0, 0, "", "", ""));
        templ->addArtMap("rack", 1, "bomb", 1, 3, 2, 9, 225, 1, 0, 0, 0);
        if (gDis->entities.getIndex(templ) < 0)
            gDis->entities.add(templ);
        maps_.add(0, {1, 2, 0, 0, 0, 0, 0}, nullptr, plane_.object()->getName());
        gDis->site = 1;
        gDis->host = 1;
        gDis->convert = 0;
        gDis->smoothMode = 0;
        gDis->scene = nullptr;
        gDis->state = 2;
        gDis->configureDis();
        EXPECT_NE(gDis->rva, nullptr);
        sock = static_cast<distest::MemSocket *>(gDis->socket);
    }
    ~Receiver() { FreshModule::reset(); }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    // One frame with these PDUs received in it.
    void frame(std::initializer_list<const DtEntityStatePdu *> pdus)
    {
        for (const DtEntityStatePdu *p : pdus)
            sock->push(*p);
        clock_.frame(clock_.now() + 1.0 / 30);
        gDis->updateDis();
    }
    int held() const { return gDis->rva->entityList.getCount(); }
    disInbEntity *entity(int i = 0) const { return static_cast<disInbEntity *>(gDis->inbEntities[i]); }
    std::vector<double> pose(int i = 0) const
    {
        std::vector<double> v(6);
        ksGetPos(entity(i)->inbPlayer->plyr, gDis->scratchPos);
        ksGetPosVecD(gDis->scratchPos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        return v;
    }
    int damage(int i = 0) const
    {
        return pfGetSwitchVal(reinterpret_cast<pfSwitch *>(
            ksGetPartPfNode(ksFindPartOccurance(entity(i)->entityObject, "damage", 1))));
    }

    disEntity *templ;
    distest::MemSocket *sock;

private:
    distest::FakeClock clock_;
    FreshModule module_;
    ModelObject plane_;
    Mappings maps_;
};

DtEntityStatePdu pduOf(int entity, std::vector<double> at, uint32_t appearance = 0, int force = 2)
{
    DtEntityStatePdu p = distest::entityState(DtEntityIdentifier(1, 2, entity), at.data(), nullptr, DtDrDrmFpw);
    p.setForceId(force);
    p.setAppearance(appearance);
    p.setMarkingText("B7", 1);
    return p;
}

std::vector<std::string> events;
void onNew(void *obj, void *) { events.push_back(std::string("new ") + static_cast<ksObject *>(obj)->getName()); }
void onGone(void *obj, void *) { events.push_back(std::string("gone ") + static_cast<ksObject *>(obj)->getName()); }

void receivedEntitiesComeAndGo()
{
    Receiver r;
    events.clear();
    ksAddFunc(ksGetDIS(), KSDIS_NEW_ENTITY_FUNC, disFnCast<ksFunc>(onNew), nullptr);
    ksAddFunc(ksGetDIS(), KSDIS_DEL_ENTITY_FUNC, disFnCast<ksFunc>(onGone), nullptr);
    const std::string templName = r.templ->entityObject->getName();

    const DtEntityStatePdu first = pduOf(3, {10, 20, 30});
    r.frame({&first});
    ASSERT_EQ(r.held(), 1);
    disInbEntity *e = r.entity();
    EXPECT_EQ(std::string(e->entityName), templName + "-0");
    EXPECT_STREQ(e->entityObject->getName(), "InboundObject1");
    EXPECT_STREQ(e->inbPlayer->name, "Inbound-Player0");
    EXPECT_EQ(gDis->inbPlayers.getNum(), 1);
    EXPECT_EQ(disInbEntity::findInbEntityObject(e->entityObject), e);
    EXPECT_EQ(disEntity::findEntityObject(e->entityObject), nullptr) << "the copy has no configured entity";
    EXPECT_EQ(events, std::vector<std::string>{"new InboundObject1"});
    EXPECT_EQ(r.pose(), (std::vector<double>{10, 20, 30, 0, 0, 0}));
    EXPECT_STREQ(e->markingText, "B7");
    EXPECT_EQ(e->force, 2);
    EXPECT_EQ(r.damage(), 0) << "the intact plane";

    // The appearance applies through the copied maps, and only when it
    // changed.
    const DtEntityStatePdu wreck = pduOf(3, {10, 20, 30}, 0x18);
    r.frame({&wreck});
    EXPECT_EQ(r.damage(), 1);
    pfSwitchVal(reinterpret_cast<pfSwitch *>(ksGetPartPfNode(ksFindPartOccurance(e->entityObject, "damage", 1))),
                PFSWITCH_ON);
    r.frame({&wreck});
    EXPECT_EQ(r.damage(), PFSWITCH_ON);

    // A store attached in a PDU that has no articulated parts still shows.
    const DtAttachedPartSpec stores[] = {{DtEntityType(2, 9, 225, 1, 0, 0, 0), 3}, {DtEntityType(), 0}};
    DtEntityStatePdu withStore(DtEntityIdentifier(1, 2, 3), DtEntityType(1, 2, 225, 1, 3, 4, 0), DtEntityType(),
                               DtDrDrmFpw, 2, nullptr, stores);
    const double at[3] = {10, 20, 30};
    withStore.setLocation(at);
    withStore.setAppearance(0x18);
    withStore.attachPart(DtEntityType(2, 9, 225, 1, 0, 0, 0));
    ASSERT_EQ(withStore.numArtParams(), 0);
    pfSwitch *rack =
        reinterpret_cast<pfSwitch *>(ksGetPartPfNode(ksFindPartOccurance(e->entityObject, "rack", 1)));
    EXPECT_EQ(pfGetSwitchVal(rack), PFSWITCH_OFF) << "stores start detached";
    r.frame({&withStore});
    EXPECT_EQ(pfGetSwitchVal(rack), 0);

    // Deleting the copy through the framework takes the entity out of the
    // table before it goes; the next frames walk a table without it.
    std::string out = captureStdout([&] { ksDelete(e->entityObject); });
    EXPECT_EQ(occurrences(out, "You should NEVER delete an inbound object."), 1);
    EXPECT_EQ(r.held(), 0);
    EXPECT_EQ(gDis->inbEntities.getNum(), 0);
    EXPECT_EQ(gDis->inbPlayers.getNum(), 0);
    r.frame({});

    // Heard again, it is made again, with new numbers.
    r.frame({&first});
    ASSERT_EQ(r.held(), 1);
    EXPECT_EQ(std::string(r.entity()->entityName), templName + "-1");
    EXPECT_STREQ(r.entity()->inbPlayer->name, "Inbound-Player1");
    ksObject *second = r.entity()->entityObject;
    EXPECT_STREQ(second->getName(), "InboundObject2");

    // Its final PDU removes it with its copy and player.
    DtEntityStatePdu last = pduOf(3, {10, 20, 30}, 0x800000);
    events.clear();
    r.frame({&last});
    EXPECT_EQ(r.held(), 0);
    EXPECT_EQ(events, std::vector<std::string>{"gone InboundObject2"});
    EXPECT_EQ(ksFindObj("InboundObject2"), nullptr);
    EXPECT_EQ(ksFindPlyr("Inbound-Player1"), nullptr);
    EXPECT_EQ(gDis->inbPlayers.getNum(), 0);

    // A new scene takes the received entities out of the table before they
    // go; the next frame walks what is left.
    gDis->scene = ksNewScene();
    r.frame({&first});
    ASSERT_EQ(r.held(), 1);
    captureStdout([] { gDis->newScene(ksNewScene()); });
    EXPECT_EQ(r.held(), 0);
    EXPECT_EQ(gDis->inbEntities.getNum(), 0);
    r.frame({});
}

TEST(DisInbound, ReceivedEntitiesComeAndGo)
{
    EXPECT_TRUE(inMinimalProgram(receivedEntitiesComeAndGo));
}

// Received entities copy their template's appearance maps with the
// template's names (one record, counted), not copies of them; each copy
// still resolves the names to its own parts and shows its own appearance,
// and the names outlive whichever map goes first.
void copiesShareTheMapNamesAndKeepTheirAppearance()
{
    Receiver r;
    const DtEntityStatePdu a = pduOf(3, {10, 20, 30}), b = pduOf(4, {10, 20, 30});
    r.frame({&a, &b});
    ASSERT_EQ(r.held(), 2);
    const disAppMap *templMap = static_cast<const disAppMap *>(r.templ->appMaps[0]);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(r.entity(i)->appMaps.getNum(), 2);
        const disAppMap *m = static_cast<const disAppMap *>(r.entity(i)->appMaps[0]);
        EXPECT_EQ(m->nodePartName(), templMap->nodePartName());
        EXPECT_EQ(m->childPartName(), templMap->childPartName());
        EXPECT_EQ(m->nodePart, ksFindPartOccurance(r.entity(i)->entityObject, "damage", 1));
        EXPECT_EQ(m->childPart, ksFindPartOccurance(r.entity(i)->entityObject, "wreck", 1));
    }
    const disAppMap *first = static_cast<const disAppMap *>(r.entity(0)->appMaps[0]);
    const disAppMap *second = static_cast<const disAppMap *>(r.entity(1)->appMaps[0]);
    EXPECT_NE(first->nodePart, second->nodePart);

    // One wrecked, the other still intact.
    const int w = r.entity(0)->getDisId()->entity() == 3 ? 0 : 1;
    const DtEntityStatePdu wreck = pduOf(3, {10, 20, 30}, 0x18);
    r.frame({&wreck});
    EXPECT_EQ(r.damage(w), 1);
    EXPECT_EQ(r.damage(1 - w), 0);

    // The template's maps go (its entity reconfigured): the copies' names
    // stay readable, and the last holder frees them (the leak check of the
    // sanitizer run).
    for (int i = r.templ->appMaps.getNum() - 1; i >= 0; i--) {
        disAppMap *m = static_cast<disAppMap *>(r.templ->appMaps[i]);
        r.templ->appMaps.remove(i);
        r.templ->partAppMaps.remove(r.templ->partAppMaps.getIndex(m));
        delete m;
    }
    for (int i = 0; i < 2; i++) {
        const disAppMap *m = static_cast<const disAppMap *>(r.entity(i)->appMaps[1]);
        EXPECT_STREQ(m->nodePartName(), "damage");
        EXPECT_STREQ(m->childPartName(), "intact");
    }
    const DtEntityStatePdu mended = pduOf(3, {10, 20, 30}, 0);
    r.frame({&mended});
    EXPECT_EQ(r.damage(w), 0);
    EXPECT_EQ(r.damage(1 - w), 0);
}

TEST(DisInbound, CopiesShareTheMapNamesAndKeepTheirAppearance)
{
    EXPECT_TRUE(inMinimalProgram(copiesShareTheMapNamesAndKeepTheirAppearance));
}

// With the shared arena down to its reserve no copy is begun (a copy
// failing half-made logged the allocator's fatal line and a refusal for
// every PDU); a burst of refusals gives one line at once and one with the
// count when its second is over; with room again the next PDU makes the
// copy.
void refusalsWhenTheArenaIsFull()
{
    Receiver r;
    plArena *arena = static_cast<plArena *>(ksGetSharedArena());
    ASSERT_NE(arena, nullptr);
    const size_t room = plArenaBytesFree(arena), reserve = disRva::arenaReserve();
    ASSERT_GT(room, reserve);
    void *filler = ksMalloc(room - reserve / 2, arena);
    ASSERT_NE(filler, nullptr);

    std::vector<DtEntityStatePdu> burst;
    for (int i = 0; i < 300; i++)
        burst.push_back(pduOf(1000 + i, {0, 0, 0}));
    std::string out = captureStdout([&] {
        for (const DtEntityStatePdu &p : burst)
            r.sock->push(p);
        r.frame({});
    });
    EXPECT_TRUE(r.sock->incoming.empty());
    EXPECT_EQ(r.held(), 0);
    EXPECT_EQ(gDis->rva->refusedCopies, 300u);
    EXPECT_EQ(occurrences(out, "ksMalloc"), 0) << out.substr(0, 2000);
    EXPECT_EQ(occurrences(out, "Can't map inbound entity!"), 1) << out.substr(0, 2000);
    EXPECT_EQ(occurrences(out, "Can't map inbound entity! 1:2:1000 (1 refused so far)"), 1) << out.substr(0, 2000);

    out = captureStdout([&] {
        for (int i = 0; i < 45; i++)
            r.frame({});
    });
    EXPECT_EQ(occurrences(out, "Can't map inbound entity!"), 1) << out;
    EXPECT_EQ(occurrences(out, "Can't map inbound entity! 299 refused in the last 1 s (300 refused so far)"), 1)
        << out;

    ksFree(filler);
    r.frame({&burst[0]});
    EXPECT_EQ(r.held(), 1);
}

TEST(DisInbound, RefusalsWhenTheArenaIsFull)
{
    EXPECT_TRUE(inMinimalProgram(refusalsWhenTheArenaIsFull));
}

// A received entity's settings belong to its sender: the flat functions
// read them and refuse to change them, markings apart.
void flatFunctionsOnAReceivedEntity()
{
    Receiver r;
    const DtEntityStatePdu first = pduOf(3, {10, 20, 30});
    r.frame({&first});
    ASSERT_EQ(r.held(), 1);
    ksObject *obj = r.entity()->entityObject;
    EXPECT_EQ(ksGetDISInbEntity(0), obj);
    EXPECT_EQ(ksGetDISInbEntity(1), nullptr);
    EXPECT_EQ(ksGetDISNumInbEntities(), 1);
    EXPECT_EQ(ksGetDISEntityStatus(obj), 2);
    ASSERT_NE(ksGetDISObjId(obj), nullptr);
    EXPECT_STREQ(ksGetDISObjId(obj)->string(), "1:2:3");
    EXPECT_EQ(ksGetDISObj(ksGetDISObjId(obj)), obj);
    EXPECT_EQ(ksGetDISForce(obj), 2);
    const int refused[] = {
        ksDISObjType(obj, 1, 1, 1, 1, 1, 1, 1), ksDISObjGuise(obj, 1, 1, 1, 1, 1, 1, 1), ksDISAppearance(obj, 1, 1),
        ksDISDeadReckonType(obj, 1), ksDISForce(obj, 1), ksDISVelocity(obj, 1, 1, 1), ksDISAccel(obj, 1, 1, 1),
        ksDISRates(obj, 1, 1, 1), ksDISAttachPart(obj, nullptr), ksDISDetachPart(obj, nullptr),
    };
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; i++)
        EXPECT_EQ(refused[i], -1) << "call " << i;
    EXPECT_EQ(ksDISDetachPartAsPlyr(obj, nullptr), nullptr);
    EXPECT_EQ(ksGetDISForce(obj), 2) << "unchanged";
    EXPECT_EQ(ksDISEntityMarkings(obj, "Z9"), 0);
    EXPECT_STREQ(r.entity()->markingText, "Z9");
}

TEST(DisInbound, FlatFunctionsOnAReceivedEntity)
{
    EXPECT_TRUE(inMinimalProgram(flatFunctionsOnAReceivedEntity));
}

// A View Control record of `length` bytes by its header: the command, and
// for a tether the entity at the parameter block's byte 28.
DtNetViewControlPdu viewRecord(unsigned length, int command, int site = 0, int host = 0, int entity = 0)
{
    DtNetViewControlPdu v;
    memset(&v, 0, sizeof v);
    v.bytes[2] = DtViewControlPduKind;
    plPutBE16(v.bytes + 8, static_cast<uint16_t>(length));
    plPutBE16(v.bytes + 26, static_cast<uint16_t>(command));
    plPutBE16(v.bytes + 60, static_cast<uint16_t>(site));
    plPutBE16(v.bytes + 62, static_cast<uint16_t>(host));
    plPutBE16(v.bytes + 64, static_cast<uint16_t>(entity));
    return v;
}

// View Control records from other stations, and stepping through the
// remote entities for the application to ride with.
void viewControlAndStepping()
{
    Receiver r;
    const DtEntityStatePdu a = pduOf(3, {0, 0, 0}), b = pduOf(4, {10, 0, 0}), c = pduOf(5, {20, 0, 0});
    r.frame({&a, &b, &c});
    ASSERT_EQ(r.held(), 3);
    disInbEntity *e[3] = {r.entity(0), r.entity(1), r.entity(2)};

    struct Record {
        unsigned length;
        int command, entity;
        const char *says;
        int viewMode;
    };
    const Record records[] = {
        {672, 7, 0, "ViewCommand Not Supported:7", 4},
        {27, 1, 4, "too short", 4},       // the command itself is cut
        {65, 1, 4, "too short", 4},       // the identifier is cut
        {66, 1, 9, "Attach to illegal entity ID", 4},
        {66, 1, 4, "", 1},
        {40, 0, 0, "-> Absolute", 1},
    };
    for (const Record &rec : records) {
        SCOPED_TRACE(testing::Message() << rec.length << " bytes, command " << rec.command);
        DtNetViewControlPdu v = viewRecord(rec.length, rec.command, 1, 2, rec.entity);
        const std::string out = captureStdout([&] {
            kerntest::NotifyLevel level(KS_NFY_NOTE);
            EXPECT_EQ(ksProcessDISViewControlPdu(&v), 0);
        });
        EXPECT_EQ(occurrences(out, "Got a view control PDU"), 1);
        if (rec.says[0]) {
            EXPECT_EQ(occurrences(out, rec.says), 1) << out;
        }
        EXPECT_EQ(gDis->view.viewMode, rec.viewMode);
    }
    EXPECT_EQ(gDis->view.tetherEntity, nullptr);

    // Stepping wraps round the table both ways.
    std::vector<disInbEntity *> steps;
    for (int i = 0; i < 4; i++)
        steps.push_back(gDis->view.nextEntity(1));
    EXPECT_EQ(steps, (std::vector<disInbEntity *>{e[0], e[1], e[2], e[0]}));
    EXPECT_EQ(gDis->view.nextEntity(-1), e[2]);
    EXPECT_EQ(ksGetNextInbDISPlyr(), e[0]->inbPlayer->plyr);

    // Moving is faster than 0.01 m/s on some axis, 0.01 itself not.
    for (disInbEntity *x : e)
        memset(x->drVelocity, 0, sizeof x->drVelocity);
    e[0]->drVelocity[2] = -0.01f;
    e[1]->drVelocity[1] = -0.0101;
    gDis->view.cursor = nullptr;
    EXPECT_EQ(gDis->view.nextMovingEntity(1), e[1]) << "from the last, wrapping";
    EXPECT_EQ(gDis->view.nextMovingEntity(-1), e[1]) << "itself, after a full round";
    e[1]->drVelocity[1] = 0;
    std::string out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_INFO);
        EXPECT_EQ(gDis->view.nextMovingEntity(1), e[1]) << "the cursor stays";
    });
    EXPECT_EQ(occurrences(out, "No Entities Moving"), 1);

    // The cursor's entity going resets the stepping.
    const DtEntityStatePdu gone = pduOf(4, {10, 0, 0}, 0x800000);
    r.frame({&gone});
    EXPECT_EQ(gDis->view.cursor, nullptr);
    EXPECT_EQ(gDis->view.nextEntity(1), e[0]);
}

TEST(DisInbound, ViewControlAndStepping)
{
    EXPECT_TRUE(inMinimalProgram(viewControlAndStepping));
}

void whatTheTableTakes()
{
    Receiver r;
    gDis->lastOutbIndex = 2;
    const struct {
        const char *what;
        int site, host, entity;
        double x;
        bool taken;
    } cases[] = {
        {"own entity 2", 1, 1, 2, 0, false},
        {"own site and host, entity 3", 1, 1, 3, 0, true},
        {"another host", 1, 2, 1, 0, true},
        {"a location that is not a number", 1, 2, 9, NAN, false},
    };
    int expected = 0;
    for (const auto &c : cases) {
        const double at[3] = {c.x, 0, 0};
        DtEntityStatePdu p = distest::entityState(DtEntityIdentifier(c.site, c.host, c.entity), at);
        EXPECT_EQ(gDis->rva->acceptPdu(&p), c.taken ? 1 : 0) << c.what;
        expected += c.taken;
    }
    EXPECT_EQ(gDis->rva->refusedNonFinite, 1u);
    // Sending only: nothing is taken.
    gDis->state = 1;
    DtEntityStatePdu p = distest::entityState(DtEntityIdentifier(1, 2, 1));
    EXPECT_EQ(gDis->rva->acceptPdu(&p), 0);
    EXPECT_EQ(gDis->rva->newDraEntity(&p), nullptr);
    gDis->state = 2;
    (void)expected;

    // Types and forces by "inbappfrom": 2 swaps type and guise for other
    // forces only.
    gDis->forceId = 1;
    gDis->inbTypeSource = 2;
    for (int force : {2, 1}) {
        DtEntityStatePdu q(DtEntityIdentifier(1, 2, 10 + force), DtEntityType(1, 2, 225, 1, 1, 0, 0),
                           DtEntityType(1, 2, 222, 1, 1, 0, 0), DtDrDrmFpw, static_cast<unsigned short>(force),
                           static_cast<const DtArtPartSpec *>(nullptr));
        r.frame({&q});
    }
    ASSERT_EQ(gDis->inbEntities.getNum(), 2);
    EXPECT_EQ(r.entity(0)->entityType.country, 222);
    EXPECT_EQ(r.entity(0)->guise.country, 225);
    EXPECT_EQ(r.entity(1)->entityType.country, 225);
    gDis->inbTypeSource = 0;

    // Velocity comes in framework axes, rates as received.
    const double v[3] = {1, 2, 3}, w[3] = {0.1, 0.2, 0.3};
    DtEntityStatePdu moving = distest::entityState(DtEntityIdentifier(1, 2, 20), nullptr, v, DtDrDrmRpw);
    moving.setRotationalVelocity(w);
    r.frame({&moving});
    disInbEntity *e = r.entity(2);
    gDis->convert = 1;
    double got[3], want[3];
    e->getVelocity(got);
    gDis->getKestraVec(e->drVelocity, want);
    EXPECT_EQ(std::vector<double>(got, got + 3), std::vector<double>(want, want + 3));
    e->getRates(got);
    EXPECT_NEAR(got[0], 0.1, 1e-6);
    EXPECT_NEAR(got[2], 0.3, 1e-6);
    gDis->convert = 0;
}

TEST(DisInbound, WhatTheTableTakes)
{
    EXPECT_TRUE(inMinimalProgram(whatTheTableTakes));
}

// Receiving switched on for an object after configuration maps the remote
// entities of its type onto that object, which a copy is then made of.
void receivingSwitchedOnLate()
{
    Receiver r;
    ksObject *templ = r.templ->entityObject;
    EXPECT_EQ(ksDISObjEnabled(templ, 2), 0);
    EXPECT_EQ(ksGetDISObjEnabled(templ), 2);
    const DtEntityStatePdu remote = pduOf(3, {10, 20, 30}, 0, r.templ->force);
    r.frame({&remote});
    ASSERT_EQ(r.held(), 1);
    EXPECT_EQ(r.pose(), (std::vector<double>{10, 20, 30, 0, 0, 0}));
}

TEST(DisInbound, ReceivingSwitchedOnAfterConfiguration)
{
    EXPECT_TRUE(inMinimalProgram(receivingSwitchedOnLate));
}

// ------------------------------------------------------------ smoothing

TEST(DisInbound, AngleHelpers)
{
    const struct {
        double a, b, robust, delta;
    } cases[] = {{-30, 0, 330, -30}, {720, 0, 0, 0}, {10, 350, 10, 20}, {350, 10, 350, -20}, {180, 0, 180, -180}};
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(disInbEntity::makeRobustAngle(c.a), c.robust) << c.a;
        EXPECT_DOUBLE_EQ(disInbEntity::getAngleDelta(c.a, c.b), c.delta) << c.a << " " << c.b;
    }
}

// Headings placed by the smoothing for samples taken once a frame (the
// entity's orientation set directly, the update called as each frame
// does).
std::vector<double> smoothed(Receiver &r, int mode, int frames, const std::vector<double> &headings,
                             const std::vector<double> &xs = {}, DtDeadReckonTypes alg = DtDrDrmFpw)
{
    gDis->smoothMode = mode;
    gDis->smoothFrames = frames;
    static int serial = 100;
    const DtEntityStatePdu p = pduOf(serial++, {0, 0, 0});
    r.frame({&p});
    disInbEntity *e = r.entity(gDis->inbEntities.getNum() - 1);
    e->drAlgorithm = alg;
    // Only the samples given here.
    e->bufferCount = 0;
    e->cyclicPtr = e->smoothMode == 2 ? -1 : 0;
    for (double &sum : e->runningSums)
        sum = 0.0;
    std::vector<double> placed;
    for (size_t i = 0; i < headings.size(); i++) {
        e->pduOrientation.psi = headings[i] * kDeg;
        e->drPosition[0] = i < xs.size() ? xs[i] : 0.0;
        ksPosVec(gDis->scratchPos, -1, -1, -1, -1, -1, -1);
        ksPos(e->inbPlayer->plyr, gDis->scratchPos);
        e->updateInbDisPos(2);
        ksGetPos(e->inbPlayer->plyr, gDis->scratchPos);
        double x, y, z, h, pp, rr;
        ksGetPosVecD(gDis->scratchPos, &x, &y, &z, &h, &pp, &rr);
        placed.push_back(xs.empty() ? h : x);
    }
    return placed;
}

// Positions, or headings compared modulo whole turns.
void expectNear(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(disInbEntity::getAngleDelta(got[i], want[i]), 0.0, 1e-6) << what << " at " << i << ": " << got[i];
}

void smoothingModes()
{
    Receiver r;
    expectNear(smoothed(r, 1, 3, {350, 10, 30}), {350, 360, 370}, "fast, unwrapped");
    expectNear(smoothed(r, 1, 3, {10, 20, 30}, {}, DtDrStatic), {10, 20, 30}, "static: as sampled");
    expectNear(smoothed(r, 2, 3, {0, 0, 0, 0, 0}, {0, 10, 20, 30, 40}), {0, 0, 0, 10, 20}, "best, a batch late");
    expectNear(smoothed(r, 2, 1, {0, 0}, {5, 7}), {5, 7}, "best over one frame: unsmoothed");
    expectNear(smoothed(r, 3, 3, {10}, {}), {-1}, "an unknown mode places nothing");
    gDis->smoothMode = 1;
    gDis->smoothFrames = 500;
    const DtEntityStatePdu p = pduOf(999, {0, 0, 0});
    r.frame({&p});
    EXPECT_EQ(r.entity(gDis->inbEntities.getNum() - 1)->bufferSize, 120);
    gDis->smoothFrames = 0;
    const DtEntityStatePdu q = pduOf(998, {0, 0, 0});
    r.frame({&q});
    EXPECT_EQ(r.entity(gDis->inbEntities.getNum() - 1)->smoothMode, 0);

    // Turning one way for ever: the held angles are brought back by whole
    // turns and the placed heading is unchanged by that.
    std::vector<double> turning;
    for (int i = 0; i < 2300; i++)
        turning.push_back(std::fmod(i * 170.0, 360.0));
    const std::vector<double> placed = smoothed(r, 1, 3, turning);
    disInbEntity *e = r.entity(gDis->inbEntities.getNum() - 1);
    for (int i = 0; i < 3; i++)
        EXPECT_LT(std::fabs(e->dirtyBuffer[i][3]), 361000.0);
    for (size_t i = 2200; i < placed.size(); i++)
        EXPECT_NEAR(disInbEntity::getAngleDelta(placed[i], (i - 1) * 170.0), 0.0, 1e-6) << i;
}

TEST(DisInbound, SmoothingModes)
{
    EXPECT_TRUE(inMinimalProgram(smoothingModes));
}

// Every received entity takes one sample a frame, the first of the table
// too: flying side by side, each smoothed copy stands off its dead-reckoned
// place by the same distance, whichever the walk reaches first (the fast
// mode on it, the best mode a batch behind). In every smoothing mode the
// smoothing rows live in the entity's own block and must not mix with
// another entity's.
void everyEntityPlacedOnceAFrame()
{
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Receiver r;
        gDis->smoothMode = mode;
        gDis->smoothFrames = 4;
        const double v[3] = {30, 0, 0};
        std::vector<DtEntityStatePdu> pdus;
        for (int id = 1; id <= 3; id++) {
            pdus.push_back(pduOf(id, {100.0 * id, 0, 0}));
            pdus.back().setVelocity(v);
        }
        r.frame({&pdus[0], &pdus[1], &pdus[2]});
        ASSERT_EQ(r.held(), 3);
        for (int f = 0; f < 20; f++)
            r.frame({});
        std::vector<double> lag;
        for (int i = 0; i < 3; i++) {
            disInbEntity *e = r.entity(i);
            EXPECT_EQ(e->dirtyBuffer, reinterpret_cast<double(*)[6]>(reinterpret_cast<char *>(e) +
                                                                      ((sizeof(disInbEntity) + 15) & ~size_t{15})));
            lag.push_back(e->drPosition[0] - r.pose(i)[0]);
        }
        if (mode == 1) {
            EXPECT_NEAR(lag[0], 0.0, 1e-6) << "a steady track is placed where it is reckoned";
        } else {
            EXPECT_GT(lag[0], 1.0) << "the batch played back trails its entity";
        }
        for (int i = 1; i < 3; i++)
            EXPECT_NEAR(lag[i], lag[0], 1e-6) << "entity " << i << " against the first";
    }
}

TEST(DisInbound, EveryEntityPlacedOnceAFrame)
{
    EXPECT_TRUE(inMinimalProgram(everyEntityPlacedOnceAFrame));
}

// The fast mode's lag, counted in frames of the fake clock (30 a second,
// the default 10 samples). An aircraft orbiting at 20 m/s on a 50 m
// circle, sent as a publisher with the 1 m threshold sends it (each PDU
// the true place and velocity of its frame, received in that frame): its
// copy is placed where the aircraft is, not half the window behind (4.5
// frames, 3 m), nor the 2 frames of one sample counted twice: on average
// less than half a frame's travel behind (what is left is the reckoning's
// own cut across the circle), and never more than 1.5 m off. A correction still moves the copy a tenth of its
// jump a frame, and all of it in 10 frames.
void fastSmoothingFollowsATrackAndSpreadsCorrections()
{
    Receiver r;
    gDis->smoothMode = 1;
    gDis->smoothFrames = 10;
    const double radius = 50, speed = 20, w = speed / radius, frame = 1.0 / 30;
    auto truth = [&](int k, double p[3], double v[3]) {
        const double a = w * frame * k;
        p[0] = radius * std::cos(a);
        p[1] = radius * std::sin(a);
        p[2] = 100;
        v[0] = -speed * std::sin(a);
        v[1] = speed * std::cos(a);
        v[2] = 0;
    };
    int sentAt = -1;
    double sent[3] = {}, sentV[3] = {}, trailing = 0, worst = 0;
    int counted = 0;
    for (int k = 1; k <= 300; k++) {
        double p[3], v[3];
        truth(k, p, v);
        double reckoned[3];
        for (int i = 0; i < 3; i++)
            reckoned[i] = sent[i] + sentV[i] * frame * (k - sentAt);
        if (sentAt < 0 || std::sqrt(DtDistSqr(reckoned, p)) > 1.0) {
            DtEntityStatePdu pdu = pduOf(7, {p[0], p[1], p[2]});
            pdu.setVelocity(v);
            r.frame({&pdu});
            sentAt = k;
            memcpy(sent, p, sizeof sent);
            memcpy(sentV, v, sizeof sentV);
        } else {
            r.frame({});
        }
        if (k <= 30)
            continue;
        const std::vector<double> at = r.pose();
        const double off[3] = {at[0] - p[0], at[1] - p[1], at[2] - p[2]};
        trailing -= (off[0] * v[0] + off[1] * v[1]) / speed;
        worst = std::max(worst, std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]));
        counted++;
    }
    EXPECT_LT(trailing / counted, 0.5 * speed * frame) << "trails by " << trailing / counted << " m";
    EXPECT_LT(worst, 1.5);

    // Straight along x at 30 m/s, then a PDU that puts the track 2 m aside.
    const double v[3] = {30, 0, 0};
    double x = 0;
    for (int k = 0; k < 20; k++) {
        x += 30 * frame;
        DtEntityStatePdu pdu = pduOf(8, {x, 0, 100});
        pdu.setVelocity(v);
        r.frame({&pdu});
    }
    disInbEntity *e = r.entity(gDis->inbEntities.getNum() - 1);
    ASSERT_NEAR(r.pose(gDis->inbEntities.getNum() - 1)[1], 0.0, 1e-9);
    x += 30 * frame;
    DtEntityStatePdu jump = pduOf(8, {x, 2, 100});
    jump.setVelocity(v);
    r.frame({&jump});
    for (int k = 1; k <= 10; k++) {
        const std::vector<double> at = r.pose(gDis->inbEntities.getNum() - 1);
        EXPECT_NEAR(at[1], 0.2 * k, 1e-6) << "frame " << k << " after the jump";
        EXPECT_NEAR(at[0], e->drPosition[0], 1e-6) << "frame " << k << " after the jump";
        r.frame({});
    }
}

TEST(DisInbound, FastSmoothingFollowsATrackAndSpreadsCorrections)
{
    EXPECT_TRUE(inMinimalProgram(fastSmoothingFollowsATrackAndSpreadsCorrections));
}

// What a received entity is placed at with conversion on: its
// dead-reckoned position and rotation through the module's frame.
std::vector<double> converted(const disInbEntity *e)
{
    std::vector<double> v(6);
    gDis->getKestraPos(e->drPosition, e->drDcm, v.data());
    return v;
}

void expectPlacedAt(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], want[i], 1e-6) << what << ", coordinate " << i;
    for (size_t i = 3; i < 6; i++)
        EXPECT_NEAR(disInbEntity::getAngleDelta(got[i], want[i]), 0.0, 1e-9) << what << ", angle " << i;
}

// A received entity is converted again whenever what its pose comes from
// changed (its position, its rotation, the module's frame, pass-through),
// and only then. Before each change the entity's kept sample is spoiled,
// so that a pose not converted again shows.
void convertedPosesFollowTheirEntity()
{
    loadtest::Model model;
    double x, y, z;
    ksDbmLLEtoXYZ(model.get(), 50.0, 3.0, 0.0, &x, &y, &z);
    ksDbmOrigin(model.get(), x, y, z);
    ksProp(model.get(), KSDBM_SHAPE, static_cast<float>(KSDBM_ELLIPTICAL));
    Receiver r;
    gDis->convert = 1;
    auto dis = [](double e, double n, double u) {
        const double db[3] = {e, n, u};
        std::vector<double> p(3);
        gDis->getDisPos(db, p.data());
        return p;
    };
    auto turned = [&](int id, const std::vector<double> &at, double psi, const double *velocity = nullptr) {
        DtEntityStatePdu p = pduOf(id, at);
        p.setOrientation(DtTaitBryan{psi, 0.2, 0.1});
        if (velocity)
            p.setVelocity(velocity);
        return p;
    };
    const DtEntityStatePdu first = turned(7, dis(100, 200, 300), 0.3);
    r.frame({&first});
    ASSERT_EQ(r.held(), 1);
    disInbEntity *e = r.entity();
    expectPlacedAt(r.pose(), converted(e), "first heard");
    EXPECT_NEAR(r.pose()[0], 100, 0.01);

    auto spoil = [e] { e->convertedSample[0] += 1000; };
    // At rest and not heard again: the kept sample, not a conversion.
    spoil();
    r.frame({});
    EXPECT_NEAR(r.pose()[0], 1100, 0.01) << "an unchanged entity is not converted again";

    spoil();
    const DtEntityStatePdu moved = turned(7, dis(150, 200, 300), 0.3);
    r.frame({&moved});
    expectPlacedAt(r.pose(), converted(e), "moved");
    EXPECT_NEAR(r.pose()[0], 150, 0.01);

    spoil();
    const DtEntityStatePdu turnedOnly = turned(7, dis(150, 200, 300), 1.3);
    r.frame({&turnedOnly});
    const std::vector<double> before = r.pose();
    expectPlacedAt(before, converted(e), "turned where it was");

    // A frame made again at another origin, with nothing heard.
    spoil();
    ksDbmLLEtoXYZ(model.get(), 50.02, 3.0, 0.0, &x, &y, &z);
    ksDbmOrigin(model.get(), x, y, z);
    ksGetDbmOrigin(model.get(), &gDis->origin[0], &gDis->origin[1], &gDis->origin[2]);
    gDis->computeMatrices();
    r.frame({});
    expectPlacedAt(r.pose(), converted(e), "another frame");
    EXPECT_GT(std::fabs(r.pose()[1] - before[1]), 1000.0);

    spoil();
    gDis->useOrvex = 1;
    r.frame({});
    expectPlacedAt(r.pose(), converted(e), "pass-through");
    EXPECT_NEAR(r.pose()[0], e->drPosition[0], 1e-6);
    gDis->useOrvex = 0;

    // Moving and turning: converted every frame.
    const double v[3] = {30, -20, 10};
    DtEntityStatePdu flying = turned(7, std::vector<double>(e->drPosition, e->drPosition + 3), 0.5, v);
    flying.setAlgorithm(DtDrDrmRpw);
    const double w[3] = {0.1, 0.2, 0.3};
    flying.setRotationalVelocity(w);
    r.frame({&flying});
    std::vector<double> last = r.pose();
    for (int i = 0; i < 3; i++) {
        spoil();
        r.frame({});
        SCOPED_TRACE(i);
        expectPlacedAt(r.pose(), converted(e), "flying");
        EXPECT_GT(std::hypot(r.pose()[0] - last[0], r.pose()[1] - last[1], r.pose()[2] - last[2]), 0.5);
        EXPECT_GT(std::fabs(disInbEntity::getAngleDelta(r.pose()[3], last[3])) +
                      std::fabs(disInbEntity::getAngleDelta(r.pose()[4], last[4])),
                  1e-3);
        last = r.pose();
    }
}

TEST(DisInbound, ConvertedPosesFollowTheirEntity)
{
    EXPECT_TRUE(inMinimalProgram(convertedPosesFollowTheirEntity));
}

} // namespace

} // namespace test_inbound
