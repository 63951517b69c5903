// Messages of the DIS library: one level switch, five message functions and
// one writer that every message and dump goes through, so tests can collect
// the text. Fatal functions exit with status 255; nothing exits for a PDU.
#ifndef DT_NOTIFY_H
#define DT_NOTIFY_H

#include <cstddef>

// Fatal at 0 and above, warnings at 1 and above, information at 2 and above.
extern int DtNotifyLevel;
extern int DtNetDebugOn;
extern int DtSmoothDebugOn;
extern int DtSmoothZDebugOn;
extern int DtOutboundThresholdDebugOn;

// Where text goes: 1 standard output, 2 standard error.
enum DtStream { DtStdout = 1, DtStderr = 2 };
typedef void (*DtWriterFcn)(int stream, const char *text, size_t n);
// Installs a writer and returns the one it replaces; null puts back the
// default, which writes to the standard streams.
DtWriterFcn DtSetWriter(DtWriterFcn writer);
void DtPrintf(int stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

void DtFatalError(const char *format, ...) __attribute__((format(printf, 1, 2), noreturn));
void DtFatalPerror(const char *format, ...) __attribute__((format(printf, 1, 2), noreturn));
void DtWarnPerror(const char *format, ...) __attribute__((format(printf, 1, 2)));
void DtWarn(const char *format, ...) __attribute__((format(printf, 1, 2)));
void DtInfo(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Ends the process with exit status -1 (255 to the parent).
void DtAbort() __attribute__((noreturn));

#endif
