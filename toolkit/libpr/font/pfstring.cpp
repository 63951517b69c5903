// Text strings: layout, alignment, bound, flattening and drawing.
#include "pfstring.h"
#include "font.h"

#include "dlist.h"
#include "geoset.h"
#include "geostate.h"
#include "list.h"
#include "notify.h"
#include "prstate.h"
#include "prxform.h"
#include "texture.h"
#include "type.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Lays out a text string as a row of per-character geometry sets, taken from the font's character
// set for the chosen glyph type, and bounds, flattens and draws them. Every setter takes the
// string's lock and ends in pr_update, which rebuilds the list of character sets, recomputes one
// position per listed set (pr_updatePositions, with pr_justifyLine for each line) and then either
// flattens again or recomputes the bound. Positions lie in the x-z plane, and the optional matrix
// is applied after them: at draw time, or baked into the one merged set that pr_flatten builds.
// draw either calls pr_draw at once or records a DL_DRAWSTRING entry whose player calls pr_draw
// when the list is played.
pfType *pfString::classType;
// Shared by every string; the first constructor creates it and loads it once, and later strings
// start with the same font.
pfFont *pfString::defaultFont;

namespace {

const char *const kDefaultFontName = "Mistr";

// Uses only operator<, so two values of which neither is less, NaN included, compare as equal.
template <class T> int order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int orderPtr(const void *a, const void *b)
{
    return order(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

// Total vertices of the set as the sum of its primitive lengths; a set without a lengths array
// counts 0.
int primVerts(const pfGeoSet *g)
{
    int n = 0;
    const int *len = g->getPrimLengths();
    for (int p = 0; len && p < g->getNumPrims(); p++)
        n += len[p];
    return n;
}

// An extent of the set's bound; a set without a glyph has none.
float extent(float lo, float hi)
{
    const float e = hi - lo;
    return std::isfinite(e) && e > 0.0f ? e : 0.0f;
}

pfGeoSet *charAt(const pfList *chars, int i)
{
    return static_cast<pfGeoSet *>(chars->get(i));
}

} // namespace

// ------------------------------------------------------------ the object

void pfString::init(void)
{
    // Runs once; later calls return at once because the class type already exists.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfString", 1);
    // Registers the player that a recorded DL_DRAWSTRING entry runs, pr_caseDL_DRAWSTRING below.
    pfDispList::pr_setPlayer(DL_DRAWSTRING, pfDispList::pr_caseDL_DRAWSTRING);
}

pfString::pfString()
    : text(nullptr), strFlags(PFSTRING_FLAG_NOTEXT), align(PFSTRING_ALIGN_LEFT), glyphType(PFSTRING_GLYPHS_FLAT),
      stride(1.0f, 0.0f), strideDir(1.0f, 0.0f), font(nullptr), charSet(nullptr), chars(nullptr),
      positions(nullptr), gstate(nullptr), flatGSet(nullptr), color(1.0f, 1.0f, 1.0f, 1.0f)
{
    type = classType;
    void *arena = getArena();
    if (!defaultFont) {
        defaultFont = new (arena) pfFont;
        if (defaultFont) {
            const char *name = getenv("PFFONT");
            defaultFont->load(name ? name : kDefaultFontName);
        }
    }
    font = defaultFont;
    // Four zeroed bytes, so the string starts empty and setString can reuse this buffer for texts
    // of up to three characters.
    text = static_cast<char *>(pfMemory::calloc(4, 1, arena));
    mat.makeIdent();
    chars = new (arena) pfList(4, 4);
    // Room for four positions, zeroed; pr_updatePositions grows it when a text lists more glyphs.
    positions = static_cast<pfVec2 *>(pfMemory::calloc(4, sizeof(pfVec2), arena));
    pfMakeEmptyBox(&bbox);
    plLockInit(&lock);
}

pfString::~pfString()
{
    pfMemory::free(text);
    pfMemory::free(positions);
    if (chars)
        pfMemory::checkDelete(chars);
    if (flatGSet)
        pfMemory::checkDelete(flatGSet);
    text = nullptr;
    positions = nullptr;
    chars = nullptr;
    flatGSet = nullptr;
}

int pfString::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r)
        return r;
    const auto *s = static_cast<const pfString *>(other);
    // The text is ordered by its pointer, not by its characters, and so are the font, character
    // set, lists, state, merged set and the matrix and colour (by the address of each member).
    if ((r = orderPtr(text, s->text)) || (r = order(strFlags, s->strFlags)) || (r = order(align, s->align)) ||
        (r = order(glyphType, s->glyphType)))
        return r;
    for (int k = 0; k < 2; k++)
        if ((r = order(stride[k], s->stride[k])))
            return r;
    for (int k = 0; k < 2; k++)
        if ((r = order(strideDir[k], s->strideDir[k])))
            return r;
    if ((r = orderPtr(&mat, &s->mat)) || (r = orderPtr(font, s->font)) || (r = orderPtr(charSet, s->charSet)) ||
        (r = orderPtr(chars, s->chars)) || (r = orderPtr(positions, s->positions)) ||
        (r = orderPtr(gstate, s->gstate)) || (r = orderPtr(flatGSet, s->flatGSet)) ||
        (r = orderPtr(&color, &s->color)))
        return r;
    for (int k = 0; k < 3; k++)
        if ((r = order(bbox.min[k], s->bbox.min[k])))
            return r;
    for (int k = 0; k < 3; k++)
        if ((r = order(bbox.max[k], s->bbox.max[k])))
            return r;
    return 0;
}

int pfString::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    if (r != 2)
        return r;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfString::copy() - unimplemented");
    return 0;
}

int pfString::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    fprintf(file ? file : stderr, "%spfString: 0x%lx\n", prefix ? prefix : "",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    return 1;
}

// ------------------------------------------------------------ setters

void pfString::setString(const char *str)
{
    // Holds the lock for the whole call, including the relayout by pr_update.
    plLockHold h(lock);
    if (str) {
        const size_t need = strlen(str) + 1;
        // Grows only when the current allocation is smaller than the text plus its terminator; a
        // shorter text reuses the buffer. On a failed allocation the old text and layout stay as
        // they were.
        if (!text || pfMemory::getMallocSize(text) < need) {
            char *grown = text ? static_cast<char *>(pfMemory::realloc(text, need))
                               : static_cast<char *>(pfMemory::malloc(need, getArena()));
            if (!grown)
                return;
            text = grown;
        }
        memcpy(text, str, need);
        strFlags &= ~PFSTRING_FLAG_NOTEXT;
    } else {
        // A null string empties the text and marks NOTEXT, so pr_calcBound leaves the bound empty.
        if (text)
            text[0] = '\0';
        strFlags |= PFSTRING_FLAG_NOTEXT;
        if (chars)
            chars->reset();
    }
    pr_update();
}

void pfString::setFont(pfFont *f)
{
    if (!f)
        return;
    plLockHold h(lock);
    font = f;
    // The character set is refreshed only for a glyph type in the known range; a null font is
    // ignored entirely.
    if (glyphType >= PFSTRING_GLYPHS_FLAT && glyphType <= PFSTRING_GLYPHS_TEXTURED)
        charSet = font->getCharSet(glyphType);
    pr_update();
}

void pfString::setMode(int mode, int value)
{
    plLockHold h(lock);
    // A value out of range, or an unknown mode, changes nothing, but the layout is still rebuilt.
    if (mode == PFSTRING_ALIGN && value >= PFSTRING_ALIGN_LEFT && value <= PFSTRING_ALIGN_RIGHT) {
        align = value;
    } else if (mode == PFSTRING_GLYPHS && value >= PFSTRING_GLYPHS_FLAT && value <= PFSTRING_GLYPHS_TEXTURED) {
        glyphType = value;
        // With no font the character set becomes null, and pr_update then leaves the list and
        // positions untouched.
        charSet = font ? font->getCharSet(value) : nullptr;
    }
    pr_update();
}

int pfString::getMode(int mode) const
{
    switch (mode) {
    case PFSTRING_ALIGN: return align;
    case PFSTRING_GLYPHS: return glyphType;
    default: return -1;
    }
}

void pfString::setMat(const pfMatrix *m)
{
    plLockHold h(lock);
    if (m) {
        mat = *m;
        strFlags |= PFSTRING_FLAG_MATRIX;
    } else {
        mat.makeIdent();
        strFlags &= ~PFSTRING_FLAG_MATRIX;
    }
    pr_update();
}

void pfString::setStrideScale(float x, float y)
{
    plLockHold h(lock);
    stride.set(x, y);
    // A stride without a direction keeps the one the string had.
    pfVec2 dir(x, y);
    const float len = std::sqrt(x * x + y * y);
    if (len > 0.0f && std::isfinite(len)) {
        dir.set(x / len, y / len);
        strideDir = dir;
    }
    pr_update();
}

void pfString::getBBox(_pfBox *box)
{
    plLockHold h(lock);
    // A null box makes the call recompute the stored bound instead of copying it out.
    if (box)
        *box = bbox;
    else
        pr_calcBound();
}

// ------------------------------------------------------------ layout

void pfString::pr_update(void)
{
    if (!charSet || !chars)
        return;
    chars->reset();
    // Only characters whose index is valid and whose set exists are listed, the same test
    // pr_updatePositions uses, so position k always belongs to list entry k.
    if (text)
        for (const auto *s = reinterpret_cast<const unsigned char *>(text); *s; s++) {
            int i = charSetIndex(charSet, *s);
            if (i >= 0 && charSet->gsets[i])
                chars->add(charSet->gsets[i]);
        }
    pr_updatePositions();
    if (strFlags & PFSTRING_FLAG_FLATTENED)
        pr_flatten();
    else
        pr_calcBound();
}

void pfString::pr_updatePositions(void)
{
    if (!charSet || !chars)
        return;
    const int n = chars->getNum();
    // The capacity is read back from the allocation size, so positions survive between layouts and
    // are only grown, never shrunk.
    int room = positions ? static_cast<int>(pfMemory::getMallocSize(positions) / sizeof(pfVec2)) : 0;
    if (room < n) {
        auto *grown = positions ? static_cast<pfVec2 *>(pfMemory::realloc(positions, n * sizeof(pfVec2)))
                                : static_cast<pfVec2 *>(pfMemory::malloc(n * sizeof(pfVec2), getArena()));
        if (!grown)
            return;
        positions = grown;
        room = n;
    }
    // Glyph height (z extent) and width (x extent) of the whole character set, used for line steps
    // and the vertical stride.
    const float h = extent(charSet->bound.min[2], charSet->bound.max[2]);
    const float w = extent(charSet->bound.min[0], charSet->bound.max[0]);
    // Text runs horizontally when the stride direction leans more along x than along z; this
    // decides which coordinate a newline resets.
    const bool horizontal = std::fabs(strideDir[1]) < std::fabs(strideDir[0]);
    float px = 0.0f, pz = 0.0f;
    _pfBox line;
    pfMakeEmptyBox(&line);
    int first = 0, g = 0;
    if (text)
        for (const auto *s = reinterpret_cast<const unsigned char *>(text); *s; s++) {
            const int i = charSetIndex(charSet, *s);
            if (i >= 0) {
                if (pfGeoSet *gs = charSet->gsets[i]) {
                    // A glyph beyond a failed growth gets no position but still extends the line
                    // box and counts.
                    if (g < room)
                        positions[g].set(px, pz);
                    _pfBox box;
                    gs->getBound(&box);
                    box.min[0] += px;
                    box.max[0] += px;
                    box.min[2] += pz;
                    box.max[2] += pz;
                    pfBoxExtendByBox(&line, &box);
                    g++;
                }
                // Every known character advances the pen, even one without geometry. Example:
                // stride (1, 0), spacing (10, 0) and height 20 move px by 10 and pz by 0 per
                // character.
                px += stride[0] * charSet->spacing[i][0];
                pz += charSet->spacing[i][1] + stride[1] * h;
            } else if (*s == '\n') {
                // Example for a horizontal run with direction (1, 0) and height 20: px returns to
                // 0 and pz drops by 20, the next line down. The finished line is justified before
                // the line box is emptied.
                if (horizontal) {
                    px = 0.0f;
                    pz -= strideDir[0] * h;
                } else {
                    pz = 0.0f;
                    px -= strideDir[1] * w;
                }
                pr_justifyLine(&line, first, g < room ? g : room);
                pfMakeEmptyBox(&line);
                first = g;
            } else if (*s == '\t') {
                // A tab moves four space advances along the stride direction; with no space in the
                // set it moves nothing.
                const int sp = charSetIndex(charSet, ' ');
                if (sp >= 0) {
                    px += 4.0f * strideDir[0] * charSet->spacing[sp][0];
                    pz += 4.0f * strideDir[1] * charSet->spacing[sp][0];
                }
            }
        }
    // Justifies the last line, which no newline ends.
    pr_justifyLine(&line, first, g < room ? g : room);
}

void pfString::pr_justifyLine(const _pfBox *box, int first, int end)
{
    if (align == PFSTRING_ALIGN_LEFT || first >= end || !positions)
        return;
    const bool horizontal = std::fabs(strideDir[1]) < std::fabs(strideDir[0]);
    // Example, centred horizontal line whose box spans x from 0 to 30: ext is 30 and each position
    // of the line moves by -15; right alignment moves it by -30.
    const float ext = horizontal ? box->max[0] - box->min[0] : box->max[2] - box->min[2];
    const float shift = align == PFSTRING_ALIGN_CENTER ? -ext / 2.0f : -ext;
    for (int i = first; i < end; i++) {
        if (horizontal)
            positions[i][0] += shift;
        else
            positions[i][1] += shift;
    }
}

void pfString::pr_calcBound(void)
{
    pfMakeEmptyBox(&bbox);
    // An empty text has an empty bound, even when it was flattened earlier.
    if (strFlags & PFSTRING_FLAG_NOTEXT)
        return;
    if (strFlags & PFSTRING_FLAG_FLATTENED) {
        if (flatGSet)
            flatGSet->getBound(&bbox);
        return;
    }
    if (!chars || !positions)
        return;
    for (int i = 0; i < chars->getNum(); i++) {
        _pfBox box;
        charAt(chars, i)->getBound(&box);
        // Glyph bounds are offset by the position in x and z, matching the translation pr_draw and
        // pr_flatten apply.
        box.min[0] += positions[i][0];
        box.max[0] += positions[i][0];
        box.min[2] += positions[i][1];
        box.max[2] += positions[i][1];
        pfBoxExtendByBox(&bbox, &box);
    }
    if (strFlags & PFSTRING_FLAG_MATRIX) {
        _pfBox local = bbox;
        // The matrix is applied to the box as a whole, after the glyph boxes are merged.
        pfXformBox(&bbox, &local, mat);
    }
}

void pfString::flatten(void)
{
    plLockHold h(lock);
    pr_flatten();
}

void pfString::pr_flatten(void)
{
    // Whoever else holds the old merged set keeps it; the string forgets it
    // either way.
    if (flatGSet)
        pfMemory::checkDelete(flatGSet);
    flatGSet = nullptr;
    if (!charSet || !chars) {
        strFlags &= ~PFSTRING_FLAG_FLATTENED;
        pr_calcBound();
        return;
    }
    // Marked flattened before the arrays exist, so the flag stays set even when an allocation
    // below fails.
    strFlags |= PFSTRING_FLAG_FLATTENED;
    void *arena = getArena();
    const int n = chars->getNum();
    int nv = 0, np = 0;
    for (int i = 0; i < n; i++) {
        nv += primVerts(charAt(chars, i));
        np += charAt(chars, i)->getNumPrims();
    }
    const bool extruded = glyphType == PFSTRING_GLYPHS_EXTRUDED;
    const bool textured = glyphType == PFSTRING_GLYPHS_TEXTURED;
    auto *coords = nv > 0 ? static_cast<pfVec3 *>(pfMemory::malloc(nv * sizeof(pfVec3), arena)) : nullptr;
    auto *lengths = np > 0 ? static_cast<int32_t *>(pfMemory::malloc(np * sizeof(int32_t), arena)) : nullptr;
    // Extruded glyphs keep one normal per vertex; any other type gets a single overall normal,
    // filled in after the copy loop.
    auto *norms = static_cast<pfVec3 *>(pfMemory::malloc((extruded ? nv : 1) * sizeof(pfVec3), arena));
    auto *tex = textured && nv > 0 ? static_cast<pfVec2 *>(pfMemory::malloc(nv * sizeof(pfVec2), arena)) : nullptr;
    if (!coords || !lengths || !norms || (textured && !tex)) {
        pfMemory::free(coords);
        pfMemory::free(lengths);
        pfMemory::free(norms);
        pfMemory::free(tex);
        pr_calcBound();
        return;
    }
    const bool withMat = strFlags & PFSTRING_FLAG_MATRIX;
    int v = 0, p = 0;
    for (int i = 0; i < n; i++) {
        pfGeoSet *g = charAt(chars, i);
        pfMatrix m;
        // Each glyph is moved by its position in the x-z plane and then, when set, by the string's
        // matrix, the same order pr_draw applies.
        m.makeTrans(positions[i][0], 0.0f, positions[i][1]);
        if (withMat)
            m.postMult(mat);
        void *list;
        unsigned short *index;
        const int cnt = primVerts(g);
        g->getAttrLists(PFGS_COORD3, &list, &index);
        const auto *gc = static_cast<const pfVec3 *>(list);
        g->getAttrLists(PFGS_NORMAL3, &list, &index);
        const auto *gn = static_cast<const pfVec3 *>(list);
        g->getAttrLists(PFGS_TEXCOORD2, &list, &index);
        const auto *gt = static_cast<const pfVec2 *>(list);
        // Each copy is bounded by the totals counted above, so a set whose vertex count changed in
        // between cannot write past the arrays.
        for (int k = 0; k < cnt && v + k < nv; k++) {
            pfXformPt3(coords[v + k], gc[k], m);
            if (extruded && gn) {
                pfXformVec3(norms[v + k], gn[k], m);
                norms[v + k].normalize();
            }
            if (textured && gt)
                tex[v + k] = gt[k];
        }
        v += cnt;
        for (int k = 0; k < g->getNumPrims() && p < np; k++)
            lengths[p++] = g->getPrimLengths()[k];
    }
    if (!extruded) {
        // The flat face looks along -y, the axis the x-z layout leaves free; the matrix turns this
        // normal like the vertices.
        norms[0].set(0.0f, -1.0f, 0.0f);
        if (withMat) {
            pfVec3 d = norms[0];
            pfXformVec3(norms[0], d, mat);
            norms[0].normalize();
        }
    }
    pfGeoSet *g = new (arena) pfGeoSet;
    // Outline glyphs become line strips and every other type triangle strips; the arrays now
    // belong to the new set.
    g->setPrimType(glyphType == PFSTRING_GLYPHS_OUTLINE ? PFGS_LINESTRIPS : PFGS_TRISTRIPS);
    g->setNumPrims(np);
    g->setPrimLengths(lengths);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    g->setAttr(PFGS_NORMAL3, extruded ? PFGS_PER_VERTEX : PFGS_OVERALL, norms, nullptr);
    if (tex)
        g->setAttr(PFGS_TEXCOORD2, PFGS_PER_VERTEX, tex, nullptr);
    flatGSet = g;
    pr_calcBound();
}

// ------------------------------------------------------------ drawing

void pfString::draw(void)
{
    // While a display list is open the string is only recorded, and drawn when the list is played.
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_DRAWSTRING, this);
        return;
    }
    pr_draw();
}

void pfString::pr_draw(void)
{
    plLockHold h(lock);
    if (!charSet) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfString::draw() No valid font for pfString 0x%lx.",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
        return;
    }
    const bool flat = strFlags & PFSTRING_FLAG_FLATTENED;
    const bool textured = glyphType == PFSTRING_GLYPHS_TEXTURED;
    if (!flat) {
        // Only the unflattened path needs the matrix pushed here; a merged set already holds the
        // matrix and positions.
        pfPushMatrix();
        if (strFlags & PFSTRING_FLAG_MATRIX)
            pfMultMatrix(mat);
    }
    if (textured) {
        // Texture and transparency are set inside a pushed state, restored by pfPopState below.
        pfPushState();
        if (charSet->texture)
            charSet->texture->apply();
        pfTransparency(PFTR_ON | PFTR_NO_OCCLUDE);
    }
    // The string's own state wins over the font's.
    if (gstate)
        gstate->apply();
    else if (font && font->gstate)
        font->gstate->apply();
    glColor4fv(color.vec);
    if (flat) {
        if (flatGSet)
            flatGSet->draw();
    } else {
        float lx = 0.0f, lz = 0.0f;
        for (int i = 0; chars && positions && i < chars->getNum(); i++) {
            // Translations accumulate in the pushed matrix, so each step moves only the difference
            // from the last glyph's position.
            pfTranslate(positions[i][0] - lx, 0.0f, positions[i][1] - lz);
            lx = positions[i][0];
            lz = positions[i][1];
            charAt(chars, i)->draw();
        }
        pfPopMatrix();
    }
    if (textured)
        pfPopState();
}

int pfDispList::pr_caseDL_DRAWSTRING(DLElt *args)
{
    // A recorded entry with a null string draws nothing but still reports success.
    if (auto *s = static_cast<pfString *>(args[0].p))
        s->pr_draw();
    return 1;
}
