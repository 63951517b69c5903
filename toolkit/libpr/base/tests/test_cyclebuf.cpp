/*
 * Tests the multi-copy buffer. Each pfCycleBuffer holds one pfCycleMemory copy per configured
 * slot, and a process-wide current index picks which copy getCurData returns. changed() marks the
 * current copy, and later frame() calls carry its contents into the other copies, one copy per
 * frame. The fixture saves the current index and configures three copies before each test, then
 * restores the index afterwards. config can change the count only while no buffer exists, so every
 * test deletes its buffers with checkDelete. The other tests cover class registration, finding a
 * buffer from a copy's data pointer, refusal of changes made from a forked child, and init, copy,
 * compare and print.
 */
#include "cyclebuf.h"

#include "arena.h"
#include "arenas.h"
#include "notify.h"
#include "pftest.h"
#include "type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

class CycleBuffer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saves the index so TearDown can put it back; tests select indexes freely, and a changed
        // index would otherwise leak into later tests.
        savedIndex = pfCycleBuffer::getCurIndex();
        // Every test below assumes three copies per buffer. config returns 1 when it accepts a
        // count.
        ASSERT_EQ(pfCycleBuffer::config(3), 1);
    }
    // Writes the global directly, so restoring the index does not go through setCurIndex and the
    // frame value it reports.
    void TearDown() override { _pfCurCBufIndex = savedIndex; }

    // Reads copy i as a C string. New copies are zero-filled, so a copy nothing has reached reads
    // as "".
    static std::string text(pfCycleBuffer *b, int i)
    {
        return static_cast<const char *>(b->getCMem(i)->getData());
    }

    int savedIndex;
};

TEST_F(CycleBuffer, ClassesAreRegisteredInOrder)
{
    pfType *mem = pfGetCMemClassType();
    pfType *buf = pfGetCBufferClassType();
    ASSERT_NE(mem, nullptr);
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(mem->name, "pfCycleMemory");
    // The indices and fast bits fix the registration order: the memory class comes before the
    // buffer class, and of these two only the memory class gets a fast bit.
    EXPECT_EQ(mem->index, 2);
    EXPECT_EQ(mem->fastBit, 4u);
    EXPECT_EQ(mem->parent, pfMemory::classType);
    EXPECT_STREQ(buf->name, "pfCycleBuffer");
    EXPECT_EQ(buf->index, 3);
    EXPECT_EQ(buf->fastBit, 0u);
    EXPECT_EQ(buf->parent, pfObject::classType);
}

TEST_F(CycleBuffer, ConfigRefusesBadCountsAndChangesWhileBuffersExist)
{
    pftest::NotifyCapture cap;
    // Counts below one are refused with one usage warning each, and the configured count stays at
    // 3.
    EXPECT_EQ(pfCycleBuffer::config(0), 0);
    EXPECT_EQ(pfCycleBuffer::config(-2), 0);
    ASSERT_EQ(cap.count(), 2u);
    EXPECT_EQ(cap.messages()[0].text, "pfCycleBuffer::config() Bad number of buffers 0");
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    EXPECT_EQ(pfCycleBuffer::getConfig(), 3);

    auto *b = new pfCycleBuffer(8);
    cap.clear();
    // While b is alive a different count is refused with one message. Setting the count it already
    // has (3) is still accepted.
    EXPECT_EQ(pfCycleBuffer::config(4), 0);
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_EQ(pfCycleBuffer::getConfig(), 3);
    EXPECT_EQ(pfCycleBuffer::config(3), 1);
    b->checkDelete();

    // With b gone, 4 is accepted, and a new buffer then has a copy at index 3; the count is put
    // back to three afterwards.
    EXPECT_EQ(pfCycleBuffer::config(4), 1);
    EXPECT_EQ(pfCycleBuffer::getConfig(), 4);
    auto *c = new pfCycleBuffer(8);
    EXPECT_NE(c->getCMem(3), nullptr);
    c->checkDelete();
    EXPECT_EQ(pfCycleBuffer::config(3), 1);
}

TEST_F(CycleBuffer, NewBufferHasZeroedCopiesInItsArena)
{
    auto *b = new pfCycleBuffer(12);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getType(), pfGetCBufferClassType());
    // The buffer and each of its copies live in the shared arena, so forked processes see the same
    // objects.
    EXPECT_TRUE(plArenaContains(_pfSharedArena, b));
    for (int i = 0; i < 3; i++) {
        pfCycleMemory *m = b->getCMem(i);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getType(), pfGetCMemClassType());
        EXPECT_TRUE(m->isOfType(pfMemory::classType));
        // A copy that no change has reached yet reports frame -1.
        EXPECT_EQ(m->getFrame(), -1);
        EXPECT_EQ(m->getSize(), 12u);
        EXPECT_EQ(m->getCBuffer(), b);
        EXPECT_TRUE(plArenaContains(_pfSharedArena, m));
        const auto *d = static_cast<const unsigned char *>(m->getData());
        // Copy data is 16-byte aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 16, 0u);
        for (int k = 0; k < 12; k++)
            EXPECT_EQ(d[k], 0) << i << " " << k;
        // getCBuffer maps a copy's data pointer back to the buffer that owns it.
        EXPECT_EQ(pfCycleBuffer::getCBuffer(m->getData()), b);
    }
    EXPECT_NE(b->getCMem(0)->getData(), b->getCMem(1)->getData());
    // Indexes outside 0..2 give null instead of reading past the copies.
    EXPECT_EQ(b->getCMem(3), nullptr);
    EXPECT_EQ(b->getCMem(-1), nullptr);

    pfCycleBuffer::setCurIndex(1);
    EXPECT_EQ(pfCycleBuffer::getCurIndex(), 1);
    EXPECT_EQ(b->getCurData(), b->getCMem(1)->getData());
    // An index past the configured count makes getCurData return null.
    pfCycleBuffer::setCurIndex(7);
    EXPECT_EQ(b->getCurData(), nullptr);
    b->checkDelete();
}

TEST_F(CycleBuffer, GetCBufferRecognisesOnlyCopyData)
{
    auto *b = new pfCycleBuffer(16);
    void *plain = pfMemory::malloc(64);
    int local = 0;
    char *d = static_cast<char *>(b->getCMem(0)->getData());
    // None of these is the start of a copy's data: the buffer, the copy object, a pointer 8 bytes
    // into the data, plain pfMemory, a stack variable and null all give null.
    for (void *p : {static_cast<void *>(b), static_cast<void *>(b->getCMem(0)), static_cast<void *>(d + 8), plain,
                    static_cast<void *>(&local), static_cast<void *>(nullptr)})
        EXPECT_EQ(pfCycleBuffer::getCBuffer(p), nullptr) << p;
    pfMemory::free(plain);
    b->checkDelete();
}

TEST_F(CycleBuffer, ChangesAreCarriedForwardOneCopyPerFrame)
{
    auto *b = new pfCycleBuffer(8);
    pfCycleBuffer::setCurIndex(0);
    strcpy(static_cast<char *>(b->getCurData()), "abc");
    b->changed();
    b->changed();
    // frame() returns the number of the frame it closes; copy 0 is stamped with it (f0), and the
    // other copies still hold zeros.
    int f0 = pfCycleBuffer::frame();
    EXPECT_EQ(b->getCMem(0)->getFrame(), f0);
    EXPECT_EQ(text(b, 1), "");

    pfCycleBuffer::setCurIndex(1);
    // One frame later the newly selected copy 1 holds "abc", stamped with f0, the frame the change
    // was made in. Copy 2 still waits for the next frame.
    EXPECT_EQ(pfCycleBuffer::frame(), f0 + 1);
    EXPECT_EQ(text(b, 1), "abc");
    EXPECT_EQ(b->getCMem(1)->getFrame(), f0);
    EXPECT_EQ(text(b, 2), "");
    EXPECT_EQ(b->getCMem(2)->getFrame(), -1);

    pfCycleBuffer::setCurIndex(2);
    EXPECT_EQ(pfCycleBuffer::frame(), f0 + 2);
    EXPECT_EQ(text(b, 2), "abc");
    EXPECT_EQ(b->getCMem(2)->getFrame(), f0);

    // A later change goes round the same way, and a copy the application
    // writes in the frame it changes it is not overwritten by older data.
    pfCycleBuffer::setCurIndex(0);
    // The same cycle for a later change: it is written at f3 = f0 + 3, and two more frames bring
    // copies 1 and 2 to "xyz", each stamped f3.
    strcpy(static_cast<char *>(b->getCurData()), "xyz");
    b->changed();
    int f3 = pfCycleBuffer::frame();
    EXPECT_EQ(f3, f0 + 3);
    EXPECT_EQ(text(b, 0), "xyz");
    pfCycleBuffer::setCurIndex(1);
    pfCycleBuffer::frame();
    pfCycleBuffer::setCurIndex(2);
    pfCycleBuffer::frame();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(text(b, i), "xyz") << i;
        EXPECT_EQ(b->getCMem(i)->getFrame(), f3) << i;
    }
    b->checkDelete();
}

TEST_F(CycleBuffer, SetCurIndexGivesTheFrameOfThePreviousSelection)
{
    pfCycleBuffer::setCurIndex(0);
    const int f = pfCycleBuffer::frame() + 1; // the frame now running
    // The first selection of a frame reports the frame the previous index
    // was remembered in; later ones in the same frame report this frame.
    EXPECT_EQ(pfCycleBuffer::setCurIndex(1), f - 1);
    EXPECT_EQ(pfCycleBuffer::setCurIndex(2), f);
    // Trace: with f = frame() + 1, selecting 1 reports f - 1 and selecting 2 reports f. After the
    // next frame(), selecting 0 reports f, the frame in which index 2 was remembered.
    pfCycleBuffer::frame();
    EXPECT_EQ(pfCycleBuffer::setCurIndex(0), f);
    EXPECT_EQ(pfCycleBuffer::getCurIndex(), 0);
}

TEST_F(CycleBuffer, DeletingAQueuedBufferLeavesTheListsClean)
{
    auto *b = new pfCycleBuffer(8);
    pfCycleBuffer::setCurIndex(0);
    b->changed();
    pfCycleMemory *held = b->getCMem(1);
    // The extra reference keeps copy 1 alive after its buffer is deleted while a change is still
    // queued.
    held->ref();
    b->checkDelete();
    // The held copy survives its buffer and no longer names it.
    EXPECT_EQ(held->getCBuffer(), nullptr);
    // Frames keep running with the buffer gone; the queued change must not reach the deleted
    // buffer.
    pfCycleBuffer::frame();
    pfCycleBuffer::setCurIndex(1);
    pfCycleBuffer::frame();
    // Dropping the reference lets checkDelete free the held copy.
    held->unref();
    held->checkDelete();
}

TEST_F(CycleBuffer, ChangesAndDeletionOutsideTheConfiguringProcessAreRefused)
{
    struct Case {
        const char *message;
        void (*act)(pfCycleBuffer *);
    } cases[] = {
        {"pfCycleBuffer::changed() Only the application process may change a pfCycleBuffer",
         [](pfCycleBuffer *b) { b->changed(); }},
        {"pfCycleBuffer::destroy() Only the application process may delete a pfCycleBuffer",
         [](pfCycleBuffer *b) { pfMemory::checkDelete(b); }},
    };
    for (const auto &c : cases) {
        auto *b = new pfCycleBuffer(8);
        // The buffer must be in the shared arena for the forked child to act on the same object.
        ASSERT_NE(pfMemory::getArena(b), nullptr); // shared with the child
        pfCycleBuffer::setCurIndex(0);
        int status = pftest::runInChild([&] {
            pftest::NotifyCapture cap;
            c.act(b);
            // The child reports through its exit status whether the expected refusal message was
            // raised.
            _exit(cap.contains(c.message) ? 0 : 1);
        });
        EXPECT_EQ(status, 0) << c.message;
        // The buffer is still whole here, and still carried forward.
        EXPECT_EQ(pfMemory::getMemory(b), b) << c.message;
        // Copy 0 still reports frame -1 in the parent, so the child's changed() left no mark.
        EXPECT_EQ(b->getCMem(0)->getFrame(), -1) << c.message;
        pfCycleBuffer::frame();
        b->checkDelete();
    }
}

TEST_F(CycleBuffer, InitFillsEveryCopy)
{
    auto *b = new pfCycleBuffer(6);
    // The buffer is 6 bytes, which holds "hello" and its terminator; init writes the data into
    // every copy.
    b->init(const_cast<char *>("hello"));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(text(b, i), "hello");
    char *own = static_cast<char *>(b->getCMem(2)->getData());
    strcpy(own, "world");
    // The source may be one of the buffer's own copies; the other copies still receive its
    // contents.
    b->init(own);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(text(b, i), "world");
    b->checkDelete();
}

TEST_F(CycleBuffer, CopyTakesEveryCopy)
{
    auto *src = new pfCycleBuffer(8);
    auto *dst = new pfCycleBuffer(8);
    auto *small = new pfCycleBuffer(4);
    for (int i = 0; i < 3; i++)
        snprintf(static_cast<char *>(src->getCMem(i)->getData()), 8, "copy%d", i);
    pfCycleBuffer::setCurIndex(1);
    src->changed();

    // copy takes every copy's data and its frame stamp, not just the current copy.
    EXPECT_EQ(dst->copy(src), 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(text(dst, i), "copy" + std::to_string(i));
        EXPECT_EQ(dst->getCMem(i)->getFrame(), src->getCMem(i)->getFrame());
    }
    // A 4-byte buffer cannot take an 8-byte buffer's copies and returns 0. The reverse direction
    // is accepted, and src's first copy then reads as "" from small's zeroed data.
    EXPECT_EQ(small->copy(src), 0);
    EXPECT_EQ(src->copy(small), 1);
    EXPECT_EQ(text(src, 0), "");

    pftest::NotifyCapture cap;
    auto *other = new pfObject;
    // Copying from an object that is not a pfCycleBuffer is refused with one notice.
    EXPECT_EQ(dst->copy(other), 0);
    EXPECT_EQ(cap.count(), 1u);
    other->checkDelete();
    for (auto *b : {src, dst, small})
        b->checkDelete();
}

TEST_F(CycleBuffer, CompareAndPrint)
{
    auto *a = new pfCycleBuffer(4);
    auto *b = new pfCycleBuffer(4);
    EXPECT_EQ(a->compare(a), 0);
    // compare orders buffers by address, giving -1 or 1, and 0 for the same buffer.
    int order = reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b) ? -1 : 1;
    EXPECT_EQ(a->compare(b), order);
    EXPECT_EQ(b->compare(a), -order);

    // With a null file, print writes to standard error and returns 1; the line starts with the
    // prefix and the class name.
    std::string out = pftest::captureStderr([&] { EXPECT_EQ(a->print(0, 0, "> ", nullptr), 1); });
    EXPECT_EQ(out.rfind("> pfCycleBuffer: 0x", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    a->checkDelete();
    b->checkDelete();
}

} // namespace
