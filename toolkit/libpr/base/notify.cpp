/*
 * Formats each message into one record and hands it to a replaceable handler; the default handler
 * filters by a process-wide level, prints a prefixed line to stderr and exits on fatal records.
 * The level starts at -1. The first setting, explicit or the default 3 taken on first use, reads
 * PFNFYLEVEL, and that value then wins over every later call.
 */
#include "notify.h"

#include "arenas.h"
#include "fpconfig.h"
#include "lock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

plLock *NotifyLock;

namespace {
int level = -1;
pfNotifyFuncType handler = pfDefaultNotifyHandler;
bool envLooked;
bool envSet;

const char *const severityWords[] = {"Print", "Fatal", "Warning", "Notice",
                                     "Info", "Debug", "FP Debug"};
const char *const codeWords[] = {"/Unknown", "/Usage", "/Resource", "/SysErr",
                                 "/Assert", "", "/Internal", "/FP Overflow",
                                 "/FP Divide by 0", "/FP Invalid", "/FP Underflow"};

// Severities outside 0 to 6 print as "Unknown" instead of indexing past the table.
const char *severityWord(int s)
{
    return (s >= 0 && s <= 6) ? severityWords[s] : "Unknown";
}
} // namespace

// A process died holding a shared lock: what it protected may be half
// changed, so this process cannot go on either. Say so through the
// notification channel rather than wait for ever.
void _pfDeadLockHolder(plLock *lock, pid_t holder)
{
    // A second dead holder met while this one is being reported, such as while printing the
    // report, would recurse through pfNotify. So the nested call writes straight to stderr and
    // leaves.
    static thread_local bool reporting;
    if (reporting) {
        fprintf(stderr, "PF Fatal: shared lock 0x%lx is held by process %d, which has died\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(lock)), static_cast<int>(holder));
        _exit(1);
    }
    reporting = true;
    // The notification lock only keeps lines whole; free it to report.
    if (lock == NotifyLock)
        plLockRelease(NotifyLock);
    pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "Shared lock 0x%lx is held by process %d, which has died",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(lock)), static_cast<int>(holder));
    reporting = false;
}

void pfNotify(int severity, int code, const char *format, ...)
{
    if (level < 0)
        pfNotifyLevel(3);
    char text[4096];
    text[0] = '\0';
    if (format) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    }
    pfNotifyData data{severity, code, text};
    if (handler)
        handler(&data);
}

void pfNotifyLevel(int newLevel)
{
    if (envSet)
        return;
    if (!envLooked) {
        envLooked = true;
        if (const char *env = getenv("PFNFYLEVEL")) {
            newLevel = static_cast<int>(strtol(env, nullptr, 0));
            envSet = true;
        }
    }
    if (newLevel < 1)
        newLevel = 1;
    if (newLevel > 6)
        newLevel = 6;
    int old = level;
    // Trapping changes only on entering or leaving level 6, so repeated calls at one level leave
    // the floating-point setup alone. The first call compares against -1.
    if (newLevel == 6 && old != 6)
        pfFPConfig(PFFP_TRAP_FPES, 1.0f);
    else if (old == 6 && newLevel != 6)
        pfFPConfig(PFFP_TRAP_FPES, 0.0f);
    level = newLevel;
    // The level is already set here, so this pfNotify does not call pfNotifyLevel again. The
    // notice shows only at level 3 or above.
    if (envSet)
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "level %s (%d) set by environment variable PFNFYLEVEL",
                 severityWord(level), level);
}

int pfGetNotifyLevel(void)
{
    if (level < 0)
        pfNotifyLevel(3);
    return level;
}

void pfNotifyHandler(pfNotifyFuncType h)
{
    handler = h;
}

pfNotifyFuncType pfGetNotifyHandler(void)
{
    return handler;
}

void pfDefaultNotifyHandler(pfNotifyData *data)
{
    // errno is read before anything here can change it, so the prefix shows the caller's error. It
    // is cleared at the end even for filtered records, so a later message does not report a stale
    // error.
    int err = errno;
    if (data->severity <= pfGetNotifyLevel()) {
        if (NotifyLock)
            _pfSetLock(NotifyLock);
        char prefix[64];
        if (data->code == -1) {
            snprintf(prefix, sizeof prefix, "PF");
        } else {
            // Codes 1 to 10 index the table, others print as /Unknown, and PFNFY_PRINT adds
            // nothing. Example: severity 2, code 3, errno 2 gives "PF Warning/SysErr(2):", padded
            // to 31 columns.
            const char *cw = (data->code >= 1 && data->code <= 10) ? codeWords[data->code] : codeWords[0];
            if (err)
                snprintf(prefix, sizeof prefix, "PF %s%s(%d):", severityWord(data->severity), cw, err);
            else
                snprintf(prefix, sizeof prefix, "PF %s%s:", severityWord(data->severity), cw);
        }
        const char *msg = data->message ? data->message : "";
        size_t n = 0;
        while (msg[n])
            n++;
        fprintf(stderr, "%-*s%s%s", 31, prefix, msg, (n && msg[n - 1] == '\n') ? "" : "\n");
        fflush(stderr);
        if (NotifyLock)
            plLockRelease(NotifyLock);
        if (data->severity == PFNFY_FATAL)
            exit(-1);
    }
    errno = 0;
}
