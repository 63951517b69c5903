// The DIS settings of one framework object: its type, force, appearance,
// marking and dead-reckoning algorithm. The plain entity is the object's
// configured entity; the published and the received entities derive from
// it. Entities live in the shared arena (the draw processes read their
// markings) and are attached to their object, where the kernel finds them
// by the class code that follows the table word.
#ifndef DIS_ENTITY_H
#define DIS_ENTITY_H

#include "ksdis.h"

#include "disappmap.h"

#include "kslist.h"

#include <cstddef>
#include <cstdint>

class DtEntityIdentifier;
class ksObject;
class pfNode;
class pfTraverser;
struct disInbMap;
struct s_ksMatStack;

// Class codes of the DIS entities, read by ksGetType.
enum { DIS_ENTITY_CLASS = 5000, DIS_OUTB_ENTITY_CLASS = 5001, DIS_INB_ENTITY_CLASS = 5002 };

// An entity type in its wire layout: kind, domain, country (16 bits),
// category, subcategory, specific, extra.
struct disEntityTypeRec {
    uint8_t kind, domain;
    uint16_t country;
    uint8_t category, subcategory, specific, extra;
};

class disEntity {
public:
    explicit disEntity(int code);
    disEntity(const char *name, int code);
    disEntity(ksObject *object, int code);
    disEntity(disEntity *source, int code);
    virtual ~disEntity();
    disEntity(const disEntity &) = delete;
    disEntity &operator=(const disEntity &) = delete;

    // In the shared arena, zero-filled; null when it is full.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    // Sets the bits of the appearance word under `mask` and shows it.
    virtual void updateAppearance(uint32_t mask, uint32_t bits);
    virtual DtEntityIdentifier *getDisId() { return nullptr; }
    virtual void setAcceleration(const double v[3]);
    virtual void setVelocity(const double v[3]);
    virtual void setRates(const double v[3]);
    virtual void getAcceleration(double out[3]) const;
    virtual void getVelocity(double out[3]) const;
    virtual void getRates(double out[3]) const;
    virtual int isInbound() const { return 0; }
    virtual int isOutbound() const { return 0; }

    void setEnabled(int on) { sendEnabled = on; }
    void resolve();
    void updateInboundMappings();
    void copyDisInfoFrom(disEntity *source);
    void copyDisStateInfoFrom(const disEntity *source);
    void setDrawMarkings(int on);
    void drawEntityMarkings(pfTraverser *trav);
    int installEntityToUserData();
    int removeEntityFromUserData();
    void setMarking(int charSet, const char *text);

    // Appearance maps.
    int addAppMap(disAppMap *map);
    int getPartAppMap(int i, int *mask, int *value, ksPart **nodePart, ksPart **childPart);
    int getFxAppMap(int i, int *mask, int *value, ksFx **fx1, ksFx **fx2, ksFx **fx3);
    void resolveAppMaps();
    void getAppArrays();
    void updateAppSwitches();
    static void restartSequences(pfNode *node);
    void removeAppEffects(int mode);
    // Appends copies of the source's appearance maps; -1 when one could
    // not be made.
    int copyAppMapsFrom(const disEntity *source);

    static disEntity *findEntityObject(ksObject *object);
    static disEntity *findDisEntity(ksObject *object);
    static int newEntity(void *object, void *data);
    static void deleteEntity(void *object, void *entity);
    static void copyDisObject(void *first, void *second, void *data);
    static void drawEntityMarkingsCb(void *object, void *trav, void *entity);
    static int installObject();
    static int defineObject(int token, int argc, u_ksArgval *args, void *user);
    // The entity the keywords of the "object" paragraph being read apply to.
    static disEntity *curEntity;

    // First after the table word: where the kernel reads a class id.
    int classCode;
    int drawMarkingsOn;
    enum { NAME_SIZE = 84, MARKING_SIZE = 12 };
    char entityName[NAME_SIZE];
    ksObject *entityObject;
    int entityIndex;
    int sendEnabled;
    int force;
    disEntityTypeRec entityType;
    disEntityTypeRec guise;
    uint32_t appearanceWord;
    uint32_t capabilities;
    int deadReckonAlg;
    int recvEnabled;
    disInbMap *inbMapping;
    int markingsShown;
    int markingCharSet;
    char markingText[MARKING_SIZE];
    int markingColor[3];
    ksList artMaps;
    ksList attachMaps;
    ksList articMaps;
    ksList appMaps;
    ksList partAppMaps;
    ksList fxAppMaps;
    int appAttrCount;
    enum { MAX_APP_ATTRS = 30 };
    disAppAttr appAttrs[MAX_APP_ATTRS];
    double accelVec[3];
    double velVec[3];
    double ratesVec[3];
    s_ksMatStack *matStack;

private:
    void initData(int code);
    void watchObject();
    void unwatchObject();
    void registerInbMapping();
    void freeAppMaps();
};

#endif
