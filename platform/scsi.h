// SCSI pass-through: one call per request (command block, direction, data,
// time-out) returning the device's status byte and the host's result.
// Real devices go through SG_IO on the generic nodes (/dev/sg*); simulated
// devices registered under a path answer in-process and count as generic
// nodes wherever a path is tested or its folder listed.
#ifndef PL_SCSI_H
#define PL_SCSI_H

#include <cstdint>

enum {
    PL_SCSI_NONE = 0, // no data phase
    PL_SCSI_IN = 1,   // device to host
    PL_SCSI_OUT = 2,  // host to device
};

// Host results (the Linux host byte).
enum {
    PL_SCSI_HOST_OK = 0x00,
    PL_SCSI_HOST_NO_CONNECT = 0x01, // the device did not answer the selection
    PL_SCSI_HOST_BUS_BUSY = 0x02,
    PL_SCSI_HOST_TIME_OUT = 0x03,
    PL_SCSI_HOST_RESET = 0x08,
    PL_SCSI_HOST_SOFT_ERROR = 0x0b,
};

struct plScsiRequest {
    const uint8_t *cdb;
    int cdbLen;
    int direction;
    uint8_t *data;
    int dataLen;
    int timeoutMs;
    uint8_t *sense; // may be null
    int senseLen;
    // Results: status byte (valid when host is OK), host and driver
    // results, bytes not transferred.
    int status;
    int host;
    int driver;
    int resid;
};

struct plScsiDevice;

// Opens a generic node or a simulated device read-write; `exclusive` keeps
// every other opener off it while open. Null on failure (errno set).
plScsiDevice *plScsiOpen(const char *path, int exclusive);
// Runs one request. 0 when it reached the transport (results filled),
// -1 when the call itself failed (errno set).
int plScsiRun(plScsiDevice *dev, plScsiRequest *req);
void plScsiClose(plScsiDevice *dev);

// 1 for a SCSI generic node or a registered simulated device.
int plScsiIsGenericNode(const char *path);
// 1 for a character device or a registered simulated device.
int plScsiIsCharDevice(const char *path);
// Calls fn for each entry of the folder (as readdir gives them, "." and
// ".." included), then for each simulated device registered in it that the
// folder does not hold. -1 when the folder cannot be opened.
int plScsiListDir(const char *dir, void (*fn)(const char *name, void *ctx), void *ctx);

// A simulated device: `run` fills the request's results as a device would
// and returns 0, or -1 to fail the call.
typedef int (*plScsiSimFunc)(void *ctx, plScsiRequest *req);
int plScsiRegisterSim(const char *path, plScsiSimFunc run, void *ctx);
void plScsiUnregisterSim(const char *path);

#endif
