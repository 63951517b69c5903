// Loader data (a keyed table per node, kept in its user data during a
// load) and the reference pass: replicas, instance clones and external
// files. A node keeps every reference attached to it, in order; an
// external file already on the load stack is refused, so a file that
// references itself (or A -> B -> A) ends with a warning.
#include "fltint.h"

#include "ksbase.h"
#include "texman.h"

#include "arenas.h"
#include "pfscene.h"
#include "prmem.h"

#include <climits>
#include <cstdlib>
#include <map>

namespace {

// One keyed slot in a node's table. It keeps the node it was set on, which lets _mgGetUserDataNode
// map a data pointer back to its node. It also keeps the data, which _mgRemoveUserData clears to
// null while leaving the slot in place.
struct mgUDEntry {
    int key;
    pfNode *node;
    void *data;
};

// Every table made so far, kept for reuse across loads. The first inUse entries belong to nodes of
// the current load; the rest are idle and are reset before they are handed out again. tableOf also
// uses this list to tell these tables apart from other user data.
std::vector<mgRecPool *> *tables = nullptr;
// Count of tables handed out since the last _mgResetUserData. Setting it to zero recycles every
// table without freeing any.
size_t inUse = 0;

// Linear search by key; only the first match is returned.
mgUDEntry *findEntry(mgRecPool *t, int key)
{
    const int n = _mgGetNumListEl(t);
    for (int i = 0; i < n; i++) {
        mgUDEntry *e = static_cast<mgUDEntry *>(_mgGetListEl(t, i));
        if (e->key == key)
            return e;
    }
    return nullptr;
}

// The node's table, when it is one of ours.
mgRecPool *tableOf(pfNode *node)
{
    // A node's user data counts as a table only if it is pointer-equal to one in the list. Any
    // other user data is treated as absent, so _mgUserData replaces it with a table.
    void *ud = node ? pfGetUserData(node) : nullptr;
    if (!ud || !tables)
        return nullptr;
    for (mgRecPool *t : *tables)
        if (t == ud)
            return t;
    return nullptr;
}

std::string canonical(const std::string &path)
{
    // realpath with a null buffer allocates its result, which is freed below. When the path cannot
    // be resolved, the path is returned unchanged, so comparisons fall back to how the name is
    // spelled.
    char *r = realpath(path.c_str(), nullptr);
    if (!r)
        return path;
    std::string s(r);
    free(r);
    return s;
}

} // namespace

// One process-wide stack of file paths, which _mgMakeExtRefs reads to refuse a file that is
// already on it.
std::vector<std::string> &_mgLoadStack(void)
{
    static std::vector<std::string> stack;
    return stack;
}

// Sets `data` under `key` on a node, giving the node a table on first use. It returns -1 for a
// null node or when the list cannot grow, else 0. A key that is set again is overwritten in place,
// so a table holds at most one entry per key.
int _mgUserData(pfNode *node, int key, void *data)
{
    if (!node)
        return -1;
    if (!tables)
        tables = new std::vector<mgRecPool *>();
    mgRecPool *t = tableOf(node);
    if (!t) {
        // An idle table is reused before a new one is allocated: after a reset, the first node to
        // ask gets table 0, the next gets table 1, and each is emptied first.
        if (inUse < tables->size()) {
            t = (*tables)[inUse];
            _mgResetList(t);
        } else {
            // The table's own block in the toolkit's memory, so a node
            // may reference it; our reference keeps it alive.
            t = _mgNewList(sizeof(mgUDEntry), 20);
            if (!t)
                return -1;
            pfRef(t);
            tables->push_back(t);
        }
        inUse++;
        // Attaching replaces whatever user data the node had; _mgCleanUserData detaches it again.
        pfUserData(node, t);
    }
    mgUDEntry *e = findEntry(t, key);
    if (!e) {
        e = static_cast<mgUDEntry *>(_mgNextStruct(t));
        if (!e)
            return -1;
        e->key = key;
    }
    // The node is stored in each entry, so the reverse lookup needs no map from table to node.
    e->node = node;
    e->data = data;
    return 0;
}

// Returns null both when the node has no table and when the key was never set or was removed, so a
// stored null cannot be told apart from a missing key.
void *_mgGetUserData(pfNode *node, int key)
{
    mgRecPool *t = tableOf(node);
    mgUDEntry *e = t ? findEntry(t, key) : nullptr;
    return e ? e->data : nullptr;
}

// Clearing rather than deleting keeps the slot and its key. Returns -1 only when the node has no
// table, and 0 whether or not the key was found.
int _mgRemoveUserData(pfNode *node, int key)
{
    mgRecPool *t = tableOf(node);
    if (!t)
        return -1;
    if (mgUDEntry *e = findEntry(t, key))
        e->data = nullptr;
    return 0;
}

// Scans every table in the list, idle ones included, in allocation order, and returns the node of
// the first entry that holds `data`.
pfNode *_mgGetUserDataNode(void *data)
{
    if (!tables)
        return nullptr;
    for (mgRecPool *t : *tables) {
        const int n = _mgGetNumListEl(t);
        for (int i = 0; i < n; i++) {
            mgUDEntry *e = static_cast<mgUDEntry *>(_mgGetListEl(t, i));
            if (e->data == data)
                return e->node;
        }
    }
    return nullptr;
}

// Only marks all tables idle. Entries stay until a table is handed out again, and nodes keep
// pointing at their tables until _mgCleanUserData runs.
int _mgResetUserData(void)
{
    inUse = 0;
    return 0;
}

// Detaches user data from the node and, for groups, from the whole subtree, depth first. The
// tables themselves stay in the list for reuse.
void _mgCleanUserData(pfNode *node)
{
    if (!node || !pfIsOfType(node, pfGetNodeClassType()))
        return;
    pfUserData(node, nullptr);
    if (pfIsOfType(node, pfGetGroupClassType())) {
        const int n = pfGetNumChildren(static_cast<pfGroup *>(node));
        for (int i = 0; i < n; i++)
            _mgCleanUserData(pfGetChild(static_cast<pfGroup *>(node), i));
    }
}

// References are chained through next under key 0, with the first one stored as the head. Later
// ones are appended at the tail, so they are applied in file order; finding the tail is linear in
// the chain length.
int _mgAddRef(pfNode *node, mgRef *ref)
{
    mgRef *head = static_cast<mgRef *>(_mgGetUserData(node, 0));
    if (!head)
        return _mgUserData(node, 0, ref);
    while (head->next)
        head = head->next;
    head->next = ref;
    return 0;
}

namespace {

// Nodes a file's replicas and instance clones may add: counts in a file
// are not trusted, and nested replicas multiply.
const long kCloneBudget = 1L << 16;
// What is left of the budget. spend subtracts from it, and _mgResetCloneBudget refills it and
// rearms the single warning.
long cloneBudget = kCloneBudget;
bool budgetWarned = false;

// Counts the node and its descendants, but stops descending once the count passes `limit`, so an
// oversized model costs roughly limit visits rather than its full size.
long countNodes(pfNode *n, long limit)
{
    long c = 1;
    if (pfIsOfType(n, pfGetGroupClassType())) {
        pfGroup *g = static_cast<pfGroup *>(n);
        for (int i = 0; i < pfGetNumChildren(g) && c <= limit; i++)
            c += countNodes(pfGetChild(g, i), limit - c);
    }
    return c;
}

// True when `copies` more copies of `model` fit in what is left.
bool spend(pfNode *model, long copies)
{
    // Each copy costs the model's nodes plus one, the SCS that makeReps puts above each copy;
    // instances pay the extra one too. Example: a 3-node model costs 4 per copy, so with 65536
    // left, 10 copies pass (10 <= 65536/4) and leave 65496.
    const long each = countNodes(model, cloneBudget) + 1;
    // Comparing copies against a quotient instead of multiplying avoids overflow. Zero or negative
    // counts always pass and cost nothing.
    if (copies <= 0 || (each <= cloneBudget && copies <= cloneBudget / each)) {
        cloneBudget -= each * (copies > 0 ? copies : 0);
        return true;
    }
    // Only the first refusal after a reset warns; later ones are silent.
    if (!budgetWarned) {
        budgetWarned = true;
        ksNotify(KS_NFY_WARN, 0, "Too many replicas and instances in \"%s\": the rest are left out",
                 mgst->path.c_str());
    }
    return false;
}

// A replicate record adds n copies of the group's first child, each under its own SCS. With no
// child there is nothing to copy.
int makeReps(pfNode *node, const mgRef *ref)
{
    pfGroup *g = static_cast<pfGroup *>(node);
    if (pfGetNumChildren(g) < 1)
        return 0;
    // Signed 16-bit count at byte 4 of the record. A negative count runs the loop zero times and
    // is charged nothing.
    const int n = static_cast<int16_t>(plGetBE16(ref->first.p + 4));
    pfMatrix r, a, t;
    _mgReadMatrix(ref->second, r);
    pfMakeIdentMat(a);
    pfNode *model = pfGetChild(g, 0);
    if (!spend(model, n))
        return 0;
    for (int i = 1; i <= n; i++) {
        // t = a·r, so after step i, a holds r applied i times, and each copy steps one transform
        // further than the last.
        pfMultMat(t, a, r);
        a = t;
        pfSCS *scs = pfNewSCS(a);
        pfAddChild(g, scs);
        // Each clone goes under its new SCS rather than directly under the group, so it gets its
        // own transform; the model itself stays untransformed as child 0.
        pfAddChild(static_cast<pfGroup *>(scs), pfClone(model, 0));
    }
    return 0;
}

int makeInstance(pfNode *node, const mgRef *ref)
{
    // Signed 16-bit instance number at byte 6 of the record; a null definition gives -1.
    const int i = static_cast<int16_t>(plGetBE16(ref->first.p + 6));
    mgInstDef *d = static_cast<mgInstDef *>(_mgGetListEl(mgst->instPool, i));
    if (!d)
        return -1;
    if (!spend(d->group, 1))
        return 0;
    // Each instance reference adds its own clone of the definition's group, charged as one copy.
    pfAddChild(static_cast<pfGroup *>(node), pfClone(d->group, 0));
    return 0;
}

} // namespace

// Refills the budget and rearms the warning. Between calls the budget only shrinks, so it spans
// every file loaded in that time.
void _mgResetCloneBudget(void)
{
    cloneBudget = kCloneBudget;
    budgetWarned = false;
}

// Walks the tree depth first. It applies each group's reference chain and collects external
// references into `extRefs`, which _mgMakeExtRefs loads after the walk. It returns at once when
// the file had no references or the node is not a group.
int _mgMakeReferences(pfNode *node, mgExtRefList *extRefs)
{
    if (_mgGetNumListEl(mgst->refPool) == 0 || !node || !pfIsOfType(node, pfGetGroupClassType()))
        return 0;
    if (mgRef *ref = static_cast<mgRef *>(_mgGetUserData(node, 0))) {
        // The chain is detached before it is applied, so a later walk over the same node finds
        // nothing to apply.
        _mgUserData(node, 0, nullptr);
        for (; ref; ref = ref->next) {
            switch (ref->first.opcode()) {
            case MG_REPLICATE: makeReps(node, ref); break;
            case MG_INSTREF: makeInstance(node, ref); break;
            case MG_EXTREF:
                // The file name is read as a NUL-terminated string starting at byte 4 of the
                // record.
                extRefs->push_back(mgExtRef{std::string(reinterpret_cast<const char *>(ref->first.p + 4)), node});
                break;
            default: break;
            }
        }
    }
    pfGroup *g = static_cast<pfGroup *>(node);
    // The child count is read on every pass, so clones the references just added are walked as
    // well.
    for (int i = 0; i < pfGetNumChildren(g); i++)
        _mgMakeReferences(pfGetChild(g, i), extRefs);
    return 0;
}

// Loads external references in list order. A name already loaded here gets a clone of the first
// load's root instead of a second read. Names that cannot be found, files already on the load
// stack, and failed loads are each warned about and skipped. Always returns 0.
int _mgMakeExtRefs(mgExtRefList *extRefs)
{
    std::map<std::string, pfNode *> loaded;
    for (const mgExtRef &e : *extRefs) {
        auto it = loaded.find(e.name);
        if (it != loaded.end()) {
            pfAddChild(static_cast<pfGroup *>(e.node), pfClone(it->second, 0));
            continue;
        }
        char path[KS_FILEPATH_SIZE];
        if (!ksFindFile(e.name.c_str(), path, 4)) {
            ksNotify(KS_NFY_WARN, 0, "Can't find External Reference: \"%s\"", e.name.c_str());
            continue;
        }
        // Both sides are resolved, so one file reached through different spellings or links still
        // counts as a cycle.
        const std::string me = canonical(path);
        bool cycle = false;
        for (const std::string &s : _mgLoadStack())
            cycle = cycle || canonical(s) == me;
        if (cycle) {
            ksNotify(KS_NFY_WARN, 0, "External Reference \"%s\" refers to a file being loaded: skipped", e.name.c_str());
            continue;
        }
        // Recurses into the loader. The map is keyed by the name as written, so two spellings of
        // one file are loaded twice.
        pfGroup *root = _mgRecurseLoadFlt(path);
        if (!root) {
            ksNotify(KS_NFY_WARN, 0, "Can't Load External Reference : \"%s\"", e.name.c_str());
            continue;
        }
        pfAddChild(static_cast<pfGroup *>(e.node), root);
        // Only successful loads are remembered, so a name that failed is tried again each time it
        // appears.
        loaded[e.name] = root;
    }
    return 0;
}
