// Dynamic transforms: a static transform whose matrix the application
// changes, whole or as translation, rotation (heading, pitch, roll in
// degrees) and scale, from which it is rebuilt lazily.
#ifndef PF_DCS_H
#define PF_DCS_H

#include "scs.h"

enum { PFDCS_UPD_XFORM = 63 };

// Transform flag bits.
enum {
    PFDCS_SCALE_SET = 0x10,
    PFDCS_SCALE_UNIFORM = 0x20,
    PFDCS_SCALE_APPLIED = 0x40,
    PFDCS_APPLIED_UNIFORM = 0x80,
    PFDCS_TRANS_SET = 0x100,
    PFDCS_ROT_SET = 0x1000,
    PFDCS_MAT_GIVEN = 0x2000,
    PFDCS_USER_TYPE = 0x4000,
    PFDCS_INV_STALE = 0x8000,
    PFDCS_ROT_DIRTY = 0x10000,
    PFDCS_TRANS_DIRTY = 0x20000,
    PFDCS_SCALE_DIRTY = 0x40000,
    PFDCS_COMPONENTS_DIRTY = 0x70000,
    PFDCS_BOUND_DIRTY = 0x100000
};

class pfDCS : public pfSCS {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfDCS();
    explicit pfDCS(pfBuffer *buf);
    pfDCS(const pfDCS *src, pfBuffer *buf);
    ~pfDCS() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfSCS::pf_copy;
    void pf_copy(const pfDCS *src, int mode);
    int nb_clean(uint32_t bits) override;
    using pfSCS::nb_clone;
    pfNode *nb_clone(void) override;
    using pfSCS::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    void nb_getMat(pfMatrix &m) override;
    pfMatrix *nb_getMatPtr(void) override;
    const pfMatrix &pf_getInverse(void) override;

    void nb_setMat(const pfMatrix &m);
    void nb_setCoord(const _pfCoord *coord);
    void nb_setRot(float h, float p, float r);
    void nb_setTrans(float x, float y, float z);
    void nb_setScale(float s);
    void nb_setScale(float x, float y, float z);
    void nb_setMatType(int type);
    int nb_getMatType(void) const;
    uint32_t pf_getXformFlags(void) const { return xflags; }

protected:
    void pf_dirtyDCS(uint32_t bits);
    void pf_cleanMat(void);
    void pf_cleanXBSphere(void);

    uint32_t xflags;
    int matType;
    pfVec3 trans;
    pfVec3 rot;
    pfVec3 scale;
    _pfSphere childSphere;
    pfVec3 applied;
    pfMatrix ownMat;
    pfMatrix ownInv;
};

#endif
