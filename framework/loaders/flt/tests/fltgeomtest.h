// Helpers of the geometry tests: faces with every field a test sets,
// nodes found by type, and the geometry sets of a loaded tree.
#ifndef KS_FLTGEOMTEST_H
#define KS_FLTGEOMTEST_H

#include "flttest.h"

#include "billboard.h"
#include "layer.h"
#include "lpoint.h"
#include "prgeoset.h"
#include "prgstate.h"

#include <string>
#include <vector>

namespace flttest {

struct Face {
    std::string id = "f";
    int draw = 1, color = 0, alt = 0xFFFF, material = -1, texture = -1, tmpl = 0, transparency = 0, smc = 0;
    int detail = -1;
};

inline Writer &addFace(Writer &w, const Face &f)
{
    fltw::Rec r(5, 80);
    r.id(f.id).u8(18, static_cast<uint8_t>(f.draw)).i16(20, f.color).i16(22, f.alt).u8(25, static_cast<uint8_t>(f.tmpl));
    r.i16(26, f.detail).i16(28, f.texture).i16(30, f.material).i16(32, f.smc).i16(40, f.transparency);
    return w.add(r);
}

// A face and its vertex list (offsets into the palette).
inline Writer &addPoly(Writer &w, const Face &f, const std::vector<int> &offsets)
{
    addFace(w, f);
    return w.push().vertexList(offsets).pop();
}

// The corners of a square of side 2s centred on (cx, cz) in the y = y0
// plane, counter-clockwise seen from -y (the tests' eye looks along +y).
inline std::vector<fltw::Vtx> square(double cx, double cz, double s, double y0 = 0, int color = 0)
{
    std::vector<fltw::Vtx> v(4);
    const double xs[4] = {cx - s, cx + s, cx + s, cx - s}, zs[4] = {cz - s, cz - s, cz + s, cz + s};
    for (int i = 0; i < 4; i++) {
        v[i].x = xs[i];
        v[i].y = y0;
        v[i].z = zs[i];
        v[i].color = color;
    }
    return v;
}

inline void collect(pfNode *n, pfType *type, std::vector<pfNode *> &out)
{
    if (!n)
        return;
    if (pfIsOfType(n, type))
        out.push_back(n);
    for (int i = 0; i < numChildren(n); i++)
        collect(child(n, i), type, out);
}
template <class T>
std::vector<T *> nodesOf(pfNode *root, pfType *type)
{
    std::vector<pfNode *> n;
    collect(root, type, n);
    std::vector<T *> out;
    for (pfNode *x : n)
        out.push_back(static_cast<T *>(x));
    return out;
}

inline std::vector<pfGeoSet *> gsetsOf(pfNode *root)
{
    std::vector<pfGeoSet *> out;
    for (pfGeode *g : nodesOf<pfGeode>(root, pfGetGeodeClassType()))
        for (int i = 0; i < pfGetNumGSets(g); i++)
            out.push_back(pfGetGSet(g, i));
    return out;
}

inline float *attr(pfGeoSet *g, int which)
{
    void *list = nullptr;
    unsigned short *idx = nullptr;
    pfGetGSetAttrLists(g, which, &list, &idx);
    return static_cast<float *>(list);
}

inline int numVerts(pfGeoSet *g)
{
    int n = 0;
    const int *len = pfGetGSetPrimLengths(g);
    for (int i = 0; len && i < pfGetGSetNumPrims(g); i++)
        n += len[i];
    return n;
}

} // namespace flttest

#endif
