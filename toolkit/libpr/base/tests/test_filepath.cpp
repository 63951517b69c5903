/*
 * Tests pfFindFile and pfFilePath. Each test runs in a fresh working directory inside a temporary
 * directory, with PFPATH unset and the application path cleared, so no state leaks between tests.
 * Each test builds files and directories, points PFPATH or the application path at them, and
 * checks which candidate pfFindFile returns. The find helper checks that the return value agrees
 * with whether the result buffer is empty, so the cases only compare strings.
 */
#include "filepath.h"

#include "pftest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(const std::string &path, mode_t mode = 0644)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fclose(f);
    // fopen's creation mode is filtered by the umask, so the exact bits are set afterwards; the
    // X_OK checks depend on this.
    chmod(path.c_str(), mode);
}

std::string makeDir(const std::string &path)
{
    // A failed mkdir is ignored here and shows up later as a failed lookup; the path is returned
    // so calls can be used in initialisers.
    mkdir(path.c_str(), 0755);
    return path;
}

// Runs a test in a directory of its own, with no PFPATH and no
// application path, and puts everything back after.
class FilePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path().empty());
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        work = makeDir(tmp.path() + "/work");
        ASSERT_EQ(chdir(work.c_str()), 0);
        // Clears any application path left by an earlier test, because pfFindFile also searches
        // that path.
        pfFilePath(nullptr);
    }
    void TearDown() override
    {
        pfFilePath(nullptr);
        EXPECT_EQ(chdir(oldCwd), 0);
    }

    std::string find(const char *name, int mode = F_OK)
    {
        // Prefilled so that a call that leaves the buffer untouched on failure is caught: the
        // return value must then be 0 while result[0] is not empty.
        char result[PF_MAXPATH + 1] = "garbage";
        int r = pfFindFile(name, result, mode);
        EXPECT_EQ(r, result[0] ? 1 : 0) << name;
        return result;
    }

    pftest::TempDir tmp;
    // Unsets PFPATH for the whole test, and restores it when the fixture is destroyed.
    pftest::ScopedEnv noEnv{"PFPATH", nullptr};
    char oldCwd[PATH_MAX];
    std::string work;
};

TEST_F(FilePath, SearchOrder)
{
    std::string a = makeDir(tmp.path() + "/a"), b = makeDir(tmp.path() + "/b"), c = makeDir(tmp.path() + "/c");
    touch(b + "/x.rgb");
    touch(b + "/both.rgb");
    touch(c + "/both.rgb");
    touch(c + "/x.rgb");
    touch(work + "/here.rgb");
    touch(c + "/here.rgb");
    touch(c + "/app.rgb");
    // The trailing slash on b checks that the joined candidate does not get a doubled separator; a
    // holds none of the files.
    pftest::ScopedEnv env("PFPATH", (a + ":" + b + "/").c_str());
    pfFilePath(c.c_str());

    struct Case {
        const char *name;
        std::string want;
    };
    const Case cases[] = {
        {"x.rgb", b + "/x.rgb"},         // trailing slash not doubled
        {"both.rgb", b + "/both.rgb"},   // PFPATH before the application's path
        {"app.rgb", c + "/app.rgb"},     // then the application's path
        {"here.rgb", "here.rgb"},        // the name itself first
        {"models/app.rgb", c + "/app.rgb"}, // by its last component
        {"/no/such/x.rgb", b + "/x.rgb"},
        {"missing.rgb", ""},
        {"models/", ""},
    };
    for (const Case &k : cases) {
        // Reset so the check shows that a successful lookup leaves errno at 0, even after earlier
        // candidates failed.
        errno = 0;
        EXPECT_EQ(find(k.name), k.want) << k.name;
        if (!k.want.empty()) {
            EXPECT_EQ(errno, 0) << k.name;
        }
    }
}

TEST_F(FilePath, LastComponentIsNotLookedUpInTheRoot)
{
    // "/tmp" exists, but only the search directories are tried.
    pfFilePath(tmp.path().c_str());
    // Only the last component "tmp" is looked up, and only in the search directories.
    EXPECT_EQ(find("nowhere/tmp"), "");
    makeDir(tmp.path() + "/tmp");
    EXPECT_EQ(find("nowhere/tmp"), tmp.path() + "/tmp");
}

TEST_F(FilePath, AccessModeIsTested)
{
    touch(work + "/plain", 0644);
    touch(work + "/prog", 0755);
    EXPECT_EQ(find("plain", F_OK), "plain");
    EXPECT_EQ(find("plain", X_OK), "");
    EXPECT_EQ(find("prog", X_OK), "prog");
}

TEST_F(FilePath, ApplicationPathKeepsTheWholeStringAndSkipsEmptyComponents)
{
    std::string a = makeDir(tmp.path() + "/a"), b = makeDir(tmp.path() + "/b");
    touch(b + "/y.rgb");
    std::string path = a + "::" + b + ":";
    pfFilePath(path.c_str());
    ASSERT_NE(pfGetFilePath(), nullptr);
    EXPECT_EQ(std::string(pfGetFilePath()), path);
    EXPECT_EQ(find("y.rgb"), b + "/y.rgb");
    // An empty component taken as a directory would find "/tmp".
    EXPECT_EQ(find("tmp"), "");

    // Passing the stored string back to itself must keep it intact.
    pfFilePath(pfGetFilePath());
    EXPECT_EQ(std::string(pfGetFilePath()), path);
    EXPECT_EQ(find("y.rgb"), b + "/y.rgb");

    pfFilePath(nullptr);
    EXPECT_EQ(pfGetFilePath(), nullptr);
    EXPECT_EQ(find("y.rgb"), "");
    pfFilePath(path.c_str());
    // An empty string clears the path, just as a null pointer does.
    pfFilePath("");
    EXPECT_EQ(pfGetFilePath(), nullptr);
}

TEST_F(FilePath, OverlongCandidatesSkipOnlyTheirDirectory)
{
    // A candidate must fit PF_MAXPATH characters; one that does not is
    // passed over and the search goes on.
    const std::string name = "abcdef.rgb";
    std::string base = tmp.path() + "/";
    // For a 10-character name, fits is PF_MAXPATH - 11 characters long; adding "/" and the name
    // gives exactly PF_MAXPATH. tooLong is one character more, so its candidate overflows.
    size_t room = PF_MAXPATH - 1 - name.size();
    // Makes sure both directory names stay longer than the temporary prefix, so the subtractions
    // cannot wrap.
    ASSERT_LT(base.size() + 10, room);
    std::string fits = makeDir(base + std::string(room - base.size(), 'd'));
    std::string tooLong = makeDir(base + std::string(room + 1 - base.size(), 'e'));
    std::string later = makeDir(tmp.path() + "/later");
    ASSERT_EQ(fits.size() + 1 + name.size(), static_cast<size_t>(PF_MAXPATH));
    touch(fits + "/" + name);
    touch(tooLong + "/" + name);
    touch(later + "/" + name);

    pfFilePath((tooLong + ":" + later).c_str());
    EXPECT_EQ(find(name.c_str()), later + "/" + name);
    pfFilePath((fits + ":" + later).c_str());
    EXPECT_EQ(find(name.c_str()), fits + "/" + name);
    pftest::ScopedEnv env("PFPATH", (std::string(250, 'p') + ":" + later).c_str());
    // With the application path cleared, only PFPATH is searched; its unusable first component
    // must not end the search.
    pfFilePath(nullptr);
    EXPECT_EQ(find(name.c_str()), later + "/" + name);

    // The name itself is only taken when it fits too.
    std::string longName(PF_MAXPATH + 1, 'n');
    EXPECT_EQ(find(longName.c_str()), "");
}

TEST_F(FilePath, BadArguments)
{
    touch(work + "/f");
    // A null result buffer makes the lookup fail. A null name also fails, but still empties the
    // result.
    EXPECT_EQ(pfFindFile("f", nullptr, F_OK), 0);
    EXPECT_EQ(find(""), "");
    char result[8] = "junk";
    EXPECT_EQ(pfFindFile(nullptr, result, F_OK), 0);
    EXPECT_EQ(result[0], '\0');
}

} // namespace
