// The information panel drawn over a 320 x 240 window cleared to black,
// pixels read back after it; switching it with every channel off; and the
// text report's outbound entities.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disoutbentity.h"

#include "kstest.h"
#include "ksdlist.h"

#include <GL/gl.h>

namespace test_info {

namespace {

using distestm::captureStdout;
using distestm::FreshModule;
using distestm::inMinimalProgram;

// Checks the DIS information panel and text report. readBack is added as the channel's post-draw
// callback: it copies the back buffer into pixels and counts how often it has run. frames() drives
// the frame loop until that count has grown, and is() compares one read-back pixel with a colour.
// The other tests switch the panel with every channel off and print the report.
constexpr int kW = 320, kH = 240;
// Indexed [y][x] as glReadPixels fills it, so row 0 is the bottom of the window.
unsigned char pixels[kH][kW][3];
int postDraws;

void readBack(void *, void *)
{
    glReadBuffer(GL_BACK);
    // Alignment 1 keeps each row exactly kW * 3 bytes, matching the array whatever kW is.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    postDraws++;
}

void frames(int n)
{
    // The target is relative to the current count, so each call waits for n new callbacks; the 60
    // second bound stops a stalled loop, and the assert then fails.
    const int want = postDraws + n;
    const double end = ksGetTime() + 60.0;
    while (postDraws < want && ksGetTime() < end) {
        ksSyncFrame();
        ksFrame();
    }
    ASSERT_GE(postDraws, want);
}

bool is(int x, int y, int r, int g, int b)
{
    const unsigned char *p = pixels[y][x];
    return p[0] == r && p[1] == g && p[2] == b;
}

void panelDrawn()
{
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    ASSERT_EQ(ksInitDIS(), 0);
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 319 0 239; wintype 1; input 0; }\n"
                         "channel \"c\" { window \"w\"; viewport 0 1 0 1; clearclr 0 0 0; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"c\"; scene \"s\"; position 0 -20 0; tether 0 0; }\n"
                         "ks_dis { state 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    const float charW = ksGetFontLength("W");
    ASSERT_GT(charW, 0.0f);
    kerntest::captureStdout([] { ksConfigSys(); });
    ksChannel *chan = ksFindChan("c");
    ksProp(ksGetDIS(), KSDIS_INFO, 1.0f);
    EXPECT_EQ(ksGetProp(ksGetDIS(), KSDIS_INFO), 1.0f);
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, readBack, nullptr);
    frames(2);

    // Forty-four characters wide and nine lines high, from the bottom left.
    const int lineH = static_cast<int>(charW + 10.0f);
    const int panelW = static_cast<int>(44 * charW), panelH = 9 * lineH;
    ASSERT_LT(panelW + 5, kW);
    EXPECT_TRUE(is(panelW / 2, lineH, 140, 170, 255));
    EXPECT_TRUE(is(panelW + 5, 5, 0, 0, 0));
    if (panelH + 3 < kH) {
        EXPECT_TRUE(is(panelW / 2, panelH + 3, 0, 0, 0));
    }
    // Along row lineH the panel colour should run about the panel's width, within two pixels.
    int run = 0;
    for (int x = 0; x < kW; x++)
        run += is(x, lineH, 140, 170, 255);
    EXPECT_NEAR(run, panelW, 2);
    // Black pixels inside the panel, above its first two lines, come from the drawn text.
    int dark = 0;
    for (int y = 2 * lineH; y < panelH - lineH / 2; y++)
        for (int x = 2; x < panelW - 2; x++)
            dark += is(x, y, 0, 0, 0);
    EXPECT_GT(dark, 50) << "the text lines";

    // Switched off, the same pixel goes back to the black clear colour after two more frames.
    ksProp(ksGetDIS(), KSDIS_INFO, 0.0f);
    frames(2);
    EXPECT_TRUE(is(panelW / 2, lineH, 0, 0, 0));
}

TEST(DisInfo, PanelDrawnInTheCornerAndTakenAway)
{
    EXPECT_TRUE(pftest::inFreshProgram(panelDrawn));
}

void switchedWithEveryChannelOff()
{
    FreshModule m;
    std::vector<std::pair<ksChannel *, float>> states;
    // Each channel's property 2000 is saved and zeroed, and restored at the end so later tests see
    // the old values.
    for (int i = 0; i < ksGetNumChan(); i++) {
        states.push_back({ksGetChan(i), ksGetProp(ksGetChan(i), 2000)});
        ksProp(ksGetChan(i), 2000, 0.0f);
    }
    std::string out = captureStdout([] {
        kerntest::NotifyLevel level(KS_NFY_INFO);
        // On then off with no channel: each call must print its message once and leave
        // info.channel null.
        gDis->info.showDisInfo(1);
        gDis->info.showDisInfo(0);
    });
    EXPECT_EQ(kerntest::occurrences(out, "DIS observer has no channel"), 1);
    EXPECT_EQ(kerntest::occurrences(out, "Info already turned off"), 1);
    EXPECT_EQ(gDis->info.channel, nullptr);
    for (auto &s : states)
        ksProp(s.first, 2000, s.second);
}

TEST(DisInfo, SwitchedWithEveryChannelOff)
{
    EXPECT_TRUE(inMinimalProgram(switchedWithEveryChannelOff));
}

void reportListsEnabledOutbound()
{
    FreshModule m;
    // Only second is enabled, so the report counts one entity and lists only rep_second.
    disOutbEntity *first = new disOutbEntity("rep_first");
    disOutbEntity *second = new disOutbEntity("rep_second");
    second->setEnabled(1);
    const std::string out = captureStdout([] { disInfo::printInfo(nullptr); });
    const size_t at = out.find("Number outbound entities= 1 \n");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string tail = out.substr(at);
    EXPECT_EQ(kerntest::occurrences(tail, "  entity "), 1);
    EXPECT_NE(tail.find("  entity 1 = rep_second \n"), std::string::npos) << tail;
    delete first;
    delete second;
}

TEST(DisInfo, ReportListsEnabledOutbound)
{
    EXPECT_TRUE(inMinimalProgram(reportListsEnabledOutbound));
}

} // namespace

} // namespace test_info
