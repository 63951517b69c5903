// The array form of the draw routines: a set whose attributes are constant
// or per vertex goes to GL as one glDrawArrays / glDrawElements (or one
// multi-draw), drawing exactly what its walk would send and leaving GL's
// current values at the last vertex's. Nothing compiled is kept: arrays
// are read at every draw, so a list rewritten in place shows at once.
#define GL_GLEXT_PROTOTYPES 1
#include "drawgen.h"

#include <GL/glext.h>
#include <climits>
#include <cstdint>
#include <vector>

int pfdraw::useArrays = 1;

void _pfGSetUseArrays(int on)
{
    pfdraw::useArrays = on ? 1 : 0;
}

int _pfGSetGetUseArrays(void)
{
    return pfdraw::useArrays;
}

namespace {

// Scratch of the multi-draws, per thread (share-group threads draw too).
struct Runs {
    std::vector<GLint> first;
    std::vector<GLsizei> count;
    std::vector<const void *> offsets;
};
thread_local Runs runs;

const float *nth(const char *list, int stride, long i)
{
    return reinterpret_cast<const float *>(list + i * stride);
}

} // namespace

bool pfdraw::drawArrays(const ArrayDraw &d)
{
    const pfGeoSet &g = *d.set;
    const uint16_t *index = d.indexed ? g.coordIndex : nullptr;
    // One index list must serve every attribute given per vertex.
    if (d.indexed && ((d.colors && g.colorIndex != index) || (d.normals && g.normalIndex != index) ||
                      (d.texCoords && g.texCoordIndex != index)))
        return false;

    // The primitives as runs of vertices; the vertex position moves on by
    // max(length, 0), as in the walks.
    long total = 0;
    int numRuns = 0;
    if (d.form == Arrays::Fixed) {
        total = static_cast<long>(g.numPrims) * d.verts;
        if (total > INT_MAX)
            return false;
    } else {
        const int32_t *len = g.primLengths;
        if (!len)
            return true; // no lengths: the walk sends nothing either
        Runs &r = runs;
        r.first.resize(static_cast<size_t>(g.numPrims));
        r.count.resize(static_cast<size_t>(g.numPrims));
        for (int i = 0; i < g.numPrims; i++) {
            const int n = len[i] > 0 ? len[i] : 0;
            if (n == 0)
                continue; // a strip of no vertices draws nothing
            r.first[static_cast<size_t>(numRuns)] = static_cast<GLint>(total);
            r.count[static_cast<size_t>(numRuns)] = n;
            numRuns++;
            total += n;
            if (total > INT_MAX)
                return false;
        }
    }
    if (total == 0)
        return true;

    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, d.lists.coords);
    if (d.colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, d.lists.colors);
    }
    if (d.normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, d.lists.normals);
    }
    if (d.texCoords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, d.lists.texCoords);
    }
    if (d.form == Arrays::Fixed) {
        if (index)
            glDrawElements(d.mode, static_cast<GLsizei>(total), GL_UNSIGNED_SHORT, index);
        else
            glDrawArrays(d.mode, 0, static_cast<GLsizei>(total));
    } else if (index) {
        Runs &r = runs;
        r.offsets.resize(static_cast<size_t>(numRuns));
        for (int i = 0; i < numRuns; i++)
            r.offsets[static_cast<size_t>(i)] = index + r.first[static_cast<size_t>(i)];
        glMultiDrawElements(d.mode, r.count.data(), GL_UNSIGNED_SHORT, r.offsets.data(), numRuns);
    } else {
        glMultiDrawArrays(d.mode, runs.first.data(), runs.count.data(), numRuns);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if (d.colors)
        glDisableClientState(GL_COLOR_ARRAY);
    if (d.normals)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (d.texCoords)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);

    // What the walk's last vertex left current.
    const long last = index ? long{index[total - 1]} : total - 1;
    if (d.colors)
        glColor4fv(nth(d.lists.colors, 16, last));
    if (d.normals)
        glNormal3fv(nth(d.lists.normals, 12, last));
    if (d.texCoords)
        glTexCoord2fv(nth(d.lists.texCoords, 8, last));
    return true;
}
