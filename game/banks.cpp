// Explosion pools. Every copy is made at configuration; during play a copy
// is only placed under a small static transform and taken back again, so
// handing out allocates nothing but that node. The pools are the
// application process's own: only that process hands out and takes back.
#include "banks.h"

#include "services.h"

#include "ksaudio.h"
#include "ksbase.h"
#include "kskernel.h"
#include "object.h"
#include "part.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "scs.h"
#include "sequence.h"
#include "tn.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxCopies = 100;

// Every pool of this process. The game object that holds them lives in the
// shared arena, outside the process's own memory; this keeps the process's
// pools reachable from the process itself (as a leak checker sees it too).
// Never destroyed, so that it still holds them at the process's exit.
std::vector<const void *> &processPools()
{
    static auto *pools = new std::vector<const void *>;
    return *pools;
}

void keep(const void *pool)
{
    processPools().push_back(pool);
}

void forget(const void *pool)
{
    auto &v = processPools();
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == pool) {
            v.erase(v.begin() + static_cast<long>(i));
            return;
        }
}

int poolSize(int count)
{
    return count < 0 ? 0 : (count > kMaxCopies ? kMaxCopies : count);
}

pfSequence *asSeq(pfNode *node)
{
    return static_cast<pfSequence *>(node);
}

} // namespace

// ------------------------------------------------------------ ksObjBank

ksObjBank::ksObjBank(int n, const char *name, float speedFactor, int staticCopies, int /*kept*/, int repeats,
                     double life)
    : count(poolSize(n)), last(-1), lifetime(life)
{
    keep(this);
    scratch = ksNewPos();
    placed = ksNewList(5);
    ksObject *source = ksFindObj(name);
    // Without its source a pool would hand out copies of nothing: the
    // copy operations take the source unchecked.
    if (!source) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find <%s> object.", name);
        ksExit(-1);
        return;
    }
    ksScene *scene = gGame && gGame->mainScene ? gGame->mainScene : ksFindScene("MainScene");
    sceneRoot = scene ? ksGetScenePfScene(scene) : nullptr;

    for (int i = 0; i < count; i++) {
        ksObjBankCopy &c = copies[i];
        c.inUse = 0;
        const float scale = static_cast<float>(drand48() + 0.75);
        c.object = staticCopies ? gGame->copyStaticObj(source, scale) : gGame->copyObj(source, nullptr, 1, scale);
        c.node = ksGetObjPfNode(c.object);
        c.sequence = nullptr;
        if (ksPart *part = ksFindPartOccurance(c.object, "seqnce", 0)) {
            c.sequence = asSeq(zarvoServices::getSequence(ksGetPartPfNode(part)));
            if (c.sequence) {
                float speed = 1.0f;
                int reps = 0;
                pfGetSeqDuration(c.sequence, &speed, &reps);
                const double r = drand48();
                pfSeqDuration(c.sequence, static_cast<float>(speed * (speedFactor + 0.25 * (1.0 - r))), repeats);
                pfSeqMode(c.sequence, PFSEQ_STOP);
            }
        } else {
            ksNotify(KS_NFY_DEBUG, 0, "NO seqnce in object %s.", name);
        }
        ksUserData(c.object, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        char copyName[64];
        snprintf(copyName, sizeof copyName, "object%d(0x%lx)", i,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
        ksName(c.object, copyName);
    }
}

ksObjBank::~ksObjBank()
{
    forget(this);
    // Copies still placed leave the scene before they are deleted.
    for (int i = ksGetNum(placed) - 1; i >= 0; i--) {
        auto *c = static_cast<ksObjBankCopy *>(ksGet(placed, i));
        if (c->placement) {
            if (sceneRoot)
                pfRemoveChild(sceneRoot, c->placement);
            pfRemoveChild(c->placement, c->node);
            pfDelete(c->placement);
            c->placement = nullptr;
        }
    }
    for (int i = 0; i < count; i++)
        if (copies[i].object)
            ksDelete(copies[i].object);
    ksDelList(placed);
    if (scratch)
        ksDelPos(scratch);
}

// The next free copy after the last one handed out, in one pass; -1 when
// every copy is in use.
static int nextFree(const ksObjBank *bank)
{
    if (bank->count <= 0)
        return -1;
    int start = bank->last + 1;
    if (start >= bank->count)
        start = 0;
    int i = start;
    do {
        if (!bank->copies[i].inUse)
            return i;
        i = i + 1 >= bank->count ? 0 : i + 1;
    } while (i != start);
    return -1;
}

pfSequence *ksObjBank::getObjectSeq(double now, float *position)
{
    const int i = nextFree(this);
    if (i < 0)
        return nullptr;
    ksObjBankCopy &c = copies[i];
    last = i;
    if (c.sequence)
        pfSeqMode(c.sequence, PFSEQ_START);
    c.inUse = 1;
    c.startTime = now;
    ksAdd(placed, &c);

    ksPosVec(scratch, position[0], position[1], position[2], 0.0f, 0.0f, 0.0f);
    float m[16];
    ksGetPosMat(scratch, m);
    pfMatrix mat;
    std::memcpy(&mat[0][0], m, sizeof m);
    c.placement = pfNewSCS(mat);
    pfAddChild(c.placement, c.node);
    if (sceneRoot)
        pfAddChild(sceneRoot, c.placement);
    return c.sequence;
}

void ksObjBank::updateObjects(double now)
{
    for (int k = ksGetNum(placed) - 1; k >= 0; k--) {
        auto *c = static_cast<ksObjBankCopy *>(ksGet(placed, k));
        if (!(now > c->startTime + lifetime))
            continue;
        if (c->sequence)
            pfSeqMode(c->sequence, PFSEQ_STOP);
        if (c->placement) {
            if (sceneRoot)
                pfRemoveChild(sceneRoot, c->placement);
            pfRemoveChild(c->placement, c->node);
            pfDelete(c->placement);
            c->placement = nullptr;
        }
        c->inUse = 0;
        ksRemove(placed, c);
    }
}

ksObject *ksObjBank::getObject()
{
    const int i = nextFree(this);
    if (i < 0)
        return nullptr;
    ksObjBankCopy &c = copies[i];
    last = i;
    if (c.sequence)
        pfSeqMode(c.sequence, PFSEQ_START);
    c.inUse = 1;
    ksNotify(KS_NFY_DEBUG, 0, "Grabbed <%d>.", i);
    return c.object;
}

void ksObjBank::freeObject(ksObject *object)
{
    if (!object)
        return;
    const intptr_t i = reinterpret_cast<intptr_t>(ksGetUserData(object));
    // Only a copy of this pool is given back.
    if (i < 0 || i >= count || copies[i].object != object)
        return;
    copies[i].inUse = 0;
    if (copies[i].sequence)
        pfSeqMode(copies[i].sequence, PFSEQ_STOP);
}

// ------------------------------------------------------------ ksSndBank

ksSndBank::ksSndBank(int n, const char *name, int retrigger) : count(poolSize(n)), last(-1)
{
    keep(this);
    s_tnSound *source = tnFindSnd(name);
    if (!source) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find <%s> sound.", name);
        ksExit(-1);
        return;
    }
    for (int i = 0; i < count; i++) {
        sounds[i] = gGame->copySnd(source);
        if (retrigger)
            tnProp(sounds[i], TN_SND_RETRIGGER, 1.0f);
    }
}

ksSndBank::~ksSndBank()
{
    forget(this);
    for (int i = 0; i < count; i++)
        if (sounds[i]) {
            if (s_tnScene *scene = tnFindScene("MainScene"))
                tnRemSceneSnd(scene, sounds[i]);
            tnDelete(sounds[i]);
            sounds[i] = nullptr;
        }
}

void ksSndBank::getSound(float *position)
{
    if (count <= 0)
        return;
    last = last + 1 >= count ? 0 : last + 1;
    const float hpr[3] = {0.0f, 0.0f, 0.0f};
    tnXYZHPR(sounds[last], position, hpr);
    ksTriggerSnd(sounds[last]);
}
