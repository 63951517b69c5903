// The rough geographic filter: a box of half side `range`, faces included.
#include <gtest/gtest.h>

#include "disfilter.h"

#include "dis.h"

#include <cmath>

namespace {

TEST(DisFilter, BoxAroundTheCentre)
{
    disRoughGeoFilter f;
    EXPECT_EQ(f.enabled, 1);
    // The default filter is on with a half side of 5000 m; `beyond` is the next double above 5000,
    // so each rejected case sits just past a face while the accepted ones lie exactly on faces.
    EXPECT_EQ(f.DtGetRange(), 5000.0);
    const double beyond = std::nextafter(5000.0, 1e9);
    struct Case {
        double x, y, z;
        int accept;
    };
    // Corners about 8660 m from the centre are still accepted: the filter is a box, not a sphere.
    const Case cases[] = {
        {5000, -5000, 0, 1},     {-5000, 5000, 5000, 1}, {5000, 5000, 5000, 1}, // the diagonal 8660 m away
        {beyond, 0, 0, 0},       {0, -beyond, 0, 0},     {0, 0, beyond, 0},
        {-beyond, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        const double p[3] = {c.x, c.y, c.z};
        EXPECT_EQ(f.accepts(p), c.accept);
    }
    const double *centre = f.DtGetCenter();
    EXPECT_EQ(centre[0], 0.0);
}

TEST(DisFilter, MovedAndResizedThroughEntityStatePdus)
{
    disRoughGeoFilter f;
    const double c[3] = {500, 0, 0};
    f.DtSetCenter(c);
    f.DtSetRange(100);
    // With centre (500, 0, 0) and range 100, bounds[0] is 500 - 100 = 400 and bounds[5] is 0 + 100
    // = 100.
    EXPECT_EQ(f.bounds[0], 400.0);
    EXPECT_EQ(f.bounds[5], 100.0);
    // The first point lies on three faces at once and is accepted; the second is half a metre past
    // the z face.
    const double in[3] = {600, 100, -100};
    const double out[3] = {600, 100, -100.5};
    DtEntityStatePdu pdu;
    pdu.setLocation(in);
    EXPECT_EQ(f.DtAccept(&pdu), 1);
    pdu.setLocation(out);
    EXPECT_EQ(f.DtAccept(&pdu), 0);
}

} // namespace
