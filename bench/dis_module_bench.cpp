// What each DIS entity costs the module per frame: coordinate conversion
// beside PROJ's topocentric conversion of the same points (agreeing to
// 1 cm first), a receiving module's updateDis beside the library's dead
// reckoning alone, and draining malformed datagrams beside a bare
// recvmmsg loop.
#include "benchreport.h"

#include "arena.h"
#include "arenas.h"
#include "dis.h"
#include "dbm.h"
#include "disappmap.h"
#include "disinbentity.h"
#include "disinbmap.h"
#include "dismain.h"
#include "disrva.h"
#include "distest.h"
#include "distest_plane.h"
#include "ksdataset.h"
#include "ksentities.h"
#include "kskernel.h"
#include "object.h"
#include "pfscene.h"
#include "player.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Each conversion check and each timed conversion run covers this many points; `px`, `py` and `pz`
// hold this many values, and `out` holds six times as many.
constexpr int kPoints = 10000;

// `peer` reads only the first three of each six, so PROJ never sees the angles.
std::vector<double> dbPos;  // x, y, z, heading, pitch, roll per entity
std::vector<double> disPos; // geocentric x, y, z per entity (PROJ's answers for dbPos)
// Nine doubles per entity, copied row by row from the 3×3 matrix `DtEuler_to_Body2Ref` fills;
// `toDbMat` views each nine as `double[3][3]`.
std::vector<double> rot;    // a body-to-DIS matrix per entity
// Only slots 0 to 2 of each six are compared with PROJ; `toDisAngles` also writes psi into slot 3.
std::vector<double> out;    // our answers, 6 per entity
// PROJ transforms these in place, and every `peer` call overwrites them, so `setUp` copies its
// first results into `disPos` before any check runs.
std::vector<double> px, py, pz;
// Topocentric transform built in `setUp` from the database origin; it is used for both the
// accuracy checks and the timed PROJ runs.
PJ *pj;

// Gathers x, y and z into three separate arrays: from `dbPos` (stride 6) for `PJ_INV`, or from
// `disPos` (stride 3) for `PJ_FWD`. It then converts them in place with one `proj_trans_generic`
// call, with no time coordinate. Forward goes from geocentric to topocentric, and inverse goes
// back.
void peer(PJ_DIRECTION dir)
{
    px.resize(kPoints);
    py.resize(kPoints);
    pz.resize(kPoints);
    for (int i = 0; i < kPoints; i++) {
        const double *src = dir == PJ_INV ? &dbPos[6 * i] : &disPos[3 * i];
        px[i] = src[0];
        py[i] = src[1];
        pz[i] = src[2];
    }
    // Each array has a stride of one double and holds `kPoints` values.
    proj_trans_generic(pj, dir, px.data(), sizeof(double), kPoints, py.data(), sizeof(double), kPoints, pz.data(),
                       sizeof(double), kPoints, nullptr, 0, 0);
}

// Converts each geocentric point in `disPos` into the database frame, writing into that entity's
// six-slot stretch of `out`.
void toDbPos()
{
    for (int i = 0; i < kPoints; i++)
        gDis->getKestraPos(&disPos[3 * i], &out[6 * i]);
}

void toDbMat()
{
    // The matrix overload takes the body-to-DIS rotation as well; the cast lets nine consecutive
    // doubles be read as three rows of three.
    for (int i = 0; i < kPoints; i++)
        gDis->getKestraPos(&disPos[3 * i], reinterpret_cast<const double(*)[3]>(&rot[9 * i]), &out[6 * i]);
}

// Converts each database point in `dbPos` to geocentric, writing into `out` at the same six-slot
// stride.
void toDisPos()
{
    for (int i = 0; i < kPoints; i++)
        gDis->getDisPos(&dbPos[6 * i], &out[6 * i]);
}

// The overload that also fills a `DtTaitBryan`. Psi is kept in slot 3, so the angle output is
// written somewhere; the PROJ check ignores that slot.
void toDisAngles()
{
    DtTaitBryan tb;
    for (int i = 0; i < kPoints; i++) {
        gDis->getDisPos(&dbPos[6 * i], &out[6 * i], &tb);
        out[6 * i + 3] = tb.psi;
    }
}

// Runs one of our conversions and then PROJ in the matching direction. It returns the largest
// absolute difference in metres on any axis of any point. For example, our x of 100.004 against
// PROJ's 100.001 gives 0.003, which is within the 1 cm bound that `setUp` demands.
double worstAgainstPeer(void (*fn)(), PJ_DIRECTION dir)
{
    fn();
    peer(dir);
    double worst = 0;
    for (int i = 0; i < kPoints; i++) {
        worst = std::max(worst, std::fabs(out[6 * i] - px[i]));
        worst = std::max(worst, std::fabs(out[6 * i + 1] - py[i]));
        worst = std::max(worst, std::fabs(out[6 * i + 2] - pz[i]));
    }
    return worst;
}

// ------------------------------------------------ a receiving module

constexpr int kInbound = 1000;
// Four timed chunks of `kChunk`. Because `makeMalformed` picks the kind by `i % 4`, there are
// 2,500 of each kind.
constexpr int kMalformed = 10000;
// Filled in chunks the socket's receive buffer holds whole.
constexpr int kChunk = 2500;

// The template every remote entity is copied from, and its mapping.
void addTemplate()
{
    // `addTemplate` must run before any Entity State arrives, since received entities are copied
    // from this.
    disEntity *templ = distest::planeTemplate("bench_plane");
    // The mapping's entity is set to the template; `copyFootprint` later reads it back through
    // `inbMappings[0]`.
    gDis->addInboundMapping(0, 1, 2, 0, 0, 0, 0, 0, "bench_plane")->entity = templ;
}

// 1,000 entities within 10 km, each moving at 1 m/s, received and placed
// for more frames than they are smoothed over. False when a player is not
// where its entity is.
bool receiveEntities()
{
    // `gDis->socket` is a `MemSocket` only because `setUp` installs that factory before
    // `configureDis`; `push` queues a PDU for `updateDis` to read.
    auto *sock = static_cast<distest::MemSocket *>(gDis->socket);
    // A fixed seed gives the same 1,000 entities on every run.
    std::mt19937_64 rng(47);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < kInbound; i++) {
        // Up to 10 km each way horizontally, at heights from 100 m to 900 m.
        const double db[3] = {10000.0 * unit(rng), 10000.0 * unit(rng), 500.0 + 400.0 * unit(rng)};
        const double dbVel[3] = {unit(rng), unit(rng), 0.0};
        double at[3], v[3];
        gDis->getDisPos(db, at);
        gDis->getDisVec(dbVel, v);
        // The velocity is scaled to unit length in the DIS frame, so every entity moves at exactly
        // 1 m/s.
        const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double &c : v)
            c /= norm;
        // Ids run from 1 to 1,000 under site 1, application 2, with FPW dead reckoning, so the
        // velocity alone predicts the position.
        sock->push(distest::entityState(DtEntityIdentifier(1, 2, static_cast<uint16_t>(i + 1)), at, v, DtDrDrmFpw));
    }
    // Made within the module's time budget, a few hundred a frame.
    for (int frame = 0; frame < 20 || (frame < 1000 && !sock->incoming.empty()); frame++)
        gDis->updateDis();
    // Fails unless the module has made its remote-entity table and holds exactly one entry per PDU
    // sent.
    if (!gDis->rva || gDis->rva->entityList.getCount() != kInbound)
        return false;
    // Nothing times out while timed.
    gDis->rva->timeout = 1e9;
    // One more frame after the timeout is raised, so each player is placed for the current time
    // before the comparison.
    gDis->updateDis();
    double worst = 0;
    // Each player's database position is compared with its entity's dead-reckoned DIS position
    // converted the same way; only x, y and z count.
    for (int i = 0; i < gDis->inbEntities.getNum(); i++) {
        disInbEntity *e = static_cast<disInbEntity *>(gDis->inbEntities[i]);
        double want[3], got[6];
        gDis->getKestraPos(e->drPosition, want);
        // `scratchPos` is the module's own buffer, used here only to read the player's position
        // back.
        ksGetPos(e->inbPlayer->plyr, gDis->scratchPos);
        ksGetPosVecD(gDis->scratchPos, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]);
        for (int k = 0; k < 3; k++)
            worst = std::max(worst, std::fabs(got[k] - want[k]));
    }
    // Ten frames behind at 1 m/s, and the frames are short.
    printf("updateDis: %d received entities, players at most %.3g m from their dead-reckoned place\n",
           gDis->inbEntities.getNum(), worst);
    // With 10 smoothing frames at 1 m/s, a player trails its entity by under 1 m as long as frames
    // are shorter than 0.1 s.
    return gDis->inbEntities.getNum() == kInbound && worst < 1.0;
}

// 144 bytes per entity, the size of an Entity State PDU with no articulation parameters. The bytes
// stay zero: `BM_StateMemcpy` only measures copying them.
std::vector<uint8_t> esRecords(kInbound * 144), esCopy(kInbound * 144);

// The malformed datagrams: too short, a wrong version, a header length
// past the datagram, and Entity States whose location is not a number
// (refused only after the whole record is read).
std::vector<std::vector<uint8_t>> malformed;

// Starts from one well-formed Entity State and spoils a copy of it in one of four ways, chosen by
// `i % 4`. For example, i = 6 gives the header-length case.
void makeMalformed()
{
    // Geocentric metres, used only to build a valid PDU to spoil.
    const double at[3] = {4102234.4, 214989.0, 4862789.0};
    const DtEntityStatePdu es = distest::entityState(DtEntityIdentifier(9, 9, 9), at);
    const std::vector<uint8_t> good(es.bytes(), es.bytes() + es.getLength());
    for (int i = 0; i < kMalformed; i++) {
        std::vector<uint8_t> d = good;
        switch (i % 4) {
        case 0:
            // Eight bytes is shorter than the 12-byte PDU header.
            d.resize(8);
            break;
        case 1:
            // Byte 0 is the protocol version.
            d[0] = 2;
            break;
        case 2:
            // Byte 8 is the high byte of the big-endian PDU length at bytes 8 and 9, so the length
            // claims more than the datagram holds.
            d[8] = 0x10; // 4096 bytes
            break;
        default: {
            // A NaN goes into the location's x coordinate at byte 48, most significant byte first,
            // as DIS orders its fields.
            const double nan = std::nan("");
            uint64_t bits;
            memcpy(&bits, &nan, sizeof bits);
            for (int k = 0; k < 8; k++)
                d[48 + k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
        }
        }
        malformed.push_back(d);
    }
}

// Port 0 leaves the socket unbound here, and callers bind it themselves. A 4 MiB receive buffer
// lets a whole chunk of 2,500 datagrams wait unread.
int udpSocket(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (port && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    const int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return fd;
}

// Reads back the port the kernel gave a socket bound to port 0.
int portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// `sender` stays unbound, and its first `sendmmsg` gives it an ephemeral port; the module's socket
// and connection are created once in `setUpReceiving`.
int sender = -1, bareFd = -1, barePort = 0, modulePort = 0;
DtNetSocket *moduleSocket = nullptr;
DtExerciseConn *moduleConn = nullptr;

// Datagrams [from, from + n) of the set to a loopback port.
void sendChunk(int port, int from, int n)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Each datagram gets one header and one iovec pointing into `malformed`, so those vectors must
    // not change while the call runs.
    std::vector<mmsghdr> msgs(static_cast<size_t>(n));
    std::vector<iovec> iov(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        std::vector<uint8_t> &d = malformed[static_cast<size_t>(from + i)];
        iov[i] = {d.data(), d.size()};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = sizeof to;
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    // `sendmmsg` may send fewer than asked, so the loop resumes at the first unsent one. On an
    // error or zero it gives up, and the unsent datagrams show up later as lost.
    for (int sent = 0; sent < n;) {
        const int r = sendmmsg(sender, msgs.data() + sent, static_cast<unsigned>(n - sent), 0);
        if (r <= 0)
            break;
        sent += r;
    }
}

// The module's way: passes of 100 within a quarter frame, frame after
// frame, until the chunk is read. Answers the datagrams refused.
unsigned long moduleDrain(int n)
{
    // Every datagram in the set is malformed, so a chunk is fully read once refusals have grown by
    // `n` since this call began.
    const unsigned long before = DtPacketRefusals();
    while (DtPacketRefusals() - before < static_cast<unsigned long>(n))
        if (moduleConn->drainInput(gDis->drainBudget(), 100) == 0 && DtPacketRefusals() - before < static_cast<unsigned long>(n)) {
            // The kernel has nothing more: some were lost.
            break;
        }
    // Less than `n` when datagrams never reached the socket.
    return DtPacketRefusals() - before;
}

// What the socket can give at most: recvmmsg in batches of 64.
int bareDrain(int n)
{
    // Kept across calls; 64 buffers of 2,000 bytes each.
    static std::vector<std::vector<uint8_t>> bufs(64, std::vector<uint8_t>(2000));
    mmsghdr msgs[64];
    iovec iov[64];
    int got = 0;
    while (got < n) {
        // The headers are rebuilt on every pass because `recvmmsg` writes into them.
        for (int i = 0; i < 64; i++) {
            iov[i] = {bufs[i].data(), bufs[i].size()};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        // `MSG_DONTWAIT` makes an empty socket return at once, which ends the loop with `got`
        // short of `n`.
        const int r = recvmmsg(bareFd, msgs, 64, MSG_DONTWAIT, nullptr);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

// Builds the malformed set and both receivers, then drains one chunk each way untimed. It succeeds
// only if every datagram was read by both.
bool setUpReceiving()
{
    makeMalformed();
    sender = udpSocket(0);
    bareFd = udpSocket(0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback, port 0: the kernel picks the port, and `portOf` reads it.
    if (bind(bareFd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        return false;
    barePort = portOf(bareFd);
    // The probe learns a free port and closes, so `DtNetSocket` can bind that port itself.
    const int probe = udpSocket(0);
    bind(probe, reinterpret_cast<sockaddr *>(&any), sizeof any);
    modulePort = portOf(probe);
    close(probe);
    moduleSocket = new DtNetSocket(modulePort, 1);
    moduleSocket->DtBecomeNonBlocking();
    moduleConn = new DtExerciseConn(moduleSocket, 1, 1, 3);
    // Anything written through `DtSetWriter` is discarded, so refusing thousands of datagrams
    // prints nothing.
    DtSetWriter([](int, const char *, size_t) {});
    // Both ways read every datagram of a chunk.
    sendChunk(modulePort, 0, kChunk);
    sendChunk(barePort, 0, kChunk);
    // Both chunks are already queued on their own sockets, so the order of draining does not
    // matter.
    const unsigned long refused = moduleDrain(kChunk);
    const int read = bareDrain(kChunk);
    printf("drain: the module refused %lu of %d malformed datagrams, recvmmsg read %d\n", refused, kChunk, read);
    return refused == static_cast<unsigned long>(kChunk) && read == kChunk;
}

// Initialises the kernel, sets the database origin and starts DIS with an in-memory socket. It
// then checks the conversions against PROJ and, only if they agree, checks receiving and draining;
// `main` times nothing unless all of this passes.
bool setUp()
{
    // Room for the crowds' copies beside the first thousand.
    pfSharedArenaSize(size_t{1} << 30);
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksDbm::initClass();
    ksDbm *dbm = ksNewDbm();
    double ox, oy, oz;
    // The database origin is at 50°N, 3°E, height 0. The PROJ pipeline below uses the same
    // geocentric origin, so both measure from one point.
    ksDbm::WGS84toXYZ(50.0, 3.0, 0.0, &ox, &oy, &oz);
    dbm->setOrigin(ox, oy, oz);
    dbm->setProp(KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    if (ksInitDIS() != 0)
        return false;
    _ksConfigMinSys();
    addTemplate();
    // The factory ignores its arguments, so the module never touches the network; entity traffic
    // comes only from `MemSocket::push`.
    disSetSocketFactory([](int, uint32_t, unsigned char, int) -> DtSocket * { return new distest::MemSocket; });
    gDis->site = 1;
    gDis->host = 3;
    gDis->smoothMode = 1;
    // Ten smoothing frames is the lag `receiveEntities` allows for, and it sets how many warm-up
    // frames `crowd` runs.
    gDis->smoothFrames = 10;
    gDis->filter.enabled = 0;
    gDis->scene = nullptr;
    gDis->state = 2;
    gDis->configureDis();
    char text[512];
    // `%.17g` prints each origin coordinate so it reads back as the same double.
    snprintf(text, sizeof text, "+proj=topocentric +R=6378137 +X_0=%.17g +Y_0=%.17g +Z_0=%.17g", ox, oy, oz);
    pj = proj_create(proj_context_create(), text);
    if (!pj)
        return false;

    // A fixed seed, different from the one `receiveEntities` uses.
    std::mt19937_64 rng(46);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 360.0);
    for (int i = 0; i < kPoints; i++) {
        // x and y lie within ±10 km and z between 0 and 2,000 m. Heading and roll span 0–360° and
        // pitch ±80°.
        dbPos.insert(dbPos.end(), {10000.0 * unit(rng), 10000.0 * unit(rng), 1000.0 * (unit(rng) + 1.0),
                                   angle(rng), 80.0 * unit(rng), angle(rng)});
        DtTaitBryan tb;
        tb.psi = angle(rng) * M_PI / 180;
        // Radians; pitch stays within ±80°, away from the Euler singularity at ±90°.
        tb.theta = 80.0 * unit(rng) * M_PI / 180;
        tb.phi = angle(rng) * M_PI / 180;
        double m[3][3];
        DtEuler_to_Body2Ref(&tb, m);
        rot.insert(rot.end(), &m[0][0], &m[0][0] + 9);
    }
    out.resize(6 * kPoints);
    // The DIS positions are PROJ's for the database ones.
    peer(PJ_INV);
    for (int i = 0; i < kPoints; i++)
        disPos.insert(disPos.end(), {px[i], py[i], pz[i]});

    struct Check {
        const char *name;
        void (*fn)();
        PJ_DIRECTION dir;
    };
    // Each conversion is paired with the PROJ direction that yields the same frame: `PJ_FWD` for
    // DIS to database, `PJ_INV` for database to DIS.
    const Check checks[] = {{"getKestraPos (position)", toDbPos, PJ_FWD},
                            {"getKestraPos (matrix)", toDbMat, PJ_FWD},
                            {"getDisPos (position)", toDisPos, PJ_INV},
                            {"getDisPos (six values)", toDisAngles, PJ_INV}};
    bool ok = true;
    for (const Check &c : checks) {
        const double worst = worstAgainstPeer(c.fn, c.dir);
        printf("%s: largest difference from PROJ %.3g m\n", c.name, worst);
        // 0.01 m is the 1 cm agreement required before anything is timed.
        ok = ok && worst < 0.01;
    }
    // `&&` short-circuits: the receiving checks run only after all four conversions agree.
    return ok && receiveEntities() && setUpReceiving();
}

// ------------------------------------------------ crowds of received entities

// Tables of their own beside the module's, each made once: the module's
// table is set aside while one is timed. Nothing arrives while timing, so
// the tables need no connection.
enum CrowdKind { kMoving, kAtRest };

// Cached by (n, kind), so each crowd is built once no matter how many benchmark runs ask for it.
disRva *crowd(int n, CrowdKind kind)
{
    static std::map<std::pair<int, int>, disRva *> made;
    disRva *&table = made[{n, kind}];
    if (table)
        return table;
    table = new disRva(nullptr);
    table->timeout = 1e9;
    // The map entry already exists here, so the first crowd gets site 11, the next 12, and so on;
    // the crowds' entity ids never coincide.
    const uint16_t site = static_cast<uint16_t>(10 + made.size());
    // The seed depends on both arguments: 1,000 moving gives 2000, and 1,000 at rest gives 2001.
    std::mt19937_64 rng(static_cast<uint64_t>(n) * 2 + kind);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(-M_PI, M_PI);
    // Simulation time is set to the real clock, as the timed dead-reckoning loops do each
    // iteration.
    DtSetSimTime(DtAbsRealTime());
    for (int i = 0; i < n; i++) {
        // Within 50 km and up to 10 km high, at up to 300 m/s, turning at
        // up to 0.2 rad/s about any axis.
        const double db[3] = {50000.0 * unit(rng), 50000.0 * unit(rng), 5000.0 * (unit(rng) + 1.0)};
        // Up to 300 m/s horizontally and 20 m/s vertically, in database axes before conversion.
        const double dbVel[3] = {300.0 * unit(rng), 300.0 * unit(rng), 20.0 * unit(rng)};
        double at[3], v[3];
        gDis->getDisPos(db, at);
        gDis->getDisVec(dbVel, v);
        // Moving entities get a velocity and RVW dead reckoning; entities at rest get no velocity
        // and static dead reckoning.
        DtEntityStatePdu pdu = distest::entityState(DtEntityIdentifier(site, 1, static_cast<uint16_t>(i + 1)), at,
                                                    kind == kMoving ? v : nullptr,
                                                    kind == kMoving ? DtDrDrmRvw : DtDrStatic);
        DtTaitBryan o;
        o.psi = angle(rng);
        // Halving keeps theta within ±π/2.
        o.theta = angle(rng) / 2;
        o.phi = angle(rng);
        pdu.setOrientation(o);
        if (kind == kMoving) {
            const double w[3] = {0.2 * unit(rng), 0.2 * unit(rng), 0.2 * unit(rng)};
            pdu.setRotationalVelocity(w);
        }
        // PDUs go straight into the table, not through the socket.
        table->processEntityState(&pdu);
    }
    // Past the smoothing's first frames.
    disRva *own = gDis->rva;
    // `updateDis` works on `gDis->rva`, so the crowd is swapped in for 2 × `smoothFrames` = 20
    // frames, and the module's table is then put back.
    gDis->rva = table;
    for (int frame = 0; frame < 2 * gDis->smoothFrames; frame++)
        gDis->updateDis();
    gDis->rva = own;
    // A short count is reported as the arena running out.
    if (table->entityList.getCount() != n) {
        fprintf(stderr, "dis_module_bench: %d of %d entities made (arena full?)\n", table->entityList.getCount(), n);
        return nullptr;
    }
    return table;
}

// Times whole module frames over a crowd, swapping the crowd in around the loop. Items are
// entities per frame.
void BM_UpdateDisCrowd(benchmark::State &state, CrowdKind kind)
{
    const int n = static_cast<int>(state.range(0));
    disRva *table = crowd(n, kind);
    if (!table) {
        state.SkipWithError("the crowd does not fit");
        return;
    }
    disRva *own = gDis->rva;
    gDis->rva = table;
    for (auto _ : state)
        gDis->updateDis();
    gDis->rva = own;
    state.SetItemsProcessed(state.iterations() * n);
}

// Times the library's dead reckoning alone, straight on the table with no swap. Advancing
// simulation time each iteration gives it fresh time to reckon to.
void BM_DeadReckonCrowd(benchmark::State &state, CrowdKind kind)
{
    const int n = static_cast<int>(state.range(0));
    disRva *table = crowd(n, kind);
    if (!table) {
        state.SkipWithError("the crowd does not fit");
        return;
    }
    for (auto _ : state) {
        DtSetSimTime(DtAbsRealTime());
        table->deadReckonAllEntities();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// `BENCHMARK` registers plain functions, so each crowd kind gets a thin wrapper.
void BM_UpdateDisMoving(benchmark::State &s) { BM_UpdateDisCrowd(s, kMoving); }
void BM_DeadReckonMoving(benchmark::State &s) { BM_DeadReckonCrowd(s, kMoving); }
void BM_UpdateDisAtRest(benchmark::State &s) { BM_UpdateDisCrowd(s, kAtRest); }
void BM_DeadReckonAtRest(benchmark::State &s) { BM_DeadReckonCrowd(s, kAtRest); }

// The registered names with their `/arg` suffix must match the names `main` passes to
// `pfbench::run`.
BENCHMARK(BM_UpdateDisMoving)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeadReckonMoving)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateDisAtRest)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeadReckonAtRest)->Arg(1000)->Unit(benchmark::kMicrosecond);

// `DoNotOptimize` and `ClobberMemory` make the writes to `out` count, so the conversion loop
// cannot be dropped.
template <void (*Fn)()> void timeOurs(benchmark::State &state)
{
    for (auto _ : state) {
        Fn();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Includes `peer`'s gathering into `px`, `py` and `pz`, not only the PROJ call.
void timePeer(benchmark::State &state, PJ_DIRECTION dir)
{
    for (auto _ : state) {
        peer(dir);
        benchmark::DoNotOptimize(pz.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_KestraPos(benchmark::State &s) { timeOurs<toDbPos>(s); }
void BM_KestraPosMatrix(benchmark::State &s) { timeOurs<toDbMat>(s); }
void BM_ProjToDb(benchmark::State &s) { timePeer(s, PJ_FWD); }
void BM_DisPos(benchmark::State &s) { timeOurs<toDisPos>(s); }
void BM_DisPosAngles(benchmark::State &s) { timeOurs<toDisAngles>(s); }
void BM_ProjToDis(benchmark::State &s) { timePeer(s, PJ_INV); }

// Runs on the module's own table of 1,000 entities from `receiveEntities`, whose timeout was
// raised so none expire while timed.
void BM_UpdateDis(benchmark::State &state)
{
    for (auto _ : state)
        gDis->updateDis();
    state.SetItemsProcessed(state.iterations() * kInbound);
}

// The library's share of `BM_UpdateDis`: dead reckoning of the same 1,000 entities.
void BM_DeadReckonAll(benchmark::State &state)
{
    for (auto _ : state) {
        DtSetSimTime(DtAbsRealTime());
        gDis->rva->deadReckonAllEntities();
    }
    state.SetItemsProcessed(state.iterations() * kInbound);
}

// A floor for comparison: copying 1,000 Entity State records' worth of bytes, 144,000 in all.
void BM_StateMemcpy(benchmark::State &state)
{
    for (auto _ : state) {
        memcpy(esCopy.data(), esRecords.data(), esRecords.size());
        benchmark::DoNotOptimize(esCopy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInbound);
}

// Chunks are sent with the clock stopped, and read with it running.
template <typename Drain> void timeDrain(benchmark::State &state, int port, Drain drain)
{
    // Each iteration sends and reads all 10,000 datagrams as four chunks of 2,500, so no chunk
    // overflows the receive buffer.
    for (auto _ : state) {
        long got = 0;
        for (int from = 0; from < kMalformed; from += kChunk) {
            state.PauseTiming();
            sendChunk(port, from, kChunk);
            state.ResumeTiming();
            got += static_cast<long>(drain(kChunk));
        }
        // Any shortfall means lost datagrams, which would make the timing meaningless, so the run
        // is marked and stopped.
        if (got != kMalformed) {
            state.SkipWithError("datagrams were lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMalformed);
}

// The module is measured by refusals and `recvmmsg` by datagrams read; both count to 10,000 per
// iteration.
void BM_DrainMalformed(benchmark::State &state) { timeDrain(state, modulePort, moduleDrain); }
void BM_RecvmmsgMalformed(benchmark::State &state) { timeDrain(state, barePort, bareDrain); }

BENCHMARK(BM_UpdateDis)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeadReckonAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrainMalformed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecvmmsgMalformed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KestraPos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KestraPosMatrix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjToDb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisPos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisPosAngles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjToDis)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------ what a copy costs
//
// Shared arena and heap bytes in use before and after a receiving module
// makes N more remote entities into copies (1,000, then 10,000), and
// where a copy's bytes go: its object (the template's tree cloned, with
// its parts), its player, and the entity with its maps and smoothing.

size_t arenaInUse()
{
    // Zero when there is no shared arena.
    plArena *a = static_cast<plArena *>(ksGetSharedArena());
    return a ? plArenaSize(a) - plArenaBytesFree(a) : 0;
}

size_t heapInUse()
{
    // glibc's count of bytes in allocated chunks; blocks malloc gets straight from `mmap` are
    // counted elsewhere.
    return mallinfo2().uordblks;
}

// Average bytes per item, measured separately for the shared arena and the heap.
struct Footprint {
    double arena = 0, heap = 0;
};

// Takes the growth across `make` divided by `n`. For example, arena use rising from 1,000,000 to
// 3,000,000 over 1,000 items gives 2,000 bytes each.
template <typename Make> Footprint perItem(int n, Make make)
{
    const size_t a0 = arenaInUse(), h0 = heapInUse();
    make();
    return {static_cast<double>(arenaInUse() - a0) / n, static_cast<double>(heapInUse() - h0) / n};
}

// The template's object copied as a received entity's is (no configured
// entity of its own), `n` times; deleted again by the caller.
std::vector<ksObject *> objectCopies(ksObject *templ, int n)
{
    // The entity class function is removed while copying, so copies are bare objects with no
    // entity of their own. It is added back afterwards, leaving class setup as it was.
    std::vector<ksObject *> copies;
    ksDelClassFunc(KS_OBJECT_CLASS, KS_INIT_CLASS_FUNC, disEntity::newEntity);
    for (int i = 0; i < n; i++)
        copies.push_back(ksNewObjCopy(templ));
    ksAddClassFunc(KS_OBJECT_CLASS, KS_INIT_CLASS_FUNC, disEntity::newEntity, nullptr);
    return copies;
}

bool copyFootprint()
{
    auto *sock = static_cast<distest::MemSocket *>(gDis->socket);
    // A huge timeout keeps copies alive through the frames needed to make them all.
    gDis->rva->timeout = 1e9;
    // Serials carry across both rounds, 1 to 1,000 and then 1,001 to 11,000, so no id repeats.
    uint16_t serial = 0;
    for (const int n : {1000, 10000}) {
        const int held = gDis->rva->entityList.getCount();
        std::vector<DtEntityIdentifier> ids;
        const Footprint all = perItem(n, [&] {
            // Every copy sits at the same geocentric point; only the count matters here.
            const double at[3] = {4102234.4, 214989.0, 4862789.0};
            for (int i = 0; i < n; i++) {
                ids.emplace_back(7, 7, ++serial);
                sock->push(distest::entityState(ids.back(), at));
            }
            // The loop stops once the `MemSocket` is empty or after 10,000 frames.
            for (int frame = 0; frame < 10000 && !sock->incoming.empty(); frame++)
                gDis->updateDis();
        });
        if (gDis->rva->entityList.getCount() != held + n) {
            printf("copies: %d of %d made\n", gDis->rva->entityList.getCount() - held, n);
            return false;
        }
        printf("copies: %d made, %.0f arena bytes a copy, %.0f heap bytes a copy\n", n, all.arena, all.heap);
        // The copies are removed after measuring, so the second round starts from the same held
        // count.
        for (const DtEntityIdentifier &id : ids)
            gDis->rva->removeAndDelete(gDis->rva->lookupEntity(id), nullptr);
    }

    // Where a copy's bytes go, over 1,000 of each part.
    const int n = 1000;
    // The template `addTemplate` attached to the first inbound mapping.
    disEntity *templ = static_cast<disInbMap *>(gDis->inbMappings[0])->entity;
    std::vector<ksObject *> objects;
    const Footprint object = perItem(n, [&] { objects = objectCopies(templ->entityObject, n); });
    std::vector<ksPlayer *> players;
    // Players are measured on top of the objects just copied, giving one player per object.
    const Footprint player = perItem(n, [&] {
        for (ksObject *o : objects) {
            players.push_back(ksNewPlyr());
            ksAddPlyrObj(players.back(), o);
        }
    });
    // Players are deleted before the objects they hold.
    for (ksPlayer *p : players)
        ksDelete(p);
    for (ksObject *o : objects)
        ksDelete(o);
    // The entity and its smoothing are sizes, not measurements: `smoothFrames` × six doubles,
    // which at 10 frames is 480 bytes.
    printf("copies: the object %.0f arena bytes (%.0f heap), its player %.0f (%.0f heap), the entity record %zu, "
           "its smoothing buffers %zu\n",
           object.arena, object.heap, player.arena, player.heap, sizeof(disInbEntity),
           static_cast<size_t>(gDis->smoothFrames) * sizeof(double[6]));
    return true;
}

} // namespace

// Runs every check and the footprint report before timing, and exits with 1 if either fails.
// `pfbench::run` then takes each row as a title, the benchmark measured and the one it is compared
// against.
int main(int argc, char **argv)
{
    if (!setUp()) {
        fprintf(stderr, "dis_module_bench: the conversions and PROJ disagree; nothing timed\n");
        return 1;
    }
    if (!copyFootprint()) {
        fprintf(stderr, "dis_module_bench: received entities were not all made into copies\n");
        return 1;
    }
    return pfbench::run(argc, argv,
                        {{"DIS to database, position (10k)", "BM_KestraPos", "BM_ProjToDb"},
                         {"DIS to database, matrix (10k)", "BM_KestraPosMatrix", "BM_ProjToDb"},
                         {"database to DIS, position (10k)", "BM_DisPos", "BM_ProjToDis"},
                         {"database to DIS, six values (10k)", "BM_DisPosAngles", "BM_ProjToDis"},
                         {"updateDis, 1,000 received, beside dead reckoning", "BM_UpdateDis", "BM_DeadReckonAll"},
                         {"updateDis, 1,000 received, beside memcpy", "BM_UpdateDis", "BM_StateMemcpy"},
                         {"updateDis, 1,000 moving, beside dead reckoning", "BM_UpdateDisMoving/1000",
                          "BM_DeadReckonMoving/1000"},
                         {"updateDis, 10,000 moving, beside dead reckoning", "BM_UpdateDisMoving/10000",
                          "BM_DeadReckonMoving/10000"},
                         {"updateDis, 1,000 at rest, beside dead reckoning", "BM_UpdateDisAtRest/1000",
                          "BM_DeadReckonAtRest/1000"},
                         {"drain 10,000 malformed, beside recvmmsg", "BM_DrainMalformed", "BM_RecvmmsgMalformed"}});
}
