// Recorded display lists: a process with an open list records its state,
// matrix and draw calls into it, and whoever plays the list performs them.
// Flat lists grow block by block; a ring list is one block a recorder and
// a player use at once. Recording takes no references: the recorder keeps
// every object a list names alive until its last play.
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

// The records: name and fixed argument-word count (-1: counted records,
// whose second argument word is the count of data words behind it).
#define PF_DL_RECORDS(X)                                                        \
    X(APPLYMTL, 1) X(APPLYLM, 1) X(APPLYTEX, 1) X(APPLYTEV, 1) X(APPLYCTAB, 1)  \
    X(APPLYFOG, 1) X(APPLYFRONTMTL, 1) X(APPLYBACKMTL, 1) X(APPLYHL, 1)         \
    X(APPLYFRUST, 1) X(APPLYLPSTATE, 1) X(APPLYTGEN, 1) X(APPLYLIGHTS, 8)       \
    X(LIGHTON, 1) X(LIGHTOFF, 1) X(CLEAR, 5) X(DRAWDL, 1) X(DRAW_GSET_GSTATE, 1) \
    X(DRAW_GSET, 1) X(DRAWGLOBJ, 1) X(DRAW_HL_GSET, 1) X(DRAWSTRING, 1)         \
    X(PUSHMATID, 0) X(SCALE, 3) X(TRANS, 3) X(ROT, 2) X(PUSHMAT, 0) X(POPMAT, 0) \
    X(MULTMAT, 16) X(LOADMAT, 16) X(BEGINSPRITE, 1) X(ENDSPRITE, 0)             \
    X(SPRITETRANS, 3) X(BEGINSPRITE_SINCOS, -1) X(BEGINSPRITE_MAT, -1)          \
    X(CULLFACE, 1) X(TRANSP, 1) X(AA, 1) X(DECAL, 1) X(AFUNC, 2) X(ENABLE, 1)   \
    X(DISABLE, 1) X(SHADEMODEL, 1) X(MSMASK, 1) X(SAVEGS, 1) X(RESTOREGS, 0)    \
    X(FLUSHSTATE, 0) X(OVERRIDE, 2) X(ORFLAG, 1) X(LOADGSTATE, 1)               \
    X(LOADSTATE, 1) X(GSETFILTER, 1) X(GLOVERRIDE, 2) X(GSTATE_TABLE, 1)        \
    X(PUSHSTATE, 0) X(POPSTATE, 0) X(SELECTSTATE, 1) X(BASICSTATE, 0)           \
    X(TIMESTAMP, 1) X(OPEN_GFXSTATS, 2) X(CLOSE_GFXSTATS, 1)                    \
    X(ENABLE_STATSHW, 1) X(DISABLE_STATSHW, 1) X(FORMAT_TEX, 1) X(LOAD_TEX, 1)  \
    X(LOAD_TEXLEVEL, 2) X(NPDIST, 1) X(MODELMAT, 16) X(INVMODELMAT, 16)         \
    X(VIEWMAT, 16) X(IDLETEX, 1) X(CALLBACK, -1) X(ENDFRAME, 0) X(RETURN, 0)

// Opcodes, 0 to 73 in the order above.
#define PF_DL_OPCODE(name, words) DL_##name,
enum { PF_DL_RECORDS(PF_DL_OPCODE) DL_NUMCODES };
#undef PF_DL_OPCODE
// Opcodes 0 to 71 have players; ENDFRAME and RETURN are the list players'.
constexpr int DL_NUMPLAYERS = 72;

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
    // Fails (0) for a ring list.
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
    // 0 when the list cannot be written (its player is gone): a ring side
    // that finds its peer gone gives up with a warning instead of hanging.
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
    // The element rule of a call that records one state element with bit
    // `bit`; `same` says whether the shadow already holds the new value.
    // Returns 1 when the caller must store the value in the shadow and write
    // the element's full record; 0 when an ORFLAG (outside a geostate) or
    // nothing (inside one) stood in for it.
    int pr_elementRule(uint32_t bit, bool same);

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

    // The players, one per opcode below ENDFRAME. Each is defined by the
    // layer that owns the operation it performs and installed by that
    // layer's start-up; until then an opcode's player steps over its words.
#define PF_DL_PLAYER(name, words) static int pr_caseDL_##name(DLElt *args);
    PF_DL_RECORDS(PF_DL_PLAYER)
#undef PF_DL_PLAYER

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
    std::atomic<DLElt *> readPos;
    DLLink *readLink;
    DLLink *firstLink;
    DLLink *writeLink;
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
