// The toolkit's message channel: one formatted record per call, handed to
// a per-process handler that filters by level and prints a prefixed line.
// Text past 4096 bytes is cut.
#ifndef PF_NOTIFY_H
#define PF_NOTIFY_H

// Severities.
enum {
    PFNFY_ALWAYS = 0,
    PFNFY_FATAL = 1,
    PFNFY_WARN = 2,
    PFNFY_NOTICE = 3,
    PFNFY_INFO = 4,
    PFNFY_DEBUG = 5,
    PFNFY_FP_DEBUG = 6
};

// Codes: what kind of problem.
enum {
    PFNFY_NOCLASS = -1,
    PFNFY_UNKNOWN = 0,
    PFNFY_USAGE = 1,
    PFNFY_RESOURCE = 2,
    PFNFY_SYSERR = 3,
    PFNFY_ASSERT = 4,
    PFNFY_PRINT = 5,
    PFNFY_INTERNAL = 6,
    PFNFY_FP_OVERFLOW = 7,
    PFNFY_FP_DIVZERO = 8,
    PFNFY_FP_INVALID = 9,
    PFNFY_FP_UNDERFLOW = 10
};

struct pfNotifyData {
    int severity;
    int code;
    char *message; // valid only during the handler call
};

typedef void (*pfNotifyFuncType)(pfNotifyData *);

void pfNotify(int severity, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void pfNotifyLevel(int level);
int pfGetNotifyLevel(void);
void pfNotifyHandler(pfNotifyFuncType handler);
pfNotifyFuncType pfGetNotifyHandler(void);
void pfDefaultNotifyHandler(pfNotifyData *data);

#endif
