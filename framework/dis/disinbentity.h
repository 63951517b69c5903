// A received entity: the module's DIS entity and the library's
// dead-reckoned remote entity in one record. The table holds it through
// its library side and feeds it every Entity State PDU; the module shows it
// as a copy of a configured object carried by a player of its own, placed
// each frame at the dead-reckoned (and smoothed) pose.
#ifndef DIS_INBENTITY_H
#define DIS_INBENTITY_H

#include "disentity.h"
#include "disinbplayer.h"

#include "dtdraentity.h"

class DtRva;

class disInbEntity : public disEntity, public DtDraEntity {
public:
    enum { MAX_SMOOTH = 120 };

    disInbEntity(DtRva *table, DtEntityStatePdu *first);
    ~disInbEntity() override;

    // Both bases bring an allocator; the record lives in the shared arena,
    // with room after it for the smoothing rows the module's setting asks
    // for (one block a copy, not two).
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    DtEntityIdentifier *getDisId() override { return &entityId; }
    void getAcceleration(double out[3]) const override;
    void getVelocity(double out[3]) const override;
    void getRates(double out[3]) const override;
    int isInbound() const override { return 1; }

    // The template for a remote entity of this force and type: the best
    // inbound mapping's configured entity, the first mapping's by default.
    static disEntity *mapInbEntityToEntity(int force, const disEntityTypeRec &type);
    ksObject *cloneObject(ksObject *templ);
    void getEntityStateInfo(DtEntityStatePdu *pdu);
    void processEntityState(DtEntityStatePdu *pdu) override;
    void deadReckonEntities();
    // The three hops of the pointer chain that placing the entity walks,
    // asked for ahead of its turn: its own fields, then (with those in the
    // cache) its DIS player and smoothing rows, then its framework player.
    void prefetchOwn() const;
    void prefetchLinked() const;
    void prefetchPlayer() const;
    void updateInbDisApp(DtEntityStatePdu *pdu);
    void updateInbArtics();
    void updateInbArtAndAtt();
    static disInbEntity *findInbEntityObject(ksObject *object);

    // Placing the player (why: 1 after a PDU, 2 each frame).
    void updateInbDisPos(int why);
    void updateInbDisNoSmoothPos(int why);
    void updateInbDisFastSmoothPos(int why);
    void updateInbDisBestSmoothPos(int why);
    void smoothDirtyBuffer();
    void incCyclicPtr(int16_t &index) const;
    static double makeRobustAngle(double degrees);
    static double getAngleDelta(double a, double b);

    // Made in `playerStore`, within this record: null until made and once
    // gone.
    disInbPlayer *inbPlayer;
    // Flags and counts of at most 2 * MAX_SMOOTH: 16 bits each, since every
    // received entity holds them.
    int16_t firstState;
    int16_t stateSampleFlag;
    int16_t smoothMode;
    int16_t bufferSize;
    int16_t cyclicPtr;
    int16_t bufferCount;
    double runningSums[6];
    // Fast mode: how far the entity's reckoned velocity has carried it since
    // its first sample, and the time of its newest. The samples are
    // held less that carry and the mean placed plus it, so a steady track
    // is placed where it is reckoned, not half the window behind; only a
    // correction's jump is spread over the window.
    double carried[3];
    double carriedAt;
    // The last converted sample, the dead-reckoned position and rotation it
    // was converted from and the module's frame key then (0: none). An
    // entity whose dead-reckoned state and frame are bit for bit those of
    // the last frame (a static entity, one not heard since the frame
    // before, one at rest) gets the sample again instead of a conversion.
    // Kept beside the running sums, which every frame reads too.
    double convertedFrom[12];
    double convertedSample[6];
    unsigned convertedKey;
    // Sized to the mode at construction, after the record in its own block
    // (a block of their own when the record was made without the room): the
    // fast mode holds N samples, the best mode N samples and N - 1 played
    // points, no smoothing none. Full-size arrays were 11.5 kB of every
    // copy's 14 kB, while the default (fast, 10) uses 480 bytes.
    double (*dirtyBuffer)[6];
    // The best mode's played points, after its samples.
    double (*cleanBuffer() const)[6] { return dirtyBuffer + bufferSize; }

private:
    alignas(disInbPlayer) unsigned char playerStore[sizeof(disInbPlayer)];
    // The rows a mode and size hold.
    static int smoothRows(int mode, int size);
    // Where the rows go when the record's block has room for them.
    double (*rowsAfterRecord())[6];
    // The buffers for the mode and size; false when the arena has no room.
    bool makeBuffers();
    void currentSample(double out[6]);
    void place(const double pose[6]) const;
    // Gives the sample's angles the turns that bring each within 180
    // degrees of the reference's.
    static void unwrap(double sample[6], const double reference[6]);
    // Takes whole turns off the held angles (samples and sums alike) once
    // the newest has run far from zero.
    void renormalise(int newest);
    // A sample-rule step of the fast and best modes; false when the
    // update is to be skipped.
    bool takeSample(int why, double sample[6]);
};

#endif
