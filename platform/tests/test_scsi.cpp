// The SCSI pass-through: simulated devices and what counts as a node.
#include "scsi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Counts the runs of the simulated device and keeps the last CDB it got, so the test can see the
// request arrived unchanged.
struct Echo {
    int calls = 0;
    std::vector<uint8_t> lastCdb;
};

// Simulated device body: for an IN transfer it fills the whole buffer with 0x5a so the caller can
// check the data came back, then reports status 0 and host OK and returns 0 for success.
int echoRun(void *ctx, plScsiRequest *r)
{
    Echo *e = static_cast<Echo *>(ctx);
    e->calls++;
    e->lastCdb.assign(r->cdb, r->cdb + r->cdbLen);
    if (r->direction == PL_SCSI_IN)
        memset(r->data, 0x5a, static_cast<size_t>(r->dataLen));
    r->status = 0;
    r->host = PL_SCSI_HOST_OK;
    return 0;
}

void collect(const char *name, void *ctx)
{
    static_cast<std::vector<std::string> *>(ctx)->push_back(name);
}

TEST(Scsi, SimulatedDevices)
{
    const char *tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the X's in place, hence the
    // writable &dir[0].
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/plscsi.XXXXXX";
    ASSERT_TRUE(mkdtemp(&dir[0]));
    const std::string file = dir + "/plain";
    // An empty regular file, which must count as neither a generic node nor a character device.
    close(open(file.c_str(), O_WRONLY | O_CREAT, 0600));
    const std::string path = dir + "/sg7";
    Echo echo;
    ASSERT_EQ(plScsiRegisterSim(path.c_str(), echoRun, &echo), 0);

    EXPECT_TRUE(plScsiIsGenericNode(path.c_str()));
    EXPECT_TRUE(plScsiIsCharDevice(path.c_str()));
    EXPECT_FALSE(plScsiIsGenericNode(file.c_str()));
    EXPECT_FALSE(plScsiIsCharDevice(file.c_str()));
    std::vector<std::string> names;
    ASSERT_EQ(plScsiListDir(dir.c_str(), collect, &names), 0);
    // Sorted so the check does not depend on the order the directory yields; the listing includes
    // . and .. too.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "plain", "sg7"}));
    EXPECT_EQ(plScsiListDir((dir + "/none").c_str(), collect, &names), -1);

    plScsiDevice *d = plScsiOpen(path.c_str(), 1);
    ASSERT_NE(d, nullptr);
    // While it is held open with a second argument of 1, the device refuses another open with 0;
    // after the close below, the same open succeeds.
    EXPECT_EQ(plScsiOpen(path.c_str(), 0), nullptr);
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 4, 0};
    uint8_t data[4] = {};
    plScsiRequest r = {};
    r.cdb = cdb;
    r.cdbLen = 6;
    r.direction = PL_SCSI_IN;
    r.data = data;
    r.dataLen = 4;
    ASSERT_EQ(plScsiRun(d, &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(data[3], 0x5a);
    EXPECT_EQ(echo.lastCdb, std::vector<uint8_t>(cdb, cdb + 6));
    plScsiClose(d);
    d = plScsiOpen(path.c_str(), 0);
    EXPECT_NE(d, nullptr);
    plScsiClose(d);

    plScsiUnregisterSim(path.c_str());
    EXPECT_FALSE(plScsiIsGenericNode(path.c_str()));
    EXPECT_EQ(plScsiOpen(path.c_str(), 0), nullptr);
    unlink(file.c_str());
    rmdir(dir.c_str());
}

TEST(Scsi, OtherDevicesAreNoGenericNodes)
{
    EXPECT_TRUE(plScsiIsCharDevice("/dev/null"));
    EXPECT_FALSE(plScsiIsGenericNode("/dev/null"));
    // The pass-through call itself fails on a device that is no node.
    plScsiDevice *d = plScsiOpen("/dev/null", 0);
    ASSERT_NE(d, nullptr);
    const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
    plScsiRequest r = {};
    r.cdb = cdb;
    r.cdbLen = 6;
    EXPECT_EQ(plScsiRun(d, &r), -1);
    plScsiClose(d);
}

} // namespace
