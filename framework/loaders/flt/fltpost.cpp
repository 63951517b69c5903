// Post-passes over a loaded file's tree: sibling layers whose base faces
// lie in one plane are merged (before geometry is built, so their faces
// share geometry sets); sibling levels of detail with a common centre
// become one; switches get one child per mask.
#include "fltint.h"

#include "ksbase.h"

#include "layer.h"
#include "pfscene.h"
#include "prmem.h"

#include <cmath>
#include <vector>

namespace {

bool isGroup(pfNode *n) { return n && pfIsOfType(n, pfGetGroupClassType()); }
// Plain cast; callers check the node with isGroup first.
pfGroup *G(pfNode *n) { return static_cast<pfGroup *>(n); }

// Slot 2 is the geode record attached by _mgConvPolys; other nodes give nullptr.
mgGeodeRec *recOf(pfNode *n) { return n ? static_cast<mgGeodeRec *>(_mgGetUserData(n, 2)) : nullptr; }

// Appends src's polygons to dst and empties src.
void appendRec(mgGeodeRec *dst, mgGeodeRec *src)
{
    // Chains are joined by pointer and counts summed. Example: dst 3 polygons and src 2 give 5,
    // and src is zeroed so the polygons belong to dst alone.
    if (!dst || !src)
        return;
    if (src->first) {
        if (dst->last)
            dst->last->next = src->first;
        else
            dst->first = src->first;
        dst->last = src->last;
        dst->numPolys += src->numPolys;
    }
    *src = mgGeodeRec{nullptr, nullptr, 0, nullptr, nullptr};
}

// Deletes a node no longer in the tree, with what the loader knew of it.
void deleteNode(pfNode *n)
{
    // A node that still has a parent is left alone, so only detached nodes lose their user data
    // and name entry.
    if (pfGetNumParents(n) != 0)
        return;
    _mgCleanUserData(n);
    _mgForgetNamedNode(n);
    pfDelete(n);
}

void dropNode(pfGroup *from, pfNode *n)
{
    pfRemoveChild(from, n);
    // The slot-2 link is removed before deletion so the record is not cleaned up with the node.
    _mgRemoveUserData(n, 2);
    deleteNode(n);
}

// One layer's base plane: the normal n and d = n·p for a point p of the first base polygon. ok is
// false when the layer has no decal child or that polygon has fewer than 3 vertices.
struct Plane {
    pfLayer *layer;
    float n[3];
    float d;
    bool ok;
};

} // namespace

void _mgCombineLayers(std::vector<pfLayer *> &layers)
{
    std::vector<Plane> pl;
    for (pfLayer *l : layers) {
        Plane p{l, {0, 0, 1}, 0, false};
        mgGeodeRec *r = pfGetNumChildren(l) >= 2 ? recOf(pfGetChild(l, 0)) : nullptr;
        if (r && r->first && r->first->numVerts >= 3) {
            const mgVtxLink *a = r->first->first;
            _mgVertexNormal(a->vtx, a->next->vtx, a->next->next->vtx, p.n);
            p.d = p.n[0] * a->vtx->x + p.n[1] * a->vtx->y + p.n[2] * a->vtx->z;
            p.ok = true;
        }
        pl.push_back(p);
    }
    // When the property is nonzero, the plane test is skipped and every eligible later layer
    // merges into the first one.
    const bool any = _ksGetDbProp(KSFLT_LAYER_NOCHECK) != 0;
    auto near = [](float a, float b) { return !(a - b > 0.001f || a - b < -0.001f); };
    // A merged layer is marked not ok, so it is neither merged twice nor used as a target.
    for (size_t b = 0; b < pl.size(); b++) {
        if (!pl[b].ok)
            continue;
        pfLayer *lb = pl[b].layer;
        for (size_t e = b + 1; e < pl.size(); e++) {
            if (!pl[e].ok)
                continue;
            // One plane: the same normal and the same offset along it.
            if (!any && !(near(pl[b].n[0], pl[e].n[0]) && near(pl[b].n[1], pl[e].n[1]) &&
                          near(pl[b].n[2], pl[e].n[2]) && near(pl[b].d, pl[e].d)))
                continue;
            pfLayer *le = pl[e].layer;
            appendRec(recOf(pfGetChild(lb, 0)), recOf(pfGetChild(le, 0)));
            const int nb = pfGetNumChildren(lb), ne = pfGetNumChildren(le);
            // Each removal shifts le's children, so child 1 is always the next decal. nb is fixed
            // before the loop. Example: lb with 2 children and le with 4 merges le's decal 1 into
            // lb's decal 1, then moves le's decals 2 and 3 to lb.
            for (int w = 1; w < ne; w++) {
                pfNode *d = pfGetChild(le, 1);
                if (w < nb) {
                    appendRec(recOf(pfGetChild(lb, w)), recOf(d));
                    dropNode(le, d);
                } else {
                    pfRef(d);
                    pfRemoveChild(le, d);
                    pfAddChild(lb, d);
                    pfUnref(d);
                    if (mgGeodeRec *r = recOf(d))
                        r->parent = lb;
                }
            }
            // appendRec has already emptied le's base, so only the node is dropped.
            dropNode(le, pfGetChild(le, 0));
            pl[e].ok = false;
        }
        // After b has taken its matches, its base no longer carries the record link.
        _mgRemoveUserData(pfGetChild(lb, 0), 2);
    }
}

void _mgMakeLayers(pfNode *node)
{
    if (!isGroup(node))
        return;
    std::vector<pfLayer *> layers;
    const int n = pfGetNumChildren(G(node));
    for (int i = 0; i < n; i++) {
        pfNode *c = pfGetChild(G(node), i);
        if (pfIsExactType(c, pfGetLayerClassType()))
            layers.push_back(static_cast<pfLayer *>(c));
    }
    if (layers.size() >= 2)
        _mgCombineLayers(layers);
    // The count is read again on each pass; layers themselves are not descended into.
    for (int i = 0; i < pfGetNumChildren(G(node)); i++) {
        pfNode *c = pfGetChild(G(node), i);
        if (!pfIsExactType(c, pfGetLayerClassType()))
            _mgMakeLayers(c);
    }
}

int _mgCombineLods(pfGroup *group)
{
    struct Centre {
        pfVec3 c;
        std::vector<pfLOD *> members;
    };
    std::vector<Centre> centres;
    const float factor = _ksGetDbProp(KSFLT_LOD_TOLERANCE);
    const int n = pfGetNumChildren(group);
    for (int i = 0; i < n; i++) {
        pfNode *ch = pfGetChild(group, i);
        if (!pfIsExactType(ch, pfGetLODClassType()))
            continue;
        pfLOD *lod = static_cast<pfLOD *>(ch);
        pfVec3 c;
        pfGetLODCenter(lod, c);
        _pfSphere s;
        pfGetNodeBSphere(lod, &s);
        const float rho = s.radius;
        // The match tolerance is factor·radius, or √radius when the factor is 0, or 0 when the
        // radius is not positive. Example: radius 16 and factor 0 give 4, so centres within 4 on
        // every axis join.
        const float t = !(rho > 0) ? 0.0f : factor != 0 ? factor * rho : std::sqrt(rho);
        Centre *into = nullptr;
        for (Centre &g : centres) {
            bool in = true;
            for (int k = 0; k < 3; k++)
                in = in && g.c[k] - t <= c[k] && c[k] <= g.c[k] + t;
            if (in) {
                into = &g;
                break;
            }
        }
        if (into)
            into->members.push_back(lod);
        else
            centres.push_back(Centre{c, {lod}});
    }
    for (size_t g = 0; g < centres.size(); g++) {
        std::vector<pfLOD *> &m = centres[g].members;
        pfLOD *l = pfNewLOD();
        int k = 0;
        // Members are taken in ascending order of their first range; with `<=`, a tie picks the
        // later one. Each member writes ranges k and k + 1, and the next member overwrites k + 1
        // with its own first range. Example: (0,100) then (100,500) give 0, 100, 500.
        while (!m.empty()) {
            size_t pick = 0;
            float best = 3.4028235e37f;
            for (size_t i = 0; i < m.size(); i++)
                if (pfGetLODRange(m[i], 0) <= best) {
                    best = pfGetLODRange(m[i], 0);
                    pick = i;
                }
            pfLOD *member = m[pick];
            m.erase(m.begin() + static_cast<long>(pick));
            if (g == 0)
                pfNodeName(l, pfGetNodeName(member));
            pfLODRange(l, k, pfGetLODRange(member, 0));
            pfLODRange(l, k + 1, pfGetLODRange(member, 1));
            if (k == 0)
                pfLODCenter(l, centres[g].c);
            pfRef(member);
            pfRemoveChild(group, member);
            // Each member's first child moves to the new LOD, and the emptied member is deleted.
            if (pfGetNumChildren(member) > 0) {
                pfNode *c = pfGetChild(member, 0);
                pfRef(c);
                pfRemoveChild(member, c);
                pfAddChild(l, c);
                pfUnref(c);
            }
            pfUnref(member);
            deleteNode(member);
            k++;
        }
        pfAddChild(group, l);
    }
    return 0;
}

void _mgMakeLods(pfNode *node)
{
    if (!isGroup(node))
        return;
    const int n = pfGetNumChildren(G(node));
    for (int i = 0; i < n; i++) {
        pfNode *c = pfGetChild(G(node), i);
        if (!isGroup(c))
            continue;
        // Only LODs under node's child groups are combined, each before that group is descended
        // into.
        _mgCombineLods(G(c));
        _mgMakeLods(c);
    }
}

namespace {

int arrangeSwitch(pfSwitch *sw)
{
    // Slot 1 holds the switch's record in the buffer. It is removed at once, so a second call
    // finds nothing.
    const uint8_t *rec = static_cast<const uint8_t *>(_mgGetUserData(sw, 1));
    if (!rec) {
        ksNotify(KS_NFY_ALWAYS, 0, "Could not find pfUserData to properly arrange pfSwitch children");
        return -1;
    }
    _mgRemoveUserData(sw, 1);
    const uint32_t len = plGetBE16(rec + 2);
    // At byte 16 is the switch value, at 20 the mask count, at 24 the words per mask, and mask
    // words start at 28.
    const int32_t masks = len >= 28 ? static_cast<int32_t>(plGetBE32(rec + 20)) : -1;
    const int32_t words = len >= 28 ? static_cast<int32_t>(plGetBE32(rec + 24)) : -1;
    // Words the record holds after its fixed fields; the counts are
    // checked one at a time, so that their product cannot overflow.
    const int64_t room = len >= 28 ? (static_cast<int64_t>(len) - 28) / 4 : 0;
    // Example: length 44 leaves room for 4 words, so 2 masks of 2 words pass, and 2 masks of 3
    // words fail.
    if (masks < 0 || words < 0 || (masks > 0 && (words == 0 || words > room || masks > room / words))) {
        ksNotify(KS_NFY_WARN, 0, "Switch \"%s\" has masks its record cannot hold: left unchanged",
                 pfGetNodeName(sw) ? pfGetNodeName(sw) : "");
        return -1;
    }
    const int n = pfGetNumChildren(sw);
    std::vector<pfNode *> kids;
    for (int i = 0; i < n; i++)
        kids.push_back(pfGetChild(sw, i));
    std::vector<pfGroup *> groups;
    for (int j = 0; j < masks; j++) {
        pfGroup *g = pfNewGroup();
        for (int i = 0; i < n; i++) {
            if (i / 32 >= words)
                continue;
            // Child i is bit i % 32 of word j·words + i / 32. Example: child 33 in mask 1 with 2
            // words is bit 1 of word 3.
            const uint32_t w = plGetBE32(rec + 28 + 4 * (static_cast<int64_t>(j) * words + i / 32));
            if (w & (1u << (i % 32)))
                pfAddChild(g, kids[static_cast<size_t>(i)]);
        }
        groups.push_back(g);
    }
    for (pfNode *k : kids)
        pfRef(k);
    for (pfNode *k : kids)
        pfRemoveChild(sw, k);
    for (pfGroup *g : groups)
        pfAddChild(sw, pfGetNumChildren(g) == 1 ? pfGetChild(g, 0) : static_cast<pfNode *>(g));
    // These groups were only holders, so the child is removed from each and the group deleted.
    for (size_t j = groups.size(); j-- > 0;) {
        pfGroup *g = groups[j];
        if (pfGetNumChildren(g) == 1) {
            pfRemoveChild(g, pfGetChild(g, 0));
            deleteNode(g);
        }
    }
    // Children that are in no mask end with no parent and are deleted.
    for (pfNode *k : kids) {
        pfUnref(k);
        deleteNode(k);
    }
    pfSwitchVal(sw, static_cast<int32_t>(plGetBE32(rec + 16)));
    return 0;
}

} // namespace

void _mgMakeSwitches(pfNode *node)
{
    if (!isGroup(node))
        return;
    const int n = pfGetNumChildren(G(node));
    for (int i = 0; i < n; i++)
        _mgMakeSwitches(pfGetChild(G(node), i));
    // Children are arranged before their parent, so an enclosing switch sees its final children.
    if (pfIsExactType(node, pfGetSwitchClassType()))
        arrangeSwitch(static_cast<pfSwitch *>(node));
}
