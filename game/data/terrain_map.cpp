// The cockpit map's texture: the world seen from above over the map's
// extent, row 0 at its south edge, column 0 at its west edge.
#include "terrain_gen.h"
#include "zarvodata.h"

#include "rgbimage.h"

#include <algorithm>
#include <cmath>

namespace zw {

namespace {

bool onRunway(const Start &s, double x, double y)
{
    double dx, dy;
    headingVector(s.heading, &dx, &dy);
    const double rx = x - s.x, ry = y - s.y;
    const double along = rx * dx + ry * dy, side = rx * dy - ry * dx;
    return along >= -kRunwayBehind && along <= kRunwayAhead && std::fabs(side) <= kRunwayHalfWidth * 1.5;
}

} // namespace

void mapColour(double x, double y, uint8_t rgb[3])
{
    const double cellX = (kMapX1 - kMapX0) / kMapTextureSize, cellY = (kMapY1 - kMapY0) / kMapTextureSize;
    // The map reaches a little past the terrain: the land at its edge
    // carries on there, so the board shows land to its own edge.
    x = std::clamp(x, -kTerrainHalf, kTerrainHalf);
    y = std::clamp(y, -kTerrainHalf, kTerrainHalf);
    int c;
    double shade = 1;
    if (onWater(x, y)) {
        c = C_WATER;
    } else if (onRunway(kGermanStart, x, y) || onRunway(kAlliedStart, x, y)) {
        c = C_RUNWAY;
    } else if (distanceToTrack(x, y) < std::max(cellX, cellY) * 0.75) {
        c = C_TRACK;
    } else if (inValley(x, y)) {
        c = C_EARTH;
    } else {
        const double h = groundHeight(x, y);
        c = h < 3 ? C_SAND : h > 420 ? C_SNOW : h > 220 ? C_ROCK : C_GRASS;
        // Light from the north-west shows the relief.
        const double gx = groundHeight(x + 20, y) - groundHeight(x - 20, y);
        const double gy = groundHeight(x, y + 20) - groundHeight(x, y - 20);
        shade = std::clamp(1 + (gx - gy) * -0.01, 0.6, 1.3);
    }
    colourRGB(c, rgb);
    for (int k = 0; k < 3; k++)
        rgb[k] = static_cast<uint8_t>(std::clamp(rgb[k] * shade, 0.0, 255.0));
}

bool writeMapTexture(zdSink &out)
{
    const std::string path = out.path(kMapTexture);
    if (path.empty())
        return false;
    const int n = kMapTextureSize;
    plImage *img = plImageCreate(path.c_str(), PL_IMAGE_VERBATIM, 1, 3, n, n, 3);
    if (!img)
        return out.fail(kMapTexture);
    std::vector<uint16_t> rows[3];
    for (auto &r : rows)
        r.resize(static_cast<size_t>(n));
    bool ok = true;
    for (int j = 0; j < n && ok; j++) {
        const double y = kMapY0 + (j + 0.5) * (kMapY1 - kMapY0) / n;
        for (int i = 0; i < n; i++) {
            const double x = kMapX0 + (i + 0.5) * (kMapX1 - kMapX0) / n;
            uint8_t rgb[3];
            mapColour(x, y, rgb);
            for (int k = 0; k < 3; k++)
                rows[k][static_cast<size_t>(i)] = rgb[k];
        }
        for (int k = 0; k < 3 && ok; k++)
            ok = plImagePutRow(img, rows[k].data(), j, k) == 0;
    }
    if (plImageClose(img) != 0 || !ok)
        return out.fail(kMapTexture);
    out.counted(512 + static_cast<uint64_t>(n) * n * 3);
    return true;
}

} // namespace zw
