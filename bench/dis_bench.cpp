// Encoding and decoding of the main PDUs and dead reckoning of many
// entities, each beside the physical limit: a memcpy of the same bytes,
// timed in the same program and reported as the ratio x_memcpy.
#include "dis.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const DtEntityIdentifier kUs(3, 7, 12), kThem(3, 9, 40), kRound(3, 7, 500);
const DtEntityType kPlane(1, 2, 225, 1, 3, 4, 0), kBomb(2, 2, 225, 2, 1, 0, 0);
const double kLoc[3] = {3912345.5, 301234.25, 5012345.75};
const double kVel[3] = {120.5, -3.25, 0.5};

const DtArtPartSpec kParts[] = {{4096, 0, {11}}, {4128, 4096, {13}}, {0, 0, {}}};

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "dis_bench: %s gives a different answer\n", what);
        exit(1);
    }
}

// Nanoseconds per memcpy of `bytes` bytes, measured over enough copies.
double memcpyNs(size_t bytes)
{
    std::vector<uint8_t> src(bytes, 0x5a), dst(bytes);
    const int n = static_cast<int>(std::max<size_t>(1000, (1 << 26) / (bytes + 1)));
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    auto t1 = std::chrono::steady_clock::now();
    check(dst == src, "memcpy");
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

// Times the loop of `op` and puts the memcpy figure of `bytes` beside it.
template <typename Op> void timed(benchmark::State &state, size_t bytes, Op op)
{
    double peer = memcpyNs(bytes);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        op();
    auto t1 = std::chrono::steady_clock::now();
    double ours = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                  static_cast<double>(state.iterations());
    state.counters["memcpy_ns"] = peer;
    state.counters["x_memcpy"] = ours / peer;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void fillEntityState(DtEntityStatePdu &pdu, float turret)
{
    pdu.setId(kUs);
    pdu.setEntityType(kPlane);
    pdu.setGuise(kPlane);
    pdu.setForceId(1);
    pdu.setAlgorithm(DtDrDrmRvw);
    pdu.setLocation(kLoc);
    pdu.setVelocity(kVel);
    DtTaitBryan o;
    o.psi = 1.25;
    o.theta = -0.125;
    o.phi = 0.5;
    pdu.setOrientation(o);
    pdu.setAcceleration(kVel);
    pdu.setRotationalVelocity(kVel);
    pdu.setAppearance(0x18);
    pdu.setMarkingText("FOKKER D7", 1);
    pdu.setCapabilities(3);
    pdu.setArtParamVal(4096, 11, turret, -1);
    pdu.setArtParamVal(4128, 13, -turret, -1);
}

void BM_EncodeEntityState(benchmark::State &state)
{
    DtEntityStatePdu pdu(kParts, nullptr);
    fillEntityState(pdu, 0.5f);
    DtEntityStatePdu again(kParts, nullptr);
    fillEntityState(again, 0.5f);
    check(memcmp(pdu.bytes(), again.bytes(), 176) == 0 && pdu.getLength() == 176, "encoding");
    float turret = 0;
    timed(state, pdu.getLength(), [&] {
        fillEntityState(pdu, turret += 0.25f);
        benchmark::DoNotOptimize(pdu.bytes());
    });
}

void BM_DecodeEntityState(benchmark::State &state)
{
    DtEntityStatePdu src(kParts, nullptr);
    fillEntityState(src, 0.5f);
    std::vector<uint8_t> raw(src.bytes(), src.bytes() + src.getLength());
    auto decode = [&]() {
        DtNetPacket *p = reinterpret_cast<DtNetPacket *>(raw.data());
        DtEntityStatePdu *pdu =
            static_cast<DtEntityStatePdu *>(DtPacketToPdu(p, p, static_cast<unsigned>(raw.size())));
        double sum = pdu->id().entity() + pdu->entityType().country + pdu->guise().kind +
                     pdu->forceId() + pdu->algorithm() + pdu->location()[0] + pdu->velocity()[0] +
                     pdu->orientation().psi + pdu->acceleration()[2] +
                     pdu->rotationalVelocity()[1] + pdu->appearance() + pdu->capabilities() +
                     pdu->markingText()[0] + pdu->markingCharSet();
        float a = 0, b = 0;
        pdu->getArtParamVal(4096, 11, &a);
        pdu->getArtParamVal(4128, 13, &b);
        delete pdu;
        return sum + a + b;
    };
    double want = 12 + 225 + 1 + 1 + 4 + kLoc[0] + kVel[0] + 1.25 + static_cast<float>(kVel[2]) +
                  static_cast<float>(kVel[1]) + 0x18 + 3 + 'F' + 1 + 0.5 - 0.5;
    check(std::fabs(decode() - want) < 1e-6, "decoding");
    timed(state, raw.size(), [&] { benchmark::DoNotOptimize(decode()); });
}

void BM_EncodeFire(benchmark::State &state)
{
    const DtBurstDescriptor burst(kBomb, DtWarheadHighExplosive, DtFuzeContactInstant, 1, 0);
    DtFirePdu pdu;
    DtFirePdu ref(kUs, kThem, kRound, DtEventID(3, 7, 21), kLoc, burst, kVel, 1500);
    double range = 0;
    auto fill = [&](double r) {
        pdu.setAttackerId(kUs);
        pdu.setTargetId(kThem);
        pdu.setMunitionId(kRound);
        pdu.setEventId(DtEventID(3, 7, 21));
        pdu.setLocation(kLoc);
        pdu.setBurst(burst);
        pdu.setVelocity(kVel);
        pdu.setRange(r);
    };
    fill(1500);
    check(memcmp(pdu.bytes(), ref.bytes(), 96) == 0, "fire encoding");
    timed(state, 96, [&] {
        fill(range += 1);
        benchmark::DoNotOptimize(pdu.bytes());
    });
}

void BM_DecodeFire(benchmark::State &state)
{
    const DtBurstDescriptor burst(kBomb, DtWarheadHighExplosive, DtFuzeContactInstant, 1, 0);
    DtFirePdu src(kUs, kThem, kRound, DtEventID(3, 7, 21), kLoc, burst, kVel, 1500);
    std::vector<uint8_t> raw(src.bytes(), src.bytes() + 96);
    auto decode = [&]() {
        DtNetPacket *p = reinterpret_cast<DtNetPacket *>(raw.data());
        DtFirePdu *pdu = static_cast<DtFirePdu *>(DtPacketToPdu(p, p, 96));
        double sum = pdu->attackerId().entity() + pdu->targetId().entity() +
                     pdu->munitionId().entity() + pdu->eventId().eventNum() + pdu->location()[0] +
                     pdu->burst().warhead + pdu->velocity()[0] + pdu->range();
        delete pdu;
        return sum;
    };
    check(std::fabs(decode() - (12 + 40 + 500 + 21 + kLoc[0] + 1000 + kVel[0] + 1500)) < 1e-6,
          "fire decoding");
    timed(state, 96, [&] { benchmark::DoNotOptimize(decode()); });
}

void BM_EncodeDetonation(benchmark::State &state)
{
    const DtBurstDescriptor burst(kBomb, DtWarheadHighExplosive, DtFuzeContactInstant, 1, 0);
    const double hit[3] = {1.5, -0.5, 2.25};
    DtDetonationPdu pdu;
    pdu.setArtParts(kParts);
    DtDetonationPdu ref(kUs, kThem, kRound, DtEventID(3, 7, 21), kVel, kLoc, burst, hit,
                        DtDetResEntityImpact, kParts);
    auto fill = [&](float v) {
        pdu.setAttackerId(kUs);
        pdu.setTargetId(kThem);
        pdu.setMunitionId(kRound);
        pdu.setEventId(DtEventID(3, 7, 21));
        pdu.setVelocity(kVel);
        pdu.setWorldLocation(kLoc);
        pdu.setBurst(burst);
        pdu.setEntityLocation(hit);
        pdu.setResult(DtDetResEntityImpact);
        pdu.setArtParamVal(4096, 11, v);
    };
    fill(0);
    check(pdu.getLength() == ref.getLength() && memcmp(pdu.bytes(), ref.bytes(), 136) == 0,
          "detonation encoding");
    float v = 0;
    timed(state, pdu.getLength(), [&] {
        fill(v += 0.25f);
        benchmark::DoNotOptimize(pdu.bytes());
    });
}

void BM_DecodeDetonation(benchmark::State &state)
{
    const DtBurstDescriptor burst(kBomb, DtWarheadHighExplosive, DtFuzeContactInstant, 1, 0);
    const double hit[3] = {1.5, -0.5, 2.25};
    DtDetonationPdu src(kUs, kThem, kRound, DtEventID(3, 7, 21), kVel, kLoc, burst, hit,
                        DtDetResEntityImpact, kParts);
    src.setArtParamVal(4096, 11, 0.75f);
    std::vector<uint8_t> raw(src.bytes(), src.bytes() + src.getLength());
    auto decode = [&]() {
        DtNetPacket *p = reinterpret_cast<DtNetPacket *>(raw.data());
        DtDetonationPdu *pdu = static_cast<DtDetonationPdu *>(
            DtPacketToPdu(p, p, static_cast<unsigned>(raw.size())));
        float a = 0;
        pdu->getArtParamVal(4096, 11, &a);
        double sum = pdu->attackerId().entity() + pdu->targetId().entity() +
                     pdu->munitionId().entity() + pdu->eventId().eventNum() + pdu->velocity()[0] +
                     pdu->worldLocation()[0] + pdu->burst().fuze + pdu->entityLocation()[0] +
                     pdu->result() + pdu->numArtParams() + a;
        delete pdu;
        return sum;
    };
    check(std::fabs(decode() - (12 + 40 + 500 + 21 + kVel[0] + kLoc[0] + 1100 + 1.5 + 1 + 2 +
                                0.75)) < 1e-6,
          "detonation decoding");
    timed(state, raw.size(), [&] { benchmark::DoNotOptimize(decode()); });
}

// What dead reckoning reads and writes of one entity.
struct Entity {
    double p[3], v[3], a[3];
    double dcm[3][3];
    DtDirectedRotRate rate;
    double pOut[3], vOut[3], dcmOut[3][3];
};

void BM_DeadReckon10000(benchmark::State &state)
{
    const int n = 10000;
    std::vector<Entity> all(n);
    for (int i = 0; i < n; i++) {
        Entity &e = all[i];
        for (int k = 0; k < 3; k++) {
            e.p[k] = 6378137.0 * (k == 0) + i;
            e.v[k] = 100 + k + i % 7;
            e.a[k] = 0.5 * k;
        }
        DtTaitBryan o;
        o.psi = 0.001 * i;
        DtTbToMat(&o, e.dcm);
        const double w[3] = {0, 0, 0.1 + 0.0001 * i};
        e.rate = DtDirectRotRate(w);
    }
    const double dt = 0.05;
    auto reckon = [&]() {
        for (Entity &e : all) {
            DtDeadReckonPosition(dt, DtDrDrmRvw, e.p, e.v, e.a, e.vOut, e.pOut);
            DtDeadReckonOrientation(dt, DtDrDrmRvw, e.dcm, e.rate, e.dcmOut);
        }
    };
    reckon();
    const Entity &e = all[1234];
    check(std::fabs(e.pOut[1] - (e.p[1] + e.v[1] * dt + e.a[1] * dt * dt / 2)) < 1e-9, "reckoning");
    timed(state, sizeof(Entity) * n, [&] {
        reckon();
        benchmark::DoNotOptimize(all.data());
    });
    state.SetItemsProcessed(state.iterations() * n);
}

// The remote-entity table's per-frame pass: time-outs, then every entity
// reckoned (position, orientation) to the simulation time.
void BM_RvaDeadReckonAll10000(benchmark::State &state)
{
    const int n = 10000;
    DtRva table(nullptr, 0);
    table.timeout = 1e9; // the pass checks time-outs; none may fire here
    DtSetSimTime(0);
    for (int i = 0; i < n; i++) {
        DtEntityStatePdu pdu(DtEntityIdentifier(1 + i / 1000, 1 + i % 1000 / 100, i % 100 + 1),
                             kPlane, kPlane, DtDrDrmRvw, 1,
                             static_cast<const DtArtPartSpec *>(nullptr));
        double p[3], v[3], a[3], w[3] = {0, 0, 0.1 + 0.0001 * i};
        for (int k = 0; k < 3; k++) {
            p[k] = 6378137.0 * (k == 0) + i;
            v[k] = 100 + k + i % 7;
            a[k] = 0.5 * k;
        }
        DtTaitBryan o;
        o.psi = 0.001 * i;
        pdu.setLocation(p);
        pdu.setVelocity(v);
        pdu.setAcceleration(a);
        pdu.setOrientation(o);
        pdu.setRotationalVelocity(w);
        table.processEntityState(&pdu);
    }
    check(table.entityList.getCount() == n, "the table");
    double t = 0.05;
    DtSetSimTime(t);
    table.deadReckonAllEntities();
    const DtDraEntity *e = table.lookupEntity(DtEntityIdentifier(2, 3, 35));
    const double *pp = e->lastPdu.location(), *vv = e->lastPdu.velocity(), *aa = e->lastPdu.acceleration();
    check(std::fabs(e->drPosition[1] - (pp[1] + vv[1] * t + aa[1] * t * t / 2)) < 1e-9,
          "table reckoning");
    timed(state, sizeof(Entity) * n, [&] {
        DtSetSimTime(t += 1.0 / 60);
        table.deadReckonAllEntities();
        benchmark::DoNotOptimize(table.first());
    });
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_EncodeEntityState);
BENCHMARK(BM_DecodeEntityState);
BENCHMARK(BM_EncodeFire);
BENCHMARK(BM_DecodeFire);
BENCHMARK(BM_EncodeDetonation);
BENCHMARK(BM_DecodeDetonation);
BENCHMARK(BM_DeadReckon10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RvaDeadReckonAll10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
#ifdef NDEBUG
    benchmark::AddCustomContext("assertions", "off");
#else
    benchmark::AddCustomContext("assertions", "on (not a release build)");
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    DtSetWriter([](int, const char *, size_t) {});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
