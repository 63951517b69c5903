#include "file.h"
#include "prbase.h"
#include "pftest.h"

#include <atomic>
#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace {

TEST(FPConfig, DefaultsAndSelectors)
{
    EXPECT_EQ(pfGetFPConfig(PFFP_EPSILON), 1e-5f);
    EXPECT_EQ(pfGetFPConfig(PFFP_ETA), 1e-15f);
    EXPECT_EQ(pfGetFPConfig(PFFP_ETA), static_cast<float>(1.00000000362749e-15));
    EXPECT_EQ(pfGetFPConfig(PFFP_TRAP_FPES), 0.0f);

    pftest::NotifyCapture cap;
    pfFPConfig(4, 1.0f);
    EXPECT_EQ(pfGetFPConfig(9), -1.0f);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfFPConfig: Unknown type 4\n", "pfGetFPConfig: Unknown type 9\n"}));
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);

    float eps = pfEpsilon;
    pfFPConfig(PFFP_EPSILON, 0.5f);
    EXPECT_EQ(pfEpsilon, 0.5f);
    pfFPConfig(PFFP_EPSILON, eps);
}

// Operands go through volatiles so the compiler cannot fold the operations.
volatile float vZero = 0.0f, vOne = 1.0f, vMinusOne = -1.0f, vTiny = 1e-30f;
volatile double dZero = 0.0, dOne = 1.0;

TEST(FPConfig, TrappedExceptionsAreReportedAndTheProgramGoesOn)
{
    int status = pftest::runInChild([] {
        pftest::NotifyCapture cap;
        pfFPConfig(PFFP_TRAP_FPES, 1.0f);
        pfFPConfig(PFFP_TRAP_FPES, 1.0f); // a second switch-on changes nothing
        float pinf = vOne / vZero;
        float ninf = vMinusOne / vZero;
        float under = vTiny * vTiny;
        double dinf = dOne / dZero;
        float invalid = vZero / vZero;
        float negUnder = vTiny * -vTiny;
        float over = 3e38f * (vOne + vOne);
        pfFPConfig(PFFP_TRAP_FPES, 0.0f);
        float quiet = vOne / vZero; // no longer reported
        std::vector<std::string> want = {"FP division by zero", "FP division by zero", "FP underflow",
                                         "FP division by zero", "FP zero over zero",   "FP underflow",
                                         "FP overflow"};
        int bad = 0;
        bad |= !(std::isinf(pinf) && pinf > 0) << 0;
        bad |= !(std::isinf(ninf) && ninf < 0) << 1;
        bad |= !(under == 0.0f) << 2;
        bad |= !(std::isinf(dinf) && dinf > 0) << 3;
        // An invalid operation gives positive infinity, an underflow +0.
        bad |= !(std::isinf(invalid) && invalid > 0) << 4;
        bad |= !(negUnder == 0.0f && !std::signbit(negUnder)) << 9;
        bad |= !(std::isinf(over) && over > 0) << 5;
        bad |= !std::isinf(quiet) << 6;
        bad |= !(cap.texts() == want) << 7;
        bad |= !(cap.messages().size() > 6 && cap.messages()[0].severity == PFNFY_DEBUG &&
                 cap.messages()[0].code == PFNFY_FP_DIVZERO && cap.messages()[2].code == PFNFY_FP_UNDERFLOW &&
                 cap.messages()[4].code == PFNFY_FP_INVALID && cap.messages()[6].code == PFNFY_FP_OVERFLOW)
               << 8;
        // The failed checks as bits; the exit status holds only 8 of them.
        if (bad) {
            fprintf(stderr, "failed checks 0x%x\n", bad);
            for (auto &t : cap.texts())
                fprintf(stderr, "got: %s\n", t.c_str());
        }
        _exit(bad ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

// Messages may come from several threads at once; only counted here.
std::atomic<int> divZeroReports;
std::atomic<int> otherReports;

void countReports(pfNotifyData *d)
{
    if (d->code == PFNFY_FP_DIVZERO)
        divZeroReports++;
    else
        otherReports++;
}

TEST(FPConfig, TwoThreadsTrappingAtOnceBothGoOn)
{
    constexpr int kDivisions = 5000;
    int status = pftest::runInChild([] {
        pfNotifyHandler(countReports);
        pfNotifyLevel(6);
        // Both threads start with the traps of the thread that made them.
        std::atomic<int> go{0};
        std::atomic<int> finite{0};
        auto divide = [&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kDivisions; i++)
                if (!std::isinf(vOne / vZero))
                    finite++;
        };
        std::thread a(divide), b(divide);
        go = 1;
        a.join();
        b.join();
        pfNotifyHandler(nullptr);
        if (finite.load() || divZeroReports.load() != 2 * kDivisions || otherReports.load()) {
            fprintf(stderr, "finite %d, reports %d (+%d other)\n", finite.load(), divZeroReports.load(),
                    otherReports.load());
            _exit(1);
        }
    });
    EXPECT_EQ(status, 0);
}

// The masks of the thread a signal interrupted, as its saved context holds
// them.
std::atomic<uint32_t> seenMxcsr;
std::atomic<int> seen;

void noteMxcsr(int, siginfo_t *, void *ctx)
{
    auto *uc = static_cast<ucontext_t *>(ctx);
    seenMxcsr = uc->uc_mcontext.fpregs ? uc->uc_mcontext.fpregs->mxcsr : 0;
    seen = 1;
}

TEST(FPConfig, AThreadTheToolkitStartsDoesNotTrap)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/traps";
    int status = pftest::runInChild([&path] {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = noteMxcsr;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, nullptr);

        pfFPConfig(PFFP_TRAP_FPES, 1.0f);
        if (fegetexcept() != (FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID))
            _exit(1);
        pfFile *f = pfFile::create(path.c_str(), 0600);
        if (!f)
            _exit(2);
        struct timespec nap = {0, 1000 * 1000};
        for (int i = 0; i < 20000 && f->getStatus(pfFile::Busy) == 1; i++)
            nanosleep(&nap, nullptr);
        const long tid = f->getStatus(pfFile::ManagerPid);
        if (tid <= 0)
            _exit(3);
        // The manager waits for work; the signal shows the state it waits in.
        syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
        for (int i = 0; i < 20000 && !seen.load(); i++)
            nanosleep(&nap, nullptr);
        // Invalid, division, overflow and underflow masks: bits 7, 9, 10, 11.
        const uint32_t masks = (0x01u | 0x04u | 0x08u | 0x10u) << 7;
        if ((seenMxcsr.load() & masks) != masks) {
            fprintf(stderr, "manager mxcsr 0x%x\n", seenMxcsr.load());
            _exit(4);
        }
        f->close();
        pfMemory::checkDelete(f);
        pfFPConfig(PFFP_TRAP_FPES, 0.0f);
    });
    EXPECT_EQ(status, 0);
}

// Threads made while trapping was on keep their traps after it is switched
// off in another thread; their next trap is then masked without a word,
// and an integer division by zero still ends the program as it would
// without trapping.
TEST(FPConfig, TrappingOffLeavesNoThreadToTheDefaultAction)
{
    int status = pftest::runInChild([] {
        pfNotifyHandler(countReports);
        pfFPConfig(PFFP_TRAP_FPES, 1.0f);
        std::atomic<int> stage{0};
        float got = 0.0f;
        std::thread t([&] {
            while (stage.load() != 1)
                std::this_thread::yield();
            got = vOne / vZero;
            stage = 2;
        });
        pfFPConfig(PFFP_TRAP_FPES, 0.0f);
        stage = 1;
        t.join();
        pfNotifyHandler(nullptr);
        if (!std::isinf(got) || divZeroReports.load() || otherReports.load())
            _exit(1);
    });
    EXPECT_EQ(status, 0);

    // Sanitized, the sanitizer's handler had the signal before ours; it
    // reports and ends the program with its own status.
    const int endedByTheFault = pftest::sanitized() ? 1 : 128 + SIGFPE;
    for (float on : {1.0f, 0.0f}) {
        status = pftest::runInChild([on] {
            pfFPConfig(PFFP_TRAP_FPES, 1.0f);
            pfFPConfig(PFFP_TRAP_FPES, on);
            int zero = 0, one = 1, high = 0;
            // The hardware division itself, out of the compiler's sight.
            asm volatile("idivl %2" : "+a"(one), "+d"(high) : "r"(zero) : "cc");
            _exit(0);
        });
        EXPECT_EQ(status, endedByTheFault) << "trapping " << on;
    }
}

} // namespace
