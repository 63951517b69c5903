// Scene database utilities: the primitive records loaders fill, polygon
// triangulation, the geometry builder that sorts primitives by binding and
// turns them into geosets, and the triangle-strip mesher.
#ifndef PF_PFDU_H
#define PF_PFDU_H

#include "prmath.h"

#include <cstdint>

class pfGeoSet;
class pfList;

// Flag bits of pfdGeom and pfdTriRec.
enum { PFD_GEOM_CONCAVE = 1, PFD_GEOM_INDEXED = 2 };

// One primitive: a polygon, a line strip, or a set of points, lines or
// triangles, with its attributes held directly or reached through index
// lists into the caller's shared arrays.
struct pfdGeom {
    int32_t flags;
    int32_t normalBind;
    int32_t colorBind;
    int32_t texBind;
    int32_t vertCount;
    int16_t primType;
    float width;
    pfVec3 *coordArray;
    pfVec3 *normalArray;
    pfVec4 *colorArray;
    pfVec2 *texArray;
    pfVec3 *sharedCoords;
    pfVec3 *sharedNormals;
    pfVec4 *sharedColors;
    pfVec2 *sharedTex;
    uint16_t *coordIndex;
    uint16_t *normalIndex;
    uint16_t *colorIndex;
    uint16_t *texIndex;
    pfdGeom *next;
};

// A point, a line or a triangle: vertex 0, vertices 0-1 or all three.
struct pfdTriRec {
    int32_t flags;
    int32_t normalBind;
    int32_t colorBind;
    int32_t texBind;
    float width;
    pfVec3 vertCoord[3];
    pfVec3 vertNormal[3];
    pfVec4 vertColor[3];
    pfVec2 vertTex[3];
    pfVec3 *sharedCoords;
    pfVec3 *sharedNormals;
    pfVec4 *sharedColors;
    pfVec2 *sharedTex;
    uint16_t coordIndex[3];
    uint16_t normalIndex[3];
    uint16_t colorIndex[3];
    uint16_t texIndex[3];
    pfdTriRec *next;
};

pfdGeom *pfdNewGeom(int numVerts);
void pfdResizeGeom(pfdGeom *geom, int numVerts);
void pfdDelGeom(pfdGeom *geom);
int pfdReverseGeom(pfdGeom *geom);
// Mode 1 turns the normals round, mode 2 the vertex order, when the face
// and the normals disagree.
int pfdOrientGeom(pfdGeom *geom, int mode);
void pfdPrintGSet(pfGeoSet *gset);

// Writes the triangles of a planar polygon into the chain starting at
// `first`; returns how many records it filled.
int pfdTriangulatePoly(pfdGeom *poly, pfdTriRec *first);

// ---- the geometry builder ----

struct pfdGeoBldr;

enum {
    PFD_MODE_MESH = 0,
    PFD_MODE_GEN_COLOR = 5,
    PFD_MODE_GEN_NORMAL = 6,
    PFD_MODE_GEN_TEX = 7,
    PFD_MODE_FACING = 8,
    PFD_MODE_GSET_LIMIT = 18,
    PFD_MODE_MERGE_ATTR = 256
};
enum { PFD_GEN_NEVER = 0, PFD_GEN_MISSING = 1, PFD_GEN_ALWAYS = 2, PFD_GEN_DROP = 3 };
enum { PFD_FACING_KEEP = 0, PFD_FACING_NORMALS = 1, PFD_FACING_VERTICES = 2 };

pfdGeoBldr *pfdNewGeoBldr(void);
void pfdDelGeoBldr(pfdGeoBldr *bldr);
void pfdGeoBldrMode(pfdGeoBldr *bldr, int mode, int val);
int pfdGetGeoBldrMode(pfdGeoBldr *bldr, int mode);
int pfdGetNumTris(pfdGeoBldr *bldr);

void pfdAddGeom(pfdGeoBldr *bldr, pfdGeom *geom, int count);
void pfdAddPoints(pfdGeoBldr *bldr, pfdGeom *points);
void pfdAddIndexedPoints(pfdGeoBldr *bldr, pfdGeom *points);
void pfdAddLines(pfdGeoBldr *bldr, pfdGeom *lines);
void pfdAddIndexedLines(pfdGeoBldr *bldr, pfdGeom *lines);
void pfdAddLineStrips(pfdGeoBldr *bldr, pfdGeom *strips, int count);
void pfdAddIndexedLineStrips(pfdGeoBldr *bldr, pfdGeom *strips, int count);
void pfdAddPoly(pfdGeoBldr *bldr, pfdGeom *poly);
void pfdAddIndexedPoly(pfdGeoBldr *bldr, pfdGeom *poly);
void pfdAddPoint(pfdGeoBldr *bldr, pfdTriRec *point);
void pfdAddLine(pfdGeoBldr *bldr, pfdTriRec *line);
void pfdAddTri(pfdGeoBldr *bldr, pfdTriRec *tri);
void pfdAddIndexedTri(pfdGeoBldr *bldr, pfdTriRec *tri);

// Turns what the builder collected into geosets and empties it; the list
// is the builder's own and is emptied by the next build.
pfList *pfdBuildGSets(pfdGeoBldr *bldr);

// ---- the triangle-strip mesher ----

enum {
    PFD_MESH_SHOW_STRIPS = 0, // recolour the result, one colour per strip
    PFD_MESH_SWAP = 1,        // flip shared diagonals to lengthen strips
    PFD_MESH_INDEXED = 2,     // input already indexed; output indexes its arrays
    PFD_MESH_MAX_TRIS = 3,    // longest strip, in triangles
    PFD_MESH_UNIFORM = 4      // join only equal per-primitive values
};

pfGeoSet *pfdMeshGSet(pfGeoSet *gset);
void pfdMesherMode(int mode, int val);
int pfdGetMesherMode(int mode);
void pfdShowStrips(pfGeoSet *gset);

#endif
