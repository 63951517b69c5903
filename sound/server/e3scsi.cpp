/*
 * Wraps a SCSI passthrough library in a context that holds the command block, data buffer, sense
 * buffer and a four-byte tag that marks it as live. run copies a command into the context and
 * runRequest sends it, retrying on busy, transient and check-condition results; each later request
 * overwrites the previous one. Sampler commands are 12-byte blocks holding the opcode, a zero byte
 * and ten argument bytes, with sample positions and counts as 24-bit big-endian fields. Waits go
 * through a sleep hook that callers can replace.
 */
#include "e3scsi.h"

#include <cstring>
#include <ctime>
#include <new>

namespace {

// Copied into each new context and cleared by closeScsiContext just before it frees the context.
const char kCheck[4] = {'D', 'S', 'P', 'M'};

// Ticks are hundredths of a second, so 25 waits 0.25 s. nanosleep writes the time remaining back
// into ts, so an interrupted sleep resumes for only the rest.
void sleepTicks(int ticks)
{
    struct timespec ts = {ticks / 100, (ticks % 100) * 10000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// Hook used for every wait here and by e3SleepTicks; e3SetSleep replaces it.
void (*gSleep)(int) = sleepTicks;

// The Linux host result on the driver codes the retry rules know: a
// device that never answers the selection, a busy bus, a transient fault
// worth trying again at once, anything else a failure.
int driverCode(const plScsiRequest &r)
{
    switch (r.host) {
    case PL_SCSI_HOST_OK: return E3_DRV_OK;
    case PL_SCSI_HOST_NO_CONNECT:
    case PL_SCSI_HOST_TIME_OUT: return E3_DRV_NO_SELECT;
    case PL_SCSI_HOST_BUS_BUSY: return E3_DRV_BUS_BUSY;
    case PL_SCSI_HOST_RESET:
    case PL_SCSI_HOST_SOFT_ERROR:
    case 0x0c: // immediate retry
    case 0x0d: // requeue
        return E3_DRV_RETRY_NOW;
    default: return E3_DRV_FAIL;
    }
}

// Big-endian, 24 bits: 0x012345 is stored as 01 23 45, and higher bits are dropped.
void put24(uint8_t *p, int v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

// Fills the request: command block, flags (default | direction), data.
int run(E3Context *ctx, const uint8_t *cdb, int cdbLen, int dir, const void *data, int len)
{
    if (validContext(ctx) < 0)
        return -1;
    memcpy(ctx->cdb, cdb, static_cast<size_t>(cdbLen));
    ctx->cdbLen = cdbLen;
    ctx->timeoutMs = E3_TIMEOUT_MS;
    ctx->flags = E3_FLAGS_DEFAULT | dir;
    ctx->data = static_cast<uint8_t *>(const_cast<void *>(data));
    ctx->dataLen = len;
    return runRequest(ctx);
}

// Returns 0 for any status runRequest accepts, so status 16 counts as success as well as 0.
int vendor(E3Context *ctx, int op, const uint8_t args[10], int dir = E3_WRITE, const void *data = nullptr,
           int len = 0)
{
    uint8_t cdb[12] = {static_cast<uint8_t>(op), 0};
    memcpy(cdb + 2, args, 10);
    return run(ctx, cdb, 12, dir, data, len) < 0 ? -1 : 0;
}

int vendor0(E3Context *ctx, int op, int dir = E3_WRITE, void *data = nullptr, int len = 0)
{
    const uint8_t z[10] = {};
    return vendor(ctx, op, z, dir, data, len);
}

int vendor1(E3Context *ctx, int op, int a, int dir = E3_WRITE, void *data = nullptr, int len = 0)
{
    uint8_t args[10] = {static_cast<uint8_t>(a)};
    return vendor(ctx, op, args, dir, data, len);
}

// Argument layout: sample, b, a zero, three bytes of first, three bytes of count, a zero. first 8
// and count 100 give 00 00 08 and 00 00 64.
int sampleRange(E3Context *ctx, int op, int sample, int b, int first, int count, int dir, const void *data,
                int len)
{
    uint8_t args[10] = {static_cast<uint8_t>(sample), static_cast<uint8_t>(b), 0};
    put24(args + 3, first);
    put24(args + 6, count);
    return vendor(ctx, op, args, dir, data, len);
}

} // namespace

// A null function restores the default sleep.
void e3SetSleep(void (*fn)(int))
{
    gSleep = fn ? fn : sleepTicks;
}

void e3SleepTicks(int ticks)
{
    gSleep(ticks);
}

// If allocating the context fails, the device is closed again so nothing is left open.
E3Context *openScsiContext(const char *path)
{
    plScsiDevice *dev = plScsiOpen(path, 1);
    if (!dev)
        return nullptr;
    E3Context *ctx = new (std::nothrow) E3Context;
    if (!ctx) {
        plScsiClose(dev);
        return nullptr;
    }
    memset(ctx, 0, sizeof *ctx);
    ctx->dev = dev;
    ctx->timeoutMs = E3_TIMEOUT_MS;
    ctx->senseLen = E3_SENSE_LEN;
    ctx->flags = E3_FLAGS_DEFAULT;
    memcpy(ctx->check, kCheck, 4);
    return ctx;
}

int validContext(E3Context *ctx)
{
    return ctx && memcmp(ctx->check, kCheck, 4) == 0 ? 0 : -1;
}

// The tag is cleared before the context is freed, and an invalid context is left alone with -1.
int closeScsiContext(E3Context *ctx)
{
    if (validContext(ctx) < 0)
        return -1;
    plScsiClose(ctx->dev);
    memset(ctx->check, 0, 4);
    delete ctx;
    return 0;
}

// Makes up to 9 attempts. A failing library call ends at once with E3_DRV_CALL_FAILED. Any non-OK
// host result sets status to 0xff. Transient host codes retry without a wait; SCSI status 2 (check
// condition) waits 26 ticks, 8 (busy) 101 ticks and 24 (reservation conflict) 1 tick before
// retrying. An unanswered selection is retried only when the opcode is not 0, so test unit ready
// fails on its first attempt.
int runRequest(E3Context *ctx)
{
    if (validContext(ctx) < 0)
        return -1;
    const int dir = ctx->dataLen <= 0 ? PL_SCSI_NONE : (ctx->flags & E3_READ) ? PL_SCSI_IN : PL_SCSI_OUT;
    for (int attempt = 0; attempt < 9; attempt++) {
        plScsiRequest r;
        memset(&r, 0, sizeof r);
        r.cdb = ctx->cdb;
        r.cdbLen = ctx->cdbLen;
        r.direction = dir;
        r.data = ctx->data;
        r.dataLen = ctx->dataLen > 0 ? ctx->dataLen : 0;
        r.timeoutMs = ctx->timeoutMs;
        r.sense = ctx->sense;
        r.senseLen = ctx->senseLen;
        if (plScsiRun(ctx->dev, &r) < 0) {
            ctx->driver = E3_DRV_CALL_FAILED;
            return -1;
        }
        ctx->driver = driverCode(r);
        ctx->status = ctx->driver == E3_DRV_OK ? r.status : 0xff;
        if (ctx->driver == E3_DRV_RETRY_NOW || ctx->driver == E3_DRV_RETRY_43)
            continue;
        switch (ctx->status) {
        case 0:
        case 16: return ctx->status;
        case 2:
            gSleep(25);
            gSleep(1);
            continue;
        case 8:
            gSleep(100);
            gSleep(1);
            continue;
        case 24:
            gSleep(1);
            continue;
        case 0xff:
            if (ctx->driver == E3_DRV_BUS_BUSY || ctx->driver == E3_DRV_RETRY_32)
                continue;
            if (ctx->driver == E3_DRV_NO_SELECT && ctx->cdb[0] != 0)
                continue;
            return -1;
        default: return -1;
        }
    }
    return -1;
}

int testUnitReady(E3Context *ctx)
{
    const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
    // A failed request is reported as 8, the busy status, which keeps busyWait polling.
    int r = run(ctx, cdb, 6, E3_READ_SENSE, nullptr, 0);
    return r < 0 ? 8 : r;
}

int inquiry(E3Context *ctx, uint8_t *buf, int n)
{
    // The allocation length is a single byte, so n cannot exceed 255.
    const uint8_t cdb[6] = {0x12, 0, 0, 0, static_cast<uint8_t>(n), 0};
    return run(ctx, cdb, 6, E3_READ, buf, n);
}

int e3SetMidiMode(E3Context *ctx, int mode) { return vendor1(ctx, 0xC3, mode); }

int e3SendMidi(E3Context *ctx, const uint8_t *bytes, int n)
{
    // The byte count occupies argument bytes 7 and 8, big-endian, so n may reach 65535: 300 is
    // sent as 01 2C.
    uint8_t args[10] = {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0};
    return vendor(ctx, 0xC4, args, E3_WRITE, bytes, n);
}

// Disk goes in argument byte 0 and bank in byte 1, the same layout as e3SaveBankCmd.
int e3LoadBankCmd(E3Context *ctx, int disk, int bank)
{
    uint8_t args[10] = {static_cast<uint8_t>(disk), static_cast<uint8_t>(bank)};
    return vendor(ctx, 0xD0, args);
}

int e3SaveBankCmd(E3Context *ctx, int disk, int bank)
{
    uint8_t args[10] = {static_cast<uint8_t>(disk), static_cast<uint8_t>(bank)};
    return vendor(ctx, 0xD1, args);
}

int e3CmdD3(E3Context *ctx) { return vendor0(ctx, 0xD3); }
int e3CmdD5(E3Context *ctx, int preset) { return vendor1(ctx, 0xD5, preset); }

// Source is argument byte 0 and destination argument byte 4.
int e3CmdD6(E3Context *ctx, int source, int dest)
{
    uint8_t args[10] = {static_cast<uint8_t>(source), 0, 0, 0, static_cast<uint8_t>(dest)};
    return vendor(ctx, 0xD6, args);
}

int e3CmdD7(E3Context *ctx, int preset, int b)
{
    uint8_t args[10] = {static_cast<uint8_t>(preset), static_cast<uint8_t>(b)};
    return vendor(ctx, 0xD7, args);
}

int e3CmdD8(E3Context *ctx, int sample, int position, int count)
{
    return sampleRange(ctx, 0xD8, sample, 0, position, count, E3_WRITE, nullptr, 0);
}

int e3CmdD9(E3Context *ctx, int a, int b, int c, int d, int e, int f)
{
    uint8_t args[10] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                        static_cast<uint8_t>(d), static_cast<uint8_t>(e), static_cast<uint8_t>(f)};
    return vendor(ctx, 0xD9, args);
}

int e3CmdDA(E3Context *ctx, int a, int b, int c, int d, int e, int f, int g)
{
    uint8_t args[10] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                        static_cast<uint8_t>(d), static_cast<uint8_t>(e), static_cast<uint8_t>(f),
                        static_cast<uint8_t>(g)};
    return vendor(ctx, 0xDA, args);
}

int e3CmdDC(E3Context *ctx, int sample, int position, int count)
{
    return sampleRange(ctx, 0xDC, sample, 0, position, count, E3_WRITE, nullptr, 0);
}

int e3CmdDD(E3Context *ctx, int sample, int rate, int length)
{
    return sampleRange(ctx, 0xDD, sample, 1, rate, length, E3_WRITE, nullptr, 0);
}

int e3CmdDF(E3Context *ctx, int sample) { return vendor1(ctx, 0xDF, sample); }

int e3ReadGlobal(E3Context *ctx, uint8_t *buf) { return vendor0(ctx, 0xE0, E3_READ, buf, E3_GLOBAL_LEN); }

int e3WriteGlobal(E3Context *ctx, const uint8_t *buf)
{
    return vendor0(ctx, 0xE1, E3_WRITE, const_cast<uint8_t *>(buf), E3_GLOBAL_LEN);
}

int e3ReadPreset(E3Context *ctx, int preset, uint8_t *buf)
{
    return vendor1(ctx, 0xE2, preset, E3_READ, buf, E3_PRESET_LEN);
}

int e3WritePreset(E3Context *ctx, int preset, const uint8_t *buf)
{
    return vendor1(ctx, 0xE3, preset, E3_WRITE, const_cast<uint8_t *>(buf), E3_PRESET_LEN);
}

// Bit offset and bit count are each sent big-endian in two argument bytes, and the data length
// rounds the bit count up to whole bytes: 8 bits send 1 byte, 9 or 16 send 2.
int e3WriteParam(E3Context *ctx, int preset, int layer, int c, int d, int bitOffset, int bitCount,
                 const uint8_t *bytes)
{
    uint8_t args[10] = {static_cast<uint8_t>(preset),        static_cast<uint8_t>(layer),
                        static_cast<uint8_t>(c),             static_cast<uint8_t>(d),
                        0,                                   static_cast<uint8_t>(bitOffset >> 8),
                        static_cast<uint8_t>(bitOffset),     static_cast<uint8_t>(bitCount >> 8),
                        static_cast<uint8_t>(bitCount),      0};
    const int len = (bitCount - 1) / 8 + 1;
    return vendor(ctx, 0xE7, args, E3_WRITE, bytes, len);
}

int e3ReadSampleHeader(E3Context *ctx, int sample, uint8_t *buf)
{
    return vendor1(ctx, 0xE8, sample, E3_READ, buf, E3_HEADER_LEN);
}

int e3WriteSampleHeader(E3Context *ctx, int sample, const uint8_t *buf)
{
    return vendor1(ctx, 0xE9, sample, E3_WRITE, const_cast<uint8_t *>(buf), E3_HEADER_LEN);
}

// count is in 16-bit samples, so 2 * count bytes are transferred; b is 1 here and for writes, 0
// for the D8 and DC commands.
int e3ReadSamples(E3Context *ctx, int sample, int first, int count, uint8_t *buf)
{
    return sampleRange(ctx, 0xEA, sample, 1, first, count, E3_READ, buf, 2 * count);
}

int e3WriteSamples(E3Context *ctx, int sample, int first, int count, const uint8_t *buf)
{
    return sampleRange(ctx, 0xEB, sample, 1, first, count, E3_WRITE, buf, 2 * count);
}

int e3ReadMemory(E3Context *ctx, uint8_t *buf) { return vendor0(ctx, 0xEE, E3_READ, buf, E3_MEMORY_LEN); }

// A standalone inquiry with no context and no retries, using a 1-second timeout. buf is zeroed
// first, so a short transfer leaves zeros. Returns the SCSI status, 0xff for a host error and -1
// when the open or the call fails.
int inquData(const char *path, uint8_t *buf)
{
    plScsiDevice *dev = plScsiOpen(path, 0);
    if (!dev)
        return -1;
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t sense[E3_SENSE_LEN];
    plScsiRequest r;
    memset(&r, 0, sizeof r);
    r.cdb = cdb;
    r.cdbLen = 6;
    r.direction = PL_SCSI_IN;
    r.data = buf;
    r.dataLen = 36;
    r.timeoutMs = 1000;
    r.sense = sense;
    r.senseLen = sizeof sense;
    memset(buf, 0, 36);
    int rc = plScsiRun(dev, &r);
    plScsiClose(dev);
    if (rc < 0)
        return -1;
    return r.host == PL_SCSI_HOST_OK ? r.status : 0xff;
}

bool e3IsSampler(const uint8_t *inq)
{
    // Matches the 22 bytes from offset 8, which span the vendor field and most of the product
    // field of standard inquiry data, and requires byte 30 to be zero.
    return memcmp(inq + 8, "E-mu  Emulator III    ", 22) == 0 && inq[30] == 0;
}
