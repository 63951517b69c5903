// Colour tables. A table is shared memory that the drawing process reads;
// what is current is per process: the global record's slot and the bare
// colour array in pfCurCtab, which drawing hands to the draw routines.
#include "prctab.h"

#include "dlist.h"
#include "notify.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <cstdint>
#include <cstring>

pfType *pfColortable::classType;
pfVec4 *pfCurCtab;
int _pfCurCtabSize;

namespace {
constexpr int kDefaultSize = 256;
// The element's bit number, which indexes the state's re-apply hooks.
constexpr int kElement = 11;
static_assert(1u << kElement == PFSTATE_COLORTABLE, "colour-table element bit");

void applyHook(void *obj)
{
    static_cast<pfColortable *>(obj)->pr_apply();
}

// Only callers of the flat functions can pass a null table; each names
// itself in the warning.
bool nullTable(const pfColortable *ctab, const char *fn)
{
    return !pr_haveObject(ctab, fn, "pfColortable");
}
} // namespace

void pfColortable::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfColortable", 1);
    pfDispList::pr_setPlayer(DL_APPLYCTAB, pfDispList::pr_caseDL_APPLYCTAB);
    _pfStateHook.apply[kElement] = applyHook;
}

pfColortable::pfColortable() : pfColortable(kDefaultSize) {}

pfColortable::pfColortable(int n) : colors(nullptr), size(0)
{
    type = classType;
    pr_makeArray(n);
}

// Zero-filled, so that a colour never set draws black rather than whatever
// the arena held. A negative size or a failed allocation leaves an empty
// table, which every index check then refuses.
void pfColortable::pr_makeArray(int n)
{
    colors = nullptr;
    size = 0;
    if (n < 0)
        return;
    colors = static_cast<pfVec4 *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(pfVec4), getArena()));
    if (!colors)
        return;
    pfMemory::ref(colors);
    size = n;
}

pfColortable::~pfColortable()
{
    if (pfState *s = pfCurState) {
        for (int i = 0; i < PF_MAX_STATE_DEPTH; i++) {
            if (s->levels[i].colortable == this)
                s->levels[i].colortable = nullptr;
            if (s->saves[i].colortable == this)
                s->saves[i].colortable = nullptr;
        }
    }
    if (colors && pfCurCtab == colors) {
        pfCurCtab = nullptr;
        _pfCurCtabSize = 0;
    }
    // A table made later at this address must not pass for this one.
    if (pfDispList *dl = pfGetCurDList()) {
        if (dl->shadowGState.colortable == this) {
            dl->shadowGState.colortable = nullptr;
            dl->validMask &= ~static_cast<uint32_t>(PFSTATE_COLORTABLE);
        }
    }
    if (colors)
        pfMemory::unrefDelete(colors);
    colors = nullptr;
    size = 0;
}

int pfColortable::setColor(int index, const pfVec4 &color)
{
    if (index < 0 || index >= size)
        return 0;
    colors[index] = color;
    return 1;
}

int pfColortable::getColor(int index, pfVec4 &color) const
{
    if (index < 0 || index >= size)
        return 0;
    color = colors[index];
    return 1;
}

void pfColortable::apply(void)
{
    pr_applyElement(this, PFSTATE_COLORTABLE, &pfGeoState::colortable, DL_APPLYCTAB);
}

void pfColortable::pr_apply(void)
{
    _pfStatsModeCall(PFSTATS_M_CTAB);
    pfGeoState *g = pfCurGState;
    if (!g || !pr_beginElement(PFSTATE_COLORTABLE))
        return;
    // The record belongs to the selected pfState while pfCurCtab belongs
    // to the process, so the two can part when another pfState is
    // selected; the table in the record wins.
    if (g->colortable == this && pfCurCtab == colors && _pfCurCtabSize == size)
        return;
    if (g->colortable != this)
        _pfStatsModeChange(PFSTATS_M_CTAB);
    pfCurCtab = colors;
    _pfCurCtabSize = size;
    g->colortable = this;
}

int pfColortable::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r)
        return r;
    const auto *o = static_cast<const pfColortable *>(other);
    if (size != o->size)
        return size < o->size ? -1 : 1;
    if (colors == o->colors)
        return 0;
    if (!colors)
        return -1;
    if (!o->colors)
        return 1;
    for (int i = 0; i < size; i++) {
        for (int c = 0; c < 4; c++) {
            float a = colors[i][c], b = o->colors[i][c];
            if (a < b)
                return -1;
            if (a > b)
                return 1;
        }
    }
    return 0;
}

int pfColortable::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfColortable *>(src);
    size_t need = static_cast<size_t>(s->size) * sizeof(pfVec4);
    pfVec4 *old = colors;
    bool current = old && pfCurCtab == old;
    if (need > 0 && (!old || pfMemory::getMallocSize(old) < need)) {
        if (old)
            pfMemory::unrefDelete(old);
        pr_makeArray(s->size);
        if (!colors) {
            if (current) {
                pfCurCtab = nullptr;
                _pfCurCtabSize = 0;
            }
            return 0;
        }
    } else {
        size = s->size;
    }
    if (need > 0)
        memcpy(colors, s->colors, need);
    // Drawing must not go on reading an array that was just released, nor
    // past the end of one that was just shortened.
    if (current) {
        pfCurCtab = colors;
        _pfCurCtabSize = size;
    }
    return 1;
}

int pfColortable::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfColortable", prefix, file);
}

int pfDispList::pr_caseDL_APPLYCTAB(DLElt *args)
{
    if (auto *ctab = static_cast<pfColortable *>(args[0].p))
        ctab->pr_apply();
    return 1;
}

// ------------------------------------------------------------ flat calls

pfColortable *pfNewCtab(int size, void *arena)
{
    auto *ctab = new (arena) pfColortable(size);
    // A table whose colours could not be had is no table.
    if (ctab && size > 0 && !ctab->getColors()) {
        delete ctab;
        return nullptr;
    }
    return ctab;
}

pfType *pfGetCtabClassType(void)
{
    return pfColortable::classType;
}

int pfGetCtabSize(const pfColortable *ctab)
{
    if (nullTable(ctab, "pfGetCtabSize"))
        return -1;
    return ctab->getSize();
}

int pfCtabColor(pfColortable *ctab, int index, const pfVec4 &color)
{
    if (nullTable(ctab, "pfCtabColor"))
        return 0;
    return ctab->setColor(index, color);
}

int pfGetCtabColor(const pfColortable *ctab, int index, pfVec4 &color)
{
    if (nullTable(ctab, "pfGetCtabColor"))
        return 0;
    return ctab->getColor(index, color);
}

pfVec4 *pfGetCtabColors(const pfColortable *ctab)
{
    if (nullTable(ctab, "pfGetCtabColors"))
        return nullptr;
    return ctab->getColors();
}

void pfApplyCtab(pfColortable *ctab)
{
    if (nullTable(ctab, "pfApplyCtab"))
        return;
    ctab->apply();
}

pfColortable *pfGetCurCtab(void)
{
    return pfCurGState ? pfCurGState->colortable : nullptr;
}
