/*
 * Builds the whole data set in a scratch folder named after the output folder and the process id,
 * then moves its `data` and `run` folders into the output folder one at a time. World, models and
 * media go into `data`, and the run configuration goes into `run`. Both are written through zdSink
 * objects whose failed() names the path that could not be written. On any failure the scratch
 * folder is deleted and 1 is returned; on success 0 is returned and the scratch folder is gone.
 */
#include "zarvodata.h"

#include <cerrno>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Callback for nftw: the result of remove is ignored and 0 is returned, so the walk carries on
// past any entry that cannot be removed.
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

void removeTree(const std::string &dir)
{
    // FTW_DEPTH visits a folder's contents before the folder itself, so children are removed
    // before their parent is empty enough to go; FTW_PHYS removes symlinks instead of following
    // them.
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool exists(const std::string &p)
{
    struct stat st;
    // lstat, so a dangling symlink at the target still counts as present and is moved aside rather
    // than overwritten.
    return lstat(p.c_str(), &st) == 0;
}

} // namespace

int zdGenerate(const std::string &out, const zdOptions &opt, FILE *err)
{
    const std::string tmp = out + ".tmp-" + std::to_string(getpid());
    // Clears anything left by an earlier run with the same pid, so that the mkdir of the scratch
    // folder below can succeed.
    removeTree(tmp);
    // The output folder may already exist (EEXIST is accepted), but the scratch folder and its two
    // subfolders must be created new.
    if ((mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) || mkdir(tmp.c_str(), 0777) != 0 ||
        mkdir((tmp + "/data").c_str(), 0777) != 0 || mkdir((tmp + "/run").c_str(), 0777) != 0) {
        fprintf(err, "zarvo_mkdata: cannot write %s: %s\n", tmp.c_str(), strerror(errno));
        removeTree(tmp);
        return 1;
    }
    zdSink data(tmp + "/data"), run(tmp + "/run");
    const bool ok = zdGenWorld(data, opt) && zdGenModels(data, opt) && zdGenMedia(data, opt) &&
                    run.write("zarvo.adf", zdAdfText(zdAdfOptions()));
    if (!ok) {
        // Reports the data sink's failed path if it has one, otherwise the run sink's; if neither
        // recorded one, the message names the scratch folder.
        const std::string &bad = !data.failed().empty() ? data.failed() : run.failed();
        fprintf(err, "zarvo_mkdata: cannot write %s\n", bad.empty() ? tmp.c_str() : bad.c_str());
        removeTree(tmp);
        return 1;
    }
    // Each of the two folders is swapped in whole: an older one is moved
    // aside first, so each is always either the old set or the new one.
    // Anything else in `out` (the program, build files) stays.
    for (const char *part : {"data", "run"}) {
        const std::string from = tmp + "/" + part, to = out + "/" + part;
        const std::string old = out + "/" + part + ".old-" + std::to_string(getpid());
        const bool hadOld = exists(to);
        if ((hadOld && rename(to.c_str(), old.c_str()) != 0) || rename(from.c_str(), to.c_str()) != 0) {
            fprintf(err, "zarvo_mkdata: cannot write %s: %s\n", to.c_str(), strerror(errno));
            // The old folder is put back only when the target is now missing, that is, when the
            // first rename succeeded and the second failed.
            if (hadOld && !exists(to))
                rename(old.c_str(), to.c_str());
            removeTree(tmp);
            return 1;
        }
        if (hadOld)
            removeTree(old);
    }
    // rmdir removes only an empty folder, which the scratch folder is once both parts have been
    // renamed out of it.
    rmdir(tmp.c_str());
    return 0;
}
