// The server's one logging function: every line goes to the system log
// (identity "tnd", facility user) and, when TND_LOG names a file, is
// appended there too with the process id, for a machine without a syslog
// daemon and for the tests. A failed read or write is named by what
// happened (sioError), never by a stale errno.
#ifndef TND_LOG_H
#define TND_LOG_H

#include <syslog.h>

// Opens the system log. Before the daemon step the lines are echoed on
// standard error as well (LOG_PID | LOG_PERROR); after it only the process
// id is added.
void tndOpenLog(int beforeDaemon);
// printf-style; "%m" is the text of errno as it was at the call.
void tndLog(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// While set, error lines also go to standard error as "ERROR tnd: text"
// (the start of the engines the command line names).
extern int tndEchoErrors;
// Verbose start-up: each "-v" counts; any count prints the INFO lines.
extern int tndVerbose;
// Writes the text (an "INFO tnd: ..." line) on standard error when verbose.
void tndInfo(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// In-process capture for tests and the fuzz harnesses: each formatted
// line goes to the hook instead of the system log and the file.
typedef void (*tndLogHookFunc)(int priority, const char *text);
void tndSetLogHook(tndLogHookFunc fn);

#endif
