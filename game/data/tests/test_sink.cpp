// The generation is all or nothing: a set that cannot be written leaves
// no half-written folder behind, and a good one replaces the old whole.
#include "zarvodata.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Names in `dir` that start with `prefix`.
int countStarting(const std::string &dir, const std::string &prefix)
{
    int n = 0;
    // A folder that cannot be opened counts as holding no matching names, so a missing folder
    // yields zero.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            n += std::string(e->d_name).rfind(prefix, 0) == 0;
        closedir(d);
    }
    return n;
}

TEST(Generate, AnUnwritableFolderIsNamedAndLeavesNothing)
{
    char tmpl[] = "/tmp/zdgenXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    // Read-only parent: creating out beneath it fails unless running as root.
    ASSERT_EQ(chmod(root.c_str(), 0555), 0);
    char *text = nullptr;
    size_t len = 0;
    FILE *err = open_memstream(&text, &len);
    const int rc = zdGenerate(root + "/out", zdOptions(), err);
    // Closing the memstream flushes it and sets text and len; reading them earlier could miss the
    // message.
    fclose(err);
    const std::string said(text, len);
    free(text);
    // Write permission is restored before the checks so the final rm -rf can still remove the
    // folder.
    chmod(root.c_str(), 0755);
    if (geteuid() != 0) { // root writes anywhere
        EXPECT_EQ(rc, 1);
        EXPECT_NE(said.find(root + "/out"), std::string::npos) << said;
    }
    EXPECT_EQ(countStarting(root, "out.tmp-"), 0);
    system(("rm -rf " + root).c_str());
}

TEST(Generate, ANewSetReplacesTheOldWhole)
{
    char tmpl[] = "/tmp/zdgenXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string out = std::string(tmpl) + "/out";
    ASSERT_EQ(zdGenerate(out, zdOptions(), stderr), 0);
    FILE *stale = fopen((out + "/data/stale").c_str(), "w");
    ASSERT_NE(stale, nullptr);
    fclose(stale);
    // Regenerating over an existing set must drop the stray file, so the old folder is replaced
    // rather than merged.
    ASSERT_EQ(zdGenerate(out, zdOptions(), stderr), 0);
    EXPECT_TRUE(exists(out + "/run/zarvo.adf"));
    EXPECT_FALSE(exists(out + "/data/stale"));
    EXPECT_EQ(countStarting(tmpl, "out."), 0);
    EXPECT_EQ(countStarting(out, "data."), 0);
    EXPECT_EQ(countStarting(out, "run."), 0);
    system((std::string("rm -rf ") + tmpl).c_str());
}

} // namespace
