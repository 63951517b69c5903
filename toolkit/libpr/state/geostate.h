// The state record: one value per state element. A geostate, every level
// and save record of a pfState's stack, and a display list's record of
// recorded values all have this shape, so slots line up one to one.
#ifndef PF_GEOSTATE_H
#define PF_GEOSTATE_H

#include "memory.h"
#include "statetok.h"

#include <cstdint>

class pfLight;
class pfLightModel;
class pfMaterial;
class pfTexture;
class pfTexEnv;
class pfTexGen;
class pfLPointState;
class pfColortable;
class pfFog;
class pfHighlight;
class pfList;
class pfGeoState;

typedef int (*pfGStateFuncType)(pfGeoState *gstate, void *data);

class pfGeoState : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfGeoState();
    ~pfGeoState() override;

    // Copies every slot of the record from another one, except that this
    // record keeps its own lights array (the 8 pointers are copied into it).
    void pr_copyRecord(const pfGeoState *src);

    // 1. set mask (geostate), modified mask (global record), saved mask
    //    (save record)
    uint32_t mask;
    // 2. elements frozen by pfOverride (global record only)
    uint32_t overrideMask;
    // 3. array of 8 light pointers, or null
    pfLight **lights;
    // 4.
    pfLightModel *lightModel;
    pfMaterial *frontMtl;
    pfMaterial *backMtl;
    pfTexture *texture;
    pfTexture *detailTexture;
    // 5.
    pfTexEnv *texEnv;
    pfTexGen *texGen;
    pfLPointState *lpState;
    pfColortable *colortable;
    pfFog *fog;
    pfHighlight *highlight;
    // 6. the geostate table in force
    pfList *gstateTable;
    // 7.
    float alphaRef;
    // 8. PFSTATE_FLAG_* bits
    uint16_t flags;
    // 9. 16-bit modes
    uint16_t cullFace;
    uint16_t transparency;
    uint16_t decal;
    uint16_t antialias;
    uint16_t shadeModel;
    uint16_t backColorMode;
    uint16_t frontColorMode;
    uint16_t alphaFunc;
    // 10. enable bytes
    uint8_t enLighting;
    uint8_t enColorMaterial;
    uint8_t enFog;
    uint8_t enWireframe;
    uint8_t enHighlighting;
    uint8_t enColortable;
    uint8_t enTexture;
    uint8_t enTexGen;
    uint8_t enLPointState;
    // 11. PFRESTORE_* bits of the enables that are on
    uint8_t restoreSel;
    // 12.
    pfGStateFuncType preFunc;
    pfGStateFuncType postFunc;
    void *cbData;
};

#endif
