// Objects: positioned model instances made from a data set's tree by
// copying, cloning or using it, under a static or dynamic transform, with
// named parts, optimisations, a bounding volume, a colour table and cull
// and draw callbacks; the "object" paragraph and its writer.
//
// Kept as the system has it: a dynamic object's make-time position lives
// on as its offset while its own position starts at the identity.
#ifndef KS_OBJECT_H
#define KS_OBJECT_H

#include "cpos.h"

#include <cstdio>

class ksCallbackList;
class ksColorTable;
class ksDataSet;
class ksPart;
class ksVolume;
class pfNode;
class pfTraverser;

// KSOBJ_STATIC 0 and KSOBJ_DYNAMIC 1 are the kernel's position modes.
enum { KSOBJ_COPY = 0, KSOBJ_CLONE = 1, KSOBJ_USE = 2 };
enum {
    KSOBJ_MADE = 2000,
    KSOBJ_CS = 2001,
    KSOBJ_OPTIM = 2002,
    KSOBJ_AUTORANGE = 2003,
    KSOBJ_PARTS = 2004,
    KSOBJ_ISCLASS = 2005,
    KSOBJ_UPVOL = 2006,
    KSOBJ_DIVISIONS = 2007,
    KSOBJ_IMMEDIATE = 2008,
    KSOBJ_TEMP = 2009,
    KSOBJ_CONVT = 2010,
    KSOBJ_SCALE = 2011
};
// Optimisation request bits.
enum {
    KSOBJ_OPT_FLATTEN = 0x1,
    KSOBJ_OPT_CLEAN = 0x2,
    KSOBJ_OPT_PARTITION = 0x4,
    KSOBJ_OPT_INDEX = 0x8,
    KSOBJ_OPT_NORMALS = 0x10,
    KSOBJ_OPT_COLORS = 0x20,
    KSOBJ_OPT_CTAB = 0x40,
    KSOBJ_OPT_COMBINE = 0x80,
    KSOBJ_OPT_REMESH = 0x100
};
// Callback types of objects.
enum {
    KSOBJ_PREDRAW_FUNC = 8,
    KSOBJ_POSTDRAW_FUNC = 9,
    KSOBJ_PRECULL_FUNC = 10,
    KSOBJ_POSTCULL_FUNC = 11,
    KSOBJ_TEMP_FUNC = 12,
    KSOBJ_CONVERTED_FUNC = 13,
    KSOBJ_PARTS_FUNC = 14,
    KSOBJ_MADE_FUNC = 15
};
// Traversal callbacks of types 8-11.
typedef void (*ksObjTravFunc)(void *obj, pfTraverser *trav, void *data);

// Names kept from the ADF until configuration.
struct adf_object {
    char file[256];
    char ctab[256];
};

// A "parttemp" or "partisclass" request: applied by the first makeParts.
struct ksPartRequest {
    char name[256];
    int32_t occurrence;
    union {
        float temp;
        uint32_t mask;
    };
};

class ksObject : public ksCPos {
public:
    static int initClass();
    static ksObject *find(const char *name);
    static ksObject *get(int i);
    static int getNum();
    // Makes every object that has a data set; made objects are left alone.
    static int configureAll();
    static void updateAll();
    static int preDraw(pfTraverser *trav, void *ref);
    static int postDraw(pfTraverser *trav, void *ref);
    static int preCull(pfTraverser *trav, void *ref);
    static int postCull(pfTraverser *trav, void *ref);
    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

    explicit ksObject(const ksObject *src);
    ~ksObject() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;
    void posChanged() override;
    // A made dynamic object's "pos" is its world placement (offset composed
    // with position); "temp", "immediate", "ctab" and the part requests are
    // not written back.
    virtual void writeAdf(int mode, FILE *file);
    // Never shares a root: copies the settings and makes the object anew
    // from the source's data set and conversion.
    ksObject &operator=(const ksObject &src);

    // Unmakes a made object first, and hands the new root to the scenes that
    // list it. Without a data set: a warning and -1. An object that is not
    // immediate is made at once unless its data set is paged.
    int make(int conversion);
    // Unloads the data set only when no other made object uses it, and folds
    // the offset back into the position, so a new make places it the same.
    int unmake();
    int optimize();
    int makeParts();
    int getNumPart() const;
    ksPart *getPart(int i) const;
    ksPart *findPart(const char *name, ksPart *after) const;
    ksPart *findPartOccurance(const char *name, int n) const;
    ksPart *findPart(int type, ksPart *after) const;
    int getNumPartType(int type) const;
    int remPart(ksPart *part);
    int remAllParts();
    void setIsectClass(uint32_t mask);
    uint32_t getIsectClass() const { return isectMask; }
    void setColorTable(ksColorTable *t);
    ksColorTable *getColorTable() const { return ctab; }
    void setDataSet(ksDataSet *d) { dataSet = d; }
    ksDataSet *getDataSet() const { return dataSet; }
    void setVol(ksVolume *v);
    // The object's own volume (made by `make` when it was given none) is
    // made when first asked for, with the bound `make` or the last update
    // left: most objects (every received entity's copy) are never asked.
    ksVolume *getVol() const { return volume || !volumeDue ? volume : makeOwnVolume(); }
    pfNode *getPf() const { return root; }
    ksList *getPfGStates() const { return gstates; }
    void getGStates(pfNode *node);
    void fixupClonedTree(pfNode *source, pfNode *clone);
    void dumpTree(int how, FILE *file);
    void updateCallbacks();
    void localCopy(const ksObject &src);
    int isMade() const { return made; }
    ksList *getScenes() const { return scenes; }
    uint32_t *savedMask() { return &cloakMask; }
    int getRepresent() const { return represent; }
    void setRepresent(int r) { represent = r; }
    uint32_t getDoneFlags() const { return done; }
    ksList *getOwners() const
    {
        ownersShared = true;
        return owners;
    }
    float getTemp() const { return temp; }
    // The players holding the object: how many entries, and the one
    // player when a single one holds them all (null when several do), so
    // an object's deletion visits only its own players.
    void noteHeld(void *player)
    {
        heldBy = heldCount == 0 || heldBy == player ? player : nullptr;
        heldCount++;
    }
    void noteReleased()
    {
        if (heldCount > 0 && --heldCount == 0)
            heldBy = nullptr;
    }
    int32_t getHeldCount() const { return heldCount; }
    void *getHeldBy() const { return heldBy; }
    // The tree's root stands in for a new one (optimisations that put a
    // node above it).
    void setRoot(pfNode *n) { root = n; }
    // What the tree's cull and draw callbacks are handed (null until a
    // cull or draw callback is added).
    void *getTravData() const { return travRef; }

private:
    static int runTravList(void *ref, int which, pfTraverser *trav);
    void detachTravRef();
    void waitTrav();
    void takeSettings(const ksObject &src);
    bool dataSetInUse() const;

    int32_t made;
    uint32_t updFlags;
    uint32_t done;
    int32_t represent;
    int32_t cs;
    int32_t convt;
    uint32_t optim;
    int32_t autorange;
    float divisions;
    float scale;
    // The 4-byte fields sit in pairs: an object's record is in every copy.
    float temp;
    int32_t doParts;
    ksList *scenes;
    ksList *partTemps;
    ksDataSet *dataSet;
    ksColorTable *ctab;
    mutable ksVolume *volume;
    // The volume `make` made when the object had none: the object's own,
    // deleted with it (every removed copy of a received entity left its
    // 1.4 kB volume in the arena and in the class's list).
    mutable ksVolume *ownVolume = nullptr;
    ksVolume *makeOwnVolume() const;
    // The sphere the own volume takes when it is made.
    float dueSphere[4] = {0, 0, 0, 0};
    int32_t upvol;
    uint32_t isectMask;
    ksList *partClasses;
    pfNode *root;
    ksList *parts;
    ksList *gstates;
    adf_object *adf;
    int32_t immediate;
    uint32_t cloakMask;
    ksList *owners;
    // Whether a node's user data (or a caller) may name the owner list.
    mutable bool ownersShared = false;
    // Whether the own volume is still to be made (see getVol).
    mutable bool volumeDue = false;
    bool dueSphereSet = false;
    int32_t heldCount = 0;
    // The callback lists of kinds 8 to 15, in a record made by the first
    // registration (in the shared arena: the stages read it): most objects,
    // every received entity's copy among them, have none.
    struct Funcs {
        ksCallbackList *list[8];
    };
    Funcs *funcs = nullptr;
    ksCallbackList *cbs(int i) const { return funcs ? funcs->list[i] : nullptr; }
    // What the tree's cull and draw callbacks name instead of the object:
    // frames already handed to the stages outlive the object.
    struct TravRef;
    TravRef *travRef;
    void *heldBy = nullptr;
    // The lists `scenes`, `parts` and `gstates` point at, held here: a
    // list of its own would cost a block (64 bytes with its headers) for
    // each, and every received entity's copy is an object. The owner list
    // stays a block of its own, since nodes hold it as user data.
    ksList sceneStore{2};
    ksList partStore{10};
    ksList gstateStore{10};
};

ksObject *ksNewObj(void);
ksObject *ksNewObjCopy(ksObject *src);
ksObject *ksFindObj(const char *name);
ksObject *ksGetObj(int i);
int ksGetNumObj(void);
int ksMakeObj(ksObject *obj, int conversion);
int ksUnmakeObj(ksObject *obj);
void ksObjClass(ksObject *obj, uint32_t mask);
uint32_t ksGetObjClass(ksObject *obj);
pfNode *ksGetObjPfNode(ksObject *obj);
ksList *ksGetObjPfGStates(ksObject *obj);
void ksObjCTab(ksObject *obj, ksColorTable *t);
ksColorTable *ksGetObjCTab(ksObject *obj);
void ksObjDS(ksObject *obj, ksDataSet *ds);
ksDataSet *ksGetObjDS(ksObject *obj);
void ksObjVol(ksObject *obj, ksVolume *v);
ksVolume *ksGetObjVol(ksObject *obj);
int ksMakeParts(ksObject *obj);
int ksGetNumParts(ksObject *obj);
ksPart *ksGetPart(ksObject *obj, int i);
ksPart *ksFindPart(ksObject *obj, const char *name, ksPart *after);
ksPart *ksFindPartOccurance(ksObject *obj, const char *name, int n);
ksPart *ksFindPartType(ksObject *obj, int type, ksPart *after);
int ksGetPartNumType(ksObject *obj, int type);
void ksObjRepresent(ksObject *obj, int word);
int ksGetObjRepresent(ksObject *obj);

// Statistics and optimisation of an object's tree. Combining and
// re-meshing never dissolve a named group or one with an owner list, nor
// merge away a named geode (names carry parts and user data); re-meshing
// keeps a set apart when an index would pass 65535.
void _ksObjStats(ksObject *obj);
int _ksCombineGeodes(ksObject *obj);
int _ksRemeshObj(ksObject *obj);

// Grows sphere a (centre, radius) to hold sphere b: the radius grows by
// the distance the centre moved.
void _ksSphereExtendSphere(float a[4], const float b[4]);
// Debug print of a tree: each node, its name and user data.
void robPrint(pfNode *node, FILE *file);

// What an object's deletion tells players and isectors (filled by their
// layer; empty, nothing is told).
struct ksObjectDeleteHooks {
    void (*player)(ksObject *obj);
    void (*isector)(ksObject *obj);
};
void _ksObjectDeleteHooks(const ksObjectDeleteHooks *hooks);
ksObjectDeleteHooks _ksGetObjectDeleteHooks(void);

void _ksRegisterObjects(void);

#endif
