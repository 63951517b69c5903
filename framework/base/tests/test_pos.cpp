/*
 * Checks position objects, each holding one pose in one of four forms: float matrix (0), double
 * matrix (1), float vector (2) or double vector (3). A vector form is a place plus three Euler
 * angles. Setters choose the form, and getters convert from whatever form is stored without
 * changing it. The tests pin those conversions down to the bit and also check subtraction,
 * copying, time, printing, the refusal of an unknown form word, and the ownership of the
 * separately allocated double matrix. Each fixture test gets a fresh position from ksNewPos, which
 * TearDown deletes.
 */
#include "ksbase.h"
#include "ksmemblock.h"
#include "kspos.h"
#include "kstest.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using kstest::captureStdout;

// Float and double reads are both widened into this, so one helper compares either kind.
struct V6 {
    double v[6];
};

// Fails the test if the float getter refuses the stored form.
V6 readF(const ksPosition *p)
{
    float f[6];
    EXPECT_EQ(ksGetPosVec(p, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]), 0);
    return {{f[0], f[1], f[2], f[3], f[4], f[5]}};
}

V6 readD(const ksPosition *p)
{
    V6 r;
    EXPECT_EQ(ksGetPosVecD(p, &r.v[0], &r.v[1], &r.v[2], &r.v[3], &r.v[4], &r.v[5]), 0);
    return r;
}

// Compares only as many components as want lists, each within tol. A tol of 0 asks for exact
// equality.
void expectV6(const V6 &got, std::initializer_list<double> want, double tol)
{
    int i = 0;
    for (double w : want) {
        EXPECT_NEAR(got.v[i], w, tol) << "component " << i;
        i++;
    }
}

class KsPos : public ::testing::Test {
protected:
    void SetUp() override { p = ksNewPos(); }
    // Also puts back the notify level, which some tests raise so that warnings are printed.
    void TearDown() override
    {
        ksDelPos(p);
        ksNotifyLevel(1);
    }
    ksPosition *p = nullptr;
};

// A new position is a float vector (form 2) of zeros at time 0, so both of its matrices read as
// identity. Deleting null is accepted and returns 0.
TEST_F(KsPos, NewPositionIsZeroInEveryForm)
{
    EXPECT_NE(_ksBlockHeader(p), nullptr);
    EXPECT_EQ(p->getClassId(), KS_POSITION_CLASS);
    EXPECT_EQ(ksGetPosDtype(p), 2);
    EXPECT_EQ(ksGetPosTime(p), 0.0);
    expectV6(readF(p), {0, 0, 0, 0, 0, 0}, 0);
    expectV6(readD(p), {0, 0, 0, 0, 0, 0}, 0);
    float m[16], id[16];
    double md[16], idd[16];
    _ksMakeIdentMat(id);
    _ksMakeIdentMatD(idd);
    ksGetPosMat(p, m);
    ksGetPosMatD(p, md);
    EXPECT_EQ(_ksEqualMat(m, id), 1);
    EXPECT_EQ(_ksEqualMatD(md, idd), 1);
    EXPECT_EQ(ksDelPos(nullptr), 0);
}

TEST_F(KsPos, EveryStoredFormReadsInEveryForm)
{
    // One pose, stored in each of the four forms, read back in each.
    const double pose[6] = {1, 2, 3, 30, 20, 10};
    float em[16];
    // The matrices carry the place in elements 12 to 14, beside the rotation that _ksMakeEulerMat
    // builds from the three angles.
    _ksMakeEulerMat(em, 30, 20, 10);
    em[12] = 1;
    em[13] = 2;
    em[14] = 3;
    double emd[16];
    _ksMakeEulerMatD(emd, 30, 20, 10);
    emd[12] = 1;
    emd[13] = 2;
    emd[14] = 3;
    struct Store {
        const char *name;
        int form;
        void (*set)(ksPosition *, const float *, const double *);
    } stores[] = {
        {"float vector", 2, [](ksPosition *q, const float *, const double *) { ksPosVec(q, 1, 2, 3, 30, 20, 10); }},
        {"double vector", 3, [](ksPosition *q, const float *, const double *) { ksPosVecD(q, 1, 2, 3, 30, 20, 10); }},
        {"float matrix", 0, [](ksPosition *q, const float *m, const double *) { ksPosMat(q, m); }},
        {"double matrix", 1, [](ksPosition *q, const float *, const double *m) { ksPosMatD(q, m); }},
    };
    // Vector reads of a matrix form come from decomposing it, hence the tolerance of 1e-4. Matrix
    // reads stay within 2e-7.
    for (const Store &st : stores) {
        SCOPED_TRACE(st.name);
        st.set(p, em, emd);
        EXPECT_EQ(ksGetPosDtype(p), st.form);
        V6 f = readF(p), d = readD(p);
        for (int i = 0; i < 6; i++) {
            EXPECT_NEAR(f.v[i], pose[i], 1e-4) << i;
            EXPECT_NEAR(d.v[i], pose[i], 1e-4) << i;
        }
        float m[16];
        double md[16];
        ASSERT_EQ(ksGetPosMat(p, m), 0);
        ASSERT_EQ(ksGetPosMatD(p, md), 0);
        for (int i = 0; i < 16; i++) {
            EXPECT_NEAR(m[i], em[i], 2e-7) << i;
            EXPECT_NEAR(md[i], emd[i], 2e-7) << i;
        }
        // Reading changes nothing.
        EXPECT_EQ(ksGetPosDtype(p), st.form);
    }
}

TEST_F(KsPos, PartialSetsKeepOrClearTheAngles)
{
    // On a float vector, setting three floats replaces the place and clears the angles to 0.
    ksPosVec(p, 9, 9, 9, 10, 20, 30);
    p->set(1.0f, 2.0f, 3.0f);
    expectV6(readF(p), {1, 2, 3, 0, 0, 0}, 0);
    ksPosVecD(p, 1, 2, 3, 10, 20, 30);
    // Setting three doubles keeps the angles and leaves a double vector.
    p->set(4.0, 5.0, 6.0);
    EXPECT_EQ(ksGetPosDtype(p), 3);
    expectV6(readD(p), {4, 5, 6, 10, 20, 30}, 0);
    // Double place with float angles. 1.5, 2.5 and 3.5 are exact in float, so they read back
    // exactly.
    p->set(7.0, 8.0, 9.0, 1.5f, 2.5f, 3.5f);
    expectV6(readD(p), {7, 8, 9, 1.5, 2.5, 3.5}, 0);
    double x, y, z;
    EXPECT_EQ(p->get(&x, &y, &z), 0);
    EXPECT_EQ(x, 7.0);
}

TEST_F(KsPos, ThreeDoubleSetKeepsTheOrientationOfEveryForm)
{
    // Before the place alone is set, the position holds the orientation
    // (10, 20, 30) in each form; afterwards it is a double vector with that
    // orientation and the new place, not with whatever bytes of the old form
    // lie where the double angles go.
    float em[16];
    // These are the same angles the before-cases store, so every form holds the orientation (10,
    // 20, 30) before its place is replaced.
    _ksMakeEulerMat(em, 10, 20, 30);
    double emd[16];
    _ksMakeEulerMatD(emd, 10, 20, 30);
    struct {
        const char *name;
        std::function<void(ksPosition *)> set;
        double tol;
    } before[] = {
        {"float vector", [](ksPosition *q) { ksPosVec(q, 9, 9, 9, 10, 20, 30); }, 0},
        {"double vector", [](ksPosition *q) { ksPosVecD(q, 9, 9, 9, 10, 20, 30); }, 0},
        {"float matrix", [&](ksPosition *q) { ksPosMat(q, em); }, 1e-4},
        {"double matrix", [&](ksPosition *q) { ksPosMatD(q, emd); }, 1e-4},
    };
    // Matrix forms give their angles back through decomposition, so those rows allow 1e-4.
    for (const auto &b : before) {
        SCOPED_TRACE(b.name);
        b.set(p);
        p->set(4.0, 5.0, 6.0);
        EXPECT_EQ(ksGetPosDtype(p), 3);
        expectV6(readD(p), {4, 5, 6, 10, 20, 30}, b.tol);
    }
    // Nothing to keep in a form word outside 0 to 3.
    p->setFormWord(7);
    p->set(1.0, 2.0, 3.0);
    expectV6(readD(p), {1, 2, 3, 0, 0, 0}, 0);
}

// What every read of every stored form must give, bit for bit, from the
// primitives the conversions are defined by. The pose has values no float
// holds exactly, so a read that rounds at another step shows.
TEST_F(KsPos, ConversionsFollowTheTableExactly)
{
    // For example, 100000.3 stored as a float is 100000.296875, the nearest multiple of 1/128 at
    // that size. A path that narrows the place therefore differs from one that keeps it in double.
    const double pose[6] = {0.1, -2.7, 100000.3, 33.3, -47.1, 101.7};
    float fv[6];
    for (int i = 0; i < 6; i++)
        fv[i] = static_cast<float>(pose[i]);
    float fm[16];
    _ksMakeEulerMat(fm, fv[3], fv[4], fv[5]);
    fm[12] = fv[0];
    fm[13] = fv[1];
    fm[14] = fv[2];
    double dm[16];
    // The double matrix stored as form 1 uses the narrowed angles but keeps the place at full
    // precision.
    _ksMakeEulerMatD(dm, fv[3], fv[4], fv[5]);
    dm[12] = pose[0];
    dm[13] = pose[1];
    dm[14] = pose[2];

    struct Want {
        float v[6];
        double vd[6];
        float m[16];
        double md[16];
    };
    auto widen = [](const float *f, double *d, int n) {
        for (int i = 0; i < n; i++)
            d[i] = f[i];
    };
    auto narrow = [](const double *d, float *f, int n) {
        for (int i = 0; i < n; i++)
            f[i] = static_cast<float>(d[i]);
    };
    auto fromFloatVec = [&](Want &w, const float *v) {
        _ksMakeEulerMat(w.m, v[3], v[4], v[5]);
        w.m[12] = v[0];
        w.m[13] = v[1];
        w.m[14] = v[2];
    };

    // There is one table of expected reads per stored form, and each fills all four read kinds by
    // the rule in its comment.
    Want fromMat, fromMatD, fromVec, fromVecD;
    // 0, float matrix: decomposed in float; widened for the double reads.
    _ksGetMatVec(fm, fromMat.v, fromMat.v + 3);
    widen(fromMat.v, fromMat.vd, 6);
    memcpy(fromMat.m, fm, sizeof fm);
    widen(fm, fromMat.md, 16);
    // 1, double matrix: decomposed in double; narrowed for the float reads.
    _ksGetMatVecD(dm, fromMatD.vd, fromMatD.vd + 3);
    narrow(fromMatD.vd, fromMatD.v, 6);
    narrow(dm, fromMatD.m, 16);
    memcpy(fromMatD.md, dm, sizeof dm);
    // 2, float vector: the float Euler matrix, widened for the double one.
    memcpy(fromVec.v, fv, sizeof fv);
    widen(fv, fromVec.vd, 6);
    fromFloatVec(fromVec, fv);
    widen(fromVec.m, fromVec.md, 16);
    // 3, double vector: the float matrix from everything narrowed; the
    // double matrix from the angles narrowed and the place in full.
    narrow(pose, fromVecD.v, 6);
    memcpy(fromVecD.vd, pose, sizeof pose);
    fromFloatVec(fromVecD, fromVecD.v);
    _ksMakeEulerMatD(fromVecD.md, fv[3], fv[4], fv[5]);
    fromVecD.md[12] = pose[0];
    fromVecD.md[13] = pose[1];
    fromVecD.md[14] = pose[2];

    // Each row stores the pose in one form and names the table that its reads must equal bit for
    // bit.
    struct {
        int form;
        std::function<void()> set;
        const Want &want;
    } rows[] = {
        {0, [&] { ksPosMat(p, fm); }, fromMat},
        {1, [&] { ksPosMatD(p, dm); }, fromMatD},
        {2, [&] { ksPosVec(p, fv[0], fv[1], fv[2], fv[3], fv[4], fv[5]); }, fromVec},
        {3, [&] { ksPosVecD(p, pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]); }, fromVecD},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.form);
        row.set();
        float v[6], m[16];
        double vd[6], md[16];
        ASSERT_EQ(ksGetPosVec(p, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
        ASSERT_EQ(ksGetPosVecD(p, &vd[0], &vd[1], &vd[2], &vd[3], &vd[4], &vd[5]), 0);
        ASSERT_EQ(ksGetPosMat(p, m), 0);
        ASSERT_EQ(ksGetPosMatD(p, md), 0);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(v[i], row.want.v[i]) << "float vector " << i;
            EXPECT_EQ(vd[i], row.want.vd[i]) << "double vector " << i;
        }
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(m[i], row.want.m[i]) << "float matrix " << i;
            EXPECT_EQ(md[i], row.want.md[i]) << "double matrix " << i;
        }
        // The three-value reads give the place of the six-value reads.
        float x, y, z;
        double xd, yd, zd;
        ASSERT_EQ(p->get(&x, &y, &z), 0);
        ASSERT_EQ(p->get(&xd, &yd, &zd), 0);
        EXPECT_EQ(x, row.want.v[0]);
        EXPECT_EQ(z, row.want.v[2]);
        EXPECT_EQ(xd, row.want.vd[0]);
        EXPECT_EQ(zd, row.want.vd[2]);
        EXPECT_EQ(ksGetPosDtype(p), row.form);
    }
}

TEST_F(KsPos, MatrixFormsReadAsVectors)
{
    // The float matrix decomposes back to the angles it was built from, within 1e-4, and its form
    // stays 0.
    float m[16];
    _ksMakeEulerMat(m, 30, 20, 10);
    m[12] = 1;
    m[13] = 2;
    m[14] = 3;
    ksPosMat(p, m);
    expectV6(readF(p), {1, 2, 3, 30, 20, 10}, 1e-4);
    expectV6(readD(p), {1, 2, 3, 30, 20, 10}, 1e-4);
    EXPECT_EQ(ksGetPosDtype(p), 0);
    double md[16];
    _ksMakeEulerMatD(md, 30, 20, 10);
    md[12] = 1;
    // Only the place's x is set, so the double matrix reads as place (1, 0, 0) with the same
    // angles.
    ksPosMatD(p, md);
    EXPECT_EQ(ksGetPosDtype(p), 1);
    expectV6(readD(p), {1, 0, 0, 30, 20, 10}, 1e-4);
    float xf, yf, zf;
    EXPECT_EQ(p->get(&xf, &yf, &zf), 0);
    EXPECT_EQ(xf, 1.0f);
    // The float read of a double matrix is each element narrowed.
    float back[16];
    ksGetPosMat(p, back);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(back[i], static_cast<float>(md[i]));
}

TEST_F(KsPos, VectorFormsReadAsMatrices)
{
    // With a first angle of 90, elements 0 and 1 become (0, 1) and elements 4 and 5 become (-1,
    // 0). The place fills 12 to 14.
    ksPosVec(p, 1, 2, 3, 90, 0, 0);
    float m[16];
    ASSERT_EQ(ksGetPosMat(p, m), 0);
    const float want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], want[i], 1e-7) << i;
    double md[16];
    // The double matrix of a float vector is the float matrix widened, so the two are exactly
    // equal.
    ASSERT_EQ(ksGetPosMatD(p, md), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(md[i], static_cast<double>(m[i])) << i;

    // A double vector keeps 0.1 exactly in its double matrix and narrows it in the float one.
    ksPosVecD(p, 0.1, 0, 0, 0, 0, 0);
    ksGetPosMatD(p, md);
    EXPECT_EQ(md[12], 0.1);
    ksGetPosMat(p, m);
    EXPECT_EQ(m[12], 0.1f);
}

TEST_F(KsPos, SubtractionCopyAndTime)
{
    // a is a double vector and b a float matrix, and the difference goes into p.
    ksPosition *a = ksNewPos();
    ksPosition *b = ksNewPos();
    float m[16];
    _ksMakeEulerMat(m, 10, 0, 0);
    ksPosVecD(a, 10, 0, 0, 350, 0, 0);
    ksPosMat(b, m);
    ksPosTime(p, 77);
    // Taking b's 10-degree first angle from a's 350 leaves 340. The result is a float vector, and
    // p keeps its own time of 77.
    EXPECT_EQ(ksSubPos(p, a, b), 0);
    EXPECT_EQ(ksGetPosDtype(p), 2);
    expectV6(readF(p), {10, 0, 0, 340, 0, 0}, 1e-4);
    EXPECT_EQ(ksGetPosTime(p), 77.0);
    // All three arguments may be one position. ksSubPos gave a float vector from mixed inputs, and
    // ksSubPosD gives a double vector, here of zeros.
    EXPECT_EQ(ksSubPosD(a, a, a), 0);
    EXPECT_EQ(ksGetPosDtype(a), 3);
    expectV6(readD(a), {0, 0, 0, 0, 0, 0}, 0);

    ksPosVec(b, 1, 2, 3, 4, 5, 6);
    ksPosTime(b, 12.5);
    ksPosMat(p, m);
    // The copy takes the source's form, values and time over a destination that held a matrix
    // form.
    ksCopyPos(p, b);
    EXPECT_EQ(ksGetPosDtype(p), 2);
    EXPECT_EQ(ksGetPosTime(p), 12.5);
    expectV6(readF(p), {1, 2, 3, 4, 5, 6}, 0);
    ksDelPos(a);
    ksDelPos(b);
}

TEST_F(KsPos, Print)
{
    // A vector form prints its place and angles on one line. A matrix form prints four rows of
    // four values with three decimals, with the place in the last row.
    ksPosVec(p, 1, 2, 3, 4, 5, 6);
    std::string out = captureStdout([&] { ksPrintPos(p); });
    EXPECT_EQ(kstest::lines(out), (std::vector<std::string>{"Printing position:", "{",
                                                           "\tType : single precision vector",
                                                           "\tPos   : (1, 2, 3)(4, 5, 6)", "}"}));
    float m[16];
    _ksMakeTransMat(m, 1, 2, 3);
    ksPosMat(p, m);
    out = captureStdout([&] { ksPrintPos(p); });
    EXPECT_EQ(out, "Printing position:\n{\n\tType : single precision matrix\n"
                   "\t  1.000 0.000 0.000 0.000\n\t  0.000 1.000 0.000 0.000\n"
                   "\t  0.000 0.000 1.000 0.000\n\t  1.000 2.000 3.000 1.000\n}\n");
}

TEST_F(KsPos, InvalidFormIsRefused)
{
    // Form word 7 names no form, so every getter refuses it with -4 and a warning and leaves its
    // outputs alone: f[0] is still 5.
    p->setFormWord(7);
    float f[16];
    double d[16];
    for (float &v : f)
        v = 5;
    // Warnings appear only at level 2 or above, and TearDown puts back 1.
    ksNotifyLevel(2);
    std::string out = captureStdout([&] {
        EXPECT_EQ(ksGetPosVec(p, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]), -4);
        EXPECT_EQ(ksGetPosVecD(p, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]), -4);
        EXPECT_EQ(ksGetPosMat(p, f), -4);
        EXPECT_EQ(ksGetPosMatD(p, d), -4);
        // The subtraction fails in its vector read, so its warning names ksGetPosVec.
        EXPECT_EQ(ksSubPos(p, p, p), -4);
        ksPrintPos(p);
    });
    EXPECT_EQ(f[0], 5.0f);
    EXPECT_EQ(kstest::lines(out),
              (std::vector<std::string>{"=> warn  ksGetPosVec : invalid data type",
                                        "=> warn  ksGetPosVecD : invalid data type",
                                        "=> warn  ksGetPosMat : invalid data type",
                                        "=> warn  ksGetPosMatD : invalid data type",
                                        "=> warn  ksGetPosVec : invalid data type", "Printing position:", "{",
                                        "\tType : <Unknown>", "}"}));
}

} // namespace

namespace {

// The double matrix lives in a block of its own: each position keeps its
// own (a copy is not tied to its source), it holds whatever form is set
// after it, and it goes with its position.
TEST(KsPosDoubleMatrix, EachPositionOwnsItsMatrix)
{
    // The bound fails if the sixteen doubles, 128 bytes, sit inside the object.
    EXPECT_LT(sizeof(ksPosition), 100u) << "the double matrix is inline again";
    // Bytes allocated before the test. Every block made below must be freed again by the end.
    const int before = ksGetAllocBytes();
    double m1[16], m2[16], got[16];
    _ksMakeIdentMatD(m1);
    // The tiny offsets such as 1e-12 make the bit-for-bit checks fail if the matrix ever passes
    // through float.
    for (int i = 0; i < 16; i++)
        m1[i] += 0.1 * i + 1e-12 * (i + 1);
    // Float's step near 6378137 is 0.5, so the .125 would be lost in any float stage.
    _ksMakeTransMatD(m2, 6378137.125, -0.5, 1e-9);

    ksPosition *a = ksNewPos();
    ksPosition *b = ksNewPos();
    ksPosMatD(a, m1);
    // b gets a matrix of its own, so changing a and then deleting it leaves b's matrix as it was.
    ksCopyPos(b, a);
    ksPosMatD(a, m2);
    ASSERT_EQ(ksGetPosDtype(b), KS_POS_MATD);
    ASSERT_EQ(ksGetPosMatD(b, got), 0);
    EXPECT_EQ(memcmp(got, m1, sizeof got), 0);
    ksDelPos(a);
    ASSERT_EQ(ksGetPosMatD(b, got), 0);
    EXPECT_EQ(memcmp(got, m1, sizeof got), 0);

    // Another form replaces it; the double matrix comes back bit for bit.
    ksPosVec(b, 1, 2, 3, 10, 20, 30);
    expectV6(readF(b), {1, 2, 3, 10, 20, 30}, 1e-6);
    ksPosMatD(b, m2);
    ASSERT_EQ(ksGetPosMatD(b, got), 0);
    EXPECT_EQ(memcmp(got, m2, sizeof got), 0);

    // A position copied from one in another form takes that form.
    ksPosition *c = ksNewPos();
    ksPosVecD(c, 4, 5, 6, 0, 0, 0);
    ksCopyPos(b, c);
    EXPECT_EQ(ksGetPosDtype(b), KS_POS_VECD);
    expectV6(readD(b), {4, 5, 6, 0, 0, 0}, 0);
    ksDelPos(b);
    ksDelPos(c);
    // Deleting b and c hands back every block, including b's matrix after its changes of form.
    EXPECT_EQ(ksGetAllocBytes(), before);

    // A position on the stack frees its matrix at its end.
    {
        // Positions on the stack and assignment between them take and free the matrix block
        // through the same count.
        ksPosition s;
        s.set(m1);
        ksPosition t;
        t = s;
        double back[16];
        ASSERT_EQ(t.get(back), 0);
        EXPECT_EQ(memcmp(back, m1, sizeof back), 0);
    }
    EXPECT_EQ(ksGetAllocBytes(), before);
}

// A form word stored as it is that names the double matrix, with none
// made, reads as no valid form instead of following a null block.
TEST(KsPosDoubleMatrix, FormWordWithoutMatrixIsRefused)
{
    ksPosition *p = ksNewPos();
    p->setFormWord(KS_POS_MATD);
    double d[16];
    ksNotifyLevel(2);
    std::string out = captureStdout([&] { EXPECT_EQ(ksGetPosMatD(p, d), -4); });
    EXPECT_EQ(out, "=> warn  ksGetPosMatD : invalid data type\n");
    ksNotifyLevel(1);
    ksDelPos(p);
}

} // namespace
