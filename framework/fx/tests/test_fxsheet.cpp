// The explosion, flash and flak sheets: their construction, and how each
// update fades the vertex colours and grows the sheet.
#include <gtest/gtest.h>

#include "fxtest.h"

#include "prgeoset.h"
#include "volume.h"

#include <cmath>

using namespace fxtest;

namespace {

class FxSheet : public ::testing::Test {
protected:
    void TearDown() override { deleteAllFx(); }
};

// Each vertex's grid point, in the order the strips list them.
std::vector<std::pair<int, int>> gridOrder(int n)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n; j++) {
            out.emplace_back(i, j);
            out.emplace_back(i + 1, j);
        }
    return out;
}

const float *colors(ksFxSheet *fx)
{
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(fx->getGSet(), PFGS_COLOR4, &list, &index);
    return static_cast<const float *>(list);
}

std::vector<float> scaleElem(ksFxSheet *fx)
{
    int type;
    auto *v = static_cast<const float *>(fx->getDList()->getElem(fx->getScaleElem(), &type));
    EXPECT_EQ(type, KSDL_SCALE);
    return {v[0], v[1], v[2]};
}

float cullRadius(ksFxSheet *fx)
{
    s_ksSphere s;
    EXPECT_EQ(ksGetVolSphere(fx->getCullVol(), &s), 0);
    return s.radius;
}

ksFxSheet *at(int type, double elapsed)
{
    auto *fx = static_cast<ksFxSheet *>(ksNewFx(type));
    ksFxTime(fx, KSFX_ELAPSED, elapsed);
    return fx;
}

TEST_F(FxSheet, EachKindBuildsItsSheet)
{
    const struct {
        int type;
        const char *dlist;
        int vertices, billboard;
        float duration, r, g, b;
    } cases[] = {{KSFX_EXPLOSION, "Explosion DispList", 112, 2, 5.0f, 1.0f, 0.558f, 0.015f},
                 {KSFX_FLASH, "Flash DispList", 24, 3, 0.8f, 1.0f, 0.369f, 0.059f},
                 {KSFX_FLAK, "Flak DispList", 112, 3, 6.0f, 1.0f, 0.369f, 0.059f}};
    for (const auto &c : cases) {
        auto *fx = static_cast<ksFxSheet *>(ksNewFx(c.type));
        ASSERT_NE(fx, nullptr);
        EXPECT_STREQ(fx->getDList()->getName(), c.dlist);
        EXPECT_EQ(ksGetProp(fx, KSFX_TYPE), c.type);
        EXPECT_EQ(ksGetProp(fx, KSFX_DURATION), c.duration);
        EXPECT_EQ(ksGetProp(fx, KSFX_FADEDUR), c.duration);
        EXPECT_EQ(ksGetProp(fx, KSFX_XFORMDLIST), 1.0f);
        float r, g, b;
        ksGetFxColor(fx, &r, &g, &b);
        EXPECT_EQ((std::vector<float>{r, g, b}), (std::vector<float>{c.r, c.g, c.b}));
        std::vector<int> types;
        for (int i = 0; i < fx->getDList()->getNumElem(); i++) {
            int t;
            fx->getDList()->getElem(i, &t);
            types.push_back(t);
        }
        EXPECT_EQ(types, (std::vector<int>{KSDL_PUSHMAT, KSDL_BILLBOARD, KSDL_SCALE, KSDL_GEOSET, KSDL_POPMAT}));
        int t;
        EXPECT_EQ(*static_cast<int *>(fx->getDList()->getElem(1, &t)), c.billboard);
        EXPECT_EQ(pfGetGSetNumPrims(fx->getGSet()), fx->getKind().n - 1);
        EXPECT_EQ(static_cast<int>(gridOrder(fx->getKind().n).size()), c.vertices);
        EXPECT_EQ(cullRadius(fx), 1.0f);
    }
}

TEST_F(FxSheet, ColoursFadeAndTheSheetGrows)
{
    // At the start: the table times the colour, alpha included; the scale
    // element keeps its (1, 1, 1) since the sheet has no size yet.
    ksFxSheet *fx = at(KSFX_EXPLOSION, 0.0);
    ksFxScale(fx, 4, 4, 4);
    fx->update();
    const float *c = colors(fx);
    const auto order = gridOrder(8);
    int checked = 0;
    for (size_t v = 0; v < order.size(); v++)
        if (order[v] == std::make_pair(3, 1)) {
            EXPECT_FLOAT_EQ(c[4 * v], 1.0f * 0.9f);
            EXPECT_FLOAT_EQ(c[4 * v + 1], 0.558f * 0.9f);
            EXPECT_FLOAT_EQ(c[4 * v + 2], 0.015f * 0.9f);
            EXPECT_FLOAT_EQ(c[4 * v + 3], 0.9f);
            checked++;
        }
    EXPECT_EQ(checked, 2) << "the point closes one strip and opens the next";
    EXPECT_EQ(scaleElem(fx), (std::vector<float>{1, 1, 1}));

    // Half way (t = 0.25): the colours at 3/4, the sheet at sqrt(t) of the
    // scale across, always 1 deep. The cull sphere covers the sheet's
    // width and height (x and z).
    ksFxScale(fx, 2, 5, 3);
    ksFxTime(fx, KSFX_ELAPSED, 1.25);
    fx->update();
    EXPECT_FLOAT_EQ(colors(fx)[4 * 50 + 3], 0.9f * 0.75f);
    EXPECT_EQ(scaleElem(fx), (std::vector<float>{1.0f, 1.0f, 1.5f}));
    EXPECT_EQ(cullRadius(fx), 3.0f);

    // At the end of the fade everything is dark and the sheet full size
    // (duration -1, so nothing switches the effect off first).
    ksProp(fx, KSFX_DURATION, -1.0f);
    ksFxTime(fx, KSFX_ELAPSED, 5.0);
    fx->update();
    for (size_t k = 0; k < 4 * order.size(); k++)
        ASSERT_EQ(colors(fx)[k], 0.0f) << k;
    EXPECT_EQ(scaleElem(fx), (std::vector<float>{2, 1, 3}));

    // No fade: full colours for ever, the sheet a thousandth of its size.
    ksProp(fx, KSFX_FADEDUR, 0.0f);
    fx->update();
    EXPECT_FLOAT_EQ(colors(fx)[4 * 50], 0.9f * (1.0f - 1e-6f));
    // s is the root of 1 - f, as floats give it: about 0.001.
    const float f = 1.0f - 1e-6f;
    EXPECT_FLOAT_EQ(scaleElem(fx)[0], 2.0f * std::sqrt(1.0f - f));
    EXPECT_NEAR(scaleElem(fx)[0], 0.002f, 2e-5f);
}

TEST_F(FxSheet, SidesAndTopAreDark)
{
    for (int type : {KSFX_EXPLOSION, KSFX_FLASH, KSFX_FLAK}) {
        ksFxSheet *fx = at(type, 0.0);
        fx->update();
        const int n = fx->getKind().n;
        const auto order = gridOrder(n);
        const float *c = colors(fx);
        for (size_t v = 0; v < order.size(); v++) {
            const int i = order[v].first, j = order[v].second;
            if (i == 0 || i == n - 1 || j == n - 1) {
                EXPECT_EQ(c[4 * v], 0.0f) << type << " " << i << "," << j;
            }
        }
    }
}

TEST_F(FxSheet, TexturesWaitForConfiguration)
{
    ksFx *fx = ksNewFx(KSFX_FLASH);
    EXPECT_EQ(captureStdout([&] { ksFxTexFile(fx, "missing.rgb"); }), "");
    EXPECT_STREQ(ksGetFxTexFile(fx), "missing.rgb");
}

TEST_F(FxSheet, CopiesKeepTheSourceSettings)
{
    ksFxSheet *src = at(KSFX_FLAK, 0.0);
    ksFxScale(src, 2, 5, 3);
    ksProp(src, KSFX_DURATION, 9.0f);
    auto *copy = static_cast<ksFxSheet *>(ksNewFxCopy(src));
    ASSERT_NE(dynamic_cast<ksFxFlak *>(copy), nullptr);
    EXPECT_EQ(ksGetProp(copy, KSFX_DURATION), 9.0f);
    EXPECT_EQ(ksGetProp(copy, KSFX_FADEDUR), 6.0f);
    // The sheet was built with the copied scale.
    EXPECT_EQ(cullRadius(copy), 3.0f);
}

} // namespace
