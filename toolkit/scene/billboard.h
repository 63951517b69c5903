// Billboards: geodes whose geosets are each drawn at a position of their
// own (the origin when none) and turned toward the eye every time they are
// drawn. One sprite, shared by every buffer copy, holds the rotation mode
// and axis; the positions are per copy.
#ifndef PF_BILLBOARD_H
#define PF_BILLBOARD_H

#include "geode.h"

class pfSprite;

enum { PFBB_UPD_POS = 60 };

class pfBillboard : public pfGeode {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfBillboard();
    explicit pfBillboard(pfBuffer *buf);
    pfBillboard(const pfBillboard *src, pfBuffer *buf);
    ~pfBillboard() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfGeode::pf_copy;
    void pf_copy(const pfBillboard *src, int mode);
    int nb_clean(uint32_t bits) override;
    using pfGeode::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfGeode::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;

    void nb_setAxis(const pfVec3 &axis);
    void nb_getAxis(pfVec3 &axis) const;
    void nb_setMode(int mode, int value);
    int nb_getMode(int mode) const;
    void nb_setPos(int i, const pfVec3 &pos);
    void nb_getPos(int i, pfVec3 &pos) const;
    int pf_getPosCapacity(void) const { return capacity; }
    pfSprite *pf_getSprite(void) const { return sprite; }

    // Draws geoset i turned toward `eye` (in the billboard's coordinates):
    // the rotation is worked out now and handed to the sprite, so a display
    // list open in the calling process replays it as computed. With a
    // culler, the culler's pending transform and callbacks come first and
    // its inverse transforms serve the point rotations.
    int pf_draw(int i, pfCuller *culler, const pfVec3 &eye);
    // The position geoset i is drawn at: the origin when none was set.
    pfVec3 pf_posOf(int i) const;
    // The eye point of `culler` in the coordinates of what it culls now.
    static pfVec3 pf_localEye(pfCuller *culler);

private:
    void pf_copyPos(const pfBillboard *src);

    pfSprite *sprite;
    pfVec3 *positions;
    int capacity;
};

#endif
