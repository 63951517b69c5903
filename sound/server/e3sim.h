// A simulated E-mu Emulator III on the SCSI pass-through: it answers the
// commands the E3 engine sends, keeps samples, presets and the global
// block, logs every command block and data phase, and can be scripted
// with statuses and host results. Registered under a path (TND_SCSI_SIM in
// the daemon), it counts as a SCSI generic node there.
#ifndef TND_E3SIM_H
#define TND_E3SIM_H

#include <cstdint>
#include <string>
#include <vector>

struct E3Sim;

// Registers a simulated sampler at `path`; its log lines are also
// appended to `logPath` when that is not null.
E3Sim *e3SimCreate(const char *path, const char *logPath);
void e3SimDestroy(E3Sim *sim);
// The next command (attempt) gets this status byte and host result
// instead of being carried out; queued in order.
void e3SimScript(E3Sim *sim, int status, int host);
const std::vector<std::string> &e3SimLog(const E3Sim *sim);
void e3SimClearLog(E3Sim *sim);
// Every MIDI byte the sampler received, in order.
const std::vector<uint8_t> &e3SimMidi(const E3Sim *sim);
const uint8_t *e3SimSampleHeader(const E3Sim *sim, int sample);
std::vector<int16_t> e3SimSampleData(const E3Sim *sim, int sample);
const uint8_t *e3SimGlobal(const E3Sim *sim);
int e3SimMode(const E3Sim *sim);

// Registers one simulated sampler for each path of TND_SCSI_SIM
// (PATH[:PATH...]), each logging to PATH.log. Returns how many.
int e3SimRegisterFromEnv(void);

#endif
