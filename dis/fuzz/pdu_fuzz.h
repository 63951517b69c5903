// The body of the packet-factory fuzz target, shared by the libFuzzer
// harness and the ordinary test that replays the corpus and every input
// that once crashed it. Each PDU the sized factory makes is printed (into
// a discarded writer), read through every getter, has its part lists
// rebuilt, is grown past the bytes received, and is copied; a View Control
// record goes through its printer; an Entity State is taken by each
// conversion, whose fields must agree.
//
// - Fuzzing: disfuzz::pduFuzzOne is the body of the libFuzzer target
//   dis/fuzz/pdu_fuzz.cpp; the seed corpus in dis/fuzz/corpus/pdu/ is what
//   build/demos/dis_selftest --corpus DIR writes; inputs that once crashed it
//   live in dis/fuzz/regressions/, and dis_tests replays both.
#ifndef DIS_PDU_FUZZ_H
#define DIS_PDU_FUZZ_H

#include "dis.h"

#include <cstring>
#include <memory>
#include <vector>

namespace disfuzz {

inline void discard(int, const char *, size_t) {}

template <typename T> void sink(const T &v)
{
    volatile char c = *reinterpret_cast<const volatile char *>(&v);
    (void)c;
}

inline void readEntityState(DtEntityStatePdu *p)
{
    sink(p->id());
    sink(p->forceId());
    sink(p->entityType());
    sink(p->guise());
    sink(p->velocity()[2]);
    sink(p->location()[2]);
    sink(p->orientation());
    sink(p->appearance());
    sink(p->appearanceAttribute(DtAppHatch));
    sink(p->algorithm());
    sink(p->acceleration()[2]);
    sink(p->rotationalVelocity()[2]);
    sink(p->markingText()[0]);
    sink(p->markingCharSet());
    sink(p->capabilities());
    sink(p->numArtParams() + p->numAttachedParams());
    int n = p->numArtPlusAttachedParams();
    for (int i = -1; i <= n; i++) {
        float v;
        int c;
        sink(p->getArtParamVal(i, &v));
        sink(p->getArtParamChange(i, &c));
    }
    const DtArtPartSpec *descs = p->artPartSpecs();
    for (int i = 0; descs[i].partType; i++)
        for (int k = 0; descs[i].params[k]; k++) {
            float v;
            p->getArtParamVal(descs[i].partType, descs[i].params[k], &v);
            sink(DtGetEstimatedParamValue(p, descs[i].partType, descs[i].params[k], 0.5));
        }
    DtArtPartList list(descs);
    for (int i = 1; i <= list.numParts; i++)
        list.getArtPartFromPartNum(i)->copyDataFromPdu(p);
    const DtAttachedPartSpec *att = p->attachedPartSpecs();
    for (int i = 0; !att[i].type.DtTypeMatchPattern(DtEntityType()); i++) {
        sink(p->partAttached(att[i].type));
        p->attachPart(att[i].type);
    }
    p->setNumArtPlusAttachedParams(n + 1);
    p->setArtParamVal(n, 1.0f, -1);
}

inline void readDetonation(DtDetonationPdu *p)
{
    sink(p->attackerId());
    sink(p->targetId());
    sink(p->munitionId());
    sink(p->eventId());
    sink(p->velocity()[2]);
    sink(p->worldLocation()[2]);
    sink(p->burst());
    sink(p->entityLocation()[2]);
    sink(p->result());
    int n = p->numArtParams();
    for (int i = -1; i <= n; i++) {
        float v;
        sink(p->getArtParamVal(i, &v));
    }
    const DtArtPartSpec *descs = p->artPartSpecs();
    DtArtPartList list(descs);
    sink(list.numParams);
    p->setNumArtParams(n + 1);
    p->setArtParamVal(n, 1.0f);
}

inline void readData(DtDataPdu *p)
{
    sink(p->senderId());
    sink(p->receiverId());
    sink(p->requestId());
    for (int isVar = 0; isVar <= 1; isVar++) {
        unsigned long count = isVar ? p->numVarFields() : p->numFixedFields();
        for (unsigned long i = 0; i <= count + 1 && i < 300; i++) {
            int n = static_cast<int>(i), err;
            sink(p->datumId(isVar, n));
            sink(p->datumSizeBytes(isVar, n));
            sink(p->datumValFloat32(isVar, n, &err));
            sink(p->datumValFloat64(isVar, n, &err));
            sink(p->datumValInt32(isVar, n, &err));
            sink(p->datumValUnsigned32(isVar, n, &err));
            sink(p->datumValByteArray(isVar, n));
            DtDatumParam id = p->datumId(isVar, n);
            sink(p->datumValUnsigned32(id, &err));
            p->setDatumValInt32(id, 7, &err);
        }
    }
}

inline void readDataQuery(DtDataQueryPdu *p)
{
    sink(p->senderId());
    sink(p->receiverId());
    sink(p->requestId());
    sink(p->timeInterval());
    unsigned long nF = p->numFixedFields(), nV = p->numVarFields();
    for (unsigned long i = 0; i <= nF + 1 && i < 600; i++)
        sink(p->fixedDatumId(static_cast<int>(i)));
    for (unsigned long k = 0; k <= nV + 1 && k < 600; k++)
        sink(p->varDatumId(static_cast<int>(k)));
    p->setFixedDatumId(1, DtDatumMass);
    p->setVarDatumId(1, DtDatumMass);
}

template <typename Pdu> void copies(const Pdu &p)
{
    Pdu copy(p);
    Pdu assigned;
    assigned = p;
    std::vector<uint8_t> place(p.getLength());
    Pdu borrowed;
    borrowed.initPdu(static_cast<int>(place.size()), place.data());
    borrowed = p;
}

inline void exercise(DtPdu *pdu)
{
    pdu->print();
    if (auto *es = dynamic_cast<DtEntityStatePdu *>(pdu)) {
        readEntityState(es);
        copies(*es);
    } else if (auto *fire = dynamic_cast<DtFirePdu *>(pdu)) {
        sink(fire->attackerId());
        sink(fire->targetId());
        sink(fire->munitionId());
        sink(fire->eventId());
        sink(fire->location()[2]);
        sink(fire->burst());
        sink(fire->velocity()[2]);
        sink(fire->range());
        copies(*fire);
    } else if (auto *det = dynamic_cast<DtDetonationPdu *>(pdu)) {
        readDetonation(det);
        copies(*det);
    } else if (auto *col = dynamic_cast<DtCollisionPdu *>(pdu)) {
        sink(col->issueId());
        sink(col->collideId());
        sink(col->eventId());
        sink(col->velocity()[2]);
        sink(col->mass());
        sink(col->entityCoords()[2]);
        copies(*col);
    } else if (auto *start = dynamic_cast<DtStartResumePdu *>(pdu)) {
        sink(start->senderId());
        sink(start->receiverId());
        sink(start->realWorldTime());
        sink(start->simulationTime());
        copies(*start);
    } else if (auto *stop = dynamic_cast<DtStopFreezePdu *>(pdu)) {
        sink(stop->realWorldTime());
        sink(stop->reason());
        copies(*stop);
    } else if (auto *ack = dynamic_cast<DtAcknowledgePdu *>(pdu)) {
        sink(ack->acknowledgeFlag());
        sink(ack->responseFlag());
        copies(*ack);
    } else if (auto *create = dynamic_cast<DtCreateEntityPdu *>(pdu)) {
        sink(create->senderId());
        copies(*create);
    } else if (auto *remove = dynamic_cast<DtRemoveEntityPdu *>(pdu)) {
        sink(remove->receiverId());
        copies(*remove);
    } else if (auto *setData = dynamic_cast<DtSetDataPdu *>(pdu)) {
        readData(setData);
        copies(*setData);
    } else if (auto *data = dynamic_cast<DtDataPdu *>(pdu)) {
        readData(data);
        copies(*data);
    } else if (auto *query = dynamic_cast<DtDataQueryPdu *>(pdu)) {
        readDataQuery(query);
        copies(*query);
    } else if (auto *unknown = dynamic_cast<DtUnknownPdu *>(pdu)) {
        // View Control records have no class: their printer reads them.
        if (unknown->bytes()[2] == DtViewControlPduKind)
            DtDumpViewControlPdu(unknown->getPacket());
        copies(*unknown);
    }
    pdu->print();
}

// What an Entity State's getters answer, every field, by its bytes (a
// negative zero is not a zero).
inline std::vector<uint8_t> fieldsOf(const DtEntityStatePdu &p)
{
    std::vector<uint8_t> out;
    auto put = [&out](const void *v, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(v);
        out.insert(out.end(), b, b + n);
    };
    const int id[3] = {p.id().site(), p.id().host(), p.id().entity()};
    put(id, sizeof id);
    for (const DtEntityType *t : {&p.entityType(), &p.guise()}) {
        const int n[7] = {t->kind, t->domain, t->country, t->category,
                          t->subcategory, t->specific, t->extra};
        put(n, sizeof n);
    }
    put(p.location(), 3 * sizeof(double));
    put(p.velocity(), 3 * sizeof(double));
    const double o[3] = {p.orientation().psi, p.orientation().theta, p.orientation().phi};
    put(o, sizeof o);
    put(p.acceleration(), 3 * sizeof(double));
    put(p.rotationalVelocity(), 3 * sizeof(double));
    put(p.markingText(), 12);
    for (int i = 0; i < p.numArtPlusAttachedParams() + 1; i++) {
        float v = 0;
        const int held = p.getArtParamVal(i, &v);
        put(&held, sizeof held);
        put(&v, sizeof v);
    }
    return out;
}

// An Entity State taken by every conversion there is (the byte shuffle
// where the processor has it, field by field) into a kept PDU, and by a
// PDU that converts at each call: the same answer, refused by all or by
// none, the same fields.
inline void conversionsAgree(uint8_t *packet, size_t size)
{
    const bool shuffle = DtWireByteShuffle;
    std::vector<std::vector<uint8_t>> answers;
    int taken = 0;
    for (bool use : {shuffle, false}) {
        DtWireByteShuffle = use;
        DtEntityStatePdu kept;
        if (DtPacketToPdu(reinterpret_cast<DtNetPacket *>(packet), packet,
                          static_cast<unsigned>(size), &kept) == &kept) {
            taken++;
            answers.push_back(fieldsOf(kept));
            const DtEntityStatePdu byCall(reinterpret_cast<const DtNetEntityStatePdu *>(packet),
                                          nullptr);
            answers.push_back(fieldsOf(byCall));
        }
    }
    DtWireByteShuffle = shuffle;
    if (taken == 1)
        __builtin_trap();
    for (const std::vector<uint8_t> &a : answers)
        if (a != answers[0])
            __builtin_trap();
}

// One datagram of `size` bytes, held in a block of exactly that size so
// that any read past what was received is caught.
inline int pduFuzzOne(const uint8_t *data, size_t size)
{
    static bool quiet = (DtSetWriter(discard), true);
    (void)quiet;
    std::unique_ptr<uint8_t[]> packet(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(packet.get(), data, size);
    DtNetPacket *raw = reinterpret_cast<DtNetPacket *>(packet.get());
    std::unique_ptr<DtPdu> wrapped(DtPacketToPdu(raw, raw, static_cast<unsigned>(size)));
    if (wrapped)
        exercise(wrapped.get());
    std::unique_ptr<DtPdu> copied(DtPacketToPdu(raw, nullptr, static_cast<unsigned>(size)));
    if (copied)
        exercise(copied.get());
    if (size > 2 && data[2] == DtEntityStatePduKind) {
        memcpy(packet.get(), data, size);
        conversionsAgree(packet.get(), size);
    }
    return 0;
}

} // namespace disfuzz

#endif
