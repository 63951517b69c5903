// Paging across the real database process: requests queued by the
// application, the page step the forked database stage runs, and the
// results the application's frame collects. The case configures its own
// system (with the database stage forked), so it runs in a fresh program.
#include <gtest/gtest.h>

#include "loadtest.h"

#include "configtest.h"
#include "ksdataset.h"
#include "ksloaders.h"

#include "group.h"
#include "pfscene.h"

#include <atomic>
#include <new>
#include <string>
#include <unistd.h>

namespace {

using loadtest::captureStdout;
using loadtest::occurrences;
using loadtest::warn;

pfNode *pagedModel(const char *)
{
    pfGroup *g = pfNewGroup();
    pfAddChild(g, pfNewGroup());
    return g;
}

// The page step runs only while the gate is open, so a test queues
// requests while no step can take them. Both words live in the shared
// arena, where the forked database stage reads and writes them.
struct Gate {
    std::atomic<int> open;
    std::atomic<int> inStep;
    std::atomic<int> steps;
};
Gate *gate;

void gatedStep(void *data)
{
    gate->inStep.store(1);
    if (gate->open.load()) {
        ksDbm::pageCallback(data);
        gate->steps.fetch_add(1);
    } else {
        pfDBase();
    }
    gate->inStep.store(0);
}

// Closed, and no step is past its look at the gate.
void closeGate()
{
    gate->open.store(0);
    const double end = pfGetTime() + 60.0;
    while (gate->inStep.load() && pfGetTime() < end)
        usleep(1000);
    ASSERT_EQ(gate->inStep.load(), 0);
}

template <class F>
bool framesUntil(F done)
{
    const double end = pfGetTime() + 60.0;
    while (!done() && pfGetTime() < end) {
        ksSyncFrame();
        ksFrame();
    }
    return done();
}

void pagingInTheDatabaseProcess()
{
    for (const char *n : {"paged.a", "paged.b", "paged.c", "paged.d"})
        ksAddDataSetBuilder(n, pagedModel);
    _ksRegisterLoaders();
    kerntest::startFramework();
    kstest::TextFile adf("system { graphics 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    // The toolkit's own mode bits: the database stage in a process of its
    // own.
    ASSERT_EQ(ksProp(ksCommon::gSystem, KS_SYS_MPMODE, PFMP_FORK_DBASE), 0);
    ksDataSet *a = ksNewDS(), *b = ksNewDS(), *c = ksNewDS(), *d = ksNewDS(), *missing = ksNewDS();
    a->setName("paged.a");
    b->setName("paged.b");
    c->setName("paged.c");
    d->setName("paged.d");
    missing->setName("missing.model");
    for (ksDataSet *ds : {a, b, c, d, missing})
        ds->setProp(KSDS_IN_PLACE, 0);
    void *cell = pfMalloc(sizeof(Gate), pfGetSharedArena());
    ASSERT_NE(cell, nullptr);
    gate = new (cell) Gate{};

    ksNotifyLevel(KS_NFY_INFO);
    std::string out = captureStdout([&] {
        ASSERT_EQ(ksConfigSys(), 0);
        // Configuration hands the step to the database stage.
        ASSERT_EQ(pfGetDBaseFunc(), ksDbm::pageCallback);
        ASSERT_NE(pfGetPID(0, PFPROC_DBASE), getpid());
        pfDBaseFunc(gatedStep);

        // In: 0 -> 1 at the request, 2 once the step and the frame's
        // update are through.
        EXPECT_EQ(ksGetProp(a, KSDS_LOADED), 0.0f);
        EXPECT_EQ(ksLoadDS(a), 0);
        EXPECT_EQ(a->getPageState(), KSDS_PAGING_IN);
        EXPECT_EQ(ksLoadDS(a), -1);
        gate->open.store(1);
        ASSERT_TRUE(framesUntil([&] { return a->getPageState() == KSDS_PAGED_IN; }));
        ASSERT_NE(a->getPf(), nullptr);
        EXPECT_EQ(pfGetNumChildren(static_cast<pfGroup *>(a->getPf())), 1);
        closeGate();

        // Out and in together: one step serves both, with one merge.
        const int steps = gate->steps.load();
        EXPECT_EQ(a->unload(), 0);
        EXPECT_EQ(a->getPageState(), KSDS_PAGING_OUT);
        EXPECT_EQ(ksLoadDS(b), 0);
        EXPECT_EQ(ksDbm::get(0)->pageIn(a), -1);
        EXPECT_EQ(ksDbm::get(0)->pageOut(b), -1);
        gate->open.store(1);
        ASSERT_TRUE(framesUntil([&] {
            return a->getPageState() == KSDS_PAGED_OUT && b->getPageState() == KSDS_PAGED_IN;
        }));
        EXPECT_EQ(gate->steps.load() - steps >= 1, true);
        EXPECT_EQ(a->getData(), nullptr);
        EXPECT_NE(b->getPf(), nullptr);

        // A failed load goes back to 0, so it can be asked again.
        EXPECT_EQ(ksLoadDS(missing), 0);
        ASSERT_TRUE(framesUntil([&] { return missing->getPageState() == KSDS_PAGED_OUT; }));
        EXPECT_EQ(missing->getPageError(), -1);
        closeGate();

        // Two page-ins take a step each; a queued deletion goes with the
        // first.
        EXPECT_EQ(ksDbm::get(0)->asyncDelete(pfNewGroup()), 0);
        EXPECT_EQ(ksLoadDS(c), 0);
        EXPECT_EQ(ksLoadDS(d), 0);
        gate->open.store(1);
        ASSERT_TRUE(framesUntil([&] { return d->getPageState() == KSDS_PAGED_IN; }));
        EXPECT_EQ(c->getPageState(), KSDS_PAGED_IN);
        closeGate();
    });
    // One merge for a's page-in, one for a out with b in, one for the
    // failed read, two for c (with the deletion) and d; the steps in
    // between had nothing to do.
    EXPECT_EQ(occurrences(out, "dbm: merging buffer"), 5) << out;
    const size_t deleteAt = out.find("dbase: deleting item");
    const size_t readC = out.find("dbm: Starting read on dataset \"paged.c\"");
    const size_t readD = out.find("dbm: Starting read on dataset \"paged.d\"");
    ASSERT_NE(deleteAt, std::string::npos) << out;
    ASSERT_NE(readD, std::string::npos) << out;
    EXPECT_LT(deleteAt, readC);
    EXPECT_LT(out.find("dbm: merging buffer", readC), readD);
    const size_t unloadAt = out.find("dbm: unloading dataset \"paged.a\"");
    const size_t readAt = out.find("dbm: Starting read on dataset \"paged.b\"");
    const size_t secondMerge = out.find("dbm: merging buffer", out.find("dbm: merging buffer") + 1);
    ASSERT_NE(unloadAt, std::string::npos) << out;
    ASSERT_NE(readAt, std::string::npos) << out;
    EXPECT_LT(unloadAt, readAt);
    EXPECT_LT(readAt, secondMerge);
    EXPECT_EQ(out.find("dbm: merging buffer", unloadAt), secondMerge);
    EXPECT_EQ(occurrences(out, warn("Dataset \"paged.a\" is paging - can't load")), 1) << out;
    EXPECT_EQ(occurrences(out, warn("Cannot page in dataset \"paged.a\"") + warn(" -> state 3")), 1) << out;
    EXPECT_EQ(occurrences(out, warn("Cannot page out dataset \"paged.b\"") + warn(" -> state 1")), 1) << out;
    EXPECT_EQ(occurrences(out, warn("dbm: ERROR -1 loading dataset \"missing.model\"")), 1) << out;
    // The files were read in the database process.
    const std::string ownPid = "ksLoadDS: loading in pid " + std::to_string(getpid()) + "\n";
    EXPECT_EQ(occurrences(out, "ksLoadDS: loading in pid "), 5) << out;
    EXPECT_EQ(occurrences(out, ownPid), 0) << out;

    // A full queue refuses the request and leaves the data set as it was.
    out = captureStdout([&] {
        for (int i = 0; i < 100; i++) {
            ksDataSet *ds = ksNewDS();
            ds->setName(("queued." + std::to_string(i)).c_str());
            ds->setProp(KSDS_IN_PLACE, 0);
            ASSERT_EQ(ksLoadDS(ds), 0);
        }
        ksDataSet *over = ksNewDS();
        over->setName("one.too.many");
        over->setProp(KSDS_IN_PLACE, 0);
        EXPECT_EQ(ksLoadDS(over), -1);
        EXPECT_EQ(over->getPageState(), KSDS_PAGED_OUT);
    });
    EXPECT_EQ(occurrences(out, warn("Cannot page in dataset \"one.too.many\": request queue full")), 1) << out;
}

TEST(Paging, RequestsAreServedByTheDatabaseProcess)
{
    EXPECT_TRUE(pftest::inFreshProgram(pagingInTheDatabaseProcess));
}

// Without a database process the step runs inside the application's
// frame; the application's own nodes still go to its buffer afterwards.
void pagingInTheApplication()
{
    ksAddDataSetBuilder("inline.model", pagedModel);
    _ksRegisterLoaders();
    kerntest::startFramework();
    kstest::TextFile adf("system { graphics 0; mpmode 1; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    captureStdout([] { ASSERT_EQ(ksConfigSys(), 0); });
    // Paged only after configuration: the first request installs the step.
    ASSERT_EQ(pfGetDBaseFunc(), nullptr);
    ksDataSet *ds = ksNewDS();
    ds->setName("inline.model");
    ds->setProp(KSDS_IN_PLACE, 0);
    pfBuffer *app = pfGetCurBuffer();
    captureStdout([&] {
        EXPECT_EQ(ksLoadDS(ds), 0);
        EXPECT_EQ(pfGetDBaseFunc(), ksDbm::pageCallback);
        ASSERT_TRUE(framesUntil([&] { return ds->getPageState() == KSDS_PAGED_IN; }));
    });
    ASSERT_NE(ds->getPf(), nullptr);
    EXPECT_EQ(pfGetNumChildren(static_cast<pfGroup *>(ds->getPf())), 1);
    EXPECT_EQ(pfGetCurBuffer(), app);
    captureStdout([&] {
        EXPECT_EQ(ds->unload(), 0);
        ASSERT_TRUE(framesUntil([&] { return ds->getPageState() == KSDS_PAGED_OUT; }));
    });
    EXPECT_EQ(ds->getData(), nullptr);
    EXPECT_EQ(pfGetCurBuffer(), app);
}

TEST(Paging, WithoutADatabaseProcessTheFrameRunsTheStep)
{
    EXPECT_TRUE(pftest::inFreshProgram(pagingInTheApplication));
}

} // namespace
