/*
 * Sends SCSI commands either to a real generic node through the SG_IO ioctl or to an in-process
 * simulated device registered under a path. A global, mutex-guarded list of simulated devices is
 * checked first by open, the path tests and folder listing, so a registered path wins over
 * whatever the file system holds there. Each open handle is either a file descriptor or the path
 * of its simulation. Run, close and unregister look that path up again each time, so a handle
 * whose simulation was removed fails with ENODEV instead of calling it.
 */
#include "scsi.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <scsi/sg.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// The character-device major of the SCSI generic driver.
constexpr unsigned kSgMajor = 21;

struct Sim {
    std::string path;
    plScsiSimFunc run;
    void *ctx;
    // Number of handles currently open on this simulation; plScsiClose never takes it below zero.
    int opens = 0;
    // True while an exclusive open holds it; cleared only when the last handle closes.
    bool exclusive = false;
};

// Guards gSims. Pointers from findSim must not outlive the lock, because registering can grow the
// vector and move its elements.
std::mutex gMutex;
std::vector<Sim> gSims;

// Paths are stored and looked up in this form so "a/b/" and "a/b" name the same simulation; a lone
// "/" is kept, as is "", since the loop stops at one character.
std::string trimSlashes(std::string s)
{
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

Sim *findSim(const std::string &path)
{
    for (auto &s : gSims)
        if (s.path == path)
            return &s;
    return nullptr;
}

} // namespace

struct plScsiDevice {
    int fd = -1;
    // fd stays -1 for a simulated device.
    std::string simPath; // empty for a real node
};

plScsiDevice *plScsiOpen(const char *path, int exclusive)
{
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (Sim *s = findSim(trimSlashes(path))) {
            // An exclusive open is refused while any handle is open, and any open is refused while
            // an exclusive one holds it.
            if (s->exclusive || (exclusive && s->opens)) {
                errno = EBUSY;
                return nullptr;
            }
            s->opens++;
            s->exclusive = exclusive != 0;
            plScsiDevice *d = new plScsiDevice;
            d->simPath = s->path;
            return d;
        }
    }
    // Opening non-blocking lets an O_EXCL open of a node that is busy fail at once instead of
    // waiting for the other opener.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0));
    if (fd < 0)
        return nullptr;
    // Blocking from here on: SG_IO waits for the command itself.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    plScsiDevice *d = new plScsiDevice;
    d->fd = fd;
    return d;
}

int plScsiRun(plScsiDevice *d, plScsiRequest *r)
{
    if (!d || !r || !r->cdb || r->cdbLen <= 0 || r->cdbLen > 16 || r->dataLen < 0) {
        errno = EINVAL;
        return -1;
    }
    // The results are reset before either path, so a -1 return leaves nothing from an earlier
    // request; 0xff marks a status that was never filled in.
    r->status = 0xff;
    r->host = 0;
    r->driver = 0;
    r->resid = 0;
    if (!d->simPath.empty()) {
        plScsiSimFunc run;
        void *ctx;
        {
            std::lock_guard<std::mutex> g(gMutex);
            Sim *s = findSim(d->simPath);
            if (!s) {
                errno = ENODEV;
                return -1;
            }
            run = s->run;
            ctx = s->ctx;
        }
        // Called outside the lock, so the simulation can itself call these functions without
        // deadlocking on gMutex.
        return run(ctx, r);
    }
    sg_io_hdr_t h;
    memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.dxfer_direction = r->direction == PL_SCSI_IN    ? SG_DXFER_FROM_DEV
                        : r->direction == PL_SCSI_OUT ? SG_DXFER_TO_DEV
                                                      : SG_DXFER_NONE;
    // cdbLen was checked to lie within 1..16, so the cast cannot truncate.
    h.cmd_len = static_cast<unsigned char>(r->cdbLen);
    h.cmdp = const_cast<unsigned char *>(r->cdb);
    h.dxfer_len = r->direction == PL_SCSI_NONE ? 0 : static_cast<unsigned>(r->dataLen);
    h.dxferp = r->direction == PL_SCSI_NONE ? nullptr : r->data;
    // The sense length field is one byte: a senseLen of 300 is clamped to 255, and a null sense
    // buffer gives 0.
    h.mx_sb_len = static_cast<unsigned char>(r->sense && r->senseLen > 0 ? (r->senseLen > 255 ? 255 : r->senseLen) : 0);
    h.sbp = r->sense;
    h.timeout = static_cast<unsigned>(r->timeoutMs > 0 ? r->timeoutMs : 0);
    // On failure errno comes from ioctl, and status stays 0xff.
    if (ioctl(d->fd, SG_IO, &h) == -1)
        return -1;
    r->status = h.status;
    r->host = h.host_status;
    r->driver = h.driver_status;
    r->resid = h.resid;
    return 0;
}

void plScsiClose(plScsiDevice *d)
{
    if (!d)
        return;
    if (!d->simPath.empty()) {
        std::lock_guard<std::mutex> g(gMutex);
        if (Sim *s = findSim(d->simPath)) {
            if (s->opens > 0)
                s->opens--;
            // Once the last handle is gone, an exclusive open may succeed again.
            if (!s->opens)
                s->exclusive = false;
        }
    } else if (d->fd >= 0) {
        close(d->fd);
    }
    delete d;
}

int plScsiIsGenericNode(const char *path)
{
    if (!path)
        return 0;
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (findSim(trimSlashes(path)))
            return 1;
    }
    struct stat st;
    // stat follows symbolic links, so a link to a generic node counts as one.
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kSgMajor;
}

int plScsiIsCharDevice(const char *path)
{
    if (!path)
        return 0;
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (findSim(trimSlashes(path)))
            return 1;
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

int plScsiListDir(const char *dir, void (*fn)(const char *, void *), void *ctx)
{
    DIR *d = opendir(dir);
    if (!d)
        return -1;
    // Holds every real entry name, so a simulation is not reported a second time when a file of
    // the same name exists.
    std::vector<std::string> seen;
    while (struct dirent *e = readdir(d)) {
        seen.push_back(e->d_name);
        fn(e->d_name, ctx);
    }
    closedir(d);
    std::vector<std::string> extra;
    {
        std::lock_guard<std::mutex> g(gMutex);
        const std::string folder = trimSlashes(dir);
        for (auto &s : gSims) {
            size_t slash = s.path.rfind('/');
            // Example: "/tmp/dev/sg9" gives parent "/tmp/dev" and base "sg9"; "/sg0" gives parent
            // "/"; a path with no slash belongs to ".".
            std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : s.path.substr(0, slash);
            std::string base = slash == std::string::npos ? s.path : s.path.substr(slash + 1);
            if (parent != folder || base.empty())
                continue;
            bool listed = false;
            for (auto &n : seen)
                listed = listed || n == base;
            if (!listed)
                extra.push_back(base);
        }
    }
    // The callbacks run after the lock is released, so fn may call back into this API.
    for (auto &n : extra)
        fn(n.c_str(), ctx);
    return 0;
}

int plScsiRegisterSim(const char *path, plScsiSimFunc run, void *ctx)
{
    if (!path || !*path || !run)
        return -1;
    std::lock_guard<std::mutex> g(gMutex);
    std::string p = trimSlashes(path);
    if (Sim *s = findSim(p)) {
        // Re-registering replaces only the handler and context; the open count and exclusive flag
        // carry over to the handles already open.
        s->run = run;
        s->ctx = ctx;
        return 0;
    }
    gSims.push_back({p, run, ctx});
    return 0;
}

void plScsiUnregisterSim(const char *path)
{
    if (!path)
        return;
    std::lock_guard<std::mutex> g(gMutex);
    std::string p = trimSlashes(path);
    for (auto it = gSims.begin(); it != gSims.end(); ++it)
        if (it->path == p) {
            gSims.erase(it);
            return;
        }
}
