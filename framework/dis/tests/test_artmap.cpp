// Articulated-part maps: the value table between DIS part parameters and a
// part's local position, limits on both sides, and the switch of an
// attached store.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disartmap.h"
#include "disinbartmap.h"
#include "disoutbartmap.h"

#include "dtartpart.h"
#include "pfscene.h"
#include "group.h"

#include <cmath>

namespace test_artmap {

namespace {

using distestm::FreshModule;
using distestm::inMinimalProgram;
using distestm::ModelObject;

// Radians per degree (pi / 180), used to turn the expected degree values into DIS radians.
const double kDeg = 0.017453292519943295;

// An unnamed root holding a transform "arm", a switch "rack" over
// "bomb" and "tank", and a group "loose" beside them.
pfNode *armModel(const char *)
{
    // The order of children under the switch fixes their indices: bomb is child 0 and tank child
    // 1. loose sits outside the switch so that store maps can be pointed at a non-child.
    pfGroup *root = pfNewGroup();
    pfDCS *arm = pfNewDCS();
    pfNodeName(arm, "arm");
    pfAddChild(arm, pfNewGeode());
    pfSwitch *rack = pfNewSwitch();
    pfNodeName(rack, "rack");
    pfGroup *bomb = pfNewGroup();
    pfNodeName(bomb, "bomb");
    pfGroup *tank = pfNewGroup();
    pfNodeName(tank, "tank");
    pfAddChild(rack, bomb);
    pfAddChild(rack, tank);
    pfGroup *loose = pfNewGroup();
    pfNodeName(loose, "loose");
    pfAddChild(root, arm);
    pfAddChild(root, rack);
    pfAddChild(root, loose);
    return reinterpret_cast<pfNode *>(root);
}

// A configured entity that counts what a published entity would send.
class Recorder : public disEntity {
public:
    // Each Recorder is constructed on the model's object and is taken off it with ksRemClass
    // before it goes out of scope.
    explicit Recorder(ksObject *o) : disEntity(o, DIS_ENTITY_CLASS) {}
    // Records each attach (1) or detach (0) in order instead of sending anything.
    void updatePduAttachments(disArtMap *, int attach) override { attaches.push_back(attach); }
    void updatePduArticulations(disArtMap *) override { articulations++; }
    std::vector<int> attaches;
    int articulations = 0;
};

// Reads the part's local position through the module's shared scratch position and returns its six
// values in ksPosVec order; slot 1 is the y translation and slots 3 to 5 the rotations.
std::vector<float> localPose(ksPart *part)
{
    std::vector<float> v(6);
    ksGetPos(part, gDis->scratchPos);
    ksGetPosVec(gDis->scratchPos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return v;
}

// Setting the pose goes through ksPos, which is where the outbound map's part callback sees the
// change and clamps and counts it.
void setPose(ksPart *part, const std::vector<float> &v)
{
    ksPosVec(gDis->scratchPos, v[0], v[1], v[2], v[3], v[4], v[5]);
    ksPos(part, gDis->scratchPos);
}

TEST(DisArtMap, ParameterTypesAndTheValueTable)
{
    FreshModule m;
    // With 4096 the child name is dropped (empty switch name, occurrence -1, as checked below);
    // with 3, as in storesShowTheirChild, both names are kept.
    disArtMap *map = new disArtMap("arm", 1, "ignored", 1, 4096, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->switchPartName, "");
    EXPECT_EQ(map->switchOccurrence, -1);
    // Worked table: types 5 and 6 use value 0, 7 value 1, 10 value 2, 11 and 12 value 3, 14 value
    // 4, and 15 and 16 value 5.
    const struct {
        int type, index;
    } types[] = {{5, 0}, {6, 0}, {7, 1}, {10, 2}, {11, 3}, {12, 3}, {14, 4}, {15, 5}, {16, 5}};
    for (const auto &c : types) {
        map->setArtType(0, c.type);
        EXPECT_EQ(map->valueIndex[0], c.index) << c.type;
    }
    // A type outside 5-16 keeps the index it had.
    map->setArtType(1, 15);
    // Type 3 is out of range, so the 5 set by type 15 just before stays; that earlier call is what
    // makes the check meaningful.
    map->setArtType(1, 3);
    EXPECT_EQ(map->valueIndex[1], 5);

    // Framework x right, y forward, z up, degrees; DIS x forward, y right,
    // z down, radians.
    const float fw[6] = {1, 2, 3, 30, 10, -20};
    // Worked numbers: framework x 1 and y 2 swap to DIS 2 and 1, z 3 becomes -3, heading 30
    // degrees becomes -30 * kDeg, pitch 10 stays positive, and roll -20 keeps its sign.
    const float dis[6] = {2, 1, -3, static_cast<float>(-30 * kDeg), static_cast<float>(10 * kDeg),
                          static_cast<float>(-20 * kDeg)};
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(disArtMap::getDISValue(fw, i), dis[i]) << i;
        float back[6] = {0, 0, 0, 0, 0, 0};
        disArtMap::setKestraValue(back, i, dis[i]);
        // setKestraValue writes DIS value 0 into framework slot 1 and value 1 into slot 0, undoing
        // the x and y swap; other slots line up.
        const int slot = i == 0 ? 1 : i == 1 ? 0 : i;
        EXPECT_NEAR(back[slot], fw[slot], 1e-4) << i;
    }
    // An index past the six values gives 0.
    EXPECT_EQ(disArtMap::getDISValue(fw, 6), 0.0f);
    delete map;
}

void outboundClampsToLimits()
{
    ModelObject model(armModel, "art_out");
    ksPart *arm = model.part("arm");
    ASSERT_NE(arm, nullptr);
    // current holds the value in DIS units: -40 degrees of azimuth is clamped to -30, which is
    // sent as +30 degrees = 0.5236 rad because of the sign flip. An azimuth of 20 is sent as -20 *
    // kDeg, and a pitch of 50 is sent unclamped as 50 * kDeg since equal limits do not clamp.
    const struct Case {
        const char *what;
        int type;
        float min, max;
        std::vector<float> pose, placed;
        float current;
    } cases[] = {
        {"azimuth beyond its limit", 11, -30, 30, {0, 0, 0, -40, 0, 0}, {0, 0, 0, -30, 0, 0}, 0.5236f},
        {"azimuth within", 11, -30, 30, {0, 0, 0, 20, 0, 0}, {0, 0, 0, 20, 0, 0}, static_cast<float>(-20 * kDeg)},
        // Translation limits are metres: 10 m, not 10 degrees' worth.
        {"translation above", 5, 0, 10, {0, 15, 0, 0, 0, 0}, {0, 10, 0, 0, 0, 0}, 10.0f},
        {"translation below", 5, 0, 10, {0, -1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0.0f},
        {"equal limits do not clamp", 13, 0, 0, {0, 0, 0, 0, 50, 0}, {0, 0, 0, 0, 50, 0}, static_cast<float>(50 * kDeg)},
    };
    for (const Case &c : cases) {
        Recorder owner(model.object());
        const int types[1] = {c.type};
        const float mins[1] = {c.min}, maxs[1] = {c.max};
        // One parameter of the given type with its limits; 0 means the map was added as
        // owner.artMaps[0].
        ASSERT_EQ(owner.addPartArticMap(arm, 4096, 1, types, mins, maxs), 0);
        disOutbArtMap *map = new disOutbArtMap(static_cast<disArtMap *>(owner.artMaps[0]), &owner);
        // Resolving finds "arm" and makes the later setPose go through the map, as the
        // articulation count shows.
        map->resolve(&owner);
        EXPECT_EQ(map->part, arm) << c.what;
        setPose(arm, c.pose);
        // The clamped value is written back to the part itself, not only to what would be sent.
        const std::vector<float> got = localPose(arm);
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(got[i], c.placed[i], 1e-4) << c.what << " value " << i;
        EXPECT_NEAR(map->current[0], c.current, 1e-4) << c.what;
        // The single setPose gives exactly one articulation report.
        EXPECT_EQ(owner.articulations, 1) << c.what;
        delete map; // takes its callback off the part
        setPose(arm, {0, 0, 0, 0, 0, 0});
        // Still 1: after deletion, moving the part reports nothing more.
        EXPECT_EQ(owner.articulations, 1) << c.what;
        ksRemClass(model.object(), &owner);
    }
}

TEST(DisArtMap, OutboundClampsToLimits)
{
    EXPECT_TRUE(inMinimalProgram(outboundClampsToLimits));
}

void inboundSetsThePart()
{
    ModelObject model(armModel, "art_in");
    ksPart *arm = model.part("arm");
    ASSERT_NE(arm, nullptr);
    // One received articulated part carrying parameters 5, 11 and 15, reused by every case below.
    DtArtPartSpec turret = {4096, 0, {5, 11, 15, 0}};
    DtArtPart received(turret);
    const struct Case {
        const char *what;
        int type;
        float min, max;
        int number;
        float value;
        int slot;
        float expected;
    } cases[] = {
        // Whole turns off a rotation: 7 - 2 pi = 0.7168 rad.
        {"rotation wraps", 15, 0, 0, 15, 7.0f, 5, static_cast<float>(0.7168147 / kDeg)},
        {"azimuth above its limit", 11, -30, 30, 11, 1.0f, 3, -30.0f},
        {"azimuth within", 11, -30, 30, 11, 0.2f, 3, static_cast<float>(-0.2 / kDeg)},
        {"translation in metres", 5, 0, 10, 5, 12.0f, 1, 10.0f},
    };
    // Changes of at most 0.0001 (here metres) are not applied.
    {
        disArtMap base(arm, 4096, 0, nullptr, nullptr, nullptr);
        // The handle constructor here gets null type and limit arrays, so the parameter count and
        // type are set afterwards.
        base.paramCount = 1;
        base.setArtType(0, 5);
        disInbArtMap map(&base);
        map.resolve(model.entity);
        received.setVal(5, 2.0f);
        map.update(&received);
        EXPECT_NEAR(localPose(arm)[1], 2.0f, 1e-6);
        // 2.00009 differs from the last applied 2.0 by 0.00009, within the 0.0001 threshold; the
        // pose is reset so that a skipped write shows as 0.
        received.setVal(5, 2.00009f);
        setPose(arm, {0, 0, 0, 0, 0, 0});
        map.update(&received);
        EXPECT_EQ(localPose(arm)[1], 0.0f);
        // A difference of 0.0002 is above the threshold and is applied.
        received.setVal(5, 2.0002f);
        map.update(&received);
        EXPECT_NEAR(localPose(arm)[1], 2.0002f, 1e-6);
    }
    for (const Case &c : cases) {
        disArtMap base(arm, 4096, 0, nullptr, nullptr, nullptr);
        base.paramCount = 1;
        base.setArtType(0, c.type);
        base.minLimit[0] = c.min;
        base.maxLimit[0] = c.max;
        disInbArtMap *map = new disInbArtMap(&base);
        map->resolve(model.entity);
        // All three parameters are zeroed because received is shared, so values from earlier cases
        // do not carry over.
        for (int n : {5, 11, 15})
            received.setVal(n, 0.0f);
        received.setVal(c.number, c.value);
        setPose(arm, {0, 0, 0, 0, 0, 0});
        map->update(&received);
        EXPECT_NEAR(localPose(arm)[c.slot], c.expected, 1e-3) << c.what;
        // The same values again leave the part alone.
        setPose(arm, {0, 0, 0, 0, 0, 0});
        // Unchanged values are skipped, so the reset pose stays at 0.
        map->update(&received);
        EXPECT_EQ(localPose(arm)[c.slot], 0.0f) << c.what;
        delete map;
    }
}

TEST(DisArtMap, InboundSetsThePart)
{
    EXPECT_TRUE(inMinimalProgram(inboundSetsThePart));
}

void storesShowTheirChild()
{
    ModelObject model(armModel, "art_store");
    ksPart *rack = model.part("rack");
    pfSwitch *sw = reinterpret_cast<pfSwitch *>(ksGetPartPfNode(rack));
    ASSERT_NE(sw, nullptr);
    disEntityTypeRec type = {2, 9, 225, 1, 0, 0, 0};
    Recorder owner(model.object());

    // Resolved by names: the child's index under the switch.
    disArtMap byName("rack", 1, "tank", 1, 3, 2, 9, 225, 1, 0, 0, 0);
    disOutbArtMap *store = new disOutbArtMap(&byName, &owner);
    store->resolve(&owner);
    EXPECT_EQ(store->switchChild, 1);
    // Attaching shows the store's child and sets attached; detaching turns the switch off and
    // clears it.
    EXPECT_EQ(store->attachPart(), 0);
    EXPECT_EQ(pfGetSwitchVal(sw), 1);
    EXPECT_EQ(store->attached, 1);
    EXPECT_EQ(store->detachPart(), 0);
    EXPECT_EQ(pfGetSwitchVal(sw), PFSWITCH_OFF);
    EXPECT_EQ(store->attached, 0);
    // The owner was told of the attach and then the detach, in that order.
    EXPECT_EQ(owner.attaches, (std::vector<int>{1, 0}));
    delete store;

    // From handles, with a child that is not under the switch: attaching
    // shows every child, and both steps warn once.
    std::string out = distestm::captureStdout([&] {
        // A child outside the switch leaves -1, and attaching then shows every child
        // (PFSWITCH_ON).
        disArtMap stray(rack, model.part("loose"), 3, type);
        EXPECT_EQ(stray.switchChild, -1);
        EXPECT_EQ(stray.attachPart(), 0);
        EXPECT_EQ(pfGetSwitchVal(sw), PFSWITCH_ON);
        // A name that finds nothing clears both parts.
        disArtMap missing("rack", 1, "nothing", 1, 3, 0, 0, 0, 0, 0, 0, 0);
        missing.resolve(model.entity);
        EXPECT_EQ(missing.part, nullptr);
        EXPECT_EQ(missing.attachPart(), -1);
    });
    // Each warning appears once: one from the stray map, and two from the missing map's resolve
    // and attach.
    EXPECT_EQ(distestm::occurrences(out, "Invalid switch node for part <rack/loose>. Can't attach/detach."), 1);
    EXPECT_EQ(distestm::occurrences(out, "Cannot resolve DCS part name <rack/nothing>."), 1);
    EXPECT_EQ(distestm::occurrences(out, "DIS: Null part <rack>."), 1);

    // An articulated map on a part that is not a transform warns.
    out = distestm::captureStdout([&] {
        // loose is a group, not a transform: the part is still found, but resolving warns that it
        // cannot be articulated.
        disArtMap notDcs("loose", 1, "", -1, 4096, 0, 0, 0, 0, 0, 0, 0);
        notDcs.resolve(model.entity);
        EXPECT_NE(notDcs.part, nullptr);
    });
    EXPECT_EQ(distestm::occurrences(out, "Invalid dcs node for part <loose>.  Can't articulate."), 1);
    ksRemClass(model.object(), &owner);
}

TEST(DisArtMap, StoresShowTheirChild)
{
    EXPECT_TRUE(inMinimalProgram(storesShowTheirChild));
}

} // namespace

} // namespace test_artmap
