// The builder and the mesher in a database process: geosets made in a
// forked child live in the shared arena, where the parent draws them and
// lets them go.
#include <gtest/gtest.h>

#include "dbtest.h"
#include "pfdu.h"

#include <unistd.h>

using namespace dbtest;

namespace {

class CrossProcess : public GL {};

TEST_F(CrossProcess, SetsBuiltInAChildDrawInTheParent)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = pftest::runInChild([&] {
        close(fds[0]);
        pfdGeoBldr *b = pfdNewGeoBldr();
        pfdGeom *g = pfdNewGeom(6);
        const pfVec3 ell[6] = {{8, 8, 0}, {40, 8, 0}, {40, 24, 0}, {24, 24, 0}, {24, 40, 0}, {8, 40, 0}};
        std::copy(ell, ell + 6, g->coordArray);
        g->vertCount = 6;
        g->primType = PFGS_POLYS;
        g->colorBind = PFGS_OVERALL;
        g->colorArray[0].set(0, 0, 1, 1);
        pfdAddGeom(b, g, 1);
        pfGeoSet *built = static_cast<pfGeoSet *>(pfGet(pfdBuildGSets(b), 0));
        pfdDelGeom(g);
        pfdDelGeoBldr(b);
        const ssize_t n = write(fds[1], &built, sizeof built);
        _exit(n == sizeof built ? 0 : 1);
    });
    close(fds[1]);
    ASSERT_EQ(status, 0);
    pfGeoSet *g = nullptr;
    ASSERT_EQ(read(fds[0], &g, sizeof g), static_cast<ssize_t>(sizeof g));
    close(fds[0]);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(pfGetArena(g), pfGetSharedArena());
    EXPECT_EQ(pfGetType(g), pfGetGSetClassType());
    draw(g);
    EXPECT_EQ(pixel(16, 16), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixel(32, 32), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(16, 32), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(prDelete(g), 1);
}

} // namespace
