// Cloud layers: configuration (texture and geometry), the channel records
// with their display lists, the per-frame zones of the eye's height and
// the skirt that follows the eye.
#include "cloud.h"

#include "envfx.h"
#include "patchmap.h"

#include "channel.h"
#include "dlist.h"
#include "kshooks.h"
#include "observ.h"
#include "scene.h"
#include "system.h"

#include "arenas.h"
#include "pfpipeline.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "prtex.h"
#include "prtexenv.h"
#include "statetok.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const kDefaultCldTexName = "/usr/local/QND/data/clouds2.int";

// updateCld sets this to 1 when the eye is in a transition zone or inside a layer. While it is 1,
// every later updateCld call returns 0 at once, before any colour, fog or list work.
int ksCloud::trans = 0;
// A value of 1 treats the eye's z as its height above sea level and skips the ENU transform of the
// geometry. readEarthShape sets it to 0 when the earth model's shape is 1 to 3.
int ksCloud::flat_db = 1;
// Cleared by initClass and set by configureAll when the system reports the named module available.
int ksCloud::resolve_to_gcs = 0;

namespace {
// Every layer in creation order. initClass makes the list, each constructor adds its layer and
// each destructor removes it.
ksList *clouds;
// 0 before initClass, 1 after it, 2 after a configuration that found
// layers.
int cldstate;

// The deck is a square from -200000 to 200000 in x and y, so 400000 units on a side, centred on
// the origin.
constexpr float kDeckHalf = 200000.0f;
// The skirt ring lies this far below the deck in createGSet. adjustSkirt uses the same distance
// above the eye or below zero.
constexpr float kSkirtDrop = 100000.0f;
// The blend colour given to the layer's texture environment and to each channel record's
// environment.
const float kBlend[4] = {0.5f, 0.7f, 0.9f, 1.0f};
// The four walls from the deck's edges down (or up) to the ring, and the
// square of the ring.
const uint16_t kSkirtIndex[20] = {1, 5, 6, 2, 1, 0, 4, 5, 0, 3, 7, 4, 3, 2, 6, 7, 7, 6, 5, 4};

// Returns a zeroed array in the shared arena with one reference taken, so release() later drops
// it. Returns null when allocation fails.
template <class T>
T *sharedArray(int n)
{
    auto *a = static_cast<T *>(pfCalloc(static_cast<size_t>(n), sizeof(T), pfGetSharedArena()));
    if (a)
        pfRef(a);
    return a;
}

// Lets go of the layer's hold; the last holder deletes it (the stages may
// still draw it for a few frames).
void release(void *p)
{
    // Null entries are skipped, so half-made records and layers can be released without checks.
    if (p)
        pfUnrefDelete(p);
}

// A channel record and everything it holds.
void freeChanRecord(ksCloudChan *r)
{
    // The fog and the three lists are deleted outright. The texture environment and graphics state
    // only lose the reference that add() took.
    ksDelete(r->fog);
    ksDelete(r->main);
    ksDelete(r->deck);
    ksDelete(r->skirt);
    release(r->tenv);
    release(r->gstate);
    ksFree(r);
}

void setRgba(float *dst, float r, float g, float b, float a)
{
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = a;
}

// Earth shapes 1 to 3 are round; no earth model is flat.
void readEarthShape()
{
    // With no earth-model hook or no model, flat_db keeps whatever value it had.
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    if (!dbm)
        return;
    // For example, a shape of 2 gives flat_db 0 (round), and a shape of 0 or 4 gives flat_db 1
    // (flat).
    const int shape = _ksPropInt(dbm->getProp(KS_DBM_SHAPE));
    ksCloud::flat_db = shape >= 1 && shape <= 3 ? 0 : 1;
}

// Height above mean sea level from the loader's hook. It falls back to z itself when there is no
// model or no hook.
float mslOf(double x, double y, double z)
{
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    return static_cast<float>(dbm && l.mslOfXYZ ? l.mslOfXYZ(dbm, x, y, z) : z);
}

// Only the far clip distance is used; the near value is discarded.
float chanFar(ksChannel *chan)
{
    float n = 0.0f, f = 0.0f;
    chan->getNearFar(&n, &f);
    return f;
}
} // namespace

// ------------------------------------------------------------------ class

int ksCloud::initClass()
{
    // The list is made once, but the state and both flags are reset on every call. Calling this
    // again re-arms configureAll after a successful configuration.
    if (!clouds) {
        clouds = new ksList(5);
        if (clouds)
            clouds->setKeepOrder(1);
    }
    cldstate = 1;
    flat_db = 1;
    resolve_to_gcs = 0;
    return 0;
}

int ksCloud::configureAll()
{
    // Only state 1 is accepted. After a successful run the state is 2, so a second call warns and
    // fails until initClass runs again.
    if (cldstate != 1) {
        ksNotify(KS_NFY_WARN, 0, "ksConfigCloud: Cloud simulation not initialized");
        return -1;
    }
    // Without layers the state stays 1, so a later call can still configure layers added
    // afterwards.
    if (getNum() == 0) {
        ksNotify(KS_NFY_INFO, 0, "ksConfigCloud: No cloud layers defined");
        return -1;
    }
    for (int i = 0; i < getNum(); i++)
        if (ksCloud *c = get(i))
            c->configure();
    // State 2 is set even if some layer's configure() failed; its return value is ignored.
    cldstate = 2;
    // The earth shape is read once per configuration here, and again by each updateCld.
    readEarthShape();
    if (ksSystem *sys = ksGetSys())
        if (sys->findModAvail("ORVEX") >= 0)
            resolve_to_gcs = 1;
    return 0;
}

ksCloud *ksCloud::find(const char *name)
{
    return static_cast<ksCloud *>(ksCommon::find(clouds, name));
}

ksCloud *ksCloud::get(int i)
{
    return listAt<ksCloud>(clouds, i);
}

int ksCloud::getNum()
{
    return listNum(clouds);
}

// ------------------------------------------------------------ life cycle

ksCloud::ksCloud(const ksCloud *src)
    : ksCommon(KS_CLOUD_CLASS, src), chanData(nullptr), inCloud(1), configured(0), texType(1), texName{},
      tileS(32.0f), tileT(32.0f), texture(nullptr), texEnv(nullptr), material(nullptr), farRange(50000.0f),
      nearRange(5.0f), color{1.0f, 1.0f, 1.0f, 1.0f}, top(5000.0f), bottom(3000.0f), thickness(2000.0f),
      topTrans(500.0f), bottomTrans(500.0f), drawFlags(KSCLOUD_DRAW_DECK | KSCLOUD_DRAW_SKIRT),
      skirtMinZ(-500000.0f), deckGSet(nullptr), skirtGSet(nullptr), skirtGState(nullptr), coords(nullptr),
      skirtIndex(nullptr), texCoords(nullptr), colorIndex(nullptr), skirtColor(nullptr), topColor(nullptr),
      deckCorners{}, patchmap(nullptr)
{
    // Making a layer before initClass ends the process rather than creating an unlisted layer.
    if (cldstate == 0) {
        ksNotify(KS_NFY_WARN, 0, "_ksNewCloud: cloud object list not initialized");
        exit(-1);
    }
    // One ksCloudChan record per channel, created lazily by add().
    chanData = new ksList(5);
    if (chanData)
        chanData->setKeepOrder(1);
    patchmap = new ksPatchmap();
    // 20 vertices of 3 floats each. createGSet fills the first 8 (4 deck corners, then 4 ring
    // corners), and xformGset transforms all 20.
    coords = sharedArray<float>(60);
    // Five quads of four indices for the skirt (see kSkirtIndex).
    skirtIndex = sharedArray<uint16_t>(20);
    // Four (s, t) pairs, one per deck corner.
    texCoords = sharedArray<float>(8);
    // One colour index per skirt quad.
    colorIndex = sharedArray<uint16_t>(5);
    skirtColor = sharedArray<float>(4);
    topColor = sharedArray<float>(4);
    // The default name is set first, so a source layer's name given to localCopy replaces it.
    _ksCopyName(texName, kDefaultCldTexName, sizeof texName);
    // localCopy may call configure(), so the arrays above must already exist.
    if (src)
        localCopy(*src);
    if (clouds)
        clouds->add(this);
    // initInstance runs after the layer is listed.
    initInstance();
}

ksCloud::~ksCloud()
{
    // The material is deleted directly rather than released by reference.
    if (material)
        pfDelete(material);
    material = nullptr;
    // Records are freed from the end, and each slot is removed right after it is freed, so the
    // remaining indices stay valid.
    for (int i = getNumChan() - 1; i >= 0; i--) {
        ksCloudChan *r = getChan(i);
        if (r)
            freeChanRecord(r);
        chanData->remove(i);
    }
    delete chanData;
    chanData = nullptr;
    // The geometry sets go before the arrays they were given. Each release only drops this layer's
    // reference.
    releaseGeometry();
    release(texture);
    release(texEnv);
    for (void *a : {static_cast<void *>(coords), static_cast<void *>(skirtIndex), static_cast<void *>(texCoords),
                    static_cast<void *>(colorIndex), static_cast<void *>(skirtColor), static_cast<void *>(topColor)})
        release(a);
    delete patchmap;
    patchmap = nullptr;
    if (clouds)
        clouds->remove(this);
}

// The pointers are nulled, so a second call and the destructor's later call do nothing.
void ksCloud::releaseGeometry()
{
    release(deckGSet);
    release(skirtGSet);
    release(skirtGState);
    deckGSet = skirtGSet = nullptr;
    skirtGState = nullptr;
}

// ---------------------------------------------------------- configuration

void ksCloud::applyTexType(pfTexEnv *tenv, int type, const char *who)
{
    // Type 1 blends, type 2 modulates and type 3 leaves the mode as it is. Any other value, for
    // example 4, warns and falls back to blend.
    switch (type) {
    case 1: pfTEnvMode(tenv, PFTE_BLEND); break;
    case 2: pfTEnvMode(tenv, PFTE_MODULATE); break;
    case 3: break;
    default:
        ksNotify(KS_NFY_WARN, 0, "%s: unknown texure type: %d.", who, type);
        pfTEnvMode(tenv, PFTE_BLEND);
        break;
    }
}

// thickness is recomputed from top and bottom. An empty texture name skips the texture, the
// geometry and the record refresh, but the layer is still marked configured.
int ksCloud::configure()
{
    ksNotify(KS_NFY_INFO, 0, "Configuring Cloud Model \"%s\"", getName());
    thickness = top - bottom;
    if (texName[0] == '\0') {
        ksNotify(KS_NFY_WARN, 0, "ksConfigCloud: Cloud texture not found for \"%s\"", getName());
    } else {
        void *arena = pfGetSharedArena();
        // The texture and environment are made only once. Later configurations reuse them and
        // reload the file into the same texture.
        if (!texture) {
            texture = pfNewTex(arena);
            if (texture)
                pfRef(texture);
        }
        if (!texEnv) {
            texEnv = pfNewTEnv(arena);
            if (texEnv)
                pfRef(texEnv);
        }
        if (texEnv) {
            applyTexType(texEnv, texType, "ksConfigCloud");
            pfTEnvBlendColor(texEnv, kBlend[0], kBlend[1], kBlend[2], kBlend[3]);
        }
        // A name the search path cannot find is reported by the loader;
        // the deck is then drawn untextured.
        if (texture)
            pfLoadTexFile(texture, texName);
        ksNotify(KS_NFY_INFO, 0, "_ksConfigClouds:loading cloud texture \"%s\"", texName);
        // The geometry is rebuilt and then each existing record is refreshed. Records made before
        // configuration get the deck and skirt elements, and every state points at the texture.
        createGSet();
        for (int i = 0; i < getNumChan(); i++)
            if (ksCloudChan *r = getChan(i)) {
                fillRecord(r);
                // The state element is refreshed so the list picks up the texture change.
                r->main->updateElem(r->gstateElem);
            }
    }
    // Set even when the texture name was empty, so updateCld will not configure the layer again.
    configured = 1;
    return 0;
}

void ksCloud::createGSet()
{
    // If any shared array failed to allocate, no geometry is made, and the records' deck and skirt
    // lists stay empty.
    if (!coords || !skirtIndex || !texCoords || !colorIndex || !skirtColor || !topColor)
        return;
    const float corners[4][2] = {{-kDeckHalf, -kDeckHalf}, {-kDeckHalf, kDeckHalf}, {kDeckHalf, kDeckHalf},
                                 {kDeckHalf, -kDeckHalf}};
    // Vertex i is a deck corner at the bottom height, and vertex i+4 is the ring corner below it.
    // With bottom 3000, the deck is at z 3000 and the ring at -97000.
    for (int i = 0; i < 4; i++) {
        float *deck = coords + 3 * i;
        float *ring = coords + 3 * (i + 4);
        deck[0] = ring[0] = corners[i][0];
        deck[1] = ring[1] = corners[i][1];
        deck[2] = bottom;
        ring[2] = bottom - kSkirtDrop;
    }
    // The untransformed deck corners are kept so that xformGset can transform from them each frame
    // instead of compounding transforms.
    memcpy(deckCorners, coords, sizeof deckCorners);
    // The corners map to (0,0), (0,T), (S,T) and (S,0), so the texture repeats tileS by tileT
    // times over the deck; the default is 32 by 32.
    const float tc[8] = {0.0f, 0.0f, 0.0f, tileT, tileS, tileT, tileS, 0.0f};
    memcpy(texCoords, tc, sizeof tc);
    memcpy(skirtIndex, kSkirtIndex, sizeof kSkirtIndex);
    // Every skirt quad uses colour 0, which is the single skirtColor.
    for (int i = 0; i < 5; i++)
        colorIndex[i] = 0;
    setRgba(skirtColor, 0.45f, 0.78f, 1.0f, 1.0f);
    setRgba(topColor, 1.0f, 1.0f, 1.0f, 1.0f);

    // A second configuration builds the sets anew; lists made earlier keep
    // the sets they hold.
    releaseGeometry();
    // The new sets share this layer's coordinate, index and colour arrays, so later edits to those
    // arrays show in every set built from them.
    void *arena = pfGetSharedArena();
    deckGSet = pfNewGSet(arena);
    skirtGSet = pfNewGSet(arena);
    skirtGState = pfNewGState(arena);
    // On partial failure, the sets that were made are dropped, leaving all three pointers null.
    if (!deckGSet || !skirtGSet || !skirtGState) {
        releaseGeometry();
        return;
    }
    pfRef(deckGSet);
    pfRef(skirtGSet);
    pfRef(skirtGState);
    // The deck is one quad from the first four coordinates with no index; topColor is its single
    // colour.
    pfGSetPrimType(deckGSet, PFGS_QUADS);
    pfGSetNumPrims(deckGSet, 1);
    pfGSetAttr(deckGSet, PFGS_COLOR4, PFGS_PER_PRIM, topColor, nullptr);
    pfGSetAttr(deckGSet, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(deckGSet, PFGS_TEXCOORD2, PFGS_PER_VERTEX, texCoords, nullptr);

    pfGSetPrimType(skirtGSet, PFGS_QUADS);
    // The skirt's five quads are drawn through skirtIndex: four walls and the ring square.
    pfGSetNumPrims(skirtGSet, 5);
    pfGSetAttr(skirtGSet, PFGS_COLOR4, PFGS_PER_PRIM, skirtColor, colorIndex);
    pfGSetAttr(skirtGSet, PFGS_COORD3, PFGS_PER_VERTEX, coords, skirtIndex);
    // The skirt is drawn unlit, both sides, opaque, untextured and fogged.
    pfGStateMode(skirtGState, PFSTATE_ENLIGHTING, 0);
    pfGStateMode(skirtGState, PFSTATE_CULLFACE, 0);
    pfGStateMode(skirtGState, PFSTATE_TRANSPARENCY, 0);
    pfGStateMode(skirtGState, PFSTATE_ENTEXTURE, 0);
    pfGStateMode(skirtGState, PFSTATE_ENFOG, 1);
    pfGSetGState(skirtGSet, skirtGState);
}

// ------------------------------------------------------- channel records

ksCloudChan *ksCloud::add(ksChannel *chan)
{
    // The record is zero-filled in the shared arena.
    auto *r = static_cast<ksCloudChan *>(ksCalloc(sizeof(ksCloudChan), ksGetSharedArena()));
    if (!r)
        return nullptr;
    void *arena = pfGetSharedArena();
    r->chan = chan;
    r->fog = new ksFog(nullptr);
    r->tenv = pfNewTEnv(arena);
    r->gstate = pfNewGState(arena);
    r->main = ksNewDList();
    r->deck = ksNewDList();
    r->skirt = ksNewDList();
    // -1 marks an element not yet added; fillRecord adds the deck and skirt once the geometry
    // exists.
    r->gstateElem = r->deckElem = r->skirtElem = -1;
    if (r->tenv)
        pfRef(r->tenv);
    if (r->gstate)
        pfRef(r->gstate);
    // If any part failed, the record is freed whole and the channel gets nothing.
    if (!r->fog || !r->tenv || !r->gstate || !r->main || !r->deck || !r->skirt) {
        freeChanRecord(r);
        return nullptr;
    }
    // The layer holds one material. Each new record replaces it with a fresh one and sets that one
    // on this record's state.
    if (material)
        pfDelete(material);
    material = pfNewMtl(arena);
    if (material) {
        pfMtlSide(material, PFMTL_BOTH);
        pfMtlAlpha(material, 1.0f);
        pfMtlColorMode(material, PFMTL_BOTH, 0);
        pfGStateAttr(r->gstate, PFSTATE_FRONTMTL, material);
    }
    pfGStateAttr(r->gstate, PFSTATE_FOG, r->fog->getPf());
    pfGStateMode(r->gstate, PFSTATE_ENFOG, 1);
    // The record copies the layer's texture mode, or modulates if the layer has no environment
    // yet.
    pfTEnvMode(r->tenv, texEnv ? pfGetTEnvMode(texEnv) : PFTE_MODULATE);
    pfTEnvBlendColor(r->tenv, kBlend[0], kBlend[1], kBlend[2], kBlend[3]);
    pfGStateAttr(r->gstate, PFSTATE_TEXENV, r->tenv);
    pfGStateMode(r->gstate, PFSTATE_ENLIGHTING, 0);
    pfGStateMode(r->gstate, PFSTATE_CULLFACE, 0);
    // This attaches the texture and, if built, the deck and skirt sets.
    fillRecord(r);

    // The elements nest. The state push, the infinite projection and the fog push are undone in
    // reverse after the state, deck and skirt are drawn, with the depth buffer off between them.
    ksDispList *m = r->main;
    m->addElem(KSDL_PUSHSTATE, nullptr);
    m->addElem(KSDL_ZBUFFERFALSE, nullptr);
    m->addElem(KSDL_BACKFACETRUE, nullptr);
    m->addElem(KSDL_MMODEPROJ, nullptr);
    m->addElem(KSDL_LOADINFPROJMAT, nullptr);
    m->addElem(KSDL_MMODEVIEW, nullptr);
    m->addElem(KSDL_PUSHFOG, nullptr);
    // The state element's index is kept so updates can refresh it after texture or fog changes.
    r->gstateElem = m->addElem(KSDL_GEOSTATE, r->gstate);
    m->addElem(KSDL_DLIST, r->deck);
    m->addElem(KSDL_DLIST, r->skirt);
    m->addElem(KSDL_POPFOG, nullptr);
    m->addElem(KSDL_MMODEPROJ, nullptr);
    m->addElem(KSDL_UNLOADINFPROJMAT, nullptr);
    m->addElem(KSDL_MMODEVIEW, nullptr);
    m->addElem(KSDL_ZBUFFERTRUE, nullptr);
    m->addElem(KSDL_POPSTATE, nullptr);
    // The main list is attached to the channel at KSDL_PREDRAW.
    m->addChan(chan, KSDL_PREDRAW);
    chanData->add(r);
    ksUpdate(r->main);
    ksUpdate(r->deck);
    ksUpdate(r->skirt);
    return r;
}

void ksCloud::fillRecord(ksCloudChan *r)
{
    // A layer without geometry keeps its lists empty: the main list still
    // pushes and pops its state and draws nothing. A record made before
    // the layer was configured gets the geometry once there is some.
    if (deckGSet && r->deckElem < 0)
        r->deckElem = r->deck->addElem(KSDL_GEOSET, deckGSet);
    // The skirt set is added at most once, like the deck.
    if (skirtGSet && r->skirtElem < 0)
        r->skirtElem = r->skirt->addElem(KSDL_GEOSET, skirtGSet);
    // A null texture turns texturing off for this channel.
    pfGStateAttr(r->gstate, PFSTATE_TEXTURE, texture);
    pfGStateMode(r->gstate, PFSTATE_ENTEXTURE, texture ? 1 : 0);
}

int ksCloud::getNumChan() const
{
    // Without a record list the count is 0.
    return chanData ? chanData->getNum() : 0;
}

ksCloudChan *ksCloud::getChan(int i) const
{
    // Out-of-range indices give null.
    return i >= 0 && i < getNumChan() ? static_cast<ksCloudChan *>((*chanData)[i]) : nullptr;
}

// A linear search that returns the first record for the channel.
ksCloudChan *ksCloud::getChanData(ksChannel *chan) const
{
    for (int i = 0; i < getNumChan(); i++)
        if (ksCloudChan *r = getChan(i))
            if (r->chan == chan)
                return r;
    return nullptr;
}

ksFog *ksCloud::getChanFog(ksChannel *chan) const
{
    ksCloudChan *r = getChanData(chan);
    return r ? r->fog : nullptr;
}

// An unknown channel gets a record first. The result is -1 only when that record cannot be made.
int ksCloud::setDListState(ksChannel *chan, int state)
{
    ksCloudChan *r = getChanData(chan);
    if (!r)
        r = add(chan);
    return r ? r->main->setProp(KSDL_ENABLED, static_cast<float>(state)) : -1;
}

int ksCloud::setDListState(ksList *chans, int state)
{
    // Returns the last channel's result; a null or empty list gives 0.
    int r = 0;
    for (int i = 0; chans && i < chans->getNum(); i++)
        r = setDListState(static_cast<ksChannel *>((*chans)[i]), state);
    return r;
}

void ksCloud::draw(ksChannel *chan)
{
    // A channel with no record draws nothing.
    if (ksCloudChan *r = getChanData(chan))
        r->main->drawDList(chan);
}

// --------------------------------------------------------------- the frame

int ksCloud::updateCld(ksEnvfx *fx, ksEnv *env, ksChannel *chan, ksObserver *obs, ksFog *fog)
{
    // Runs once per channel per frame. It sets the shared fog, environment colours, the skirt and
    // the lists from the eye's height against the layer's zones.
    ksCloud *cl = fx ? fx->getCloud() : nullptr;
    // Once any layer has set trans, the remaining calls return 0 without touching anything.
    if (trans == 1 || !cl || !env || !chan || !obs || !fog)
        return 0;
    // A layer that was never configured is configured on first use.
    if (!cl->configured)
        cl->configure();
    ksCloudChan *rec = cl->getChanData(chan);
    if (!rec)
        rec = cl->add(chan);
    if (!rec)
        return 0;
    ksFog *lfog = rec->fog;

    // fc is the scene fog's colour. It becomes the skirt's starting colour and the fog's reset
    // colour.
    float fc[3];
    fog->getColor(fc);
    cl->setSkirtColor(fc[0], fc[1], fc[2], 1.0f);
    fog->setResetColor(fc[0], fc[1], fc[2]);
    readEarthShape();
    // k is the cloud colour from the effect; it is the colour inside the layer.
    float k[3];
    fx->getColor(k);
    lfog->setColor(k);

    double x, y, z;
    obs->getPos(&x, &y, &z);
    // h is the eye's height above mean sea level when the hook is available.
    const float h = mslOf(x, y, z);

    // With the defaults (bottom 3000, top 5000, both transitions 500), low is 2500 and high is
    // 5500.
    const float low = cl->bottom - cl->bottomTrans;
    const float high = cl->top + cl->topTrans;
    float sky[4];
    env->getResetColor(sky);
    // The sky colour is dimmed by the time of day.
    for (int i = 0; i < 3; i++)
        sky[i] *= env->getTOD();
    // inCloud is cleared here and set again only by the inside, upper-transition and above
    // branches.
    cl->inCloud = 0;
    float density = 0.0f;
    const float envFar = env->getProp(KSENV_FAR);
    const auto everywhere = [&](const float c[3]) {
        fog->setColor(c);
        lfog->setColor(c);
        env->setCurColor(KSENV_SKY, c);
        env->setCurColor(KSENV_VIS, c);
    };

    // Below the layer, the layer's fog takes the scene fog's colour and the skirt takes the sky
    // colour.
    if (h < low) {
        lfog->setColor(fc);
        cl->setSkirtColor(sky[0], sky[1], sky[2], 1.0f);
        cl->patchmap->setProp(KSPATCH_ACTIVE, 1.0f);
    } else if (low < h && h < cl->bottom) {
        const float t = 1.0f - (h - low) / (cl->bottom - low);
        density = cl->patchmap->GetDensity(t);
        fog->setProp(KSFOG_FAR, envFar * density);
        fog->setProp(KSFOG_NEAR, 10.0f);
        float c[3], s[3];
        for (int i = 0; i < 3; i++) {
            // At density 0, c is the cloud colour and s is the cloud colour; at density 1, they
            // are the fog colour and the sky colour.
            c[i] = k[i] + density * (fc[i] - k[i]);
            s[i] = k[i] + density * (sky[i] - k[i]);
        }
        everywhere(c);
        cl->setSkirtColor(s[0], s[1], s[2], 1.0f);
        cl->patchmap->setProp(KSPATCH_ACTIVE, 1.0f);
        trans = 1;
    } else if (cl->top < h && h < high) {
        // For h 5250 with the defaults, t = 1 - 250/500 = 0.5.
        const float t = 1.0f - (high - h) / (high - cl->top);
        density = cl->patchmap->GetDensity(t);
        fog->setProp(KSFOG_FAR, envFar * density);
        float c[3];
        for (int i = 0; i < 3; i++)
            c[i] = sky[i] + (1.0f - density) * (k[i] - sky[i]);
        everywhere(c);
        trans = 1;
        cl->inCloud = 1;
        cl->patchmap->setProp(KSPATCH_ACTIVE, 1.0f);
    } else if (cl->bottom < h && h < cl->top) {
        // Inside the layer the fog's far distance is a fixed value, everything takes the cloud
        // colour and the patch map is off.
        fog->setProp(KSFOG_FAR, 11.0f);
        everywhere(k);
        cl->setSkirtColor(k[0], k[1], k[2], 1.0f);
        trans = 1;
        cl->inCloud = 1;
        cl->patchmap->setProp(KSPATCH_ACTIVE, 0.0f);
    } else if (h > high) {
        everywhere(sky);
        cl->inCloud = 1;
        cl->patchmap->setProp(KSPATCH_ACTIVE, 0.0f);
    }
    // density stays 0 outside the two transitions.
    cl->patchmap->updatePatchmap(density, x, y, z);

    const float clip = chanFar(chan);
    // s is twice the fog's far distance over the far clip. With fog far 5000 and clip 50000, s is
    // 0.2, which gives near 1 and far 10000 with the default ranges. A zero clip gives 0 for both.
    const float s = clip != 0.0f ? fog->getProp(KSFOG_FAR) * 2.0f / clip : 0.0f;
    lfog->setProp(KSFOG_NEAR, cl->nearRange * s);
    lfog->setProp(KSFOG_FAR, cl->farRange * s);

    // Set by a transition or inside branch in this call.
    if (trans == 1) {
        // The other layers of this environment on this channel take the
        // sky colour this layer left.
        float cur[3];
        env->getColor(KSENV_SKY, cur);
        for (int i = 0; i < env->getNumCloud(); i++) {
            auto *ofx = static_cast<ksEnvfx *>(env->getCloud(i));
            // Only entries of the environment-effect class carry a layer.
            ksCloud *other = ofx && ofx->getId() == KS_ENVFX_CLASS ? ofx->getCloud() : nullptr;
            if (!other || other == cl || !other->configured)
                continue;
            ksCloudChan *orec = other->getChanData(chan);
            if (!orec || !orec->fog)
                continue;
            orec->fog->setColor(cur);
            orec->fog->update();
            orec->main->updateElem(orec->gstateElem);
            pfTEnvBlendColor(orec->tenv, kBlend[0], kBlend[1], kBlend[2], kBlend[3]);
        }
    }

    // The ring is set before the transform, so xformGset transforms the new ring.
    cl->adjustSkirt(obs, chan);
    // On a round earth the deck and ring are rotated into the scene's frame.
    if (flat_db == 0)
        cl->xformGset(obs);
    lfog->update();
    rec->main->updateElem(rec->gstateElem);
    // The deck is drawn only when its flag is set and its element exists.
    if ((cl->drawFlags & KSCLOUD_DRAW_DECK) && rec->deckElem >= 0) {
        rec->deck->updateElem(rec->deckElem);
        rec->deck->setProp(KSDL_ENABLED, 1.0f);
    } else {
        rec->deck->setProp(KSDL_ENABLED, 0.0f);
    }
    // The skirt is also off when either of the two low bits of the channel's clear type is set.
    const int clear = _ksPropInt(chan->getProp(KS_CHAN_CLEAR_TYPE));
    if ((cl->drawFlags & KSCLOUD_DRAW_SKIRT) && !(clear & 3) && rec->skirtElem >= 0) {
        rec->skirt->updateElem(rec->skirtElem);
        rec->skirt->setProp(KSDL_ENABLED, 1.0f);
    } else {
        rec->skirt->setProp(KSDL_ENABLED, 0.0f);
    }
    // The result is the base class update's result.
    return cl->ksCommon::update();
}

void ksCloud::adjustSkirt(ksObserver *obs, ksChannel *chan)
{
    if (!obs || !chan || !coords)
        return;
    float x, y, z, h, p, r;
    obs->getPos(&x, &y, &z, &h, &p, &r);
    const float d = chanFar(chan);
    // Inside or above the layer, the ring sits 100000 above the eye (z 6000 gives 106000).
    // Otherwise it sits at -100000.
    const float zr = inCloud == 1 ? z + kSkirtDrop : -kSkirtDrop;
    // A square of half side equal to the far clip, centred on the eye in x and y.
    const float ring[4][2] = {{x - d, y - d}, {x - d, y + d}, {x + d, y + d}, {x + d, y - d}};
    for (int i = 0; i < 4; i++) {
        float *v = coords + 3 * (i + 4);
        v[0] = ring[i][0];
        v[1] = ring[i][1];
        v[2] = zr;
    }
}

void ksCloud::xformGset(ksObserver *obs)
{
    ksScene *scene = obs ? obs->getScene() : nullptr;
    if (!scene || !coords)
        return;
    // Only the upper 3x3 of the matrix is applied, with the rows read at 0, 4 and 8; m[12] to
    // m[14] are never added, so the vertices are rotated but not moved.
    const float *m = scene->getENUMat();
    // The deck from the corners createGSet made; the ring was just set.
    memcpy(coords, deckCorners, sizeof deckCorners);
    // All 20 slots are transformed, including the 12 that createGSet leaves zero.
    for (int i = 0; i < 20; i++) {
        float *v = coords + 3 * i;
        // The input is copied first because v is overwritten component by component.
        const float in[3] = {v[0], v[1], v[2]};
        for (int k = 0; k < 3; k++)
            v[k] = in[0] * m[k] + in[1] * m[4 + k] + in[2] * m[8 + k];
    }
}

float ksCloud::getMSLElev(ksPosition *pos) const
{
    double x, y, z;
    pos->get(&x, &y, &z);
    // On a flat database, z is taken as the elevation.
    if (flat_db == 1)
        return static_cast<float>(z);
    return mslOf(x, y, z);
}

// ------------------------------------------------------- texture, colours

void ksCloud::setTexture(const char *file)
{
    // A null name is treated as empty.
    if (!file)
        file = "";
    // Setting the same name does nothing, so the texture is not reloaded.
    if (strcmp(file, texName) == 0)
        return;
    _ksCopyName(texName, file, sizeof texName);
    // Before configuration only the name is stored; configure() loads it.
    if (configured && texture) {
        pfLoadTexFile(texture, texName);
        ksNotify(KS_NFY_INFO, 0, "_ksConfigClouds:loading cloud texture \"%s\"", texName);
    }
}

void ksCloud::setSkirtColor(const float rgba[4])
{
    setSkirtColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void ksCloud::setSkirtColor(float r, float g, float b, float a)
{
    // If the array was never allocated the call is ignored.
    if (skirtColor)
        setRgba(skirtColor, r, g, b, a);
}

void ksCloud::setTopColor(const float rgba[4])
{
    if (topColor)
        setRgba(topColor, rgba[0], rgba[1], rgba[2], rgba[3]);
}

// The alpha component is not returned.
void ksCloud::getColor(float *r, float *g, float *b) const
{
    *r = color[0];
    *g = color[1];
    *b = color[2];
}

// ------------------------------------------------------------- properties

int ksCloud::setProp(int token, float value)
{
    switch (token) {
    // thickness is kept equal to top minus bottom whenever either bound changes.
    case KSCLOUD_TOP:
        top = value;
        thickness = top - bottom;
        return 0;
    case KSCLOUD_TOP_TRANS: topTrans = value; return 0;
    case KSCLOUD_BOTTOM:
        bottom = value;
        thickness = top - bottom;
        return 0;
    case KSCLOUD_BOTTOM_TRANS: bottomTrans = value; return 0;
    case KSCLOUD_TILE_S: tileS = value; return 0;
    case KSCLOUD_TILE_T: tileT = value; return 0;
    // The value is converted to an integer flag set.
    case KSCLOUD_DRAW: drawFlags = _ksPropInt(value); return 0;
    case KSCLOUD_SKIRT_MIN_Z: skirtMinZ = value; return 0;
    case KSCLOUD_TEX_TYPE:
        texType = _ksPropInt(value);
        // Before configuration the new type waits for configure() to apply it.
        if (configured && texEnv)
            applyTexType(texEnv, texType, "ksProp");
        return 0;
    // One value sets the scud and also switches on distance use and an increment of 1 in the patch
    // map.
    case KSCLOUD_SCUD:
        patchmap->setProp(KSPATCH_SCUD, value);
        patchmap->setProp(KSPATCH_USE_DISTANCE, 1.0f);
        patchmap->setProp(KSPATCH_INCREMENT, 1.0f);
        return 0;
    // Unknown tokens warn and return -3.
    default: ksNotify(KS_NFY_WARN, 0, "Bad cloud property: %d", token); return -3;
    }
}

float ksCloud::getProp(int token)
{
    switch (token) {
    case KSCLOUD_TOP: return top;
    case KSCLOUD_TOP_TRANS: return topTrans;
    case KSCLOUD_BOTTOM: return bottom;
    case KSCLOUD_BOTTOM_TRANS: return bottomTrans;
    case KSCLOUD_TILE_S: return tileS;
    case KSCLOUD_TILE_T: return tileT;
    case KSCLOUD_DRAW: return static_cast<float>(drawFlags);
    case KSCLOUD_SKIRT_MIN_Z: return skirtMinZ;
    case KSCLOUD_TEX_TYPE: return static_cast<float>(texType);
    case KSCLOUD_SCUD: return patchmap->getProp(KSPATCH_SCUD);
    // Unknown tokens return KS_NO_VALUE without a warning.
    default: return KS_NO_VALUE;
    }
}

// ---------------------------------------------------------------- copying

void ksCloud::localCopy(const ksCloud &src)
{
    inCloud = src.inCloud;
    _ksCopyName(texName, src.texName, sizeof texName);
    // The target configures itself first so that its texture and environment exist to copy into.
    if (src.configured && !configured)
        configure();
    // configured is then copied as is. A configured target copying an unconfigured source becomes
    // unconfigured, and updateCld configures it again on next use.
    configured = src.configured;
    texType = src.texType;
    tileS = src.tileS;
    tileT = src.tileT;
    if (configured && src.configured) {
        if (texture && src.texture)
            pfCopy(texture, src.texture);
        if (texEnv && src.texEnv)
            pfCopy(texEnv, src.texEnv);
    }
    farRange = src.farRange;
    nearRange = src.nearRange;
    top = src.top;
    bottom = src.bottom;
    thickness = src.thickness;
    topTrans = src.topTrans;
    bottomTrans = src.bottomTrans;
    // A map of its own with the source's settings: two layers never
    // advance one map.
    if (patchmap && src.patchmap)
        patchmap->copyFrom(*src.patchmap);
    drawFlags = src.drawFlags;
    skirtMinZ = src.skirtMinZ;
    for (int i = 0; i < 4; i++)
        color[i] = src.color[i];
    // Colours are written into the target's own arrays; the arrays themselves stay separate.
    if (src.skirtColor)
        setSkirtColor(src.skirtColor);
    if (src.topColor)
        setTopColor(src.topColor);
}

ksCloud &ksCloud::operator=(const ksCloud &src)
{
    // Self-assignment is skipped.
    if (&src == this)
        return *this;
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

ksCommon &ksCloud::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // Assignment from another class warns and leaves the layer unchanged.
    if (src.getId() != KS_CLOUD_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    // The cast is made only after the class check, and it dispatches to the layer's own
    // assignment.
    return *this = static_cast<const ksCloud &>(src);
}

void ksCloud::printBody()
{
    ksCommon::printBody();
    printf("\tIn Cloud  : %d\n", inCloud);
    printf("\tTex Type  : %d\n", texType);
    printf("\tTex Name  : \"%s\"\n", texName);
    printf("\tTile scale: (%g, %g)\n", tileS, tileT);
    printf("\tRange     : near %g, far %g\n", nearRange, farRange);
    printf("\tColor     : (%g, %g, %g, %g)\n", color[0], color[1], color[2], color[3]);
    printf("\tElevation :\n");
    printf("\t  top     : %g\n", top);
    printf("\t  bottom  : %g\n", bottom);
    printf("\tThickness : %g\n", thickness);
    printf("\tTransition:\n");
    printf("\t  top     : %g\n", topTrans);
    printf("\t  bottom  : %g\n", bottomTrans);
    // Any nonzero scud value prints as On.
    printf("\tScud      : %s\n", _ksPropInt(patchmap->getProp(KSPATCH_SCUD)) != 0 ? "On" : "Off");
    printf("\tGeometry  : 0x%X\n", static_cast<unsigned>(drawFlags));
    printf("\tSkirt Z   : %g\n", skirtMinZ);
}
