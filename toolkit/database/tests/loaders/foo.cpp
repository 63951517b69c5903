// A loader library for the registry tests: builds one triangle through the
// program's builder, so it runs on the toolkit the program exports.
#include "pfdu.h"

static int gMode[4];

extern "C" pfNode *pfdLoad_foo(const char *)
{
    pfdGeom *g = pfdNewGeom(3);
    g->primType = 3; // triangles
    g->vertCount = 3;
    g->coordArray[0].set(0, 0, 0);
    g->coordArray[1].set(1, 0, 0);
    g->coordArray[2].set(0, 1, 0);
    pfdAddBldrGeom(g, 1);
    pfdDelGeom(g);
    return pfdBuild();
}

extern "C" void pfdLoaderMode_foo(int mode, int val)
{
    if (mode >= 0 && mode < 4)
        gMode[mode] = val;
}

extern "C" int pfdGetLoaderMode_foo(int mode)
{
    return mode >= 0 && mode < 4 ? gMode[mode] : -1;
}
