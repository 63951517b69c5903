/*
 * Records drawing commands into display lists and plays them back. A list is a chain of blocks of
 * DLElt words, and each record is an opcode word followed by argument words, counted by a table
 * or, for variable records, by the second argument. Recording goes to the calling thread's open
 * list. Playing looks up a player per opcode, which by default only skips the words. A flat list
 * grows by blocks and resumes from a saved read position. A ring is one block written by one
 * process and read by another, coordinated through write and read record counts, each side
 * checking that the other still lives while it waits.
 */
#include "dlist.h"

#include "list.h"
#include "stateglob.h"
#include "notify.h"
#include "proc.h"
#include "statcount.h"
#include "type.h"

#include <GL/gl.h>
#include <cstring>
#include <unistd.h>

pfType *pfDispList::classType;
pfGeoState *_pfDLCurGState;

namespace {
// The process's open list. Share-group members are threads here, and each
// records on its own, so the slot is per thread.
thread_local pfDispList *curDList;

// Lists being played by this process, innermost last: a list never plays
// inside itself, however it got nested.
constexpr int kMaxNesting = 32;
thread_local const pfDispList *playing[kMaxNesting];
thread_local int playDepth;

#define PF_DL_NAME(name, words) #name,
// Names and word counts are built from the same record list, so index op in each table describes
// the same opcode.
const char *const cmdNames[DL_NUMCODES] = {PF_DL_RECORDS(PF_DL_NAME)};
#undef PF_DL_NAME

#define PF_DL_WORDS(name, words) words,
const int argWords[DL_NUMCODES] = {PF_DL_RECORDS(PF_DL_WORDS)};
#undef PF_DL_WORDS

const char *const resultNames[] = {"ERROR", "PFDL_END_OF_LIST", "PFDL_END_OF_FRAME", "PFDL_RETURN"};

// Until a layer installs an opcode's player, playing the record only steps
// over its words.
template <int Op> int skipPlayer(DLElt *args)
{
    // Returning the argument-word count moves the play loop on to the next opcode without any
    // action.
    return pfDispList::pr_recordArgs(Op, args);
}

#define PF_DL_SKIP(name, words) skipPlayer<DL_##name>,
// Every opcode starts with its skip player; pr_setPlayer replaces entries, and init installs this
// file's four.
pfDLPlayer players[DL_NUMCODES] = {PF_DL_RECORDS(PF_DL_SKIP)};
#undef PF_DL_SKIP

unsigned long addr(const void *p)
{
    // Printed with %lx, so the pointer is widened to unsigned long.
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

bool enterPlay(const pfDispList *dl)
{
    // A list already on this thread's play stack is refused, so a list that draws itself, directly
    // or through others, stops instead of recursing.
    for (int i = 0; i < playDepth; i++)
        if (playing[i] == dl) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::draw() - Recursive display list");
            return false;
        }
    // The stack has 32 slots; a 33rd nested play is refused, and its draw returns end of list.
    if (playDepth >= kMaxNesting) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::draw() - Display lists nested too deeply");
        return false;
    }
    playing[playDepth++] = dl;
    return true;
}

void leavePlay()
{
    // Must pair with every successful enterPlay, on every return path of a player.
    playDepth--;
}

// A peer found gone; later waits give up at once until a new peer comes.
constexpr pid_t kGone = -1;
} // namespace

// ------------------------------------------------------------ record table

const char *pfDispList::pr_getCmdString(int op)
{
    return (op >= 0 && op < DL_NUMCODES) ? cmdNames[op] : "UNKNOWN";
}

const char *pfDispList::pr_getResultString(int result)
{
    // Results outside 0 to 3 print as ERROR.
    return (result >= 0 && result <= 3) ? resultNames[result] : resultNames[0];
}

int pfDispList::pr_argWords(int op)
{
    return (op >= 0 && op < DL_NUMCODES) ? argWords[op] : 0;
}

int pfDispList::pr_recordArgs(int op, const DLElt *args)
{
    int n = pr_argWords(op);
    // A negative count marks a variable record: the second argument word holds the data word
    // count, and the function word and count word add 2. A callback with 3 data words spans 5
    // argument words.
    return n >= 0 ? n : 2 + args[1].i;
}

void pfDispList::pr_setPlayer(int op, pfDLPlayer player)
{
    // Bad opcodes and null players are ignored, so a slot always keeps a callable player.
    if (op >= 0 && op < DL_NUMPLAYERS && player)
        players[op] = player;
}

pfDLPlayer pfDispList::pr_getPlayer(int op)
{
    return (op >= 0 && op < DL_NUMPLAYERS) ? players[op] : nullptr;
}

// ------------------------------------------------------------- the object

void pfDispList::init(void)
{
    // Runs once. The class type is made after pfObject's because it names that type as its parent.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfDispList");
    pr_setPlayer(DL_DRAWDL, pr_caseDL_DRAWDL);
    pr_setPlayer(DL_DRAWGLOBJ, pr_caseDL_DRAWGLOBJ);
    pr_setPlayer(DL_CALLBACK, pr_caseDL_CALLBACK);
    pr_setPlayer(DL_TIMESTAMP, pr_caseDL_TIMESTAMP);
}

// Any type other than PFDL_RING becomes flat, and a block is never smaller than DL_MAXRECORD
// words. The first block is made at once, and reading starts at its head.
pfDispList::pfDispList(int type, int size)
    : validMask(0), inGState(0), lastGState(nullptr), forceGState(1), lastSetMask(0), gstateTable(nullptr),
      listType(type == PFDL_RING ? PFDL_RING : PFDL_FLAT), blockSize(size < DL_MAXRECORD ? DL_MAXRECORD : size),
      readCount(0), writeCount(0), writePos(nullptr), readPos(nullptr), readLink(nullptr), firstLink(nullptr),
      writeLink(nullptr), recorderPid(0), playerPid(0)
{
    this->type = classType;
    // If the block cannot be had, firstLink stays null and readPos starts null.
    pr_appendLink();
    pr_forget();
    readLink = firstLink;
    readPos.store(firstLink ? firstLink->data : nullptr, std::memory_order_relaxed);
}

pfDispList::~pfDispList()
{
    // Only this thread's open slot is cleared; other threads' slots are not touched.
    if (curDList == this)
        curDList = nullptr;
    freeLinks();
}

void pfDispList::freeLinks(void)
{
    for (DLLink *l = firstLink; l;) {
        DLLink *next = l->next;
        pfMemory::free(l->data);
        pfMemory::free(l);
        l = next;
    }
    firstLink = writeLink = readLink = nullptr;
}

void pfDispList::pr_appendLink(void)
{
    void *arena = getArena();
    // Blocks get DL_MAXRECORD words of slack past end, so a record begun before end always fits,
    // and pr_endRecord moves to the next block only after the record is complete.
    auto *link = static_cast<DLLink *>(pfMemory::malloc(sizeof(DLLink), arena));
    auto *data = static_cast<DLElt *>(
        pfMemory::calloc(static_cast<size_t>(blockSize + DL_MAXRECORD), sizeof(DLElt), arena));
    if (!link || !data) {
        pfMemory::free(link);
        pfMemory::free(data);
        // On failure the list keeps its previous blocks and write position.
        pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "pfDispList: no memory for a block of %d words", blockSize);
        return;
    }
    link->data = data;
    link->end = data + blockSize;
    link->next = nullptr;
    if (writeLink)
        writeLink->next = link;
    else
        firstLink = link;
    writeLink = link;
    writePos = data;
}

void pfDispList::pr_forget(void)
{
    // Drops everything the recorder assumed about the state at play time, so the next elements are
    // recorded in full, and sets forceGState again.
    lastGState = nullptr;
    validMask = 0;
    shadowGState.mask = 0;
    forceGState = 1;
}

int pfDispList::pr_elementRule(uint32_t bit, bool same)
{
    // An element already valid with the same value is skipped with 0. Outside a graphics state, an
    // ORFLAG record carrying its bit is written and the bit set in the shadow mask. Otherwise the
    // bit becomes valid, and 1 tells the caller to record the element; the shadow mask loses the
    // bit inside a graphics state and gains it outside.
    if ((validMask & bit) && same) {
        if (inGState) {
            shadowGState.mask &= ~bit;
        } else {
            DLElt w;
            w.raw = 0;
            w.u = bit;
            pr_record1(DL_ORFLAG, w);
            shadowGState.mask |= bit;
        }
        return 0;
    }
    validMask |= bit;
    if (inGState)
        shadowGState.mask &= ~bit;
    else
        shadowGState.mask |= bit;
    return 1;
}

void pfDispList::reset(void)
{
    // The counts go to zero before the positions rewind, and readPos is stored last with release
    // ordering. Assumes a first block exists.
    readCount.store(0, std::memory_order_relaxed);
    writeCount.store(0, std::memory_order_release);
    writeLink = readLink = firstLink;
    writePos = firstLink->data;
    readPos.store(firstLink->data, std::memory_order_release);
    pr_forget();
}

void pfDispList::open(void)
{
    curDList = this;
    // The graphics-state table current at open time is kept with the list.
    gstateTable = pfCurGStateTable;
    // Stored so that a waiting ring player can tell whether the recorder still lives.
    recorderPid.store(getpid(), std::memory_order_relaxed);
}

void pfDispList::close(void)
{
    // Clears the thread's slot whatever list is open, not only this one.
    curDList = nullptr;
}

pfDispList *pfGetCurDList(void)
{
    return curDList;
}

int pfDispList::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r)
        return r;
    // Lists that tie in the parent comparison are ordered by address, so two distinct lists never
    // compare equal.
    return this < other ? -1 : (this > other ? 1 : 0);
}

// ------------------------------------------------------- append protocol

int pfDispList::pr_wait(void)
{
    // Flat lists grow on demand and never wait.
    if (listType != PFDL_RING)
        return 1;
    for (int step = 0;; step++) {
        DLElt *r = readPos.load(std::memory_order_acquire);
        int rc = readCount.load(std::memory_order_acquire);
        int wc = writeCount.load(std::memory_order_relaxed);
        // behind: the read position lies within DL_MAXRECORD words after the write position, so a
        // maximum-size record could overwrite unread words. full: both positions meet while
        // records are still unread, meaning the writer has gone all the way round.
        bool behind = writePos < r && r < writePos + DL_MAXRECORD;
        bool full = writePos == r && wc != rc;
        if (!behind && !full)
            return 1;
        pid_t peer = playerPid.load(std::memory_order_relaxed);
        // Once the player is known gone, records are dropped without waiting, until a new player
        // stores its pid in pr_drawRing.
        if (peer == kGone)
            return 0;
        // The liveness check runs only on the steps plPeerCheckDue picks, and only once a player
        // has registered, that is when the pid is not 0.
        if (plPeerCheckDue(step) && peer && !plProcessAlive(peer)) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                     "pfDispList::pr_wait() - the process playing ring list 0x%lx is gone", addr(this));
            playerPid.store(kGone, std::memory_order_relaxed);
            return 0;
        }
        plBackoff(step);
    }
}

void pfDispList::pr_appendNF32(int n, const float *v)
{
    for (int i = 0; i < n; i++)
        pr_appendFloat(v[i]);
}

void pfDispList::pr_appendNI32(int n, const int32_t *v)
{
    for (int i = 0; i < n; i++)
        pr_appendInt(v[i]);
}

int pfDispList::pr_appendData(int bytes, const void *data, int written)
{
    // Bytes round up to whole eight-byte words, so 20 bytes take 3. A negative size counts as
    // DL_MAXRECORD words, more than any room left, so it is always refused.
    int words = bytes < 0 ? DL_MAXRECORD : (bytes + 7) / 8;
    // written counts the words already in the record, and 1 more is for the count word. With
    // written = 2, at most DL_MAXRECORD - 3 data words fit in one record.
    if (words > DL_MAXRECORD - 1 - written) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::callback() Callback data size is too large %d.\n", bytes);
        return 0;
    }
    pr_appendInt(words);
    // Only the given bytes are copied; the rest of the last word keeps whatever was in the block.
    if (bytes > 0)
        memcpy(writePos, data, static_cast<size_t>(bytes));
    writePos += words;
    return 1;
}

void pfDispList::pr_endLink(void)
{
    // A ring is one block, so writing wraps to its start.
    if (listType == PFDL_RING) {
        writePos = writeLink->data;
        return;
    }
    // A flat list reuses blocks left from before a reset and adds one only at the end of the
    // chain.
    if (writeLink->next) {
        writeLink = writeLink->next;
        writePos = writeLink->data;
    } else {
        pr_appendLink();
    }
}

void pfDispList::pr_endRecord(void)
{
    // Records may run into the slack past end; the list moves on only between records, so a record
    // never spans two blocks.
    if (writePos >= writeLink->end)
        pr_endLink();
    // Everything of the record is in place before the player may see it.
    writeCount.fetch_add(1, std::memory_order_release);
}

void pfDispList::pr_record0(int op)
{
    // A refused wait drops the record entirely.
    if (!pr_wait())
        return;
    pr_appendOp(op);
    pr_endRecord();
}

void pfDispList::pr_record1(int op, DLElt a)
{
    if (!pr_wait())
        return;
    pr_appendOp(op);
    pr_append(a);
    pr_endRecord();
}

void pfDispList::pr_recordPtr(int op, const void *p)
{
    DLElt w;
    w.p = const_cast<void *>(p);
    pr_record1(op, w);
}

void pfDispList::pr_recordInt(int op, int32_t v)
{
    DLElt w;
    // Zeroing the whole word first leaves no stale bytes beside the 32-bit value.
    w.raw = 0;
    w.i = v;
    pr_record1(op, w);
}

void pfDispList::pr_recordFloat(int op, float v)
{
    DLElt w;
    w.raw = 0;
    w.f = v;
    pr_record1(op, w);
}

// --------------------------------------------------------------- commands

int pfDispList::addCmd(int cmd)
{
    // Commands go to the thread's open list.
    pfDispList *dl = curDList;
    if (!dl) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::addCmd() - Not in display list mode.");
        return 0;
    }
    switch (cmd) {
    case PFDL_END_OF_LIST:
        // End of list only closes recording; nothing is written.
        close();
        return 0;
    case PFDL_END_OF_FRAME:
        dl->pr_record0(DL_ENDFRAME);
        break;
    case PFDL_RETURN:
        dl->pr_record0(DL_RETURN);
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::addCmd() - Unknown command %d.", cmd);
        return 0;
    }
    // After a frame end or return, nothing is assumed about the state when play resumes.
    dl->pr_forget();
    return 0;
}

namespace {
// Records a callback; false when it was refused (the list is unchanged).
bool recordCallback(pfDispList *dl, pfDListFuncType func, int bytes, void *data)
{
    if (!dl->pr_wait())
        return false;
    DLElt fn;
    fn.fn = func;
    // Appending writes straight into the block; a refused copy must leave
    // no opcode or function word behind, so the size is checked first.
    if ((bytes < 0 ? DL_MAXRECORD : (bytes + 7) / 8) > DL_MAXDATA) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::callback() Callback data size is too large %d.\n", bytes);
        return false;
    }
    dl->pr_appendOp(DL_CALLBACK);
    dl->pr_append(fn);
    dl->pr_appendData(bytes, data, 2);
    dl->pr_endRecord();
    return true;
}
} // namespace

void pfDispList::callback(pfDListFuncType func, int bytes, void *data)
{
    pfDispList *dl = curDList;
    if (!dl) {
        // With no list open, the callback runs immediately with data, and bytes is not used.
        func(data);
        return;
    }
    // A recorded callback here forgets everything cached. pr_callbackValid keeps the cache, and
    // pr_callbackInvalid drops only the bits in mask.
    if (recordCallback(dl, func, bytes, data))
        dl->pr_forget();
}

void pfDispList::pr_callbackValid(pfDListFuncType func, int bytes, void *data)
{
    pfDispList *dl = curDList;
    if (!dl) {
        func(data);
        return;
    }
    recordCallback(dl, func, bytes, data);
}

void pfDispList::pr_callbackInvalid(pfDListFuncType func, int bytes, void *data, uint32_t mask)
{
    pfDispList *dl = curDList;
    if (!dl) {
        func(data);
        return;
    }
    if (recordCallback(dl, func, bytes, data)) {
        // The masked elements are marked unknown and flagged in the shadow mask, so they are
        // recorded anew next time.
        dl->shadowGState.mask |= mask;
        dl->validMask &= ~mask;
    }
}

void pfDrawGLObj(uint32_t name)
{
    if (pfDispList *dl = curDList) {
        DLElt w;
        w.raw = 0;
        w.u = name;
        dl->pr_record1(DL_DRAWGLOBJ, w);
        return;
    }
    // With no list open, the GL display list is called immediately.
    glCallList(name);
}

// ---------------------------------------------------------------- playing

int pfDispList::draw(void)
{
    pfDispList *dl = curDList;
    if (!dl) {
        // Outside recording, the list plays now and is counted as drawn.
        _pfStatsDListDrawn();
        return listType == PFDL_RING ? pr_drawRing() : pr_drawFlat();
    }
    if (listType == PFDL_RING) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::draw() - Can't add ring display list to another display list.");
        return -1;
    }
    if (dl == this) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDispList::draw() - Recursive display list");
        return -1;
    }
    // Inside recording, only a reference is written. The nested list plays when the outer one
    // plays, from its own read position at that time, and -1 says nothing was played now.
    dl->pr_recordPtr(DL_DRAWDL, this);
    dl->pr_forget();
    return -1;
}

// Plays the records in [pos, limit); stops early at ENDFRAME or RETURN
// (result set, pos behind the marker) or at a word that is no opcode.
int pfDispList::playRecords(DLElt *&pos, DLElt *limit, int &result)
{
    while (pos < limit) {
        int op = pos->i;
        // ENDFRAME and RETURN are single-word records; pos moves past them so that the next draw
        // resumes after the marker.
        if (op == DL_ENDFRAME || op == DL_RETURN) {
            pos++;
            result = op == DL_ENDFRAME ? PFDL_END_OF_FRAME : PFDL_RETURN;
            return 1;
        }
        if (op < 0 || op >= DL_NUMPLAYERS) {
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfDispList::draw() - Bad DL Command %d in list 0x%lx", op,
                     addr(this));
            result = PFDL_END_OF_LIST;
            return -1;
        }
        // Each player returns its argument-word count, which together with the opcode word moves
        // pos to the next record.
        pos += 1 + players[op](pos + 1);
    }
    return 0;
}

int pfDispList::pr_drawFlat(void)
{
    if (!enterPlay(this))
        return PFDL_END_OF_LIST;
    DLLink *link = readLink;
    DLElt *pos = readPos.load(std::memory_order_relaxed);
    int result = PFDL_END_OF_LIST;
    for (;;) {
        // The block being written ends at writePos and every earlier block at its end. Records
        // never straddle blocks, so play continues at the next block's start.
        DLElt *limit = link == writeLink ? writePos : link->end;
        int stop = playRecords(pos, limit, result);
        if (stop > 0) {
            // The resume point after a marker is in the same block if words remain. Otherwise it
            // is the next block, or the first block if the marker was the last record written.
            if (pos < limit) {
                readLink = link;
                readPos.store(pos, std::memory_order_relaxed);
            } else if (link == writeLink) {
                readLink = firstLink;
                readPos.store(firstLink->data, std::memory_order_relaxed);
            } else {
                readLink = link->next;
                readPos.store(link->next->data, std::memory_order_relaxed);
            }
            break;
        }
        // A bad opcode, or reaching the end of the written records, rewinds the list, so the next
        // draw plays it from the start.
        if (stop < 0 || link == writeLink) {
            readLink = firstLink;
            readPos.store(firstLink->data, std::memory_order_relaxed);
            result = PFDL_END_OF_LIST;
            break;
        }
        link = link->next;
        pos = link->data;
    }
    leavePlay();
    return result;
}

int pfDispList::pr_drawRing(void)
{
    if (!enterPlay(this))
        return PFDL_END_OF_LIST;
    // Registering as player lets a waiting recorder check on this process.
    playerPid.store(getpid(), std::memory_order_relaxed);
    // A ring has one block, so its bounds come from writeLink.
    DLElt *start = writeLink->data;
    DLElt *end = writeLink->end;
    DLElt *pos = readPos.load(std::memory_order_relaxed);
    int result = 0;
    while (!result) {
        // Equal counts mean nothing new has been published; the acquire load makes the recorder's
        // words visible before they are read.
        for (int step = 0; writeCount.load(std::memory_order_acquire) == readCount.load(std::memory_order_relaxed);
             step++) {
            pid_t peer = recorderPid.load(std::memory_order_relaxed);
            if (peer == kGone) {
                leavePlay();
                return PFDL_END_OF_LIST;
            }
            // A recorder in this same process is never judged gone.
            if (plPeerCheckDue(step) && peer && peer != getpid() && !plProcessAlive(peer)) {
                pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                         "pfDispList::draw() - the process recording ring list 0x%lx is gone", addr(this));
                recorderPid.store(kGone, std::memory_order_relaxed);
                leavePlay();
                return PFDL_END_OF_LIST;
            }
            plBackoff(step);
        }
        int op = pos->i;
        if (op == DL_ENDFRAME) {
            result = PFDL_END_OF_FRAME;
            pos++;
        } else if (op == DL_RETURN) {
            result = PFDL_RETURN;
            pos++;
        } else if (op < 0 || op >= DL_NUMPLAYERS) {
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfDispList::draw() - Bad DL Command %d in list 0x%lx", op,
                     addr(this));
            leavePlay();
            return PFDL_END_OF_LIST;
        } else {
            pos += 1 + players[op](pos + 1);
        }
        // Each record, markers included, advances readCount, so pr_wait sees its space freed.
        // ENDFRAME or RETURN ends the loop after that.
        readCount.fetch_add(1, std::memory_order_release);
        // Wraps only between records, matching the recorder's wrap in pr_endLink.
        if (pos >= end)
            pos = start;
        readPos.store(pos, std::memory_order_release);
    }
    leavePlay();
    return result;
}

// --------------------------------------------------------- the own players

int pfDispList::pr_caseDL_DRAWDL(DLElt *args)
{
    // Plays the nested flat list from its own read position and drops its result; the pointer
    // takes one argument word.
    static_cast<pfDispList *>(args[0].p)->pr_drawFlat();
    return 1;
}

int pfDispList::pr_caseDL_DRAWGLOBJ(DLElt *args)
{
    glCallList(args[0].u);
    return 1;
}

int pfDispList::pr_caseDL_CALLBACK(DLElt *args)
{
    // Data starts after the function and count words; the return value skips both and the data.
    args[0].fn(&args[2]);
    return 2 + args[1].i;
}

// Nothing happens on play; the one argument word is stepped over.
int pfDispList::pr_caseDL_TIMESTAMP(DLElt *)
{
    return 1;
}

// ---------------------------------------------------------------- copying

int pfDispList::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Only a result of 2 from parentCopy goes on to copy the records; any other result is returned
    // as is.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfDispList *>(src);
    if (s->listType == PFDL_RING || listType == PFDL_RING) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDispList::copy() = Ring not implemented.");
        return 0;
    }
    // The copy replaces this list's records, reusing its blocks.
    reset();
    int records = 0;
    for (const DLLink *link = s->firstLink; link; link = link->next) {
        const DLElt *pos = link->data;
        const DLElt *limit = link == s->writeLink ? s->writePos : link->end;
        while (pos < limit) {
            int op = pos->i;
            // An unknown opcode is copied as a single word.
            int n = (op >= 0 && op < DL_NUMCODES) ? pr_recordArgs(op, pos + 1) : 0;
            // Records are copied whole. With the slack after each block's end, a record that
            // starts before end fits, and the block changes only between records.
            memcpy(writePos, pos, sizeof(DLElt) * static_cast<size_t>(1 + n));
            writePos += 1 + n;
            pos += 1 + n;
            records++;
            if (writePos >= writeLink->end)
                pr_endLink();
        }
        // Nothing past the source's write position is copied.
        if (link == s->writeLink)
            break;
    }
    // reset zeroed readCount, so the copy starts with every copied record unplayed.
    writeCount.store(records, std::memory_order_release);
    return 1;
}

// --------------------------------------------------------------- printing

namespace {
void printNested(const void *obj, const char *prefix, FILE *file, unsigned which, unsigned verbose)
{
    // Nested objects are printed only when getMemory recognises the pointer.
    if (pfMemory *m = pfMemory::getMemory(obj))
        m->print(which, verbose, prefix, file);
}

// Prints one record; returns its argument-word count.
int printRecord(const DLElt *pos, const char *prefix, FILE *f, unsigned which, unsigned verbose)
{
    int op = pos->i;
    const DLElt *a = pos + 1;
    const char *name = pfDispList::pr_getCmdString(op);
    switch (op) {
    case DL_DRAWDL:
        fprintf(f, "%sDL Command %s: 0x%lx\n", prefix, name, addr(a[0].p));
        printNested(a[0].p, prefix, f, which, verbose);
        break;
    case DL_DRAW_GSET_GSTATE:
    case DL_DRAW_GSET:
        fprintf(f, "%sDL Command %s:\n", prefix, name);
        printNested(a[0].p, prefix, f, which, verbose);
        break;
    case DL_PUSHMATID: case DL_PUSHMAT: case DL_POPMAT: case DL_ENDSPRITE: case DL_RESTOREGS:
    case DL_FLUSHSTATE: case DL_PUSHSTATE: case DL_POPSTATE: case DL_BASICSTATE:
        fprintf(f, "%sDL Command %s: %d\n", prefix, name, 0);
        break;
    case DL_DRAWGLOBJ: case DL_CULLFACE: case DL_TRANSP: case DL_AA: case DL_DECAL: case DL_ENABLE:
    case DL_DISABLE: case DL_SHADEMODEL: case DL_ENABLE_STATSHW: case DL_DISABLE_STATSHW:
        fprintf(f, "%sDL Command %s: %d\n", prefix, name, a[0].i);
        break;
    case DL_MSMASK:
        fprintf(f, "%sDL Command %s: %d\n", prefix, name,
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a[0].f))));
        break;
    case DL_APPLYMTL: case DL_APPLYLM: case DL_APPLYTEX: case DL_APPLYTEV: case DL_APPLYCTAB: case DL_APPLYFOG:
    case DL_APPLYFRONTMTL: case DL_APPLYBACKMTL: case DL_APPLYFRUST: case DL_APPLYLPSTATE: case DL_APPLYTGEN:
    case DL_APPLYLIGHTS: case DL_LIGHTON: case DL_LIGHTOFF: case DL_DRAW_HL_GSET: case DL_DRAWSTRING:
    case DL_BEGINSPRITE: case DL_SAVEGS: case DL_LOADGSTATE: case DL_LOADSTATE: case DL_GSTATE_TABLE:
    case DL_SELECTSTATE: case DL_TIMESTAMP: case DL_OPEN_GFXSTATS:
        fprintf(f, "%sDL Command %s: 0x%lx\n", prefix, name, addr(a[0].p));
        break;
    case DL_ORFLAG: case DL_CLOSE_GFXSTATS:
        fprintf(f, "%sDL Command %s: 0x%x\n", prefix, name, a[0].u);
        break;
    case DL_GSETFILTER:
        fprintf(f, "%sDL Command GSETFILTER: 0x%x\n", prefix, a[0].u);
        break;
    case DL_GLOVERRIDE: {
        int32_t v;
        // The second argument's bits are printed as an integer, not converted from float.
        memcpy(&v, &a[1].f, sizeof v);
        fprintf(f, "%sDL Command GLOVERRIDE: %d = %d\n", prefix, a[0].i, v);
        break;
    }
    case DL_CALLBACK:
        fprintf(f, "%sDL Command %s: 0x%lx %d\n", prefix, name, addr(reinterpret_cast<const void *>(a[0].fn)),
                a[1].i);
        break;
    case DL_NPDIST:
        fprintf(f, "%sDL Command %s: %f\n", prefix, name, static_cast<double>(a[0].f));
        break;
    case DL_SCALE:
    case DL_TRANS:
        fprintf(f, "%sDL Command %s: x=%f y=%f z=%f\n", prefix, name, static_cast<double>(a[0].f),
                static_cast<double>(a[1].f), static_cast<double>(a[2].f));
        break;
    case DL_ROT:
        fprintf(f, "%sDL Command %s: axis=%d deg=%f\n", prefix, name, a[0].i, static_cast<double>(a[1].f));
        break;
    case DL_MULTMAT: case DL_LOADMAT: case DL_MODELMAT: case DL_INVMODELMAT: case DL_VIEWMAT:
        fprintf(f, "%sDL Command %s:\n", prefix, name);
        for (int r = 0; r < 4; r++)
            fprintf(f, "\t%f %f %f %f\n", static_cast<double>(a[4 * r].f), static_cast<double>(a[4 * r + 1].f),
                    static_cast<double>(a[4 * r + 2].f), static_cast<double>(a[4 * r + 3].f));
        break;
    case DL_AFUNC:
        fprintf(f, "%sDL Command %s: ref=%f func=%d\n", prefix, name, static_cast<double>(a[0].f), a[1].i);
        break;
    case DL_CLEAR:
        fprintf(f, "%sDL Command %s: dest=0x%x clr: %f %f %f %f,\n", prefix, name, a[0].u,
                static_cast<double>(a[1].f), static_cast<double>(a[2].f), static_cast<double>(a[3].f),
                static_cast<double>(a[4].f));
        break;
    case DL_OVERRIDE:
        fprintf(f, "%sDL Command %s: attr=0x%x en=%d\n", prefix, name, a[0].u, a[1].i);
        break;
    case DL_ENDFRAME:
    case DL_RETURN:
        fprintf(f, "%sDL Command %s: 0x%x\n", prefix, name, 0u);
        break;
    default:
        fprintf(f, "Bad DL Command: %d\n", op);
        break;
    }
    // Unknown opcodes give 0, so callers would step one word; the print loops stop there anyway.
    return (op >= 0 && op < DL_NUMCODES) ? pfDispList::pr_recordArgs(op, a) : 0;
}
} // namespace

int pfDispList::pr_printFlat(const char *prefix, FILE *file, unsigned which, unsigned verbose)
{
    // Printing starts at the read position, so it shows what the next draw would play and stops at
    // the same markers.
    const DLLink *link = readLink;
    const DLElt *pos = readPos.load(std::memory_order_relaxed);
    for (;;) {
        const DLElt *limit = link == writeLink ? writePos : link->end;
        while (pos < limit) {
            int op = pos->i;
            pos += 1 + printRecord(pos, prefix, file, which, verbose);
            if (op == DL_ENDFRAME)
                return PFDL_END_OF_FRAME;
            if (op == DL_RETURN)
                return PFDL_RETURN;
            if (op < 0 || op >= DL_NUMCODES)
                return PFDL_END_OF_LIST;
        }
        if (link == writeLink)
            return PFDL_END_OF_LIST;
        link = link->next;
        pos = link->data;
    }
}

int pfDispList::pr_printRing(const char *prefix, FILE *file, unsigned which, unsigned verbose)
{
    // Prints what is recorded now and stops: waiting for more would never
    // end on an idle ring.
    const DLElt *start = writeLink->data;
    const DLElt *pos = readPos.load(std::memory_order_acquire);
    // Only records that are published and not yet played are printed, and the ring is not
    // consumed.
    int available = writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_acquire);
    for (int printed = 0; printed < available; printed++) {
        int op = pos->i;
        pos += 1 + printRecord(pos, prefix, file, which, verbose);
        if (op == DL_ENDFRAME)
            return PFDL_END_OF_FRAME;
        if (op == DL_RETURN)
            return PFDL_RETURN;
        if (op < 0 || op >= DL_NUMCODES)
            return PFDL_END_OF_LIST;
        if (pos >= writeLink->end)
            pos = start;
    }
    return PFDL_END_OF_LIST;
}

int pfDispList::print(unsigned which, unsigned verbose, const char *prefix, FILE *file)
{
    if (!file)
        file = stderr;
    if (!prefix)
        prefix = "";
    fprintf(file, "%spfDispList (%s): 0x%lx {\n", prefix, listType == PFDL_RING ? "Ring" : "Flat", addr(this));
    char indented[260];
    // The four-space indent is added only when prefix is under 251 characters, so the result fits
    // the 260-byte buffer; longer prefixes are cut by snprintf.
    snprintf(indented, sizeof indented, "%s%s", prefix, strlen(prefix) < 251 ? "    " : "");
    int result = listType == PFDL_RING ? pr_printRing(prefix, file, which, verbose)
                                       : pr_printFlat(prefix, file, which, verbose);
    // The final result shows where printing stopped: end of list, end of frame or return.
    fprintf(file, "%sDL End: %s\n", indented, pr_getResultString(result));
    fprintf(file, "%s} pfDispList (Flat): 0x%lx\n", prefix, addr(this));
    fflush(file);
    return 0;
}
