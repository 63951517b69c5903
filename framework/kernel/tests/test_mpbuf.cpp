// The multiprocess frame buffers: the count and starting buffers of each
// process mode, the stage sequences of one frame through the application,
// cull and draw stages, the choices of stage 0 when buffers are busy, the
// queries, and a real three-process run in which stage 0 never takes a
// buffer another stage is working on.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "channel.h"
#include "mpbuf.h"
#include "observ.h"
#include "procstate.h"
#include "scene.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// Two enabled channels with their records, and the buffers configured for
// a mode; the system as it was afterwards.
class Bufs : public ::testing::Test {
protected:
    void SetUp() override
    {
        sys_ = ksGetSys();
        oldMode_ = _ksPropInt(ksGetProp(sys_, KS_SYS_MPMODE));
        oldFrame_ = *_pfFrameCount;
        for (int i = 0; i < 2; i++) {
            chan_[i] = ksNewChan();
            rec_[i] = ksChanPassData{};
            rec_[i].channel = chan_[i];
            chan_[i]->setPassData(&rec_[i]);
            ksProp(chan_[i], KS_CHAN_ENABLE, 1.0f);
        }
    }
    void TearDown() override
    {
        for (ksChannel *c : chan_)
            ksDelete(c);
        sys_->setState(0);
        ksProp(sys_, KS_SYS_MPMODE, static_cast<float>(oldMode_));
        *_pfFrameCount = oldFrame_;
    }
    void configure(int bits)
    {
        sys_->setState(1);
        ksProp(sys_, KS_SYS_MPMODE, static_cast<float>(bits));
        ksMPBuf::configureAll();
    }
    int stage(int i) const { return ksMPBuf::get()->buffer(i).stage; }
    // One application frame: stages 0 and 1 around frame `f`.
    void appFrame(int f)
    {
        _ksUpdateMPBuf(KS_MPBUF_SYNC, nullptr);
        *_pfFrameCount = f;
        _ksUpdateMPBuf(KS_MPBUF_APPUPDATE, nullptr);
    }
    void cullBoth()
    {
        for (auto &r : rec_) {
            _ksUpdateMPBuf(KS_MPBUF_PRECULL, &r);
            _ksUpdateMPBuf(KS_MPBUF_POSTCULL, &r);
        }
    }
    void drawBoth()
    {
        for (auto &r : rec_) {
            _ksUpdateMPBuf(KS_MPBUF_PREDRAW, &r);
            _ksUpdateMPBuf(KS_MPBUF_POSTDRAW, &r);
        }
    }

    ksSystem *sys_ = nullptr;
    int oldMode_ = 0, oldFrame_ = 0;
    ksChannel *chan_[2] = {};
    ksChanPassData rec_[2];
};

TEST_F(Bufs, CountsAndStartingBuffersByMode)
{
    const struct {
        int bits, count, depth, cull;
    } modes[] = {{0, 1, 1, 0}, {2, 2, 2, 0}, {4, 3, 2, 0}, {0x10004, 3, 1, 0}, {6, 4, 3, 3}, {0x10006, 4, 2, 3}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.bits);
        configure(m.bits);
        EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_MODE), m.bits);
        EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_COUNT), m.count);
        EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_DEPTH), m.depth);
        EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_APP), 0);
        EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_CULL), m.cull);
        EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_DRAW), m.cull);
    }
    EXPECT_EQ(ksGetMPBufInfo(7), -1);
    // One buffer: nothing to hand over, every stage returns at once.
    configure(0);
    appFrame(1);
    cullBoth();
    EXPECT_EQ(stage(0), ksMPBuf::Free);
}

TEST_F(Bufs, OneFrameThroughTheThreeStages)
{
    configure(6);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_IDLE), 0xf);
    appFrame(1); // the first buffer is taken again, then filled
    EXPECT_EQ(stage(0), ksMPBuf::Filled);
    appFrame(2); // the filled buffer goes to the cull, the next is taken
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_APP), 1);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_IDLE), 0xc) << "one filled, one being filled";
    EXPECT_EQ(rec_[0].cullBuf, 0);
    EXPECT_EQ(rec_[1].cullBuf, 0);
    EXPECT_EQ(ksMPBuf::get()->buffer(0).nchan, 2);

    _ksUpdateMPBuf(KS_MPBUF_PRECULL, &rec_[0]);
    EXPECT_EQ(stage(0), ksMPBuf::Culling);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_CULL), 0);
    _ksUpdateMPBuf(KS_MPBUF_POSTCULL, &rec_[0]);
    EXPECT_EQ(stage(0), ksMPBuf::Culling) << "one channel still to cull";
    _ksUpdateMPBuf(KS_MPBUF_PRECULL, &rec_[1]);
    _ksUpdateMPBuf(KS_MPBUF_POSTCULL, &rec_[1]);
    EXPECT_EQ(stage(0), ksMPBuf::Culled);
    EXPECT_EQ(rec_[0].drawBuf, 0);

    _ksUpdateMPBuf(KS_MPBUF_PREDRAW, &rec_[0]);
    EXPECT_EQ(stage(0), ksMPBuf::Drawing);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_DRAW), 0);
    _ksUpdateMPBuf(KS_MPBUF_POSTDRAW, &rec_[0]);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_IDLE), 0xc) << "one drawn, one being filled";
    _ksUpdateMPBuf(KS_MPBUF_PREDRAW, &rec_[1]);
    _ksUpdateMPBuf(KS_MPBUF_POSTDRAW, &rec_[1]);
    EXPECT_EQ(stage(0), ksMPBuf::Free);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_IDLE), 0xd);

    // Only enabled channels count.
    ksProp(chan_[1], KS_CHAN_ENABLE, 0.0f);
    appFrame(3);
    EXPECT_EQ(ksMPBuf::get()->buffer(ksGetMPBufInfo(KS_MPBUF_APP)).nchan, 1);
}

TEST_F(Bufs, CullAndDrawTogether)
{
    configure(2);
    appFrame(1);
    appFrame(2);
    _ksUpdateMPBuf(KS_MPBUF_PRECULL, &rec_[0]);
    EXPECT_EQ(stage(0), ksMPBuf::Drawing) << "the draw is not forked: culling is drawing";
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_DRAW), 0);
    _ksUpdateMPBuf(KS_MPBUF_POSTDRAW, &rec_[0]);
    _ksUpdateMPBuf(KS_MPBUF_PRECULL, &rec_[1]);
    _ksUpdateMPBuf(KS_MPBUF_POSTDRAW, &rec_[1]);
    EXPECT_EQ(stage(0), ksMPBuf::Free);
}

TEST_F(Bufs, StageZeroWithoutAnUpdateTakesNoNewBuffer)
{
    configure(6);
    appFrame(1);
    appFrame(2);
    // Two stage 0 calls in a row: the second finds the buffer it took
    // without an update and stays on a buffer of that frame or a free one.
    _ksUpdateMPBuf(KS_MPBUF_SYNC, nullptr);
    const int a = ksGetMPBufInfo(KS_MPBUF_APP);
    _ksUpdateMPBuf(KS_MPBUF_SYNC, nullptr);
    const int b = ksGetMPBufInfo(KS_MPBUF_APP);
    EXPECT_NE(stage(b), ksMPBuf::Culling);
    EXPECT_TRUE(b == a || ksMPBuf::get()->buffer(b).stage == ksMPBuf::Filling);
}

TEST_F(Bufs, BusyBuffersFallBackToAnOlderFilledOneOrNone)
{
    configure(2); // two buffers
    appFrame(1);  // buffer 0 filled at frame 1
    appFrame(2);  // buffer 1 taken and filled at frame 2, 0 named for the cull
    _ksUpdateMPBuf(KS_MPBUF_PRECULL, &rec_[0]); // 0 is being culled and drawn
    // No free buffer, no culled one: the filled buffer 1 (frame 2) is older
    // than the current frame 3.
    *_pfFrameCount = 3;
    _ksUpdateMPBuf(KS_MPBUF_SYNC, nullptr);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_APP), 1);
    *_pfFrameCount = 4;
    _ksUpdateMPBuf(KS_MPBUF_APPUPDATE, nullptr);
    // Buffer 0 still drawing and 1 filled at the current frame: the
    // application keeps its buffer.
    _ksUpdateMPBuf(KS_MPBUF_SYNC, nullptr);
    EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_APP), 1);
    EXPECT_EQ(stage(0), ksMPBuf::Drawing);
}

TEST(MPBufFresh, RefusedBeforeConfiguration)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        kerntest::startFramework();
        const std::string out = captureStdout([] {
            EXPECT_EQ(ksGetMPBufInfo(KS_MPBUF_COUNT), -1);
            _ksUpdateMPBuf(KS_MPBUF_SYNC, nullptr);
            ksMPBuf::configureAll();
        });
        EXPECT_EQ(out, warn("ksGetMPBufInfo: mp buffer not configured!") +
                           warn("_ksUpdateMPBuf: mp buffer is not configured!") +
                           warn("_ksConfigMPBuf: system is not configured yet"));
    }));
}

// The buffers as a printout listed them: index, frame, stage.
struct Listed {
    int index, stage;
};
std::vector<Listed> listed(const std::vector<std::string> &lines, size_t from, size_t *end)
{
    static const std::regex row(R"(\t\[(\d+)\]:  frame (-?\d+)   nchantodo (-?\d+)   nchan (-?\d+)   stage (-?\d+))");
    std::vector<Listed> v;
    size_t i = from;
    std::smatch m;
    for (; i < lines.size() && std::regex_match(lines[i], m, row); i++)
        v.push_back({std::stoi(m[1]), std::stoi(m[5])});
    *end = i;
    return v;
}

// A real framework in three processes (application, cull, draw) with two
// channels. Every stage prints the buffers under the buffers' lock, so
// the printouts of the three processes follow each other in the order the
// stages ran: each stage 0 is a "BeforeSync" listing followed by an
// "AfterSync" one, and the buffer it took (stage 0 afterwards) must have
// been free, filled, or the older of two culled ones.
void stageZeroTakesNoBusyBuffer()
{
    pftest::TempDir dir;
    const std::string log = dir.path() + "/bufs.log";
    // Every process of the program writes into the file: the stage
    // processes are forked with it as their standard output.
    fflush(stdout);
    const int saved = dup(1);
    FILE *f = freopen(log.c_str(), "w", stdout);
    ASSERT_NE(f, nullptr);
    ksSystem *sys = _ksInitKernel();
    ASSERT_NE(sys, nullptr);
    ksNotifyLevel(KS_NFY_WARN);
    kstest::TextFile adf("system { mpmode 5; }\n"
                         "window \"w\" { winsize 0 127 0 95; wintype 1; input 0; }\n"
                         "channel \"left\" { window \"w\"; viewport 0 0.5 0 1; }\n"
                         "channel \"right\" { window \"w\"; viewport 0.5 1 0 1; }\n"
                         "scene \"empty\" { }\n"
                         "observer \"eye\" { channel \"left\"; channel \"right\"; scene \"empty\"; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksConfigSys();
    ASSERT_EQ(ksGetMPBufInfo(KS_MPBUF_COUNT), 4);
    for (int i = 0; i < 300; i++) {
        ksSyncFrame();
        ksFrame();
    }
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    int checked = 0, culledTaken = 0;
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        if (lines[i].rfind("BeforeSync:", 0) != 0)
            continue;
        size_t end;
        const std::vector<Listed> before = listed(lines, i + 1, &end);
        // The next printout in the file is this stage 0's own.
        while (end < lines.size() && (lines[end].empty() || lines[end][0] == '-'))
            end++;
        ASSERT_LT(end, lines.size());
        ASSERT_EQ(lines[end].rfind("AfterSync:", 0), 0u) << "line " << end;
        size_t stop;
        const std::vector<Listed> after = listed(lines, end + 1, &stop);
        ASSERT_EQ(before.size(), 4u);
        ASSERT_EQ(after.size(), 4u);
        int culled = 0;
        for (const Listed &b : before)
            culled += b.stage == ksMPBuf::Culled;
        for (size_t k = 0; k < 4; k++) {
            if (after[k].stage != ksMPBuf::Filling)
                continue;
            const int was = before[k].stage;
            EXPECT_NE(was, ksMPBuf::Culling) << "line " << i;
            EXPECT_NE(was, ksMPBuf::Drawing) << "line " << i;
            if (was == ksMPBuf::Culled) {
                EXPECT_GE(culled, 2) << "line " << i;
                culledTaken++;
            }
        }
        checked++;
        i = stop - 1;
    }
    EXPECT_GE(checked, 290);
    (void)culledTaken;
}

TEST(MPBufFresh, StageZeroTakesNoBusyBufferInThreeProcesses)
{
    EXPECT_TRUE(pftest::inFreshProgram(stageZeroTakesNoBusyBuffer, {{"__KESTRA__MPBUFFER__PRINTBUF__", "1"}}));
}

} // namespace
