// Entity identifiers, entity types and their texts, network forms and
// wildcard patterns; the enumeration texts.
#include "dis.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(EntityIdentifier, TextFormsAndSixteenBitMembers)
{
    struct Case {
        const char *text;
        int site, host, entity;
    } cases[] = {
        {"3:7:12", 3, 7, 12},  {"0x10:7:012", 16, 7, 10},     {"1.2.3", 1, 2, 3},
        {"1 2 3", 1, 2, 3},    {"1::3", 1, 0, 3},             {"-1:-1:-1", 65535, 65535, 65535},
        {"5", 5, 0, 0},        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        DtEntityIdentifier id(c.text);
        EXPECT_EQ(c.site, id.site()) << c.text;
        EXPECT_EQ(c.host, id.host()) << c.text;
        EXPECT_EQ(c.entity, id.entity()) << c.text;
    }
    EXPECT_STREQ("3:7:12", DtEntityIdentifier("3:7:12").string());
    // Members are 16-bit, so 70000 becomes 70000 - 65536 = 4464.
    EXPECT_EQ(4464, DtEntityIdentifier(70000, 1, 2).site());

    DtNetEntityIdentifier net = DtEntityIdentifier(0x0102, 0x0304, 0xfffe);
    // The network form holds site, host and entity as two big-endian bytes each.
    const uint8_t want[6] = {1, 2, 3, 4, 0xff, 0xfe};
    EXPECT_EQ(0, memcmp(want, net.bytes, 6));
    EXPECT_TRUE(DtEntityIdentifier(net).sameEntity(DtEntityIdentifier(0x0102, 0x0304, 0xfffe)));
}

TEST(EntityIdentifier, WildcardsWorkOnlyFromTheRight)
{
    struct Case {
        const char *pattern, *id;
        int match;
    } cases[] = {
        {"3:65535:65535", "3:1:1", 1},       {"3:65535:65535", "3:9:40", 1},
        {"3:65535:65535", "4:1:1", 0},       {"65535:65535:65535", "9:9:9", 1},
        {"3:7:65535", "3:7:100", 1},         {"3:7:65535", "3:8:100", 0},
        {"1:65535:5", "1:2:5", 0},           {"1:65535:5", "1:65535:5", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.match, DtEntityIdentifier(c.id).matchPattern(DtEntityIdentifier(c.pattern)))
            << c.pattern << " " << c.id;
}

TEST(EntityIdentifier, StringTextsShareOneBuffer)
{
    // string() returns one shared buffer, so the second call overwrites the first text; copy it
    // before calling again.
    const char *a = DtEntityIdentifier(1, 2, 3).string();
    const char *b = DtEntityIdentifier(4, 5, 6).string();
    EXPECT_EQ(a, b);
    EXPECT_STREQ("4:5:6", a);
}

TEST(EntityType, TextNetworkFormAndPatterns)
{
    DtEntityType t("1:2:225:1:3:4:0");
    EXPECT_STREQ("1:2:225:1:3:4:0", t.string());
    // -1 in a pattern field matches any value, so here only the domain, 2, has to agree.
    EXPECT_EQ(1, t.DtTypeMatchPattern(DtEntityType(-1, 2, -1, -1, -1, -1, -1)));
    EXPECT_EQ(0, DtEntityType(1, 1, 225, 1, 3, 4, 0)
                     .DtTypeMatchPattern(DtEntityType(-1, 2, -1, -1, -1, -1, -1)));

    DtNetEntityType net = DtEntityType(1, 2, 0x1234, 4, 5, 6, 7);
    // Country is two big-endian bytes; every other field is one byte.
    const uint8_t want[8] = {1, 2, 0x12, 0x34, 4, 5, 6, 7};
    EXPECT_EQ(0, memcmp(want, net.bytes, 8));

    // Wildcards do not survive the network form.
    DtEntityType back(static_cast<DtNetEntityType>(DtEntityType(-1, 2, -1, 1, 1, 1, -1)));
    // A -1 wildcard comes back as 255 in one-byte fields and 65535 in the country field.
    EXPECT_STREQ("255:2:65535:1:1:1:255", back.string());
}

TEST(EnumString, TextsOfEveryKindOfEnumeration)
{
    struct Case {
        const char *got, *want;
    } cases[] = {
        {DtEnumString(static_cast<DtPduKind>(1)), "EntityStatePduKind"},
        {DtEnumString(static_cast<DtPduKind>(27)), "ReceiverPduKind"},
        {DtEnumString(static_cast<DtPduKind>(202)), "UnknownEnum"},
        {DtEnumString(static_cast<DtPduKind>(-1)), "UnknownEnum"},
        {DtEnumString(static_cast<DtAcknowledgeFlag>(0)), "UnknownEnum"},
        {DtEnumString(DtAckStop), "AckStop"},
        {DtEnumString(static_cast<DtDatumParam>(6)), "DatumSubCategory"},
        {DtEnumString(static_cast<DtDatumParam>(48)), "DatumLoggerFile"},
        {DtEnumString(static_cast<DtDatumParam>(49)), "UnknownEnum"},
        {DtEnumString(static_cast<DtDatumParam>(128)), "DatumCategory"},
        {DtEnumString(static_cast<DtDatumParam>(129)), "DatumAltCategory"},
        {DtEnumString(static_cast<DtAppearanceAttrVal>(5)), "UnknownEnum"},
        {DtEnumString(static_cast<DtAppearanceAttrVal>(25165824)), "FinalPdu"},
        {DtEnumString(DtAppHatch), "AppHatch"},
        {DtEnumString(static_cast<DtRadioTransmitState>(1)), "RadioOnNotTrasmitting"},
        {DtEnumString(static_cast<DtRadioSpreadSpectrum>(1)), "FrequncyHopping"},
        {DtEnumString(static_cast<DetailedModulationUnmodulated>(1)), "Continuous"},
        {DtEnumString(static_cast<DtDetonatorFuze>(1100)), "FuzeContactInstant"},
        {DtEnumString(static_cast<DtWarheadType>(9000)), "WarheadBiologicalGeneral"},
        {DtEnumString(DtDetResNone), "DetResNone"},
        {DtEnumString(static_cast<DtDeadReckonTypes>(9)), "DrDrmFvb"},
        {DtEnumString(static_cast<DtStopReason>(5)), "StopReasonEntityReconstitution"},
        {DtEnumString(static_cast<DtEventType>(4)), "EventDamage"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.want, c.got);
}
