/*
 * Tests the matrix stack: a new stack holds one identity matrix, push and pop have limits and
 * warnings, each pre and post operation acts on the top matrix, calls on a null stack are
 * reported, copying works between stacks of different capacity, and storage can be handed in by
 * the caller. Every test creates its stacks through pfNewMStack or a constructor and wraps them in
 * StackPtr, so prDelete releases them when the test's scope ends. Expected notices are caught with
 * NotifyCapture and checked by text, severity and code.
 */
#include "matstack.h"
#include "mathexpect.h"
#include "pftest.h"
#include "prbase.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using pftest::ident;
using pftest::matNear;
using pftest::trans;

using StackPtr = std::unique_ptr<pfMatStack, void (*)(pfMatStack *)>;

// Wraps a stack so that leaving scope calls prDelete instead of plain delete.
StackPtr own(pfMatStack *s)
{
    return StackPtr(s, [](pfMatStack *p) { prDelete(p); });
}

// Returns what pfPrint writes to stderr with zero flags and no file, so tests can match the
// one-line summary it prints.
std::string printed(pfMatStack *s)
{
    return pftest::captureStderr([s] { pfPrint(s, 0, 0, nullptr); });
}

class MathMatStack : public ::testing::Test {
protected:
    // pfMatStack::init runs before every test, ahead of any stack creation or type query in it.
    void SetUp() override { pfMatStack::init(); }
};

TEST_F(MathMatStack, NewStackHoldsTheIdentity)
{
    StackPtr s = own(pfNewMStack(64, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pfGetMStackDepth(s.get()), 1);
    // m is preloaded with a translation, so the identity check proves pfGetMStack really overwrote
    // it.
    pfMatrix m = trans(1, 2, 3);
    pfGetMStack(s.get(), m);
    EXPECT_TRUE(pfEqualMat(m, ident()));
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(s.get()), ident()));
    EXPECT_EQ(pfGetType(s.get()), pfGetMStackClassType());
    EXPECT_TRUE(pfIsOfType(s.get(), pfGetObjectClassType()));

    std::string line = pftest::captureStderr([&] { s->print(0, 0, nullptr, nullptr); });
    char addr[32];
    // Builds the address text in the same "0x" lowercase-hex form the print uses, so the whole
    // summary line can be compared exactly.
    std::snprintf(addr, sizeof addr, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s.get())));
    EXPECT_EQ(line, std::string("pfMatStack: ") + addr + " 1 mats of 64 depth\n");

    // The default constructor makes the same stack, in the shared arena.
    pfMatStack *d = new pfMatStack;
    StackPtr dflt = own(d);
    EXPECT_EQ(pfGetArena(d), _pfSharedArena);
    std::string dl = printed(d);
    // Only the tail is matched because the address differs from run to run.
    EXPECT_NE(dl.find(" 1 mats of 64 depth\n"), std::string::npos) << dl;
}

TEST_F(MathMatStack, PushAndPop)
{
    StackPtr s = own(pfNewMStack(64, nullptr));
    pfLoadMStack(s.get(), trans(1, 0, 0));
    // A push copies the current top into the new slot, so the top still equals the loaded
    // translation until it is changed.
    ASSERT_EQ(pfPushMStack(s.get()), 1);
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(s.get()), trans(1, 0, 0)));
    pfPostTransMStack(s.get(), 0, 5, 0);
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(s.get()), trans(1, 5, 0)));
    ASSERT_EQ(pfPopMStack(s.get()), 1);
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(s.get()), trans(1, 0, 0)));

    // 62 pushes fit in 64 slots; the 63rd is refused.
    for (int i = 0; i < 62; i++)
        ASSERT_EQ(pfPushMStack(s.get()), 1) << i;
    // Depth counts the base entry plus every push: 1 + 62 = 63, which is the most a 64-slot stack
    // accepts.
    EXPECT_EQ(pfGetMStackDepth(s.get()), 63);
    {
        pftest::NotifyCapture cap;
        // The refused push leaves the depth at 63, as the next check shows.
        EXPECT_EQ(pfPushMStack(s.get()), 0);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.messages()[0].text, "pfMatStack::push() - Matrix stack full");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    EXPECT_EQ(pfGetMStackDepth(s.get()), 63);

    // After popping back to the base, the top is the translation loaded before the first push,
    // because each push only copied it.
    while (pfGetMStackDepth(s.get()) > 1)
        ASSERT_EQ(pfPopMStack(s.get()), 1);
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(s.get()), trans(1, 0, 0)));

    // Popping the base: refused, reported, and the stack starts again from
    // the identity.
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfPopMStack(s.get()), 0);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfMatStack::pop() - Matrix stack empty"});
    EXPECT_EQ(pfGetMStackDepth(s.get()), 1);
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(s.get()), ident()));

    // Reset drops the pushed level and reloads the identity, whatever was loaded before.
    pfLoadMStack(s.get(), trans(4, 4, 4));
    pfPushMStack(s.get());
    pfResetMStack(s.get());
    EXPECT_EQ(pfGetMStackDepth(s.get()), 1);
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(s.get()), ident()));
}

TEST_F(MathMatStack, TopOperations)
{
    // base mixes a rotation with a translation, so each pre product differs from its post product
    // and a wrong order is caught.
    pfMatrix base;
    base.makeRot(30, 1, 2, 3);
    base.postTrans(base, 4, 5, 6);
    pfMatrix r, s3, t;
    r.makeRot(40, 0, 1, 0);
    s3.makeScale(2, 3, 4);
    t = trans(7, 8, 9);

    // Each case runs on a fresh load of base: pre operations must give op * base and post
    // operations base * op. The rotation is rebuilt inside the lambdas because captureless lambdas
    // are needed to convert to the plain function pointer op.
    struct Case {
        const char *name;
        void (*op)(pfMatStack *);
        pfMatrix expect;
    } cases[] = {
        {"preMult", [](pfMatStack *s) { pfMatrix m; m.makeRot(40, 0, 1, 0); pfPreMultMStack(s, m); }, r * base},
        {"postMult", [](pfMatStack *s) { pfMatrix m; m.makeRot(40, 0, 1, 0); pfPostMultMStack(s, m); }, base * r},
        {"preTrans", [](pfMatStack *s) { pfPreTransMStack(s, 7, 8, 9); }, t * base},
        {"postTrans", [](pfMatStack *s) { pfPostTransMStack(s, 7, 8, 9); }, base * t},
        {"preRot", [](pfMatStack *s) { pfPreRotMStack(s, 40, 0, 1, 0); }, r * base},
        {"postRot", [](pfMatStack *s) { pfPostRotMStack(s, 40, 0, 1, 0); }, base * r},
        {"preScale", [](pfMatStack *s) { pfPreScaleMStack(s, 2, 3, 4); }, s3 * base},
        {"postScale", [](pfMatStack *s) { pfPostScaleMStack(s, 2, 3, 4); }, base * s3},
    };
    // Capacity 8 is enough because none of the operations push.
    StackPtr s = own(pfNewMStack(8, nullptr));
    for (const Case &c : cases) {
        pfLoadMStack(s.get(), base);
        c.op(s.get());
        pfMatrix got;
        pfGetMStack(s.get(), got);
        // Float rotation products are compared with a 1e-5 tolerance rather than exact equality.
        EXPECT_TRUE(matNear(got, c.expect, 1e-5f)) << c.name;
    }
}

TEST_F(MathMatStack, NullStacksAreReported)
{
    pftest::NotifyCapture cap;
    pfMatrix m = ident();
    // A null stack gives -1 for the depth, 0 for push and pop, and null for the top; the void
    // calls can only report.
    EXPECT_EQ(pfGetMStackDepth(nullptr), -1);
    EXPECT_EQ(pfPushMStack(nullptr), 0);
    EXPECT_EQ(pfPopMStack(nullptr), 0);
    EXPECT_EQ(pfGetMStackTop(nullptr), nullptr);
    pfGetMStack(nullptr, m);
    pfLoadMStack(nullptr, m);
    pfPreMultMStack(nullptr, m);
    pfPostRotMStack(nullptr, 1, 0, 0, 1);
    pfResetMStack(nullptr);
    // Each null call produces exactly one notice, in the order the calls were made.
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfGetMStackDepth() NULL pfMatStack*.",
                               "pfPushMStack() NULL pfMatStack*.",
                               "pfPopMStack() NULL pfMatStack*.",
                               "pfGetMStackTop() NULL pfMatStack*.",
                               "pfGetMStack() NULL pfMatStack*.",
                               "pfLoadMStack() NULL pfMatStack*.",
                               "pfPreMultMStack() NULL pfMatStack*.",
                               "pfPostRotMStack() NULL pfMatStack*.",
                               "pfResetMStack() NULL pfMatStack*.",
                           }));
    for (const auto &msg : cap.messages()) {
        EXPECT_EQ(msg.severity, PFNFY_WARN);
        EXPECT_EQ(msg.code, PFNFY_USAGE);
    }
}

TEST_F(MathMatStack, CopyAndCompare)
{
    // Capacities 64, 32 and 80 make small too small to receive big's two entries and other larger
    // than needed.
    StackPtr big = own(pfNewMStack(64, nullptr)), small = own(pfNewMStack(32, nullptr)),
             other = own(pfNewMStack(80, nullptr));
    pfLoadMStack(big.get(), trans(1, 2, 3));
    pfPushMStack(big.get());
    pfPostTransMStack(big.get(), 1, 1, 1);

    {
        pftest::NotifyCapture cap;
        // A copy into a smaller stack is refused with a resource code and leaves the destination
        // at depth 1.
        EXPECT_EQ(prCopy(small.get(), big.get()), 0);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.messages()[0].text, "pfMatStack::copy() Destination pfMatStack is not big enough");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_RESOURCE);
    }
    EXPECT_EQ(pfGetMStackDepth(small.get()), 1);

    // other's own top pointer is kept to show the copy fills other's array rather than sharing
    // big's.
    pfMatrix *ownTop = pfGetMStackTop(other.get());
    EXPECT_EQ(prCopy(other.get(), big.get()), 1);
    EXPECT_EQ(pfGetMStackDepth(other.get()), 2);
    // The copied top is trans(1, 2, 3) post-translated by (1, 1, 1), which gives trans(2, 3, 4).
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(other.get()), trans(2, 3, 4)));
    EXPECT_EQ(pfGetMStackTop(other.get()), ownTop + 1); // its own array still
    EXPECT_NE(pfGetMStackTop(other.get()), pfGetMStackTop(big.get()));
    pfPopMStack(other.get());
    EXPECT_TRUE(pfEqualMat(*pfGetMStackTop(other.get()), trans(1, 2, 3)));
    std::string line = printed(other.get());
    // After the copy and one pop other still reports 80 slots, so copying does not take over the
    // source's capacity.
    EXPECT_NE(line.find(" 1 mats of 80 depth\n"), std::string::npos) << line;

    // Equal contents do not make two stacks equal.
    StackPtr twin = own(pfNewMStack(64, nullptr));
    EXPECT_NE(pfCompare(twin.get(), small.get()), 0);
    EXPECT_EQ(pfCompare(twin.get(), twin.get()), 0);
    // Swapping the arguments flips the sign of the result.
    EXPECT_EQ(pfCompare(twin.get(), small.get()), -pfCompare(small.get(), twin.get()));
}

TEST_F(MathMatStack, CallerStorage)
{
    // Storage given with setStack stays the caller's, also when it is a
    // toolkit block: deleting the stack must not free it.
    auto *block = static_cast<pfMatrix *>(pfMalloc(4 * sizeof(pfMatrix), nullptr));
    ASSERT_NE(block, nullptr);
    pfMatrix local[3];
    {
        // A stack built with a null argument has no matrix array until setStack gives it one.
        StackPtr s = own(new (nullptr) pfMatStack(static_cast<void *>(nullptr)));
        pftest::NotifyCapture cap;
        pfMatrix m = trans(1, 1, 1);
        pfLoadMStack(s.get(), m); // no array yet: refused, no crash
        pfPreTransMStack(s.get(), 1, 2, 3);
        EXPECT_EQ(pfGetMStackTop(s.get()), nullptr);
        EXPECT_EQ(pfPushMStack(s.get()), 0);
        EXPECT_EQ(pfPopMStack(s.get()), 0);
        // Only the first notice is checked, the one from the refused load.
        EXPECT_EQ(cap.texts()[0], "pfLoadMStack() pfMatStack has no matrix array.");

        // setStack writes the identity into slot 0 of the array it is given.
        s->setStack(local, 3);
        EXPECT_TRUE(pfEqualMat(local[0], ident()));
        pfLoadMStack(s.get(), m);
        EXPECT_EQ(pfPushMStack(s.get()), 1);
        // As with 64 slots holding 63 entries, 3 slots take the base plus one push.
        EXPECT_EQ(pfPushMStack(s.get()), 0); // 3 slots, 2 usable
        // The top points into local itself, so the stack works directly in the caller's array.
        EXPECT_EQ(pfGetMStackTop(s.get()), &local[1]);

        s->setStack(block, 4);
        EXPECT_TRUE(pfEqualMat(block[0], ident()));
    }
    // The block still exists with its original size after the stack that used it was deleted.
    EXPECT_EQ(pfGetMallocSize(block), 4 * sizeof(pfMatrix));
    pfFree(block);

    // A stack that allocated its own array and was then handed another
    // frees its own, not the caller's.
    {
        StackPtr s = own(pfNewMStack(8, nullptr));
        s->setStack(local, 3);
    }
    // local[0] still holds the identity written by setStack, so deleting the stack left the
    // caller's array untouched.
    EXPECT_TRUE(pfEqualMat(local[0], ident()));
}

} // namespace
