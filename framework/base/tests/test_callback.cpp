/*
 * Tests how the callback list behaves when callbacks change it during a pass, and tests the FIFO
 * ring, including across a fork. The callbacks rec2 and rec3 are plain functions that get only a
 * data pointer, so they reach the current test's Fixture through the file-scope pointer fx. SetUp
 * sets fx and TearDown clears it. Each call logs its record's name and then runs the test's
 * action, which may add or remove records in the middle of the pass. The FIFO tests fill, wrap and
 * drain small rings, then hand 20000 items from a forked child to the parent.
 */
#include "CCallbackList.h"
#include "ksbase.h"
#include "ksfifo.h"
#include "kstest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_callback {

namespace {

using kstest::captureStdout;

// Each record's user data is its name; a call appends it to the log and
// runs the test's action for that name, if any.
struct Fixture {
    // SetUp builds the list in shared-arena memory with room for 4 records.
    ksCallbackList *list;
    std::vector<std::string> log;
    std::function<void(const std::string &)> action;
};
// Set only between SetUp and TearDown; the callbacks use it to find the running test's log and
// action.
Fixture *fx;

// The first argument is ignored; data must be a NUL-terminated name, which add() always passes as
// a string literal.
void rec2(void *, void *data)
{
    std::string name = static_cast<const char *>(data);
    fx->log.push_back(name);
    if (fx->action)
        fx->action(name);
}

// Three-argument form used by the copy, node and child passes. It forwards only data, so both
// forms log the same way. It is a different function from rec2, so removal must name the same one
// that was added.
void rec3(void *, void *, void *data)
{
    rec2(nullptr, data);
}

class KsCallbackList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Placement new on zeroed memory from the shared arena, with an initial capacity of 4.
        f.list = new (ksCalloc(sizeof(ksCallbackList), ksGetSharedArena())) ksCallbackList(4);
        // Keeping order makes the logs come out in insertion order; an unordered removal would
        // move the last record into the gap.
        f.list->setKeepOrder(1);
        fx = &f;
    }
    void TearDown() override
    {
        delete f.list;
        fx = nullptr;
        // Some tests raise the level to 2 to capture warnings; this restores it for the next test.
        ksNotifyLevel(1);
    }
    // `three` picks rec3 so that a pass calling three-argument callbacks has records of the
    // matching form.
    void add(const char *name, bool three)
    {
        if (three)
            f.list->add(rec3, const_cast<char *>(name));
        else
            f.list->add(rec2, const_cast<char *>(name));
    }
    void remove(const char *name, bool three)
    {
        if (three)
            f.list->remove(rec3, const_cast<char *>(name));
        else
            f.list->remove(rec2, const_cast<char *>(name));
    }
    Fixture f;
};

// One way of walking the list; `three` tells add() and remove() which callback form that walk
// needs.
struct Pass {
    const char *name;
    bool three;
    void (*run)(ksCallbackList *);
};
const Pass kPasses[] = {
    {"callAll", false, [](ksCallbackList *l) { l->callAll(nullptr); }},
    {"callAllCopy", true, [](ksCallbackList *l) { l->callAllCopy(nullptr, nullptr); }},
    {"callAllNode", true, [](ksCallbackList *l) { l->callAllNode(nullptr, nullptr); }},
    {"callAllChild", true, [](ksCallbackList *l) { l->callAllChild(nullptr, nullptr); }},
};

TEST_F(KsCallbackList, SelfRemovalTakesEffectAfterThePass)
{
    for (const Pass &p : kPasses) {
        SCOPED_TRACE(p.name);
        // Empties the list so that each pass type starts from the same three records a, b, c.
        f.list->reset();
        add("a", p.three);
        add("b", p.three);
        add("c", p.three);
        f.action = [&](const std::string &n) {
            if (n == "b")
                remove("b", p.three);
        };
        f.log.clear();
        p.run(f.list);
        // b removing itself during its own call neither stops the pass nor skips c.
        EXPECT_EQ(f.log, (std::vector<std::string>{"a", "b", "c"}));
        // The removal has taken effect once the pass is over.
        EXPECT_EQ(f.list->getNum(), 2);
        f.log.clear();
        p.run(f.list);
        EXPECT_EQ(f.log, (std::vector<std::string>{"a", "c"}));
    }
}

TEST_F(KsCallbackList, ARecordRemovedEarlierInThePassIsNotCalled)
{
    // The first callback may have deleted what the later one works on.
    add("a", false);
    add("b", false);
    add("c", false);
    f.action = [&](const std::string &n) {
        if (n == "a")
            remove("c", false);
    };
    f.list->callAll(nullptr);
    // c was removed while a ran, so it is skipped later in the same pass, and the count drops to
    // 2.
    EXPECT_EQ(f.log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.list->getNum(), 2);
}

TEST_F(KsCallbackList, AdditionsWaitForTheNextPass)
{
    add("a", false);
    f.action = [&](const std::string &n) {
        // The log holds exactly one entry only during the first call of a, so "new" is added once.
        if (n == "a" && f.log.size() == 1)
            add("new", false);
    };
    f.list->callAll(nullptr);
    EXPECT_EQ(f.log, (std::vector<std::string>{"a"}));
    f.action = nullptr;
    f.list->callAll(nullptr);
    // The record added in the middle of the first pass is called on the second pass, after a.
    EXPECT_EQ(f.log, (std::vector<std::string>{"a", "a", "new"}));
}

TEST_F(KsCallbackList, ARecordAddedAndRemovedInOnePassIsSweptToo)
{
    add("a", false);
    f.action = [&](const std::string &n) {
        if (n == "a") {
            add("brief", false);
            remove("brief", false);
        }
    };
    f.list->callAll(nullptr);
    // A record added and then removed within one callback leaves the count at 1.
    EXPECT_EQ(f.list->getNum(), 1);
}

TEST_F(KsCallbackList, NestedPassIsRefused)
{
    add("a", false);
    add("b", false);
    ksNotifyLevel(2);
    f.action = [&](const std::string &n) {
        if (n == "a")
            f.list->callAllCopy(nullptr, nullptr);
    };
    // The nested callAllCopy prints a warning at notify level 2 and calls nothing, so each record
    // is logged once.
    std::string out = captureStdout([&] { f.list->callAll(nullptr); });
    EXPECT_EQ(out, "=> warn  Already calling functions in list\n");
    EXPECT_EQ(f.log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(KsCallbackList, RemovalResults)
{
    add("a", false);
    add("b", false);
    // A name that is not in the list gives -1.
    EXPECT_EQ(f.list->remove(rec2, const_cast<char *>("zz")), -1);
    // Matching needs both the function and the data: a was added with rec2, so rec3 does not match
    // it.
    EXPECT_EQ(f.list->remove(rec3, const_cast<char *>("a")), -1);
    int byIndex = 99;
    f.action = [&](const std::string &n) {
        if (n == "a")
            byIndex = f.list->remove(1);
    };
    f.list->callAll(nullptr);
    EXPECT_EQ(byIndex, 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(f.list->getNum(), 1);
    // An index past the count gives -3; outside a pass, index 0 removes normally and returns 0.
    EXPECT_EQ(f.list->remove(5), -3);
    EXPECT_EQ(f.list->remove(0), 0);
    EXPECT_EQ(f.list->getNum(), 0);
}

// --------------------------------------------------------------- FIFO

void *E(int n) { return reinterpret_cast<void *>(static_cast<uintptr_t>(n)); }

TEST(KsFifo, RingOfFourSlots)
{
    // Capacity 4, with a null arena argument.
    ksFifo *q = ksNewFifo(4, nullptr);
    EXPECT_EQ(ksGetFifoSize(q), 4);
    // An empty FIFO hands back nullptr, which is why E() never produces item 0.
    EXPECT_EQ(ksGetFifoItem(q), nullptr);
    for (int n : {1, 2, 3})
        EXPECT_EQ(ksAddFifoItem(q, E(n)), 0);
    EXPECT_EQ(ksGetFifoItem(q), E(1));
    EXPECT_EQ(ksGetFifoItem(q), E(2));
    EXPECT_EQ(ksGetNumFifoItem(q), 1);
    // After two gets, these three adds wrap around the ring end. A count of 4 shows that all four
    // slots hold items.
    for (int n : {4, 5, 6})
        EXPECT_EQ(ksAddFifoItem(q, E(n)), 0);
    EXPECT_EQ(ksGetNumFifoItem(q), 4);
    // A fifth item in a full ring is refused with -1.
    EXPECT_EQ(ksAddFifoItem(q, E(7)), -1);
    for (int n : {3, 4, 5, 6})
        EXPECT_EQ(ksGetFifoItem(q), E(n));
    EXPECT_EQ(ksGetFifoItem(q), nullptr);
    EXPECT_EQ(ksGetNumFifoItem(q), 0);
    ksDelFifo(q);
    ksDelFifo(nullptr);
}

// Two adds and one get leave nextadd at 2, nextget at 1 and one item queued. The header line
// carries the FIFO's address in hex.
TEST(KsFifo, Print)
{
    ksFifo *q = ksNewFifo(3, nullptr);
    ksAddFifoItem(q, E(1));
    ksAddFifoItem(q, E(2));
    ksGetFifoItem(q);
    std::string out = captureStdout([&] { q->print("events"); });
    char head[64];
    snprintf(head, sizeof head, "\tprinting fifo 0x%lx:events {",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(q)));
    EXPECT_EQ(kstest::lines(out), (std::vector<std::string>{head, "\tarraysize = 3", "\tnextadd   = 2",
                                                            "\tnextget   = 1", "\tgetNum    = 1", "}"}));
    ksDelFifo(q);
}

TEST(KsFifo, TwoProcessesHandItemsOverInOrder)
{
    constexpr int kItems = 20000;
    // The FIFO lives in the semaphore arena, which the test relies on both processes seeing after
    // the fork.
    ksFifo *q = ksNewFifo(8, ksGetSemaArena());
    pid_t pid = fork();
    // The child retries each item until the add stops returning -1 (full). _exit skips the test
    // framework's exit handlers in the child.
    if (pid == 0) {
        for (int n = 1; n <= kItems; n++)
            while (ksAddFifoItem(q, E(n)) != 0) {
            }
        _exit(0);
    }
    int next = 1;
    bool inOrder = true;
    // The parent spins on nullptr (empty) until all items have arrived. inOrder collects the order
    // check so that a mismatch gives one failure, not thousands.
    while (next <= kItems) {
        void *item = ksGetFifoItem(q);
        if (!item)
            continue;
        inOrder = inOrder && item == E(next);
        next++;
    }
    int status = -1;
    waitpid(pid, &status, 0);
    // A status of 0 means the child exited normally with code 0.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ksGetNumFifoItem(q), 0);
    ksDelFifo(q);
}

} // namespace

} // namespace test_callback
