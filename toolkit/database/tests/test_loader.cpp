// The loader registry: loaders by extension and alias, among the program's
// own symbols and in libraries found at run time.
#include "bldrtest.h"

#include "filepath.h"
#include "fuzz/loadname_fuzz.h"
#include "fuzzreplay.h"

#include <cstdio>
#include <fstream>

using pftest::NotifyCapture;

// A loader linked into this program, found through its exported symbols.
extern "C" pfNode *pfdLoad_linked(const char *)
{
    // Hands back an empty group, so any file with the extension "linked" loads without opening
    // anything.
    return reinterpret_cast<pfNode *>(pfNewGroup());
}

// One that refuses every file.
extern "C" pfNode *pfdLoad_refused(const char *)
{
    // A null result makes pfdLoadFile report that this loader could not load the file.
    return nullptr;
}

namespace {

// True when any captured notice contains part as a substring.
bool has(const NotifyCapture &cap, const std::string &part)
{
    for (const std::string &t : cap.texts())
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaders are freed and aliases reset so each test starts from an empty registry; the file
        // written next is no shared object, so extension "bad" finds a bad library.
        pfdFreeLoaders();
        pfdInitAliases();
        std::ofstream(bad.path() + "/libpfbad_ogl.so") << "not a shared object\n";
    }
    void TearDown() override { pfdFreeLoaders(); }
    pftest::TempDir bad;
    // Members initialise in declaration order, so bad already exists when its path is added to the
    // library search path after the test loaders' directory.
    pftest::ScopedEnv path{"PFLD_LIBRARY_PATH", (std::string(PFD_TEST_LOADERS) + ":" + bad.path()).c_str()};
};

struct LoadCase {
    const char *file;
    bool loads;
    // Fragments that must each appear in some captured notice for this file.
    std::vector<std::string> said;
};

TEST_F(Loader, FilesLoadByExtension)
{
    // Only the last extension counts ("terrain.flt.gz" searches for gz), "wrl" is searched as the
    // iv loader, and a file with no extension tries the bare default library name.
    const LoadCase cases[] = {
        {"m.foo", true, {"pfdFindLoaderDSO(): Using DSO \"", "libpffoo_ogl.so\"", "  Scene-graph statistics:"}},
        {"dir.v2/model", false, {"pfdLoadFile(): Trying default file type extension. Loading may not be possible!"}},
        {"m.bar", false,
         {"pfdFindLoaderDSO(): Function \"pfdLoad_bar\" not defined in DSO \"",
          "pfdLoadFile(): Unable to load file m.bar because of problem finding pfdLoad_bar"}},
        {"m", false,
         {"pfdLoadFile(): Trying default file type extension. Loading may not be possible!",
          "Did not find optimized DSO \"libpf_ogl.so\"",
          "pfdLoadFile(): Unable to load file m because of problem finding pfdLoad_"}},
        {"m.bad", false, {"pfdFindLoaderDSO(): Found a Bad DSO!!!: \"", "Could not load DSO for extension \"bad\""}},
        {"terrain.flt.gz", false, {"Did not find optimized DSO \"libpfgz_ogl.so\"",
                                    "Did not find debug DSO \"libpfgz_ogl-g.so\""}},
        {"model.wrl", false, {"Did not find optimized DSO \"libpfiv_ogl.so\""}},
        {"x.linked", true, {}},
        {"dir/m.refused", false, {"pfdLoadFile(): pfdLoad_refused could not load file dir/m.refused"}},
    };
    for (const LoadCase &c : cases) {
        NotifyCapture cap;
        pfNode *n = pfdLoadFile(c.file);
        EXPECT_EQ(n != nullptr, c.loads) << c.file;
        for (const std::string &s : c.said)
            EXPECT_TRUE(has(cap, s)) << c.file << ": " << s;
        // Only loaded nodes are deleted; failed loads return null.
        if (n)
            pfDelete(n);
    }
    // The program's own loader is recorded: no search the second time.
    NotifyCapture cap;
    // A second file with the same extension reuses the recorded loader, so no search path is
    // printed.
    pfNode *n = pfdLoadFile("y.linked");
    ASSERT_NE(n, nullptr);
    EXPECT_FALSE(has(cap, "DSO search path"));
    pfDelete(n);
}

TEST_F(Loader, InventorFallsBackToTheOlderLoaderButItsAliasesDoNot)
{
    NotifyCapture cap;
    pfNode *n = pfdLoadFile("x.iv");
    ASSERT_NE(n, nullptr) << "iv20 fallback";
    EXPECT_TRUE(has(cap, "libpfiv20_ogl.so\""));
    // The fallback loader is registered under "iv" itself, so the next lookup returns the same
    // entry without a search.
    pfdLoaderEntry *e = pfdFindLoaderDSO("iv");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->ext, "iv");
    cap.clear();
    EXPECT_EQ(pfdFindLoaderDSO("iv"), e);
    EXPECT_FALSE(has(cap, "DSO search path"));
    pfDelete(n);

    pfdFreeLoaders();
    // After the registry is cleared, "wrl" resolves to iv but does not take the iv20 fallback, so
    // loading fails.
    EXPECT_EQ(pfdLoadFile("x.wrl"), nullptr);
}

TEST_F(Loader, ModesAndValuesGoToTheLoader)
{
    pfdLoadFileMode("foo", 2, 7);
    EXPECT_EQ(pfdGetLoadFileMode("foo", 2), 7);
    // The bar loader defines no mode query, and "none" has no loader at all; both report -1.
    EXPECT_EQ(pfdGetLoadFileMode("bar", 2), -1); // no mode query
    EXPECT_EQ(pfdGetLoadFileMode("none", 2), -1);
    EXPECT_EQ(pfdGetLoadFileVal("none", 1), -1.0f);
    EXPECT_EQ(pfdGetLoadFileAttr("foo", 1), nullptr);
    // Freeing returns how many loaders were registered, here foo and bar from the queries above; a
    // second call finds none.
    EXPECT_EQ(pfdFreeLoaders(), 2);
    EXPECT_EQ(pfdFreeLoaders(), 0);
}

TEST_F(Loader, AliasesAndTheSearchPathIsRestored)
{
    EXPECT_STREQ(pfdGetExtAlias("stl"), "stlb");
    EXPECT_STREQ(pfdGetExtAlias("vrml"), "iv");
    // An extension with no alias maps to itself.
    EXPECT_STREQ(pfdGetExtAlias("flt"), "flt");
    pfdAddExtAlias("stl", "other"); // a later alias of the same extension is never found
    pfdAddExtAlias("fooo", "foo");
    EXPECT_STREQ(pfdGetExtAlias("stl"), "stlb");
    EXPECT_STREQ(pfdGetExtAlias("fooo"), "foo");

    // A lookup leaves the file path as it found it, whether it was unset or "/tmp".
    pfFilePath(nullptr);
    pfdFindLoaderDSO("nothing");
    EXPECT_EQ(pfGetFilePath(), nullptr);
    pfFilePath("/tmp");
    pfdFindLoaderDSO("nothing");
    EXPECT_STREQ(pfGetFilePath(), "/tmp");
    pfFilePath(nullptr);

    // A 600-character extension finds no loader; the capture keeps its notices out of the test
    // output.
    std::string longExt(600, 'x');
    NotifyCapture cap;
    EXPECT_EQ(pfdFindLoaderDSO(longExt.c_str()), nullptr);
}

TEST(LoaderStats, CountsTimeAndRate)
{
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    // Both geosets below share this coordinate array.
    auto *v = static_cast<pfVec3 *>(pfCalloc(6, sizeof(pfVec3), pfGetSharedArena()));
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    void *geode = pfNewGeode();
    pfAddGSet(geode, g);
    {
        NotifyCapture cap;
        pfdPrintSceneGraphStats(geode, 0.0);
        EXPECT_TRUE(cap.contains("    Triangles:                 2"));
        EXPECT_FALSE(has(cap, "Total primitives"));
        EXPECT_FALSE(has(cap, "loading"));
    }
    pfGeoSet *p = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(p, PFGS_POINTS);
    pfGSetNumPrims(p, 3);
    pfGSetAttr(p, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfAddGSet(geode, p);
    {
        NotifyCapture cap;
        // Two triangles plus three points make 5 primitives; over 2.0 seconds that is 5 / 2 = 2.5
        // prims/sec, and with 0.0 seconds neither the total nor a rate is printed.
        pfdPrintSceneGraphStats(geode, 2.0);
        EXPECT_TRUE(cap.contains("    Total primitives:          5"));
        EXPECT_TRUE(cap.contains("    loading rate:              2.500 prims/sec\n"));
    }
    NotifyCapture cap;
    pfdPrintSceneGraphStats(nullptr, 1.0);
    EXPECT_TRUE(cap.contains("pfdPrintSceneGraphStats(): node == NULL"));
    pfDelete(geode);
}

TEST(LoaderFuzz, CorpusReplays)
{
    pftest::TempDir empty;
    // The library path points at an empty directory, so no loader library can be found while the
    // corpus names are looked up.
    pftest::ScopedEnv path{"PFLD_LIBRARY_PATH", empty.path().c_str()};
    pfdFreeLoaders();
    std::vector<std::string> files = pftest::corpusFiles(std::string(PF_FUZZ_CORPUS) + "/loadname");
    ASSERT_FALSE(files.empty());
    NotifyCapture quiet;
    for (const std::string &f : files) {
        std::vector<uint8_t> bytes = pftest::fileBytes(f);
        // The fuzz entry returns 1 for each corpus input.
        EXPECT_EQ(pfFuzzLoadFileName(bytes.data(), bytes.size()), 1) << f;
    }
}

} // namespace
