// Classes, modes and attributes of pfFrameStats: which classes collect
// (enabled), which collect now (open), and what each collects (modes).
#include "fstats.h"

#include "notify.h"

namespace {
// Bits 0 to 15 of a class mask are classes handed on to the current pfStats through setClass, open
// and close; the bits in kFrameBits are classes this object tracks itself. Bits above 0xffffff
// belong to neither.
constexpr uint32_t kStatsBits = 0xffff;
constexpr uint32_t kFrameBits = 0xff0000;
// Frame class i keeps its entries in _pfFStatsEnableBits, _pfFStatsModeMask and
// _pfFStatsDefaultModes at index i - kFirstFrame.
constexpr int kFirstFrame = PFFSTATS_CLASSES;

// The frame classes 101 to 105 whose enable bits meet `mask`.
template <class F>
void forFrameClasses(uint32_t mask, F fn)
{
    // Calls fn once for each frame class whose table enable bit is in both mask and kFrameBits. A
    // mask holding only stats bits calls nothing.
    for (int i = PFFSTATS_CLASS_DB; i <= PFFSTATS_CLASS_SPARE; i++)
        if (_pfFStatsEnableBits[i - kFirstFrame] & mask & kFrameBits)
            fn(i);
}

// OFF clears the mask bits from m. ON adds the mask bits allowed by a. SET replaces m with mask &
// a, dropping every bit outside mask. Any other value puts the mask bits back to their defaults d
// and keeps the rest. Example: m=0110, mask=0011, a=0111 gives 0100 for OFF, 0111 for ON and 0011
// for SET.
uint32_t modeRule(uint32_t m, uint32_t mask, int val, uint32_t a, uint32_t d)
{
    switch (val) {
    case PFSTATS_OFF: return m & ~mask;
    case PFSTATS_ON: return m | (mask & a);
    case PFSTATS_SET: return mask & a;
    default: return (m & ~mask) | (mask & d);
    }
}
} // namespace

// which is a bit set: 1 reloads modes, 2 reloads eModes and 4 reloads oModes, so 7 reloads all
// three. Only entries 1 to PFSTATS_NUM_CLASSES-1 are copied; entry 0 and the higher entries keep
// their values. Without a current pfStats nothing changes.
void pfFrameStats::pf_readBackModes(int which)
{
    pfStats *s = curStats();
    if (!s)
        return;
    unsigned tmp[PFSTATS_NUM_CLASSES];
    if (which & 1) {
        s->pr_getMode(PFSTATS_CLASSES, tmp);
        for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
            modes[i] = tmp[i];
    }
    if (which & 2) {
        s->pr_getEMode(PFSTATS_CLASSES, tmp);
        for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
            eModes[i] = tmp[i];
    }
    if (which & 4) {
        s->pr_getOMode(PFSTATS_CLASSES, tmp);
        for (int i = 1; i < PFSTATS_NUM_CLASSES; i++)
            oModes[i] = tmp[i];
    }
}

unsigned pfFrameStats::pf_enable(unsigned mask)
{
    mask &= ~static_cast<uint32_t>(PFFSTATS_GFXPIPE);
    // Only classes not yet enabled count. Asking again for enabled classes returns classMask
    // untouched.
    const uint32_t add = mask & ~classMask;
    if (!add)
        return classMask;
    cur().dispTime = 0.0f;
    cur().dispCount = 0;
    if ((add & kStatsBits) && curStats()) {
        // The enable mask that pfStats returns is or'ed in too, so classMask can gain stats bits
        // beyond the ones requested. The effective modes are then reread into eModes.
        classMask |= (add & kStatsBits) | curStats()->setClass(add & kStatsBits, PFSTATS_ON);
        pf_readBackModes(2);
    }
    // A newly enabled frame class starts collecting with its configured mode.
    forFrameClasses(add, [&](int i) { eModes[i] = modes[i]; });
    classMask |= add;
    flags |= FlagEnabled;
    addUpdate(UpdClass);
    return classMask;
}

unsigned pfFrameStats::pf_disable(unsigned mask)
{
    const uint32_t drop = mask & classMask;
    if (!drop)
        return classMask;
    // Disabled classes that are still open are queued in pendingClear, so the frame update clears
    // their data.
    if (drop & openMask) {
        pendingClear |= drop & openMask;
        cur().dispTime = 0.0f;
        cur().dispCount = 0;
    }
    if ((drop & kStatsBits) && curStats()) {
        const uint32_t r = curStats()->setClass(drop & kStatsBits, PFSTATS_OFF);
        // The stats bits of classMask become whatever pfStats reports after the change; the frame
        // bits are left alone here.
        classMask = (classMask & ~kStatsBits) | (r & kStatsBits);
        pf_readBackModes(2);
    }
    forFrameClasses(drop, [&](int i) { eModes[i] = 0; });
    // Each disabled class is also closed, so no class stays open after losing its enable bit.
    pf_close(drop);
    classMask &= ~drop;
    flags |= FlagEnabled;
    addUpdate(UpdClass);
    return classMask;
}

unsigned pfFrameStats::pf_open(unsigned mask)
{
    // Only classes that are enabled and not yet open are opened. changedData marks them, so the
    // frame update copies their data.
    const uint32_t open = mask & classMask & ~openMask;
    if (!open)
        return openMask;
    changedData |= open;
    flags |= FlagOpen;
    if ((open & kStatsBits) && curStats()) {
        const uint32_t r = curStats()->open(open & kStatsBits);
        // Only the stats bits that pfStats reports open enter openMask. A requested class it does
        // not open stays closed.
        openMask |= r & kStatsBits;
        pf_readBackModes(4);
    }
    forFrameClasses(open, [&](int i) { oModes[i] = modes[i]; });
    openMask |= open & kFrameBits;
    addUpdate(UpdClass);
    return openMask;
}

unsigned pfFrameStats::pf_close(unsigned mask)
{
    const uint32_t closing = mask & openMask;
    if (!closing)
        return openMask;
    flags |= FlagOpen;
    changedData |= closing;
    if (closing & kStatsBits) {
        // The static close is used, so stats classes close even when there is no current pfStats.
        const uint32_t r = pfStats::close(closing & kStatsBits);
        openMask = (openMask & ~kStatsBits) | (r & kStatsBits);
        pf_readBackModes(4);
    }
    forFrameClasses(closing, [&](int i) { oModes[i] = 0; });
    openMask &= ~(closing & kFrameBits);
    addUpdate(UpdClass);
    return openMask;
}

// DEFAULT makes sure TIMES is enabled if mask asks for it, then disables the rest of mask. SET
// makes classMask equal mask: missing classes are enabled first, then the classes outside mask are
// disabled. Any other value warns and returns 0.
unsigned pfFrameStats::nb_setClass(unsigned mask, int val)
{
    switch (val) {
    case PFSTATS_OFF: return pf_disable(mask);
    case PFSTATS_ON: return pf_enable(mask);
    case PFSTATS_DEFAULT:
        if ((mask & PFFSTATS_TIMES) && !(classMask & PFFSTATS_TIMES))
            pf_enable(PFFSTATS_TIMES);
        return pf_disable(mask & ~static_cast<uint32_t>(PFFSTATS_TIMES));
    case PFSTATS_SET:
        pf_enable(mask & ~classMask);
        return pf_disable(classMask & ~mask);
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_setClass() - bad val %d.", val);
        return 0;
    }
}

namespace {
// For the two full masks the answer is every bit of have up to 0xffffff. Any other mask yields
// only the frame-class bits found in mask, in have and in the tables; the callers add the stats
// bits from pfStats.
unsigned answer(uint32_t have, unsigned mask)
{
    if (mask == 0xffffffffu || mask == 0xffffff)
        return have & 0xffffff;
    uint32_t r = 0;
    forFrameClasses(mask, [&](int i) { r |= have & _pfFStatsEnableBits[i - kFirstFrame] & kFrameBits; });
    return r;
}
} // namespace

unsigned pfFrameStats::nb_getClass(unsigned mask) const
{
    unsigned r = answer(classMask, mask);
    // With a full mask the stats bits already come from classMask, so pfStats is asked only for a
    // partial mask.
    if ((mask & kStatsBits) && curStats() && mask != 0xffffffffu && mask != 0xffffff)
        r |= curStats()->getClass(mask & kStatsBits);
    return r;
}

unsigned pfFrameStats::nb_getOpen(unsigned mask) const
{
    unsigned r = answer(openMask, mask);
    if ((mask & kStatsBits) && curStats() && mask != 0xffffffffu && mask != 0xffffff)
        r |= curStats()->getOpen(mask & kStatsBits);
    return r;
}

unsigned pfFrameStats::nb_open(unsigned mask)
{
    // A pfFrameStats whose parent channel still resolves through the hook refuses to open. Only
    // stats-class bits can be opened here.
    if (parentChan >= 0 && _pfFStatsHooks.channelById && _pfFStatsHooks.channelById(parentChan)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_open() - can't do open on a parented pfFrameStats*.");
        return 0;
    }
    return pf_open(mask & kStatsBits);
}

unsigned pfFrameStats::nb_setClassMode(int index, unsigned mask, int val)
{
    // The index runs from 0 to NumModes-1, but 6 up to PFFSTATS_CLASSES-1 are refused, except
    // PFFSTATS_CLASS_GE.
    if (index < 0 || index >= NumModes || (index >= 6 && index < PFFSTATS_CLASSES && index != PFFSTATS_CLASS_GE)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_setClassMode() - bad class %d.", index);
        return 0;
    }
    if (val < PFSTATS_OFF || val > PFSTATS_SET) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_setClassMode() - bad val %d.", val);
        return 0;
    }
    pfStats *s = curStats();
    unsigned result = 0;
    // The whole-set form runs every frame class through modeRule with its table mask and default.
    // The PFSTATS_CLASSES index also sets the stats classes through pfStats and reloads all three
    // mode arrays. Any open data is queued for clearing.
    if (index == PFSTATS_CLASSES || index == PFFSTATS_CLASSES) {
        if (openMask)
            pendingClear = 0xffffffffu;
        for (int i = PFFSTATS_CLASSES; i <= PFFSTATS_CLASS_SPARE; i++) {
            const int r = i - kFirstFrame;
            modes[i] = modeRule(modes[i], mask, val, _pfFStatsModeMask[r], _pfFStatsDefaultModes[r]);
            if (classMask & _pfFStatsEnableBits[r] & kFrameBits) {
                eModes[i] = modes[i];
                flags |= FlagEnabled;
            }
        }
        if (index == PFSTATS_CLASSES && s) {
            s->setClassMode(PFSTATS_CLASSES, 0xffffffffu, val);
            pf_readBackModes(7);
        }
        // After any change other than OFF, the GE mode also takes in the bits of the GFXPIPE mode.
        if (val == PFSTATS_OFF)
            flags |= FlagEnabled;
        else
            modes[PFFSTATS_CLASS_GE] |= modes[PFSTATS_CLASS_GFXPIPE];
        // Open frame classes take their new enabled mode at once.
        if (openMask) {
            for (int i = PFFSTATS_CLASS_DB; i <= PFFSTATS_CLASS_SPARE; i++)
                if ((openMask & _pfFStatsEnableBits[i - kFirstFrame] & kFrameBits) && oModes[i] != eModes[i]) {
                    oModes[i] = eModes[i];
                    flags |= FlagOpen;
                }
        }
        // The whole-set form answers with the set value it applied.
        result = val == PFSTATS_OFF ? 0u : (val == PFSTATS_DEFAULT ? 2u : 1u);
    } else if (index >= PFSTATS_CLASS_RENDER && index <= PFSTATS_CLASS_SPARE) {
        // The mode of a pfStats class is whatever pfStats reports after the change, or 0 without a
        // current pfStats. GFXPIPE is not copied into eModes; its bits are merged into GE instead.
        modes[index] = s ? s->setClassMode(index, mask, val) : 0;
        const uint32_t bit = pfStats::pr_getClassEnableMask(index);
        if (index == PFSTATS_CLASS_GFXPIPE) {
            modes[PFFSTATS_CLASS_GE] |= modes[index];
        } else if (bit & classMask) {
            eModes[index] = modes[index];
            flags |= FlagEnabled;
        }
        if (bit & openMask) {
            pendingClear |= bit;
            if (oModes[index] != eModes[index]) {
                oModes[index] = eModes[index];
                flags |= FlagOpen;
            }
        }
        result = modes[index];
    } else if (index == PFFSTATS_CLASS_GE) {
        // GE is backed by the pfStats GFXPIPE class. ON and SET fold in the mode pfStats returns.
        // DEFAULT also keeps the GFXPIPE bits outside mask. The default branch clears the mask
        // bits from both GE and GFXPIPE.
        const uint32_t r = s ? s->setClassMode(PFSTATS_CLASS_GFXPIPE, mask, val) : 0;
        switch (val) {
        case PFSTATS_ON: modes[index] |= r; break;
        case PFSTATS_SET: modes[index] = r; break;
        case PFSTATS_DEFAULT: modes[index] = r | (modes[PFSTATS_CLASS_GFXPIPE] & ~mask); break;
        default:
            if (s)
                s->setClassMode(PFSTATS_CLASS_GFXPIPE, mask, PFSTATS_OFF);
            modes[index] &= ~mask;
            modes[PFSTATS_CLASS_GFXPIPE] &= ~mask;
            break;
        }
        if (openMask & PFFSTATS_GFXPIPE & kFrameBits)
            pendingClear |= PFSTATS_GFXPIPE;
        result = modes[index];
    } else {
        // Other frame classes change through their table mask and default.
        const int r = index - kFirstFrame;
        const uint32_t bits = _pfFStatsEnableBits[r];
        if (openMask & bits & kFrameBits)
            pendingClear |= bits;
        const uint32_t a = _pfFStatsModeMask[r], d = _pfFStatsDefaultModes[r];
        uint32_t &m = modes[index];
        // SPARE also sets the pfStats SPARE class and merges what it reports. For example, ON
        // yields m | (mask & a) | sr.
        if (index == PFFSTATS_CLASS_SPARE) {
            const uint32_t sr = s ? s->setClassMode(PFSTATS_CLASS_SPARE, mask, val) : 0;
            switch (val) {
            case PFSTATS_OFF: m &= (~mask | sr); break;
            case PFSTATS_ON: m |= (mask & a) | sr; break;
            case PFSTATS_SET: m = (mask & a) | sr; break;
            default: m = sr | (m & ~mask) | (mask & d); break;
            }
            if (openMask & PFFSTATS_SPARE & kFrameBits)
                pendingClear |= PFSTATS_SPARE;
        } else {
            m = modeRule(m, mask, val, a, d);
        }
        if (classMask & bits & kFrameBits) {
            eModes[index] = m;
            flags |= FlagEnabled;
        }
        if ((openMask & bits & kFrameBits) && oModes[index] != eModes[index]) {
            oModes[index] = eModes[index];
            flags |= FlagOpen;
        }
        result = m;
    }
    // FlagEnabled may have been set here or by an earlier call; either way the stats-class entries
    // of eModes are reread.
    if (flags & FlagEnabled)
        pf_readBackModes(2);
    flags |= FlagModes;
    addUpdate(UpdModes);
    // The parent channel is told about the change only when not quiet, when both hooks exist and
    // when its id resolves.
    if (parentChan >= 0 && _pfFStatsHooks.channelById && _pfFStatsHooks.channelStatsChanged && !quiet) {
        if (void *chan = _pfFStatsHooks.channelById(parentChan))
            _pfFStatsHooks.channelStatsChanged(chan);
    }
    return result;
}

unsigned pfFrameStats::nb_getClassMode(int index) const
{
    // Stats classes, up to SPARE, are answered by the current pfStats, or 0 without one. Frame
    // classes are answered from modes.
    if (index < 1 || index >= NumModes) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_getClassMode() - bad mode %d.", index);
        return 0;
    }
    if (index <= PFSTATS_CLASS_SPARE)
        return curStats() ? curStats()->getClassMode(index) : 0;
    return modes[index];
}

void pfFrameStats::nb_setAttr(int token, float val)
{
    switch (token) {
    // AVG_SECS and AVG_FRAMES exclude each other: setting one zeroes the other. The frame update
    // uses the frame count when it is at least 1, otherwise the seconds.
    case PFFSTATS_AVG_SECS:
        avgSecs = val;
        avgFrames = 0;
        addUpdate(UpdAttr);
        break;
    case PFFSTATS_AVG_FRAMES:
        avgSecs = 0.0f;
        avgFrames = static_cast<int32_t>(val);
        addUpdate(UpdAttr);
        break;
    case PFFSTATS_HIST_FRAMES: {
        int n = static_cast<int>(val);
        // The negated test also turns away NaN. Values above PFFSTATS_HIST_MAX are clamped, and
        // fractions are cut off, so 2.7 gives 2.
        if (!(val >= 1.0f)) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE,
                     "pfFrameStats::nb_setAttr() - bad val of %f for num hist frames - ignoring.\n",
                     static_cast<double>(val));
            return;
        }
        if (val > static_cast<float>(PFFSTATS_HIST_MAX)) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE,
                     "pfFrameStats::nb_setAttr() - %f too large for hist frames. using max of %d.\n",
                     static_cast<double>(val), PFFSTATS_HIST_MAX);
            n = PFFSTATS_HIST_MAX;
        }
        // A new history length empties every ring: cursor -1 makes the next record land in slot 0.
        histLen = n;
        histReserved = -1;
        for (int &c : cursor)
            c = -1;
        break;
    }
    // Token 1 is accepted and ignored; the getter answers 0 for it.
    case 1: break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_setAttr() - unknown pfFrameStats attribute %d", token);
        break;
    }
}

float pfFrameStats::nb_getAttr(int token) const
{
    switch (token) {
    case PFFSTATS_AVG_SECS: return avgSecs;
    case PFFSTATS_AVG_FRAMES: return static_cast<float>(avgFrames);
    case PFFSTATS_HIST_FRAMES: return static_cast<float>(histLen);
    case 1: return 0.0f;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::nb_getAttr() - unknown pfFrameStats attribute %d", token);
        return 0.0f;
    }
}
