// Floods a DIS port with datagrams that a receiver must refuse, of every
// cause at random, at a fixed rate, to show that it keeps its frame and
// accounts for every one; or, with --entities, well-formed Entity States of
// many circling aircraft. Only destinations in 127.0.0.0/8 are taken.
#include "monoclock.h"
#include "dis.h"
#include "options.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds each datagram in one of two ways. Maker picks one of kCauses causes uniformly and either
// damages a copy of a well-formed template or fills random bytes. Crowd fills its single reused
// Entity State PDU for entity n modulo the count, at the datagram's scheduled time. main checks
// the options, accepts only a destination whose first octet is 127, and sends llround(rate ×
// seconds) datagrams, the nth due at start + n / rate on the monotonic clock. Each send is counted
// under its cause, as an entity state, or as failed, and the counts are printed with the elapsed
// time.
enum Cause { kShort, kLong, kVersion, kHeader, kRecord, kCounts, kNonFinite, kCauses };
const char *const kCauseNames[kCauses] = {"short", "long", "version", "header", "record", "counts", "nonfinite"};

// Copies exactly getLength bytes of the PDU, so the result can be changed without touching the
// PDU.
std::vector<uint8_t> bytesOf(const DtPdu &pdu)
{
    std::vector<uint8_t> b(pdu.bytes(), pdu.bytes() + pdu.getLength());
    b[1] = 1; // the exercise, though the checks come before it is looked at
    return b;
}

// Writes a 16-bit length into bytes 8 and 9, high byte first. For example, 300 becomes 0x01, 0x2C;
// higher bits are dropped.
void putLength(std::vector<uint8_t> &b, size_t length)
{
    b[8] = static_cast<uint8_t>(length >> 8);
    b[9] = static_cast<uint8_t>(length);
}

// Well-formed records the causes start from.
struct Templates {
    std::vector<uint8_t> state, fire, detonation;
    // Each template is built once from fixed identifiers and a zero velocity, and every damaged
    // datagram starts from a copy of one of them.
    Templates()
    {
        const DtEntityIdentifier id(9, 9, 9), none(0, 0, 0);
        const DtEntityType plane(1, 2, 225, 1, 1, 0, 0);
        DtEntityStatePdu es(id, plane, plane, DtDrDrmFpw, 1, nullptr);
        state = bytesOf(es);
        const double where[3] = {4102234.4, 214989.0, 4862789.0}, v[3] = {0, 0, 0};
        const DtBurstDescriptor burst(plane, DtWarheadHighExplosive, DtFuzeContactInstant, 1, 1);
        DtFirePdu f(id, none, none, DtEventID(9, 9, 1), where, burst, v, 100);
        fire = bytesOf(f);
        DtDetonationPdu d(id, none, none, DtEventID(9, 9, 1), v, where, burst, v, DtDetResGroundImpact, nullptr);
        detonation = bytesOf(d);
    }
};

class Maker {
public:
    explicit Maker(unsigned seed) : rng_(seed) {}

    // Assigning from anyTemplate or t_ copies into b, so the damage never reaches the templates.
    // An out-of-range cause returns an empty vector.
    std::vector<uint8_t> make(Cause cause)
    {
        std::vector<uint8_t> b;
        switch (cause) {
        case kShort:
            // 0 to 11 bytes, all shorter than the 12-byte DIS PDU header. Byte 0 is set only when
            // there is one.
            b.resize(pick(0, 11));
            fill(b);
            if (b.size() > 0)
                b[0] = 3;
            break;
        case kLong:
            // 2001 to 4000 random bytes with bytes 0 and 2 set and a length field that matches, so
            // the size is what stands out.
            b.resize(pick(2001, 4000));
            fill(b);
            b[0] = 3;
            b[2] = 1;
            putLength(b, b.size() & 0xffff);
            break;
        case kVersion:
            b = anyTemplate();
            // The loop repeats until the first byte differs from DtProtocolVersion, so the cause
            // is never a valid version by chance.
            do
                b[0] = static_cast<uint8_t>(pick(0, 255));
            while (b[0] == DtProtocolVersion);
            break;
        case kHeader:
            b = anyTemplate();
            // The length is either 0..11 or from one past the real size up to 65535; either way it
            // disagrees with the bytes sent.
            putLength(b, pick(0, 1) ? pick(0, 11) : pick(b.size() + 1, 65535));
            break;
        case kRecord: {
            b = anyTemplate();
            // Cuts the PDU to between 12 bytes and one byte short of whole, and makes the length
            // match, so the header agrees while the body is incomplete.
            b.resize(pick(12, b.size() - 1));
            putLength(b, b.size());
            break;
        }
        case kCounts:
            // Entity State: 16 bytes a record after the fixed 144.
            b = t_.state;
            // Byte 19 gets 1..255 while the template's length stays the same. At 16 bytes a
            // record, a value of 3 would need 48 bytes past the fixed 144 that are not there.
            b[19] = static_cast<uint8_t>(pick(1, 255));
            break;
        case kNonFinite: {
            b = t_.state;
            const double bad = pick(0, 1) ? std::nan("") : INFINITY;
            uint64_t bits;
            memcpy(&bits, &bad, sizeof bits);
            // The NaN or infinity is written at offset 48, 56 or 64, most significant byte first.
            const size_t at = 48 + 8 * pick(0, 2);
            for (int i = 0; i < 8; i++)
                b[at + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
            break;
        }
        default:
            break;
        }
        return b;
    }
    // Each of the seven causes is equally likely.
    Cause cause() { return static_cast<Cause>(pick(0, kCauses - 1)); }

private:
    // Both ends are inclusive, as uniform_int_distribution's are.
    size_t pick(size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng_); }
    void fill(std::vector<uint8_t> &b)
    {
        for (uint8_t &c : b)
            c = static_cast<uint8_t>(rng_());
    }
    const std::vector<uint8_t> &anyTemplate()
    {
        switch (pick(0, 2)) {
        case 0:
            return t_.state;
        case 1:
            return t_.fire;
        default:
            return t_.detonation;
        }
    }

    std::mt19937 rng_;
    Templates t_;
};

int usage()
{
    fprintf(stderr, "usage: dis_flood --port N [--to ADDR] [--rate R] [--seconds S] [--seed N]\n"
                    "       dis_flood --port N --entities K [--every S] [--to ADDR] [--seconds S] [--seed N]\n");
    return 2;
}

// The aircraft of --entities: the centre of each one's circle, its
// radius, angular speed and starting angle; geocentric metres.
class Crowd {
public:
    // The circles lie in the tangent plane at 50°N 3°E, 1000 m up on WGS84; east and north are
    // that point's unit vectors. Centres fall within ±3000 m, and rate = ±speed / radius in
    // radians per second, with the sign choosing the direction. For example, a radius of 400 and a
    // speed of 40 give 0.1 rad/s, one lap in about 63 s.
    explicit Crowd(int count, unsigned seed) : planes_(static_cast<size_t>(count))
    {
        const double lat = 50.0 * M_PI / 180.0, lon = 3.0 * M_PI / 180.0;
        initWGS84();
        geodetic_to_geocentric(lat, lon, 1000.0, &origin_[0], &origin_[1], &origin_[2]);
        const double east[3] = {-std::sin(lon), std::cos(lon), 0.0},
                     north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
        for (int k = 0; k < 3; k++) {
            east_[k] = east[k];
            north_[k] = north[k];
        }
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(-1.0, 1.0), radius(200.0, 500.0), speed(20.0, 60.0),
            turn(0.0, 2.0 * M_PI);
        for (Plane &p : planes_) {
            p.e = 3000.0 * unit(rng);
            p.n = 3000.0 * unit(rng);
            p.radius = radius(rng);
            p.rate = (unit(rng) < 0 ? -1.0 : 1.0) * speed(rng) / p.radius;
            p.phase = turn(rng);
        }
    }

    // Entity i's state `t` seconds after the start.
    const DtEntityStatePdu &state(int i, double t)
    {
        const Plane &p = planes_[static_cast<size_t>(i)];
        const double a = p.phase + p.rate * t, e = p.e + p.radius * std::cos(a), n = p.n + p.radius * std::sin(a),
                     ve = -p.radius * p.rate * std::sin(a), vn = p.radius * p.rate * std::cos(a);
        double where[3], velocity[3];
        for (int k = 0; k < 3; k++) {
            where[k] = origin_[k] + e * east_[k] + n * north_[k];
            velocity[k] = ve * east_[k] + vn * north_[k];
        }
        pdu_.setId(DtEntityIdentifier(9, 9, static_cast<uint16_t>(i + 1)));
        pdu_.setLocation(where);
        pdu_.setVelocity(velocity);
        return pdu_;
    }

private:
    struct Plane {
        double e, n, radius, rate, phase;
    };
    std::vector<Plane> planes_;
    double origin_[3], east_[3], north_[3];
    // Reused for every entity; state changes only its id, location and velocity.
    DtEntityStatePdu pdu_{DtEntityIdentifier(9, 9, 1), DtEntityType(1, 2, 225, 1, 1, 0, 0),
                          DtEntityType(1, 2, 225, 1, 1, 0, 0), DtDrDrmFpw, 2, nullptr};
};

double now()
{
    // The monotonic clock in seconds, so the schedule ignores wall-clock changes.
    return static_cast<double>(plMonotonicNs()) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    double rate = 10000, seconds = 1;
    unsigned seed = 1;
    int entities = 0;
    double every = 2.0;
    bool rateGiven = false;
    const char *to = "127.255.255.255";
    const char *const me = "dis_flood";
    for (int i = 1; i < argc; i++) {
        bool ok = true;
        if (!strcmp(argv[i], "--port"))
            ok = plOptInt(me, argc, argv, &i, 1, 65535, &port);
        else if (!strcmp(argv[i], "--to"))
            ok = (to = plOptText(me, argc, argv, &i)) != nullptr;
        else if (!strcmp(argv[i], "--rate"))
            ok = plOptReal(me, argc, argv, &i, 0.001, 1e7, &rate), rateGiven = true;
        // Entity numbers are 16 bits, 0 and 65535 being no entity and all.
        else if (!strcmp(argv[i], "--entities"))
            ok = plOptInt(me, argc, argv, &i, 1, 65534, &entities);
        else if (!strcmp(argv[i], "--every"))
            ok = plOptReal(me, argc, argv, &i, 0.001, 86400, &every);
        else if (!strcmp(argv[i], "--seconds"))
            ok = plOptReal(me, argc, argv, &i, 0.001, 86400, &seconds);
        else if (!strcmp(argv[i], "--seed")) {
            long v = 0;
            // With no value after --seed, nullptr goes to plOptParseInt. The range 0..0xffffffff
            // fits in unsigned.
            ok = plOptParseInt(me, "--seed", i + 1 < argc ? argv[++i] : nullptr, 0, 0xffffffffL, &v);
            seed = static_cast<unsigned>(v);
        } else
            return usage();
        if (!ok)
            return 2;
    }
    // --port is required, and --rate cannot be combined with --entities, because the entity count
    // sets the rate.
    if (port == 0 || (entities != 0 && rateGiven))
        return usage();
    // Each entity is sent once every `every` seconds. For example, 100 entities every 2 s give 50
    // datagrams a second.
    if (entities != 0)
        rate = entities / every;
    sockaddr_in dest = {};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, to, &dest.sin_addr) != 1) {
        fprintf(stderr, "dis_flood: not an IPv4 address: %s\n", to);
        return 2;
    }
    // A flood never leaves the machine.
    if ((ntohl(dest.sin_addr.s_addr) >> 24) != 127) {
        fprintf(stderr, "dis_flood: refusing %s: only loopback addresses (127.0.0.0/8) are flooded\n", to);
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        perror("dis_flood: socket");
        return 1;
    }

    Maker maker(seed);
    Crowd *crowd = entities > 0 ? new Crowd(entities, seed) : nullptr;
    unsigned long sent[kCauses] = {}, states = 0, failed = 0;
    // With the defaults this is llround(10000 * 1) = 10000 datagrams.
    const unsigned long total = static_cast<unsigned long>(std::llround(rate * seconds));
    const double start = now();
    for (unsigned long n = 0; n < total; n++) {
        // On schedule: datagram n leaves at start + n / rate.
        const double due = start + n / rate, wait = due - now();
        // Sleeps only when the datagram is more than 0.5 ms early. A late sender sends at once
        // until it is back on schedule, so the average rate is kept.
        if (wait > 0.0005) {
            const timespec t = {static_cast<time_t>(wait), static_cast<long>((wait - std::floor(wait)) * 1e9)};
            nanosleep(&t, nullptr);
        }
        Cause c = kShort;
        std::vector<uint8_t> b;
        if (crowd) {
            // Entities go round in turn, 0, 1, …, entities-1, then 0 again, each placed at its
            // scheduled time rather than the send time.
            b = bytesOf(crowd->state(static_cast<int>(n % static_cast<unsigned long>(entities)), due - start));
        } else {
            c = maker.cause();
            b = maker.make(c);
        }
        ssize_t r;
        // A send interrupted by a signal is retried. Any other error, or a short send, counts as
        // failed.
        do
            r = sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&dest), sizeof dest);
        while (r < 0 && errno == EINTR);
        if (r != static_cast<ssize_t>(b.size()))
            failed++;
        else if (crowd)
            states++;
        else
            sent[c]++;
    }
    close(fd);
    // The sent total counts only successful sends, so it plus failed equals total.
    unsigned long sum = states;
    if (crowd) {
        printf("entities %d\n", entities);
        delete crowd;
    } else {
        for (int c = 0; c < kCauses; c++) {
            printf("%s %lu\n", kCauseNames[c], sent[c]);
            sum += sent[c];
        }
    }
    printf("sent %lu\n", sum);
    if (failed)
        printf("failed %lu\n", failed);
    printf("seconds %.3f\n", now() - start);
    return 0;
}
