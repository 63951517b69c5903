// The module handle's properties, name and user callbacks through the
// framework's generic calls, and the module's ADF paragraph through the
// scanner.
#include <cmath>
#include <gtest/gtest.h>

#include "distest_module.h"

#include "kstest.h"

namespace {

using distestm::captureStdout;
using distestm::FreshModule;

// The module exists before this test runs, so a second ksInitDIS is refused with -1 and a printed
// message; the defaults read afterwards show the module it found is still in place.
TEST(DisModule, MadeOnceWithItsClassDefinition)
{
    ASSERT_NE(ksGetDIS(), nullptr);
    ASSERT_NE(ksGetDISClassDef(), nullptr);
    // The handle carries the class id where the kernel reads it.
    EXPECT_EQ(ksGetType(ksGetDIS()), static_cast<ksClassId>(ksGetProp(ksGetDISClassDef(), KS_CLASSDEF_USER_ID)));
    EXPECT_EQ(ksFindClassDef("DIS"), ksGetDISClassDef());
    EXPECT_GE(ksFindModAvail("DIS"), 0);
    int r = 0;
    // The message goes to stdout, so it is captured and searched rather than left in the test log.
    const std::string out = captureStdout([&] { r = ksInitDIS(); });
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("DIS module already initialized."), std::string::npos);
    EXPECT_EQ(gDis->port, 3000);
    EXPECT_EQ(gDis->sendGate, 1);
}

TEST(DisModule, PropertiesKeepTheirRanges)
{
    FreshModule m;
    void *h = ksGetDIS();
    struct Case {
        int id;
        float set;
        float expect;
    };
    // Rows run in order on one handle, so a refused value expects whatever the previous row left:
    // force -2 and 4 keep -1, site -3 keeps 0, time threshold -1 keeps 2, port -1 keeps 3001,
    // filter range -1 keeps 250.5, markings 2 and info 5 keep 1. Fractions are dropped on the way
    // back for most properties (host 12.9 reads 12, time threshold 2.5 reads 2); filter range
    // keeps 250.5.
    const Case cases[] = {
        {KSDIS_FORCE, -1.0f, -1.0f},      {KSDIS_FORCE, -2.0f, -1.0f},     {KSDIS_FORCE, 4.0f, -1.0f},
        {KSDIS_FORCE, 3.0f, 3.0f},        {KSDIS_SITE, 7.0f, 7.0f},        {KSDIS_SITE, -0.5f, 0.0f},
        {KSDIS_SITE, -3.0f, 0.0f},        {KSDIS_HOST, 12.9f, 12.0f},      {KSDIS_EXERCISE, 4.0f, 4.0f},
        {KSDIS_TIME_THRES, 2.5f, 2.0f},   {KSDIS_TIME_THRES, -1.0f, 2.0f}, {KSDIS_TRANS_THRES, 3.7f, 3.0f},
        {KSDIS_ROT_THRES, 9.9f, 9.0f},    {KSDIS_PORT, 3001.0f, 3001.0f},  {KSDIS_PORT, -1.0f, 3001.0f},
        {KSDIS_TIME_TYPE, 7.0f, 7.0f},    {KSDIS_SEND_GATE, 0.0f, 0.0f},   {KSDIS_CONVERT, 0.0f, 0.0f},
        {KSDIS_FILTER, 0.0f, 0.0f},       {KSDIS_FILTER_RANGE, 250.5f, 250.5f},
        {KSDIS_FILTER_RANGE, -1.0f, 250.5f}, {KSDIS_MARKINGS, 1.0f, 1.0f}, {KSDIS_MARKINGS, 2.0f, 1.0f},
        {KSDIS_INFO, 1.0f, 1.0f},         {KSDIS_INFO, 5.0f, 1.0f},        {KSDIS_SMOOTH, 2.0f, 2.0f},
        {KSDIS_GCLAMP, 1.0f, 1.0f},       {KSDIS_INB_TYPE, 2.0f, 2.0f},
    };
    for (const Case &c : cases) {
        // Each failure names the property id and the value that was set.
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.set);
        ksProp(h, c.id, c.set);
        EXPECT_EQ(ksGetProp(h, c.id), c.expect);
    }
    // The threshold keeps what was given; only the property reads whole.
    EXPECT_EQ(gDis->timeThreshold, 2.5f);
    // An unknown id reads as -1 and setting one warns with the same wording, once each.
    std::string out = captureStdout([&] { EXPECT_EQ(ksGetProp(h, 2020), -1.0f); });
    EXPECT_EQ(out, kerntest::warn("Unknown DIS property: 2020"));
    out = captureStdout([&] { ksProp(h, 2000, 1.0f); });
    EXPECT_EQ(out, kerntest::warn("Unknown DIS property: 2000"));
    // The table left the info setting at 1; this turns it off again before the module is reset.
    ksProp(h, KSDIS_INFO, 0.0f);
}

// A 60-character name is kept to 47 characters, with one warning that quotes the full text.
TEST(DisModule, NameIsCutToItsField)
{
    FreshModule m;
    void *h = ksGetDIS();
    ksName(h, "station one");
    // 64 bytes holds the 47 stored characters and the terminator.
    char buf[64];
    disMain::getName(h, buf);
    EXPECT_STREQ(buf, "station one");
    const std::string longName(60, 'n');
    const std::string out = captureStdout([&] { ksName(h, longName.c_str()); });
    EXPECT_EQ(kerntest::occurrences(out, "=> warn"), 1);
    EXPECT_NE(out.find(longName), std::string::npos);
    disMain::getName(h, buf);
    EXPECT_EQ(std::string(buf), std::string(47, 'n'));
}

// Callbacks of the (void *, void *) shape that only count their calls; the test checks the slot,
// not the counts.
int calls220a, calls220b;
void on220a(void *, void *) { calls220a++; }
void on220b(void *, void *) { calls220b++; }

// One slot per callback kind: a second ksAddFunc replaces both function and data, and ksDelFunc
// with that function empties it.
TEST(DisModule, UserCallbacksReplaceAndRemove)
{
    FreshModule m;
    void *h = ksGetDIS();
    int data = 0;
    ksAddFunc(h, KSDIS_NEW_ENTITY_FUNC, on220a, &data);
    ksAddFunc(h, KSDIS_NEW_ENTITY_FUNC, on220b, nullptr);
    // A reference, so the checks after ksDelFunc see the slot as it is then.
    const auto &slot = gDis->userFuncs[disMain::userFuncSlot(KSDIS_NEW_ENTITY_FUNC)];
    EXPECT_EQ(slot.fn, on220b);
    EXPECT_EQ(slot.data, nullptr);
    ksDelFunc(h, KSDIS_NEW_ENTITY_FUNC, on220b, nullptr);
    EXPECT_EQ(slot.fn, nullptr);
    // The connection's kinds need an open exercise.
    EXPECT_EQ(gDis->addDisFunc(KSDIS_FIRE_PDU_FUNC, on220a, nullptr), -1);
    EXPECT_EQ(gDis->delDisFunc(KSDIS_VIEW_RAW_FUNC), -1);
    // Kinds the module does not know are ignored.
    EXPECT_EQ(gDis->addDisFunc(160, on220a, nullptr), 0);
}

TEST(DisModule, TimeSourceIsTheUsersWhenGiven)
{
    FreshModule m;
    double t = 1234.5;
    // The unary plus turns the capture-free lambda into a plain function pointer for disFnCast;
    // getAbsTime calls it with &t and returns 1234.5.
    ksAddFunc(ksGetDIS(), KSDIS_TIME_FUNC, disFnCast<ksFunc>(+[](void *d) -> double {
                  return *static_cast<double *>(d);
              }),
              &t);
    EXPECT_EQ(gDis->getAbsTime(), 1234.5);
    // Deleting with a null function and null data still clears the time slot, after which
    // getAbsTime falls back to the system clock.
    ksDelFunc(ksGetDIS(), KSDIS_TIME_FUNC, nullptr, nullptr);
    EXPECT_GT(gDis->getAbsTime(), 1.0e9); // the wall clock
}

TEST(DisModule, MarkColorsScaleTruncateAndCap)
{
    FreshModule m;
    gDis->setMarkColor(2.0f, 1.0f, 1.0f);
    EXPECT_EQ(gDis->markColor[0], 255);
    EXPECT_EQ(gDis->markColor[1], 255);
    EXPECT_EQ(gDis->markColor[2], 255);
    gDis->setOutMarkColor(1.0f, 0.5f, 0.0f);
    EXPECT_EQ(gDis->outMarkColor[0], 255);
    EXPECT_EQ(gDis->outMarkColor[1], 127);
    EXPECT_EQ(gDis->outMarkColor[2], 0);
    // Numbers no colour byte holds come to the nearest end, NaN to 0.
    gDis->setMarkColor(INFINITY, -INFINITY, NAN);
    EXPECT_EQ(gDis->markColor[0], 255);
    EXPECT_EQ(gDis->markColor[1], 0);
    EXPECT_EQ(gDis->markColor[2], 0);
    gDis->setMarkColor(-0.5f, 1e30f, 0.25f);
    EXPECT_EQ(gDis->markColor[0], 0);
    EXPECT_EQ(gDis->markColor[1], 255);
    EXPECT_EQ(gDis->markColor[2], 63);
}

// The paragraph through the scanner: every keyword reaches its setting.
TEST(DisModuleAdf, KeywordsSetTheModule)
{
    FreshModule m;
    // The count before scanning, so the single entity keyword can be checked as exactly one more
    // mapping.
    const size_t mappings = static_cast<size_t>(gDis->inbMappings.getNum());
    loadtest::scanAdf("ks_dis {\n"
                      "    state 3;\n"
                      "    address \"127.1.0.127\";\n"
                      "    timetype 7;\n"
                      "    filter 0 1500.0;\n"
                      "    force 2;\n"
                      "    exerciseid 9;\n"
                      "    site 11;\n"
                      "    port 3456;\n"
                      "    host 12;\n"
                      "    scene \"world\";\n"
                      "    det_obs \"bang\";\n"
                      "    det_obs_dur 4.5;\n"
                      "    keyfunc \"x\" 1;\n"
                      "    entity 1 1 2 300 1 3 4 0 \"plane\";\n"
                      "    timeout 20.0;\n"
                      "    thresholds 2.5 3.5 4.5;\n"
                      "    smooth 2 15;\n"
                      "    gclamp 1;\n"
                      "    inbappfrom 2;\n"
                      "    useorvex 0;\n"
                      "    displaymarks 1;\n"
                      "    mark_color 1.0 0.0 0.5;\n"
                      "    out_mark_color 1.0 0.5 0.0;\n"
                      "}\n");
    void *h = ksGetDIS();
    // Configuration opens; the keyword only stores.
    EXPECT_EQ(gDis->state, 3);
    EXPECT_EQ(gDis->exConn, nullptr);
    EXPECT_STREQ(gDis->addressText, "127.1.0.127");
    // Through the keyword, timetype 7 reads back as 1, unlike the property set directly to 7 in
    // the range test.
    EXPECT_EQ(ksGetProp(h, KSDIS_TIME_TYPE), 1.0f);
    // "filter 0 1500.0" sets both the filter switch and its range.
    EXPECT_EQ(ksGetProp(h, KSDIS_FILTER), 0.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_FILTER_RANGE), 1500.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_FORCE), 2.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_EXERCISE), 9.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_SITE), 11.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_PORT), 3456.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_HOST), 12.0f);
    EXPECT_STREQ(gDis->sceneName, "world");
    EXPECT_STREQ(gDis->weapons.detObsName, "bang");
    EXPECT_EQ(gDis->weapons.detObsDuration, 4.5);
    EXPECT_EQ(gDis->timeout, 20.0f);
    EXPECT_EQ(gDis->effectiveTimeout(), 20.0);
    EXPECT_EQ(gDis->timeThreshold, 2.5f);
    EXPECT_EQ(gDis->transThreshold, 3.5f);
    EXPECT_EQ(gDis->rotThreshold, 4.5f);
    EXPECT_EQ(ksGetProp(h, KSDIS_SMOOTH), 2.0f);
    EXPECT_EQ(gDis->smoothFrames, 15);
    EXPECT_EQ(ksGetProp(h, KSDIS_GCLAMP), 1.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_INB_TYPE), 2.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_MARKINGS), 1.0f);
    // Both colours go through the same scaling: the 0.5 components become 127.
    EXPECT_EQ(gDis->markColor[2], 127);
    EXPECT_EQ(gDis->outMarkColor[1], 127);
    ASSERT_EQ(static_cast<size_t>(gDis->inbMappings.getNum()), mappings + 1);
    const disInbMap *map = static_cast<const disInbMap *>(gDis->inbMappings[gDis->inbMappings.getNum() - 1]);
    // The entity keyword's numbers are force, kind, domain, country, category, subcategory,
    // specific and extra, followed by the entity name.
    EXPECT_EQ(map->force, 1);
    EXPECT_EQ(map->mapType.kind, 1);
    EXPECT_EQ(map->mapType.domain, 2);
    EXPECT_EQ(map->mapType.country, 300);
    EXPECT_EQ(map->mapType.specific, 4);
    EXPECT_STREQ(map->entityName, "plane");
    // Without the keyword the time-out follows the heartbeat.
    gDis->timeoutGiven = 0;
    EXPECT_DOUBLE_EQ(gDis->effectiveTimeout(), 6.0);
    // The module keeps its mappings for life; the tests after this one
    // find it as it was.
    gDis->inbMappings.remove(gDis->inbMappings.getNum() - 1);
    // Freed only after it is off the list, so the list never holds a freed map.
    ksFree(const_cast<disInbMap *>(map));
}

TEST(DisModuleAdf, LongTextIsCutWithOneWarning)
{
    FreshModule m;
    // 70 characters, longer than the 51 kept; the notify level is raised to warnings for the scan
    // so the one warning is printed and can be counted.
    const std::string scene(70, 's');
    const std::string out = captureStdout([&] {
        kerntest::NotifyLevel level(KS_NFY_WARN);
        loadtest::scanAdf("ks_dis {\n    scene \"" + scene + "\";\n}\n");
    });
    EXPECT_EQ(std::string(gDis->sceneName), scene.substr(0, 51));
    EXPECT_EQ(kerntest::occurrences(out, "is longer than 51 characters"), 1);
}

// Effect-bank classes need the effects module, which registers "Fx".
TEST(DisModuleAdf, EffectCopiesNeedTheEffectsModule)
{
    FreshModule m;
    // Taken before scanning so the check compares against whatever the list already held.
    const int before = gDis->fxClasses.getNum();
    loadtest::scanAdf("speffx \"flash\" {\n    num_dis_fx 3;\n}\n");
    EXPECT_EQ(gDis->fxClasses.getNum(), before);
}

} // namespace
