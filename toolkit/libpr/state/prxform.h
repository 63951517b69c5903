// Matrix and view calls, and the abstract transparency, decal and
// antialiasing requests with the per-context graphics overrides. Each call
// records into the display list the calling process has open, or acts on
// OpenGL at once.
#ifndef PF_PRXFORM_H
#define PF_PRXFORM_H

#include "prmath.h"

#include <cstdint>

// Transparency requests: a type in the low 4 bits, plus PFTR_NO_OCCLUDE.
// Types 4 to 6 are also the methods the request resolves to.
enum {
    PFTR_OFF = 0,
    PFTR_ON = 1,            // the best method available
    PFTR_FAST = 2,          // multisample alpha where multisampling is on
    PFTR_HIGH_QUALITY = 3,  // blending
    PFTR_BLEND_ALPHA = 4,
    PFTR_MS_ALPHA = 5,      // multisample alpha coverage with alpha-to-one
    PFTR_MS_ALPHA_MASK = 6, // multisample alpha coverage only
    PFTR_NO_OCCLUDE = 0x100 // no depth writes
};

// Decal requests: a mode in the low 4 bits and a layer (0 to 7) in bits
// 8 to 10. Modes 6, 7, 10 and 11 are also the methods requests resolve to.
enum {
    PFDECAL_OFF = 0,
    PFDECAL_LAYER = 2,      // a layer by the method its base used
    PFDECAL_BASE = 3,
    PFDECAL_BASE_FAST = 4,
    PFDECAL_BASE_HIGH_QUALITY = 5,
    PFDECAL_BASE_STENCIL = 6,
    PFDECAL_BASE_DISPLACE = 7,
    PFDECAL_LAYER_FAST = 8,
    PFDECAL_LAYER_HIGH_QUALITY = 9,
    PFDECAL_LAYER_STENCIL = 10,
    PFDECAL_LAYER_DISPLACE = 11,
    PFDECAL_MODE_MASK = 0xf,
    PFDECAL_LAYER_SHIFT = 8,
    PFDECAL_LAYER_MASK = 0x700,
    PFDECAL_FORCE = 0x8000  // never dropped as a repeat by a display list
};

// Antialiasing requests; 3 and 4 are further multisampling modes.
enum {
    PFAA_OFF = 0,
    PFAA_ON = 1,            // multisampling where available, else blending
    PFAA_MULTISAMPLE = 2,
    PFAA_BLEND = 5          // blended smooth points and lines
};

// Graphics overrides of the current pfState and their values.
enum {
    PFGL_TRANSPARENCY = 10,
    PFGL_MSAMPLE_TRANSPARENCY = 11,
    PFGL_BLEND_TRANSPARENCY = 12,
    PFGL_DECAL = 20,
    PFGL_STENCIL_DECAL = 21,
    PFGL_OFFSET_DECAL = 22
};

void pfTransparency(int type);
int pfGetTransparency(void);
void pfDecal(int mode);
int pfGetDecal(void);
void pfAntialias(int mode);
int pfGetAntialias(void);
void pfGLOverride(int mode, float value);
float pfGetGLOverride(int mode);

// ---- matrix calls: the GL model-view matrix ----
void pfScale(float x, float y, float z);
void pfTranslate(float x, float y, float z);
// axis: 0 X, 1 Y, 2 Z; degrees.
void pfRotate(int axis, float degrees);
void pfPushMatrix(void);
void pfPushIdentMatrix(void);
void pfPopMatrix(void);
void pfLoadMatrix(const pfMatrix &m);
void pfMultMatrix(const pfMatrix &m);

// ---- view calls: matrices the drawing process keeps for light points and
// sprites ----
void pfViewMat(const pfMatrix &m);
void pfModelMat(const pfMatrix &m);
void pfInvModelMat(const pfMatrix &m);
void pfNearPixDist(float d);
void pfGetViewMat(pfMatrix &m);
void pfGetModelMat(pfMatrix &m);
void pfGetInvModelMat(pfMatrix &m);
float pfGetNearPixDist(void);

// Immediate twins of the view calls.
void _pfViewMat(const pfMatrix &m);
void _pfModelMat(const pfMatrix &m);
void _pfInvModelMat(const pfMatrix &m);
void _pfNearPixDist(float d);

// Bits of _pfModelViewFlag: which derived values are valid.
enum {
    PFMV_MODELTYPE = 0x1,   // _pfModelMatType
    PFMV_INVMODEL = 0x2,    // _pfInvModelMat_
    PFMV_FULLINV = 0x4,     // _pfFullInvMat_
    PFMV_INVVIEWPT = 0x8    // _pfInvViewPoint
};
// Makes the derived values of the mask valid.
void _pfEvalModelView(int want);

extern pfMatrix _pfViewMat_;      // its last row is the eye position
extern pfMatrix _pfModelMat_;
extern pfMatrix _pfInvModelMat_;
extern pfMatrix _pfFullInvMat_;   // view matrix times inverse model matrix
extern pfVec3 _pfInvViewPoint;    // the eye in model coordinates
extern int _pfModelMatType;       // pfGetMatType bits; 0 identity
extern uint32_t _pfModelViewFlag;
extern float _pfNearPixDist_;
extern const float _pfAxisMap[3][3];

// Installs the display-list players of these calls and of the frustum.
void _pfInitXformPlayers(void);

#endif
