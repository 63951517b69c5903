// Isectors: positioned probes that carry line segments (or borrow a named
// volume), place them in the world at their own position, intersect them
// with a scene or an object and keep the hits, read back through result
// requests ("%Z %P %R"). Deferred isectors run once a frame, optionally in
// the toolkit's intersection process on a processor of their own.
#ifndef KS_ISECT_H
#define KS_ISECT_H

#include "cpos.h"
#include "volume.h"

#include "prhit.h"

#include <atomic>
#include <cstdint>

class ksCallbackList;
class ksIsector;
class pfGeoSet;
class pfNode;
struct plLock;

enum {
    KSIS_VOLUME = 300,
    KSIS_Z = 301,
    KSIS_HAT = 302,
    KSIS_ZPR = 303,
    KSIS_TRIPOD = 304,
    KSIS_BUMP = 305,
    KSIS_LOS = 306,
    KSIS_XYZPR = 307
};
enum {
    KSIS_CLASS = 2000,
    KSIS_METHOD = 2001,
    KSIS_RESULTS = 2002,
    KSIS_ADD_RESULTS = 2003,
    KSIS_RESET = 2004,
    KSIS_IMMEDIATE = 2005,
    KSIS_STATE = 2006,
    KSIS_CONTROL = 2007,
    KSIS_XFORM = 2008,
    KSIS_ZOFFSET = 2009,
    KSIS_MINZ = 2010,
    KSIS_MAXZ = 2011,
    KSIS_RENDER = 2012,
    KSIS_TRIPOD_WIDTH = 2013,
    KSIS_TRIPOD_LENGTH = 2014,
    KSIS_LOS_RANGE = 2015,
    KSIS_BUMP_WIDTH = 2016,
    KSIS_BUMP_LENGTH = 2017,
    KSIS_BUMP_HEIGHT = 2018,
    KSIS_MODE = 2019
};
// Results flags: what an intersection stores.
enum {
    KSIS_R_POINT = 0x1,
    KSIS_R_NORMAL = 0x2,
    KSIS_R_MATRIX = 0x4,
    KSIS_R_CLASS = 0x8,
    KSIS_R_SEG = 0x20,
    KSIS_R_VERTS = 0x40,
    KSIS_R_TRI = 0x80,
    KSIS_R_PRIM = 0x100,
    KSIS_R_NODE = 0x200,
    KSIS_R_GSET = 0x1000
};
// Callback types and getHitObj selections.
enum { KSIS_HIT_FUNC = 8, KSIS_MISS_FUNC = 9, KSIS_DISC_FUNC = 10 };
enum { KSIS_HIT_OBJ = 100, KSIS_HIT_PART = 101, KSIS_HIT_NODE = 102, KSIS_HIT_GSET = 103 };
enum { KSIS_MAX_SEGS = 32, KSIS_MAX_RESULTS = 255 };

const float ISECT_HAT_MINZ = -50000.0f;

typedef int (*ksIsectDiscFunc)(ksIsector *isect, unsigned travMask, pfHit *hit, void *data);

// What the application shares with the intersection process: the lock, the
// list being filled this frame, the list handed over, and the ring of ten
// lists that the two take turns on. `appPid` is the application's process;
// `draining` and `drainPid` say which list the intersection process is
// working through, so a deleted isector knows whether it must wait for the
// drain to let go of it.
struct _IsectStuff {
    int32_t firstRun;
    int32_t cpu;
    int32_t priority;
    int32_t ringIndex;
    int32_t appPid;
    plLock *lock;
    ksList *fill;
    ksList *handed;
    ksList *ring[10];
    std::atomic<ksList *> draining;
    std::atomic<int32_t> drainPid;
};

class ksIsector : public ksCPos {
public:
    static int isectstate;
    static int flat_db;
    static int resolve_to_gcs;

    static int initClass();
    static int installADF();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);
    // Once: a second call would install the frame callback twice.
    static int configureAll();
    static void updateAll(void *sys, void *data);
    // The toolkit's intersection stage, used when the system names a CPU and
    // there is more than one. A priority above 29 becomes a nice value
    // (priority - 40, held to [-20, 19]), never a real-time class.
    static void asyncIsect(void *data);
    static ksIsector *find(const char *name);
    static ksIsector *get(int i);
    static int getNum();
    static int getNumDeferred();
    static ksIsector *getDeferred(int i);
    static int getNumToRender();
    static void handleDelete(ksCommon *obj);
    static void renderOGL(void *chan, void *data);
    static int processIsectList(ksList *isectors, ksPosition *pos);
    static int pfDiscCb(pfHit *hit);
    // The intersection process's record, null when none is used.
    static _IsectStuff *isectStuff();

    explicit ksIsector(const ksIsector *src);
    // Leaves the motions, players and observers that listed it, and nulls
    // its entries in every ring list under the lock, waiting for a drain
    // that holds it unless that drain runs here or its process is gone.
    ~ksIsector() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;
    void posChanged() override;
    virtual ksIsector &operator=(const ksIsector &src);
    void localCopy(const ksIsector &src);

    void setVol(ksVolume *vol);
    ksVolume *getVol() const;
    // The volume whatever the method (the owned one for 301 to 307).
    ksVolume *volumeOf() const { return volume; }
    void setTarget(ksCommon *target);
    ksCommon *getTarget() const { return target; }
    // 0 until set: an isector with mask 0 hits nothing, as the toolkit
    // compares masks.
    void setClass(uint32_t mask);
    uint32_t getClass() const { return classMask; }
    int getSegSet(_pfSegSet *out) const;
    int setSegSet(_pfSegSet *set);

    int checkResults();
    int computeSegs();
    int xformSegs();
    // A target neither object nor scene leaves the results untouched.
    int isectWithNode();
    // Kept as the system has it: volume targets are resolved and never hit.
    int isectWithVol();
    // Intersects by the target's kind (node or volume).
    int intersect();
    int adjustPos(ksPosition *pos);

    // Results. Every reader retries while an intersection writes (and after
    // a few thousand tries, a writer that died, takes what is there). Both
    // forms gather into one buffer of 255 values; a longer request stops
    // there with a warning. A digit run selects at most segment 31.
    int getResult(const char *request, float *out);
    int getResult(const char *request, double *out);
    void *getHitObj(int which);
    int getNumHits() const;
    uint32_t getHitMask() const;
    int getMethod() const { return method; }
    int getSegCount() const { return segCount; }

    float compute_pitch(float heading, const float n[3]) const;
    float compute_roll(float heading, const float n[3]) const;
    double compute_hat(double px, double py, double pz, double hx, double hy, double hz) const;

    // Request scanning: the character after the next '%' at or after *pos
    // (0 at the end), *pos moved past both.
    static int scanWhich(const char *request, int *pos);

private:
    // Writes `n` values at most into out; the number written.
    int compileResults(const char *request, float *out, int capacity);
    int gather(const char *request, float *buf);
    void correctGCS(const char *request, double *out, int n);
    void resetSelectedMisses(const char *request);
    void resetSegResults(int s);
    void buildMethodSegs();
    void changeMethod(int m);
    void setRender(int on);
    void setImmediate(int on);
    int priority() const;
    // The sequence counter: odd while results are written.
    void writeBegin();
    void writeEnd();
    template <typename Read> void readResults(Read read) const;
    void leaveQueues();
    void flatResultsOf(const s_ksSeg &seg, float out[3]) const;

    uint32_t classMask;
    int32_t method;
    uint32_t dirty;
    uint32_t resultsFlags;
    int32_t immediate;
    int32_t render;
    float zOffset;
    float minZ;
    float maxZ;
    int32_t mode;
    char *volumeName;
    ksVolume *volume;
    char *targetName;
    int32_t targetCode;
    ksCommon *target;
    int32_t volToVol;
    union {
        float f[3];
        double d[3];
    } scratch;
    int32_t hitCount;
    uint32_t hitMask;
    int32_t xformResults;
    float points[KSIS_MAX_SEGS][3];
    float normals[KSIS_MAX_SEGS][3];
    s_ksSeg hitSegs[KSIS_MAX_SEGS];
    float matrices[KSIS_MAX_SEGS][16];
    uint32_t classes[KSIS_MAX_SEGS];
    pfNode *lastNode;
    pfGeoSet *lastGSet;
    int32_t lastPrim;
    int32_t lastTri;
    float lastVerts[3][3];
    float east[3], north[3], up[3];
    int32_t segCount;
    s_ksSeg localSegs[KSIS_MAX_SEGS];
    float control;
    _pfSegSet segSet;
    ksIsectDiscFunc disc;
    void *discData;
    ksCallbackList *hitFuncs;
    ksCallbackList *missFuncs;
    mutable std::atomic<uint32_t> seq;
};

ksIsector *ksNewIsect(void);
ksIsector *ksFindIsect(const char *name);
ksIsector *ksGetIsect(int i);
int ksGetNumIsect(void);
void ksIsectVol(ksIsector *isect, ksVolume *vol);
ksVolume *ksGetIsectVol(ksIsector *isect);
void ksIsectTarget(ksIsector *isect, ksCommon *obj);
ksCommon *ksGetIsectTarget(ksIsector *isect);
void ksIsectClass(ksIsector *isect, uint32_t mask);
uint32_t ksGetIsectClass(ksIsector *isect);
int ksGetIsectResult(ksIsector *isect, const char *request, float *out);
int ksGetIsectResultD(ksIsector *isect, const char *request, double *out);
void *ksGetIsectHitObj(ksIsector *isect, int which);
int ksIsectPfSegSet(ksIsector *isect, _pfSegSet *set);
int ksGetIsectPfSegSet(ksIsector *isect, _pfSegSet *set);
// The processor count the intersection process is set up for (the
// machine's; tests may force another through _pfSetNumProcessors).
int _ksIsectNumCPUs(void);
// Fills the isectors' slot of the kernel's class table and the hooks of
// objects, players and observers that reach isectors.
void _ksRegisterIsectors(void);

#endif
