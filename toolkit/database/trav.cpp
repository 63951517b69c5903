// A depth-first walker over the calling process's copy of a scene, with
// callbacks before and after each node, and the walks built on it.
#include "pfutil.h"

#include "arenas.h"
#include "notify.h"
#include "pfclasses.h"
#include "pffstats.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prlist.h"
#include "prmath.h"
#include "prmem.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

class pfChannel;

// The cull traversal's result calls: found when the cull stage's code is
// linked into the program.
void pfCullResult(int result) __attribute__((weak));
// The addresses of these weak functions are null when the cull code is absent, so every call below
// first tests the function pointer.
int pfGetCullResult(void) __attribute__((weak));

namespace {

// Gives pointers as unsigned long to match the "%lx" formats used in the printed output.
unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

pfType *named(const char *name)
{
    return _pfClassTypeNamed(name);
}

bool isA(const void *node, const char *cls)
{
    // A class name that finds no registered type counts as "not of that type" rather than being
    // passed to pfIsOfType.
    pfType *t = named(cls);
    return t && pfIsOfType(node, t);
}

// Which children a switch, sequence or level of detail lets the walk see.
struct Pick {
    // ONE visits only the child at index, ALL visits every child in order, and NONE visits no
    // child.
    enum Kind { ONE, ALL, NONE } kind;
    int index;
};

// The mode packs three 2-bit fields: bits 0–1 for switches, 4–5 for sequences and 8–9 for levels
// of detail. A field of 0 follows the node's own state, 2 or 3 shows no child, and 1 shows every
// child. For example, the default 0x111 gives ALL for all three. In state mode a level of detail
// shows child 0 only when range 0 is at or below zero and range 1 is above it. Plain groups always
// give ALL.
Pick selected(void *node, int mode)
{
    int field;
    if (isA(node, "pfSwitch")) {
        field = mode & 0x3;
        if (field == 0) {
            const int v = pfGetSwitchVal(node);
            return v == PFSWITCH_ON ? Pick{Pick::ALL, 0} : Pick{Pick::ONE, v};
        }
    } else if (isA(node, "pfSequence")) {
        field = (mode >> 4) & 0x3;
        if (field == 0)
            return Pick{Pick::ONE, pfGetSeqFrame(node, nullptr)};
    } else if (isA(node, "pfLOD")) {
        field = (mode >> 8) & 0x3;
        if (field == 0) {
            if (pfGetLODRange(node, 0) <= 0.0f && pfGetLODRange(node, 1) > 0.0f)
                return Pick{Pick::ONE, 0};
            return Pick{Pick::NONE, 0};
        }
    } else {
        return Pick{Pick::ALL, 0};
    }
    return Pick{field == 2 || field == 3 ? Pick::NONE : Pick::ALL, 0};
}

bool isGeode(const void *node)
{
    return pfIsOfType(node, pfGetGeodeClassType());
}

// Calls fn on each geoset of each geode below node.
template <class Fn>
int eachGSet(void *node, Fn fn)
{
    // fn is reached through the record's data pointer rather than a lambda capture, so the pre
    // callback below needs no captures.
    struct Ctx {
        Fn *fn;
    } ctx{&fn};
    pfuTravRecord t;
    pfuInitTraverser(&t);
    t.data = &ctx;
    t.preFunc = [](pfuTravRecord *r) -> int {
        if (!r->node) {
            pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cbNodeHlight: node null!");
            return PFU_CB_CONT;
        }
        if (isGeode(r->node))
            for (int i = 0; i < pfGetNumGSets(r->node); i++)
                (*static_cast<Ctx *>(r->data)->fn)(r, pfGetGSet(r->node, i));
        return PFU_CB_CONT;
    };
    // Returns the walk's result; the callback always answers PFU_CB_CONT, so every node is
    // visited.
    return pfuTraverse(node, &t);
}

} // namespace

void glprof_object(const char *) {}

// A null record is ignored. Otherwise the record gets no callbacks, no matrix stack, depth 0, and
// a mode that shows every child of switches, sequences and levels of detail.
void pfuInitTraverser(pfuTravRecord *trav)
{
    if (!trav)
        return;
    trav->preFunc = trav->postFunc = nullptr;
    trav->node = nullptr;
    trav->mstack = nullptr;
    trav->data = nullptr;
    trav->depth = 0;
    trav->mode = PFUTRAV_SW_ALL | PFUTRAV_SEQ_ALL | PFUTRAV_LOD_ALL;
}

int pfuTraverse(void *nodeArg, pfuTravRecord *trav)
{
    auto *node = static_cast<pfNode *>(nodeArg);
    if (!node) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfuTraverse() Null node");
        return 0;
    }
    if (!trav)
        return 0;
    // trav->node is saved and put back by leave on every return. After a child's walk, the record
    // therefore names this node again.
    pfNode *saved = trav->node;
    trav->node = node;
    bool pushed = false;
    // An SCS matrix is pushed only when the caller supplied a matrix stack. It is premultiplied so
    // that nested SCS nodes compose down the path, and leave pops it.
    if (trav->mstack && pfIsOfType(node, pfGetSCSClassType())) {
        pfMatrix m;
        pfGetSCSMat(node, m);
        pfPushMStack(trav->mstack);
        pfPreMultMStack(trav->mstack, m);
        pushed = true;
    }
    auto leave = [&](int result) {
        if (pushed)
            pfPopMStack(trav->mstack);
        trav->node = saved;
        return result;
    };

    // PFU_CB_PRUNE skips this node's children and its post callback but returns 0, so the parent's
    // walk goes on. PFU_CB_TERM goes straight up to every caller.
    int r = trav->preFunc ? trav->preFunc(trav) : PFU_CB_CONT;
    if (r == PFU_CB_PRUNE)
        return leave(0);
    if (r == PFU_CB_TERM)
        return leave(PFU_CB_TERM);

    // An object that is not a node only draws a warning; its post callback still runs.
    if (!pfIsOfType(node, pfGetNodeClassType())) {
        pfType *t = pfGetType(node);
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfuTraverse() Unknown node type 0x%lx - %s", addr(t),
                 pfGetTypeName(node) ? pfGetTypeName(node) : "");
    } else if (pfIsOfType(node, pfGetGroupClassType())) {
        Pick sel = selected(node, trav->mode);
        int cr = 0;
        auto visit = [&](pfNode *child) {
            trav->depth++;
            cr = pfuTraverse(child, trav);
            trav->depth--;
        };
        if (sel.kind == Pick::ONE) {
            // An off switch or a frame naming no child shows nothing.
            if (sel.index >= 0 && sel.index < pfGetNumChildren(node))
                visit(pfGetChild(node, sel.index));
        } else if (sel.kind == Pick::ALL) {
            int n = pfGetNumChildren(node);
            // A child's nonzero result ends the loop; the only nonzero result pfuTraverse returns
            // is PFU_CB_TERM.
            for (int i = 0; i < n && cr == 0; i++) {
                visit(pfGetChild(node, i));
                // A callback that took a child away moved the rest down.
                if (pfGetNumChildren(node) < n) {
                    i--;
                    n--;
                }
            }
        }
        if (cr == PFU_CB_TERM)
            return leave(PFU_CB_TERM);
    }

    // Resets the record to this node so that the post callback sees it after the children's walks.
    trav->node = node;
    r = trav->postFunc ? trav->postFunc(trav) : PFU_CB_CONT;
    // Any post result other than PFU_CB_TERM, including PFU_CB_PRUNE, becomes 0.
    return leave(r == PFU_CB_TERM ? PFU_CB_TERM : 0);
}

// ---- printing ----

namespace {

// Looked up by the numeric prim type; values outside 0 to 8 print as UNKNOWN.
const char *const kPrimNames[] = {"POINTS",     "LINES",          "LINESTRIPS",     "TRIS",  "QUADS",
                                  "TRISTRIPS",  "FLAT_LINESTRIPS", "FLAT_TRISTRIPS", "POLYS"};
// Looked up by the binding value; values outside 0 to 3 print as UNKNOWN.
const char *const kBindNames[] = {"OFF", "OVERALL", "PER_PRIM", "PER_VERT"};

const char *primName(int t)
{
    return t >= 0 && t < 9 ? kPrimNames[t] : "UNKNOWN";
}

const char *bindName(int b)
{
    return b >= 0 && b < 4 ? kBindNames[b] : "UNKNOWN";
}

// Writes one block per node to the FILE held in the record's data. Geodes also list each geoset's
// type, bindings and geostate address. Strip lengths are printed only for TRISTRIPS and POLYS. A
// null lengths array prints an empty "lengths:" line.
int printNode(pfuTravRecord *r)
{
    if (!r->node) {
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cbPrintNodeInfo: node null!");
        return PFU_CB_CONT;
    }
    FILE *f = static_cast<FILE *>(r->data);
    const char *name = pfGetNodeName(r->node);
    fprintf(f, "\nNode %s: type: %s address 0x%lx\n", name ? name : "(null)", pfGetTypeName(r->node),
            addr(r->node));
    if (isGeode(r->node)) {
        int n = pfGetNumGSets(r->node);
        fprintf(f, "\tnum GeoSets: %d\n", n);
        for (int i = 0; i < n; i++) {
            pfGeoSet *g = pfGetGSet(r->node, i);
            int type = pfGetGSetPrimType(g), prims = pfGetGSetNumPrims(g);
            fprintf(f, "\t    GeoSet %d: %s - %d prims, cbind=%s, nbind=%s, tbind=%s flatshade=%d\n", i,
                    primName(type), prims, bindName(pfGetGSetAttrBind(g, PFGS_COLOR4)),
                    bindName(pfGetGSetAttrBind(g, PFGS_NORMAL3)), bindName(pfGetGSetAttrBind(g, PFGS_TEXCOORD2)),
                    pfGetGSetDrawMode(g, PFGS_DRAW_FLAT));
            if (type == PFGS_TRISTRIPS || type == PFGS_POLYS) {
                const int *len = pfGetGSetPrimLengths(g);
                fprintf(f, "\t\tlengths:");
                for (int k = 0; len && k < prims; k++)
                    fprintf(f, " %d", len[k]);
                fprintf(f, "\n");
            }
            fprintf(f, "\tGeoState: 0x%lx\n", addr(pfGetGSetGState(g)));
        }
    }
    return PFU_CB_CONT;
}

} // namespace

int pfuTravPrintNodes(void *node, const char *fileName)
{
    // With no file name the output goes to stdout, which is flushed but never closed.
    FILE *f = stdout;
    if (fileName) {
        f = fopen(fileName, "w");
        // A debug print that cannot write is no reason to end the program.
        if (!f) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfuTravPrintNodes: can't open %s for write", fileName);
            return -1;
        }
    }
    pfuTravRecord t;
    pfuInitTraverser(&t);
    t.preFunc = printNode;
    t.data = f;
    int r = pfuTraverse(node, &t);
    if (f != stdout)
        fclose(f);
    else
        fflush(f);
    // Returns the walk's result, which is 0 for a full walk because printNode always continues.
    return r;
}

// ---- geoset walks ----

void pfuTravNodeHlight(void *node, pfHighlight *hlight)
{
    // Gives every geoset below node the same highlight.
    eachGSet(node, [hlight](pfuTravRecord *, pfGeoSet *g) { pfGSetHlight(g, hlight); });
}

// Sets a new binding for attr on each geoset while keeping its current list and index arrays.
void pfuTravNodeAttrBind(void *node, int attr, int bind)
{
    eachGSet(node, [attr, bind](pfuTravRecord *, pfGeoSet *g) {
        void *list = nullptr;
        unsigned short *index = nullptr;
        pfGetGSetAttrLists(g, attr, &list, &index);
        pfGSetAttr(g, attr, bind, list, index);
    });
}

// Separate points, lines, triangles and quads count 1, 2, 3 and 4 vertices per prim. Strip and
// polygon types sum their lengths and count 0 when no lengths are set. Other types add nothing.
// For example, 10 TRIS give 30.
int pfuTravCountNumVerts(void *node)
{
    int total = 0;
    eachGSet(node, [&total](pfuTravRecord *, pfGeoSet *g) {
        int n = pfGetGSetNumPrims(g);
        switch (pfGetGSetPrimType(g)) {
        case PFGS_POINTS: total += n; break;
        case PFGS_LINES: total += 2 * n; break;
        case PFGS_TRIS: total += 3 * n; break;
        case PFGS_QUADS: total += 4 * n; break;
        case PFGS_LINESTRIPS:
        case PFGS_TRISTRIPS:
        case PFGS_FLAT_LINESTRIPS:
        case PFGS_FLAT_TRISTRIPS:
        case PFGS_POLYS:
            if (const int *len = pfGetGSetPrimLengths(g))
                for (int i = 0; i < n; i++)
                    total += len[i];
            break;
        default: break;
        }
    });
    return total;
}

unsigned pfuTravCountDB(void *node, pfFrameStats *stats)
{
    // Turns on the database and render classes, including geoset and strip-length counting. Every
    // visited node is then counted as visible and every geoset of a geode is counted. The return
    // value is that of pfCloseFStats for these classes.
    const unsigned cls = PFFSTATS_DB | PFSTATS_RENDER;
    pfFStatsClass(stats, cls, PFSTATS_ON);
    pfFStatsClassMode(stats, PFSTATS_CLASS_RENDER, PFSTATS_RENDER_GSETS | PFSTATS_RENDER_TSTRIP_LENGTHS, PFSTATS_SET);
    pfOpenFStats(stats, cls);
    pfuTravRecord t;
    pfuInitTraverser(&t);
    t.data = stats;
    t.preFunc = [](pfuTravRecord *r) -> int {
        auto *fs = static_cast<pfFrameStats *>(r->data);
        if (!r->node)
            return PFU_CB_CONT;
        pfFStatsCountNode(fs, PFFSTATS_CLASS_DB, PFFSTATS_DB_VIS, r->node);
        if (isGeode(r->node))
            for (int i = 0; i < pfGetNumGSets(r->node); i++)
                pfFStatsCountGSet(fs, pfGetGSet(r->node, i));
        return PFU_CB_CONT;
    };
    pfuTraverse(node, &t);
    return pfCloseFStats(cls);
}

void pfuTravCalcBBox(void *node, _pfBox *box)
{
    if (!box)
        return;
    // The box starts empty, so a walk that finds no geoset leaves it empty.
    pfMakeEmptyBox(box);
    struct Ctx {
        _pfBox *box;
    } ctx{box};
    pfuTravRecord t;
    pfuInitTraverser(&t);
    // A matrix stack lets the walk carry SCS transforms down to the geodes. It is deleted once the
    // walk ends.
    t.mstack = pfNewMStack(32, pfGetSharedArena());
    t.data = &ctx;
    t.preFunc = [](pfuTravRecord *r) -> int {
        // Billboard geodes add nothing to the box.
        if (!r->node || !isGeode(r->node) || isA(r->node, "pfBillboard"))
            return PFU_CB_CONT;
        for (int i = 0; i < pfGetNumGSets(r->node); i++) {
            _pfBox b;
            pfGetGSetBBox(pfGetGSet(r->node, i), &b);
            // A depth above 1 means an SCS above this geode pushed a matrix. The geoset's box is
            // then moved by the top matrix, so a box spanning 0 to 19 under a translation of 100
            // becomes 100 to 119.
            if (r->mstack && pfGetMStackDepth(r->mstack) > 1) {
                _pfBox x;
                pfXformBox(&x, &b, *pfGetMStackTop(r->mstack));
                b = x;
            }
            pfBoxExtendByBox(static_cast<Ctx *>(r->data)->box, &b);
        }
        return PFU_CB_CONT;
    };
    pfuTraverse(node, &t);
    pfDelete(t.mstack);
}

// cur counts the nodes on the path to the current node, rising in pre and falling in post, and max
// keeps its peak. For root → a → a1 the peak is 3.
int pfuCalcDepth(void *node)
{
    struct Ctx {
        int cur = 0, max = 0;
    } ctx;
    pfuTravRecord t;
    pfuInitTraverser(&t);
    t.data = &ctx;
    t.preFunc = [](pfuTravRecord *r) -> int {
        auto *c = static_cast<Ctx *>(r->data);
        if (++c->cur > c->max)
            c->max = c->cur;
        return PFU_CB_CONT;
    };
    t.postFunc = [](pfuTravRecord *r) -> int {
        static_cast<Ctx *>(r->data)->cur--;
        return PFU_CB_CONT;
    };
    pfuTraverse(node, &t);
    return ctx.max;
}

// ---- cull-result caching ----

namespace {

// One entry per channel. stamp records the channel stamp at the time result was stored.
struct CullCache {
    int32_t stamp;
    int32_t result;
};

// The channel's user data: its index into the cache arrays and the frame
// stamp the application advances.
CullCache *entryFor(pfTraverser *trav, void *data, int *stamp)
{
    // Gives null when the node has no cache or the channel has no data. Otherwise chanData[0]
    // picks the entry and chanData[1] supplies the current stamp.
    if (!data)
        return nullptr;
    auto *chanData = static_cast<int32_t *>(pfGetChanData(pfGetTravChan(trav)));
    if (!chanData)
        return nullptr;
    *stamp = chanData[1];
    return static_cast<CullCache *>(data) + chanData[0];
}

// When the entry was stored under the current stamp, the stored result is replayed through
// pfCullResult before the cull continues.
int preCachedCull(pfTraverser *trav, void *)
{
    int stamp;
    void *cache = pfGetUserData(pfGetTravNode(trav));
    CullCache *e = entryFor(trav, cache, &stamp);
    if (e && e->stamp == stamp && pfCullResult)
        pfCullResult(e->result);
    return 0;
}

// Stores the cull stage's result at most once per stamp. Later culls under the same stamp then
// reuse it.
int postCachedCull(pfTraverser *trav, void *)
{
    int stamp;
    void *cache = pfGetUserData(pfGetTravNode(trav));
    CullCache *e = entryFor(trav, cache, &stamp);
    if (e && e->stamp != stamp && pfGetCullResult) {
        e->result = pfGetCullResult();
        e->stamp = stamp;
    }
    return 0;
}

} // namespace

// Every visited node gets a fresh zeroed cache of numChans entries (at least one) as its user
// data, replacing any it had, along with both cull callbacks. An allocation failure leaves that
// node as it was and the walk goes on.
void pfuTravCachedCull(void *node, int numChans)
{
    pfuTravRecord t;
    pfuInitTraverser(&t);
    t.data = &numChans;
    t.preFunc = [](pfuTravRecord *r) -> int {
        if (!r->node) {
            pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cbNodeHlight: node null!");
            return PFU_CB_CONT;
        }
        int n = *static_cast<int *>(r->data);
        auto *cache = static_cast<CullCache *>(pfCalloc(n > 0 ? n : 1, sizeof(CullCache), pfGetSharedArena()));
        if (!cache) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Couldn't allocate node data");
            return PFU_CB_CONT;
        }
        pfUserData(r->node, cache);
        pfNodeTravFuncs(r->node, PFTRAV_CULL, preCachedCull, postCachedCull);
        return PFU_CB_CONT;
    };
    pfuTraverse(node, &t);
}

// ---- profiling tags ----

namespace {

// A shared buffer holds the tag for each draw; names are cut to 79 characters and always end in a
// terminator.
char gProfName[80];

// Tags each draw with the node's name, or its type name when it has none.
int putGLProfTag(pfTraverser *trav, void *)
{
    pfNode *node = pfGetTravNode(trav);
    if (!node) {
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cbGLProf: node null!");
        return 0;
    }
    const char *name = pfGetNodeName(node);
    if (!name)
        name = pfGetTypeName(node);
    strncpy(gProfName, name ? name : "", sizeof gProfName - 1);
    gProfName[sizeof gProfName - 1] = '\0';
    glprof_object(gProfName);
    return 0;
}

} // namespace

void pfuTravGLProf(void *node, int mode)
{
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "doing travGLProf: mode = %d", mode);
    pfuTravRecord t;
    pfuInitTraverser(&t);
    // A nonzero mode installs the tag callback on every geode's draw. Zero clears the draw
    // callbacks of geodes and of nodes whose type is exactly pfGroup, which leaves subclasses of
    // pfGroup untouched.
    if (mode) {
        t.preFunc = [](pfuTravRecord *r) -> int {
            if (!r->node) {
                pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cbPutGLProfTag: node null!");
                return PFU_CB_CONT;
            }
            if (isGeode(r->node))
                pfNodeTravFuncs(r->node, PFTRAV_DRAW, putGLProfTag, nullptr);
            return PFU_CB_CONT;
        };
    } else {
        t.preFunc = [](pfuTravRecord *r) -> int {
            if (!r->node) {
                pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cbGLProf: node null!");
                return PFU_CB_CONT;
            }
            if (isGeode(r->node) || pfGetType(r->node) == pfGetGroupClassType())
                pfNodeTravFuncs(r->node, PFTRAV_DRAW, nullptr, nullptr);
            return PFU_CB_CONT;
        };
    }
    pfuTraverse(node, &t);
}
