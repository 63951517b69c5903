// The font object: loading by name and building the character sets.
#include "font.h"
#include "fontconv.h"
#include "objfnt.h"

#include "filepath.h"
#include "geoset.h"
#include "geostate.h"
#include "material.h"
#include "notify.h"
#include "prlight.h"
#include "prtex.h"
#include "statetok.h"
#include "texture.h"
#include "type.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Loads a font by name and builds one character set per glyph type from whichever of its three
// files are found. Each set holds one geoset per character, all sharing the font's geostate, plus
// the characters' vertex counts and spacing. After the geosets are built, their coordinates, the
// bound and the spacing are all scaled by 1 over the larger of the x and z extents. A reload
// chains the older set behind the new one through `replaced`. The destructor walks every chain and
// frees each source font file once.
pfType *pfFont::classType;

namespace {

// The four slots in the order the destructor releases them; every slot a set can occupy is listed.
constexpr int kTypes[4] = {PFSTRING_GLYPHS_FLAT, PFSTRING_GLYPHS_OUTLINE, PFSTRING_GLYPHS_EXTRUDED,
                           PFSTRING_GLYPHS_TEXTURED};
// The alpha magnification filter of a texture font: sharpening, which
// falls back to plain linear filtering where GL has no sharpen texture.
constexpr int kAlphaSharpen = PFTEX_SHARPEN | 0x8;
// Longest name whose file names (name + ".mf") fit the search's paths.
constexpr size_t kMaxFontName = PF_MAXPATH - 3;

// Three-way comparison using only `<`: -1, 0 or 1.
template <class T> int order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Orders by address, so `compare` tells fonts apart by which sets they hold, not by the sets'
// contents.
int orderPtr(const void *a, const void *b)
{
    return order(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

void *fileOnPath(const std::string &file, bool texture, void *arena)
{
    char found[PF_MAXPATH + 1];
    if (!pfFindFile(file.c_str(), found, 4))
        return nullptr;
    return texture ? static_cast<void *>(readtexfnt(found, arena)) : static_cast<void *>(readobjfnt(found, arena));
}

// Lets go of a set and the older sets it replaced; `sources` collects the
// font files they were built from, each once.
void releaseSets(_pfCharSet *set, std::vector<std::pair<void *, bool>> &sources)
{
    // Walks from the newest set to the oldest; `replaced` is read before the set is freed.
    while (set) {
        _pfCharSet *older = set->replaced;
        for (int i = 0; i < set->nchars; i++)
            if (set->gsets && set->gsets[i])
                pfMemory::unrefDelete(set->gsets[i]);
        if (set->texture)
            pfMemory::unrefDelete(set->texture);
        // The flat and extruded sets share the mesh font as their source, so collecting each pair
        // once stops it being freed twice. The flag tells the destructor which freer applies.
        const std::pair<void *, bool> src{set->font, set->type == PFSTRING_GLYPHS_TEXTURED};
        if (src.first && std::find(sources.begin(), sources.end(), src) == sources.end())
            sources.push_back(src);
        pfMemory::free(set->gsets);
        pfMemory::free(set->vcounts);
        pfMemory::free(set->spacing);
        pfMemory::free(set);
        set = older;
    }
}

} // namespace

// Reads charmin/charmax from whichever font type the set holds. Example: charmin 32, charmax 126,
// code 65 gives 33. Null input, a code outside the range or an index of nchars or more gives -1.
int charSetIndex(const _pfCharSet *set, int code)
{
    if (!set || !set->font)
        return -1;
    int first, last;
    if (set->type == PFSTRING_GLYPHS_TEXTURED) {
        const auto *f = static_cast<const _64texfnt *>(set->font);
        first = f->charmin;
        last = f->charmax;
    } else {
        const auto *f = static_cast<const _64objfnt *>(set->font);
        first = f->charmin;
        last = f->charmax;
    }
    if (code < first || code > last || code - first >= set->nchars)
        return -1;
    return code - first;
}

// ------------------------------------------------------------ the object

void pfFont::init(void)
{
    // Repeat calls do nothing; the parent type is set up first so it exists as the parent of
    // pfFont's type.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfFont", 0);
}

pfFont::pfFont()
    : flatSet(nullptr), outlineSet(nullptr), extrudedSet(nullptr), texturedSet(nullptr), gstate(nullptr)
{
    type = classType;
    // The material is reachable only through the geostate. The font keeps one reference on the
    // geostate and drops it in the destructor.
    void *arena = getArena();
    pfMaterial *mtl = new (arena) pfMaterial;
    gstate = new (arena) pfGeoState;
    if (mtl) {
        mtl->setColor(PFMTL_DIFFUSE, 0.4f, 0.4f, 0.4f);
        mtl->setColor(PFMTL_SPECULAR, 1.0f, 1.0f, 1.0f);
        mtl->setShininess(32.0f);
    }
    if (gstate) {
        gstate->setAttr(PFSTATE_FRONTMTL, mtl);
        gstate->ref();
    }
}

pfFont::~pfFont()
{
    // The sets, their geosets and textures, and the font files they were
    // made from belong to the font; strings that still name them must be
    // gone by now.
    std::vector<std::pair<void *, bool>> sources;
    // Each slot is released and cleared; source files are only collected here, not freed.
    for (int t : kTypes) {
        releaseSets(*slotOf(t), sources);
        *slotOf(t) = nullptr;
    }
    // Font files are freed only after every set built from them is gone.
    for (const auto &s : sources) {
        if (s.second)
            _freetexfnt(static_cast<_64texfnt *>(s.first));
        else
            freeobjfnt(static_cast<_64objfnt *>(s.first));
    }
    if (gstate)
        pfMemory::unrefDelete(gstate);
    gstate = nullptr;
}

// Parent order first, then the four set pointers and the geostate by address.
int pfFont::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r)
        return r;
    const auto *f = static_cast<const pfFont *>(other);
    if ((r = orderPtr(flatSet, f->flatSet)) || (r = orderPtr(outlineSet, f->outlineSet)) ||
        (r = orderPtr(extrudedSet, f->extrudedSet)) || (r = orderPtr(texturedSet, f->texturedSet)))
        return r;
    return orderPtr(gstate, f->gstate);
}

int pfFont::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Any result of `parentCopy` other than 2 is passed back as is; on 2 the copy warns and
    // reports 0.
    if (r != 2)
        return r;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFont::copy() - unimplemented");
    return 0;
}

int pfFont::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    fprintf(file ? file : stderr, "%spfFont: 0x%lx\n", prefix ? prefix : "",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    return 1;
}

// Null for any type outside 20 to 23; callers check before dereferencing.
_pfCharSet **pfFont::slotOf(int t)
{
    switch (t) {
    case PFSTRING_GLYPHS_FLAT: return &flatSet;
    case PFSTRING_GLYPHS_OUTLINE: return &outlineSet;
    case PFSTRING_GLYPHS_EXTRUDED: return &extrudedSet;
    case PFSTRING_GLYPHS_TEXTURED: return &texturedSet;
    default: return nullptr;
    }
}

_pfCharSet *pfFont::getCharSet(int t) const
{
    // `slotOf` is non-const, but the slot is only read here.
    _pfCharSet *const *slot = const_cast<pfFont *>(this)->slotOf(t);
    return slot ? *slot : nullptr;
}

void pfFont::getBBox(int t, _pfBox *box) const
{
    // Only the four glyph types are accepted; anything else returns before touching the box.
    if (!box || t < PFSTRING_GLYPHS_FLAT || t > PFSTRING_GLYPHS_TEXTURED)
        return;
    if (const _pfCharSet *set = getCharSet(t))
        *box = set->bound;
    else
        pfMakeEmptyBox(box);
}

// ------------------------------------------------------------ loading

void pfFont::load(const char *name)
{
    if (!name)
        return;
    // Names longer than the limit are refused before any search, so name plus extension fits the
    // path buffer.
    if (strlen(name) > kMaxFontName) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLoadFont() Font name of %d characters is too long.",
                 static_cast<int>(strlen(name)));
        return;
    }
    void *arena = getArena();
    const std::string base(name);
    // Each file is looked up on its own; a missing one only drops the types that need it.
    auto *mesh = static_cast<_64objfnt *>(fileOnPath(base + ".mf", false, arena));
    auto *outline = static_cast<_64objfnt *>(fileOnPath(base + ".of", false, arena));
    auto *tex = static_cast<_64texfnt *>(fileOnPath(base + ".bw", true, arena));
    if (!mesh && !outline && !tex) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfLoadFont() Could not find %s.mf, %s.of, or %s.bw", name, name, name);
        return;
    }
    // Flat needs the mesh, outline the outline font, extruded both, textured the .bw file.
    if (mesh)
        pr_makeGSet(PFSTRING_GLYPHS_FLAT, mesh, nullptr);
    if (outline)
        pr_makeGSet(PFSTRING_GLYPHS_OUTLINE, nullptr, outline);
    if (mesh && outline)
        pr_makeGSet(PFSTRING_GLYPHS_EXTRUDED, mesh, outline);
    if (tex)
        pr_makeGSet(PFSTRING_GLYPHS_TEXTURED, tex, nullptr);
}

void pfFont::pr_makeGSet(int t, void *a, void *b)
{
    _pfCharSet **slot = slotOf(t);
    // The outline type takes its font from `b`; every other type takes it from `a`.
    void *source = t == PFSTRING_GLYPHS_OUTLINE ? b : a;
    if (!slot || !source)
        return;
    void *arena = getArena();
    // Zeroed, so `texture`, `replaced` and `scale` start null or zero.
    auto *set = static_cast<_pfCharSet *>(pfMemory::calloc(1, sizeof(_pfCharSet), arena));
    if (!set)
        return;
    set->type = t;
    set->font = source;
    const bool textured = t == PFSTRING_GLYPHS_TEXTURED;
    auto *tf = textured ? static_cast<_64texfnt *>(a) : nullptr;
    auto *mf = static_cast<_64objfnt *>(a), *of = static_cast<_64objfnt *>(b);
    const int first = textured ? tf->charmin : static_cast<_64objfnt *>(source)->charmin;
    const int n = textured ? tf->nchars : static_cast<_64objfnt *>(source)->nchars;

    if (textured) {
        set->texture = new (arena) pfTexture;
        if (set->texture) {
            const int w = tf->rasxsize;
            uint8_t *texels = tf->rasdata;
            // Texture rows are padded to whole 32-bit words; two-byte texels
            // of an odd width need a padded copy.
            if (w & 1) {
                // Row length rounded up to a multiple of 4 bytes. Example: w = 5 gives 10 bytes,
                // padded to 12, and each 10-byte row is copied into a 12-byte row.
                const size_t pitch = (2 * static_cast<size_t>(w) + 3) & ~size_t{3};
                auto *padded = static_cast<uint8_t *>(pfMemory::calloc(pitch * static_cast<size_t>(w), 1, arena));
                if (padded)
                    for (int y = 0; y < w; y++)
                        memcpy(padded + pitch * static_cast<size_t>(y), texels + 2 * static_cast<size_t>(w) * y,
                               2 * static_cast<size_t>(w));
                texels = padded;
            }
            // Square w by w image of two-byte texels.
            set->texture->setImage(reinterpret_cast<uint32_t *>(texels), 2, w, w, 1);
            set->texture->setFilter(PFTEX_MAGFILTER_ALPHA, kAlphaSharpen);
            set->texture->ref();
        }
    }

    set->nchars = n;
    set->gsets = static_cast<pfGeoSet **>(pfMemory::calloc(static_cast<size_t>(n), sizeof(pfGeoSet *), arena));
    set->vcounts = static_cast<int32_t *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(int32_t), arena));
    set->spacing = static_cast<pfVec2 *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(pfVec2), arena));
    pfMakeEmptyBox(&set->bound);
    // With `font` cleared, releasing the half-built set leaves its source file alone, since other
    // sets or a later load may still use it. The slot keeps its previous set.
    if (!set->gsets || !set->vcounts || !set->spacing) {
        std::vector<std::pair<void *, bool>> none;
        set->font = nullptr;
        releaseSets(set, none);
        return;
    }

    // A character without a glyph keeps a null geoset, a zero vertex count and a bound left
    // unchanged.
    for (int i = 0; i < n; i++) {
        const int code = first + i;
        pfGeoSet *g = nullptr;
        switch (t) {
        case PFSTRING_GLYPHS_FLAT: g = meshToGSet(mf, code); break;
        case PFSTRING_GLYPHS_OUTLINE: g = outlineToGSet(of, code); break;
        case PFSTRING_GLYPHS_EXTRUDED: g = extrudeToGSet(mf, of, code); break;
        default: g = quadToGSet(tf, code); break;
        }
        if (!g)
            continue;
        // Each stored geoset holds one reference, dropped in `releaseSets`.
        g->ref();
        g->setGState(gstate);
        set->gsets[i] = g;
        // Summing the primitive lengths gives the vertex count that limits the scaling loop below.
        int32_t sum = 0;
        for (int p = 0; p < g->getNumPrims(); p++)
            sum += g->getPrimLengths()[p];
        set->vcounts[i] = sum;
        _pfBox box;
        g->getBound(&box);
        pfBoxExtendByBox(&set->bound, &box);
    }

    // A set without a glyph has an empty bound, and one whose glyphs have
    // no extent a zero one: neither gives a scale, so they stay unscaled.
    const float ex = set->bound.max[0] - set->bound.min[0];
    const float ez = set->bound.max[2] - set->bound.min[2];
    // y does not take part. Example: x extent 4 and z extent 2 give e = 4 and scale 0.25.
    const float e = ez >= ex ? ez : ex;
    // Rejects an empty bound (negative or NaN extent), a zero one, and a tiny e whose reciprocal
    // overflows to infinity; all of these keep scale 1.
    const float scale = e > 0.0f && std::isfinite(e) && std::isfinite(1.0f / e) ? 1.0f / e : 1.0f;
    set->scale = scale;

    // Extruded sets keep their y coordinates unscaled, in the vertices and in the bound alike.
    const bool extruded = t == PFSTRING_GLYPHS_EXTRUDED;
    for (int i = 0; i < n; i++) {
        // Textured spacing has no vertical advance; object fonts scale both movex and movey.
        if (textured)
            set->spacing[i].set(tf->chars[i].movex * scale, 0.0f);
        else
            set->spacing[i].set(static_cast<_64objfnt *>(source)->chars[i].movex * scale,
                                static_cast<_64objfnt *>(source)->chars[i].movey * scale);
        pfGeoSet *g = set->gsets[i];
        if (!g)
            continue;
        void *list;
        unsigned short *index;
        g->getAttrLists(PFGS_COORD3, &list, &index);
        auto *coords = static_cast<pfVec3 *>(list);
        for (int v = 0; v < set->vcounts[i]; v++) {
            coords[v][0] *= scale;
            if (!extruded)
                coords[v][1] *= scale;
            coords[v][2] *= scale;
        }
        // The vertices were changed in place, so the geoset's bound is recomputed rather than
        // kept.
        g->setBound(nullptr, PFGS_BOUND_DYNAMIC);
    }
    // The bound takes the same scaling as the vertices, skipping y for extruded sets.
    for (int k = 0; k < 3; k++) {
        if (k == 1 && extruded)
            continue;
        set->bound.min[k] *= scale;
        set->bound.max[k] *= scale;
    }

    // A set replaced by a reload may still be named by strings laid out
    // with it; it is kept until the font goes.
    set->replaced = *slot;
    *slot = set;
}
