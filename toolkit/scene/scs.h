// Static transforms: a group whose children live in the coordinate system
// of a matrix fixed at creation (flattening can fold it into the geometry).
#ifndef PF_SCS_H
#define PF_SCS_H

#include "group.h"

enum { PFSCS_UPD_SCALE = 62 };

class pfSCS : public pfGroup {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    explicit pfSCS(const pfMatrix &m);
    pfSCS(const pfMatrix &m, pfBuffer *buf);
    pfSCS(const pfSCS *src, pfBuffer *buf);
    ~pfSCS() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfGroup::pf_copy;
    void pf_copy(const pfSCS *src, int mode);
    int nb_clean(uint32_t bits) override;
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfGroup::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    int nb_write(pfTraverser *trav, unsigned which, unsigned verbose) override;

    virtual void nb_getMat(pfMatrix &m);
    virtual pfMatrix *nb_getMatPtr(void);
    // The inverse as intersection needs it; a dynamic transform brings a
    // stale one up to date first.
    virtual const pfMatrix &pf_getInverse(void);
    float getMaxScale(void) const { return maxScale; }
    int isIdentity(void) const { return (flags & PFN_IDENTITY) != 0; }

    // The largest scale factor of a matrix (1 without a scale).
    static float pf_maxScale(const pfMatrix &m, int matType);

protected:
    // For pfDCS: the group part only; the matrix lives in the subclass.
    struct NoMatrix {};
    pfSCS(NoMatrix, pfBuffer *buf);
    pfSCS(const pfSCS *src, pfBuffer *buf, NoMatrix);
    void pf_setKindBits(int matType);
    int pf_cullXform(int mode, int parentResult, pfCuller *culler, int statsKind);

    pfMatrix *mat;
    pfMatrix *inv;
    float maxScale;
};

#endif
