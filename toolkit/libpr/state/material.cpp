// Materials: setters that count their changes, recording into display
// lists, and the immediate apply that sends GL only what it lacks.
#include "prlight.h"

#include "dlist.h"
#include "notify.h"
#include "prstate.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <GL/gl.h>
#include <cstring>
#include <vector>

pfType *pfMaterial::classType;

namespace {

bool isFace(int side)
{
    return side == GL_FRONT || side == PFMTL_BACK || side == PFMTL_BOTH;
}

// The values a face of GL material holds, by bit.
enum { kAmbient, kDiffuse, kSpecular, kEmission, kShininess, kNumValues };

constexpr unsigned bit(int k)
{
    return 1u << k;
}

// The values colour material drives from the current colour in `mode`.
unsigned trackedBy(int mode)
{
    switch (mode) {
    case PFMTL_CMODE_AMBIENT: return bit(kAmbient);
    case PFMTL_CMODE_DIFFUSE: return bit(kDiffuse);
    case PFMTL_CMODE_SPECULAR: return bit(kSpecular);
    case PFMTL_CMODE_EMISSION: return bit(kEmission);
    case PFMTL_CMODE_AD: return bit(kAmbient) | bit(kDiffuse);
    default: return 0;
    }
}

// What this process last sent for one face of the GL material. Comparing
// with what GL holds, rather than with the fields of the material last
// applied, stays right when that material was edited after it was sent.
struct FaceShadow {
    const pfMaterial *mtl; // in GL in full as of (id, counter), or null
    int32_t id;            // a new material at a freed one's address has a new id
    int32_t counter;
    unsigned known;        // bits of the values GL is known to hold
    float values[kNumValues][4];

    bool holds(const pfMaterial *m) const { return mtl == m && id == m->id && counter == m->changeCount; }
    void forget()
    {
        mtl = nullptr;
        known = 0;
    }
    bool has(int k, const float *v, int n) const
    {
        return (known & bit(k)) && memcmp(values[k], v, static_cast<size_t>(n) * sizeof(float)) == 0;
    }
    void store(int k, const float *v, int n)
    {
        memcpy(values[k], v, static_cast<size_t>(n) * sizeof(float));
        known |= bit(k);
    }
};

struct StateShadow {
    const pfState *state;
    FaceShadow face[2]; // front, back
};

// Per process, like the pfStates' GL contexts. An entry left by a deleted
// pfState is harmless: a new pfState's record names no material, and a face
// without one is always sent in full.
StateShadow &shadowOf(const pfState *s)
{
    static std::vector<StateShadow> shadows;
    for (auto &e : shadows)
        if (e.state == s)
            return e;
    shadows.push_back(StateShadow{});
    shadows.back().state = s;
    return shadows.back();
}

uint16_t &inForce(pfGeoState *g, int f)
{
    return f ? g->backColorMode : g->frontColorMode;
}

// Records which colour-material mode GL applies to face f. Values driven by
// the current colour under either mode are unknown from now on, and a
// material that relied on the tracking that stops must be sent again.
void setInForce(pfGeoState *g, StateShadow &sh, int f, int mode)
{
    uint16_t &cur = inForce(g, f);
    if (cur == mode)
        return;
    FaceShadow &fs = sh.face[f];
    fs.known &= ~(trackedBy(cur) | trackedBy(mode));
    if (cur)
        fs.mtl = nullptr;
    cur = static_cast<uint16_t>(mode);
}

// GL keeps one colour-material face and mode, so setting it for some faces
// ends it for the others, unless both are named. A face not in `on` whose
// material tracks in the same mode is named too (`keep`): otherwise the
// front material and then the back one, each tracking ambient and
// diffuse, would leave the front to draw in its material's colours.
void colorMaterialFace(pfGeoState *g, StateShadow &sh, const bool on[2], GLenum face, int mode, bool keep = true)
{
    bool named[2] = {on[0], on[1]};
    const pfMaterial *record[2] = {g->frontMtl, g->backMtl};
    for (int f = 0; f < 2; f++)
        if (keep && !on[f] && mode && inForce(g, f) == mode && record[f] &&
            (f ? record[f]->backColorMode : record[f]->frontColorMode) == mode)
            named[f] = true;
    if (named[0] && named[1])
        face = GL_FRONT_AND_BACK;
    glColorMaterial(face, static_cast<GLenum>(mode));
    for (int f = 0; f < 2; f++)
        setInForce(g, sh, f, named[f] ? mode : 0);
}

// Colour material for the faces in `on`, in `mode` (0: none for them).
void applyColorMaterial(pfGeoState *g, StateShadow &sh, const bool on[2], GLenum face, int mode,
                        const pfVec4 &color, bool forcing)
{
    if (mode) {
        bool send = forcing;
        for (int f = 0; f < 2; f++)
            if (on[f] && inForce(g, f) != mode)
                send = true;
        if (send)
            colorMaterialFace(g, sh, on, face, mode);
        glColor4fv(color.vec);
        if (!g->enColorMaterial || forcing) {
            glEnable(GL_COLOR_MATERIAL);
            g->enColorMaterial = 1;
        }
    } else {
        bool mine = false;
        int other = -1;
        for (int f = 0; f < 2; f++)
            if (inForce(g, f)) {
                if (on[f])
                    mine = true;
                else
                    other = f;
            }
        if ((g->enColorMaterial && mine) || forcing) {
            if (g->enColorMaterial && other >= 0) {
                // The other face keeps tracking vertex colours.
                bool keep[2] = {other == 0, other == 1};
                colorMaterialFace(g, sh, keep, other ? GL_BACK : GL_FRONT, inForce(g, other), false);
            } else {
                glDisable(GL_COLOR_MATERIAL);
                g->enColorMaterial = 0;
                for (int f = 0; f < 2; f++)
                    if (on[f])
                        setInForce(g, sh, f, 0);
            }
        }
    }
    // Vertex colours drive what GL tracks: none of it is known.
    if (g->enColorMaterial)
        for (int f = 0; f < 2; f++)
            sh.face[f].known &= ~trackedBy(inForce(g, f));
}

// The face(s) a material occupies in the global record, or its own side.
int faceInRecord(const pfGeoState *g, const pfMaterial *m)
{
    bool front = g->frontMtl == m, back = g->backMtl == m;
    if (front && back)
        return PFMTL_BOTH;
    if (front)
        return GL_FRONT;
    if (back)
        return PFMTL_BACK;
    return m->side;
}

int modeFor(const pfMaterial *m, int face)
{
    return face == PFMTL_BACK ? m->backColorMode : m->frontColorMode;
}

int hookHasColorMode(pfMaterial *m)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return (m->flags & pfMaterial::FLAG_COLORMATERIAL) != 0;
    return modeFor(m, faceInRecord(g, m)) != 0;
}

// Sets GL colour material from a material of the global record before the
// caller enables it.
void hookColorMaterial(pfMaterial *m)
{
    pfGeoState *g = pfCurGState;
    if (!g || !pfCurState)
        return;
    int face = faceInRecord(g, m);
    int mode = modeFor(m, face);
    if (!mode)
        return;
    bool on[2] = {face != PFMTL_BACK, face != GL_FRONT};
    StateShadow &sh = shadowOf(pfCurState);
    colorMaterialFace(g, sh, on, static_cast<GLenum>(face), mode);
    glColor4fv(m->pr_colorFor(mode).vec);
    for (int f = 0; f < 2; f++)
        sh.face[f].known &= ~trackedBy(inForce(g, f));
}

void hookApplyFront(void *obj)
{
    static_cast<pfMaterial *>(obj)->pr_apply(GL_FRONT);
}

void hookApplyBack(void *obj)
{
    static_cast<pfMaterial *>(obj)->pr_apply(PFMTL_BACK);
}

} // namespace

// ----------------------------------------------------------- the object

void pfMaterial::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfMaterial", 1);
    _pfStateHook.apply[0] = hookApplyFront;
    _pfStateHook.apply[12] = hookApplyBack;
    _pfStateHook.mtlHasColorMode = hookHasColorMode;
    _pfStateHook.mtlColorMaterial = hookColorMaterial;
    pfDispList::pr_setPlayer(DL_APPLYMTL, pfDispList::pr_caseDL_APPLYMTL);
    pfDispList::pr_setPlayer(DL_APPLYFRONTMTL, pfDispList::pr_caseDL_APPLYFRONTMTL);
    pfDispList::pr_setPlayer(DL_APPLYBACKMTL, pfDispList::pr_caseDL_APPLYBACKMTL);
}

pfMaterial::pfMaterial()
    : id(_pfNewId()), changeCount(1), side(GL_FRONT), frontColorMode(PFMTL_CMODE_AD),
      backColorMode(PFMTL_CMODE_AD), alpha(1.0f), ambient(0.2f, 0.2f, 0.2f, 1.0f), diffuse(0.8f, 0.8f, 0.8f, 1.0f),
      emission(0.0f, 0.0f, 0.0f, 1.0f), specular(0.0f, 0.0f, 0.0f, 1.0f), lmColor(0.8f, 0.8f, 0.8f, 1.0f),
      shininess(0.0f), flags(0)
{
    type = classType;
    // With colour material off, a mode that tracks ambient and diffuse would
    // leave both to whatever material GL held before.
    pr_computeLMColor();
}

pfMaterial::~pfMaterial()
{
}

int pfMaterial::getGLHandle(void) const
{
    return id;
}

void pfMaterial::setSide(int s)
{
    if (!isFace(s)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMaterial::setSide() Unknown side token %d\n", s);
        return;
    }
    if (s == side)
        return;
    side = s;
    pr_computeLMColor();
    changeCount++;
}

void pfMaterial::setAlpha(float a)
{
    if (a == alpha)
        return;
    alpha = a;
    ambient[3] = diffuse[3] = emission[3] = specular[3] = a;
    // Vertex colours stand for one of the colours, alpha included.
    lmColor[3] = a;
    changeCount++;
}

void pfMaterial::setShininess(float s)
{
    if (s > 128.0f) {
        pfNotify(PFNFY_INFO, PFNFY_USAGE, "pfMaterial::setShininess() - shininess of %f too high. Using max of 128.",
                 static_cast<double>(s));
        s = 128.0f;
    }
    if (s == shininess)
        return;
    shininess = s;
    if (s != 0.0f)
        flags |= FLAG_SHINY;
    else
        flags &= ~FLAG_SHINY;
    changeCount++;
}

void pfMaterial::setColor(int which, float r, float g, float b)
{
    pfVec4 *c;
    switch (which) {
    case PFMTL_AMBIENT: c = &ambient; break;
    case PFMTL_DIFFUSE: c = &diffuse; break;
    case PFMTL_SPECULAR: c = &specular; break;
    case PFMTL_EMISSION: c = &emission; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMaterial::setColor() Unknown color token %d\n", which);
        pr_computeLMColor();
        changeCount++;
        return;
    }
    if ((*c)[0] == r && (*c)[1] == g && (*c)[2] == b)
        return;
    (*c)[0] = r;
    (*c)[1] = g;
    (*c)[2] = b;
    pr_computeLMColor();
    changeCount++;
}

void pfMaterial::getColor(int which, float *r, float *g, float *b) const
{
    const pfVec4 *c;
    switch (which) {
    case PFMTL_AMBIENT: c = &ambient; break;
    case PFMTL_DIFFUSE: c = &diffuse; break;
    case PFMTL_SPECULAR: c = &specular; break;
    case PFMTL_EMISSION: c = &emission; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMaterial::getColor() Unknown color token %d\n", which);
        return;
    }
    if (r)
        *r = (*c)[0];
    if (g)
        *g = (*c)[1];
    if (b)
        *b = (*c)[2];
}

void pfMaterial::setColorMode(int s, int mode)
{
    switch (s) {
    case PFMTL_BOTH:
        if (frontColorMode == mode && backColorMode == mode)
            return;
        frontColorMode = backColorMode = mode;
        break;
    case GL_FRONT:
        if (frontColorMode == mode)
            return;
        frontColorMode = mode;
        break;
    case PFMTL_BACK:
        if (backColorMode == mode)
            return;
        backColorMode = mode;
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMaterial::setColorMode() Unknown side token %d\n", s);
        return;
    }
    pr_computeLMColor();
    changeCount++;
}

int pfMaterial::getColorMode(int s) const
{
    if (s == GL_FRONT)
        return frontColorMode;
    if (s == PFMTL_BACK)
        return backColorMode;
    return -1;
}

const pfVec4 &pfMaterial::pr_colorFor(int mode) const
{
    switch (mode) {
    case PFMTL_CMODE_AMBIENT: return ambient;
    case PFMTL_CMODE_EMISSION: return emission;
    case PFMTL_CMODE_SPECULAR: return specular;
    default: return diffuse;
    }
}

void pfMaterial::pr_computeLMColor(void)
{
    int mode = side == PFMTL_BACK ? backColorMode : frontColorMode;
    lmColor = pr_colorFor(mode);
    if (mode)
        flags |= FLAG_COLORMATERIAL;
    else
        flags &= ~FLAG_COLORMATERIAL;
}

void pfMaterial::apply(void)
{
    pr_applySide(side);
}

void pfMaterial::pr_applySide(int s)
{
    pfDispList *dl = pfGetCurDList();
    if (!dl) {
        pr_apply(s);
        return;
    }
    if (s == GL_FRONT || s == PFMTL_BOTH)
        pr_recordElement(dl, PFSTATE_FRONTMTL, dl->shadowGState.frontMtl, this, DL_APPLYFRONTMTL);
    if (s == PFMTL_BACK || s == PFMTL_BOTH)
        pr_recordElement(dl, PFSTATE_BACKMTL, dl->shadowGState.backMtl, this, DL_APPLYBACKMTL);
}

void pfMaterial::pr_apply(int s)
{
    _pfStatsModeCall(PFSTATS_M_MATERIAL);
    pfGeoState *g = pfCurGState;
    if (!g || !pfCurState || !isFace(s))
        return;
    bool forcing = _pfStateForcing != 0;
    StateShadow &sh = shadowOf(pfCurState);
    pfMaterial *cur[2] = {g->frontMtl, g->backMtl};

    // A face is left alone when it is locked, or when GL already holds this
    // material there as it is now.
    bool on[2] = {s != PFMTL_BACK && !(g->overrideMask & PFSTATE_FRONTMTL),
                  s != GL_FRONT && !(g->overrideMask & PFSTATE_BACKMTL)};
    for (int f = 0; f < 2; f++)
        if (on[f] && !forcing && cur[f] == this && sh.face[f].holds(this))
            on[f] = false;
    if (!on[0] && !on[1])
        return;
    _pfStatsModeChange(PFSTATS_M_MATERIAL);
    if (on[0])
        pr_beginElement(PFSTATE_FRONTMTL);
    if (on[1])
        pr_beginElement(PFSTATE_BACKMTL);
    // Without a material in the record the face may hold anything.
    for (int f = 0; f < 2; f++)
        if (on[f] && (forcing || !cur[f]))
            sh.face[f].forget();

    GLenum face = on[0] && on[1] ? GL_FRONT_AND_BACK : (on[0] ? GL_FRONT : GL_BACK);
    int mode = on[0] ? frontColorMode : backColorMode;
    applyColorMaterial(g, sh, on, face, mode, pr_colorFor(mode), forcing);

    static const float kNoSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const struct {
        GLenum pname;
        int k;
        const float *v;
    } colors[] = {
        {GL_AMBIENT, kAmbient, ambient.vec},
        {GL_DIFFUSE, kDiffuse, diffuse.vec},
        {GL_SPECULAR, kSpecular, (flags & FLAG_SHINY) ? specular.vec : kNoSpecular},
        {GL_EMISSION, kEmission, emission.vec},
    };
    unsigned tracked = trackedBy(mode);
    for (const auto &c : colors) {
        if (tracked & bit(c.k))
            continue;
        bool send = false;
        for (int f = 0; f < 2; f++)
            if (on[f] && !sh.face[f].has(c.k, c.v, 4))
                send = true;
        if (!send)
            continue;
        glMaterialfv(face, c.pname, c.v);
        for (int f = 0; f < 2; f++)
            if (on[f])
                sh.face[f].store(c.k, c.v, 4);
    }
    bool sendShininess = false;
    for (int f = 0; f < 2; f++)
        if (on[f] && !sh.face[f].has(kShininess, &shininess, 1))
            sendShininess = true;
    if (sendShininess)
        glMaterialf(face, GL_SHININESS, shininess);

    for (int f = 0; f < 2; f++) {
        if (!on[f])
            continue;
        FaceShadow &fs = sh.face[f];
        fs.store(kShininess, &shininess, 1);
        fs.mtl = this;
        fs.id = id;
        fs.counter = changeCount;
    }
    if (on[0])
        g->frontMtl = this;
    if (on[1])
        g->backMtl = this;
}

int pfMaterial::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r || other == this)
        return r;
    auto *o = static_cast<const pfMaterial *>(other);
    if ((r = pr_compareValues(side, o->side)) || (r = pr_compareValues(alpha, o->alpha)) ||
        (r = pr_compareValues(frontColorMode, o->frontColorMode)) ||
        (r = pr_compareValues(backColorMode, o->backColorMode)))
        return r;
    // Every colour counts: the tracked one is the colour sent while colour
    // material is on, the others go to GL as material values.
    if ((r = pr_compareFloats(ambient.vec, o->ambient.vec, 4)) || (r = pr_compareFloats(diffuse.vec, o->diffuse.vec, 4)) ||
        (r = pr_compareFloats(emission.vec, o->emission.vec, 4)) ||
        (r = pr_compareFloats(specular.vec, o->specular.vec, 4)))
        return r;
    if ((r = pr_compareValues(shininess, o->shininess)))
        return r;
    return pr_compareValues(flags, o->flags);
}

int pfMaterial::copy(const pfMemory *src)
{
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    auto *m = static_cast<const pfMaterial *>(src);
    side = m->side;
    frontColorMode = m->frontColorMode;
    backColorMode = m->backColorMode;
    alpha = m->alpha;
    ambient = m->ambient;
    diffuse = m->diffuse;
    emission = m->emission;
    specular = m->specular;
    lmColor = m->lmColor;
    shininess = m->shininess;
    flags = m->flags;
    changeCount++;
    return 1;
}

int pfMaterial::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfMaterial", prefix, file);
}

pfMaterial *pfGetCurMtl(int side)
{
    if (side != GL_FRONT && side != PFMTL_BACK) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetCurMtl() Unknown side token %d\n", side);
        return nullptr;
    }
    pfGeoState *g = pfCurGState;
    if (!g)
        return nullptr;
    return side == GL_FRONT ? g->frontMtl : g->backMtl;
}

// ------------------------------------------------------------- players

int pfDispList::pr_caseDL_APPLYMTL(DLElt *args)
{
    auto *m = static_cast<pfMaterial *>(args[0].p);
    m->pr_apply(m->side);
    return 1;
}

int pfDispList::pr_caseDL_APPLYFRONTMTL(DLElt *args)
{
    static_cast<pfMaterial *>(args[0].p)->pr_apply(GL_FRONT);
    return 1;
}

int pfDispList::pr_caseDL_APPLYBACKMTL(DLElt *args)
{
    static_cast<pfMaterial *>(args[0].p)->pr_apply(PFMTL_BACK);
    return 1;
}

// ------------------------------------------------------ flat functions

namespace {
bool have(const pfMaterial *m, const char *fn)
{
    return pr_haveObject(m, fn, "pfMaterial");
}
} // namespace

pfMaterial *pfNewMtl(void *arena)
{
    return new (arena) pfMaterial;
}

pfType *pfGetMtlClassType(void)
{
    return pfMaterial::classType;
}

void pfMtlSide(pfMaterial *mtl, int side)
{
    if (have(mtl, __func__))
        mtl->setSide(side);
}

int pfGetMtlSide(const pfMaterial *mtl)
{
    return have(mtl, __func__) ? mtl->getSide() : -1;
}

void pfMtlAlpha(pfMaterial *mtl, float alpha)
{
    if (have(mtl, __func__))
        mtl->setAlpha(alpha);
}

float pfGetMtlAlpha(const pfMaterial *mtl)
{
    return have(mtl, __func__) ? mtl->getAlpha() : 0.0f;
}

void pfMtlShininess(pfMaterial *mtl, float shininess)
{
    if (have(mtl, __func__))
        mtl->setShininess(shininess);
}

float pfGetMtlShininess(const pfMaterial *mtl)
{
    return have(mtl, __func__) ? mtl->getShininess() : 0.0f;
}

void pfMtlColor(pfMaterial *mtl, int which, float r, float g, float b)
{
    if (have(mtl, __func__))
        mtl->setColor(which, r, g, b);
}

void pfGetMtlColor(const pfMaterial *mtl, int which, float *r, float *g, float *b)
{
    if (have(mtl, __func__))
        mtl->getColor(which, r, g, b);
}

void pfMtlColorMode(pfMaterial *mtl, int side, int mode)
{
    if (have(mtl, __func__))
        mtl->setColorMode(side, mode);
}

int pfGetMtlColorMode(const pfMaterial *mtl, int side)
{
    return have(mtl, __func__) ? mtl->getColorMode(side) : -1;
}

void pfApplyMtl(pfMaterial *mtl)
{
    if (have(mtl, __func__))
        mtl->apply();
}
