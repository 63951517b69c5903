// Every node flat function answers a NULL object with its own message and
// its NULL result, and reaches the calling process's copy otherwise.
#include "flatnull.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"

#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

const pftest::FlatNullCase sceneCases[] = {PF_SCENE_FLAT(PF_FLAT_NULLCASE)};
const pftest::FlatNullCase specialCases[] = {PF_SCENE_FLAT_SPECIAL(PF_FLAT_NULLCASE)};

TEST(SceneFlat, EveryFunctionAnswersANullObject)
{
    EXPECT_GE(sizeof sceneCases / sizeof sceneCases[0], 40u);
    std::vector<pftest::FlatNullCase> all(std::begin(sceneCases), std::end(sceneCases));
    all.insert(all.end(), std::begin(specialCases), std::end(specialCases));
    for (const auto &c : all) {
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.call()) << c.name;
        ASSERT_EQ(cap.count(), 1u) << c.name;
        EXPECT_EQ(cap.messages()[0].text, std::string(c.name) + "() NULL " + c.cls + "*.");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    // A few by hand, as callers see them.
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfGetNumChildren(nullptr), -1);
    EXPECT_EQ(pfNodeName(nullptr, "x"), 0);
    EXPECT_EQ(pfGetChild(nullptr, 0), nullptr);
    EXPECT_EQ(cap.texts()[0], "pfGetNumChildren() NULL pfGroup*.");
    pfMatrix m;
    m.makeTrans(1, 2, 3);
    const pfMatrix was = m;
    pfGetSCSMat(nullptr, m);
    pfGetDCSMat(nullptr, m);
    EXPECT_TRUE(m.almostEqual(was, 0.0f)) << "output parameters are left alone";
}

// The wrappers work on the calling process's copy; one whose object has
// no copy gives its NULL result.
TEST(SceneFlat, WrappersMapTheObjectToTheCallersCopy)
{
    void *g = pfNewGroup();
    pfAddChild(g, pfNewGeode());
    pftest::handOff();
    pfAddChild(g, pfNewGeode());
    pftest::cleanForFrame(g);
    pftest::handOff();
    pfBuffer *saved = _pfCurrentBuffer;
    _pfCurrentBuffer = pftest::downstream();
    EXPECT_EQ(pfGetNumChildren(g), 2);
    EXPECT_NE(static_cast<void *>(pftest::copyOf(g)), g);
    _pfCurrentBuffer = saved;
}

} // namespace
