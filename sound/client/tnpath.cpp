// The search path for wave files: folders tried in the order added, from
// "path" paragraphs or tnAddFilePath.
#include "tnlocal.h"

#include "ksbase.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// The directories in the order added. Each entry is a heap copy owned by the list and freed by
// tnResetFilePath.
s_tnList *paths;
// When set, tnFindFile skips the name as given and tries only the directories.
int pathsOnly;

bool makeList()
{
    if (!paths)
        paths = _tnNewList(5);
    return paths != nullptr;
}

int scanPathClass(int, int, u_ksArgval *, void *)
{
    return 0;
}

int scanPathname(int, int count, u_ksArgval *args, void *)
{
    if (count > 0 && args[0].s)
        tnAddFilePath(args[0].s);
    return 0;
}

// The candidate fits in PATH_MAX bytes, or is skipped.
bool tryCandidate(char *result, const char *dir, const char *name, int mode)
{
    const size_t n = strlen(dir);
    // A slash is added only when needed. "snd" and "snd/" both give "snd/a.wav", and an empty
    // directory gives the name alone.
    const char *sep = (n > 0 && dir[n - 1] != '/') ? "/" : "";
    const int len = snprintf(result, PATH_MAX, "%s%s%s", dir, sep, name);
    if (len < 0 || len >= PATH_MAX)
        return false;
    return access(result, mode) == 0;
}
} // namespace

void tnAddFilePath(const char *directory)
{
    if (!directory || !makeList())
        return;
    const size_t n = strlen(directory);
    // The length must fit the int that _tnMalloc takes.
    if (n >= INT_MAX)
        return;
    char *copy = static_cast<char *>(_tnMalloc(static_cast<int>(n + 1)));
    if (!copy)
        return;
    memcpy(copy, directory, n + 1);
    if (_tnAdd(paths, copy) < 0)
        _tnFree(copy);
}

// The strings are freed and the list emptied; the list itself stays for later additions.
void tnResetFilePath(void)
{
    if (!paths)
        return;
    for (int i = 0; i < paths->count; i++)
        _tnFree(paths->items[i]);
    _tnReset(paths);
}

int tnFilePathsOnly(int flag)
{
    const int old = pathsOnly;
    pathsOnly = flag ? 1 : 0;
    return old;
}

// The name as given (relative to the working directory) is tried first, then each directory in
// order, and the first accessible one wins. result must hold PATH_MAX bytes. On failure it may
// hold the last candidate tried.
int tnFindFile(const char *name, char *result, int accessMode)
{
    if (!name || !result)
        return -1;
    if (!pathsOnly && strlen(name) < PATH_MAX && access(name, accessMode) == 0) {
        memcpy(result, name, strlen(name) + 1);
        return 0;
    }
    for (int i = 0; i < _tnGetNum(paths); i++)
        if (tryCandidate(result, static_cast<const char *>(paths->items[i]), name, accessMode))
            return 0;
    return -1;
}

int _tnInitFilePath(void)
{
    if (!makeList())
        return -1;
    if (ksAddScanClass("path", 0, scanPathClass, 0) != 0)
        return -1;
    if (ksAddScanKeyword("path", 0, "pathname", scanPathname, 1, KS_ARG_STRING) != 0)
        return -1;
    return 0;
}

void _tnRegisterFilePathClass(void)
{
    tnClassDef def = {};
    def.code = TN_SVC_FILEPATH;
    def.stem = "FilePath";
    def.init = _tnInitFilePath;
    _tnRegisterClass(def);
}
