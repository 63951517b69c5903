// The POINTS row: one GL_POINTS run around the whole set, one vertex per
// primitive, so the point number is both the primitive and the vertex
// position. Under an enabled light-point state the set may go to the
// LIGHT_POINTS routine of the same slot instead.
#include "drawgen.h"
#include "lpstate.h"

namespace {

struct PointsRow : pfdraw::Row {
    static constexpr pfdraw::Arrays arrays = pfdraw::Arrays::Fixed;
    static constexpr GLenum arrayMode = GL_POINTS;
    static constexpr int arrayVerts = 1;
    static constexpr pfdraw::Width width = pfdraw::Width::Point;

    template <int Slot>
    static bool divert(pfGeoSet *g, const char *coords, const char *normals, const char *colors,
                       const char *texCoords)
    {
        const pfGeoState *gs = pfCurGState;
        pfLPointState *lps = gs->lpState;
        if (!lps || !gs->enLPointState)
            return false;
        constexpr bool indexed = pfdraw::indexed(Slot);
        constexpr int nbind = pfdraw::normalBind(Slot);
        // The light-point pass reads the arrays this routine was given, which
        // the generic path may have resolved or replaced.
        const _pfLPointGeom set = {
            g->numPrims,
            reinterpret_cast<const pfVec3 *>(coords),
            indexed ? g->coordIndex : nullptr,
            nbind ? reinterpret_cast<const pfVec3 *>(normals) : nullptr,
            indexed && nbind ? g->normalIndex : nullptr,
            nbind,
        };
        if (lps->pr_pre(&set, &_pfLPointSizes, &_pfLPointAlphaFactors)) {
            _pfGSetLPointDrawFuncs[Slot](g, coords, normals, colors, texCoords);
            lps->pr_post(&set);
            return true;
        }
        lps->pr_post(&set);
        return false;
    }

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        glBegin(GL_POINTS);
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            e.vertex(0);
            e.advance(1);
        }
        glEnd();
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowPoints = pfdraw::makeRow<PointsRow>();
