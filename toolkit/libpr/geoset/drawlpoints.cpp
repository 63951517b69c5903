// The LIGHT_POINTS row, reached from the point routines once the current
// light-point state has filled the per-point sizes and alpha factors:
// points go out in runs that share one size, their colours faded by their
// factors when the fade bit is set.
#include "drawgen.h"
#include "lpstate.h"
#include "prlpstate.h"

#include <cmath>

namespace {

// Colours faded by the alpha factor of the point they go with. The factor
// cursor moves with the colour cursor; the overall colour takes the first
// point's factor, and goes out as stored when the set has no points (there
// is no factor to read then).
class FadedColours {
public:
    FadedColours(const float *factors, const float *back, bool havePoints)
        : factor_(factors), back_(back), havePoints_(havePoints)
    {
    }
    void overall(const float *c) const
    {
        if (havePoints_)
            send(c, factor_[0]);
        else
            glColor4fv(c);
    }
    void each(const float *c) const { send(c, *factor_); }
    void step(int k) { factor_ += k; }

private:
    void send(const float *c, float f) const
    {
        const float rgba[4] = {f >= 0.0f ? c[0] : back_[0], f >= 0.0f ? c[1] : back_[1],
                               f >= 0.0f ? c[2] : back_[2], f >= 0.0f ? c[3] * f : back_[3] * -f};
        glColor4fv(rgba);
    }

    const float *factor_;
    const float *back_;
    bool havePoints_;
};

struct LightPointsRow : pfdraw::Row {
    // The fade is chosen once per draw: the walk it drives tests nothing
    // per point for it.
    template <int Slot, class Go> static void withColours(const pfGeoSet &g, Go &&go)
    {
        if constexpr (pfdraw::colorBind(Slot) != pfdraw::OFF) {
            const pfLPointState *lps = pfGetCurLPState();
            if (lps && (lps->flags & PFLPFLAG_FACTORS) && _pfLPointAlphaFactors) {
                go(FadedColours(_pfLPointAlphaFactors, lps->backColor.vec, g.numPrims > 0));
                return;
            }
        }
        go(pfdraw::Colours{});
    }

    template <class E> static void point(E &e)
    {
        e.prim();
        e.vertex(0);
        e.advance(1);
    }

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        const pfLPointState *lps = pfGetCurLPState();
        const float *size = _pfLPointSizes;
        int n = g.numPrims;
        if (lps && lps->sizeMode && size) {
            if (n <= 0)
                return;
            const float t = lps->sizeDiff;
            // The first point opens the first run, so the loop only tests
            // whether a point leaves the run it is in.
            float run = *size++;
            if (run > 0.0f)
                glPointSize(run);
            glBegin(GL_POINTS);
            point(e);
            for (n--; n > 0; n--) {
                const float s = *size++;
                if (std::fabs(s - run) > t) {
                    glEnd();
                    if (s > 0.0f)
                        glPointSize(s);
                    glBegin(GL_POINTS);
                    run = s;
                }
                point(e);
            }
            glEnd();
            return;
        }
        if (g.pntSize > 0.0f)
            glPointSize(g.pntSize);
        glBegin(GL_POINTS);
        for (; n > 0; n--)
            point(e);
        glEnd();
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowLightPoints = pfdraw::makeRow<LightPointsRow>();
