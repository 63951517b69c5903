/*
 * Implements node paths and the per-traversal state that carries a matrix stack, a node path and a
 * path-following cursor from node to node. pf_setStorage attaches caller-supplied arrays for the
 * matrix stack and the path and resets the per-traversal members, so it must run before a
 * traversal uses them. setPath starts following a given path, and each nextInPath call then yields
 * the child index for the next step until the path is used up. getInvTranspose caches its result
 * against a stamp the traversal bumps. getChan and getNode hand back the application process's
 * copy of the object rather than the traversal's own.
 */
#include "traverser.h"

#include "buffer.h"
#include "group.h"
#include "node.h"
#include "notify.h"
#include "type.h"

#include <cstring>

pfType *pfPath::classType;

// Repeat calls return early because classType is already set; the list base is initialised first
// because the path type names it as its parent.
void pfPath::init(void)
{
    if (classType)
        return;
    pfList::init();
    classType = new pfType(pfList::classType, "pfPath", 0);
}

// Each element is EltSize bytes, with initial room for 4 elements.
pfPath::pfPath() : pfList(EltSize, 4)
{
    type = classType;
}

pfPath *pfNewPath(void)
{
    return new pfPath;
}

pfType *pfGetPathClassType(void)
{
    return pfPath::classType;
}

namespace {
// The application process's handle of an object: its copy in the
// application buffer, else the calling process's own copy.
pfUpdatable *appHandle(pfUpdatable *u)
{
    if (!u)
        return nullptr;
    const int32_t id = u->getId();
    if (_pfAppBuffer)
        if (pfUpdatable *a = _pfAppBuffer->pf_getCopy(id))
            return a;
    if (_pfCurrentBuffer)
        if (pfUpdatable *c = _pfCurrentBuffer->pf_getCopy(id))
            return c;
    return u;
}
} // namespace

pfTraverser::pfTraverser()
    : mode(0), chan(nullptr), node(nullptr), pathStorage(nullptr), pathDepth(0), writeIndex(0), index(-1),
      file(nullptr), indentLevel(0), mstack(static_cast<void *>(nullptr)), mstamp(0), itStamp(-1), followPath(nullptr),
      pathPos(0), following(0), pathMode(0), preNode(nullptr), postNode(nullptr), appMask(0xffffffffu),
      cullMask(0xffffffffu), drawMask(0xffffffffu), openStats(0)
{
    // mstamp starts at 0 and itStamp at -1, so the first getInvTranspose call always recomputes
    // this.
    invTranspose.makeIdent();
    pathText[0] = '\0';
    pfTraverser::resetStatsCounts();
}

pfTraverser::~pfTraverser() = default;

void pfTraverser::resetStatsCounts(void)
{
    memset(stats, 0, sizeof stats);
}

void pfTraverser::pf_setStorage(pfMatrix *mats, int numMats, pfNode **nodes, int pathLen)
{
    // The path list uses the caller's fixed array; itStamp -1 against mstamp 0 invalidates any
    // cached inverse transpose from an earlier traversal.
    mstack.setStack(mats, numMats);
    path.setFixedArray(nodes, pathLen);
    path.reset();
    pathStorage = nodes;
    pathDepth = 0;
    index = -1;
    mstamp = 0;
    itStamp = -1;
    following = 0;
}

pfChannel *pfTraverser::getChan(void) const
{
    // Channels derive from pfUpdatable alone, so the two pointers coincide.
    return reinterpret_cast<pfChannel *>(appHandle(reinterpret_cast<pfUpdatable *>(chan)));
}

pfNode *pfTraverser::getNode(void) const
{
    return static_cast<pfNode *>(appHandle(node));
}

void pfTraverser::getMat(pfMatrix &m) const
{
    // With an empty stack, m is left as the caller passed it.
    if (const pfMatrix *top = mstack.getTop())
        m = *top;
}

void pfTraverser::setRoot(pfNode *root)
{
    // A root alone gives nothing to follow, so following is cleared and the path holds just the
    // root.
    following = 0;
    node = root;
    path.setNum(0);
    path.add(root);
}

void pfTraverser::setPath(pfPath *p, int m)
{
    followPath = p;
    pathMode = m;
    following = 1;
    // A one-element path is treated as a plain root, with pathPos 0 and following cleared by
    // setRoot.
    if (p && p->getNum() == 1) {
        setRoot(p->getNode(0));
        pathPos = 0;
        return;
    }
    // A null or empty path leaves node null while following stays 1; the first nextInPath call
    // then clears following.
    node = (p && p->getNum() > 0) ? p->getNode(0) : nullptr;
    path.setNum(0);
    path.add(node);
    pathPos = 1;
}

int pfTraverser::nextInPath(pfNode *at)
{
    // e is the element the step must reach; pathPos advances even when at is not a group, and in
    // that case the result is 0.
    pfNode *e = followPath ? followPath->getNode(pathPos) : nullptr;
    pathPos++;
    int r = 0;
    if (at && at->isOfType(pfGroup::classType)) {
        r = static_cast<pfGroup *>(at)->searchChild(e);
        if (r < 0) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "Bad pfPath! Defaulting to child 0");
            r = 0;
        }
    }
    // Following stops once pathPos reaches the element count: for three elements, the second call
    // takes pathPos to 3.
    if (!followPath || pathPos >= followPath->getNum())
        following = 0;
    return r;
}

const pfMatrix &pfTraverser::getInvTranspose(void)
{
    // The cache is keyed only on the stamp, so code that changes the top matrix must bump mstamp
    // or it gets the old result back. invertAff treats the matrix as affine.
    if (itStamp != mstamp) {
        pfMatrix inv;
        if (const pfMatrix *top = mstack.getTop())
            inv.invertAff(*top);
        else
            inv.makeIdent();
        invTranspose.transpose(inv);
        itStamp = mstamp;
    }
    return invTranspose;
}

// Each level is two spaces, written four at a time per pair, plus two more for an odd level.
// Tagged output then adds "[level:writeIndex]"; untagged output pads two spaces, so level 3 tagged
// with index 5 gives six spaces then "[3:5]".
void pfTraverser::indent(int tagged)
{
    FILE *f = file ? file : stderr;
    const int level = indentLevel;
    for (int i = 0; i < level / 2; i++)
        fprintf(f, "%s%s", "  ", "  ");
    if (level & 1)
        fprintf(f, "%s", "  ");
    if (tagged)
        fprintf(f, "[%d:%d]", level, writeIndex);
    else
        fprintf(f, "%s", "  ");
}

void pfTraverser::pf_pushPath(pfNode *n)
{
    // pathDepth counts pushes alongside the list length, and pop guards both against going below
    // zero.
    path.add(n);
    pathDepth++;
}

void pfTraverser::pf_popPath(void)
{
    if (path.getNum() > 0)
        path.setNum(path.getNum() - 1);
    if (pathDepth > 0)
        pathDepth--;
}

int _pfCompareName(void *name, void *node)
{
    const char *n = static_cast<pfNode *>(node)->getName();
    // Yields 0 for an unnamed node or a null name, and 1 only for equal strings.
    return (n && name && strcmp(n, static_cast<const char *>(name)) == 0) ? 1 : 0;
}

int _pfCompareNode(void *a, void *b)
{
    return a == b ? 1 : 0;
}

bool pfTraverser::holdsTransform(void) const
{
    // An empty stack counts as no transform; otherwise the comparison is exact, so any nonzero
    // difference from the identity counts.
    const pfMatrix *top = mstack.getTop();
    if (!top)
        return false;
    pfMatrix ident;
    ident.makeIdent();
    return !top->almostEqual(ident, 0.0f);
}
