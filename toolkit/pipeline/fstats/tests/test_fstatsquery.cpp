// Query tokens: their buffers, byte layouts and refusals.
#include "fstatstest.h"
#include "pftest.h"

#include <gtest/gtest.h>

using pftest::at;
using pftest::FStats;
using pftest::NotifyCapture;
using pftest::Pipeline;

// Each buffer gets its own draw time (1 to 4), so the float read back shows which buffer the
// select bits picked. A select of 0 reads the current buffer, the same as PFFSTATS_BUF_CUR.
TEST(FrameStatsQuery, TokensSelectTheirBuffer)
{
    Pipeline pipe;
    FStats fs;
    fs->cur().times[PFFSTATS_S_DRAW] = 1.0f;
    fs->bufs[pfFrameStats::BufPrev].times[PFFSTATS_S_DRAW] = 2.0f;
    fs->bufs[pfFrameStats::BufAvg].times[PFFSTATS_S_DRAW] = 3.0f;
    fs->bufs[pfFrameStats::BufCum].times[PFFSTATS_S_DRAW] = 4.0f;
    struct {
        uint32_t select;
        float want;
    } rows[] = {{0, 1}, {PFFSTATS_BUF_CUR, 1}, {PFFSTATS_BUF_PREV, 2}, {PFFSTATS_BUF_AVG, 3}, {PFFSTATS_BUF_CUM, 4}};
    for (const auto &r : rows) {
        int n = 0;
        // The select bits are ORed into the token, so one token number reads any of the four
        // buffers.
        auto b = pftest::query(fs, static_cast<int>(r.select | 1003140u), 4, &n);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(at<float>(b, 0), r.want) << std::hex << r.select;
    }
    NotifyCapture cap;
    int n = -9;
    // Select bits 0x30000000 match no buffer. The query writes nothing (n goes from -9 to 0), and
    // the warning shows the select shifted down 16 bits, as 0x3000.
    pftest::query(fs, static_cast<int>(0x30000000u | 1003100u), 64, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfFrameStats::nb_query() - bad buffer select 0x3000."});
    cap.clear();
    // Tokens 1 and 11000000 also give 0 bytes, but unlike a bad select they raise no notice, as
    // the count check below shows.
    pftest::query(fs, 1, 64, &n);
    EXPECT_EQ(n, 0);
    pftest::query(fs, 11000000, 64, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cap.count(), 0u);
    // Rendering-statistics tokens go to the buffer's record.
    std::vector<char> whole(8192);
    // The reference size comes from querying the current record's rendering statistics directly.
    // Token 1 with the current select, sent through the frame-stats query, must give the same byte
    // count.
    const int all = fs->curStats()->query(PFSTATS_ALL, whole.data(), 8192);
    ASSERT_GT(all, 0);
    pftest::query(fs, static_cast<int>(PFFSTATS_BUF_CUR | 1u), 8192, &n);
    EXPECT_EQ(n, all);
}

// Each array is filled with 100+k, 200+k, 300+k or 400+k, so a token's first float names the array
// and slot it reads. For example, 408 is cull slot 8.
TEST(FrameStatsQuery, ResultsHaveTheirSizesAndSingleValuesTheirSlots)
{
    Pipeline pipe;
    FStats fs;
    pfFrameStatsData &c = fs->cur();
    for (int k = 0; k < PFFSTATS_N_NUM; k++) {
        c.nodes[PFFSTATS_NODE_VISIBLE].v[k] = 100.0f + k;
        c.nodes[PFFSTATS_NODE_AUX2].v[k] = 200.0f + k;
        c.cullTrav.v[k] = 300.0f + k;
    }
    for (int k = 0; k < PFFSTATS_C_NUM; k++)
        c.cull[k] = 400.0f + k;
    c.counts[PFFSTATS_S_ISECT] = 5.0f;
    NotifyCapture cap; // two tokens are unknown
    struct {
        int token, bytes;
        float first;
    } rows[] = {
        {1002000, 1808, -1}, {1003400, 1712, -1}, {1003500, 176, -1}, {1006000, 528, 100}, {1008000, 440, -1},
        {1012000, 124, 300}, {1012400, 16, 401}, {1012500, 16, 408}, {1012510, 4, 408}, {1012440, 4, 406},
        {1007110, 4, 100},   {1007320, 4, 121},  {1010220, 4, 221},  {1012270, 4, 320}, {1012280, 4, 321},
        {1008120, 4, 2},     {1008110, 0, -1},   {1010170, 0, -1},   {1002150, 4, 5},   {1008100, 88, -1},
        {1013100, 16, -1},   {1003440, 560, -1}, {1003550, 48, -1},
    };
    for (const auto &r : rows) {
        int n = 0;
        auto b = pftest::query(fs, r.token, 4096, &n);
        EXPECT_EQ(n, r.bytes) << r.token;
        // A first value of -1 skips the value check, and a 0-byte result has nothing to read.
        if (r.first >= 0 && n > 0) {
            EXPECT_EQ(at<float>(b, 0), r.first) << r.token;
        }
    }
    // The stage table: -1 for total, geodes and groups, 1 for sequences and
    // dynamic transforms, 2 for the rest.
    int n = 0;
    // The stage table holds one float for each node kind, indexed by the PFFSTATS_N_* constants,
    // so a kind's byte offset is 4 times its constant.
    auto stage = pftest::query(fs, 1008100, 88, &n);
    EXPECT_EQ(at<float>(stage, 4 * PFFSTATS_N_GROUPS), -1.0f);
    EXPECT_EQ(at<float>(stage, 4 * PFFSTATS_N_SEQUENCES), 1.0f);
    EXPECT_EQ(at<float>(stage, 4 * PFFSTATS_N_LODS), 2.0f);
}

TEST(FrameStatsQuery, HistoryLayoutsAreByteExact)
{
    Pipeline pipe;
    FStats fs;
    fs->frameNum = 42;
    // The history length is 3, so each ring uses records 0 to 2 and wraps inside that count.
    fs->nb_setAttr(PFFSTATS_HIST_FRAMES, 3);
    fs->cursor[pfFrameStats::RingApp] = 1;
    fs->appRing[0] = {11, {1, 2, 3, 4, 5, 6}};
    fs->appRing[1] = {12, {7, 8, 9, 10, 11, 12}};
    fs->cursor[pfFrameStats::RingDraw] = 0;
    fs->drawRing[0] = {21, {1.5, 2.5, 3.5, 4.5, 5.5}};
    fs->drawRing[2] = {19, {0.5, 0, 0, 0, 0}};
    fs->cur().start = 10.25;
    fs->cur().misses[PFFSTATS_S_CULL] = 3;
    int n = 0;
    auto all = pftest::query(fs, PFFSTATSVAL_HIST_ALL, 1712, &n);
    ASSERT_EQ(n, 1712);
    EXPECT_EQ(at<int32_t>(all, 0), 42);
    EXPECT_EQ(at<int32_t>(all, 4), 3);
    EXPECT_EQ(at<int32_t>(all, 8), -1);
    EXPECT_EQ(at<int32_t>(all, 12), 1);  // APP cursor
    // A ring whose cursor was never set reads -1.
    EXPECT_EQ(at<int32_t>(all, 16), -1); // CULL
    EXPECT_EQ(at<int32_t>(all, 20), 0);  // DRAW
    // A record is an 8-byte frame field followed by doubles, so the sixth value of the frame-12
    // record, 12.0, sits 8+40 bytes past its start.
    EXPECT_EQ(at<int32_t>(all, 32 + 56), 12);
    EXPECT_EQ(at<double>(all, 32 + 56 + 8 + 8 * 5), 12.0);
    // The draw section starts at byte 992, and the fifth value of the frame-21 record, 5.5, is at
    // +8+32.
    EXPECT_EQ(at<int32_t>(all, 992), 21);
    EXPECT_EQ(at<double>(all, 992 + 8 + 8 * 4), 5.5);

    auto times = pftest::query(fs, PFFSTATSVAL_TIMES_ALL, 1808, &n);
    EXPECT_EQ(at<double>(times, 0), 10.25);
    // The history layout follows at byte 96, so 96 + 1712 gives the 1808-byte total, and the
    // fields above reappear shifted by 96.
    EXPECT_EQ(at<float>(times, 76 + 8), 3.0f);
    EXPECT_EQ(at<int32_t>(times, 96), 42);
    EXPECT_EQ(at<int32_t>(times, 96 + 992), 21);

    // Newest first: record 1, then 0, then 2 (the ring is 3 long).
    auto app = pftest::query(fs, PFFSTATSVAL_HIST_APP, 560, &n);
    EXPECT_EQ(at<int32_t>(app, 0), 12);
    EXPECT_EQ(at<int32_t>(app, 56), 11);
    // Slot 2 of the app ring was never written, so the third record reads 0.
    EXPECT_EQ(at<int32_t>(app, 112), 0);
    // The last complete record is the one before the newest.
    auto last = pftest::query(fs, PFFSTATSVAL_HIST_LAST, 176, &n);
    EXPECT_EQ(at<int32_t>(last, 0), 42);
    EXPECT_EQ(at<int32_t>(last, 8), 11);
    EXPECT_EQ(at<double>(last, 8 + 8), 1.0);
    // The draw cursor is 0, so the record before it wraps to slot 2, which holds frame 19.
    EXPECT_EQ(at<int32_t>(last, 104), 19);
    // Empty rings write zeros, never records from outside the ring.
    EXPECT_EQ(at<int32_t>(last, 64), 0);
    auto cull = pftest::query(fs, PFFSTATSVAL_HIST_CULL, 400, &n);
    EXPECT_EQ(n, 400);
    EXPECT_TRUE(pftest::allZero(cull.data(), 400));
    // Nothing was set for token 1003540, so its 24 bytes read zero.
    auto isect = pftest::query(fs, 1003540, 24, &n);
    EXPECT_EQ(n, 24);
    EXPECT_TRUE(pftest::allZero(isect.data(), 24));
}

// A result larger than the room given is refused with its size negated: 1807 bytes of room for a
// 1808-byte result gives -1808, while exactly 4 bytes for a 4-byte result succeeds.
TEST(FrameStatsQuery, AResultThatDoesNotFitIsRefusedWithItsSize)
{
    Pipeline pipe;
    FStats fs;
    struct {
        int token, room, result;
    } rows[] = {{PFFSTATSVAL_TIMES_ALL, 1807, -1808}, {PFFSTATSVAL_HIST_ALL, 16, -1712}, {1003140, 3, -4},
                {1003140, 4, 4}, {PFFSTATSVAL_CULL_NODES, 15, -16}};
    for (const auto &r : rows) {
        // One byte past the room the caller gave must stay untouched.
        std::vector<char> b(static_cast<size_t>(r.room) + 1, '\x55');
        EXPECT_EQ(fs->nb_query(r.token, b.data(), r.room), r.result) << r.token;
        EXPECT_EQ(b.back(), '\x55') << r.token;
        if (r.result < 0) {
            EXPECT_EQ(b.front(), '\x55') << r.token;
        }
    }
}

TEST(FrameStatsQuery, ListQueriesStopAtTheFirstFailingToken)
{
    Pipeline pipe;
    FStats fs;
    fs->cur().times[PFFSTATS_S_APP] = 0.5f;
    std::vector<char> b(4096);
    const int statsBytes = fs->curStats()->query(PFSTATSVAL_GEOM, b.data(), 4096);
    ASSERT_GT(statsBytes, 0);
    NotifyCapture cap;
    const int ok[] = {PFFSTATSVAL_STAGETIMES, PFSTATSVAL_GEOM, 0};
    // STAGETIMES writes 20 bytes, with the app time at offset 4, and the statistics bytes follow
    // them. The 0 ends the list.
    EXPECT_EQ(fs->nb_mQuery(ok, b.data(), 4096), 20 + statsBytes);
    EXPECT_EQ(at<float>(b, 4), 0.5f);
    EXPECT_EQ(cap.count(), 0u);
    const int bad[] = {PFFSTATSVAL_STAGETIMES, 1008110, PFFSTATSVAL_STAGETIMES, 0};
    // The unknown token at index 1 stops the list. Only the first 20 bytes count, the third token
    // is not run, and both the query and the list query report it.
    EXPECT_EQ(fs->nb_mQuery(bad, b.data(), 4096), 20);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfFrameStats::nb_query() - unknown query token 1008110. returning.\n",
                               "pfFrameStats::nb_mQuery() encountered an error during query 1 token=1008110"}));
    cap.clear();
    const int big[] = {PFFSTATSVAL_STAGETIMES, PFFSTATSVAL_TIMES_ALL, 0};
    // With 100 bytes of room, the 1808-byte second result does not fit. The total stays 20, and
    // the message gives the size needed and the index.
    EXPECT_EQ(fs->nb_mQuery(big, b.data(), 100), 20);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfFrameStats::nb_mQuery() - not enough space to write results. "
                                                    "Failed to write 1808 bytes at query 1 token=1002000."});
    // A null token list writes nothing and returns 0.
    EXPECT_EQ(fs->nb_mQuery(nullptr, b.data(), 100), 0);
}
