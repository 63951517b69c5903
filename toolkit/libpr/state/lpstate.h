// A light-point state: how point geometry is drawn as light points, whose
// size and intensity follow their range, the fog and the direction they
// are seen from. Applying one sends nothing to GL; the point draw routines
// ask it, before they draw a set, for a size and an intensity factor per
// point.
#ifndef PF_LPSTATE_H
#define PF_LPSTATE_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfFog;
class pfTexture;

// Modes (setMode), each an int.
enum {
    PFLPMODE_SIZE = 10,          // 0 the set's point size; else computed and clamped
    PFLPMODE_TRANSPARENCY = 20,  // 0 none, 1 per point, 2 through the range texture
    PFLPMODE_FOG = 30,           // 0 none, 1 per point, 2 through the range texture
    PFLPMODE_DISTANCE = 40,      // 0 depth along the view direction, else true distance
    PFLPMODE_SHAPE = 50,         // 0 omnidirectional, 1 lobe, 2 front hemisphere
    PFLPMODE_BACK = 60           // seen from behind: 0 ambient, 1 as in front, 2 back colour
};

// Values (setVal), each a float.
enum {
    PFLPVAL_SIZEMIN = 100,
    PFLPVAL_SIZE = 101,          // the light's real size in database units
    PFLPVAL_SIZEMAX = 102,
    PFLPVAL_TRANSPPIXELSIZE = 200,
    PFLPVAL_TRANSPEXPONENT = 201,
    PFLPVAL_TRANSPSCALE = 202,
    PFLPVAL_TRANSPCLAMP = 203,
    PFLPVAL_FOGSCALE = 300,
    PFLPVAL_INTENSITY = 400,
    PFLPVAL_SIZEDIFF = 500       // a new GL point batch when sizes differ by more
};

// Derived flags, recomputed by every setter.
enum {
    PFLPFLAG_PERPOINT = 0x1,     // a pass over the points is needed
    PFLPFLAG_PIXELSIZE = 0x2,    // pixel sizes are needed
    PFLPFLAG_FALLOFF = 0x4,      // the lobe falloff is not 1
    PFLPFLAG_FACTORS = 0x8,      // the draw routines apply the factors
    PFLPFLAG_EXPONENT = 0x10,    // the fade exponent is not 1
    PFLPFLAG_LOBE = 0x20,        // directional lobe
    PFLPFLAG_FRONTBACK = 0x40    // front/back test against the normal
};

// What the light-point pass reads of a point set. The geoset draw path
// fills it from the set, with every multibuffered list already resolved
// for the current buffer.
struct _pfLPointGeom {
    int numPoints;
    const pfVec3 *coords;
    const uint16_t *coordIndex;  // null when the set is not indexed
    const pfVec3 *norms;         // null when there are none
    const uint16_t *normIndex;   // null when the set is not indexed
    int normBind;                // 0 off, 1 overall, 2 per primitive, 3 per vertex
};

class pfLPointState : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfLPointState();
    // Clears the state from the records of the current pfState, as deleting
    // a colour table does; other processes are not reached.
    ~pfLPointState() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    void setMode(int mode, int value);
    int getMode(int mode) const;
    void setVal(int which, float value);
    float getVal(int which) const;
    // Angles in degrees; the lobe is seen around the +y axis of the light.
    void setShape(float horiz, float vert, float roll, float falloff, float ambient);
    void getShape(float *horiz, float *vert, float *roll, float *falloff, float *ambient) const;
    void setBackColor(float r, float g, float b, float a);
    void getBackColor(float *r, float *g, float *b, float *a) const;

    void apply(void);
    void pr_apply(void);

    // Fill `tex` with a luminance-alpha texture of `n` texels along each
    // used axis; n must be at least 2.
    void makeRangeTex(pfTexture *tex, int n, pfFog *fog);
    void makeShapeTex(pfTexture *tex, int n);

    // Called by the point draw routines in the drawing process: 1 when the
    // set must be drawn by its light-point routine with the sizes and
    // factors left in *sizes and *factors (grown to the point count), 0 for
    // plain points. pr_post undoes the texture matrix pr_pre may load and
    // must follow every pr_pre.
    int pr_pre(const _pfLPointGeom *set, float **sizes, float **factors);
    void pr_post(const _pfLPointGeom *set);
    // The lobe factor of the direction v from the point to the eye in the
    // light's own frame; negative selects the back colour.
    float pr_calcDirectionalIntensity(const pfVec3 &v) const;

    // The draw routines read these directly.
    uint32_t flags;
    int32_t distanceMode;
    int32_t sizeMode;
    int32_t transpMode;
    int32_t fogMode;
    int32_t shapeMode;
    int32_t backMode;
    float rangeTexStart;     // where the range texture's transparency coordinate is 0
    float rangeTexInvLen;    // 1 / the distance it spans
    float sizeMin;
    float sizeMax;
    float size;
    float sizeDiff;
    float transpPixelSize;
    float transpScale;
    float transpExponent;
    float transpClamp;
    float fogScale;
    float invFogScale;
    pfVec4 backColor;
    float roll;
    float intensity;
    pfMatrix rollMat;        // rotation by roll about +y
    float horizAngle;
    float vertAngle;
    float horizCoef;
    float vertCoef;
    float falloff;
    float ambient;
    float oneMinusAmbient;

private:
    void pr_updateFlags(void);
    // The lobe's frame at normal n: the rotation of +y onto n, after the
    // roll, transposed.
    void pr_lobeFrame(pfMatrix &m, const pfVec3 &n) const;
};

// Per point of the set being drawn: pixel size and intensity factor. Heap
// arrays of this process, grown by pr_pre and kept.
extern float *_pfLPointSizes;
extern float *_pfLPointAlphaFactors;

#endif
