// Scenes: objects under one toolkit scene, paging, the geocentric origin,
// assignment, the "scene" paragraph and printing.
#include "scene.h"
#include "channel.h"

#include "CCallbackList.h"
#include "CStrList.h"
#include "kshooks.h"
#include "system.h"

#include "pfpipeline.h"
#include "pfscene.h"
#include "prmem.h"
#include "prmath.h"

#include <cstring>

namespace {
// All scenes in creation order; sceneList() creates the list on first use, so it is null until
// then.
ksList *scenes;
// The scene the ADF paragraph being read defines.
ksScene *current;

// The paragraph's class token and the tokens of its two keywords, all handled by defineAdf().
enum { kTokScene = KS_SCENE_CLASS, kTokObject = 40, kTokCTab = 41 };

ksList *sceneList()
{
    if (!scenes) {
        scenes = new ksList(4);
        if (scenes)
            scenes->setKeepOrder(1);
    }
    return scenes;
}

const char *nameOf(const ksCommon *c)
{
    const char *n = c ? c->getName() : nullptr;
    return n ? n : "";
}

// These helpers give null or false when the entity hooks are missing, so scenes work with no
// object class installed.
pfNode *nodeOf(ksCommon *obj)
{
    const ksEntityHooks &e = _ksGetEntityHooks();
    return e.objectNode ? e.objectNode(obj) : nullptr;
}

bool isMade(ksCommon *obj)
{
    const ksEntityHooks &e = _ksGetEntityHooks();
    return e.objectMade && e.objectMade(obj);
}

ksList *scenesOf(ksCommon *obj)
{
    const ksEntityHooks &e = _ksGetEntityHooks();
    return e.objectScenes ? e.objectScenes(obj) : nullptr;
}
} // namespace

// Creates the scene list and registers the paragraph; a nonzero result is noted as fatal and
// returned.
int ksScene::initClass()
{
    sceneList();
    const int r = installAdf();
    if (r != 0)
        ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing scene", r);
    return r;
}

ksScene::ksScene(const ksScene *src)
    : ksCommon(KS_SCENE_CLASS, src), enuMat{}, enuInv{}, objects(new ksList(4)), objectNames(new ksStrList(100)),
      pfscene(nullptr), colorTable(nullptr), ownsColorTable(0), ctabName(nullptr), bsphere{},
      addedFuncs(nullptr), removedFuncs(nullptr)
{
    gcsOrigin.set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    _ksMakeIdentMat(enuMat);
    _ksMakeIdentMat(enuInv);
    if (objects)
        objects->setKeepOrder(1);
    // The toolkit scene is made here, and the scene named "Default", only once the system is
    // configured; otherwise configureAll() makes it.
    if (gSystem && gSystem->getState()) {
        pfscene = pfNewScene();
        setName("Default");
    }
    addedFuncs = new ksCallbackList(4);
    removedFuncs = new ksCallbackList(4);
    if (ksList *l = sceneList())
        l->add(this);
    // A copy gets the source's origin, matrices and colour table, but not its objects or
    // callbacks.
    if (src)
        copyScenePart(*src);
    initInstance();
}

ksScene::~ksScene()
{
    // Leaving the list and clearing current first keeps find() and the ADF reader from reaching
    // this scene.
    if (scenes)
        scenes->remove(this);
    if (current == this)
        current = nullptr;
    // The objects stay; their lists must not name a scene that is gone.
    for (int i = 0; i < getNumObj(); i++)
        if (ksList *theirs = scenesOf(getObj(i)))
            while (theirs->remove(this) == 0) {
            }
    // ksFree(ctabName) runs before the loop's end state matters; the name pointer is then cleared.
    // The loop above runs until remove fails, because an object added twice lists this scene
    // twice.
    ksFree(ctabName);
    ctabName = nullptr;
    // The toolkit's scene goes too, unless a channel still shows it; the
    // objects' trees leave it first, as the objects stay.
    if (pfscene && pfGetRef(pfscene) == 0) {
        // Children are removed last first, so the indices still to be read stay valid.
        for (int n = pfGetNumChildren(pfscene); n > 0; n--)
            pfRemoveChild(pfscene, pfGetChild(pfscene, n - 1));
        pfDelete(pfscene);
    }
    pfscene = nullptr;
    delete objectNames;
    delete addedFuncs;
    delete removedFuncs;
    delete objects;
    objectNames = nullptr;
    addedFuncs = removedFuncs = nullptr;
    objects = nullptr;
}

ksScene *ksScene::get(int i)
{
    return listAt<ksScene>(scenes, i);
}

int ksScene::getNum()
{
    return listNum(scenes);
}

ksScene *ksScene::find(const char *name)
{
    return static_cast<ksScene *>(ksCommon::find(scenes, name));
}

// --------------------------------------------------------- configuration

int ksScene::configureAll()
{
    for (int i = 0; i < getNum(); i++) {
        ksScene *s = get(i);
        // A second configuration replaces the earlier toolkit scene: the
        // channels showing it show the new one, which lets the old one be
        // deleted (the toolkit keeps an object something still holds).
        pfScene *old = s->pfscene;
        s->pfscene = pfNewScene();
        if (old) {
            for (int c = 0; c < ksChannel::getNum(); c++) {
                pfChannel *pc = ksChannel::get(c)->getPf();
                if (pc && pfGetChanScene(pc) == old)
                    pfChanScene(pc, s->pfscene);
            }
            pfDelete(old);
        }
        // Only a nonempty name is given to the toolkit node.
        if (s->getName() && s->getName()[0] && s->pfscene)
            pfNodeName(s->pfscene, s->getName());
        // Names resolve in ADF order; an unknown one is warned about and skipped, and a repeated
        // one adds the object again.
        int added = 0;
        for (int k = 0; s->objectNames && k < s->objectNames->getNum(); k++) {
            const char *n = s->objectNames->get(k);
            if (ksCommon *o = _ksLayerFind(KS_LAYER_OBJECT, n)) {
                s->add(o);
                added++;
            } else {
                ksNotify(KS_NFY_WARN, 0, "ksConfigScene: Couldn't find object: \"%s\"", n);
            }
        }
        if (!added)
            ksNotify(KS_NFY_NOTE, 0, "ksConfigScene: Scene \"%s\" has no objects.", nameOf(s));
        // A table found by name is never owned, so copyScenePart() never deletes it.
        if (s->ctabName) {
            s->colorTable = _ksLayerFind(KS_LAYER_CTAB, s->ctabName);
            s->ownsColorTable = 0;
        }
        ksNotify(KS_NFY_NOTE, 0, "ksConfigScene: Scene \"%s\" Configured", nameOf(s));
    }
    return 0;
}

// -------------------------------------------------------------- objects

int ksScene::add(ksCommon *obj)
{
    // Returns -3 for null and -1 while the scene has no toolkit scene. Repeats are kept: the
    // scene's list and the object's own scene list each gain one more entry.
    if (!obj)
        return -3;
    if (!pfscene) {
        ksNotify(KS_NFY_WARN, 0, "ksAddSceneObj: Scene not Configured \"%s\". Cannot add object \"%s\"", nameOf(this),
                 nameOf(obj));
        return -1;
    }
    objects->add(obj);
    if (ksList *l = scenesOf(obj))
        l->add(this);
    // The added callbacks run before the node is attached, and even when addPf() turns away an
    // unmade object, which stays listed.
    addedFuncs->callAllChild(this, obj);
    addPf(obj);
    return 0;
}

void ksScene::addPf(ksCommon *obj)
{
    pfNode *node = nodeOf(obj);
    // An object without a node, or not yet made, only draws a warning; handlePage() attaches it
    // when it is paged in.
    if (!node || !isMade(obj)) {
        ksNotify(KS_NFY_WARN, 0, "ksAddSceneObj: Object not configured \"%s\"", nameOf(obj));
        return;
    }
    // An object listed twice still has its node here once: drawn once.
    // Its node's parents are few where the scene's children may be
    // thousands.
    bool here = false;
    for (int i = 0; pfscene && !here && i < pfGetNumParents(node); i++)
        here = static_cast<void *>(pfGetParent(node, i)) == static_cast<void *>(pfscene);
    if (pfscene && !here)
        pfAddChild(pfscene, node);
    // The bound of thousands of children is computed when it is asked
    // for, not with each child.
    bsphereStale = true;
}

void ksScene::removePf(ksCommon *obj)
{
    pfNode *node = nodeOf(obj);
    // Detaches the node only; the scene's list is untouched.
    if (node && pfscene)
        pfRemoveChild(pfscene, node);
}

void ksScene::take(ksCommon *obj, bool all)
{
    ksList *theirs = scenesOf(obj);
    // Each pass removes one entry from this scene's list and one mention of this scene from the
    // object's list; with all set it repeats until no entry is left.
    do {
        if (objects->remove(obj) < 0)
            break;
        if (theirs)
            theirs->remove(this);
    } while (all);
    // The node stays while another entry still lists the object.
    if (objects->getIndex(obj) < 0)
        removePf(obj);
    // The removed callbacks run after the node decision, whether or not an entry was found.
    removedFuncs->callAllChild(this, obj);
}

int ksScene::remove(ksCommon *obj)
{
    if (!obj)
        return -3;
    // Returns 0 for any non-null object, found or not, and removes only one entry.
    take(obj, false);
    return 0;
}

int ksScene::getNumObj() const
{
    return objects ? objects->getNum() : 0;
}

ksCommon *ksScene::getObj(int i) const
{
    // An index out of range, or no list, gives null.
    return objects && i >= 0 && i < objects->getNum() ? static_cast<ksCommon *>((*objects)[i]) : nullptr;
}

// Paging touches only the toolkit tree: a paged-out object stays listed and goes back into every
// scene listing it when state is nonzero.
void ksScene::handlePage(ksCommon *obj, int state)
{
    for (int i = 0; i < getNum(); i++) {
        ksScene *s = get(i);
        if (s->objects->getIndex(obj) < 0)
            continue;
        if (state)
            s->addPf(obj);
        else
            s->removePf(obj);
    }
}

void ksScene::handleDelete(ksCommon *obj)
{
    // Every entry goes: a deleted object must not stay listed anywhere.
    for (int i = getNum() - 1; i >= 0; i--)
        get(i)->take(obj, true);
}

void ksScene::computeBSphere()
{
    _pfSphere s;
    // If the toolkit gives no bound, the last stored values are kept.
    if (pfscene && pfGetNodeBSphere(pfscene, &s) >= 0) {
        bsphere[0] = s.center[0];
        bsphere[1] = s.center[1];
        bsphere[2] = s.center[2];
        bsphere[3] = s.radius;
    }
}

void ksScene::getBSphere(float center[3], float *radius) const
{
    // computeBSphere() is not const, hence the cast; the bound is recomputed only after addPf()
    // marked it stale.
    if (bsphereStale) {
        const_cast<ksScene *>(this)->computeBSphere();
        bsphereStale = false;
    }
    if (center)
        memcpy(center, bsphere, 3 * sizeof(float));
    if (radius)
        *radius = bsphere[3];
}

// ------------------------------------------------------- geocentric origin

int ksScene::setGCSPos(const ksPosition *p)
{
    // Returns -3 for null.
    if (!p)
        return -3;
    gcsOrigin = *p;
    double x = 0.0, y = 0.0, z = 0.0;
    gcsOrigin.get(&x, &y, &z);
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    // The local frame at the origin comes from the earth model; without one it is the identity.
    if (dbm && l.enuMat)
        l.enuMat(dbm, x, y, z, enuMat);
    else
        _ksMakeIdentMat(enuMat);
    // The inverse is kept beside it, and invertFull's result is returned as is.
    return reinterpret_cast<pfMatrix *>(enuInv)->invertFull(*reinterpret_cast<const pfMatrix *>(enuMat));
}

void ksScene::getGCSPos(ksPosition *out) const
{
    if (out)
        *out = gcsOrigin;
}

// --------------------------------------------------- callbacks, copying

int ksScene::addFunc(int type, ksFunc fn, void *data)
{
    // Only these two types are known; any other is warned about and gives -1.
    if (type == KS_SCENE_OBJ_ADDED_FUNC)
        return addedFuncs->add(fn, data);
    if (type == KS_SCENE_OBJ_REMOVED_FUNC)
        return removedFuncs->add(fn, data);
    ksNotify(KS_NFY_WARN, 0, "_ksAddSceneChildFunc: Unknown type: \"%d\"", type);
    return -1;
}

int ksScene::remFunc(int type, ksFunc fn, void *data)
{
    if (type == KS_SCENE_OBJ_ADDED_FUNC)
        return addedFuncs->remove(fn, data);
    if (type == KS_SCENE_OBJ_REMOVED_FUNC)
        return removedFuncs->remove(fn, data);
    ksNotify(KS_NFY_WARN, 0, "ksScene::remFunc: Unknown type: \"%d\"", type);
    return -1;
}

void ksScene::copyScenePart(const ksScene &src)
{
    // Origin and both matrices are copied; objects and callbacks are not.
    gcsOrigin = src.gcsOrigin;
    memcpy(enuMat, src.enuMat, sizeof enuMat);
    memcpy(enuInv, src.enuInv, sizeof enuInv);
    if (src.colorTable) {
        // An existing table takes the source's values by assignment and keeps its ownership;
        // otherwise an owned copy is made, when the copy hook exists.
        if (colorTable) {
            *colorTable = *src.colorTable;
        } else {
            const ksEnvHooks &e = _ksGetEnvHooks();
            colorTable = e.newCtabCopy ? e.newCtabCopy(src.colorTable) : nullptr;
            ownsColorTable = colorTable != nullptr;
        }
    } else if (colorTable) {
        // Only a table this scene made for itself is deleted; one found by
        // name belongs to its class and may be in use elsewhere.
        if (ownsColorTable)
            ksDelete(colorTable);
        colorTable = nullptr;
        ownsColorTable = 0;
    }
}

ksCommon &ksScene::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // Only another scene can be copied; anything else draws a warning and leaves this scene
    // unchanged.
    if (src.getId() != KS_SCENE_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    // The common part is copied first, then the scene part.
    ksCommon::operator=(src);
    copyScenePart(static_cast<const ksScene &>(src));
    return *this;
}

void ksScene::printBody()
{
    ksCommon::printBody();
    printf("\tObjects: %d\n", getNumObj());
    for (int i = 0; i < getNumObj(); i++)
        printf("\t  Object %d \"%s\"\n", i, nameOf(getObj(i)));
    printf("\n");
}

// ------------------------------------------------------------------ ADF

int ksScene::installAdf()
{
    // An "object" keyword already registered under "scene" means the paragraph is installed, so a
    // second call registers nothing and returns 0.
    if (_ksGetScanKeywordClass("scene", "object"))
        return 0;
    // The class comes first, as its keywords are registered under it.
    const int r = ksAddScanClass("scene", kTokScene, defineAdf, 1, KS_ARG_STRING);
    if (r != 0)
        return r;
    ksAddScanKeyword("scene", kTokObject, "object", defineAdf, 1, KS_ARG_STRING);
    // Only the last registration's result is returned; the "object" keyword's is not checked.
    return ksAddScanKeyword("scene", kTokCTab, "ctab", defineAdf, 1, KS_ARG_STRING);
}

int ksScene::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // A missing or null argument reads as "".
    const char *arg = argc >= 1 && args[0].s ? args[0].s : "";
    switch (token) {
    case kTokScene: {
        ksScene *s = ksNewScene();
        if (!s) {
            _ksAdfFault("ksDefineScene: Can't make scene");
            return -2;
        }
        // Later object and ctab lines go to this scene until the next scene line.
        current = s;
        s->setName(arg);
        return 0;
    }
    case kTokObject:
        if (!current) {
            _ksAdfFault("ksDefineScene: No scene made");
            return -1;
        }
        // Only the name is stored; configureAll() resolves it.
        current->objectNames->add(arg);
        return 0;
    case kTokCTab: {
        if (!current) {
            _ksAdfFault("ksDefineScene: No scene made");
            return -1;
        }
        const size_t n = strlen(arg) + 1;
        // The copy lives in the shared arena; the earlier name is freed only after the copy
        // succeeds, so a failed allocation keeps it.
        char *copy = static_cast<char *>(ksMalloc(n, ksGetSharedArena()));
        if (!copy)
            return -2;
        memcpy(copy, arg, n);
        ksFree(current->ctabName);
        current->ctabName = copy;
        return 0;
    }
    default: _ksAdfFault("ksDefineScene: internal definition error [%d]", token); return -1;
    }
}

// ----------------------------------------------------------------- flat

ksScene *ksNewScene(void)
{
    return new ksScene(nullptr);
}

ksScene *ksNewSceneCopy(ksScene *src)
{
    return new ksScene(src);
}

ksScene *ksFindScene(const char *name)
{
    return ksScene::find(name);
}

ksScene *ksGetScene(int i)
{
    return ksScene::get(i);
}

int ksGetNumScene(void)
{
    return ksScene::getNum();
}

// Each flat wrapper gives -3, null or 0 for a null scene.
int ksAddSceneObj(ksScene *s, void *obj)
{
    return s ? s->add(static_cast<ksCommon *>(obj)) : -3;
}

int ksRemSceneObj(ksScene *s, void *obj)
{
    return s ? s->remove(static_cast<ksCommon *>(obj)) : -3;
}

int ksGetSceneNumObj(ksScene *s)
{
    return s ? s->getNumObj() : 0;
}

void *ksGetSceneObj(ksScene *s, int i)
{
    return s ? s->getObj(i) : nullptr;
}

int _ksSceneGCSPos(ksScene *s, ksPosition *p)
{
    return s ? s->setGCSPos(p) : -3;
}

int _ksGetSceneGCSPos(ksScene *s, ksPosition *p)
{
    if (!s)
        return -3;
    s->getGCSPos(p);
    return 0;
}

pfScene *ksGetScenePfScene(ksScene *s)
{
    return s ? s->getPf() : nullptr;
}
