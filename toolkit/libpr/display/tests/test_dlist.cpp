/*
 * Tests pfDispList by recording callbacks that append tags to a shared vector and checking what
 * draw() plays back and returns. Flat lists are checked for block sizing, replay around
 * end-of-frame markers, callback data limits, nesting guards, bad opcodes, the element rule,
 * printing and copying. Ring lists are checked across fork(): a recorder and a player in two
 * processes stream sequence-numbered, checksummed records, and each side must notice when the
 * other has exited. The callbacks use plain functions without captures, so they reach their test
 * through the globals `played` and `check`.
 */
#include "dlist.h"
#include "arenas.h"
#include "prmem.h"
#include "notify.h"
#include "pftest.h"

#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the callbacks of a test saw, in order.
std::vector<std::string> played;

void mark(void *data)
{
    played.push_back(static_cast<const char *>(data));
}

void rec(const char *tag)
{
    // The size counts the terminating NUL, so the copy kept in the list is still a C string when
    // mark() reads it back.
    pfDispList::callback(mark, static_cast<int>(strlen(tag)) + 1, const_cast<char *>(tag));
}

// Records tags, with "|" meaning ENDFRAME, into a fresh flat list.
pfDispList *flatList(const std::vector<std::string> &items, int blockSize = 68)
{
    // 68 is the block size the list reports even when 10 is asked for, as the first test shows.
    auto *dl = new pfDispList(PFDL_FLAT, blockSize);
    dl->open();
    for (const auto &s : items) {
        if (s == "|")
            pfDispList::addCmd(PFDL_END_OF_FRAME);
        else
            rec(s.c_str());
    }
    pfDispList::close();
    return dl;
}

std::vector<std::string> playOnce(pfDispList *dl, int *result)
{
    // Cleared first, so the result holds only this draw's callbacks.
    played.clear();
    *result = dl->draw();
    return played;
}

using Strings = std::vector<std::string>;

TEST(DispList, BlocksHoldAtLeastTheLongestRecord)
{
    pfDispList *dl = new pfDispList(PFDL_FLAT, 10);
    EXPECT_EQ(dl->getBlockSize(), 68);
    EXPECT_STREQ(pfGetTypeName(dl), "pfDispList");
    int r = 0;
    EXPECT_TRUE(playOnce(dl, &r).empty());
    EXPECT_EQ(r, PFDL_END_OF_LIST);
    pfFree(dl);
}

TEST(DispList, FlatListsResumeBehindTheLastMarker)
{
    struct Case {
        Strings items;
        std::vector<std::pair<Strings, int>> plays;
    };
    // Three cases: after three markers a fourth play wraps back to A; a tail without a marker ends
    // with END_OF_LIST and the next play starts again at A; a list with no marker plays whole
    // every time.
    const Case cases[] = {
        {{"A", "|", "B", "|", "C", "|"},
         {{{"A"}, PFDL_END_OF_FRAME}, {{"B"}, PFDL_END_OF_FRAME}, {{"C"}, PFDL_END_OF_FRAME}, {{"A"}, PFDL_END_OF_FRAME}}},
        {{"A", "|", "B"}, {{{"A"}, PFDL_END_OF_FRAME}, {{"B"}, PFDL_END_OF_LIST}, {{"A"}, PFDL_END_OF_FRAME}}},
        {{"A", "B"}, {{{"A", "B"}, PFDL_END_OF_LIST}, {{"A", "B"}, PFDL_END_OF_LIST}}},
    };
    for (const auto &c : cases) {
        pfDispList *dl = flatList(c.items);
        for (const auto &p : c.plays) {
            int r = 0;
            EXPECT_EQ(playOnce(dl, &r), p.first);
            EXPECT_EQ(r, p.second);
        }
        pfFree(dl);
    }
}

TEST(DispList, RecordsContinueAcrossBlocksAndNeverSplit)
{
    // Records of 4 to 68 words, many times over the 68-word block: each must
    // play whole and in order, including those that start just before a
    // block's end and run into the room behind it.
    auto *dl = new pfDispList(PFDL_FLAT, 68);
    // Static because a lambda without captures is needed to convert to a plain function pointer.
    static std::vector<int> seen;
    seen.clear();
    dl->open();
    std::vector<std::vector<unsigned char>> payloads;
    for (int i = 0; i < 200; i++) {
        // Sizes run from 8 to 520 bytes; for example i = 14 gives 8 + 518 % 513 = 13 bytes.
        std::vector<unsigned char> p(static_cast<size_t>(8 + (i * 37) % 513));
        for (size_t k = 0; k < p.size(); k++)
            p[k] = static_cast<unsigned char>(i + k * 7);
        // Byte 0 is i and byte 1 is i + 7, so the first two bytes tell each record apart and prove
        // both the order and that the start of each copy is intact.
        p[0] = static_cast<unsigned char>(i);
        pfDispList::callback(
            [](void *d) {
                auto *b = static_cast<unsigned char *>(d);
                seen.push_back(b[0] | (b[1] << 8));
            },
            static_cast<int>(p.size()), p.data());
        payloads.push_back(p);
    }
    pfDispList::close();
    EXPECT_EQ(dl->getWriteCount(), 200);
    EXPECT_EQ(dl->draw(), PFDL_END_OF_LIST);
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(seen[static_cast<size_t>(i)], payloads[static_cast<size_t>(i)][0] | (payloads[static_cast<size_t>(i)][1] << 8));
    pfFree(dl);
}

TEST(DispList, CallbackDataSizes)
{
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    static void *got;
    auto fn = [](void *d) { got = d; };
    char data[600] = {};
    pftest::NotifyCapture cap;
    dl->open();
    pfDispList::callback(fn, 0, data);
    // Taken together, this call and the next show that 520 bytes is accepted and 521 is not.
    pfDispList::callback(fn, 520, data); // 65 words: the largest copy
    pfDispList::callback(fn, 521, data); // refused, nothing written
    rec("after");
    pfDispList::close();
    // Three writes: the 0-byte and 520-byte callbacks plus "after"; the refused call adds none.
    EXPECT_EQ(dl->getWriteCount(), 3);
    EXPECT_EQ(cap.texts(), Strings{"pfDispList::callback() Callback data size is too large 521.\n"});
    played.clear();
    dl->draw();
    EXPECT_EQ(played, Strings{"after"});
    EXPECT_NE(got, static_cast<void *>(data)); // a copy inside the list
    pfFree(dl);

    // Without an open list the function runs at once on the caller's data.
    got = nullptr;
    pfDispList::callback(fn, 4, data);
    EXPECT_EQ(got, static_cast<void *>(data));
}

TEST(DispList, NestedListsAndTheirGuards)
{
    pfDispList *inner = flatList({"i1", "|", "i2"});
    auto *outer = new pfDispList(PFDL_FLAT, 68);
    auto *ring = new pfDispList(PFDL_RING, 68);
    pftest::NotifyCapture cap;
    outer->open();
    rec("o1");
    // With another list open, draw() records the nested list instead of playing it, returns -1,
    // and sets forceGState on the open list.
    EXPECT_EQ(inner->draw(), -1); // recorded, not played
    EXPECT_EQ(outer->forceGState, 1);
    EXPECT_EQ(ring->draw(), -1);
    EXPECT_EQ(outer->draw(), -1);
    // Nesting inner a second time is what lets the play reach i2: the first nested draw stops at
    // inner's marker and the second starts behind it.
    inner->draw();
    pfDispList::close();
    EXPECT_EQ(cap.texts(), (Strings{"pfDispList::draw() - Can't add ring display list to another display list.",
                                    "pfDispList::draw() - Recursive display list"}));
    int r = 0;
    // The nested list plays up to its marker, then from behind it.
    EXPECT_EQ(playOnce(outer, &r), (Strings{"o1", "i1", "i2"}));
    EXPECT_EQ(r, PFDL_END_OF_LIST);

    // A cycle through two lists is stopped instead of recursing forever.
    auto *a = new pfDispList(PFDL_FLAT, 68);
    auto *b = new pfDispList(PFDL_FLAT, 68);
    a->open();
    rec("a");
    b->draw();
    b->open();
    rec("b");
    a->draw();
    pfDispList::close();
    cap.clear();
    EXPECT_EQ(playOnce(a, &r), (Strings{"a", "b"}));
    EXPECT_EQ(cap.texts(), Strings{"pfDispList::draw() - Recursive display list"});
    for (auto *d : {inner, outer, ring, a, b})
        pfFree(d);
}

TEST(DispList, AddCmdCloseAndDestroy)
{
    pftest::NotifyCapture cap;
    pfDispList::addCmd(PFDL_END_OF_FRAME);
    EXPECT_EQ(cap.texts(), Strings{"pfDispList::addCmd() - Not in display list mode."});
    pfDispList::close(); // nothing open: nothing happens

    auto *dl = new pfDispList(PFDL_FLAT, 68);
    dl->open();
    EXPECT_EQ(pfGetCurDList(), dl);
    // END_OF_LIST closes the open list and writes no record.
    pfDispList::addCmd(PFDL_END_OF_LIST);
    EXPECT_EQ(pfGetCurDList(), nullptr);
    EXPECT_EQ(dl->getWriteCount(), 0);

    // Freeing a list that is still open leaves no current list behind.
    dl->open();
    pfFree(dl);
    EXPECT_EQ(pfGetCurDList(), nullptr);
}

TEST(DispList, ABadOpcodeStopsThePlay)
{
    auto *dl = new pfDispList(PFDL_FLAT, 68);
    dl->open();
    rec("x");
    // A hand-made record with opcode 99: the play stops there, so "y" never runs, and the result
    // is END_OF_LIST.
    dl->pr_appendOp(99);
    dl->pr_endRecord();
    rec("y");
    pfDispList::close();
    pftest::NotifyCapture cap;
    int r = 0;
    EXPECT_EQ(playOnce(dl, &r), Strings{"x"});
    EXPECT_EQ(r, PFDL_END_OF_LIST);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].text.rfind("pfDispList::draw() - Bad DL Command 99", 0), 0u);
    pfFree(dl);
}

TEST(DispList, ElementRuleRecordsOrflagForAKnownValue)
{
    auto *dl = new pfDispList(PFDL_FLAT, 68);
    dl->open();
    // The first use of a bit records it in validMask and returns 1 without writing; the same bit
    // marked known again writes one ORFLAG record and returns 0.
    EXPECT_EQ(dl->pr_elementRule(0x8000, false), 1); // first time: full record
    EXPECT_EQ(dl->validMask & 0x8000u, 0x8000u);
    EXPECT_EQ(dl->getWriteCount(), 0);
    EXPECT_EQ(dl->pr_elementRule(0x8000, true), 0); // known: ORFLAG
    EXPECT_EQ(dl->getWriteCount(), 1);
    dl->inGState = 1;
    // Inside a geostate the rule writes nothing and leaves the bit clear in the shadow geostate's
    // mask.
    EXPECT_EQ(dl->pr_elementRule(0x8000, true), 0); // inside a geostate: nothing
    EXPECT_EQ(dl->getWriteCount(), 1);
    EXPECT_EQ(dl->shadowGState.mask & 0x8000u, 0u);
    dl->inGState = 0;
    pfDispList::close();
    std::string out = pftest::captureStderr([dl] { dl->print(0, 0, "", nullptr); });
    EXPECT_NE(out.find("DL Command ORFLAG: 0x8000\n"), std::string::npos) << out;
    pfFree(dl);
}

std::string maskAddresses(const std::string &s)
{
    // Record addresses differ on every run, so every hex number is masked before comparing.
    return std::regex_replace(s, std::regex("0x[0-9a-f]+"), "0xADDR");
}

TEST(DispList, PrintShowsRecordsUpToTheMarker)
{
    pfDispList *dl = flatList({"A", "|", "B"});
    std::string out = pftest::captureStderr([dl] { dl->print(0, 0, "> ", nullptr); });
    // The print ends at the first marker, so B is never shown.
    EXPECT_EQ(maskAddresses(out), "> pfDispList (Flat): 0xADDR {\n"
                                  "> DL Command CALLBACK: 0xADDR 1\n"
                                  "> DL Command ENDFRAME: 0xADDR\n"
                                  ">     DL End: PFDL_END_OF_FRAME\n"
                                  "> } pfDispList (Flat): 0xADDR\n");
    // Printing moved nothing: a play still starts at A.
    int r = 0;
    EXPECT_EQ(playOnce(dl, &r), Strings{"A"});

    // Records without a line of their own are stepped over whole.
    auto *m = new pfDispList(PFDL_FLAT, 68);
    m->open();
    float sp[3] = {1, 2, 3};
    // A wait record followed by a sprite transform record with three floats, then an NPDIST
    // record, whose line must still print correctly afterwards.
    m->pr_wait();
    m->pr_appendOp(DL_SPRITETRANS);
    m->pr_appendNF32(3, sp);
    m->pr_endRecord();
    m->pr_recordFloat(DL_NPDIST, 2.5f);
    pfDispList::close();
    out = pftest::captureStderr([m] { m->print(0, 0, nullptr, nullptr); });
    EXPECT_NE(out.find("\nBad DL Command: 32\nDL Command NPDIST: 2.500000\n"), std::string::npos) << out;
    pfFree(m);
    pfFree(dl);
}

TEST(DispList, CopyOfFlatAndRingLists)
{
    pfDispList *src = flatList({"A", "B", "|", "C"});
    auto *dst = new pfDispList(PFDL_FLAT, 68);
    // The copy keeps the marker: dst plays A and B, then C, like the source.
    EXPECT_EQ(prCopy(dst, src), 1);
    int r = 0;
    EXPECT_EQ(playOnce(dst, &r), (Strings{"A", "B"}));
    EXPECT_EQ(playOnce(dst, &r), Strings{"C"});
    EXPECT_EQ(dst->getWriteCount(), src->getWriteCount());

    auto *ring = new pfDispList(PFDL_RING, 68);
    auto *ring2 = new pfDispList(PFDL_RING, 68);
    pftest::NotifyCapture cap;
    // Copying a ring list is refused with a notice and returns 0.
    EXPECT_EQ(prCopy(ring2, ring), 0);
    EXPECT_EQ(cap.texts(), Strings{"pfDispList::copy() = Ring not implemented."});
    for (auto *d : {src, dst, ring, ring2})
        pfFree(d);
}

// ------------------------------------------------------------------ rings

// A record carries a sequence number, a length and a checksum of its
// payload; the player checks each against what it expects next.
struct Check {
    // Sequence number the next record must carry.
    int expected;
    // Records whose sequence number or checksum did not match.
    int bad;
};
// Set before the fork; verify() runs in the playing parent and counts into this.
Check *check;

void verify(void *data)
{
    auto *w = static_cast<int32_t *>(data);
    // Layout: word 0 is the sequence number, word 1 the payload length, word 2 the checksum, and
    // the payload starts at byte 12.
    int seq = w[0], len = w[1];
    uint32_t sum = 0;
    auto *bytes = reinterpret_cast<unsigned char *>(w + 3);
    for (int i = 0; i < len; i++)
        sum = sum * 31 + bytes[i];
    if (seq != check->expected || sum != static_cast<uint32_t>(w[2]))
        check->bad++;
    check->expected++;
}

void recordStream(int records)
{
    unsigned char buf[520];
    for (int seq = 0; seq < records; seq++) {
        // Lengths run from 0 to 507, so a record is at most 519 bytes, within the 520-byte
        // callback limit; seq = 10 gives 530 % 508 = 22, a 34-byte record.
        int len = (seq * 53) % (520 - 12);
        auto *w = reinterpret_cast<int32_t *>(buf);
        w[0] = seq;
        w[1] = len;
        uint32_t sum = 0;
        for (int i = 0; i < len; i++) {
            buf[12 + i] = static_cast<unsigned char>(seq * 7 + i);
            sum = sum * 31 + buf[12 + i];
        }
        w[2] = static_cast<int32_t>(sum);
        pfDispList::pr_callbackValid(verify, 12 + len, buf);
        // A marker follows every 17th record (seq 16, 33, ...), so 3000 records give 176 frames,
        // which is 3000 / 17 in integer division.
        if (seq % 17 == 16)
            pfDispList::addCmd(PFDL_END_OF_FRAME);
    }
    // RETURN ends the stream, so the player's last draw() answers PFDL_RETURN.
    pfDispList::addCmd(PFDL_RETURN);
}

void pinToOneCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    // Pinning both processes to CPU 0 makes the recorder and player take turns on one CPU instead
    // of running side by side.
    sched_setaffinity(0, sizeof set, &set);
}

TEST(DispListRing, RecorderAndPlayerInTwoProcessesLoseNothing)
{
    for (bool oneCpu : {false, true}) {
        // A 256-word ring against 3000 records of up to 519 bytes fills and empties many times, so
        // both sides must wait for each other.
        auto *ring = new pfDispList(PFDL_RING, 256);
        Check local{0, 0};
        check = &local;
        const int records = 3000;
        pid_t pid = fork();
        if (pid == 0) {
            if (oneCpu)
                pinToOneCpu();
            ring->open();
            recordStream(records);
            pfDispList::close();
            _exit(0);
        }
        if (oneCpu)
            pinToOneCpu();
        int frames = 0, r;
        // Each end-of-frame return is one frame; the loop ends on the first other result.
        while ((r = ring->draw()) == PFDL_END_OF_FRAME)
            frames++;
        int st = 0;
        waitpid(pid, &st, 0);
        if (oneCpu) {
            cpu_set_t all;
            CPU_ZERO(&all);
            // Undoes the pinning so later tests may use up to 64 CPUs again.
            for (int c = 0; c < CPU_SETSIZE && c < 64; c++)
                CPU_SET(c, &all);
            sched_setaffinity(0, sizeof all, &all);
        }
        EXPECT_EQ(r, PFDL_RETURN);
        EXPECT_EQ(local.expected, records);
        EXPECT_EQ(local.bad, 0);
        EXPECT_EQ(frames, records / 17);
        // The player consumed every record the recorder wrote.
        EXPECT_EQ(ring->getReadCount(), ring->getWriteCount());
        pfFree(ring);
    }
}

TEST(DispListRing, PlayerDoesNotHangWhenTheRecorderIsGone)
{
    auto *ring = new pfDispList(PFDL_RING, 256);
    Check local{0, 0};
    check = &local;
    pid_t pid = fork();
    if (pid == 0) {
        ring->open();
        recordStream(5); // ends with RETURN
        // The child exits without closing, so this record is never followed by a marker or a
        // return.
        rec("never-ended"); // a frame the recorder never finishes
        _exit(0);
    }
    EXPECT_EQ(ring->draw(), PFDL_RETURN);
    played.clear();
    pftest::NotifyCapture cap;
    // The second draw plays the unfinished frame's record, reports the recorder gone once, and
    // ends with END_OF_LIST instead of waiting.
    EXPECT_EQ(ring->draw(), PFDL_END_OF_LIST);
    EXPECT_EQ(played, Strings{"never-ended"});
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_NE(cap.messages()[0].text.find("is gone"), std::string::npos);
    waitpid(pid, nullptr, 0);
    pfFree(ring);
}

TEST(DispListRing, RecorderDoesNotHangWhenThePlayerIsGone)
{
    auto *ring = new pfDispList(PFDL_RING, 128);
    ring->open();
    rec("first");
    pfDispList::addCmd(PFDL_END_OF_FRAME);
    pid_t pid = fork();
    if (pid == 0) {
        // The child inherits the open ring and closes its own copy before acting as the player.
        pfDispList::close();
        ring->draw(); // plays one frame, then leaves
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    pftest::NotifyCapture cap;
    // With the player gone, the recorder reports it instead of blocking once the ring is full.
    for (int i = 0; i < 100; i++) // far more than the ring holds
        rec("more");
    pfDispList::close();
    EXPECT_GE(cap.count(), 1u);
    EXPECT_NE(cap.messages()[0].text.find("is gone"), std::string::npos);
    pfFree(ring);
}

} // namespace
