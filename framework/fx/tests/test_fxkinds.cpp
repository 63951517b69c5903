// The tracer, smoke, fire, debris and rotor blade: what each builds and
// how each update moves, colours and culls it.
#include <gtest/gtest.h>

#include "fxtest.h"

#include "fxTracer.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "volume.h"

#include <cmath>

using namespace fxtest;

namespace {

class FxKinds : public ::testing::Test {
protected:
    void TearDown() override { deleteAllFx(); }
};

std::vector<float> attr(pfGeoSet *gs, int which, size_t n)
{
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(gs, which, &list, &index);
    auto *f = static_cast<const float *>(list);
    return std::vector<float>(f, f + n);
}

std::vector<int> elemTypes(ksDispList *dl)
{
    std::vector<int> types;
    for (int i = 0; i < dl->getNumElem(); i++) {
        int t;
        dl->getElem(i, &t);
        types.push_back(t);
    }
    return types;
}

float cullRadius(ksFxShape *fx)
{
    s_ksSphere s;
    EXPECT_EQ(ksGetVolSphere(fx->getCullVol(), &s), 0);
    return s.radius;
}

TEST_F(FxKinds, TracerRefreshesItsPointOnlyWhenChanged)
{
    auto *fx = static_cast<ksFxTracer *>(ksNewFx(KSFX_TRACER));
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->getDList()->getName(), "Tracer DispList");
    EXPECT_EQ(elemTypes(fx->getDList()), (std::vector<int>{KSDL_GEOSETREF}));
    EXPECT_EQ(fx->getCullVol(), nullptr);
    EXPECT_EQ(ksGetProp(fx, KSFX_DURATION), -1.0f);
    EXPECT_EQ(ksGetProp(fx, KSFX_XFORMDLIST), 1.0f);
    pfGeoSet *gs = fx->getGSet();
    EXPECT_EQ(pfGetGSetPrimType(gs), PFGS_POINTS);
    // Nothing written before the first update.
    EXPECT_EQ(attr(gs, PFGS_COLOR4, 4), (std::vector<float>{0, 0, 0, 0}));
    fx->update();
    EXPECT_EQ(attr(gs, PFGS_COLOR4, 4), (std::vector<float>{1, 1, 0, 1}));
    EXPECT_EQ(pfGetGSetPntSize(gs), 1.0f);
    EXPECT_FALSE(fx->isDirty());

    const struct {
        const char *what;
        void (*change)(ksFx *);
        std::vector<float> color;
        float size;
    } cases[] = {
        {"scale", [](ksFx *f) { ksFxScale(f, 0.5f, 3, 2); }, {1, 1, 0, 1}, 3.0f},
        {"colour", [](ksFx *f) { ksFxColor(f, 0, 1, 0); }, {0, 1, 0, 1}, 3.0f},
        {"alpha alone", [](ksFx *f) { ksProp(f, KSFX_ALPHA, 0.25f); }, {0, 1, 0, 0.25f}, 3.0f},
        {"a texture", [](ksFx *f) { ksFxTexFile(f, "tracer.rgb"); }, {0, 1, 0, 0.25f}, 3.0f},
    };
    for (const auto &c : cases) {
        c.change(fx);
        fx->update();
        EXPECT_EQ(attr(gs, PFGS_COLOR4, 4), c.color) << c.what;
        EXPECT_EQ(pfGetGSetPntSize(gs), c.size) << c.what;
        EXPECT_EQ(pfGetMtlAlpha(fx->getMaterial()), c.color[3]) << c.what;
    }
    EXPECT_FALSE(pfGetGStateMode(fx->getGState(), PFSTATE_ENTEXTURE));

    // A frame without a change writes nothing.
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(gs, PFGS_COLOR4, &list, &index);
    auto *color = static_cast<float *>(list);
    color[0] = 0.5f;
    fx->update();
    EXPECT_EQ(color[0], 0.5f);

    // A copy refreshes at its first update too.
    auto *copy = static_cast<ksFxTracer *>(ksNewFxCopy(fx));
    EXPECT_TRUE(copy->isDirty());
    copy->update();
    EXPECT_EQ(attr(copy->getGSet(), PFGS_COLOR4, 4), (std::vector<float>{0, 1, 0, 0.25f}));
}

} // namespace
