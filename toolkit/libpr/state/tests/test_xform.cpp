// Matrix calls on the GL model-view matrix and the view matrices, applied at
// once and recorded into display lists.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "glquery.h"
#include "mathexpect.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using pftest::dlCommands;
using pftest::geti;
using pftest::ident;
using pftest::matNear;
using pftest::rot;
using pftest::scale;
using pftest::trans;

using Strings = std::vector<std::string>;

// Reads GL's model-view matrix into a pfMatrix in GL's storage order, so each check compares what
// GL really holds, not the toolkit's own copy.
pfMatrix modelView()
{
    pfMatrix m;
    glGetFloatv(GL_MODELVIEW_MATRIX, &m.mat[0][0]);
    return m;
}

// a then b, for row vectors: the matrix of "apply a, then b".
pfMatrix then(const pfMatrix &a, const pfMatrix &b)
{
    // pfMultMat(m, a, b) puts a on the left; with row vectors a point goes through a first. For
    // example, then(trans(4, 5, 6), trans(1, 2, 3)) has translation row (5, 7, 9).
    pfMatrix m;
    pfMultMat(m, a, b);
    return m;
}

class Xform : public pftest::GLStateTest {
protected:
    Xform() : GLStateTest(16) {}
    // Makes model-view the current GL matrix and clears it, so every test starts at identity. It
    // stops early when the base setup failed fatally, so no GL call is made without a working
    // setup.
    void SetUp() override
    {
        GLStateTest::SetUp();
        if (HasFatalFailure())
            return;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // Puts back the view and model matrices and the near pixel distance.
    // ViewMatricesAndTheirDerivedValues expects 1236 at its start, so the two values must stay
    // equal.
    void TearDown() override
    {
        GLStateTest::TearDown();
        _pfViewMat(ident());
        _pfModelMat(ident());
        _pfNearPixDist(1236.0f);
    }
    // Each model-view change is expected to raise this counter and state->matrixSerial by one
    // each.
    uint32_t epoch() const { return state->lightEpoch; }
};

// Each case starts from start, loaded with plain GL so the counters do not move. Its expected
// matrix is then(op, start), because GL multiplies the new transform on the right. Axis 0, 1 and 2
// select x, y and z. A plain push changes only the stack depth, while push identity changes the
// depth, the matrix and the epoch.
TEST_F(Xform, ImmediateCallsChangeTheModelViewMatrix)
{
    const pfMatrix start = trans(1, 2, 3);
    const pfMatrix m = then(rot(30, 1, 0, 0), trans(0, 0, -4));
    struct Case {
        const char *name;
        std::function<void()> call;
        pfMatrix expect;  // the model-view matrix after the call
        int depthChange;  // of the model-view stack
        uint32_t epochChange;
    } cases[] = {
        {"translate", [] { pfTranslate(4, 5, 6); }, then(trans(4, 5, 6), start), 0, 1},
        {"scale", [] { pfScale(2, 3, 4); }, then(scale(2, 3, 4), start), 0, 1},
        {"rotate z", [] { pfRotate(2, 90); }, then(rot(90, 0, 0, 1), start), 0, 1},
        {"rotate x", [] { pfRotate(0, 45); }, then(rot(45, 1, 0, 0), start), 0, 1},
        {"rotate y", [] { pfRotate(1, -60); }, then(rot(-60, 0, 1, 0), start), 0, 1},
        {"push", [] { pfPushMatrix(); }, start, 1, 0},
        {"push identity", [] { pfPushIdentMatrix(); }, ident(), 1, 1},
        {"load", [&m] { pfLoadMatrix(m); }, m, 0, 1},
        {"multiply", [&m] { pfMultMatrix(m); }, then(m, start), 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        glLoadMatrixf(&start.mat[0][0]);
        int depth = geti(GL_MODELVIEW_STACK_DEPTH);
        uint32_t e = epoch(), serial = state->matrixSerial;
        c.call();
        EXPECT_TRUE(matNear(modelView(), c.expect));
        EXPECT_EQ(geti(GL_MODELVIEW_STACK_DEPTH), depth + c.depthChange);
        EXPECT_EQ(epoch(), e + c.epochChange);
        EXPECT_EQ(state->matrixSerial, serial + c.epochChange);
        // Each push is popped here, which must bring back start and the old depth and raise the
        // epoch by one, so the next case starts at the same depth.
        if (c.depthChange) {
            uint32_t beforePop = epoch();
            pfPopMatrix();
            EXPECT_TRUE(matNear(modelView(), start));
            EXPECT_EQ(geti(GL_MODELVIEW_STACK_DEPTH), depth);
            EXPECT_EQ(epoch(), beforePop + 1);
        }
    }
    // GL's matrix array is the toolkit's row layout: translation last.
    glLoadIdentity();
    // With translation (1, 2, 3) from identity, the three values land in row 3.
    pfTranslate(1, 2, 3);
    pfMatrix t = modelView();
    EXPECT_EQ(t[3][0], 1.0f);
    EXPECT_EQ(t[3][1], 2.0f);
    EXPECT_EQ(t[3][2], 3.0f);
    EXPECT_EQ(t[3][3], 1.0f);
}

TEST_F(Xform, AnAxisOutsideTheTableIsRefused)
{
    // Axes 3 and -1 fall outside 0-2. Each gives one warning and leaves the matrix and the epoch
    // exactly as they were.
    uint32_t e = epoch();
    pftest::NotifyCapture cap;
    pfRotate(3, 90);
    pfRotate(-1, 90);
    EXPECT_EQ(cap.texts(), (Strings{"pfRotate() Bad axis 3", "pfRotate() Bad axis -1"}));
    EXPECT_TRUE(matNear(modelView(), ident(), 0.0f));
    EXPECT_EQ(epoch(), e);
}

// The same sequence recorded and played gives the same GL matrix, stack and
// epoch as made at once, and nothing happens in GL before it is played.
TEST_F(Xform, RecordedMatrixCallsPlayAsTheImmediateOnes)
{
    // The sequence has eight calls. Only pfPushMatrix leaves the epoch alone, hence 7. It ends one
    // level deeper than it began, because the pushed identity is not popped.
    const pfMatrix m = then(scale(1, 2, 1), trans(3, 0, 0));
    const pfMatrix l = trans(0, 0, -7);
    auto sequence = [&] {
        pfPushIdentMatrix();
        pfTranslate(1, 2, 3);
        pfRotate(2, 90);
        pfScale(2, 2, 2);
        pfMultMatrix(m);
        pfPushMatrix();
        pfLoadMatrix(l);
        pfPopMatrix();
    };
    uint32_t e0 = epoch();
    sequence();
    const pfMatrix want = modelView();
    const int wantDepth = geti(GL_MODELVIEW_STACK_DEPTH);
    const uint32_t wantEpochs = epoch() - e0;
    EXPECT_EQ(wantEpochs, 7u);
    // Undoes the pushed identity so that recording starts from the fixture's depth of 1.
    pfPopMatrix();
    ASSERT_EQ(geti(GL_MODELVIEW_STACK_DEPTH), 1);
    glLoadIdentity();

    // While recording, the calls must leave GL's matrix, its depth and the epoch untouched. The
    // checks after close() prove it.
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    uint32_t e1 = epoch();
    sequence();
    // Each matrix record makes the next geostate be recorded in full.
    dl->forceGState = 0;
    // The extra zero translate and the push/pop pair leave the played matrix and depth unchanged.
    // The translate and the pop still raise the epoch when played, which gives the +2 below.
    pfTranslate(0, 0, 0);
    EXPECT_EQ(dl->forceGState, 1);
    dl->forceGState = 0;
    pfPushMatrix();
    EXPECT_EQ(dl->forceGState, 1);
    pfPopMatrix();
    pfDispList::close();
    EXPECT_EQ(epoch(), e1);
    EXPECT_TRUE(matNear(modelView(), ident(), 0.0f));
    EXPECT_EQ(geti(GL_MODELVIEW_STACK_DEPTH), 1);

    Strings cmds = dlCommands(dl);
    EXPECT_EQ(cmds, (Strings{"PUSHMATID: 0", "TRANS: x=1.000000 y=2.000000 z=3.000000", "ROT: axis=2 deg=90.000000",
                             "SCALE: x=2.000000 y=2.000000 z=2.000000", "MULTMAT:", "PUSHMAT: 0", "LOADMAT:",
                             "POPMAT: 0", "TRANS: x=0.000000 y=0.000000 z=0.000000", "PUSHMAT: 0", "POPMAT: 0"}))
        << ::testing::PrintToString(cmds);

    dl->draw();
    EXPECT_TRUE(matNear(modelView(), want));
    EXPECT_EQ(geti(GL_MODELVIEW_STACK_DEPTH), wantDepth);
    EXPECT_EQ(epoch() - e1, wantEpochs + 2);
    // Pops the identity that the played sequence left pushed, returning GL to the fixture's depth.
    glPopMatrix();
    pfFree(dl);
}

TEST_F(Xform, ViewMatricesAndTheirDerivedValues)
{
    // Reading the view matrix must overwrite got completely: it starts as a translation and has to
    // come back as exact identity.
    EXPECT_EQ(pfGetNearPixDist(), 1236.0f);
    pfMatrix got = trans(9, 9, 9);
    pfGetViewMat(got);
    EXPECT_TRUE(matNear(got, ident(), 0.0f));

    // With an identity model matrix, the eye point is the view's translation (4, 5, 6), and the
    // full inverse is view itself.
    pfMatrix view = then(rot(30, 0, 0, 1), trans(4, 5, 6));
    pfViewMat(view);
    pfModelMat(ident());
    _pfEvalModelView(0x8);
    EXPECT_TRUE(_pfInvViewPoint.almostEqual(pfVec3(4, 5, 6), 0.0f));
    _pfEvalModelView(0x4);
    EXPECT_TRUE(matNear(_pfFullInvMat_, view, 0.0f));

    // Eye (4, 5, 6) in the frame of a model translated by (1, 2, 3).
    pfModelMat(trans(1, 2, 3));
    // Setting a model matrix clears every flag. Evaluating with 0x8 leaves 0xB set, so one
    // evaluation also marks other values as current. Eye (4, 5, 6) minus (1, 2, 3) gives (3, 3,
    // 3).
    EXPECT_EQ(_pfModelViewFlag, 0u);
    _pfEvalModelView(0x8);
    EXPECT_TRUE(_pfInvViewPoint.almostEqual(pfVec3(3, 3, 3), 1e-6f));
    EXPECT_EQ(_pfModelViewFlag, 0xBu);
    EXPECT_NE(_pfModelMatType, 0);

    // The combined inverse, against an inverse made independently.
    pfMatrix model = then(rot(40, 1, 1, 0), trans(-2, 7, 1));
    pfModelMat(model);
    pfMatrix inv;
    ASSERT_TRUE(pfInvertFullMat(inv, model));
    // The expected values are then(view, inv), which is the eye frame mapped into the model frame,
    // and an inverse made by pfInvertFullMat.
    _pfEvalModelView(0xE);
    EXPECT_TRUE(matNear(_pfInvModelMat_, inv));
    EXPECT_TRUE(matNear(_pfFullInvMat_, then(view, inv)));
    pfGetInvModelMat(got);
    EXPECT_TRUE(matNear(got, inv));

    // A new view matrix makes both values that depend on it stale.
    pfMatrix view2 = trans(0, -10, 0);
    pfViewMat(view2);
    // A new view matrix clears only the 0x4 and 0x8 flags, so the inverse model matrix is reused
    // and not inverted again.
    EXPECT_EQ(_pfModelViewFlag & 0xC, 0u);
    _pfEvalModelView(0xC);
    EXPECT_TRUE(matNear(_pfFullInvMat_, then(view2, inv)));
    pfVec3 eye;
    pfXformPt3(eye, pfVec3(0, -10, 0), inv);
    EXPECT_TRUE(_pfInvViewPoint.almostEqual(eye, 1e-5f));

    // A given inverse is taken as it is.
    pfMatrix given = scale(5, 5, 5);
    // The given inverse is stored without being checked against the model matrix; both getters
    // return their own value unchanged.
    pfInvModelMat(given);
    pfGetInvModelMat(got);
    EXPECT_TRUE(matNear(got, given, 0.0f));
    pfGetModelMat(got);
    EXPECT_TRUE(matNear(got, model, 0.0f));

    pfNearPixDist(800.5f);
    EXPECT_EQ(pfGetNearPixDist(), 800.5f);
}

TEST_F(Xform, RecordedViewCallsActWhenPlayed)
{
    const pfMatrix view = trans(4, 5, 6);
    const pfMatrix model = then(rot(90, 0, 0, 1), trans(1, 0, 0));
    const pfMatrix inv = scale(3, 3, 3);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfViewMat(view);
    pfModelMat(model);
    pfInvModelMat(inv);
    pfNearPixDist(2.5f);
    pfDispList::close();
    // Until the list is played, the view matrix and the near distance still hold the fixture's
    // values.
    pfMatrix got;
    pfGetViewMat(got);
    EXPECT_TRUE(matNear(got, ident(), 0.0f));
    EXPECT_EQ(pfGetNearPixDist(), 1236.0f);
    EXPECT_EQ(dlCommands(dl), (Strings{"VIEWMAT:", "MODELMAT:", "INVMODELMAT:", "NPDIST: 2.500000"}));

    dl->draw();
    pfGetViewMat(got);
    EXPECT_TRUE(matNear(got, view, 0.0f));
    pfGetModelMat(got);
    EXPECT_TRUE(matNear(got, model, 0.0f));
    pfGetInvModelMat(got);
    EXPECT_TRUE(matNear(got, inv, 0.0f));
    EXPECT_EQ(pfGetNearPixDist(), 2.5f);
    pfFree(dl);
}

} // namespace
