// Recorded display lists: a process with an open list records its state,
// matrix and draw calls into it instead of acting on OpenGL, and whoever
// plays the list later performs them. Flat lists grow block by block; a
// ring list is one block that a recording and a playing process use at once.
#ifndef PF_DLIST_H
#define PF_DLIST_H

#include "geostate.h"
#include "memory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// One display-list word. Words are pointer-sized so that an object or
// function address fits in one; integers, masks and floats use the low half.
union DLElt {
    int32_t i;
    uint32_t u;
    float f;
    void *p;
    void (*fn)(void *);
    uint64_t raw;
};
static_assert(sizeof(DLElt) == 8, "display-list words hold a pointer");

// Opcodes.
enum {
    DL_APPLYMTL = 0,
    DL_APPLYLM,
    DL_APPLYTEX,
    DL_APPLYTEV,
    DL_APPLYCTAB,
    DL_APPLYFOG,
    DL_APPLYFRONTMTL,
    DL_APPLYBACKMTL,
    DL_APPLYHL,
    DL_APPLYFRUST,
    DL_APPLYLPSTATE, // 10
    DL_APPLYTGEN,
    DL_APPLYLIGHTS,
    DL_LIGHTON,
    DL_LIGHTOFF,
    DL_CLEAR,
    DL_DRAWDL,
    DL_DRAW_GSET_GSTATE,
    DL_DRAW_GSET,
    DL_DRAWGLOBJ,
    DL_DRAW_HL_GSET, // 20
    DL_DRAWSTRING,
    DL_PUSHMATID,
    DL_SCALE,
    DL_TRANS,
    DL_ROT,
    DL_PUSHMAT,
    DL_POPMAT,
    DL_MULTMAT,
    DL_LOADMAT,
    DL_BEGINSPRITE, // 30
    DL_ENDSPRITE,
    DL_SPRITETRANS,
    DL_BEGINSPRITE_SINCOS,
    DL_BEGINSPRITE_MAT,
    DL_CULLFACE,
    DL_TRANSP,
    DL_AA,
    DL_DECAL,
    DL_AFUNC,
    DL_ENABLE, // 40
    DL_DISABLE,
    DL_SHADEMODEL,
    DL_MSMASK,
    DL_SAVEGS,
    DL_RESTOREGS,
    DL_FLUSHSTATE,
    DL_OVERRIDE,
    DL_ORFLAG,
    DL_LOADGSTATE,
    DL_LOADSTATE, // 50
    DL_GSETFILTER,
    DL_GLOVERRIDE,
    DL_GSTATE_TABLE,
    DL_PUSHSTATE,
    DL_POPSTATE,
    DL_SELECTSTATE,
    DL_BASICSTATE,
    DL_TIMESTAMP,
    DL_OPEN_GFXSTATS,
    DL_CLOSE_GFXSTATS, // 60
    DL_ENABLE_STATSHW,
    DL_DISABLE_STATSHW,
    DL_FORMAT_TEX,
    DL_LOAD_TEX,
    DL_LOAD_TEXLEVEL,
    DL_NPDIST,
    DL_MODELMAT,
    DL_INVMODELMAT,
    DL_VIEWMAT,
    DL_IDLETEX, // 70
    DL_CALLBACK,
    DL_ENDFRAME,
    DL_RETURN,
    DL_NUMCODES
};

enum { PFDL_FLAT = 0, PFDL_RING = 1 };
enum { PFDL_END_OF_LIST = 1, PFDL_END_OF_FRAME = 2, PFDL_RETURN = 3 };

// The longest record in words (a callback with the largest data copy); every
// block has this much room behind its nominal end, and a ring recorder keeps
// this far behind its player.
constexpr int DL_MAXRECORD = 68;
// The largest counted data copy, in words.
constexpr int DL_MAXDATA = 65;

typedef void (*pfDListFuncType)(void *data);
// A player gets the record's first argument word and returns how many
// argument words it consumed.
typedef int (*pfDLPlayer)(DLElt *args);

struct DLLink {
    DLElt *data;
    DLElt *end;
    DLLink *next;
};

class pfDispList : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfDispList(int type, int size);
    ~pfDispList() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    int draw(void);
    void open(void);
    static void close(void);
    void reset(void);
    static int addCmd(int cmd);
    static void callback(pfDListFuncType func, int bytes, void *data);
    static void pr_callbackValid(pfDListFuncType func, int bytes, void *data);
    static void pr_callbackInvalid(pfDListFuncType func, int bytes, void *data, uint32_t mask);

    int getListType(void) const { return listType; }
    int getBlockSize(void) const { return blockSize; }
    int getWriteCount(void) const { return writeCount.load(std::memory_order_acquire); }
    int getReadCount(void) const { return readCount.load(std::memory_order_acquire); }

    // ---- the append protocol every recording call follows ----
    // Ring lists: waits until a whole record fits behind the player. Returns
    // 0 when the list cannot be written (its player is gone).
    int pr_wait(void);
    // Appends one word.
    void pr_append(DLElt w)
    {
        *writePos = w;
        writePos++;
    }
    void pr_appendOp(int op) { DLElt w; w.raw = 0; w.i = op; pr_append(w); }
    void pr_appendInt(int32_t v) { DLElt w; w.raw = 0; w.i = v; pr_append(w); }
    void pr_appendUInt(uint32_t v) { DLElt w; w.raw = 0; w.u = v; pr_append(w); }
    void pr_appendFloat(float v) { DLElt w; w.raw = 0; w.f = v; pr_append(w); }
    void pr_appendPtr(const void *v) { DLElt w; w.p = const_cast<void *>(v); pr_append(w); }
    void pr_appendNF32(int n, const float *v);
    void pr_appendNI32(int n, const int32_t *v);
    // Counted data copy: N words then the bytes. Refused (nothing written,
    // 0 returned) when it would not fit a record with `written` words before it.
    int pr_appendData(int bytes, const void *data, int written);
    // Ends a record: the end-of-block step and the record count.
    void pr_endRecord(void);
    void pr_endLink(void);
    void pr_appendLink(void);
    // Forgets the shadow state: nothing recorded counts as in force.
    void pr_forget(void);

    // Convenience for the common record shapes; each does the whole
    // protocol (wait, words, end of record).
    void pr_record0(int op);
    void pr_record1(int op, DLElt a);
    void pr_recordPtr(int op, const void *p);
    void pr_recordInt(int op, int32_t v);
    void pr_recordFloat(int op, float v);

    int pr_drawFlat(void);
    int pr_drawRing(void);
    int pr_printFlat(const char *prefix, FILE *file, unsigned which, unsigned verbose);
    int pr_printRing(const char *prefix, FILE *file, unsigned which, unsigned verbose);

    static const char *pr_getCmdString(int op);
    static const char *pr_getResultString(int result);
    // Fixed argument-word count of an opcode; -1 for counted records.
    static int pr_argWords(int op);
    // Argument words of the record starting at `args`.
    static int pr_recordArgs(int op, const DLElt *args);
    // The player of an opcode; layers that own a record install theirs.
    static void pr_setPlayer(int op, pfDLPlayer player);
    static pfDLPlayer pr_getPlayer(int op);

    // ---- shadow state: what the list knows is in force at writePos ----
    uint32_t validMask;
    int inGState;
    pfGeoState shadowGState;
    pfGeoState *lastGState;
    int forceGState;
    uint32_t lastSetMask;
    pfList *gstateTable;

private:
    int listType;
    int blockSize;
    std::atomic<int32_t> readCount;
    std::atomic<int32_t> writeCount;
    DLElt *writePos;
    std::atomic<DLElt *> publishedWritePos; // what the ring player may rely on
    std::atomic<DLElt *> readPos;
    DLLink *readLink;
    DLLink *firstLink;
    DLLink *writeLink;
    std::atomic<int> playing;      // nesting guard: a list never plays inside itself
    std::atomic<pid_t> recorderPid; // ring peers, to notice one that is gone
    std::atomic<pid_t> playerPid;

    int playRecords(DLElt *&pos, DLElt *limit, int &result);
    void freeLinks(void);
};

pfDispList *pfGetCurDList(void);
void pfDrawGLObj(uint32_t name);

// The geostate a playing process began last (SAVEGS).
extern pfGeoState *_pfDLCurGState;

#endif
