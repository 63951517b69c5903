// Objects: making from a data set, the update steps, optimisations,
// paging, unmaking, configuration, traversal callbacks and copies.
#include "object.h"

#include "ksdataset.h"
#include "ksenv.h"
#include "kshooks.h"
#include "kspfmisc.h"
#include "part.h"
#include "scene.h"
#include "system.h"
#include "volume.h"

#include "CCallbackList.h"
#include "pfpipeline.h"
#include "group.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prmath.h"
#include "prmem.h"
#include "statetok.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {
// Registry of every ksObject ever constructed and not yet destroyed, in creation order. The
// constructor adds to it, the destructor removes from it, and find, get, getNum, dataSetInUse and
// configureAll read it.
ksList *instances;
// Objects whose making is waiting for their data set to page in. make and unmake queue deferred
// objects here, and updateAll takes them off once the page state settles.
ksList *pagelist;
// Hooks the destructor calls, player before the scenes and isector after them. A null member is
// skipped, and _ksObjectDeleteHooks replaces the whole set.
ksObjectDeleteHooks deleteHooks;

const char *nameOf(const ksCommon *c)
{
    // Gives the empty string for a null entity or an unnamed one, so every "%s" in the notices
    // always gets a valid pointer.
    return c && c->getName() ? c->getName() : "";
}

bool configured()
{
    // make refuses to run until a system exists and reports a nonzero state.
    return ksCommon::gSystem && ksCommon::gSystem->getState();
}

pfNode *N(void *p)
{
    return static_cast<pfNode *>(p);
}

bool isIdentity(const pfMatrix &m)
{
    // Compares each element against the identity within 0.001, so a position that differs only by
    // rounding still counts as no placement and gets no SCS.
    pfMatrix id;
    id.makeIdent();
    return m.almostEqual(id, 0.001f) != 0;
}

// The transform above a tree for a placement and a scale.
pfMatrix placement(const pfMatrix &m, float scale)
{
    // With row vectors, preMult puts the scale first. For scale 2 and a translation of (10,0,0),
    // the point (1,0,0) becomes (2,0,0) and then (12,0,0).
    pfMatrix s;
    s.makeScale(scale, scale, scale);
    // With no placement, the scale matrix alone is the transform; make only asks for one when the
    // placement or the scale is not plain.
    if (isIdentity(m))
        return s;
    pfMatrix r = m;
    r.preMult(s);
    return r;
}

pfNode *objectNode(ksCommon *o)
{
    // This and the next three accessors answer null or 0 for a null entity or one whose id is not
    // KS_OBJECT_CLASS. That lets entity code installed through _ksRegisterObjects ask about any
    // entity.
    return o && o->getId() == KS_OBJECT_CLASS ? static_cast<ksObject *>(o)->getPf() : nullptr;
}
int objectMade(ksCommon *o)
{
    return o && o->getId() == KS_OBJECT_CLASS ? static_cast<ksObject *>(o)->isMade() : 0;
}
ksList *objectScenes(ksCommon *o)
{
    return o && o->getId() == KS_OBJECT_CLASS ? static_cast<ksObject *>(o)->getScenes() : nullptr;
}
uint32_t *objectSavedMask(ksCommon *o)
{
    return o && o->getId() == KS_OBJECT_CLASS ? static_cast<ksObject *>(o)->savedMask() : nullptr;
}
ksCommon *findHook(const char *name)
{
    // Adapter with the signature the layer hooks expect; it searches the object registry by name.
    return ksObject::find(name);
}
int configHook()
{
    // Layer configure hook; it returns configureAll's count of objects that survive configuration.
    return ksObject::configureAll();
}
} // namespace

// ---------------------------------------------------------------- class

int ksObject::initClass()
{
    // The two lists are created once, on the first call, whether it comes from the registered
    // layer hook or from the first constructor.
    if (!instances) {
        instances = new ksList(50);
        pagelist = new ksList(50);
        if (instances)
            instances->setKeepOrder(1);
        if (pagelist)
            pagelist->setKeepOrder(1);
    }
    // The result of initClass is whatever installAdf returns.
    return installAdf();
}

ksObject *ksObject::find(const char *name)
{
    return static_cast<ksObject *>(ksCommon::find(instances, name));
}

ksObject *ksObject::get(int i)
{
    // Answers null for a negative index, one past the end, or a registry that has not been created
    // yet.
    return instances && i >= 0 && i < instances->getNum() ? static_cast<ksObject *>((*instances)[i]) : nullptr;
}

int ksObject::getNum()
{
    return instances ? instances->getNum() : 0;
}

ksObject::ksObject(const ksObject *src)
    : ksCPos(KS_OBJECT_CLASS, src), made(0), updFlags(0), done(0), represent(0), cs(KSOBJ_STATIC),
      convt(KSOBJ_CLONE), optim(0), autorange(-1), divisions(10.0f), scale(1.0f), temp(-1.0f), doParts(1),
      scenes(&sceneStore), partTemps(nullptr), dataSet(nullptr), ctab(nullptr), volume(nullptr), upvol(1),
      isectMask(0xffffffffu), partClasses(nullptr), root(nullptr), parts(&partStore), gstates(&gstateStore),
      adf(nullptr), immediate(1), cloakMask(0), owners(new ksList(2)), travRef(nullptr)
{
    // Keeping order makes part indices stable, so getPart(i) and findPart's "after" scan stay
    // consistent while parts come and go.
    if (parts)
        parts->setKeepOrder(1);
    // Only configuration is taken from src. The tree, colour table, volume and parts come from
    // this object's own make.
    if (src)
        takeSettings(*src);
    // The owner list starts out holding only this object. make hangs it on the root node as user
    // data, so a node can be traced back to its object.
    if (owners)
        owners->add(this);
    if (!instances)
        initClass();
    if (instances)
        instances->add(this);
    // make reads the current position as its placement. A made source keeps its make-time
    // placement in its offset, so that placement is set first and the copy gets the same SCS. The
    // source's live position is applied afterwards.
    if (src && src->made) {
        if (src->hasOffset()) {
            ksPosition off;
            src->getOffset(&off);
            ksCPos::setPos(&off);
        } else {
            ksCPos::setPos(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        }
        make(src->convt);
        ksPosition p;
        src->getPos(&p);
        ksCPos::setPos(&p);
    }
    initInstance();
}

void ksObject::takeSettings(const ksObject &src)
{
    // Only plain settings are copied. The data set pointer is shared, not duplicated.
    scale = src.scale;
    cs = src.cs;
    optim = src.optim;
    convt = src.convt;
    autorange = src.autorange;
    upvol = src.upvol;
    divisions = src.divisions;
    immediate = src.immediate;
    dataSet = src.dataSet;
    doParts = src.doParts;
}

void _ksObjectAdfForget(ksObject *obj);

ksObject::~ksObject()
{
    // The traversal record is cut off before the lists go, so a cull or draw stage that is still
    // running finds no object rather than freed lists.
    _ksObjectAdfForget(this);
    detachTravRef();
    // Drops the draw and cull callback lists. updateCallbacks then finds them empty and clears the
    // traversal functions on the root, since travRef is already null by then.
    for (int t = KSOBJ_PREDRAW_FUNC; t <= KSOBJ_POSTCULL_FUNC && funcs; t++) {
        delete funcs->list[t - 8];
        funcs->list[t - 8] = nullptr;
    }
    updateCallbacks();
    // Each entry of the part template and class lists was allocated separately; each is freed
    // before its list is deleted.
    for (ksList *l : {partTemps, partClasses}) {
        if (!l)
            continue;
        for (int i = 0; i < l->getNum(); i++)
            ksFree((*l)[i]);
        delete l;
    }
    partTemps = partClasses = nullptr;
    if (deleteHooks.player)
        deleteHooks.player(this);
    ksScene::handleDelete(this);
    if (deleteHooks.isector)
        deleteHooks.isector(this);
    // Parts go before the tree they refer to.
    remAllParts();
    if (root) {
        // Taken before the tree goes, so the check below can tell a used data set tree, which must
        // survive, from a tree this object owns.
        pfNode *dsRoot = dataSet ? dataSet->getPf() : nullptr;
        _ksRemoveUserData(this, root);
        _ksRemoveFromParents(root);
        // A used tree belongs to the data set, which deletes it: it leaves
        // the transforms above it before they go.
        if (convt == KSOBJ_USE && dsRoot) {
            _ksRemoveFromParents(dsRoot);
            dataSet->setUsed(0);
        }
        if (root != dsRoot)
            _ksDelPfGeom(root, convt == KSOBJ_CLONE ? 2 : 1);
    }
    root = nullptr;
    // A volume supplied through setVol belongs to its caller. Only the volume made by
    // makeOwnVolume is deleted here.
    if (volume == ownVolume)
        volume = nullptr;
    delete ownVolume;
    ownVolume = nullptr;
    if (adf)
        ksFree(adf);
    adf = nullptr;
    if (funcs) {
        for (ksCallbackList *&l : funcs->list) {
            delete l;
            l = nullptr;
        }
        ksFree(funcs);
        funcs = nullptr;
    }
    if (instances)
        instances->remove(this);
    // remove answers 0 while it still finds an entry, so this loop drops every entry for the
    // object, including duplicates.
    if (pagelist)
        while (pagelist->remove(this) == 0) {
        }
    // The three lists are the object's own members: their slots go with
    // them, after this body.
    parts = scenes = gstates = nullptr;
    // The owner list may still be some node's user data: emptied, kept.
    // One that never left the object goes with it.
    if (owners && ownersShared)
        owners->reset();
    else
        delete owners;
    owners = nullptr;
}


// ---------------------------------------------------------------- making

bool ksObject::dataSetInUse() const
{
    // Scans the whole registry for another made object on the same data set. unmake unloads the
    // data set only when this returns false.
    for (int i = 0; i < getNum(); i++) {
        ksObject *o = get(i);
        if (o != this && o->made && o->dataSet == dataSet)
            return true;
    }
    return false;
}

int ksObject::make(int conversion)
{
    // The conversion is stored even when make fails. A deferred make through updateAll, or a later
    // copy, reuses it.
    convt = conversion;
    if (!configured()) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeObj: System must be configured to make objects");
        return -1;
    }
    if (!dataSet) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Object: '%s' has no dataset", nameOf(this));
        return -1;
    }
    if (root) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Object: '%s' already made", nameOf(this));
        ksNotify(KS_NFY_WARN, 0, "ksMakeObj:    Replacing with new dataset");
        // The old tree leaves the scenes and goes before the new one comes.
        bool keep = immediate;
        unmake();
        immediate = keep;
        if (pagelist)
            pagelist->remove(this);
        convt = conversion;
    }
    if (!dataSet->getProp(KSDS_LOADED)) {
        // A deferred object (not immediate, data set not in place) whose data set is paged out or
        // paging in only starts the load. It joins pagelist and returns 0 with made still 0, and
        // updateAll calls make again once the data set is paged in. Any other page state falls
        // through to the type check without loading.
        const bool inPlace = dataSet->getProp(KSDS_IN_PLACE) != 0.0f;
        if (!immediate && !inPlace) {
            if (dataSet->getPageState() == KSDS_PAGED_OUT || dataSet->getPageState() == KSDS_PAGING_IN) {
                ksNotify(KS_NFY_NOTE, 0, "ksMakeObj: loading dataset for object \"%s\"", nameOf(this));
                dataSet->load();
                if (pagelist && pagelist->getIndex(this) < 0)
                    pagelist->add(this);
                return 0;
            }
        } else if (dataSet->load() != 0) {
            ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Invalid dataset for object: '%s'", nameOf(this));
            return -1;
        }
    }
    // Only geometry data sets can become objects; any other type fails with -1.
    if (_ksPropInt(dataSet->getProp(KSDS_TYPE)) != KSDS_GEOMETRY) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Invalid dataset for object: '%s'", nameOf(this));
        return -1;
    }
    ksNotify(KS_NFY_NOTE, 0, "ksMakeObj: making in pid %d", static_cast<int>(getpid()));
    pfNode *src = dataSet->getPf();
    const bool used = dataSet->getProp(KSDS_USED) != 0.0f;
    pfNode *tree = nullptr;
    // CLONE and COPY both refuse a data set that another object uses. USE takes the data set's own
    // tree even when it is already used (after a warning) and marks the data set used.
    switch (convt) {
    case KSOBJ_CLONE:
        if (used) {
            ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Cannot clone a used dataset");
            made = 0;
            return -1;
        }
        // Plain groups are shared as the geodes are: each copy holds only
        // what it can change (switches, transforms, sequences). Optimising
        // (a colour table asks for it too) rebuilds the tree in place, so
        // an object made with optimisations gets a whole clone.
        tree = optim || ctab ? pfClone(src, 0) : _pfCloneShared(src);
        // Walks the source and the clone side by side so every sequence node in the clone gets its
        // mode and interval set from the source.
        fixupClonedTree(src, tree);
        break;
    case KSOBJ_COPY:
        if (used) {
            ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Cannot copy a used dataset");
            made = 0;
            return -1;
        }
        tree = _ksCopyPfTree(src);
        break;
    case KSOBJ_USE:
        ksNotify(KS_NFY_NOTE, 0, "make: using dataset");
        if (used)
            ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Dataset for object: '%s' already used", nameOf(this));
        tree = src;
        dataSet->setUsed(1);
        break;
    default: ksNotify(KS_NFY_WARN, 0, "ksMakeObj: Unknown conversion"); return -1;
    }
    if (!tree)
        return -1;
    root = tree;
    // The converted callbacks see the bare tree, before any SCS or DCS is put above it.
    if (cbs(KSOBJ_CONVERTED_FUNC - 8))
        cbs(KSOBJ_CONVERTED_FUNC - 8)->callAll(this);
    pfMatrix m;
    // The position, read as a matrix, becomes the make-time placement that is baked into an SCS.
    getPos(&m[0][0]);
    // A dynamic object's root is a DCS. When there is a placement or a scale, an SCS holding it
    // sits under the DCS and the placement is kept as the offset. The position then resets to
    // identity so the DCS starts neutral; for example, scale 2 at x=10 gives DCS(identity) over
    // SCS(scale, then x+10) over the tree.
    if (cs == KSOBJ_DYNAMIC) {
        ksNotify(KS_NFY_NOTE, 0, "object is dynamic");
        pfDCS *dcs = pfNewDCS();
        if (isIdentity(m) && scale == 1.0f) {
            pfAddChild(dcs, tree);
        } else {
            ksNotify(KS_NFY_DEBUG, 0, "ksMakeObj: adding SCS for offset");
            pfSCS *scs = pfNewSCS(placement(m, scale));
            pfAddChild(scs, tree);
            pfAddChild(dcs, scs);
            ksPosition off;
            getPos(&off);
            setOffset(&off);
        }
        root = N(dcs);
        pfMatrix id;
        id.makeIdent();
        setPosMode(1);
        ksCPos::setPos(&id[0][0]);
    } else {
        ksNotify(KS_NFY_NOTE, 0, "object is static");
        // A static object gets an SCS only when it needs one. Otherwise the root is the tree
        // itself, which for USE is the data set's own node; unmake and the destructor detect that
        // case by comparing root with the data set's tree.
        if (!(isIdentity(m) && scale == 1.0f)) {
            pfSCS *scs = pfNewSCS(placement(m, scale));
            pfAddChild(scs, tree);
            root = N(scs);
        }
        setPosMode(0);
    }
    // A colour table turns on the indexing and colour table optimisations, which update runs
    // below. The clone above already took a whole copy for the same reason.
    if (ctab)
        optim |= KSOBJ_OPT_INDEX | KSOBJ_OPT_CTAB;
    if (convt != KSOBJ_CLONE)
        _ksCleanUserData(tree);
    _ksCleanGeodes(tree, nullptr);
    // The geostate list is rebuilt from the new tree; update step 0x20 applies the colour table to
    // each entry.
    gstates->reset();
    getGStates(root);
    // With no volume yet, the bound that update computes is kept in dueSphere until makeOwnVolume
    // creates the volume.
    if (!volume)
        volumeDue = true;
    // ownersShared tells the destructor that a node may still hold the owner list, so the list is
    // emptied there rather than deleted.
    pfUserData(root, owners);
    ownersShared = true;
    // 63 sets bits 0x1 to 0x20, so this first update runs every step: optimise, LOD ranges,
    // volume, parts, isect mask and colour table.
    updFlags = 63;
    update();
    if (ksGetNotifyLevel() >= KS_NFY_INFO)
        _ksObjStats(this);
    made = 1;
    // Every scene that lists the object takes the new root, immediate or
    // not: an object unmade and made again must not drop out of them.
    ksScene::handlePage(this, 2);
    if (cbs(KSOBJ_MADE_FUNC - 8))
        cbs(KSOBJ_MADE_FUNC - 8)->callAll(this);
    return 0;
}

int ksObject::unmake()
{
    ksNotify(KS_NFY_NOTE, 0, "Unmaking object \"%s\"", nameOf(this));
    // The scenes let go of the root before the tree is taken apart.
    ksScene::handlePage(this, 0);
    gstates->reset();
    remAllParts();
    ksNotify(KS_NFY_NOTE, 0, "Before parent removal 0x%lx", _ksAddr(root));
    pfNode *dsRoot = dataSet ? dataSet->getPf() : nullptr;
    if (root) {
        _ksRemoveUserData(this, root);
        // Clears the node's user data only if it is still this object's owner list. A partition
        // node that replaced the root has the same list and is checked here the same way.
        if (pfGetUserData(root) == owners)
            pfUserData(root, nullptr);
        _ksRemoveFromParents(root);
    }
    // The data set's tree leaves the transforms above it (a used tree must
    // not go with them).
    if (dsRoot)
        _ksRemoveFromParents(dsRoot);
    // A root that is a transform or a clone or copy belongs to the object and is deleted. A root
    // that is the data set's own tree, a used tree with no transform, is only marked unused.
    if (root && root != dsRoot) {
        ksNotify(KS_NFY_NOTE, 0, "Deleting 0x%lx", _ksAddr(root));
        if (ksGetNotifyLevel() >= KS_NFY_DEBUG)
            pfPrint(root, 0x30, 0, stdout);
        // The stages may still draw it: deleted after the frames in flight.
        _ksDelPfGeom(root, convt == KSOBJ_CLONE ? 2 : 1);
    } else if (dataSet && root) {
        dataSet->setUsed(0);
    }
    // The data set's tree goes only when no made object still uses it.
    if (dataSet && dataSet->getProp(KSDS_LOADED) && !dataSetInUse())
        dataSet->unload();
    // The make-time placement lives in the offset; folded back into the
    // position, a new make builds the same tree again.
    if (hasOffset()) {
        ksPosition world, id;
        getWCSPos(&world);
        float m[16];
        _ksMakeIdentMat(m);
        id.set(m);
        setOffset(&id);
        posValue() = world;
    }
    root = nullptr;
    made = 0;
    // The optimisation request and the done bits are cleared, so a remade object starts
    // unoptimised until KSOBJ_OPTIM is set again.
    optim = 0;
    done = 0;
    // A deferred object queues itself again, so updateAll remakes it when its data set pages in.
    if (!immediate && pagelist && pagelist->getIndex(this) < 0)
        pagelist->add(this);
    return 0;
}

void ksObject::fixupClonedTree(pfNode *source, pfNode *clone)
{
    pfType *group = pfGetGroupClassType();
    // Only groups can hold sequences or children, so the walk stops at leaves, at a null node and
    // at any type mismatch.
    if (!source || !clone || !pfIsOfType(source, group) || !pfIsOfType(clone, group))
        return;
    pfType *seq = pfGetSeqClassType();
    if (pfIsExactType(source, seq) && pfIsExactType(clone, seq)) {
        int mode, begin, end;
        pfGetSeqInterval(source, &mode, &begin, &end);
        pfSeqInterval(clone, mode, 0, -1);
        pfSeqMode(clone, pfGetSeqMode(source));
    }
    const int n = pfGetNumChildren(source);
    // A clone whose shape differs from its source is not descended further, because children are
    // paired by index.
    if (n != pfGetNumChildren(clone))
        return;
    for (int i = 0; i < n; i++)
        fixupClonedTree(pfGetChild(source, i), pfGetChild(clone, i));
}

void ksObject::getGStates(pfNode *node)
{
    // Collects each distinct geostate of every geoset in every geode below node, recursing through
    // groups. The getIndex check skips a geostate that several geosets share.
    if (!node)
        return;
    if (pfIsOfType(node, pfGetGeodeClassType())) {
        for (int i = 0; i < pfGetNumGSets(node); i++) {
            pfGeoState *gs = pfGetGSetGState(pfGetGSet(node, i));
            if (gs && gstates->getIndex(gs) < 0)
                gstates->add(gs);
        }
    } else if (pfIsOfType(node, pfGetGroupClassType())) {
        for (int i = 0; i < pfGetNumChildren(node); i++)
            getGStates(pfGetChild(node, i));
    }
}

// ---------------------------------------------------------------- update

int ksObject::update()
{
    // Bits: 0x1 optimise, 0x2 LOD ranges, 0x4 bounding volume, 0x8 parts, 0x10 isect mask, 0x20
    // colour table. With no bit set nothing runs, not even the parts callbacks or the base update.
    if (!updFlags)
        return 0;
    if (updFlags & 0x8) {
        if (doParts)
            makeParts();
        else
            remAllParts();
    }
    if (cbs(KSOBJ_PARTS_FUNC - 8))
        cbs(KSOBJ_PARTS_FUNC - 8)->callAll(this);
    if (updFlags & 0x1)
        optimize();
    // A negative autorange (the default, -1) leaves LOD ranges alone.
    if ((updFlags & 0x2) && autorange >= 0 && root)
        _ksSetLODs(root, autorange);
    // A volume still due keeps its sphere here until it is made; a bound
    // taken from the volume needs it made.
    ksVolume *vol = (updFlags & 0x4) && root ? (upvol ? volume : getVol()) : nullptr;
    if ((updFlags & 0x4) && (vol || volumeDue) && root) {
        _pfSphere s;
        // With upvol, the tree's dynamic bound feeds the volume, or dueSphere when no volume
        // exists yet. Without upvol, the volume's sphere is forced onto the root as a static
        // bound.
        if (upvol) {
            pfNodeBSphere(root, nullptr, PFBOUND_DYNAMIC);
            pfGetNodeBSphere(root, &s);
            s_ksSphere v = {{s.center[0], s.center[1], s.center[2]}, s.radius};
            if (vol) {
                vol->setSphere(&v);
            } else {
                dueSphere[0] = v.center[0];
                dueSphere[1] = v.center[1];
                dueSphere[2] = v.center[2];
                dueSphere[3] = v.radius;
                dueSphereSet = true;
            }
        } else {
            s_ksSphere v;
            vol->getSphere(&v);
            s.center.set(v.center[0], v.center[1], v.center[2]);
            s.radius = v.radius;
            pfNodeBSphere(root, &s, PFBOUND_STATIC);
        }
    }
    if ((updFlags & 0x10) && root)
        pfNodeTravMask(root, PFTRAV_ISECT, isectMask, 0xb0, PF_SET);
    // With a table, every collected geostate enables it. Without one, the table is cleared and the
    // enable is either inherited (indexed geometry) or switched off.
    if (updFlags & 0x20) {
        for (int i = 0; i < gstates->getNum(); i++) {
            auto *gs = static_cast<pfGeoState *>((*gstates)[i]);
            if (ctab) {
                pfGStateAttr(gs, PFSTATE_COLORTABLE, ctab->getPf());
                pfGStateMode(gs, PFSTATE_ENCOLORTABLE, 1);
            } else {
                pfGStateAttr(gs, PFSTATE_COLORTABLE, nullptr);
                if (optim & KSOBJ_OPT_INDEX)
                    pfGStateInherit(gs, PFSTATE_ENCOLORTABLE);
                else
                    pfGStateMode(gs, PFSTATE_ENCOLORTABLE, 0);
            }
        }
    }
    // All flags clear at once, so a flag raised during these steps waits until the next change.
    updFlags = 0;
    setChangeFlags(0);
    return ksCommon::update();
}

int ksObject::optimize()
{
    // Each request bit has its own done bit in done, which stops a step from running twice on the
    // same tree until unmake clears done.
    static const struct {
        uint32_t bit, doneBit;
        const char *msg;
    } steps[] = {{0x1, 0x200, "optimize: flattening object"},   {0x2, 0x800, "optimize: cleaning object"},
                 {0x4, 0x400, "optimize: partitioning object"}, {0x8, 0x100, "optimize: indexing object"},
                 {0x10, 0x80, "optimize: expanding normals"},   {0x20, 0x40, "optimize: expanding colors"},
                 {0x40, 0x20, "optimize: using color table"},   {0x80, 0x1000, "optimize: combining geodes"},
                 {0x100, 0x2000, "optimize: remeshing object"}};
    // Bits are taken lowest first, so the order is fixed whatever the caller set. For example,
    // optim 0x5 flattens and then partitions. The bit becoming 0 after the top shift ends the loop
    // even for 0x80000000.
    for (uint32_t bit = 1; bit && bit <= optim; bit <<= 1) {
        if (!(optim & bit))
            continue;
        int k = -1;
        for (int i = 0; i < 9; i++)
            if (steps[i].bit == bit)
                k = i;
        // Any bit above 0x100 only draws a warning and is skipped.
        if (k < 0) {
            ksNotify(KS_NFY_WARN, 0, "_ksOptimizeObj: Unknown optimization type for object \"%s\"", nameOf(this));
            continue;
        }
        if (done & steps[k].doneBit)
            continue;
        ksNotify(KS_NFY_INFO, 0, "%s", steps[k].msg);
        switch (bit) {
        case 0x1: pfFlatten(root, 0); break;
        case 0x2: {
            // The cleaning step only logs.
            pfNode *ds = dataSet ? dataSet->getPf() : nullptr;
            ksNotify(KS_NFY_NOTE, 0, "Cleaning node 0x%lx", _ksAddr(ds));
            if (root == ds)
                ksNotify(KS_NFY_NOTE, 0, "repointing object");
            break;
        }
        case 0x4: {
            pfPartition *p = pfNewPart();
            // The partition is put in the root's place under every parent and takes over its name
            // and owner list, so scenes and lookups by user data still reach the object.
            for (int i = pfGetNumParents(root) - 1; i >= 0; i--)
                pfReplaceChild(pfGetParent(root, i), root, p);
            pfAddChild(p, root);
            pfNodeName(p, pfGetNodeName(root));
            pfNodeName(root, nullptr);
            pfUserData(p, owners);
            ownersShared = true;
            root = N(p);
            _pfSphere s;
            pfGetNodeBSphere(root, &s);
            if (s.radius < 10.0f)
                ksNotify(KS_NFY_INFO, 0, "ksObject: Object \"%s\" too small for partition (radius = %f)",
                         nameOf(this), s.radius);
            // Cell spacing is the bound's diameter times 0.70707 over divisions. For radius 100
            // and the default 10 divisions, that is 2*100*0.70707/10, about 14.14.
            const float spacing = 2.0f * s.radius * 0.70707f / divisions;
            pfPartAttr(p, 1, spacing);
            pfPartAttr(p, 2, spacing);
            pfBuildPart(p, 2);
            pfUpdatePart(p);
            break;
        }
        case 0x8: _ksIndexedGeom(root); break;
        case 0x10: _ksExpandNorms(root); break;
        case 0x20: _ksExpandColors(root); break;
        case 0x40: _ksUseCTab(root, ctab); break;
        case 0x80: _ksCombineGeodes(this); break;
        case 0x100: _ksRemeshObj(this); break;
        }
        done |= steps[k].doneBit;
    }
    return 0;
}

void ksObject::updateAll()
{
    // Walks backwards because entries are removed during the walk.
    if (!pagelist)
        return;
    for (int i = pagelist->getNum() - 1; i >= 0; i--) {
        auto *o = static_cast<ksObject *>((*pagelist)[i]);
        // A missing data set counts as paged out, so its object is simply dropped from the list.
        const int state = o->dataSet ? o->dataSet->getPageState() : KSDS_PAGED_OUT;
        // The entry is removed before make, so a make that defers again can queue the object
        // afresh.
        if (state == KSDS_PAGED_IN) {
            pagelist->remove(i);
            o->make(o->convt);
        } else if (state == KSDS_PAGED_OUT) {
            pagelist->remove(i);
        }
    }
}

int ksObject::configureAll()
{
    ksNotify(KS_NFY_DEBUG, 0, "ksObject::configureAll: Numobjs: %d ", getNum());
    // Only unmade objects are configured, so a second call leaves made objects alone.
    for (int i = 0; i < getNum(); i++) {
        ksObject *o = get(i);
        // Configured once: an object made already is left as it is.
        if (o->made)
            continue;
        ksNotify(KS_NFY_INFO, 0, "ksObject::configureAll: Processing object: \"%s\"", nameOf(o));
        // An ADF names the data set by file. The object is skipped, not deleted here, when no data
        // set has that name.
        if (o->adf) {
            ksDataSet *ds = ksDataSet::find(o->adf->file);
            if (!ds) {
                ksNotify(KS_NFY_WARN, 0, "ksObject::configureAll: Could not find dataset: \"%s\" for object \"%s\"",
                         o->adf->file, nameOf(o));
                continue;
            }
            o->dataSet = ds;
        }
        if (!o->dataSet) {
            ksNotify(KS_NFY_WARN, 0, "ksObject::configureAll: object \"%s\" has no dataset", nameOf(o));
            continue;
        }
        // An in-place data set that is not loaded yet is left for later, and the object stays
        // unmade.
        if (!o->dataSet->getProp(KSDS_LOADED) && o->dataSet->getProp(KSDS_IN_PLACE) != 0.0f) {
            ksNotify(KS_NFY_NOTE, 0, "ksObject::configureAll: Dataset: \"%s\" for object \"%s\" not loaded",
                     nameOf(o->dataSet), nameOf(o));
            continue;
        }
        // The ADF is freed after use, so its data set and colour table are resolved only once per
        // object.
        if (o->adf) {
            if (o->adf->ctab[0]) {
                o->ctab = ksColorTable::find(o->adf->ctab);
                if (!o->ctab)
                    ksNotify(KS_NFY_WARN, 0, "ksConfigObj: Couldn't find Color Table \"%s\" for object \"%s\"",
                             o->adf->ctab, nameOf(o));
            }
            ksFree(o->adf);
            o->adf = nullptr;
        }
        // Both branches make: a deferred object's make queues it on pagelist itself when its data
        // set is still paging.
        if (o->immediate)
            o->make(o->convt);
        else {
            ksNotify(KS_NFY_NOTE, 0, "Deferring making object \"%s\"", nameOf(o));
            o->make(o->convt);
        }
        // A dynamic object's position is applied once more so its new DCS takes it.
        if (o->getPosMode() == 1) {
            ksPosition p;
            o->getPos(&p);
            o->ksCPos::setPos(&p);
        }
    }
    // Backwards, because ksDelete takes the object out of the registry. Immediate objects that
    // failed to make are deleted; deferred ones survive unmade.
    for (int i = getNum() - 1; i >= 0; i--) {
        ksObject *o = get(i);
        if (!o->made && o->immediate) {
            ksNotify(KS_NFY_WARN, 0, "Deleting Object: \"%s\". Not configured", nameOf(o));
            ksDelete(o);
        }
    }
    return getNum();
}

// ---------------------------------------------------------------- properties

int ksObject::setProp(int token, float value)
{
    // Integer-valued properties go through _ksPropInt. KSOBJ_MADE is read-only and setting it is
    // ignored.
    const int i = _ksPropInt(value);
    switch (token) {
    case KSOBJ_MADE: return 0;
    case KSOBJ_CS:
        // The coordinate system decides between DCS and SCS during make, so it is fixed once the
        // object is made.
        if (made) {
            ksNotify(KS_NFY_WARN, 0, "ksObjProp: can't reset KSOBJ_CS for \"%s\" after ksMakeObj!", nameOf(this));
            return 0;
        }
        cs = i;
        return 0;
    case KSOBJ_OPTIM:
        optim = static_cast<uint32_t>(static_cast<double>(value));
        updFlags |= 0x1;
        return 0;
    case KSOBJ_AUTORANGE:
        autorange = i;
        updFlags |= 0x2;
        return 0;
    case KSOBJ_PARTS:
        doParts = i;
        updFlags |= 0x8;
        return 0;
    case KSOBJ_ISCLASS:
        ksNotify(KS_NFY_WARN, 0, "ksObjProp: Use ksObjClass() instead of KSOBJ_ISCLASS property.  This property is "
                                 "unsupported.");
        isectMask = static_cast<uint32_t>(static_cast<double>(value));
        updFlags |= 0x10;
        return 0;
    case KSOBJ_UPVOL:
        upvol = i;
        updFlags |= 0x4;
        return 0;
    // Divisions, conversion and scale raise no update flag. They take effect only at the next
    // partition or make.
    case KSOBJ_DIVISIONS: divisions = value; return 0;
    case KSOBJ_IMMEDIATE:
        // The immediate flag is mirrored into the data set's in-place property, which make and
        // configureAll read to decide whether to defer.
        if (!dataSet) {
            ksNotify(KS_NFY_WARN, 0, "ksObjProp: object \"%s\" has no dataset", nameOf(this));
            return -1;
        }
        immediate = i;
        dataSet->setProp(KSDS_IN_PLACE, value);
        return 0;
    case KSOBJ_TEMP:
        temp = value;
        // Temperature is pushed to every current part and then announced to the temperature
        // callbacks.
        for (int k = 0; k < getNumPart(); k++)
            getPart(k)->setProp(KSPART_TEMP, value);
        if (cbs(KSOBJ_TEMP_FUNC - 8))
            cbs(KSOBJ_TEMP_FUNC - 8)->callAll(this);
        return 0;
    case KSOBJ_CONVT: convt = i; return 0;
    case KSOBJ_SCALE: scale = value; return 0;
    default: return ksCPos::setProp(token, value);
    }
}

float ksObject::getProp(int token)
{
    switch (token) {
    // Each value is read back as a float, mirroring setProp.
    case KSOBJ_MADE: return static_cast<float>(made);
    case KSOBJ_CS: return static_cast<float>(cs);
    case KSOBJ_OPTIM: return static_cast<float>(optim);
    case KSOBJ_AUTORANGE: return static_cast<float>(autorange);
    case KSOBJ_PARTS: return static_cast<float>(doParts);
    case KSOBJ_ISCLASS:
        ksNotify(KS_NFY_WARN, 0, "ksGetObjProp: Use ksGetObjClass() instead of KSOBJ_ISCLASS property.  This "
                                 "property is unsupported.");
        return static_cast<float>(isectMask);
    case KSOBJ_UPVOL: return static_cast<float>(upvol);
    case KSOBJ_DIVISIONS: return divisions;
    case KSOBJ_IMMEDIATE: return static_cast<float>(immediate);
    case KSOBJ_TEMP: return temp;
    case KSOBJ_CONVT: return static_cast<float>(convt);
    case KSOBJ_SCALE: return scale;
    default: return ksCPos::getProp(token);
    }
}

void ksObject::setIsectClass(uint32_t mask)
{
    // The mask goes to every part now and to the root at the next update (bit 0x10).
    isectMask = mask;
    updFlags |= 0x10;
    for (int i = 0; i < getNumPart(); i++)
        getPart(i)->setIsectClass(mask);
}

void ksObject::setColorTable(ksColorTable *t)
{
    // Only the geostates are updated here. The optimisations a table requires are applied at the
    // next make.
    ctab = t;
    updFlags |= 0x20;
}

ksVolume *ksObject::makeOwnVolume() const
{
    // Creates the object's own volume, which the destructor deletes. It is seeded with the bound
    // that update stored while no volume existed.
    volumeDue = false;
    auto *v = new ksVolume(nullptr);
    if (!v)
        return nullptr;
    if (dueSphereSet) {
        const s_ksSphere sphere = {{dueSphere[0], dueSphere[1], dueSphere[2]}, dueSphere[3]};
        v->setSphere(&sphere);
    }
    volume = ownVolume = v;
    return v;
}

void ksObject::setVol(ksVolume *v)
{
    // Setting upvol to its own value raises update bit 0x4, so the next update syncs the bound
    // between the tree and the new volume.
    volumeDue = false;
    volume = v;
    setProp(KSOBJ_UPVOL, static_cast<float>(upvol));
}

void ksObject::posChanged()
{
    // Only a made dynamic object whose root is a DCS pushes the position into the tree. Static
    // objects keep the placement baked in at make.
    if (cs == KSOBJ_DYNAMIC && root && pfIsExactType(root, pfGetDCSClassType())) {
        const int form = posValue().getForm();
        if (form == KS_POS_MAT || form == KS_POS_MATD) {
            pfMatrix m;
            getPos(&m[0][0]);
            pfDCSMat(root, m);
        } else if (form == KS_POS_VEC || form == KS_POS_VECD) {
            float x, y, z, h, p, r;
            getPos(&x, &y, &z, &h, &p, &r);
            _pfCoord c;
            c.xyz.set(x, y, z);
            c.hpr.set(h, p, r);
            pfDCSCoord(root, &c);
        } else {
            ksNotify(KS_NFY_WARN, 0, "ksObjPos: \"%s\" position data invalid", nameOf(this));
        }
    }
    ksCPos::posChanged();
}

// ---------------------------------------------------------------- callbacks

int ksObject::addFunc(int type, ksFunc fn, void *data)
{
    // Types 8 to 15 are kept here and anything else goes to the base class. Types 8 to 11 take
    // three-argument callbacks with room for 8; the rest start with room for 1.
    if (type < 8 || type > 15)
        return ksCPos::addFunc(type, fn, data);
    if (!funcs) {
        // The record is zeroed in the shared arena and published atomically, because cull and draw
        // stages load it through runTravList.
        auto *f = static_cast<Funcs *>(ksCalloc(sizeof(Funcs), ksGetSharedArena()));
        if (!f)
            return -2;
        __atomic_store_n(&funcs, f, __ATOMIC_SEQ_CST);
    }
    ksCallbackList *&l = funcs->list[type - 8];
    if (!l)
        l = new ksCallbackList(type <= 11 ? 8 : 1);
    if (!l)
        return -2;
    if (type <= 11)
        l->add(reinterpret_cast<ksCallback3Func>(reinterpret_cast<void (*)()>(fn)), data);
    else
        l->add(reinterpret_cast<ksCallbackFunc>(fn), data);
    // The first traversal list creates travRef and installs the node callbacks.
    updateCallbacks();
    return 0;
}

int ksObject::remFunc(int type, ksFunc fn, void *data)
{
    if (type < 8 || type > 15)
        return ksCPos::remFunc(type, fn, data);
    // -1 when nothing of that type was ever added.
    if (!funcs || !funcs->list[type - 8])
        return -1;
    ksCallbackList *&l = funcs->list[type - 8];
    if (type <= 11)
        l->remove(reinterpret_cast<ksCallback3Func>(reinterpret_cast<void (*)()>(fn)), data);
    else
        l->remove(reinterpret_cast<ksCallbackFunc>(fn), data);
    // An emptied list is unpublished first, and then a stage already inside it is waited for. Only
    // then is the list deleted, so a stage never walks freed memory.
    if (l->getNum() == 0) {
        // A stage may be walking a traversal list right now.
        ksCallbackList *gone = l;
        __atomic_store_n(&l, nullptr, __ATOMIC_SEQ_CST);
        if (type <= KSOBJ_POSTCULL_FUNC)
            waitTrav();
        delete gone;
    }
    updateCallbacks();
    return 0;
}

// The cull and draw stages run frames the application handed them earlier,
// so a tree's callbacks may come after its object is gone. They name this
// record instead: the application clears it, waits for a callback already
// running, and the record itself goes with the deferred deletion, once no
// stage can still run such a frame. It lives in the shared arena because
// forked stages read it.
struct ksObject::TravRef {
    std::atomic<ksObject *> object;
    std::atomic<int> running;
};

namespace {
// A callback that deletes its own object runs in the deleting thread: that
// one must not wait for itself.
thread_local int travDepth = 0;

// Long enough for any draw callback; a stage that died inside one must not
// hang the application.
constexpr int kTravWaitMs = 5000;
} // namespace

void ksObject::updateCallbacks()
{
    // The record is created lazily, the first time any of the four traversal lists exists, and
    // stays until detachTravRef.
    if (!travRef && (cbs(0) || cbs(1) || cbs(2) || cbs(3))) {
        travRef = static_cast<TravRef *>(pfMalloc(sizeof(TravRef), ksGetSharedArena()));
        if (!travRef)
            return;
        new (travRef) TravRef{{this}, {0}};
    }
    if (!root)
        return;
    // Only non-empty lists get a node function. The data is always travRef, which may still be
    // null if its allocation failed.
    pfNodeTravFuncs(root, PFTRAV_DRAW, cbs(0) ? preDraw : nullptr, cbs(1) ? postDraw : nullptr);
    pfNodeTravFuncs(root, PFTRAV_CULL, cbs(2) ? preCull : nullptr, cbs(3) ? postCull : nullptr);
    pfNodeTravData(root, PFTRAV_DRAW, travRef);
    pfNodeTravData(root, PFTRAV_CULL, travRef);
}

// Both sides order their two steps the same way (sequentially consistent):
// either the stage sees the cleared record, or the application sees the
// stage running and waits for it.
int ksObject::runTravList(void *data, int which, pfTraverser *trav)
{
    // A null record means no object, and the callback does nothing.
    auto *ref = static_cast<TravRef *>(data);
    if (!ref)
        return 0;
    // The count rises before the object is loaded. A waiter that clears the object afterwards
    // therefore sees this stage running.
    ref->running.fetch_add(1);
    travDepth++;
    if (ksObject *o = ref->object.load())
        if (Funcs *f = __atomic_load_n(&o->funcs, __ATOMIC_SEQ_CST))
            if (ksCallbackList *l = __atomic_load_n(&f->list[which], __ATOMIC_SEQ_CST))
                l->callAllNode(o, trav);
    travDepth--;
    ref->running.fetch_sub(1);
    return 0;
}

void ksObject::waitTrav()
{
    // A callback on this thread deleting its own object skips the wait.
    if (!travRef || travDepth > 0)
        return;
    // Polls every millisecond up to kTravWaitMs times, about five seconds, and then gives up.
    for (int ms = 0; travRef->running.load() != 0 && ms < kTravWaitMs; ms++)
        usleep(1000);
}

// Cuts the record off its object and waits for a stage inside one of its
// callbacks.
void ksObject::detachTravRef()
{
    if (!travRef)
        return;
    // Cleared before waiting, so no stage can start a callback after the wait ends.
    travRef->object.store(nullptr);
    waitTrav();
    // The record goes through the deferred deletion, because frames already handed to the stages
    // may still point at it.
    _ksDelPfGeom(travRef, 0);
    travRef = nullptr;
}

int ksObject::preDraw(pfTraverser *trav, void *ref)
{
    // preDraw, postDraw, preCull and postCull map to list slots 0 to 3.
    return runTravList(ref, 0, trav);
}
int ksObject::postDraw(pfTraverser *trav, void *ref)
{
    return runTravList(ref, 1, trav);
}
int ksObject::preCull(pfTraverser *trav, void *ref)
{
    return runTravList(ref, 2, trav);
}
int ksObject::postCull(pfTraverser *trav, void *ref)
{
    return runTravList(ref, 3, trav);
}

// ---------------------------------------------------------------- parts

int ksObject::getNumPart() const
{
    return parts ? parts->getNum() : 0;
}

ksPart *ksObject::getPart(int i) const
{
    return parts && i >= 0 && i < parts->getNum() ? static_cast<ksPart *>((*parts)[i]) : nullptr;
}

ksPart *ksObject::findPart(const char *name, ksPart *after) const
{
    if (!parts)
        return nullptr;
    // An "after" that is not in the list gives index -1 and so from 0, which answers null rather
    // than restarting the scan.
    int from = after ? parts->getIndex(after) + 1 : 0;
    if (after && from == 0)
        return nullptr;
    for (int i = from; i < getNumPart(); i++) {
        ksPart *p = getPart(i);
        // A null name matches any part, so findPart(nullptr, p) returns the part right after p.
        if (!name)
            return p;
        const char *n = p->getName();
        if (n && strcmp(n, name) == 0)
            return p;
    }
    return nullptr;
}

ksPart *ksObject::findPartOccurance(const char *name, int n) const
{
    // n counts from 1. Any n of 1 or less returns the first match; for n = 3, the first match and
    // two further scans.
    ksPart *p = findPart(name, nullptr);
    for (int i = 1; i < n && p; i++)
        p = findPart(name, p);
    return p;
}

ksPart *ksObject::findPart(int type, ksPart *after) const
{
    if (!parts)
        return nullptr;
    int from = after ? parts->getIndex(after) + 1 : 0;
    if (after && from == 0)
        return nullptr;
    for (int i = from; i < getNumPart(); i++)
        if (getPart(i)->getType() == type)
            return getPart(i);
    return nullptr;
}

int ksObject::getNumPartType(int type) const
{
    int n = 0;
    for (int i = 0; i < getNumPart(); i++)
        n += getPart(i)->getType() == type;
    return n;
}

int ksObject::remPart(ksPart *part)
{
    // Only takes the part off the list; the part itself is not deleted.
    return parts ? parts->remove(part) : -1;
}

int ksObject::remAllParts()
{
    if (!parts)
        return 0;
    // Backwards, so removing by index never skips a part. Each part is deleted after it leaves the
    // list.
    for (int i = parts->getNum() - 1; i >= 0; i--) {
        auto *p = static_cast<ksPart *>((*parts)[i]);
        parts->remove(i);
        ksDelete(p);
    }
    parts->reset();
    return 0;
}

// ---------------------------------------------------------------- copies

ksCommon &ksObject::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // Assignment from another class is refused with a warning and leaves this object unchanged.
    if (src.getId() != KS_OBJECT_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return operator=(static_cast<const ksObject &>(src));
}

ksObject &ksObject::operator=(const ksObject &src)
{
    if (&src == this)
        return *this;
    // The base copies position and name state first; localCopy then rebuilds the tree from the
    // copied settings.
    ksCPos::operator=(static_cast<const ksCPos &>(src));
    localCopy(src);
    return *this;
}

void ksObject::localCopy(const ksObject &src)
{
    // Two objects never share a tree: this one is made anew from the
    // source's data set and conversion, as a copy is.
    if (root)
        unmake();
    takeSettings(src);
    // Taken along with the plain settings: representation, colour table, isect mask and
    // temperature. Bit 0x20 reapplies the table at the next update.
    represent = src.represent;
    ctab = src.ctab;
    isectMask = src.isectMask;
    temp = src.temp;
    updFlags |= 0x20;
    // Same scheme as the copy constructor. The source's offset becomes the placement, this
    // object's own offset is cleared to identity so only that placement reaches make, and the
    // source's live position is applied last.
    if (src.made) {
        if (src.hasOffset()) {
            ksPosition off;
            src.getOffset(&off);
            posValue() = off;
        } else {
            posValue().set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        }
        if (hasOffset()) {
            ksPosition id;
            float m[16];
            _ksMakeIdentMat(m);
            id.set(m);
            setOffset(&id);
        }
        make(src.convt);
        ksPosition p;
        src.getPos(&p);
        ksCPos::setPos(&p);
    }
}

void ksObject::dumpTree(int how, FILE *file)
{
    if (!root)
        return;
    // Mode 2 prints to file; any other mode prints to standard output, with mode 1 printing more
    // detail.
    if (how == 2)
        pfPrint(root, 0x30, 1, file);
    else
        pfPrint(root, 0x30, how == 1 ? 3 : 1, stdout);
}

// ---------------------------------------------------------------- helpers

void _ksSphereExtendSphere(float a[4], const float b[4])
{
    // Grows sphere a (centre xyz, radius) to enclose b. An a with radius ≤ 0 is empty and takes b,
    // unless b is empty too.
    if (a[3] <= 0.0f) {
        if (b[3] > 0.0f)
            memcpy(a, b, 4 * sizeof(float));
        return;
    }
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const float d = sqrtf(dx * dx + dy * dy + dz * dz);
    // Same centre: the larger radius wins.
    if (d == 0.0f) {
        a[3] = a[3] > b[3] ? a[3] : b[3];
        return;
    }
    // a already holds b: unchanged. b holds a: a becomes b.
    if (a[3] >= b[3] + d)
        return;
    if (b[3] >= a[3] + d) {
        memcpy(a, b, 4 * sizeof(float));
        return;
    }
    // Otherwise the centre moves toward b by half the overshoot. For a = (0,0,0,1) and b =
    // (4,0,0,1): d = 4, amount = (1+4-1)/2 = 2, giving centre (2,0,0) and radius 3, which spans -1
    // to 5.
    const float amount = (b[3] + d - a[3]) / 2.0f;
    for (int i = 0; i < 3; i++)
        a[i] += (i == 0 ? dx : i == 1 ? dy : dz) / d * amount;
    a[3] += amount;
}

void robPrint(pfNode *node, FILE *file)
{
    // Prints each node's address, name and user data, recursing through groups and adding the
    // child count for them.
    if (!node)
        return;
    const char *n = pfGetNodeName(node);
    if (pfIsOfType(node, pfGetGroupClassType())) {
        fprintf(file, "NODE = 0x%lx NAME= %s   UD= 0x%lx  NUMCHILD= %d \n", _ksAddr(node), n ? n : "",
                _ksAddr(pfGetUserData(node)), pfGetNumChildren(node));
        for (int i = 0; i < pfGetNumChildren(node); i++)
            robPrint(pfGetChild(node, i), file);
    } else {
        fprintf(file, "NODE = 0x%lx NAME= %s   UD= 0x%lx \n", _ksAddr(node), n ? n : "", _ksAddr(pfGetUserData(node)));
    }
}

ksObjectDeleteHooks _ksGetObjectDeleteHooks(void)
{
    return deleteHooks;
}

void _ksObjectDeleteHooks(const ksObjectDeleteHooks *hooks)
{
    // A null argument clears every hook.
    deleteHooks = hooks ? *hooks : ksObjectDeleteHooks{};
}

void _ksRegisterObjects(void)
{
    // Lets the layer system create the registry, configure the objects, run updateAll each time
    // and look objects up by name.
    ksLayerClassHooks h = {ksObject::initClass, configHook, ksObject::updateAll, findHook};
    _ksLayerClass(KS_LAYER_OBJECT, &h);
    // Starts from the current entity hooks, so hooks set by other layers are kept and only the
    // four object queries are replaced.
    ksEntityHooks e = _ksGetEntityHooks();
    e.objectNode = objectNode;
    e.objectMade = objectMade;
    e.objectScenes = objectScenes;
    e.objectSavedMask = objectSavedMask;
    _ksEntityHooks(&e);
}

// ---------------------------------------------------------------- flat

ksObject *ksNewObj(void)
{
    // The flat functions below pass straight through to the members; obj must not be null.
    return new ksObject(nullptr);
}
ksObject *ksNewObjCopy(ksObject *src)
{
    return new ksObject(src);
}
ksObject *ksFindObj(const char *name)
{
    return ksObject::find(name);
}
ksObject *ksGetObj(int i)
{
    return ksObject::get(i);
}
int ksGetNumObj(void)
{
    return ksObject::getNum();
}
int ksMakeObj(ksObject *obj, int conversion)
{
    return obj->make(conversion);
}
int ksUnmakeObj(ksObject *obj)
{
    return obj->unmake();
}
void ksObjClass(ksObject *obj, uint32_t mask)
{
    obj->setIsectClass(mask);
}
uint32_t ksGetObjClass(ksObject *obj)
{
    return obj->getIsectClass();
}
pfNode *ksGetObjPfNode(ksObject *obj)
{
    return obj->getPf();
}
ksList *ksGetObjPfGStates(ksObject *obj)
{
    return obj->getPfGStates();
}
void ksObjCTab(ksObject *obj, ksColorTable *t)
{
    obj->setColorTable(t);
}
ksColorTable *ksGetObjCTab(ksObject *obj)
{
    return obj->getColorTable();
}
void ksObjDS(ksObject *obj, ksDataSet *ds)
{
    obj->setDataSet(ds);
}
ksDataSet *ksGetObjDS(ksObject *obj)
{
    return obj->getDataSet();
}
void ksObjVol(ksObject *obj, ksVolume *v)
{
    obj->setVol(v);
}
ksVolume *ksGetObjVol(ksObject *obj)
{
    return obj->getVol();
}
int ksMakeParts(ksObject *obj)
{
    return obj->makeParts();
}
int ksGetNumParts(ksObject *obj)
{
    return obj->getNumPart();
}
ksPart *ksGetPart(ksObject *obj, int i)
{
    return obj->getPart(i);
}
ksPart *ksFindPart(ksObject *obj, const char *name, ksPart *after)
{
    return obj->findPart(name, after);
}
ksPart *ksFindPartOccurance(ksObject *obj, const char *name, int n)
{
    return obj->findPartOccurance(name, n);
}
ksPart *ksFindPartType(ksObject *obj, int type, ksPart *after)
{
    return obj->findPart(type, after);
}
int ksGetPartNumType(ksObject *obj, int type)
{
    return obj->getNumPartType(type);
}
void ksObjRepresent(ksObject *obj, int word)
{
    obj->setRepresent(word);
}
int ksGetObjRepresent(ksObject *obj)
{
    return obj->getRepresent();
}
