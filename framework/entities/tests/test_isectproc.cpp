// The intersection process: deferred isectors intersected in the
// toolkit's forked intersection stage, queued isectors deleted while that
// stage runs, and the application doing the work itself on one processor.
// Each case is a whole framework program in a fresh copy of the test.
#include <gtest/gtest.h>

#include "objtest.h"

#include "kerntest.h"
#include "process.h"
#include "xinput.h"

#include <atomic>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace objtest;

namespace {

pfNode *flatGround(const char *)
{
    const float s = 100.0f, z = 20.0f;
    void *c = floats({-s, -s, z, s, -s, z, s, s, z, -s, -s, z, s, s, z, -s, s, z});
    return N(geode({tris(c, 2)}, "ground"));
}

// The process that ran the last hit callback, seen by every process.
std::atomic<int> *hitPid;

void recordPid(void *, void *)
{
    hitPid->store(static_cast<int>(getpid()));
}

// A program without windows whose ADF asks for an intersection processor,
// on a machine of `cpus` processors; a deferred HAT isector over the scene.
void startWith(int cpus)
{
    _pfSetNumProcessors(cpus);
    ksAddDataSetBuilder("ground.model", flatGround);
    ASSERT_NE(ksInitSys(), nullptr);
    kstest::TextFile adf("system { graphics 0; mpmode 1; isectcpu 0; framerate 60; }\n"
                         "object \"ground\" { file \"ground.model\"; }\n"
                         "scene \"world\" { object \"ground\"; }\n"
                         "isector \"hat\" { hat 0; update 0; mask 0xffffffff; scene \"world\"; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    // Made before the stages fork, so the intersection process has it too.
    hitPid = static_cast<std::atomic<int> *>(pfCalloc(1, sizeof(std::atomic<int>), pfGetSharedArena()));
    ksConfigSys();
}

// Frames until `done`, at most `frames` of them and for two minutes at
// most. Frames without a window are not paced: on a busy machine 2,000 of
// them ran in 0.4 s while the stage waited for its processor, so only time
// bounds the wait.
int framesUntil(const std::function<bool()> &done, int frames = 1 << 30)
{
    int n = 0;
    const double end = pftest::secondsNow() + 120.0;
    while (!done() && n < frames && pftest::secondsNow() < end) {
        ksSyncFrame();
        ksFrame();
        n++;
    }
    return n;
}

double hatHeight(ksIsector *hat)
{
    double z = 0.0;
    return hat->getResult("%Z", &z) == 1 ? z : -1.0;
}

TEST(IsectProcess, DeferredIsectorsRunInTheForkedStage)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        startWith(4);
        ASSERT_NE(ksIsector::isectStuff(), nullptr);
        ksIsector *hat = ksFindIsect("hat");
        ASSERT_NE(hat, nullptr);
        hat->addFunc(KSIS_HIT_FUNC, recordPid, nullptr);
        hat->setPos(0.0, 0.0, 120.0, 0.0, 0.0, 0.0);
        // The stage lags by frames the machine decides: wait for the state,
        // the result and the hit callback both (the stage publishes the
        // result before it calls back).
        framesUntil([&] { return hatHeight(hat) == 100.0 && hitPid->load() != 0; });
        EXPECT_EQ(hatHeight(hat), 100.0);
        EXPECT_NE(hitPid->load(), 0);
        EXPECT_NE(hitPid->load(), static_cast<int>(getpid()));

        // Queued isectors deleted while the stage drains the lists.
        ksScene *world = ksFindScene("world");
        std::vector<ksIsector *> queued;
        for (int i = 0; i < 40; i++) {
            ksIsector *is = ksNewIsect();
            is->setProp(KSIS_IMMEDIATE, 0.0f);
            ksIsectTarget(is, reinterpret_cast<ksCommon *>(world));
            ksIsectClass(is, 0xffffffffu);
            is->setPos(static_cast<double>(i), 0.0, 120.0, 0.0, 0.0, 0.0);
            queued.push_back(is);
        }
        for (int f = 0; !queued.empty(); f++) {
            ksSyncFrame();
            ksFrame();
            for (int k = 0; k < 3 && !queued.empty(); k++) {
                ksDelete(queued.back());
                queued.pop_back();
            }
        }
        EXPECT_EQ(ksIsector::getNumDeferred(), 1);
        hat->setPos(0.0, 0.0, 70.0, 0.0, 0.0, 0.0);
        framesUntil([&] { return hatHeight(hat) == 50.0; });
        EXPECT_EQ(hatHeight(hat), 50.0);
    }));
}

TEST(IsectProcess, OneProcessorIntersectsInTheApplication)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        startWith(1);
        EXPECT_EQ(ksIsector::isectStuff(), nullptr);
        ksIsector *hat = ksFindIsect("hat");
        ASSERT_NE(hat, nullptr);
        hat->addFunc(KSIS_HIT_FUNC, recordPid, nullptr);
        hat->setPos(0.0, 0.0, 120.0, 0.0, 0.0, 0.0);
        // Deferred isectors run at the end of the very frame.
        EXPECT_EQ(framesUntil([&] { return hatHeight(hat) == 100.0; }, 5), 1);
        EXPECT_EQ(hitPid->load(), static_cast<int>(getpid()));
    }));
}

} // namespace
