// Traversers: path following, the write indentation, the inverse
// transpose, the flat functions on a NULL traverser.
#include "flatnull.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "pftest.h"
#include "pipetest.h"
#include "traverser.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One case per flat function, expanded from the pipeline's list macro; each case calls its
// function with a null object.
const pftest::FlatNullCase pipelineCases[] = {PF_PIPELINE_FLAT(PF_FLAT_NULLCASE)};

TEST(PipelineFlat, EveryFunctionAnswersANullObject)
{
    for (const auto &c : pipelineCases) {
        // The capture is made per case, so each count covers only that call.
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.call()) << c.name;
        // Every function must return success after exactly one usage warning whose text names the
        // function and the class of the null pointer.
        ASSERT_EQ(cap.count(), 1u) << c.name;
        EXPECT_EQ(cap.messages()[0].text, std::string(c.name) + "() NULL " + c.cls + "*.");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    // A translation is stored first and compared with zero tolerance afterwards, so any write to
    // the output would show.
    pfMatrix m;
    m.makeTrans(1, 2, 3);
    const pfMatrix was = m;
    pfGetTravMat(nullptr, m);
    EXPECT_TRUE(m.almostEqual(was, 0.0f)) << "output parameters are left alone";
}

// The root holds a geode at child 0 and the group at 1, and the group holds two geodes before
// geode at 2, so the path root, group, geode steps through child indices 1 then 2.
class Paths : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = pfNewGroup();
        group = pfNewGroup();
        geode = pfNewGeode();
        pfAddChild(root, pfNewGeode());
        pfAddChild(root, group);
        pfAddChild(group, pfNewGeode());
        pfAddChild(group, pfNewGeode());
        pfAddChild(group, geode);
        path = pfNewPath();
        path->add(root);
        path->add(group);
        path->add(geode);
    }
    void *root, *group, *geode;
    pfPath *path;
    pfStackTraverser trav;
};

TEST_F(Paths, FollowingGivesEachStepsChildIndexThenStops)
{
    trav.setPath(path, 0x2);
    EXPECT_EQ(static_cast<void *>(trav.node), root);
    EXPECT_EQ(trav.following, 1);
    EXPECT_EQ(trav.pathMode, 0x2);
    // Here pathPos becomes 2 of 3 elements, so following stays 1; the next step takes it to 3 and
    // following drops to 0.
    EXPECT_EQ(trav.nextInPath(static_cast<pfNode *>(root)), 1);
    EXPECT_EQ(trav.following, 1);
    EXPECT_EQ(trav.nextInPath(static_cast<pfNode *>(group)), 2);
    EXPECT_EQ(trav.following, 0);
}

TEST_F(Paths, AOneElementPathIsARoot)
{
    pfPath *one = pfNewPath();
    one->add(group);
    // A one-element path goes through setRoot, which clears following.
    trav.setPath(one, 0);
    EXPECT_EQ(trav.following, 0);
    EXPECT_EQ(static_cast<void *>(trav.node), group);
    EXPECT_EQ(trav.getPath()->getNum(), 1);
}

TEST_F(Paths, AnElementThatIsNotAChildDefaultsToTheFirst)
{
    trav.setPath(path, 0);
    pftest::NotifyCapture cap;
    // The path's second element is not a child of the geode's group.
    EXPECT_EQ(trav.nextInPath(static_cast<pfNode *>(group)), 0);
    // The failed child search is turned into index 0, with the warning as the only trace.
    EXPECT_TRUE(cap.contains("Bad pfPath! Defaulting to child 0"));
}

// Runs indent into a temporary file and reads back at most 64 bytes, so the expected output must
// be shorter than that.
std::string indented(int level, int tagged, int index)
{
    pfStackTraverser t;
    t.file = tmpfile();
    t.indentLevel = level;
    t.writeIndex = index;
    t.indent(tagged);
    std::string s(64, '\0');
    rewind(t.file);
    // The presized string is shrunk to the byte count fread returns.
    s.resize(fread(&s[0], 1, s.size(), t.file));
    fclose(t.file);
    return s;
}

TEST(Traverser, IndentationForWriting)
{
    // Level 3 is four spaces for the pair plus two for the odd level, then the tag; untagged level
    // 2 is four spaces plus two in place of the tag.
    EXPECT_EQ(indented(3, 1, 5), "      [3:5]");
    EXPECT_EQ(indented(2, 0, 5), "      ");
    // Level 0 writes only the tag; untagged level 1 writes two spaces for the odd level and two
    // for the missing tag.
    EXPECT_EQ(indented(0, 1, 0), "[0:0]");
    EXPECT_EQ(indented(1, 0, 0), "    ");
}

TEST(Traverser, TheInverseTransposeIsRecomputedOnlyWhenTheStampChanges)
{
    pfStackTraverser t;
    t.mstack.push();
    // Inverting the scale (1, 2, 4) gives (1, 0.5, 0.25), and a diagonal matrix is its own
    // transpose.
    t.mstack.getTop()->makeScale(1.0f, 2.0f, 4.0f);
    t.mstamp++;
    pfMatrix want;
    want.makeScale(1.0f, 0.5f, 0.25f);
    EXPECT_TRUE(t.getInvTranspose().almostEqual(want, 1e-6f));
    // A new matrix under the same stamp keeps the cached one.
    t.mstack.getTop()->makeScale(8.0f, 8.0f, 8.0f);
    EXPECT_TRUE(t.getInvTranspose().almostEqual(want, 1e-6f));
    // Bumping the stamp makes the scale of 8 visible, whose inverse scale is 0.125.
    t.mstamp++;
    want.makeScale(0.125f, 0.125f, 0.125f);
    EXPECT_TRUE(t.getInvTranspose().almostEqual(want, 1e-6f));
    // A shear: the inverse transpose is not the inverse.
    t.mstack.getTop()->makeIdent();
    (*t.mstack.getTop())[1][0] = 1.0f;
    t.mstamp++;
    pfMatrix inv, it;
    // The expected value is built independently, with invertAff followed by transpose.
    inv.invertAff(*t.mstack.getTop());
    it.transpose(inv);
    EXPECT_TRUE(t.getInvTranspose().almostEqual(it, 1e-6f));
    // With a 1 at [1][0], the inverse holds -1 there, and the transpose moves it to [0][1].
    EXPECT_FLOAT_EQ(t.getInvTranspose()[0][1], -1.0f);
}

} // namespace
