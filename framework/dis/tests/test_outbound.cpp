// Published entities: what an enabled object's publisher is built with,
// the orientation it is given in either frame, what goes on the wire as
// the object, its stores and its parts change, and its last PDU.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disoutbentity.h"

#include "disinbentity.h"
#include "dtfactory.h"
#include "player.h"
#include "pfscene.h"
#include "group.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace test_outbound {

namespace {

using distestm::FreshModule;
using distestm::inMinimalProgram;
using distestm::ModelObject;

const double kDeg = 0.017453292519943295;

// tank: a transform "turret" and a switch "rack" over "bomb".
pfNode *tankModel(const char *)
{
    pfGroup *root = pfNewGroup();
    pfDCS *turret = pfNewDCS();
    pfNodeName(turret, "turret");
    pfAddChild(turret, pfNewGeode());
    pfSwitch *rack = pfNewSwitch();
    pfNodeName(rack, "rack");
    pfGroup *bomb = pfNewGroup();
    pfNodeName(bomb, "bomb");
    pfAddChild(bomb, pfNewGeode());
    pfAddChild(rack, bomb);
    pfAddChild(root, turret);
    pfAddChild(root, rack);
    return reinterpret_cast<pfNode *>(root);
}

// A module that sends over an in-memory socket, and a dynamic tank whose
// configured entity is enabled.
class Sender {
public:
    explicit Sender(int state = 1) : tank(tankModel, "outb_tank", KSOBJ_DYNAMIC)
    {
        disSetSocketFactory(distestm::memSocketFactory);
        configured = tank.entity;
        configured->sendEnabled = 1;
        configured->entityType = {1, 1, 225, 1, 0, 0, 0};
        configured->force = 1;
        configured->deadReckonAlg = 2;
        configured->setMarking(1, "T1");
        gDis->site = 1;
        gDis->host = 1;
        gDis->convert = 0;
        gDis->state = state;
        gDis->configureDis();
        sock = static_cast<distest::MemSocket *>(gDis->socket);
    }
    ~Sender() { FreshModule::reset(); }
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    disOutbEntity *publish()
    {
        gDis->enableObjDis(tank.object());
        return gDis->findOutbEntity(tank.object());
    }
    // The Entity State PDUs sent so far, decoded, and forgotten.
    std::vector<DtEntityStatePdu> sent()
    {
        std::vector<DtEntityStatePdu> out;
        for (std::vector<uint8_t> &raw : sock->sent) {
            DtEntityStatePdu pdu;
            DtPdu *p = DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()), nullptr,
                                     static_cast<unsigned>(raw.size()), &pdu);
            EXPECT_EQ(p, &pdu);
            if (p == &pdu)
                out.push_back(pdu);
        }
        sock->sent.clear();
        return out;
    }

    FreshModule module;
    ModelObject tank;
    disEntity *configured;
    distest::MemSocket *sock = nullptr;
};

void publishedAsConfigured()
{
    Sender s;
    disEntity *c = s.configured;
    c->addArtMap("turret", 1, "", -1, 4096, 0, 0, 0, 0, 0, 0, 0);
    c->addArtMinMax(4096, 5, 0, 0, "turret", 1);  // azimuth, type 11
    c->addArtMinMax(4096, 6, 0, 0, "turret", 1);  // elevation, type 13
    c->addArtMap("rack", 1, "bomb", 1, 3, 2, 9, 225, 1, 0, 0, 0);
    disOutbEntity *e = s.publish();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->publisher, nullptr);
    EXPECT_EQ(e->outbEntityIndex, 1);
    EXPECT_STREQ(e->getDisId()->string(), "1:1:1");
    EXPECT_EQ(gDis->outbEntities.getNum(), 1);
    const DtArtPartSpec *parts = e->publisher->esPdu->artPartSpecs();
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts[0].partType, 4096);
    EXPECT_EQ(std::vector<int>(parts[0].params, parts[0].params + 5), (std::vector<int>{11, 12, 13, 14, 0}));
    EXPECT_EQ(parts[1].partType, 0);
    const DtAttachedPartSpec *stores = e->publisher->esPdu->attachedPartSpecs();
    EXPECT_EQ(stores[0].station, 3);
    EXPECT_EQ(stores[0].type.country, 225);
    EXPECT_STREQ(e->publisher->esPdu->markingText(), "T1");
    gDis->enableObjDis(s.tank.object());
    EXPECT_EQ(gDis->outbEntities.getNum(), 1) << "enabled once";

    // The first tick sends; the turret's turn goes into its parameters.
    gDis->updateDis();
    std::vector<DtEntityStatePdu> pdus = s.sent();
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0].forceId(), 1);
    EXPECT_EQ(pdus[0].entityType().country, 225);
    ksPosVec(gDis->scratchPos, 0, 0, 0, -20, 0, 0);
    ksPos(ksFindPartOccurance(s.tank.object(), "turret", 1), gDis->scratchPos);
    float azimuth = 0;
    ASSERT_TRUE(e->publisher->getArtPartFromPartType(4096)->getVal(11, &azimuth));
    EXPECT_NEAR(azimuth, 20 * kDeg, 1e-6);

    // A store attached and detached forces a send each time, and its
    // counter ends even.
    disArtMap *store = e->findPartArtMap(ksFindPartOccurance(s.tank.object(), "rack", 1));
    ASSERT_NE(store, nullptr);
    const DtEntityType bomb(2, 9, 225, 1, 0, 0, 0);
    for (int attach : {1, 0}) {
        attach ? store->attachPart() : store->detachPart();
        gDis->updateDis();
        pdus = s.sent();
        ASSERT_EQ(pdus.size(), 1u) << attach;
        EXPECT_EQ(pdus[0].partAttached(bomb), attach);
    }
    EXPECT_EQ(e->publisher->esPdu->getAttachedPartChange(bomb) % 2, 0);

    // The position callback feeds the publisher as the object moves.
    ksPosVec(gDis->scratchPos, 5, 6, 7, 0, 0, 0);
    ksPos(s.tank.object(), gDis->scratchPos);
    EXPECT_EQ(std::vector<double>(e->publisher->location, e->publisher->location + 3),
              (std::vector<double>{5, 6, 7}));

    // With the absolute time type the stamp that goes out is absolute.
    gDis->timeType = 1;
    e->publisher->ForceEntityStateTransmission();
    gDis->updateDis();
    pdus = s.sent();
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(plGetBE32(pdus[0].bytes() + 4) & 1u, 1u);
    gDis->timeType = 0;

    // Stopping sends the final appearance alone, and takes the entity off.
    gDis->disableObjDis(s.tank.object());
    pdus = s.sent();
    ASSERT_FALSE(pdus.empty());
    EXPECT_EQ(pdus.back().appearance(), 0x800000u);
    EXPECT_EQ(gDis->outbEntities.getNum(), 0);
    EXPECT_EQ(gDis->findOutbEntity(s.tank.object()), nullptr);
    // Enabled again, it is a new entity with a new number.
    e = s.publish();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->outbEntityIndex, 2);
}

TEST(DisOutbound, PublishedAsConfigured)
{
    EXPECT_TRUE(inMinimalProgram(publishedAsConfigured));
}

void orientationInEitherFrame()
{
    Sender s;
    loadtest::Model model;
    double x, y, z;
    ksDbmLLEtoXYZ(model.get(), 50.0, 3.0, 0.0, &x, &y, &z);
    ksDbmOrigin(model.get(), x, y, z);
    ksProp(model.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    gDis->resolveMain(); // the origin and the frame of this earth model
    ksPosVec(gDis->scratchPos, 100, 200, 30, 0, 10, 0);
    ksPos(s.tank.object(), gDis->scratchPos);
    // A start velocity of 10 m/s east, kept in DIS axes by the configured
    // entity.
    gDis->convert = 1;
    const double east[3] = {10, 0, 0};
    s.configured->setVelocity(east);
    const struct {
        int convert;
        double psi, theta, phi;
    } cases[] = {{1, 90 * kDeg, -10 * kDeg, 180 * kDeg}, {0, 0, 10 * kDeg, 0}};
    for (const auto &c : cases) {
        gDis->convert = c.convert;
        disOutbEntity *e = s.publish();
        ASSERT_NE(e, nullptr);
        if (c.convert) {
            DtTaitBryan a;
            static_cast<DtTopoOutbound *>(e->publisher)->getTopoEuler(&a);
            // Back from the geocentric state: within its precision, modulo
            // a turn.
            auto turn = [](double d) { return std::remainder(d, 2 * M_PI); };
            EXPECT_NEAR(turn(a.psi - c.psi), 0.0, 1e-4);
            EXPECT_NEAR(turn(a.theta - c.theta), 0.0, 1e-4);
            EXPECT_NEAR(turn(a.phi - c.phi), 0.0, 1e-4);
            // The location is the database point's geocentric one.
            const double db[3] = {100, 200, 30};
            double want[3];
            gDis->getDisPos(db, want);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(e->publisher->location[i], want[i], 0.01) << i;
            double v[3];
            e->getVelocity(v);
            EXPECT_NEAR(v[0], 10.0, 1e-3);
            EXPECT_NEAR(v[1], 0.0, 1e-3);
            EXPECT_NEAR(v[2], 0.0, 1e-3);
        } else {
            EXPECT_NEAR(e->publisher->orientation.psi, c.psi, 1e-6);
            EXPECT_NEAR(e->publisher->orientation.theta, c.theta, 1e-6);
            EXPECT_NEAR(e->publisher->orientation.phi, c.phi, 1e-6);
            EXPECT_EQ(e->publisher->location[0], 100.0);
        }
        gDis->disableObjDis(s.tank.object());
    }
}

TEST(DisOutbound, OrientationInEitherFrame)
{
    EXPECT_TRUE(inMinimalProgram(orientationInEitherFrame));
}

void receivingOnlyPublishesNothing()
{
    Sender s(2);
    disOutbEntity *e = new disOutbEntity(s.configured);
    e->enableDis();
    EXPECT_EQ(e->publisher, nullptr);
    double v[3] = {7, 8, 9};
    e->getVelocity(v);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(e->getDisId(), nullptr);
    delete e;
    EXPECT_TRUE(s.sock->sent.empty());
}

TEST(DisOutbound, ReceivingOnlyPublishesNothing)
{
    EXPECT_TRUE(inMinimalProgram(receivingOnlyPublishesNothing));
}

void crowdedPartTypeIsCut()
{
    Sender s;
    // Three maps of one part type with eight parameters each: 48 numbers
    // for a list of 30.
    for (int m = 0; m < 3; m++) {
        s.configured->addArtMap("turret", 1, "", -1, 4096, 0, 0, 0, 0, 0, 0, 0);
        for (int k = 0; k < 8; k++)
            static_cast<disArtMap *>(s.configured->artMaps[m])->setArtType(k, 5 + 2 * (k % 6));
        static_cast<disArtMap *>(s.configured->artMaps[m])->paramCount = 8;
    }
    const std::string out = distestm::captureStdout([&] { EXPECT_NE(s.publish(), nullptr); });
    EXPECT_EQ(distestm::occurrences(out, "DIS: Part type 4096 has more than 15 parameters"), 1) << out;
    // Each of the six values and its rate, once.
    const DtArtPartSpec *parts = gDis->findOutbEntity(s.tank.object())->publisher->esPdu->artPartSpecs();
    EXPECT_EQ(parts[0].partType, 4096);
    EXPECT_EQ(parts[0].params[11], 16);
}

TEST(DisOutbound, CrowdedPartTypeIsCut)
{
    EXPECT_TRUE(inMinimalProgram(crowdedPartTypeIsCut));
}

// A published pose comes back from the wire as the pose of the clone a
// receiving station makes: the same station hears its own PDU here under
// another site.
void orientationRoundTrip()
{
    Sender s(3);
    gDis->smoothMode = 0;
    gDis->filter.enabled = 0;
    gDis->entities.add(s.configured);
    gDis->addInboundMapping(0, 0, 0, 0, 0, 0, 0, 0, s.configured->entityName);
    loadtest::Model model;
    const struct Place {
        double lat, lon;
        int shape;
        std::vector<double> at;
    } places[] = {{50, 3, KSDBM_ELLIPTICAL, {0, 0, 0}},
                  {50, 3, KSDBM_ELLIPTICAL, {700, -500, 300}},
                  {-33.9, 151.2, KSDBM_ELLIPTICAL, {-300, 400, 50}},
                  {50, 3, KSDBM_FLAT, {200, 100, 10}}};
    const std::vector<std::vector<double>> angles = {{0, 0, 0},    {30, 10, 0},   {90, 0, 0},      {180, 0, 0},
                                                     {270, -45, 0}, {45, 20, 30}, {350, 5, -170}, {10, 80, 0}};
    auto turn = [](double d) { return std::remainder(d, 360.0); };
    int site = 10;
    for (int convert : {1, 0}) {
        for (const Place &p : places) {
            // Database coordinates are the model's: from a zero origin they
            // are geocentric.
            double x, y, z;
            ksDbmOrigin(model.get(), 0, 0, 0);
            ksProp(model.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
            ksDbmLLEtoXYZ(model.get(), p.lat, p.lon, 0.0, &x, &y, &z);
            ksDbmOrigin(model.get(), x, y, z);
            ksProp(model.get(), KSDBM_SHAPE, static_cast<float>(p.shape));
            gDis->convert = convert;
            gDis->resolveMain();
            gDis->disableObjDis(s.tank.object());
            disOutbEntity *e = s.publish();
            ASSERT_NE(e, nullptr);
            for (const std::vector<double> &a : angles) {
                ksPosVecD(gDis->scratchPos, p.at[0], p.at[1], p.at[2], a[0], a[1], a[2]);
                ksPos(s.tank.object(), gDis->scratchPos);
                s.sock->sent.clear();
                e->publisher->ForceEntityStateTransmission();
                gDis->updateDis();
                ASSERT_FALSE(s.sock->sent.empty());
                std::vector<uint8_t> pdu = s.sock->sent.back();
                plPutBE16(pdu.data() + 12, static_cast<uint16_t>(site));
                s.sock->push(pdu);
                gDis->updateDis();
                ASSERT_GT(gDis->inbEntities.getNum(), 0);
                disInbEntity *in = static_cast<disInbEntity *>(gDis->inbEntities[gDis->inbEntities.getNum() - 1]);
                double got[6];
                ksGetPos(in->inbPlayer->plyr, gDis->scratchPos);
                ksGetPosVecD(gDis->scratchPos, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]);
                const double tol = convert ? 0.02 : 1e-4;
                std::ostringstream where;
                where << "got " << got[3] << " " << got[4] << " " << got[5] << " convert " << convert << " at " << p.lat << "," << p.lon << " (" << p.at[0] << "," << p.at[1] << ")" << " shape " << p.shape
                      << " angles " << a[0] << " " << a[1] << " " << a[2];
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(got[k], p.at[k], 0.01) << where.str() << " position " << k;
                // Pitch 80 leaves heading and roll less defined: compare
                // the rotations, not the angles, through their effect on
                // the axes.
                float want[16], have[16];
                ksPosVec(gDis->scratchPos, 0, 0, 0, static_cast<float>(a[0]), static_cast<float>(a[1]),
                         static_cast<float>(a[2]));
                ksGetPosMat(gDis->scratchPos, want);
                ksPosVec(gDis->scratchPos, 0, 0, 0, static_cast<float>(got[3]), static_cast<float>(got[4]),
                         static_cast<float>(got[5]));
                ksGetPosMat(gDis->scratchPos, have);
                for (int k = 0; k < 12; k++)
                    EXPECT_NEAR(have[k], want[k], tol * kDeg * 1.5) << where.str() << " matrix " << k;
                (void)turn;
            }
            site++;
        }
    }
}

TEST(DisOutbound, OrientationRoundTrip)
{
    EXPECT_TRUE(inMinimalProgram(orientationRoundTrip));
}

// Another station heard under this station's site and host: its own echo
// is not one; a station that opened less than two heartbeats before
// hearing it moves to a number no station was heard with, its
// entity published again under it and nothing more sent under the old
// one; a station open longer keeps its number; the echo of an own final
// PDU is no other station.
void hostInUseByAnotherStation()
{
    Sender s(3);
    disOutbEntity *e = s.publish();
    ASSERT_NE(e, nullptr);
    gDis->updateDis();
    ASSERT_FALSE(s.sock->sent.empty());
    const std::vector<uint8_t> mine = s.sock->sent.back();
    s.sock->sent.clear();
    auto station = [&](int host, double x) {
        std::vector<uint8_t> pdu = mine;
        plPutBE16(pdu.data() + 14, static_cast<uint16_t>(host));
        plPutBEDouble(pdu.data() + 48, x);
        return pdu;
    };
    // A frame reads for a time budget: on a busy machine what was pushed
    // may take several.
    auto drain = [&] {
        do
            gDis->updateDis();
        while (!s.sock->incoming.empty());
    };
    const std::string out = distestm::captureStdout([&] {
        s.sock->push(mine);
        gDis->updateDis();
        EXPECT_EQ(gDis->host, 1) << "its own echo";
        gDis->openedAt -= 100.0;
        s.sock->push(station(1, 500.0));
        gDis->updateDis();
        EXPECT_EQ(gDis->host, 1) << "open for long";
        gDis->openedAt += 100.0;
        // Every other number but 200 is heard.
        for (int h = 2; h < 256; h++)
            if (h != 200)
                s.sock->push(station(h, 10.0 * h));
        drain();
        EXPECT_EQ(gDis->host, 1);
        s.sock->sent.clear();
        // Opened just now, however long a busy machine took to get here.
        gDis->openedAt = DtGetElapsedRealTime();
        s.sock->push(station(1, 500.0));
        drain();
    });
    EXPECT_EQ(gDis->host, 200) << out;
    const std::vector<DtEntityStatePdu> sent = s.sent();
    ASSERT_FALSE(sent.empty());
    for (const DtEntityStatePdu &pdu : sent) {
        EXPECT_EQ(pdu.id().host(), 200);
        EXPECT_EQ(pdu.id().entity(), 2);
    }
    // The echo of the final PDU of an entity no longer published is its
    // own too.
    gDis->disableObjDis(s.tank.object());
    ASSERT_FALSE(s.sock->sent.empty());
    s.sock->push(s.sock->sent.back());
    distestm::captureStdout([] { gDis->updateDis(); });
    EXPECT_EQ(gDis->host, 200);
}

TEST(DisOutbound, HostInUseByAnotherStation)
{
    EXPECT_TRUE(inMinimalProgram(hostInUseByAnotherStation));
}

} // namespace

} // namespace test_outbound
