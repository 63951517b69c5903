/*
 * Implements scenes, the root groups a channel draws, which refuse every parent. A scene holds a
 * geostate either as a referenced pointer or as an index into the current geostate table, and
 * keeps a list of paths from itself down to its light sources. Each setter records an update code,
 * PFSCENE_UPD_GSTATE or PFSCENE_UPD_LSOURCES, that pf_applyUpdate replays into another buffer's
 * copy, where path nodes are mapped to that buffer's copies. pf_cleanLSources rebuilds the paths
 * after parent links change, and pf_cullLSources culls them before the scene itself.
 */
#include "scene.h"

#include "buffer.h"
#include "culler.h"
#include "geostate.h"
#include "list.h"
#include "stateglob.h"
#include "traverser.h"
#include "type.h"

pfType *pfScene::classType;
pfCullPathFuncType _pfCullPathFunc;

void pfScene::init(void)
{
    if (classType)
        return;
    pfGroup::init();
    classType = new pfType(pfGroup::classType, "pfScene", 1);
}

// Delegates to the buffer constructor and then enters the scene in the current buffer's scene
// list, which the buffer-taking constructor never does.
pfScene::pfScene() : pfScene(_pfCurrentBuffer)
{
    if (_pfCurrentBuffer)
        pf_updateBufferList(_pfCurrentBuffer, 1);
}

pfScene::pfScene(pfBuffer *buf) : pfGroup(buf), gstateMode(0), lsPaths(new pfList(pfList::EltSize, 1))
{
    type = classType;
    gstate.index = 0;
    gstate.ptr = nullptr;
    if (lsPaths)
        pfMemory::ref(lsPaths);
}

pfScene::pfScene(const pfScene *src, pfBuffer *buf)
    : pfGroup(src, buf), gstateMode(src->gstateMode), lsPaths(new pfList(pfList::EltSize, 1))
{
    type = classType;
    gstate = src->gstate;
    if (lsPaths)
        pfMemory::ref(lsPaths);
}

// The loop runs to the array length rather than the count, so paths kept past a shrink are
// destroyed too; null slots are skipped.
pfScene::~pfScene()
{
    if (lsPaths) {
        for (int i = 0; i < lsPaths->getArrayLen(); i++)
            if (void *p = lsPaths->get(i))
                static_cast<pfMemory *>(p)->destroy();
        pfMemory::unrefDelete(lsPaths);
    }
}

pfUpdatable *pfScene::pf_bufferClone(pfBuffer *buf)
{
    return new pfScene(this, buf);
}

int pfScene::pf_needsUpdate(void) const
{
    return 1;
}

int pfScene::pf_updateBufferList(pfBuffer *buf, int add)
{
    return buf ? buf->pf_updateList(buf->sceneList, this, add) : 0;
}

// Returning -1 for every parent keeps a scene a root.
int pfScene::pf_addParent(pfGroup *)
{
    return -1;
}

// Looks first in the current buffer and then in each downstream buffer for one whose copy under
// this id is this object. If none matches, it falls back to the app buffer.
pfBuffer *pfScene::ownBuffer(void) const
{
    if (_pfCurrentBuffer && _pfCurrentBuffer->pf_getCopy(id) == this)
        return _pfCurrentBuffer;
    for (int i = 0; _pfBufferList && i < _pfBufferList->count; i++)
        if (pfBuffer *b = _pfDownstreamBuffer(i))
            if (b->pf_getCopy(id) == this)
                return b;
    return _pfAppBuffer;
}

void pfScene::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    const auto *s = static_cast<const pfScene *>(src);
    if (code == PFSCENE_UPD_GSTATE) {
        gstateMode = s->gstateMode;
        gstate = s->gstate;
    } else if (code == PFSCENE_UPD_LSOURCES) {
        if (!lsPaths || !s->lsPaths)
            return;
        pfBuffer *b = ownBuffer();
        // Paths already held at an index are reused and refilled; a new pfPath is made only for an
        // empty slot. Each node is replaced by the copy that this scene's buffer holds for it. The
        // final setNum trims the list to the source's count.
        const int n = s->lsPaths->getNum();
        for (int i = 0; i < n; i++) {
            auto *from = static_cast<pfPath *>(s->lsPaths->get(i));
            void *kept = lsPaths->get(i);
            pfPath *to = kept ? static_cast<pfPath *>(kept) : new pfPath;
            if (!to || !from)
                continue;
            to->setNum(0);
            for (int k = 0; k < from->getNum(); k++) {
                pfNode *nd = from->getNode(k);
                pfUpdatable *c = (nd && b) ? b->pf_indexUpdatable(nd) : nd;
                to->add(c);
            }
            lsPaths->set(i, to);
        }
        lsPaths->setNum(n);
    } else {
        pfGroup::pf_applyUpdate(src, code);
    }
}

// -------------------------------------------------------------- geostate

void pfScene::nb_setGState(pfGeoState *gs)
{
    // Only pointer mode holds a reference, so the old geostate is released only when the index bit
    // is clear.
    if (!(gstateMode & 0x1) && gstate.ptr)
        pfMemory::unref(gstate.ptr);
    gstateMode &= ~0x1u;
    if (gs)
        pfMemory::ref(gs);
    gstate.index = 0;
    gstate.ptr = gs;
    pf_addUpdate(PFSCENE_UPD_GSTATE);
}

void pfScene::nb_setGStateIndex(int i)
{
    // Leaving pointer mode lets go of the geostate's reference, as setting
    // another geostate does.
    if (!(gstateMode & 0x1) && gstate.ptr)
        pfMemory::unref(gstate.ptr);
    gstate.ptr = nullptr;
    if (i < 0) {
        gstateMode &= ~0x1u;
        gstate.index = 0;
    } else {
        gstateMode |= 0x1;
        gstate.index = i;
    }
    pf_addUpdate(PFSCENE_UPD_GSTATE);
}

pfGeoState *pfScene::nb_getGState(void) const
{
    // In index mode the geostate is looked up in pfCurGStateTable on each call. A missing table or
    // an out-of-range index gives null.
    if (!(gstateMode & 0x1))
        return gstate.ptr;
    const pfList *table = pfCurGStateTable;
    if (!table || gstate.index < 0 || gstate.index >= table->getNum())
        return nullptr;
    return static_cast<pfGeoState *>(table->get(static_cast<int>(gstate.index)));
}

int pfScene::nb_getGStateIndex(void) const
{
    return (gstateMode & 0x1) ? static_cast<int>(gstate.index) : -1;
}

// ---------------------------------------------------------- light sources

void pfScene::pf_cleanLSources(pfUpdatableList *lsources)
{
    // Rebuilds only when PFN_DIRTY_PARENTS is set. Each light source that is a node appends its
    // parent paths up to this scene.
    if (!(flags & PFN_DIRTY_PARENTS) || !lsPaths)
        return;
    lsPaths->setNum(0);
    for (int i = 0; lsources && i < lsources->count; i++) {
        pfUpdatable *u = lsources->get(i);
        if (u && u->isOfType(pfNode::classType))
            static_cast<pfNode *>(u)->pf_findParentPaths(this, lsPaths);
    }
    pf_addUpdate(PFSCENE_UPD_LSOURCES);
}

int pfScene::pf_cullLSources(int mode, pfCuller *culler)
{
    if (pfGeoState *gs = nb_getGState())
        gs->load();
    const int chanMode = culler->getCullMode();
    // Bit 0x8 in either the given mode or the channel's cull mode skips the light pass entirely.
    if ((mode & 0x8) || (chanMode & 0x8))
        return 0;
    const int saved = culler->pf_getCullModeOverride();
    // Clears 0x2 and sets the light-pass bit. The saved override is restored after the loop so
    // that the scene's own cull is unaffected.
    culler->pf_setCullModeOverride((chanMode & ~0x2) | 0x10000000);
    for (int i = 0; _pfCullPathFunc && lsPaths && i < lsPaths->getNum(); i++) {
        auto *p = static_cast<pfPath *>(lsPaths->get(i));
        // Only paths that start at this scene are culled.
        if (p && p->getNum() > 0 && p->getNode(0) == this)
            _pfCullPathFunc(p, nullptr, 7, culler);
    }
    culler->pf_setCullModeOverride(saved);
    return 0;
}

// ------------------------------------------------------- clone, deletion

pfNode *pfScene::nb_clone(void)
{
    // The default constructor enters the clone in the current buffer's scene list. The geostate
    // goes through the setters so that a pointer-mode clone takes its own reference, and dirtying
    // the parents makes the light-source paths rebuild.
    auto *s = new pfScene();
    if (!s)
        return nullptr;
    s->pf_copy(this, 1);
    if (gstateMode & 0x1)
        s->nb_setGStateIndex(static_cast<int>(gstate.index));
    else
        s->nb_setGState(gstate.ptr);
    pf_cloneChildren(s);
    s->nb_dirty(PFN_DIRTY_PARENTS);
    return s;
}

// Returns 0 while the scene is still referenced. A pointer-mode geostate is taken out before the
// group deletion and released after it.
int pfScene::checkDelete(void)
{
    if (getRef() > 0)
        return 0;
    pfGeoState *held = (gstateMode & 0x1) ? nullptr : gstate.ptr;
    gstate.ptr = nullptr;
    gstateMode = 0;
    pfGroup::checkDelete();
    if (held)
        pfBuffer::unrefDelete(held);
    return 1;
}
