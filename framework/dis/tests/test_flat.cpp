// The module's flat functions: enabling an object and enabling it again,
// an object's settings through them, what answers an object without DIS
// entity, the entity lists' bounds and the exercise address.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disoutbentity.h"

#include "dtfactory.h"
#include "group.h"
#include "pfscene.h"

#include <cmath>

namespace test_flat {

namespace {

using distestm::captureStdout;
using distestm::FreshModule;
using distestm::inMinimalProgram;
using distestm::ModelObject;

// Degrees to radians, for comparing the rates the entity stores.
const double kDeg = M_PI / 180;

// Model loader that ignores its name argument: a group over a DCS named "turret" holding an empty
// geode, so the object has a named part for `box.part("turret")`.
pfNode *boxModel(const char *)
{
    pfGroup *root = pfNewGroup();
    pfDCS *turret = pfNewDCS();
    pfNodeName(turret, "turret");
    pfAddChild(turret, pfNewGeode());
    pfAddChild(root, turret);
    return reinterpret_cast<pfNode *>(root);
}

// A module sending over an in-memory socket.
struct SendingModule {
    // The socket factory is set before `configureDis`, so configuring opens the in-memory socket
    // and every PDU sent lands in `MemSocket::sent`.
    SendingModule()
    {
        disSetSocketFactory(distestm::memSocketFactory);
        gDis->site = 1;
        gDis->host = 1;
        gDis->convert = 0;
        gDis->state = KSDIS_SEND_RECEIVE;
        gDis->configureDis();
    }
    // The reset runs in the destructor body, before the `module` member is destroyed.
    ~SendingModule() { FreshModule::reset(); }
    FreshModule module;
};

void enablingPublishesAgain()
{
    SendingModule s;
    ModelObject box(boxModel, "flat_box", KSOBJ_DYNAMIC);
    ksObject *obj = box.object();
    box.entity->entityType = {1, 2, 225, 1, 1, 0, 0};
    const int maps = gDis->inbMappings.getNum();

    // Each step: the option, its answer, then what the object reads.
    struct Step {
        int option, result, enabled, status, outbound, mappings;
    };
    // Traced: option 3 publishes, with one outbound entity and one mapping; 4 answers -1 and
    // prints the bad-option message; 0 clears everything; 2 keeps the mapping with no outbound
    // entity; 1 publishes without a mapping.
    const Step steps[] = {
        {3, 0, 3, 1, 1, 1},
        {4, -1, 3, 1, 1, 1}, // refused, nothing changed
        {0, 0, 0, 0, 0, 0},
        {3, 0, 3, 1, 1, 1},  // published again
        {2, 0, 2, 0, 0, 1},
        {1, 0, 1, 1, 1, 0},
    };
    std::vector<int> numbers;
    auto *sock = static_cast<distest::MemSocket *>(gDis->socket);
    for (const Step &st : steps) {
        SCOPED_TRACE(testing::Message() << "option " << st.option);
        int r = 0;
        // Captured so the refusal message can be checked for the failing step only.
        const std::string out = captureStdout([&] { r = ksDISObjEnabled(obj, st.option); });
        EXPECT_EQ(r, st.result);
        EXPECT_EQ(out.find("DIS: Bad enable option.") != std::string::npos, st.result != 0);
        EXPECT_EQ(ksGetDISObjEnabled(obj), st.enabled);
        EXPECT_EQ(ksGetDISEntityStatus(obj), st.status);
        EXPECT_EQ(ksGetDISNumOutbEntities(), st.outbound);
        EXPECT_EQ(gDis->inbMappings.getNum() - maps, st.mappings);
        // While outbound, the identifier leads back to the object; its entity number is recorded
        // for the check after the loop.
        if (st.outbound) {
            EXPECT_EQ(ksGetDISOutbEntity(0), obj);
            ASSERT_NE(ksGetDISObjId(obj), nullptr);
            EXPECT_EQ(ksGetDISObj(ksGetDISObjId(obj)), obj);
            numbers.push_back(ksGetDISObjId(obj)->entity());
        } else {
            EXPECT_EQ(ksGetDISObjId(obj), nullptr) << "a configured entity has no identifier";
            // Its last PDU told the others it is gone.
            ASSERT_FALSE(sock->sent.empty());
            // The last sent packet is decoded and its appearance must carry bit 0x800000.
            DtEntityStatePdu last;
            std::vector<uint8_t> &raw = sock->sent.back();
            ASSERT_EQ(DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()), nullptr,
                                    static_cast<unsigned>(raw.size()), &last),
                      &last);
            EXPECT_EQ(last.appearance() & 0x800000u, 0x800000u);
        }
        // Cleared so the next step sees only its own packets.
        sock->sent.clear();
    }
    // Every new publication is a new entity.
    EXPECT_EQ(numbers, (std::vector<int>{1, 1, 2, 3}));

    ksObject *bare = ksNewObj();
    ksName(bare, "bare");
    // The entity is deleted, so the enable call finds none, answers -1 and names the object.
    delete disEntity::findEntityObject(bare); // objects made once configured get one
    const std::string out = captureStdout([&] { EXPECT_EQ(ksDISObjEnabled(bare, 1), -1); });
    EXPECT_NE(out.find("DIS: Can't find entity to enable for object <bare>."), std::string::npos);
    ksDelete(bare);
}

TEST(DisFlat, EnablingPublishesAgain)
{
    // The scenario runs inside `inMinimalProgram`, which must report success.
    EXPECT_TRUE(inMinimalProgram(enablingPublishesAgain));
}

void settingsOfAnObject()
{
    FreshModule m;
    ModelObject box(boxModel, "flat_set", KSOBJ_DYNAMIC);
    ksObject *obj = box.object();
    disEntity *e = box.entity;

    EXPECT_EQ(ksDISObjType(obj, 1, 2, 225, 3, 4, 5, 6), 0);
    int t[7];
    ASSERT_EQ(ksGetDISObjType(obj, t), 0);
    EXPECT_EQ(std::vector<int>(t, t + 7), (std::vector<int>{1, 2, 225, 3, 4, 5, 6}));
    // Country 256 reads back as 0, and 300 reads back as 300 - 256 = 44.
    EXPECT_EQ(ksDISObjType(obj, _ksDISType{1, 2, 256, 1, 0, 0, 0}), 0);
    _ksDISType back{};
    ASSERT_EQ(ksGetDISObjType(obj, &back), 0);
    EXPECT_EQ(back.country, 0) << "the country keeps its low 8 bits";
    EXPECT_EQ(back.category, 1);
    EXPECT_EQ(ksDISObjGuise(obj, 1, 2, 300, 1, 1, 0, 0), 0);
    ASSERT_EQ(ksGetDISObjGuise(obj, t), 0);
    EXPECT_EQ(t[2], 44);

    // Rates go in reversed and come back as given.
    EXPECT_EQ(ksDISRates(obj, 10, 20, 30), 0);
    ASSERT_NE(e->motion, nullptr);
    EXPECT_NEAR(e->motion->rates[0], 30 * kDeg, 1e-12);
    EXPECT_NEAR(e->motion->rates[2], 10 * kDeg, 1e-12);
    double a, b, c;
    ASSERT_EQ(ksGetDISRates(obj, &a, &b, &c), 0);
    EXPECT_NEAR(a, 10, 1e-9);
    EXPECT_NEAR(b, 20, 1e-9);
    EXPECT_NEAR(c, 30, 1e-9);
    EXPECT_EQ(ksDISVelocity(obj, 1, 2, 3), 0);
    ASSERT_EQ(ksGetDISVelocity(obj, &a, &b, &c), 0);
    EXPECT_EQ(std::vector<double>({a, b, c}), (std::vector<double>{1, 2, 3}));

    // Dead reckoning 7 reads back as 3, the same mapping the "deadrec" keyword applies.
    EXPECT_EQ(ksDISDeadReckonType(obj, 7), 0);
    EXPECT_EQ(ksGetDISDeadReckonType(obj), 3);
    EXPECT_EQ(ksDISForce(obj, 2), 0);
    EXPECT_EQ(ksGetDISForce(obj), 2);
    // Set with mask 0xff, the value 0x18 reads back unchanged under the wider mask 0xffff.
    EXPECT_EQ(ksDISAppearance(obj, 0x18, 0xff), 0);
    EXPECT_EQ(ksGetDISAppearance(obj, 0xffff), 0x18);
    EXPECT_EQ(ksDISEntityMarkings(obj, "B7"), 0);
    EXPECT_STREQ(e->markingText, "B7");
    EXPECT_EQ(e->markingsShown, 1);
    // An empty marking turns the marking display off.
    EXPECT_EQ(ksDISEntityMarkings(obj, ""), 0);
    EXPECT_EQ(e->markingsShown, 0);

    // A part without articulated map: the member reports, the call answers 0.
    captureStdout([&] { EXPECT_EQ(ksDISPartRates(box.part("turret"), 1, 2, 3, 4, 5, 6), 0); });

    // An object without DIS entity: -1 from every setting, null pointers.
    ksObject *bare = ksNewObj();
    double x;
    // Every setter and getter here answers -1 for an object without an entity, and the info copy
    // fails in both directions.
    const int answers[] = {
        ksDISObjType(bare, 1, 1, 1, 1, 1, 1, 1), ksGetDISObjType(bare, t), ksDISObjGuise(bare, 1, 1, 1, 1, 1, 1, 1),
        ksGetDISObjEnabled(bare), ksDISAppearance(bare, 1, 1), ksGetDISAppearance(bare, 1),
        ksDISEntityMarkings(bare, "X"), ksDISDeadReckonType(bare, 1), ksGetDISDeadReckonType(bare),
        ksDISForce(bare, 1), ksGetDISForce(bare), ksDISVelocity(bare, 1, 1, 1), ksGetDISAccel(bare, &x, &x, &x),
        ksDISRates(bare, 1, 1, 1), ksGetDISNumPartAppMaps(bare), ksGetDISNumArticMaps(bare),
        ksGetDISNumAttachMaps(bare), ksCopyObjDISInfo(bare, obj), ksCopyObjDISInfo(obj, bare),
    };
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; i++)
        EXPECT_EQ(answers[i], -1) << "call " << i;
    EXPECT_EQ(ksGetDISEntityStatus(bare), 0);
    EXPECT_EQ(ksGetDISObjId(bare), nullptr);
    EXPECT_EQ(ksDISDetachPartAsPlyr(bare, nullptr), nullptr);
    ksDelete(bare);

    // With no inbound entities, indices -1, 0 and 1 all give null.
    for (int i : {-1, 0, 1})
        EXPECT_EQ(ksGetDISInbEntity(i), nullptr) << i;
    EXPECT_EQ(ksGetDISOutbEntity(0), nullptr);
}

TEST(DisFlat, SettingsOfAnObject)
{
    EXPECT_TRUE(inMinimalProgram(settingsOfAnObject));
}

TEST(DisFlat, AddressUpToEightyCharacters)
{
    FreshModule m;
    // 80 characters fit the 84-byte buffer; 81 are refused with a message, and the stored address
    // stays as it was.
    const std::string fits(80, '1'), over(81, '2');
    ksDISNetAddress(fits.c_str());
    char buffer[84];
    ksGetDISNetAddress(buffer);
    EXPECT_EQ(std::string(buffer), fits);
    std::string out = captureStdout([&] { ksDISNetAddress(over.c_str()); });
    EXPECT_NE(out.find("ksDISNetAddress : provided address string too long."), std::string::npos);
    ksGetDISNetAddress(buffer);
    EXPECT_EQ(std::string(buffer), fits) << "refused, nothing changed";
}

} // namespace

} // namespace test_flat
