// The fast file container: header, contents, directory and the two
// sections; reading maps the file (or takes a decompressor's output),
// writing builds the sections in memory and writes them whole.
#include "fast.h"

#include "classdef.h"
#include "fastrec.h"
#include "ksbase.h"
#include "kshooks.h"
#include "kslist.h"
#include "pfscene.h"
#include "billboard.h"
#include "dcs.h"
#include "geode.h"
#include "group.h"
#include "layer.h"
#include "lod.h"
#include "lpoint.h"
#include "node.h"
#include "scs.h"
#include "sequence.h"
#include "switch.h"
#include "prlight.h"
#include "prtexenv.h"
#include "prgeoset.h"
#include "prmem.h"
#include "prtex.h"
#include "prgstate.h"
#include "type.h"
#include "endian.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// Shared by every instance: InitClass fills these once, and until it has run the constructor
// registers nothing and Find, Get and GetNum answer null or 0.
ksClassDef *ksFast::classdef = nullptr;
ksClassId ksFast::classid = 0;
ksList *ksFast::instances = nullptr;

namespace {
// Stored as the header comment of every file written through ksWriteFast; ksWriteObjFast leaves
// the comment empty.
const char kCredit[] = "Fast file written by the zarvo framework";

// Header words (offsets in the header).
enum {
    // Byte offsets of the header words. The comment starts at 44 and runs KSFAST_COMMENT_SIZE
    // (512) bytes, so it ends at 556, exactly KSFAST_HEADER_SIZE.
    H_MAGIC = 0,
    H_VERSION = 4,
    H_SEC = 8,
    H_USEC = 12,
    H_CONTENTS = 16,
    H_DIR = 20,
    H_DIRSIZE = 24,
    H_S2 = 28,
    H_S2SIZE = 32,
    H_S3 = 36,
    H_S3SIZE = 40,
    H_COMMENT = 44
};
} // namespace

// ------------------------------------------------------ the read state

bool ksFastIn::get32(int32_t &v)
{
    // Each getter checks that n bytes remain before `limit`, the end of the cursor's current
    // section, and moves the cursor only on success, so a failed read leaves the position
    // unchanged.
    if (!take(4))
        return false;
    v = static_cast<int32_t>(plGetBE32(at()));
    cursor += 4;
    return true;
}

bool ksFastIn::getU32(uint32_t &v)
{
    if (!take(4))
        return false;
    v = plGetBE32(at());
    cursor += 4;
    return true;
}

bool ksFastIn::getF(float &v)
{
    if (!take(4))
        return false;
    v = plGetBEFloat(at());
    cursor += 4;
    return true;
}

bool ksFastIn::getD(double &v)
{
    if (!take(8))
        return false;
    v = plGetBEDouble(at());
    cursor += 8;
    return true;
}

bool ksFastIn::getFloats(float *v, int n)
{
    // The byte count is computed in size_t so a large n cannot wrap an int; a negative n is
    // refused before any read.
    if (n < 0 || !take(static_cast<size_t>(n) * 4))
        return false;
    for (int i = 0; i < n; i++, cursor += 4)
        v[i] = plGetBEFloat(at());
    return true;
}

bool ksFastIn::getDir(ksFastCDir &e)
{
    // Reads an 8-byte {type, location} pair from the cursor's section, not from the directory,
    // which peekType reads by dirPos.
    if (!take(8))
        return false;
    e.type = static_cast<int32_t>(plGetBE32(at()));
    e.location = plGetBE32(at() + 4);
    cursor += 8;
    return true;
}

int32_t ksFastIn::peekType() const
{
    // The directory lies inside `image` because checkHeader requires dir + dirSize <= s2, and
    // `image` spans the file up to section 2.
    if (entriesLeft() < 1)
        return -1;
    return static_cast<int32_t>(plGetBE32(image + dirOff + dirPos));
}

// ------------------------------------------------------------ the class

ksFast::ksFast(int cpu) : ksCommon(classid, nullptr), cpuId(cpu)
{
    // A zeroed header leaves an empty, terminated comment until Comment or a read fills it.
    memset(header, 0, sizeof(header));
    memset(contents, 0, sizeof(contents));
    memset(fileName, 0, sizeof(fileName));
    if (instances)
        instances->add(this);
}

ksFast::~ksFast()
{
    if (instances) {
        const int i = instances->getIndex(this);
        if (i >= 0) {
            // Asks the list to keep its order on removal so that the indices Get uses stay in
            // registration order for the instances that remain.
            instances->setKeepOrder(1);
            instances->remove(i);
        }
    }
}

void ksFast::printBody()
{
    ksCommon::printBody();
    printf("\tCPU ID: %d\n", cpuId);
}

int ksFast::InitClass()
{
    // Safe to call repeatedly: each part is created only when still null, so the entry points call
    // it before every load or write.
    if (!classdef) {
        classdef = new ksClassDef();
        if (!classdef)
            return -1;
        classdef->setName("Fast File Loader");
        classid = static_cast<ksClassId>(classdef->getProp(2000));
    }
    if (!instances) {
        instances = new ksList(4);
        if (!instances)
            return -1;
        instances->setKeepOrder(1);
    }
    return 0;
}

ksFast *ksFast::Find(const char *name)
{
    return instances ? static_cast<ksFast *>(ksCommon::find(instances, name)) : nullptr;
}

ksFast *ksFast::Get(int i)
{
    return instances && i >= 0 && i < instances->getNum() ? static_cast<ksFast *>((*instances)[i]) : nullptr;
}

int ksFast::GetNum()
{
    return instances ? instances->getNum() : 0;
}

void ksFast::Comment(const char *text)
{
    // The comment lives inside the header bytes, which are written whole; at most 511 characters
    // are copied, so the last byte stays 0.
    char *c = reinterpret_cast<char *>(header + H_COMMENT);
    memset(c, 0, KSFAST_COMMENT_SIZE);
    if (text)
        safestrncpy(c, text, KSFAST_COMMENT_SIZE - 1);
}

const char *ksFast::GetComment() const
{
    return reinterpret_cast<const char *>(header + H_COMMENT);
}

char *ksFast::safestrncpy(char *dst, const char *src, int n)
{
    // Copies at most n bytes and writes the terminator at dst[len], so dst needs n + 1 bytes;
    // callers pass their buffer size minus one.
    const size_t len = strnlen(src, static_cast<size_t>(n));
    memcpy(dst, src, len);
    dst[len] = '\0';
    return dst;
}

int ksFast::pfToFastType(pfType *type)
{
    if (!type)
        return -1;
    const struct {
        pfType *type;
        int code;
    } table[] = {
        {pfGetBboardClassType(), KSFAST_PFBILLBOARD}, {pfGetSCSClassType(), KSFAST_PFSCS},
        {pfGetDCSClassType(), KSFAST_PFDCS},          {pfGetGSetClassType(), KSFAST_PFGEOSET},
        {pfGetGeodeClassType(), KSFAST_PFGEODE},      {pfGetGStateClassType(), KSFAST_PFGEOSTATE},
        {pfGetGroupClassType(), KSFAST_PFGROUP},      {pfGetLayerClassType(), KSFAST_PFLAYER},
        {pfGetLPointClassType(), KSFAST_PFLIGHTPOINT}, {pfGetLODClassType(), KSFAST_PFLOD},
        {pfGetSeqClassType(), KSFAST_PFSEQUENCE},     {pfGetSwitchClassType(), KSFAST_PFSWITCH},
        {pfGetTexClassType(), KSFAST_PFTEXTURE},      {pfGetTEnvClassType(), KSFAST_PFTEXENV},
        {pfGetMtlClassType(), KSFAST_PFMATERIAL},
    };
    // Matches by type identity, not by inheritance: a type derived from one of these, but not
    // listed, gives -1.
    for (const auto &e : table)
        if (e.type == type)
            return e.code;
    return -1;
}

int ksFast::getItemCount(pfNode *node)
{
    if (!node)
        return 0;
    // Groups count themselves plus their subtree, recursively; this test comes first, so group
    // subclasses such as DCS or LOD also recurse.
    if (pfIsOfType(node, pfGetGroupClassType())) {
        int n = 1;
        pfGroup *g = static_cast<pfGroup *>(node);
        for (int i = 0; i < pfGetNumChildren(g); i++)
            n += getItemCount(pfGetChild(g, i));
        return n;
    }
    if (pfIsOfType(node, pfGetGeodeClassType())) {
        int n = 1;
        pfGeode *g = static_cast<pfGeode *>(node);
        for (int i = 0; i < pfGetNumGSets(g); i++)
            n += pfGetGSetGState(pfGetGSet(g, i)) ? 10 : 1;
        return n;
    }
    return pfToFastType(pfGetType(node)) >= 0 ? 1 : 0;
}

void ksFast::printFileError(const char *text, int index)
{
    if (index >= 0)
        ksNotify(KS_NFY_WARN, 0, "Error %d %s %d '%s'", errno, text, index, fileName);
    else
        ksNotify(KS_NFY_WARN, 0, "Error %d %s '%s'", errno, text, fileName);
}

int ksFast::readFailure(const char *what)
{
    ksNotify(KS_NFY_WARN, 0, "Damaged fast file '%s': %s", fileName, what);
    return -1;
}

// -------------------------------------------------------------- reading

bool ksFast::checkHeader(const uint8_t *h, uint64_t fileSize, uint32_t *s2Off)
{
    // The magic and the version 1.0 are checked before any offset is trusted.
    if (plGetBE32(h + H_MAGIC) != KSFAST_MAGIC) {
        ksNotify(KS_NFY_WARN, 0, "Bad magic in header, can't read");
        return false;
    }
    const float version = plGetBEFloat(h + H_VERSION);
    if (version != 1.0f) {
        ksNotify(KS_NFY_WARN, 0, "Can't read fast file version %g\n", static_cast<double>(version));
        return false;
    }
    // Widened to 64 bits so the sums below cannot wrap: s2 = 0xFFFFFFF0 with s2Size = 0x20 sums to
    // 0x100000010, which then fails the file-size test instead of wrapping to 0x10.
    const uint64_t contents = plGetBE32(h + H_CONTENTS), dir = plGetBE32(h + H_DIR),
                   dirSize = plGetBE32(h + H_DIRSIZE), s2 = plGetBE32(h + H_S2), s2Size = plGetBE32(h + H_S2SIZE),
                   s3 = plGetBE32(h + H_S3), s3Size = plGetBE32(h + H_S3SIZE);
    // Every part within the file and in its order, before anything is
    // mapped: a mapping past the end would fault on first touch.
    if (contents < KSFAST_HEADER_SIZE || contents + KSFAST_CONTENTS_SIZE > s2 || dir < KSFAST_HEADER_SIZE ||
        dirSize % 8 != 0 || dir + dirSize > s2 || s3 != s2 + s2Size || s2 + s2Size + s3Size > fileSize) {
        ksNotify(KS_NFY_WARN, 0, "Fast file '%s': header offsets or sizes past the end of the file", fileName);
        return false;
    }
    *s2Off = static_cast<uint32_t>(s2);
    return true;
}

pfNode *ksFast::readSections(const uint8_t *image, size_t imageSize, const uint8_t *s2)
{
    ksFastIn state;
    // The directory and contents lie before section 2 and are read through `image`; sections 2 and
    // 3 are read through s2Base, which may come from a separate mapping.
    state.image = image;
    state.imageSize = imageSize;
    state.s2Base = s2;
    state.dirOff = plGetBE32(image + H_DIR);
    state.dirSize = plGetBE32(image + H_DIRSIZE);
    state.s2Size = plGetBE32(image + H_S2SIZE);
    state.s3Size = plGetBE32(image + H_S3SIZE);
    // checkHeader already required contents + KSFAST_CONTENTS_SIZE <= s2, so all 23 counter words
    // are inside the image.
    const uint8_t *c = image + plGetBE32(image + H_CONTENTS);
    for (int i = 0; i < KSFAST_NUM_COUNTERS; i++)
        contents[i] = plGetBE32(c + i * 4);
    in = &state;
    // The records reach the read state through `in`; it points at this stack object, so it is
    // cleared before returning rather than left dangling.
    pfNode *root = ksFastObject::Read(this);
    in = nullptr;
    return root;
}

pfNode *ksFast::ReadImage(const uint8_t *bytes, size_t size)
{
    uint32_t s2Off = 0;
    // Checked before the copy, since memcpy of KSFAST_HEADER_SIZE bytes needs that many.
    if (size < KSFAST_HEADER_SIZE) {
        readFailure("shorter than its header");
        return nullptr;
    }
    memcpy(header, bytes, KSFAST_HEADER_SIZE);
    // Forces the comment, the header's last field, to end in a terminator whatever the file holds,
    // so GetComment always returns a bounded string.
    header[KSFAST_HEADER_SIZE - 1] = 0;
    if (!checkHeader(bytes, size, &s2Off))
        return nullptr;
    // The image size passed on is s2Off, the part before section 2; sections 2 and 3 follow it in
    // the same buffer.
    return readSections(bytes, s2Off, bytes + s2Off);
}

namespace {
bool endsWith(const char *s, const char *suffix)
{
    const size_t n = strlen(s), k = strlen(suffix);
    return n >= k && strcmp(s + n - k, suffix) == 0;
}

// Whole writes: a short write (a full disk) is an error, not a success.
bool writeFull(int fd, const uint8_t *buf, size_t n)
{
    // Loops until every byte is written; EINTR retries the same call.
    while (n > 0) {
        const ssize_t w = write(fd, buf, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A zero-byte write sets no errno, so ENOSPC is supplied to give the caller a reason.
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        buf += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
} // namespace

pfNode *ksFast::readPipe(const char *name)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ksNotify(KS_NFY_WARN, 0, "ReadFast: Error using zcat on file %s", name);
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        ksNotify(KS_NFY_WARN, 0, "ReadFast: Error using zcat on file %s", name);
        return nullptr;
    }
    if (pid == 0) {
        // In the child, stdout becomes the pipe's write end; both original descriptors are then
        // closed so that only stdout holds the pipe.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // "--" stops option parsing, so a file name starting with '-' is taken as a name.
        execlp("gzip", "gzip", "-dc", "--", name, static_cast<char *>(nullptr));
        // Reached only when exec fails; status 127 makes the parent's exit-status test fail.
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end-of-file after the child
    // exits.
    close(fds[1]);
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t r = read(fds[0], buf, sizeof(buf));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ok = false;
        if (r <= 0)
            break;
        // Offsets are 32-bit: no valid file is larger.
        if (data.size() + static_cast<size_t>(r) > (uint64_t(3) << 32)) {
            ok = false;
            break;
        }
        data.insert(data.end(), buf, buf + r);
    }
    close(fds[0]);
    int status = 0;
    // The child is always reaped, even after a read error, retrying when a signal interrupts the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Any read error, the size cap, an abnormal end or a nonzero exit status rejects the data,
    // even if some bytes arrived.
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ksNotify(KS_NFY_WARN, 0, "Error getting data from zcat on file %s", name);
        return nullptr;
    }
    // The decompressed bytes are checked like a mapped file, against their own length.
    return ReadImage(data.data(), data.size());
}

pfNode *ksFast::Read(const char *name)
{
    // fileName names the file in the warnings issued during the read; it is cleared again on every
    // return path.
    safestrncpy(fileName, name, sizeof(fileName) - 1);
    setName(name);
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ksNotify(KS_NFY_WARN, 1, "%s", name);
        fileName[0] = '\0';
        return nullptr;
    }
    uint8_t magic[2] = {0, 0};
    // A file shorter than two bytes leaves gotMagic false, so only the name's suffix can mark it
    // compressed.
    const bool gotMagic = pread(fd, magic, 2, 0) == 2;
    const bool compressed = endsWith(name, ".gz") || endsWith(name, ".Z") ||
                            (gotMagic && magic[0] == 0x1f && (magic[1] == 0x8b || magic[1] == 0x9d));
    pfNode *root = nullptr;
    // Compressed input is read whole through the decompressor instead of being mapped.
    if (compressed) {
        close(fd);
        root = readPipe(name);
        fileName[0] = '\0';
        return root;
    }
    struct stat st;
    uint32_t s2Off = 0;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < KSFAST_HEADER_SIZE ||
        pread(fd, header, KSFAST_HEADER_SIZE, 0) != KSFAST_HEADER_SIZE) {
        readFailure("shorter than its header");
        close(fd);
        fileName[0] = '\0';
        return nullptr;
    }
    // Same terminator rule as ReadImage, applied to the header read with pread.
    header[KSFAST_HEADER_SIZE - 1] = 0;
    if (!checkHeader(header, static_cast<uint64_t>(st.st_size), &s2Off)) {
        close(fd);
        fileName[0] = '\0';
        return nullptr;
    }
    const uint32_t s2Size = plGetBE32(header + H_S2SIZE), s3Size = plGetBE32(header + H_S3SIZE);
    // mmap offsets must be page multiples, so section 2's mapping starts at the page below it;
    // with 4096-byte pages and s2Off 5000, base is 4096, lead 904, and s2 is the mapping plus 904.
    const long page = sysconf(_SC_PAGESIZE);
    const off_t base = static_cast<off_t>(s2Off) / page * page;
    const size_t lead = static_cast<size_t>(s2Off - base);
    const size_t secLen = lead + size_t(s2Size) + s3Size;
    // The first mapping covers the header, contents and directory; checkHeader has already
    // confirmed that every range lies within the file.
    void *image = mmap(nullptr, s2Off, PROT_READ, MAP_PRIVATE, fd, 0);
    // With both sections empty no second mapping is made and s2 stays null; readers then only see
    // zero-length sections.
    void *sections = secLen ? mmap(nullptr, secLen, PROT_READ, MAP_PRIVATE, fd, base) : nullptr;
    // The mappings stay valid after the descriptor is closed.
    close(fd);
    if (image == MAP_FAILED || sections == MAP_FAILED) {
        ksNotify(KS_NFY_WARN, 1, "Can't map fast file '%s'", name);
    } else {
        const uint8_t *s2 = sections ? static_cast<const uint8_t *>(sections) + lead : nullptr;
        root = readSections(static_cast<const uint8_t *>(image), s2Off, s2);
    }
    // Each mapping is released independently, so one can succeed while the other fails.
    if (image != MAP_FAILED)
        munmap(image, s2Off);
    if (sections && sections != MAP_FAILED)
        munmap(sections, secLen);
    fileName[0] = '\0';
    return root;
}

// -------------------------------------------------------------- writing

int ksFast::WriteNode(pfNode *root, int fd)
{
    // The output buffers are local to this call, so shared-node marks never carry over to another
    // file.
    ksFastOut o;
    out = &o;
    // The record writers increment these counters; they start from zero for each file.
    memset(contents, 0, sizeof(contents));
    const int r = ksFastObject::Write(this, root);
    out = nullptr;
    if (r != 0)
        return r;

    // Each directory entry is 8 bytes, the {type, location} pair.
    const uint32_t items = static_cast<uint32_t>(o.dir.size() / 8);
    const uint32_t s2Size = static_cast<uint32_t>(o.s2.size()), s3Size = static_cast<uint32_t>(o.s3.size());
    // Section-3 locations count from section 2's start.
    for (size_t at : o.s2Fix)
        plPutBE32(&o.s2[at], plGetBE32(&o.s2[at]) + s2Size);
    // Each listed word held an offset from section 3's start; adding s2Size makes it count from
    // section 2's start, so with s2Size 100 a stored 16 becomes 116.
    for (size_t at : o.s3Fix)
        plPutBE32(&o.s3[at], plGetBE32(&o.s3[at]) + s2Size);
    contents[KSFAST_C_ITEMS] = items;

    struct timeval now;
    gettimeofday(&now, nullptr);
    // Parts are laid out back to back: header 556 bytes, contents 92 at 556, directory at 648;
    // with 3 items section 2 starts at 648 + 24 = 672 and section 3 at 672 + s2Size.
    const uint32_t dirOff = KSFAST_HEADER_SIZE + KSFAST_CONTENTS_SIZE, s2Off = dirOff + items * 8;
    plPutBE32(header + H_MAGIC, KSFAST_MAGIC);
    plPutBEFloat(header + H_VERSION, 1.0f);
    plPutBE32(header + H_SEC, static_cast<uint32_t>(now.tv_sec));
    plPutBE32(header + H_USEC, static_cast<uint32_t>(now.tv_usec));
    plPutBE32(header + H_CONTENTS, KSFAST_HEADER_SIZE);
    plPutBE32(header + H_DIR, dirOff);
    plPutBE32(header + H_DIRSIZE, items * 8);
    plPutBE32(header + H_S2, s2Off);
    plPutBE32(header + H_S2SIZE, s2Size);
    plPutBE32(header + H_S3, s2Off + s2Size);
    plPutBE32(header + H_S3SIZE, s3Size);
    uint8_t words[KSFAST_CONTENTS_SIZE];
    for (int i = 0; i < KSFAST_NUM_COUNTERS; i++)
        plPutBE32(words + i * 4, contents[i]);

    // Cleared so the error reported comes from the failed write; EIO covers a failure that sets no
    // errno.
    errno = 0;
    // The write order must match the offsets just stored in the header, since every part is placed
    // directly after the previous one.
    if (!writeFull(fd, header, sizeof(header)) || !writeFull(fd, words, sizeof(words)) ||
        !writeFull(fd, o.dir.data(), o.dir.size()) || !writeFull(fd, o.s2.data(), o.s2.size()) ||
        !writeFull(fd, o.s3.data(), o.s3.size())) {
        const int err = errno ? errno : EIO;
        ksNotify(KS_NFY_WARN, 1, "Error %d writing '%s'", err, fileName);
        return err;
    }
    return 0;
}

int ksFast::WriteNode(pfNode *root, const char *name)
{
    safestrncpy(fileName, name, sizeof(fileName) - 1);
    // Truncation means a failed write leaves a partial file under this name.
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno ? errno : -1;
        ksNotify(KS_NFY_WARN, 1, "%s", name);
        return err;
    }
    // The process's creation mask stays as it is; the file's mode is set.
    fchmod(fd, 0644);
    int r = WriteNode(root, fd);
    // A close error is reported only when the write itself succeeded, so the first error is the
    // one returned.
    if (close(fd) != 0 && r == 0) {
        r = errno ? errno : EIO;
        ksNotify(KS_NFY_WARN, 1, "Error %d writing '%s'", r, name);
    }
    return r;
}

// ---------------------------------------------------------- entry points

pfNode *ksLoadFast(const char *name)
{
    if (!name)
        return nullptr;
    ksNotify(KS_NFY_NOTE, 0, "Reading fast object: \"%s\"", name);
    if (ksFast::InitClass() != 0)
        return nullptr;
    // One container stays alive after a load: the latest.
    while (ksFast::GetNum() > 0)
        delete ksFast::Get(0);
    // Deleting an instance removes it from the list in the destructor, so the loop above shrinks
    // the list until it is empty.
    ksFast *fast = new ksFast(-1);
    if (!fast)
        return nullptr;
    pfNode *root = fast->Read(name);
    if (root) {
        ksNotify(KS_NFY_NOTE, 0, " -> Read complete");
        return root;
    }
    // The reason's message need not name the file, and the note that did
    // is below the usual level.
    ksNotify(KS_NFY_WARN, 0, " -> Read Failed: \"%s\"", name);
    // A failed load leaves no container registered.
    delete fast;
    return nullptr;
}

namespace {
// One file written whole from a tree: 0, or the error number after
// "ERROR %d writing "<name>"".
int writeTree(pfNode *root, const char *name, const char *comment)
{
    // The container lives only for this write; its destructor takes it back out of the instance
    // list.
    ksFast *fast = new ksFast(-1);
    if (!fast)
        return -1;
    if (comment)
        fast->Comment(comment);
    ksNotify(KS_NFY_NOTE, 0, "Writing fast object: \"%s\"", name);
    const int r = fast->WriteNode(root, name);
    if (r != 0) {
        printf("ERROR %d writing \"%s\"", r, name);
        fflush(stdout);
    } else {
        ksNotify(KS_NFY_NOTE, 0, " -> Write complete");
    }
    delete fast;
    return r;
}
} // namespace

int ksWriteFast(pfNode *root, const char *name)
{
    if (ksFast::InitClass() != 0)
        return -1;
    // A null tree is not an error: nothing is written and 0 is returned.
    if (!root)
        return 0;
    if (!name) {
        ksNotify(KS_NFY_WARN, 0, "Error:  No file name provided; aborting");
        return -1;
    }
    return writeTree(root, name, kCredit);
}

int ksWriteObjFast(ksObject *object, const char *name)
{
    if (ksFast::InitClass() != 0)
        return -1;
    if (!object)
        return 0;
    // An object is a framework object first: its common part starts it,
    // as the kernel's flat calls take any object.
    auto *common = static_cast<ksCommon *>(static_cast<void *>(object));
    const ksEntityHooks &hooks = _ksGetEntityHooks();
    // Without an installed objectNode hook no tree can be found, and the object is treated as
    // having no model.
    pfNode *root = hooks.objectNode ? hooks.objectNode(common) : nullptr;
    if (!root) {
        ksNotify(KS_NFY_WARN, 0, "ksWriteObjFast: object \"%s\" has no model", common->getName());
        return -1;
    }
    // The string keeps the built name alive while writeTree uses c_str().
    const std::string file = name ? std::string(name) : std::string(common->getName()) + ".fst";
    return writeTree(root, file.c_str(), nullptr);
}
