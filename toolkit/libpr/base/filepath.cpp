#include "filepath.h"

#include "memory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
// Entry 0 is the whole path string, then its non-empty components, then a
// null entry. Kept in this process's heap.
char **appPath;

void freePath(char **p)
{
    if (!p)
        return;
    for (char **s = p; *s; s++)
        pfMemory::free(*s);
    pfMemory::free(p);
}

// Copies one colon-separated component [b, e) into a heap string.
char *component(const char *b, const char *e)
{
    size_t n = static_cast<size_t>(e - b);
    auto *s = static_cast<char *>(pfMemory::malloc(n + 1, nullptr));
    if (s) {
        memcpy(s, b, n);
        s[n] = '\0';
    }
    return s;
}

// Tests dir/name; every candidate, like the result it may become, fits
// PF_MAXPATH characters, and longer ones are passed over.
bool tryDir(const char *dir, size_t dirLen, const char *name, char *result, int mode)
{
    if (dirLen == 0)
        return false;
    bool slash = dir[dirLen - 1] != '/';
    size_t nameLen = strlen(name);
    if (dirLen + (slash ? 1 : 0) + nameLen > PF_MAXPATH)
        return false;
    char buf[PF_MAXPATH + 1];
    memcpy(buf, dir, dirLen);
    size_t n = dirLen;
    if (slash)
        buf[n++] = '/';
    memcpy(buf + n, name, nameLen + 1);
    if (access(buf, mode) != 0)
        return false;
    memcpy(result, buf, strlen(buf) + 1);
    return true;
}

// The directories of PFPATH, then the application's.
bool searchDirs(const char *name, char *result, int mode)
{
    if (const char *env = getenv("PFPATH")) {
        const char *p = env;
        while (*p) {
            const char *e = strchr(p, ':');
            if (!e)
                e = p + strlen(p);
            if (tryDir(p, static_cast<size_t>(e - p), name, result, mode))
                return true;
            p = *e ? e + 1 : e;
        }
    }
    if (appPath)
        for (char **d = appPath + 1; *d; d++)
            if (tryDir(*d, strlen(*d), name, result, mode))
                return true;
    return false;
}
} // namespace

void pfFilePath(const char *path)
{
    // The new array is built before the old one goes, so the path may be
    // set from pfGetFilePath() itself.
    char **next = nullptr;
    if (path && *path) {
        size_t n = 2;
        for (const char *p = path; *p; p++)
            if (*p == ':')
                n++;
        next = static_cast<char **>(pfMemory::calloc(n + 1, sizeof(char *), nullptr));
        if (next) {
            size_t k = 0;
            next[k++] = pfMemory::strdup(path, nullptr);
            const char *p = path;
            while (*p) {
                const char *e = strchr(p, ':');
                if (!e)
                    e = p + strlen(p);
                if (e > p)
                    next[k++] = component(p, e);
                p = *e ? e + 1 : e;
            }
            // A failed copy would end the array early; drop the whole path.
            for (size_t i = 0; i < k; i++)
                if (!next[i]) {
                    for (size_t j = 0; j < k; j++)
                        pfMemory::free(next[j]);
                    pfMemory::free(next);
                    next = nullptr;
                    break;
                }
        }
    }
    freePath(appPath);
    appPath = next;
}

const char *pfGetFilePath(void)
{
    return appPath ? appPath[0] : nullptr;
}

int pfFindFile(const char *name, char *result, int mode)
{
    if (!result)
        return 0;
    result[0] = '\0';
    if (!name || !*name)
        return 0;
    bool found = false;
    size_t len = strlen(name);
    if (len <= PF_MAXPATH && access(name, mode) == 0) {
        memcpy(result, name, len + 1);
        found = true;
    }
    if (!found)
        found = searchDirs(name, result, mode);
    // Then the last component alone, in the search directories only: tried
    // as it stands it would be looked up in the root directory.
    if (!found) {
        const char *slash = strrchr(name, '/');
        if (slash && slash[1])
            found = searchDirs(slash + 1, result, mode);
    }
    if (found && errno == ENOENT)
        errno = 0;
    return found ? 1 : 0;
}
