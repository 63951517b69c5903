// The functions a channel's cull callback calls, and the hooks through
// which channels, scenes and light sources reach the culler.
#include "pfframe.h"

#include "buffer.h"
#include "channel.h"
#include "culler.h"
#include "dlist.h"
#include "lsource.h"
#include "node.h"
#include "notify.h"
#include "process.h"
#include "scene.h"

// The culler that pfCull, pfCullPath and the cull-result functions act on. With none set, pfCull
// and pfCullResult return at once, pfCullPath returns -1 and the result getters return 0.
pfCuller *_pfCurCuller;

namespace {
// Maps an updatable to its copy in the current buffer, looked up by id. Without a current buffer
// it returns the object itself, and a null object gives null.
template <class T>
T *curCopy(pfUpdatable *u)
{
    if (!u)
        return nullptr;
    if (!_pfCurrentBuffer)
        return static_cast<T *>(u);
    return static_cast<T *>(_pfCurrentBuffer->pf_getCopy(u->getId()));
}

// Has three cases. With no path, it culls from the root. With a path whose first node is the root
// (or with no root), it culls that path. With a root that differs from the path's first node, it
// culls once for each parent path from the root down to that node, joined to the rest of the given
// path. Each case then plays the collected bins into the open list. Returns -1 on a bad path.
int cullPath(pfCuller *c, pfPath *path, pfNode *root, int mode)
{
    // Per process, kept from call to call.
    static pfList *parents;
    static pfPath *scratch;
    if (!parents) {
        parents = new pfList;
        scratch = new pfPath;
    }
    if (!c)
        return -1;
    pfNode *node = curCopy<pfNode>(root);
    int result;
    if (path) {
        pfNode *first = path->getNum() > 0 ? path->getNode(0) : nullptr;
        if (node && node != first) {
            if (!first) {
                pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCullPath() Bad path");
                return -1;
            }
            parents->setNum(0);
            // Parent paths are searched only when the root is a group. Otherwise the list stays
            // empty, nothing is culled and the result is still 1.
            if (node->isOfType(pfGroup::classType))
                first->pf_findParentPaths(static_cast<pfGroup *>(node), parents);
            // Each path from the root ends with the given path's first
            // node, which the given path then repeats: it is taken once.
            for (int i = 0; i < parents->getNum(); i++) {
                auto *p = static_cast<pfPath *>(parents->get(i));
                scratch->setNum(0);
                for (int k = 0; k < p->getNum(); k++)
                    scratch->add(p->get(k));
                for (int k = 1; k < path->getNum(); k++)
                    scratch->add(path->get(k));
                c->setPath(scratch, mode);
                c->nb_cull();
            }
            // The result is 1 no matter how many paths were culled, even none.
            result = 1;
        } else {
            if (!first) {
                pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCullPath() Bad path");
                return -1;
            }
            c->setPath(path, mode);
            result = c->nb_cull();
        }
    } else {
        if (!node) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCullPath() Bad path");
            return -1;
        }
        c->setRoot(node);
        result = c->nb_cull();
    }
    // Plays the bins with openBins 0: into whatever list is open, or straight to GL when no list
    // is open.
    c->nb_draw(0);
    return result;
}

int lightPassPath(pfPath *path, pfNode *root, int pathMode, pfCuller *culler)
{
    return cullPath(culler, path, root, pathMode);
}

void addLSource(pfCuller *culler, pfLightSource *ls)
{
    culler->addLSource(ls);
}

void defaultCull(pfChannel *, void *)
{
    pfCull();
}
} // namespace

void _pfInstallCullHooks(void)
{
    _pfCullHook = defaultCull;
    _pfCullPathFunc = lightPassPath;
    _pfAddLSource = addLSource;
}

// Prepares the culler with stack storage and culls the scene's light sources. It then ends the
// open list (command 3) and culls the scene into the draw channel's scene list, ending it with
// command 2. Finally it plays the bins into the draw channel's bin lists and reopens the main list
// for whatever the callback records next.
void pfCull(void)
{
    pfCuller *c = _pfCurCuller;
    if (!c)
        return;
    pfChannel *chan = c->chan;
    // Without a separate draw channel, the cull channel's lists are used.
    pfChannel *dchan = c->drawChan ? c->drawChan : chan;
    pfScene *scene = nullptr;
    // Uses the current buffer's copy of the scene, looked up by id, or the channel's own scene
    // when there is no buffer.
    if (chan && chan->sceneId >= 0)
        scene = static_cast<pfScene *>(_pfCurrentBuffer ? _pfCurrentBuffer->pf_getCopy(chan->sceneId)
                                                        : static_cast<pfUpdatable *>(chan->nb_getScene()));
    pfMatrix mats[pfCuller::MaxXforms];
    pfNode *path[pfTraverser::PathStorage];
    _pfPrepareCuller(c, mats, path);
    if (scene && chan)
        scene->pf_cullLSources(chan->nb_getTravMode(PFTRAV_CULL), c);
    pfDispList::addCmd(3);
    pfDispList::close();
    // When culling happens in the draw process, the scene cull is done there, so only the light
    // sources are culled here.
    if (!_pfCullInDraw && dchan) {
        if (pfDispList *sl = dchan->pf_getSceneDList())
            sl->open();
        c->setRoot(scene);
        c->nb_cull();
        pfDispList::addCmd(2);
        pfDispList::close();
        c->nb_draw(1);
    }
    // The caller's frame goes away with this call; a pfCullPath from the
    // cull callback must not find its storage.
    c->pf_useOwnStorage();
    if (dchan)
        if (pfDispList *ml = dchan->pf_getMainDList())
            ml->open();
}

int pfCullPath(pfPath *path, pfNode *root, int mode)
{
    return cullPath(_pfCurCuller, path, root, mode);
}

void pfCullResult(int result)
{
    pfCuller *c = _pfCurCuller;
    if (!c)
        return;
    // State 3 means the postCull callback is running. A result set there is refused and
    // nodeCullResult is left unchanged.
    if (c->cullResultState == 3) {
        pfNode *n = c->node;
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfCullResult() Cannot call in postCull callback Node type = %s, id = %d, name = %s.\n",
                 n && n->getTypeName() ? n->getTypeName() : "", n ? n->getId() : -1,
                 n && n->getName() ? n->getName() : "");
        return;
    }
    // The implied bits are set, not added: adding would turn a complete
    // value such as 7 into another answer.
    if (result & 0x4)
        result |= 0x3;
    else if (result & 0x2)
        result |= 0x1;
    c->nodeCullResult = result;
    // State 1 marks the result as known, so pfGetCullResult returns it without running a test.
    c->cullResultState = 1;
}

int pfGetCullResult(void)
{
    pfCuller *c = _pfCurCuller;
    if (!c)
        return 0;
    // State 2 defers the node's test until asked. It then runs with bits 24–29 of the parent's
    // result and is cached by switching to state 1.
    if (c->cullResultState == 2 && c->node) {
        c->nodeCullResult =
            c->node->pf_cullTest(1, c, static_cast<unsigned>(c->parentCullResult >> 24) & 0x3fu);
        c->cullResultState = 1;
    }
    // The mask clears bits 24–29 from what callers see.
    return c->nodeCullResult & static_cast<int>(0xc0ffffffu);
}

int pfGetParentCullResult(void)
{
    pfCuller *c = _pfCurCuller;
    // Applies the same masking as pfGetCullResult.
    return c ? c->parentCullResult & static_cast<int>(0xc0ffffffu) : 0;
}
