#include "culler.h"

#include "dlist.h"
#include "node.h"
#include "frustum.h"
#include "geoset.h"
#include "notify.h"
#include "prxform.h"

#include <algorithm>
#include <cstring>

namespace {
const pfMatrix &identity(void)
{
    static const pfMatrix m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return m;
}

enum { XF_MATRIX = 0x1, XF_INVERSE = 0x2, XF_IDENTITY = 0x10 };
enum { PEND_XFORM = 0x1, PEND_FUNCS = 0x2 };
} // namespace

pfCuller::pfCuller()
    : cullResultState(0), parentCullResult(2), nodeCullResult(2), statsWord(0), drawChan(nullptr), sortingOn(1),
      pendingFlags(0), localEye(nullptr), xformCount(0), xformCapacity(32), xforms(nullptr), curXform(-1),
      appliedXform(-1), funcIdCounter(-1), funcTop(-1), funcRecords(1), curFuncRecord(-1), appliedFuncRecord(-1),
      cullFrust(nullptr), cullPtope(nullptr), cullMode(0)
{
    funcRecords.array[0] = nullptr;
    xforms = static_cast<XformRec *>(pfStruct::malloc(sizeof(XformRec) * static_cast<size_t>(xformCapacity)));
    if (!xforms)
        xformCapacity = 0;
    viewMat.makeIdent();
    eye[0] = eye[1] = eye[2] = 0.0f;
    for (float &s : xformScale)
        s = 1.0f;
    pf_setStorage(stackMats, MaxXforms, pathNodes, PathStorage);
    pfCuller::resetStatsCounts();
    nb_reset();
}

pfCuller::~pfCuller()
{
    pfStruct::free(xforms);
    for (int i = 0; i < funcRecords.capacity; i++)
        pfMemory::free(funcRecords.array[i]);
}

void pfCuller::resetStatsCounts(void)
{
    pfTraverser::resetStatsCounts();
    memset(cullStats, 0, sizeof cullStats);
    memset(cullStats2, 0, sizeof cullStats2);
    memset(cullStats3, 0, sizeof cullStats3);
    statsWord = 0;
}

void pfCuller::setChans(pfChannel *cullChan, pfChannel *drawChannel)
{
    chan = cullChan;
    drawChan = drawChannel;
}

void pfCuller::pf_setView(const pfFrustum *frust, const pfPolytope *ptope, const pfMatrix &view, int mode)
{
    cullFrust = frust;
    cullPtope = ptope;
    viewMat = view;
    cullMode = mode;
}

void pfCuller::nb_reset(void)
{
    cullResultState = 0;
    parentCullResult = 2;
    nodeCullResult = 2;
    statsWord = 0;
    localEye = nullptr;
    xformCount = 0;
    xformIndex[0] = -1;
    curXform = -1;
    appliedXform = -1;
    funcIdCounter = -1;
    funcTop = -1;
    funcRecords.count = 0;
    curFuncRecord = -1;
    appliedFuncRecord = -1;
    pendingFlags = 0;
    mstamp = 0;
    path.setNum(0);
    pathDepth = 0;
    index = -1;
}

int pfCuller::nb_cull(void)
{
    mstack.reset();
    if (pfMatrix *top = mstack.getTop())
        top->makeIdent();
    mstamp = 0;
    pfNode *root = node;
    if (!root) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "Attempt to cull a NULL node.");
        return -1;
    }
    eye[0] = viewMat[3][0];
    eye[1] = viewMat[3][1];
    eye[2] = viewMat[3][2];
    nb_reset();
    root->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
    pushSort();
    const int r = root->nb_cull(cullMode, 2, this);
    popSort();
    // Back to the base state, so whatever plays next starts clean.
    pf_applyFuncs(-1);
    pf_applyXform(-1);
    return r;
}

// ------------------------------------------------------------ transforms

void pfCuller::pushXform(const pfMatrix &m, float scale, int translateOnly)
{
    pfMatrix *top = mstack.getTop();
    const int d = mstamp;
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
        if (d < MaxXforms)
            xformScale[d] = scale * xformScale[d - 1];
    }
    mstamp = d + 1;
    if (mstamp < MaxXforms)
        xformIndex[mstamp] = -1;
    curXform = -1;
    pendingFlags |= PEND_XFORM;
    localEye = nullptr;
    pushSort();
}

void pfCuller::popXform(void)
{
    pendingFlags |= PEND_XFORM;
    popSort();
    if (mstamp <= 0)
        return;
    mstamp--;
    if (mstamp > 0)
        mstack.pop();
    else if (pfMatrix *top = mstack.getTop())
        top->makeIdent();
    curXform = mstamp < MaxXforms ? xformIndex[mstamp] : -1;
    localEye = nullptr;
}

pfMatrix *pfCuller::pf_getXform(void)
{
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
        if (mstamp < MaxXforms)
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

void pfCuller::pf_applyXform(int i)
{
    // Exactly one pushed matrix stays on the list while a transform is
    // applied.
    if (appliedXform >= 0)
        pfPopMatrix();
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

void pfCuller::recordFunc(FuncEntry &e, pfNodeTravFuncType f)
{
    if (!f)
        return;
    e.block.func = f;
    pfDispList::callback(_pfCallDrawFunc, static_cast<int>(sizeof(_pfDrawCallBlock)), &e.block);
}

void pfCuller::pf_applyFuncs(int r)
{
    FuncRecord *want = record(r);
    FuncRecord *had = record(appliedFuncRecord);
    const int n = want ? want->count : 0;
    int a = had ? had->count - 1 : -1;
    // Post functions run innermost first, down to the first shared level.
    while (a >= n || (a >= 0 && want->entries[a].id != had->entries[a].id)) {
        recordFunc(had->entries[a], had->entries[a].post);
        a--;
    }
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

void pfCuller::pf_flushStackState(void)
{
    if (pendingFlags & PEND_XFORM) {
        if (mstamp > 0 && curXform == -1)
            pf_getXform();
        if (curXform != appliedXform)
            pf_applyXform(curXform);
    }
    if (pendingFlags & PEND_FUNCS) {
        if (funcTop >= 0 && curFuncRecord == -1)
            pf_getFuncs();
        if (curFuncRecord != appliedFuncRecord)
            pf_applyFuncs(curFuncRecord);
    }
    pendingFlags = 0;
}

void pfCuller::add(pfGeoSet *gset)
{
    if (!gset)
        return;
    if (pendingFlags)
        pf_flushStackState();
    gset->draw();
}

void pfCuller::nb_draw(int)
{
}

void pfCuller::copyGlobalState(void)
{
}

void _pfCallDrawFunc(void *data)
{
    const auto *block = static_cast<const _pfDrawCallBlock *>(data);
    if (!block || !block->func)
        return;
    pfTraverser trav;
    trav.chan = block->chan;
    trav.node = block->node;
    trav.index = static_cast<int>(block->index);
    block->func(&trav, block->data);
}
