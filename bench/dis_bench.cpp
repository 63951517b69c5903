// Encoding and decoding of the main PDUs, each beside a memcpy of the same
// bytes (the least any decoding of them costs, timed as a benchmark of its
// own between page-aligned buffers), and the remote-entity table's
// per-frame dead reckoning of a battle's worth of entities fed through a
// connection, with its mean, 99th percentile and worst frame.
#include "benchreport.h"
#include "dis.h"
#include "distest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <sched.h>
#include <sys/resource.h>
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

// A datagram and the block it is copied to or encoded in, at chosen
// places: a store to the page offset of a load that follows soon after
// stalls the load, which either side could suffer or escape by where the
// allocator happened to put them. The input starts its page, the output
// lies half a page further on in the next. The objects a benchmark keeps
// (a PDU, whose fields are written as a datagram is read, and what a
// reader keeps of it) lie at chosen places in a third page, not wherever
// the stack happens to start.
struct Pages {
    alignas(4096) uint8_t in[4096];
    alignas(4096) uint8_t page[4096];
    uint8_t *const out = page + 2048;
    alignas(4096) uint8_t objects[4096];
};

Pages &pages()
{
    static Pages *p = new Pages;
    return *p;
}

// An object built `at` bytes into the objects' page, destroyed with this.
template <typename T> class Placed {
public:
    template <typename... Args> explicit Placed(size_t at, Args &&...args)
    {
        if (at % alignof(T) || at + sizeof(T) > sizeof pages().objects) {
            fprintf(stderr, "dis_bench: no room for an object at %zu\n", at);
            exit(1);
        }
        object = new (pages().objects + at) T(std::forward<Args>(args)...);
    }
    ~Placed() { object->~T(); }
    Placed(const Placed &) = delete;
    Placed &operator=(const Placed &) = delete;
    T &operator*() const { return *object; }

private:
    T *object;
};

// Where the kept objects lie: clear of the input's first bytes and of the
// output's, and of each other.
const size_t kKeptPdu = 1024, kReaderKeeps = 3072;

// What a publisher sets: its entity's state, which the compiler only
// knows at run time (values it could see would be converted while
// compiling, and encoding timed as stores of constants).
struct EntityInput {
    DtEntityIdentifier id = kUs;
    DtEntityType type = kPlane;
    double location[3] = {kLoc[0], kLoc[1], kLoc[2]};
    double velocity[3] = {kVel[0], kVel[1], kVel[2]};
    DtTaitBryan orientation;
    uint32_t appearance = 0x18;
    const char *marking = "FOKKER D7";

    EntityInput()
    {
        orientation.psi = 1.25;
        orientation.theta = -0.125;
        orientation.phi = 0.5;
    }
};

EntityInput &entityInput()
{
    static EntityInput *in = new EntityInput;
    return *in;
}

void fillEntityState(DtEntityStatePdu &pdu, const EntityInput &in, float turret)
{
    pdu.setId(in.id);
    pdu.setEntityType(in.type);
    pdu.setGuise(in.type);
    pdu.setForceId(1);
    pdu.setAlgorithm(DtDrDrmRvw);
    pdu.setLocation(in.location);
    pdu.setVelocity(in.velocity);
    pdu.setOrientation(in.orientation);
    pdu.setAcceleration(in.velocity);
    pdu.setRotationalVelocity(in.velocity);
    pdu.setAppearance(in.appearance);
    pdu.setMarkingText(in.marking, 1);
    pdu.setCapabilities(3);
    // A sender writes its parts at the indexes its part list recorded.
    pdu.setArtParamVal(0, turret, -1);
    pdu.setArtParamVal(1, -turret, -1);
}

// The bytes of an Entity State PDU with two parts, in the input page.
unsigned entityStateDatagram()
{
    DtEntityStatePdu src(kParts, nullptr);
    fillEntityState(src, entityInput(), 0.5f);
    memcpy(pages().in, src.bytes(), src.getLength());
    return src.getLength();
}

// The peer: the datagram's bytes copied, as a receiver that keeps them.
void copyBytes(benchmark::State &state, unsigned n)
{
    Pages &pg = pages();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pg.in);
        memcpy(pg.out, pg.in, n);
        benchmark::DoNotOptimize(pg.out);
        benchmark::ClobberMemory();
    }
    check(memcmp(pg.out, pg.in, n) == 0, "memcpy");
    state.SetItemsProcessed(state.iterations());
}

void BM_MemcpyEntityState(benchmark::State &state)
{
    copyBytes(state, entityStateDatagram());
}

void BM_EncodeEntityState(benchmark::State &state)
{
    const EntityInput &in = entityInput();
    Placed<DtEntityStatePdu> placed(kKeptPdu, kParts, pages().out);
    DtEntityStatePdu &pdu = *placed;
    fillEntityState(pdu, in, 0.5f);
    DtEntityStatePdu again(kParts, nullptr);
    fillEntityState(again, in, 0.5f);
    check(pdu.getLength() == 176 && memcmp(pdu.bytes(), again.bytes(), 176) == 0, "encoding");
    float turret = 0;
    for (auto _ : state) {
        fillEntityState(pdu, in, turret += 0.25f);
        benchmark::DoNotOptimize(pdu.bytes());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// A receiver's look at a decoded Entity State PDU: every getter, each of
// which converts its whole field (a vector all three elements) into the
// PDU's cache, and one element of each kept.
struct EntityStateLook {
    int entity, country, kind, force, algorithm, charSet;
    double location, velocity, psi, acceleration, angular;
    uint32_t appearance, capabilities;
    char marking[12];
    float part[2];

    void read(const DtEntityStatePdu &pdu)
    {
        entity = pdu.id().entity();
        country = pdu.entityType().country;
        kind = pdu.guise().kind;
        force = pdu.forceId();
        algorithm = pdu.algorithm();
        location = pdu.location()[0];
        velocity = pdu.velocity()[0];
        psi = pdu.orientation().psi;
        acceleration = pdu.acceleration()[2];
        angular = pdu.rotationalVelocity()[1];
        appearance = pdu.appearance();
        capabilities = pdu.capabilities();
        memcpy(marking, pdu.markingText(), sizeof marking);
        charSet = pdu.markingCharSet();
        pdu.getArtParamVal(0, &part[0]);
        pdu.getArtParamVal(1, &part[1]);
    }
    double sum() const
    {
        return entity + country + kind + force + algorithm + location + velocity + psi +
               acceleration + angular + appearance + capabilities + marking[0] + charSet +
               part[0] + part[1];
    }
};

// Decoding as the receive path does it: the factory's checks into a PDU
// kept from one datagram to the next, then every field read.
void BM_DecodeEntityState(benchmark::State &state)
{
    const unsigned n = entityStateDatagram();
    DtNetPacket *p = reinterpret_cast<DtNetPacket *>(pages().in);
    Placed<DtEntityStatePdu> placed(kKeptPdu);
    DtEntityStatePdu &pdu = *placed;
    check(DtPacketToPdu(p, p, n, &pdu) == &pdu, "decoding into a kept PDU");
    Placed<EntityStateLook> look(kReaderKeeps);
    EntityStateLook &f = *look;
    f.read(pdu);
    double want = 12 + 225 + 1 + 1 + 4 + kLoc[0] + kVel[0] + 1.25 + static_cast<float>(kVel[2]) +
                  static_cast<float>(kVel[1]) + 0x18 + 3 + 'F' + 1 + 0.5 - 0.5;
    check(std::fabs(f.sum() - want) < 1e-6 && !strcmp(f.marking, "FOKKER D7"), "decoding");
    for (auto _ : state) {
        benchmark::DoNotOptimize(DtPacketToPdu(p, p, n, &pdu));
        f.read(pdu);
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

const DtBurstDescriptor &burst()
{
    static const DtBurstDescriptor b(kBomb, DtWarheadHighExplosive, DtFuzeContactInstant, 1, 0);
    return b;
}

unsigned fireDatagram()
{
    DtFirePdu src(kUs, kThem, kRound, DtEventID(3, 7, 21), kLoc, burst(), kVel, 1500);
    memcpy(pages().in, src.bytes(), src.getLength());
    return src.getLength();
}

void BM_MemcpyFire(benchmark::State &state)
{
    copyBytes(state, fireDatagram());
}

void BM_EncodeFire(benchmark::State &state)
{
    Placed<DtFirePdu> placed(kKeptPdu, pages().out);
    DtFirePdu &pdu = *placed;
    DtFirePdu ref(kUs, kThem, kRound, DtEventID(3, 7, 21), kLoc, burst(), kVel, 1500);
    auto fill = [&](double r) {
        pdu.setAttackerId(kUs);
        pdu.setTargetId(kThem);
        pdu.setMunitionId(kRound);
        pdu.setEventId(DtEventID(3, 7, 21));
        pdu.setLocation(kLoc);
        pdu.setBurst(burst());
        pdu.setVelocity(kVel);
        pdu.setRange(r);
    };
    fill(1500);
    check(memcmp(pdu.bytes(), ref.bytes(), 96) == 0, "fire encoding");
    double range = 0;
    for (auto _ : state) {
        fill(range += 1);
        benchmark::DoNotOptimize(pdu.bytes());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Use> void readFire(const DtFirePdu &pdu, Use use)
{
    use(pdu.attackerId().entity());
    use(pdu.targetId().entity());
    use(pdu.munitionId().entity());
    use(pdu.eventId().eventNum());
    use(pdu.location()[0]);
    use(pdu.burst().warhead);
    use(pdu.velocity()[0]);
    use(pdu.range());
}

void BM_DecodeFire(benchmark::State &state)
{
    const unsigned n = fireDatagram();
    DtNetPacket *p = reinterpret_cast<DtNetPacket *>(pages().in);
    Placed<DtFirePdu> placed(kKeptPdu);
    DtFirePdu &pdu = *placed;
    check(DtPacketToPdu(p, p, n, &pdu) == &pdu, "decoding into a kept PDU");
    double sum = 0;
    readFire(pdu, [&](double v) { sum += v; });
    check(std::fabs(sum - (12 + 40 + 500 + 21 + kLoc[0] + 1000 + kVel[0] + 1500)) < 1e-6,
          "fire decoding");
    for (auto _ : state) {
        benchmark::DoNotOptimize(DtPacketToPdu(p, p, n, &pdu));
        readFire(pdu, [](auto v) { benchmark::DoNotOptimize(v); });
    }
    state.SetItemsProcessed(state.iterations());
}

// Dead reckoning of a battle: 10000 remote entities of two articulated
// parts with four parameters each (azimuth and elevation with their rates),
// rotating and accelerating (algorithm 4), their positions smoothed onto
// each new PDU's track. They reach the table as datagrams through an
// exercise connection, so the entities, their parts and their PDU copies
// are allocated as a station's receive path allocates them, and PDUs keep
// arriving: before every frame a slice of the entities sends a new one.
const int kEntities = 10000;
const int kSlices = 150; // every entity sends once every 150 frames
const DtArtPartSpec kTurret[] = {{4096, 0, {11, 12, 13, 14}},
                                 {4128, 4096, {11, 12, 13, 14}},
                                 {0, 0, {}}};

class SmoothedEntity : public DtDraEntity {
public:
    using DtDraEntity::DtDraEntity;
    int DtSmoothEntityPosition() override { return 1; }
};

class SmoothingTable : public DtRva {
public:
    using DtRva::DtRva;
    DtDraEntity *newDraEntity(DtEntityStatePdu *pdu) override
    {
        made++;
        return new SmoothedEntity(this, pdu);
    }
    int made = 0;
};

struct Battle {
    distest::MemSocket sock;
    DtExerciseConn conn{&sock, 1, 9, 9};
    SmoothingTable table{&conn, 0};
    DtEntityStatePdu pdu{DtEntityIdentifier(), kPlane, kPlane, DtDrDrmRvw, 1, kTurret};
    double now = 0;

    Battle()
    {
        pdu.bytes()[1] = 1;
        table.maxEntities = kEntities;
    }

    // Entity i's PDU at time t: on a track of its own, its turret turning.
    void send(int i, double t)
    {
        double p[3], v[3], a[3], w[3] = {0, 0, 0.05 + 0.00001 * i};
        for (int k = 0; k < 3; k++) {
            v[k] = 100 + k + i % 7;
            a[k] = 0.25 * k;
            // A little off the track the last PDU announced, so that the
            // smoothing has work to do.
            p[k] = 6378137.0 * (k == 0) + 10 * i + v[k] * t + a[k] * t * t / 2 + (i % 3) * 0.5;
        }
        pdu.setId(DtEntityIdentifier(1 + i / 1000, 1 + i % 1000 / 100, i % 100 + 1));
        pdu.setLocation(p);
        pdu.setVelocity(v);
        pdu.setAcceleration(a);
        DtTaitBryan o;
        o.psi = 0.001 * i + w[2] * t;
        pdu.setOrientation(o);
        pdu.setRotationalVelocity(w);
        for (int k = 0; k < 8; k++)
            pdu.setArtParamVal(k, static_cast<float>(k % 2 ? 0.1 * (k + 1) : 0.01 * i + t), -1);
        sock.push(pdu);
    }

    void frame(double t)
    {
        now = t;
        DtSetSimTime(t);
    }
};

// Every timed frame of every run: its wall-clock time, the thread's CPU
// time in it, and what the kernel says happened to the thread meanwhile.
// On a shared machine a frame's wall time may include time the thread
// spent waiting for a processor; and where the kernel does not account
// interrupt time apart (CONFIG_IRQ_TIME_ACCOUNTING unset, as on these
// machines), the interrupts and deferred kernel work that happen to land
// on the thread's processor are charged to its CPU time too, as system
// time, though the thread made no system call and took no page fault.
struct Frame {
    double wallMs, cpuMs, userMs, systemMs;
    long faults, switches, preemptions;
    int cpu; // the processor the frame began on; -1 when it ended on another
};
std::vector<Frame> frames;

double threadCpuSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double millis(const struct timeval &tv)
{
    return tv.tv_sec * 1e3 + tv.tv_usec * 1e-3;
}

void BM_DeadReckonBattle(benchmark::State &state)
{
    Battle b;
    // Two PDUs each, a frame apart, start the smoothing of every entity.
    for (double t : {0.0, 1.0 / 60}) {
        b.frame(t);
        for (int i = 0; i < kEntities; i++)
            b.send(i, t);
        b.conn.drainInput(-1.0, 100);
        b.table.deadReckonAllEntities();
    }
    check(b.table.entityList.getCount() == kEntities, "the table");

    // Before anything is timed, one entity against the functions that
    // define its state: parts and orientation exactly, position on the
    // track it is being smoothed onto.
    b.frame(0.5);
    b.table.deadReckonAllEntities();
    const DtDraEntity *e = b.table.lookupEntity(DtEntityIdentifier(3, 5, 67));
    check(e && e->smoothing, "smoothing");
    const double dt = b.now - e->lastUpdateTime;
    for (int n = 1; n <= e->numParts; n++) {
        DtArtPart *part = e->getArtPartFromPartNum(n);
        for (int p = part->firstValidParamType(); p; p = part->nextValidParamType(p)) {
            float v = 0;
            part->getVal(p, &v);
            check(v == DtGetEstimatedParamValue(const_cast<DtEntityStatePdu *>(&e->lastPdu),
                                                part->partType, p, dt),
                  "articulated parts");
        }
    }
    double dcm[3][3];
    DtDeadReckonOrientation(dt, e->drAlgorithm, e->pduDcm, e->rotRate, dcm);
    check(memcmp(dcm, e->drDcm, sizeof dcm) == 0, "orientation");
    double track[3], vel[3];
    DtDeadReckonPosition(dt, e->drAlgorithm, e->lastPdu.location(), e->lastPdu.velocity(),
                         e->lastPdu.acceleration(), vel, track);
    check(std::sqrt(DtDistSqr(track, e->drPosition)) < 2.0, "smoothed position");

    std::vector<double> ms;
    int slice = 0;
    double t = b.now;
    for (auto _ : state) {
        t += 1.0 / 60;
        for (int i = slice; i < kEntities; i += kSlices)
            b.send(i, t);
        slice = (slice + 1) % kSlices;
        b.conn.drainInput(-1.0, 100);
        b.frame(t);
        struct rusage r0, r1;
        getrusage(RUSAGE_THREAD, &r0);
        const int cpu = sched_getcpu();
        const double c0 = threadCpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        b.table.deadReckonAllEntities();
        auto t1 = std::chrono::steady_clock::now();
        const double c1 = threadCpuSeconds();
        const int cpuAfter = sched_getcpu();
        getrusage(RUSAGE_THREAD, &r1);
        double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        ms.push_back(s * 1e3);
        frames.push_back({s * 1e3, (c1 - c0) * 1e3, millis(r1.ru_utime) - millis(r0.ru_utime),
                          millis(r1.ru_stime) - millis(r0.ru_stime),
                          (r1.ru_minflt - r0.ru_minflt) + (r1.ru_majflt - r0.ru_majflt),
                          (r1.ru_nvcsw - r0.ru_nvcsw) + (r1.ru_nivcsw - r0.ru_nivcsw),
                          r1.ru_nivcsw - r0.ru_nivcsw, cpu == cpuAfter ? cpu : -1});
    }
    // No entity timed out (and none came back): the frames freed nothing,
    // and the table never gave memory back.
    check(b.table.entityList.getCount() == kEntities && b.table.made == kEntities,
          "the table after the frames");
    std::sort(ms.begin(), ms.end());
    state.counters["p99_ms"] = ms.empty() ? 0 : ms[ms.size() * 99 / 100];
    state.counters["worst_ms"] = ms.empty() ? 0 : ms.back();
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void printFrame(const char *what, const Frame &f)
{
    printf("  %s: %.3f ms; CPU %.3f ms (user %.1f, system %.1f by the kernel's ticks), %ld page "
           "faults, %ld switches (%ld preempted), processor %d\n",
           what, f.wallMs, f.cpuMs, f.userMs, f.systemMs, f.faults, f.switches, f.preemptions,
           f.cpu);
}

// The frames' mean and tail; the worst frame by wall-clock time and the one
// with the most CPU time, with what happened to the thread in each; and the
// worst of the frames the thread ran through undisturbed (on one processor,
// no switch, no system time, no page fault), whose wall time beyond its CPU
// time is time the host kept the virtual processor.
void reportFrames()
{
    std::vector<double> wall;
    double sum = 0;
    int switched = 0, faulted = 0;
    for (const Frame &f : frames) {
        wall.push_back(f.wallMs);
        sum += f.wallMs;
        switched += f.switches > 0;
        faulted += f.faults > 0;
    }
    std::sort(wall.begin(), wall.end());
    auto byWall = [](const Frame &a, const Frame &b) { return a.wallMs < b.wallMs; };
    auto byCpu = [](const Frame &a, const Frame &b) { return a.cpuMs < b.cpuMs; };
    std::vector<Frame> clean;
    for (const Frame &f : frames)
        if (f.switches == 0 && f.systemMs == 0 && f.faults == 0 && f.cpu >= 0)
            clean.push_back(f);
    printf("Dead reckoning of %d entities (2 parts of 4 parameters, smoothing on), %zu frames: "
           "%.3f ms a frame, 99%% within %.3f ms, worst %.3f ms; %d frames switched out, %d with "
           "page faults\n",
           kEntities, frames.size(), sum / frames.size(), wall[wall.size() * 99 / 100],
           wall.back(), switched, faulted);
    printFrame("worst frame", *std::max_element(frames.begin(), frames.end(), byWall));
    printFrame("most CPU time", *std::max_element(frames.begin(), frames.end(), byCpu));
    if (!clean.empty())
        printFrame("worst undisturbed", *std::max_element(clean.begin(), clean.end(), byWall));
}

BENCHMARK(BM_MemcpyEntityState);
BENCHMARK(BM_EncodeEntityState);
BENCHMARK(BM_DecodeEntityState);
BENCHMARK(BM_MemcpyFire);
BENCHMARK(BM_EncodeFire);
BENCHMARK(BM_DecodeFire);
BENCHMARK(BM_DeadReckonBattle)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    DtSetWriter([](int, const char *, size_t) {});
    DtTimeInit();
    int r = pfbench::run(argc, argv,
                         {{"Entity State encode (x memcpy)", "BM_EncodeEntityState",
                           "BM_MemcpyEntityState"},
                          {"Entity State decode (x memcpy)", "BM_DecodeEntityState",
                           "BM_MemcpyEntityState"},
                          {"Fire encode (x memcpy)", "BM_EncodeFire", "BM_MemcpyFire"},
                          {"Fire decode (x memcpy)", "BM_DecodeFire", "BM_MemcpyFire"}});
    if (!frames.empty())
        reportFrames();
    return r;
}
