// The framework's search path and file lookup, texture files, and the
// framework's textures with their download into every window.
#include "texman.h"
#include "loadint.h"

#include "arenas.h"
#include "CAllocList.h"
#include "filepath.h"
#include "image.h"
#include "lock.h"
#include "pfpipeline.h"
#include "window.h"
#include "prmem.h"
#include "prtex.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
// The search path as the framework built it. Set in the application before
// the stage processes start, so every process has the same copy.
char filepath[KS_FILEPATH_SIZE];

// Bytes of every texture file the toolkit's loader was handed.
long textureTotal;

bool is(const char *s, const char *word)
{
    return strcmp(s, word) == 0;
}

int find(const std::string &name, char *path, int mode)
{
    return pfFindFile(name.c_str(), path, mode);
}

// Sets the framework's path and the toolkit's; the new path fits.
void setPath(const std::string &path)
{
    memcpy(filepath, path.c_str(), path.size() + 1);
    pfFilePath(filepath);
}

bool fits(size_t length)
{
    return length + 1 <= KS_FILEPATH_SIZE;
}

// JPEG pixels go where the texture's own images go: the toolkit's shared
// arena, so every process draws them.
void *texelBlock(int size, void *arena)
{
    return pfMalloc(static_cast<size_t>(size), arena);
}
} // namespace

const char *suffix(const char *name)
{
    if (!name)
        return nullptr;
    const char *dot = strrchr(name, '.');
    return dot ? dot + 1 : "";
}

int IsTexture(const char *s)
{
    if (!s)
        return 0;
    return is(s, ".rgb") || is(s, ".rgba") || is(s, ".int") || is(s, ".inta");
}

int ksFindFile(const char *name, char *path, int mode)
{
    if (!name || !path)
        return 0;
    const char *s = suffix(name);
    if (is(s, "rgb")) {
        std::string jpeg(name, strlen(name) - 4);
        if (find(jpeg + ".jpg", path, mode))
            return 1;
    } else if (is(s, "flt") || is(s, "fst")) {
        if (find(std::string(name) + ".gz", path, mode) || find(std::string(name) + ".Z", path, mode))
            return 1;
    }
    return pfFindFile(name, path, mode);
}

int ksLoadJPEGFile(pfTexture *tex, const char *path)
{
    if (!tex) {
        ksNotify(KS_NFY_WARN, 0, "ksLoadJPEGFile: null texture");
        return -3;
    }
    ksImage img;
    img.allocate = texelBlock;
    img.release = pfFree;
    img.allocArg = pfGetSharedArena();
    int r = img.readImage(path, KS_IMG_JPEG);
    if (r != 0) {
        ksNotify(KS_NFY_WARN, 0, "ERROR %d reading \"%s\"", r, path ? path : "");
        return r;
    }
    // The rows are what the toolkit's three-component textures hold in
    // either of its texel orders (only four-component texels turn round).
    pfTexName(tex, path);
    pfTexImage(tex, static_cast<uint32_t *>(img.pixels), 3, img.width, img.height, 0);
    // The texture holds the pixels now.
    img.pixels = nullptr;
    return 0;
}

int ksLoadTexFile(pfTexture *tex, const char *name)
{
    char path[KS_FILEPATH_SIZE];
    const int found = ksFindFile(name, path, 4);
    if (found && is(suffix(path), "jpg")) {
        ksNotify(KS_NFY_NOTE, 0, "Found JPEG image, loading");
        return ksLoadJPEGFile(tex, path) == 0 ? 1 : 0;
    }
    struct stat st;
    if (found && stat(path, &st) == 0) {
        textureTotal += static_cast<long>(st.st_size);
        printf("ksDataset: total texture size= %ld \n", textureTotal);
        fflush(stdout);
    }
    return pfLoadTexFile(tex, name);
}

int ksFilePath(const char *dir)
{
    if (!dir) {
        ksNotify(KS_NFY_WARN, 0, "ksFilePath: no directory");
        return -1;
    }
    // A path built before has its ':'; the first directory replaces
    // whatever the buffer held.
    std::string path = strchr(filepath, ':') ? filepath : "";
    path += dir;
    path += ':';
    if (!fits(path.size())) {
        ksNotify(KS_NFY_WARN, 0, "ksFilePath: Path too long");
        return -1;
    }
    setPath(path);
    return 0;
}

int ksRemFilePath(const char *dir)
{
    if (!dir)
        return 0;
    const char *cur = pfGetFilePath();
    const std::string path = cur ? cur : "";
    const std::string d = dir;
    std::string next;
    size_t at;
    if (path == d) {
        next.clear();
    } else if ((at = path.find(':' + d + ':')) != std::string::npos) {
        next = path.substr(0, at + 1) + path.substr(at + d.size() + 2);
    } else if (path.compare(0, d.size() + 1, d + ':') == 0) {
        next = path.substr(d.size() + 1);
    } else if (path.size() > d.size() && path.compare(path.size() - d.size() - 1, d.size() + 1, ':' + d) == 0) {
        next = path.substr(0, path.size() - d.size() - 1);
    } else {
        return 0;
    }
    // The toolkit's path may have been set longer than the framework keeps.
    if (!fits(next.size())) {
        ksNotify(KS_NFY_WARN, 0, "ksFilePath: Path too long");
        return 0;
    }
    setPath(next);
    return 1;
}

int _ksDefinePath(int token, int, u_ksArgval *args, void *)
{
    switch (token) {
    case KS_ADF_PATH: break;
    case KS_ADF_PATHNAME: ksFilePath(args[0].s); break;
    default: ksNotify(KS_NFY_WARN, 0, "ksDefinePath: internal definition error"); break;
    }
    return 0;
}

int _ksInstallPathAdf(void)
{
    int r = ksAddScanClass("path", KS_ADF_PATH, _ksDefinePath, 0);
    if (r == 0)
        r = ksAddScanKeyword("path", KS_ADF_PATHNAME, "pathname", _ksDefinePath, 1, KS_ARG_STRING);
    return r;
}

const char *_ksGetFilePathBuf(void)
{
    return filepath;
}

// ------------------------------------------------------------- textures

namespace {
// Every texture, in making order, and one download record per window.
ksList *textures;
ksAllocList *texlog;
// Drawing processes add records for windows made late; the lists may grow
// under a reader in another process, so every look at them holds this.
plLock *texlogLock;
ksDataSetDataFunc dataSetData;

struct DownloadRecord {
    ksWindow *window;
    int downloaded;
};

DownloadRecord *recordOf(const ksWindow *win)
{
    if (!texlog)
        return nullptr;
    for (int i = 0; i < texlog->getNum(); i++) {
        auto *r = static_cast<DownloadRecord *>((*texlog)[i]);
        if (r->window == win)
            return r;
    }
    return nullptr;
}

DownloadRecord *addRecord(ksWindow *win)
{
    if (!texlog)
        return nullptr;
    auto *r = static_cast<DownloadRecord *>(ksCalloc(sizeof(DownloadRecord), ksGetSharedArena()));
    if (!r)
        return nullptr;
    r->window = win;
    if (texlog->add(r) < 0) {
        ksFree(r);
        return nullptr;
    }
    return r;
}
} // namespace

ksTexture::ksTexture(const ksTexture *src) : ksCommon(KS_TEXTURE_CLASS, nullptr), tex(nullptr), made(0), downloads(0)
{
    if (src)
        ksNotify(KS_NFY_WARN, 0, "ksTexture does not support copy");
    if (textures)
        textures->add(this);
    initInstance();
}

ksTexture::~ksTexture()
{
    if (textures) {
        const int i = textures->getIndex(this);
        if (i >= 0) {
            textures->setKeepOrder(1);
            textures->remove(i);
        }
    }
    if (tex)
        pfUnrefDelete(tex);
    tex = nullptr;
}

int ksTexture::initClass()
{
    if (!textures) {
        textures = new ksList(100);
        textures->setKeepOrder(1);
    }
    if (!texlog) {
        texlog = new ksAllocList(3);
        texlog->setKeepOrder(1);
    }
    if (!texlogLock) {
        texlogLock = static_cast<plLock *>(ksCalloc(sizeof(plLock), ksGetSharedArena()));
        if (texlogLock)
            plLockInit(texlogLock);
    }
    return textures && texlog && texlogLock ? 0 : -1;
}

int ksTexture::configureAll()
{
    plLockHold hold(texlogLock);
    for (int i = 0; i < ksWindow::getNum(); i++) {
        ksWindow *win = ksWindow::get(i);
        if (!recordOf(win))
            addRecord(win);
    }
    return 0;
}

ksTexture *ksTexture::get(int i)
{
    return textures && i >= 0 && i < textures->getNum() ? static_cast<ksTexture *>((*textures)[i]) : nullptr;
}

int ksTexture::getNum()
{
    return textures ? textures->getNum() : 0;
}

ksTexture *ksTexture::find(const char *name)
{
    return textures ? static_cast<ksTexture *>(ksCommon::find(textures, name)) : nullptr;
}

int ksTexture::make(ksDataSet *ds)
{
    // A data set is a framework object like any other to its properties
    // and name, as the kernel's flat calls take it.
    auto *set = static_cast<ksCommon *>(static_cast<void *>(ds));
    if (!set || _ksPropInt(set->getProp(2000)) != 3) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeTex: Dataset wrong type");
        return -1;
    }
    // A texture data set that was unloaded keeps its type but no texture.
    auto *t = static_cast<pfTexture *>(dataSetData ? dataSetData(ds) : nullptr);
    if (!t) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeTex: Dataset \"%s\" holds no texture", _ksNameOf(set));
        return -1;
    }
    pfRef(t);
    if (tex)
        pfUnrefDelete(tex);
    tex = t;
    setName(set->getName());
    made = 1;
    return 0;
}

void ksTexture::bindAll(ksWindow *win)
{
    if (!win)
        return;
    DownloadRecord *rec;
    {
        plLockHold hold(texlogLock);
        rec = recordOf(win);
        if (!rec)
            rec = addRecord(win);
    }
    if (!rec) {
        ksNotify(KS_NFY_NOTE, 0, "ksBindTex: Bad Window: \"%s\"", _ksNameOf(win));
        return;
    }
    if (rec->downloaded)
        return;
    ksNotify(KS_NFY_INFO, 0, "Downloading textures for window: \"%s\"", _ksNameOf(win));
    for (int i = 0; i < getNum(); i++) {
        ksTexture *t = get(i);
        if (!t->made || !t->tex)
            continue;
        ksNotify(KS_NFY_INFO, 0, "Downloading texture: \"%s\" for window \"%s\"", _ksNameOf(t), _ksNameOf(win));
        pfApplyTex(t->tex);
        t->downloads.fetch_add(1);
    }
    rec->downloaded = 1;
}

void ksTexture::freeImages(void *owner, void *data)
{
    int records;
    {
        plLockHold hold(texlogLock);
        // A window that has no record yet has not drawn either.
        for (int i = 0; i < ksWindow::getNum(); i++) {
            DownloadRecord *r = recordOf(ksWindow::get(i));
            if (!r || !r->downloaded)
                return;
        }
        for (int i = 0; texlog && i < texlog->getNum(); i++)
            if (!static_cast<DownloadRecord *>((*texlog)[i])->downloaded)
                return;
        records = texlog ? texlog->getNum() : 0;
    }
    ksNotify(KS_NFY_INFO, 0, "ksFreeTexImages: Freeing all texture images");
    // A texture made after a window's first draw was never defined there:
    // it keeps its image for the toolkit to define when it is first used.
    for (int i = 0; i < getNum(); i++) {
        ksTexture *t = get(i);
        if (t->made && t->tex && t->downloads.load() >= records)
            pfFreeTexImage(t->tex);
    }
    if (owner)
        static_cast<ksCommon *>(owner)->remFunc(KS_POSTFRAME_FUNC, freeImages, data);
}

void _ksTexDataSetData(ksDataSetDataFunc fn)
{
    dataSetData = fn;
}

ksTexture *_ksNewTex(void)
{
    return new ksTexture(nullptr);
}

ksTexture *_ksFindTex(const char *name)
{
    return ksTexture::find(name);
}

int _ksMakeTex(ksTexture *tex, ksDataSet *ds)
{
    return tex ? tex->make(ds) : -1;
}

pfTexture *_ksGetPfTex(ksTexture *tex)
{
    return tex ? tex->getPf() : nullptr;
}
