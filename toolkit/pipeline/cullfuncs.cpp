// The functions a channel's cull callback calls.
#include "pfframe.h"

pfCuller *_pfCurCuller;

void pfCull(void) {}
int pfCullPath(pfPath *, pfNode *, int)
{
    return -1;
}
void pfCullResult(int) {}
int pfGetCullResult(void)
{
    return 0;
}
int pfGetParentCullResult(void)
{
    return 0;
}
