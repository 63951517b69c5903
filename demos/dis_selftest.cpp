// Builds one PDU of every class the packet factory makes, and a View
// Control record of every command, from fixed sample values and a fixed
// clock; prints each, decodes its bytes back and says whether the bytes
// and the printout came back the same.
#include "dis.h"
#include "options.h"
#include "disdemo.h"
#include "dtpcap.h"
#include "endian.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// printout clears captured before each use, so two printouts never mix.
std::string captured;

// The writer hook that printout installs: it ignores its first argument and appends exactly n
// bytes, so it does not depend on a terminator.
void capture(int, const char *text, size_t n)
{
    captured.append(text, n);
}

// What `print` writes, collected instead of shown.
std::string printout(const DtPdu &pdu)
{
    captured.clear();
    // DtSetWriter returns the writer it replaces. Restoring it after print sends later output,
    // such as main's dumps, back where it went before.
    DtWriterFcn old = DtSetWriter(capture);
    pdu.print();
    DtSetWriter(old);
    return captured;
}

// The wall clock of the samples' time stamps: fixed, so that every run
// writes the same bytes (a quarter past ten, 12 December 2026).
const double kClock = 1797070500.0;

// main installs this as the clock source, so every time stamp the library takes reads kClock with
// zero nanoseconds. It always reports success.
int fixedClock(clockid_t, struct timespec *ts)
{
    ts->tv_sec = static_cast<time_t>(kClock);
    ts->tv_nsec = 0;
    return 0;
}

// What the exercise connection's senders send, kept.
class Capture : public DtSocket {
public:
    // Each datagram handed to DtSend is copied in send order, and samples turns them into PDUs in
    // that same order.
    std::vector<std::vector<uint8_t>> sent;
    // The whole length is reported as sent, so the sender sees success.
    int DtSend(char *buffer, unsigned int length) override
    {
        sent.emplace_back(buffer, buffer + length);
        return static_cast<int>(length);
    }
    // It never yields input: no packet and a length of 0.
    int DtRecv(char **packet) override
    {
        *packet = nullptr;
        return 0;
    }
    int DtRecv(char *, unsigned int) override { return 0; }
};

std::vector<std::unique_ptr<DtPdu>> samples()
{
    std::vector<std::unique_ptr<DtPdu>> all;
    // us acts as sender and firer, them as target and receiver, and round as the munition in every
    // sample below.
    const DtEntityIdentifier us(3, 7, 12), them(3, 9, 40), round(3, 7, 500);
    const DtEntityType plane(1, 2, 225, 1, 3, 4, 0), bomb(2, 2, 225, 2, 1, 0, 0);
    const DtArtPartSpec parts[] = {{4096, 0, {11, 12}}, {4128, 4096, {13}}, {0, 0, {}}};
    const DtAttachedPartSpec stores[] = {{bomb, 1}, {DtEntityType(), 0}};
    const double location[3] = {3912345.5, 301234.25, 5012345.75};
    const double velocity[3] = {120.5, -3.25, 0.5};
    const DtBurstDescriptor burst(bomb, DtWarheadHighExplosive, DtFuzeContactInstant, 1, 0);

    // Every optional part of the entity state is set, so the round trip covers each field.
    auto es = std::make_unique<DtEntityStatePdu>(us, plane, plane, DtDrDrmRvw, 1, parts, stores);
    es->setLocation(location);
    es->setVelocity(velocity);
    DtTaitBryan o;
    o.psi = 1.25;
    o.theta = -0.125;
    o.phi = 0.5;
    es->setOrientation(o);
    const double accel[3] = {0.5, 0, -9.75}, spin[3] = {0, 0.25, 0};
    es->setAcceleration(accel);
    es->setRotationalVelocity(spin);
    es->setAppearanceAttribute(DtAppDamage, DtDamageSlight);
    es->setMarkingText("FOKKER D7", 1);
    es->setCapabilities(0x3);
    // Both parameters go to the part numbers 4096 and 4128 that the parts array declared.
    es->setArtParamVal(4096, 11, 0.75f, -1);
    es->setArtParamVal(4128, 13, -0.25f, -1);
    es->attachPart(bomb);
    all.emplace_back(std::move(es));

    // The fire PDU and the detonation share event (3, 7, 21).
    all.emplace_back(std::make_unique<DtFirePdu>(us, them, round, DtEventID(3, 7, 21), location,
                                                 burst, velocity, 1500));

    const double hit[3] = {1.5, -0.5, 2.25};
    auto det = std::make_unique<DtDetonationPdu>(us, them, round, DtEventID(3, 7, 21), velocity,
                                                 location, burst, hit, DtDetResEntityImpact, parts);
    det->setArtParamVal(4096, 11, 1.5f);
    all.emplace_back(std::move(det));

    auto col = std::make_unique<DtCollisionPdu>();
    col->setIssueId(us);
    col->setCollideId(them);
    col->setEventId(DtEventID(3, 7, 22));
    col->setVelocity(velocity);
    col->setMass(812.5f);
    col->setEntityCoords(hit);
    all.emplace_back(std::move(col));

    all.emplace_back(std::make_unique<DtCreateEntityPdu>(them, us));
    all.emplace_back(std::make_unique<DtRemoveEntityPdu>(them, us));
    all.emplace_back(std::make_unique<DtStartResumePdu>(them, us, 900.0, 5400.0));
    all.emplace_back(std::make_unique<DtStopFreezePdu>(them, us, 1800.0, DtStopReasonRecess));
    all.emplace_back(std::make_unique<DtAcknowledgePdu>(them, us, DtAckStart, DtSureThing));

    auto query = std::make_unique<DtDataQueryPdu>();
    query->setSenderId(us);
    query->setReceiverId(them);
    query->setRequestId(77);
    query->setTimeInterval(5.0);
    // Two fixed datum ids and one variable one, filled by the three set calls that follow.
    query->initDatumIds(2, 1);
    query->setFixedDatumId(1, DtDatumXpos);
    query->setFixedDatumId(2, DtDatumAppearance);
    query->setVarDatumId(1, DtDatumMarking);
    all.emplace_back(std::move(query));

    const DtDatumParam fixed[] = {DtDatumMass, DtDatumForceId, DtDatumAppearance,
                                  static_cast<DtDatumParam>(0)};
    const DtVarDatumSpec var[] = {{DtDatumXpos, 64}, {DtDatumMarking, 96},
                                  {static_cast<DtDatumParam>(0), 0}};
    // data points to the base class, so the Set Data PDU and the Data PDU take the same calls and
    // get the same data section.
    for (int kind : {DtSetDataPduKind, DtDataPduKind}) {
        std::unique_ptr<DtDataPdu> data;
        if (kind == DtSetDataPduKind)
            data = std::make_unique<DtSetDataPdu>();
        else
            data = std::make_unique<DtDataPdu>();
        data->setSenderId(us);
        data->setReceiverId(them);
        data->setRequestId(77);
        // The variable lengths are in bits: 64 for the double of DtDatumXpos and 96 for the twelve
        // bytes of the marking (nine characters and three zero bytes).
        data->initDataSection(fixed, var);
        data->setDatumValFloat32(DtDatumMass, 850.0f);
        data->setDatumValInt32(DtDatumForceId, 1);
        data->setDatumValUnsigned32(DtDatumAppearance, 0x10);
        data->setDatumValFloat64(DtDatumXpos, location[0]);
        data->setDatumValByteArray(DtDatumMarking, "FOKKER D7\0\0\0");
        all.emplace_back(std::move(data));
    }

    // The kind without a class of its own: View Control, every command,
    // as the senders make them (they stamp each with the time).
    Capture capture;
    // The connection sends through capture, so the ten send calls below leave their datagrams in
    // capture.sent instead of on a network.
    DtExerciseConn conn(&capture, 1, 3, 7);
    double world[3] = {3912345.5, 301234.25, 5012345.75}, offset[3] = {12.5, -3, 1.5};
    DtTaitBryan view;
    view.psi = 0.5;
    view.theta = -0.25;
    view.phi = 0.125;
    DtNetEntitiesInGroup group;
    memset(group.bytes, 0, sizeof group.bytes);
    // The group holds a count of entities to remove, then a count to add, then 6-byte entity ids
    // from offset 8. Here (3, 9, 40) sits at 8 and (3, 9, 41) and (3, 9, 42) at 14 and 20.
    plPutBE32(group.bytes, 1);     // one to remove
    plPutBE32(group.bytes + 4, 2); // then two to add
    for (int i = 0; i < 3; i++)
        DtPutEntityId(group.bytes + 8 + 6 * i, DtEntityIdentifier(3, 9, 40 + i));
    conn.sendViewAbsolute(us, them, world, view, 0x1);
    conn.sendViewTether(us, them, round, offset, view, 0x2);
    conn.sendViewCompass(us, them, round, 150, 1.5, -0.25, 0.5, 0.125, 0, 0x4);
    conn.sendViewMimic(us, them, round, offset, view, 0x8);
    conn.sendViewOrbit(us, them, round, 200, 0.25, 1, -0.5, 0.5, 0.25, 0, 0x10);
    conn.sendViewTrack(us, them, world, round, 0x20);
    conn.sendViewTetherTrack(us, them, round, them, offset, 0x40);
    conn.sendViewMimicTrack(us, them, round, them, offset, 0x80);
    conn.sendViewGroup(us, them, 50, 1, -0.25, 0.5, 0.125, 3, &group, 0x100);
    conn.sendViewModeless(us, them, round, them, &group, 0x200);
    for (const std::vector<uint8_t> &d : capture.sent) {
        auto vc = std::make_unique<DtUnknownPdu>();
        // Each captured datagram becomes a DtUnknownPdu, so it can be printed, round-tripped and
        // written like the class-built samples.
        vc->initPdu(d.data(), nullptr);
        all.emplace_back(std::move(vc));
    }

    // Every other record gets a time stamp of its own too: a quarter of a
    // second apart, absolute and relative in turn.
    for (size_t i = 0; i < all.size(); i++) {
        // Byte 1 holds the exercise and byte 2 the kind.
        all[i]->bytes()[1] = 1; // exercise 1
        // View Control records keep the stamp their sender wrote. The others get kClock + 0.25 * i
        // with the flag i % 2: i = 4 gets kClock + 1.0 with 0, and i = 5 gets kClock + 1.25 with
        // 1, written big-endian at bytes 4 to 7.
        if (all[i]->bytes()[2] != DtViewControlPduKind)
            plPutBE32(all[i]->bytes() + 4,
                      static_cast<uint32_t>(DtMakeTimeStamp(kClock + 0.25 * i, i % 2)));
    }
    return all;
}

// "kind-1.pdu" ...; View Control records by their command:
// "view-absolute.pdu" ... "view-modeless.pdu".
std::string corpusName(const DtPdu &pdu)
{
    // The index into this table is the command number. A number past its end falls back to the
    // kind name.
    static const char *const commands[] = {"absolute", "tether", "compass", "mimic",
                                           "orbit", "track", "tether-track", "mimic-track",
                                           "group", "modeless"};
    const int kind = pdu.bytes()[2];
    if (kind == DtViewControlPduKind) {
        // The command is the big-endian 16-bit value at offset 26 of the record.
        unsigned command = plGetBE16(pdu.bytes() + 26);
        if (command < sizeof commands / sizeof commands[0])
            return std::string("view-") + commands[command] + ".pdu";
    }
    // A kind 1 PDU is written as "kind-1.pdu". Two samples of one kind would share a name, and
    // fopen with "wb" would keep only the later one.
    return "kind-" + std::to_string(kind) + ".pdu";
}

// Exactly getLength() bytes are copied, the PDU's own length, not the buffer space past it.
std::vector<uint8_t> bytesOf(const DtPdu &pdu)
{
    return std::vector<uint8_t>(pdu.bytes(), pdu.bytes() + pdu.getLength());
}

int usage()
{
    fprintf(stderr, "usage: dis_selftest [--kind N] [--pcap FILE] [--corpus DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // -1 shows every kind.
    int onlyKind = -1;
    const char *pcap = nullptr, *corpus = nullptr;
    for (int i = 1; i < argc; i++) {
        bool ok = true;
        // A PDU's kind is one byte.
        if (!strcmp(argv[i], "--kind"))
            ok = plOptInt("dis_selftest", argc, argv, &i, 0, 255, &onlyKind);
        else if (!strcmp(argv[i], "--pcap"))
            ok = (pcap = plOptText("dis_selftest", argc, argv, &i)) != nullptr;
        else if (!strcmp(argv[i], "--corpus"))
            ok = (corpus = plOptText("dis_selftest", argc, argv, &i)) != nullptr;
        else
            return usage();
        if (!ok)
            return 2;
    }
    // An existing directory is accepted, so a corpus can be written again on later runs.
    if (corpus && mkdir(corpus, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "dis_selftest: cannot make %s: %s\n", corpus, strerror(errno));
        return 1;
    }

    // The clock is set before samples() runs, so every stamp taken while building them, including
    // those the View Control senders write, reads kClock.
    DtSetClockSource(fixedClock);
    int bad = 0, shown = 0;
    std::vector<std::vector<uint8_t>> datagrams;
    // The vector returned by samples() lives as the range-for's temporary until the loop ends.
    for (const std::unique_ptr<DtPdu> &pdu : samples()) {
        int kind = pdu->bytes()[2];
        if (onlyKind >= 0 && kind != onlyKind)
            continue;
        shown++;
        const char *name = DtEnumString(static_cast<DtPduKind>(kind));
        printf("%s", DtDfltDumpBanner);
        // View Control has no class of its own, so after the header its body is dumped from the
        // raw packet.
        if (kind == DtViewControlPduKind) {
            pdu->printHeader();
            DtDumpViewControlPdu(pdu->getPacket());
        } else {
            pdu->print();
        }
        printf("Bytes:\n");
        disdemo::dumpHex(pdu->bytes(), pdu->getLength());
        fflush(stdout);

        std::vector<uint8_t> raw = bytesOf(*pdu);
        datagrams.push_back(raw);
        // The factory decodes from a DtMaxDatagram-sized zeroed buffer holding the datagram, with
        // the true length passed separately, as for a received datagram.
        std::vector<uint8_t> buffer(DtMaxDatagram);
        memcpy(buffer.data(), raw.data(), raw.size());
        std::unique_ptr<DtPdu> back(DtPacketToPdu(reinterpret_cast<DtNetPacket *>(buffer.data()),
                                                  buffer.data(),
                                                  static_cast<unsigned>(raw.size())));
        // The checks run in order: the factory must accept the bytes, the re-encoded bytes must
        // match, then the printouts must match. The first that fails names the verdict.
        const char *verdict = "good";
        if (!back)
            verdict = "refused by the factory";
        else if (bytesOf(*back) != raw)
            verdict = "bytes differ";
        else if (printout(*back) != printout(*pdu))
            verdict = "printout differs";
        // Failed corpus and pcap writes also add to bad, so the final good count drops for them
        // too.
        bad += strcmp(verdict, "good") != 0;
        printf("Round trip of kind %d (%s): %s\n", kind, name, verdict);

        if (corpus) {
            std::string path = std::string(corpus) + "/" + corpusName(*pdu);
            FILE *f = fopen(path.c_str(), "wb");
            // fwrite of one item of raw.size() bytes returns 1 only when the whole record was
            // written.
            if (!f || fwrite(raw.data(), raw.size(), 1, f) != 1) {
                fprintf(stderr, "dis_selftest: cannot write %s\n", path.c_str());
                bad++;
            }
            if (f)
                fclose(f);
        }
    }
    // A --kind that matches no sample is a usage error with status 2, not an empty success.
    if (onlyKind >= 0 && shown == 0) {
        fprintf(stderr, "dis_selftest: no sample of kind %d\n", onlyKind);
        return 2;
    }
    // The capture holds every datagram shown, in the order they were printed.
    if (pcap && DtWritePcap(pcap, datagrams) != 0) {
        fprintf(stderr, "dis_selftest: cannot write %s\n", pcap);
        bad++;
    }
    printf("%d of %d round trips good\n", shown - bad, shown);
    return bad ? 1 : 0;
}
