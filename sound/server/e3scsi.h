// The E-mu Emulator III sampler over the SCSI pass-through: the request
// context, the retrying runner and one call per command. Command blocks
// are big-endian; the sampler's own numbers inside its blocks are
// little-endian.
#ifndef TND_E3SCSI_H
#define TND_E3SCSI_H

#include "scsi.h"

#include <cstdint>

enum {
    E3_FLAGS_DEFAULT = 0x18000,
    E3_READ = 0x100,
    E3_WRITE = 0x200,
    E3_READ_SENSE = 0x102,
    E3_TIMEOUT_MS = 10000,
    E3_SENSE_LEN = 100,
    E3_GLOBAL_LEN = 1790,
    E3_PRESET_LEN = 53,
    E3_HEADER_LEN = 92,
    E3_MEMORY_LEN = 80,
};

// Driver codes of the retry rules.
enum {
    E3_DRV_OK = 0,
    E3_DRV_NO_SELECT = 0x31,
    E3_DRV_RETRY_32 = 0x32,
    E3_DRV_FAIL = 0x34,
    E3_DRV_RETRY_NOW = 0x36,
    E3_DRV_BUS_BUSY = 0x37,
    E3_DRV_RETRY_43 = 0x43,
    E3_DRV_CALL_FAILED = 0x47,
};

struct E3Context {
    // The request: flags (default | direction), time-out, command block,
    // data, sense, and what came back.
    int flags;
    int timeoutMs;
    uint8_t cdb[16];
    int cdbLen;
    uint8_t *data;
    int dataLen;
    uint8_t sense[E3_SENSE_LEN];
    int senseLen;
    int status;
    int driver;
    char check[4]; // "DSPM" while open
    plScsiDevice *dev;
};

E3Context *openScsiContext(const char *path);
int closeScsiContext(E3Context *ctx);
int validContext(E3Context *ctx);
// Runs the prepared request, retrying as the sampler needs: the status
// byte (0 or 16), or -1.
int runRequest(E3Context *ctx);
// The sleep of the retry rules, in clock ticks of 10 ms (tests inject
// their own).
void e3SetSleep(void (*fn)(int ticks));
void e3SleepTicks(int ticks);

int testUnitReady(E3Context *ctx);
int inquiry(E3Context *ctx, uint8_t *buf, int n);
int e3SetMidiMode(E3Context *ctx, int mode);
int e3SendMidi(E3Context *ctx, const uint8_t *bytes, int n);
int e3LoadBankCmd(E3Context *ctx, int disk, int bank);
int e3SaveBankCmd(E3Context *ctx, int disk, int bank);
int e3CmdD3(E3Context *ctx);
int e3CmdD5(E3Context *ctx, int preset);
int e3CmdD6(E3Context *ctx, int source, int dest);
int e3CmdD7(E3Context *ctx, int preset, int b);
int e3CmdD8(E3Context *ctx, int sample, int position, int count);
int e3CmdD9(E3Context *ctx, int a, int b, int c, int d, int e, int f);
int e3CmdDA(E3Context *ctx, int a, int b, int c, int d, int e, int f, int g);
int e3CmdDC(E3Context *ctx, int sample, int position, int count);
int e3CmdDD(E3Context *ctx, int sample, int rate, int length);
int e3CmdDF(E3Context *ctx, int sample);
int e3ReadGlobal(E3Context *ctx, uint8_t *buf);
int e3WriteGlobal(E3Context *ctx, const uint8_t *buf);
int e3ReadPreset(E3Context *ctx, int preset, uint8_t *buf);
int e3WritePreset(E3Context *ctx, int preset, const uint8_t *buf);
int e3WriteParam(E3Context *ctx, int preset, int layer, int c, int d, int bitOffset, int bitCount,
                 const uint8_t *bytes);
int e3ReadSampleHeader(E3Context *ctx, int sample, uint8_t *buf);
int e3WriteSampleHeader(E3Context *ctx, int sample, const uint8_t *buf);
int e3ReadSamples(E3Context *ctx, int sample, int first, int count, uint8_t *buf);
int e3WriteSamples(E3Context *ctx, int sample, int first, int count, const uint8_t *buf);
int e3ReadMemory(E3Context *ctx, uint8_t *buf);

// Stand-alone INQUIRY of 36 bytes (the daemon's scan): the status byte,
// or -1.
int inquData(const char *path, uint8_t *buf);
// INQUIRY data of a sampler: "E-mu  Emulator III    " from byte 8, then a
// NUL byte.
bool e3IsSampler(const uint8_t *inq);

#endif
