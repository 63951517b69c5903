// Appearance maps: which maps apply to an entity's type and word, and what
// the switch part of its object shows afterwards.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disappmap.h"
#include "disentity.h"
#include "ksdataset.h"
#include "ksentities.h"
#include "object.h"
#include "part.h"

#include "kstest.h"
#include "pfscene.h"
#include "group.h"
#include "prmem.h"

#include <string>

namespace test_appmap {

namespace {

using distestm::captureStdout;
using distestm::FreshModule;

// plane: a switch "damage" holding "intact" and "wreck" (with a sequence
// "smoke" under it), and a geode "loose" beside the switch.
pfNode *planeModel(const char *)
{
    pfGroup *root = pfNewGroup();
    pfSwitch *damage = pfNewSwitch();
    pfNodeName(damage, "damage");
    pfGeode *intact = pfNewGeode();
    pfNodeName(intact, "intact");
    pfGroup *wreck = pfNewGroup();
    pfNodeName(wreck, "wreck");
    pfSequence *smoke = pfNewSeq();
    pfNodeName(smoke, "smoke");
    pfAddChild(smoke, pfNewGeode());
    pfAddChild(wreck, smoke);
    pfAddChild(damage, intact);
    pfAddChild(damage, wreck);
    pfGroup *loose = pfNewGroup();
    pfNodeName(loose, "loose");
    pfAddChild(loose, pfNewGeode());
    pfAddChild(root, damage);
    pfAddChild(root, loose);
    return reinterpret_cast<pfNode *>(root);
}

using distestm::inMinimalProgram;

// A plane object with a configured entity of the given type.
class Plane : public distestm::ModelObject {
public:
    Plane(int kind, int domain, int category = 0) : ModelObject(planeModel, "appmap_plane")
    {
        // The type is written before getAppArrays runs, and mapAppliesOnlyToFieldsOfTheType relies
        // on the entity's type deciding which appearance fields a map may cover.
        entity->entityType.kind = static_cast<uint8_t>(kind);
        entity->entityType.domain = static_cast<uint8_t>(domain);
        entity->entityType.category = static_cast<uint8_t>(category);
        entity->getAppArrays();
    }

    // Reads the value of the switch node behind part "damage": 0 shows intact, 1 shows wreck, and
    // PFSWITCH_OFF shows no child at all.
    int switchVal() const { return pfGetSwitchVal(reinterpret_cast<pfSwitch *>(ksGetPartPfNode(part("damage")))); }
    // Adds a part map of the damage switch by names and resolves it.
    void map(const char *child, uint32_t mask, uint32_t value)
    {
        // Switch and child are found by name with occurrence 1 each. The trailing zero and empty
        // effect names add no effects, so the map counts among the part maps, as
        // keywordCopiesAndLongNames shows with two such lines giving two part maps.
        entity->addAppMap(new disAppMap("damage", 1, child, 1, static_cast<int>(mask), static_cast<int>(value), 0,
                                        "", "", ""));
        // Resolving right after each addition turns the names into the switch part and a child
        // index, which the updateAppearance calls in the tests then use.
        entity->resolveAppMaps();
    }
};

void partMapShowsItsChildForItsValue()
{
    FreshModule m;
    Plane p(1, 2);
    // The map shows wreck (child 1) whenever the bits under mask 0x18 equal 0x18.
    p.map("wreck", 0x18, 0x18);
    pfSequence *smoke = reinterpret_cast<pfSequence *>(ksGetPartPfNode(p.part("smoke")));
    ASSERT_NE(smoke, nullptr);
    // The sequence is stopped first, so the PFSEQ_START check below proves that showing wreck
    // started the sequence under it.
    pfSeqMode(smoke, PFSEQ_STOP);

    // The first argument picks the bits to change and the second gives their new values, as the
    // last check of this test works out.
    p.entity->updateAppearance(0x18, 0x18);
    EXPECT_EQ(p.switchVal(), 1);
    EXPECT_EQ(pfGetSeqMode(smoke), PFSEQ_START);
    // Bits 0x18 cleared: no map matches value 0 yet, so the switch shows nothing.
    p.entity->updateAppearance(0x18, 0);
    EXPECT_EQ(p.switchVal(), PFSWITCH_OFF);
    // A second map of the switch for value 0 shows the intact plane.
    p.map("intact", 0x18, 0);
    // Now the intact map matches value 0 under mask 0x18, so the switch picks child 0.
    p.entity->updateAppearance(0x18, 0);
    EXPECT_EQ(p.switchVal(), 0);
    // The flaming bit is set and every other bit kept.
    p.entity->updateAppearance(0xffffffffu, 0x10);
    // Worked example: the word is 0x10 after the full-mask update, and setting 0x8000 under mask
    // 0x8000 leaves 0x10 alone, giving 0x8010.
    p.entity->updateAppearance(0x8000, 0x8000);
    EXPECT_EQ(p.entity->appearanceWord, 0x8010u);
}

TEST(DisAppMap, PartMapShowsItsChildForItsValue)
{
    // Each test body runs through inMinimalProgram, and the test passes only when that returns
    // true.
    EXPECT_TRUE(inMinimalProgram(partMapShowsItsChildForItsValue));
}

void mapAppliesOnlyToFieldsOfTheType()
{
    FreshModule m;
    struct Case {
        const char *what;
        int kind, domain, category;
        uint32_t mask;
        bool applies;
    };
    // By the expected results, mask 0x10000 is honoured for kind 1 in domains 1 and 2 and for kind
    // 2, domain 9, category 2. It is ignored for category 1, for kind 3 and for domain 3. Mask
    // 0x78 spans two fields and is ignored even on an air platform, while 0x3000000 is honoured
    // for kind 3.
    const Case cases[] = {
        {"land launcher", 1, 1, 0, 0x10000, true},  {"air afterburner", 1, 2, 0, 0x10000, true},
        {"guided launch flash", 2, 9, 2, 0x10000, true}, {"unguided munition", 2, 9, 1, 0x10000, false},
        {"life form", 3, 1, 0, 0x10000, false},     {"surface", 1, 3, 0, 0x10000, false},
        {"two fields", 1, 2, 0, 0x78, false},       {"life weapon", 3, 1, 0, 0x3000000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new plane for every case, so no map from an earlier case is left on the entity.
        Plane p(c.kind, c.domain, c.category);
        p.map("wreck", c.mask, c.mask);
        // The value equals the mask, so the map's condition holds whenever it is applied at all;
        // only the entity type decides the outcome.
        p.entity->updateAppearance(0xffffffffu, c.mask);
        EXPECT_EQ(p.switchVal(), c.applies ? 1 : PFSWITCH_OFF);
    }
}

TEST(DisAppMap, MapAppliesOnlyToFieldsOfTheType)
{
    EXPECT_TRUE(inMinimalProgram(mapAppliesOnlyToFieldsOfTheType));
}

void childIndexesAndBadParts()
{
    FreshModule m;
    Plane p(1, 2);
    std::string out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        // By name, a child outside the switch selects child 0, with a warning.
        p.map("loose", 0x18, 0x18);
    });
    // The map made by names is the first and only map on p, hence index 0.
    const disAppMap *byName = static_cast<const disAppMap *>(p.entity->appMaps[0]);
    EXPECT_EQ(byName->childIndex, 0);
    EXPECT_EQ(out, kerntest::warn("DIS: Appearance part <loose> is not a child of switch <damage>."));

    // From handles the same parts show all children.
    out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        // Unlike the name path, which fell back to child 0, the handle constructor leaves -1 for a
        // child outside the switch; both paths print the same warning.
        disAppMap handles(0x18, 0x18, p.part("damage"), p.part("loose"));
        EXPECT_EQ(handles.childIndex, -1);
        disAppMap good(0x18, 0x18, p.part("damage"), p.part("wreck"));
        EXPECT_EQ(good.childIndex, 1);
        // With no switch part, the warning shows an empty switch name before the slash.
        disAppMap none(0x18, 0x18, nullptr, p.part("wreck"));
        EXPECT_EQ(none.childIndex, -1);
    });
    EXPECT_EQ(out, kerntest::warn("DIS: Appearance part <loose> is not a child of switch <damage>.") +
                       kerntest::warn("Invalid switch node for part </wreck>. Can't attach/detach."));

    // Names that find no part: reported, and each application says so.
    Plane q(1, 2);
    out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        q.map("nothing", 0x18, 0x18);
        q.entity->updateAppearance(0x18, 0x18);
    });
    // Only the presence of each message is checked, not the whole output.
    EXPECT_NE(out.find("DIS: Cannot resolve appearance part name <damage/nothing>."), std::string::npos);
    EXPECT_NE(out.find("DIS: Error setting appearance switch - bad part."), std::string::npos);
}

TEST(DisAppMap, ChildIndexesAndBadParts)
{
    EXPECT_TRUE(inMinimalProgram(childIndexesAndBadParts));
}

void effectMapsWithoutTheEffectsModule()
{
    FreshModule m;
    Plane p(1, 2);
    // This map is built from handles with mask 0x60, value 0x20 and no effects; the next one comes
    // from names with effect names. Both count as effect maps, not part maps.
    p.entity->addAppMap(new disAppMap(0x60, 0x20, nullptr, nullptr, nullptr));
    p.entity->addAppMap(new disAppMap("", 0, "", 0, 0x60, 0x40, 2, "smoke_fx", "fire_fx", ""));
    EXPECT_EQ(p.entity->fxAppMaps.getNum(), 2);
    EXPECT_EQ(p.entity->partAppMaps.getNum(), 0);
    const std::string out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        p.entity->resolveAppMaps();
        p.entity->updateAppearance(0x60, 0x20);
        p.entity->updateAppearance(0x60, 0x40);
    });
    // Exactly two such messages across resolving and the two updates, and each update matches one
    // of the two maps.
    EXPECT_EQ(kerntest::occurrences(out, "disAppMap: Kestra FX module is not initialized"), 2);
    int mask = 0, value = 0;
    ksFx *fx[3] = {};
    // Index 1 is the second effect map and writes back its mask and value; index 2 is past the two
    // maps and gives -1.
    ASSERT_EQ(p.entity->getFxAppMap(1, &mask, &value, &fx[0], &fx[1], &fx[2]), 0);
    EXPECT_EQ(mask, 0x60);
    EXPECT_EQ(value, 0x40);
    EXPECT_EQ(p.entity->getFxAppMap(2, &mask, &value, &fx[0], &fx[1], &fx[2]), -1);
    // The effect names are kept even though no effect could be made from them.
    EXPECT_STREQ(static_cast<const disAppMap *>(p.entity->fxAppMaps[1])->fxNames()[1], "fire_fx");
}

TEST(DisAppMap, EffectMapsWithoutTheEffectsModule)
{
    EXPECT_TRUE(inMinimalProgram(effectMapsWithoutTheEffectsModule));
}

void keywordCopiesAndLongNames()
{
    FreshModule m;
    // 100 characters, above the 83 the parser keeps, so this name is cut and warned about.
    const std::string longName(100, 'n');
    const std::string out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        // The object block carries two part maps (effect count 0) and one effect map naming
        // "smoke".
        loadtest::scanAdf("object \"am_plane\" {\n"
                          "    appmap \"damage\" 1 \"intact\" 1 0x18 0 0 \"\" \"\" \"\";\n"
                          "    appmap \"damage\" 1 \"" + longName + "\" 1 0x18 0x18 0 \"\" \"\" \"\";\n"
                          "    appmap \"\" 0 \"\" 0 0x60 0x20 1 \"smoke\" \"\" \"\";\n"
                          "}\n");
    });
    // Only the long child name warns; the other two lines parse silently.
    EXPECT_EQ(kerntest::occurrences(out, "is longer than 83 characters"), 1);
    disEntity *e = nullptr;
    // Linear search of the module's entity list by name; if several match, the last one wins.
    for (int i = 0; i < gDis->entities.getNum(); i++)
        if (std::string(static_cast<disEntity *>(gDis->entities[i])->entityName) == "am_plane")
            e = static_cast<disEntity *>(gDis->entities[i]);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->appMaps.getNum(), 3);
    EXPECT_EQ(e->partAppMaps.getNum(), 2);
    EXPECT_EQ(e->fxAppMaps.getNum(), 1);
    const disAppMap *second = static_cast<const disAppMap *>(e->appMaps[1]);
    // The stored child name is the first 83 characters of the long name.
    EXPECT_EQ(std::string(second->childPartName()), longName.substr(0, 83));
    EXPECT_EQ(second->appValue, 0x18u);
    EXPECT_STREQ(static_cast<const disAppMap *>(e->appMaps[2])->fxNames()[0], "smoke");

    // A copy takes the maps; copying the information twice leaves each twice.
    disEntity *copy = new disEntity(e, DIS_OUTB_ENTITY_CLASS);
    EXPECT_EQ(copy->appMaps.getNum(), 3);
    EXPECT_EQ(static_cast<const disAppMap *>(copy->appMaps[0])->childIndex, -1);
    disEntity twice(DIS_ENTITY_CLASS);
    // copyDisInfoFrom appends instead of replacing: two calls give 3 + 3 = 6 maps, 2 + 2 = 4 of
    // them part maps.
    twice.copyDisInfoFrom(e);
    twice.copyDisInfoFrom(e);
    EXPECT_EQ(twice.appMaps.getNum(), 6);
    EXPECT_EQ(twice.partAppMaps.getNum(), 4);
    // The copy goes first, then the scanned object, then the entity itself.
    delete copy;
    if (ksObject *o = ksFindObj("am_plane"))
        ksDelete(o);
    delete e;
}

TEST(DisAppMap, KeywordCopiesAndLongNames)
{
    EXPECT_TRUE(inMinimalProgram(keywordCopiesAndLongNames));
}

} // namespace

} // namespace test_appmap
