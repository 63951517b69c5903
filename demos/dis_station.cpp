// A framework station on a DIS exercise: the objects, window and DIS
// module of an ADF, driven by commands read from standard input, one per
// line (listed in docs/DEMOS.md and with --help). The plane's model is
// built here and handed to its data set by name: a switch "damage" showing
// the red "intact" plane or the blue "wreck".
#include "disentity.h"
#include "disinbentity.h"
#include "disoutbentity.h"
#include "dismain.h"
#include "disrva.h"
#include "ksdis.h"

#include "arena.h"
#include "arenas.h"
#include "dbm.h"
#include "dtfactory.h"
#include "dis.h"
#include "framegrab.h"
#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"
#include "object.h"
#include "options.h"
#include "player.h"
#include "pfframe.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prmem.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ models

float *floatArray(const std::vector<float> &v)
{
    // Copies the vector into a buffer from _ksGSetArray, sized in bytes, so the geoset gets memory
    // of its own rather than the vector's, which is destroyed when the caller returns.
    auto *a = static_cast<float *>(_ksGSetArray(v.size() * sizeof(float)));
    memcpy(a, v.data(), v.size() * sizeof(float));
    return a;
}

// A flat shape in the x-z plane facing -y, as triangles, in one colour.
pfGeode *shape(const std::vector<float> &xz, const float rgb[3], const char *name, pfGeoState *gs)
{
    // Each triangle takes three x,z pairs, six floats: the 18 floats of planeShape make 3
    // triangles. Floats left over past a multiple of six are not counted as a triangle.
    const int tris = static_cast<int>(xz.size() / 6);
    std::vector<float> coords, colours;
    // Every x,z pair becomes one vertex at y 0, with the same RGBA colour at full alpha, so coords
    // and colours stay the same length per vertex.
    for (size_t i = 0; i + 1 < xz.size(); i += 2) {
        coords.insert(coords.end(), {xz[i], 0.0f, xz[i + 1]});
        colours.insert(colours.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
    }
    // The geoset comes from the shared arena and holds per-vertex coordinates and colours. All the
    // shapes of one plane share the geostate passed in.
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, tris);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, floatArray(coords), nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_VERTEX, floatArray(colours), nullptr);
    pfGSetGState(g, gs);
    pfGeode *n = pfNewGeode();
    pfAddGSet(n, g);
    pfNodeName(n, name);
    return n;
}

// A plane seen from behind: fuselage and wings, 8 m across.
std::vector<float> planeShape(float dz)
{
    // Two triangles make the 8 m by 1 m wing bar (x -4..4, z -0.5..0.5), and a third from z -1.5
    // to 2 makes the fuselage. dz moves every z by the same amount, so dz -1 gives the same
    // outline 1 m lower.
    return {-4.0f, -0.5f + dz, 4.0f, -0.5f + dz, 4.0f, 0.5f + dz, -4.0f, -0.5f + dz, 4.0f, 0.5f + dz, -4.0f,
            0.5f + dz, -1.0f, -1.5f + dz, 1.0f, -1.5f + dz, 0.0f, 2.0f + dz};
}

// Registered in main as the builder of the "plane" data set. The name it is called with is not
// used, so every plane gets the same model.
pfNode *buildPlane(const char *)
{
    static const float red[3] = {1.0f, 0.0f, 0.0f}, blue[3] = {0.0f, 0.0f, 1.0f};
    pfGeoState *gs = pfNewGState(pfGetSharedArena());
    pfGroup *root = pfNewGroup();
    pfSwitch *damage = pfNewSwitch();
    pfNodeName(damage, "damage");
    pfAddChild(damage, shape(planeShape(0.0f), red, "intact", gs));
    // The wreck lies lower, nose down.
    pfAddChild(damage, shape(planeShape(-1.0f), blue, "wreck", gs));
    // Child 0, the red "intact" shape added first, shows until something changes the switch value.
    // Child 1 is the blue "wreck".
    pfSwitchVal(damage, 0);
    pfAddChild(root, damage);
    // The group is handed back as a plain node, which is the type the data set builder returns.
    return reinterpret_cast<pfNode *>(root);
}

// ------------------------------------------------------------ commands

disEntity *entityOf(const std::string &name)
{
    // Gives nullptr when no object has that name, so callers check one pointer for both failures.
    ksObject *obj = ksFindObj(name.c_str());
    return obj ? disEntity::findDisEntity(obj) : nullptr;
}

void printLoad();

// Wall-clock seconds when the last frame began waiting for its boundary:
// its time, and so everything reckoned in it, is no earlier.
double lastFrameWall = 0.0;

// Real-time clock seconds, with the nanoseconds as a fraction, so the value can be compared with
// wall time outside the process.
double wallNow()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void printStatus()
{
    // Prints three lists in order: the configured entities, the published (outbound) ones and the
    // received (inbound) ones.
    disMain *m = gDis;
    printf("state %d port %d site %d host %d exercise %d open %d\n", m->state, m->port, m->site, m->host,
           m->exerciseId, m->exConn != nullptr);
    for (int i = 0; i < m->entities.getNum(); i++) {
        const disEntity *e = static_cast<const disEntity *>(m->entities[i]);
        const disEntityTypeRec &t = e->entityType;
        printf("entity %s object %d type %d:%d:%d:%d:%d:%d:%d force %d appearance 0x%x marking \"%s\" shown %d\n",
               e->entityName, e->entityObject != nullptr, t.kind, t.domain, t.country, t.category, t.subcategory,
               t.specific, t.extra, e->force, e->appearanceWord, e->markingText, e->markingsShown);
    }
    for (int i = 0; i < m->outbEntities.getNum(); i++) {
        disOutbEntity *e = static_cast<disOutbEntity *>(m->outbEntities[i]);
        // A pose stays all zero when the entity has no object to read it from.
        double pose[6] = {0, 0, 0, 0, 0, 0};
        if (e->entityObject) {
            // The module's one scratchPos is filled and then converted at once. stepOrbits, muzzle
            // and the pos command use the same buffer, so a read must not be split across another
            // of those calls.
            ksGetPos(e->entityObject, m->scratchPos);
            ksGetPosVecD(m->scratchPos, &pose[0], &pose[1], &pose[2], &pose[3], &pose[4], &pose[5]);
        }
        // An outbound entity without a DIS id has not been published yet and shows only its name.
        if (DtEntityIdentifier *id = e->getDisId())
            printf("outbound %s id %s object %s location %.3f %.3f %.3f pose %.2f %.2f %.2f %.2f %.2f %.2f\n",
                   e->entityName, id->string(), e->entityObject ? e->entityObject->getName() : "",
                   e->publisher->location[0], e->publisher->location[1], e->publisher->location[2], pose[0], pose[1],
                   pose[2], pose[3], pose[4], pose[5]);
        else
            printf("outbound %s not published\n", e->entityName);
    }
    for (int i = 0; i < m->inbEntities.getNum(); i++) {
        disInbEntity *e = static_cast<disInbEntity *>(m->inbEntities[i]);
        // An inbound entity may have no player yet. The player name then prints empty and the pose
        // as zeros.
        ksPlayer *p = e->inbPlayer ? e->inbPlayer->plyr : nullptr;
        double pose[6] = {0, 0, 0, 0, 0, 0};
        if (p) {
            ksGetPos(p, m->scratchPos);
            ksGetPosVecD(m->scratchPos, &pose[0], &pose[1], &pose[2], &pose[3], &pose[4], &pose[5]);
        }
        printf("inbound %s id %s clone %s player %s pose %.2f %.2f %.2f %.2f %.2f %.2f\n", e->entityName,
               e->entityId.string(), e->entityObject ? e->entityObject->getName() : "", p ? e->inbPlayer->name : "",
               pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
    }
    // The poses above were reckoned in the last frame, which on a busy
    // machine may have run well before this command was read.
    printf("frame wall %.3f\n", lastFrameWall);
    printLoad();
    // Without a remote-entity table the count prints as 0.
    printf("remote entities %d\n", m->rva ? m->rva->entityList.getCount() : 0);
}

// Objects flown round a circle about the origin, at their height, one step
// a frame.
struct Orbit {
    // angle is in radians, and speed is along the track in metres a second. Its sign sets the
    // direction.
    std::string name;
    double radius, speed, angle;
};
// Holds one entry per name, updated in place by the orbit command.
std::vector<Orbit> orbits;

void stepOrbits(double dt)
{
    for (Orbit &o : orbits) {
        // An object that no longer exists keeps its entry but is skipped each frame.
        ksObject *obj = ksFindObj(o.name.c_str());
        if (!obj)
            continue;
        // The angular step is the linear speed over the radius. Radius 100 and speed 50 at dt 1/60
        // give 0.5/60, about 0.0083 rad a frame.
        o.angle += o.speed / o.radius * dt;
        double x, y, z, h, p, r;
        ksGetPos(obj, gDis->scratchPos);
        // Only z is kept from the current pose. x and y come from the circle, and pitch and roll
        // are set to 0.
        ksGetPosVecD(gDis->scratchPos, &x, &y, &z, &h, &p, &r);
        // Counter-clockwise seen from above, the nose along the track
        // (heading 0 faces north and grows to the left).
        const double heading = o.angle * 180.0 / M_PI;
        ksPosVecD(gDis->scratchPos, o.radius * std::cos(o.angle), o.radius * std::sin(o.angle), z, heading, 0, 0);
        ksPos(obj, gDis->scratchPos);
        // The velocity is the derivative of the position: d(r cos a)/dt = -speed sin a. A negative
        // speed flies the circle clockwise.
        const double v[3] = {-o.speed * std::sin(o.angle), o.speed * std::cos(o.angle), 0.0};
        ksDISVelocity(obj, v[0], v[1], v[2]);
    }
}

// The object is printed and flushed at once, so a program reading the pipe sees the event without
// waiting for a later command.
void onNewEntity(void *obj, void *)
{
    printf("new entity %s\n", static_cast<ksObject *>(obj)->getName());
    fflush(stdout);
}

void onRemovedEntity(void *obj, void *)
{
    printf("removed entity %s\n", static_cast<ksObject *>(obj)->getName());
    fflush(stdout);
}

// ------------------------------------------------------------ weapons

// What `fire` and `detonate` send: a high-explosive round with a contact
// fuze, one at a time.
const _ksDISType kRound = {2, 2, 225, 2, 1, 0, 0};
// kRange and kMuzzleSpeed, in metres and metres a second, feed muzzle and the fire call. The
// others go unchanged into every fire and detonation this station sends.
const int kWarhead = 1000, kFuze = 1000, kQuantity = 1, kRate = 0;
const double kRange = 1000.0, kMuzzleSpeed = 300.0;
// True only when main was given --grab, and snap refuses to run without it.
bool grabbing = false;

// Where a round leaves the object and how it flies: 20 m ahead along the
// heading, clear of the object's own model, level.
void muzzle(ksObject *obj, double location[3], double velocity[3])
{
    // Heading is in degrees. Heading 90 gives dir (-1, 0, 0), so the round starts 20 m west of the
    // object and flies west at 300 m/s.
    double x, y, z, h, p, r;
    ksGetPos(obj, gDis->scratchPos);
    ksGetPosVecD(gDis->scratchPos, &x, &y, &z, &h, &p, &r);
    // Heading 0 faces north (+y) and grows to the left.
    const double dir[3] = {-std::sin(h * M_PI / 180.0), std::cos(h * M_PI / 180.0), 0.0};
    for (int i = 0; i < 3; i++) {
        // The nested choice picks x, y or z for the axis i. z gets nothing added, because dir has
        // no vertical part whatever the pitch.
        location[i] = (i == 0 ? x : i == 1 ? y : z) + 20.0 * dir[i];
        velocity[i] = kMuzzleSpeed * dir[i];
    }
}

// Returns what ksDISFireMunition returns, which the callers print as the event number. A null
// target fires at nothing in particular.
int fireFrom(ksObject *attacker, ksObject *target)
{
    double location[3], velocity[3];
    muzzle(attacker, location, velocity);
    return ksDISFireMunition(attacker, target, nullptr, kRound, location, velocity, kWarhead, kFuze, kQuantity, kRate,
                             kRange);
}

// The target is optional. When a lookup fails, the message names the attacker if it is missing,
// and the target otherwise.
void fireCommand(std::istringstream &in)
{
    std::string name, targetName;
    in >> name >> targetName;
    ksObject *attacker = ksFindObj(name.c_str());
    ksObject *target = targetName.empty() ? nullptr : ksFindObj(targetName.c_str());
    if (!attacker || (!targetName.empty() && !target)) {
        printf("fire: no object <%s>\n", attacker ? targetName.c_str() : name.c_str());
        return;
    }
    printf("fire %s event %d\n", name.c_str(), fireFrom(attacker, target));
}

// Needs the object name followed by two integers. The burst uses the same round and muzzle point
// as fire, with no target.
void detonateCommand(std::istringstream &in)
{
    std::string name;
    int event = 0, result = 0;
    in >> name;
    ksObject *attacker = ksFindObj(name.c_str());
    if (!attacker || !(in >> event >> result)) {
        printf("detonate: no object <%s>, or not EVENT RESULT\n", name.c_str());
        return;
    }
    double location[3], velocity[3];
    muzzle(attacker, location, velocity);
    const int r = ksDISDetonateMunition(attacker, nullptr, nullptr, event, kRound, location, velocity, kWarhead, kFuze,
                                        kQuantity, kRate, result);
    printf("detonate %s event %d result %d status %d\n", name.c_str(), event, result, r);
}

// The effects of a munition type; 0, or -1 when an effect is unknown.
int addMunition(const char *fireFx, const char *detFx, const int type[7])
{
    // Both effects must be defined in the ADF. Otherwise nothing is mapped and the module is never
    // called.
    ksFx *f = ksFindFx(fireFx), *d = ksFindFx(detFx);
    if (!f || !d)
        return -1;
    return ksAddDISMunitionMap(f, d, type[0], type[1], type[2], type[3], type[4], type[5], type[6]);
}

void munitionCommand(std::istringstream &in)
{
    std::string fireFx, detFx;
    int type[7];
    in >> fireFx >> detFx;
    // An empty detFx means at most one word was given. The && stops reading at the first of the
    // seven numbers that fails to parse.
    bool ok = !detFx.empty();
    for (int &t : type)
        ok = ok && static_cast<bool>(in >> t);
    if (!ok) {
        printf("munition: FIREFX DETFX KIND DOMAIN COUNTRY CATEGORY SUBCATEGORY SPECIFIC EXTRA\n");
        return;
    }
    const int r = addMunition(fireFx.c_str(), detFx.c_str(), type);
    printf("munition %s %s status %d maps %d\n", fireFx.c_str(), detFx.c_str(), r, ksGetDISNumMunitionMaps());
}

// Prints the status framegrab::finish gives for writing the current grab to the path.
void snapCommand(std::istringstream &in)
{
    std::string path;
    in >> path;
    if (!grabbing || path.empty()) {
        printf("snap: FILE, with the station started with --grab\n");
        return;
    }
    printf("snap %s status %d\n", path.c_str(), framegrab::finish(path.c_str()));
}

// Yields "" both for a null object and for an object without a name, so printf's %s never gets a
// null pointer.
const char *objName(void *obj)
{
    const char *n = obj ? static_cast<ksObject *>(obj)->getName() : nullptr;
    return n ? n : "";
}

// The velocity argument is not printed. Returns 0 after the line is flushed.
int onFire(void *attacker, void *target, void *, int kind, int domain, int country, int category, int subcategory,
           int specific, int extra, int event, double *location, double *, int warhead, int fuze, int quantity,
           int rate, double range, void *)
{
    printf("fire event %d attacker <%s> target <%s> munition %d:%d:%d:%d:%d:%d:%d burst %d %d %d %d range %g "
           "location %.2f %.2f %.2f\n",
           event, objName(attacker), objName(target), kind, domain, country, category, subcategory, specific, extra,
           warhead, fuze, quantity, rate, range, location[0], location[1], location[2]);
    fflush(stdout);
    return 0;
}

int onDetonation(void *attacker, void *target, void *, int kind, int domain, int country, int category,
                 int subcategory, int specific, int extra, int event, double *location, double *, int, int, int, int,
                 int result, void *)
{
    printf("detonation event %d result %d attacker <%s> target <%s> munition %d:%d:%d:%d:%d:%d:%d location %.2f "
           "%.2f %.2f\n",
           event, result, objName(attacker), objName(target), kind, domain, country, category, subcategory, specific,
           extra, location[0], location[1], location[2]);
    fflush(stdout);
    return 0;
}

// Every published object fires when its time has come.
void fireEvery(double period, double &next)
{
    // The negated test also refuses NaN. The default period of 0 turns periodic fire off.
    if (!(period > 0.0))
        return;
    const double now = ksGetTime();
    // A next of 0 means nothing is scheduled, so the first volley comes one period after the first
    // call.
    if (next == 0.0)
        next = now + period;
    if (now < next)
        return;
    // The next volley is reckoned from now rather than from the old target time. With period 5, a
    // volley due at 105 but run at 105.01 sets the next one to 110.01.
    next = now + period;
    // Each published object fires its own round with no target, one line per object.
    for (int i = 0; i < ksGetDISNumOutbEntities(); i++)
        if (ksObject *obj = ksGetDISOutbEntity(i)) {
            printf("fire %s event %d\n", objName(obj), fireFrom(obj, nullptr));
            fflush(stdout);
        }
}

// The datagrams refused by cause, and what the module holds.
void printCounts()
{
    static const char *const causes[DtRefusalCauses] = {"short", "long", "version", "header", "record", "nonfinite"};
    printf("refused");
    for (int c = 0; c < DtRefusalCauses; c++)
        printf(" %s %lu", causes[c], DtPacketRefusals(static_cast<DtRefusal>(c)));
    // Without a remote-entity table the entity-state count prints as 0.
    printf(" entitystate-nonfinite %lu weapons-nonfinite %lu drops %lu\n", gDis->rva ? gDis->rva->refusedNonFinite : 0UL,
           gDis->weapons.refusedNonFinite, DtPacketDrops());
    printf("effects in use %d fading %d munition maps %d markings pending %d allocated %d\n", gDis->numFxInUse(),
           gDis->numFxFading(), ksGetDISNumMunitionMaps(), gDis->numMarkings(), ksGetAllocBytes());
}

// One command line; false on "quit".
bool runCommand(const std::string &line)
{
    // A blank line or one of only spaces does nothing and keeps the station running.
    std::istringstream in(line);
    std::string word;
    if (!(in >> word))
        return true;
    if (word == "quit")
        return false;
    if (word == "appearance") {
        std::string name, mask, bits;
        in >> name >> mask >> bits;
        disEntity *e = entityOf(name);
        if (!e || bits.empty()) {
            printf("appearance: no DIS entity for <%s>, or no MASK BITS\n", name.c_str());
        } else {
            // Base 0 lets strtoul read 0x hex, leading-zero octal or decimal, and text it cannot
            // read becomes 0. Only bits is checked for presence, so a missing mask is impossible
            // and an unreadable one counts as 0.
            e->updateAppearance(static_cast<uint32_t>(strtoul(mask.c_str(), nullptr, 0)),
                                static_cast<uint32_t>(strtoul(bits.c_str(), nullptr, 0)));
            printf("appearance %s 0x%x\n", name.c_str(), e->appearanceWord);
        }
    } else if (word == "pos") {
        std::string name;
        double v[6];
        in >> name;
        ksObject *obj = ksFindObj(name.c_str());
        if (!obj || !(in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5])) {
            printf("pos: no object <%s>, or not X Y Z H P R\n", name.c_str());
        } else {
            // The six values are set together as one pose through the shared scratchPos.
            ksPosVecD(gDis->scratchPos, v[0], v[1], v[2], v[3], v[4], v[5]);
            ksPos(obj, gDis->scratchPos);
            printf("pos %s %g %g %g %g %g %g\n", name.c_str(), v[0], v[1], v[2], v[3], v[4], v[5]);
        }
    } else if (word == "marks") {
        // A missing or unreadable value leaves on at 0 and turns markings off. Any non-zero value
        // turns them on as 1.
        int on = 0;
        in >> on;
        ksProp(ksGetDIS(), KSDIS_MARKINGS, on ? 1.0f : 0.0f);
        // Prints the property read back from the module, not the value that was asked for.
        printf("marks %d\n", static_cast<int>(ksGetProp(ksGetDIS(), KSDIS_MARKINGS)));
    } else if (word == "prop") {
        int id = 0;
        float value = 0.0f;
        // With an ID alone the property is only read. With a VALUE it is set first, then read
        // back.
        if (!(in >> id)) {
            printf("prop: ID [VALUE]\n");
        } else {
            if (in >> value)
                ksProp(ksGetDIS(), id, value);
            printf("prop %d %g\n", id, ksGetProp(ksGetDIS(), id));
        }
    } else if (word == "enable") {
        std::string name;
        // A missing OPTION reaches ksDISObjEnabled as -1. The printout shows the call's return,
        // the enabled flag and the entity status afterwards.
        int option = -1;
        in >> name >> option;
        ksObject *obj = ksFindObj(name.c_str());
        if (!obj) {
            printf("enable: no object <%s>\n", name.c_str());
        } else {
            const int r = ksDISObjEnabled(obj, option);
            printf("enable %s %d enabled %d status %d\n", name.c_str(), r, ksGetDISObjEnabled(obj),
                   ksGetDISEntityStatus(obj));
        }
    } else if (word == "orbit") {
        std::string name;
        double radius = 0, speed = 0;
        in >> name >> radius >> speed;
        // A radius above 0 keeps stepOrbits from dividing by zero, and the test also refuses NaN.
        // A missing speed stays 0, which parks the object on the circle.
        if (!ksFindObj(name.c_str()) || !(radius > 0.0)) {
            printf("orbit: no object <%s>, or not RADIUS SPEED with RADIUS above 0\n", name.c_str());
        } else {
            bool found = false;
            // An existing entry keeps its angle, so a new radius or speed takes effect from where
            // the object already is on the circle.
            for (Orbit &o : orbits)
                if (o.name == name) {
                    o.radius = radius;
                    o.speed = speed;
                    found = true;
                }
            // A new orbit starts at angle 0, on the +x axis at (radius, 0).
            if (!found)
                orbits.push_back({name, radius, speed, 0.0});
            printf("orbit %s %g %g\n", name.c_str(), radius, speed);
        }
    } else if (word == "info") {
        int on = 0;
        in >> on;
        ksProp(ksGetDIS(), KSDIS_INFO, on ? 1.0f : 0.0f);
        printf("info %d\n", static_cast<int>(ksGetProp(ksGetDIS(), KSDIS_INFO)));
    } else if (word == "fire") {
        fireCommand(in);
    } else if (word == "detonate") {
        detonateCommand(in);
    } else if (word == "munition") {
        munitionCommand(in);
    } else if (word == "snap") {
        snapCommand(in);
    } else if (word == "status") {
        printStatus();
        printCounts();
    } else if (word == "load") {
        printLoad();
        printf("remote entities %d\n", gDis->rva ? gDis->rva->entityList.getCount() : 0);
        printCounts();
    } else {
        printf("unknown command <%s>: appearance, enable, pos, orbit, fire, detonate, munition, marks, info, prop, "
               "snap, status, load, quit\n",
               word.c_str());
    }
    // Each command's reply is flushed before the next line is read.
    fflush(stdout);
    return true;
}

// Lines that arrived on standard input, without waiting; false once a
// "quit" was read.
bool readCommands(std::string &pending, bool &open)
{
    // poll with a zero timeout only reports what is ready, so a frame never waits for input. Data
    // is read 512 bytes at a time until none is left.
    while (open) {
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
        char buf[512];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        // A read cut short by a signal is tried again. End of file or any other error closes input
        // for good, but lines already buffered still run.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            open = false;
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
    }
    // A line without its newline waits in pending for the rest. After end of file a last
    // unterminated line is never run.
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // Lines after a quit stay unread in pending, and the caller leaves its frame loop.
        if (!runCommand(line))
            return false;
    }
    return true;
}

// On the way out the station leaves the exercise: its published entities
// send their final PDU (the other stations drop their copies at once) and
// the connection, socket and tables are let go.
void leaveExercise(void *, void *)
{
    // Registered in main as an exit function. It only drops the state when the module is not
    // already at state 0.
    if (gDis && gDis->state != 0)
        ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
}

} // namespace

namespace {

// ------------------------------------------------------------ recording

// The socket the module reads, with every datagram it hands on also
// written to a file of the record folder.
class RecordingSocket : public DtSocket {
public:
    // Takes ownership of the inner socket and deletes it with the wrapper.
    RecordingSocket(DtSocket *inner, std::string dir) : inner_(inner), dir_(std::move(dir)) {}
    ~RecordingSocket() override { delete inner_; }

    int DtSend(char *buffer, unsigned int length) override { return inner_->DtSend(buffer, length); }
    int DtRecv(char **packet) override
    {
        // In the pointer form the packet stays in the inner socket's storage, and only a copy goes
        // to disk.
        const int n = inner_->DtRecv(packet);
        if (n > 0 && *packet)
            keep(*packet, n);
        return n;
    }
    int DtRecv(char *buffer, unsigned int size) override
    {
        const int n = inner_->DtRecv(buffer, size);
        // The length written is clamped to the buffer size, in case the inner socket reports more
        // than it could store.
        if (n > 0)
            keep(buffer, std::min<int>(n, static_cast<int>(size)));
        return n;
    }
    // Everything except the two receives is passed straight to the inner socket.
    uint32_t DtSenderAddr() override { return inner_->DtSenderAddr(); }
    int DtReportPktsRcvd() override { return inner_->DtReportPktsRcvd(); }
    void DtBecomeNonBlocking() override { inner_->DtBecomeNonBlocking(); }
    int DtReadFd() override { return inner_->DtReadFd(); }
    int DtWriteFd() override { return inner_->DtWriteFd(); }
    int DtOk() override { return inner_->DtOk(); }

private:
    void keep(const char *bytes, int n)
    {
        // The serial is shared by every RecordingSocket, so datagrams from several sockets get
        // distinct files /000001, /000002 and so on, in the order received.
        static unsigned long serial = 0;
        char name[32];
        snprintf(name, sizeof name, "/%06lu", ++serial);
        const std::string path = dir_ + name;
        FILE *f = fopen(path.c_str(), "wb");
        // A file that cannot be opened or written is reported and skipped. The datagram is still
        // returned to the module unchanged.
        if (!f || fwrite(bytes, static_cast<size_t>(n), 1, f) != 1)
            fprintf(stderr, "dis_station: cannot write %s\n", path.c_str());
        if (f)
            fclose(f);
    }

    DtSocket *inner_;
    std::string dir_;
};

std::string recordDir;
// Stays nullptr until startRecording saves the factory it replaces.
disSocketFactory plainSockets = nullptr;

DtSocket *recordingSockets(int port, uint32_t destination, unsigned char flags, int server)
{
    // Only a socket that was actually made gets wrapped. A failure passes through as nullptr.
    DtSocket *s = plainSockets(port, destination, flags, server);
    return s ? new RecordingSocket(s, recordDir) : nullptr;
}

// Every socket the module opens from now on records into `dir`.
bool startRecording(const char *dir)
{
    // A folder that already exists is accepted, so several runs can record into the same place.
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "dis_station: cannot make %s: %s\n", dir, strerror(errno));
        return false;
    }
    recordDir = dir;
    // The factory in place before is kept in plainSockets to make the real sockets that get
    // wrapped.
    plainSockets = disSetSocketFactory(recordingSockets);
    return true;
}

// The frames drawn so far, the shared arena and heap in use, the entities
// published and received and the copies made so far: what a long run
// watches for growth.
void printLoad()
{
    // Only outbound entities that already have a DIS id count as published.
    int published = 0;
    for (int i = 0; i < gDis->outbEntities.getNum(); i++)
        published += static_cast<disOutbEntity *>(gDis->outbEntities[i])->getDisId() != nullptr;
    // Arena use is its size minus its free bytes, and 0 when there is no shared arena yet.
    const size_t arena = _pfSharedArena ? plArenaSize(_pfSharedArena) - plArenaBytesFree(_pfSharedArena) : 0;
    // uordblks is the number of bytes malloc currently has handed out.
    printf("frames %d arena %zu heap %zu published %d received %d clones %d\n", pfGetFrameCount(), arena,
           mallinfo2().uordblks, published, gDis->inbEntities.getNum(), gDis->inbObjectCount);
}

} // namespace

int main(int argc, char **argv)
{
    // port and notify at -1 keep the ADF's values. frames at 0 runs until quit, even after
    // standard input has closed.
    int port = -1, notify = -1, frames = 0;
    double firePeriod = 0.0;
    bool lan = false, usage = false;
    const char *adf = nullptr, *grabPath = nullptr, *record = nullptr;
    const char *const me = "dis_station";
    // The option helpers get &i so they can step over the value that follows the option.
    for (int i = 1; i < argc; i++) {
        bool ok = true;
        if (!strcmp(argv[i], "--port"))
            ok = plOptInt(me, argc, argv, &i, 1, 65535, &port);
        else if (!strcmp(argv[i], "--notify"))
            ok = plOptInt(me, argc, argv, &i, KS_NFY_ALWAYS, KS_NFY_SYS, &notify);
        else if (!strcmp(argv[i], "--frames"))
            ok = plOptInt(me, argc, argv, &i, 0, 100000000, &frames);
        else if (!strcmp(argv[i], "--grab"))
            ok = (grabPath = plOptText(me, argc, argv, &i)) != nullptr;
        else if (!strcmp(argv[i], "--fire-every"))
            ok = plOptReal(me, argc, argv, &i, 0, 86400, &firePeriod);
        else if (!strcmp(argv[i], "--record"))
            ok = (record = plOptText(me, argc, argv, &i)) != nullptr;
        else if (!strcmp(argv[i], "--lan"))
            lan = true;
        else if (argv[i][0] != '-' && !adf)
            adf = argv[i];
        else
            usage = true;
        // A bad option value ends the run with status 2, the same as a usage error.
        if (!ok)
            return 2;
    }
    if (usage || !adf) {
        fprintf(stderr,
                "usage: %s [--port N] [--lan] [--notify LEVEL] [--frames N] [--grab FILE] [--fire-every S] "
                "[--record DIR] "
                "file.adf\n",
                argv[0]);
        return 2;
    }
    // Recording is set up before the DIS module makes any socket, so every socket it opens is
    // wrapped.
    if (record && !startRecording(record))
        return 1;
    // Nothing leaves the machine unless asked: every station on the port
    // hears the others, as on a LAN.
    if (!lan)
        DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    // Lets several stations on one machine bind the same port.
    DtNetSocket::setReuseAddr = 1;

    // Registered before the definition is read, so the ADF's "plane" data set finds this builder.
    ksAddDataSetBuilder("plane", buildPlane);
    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    // The effects' keywords exist before the definition is read.
    ksInitFx();
    // The level is set before and again after ksDefineSys, so the command line's level also covers
    // the messages printed while the ADF is read.
    if (notify >= 0)
        ksNotifyLevel(notify);
    if (ksInitDIS() != 0)
        ksExit(-1);
    if (ksDefineSys(adf) != 0)
        ksExit(-1);
    // The command line's level wins over the ADF's.
    if (notify >= 0)
        ksNotifyLevel(notify);
    // The port is set after the definition, so the command line overrides the ADF's port.
    if (port > 0)
        ksProp(ksGetDIS(), KSDIS_PORT, static_cast<float>(port));
    if (grabPath && !framegrab::prepare()) {
        fprintf(stderr, "dis_station: nothing to grab\n");
        ksExit(-1);
    }
    ksAddFunc(sys, KS_EXIT_FUNC, leaveExercise, nullptr);
    ksAddFunc(ksGetDIS(), KSDIS_NEW_ENTITY_FUNC, disFnCast<ksFunc>(onNewEntity), nullptr);
    ksAddFunc(ksGetDIS(), KSDIS_DEL_ENTITY_FUNC, disFnCast<ksFunc>(onRemovedEntity), nullptr);
    ksAddFunc(ksGetDIS(), KSDIS_FIRE_FUNC, disFnCast<ksFunc>(onFire), nullptr);
    ksAddFunc(ksGetDIS(), KSDIS_DET_FUNC, disFnCast<ksFunc>(onDetonation), nullptr);
    // A station without a display prints the reason and exits with status 1.
    if (ksConfigSys() == KS_CONFIG_NO_DISPLAY) {
        plNoDisplay("dis_station", ksGetSysDisplayName());
        ksExit(1);
    }
    // The rounds this station fires show as the definition's "flash" and
    // "explosion", when it has them.
    const int round[7] = {kRound.kind,        kRound.domain,   kRound.country, kRound.category,
                          kRound.subcategory, kRound.specific, kRound.extra};
    // The status is ignored. An ADF without these effects just leaves the round unmapped, and
    // addMunition returns -1.
    addMunition("flash", "explosion", round);
    grabbing = grabPath != nullptr;
    // After configuration, so the frame is read after the markings drawn
    // over it.
    if (grabPath && !framegrab::start(ksGetChan(0))) {
        fprintf(stderr, "dis_station: nothing to grab\n");
        ksExit(-1);
    }
    // The configured frame rate also sets the orbit step. If Performer refuses it, the video rate
    // is set to 60 and the frame rate is tried again.
    const float rate = ksGetProp(sys, KS_SYS_FRAMERATE);
    if (pfFrameRate(rate) < 0.0f) {
        pfVideoRate(60.0f);
        pfFrameRate(rate);
    }
    // Until the entities are published their appearance shows on the
    // configured entities.
    for (int i = 0; i < gDis->entities.getNum(); i++) {
        disEntity *e = static_cast<disEntity *>(gDis->entities[i]);
        e->getAppArrays();
        e->resolveAppMaps();
        e->updateAppSwitches();
    }
    // Printed once setup is done, so a controlling program knows it can send commands.
    printf("ready\n");
    fflush(stdout);

    std::string pending;
    bool open = true;
    double nextFire = 0.0;
    // The order each frame is: commands, orbit steps, periodic fire, wall time, then the frame
    // boundary and the frame. lastFrameWall is taken just before the wait for the boundary.
    for (int n = 0; frames <= 0 || n < frames; n++) {
        if (!readCommands(pending, open))
            break;
        // The step assumes every frame lasts exactly one period of the configured rate.
        stepOrbits(1.0 / rate);
        fireEvery(firePeriod, nextFire);
        lastFrameWall = wallNow();
        ksSyncFrame();
        ksFrame();
    }
    // A grab that fails to write makes the exit status non-zero, and that status goes to ksExit.
    int status = 0;
    if (grabPath && (status = framegrab::finish(grabPath)) != 0)
        fprintf(stderr, "dis_station: no frame to grab\n");
    ksExit(status);
    return 0;
}
