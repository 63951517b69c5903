// The framework display list: typed elements recorded in the application
// process and played per channel in the draw process. Each channel record
// keeps one copy of the elements per multiprocess buffer; the application
// writes only the copies of its current buffer, the cull and draw processes
// read the copies of theirs. No lock is taken: the hand-off rests on the
// buffer indexes of the kernel's multiprocess-buffer service.
#ifndef KS_DLIST_CLASS_H
#define KS_DLIST_CLASS_H

#include "ksdlist.h"

#include "common.h"

class ksChannel;
class ksDispList;
class ksVolume;
class pfGeoSet;
struct s_ksGeoSet;

enum { KS_DLIST_MAX_BUFS = 4 };

// One copy of a list's elements for one channel and one buffer.
struct s_ksDListBuf {
    ksList *types;   // element types as of the last rebuild
    ksList *data;    // per element what the player uses
    uint8_t *block;  // the copy's payloads, back to back
    ksList *owned;   // toolkit objects and geoset records made for this copy
    ksList *pending; // element indexes whose update has not reached this copy
    int32_t culled;
    int32_t enabled;
    float centre[3];
    // The play order: element indexes, permuted by the depth sort. Slots
    // stay where the application's indexes put them, so an element update
    // after a sort still reaches its own slot.
    ksList *order;
    int32_t blockSize;
};

// A list drawn on one channel.
struct s_ksDListChan {
    ksChannel *chan;
    ksDispList *dlist;
    int32_t mode;         // 8 pre-draw, 9 post-draw, 10 on request or nested
    int32_t releasedBufs; // after removal: the buffers an update has run in
    s_ksDListBuf *buf[KS_DLIST_MAX_BUFS];
};

class ksDispList : public ksCommon {
public:
    static int initClass();
    static int configureAll();
    static ksDispList *find(const char *name);
    static ksDispList *get(int i);
    static int getNum();
    static const char *type2Name(int type);
    static int getElemSize(int type);

    explicit ksDispList(const ksDispList *src);
    ~ksDispList() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksDispList &operator=(const ksDispList &src);
    void localCopy(const ksDispList &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;

    // Elements.
    int addElem(ksDListElemType type, void *data);
    int getNumElem() const;
    void *getElem(int i, int *type) const;
    int remElem(int i);
    int replaceElem(int i, ksDListElemType type, void *data);
    int updateElem(int i);
    int reset();
    int getBufSize() const;

    // Channels.
    int addChan(ksChannel *chan, int mode);
    int remChan(ksChannel *chan);
    int getNumChan() const;
    ksChannel *getChan(int i) const;
    ksChannel *getChan(int i, int *mode) const;
    s_ksDListChan *getDChan(ksChannel *chan) const;
    void setVol(ksVolume *vol) { volume = vol; }
    ksVolume *getVol() const { return volume; }
    int drawDList(ksChannel *chan);

    // Owner-written sort settings.
    void setSortMode(int mode) { sortMode = mode; }
    int getSortMode() const { return sortMode; }
    void setSortCentre(float x, float y, float z);
    int isNested() const { return nested; }
    int isConfigured() const { return configured; }

    // The application passes and the stage callbacks.
    int configure();
    static void preSyncUpdateAll(void *system, void *data);
    static void postFrameUpdateAll(void *system, void *data);
    static void cull(void *chan, void *record);
    static void depthSort(ksChannel *chan, s_ksDListChan *record);
    static void draw(void *chan, void *record);
    static void drawElemOGL(ksChannel *chan, s_ksDListChan *record);

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    void doUpdateElem(s_ksDListChan *record, int i);
    void setupDChan(s_ksDListChan *record);
    void buildBuf(s_ksDListChan *record);
    void copyBuf(s_ksDListBuf *copy);
    void freeBuf(s_ksDListChan *record);
    void remDChan(s_ksDListChan *record);
    void retireChans(int appBuf);
    void captureAppBuf(int type, const void *data);
    void dropPayload(int i);
    void releaseElem(int i);
    void clearElems();
    void nest(ksDispList *child);
    int removeCallbacks(s_ksDListChan *record);
    int elemType(int i) const;
    uint8_t *payloadOf(int i) const;
    int allBufs() const { return (1 << numBufs) - 1; }
    static s_ksGeoSet *newAppRecord(pfGeoSet *gset);
    static void freeAppRecord(s_ksGeoSet *rec);
    static s_ksDListChan *findRecord(ksList *list, ksChannel *chan);

    int32_t configured;
    int32_t dirtyBufs;
    int32_t staleChanBufs;
    int32_t appLen;
    int32_t numBufs;
    int32_t changed;
    int32_t nested;
    int32_t sortMode;
    ksList *elemData;
    ksList *elemTypes;
    uint8_t *appBlock;
    int32_t appBlockSize;
    ksList *payloadAt; // offsets into appBlock plus one (0: no payload)
    ksList *chans;
    ksList *chanBuf[KS_DLIST_MAX_BUFS];
    ksList *newChans;
    ksList *oldChans;
    ksList *subLists;
    ksVolume *volume;
    float sortCentre[3];
};

// What the culling needs of volumes, which live in a higher layer that
// fills this table at registration. Each returns 0 when it has no shape of
// that kind. Without the table a volume never culls.
struct ksDListVolHooks {
    int (*box)(ksVolume *vol, float minmax[6]);
    int (*sphere)(ksVolume *vol, float centreRadius[4]);
    int (*cyl)(ksVolume *vol, float centreRadiusAxisHalf[8]);
};
void _ksDListVolHooks(const ksDListVolHooks *hooks);

// Where the lists read the multiprocess-buffer indexes (ksGetMPBufInfo
// when null); tests hand in a service of their own.
void _ksDListBufInfoHook(int (*fn)(int which));

// The depth sort's range array capacity in bytes (0 before the first sort).
int _ksDListRangeCapacity(void);

#endif
