// Display lists without drawing: element slots and payloads, nesting,
// channels, copies, and how the per-buffer copies follow the application
// through three buffers (a service of the test's own turns the buffers).
#include <gtest/gtest.h>

#include "dlisttest.h"
#include "kerntest.h"
#include "misctest.h"

#include "fuzzarena.h"
#include "ksgsetcopy.h"

#include <string>
#include <vector>

namespace test_dlist {

using dltest::SpyChan;
using kerntest::captureStdout;
using kerntest::warn;

namespace {

class Lists : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool started = false;
        if (!started) {
            ksDispList::initClass();
            started = true;
        }
        dltest::buffers() = dltest::Buffers{};
        _ksDListBufInfoHook(dltest::bufInfo);
        for (SpyChan *&c : chan)
            c = new SpyChan();
    }
    void TearDown() override
    {
        for (ksDispList *dl : made)
            delete dl;
        for (SpyChan *c : chan)
            delete c;
        _ksDListBufInfoHook(nullptr);
    }
    ksDispList *list()
    {
        made.push_back(ksNewDList());
        return made.back();
    }
    // One application pass in buffer b. The system is not configured
    // here, so channels added since the last pass are set up by hand, as
    // the system's configuration would.
    static void updateIn(ksDispList *dl, int b)
    {
        dltest::buffers().app = b;
        dl->configure();
        dl->update();
    }

    SpyChan *chan[4] = {};
    std::vector<ksDispList *> made;
};

TEST_F(Lists, SlotsKeepTheirIndexesAndUnknownTypesAreRefused)
{
    ksDispList *dl = list();
    float xyz[3] = {1, 2, 3};
    for (int bad : {99, 154, 0, -1}) {
        const std::string out = captureStdout([&] { EXPECT_EQ(ksAddDListElem(dl, bad, xyz), -3); });
        EXPECT_EQ(out, warn("ksAddDListElem: unknown type \"" + std::to_string(bad) + "\"\n")) << bad;
    }
    EXPECT_EQ(dl->getNumElem(), 0);
    EXPECT_EQ(ksAddDListElem(dl, KSDL_TRANSLATE, xyz), 0);
    EXPECT_EQ(ksAddDListElem(dl, KSDL_PUSHMAT, nullptr), 1);
    const int off = 1;
    EXPECT_EQ(ksAddDListElem(dl, KSDL_CLIPPLANEOFF, const_cast<int *>(&off)), 2);

    int type = 0;
    EXPECT_EQ(ksGetDListElem(dl, 0, &type), xyz) << "the caller's pointer";
    EXPECT_EQ(type, KSDL_TRANSLATE);
    EXPECT_EQ(ksRemDListElem(dl, 1), 0);
    EXPECT_EQ(ksGetDListNumElem(dl), 3);
    EXPECT_EQ(ksGetDListElem(dl, 1, &type), nullptr);
    EXPECT_EQ(type, KSDL_REMOVED);
    EXPECT_EQ(ksAddDListElem(dl, KSDL_POPMAT, nullptr), 3);
    for (int outside : {4, -1}) {
        EXPECT_EQ(ksRemDListElem(dl, outside), 0);
        EXPECT_EQ(ksGetDListElem(dl, outside, &type), nullptr);
        EXPECT_EQ(type, 0);
    }
    EXPECT_EQ(ksGetDListNumElem(dl), 4);

    // Replacing keeps the slot's payload room: another size is refused.
    float one = 5;
    const struct {
        int slot, type, result;
    } replace[] = {
        {0, KSDL_ROTATE, 0},    // 12 bytes for 12
        {0, KSDL_TX, -3},       // 4 for 12
        {1, KSDL_PUSHMAT, 1},   // a removed slot counts as an element
        {1, KSDL_TX, -3},       // but it has no payload room
        {3, KSDL_GEOSETREF, 3}, // no payload either side
        {9, KSDL_PUSHMAT, -3},  // no such slot
        {0, 154, -3},           // not an element type
    };
    for (const auto &r : replace)
        EXPECT_EQ(ksReplaceDListElem(dl, r.slot, r.type, r.type == KSDL_TX ? &one : xyz), r.result)
            << r.slot << " " << r.type;
}

TEST_F(Lists, PayloadBlockGrowsByWholeFactorsAndStaysCompact)
{
    ksDispList *dl = list();
    float m[16] = {};
    kerntest::NotifyLevel debug(KS_NFY_DEBUG);
    std::string out;
    for (int i = 0; i < 4; i++)
        out += captureStdout([&] { ksAddDListElem(dl, KSDL_MULTMAT, m); });
    EXPECT_EQ(kerntest::occurrences(out, "increasing appBuf to 200 x 2\n"), 1) << out;
    EXPECT_EQ(dl->getBufSize(), 256);

    // A removed payload leaves every other element's payload as it was,
    // in every buffer copy rebuilt afterwards.
    ksDispList *two = list();
    float move[3] = {7, 8, 9}, grow[3] = {2, 3, 4}, colour[4] = {0.25f, 0.5f, 0.75f, 1};
    ksAddDListElem(two, KSDL_TRANSLATE, move);
    ksAddDListElem(two, KSDL_SCALE, grow);
    ksAddDListElem(two, KSDL_COLOR, colour);
    two->addChan(chan[0], KSDL_POSTDRAW);
    for (int b = 0; b < 3; b++)
        updateIn(two, b);
    ksRemDListElem(two, 0);
    EXPECT_EQ(two->getBufSize(), 28);
    for (int b = 0; b < 3; b++) {
        updateIn(two, b);
        s_ksDListBuf *c = dltest::copyOf(two, chan[0], b);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(dltest::entry(c, 0), nullptr);
        ASSERT_NE(dltest::entry(c, 1), nullptr);
        EXPECT_EQ(memcmp(dltest::entry(c, 1), grow, sizeof grow), 0) << b;
        EXPECT_EQ(memcmp(dltest::entry(c, 2), colour, sizeof colour), 0) << b;
    }
}

TEST_F(Lists, CopiesFollowTheApplicationBufferByBuffer)
{
    ksDispList *dl = list();
    dl->addChan(chan[0], KSDL_POSTDRAW);
    for (int b = 0; b < 3; b++)
        updateIn(dl, b);
    float x[3] = {1, 0, 0};
    ASSERT_EQ(ksAddDListElem(dl, KSDL_TRANSLATE, x), 0);
    // Each buffer's copy is rebuilt when that buffer is next the
    // application's, by whichever pass comes first.
    for (int b = 0; b < 3; b++) {
        dltest::buffers().app = b;
        if (b == 1)
            ksDispList::postFrameUpdateAll(nullptr, nullptr);
        else
            dl->update();
        for (int o = 0; o < 3; o++)
            EXPECT_EQ(dltest::entry(dltest::copyOf(dl, chan[0], o), 0) != nullptr, o <= b) << b << " " << o;
    }
    // An update reaches the current buffer at once, the others at their
    // next update.
    updateIn(dl, 0);
    x[0] = 5;
    ksUpdateDListElem(dl, 0);
    auto values = [&] {
        std::vector<float> v;
        for (int o = 0; o < 3; o++)
            v.push_back(dltest::firstFloat(dltest::copyOf(dl, chan[0], o), 0));
        return v;
    };
    EXPECT_EQ(values(), (std::vector<float>{5, 1, 1}));
    updateIn(dl, 1);
    EXPECT_EQ(values(), (std::vector<float>{5, 5, 1}));
    updateIn(dl, 2);
    EXPECT_EQ(values(), (std::vector<float>{5, 5, 5}));

    // A structural change after an update rebuilds from what the caller
    // sent last, not from what the element was added with.
    float y[3] = {0, 1, 0};
    ksAddDListElem(dl, KSDL_TRANSLATE, y);
    updateIn(dl, 0);
    EXPECT_EQ(dltest::firstFloat(dltest::copyOf(dl, chan[0], 0), 0), 5);
}

TEST_F(Lists, RemovedChannelIsFreedOnlyAfterEveryBufferMovedOn)
{
    ksDispList *dl = list();
    dl->addChan(chan[0], KSDL_PREDRAW);
    updateIn(dl, 0);
    EXPECT_EQ(chan[0]->count(KS_CHAN_PREDRAW_FUNC), 1);
    EXPECT_EQ(chan[0]->count(KS_CHAN_POSTCULL_FUNC), 1);
    ksRemDListChan(dl, chan[0]);
    EXPECT_EQ(chan[0]->count(KS_CHAN_PREDRAW_FUNC), 0) << "no longer drawn from now on";
    EXPECT_EQ(chan[0]->count(KS_CHAN_POSTCULL_FUNC), 0);
    EXPECT_EQ(dl->getNumChan(), 0);
    // Three buffers of 1024-byte blocks go at the fourth update, not before.
    std::vector<int> freed;
    for (int u = 0; u < 4; u++) {
        const int before = ksGetAllocBytes();
        updateIn(dl, (u + 1) % 3);
        freed.push_back(before - ksGetAllocBytes() >= 3 * 1024);
    }
    EXPECT_EQ(freed, (std::vector<int>{0, 0, 0, 1}));

    // A record still waiting for configuration goes at once and is never
    // set up.
    ksDispList *waiting = list();
    waiting->addChan(chan[1], KSDL_POSTDRAW);
    ksRemDListChan(waiting, chan[1]);
    updateIn(waiting, 0);
    EXPECT_EQ(waiting->getNumChan(), 0);
    EXPECT_EQ(chan[1]->live.size(), 0u);
}

TEST_F(Lists, NestedListsAreDrawnOnlyThroughTheirParents)
{
    ksDispList *n = list(), *parent = list();
    n->addChan(chan[0], KSDL_POSTDRAW);
    updateIn(n, 0);
    EXPECT_EQ(chan[0]->count(KS_CHAN_POSTDRAW_FUNC), 1);
    parent->addChan(chan[0], KSDL_PREDRAW);
    parent->addChan(chan[1], KSDL_PREDRAW);
    updateIn(parent, 0);
    ASSERT_EQ(ksAddDListElem(parent, KSDL_DLIST, n), 0);
    updateIn(n, 0);

    auto modeOn = [](ksDispList *dl, ksChannel *c) {
        for (int i = 0; i < dl->getNumChan(); i++) {
            int mode = -1;
            if (dl->getChan(i, &mode) == c)
                return mode;
        }
        return -1;
    };
    EXPECT_EQ(modeOn(n, chan[0]), KSDL_POSTDRAW) << "the record keeps its mode";
    EXPECT_EQ(modeOn(n, chan[1]), KSDL_ONREQUEST);
    // Only the parent draws on each channel; every record still culls.
    EXPECT_EQ(chan[0]->count(KS_CHAN_POSTDRAW_FUNC), 0);
    EXPECT_EQ(chan[0]->count(KS_CHAN_PREDRAW_FUNC), 1);
    EXPECT_EQ(chan[0]->count(KS_CHAN_POSTCULL_FUNC), 2);
    EXPECT_EQ(chan[1]->count(KS_CHAN_POSTCULL_FUNC), 2);

    parent->addChan(chan[2], KSDL_PREDRAW);
    n->addChan(chan[3], KSDL_PREDRAW);
    updateIn(parent, 0);
    updateIn(n, 0);
    EXPECT_EQ(modeOn(n, chan[2]), KSDL_ONREQUEST);
    EXPECT_EQ(modeOn(n, chan[3]), KSDL_ONREQUEST) << "while nested";
    EXPECT_EQ(chan[3]->count(KS_CHAN_PREDRAW_FUNC), 0);

    // Adding a channel twice keeps the first record.
    EXPECT_EQ(parent->addChan(chan[2], KSDL_POSTDRAW), 0);
    EXPECT_EQ(modeOn(parent, chan[2]), KSDL_PREDRAW);

    // Disabling truncates and cascades.
    ksProp(parent, KSDL_ENABLED, 0.9f);
    EXPECT_EQ(ksGetProp(parent, KSDL_ENABLED), 0.0f);
    EXPECT_EQ(ksGetProp(n, KSDL_ENABLED), 0.0f);
    EXPECT_EQ(dltest::copyOf(n, chan[1], 2)->enabled, 0) << "every copy at once";
    ksProp(parent, KSDL_ENABLED, 1.7f);
    EXPECT_EQ(ksGetProp(n, KSDL_ENABLED), 1.0f);

    // Emptying the parent, either way, lets the list draw alone again.
    EXPECT_TRUE(n->isNested());
    ksRemDListElem(parent, 0);
    EXPECT_FALSE(n->isNested());
    ksAddDListElem(parent, KSDL_DLIST, n);
    ksResetDList(parent);
    EXPECT_FALSE(n->isNested());

    // A list cannot hold itself, at any depth.
    ksAddDListElem(parent, KSDL_DLIST, n);
    std::string out = captureStdout([&] { EXPECT_EQ(ksAddDListElem(n, KSDL_DLIST, parent), -3); });
    EXPECT_NE(out.find("cannot hold itself"), std::string::npos);

    // A deleted list leaves the lists that held it.
    const int slot = ksGetDListNumElem(parent) - 1;
    made.erase(made.begin());
    delete n;
    int type = 0;
    EXPECT_EQ(ksGetDListElem(parent, slot, &type), nullptr);
    EXPECT_EQ(type, KSDL_REMOVED);
}

TEST_F(Lists, DepthSortOrdersPlayNotSlots)
{
    // Nested lists with centres at the given ranges from the eye (the
    // spy channel's view is the identity) and a plain element.
    const struct {
        std::vector<float> ranges;
        std::vector<int> played;
    } cases[] = {
        {{10, 30, 20}, {1, 2, 0, 3}},
        {{20, 20, 5}, {0, 1, 2, 3}},
        {{5, 5, 40}, {2, 0, 1, 3}},
    };
    for (const auto &tc : cases) {
        ksDispList *parent = list();
        parent->setSortMode(2);
        for (float r : tc.ranges) {
            ksDispList *child = list();
            child->setSortMode(1);
            child->setSortCentre(r, 0, 0);
            ksAddDListElem(parent, KSDL_DLIST, child);
        }
        float z[3] = {0, 0, 1};
        const int plain = ksAddDListElem(parent, KSDL_TRANSLATE, z);
        parent->addChan(chan[0], KSDL_POSTDRAW);
        for (int b = 0; b < 3; b++) {
            updateIn(parent, b);
            for (int i = 0; i < 3; i++)
                updateIn(static_cast<ksDispList *>(ksGetDListElem(parent, i, nullptr)), b);
        }
        dltest::buffers().cull = 1;
        ksDispList::cull(chan[0], parent->getDChan(chan[0]));
        s_ksDListBuf *c = dltest::copyOf(parent, chan[0], 1);
        EXPECT_EQ(dltest::order(c), tc.played);

        // An update after the sort still reaches the element's own slot.
        z[2] = 6;
        updateIn(parent, 1);
        ksUpdateDListElem(parent, plain);
        float got[3];
        memcpy(got, dltest::entry(c, plain), sizeof got);
        EXPECT_EQ(got[2], 6.0f);
        EXPECT_EQ(reinterpret_cast<intptr_t>((*c->types)[plain]), KSDL_TRANSLATE);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(reinterpret_cast<intptr_t>((*c->types)[i]), KSDL_DLIST);
        parent->remChan(chan[0]);
        for (int i = 0; i < 3; i++)
            static_cast<ksDispList *>(ksGetDListElem(parent, i, nullptr))->remChan(chan[0]);
    }
}

TEST_F(Lists, DepthSortRangesGrowByWholeFactors)
{
    ksDispList *parent = list();
    parent->setSortMode(2);
    parent->addChan(chan[0], KSDL_POSTDRAW);
    std::vector<int> caps;
    for (int n : {10, 60, 150}) {
        while (parent->getNumElem() < n)
            ksAddDListElem(parent, KSDL_PUSHMAT, nullptr);
        updateIn(parent, 0);
        dltest::buffers().cull = 0;
        ksDispList::cull(chan[0], parent->getDChan(chan[0]));
        caps.push_back(_ksDListRangeCapacity());
    }
    EXPECT_EQ(caps, (std::vector<int>{200, 400, 600}));
}

// A channel's record and its copies in every buffer go once no buffer can
// reach them, though the application fills only buffers 0 and 1 (the
// stages keep up, so 2 stays idle), and from a list disabled before the
// channel left (no updates at all).
TEST_F(Lists, RemovedChannelsRecordsGoOnceNoBufferReachesThem)
{
    size_t bytes = 0;
    ASSERT_TRUE(pfFuzzArenaInUse(&bytes)) << "the test needs the shared arena";
    ksDispList *dl = list();
    float xyz[3] = {1, 2, 3};
    ksAddDListElem(dl, KSDL_TRANSLATE, xyz);
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        const size_t leak = pfFuzzArenaLeak([&] {
            ksProp(dl, KSDL_ENABLED, 1.0f);
            dl->addChan(chan[0], KSDL_POSTDRAW);
            for (int f = 0; f < 4; f++) {
                dltest::buffers().idle = 0x4;
                updateIn(dl, f % 2);
            }
            if (disabled)
                ksProp(dl, KSDL_ENABLED, 0.0f);
            dl->remChan(chan[0]);
            for (int f = 0; f < 4; f++) {
                // The buffer being filled is never idle; the other two
                // are once the stages are done with them.
                dltest::buffers().app = f % 2;
                dltest::buffers().idle = 0x4 | (f > 0 ? 1 << (1 - f % 2) : 0);
                ksDispList::preSyncUpdateAll(nullptr, nullptr);
            }
        });
        EXPECT_EQ(leak, 0u);
    }
}

TEST_F(Lists, CopyOwnsItsOwnGeosetRecordsAndTakesTheChannels)
{
    pfGeoSet *g = misctest::tris(misctest::unitTri(), 1);
    pfRef(g);
    ksDispList *src = list();
    ASSERT_EQ(ksAddDListElem(src, KSDL_GEOSET, g), 0);
    src->addChan(chan[0], KSDL_POSTDRAW);
    updateIn(src, 0);
    src->addChan(chan[1], KSDL_PREDRAW);
    ksProp(src, KSDL_ENABLED, 0);

    made.push_back(ksNewDListCopy(src));
    ksDispList *copy = made.back();
    EXPECT_EQ(ksGetProp(copy, KSDL_ENABLED), 0.0f);
    ksProp(copy, KSDL_ENABLED, 1);
    ksProp(src, KSDL_ENABLED, 1);
    updateIn(copy, 0);
    ASSERT_EQ(copy->getNumChan(), 2);
    int mode = 0;
    EXPECT_EQ(copy->getChan(0, &mode), chan[0]);
    EXPECT_EQ(mode, KSDL_POSTDRAW);
    EXPECT_EQ(copy->getChan(1, &mode), chan[1]);
    EXPECT_EQ(mode, KSDL_PREDRAW);
    EXPECT_EQ(ksGetDListElem(copy, 0, nullptr), g);

    // Removing the element from the copy leaves the source whole: its
    // copies are rebuilt from its own record.
    ksRemDListElem(copy, 0);
    updateIn(copy, 0);
    for (int b = 0; b < 3; b++)
        updateIn(src, b);
    auto *rec = static_cast<s_ksGeoSet *>(dltest::entry(dltest::copyOf(src, chan[0], 2), 0));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pfGetGSetNumPrims(rec->gset), 1);
    EXPECT_EQ(ksGetDListElem(src, 0, nullptr), g);
    EXPECT_EQ(pfGetRef(g), 2) << "the caller's and the source list's";
    pfUnrefDelete(g);
}

} // namespace

namespace {

TEST_F(Lists, ParagraphMakesAnEmptyEnabledListFoundByName)
{
    kstest::TextFile adf("displist \"hud\" { }\n");
    ksAddScanFile(adf.path());
    ksDoScan(nullptr);
    ksCloseScan();
    ksDispList *dl = ksFindDList("hud");
    ASSERT_NE(dl, nullptr);
    made.push_back(dl);
    EXPECT_EQ(ksGetProp(dl, KSDL_ENABLED), 1.0f);
    EXPECT_EQ(ksGetDListNumElem(dl), 0);
    EXPECT_EQ(ksGetDListNumChan(dl), 0);
}

} // namespace

} // namespace test_dlist
