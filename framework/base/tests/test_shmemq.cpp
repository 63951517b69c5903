/*
 * Exercises the shared-memory queue library through gtest. Each test gets a fixture queue bound to
 * a file in a temporary directory, usually sizes and creates it, and then talks to it through a
 * second handle attached in the same process, a forked child, or a companion program started by
 * the set-up call. Tokens sent on one handle are read back in order on the other and checked by
 * value, by return code, and by the notify text that captureStdout collects at the chosen notify
 * level. Queue sizes must be set before creation, and TearDown deletes the attached handle before
 * the creator's.
 */
#include "ksbase.h"
#include "kstest.h"
#include "pftest.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kstest::captureStdout;

// A queue set up in a file of the test's own directory, and, where a test
// needs one in this process, a second handle attached to it: the creator
// writes what the attached side reads and the other way round.
class KsShMemQ : public ::testing::Test {
protected:
    // Runs before every test. It gives the queue the name that ksFindShMemQ looks up and the file
    // path that attached handles and companion programs receive, but it does not create anything
    // yet.
    void SetUp() override
    {
        file = dir.path() + "/queue";
        q = ksNewShMemQ();
        ksShMemQName(q, "test queue");
        ksShMemQFileName(q, file.c_str());
    }
    void TearDown() override
    {
        // Resets whatever notify level a test raised, and captures the delete output so it never
        // reaches the test log.
        ksNotifyLevel(1);
        if (other)
            captureStdout([&] { ksDelShMemQ(other); });
        captureStdout([&] { ksDelShMemQ(q); });
    }
    // Sizes go in as floats because that is the type ksShMemQProp takes. They must be set here,
    // before ksSetupShMemQ, because once the queues exist a size change is refused. The null
    // program with a count of zero creates the queues without starting a companion.
    void setUp(int readSize = 4096, int writeSize = 4096)
    {
        ksShMemQProp(q, KS_SMQ_READ_SIZE, static_cast<float>(readSize));
        ksShMemQProp(q, KS_SMQ_WRITE_SIZE, static_cast<float>(writeSize));
        ASSERT_EQ(ksSetupShMemQ(q, nullptr, 0), 0);
    }
    // A failed ASSERT here returns only from this helper, not from the calling test.
    void attach()
    {
        other = ksNewShMemQ();
        ASSERT_EQ(ksAttachShMemQ(other, file.c_str()), 0);
    }
    pftest::TempDir dir;
    std::string file;
    // Created in SetUp for every test. other stays null unless attach() ran, which is what
    // TearDown checks.
    ksShMemQ *q = nullptr;
    ksShMemQ *other = nullptr;
};

TEST_F(KsShMemQ, SetUpMakesAPrivateFileAndNamesIt)
{
    ksNotifyLevel(3);
    std::string out = captureStdout([&] { setUp(); });
    EXPECT_EQ(out, "=> note  ksSetupShMemQ: Arena \"" + file + "\" has been setup.\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Only the owner may read or write the queue file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // With both sizes at 4096, the file holds 4096 + 4096 + 4692 = 12884 bytes.
    EXPECT_EQ(st.st_size, 4096 + 4096 + 4692);
    EXPECT_STREQ(ksGetShMemQFileName(q), file.c_str());
    EXPECT_EQ(ksFindShMemQ("test queue"), q);
    EXPECT_GE(ksGetShMemQAddr(q), 0x20000000L);
    EXPECT_LE(ksGetShMemQAddr(q), 0x40000000L);
    ksNotifyLevel(2);
    // Setting up a queue a second time is refused with -1, and the queue keeps working.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksSetupShMemQ(q, nullptr, 0), -1); }),
              "=> warn  ksSetupShMemQ: smq \"test queue\" has been setup\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksShMemQName(q, "again"), -1); }),
              "=> warn  ksShMemQName: cannot rename smq \"test queue\"\n");
    // Sizes are settled once the queues exist.
    ksNotifyLevel(5);
    EXPECT_EQ(captureStdout([&] { ksShMemQProp(q, KS_SMQ_READ_SIZE, 100); }),
              "=> debug ksShMemQProp: can't change queue size.\n");
    // The refused change leaves the stored size untouched.
    EXPECT_EQ(ksGetShMemQProp(q, KS_SMQ_READ_SIZE), 4096.0f);
    const int n = ksGetNumShMemQ();
    // Deleting the queue drops it from the global count and removes its file from disk.
    EXPECT_EQ(ksDelShMemQ(q), 0);
    EXPECT_EQ(ksGetNumShMemQ(), n - 1);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// A stray file already sitting at the queue's path is removed with a warning, and set-up still
// succeeds.
TEST_F(KsShMemQ, AnOldFileIsReplaced)
{
    FILE *f = fopen(file.c_str(), "w");
    fputs("left over", f);
    fclose(f);
    ksNotifyLevel(2);
    std::string out = captureStdout([&] { setUp(); });
    EXPECT_EQ(out, "=> warn  ksSetupShMemQ: Arena file: \"" + file + "\" already exists. Removing.\n");
}

TEST_F(KsShMemQ, DefaultFileNameAndAddressFromTheEnvironment)
{
    ksShMemQ *d = ksNewShMemQ();
    // The environment is changed after ksNewShMemQ but before set-up, so it is read at set-up
    // time. With no file name and no queue name, the file becomes TMPDIR/ksShMemQ.<pid>.<suffix>,
    // the name becomes "ksShMemQ", and KESTRA_SHMADDR raises the lowest accepted address.
    pftest::ScopedEnv tmp("TMPDIR", dir.path().c_str());
    pftest::ScopedEnv addr("KESTRA_SHMADDR", "30000000");
    ASSERT_EQ(ksSetupShMemQ(d, nullptr, 0), 0);
    const std::string name = ksGetShMemQFileName(d);
    const std::string head = dir.path() + "/ksShMemQ." + std::to_string(getpid()) + ".";
    EXPECT_EQ(name.compare(0, head.size(), head), 0) << name;
    EXPECT_STREQ(ksGetShMemQName(d), "ksShMemQ");
    EXPECT_GE(ksGetShMemQAddr(d), 0x30000000L);
    EXPECT_EQ(ksDelShMemQ(d), 0);
    EXPECT_NE(access(name.c_str(), F_OK), 0);
}

TEST_F(KsShMemQ, TypedTokensOneWayAndBack)
{
    setUp();
    attach();
    EXPECT_EQ(ksSendToken(q, KS_SMQ_INT, 7), 0);
    EXPECT_EQ(ksSendToken(q, KS_SMQ_STRING, "abc"), 0);
    EXPECT_EQ(ksSendToken(q, KS_SMQ_INT, 9), 0);
    EXPECT_EQ(ksSendToken(q, KS_SMQ_DOUBLE, 2.5), 0);
    EXPECT_EQ(ksSendToken(q, KS_SMQ_FLOAT, 1.25), 0);
    EXPECT_EQ(ksSendToken(q, KS_SMQ_UINT, 4000000000u), 0);
    unsigned char bytes[64];
    for (int i = 0; i < 64; i++)
        bytes[i] = static_cast<unsigned char>(i * 3);
    EXPECT_EQ(ksSendToken(q, KS_SMQ_BYTES64, bytes), 0);
    // A plain number in place of a type constant sends that many raw bytes, here the first 5 of
    // the array.
    EXPECT_EQ(ksSendToken(q, 5, bytes), 0);

    int32_t i = 0;
    char s[16] = {};
    EXPECT_EQ(ksGetToken(other, KS_SMQ_INT, &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(ksGetToken(other, KS_SMQ_STRING, s), 0);
    EXPECT_STREQ(s, "abc");
    // The string took exactly its four bytes: the next word is the 9.
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_PEEK), 9);
    EXPECT_EQ(ksGetToken(other, KS_SMQ_INT, &i), 0);
    double d = 0;
    float f = 0;
    uint32_t u = 0;
    EXPECT_EQ(ksGetToken(other, KS_SMQ_DOUBLE, &d), 0);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(ksGetToken(other, KS_SMQ_FLOAT, &f), 0);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(ksGetToken(other, KS_SMQ_UINT, &u), 0);
    EXPECT_EQ(u, 4000000000u);
    unsigned char got[64] = {};
    EXPECT_EQ(ksGetToken(other, KS_SMQ_BYTES64, got), 0);
    EXPECT_EQ(memcmp(got, bytes, 64), 0);
    EXPECT_EQ(ksGetToken(other, 5, got), 0);
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_WAITING), 0);

    // The other direction.
    EXPECT_EQ(ksSendToken(other, KS_SMQ_INT, 11), 0);
    EXPECT_EQ(ksGetToken(q, KS_SMQ_INT, &i), 0);
    EXPECT_EQ(i, 11);
    // The attached handle reports the sizes chosen by the creator.
    EXPECT_EQ(ksGetShMemQProp(other, KS_SMQ_READ_SIZE), 4096.0f);
}

TEST_F(KsShMemQ, AGetLargerThanWhatWasSentIsRefused)
{
    setUp();
    attach();
    ksSendToken(q, KS_SMQ_INT, 5);
    double d = 0;
    ksNotifyLevel(2);
    // Asking for a double when only a 4-byte int is queued fails with -1 and consumes nothing, so
    // the int is still read below.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksGetToken(other, KS_SMQ_DOUBLE, &d), -1); }),
              "=> warn  _ksGetToken: Token requested larger than token recieved\n");
    int32_t i = 0;
    EXPECT_EQ(ksGetToken(other, KS_SMQ_INT, &i), 0);
    EXPECT_EQ(i, 5);
    // A string get finds no end inside what was sent: refused, left in place.
    ksSendToken(q, 4, "abcd");
    char s[16] = {};
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksGetToken(other, KS_SMQ_STRING, s), -1); }),
              "=> warn  _ksGetToken: Token requested larger than token recieved\n");
    EXPECT_EQ(ksGetToken(other, 4, s), 0);
    EXPECT_STREQ(s, "abcd");
    // A zero-byte token is rejected with -3 on both the send side and the get side.
    EXPECT_EQ(ksSendToken(q, 0, &i), -3);
    EXPECT_EQ(ksGetToken(other, 0, &i), -3);
}

TEST_F(KsShMemQ, ATokenLargerThanTheQueueIsRefused)
{
    setUp(64, 64);
    attach();
    char big[100] = {};
    ksNotifyLevel(2);
    // 100 bytes exceed the 64-byte queue, so the send fails at once with -3 instead of waiting for
    // space.
    std::string out = captureStdout([&] { EXPECT_EQ(ksSendToken(q, 100, big), -3); });
    EXPECT_EQ(out, "=> warn  ksSendToken: a token of 100 bytes does not fit a queue of 64 bytes\n");
    // One exactly the queue's size goes through.
    EXPECT_EQ(ksSendToken(q, 64, big), 0);
    EXPECT_EQ(ksGetToken(other, 64, big), 0);
}

TEST_F(KsShMemQ, GetTimesOut)
{
    setUp();
    attach();
    // The time-out is set in seconds on the reading handle. An empty queue then makes the get
    // return -5, no sooner than that time.
    ksShMemQProp(other, KS_SMQ_TIMEOUT, 1);
    int32_t i;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ksGetToken(other, KS_SMQ_INT, &i), -5);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(KsShMemQ, PeekTestAndFlush)
{
    setUp();
    attach();
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_WAITING), 0);
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_PEEK), -1);
    int a = 0, b = 0;
    // On an empty queue, WAITING reports 0, while PEEK and ksTestShMemQ both report -1.
    EXPECT_EQ(ksTestShMemQ(other, &a, &b), -1);
    ksSendToken(q, KS_SMQ_INT, 9);
    ksSendToken(q, KS_SMQ_INT, 10);
    // WAITING reports 1 even with two tokens queued, so it marks that something is waiting rather
    // than counting tokens.
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_WAITING), 1);
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_PEEK), 9);
    // ksTestShMemQ copies the first two words without consuming them, which is why the get below
    // still returns 9.
    EXPECT_EQ(ksTestShMemQ(other, &a, &b), 0);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 10);
    int32_t i = 0;
    EXPECT_EQ(ksGetToken(other, KS_SMQ_INT, &i), 0);
    EXPECT_EQ(i, 9);
    // FLUSH discards the 10 that is still queued.
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_FLUSH), 0);
    EXPECT_EQ(ksShMemQOp(other, KS_SMQ_WAITING), 0);
    ksNotifyLevel(2);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksShMemQOp(other, 7), -1); }),
              "=> warn  ksShMemQOp: unknown operation 7\n");
}

TEST_F(KsShMemQ, TaggedBlocks)
{
    setUp();
    attach();
    const char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ksWriteShMemQ(q, 5, data, 10), 0);
    int tag = 0;
    char buf[10] = {};
    // ksReadShMemQ returns the block length and stores the tag that ksWriteShMemQ sent with it. An
    // empty block with null data is allowed and returns length 0.
    EXPECT_EQ(ksReadShMemQ(other, &tag, buf), 10);
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(memcmp(buf, data, 10), 0);
    EXPECT_EQ(ksWriteShMemQ(q, 6, nullptr, 0), 0);
    EXPECT_EQ(ksReadShMemQ(other, &tag, buf), 0);
    EXPECT_EQ(tag, 6);
}

TEST_F(KsShMemQ, PropertiesAndNullHandles)
{
    ksNotifyLevel(2);
    std::string out = captureStdout([&] {
        EXPECT_EQ(ksShMemQProp(q, 299, 1), -1);
        // The get call with an unknown property warns under the ksShMemQProp name, so the same
        // line appears twice.
        EXPECT_EQ(ksGetShMemQProp(q, 299), -1.0f);
        EXPECT_EQ(ksGetShMemQProp(nullptr, KS_SMQ_TIMEOUT), -1.0f);
        EXPECT_EQ(ksSendToken(nullptr, KS_SMQ_INT, 1), -1);
        EXPECT_EQ(ksSetupShMemQ(nullptr, nullptr, 0), -3);
        EXPECT_EQ(ksGetShMemQName(nullptr), nullptr);
    });
    EXPECT_EQ(kstest::lines(out),
              (std::vector<std::string>{"=> warn  ksShMemQProp: unknown property 299",
                                        "=> warn  ksShMemQProp: unknown property 299",
                                        "=> warn  ksGetShMemQProp: Null smq", "=> warn  ksSendToken: Null first arg",
                                        "=> warn  ksSetupShMemQ: Null smq", "=> warn  ksGetShMemQName: Null smq"}));
    ksShMemQProp(q, KS_SMQ_TIMEOUT, 2.5f);
    EXPECT_EQ(ksGetShMemQProp(q, KS_SMQ_TIMEOUT), 2.5f);
    // The size is truncated to a whole number, so 100.9 becomes 100.
    ksShMemQProp(q, KS_SMQ_WRITE_SIZE, 100.9f);
    EXPECT_EQ(ksGetShMemQProp(q, KS_SMQ_WRITE_SIZE), 100.0f);
}

TEST_F(KsShMemQ, AttachRefusesWhatIsNotAQueueFile)
{
    ksShMemQ *a = ksNewShMemQ();
    ksNotifyLevel(2);
    std::string missing = dir.path() + "/none";
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksAttachShMemQ(a, missing.c_str()), -1); }),
              "=> warn  ksAttachShMemQ: Cannot access arena file \"" + missing + "\"\n");
    std::string junk = dir.path() + "/junk";
    FILE *f = fopen(junk.c_str(), "w");
    for (int i = 0; i < 5000; i++)
        fputc(i * 7, f);
    fclose(f);
    // A 5000-byte file of arbitrary bytes exists and can be opened, yet it is still refused as a
    // queue.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksAttachShMemQ(a, junk.c_str()), -1); }),
              "=> warn  ksAttachShMemQ: Cannot attach to shared arena\n");
    int32_t i;
    // After both attaches fail, the handle has no name and is neither set up nor attached, so the
    // get fails with -4.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksGetToken(a, KS_SMQ_INT, &i), -4); }),
              "=> warn  ksGetToken: smq \"\" is neither set up nor attached\n");
    captureStdout([&] { ksDelShMemQ(a); });
}

TEST_F(KsShMemQ, ProcessesStreamThroughASmallQueue)
{
    // 64-byte queues: the writer keeps waiting for the reader to empty them.
    setUp(64, 64);
    constexpr int kCount = 20000;
    const std::string path = file;
    // Buffered output is flushed before fork so the child does not print it a second time.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        ksShMemQ *c = ksNewShMemQ();
        // The child uses _exit so gtest and exit handlers do not run twice. Exit codes 2, 3 and 4
        // mark the attach, send and acknowledgement failures.
        if (ksAttachShMemQ(c, path.c_str()) != 0)
            _exit(2);
        ksShMemQProp(c, KS_SMQ_TIMEOUT, 60);
        for (int32_t n = 0; n < kCount; n++) {
            // Every third token, where n % 3 is 0, is a double, and the rest are ints: n = 0 is a
            // double, 1 and 2 are ints, 3 is a double.
            int r = n % 3 ? ksSendToken(c, KS_SMQ_INT, n) : ksSendToken(c, KS_SMQ_DOUBLE, static_cast<double>(n));
            if (r != 0)
                _exit(3);
        }
        int32_t ack = 0;
        _exit(ksGetToken(c, KS_SMQ_INT, &ack) == 0 && ack == kCount ? 0 : 4);
    }
    ksShMemQProp(q, KS_SMQ_TIMEOUT, 60);
    bool inOrder = true;
    // The loop stops at the first wrong type or value, so a single mismatch ends the read.
    for (int32_t n = 0; n < kCount && inOrder; n++) {
        if (n % 3) {
            int32_t v = -1;
            inOrder = ksGetToken(q, KS_SMQ_INT, &v) == 0 && v == n;
        } else {
            double v = -1;
            inOrder = ksGetToken(q, KS_SMQ_DOUBLE, &v) == 0 && v == n;
        }
    }
    EXPECT_TRUE(inOrder);
    // The final count acknowledges the stream, and the child exits with 0 only if it reads exactly
    // kCount.
    ksSendToken(q, KS_SMQ_INT, kCount);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(KsShMemQ, AWaitEndsWhenThePeerHasGone)
{
    setUp();
    const std::string path = file;
    // The child attaches and then exits, leaving the queue's peer gone before the parent waits.
    int status = kstest::inChild([&] {
        ksShMemQ *c = ksNewShMemQ();
        ASSERT_EQ(ksAttachShMemQ(c, path.c_str()), 0);
    });
    ASSERT_EQ(status, 0);
    // No time-out: without the peer check this would wait for ever.
    int32_t i;
    ksNotifyLevel(2);
    std::string out = captureStdout([&] { EXPECT_EQ(ksGetToken(q, KS_SMQ_INT, &i), -5); });
    EXPECT_NE(out.find("at the other end has ended"), std::string::npos) << out;
}

TEST_F(KsShMemQ, StartsTheCompanionProgramWithTheFileName)
{
    ksNotifyLevel(3);
    // SMQ_PEER is started as a companion program. It first echoes back its argument count and then
    // its arguments, and the queue file path arrives as the last argument.
    std::string out = captureStdout([&] { ASSERT_EQ(ksSetupShMemQ(q, SMQ_PEER, 2, "one", "two words"), 0); });
    EXPECT_NE(out.find(std::string("=> note  ksSetupShMemQ: fork \"") + SMQ_PEER + "\"\n"), std::string::npos) << out;
    ksShMemQProp(q, KS_SMQ_TIMEOUT, 30);
    const int child = ksGetShMemQCPID(q);
    EXPECT_GT(child, 0);
    int32_t argc = 0;
    ASSERT_EQ(ksGetToken(q, KS_SMQ_INT, &argc), 0);
    ASSERT_EQ(argc, 4);
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) {
        char a[256];
        ASSERT_EQ(ksGetToken(q, KS_SMQ_STRING, a), 0);
        args.push_back(a);
    }
    EXPECT_EQ(args, (std::vector<std::string>{SMQ_PEER, "one", "two words", file}));
    // The companion answers with the string upper-cased and the number plus one.
    ksSendToken(q, KS_SMQ_STRING, "hello");
    ksSendToken(q, KS_SMQ_INT, 41);
    char reply[16];
    int32_t n = 0;
    ASSERT_EQ(ksGetToken(q, KS_SMQ_STRING, reply), 0);
    ASSERT_EQ(ksGetToken(q, KS_SMQ_INT, &n), 0);
    EXPECT_STREQ(reply, "HELLO");
    EXPECT_EQ(n, 42);
    // Deleting the queue kills the companion, so a later signal-0 probe of its pid fails with -1.
    out = captureStdout([&] { EXPECT_EQ(ksDelShMemQ(q), 0); });
    EXPECT_EQ(out, "=> note  ksDelShMemQ: kill child proc " + std::to_string(child) + "\n");
    EXPECT_EQ(kill(child, 0), -1);
}

TEST_F(KsShMemQ, ACompanionThatCannotStartIsReported)
{
    // No program runs, so nothing is left for the queue to wait on: the
    // set-up says so instead of naming a child that has already exited.
    const char *missing = "/nonexistent/ks-no-companion";
    ksNotifyLevel(3);
    // A program that cannot be started makes set-up return -4 and report the errno text. No child
    // pid is recorded, so deleting the queue later prints nothing.
    std::string out = captureStdout([&] { EXPECT_EQ(ksSetupShMemQ(q, missing, 1, "arg"), -4); });
    EXPECT_EQ(out, std::string("=> warn  ksSetupShMemQ: fork \"") + missing + "\" failed ( " + strerror(ENOENT) +
                       " )\n");
    EXPECT_EQ(ksGetShMemQCPID(q), 0);
    // The queues themselves stand and can be removed as usual.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksDelShMemQ(q), 0); }), "");
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

} // namespace
