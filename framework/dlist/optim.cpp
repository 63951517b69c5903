// Statistics of a tree, combining plain geodes and re-meshing compatible
// geosets. Named groups and geodes stay: parts and owner lists hang on
// them.
#include "kspfmisc.h"

#include "ksbase.h"
#include "kslist.h"

#include "arenas.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

enum { kGSets, kGStates, kGeodes, kGroups, kLODs, kSwitches, kSeqs, kBboards, kLPoints, kLayers, kSCSs, kDCSs, kLists };
ksList *counts[kLists];

// Creates each list on first use and keeps it across calls; emptying them here makes every count
// describe only the tree walked next.
void resetCounts()
{
    for (ksList *&l : counts) {
        if (!l)
            l = new ksList(100);
        if (l)
            l->reset();
    }
}

void countWalk(pfNode *node)
{
    if (!node)
        return;
    // Maps a node type code minus 600 to its list: 604 (LOD) gives index 4, kLODs. Code 607 maps
    // to -1, so light sources are never counted.
    static const int byCode[10] = {kGroups, kSCSs, kDCSs, kSwitches, kLODs, kSeqs, kLPoints, -1, kGeodes, kBboards};
    const int code = _ksPf2KsType(node);
    if (code >= KSPART_GROUP && code <= KSPART_BILLBOARD && byCode[code - KSPART_GROUP] >= 0)
        counts[byCode[code - KSPART_GROUP]]->add(node);
    // Layers are found by exact toolkit type instead, since the code table has no layer code.
    if (pfIsExactType(node, pfGetLayerClassType()))
        counts[kLayers]->add(node);
    if (pfIsOfType(node, pfGetGeodeClassType())) {
        for (int i = 0; i < pfGetNumGSets(node); i++) {
            pfGeoSet *g = pfGetGSet(node, i);
            // A geoset shared by several geodes counts once, and its state is only looked at the
            // first time the set is seen.
            if (counts[kGSets]->getIndex(g) >= 0)
                continue;
            counts[kGSets]->add(g);
            // An absent state counts once too: a marker stands for it.
            void *gs = pfGetGSetGState(g);
            // The address of `counts` stands for "no state", so every state-less geoset adds up to
            // a single entry.
            void *key = gs ? gs : static_cast<void *>(&counts);
            if (counts[kGStates]->getIndex(key) < 0)
                counts[kGStates]->add(key);
        }
    }
    // Recurses into children of every group kind, not only plain groups.
    if (pfIsOfType(node, pfGetGroupClassType()))
        for (int i = 0; i < pfGetNumChildren(node); i++)
            countWalk(pfGetChild(node, i));
}

void countTree(pfNode *root)
{
    resetCounts();
    countWalk(root);
}

void printTable()
{
    // The format order must follow the enum order, since entry i prints list i.
    static const char *const fmt[kLists] = {"\t%d Geosets\n",   "\t%d GeoStates\n",  "\t%d Geodes\n",
                                            "\t%d Groups\n",    "\t%d LODs\n",       "\t%d Switches\n",
                                            "\t%d Sequences\n", "\t%d BillBoards\n", "\t%d LightPoints\n",
                                            "\t%d Layers\n",    "\t%d SCSs\n",       "\t%d DCSs\n"};
    for (int i = 0; i < kLists; i++)
        printf(fmt[i], counts[i]->getNum());
    printf("\n");
    fflush(stdout);
}

bool named(pfNode *n)
{
    // Named means a non-null, non-empty name.
    const char *s = pfGetNodeName(n);
    return s && *s;
}

bool plainGroup(pfNode *n)
{
    // Exact type, so transforms, switches, levels of detail and other group subclasses are never
    // treated as plain.
    return n && pfIsExactType(n, pfGetGroupClassType());
}

void dissolve(pfNode *node)
{
    // Only a plain group absorbs children. A child is dissolved only if it is itself an unnamed
    // plain group with no owner list, because parts and owner lists hang on the others.
    if (plainGroup(node)) {
        for (int i = 0; i < pfGetNumChildren(node);) {
            pfNode *c = pfGetChild(node, i);
            if (!plainGroup(c) || named(c) || _ksOwnerList(c)) {
                i++;
                continue;
            }
            // Walks from the end so removing gc does not shift the indices still to visit. The
            // grandchildren are appended to node's end, where the loop reaches them later.
            for (int k = pfGetNumChildren(c) - 1; k >= 0; k--) {
                pfNode *gc = pfGetChild(c, k);
                pfAddChild(node, gc);
                pfRemoveChild(c, gc);
            }
            // i is not advanced: after the removal, slot i holds the next child.
            pfRemoveChild(node, c);
            pfDelete(c);
        }
    }
    if (pfIsOfType(node, pfGetGroupClassType()))
        for (int i = 0; i < pfGetNumChildren(node); i++)
            dissolve(pfGetChild(node, i));
}

void combine(pfNode *node)
{
    // Merges only under a plain group (code 600) with at least two children. Iterating downwards
    // keeps removals from shifting the children still to visit.
    if (_ksPf2KsType(node) == KSPART_GROUP && pfGetNumChildren(node) >= 2) {
        pfGeode *g = pfNewGeode();
        int n = 0;
        void *owners = nullptr;
        for (int i = pfGetNumChildren(node) - 1; i >= 0; i--) {
            pfNode *c = pfGetChild(node, i);
            // A geode with several parents stays, since deleting it would take it from its other
            // parents too.
            if (!pfIsExactType(c, pfGetGeodeClassType()) || named(c) || pfGetNumParents(c) > 1)
                continue;
            // Unnamed leaves under one group have the same owners.
            if (!owners)
                owners = _ksOwnerList(c);
            // The sets are collected first and then added to g, so g holds them before c is
            // deleted.
            std::vector<pfGeoSet *> sets;
            for (int k = 0; k < pfGetNumGSets(c); k++)
                sets.push_back(pfGetGSet(c, k));
            for (pfGeoSet *s : sets)
                pfAddGSet(g, s);
            pfRemoveChild(node, c);
            pfDelete(c);
            n++;
        }
        // An empty result is discarded. Even a single eligible geode is replaced by the new one,
        // and n reports 1.
        if (pfGetNumGSets(g) > 0) {
            pfAddChild(node, g);
            if (owners)
                pfUserData(g, owners);
            ksNotify(KS_NFY_INFO, 0, "CombineGeodes: combined %d geodes into one", n);
        } else {
            pfDelete(g);
        }
    }
    // Also walks into the new geode, which is not a group and stops there.
    if (pfIsOfType(node, pfGetGroupClassType()))
        for (int i = 0; i < pfGetNumChildren(node); i++)
            combine(pfGetChild(node, i));
}

// Attribute slot order used throughout: coordinates, normals, colours, texture coordinates. kElem
// is the byte size of one element of each, e.g. 12 for a coordinate.
const int kAttrs[4] = {PFGS_COORD3, PFGS_NORMAL3, PFGS_COLOR4, PFGS_TEXCOORD2};
const size_t kElem[4] = {3 * sizeof(float), 3 * sizeof(float), 4 * sizeof(float), 2 * sizeof(float)};

struct Lists {
    void *list[4];
    unsigned short *index[4];
    int bind[4];
};

Lists listsOf(pfGeoSet *g)
{
    Lists l;
    for (int a = 0; a < 4; a++) {
        pfGetGSetAttrLists(g, kAttrs[a], &l.list[a], &l.index[a]);
        l.bind[a] = pfGetGSetAttrBind(g, kAttrs[a]);
    }
    return l;
}

// Sets can share a list only with the same state, flat mode and primitive type. Colours and
// normals must be per vertex in both, so their arrays can simply be concatenated. Texture bindings
// must match, and each array and index list must be present in both or absent in both.
bool compatible(pfGeoSet *g, pfGeoSet *h)
{
    if (g == h)
        return true;
    if (pfGetGSetGState(g) != pfGetGSetGState(h) ||
        pfGetGSetDrawMode(g, PFGS_DRAW_FLAT) != pfGetGSetDrawMode(h, PFGS_DRAW_FLAT) ||
        pfGetGSetPrimType(g) != pfGetGSetPrimType(h))
        return false;
    Lists a = listsOf(g), b = listsOf(h);
    if (b.bind[2] != PFGS_PER_VERTEX || a.bind[2] != PFGS_PER_VERTEX)
        return false;
    if (b.bind[1] != PFGS_PER_VERTEX || a.bind[1] != PFGS_PER_VERTEX)
        return false;
    if (a.bind[3] != b.bind[3])
        return false;
    for (int k = 0; k < 4; k++)
        if (!a.list[k] != !b.list[k] || !a.index[k] != !b.index[k])
            return false;
    return true;
}

// Appends the geometry of `more` (in order) to h in one pass: every array
// is made once at its final size, so a bucket of n sets costs its bytes,
// not n growing copies. g's indices are offset by the elements before
// them; a set whose offset indices would pass 65535 is kept apart (left
// in `apart`). The number of sets appended.
int appendAll(pfGeoSet *h, const std::vector<pfGeoSet *> &more, std::vector<pfGeoSet *> &apart)
{
    std::vector<pfGeoSet *> take;
    size_t start = 0;
    // A coordinate-less head is overwritten by the first set, which then counts as appended.
    if (!listsOf(h).list[0] && !more.empty()) {
        // A set without coordinates takes the first one's geometry.
        pfCopy(h, more[0]);
        take.push_back(more[0]);
        start = 1;
    }
    Lists hl = listsOf(h);
    size_t elements[4];
    // Element counts come from allocation sizes: a 120-byte coordinate list gives 10 vertices, so
    // the next set's indices get +10.
    for (int a = 0; a < 4; a++)
        elements[a] = hl.list[a] ? _ksGetMallSize(hl.list[a]) / kElem[a] : 0;
    std::vector<pfGeoSet *> joined;
    for (size_t m = start; m < more.size(); m++) {
        Lists gl = listsOf(more[m]);
        bool fits = true;
        // With 65530 elements already and an index of 10, the sum is 65540 and the set is kept
        // apart.
        for (int a = 0; a < 4 && fits; a++) {
            if (!hl.index[a] || !gl.index[a] || !gl.list[a])
                continue;
            const size_t ng = _ksGetMallSize(gl.index[a]) / sizeof(unsigned short);
            for (size_t i = 0; i < ng && fits; i++)
                fits = gl.index[a][i] + elements[a] <= 65535;
        }
        if (!fits) {
            ksNotify(KS_NFY_WARN, 0, "ksRemeshObj: indices past 65535, geoset kept apart");
            apart.push_back(more[m]);
            continue;
        }
        // Only sets that are joined advance the offset, so a set kept apart does not shift those
        // after it.
        for (int a = 0; a < 4; a++)
            if (gl.list[a])
                elements[a] += _ksGetMallSize(gl.list[a]) / kElem[a];
        joined.push_back(more[m]);
    }
    // Returns 1 when the head copied the first set, else 0.
    if (joined.empty())
        return static_cast<int>(take.size());
    // Sizes of the joined arrays, then each array made and filled once.
    int prims = pfGetGSetNumPrims(h);
    // Primitive lengths are rebuilt only when every set has them; otherwise h keeps its own.
    bool allLengths = pfGetGSetPrimLengths(h) != nullptr;
    for (pfGeoSet *g : joined) {
        prims += pfGetGSetNumPrims(g);
        allLengths = allLengths && pfGetGSetPrimLengths(g);
    }
    void *newList[4] = {};
    unsigned short *newIndex[4] = {};
    int *lengths = allLengths ? static_cast<int *>(_ksGSetArray(static_cast<size_t>(prims) * sizeof(int))) : nullptr;
    bool ok = !allLengths || lengths;
    for (int a = 0; a < 4 && ok; a++) {
        if (!hl.list[a])
            continue;
        // An array is rebuilt only if every joined set has it. Its index list is rebuilt only if h
        // and all joined sets have one.
        bool every = true, everyIndex = hl.index[a] != nullptr;
        size_t bytes = _ksGetMallSize(hl.list[a]), ibytes = hl.index[a] ? _ksGetMallSize(hl.index[a]) : 0;
        for (pfGeoSet *g : joined) {
            Lists gl = listsOf(g);
            every = every && gl.list[a];
            everyIndex = everyIndex && gl.index[a];
            if (gl.list[a])
                bytes += _ksGetMallSize(gl.list[a]);
            if (gl.index[a])
                ibytes += _ksGetMallSize(gl.index[a]);
        }
        if (!every)
            continue;
        newList[a] = _ksGSetArray(bytes);
        ok = newList[a] != nullptr;
        if (ok && everyIndex) {
            newIndex[a] = static_cast<unsigned short *>(_ksGSetArray(ibytes));
            ok = newIndex[a] != nullptr;
        }
    }
    // Any failed allocation undoes all new arrays. Every joined set is then kept apart, and h
    // keeps its old arrays.
    if (!ok) {
        for (int a = 0; a < 4; a++) {
            if (newList[a])
                pfFree(newList[a]);
            if (newIndex[a])
                pfFree(newIndex[a]);
        }
        if (lengths)
            pfFree(lengths);
        ksNotify(KS_NFY_WARN, 0, "ksRemeshObj: no memory, geosets kept apart");
        apart.insert(apart.end(), joined.begin(), joined.end());
        return static_cast<int>(take.size());
    }
    // h goes first, so its data and indices keep offset 0.
    std::vector<pfGeoSet *> all = {h};
    all.insert(all.end(), joined.begin(), joined.end());
    int primAt = 0;
    for (pfGeoSet *g : all) {
        if (lengths) {
            memcpy(lengths + primAt, pfGetGSetPrimLengths(g), static_cast<size_t>(pfGetGSetNumPrims(g)) * sizeof(int));
            primAt += pfGetGSetNumPrims(g);
        }
    }
    for (int a = 0; a < 4; a++) {
        if (!newList[a])
            continue;
        // `before` counts the elements of the sets already copied. Each index is shifted by it,
        // matching the offsets checked above.
        size_t at = 0, iat = 0, before = 0;
        for (pfGeoSet *g : all) {
            Lists gl = listsOf(g);
            const size_t sz = _ksGetMallSize(gl.list[a]);
            memcpy(static_cast<unsigned char *>(newList[a]) + at, gl.list[a], sz);
            at += sz;
            if (newIndex[a]) {
                const size_t n = _ksGetMallSize(gl.index[a]) / sizeof(unsigned short);
                for (size_t i = 0; i < n; i++)
                    newIndex[a][iat + i] = static_cast<unsigned short>(gl.index[a][i] + before);
                iat += n;
            }
            before += sz / kElem[a];
        }
    }
    // Bindings are read from the last joined set. Compatibility makes the colour, normal and
    // texture bindings agree with h's.
    const int bind[4] = {pfGetGSetAttrBind(joined.back(), kAttrs[0]), pfGetGSetAttrBind(joined.back(), kAttrs[1]),
                         pfGetGSetAttrBind(joined.back(), kAttrs[2]), pfGetGSetAttrBind(joined.back(), kAttrs[3])};
    // The new arrays replace h's; the old ones go when their last holder lets go of them.
    if (lengths)
        pfGSetPrimLengths(h, lengths);
    pfGSetNumPrims(h, prims);
    for (int a = 0; a < 4; a++)
        if (newList[a])
            pfGSetAttr(h, kAttrs[a], bind[a], newList[a], newIndex[a]);
    return static_cast<int>(take.size() + joined.size());
}

int remeshGeode(int i, pfNode *geode)
{
    ksNotify(KS_NFY_DEBUG, 0, "CombineGsets: Geode %d", i);
    const int n = pfGetNumGSets(geode);
    if (n == 0) {
        ksNotify(KS_NFY_DEBUG, 0, "\tEmpty Geode");
        return 0;
    }
    ksNotify(KS_NFY_DEBUG, 0, "\t%d Geosets", n);
    std::vector<std::vector<pfGeoSet *>> buckets;
    // Each pass takes the first remaining set and every set compatible with it into a bucket,
    // until the geode is empty. pfRef keeps the sets alive while they are out of the geode.
    while (pfGetNumGSets(geode) > 0) {
        pfGeoSet *h = pfGetGSet(geode, 0);
        pfRef(h);
        pfRemoveGSet(geode, h);
        buckets.push_back({h});
        for (int k = pfGetNumGSets(geode) - 1; k >= 0; k--) {
            pfGeoSet *g = pfGetGSet(geode, k);
            if (!compatible(g, h))
                continue;
            pfRef(g);
            pfRemoveGSet(geode, g);
            buckets.back().push_back(g);
        }
    }
    ksNotify(KS_NFY_DEBUG, 0, "\t%d buckets", static_cast<int>(buckets.size()));
    ksNotify(KS_NFY_DEBUG, 0, "\t%d gsets left in geode", pfGetNumGSets(geode));
    int appended = 0;
    for (size_t k = 0; k < buckets.size(); k++) {
        std::vector<pfGeoSet *> &b = buckets[k];
        ksNotify(KS_NFY_DEBUG, 0, "\tbucket %d has %d gsets", static_cast<int>(k), static_cast<int>(b.size()));
        pfGeoSet *h = b[0];
        std::vector<pfGeoSet *> kept = {h}, apart;
        // The rest of the bucket is appended onto its first set. Sets refused by appendAll come
        // back in `apart`.
        appended += appendAll(h, std::vector<pfGeoSet *>(b.begin() + 1, b.end()), apart);
        for (size_t m = 1; m < b.size(); m++) {
            if (std::find(apart.begin(), apart.end(), b[m]) != apart.end())
                kept.push_back(b[m]);
            else
                pfUnrefDelete(b[m]); // appended away: its arrays go with their last holder
        }
        if (b.size() >= 2)
            ksNotify(KS_NFY_DEBUG, 0, "\t%d geosets combined\n", static_cast<int>(b.size()));
        else
            ksNotify(KS_NFY_DEBUG, 0, "\tbucket %d contains one geoset\n", static_cast<int>(k));
        // The reference taken at removal is dropped once the geode holds the set again.
        for (pfGeoSet *s : kept) {
            pfAddGSet(geode, s);
            pfUnref(s);
        }
    }
    ksNotify(KS_NFY_DEBUG, 0, "\tGeode has %d geosets", pfGetNumGSets(geode));
    return appended;
}

} // namespace

void _ksTreeStats(const char *name, pfNode *root)
{
    countTree(root);
    if (name)
        printf("\nObject \"%s\" has:\n", name);
    printTable();
}

// Returns the change in the geode count, negative when geodes were merged: 5 before and 2 after
// gives -3.
int _ksCombineTreeGeodes(pfNode *root)
{
    countTree(root);
    printTable();
    const int a = counts[kGeodes]->getNum();
    dissolve(root);
    combine(root);
    countTree(root);
    const int b = counts[kGeodes]->getNum();
    ksNotify(KS_NFY_INFO, 0, "ksCombineGeodes: Object geodes reduced from %d to %d (%d)", a, b, b - a);
    printTable();
    return b - a;
}

int _ksRemeshTree(pfNode *root)
{
    countTree(root);
    // Takes the geodes from the count lists before any set is moved.
    std::vector<pfNode *> geodes;
    for (int i = 0; i < counts[kGeodes]->getNum(); i++)
        geodes.push_back(static_cast<pfNode *>((*counts[kGeodes])[i]));
    int appended = 0;
    for (size_t i = 0; i < geodes.size(); i++)
        appended += remeshGeode(static_cast<int>(i), geodes[i]);
    ksNotify(KS_NFY_INFO, 0, "ksCombineGeodes: %d geosets remeshed", appended);
    return appended;
}
