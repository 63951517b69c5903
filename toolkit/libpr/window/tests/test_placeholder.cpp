#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include "window.h"
TEST(WindowBuild, Links) { EXPECT_NE(pfGetWinClassType(), nullptr); }
