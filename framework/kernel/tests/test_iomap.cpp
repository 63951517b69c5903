// The I/O map: registration, layout, buffer selection and the shift at
// every sync.
#include <gtest/gtest.h>

#include "iomap.h"
#include "kerntest.h"

#include <cstring>
#include <string>

using kerntest::captureStdout;
using kerntest::note;
using kerntest::warn;

namespace {

// A map of the test's own in place of the program's.
class IOMap : public ::testing::Test {
protected:
    // Swaps in a fresh map per test; the free ksMakeIODev and ksGetIODev calls below land in map_,
    // and the tests rely on that.
    void SetUp() override
    {
        saved_ = ksCommon::gIo;
        map_ = new ksIOMap;
    }
    // Puts the program's own map back so later tests and code see the map that was there before.
    void TearDown() override { ksCommon::gIo = saved_; }
    ksIOMap *map_ = nullptr;

private:
    ksIOMap *saved_ = nullptr;
};

// With three auto buffers, each sync moves APP into SECOND and SECOND into OLDEST, event word and
// data alike.
TEST_F(IOMap, AutoBuffersShiftOneBufferPerSync)
{
    map_->setAutoBuf(3);
    ASSERT_EQ(ksMakeIODev("a", KS_IODEV_INT, 0, KS_IODEV_AUTO), 0);
    ASSERT_EQ(ksMakeIODev("b", KS_IODEV_FLOAT, 0, KS_IODEV_AUTO), 0);
    ASSERT_EQ(map_->configure(), 0);
    int *b0 = static_cast<int *>(ksGetIODev("b", KS_IOBUF_APP));
    int *b1 = static_cast<int *>(ksGetIODev("b", KS_IOBUF_SECOND));
    int *b2 = static_cast<int *>(ksGetIODev("b", KS_IOBUF_OLDEST));
    int *e0 = ksGetIODevEvent("b", KS_IOBUF_APP);
    ASSERT_TRUE(b0 && b1 && b2 && e0);
    // A slot is one 4-byte event word followed by the device's data, so the data pointer sits 4
    // bytes past the event.
    EXPECT_EQ(reinterpret_cast<char *>(b0) - reinterpret_cast<char *>(e0), 4) << "data follows its event word";
    // Device "a" is an int: 4 bytes of event plus 4 of data gives an 8-byte slot, and "b" follows
    // it directly.
    EXPECT_EQ(reinterpret_cast<char *>(e0) - reinterpret_cast<char *>(ksGetIODevEvent("a", KS_IOBUF_APP)), 8)
        << "slots in registration order";

    *b0 = 11;
    *e0 = 1;
    map_->sync();
    EXPECT_EQ(*b1, 11);
    EXPECT_EQ(*ksGetIODevEvent("b", KS_IOBUF_SECOND), 1);
    // OLDEST still holds the zero it was configured with, because only one sync has happened.
    EXPECT_EQ(*b2, 0);
    *b0 = 22;
    map_->sync();
    // After the second sync the 11 has moved one buffer further back, and the new 22 takes its
    // place in SECOND.
    EXPECT_EQ(*b2, 11);
    EXPECT_EQ(*b1, 22);
    EXPECT_EQ(*b0, 22) << "the application's buffer keeps its values";
}

TEST_F(IOMap, BufferSelectors)
{
    // A single auto buffer makes every selector return the same pointer.
    map_->setAutoBuf(1);
    ksMakeIODev("auto", KS_IODEV_INT, 0, KS_IODEV_AUTO);
    ksMakeIODev("dbl", KS_IODEV_INT, 0, KS_IODEV_DOUBLE);
    ksMakeIODev("one", KS_IODEV_INT, 0, KS_IODEV_SINGLE);
    ASSERT_EQ(map_->configure(), 0);
    void *auto0 = ksGetIODev("auto", KS_IOBUF_APP);
    EXPECT_EQ(ksGetIODev("auto", KS_IOBUF_SECOND), auto0) << "one auto buffer serves every selector";
    EXPECT_EQ(ksGetIODev("auto", KS_IOBUF_OLDEST), auto0);

    void *dbl0 = ksGetIODev("dbl", KS_IOBUF_APP);
    void *dbl1 = ksGetIODev("dbl", KS_IOBUF_SECOND);
    EXPECT_NE(dbl0, dbl1);
    *static_cast<int *>(dbl0) = 5;
    // For a double-buffered device, sync copies buffer 0 into buffer 1.
    map_->sync();
    EXPECT_EQ(*static_cast<int *>(dbl1), 5);

    std::string out = captureStdout([&] {
        // Asking a double device for OLDEST warns but still returns buffer 0, while the event call
        // returns null.
        EXPECT_EQ(ksGetIODev("dbl", KS_IOBUF_OLDEST), dbl0) << "refused, yet buffer 0";
        EXPECT_EQ(ksGetIODevEvent("dbl", KS_IOBUF_OLDEST), nullptr);
        // A single-buffered device has no SECOND buffer, so both calls give null.
        EXPECT_EQ(ksGetIODev("one", KS_IOBUF_SECOND), nullptr);
        EXPECT_EQ(ksGetIODevEvent("one", KS_IOBUF_SECOND), nullptr);
        // An unknown selector on an auto device warns and falls back to the application buffer.
        EXPECT_EQ(ksGetIODev("auto", 7), auto0);
        EXPECT_EQ(ksGetIODev("nope", KS_IOBUF_APP), nullptr);
        EXPECT_EQ(ksGetIODevEvent("nope", KS_IOBUF_APP), nullptr);
        EXPECT_EQ(ksGetIODevType("nope"), -1);
    });
    EXPECT_EQ(out, warn("ksGetIODev: Bad buffer requested for this device: 102 ") +
                       warn("ksGetIODevEvent: Bad buffer requested for this device: 102 ") +
                       warn("ksGetIODev: Bad buf requested for this device: 101 ") +
                       warn("ksGetIODevEvent: Bad buf requested for this device: 101 ") +
                       warn("ksGetIODev: Bad buffer requested for this device: 7 ") +
                       warn("ksGetIODev: Invalid name: nope") + warn("ksGetIODevEvent: Invalid name: nope") +
                       warn("ksGetIODevType: Invalid name: nope"));
    EXPECT_EQ(ksGetIODevType("one"), KS_IODEV_INT);
}

// Each slot is measured as the distance from one device's event word to the next one's. The device
// "last" gives the final case a neighbour to measure against.
TEST_F(IOMap, SlotSizes)
{
    const struct {
        int type, size, prop;
        // Expected slot size in bytes: 4 for the event word plus the data size, rounded up to a
        // multiple of 4. For example, user size 5 gives 4 + 5 = 9, which rounds to 12.
        int slot;
    } cases[] = {
        {1, 0, KS_IODEV_SINGLE, 156}, {2, 0, KS_IODEV_SINGLE, 68}, {3, 0, KS_IODEV_SINGLE, 132},
        {4, 0, KS_IODEV_SINGLE, 12},  {8, 0, KS_IODEV_SINGLE, 8},  {KS_IODEV_USER, 5, KS_IODEV_SINGLE, 12},
        {KS_IODEV_USER, 8, KS_IODEV_SINGLE, 12},
        // 261 bytes; the next slot starts on the next 4-byte boundary.
        {9, 0, KS_IODEV_SINGLE, 264},
    };
    int n = 0;
    for (const auto &c : cases)
        ASSERT_EQ(map_->makeIODev(("d" + std::to_string(n++)).c_str(), c.type, c.size, c.prop), 0);
    ksMakeIODev("last", KS_IODEV_INT, 0, KS_IODEV_SINGLE);
    ASSERT_EQ(map_->configure(), 0);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        const std::string name = "d" + std::to_string(i);
        const std::string next = i + 1 < n ? "d" + std::to_string(i + 1) : "last";
        const char *a = reinterpret_cast<char *>(ksGetIODevEvent(name.c_str(), KS_IOBUF_APP));
        const char *b = reinterpret_cast<char *>(ksGetIODevEvent(next.c_str(), KS_IOBUF_APP));
        EXPECT_EQ(b - a, cases[i].slot);
        // Every slot after the first must start on a 4-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4, 0u);
    }
}

TEST_F(IOMap, RegistrationRefusals)
{
    std::string out = captureStdout([&] {
        // Auto-buffer counts of 0 and 4 are out of range and fall back to 1; a count of 2 is
        // accepted.
        map_->setAutoBuf(0);
        EXPECT_EQ(map_->getAutoBufCount(), 1);
        map_->setAutoBuf(4);
        EXPECT_EQ(map_->getAutoBufCount(), 1);
        map_->setAutoBuf(2);
        EXPECT_EQ(ksMakeIODev("x", KS_IODEV_USER, 5, KS_IODEV_DOUBLE), 0);
        // A duplicate name is refused with -1 whatever its type, and the first registration of "x"
        // stands.
        EXPECT_EQ(ksMakeIODev("x", KS_IODEV_INT, 0, KS_IODEV_DOUBLE), -1);
        // An unknown prop is accepted with a warning and treated as the default, auto.
        EXPECT_EQ(ksMakeIODev("odd", KS_IODEV_INT, 0, 7), 0);
    });
    EXPECT_EQ(out, warn("ksIOMAPAutoBuf: Bad number of buffers: 0. Using 1") +
                       warn("ksIOMAPAutoBuf: Bad number of buffers: 4. Using 1") +
                       warn("ksMakeIODev: Duplicate device Name: x") + warn("ksMakeIODev: Bad prop. Using Default"));
    EXPECT_EQ(map_->getAutoBufCount(), 2);
    // Before configure, the type lookup gives 0 rather than the registered type.
    EXPECT_EQ(ksGetIODevType("x"), 0) << "not configured yet";
    ASSERT_EQ(map_->configure(), 0);
    EXPECT_EQ(ksGetIODevType("x"), KS_IODEV_USER);
    // "odd" became auto-buffered: two buffers.
    EXPECT_NE(ksGetIODev("odd", KS_IOBUF_SECOND), ksGetIODev("odd", KS_IOBUF_APP));
    out = captureStdout([&] {
        // Once the map is configured, both the buffer count and new devices are refused with a
        // note, and the count stays 2.
        map_->setAutoBuf(3);
        EXPECT_EQ(ksMakeIODev("late", KS_IODEV_INT, 0, KS_IODEV_AUTO), -1);
    });
    EXPECT_EQ(out, note("ksIOMapAutoBuf: IO Map already configured") + note("ksMakeIODev: IO Map already configured"));
    EXPECT_EQ(map_->getAutoBufCount(), 2);
}

// 120 devices is more than the 50 the table starts with, as PrintBody shows, so registration must
// grow the table without losing entries.
TEST_F(IOMap, ManyDevicesGrowTheTable)
{
    for (int i = 0; i < 120; i++)
        ASSERT_EQ(ksMakeIODev(("dev" + std::to_string(i)).c_str(), KS_IODEV_INT, 0, KS_IODEV_SINGLE), 0);
    ASSERT_EQ(map_->configure(), 0);
    for (int i = 0; i < 120; i++)
        *static_cast<int *>(ksGetIODev(("dev" + std::to_string(i)).c_str(), KS_IOBUF_APP)) = i;
    EXPECT_EQ(*static_cast<int *>(ksGetIODev("dev77", KS_IOBUF_APP)), 77);
    EXPECT_EQ(map_->getNumDevs(), 120);
}

TEST_F(IOMap, EmptyAndUnconfiguredMaps)
{
    std::string out = captureStdout([&] {
        // Before configure, sync and both lookups only print the not-configured note; the event
        // lookup reports under the ksGetIODev name.
        map_->sync();
        EXPECT_EQ(ksGetIODev("a", KS_IOBUF_APP), nullptr);
        EXPECT_EQ(ksGetIODevEvent("a", KS_IOBUF_APP), nullptr);
    });
    EXPECT_EQ(out, note("ksSyncIOMap: IO Map not configured") + note("ksGetIODev: IO Map not configured") +
                       note("ksGetIODev: IO Map not configured"));
    out = captureStdout([&] {
        // Configuring with no devices fails, but it leaves ready at 2. Afterwards sync is silent
        // and lookups fail as unknown names.
        EXPECT_EQ(map_->configure(), -1);
        EXPECT_EQ(map_->getReady(), 2);
        map_->sync();
        EXPECT_EQ(ksGetIODev("a", KS_IOBUF_APP), nullptr);
    });
    EXPECT_EQ(out, note("ksConfigIOMap: No devices defined: 0") + warn("ksGetIODev: Invalid name: a"));
}

TEST_F(IOMap, InvalidTypeLeavesTheMapUnconfigured)
{
    std::string out = captureStdout([&] {
        ksMakeIODev("bad", 42, 0, KS_IODEV_AUTO);
        // An invalid type makes configure fail as an internal error, and ready stays 0.
        EXPECT_EQ(map_->configure(), -1);
    });
    EXPECT_EQ(out, warn("ksMakeIODev: Invalid device type") + warn("ksConfigIOMap: Internal error"));
    EXPECT_EQ(map_->getReady(), 0);
}

TEST_F(IOMap, PrintBody)
{
    map_->setAutoBuf(2);
    ksMakeIODev("a", KS_IODEV_INT, 0, KS_IODEV_AUTO);
    map_->configure();
    // Only the trailing lines are checked, each as a prefix, because the device line ends with an
    // address that changes from run to run.
    const std::vector<std::string> got = kerntest::lines(captureStdout([&] { ksPrint(map_); }));
    // The auto buffer size of 8 is one int slot: 4 bytes of event word plus 4 bytes of data.
    const std::vector<std::string> tail = {
        "\tInitialized",         "\tState : 0x3",          "There are 1 devices with a max of 50",
        "\t   device 1: 0x",     "\tAuto Buffer Size: 8", "\tAuto Device Cnt : 1",
        "\tAuto Buffer Cnt : 2", "\tUser Data: 0x0",      "}",
        "",
    };
    ASSERT_GT(got.size(), tail.size());
    for (size_t i = 0; i < tail.size(); i++) {
        const std::string &line = got[got.size() - tail.size() + i];
        EXPECT_EQ(line.rfind(tail[i], 0), 0u) << line;
    }
}

} // namespace
