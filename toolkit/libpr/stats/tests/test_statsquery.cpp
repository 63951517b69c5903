// Reading a record by token: what each token names, the size check, the
// bad and reserved tokens, and token lists.
#include "prstats.h"

#include "notify.h"
#include "pftest.h"
#include "statstest.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_statsquery {

namespace {

using pftest::Stats;

// Positions in the value block, by the record's documented order.
constexpr int kG = 0, kChanges = 81, kCalls = 117, kState = 153, kXform = 159, kFill = 167;
// The CPU block begins after the 11 fill entries at 167, and holds 593 values up to the record's
// end at 771.
constexpr int kCPU = 178;

// A record whose value k is k itself.
struct Indexed : Stats {
    // fillValues starts at 0.0f, so a query's result names the positions it read.
    Indexed() { pftest::fillValues(s, 0.0f); }
};

// Returns the floats a query wrote, or an empty vector with a test failure when it returns a
// negative size. The default room of 64 KiB exceeds the whole 760-float record. The buffer holds
// room/4 + 1 floats, all -1, and is then cut to the byte count the query returned divided by 4.
std::vector<float> ask(pfStats *s, int token, int room = 1 << 16)
{
    std::vector<float> out(static_cast<size_t>(room) / sizeof(float) + 1, -1.0f);
    int n = s->query(token, out.data(), room);
    EXPECT_GE(n, 0) << token;
    out.resize(static_cast<size_t>(n > 0 ? n : 0) / sizeof(float));
    return out;
}

// count consecutive values from first, e.g. run(20, 3) is {20, 21, 22}.
std::vector<float> run(int first, int count)
{
    std::vector<float> v;
    for (int k = first; k < first + count; k++)
        v.push_back(static_cast<float>(k));
    return v;
}

// Token 1 reads the first 760 values. The other tokens read a single value or a contiguous run, as
// the table states.
TEST(StatsQuery, EveryTokenReadsItsValues)
{
    struct Case {
        int token;
        std::vector<float> want;
    };
    std::vector<Case> cases = {
        {1, run(0, 760)},
        {1010, run(kFill, 2)},
        {1020, {float(kFill)}},
        {1030, {float(kFill + 1)}},
        {2000, run(0, 165)},
        {2010, run(kG, 79)},
        {2020, {0}},
        {2030, {1}},
        {2040, {2}},
        {2050, {3}},
        {2060, {7}},
        {2070, {11}},
        {2080, {15}},
        {2200, run(20, 14)},
        {2300, run(34, 14)},
        {2400, {51}},
        {2420, {48}},
        {2430, {49}},
        {2440, {50}},
        {2450, {52}},
        {2460, {53}},
        {2470, {54}},
        {2480, run(55, 5)},
        {2490, run(64, 15)},
        {2600, run(kState, 6)},
        {2651, {float(kState + 5)}},
        {2800, run(kChanges, 36)},
        {3200, run(kCalls, 36)},
        {3600, run(kXform, 8)},
        {6000, run(kCPU, 593)},
        {6100, run(kCPU + 1, 11)},
        {6110, {float(kCPU + 10)}},
        {6120, {float(kCPU + 11)}},
        {6200, run(kCPU + 1, 9)},
        {6210, {float(kCPU + 4)}},
        {6211, {float(kCPU + 1)}},
        {6213, {float(kCPU + 3)}},
        {6220, {float(kCPU + 5)}},
        {6233, {float(kCPU + 9)}},
        {6310, {float(kCPU + 588)}},
        {6320, {float(kCPU + 589)}},
        {6330, {float(kCPU + 590)}},
        {6350, {float(kCPU + 592)}},
        {6700, run(kCPU + 12, 576)},
        {6800, run(kCPU + 12, 576)},
        // mode k's change and call tokens
        {2810, {float(kChanges + 0)}},
        {2880, {float(kChanges + 1)}},
        {2820, {float(kChanges + 7)}},
        {2870, {float(kChanges + 12)}},
        {2942, {float(kChanges + 14)}},
        {2941, {float(kChanges + 15)}},
        {2961, {float(kChanges + 18)}},
        {2990, {float(kChanges + 21)}},
        {3002, {float(kChanges + 24)}},
        {3021, {float(kChanges + 29)}},
        {3080, {float(kChanges + 35)}},
        {3280, {float(kCalls + 1)}},
        {3400, {float(kCalls + 13)}},
        {3430, {float(kCalls + 19)}},
        {3540, {float(kCalls + 35)}},
    };
    // Groups of nine tokens 10 apart read consecutive values: 2210 + 10t reads value 20 + t and
    // 2310 + 10t reads 34 + t, for t from 0 to 8.
    for (int t = 0; t <= 8; t++) {
        cases.push_back({2210 + 10 * t, {float(20 + t)}});
        cases.push_back({2310 + 10 * t, {float(34 + t)}});
    }
    for (int k = 0; k < 8; k++)
        cases.push_back({3610 + 10 * k, {float(kXform + k)}});
    // Unlike the groups above, these tokens step by 1: 2481 to 2485 read values 55 to 59, the
    // elements of the 2480 run.
    for (int k = 0; k < 5; k++)
        cases.push_back({2481 + k, {float(55 + k)}});
    // Per-processor tokens: slot i's value of the given entry.
    const int perProc[][2] = {{6810, 3}, {6811, 0}, {6812, 1}, {6813, 2}, {6820, 4},
                              {6830, 5}, {6831, 6}, {6832, 7}, {6833, 8}};
    // Each per-processor token reads one entry from each of the 64 slots, at stride 9. For
    // example, 6811 reads entry 0: 190, 199, 208, ... since kCPU + 12 = 190.
    for (auto pp : perProc) {
        std::vector<float> want;
        for (int i = 0; i < 64; i++)
            want.push_back(float(kCPU + 12 + 9 * i + pp[1]));
        cases.push_back({pp[0], want});
    }

    // A single record serves every case, because queries only read.
    Indexed s;
    for (const Case &c : cases)
        EXPECT_EQ(ask(s, c.token), c.want) << "token " << c.token;
}

// query returns the bytes written, or minus the bytes needed when they do not fit. In that case
// the buffer keeps its old contents.
TEST(StatsQuery, AResultThatDoesNotFitWritesNothing)
{
    Indexed s;
    float buf[2] = {-1.0f, -1.0f};
    // One float needs 4 bytes, so room 2 gives -4 and buf[0] stays -1.
    EXPECT_EQ(s->query(2020, buf, 2), -4);
    EXPECT_EQ(buf[0], -1.0f);
    EXPECT_EQ(s->query(2020, buf, 4), 4);
    EXPECT_EQ(buf[0], 0.0f);
    // Token 1010 yields two floats, so 7 bytes of room gives -8.
    EXPECT_EQ(s->query(1010, buf, 7), -8);
    // A null destination is refused even with enough room, reporting the 3040 bytes of the full
    // record (760 floats).
    EXPECT_EQ(s->query(1, nullptr, 4000), -3040);
    std::vector<float> big(760);
    // Room equal to the exact size is enough.
    EXPECT_EQ(s->query(1, big.data(), 3040), 3040);
}

// Every rejected token returns 0 and writes nothing. Out-of-range tokens, tokens that are not
// implemented and unknown tokens each give their own notice.
TEST(StatsQuery, BadReservedAndUnknownTokensWarnAndWriteNothing)
{
    Indexed s;
    pftest::NotifyCapture cap;
    float buf[4] = {};
    // 0 and 1000000 fall outside the accepted range.
    EXPECT_EQ(s->query(0, buf, sizeof buf), 0);
    EXPECT_EQ(s->query(1000000, buf, sizeof buf), 0);
    // Known tokens without an answer.
    EXPECT_EQ(s->query(7000, buf, sizeof buf), 0);
    EXPECT_EQ(s->query(7100, buf, sizeof buf), 0);
    // Tokens inside the range that name nothing, including one among the mode tokens.
    EXPECT_EQ(s->query(999999, buf, sizeof buf), 0);
    EXPECT_EQ(s->query(2944, buf, sizeof buf), 0);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfStats::query() - bad stats token 0x0.  Must be PFSTATS_ALL or in (0, 0xf4240).",
                               "pfStats::query() - bad stats token 0xf4240.  Must be PFSTATS_ALL or in (0, 0xf4240).",
                               "pfStats::query() - query token 0x1b58 not implemented - no data written.",
                               "pfStats::query() - query token 0x1bbc not implemented - no data written.",
                               "pfStats::query() - unknown query token 0xf423f - no data written.",
                               "pfStats::query() - unknown query token 0xb80 - no data written."}));
    // The not-implemented notice is a PRINT one, while the unknown-token notice is a USAGE one.
    EXPECT_EQ(cap.messages()[2].code, PFNFY_PRINT);
    EXPECT_EQ(cap.messages()[4].code, PFNFY_USAGE);
}

// mQuery runs a 0-terminated token list and packs each result after the last. It stops at the
// first query that writes nothing and returns the bytes written so far.
TEST(StatsQuery, TokenListsRunUntilTheFirstResultThatIsNotWritten)
{
    Indexed s;
    float buf[8];
    const int two[] = {2020, 2030, 0};
    // Two one-float results fill 8 bytes: values 0 and 1.
    EXPECT_EQ(s->mQuery(two, buf, sizeof buf), 8);
    EXPECT_EQ(buf[0], 0.0f);
    EXPECT_EQ(buf[1], 1.0f);

    pftest::NotifyCapture cap;
    const int broken[] = {2020, 7000, 2030, 0};
    // 2020 writes 4 bytes, 7000 fails, and 2030 is never asked. Notice 0 is query's own notice for
    // 7000.
    EXPECT_EQ(s->mQuery(broken, buf, sizeof buf), 4);
    const int tooBig[] = {2040, 2010, 0};
    // 2040 writes 4 bytes (value 2). 2010 then needs 79 floats, 316 bytes, but only 28 remain, so
    // the list stops at 4 bytes.
    EXPECT_EQ(s->mQuery(tooBig, buf, sizeof buf), 4);
    EXPECT_EQ(buf[0], 2.0f);
    const int none[] = {0};
    // An empty list writes nothing and adds no notice.
    EXPECT_EQ(s->mQuery(none, buf, sizeof buf), 0);
    const auto t = cap.texts();
    // Notices: the 7000 rejection, mQuery's error naming list position 1, and the space failure
    // naming token 2010 in hex.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1], "pfStats::mQuery() encountered an error during query 1 token=7000");
    EXPECT_EQ(t[2], "pfStats::mQuery() - not enough space to write results. Failed to write 316 bytes query #1 = "
                    "0x7da.");
}

} // namespace

} // namespace test_statsquery
