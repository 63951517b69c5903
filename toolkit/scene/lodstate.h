// Level-of-detail states: eight offsets and scales that tune the level of
// detail evaluation, shared by LOD nodes and channels and found by name.
#ifndef PF_LODSTATE_H
#define PF_LODSTATE_H

#include "updatable.h"

class pfHashTable;
struct plLock;

enum { PFLODS_UPD_ATTRS = 78, PFLODS_UPD_NAME = 79 };
enum { PFLODS_NUM_ATTRS = 8, PF_LODSTATE_NAME_TABLE_SIZE = 1021 };

class pfLODState : public pfUpdatable {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfLODState();
    explicit pfLODState(pfBuffer *buf);
    pfLODState(const pfLODState *src, pfBuffer *buf);
    ~pfLODState() override;

    int checkDelete(void) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfUpdatable::pf_copy;
    void pf_copy(const pfLODState *src, int mode);

    void nb_setAttr(int index, float value);
    float nb_getAttr(int index) const;
    // 1 when this is the only state with the name, 0 when others share it,
    // -1 when the table refused it.
    int nb_setName(const char *name);
    const char *getName(void) const { return name; }
    static pfLODState *nb_find(const char *name);
    void pf_removeName(void);
    // The attributes as the evaluation reads them (no range check).
    const float *pf_attrs(void) const { return attrs; }

    static int32_t pf_getNameKey(const char *name);

private:
    char *name;
    float attrs[PFLODS_NUM_ATTRS];
};

// Named states (several may share a name), under their own lock; both made
// by the class start-up in the shared arenas, before any fork.
extern pfHashTable *_pfLODStateNameTable;
extern plLock *_pfLODStateNameTableLock;

#endif
