// What the Flybox tests share: the simulator, a private temp folder (for
// the calibration file) and a tick long enough that an answering box is
// never judged silent on a loaded machine (waits end as soon as the
// answer is there).
#ifndef FB_FBTEST_H
#define FB_FBTEST_H

#include "flybox.h"
#include "flybox_sim.h"
#include "lvserial.h"
#include "pftest.h"

#include <gtest/gtest.h>
#include <string>

namespace fbtest {

class FlyboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_set_tick(100000);
        FlyboxClearCal(&flybox_cal);
        ASSERT_FALSE(sim.port().empty()) << "no pseudo-terminal";
    }
    void TearDown() override
    {
        FlyboxClose();
        lv_set_tick(10000);
        auto_reconnect = 0;
        consec_limit = 67;
        FlyboxProp(FLYBOX_PROP_READ_INTERVAL, 16667.0f);
    }

    pftest::TempDir tmp;
    pftest::ScopedEnv tmpEnv{"PFTMPDIR", tmp.path().c_str()};
    fbsim::FlyboxSim sim;
    pftest::ScopedEnv port{"FBPORT", sim.port().c_str()};
};

// 12-bit raw value whose decoded value is nearest to v (-1 to 1).
inline int raw(float v)
{
    int r = static_cast<int>((v + 1.0f) * 2048.0f + 0.5f);
    return r < 0 ? 0 : r > 4095 ? 4095 : r;
}

} // namespace fbtest

#endif
