/*
 * Simulates the sampler behind the SCSI pass-through. e3SimCreate registers simRun under a path.
 * Each request sent there either takes the next scripted status and host result, or goes to
 * E3Sim::execute, which works on in-memory global, preset, header and sample arrays. Every
 * request, carried out or scripted, is logged by note into the in-memory log and, when a log path
 * is set, appended to that file. setLength keeps the sample lengths and the address fields of
 * their headers in step, and kMemoryBytes bounds the frames all samples may hold together.
 */
#include "e3sim.h"

#include "e3scsi.h"
#include "scsi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSamples = 256;
constexpr int kPresets = 256;
constexpr uint32_t kMemoryBytes = 8u << 20;
// Written as the end address of a sample that has no frames.
constexpr uint32_t kNoData = 0xFFFFFFFEu;
// At most this many data-phase bytes go into one log line; a longer phase ends in " ...".
constexpr size_t kLogDataMax = 1024;

void putLE32(uint8_t *p, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Reads a big-endian 24-bit field of a command block: bytes 01 02 03 give 0x010203.
int get24(const uint8_t *p)
{
    return p[0] << 16 | p[1] << 8 | p[2];
}

} // namespace

struct E3Sim {
    std::string path, logPath;
    std::vector<std::string> log;
    std::deque<std::pair<int, int>> script;
    std::vector<uint8_t> midi;
    uint8_t global[E3_GLOBAL_LEN];
    uint8_t presets[kPresets][E3_PRESET_LEN];
    uint8_t headers[kSamples][E3_HEADER_LEN];
    std::vector<int16_t> data[kSamples];
    int mode = 0;

    // Resizes sample s to n frames, zero-filling any growth, and rewrites the little-endian start
    // address (offset 20) and end address (offset 28) of its header. Sample s starts at s ×
    // 0x100000, and the end is the address of the last frame, so sample 3 with 10 frames gives
    // 0x300000 and 0x300012; with no frames the end is kNoData.
    void setLength(int s, size_t n)
    {
        data[s].resize(n, 0);
        const uint32_t start = static_cast<uint32_t>(s) * 0x100000u;
        putLE32(headers[s] + 20, start);
        putLE32(headers[s] + 28, n ? start + 2 * static_cast<uint32_t>(n - 1) : kNoData);
    }

    uint32_t usedBytes() const
    {
        uint32_t used = 0;
        for (const auto &d : data)
            used += 2 * static_cast<uint32_t>(d.size());
        return used;
    }

    // The file is opened, appended and closed for each line, so every line reaches it even if the
    // simulator is never destroyed; a failed open only skips the file.
    void note(const plScsiRequest *r, int status)
    {
        char buf[32];
        std::string line;
        for (int k = 0; k < r->cdbLen; k++) {
            snprintf(buf, sizeof buf, k ? " %02X" : "%02X", r->cdb[k]);
            line += buf;
        }
        if (r->direction != PL_SCSI_NONE && r->dataLen > 0) {
            snprintf(buf, sizeof buf, " | %s %d:", r->direction == PL_SCSI_IN ? "in" : "out", r->dataLen);
            line += buf;
            const size_t n = static_cast<size_t>(r->dataLen) < kLogDataMax ? static_cast<size_t>(r->dataLen) : kLogDataMax;
            for (size_t k = 0; k < n; k++) {
                snprintf(buf, sizeof buf, " %02X", r->data[k]);
                line += buf;
            }
            if (n < static_cast<size_t>(r->dataLen))
                line += " ...";
        }
        snprintf(buf, sizeof buf, " | status %d", status);
        line += buf;
        log.push_back(line);
        if (!logPath.empty()) {
            int fd = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                line += '\n';
                (void)!write(fd, line.data(), line.size());
                close(fd);
            }
        }
    }

    // Carries out one command; the status byte.
    int execute(plScsiRequest *r)
    {
        const uint8_t *c = r->cdb;
        const bool in = r->direction == PL_SCSI_IN;
        const int len = r->dataLen;
        // give copies only on an IN phase and never more than the host buffer holds. take copies
        // only on an OUT phase of at least n bytes, and otherwise leaves the block unchanged
        // without an error status.
        auto give = [&](const void *src, int n) {
            if (in && r->data)
                memcpy(r->data, src, static_cast<size_t>(n < len ? n : len));
        };
        auto take = [&](void *dst, int n) {
            if (!in && r->data && len >= n)
                memcpy(dst, r->data, static_cast<size_t>(n));
        };
        // Byte 2 names the sample or preset; a block of two bytes or fewer uses index 0.
        const int s = r->cdbLen > 2 ? c[2] : 0;
        switch (c[0]) {
        case 0x00: return 0;
        case 0x12: {
            uint8_t inq[36] = {3, 0, 2, 2, 31};
            memcpy(inq + 8, "E-mu  Emulator III    ", 22);
            inq[30] = 0;
            memcpy(inq + 31, "0300", 4);
            give(inq, 36);
            return 0;
        }
        case 0xC3: mode = c[2]; return 0;
        case 0xC4: {
            // The byte count is the big-endian pair at bytes 9 and 10; a count larger than the
            // data phase is dropped, yet still answers 0.
            const int n = c[9] << 8 | c[10];
            if (r->data && n <= len)
                midi.insert(midi.end(), r->data, r->data + n);
            return 0;
        }
        case 0xD6: memcpy(presets[c[6]], presets[c[2]], E3_PRESET_LEN); return 0;
        case 0xD8: {
            // Deletes n frames at pos, clamped at the end: pos 8 and n 5 on 10 frames removes
            // frames 8 and 9. A pos past the end answers status 2.
            const size_t pos = static_cast<size_t>(get24(c + 5)), n = static_cast<size_t>(get24(c + 8));
            std::vector<int16_t> &d = data[s];
            if (pos > d.size())
                return 2;
            d.erase(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + n < d.size() ? pos + n : d.size()));
            setLength(s, d.size());
            return 0;
        }
        case 0xDC: {
            const size_t pos = static_cast<size_t>(get24(c + 5)), n = static_cast<size_t>(get24(c + 8));
            std::vector<int16_t> &d = data[s];
            // Inserts n zero frames at pos; status 2 when pos is past the end or the grown total
            // would exceed kMemoryBytes.
            if (pos > d.size() || usedBytes() + 2 * n > kMemoryBytes)
                return 2;
            d.insert(d.begin() + static_cast<long>(pos), n, 0);
            setLength(s, d.size());
            return 0;
        }
        case 0xDD: {
            const size_t n = static_cast<size_t>(get24(c + 8));
            // The sample's current frames are left out of the check because they are replaced:
            // with 6 MiB used by other samples, a new length of 1 Mi frames (2 MiB) still fits.
            if (usedBytes() - 2 * data[s].size() + 2 * n > kMemoryBytes)
                return 2;
            data[s].assign(n, 0);
            setLength(s, n);
            putLE32(headers[s] + 52, static_cast<uint32_t>(get24(c + 5)));
            return 0;
        }
        case 0xDF:
            data[s].clear();
            memset(headers[s], 0, E3_HEADER_LEN);
            setLength(s, 0);
            return 0;
        case 0xE0: give(global, E3_GLOBAL_LEN); return 0;
        case 0xE1: take(global, E3_GLOBAL_LEN); return 0;
        case 0xE2: give(presets[s], E3_PRESET_LEN); return 0;
        case 0xE3: take(presets[s], E3_PRESET_LEN); return 0;
        case 0xE8: give(headers[s], E3_HEADER_LEN); return 0;
        case 0xE9: {
            // The addresses of the data stay the sampler's own.
            uint8_t keep[12];
            // Bytes 20 to 31 hold the start and end addresses; restoring them after take means a
            // written header cannot move them.
            memcpy(keep, headers[s] + 20, 12);
            take(headers[s], E3_HEADER_LEN);
            memcpy(headers[s] + 20, keep, 12);
            return 0;
        }
        case 0xEA:
        case 0xEB: {
            const size_t first = static_cast<size_t>(get24(c + 5)), n = static_cast<size_t>(get24(c + 8));
            std::vector<int16_t> &d = data[s];
            // Frames travel as little-endian 16-bit pairs; status 2 when first + n runs past the
            // sample or the data phase is shorter than 2n bytes.
            if (first + n > d.size() || static_cast<size_t>(len) < 2 * n)
                return 2;
            for (size_t k = 0; k < n; k++) {
                if (c[0] == 0xEA) {
                    const uint16_t v = static_cast<uint16_t>(d[first + k]);
                    r->data[2 * k] = static_cast<uint8_t>(v);
                    r->data[2 * k + 1] = static_cast<uint8_t>(v >> 8);
                } else {
                    d[first + k] = static_cast<int16_t>(r->data[2 * k] | r->data[2 * k + 1] << 8);
                }
            }
            return 0;
        }
        case 0xEE: {
            uint8_t m[E3_MEMORY_LEN] = {};
            putLE32(m + 8, kMemoryBytes - usedBytes());
            putLE32(m + 12, kMemoryBytes);
            give(m, E3_MEMORY_LEN);
            return 0;
        }
        default:
            // The remaining vendor commands set up presets, layers, zones,
            // parameters and banks; the log is what they leave.
            return 0;
        }
    }
};

namespace {

// The host result is reset to OK on every attempt. A script entry is used up by exactly one
// request, which is logged with its status but not carried out. The return is always 0, so the
// caller sees failures only through status and host.
int simRun(void *ctx, plScsiRequest *r)
{
    E3Sim *sim = static_cast<E3Sim *>(ctx);
    r->host = PL_SCSI_HOST_OK;
    if (!sim->script.empty()) {
        const auto scripted = sim->script.front();
        sim->script.pop_front();
        r->status = scripted.first;
        r->host = scripted.second;
        sim->note(r, scripted.first);
        return 0;
    }
    r->status = sim->execute(r);
    sim->note(r, r->status);
    return 0;
}

} // namespace

// Every sample goes through setLength before registration, so each header already holds its start
// address and the empty end marker when the path becomes reachable.
E3Sim *e3SimCreate(const char *path, const char *logPath)
{
    E3Sim *sim = new E3Sim;
    sim->path = path;
    sim->logPath = logPath ? logPath : "";
    memset(sim->global, 0, sizeof sim->global);
    memset(sim->presets, 0, sizeof sim->presets);
    memset(sim->headers, 0, sizeof sim->headers);
    for (int s = 0; s < kSamples; s++)
        sim->setLength(s, 0);
    plScsiRegisterSim(path, simRun, sim);
    return sim;
}

void e3SimDestroy(E3Sim *sim)
{
    if (!sim)
        return;
    // Unregisters before deleting, so the pass-through no longer reaches this simulator through
    // simRun.
    plScsiUnregisterSim(sim->path.c_str());
    delete sim;
}

void e3SimScript(E3Sim *sim, int status, int host)
{
    sim->script.push_back({status, host});
}

const std::vector<std::string> &e3SimLog(const E3Sim *sim) { return sim->log; }
void e3SimClearLog(E3Sim *sim) { sim->log.clear(); }
const std::vector<uint8_t> &e3SimMidi(const E3Sim *sim) { return sim->midi; }
// Sample indexes are masked to 0–255, so 257 reads sample 1.
const uint8_t *e3SimSampleHeader(const E3Sim *sim, int sample) { return sim->headers[sample & 0xff]; }
std::vector<int16_t> e3SimSampleData(const E3Sim *sim, int sample) { return sim->data[sample & 0xff]; }
const uint8_t *e3SimGlobal(const E3Sim *sim) { return sim->global; }
int e3SimMode(const E3Sim *sim) { return sim->mode; }

// Splits TND_SCSI_SIM at colons and skips empty pieces: "a::b:" creates samplers at a and b that
// log to a.log and b.log, and returns 2. An unset or empty variable returns 0.
int e3SimRegisterFromEnv(void)
{
    const char *env = getenv("TND_SCSI_SIM");
    if (!env || !*env)
        return 0;
    std::string all = env;
    int n = 0;
    size_t at = 0;
    while (at <= all.size()) {
        size_t colon = all.find(':', at);
        std::string p = all.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!p.empty()) {
            // Lives for the life of the process, like a device would.
            e3SimCreate(p.c_str(), (p + ".log").c_str());
            n++;
        }
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    return n;
}
