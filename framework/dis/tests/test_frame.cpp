// The module's per-frame update and its services: the filter's centre
// from the observers, the accept callback over the filter, counts and
// indexed access, and objects made from the parts of a model.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "pfscene.h"
#include "group.h"

#include <string>
#include <vector>

namespace {

using distestm::captureStdout;
using distestm::FreshModule;
using distestm::inMinimalProgram;
using distestm::ModelObject;
using distestm::occurrences;

// Read by acceptAll, so the test decides what the registered accept callback answers without
// re-registering it.
int acceptAnswer;
int acceptAll(DtEntityStatePdu *, void *)
{
    return acceptAnswer;
}

// Needs the minimal program set up by inMinimalProgram at the test below. The fake clock is
// created before the module, and the memory socket factory is set before configureDis so the
// module never opens a real socket.
void filterCentreAndAccept()
{
    distest::FakeClock clock(100.0);
    FreshModule m;
    disSetSocketFactory(distestm::memSocketFactory);
    ksScene *scene = ksNewScene();
    gDis->state = 2;
    gDis->configureDis();
    gDis->scene = scene;
    gDis->filter.enabled = 1;

    // No observer in the scene: the filter goes off with one warning.
    std::string out = captureStdout([] {
        // Two updates with no observer, yet one warning is expected: the first update switches
        // filtering off, so the second does not look for an observer again.
        gDis->updateDis();
        gDis->updateDis();
    });
    EXPECT_EQ(occurrences(out, "DIS: Can't find DIS observer. Disabling filtering."), 1);
    EXPECT_FALSE(gDis->filter.enabled);

    // With one, the centre is its geocentric point, or 0 unconverted.
    ksObserver *o = ksNewObserv();
    ksObservScene(o, scene);
    // The observer sits at x = 100 with zero angles. Each pass below compares the filter centre
    // with this point.
    ksPosVec(gDis->scratchPos, 100, 0, 0, 0, 0, 0);
    ksPos(o, gDis->scratchPos);
    // The filter is re-enabled on each pass so that each updateDis recomputes the centre. With
    // convert 1 the expected centre is getDisPos of (100, 0, 0); with convert 0 it stays {0, 0,
    // 0}.
    for (int convert : {1, 0}) {
        gDis->convert = convert;
        gDis->filter.enabled = 1;
        gDis->updateDis();
        EXPECT_TRUE(gDis->filter.enabled);
        const double at[3] = {100, 0, 0};
        double want[3] = {0, 0, 0};
        if (convert)
            gDis->getDisPos(at, want);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(gDis->filter.DtGetCenter()[i], want[i]) << convert << " " << i;
    }

    // The accept callback decides alone.
    const double far[3] = {1e7, 0, 0};
    // At x = 1e7 the PDU lies far from the centre. With no callback registered, acceptPdu refuses
    // it.
    DtEntityStatePdu p = distest::entityState(DtEntityIdentifier(5, 5, 5), far);
    EXPECT_EQ(gDis->acceptPdu(&p), 0) << "outside the box";
    acceptAnswer = 1;
    // Once a callback is registered its answer wins both ways. The far PDU is taken with answer 1,
    // and the PDU at the origin, a different entity id, is refused with answer 0.
    ksAddFunc(ksGetDIS(), KSDIS_ACCEPT_FUNC, disFnCast<ksFunc>(acceptAll), nullptr);
    EXPECT_EQ(gDis->acceptPdu(&p), 1);
    acceptAnswer = 0;
    const double near[3] = {0, 0, 0};
    DtEntityStatePdu q = distest::entityState(DtEntityIdentifier(5, 5, 6), near);
    EXPECT_EQ(gDis->acceptPdu(&q), 0);
    ksDelete(o);
}

TEST(DisFrame, FilterCentreAndAccept)
{
    EXPECT_TRUE(inMinimalProgram(filterCentreAndAccept));
}

TEST(DisFrame, CountsAndIndexes)
{
    FreshModule m;
    // A fresh module holds no entities, so indexes -1, 0 and 1 all give null rather than failing.
    EXPECT_EQ(gDis->getNumInbEntities(), 0);
    EXPECT_EQ(gDis->getNumOutbEntities(), 0);
    for (int i : {-1, 0, 1}) {
        EXPECT_EQ(gDis->getInbEntity(i), nullptr) << i;
        EXPECT_EQ(gDis->getOutbEntity(i), nullptr) << i;
    }
    const int last = gDis->lastOutbIndex;
    gDis->site = 4;
    gDis->host = 5;
    // Locality needs both site and host to match (4, 5). Index last counts as local; last + 1 and
    // host 6 do not. The next outbound index handed out is last + 1.
    EXPECT_TRUE(gDis->localEntity(4, 5, last));
    EXPECT_FALSE(gDis->localEntity(4, 5, last + 1));
    EXPECT_FALSE(gDis->localEntity(4, 6, last));
    EXPECT_EQ(gDis->getOutbEntityIndex(), last + 1);
}

// town: an unnamed root over "base", which holds "tower", "tower2",
// "towerB" and "hall", each with a part "<name>_top" below.
pfNode *townModel(const char *)
{
    // The name argument is ignored. Both ModelObjects below get the same four-part town.
    pfGroup *root = pfNewGroup();
    pfGroup *base = pfNewGroup();
    pfNodeName(base, "base");
    for (const char *n : {"tower", "tower2", "towerB", "hall"}) {
        pfGroup *g = pfNewGroup();
        pfNodeName(g, n);
        pfGroup *below = pfNewGroup();
        pfNodeName(below, (std::string(n) + "_top").c_str());
        pfAddChild(below, pfNewGeode());
        pfAddChild(g, below);
        pfAddChild(base, g);
    }
    pfAddChild(root, base);
    return reinterpret_cast<pfNode *>(root);
}

std::vector<std::string> made;
void onMade(ksObject *, ksObject *obj, void *)
{
    made.push_back(obj->getName());
}

void partsBecomeObjects()
{
    FreshModule m;
    ModelObject town(townModel, "frame_town");
    ModelObject tower(townModel, "frame_tower");
    ksName(tower.object(), "tower");
    made.clear();
    // The tower object is named "tower" before the call. The test expects a return of 1 and three
    // objects named tower-0 to tower-2, passed to onMade in that order.
    EXPECT_EQ(gDis->generateStaticObjects(town.object(), tower.object(), onMade, nullptr), 1);
    EXPECT_EQ(made, (std::vector<std::string>{"tower-0", "tower-1", "tower-2"}));
    EXPECT_NE(ksFindObj("tower-2"), nullptr);
    EXPECT_NE(ksGetObjPfNode(ksFindObj("tower-2")), nullptr);
    EXPECT_EQ(ksFindPartOccurance(town.object(), "towerB", 1), nullptr) << "taken off the model";
    EXPECT_NE(ksFindPartOccurance(town.object(), "hall", 1), nullptr);
    // The made objects are deleted by name so that no later test finds them.
    for (const std::string &n : made)
        ksDelete(ksFindObj(n.c_str()));
}

TEST(DisFrame, PartsBecomeObjects)
{
    EXPECT_TRUE(inMinimalProgram(partsBecomeObjects));
}

} // namespace
