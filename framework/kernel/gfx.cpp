// Graphics-state sets: definition, the two halves of their application,
// copying, printing and deletion.
#include "gfx.h"

#include "channel.h"
#include "observ.h"
#include "system.h"

#include "pfpipeline.h"
#include "prlight.h"
#include "prstate.h"

#include <GL/gl.h>

namespace {
ksList *sets;
// The set the ADF paragraph being read defines.
ksGfx *defining;

// kTokGfx, the paragraph token, equals the class id. kTokCompat is accepted by setProp and changes
// nothing, but it has no entry in keywords, so an ADF line cannot reach it.
enum {
    kTokGfx = KS_GFX_CLASS,
    kTokCompat = 504 // accepted and ignored
};
// Toolkit enable tokens and override masks of the switches.
enum { kEnLighting = 2, kEnTexture = 3, kEnFog = 4, kEnWireframe = 5 };
// Each override mask is paired in updateGfx with the switch it locks, and each enable token with
// the same switch.
enum : uint32_t { kOvTexture = 0xc, kOvLighting = 0x3, kOvFog = 0x2040, kOvTransp = 0x10, kOvCullFace = 0x200 };
enum { kLODScale = 2, kLODFade = 3 };

// One ADF keyword of a gfx paragraph: its word, the property token it sets, and its argument type,
// which decides whether defineAdf reads the int or the float member of the argument.
struct Keyword {
    const char *word;
    int token;
    int type;
};
// The wireframe switch has no entry here, so only setProp or a copy can change it.
const Keyword keywords[] = {
    {"texture", KS_GFX_TEXTURE, KS_ARG_INT},     {"lighting", KS_GFX_LIGHTING, KS_ARG_INT},
    {"fog", KS_GFX_FOG, KS_ARG_INT},             {"transparency", KS_GFX_TRANSPARENCY, KS_ARG_INT},
    {"zbuffer", KS_GFX_ZBUFFER, KS_ARG_INT},     {"fade", KS_GFX_FADE, KS_ARG_INT},
    {"faderange", KS_GFX_FADE_RANGE, KS_ARG_FLOAT}, {"lodscale", KS_GFX_LOD_SCALE, KS_ARG_FLOAT},
    {"backface", KS_GFX_BACKFACE, KS_ARG_INT},   {"frontface", KS_GFX_FRONTFACE, KS_ARG_INT},
};

// Creates the registry on first use; the constructor, initClass and installAdf paths all go
// through here, while get, getNum and find read sets directly.
ksList *setList()
{
    if (!sets)
        sets = new ksList(4);
    return sets;
}

// A switch on: the scene's own state decides; off: the toolkit element is
// turned off and locked there.
void toggle(int on, int token, uint32_t mask)
{
    // On, the lock is released before the element is enabled. Off, the element is disabled before
    // the lock is set. Each change is therefore made while the element is unlocked.
    if (on) {
        pfOverride(mask, 0);
        pfEnable(token);
    } else {
        pfDisable(token);
        pfOverride(mask, 1);
    }
}
} // namespace

int ksGfx::initClass()
{
    // A failure here is reported as fatal, and the ADF keywords are registered only after the
    // registry exists.
    if (!setList())
        ksNotify(KS_NFY_FATAL, 0, "ksInitGfx: Can't create Gfx environment list");
    return installAdf();
}

ksGfx::ksGfx(const ksGfx *src) : ksCommon(KS_GFX_CLASS, src), material(nullptr)
{
    // The material is made in the shared arena before the copy, so localCopy can copy the source's
    // material into it. A null src gets the defaults instead.
    material = pfNewMtl(ksGetSharedArena());
    if (src)
        localCopy(*src);
    else
        setDefault();
    // Each set is appended to the registry, so get(i) follows the order of construction.
    if (ksList *l = setList())
        l->add(this);
    initInstance();
}

ksGfx::~ksGfx()
{
    // Walks channels backwards and clears this set wherever it is found, both as the channel's set
    // and in its pass-through record, so no channel keeps a pointer to a deleted set.
    for (int i = ksChannel::getNum() - 1; i >= 0; i--) {
        ksChannel *c = ksChannel::get(i);
        if (c->getGfx() == this)
            c->setGfx(static_cast<ksGfx *>(nullptr));
        if (ksChanPassData *rec = c->getPassData())
            if (rec->gfx == this)
                rec->gfx = nullptr;
    }
    for (int i = ksObserver::getNum() - 1; i >= 0; i--)
        ksObserver::get(i)->forgetGfx(this);
    if (sets) {
        // Keeping order on removal leaves the remaining sets at the same relative indices for
        // get(i).
        sets->setKeepOrder(1);
        sets->remove(this);
    }
    // Clearing the set being defined makes a later keyword line of its paragraph fault in
    // defineAdf instead of writing into a deleted set.
    if (defining == this)
        defining = nullptr;
    if (material)
        pfDelete(material);
    material = nullptr;
}

ksGfx *ksGfx::get(int i)
{
    return listAt<ksGfx>(sets, i);
}

int ksGfx::getNum()
{
    return listNum(sets);
}

ksGfx *ksGfx::find(const char *name)
{
    return static_cast<ksGfx *>(ksCommon::find(sets, name));
}

void ksGfx::setDefault()
{
    texture = 0;
    lighting = 1;
    fog = 1;
    wireframe = 0;
    transparency = 1;
    zbuffer = 1;
    fade = 0;
    fadeRange = 100.0f;
    lodScale = 1.0f;
    backface = 0;
    frontface = 1;
}

void ksGfx::localCopy(const ksGfx &src)
{
    // Self-copy is a no-op, so pfCopy never copies a material onto itself.
    if (&src == this)
        return;
    // The material is copied only when both sets have one; the switches are copied either way.
    if (material && src.material)
        pfCopy(material, src.material);
    texture = src.texture;
    lighting = src.lighting;
    fog = src.fog;
    wireframe = src.wireframe;
    transparency = src.transparency;
    zbuffer = src.zbuffer;
    fade = src.fade;
    fadeRange = src.fadeRange;
    lodScale = src.lodScale;
    backface = src.backface;
    frontface = src.frontface;
}

ksGfx &ksGfx::operator=(const ksGfx &src)
{
    if (&src == this)
        return *this;
    // The ksCommon part is assigned first, then the drawing switches and the material.
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

ksCommon &ksGfx::operator=(const ksCommon &src)
{
    // Assigning from another class warns and leaves this set unchanged.
    if (src.getId() != KS_GFX_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return ksGfx::operator=(static_cast<const ksGfx &>(src));
}

int ksGfx::setProp(int token, float value)
{
    // Integer switches take the value rounded by _ksPropInt, while fadeRange and lodScale keep the
    // raw float. An unknown token warns and returns -1.
    const int v = _ksPropInt(value);
    switch (token) {
    case KS_GFX_TEXTURE: texture = v; break;
    case KS_GFX_LIGHTING: lighting = v; break;
    case KS_GFX_ZBUFFER: zbuffer = v; break;
    case KS_GFX_FOG: fog = v; break;
    case KS_GFX_TRANSPARENCY: transparency = v; break;
    case KS_GFX_WIREFRAME: wireframe = v; break;
    case KS_GFX_FADE: fade = v; break;
    case KS_GFX_FADE_RANGE: fadeRange = value; break;
    case KS_GFX_LOD_SCALE: lodScale = value; break;
    case KS_GFX_BACKFACE: backface = v; break;
    case KS_GFX_FRONTFACE: frontface = v; break;
    case kTokCompat: break;
    default: ksNotify(KS_NFY_WARN, 0, "ksGfxProp: Unknown property: %d", token); return -1;
    }
    return 0;
}

float ksGfx::getProp(int token)
{
    switch (token) {
    case KS_GFX_TEXTURE: return static_cast<float>(texture);
    case KS_GFX_LIGHTING: return static_cast<float>(lighting);
    case KS_GFX_ZBUFFER: return static_cast<float>(zbuffer);
    case KS_GFX_FOG: return static_cast<float>(fog);
    case KS_GFX_TRANSPARENCY: return static_cast<float>(transparency);
    case KS_GFX_WIREFRAME: return static_cast<float>(wireframe);
    case KS_GFX_FADE: return static_cast<float>(fade);
    case KS_GFX_FADE_RANGE: return fadeRange;
    case KS_GFX_LOD_SCALE: return lodScale;
    case KS_GFX_BACKFACE: return static_cast<float>(backface);
    case KS_GFX_FRONTFACE: return static_cast<float>(frontface);
    // An unknown token gives KS_NO_VALUE after a warning.
    default: ksNotify(KS_NFY_WARN, 0, "ksGetGfxProp: Unknown Property: %d", token); return KS_NO_VALUE;
    }
}

void ksGfx::updateGfx(ksChannel *chan, int mode)
{
    if (!chan)
        return;
    // Any non-zero mode touches only the toolkit channel's level of detail. With fade off, the
    // fade attribute is 0 whatever fadeRange holds; for example fade 0 with fadeRange 100 sends 0.
    if (mode != 0) {
        if (pfChannel *pf = chan->getPf()) {
            pfChanLODAttr(pf, kLODFade, fade ? fadeRange : 0.0f);
            pfChanLODAttr(pf, kLODScale, lodScale);
        }
        return;
    }
    // The material is applied before the switches.
    if (material)
        pfApplyMtl(material);
    toggle(texture, kEnTexture, kOvTexture);
    toggle(lighting, kEnLighting, kOvLighting);
    toggle(fog, kEnFog, kOvFog);
    if (wireframe)
        pfEnable(kEnWireframe);
    else
        pfDisable(kEnWireframe);
    // Transparency on only releases the lock and leaves the scene in charge; off forces it off and
    // locks it.
    if (transparency) {
        pfOverride(kOvTransp, 0);
    } else {
        pfTransparency(PFTR_OFF);
        pfOverride(kOvTransp, 1);
    }
    // Depth testing goes straight to OpenGL and has no override lock.
    if (zbuffer)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    // With both faces shown, culling is turned off and locked. Otherwise it is unlocked and set:
    // front only culls back faces, back only culls front faces, and neither culls both.
    if (frontface && backface) {
        pfCullFace(0);
        pfOverride(kOvCullFace, 1);
        return;
    }
    pfOverride(kOvCullFace, 0);
    pfCullFace(frontface ? GL_BACK : backface ? GL_FRONT : GL_FRONT_AND_BACK);
}

void ksGfx::printBody()
{
    ksCommon::printBody();
    printf("\tTexture Enable     : %d\n", texture);
    printf("\tLighting Enable    : %d\n", lighting);
    printf("\tFog Enable         : %d\n", fog);
    printf("\tWire Frame Enable  : %d\n", wireframe);
    printf("\tTransparency Enable: %d\n", transparency);
    printf("\tZ Buffer Enable    : %d\n", zbuffer);
    printf("\tFade LOD Enable    : %d\n", fade);
    printf("\tFade Range         : %4.2f\n", static_cast<double>(fadeRange));
    printf("\tLOD Scale          : %4.2f\n", static_cast<double>(lodScale));
    printf("\tBackFace Display   : %d\n", backface);
    printf("\tFrontFace Display  : %d\n", frontface);
}

// ------------------------------------------------------------------ ADF

int ksGfx::installAdf()
{
    // Registration happens once. If "texture" is already a keyword of "gfx", nothing is added and
    // 0 is returned. Otherwise r ends up holding only the last keyword's result.
    if (_ksGetScanKeywordClass("gfx", "texture"))
        return 0;
    int r = ksAddScanClass("gfx", kTokGfx, defineAdf, 1, KS_ARG_STRING);
    for (const Keyword &k : keywords)
        r = ksAddScanKeyword("gfx", k.token, k.word, defineAdf, 1, k.type);
    return r;
}

int ksGfx::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // A paragraph line makes a new set, which becomes the target of the following keyword lines;
    // it is named by its first argument when one is given.
    if (token == kTokGfx) {
        ksGfx *g = ksNewGfx();
        if (!g) {
            _ksAdfFault("ksDefineGfx: Can't make gfx");
            return -2;
        }
        defining = g;
        if (argc >= 1 && args[0].s)
            g->setName(args[0].s);
        return 0;
    }
    ksGfx *g = defining;
    if (!g) {
        _ksAdfFault("ksDefineGfx: no gfx is being defined [%d]", token);
        return -1;
    }
    for (const Keyword &k : keywords)
        if (k.token == token) {
            // A keyword line with no argument is accepted and changes nothing.
            if (argc >= 1)
                g->setProp(token, k.type == KS_ARG_FLOAT ? args[0].f : static_cast<float>(args[0].i));
            return 0;
        }
    // A token registered for the class but missing from keywords ends here.
    _ksAdfFault("ksDefineGfx: Internal definition error [%d]", token);
    return -1;
}

// ----------------------------------------------------------------- flat

ksGfx *ksNewGfx(void)
{
    return new ksGfx(nullptr);
}

ksGfx *ksNewGfxCopy(ksGfx *src)
{
    return new ksGfx(src);
}

ksGfx *ksGetGfx(int i)
{
    return ksGfx::get(i);
}

int ksGetNumGfx(void)
{
    return ksGfx::getNum();
}

ksGfx *ksFindGfx(const char *name)
{
    return ksGfx::find(name);
}
