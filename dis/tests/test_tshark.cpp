// Interoperability: our PDUs, written as a capture, read back by the
// Wireshark dissector (tshark). Every field of the Entity State, Fire,
// Detonation and Collision PDUs must decode as encoded. Where our records
// keep a layout of their own that the dissector reads differently, the
// difference is pinned here so that a change on either side shows.
#include "dis.h"
#include "dtpcap.h"
#include "pftest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace test_tshark {

namespace {

// Maps each requested tshark field to its values in one packet, in order of appearance. A field
// repeated in a PDU, such as one per articulation parameter, gets several entries.
typedef std::map<std::string, std::vector<std::string>> Layers;

// Just enough JSON for tshark's "-T json -e ..." output: a list of packets,
// each with _source.layers mapping field names to lists of strings.
class Json {
public:
    explicit Json(const std::string &text) : s_(text) {}

    // Walks the top-level array. For each packet it descends into _source and then layers,
    // collecting each field's string array and skipping every other key with value(). Without a
    // leading '[' it returns no packets.
    std::vector<Layers> packets()
    {
        std::vector<Layers> out;
        skip();
        if (!eat('['))
            return out;
        while (skip(), !eat(']')) {
            Layers layers;
            object([&](const std::string &key) {
                if (key != "_source")
                    return value();
                object([&](const std::string &k2) {
                    if (k2 != "layers")
                        return value();
                    object([&](const std::string &field) {
                        // operator[] creates the entry even for an empty array, so a field printed
                        // with no values is still found by find.
                        std::vector<std::string> &vals = layers[field];
                        skip();
                        eat('[');
                        while (skip(), !eat(']')) {
                            vals.push_back(string());
                            skip();
                            eat(',');
                        }
                    });
                });
            });
            out.push_back(layers);
            skip();
            eat(',');
        }
        return out;
    }

private:
    // Reads one object and hands each key to member, which must consume that key's value itself.
    // The colon, commas and closing brace are eaten here.
    template <typename F> void object(F member)
    {
        skip();
        eat('{');
        while (skip(), !eat('}')) {
            std::string key = string();
            skip();
            eat(':');
            member(key);
            skip();
            eat(',');
        }
    }
    // Skips one value of any kind. Objects and arrays are skipped recursively, strings through
    // string(), and bare numbers or literals by advancing to the next delimiter.
    void value()
    {
        skip();
        char c = i_ < s_.size() ? s_[i_] : 0;
        if (c == '{')
            object([&](const std::string &) { value(); });
        else if (c == '[') {
            eat('[');
            while (skip(), !eat(']')) {
                value();
                skip();
                eat(',');
            }
        } else if (c == '"')
            string();
        else
            while (i_ < s_.size() && !strchr(",}] \n\t", s_[i_]))
                i_++;
    }
    std::string string()
    {
        std::string out;
        skip();
        if (!eat('"'))
            return out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c == '\\' && i_ < s_.size()) {
                c = s_[i_++];
                if (c == 'u') {
                    i_ += 4;
                    c = '?';
                } else if (c == 'n')
                    c = '\n';
                else if (c == 't')
                    c = '\t';
            }
            out += c;
        }
        eat('"');
        return out;
    }
    void skip()
    {
        while (i_ < s_.size() && isspace(static_cast<unsigned char>(s_[i_])))
            i_++;
    }
    // Consumes c when it is next. A different character is left in place and gives false.
    bool eat(char c)
    {
        if (i_ < s_.size() && s_[i_] == c) {
            i_++;
            return true;
        }
        return i_ >= s_.size(); // at the end: stop every loop
    }

    std::string s_;
    size_t i_ = 0;
};

// system returns the shell's exit status, which is 0 only when tshark -v runs and succeeds.
bool haveTshark()
{
    return system("tshark -v > /dev/null 2>&1") == 0;
}

// Only these fields are requested with -e, so only they can appear in a packet's layers.
const char *kFields[] = {
    "dis.pdu_type", "dis.pdu_length", "dis.exer_id", "dis.entity_id_site",
    "dis.entity_id_application", "dis.entity_id_entity", "dis.force_id",
    "dis.num_articulation_params", "dis.entityKind", "dis.entityDomain", "dis.country",
    "dis.category.air", "dis.subcategory", "dis.specific", "dis.extra",
    "dis.entity_linear_velocity.x", "dis.entity_linear_velocity.y",
    "dis.entity_linear_velocity.z", "dis.entity_location.x", "dis.entity_location.y",
    "dis.entity_location.z", "dis.entity_orientation.psi", "dis.entity_orientation.theta",
    "dis.entity_orientation.phi", "dis.appearance", "dis.entity_linear_acceleration.x",
    "dis.entity_linear_acceleration.y", "dis.entity_linear_acceleration.z",
    "dis.entity_angular_velocity.x", "dis.entity_angular_velocity.y",
    "dis.entity_angular_velocity.z", "dis.entity_marking_character_set", "dis.entity_marking",
    "dis.capabilities", "dis.variable_parameter_type", "dis.vp.change",
    "dis.vp.part_attached_to_id", "dis.vp.artic_param_type", "dis.vp.parameter_value",
    "dis.site", "dis.application", "dis.event_number", "dis.fire.mission_index",
    "dis.fire.location.x", "dis.fire.location.y", "dis.fire.location.z", "dis.warhead",
    "dis.fuse", "dis.quality", "dis.rate", "dis.linear_velocity.x", "dis.linear_velocity.y",
    "dis.linear_velocity.z", "dis.range", "dis.detonation.location.x",
    "dis.detonation.location.y", "dis.detonation.location.z", "dis.detonation.result",
    "dis.collision.type", "dis.collision.mass", "dis.collision.location.x",
    "dis.collision.location.y", "dis.collision.location.z", "dis.num_fixed_data",
    "dis.num_variable_data", "dis.datum_id", "dis.fixed_datum_value_as_uint",
    "dis.datum_length", "dis.variable_datum_value",
};

// Compares a field's values with numbers (within float printing) or texts.
void expectNumbers(const Layers &pkt, const char *field, std::vector<double> want)
{
    // Values printed as 0x... are parsed base 16, others by strtod. The tolerance grows with size:
    // about 3.9 for 3912345.5 and 1.75e-6 for 0.75. A failed ASSERT returns from this helper only.
    auto it = pkt.find(field);
    ASSERT_NE(pkt.end(), it) << field;
    ASSERT_EQ(want.size(), it->second.size()) << field;
    for (size_t i = 0; i < want.size(); i++) {
        double got = strtod(it->second[i].c_str(), nullptr);
        if (it->second[i].rfind("0x", 0) == 0)
            got = static_cast<double>(strtoul(it->second[i].c_str(), nullptr, 16));
        EXPECT_NEAR(want[i], got, 1e-6 * (1 + fabs(want[i]))) << field << "[" << i << "]";
    }
}

void expectTexts(const Layers &pkt, const char *field, std::vector<std::string> want)
{
    // Texts must match exactly, with the same count and order.
    auto it = pkt.find(field);
    ASSERT_NE(pkt.end(), it) << field;
    EXPECT_EQ(want, it->second) << field;
}

std::vector<uint8_t> bytesOf(const DtPdu &pdu)
{
    // Copies the encoded bytes so the PDU is left unchanged, then sets byte 1, which the dissector
    // reads as the exercise ID. Every packet is later expected to show 5.
    std::vector<uint8_t> b(pdu.bytes(), pdu.bytes() + pdu.getLength());
    b[1] = 5; // exercise
    return b;
}

} // namespace

TEST(Tshark, TheDissectorReadsOurPdusAsWeWroteThem)
{
    if (!haveTshark())
        GTEST_SKIP() << "tshark is not installed (scripts/bootstrap installs it)";

    const DtEntityIdentifier us(3, 7, 12), them(4, 9, 40), round(3, 7, 500);
    const DtEntityType plane(1, 2, 225, 1, 3, 4, 0), bomb(2, 9, 222, 2, 1, 6, 5);
    // Parameter counts follow these lists: 2 types for part 4096 plus 1 for 4128, plus the one
    // store, make the 4 expected for the Entity State PDU. Without the store, the Detonation PDU
    // has 3.
    const DtArtPartSpec parts[] = {{4096, 0, {11, 12}}, {4128, 4096, {13}}, {0, 0, {}}};
    const DtAttachedPartSpec stores[] = {{bomb, 6}, {DtEntityType(), 0}};
    const double loc[3] = {3912345.5, -301234.25, 5012345.75};
    const double vel[3] = {120.5, -3.25, 0.5};
    const double acc[3] = {0.5, 0, -9.75}, spin[3] = {0, 0.25, -1};
    const double hit[3] = {1.5, -0.5, 2.25};
    // Third and fourth arguments come back as dis.quality 3 and dis.rate 12 in burstFields.
    const DtBurstDescriptor burst(bomb, DtWarheadHighExplosive, DtFuzeContactInstant, 3, 12);

    DtEntityStatePdu es(us, plane, plane, DtDrDrmRvw, 2, parts, stores);
    es.setLocation(loc);
    es.setVelocity(vel);
    DtTaitBryan o;
    o.psi = 1.25;
    o.theta = -0.125;
    o.phi = 0.5;
    es.setOrientation(o);
    es.setAcceleration(acc);
    es.setRotationalVelocity(spin);
    es.setAppearance(0x00800018);
    es.setMarkingText("FOKKER D7", 1);
    es.setCapabilities(0x5);
    // The last argument appears as dis.vp.change on this first parameter, 9 here.
    es.setArtParamVal(4096, 11, 0.75f, 9);
    es.setArtParamVal(4128, 13, -0.25f, -1);
    // The attached bomb becomes the fourth parameter record, after the three articulated ones.
    es.attachPart(bomb);

    // Fire and Detonation share the identifiers, event 3/7/21 and burst, so the ids and
    // burstFields lambdas check both.
    DtFirePdu fire(us, them, round, DtEventID(3, 7, 21), loc, burst, vel, 1500);
    DtDetonationPdu det(us, them, round, DtEventID(3, 7, 21), vel, loc, burst, hit,
                        DtDetResGroundImpact, parts);
    // Only 4128/13 gets a value, so the detonation's parameter values read 0, 0 and 2.5.
    det.setArtParamVal(4128, 13, 2.5f);
    DtCollisionPdu col;
    col.setIssueId(us);
    col.setCollideId(them);
    col.setEventId(DtEventID(3, 7, 22));
    col.setVelocity(vel);
    col.setMass(812.5f);
    col.setEntityCoords(hit);

    // These short PDUs are only checked in the header loop below: type, length, exercise and
    // sender.
    DtCreateEntityPdu create(them, us);
    DtRemoveEntityPdu remove(them, us);
    DtStartResumePdu start(them, us, 900, 5400);
    DtStopFreezePdu stop(them, us, 1800, DtStopReasonRecess);
    DtAcknowledgePdu ack(them, us, DtAckStart, DtSureThing);
    DtDataQueryPdu query;
    query.setSenderId(us);
    query.setReceiverId(them);
    query.setRequestId(77);
    query.setTimeInterval(5.0);
    query.initDatumIds(1, 1);
    query.setFixedDatumId(1, DtDatumXpos);
    query.setVarDatumId(1, DtDatumMarking);
    // Two fixed and two variable datums of 64 bits each give the counts 2 and 2 and the lengths 64
    // checked below.
    const DtDatumParam fixed[] = {DtDatumMass, DtDatumAppearance, static_cast<DtDatumParam>(0)};
    const DtVarDatumSpec var[] = {{DtDatumXpos, 64}, {DtDatumMarking, 64},
                                  {static_cast<DtDatumParam>(0), 0}};
    DtDataPdu data;
    DtSetDataPdu setData;
    // The cast gives the braced list a single element type, so Data and Set Data are filled the
    // same way and checked by one loop.
    for (DtDataPdu *d : {&data, static_cast<DtDataPdu *>(&setData)}) {
        d->setSenderId(us);
        d->setReceiverId(them);
        d->setRequestId(77);
        d->initDataSection(fixed, var);
        d->setDatumValUnsigned32(DtDatumMass, 850);
        d->setDatumValUnsigned32(DtDatumAppearance, 0x10);
        d->setDatumValFloat64(DtDatumXpos, 1.0);
        d->setDatumValByteArray(DtDatumMarking, "FOKKER 7");
    }

    // This order fixes frame numbers and pkts indices: the query is frame 10, setData is index 10
    // and data is index 11.
    const std::vector<const DtPdu *> pdus = {&es,   &fire, &det,  &col,   &create, &remove,
                                             &start, &stop, &ack, &query, &setData, &data};
    std::vector<std::vector<uint8_t>> datagrams;
    for (const DtPdu *p : pdus)
        datagrams.push_back(bytesOf(*p));
    pftest::TempDir dir;
    std::string file = dir.path() + "/dis.pcap";
    ASSERT_EQ(0, DtWritePcap(file.c_str(), datagrams));

    // -d makes tshark decode UDP port 3000 as DIS.
    std::string cmd = "tshark -r '" + file + "' -d udp.port==3000,dis -T json";
    for (const char *f : kFields)
        cmd += std::string(" -e ") + f;
    // stderr is dropped so only JSON reaches the parser. One packet per PDU is required before any
    // index below is used.
    std::vector<Layers> pkts = Json(pftest::commandOutput(cmd + " 2>/dev/null")).packets();
    ASSERT_EQ(pdus.size(), pkts.size());

    // Only the Data Query PDU is flagged malformed (its counts are read from
    // our time interval); any other flag is a fault.
    std::string malformed = pftest::commandOutput("tshark -r '" + file +
                                "' -d udp.port==3000,dis -Y _ws.malformed -T fields -e frame.number "
                                "2>/dev/null");
    EXPECT_EQ("10\n", malformed);

    for (size_t i = 0; i < pdus.size(); i++) {
        // Type and length are compared with the bytes actually sent: byte 2 and the datagram size.
        expectNumbers(pkts[i], "dis.pdu_type", {static_cast<double>(datagrams[i][2])});
        expectNumbers(pkts[i], "dis.pdu_length", {static_cast<double>(datagrams[i].size())});
        expectNumbers(pkts[i], "dis.exer_id", {5});
        // The sender comes first wherever the dissector names one.
        auto site = pkts[i].find("dis.entity_id_site");
        ASSERT_NE(pkts[i].end(), site);
        EXPECT_EQ("3", site->second[0]);
        // Checks only the first value, the sender, for each PDU.
        EXPECT_EQ("7", pkts[i]["dis.entity_id_application"][0]);
        EXPECT_EQ("12", pkts[i]["dis.entity_id_entity"][0]);
    }

    const Layers &e = pkts[0];
    expectNumbers(e, "dis.force_id", {2});
    expectNumbers(e, "dis.num_articulation_params", {4});
    // Two values each because the entity type and the alternative type are both plane: kind 1,
    // domain 2, country 225, category 1, subcategory 3, specific 4, extra 0.
    expectNumbers(e, "dis.entityKind", {1, 1});
    expectNumbers(e, "dis.entityDomain", {2, 2});
    expectNumbers(e, "dis.country", {225, 225});
    expectNumbers(e, "dis.category.air", {1, 1});
    expectNumbers(e, "dis.subcategory", {3, 3});
    expectNumbers(e, "dis.specific", {4, 4});
    expectNumbers(e, "dis.extra", {0, 0});
    expectNumbers(e, "dis.entity_linear_velocity.x", {120.5});
    expectNumbers(e, "dis.entity_linear_velocity.y", {-3.25});
    expectNumbers(e, "dis.entity_linear_velocity.z", {0.5});
    expectNumbers(e, "dis.entity_location.x", {3912345.5});
    expectNumbers(e, "dis.entity_location.y", {-301234.25});
    expectNumbers(e, "dis.entity_location.z", {5012345.75});
    expectNumbers(e, "dis.entity_orientation.psi", {1.25});
    expectNumbers(e, "dis.entity_orientation.theta", {-0.125});
    expectNumbers(e, "dis.entity_orientation.phi", {0.5});
    expectNumbers(e, "dis.appearance", {0x00800018});
    expectNumbers(e, "dis.entity_linear_acceleration.x", {0.5});
    expectNumbers(e, "dis.entity_linear_acceleration.z", {-9.75});
    expectNumbers(e, "dis.entity_angular_velocity.y", {0.25});
    expectNumbers(e, "dis.entity_angular_velocity.z", {-1});
    // The dissector labels the algorithm byte with the character-set field.
    expectNumbers(e, "dis.entity_marking_character_set", {DtDrDrmRvw, 1});
    expectTexts(e, "dis.entity_marking", {"FOKKER D7"});
    expectNumbers(e, "dis.capabilities", {5});
    // Our first 16 bits are the change counter; the dissector reads a
    // designator byte (0 while the counter is below 256) and an 8-bit change,
    // so the attached part shows as an articulated one of type 2^31 + station.
    expectNumbers(e, "dis.variable_parameter_type", {0, 0, 0, 0});
    expectNumbers(e, "dis.vp.change", {9, 0, 1, 1});
    expectNumbers(e, "dis.vp.part_attached_to_id", {0, 0, 1, 0});
    // 4107 = 4096 + 11, 4108 = 4096 + 12 and 4141 = 4128 + 13; the last is 2^31 + 6, with 6 the
    // station given in stores.
    expectNumbers(e, "dis.vp.artic_param_type", {4107, 4108, 4141, 2147483648.0 + 6});
    // The attached part's value is its entity type, not a float.
    const std::vector<std::string> &values = e.at("dis.vp.parameter_value");
    ASSERT_EQ(4u, values.size());
    EXPECT_EQ(0.75, strtod(values[0].c_str(), nullptr));
    // Part 4096 type 12 was never given a value, so it reads 0.
    EXPECT_EQ(0.0, strtod(values[1].c_str(), nullptr));
    EXPECT_EQ(-0.25, strtod(values[2].c_str(), nullptr));

    // Checks a burst of bomb, whose type gives domain 9, country 222, subcategory 1, specific 6
    // and extra 5. The kind is passed in, and the category is not requested.
    auto burstFields = [](const Layers &p, double munitionKind) {
        expectNumbers(p, "dis.warhead", {DtWarheadHighExplosive});
        expectNumbers(p, "dis.fuse", {DtFuzeContactInstant});
        expectNumbers(p, "dis.quality", {3});
        expectNumbers(p, "dis.rate", {12});
        expectNumbers(p, "dis.entityKind", {munitionKind});
        expectNumbers(p, "dis.entityDomain", {9});
        expectNumbers(p, "dis.country", {222});
        expectNumbers(p, "dis.subcategory", {1});
        expectNumbers(p, "dis.specific", {6});
        expectNumbers(p, "dis.extra", {5});
    };
    // Firing, target and munition identifiers appear in that order: 3/7/12, 4/9/40, 3/7/500. The
    // event is 3/7/21.
    auto ids = [](const Layers &p) {
        expectNumbers(p, "dis.entity_id_site", {3, 4, 3});
        expectNumbers(p, "dis.entity_id_application", {7, 9, 7});
        expectNumbers(p, "dis.entity_id_entity", {12, 40, 500});
        expectNumbers(p, "dis.site", {3});
        expectNumbers(p, "dis.application", {7});
        expectNumbers(p, "dis.event_number", {21});
    };

    const Layers &f = pkts[1];
    ids(f);
    // The Fire PDU was given no mission index, so it reads 0.
    expectNumbers(f, "dis.fire.mission_index", {0});
    expectNumbers(f, "dis.fire.location.x", {3912345.5});
    expectNumbers(f, "dis.fire.location.y", {-301234.25});
    expectNumbers(f, "dis.fire.location.z", {5012345.75});
    burstFields(f, 2);
    expectNumbers(f, "dis.linear_velocity.x", {120.5});
    expectNumbers(f, "dis.linear_velocity.y", {-3.25});
    expectNumbers(f, "dis.linear_velocity.z", {0.5});
    // 1500 is the range, the last constructor argument.
    expectNumbers(f, "dis.range", {1500});

    const Layers &d = pkts[2];
    ids(d);
    expectNumbers(d, "dis.linear_velocity.x", {120.5});
    expectNumbers(d, "dis.linear_velocity.z", {0.5});
    expectNumbers(d, "dis.detonation.location.x", {3912345.5});
    expectNumbers(d, "dis.detonation.location.y", {-301234.25});
    expectNumbers(d, "dis.detonation.location.z", {5012345.75});
    burstFields(d, 2);
    // Here the dissector's entity location holds the hit point passed after the burst, not the
    // world location.
    expectNumbers(d, "dis.entity_location.x", {1.5});
    expectNumbers(d, "dis.entity_location.y", {-0.5});
    expectNumbers(d, "dis.entity_location.z", {2.25});
    expectNumbers(d, "dis.detonation.result", {DtDetResGroundImpact});
    expectNumbers(d, "dis.num_articulation_params", {3});
    expectNumbers(d, "dis.vp.artic_param_type", {4107, 4108, 4141});
    expectNumbers(d, "dis.vp.part_attached_to_id", {0, 0, 1});
    expectNumbers(d, "dis.vp.parameter_value", {0, 0, 2.5});

    const Layers &c = pkts[3];
    // Only the issuing and colliding identifiers appear: 3/7/12, then 4/9/40.
    expectNumbers(c, "dis.entity_id_site", {3, 4});
    expectNumbers(c, "dis.entity_id_application", {7, 9});
    expectNumbers(c, "dis.entity_id_entity", {12, 40});
    expectNumbers(c, "dis.event_number", {22});
    // Our two spare bytes after the event are the dissector's collision type.
    expectNumbers(c, "dis.collision.type", {0});
    expectNumbers(c, "dis.linear_velocity.x", {120.5});
    expectNumbers(c, "dis.linear_velocity.y", {-3.25});
    expectNumbers(c, "dis.collision.mass", {812.5});
    expectNumbers(c, "dis.collision.location.x", {1.5});
    expectNumbers(c, "dis.collision.location.y", {-0.5});
    expectNumbers(c, "dis.collision.location.z", {2.25});

    // Our spare bytes after each identifier put the dissector's receiver at
    // 18; the Data and Set Data counts and datum records share our offsets.
    for (size_t i : {10u, 11u}) {
        const Layers &p = pkts[i];
        // The second site reads 0 from our spare bytes, not the receiver's site 4.
        expectNumbers(p, "dis.entity_id_site", {3, 0});
        expectNumbers(p, "dis.num_fixed_data", {2});
        expectNumbers(p, "dis.num_variable_data", {2});
        // Numeric IDs of the datums Mass, Appearance, Xpos and Marking, in the order
        // initDataSection was given them.
        expectNumbers(p, "dis.datum_id", {1, 31, 15, 33});
        // The 0x10 set for appearance shows as 16.
        expectNumbers(p, "dis.fixed_datum_value_as_uint", {850, 16});
        expectNumbers(p, "dis.datum_length", {64, 64});
        // Variable values print as hex bytes: 1.0 as a big-endian IEEE double is 3ff0000000000000,
        // and the second value is the eight marking bytes set above.
        expectTexts(p, "dis.variable_datum_value",
                    {"3ff0000000000000", "464f4b4b45522037"});
    }
}

// The self-test's capture: one record of every class and a View Control
// record of every command, each with a time stamp, which the dissector
// must read in our order and place. It knows no kind 202 and reads its
// header only, but must not flag it malformed.
TEST(Tshark, TheSelfTestCaptureCarriesItsTimeStampsAndViewControlRecords)
{
    if (!haveTshark())
        GTEST_SKIP() << "tshark is not installed (scripts/bootstrap installs it)";
    pftest::TempDir dir;
    const std::string file = dir.path() + "/selftest.pcap";
    // Runs the self-test demo to write its capture. A nonzero exit fails the test before tshark
    // reads anything.
    ASSERT_EQ(0, system((std::string(DIS_DEMOS) + "/dis_selftest --pcap '" + file +
                         "' > /dev/null")
                            .c_str()));
    std::vector<Layers> pkts = Json(pftest::commandOutput("tshark -r '" + file +
                                        "' -d udp.port==3000,dis -T json -e dis.pdu_type "
                                        "-e dis.pdu_length -e dis.timestamp -e dis.exer_id "
                                        "2>/dev/null"))
                                   .packets();
    const std::vector<int> kinds = {1, 2, 3, 4, 11, 12, 13, 14, 15, 18, 19, 20};
    // View Control records by command, absolute to modeless.
    const std::vector<int> viewLengths = {80, 68, 68, 68, 72, 72, 60, 60, 86, 74};
    // Twelve PDU kinds plus ten View Control records make 22 frames, each checked in frame order.
    ASSERT_EQ(kinds.size() + viewLengths.size(), pkts.size());
    for (size_t i = 0; i < pkts.size(); i++) {
        const bool view = i >= kinds.size();
        expectNumbers(pkts[i], "dis.pdu_type", {view ? 202.0 : kinds[i]});
        expectNumbers(pkts[i], "dis.exer_id", {1});
        // A quarter of a second apart from 10:15, past the hour; the View
        // Control senders stamp theirs with the (fixed) time they send.
        auto stamp = pkts[i].find("dis.timestamp");
        ASSERT_NE(pkts[i].end(), stamp);
        ASSERT_EQ(1u, stamp->second.size());
        // Frame 5, i = 4, expects 900 + 1 = 901 s past the hour; View Control records all expect
        // 900.
        EXPECT_NEAR(view ? 900.0 : 900.0 + 0.25 * i, strtod(stamp->second[0].c_str(), nullptr),
                    1e-5)
            << "frame " << i + 1;
        // Lengths are pinned for View Control records only, one per command in order.
        if (view)
            expectNumbers(pkts[i], "dis.pdu_length", {static_cast<double>(viewLengths[i - kinds.size()])});
    }
    // As in our own set: only the Data Query PDU is read as malformed.
    EXPECT_EQ("10\n", pftest::commandOutput("tshark -r '" + file +
                          "' -d udp.port==3000,dis -Y _ws.malformed -T fields -e frame.number "
                          "2>/dev/null"));
}

} // namespace test_tshark
