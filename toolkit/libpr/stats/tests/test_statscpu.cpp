// CPU statistics: samples of the processor accounting at open and close
// and the percentages computed from them. A machine of known figures runs
// in a fresh copy of this program, since a process probes its processors
// once; the running machine is sampled here.
#include "prstats.h"

#include "cpustat.h"
#include "pftest.h"
#include "statstest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace test_statscpu {

namespace {

using pftest::Stats;

// Ticks of the known machine at sample `step`: two processors whose
// counters move by fixed amounts each step; processor 0's idle counter
// and the context switches pass 2^32 on the way.
std::string machine(int step)
{
    const uint64_t k = static_cast<uint64_t>(step);
    // user nice system idle iowait irq softirq steal
    const uint64_t c0[8] = {50 + 10 * k, 0, 20 + 5 * k, 4294967290ull + 30 * k, 0, 0, 1 + 5 * k, 0};
    const uint64_t c1[8] = {70 + 20 * k, 0, 30 + 10 * k, 500 + 10 * k, 5 * k, 5 * k, 0, 0};
    std::ostringstream o;
    o << "cpu ";
    for (int i = 0; i < 8; i++)
        o << " " << c0[i] + c1[i];
    o << " 0 0\n";
    for (int n = 0; n < 2; n++) {
        const uint64_t *c = n ? c1 : c0;
        o << "cpu" << n;
        for (int i = 0; i < 8; i++)
            o << " " << c[i];
        o << " 0 0\n";
    }
    o << "ctxt " << 4294967196ull + 250 * k << "\nprocesses 5\n";
    return o.str();
}

std::vector<float> ask(pfStats *s, int token)
{
    std::vector<float> v(4096, -1.0f);
    int n = s->query(token, v.data(), static_cast<int>(v.size() * sizeof(float)));
    v.resize(static_cast<size_t>(n > 0 ? n : 0) / sizeof(float));
    return v;
}

std::vector<float> slot(pfStats *s, int i)
{
    const float *r = s->vals.cpu + 12 + 9 * i;
    return std::vector<float>(r, r + 9);
}

std::vector<float> times(float f, std::vector<float> v)
{
    for (float &x : v)
        x *= f;
    return v;
}

// Sample percentages in block order: user, kernel, interrupt, busy, idle,
// wait, other wait, graphics wait, swap wait. By the deltas of machine():
const std::vector<float> kSystem = {30, 20, 5, 55, 40, 5, 5, 0, 0};
const std::vector<float> kCPU0 = {20, 20, 0, 40, 60, 0, 0, 0, 0};
const std::vector<float> kCPU1 = {40, 20, 10, 70, 20, 10, 10, 0, 0};

TEST(StatsCPUProbe, AMachineOfKnownFigures)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "runs in its own process";
    const std::string path = getenv("PFTEST_CPUSTAT");
    auto at = [&](int step) { std::ofstream(path) << machine(step); };
    at(0);
    plCpuStatFile(path.c_str());

    Stats s;
    s->setClass(PFSTATS_CPU, PFSTATS_ON);
    // Without the hardware switch nothing is sampled.
    s->pr_open(PFSTATS_CPU);
    at(1);
    pfStats::pr_close(PFSTATS_CPU);
    EXPECT_EQ(ask(s, 6200), std::vector<float>(9, 0.0f));
    EXPECT_EQ(ask(s, 7104), std::vector<float>(128, 0.0f));

    pfStats::enableHw(PFSTATS_CPU);
    EXPECT_EQ(ask(s, PFSTATSVAL_CPU_RAW_SIZE), std::vector<float>{256.0f});
    s->pr_open(PFSTATS_CPU);
    at(2);
    pfStats::pr_close(PFSTATS_CPU);
    std::vector<float> sys = kSystem;
    sys.push_back(250); // context switches, across the wrap
    sys.push_back(0);   // system calls: no source
    EXPECT_EQ(ask(s, PFSTATSVAL_CPU_SYS), sys);
    EXPECT_EQ(slot(s, 0), kCPU0);
    EXPECT_EQ(slot(s, 1), kCPU1);
    EXPECT_GT(s->vals.cpu[0], 0.0f);
    std::vector<float> user(64, 0.0f);
    user[0] = kCPU0[0];
    user[1] = kCPU1[0];
    EXPECT_EQ(ask(s, 6811), user);

    // The raw records: start and end of both processors and the system.
    std::vector<uint32_t> raw(128);
    ASSERT_EQ(s->query(PFSTATSVAL_CPU_RAW_PROCS_START, raw.data(), 512), 512);
    EXPECT_EQ(raw[PL_CPU_USER], 50u + 10u);
    EXPECT_EQ(raw[64 + PL_CPU_WAIT], 5u);
    ASSERT_EQ(s->query(PFSTATSVAL_CPU_RAW_SYS_END, raw.data(), 256), 256);
    EXPECT_EQ(raw[PL_CPU_USER], 120u + 60u);
    EXPECT_EQ(raw[PL_CPU_CTXSWITCH], 400u);

    // A second sample adds its percentages; the elapsed time is its own.
    s->pr_open(PFSTATS_CPU);
    at(3);
    pfStats::pr_close(PFSTATS_CPU);
    EXPECT_EQ(ask(s, PFSTATSVAL_CPU_USAGE), times(2, kSystem));
    EXPECT_EQ(slot(s, 1), times(2, kCPU1));
    // A sample in which no tick passed adds nothing.
    s->pr_open(PFSTATS_CPU);
    pfStats::pr_close(PFSTATS_CPU);
    EXPECT_EQ(ask(s, PFSTATSVAL_CPU_USAGE), times(2, kSystem));
    EXPECT_EQ(ask(s, 6110), std::vector<float>{500});

    // Clearing the class clears the samples too.
    s->clear(PFSTATS_CPU);
    EXPECT_EQ(ask(s, PFSTATSVAL_CPU), std::vector<float>(593, 0.0f));
    EXPECT_EQ(ask(s, PFSTATSVAL_CPU_RAW_SYS_START), std::vector<float>(64, 0.0f));

    // Processors alone: the system values are their sums, sample by sample.
    Stats each;
    each->setClass(PFSTATS_CPU, PFSTATS_ON);
    each->setClassMode(PFSTATS_CLASS_CPU, PFSTATS_CPU_INDIVIDUAL, PFSTATS_SET);
    for (int step = 4; step < 6; step++) {
        each->pr_open(PFSTATS_CPU);
        at(step);
        pfStats::pr_close(PFSTATS_CPU);
    }
    std::vector<float> sum;
    for (size_t k = 0; k < 9; k++)
        sum.push_back(2 * (kCPU0[k] + kCPU1[k]));
    EXPECT_EQ(ask(each, PFSTATSVAL_CPU_USAGE), sum);
    EXPECT_EQ(slot(each, 0), times(2, kCPU0));

    // A copy in another record takes the samples with the values.
    Stats copy;
    copy->copy(each, PFSTATS_CPU);
    EXPECT_EQ(ask(copy, PFSTATSVAL_CPU_RAW_PROCS_END), ask(each, PFSTATSVAL_CPU_RAW_PROCS_END));
    EXPECT_EQ(ask(copy, PFSTATSVAL_CPU_USAGE), sum);

    pfStats::disableHw(PFSTATS_CPU);
    plCpuStatFile(nullptr);
}

TEST(StatsCPU, AMachineOfKnownFigures)
{
    pftest::TempDir dir;
    auto r = pftest::runSelf("StatsCPUProbe.AMachineOfKnownFigures", {{"PFTEST_CPUSTAT", dir.path() + "/stat"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(StatsCPU, TheRunningMachineGivesPercentagesOfItsTime)
{
    Stats s;
    s->setClass(PFSTATS_CPU, PFSTATS_ON);
    pfStats::enableHw(PFSTATS_CPU);
    ASSERT_EQ(s->pr_open(PFSTATS_CPU), 0x10u);
    // Busy until the kernel has accounted some ticks since the open.
    std::vector<uint32_t> start(64), now(64);
    memcpy(start.data(), s->cpu.sysStart, 256);
    for (bool moved = false; !moved;) {
        ASSERT_EQ(plCpuSysRecord(now.data(), 256), 0);
        moved = now[PL_CPU_USER] != start[PL_CPU_USER] || now[PL_CPU_KERNEL] != start[PL_CPU_KERNEL];
    }
    pfStats::pr_close(PFSTATS_CPU);
    pfStats::disableHw(PFSTATS_CPU);

    const float *c = s->vals.cpu;
    EXPECT_GT(c[0], 0.0f);
    for (int k = 1; k <= 9; k++) {
        EXPECT_GE(c[k], 0.0f) << k;
        EXPECT_LE(c[k], 100.0f) << k;
    }
    EXPECT_GT(c[4], 0.0f);
    EXPECT_NEAR(c[4], c[1] + c[2] + c[3], 0.01f);
    // Stolen time is in the total but in no figure of its own.
    EXPECT_LE(c[4] + c[5] + c[6], 100.01f);
    EXPECT_EQ(s->cpu.count, plCpuCount() < 64 ? plCpuCount() : 64);
    for (int i = 0; i < 64; i++)
        EXPECT_LE(c[12 + 9 * i + 3], 100.0f) << i;
}

} // namespace

} // namespace test_statscpu
