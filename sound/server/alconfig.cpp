/*
 * Reads the AL engine's settings from a text file into ALOptions. Each setting is a key and a
 * value ended by ';', with anything after '#' ignored; unknown keys and lines without ';' are
 * skipped. A value outside its allowed range ends the read with a log line and -1, and once the
 * file is read all five keys must have appeared, or the missing ones are logged and -1 returned.
 * Values already stored stay in opt in either case.
 */
#include "alengine.h"

#include "tndlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Indices match kKeys, and have[] is indexed by the same values.
enum { K_SRATE, K_NVOICES, K_NWAVES, K_NSAMPLES, K_NOUTPUTS, K_COUNT };
const char *const kKeys[K_COUNT] = {"srate", "nvoices", "nwaves", "nsamples", "noutputs"};

// Only the listed rates pass: 44100 is accepted, 44000 is not.
bool validRate(int r)
{
    static const int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (int k : kRates)
        if (r == k)
            return true;
    return false;
}

// Leading decimal digits (with a sign), as atoi reads them; out-of-range
// values saturate instead of overflowing.
int readInt(const char *s)
{
    // Example: "48000x" reads 48000, "abc" reads 0, which every key's range rejects, and
    // "99999999999" saturates to 2147483647.
    long long v = strtoll(s, nullptr, 10);
    if (v > 2147483647LL)
        return 2147483647;
    if (v < -2147483647LL - 1)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

} // namespace

int readALConfig(const char *path, ALOptions *opt)
{
    FILE *f = path ? fopen(path, "r") : nullptr;
    if (!f) {
        tndLog(LOG_ERR, "failed to open AL config file %s", path ? path : "(none)");
        return -1;
    }
    bool have[K_COUNT] = {};
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (char *hash = strchr(line, '#'))
            *hash = '\0';
        // Text after ';' is dropped, and a line with no ';' is not a setting. Example: "nvoices
        // 32; x" yields key nvoices and value 32.
        char *semi = strchr(line, ';');
        if (!semi)
            continue;
        *semi = '\0';
        char key[256], value[256];
        if (sscanf(line, "%255s %255s", key, value) != 2)
            continue;
        int k = 0;
        while (k < K_COUNT && strcmp(key, kKeys[k]) != 0)
            k++;
        if (k == K_COUNT)
            continue;
        const int v = readInt(value);
        const char *bad = nullptr;
        switch (k) {
        case K_SRATE:
            if (!validRate(v))
                bad = "invalid sample rate %d specified in AL config file %s";
            else
                opt->srate = v;
            break;
        case K_NVOICES:
            if (v <= 0 || v > AL_MAX_VOICES)
                bad = "invalid number of voices (%d) specified in AL config file %s";
            else
                opt->nvoices = v;
            break;
        case K_NWAVES:
            if (v <= 0 || v > AL_MAX_WAVES)
                bad = "invalid number of waves (%d) specified in AL config file %s";
            else
                opt->nwaves = v;
            break;
        case K_NSAMPLES:
            if (v <= 0 || v > AL_MAX_SAMPLES)
                bad = "invalid number of waves samples (%d) specified in AL config file %s";
            else
                opt->nsamples = v;
            break;
        case K_NOUTPUTS:
            if (v != 2 && v != 4)
                bad = "invalid number of outputs (%d) specified in AL config file %s";
            else
                opt->noutputs = v;
            break;
        }
        if (bad) {
            tndLog(LOG_ERR, bad, v, path);
            fclose(f);
            return -1;
        }
        // A repeated key simply stores its later value.
        have[k] = true;
    }
    fclose(f);
    std::string missing;
    // Example: with srate and nwaves absent, the log lists "srate, nwaves".
    for (int k = 0; k < K_COUNT; k++)
        if (!have[k])
            missing += (missing.empty() ? "" : ", ") + std::string(kKeys[k]);
    if (!missing.empty()) {
        tndLog(LOG_ERR, "all parameters not specified in AL config file %s, missing are: %s", path,
               missing.c_str());
        return -1;
    }
    return 0;
}
