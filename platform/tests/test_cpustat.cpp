// Processor accounting records built from the kernel's accounting file: a
// file of known figures gives known words, the running kernel gives
// records that move forward.
#include "cpustat.h"

#include "pftest.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct FakeStat {
    pftest::TempDir dir;
    // dir is declared first, so it already exists when path is built from it.
    std::string path = dir.path() + "/stat";
    explicit FakeStat(const std::string &text)
    {
        write(text);
        plCpuStatFile(path.c_str());
    }
    // Passing null returns the reader to its default source, which the last test depends on.
    ~FakeStat() { plCpuStatFile(nullptr); }
    void write(const std::string &text) { std::ofstream(path) << text; }
};

std::vector<uint32_t> words(int (*read)(void *, int), bool *ok)
{
    // Every word starts as 0xdeadbeef, so a word the reader leaves alone fails against the
    // expected zeros.
    std::vector<uint32_t> w(static_cast<size_t>(plCpuRecordSize()) / 4, 0xdeadbeef);
    *ok = read(w.data(), plCpuRecordSize()) == 0;
    return w;
}

// user nice system idle iowait irq softirq steal guest guest_nice
const char *const kMachine = "cpu  100 5 40 1000 7 3 2 9 0 0\n"
                             "cpu0 60 5 20 400 7 1 1 4 0 0\n"
                             "cpu2 40 0 20 600 0 2 1 5 0 0\n"
                             "intr 12345 0 0\n"
                             "ctxt 4294967301\n"
                             "btime 1700000000\n"
                             "processes 77\n";

TEST(CpuStat, RecordsTakeTheStateTicksAndTheContextSwitches)
{
    FakeStat fake(kMachine);
    EXPECT_EQ(plCpuRecordSize(), 256);
    // Counts the per-processor lines (cpu0 and cpu2), not the highest number.
    EXPECT_EQ(plCpuCount(), 2);

    bool ok;
    auto sys = words([](void *b, int n) { return plCpuSysRecord(b, n); }, &ok);
    ASSERT_TRUE(ok);
    std::vector<uint32_t> want(64, 0);
    want[PL_CPU_IDLE] = 1000;
    // Nice time is counted as user time: 100 + 5 = 105. Kernel time is system plus softirq: 40 + 2
    // = 42. Interrupts take irq (3).
    want[PL_CPU_USER] = 105;
    want[PL_CPU_KERNEL] = 42;
    want[PL_CPU_WAIT] = 7;
    want[PL_CPU_STEAL] = 9;
    want[PL_CPU_INTR] = 3;
    // The kernel's 64-bit counter keeps its low 32 bits.
    want[PL_CPU_CTXSWITCH] = 5;
    EXPECT_EQ(sys, want);

    std::vector<uint32_t> cpu2(64, 0xdeadbeef);
    ASSERT_EQ(plCpuRecord(2, cpu2.data(), 256), 0);
    std::vector<uint32_t> want2(64, 0);
    want2[PL_CPU_IDLE] = 600;
    want2[PL_CPU_USER] = 40;
    want2[PL_CPU_KERNEL] = 21;
    want2[PL_CPU_STEAL] = 5;
    want2[PL_CPU_INTR] = 2;
    EXPECT_EQ(cpu2, want2);

    // Slot 1 is not there; a buffer too small is refused.
    EXPECT_EQ(plCpuRecord(1, cpu2.data(), 256), -1);
    EXPECT_EQ(plCpuRecord(0, cpu2.data(), 255), -1);
    EXPECT_EQ(plCpuSysRecord(nullptr, 256), -1);
}

TEST(CpuStat, OlderKernelsWithFewerFieldsReadZeroForTheRest)
{
    FakeStat fake("cpu 1 2 3 4\ncpu0 1 2 3 4\n");
    std::vector<uint32_t> w(64, 0xdeadbeef);
    ASSERT_EQ(plCpuRecord(0, w.data(), 256), 0);
    // With only four fields, user is 1 + 2 = 3 and kernel is system alone (3), because softirq is
    // absent.
    EXPECT_EQ(w[PL_CPU_USER], 3u);
    EXPECT_EQ(w[PL_CPU_KERNEL], 3u);
    EXPECT_EQ(w[PL_CPU_IDLE], 4u);
    EXPECT_EQ(w[PL_CPU_WAIT], 0u);
    EXPECT_EQ(w[PL_CPU_STEAL], 0u);
    EXPECT_EQ(w[PL_CPU_CTXSWITCH], 0u);
}

TEST(CpuStat, AnUnreadableFileGivesNoProcessors)
{
    plCpuStatFile("/nonexistent/stat");
    EXPECT_EQ(plCpuCount(), 0);
    std::vector<uint32_t> w(64);
    EXPECT_EQ(plCpuSysRecord(w.data(), 256), -1);
    plCpuStatFile(nullptr);
}

TEST(CpuStat, TheRunningKernelCountsForward)
{
    ASSERT_GT(plCpuCount(), 0);
    std::vector<uint32_t> a(64), b(64);
    ASSERT_EQ(plCpuSysRecord(a.data(), 256), 0);
    // Busy until the kernel has accounted some ticks.
    uint32_t total = 0;
    // Unsigned subtraction still gives the right difference if a counter wraps between the two
    // readings.
    for (int spins = 0; total == 0 && spins < 1000000000; spins++) {
        ASSERT_EQ(plCpuSysRecord(b.data(), 256), 0);
        total = 0;
        for (int w = PL_CPU_IDLE; w <= PL_CPU_INTR; w++)
            total += b[static_cast<size_t>(w)] - a[static_cast<size_t>(w)];
    }
    EXPECT_GT(total, 0u);
    // Any running system has switched context at least once, so a zero here means the field was
    // not read.
    EXPECT_NE(a[PL_CPU_CTXSWITCH], 0u);
}

} // namespace
