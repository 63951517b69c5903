// Objects with cull and draw callbacks deleted, or their callbacks
// removed, while the stages still run frames that show them: no callback
// may run once its object is gone or it was removed, whichever stage runs
// it. Each case is a whole framework program in a
// fresh copy of the test.
#include <gtest/gtest.h>

#include "objtest.h"

#include "kerntest.h"
#include "pftest.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace objtest;

namespace {

constexpr int kObjects = 40;

// One slot per object, in the shared arena, so the forked stages write
// where the application reads.
struct Slot {
    std::atomic<int> gone; // deleted, or its callbacks removed
    std::atomic<int> calls;
};
struct Record {
    Slot slots[kObjects];
    std::atomic<int> late; // callbacks still running after `gone` was set
};
Record *rec;

// Slow, so that a stage is often inside it when the application deletes.
void traversed(void *, void *, void *data)
{
    auto *s = static_cast<Slot *>(data);
    usleep(1000);
    if (s->gone.load())
        rec->late.fetch_add(1);
    s->calls.fetch_add(1);
}

pfNode *tinyTri(const char *)
{
    return N(tri("t"));
}

void deleteInView()
{
    ksAddDataSetBuilder("tri.model", tinyTri);
    ksInitSys();
    ksNotifyLevel(KS_NFY_WARN);
    const int mpmode = atoi(getenv("KS_MPMODE"));
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 31 0 31; wintype 1; input 0; }\n"
                         "channel \"a\" { window \"w\"; fov 60 -1; nearfar 0.1 100; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"a\"; scene \"s\"; position 0 -5 0; tether 0 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksProp(ksGetSys(), KS_SYS_MPMODE, static_cast<float>(mpmode));
    rec = static_cast<Record *>(pfCalloc(1, sizeof(Record), pfGetSharedArena()));
    ksConfigSys();
    ksScene *scene = ksFindScene("s");
    ASSERT_NE(scene, nullptr);
    ksDataSet *ds = ksNewDataSet();
    ds->setName("tri.model");

    // Each object is drawn for a few frames, then deleted (even ones) or
    // stripped of its callbacks (odd ones) with its frames still in the
    // pipeline.
    for (int i = 0; i < kObjects; i++) {
        Slot *s = &rec->slots[i];
        ksObject *o = objectOf(ds, ("o" + std::to_string(i)).c_str(), KSOBJ_DYNAMIC);
        ASSERT_EQ(ksMakeObj(o, KSOBJ_CLONE), 0);
        const int types[] = {KSOBJ_PREDRAW_FUNC, KSOBJ_POSTDRAW_FUNC, KSOBJ_PRECULL_FUNC, KSOBJ_POSTCULL_FUNC};
        const ksFunc fn = reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(traversed));
        for (int type : types)
            ksAddFunc(o, type, fn, s);
        ksAddSceneObj(scene, o);
        const double end = ksGetTime() + 20.0;
        while (s->calls.load() < 8 && ksGetTime() < end) {
            ksSyncFrame();
            ksFrame();
        }
        ASSERT_GE(s->calls.load(), 8) << "object " << i << " was never drawn";
        if (i % 2 == 0) {
            ksDelete(o);
            s->gone.store(1);
        } else {
            for (int type : types)
                ksDelFunc(o, type, fn, s);
            s->gone.store(1);
            for (int f = 0; f < 3; f++) {
                ksSyncFrame();
                ksFrame();
            }
            ksDelete(o);
        }
        ksSyncFrame();
        ksFrame();
    }
    for (int i = 0; i < 10; i++) {
        ksSyncFrame();
        ksFrame();
    }
    EXPECT_EQ(rec->late.load(), 0);
}

TEST(ObjectTraversal, NoCallbackRunsForADeletedObjectInAnyProcessMode)
{
    if (pftest::inProbe()) {
        deleteInView();
        return;
    }
    for (int mode : {KSSYS_MP_SINGLE, KSSYS_MP_APP_CULL_DRAW}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pftest::inFreshProgram(deleteInView, {{"KS_MPMODE", std::to_string(mode)}}));
    }
}

} // namespace
