// Static and dynamic transforms: scale factors, the lazily rebuilt matrix,
// bounds through the matrix, flattening, replay.
#include "dcs.h"
#include "group.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using pftest::N;

bool same(const pfMatrix &a, const pfMatrix &b, float tol = 1e-5f)
{
    // almostEqual gives nonzero when every entry is within tol.
    return a.almostEqual(b, tol) != 0;
}

TEST(Xform, MaxScaleOfMatrices)
{
    // An oblique rotation scaled so that every row's squared length is
    // 1.0005, which is taken as 0.5 + 0.5 * 1.0005.
    pfMatrix oblique;
    oblique.makeRot(40.0f, 1.0f, 2.0f, 3.0f);
    const float s = std::sqrt(1.0005f);
    oblique.postScale(oblique, s, s, s);
    pfMatrix skew;
    skew.makeScale(1.0f, 2.0f, 3.0f);
    // Scaling by 1, 2, 3 then rotating about z gives rows of different lengths.
    skew.postRot(skew, 30.0f, 0.0f, 0.0f, 1.0f);
    struct Case {
        const char *what;
        pfMatrix m;
        float want;
    } cases[] = {
        {"uniform scale 2", pfMatrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1), 2.0f},
        {"rotation only", pfMatrix(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1), 1.0f},
        {"oblique, scale squared 1.0005", oblique, 1.00025f},
        // Rows of different lengths: the sum of the squares, 1 + 4 + 9.
        {"unequal rows", skew, std::sqrt(14.0f)},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(pfSCS::pf_maxScale(c.m, c.m.getMatType()), c.want, 1e-5f) << c.what;
}

TEST(Xform, AStaticTransformCarriesItsChildrensSphere)
{
    pfMatrix m;
    m.makeScale(2.0f, 2.0f, 2.0f);
    // Scaling by 2 then moving by 3 in x takes the unit sphere at the origin to radius 2 centred
    // at x = 3.
    m.postTrans(m, 3.0f, 0.0f, 0.0f);
    void *scs = pfNewSCS(m), *leaf = pfNewGeode();
    _pfSphere unit;
    unit.center.set(0.0f, 0.0f, 0.0f);
    unit.radius = 1.0f;
    pfNodeBSphere(leaf, &unit, PFBOUND_STATIC);
    pfAddChild(scs, leaf);
    _pfSphere s;
    pfGetNodeBSphere(scs, &s);
    EXPECT_NEAR(s.radius, 2.0f, 1e-6f);
    EXPECT_NEAR(s.center[0], 3.0f, 1e-6f);
    pfMatrix got;
    pfGetSCSMat(scs, got);
    EXPECT_TRUE(same(got, m));

    pfMatrix ident;
    ident.makeIdent();
    // An identity matrix marks the node identity; a pure translation marks it translate-only but
    // not identity.
    EXPECT_TRUE(N(pfNewSCS(ident))->pf_getFlags() & PFN_IDENTITY);
    pfMatrix trans;
    trans.makeTrans(1.0f, 2.0f, 3.0f);
    const uint32_t f = N(pfNewSCS(trans))->pf_getFlags();
    EXPECT_TRUE(f & PFN_XLATE_ONLY);
    EXPECT_FALSE(f & PFN_IDENTITY);
}

TEST(Xform, TheMatrixIsRebuiltFromComponentsWhenAskedFor)
{
    void *dcs = pfNewDCS();
    // A new dynamic transform starts as the identity.
    EXPECT_TRUE(N(dcs)->pf_getFlags() & PFN_IDENTITY);
    pfDCSTrans(dcs, 1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(N(dcs)->pf_getFlags() & PFN_IDENTITY);
    EXPECT_TRUE(N(dcs)->pf_getFlags() & PFN_XLATE_ONLY);
    pfDCSRot(dcs, 30.0f, 10.0f, 5.0f);
    // A rotation ends translate-only.
    EXPECT_FALSE(N(dcs)->pf_getFlags() & PFN_XLATE_ONLY);
    pfMatrix want, got;
    _pfCoord c;
    c.xyz.set(1.0f, 2.0f, 3.0f);
    c.hpr.set(30.0f, 10.0f, 5.0f);
    // The expected matrix comes from the same translation and heading, pitch, roll.
    pfMakeCoordMat(want, c);
    pfGetDCSMat(dcs, got);
    EXPECT_TRUE(same(got, want));
    // The static transform's query answers for a dynamic one too.
    pfGetSCSMat(dcs, got);
    EXPECT_TRUE(same(got, want));
    pfDCSScale(dcs, 2.0f);
    pfMatrix scaled = want;
    // A uniform scale of 2 doubles the upper 3x3 and leaves the translation row alone.
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            scaled[r][k] *= 2.0f;
    // The pointer query must give the rebuilt, scaled matrix too.
    EXPECT_TRUE(same(*pfGetDCSMatPtr(dcs), scaled));
}

// A matrix given whole with a different scale per axis keeps those scales
// as its components, so a later scale change rescales it by the right
// ratio.
TEST(Xform, AGivenMatrixIsRescaledByTheRatioOfItsOwnScale)
{
    void *dcs = pfNewDCS();
    pfMatrix m;
    m.makeScale(2.0f, 3.0f, 4.0f);
    m.postTrans(m, 5.0f, 0.0f, 0.0f);
    pfDCSMat(dcs, m);
    // Per-axis scales 2, 3, 4 become 4, 3, 2, so the axes are multiplied by 2, 1 and 0.5 and the
    // translation by 5 stays.
    pfDCSScaleXYZ(dcs, 4.0f, 3.0f, 2.0f);
    pfMatrix want;
    want.makeScale(4.0f, 3.0f, 2.0f);
    want.postTrans(want, 5.0f, 0.0f, 0.0f);
    pfMatrix got;
    pfGetDCSMat(dcs, got);
    EXPECT_TRUE(same(got, want));
    // Scale 1 on every axis leaves only the translation.
    pfDCSScale(dcs, 1.0f);
    want.makeTrans(5.0f, 0.0f, 0.0f);
    pfGetDCSMat(dcs, got);
    EXPECT_TRUE(same(got, want));
}

// A whole matrix moves the node off the identity, so the cull and
// intersection shortcuts of an identity transform no longer apply.
TEST(Xform, AGivenMatrixSetsTheTransformKind)
{
    void *dcs = pfNewDCS();
    pfMatrix m;
    m.makeTrans(0.0f, 3.0f, 0.0f);
    pfDCSMat(dcs, m);
    EXPECT_FALSE(N(dcs)->pf_getFlags() & PFN_IDENTITY);
    EXPECT_TRUE(N(dcs)->pf_getFlags() & PFN_XLATE_ONLY);
    m.makeIdent();
    pfDCSMat(dcs, m);
    EXPECT_TRUE(N(dcs)->pf_getFlags() & PFN_IDENTITY);
    // The matrix type can be set outright, even to -1, and reads back as set.
    pfDCSMatType(dcs, PFMTYPE_TRANSLATE);
    EXPECT_EQ(pfGetDCSMatType(dcs), PFMTYPE_TRANSLATE);
    pfDCSMatType(dcs, -1);
    EXPECT_EQ(pfGetDCSMatType(dcs), -1);
}

TEST(Xform, ADynamicBoundFollowsTheTransform)
{
    void *dcs = pfNewDCS(), *leaf = pfNewGeode();
    _pfSphere unit;
    unit.center.set(1.0f, 0.0f, 0.0f);
    unit.radius = 1.0f;
    pfNodeBSphere(leaf, &unit, PFBOUND_STATIC);
    pfAddChild(dcs, leaf);
    void *root = pfNewGroup();
    pfAddChild(root, dcs);
    _pfSphere s;
    pfGetNodeBSphere(root, &s);
    EXPECT_NEAR(s.center[0], 1.0f, 1e-6f);
    pfDCSTrans(dcs, 10.0f, 0.0f, 0.0f);
    // Scaling is applied before the translation: the centre at x = 1 goes to 3 * 1 + 10 = 13 and
    // the radius to 3.
    pfDCSScale(dcs, 3.0f);
    pfGetNodeBSphere(root, &s);
    EXPECT_NEAR(s.center[0], 13.0f, 1e-5f);
    EXPECT_NEAR(s.radius, 3.0f, 1e-5f);
}

// Flattening folds a static transform into the geometry below and leaves a
// dynamic one in place, now under a static transform of its own.
TEST(Xform, FlatteningKeepsTheDynamicTransformUnderANewStaticOne)
{
    pfMatrix m;
    m.makeTrans(5.0f, 0.0f, 0.0f);
    void *root = pfNewGroup(), *scs = pfNewSCS(m), *dcs = pfNewDCS();
    void *fixed = pftest::geodeWith(pftest::makeQuad()), *moving = pftest::geodeWith(pftest::makeQuad());
    pfAddChild(root, scs);
    pfAddChild(scs, fixed);
    pfAddChild(scs, dcs);
    pfAddChild(dcs, moving);
    // Flattening returns 0 here.
    EXPECT_EQ(pfFlatten(root, 0), 0);
    // The static transform's matrix has moved into the geometry, leaving it the identity.
    EXPECT_TRUE(N(scs)->pf_getFlags() & PFN_IDENTITY);
    ASSERT_EQ(pfGetNumChildren(scs), 2);
    EXPECT_EQ(static_cast<void *>(pfGetChild(scs, 0)), fixed);
    void *wrap = pfGetChild(scs, 1);
    // The dynamic transform now sits under a new static transform of its own carrying the old
    // matrix.
    EXPECT_TRUE(pfMemory::isExactType(wrap, pfGetSCSClassType()));
    ASSERT_EQ(pfGetNumChildren(wrap), 1);
    EXPECT_EQ(static_cast<void *>(pfGetChild(wrap, 0)), dcs);
    pfMatrix got;
    pfGetSCSMat(wrap, got);
    EXPECT_TRUE(same(got, m));
    _pfSphere s;
    pfGetNodeBSphere(fixed, &s);
    // The fixed quad was moved by 5 in x; the moving one was not, since its wrapper still moves
    // it.
    EXPECT_NEAR(s.center[0], 5.0f, 1e-5f);
    pfGetNodeBSphere(moving, &s);
    EXPECT_NEAR(s.center[0], 0.0f, 1e-5f);
    pfGetNodeBSphere(root, &s);
    EXPECT_NEAR(s.center[0], 5.0f, 1e-5f);
}

TEST(Xform, WritingATransform)
{
    void *dcs = pfNewDCS();
    // Verbose 1 writes the matrix.
    const std::string ident = pftest::printed(dcs, 1);
    EXPECT_NE(ident.find("    Matrix: IDENTITY\n"), std::string::npos) << ident;
    pfDCSTrans(dcs, 1.0f, 2.0f, 3.0f);
    const std::string moved = pftest::printed(dcs, 1);
    // The translation shows in the last row, with a max scale of 1.
    EXPECT_NE(moved.find("    Matrix: {1.000000 0.000000 0.000000 0.000000\n"
                         "    \t     0.000000 1.000000 0.000000 0.000000\n"
                         "    \t     0.000000 0.000000 1.000000 0.000000\n"
                         "    \t     1.000000 2.000000 3.000000 1.000000}\n"
                         "\t    Max Scale: 1.000000\n"),
              std::string::npos)
        << moved;
    // Verbose 0 writes no matrix.
    EXPECT_EQ(pftest::printed(dcs, 0).find("Matrix"), std::string::npos);
}

} // namespace
