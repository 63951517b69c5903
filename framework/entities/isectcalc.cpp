// What isectors compute: each method's segments and their placement on a
// flat or round earth, the transformation into the world, the intersection
// with a node, the stored results, the result requests, the geocentric
// correction, the position adjustment, the priority rule and the mapping of
// a hit back to the object or part hit.
#include "isect.h"

#include "CCallbackList.h"
#include "dbm.h"
#include "kspfmisc.h"
#include "object.h"
#include "observ.h"
#include "part.h"
#include "player.h"
#include "scene.h"

#include "lock.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "proc.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {
enum : uint32_t { kDirtyXform = 8 };
// A TRIPOD's means: one unit in the last place below the float nearest 1/3.
const float kThird = 0.3333333134651184f;

// The isector whose discriminator the toolkit is calling, in this process.
ksIsector *discIsect;

// The geocentric positions, made once.
ksPosition *gcsVolume, *gcsOrigin, *gcsDiff, *gcsResult;

// Fills a 4x4 matrix with the identity: i % 5 == 0 holds only for indices 0, 5, 10 and 15, the
// diagonal of a row-major 4x4.
void identity(float m[16])
{
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Builds a segment from a start point, a direction and a length, in that order, so the calls below
// read as a table of segments.
s_ksSeg seg(float px, float py, float pz, float dx, float dy, float dz, float len)
{
    return s_ksSeg{{px, py, pz}, {dx, dy, dz}, len};
}

// Tests the class id, so it is false for null as well as for any target that is not a scene.
bool isScene(const ksCommon *c)
{
    return c && c->getId() == KS_SCENE_CLASS;
}
} // namespace

// ---------------------------------------------------------------- results guard

void ksIsector::writeBegin()
{
    // Claims the results for one writer: the counter must be even, and the compare-exchange makes
    // it odd. A second writer fails the exchange while it is odd and backs off with a growing
    // step, as readers do.
    for (int step = 0;; step++) {
        uint32_t s = seq.load(std::memory_order_relaxed);
        if (!(s & 1u) && seq.compare_exchange_weak(s, s + 1, std::memory_order_acquire))
            break;
        plBackoff(step);
    }
    std::atomic_thread_fence(std::memory_order_release);
}

void ksIsector::writeEnd()
{
    // Makes the counter even again, one step past where it was. For example, 4 becomes 5 in
    // writeBegin and 6 here; a reader that saw 4 before reading and 6 after it reads again.
    seq.fetch_add(1, std::memory_order_release);
}

// Runs `read` until it saw results that no intersection changed under it.
// A writer that never finishes (its process died in the middle) is waited
// for a while only; then the results are taken as they are.
template <typename Read> void ksIsector::readResults(Read read) const
{
    // Bounded at 4000 passes. A pass only counts as good when the counter was even before the read
    // and unchanged after it.
    for (int step = 0; step < 4000; step++) {
        const uint32_t s = seq.load(std::memory_order_acquire);
        // An odd counter means a write is under way, so nothing is read in this pass.
        if (s & 1u) {
            plBackoff(step);
            continue;
        }
        read();
        std::atomic_thread_fence(std::memory_order_acquire);
        // The same even value before and after means no write began or ended during read(), so
        // what it copied is consistent.
        if (seq.load(std::memory_order_relaxed) == s)
            return;
    }
    // A last read with no check; the values may mix an old and a new intersection.
    read();
}

int ksIsector::getNumHits() const
{
    int n = 0;
    // hitCount is copied under the guard so it is never read in the middle of a write.
    readResults([&] { n = hitCount; });
    return n;
}

uint32_t ksIsector::getHitMask() const
{
    uint32_t m = 0;
    readResults([&] { m = hitMask; });
    return m;
}

// ---------------------------------------------------------------- geometry

int ksIsector::checkResults()
{
    // Reads the method back through getProp rather than the field, and passes a method-dependent
    // count to KSIS_ADD_RESULTS: 1 for Z and HAT, 3 for ZPR, TRIPOD and XYZPR, 49 for BUMP, 37 for
    // LOS. Any other method adds nothing.
    switch (_ksPropInt(getProp(KSIS_METHOD))) {
    case KSIS_Z:
    case KSIS_HAT: setProp(KSIS_ADD_RESULTS, 1.0f); break;
    case KSIS_ZPR:
    case KSIS_TRIPOD:
    case KSIS_XYZPR: setProp(KSIS_ADD_RESULTS, 3.0f); break;
    case KSIS_BUMP: setProp(KSIS_ADD_RESULTS, 49.0f); break;
    case KSIS_LOS: setProp(KSIS_ADD_RESULTS, 37.0f); break;
    default: break;
    }
    return 0;
}

void ksIsector::buildMethodSegs()
{
    // The segments live on the volume, so without one there is nothing to build.
    if (!volume)
        return;
    double x, y, z, h, p, r;
    volume->getPos(&x, &y, &z, &h, &p, &r);
    // On a flat database the volume is placed at height 0. The vertical segment starts at maxZ and
    // runs len = maxZ - minZ downwards, so it spans maxZ to minZ. For example, minZ -100 and maxZ
    // 1000 give a segment of length 1100 from 1000 down to -100.
    const double gz = flat_db ? 0.0 : z;
    const float len = maxZ - minZ;
    const s_ksSeg down = seg(0.0f, 0.0f, maxZ, 0.0f, 0.0f, -1.0f, len);
    switch (method) {
    case KSIS_Z:
    case KSIS_HAT:
        volume->setSeg(&down);
        // Z and HAT drop heading, pitch and roll so the segment stays vertical. ZPR, TRIPOD and
        // XYZPR keep the heading only.
        volume->setPos(x, y, gz, 0.0, 0.0, 0.0);
        break;
    case KSIS_ZPR:
        volume->setSeg(&down);
        volume->setPos(x, y, gz, h, 0.0, 0.0);
        break;
    case KSIS_TRIPOD: {
        // TRIPOD width and length are read from scratch.f[0] and f[1]. The feet sit at the two
        // rear corners (±w/2, -l/2) and one front point (0, l/2). For example, w 4 and l 6 give
        // (-2,-3), (2,-3) and (0,3).
        const float w2 = static_cast<float>(static_cast<double>(scratch.f[0]) / 2.0);
        const float l2 = static_cast<float>(static_cast<double>(scratch.f[1]) / 2.0);
        const s_ksSeg s[3] = {seg(-w2, -l2, maxZ, 0, 0, -1, len), seg(w2, -l2, maxZ, 0, 0, -1, len),
                              seg(0, l2, maxZ, 0, 0, -1, len)};
        volume->setSegs(s, 3);
        volume->setPos(x, y, gz, h, 0.0, 0.0);
        break;
    }
    case KSIS_BUMP: {
        const float w = scratch.f[0], l = scratch.f[1], ht = scratch.f[2];
        // BUMP has six segments from the volume origin: along -x and +x with the width, -y and +y
        // with the length, -z and +z with the height. The volume position is left alone here.
        const s_ksSeg s[6] = {seg(0, 0, 0, -1, 0, 0, w), seg(0, 0, 0, 1, 0, 0, w),  seg(0, 0, 0, 0, -1, 0, l),
                              seg(0, 0, 0, 0, 1, 0, l),  seg(0, 0, 0, 0, 0, -1, ht), seg(0, 0, 0, 0, 0, 1, ht)};
        volume->setSegs(s, 6);
        break;
    }
    case KSIS_LOS: {
        // LOS has one segment along the volume's +y axis, as long as scratch.f[0].
        const s_ksSeg s = seg(0, 0, 0, 0, 1, 0, scratch.f[0]);
        volume->setSeg(&s);
        break;
    }
    case KSIS_XYZPR:
        volume->setSeg(&down);
        // XYZPR keeps the real z even on a flat database, unlike the other vertical methods, which
        // use gz.
        volume->setPos(x, y, z, h, 0.0, 0.0);
        break;
    default: break;
    }
}

void ksIsector::posChanged()
{
    double x, y, z, h, p, r;
    // The isector's own position is mirrored onto its volume by method. The values later results
    // need are kept in scratch, a union read as floats or as doubles depending on the method.
    getPos(&x, &y, &z, &h, &p, &r);
    if (volume) {
        const double gz = flat_db ? 0.0 : z;
        switch (method) {
        case KSIS_Z: volume->setPos(x, y, gz); break;
        case KSIS_HAT:
            volume->setPos(x, y, gz);
            if (!flat_db) {
                // HAT keeps its full position as doubles: x and y only on a round earth, z always.
                // The 'Z' result and the geocentric correction measure the height above the hit
                // from these.
                scratch.d[0] = x;
                scratch.d[1] = y;
            }
            scratch.d[2] = z;
            break;
        case KSIS_ZPR:
            volume->setPos(x, y, gz);
            // ZPR and XYZPR keep the heading in scratch.f[0]. TRIPOD uses f[2], because f[0] and
            // f[1] hold its width and length.
            scratch.f[0] = static_cast<float>(h);
            break;
        case KSIS_TRIPOD:
            if (flat_db)
                volume->setPos(x, y, 0.0, h, 0.0, 0.0);
            else
                volume->setPos(x, y, z);
            scratch.f[2] = static_cast<float>(h);
            break;
        case KSIS_XYZPR:
            volume->setPos(x, y, z);
            scratch.f[0] = static_cast<float>(h);
            break;
        // Any other method copies the whole position to the volume.
        default: volume->setPos(&posValue()); break;
        }
        ksDbm *dbm = ksDbm::get(0);
        const bool vertical = method == KSIS_Z || method == KSIS_HAT || method == KSIS_ZPR || method == KSIS_XYZPR;
        // Only on a round earth with a database manager: each segment is re-aimed along the local
        // up vector from getENUVec. It starts maxZ along up and points along -up, so "down"
        // follows the earth. east, north and up are refreshed only here and are read later by
        // compute_pitch, compute_roll, compute_hat and adjustPos.
        if (!flat_db && dbm && (vertical || method == KSIS_TRIPOD)) {
            dbm->getENUVec(x, y, z, east, north, up);
            s_ksSeg s[KSVOL_MAX];
            int n = 0;
            volume->getSegs(s, &n);
            for (int i = 0; i < n; i++) {
                for (int k = 0; k < 3; k++) {
                    s[i].dir[k] = -up[k];
                    s[i].pos[k] = up[k] * maxZ;
                }
            }
            // Tripod feet are offset by half the width along east and half the length along north.
            // In this branch no heading turn is applied to them.
            if (method == KSIS_TRIPOD && n >= 3) {
                for (int k = 0; k < 3; k++) {
                    const float a = east[k] * (scratch.f[0] * 0.5f), b = north[k] * (scratch.f[1] * 0.5f);
                    s[0].pos[k] = maxZ * up[k] - a - b;
                    s[1].pos[k] = maxZ * up[k] + a - b;
                    s[2].pos[k] = maxZ * up[k] + b;
                }
            }
            volume->setSegs(s, n);
        }
    }
    // The base class is told last, after the volume already follows the new position.
    ksCPos::posChanged();
}

int ksIsector::computeSegs()
{
    if (!volume)
        return 0;
    // Segment volumes copy their segments into localSegs, clamped to 0..32. Empty-to-plane and
    // point types give 0 segments. Any other type keeps the previous segCount.
    const int t = _ksPropInt(volume->getProp(KSVOL_TYPE));
    if (t == KSVOL_SEGS || t == KSVOL_SEG) {
        int n = 0;
        volume->getSegs(localSegs, &n);
        segCount = n < 0 ? 0 : n > KSIS_MAX_SEGS ? KSIS_MAX_SEGS : n;
    } else if ((t >= KSVOL_EMPTY && t <= KSVOL_PLANE) || t == KSVOL_POINTS || t == KSVOL_POINT) {
        segCount = 0;
    }
    segSet.mode = mode;
    // Sets the low segCount bits, one per segment; for example, 3 segments give 0b111 = 7. 32 is
    // handled apart because shifting 1u by 32 is undefined.
    segSet.activeMask = segCount >= 32 ? ~0u : (1u << segCount) - 1u;
    return 0;
}

int ksIsector::xformSegs()
{
    if (segCount <= 0 || !volume)
        return 0;
    float x, y, z, h, p, r;
    // With resolve_to_gcs and a scene target, the volume's position is taken relative to the
    // scene's geocentric origin. The three positions are allocated on first use and kept.
    if (resolve_to_gcs && isScene(target)) {
        if (!gcsVolume) {
            gcsVolume = new ksPosition();
            gcsOrigin = new ksPosition();
            gcsDiff = new ksPosition();
        }
        volume->getPos(gcsVolume);
        static_cast<ksScene *>(target)->getGCSPos(gcsOrigin);
        ksSubPos(gcsDiff, gcsVolume, gcsOrigin);
        gcsDiff->get(&x, &y, &z, &h, &p, &r);
    } else {
        volume->getPos(&x, &y, &z, &h, &p, &r);
    }
    pfMatrix m;
    // The rotation comes from the volume's heading, pitch and roll, then the translation is
    // appended. Starts are moved as points (w = 1). Directions go through pfXformVec3, which
    // leaves out the translation. Lengths are copied unchanged.
    pfMakeEulerMat(m, h, p, r);
    pfPostTransMat(m, m, x, y, z);
    for (int i = 0; i < segCount; i++) {
        const s_ksSeg &l = localSegs[i];
        pfVec4 start, ws;
        start.set(l.pos[0], l.pos[1], l.pos[2], 1.0f);
        pfXformVec4(ws, start, m);
        pfVec3 dir, wd;
        dir.set(l.dir[0], l.dir[1], l.dir[2]);
        pfXformVec3(wd, dir, m);
        _pfSeg &w = segSet.segs[i];
        w.pos.set(ws[0], ws[1], ws[2]);
        w.dir = wd;
        w.length = l.length;
    }
    return 0;
}

// ---------------------------------------------------------------- intersection

int ksIsector::pfDiscCb(pfHit *hit)
{
    // The toolkit gives only the hit, so the isector comes from discIsect, the one isectWithNode
    // last set in this process. The user function receives the hit node's intersection traversal
    // mask, or 0 without a node. With no function, 0 is returned.
    ksIsector *is = discIsect;
    if (!is || !is->disc)
        return 0;
    pfNode *node = nullptr;
    pfQueryHit(hit, PFHQ_NODE, &node);
    const unsigned m = node ? pfGetNodeTravMask(node, PFTRAV_ISECT) : 0u;
    return is->disc(is, m, hit, is->discData);
}

int ksIsector::isectWithNode()
{
    // A disabled isector or one with no target stores zero hits under the guard, so readers see a
    // clean miss.
    if (!getEnabled() || !target) {
        writeBegin();
        hitCount = 0;
        hitMask = 0;
        writeEnd();
        return 0;
    }
    // Node intersection refuses volume-to-volume isectors and returns -1 without touching the
    // results.
    if (volToVol) {
        ksNotify(KS_NFY_WARN, 0, "ksIsectWithNode: Vol to Vol intersection required.");
        return -1;
    }
    void *node = nullptr;
    if (target->getId() == KS_OBJECT_CLASS)
        node = static_cast<ksObject *>(target)->getPf();
    else if (target->getId() == KS_SCENE_CLASS)
        node = static_cast<ksScene *>(target)->getPf();
    else
        ksNotify(KS_NFY_DEBUG, 0, "Node Intersection: Unknown target type %d", target->getId());
    if (!node)
        return 0;
    // The discriminator is installed only when one was added, and discIsect is pointed at this
    // isector for pfDiscCb.
    if (disc) {
        segSet.userData = this;
        segSet.discriminator = pfDiscCb;
        discIsect = this;
    } else {
        segSet.discriminator = nullptr;
    }
    // One hit list per segment; only the first hit of each list is used below.
    pfHit **hits[PFSEG_MAX_SEGS] = {};
    const int n = pfNodeIsectSegs(node, &segSet, hits);
    // The guard is taken only after the toolkit search, so readers wait just while results are
    // stored.
    writeBegin();
    if (n < 1) {
        hitCount = 0;
        hitMask = 0;
        writeEnd();
        // Miss and hit callbacks run after writeEnd, so a callback that reads results does not
        // wait on the guard.
        if (missFuncs)
            missFuncs->callAll(this);
        return 0;
    }
    // hitCount is the toolkit's return value, while hitMask is rebuilt from the segments that
    // report flags.
    hitCount = n;
    hitMask = 0;
    for (int i = 0; i < segCount && i < KSIS_MAX_SEGS; i++) {
        const pfHit *h = hits[i] ? hits[i][0] : nullptr;
        uint32_t f = 0;
        // A segment with no hit, a failed flag query or zero flags is skipped; its previous stored
        // results stay.
        if (!h || pfQueryHit(h, PFHQ_FLAGS, &f) < 0 || f == 0)
            continue;
        hitMask |= 1u << i;
        // Only when xformResults is set and the hit carries a matrix are the hit segment and point
        // mapped through that matrix. Otherwise they stay as the toolkit gave them.
        const bool carried = xformResults && (f & PFHF_XFORM);
        pfMatrix mat;
        if (f & PFHF_XFORM)
            pfQueryHit(h, PFHQ_XFORM, &mat);
        else
            mat.makeIdent();
        // The matrix is stored when it is asked for or when results are transformed; it is the
        // identity if the hit has none.
        if (xformResults || (resultsFlags & KSIS_R_MATRIX))
            memcpy(matrices[i], mat.mat, sizeof matrices[i]);
        _pfSeg hs;
        pfQueryHit(h, PFHQ_SEG, &hs);
        if (carried) {
            pfVec3 s = hs.pos, d = hs.dir;
            pfXformPt3(hs.pos, s, mat);
            pfXformVec3(hs.dir, d, mat);
        }
        if (resultsFlags & KSIS_R_POINT) {
            if ((f & PFHF_ON_PRIM) && (f & PFHF_POINT)) {
                pfVec3 pt;
                pfQueryHit(h, PFHQ_POINT, &pt);
                if (carried) {
                    pfVec3 local = pt;
                    pfXformPt3(pt, local, mat);
                }
                memcpy(points[i], pt.vec, sizeof points[i]);
            } else {
                // No point: the end of the hit segment.
                ksNotify(KS_NFY_DEBUG, 0, "Using SEGMENT-END as isector result.");
                // The fallback is the segment end, pos + dir * length. For example, (0,0,1000) +
                // (0,0,-1) * 1100 gives (0,0,-100).
                for (int k = 0; k < 3; k++)
                    points[i][k] = hs.pos[k] + hs.dir[k] * hs.length;
            }
        }
        if (resultsFlags & KSIS_R_NORMAL) {
            // The normal defaults to +z when the hit reports none.
            pfVec3 nv(0.0f, 0.0f, 1.0f);
            if (f & PFHF_NORMAL)
                pfQueryHit(h, PFHQ_NORMAL, &nv);
            memcpy(normals[i], nv.vec, sizeof normals[i]);
        }
        if (resultsFlags & KSIS_R_SEG) {
            memcpy(hitSegs[i].pos, hs.pos.vec, sizeof hitSegs[i].pos);
            memcpy(hitSegs[i].dir, hs.dir.vec, sizeof hitSegs[i].dir);
            hitSegs[i].length = hs.length;
        }
        pfGeoSet *gset = nullptr;
        pfQueryHit(h, PFHQ_GSET, &gset);
        if (resultsFlags & KSIS_R_CLASS)
            classes[i] = (gset ? pfGetGSetIsectMask(gset) : 0u) & segSet.isectMask;
        if (resultsFlags & (KSIS_R_NODE | KSIS_R_GSET)) {
            // Node, geoset, primitive, triangle and vertices are single fields, so the
            // highest-numbered hit segment overwrites the others.
            pfQueryHit(h, PFHQ_NODE, &lastNode);
            lastGSet = gset;
        }
        if (resultsFlags & KSIS_R_PRIM)
            pfQueryHit(h, PFHQ_PRIM, &lastPrim);
        if (resultsFlags & KSIS_R_TRI)
            pfQueryHit(h, PFHQ_TRI, &lastTri);
        if (resultsFlags & KSIS_R_VERTS)
            pfQueryHit(h, PFHQ_VERTS, lastVerts);
    }
    writeEnd();
    if (hitFuncs)
        hitFuncs->callAll(this);
    return 0;
}

// Volume targets are resolved to their volume, and nothing is tested: they
// never hit. Scenes and objects are the targets that find things.
int ksIsector::isectWithVol()
{
    // With no target, no volume or while disabled, the hits are cleared as in node intersection.
    if (!getEnabled() || !target || !volume) {
        writeBegin();
        hitCount = 0;
        hitMask = 0;
        writeEnd();
        return 0;
    }
    // Only volume-to-volume isectors get past here; others get -1.
    if (!volToVol) {
        ksNotify(KS_NFY_WARN, 0, "ksIsectWithVol: Vol. to Node intersection required");
        return -1;
    }
    // The target's volume is fetched and dropped; no test follows, so hitCount and hitMask are
    // left as they were.
    switch (target->getId()) {
    case KS_OBJECT_CLASS: (void)static_cast<ksObject *>(target)->getVol(); break;
    case KS_OBSERVER_CLASS: (void)static_cast<ksObserver *>(target)->getVol(); break;
    case KS_PLAYER_CLASS: (void)static_cast<ksPlayer *>(target)->getVol(); break;
    case KS_VOLUME_CLASS: break;
    default: ksNotify(KS_NFY_DEBUG, 0, "Volume Intersection: Bad target type %d", target->getId()); break;
    }
    return 0;
}

// ---------------------------------------------------------------- requests

int ksIsector::scanWhich(const char *request, int *pos)
{
    // For example, "%Z %P" from 0 returns 'Z' with *pos 2, then 'P' with *pos 5, then 0. A '%' as
    // the last character also ends the scan. The unsigned char cast keeps bytes above 127
    // positive.
    if (!request || !pos || *pos < 0)
        return 0;
    int i = *pos;
    while (request[i] && request[i] != '%')
        i++;
    if (!request[i] || !request[i + 1]) {
        *pos = i;
        return 0;
    }
    *pos = i + 2;
    return static_cast<unsigned char>(request[i + 1]);
}

// A digit run after '%': the segment it selects, 31 at most, read without
// overflow however long it is. *pos is past the run.
static int selectedSeg(const char *request, int first, int *pos)
{
    // Growth stops once the value passes 31, so it never exceeds 319. For example, "%12" gives 12,
    // and "%999" gives 9, then 99, and is held to 31.
    int v = first - '0';
    while (isdigit(static_cast<unsigned char>(request[*pos]))) {
        if (v <= 31)
            v = v * 10 + (request[*pos] - '0');
        (*pos)++;
    }
    return v > 31 ? 31 : v;
}

void ksIsector::resetSegResults(int s)
{
    // Stores the results of a miss: a zero point, a +z normal, a zero segment of length -1, an
    // identity matrix and class 0. adjustPos treats the length -1 as no hit for BUMP.
    points[s][0] = points[s][1] = points[s][2] = 0.0f;
    normals[s][0] = normals[s][1] = 0.0f;
    normals[s][2] = 1.0f;
    hitSegs[s] = s_ksSeg{{0, 0, 0}, {0, 0, 0}, -1.0f};
    identity(matrices[s]);
    classes[s] = 0;
}

// Selecting a segment that missed resets its stored results. That is a
// write, so it happens before the read of the request, under the guard.
void ksIsector::resetSelectedMisses(const char *request)
{
    int pos = 0;
    for (int c; (c = scanWhich(request, &pos)) != 0;) {
        if (!isdigit(c))
            continue;
        const int s = selectedSeg(request, c, &pos);
        // A quick check outside the guard. The mask is tested again under writeBegin because an
        // intersection may have hit that segment in between.
        if (getHitMask() & (1u << s))
            continue;
        writeBegin();
        if (!(hitMask & (1u << s)))
            resetSegResults(s);
        writeEnd();
    }
}

int ksIsector::compileResults(const char *request, float *out, int capacity)
{
    // With no hits the request yields 0 values and out is left untouched. The caller's readResults
    // provides the guard.
    if (hitCount <= 0 || !request)
        return 0;
    // s stays -1 until a digit selects a segment; the selection then holds for the rest of the
    // request. Until then, g reads segment 0.
    int n = 0, s = -1, pos = 0;
    bool full = false;
    // Values past the capacity are dropped and only noted in full, so n never exceeds capacity.
    auto put = [&](float v) {
        if (n < capacity)
            out[n++] = v;
        else
            full = true;
    };
    auto putN = [&](const float *v, int k) {
        for (int i = 0; i < k; i++)
            put(v[i]);
    };
    float vh = 0, vp = 0, vr = 0;
    // The volume's heading, pitch and roll are used for H, P and R when no method-specific value
    // applies.
    if (volume) {
        float vx, vy, vz;
        volume->getPos(&vx, &vy, &vz, &vh, &vp, &vr);
    }
    // The tripod normal is that of the plane through the three feet's hit points.
    auto tripodNormal = [&](float nv[3]) {
        _pfPlane plane;
        pfVec3 a, b, c;
        a.set(points[0][0], points[0][1], points[0][2]);
        b.set(points[1][0], points[1][1], points[1][2]);
        c.set(points[2][0], points[2][1], points[2][2]);
        pfMakePtsPlane(&plane, a, b, c);
        memcpy(nv, plane.normal.vec, 3 * sizeof(float));
    };
    auto mean = [&](int k) { return (points[0][k] + points[1][k] + points[2][k]) * kThird; };
    const bool tripod = method == KSIS_TRIPOD;
    const bool zpr = method == KSIS_ZPR || method == KSIS_XYZPR;
    for (int c; (c = scanWhich(request, &pos)) != 0;) {
        if (isdigit(c)) {
            s = selectedSeg(request, c, &pos);
            continue;
        }
        const int g = s < 0 ? 0 : s;
        switch (c) {
        case 'C': put(static_cast<float>(classes[g])); break;
        case 'H': put(zpr ? scratch.f[0] : tripod ? scratch.f[2] : vh); break;
        case 'I': putN(points[g], 3); break;
        case 'J': put(static_cast<float>(lastPrim)); break;
        case 'K': put(static_cast<float>(lastTri)); break;
        case 'L': put(hitSegs[g].length); break;
        case 'M': putN(matrices[g], 16); break;
        case 'N':
            // A selected segment gives its own stored normal; a tripod with no selection gives the
            // plane normal.
            if (s < 0 && tripod) {
                float nv[3];
                tripodNormal(nv);
                putN(nv, 3);
            } else {
                putN(normals[g], 3);
            }
            break;
        case 'P':
        case 'R': {
            const bool pitch = c == 'P';
            float v = pitch ? vp : vr;
            // Pitch and roll come from the ground normal only when no segment is selected and the
            // method is TRIPOD, ZPR or XYZPR; otherwise the volume's own value is used.
            if (s < 0 && (tripod || zpr)) {
                float nv[3];
                if (tripod)
                    tripodNormal(nv);
                else
                    memcpy(nv, normals[0], sizeof nv);
                const float hd = tripod ? scratch.f[2] : scratch.f[0];
                v = pitch ? compute_pitch(hd, nv) : compute_roll(hd, nv);
            }
            put(v);
            break;
        }
        case 'S':
            putN(hitSegs[g].pos, 3);
            putN(hitSegs[g].dir, 3);
            put(hitSegs[g].length);
            break;
        case 'V': putN(&lastVerts[0][0], 9); break;
        case 'X':
        case 'Y': {
            const int k = c == 'X' ? 0 : 1;
            put(s < 0 && tripod ? mean(k) : points[g][k]);
            break;
        }
        case 'Z':
            // HAT on a flat database gives the stored z minus the hit z; for example, 120 - 20 =
            // 100. On a round earth without resolve_to_gcs it uses compute_hat. With
            // resolve_to_gcs it puts 0, which correctGCS then replaces.
            if (s >= 0)
                put(points[s][2]);
            else if (method == KSIS_HAT && flat_db)
                put(static_cast<float>(scratch.d[2] - static_cast<double>(points[0][2])));
            else if (method == KSIS_HAT && !resolve_to_gcs)
                put(static_cast<float>(
                    compute_hat(scratch.d[0], scratch.d[1], scratch.d[2], points[0][0], points[0][1], points[0][2])));
            else if (method == KSIS_HAT)
                put(0.0f);
            else if (tripod)
                put(mean(2));
            else
                put(points[0][2]);
            break;
        // An unknown letter adds no value, and correctGCS skips it the same way, so the offsets
        // stay aligned.
        default: ksNotify(KS_NFY_WARN, 0, "Get Isect Result:  Unknown opt '%c' ASCII code %d\n", c, c); break;
        }
    }
    if (full)
        ksNotify(KS_NFY_WARN, 0, "Get Isect Result: request asks for more than %d values; the rest are left out",
                 capacity);
    return n;
}

int ksIsector::gather(const char *request, float *buf)
{
    if (!request)
        return 0;
    // Resetting missed segments is a write, so it runs before readResults starts its passes.
    resetSelectedMisses(request);
    // Warnings of a request are given once, by the read that counts.
    int n = 0;
    // After the first pass the notify level is raised to fatal and restored after each pass, so a
    // retried read does not repeat warnings.
    const int level = ksGetNotifyLevel();
    bool first = true;
    readResults([&] {
        if (!first)
            ksNotifyLevel(KS_NFY_FATAL);
        n = compileResults(request, buf, KSIS_MAX_RESULTS);
        ksNotifyLevel(level);
        first = false;
    });
    return n;
}

void ksIsector::correctGCS(const char *request, double *out, int n)
{
    // The scene's geocentric origin is added to the positional values. The walk repeats
    // compileResults' per-letter counts in k to find where each value sits in out.
    if (!gcsResult)
        gcsResult = new ksPosition();
    static_cast<ksScene *>(target)->getGCSPos(gcsResult);
    double x, y, z, h, p, r;
    gcsResult->get(&x, &y, &z, &h, &p, &r);
    float p0[3];
    // Hit point 0 is copied under the guard for the HAT height below.
    readResults([&] { memcpy(p0, points[0], sizeof p0); });
    int k = 0, pos = 0;
    auto add = [&](int i, double v) {
        if (k + i < n)
            out[k + i] = static_cast<float>(out[k + i] + v);
    };
    for (int c; (c = scanWhich(request, &pos)) != 0;) {
        switch (c) {
        case 'C':
        case 'J':
        case 'K':
        case 'L': k += 1; break;
        case 'M': k += 16; break;
        case 'N': k += 3; break;
        case 'S': k += 7; break;
        // H, P and R get the origin's heading, pitch and roll added. I, V, X, Y and non-HAT Z get
        // its x, y and z added.
        case 'H': add(0, h), k += 1; break;
        case 'P': add(0, p), k += 1; break;
        case 'R': add(0, r), k += 1; break;
        case 'I':
            add(0, x), add(1, y), add(2, z);
            k += 3;
            break;
        case 'V':
            for (int v = 0; v < 3; v++)
                add(3 * v, x), add(3 * v + 1, y), add(3 * v + 2, z);
            k += 9;
            break;
        case 'X': add(0, x), k += 1; break;
        case 'Y': add(0, y), k += 1; break;
        case 'Z':
            if (method == KSIS_HAT) {
                // HAT's height is recomputed with the stored position moved into the origin's
                // frame and measured against hit point 0.
                if (k < n)
                    out[k] = static_cast<float>(
                        compute_hat(scratch.d[0] - x, scratch.d[1] - y, scratch.d[2] - z, p0[0], p0[1], p0[2]));
            } else {
                add(0, z);
            }
            k += 1;
            break;
        default:
            if (isdigit(c))
                selectedSeg(request, c, &pos);
            break;
        }
    }
    // A mismatch is reported only when the buffer did not fill; a full buffer always cuts k short
    // of the count.
    if (k != n && n < KSIS_MAX_RESULTS)
        ksNotify(KS_NFY_WARN, 0, "Internal Consistency Error in Resolving GCS Positions from Results buffer");
}

int ksIsector::getResult(const char *request, double *out)
{
    // Values are gathered as floats and widened, so the geocentric correction adds to doubles.
    float buf[KSIS_MAX_RESULTS];
    const int n = gather(request, buf);
    // Zero values return before out is touched or any correction is made.
    if (n <= 0)
        return n;
    for (int i = 0; i < n; i++)
        out[i] = buf[i];
    if (resolve_to_gcs && isScene(target))
        correctGCS(request, out, n);
    return n;
}

int ksIsector::getResult(const char *request, float *out)
{
    double buf[KSIS_MAX_RESULTS];
    // The float form goes through the double form, so it gets the geocentric correction too, then
    // narrows each value.
    const int n = getResult(request, buf);
    for (int i = 0; i < n; i++)
        out[i] = static_cast<float>(buf[i]);
    return n;
}

// ---------------------------------------------------------------- pitch, roll, height

float ksIsector::compute_pitch(float heading, const float n[3]) const
{
    float s, c;
    // The normal is projected on the heading's forward direction (-sin h, cos h) and clamped to
    // [-1, 1] for the arccosine. For example, heading 0 and n = (0, 0.5, 0.866) give d 0.5, acos
    // 60 and pitch -30. A level normal gives 0. If up points down, the sign flips.
    pfSinCos(heading, &s, &c);
    float d = -s * n[0] + c * n[1];
    d = d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : d;
    return up[2] >= 0.0f ? pfArcCos(d) - 90.0f : 90.0f - pfArcCos(d);
}

float ksIsector::compute_roll(float heading, const float n[3]) const
{
    float s, c;
    // The normal is projected on the right direction (cos h, sin h). For example, heading 0 and n
    // = (0.5, 0, 0.866) give d 0.5, acos 60 and roll 30.
    pfSinCos(heading, &s, &c);
    float d = c * n[0] + s * n[1];
    d = d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : d;
    return up[2] >= 0.0f ? 90.0f - pfArcCos(d) : pfArcCos(d) + 90.0f;
}

double ksIsector::compute_hat(double px, double py, double pz, double hx, double hy, double hz) const
{
    const double p[3] = {px, py, pz}, hp[3] = {hx, hy, hz};
    // The axis where up is largest is used, and the difference along it is divided by that
    // component of up. For example, with up (0,0,1) it is just pz - hz. On ties y wins over x, and
    // z must be strictly larger to win.
    int k = std::fabs(up[0]) > std::fabs(up[1]) ? 0 : 1;
    if (std::fabs(up[2]) > std::fabs(up[k]))
        k = 2;
    return (p[k] - hp[k]) / up[k];
}

// ---------------------------------------------------------------- adjustment

int ksIsector::adjustPos(ksPosition *pos)
{
    if (!pos)
        return -1;
    double x, y, z, h, p, r;
    pos->get(&x, &y, &z, &h, &p, &r);
    // The hit count is read once; a count that does not fit the method returns -1 and leaves pos
    // as it was.
    const int n = getNumHits();
    const double zoff = zOffset;
    auto lifted = [&](const double *I, double ph, double pp, double pr) {
        // On a round earth the hit point is lifted zOffset along the local up vector.
        pos->set(I[0] + up[0] * zoff, I[1] + up[1] * zoff, I[2] + up[2] * zoff, ph, pp, pr);
    };
    switch (method) {
    case KSIS_Z:
        if (n != 1)
            return -1;
        if (flat_db) {
            float v;
            if (getResult("%Z", &v) == 1)
                pos->set(x, y, v + zoff, h, p, r);
        } else {
            double I[3];
            if (getResult("%I", I) == 3)
                lifted(I, h, p, r);
        }
        return 0;
    // HAT only reports whether it hit; pos is never moved.
    case KSIS_HAT: return n == 1 ? 0 : -1;
    case KSIS_ZPR:
    case KSIS_TRIPOD:
        // ZPR needs 1 hit and TRIPOD needs 3. On a round earth "%I" takes the first foot's point,
        // not the mean of the three.
        if (n != (method == KSIS_ZPR ? 1 : 3))
            return -1;
        if (flat_db) {
            float v[3];
            if (getResult("%Z %P %R", v) == 3)
                pos->set(x, y, v[0] + zoff, h, static_cast<double>(v[1]), static_cast<double>(v[2]));
        } else {
            double v[5];
            if (getResult("%I %P %R", v) == 5)
                lifted(v, h, v[3], v[4]);
        }
        return 0;
    case KSIS_BUMP: {
        if (n < 1)
            return -1;
        double v[24];
        // Each segment gives L then I, four values, so v[0], v[4] and so on are lengths. A missed
        // segment was reset to length -1, so any positive length means a bump. pos is never moved.
        const int got = getResult("%0 %L %I %1 %L %I %2 %L %I %3 %L %I %4 %L %I %5 %L %I", v);
        for (int i = 0; i < got; i += 4)
            if (v[i] > 0.0)
                return 0;
        return -1;
    }
    case KSIS_XYZPR: {
        if (n != 1)
            return -1;
        double v[5];
        if (getResult("%I %P %R", v) == 5)
            lifted(v, h, v[3], v[4]);
        return 0;
    }
    default: return 0;
    }
}

int ksIsector::priority() const
{
    // A higher value wins in processIsectList. VOLUME and BUMP give -1 and are never chosen, since
    // a candidate must beat -1.
    switch (method) {
    case KSIS_Z: return 60;
    case KSIS_HAT: return 70;
    case KSIS_ZPR: return 80;
    case KSIS_TRIPOD: return 90;
    case KSIS_LOS: return 50;
    case KSIS_XYZPR: return 100;
    default: return -1;
    }
}

int ksIsector::processIsectList(ksList *isectors, ksPosition *pos)
{
    if (!isectors || !pos)
        return -1;
    ksIsector *chosen = nullptr;
    int best = -1;
    // With the strict comparison, the first of equal priority wins.
    for (int i = 0; i < isectors->getNum(); i++) {
        auto *is = static_cast<ksIsector *>((*isectors)[i]);
        if (is && is->getEnabled() && is->priority() > best) {
            best = is->priority();
            chosen = is;
        }
    }
    if (!chosen)
        return 0;
    // The chosen isector runs first and corrects pos. The others are then placed at the corrected
    // pos; they are not checked for being enabled.
    chosen->setPos(pos);
    chosen->update();
    chosen->adjustPos(pos);
    for (int i = 0; i < isectors->getNum(); i++) {
        auto *is = static_cast<ksIsector *>((*isectors)[i]);
        if (!is || is == chosen)
            continue;
        is->setPos(pos);
        is->update();
    }
    // Returns the chosen method, or 0 when no enabled isector has a positive priority.
    return chosen->method;
}

// ---------------------------------------------------------------- hit objects

void *ksIsector::getHitObj(int which)
{
    int count = 0;
    uint32_t mask = 0;
    pfNode *node = nullptr;
    pfGeoSet *gset = nullptr;
    float hit[3] = {0, 0, 0};
    // One snapshot under the guard. The hit point is that of the lowest hit segment, or point 0
    // when the mask is empty.
    readResults([&] {
        count = hitCount;
        mask = hitMask;
        node = lastNode;
        gset = lastGSet;
        int f = 0;
        while (f < KSIS_MAX_SEGS && !(mask & (1u << f)))
            f++;
        memcpy(hit, points[f < KSIS_MAX_SEGS ? f : 0], sizeof hit);
    });
    if (count <= 0)
        return nullptr;
    switch (which) {
    // Node and geoset are returned without checking the results flags.
    case KSIS_HIT_NODE: return node;
    case KSIS_HIT_GSET: return gset;
    case KSIS_HIT_OBJ:
    case KSIS_HIT_PART: break;
    default: ksNotify(KS_NFY_WARN, 0, "ksGetIsectHitObj: Invalid selection"); return nullptr;
    }
    // Objects and parts need the node stored, which requires the node or geoset results flag.
    if (!(resultsFlags & (KSIS_R_NODE | KSIS_R_GSET)) || !node)
        return nullptr;
    ksList *owners = _ksOwnerList(node);
    if (!owners)
        return nullptr;
    // An entry counts when its object is the target itself or is held by
    // the target scene.
    auto belongs = [&](ksObject *o) {
        if (!o || !target)
            return false;
        if (static_cast<ksCommon *>(o) == target)
            return true;
        ksList *scenes = o->getScenes();
        return isScene(target) && scenes && scenes->getIndex(target) >= 0;
    };
    void *best = nullptr;
    float bestD = FLT_MAX;
    const int n = owners->getNum();
    for (int i = 0; i < n; i++) {
        void *e = (*owners)[i];
        ksObject *obj = nullptr;
        ksPart *part = nullptr;
        // Object entries leave part null, so asking for a part through them gives null.
        switch (ksGetType(e)) {
        case KS_PART_CLASS:
            part = static_cast<ksPart *>(e);
            obj = part->getObj();
            break;
        case KS_OBJECT_CLASS: obj = static_cast<ksObject *>(e); break;
        default: continue;
        }
        if (!belongs(obj))
            continue;
        void *answer = which == KSIS_HIT_OBJ ? static_cast<void *>(obj) : static_cast<void *>(part);
        // A single owner that belongs is returned at once, without a bounding sphere.
        if (n == 1)
            return answer;
        _pfSphere sph{};
        if (!obj->getPf() || pfGetNodeBSphere(obj->getPf(), &sph) < 0)
            continue;
        float d = 0.0f;
        // Squared distances are compared, so the owner whose bounding sphere centre is nearest the
        // hit point wins. Owners without a node or sphere are skipped.
        for (int k = 0; k < 3; k++)
            d += (sph.center[k] - hit[k]) * (sph.center[k] - hit[k]);
        if (d < bestD) {
            bestD = d;
            best = answer;
        }
    }
    return best;
}
