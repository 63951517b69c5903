#include "ksbase.h"
#include "ksmemblock.h"
#include "kspos.h"
#include "kstest.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using kstest::captureStdout;

struct V6 {
    double v[6];
};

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
    void TearDown() override
    {
        ksDelPos(p);
        ksNotifyLevel(1);
    }
    ksPosition *p = nullptr;
};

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
    ksPosVec(p, 9, 9, 9, 10, 20, 30);
    p->set(1.0f, 2.0f, 3.0f);
    expectV6(readF(p), {1, 2, 3, 0, 0, 0}, 0);
    ksPosVecD(p, 1, 2, 3, 10, 20, 30);
    p->set(4.0, 5.0, 6.0);
    EXPECT_EQ(ksGetPosDtype(p), 3);
    expectV6(readD(p), {4, 5, 6, 10, 20, 30}, 0);
    p->set(7.0, 8.0, 9.0, 1.5f, 2.5f, 3.5f);
    expectV6(readD(p), {7, 8, 9, 1.5, 2.5, 3.5}, 0);
    double x, y, z;
    EXPECT_EQ(p->get(&x, &y, &z), 0);
    EXPECT_EQ(x, 7.0);
}

TEST_F(KsPos, MatrixFormsReadAsVectors)
{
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
    ksPosMatD(p, md);
    EXPECT_EQ(ksGetPosDtype(p), 1);
    expectV6(readD(p), {1, 0, 0, 30, 20, 10}, 1e-4);
    float xf, yf, zf;
    EXPECT_EQ(p->get(&xf, &yf, &zf), 0);
    EXPECT_EQ(xf, 1.0f);
    float back[16];
    ksGetPosMat(p, back);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(back[i], static_cast<float>(md[i]));
}

TEST_F(KsPos, VectorFormsReadAsMatrices)
{
    ksPosVec(p, 1, 2, 3, 90, 0, 0);
    float m[16];
    ASSERT_EQ(ksGetPosMat(p, m), 0);
    const float want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], want[i], 1e-7) << i;
    double md[16];
    ASSERT_EQ(ksGetPosMatD(p, md), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(md[i], static_cast<double>(m[i])) << i;

    ksPosVecD(p, 0.1, 0, 0, 0, 0, 0);
    ksGetPosMatD(p, md);
    EXPECT_EQ(md[12], 0.1);
    ksGetPosMat(p, m);
    EXPECT_EQ(m[12], 0.1f);
}

TEST_F(KsPos, SubtractionCopyAndTime)
{
    ksPosition *a = ksNewPos();
    ksPosition *b = ksNewPos();
    float m[16];
    _ksMakeEulerMat(m, 10, 0, 0);
    ksPosVecD(a, 10, 0, 0, 350, 0, 0);
    ksPosMat(b, m);
    ksPosTime(p, 77);
    EXPECT_EQ(ksSubPos(p, a, b), 0);
    EXPECT_EQ(ksGetPosDtype(p), 2);
    expectV6(readF(p), {10, 0, 0, 340, 0, 0}, 1e-4);
    EXPECT_EQ(ksGetPosTime(p), 77.0);
    EXPECT_EQ(ksSubPosD(a, a, a), 0);
    EXPECT_EQ(ksGetPosDtype(a), 3);
    expectV6(readD(a), {0, 0, 0, 0, 0, 0}, 0);

    ksPosVec(b, 1, 2, 3, 4, 5, 6);
    ksPosTime(b, 12.5);
    ksPosMat(p, m);
    ksCopyPos(p, b);
    EXPECT_EQ(ksGetPosDtype(p), 2);
    EXPECT_EQ(ksGetPosTime(p), 12.5);
    expectV6(readF(p), {1, 2, 3, 4, 5, 6}, 0);
    ksDelPos(a);
    ksDelPos(b);
}

TEST_F(KsPos, Print)
{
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
    p->setFormWord(7);
    float f[16];
    double d[16];
    for (float &v : f)
        v = 5;
    ksNotifyLevel(2);
    std::string out = captureStdout([&] {
        EXPECT_EQ(ksGetPosVec(p, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]), -4);
        EXPECT_EQ(ksGetPosVecD(p, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]), -4);
        EXPECT_EQ(ksGetPosMat(p, f), -4);
        EXPECT_EQ(ksGetPosMatD(p, d), -4);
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
