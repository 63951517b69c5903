// Bringing an OpenFlight file into memory and walking its records.
//
// A plain file is mapped privately (converters rewrite records in place
// without touching the file); anything else goes into a heap buffer kept
// from file to file: compressed files through gzip run without a shell,
// scrambled files through the framework's file read. Every record length
// is checked before the record is used.
#include "fltint.h"

#include "ksbase.h"

#include "arenas.h"
#include "pfscene.h"
#include "prmem.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

uint8_t *mgBufEnd = nullptr;

namespace {

void *mapAddr = nullptr;
size_t mapLen = 0;
uint8_t *heapBuf = nullptr;
size_t heapCap = 0;

// The heap buffer made ready for at least `size` bytes (shrunk to it when
// property 5 is 0); false when it cannot be had.
bool heapReserve(size_t size, bool exact)
{
    if (size == 0)
        size = 1;
    if (heapBuf && (heapCap >= size) && !exact)
        return true;
    if (heapBuf && heapCap == size)
        return true;
    void *p = heapBuf ? pfRealloc(heapBuf, size) : pfMalloc(size, nullptr);
    if (!p)
        return false;
    heapBuf = static_cast<uint8_t *>(p);
    heapCap = size;
    return true;
}

// The plain bytes of a compressed file, from `gzip -dc -- PATH` (gzip
// reads compress's ".Z" format as well). -1 when the child could not run
// or failed.
long readGzip(const char *path, size_t chunk)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        execlp("gzip", "gzip", "-dc", "--", path, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    size_t got = 0;
    bool ok = true;
    for (;;) {
        if (heapCap < got + chunk && !heapReserve(got + chunk, false)) {
            ok = false;
            break;
        }
        ssize_t n = read(fds[0], heapBuf + got, heapCap - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    if (!ok)
        kill(pid, SIGTERM);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<long>(got);
}

} // namespace

void _mgMunmap(void)
{
    if (mapAddr) {
        if (munmap(mapAddr, mapLen) != 0)
            ksNotify(KS_NFY_ALWAYS, 1, "Kestra Flight Loader: Could not munmap buffer");
    }
    mapAddr = nullptr;
    mapLen = 0;
}

void _mgFreeFileBuffer(void)
{
    if (heapBuf)
        pfFree(heapBuf);
    heapBuf = nullptr;
    heapCap = 0;
}

uint8_t *_mgReadFlt(const char *path, int *length)
{
    if (!path || !length)
        return nullptr;
    *length = 0;
    // A file that cannot be had is named with the system's reason: its
    // load fails, and the caller's message may name only a data set.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ksNotify(KS_NFY_WARN, 1, "Can't open OpenFlight file \"%s\"", path);
        return nullptr;
    }
    struct stat sb;
    if (fstat(fd, &sb) != 0 || sb.st_size < 0 || sb.st_size > 0x7fffffff) {
        ksNotify(KS_NFY_WARN, 1, "Can't read OpenFlight file \"%s\"", path);
        close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(sb.st_size);
    uint8_t first[2];
    const bool two = pread(fd, first, 2, 0) == 2;
    const bool keep = static_cast<int>(_ksGetDbProp(5)) != 0;
    uint8_t *data = nullptr;
    long len = 0;
    bool mapped = false;
    if (two && plGetBE16(first) == MG_HEADER && static_cast<int>(_ksGetDbProp(6)) != 1) {
        if (!keep)
            _mgFreeFileBuffer();
        _mgMunmap();
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            mapAddr = p;
            mapLen = size;
            data = static_cast<uint8_t *>(p);
            len = static_cast<long>(size);
            mapped = true;
        }
    }
    if (!mapped) {
        // The file's own name says it is compressed, not a folder above it.
        const char *slash = strrchr(path, '/');
        const char *base = slash ? slash + 1 : path;
        const bool gz = strstr(base, ".gz") != nullptr;
        const bool z = !gz && strstr(base, ".Z") != nullptr;
        if (!heapReserve(size, !keep)) {
            ksNotify(KS_NFY_WARN, 0, "No memory to read OpenFlight file \"%s\"", path);
            close(fd);
            return nullptr;
        }
        if (gz || z) {
            len = readGzip(path, size ? size : 4096);
            if (len < 0) {
                ksNotify(KS_NFY_WARN, 0, gz ? "_mgReadFlt: Error using gzip -dc on file %s"
                                            : "_mgReadFlt: Error using zcat on file %s",
                         path);
                close(fd);
                return nullptr;
            }
        } else {
            len = size ? __ksrf__(fd, heapBuf, static_cast<int>(size)) : 0;
        }
        data = heapBuf;
    }
    close(fd);
    ksNotify(KS_NFY_INFO, 0, "Reading OpenFlight file: \"%s\" (mode==%s)\n", path, mapped ? "mmapped" : "heap buffer");
    if (len <= 0 || len > 0x7fffffff) {
        ksNotify(KS_NFY_WARN, 0, "Error Reading File : \"%s\"", path);
        if (mapped)
            _mgMunmap();
        return nullptr;
    }
    if (!mapped && (len < 2 || plGetBE16(data) != MG_HEADER)) {
        ksNotify(KS_NFY_WARN, 0, "File is not in Flt format : \"%s\"", path);
        return nullptr;
    }
    *length = static_cast<int>(len);
    return data;
}

mgRecPool *_mgNewList(int elSize, int perBlock)
{
    if (elSize <= 0 || perBlock <= 0)
        return nullptr;
    mgRecPool *p = static_cast<mgRecPool *>(pfCalloc(1, sizeof(mgRecPool), pfGetSharedArena()));
    if (!p)
        return nullptr;
    p->elSize = elSize;
    p->perBlock = perBlock;
    return p;
}

int _mgResetList(mgRecPool *p)
{
    if (p) {
        p->current = 0;
        p->used = 0;
    }
    return 0;
}

void *_mgNextStruct(mgRecPool *p)
{
    if (!p)
        return nullptr;
    if (!p->blocks) {
        p->blocks = static_cast<void **>(pfCalloc(20, sizeof(void *), pfGetSharedArena()));
        if (!p->blocks)
            return nullptr;
        p->capacity = 20;
    }
    if (p->used == p->perBlock) {
        p->current++;
        p->used = 0;
    }
    if (p->current == p->capacity) {
        void **t = static_cast<void **>(pfRealloc(p->blocks, 2 * p->capacity * sizeof(void *)));
        if (!t) {
            p->current--;
            p->used = p->perBlock;
            return nullptr;
        }
        memset(t + p->capacity, 0, p->capacity * sizeof(void *));
        p->blocks = t;
        p->capacity *= 2;
    }
    if (!p->blocks[p->current]) {
        p->blocks[p->current] = pfCalloc(p->perBlock, p->elSize, pfGetSharedArena());
        if (!p->blocks[p->current]) {
            if (p->current > 0) {
                p->current--;
                p->used = p->perBlock;
            }
            return nullptr;
        }
    }
    void *el = static_cast<char *>(p->blocks[p->current]) + static_cast<size_t>(p->used) * p->elSize;
    p->used++;
    return el;
}

void *_mgGetListEl(mgRecPool *p, int i)
{
    if (!p || !p->blocks || i < 0 || i >= _mgGetNumListEl(p))
        return nullptr;
    return static_cast<char *>(p->blocks[i / p->perBlock]) + static_cast<size_t>(i % p->perBlock) * p->elSize;
}

int _mgGetNumListEl(const mgRecPool *p) { return p && p->blocks ? p->current * p->perBlock + p->used : 0; }

int _mgDelList(mgRecPool *p)
{
    if (!p)
        return -1;
    int r = -1;
    if (p->blocks) {
        for (int i = 0; i < p->capacity; i++)
            if (p->blocks[i])
                pfFree(p->blocks[i]);
        pfFree(p->blocks);
        r = 0;
    }
    pfFree(p);
    return r;
}

// The walk. Each record is checked against what is left of the buffer
// before anything reads it; converters check their own fields against the
// record's length.
pfGroup *_mgMakePFTree(uint8_t *first, uint8_t *end, pfGroup *root)
{
    if (!first || !root)
        return nullptr;
    mgStack stack = {};
    stack[0] = root;
    mgBufEnd = end;
    uint8_t *at = first;
    while (at < end) {
        if (end - at < 4) {
            _mgFormatError();
            return nullptr;
        }
        mgRec r = mgRecAt(at);
        if (r.len < 4 || r.len > static_cast<size_t>(end - at)) {
            _mgFormatError();
            return nullptr;
        }
        const int op = r.opcode();
        int rc = MG_OK;
        bool moved = false;
        switch (op) {
        case MG_HEADER: rc = _mgConvHeader(r); break;
        case MG_GROUP:
        case MG_SWITCH: rc = _mgConvGroup(stack, r); break;
        case MG_LOD: rc = _mgConvLod(stack, r); break;
        case MG_LOD_D: rc = _mgConvLodD(stack, r); break;
        case MG_OBJECT:
            rc = _mgConvObject(stack, &at, 1);
            moved = true;
            break;
        case MG_FACE:
            // Faces straight under a group, as some writers lay them out:
            // as if an unnamed object stood before the first of them.
            rc = _mgConvObject(stack, &at, 0);
            moved = true;
            break;
        case MG_PUSH: rc = _mgConvPush(stack, r); break;
        case MG_POP: rc = _mgConvPop(stack, r); break;
        case MG_DOF_OLD: rc = _mgConvDof(stack, r); break;
        case MG_DOF: rc = _mgConvDofD(stack, r); break;
        case MG_COLORS: rc = _mgConvCTable(r); break;
        case MG_MATERIALS: rc = _mgConvMTable(r); break;
        case MG_MATERIAL: rc = _mgConvMaterialRec(r); break;
        case MG_VTXPAL:
            rc = _mgConvVtxPool(&at);
            moved = true;
            break;
        case MG_INSTREF: rc = _mgConvInstRef(stack, r); break;
        case MG_INSTDEF: rc = _mgConvInstDef(stack, r); break;
        case MG_EXTREF: rc = _mgConvExtRef(stack, r); break;
        case MG_TEXTURE: rc = _mgConvTxtRef(stack, r); break;
        case MG_COMMENT:
        case MG_MATRIX:
        case MG_VECTOR:
        case MG_BBOX:
        case MG_REPLICATE:
        case MG_BBOX_D: break;
        default: rc = _mgConvUnknown(stack, r); break;
        }
        if (rc == MG_FORMAT) {
            _mgFormatError();
            return nullptr;
        }
        if (!moved) {
            _mgCallBeadCallbacks(op, reinterpret_cast<char *>(r.p));
            at += r.len;
        }
    }
    return root;
}
