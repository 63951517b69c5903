// The whole game played for ten minutes in a loop (selection screen, take
// off, fight, a crash on purpose, reset), or with --crash-reset crashes and
// resets only, for what a long run keeps. Goals: the arena's bytes and the
// object count the same at every visit, and no process's resident memory
// growing by 1 MB or more between minutes 1 and 10. `make game-soak`.
#include "inputscript.h"
#include "gamebench.h"
#include "runfiles.h"

#include "airplane.h"
#include "dlist.h"
#include "arena.h"
#include "arenacache.h"
#include "kskernel.h"
#include "kslist.h"
#include "lock.h"
#include "object.h"
#include "isect.h"
#include "ksfx.h"
#include "motion.h"
#include "player.h"
#include "tn.h"
#include "pfpwin.h"
#include "pftest.h"
#include "process.h"
#include "procstate.h"
#include "tndtest.h"
#include "window.h"
#include "xinput.h"
#include "zarvo.h"

#include <X11/keysym.h>
#include <algorithm>
#include <dlfcn.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kBuild = ZARVO_BUILD_DIR;
constexpr int kMaxVisits = 256;
constexpr int kFlightStates = KS_PLANE_DIVING + 1;

struct Visit {
    double at;    // seconds since the first frame
    long arena;   // shared arena bytes in use, the thread caches' blocks among them
    long live;    // bytes of the arena's allocations, cached blocks left out
    int objects;  // ksGetNumObj
    // And what else the framework keeps lists of, to tell where a leak
    // is: effects, isectors, motions, players, sounds.
    int fx, isects, motions, players, sounds;
};

// What the game's application process shares with this program.
struct Cells {
    std::atomic<int> loop;
    std::atomic<unsigned long> window;
    std::atomic<int> state;      // game state, -1 before the first frame
    std::atomic<int> flight;     // the aircraft's flight state in play
    // Counted in the game's own frames, so a state that lasts one frame
    // is never missed between two looks: crashes (or sinkings) and resets
    // to the start, and the frames in play by flight state.
    std::atomic<int> crashes, resets;
    std::atomic<long> framesIn[kFlightStates];
    std::atomic<int> layout;
    float z, ground;             // the aircraft's height and the start's
    double t0;
    std::atomic<int> visits;
    Visit visit[kMaxVisits];
    int crashReset;        // a visit at each reset to the start, too
    std::atomic<int> drawPid; // the process that draws the main channel
    // The drawing process's malloc: bytes in use and bytes its heaps hold.
    std::atomic<long> drawInUse, drawHeld;
    // The toolkit's processes and their stages, as its table has them.
    std::atomic<int> stagePid[16];
    std::atomic<int> stageBits[16];
    char newSounds[4096]; // names of the sounds made since the second visit, at the last
    char census[16384];    // the arena's live blocks that grew since the second visit, at the last
};
Cells *cells;

double now()
{
    return pftest::secondsNow();
}

using gametest::put;
using gametest::slurp;

template <class F> bool waitFor(double seconds, F done)
{
    const double end = now() + seconds;
    while (!done()) {
        if (now() > end)
            return false;
        pftest::napMs(20);
    }
    return true;
}

// A census of the arena's live blocks, by usable size and the word at the
// block's start (the class table of a polymorphic object), told apart from
// the second visit's: what a round leaves behind shows as a kind of block
// whose count grows.
using Kind = std::pair<size_t, uint64_t>;
// A block waiting in a thread's cache is free to the program that gave it
// back, whoever counts it.
bool cachedBlock(const void *data)
{
    const auto *t = reinterpret_cast<const plarena::Tag *>(static_cast<const char *>(data) - plarena::kTag);
    return (t->sizeBits & plarena::kCached) != 0;
}
// Calls `each(data, usable)` for every allocation of the shared arena, the
// blocks waiting in thread caches left out, under the arena lock. False
// when there is no arena or the walk met a block changing under it (the
// other processes' threads take and give back cached blocks without the
// lock).
template <class F> bool eachAllocation(F each)
{
    auto *a = static_cast<plArena *>(ksGetSharedArena());
    if (!a || !plLockAcquire(plArenaLock(a)))
        return false;
    const int ok = plArenaCheck(
        a, plArenaSize(a),
        [](void *ctx, void *data, size_t usable) {
            if (!cachedBlock(data))
                (*static_cast<F *>(ctx))(data, usable);
        },
        &each);
    plLockRelease(plArenaLock(a));
    return ok != 0;
}
uint64_t gListTable;
// The last census's blocks: their data, usable size and kind.
struct Block {
    const uint64_t *data;
    Kind kind;
};
std::vector<Block> gBlocks;
// Which kind of block to find the holders of (SOAK_HOLDERS, hex key).
uint64_t gWatchKey;
std::vector<const void *> gWatchBase;
std::map<Kind, long> censusOf()
{
    if (!gListTable) {
        ksList probe(1);
        memcpy(&gListTable, static_cast<void *>(&probe), sizeof gListTable);
    }
    std::vector<Kind> blocks;
    blocks.reserve(1 << 20);
    gBlocks.clear();
    gBlocks.reserve(1 << 20);
    eachAllocation([&blocks](void *data, size_t usable) {
        // A framework block (its header's magic at byte 12) is told by the
        // word after the header: the class table of what it holds, if any.
        const auto *w = static_cast<const uint64_t *>(data);
        const bool framework = usable >= 24 && (w[1] >> 32) == 40579;
        if (blocks.size() < blocks.capacity()) {
            uint64_t key = framework ? w[2] : w[0];
            // A list: its capacity and its first item's first word, folded
            // in (diagnostic only).
            if (framework && key == gListTable) {
                const auto *l = reinterpret_cast<const ksList *>(w + 2);
                auto *arena = static_cast<plArena *>(ksGetSharedArena());
                void *item = l->getNum() > 0 && l->getNum() <= l->getCapacity() ? (*l)[0] : nullptr;
                const uint64_t first = item && plArenaContains(arena, item) ? *static_cast<const uint64_t *>(item)
                                                                            : reinterpret_cast<uint64_t>(item) >> 44;
                key = (first & 0xffffffffffffull) ^ (uint64_t(l->getCapacity()) << 48) ^ 1;
            }
            blocks.push_back({usable, key});
            gBlocks.push_back({w, {usable, key}});
        }
    });
    std::map<Kind, long> out;
    for (const Kind &k : blocks)
        out[k]++;
    return out;
}

std::string describe(const Kind &k)
{
    char text[160];
    Dl_info info{};
    // A list's key: its capacity and its first item's first word (a class
    // table when the item is an object), told by the low bit.
    const uint64_t firstWord = (k.second & 0xffffffffffffull) ^ 1;
    if ((k.second & 1) && firstWord && dladdr(reinterpret_cast<void *>(firstWord), &info) && info.dli_sname) {
        snprintf(text, sizeof text, "%6zu list of %lu, first item a %s", k.first,
                 static_cast<unsigned long>(k.second >> 48), info.dli_sname);
        return text;
    }
    if (k.second && dladdr(reinterpret_cast<void *>(k.second), &info) && info.dli_sname)
        snprintf(text, sizeof text, "%6zu %s", k.first, info.dli_sname);
    else if (k.second && dladdr(reinterpret_cast<void *>(k.second), &info) && info.dli_fname)
        snprintf(text, sizeof text, "%6zu %s+0x%lx", k.first, info.dli_fname,
                 static_cast<unsigned long>(k.second - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    else {
        char chars[9] = "";
        for (int i = 0; i < 8; i++) {
            const char c = static_cast<char>(k.second >> (8 * i));
            chars[i] = c >= 32 && c < 127 ? c : '.';
        }
        snprintf(text, sizeof text, "%6zu 0x%016lx \"%s\"", k.first, static_cast<unsigned long>(k.second), chars);
    }
    return text;
}

std::map<Kind, long> censusBase;

// The display lists' channel records, by list, and the total.
std::map<const void *, std::pair<std::string, int>> channelRecords()
{
    std::map<const void *, std::pair<std::string, int>> out;
    for (int i = 0; i < ksDispList::getNum(); i++) {
        ksDispList *dl = ksDispList::get(i);
        out[dl] = {dl->getName() ? dl->getName() : "", dl->getNumChan()};
    }
    return out;
}
std::map<const void *, std::pair<std::string, int>> recordsBase;

void censusDiff()
{
    const std::map<Kind, long> now = censusOf();
    std::vector<std::pair<long, Kind>> grew, shrank;
    for (const auto &n : now) {
        const auto b = censusBase.find(n.first);
        const long d = n.second - (b == censusBase.end() ? 0 : b->second);
        if (d > 0)
            grew.push_back({d * static_cast<long>(n.first.first), n.first});
    }
    for (const auto &b : censusBase) {
        const auto n = now.find(b.first);
        const long d = b.second - (n == now.end() ? 0 : n->second);
        if (d > 0)
            shrank.push_back({d * static_cast<long>(b.first.first), b.first});
    }
    std::sort(grew.rbegin(), grew.rend());
    std::sort(shrank.rbegin(), shrank.rend());
    std::string text;
    {
        const auto records = channelRecords();
        int was = 0, is = 0, more = 0;
        std::string named;
        for (const auto &r : recordsBase)
            was += r.second.second;
        for (const auto &r : records) {
            is += r.second.second;
            const auto b = recordsBase.find(r.first);
            const int d = r.second.second - (b == recordsBase.end() ? 0 : b->second.second);
            if (d > 0 && more++ < 10)
                named += " \"" + r.second.first + "\" +" + std::to_string(d);
        }
        text += "      display lists " + std::to_string(recordsBase.size()) + " -> " + std::to_string(records.size()) +
                ", their channels " + std::to_string(was) + " -> " + std::to_string(is) + ";" + named + "\n";
    }
    auto count = [](const std::map<Kind, long> &in, const Kind &k) {
        const auto f = in.find(k);
        return std::to_string(f == in.end() ? 0 : f->second);
    };
    for (size_t i = 0; i < grew.size() && i < 40; i++)
        text += "      " + describe(grew[i].second) + ": " + count(censusBase, grew[i].second) + " -> " +
                count(now, grew[i].second) + "\n";
    if (!shrank.empty())
        text += "    and those that shrank:\n";
    for (size_t i = 0; i < shrank.size() && i < 15; i++)
        text += "      " + describe(shrank[i].second) + ": " + count(censusBase, shrank[i].second) + " -> " +
                count(now, shrank[i].second) + "\n";
    // The blocks of the watched kind made since the second visit, and what
    // points at them (the framework object after a block's 16-byte header).
    if (gWatchKey) {
        std::vector<const void *> fresh;
        for (const Block &b : gBlocks)
            if (b.kind.second == gWatchKey &&
                !std::binary_search(gWatchBase.begin(), gWatchBase.end(), static_cast<const void *>(b.data)))
                fresh.push_back(b.data);
        std::sort(fresh.begin(), fresh.end());
        std::map<std::string, long> holders;
        std::vector<char> held(fresh.size(), 0);
        for (const Block &b : gBlocks)
            for (size_t k = 0; k < b.kind.first / 8; k++) {
                const uint64_t v = b.data[k];
                for (uint64_t off : {uint64_t(0), uint64_t(16)}) {
                    const void *target = reinterpret_cast<const void *>(v - off);
                    auto it = std::lower_bound(fresh.begin(), fresh.end(), target);
                    if (it != fresh.end() && *it == target) {
                        holders[describe(b.kind) + " @" + std::to_string(k * 8)]++;
                        held[it - fresh.begin()] = 1;
                    }
                }
            }
        long orphans = 0;
        for (char h : held)
            orphans += !h;
        text += "      " + std::to_string(fresh.size()) + " new of the watched kind, " + std::to_string(orphans) +
                " held by no block; holders:\n";
        for (const auto &h : holders)
            text += "        " + h.first + ": " + std::to_string(h.second) + "\n";
    }
    snprintf(cells->census, sizeof cells->census, "%s", text.c_str());
}

long arenaInUse()
{
    auto *a = static_cast<plArena *>(ksGetSharedArena());
    return a ? static_cast<long>(plArenaSize(a) - plArenaBytesFree(a)) : -1;
}

// The bytes the game's allocations hold; a walk that met a block changing
// under it is taken again.
long arenaLive()
{
    for (int attempt = 0; attempt < 20; attempt++) {
        long bytes = 0;
        if (eachAllocation([&bytes](void *, size_t usable) { bytes += static_cast<long>(usable); }))
            return bytes;
    }
    return -1;
}

void visit();

// Each frame of the application process, before the frame's work.
void eachFrame(void *, void *)
{
    if (!gApp)
        return;
    for (int i = 0; i < 16 && _pfProcTable && i < *_pfNumProcs; i++) {
        cells->stagePid[i].store(_pfProcTable[i].pid);
        cells->stageBits[i].store(_pfProcTable[i].stages);
    }
    const int state = gApp->gameState;
    const int before = cells->state.exchange(state);
    if (state == ZARVO_SELECTION && before != ZARVO_SELECTION)
        visit();
    cells->layout.store(gApp->windowLayout);
    if (state == ZARVO_PLAY && gUserPlane && gUserPlane->planeParams) {
        const int f = gUserPlane->planeParams->flightState;
        const int was = cells->flight.exchange(f);
        if (f != was && (f == KS_PLANE_CRASHED || f == KS_PLANE_SUNK))
            cells->crashes++;
        if (f == KS_PLANE_GROUND && was != KS_PLANE_GROUND) {
            cells->resets++;
            if (cells->crashReset)
                visit();
        }
        if (f >= 0 && f < kFlightStates)
            cells->framesIn[f]++;
        cells->z = gUserPlane->planeParams->position[2];
    }
}

// What the framework holds, at a selection screen (or a reset): the figures
// every visit must repeat.
void visit()
{
    const int i = cells->visits.load();
    if (i < kMaxVisits) {
        cells->visit[i] = {now() - cells->t0, arenaInUse(), arenaLive(), ksGetNumObj(), ksGetNumFx(),  ksGetNumIsect(),
                           ksGetNumMot(),         ksGetNumPlyr(), tnGetNumSnd()};
        cells->visits.store(i + 1);
        if (getenv("SOAK_CENSUS")) {
            // The visit the census compares with: the second, or a
            // later one (SOAK_CENSUS_BASE) past the rounds that still
            // make things once.
            const char *b = getenv("SOAK_CENSUS_BASE");
            const int base = b && atoi(b) >= 1 ? atoi(b) : 1;
            if (i == base) {
                censusBase = censusOf();
                recordsBase = channelRecords();
                if (const char *w = getenv("SOAK_HOLDERS"))
                    gWatchKey = strtoull(w, nullptr, 16);
                for (const Block &b : gBlocks)
                    if (gWatchKey && b.kind.second == gWatchKey)
                        gWatchBase.push_back(b.data);
                std::sort(gWatchBase.begin(), gWatchBase.end());
            }
            else if (i > base)
                censusDiff();
        }
        if (i >= 2) {
            std::string names;
            for (int k = cells->visit[1].sounds; k < tnGetNumSnd(); k++) {
                char name[256] = "";
                if (s_tnSound *snd = tnGetSnd(k))
                    tnGetName(snd, name);
                names += std::string(name) + " ";
            }
            snprintf(cells->newSounds, sizeof cells->newSounds, "%s", names.c_str());
        }
    }
}

void onPage(int page)
{
    if (page == 0)
        cells->window.store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
}

// After each draw of the main channel, in the process that draws.
void afterDraw(void *, void *)
{
    if (cells->drawPid.load() == 0)
        cells->drawPid.store(getpid());
    static int frames;
    if (frames++ % 30 == 0) {
        const struct mallinfo2 m = mallinfo2();
        cells->drawInUse.store(static_cast<long>(m.uordblks + m.hblkhd));
        cells->drawHeld.store(static_cast<long>(m.arena + m.hblkhd));
    }
}

void onLoop()
{
    cells->t0 = now();
    cells->state.store(-1);
    ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, eachFrame, nullptr);
    ksAddFunc(ksFindChan("Main"), KS_CHAN_POSTDRAW_FUNC, afterDraw, nullptr);
    cells->loop.store(1);
}



// The private part of each process's resident memory (kB) and the part
// mapped from files (the shared arena's file among them, and the
// libraries), by pid, at the last reading.
std::map<pid_t, std::pair<long, long>> gParts;

// Resident memory (kB) of each of the game's processes, by name and pid.
std::map<pid_t, std::pair<std::string, long>> resident(pid_t game)
{
    gParts.clear();
    std::map<pid_t, std::pair<std::string, long>> out;
    std::vector<pid_t> all = pftest::descendants(game);
    all.insert(all.begin(), game);
    for (pid_t p : all) {
        std::ifstream in("/proc/" + std::to_string(p) + "/status");
        std::string name;
        long kb = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("VmRSS:", 0) == 0)
                kb = atol(line.c_str() + 6);
            if (line.rfind("RssAnon:", 0) == 0)
                gParts[p].first = atol(line.c_str() + 8);
            if (line.rfind("RssFile:", 0) == 0 || line.rfind("RssShmem:", 0) == 0)
                gParts[p].second += atol(line.c_str() + line.find(':') + 1);
        }
        if (kb >= 0)
            out[p] = {name, kb};
    }
    return out;
}

// The private memory (kB) of a process, the pages only it maps: those it
// wrote (its heap, its stacks, what it wrote of the shared arena) and the
// clean ones read from files. The clean ones are mostly library code, the
// GL driver's compiler among them, counted private while no other process
// has the same pages mapped and shared again when one has: they come and
// go by the megabyte without the process allocating anything. {-1, -1}
// when the process is gone.
std::pair<long, long> privateKb(pid_t p)
{
    std::ifstream in("/proc/" + std::to_string(p) + "/smaps_rollup");
    if (!in)
        return {-1, -1};
    long dirty = 0, clean = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Private_Dirty:", 0) == 0)
            dirty += atol(line.c_str() + line.find(':') + 1);
        if (line.rfind("Private_Clean:", 0) == 0)
            clean += atol(line.c_str() + line.find(':') + 1);
    }
    return {dirty, clean};
}

// What a process of the game does: its toolkit stages, or what else it is.
std::string role(pid_t p)
{
    std::string r;
    for (int i = 0; i < 16; i++)
        if (cells->stagePid[i].load() == p) {
            const int bits = cells->stageBits[i].load();
            for (const auto &b : {std::make_pair(PFPROC_APP, "app"), std::make_pair(PFPROC_CULL, "cull"),
                                  std::make_pair(PFPROC_DRAW, "draw"), std::make_pair(PFPROC_ISECT, "isect"),
                                  std::make_pair(PFPROC_DBASE, "dbase")})
                if (bits & b.first)
                    r += r.empty() ? b.second : std::string("+") + b.second;
            if (r.empty())
                r = "stage";
        }
    return r.empty() ? "other" : r;
}

// Private memory of each of the game's processes, by minute of the run.
struct PrivateAt {
    double minute;
    std::map<pid_t, std::pair<long, long>> kb; // written, clean
    pid_t drawing;
    long inUse, held; // the drawing process's malloc (kB)
};

PrivateAt privateNow(pid_t game, double minute)
{
    PrivateAt at{minute, {}, 0, cells->drawInUse.load() / 1024, cells->drawHeld.load() / 1024};
    std::vector<pid_t> all = pftest::descendants(game);
    all.insert(all.begin(), game);
    for (pid_t p : all)
        at.kb[p] = privateKb(p);
    at.drawing = cells->drawPid.load();
    return at;
}

// Standing at the airfield: a crash on purpose ('m'), then the reset to
// the start five seconds later; false when the game did not answer.
bool crashAndReset(pftest::XInput &x, std::string *why)
{
    const int crashes = cells->crashes.load();
    const int resets = cells->resets.load();
    x.key(XK_m);
    if (!waitFor(30, [crashes] { return cells->crashes.load() > crashes; })) {
        *why = "'m' did not crash the aircraft";
        return false;
    }
    if (!waitFor(30, [resets] { return cells->resets.load() > resets; })) {
        *why = "no reset after the crash (flight state " + std::to_string(cells->flight.load()) + ")";
        return false;
    }
    pftest::napMs(300);
    return true;
}

// One round of play from the selection screen back to it; false when the
// game did not answer (and why).
bool playRound(pftest::XInput &x, gametest::InputScript &hands, std::string *why)
{
    // The start box, held until play runs.
    if (!hands.holdUntil(1, 0.9f, -0.85f, 30, [] { return cells->state.load() == ZARVO_PLAY; })) {
        *why = "the start box did not start play";
        return false;
    }
    waitFor(10, [] { return cells->flight.load() == KS_PLANE_GROUND; });
    pftest::napMs(300);
    cells->ground = cells->z;
    // Take off with the throttle up and the nose slightly up.
    hands.holdUntil(1, 0.0f, -0.1f, 40, [] { return cells->z - cells->ground > 40.0f; });
    // A circle, guns in bursts and a bomb now and then.
    const double c0 = now();
    bool firing = false;
    double last = c0;
    while (now() - c0 < 12.0) {
        if (now() - last >= 1.0) {
            firing = !firing;
            last = now();
            if (!firing)
                x.key(XK_space);
        }
        hands.play({{0.0, 0.12f, -0.12f, true, firing, false}});
        pftest::napMs(50);
    }
    hands.release();
    // The crash on purpose, the follow view, and the reset to the start.
    const int crashes = cells->crashes.load();
    x.key(XK_m);
    if (!waitFor(30, [crashes] { return cells->crashes.load() > crashes; })) {
        *why = "'m' did not crash the aircraft";
        return false;
    }
    const int resets = cells->resets.load();
    long before[kFlightStates];
    for (int i = 0; i < kFlightStates; i++)
        before[i] = cells->framesIn[i].load();
    if (!waitFor(30, [resets] { return cells->resets.load() > resets; })) {
        // What the aircraft did meanwhile: frames by flight state.
        *why = "no reset after the crash (flight state " + std::to_string(cells->flight.load()) + "; frames by state";
        for (int i = 0; i < kFlightStates; i++)
            *why += " " + std::to_string(cells->framesIn[i].load() - before[i]);
        *why += "; crashes " + std::to_string(cells->crashes.load() - crashes) + ")";
        return false;
    }
    // Back to the selection screen.
    const int visits = cells->visits.load();
    x.key(XK_F9);
    if (!waitFor(30, [visits] { return cells->visits.load() > visits; })) {
        *why = "F9 did not return to the selection screen";
        return false;
    }
    pftest::napMs(500);
    return true;
}

struct Sample {
    double at = 0;
    std::map<pid_t, std::pair<std::string, long>> rss;
    std::map<pid_t, std::pair<long, long>> parts; // private, mapped from files or shared
};

} // namespace

int main(int argc, char **argv)
{
    double minutes = 10.0;
    bool crashReset = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = atof(argv[++i]);
        else if (strcmp(argv[i], "--crash-reset") == 0)
            crashReset = true;
        else {
            fprintf(stderr, "usage: game_soak_bench [--minutes N] [--crash-reset]\n");
            return 2;
        }
    }
    if (!gamebench::setUpGameBench("game_soak_bench", &cells))
        return 1;
    cells = new (cells) Cells{};
    cells->crashReset = crashReset;
    int status = 1;
    {
        gamebench::RunFolder rf;
        if (!rf.ok) {
            fprintf(stderr, "game_soak_bench: the run folder could not be made\n");
            return 1;
        }
        const pid_t child = gamebench::startGame(rf, true, onPage, onLoop);
        Sample first, last;
        std::vector<PrivateAt> privates;
        int rounds = 0;
        std::string why;
        if (!waitFor(120, [] { return cells->loop.load() && cells->window.load() != 0; })) {
            why = "the game never reached its frame loop";
        } else {
            pftest::XInput x;
            const unsigned long win = cells->window.load();
            if (!x.ok() || !x.waitSelected(win, KeyPressMask | ButtonPressMask, 20.0)) {
                why = "no input to the game's window";
            } else {
                x.focus(win);
                gametest::InputScript hands(x, win);
                waitFor(30, [] { return cells->visits.load() > 0; });
                if (crashReset) {
                    if (!hands.holdUntil(1, 0.9f, -0.85f, 30, [] { return cells->state.load() == ZARVO_PLAY; }))
                        why = "the start box did not start play";
                    else
                        waitFor(10, [] { return cells->flight.load() == KS_PLANE_GROUND; });
                    hands.release();
                }
                const double t0 = now();
                const double end = why.empty() ? t0 + minutes * 60.0 : t0;
                while (now() < end) {
                    if (crashReset ? !crashAndReset(x, &why) : !playRound(x, hands, &why))
                        break;
                    rounds++;
                    const double minute = (now() - t0) / 60.0;
                    // By minute, or by quarter minute in a short run.
                    const double every = minutes >= 5 ? 1.0 : 0.25;
                    if (privates.empty() || minute >= privates.back().minute + every)
                        privates.push_back(privateNow(child, minute));
                    // Minute 1: the first selection screen after it.
                    if (first.rss.empty() && now() - t0 >= std::min(60.0, minutes * 60.0 / 2)) {
                        first.at = now() - t0;
                        first.rss = resident(child);
                        first.parts = gParts;
                    }
                }
                last.at = now() - t0;
                last.rss = resident(child);
                last.parts = gParts;
                if (privates.empty() || last.at / 60.0 > privates.back().minute + 0.01)
                    privates.push_back(privateNow(child, last.at / 60.0));
                x.key(XK_Escape);
            }
        }
        status = pftest::waitBounded(child, 60);

        printf("\nGame soak%s: %d %s in %.1f min, build type %s; the game ended with status %d\n",
               crashReset ? " standing at the airfield" : "", rounds, crashReset ? "crashes and resets" : "rounds",
               last.at / 60.0, PF_BUILD_TYPE, status);
        const std::string out = rf.out();
        if (!why.empty())
            printf("  stopped early: %s\n%s\n", why.c_str(), out.c_str());
        // A run that reached its end shows no output, so what went wrong
        // inside the game without stopping the script is counted here.
        {
            std::map<std::string, int> warnings;
            for (size_t at = 0; (at = out.find("=> warn", at)) != std::string::npos; at++)
                warnings[out.substr(at, out.find('\n', at) - at)]++;
            printf("  the game's warnings:%s\n", warnings.empty() ? " none" : "");
            for (const auto &w : warnings)
                printf("    %5d  %s\n", w.second, w.first.c_str());
        }
        const int n = std::min(cells->visits.load(), kMaxVisits);
        long arenaMin = 0, arenaMax = 0;
        int objMin = 0, objMax = 0;
        printf("  selection screens (minute, arena bytes in allocations, objects; bytes in use with the thread "
               "caches' blocks; effects, isectors, motions, players, sounds):\n");
        for (int i = 0; i < n; i++) {
            const Visit &v = cells->visit[i];
            printf("    %6.2f  %10ld  %5d;  %10ld; %5d %5d %5d %5d %5d\n", v.at / 60.0, v.live, v.objects, v.arena,
                   v.fx, v.isects, v.motions, v.players, v.sounds);
            // The first visit is before the first game: what play makes
            // once (pools, regions, the aircraft) is there from the second.
            if (i == 1 || (i > 1 && v.live < arenaMin))
                arenaMin = v.live;
            if (i == 1 || (i > 1 && v.live > arenaMax))
                arenaMax = v.live;
            if (i == 1 || (i > 1 && v.objects < objMin))
                objMin = v.objects;
            if (i == 1 || (i > 1 && v.objects > objMax))
                objMax = v.objects;
        }
        if (n > 2)
            printf("  from the second visit on: arena %ld..%ld bytes, objects %d..%d (goal: the same at every "
                   "visit): %s\n",
                   arenaMin, arenaMax, objMin, objMax, arenaMin == arenaMax && objMin == objMax ? "met" : "NOT met");
        if (cells->census[0])
            printf("  the arena's live blocks (usable bytes, first word) grown since the census's first visit:\n%s",
                   cells->census);
        if (cells->newSounds[0])
            printf("  sounds made since the second selection screen and still there: %s\n", cells->newSounds);
        printf("  resident memory (kB) at minute %.1f and minute %.1f (goal: growth under 1024 kB):\n",
               first.at / 60.0, last.at / 60.0);
        bool met = !first.rss.empty();
        for (const auto &p : last.rss) {
            const auto f = first.rss.find(p.first);
            if (f == first.rss.end()) {
                printf("    %-16s %7d  (not there at the first sample) %8ld\n", p.second.first.c_str(), p.first,
                       p.second.second);
                continue;
            }
            const long grew = p.second.second - f->second.second;
            met = met && grew < 1024;
            // The growth of the private part and of the one mapped from
            // files or shared.
            const auto a = first.parts[p.first], b = last.parts[p.first];
            printf("    %-16s %7d  %8ld  %8ld  %+6ld  (private %+ld, files and shared %+ld)\n", p.second.first.c_str(), p.first,
                   f->second.second, p.second.second, grew, b.first - a.first, b.second - a.second);
        }
        printf("  resident memory goal: %s\n", met ? "met" : "NOT met");
        if (!privates.empty()) {
            printf("  private memory (kB, smaps_rollup: written + clean) by minute; * the drawing process:\n"
                   "    minute");
            const PrivateAt &end = privates.back();
            for (const auto &p : end.kb)
                printf("  %14d%s", p.first, p.first == end.drawing ? "*" : " ");
            printf("\n          ");
            for (const auto &p : end.kb)
                printf("  %15s", role(p.first).c_str());
            printf("  drawing malloc: in use, held\n");
            for (const PrivateAt &at : privates) {
                printf("    %6.2f", at.minute);
                for (const auto &p : end.kb) {
                    const auto f = at.kb.find(p.first);
                    const auto v = f == at.kb.end() ? std::make_pair(-1L, -1L) : f->second;
                    printf("  %7ld+%7ld", v.first, v.second);
                }
                printf("  %9ld %9ld\n", at.inUse, at.held);
            }
            // From the first reading at minute 1 or later (what play makes
            // once is made by then) to the last.
            const PrivateAt *from = &privates.front();
            for (const PrivateAt &at : privates)
                if (at.minute >= std::min(1.0, minutes / 2)) {
                    from = &at;
                    break;
                }
            const auto a = from->kb.find(end.drawing), b = end.kb.find(end.drawing);
            if (end.drawing && a != from->kb.end() && b != end.kb.end()) {
                const long grew = b->second.first - a->second.first;
                printf("  the drawing process's written private memory from minute %.2f to %.2f: %+ld kB (goal: "
                       "under 1024 kB): %s\n",
                       from->minute, end.minute, grew, grew < 1024 ? "met" : "NOT met");
            }
        }
        fflush(stdout);
    }
    tndtest::killAdopted();
    munmap(cells, sizeof(Cells));
    return status == 0 ? 0 : 1;
}
