// Environments: sky and visibility colours, lights, a fog per channel and
// the effects, dimmed by the time of day; applied per channel in the
// application and drawing processes; the "env" paragraph.
#include "ksenv.h"

#include "cloud.h"
#include "envfx.h"

#include "CStrList.h"
#include "channel.h"
#include "kshooks.h"
#include "observ.h"

#include "dlist.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {
// Every environment made by the constructor adds itself here and the destructor takes it out;
// initClass creates the list once, and find, get and getNum search it.
ksList *envs;
// Class stage: 0 before initClass, 1 after it, 2 after a configureAll pass with no failure. The
// constructor only warns at 0. configureAll runs only at exactly 1, so a later call after a full
// pass only warns.
int classState;
// Each call through a member of this set checks that member first. With no hooks installed, fxType
// gives 0 for every effect and the effect calls are skipped.
ksEnvfxHooks fxHooks;

// The paragraph being read and its ramp counter.
ksEnv *defining;
// Index of the next rampval pair in the current paragraph; each "env" keyword sets it back to 0.
int rampCounter;

// The order matters: defineAdf indexes its argument-count table by these values, from kTokClass
// (0) to kTokTod (11).
enum {
    kTokClass = 0,
    kTokState,
    kTokLightSrc,
    kTokSkyColor,
    kTokFogState,
    kTokRampVal,
    kTokVisColor,
    kTokVisRng,
    kTokVisType,
    kTokVisFunc,
    kTokEnvfxName,
    kTokTod
};

// Degrees per radian; setTOD uses it to turn asin(t) into an elevation in degrees.
constexpr float kRadToDeg = 57.29578f;

// Channels whose surplus lights were reported (drawing process).
std::vector<const ksChannel *> lightsReported;

// Every list in this file is made here with order keeping set. chans and chanFogs are read as a
// pair by index, so their entries must line up.
ksList *newList(int capacity)
{
    ksList *l = new ksList(capacity);
    if (l)
        l->setKeepOrder(1);
    return l;
}

// Scales only red, green and blue by t and copies alpha, so dst may be base itself. For example,
// base {0.45, 0.78, 1.0, 1} with t = 0.5 gives {0.225, 0.39, 0.5, 1}.
void scaled(float dst[4], const float base[4], float t)
{
    for (int i = 0; i < 3; i++)
        dst[i] = base[i] * t;
    dst[3] = base[3];
}

// Gives 0 when fx is null or no type hook is set, so every type test in this file then fails.
int fxType(ksCommon *fx)
{
    return fxHooks.type && fx ? fxHooks.type(fx) : 0;
}

// Height above mean sea level of a database position: z without an earth
// model.
float mslHeight(double x, double y, double z)
{
    // Both the earth model and its mslOfXYZ hook are needed; if either is missing the raw z is
    // returned.
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    return static_cast<float>(dbm && l.mslOfXYZ ? l.mslOfXYZ(dbm, x, y, z) : z);
}

// Downcasts only when the class id says envfx, and gives null otherwise; the envfx hooks in
// _ksRegisterEnv use it.
ksEnvfx *asEnvfx(ksCommon *fx)
{
    return fx && fx->getId() == KS_ENVFX_CLASS ? static_cast<ksEnvfx *>(fx) : nullptr;
}

// Gives 0 when there is no earth model. setTOD uses this value to choose how sun and moon lights
// are set.
int earthShape()
{
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    return dbm ? _ksPropInt(dbm->getProp(KS_DBM_SHAPE)) : 0;
}

// The kernel's view of environments.
void addChanHook(ksCommon *e, ksChannel *c)
{
    // These adapters give the kernel's hook signatures to ksEnv methods. Each one static_casts e,
    // so each must be called only with an environment.
    static_cast<ksEnv *>(e)->add(c);
}
void remChanHook(ksCommon *e, ksChannel *c)
{
    static_cast<ksEnv *>(e)->remove(c);
}
void appUpdateHook(ksCommon *e, ksChannel *c, ksObserver *o)
{
    static_cast<ksEnv *>(e)->appUpdate(c, o);
}
void drawUpdateHook(ksCommon *e, ksChannel *c)
{
    static_cast<ksEnv *>(e)->drawUpdate(c);
}
void resetTODHook(ksCommon *e)
{
    auto *env = static_cast<ksEnv *>(e);
    // Setting the same value again recomputes the current colours from the base colours and
    // rescales the effects and the sun and moon lights.
    env->setTOD(env->getTOD());
}
ksCommon *getFogHook(ksCommon *e)
{
    return static_cast<ksEnv *>(e)->getFog();
}
void getColorHook(ksCommon *e, int which, float rgba[4])
{
    // Nothing sets an environment colour's alpha: it stays 1.
    static_cast<ksEnv *>(e)->getColor(which, rgba);
    rgba[3] = 1.0f;
}
} // namespace

void _ksEnvfxHooks(const ksEnvfxHooks *hooks)
{
    // A null argument installs an empty set, which turns off every effect call.
    fxHooks = hooks ? *hooks : ksEnvfxHooks{};
}

const ksEnvfxHooks &_ksGetEnvfxHooks(void)
{
    return fxHooks;
}

// The list is created on the first call and reused after that. classState becomes 1 even when
// installing the paragraph keywords fails; that error code is still returned.
int ksEnv::initClass()
{
    if (!envs)
        envs = newList(4);
    if (!envs) {
        ksNotify(KS_NFY_FATAL, 0, "ksInitEnv: Can't create environment list");
        return -1;
    }
    int r = installAdf();
    classState = 1;
    return r;
}

int ksEnv::configureAll()
{
    // Refuses to run before initClass, and also after a full pass, since the stage is then 2.
    if (classState != 1) {
        ksNotify(KS_NFY_WARN, 0, "ksConfigEnv: environment descriptors not initialized");
        return 0;
    }
    // Stops at the first environment whose configure fails. The stage stays 1, so a later call can
    // retry from the start.
    for (int i = 0; i < getNum(); i++)
        if (int r = get(i)->configure())
            return r;
    classState = 2;
    return 0;
}

ksEnv *ksEnv::find(const char *name)
{
    return static_cast<ksEnv *>(ksCommon::find(envs, name));
}

ksEnv *ksEnv::get(int i)
{
    return listAt<ksEnv>(envs, i);
}

int ksEnv::getNum()
{
    return listNum(envs);
}

// Defaults: time of day 1 (full brightness), visibility 1 to 20000, and the same colour for sky
// and visibility, both current and base. Every other owned list starts empty.
ksEnv::ksEnv(const ksEnv *src)
    : ksCommon(KS_ENV_CLASS, src), chans(newList(4)), attached(newList(4)), chanFogs(newList(4)),
      fog(new ksFog(nullptr)), tod(1.0f), lightNames(new ksStrList(4)), lights(newList(4)), nearVis(1.0f),
      farVis(20000.0f), visColor{0.45f, 0.78f, 1.0f, 1.0f}, baseVisColor{0.45f, 0.78f, 1.0f, 1.0f},
      fxNames(new ksStrList(4)), effects(newList(4)), clouds(newList(4)), storms(newList(4)), groundFog(nullptr),
      skyColor{0.45f, 0.78f, 1.0f, 1.0f}, baseSkyColor{0.45f, 0.78f, 1.0f, 1.0f}, defaultLight(nullptr),
      resolvedLights(newList(4)), resolvedFx(newList(4))
{
    // An environment made before initClass is still built, but its constructor cannot add it to
    // the list, which does not exist yet.
    if (classState == 0)
        ksNotify(KS_NFY_WARN, 0, "ksNewEnv: environment not initialized");
    // A copy takes the source's names, lights, effects, fog settings and colours. It starts with
    // no channels, no per-channel fogs and nothing marked as resolved.
    if (src) {
        localCopy(*src);
    } else if (fog) {
        // The template fog. add copies it into each channel's own fog, so changes made here reach
        // only channels added later.
        fog->setName("envfog");
        fog->setProp(KSFOG_TYPE, 1.0f);
        fog->setProp(KSFOG_FUNCTION, 2.0f);
        fog->setProp(KSFOG_NEAR, nearVis);
        fog->setProp(KSFOG_FAR, farVis);
        fog->setColor(visColor);
    }
    if (envs)
        envs->add(this);
    initInstance();
}

// The channel and observer code are told first, while this object is still whole. Only the
// per-channel fogs made in add are deleted; the objects held in the other lists are not deleted
// here.
ksEnv::~ksEnv()
{
    ksChannel::handleDelete(this);
    ksObserver::handleDeleteEnv(this);
    if (chanFogs)
        for (int i = 0; i < chanFogs->getNum(); i++)
            if (auto *f = static_cast<ksFog *>((*chanFogs)[i]))
                ksDelete(f);
    for (ksList *l : {chans, attached, chanFogs, lights, effects, clouds, storms, resolvedLights, resolvedFx})
        delete l;
    for (ksStrList *l : {lightNames, fxNames})
        delete l;
    if (envs)
        envs->remove(this);
}

// The name lists are copied string by string. The object lists are assigned, so the copy points to
// the same lights and effects as the source.
void ksEnv::localCopy(const ksEnv &src)
{
    lightNames->reset();
    for (int i = 0; i < src.lightNames->getNum(); i++)
        lightNames->add(src.lightNames->get(i));
    fxNames->reset();
    for (int i = 0; i < src.fxNames->getNum(); i++)
        fxNames->add(src.fxNames->get(i));
    *lights = *src.lights;
    *effects = *src.effects;
    *clouds = *src.clouds;
    *storms = *src.storms;
    groundFog = src.groundFog;
    defaultLight = src.defaultLight;
    // The fog settings are copied into this environment's own template fog, so the two fog objects
    // stay separate.
    if (fog && src.fog)
        *fog = *src.fog;
    tod = src.tod;
    nearVis = src.nearVis;
    farVis = src.farVis;
    for (int i = 0; i < 4; i++) {
        skyColor[i] = src.skyColor[i];
        baseSkyColor[i] = src.baseSkyColor[i];
        visColor[i] = src.visColor[i];
        baseVisColor[i] = src.baseVisColor[i];
    }
}

ksEnv &ksEnv::operator=(const ksEnv &src)
{
    if (&src == this)
        return *this;
    // The base part is assigned first, then the environment fields.
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

ksCommon &ksEnv::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // Any other class is refused with a warning and this object stays unchanged.
    if (src.getId() != KS_ENV_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return *this = static_cast<const ksEnv &>(src);
}

// Near and far go into this environment and into the template fog; appUpdate writes them into each
// channel fog on every frame. Fog type and function go only into the template, so channels that
// are already attached keep their old values.
int ksEnv::setProp(int token, float value)
{
    switch (token) {
    case KSENV_STATE: setEnabled(value != 0.0f ? 1 : 0); return 0;
    case KSENV_TOD: setTOD(value); return 0;
    case KSENV_NEAR:
        nearVis = value;
        if (fog)
            fog->setProp(KSFOG_NEAR, value);
        return 0;
    case KSENV_FAR:
        farVis = value;
        if (fog)
            fog->setProp(KSFOG_FAR, value);
        return 0;
    case KSENV_FOG_TYPE:
        if (fog)
            fog->setProp(KSFOG_TYPE, value);
        return 0;
    case KSENV_FOG_FUNCTION:
        if (fog)
            fog->setProp(KSFOG_FUNCTION, value);
        return 0;
    // -3 marks an unknown token.
    default: ksNotify(KS_NFY_NOTE, 0, "ksEnvProp: Unknown property: %d", token); return -3;
    }
}

float ksEnv::getProp(int token)
{
    switch (token) {
    case KSENV_STATE: return getEnabled() ? 1.0f : 0.0f;
    case KSENV_TOD: return tod;
    case KSENV_NEAR: return nearVis;
    case KSENV_FAR: return farVis;
    // KS_NO_VALUE is returned when fog settings are asked for and there is no template fog.
    case KSENV_FOG_TYPE: return fog ? fog->getProp(KSFOG_TYPE) : KS_NO_VALUE;
    case KSENV_FOG_FUNCTION: return fog ? fog->getProp(KSFOG_FUNCTION) : KS_NO_VALUE;
    default: ksNotify(KS_NFY_NOTE, 0, "ksGetEnvProp: Unknown property: %d", token); return KS_NO_VALUE;
    }
}

int ksEnv::configure()
{
    // A second configuration takes out what the first resolved, so nothing
    // is listed twice; lights and effects added by hand stay.
    for (int i = 0; i < resolvedLights->getNum(); i++)
        lights->remove((*resolvedLights)[i]);
    for (int i = 0; i < resolvedFx->getNum(); i++)
        remEnvfx(static_cast<ksCommon *>((*resolvedFx)[i]));
    resolvedLights->reset();
    resolvedFx->reset();
    // With no "lightsrc" names, the default light is listed again if one exists (made earlier, or
    // shared by a copy). Otherwise makeDefaultLight makes one and lists it.
    if (lightNames->getNum() == 0) {
        ksNotify(KS_NFY_INFO, 0, "ksConfigEnv: No light model defined for env: \"%s\"", getName());
        ksNotify(KS_NFY_INFO, 0, "\tUsing default lighting.");
        if (defaultLight)
            lights->add(defaultLight);
        else
            makeDefaultLight();
        // Recording it as resolved lets the next configure take it back out instead of listing it
        // twice.
        resolvedLights->add(defaultLight);
    } else {
        for (int i = 0; i < lightNames->getNum(); i++) {
            // A name with no matching light is reported and skipped; configure does not fail for
            // it.
            ksLight *l = ksLight::find(lightNames->get(i));
            if (!l) {
                ksNotify(KS_NFY_INFO, 0, "ksConfigEnv: Can't find light source descriptor \"%s\" for Env \"%s\"",
                         lightNames->get(i), getName());
                continue;
            }
            ksNotify(KS_NFY_INFO, 0, "Adding \"%s\" light source descriptor to environment", l->getName());
            lights->add(l);
            resolvedLights->add(l);
        }
    }
    if (fxNames->getNum() == 0) {
        ksNotify(KS_NFY_INFO, 0, "ksConfigEnv: No environment effect defined for env: \"%s\"", getName());
    } else {
        for (int i = 0; i < fxNames->getNum(); i++) {
            // Without a find hook every effect name stays unresolved.
            ksCommon *fx = fxHooks.find ? fxHooks.find(fxNames->get(i)) : nullptr;
            if (!fx) {
                ksNotify(KS_NFY_INFO, 0, "ksConfigEnv: Can't find env fx descriptor \"%s\" for Env \"%s\"",
                         fxNames->get(i), getName());
                continue;
            }
            ksNotify(KS_NFY_INFO, 0, "Adding \"%s\" envfx descriptor to environment", fx->getName());
            // addEnvfx also sorts the effect into clouds, storms or the ground fog slot by its
            // type.
            addEnvfx(fx);
            resolvedFx->add(fx);
        }
    }
    // Lights and effects are in place now, so the time of day is applied to them. This is also
    // where a "tod" value read from the paragraph gets clamped.
    setTOD(tod);
    ksNotify(KS_NFY_INFO, 0, "Configuring environment \"%s\" ", getName());
    return 0;
}

// Type 3, one-sided, grey ambient 0.4 and white diffuse. It is remembered in defaultLight so that
// a later configure reuses it instead of making another.
void ksEnv::makeDefaultLight()
{
    ksLight *l = ksNewLight();
    if (!l)
        return;
    l->setName("_lghtdefault");
    l->setProp(KSLIGHT_TYPE, 3.0f);
    l->setProp(KSLIGHT_TWOSIDE, 0.0f);
    l->setColor(KSLIGHT_AMBIENT, 0.4f, 0.4f, 0.4f);
    l->setColor(KSLIGHT_DIFFUSE, 1.0f, 1.0f, 1.0f);
    lights->add(l);
    defaultLight = l;
}

// On the first add the channel gets a slot in chans and a fog at the same index in chanFogs. A
// null is stored if allocation failed, so the indices stay paired. The new fog copies the
// template, takes the environment's name and is bound to the channel.
int ksEnv::add(ksChannel *chan)
{
    const int at = chans->getIndex(chan);
    if (at < 0) {
        chans->add(chan);
        ksFog *f = new ksFog(nullptr);
        if (f) {
            if (fog)
                *f = *fog;
            f->setName(getName());
            f->setChan(chan, 10);
        }
        chanFogs->add(f);
        // Every cloud's display list state is set again over all known channels, using the cloud's
        // own enabled flag.
        for (int i = 0; i < clouds->getNum(); i++)
            if (fxHooks.setDListState)
                fxHooks.setDListState(static_cast<ksCommon *>((*clouds)[i]), chans,
                                      static_cast<ksCommon *>((*clouds)[i])->getEnabled());
    } else {
        // A channel seen before keeps its slot; its fog is bound again and only that channel's
        // cloud state is set.
        if (auto *f = static_cast<ksFog *>((*chanFogs)[at]))
            f->setChan(chan, 10);
        for (int i = 0; i < clouds->getNum(); i++)
            if (fxHooks.setChanDListState)
                fxHooks.setChanDListState(static_cast<ksCommon *>((*clouds)[i]), chan,
                                          static_cast<ksCommon *>((*clouds)[i])->getEnabled());
    }
    // attached gets an entry on every call, including repeats; getNumAttached counts these
    // entries.
    attached->add(chan);
    return 0;
}

int ksEnv::remove(ksChannel *chan)
{
    // chans and chanFogs keep their entries, so a later add finds the same slot and fog. The fog
    // is only unbound from the channel here.
    attached->remove(chan);
    const int at = chans->getIndex(chan);
    if (at >= 0)
        if (auto *f = static_cast<ksFog *>((*chanFogs)[at]))
            f->setChan(nullptr, 0);
    // The clouds' display lists are turned off for this channel only.
    for (int i = 0; i < clouds->getNum(); i++)
        if (fxHooks.setChanDListState)
            fxHooks.setChanDListState(static_cast<ksCommon *>((*clouds)[i]), chan, 0);
    return 0;
}

// Counts how many times chan appears in attached, which may be more than once.
int ksEnv::getNumAttached(const ksChannel *chan) const
{
    int n = 0;
    for (int i = 0; i < attached->getNum(); i++)
        n += (*attached)[i] == chan;
    return n;
}

// Gives null for a channel that was never added.
ksFog *ksEnv::getChanFog(const ksChannel *chan) const
{
    const int at = chans->getIndex(chan);
    return at >= 0 ? static_cast<ksFog *>((*chanFogs)[at]) : nullptr;
}

// Without an observer, the channel fog keeps the plain visibility that appUpdate set. The order
// matters: storms blend toward the visColor left by the ground fog, and clouds run last.
void ksEnv::updateEnvfxs(ksChannel *chan, ksObserver *obs, ksFog *chanFog)
{
    if (!obs)
        return;
    ksPosition eye;
    obs->getPos(&eye);
    updateGFog(&eye, chanFog);
    updateStorms(chan, &eye, chanFog);
    updateClouds(chan, obs, chanFog);
}

void ksEnv::updateGFog(ksPosition *eye, ksFog *chanFog)
{
    // The groundFog slot is used only while its type is still ground fog.
    auto *gf = static_cast<ksEnvfx *>(fxType(groundFog) == KSENVFX_GROUNDFOG ? groundFog : nullptr);
    if (!gf || !gf->getEnabled() || !chanFog || !eye)
        return;
    // The band runs from bottom = top·(1 − trans) up to top. For example, top 1000 and trans 0.2
    // give bottom 800.
    const float top = gf->getElevation();
    const float bottom = top - gf->getTrans() * top;
    double x, y, z;
    eye->get(&x, &y, &z);
    const float h = mslHeight(x, y, z);
    const float v = gf->getVisRange();
    float c[3];
    gf->getColor(c);
    // An empty band puts an eye on its edge outside: 0 / 0 has no answer.
    if (h > top || (h >= bottom && !(top > bottom))) {
        chanFog->setProp(KSFOG_FAR, farVis);
        chanFog->setProp(KSFOG_NEAR, nearVis);
        chanFog->setColor(visColor);
        return;
    }
    float rgb[3];
    // Below the band the eye gets the fog's full range and colour. Inside it, u goes from 0 at the
    // bottom to 1 at the top. For example, h 900 in the band 800 to 1000 gives u 0.5; with v 500
    // and farVis 20000, far becomes 10250 and the colour lies halfway between the fog colour and
    // visColor.
    if (h < bottom) {
        chanFog->setProp(KSFOG_FAR, v);
        for (int i = 0; i < 3; i++)
            rgb[i] = c[i];
    } else {
        const float u = (h - bottom) / (top - bottom);
        chanFog->setProp(KSFOG_FAR, v + u * (farVis - v));
        for (int i = 0; i < 3; i++)
            rgb[i] = visColor[i] + (1.0f - u) * (c[i] - visColor[i]);
    }
    // Near is fixed at 10 while the eye is in or under the band.
    chanFog->setProp(KSFOG_NEAR, 10.0f);
    chanFog->setColor(rgb);
    // visColor keeps the fogged colour so the storm blending starts from it. The next appUpdate or
    // setTOD rebuilds it from the base colour, so the change does not build up from frame to
    // frame.
    for (int i = 0; i < 3; i++)
        visColor[i] = rgb[i];
}

void ksEnv::updateStorms(ksChannel *chan, ksPosition *eye, ksFog *chanFog)
{
    if (!eye || !chanFog)
        return;
    // Only enabled storms of storm type that have a player are used.
    for (int i = 0; i < storms->getNum(); i++) {
        auto *st = static_cast<ksEnvfx *>((*storms)[i]);
        if (!st || fxType(st) != KSENVFX_STORM || !st->getEnabled() || !st->getPlyr())
            continue;
        float ex, ey, ez, eh, ep, er;
        eye->get(&ex, &ey, &ez, &eh, &ep, &er);
        float px, py, pz, ph, pp, pr;
        st->getPlyr()->getPos(&px, &py, &pz, &ph, &pp, &pr);
        // The storm travels with its player; this is what moves it (once
        // per channel, to the same place).
        st->setPos(px, py, pz, ph, pp, pr);
        // Distance is measured horizontally (x and y only), so height does not affect storms.
        const float d = std::sqrt((ex - px) * (ex - px) + (ey - py) * (ey - py));
        const float size = st->getRadius();
        // Full storm visibility lies inside inner = (1 − trans)·radius, and the ring out to radius
        // blends it away. For example, radius 1000 and trans 0.5 give inner 500; d 750 gives u
        // 0.5, so far = v + 0.5·(farVis − v).
        const float inner = (1.0f - st->getTrans()) * size;
        const float v = st->getVisRange();
        float c[3];
        st->getColor(c);
        // Eyes outside the radius are skipped. So is an eye at the edge of an empty ring, where
        // dividing by size − inner would be 0 / 0.
        if (d > size || (d >= inner && !(size > inner)))
            continue;
        float u = 0.0f;
        float far = v;
        float rgb[3] = {c[0], c[1], c[2]};
        if (d >= inner) {
            u = (d - inner) / (size - inner);
            far = v + u * (farVis - v);
            for (int k = 0; k < 3; k++)
                rgb[k] = c[k] + u * (visColor[k] - c[k]);
        }
        chanFog->setProp(KSFOG_FAR, far);
        chanFog->setColor(rgb);
        // This channel's cloud fogs get the same far value, with a colour blended from the storm
        // colour toward the cloud's colour by the same u.
        for (int k = 0; k < clouds->getNum(); k++) {
            auto *cl = static_cast<ksEnvfx *>((*clouds)[k]);
            ksFog *cf = cl && fxType(cl) == KSENVFX_CLOUD ? cl->getCloudFog(chan) : nullptr;
            if (!cf)
                continue;
            float kc[3];
            cl->getColor(kc);
            float crgb[3];
            for (int j = 0; j < 3; j++)
                crgb[j] = c[j] + u * (kc[j] - c[j]);
            cf->setProp(KSFOG_FAR, far);
            cf->setColor(crgb);
        }
        // Each storm in range writes visColor, so a later storm in the list blends toward the
        // result of the earlier ones.
        for (int k = 0; k < 3; k++)
            visColor[k] = rgb[k];
    }
}

int ksEnv::updateClouds(ksChannel *chan, ksObserver *obs, ksFog *chanFog)
{
    // ksCloud::trans is set to 0 before any cloud is updated on this pass.
    ksCloud::trans = 0;
    int r = 0;
    for (int i = 0; i < clouds->getNum(); i++) {
        auto *fx = static_cast<ksEnvfx *>((*clouds)[i]);
        // Only clouds whose enabled flag equals 1 are updated. The result of the last cloud
        // updated is returned, or 0 when none is.
        if (fx && fxType(fx) == KSENVFX_CLOUD && fx->getEnabled() == 1)
            r = ksCloud::updateCld(fx, this, chan, obs, chanFog);
    }
    return r;
}

int ksEnv::appUpdate(ksChannel *chan, ksObserver *obs)
{
    // A channel not seen before is added here automatically, which also adds an entry to attached.
    if (chans->getIndex(chan) < 0)
        add(chan);
    // The current colours are rebuilt from the base colours on every frame, which undoes the fog
    // and storm blending of the previous frame.
    scaled(skyColor, baseSkyColor, tod);
    scaled(visColor, baseVisColor, tod);
    // The channel fog is reset to plain visibility, the effects are applied over it, and only then
    // is the fog updated.
    if (ksFog *f = getChanFog(chan)) {
        f->setProp(KSFOG_FAR, farVis);
        f->setProp(KSFOG_NEAR, nearVis);
        f->setColor(visColor);
        updateEnvfxs(chan, obs, f);
        f->update();
    }
    return ksCommon::update();
}

void ksEnv::drawUpdate(ksChannel *chan)
{
    if (!getEnabled())
        return;
    // OpenGL lights at most eight lights in a context: the lights past
    // the eighth enabled one are skipped, reported once per channel.
    ksLight *applied[KS_MAX_CHAN_LIGHTS] = {};
    int n = 0;
    bool surplus = false;
    // Enabled lights are taken in list order until the limit is reached; any further enabled light
    // only sets surplus.
    for (int i = 0; i < lights->getNum(); i++) {
        auto *l = static_cast<ksLight *>((*lights)[i]);
        if (!l || !l->getEnabled())
            continue;
        if (n == KS_MAX_CHAN_LIGHTS)
            surplus = true;
        else
            applied[n++] = l;
    }
    if (surplus) {
        bool seen = false;
        // lightsReported is never cleared, so each channel gets this warning at most once.
        for (const ksChannel *c : lightsReported)
            seen = seen || c == chan;
        if (!seen) {
            lightsReported.push_back(chan);
            ksNotify(KS_NFY_WARN, 0, "ksEnvDrawUpdate: more than %d lights for channel \"%s\": the rest are skipped",
                     KS_MAX_CHAN_LIGHTS, chan ? chan->getName() : "");
        }
    }
    // The applied set is announced before the chanUpdate calls and cleared again after them.
    _ksLightsApplying(chan, applied, n);
    for (int i = 0; i < lights->getNum(); i++) {
        auto *l = static_cast<ksLight *>((*lights)[i]);
        if (!l)
            continue;
        // Disabled lights and applied lights are both updated; only enabled lights past the limit
        // are left out.
        bool use = !l->getEnabled();
        for (int k = 0; k < n && !use; k++)
            use = applied[k] == l;
        if (use)
            l->chanUpdate(chan);
    }
    // With no enabled light, the channel's lighting is turned off through ksLight::disable.
    if (n == 0)
        ksLight::disable(chan);
    _ksLightsApplying(nullptr, nullptr, 0);
    // The channel fog's display list is drawn after the lights.
    if (ksFog *f = getChanFog(chan))
        if (ksDispList *dl = f->getDList())
            dl->drawDList(chan);
}

void ksEnv::setTOD(float t)
{
    // t is clamped to the range 0.001 to 1. The negated test also turns NaN into 0.001. For
    // example, 1.5 becomes 1 and 0 becomes 0.001.
    if (t > 1.0f)
        t = 1.0f;
    if (!(t >= 0.001f))
        t = 0.001f;
    tod = t;
    scaled(skyColor, baseSkyColor, t);
    scaled(visColor, baseVisColor, t);
    float c[4];
    // The ground fog colour is taken from its reset colour, so applying the same t again gives the
    // same result.
    if (groundFog && fxHooks.getResetColor && fxHooks.setColor) {
        fxHooks.getResetColor(groundFog, c);
        scaled(c, c, t);
        fxHooks.setColor(groundFog, c);
    }
    for (int i = 0; i < clouds->getNum(); i++) {
        auto *fx = static_cast<ksCommon *>((*clouds)[i]);
        if (fxType(fx) != KSENVFX_CLOUD || !fxHooks.getResetColor)
            continue;
        // From the reset colour, so the same time of day gives the same
        // top colour however often it is applied.
        fxHooks.getResetColor(fx, c);
        scaled(c, c, t);
        // The top colour's alpha is forced to 1, and the skirt takes the sky colour already scaled
        // for t.
        float top[4] = {c[0], c[1], c[2], 1.0f};
        if (fxHooks.setTopColor)
            fxHooks.setTopColor(fx, top);
        if (fxHooks.setSkirtColor)
            fxHooks.setSkirtColor(fx, skyColor);
        if (fxHooks.setColor)
            fxHooks.setColor(fx, c);
    }
    // Storm colours are scaled from their reset colours in the same way.
    for (int i = 0; i < storms->getNum(); i++) {
        auto *fx = static_cast<ksCommon *>((*storms)[i]);
        if (fxType(fx) != KSENVFX_STORM || !fxHooks.getResetColor || !fxHooks.setColor)
            continue;
        fxHooks.getResetColor(fx, c);
        scaled(c, c, t);
        fxHooks.setColor(fx, c);
    }
    const int shape = earthShape();
    for (int i = 0; i < lights->getNum(); i++) {
        auto *l = static_cast<ksLight *>((*lights)[i]);
        // Only sun and moon lights follow the time of day.
        if (!l || (l->getType() != KSLIGHT_SUN && l->getType() != KSLIGHT_MOON))
            continue;
        // With earth shape 0, elevation is asin(t) in degrees while azimuth is kept and range is
        // set to 1. For example, t = 1 gives 90°, t = 0.5 gives 30°, and t = 0.001 gives about
        // 0.057°.
        if (shape == 0) {
            float az, el, rng;
            l->getPosVec(&az, &el, &rng);
            l->scale(t, t);
            l->setPosVec(az, std::asin(t) * kRadToDeg, 1.0f);
        } else if (shape >= 1 && shape <= 3) {
            l->scale(t, t);
        }
    }
}

// Sets both the base and the current colour, so the new colour is unscaled until the next setTOD
// or appUpdate scales it by the time of day. Alpha is not changed.
void ksEnv::setColor(int kind, float r, float g, float b)
{
    float *cur, *base;
    if (kind == KSENV_SKY) {
        cur = skyColor;
        base = baseSkyColor;
    } else if (kind == KSENV_VIS) {
        cur = visColor;
        base = baseVisColor;
    } else {
        ksNotify(KS_NFY_NOTE, 0, "ksEnvColor: Unknown color type: %d", kind);
        return;
    }
    cur[0] = base[0] = r;
    cur[1] = base[1] = g;
    cur[2] = base[2] = b;
}

void ksEnv::setColor(int kind, const float rgb[3])
{
    setColor(kind, rgb[0], rgb[1], rgb[2]);
}

// Changes only the current colour, and ignores an unknown kind without a notice. The next
// appUpdate or setTOD replaces it from the base.
void ksEnv::setCurColor(int kind, const float rgb[3])
{
    float *c = kind == KSENV_SKY ? skyColor : (kind == KSENV_VIS ? visColor : nullptr);
    if (!c)
        return;
    for (int i = 0; i < 3; i++)
        c[i] = rgb[i];
}

// Null output pointers are skipped. For an unknown kind the outputs are left untouched.
void ksEnv::getColor(int kind, float *r, float *g, float *b) const
{
    const float *c = kind == KSENV_SKY ? skyColor : (kind == KSENV_VIS ? visColor : nullptr);
    if (!c) {
        ksNotify(KS_NFY_NOTE, 0, "ksGetEnvColor: Unknown color type: %d", kind);
        return;
    }
    if (r)
        *r = c[0];
    if (g)
        *g = c[1];
    if (b)
        *b = c[2];
}

void ksEnv::getColor(int kind, float rgb[3]) const
{
    getColor(kind, &rgb[0], &rgb[1], &rgb[2]);
}

// Gives the base sky colour with its alpha; there is no way here to read the base visibility
// colour.
void ksEnv::getResetColor(float rgba[4]) const
{
    for (int i = 0; i < 4; i++)
        rgba[i] = baseSkyColor[i];
}

// r, g and b must be valid pointers; only a may be null.
void ksEnv::getResetColor(float *r, float *g, float *b, float *a) const
{
    *r = baseSkyColor[0];
    *g = baseSkyColor[1];
    *b = baseSkyColor[2];
    if (a)
        *a = baseSkyColor[3];
}

// The light is appended with no duplicate check.
int ksEnv::addLight(ksLight *light)
{
    lights->add(light);
    return 0;
}

// Removes one entry. The light stays marked as resolved while another entry for it remains.
// Forgetting a removed default light makes the next configure build a new one. -3 means the light
// was not listed.
int ksEnv::remLight(ksLight *light)
{
    const int at = lights->getIndex(light);
    if (at < 0)
        return -3;
    lights->remove(at);
    if (lights->getIndex(light) < 0)
        resolvedLights->remove(light);
    if (light == defaultLight)
        defaultLight = nullptr;
    return 0;
}

int ksEnv::getNumLight() const
{
    return lights->getNum();
}

ksLight *ksEnv::getLight(int i) const
{
    return listAt<ksLight>(lights, i);
}

// Every effect is appended to effects, including repeats, and this environment is registered with
// it. Clouds are added only once; storms are added every time. A ground fog replaces the previous
// one.
int ksEnv::addEnvfx(ksCommon *fx)
{
    if (!fx)
        return -3;
    effects->add(fx);
    fx->addClass(this);
    switch (fxType(fx)) {
    case KSENVFX_CLOUD:
        if (clouds->getIndex(fx) < 0)
            clouds->add(fx);
        // The cloud's display lists follow its enabled flag over the attached channels.
        if (fxHooks.setDListState)
            fxHooks.setDListState(fx, attached, fx->getEnabled());
        break;
    case KSENVFX_STORM: storms->add(fx); break;
    case KSENVFX_GROUNDFOG: groundFog = fx; break;
    default: break;
    }
    return 0;
}

int ksEnv::remEnvfx(ksCommon *fx)
{
    // Type-specific removal happens first, even when fx is not in effects; the call then still
    // returns -3.
    switch (fxType(fx)) {
    case KSENVFX_CLOUD:
        clouds->remove(fx);
        if (fxHooks.setDListState)
            fxHooks.setDListState(fx, attached, 0);
        break;
    case KSENVFX_STORM: storms->remove(fx); break;
    // A ground fog is cleared by pointer in this branch, because its type is neither cloud nor
    // storm.
    default:
        if (fx == groundFog)
            groundFog = nullptr;
        break;
    }
    const int at = effects->getIndex(fx);
    if (at < 0)
        return -3;
    fx->remClass(this);
    effects->remove(at);
    // Like remLight, the effect stays marked as resolved while another entry for it remains.
    if (effects->getIndex(fx) < 0)
        resolvedFx->remove(fx);
    return 0;
}

int ksEnv::getNumEnvfx() const
{
    return effects->getNum();
}
ksCommon *ksEnv::getEnvfx(int i) const
{
    return listAt<ksCommon>(effects, i);
}
int ksEnv::getNumCloud() const
{
    return clouds->getNum();
}
ksCommon *ksEnv::getCloud(int i) const
{
    return listAt<ksCommon>(clouds, i);
}
int ksEnv::getNumStorm() const
{
    return storms->getNum();
}
ksCommon *ksEnv::getStorm(int i) const
{
    return listAt<ksCommon>(storms, i);
}

// Replaces only the template pointer; channel fogs that already exist are not changed. The methods
// here check fog for null before using it.
void ksEnv::setFog(ksFog *f)
{
    fog = f;
}

void ksEnv::printBody()
{
    // The colours printed are the current, scaled ones, not the base ones.
    ksCommon::printBody();
    printf("\tTime of Day Scaler        :  %g \n ", tod);
    printf("\tGeneral Visibility (Near) :  %g \n ", nearVis);
    printf("\tGeneral Visibility (Far)  :  %g \n ", farVis);
    printf("\tVisibility Color (r,g,b)  :  (%g, %g, %g)\n", visColor[0], visColor[1], visColor[2]);
    printf("\tSky Color (r,g,b)         :  (%g, %g, %g)\n", skyColor[0], skyColor[1], skyColor[2]);
    printf("\tFog Model Name            :  \"%s\": 0x%lx\n", fog ? fog->getName() : "", _ksAddr(fog));
    printf("\tEnvironment Effects       :  %d\n", effects->getNum());
    for (int i = 0; i < effects->getNum(); i++) {
        auto *fx = static_cast<ksCommon *>((*effects)[i]);
        printf("\t  Envfx Name              :  \"%s\": 0x%lx\n", fx ? fx->getName() : "", _ksAddr(fx));
    }
    printf("\tLights                    :  %d\n", lights->getNum());
    for (int i = 0; i < lights->getNum(); i++) {
        auto *l = static_cast<ksLight *>((*lights)[i]);
        printf("\t  Light Source Name       :  \"%s\": 0x%lx\n", l ? l->getName() : "", _ksAddr(l));
    }
}

// ------------------------------------------------------------------ ADF

int ksEnv::installAdf()
{
    // If "skycolor" is already known, the keywords are taken as installed, so calling initClass
    // again does not register them twice.
    if (_ksGetScanKeywordClass("env", "skycolor"))
        return 0;
    // The paragraph opens with "env" and one string, the environment's name.
    if (int r = ksAddScanClass("env", kTokClass, defineAdf, 1, KS_ARG_STRING)) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'env' class callback", r);
        return r;
    }
    struct Keyword {
        const char *word;
        int token;
        int argc;
        int kind;
    };
    static const Keyword kKeywords[] = {
        {"state", kTokState, 1, KS_ARG_INT},          {"lightsrc", kTokLightSrc, 1, KS_ARG_STRING},
        {"skycolor", kTokSkyColor, 3, KS_ARG_FLOAT},  {"fogstate", kTokFogState, 1, KS_ARG_INT},
        {"rampval", kTokRampVal, 2, KS_ARG_FLOAT},    {"viscolor", kTokVisColor, 3, KS_ARG_FLOAT},
        {"visrng", kTokVisRng, 2, KS_ARG_FLOAT},      {"vistype", kTokVisType, 1, KS_ARG_INT},
        {"visfunc", kTokVisFunc, 1, KS_ARG_INT},      {"envfxname", kTokEnvfxName, 1, KS_ARG_STRING},
        {"tod", kTokTod, 1, KS_ARG_FLOAT},
    };
    // Each keyword is registered with argc arguments, all of the same kind.
    for (const Keyword &k : kKeywords) {
        int r;
        if (k.argc == 1)
            r = ksAddScanKeyword("env", k.token, k.word, defineAdf, 1, k.kind);
        else if (k.argc == 2)
            r = ksAddScanKeyword("env", k.token, k.word, defineAdf, 2, k.kind, k.kind);
        else
            r = ksAddScanKeyword("env", k.token, k.word, defineAdf, 3, k.kind, k.kind, k.kind);
        if (r) {
            ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    return 0;
}

int ksEnv::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // Each "env" keyword makes a new environment and directs the following keywords to it. Earlier
    // environments stay in the list.
    if (token == kTokClass) {
        defining = ksNewEnv();
        rampCounter = 0;
        if (!defining) {
            _ksAdfFault("ksDefineEnv: Can't make environment");
            return -2;
        }
        defining->setName(argc >= 1 && args[0].s ? args[0].s : "");
        return 0;
    }
    // A keyword before the first paragraph is reported as a fault and gets -1.
    if (!defining) {
        _ksAdfFault("ksDefineEnv: keyword before any \"env\" paragraph");
        return -1;
    }
    // The required argument counts, indexed by token. A keyword with fewer arguments, or an
    // unknown token, is ignored without a notice.
    static const int kArgs[] = {1, 1, 1, 3, 1, 2, 3, 2, 1, 1, 1, 1};
    if (token < kTokClass || token > kTokTod || argc < kArgs[token])
        return 0;
    ksEnv *e = defining;
    switch (token) {
    case kTokState: e->setEnabled(args[0].i != 0 ? 1 : 0); break;
    // Light and effect names are only stored here; configure resolves them.
    case kTokLightSrc:
        if (args[0].s)
            e->lightNames->add(args[0].s);
        break;
    case kTokSkyColor: e->setColor(KSENV_SKY, args[0].f, args[1].f, args[2].f); break;
    case kTokFogState:
        if (e->fog)
            e->fog->setProp(KSFOG_STATE, static_cast<float>(args[0].i));
        break;
    // Ramp pairs go to slots 0, 1, 2 and so on in the order read. The counter advances even when
    // there is no template fog.
    case kTokRampVal:
        if (e->fog)
            e->fog->setRampVal(rampCounter, args[0].f, args[1].f);
        rampCounter++;
        break;
    case kTokVisColor: e->setColor(KSENV_VIS, args[0].f, args[1].f, args[2].f); break;
    // Unlike setProp, "visrng" sets only the environment's values and not the template fog;
    // channel fogs get them through appUpdate.
    case kTokVisRng:
        e->nearVis = args[0].f;
        e->farVis = args[1].f;
        break;
    case kTokVisType:
        if (e->fog)
            e->fog->setProp(KSFOG_TYPE, static_cast<float>(args[0].i));
        break;
    case kTokVisFunc:
        if (e->fog)
            e->fog->setProp(KSFOG_FUNCTION, static_cast<float>(args[0].i));
        break;
    case kTokEnvfxName:
        if (args[0].s)
            e->fxNames->add(args[0].s);
        break;
    // Stored as read; configure clamps it and applies it through setTOD.
    case kTokTod: e->tod = args[0].f; break;
    default: break;
    }
    return 0;
}

// ----------------------------------------------------------------- flat

ksEnv *ksNewEnv(void)
{
    // These wrappers pass straight to the methods, so env must be a valid environment.
    return new ksEnv(nullptr);
}
ksEnv *ksNewEnvCopy(ksEnv *src)
{
    return new ksEnv(src);
}
ksEnv *ksFindEnv(const char *name)
{
    return ksEnv::find(name);
}
ksEnv *ksGetEnv(int i)
{
    return ksEnv::get(i);
}
int ksGetNumEnv(void)
{
    return ksEnv::getNum();
}
void ksEnvColor(ksEnv *env, int kind, float r, float g, float b)
{
    env->setColor(kind, r, g, b);
}
void ksGetEnvColor(ksEnv *env, int kind, float *r, float *g, float *b)
{
    env->getColor(kind, r, g, b);
}
int ksAddEnvLight(ksEnv *env, ksLight *light)
{
    return env->addLight(light);
}
int ksRemEnvLight(ksEnv *env, ksLight *light)
{
    return env->remLight(light);
}
int ksGetEnvNumLight(ksEnv *env)
{
    return env->getNumLight();
}
ksLight *ksGetEnvLight(ksEnv *env, int i)
{
    return env->getLight(i);
}
int ksAddEnvEnvfx(ksEnv *env, ksCommon *fx)
{
    return env->addEnvfx(fx);
}
int ksRemEnvEnvfx(ksEnv *env, ksCommon *fx)
{
    return env->remEnvfx(fx);
}
int ksGetEnvNumEnvfx(ksEnv *env)
{
    return env->getNumEnvfx();
}
ksCommon *ksGetEnvEnvfx(ksEnv *env, int i)
{
    return env->getEnvfx(i);
}
void ksEnvFog(ksEnv *env, ksFog *fog)
{
    env->setFog(fog);
}
ksFog *ksGetEnvFog(ksEnv *env)
{
    return env->getFog();
}

// ------------------------------------------------------------ registration

void _ksRegisterEnv(void)
{
    _ksRegisterCTab();
    // Each layer gets init, configure and find hooks; lights have no configure step.
    ksLayerClassHooks light = {ksLight::initClass, nullptr, nullptr,
                               [](const char *n) -> ksCommon * { return ksLight::find(n); }};
    _ksLayerClass(KS_LAYER_LIGHT, &light);
    ksLayerClassHooks fog = {ksFog::initClass, ksFog::configureAll, nullptr,
                             [](const char *n) -> ksCommon * { return ksFog::find(n); }};
    _ksLayerClass(KS_LAYER_FOG, &fog);
    ksLayerClassHooks env = {ksEnv::initClass, ksEnv::configureAll, nullptr,
                             [](const char *n) -> ksCommon * { return ksEnv::find(n); }};
    _ksLayerClass(KS_LAYER_ENV, &env);
    ksLayerClassHooks envfx = {ksEnvfx::initClass, ksEnvfx::configureAll, nullptr,
                               [](const char *n) -> ksCommon * { return ksEnvfx::find(n); }};
    _ksLayerClass(KS_LAYER_ENVFX, &envfx);
    ksLayerClassHooks cloud = {ksCloud::initClass, ksCloud::configureAll, nullptr,
                               [](const char *n) -> ksCommon * { return ksCloud::find(n); }};
    _ksLayerClass(KS_LAYER_CLOUD, &cloud);
    // The getColor and getResetColor hooks force alpha to 1. These lambdas call through asEnvfx
    // without a null check, so each object passed must be an envfx; the cloud hooks skip objects
    // that have no cloud.
    ksEnvfxHooks fx{};
    fx.find = [](const char *n) -> ksCommon * { return ksEnvfx::find(n); };
    fx.type = [](ksCommon *o) { return asEnvfx(o) ? asEnvfx(o)->getType() : 0; };
    fx.getColor = [](ksCommon *o, float rgba[4]) {
        asEnvfx(o)->getColor(rgba);
        rgba[3] = 1.0f;
    };
    fx.getResetColor = [](ksCommon *o, float rgba[4]) {
        asEnvfx(o)->getResetColor(rgba);
        rgba[3] = 1.0f;
    };
    fx.setColor = [](ksCommon *o, const float rgba[4]) { asEnvfx(o)->setColor(rgba); };
    fx.setDListState = [](ksCommon *o, ksList *c, int state) {
        if (ksCloud *cl = asEnvfx(o) ? asEnvfx(o)->getCloud() : nullptr)
            cl->setDListState(c, state);
    };
    fx.setChanDListState = [](ksCommon *o, ksChannel *c, int state) {
        if (ksCloud *cl = asEnvfx(o) ? asEnvfx(o)->getCloud() : nullptr)
            cl->setDListState(c, state);
    };
    fx.setTopColor = [](ksCommon *o, const float rgba[4]) {
        if (ksCloud *cl = asEnvfx(o) ? asEnvfx(o)->getCloud() : nullptr)
            cl->setTopColor(rgba);
    };
    fx.setSkirtColor = [](ksCommon *o, const float rgba[4]) {
        if (ksCloud *cl = asEnvfx(o) ? asEnvfx(o)->getCloud() : nullptr)
            cl->setSkirtColor(rgba);
    };
    _ksEnvfxHooks(&fx);
    // The current environment hooks are read first so that members not set here keep their values.
    ksEnvHooks e = _ksGetEnvHooks();
    e.addChan = addChanHook;
    e.remChan = remChanHook;
    e.appUpdate = appUpdateHook;
    e.drawUpdate = drawUpdateHook;
    e.resetTOD = resetTODHook;
    e.getFog = getFogHook;
    e.getColor = getColorHook;
    _ksEnvHooks(&e);
}
