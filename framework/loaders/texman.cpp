// The framework's search path and file lookup, and texture files.
#include "texman.h"

#include "arenas.h"
#include "filepath.h"
#include "image.h"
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
    if (is(s, "rgb") || is(s, "sgi")) {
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
