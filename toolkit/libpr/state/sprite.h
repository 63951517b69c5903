// A sprite turns the geosets drawn between its begin and end toward the
// eye and moves them to its position; geometry is modelled about the
// origin, axis +Z, front -Y. The object lives in the state library; begin,
// end and turning a set need the geoset (libpr/geoset/spritedraw.cpp).
#ifndef PF_SPRITE_H
#define PF_SPRITE_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfGeoSet;

// Modes (setMode, getMode).
enum {
    PFSPRITEMODE_ROTATION = 0,  // a PFSPRITEROT_* value
    PFSPRITEMODE_SOFTLIMIT = 20 // sets with fewer vertices are turned in software
};

// Rotation modes.
enum {
    PFSPRITEROT_AXIAL = 0,      // about the axis through the position
    PFSPRITEROT_POINTEYE = 1,   // about the position, +Z toward the eye's up
    PFSPRITEROT_POINTWORLD = 2  // about the position, +Z toward the axis type's world axis
};

// A rotation worked out elsewhere (the billboard's cull) and handed over
// through beginBackDoor; the display list carries a copy.
struct _pfBackDoorSpriteSinCos {
    float pos[3];
    float sine;
    float cosine;
};
struct _pfBackDoorSpriteMat {
    float pos[3];
    pfMatrix mat;
};
static_assert(sizeof(_pfBackDoorSpriteSinCos) == 20 && sizeof(_pfBackDoorSpriteMat) == 76,
              "back-door records are bare floats");

class pfSprite : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Flag bits.
    static constexpr uint16_t AXIS_X = 0x1;
    static constexpr uint16_t AXIS_Y = 0x2;
    static constexpr uint16_t AXIS_Z = 0x4;
    static constexpr uint16_t AXIS_OTHER = 0x8;
    static constexpr uint16_t AXIS_MASK = 0xF;
    static constexpr uint16_t MATRIX_FORM = 0x100;

    pfSprite();
    ~pfSprite() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    void setMode(int mode, int value);
    int getMode(int mode) const;
    // Not all zero. Any axis but the three principal ones is normalised.
    void setAxis(float x, float y, float z);
    void getAxis(float *x, float *y, float *z) const;

    // Record into the open display list, or act at once.
    void begin(void);
    static void end(void);
    static void position(float x, float y, float z);
    // The record must stay valid until end when nothing is recording.
    void beginBackDoor(const _pfBackDoorSpriteSinCos *rec);
    void beginBackDoor(const _pfBackDoorSpriteMat *rec);

    // Immediate twins (drawing process).
    void pr_begin(void);
    static void pr_end(void);
    static void pr_position(float x, float y, float z);
    void pr_beginBackDoor(const _pfBackDoorSpriteSinCos *rec);
    void pr_beginBackDoor(const _pfBackDoorSpriteMat *rec);

    // Fill the rotation of a record whose position is set, for an eye in
    // the same coordinates. The matrix form also needs the inverse model
    // matrix and, for PFSPRITEROT_POINTEYE, the full inverse matrix.
    void pr_computeRot(_pfBackDoorSpriteSinCos *rec, const pfVec3 &eye) const;
    void pr_computeRot(_pfBackDoorSpriteMat *rec, const pfVec3 &eye, const pfMatrix &invModel,
                       const pfMatrix *fullInv) const;

    // Prepares drawing `gset` (or, without a set, pushes the matrix for the
    // current position): _pfSpriteCoords and _pfSpriteNorms are then the
    // arrays to draw it with.
    void pr_transform(pfGeoSet *gset);
    static void pr_push(const pfMatrix &m);
    static void pr_pop(void);

    int32_t softLimit;
    uint16_t rotMode;
    uint16_t flags;    // axis type and MATRIX_FORM
    pfMatrix *axisMat; // +Z onto the axis; made for the first oblique axis
    pfVec3 axis;

private:
    void pr_updateForm(void);
};

// Process state of the drawing process.
extern pfSprite *_pfCurSprite;
// The back-door record of the current sprite, or null; _pfCurBackDoorMat
// says which kind it is.
extern const void *_pfCurBackDoorSprite;
extern int _pfCurBackDoorMat;
extern pfVec3 _pfSpritePos;
extern pfVec3 *_pfSpriteCoords;
extern pfVec3 *_pfSpriteNorms;
extern int _pfSpritePushed;

pfSprite *pfGetCurSprite(void);

#endif
