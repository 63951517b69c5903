// The weapons half of the DIS module: local fires and detonations go out
// as Fire and Detonation PDUs, and every fire and detonation, sent or
// received, shows as an effect from the module's bank, chosen by the
// munition maps. A received detonation can also move the detonation
// observer next to the burst for a while.
#ifndef DIS_WEAPONS_H
#define DIS_WEAPONS_H

#include "distypemap.h"

#include "dtentityid.h"
#include "kslist.h"

#include <memory>

class DtBurstDescriptor;
class DtDetonationPdu;
class DtFirePdu;
class DtPdu;
class ksFx;
class ksObject;
class ksObserver;

// A munition type with the template effects of its fire and detonation;
// a shared-arena record owned by the weapons.
struct disMunitionsMap : disTypeMap {
    ksFx *fireFx;
    ksFx *detFx;
};

class disWeapons {
public:
    disWeapons();
    ~disWeapons();
    disWeapons(const disWeapons &) = delete;
    disWeapons &operator=(const disWeapons &) = delete;

    enum { NAME_SIZE = 84, RING_SIZE = 100, FIRE_FX = 100, DET_FX = 101 };

    // Finds the detonation observer and makes the null identifier.
    void resolve();
    // The Fire and Detonation PDUs the station sends, made when the
    // exercise opens and let go when it closes.
    void open();
    void close();
    // The event index (1-100) of this fire; -1 when the attacker is not
    // published.
    int fireMunition(ksObject *attacker, ksObject *target, ksObject *munition, int kind, int domain, int country,
                     int category, int subcategory, int specific, int extra, const double location[3],
                     const double velocity[3], int warhead, int fuze, int quantity, int rate, double range);
    // 0; -1 when the attacker is not published. `eventIndex` is what the
    // fire returned; any other value quotes no fire.
    int detMunition(ksObject *attacker, ksObject *target, ksObject *munition, int eventIndex, int kind, int domain,
                    int country, int category, int subcategory, int specific, int extra, const double location[3],
                    const double velocity[3], int warhead, int fuze, int quantity, int rate, int result);
    static void fireControlCb(DtPdu *pdu, void *data);
    static void detonationControlCb(DtPdu *pdu, void *data);
    void showWeaponsFire(DtFirePdu *pdu);
    void showWeaponsDet(DtDetonationPdu *pdu);
    void showWeaponsDetObs(DtDetonationPdu *pdu);
    void updateDetonation();
    // A copy from the bank of the best map's fire (FIRE_FX) or detonation
    // effect, or null.
    ksFx *findBurstFx(int which, const DtBurstDescriptor &burst);
    // Heading and pitch, degrees, of a direction of flight; roll 0.
    static void getEuler(const double velocity[3], double hpr[3]);
    int addMunitionMap(ksFx *fireFx, ksFx *detFx, int kind, int domain, int country, int category,
                       int subcategory, int specific, int extra);
    int getNumMunitionMaps() const { return munitionMaps.getNum(); }
    int getMunitionMap(int i, ksFx **fireFx, ksFx **detFx, int type[7]) const;
    // The identifier a detonation quoting `eventIndex` carries.
    DtEventID eventFor(int eventIndex) const;

    char detObsName[NAME_SIZE] = "";
    ksObserver *detObs = nullptr;
    double detObsOffTime = 0.0;
    double detObsDuration = 10.0;
    int detObsActive = 0;
    // On the application's heap, while the exercise is open: the module's
    // shared record lives on in every process (and is never deleted), so
    // it holds library objects only while it uses them.
    std::unique_ptr<DtFirePdu> firePdu;
    std::unique_ptr<DtDetonationPdu> detPdu;
    DtEntityIdentifier nullEntityId;
    ksList munitionMaps;
    int eventIndex = -1;
    // The identifiers of the last 100 fires, held here; `eventSet` says
    // which slots a fire filled.
    DtEventID events[RING_SIZE];
    bool eventSet[RING_SIZE] = {};
    // Received PDUs refused for values that are not numbers, and the count
    // at which the next report is due.
    unsigned long refusedNonFinite = 0;
    unsigned long nextNonFiniteReport = 1;

private:
    // Whether a received PDU may be shown; counts a refusal.
    bool finitePdu(const double location[3], const double velocity[3]);
    // Shows the burst's fire or detonation effect at the location, along
    // the velocity (both as received); `pose` gets the framework pose, for
    // the observer.
    void showBurst(int which, const DtBurstDescriptor &burst, const double location[3], const double velocity[3],
                   double pose[6]);
};

#endif
