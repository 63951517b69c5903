// Layers: coplanar geometry without depth fighting. Child 0 is the base,
// children 1 to N-1 are decals drawn over it, by the stencil method or by a
// polygon offset growing with the decal's position.
#ifndef PF_LAYER_H
#define PF_LAYER_H

#include "childsel.h"
#include "group.h"

#include <vector>

enum { PFLAYER_UPD_MODE = 72 };

class pfLayer : public pfSelectingGroup {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfLayer();
    explicit pfLayer(pfBuffer *buf);
    pfLayer(const pfLayer *src, pfBuffer *buf);
    ~pfLayer() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfGroup::pf_copy;
    void pf_copy(const pfLayer *src, int mode);
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;

    void nb_setBase(pfNode *node);
    void nb_setDecal(pfNode *node);
    pfNode *nb_getBase(void) const { return children.getApp(0); }
    pfNode *nb_getDecal(void) const { return children.getApp(1); }
    void nb_setMode(int mode);
    int nb_getMode(void) const { return lmode; }

    // The decal value decal i (1 to N-1) is culled under by the
    // displacement method: its position modulo 8 in bits 0x700.
    static int pf_displaceDecal(int mode, int i) { return (mode & 0x8000) | 0xB | (((i - 1) << 8) & 0x700); }

private:
    std::vector<int> pf_selected(int travMode) const override;

    int lmode;
};


#endif
