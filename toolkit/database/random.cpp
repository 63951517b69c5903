// Random numbers over the C library's generator, so that a seed given to
// pfuRandomize repeats every colour the database layer draws.
#include "pfutil.h"

#include <cstdlib>

void pfuRandomize(int seed)
{
    srandom(static_cast<unsigned>(seed));
}

long pfuRandomLong(void)
{
    return random();
}

float pfuRandomFloat(void)
{
    return static_cast<float>(random() & 0xffff) / 65535.0f;
}

void pfuRandomColor(pfVec4 *rgba, float minColor, float maxColor)
{
    if (!rgba)
        return;
    const float range = maxColor - minColor;
    for (int k = 0; k < 3; k++)
        rgba->vec[k] = minColor + range * pfuRandomFloat();
    rgba->vec[3] = 1.0f;
}
