// Environment effects: the typed values of ground fog, storms and cloud
// layers, their properties, the "envfx" paragraph and the storm draw hooks.
#include "envfx.h"

#include "cloud.h"

#include "kshooks.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

namespace {
// Every live effect, in creation order; effectList creates it on first use, the constructor adds
// each new effect and the destructor removes it again.
ksList *effects;
// 0 before initClass, 1 after it, 2 after a configuration that found
// effects.
int envfxState;
// The effect that the current "envfx" paragraph writes to. defineAdf sets it on the class token,
// and the destructor clears it so later keywords never reach a deleted effect.
ksEnvfx *defining;

// The texture-matrix offsets every storm's draw hooks share.
float stormOffset[3];
// A column-major identity matrix that stormPostdraw loads into the texture matrix, which drops the
// translation that stormPredraw applied.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Scanner tokens for the paragraph. 704, 705, 709 and 710 fall inside the range but are not
// registered, so defineAdf rejects them one by one as well as checking the bounds.
enum {
    kTokClass = 700,
    kTokType = 701,
    kTokState = 702,
    kTokColor = 703,
    kTokGfogElev = 706,
    kTokGfogRng = 707,
    kTokGfogTrans = 708,
    kTokStormSize = 711,
    kTokStormVis = 712,
    kTokStormTrans = 713,
    kTokStrmPlyr = 714,
    kTokCldTex = 715,
    kTokCldTexType = 716,
    kTokCldTexName = 717,
    kTokCldTop = 718,
    kTokCldTopTran = 719,
    kTokCldBot = 720,
    kTokCldBotTran = 721,
    kTokCldTile = 722,
    kTokCldDrw = 723,
    kTokSkirtMinZ = 724,
    kTokCldScud = 725
};

// Indexed by the raw type value; typeName answers "unknown" for anything outside 0..3, so a bad
// type never indexes past the table.
const char *const kTypeNames[] = {"undefined", "cloud", "ground fog", "storm"};

const char *typeName(int type)
{
    return type >= 0 && type <= 3 ? kTypeNames[type] : "unknown";
}

void copy3(float dst[3], const float src[3])
{
    for (int i = 0; i < 3; i++)
        dst[i] = src[i];
}

// Builds the list on first call and asks it to keep insertion order, so get(i) and configureAll
// see effects in the order they were made. If creation yields null, null is returned and the next
// call tries again.
ksList *effectList()
{
    if (!effects) {
        effects = new ksList(5);
        if (effects)
            effects->setKeepOrder(1);
    }
    return effects;
}

// Resolves a name through the player layer's class hooks. A null or empty name, or a layer with no
// find hook, gives null without calling out. The cast relies on players being positioned objects.
ksCPos *findPlayer(const char *name)
{
    const ksLayerClassHooks &players = _ksGetLayerClass(KS_LAYER_PLAYER);
    ksCommon *p = players.find && name && *name ? players.find(name) : nullptr;
    return static_cast<ksCPos *>(p);
}

// Runs fn with the texture matrix current and the caller's mode restored
// afterwards.
template <class Fn>
void onTextureMatrix(Fn fn)
{
    // Starts at GL_MODELVIEW so the restore has a sane value if the query writes nothing;
    // restoring afterwards keeps callers that draw in modelview from being left on the texture
    // stack.
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_TEXTURE);
    fn();
    glMatrixMode(static_cast<GLenum>(mode));
}

// A new layer for a cloud effect, named like it.
ksCloud *newLayer(const char *name)
{
    auto *c = new ksCloud(nullptr);
    if (c)
        c->setName(name);
    return c;
}

// The draw hooks pass the effect as an untyped pointer, so the class id is checked before the type
// is read; null or a non-effect object counts as no storm.
bool isStorm(void *fx)
{
    auto *e = static_cast<ksEnvfx *>(fx);
    return e && e->getId() == KS_ENVFX_CLASS && e->getType() == KSENVFX_STORM;
}
} // namespace

// The list must exist before the keywords go in, because the paragraph's class token creates
// effects straight away. State 1 is set whatever installAdf returns, and its result is passed on.
int ksEnvfx::initClass()
{
    if (!effectList()) {
        ksNotify(KS_NFY_FATAL, 0, "ksInitEnvfx: Can't create environment effect list");
        return -1;
    }
    const int r = installAdf();
    envfxState = 1;
    return r;
}

// Runs only in state 1, after initClass and before any configuration that found effects. A pass
// that finds none leaves the state at 1, so a later call can still configure.
int ksEnvfx::configureAll()
{
    ksNotify(KS_NFY_NOTE, 0, "Configuring all instances: %s", getClassName(KS_ENVFX_CLASS));
    if (envfxState != 1) {
        ksNotify(KS_NFY_WARN, 0, "ksConfigEnvfxs: configure env effects initialized");
        return 0;
    }
    if (getNum() == 0) {
        ksNotify(KS_NFY_INFO, 0, "ksConfigEnvfx: No environment effects defined");
        return 0;
    }
    // Each effect applies and then frees its own paragraph record, so this pass is what turns
    // parsed values into live state.
    for (int i = 0; i < getNum(); i++)
        if (ksEnvfx *fx = get(i))
            fx->configure();
    envfxState = 2;
    ksNotify(KS_NFY_NOTE, 0, "All instances configured: %s", getClassName(KS_ENVFX_CLASS));
    return 0;
}

ksEnvfx *ksEnvfx::find(const char *name)
{
    return static_cast<ksEnvfx *>(ksCommon::find(effects, name));
}

ksEnvfx *ksEnvfx::get(int i)
{
    return listAt<ksEnvfx>(effects, i);
}

int ksEnvfx::getNum()
{
    return listNum(effects);
}

// New effects start on (state 1) and untyped (type 0). A copy goes through localCopy, which types
// the effect through setProp first, so a cloud copy gets its own layer before the layer contents
// are assigned.
ksEnvfx::ksEnvfx(const ksEnvfx *src)
    : ksCPos(KS_ENVFX_CLASS, src), state(1), type(0), def(nullptr), cloud(nullptr), patchy(0), elevation(0),
      gfogTrans(0), gfogRange(0), stormVis(0), radius(0), stormTrans(0), player(nullptr), color{0, 0, 0},
      resetColor{0, 0, 0}
{
    if (envfxState == 0)
        ksNotify(KS_NFY_WARN, 0, "ksNewEnvfx: environment effect not initialized");
    if (src)
        localCopy(*src);
    if (ksList *l = effectList())
        l->add(this);
    initInstance();
}

ksEnvfx::~ksEnvfx()
{
    // Walks every environment and its effects from the end, so removing an entry does not shift
    // the ones still to be checked; every reference is removed before the object goes.
    for (int i = ksEnv::getNum() - 1; i >= 0; i--) {
        ksEnv *e = ksEnv::get(i);
        for (int k = e ? e->getNumEnvfx() - 1 : -1; k >= 0; k--)
            if (e->getEnvfx(k) == this)
                e->remEnvfx(this);
    }
    // The record is still here if configure never ran for this effect.
    delete def;
    def = nullptr;
    if (cloud)
        ksDelete(cloud);
    cloud = nullptr;
    if (effects)
        effects->remove(this);
    if (defining == this)
        defining = nullptr;
}

// Both colors go back to white for any type, then each type gets its own values. For example, a
// storm gets visibility 1000, radius 3000 and transition 0.25, with no player.
void ksEnvfx::setDefaults()
{
    const float white[3] = {1.0f, 1.0f, 1.0f};
    setColor(white);
    setResetColor(white);
    switch (type) {
    case 0: ksNotify(KS_NFY_WARN, 0, "You can't set defaults for an unknown special effect type"); break;
    case KSENVFX_CLOUD:
        // A layer an ADF "type" line made for an effect typed again goes.
        if (cloud)
            ksDelete(cloud);
        cloud = nullptr;
        break;
    case KSENVFX_GROUNDFOG:
        elevation = 1000.0f;
        gfogTrans = 0.25f;
        gfogRange = 1000.0f;
        patchy = 0;
        break;
    case KSENVFX_STORM:
        stormVis = 1000.0f;
        radius = 3000.0f;
        stormTrans = 0.25f;
        player = nullptr;
        break;
    default: ksNotify(KS_NFY_WARN, 0, "Unknown special effect type: %d", type); break;
    }
}

// The type can be set once. Setting it runs setDefaults, and for a cloud it also makes and
// configures a new layer. For example, setProp(KSENVFX_TYPE, 3) on a fresh effect leaves a storm
// with radius 3000; a second type call warns and returns -1.
int ksEnvfx::setProp(int token, float value)
{
    if (token == KSENVFX_TYPE) {
        if (type != 0) {
            ksNotify(KS_NFY_WARN, 0, "Cannot redefine the type for ksEnvfx \"%s\"", getName());
            return -1;
        }
        type = static_cast<int>(value);
        setDefaults();
        if (type == KSENVFX_CLOUD) {
            cloud = newLayer(getName());
            if (cloud)
                cloud->configure();
        }
        return 0;
    }
    if (type == -1) {
        ksNotify(KS_NFY_WARN, 0, "can not set properties for ksEnvfx \"%s\": undefined type", getName());
        return -1;
    }
    // Every other property needs a known type, so an effect still at type 0 reports "unknown type
    // [0]" here.
    if (type < KSENVFX_CLOUD || type > KSENVFX_STORM) {
        ksNotify(KS_NFY_WARN, 0, "can not set properties for ksEnvfx \"%s\": unknown type [%d]", getName(), type);
        return -1;
    }
    // Besides storing the value, this enables or disables the object. For a cloud that has a
    // layer, it also passes the new state with each environment's seen channels to the
    // setDListState hook when one is installed.
    if (token == KSENVFX_STATE) {
        state = static_cast<int>(value);
        setEnabled(state);
        const ksEnvfxHooks &h = _ksGetEnvfxHooks();
        if (type == KSENVFX_CLOUD && cloud && h.setDListState)
            for (int i = 0; i < getNumClass(KS_ENV_CLASS); i++)
                if (auto *e = static_cast<ksEnv *>(getClass(KS_ENV_CLASS, i)))
                    h.setDListState(this, e->getSeenChans(), state);
        return 0;
    }
    // Every non-state token on a cloud goes to its layer, and the effect reports 0 whatever the
    // layer does with it.
    if (type == KSENVFX_CLOUD) {
        // The layer answers for itself, and refuses what it does not know.
        if (cloud)
            cloud->setProp(token, value);
        return 0;
    }
    // Ground fog maps only its three tokens and a storm only its three, so a storm token on a
    // ground fog finds no field and gets the warning and -1.
    float *field = nullptr;
    if (type == KSENVFX_GROUNDFOG)
        field = token == KSENVFX_GFOG_ELEV ? &elevation
                : token == KSENVFX_GFOG_TRANS ? &gfogTrans
                : token == KSENVFX_GFOG_RANGE ? &gfogRange
                                              : nullptr;
    else
        field = token == KSENVFX_STORM_RADIUS ? &radius
                : token == KSENVFX_STORM_VIS  ? &stormVis
                : token == KSENVFX_STORM_TRANS ? &stormTrans
                                               : nullptr;
    if (!field) {
        ksNotify(KS_NFY_WARN, 0, "ksEnvfxProp: Unknown env effect property: %d for fx of type %d", token, type);
        return -1;
    }
    *field = value;
    return 0;
}

// Type and state answer for any effect. Cloud tokens are forwarded only within
// KSCLOUD_TOP..KSCLOUD_TILE_T or for KSCLOUD_SCUD. Anything else warns and returns KS_NO_VALUE.
float ksEnvfx::getProp(int token)
{
    switch (token) {
    case KSENVFX_TYPE: return static_cast<float>(type);
    case KSENVFX_STATE: return static_cast<float>(state);
    default: break;
    }
    if (type == KSENVFX_CLOUD && cloud && ((token >= KSCLOUD_TOP && token <= KSCLOUD_TILE_T) || token == KSCLOUD_SCUD))
        return cloud->getProp(token);
    if (type == KSENVFX_GROUNDFOG) {
        if (token == KSENVFX_GFOG_ELEV)
            return elevation;
        if (token == KSENVFX_GFOG_TRANS)
            return gfogTrans;
        if (token == KSENVFX_GFOG_RANGE)
            return gfogRange;
    } else if (type == KSENVFX_STORM) {
        if (token == KSENVFX_STORM_RADIUS)
            return radius;
        if (token == KSENVFX_STORM_VIS)
            return stormVis;
        if (token == KSENVFX_STORM_TRANS)
            return stormTrans;
    }
    ksNotify(KS_NFY_WARN, 0, "ksGetEnvfxProp: Unknown property: %d for envfx of type %d", token, type);
    return KS_NO_VALUE;
}

// Applies the paragraph record once and then deletes it, so a second configure only logs. For a
// storm, an empty or unknown player name resolves to null, and addPlyr stores that null in place
// of any earlier player.
int ksEnvfx::configure()
{
    ksNotify(KS_NFY_NOTE, 0, "Configuring instance '%s'", getName());
    if (def && type == KSENVFX_STORM)
        addPlyr(findPlayer(def->playerName));
    // The record is applied whole: a value its paragraph did not give
    // replaces the layer's default with zero.
    if (def && type == KSENVFX_CLOUD && cloud) {
        cloud->setProp(KSCLOUD_TOP, def->cldTop);
        cloud->setProp(KSCLOUD_TOP_TRANS, def->cldTopTrans);
        cloud->setProp(KSCLOUD_BOTTOM, def->cldBottom);
        cloud->setProp(KSCLOUD_BOTTOM_TRANS, def->cldBottomTrans);
        cloud->setProp(KSCLOUD_TILE_S, def->cldTileS);
        cloud->setProp(KSCLOUD_TILE_T, def->cldTileT);
        cloud->setProp(KSCLOUD_DRAW, static_cast<float>(def->cldDraw));
        cloud->setProp(KSCLOUD_SCUD, static_cast<float>(def->cldScud));
        cloud->setProp(KSCLOUD_SKIRT_MIN_Z, def->skirtMinZ);
        cloud->setTexture(def->cldTexName);
    }
    delete def;
    def = nullptr;
    return 0;
}

// The switch follows this effect's type after the setProp call. If this effect was already typed,
// setProp refuses the new type, and the fields of this effect's own type are read from src. An
// untyped src sets type 0 and copies only the colors.
void ksEnvfx::localCopy(const ksEnvfx &src)
{
    if (src.type != 0) {
        setProp(KSENVFX_TYPE, static_cast<float>(src.type));
        switch (type) {
        case KSENVFX_CLOUD:
            if (cloud && src.cloud)
                *cloud = *src.cloud;
            break;
        case KSENVFX_GROUNDFOG:
            elevation = src.elevation;
            gfogTrans = src.gfogTrans;
            gfogRange = src.gfogRange;
            patchy = src.patchy;
            break;
        case KSENVFX_STORM:
            stormVis = src.stormVis;
            stormTrans = src.stormTrans;
            radius = src.radius;
            player = src.player;
            break;
        default: break;
        }
        // State goes through setProp so that enabling and the display-list hook follow the copied
        // value.
        setProp(KSENVFX_STATE, static_cast<float>(src.state));
    } else {
        type = 0;
    }
    copy3(color, src.color);
    copy3(resetColor, src.resetColor);
}

// Guards against self-assignment; the positioned base is copied before the effect's own fields.
ksEnvfx &ksEnvfx::operator=(const ksEnvfx &src)
{
    if (&src == this)
        return *this;
    ksCPos::operator=(src);
    localCopy(src);
    return *this;
}

// Accepts only another effect; any other class warns and leaves this object unchanged.
ksCommon &ksEnvfx::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    if (src.getId() != KS_ENVFX_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return *this = static_cast<const ksEnvfx &>(src);
}

void ksEnvfx::setColor(float r, float g, float b)
{
    color[0] = r;
    color[1] = g;
    color[2] = b;
}
void ksEnvfx::setColor(const float rgb[3])
{
    copy3(color, rgb);
}
void ksEnvfx::getColor(float *r, float *g, float *b) const
{
    *r = color[0];
    *g = color[1];
    *b = color[2];
}
void ksEnvfx::getColor(float rgb[3]) const
{
    copy3(rgb, color);
}
void ksEnvfx::setResetColor(float r, float g, float b)
{
    resetColor[0] = r;
    resetColor[1] = g;
    resetColor[2] = b;
}
void ksEnvfx::setResetColor(const float rgb[3])
{
    copy3(resetColor, rgb);
}
void ksEnvfx::getResetColor(float rgb[3]) const
{
    copy3(rgb, resetColor);
}

// Ignored unless the effect is a storm, so the player field stays null on every other type.
void ksEnvfx::addPlyr(ksCPos *p)
{
    if (type == KSENVFX_STORM)
        player = p;
}

// Gives -1 for clouds and untyped effects, which have no transition of their own.
float ksEnvfx::getTrans() const
{
    return type == KSENVFX_GROUNDFOG ? gfogTrans : type == KSENVFX_STORM ? stormTrans : -1.0f;
}

float ksEnvfx::getVisRange() const
{
    return type == KSENVFX_GROUNDFOG ? gfogRange : type == KSENVFX_STORM ? stormVis : -1.0f;
}

void ksEnvfx::setCloudTexture(const char *file)
{
    if (type != KSENVFX_CLOUD)
        ksNotify(KS_NFY_WARN, 0, "ksCloudTexFile: envfx {%s} is not of type CLOUD.", getName());
    else if (cloud)
        cloud->setTexture(file);
}

ksFog *ksEnvfx::getCloudFog(ksChannel *chan) const
{
    return cloud ? cloud->getChanFog(chan) : nullptr;
}

// A null pointer matches nothing. Every storm tied to p is cleared, not only the first one found.
void ksEnvfx::handleDelete(ksCPos *p)
{
    for (int i = 0; i < getNum(); i++) {
        ksEnvfx *fx = get(i);
        if (fx && fx->type == KSENVFX_STORM && p && fx->player == p) {
            ksNotify(KS_NFY_NOTE, 0, "Deleted storms player");
            fx->player = nullptr;
        }
    }
}

// Advances the shared vertical offset by 0.001 per call and wraps it past 0.75 back to 0.25:
// 0.7505 becomes 0.7515 and then 0.25. The offset is shared by all storms, so it moves once for
// each storm drawn, and the translation multiplies onto the current texture matrix.
void ksEnvfx::stormPredraw(ksCommon *, void *, void *fx)
{
    if (!isStorm(fx))
        return;
    stormOffset[1] += 0.001f;
    if (stormOffset[1] > 0.75f)
        stormOffset[1] = 0.25f;
    onTextureMatrix([] { glTranslatef(stormOffset[0], stormOffset[1], stormOffset[2]); });
}

// Loads identity rather than restoring a saved matrix, so after a storm the texture matrix is
// identity whatever it held before the predraw hook.
void ksEnvfx::stormPostdraw(ksCommon *, void *, void *fx)
{
    if (isStorm(fx))
        onTextureMatrix([] { glLoadMatrixf(kIdentity); });
}

void ksEnvfx::printBody()
{
    ksCPos::printBody();
    printf("\tState : %s\n", state ? "On" : "Off");
    printf("\tType  : ");
    switch (type) {
    case KSENVFX_CLOUD:
        printf("cloud\n");
        if (cloud)
            cloud->printBody();
        break;
    case KSENVFX_GROUNDFOG:
        printf("ground fog\n");
        printf("\t  Patchy     : %s\n", patchy ? "Yes" : "No");
        printf("\t  Elevation  : %g\n", elevation);
        printf("\t  Transition : %g\n", gfogTrans);
        printf("\t  Range      : %g\n", gfogRange);
        break;
    case KSENVFX_STORM:
        printf("storm\n");
        printf("\t  Visiblity Range: %g\n", stormVis);
        printf("\t  Radius         : %g\n", radius);
        printf("\t  Transition     : %g\n", stormTrans);
        // A storm without a player prints an empty name.
        printf("\t  Using Player   : \"%s\"\n", player ? player->getName() : "");
        break;
    default: printf("<Unknown> %d\n", type); break;
    }
    float x, y, z, h, p, r;
    getPos(&x, &y, &z, &h, &p, &r);
    printf("\tPosition     : (%g, %g, %g)(%g, %g, %g)\n", x, y, z, h, p, r);
    printf("\tColor        : (%g, %g, %g)\n", color[0], color[1], color[2]);
    printf("\tResetColor   : (%g, %g, %g)\n", resetColor[0], resetColor[1], resetColor[2]);
}

// ------------------------------------------------------------------ ADF

int ksEnvfx::installAdf()
{
    // The presence of "stormtrans" marks a registration that has already been done, so a repeated
    // initClass does not add the keywords twice; both paths return 0.
    if (_ksGetScanKeywordClass("envfx", "stormtrans"))
        return 0;
    // The class token opens a paragraph and carries one string argument, the effect's name.
    ksAddScanClass("envfx", kTokClass, defineAdf, 1, KS_ARG_STRING);
    ksAddScanKeyword("envfx", kTokType, "type", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("envfx", kTokState, "state", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("envfx", kTokColor, "color", defineAdf, 3, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokGfogElev, "gfogelev", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokGfogTrans, "gfogtrans", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokGfogRng, "gfogrng", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokStormSize, "stormsize", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokStormVis, "stormvis", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokStormTrans, "stormtrans", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokStrmPlyr, "strmplyr", defineAdf, 1, KS_ARG_STRING);
    ksAddScanKeyword("envfx", kTokCldTex, "cldtex", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("envfx", kTokCldTexType, "cldtextype", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("envfx", kTokCldTexName, "cldtexname", defineAdf, 1, KS_ARG_STRING);
    ksAddScanKeyword("envfx", kTokCldTop, "cldtop", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokCldBot, "cldbot", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokCldTopTran, "cldtoptran", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokCldBotTran, "cldbottran", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokCldTile, "cldtile", defineAdf, 2, KS_ARG_FLOAT, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokCldDrw, "clddrw", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("envfx", kTokSkirtMinZ, "skirtminz", defineAdf, 1, KS_ARG_FLOAT);
    ksAddScanKeyword("envfx", kTokCldScud, "cldscud", defineAdf, 1, KS_ARG_INT);
    return 0;
}

// Returns -2 when an effect can't be made, and -1 for a keyword before any paragraph or with too
// few arguments. Unknown tokens are only noted and return 0, so the scan goes on.
int ksEnvfx::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokClass) {
        defining = ksNewEnvfx();
        if (!defining) {
            _ksAdfFault("ksDefineEnvfx: Can't make environment effect");
            return -2;
        }
        defining->setName(argc >= 1 && args[0].s ? args[0].s : "");
        // Cloud texture, layer and player values wait in this record until configure, when players
        // and layers can be resolved.
        defining->def = new ksEnvfxDef{};
        return 0;
    }
    ksEnvfx *fx = defining;
    if (!fx) {
        _ksAdfFault("ksDefineEnvfx: keyword before any \"envfx\" paragraph");
        return -1;
    }
    // Tokens in the gaps of the numbering are treated like tokens out of range.
    if (token < kTokType || token > kTokCldScud || token == 704 || token == 705 || token == 709 || token == 710) {
        ksNotify(KS_NFY_NOTE, 0, "ksDefineEnvfx: unknown token \"%d\"", token);
        return 0;
    }
    if (argc < 1)
        return -1;
    // The record is gone after configure, so keywords that arrive later write to a new one.
    if (!fx->def)
        fx->def = new ksEnvfxDef{};
    ksEnvfxDef *d = fx->def;
    // A value keyword of another type writes only its own field; it is
    // named so that a slip in the paragraph shows.
    const auto otherType = [fx](int want, const char *keyword) {
        if (fx->type != want)
            ksNotify(KS_NFY_NOTE, 0, "ksDefineEnvfx: \"%s\" on envfx \"%s\" of type %s", keyword, fx->getName(),
                     typeName(fx->type));
    };
    switch (token) {
    case kTokType:
        // Kept as the system has it: the line applies no defaults (property
        // 0 does), so "type 2" alone leaves elevation, transition and range 0.
        fx->type = args[0].i;
        // Made now, configured with the other layers after the effects; a
        // repeated line keeps the layer it made.
        if (fx->type == KSENVFX_CLOUD && !fx->cloud)
            fx->cloud = newLayer(fx->getName());
        break;
    // Stored directly: unlike state set through setProp, this neither calls setEnabled nor reaches
    // the display-list hook.
    case kTokState: fx->state = args[0].i; break;
    // Sets the current and the reset color together, so a later reset returns to the paragraph's
    // color.
    case kTokColor:
        if (argc < 3)
            return -1;
        fx->setColor(args[0].f, args[1].f, args[2].f);
        fx->setResetColor(args[0].f, args[1].f, args[2].f);
        break;
    case kTokGfogElev: otherType(KSENVFX_GROUNDFOG, "gfogelev"); fx->elevation = args[0].f; break;
    case kTokGfogTrans: otherType(KSENVFX_GROUNDFOG, "gfogtrans"); fx->gfogTrans = args[0].f; break;
    case kTokGfogRng: otherType(KSENVFX_GROUNDFOG, "gfogrng"); fx->gfogRange = args[0].f; break;
    case kTokStormSize: otherType(KSENVFX_STORM, "stormsize"); fx->radius = args[0].f; break;
    case kTokStormVis: otherType(KSENVFX_STORM, "stormvis"); fx->stormVis = args[0].f; break;
    case kTokStormTrans: otherType(KSENVFX_STORM, "stormtrans"); fx->stormTrans = args[0].f; break;
    // Only the name is kept here; configure looks up the player and ties it to the storm.
    case kTokStrmPlyr: _ksCopyName(d->playerName, args[0].s, sizeof d->playerName); break;
    case kTokCldTex: d->cldTex = args[0].i; break;
    case kTokCldTexType: d->cldTexType = args[0].i; break;
    case kTokCldTexName: _ksCopyName(d->cldTexName, args[0].s, sizeof d->cldTexName); break;
    case kTokCldTop: d->cldTop = args[0].f; break;
    case kTokCldBot: d->cldBottom = args[0].f; break;
    case kTokCldTopTran: d->cldTopTrans = args[0].f; break;
    case kTokCldBotTran: d->cldBottomTrans = args[0].f; break;
    // Tiling needs both the s and t factors, so a single value is rejected.
    case kTokCldTile:
        if (argc < 2)
            return -1;
        d->cldTileS = args[0].f;
        d->cldTileT = args[1].f;
        break;
    case kTokCldDrw: d->cldDraw = args[0].i; break;
    case kTokSkirtMinZ: d->skirtMinZ = args[0].f; break;
    case kTokCldScud: d->cldScud = args[0].i; break;
    default: ksNotify(KS_NFY_NOTE, 0, "ksDefineEnvfx: unknown token \"%d\"", token); break;
    }
    return 0;
}

// ----------------------------------------------------------------- flat

ksEnvfx *ksNewEnvfx(void)
{
    // Returns a new untyped, unnamed effect that is already in the shared list.
    return new ksEnvfx(nullptr);
}
ksEnvfx *ksNewEnvfxCopy(ksEnvfx *src)
{
    return new ksEnvfx(src);
}
ksEnvfx *ksFindEnvfx(const char *name)
{
    return ksEnvfx::find(name);
}
ksEnvfx *ksGetEnvfx(int i)
{
    return ksEnvfx::get(i);
}
int ksGetNumEnvfx(void)
{
    return ksEnvfx::getNum();
}
void ksEnvfxColor(ksEnvfx *fx, float r, float g, float b)
{
    // The flat wrappers dereference fx directly and expect a valid effect.
    fx->setColor(r, g, b);
}
void ksGetEnvfxColor(ksEnvfx *fx, float *r, float *g, float *b)
{
    fx->getColor(r, g, b);
}
void ksEnvfxPlyr(ksEnvfx *fx, ksCPos *player)
{
    fx->addPlyr(player);
}
ksCPos *ksGetEnvfxPlyr(ksEnvfx *fx)
{
    // Null for any effect that is not a storm.
    return fx->getPlyr();
}
void ksCloudTexFile(ksEnvfx *fx, const char *file)
{
    fx->setCloudTexture(file);
}
