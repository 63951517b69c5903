/*
 * Turns a scene cull into draw work. As the traversal descends, it keeps a transform stack, a
 * stack of node draw callbacks and a stack of decal and multisample modes. Each geoset or
 * billboard reaching add() is either taken by the bins for later drawing or drawn at once. Pushes
 * and pops touch no graphics state; they only mark their category pending. pf_flushStackState
 * later snapshots the stacks into indexed records and emits only the difference from what was last
 * applied. Sorted geometry keeps those record indices (sortXform, sortFuncs), which the bins
 * replay through applyXform, applyFuncs and applyModes, and nb_cull returns every category to the
 * base state when it ends.
 */
#include "culler.h"

#include "arena.h"
#include "arenas.h"
#include "billboard.h"
#include "buffer.h"
#include "channel.h"
#include "dlist.h"
#include "frustum.h"
#include "geoset.h"
#include "geostate.h"
#include "light.h"
#include "lsource.h"
#include "node.h"
#include "notify.h"
#include "pfstring.h"
#include "polytope.h"
#include "prstate.h"
#include "prxform.h"
#include "statcount.h"
#include "transp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Set to openForCull by _pfInstallFStatsHooks in chanstats.cpp, which answers which statistics
// classes are open for the channel's cull, or 0 when the channel has no statistics; it is null
// until installed, so both callers here check it first.
unsigned (*_pfChanOpenStats)(pfChannel *chan, unsigned mask);

namespace {
// The identity model matrix used when no transform record applies; built once on first call and
// shared.
const pfMatrix &identity(void)
{
    static const pfMatrix m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return m;
}

// Bits of XformRec::flags: XF_IDENTITY marks the depth-zero record with no matrix and XF_MATRIX
// one holding the stack top, while the other three say which derived value (affine inverse, view
// times inverse, local eye) is already cached, so each is computed at most once per record.
enum { XF_MATRIX = 0x1, XF_INVERSE = 0x2, XF_FULLINV = 0x4, XF_EYE = 0x8, XF_IDENTITY = 0x10 };
// Categories whose stack changed since the last pf_flushStackState; only these are compared
// against what was last applied.
enum { PEND_XFORM = 0x1, PEND_FUNCS = 0x2, PEND_MODES = 0x4 };
// The base mode entry; its id of -1 is what pf_applyModes and applyModes treat as nothing beyond
// the defaults.
const pfModeState baseModes = {-1, 1.0f, 0};
} // namespace

pfCuller::pfCuller()
    : cullResultState(0), parentCullResult(2), nodeCullResult(2), statsWord(0), drawChan(nullptr), sortingOn(1),
      pendingFlags(0), msCount(0), decalOverride(0), transpOverride(0), localEye(nullptr), cullThread(-1),
      globalState(nullptr), doneSema(nullptr), xformCount(0), xformCapacity(32), xforms(nullptr), curXform(-1),
      appliedXform(-1), funcIdCounter(-1), funcTop(-1), funcRecords(1), curFuncRecord(-1), appliedFuncRecord(-1),
      modeDepth(0), modeIdCounter(-1), appliedModes(baseModes), binList(nullptr), cullFrust(nullptr),
      cullPtope(nullptr), viewMode(0), modeOverride(-1), xformOverflow(0), holders(1)
{
    // The pool starts with one empty slot, so the first pf_getFuncs allocates its block.
    funcRecords.array[0] = nullptr;
    // On allocation failure the capacity drops to 0, so pf_getXform's growth starts over at 32 and
    // skips copying from the null array.
    xforms = static_cast<XformRec *>(pfStruct::malloc(sizeof(XformRec) * static_cast<size_t>(xformCapacity)));
    if (!xforms)
        xformCapacity = 0;
    for (pfModeState &m : modeStack)
        m = baseModes;
    viewMat.makeIdent();
    eye[0] = eye[1] = eye[2] = 0.0f;
    for (float &s : xformScale)
        s = 1.0f;
    globalState = pfNewGState(_pfSharedArena);
    bins.globalState = globalState;
    if (_pfSemaArena) {
        doneSema = plNewSema(_pfSemaArena, 0);
        if (!doneSema)
            pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "usnewsema() errno = %d", errno);
    }
    // The traverser's matrix stack and path use the culler's own arrays until _pfPrepareCuller
    // supplies others.
    pf_setStorage(stackMats, MaxXforms, pathNodes, PathStorage);
    pfCuller::resetStatsCounts();
    nb_reset();
}

pfCuller::~pfCuller()
{
    pfStruct::free(xforms);
    for (int i = 0; i < funcRecords.capacity; i++)
        pfMemory::free(funcRecords.array[i]);
    pfMemory::checkDelete(globalState);
    if (doneSema && _pfSemaArena)
        plFreeSema(_pfSemaArena, doneSema);
}

// Zeroes the culler's counts along with the traverser's, and refreshes openStats through the hook
// only once a cull channel is set.
void pfCuller::resetStatsCounts(void)
{
    pfTraverser::resetStatsCounts();
    memset(cullStats, 0, sizeof cullStats);
    memset(nodeStats, 0, sizeof nodeStats);
    memset(gsetStats, 0, sizeof gsetStats);
    statsWord = 0;
    if (chan && _pfChanOpenStats)
        openStats = static_cast<int>(_pfChanOpenStats(chan, 0x50000));
}

// The cull channel supplies view, masks and bin settings; the draw channel receives the bins,
// light sources and callback blocks.
void pfCuller::setChans(pfChannel *cullChan, pfChannel *drawChannel)
{
    chan = cullChan;
    drawChan = drawChannel;
}

// The view used without a channel; with one, nb_cull's pf_readChannel overwrites matrix, frustum
// and polytope.
void pfCuller::pf_setView(const pfFrustum *frust, const pfPolytope *ptope, const pfMatrix &view, int mode)
{
    cullFrust = frust;
    cullPtope = ptope;
    viewMat = view;
    viewMode = mode;
}

// An override other than -1 wins; otherwise the channel's cull traversal mode, and viewMode only
// when there is no channel.
int pfCuller::getCullMode(void) const
{
    if (modeOverride != -1)
        return modeOverride;
    return chan ? chan->travMode[PFTRAV_CULL] : viewMode;
}

void pfCuller::pf_useOwnStorage(void)
{
    pf_setStorage(stackMats, MaxXforms, pathNodes, PathStorage);
}

// Empties every stack and record list without freeing: xforms keeps its capacity and funcRecords
// its blocks, which pf_getXform and pf_getFuncs reuse. The eye is left alone.
void pfCuller::nb_reset(void)
{
    cullResultState = 0;
    parentCullResult = 2;
    nodeCullResult = 2;
    statsWord = 0;
    localEye = nullptr;
    cullThread = -1;
    xformCount = 0;
    xformIndex[0] = -1;
    curXform = -1;
    appliedXform = -1;
    xformOverflow = 0;
    bins.nb_reset();
    funcIdCounter = -1;
    funcTop = -1;
    funcRecords.count = 0;
    curFuncRecord = -1;
    appliedFuncRecord = -1;
    modeDepth = 0;
    modeIdCounter = -1;
    appliedModes = baseModes;
    pendingFlags = 0;
    mstamp = 0;
    path.setNum(0);
    pathDepth = 0;
    index = -1;
}

void pfCuller::pf_readChannel(void)
{
    // Without a channel the bins get default settings and the view from pf_setView stays.
    if (!chan) {
        bins.settings = pfBinLists();
        return;
    }
    viewMat = chan->offsetViewMat;
    cullFrust = chan->viewFrust;
    // The channel's extra cull volume is used only while FlagCullVol is set; otherwise the frustum
    // alone culls.
    cullPtope = (chan->flags & pfChannel::FlagCullVol) ? chan->viewCullVol : nullptr;
    bins.settings.order = chan->binOrders;
    bins.settings.sortRecords = chan->binSorts;
    bins.settings.drawOrder = chan->binDrawOrder;
}

int pfCuller::nb_cull(void)
{
    // The matrix stack starts at depth zero holding the identity; pushXform overwrites this top
    // for the first transform instead of pushing.
    mstack.reset();
    if (pfMatrix *top = mstack.getTop())
        top->makeIdent();
    mstamp = 0;
    if (chan) {
        cullMask = chan->travMask[PFTRAV_CULL];
        drawMask = chan->travMask[PFTRAV_DRAW];
        openStats = _pfChanOpenStats ? static_cast<int>(_pfChanOpenStats(chan, 0x50000)) : 0;
    }
    pfNode *root = node;
    // A missing root returns -1 before the channel is read or the stacks are reset.
    if (!root) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "Attempt to cull a NULL node.");
        return -1;
    }
    pf_readChannel();
    // The eye is row 3 of the view matrix, in world coordinates; pf_getXEye carries it into each
    // transform's local space.
    eye[0] = viewMat[3][0];
    eye[1] = viewMat[3][1];
    eye[2] = viewMat[3][2];
    nb_reset();
    const int mode = getCullMode();
    root->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
    pushSort();
    const int r = root->nb_cull(mode, 2, this);
    popSort();
    // Back to the base state, so whatever plays next starts clean.
    pf_applyFuncs(-1);
    pf_applyXform(-1);
    pf_applyModes(modeStack[0]);
    return r;
}

// ------------------------------------------------------------ transforms

void pfCuller::pushXform(const pfMatrix &m, float scale, int translateOnly)
{
    // The scale and per-depth record arrays hold 64 levels; deeper
    // transforms are ignored (their subtree is culled under the transform
    // above) rather than written past them.
    if (mstamp >= MaxXforms - 1) {
        // Only the first ignored push warns; xformOverflow counts them so popXform swallows the
        // same number of pops, and pushSort still runs to keep sort pushes and pops paired.
        if (xformOverflow++ == 0)
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfCuller::pushXform() Transform nesting deeper than %d ignored",
                     MaxXforms - 1);
        pushSort();
        return;
    }
    pfMatrix *top = mstack.getTop();
    const int d = mstamp;
    // mstamp is the depth. At depth 0 the first transform replaces the identity top in place;
    // deeper ones push and combine with the new top. xformScale holds accumulated scale: scales 2
    // then 3 give xformScale[0]=2 and xformScale[1]=6.
    if (d == 0) {
        if (top)
            *top = m;
        xformScale[0] = scale;
    } else {
        mstack.push();
        top = mstack.getTop();
        if (top) {
            if (translateOnly)
                top->preTrans(m[3][0], m[3][1], m[3][2], *top);
            else
                top->preMult(m);
        }
        xformScale[d] = scale * xformScale[d - 1];
    }
    mstamp = d + 1;
    // The new depth has no record yet; pf_getXform makes one only if something here is drawn or
    // sorted, and localEye is dropped since it belonged to the outer transform.
    xformIndex[mstamp] = -1;
    curXform = -1;
    pendingFlags |= PEND_XFORM;
    localEye = nullptr;
    pushSort();
}

void pfCuller::popXform(void)
{
    // A pop that matches an ignored push changes only the sort level.
    if (xformOverflow > 0) {
        xformOverflow--;
        popSort();
        return;
    }
    pendingFlags |= PEND_XFORM;
    popSort();
    if (mstamp <= 0)
        return;
    // Leaving depth 1 resets the unpushed top to identity instead of popping; curXform returns to
    // the record already made for the outer depth, or -1, so that matrix is not recorded twice.
    mstamp--;
    if (mstamp > 0)
        mstack.pop();
    else if (pfMatrix *top = mstack.getTop())
        top->makeIdent();
    curXform = xformIndex[mstamp];
    localEye = nullptr;
}

pfMatrix *pfCuller::pf_getXform(void)
{
    // Records are made lazily and the array doubles when full (32, 64, ...). At depth zero the
    // record is marked identity and the caller gets null, read as no transform; a failed growth
    // also returns null with curXform left at -1.
    if (curXform == -1) {
        if (xformCount == xformCapacity) {
            const int n = xformCapacity > 0 ? 2 * xformCapacity : 32;
            auto *a = static_cast<XformRec *>(pfStruct::malloc(sizeof(XformRec) * static_cast<size_t>(n)));
            if (!a)
                return nullptr;
            if (xforms)
                memcpy(static_cast<void *>(a), xforms, sizeof(XformRec) * static_cast<size_t>(xformCount));
            pfStruct::free(xforms);
            xforms = a;
            xformCapacity = n;
        }
        const int i = xformCount++;
        curXform = i;
        xformIndex[mstamp] = i;
        XformRec &rec = xforms[i];
        if (mstamp == 0) {
            rec.flags = XF_IDENTITY;
        } else {
            rec.flags = XF_MATRIX;
            rec.mat = *mstack.getTop();
        }
    }
    XformRec &rec = xforms[curXform];
    return (rec.flags & XF_IDENTITY) ? nullptr : &rec.mat;
}

// Null whenever pf_getXform is; otherwise the affine inverse, computed on first request and cached
// in the record.
pfMatrix *pfCuller::pf_getInvXform(void)
{
    if (!pf_getXform())
        return nullptr;
    XformRec &rec = xforms[curXform];
    if (!(rec.flags & XF_INVERSE)) {
        rec.inv.invertAff(rec.mat);
        rec.flags |= XF_INVERSE;
    }
    return &rec.inv;
}

// With no record or the identity record this is the view matrix itself; otherwise the view matrix
// times the inverse, cached.
pfMatrix *pfCuller::pf_getFullInvXform(void)
{
    const pfMatrix *inv = pf_getInvXform();
    if (curXform < 0)
        return &viewMat;
    XformRec &rec = xforms[curXform];
    if (rec.flags & XF_IDENTITY)
        return &viewMat;
    if (!(rec.flags & XF_FULLINV)) {
        if (inv)
            rec.fullInv = viewMat * *inv;
        else
            rec.fullInv = viewMat;
        rec.flags |= XF_FULLINV;
    }
    return &rec.fullInv;
}

// The world eye carried through the inverse into the current local coordinates, cached per record;
// with no record, the world eye.
float *pfCuller::pf_getXEye(void)
{
    const pfMatrix *inv = pf_getInvXform();
    if (curXform < 0)
        return eye;
    XformRec &rec = xforms[curXform];
    if (!(rec.flags & XF_EYE)) {
        if (inv) {
            pfVec3 w(eye[0], eye[1], eye[2]), l;
            pfXformPt3(l, w, *inv);
            rec.eye[0] = l[0];
            rec.eye[1] = l[1];
            rec.eye[2] = l[2];
        } else {
            rec.eye[0] = eye[0];
            rec.eye[1] = eye[1];
            rec.eye[2] = eye[2];
        }
        rec.flags |= XF_EYE;
    }
    return rec.eye;
}

void pfCuller::pf_applyXform(int i)
{
    // Exactly one pushed matrix stays on the list while a transform is
    // applied.
    if (appliedXform >= 0)
        pfPopMatrix();
    // An index outside the list, such as -1, applies the identity model matrix with nothing
    // pushed, so the next call has no pop to do.
    if (i >= 0 && i < xformCount) {
        pfPushMatrix();
        const XformRec &rec = xforms[i];
        if (!(rec.flags & XF_IDENTITY)) {
            pfMultMatrix(rec.mat);
            pfModelMat(rec.mat);
        } else {
            pfModelMat(identity());
        }
    } else {
        i = -1;
        pfModelMat(identity());
    }
    curXform = i;
    localEye = nullptr;
    appliedXform = i;
}

// ---------------------------------------------------------- draw callbacks

void pfCuller::pushFunc(pfNodeTravFuncType pre, pfNodeTravFuncType post, void *data)
{
    // Ids never repeat within a cull, so pf_applyFuncs can tell a new callback from the one it
    // replaced at the same level. Past MaxFuncs the top slot is overwritten.
    funcIdCounter++;
    funcTop++;
    if (funcTop > MaxFuncs - 1) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Maximum draw function stack depth of %d exceeded\n", MaxFuncs);
        funcTop = MaxFuncs - 1;
    }
    FuncEntry &e = funcStack[funcTop];
    e.id = funcIdCounter;
    e.pre = pre;
    e.post = post;
    // The block captures draw channel, node, data and path index at push time; record -1 means no
    // snapshot includes this level yet.
    e.record = -1;
    e.block.func = nullptr;
    e.block.chan = drawChan;
    e.block.node = node;
    e.block.data = data;
    e.block.index = index;
    curFuncRecord = -1;
    pendingFlags |= PEND_FUNCS;
    pushSort();
}

void pfCuller::popFunc(void)
{
    popSort();
    // A node whose subtree recorded nothing still gets its callbacks.
    if (funcTop >= 0 && curFuncRecord == -1)
        pf_flushStackState();
    // The parent level's snapshot, if any, becomes current again, and the pending flag makes the
    // next flush emit this level's post callback.
    pendingFlags |= PEND_FUNCS;
    if (funcTop >= 0) {
        funcTop--;
        curFuncRecord = funcTop >= 0 ? funcStack[funcTop].record : -1;
    }
}

int pfCuller::pf_getFuncs(void)
{
    if (curFuncRecord >= 0)
        return curFuncRecord;
    // Takes the next pool slot; slots survive nb_reset, so a later cull reuses them. With capacity
    // 4 and slot 4 wanted, blocks are made for slots 4 to 7.
    const int i = funcRecords.count;
    if (i >= funcRecords.capacity || !funcRecords.array[i]) {
        // The pool doubles: as many new blocks as it can already hold.
        const int add = std::max(1, funcRecords.capacity);
        for (int k = 0; k < add; k++) {
            if (i + k < funcRecords.capacity && funcRecords.array[i + k])
                continue;
            funcRecords.set(i + k, pfMemory::malloc(sizeof(FuncRecord)));
        }
    }
    funcRecords.count = i + 1;
    if (funcTop >= FuncRecordSize) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Draw callback stack size of %d is exceeded\n", FuncRecordSize);
        funcTop = FuncRecordSize - 1;
    }
    FuncRecord *rec = record(i);
    if (!rec)
        return -1;
    // The snapshot copies the whole current stack with records cleared, and the top entry
    // remembers it, so popFunc can restore curFuncRecord on returning to this level.
    for (int k = 0; k <= funcTop; k++) {
        rec->entries[k] = funcStack[k];
        rec->entries[k].record = -1;
    }
    rec->count = funcTop + 1;
    if (funcTop >= 0)
        funcStack[funcTop].record = i;
    curFuncRecord = i;
    return i;
}

// A null pre or post records nothing; otherwise a display-list callback to _pfCallDrawFunc is
// added carrying the entry's block.
void pfCuller::recordFunc(FuncEntry &e, pfNodeTravFuncType f)
{
    if (!f)
        return;
    e.block.func = f;
    pfDispList::callback(_pfCallDrawFunc, static_cast<int>(sizeof(_pfDrawCallBlock)), &e.block);
}

void pfCuller::pf_applyFuncs(int r)
{
    // Finds the shortest change between snapshots by comparing entry ids level by level. Example:
    // applied ids 3,5,7 and wanted 3,5,9: 7 differs so its post runs, 5 and 3 match, then 9's pre
    // runs. Wanted null (r < 0) runs every applied post; nothing applied runs every wanted pre.
    FuncRecord *want = record(r);
    FuncRecord *had = record(appliedFuncRecord);
    const int n = want ? want->count : 0;
    int a = had ? had->count - 1 : -1;
    // Post functions run innermost first, down to the first shared level.
    while (a >= n || (a >= 0 && want->entries[a].id != had->entries[a].id)) {
        recordFunc(had->entries[a], had->entries[a].post);
        a--;
    }
    // A mismatch below the first shared level unwinds the whole applied stack, and the wanted one
    // is entered from the bottom.
    for (int k = 0; k < a; k++) {
        if (want->entries[k].id != had->entries[k].id) {
            for (int j = a; j >= 0; j--)
                recordFunc(had->entries[j], had->entries[j].post);
            a = -1;
            break;
        }
    }
    for (int i = a + 1; i < n; i++)
        recordFunc(want->entries[i], want->entries[i].pre);
    curFuncRecord = r;
    appliedFuncRecord = r;
}

// ------------------------------------------------------------------ modes

void pfCuller::pushMode(float mask, int decal, bool setDecal)
{
    // Each push copies the entry below and changes only the decal or only the mask, under a fresh
    // id, so pf_applyModes can skip entries already applied. Past MaxModes the top slot is reused.
    modeIdCounter++;
    modeDepth++;
    if (modeDepth > MaxModes - 1) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Maximum mode stack depth of %d exceeded\n", MaxModes);
        modeDepth = MaxModes - 1;
    }
    pfModeState e = modeStack[modeDepth - 1];
    if (setDecal)
        e.decal = decal;
    else
        e.msMask = mask;
    e.id = modeIdCounter;
    modeStack[modeDepth] = e;
    pendingFlags |= PEND_MODES;
}

void pfCuller::pushMSMask(float mask)
{
    pushMode(mask, 0, false);
}

void pfCuller::pushDecal(int decal)
{
    pushMode(1.0f, decal, true);
    // The global state's decal mode follows too; popDecal sets it back to 0.
    if (globalState)
        globalState->setMode(PFSTATE_DECAL, decal);
}

void pfCuller::popMode(void)
{
    // The popped entry stays in the array; the pending flag makes the next flush compare the entry
    // now on top.
    if (modeDepth > 0)
        modeDepth--;
    pendingFlags |= PEND_MODES;
}

void pfCuller::popDecal(void)
{
    popMode();
    if (globalState)
        globalState->setMode(PFSTATE_DECAL, 0);
}

void pfCuller::pf_applyModes(const pfModeState &e)
{
    // Equal ids mean nothing to do. Returning to base resets only fields applied away from the
    // defaults (decal 0, mask 1.0), leaving base sets only non-default fields, and between two
    // entries only changed fields are sent.
    if (e.id == appliedModes.id)
        return;
    if (e.id == -1) {
        if (appliedModes.decal != 0)
            pfDecal(0);
        if (appliedModes.msMask != 1.0f)
            _pfMSMask(1.0f);
    } else if (appliedModes.id == -1) {
        if (e.decal != 0)
            pfDecal(e.decal);
        if (e.msMask != 1.0f)
            _pfMSMask(e.msMask);
    } else {
        if (e.decal != appliedModes.decal)
            pfDecal(e.decal);
        if (e.msMask != appliedModes.msMask)
            _pfMSMask(e.msMask);
    }
    appliedModes = e;
}

void pfCuller::pf_flushStackState(void)
{
    // Only pending categories are examined, in the order transform, modes, callbacks: a record is
    // made where the level has none, and each is applied only if it differs from the one applied.
    // All flags are then cleared.
    if (pendingFlags & PEND_XFORM) {
        if (mstamp > 0 && curXform == -1)
            pf_getXform();
        if (curXform != appliedXform)
            pf_applyXform(curXform);
    }
    if (pendingFlags & PEND_MODES) {
        if (modeStack[modeDepth].id != appliedModes.id)
            pf_applyModes(modeStack[modeDepth]);
    }
    if (pendingFlags & PEND_FUNCS) {
        if (funcTop >= 0 && curFuncRecord == -1)
            pf_getFuncs();
        if (curFuncRecord != appliedFuncRecord)
            pf_applyFuncs(curFuncRecord);
    }
    pendingFlags = 0;
}

// ---------------------------------------------------------------- content

void pfCuller::add(pfGeoSet *gset)
{
    if (!gset)
        return;
    // A geoset the bins take is drawn later from its bin and counted in statsWord, which
    // chanstats.cpp reports as sorted geosets; one they refuse is drawn now. At mode depth 0 the
    // bins get no mode entry.
    if (sortingOn && bins.pf_getGSetState(gset, modeDepth ? &modeStack[modeDepth] : nullptr)) {
        statsWord++;
        return;
    }
    pf_flush();
    gset->draw();
}

void pfCuller::add(pfBillboard *b)
{
    if (!b)
        return;
    // localEye is reused until a transform push, pop or apply clears it.
    if (!localEye)
        localEye = pf_getXEye();
    const pfVec3 e(localEye[0], localEye[1], localEye[2]);
    for (int i = 0; i < b->getNumGSets(); i++) {
        pfGeoSet *g = b->getGSet(i);
        if (!g)
            continue;
        if (sortingOn) {
            if (pfGSetState *r = bins.pf_getGSetState(g, modeDepth ? &modeStack[modeDepth] : nullptr)) {
                // The bin record keeps the billboard and geoset index so drawRecord can orient it
                // at draw time.
                r->bboard = b;
                r->bboardIndex = i;
                statsWord++;
                continue;
            }
        }
        pf_flush();
        b->pf_draw(i, this, e);
    }
}

void pfCuller::nb_addString(pfString *str, int)
{
    if (!str)
        return;
    pf_flush();
    str->draw();
}

void pfCuller::addLSource(pfLightSource *ls) const
{
    if (!ls || !drawChan)
        return;
    // The light goes into the main list under the view alone, so its
    // position and direction are carried into world coordinates here.
    const pfMatrix &m = (mstamp > 0 && mstack.getTop()) ? *mstack.getTop() : identity();
    pfLight world;
    const int lit = ls->pf_worldLight(&world, &m);
    // When pf_worldLight returns 0, no world light is passed, only the matrix.
    drawChan->pf_addLSource(ls, lit ? &world : nullptr, &m, ls->pf_getProj());
}

// -------------------------------------------------------------- the bins

int pfCuller::sortXform(void)
{
    // The current transform record's index for the bins, made now if needed; -1 stands for depth
    // zero, the identity.
    if (mstamp > 0 && curXform == -1)
        pf_getXform();
    return curXform;
}

int pfCuller::sortFuncs(void)
{
    if (funcTop >= 0 && curFuncRecord == -1)
        pf_getFuncs();
    return curFuncRecord;
}

const pfMatrix *pfCuller::sortMatrix(void)
{
    return mstamp > 0 ? mstack.getTop() : nullptr;
}

pfVec3 pfCuller::sortEye(void)
{
    return pfVec3(eye[0], eye[1], eye[2]);
}

void pfCuller::openBin(int position)
{
    // Without a draw channel binList is null and closeBin only clears it.
    binList = drawChan ? drawChan->pf_openBin(position) : nullptr;
}

void pfCuller::closeBin(void)
{
    if (binList) {
        pfDispList::addCmd(2);
        pfDispList::close();
    }
    binList = nullptr;
}

void pfCuller::applyXform(int rec)
{
    pf_applyXform(rec);
}

void pfCuller::applyFuncs(int rec)
{
    pf_applyFuncs(rec);
}

void pfCuller::applyModes(const pfModeState &modes)
{
    pf_applyModes(modes.id == -1 ? modeStack[0] : modes);
}

void pfCuller::drawRecord(const pfGSetState &r)
{
    // Sorted billboards are drawn facing the eye in the current local space; plain geosets draw
    // with their stored geostate into the current list.
    if (r.bboard) {
        if (!localEye)
            localEye = pf_getXEye();
        r.bboard->pf_draw(r.bboardIndex, this, pfVec3(localEye[0], localEye[1], localEye[2]));
        return;
    }
    r.gset->pr_draw(r.gstate, pfGetCurDList(), pfCurGeomStats);
}

void pfCuller::nb_draw(int openBins)
{
    // Each bin starts from nothing applied: its own list, or the base state
    // the cull left in the open one.
    bins.nb_draw(openBins && drawChan ? 1 : 0, *this);
}

void pfCuller::copyGlobalState(void)
{
    // Captures the current graphics state, multisample count and decal and transparency overrides,
    // and hands state, count and transparency override to the bins.
    if (globalState)
        pfGetState(globalState);
    msCount = _pfGetMultisample();
    decalOverride = static_cast<int>(pfGetGLOverride(PFGL_DECAL));
    transpOverride = static_cast<int>(pfGetGLOverride(PFGL_TRANSPARENCY));
    bins.globalState = globalState;
    bins.msCount = msCount;
    bins.transpOverride = transpOverride;
}

void _pfPrepareCuller(pfCuller *c, pfMatrix *mats, pfNode **path)
{
    if (!c)
        return;
    // The caller's storage is used only when both arrays are given; otherwise the culler's own.
    if (mats && path)
        c->pf_setStorage(mats, pfCuller::MaxXforms, path, pfTraverser::PathStorage);
    else
        c->pf_useOwnStorage();
    c->nb_reset();
}

void _pfCallDrawFunc(void *data)
{
    const auto *block = static_cast<const _pfDrawCallBlock *>(data);
    if (!block || !block->func)
        return;
    // A callback that asks for the traverser's matrix finds the identity
    // instead of a stack without storage.
    pfStackTraverser trav;
    if (pfMatrix *top = trav.mstack.getTop())
        top->makeIdent();
    // The temporary traverser carries the channel, node and index captured at pushFunc time, and
    // the callback runs with it and the block's data.
    trav.chan = block->chan;
    trav.node = block->node;
    trav.index = static_cast<int>(block->index);
    block->func(&trav, block->data);
}
