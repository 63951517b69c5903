#include "zarvodata.h"

#include <cerrno>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

void removeTree(const std::string &dir)
{
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool exists(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

} // namespace

int zdGenerate(const std::string &out, const zdOptions &opt, FILE *err)
{
    const std::string tmp = out + ".tmp-" + std::to_string(getpid());
    removeTree(tmp);
    if (mkdir(tmp.c_str(), 0777) != 0) {
        fprintf(err, "zarvo_mkdata: cannot write %s: %s\n", tmp.c_str(), strerror(errno));
        return 1;
    }
    zdSink data(tmp + "/data"), run(tmp + "/run");
    const bool ok = zdGenWorld(data, opt) && zdGenModels(data, opt) && zdGenMedia(data, opt) &&
                    run.write("zarvo.adf", zdAdfText(zdAdfOptions()));
    if (!ok) {
        const std::string &bad = !data.failed().empty() ? data.failed() : run.failed();
        fprintf(err, "zarvo_mkdata: cannot write %s\n", bad.empty() ? tmp.c_str() : bad.c_str());
        removeTree(tmp);
        return 1;
    }
    // An older set is moved aside first, so `out` is always either the old
    // set or the new one, never half of each.
    const std::string old = out + ".old-" + std::to_string(getpid());
    const bool hadOld = exists(out);
    if ((hadOld && rename(out.c_str(), old.c_str()) != 0) || rename(tmp.c_str(), out.c_str()) != 0) {
        fprintf(err, "zarvo_mkdata: cannot write %s: %s\n", out.c_str(), strerror(errno));
        if (hadOld && !exists(out))
            rename(old.c_str(), out.c_str());
        removeTree(tmp);
        return 1;
    }
    if (hadOld)
        removeTree(old);
    return 0;
}
