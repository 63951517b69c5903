// Lights: a toolkit light and light model per framework light, placed by
// position or by azimuth, elevation and range, applied per channel in the
// drawing process, and the "light" paragraph.
#include "ksenv.h"

#include "kshooks.h"

#include "prlight.h"
#include "arenas.h"
#include "pfpipeline.h"
#include "prmem.h"

#include <cmath>
#include <cstdio>

namespace {
// Registry of every live light, made on first use by lightList; disable walks it in index order.
ksList *lights;
// The light the current "light" paragraph fills: set by the class token, used by every later
// keyword and never cleared here, so keywords keep going to the last light made.
ksLight *defining;

// Consecutive from 400, so token minus kTokClass indexes kArgs in defineAdf; a new token needs its
// argument count added there in the same position.
enum {
    kTokClass = 400,
    kTokType,
    kTokState,
    kTokTwoSide,
    kTokPosition,
    kTokOrientation,
    kTokPosVec,
    kTokAmbient,
    kTokDiffuse,
    kTokSpotCone,
    kTokAtten
};

// 180 divided by pi, turning atan2 and acos results into degrees.
constexpr float kRadToDeg = 57.29578f;

// What the drawing process applies in one channel now (process-local).
struct Applying {
    ksChannel *chan;
    ksLight *lights[KS_MAX_CHAN_LIGHTS];
    int n;
};
Applying applying;

ksList *lightList()
{
    if (!lights) {
        lights = new ksList(8);
        if (lights)
            lights->setKeepOrder(1);
    }
    return lights;
}

// The types for which setPosVec stores range 1.
bool isDirectional(int type)
{
    return type == KSLIGHT_INFINITE || type == KSLIGHT_SUN || type == KSLIGHT_MOON;
}

void copy3(float dst[3], const float src[3])
{
    for (int i = 0; i < 3; i++)
        dst[i] = src[i];
}
} // namespace

int ksLight::initClass()
{
    if (!lightList()) {
        ksNotify(KS_NFY_FATAL, 0, "ksInitLight: Can't create light list");
        return -1;
    }
    installAdf();
    return 0;
}

ksLight *ksLight::find(const char *name)
{
    return static_cast<ksLight *>(ksCommon::find(lights, name));
}

ksLight *ksLight::get(int i)
{
    return listAt<ksLight>(lights, i);
}

int ksLight::getNum()
{
    return listNum(lights);
}

// Defaults to a sun; range -1 means no posvec set the position, so getPosVec derives the angles
// from the position instead.
ksLight::ksLight(const ksLight *src)
    : ksCPos(KS_LIGHT_CLASS, src), type(KSLIGHT_SUN), twoSide(0), azimuth(0), elevation(0), range(-1.0f),
      ambient{0.4f, 0.4f, 0.4f}, baseAmbient{0.4f, 0.4f, 0.4f}, diffuse{1, 1, 1}, baseDiffuse{1, 1, 1},
      spotDir{0, 0, 0}, spotHeading(0), spotPitch(0), spotIntensity(0), spotSpread(0), atten{1, 0, 0},
      pflight(pfNewLight(pfGetSharedArena())), pfmodel(pfNewLModel(pfGetSharedArena())), chans(new ksList(4))
{
    if (chans)
        chans->setKeepOrder(1);
    if (src)
        localCopy(*src);
    else
        ksCPos::setPos(0.0f, 0.0f, 1000.0f);
    if (ksList *l = lightList())
        l->add(this);
    initInstance();
}

ksLight::~ksLight()
{
    // Every environment drops it, repeating remLight while it returns 0 so that a light listed
    // several times leaves every entry.
    for (int i = ksEnv::getNum() - 1; i >= 0; i--)
        if (ksEnv *e = ksEnv::get(i))
            while (e->remLight(this) == 0) {
            }
    if (lights)
        lights->remove(this);
    // Nulls its entries so a later light allocated at the same address is not kept by disable as
    // if the environment applied it.
    for (int i = 0; i < applying.n; i++)
        if (applying.lights[i] == this)
            applying.lights[i] = nullptr;
    delete chans;
    chans = nullptr;
    if (pflight) {
        // Switched off in the current context before deletion.
        pfLightOff(pflight);
        pfDelete(pflight);
    }
    if (pfmodel)
        pfDelete(pfmodel);
    pflight = nullptr;
    pfmodel = nullptr;
}

void ksLight::localCopy(const ksLight &src)
{
    // The channels list is left as it was; position comes from the base-class copy.
    if (pflight && src.pflight)
        pfCopy(pflight, src.pflight);
    if (pfmodel && src.pfmodel)
        pfCopy(pfmodel, src.pfmodel);
    type = src.type;
    twoSide = src.twoSide;
    azimuth = src.azimuth;
    elevation = src.elevation;
    range = src.range;
    copy3(ambient, src.ambient);
    copy3(baseAmbient, src.baseAmbient);
    copy3(diffuse, src.diffuse);
    copy3(baseDiffuse, src.baseDiffuse);
    copy3(spotDir, src.spotDir);
    spotHeading = src.spotHeading;
    spotPitch = src.spotPitch;
    spotIntensity = src.spotIntensity;
    spotSpread = src.spotSpread;
    copy3(atten, src.atten);
}

ksLight &ksLight::operator=(const ksLight &src)
{
    if (&src == this)
        return *this;
    ksCPos::operator=(src);
    localCopy(src);
    return *this;
}

ksCommon &ksLight::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    if (src.getId() != KS_LIGHT_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return *this = static_cast<const ksLight &>(src);
}

int ksLight::setProp(int token, float value)
{
    switch (token) {
    // Values are only stored; the toolkit light sees them at the next update.
    case KSLIGHT_STATE: setEnabled(value != 0.0f ? 1 : 0); return 0;
    case KSLIGHT_TYPE: type = _ksPropInt(value); return 0;
    case KSLIGHT_TWOSIDE: twoSide = _ksPropInt(value); return 0;
    case KSLIGHT_SPOT_INTENSITY: spotIntensity = value; return 0;
    case KSLIGHT_SPOT_SPREAD: spotSpread = value; return 0;
    case KSLIGHT_ATTEN_CONSTANT: atten[0] = value; return 0;
    case KSLIGHT_ATTEN_LINEAR: atten[1] = value; return 0;
    case KSLIGHT_ATTEN_QUADRATIC: atten[2] = value; return 0;
    default:
        ksNotify(KS_NFY_NOTE, 0, "ksLightProp: Unknown attribute: %d", token);
        return -1;
    }
}

float ksLight::getProp(int token)
{
    switch (token) {
    case KSLIGHT_STATE: return getEnabled() ? 1.0f : 0.0f;
    case KSLIGHT_TYPE: return static_cast<float>(type);
    case KSLIGHT_TWOSIDE: return static_cast<float>(twoSide);
    case KSLIGHT_SPOT_INTENSITY: return spotIntensity;
    case KSLIGHT_SPOT_SPREAD: return spotSpread;
    case KSLIGHT_ATTEN_CONSTANT: return atten[0];
    case KSLIGHT_ATTEN_LINEAR: return atten[1];
    case KSLIGHT_ATTEN_QUADRATIC: return atten[2];
    default:
        ksNotify(KS_NFY_NOTE, 0, "ksLightProp: Unknown attribute: %d", token);
        return KS_NO_VALUE;
    }
}

void ksLight::setPosVec(float az, float el, float rng)
{
    // Negative azimuths are raised in steps of 360 (-90 becomes 270); values of 360 and above are
    // kept as given.
    while (az < 0.0f)
        az += 360.0f;
    // Depends on the type at the time of the call, so a "type" keyword must come before "posvec"
    // in a paragraph.
    if (isDirectional(type))
        rng = 1.0f;
    rng = std::fabs(rng);
    azimuth = az;
    elevation = el;
    range = rng;
    float sa, ca, se, ce;
    ksGetSinCos(az, &sa, &ca);
    ksGetSinCos(el, &se, &ce);
    // Azimuth 0 points along +y and 90 along -x: azimuth 90, elevation 0, range 100 gives (-100,
    // 0, 0).
    setPos(-ce * sa * rng, ce * ca * rng, se * rng);
}

void ksLight::getPosVec(float *az, float *el, float *rng) const
{
    float a = azimuth, e = elevation, r = range;
    // A non-negative range means posvec set the position and the stored angles are returned; a
    // negative one means derive them from the position.
    if (range < 0.0f) {
        float x = 0, y = 0, z = 0;
        getPos(&x, &y, &z);
        const float h2 = x * x + y * y;
        r = std::sqrt(h2 + z * z);
        // Straight above or below, azimuth is reported as 0.
        if (h2 == 0.0f) {
            a = 0.0f;
            e = z > 0.0f ? 90.0f : (z < 0.0f ? -90.0f : 0.0f);
        } else {
            // atan2 counts from +x, and subtracting 90 moves zero to +y: position (-100, 0, 0)
            // gives 180 - 90 = 90, and (100, 0, 0) gives -90, raised to 270.
            a = std::atan2(y, x) * kRadToDeg - 90.0f;
            if (a < 0.0f)
                a += 360.0f;
            e = std::atan2(z, std::sqrt(h2)) * kRadToDeg;
        }
    }
    if (az)
        *az = a;
    if (el)
        *el = e;
    if (rng)
        *rng = r;
}

void ksLight::setOrient(float heading, float pitch)
{
    spotHeading = heading;
    spotPitch = pitch;
    float sp, cp, sh, ch;
    // sin(180 - pitch) is sin(pitch) and cos(180 - pitch) is -cos(pitch), so pitch 0 points down
    // (0, 0, -1); heading counts from +x: heading 90, pitch 90 gives (0, 1, 0).
    ksGetSinCos(180.0f - pitch, &sp, &cp);
    ksGetSinCos(heading, &sh, &ch);
    spotDir[0] = sp * ch;
    spotDir[1] = sp * sh;
    spotDir[2] = cp;
}

void ksLight::getOrient(float *heading, float *pitch) const
{
    if (heading)
        *heading = spotHeading;
    if (pitch)
        *pitch = spotPitch;
}

void ksLight::setOrientVec(float x, float y, float z)
{
    // Stored unnormalized; heading and pitch are derived so getOrient matches the vector.
    spotDir[0] = x;
    spotDir[1] = y;
    spotDir[2] = z;
    if (x == 0.0f)
        spotHeading = y > 0.0f ? 90.0f : (y < 0.0f ? -90.0f : 0.0f);
    else
        spotHeading = std::atan2(y, x) * kRadToDeg;
    const float len = std::sqrt(x * x + y * y + z * z);
    // A vertical vector takes pitch 180 upward and 0 otherwise, which also covers the zero vector
    // and keeps len from being a divisor at 0; (1, 0, 0) gives heading 0 and pitch acos(0) = 90.
    if (x * x + y * y == 0.0f)
        spotPitch = z > 0.0f ? 180.0f : 0.0f;
    else // the pitch whose direction has this vector's slope: z = -cos(pitch)
        spotPitch = std::acos(-z / len) * kRadToDeg;
}

void ksLight::getOrientVec(float *x, float *y, float *z) const
{
    if (x)
        *x = spotDir[0];
    if (y)
        *y = spotDir[1];
    if (z)
        *z = spotDir[2];
}

void ksLight::setColor(int kind, float r, float g, float b)
{
    float *cur, *base;
    if (kind == KSLIGHT_AMBIENT) {
        cur = ambient;
        base = baseAmbient;
    } else if (kind == KSLIGHT_DIFFUSE) {
        cur = diffuse;
        base = baseDiffuse;
    } else {
        ksNotify(KS_NFY_WARN, 0, "SetColor: Bad type: \"%d\"", kind);
        return;
    }
    // Base and current are both set, so a later scale starts from these values.
    cur[0] = base[0] = r;
    cur[1] = base[1] = g;
    cur[2] = base[2] = b;
}

void ksLight::getColor(int kind, float *r, float *g, float *b) const
{
    const float *c = kind == KSLIGHT_AMBIENT ? ambient : (kind == KSLIGHT_DIFFUSE ? diffuse : nullptr);
    // An unknown kind leaves the outputs untouched.
    if (!c)
        return;
    if (r)
        *r = c[0];
    if (g)
        *g = c[1];
    if (b)
        *b = c[2];
}

void ksLight::scale(float a, float d)
{
    // Scales from the base, so calls do not compound: base ambient 0.4 with factor 0.5 gives 0.2
    // every time.
    for (int i = 0; i < 3; i++) {
        ambient[i] = baseAmbient[i] * a;
        diffuse[i] = baseDiffuse[i] * d;
    }
}

int ksLight::update()
{
    if (pflight && pfmodel) {
        float x = 0, y = 0, z = 0;
        getPos(&x, &y, &z);
        // Attenuation and cone reach the toolkit only for local and spot lights; a local light
        // gets a fixed cone of intensity 0 and spread 180.
        if (type == KSLIGHT_LOCAL || type == KSLIGHT_SPOT) {
            pfLModelAtten(pfmodel, atten[0], atten[1], atten[2]);
            if (type == KSLIGHT_SPOT) {
                pfSpotLightCone(pflight, spotIntensity, spotSpread);
                pfSpotLightDir(pflight, spotDir[0], spotDir[1], spotDir[2]);
            } else {
                pfSpotLightCone(pflight, 0.0f, 180.0f);
            }
        }
        pfLModelTwoSide(pfmodel, twoSide);
        pfLightColor(pflight, PFLT_DIFFUSE, diffuse[0], diffuse[1], diffuse[2]);
        pfLightColor(pflight, PFLT_AMBIENT, ambient[0], ambient[1], ambient[2]);
        pfLModelAmbient(pfmodel, ambient[0], ambient[1], ambient[2]);
        const bool local = type == KSLIGHT_LOCAL || type == KSLIGHT_SPOT;
        // The fourth coordinate is 1 for local and spot lights and 0 for every other type, so a
        // sun, moon or infinite light's position is sent as a direction.
        pfLightPos(pflight, x, y, z, local ? 1.0f : 0.0f);
        // Types outside 0 to 4 still get colour and position, but their light model is not
        // applied.
        if (type >= KSLIGHT_INFINITE && type <= KSLIGHT_MOON) {
            pfLModelLocal(pfmodel, local ? 1 : 0);
            pfApplyLModel(pfmodel);
        }
        // Acts on the current graphics context, so update belongs in the drawing process.
        if (getEnabled())
            pfLightOn(pflight);
        else
            pfLightOff(pflight);
    }
    return ksCommon::update();
}

bool ksLight::appliedIn(const ksChannel *chan) const
{
    // chans only grows: chanUpdate adds channels and nothing here removes them.
    return chans && chans->getIndex(chan) >= 0;
}

void ksLight::chanUpdate(ksChannel *chan)
{
    // Recorded before disable so that, on its fallback path, this light counts as applied and is
    // not switched off.
    if (chans && chans->getIndex(chan) < 0)
        chans->add(chan);
    disable(chan);
    // Runs after disable and switches this light on or off by its own state.
    update();
}

void ksLight::disable(ksChannel *chan)
{
    // The applying list decides only for the non-null channel it was set for; any other channel
    // falls back to the lights ever applied there.
    const bool known = applying.chan == chan && chan;
    for (int i = 0; i < getNum(); i++) {
        ksLight *l = get(i);
        if (!l || !l->pflight)
            continue;
        bool keep = false;
        if (known) {
            for (int k = 0; k < applying.n && !keep; k++)
                keep = applying.lights[k] == l;
        } else {
            keep = l->appliedIn(chan);
        }
        // Only ever switches lights off; kept lights are left as they are.
        if (!keep)
            pfLightOff(l->pflight);
    }
}

void _ksLightsApplying(ksChannel *chan, ksLight *const *list, int n)
{
    applying.chan = chan;
    applying.n = 0;
    // At most KS_MAX_CHAN_LIGHTS entries are kept and later ones are dropped; n of 0 for a
    // non-null channel makes disable switch off every light there.
    for (int i = 0; i < n && i < KS_MAX_CHAN_LIGHTS; i++)
        applying.lights[applying.n++] = list[i];
}

void ksLight::printBody()
{
    ksCPos::printBody();
    // Each name carries its own newline.
    static const char *const kTypes[] = {"infinite\n", "local\n", "spot\n", "sun\n", "moon\n"};
    printf("\tType  : %s", type >= 0 && type <= 4 ? kTypes[type] : "");
    if (type == KSLIGHT_SPOT) {
        printf("\t  Direction    : (%g, %g, %g)\n", spotDir[0], spotDir[1], spotDir[2]);
        printf("\t  Heading      : %g\n", spotHeading);
        printf("\t  Pitch        : %g\n", spotPitch);
        printf("\t  Inten/spread : (%g, %g)\n", spotIntensity, spotSpread);
    }
    printf("\tTwo sided : %s\n", twoSide ? "Yes" : "No");
    float a, e, r;
    getPosVec(&a, &e, &r);
    printf("\tOrientation : (azim, elev, range) = (%g, %g, %g)\n", a, e, r);
    printf("\tAmbient  : (%g, %g, %g)\n", ambient[0], ambient[1], ambient[2]);
    printf("\tDiffuse  : (%g, %g, %g)\n", diffuse[0], diffuse[1], diffuse[2]);
    if (type == KSLIGHT_LOCAL || type == KSLIGHT_SPOT)
        printf("\tAttenuation : %g, %g, %g\n", atten[0], atten[1], atten[2]);
}

// ------------------------------------------------------------------ ADF

int ksLight::installAdf()
{
    // Returns early once the keywords exist, so a second call registers nothing twice.
    if (_ksGetScanKeywordClass("light", "posvec"))
        return 0;
    ksAddScanClass("light", kTokClass, defineAdf, 1, KS_ARG_STRING);
    ksAddScanKeyword("light", kTokType, "type", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("light", kTokState, "state", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("light", kTokTwoSide, "twoside", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("light", kTokPosition, "position", defineAdf, 3, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("light", kTokOrientation, "orientation", defineAdf, 2, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("light", kTokPosVec, "posvec", defineAdf, 3, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("light", kTokAmbient, "ambient", defineAdf, 3, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("light", kTokDiffuse, "diffuse", defineAdf, 3, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("light", kTokSpotCone, "spotcone", defineAdf, 2, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("light", kTokAtten, "attn", defineAdf, 3, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    return 0;
}

int ksLight::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokClass) {
        // A class token starts a new light, named by the paragraph's string argument.
        defining = ksNewLight();
        if (!defining) {
            _ksAdfFault("ksDefineLight: Can't make light");
            return -2;
        }
        defining->setName(argc >= 1 && args[0].s ? args[0].s : "");
        return 0;
    }
    if (!defining) {
        _ksAdfFault("ksDefineLight: keyword before any \"light\" paragraph");
        return -1;
    }
    // Minimum argument counts by token minus kTokClass: kTokAtten (410) is index 10 and needs 3;
    // too few arguments return -1 without a fault message.
    static const int kArgs[] = {0, 1, 1, 1, 3, 2, 3, 3, 3, 2, 3};
    if (token < kTokClass || token > kTokAtten || argc < kArgs[token - kTokClass])
        return -1;
    ksLight *l = defining;
    switch (token) {
    case kTokType: l->setProp(KSLIGHT_TYPE, static_cast<float>(args[0].i)); break;
    case kTokState: l->setProp(KSLIGHT_STATE, static_cast<float>(args[0].i)); break;
    case kTokTwoSide: l->setProp(KSLIGHT_TWOSIDE, static_cast<float>(args[0].i)); break;
    case kTokPosition: l->setPos(args[0].f, args[1].f, args[2].f); break;
    case kTokOrientation: l->setOrient(args[0].f, args[1].f); break;
    case kTokPosVec: l->setPosVec(args[0].f, args[1].f, args[2].f); break;
    case kTokAmbient: l->setColor(KSLIGHT_AMBIENT, args[0].f, args[1].f, args[2].f); break;
    case kTokDiffuse: l->setColor(KSLIGHT_DIFFUSE, args[0].f, args[1].f, args[2].f); break;
    case kTokSpotCone:
        // Written directly rather than through setProp; the fields end up the same.
        l->spotIntensity = args[0].f;
        l->spotSpread = args[1].f;
        break;
    case kTokAtten:
        for (int i = 0; i < 3; i++)
            l->atten[i] = args[i].f;
        break;
    default: break;
    }
    return 0;
}

// ----------------------------------------------------------------- flat

ksLight *ksNewLight(void)
{
    // The flat wrappers do not check light for null; ksNewLightCopy with null behaves like
    // ksNewLight.
    return new ksLight(nullptr);
}
ksLight *ksNewLightCopy(ksLight *src)
{
    return new ksLight(src);
}
ksLight *ksFindLight(const char *name)
{
    return ksLight::find(name);
}
ksLight *ksGetLight(int i)
{
    return ksLight::get(i);
}
int ksGetNumLight(void)
{
    return ksLight::getNum();
}
void ksLightVec(ksLight *light, float azimuth, float elevation, float range)
{
    light->setPosVec(azimuth, elevation, range);
}
void ksGetLightVec(ksLight *light, float *azimuth, float *elevation, float *range)
{
    light->getPosVec(azimuth, elevation, range);
}
void ksSpotLightDirVec(ksLight *light, float x, float y, float z)
{
    light->setOrientVec(x, y, z);
}
void ksGetSpotLightDirVec(ksLight *light, float *x, float *y, float *z)
{
    light->getOrientVec(x, y, z);
}
void ksSpotLightOrient(ksLight *light, float heading, float pitch)
{
    light->setOrient(heading, pitch);
}
void ksGetSpotLightOrient(ksLight *light, float *heading, float *pitch)
{
    light->getOrient(heading, pitch);
}
void ksLightColor(ksLight *light, int kind, float r, float g, float b)
{
    light->setColor(kind, r, g, b);
}
void ksGetLightColor(ksLight *light, int kind, float *r, float *g, float *b)
{
    light->getColor(kind, r, g, b);
}
pfLight *ksGetPfLight(ksLight *light)
{
    return light->getPf();
}
pfLightModel *pfGetPfLightModel(ksLight *light)
{
    return light->getPfModel();
}
