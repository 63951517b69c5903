// Sort bins: the geosets a cull collects instead of drawing at once, kept
// in nested sort levels with the transform, callbacks and modes they need,
// ordered per bin when a level closes and played in the channel's bin
// order. The culler talks to them through pfSortContext and pfSortDrawer;
// every container takes its storage from the shared arena, since another
// process may free the culler. Distance keys are world distances.
#ifndef PF_SORTBIN_H
#define PF_SORTBIN_H

#include "prmath.h"
#include "sorttok.h"
#include "typedlist.h"

#include <cstdint>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

class pfBillboard;
class pfGeoSet;
class pfGeoState;
class pfList;

// Storage of the sort bins' containers: the shared arena.
template <class T>
struct pfSharedAlloc {
    using value_type = T;
    pfSharedAlloc() = default;
    template <class U>
    pfSharedAlloc(const pfSharedAlloc<U> &) noexcept
    {
    }
    T *allocate(size_t n)
    {
        void *p = pfStruct::malloc(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) noexcept { pfStruct::free(p); }
    template <class U>
    bool operator==(const pfSharedAlloc<U> &) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const pfSharedAlloc<U> &) const noexcept
    {
        return false;
    }
};
template <class T>
using pfSharedVector = std::vector<T, pfSharedAlloc<T>>;

enum { PFSORT_NO_SORT = 0, PFSORT_BY_STATE = 1, PFSORT_FRONT_TO_BACK = 2, PFSORT_BACK_TO_FRONT = 3 };
enum { PFSORT_END = -1 };

// One mode-stack entry: id -1 is the base (default modes).
struct pfModeState {
    int32_t id;
    float msMask;
    int32_t decal;
};

// One collected geoset.
struct pfGSetState {
    pfGeoState *gstate;
    pfGeoSet *gset;
    int32_t inherit; // elements the geostate does not set; -1 without one
    int16_t bin;
    int16_t xform;   // transform record, -1 none
    int16_t funcs;   // callback record, -1 none
    int32_t bboardIndex;
    float key;       // squared distance, negated for back to front
    pfBillboard *bboard;
    pfModeState modes;
};

// Geosets of one geostate in a bin sorted by state.
struct pfGStateState {
    pfGeoState *gstate;
    int32_t inherit;
    pfSharedVector<pfGSetState *> members;
};

// The bin settings a channel holds: per bin its order (negative: not
// collected, drawn at once) and its sort record (word 0 the sort type, then
// for type 1 the tokens, then -1; at most 64 words), and the bins in draw
// order (position i is display list i of the draw channel).
struct pfBinSettings {
    enum { SortRecordWords = 64 };
    pfIntList order;
    pfVoidList sortRecords; // int[SortRecordWords] per bin, or null
    pfIntList drawOrder;

    // The defaults every channel starts with: bin 0 (order 0) by state,
    // front material then texture; bin 1 (order 1) back to front; bins 2
    // and 3 not collected.
    pfBinSettings();
    ~pfBinSettings();
    pfBinSettings(const pfBinSettings &) = delete;
    pfBinSettings &operator=(const pfBinSettings &) = delete;

    // Stores a copy of `words` (up to -1 or 64 words) as the bin's record.
    void pf_setSortRecord(int bin, const int *words);
};

// What the sort bins read of the bin settings: a channel's lists, or a
// pfBinSettings' (lists()).
struct pfBinLists {
    const pfIntList *order = nullptr;
    const pfVoidList *sortRecords = nullptr;
    const pfIntList *drawOrder = nullptr;

    // The sort record of a bin; null for a bin without one.
    const int *sortRecord(int bin) const
    {
        return (sortRecords && bin >= 0 && bin < sortRecords->count)
                   ? static_cast<const int *>(sortRecords->array[bin])
                   : nullptr;
    }
    // The bin's order; a bin the lists do not know is not collected (-1).
    int orderOf(int bin) const { return (order && bin >= 0 && bin < order->count) ? order->array[bin] : -1; }
};

inline pfBinLists pfBinListsOf(const pfBinSettings &s)
{
    pfBinLists l;
    l.order = &s.order;
    l.sortRecords = &s.sortRecords;
    l.drawOrder = &s.drawOrder;
    return l;
}

// What closing a level asks of the culler.
class pfSortContext {
public:
    virtual ~pfSortContext() = default;
    // The current transform record, made on first need; -1 at depth 0.
    virtual int sortXform(void) = 0;
    // The current callback record, made on first need; -1 when the
    // callback stack is empty.
    virtual int sortFuncs(void) = 0;
    // The current matrix, null at transform depth 0.
    virtual const pfMatrix *sortMatrix(void) = 0;
    // The eye in world coordinates.
    virtual pfVec3 sortEye(void) = 0;
};

// What playing the bins asks of the culler.
class pfSortDrawer {
public:
    virtual ~pfSortDrawer() = default;
    // Display list `position` of the draw channel, reset and opened.
    virtual void openBin(int position) = 0;
    // The end-of-frame command recorded and the list closed.
    virtual void closeBin(void) = 0;
    virtual void applyXform(int record) = 0;
    virtual void applyFuncs(int record) = 0;
    virtual void applyModes(const pfModeState &modes) = 0;
    virtual void drawRecord(const pfGSetState &rec) = 0;
};

class pfSortBins {
public:
    enum { MaxLevels = 128, PoolBlock = 128 };

    pfSortBins();
    ~pfSortBins();
    pfSortBins(const pfSortBins &) = delete;
    pfSortBins &operator=(const pfSortBins &) = delete;

    // Depth -1: the level the cull opens first is level 0. Records already
    // in the output lists stay for the next nb_draw.
    void nb_reset(void);
    // Opens a level; the previous depth.
    int pushSort(void);
    // Closes the current level into the bins' output lists; the depth
    // closed.
    int popSort(pfSortContext &ctx);
    int getDepth(void) const { return depth; }

    // The bin of a geoset by its own draw bin or its transparency.
    int pf_binOf(pfGeoSet *gset, const pfGeoState *gstate) const;
    // Collects a geoset at the current level; null when its bin is not
    // collected (the caller draws it at once). `modes` is the mode entry in
    // force, null at the mode stack's base.
    pfGSetState *pf_getGSetState(pfGeoSet *gset, const pfModeState *modes);
    pfGStateState *pf_getGStateState(pfGSetState *rec);

    // Plays every bin in draw order; with openBins each into its own list.
    void nb_draw(int openBins, pfSortDrawer &drawer);

    // Sorts records [start, end) by key, ascending.
    static void pf_qsortRangeBin(pfGSetState **recs, int start, int end);

    // The bin settings of the cull channel (all null: nothing is
    // collected).
    pfBinLists settings;
    // The culler's copy of the drawing process's global state (inherited
    // keys and transparency), its multisample count and transparency
    // override.
    const pfGeoState *globalState;
    int msCount;
    int transpOverride;

private:
    struct Output {
        bool made = false;
        pfSharedVector<pfGSetState *> recs;     // bins not sorted by state
        pfSharedVector<pfGStateState *> groups; // bins sorted by state
    };
    using KeyMap = std::unordered_map<uint64_t, int, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                      pfSharedAlloc<std::pair<const uint64_t, int>>>;

    int sortType(int bin) const;
    void stateSort(pfSharedVector<pfGSetState *> &level, const int *rec, Output &out);
    // Groups the groups of range [a, b) of `from` by the token's key, in
    // first-appearance order, into `to` (and the range starts into `starts`).
    void partition(const pfSharedVector<pfGStateState *> &from, int a, int b, int token,
                   pfSharedVector<pfGStateState *> &to, pfSharedVector<int> &starts);
    uint64_t keyOf(const pfGStateState *g, int token) const;
    void freeRecord(pfGSetState *r) { recPool.push_back(r); }

    int depth;
    pfSharedVector<pfSharedVector<pfGSetState *>> levels[MaxLevels];
    pfSharedVector<Output> outputs;
    pfSharedVector<pfGSetState *> recPool;
    pfSharedVector<pfGStateState *> groupPool;
    pfSharedVector<pfGSetState *> recBlocks;
    pfSharedVector<pfGStateState *> groupBlocks;
    // Scratch of the state sort, kept between frames.
    pfSharedVector<pfGStateState *> scratch, cur, next;
    pfSharedVector<int> curStarts, nextStarts;
    KeyMap seen;
    pfSharedVector<pfSharedVector<pfGStateState *>> buckets;
};

#endif
