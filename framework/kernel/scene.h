// A named collection of framework objects shown together under one
// toolkit scene, with a geocentric origin and its local frame, an optional
// colour table, the bounding sphere of its toolkit scene and callbacks run
// when objects are added or removed.
#ifndef KS_SCENE_H
#define KS_SCENE_H

#include "common.h"
#include "kspos.h"

class ksStrList;
class pfScene;

class ksScene : public ksCommon {
public:
    static int initClass();
    explicit ksScene(const ksScene *src);
    ~ksScene() override;

    static ksScene *get(int i);
    static int getNum();
    static ksScene *find(const char *name);
    static int configureAll();
    // An object was made (state non-zero) or unmade (0): its node joins or
    // leaves every scene that lists it.
    static void handlePage(ksCommon *obj, int state);
    // An object is being deleted: it leaves every scene.
    static void handleDelete(ksCommon *obj);

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;

    int add(ksCommon *obj);
    int remove(ksCommon *obj);
    int getNumObj() const;
    ksCommon *getObj(int i) const;
    void addPf(ksCommon *obj);
    void removePf(ksCommon *obj);
    void computeBSphere();
    int setGCSPos(const ksPosition *p);
    void getGCSPos(ksPosition *out) const;
    pfScene *getPf() const { return pfscene; }
    // The east-north-up frame of the geocentric origin.
    const float *getENUMat() const { return enuMat; }
    ksCommon *getCTab() const { return colorTable; }
    void getBSphere(float center[3], float *radius) const;

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    void copyScenePart(const ksScene &src);
    // Removes one entry of obj (every entry with `all`).
    void take(ksCommon *obj, bool all);

    ksPosition gcsOrigin;
    float enuMat[16];
    float enuInv[16];
    ksList *objects;
    ksStrList *objectNames;
    pfScene *pfscene;
    ksCommon *colorTable;
    int32_t ownsColorTable; // a copy made by assignment, not a table found by name
    char *ctabName;
    float bsphere[4];
    mutable bool bsphereStale = false;
    ksCallbackList *addedFuncs;
    ksCallbackList *removedFuncs;
};

#endif
