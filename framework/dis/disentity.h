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
#include "disartmap.h"
#include "distypemap.h"

#include "kslist.h"

#include <cstddef>
#include <cstdint>

class DtArtPart;
class DtEntityIdentifier;
class ksPlayer;
class ksPosition;
class ksObject;
class pfNode;
class pfTraverser;
class disInbMap;
struct s_ksMatStack;

// Class codes of the DIS entities, read by ksGetType.
enum { DIS_ENTITY_CLASS = 5000, DIS_OUTB_ENTITY_CLASS = 5001, DIS_INB_ENTITY_CLASS = 5002 };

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
    // Removes the map from the lists and deletes it.
    virtual void removeArtMap(disArtMap *map);
    // A published entity puts a store's change, and an articulated part's
    // values, into what it sends; others keep nothing of them.
    virtual void updatePduAttachments(disArtMap *, int) {}
    virtual void updatePduArticulations(disArtMap *) {}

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
    // Copies of an applying effect map's templates from the module's bank,
    // on the object.
    void startAppEffects(disAppMap *map);
    void removeAppEffects(int mode);
    // Appends copies of the source's appearance maps; -1 when one could
    // not be made.
    int copyAppMapsFrom(const disEntity *source);

    // Part maps.
    int addArtMap(disArtMap *map);
    int addArtMap(const char *partName, int occurrence, const char *switchPartName, int switchOccurrence,
                  int partType, int kind, int domain, int country, int category, int subcategory, int specific,
                  int extra);
    void addArtMinMax(int partType, int metric, float min, float max, const char *partName, int occurrence);
    int addPartArticMap(ksPart *part, int partType, int count, const int types[], const float mins[],
                        const float maxs[]);
    int addPartAttachMap(ksPart *switchNodePart, ksPart *childPart, int station, int kind, int domain, int country,
                         int category, int subcategory, int specific, int extra);
    int getPartArticMap(int i, ksPart **part, int *partType, int *count, int types[], float mins[], float maxs[]);
    int getPartAttachMap(int i, ksPart **switchNodePart, ksPart **childPart, int *station, int *kind, int *domain,
                         int *country, int *category, int *subcategory, int *specific, int *extra);
    disArtMap *findPartArtMap(ksPart *part);
    int findPartDisType(ksPart *part);
    int isAttached(ksPart *part);
    int attachPart(ksPart *part);
    int detachPart(ksPart *part);
    disArtMap *getArtMapByIndex(int index);
    int getAttachedToPartType(const disArtMap *map);
    DtArtPart *getArtPart(const disArtMap *map);
    static disArtMap *mapTypeToArtMap(const ksList *candidates, const disEntityTypeRec &type);
    void resolveArtMaps();
    void findAttachedTo(ksPart *part, int attachedTo, int &counter, int lastType);
    int initAttachedParts();
    int setPartRate(ksPart *part, const float rates[6]);
    static int getAccumulatedPerfPos(pfNode *node, pfNode *target, s_ksMatStack *stack, float matrix[16]);
    int getAbsPartPos(ksPart *part, ksPosition *position);
    ksPlayer *detachPartAsPlyr(ksPart *part);
    static void deleteDetPartPlayer(void *player, void *object);
    // Appends copies of the source's part maps; -1 when one could not be
    // made.
    int copyArtMapsFrom(const disEntity *source);
    // The number the next detached store's object is named with.
    static int detachCount;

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
    // Beside the name, in what was padding: a received entity's record
    // ends on a 16-byte step.
    int appAttrCount;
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
    enum { MAX_APP_ATTRS = 30 };
    // The appearance fields of the entity's type (a constant table, null
    // before getAppArrays).
    const disAppAttr *appAttrs;
    // Acceleration, velocity (DIS axes) and rates as set, in a record made
    // by the first set (or a copy from an entity that has one): a received
    // entity, one of thousands, reads its own dead-reckoned ones and never
    // sets them. Null reads as zero vectors.
    struct Motion {
        double accel[3];
        double vel[3];
        double rates[3];
    };
    Motion *motion;
    // A received entity's is made at the first part position asked of it
    // (`partStack`): 18 arena blocks that hardly any copy uses.
    s_ksMatStack *matStack;

protected:
    // The matrix stack, made when first needed; null when it cannot be.
    s_ksMatStack *partStack();
    // The copy, delete and post-draw callbacks on the object.
    void watchObject();
    void unwatchObject();

private:
    // The record, made when missing; null when the arena is full.
    Motion *ownMotion();
    void initData(int code);
    void registerInbMapping();
    void freeAppMaps();
    void freeArtMaps();
};

#endif
