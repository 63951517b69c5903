/*
 * Sets up the ground targets and the terrain model. Bridge sections and bunkers are found by name,
 * put into the main scene, tagged, given a DIS type and an intact appearance, and keep their
 * placement in `pos`. A section that explodes reports to its bridge, which records that section's
 * track-distance gap and crash height for isOnDestoyedSection to answer. For the "Terrain" object,
 * configure sets part classes by name, resets damage switches to undamaged, times the model's
 * animation sequences and collects windsocks. update moves the hangar doors only after initDoors
 * has set `doorsMoving`.
 */
#include "terrain.h"

#include "ksbase.h"
#include "ksdis.h"
#include "kskernel.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "prmem.h"
#include "services.h"

#include <cstdio>
#include <cstring>

namespace {

// Each class's scratch position, made by its first construction in the
// (application) process.
ksPosition *gSectionPos = nullptr;
ksPosition *gBunkerPos = nullptr;
ksPosition *gTerrainPos = nullptr;

// DIS damage appearance: intact 0, destroyed 24, under the mask 24.

struct Gap {
    // A half-open range of track distance, start included and end excluded, as isOnDestoyedSection
    // tests it.
    int start, end;
    float crashHeight;
};
// Per section 20 to 27: the track-distance gap it leaves and the valley
// floor under it.
const Gap kGaps[8] = {{4067, 4140, 50.0f}, {3987, 4067, 45.0f}, {3886, 3987, 39.0f}, {3792, 3886, 35.0f},
                      {3704, 3792, 30.0f}, {3616, 3704, 19.32f}, {3536, 3616, 23.95f}, {3479, 3536, 20.82f}};

// Part classes by name; a row with length 0 matches the whole name only.
struct PartClass {
    const char *name;
    size_t length;
    unsigned cls;
};
// Rows are tried in order and the first match wins. For example "tower2" matches "tower" by prefix
// and becomes a house, while "fbridge2" matches no row because "fbridge" must be the whole name.
const PartClass kPartClasses[] = {
    {"hangar", 6, ZARVO_CLS_HANGAR}, {"house", 5, ZARVO_CLS_HOUSE},         {"castle", 0, ZARVO_CLS_CASTLE},
    {"crates", 6, ZARVO_CLS_CRATES}, {"fbridge", 0, ZARVO_CLS_SECTION},     {"tower", 5, ZARVO_CLS_HOUSE},
    {"water", 5, ZARVO_CLS_WATER},   {"artil", 5, ZARVO_CLS_ARTILLERY},     {"trees", 5, ZARVO_CLS_TREES}};

// `pos` must hold six floats; it receives x, y, z, heading, pitch and roll through the shared
// scratch position.
void keepPosition(ksObject *obj, ksPosition *scratch, float *pos)
{
    ksGetPos(obj, scratch);
    ksGetPosVec(scratch, &pos[0], &pos[1], &pos[2], &pos[3], &pos[4], &pos[5]);
}

// The object found by name and put into the game's scene with its class
// and tag; a missing one ends the game.
ksObject *placeTarget(const char *name, unsigned cls, zarvoUserTag *tag, int kind, void *owner)
{
    ksObject *obj = ksFindObj(name);
    if (!obj) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find <%s> object.", name);
        ksExit(-1);
        return nullptr;
    }
    ksAddSceneObj(gGame->mainScene, obj);
    ksObjClass(obj, cls);
    zarvoTagObject(obj, tag, kind, owner);
    return obj;
}

// A null name is false, so unnamed nodes never match.
bool named(const char *name, const char *want)
{
    return name && std::strcmp(name, want) == 0;
}

bool isGroup(pfNode *node)
{
    return node && pfIsOfType(node, pfGetGroupClassType());
}

bool isSwitch(pfNode *node)
{
    return node && pfIsOfType(node, pfGetSwitchClassType());
}

// The cast does no type check; callers pass only what getSequence answered or the windsock
// sequences stored as nodes.
pfSequence *asSequence(pfNode *node)
{
    return reinterpret_cast<pfSequence *>(node);
}

// The first sequence under a part.
pfSequence *partSequence(ksPart *part)
{
    return part ? asSequence(zarvoServices::getSequence(ksGetPartPfNode(part))) : nullptr;
}

pfSequence *firstSequence(ksObject *obj, const char *part)
{
    return obj ? partSequence(ksFindPart(obj, part, nullptr)) : nullptr;
}

// Every frame for `seconds`; `once` plays it through one time at the
// speed it has.
void timeSequence(pfSequence *seq, double seconds, bool once = false)
{
    if (!seq)
        return;
    // Frame -1 applies the time to every frame of the sequence.
    pfSeqTime(seq, -1, seconds);
    if (once) {
        float speed = 1.0f;
        int reps = 0;
        // Reads the current speed so that the repeat count can be set to one without changing the
        // speed.
        pfGetSeqDuration(seq, &speed, &reps);
        pfSeqDuration(seq, speed, 1);
    }
}

void setSwitch(ksObject *obj, const char *part, int value)
{
    // A missing object or part, or a node that is not a switch, leaves everything unchanged.
    ksPart *p = obj ? ksFindPart(obj, part, nullptr) : nullptr;
    pfNode *node = p ? ksGetPartPfNode(p) : nullptr;
    if (isSwitch(node))
        pfSwitchVal(node, value);
}

// Sets a group named "damage" to its child named `child` and walks the
// whole subtree; `verbose` reports what it finds.
void switchWalk(pfNode *node, const char *child, bool verbose)
{
    // Leaves end the recursion; switches are groups, so they are walked as well.
    if (!isGroup(node))
        return;
    const bool damage = named(pfGetNodeName(node), "damage");
    const int n = pfGetNumChildren(node);
    for (int i = 0; i < n; i++) {
        pfNode *c = pfGetChild(node, i);
        if (damage) {
            if (verbose)
                ksNotify(KS_NFY_DEBUG, 0, "Found a DAMAGE switch.");
            // The switch takes the index of the matching child. For example, children "undam" and
            // "dam" give value 1 for "dam".
            if (c && named(pfGetNodeName(c), child)) {
                if (verbose)
                    ksNotify(KS_NFY_DEBUG, 0, "Setting to DAMAGED state.");
                // Only a switch has a value to set; a plain group of that
                // name is walked and left alone.
                if (isSwitch(node))
                    pfSwitchVal(node, i);
            }
        }
        // Recursion continues into every child, so nested damage switches are set too.
        switchWalk(c, child, verbose);
    }
}

// Keeps up to 8 parts of the name, each distinct occurrence once, and
// places each at `pos`.
int keepParts(ksObject *obj, const char *name, ksPart **out, ksPosition *pos)
{
    int n = 0;
    // Each call passes the previous part to get the next occurrence. The cap of 8 matches the door
    // arrays.
    for (ksPart *p = ksFindPart(obj, name, nullptr); p && n < 8; p = ksFindPart(obj, name, p)) {
        out[n++] = p;
        ksPos(p, pos);
    }
    return n;
}

} // namespace

// ------------------------------------------------------------ bridge section

ksBridgeSection::ksBridgeSection(ksBridge *b, const char *name, unsigned cls, int n)
    : bridge(b), number(n), isectClass(static_cast<int>(cls))
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating bridge <%s>.", name);
    // One scratch position is shared by all sections; it is used only while reading placements.
    if (!gSectionPos)
        gSectionPos = ksNewPos();
    object = placeTarget(name, cls, &tag, ZARVO_KIND_SECTION, this);
    if (!object)
        return;
    // The section number (20 to 27) is the last DIS type argument.
    ksDISObjType(object, 4, 1, 0, 0, 0, 0, number);
    ksDISAppearance(object, ZARVO_APP_DAMAGE, 0);
    keepPosition(object, gSectionPos, pos);
}

ksBridgeSection::~ksBridgeSection()
{
    if (object)
        ksRemSceneObj(gGame->mainScene, object);
}

void ksBridgeSection::explode(float *position)
{
    if (exploded)
        return;
    // The `exploded` flag makes repeat calls no-ops, so the gap is recorded and the explosion
    // happens once until reset.
    bridge->explodedSection(number);
    exploded = 1;
    gGame->createAirExplosion(position);
    // The object stays: its look follows the appearance.
    ksDISAppearance(object, ZARVO_APP_DAMAGE, ZARVO_APP_DESTROYED);
}

void ksBridgeSection::reset()
{
    // Clearing `exploded` lets explode work again after the reset.
    hits = 0;
    exploded = 0;
    ksDISAppearance(object, ZARVO_APP_DAMAGE, 0);
}

// ------------------------------------------------------------ bridge

ksBridge::ksBridge()
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating bridge.");
    anyDestroyed = 0;
    // A gap of -1 to -1 holds no distance, so isOnDestoyedSection answers -1 until a section
    // explodes.
    for (auto &g : gaps)
        g[0] = g[1] = -1;
    for (int i = 0; i < 8; i++) {
        char name[32];
        snprintf(name, sizeof name, "Bridge%d", i + 1);
        // Section i is named "Bridge(i+1)" and numbered 20+i. For example, i=0 gives "Bridge1",
        // number 20, which uses kGaps[0].
        sections[i] = zarvoNew<ksBridgeSection>("a bridge section", this, static_cast<const char *>(name), ZARVO_CLS_SECTION, 20 + i);
    }
}

ksBridge::~ksBridge()
{
    for (ksBridgeSection *&s : sections) {
        zarvoDelete(s);
        s = nullptr;
    }
}

void ksBridge::explodeSection(int n)
{
    // Section numbers 20 to 27 map to index n-20; any other number, or a missing section, is
    // ignored.
    if (n < 20 || n > 27 || !sections[n - 20])
        return;
    float at[3] = {0.0f, 0.0f, -100.0f};
    sections[n - 20]->explode(at);
}

void ksBridge::explodedSection(int n)
{
    // `anyDestroyed` is set even when the number is out of range.
    anyDestroyed = 1;
    if (n < 20 || n > 27)
        return;
    // For example, section 25 uses kGaps[5]: distances 3616 to 3704 and a crash height of 19.32.
    const Gap &g = kGaps[n - 20];
    gaps[n - 20][0] = g.start;
    gaps[n - 20][1] = g.end;
    crashHeights[n - 20] = g.crashHeight;
}

// Gaps are tried from section 20 upward. For example, with 25 and 26 destroyed, d=3700 lies only
// in 25's gap and answers 19.32.
float ksBridge::isOnDestoyedSection(float d)
{
    for (int i = 0; i < 8; i++)
        if (static_cast<float>(gaps[i][0]) <= d && d < static_cast<float>(gaps[i][1]))
            return crashHeights[i];
    return -1.0f;
}

void ksBridge::reset()
{
    anyDestroyed = 0;
    // `crashHeights` keep their old values but cannot be reached once the gaps are back at -1.
    for (auto &g : gaps)
        g[0] = g[1] = -1;
    for (ksBridgeSection *s : sections)
        if (s)
            s->reset();
}

// ------------------------------------------------------------ bunker

ksBunker::ksBunker(const char *name, float d, unsigned cls, int number)
    : trackDistance(d), isectClass(static_cast<int>(cls))
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating bunker.");
    if (!gBunkerPos)
        gBunkerPos = ksNewPos();
    shots = 1;
    hits = 0;
    object = placeTarget(name, cls, &tag, ZARVO_KIND_BUNKER, this);
    if (!object)
        return;
    ksDISObjType(object, 4, 1, 0, 0, 0, 0, number);
    ksDISAppearance(object, ZARVO_APP_DAMAGE, 0);
    keepPosition(object, gBunkerPos, pos);
}

ksBunker::~ksBunker()
{
    if (object)
        ksRemSceneObj(gGame->mainScene, object);
}

void ksBunker::explode(float *position)
{
    // There is no exploded guard here: each call makes another ground explosion.
    gGame->createBigGroundExplosion(position);
    ksDISAppearance(object, ZARVO_APP_DAMAGE, ZARVO_APP_DESTROYED);
}

void ksBunker::reset()
{
    hits = 0;
    shots = 1;
    ksDISAppearance(object, ZARVO_APP_DAMAGE, 0);
}

// ------------------------------------------------------------ terrain

ksTerrain::ksTerrain()
{
    // The destructor deletes this scratch position and nulls it, so a later terrain makes a new
    // one.
    if (!gTerrainPos)
        gTerrainPos = ksNewPos();
    damaged = ksNewList(4);
    configure();
}

ksTerrain::~ksTerrain()
{
    if (gTerrainPos) {
        ksDelPos(gTerrainPos);
        gTerrainPos = nullptr;
    }
}

void ksTerrain::configure()
{
    terrain = ksFindObj("Terrain");
    // Without the terrain object the game ends.
    if (!terrain) {
        printf(" Can't find <Terrain> object. \n");
        fflush(stdout);
        ksExit(-1);
        return;
    }
    setTerrainIsectClasses();
    // Every damage switch starts at its "undam" child.
    switchToNonDamagedState(ksGetObjPfNode(terrain));

    // Engine smoke loops at 0.15 seconds a frame; the damage sequences of the train cars and
    // bridges below play once.
    timeSequence(firstSequence(ksFindObj("Engine"), "smoke"), 0.15);
    for (const char *car : {"Engine", "CoalCar", "Car1", "Car2", "Car3", "Car4", "Caboose"})
        timeSequence(firstSequence(ksFindObj(car), "damage"), 0.008, true);
    for (int i = 1; i <= 8; i++) {
        char name[32];
        snprintf(name, sizeof name, "Bridge%d", i);
        timeSequence(firstSequence(ksFindObj(name), "damage"), 0.08, true);
    }
    for (const char *plane : {"Fokker", "Albatros", "Skyduke", "Fe2b", "American", "Sopwith"}) {
        ksObject *obj = ksFindObj(plane);
        setSwitch(obj, "prop", 1);
        setSwitch(obj, "smoke", PFSWITCH_OFF);
        timeSequence(firstSequence(obj, "seqnce3"), 0.004);
    }
    for (const char *plane : {"FokkerDCS", "AlbatrosDCS", "SkydukeDCS", "Fe2bDCS", "AmericanDCS", "SopwithDCS"})
        timeSequence(firstSequence(ksFindObj(plane), "seqnce3"), 0.004);

    // The model's names run "falls01" .. "falls09", "falls010" .. "falls012".
    for (int i = 1; i <= 12; i++) {
        char name[32];
        // With no zero padding, i=10 gives "falls010".
        snprintf(name, sizeof name, "falls0%d", i);
        timeSequence(firstSequence(terrain, name), 0.06);
    }
    for (int i = 1; i <= 10; i++) {
        char name[32];
        snprintf(name, sizeof name, "flag0%d", i);
        int n = 0;
        // Up to 10 occurrences of each flag part are timed.
        for (ksPart *p = ksFindPart(terrain, name, nullptr); p && n < 10; p = ksFindPart(terrain, name, p), n++)
            timeSequence(partSequence(p), 0.1);
    }
    numWindsocks = 0;
    for (ksPart *p = ksFindPart(terrain, "windsck", nullptr); p; p = ksFindPart(terrain, "windsck", p)) {
        pfSequence *seq = partSequence(p);
        // The loop runs through all windsock parts, but only the first 8 that have a sequence are
        // kept.
        if (!seq || numWindsocks >= 8)
            continue;
        windsocks[numWindsocks++] = reinterpret_cast<pfNode *>(seq);
        // The whole frame range swings back and forth.
        pfSeqInterval(seq, PFSEQ_SWING, 0, -1);
    }
}

void ksTerrain::setTerrainIsectClasses()
{
    const int n = ksGetNumParts(terrain);
    for (int i = 0; i < n; i++) {
        ksPart *part = ksGetPart(terrain, i);
        char name[KS_NAME_SIZE] = "";
        // Parts without a readable name keep their class.
        if (!part || ksGetName(part, name) < 0)
            continue;
        for (const PartClass &row : kPartClasses) {
            const bool match = row.length ? std::strncmp(name, row.name, row.length) == 0 : named(name, row.name);
            if (match) {
                ksPartClass(part, row.cls);
                break;
            }
        }
    }
}

void ksTerrain::initDoors()
{
    // A zero offset puts every door at its closed placement.
    ksPosVec(gTerrainPos, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    numLeftDoors = terrain ? keepParts(terrain, "ldoor", leftDoors, gTerrainPos) : 0;
    numRightDoors = terrain ? keepParts(terrain, "rdoor", rightDoors, gTerrainPos) : 0;
    doorOffset = 0.0f;
    doorsMoving = 1;
}

void ksTerrain::update(double)
{
    if (doorsMoving)
        updateDoors();
}

void ksTerrain::updateDoors()
{
    // Starting from 0, the offset reaches 7 after about 140 calls; the call that reaches 7 still
    // moves the doors.
    doorOffset += 0.05f;
    if (doorOffset >= 7.0f)
        doorsMoving = 0;
    ksPosVec(gTerrainPos, doorOffset, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < numLeftDoors; i++)
        ksPos(leftDoors[i], gTerrainPos);
    // Right doors move the same distance in the opposite x direction.
    ksPosVec(gTerrainPos, -doorOffset, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < numRightDoors; i++)
        ksPos(rightDoors[i], gTerrainPos);
}

void ksTerrain::updateAnimations(double r)
{
    if (numWindsocks < 1)
        return;
    // The first windsock's frame-0 time is nudged by (r-0.5) frame times and clamped to 0.1–0.4.
    // For example, 0.2 with r=1 at 1/30 s gives about 0.217, which is then set on every windsock.
    double t = pfGetSeqTime(asSequence(windsocks[0]), 0) + (r - 0.5) * gGame->frameTime;
    if (t > 0.4)
        t = 0.4;
    else if (t <= 0.1)
        t = 0.1;
    for (int i = 0; i < numWindsocks; i++)
        pfSeqTime(asSequence(windsocks[i]), -1, t);
}

void ksTerrain::activateSounds() {}
void ksTerrain::deActivateSounds() {}

pfNode *ksTerrain::getSwitchNode(ksPart *part)
{
    // Null ends the parent search along that branch.
    if (!part)
        return nullptr;
    char name[KS_NAME_SIZE] = "";
    if (ksGetName(part, name) >= 0 && named(name, "damage"))
        return ksGetPartPfNode(part);
    // Parents are searched depth-first and the first "damage" part found wins.
    const int n = ksGetPartNumParents(part);
    for (int i = 0; i < n; i++)
        if (pfNode *node = getSwitchNode(ksGetPartParent(part, i)))
            return node;
    return nullptr;
}

void ksTerrain::switchToDamagedState(pfNode *node)
{
    // Reports what it finds while setting each damage switch to "dam".
    switchWalk(node, "dam", true);
}

void ksTerrain::switchToNonDamagedState(pfNode *node)
{
    switchWalk(node, "undam", false);
}

void ksTerrain::switchToNonDamagedState()
{
    // Each list entry is taken as a node and set back to undamaged; the list is then emptied.
    for (int i = 0; i < ksGetNum(damaged); i++)
        switchToNonDamagedState(static_cast<pfNode *>(ksGet(damaged, i)));
    ksReset(damaged);
}
