// Sprites: settings, the rotations worked out for given eye positions, the
// sprite matrix on the model-view stack, and sets drawn between begin and
// end (turned in software or by a pushed matrix, at once and from a
// display list, with rotations computed here or handed over).
#include "prstate.h"

#include "dlist.h"
#include "gltrace.h"
#include "mathexpect.h"
#include "notify.h"
#include "pftest.h"
#include "prgeoset.h"
#include "prmem.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace test_sprite {

namespace {

using pftest::ident;

// Entries of the square-root table the sine and cosine come from.
constexpr float kT0 = 0.0220971f;    // sqrt(0.5 / 1024)
constexpr float kT368 = 0.5998861f;  // sqrt(368.5 / 1024)
constexpr float kT654 = 0.7994749f;  // sqrt(654.5 / 1024)
constexpr float kT1022 = 0.9992673f; // sqrt(1022.5 / 1024)

pfMatrix eyeAt(float x, float y, float z)
{
    pfMatrix m = ident();
    m.mat[3][0] = x;
    m.mat[3][1] = y;
    m.mat[3][2] = z;
    return m;
}

::testing::AssertionResult rowsNear(const pfMatrix &m, const std::array<std::array<float, 3>, 3> &want,
                                    float tol = 1e-5f)
{
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            if (std::fabs(m.mat[r][k] - want[r][k]) > tol)
                return ::testing::AssertionFailure()
                       << "row " << r << " is (" << m.mat[r][0] << ", " << m.mat[r][1] << ", " << m.mat[r][2]
                       << ") want (" << want[r][0] << ", " << want[r][1] << ", " << want[r][2] << ")";
    return ::testing::AssertionSuccess();
}

// Rows orthonormal and right-handed: a rotation, not a reflection.
::testing::AssertionResult isRotation(const pfMatrix &m, float tol = 1e-5f)
{
    pfVec3 r[3];
    for (int i = 0; i < 3; i++)
        r[i].set(m.mat[i][0], m.mat[i][1], m.mat[i][2]);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (std::fabs(pfDotVec3(r[i], r[j]) - (i == j ? 1.0f : 0.0f)) > tol)
                return ::testing::AssertionFailure() << "rows " << i << " and " << j << " not orthonormal";
    pfVec3 x;
    pfCrossVec3(x, r[0], r[1]);
    if (pfDotVec3(x, r[2]) < 0.0f)
        return ::testing::AssertionFailure() << "a reflection";
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------ settings

TEST(SpriteData, NewSpriteTurnsAboutZByTheSineCosineForm)
{
    pfSprite *s = new pfSprite;
    EXPECT_EQ(s->getType(), pfSprite::getClassType());
    EXPECT_EQ(s->getMode(PFSPRITEMODE_ROTATION), PFSPRITEROT_AXIAL);
    EXPECT_EQ(s->getMode(PFSPRITEMODE_SOFTLIMIT), 10);
    float x, y, z;
    s->getAxis(&x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(s->flags, pfSprite::AXIS_Z);
    EXPECT_EQ(s->axisMat, nullptr);
    delete s;
}

TEST(SpriteData, AxisSetsTypeAndFormAndObliqueAxesGetARotation)
{
    struct Case {
        float x, y, z;
        uint16_t type;
        float ax, ay, az; // the stored axis
    };
    const Case cases[] = {
        {1, 0, 0, pfSprite::AXIS_X, 1, 0, 0},
        {0, 1, 0, pfSprite::AXIS_Y, 0, 1, 0},
        {0, 0, 1, pfSprite::AXIS_Z, 0, 0, 1},
        {1, 1, 0, pfSprite::AXIS_OTHER, 0.70710677f, 0.70710677f, 0},
        {0, 0, -2, pfSprite::AXIS_OTHER, 0, 0, -1},
        {2, 0, 0, pfSprite::AXIS_OTHER, 1, 0, 0},
    };
    pfSprite *s = new pfSprite;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        s->setAxis(c.x, c.y, c.z);
        EXPECT_EQ(s->flags & pfSprite::AXIS_MASK, c.type);
        EXPECT_EQ((s->flags & pfSprite::MATRIX_FORM) != 0, c.type == pfSprite::AXIS_OTHER);
        float x, y, z;
        s->getAxis(&x, &y, &z);
        EXPECT_NEAR(x, c.ax, 1e-6f);
        EXPECT_NEAR(y, c.ay, 1e-6f);
        EXPECT_NEAR(z, c.az, 1e-6f);
        if (c.type == pfSprite::AXIS_OTHER) {
            ASSERT_NE(s->axisMat, nullptr);
            // +Z goes onto the axis, without mirroring anything.
            EXPECT_TRUE(isRotation(*s->axisMat));
            EXPECT_NEAR(s->axisMat->mat[2][0], c.ax, 1e-6f);
            EXPECT_NEAR(s->axisMat->mat[2][1], c.ay, 1e-6f);
            EXPECT_NEAR(s->axisMat->mat[2][2], c.az, 1e-6f);
        }
    }

    pftest::NotifyCapture cap;
    s->setAxis(0, 0, 0);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].text, "pfSprite::setAxis() Bad axis 0.000000 0.000000 0.000000\n");
    EXPECT_EQ(s->flags & pfSprite::AXIS_MASK, pfSprite::AXIS_OTHER);
    delete s;
}

TEST(SpriteData, ModesChooseTheFormAndUnknownModesAreRefused)
{
    pfSprite *s = new pfSprite;
    s->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_POINTEYE);
    EXPECT_NE(s->flags & pfSprite::MATRIX_FORM, 0);
    EXPECT_EQ(s->flags & pfSprite::AXIS_MASK, pfSprite::AXIS_Z);
    s->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_AXIAL);
    EXPECT_EQ(s->flags, pfSprite::AXIS_Z);
    s->setMode(PFSPRITEMODE_SOFTLIMIT, -1);
    EXPECT_EQ(s->getMode(PFSPRITEMODE_SOFTLIMIT), -1);

    pftest::NotifyCapture cap;
    s->setMode(5, 1);
    EXPECT_EQ(s->getMode(5), -1);
    ASSERT_EQ(cap.count(), 2u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].text, "pfSprite::setMode() Invalid mode 5.");
    EXPECT_EQ(cap.messages()[1].text, "pfSprite::getMode() Invalid mode 5.");
    EXPECT_EQ(s->getMode(PFSPRITEMODE_ROTATION), PFSPRITEROT_AXIAL);
    delete s;
}

TEST(SpriteData, CopyComparePrint)
{
    pfSprite *a = new pfSprite;
    pfSprite *b = new pfSprite;
    a->setAxis(1, 1, 0);
    a->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_POINTWORLD);
    a->setMode(PFSPRITEMODE_SOFTLIMIT, 4);
    EXPECT_NE(pfCompare(a, b), 0);
    EXPECT_EQ(b->copy(a), 1);
    EXPECT_EQ(pfCompare(a, b), 0);
    EXPECT_EQ(b->flags, a->flags);
    EXPECT_EQ(b->getMode(PFSPRITEMODE_SOFTLIMIT), 4);
    ASSERT_NE(b->axisMat, nullptr);
    EXPECT_NE(b->axisMat, a->axisMat); // its own copy
    EXPECT_TRUE(pfEqualMat(*b->axisMat, *a->axisMat));

    pfSprite *plain = new pfSprite;
    EXPECT_EQ(b->copy(plain), 1);
    EXPECT_EQ(b->axisMat, nullptr);
    EXPECT_EQ(b->flags, pfSprite::AXIS_Z);
    // Ordered by rotation mode, then the axis component by component.
    plain->setAxis(0, 1, 0);
    EXPECT_LT(pfCompare(b, plain), 0);
    plain->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_POINTEYE);
    b->setAxis(1, 0, 0);
    EXPECT_LT(pfCompare(b, plain), 0);

    FILE *f = tmpfile();
    EXPECT_EQ(a->print(0, 0, nullptr, f), 1);
    rewind(f);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_TRUE(std::regex_match(line, std::regex("pfSprite: 0x[0-9a-f]+\n"))) << line;
    delete a;
    delete b;
    delete plain;
}

// ------------------------------------------------------------ rotations

// The sine and cosine of the turn for an eye at position + d, by axis.
TEST(SpriteRot, SineAndCosineComeFromTheTableWithTheComponentsSigns)
{
    struct Case {
        float ax, ay, az;
        float dx, dy, dz;
        float sine, cosine;
    };
    const Case cases[] = {
        // z axis: sine from d.x, cosine from -d.y.
        {0, 0, 1, 0, -5, 0, kT0, kT1022},
        {0, 0, 1, 3, -4, 0, kT368, kT654},
        {0, 0, 1, -30, 40, 0, -kT368, -kT654},
        // x axis: sine from -d.z, cosine from -d.y.
        {1, 0, 0, 0, 4, -3, kT368, -kT654},
        // y axis: sine from d.x, cosine from d.z.
        {0, 1, 0, -3, 0, 4, -kT368, kT654},
        // The eye on the axis line: no turn (not two tiny magnitudes).
        {0, 0, 1, 0, 0, 7, 0.0f, 1.0f},
        {1, 0, 0, 5, 0, 0, 0.0f, 1.0f},
    };
    pfSprite *s = new pfSprite;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.ax << c.ay << c.az << " d " << c.dx << " " << c.dy << " "
                                        << c.dz);
        s->setAxis(c.ax, c.ay, c.az);
        _pfBackDoorSpriteSinCos rec = {{10.0f, 20.0f, 30.0f}, 9.0f, 9.0f};
        s->pr_computeRot(&rec, pfVec3(10.0f + c.dx, 20.0f + c.dy, 30.0f + c.dz));
        EXPECT_NEAR(rec.sine, c.sine, 1e-6f);
        EXPECT_NEAR(rec.cosine, c.cosine, 1e-6f);
    }
    delete s;
}

// Rotation rows for given eyes, position at the origin unless said.
TEST(SpriteRot, PointRotationsFaceTheEyeWithTheirUpDirection)
{
    pfSprite *s = new pfSprite;
    const float h = 0.70710677f;
    _pfBackDoorSpriteMat rec = {{0, 0, 0}, ident()};

    s->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_POINTEYE);
    const pfMatrix view = ident(); // up is +Z
    s->pr_computeRot(&rec, pfVec3(10, 0, 0), ident(), &view);
    EXPECT_TRUE(rowsNear(rec.mat, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}));
    // The eye's up direction, not the world's: a view rolled upside down.
    const pfMatrix rolled(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    s->pr_computeRot(&rec, pfVec3(10, 0, 0), ident(), &rolled);
    EXPECT_TRUE(rowsNear(rec.mat, {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}}));

    s->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_POINTWORLD);
    s->pr_computeRot(&rec, pfVec3(10, 0, 10), ident(), nullptr);
    EXPECT_TRUE(rowsNear(rec.mat, {{{0, 1, 0}, {-h, 0, -h}, {-h, 0, h}}}));
    // The world's z axis as the inverse model matrix sees it (model turned
    // a quarter about x: world z is model y).
    const pfMatrix invModel(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    s->pr_computeRot(&rec, pfVec3(10, 0, 0), invModel, nullptr);
    EXPECT_TRUE(rowsNear(rec.mat, {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}}));
    s->setAxis(1, 0, 0);
    s->pr_computeRot(&rec, pfVec3(0, -10, 0), ident(), nullptr);
    EXPECT_TRUE(rowsNear(rec.mat, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}));
    // Looking straight along the up axis still gives a rotation facing
    // the eye.
    s->pr_computeRot(&rec, pfVec3(10, 0, 0), ident(), nullptr);
    EXPECT_TRUE(isRotation(rec.mat));
    EXPECT_TRUE(rowsNear(rec.mat, {{{rec.mat.mat[0][0], rec.mat.mat[0][1], rec.mat.mat[0][2]},
                                    {-1, 0, 0},
                                    {rec.mat.mat[2][0], rec.mat.mat[2][1], rec.mat.mat[2][2]}}}));

    // Every form leaves the position in row 3 and a zero fourth column.
    rec.pos[0] = 1;
    rec.pos[1] = 2;
    rec.pos[2] = 3;
    s->pr_computeRot(&rec, pfVec3(1, -8, 3), ident(), nullptr);
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(rec.mat.mat[r][3], 0.0f);
    EXPECT_EQ(rec.mat.mat[3][0], 1.0f);
    EXPECT_EQ(rec.mat.mat[3][2], 3.0f);
    EXPECT_EQ(rec.mat.mat[3][3], 1.0f);

    // A rotation mode without a rule of its own turns nothing.
    s->setMode(PFSPRITEMODE_ROTATION, 20);
    s->pr_computeRot(&rec, pfVec3(1, -8, 3), ident(), nullptr);
    EXPECT_TRUE(rowsNear(rec.mat, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
    delete s;
}

TEST(SpriteRot, ObliqueAxisKeepsTheAxisAndTurnsTheFrontTowardTheEye)
{
    pfSprite *s = new pfSprite;
    s->setAxis(1, 1, 0);
    const float h = 0.70710677f;
    _pfBackDoorSpriteMat rec = {{0, 0, 0}, ident()};
    // Eyes all round the axis: the front (-Y of the model) ends up along
    // the eye direction with its part along the axis taken out.
    const pfVec3 eyes[] = {{0, 0, 10}, {0, 0, -10}, {3, -5, 2}, {-4, 1, -6}};
    for (const auto &eye : eyes) {
        SCOPED_TRACE(testing::Message() << eye[0] << " " << eye[1] << " " << eye[2]);
        s->pr_computeRot(&rec, eye, ident(), nullptr);
        // The table's magnitudes are short of a unit pair by about 0.1%.
        EXPECT_TRUE(isRotation(rec.mat, 3e-3f));
        EXPECT_TRUE(rowsNear(rec.mat, {{{rec.mat.mat[0][0], rec.mat.mat[0][1], rec.mat.mat[0][2]},
                                        {rec.mat.mat[1][0], rec.mat.mat[1][1], rec.mat.mat[1][2]},
                                        {h, h, 0}}},
                             2e-3f));
        pfVec3 across = eye;
        pfAddScaledVec3(across, eye, -pfDotVec3(eye, pfVec3(h, h, 0)), pfVec3(h, h, 0));
        pfNormalizeVec3(across);
        const pfVec3 front(-rec.mat.mat[1][0], -rec.mat.mat[1][1], -rec.mat.mat[1][2]);
        EXPECT_NEAR(pfDotVec3(front, across), 1.0f, 3e-3f);
    }
    delete s;
}

// ------------------------------------------------------------ drawing

constexpr int kSize = 64;
constexpr float kPos[3] = {8.0f, 8.0f, 0.0f};

class SpriteGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        keep = std::make_unique<pftest::KeepContext>();
        win = std::make_unique<pftest::GLWindow>(kSize, kSize);
        ASSERT_TRUE(win->ok()) << win->error();
        state = new pfState;
        state->select();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kSize, 0, kSize, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        _pfModelMat(ident());
        _pfInvModelMat(ident());
        sprite = new pfSprite;

        // A thin triangle along +x from the origin, front toward -y.
        coords = {{0, -4, 0}, {0, 4, 0}, {40, 0, 0}};
        norms = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
        index = {2, 0, 1};
        gset = pfNewGSet(nullptr);
        pfGSetPrimType(gset, PFGS_TRIS);
        pfGSetNumPrims(gset, 1);
        setIndexed(false);
    }
    void TearDown() override
    {
        glFinish();
        pfSprite::pr_end();
        pfDispList::close();
        pfMemory::checkDelete(gset);
        delete sprite;
        delete state;
        win.reset();
        keep.reset();
    }
    void setIndexed(bool on)
    {
        if (on) {
            // Entries stored out of order and reached through the index.
            std::vector<pfVec3> c(3), n(3);
            for (int i = 0; i < 3; i++) {
                c[index[i]] = coords[static_cast<size_t>(i)];
                n[index[i]] = norms[static_cast<size_t>(i)];
            }
            storedCoords = c;
            storedNorms = n;
        } else {
            storedCoords = coords;
            storedNorms = norms;
        }
        pfGSetAttr(gset, PFGS_COORD3, PFGS_PER_VERTEX, storedCoords.data(), on ? index.data() : nullptr);
        pfGSetAttr(gset, PFGS_NORMAL3, PFGS_PER_VERTEX, storedNorms.data(), on ? index.data() : nullptr);
    }
    void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
    }
    bool lit(float x, float y) { return win->pixel(static_cast<int>(x), static_cast<int>(y))[0] > 128; }
    // Lit halfway along the tip's direction (dx, dy) from the position, and
    // not along the model's own +x.
    void expectTipToward(float dx, float dy)
    {
        EXPECT_TRUE(lit(kPos[0] + 20 * dx, kPos[1] + 20 * dy)) << "toward (" << dx << ", " << dy << ")";
        if (std::fabs(dy) > 0.3f) {
            EXPECT_FALSE(lit(kPos[0] + 20, kPos[1] + 1)) << "unturned";
        }
    }
    GLint stackDepth()
    {
        GLint d = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &d);
        return d;
    }

    std::unique_ptr<pftest::KeepContext> keep;
    std::unique_ptr<pftest::GLWindow> win;
    pfState *state = nullptr;
    pfSprite *sprite = nullptr;
    pfGeoSet *gset = nullptr;
    std::vector<pfVec3> coords, norms, storedCoords, storedNorms;
    std::vector<uint16_t> index;
};

// For an eye at (3, -4) times 10 from the position about z, the turn has
// sine T[368] and cosine T[654]: the tip (40, 0) goes to about (32, 24).
// The same pixels whichever way the set is turned.
TEST_F(SpriteGL, SetsAreTurnedInSoftwareBelowTheLimitElseByOnePushedMatrix)
{
    struct Case {
        int limit;
        bool indexed;
        int pushes;       // glPushMatrix calls for position and draw
        bool scratch;     // drawn from the scratch arrays
    };
    const Case cases[] = {
        {10, false, 0, true}, {10, true, 0, true}, {3, false, 1, false}, {3, true, 1, false}, {0, false, 1, false},
    };
    _pfViewMat(eyeAt(kPos[0] + 30, kPos[1] - 40, 0));
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << (c.indexed ? " indexed" : ""));
        setIndexed(c.indexed);
        sprite->setMode(PFSPRITEMODE_SOFTLIMIT, c.limit);
        clear();
        const GLint depth = stackDepth();
        pftest::GLTrace trace;
        sprite->begin();
        pfSprite::position(kPos[0], kPos[1], kPos[2]);
        pfDrawGSet(gset);
        EXPECT_EQ(trace.count("glPushMatrix"), c.pushes);
        EXPECT_EQ(stackDepth(), depth + c.pushes);
        if (c.scratch) {
            EXPECT_NE(_pfSpriteCoords, storedCoords.data());
            // The tip and its normal, where the set's own index puts them.
            const int k = c.indexed ? index[2] : 2;
            EXPECT_NEAR(_pfSpriteCoords[k][0], kPos[0] + 40 * kT654, 1e-4f);
            EXPECT_NEAR(_pfSpriteCoords[k][1], kPos[1] + 40 * kT368, 1e-4f);
            const int n = c.indexed ? index[0] : 0;
            EXPECT_NEAR(_pfSpriteNorms[n][0], kT654, 1e-6f);
            EXPECT_NEAR(_pfSpriteNorms[n][1], kT368, 1e-6f);
        } else {
            EXPECT_EQ(_pfSpriteCoords, storedCoords.data());
        }
        pfSprite::end();
        EXPECT_EQ(stackDepth(), depth);
        EXPECT_EQ(pfGetCurSprite(), nullptr);
        expectTipToward(0.8f, 0.6f);
    }
    // After the end sets draw as they are, where they are.
    clear();
    pfDrawGSet(gset);
    EXPECT_TRUE(lit(20, 1));
    EXPECT_FALSE(lit(kPos[0] + 16, kPos[1] + 12));
}

// The matrix form (a point rotation with the eye along +x and up +z turns
// the tip onto +y), by both paths; the light epoch follows every push.
TEST_F(SpriteGL, MatrixFormTurnsSetsTheSameWayByEitherPath)
{
    sprite->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_POINTEYE);
    _pfViewMat(eyeAt(kPos[0] + 10, kPos[1], 0));
    for (int limit : {10, 3}) {
        SCOPED_TRACE(limit);
        sprite->setMode(PFSPRITEMODE_SOFTLIMIT, limit);
        clear();
        const uint32_t epoch = state->lightEpoch;
        sprite->begin();
        pfSprite::position(kPos[0], kPos[1], kPos[2]);
        pfDrawGSet(gset);
        pfSprite::end();
        expectTipToward(0.0f, 1.0f);
        EXPECT_EQ(state->lightEpoch, epoch + (limit == 3 ? 2u : 0u));
    }
}

// Rotations handed over: a quarter turn as sine 1, cosine 0, and the same
// as a matrix; recorded into a list, the copy is what plays.
TEST_F(SpriteGL, BackDoorRotationsAreUsedAndTheListKeepsItsOwnCopy)
{
    // An eye that would turn the set elsewhere, to show it is not used.
    _pfViewMat(eyeAt(kPos[0] + 30, kPos[1] - 40, 0));
    _pfBackDoorSpriteSinCos sc = {{kPos[0], kPos[1], kPos[2]}, 1.0f, 0.0f};
    _pfBackDoorSpriteMat mat = {{kPos[0], kPos[1], kPos[2]}, ident()};
    mat.mat = pfMatrix(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

    clear();
    sprite->beginBackDoor(&sc);
    pfDrawGSet(gset);
    pfSprite::end();
    expectTipToward(0.0f, 1.0f);

    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    sprite->beginBackDoor(&sc);
    pfDrawGSet(gset);
    pfSprite::end();
    pfSprite *oblique = new pfSprite;
    oblique->setAxis(1, 1, 1);
    oblique->setMode(PFSPRITEMODE_SOFTLIMIT, 0);
    oblique->beginBackDoor(&mat);
    pfSprite::position(0, 0, 0); // the record's position wins
    pfDrawGSet(gset);
    pfSprite::end();
    pfDispList::close();
    EXPECT_EQ(dl->getWriteCount(), 7);
    // What the caller does with its records afterwards does not matter.
    sc.sine = 0.0f;
    sc.cosine = 1.0f;
    mat.mat = ident();

    clear();
    const GLint depth = stackDepth();
    dl->draw();
    EXPECT_EQ(stackDepth(), depth);
    expectTipToward(0.0f, 1.0f);
    delete dl;
    delete oblique;
}

TEST_F(SpriteGL, RecordedSpritePlaysLikeTheImmediateOne)
{
    _pfViewMat(eyeAt(kPos[0] + 30, kPos[1] - 40, 0));
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    sprite->begin();
    pfSprite::position(kPos[0], kPos[1], kPos[2]);
    pfDrawGSet(gset);
    pfSprite::end();
    pfDispList::close();
    EXPECT_EQ(pfGetCurSprite(), nullptr);
    EXPECT_EQ(dl->getWriteCount(), 4);

    clear();
    dl->draw();
    expectTipToward(0.8f, 0.6f);
    delete dl;
}

TEST_F(SpriteGL, NestedBeginWarnsAndTheNewSpriteIsCurrent)
{
    pfSprite *other = new pfSprite;
    sprite->begin();
    pftest::NotifyCapture cap;
    other->begin();
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_TRUE(std::regex_match(cap.messages()[0].text,
                                 std::regex("pfBeginSprite\\(\\) Nested pfBeginSprite\\(\\)s  not allowed: "
                                            "0x[0-9a-f]+ and 0x[0-9a-f]+\n")))
        << cap.messages()[0].text;
    EXPECT_EQ(pfGetCurSprite(), other);
    pfSprite::end();
    delete other;
}

} // namespace

} // namespace test_sprite
