// Fog: one visibility description turned into a toolkit fog, which
// reaches the drawing processes through the fog's own display list (one
// fog element, copied per multiprocess buffer).
#include "ksenv.h"

#include "dlist.h"

#include "prfog.h"
#include "arenas.h"
#include "pfpipeline.h"
#include "prmem.h"

#include <algorithm>
#include <cstdio>

namespace {
// The registry of every live fog, made on first use by fogList; find, get and getNum read fogs
// directly and never create it.
ksList *fogs;

// Bits of changes: setters raise them, and update hands each raised part to the toolkit fog and
// clears it, so each part is sent once per change.
enum : uint32_t { kChangedModel = 1, kChangedColor = 2, kChangedRange = 4 };

// The toolkit takes at most this many ramp points.
constexpr int kToolkitRamp = 12;

// Creates the registry on the first call and returns it; a failed allocation leaves fogs null, so
// the next call tries again.
ksList *fogList()
{
    if (!fogs) {
        fogs = new ksList(8);
        if (fogs)
            fogs->setKeepOrder(1);
    }
    return fogs;
}

int glFogType(int function)
{
    // Indexed directly by KSFOG_LINEAR, KSFOG_EXP and KSFOG_EXP2 (0, 1, 2); update calls this only
    // after checking that function lies in that range.
    static const int kTypes[3] = {0x2601, 0x800, 0x801}; // linear, exp, exp squared
    return kTypes[function];
}
} // namespace

int ksFog::initClass()
{
    // Only makes sure the registry exists; a fog constructed earlier would already have created
    // it.
    if (!fogList()) {
        ksNotify(KS_NFY_FATAL, 0, "ksInitFog: Can't create fog list");
        return -1;
    }
    return 0;
}

int ksFog::configureAll()
{
    // Fogs have nothing to configure: the two notices are posted and 0 is returned.
    ksNotify(KS_NFY_INFO, 0, "Configuring all instances: %s", "fog");
    ksNotify(KS_NFY_INFO, 0, "All instances configured: %s", "fog");
    return 0;
}

ksFog *ksFog::find(const char *name)
{
    return static_cast<ksFog *>(ksCommon::find(fogs, name));
}

ksFog *ksFog::get(int i)
{
    return listAt<ksFog>(fogs, i);
}

int ksFog::getNum()
{
    return listNum(fogs);
}

// Builds the toolkit fog in the shared arena and a fresh display list holding this fog as its
// single element; fogElem stays -1 when the list could not be made.
ksFog::ksFog(const ksFog *src)
    : ksCommon(KS_FOG_CLASS, nullptr), changes(0), type(KSFOG_PIXEL), function(KSFOG_EXP2), color{1, 1, 1},
      resetColor{1, 1, 1}, nearRange(1000.0f), farRange(10000.0f), numRamp(0), rampRange{}, rampDensity{},
      pffog(pfNewFog(pfGetSharedArena())), dlist(ksNewDList()), fogElem(-1), onChan(nullptr), onMode(0)
{
    if (dlist) {
        // Display-list property 2000 starts at 0.0; update raises it to 1.0 once an enabled fog
        // has sent something, and KSFOG_STATE also writes it.
        dlist->setProp(2000, 0.0f);
        fogElem = dlist->addElem(KSDL_FOG, this);
        // "fog[0x" + 16 digits + "]" fits the 40-byte name.
        char name[40];
        snprintf(name, sizeof name, "fog[0x%lx]", _ksAddr(this));
        dlist->setName(name);
    }
    // A copy takes the source's settings, toolkit fog and channel, but keeps its own display list
    // and is enabled regardless of the source.
    if (src)
        localCopy(*src);
    // Every part is marked changed, even after a copy, so the first update sends the whole fog,
    // though the source may have sent it already.
    changes |= kChangedModel | kChangedColor | kChangedRange;
    setEnabled(1);
    if (ksList *l = fogList())
        l->add(this);
    // Runs last, after the fog is registered.
    initInstance();
}

ksFog::~ksFog()
{
    // Leaves the registry first, so find and get no longer return it, then frees the display list
    // and toolkit fog and nulls both pointers.
    if (fogs)
        fogs->remove(this);
    if (dlist)
        ksDelete(dlist);
    dlist = nullptr;
    if (pffog)
        pfDelete(pffog);
    pffog = nullptr;
}

void ksFog::localCopy(const ksFog &src)
{
    // Puts this fog's own display list on the source's channel with its mode; a source on no
    // channel leaves this fog's channel as it was.
    if (src.onChan)
        setChan(src.onChan, src.onMode);
    if (pffog && src.pffog)
        pfCopy(pffog, src.pffog);
    // The source's pending bits carry over; the constructor then raises all of them anyway.
    changes = src.changes;
    type = src.type;
    function = src.function;
    for (int i = 0; i < 3; i++) {
        color[i] = src.color[i];
        resetColor[i] = src.resetColor[i];
    }
    nearRange = src.nearRange;
    farRange = src.farRange;
    numRamp = src.numRamp;
    // All KS_MAX_FOG_RAMP slots are copied, including those at or beyond numRamp.
    std::copy(src.rampRange, src.rampRange + KS_MAX_FOG_RAMP, rampRange);
    std::copy(src.rampDensity, src.rampDensity + KS_MAX_FOG_RAMP, rampDensity);
}

ksFog &ksFog::operator=(const ksFog &src)
{
    if (&src == this)
        return *this;
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

ksCommon &ksFog::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // The class id is checked before the downcast; a mismatch only warns and leaves this fog
    // unchanged.
    if (src.getId() != KS_FOG_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return *this = static_cast<const ksFog &>(src);
}

int ksFog::setProp(int token, float value)
{
    switch (token) {
    // The display-list property becomes 1.0 only when value converts to exactly 1, while any
    // non-zero value enables the fog: 2.0 enables it but writes 0.0.
    case KSFOG_STATE:
        if (dlist)
            dlist->setProp(2000, _ksPropInt(value) == 1 ? 1.0f : 0.0f);
        setEnabled(value != 0.0f ? 1 : 0);
        return 0;
    // Type, function and ranges are only stored and flagged; nothing reaches the toolkit fog
    // before update.
    case KSFOG_TYPE:
        type = _ksPropInt(value);
        changes |= kChangedModel;
        return 0;
    case KSFOG_FUNCTION:
        function = _ksPropInt(value);
        changes |= kChangedModel;
        return 0;
    case KSFOG_NEAR:
        nearRange = value;
        changes |= kChangedRange;
        return 0;
    case KSFOG_FAR:
        farRange = value;
        changes |= kChangedRange;
        return 0;
    default: ksNotify(KS_NFY_NOTE, 0, "ksFogProp: Unknown property: %d", token); return -1;
    }
}

float ksFog::getProp(int token)
{
    switch (token) {
    case KSFOG_STATE: return getEnabled() ? 1.0f : 0.0f;
    case KSFOG_TYPE: return static_cast<float>(type);
    case KSFOG_FUNCTION: return static_cast<float>(function);
    case KSFOG_NEAR: return nearRange;
    case KSFOG_FAR: return farRange;
    default: ksNotify(KS_NFY_NOTE, 0, "ksGetFogProp: Unknown property: %d", token); return -1.0f;
    }
}

int ksFog::update()
{
    bool sent = false;
    // A function outside 0 to 3 clears the model bit without touching the toolkit fog; the type
    // field is read only for the spline.
    if (changes & kChangedModel) {
        if (function >= KSFOG_LINEAR && function <= KSFOG_EXP2) {
            pfFogType(pffog, glFogType(function));
        } else if (function == KSFOG_SPLINE) {
            if (type != KSFOG_VERTEX) {
                // The count passed is numRamp capped at kToolkitRamp: with 5 points set, all 5 go.
                pfFogType(pffog, PFFOG_PIX_SPLINE);
                // Every point the toolkit can hold, the last one included.
                pfFogRamp(pffog, std::min(numRamp, kToolkitRamp), rampRange, rampDensity, 0.0f);
            } else {
                // The model bit is still cleared below, so this warning comes once per change, not
                // every frame.
                ksNotify(KS_NFY_WARN, 0, "Vertex-Spline fog not supported");
            }
        }
        changes &= ~kChangedModel;
        sent = true;
    }
    if (changes & kChangedColor) {
        pfFogColor(pffog, color[0], color[1], color[2]);
        changes &= ~kChangedColor;
        sent = true;
    }
    if (changes & kChangedRange) {
        pfFogRange(pffog, nearRange, farRange);
        changes &= ~kChangedRange;
        sent = true;
    }
    // A disabled fog still sends to the toolkit fog and clears its bits, but its display list is
    // not updated, so those changes reach the buffers only with a later change made while enabled.
    if (getEnabled() && sent && dlist) {
        dlist->updateElem(fogElem);
        // Written only when not already 1.0.
        if (dlist->getProp(2000) != 1.0f)
            dlist->setProp(2000, 1.0f);
    }
    return ksCommon::update();
}

void ksFog::setColor(float r, float g, float b)
{
    color[0] = r;
    color[1] = g;
    color[2] = b;
    // Only the colour bit is raised; the toolkit fog sees the colour at the next update.
    changes |= kChangedColor;
}

void ksFog::setColor(const float rgb[3])
{
    setColor(rgb[0], rgb[1], rgb[2]);
}

void ksFog::getColor(float *r, float *g, float *b) const
{
    if (r)
        *r = color[0];
    if (g)
        *g = color[1];
    if (b)
        *b = color[2];
}

void ksFog::getColor(float rgb[3]) const
{
    getColor(&rgb[0], &rgb[1], &rgb[2]);
}

// Raises no change bit and is never sent to the toolkit fog here; it is kept for getResetColor and
// printBody.
void ksFog::setResetColor(float r, float g, float b)
{
    resetColor[0] = r;
    resetColor[1] = g;
    resetColor[2] = b;
}

void ksFog::getResetColor(float *r, float *g, float *b) const
{
    if (r)
        *r = resetColor[0];
    if (g)
        *g = resetColor[1];
    if (b)
        *b = resetColor[2];
}

void ksFog::setRampVal(int index, float range, float density)
{
    // Only 0 to KS_MAX_FOG_RAMP - 1 is accepted; anything else warns and changes nothing.
    if (index > KS_MAX_FOG_RAMP - 1) {
        ksNotify(KS_NFY_WARN, 0, "ksFogSetRampVal: Maximum Index allowed %d", KS_MAX_FOG_RAMP - 1);
        return;
    }
    if (index < 0) {
        ksNotify(KS_NFY_WARN, 0, "ksFogSetRampVal: Negative Index %d", index);
        return;
    }
    rampRange[index] = range;
    rampDensity[index] = density;
    // numRamp only grows, to the highest index set plus one: setting index 5 first gives 6, with
    // entries 0 to 4 still at their constructed zeros or earlier values.
    if (index >= numRamp)
        numRamp = index + 1;
    changes |= kChangedModel;
}

void ksFog::getRampVal(int index, float *range, float *density) const
{
    // An out-of-range index leaves the outputs untouched; indices at or beyond numRamp still
    // return whatever is stored.
    if (index < 0 || index >= KS_MAX_FOG_RAMP)
        return;
    if (range)
        *range = rampRange[index];
    if (density)
        *density = rampDensity[index];
}

void ksFog::setChan(ksChannel *chan, int mode)
{
    // Repeating the current channel does nothing, even with a different mode; without a display
    // list the channel is not recorded either.
    if (chan && chan == onChan)
        return;
    if (!dlist)
        return;
    // Leaves the old channel before joining the new one, so through this method the list is on at
    // most one channel.
    if (onChan)
        dlist->remChan(onChan);
    onChan = chan;
    onMode = chan ? mode : 0;
    if (chan)
        dlist->addChan(chan, mode);
}

void ksFog::printBody()
{
    ksCommon::printBody();
    printf("\tState      : %s\n", getEnabled() ? "On" : "Off");
    printf("\tType       : %d\n", type);
    printf("\tFunction   : %d\n", function);
    printf("\tColor      : (%g, %g, %g)\n", color[0], color[1], color[2]);
    printf("\tResetColor : (%g, %g, %g)\n", resetColor[0], resetColor[1], resetColor[2]);
    printf("\tVis Range  : %g -> %g\n", nearRange, farRange);
    printf("\tN Ramp Pts.: %d\n", numRamp);
}

// ----------------------------------------------------------------- flat

ksFog *ksNewFog(void)
{
    return new ksFog(nullptr);
}
// A null src builds the same default fog as ksNewFog.
ksFog *ksNewFogCopy(ksFog *src)
{
    return new ksFog(src);
}
ksFog *ksFindFog(const char *name)
{
    return ksFog::find(name);
}
ksFog *ksGetFog(int i)
{
    return ksFog::get(i);
}
int ksGetNumFog(void)
{
    return ksFog::getNum();
}
// The flat functions do not check fog for null.
void ksFogColor(ksFog *fog, float r, float g, float b)
{
    fog->setColor(r, g, b);
}
void ksGetFogColor(ksFog *fog, float *r, float *g, float *b)
{
    fog->getColor(r, g, b);
}
void ksFogRamp(ksFog *fog, int index, float range, float density)
{
    fog->setRampVal(index, range, density);
}
void ksGetFogRamp(ksFog *fog, int index, float *range, float *density)
{
    fog->getRampVal(index, range, density);
}
int ksGetFogNumRamp(ksFog *fog)
{
    return fog->getNumRampVal();
}
pfFog *ksGetPfFog(ksFog *fog)
{
    return fog->getPf();
}
