// The checker: starts the framework with the modules the game starts
// (effects, DIS, audio) and the sound client, defines and configures from
// the game's ADF, and looks up every name the game looks up, as the game
// does, without any game code. A miss is one line on the error stream. The
// check runs in a forked child leading its own process group, since the
// framework and the sound client start once a process and end it.
#include "names.h"
#include "world.h"
#include "zarvodata.h"

#include "dtsocket.h"
#include "flight.h"
#include "isect.h"
#include "ksaudio.h"
#include "ksdis.h"
#include "ksdlist.h"
#include "ksentities.h"
#include "ksenv.h"
#include "ksfx.h"
#include "kskernel.h"
#include "kspfmisc.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "path.h"
#include "pfscene.h"
#include "player.h"
#include "texman.h"
#include "tn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the child hands its parent besides the lines: a line starting with
// this byte carries the times.
constexpr char kTimesMark = '\x01';

// One lap at least this long; a bunker this near its track point.
constexpr double kMinLap = 10300, kBunkerNear = 10;
// The ground under a start: level within this, at its height within this.
constexpr double kLevelDegrees = 1, kHeightWithin = 0.5;

class Report {
public:
    explicit Report(int fd) : fd_(fd) {}

    void miss(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[1024];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        put(std::string(line) + "\n");
        misses_++;
    }
    void put(const std::string &s) const
    {
        for (size_t done = 0; done < s.size();) {
            const ssize_t n = write(fd_, s.data() + done, s.size() - done);
            if (n <= 0 && errno != EINTR)
                return;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    int misses() const { return misses_; }

private:
    int fd_;
    int misses_ = 0;
};

const char *kindName(int type)
{
    switch (type) {
    case KSPART_DCS: return "DCS";
    case KSPART_SWITCH: return "switch";
    case KSPART_SEQUENCE: return "sequence";
    case KSPART_GROUP: return "group";
    case KSPART_SCS: return "SCS";
    case KSPART_LOD: return "LOD";
    case KSPART_GEODE: return "geode";
    default: return "node";
    }
}

std::string nameOf(const void *obj)
{
    char buf[KS_NAME_SIZE] = "";
    if (obj)
        ksGetName(obj, buf);
    return buf;
}

// The file's path on the search path; empty when it is not there.
std::string found(const std::string &file)
{
    char path[4096] = "";
    return ksFindFile(file.c_str(), path, R_OK) ? path : "";
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ------------------------------------------------------------ objects and parts

void checkObjects(Report &r)
{
    for (const zdObject &o : zdObjects()) {
        ksObject *obj = ksFindObj(o.name.c_str());
        // The framework drops an object whose model did not load: say why.
        if (!obj || !ksGetObjPfNode(obj)) {
            const std::string file = o.name + ".flt", path = found(file);
            pfNode *model = path.empty() ? nullptr : _ksLoadFlt(path.c_str(), nullptr);
            if (path.empty())
                r.miss("missing model file \"models/%s\" of object \"%s\"", file.c_str(), o.name.c_str());
            else if (!model)
                r.miss("unreadable model file \"%s\" of object \"%s\"", path.c_str(), o.name.c_str());
            else
                r.miss("missing object \"%s\"", o.name.c_str());
            if (model)
                pfDelete(model);
            continue;
        }
        for (const zdPart &p : o.parts) {
            ksPart *part = ksFindPartOccurance(obj, p.name.c_str(), 1);
            if (!part) {
                r.miss("missing part \"%s\" (%s) in object \"%s\"", p.name.c_str(), kindName(p.type), o.name.c_str());
                continue;
            }
            const int type = static_cast<int>(ksGetProp(part, KSPART_TYPE));
            if (type != p.type)
                r.miss("part \"%s\" in object \"%s\" is a %s, not a %s", p.name.c_str(), o.name.c_str(),
                       kindName(type), kindName(p.type));
        }
    }
}

// ------------------------------------------------------------ framework names

void checkFramework(Report &r)
{
    ksWindow *win = ksFindWin("Main");
    if (!win)
        r.miss("missing window \"Main\"");
    else if (ksGetProp(win, KS_WIN_INPUT) != 1.0f)
        r.miss("window \"Main\" takes no input");
    for (const char *c : zdChannels)
        if (!ksFindChan(c))
            r.miss("missing channel \"%s\"", c);
    for (const char *o : zdObservers)
        if (!ksFindObserv(o))
            r.miss("missing observer \"%s\"", o);
    for (const char *s : zdScenes)
        if (!ksFindScene(s))
            r.miss("missing scene \"%s\"", s);
    for (const char *e : zdEnvs)
        if (!ksFindEnv(e))
            r.miss("missing environment \"%s\"", e);
    if (!ksFindGfx(zdGfx))
        r.miss("missing graphics state \"%s\"", zdGfx);
    else if (ksGetGfx(0) != ksFindGfx(zdGfx))
        r.miss("graphics state \"%s\" is not the first", zdGfx);
    if (!ksFindPlyr(zdPlayer))
        r.miss("missing player \"%s\"", zdPlayer);
    const struct {
        const char *name;
        int method;
    } isectors[] = {{zdHotIsector, KSIS_ZPR}, {zdLosIsector, KSIS_LOS}};
    for (const auto &is : isectors) {
        ksIsector *i = ksFindIsect(is.name);
        if (!i)
            r.miss("missing isector \"%s\"", is.name);
        else if (static_cast<int>(ksGetProp(i, KSIS_METHOD)) != is.method)
            r.miss("isector \"%s\" has method %d, not %d", is.name, static_cast<int>(ksGetProp(i, KSIS_METHOD)),
                   is.method);
        else if (ksGetIsectClass(i) == 0)
            r.miss("isector \"%s\" has no class mask: it hits nothing", is.name);
    }
    for (const std::string &fx : zdPropEffects()) {
        ksFx *f = ksFindFx(fx.c_str());
        if (!f)
            r.miss("missing effect \"%s\"", fx.c_str());
        else if (static_cast<int>(ksGetProp(f, KSFX_TYPE)) != 5)
            r.miss("effect \"%s\" is of type %d, not 5 (blades)", fx.c_str(), static_cast<int>(ksGetProp(f, KSFX_TYPE)));
    }
    // The DIS module's bank: a tracer, then three bursts.
    const int disTypes[4] = {KSFX_TRACER, KSFX_FLASH, KSFX_EXPLOSION, KSFX_FLAK};
    for (int i = 0; i < 4; i++) {
        ksFx *f = ksFindFx(zdDisEffects[i]);
        if (!f)
            r.miss("missing effect \"%s\"", zdDisEffects[i]);
        else if (static_cast<int>(ksGetProp(f, KSFX_TYPE)) != disTypes[i])
            r.miss("effect \"%s\" is of type %d, not %d", zdDisEffects[i], static_cast<int>(ksGetProp(f, KSFX_TYPE)),
                   disTypes[i]);
    }
    // The intro pages are opened by path from the run folder.
    for (const std::string &page : zdPages()) {
        const std::string file = "../data/visual_data/img/" + page + ".rgb";
        if (access(file.c_str(), R_OK) != 0)
            r.miss("missing page \"%s\" (%s)", page.c_str(), file.c_str());
    }
    if (found("Mistr.of").empty())
        r.miss("missing font \"Mistr\" (fonts/Mistr.of)");
}

// ------------------------------------------------------------ sounds

void checkSounds(Report &r)
{
    if (!tnFindScene("MainScene"))
        r.miss("missing sound scene \"MainScene\"");
    void *obs = tnFindObs("MainObserver");
    if (!obs)
        r.miss("missing sound observer \"MainObserver\"");
    else if (tnGetObsNumChan(obs) < 1)
        r.miss("sound observer \"MainObserver\" has no tnChannel");
    for (const zdSound &s : zdSounds()) {
        s_tnSound *snd = tnFindSnd(s.name.c_str());
        if (!snd) {
            r.miss("missing sound \"%s\"", s.name.c_str());
            continue;
        }
        const std::string file = s.name + ".aiff";
        void *wave = tnGetSndWave(snd);
        if (!wave)
            wave = tnFindWav(file.c_str());
        if (!wave) {
            wave = tnNewWav();
            tnName(wave, file.c_str());
        }
        char path[4096];
        if (tnFindFile(file.c_str(), path, R_OK) != 0) {
            r.miss("missing wave \"sounds/%s\" of sound \"%s\"", file.c_str(), s.name.c_str());
            continue;
        }
        if (tnLoadWav(wave) != 0) {
            r.miss("unreadable wave \"sounds/%s\" of sound \"%s\"", file.c_str(), s.name.c_str());
            continue;
        }
        const int loop = static_cast<int>(tnGetProp(wave, 4));
        if (loop != (s.loops ? 1 : 0))
            r.miss("wave \"sounds/%s\" of sound \"%s\" has loop type %d, not %d (%s)", file.c_str(), s.name.c_str(),
                   loop, s.loops ? 1 : 0, s.loops ? "a forward sustain loop" : "a one-shot");
    }
}

// ------------------------------------------------------------ paths and the track

// A point of the track: the distance the follower reports, and where.
struct TrackPoint {
    double along;
    float pos[3];
};

// Follows the train's path over one lap, in steps of about a unit, until
// it comes back to its start; empty, with the reason told, when it does
// not.
std::vector<TrackPoint> walkTrack(Report &r, ksPath *path)
{
    std::vector<TrackPoint> track;
    float pos[3], hpr[3], start[3] = {0, 0, 0};
    bool left = false;
    double last = -1;
    int still = 0;
    for (long call = 0; call < 20000000; call++) {
        // Steps of at most a unit at any speed the path sets.
        const float speed = ksGetPathSpeed(path);
        const float dt = speed > 1.0f ? 1.0f / speed : 1.0f;
        const double along = ksFollowPath(path, dt, pos, hpr);
        if (track.empty())
            memcpy(start, pos, sizeof start);
        track.push_back({along, {pos[0], pos[1], pos[2]}});
        const double away = std::hypot(pos[0] - start[0], pos[1] - start[1]);
        if (away > 50)
            left = true;
        if (left && away < 2) {
            if (along < kMinLap)
                r.miss("path \"trainPath\" is a lap of %.0f units, not %.0f at least", along, kMinLap);
            return track;
        }
        if (along > 6 * kMinLap) {
            r.miss("path \"trainPath\" does not come back to its start within %.0f units", along);
            return {};
        }
        still = along > last ? 0 : still + 1;
        last = along;
        // Speed ramps and pauses hold the follower for a while; a path
        // that has ended holds it for good.
        if (still > 100000) {
            if (along < kMinLap && left)
                r.miss("path \"trainPath\" ends at distance %.0f: it is not a closed ring", along);
            else
                r.miss("path \"trainPath\" stops at distance %.0f (lap of %.0f at least wanted)", along, kMinLap);
            return {};
        }
    }
    r.miss("path \"trainPath\" could not be followed");
    return {};
}

const TrackPoint *at(const std::vector<TrackPoint> &track, double along)
{
    for (const TrackPoint &p : track)
        if (p.along >= along)
            return &p;
    return nullptr;
}

// Whether something of the object lies straight below (or above) x, y.
bool over(ksIsector *probe, ksObject *obj, float x, float y)
{
    ksIsectTarget(probe, obj);
    probe->setPos(static_cast<double>(x), static_cast<double>(y), zw::kAdfHatMaxZ, 0.0, 0.0, 0.0);
    probe->update();
    return probe->getNumHits() > 0;
}

void checkTrack(Report &r, const std::vector<TrackPoint> &track)
{
    ksIsector *probe = ksNewIsect();
    if (!probe)
        return;
    probe->setProp(KSIS_METHOD, KSIS_HAT);
    probe->setProp(KSIS_MINZ, static_cast<float>(zw::kAdfHatMinZ));
    probe->setProp(KSIS_MAXZ, static_cast<float>(zw::kAdfHatMaxZ));
    ksIsectClass(probe, 0xffffffffu);
    // Each section of the bridge carries the track over its own gap.
    for (const zw::BridgeSection &g : zw::kBridges) {
        ksObject *bridge = ksFindObj(g.name);
        if (!bridge || !ksGetObjPfNode(bridge))
            continue; // told with the objects
        for (double d = g.gapStart; d < g.gapEnd; d += 1.0) {
            const TrackPoint *p = at(track, d);
            if (!p || !over(probe, bridge, p->pos[0], p->pos[1])) {
                r.miss("path \"trainPath\" at distance %.0f is not over object \"%s\" (its gap is %.0f to %.0f)", d,
                       g.name, g.gapStart, g.gapEnd);
                break;
            }
        }
    }
    // Each bunker fires at the train from beside its point of the track.
    for (const zw::Bunker &b : zw::kBunkers) {
        ksObject *bunker = ksFindObj(b.name);
        pfNode *node = bunker ? ksGetObjPfNode(bunker) : nullptr;
        const TrackPoint *p = at(track, b.trackDistance);
        _pfSphere s;
        if (!node || !p || pfGetNodeBSphere(node, &s) < 0)
            continue;
        const double d = std::hypot(s.center[0] - p->pos[0], s.center[1] - p->pos[1]);
        if (d > kBunkerNear)
            r.miss("object \"%s\" stands %.1f units from path \"trainPath\" at distance %.0f (within %.0f wanted)",
                   b.name, d, b.trackDistance, kBunkerNear);
    }
    ksDelete(probe);
}

void checkPaths(Report &r)
{
    for (const std::string &name : zdPaths()) {
        ksPath *path = ksNewPath();
        const int rc = path ? ksAddFile(path, name.c_str()) : -1;
        if (rc != 0)
            r.miss(rc == -1 ? "missing path \"paths/%s\"" : "unreadable path \"paths/%s\"", name.c_str());
        else if (!path->head || !path->head->prev)
            // Followed backwards from its start, an open path stops there:
            // the train's cars would stay stacked on the engine, a ship
            // would stop at its end.
            r.miss("path \"%s\" is not a closed ring (no \"close\")", name.c_str());
        else if (name == "trainPath") {
            const std::vector<TrackPoint> track = walkTrack(r, path);
            if (!track.empty())
                checkTrack(r, track);
        }
        if (path)
            _ksFreePath(path, 1);
    }
}

// ------------------------------------------------------------ ground

// The game's classes for the terrain's water parts, which its controller
// gives them by name; the ships' placements must find water.
void classWater()
{
    ksObject *terrain = ksFindObj("Terrain");
    if (!terrain)
        return;
    for (int i = 0; i < ksGetNumParts(terrain); i++) {
        ksPart *p = ksGetPart(terrain, i);
        if (nameOf(p).rfind("water", 0) == 0)
            ksPartClass(p, 2);
    }
}

// Places the player where the game starts it, high above the ground, and
// reads what the ADF's height isector finds below.
void probeGround(Report &r)
{
    ksPlayer *pilot = ksFindPlyr(zdPlayer);
    ksIsector *hot = ksFindIsect(zdHotIsector);
    ksObject *terrain = ksFindObj("Terrain");
    if (!pilot || !hot || !terrain || !ksGetObjPfNode(terrain))
        return; // told already
    classWater();
    ksMotion *mot = ksNewMot();
    if (!mot)
        return;
    ksPlyrMot(pilot, mot);
    ksAddPlyrIsect(pilot, hot);
    // The ground's normal and class besides its height.
    hot->setProp(KSIS_ADD_RESULTS, static_cast<float>(KSIS_R_POINT | KSIS_R_NORMAL | KSIS_R_CLASS));
    const double above = 200;
    struct Probe {
        const char *what;
        double x, y, ground;
        unsigned cls;
        bool level;
    } probes[] = {
        {"the German start", zw::kGermanStart.x, zw::kGermanStart.y, zw::kGermanStart.ground, 1, true},
        {"the Allied start", zw::kAlliedStart.x, zw::kAlliedStart.y, zw::kAlliedStart.ground, 1, true},
        {"the first ships' placement", zw::kShipAt[0][0], zw::kShipAt[0][1], NAN, 2, false},
        {"the last ship's placement", zw::kShipAt[1][0], zw::kShipAt[1][1], NAN, 2, false},
    };
    for (const Probe &p : probes) {
        const double z = (std::isnan(p.ground) ? 0 : p.ground) + above;
        mot->posValue().set(p.x, p.y, z, 0.0, 0.0, 0.0);
        pilot->update();
        hot->update();
        double height = 0, normal[3] = {0, 0, 1}, cls = 0;
        if (hot->getNumHits() < 1 || ksGetIsectResultD(hot, "%Z", &height) != 1) {
            r.miss("no ground under %s (%.2f, %.2f) for isector \"%s\"", p.what, p.x, p.y, zdHotIsector);
            continue;
        }
        ksGetIsectResultD(hot, "%C", &cls);
        ksGetIsectResultD(hot, "%N", normal);
        const unsigned c = static_cast<unsigned>(cls);
        if (!(c & p.cls))
            r.miss("ground under %s (%.2f, %.2f) is of class 0x%x, not %u", p.what, p.x, p.y, c, p.cls);
        if (!std::isnan(p.ground) && std::fabs(height - p.ground) > kHeightWithin)
            r.miss("ground under %s (%.2f, %.2f) is at height %.2f, not %.2f", p.what, p.x, p.y, height, p.ground);
        const double tilt = std::acos(std::min(1.0, std::fabs(normal[2]))) * 180.0 / M_PI;
        if (p.level && tilt > kLevelDegrees)
            r.miss("ground under %s (%.2f, %.2f) slopes by %.1f degrees", p.what, p.x, p.y, tilt);
    }
    ksRemPlyrIsect(pilot, hot);
    ksPlyrMot(pilot, nullptr);
    ksDelete(mot);
}

// ------------------------------------------------------------ the child

[[noreturn]] void runCheck(const std::string &adf, int out)
{
    Report r(out);
    const auto begin = std::chrono::steady_clock::now();
    const size_t slash = adf.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : adf.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? adf : adf.substr(slash + 1);
    if (access(adf.c_str(), R_OK) != 0 || chdir(dir.c_str()) != 0) {
        r.miss("cannot read ADF \"%s\": %s", adf.c_str(), strerror(errno));
        _exit(1);
    }
    // Nothing leaves the machine: broadcasts stay on the loopback network,
    // and several checkers may share the port.
    DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    DtNetSocket::setReuseAddr = 1;
    ksSystem *sys = ksInitSys();
    // The audio module starts the sound client and registers the ADF's
    // audio keywords ("audioEnabled", the sound bindings' rules), without
    // which the definition would fail on them as unknown.
    if (!sys || ksInitFx() != 0 || ksInitDIS() != 0 || ksInitAudio() != 0) {
        r.miss("cannot start the framework and the sound client");
        _exit(1);
    }
    if (ksDefineSys(file.c_str()) != 0) {
        r.miss("cannot define from ADF \"%s\"", adf.c_str());
        tnExit();
        ksExit(1);
    }
    // One process is enough to look names up, and the checker sends no
    // DIS traffic.
    ksProp(sys, KS_SYS_MPMODE, 0.0f);
    ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
    // An enabled audio module configures the sound client with the user
    // classes; a disabled one leaves it to the checker.
    const int audioEnabled = static_cast<int>(ksGetProp(ksGetAudio(), KSAUDIO_ENABLED));
    if (ksConfigSys() == KS_CONFIG_NO_DISPLAY) {
        r.miss("no X display at \"%s\": set DISPLAY, or run the check under scripts/with-xvfb",
               ksGetSysDisplayName());
        tnExit();
        ksExit(1);
    }
    if (audioEnabled != 1)
        tnConfigSys();
    void *eng = tnGetEng(0);
    if (!eng || tnGetProp(eng, 1) == 0.0f) {
        char host[256] = "";
        if (eng)
            tnGetEngTND(eng, host);
        r.put(std::string("sound server ") + (host[0] ? host : "127.0.0.1:8000") +
              " does not answer: start one (./tnd.demo -e AL:$PWD/tnd.config,-II) and check again\n");
        tnExit();
        ksExit(2);
    }
    const auto resolve = std::chrono::steady_clock::now();
    if (audioEnabled != 1)
        r.miss("keyword \"audioEnabled\" (system) is missing or %d, not 1: the game plays no sound", audioEnabled);
    checkObjects(r);
    checkFramework(r);
    checkSounds(r);
    checkPaths(r);
    probeGround(r);
    char times[128];
    snprintf(times, sizeof times, "%c%.6f %.6f\n", kTimesMark, secondsSince(resolve), secondsSince(begin));
    r.put(times);
    tnExit();
    ksExit(r.misses() ? 1 : 0);
    _exit(r.misses() ? 1 : 0);
}

// Hands on what the child wrote: lines to `err`, the times to `times`.
void takeLines(std::string &pending, FILE *err, zdCheckTimes *times)
{
    for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        const std::string line = pending.substr(0, nl + 1);
        pending.erase(0, nl + 1);
        if (line[0] == kTimesMark) {
            if (times)
                sscanf(line.c_str() + 1, "%lf %lf", &times->resolve, &times->total);
        } else {
            fputs(line.c_str(), err);
        }
    }
    fflush(err);
}

// The processes of group `group` (their ids and parents), from /proc.
std::vector<std::pair<pid_t, pid_t>> groupMembers(pid_t group)
{
    std::vector<std::pair<pid_t, pid_t>> out;
    DIR *d = opendir("/proc");
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        char *end;
        const long pid = strtol(e->d_name, &end, 10);
        if (*end || pid <= 0)
            continue;
        char path[64], buf[512];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *f = fopen(path, "r");
        if (!f)
            continue;
        const size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        const char *close = strrchr(buf, ')');
        char state;
        int ppid, pgrp;
        if (close && sscanf(close + 2, "%c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group)
            out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(ppid)});
    }
    closedir(d);
    return out;
}

// Waits, bounded, until no process of the check's group is left: the
// stages the framework and the sound client started end on their own as
// the check ends; what is still there after a while is killed. Those
// handed to this process (a subreaper) are reaped here.
void endGroup(pid_t group)
{
    const auto start = std::chrono::steady_clock::now();
    bool killed = false;
    for (;;) {
        const std::vector<std::pair<pid_t, pid_t>> left = groupMembers(group);
        for (const auto &p : left)
            if (p.second == getpid())
                waitpid(p.first, nullptr, WNOHANG);
        if (left.empty())
            return;
        const double waited = secondsSince(start);
        if (!killed && waited > 2.0) {
            kill(-group, SIGKILL);
            killed = true;
        }
        if (waited > 10.0)
            return;
        usleep(10000);
    }
}

} // namespace

int zdCheck(const std::string &adf, FILE *err, zdCheckTimes *times)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fprintf(err, "zarvo_datacheck: cannot make a pipe: %s\n", strerror(errno));
        return 1;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(err, "zarvo_datacheck: cannot fork: %s\n", strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return 1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        // The processes the child starts must not keep the pipe open.
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        runCheck(adf, fds[1]);
    }
    setpgid(pid, pid);
    close(fds[1]);
    std::string pending;
    int status = 0;
    bool ended = false;
    char buf[4096];
    // Lines until the child has ended; what its own children still hold
    // open must not keep the caller waiting.
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, ended ? 0 : 100);
        if (ready > 0) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) {
                pending.append(buf, static_cast<size_t>(n));
                takeLines(pending, err, times);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (ended || n == 0)
                break;
        } else if (ended) {
            break;
        }
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
    }
    if (!ended)
        waitpid(pid, &status, 0);
    close(fds[0]);
    if (!pending.empty())
        takeLines(pending += "\n", err, times);
    endGroup(pid);
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 2 ? 2 : WEXITSTATUS(status) == 0 ? 0 : 1;
    fprintf(err, "zarvo_datacheck: the check ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}
