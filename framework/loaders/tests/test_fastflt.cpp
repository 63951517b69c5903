// OpenFlight databases through fast files: the framework's reader loads
// one, ksWriteFast writes what it loaded and ksLoadFast reads it back; the
// copy has the same triangles, the same structure and draws the same
// pixels. The databases are the project's demo database and a grid that
// OpenSceneGraph's osgconv wrote.
#include <gtest/gtest.h>

#include "demodb.h"
#include "fastdraw.h"
#include "fasttest.h"
#include "flight.h"
#include "loadtest.h"

#include "filepath.h"
#include "state.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

class FastFltTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(fasttest::configureOnce()); }
    void SetUp() override
    {
        saved = pfGetFilePath() ? pfGetFilePath() : "";
        pfFilePath((dir.path() + (saved.empty() ? "" : ":" + saved)).c_str());
    }
    void TearDown() override { pfFilePath(saved.c_str()); }

    // Loads `flt` from the test's folder, writes it as a fast file and
    // reads that back; checks what the two trees hold and draw.
    void roundTrip(const char *flt, double extent, long expectTris)
    {
        pfNode *tree = nullptr, *back = nullptr;
        int err = -1;
        const std::string fst = dir.path() + "/copy.fst";
        const std::string out = loadtest::captureStdout([&] {
            tree = _ksLoadFlt((dir.path() + "/" + flt).c_str(), nullptr);
            if (tree)
                err = ksWriteFast(tree, fst.c_str());
            if (!err)
                back = ksLoadFast(fst.c_str());
        });
        ASSERT_NE(tree, nullptr) << out;
        ASSERT_EQ(err, 0) << out;
        ASSERT_NE(back, nullptr) << out;
        const long tris = triangles(tree);
        if (expectTris >= 0) {
            EXPECT_EQ(tris, expectTris);
        }
        EXPECT_GT(tris, 0);
        EXPECT_EQ(triangles(back), tris);
        EXPECT_EQ(fasttest::describe(back), fasttest::describe(tree));

        pftest::GLWindow win(256, 256);
        if (!win.ok())
            GTEST_SKIP() << win.error();
        win.makeCurrent();
        pfState *state = new pfState;
        state->select();
        const std::vector<uint8_t> a = fasttest::render(win, tree, extent), b = fasttest::render(win, back, extent);
        EXPECT_GT(fasttest::litPixels(a), 256u * 256u / 4);
        EXPECT_EQ(fasttest::firstDifference(a, b), "");
        delete state;
    }

    static long triangles(pfNode *n)
    {
        long t = 0;
        if (pfIsOfType(n, pfGetGroupClassType()))
            for (int i = 0; i < pfGetNumChildren(static_cast<pfGroup *>(n)); i++)
                t += triangles(pfGetChild(static_cast<pfGroup *>(n), i));
        if (!pfIsOfType(n, pfGetGeodeClassType()))
            return t;
        for (int i = 0; i < pfGetNumGSets(static_cast<pfGeode *>(n)); i++) {
            pfGeoSet *g = pfGetGSet(static_cast<pfGeode *>(n), i);
            const int prims = pfGetGSetNumPrims(g);
            const int *len = pfGetGSetPrimLengths(g);
            switch (pfGetGSetPrimType(g)) {
            case PFGS_TRIS: t += prims; break;
            case PFGS_QUADS: t += 2L * prims; break;
            case PFGS_TRISTRIPS:
            case PFGS_FLAT_TRISTRIPS:
            case PFGS_POLYS:
                for (int p = 0; len && p < prims; p++)
                    t += len[p] > 2 ? len[p] - 2 : 0;
                break;
            default: break;
            }
        }
        return t;
    }

    pftest::TempDir dir;
    std::string saved;
};

TEST_F(FastFltTest, DemoDatabase)
{
    std::string error;
    ASSERT_TRUE(demodb::write(dir.path(), &error)) << error;
    roundTrip("demo.flt", 90, -1);
}

// fltdump finds the demo database's tile and textures beside it, started
// from another folder and without PFPATH.
TEST_F(FastFltTest, FltdumpFindsTheDatabaseFilesBesideIt)
{
    std::string error;
    ASSERT_TRUE(demodb::write(dir.path(), &error)) << error;
    const std::string out = pftest::commandOutput("cd / && env -u PFPATH ASAN_OPTIONS=detect_leaks=0 '" +
                                                  std::string(FLTDUMP) + "' '" + dir.path() +
                                                  "/demo.flt' 2>&1; echo status $?");
    EXPECT_NE(out.find("\nstatus 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("undefined texture"), std::string::npos) << out;
    EXPECT_EQ(out.find("Can't"), std::string::npos) << out;
    EXPECT_NE(out.find("Reading OpenFlight file: \"" + dir.path() + "/tile.flt\""), std::string::npos) << out;
    EXPECT_NE(out.find("# Textures  2\n"), std::string::npos) << out;
}

// A 6 x 6 grid of quads as 72 triangles in two materials, converted from
// OBJ by osgconv.
TEST_F(FastFltTest, OsgconvChain)
{
    if (system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian openscenegraph) is not installed";
    std::ostringstream obj;
    obj << "mtllib grid.mtl\n";
    for (int j = 0; j <= 6; j++)
        for (int i = 0; i <= 6; i++)
            obj << "v " << i - 3 << " " << j - 3 << " " << 0.1 * i * j << "\n";
    for (int j = 0; j < 6; j++) {
        obj << "usemtl " << (j < 3 ? "warm" : "cold") << "\n";
        for (int i = 0; i < 6; i++) {
            const int a = j * 7 + i + 1, b = a + 1, c = a + 8, d = a + 7;
            obj << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
        }
    }
    { std::ofstream(dir.path() + "/grid.obj") << obj.str(); }
    {
        std::ofstream(dir.path() + "/grid.mtl") << "newmtl warm\nKa 0.2 0.1 0.1\nKd 0.9 0.5 0.2\nKs 0 0 0\nNs 10\nd 1\n"
                                                   "newmtl cold\nKa 0.1 0.1 0.2\nKd 0.2 0.5 0.9\nKs 0 0 0\nNs 10\nd 1\n";
    }
    const std::string cmd = "cd '" + dir.path() + "' && osgconv -O noRotation grid.obj grid.flt >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    roundTrip("grid.flt", 4, 72);
}

} // namespace
