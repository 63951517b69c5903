// Asynchronous file access: each open pfFile has a manager thread that
// carries out the caller's queued commands in order, so the caller never
// blocks on the file; it polls the results with getStatus. A pfFile belongs
// to the process that opened it: a forked process that inherits it gets a
// warning and a refusal for everything.
#ifndef PF_FILE_H
#define PF_FILE_H

#include "memory.h"

#include <cstdint>
#include <sys/types.h>

class pfFile : public pfObject {
public:
    static constexpr int RingSize = 32;

    // Commands; status values use the same codes, plus Made.
    enum { Create = 1, Open = 2, Read = 3, Write = 4, Seek = 5, Close = 6, Made = 7 };
    // What getStatus reports.
    enum { Busy = 0, Status = 1, ByteCount = 2, SeekOffset = 3, ManagerPid = 4 };

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    static pfFile *create(const char *path, int mode);
    static pfFile *open(const char *path, int flags, int mode);
    ~pfFile() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    void destroy(void) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Queue a command and return at once: 1, or 0 (busy -1) once the
    // manager has ended after a close or a failed open, and 0 in a process
    // other than the owner. While the ring is full they wait for the
    // manager to take a command.
    int read(void *buffer, size_t count);
    int write(const void *buffer, size_t count);
    int seek(int64_t offset, int origin);
    int close(void);
    long getStatus(int which) const;

private:
    struct Entry {
        int32_t pending;
        int32_t command;
        int64_t offset; // seek offset, then its result
        int32_t origin;
        int32_t pad;
        int64_t count;  // byte count, then the read or write result
        void *buffer;
    };

    struct Manager;

    pfFile();
    static pfFile *start(const char *path, int command, int flags, int mode, const char *fn);
    bool ownedHere(const char *fn) const;
    int queue(int command, void *buffer, int64_t count, int64_t offset, int origin, const char *fn);
    void run(void);

    int status;
    [[maybe_unused]] int reserved;
    int busy;   // 1 while commands are outstanding; negative: the last failure
    int pid;    // the manager's thread id, 0 until it runs
    int fd;
    int flags;
    int mode;
    char *path;
    Entry ring[RingSize];
    int current; // the manager's entry
    int last;    // the caller's last queued entry

    bool ended;    // the manager has stopped after a close or a failed open
    bool quit;     // the object is going away
    pid_t owner;   // the process whose thread the manager is
    Manager *mgr;  // the thread and its wake-up; reachable in the owner only
};

#endif
