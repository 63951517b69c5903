// Highlights: the style object, its settings, making one current and
// choosing the highlight a set is drawn with. The passes that draw are in
// the geometry-set library (hldraw.cpp).
#include "prhlight.h"

#include "dlist.h"
#include "geostate.h"
#include "list.h"
#include "notify.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <cstdint>
#include <cstring>

// The constructor copies this into every new highlight, so a highlight made before the class
// start-up sets it carries a null type.
pfType *pfHighlight::classType;

namespace {
// The element's bit number, which indexes the state's re-apply hooks.
constexpr int kElement = 21;
// Ties the bit number to the state mask at compile time, so the hook slot filled in pr_initState
// and the mask bit that apply and pr_apply pass name the same element.
static_assert(1u << kElement == PFSTATE_HIGHLIGHT, "highlight element bit");

// Rows in groups of four: a thin dash pair in the foreground, a sparse dot
// grid in the background, so that a two-pass fill shows both.
constexpr uint32_t kFgFillRows[4] = {0, 0, 0x07E007E0, 0};
constexpr uint32_t kBgFillRows[4] = {0, 0, 0, 0x18181818};

// Gives the pointer the width that the %lx in print expects.
unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// The state keeps its re-apply hooks untyped; this one turns the object back into a highlight and
// makes it current directly, without recording into a display list.
void applyHook(void *obj)
{
    static_cast<pfHighlight *>(obj)->pr_apply();
}

// hold and drop tolerate null, so a setter given null just clears its slot; hold and drop change
// only the count, while release goes through unrefDelete and is used where a slot is emptied for
// good or replaced in copy.
void hold(void *p)
{
    if (p)
        pfMemory::ref(p);
}

void drop(void *p)
{
    if (p)
        pfMemory::unref(p);
}

void release(void *p)
{
    if (p)
        pfMemory::unrefDelete(p);
}

// Only callers of the flat functions can pass a null highlight; each names
// itself in the warning.
bool have(const pfHighlight *hl, const char *fn)
{
    // Each flat call passes its own __func__ and skips the member call when this returns false.
    return pr_haveObject(hl, fn, "pfHighlight");
}
} // namespace

// Installs both ways a highlight becomes current other than a direct apply, so it must run before
// a list holding DL_APPLYHL is played or the state re-applies the highlight element.
void pfHighlight::pr_initState(void)
{
    // Lets a recorded apply reach pr_apply when the list is played.
    pfDispList::pr_setPlayer(DL_APPLYHL, pfDispList::pr_caseDL_APPLYHL);
    _pfStateHook.apply[kElement] = applyHook;
}

// Fill mode with white colours; material, texture and geostate slots start empty, and the gstate
// union is in pointer form because mode lacks GSTATE_INDEX.
pfHighlight::pfHighlight()
    : mode(PFHLMODE_FILL), fgColor(1.0f, 1.0f, 1.0f, 1.0f), bgColor(1.0f, 1.0f, 1.0f, 1.0f), lineColor(nullptr),
      lineBgColor(nullptr), marksColor(nullptr), mtl(nullptr), tex(nullptr), tenv(nullptr),
      tgen(nullptr), gstate(nullptr), alpha(1.0f), normalScale(1.0f), pntSize(3.0f), lineWidth(2.0f), fillStyle(0),
      lineStyle(0), fgLinePat(0x0FF0), bgLinePat(0x1081)
{
    type = classType;
    // Row i takes row i % 4 of its group, so the four-row group repeats eight times to fill all 32
    // rows.
    for (int i = 0; i < 32; i++) {
        fgFillPat[i] = kFgFillRows[i % 4];
        bgFillPat[i] = kBgFillRows[i % 4];
    }
    // Fills the styles and colour pointers from the default mode: FILL alone gives fillStyle 0,
    // lineStyle 0, lines and marks in fgColor and the line background in bgColor.
    pr_derive();
}

pfHighlight::~pfHighlight()
{
    // Stack levels and saved records of the current pfState may still point here; nulling them
    // keeps a later pop or restore from making a freed highlight current.
    if (pfState *s = pfCurState) {
        for (int i = 0; i < PF_MAX_STATE_DEPTH; i++) {
            if (s->levels[i].highlight == this)
                s->levels[i].highlight = nullptr;
            if (s->saves[i].highlight == this)
                s->saves[i].highlight = nullptr;
        }
    }
    // A highlight made later at this address must not pass for this one.
    if (pfDispList *dl = pfGetCurDList()) {
        // The element's valid bit goes with the shadow entry, so the shadow is no longer taken to
        // hold a known highlight.
        if (dl->shadowGState.highlight == this) {
            dl->shadowGState.highlight = nullptr;
            dl->validMask &= ~static_cast<uint32_t>(PFSTATE_HIGHLIGHT);
        }
    }
    release(tex);
    release(tenv);
    release(tgen);
    // With GSTATE_INDEX set the union holds an integer index, not a pointer, and only the pointer
    // form holds a reference.
    if (!(mode & GSTATE_INDEX))
        release(gstate);
    release(mtl);
    tex = nullptr;
    tenv = nullptr;
    tgen = nullptr;
    gstate = nullptr;
    mtl = nullptr;
}

// ------------------------------------------------------------ settings

void pfHighlight::pr_derive(void)
{
    // Tests run from strongest to weakest: FILLSTIPPLE with FILLTEXTURE gives 2, FILLSTIPPLE alone
    // gives 1. A mode with no fill bit, such as LINES alone, also lands in the last branch and
    // gives 1, so the set is drawn and the outline goes over it.
    const uint32_t m = mode;
    if (m & (PFHLMODE_FILLTEXTURE | PFHLMODE_FILLSTIPPLE2))
        fillStyle = 2;
    else if (m & PFHLMODE_FILLSTIPPLE)
        fillStyle = 1;
    else if ((m & PFHLMODE_FILL) && !(m & PFHLMODE_MARKSREVERSE))
        fillStyle = 0;
    else
        // A fill with reversed marks gets no fill pass of its own; hiding
        // the set as well would leave nothing of it on screen.
        fillStyle = 1;

    // LINESTIPPLE2 wins over the other line bits: LINES with LINESTIPPLE2 gives 2, LINES alone
    // gives 1, no line bit gives 0.
    if (m & PFHLMODE_LINESTIPPLE2)
        lineStyle = 2;
    else if (m & (PFHLMODE_LINESTIPPLE | PFHLMODE_LINES))
        lineStyle = 1;
    else
        lineStyle = 0;

    // The pointers aim into this object, so later setColor or setAlpha calls show through them
    // without deriving again; a copied highlight must derive again, or its pointers would aim at
    // the source's colours.
    const bool reverse = m & PFHLMODE_LINESREVERSE;
    lineColor = reverse ? &bgColor : &fgColor;
    lineBgColor = reverse ? &fgColor : &bgColor;
    marksColor = (m & PFHLMODE_MARKSREVERSE) ? &bgColor : &fgColor;
}

void pfHighlight::setMode(uint32_t mask)
{
    // Mode and derived styles stay as they were after the refusal.
    if (mask == 0) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfHighLight::setMode() - mode 0x%x is not supported", mask);
        return;
    }
    // The current GSTATE_INDEX survives and any bits of the mask above MODE_BITS are dropped, so
    // setMode cannot change how the gstate union is read; mode 0x10010 with mask 0x10201 becomes
    // 0x10201.
    mode = (mode & GSTATE_INDEX) | (mask & MODE_BITS);
    pr_derive();
}

void pfHighlight::setColor(int which, float r, float g, float b)
{
    // Only red, green and blue are written; alpha belongs to setAlpha. A bad selector changes
    // nothing and gives no warning.
    pfVec4 *c = which == PFHLSELECT_FORE ? &fgColor : which == PFHLSELECT_BACK ? &bgColor : nullptr;
    if (!c)
        return;
    (*c)[0] = r;
    (*c)[1] = g;
    (*c)[2] = b;
}

void pfHighlight::getColor(int which, float *r, float *g, float *b) const
{
    const pfVec4 *c = which == PFHLSELECT_FORE ? &fgColor : which == PFHLSELECT_BACK ? &bgColor : nullptr;
    if (!c)
        return;
    // Any output may be null to skip it.
    if (r)
        *r = (*c)[0];
    if (g)
        *g = (*c)[1];
    if (b)
        *b = (*c)[2];
}

// Because setColor never writes the fourth component, setAlpha and setColor can be called in
// either order.
void pfHighlight::setAlpha(float a)
{
    alpha = a;
    fgColor[3] = a;
    bgColor[3] = a;
}

void pfHighlight::setLinePat(int which, uint16_t pat)
{
    // A bad selector is ignored without a warning, unlike in getLinePat.
    if (which == PFHLSELECT_FORE)
        fgLinePat = pat;
    else if (which == PFHLSELECT_BACK)
        bgLinePat = pat;
}

uint16_t pfHighlight::getLinePat(int which) const
{
    if (which == PFHLSELECT_FORE)
        return fgLinePat;
    if (which == PFHLSELECT_BACK)
        return bgLinePat;
    // The 0 for a bad selector looks the same as an all-clear pattern.
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetLinePat - bad select token %d", which);
    return 0;
}

void pfHighlight::setFillPat(int which, const uint32_t *pat)
{
    // Copies exactly the 32 words of one pattern, so pat must hold 32 words; a null pat or a bad
    // selector leaves both patterns as they were.
    uint32_t *dst = which == PFHLSELECT_FORE ? fgFillPat : which == PFHLSELECT_BACK ? bgFillPat : nullptr;
    if (dst && pat)
        memcpy(dst, pat, sizeof fgFillPat);
}

void pfHighlight::getFillPat(int which, uint32_t *pat) const
{
    const uint32_t *src = which == PFHLSELECT_FORE ? fgFillPat : which == PFHLSELECT_BACK ? bgFillPat : nullptr;
    if (src && pat)
        memcpy(pat, src, sizeof fgFillPat);
}

void pfHighlight::setTex(pfTexture *t)
{
    // Taking the new reference before dropping the old one means setting the same texture again
    // never takes its count through zero.
    hold(t);
    drop(tex);
    tex = t;
}

void pfHighlight::setTEnv(pfTexEnv *e)
{
    hold(e);
    drop(tenv);
    tenv = e;
}

void pfHighlight::setTGen(pfTexGen *g)
{
    hold(g);
    drop(tgen);
    tgen = g;
}

void pfHighlight::setGState(pfGeoState *gs)
{
    // The old geostate is dropped only when the union held a pointer; an index is simply
    // overwritten.
    hold(gs);
    if (!(mode & GSTATE_INDEX))
        drop(gstate);
    // Clearing the flag returns the union to pointer form, so setGState(nullptr) clears the
    // geostate and cancels any index at once.
    mode &= ~GSTATE_INDEX;
    gstate = gs;
}

void pfHighlight::setGStateIndex(int index)
{
    // The geostate held by pointer until now is held no longer.
    if (!(mode & GSTATE_INDEX))
        drop(gstate);
    // setGStateIndex(3) makes getGStateIndex return 3; setGStateIndex(-1) makes it return -1 and
    // getGState return null.
    if (index < 0) {
        mode &= ~GSTATE_INDEX;
        gstate = nullptr;
    } else {
        mode |= GSTATE_INDEX;
        gstateIndex = index;
    }
}

int pfHighlight::getGStateIndex(void) const
{
    // A geostate held by pointer also reads as -1 here.
    return (mode & GSTATE_INDEX) ? static_cast<int>(gstateIndex) : -1;
}

pfGeoState *pfHighlight::getGState(void) const
{
    if (!(mode & GSTATE_INDEX))
        return gstate;
    // The index is resolved at each call, so one index can name different geostates under
    // different lists or tables; index 5 in a five-entry table, or no table at all, gives null.
    const pfDispList *dl = pfGetCurDList();
    const pfList *table = dl ? dl->gstateTable : pfCurGStateTable;
    if (!table || gstateIndex < 0 || gstateIndex >= table->getNum())
        return nullptr;
    return static_cast<pfGeoState *>(table->get(static_cast<int>(gstateIndex)));
}

// --------------------------------------------------------- applying

void pfHighlight::apply(void)
{
    // The DL_APPLYHL record is played through pr_caseDL_APPLYHL, installed by pr_initState.
    pr_applyElement(this, PFSTATE_HIGHLIGHT, &pfGeoState::highlight, DL_APPLYHL);
}

void pfHighlight::pr_apply(void)
{
    // Every call is counted, even one that changes nothing; a change is counted only when a
    // different highlight was current.
    _pfStatsModeCall(PFSTATS_M_HLIGHT);
    pfGeoState *g = pfCurGState;
    // With no current geostate, or when pr_beginElement refuses, the current highlight is left
    // unchanged.
    if (!g || !pr_beginElement(PFSTATE_HIGHLIGHT))
        return;
    // Nothing goes to GL: sets take the highlight up when they are drawn.
    if (g->highlight != this)
        _pfStatsModeChange(PFSTATS_M_HLIGHT);
    g->highlight = this;
}

// With no current geostate the override cannot be seen, so the set's own highlight comes back as
// given, null included; otherwise own A with current B gives A, or B when the element is
// overridden.
pfHighlight *pfHighlight::pr_resolveOwn(pfHighlight *own)
{
    const pfGeoState *g = pfCurGState;
    if (!g)
        return own;
    if (g->overrideMask & PFSTATE_HIGHLIGHT)
        return g->highlight;
    return own ? own : g->highlight;
}

int pfDispList::pr_caseDL_APPLYHL(DLElt *args)
{
    // A null entry is skipped; the return is the number of argument slots used, one here.
    if (auto *hl = static_cast<pfHighlight *>(args[0].p))
        hl->pr_apply();
    return 1;
}

// ------------------------------------------------------------ object

int pfHighlight::compare(const pfMemory *other) const
{
    // The base comparison decides first; only when it ties do the addresses order two distinct
    // highlights.
    int r = parentCompare(other);
    if (r)
        return r;
    if (other == this)
        return 0;
    return reinterpret_cast<uintptr_t>(this) < reinterpret_cast<uintptr_t>(other) ? -1 : 1;
}

int pfHighlight::copy(const pfMemory *src)
{
    // Only a result of 2 lets the field copy go on; any other is passed back as is.
    int r = parentCopy(src, 0);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfHighlight *>(src);
    // References first: the source may share them with this highlight.
    hold(s->tex);
    hold(s->tenv);
    release(tex);
    release(tenv);
    tex = s->tex;
    tenv = s->tenv;

    // As in setMode, this highlight keeps its own GSTATE_INDEX; pr_derive aims the colour pointers
    // at this object's colours rather than copying the source's pointers.
    mode = (mode & GSTATE_INDEX) | (s->mode & MODE_BITS);
    pr_derive();
    lineWidth = s->lineWidth;
    pntSize = s->pntSize;
    fgColor = s->fgColor;
    bgColor = s->bgColor;
    alpha = s->alpha;
    fgLinePat = s->fgLinePat;
    bgLinePat = s->bgLinePat;
    memcpy(fgFillPat, s->fgFillPat, sizeof fgFillPat);
    memcpy(bgFillPat, s->bgFillPat, sizeof bgFillPat);
    return 1;
}

int pfHighlight::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    // A null file means stderr and a null prefix an empty one.
    fprintf(file ? file : stderr, "%spfHighlight: 0x%lx \n", prefix ? prefix : "", addr(this));
    return 1;
}

// ------------------------------------------------------------ flat calls

pfHighlight *pfNewHlight(void *arena)
{
    return new (arena) pfHighlight;
}

pfType *pfGetHlightClassType(void)
{
    return pfHighlight::classType;
}

void pfHlightMode(pfHighlight *hl, uint32_t mask)
{
    if (have(hl, __func__))
        hl->setMode(mask);
}

// The flat getters fall back on -1 for ints, null for pointers, 0.0 for floats and 0 for patterns
// when the highlight is null; this one returns the whole mode, so a highlight with an index
// geostate shows the GSTATE_INDEX bit, e.g. 0x10010.
int pfGetHlightMode(const pfHighlight *hl)
{
    return have(hl, __func__) ? static_cast<int>(hl->getMode()) : -1;
}

void pfHlightGState(pfHighlight *hl, pfGeoState *gstate)
{
    if (have(hl, __func__))
        hl->setGState(gstate);
}

pfGeoState *pfGetHlightGState(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getGState() : nullptr;
}

void pfHlightGStateIndex(pfHighlight *hl, int index)
{
    if (have(hl, __func__))
        hl->setGStateIndex(index);
}

int pfGetHlightGStateIndex(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getGStateIndex() : -1;
}

void pfHlightColor(pfHighlight *hl, int which, float r, float g, float b)
{
    if (have(hl, __func__))
        hl->setColor(which, r, g, b);
}

void pfGetHlightColor(const pfHighlight *hl, int which, float *r, float *g, float *b)
{
    if (have(hl, __func__))
        hl->getColor(which, r, g, b);
}

void pfHlightAlpha(pfHighlight *hl, float a)
{
    if (have(hl, __func__))
        hl->setAlpha(a);
}

float pfGetHlightAlpha(const pfHighlight *hl)
{
    // 0.0 on a null highlight, the same as an alpha really set to 0.
    return have(hl, __func__) ? hl->getAlpha() : 0.0f;
}

void pfHlightNormalScale(pfHighlight *hl, float scale)
{
    if (have(hl, __func__))
        hl->setNormalScale(scale);
}

float pfGetHlightNormalScale(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getNormalScale() : 0.0f;
}

void pfHlightLineWidth(pfHighlight *hl, float width)
{
    if (have(hl, __func__))
        hl->setLineWidth(width);
}

float pfGetHlightLineWidth(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getLineWidth() : 0.0f;
}

void pfHlightPntSize(pfHighlight *hl, float size)
{
    if (have(hl, __func__))
        hl->setPntSize(size);
}

float pfGetHlightPntSize(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getPntSize() : 0.0f;
}

void pfHlightLinePat(pfHighlight *hl, int which, uint16_t pat)
{
    if (have(hl, __func__))
        hl->setLinePat(which, pat);
}

uint16_t pfGetHlightLinePat(const pfHighlight *hl, int which)
{
    return have(hl, __func__) ? hl->getLinePat(which) : 0;
}

void pfHlightFillPat(pfHighlight *hl, int which, const uint32_t *pat)
{
    if (have(hl, __func__))
        hl->setFillPat(which, pat);
}

void pfGetHlightFillPat(const pfHighlight *hl, int which, uint32_t *pat)
{
    if (have(hl, __func__))
        hl->getFillPat(which, pat);
}

void pfHlightTex(pfHighlight *hl, pfTexture *tex)
{
    if (have(hl, __func__))
        hl->setTex(tex);
}

pfTexture *pfGetHlightTex(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getTex() : nullptr;
}

void pfHlightTEnv(pfHighlight *hl, pfTexEnv *tenv)
{
    if (have(hl, __func__))
        hl->setTEnv(tenv);
}

pfTexEnv *pfGetHlightTEnv(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getTEnv() : nullptr;
}

void pfHlightTGen(pfHighlight *hl, pfTexGen *tgen)
{
    if (have(hl, __func__))
        hl->setTGen(tgen);
}

pfTexGen *pfGetHlightTGen(const pfHighlight *hl)
{
    return have(hl, __func__) ? hl->getTGen() : nullptr;
}

void pfApplyHlight(pfHighlight *hl)
{
    if (have(hl, __func__))
        hl->apply();
}

pfHighlight *pfGetCurHlight(void)
{
    // Reads the current geostate directly, without the override rules of pr_resolveOwn; null
    // before any geostate is current.
    return pfCurGState ? pfCurGState->highlight : nullptr;
}
