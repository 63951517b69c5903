// A published entity: a framework object (or an observer's eye point) on
// the exercise. It owns the library's publisher while published, feeds it
// the object's pose, appearance and parts, and asks it once a frame
// whether a PDU is due.
#ifndef DIS_OUTBENTITY_H
#define DIS_OUTBENTITY_H

#include "disentity.h"

class DtOutbound;
class DtTopoOutbound;
class disObserver;

class disOutbEntity : public disEntity {
public:
    explicit disOutbEntity(ksObject *object);
    explicit disOutbEntity(const char *name);
    explicit disOutbEntity(disEntity *source);
    ~disOutbEntity() override;

    void updateAppearance(uint32_t mask, uint32_t bits) override;
    DtEntityIdentifier *getDisId() override;
    void setAcceleration(const double v[3]) override;
    void setVelocity(const double v[3]) override;
    void setRates(const double v[3]) override;
    void getAcceleration(double out[3]) const override;
    void getVelocity(double out[3]) const override;
    void getRates(double out[3]) const override;
    int isOutbound() const override { return 1; }
    void updatePduAttachments(disArtMap *map, int attach) override;
    void updatePduArticulations(disArtMap *map) override;

    void enableDis();
    void disableDis();
    void configMakEntity();
    void removeMakEntity();
    void updatePos(const double pose[6]);
    void updateOutbDisPos();
    void updateOutbDisPos(const double pose[6]);
    static void updateOutbDisObjectPos(void *object, void *data);
    void updatePduAppearance();
    void tickEntity();
    void tickEntityandStamp(double time);
    static disOutbEntity *findOutbEntityObject(ksObject *object);

    disObserver *ownerObserver;
    int outbEntityIndex;
    DtOutbound *publisher;

private:
    DtTopoOutbound *topo() const;
    void join(bool numbered);
    int live() const;
    // The final appearance and, with the send gate open, one last tick.
    void sendFinal();
};

#endif
