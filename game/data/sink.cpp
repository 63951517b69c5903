/*
 * zdSink writes each file under its root, creating parent folders first and adding up the bytes
 * written. It keeps the first failing path, and after that every later path() call refuses.
 * zdOptions::drops looks up "object/part" keys.
 */
#include "zarvodata.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Makes every folder on the way to `file`.
bool makeParents(const std::string &file)
{
    // The search starts at index 1, so a leading slash never yields an empty folder name. The
    // file's own name is never made a folder.
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        const std::string dir = file.substr(0, at);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

bool zdOptions::drops(const std::string &object, const std::string &part) const
{
    return std::find(dropParts.begin(), dropParts.end(), object + "/" + part) != dropParts.end();
}

bool zdSink::fail(const std::string &rel)
{
    if (failed_.empty())
        failed_ = root_ + "/" + rel;
    return false;
}

std::string zdSink::path(const std::string &rel)
{
    const std::string p = root_ + "/" + rel;
    // Once anything has failed, every later write is refused.
    if (!failed_.empty() || !makeParents(p)) {
        fail(rel);
        return std::string();
    }
    return p;
}

bool zdSink::write(const std::string &rel, const void *data, size_t n)
{
    const std::string p = path(rel);
    if (p.empty())
        return false;
    FILE *f = fopen(p.c_str(), "wb");
    if (!f)
        return fail(rel);
    const bool ok = n == 0 || fwrite(data, 1, n, f) == n;
    // A close error also fails the write, because buffered bytes are flushed there.
    if (fclose(f) != 0 || !ok)
        return fail(rel);
    bytes_ += n;
    return true;
}
