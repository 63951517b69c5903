// Outbound publishers: the send rule on the fake clock over an in-memory
// socket, the Data Query answers, and the topographic frame.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using distest::FakeClock;
using distest::MemSocket;

DtArtPartSpec turret()
{
    // Part type 4096 with parameter 11 as azimuth; the tests below move this parameter.
    DtArtPartSpec s{};
    s.partType = 4096;
    s.params[0] = 11; // azimuth
    return s;
}

struct Publisher {
    MemSocket sock;
    DtExerciseConn conn{&sock, 1, 3, 7};
    DtEntityIdentifier id{3, 7, 1};
    DtEntityType type{1, 2, 225, 1, 3, 4, 0};
    DtArtPartSpec parts[2] = {turret(), DtArtPartSpec{}};
    DtOutbound out;

    // withParts chooses whether the turret list is passed; the algorithm defaults to static dead
    // reckoning.
    explicit Publisher(bool withParts = false, unsigned short alg = DtDrStatic)
        : out(&conn, &id, alg, 1, &type, nullptr, withParts ? parts : nullptr, nullptr)
    {
    }
    size_t sent() const { return sock.sent.size(); }
};

} // namespace

TEST(Outbound, SendRuleScenarios)
{
    // For each case a fresh publisher ticks at t=100, which must send; the change is applied, it
    // ticks again at 100 + later, and the test checks whether a second PDU went out and which
    // reason the debug output printed.
    struct Case {
        const char *name;
        bool parts;
        std::function<void(DtOutbound &)> change;
        double later;
        bool sends;
        const char *reason;
    } cases[] = {
        {"nothing changed", false, [](DtOutbound &) {}, 5.0, false, ""},
        {"heartbeat passed", false, [](DtOutbound &) {}, 5.001, true,
         "SendNeeded: Exceeded timeout threshold\n"},
        {"error of exactly the threshold", false, [](DtOutbound &o) { o.location[0] = 1.0; }, 1.0,
         false, ""},
        {"error past the threshold", false, [](DtOutbound &o) { o.location[2] = -1.0001; }, 1.0,
         true, "SendNeeded: Exceeded translate threshold\n"},
        {"appearance", false, [](DtOutbound &o) { o.appearance = 0x18; }, 1.0, true,
         "SendNeeded: Change in appearance\n"},
        {"appearance put back", false,
         [](DtOutbound &o) {
             // Appearance is compared with what was last sent, so a value put back before the tick
             // causes no send.
             o.appearance = 0x18;
             o.appearance = 0;
         },
         1.0, false, ""},
        {"turned 4 degrees", false, [](DtOutbound &o) { o.orientation.psi = 4 * M_PI / 180; }, 1.0,
         true, "SendNeeded: Exceeded rotation threshold\n"},
        {"turned 2 degrees", false, [](DtOutbound &o) { o.orientation.psi = 2 * M_PI / 180; }, 1.0,
         false, ""},
        {"threshold above pi: never by rotation", false,
         [](DtOutbound &o) {
             // A threshold above pi is clamped to pi, whose trace threshold of -1 no rotation can
             // go below, so even a half turn stays quiet.
             o.DtSetRotationThreshold(4.0);
             o.orientation.psi = M_PI;
         },
         1.0, false, ""},
        {"forced", false, [](DtOutbound &o) { o.ForceEntityStateTransmission(); }, 0.0, true,
         "SendNeeded: forceEntityStateTransmission\n"},
        {"part moved past 3 degrees", true,
         [](DtOutbound &o) { o.setArtParamVal(4096, 11, 0.06f); }, 1.0, true,
         "SendNeeded: Art Parts exceeded threshold\n"},
        {"negative threshold: a small part move stays quiet", true,
         [](DtOutbound &o) {
             // With a negative threshold the test expects a 0.05 part move to stay quiet.
             o.DtSetRotationThreshold(-0.1);
             o.setArtParamVal(4096, 11, 0.05f);
         },
         1.0, false, ""},
        {"part and body both past: parts first in mode 1", true,
         [](DtOutbound &o) {
             // When both the part and the body are past their thresholds, mode 1 reports the parts
             // and mode 2 reports the rotation.
             o.setArtParamVal(4096, 11, 0.5f);
             o.orientation.psi = 0.5;
         },
         1.0, true, "SendNeeded: Art Parts exceeded threshold\n"},
        {"part and body both past: body first in mode 2", true,
         [](DtOutbound &o) {
             o.artPartThresholdMode = 2;
             o.setArtParamVal(4096, 11, 0.5f);
             o.orientation.psi = 0.5;
         },
         1.0, true, "SendNeeded: Exceeded rotation threshold\n"},
        {"part past in mode 2", true,
         [](DtOutbound &o) {
             o.artPartThresholdMode = 2;
             o.setArtParamVal(4096, 11, 0.5f);
         },
         1.0, true, "SendNeeded: Art Parts exceeded threshold\n"},
    };
    FakeClock clock;
    // This flag makes each send print its reason, which the cases compare; it is cleared at the
    // end.
    DtOutboundThresholdDebugOn = 1;
    for (const Case &c : cases) {
        clock.frame(100.0);
        Publisher p(c.parts);
        distest::Output out;
        p.out.DtTick();
        ASSERT_EQ(1u, p.sent()) << c.name << ": the first tick always sends";
        EXPECT_EQ("SendNeeded: Exceeded timeout threshold\n", out.out()) << c.name;
        out.clear();
        c.change(p.out);
        clock.frame(100.0 + c.later);
        p.out.DtTick();
        EXPECT_EQ(c.sends ? 2u : 1u, p.sent()) << c.name;
        EXPECT_EQ(c.reason, out.out()) << c.name;
    }
    DtOutboundThresholdDebugOn = 0;
}

TEST(Outbound, ThresholdsAndAppearance)
{
    Publisher p;
    // Trace threshold = 1 + 2cos(3°) = 1 + 2 × 0.9986295 = 2.9972591.
    EXPECT_DOUBLE_EQ(2.9972590695091474, p.out.rotationTraceThreshold);
    EXPECT_EQ(5.0, p.out.heartbeat);
    p.out.DtSetRotationThreshold(4.0);
    // A request of 4.0 is clamped to pi, giving trace threshold 1 + 2cos(pi) = -1; a negative
    // request is kept as given.
    EXPECT_EQ(M_PI, p.out.rotationThreshold);
    EXPECT_DOUBLE_EQ(-1.0, p.out.rotationTraceThreshold);
    p.out.DtSetRotationThreshold(-0.1);
    EXPECT_EQ(-0.1, p.out.rotationThreshold);
    EXPECT_DOUBLE_EQ(1 + 2 * cos(0.1), p.out.rotationTraceThreshold);
    // Per-parameter thresholds the test expects: 0.1 for parameter 11, 1.0 for 5 and 0.01 for 1.
    EXPECT_FLOAT_EQ(0.1f, p.out.artPartThreshold(11));
    EXPECT_FLOAT_EQ(1.0f, p.out.artPartThreshold(5));
    EXPECT_FLOAT_EQ(0.01f, p.out.artPartThreshold(1));

    EXPECT_EQ(0x20u, static_cast<unsigned>(p.out.appearanceAttribute(DtAppDamage)));
    p.out.setAppearanceAttribute(DtAppDamage, DtDamageModerate);
    // Setting moderate damage writes 0x10 into the appearance word.
    EXPECT_EQ(0x10u, p.out.appearance);
    EXPECT_EQ(DtDamageModerate, p.out.appearanceAttribute(DtAppDamage));
}

TEST(Outbound, TickFillsThePduAndSendsItStamped)
{
    // The clock starts at 5.5 hours, so 1800 s past the hour: 2^30 units shifted left gives
    // 0x80000000 with the low bit clear.
    FakeClock clock(3600.0 * 5 + 1800.0);
    clock.frame(3600.0 * 5 + 1800.0);
    Publisher p(true, DtDrDrmRvw);
    const double loc[3] = {1, 2, 3}, vel[3] = {4, 5, 6}, acc[3] = {0.5, 0, 0}, w[3] = {0, 0, 0.25};
    for (int i = 0; i < 3; i++) {
        p.out.location[i] = loc[i];
        p.out.velocity[i] = vel[i];
        p.out.acceleration[i] = acc[i];
        p.out.rotationalVelocity[i] = w[i];
    }
    p.out.appearance = 0x800000;
    p.out.setArtParamVal(4096, 11, 1.25f);
    p.out.DtTick();
    ASSERT_EQ(1u, p.sent());
    std::vector<uint8_t> b = p.sock.sent[0];
    DtEntityStatePdu got(reinterpret_cast<const DtNetEntityStatePdu *>(b.data()), nullptr);
    EXPECT_STREQ("3:7:1", got.id().string());
    EXPECT_EQ(1, b[1]);
    EXPECT_EQ(0x80000000u, plGetBE32(b.data() + 4));
    EXPECT_EQ(3.0, got.location()[2]);
    EXPECT_EQ(0.25, got.rotationalVelocity()[2]);
    EXPECT_EQ(DtFinalPdu, got.appearanceAttribute(DtAppFinalPdu));
    float v = 0;
    EXPECT_TRUE(got.getArtParamVal(4096, 11, &v));
    EXPECT_EQ(1.25f, v);
    // Only the copy that goes out is stamped; the PDU the publisher keeps still reads 0.
    EXPECT_EQ(0u, plGetBE32(p.out.esPdu->bytes() + 4)) << "the kept PDU is not stamped";

    // Extrapolated exactly as the receivers do: moving on algorithm 4 with
    // a steady turn needs no new PDU.
    for (double t : {0.5, 1.0, 2.0, 4.9}) {
        clock.frame(3600.0 * 5 + 1800.0 + t);
        for (int i = 0; i < 3; i++)
            p.out.location[i] = loc[i] + vel[i] * t + acc[i] * t * t / 2;
        p.out.orientation.psi = 0.25 * t;
        p.out.DtTick();
    }
    EXPECT_EQ(1u, p.sent());
}

TEST(Outbound, AnswersQueriesForItsOwnEntityThroughItsDatumMap)
{
    FakeClock clock;
    Publisher p;
    DtDataQueryPdu q;
    q.setSenderId(DtEntityIdentifier(9, 9, 9));
    q.setReceiverId(DtEntityIdentifier(3, 7, 2));
    q.setRequestId(77);
    q.initDatumIds(1, 0);
    q.setFixedDatumId(1, DtDatumMass);
    // A query for 3:7:2 is ignored, and one for 3:7:1 is also ignored while no datum map is set.
    EXPECT_EQ(0, p.out.dataQueryAction(q)) << "another entity";
    q.setReceiverId(DtEntityIdentifier(3, 7, 1));
    EXPECT_EQ(0, p.out.dataQueryAction(q)) << "no datum map";
    EXPECT_EQ(0u, p.sent());

    DtDatumMap map;
    // The mass datum is answered by a function that writes 812.5 as a 32-bit float.
    map.install(new DtDmeGlobalFcns(
                    [](DtDataPdu *pdu, int isVar, int i, void *) {
                        pdu->setDatumValFloat32(isVar, i, 812.5f);
                    },
                    nullptr),
                DtDatumMass);
    p.out.datumMap = &map;
    // Through the connection, as a received query arrives.
    std::vector<uint8_t> raw = distest::bytesOf(q);
    // Byte 1 is the exercise field; it is set to 1, the exercise the publisher's own PDUs carry.
    raw[1] = 1;
    p.sock.push(raw);
    // Draining hands the query to the publisher, whose answer swaps sender and receiver and echoes
    // request id 77.
    p.conn.drainInput(-1.0, 10);
    ASSERT_EQ(1u, p.sent());
    std::vector<uint8_t> b = p.sock.sent[0];
    DtDataPdu answer(reinterpret_cast<const DtNetDataPdu *>(b.data()), nullptr);
    EXPECT_EQ(DtDataPduKind, b[2]);
    EXPECT_STREQ("3:7:1", answer.senderId().string());
    EXPECT_STREQ("9:9:9", answer.receiverId().string());
    EXPECT_EQ(77u, answer.requestId());
    EXPECT_EQ(812.5f, answer.datumValFloat32(0, 1));
    // map was declared after p and is destroyed first, so the publisher is detached from it
    // beforehand.
    p.out.datumMap = nullptr;
}

TEST(Outbound, DeletedPublisherLeavesTheConnectionAlone)
{
    FakeClock clock;
    MemSocket sock;
    DtExerciseConn conn(&sock, 1, 3, 7);
    DtEntityIdentifier id(3, 7, 1);
    DtEntityType type(1, 2, 225, 1, 3, 4, 0);
    DtArtPartSpec parts[2] = {turret(), DtArtPartSpec{}};
    DtDatumMap map;
    map.install(new DtDmeGlobalFcns(nullptr, nullptr), DtDatumMass);
    auto *out = new DtOutbound(&conn, &id, DtDrStatic, 1, &type, nullptr, parts, nullptr);
    out->datumMap = &map;
    // Once the publisher is deleted, a query for its entity must get no answer through the
    // connection.
    delete out;
    DtDataQueryPdu q;
    q.setReceiverId(id);
    q.initDatumIds(1, 0);
    q.setFixedDatumId(1, DtDatumMass);
    std::vector<uint8_t> raw = distest::bytesOf(q);
    raw[1] = 1;
    sock.push(raw);
    conn.drainInput(-1.0, 10);
    EXPECT_EQ(0u, sock.sent.size());
}

TEST(TopoOutbound, TopographicValuesAtTheEquator)
{
    MemSocket sock;
    DtExerciseConn conn(&sock, 1, 3, 7);
    DtEntityIdentifier id(3, 7, 1);
    DtEntityType type(1, 2, 225, 1, 3, 4, 0);
    DtTopoOutbound out(0.0, 0.0, &conn, &id, DtDrDrmFpw, 1, &type, nullptr, nullptr, nullptr);

    double p[3];
    DtTaitBryan a;
    out.getTopoPos(p);
    out.getTopoEuler(&a);
    for (double v : {p[0], p[1], p[2], a.psi, a.theta, a.phi})
        EXPECT_NEAR(0.0, v, 1e-6);
    // With zero topographic position, the PDU holds the frame origin, at x = equatorial radius.
    EXPECT_NEAR(6378137.0, out.esPdu->location()[0], 1e-6) << "the PDU holds the origin";

    struct Case {
        double topo[3], geo[3];
    } positions[] = {{{0, 0, 0}, {6378137.0, 0, 0}}, {{0, 0, -100}, {6378237.0, 0, 0}}};
    for (const Case &c : positions) {
        out.setTopoPos(c.topo);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(c.geo[i], out.location[i], 1e-6);
    }
    const double north[3] = {1, 0, 0};
    // At latitude 0 and longitude 0, local north is geocentric +z.
    out.setTopoVel(north);
    EXPECT_NEAR(0.0, out.velocity[0], 1e-12);
    EXPECT_NEAR(0.0, out.velocity[1], 1e-12);
    EXPECT_NEAR(1.0, out.velocity[2], 1e-12);

    const double rate[3] = {0.1, -0.2, 1.0 / 3.0};
    double back[3];
    out.setBodyRotRate(rate);
    out.getBodyRotRate(back);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(rate[i], back[i]);

    // A fixed seed makes the angles repeat; theta stays within ±1.4 and psi away from ±pi, clear
    // of the spots where the angles fail to round-trip.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> psi(-M_PI + 0.01, M_PI - 0.01), theta(-1.4, 1.4);
    DtTopoOutbound there(0.7, -1.2, &conn, &id, DtDrDrmFpw, 1, &type, nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; i++) {
        DtTaitBryan in, got;
        in.psi = psi(gen);
        in.theta = theta(gen);
        in.phi = psi(gen);
        there.setTopoEuler(in);
        there.getTopoEuler(&got);
        EXPECT_NEAR(in.psi, got.psi, 1e-9);
        EXPECT_NEAR(in.theta, got.theta, 1e-9);
        EXPECT_NEAR(in.phi, got.phi, 1e-9);
    }
    // Setting values never transmits; only a tick sends.
    EXPECT_EQ(0u, sock.sent.size()) << "nothing goes out before the first tick";
}
