// The effect bank (copies handed out and taken back, fading on the
// framework's clock) and the weapons: what a fire and a detonation put on
// the wire, the ring of event identifiers they quote, which effect a
// munition shows, and what a received Fire or Detonation PDU does.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disappmap.h"
#include "disinbentity.h"
#include "disrva.h"
#include "disweapons.h"

#include "dtfactory.h"
#include "fx.h"
#include "group.h"
#include "ksfx.h"
#include "pfscene.h"

#include <cmath>
#include <cstring>
#include <string>

namespace test_weapons {

namespace {

using distestm::captureStdout;
using distestm::occurrences;
using distestm::FreshModule;
using distestm::ModelObject;

// The time ksGetTime answers while a Clock lives.
double clockNow = 100.0;
// Makes ksGetTime answer clockNow for as long as the Clock lives, so a test moves time just by
// setting clockNow; the destructor takes the hook away again, so a Clock must not outlive the body
// that relies on it.
struct Clock {
    Clock() { _ksTimeHook([] { return clockNow; }); }
    ~Clock() { _ksTimeHook(nullptr); }
};

// A fresh program with the one-process system, the effects module and the
// DIS module, as a game starts them.
bool inFxProgram(void (*body)())
{
    // Runs body in a fresh program and answers what inFreshProgram does. The steps go in the order
    // a game uses: the minimal system first, then the effect and DIS modules, then system
    // configuration and the configuration of every effect. Notices are kept at the warning level
    // so routine messages stay out of the output.
    return pftest::inFreshProgram([body] {
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        EXPECT_EQ(ksInitFx(), 0);
        EXPECT_EQ(ksInitDIS(), 0);
        _ksConfigMinSys();
        ksFx::configureAll();
        // The body is skipped once any setup expectation has failed, since it would run against a
        // module that did not start.
        if (!::testing::Test::HasFailure())
            body();
    });
}

// Makes a named effect of the given type, a flash unless told otherwise. The bank matches fx class
// names against these templates.
ksFx *templ(const char *name, int type = KSFX_FLASH)
{
    ksFx *fx = ksNewFx(type);
    ksName(fx, name);
    return fx;
}

std::string nameOf(const ksFx *fx)
{
    // Answers "(none)" for a null effect or one without a name, so expectations can compare names
    // even when a call found nothing.
    return fx && fx->getName() ? fx->getName() : "(none)";
}

void bankHandsOutAndTakesBack()
{
    FreshModule m;
    Clock clock;
    ksFx *flash = templ("flash");
    ksFx *stray = templ("stray");
    // Class "nothing" asks for zero copies, so it is never listed: only "flash" counts.
    gDis->addFxClass("flash", 3);
    gDis->addFxClass("nothing", 0);
    ASSERT_EQ(gDis->fxClasses.getNum(), 1) << "no copies, no class";
    // Resolving builds each class's copies from its template; its printed messages are swallowed.
    captureStdout([] { gDis->resolveFxBank(); });

    // The search starts after the last one handed out.
    ksFx *got[4];
    // Four requests against three copies. The search begins after copy 00, so the order is 01, 02,
    // then a wrap to 00, and the fourth request finds none.
    for (ksFx *&g : got)
        g = gDis->getFx(flash);
    EXPECT_EQ(nameOf(got[0]), "flash01");
    EXPECT_EQ(nameOf(got[1]), "flash02");
    EXPECT_EQ(nameOf(got[2]), "flash00");
    EXPECT_EQ(got[3], nullptr) << "all three in use";
    // One update of all effects turns the handed-out copies on, so their state is read only after
    // it.
    ksFx::updateAll(nullptr, nullptr);
    EXPECT_EQ(ksGetProp(got[0], KSFX_STATE), static_cast<float>(KSFX_ON));
    EXPECT_EQ(gDis->numFxInUse(), 3);

    // A restarting copy is free at once; being the last handed out, it is
    // still found.
    ksProp(got[2], KSFX_AUTO, KSFX_AUTO_RESTART);
    gDis->freeFx(got[2]);
    EXPECT_EQ(ksGetProp(got[2], KSFX_STATE), static_cast<float>(KSFX_OFF));
    // The search starts after 00, the last copy handed out: 01 and 02 are still held, so it wraps
    // round to 00, which is free again.
    EXPECT_EQ(gDis->getFx(flash), got[2]);

    // One that stops by itself fades out first: free from the first update
    // at its release time.
    ksProp(got[0], KSFX_AUTO, KSFX_AUTO_OFF);
    ksProp(got[0], KSFX_FADEDUR, 2.0f);
    clockNow = 100.0;
    // The same copy is freed twice so the check below can show that the fading list holds each
    // copy only once.
    gDis->freeFx(got[0]);
    gDis->freeFx(got[0]);
    EXPECT_EQ(gDis->numFxFading(), 1) << "handed back twice, listed once";
    struct Step {
        double t;
        int free;
    } steps[] = {{101.0, 0}, {101.999, 0}, {102.0, 1}};
    for (const Step &s : steps) {
        clockNow = s.t;
        gDis->freeFadedFx();
        EXPECT_EQ(gDis->numFxInUse(), 3 - s.free) << s.t;
        EXPECT_EQ(gDis->numFxFading(), 1 - s.free) << s.t;
    }
    EXPECT_EQ(ksGetProp(got[0], KSFX_STATE), static_cast<float>(KSFX_OFF));
    // After the fade the search starts after 00 again, and its first candidate, 01 (got[0]), is
    // now free.
    EXPECT_EQ(gDis->getFx(flash), got[0]);

    // A template without a class.
    ksNotifyLevel(KS_NFY_DEBUG);
    const std::string out = captureStdout([&] { EXPECT_EQ(gDis->getFx(stray), nullptr); });
    ksNotifyLevel(KS_NFY_WARN);
    EXPECT_NE(out.find("DIS: Can't check out FX stray"), std::string::npos) << out;

    // A class whose copies all failed answers none, with a warning: the
    // game goes on.
    gDis->addFxClass("ghost", 2);
    // No effect named "ghost" exists yet when the bank is resolved, so both of its copies fail
    // with one warning each. The template made afterwards then finds a class that holds zero
    // copies.
    std::string made = captureStdout([] { gDis->resolveFxBank(); });
    EXPECT_EQ(occurrences(made, "DIS: Can't copy effect!!!!"), 2) << made;
    ksFx *ghost = templ("ghost");
    made = captureStdout([&] { EXPECT_EQ(gDis->getFx(ghost), nullptr); });
    EXPECT_NE(made.find("DIS: Invalid special effects bank for <ghost> (num=0,last=0)."), std::string::npos) << made;

    // Turning the bank off leaves every copy off, whether it was still in use or already handed
    // back.
    gDis->turnOffFxBank();
    for (ksFx *g : {got[0], got[1], got[2]})
        EXPECT_EQ(ksGetProp(g, KSFX_STATE), static_cast<float>(KSFX_OFF));
}

TEST(DisFxBank, HandsOutInTurnAndTakesBackAtOnceOrAfterTheFade)
{
    // Each body runs in its own fresh program, so the global module state one test changes cannot
    // reach the next.
    EXPECT_TRUE(inFxProgram(bankHandsOutAndTakesBack));
}

// ------------------------------------------------------------- weapons

pfNode *planeModel(const char *)
{
    // One group with an empty geode is enough geometry for an object to be made. The name argument
    // is ignored.
    pfGroup *root = pfNewGroup();
    pfAddChild(root, pfNewGeode());
    return reinterpret_cast<pfNode *>(root);
}

// The munition type that every shot here uses and that the range's map matches. Its seven fields
// are in the order the ksAddDISMunitionMap call spells them: kind, domain, country, category,
// subcategory, specific, extra.
const _ksDISType kShell = {2, 9, 225, 2, 1, 0, 0};

// A module that sends and receives over an in-memory socket as 1:1, a
// published plane 1:1:1, and flash ("fire") and explosion ("boom") banks
// mapped to the shell.
class Range {
public:
    // The socket factory is set before configureDis creates the socket, and the cast below relies
    // on that. Site 1 and host 1 make the plane publish as 1:1:1.
    explicit Range(int convert = 0) : plane(planeModel, "weap_plane", KSOBJ_DYNAMIC)
    {
        disSetSocketFactory(distestm::memSocketFactory);
        plane.entity->sendEnabled = 1;
        plane.entity->entityType = {1, 2, 225, 1, 1, 0, 0};
        fire = templ("fire");
        boom = templ("boom", KSFX_EXPLOSION);
        gDis->addFxClass("fire", 2);
        gDis->addFxClass("boom", 2);
        gDis->site = 1;
        gDis->host = 1;
        gDis->convert = convert;
        gDis->state = KSDIS_SEND_RECEIVE;
        captureStdout([] { gDis->configureDis(); });
        // Valid only because the factory above produced this socket. The module owns it.
        sock = static_cast<distest::MemSocket *>(gDis->socket);
        gDis->enableObjDis(plane.object());
        EXPECT_EQ(ksGetDISEntityStatus(plane.object()), 1);
        EXPECT_EQ(ksAddDISMunitionMap(fire, boom, kShell.kind, kShell.domain, kShell.country, kShell.category,
                                      kShell.subcategory, kShell.specific, kShell.extra),
                  0);
        // PDUs sent while configuring and enabling the plane are dropped, so sent() starts from
        // the first shot.
        sock->sent.clear();
    }
    // Resets the module through FreshModule when the range goes, so the next body begins without
    // its banks, maps or socket.
    ~Range() { FreshModule::reset(); }
    // Not copyable, because it holds the module's one socket and resets the module on destruction.
    Range(const Range &) = delete;
    Range &operator=(const Range &) = delete;

    // Fires kShell from at, flying north at 50 m/s, with warhead 1000 and range 500, which are the
    // values the Fire PDU checks read back. The attacker defaults to the published plane. It
    // answers the ring slot that holds the fire, or -1 when nothing was sent.
    int fireAt(const double at[3], ksObject *attacker = nullptr)
    {
        double loc[3] = {at[0], at[1], at[2]}, vel[3] = {0, 50, 0};
        return ksDISFireMunition(attacker ? attacker : plane.object(), nullptr, nullptr, kShell, loc, vel, 1000, 100,
                                 1, 1, 500.0);
    }
    // Detonates kShell at (0, 100, 0), quoting whichever fire ring slot event holds. Its result
    // argument is 1, which the Detonation PDU checks read back.
    int detonate(int event)
    {
        double loc[3] = {0, 100, 0}, vel[3] = {0, 50, 0};
        return ksDISDetonateMunition(plane.object(), nullptr, nullptr, event, kShell, loc, vel, 1000, 100, 1, 1, 1);
    }
    // The PDUs of `kind` sent since the last call, decoded in turn.
    template <class Pdu> std::vector<Pdu> sent(DtPduKind kind)
    {
        std::vector<Pdu> out;
        for (std::vector<uint8_t> &raw : sock->sent) {
            Pdu pdu;
            // The third byte is the PDU's kind; the size check guards reading it. A packet is kept
            // only when DtPacketToPdu decodes it into pdu itself.
            if (raw.size() > 2 && raw[2] == kind &&
                DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()), nullptr, static_cast<unsigned>(raw.size()),
                              &pdu) == &pdu)
                out.push_back(pdu);
        }
        // Clearing here makes each call see only the PDUs sent since the previous call.
        sock->sent.clear();
        return out;
    }

    // Declared before plane, so the module is built before the plane and is destroyed after it.
    FreshModule module;
    ModelObject plane;
    ksFx *fire, *boom;
    // Null until the constructor reads the module's socket.
    distest::MemSocket *sock = nullptr;
};

void firesNumberTheirEventsInARing()
{
    Range r;
    // The two copies of each bank run out; that warning is not the point.
    kerntest::NotifyLevel quiet(KS_NFY_FATAL);
    const double at[3] = {10, 20, 30};
    ASSERT_EQ(r.fireAt(at), 1);
    std::vector<DtFirePdu> fires = r.sent<DtFirePdu>(DtFirePduKind);
    ASSERT_EQ(fires.size(), 1u);
    DtFirePdu &f = fires[0];
    EXPECT_STREQ(f.attackerId().string(), "1:1:1");
    // With no target given, the target id keeps this station's site and host, with entity 0.
    EXPECT_STREQ(f.targetId().string(), "1:1:0");
    EXPECT_EQ(f.eventId().eventNum(), 1);
    EXPECT_EQ(f.bytes()[1], 1) << "the exercise";
    EXPECT_EQ(std::vector<double>(f.location(), f.location() + 3), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(f.burst().warhead, 1000);
    EXPECT_EQ(f.burst().munition.country, 225);
    EXPECT_FLOAT_EQ(static_cast<float>(f.range()), 500.0f);
    // A fire also takes a copy from the "fire" bank to show at home; that copy is handed back at
    // once to fade out.
    EXPECT_EQ(gDis->numFxFading(), 1) << "the fire shows at home too";

    // Which fire a detonation quotes: one the ring holds, or none.
    r.fireAt(at);
    r.fireAt(at);
    struct Quote {
        int index, eventNum;
    } quotes[] = {{3, 3}, {1, 1}, {0, 0}, {-5, 0}, {4, 0} /* no fire yet */, {101, 0}};
    for (const Quote &q : quotes) {
        r.sock->sent.clear();
        // A detonation answers 0 whether or not it quotes a fire.
        EXPECT_EQ(r.detonate(q.index), 0);
        std::vector<DtDetonationPdu> dets = r.sent<DtDetonationPdu>(DtDetonationPduKind);
        ASSERT_EQ(dets.size(), 1u) << q.index;
        EXPECT_EQ(dets[0].eventId().site(), 1);
        EXPECT_EQ(dets[0].eventId().host(), 1);
        EXPECT_EQ(dets[0].eventId().eventNum(), q.eventNum) << q.index;
        EXPECT_EQ(dets[0].result(), 1);
    }

    // The ring wraps after 100 fires; slot 1 then names the newest.
    int last = 0;
    // Fires 4 to 100 fill slots 4 to 100, and fire 101 wraps round into slot 1, so its answer is 1
    // while slot 100 keeps event 100.
    for (int n = 4; n <= 101; n++)
        last = r.fireAt(at);
    EXPECT_EQ(last, 1);
    r.sock->sent.clear();
    r.detonate(1);
    EXPECT_EQ(r.sent<DtDetonationPdu>(DtDetonationPduKind)[0].eventId().eventNum(), 101);
    r.detonate(100);
    EXPECT_EQ(r.sent<DtDetonationPdu>(DtDetonationPduKind)[0].eventId().eventNum(), 100);

    // An attacker that is not published sends nothing.
    ModelObject loose(planeModel, "weap_loose", KSOBJ_DYNAMIC);
    EXPECT_EQ(r.fireAt(at, loose.object()), -1);
    EXPECT_TRUE(r.sock->sent.empty());
}

TEST(DisWeapons, FiresNumberTheirEventsInARingThatDetonationsQuote)
{
    EXPECT_TRUE(inFxProgram(firesNumberTheirEventsInARing));
}

void firedLocationIsConverted()
{
    // Converting is on: outgoing locations go through getDisPos, so the expected value comes from
    // the same call, and getKestraPos must bring x back to within 1 cm.
    Range r(1);
    const double at[3] = {7000, -5000, 300};
    r.fireAt(at);
    std::vector<DtFirePdu> fires = r.sent<DtFirePdu>(DtFirePduKind);
    ASSERT_EQ(fires.size(), 1u);
    double expected[3];
    gDis->getDisPos(at, expected);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(fires[0].location()[i], expected[i], 1e-6);
    double back[3];
    gDis->getKestraPos(fires[0].location(), back);
    EXPECT_NEAR(back[0], 7000, 0.01);

    // Each send is reported at the debug level, the detonation as the
    // system spells it.
    ksNotifyLevel(KS_NFY_DEBUG);
    const std::string out = captureStdout([&] {
        r.fireAt(at);
        r.detonate(1);
    });
    ksNotifyLevel(KS_NFY_WARN);
    EXPECT_NE(out.find("DIS sending fire pdu:  from= "), std::string::npos) << out;
    EXPECT_NE(out.find("DIS sending detination pdu:  from= "), std::string::npos) << out;
    EXPECT_NE(out.find(" (id=1)  to= "), std::string::npos) << out;
}

TEST(DisWeapons, FiredLocationIsConvertedWhenConverting)
{
    EXPECT_TRUE(inFxProgram(firedLocationIsConverted));
}

// What the user's fire and detonation callbacks saw.
struct Seen {
    int fires = 0, dets = 0;
    int event = -1, result = -1, country = -1;
    // Starts as a non-null marker, so a null seen after a fire shows that the callback itself set
    // it.
    void *attacker = reinterpret_cast<void *>(1);
};

// Matches the fire callback's arguments by position: the first is the attacker, the sixth the
// munition's country and the eleventh the event number. It records these, counts the call and
// answers 0.
int onFire(void *attacker, void *, void *, int, int, int country, int, int, int, int, int event, double *, double *,
           int, int, int, int, double, void *data)
{
    Seen *s = static_cast<Seen *>(data);
    s->fires++;
    s->event = event;
    s->country = country;
    s->attacker = attacker;
    return 0;
}

// Matches the detonation callback by position: the eleventh argument is the event number and the
// eighteenth the result.
int onDet(void *, void *, void *, int, int, int, int, int, int, int, int event, double *, double *, int, int, int, int,
          int result, void *data)
{
    Seen *s = static_cast<Seen *>(data);
    s->dets++;
    s->event = event;
    s->result = result;
    return 0;
}

void receivedFiresAndDetonations()
{
    Range r;
    Seen seen;
    // Both callbacks write into the one Seen through their data pointer.
    ksAddFunc(ksGetDIS(), KSDIS_FIRE_FUNC, disFnCast<ksFunc>(onFire), &seen);
    ksAddFunc(ksGetDIS(), KSDIS_DET_FUNC, disFnCast<ksFunc>(onDet), &seen);
    const double loc[3] = {0, 100, 0}, vel[3] = {0, 50, 0}, nan3[3] = {NAN, 0, 0};
    const DtBurstDescriptor burst(DtEntityType(2, 9, 225, 2, 1, 0, 0), 1000, 100, 1, 1);
    // Queues a Fire PDU in exercise 1 from site:host, quoting event 42, on the in-memory socket.
    // The next updateDis reads it.
    auto fireFrom = [&](int site, int host, const double *at) {
        DtFirePdu f;
        f.bytes()[1] = 1;
        f.setAttackerId(DtEntityIdentifier(site, host, 7));
        f.setEventId(DtEventID(site, host, 42));
        f.setLocation(at);
        f.setVelocity(vel);
        f.setBurst(burst);
        r.sock->push(f);
    };
    // The cases run in order and their counts add up. An echo from this station's own 1:1 is
    // dropped, a NaN location is refused, and only the third case reaches the callback and shows a
    // burst.
    struct Case {
        const char *what;
        int site, host;
        const double *at;
        int fires, fading;
    } cases[] = {
        {"own echo, whatever the entity", 1, 1, loc, 0, 0},
        {"not numbers", 2, 5, nan3, 0, 0},
        {"another station", 2, 5, loc, 1, 1},
    };
    for (const Case &c : cases) {
        fireFrom(c.site, c.host, c.at);
        captureStdout([] { gDis->updateDis(); });
        EXPECT_EQ(seen.fires, c.fires) << c.what;
        EXPECT_EQ(gDis->numFxFading(), c.fading) << c.what;
    }
    // Only the NaN case is counted as a refusal; the echo is not.
    EXPECT_EQ(gDis->weapons.refusedNonFinite, 1u);
    EXPECT_EQ(seen.event, 42);
    EXPECT_EQ(seen.country, 225);
    EXPECT_EQ(seen.attacker, nullptr) << "an attacker without an object";
    // Handed in by the application: taken while receiving only.
    DtFirePdu handed;
    handed.setAttackerId(DtEntityIdentifier(2, 5, 8));
    handed.setLocation(loc);
    handed.setVelocity(vel);
    // While the module only sends, the handed PDU leaves the count at 1. Back in send-and-receive,
    // the same PDU brings it to 2.
    gDis->state = KSDIS_SEND;
    ksProcessDISFirePdu(&handed);
    EXPECT_EQ(seen.fires, 1);
    gDis->state = KSDIS_SEND_RECEIVE;
    ksProcessDISFirePdu(&handed);
    EXPECT_EQ(seen.fires, 2);

    DtDetonationPdu d;
    d.bytes()[1] = 1;
    d.setAttackerId(DtEntityIdentifier(2, 5, 7));
    d.setEventId(DtEventID(2, 5, 42));
    d.setWorldLocation(loc);
    d.setVelocity(vel);
    d.setBurst(burst);
    // The result is set to 3 only so the test can see the callback receive the same value.
    d.setResult(static_cast<DtDetonationResult>(3));
    r.sock->push(d);
    captureStdout([] { gDis->updateDis(); });
    EXPECT_EQ(seen.dets, 1);
    EXPECT_EQ(seen.result, 3);
    EXPECT_EQ(gDis->numFxFading(), 3) << "the burst shows, beside two fires";
}

TEST(DisWeapons, ReceivedFiresShowAndReachTheUserButOwnEchoesDoNot)
{
    EXPECT_TRUE(inFxProgram(receivedFiresAndDetonations));
}

void mapsChooseTheBurst()
{
    FreshModule m;
    ksFx *a = templ("ma"), *b = templ("mb"), *c = templ("mc");
    for (const char *n : {"ma", "mb", "mc"})
        gDis->addFxClass(n, 1);
    captureStdout([] { gDis->resolveFxBank(); });
    disWeapons &w = gDis->weapons;
    // a and b both agree in kind and domain only; c is exact.
    w.addMunitionMap(a, a, 2, 9, 1, 0, 0, 0, 9);
    w.addMunitionMap(b, b, 2, 9, 2, 0, 0, 0, 9);
    const DtBurstDescriptor near(DtEntityType(2, 9, 225, 2, 1, 3, 4), 0, 0, 0, 0);
    // Maps a and b score the same, so the one added first wins. The copy is then freed so that its
    // one-copy class is free again.
    ksFx *got = w.findBurstFx(disWeapons::FIRE_FX, near);
    EXPECT_EQ(nameOf(got).substr(0, 2), "ma") << "ties go to the first";
    gDis->freeFx(got);
    w.addMunitionMap(c, c, 2, 9, 225, 2, 1, 3, 4);
    // A detonation chooses from each map's second effect. Each map was given the same effect
    // twice, so the copy's name shows which map won.
    got = w.findBurstFx(disWeapons::DET_FX, near);
    EXPECT_EQ(nameOf(got).substr(0, 2), "mc") << "a later exact match wins";
    const DtBurstDescriptor other(DtEntityType(3, 1, 0, 0, 0, 0, 0), 0, 0, 0, 0);
    // A type that does not share even the kind finds no map at all.
    EXPECT_EQ(w.findBurstFx(disWeapons::FIRE_FX, other), nullptr) << "nothing in common";

    ksFx *f = nullptr, *d = nullptr;
    int type[7];
    EXPECT_EQ(ksGetDISNumMunitionMaps(), 3);
    // Maps are indexed from 0 in the order they were added: index 2 is c's map, and index 3 is
    // past the end and answers -1.
    ASSERT_EQ(ksGetDISMunitionMap(2, &f, &d, type), 0);
    EXPECT_EQ(f, c);
    EXPECT_EQ(std::vector<int>(type, type + 7), (std::vector<int>{2, 9, 225, 2, 1, 3, 4}));
    EXPECT_EQ(ksGetDISMunitionMap(3, &f, &d, type), -1);
}

TEST(DisWeapons, MapsChooseTheBurstByTheMunitionType)
{
    EXPECT_TRUE(inFxProgram(mapsChooseTheBurst));
}

TEST(DisWeapons, EulerAnglesFollowTheVelocity)
{
    // North (+y) gives heading 0 and east (+x) gives -90. Pitch is the climb angle and roll is
    // always 0. A zero or tiny velocity gives 0 and 0. Headings are compared modulo 360, so 180
    // and -180 both pass.
    struct Case {
        double v[3];
        double h, p;
    } cases[] = {
        {{0, 0, 0}, 0, 0},      {{0, 1e-6, 0}, 0, 0},  {{0, 10, 0}, 0, 0},   {{10, 0, 0}, -90, 0},
        {{-10, 0, 0}, 90, 0},   {{0, 5, 5}, 0, 45},    {{3, 0, -3}, -90, -45}, {{0, -2, 0}, 180, 0},
    };
    for (const Case &c : cases) {
        // Every field starts at 9, so each expectation shows that getEuler wrote that field.
        double hpr[3] = {9, 9, 9};
        disWeapons::getEuler(c.v, hpr);
        EXPECT_NEAR(std::remainder(hpr[0] - c.h, 360.0), 0.0, 1e-4) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_NEAR(hpr[1], c.p, 1e-4) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_EQ(hpr[2], 0.0);
    }
}

void detonationObserverFollowsTheBursts()
{
    FreshModule m;
    Clock clock;
    gDis->site = 1;
    gDis->host = 1;
    gDis->convert = 0;
    ksObserver *eye = ksNewObserv();
    // The observer's property 2000 starts at 0. The checks below find it at 1 after a burst and at
    // 0 once the time runs out.
    ksProp(eye, 2000, 0.0f);
    gDis->weapons.detObs = eye;
    const double vel[3] = {10, 0, 0};
    auto detonateAt = [&](double t, double x) {
        clockNow = t;
        DtDetonationPdu d;
        const double loc[3] = {x, 100, 20};
        d.setAttackerId(DtEntityIdentifier(2, 5, 7));
        d.setWorldLocation(loc);
        d.setVelocity(vel);
        // The callback is called directly, with no user data, the way a received Detonation PDU
        // would call it.
        captureStdout([&] { disWeapons::detonationControlCb(&d, nullptr); });
    };
    auto at = [&](double t) {
        clockNow = t;
        gDis->weapons.updateDetonation();
        return static_cast<int>(ksGetProp(eye, 2000));
    };
    detonateAt(100.0, 0.0);
    EXPECT_EQ(ksGetProp(eye, 2000), 1.0f);
    double x, y, z, h, p, r;
    ksGetPos(eye, gDis->scratchPos);
    ksGetPosVecD(gDis->scratchPos, &x, &y, &z, &h, &p, &r);
    EXPECT_EQ(std::vector<double>({x, y, z}), (std::vector<double>{0, 50, 20})) << "50 m south of the burst";
    EXPECT_NEAR(std::remainder(h + 90.0, 360.0), 0.0, 1e-4) << "looking along the munition's flight";
    // A second burst 4 s later keeps it on for 10 s after that one.
    detonateAt(104.0, 30.0);
    // 113.9 is within 10 s of the burst at 104 and 114.1 is just past that, so the observer stays
    // on beyond the first burst's own end at 110.
    EXPECT_EQ(at(113.9), 1);
    EXPECT_EQ(at(114.1), 0);
    // One that was on before stays on.
    ksProp(eye, 2000, 1.0f);
    detonateAt(200.0, 0.0);
    EXPECT_EQ(at(211.0), 1);
    // An observer that was already on gets no off time; it stays at 0, so the observer is still on
    // 11 s later.
    EXPECT_EQ(gDis->weapons.detObsOffTime, 0.0);
    gDis->weapons.detObs = nullptr;
}

TEST(DisWeapons, DetonationObserverFollowsTheBursts)
{
    EXPECT_TRUE(inFxProgram(detonationObserverFollowsTheBursts));
}

// -------------------------------------------- the bank's other users

std::vector<ksFx *> objFx(ksObject *o)
{
    // The effects attached to the object, in index order.
    std::vector<ksFx *> v;
    for (int i = 0; i < ksGetObjNumFx(o); i++)
        v.push_back(ksGetObjFx(o, i));
    return v;
}

void appearanceEffectsComeFromTheBank()
{
    FreshModule m;
    templ("fire");
    gDis->addFxClass("fire", 3);
    captureStdout([] { gDis->resolveFxBank(); });
    // A static object is placed before it is made.
    ksAddDataSetBuilder("weap_tower", planeModel);
    ksDataSet *ds = ksNewDataSet();
    ds->setName("weap_tower");
    ksObject *tower = ksNewObj();
    tower->setName("weap_tower");
    tower->setDataSet(ds);
    ksProp(tower, KSOBJ_CS, KSOBJ_STATIC);
    ksPosVec(gDis->scratchPos, 5, 6, 7, 0, 0, 0);
    ksPos(tower, gDis->scratchPos);
    ASSERT_EQ(tower->make(KSOBJ_CLONE), 0);
    // The entity is looked up first and made here only when making the object did not already
    // create one.
    disEntity *e = disEntity::findEntityObject(tower);
    if (!e)
        e = new disEntity(tower, DIS_ENTITY_CLASS);
    e->entityType = {1, 2, 225, 1, 1, 0, 0};
    e->getAppArrays();
    // The map names "fire", which the bank holds, and "missing", which has no template, so
    // resolving reports the second.
    e->addAppMap(new disAppMap("", -1, "", -1, 0x8000, 0x8000, 2, "fire", "missing", ""));
    const std::string out = captureStdout([e] { e->resolveAppMaps(); });
    EXPECT_NE(out.find("DIS:  Cannot find appearance effect <missing>."), std::string::npos) << out;

    // Flaming: a copy burns where the static object stands.
    e->updateAppearance(0x8000, 0x8000);
    std::vector<ksFx *> on = objFx(tower);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(nameOf(on[0]).substr(0, 4), "fire");
    double x, y, z, h, p, r;
    ksGetPos(on[0], gDis->scratchPos);
    ksGetPosVecD(gDis->scratchPos, &x, &y, &z, &h, &p, &r);
    // The copy stands at (5, 6, 7), the position the static object was given before it was made.
    EXPECT_EQ(std::vector<double>({x, y, z}), (std::vector<double>{5, 6, 7}));

    // Any change of the word starts it again with a fresh copy; the old one
    // fades out.
    e->updateAppearance(0x1, 0x1);
    std::vector<ksFx *> again = objFx(tower);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], on[0]);
    EXPECT_EQ(gDis->numFxFading(), 1);
    // The pair (0x8000, 0) leaves no effect on the object and hands back the second copy, so two
    // copies are now fading.
    e->updateAppearance(0x8000, 0);
    EXPECT_TRUE(objFx(tower).empty());
    EXPECT_EQ(gDis->numFxFading(), 2);
}

TEST(DisFxBank, AppearanceEffectsComeFromTheBank)
{
    EXPECT_TRUE(inFxProgram(appearanceEffectsComeFromTheBank));
}

void receivedCopiesWearTheTemplatesEffects()
{
    // The fake clock exists before the module does, and it is moved on by one frame of 1/30 s
    // before the update that takes in the received state.
    distest::FakeClock clock(5000.0);
    FreshModule m;
    disSetSocketFactory(distestm::memSocketFactory);
    ksFx *smoke = templ("smoke", KSFX_SMOKE);
    gDis->addFxClass("smoke", 2);
    ModelObject plane(planeModel, "weap_inb", KSOBJ_DYNAMIC);
    // The smoke effect is attached to the template object. A received copy must wear a copy from
    // the bank, which the in-use count below shows.
    ksAddObjFx(plane.object(), smoke);
    plane.entity->entityType = {1, 2, 225, 1, 1, 0, 0};
    // Added only when the entity is not listed yet, so it is never registered twice.
    if (gDis->entities.getIndex(plane.entity) < 0)
        gDis->entities.add(plane.entity);
    // Received entities that match this mapping are made as copies of the plane object.
    gDis->addInboundMapping(0, 1, 2, 0, 0, 0, 0, 0, plane.object()->getName());
    gDis->site = 1;
    gDis->host = 1;
    gDis->convert = 0;
    gDis->smoothMode = 0;
    gDis->state = KSDIS_RECEIVE;
    captureStdout([] { gDis->configureDis(); });
    const double at[3] = {10, 20, 30};
    // Entity 1:2:3 comes from host 2, not from this station's 1:1, so it is not dropped as an
    // echo.
    static_cast<distest::MemSocket *>(gDis->socket)->push(distest::entityState(DtEntityIdentifier(1, 2, 3), at));
    clock.frame(clock.now() + 1.0 / 30);
    captureStdout([] { gDis->updateDis(); });
    ASSERT_EQ(gDis->inbEntities.getNum(), 1);
    disInbEntity *e = static_cast<disInbEntity *>(gDis->inbEntities[0]);
    std::vector<ksFx *> worn = objFx(e->entityObject);
    ASSERT_EQ(worn.size(), 1u);
    EXPECT_EQ(nameOf(worn[0]).substr(0, 5), "smoke");
    EXPECT_EQ(gDis->numFxInUse(), 1);

    // Gone, it hands its copy back.
    ksProp(worn[0], KSFX_AUTO, KSFX_AUTO_RESTART);
    gDis->rva->removeAndDelete(e, nullptr);
    EXPECT_EQ(gDis->numFxInUse(), 0);
    // The reset and the removal of the last inbound mapping undo what this body added to the
    // module.
    FreshModule::reset();
    gDis->inbMappings.remove(gDis->inbMappings.getNum() - 1);
}

TEST(DisFxBank, ReceivedCopiesWearTheTemplatesEffects)
{
    EXPECT_TRUE(inFxProgram(receivedCopiesWearTheTemplatesEffects));
}

} // namespace

} // namespace test_weapons
