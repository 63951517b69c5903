#include "prbase.h"
#include "pftest.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

TEST(FPConfig, DefaultsAndSelectors)
{
    EXPECT_EQ(pfGetFPConfig(PFFP_EPSILON), 1e-5f);
    EXPECT_EQ(pfGetFPConfig(PFFP_ETA), 1e-15f);
    EXPECT_EQ(pfGetFPConfig(PFFP_ETA), static_cast<float>(1.00000000362749e-15));
    EXPECT_EQ(pfGetFPConfig(PFFP_TRAP_FPES), 0.0f);

    pftest::NotifyCapture cap;
    pfFPConfig(4, 1.0f);
    EXPECT_EQ(pfGetFPConfig(9), -1.0f);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfFPConfig: Unknown type 4\n", "pfGetFPConfig: Unknown type 9\n"}));
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);

    float eps = pfEpsilon;
    pfFPConfig(PFFP_EPSILON, 0.5f);
    EXPECT_EQ(pfEpsilon, 0.5f);
    pfFPConfig(PFFP_EPSILON, eps);
}

// Operands go through volatiles so the compiler cannot fold the operations.
volatile float vZero = 0.0f, vOne = 1.0f, vMinusOne = -1.0f, vTiny = 1e-30f;
volatile double dZero = 0.0, dOne = 1.0;

TEST(FPConfig, TrappedExceptionsAreReportedAndTheProgramGoesOn)
{
    int status = pftest::runInChild([] {
        pftest::NotifyCapture cap;
        pfFPConfig(PFFP_TRAP_FPES, 1.0f);
        pfFPConfig(PFFP_TRAP_FPES, 1.0f); // a second switch-on changes nothing
        float pinf = vOne / vZero;
        float ninf = vMinusOne / vZero;
        float under = vTiny * vTiny;
        double dinf = dOne / dZero;
        float nan = vZero / vZero;
        float over = 3e38f * (vOne + vOne);
        pfFPConfig(PFFP_TRAP_FPES, 0.0f);
        float quiet = vOne / vZero; // no longer reported
        std::vector<std::string> want = {"FP division by zero", "FP division by zero", "FP underflow",
                                         "FP division by zero", "Invalid FP operation", "FP overflow"};
        int bad = 0;
        bad |= !(std::isinf(pinf) && pinf > 0) << 0;
        bad |= !(std::isinf(ninf) && ninf < 0) << 1;
        bad |= !(under == 0.0f) << 2;
        bad |= !(std::isinf(dinf) && dinf > 0) << 3;
        bad |= !std::isnan(nan) << 4;
        bad |= !(std::isinf(over) && over > 0) << 5;
        bad |= !std::isinf(quiet) << 6;
        bad |= !(cap.texts() == want) << 7;
        bad |= !(cap.messages().size() > 2 && cap.messages()[0].severity == PFNFY_DEBUG &&
                 cap.messages()[0].code == PFNFY_FP_DIVZERO && cap.messages()[2].code == PFNFY_FP_UNDERFLOW &&
                 cap.messages()[4].code == PFNFY_FP_INVALID && cap.messages()[5].code == PFNFY_FP_OVERFLOW)
               << 8;
        if (bad) {
            for (auto &t : cap.texts())
                fprintf(stderr, "got: %s\n", t.c_str());
        }
        _exit(bad);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
