// Players: groups of objects moved together by a motion or the
// application, placed relative to a reference (nothing, an observer,
// another player, a fixed position), carrying a volume and isectors, one
// of which may keep them above the ground.
//
// Kept as the system has it: reference frames add angles to angles (the
// offset is not turned by the reference's heading); the reader's remembered
// reference and position triples carry over between paragraphs; the
// missing-reference notices print every frame; an ADF "motname" without
// "motstate" does not drive the player.
#ifndef KS_PLAYER_H
#define KS_PLAYER_H

#include "cpos.h"

class ksIsector;
class ksMotion;
class ksObject;
class ksObserver;
class ksStrList;
class ksVolume;
class ksCallbackList;

enum {
    KSPLYR_STATE = 2000,
    KSPLYR_TYPE = 2001,
    KSPLYR_CLASSNUM = 2002,
    KSPLYR_TEAM = 2003,
    KSPLYR_CSREF = 2004,
    KSPLYR_MOTSTATE = 2005
};
enum { KSPLYR_ABSOLUTE = 0, KSPLYR_OBSERVER = 1, KSPLYR_PLAYER = 2, KSPLYR_POSITION = 3 };
enum { KSPLYR_OBJ_ADDED = 8, KSPLYR_OBJ_REMOVED = 9 };
enum { KSPLYR_DELETE_PENDING = 0x2, KSPLYR_POS_CHANGED = 0x4 };

class ksPlayer : public ksCPos {
public:
    enum { NameSize = 256 };
    static int plyrstate;

    static int initClass();
    static int configureAll();
    static void updateAll(void *sys, void *data);
    static ksPlayer *find(const char *name);
    static ksPlayer *get(int i);
    static int getNum();
    static void handleDelete(ksObject *obj);
    static void handleDelete(ksPlayer *p);
    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

    explicit ksPlayer(const ksPlayer *src);
    ~ksPlayer() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;
    void getWCSPos(ksPosition *out) const override;
    virtual ksPlayer &operator=(const ksPlayer &src);
    void localCopy(const ksPlayer &src);

    void markDelete();
    int add(ksObject *obj);
    int remove(ksObject *obj);
    int getNumObj() const { return objects.getNum(); }
    ksObject *getObj(int i) const;
    int addIsect(ksIsector *isect) { return isects.add(isect); }
    int remIsect(ksIsector *isect) { return isects.remove(isect); }
    int getNumIsect() const { return isects.getNum(); }
    ksIsector *getIsect(int i) const;
    ksIsector *findIsect(int method) const;
    void setMot(ksMotion *m);
    ksMotion *getMot() const { return motion; }
    void setVol(ksVolume *v) { volume = v; }
    ksVolume *getVol() const { return volume; }
    void setObservRef(ksObserver *o) { observRef = o; }
    ksObserver *getObservRef() const { return observRef; }
    void setPlyrRef(ksPlayer *p) { plyrRef = p; }
    ksPlayer *getPlyrRef() const { return plyrRef; }
    void setCSRef(const ksPosition *pos);
    void getCSRef(ksPosition *out) const;
    const ksPosition *getWCSPos() const { return &wcsPos; }
    void setRepresent(uint32_t word) { represent = word; }
    uint32_t getRepresent() const { return represent; }
    float getGroundHeight() const { return groundHeight; }
    bool usable() const { return madeInClass; }

private:
    void ownPosition(double v[6]) const;
    // The lines update reads of this player, and then of its objects, asked
    // for ahead of its turn in a walk over every player.
    void prefetchUpdate() const;
    void prefetchObjects() const;
    // Reads "%Z" of the HAT isector and works in the earth model's ENU
    // frame (flat: the position itself, up +Z).
    void groundClamp();

    int32_t classNum;
    int32_t type;
    int32_t team;
    uint32_t represent;
    int32_t csRef;
    float groundHeight;
    // The names the ADF gives, kept until configuration resolves them: a
    // record made by the first of them (a player made at run time, such
    // as a received entity's, has none).
    struct AdfNames {
        char observRef[NameSize];
        char plyrRef[NameSize];
        char volume[NameSize];
        char motion[NameSize];
    };
    AdfNames *adfNames();
    AdfNames *names = nullptr;
    ksObserver *observRef;
    ksPlayer *plyrRef;
    // The reference position, made when first set (most players, every
    // received entity's among them, have none): a zero vector until then.
    ksPosition *refPos = nullptr;
    const ksPosition &csRefPos() const;
    ksPosition *ownRefPos();
    ksPosition wcsPos;
    ksVolume *volume;
    ksStrList *objNames;
    ksList objects;
    bool watchesRemovals = false;
    // Made while the class was started (else the player is refused).
    bool madeInClass = false;
    int32_t motState;
    ksMotion *motion;
    ksStrList *isectNames;
    ksList isects;
    // The name lists and callback lists come with their first entry.
    ksCallbackList *addedFuncs;
    ksCallbackList *removedFuncs;
};

// What a player's deletion tells the isectors and the environment effects
// (filled by their layers; empty, nothing is told).
struct ksPlayerDeleteHooks {
    void (*isector)(ksCommon *player);
    void (*envfx)(ksPlayer *player);
};
void _ksPlayerDeleteHooks(const ksPlayerDeleteHooks *hooks);
ksPlayerDeleteHooks _ksGetPlayerDeleteHooks(void);

ksPlayer *ksNewPlyr(void);
ksPlayer *ksNewPlyrCopy(ksPlayer *src);
ksPlayer *ksFindPlyr(const char *name);
ksPlayer *ksGetPlyr(int i);
int ksGetNumPlyr(void);
void ksPlyrVol(ksPlayer *p, ksVolume *v);
ksVolume *ksGetPlyrVol(ksPlayer *p);
int ksAddPlyrObj(ksPlayer *p, ksObject *o);
int ksRemPlyrObj(ksPlayer *p, ksObject *o);
int ksGetPlyrNumObj(ksPlayer *p);
ksObject *ksGetPlyrObj(ksPlayer *p, int i);
void ksPlyrMot(ksPlayer *p, ksMotion *m);
ksMotion *ksGetPlyrMot(ksPlayer *p);
void ksPlyrObservRef(ksPlayer *p, ksObserver *o);
ksObserver *ksGetPlyrObservRef(ksPlayer *p);
void ksPlyrPlyrRef(ksPlayer *p, ksPlayer *ref);
ksPlayer *ksGetPlyrPlyrRef(ksPlayer *p);
void ksPlyrCSRef(ksPlayer *p, ksPosition *pos);
void ksGetPlyrCSRef(ksPlayer *p, ksPosition *pos);
int ksAddPlyrIsect(ksPlayer *p, ksIsector *isect);
int ksRemPlyrIsect(ksPlayer *p, ksIsector *isect);
int ksGetPlyrNumIsect(ksPlayer *p);
ksIsector *ksGetPlyrIsect(ksPlayer *p, int i);
void _ksGetPlyrWcsPos(ksPlayer *p, ksPosition *pos);
void ksPlyrRepresent(ksPlayer *p, uint32_t word);
uint32_t ksGetPlyrRepresent(ksPlayer *p);
// Fills the players' slot of the kernel's class table.
void _ksRegisterPlayers(void);

#endif
