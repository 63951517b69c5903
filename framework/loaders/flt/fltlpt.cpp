// Light faces become light-point nodes, one light per vertex and per
// replication; axial-billboard geometry sets go three to a billboard node,
// each turned about the middle of its base.
#include "fltint.h"

#include "ksbase.h"

#include "billboard.h"
#include "lpoint.h"
#include "pfscene.h"
#include "prmem.h"
#include "prgeoset.h"

#include <cmath>

namespace {

// Lights of one node: a hostile replication count must not exhaust memory.
const long kMaxLights = 1L << 16;

// The replicate and matrix count only together: reps is the replicate count when both records are
// present and long enough.
struct Ancillary {
    mgRec matrix, replicate, vector;
    int reps; // replications that apply: 0 without a usable replicate
};

// Reads the records after the face. report is set only in the counting pass, so a replicate
// without a matrix is warned about once per face.
Ancillary ancillaryOf(const mgPoly *p, bool report)
{
    Ancillary a;
    mgRec comment;
    _mgCheckNext(mgRecAt(p->face), &comment, &a.matrix, &a.replicate, &a.vector);
    a.reps = 0;
    if (a.replicate.p && a.replicate.has(4, 2)) {
        if (a.matrix.p && a.matrix.has(4, 64)) {
            const int n = static_cast<int16_t>(plGetBE16(a.replicate.p + 4));
            // A zero or negative count gives no replications.
            a.reps = n > 0 ? n : 0;
        } else if (report) {
            ksNotify(KS_NFY_WARN, 0, "Replicate without a matrix after polygon \"%s\": ignored",
                     mgFaceId(p->face).c_str());
        }
    }
    return a;
}

} // namespace

int _mgMakeLightPoints(pfNode *parent, mgPoly *first)
{
    if (!parent || !first)
        return -1;
    long count = 0;
    // Each vertex makes one light plus one per replication: 4 vertices with 2 replications give
    // 12. Every filling loop below stops at n, so a clamped count simply leaves the rest out.
    for (mgPoly *p = first; p; p = p->next)
        count += static_cast<long>(p->numVerts) * (ancillaryOf(p, true).reps + 1);
    if (count > kMaxLights) {
        ksNotify(KS_NFY_WARN, 0, "Too many light points at polygon \"%s\": the rest are left out",
                 mgFaceId(first->face).c_str());
        count = kMaxLights;
    }
    const int n = static_cast<int>(count);
    ksNotify(KS_NFY_DEBUG, 0, "counted %d light points", n);
    if (n == 0)
        return -1;
    const uint8_t *head = first->face;
    // Draw type 8 gives kind 0, which keeps the default direction and shape; types 9 and 10 give
    // kinds 1 and 2, which are pointed by the vector record of the first face.
    const int kind = mgFaceDraw(head) - 8;
    float azim = 0, elev = 0;
    if (kind > 0) {
        const Ancillary a = ancillaryOf(first, false);
        if (a.vector.p && a.vector.has(4, 12)) {
            const float i = plGetBEFloat(a.vector.p + 4), j = plGetBEFloat(a.vector.p + 8),
                        k = plGetBEFloat(a.vector.p + 12);
            const float h = std::sqrt(i * i + j * j);
            // Azimuth is measured from +y toward +x and elevation from the horizontal, both in
            // degrees: the vector (1, 0, 0) gives 90 and 0.
            azim = static_cast<float>(std::atan2(i, j) * 57.29577951308232);
            elev = static_cast<float>(std::atan2(k, h) * 57.29577951308232);
        } else {
            ksNotify(KS_NFY_WARN, 0, "Directional light \"%s\" has no vector record: it points along +y",
                     mgFaceId(head).c_str());
        }
    }
    const int col = mgFaceU16(head, MGF_COLOR), alt = mgFaceU16(head, MGF_ALTCOLOR);
    int nodes = 1;
    // Kind 2 makes a second node only when the alternate colour differs from the primary and is
    // not 0xFFFF.
    if (kind == 2 && alt != col) {
        if (alt == 0xFFFF)
            ksNotify(KS_NFY_WARN, 0, "Bidirectional light has invalid secondary color");
        else
            nodes = 2;
    }
    for (int side = 0; side < nodes; side++) {
        pfLightPoint *lp = pfNewLPoint(n);
        _mgNodeName(lp, mgRecAt(first->face));
        pfLPointSize(lp, 2.0f);
        pfLPointFogScale(lp, 1.0f, 1.0f);
        if (kind > 0) {
            for (int i = 0; i < n; i++)
                pfLPointPos(lp, i, pfVec3(1, 1, 1));
            // With two nodes each is unidirectional, and the second faces the opposite way:
            // azimuth turned 180 degrees and elevation negated.
            if (nodes == 2) {
                if (side == 0)
                    pfLPointRot(lp, azim, elev, 0);
                else
                    pfLPointRot(lp, azim + 180.0f, -elev, 0);
                pfLPointShape(lp, PFLP_UNIDIRECTIONAL, 120.0f, 120.0f, 4.0f);
            } else {
                pfLPointRot(lp, azim, elev, 0);
                pfLPointShape(lp, kind, 120.0f, 120.0f, 4.0f);
            }
        }
        int i = 0;
        for (mgPoly *p = first; p && i < n; p = p->next) {
            float rgba[4] = {1, 1, 1, 1};
            // The second node takes its colours from the alternate colour field.
            _mgConvColor(rgba, mgFaceU16(p->face, side == 0 ? MGF_COLOR : MGF_ALTCOLOR));
            const pfVec4 c(rgba[0], rgba[1], rgba[2], rgba[3]);
            const Ancillary a = ancillaryOf(p, false);
            pfMatrix m;
            if (a.reps)
                _mgReadMatrix(a.matrix, m);
            for (mgVtxLink *l = p->first; l && i < n; l = l->next) {
                pfLPointPos(lp, i, pfVec3(l->vtx->x, l->vtx->y, l->vtx->z));
                pfLPointColor(lp, i++, c);
                mgst->nLPoints++;
                pfMatrix t;
                pfMakeTransMat(t, l->vtx->x, l->vtx->y, l->vtx->z);
                // Each replication multiplies the previous translation by the matrix again, so
                // replication r is the vertex moved by the matrix r times; the position is read
                // from the translation row.
                for (int r = 0; r < a.reps && i < n; r++) {
                    pfMatrix tm;
                    pfMultMat(tm, t, m);
                    t = tm;
                    pfLPointPos(lp, i, pfVec3(t.mat[3][0], t.mat[3][1], t.mat[3][2]));
                    pfLPointColor(lp, i++, c);
                    mgst->nLPoints++;
                }
            }
        }
        pfAddChild(static_cast<pfGroup *>(parent), lp);
    }
    return 0;
}

int _mgMakeBboard(mgGeodeRec *rec, pfGeoSet *g, int index)
{
    // A new billboard is made and attached to the record's parent at index 0, or when none is
    // current; mgst->bboard keeps it for indices 1 and 2.
    if (index == 0 || !mgst->bboard) {
        pfBillboard *bb = pfNewBboard();
        pfAddChild(static_cast<pfGroup *>(rec->parent), bb);
        mgst->bboard = bb;
        mgst->nBboards++;
    }
    pfBillboard *bb = static_cast<pfBillboard *>(mgst->bboard);
    void *list = nullptr;
    unsigned short *idx = nullptr;
    pfGetGSetAttrLists(g, PFGS_COORD3, &list, &idx);
    float *c = static_cast<float *>(list);
    int total = 0;
    const int *len = pfGetGSetPrimLengths(g);
    for (int s = 0; len && s < pfGetGSetNumPrims(g); s++)
        total += len[s];
    // lo tracks all three axes and hi only x and y, so base is the middle of the x and y extent at
    // the lowest z: x in [-1, 3], y in [0, 2] and z in [5, 9] give (1, 1, 5).
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[2] = {-3.4028235e38f, -3.4028235e38f};
    for (int i = 0; c && i < total; i++) {
        for (int k = 0; k < 3; k++)
            lo[k] = std::fmin(lo[k], c[3 * i + k]);
        for (int k = 0; k < 2; k++)
            hi[k] = std::fmax(hi[k], c[3 * i + k]);
    }
    const pfVec3 base((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2]);
    // Coordinates are shifted so base sits at the origin and the set turns about it; pfBboardPos
    // puts it back in place.
    for (int i = 0; c && i < total; i++)
        for (int k = 0; k < 3; k++)
            c[3 * i + k] -= base[k];
    pfAddGSet(bb, g);
    pfBboardPos(bb, index, base);
    return 0;
}
