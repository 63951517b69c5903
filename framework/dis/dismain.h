// The DIS module object: the one record that joins the framework to a DIS
// exercise. It lives in the framework's shared arena (the draw processes
// read its marking fields); the socket, the connection and the
// remote-entity table it makes belong to the application process only.
#ifndef DIS_MAIN_H
#define DIS_MAIN_H

#include "ksdis.h"

#include "disfilter.h"
#include "disinbmap.h"
#include "disinfo.h"
#include "disview.h"
#include "disweapons.h"

#include "kslist.h"
#include "lock.h"

#include <cstdint>

class DtEntityStatePdu;
class DtDetonationPdu;
class DtFirePdu;
class DtPdu;
class DtExerciseConn;
class DtEntityIdentifier;
class disEntity;
class disInbEntity;
class disInbPlayer;
class disObserver;
class disOutbEntity;
class ksPart;
class ksPlayer;
class disRva;
class ksObject;
class DtSocket;
class ksPosition;
class ksScene;
class pfChannel;
class pfList;
class ksChannel;
class ksFx;
struct DtTaitBryan;

// Makes the module's socket: a packet-server client when `server` is set,
// else a UDP socket on `port` (flags 1 read, 2 write) sending to
// `destination` (network order, 0 broadcast). Tests replace it.
typedef DtSocket *(*disSocketFactory)(int port, uint32_t destination, unsigned char flags, int server);
// Called with the template and each object made from a model's part.
typedef void (*disStaticObjFunc)(ksObject *templ, ksObject *object, void *data);

// Installs a factory (null: the module's own); the previous one.
disSocketFactory disSetSocketFactory(disSocketFactory factory);

// The module handle: the class id where the kernel reads it, and the name.
struct disHandle {
    ksUserRecord head;
    enum { NAME_SIZE = 48 };
    char name[NAME_SIZE];
};

// A bank of copies of one effect template.
struct disFxClass {
    enum { NAME_SIZE = 60 };
    char name[NAME_SIZE];
    int count;
    ksList *entries;
    int last;
};

// One copy of a bank: in use from hand-out until release; a copy handed
// back to fade stays in use until its release time.
struct disFxEntry {
    int inUse;
    double releaseTime; // ksGetTime seconds
    ksFx *effect;
};

class disMain {
public:
    disMain();
    ~disMain();
    disMain(const disMain &) = delete;
    disMain &operator=(const disMain &) = delete;

    int getEnabled() const { return state != 0; }
    int sending() const { return state == 1 || state == 3; }
    int receiving() const { return state == 2 || state == 3; }

    // Set-up and communications.
    static void configDis();
    void configureDis();
    void openDis();
    void closeDis();
    int initCommunications();
    int parseAddressString();
    void addPDUCallbacks();
    void removePDUCallbacks();
    void resolveMain();
    void resolveObservers();
    // Stops publishing the DIS observer's eye point and takes it out of
    // the list; its entity goes.
    void removeObserver(disObserver *record);
    void resolveEntityObjects();
    void resolveInbMappings();
    void newScene(ksScene *s);
    // Publishing an object from its configured entity, and stopping.
    void enableObjDis(ksObject *object);
    void disableObjDis(ksObject *object);
    void resolveEntities();
    void removeEntities();
    void tickEntities();
    disEntity *findEntity(const char *name);
    disEntity *findEntity(ksObject *object);
    disEntity *findDisEntity(ksObject *object);
    disOutbEntity *findOutbEntity(ksObject *object);
    disOutbEntity *findOutbEntity(const DtEntityIdentifier *id);
    disInbPlayer *findInbPlayer(const char *name);
    disInbPlayer *findInbPlayer(ksPlayer *player);
    disInbEntity *findInbEntity(ksObject *object);
    disInbEntity *findInbEntity(const DtEntityIdentifier *id);
    // The player of the next or previous (moving) remote entity, for the
    // application to ride with; null unless receiving.
    ksPlayer *getNextEntity();
    ksPlayer *getPrevEntity();
    ksPlayer *getNextMovingEntity();
    ksPlayer *getPrevMovingEntity();
    // A View Control packet handed in by the application; only while
    // receiving.
    int processViewPdu(char *packet, void *data, void *data2);
    int getEntityIndex();
    int getOutbEntityIndex();
    int getNumOutbEntities() const;
    int getNumInbEntities() const;
    ksObject *getOutbEntity(int i);
    ksObject *getInbEntity(int i);
    // Parts of `model` whose names begin with `templ`'s name become objects
    // of their own, named "<templ>-N", each handed to `fn`; 0 without a
    // top part.
    int generateStaticObjects(ksObject *model, ksObject *templ, disStaticObjFunc fn, void *data);
    void checkPartForStaticObjects(ksObject *model, ksPart *part, ksObject *templ, disStaticObjFunc fn, void *data,
                                   int *counter);
    void printDisclaimer();
    // The per-frame update (system callback 8): the simulation time, the
    // drain within drainBudget (a flood waits in the socket, not in the
    // frame), time-outs, placing, ticking and the bank's faded copies.
    static void updateDisCb(void *system, void *data);
    // Whether an identifier of this site and host names one of the
    // station's own published entities.
    int localEntity(int site, int host, int entity) const;
    // Host numbers of other stations: a PDU of another station is noted;
    // one that carries this station's site and host, and is not the echo
    // of what this station sent, makes it take a free number before the
    // next send when it opened less than two heartbeats ago (a station
    // open longer was there first: the newcomer moves).
    void noteStation(DtEntityStatePdu *pdu);
    // An own entity number that stopped being published: the echo of its
    // final PDU is still to come.
    void retired(int entity);
    void takeFreeHost();
    int freeHost();
    // Moves this station to a free host number and says so; false when no
    // other number is free.
    bool moveHost();
    bool heardHost(int h) const { return h >= 0 && h < 256 && (heardHosts[h / 32] & (1u << (h % 32))); }
    // The user's accept callback (kind 150), else the geographic filter.
    int acceptPdu(DtEntityStatePdu *pdu);
    // The user callbacks of kinds 220, 230 and 110.
    void callUserNewEntityCb(void *object);
    void callUserDelEntityCb(void *object);
    void callUserEsPduCb(void *object, DtEntityStatePdu *pdu);
    // The user callbacks of kinds 200 and 210, for a received Fire or
    // Detonation PDU; 0 without one.
    int callUserFireCb(DtFirePdu *pdu);
    int callUserDetCb(DtDetonationPdu *pdu);
    // A Fire or Detonation PDU handed in by the application; only while
    // receiving.
    int processFirePdu(DtPdu *pdu, void *data);
    int processDetPdu(DtPdu *pdu, void *data);
    void updateDis();
    // Dead-reckoned entities to their players' places, one frame.
    void placeEntities();
    // The rough filter's centre: the mean of the switched-on observers of
    // the module's scene; none switches the filter off.
    void updateFilterCenter();
    // How long one frame reads the network: a quarter of the frame period.
    static double drainBudget();
    double getAbsTime();
    // The remote-entity table's time-out: the "timeout" keyword's value,
    // else 2.4 heartbeats.
    double effectiveTimeout() const;

    // Keywords, properties and callbacks.
    int installMain();
    static int defineMain(int token, int count, u_ksArgval *args, void *user);
    static void setDisProp(void *handle, int id, float value);
    static float getDisProp(void *handle, int id);
    void setProp(int id, float value);
    float getProp(int id);
    void setTimeThres(float seconds);
    void setTransThres(float metres);
    void setRotThres(float degrees);
    static void setName(void *handle, const char *name);
    static void getName(void *handle, char *buffer);
    static void addDisFuncCb(void *handle, int kind, ksFunc fn, void *data);
    static void delDisFuncCb(void *handle, int kind, ksFunc fn, void *data);
    int addDisFunc(int kind, ksFunc fn, void *data);
    int delDisFunc(int kind);
    void setMarkColor(float r, float g, float b);
    void setOutMarkColor(float r, float g, float b);
    void addInbMapping(const u_ksArgval *args);
    // Received entities of this force and type are shown as clones of the
    // object `name`; the mapping, or null when it cannot be made.
    disInbMap *addInboundMapping(int force, int kind, int domain, int country, int category, int subcategory,
                                 int specific, int extra, const char *name);

    // Markings (drawn in the draw processes).
    void getMarkColor(int out[3]) const;
    void getOutMarkColor(int out[3]) const;
    void setDisplayMarkings(int on);
    void setMarkings(int on);
    void setDrawMarkings(int on);
    void addMarking(pfChannel *chan, const char *text, const int rgb[3], ksPosition *pos);
    static void showMarkingsCb(void *channel, void *module);
    void showMarkings(ksChannel *channel);
    int numMarkings();

    // The effect bank: copies of the ADF's template effects made at
    // configuration, handed out and taken back during play.
    void addFxClass(const char *name, int copies);
    void resolveFxBank();
    ksFx *copyFx(ksFx *templ);
    ksFx *getFx(ksFx *templ);
    void freeFx(ksFx *copy);
    void freeFadedFx();
    void turnOffFxBank();
    // Entries handed out (fading ones included), and those fading.
    int numFxInUse() const;
    int numFxFading() const { return fadingFx.getNum(); }

    // Coordinates.
    int passThrough() const { return orvexAvail != 0 && useOrvex != 0; }
    void computeMatrices();
    // Names the conversion in force: it changes whenever the frame is
    // computed again or pass-through is switched, so that a pose converted
    // under one is not taken for a pose under another. Never 0.
    unsigned frameKey() const { return frameGeneration << 1 | (passThrough() ? 1u : 0u); }
    void getDisVec(const double in[3], double out[3]) const;
    void getDisPos(const double in[3], double out[3]) const;
    void getDisPos(const double in[6], double out[3], DtTaitBryan *orientation) const;
    void getKestraVec(const double in[3], double out[3]) const;
    void getKestraPos(const double in[3], double out[3]) const;
    void getKestraPos(const double in[6], double out[3], DtTaitBryan *orientation) const;
    void getKestraPos(const double in[3], const double rotation[3][3], double out[6]) const;

    enum { SCENE_NAME_SIZE = 52, ADDRESS_SIZE = 84 };
    char sceneName[SCENE_NAME_SIZE];
    ksScene *scene;
    int configured;
    int evenAttached;
    DtExerciseConn *exConn;
    disRva *rva;
    DtSocket *socket;
    uint32_t p2pAddress; // host order
    char addressText[ADDRESS_SIZE];
    int port;
    int site;
    int host;
    int exerciseId;
    int forceId;
    int timeType;
    float timeout;
    int timeoutGiven; // the "timeout" keyword was read
    int groundClamp;
    int smoothMode;
    int smoothFrames;
    int inbTypeSource;
    float timeThreshold;
    float transThreshold;
    float rotThreshold;
    int state;
    int sendGate;
    disHandle handle;
    ksClassDef *classDef;
    int orvexAvail;
    int useOrvex;
    float dbToDis[4][4];
    float disToDb[4][4];
    double origin[3];
    // Counts the frames computed, from 1 (see frameKey).
    unsigned frameGeneration;
    int convert;
    int displayMarks;
    int markColor[3];
    int outMarkColor[3];
    // Pointers to disMarking records, in the shared arena.
    pfList *markings;
    // Taken by whoever changes `markings`: several draw processes may.
    plLock markingsLock;
    ksList fxClasses;
    ksList fadingFx;
    ksList inbPlayers;
    ksList observers;
    ksList entities;
    ksList inbEntities;
    ksList outbEntities;
    ksList inbMappings;
    int lastEntityIndex;
    int lastOutbIndex;
    // The hosts below 256 of this site heard from other stations (a bit
    // each; the numbers a station moves to are among them), when
    // the exercise last opened (real seconds), and a move to another host
    // number waiting for the next frame.
    uint32_t heardHosts[8];
    double openedAt;
    int hostMoveDue;
    // The last own entity numbers retired, and when (real seconds).
    enum { NUM_RETIRED = 8 };
    int retiredNumber[NUM_RETIRED];
    double retiredAt[NUM_RETIRED];
    int retiredNext;
    // Numbers of the received entities' names, object copies and players.
    int inbEntityCount;
    int inbObjectCount;
    int inbPlayerCount;
    // Kinds 100, 110, 150, 200, 210, 220, 230, then the user's own
    // registrations of 120, 130, 140 (kept to remove them again).
    enum { NUM_USER_FUNCS = 10 };
    struct UserFunc {
        ksFunc fn;
        void *data;
    } userFuncs[NUM_USER_FUNCS];
    ksPosition *scratchPos;
    disRoughGeoFilter filter;
    disInfo info;
    disView view;
    disWeapons weapons;

    static int userFuncSlot(int kind);
};

// A marking of one entity in one channel's frame, in the shared arena.
struct disMarking {
    enum { TEXT_SIZE = 20 };
    char text[TEXT_SIZE];
    int rgb[3];
    pfChannel *chan;
    ksPosition *pos; // owned
    int frame;       // the drawing process's frame count when it was made
};

// The one module, in the shared arena; null before ksInitDIS.
extern disMain *gDis;

// Function pointers stored under another function type (hooks, user
// callbacks) and cast back to their own type before the call.
template <typename To, typename From> To disFnCast(From fn)
{
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(fn));
}

// Copies `text` into `dst` of `size` bytes; a text that does not fit is
// cut, with one warning naming it.
void disCopyText(char *dst, size_t size, const char *text);

#endif
