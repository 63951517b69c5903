// Texture objects: their settings, how filter requests become GL filters on
// the texture hardware at hand, and compare, copy and destruction.
#include "prtex.h"

#include "dlist.h"
#include "gfxtype.h"
#include "list.h"
#include "notify.h"
#include "state.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <vector>

pfType *pfTexture::classType;

namespace {
// Filter-word fields.
constexpr int kInterp = 0x1F000;
// Only the kInterp field holds a value; the other masks are single flags. kMipmap asks for a
// mipmapped min filter. kSharpen and kDetail pick the mag filter kind, and a word with both set
// matches no case. kColorGets and kAlphaGets record which component holds a split detail or
// sharpen filter. kModeBits feeds chooseDetailMode.
constexpr int kMipmap = 0x10;
constexpr int kSharpen = 0x20;
constexpr int kDetail = 0x40;
constexpr int kColorGets = 0x4;
constexpr int kAlphaGets = 0x8;
constexpr int kModeBits = 0x300;

// Filters of the detail and sharpen extensions, and their GL_ADD.
constexpr uint16_t kLinearDetail = 0x8097;
constexpr uint16_t kLinearDetailAlpha = 0x8098;
constexpr uint16_t kLinearDetailColor = 0x8099;
constexpr uint16_t kLinearSharpen = 0x80AD;
constexpr uint16_t kLinearSharpenAlpha = 0x80AE;
constexpr uint16_t kLinearSharpenColor = 0x80AF;
constexpr uint16_t kGLAdd = 0x0104;

// Marks internal or external format as not set. For the internal format, getFormat then derives a
// value from the component count.
constexpr uint16_t kUnset = 0xFFFF;
// Number of spline points that are set, read back and compared. The curve arrays hold eight
// entries, but entries 4 to 7 only ever hold the zeros the constructor writes.
constexpr int kMaxSplinePts = 4;

// The capability word is fetched again on every call, never cached. Its bits are tested as raw
// masks throughout this file to choose filters, detail modes and formats.
int texType(void)
{
    return _pfGetTexType();
}

// Uses only operator<. Equal values give 0, and so does a float NaN against anything, since both
// tests come out false.
template <typename T> int order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Orders by address. Two distinct objects never compare equal, but their order carries no meaning
// beyond being consistent within one run.
int orderPtr(const void *a, const void *b)
{
    return order(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

// An object slot compared as the texture's own compare does: the virtual
// compare of this side's object decides, and only the other side holding
// one makes this side smaller.
int orderObj(const pfMemory *a, const pfMemory *b)
{
    if (a) {
        int r = a->compare(b);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // With no object on this side, a null other side gives 0 and any object on the other side
    // gives -1. For example, (null, tex) yields -1.
    return b ? -1 : 0;
}

// Compares the first four points, x before y. For example, {(0,0),(-0.5,0.25),...} against
// {(0,0),(-0.55,1),...} first differs at point 1's x, and -0.55 < -0.5, so the second curve orders
// first.
int orderCurve(const pfVec2 *a, const pfVec2 *b)
{
    for (int i = 0; i < kMaxSplinePts; i++)
        for (int j = 0; j < 2; j++)
            if (int r = order(a[i][j], b[i][j]))
                return r;
    return 0;
}

// A null pointer is skipped, so optional slots can be passed straight through.
void holdRef(void *p)
{
    if (p)
        pfMemory::ref(p);
}

void dropRef(void *p)
{
    if (p)
        pfMemory::unref(p);
}

// Used for the slots this file releases with unrefDelete: every slot in the destructor, and name
// and levels in copy and setName.
void dropDelete(void *p)
{
    if (p)
        pfMemory::unrefDelete(p);
}

// Installed as apply hook 3 by init, so state code holding only a void pointer can apply a texture
// through pr_apply.
void texHook(void *tex)
{
    static_cast<pfTexture *>(tex)->pr_apply();
}

// ---------------------------------------------- pfStates textures were bound in

// Per process: a pfState's records and tables belong to the process that
// draws with it, so a texture only ever clears the pfStates of the process
// destroying it. Entries of pfStates that are gone are recognised by their
// block header and dropped.
std::mutex boundInLock;
// One list shared by all textures, not one per texture. Every texture's destructor scans every
// pfState noted here.
std::vector<pfState *> boundIn;
// The state noted last, kept so that repeated notes from the same state skip the linear search.
pfState *lastNoted;

// A forked child has only the thread that forked: it must not find the
// list locked by a thread it does not have. Registered from init, after the
// heap registry's handlers, because fork takes the locks in the reverse
// order of registration and a destructor checks pfStates (which may use
// the registry) while holding this one.
void boundForkPrepare() { boundInLock.lock(); }
// Serves both parent and child. In the child, the only thread is the one that locked in prepare,
// so unlocking there is valid.
void boundForkRelease() { boundInLock.unlock(); }

// A pointer counts as live only while its block still carries the pfState type. This lets stale
// entries be dropped before they are written to.
bool liveState(const pfState *s)
{
    return s && pfMemory::isOfType(s, pfState::getClassType());
}

// Clears every slot and table entry of `s` that holds `tex`.
void clearFrom(pfState *s, const pfTexture *tex)
{
    // Both the live levels and the saved copies at each depth are cleared, so no copy is left
    // holding a pointer to the destroyed texture.
    for (int i = 0; i < PF_MAX_STATE_DEPTH; i++) {
        for (pfGeoState *g : {&s->levels[i], &s->saves[i]}) {
            if (g->texture == tex)
                g->texture = nullptr;
            if (g->detailTexture == tex)
                g->detailTexture = nullptr;
        }
    }
    // In replace mode a frame sits in the entry of the texture that owns the
    // list, so every entry is looked at, not only the texture's own.
    if (pfList *bound = s->boundTextures)
        for (int i = 0; i < bound->getNum(); i++)
            if (bound->get(i) == tex)
                bound->set(i, nullptr);
}
} // namespace

_pfTexExtFuncs _pfTexExt;

// Records a state so the destructor can clear the texture from it. A null state is ignored. Each
// state appears at most once, because of the lastNoted shortcut and the find.
void pfTexture::pr_noteBoundIn(pfState *state)
{
    if (!state)
        return;
    std::lock_guard<std::mutex> hold(boundInLock);
    if (state == lastNoted)
        return;
    lastNoted = state;
    if (std::find(boundIn.begin(), boundIn.end(), state) == boundIn.end())
        boundIn.push_back(state);
}

// ----------------------------------------------------------- the object

void pfTexture::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfTexture", 1);
    pthread_atfork(boundForkPrepare, boundForkRelease, boundForkRelease);
    pfDispList::pr_setPlayer(DL_APPLYTEX, pfDispList::pr_caseDL_APPLYTEX);
    pfDispList::pr_setPlayer(DL_FORMAT_TEX, pfDispList::pr_caseDL_FORMAT_TEX);
    pfDispList::pr_setPlayer(DL_LOAD_TEX, pfDispList::pr_caseDL_LOAD_TEX);
    pfDispList::pr_setPlayer(DL_LOAD_TEXLEVEL, pfDispList::pr_caseDL_LOAD_TEXLEVEL);
    pfDispList::pr_setPlayer(DL_IDLETEX, pfDispList::pr_caseDL_IDLETEX);
    _pfStateHook.apply[3] = texHook;
}

// In this constructor, -1 in magReq, minReq, alphaReq and colorReq means "nothing requested", so
// getFilter reports the resolved word instead. loadWidth and loadHeight of -1 make getLoadSize
// fall back to the image size.
pfTexture::pfTexture()
    : id(_pfNewId()), changeCount(1), loadFlags(0), stateFlags(0), loadSource(0), components(-1), sizeS(0),
      sizeT(0), sizeR(0), srcOrigin{0, 0}, dstOrigin{0, 0}, loadWidth(-1), loadHeight(-1), magWord(0x4000),
      magReq(-1), minReq(-1), alphaReq(-1), colorReq(-1), internalFormat(kUnset), externalType(GL_UNSIGNED_BYTE),
      externalFormat(kUnset), glMagFilter(GL_LINEAR), wrap(GL_REPEAT), wrapT(GL_REPEAT), wrapS(GL_REPEAT),
      wrapR(GL_REPEAT), detailPoints(4), detailLevel(-1), detailClamp(-1.0f), frame(-1.0f), sharpenClamp(-1.0f),
      detailTex(nullptr), texList(nullptr), image(nullptr), levels(nullptr), name(nullptr)
{
    type = classType;
    int t = texType();
    // The default min filter depends on capability bits. Bit 0x8000 gives plain linear. Otherwise
    // bit 0x40 gives 0x8010, which is interp 0x8000 plus kMipmap; setMinFilter would map that same
    // word to GL_LINEAR_MIPMAP_LINEAR.
    if (t & 0x8000) {
        minWord = 0x4000;
        glMinFilter = GL_LINEAR;
    } else if (t & 0x40) {
        minWord = 0x8010;
        glMinFilter = GL_LINEAR_MIPMAP_LINEAR;
    } else {
        minWord = 0x4010;
        glMinFilter = GL_NEAREST_MIPMAP_LINEAR;
    }
    // This is the same rule chooseDetailMode applies for mode bits 0 and 0x100.
    detailMode = (t & 0x2000) ? kGLAdd : GL_MODULATE;

    // Only curve entries 0 to 3 get these defaults. sharpenPts and detailPts, the points getSpline
    // returns, stay zero until setSpline supplies points.
    static const pfVec2 sharpen[kMaxSplinePts] = {{0.0f, 0.0f}, {-0.55f, 1.0f}, {-1.0f, 1.55f}, {-2.0f, 2.0f}};
    static const pfVec2 detail[kMaxSplinePts] = {{0.0f, 0.0f}, {-0.5f, 0.25f}, {-2.0f, 0.4f}, {-4.0f, 0.75f}};
    for (int i = 0; i < 8; i++) {
        sharpenCurve[i] = i < kMaxSplinePts ? sharpen[i] : pfVec2(0.0f, 0.0f);
        detailCurve[i] = i < kMaxSplinePts ? detail[i] : pfVec2(0.0f, 0.0f);
    }
    for (int i = 0; i < kMaxSplinePts; i++)
        sharpenPts[i] = detailPts[i] = pfVec2(0.0f, 0.0f);
}

// The current state is cleared first, together with its display-list name slot. That slot is
// indexed by id minus PF_FIRST_ID, and ids below PF_FIRST_ID are skipped.
pfTexture::~pfTexture()
{
    if (pfCurState) {
        clearFrom(pfCurState, this);
        // The GL list itself stays: it may be called from lists recorded
        // earlier, and its name is never handed out again.
        _pfGLNameSpace *ns = pfCurState->names;
        if (ns && ns->dlNames && id >= PF_FIRST_ID && ns->dlNames->get(id - PF_FIRST_ID))
            ns->dlNames->set(id - PF_FIRST_ID, nullptr);
    }
    {
        std::lock_guard<std::mutex> hold(boundInLock);
        // Dead states are pruned before any clearFrom, so freed memory is never written.
        auto gone = std::remove_if(boundIn.begin(), boundIn.end(), [](pfState *s) { return !liveState(s); });
        boundIn.erase(gone, boundIn.end());
        // If a dead lastNoted were kept, a new state at the same address would hit the shortcut in
        // pr_noteBoundIn and never be re-added to the pruned list.
        if (!liveState(lastNoted))
            lastNoted = nullptr;
        // The current state was already cleared above, so it is skipped here.
        for (pfState *s : boundIn)
            if (s != pfCurState)
                clearFrom(s, this);
    }
    // The current geostate is separate from the state records, so it is checked on its own.
    if (pfGeoState *g = pfCurGState) {
        if (g->texture == this)
            g->texture = nullptr;
        if (g->detailTexture == this)
            g->detailTexture = nullptr;
    }

    // All five owned objects are released with unrefDelete, and the slots are then nulled.
    dropDelete(image);
    dropDelete(name);
    dropDelete(detailTex);
    dropDelete(texList);
    dropDelete(levels);
    image = nullptr;
    name = nullptr;
    detailTex = nullptr;
    texList = nullptr;
    levels = nullptr;
}

int pfTexture::getGLHandle(void) const
{
    return id;
}

int pfTexture::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfTexture", prefix, file);
}

// The parent comparison decides first, and the same object always gives 0. Filter requests enter
// only through the GL filters they resolved to, so two requests that map to the same GL filter
// compare equal. Load origins, load size, detailMode and the raw spline points take no part in the
// order.
int pfTexture::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r || other == this)
        return r;
    const auto *o = static_cast<const pfTexture *>(other);
    if ((r = order(sizeS, o->sizeS)) || (r = order(sizeT, o->sizeT)) || (r = order(sizeR, o->sizeR)) ||
        (r = order(components, o->components)) || (r = order(glMagFilter, o->glMagFilter)) ||
        (r = order(detailPoints, o->detailPoints)) || (r = order(detailLevel, o->detailLevel)) ||
        (r = order(glMinFilter, o->glMinFilter)) || (r = order(internalFormat, o->internalFormat)) ||
        (r = order(externalType, o->externalType)) || (r = order(externalFormat, o->externalFormat)) ||
        (r = order(wrap, o->wrap)) || (r = order(wrapT, o->wrapT)) || (r = order(wrapS, o->wrapS)) ||
        (r = order(wrapR, o->wrapR)))
        return r;
    if ((r = orderObj(detailTex, o->detailTex)))
        return r;
    if ((r = orderCurve(sharpenCurve, o->sharpenCurve)) || (r = order(sharpenClamp, o->sharpenClamp)) ||
        (r = orderCurve(detailCurve, o->detailCurve)) || (r = order(detailClamp, o->detailClamp)) ||
        (r = order(loadFlags, o->loadFlags)) || (r = order(loadSource, o->loadSource)))
        return r;
    // The image is ordered by address, not by pixel content, so equal pixels in two buffers still
    // differ. The list and the levels are ordered by their own compare.
    if ((r = orderObj(texList, o->texList)) || (r = order(frame, o->frame)) || (r = orderPtr(image, o->image)) ||
        (r = orderObj(levels, o->levels)))
        return r;
    // Names only break ties: textures that differ in what they show must
    // never be taken for one another because they are called alike.
    if (name && o->name) {
        r = strcmp(name, o->name);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // When either name is missing, the addresses decide, and two missing names give 0.
    return orderPtr(name, o->name);
}

// A parent result other than 2 is passed back unchanged, and a finished copy returns 1. id is not
// copied, so the copy keeps its own GL handle. image, name, detailTex, texList and levels end up
// shared by reference with the source. changeCount is bumped rather than copied.
int pfTexture::copy(const pfMemory *src)
{
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfTexture *>(src);

    // Held before the old ones are let go: letting go may delete an object
    // that the source shares.
    holdRef(s->image);
    holdRef(s->name);
    holdRef(s->detailTex);
    holdRef(s->texList);
    holdRef(s->levels);
    dropRef(image);
    dropDelete(name);
    dropRef(detailTex);
    dropRef(texList);
    dropDelete(levels);
    // The bump makes the copied settings count as a change for this texture.
    changeCount++;

    sizeS = s->sizeS;
    sizeT = s->sizeT;
    sizeR = s->sizeR;
    components = s->components;
    image = s->image;
    name = s->name;
    glMagFilter = s->glMagFilter;
    magWord = s->magWord;
    alphaReq = s->alphaReq;
    colorReq = s->colorReq;
    glMinFilter = s->glMinFilter;
    minWord = s->minWord;
    magReq = s->magReq;
    minReq = s->minReq;
    internalFormat = s->internalFormat;
    externalType = s->externalType;
    externalFormat = s->externalFormat;
    wrap = s->wrap;
    wrapT = s->wrapT;
    wrapS = s->wrapS;
    wrapR = s->wrapR;
    detailTex = s->detailTex;
    detailPoints = s->detailPoints;
    detailLevel = s->detailLevel;
    memcpy(sharpenCurve, s->sharpenCurve, sizeof sharpenCurve);
    memcpy(detailCurve, s->detailCurve, sizeof detailCurve);
    memcpy(sharpenPts, s->sharpenPts, sizeof sharpenPts);
    memcpy(detailPts, s->detailPts, sizeof detailPts);
    sharpenClamp = s->sharpenClamp;
    detailClamp = s->detailClamp;
    loadFlags = s->loadFlags;
    stateFlags = s->stateFlags;
    loadSource = s->loadSource;
    texList = s->texList;
    frame = s->frame;
    levels = s->levels;
    return 1;
}

// -------------------------------------------------------------- settings

void pfTexture::setName(const char *n)
{
    // Copied before the old name goes: `n` may be the old name itself.
    char *copy = nullptr;
    // The copy is allocated in the texture's own arena and referenced, which balances the
    // unrefDelete in copy, setName and the destructor. If allocation fails, the old name is kept.
    // A null n clears the name.
    if (n) {
        copy = static_cast<char *>(pfMemory::malloc(strlen(n) + 1, getArena()));
        if (!copy) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfTexture::setName() no memory for name %s", n);
            return;
        }
        strcpy(copy, n);
        pfMemory::ref(copy);
    }
    dropDelete(name);
    name = copy;
}

// The new image is held before the old one is dropped, which matters when img is the current
// image.
void pfTexture::setImage(uint32_t *img, int comp, int s, int t, int r)
{
    holdRef(img);
    dropRef(image);
    image = img;
    sizeS = s;
    sizeT = t;
    // A depth below 1 becomes 1; for example, r = 0 gives sizeR 1.
    sizeR = r < 1 ? 1 : r;
    changeCount++;
    // The component count is narrowed to 16 bits.
    components = static_cast<int16_t>(comp);
}

void pfTexture::getImage(uint32_t **img, int *comp, int *s, int *t, int *r) const
{
    if (img)
        *img = image;
    if (comp)
        *comp = components;
    if (s)
        *s = sizeS;
    if (t)
        *t = sizeT;
    if (r)
        *r = sizeR;
}

// Only sets the flag and counts a change. The image pointer stays as it is.
void pfTexture::freeImage(void)
{
    stateFlags |= PFTEX_SF_FREEIMAGE;
    changeCount++;
}

// Format values are kept in 16 bits. For example, 0x1FFFF keeps its low 16 bits, 0xFFFF, which
// equals kUnset, so the internal format then reads as unset. A change is counted only when the
// stored value differs.
void pfTexture::setFormat(int which, int value)
{
    uint16_t *field = nullptr;
    switch (which) {
    case PFTEX_INTERNAL_FORMAT: field = &internalFormat; break;
    case PFTEX_EXTERNAL_TYPE: field = &externalType; break;
    case PFTEX_EXTERNAL_FORMAT: field = &externalFormat; break;
    // Flips the detail flag only when it differs from the request. Any nonzero value counts as on.
    case PFTEX_DETAIL_TEXTURE: {
        bool want = value != 0;
        if (want == ((loadFlags & PFTEX_LF_DETAIL) != 0))
            return;
        if (want)
            loadFlags |= PFTEX_LF_DETAIL;
        else
            loadFlags &= ~PFTEX_LF_DETAIL;
        changeCount++;
        return;
    }
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setFormat() Bad format %d\n", which);
        return;
    }
    auto v = static_cast<uint16_t>(value);
    if (*field != v) {
        *field = v;
        changeCount++;
    }
}

int pfTexture::getFormat(int which) const
{
    switch (which) {
    case PFTEX_INTERNAL_FORMAT:
        if (internalFormat != kUnset)
            return internalFormat;
        // With nothing set, the result depends on capability bit 0x4 and the component count. For
        // example, 3 components without that bit give 0x8058, the same as 4. Counts outside 1 to
        // 4, including the default -1, give -1.
        if (texType() & 0x4) {
            switch (components) {
            case 1: return 0x8046;
            case 2: return 0x8045;
            case 3: return 0x8050;
            case 4: return 0x8056;
            default: return -1;
            }
        }
        switch (components) {
        case 1:
        case 2: return 0x8045;
        case 3:
        case 4: return 0x8058;
        default: return -1;
        }
    case PFTEX_EXTERNAL_TYPE:
        return externalType;
    case PFTEX_EXTERNAL_FORMAT:
        return externalFormat;
    case PFTEX_DETAIL_TEXTURE:
        return (loadFlags & PFTEX_LF_DETAIL) ? 1 : 0;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::getFormat() Bad format %d\n", which);
        return -1;
    }
}

// ----------------------------------------------------------------- filters

void pfTexture::chooseDetailMode(void)
{
    // Mode bits 0 and 0x100 choose by capability bit 0x2000. 0x200 forces kGLAdd. 0x300 leaves
    // detailMode as it was.
    switch (magWord & kModeBits) {
    case 0:
    case 0x100:
        detailMode = (texType() & 0x2000) ? kGLAdd : GL_MODULATE;
        break;
    case 0x200:
        detailMode = kGLAdd;
        break;
    default:
        break;
    }
}

void pfTexture::setMinFilter(int word)
{
    // Repeating the last request changes nothing and counts nothing.
    if (word == minReq)
        return;
    minReq = word;
    int t = texType();
    // Reset takes no account of bit 0x40. With 0x40 set and 0x8000 clear, a reset gives
    // GL_NEAREST_MIPMAP_LINEAR rather than the constructor's GL_LINEAR_MIPMAP_LINEAR.
    if (word == -1) {
        if (t & 0x8000) {
            minWord = 0x4000;
            glMinFilter = GL_LINEAR;
        } else {
            minWord = 0x4010;
            glMinFilter = GL_NEAREST_MIPMAP_LINEAR;
        }
        changeCount++;
        return;
    }
    minWord = word;
    // Mipmapping needs kMipmap in the word and capability bit 0x8000 clear. For example, 0x2010
    // gives GL_LINEAR_MIPMAP_NEAREST, but with 0x8000 set it takes the non-mip path and gives
    // GL_LINEAR.
    if ((word & kMipmap) && !(t & 0x8000)) {
        switch (word & kInterp) {
        case 0x1000: glMinFilter = GL_NEAREST_MIPMAP_NEAREST; break;
        case 0x2000: glMinFilter = GL_LINEAR_MIPMAP_NEAREST; break;
        case 0x4000: glMinFilter = GL_NEAREST_MIPMAP_LINEAR; break;
        // The finest interpolation there is; GL has nothing beyond it.
        case 0x8000:
        case 0x10000: glMinFilter = GL_LINEAR_MIPMAP_LINEAR; break;
        // An unknown or zero interp value is mapped to GL_LINEAR_MIPMAP_NEAREST, with 0x2000 added
        // to minWord to match. For example, word 0x10 leaves minWord 0x2010 and warns nothing,
        // because its interp bits are zero.
        default:
            if (word & kInterp)
                pfNotify(PFNFY_WARN, PFNFY_USAGE,
                         "pfTexture::setFilter() Bad MIPMAP min filter 0x%x. Using PFTEX_MIPMAP_LINEAR.\n", word);
            glMinFilter = GL_LINEAR_MIPMAP_NEAREST;
            minWord |= 0x2000;
            break;
        }
    } else {
        switch (word & kInterp) {
        case 0:
        case 0x1000: glMinFilter = GL_NEAREST; break;
        case 0x2000:
        case 0x4000: glMinFilter = GL_LINEAR; break;
        // On a bad word, glMinFilter keeps its old value, but minReq and minWord already hold the
        // new word and a change is still counted.
        default:
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setFilter() Bad min filter 0x%x\n", word);
            break;
        }
    }
    changeCount++;
}

void pfTexture::setMagFilter(int word)
{
    if (word == magReq)
        return;
    magReq = word;
    // magWord starts as the request itself, and the extension cases then OR their bits into it.
    magWord = word;
    int t = texType();
    if (word == -1) {
        magWord = 0x4000;
        glMagFilter = GL_LINEAR;
        changeCount++;
        return;
    }
    // count stays false only when a different request resolves to the detail or sharpen filter
    // already in place. For example, 0x0040 followed by 0x2040 counts once.
    bool count = true;
    int interp = word & kInterp;
    switch (word & (kSharpen | kDetail)) {
    case 0:
        switch (interp) {
        case 0:
        case 0x1000: glMagFilter = GL_NEAREST; break;
        case 0x2000:
        case 0x4000: glMagFilter = GL_LINEAR; break;
        default:
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setFilter() Bad max filter 0x%x\n", word);
            break;
        }
        break;
    case kDetail:
        if (interp != 0 && interp != 0x2000)
            pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfTexFilter: only LINEAR interpolation supported for detail magfilter");
        // With bit 0x4, 0x2040 becomes magWord 0x2040 | 0x204C = 0x204C, which claims the filter
        // for both colour and alpha. chooseDetailMode runs after magWord is set, so the word's own
        // mode bits decide.
        if (t & 0x4) {
            magWord |= 0x204C;
            chooseDetailMode();
            count = glMagFilter != kLinearDetail;
            glMagFilter = kLinearDetail;
        } else {
            // Without extension support, the word falls back to plain linear, and magWord is reset
            // as well, because setDetail and the split filters inspect it.
            magWord = 0x4000;
            glMagFilter = GL_LINEAR;
        }
        break;
    case kSharpen:
        if (interp != 0 && interp != 0x2000)
            pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfTexFilter: only LINEAR interpolation supported for sharpen magfilter");
        if (t & 0x8) {
            magWord |= 0x202C;
            count = glMagFilter != kLinearSharpen;
            glMagFilter = kLinearSharpen;
        } else {
            magWord = 0x4000;
            glMagFilter = GL_LINEAR;
        }
        break;
    // A word with both kSharpen and kDetail keeps magWord equal to the word, leaves glMagFilter
    // alone and still counts a change.
    default:
        break;
    }
    if (count)
        changeCount++;
}

void pfTexture::setAlphaMagFilter(int word)
{
    // The request is stored as given, even when it resolves to nothing, and getFilter returns it
    // as is.
    alphaReq = word;
    setSplitMagFilter(word, true);
}

void pfTexture::setColorMagFilter(int word)
{
    colorReq = word;
    setSplitMagFilter(word, false);
}

// The alpha and the colour filters are one rule seen from either component:
// the shared detail or sharpen filter while the other component also has
// it, the component's own one otherwise.
void pfTexture::setSplitMagFilter(int word, bool alpha)
{
    const int gets = alpha ? kAlphaGets : kColorGets;
    const int otherGets = alpha ? kColorGets : kAlphaGets;
    const uint16_t ownDetail = alpha ? kLinearDetailAlpha : kLinearDetailColor;
    const uint16_t otherDetail = alpha ? kLinearDetailColor : kLinearDetailAlpha;
    const uint16_t ownSharpen = alpha ? kLinearSharpenAlpha : kLinearSharpenColor;
    const uint16_t otherSharpen = alpha ? kLinearSharpenColor : kLinearSharpenAlpha;
    int t = texType();
    // -1 withdraws this component's claim. Its own filter falls back to linear, and a shared
    // filter passes to the other component alone. For example, resetting alpha under kLinearDetail
    // leaves kLinearDetailColor.
    if (word == -1) {
        magWord &= ~gets;
        if (glMagFilter == ownDetail || glMagFilter == ownSharpen)
            glMagFilter = GL_LINEAR;
        else if (glMagFilter == kLinearDetail)
            glMagFilter = otherDetail;
        else if (glMagFilter == kLinearSharpen)
            glMagFilter = otherSharpen;
    } else if ((word & (kSharpen | kDetail)) == kDetail && (t & 0x4)) {
        chooseDetailMode();
        const int bits = 0x2000 | kDetail | gets | (word & kModeBits);
        // Colour detail first gives magWord 0x2044 and kLinearDetailColor. Alpha detail after it
        // finds kColorGets, ORs in 0x2048 to get 0x204C and switches to the shared kLinearDetail.
        // A sharpen claim blocks sharing, and the new bits then replace magWord.
        if ((magWord & otherGets) && !(magWord & kSharpen)) {
            magWord |= bits;
            glMagFilter = kLinearDetail;
        } else {
            magWord = bits;
            glMagFilter = ownDetail;
        }
    } else if ((word & (kSharpen | kDetail)) == kSharpen && (t & 0x8)) {
        const int bits = 0x2000 | kSharpen | gets;
        if ((magWord & otherGets) && !(magWord & kDetail)) {
            magWord |= bits;
            glMagFilter = kLinearSharpen;
        } else {
            magWord = bits;
            glMagFilter = ownSharpen;
        }
    }
    // A word naming neither extension, or one that is unsupported, changes nothing but is still
    // counted.
    changeCount++;
}

void pfTexture::setFilter(int which, int word)
{
    switch (which) {
    case PFTEX_MINFILTER: setMinFilter(word); break;
    case PFTEX_MAGFILTER: setMagFilter(word); break;
    case PFTEX_MAGFILTER_ALPHA: setAlphaMagFilter(word); break;
    case PFTEX_MAGFILTER_COLOR: setColorMagFilter(word); break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setFilter() Bad filter 0x%x\n", which);
        break;
    }
}

int pfTexture::getFilter(int which) const
{
    switch (which) {
    // A request is reported when one exists; otherwise the resolved word is. The split filters
    // report -1 until they are set.
    case PFTEX_MINFILTER: return minReq != -1 ? minReq : minWord;
    case PFTEX_MAGFILTER: return magReq != -1 ? magReq : magWord;
    case PFTEX_MAGFILTER_ALPHA: return alphaReq;
    case PFTEX_MAGFILTER_COLOR: return colorReq;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::getFilter() Bad filter %d\n", which);
        return -1;
    }
}

// ------------------------------------------------------------- wrap modes

void pfTexture::setRepeat(int which, int mode)
{
    // The mode is narrowed to 16 bits before comparing.
    auto m = static_cast<uint16_t>(mode);
    uint16_t *field = nullptr;
    switch (which) {
    // PFTEX_WRAP sets all four fields at once. The per-axis cases leave wrap alone, so
    // getRepeat(PFTEX_WRAP) can differ from the axes afterwards.
    case PFTEX_WRAP:
        if (wrap == m && wrapS == m && wrapT == m && wrapR == m)
            return;
        wrap = wrapS = wrapT = wrapR = m;
        changeCount++;
        return;
    case PFTEX_WRAP_S: field = &wrapS; break;
    case PFTEX_WRAP_T: field = &wrapT; break;
    case PFTEX_WRAP_R: field = &wrapR; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setRepeat() Bad wrap %d\n", which);
        return;
    }
    if (*field != m) {
        *field = m;
        changeCount++;
    }
}

int pfTexture::getRepeat(int which) const
{
    switch (which) {
    case PFTEX_WRAP: return wrap;
    case PFTEX_WRAP_S: return wrapS;
    case PFTEX_WRAP_T: return wrapT;
    case PFTEX_WRAP_R: return wrapR;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::getRepeat() Bad wrap %d\n", which);
        return -1;
    }
}

// ------------------------------------------------------- detail and sharpen

void pfTexture::setSpline(int which, const pfVec2 *points, float clamp)
{
    pfVec2 *curve, *pts;
    switch (which) {
    case PFTEX_SHARPEN_SPLINE:
        sharpenClamp = clamp;
        curve = sharpenCurve;
        pts = sharpenPts;
        break;
    case PFTEX_DETAIL_SPLINE:
        detailClamp = clamp;
        curve = detailCurve;
        pts = detailPts;
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setSpline() Bad spline type %d.", which);
        return;
    }
    if (points) {
        // A point with positive x marks the whole set as old style. The compared curve then gets
        // (-1, 0.5) in all four entries, while the raw points are still kept for getSpline.
        bool obsolete = false;
        for (int i = 0; i < kMaxSplinePts; i++)
            obsolete |= points[i][0] > 0.0f;
        if (obsolete)
            pfNotify(PFNFY_INFO, PFNFY_USAGE, "Old-style spline definition is obsolete - use OpenGL style");
        for (int i = 0; i < kMaxSplinePts; i++) {
            pts[i] = points[i];
            curve[i] = obsolete ? pfVec2(-1.0f, 0.5f) : points[i];
        }
    }
    // A nonzero clamp forces detailPoints to 4. A zero clamp on the detail spline is replaced by
    // 1.5, while a zero sharpen clamp stays 0.
    if (clamp != 0.0f)
        detailPoints = 4;
    else if (which == PFTEX_DETAIL_SPLINE)
        detailClamp = 1.5f;
    changeCount++;
}

// Returns the points as given to setSpline, never the substituted curve.
void pfTexture::getSpline(int which, pfVec2 *points, float *clamp) const
{
    const pfVec2 *pts;
    float c;
    switch (which) {
    case PFTEX_SHARPEN_SPLINE:
        pts = sharpenPts;
        c = sharpenClamp;
        break;
    case PFTEX_DETAIL_SPLINE:
        pts = detailPts;
        c = detailClamp;
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::getSpline() Bad spline type %d.", which);
        return;
    }
    if (clamp)
        *clamp = c;
    if (points)
        for (int i = 0; i < kMaxSplinePts; i++)
            points[i] = pts[i];
}

void pfTexture::setDetail(int level, pfTexture *detail)
{
    // The new detail texture is held before the old one is dropped.
    holdRef(detail);
    dropRef(detailTex);
    // A positive level is negated after a notice; for example, 3 becomes -3.
    if (level > 0) {
        pfNotify(PFNFY_INFO, PFNFY_USAGE, "pfTexDetail: magnification level should be negative.");
        level = -level;
    }
    if (level != detailLevel) {
        detailLevel = static_cast<int16_t>(level);
        changeCount++;
    }
    if (detail == detailTex)
        return;
    detailTex = detail;
    // The filter is touched only when the detail texture actually changes and capability bit 0x4
    // is set.
    if (!(texType() & 0x4))
        return;
    if (detail) {
        // 0x214C is 0x2000 | 0x100 | kDetail | kAlphaGets | kColorGets: shared detail with mode
        // bits 0x100. An existing sharpen or detail claim is left alone.
        if (magWord == -1 || !(magWord & (kSharpen | kDetail))) {
            magWord = 0x214C;
            glMagFilter = kLinearDetail;
            changeCount++;
        }
        // The detail texture itself is marked, which getFormat(PFTEX_DETAIL_TEXTURE) reports on
        // it.
        detail->loadFlags |= PFTEX_LF_DETAIL;
    } else if (magWord != 0x4000) {
        magWord = 0x4000;
        changeCount++;
    }
}

void pfTexture::getDetail(int *level, pfTexture **detail) const
{
    if (level)
        *level = detailLevel;
    if (detail)
        *detail = detailTex;
}

// Only m is used, and the level becomes 6 - log2(m), truncated toward zero. For example, m = 16
// gives 2, m = 128 gives -1, and m = 3 gives 4. No change is counted.
void pfTexture::setDetailTexTile(int, int, int m, int, int)
{
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "pfDetailTexTile() obsolete -- use pfDetailTexLevel.");
    if (m > 0)
        detailLevel = static_cast<int16_t>(6.0 - std::log2(static_cast<double>(m)));
}

// Leaves every output untouched.
void pfTexture::getDetailTexTile(int *, int *, int *, int *, int *) const
{
    pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfGetDetailTexTile() not supported in OpenGL.");
}

// ------------------------------------------------------ frames and levels

void pfTexture::setList(pfList *list)
{
    // Swaps references without counting a change.
    if (list == texList)
        return;
    dropRef(texList);
    holdRef(list);
    texList = list;
}

void pfTexture::setLevel(int level, pfTexture *tex)
{
    // Level 0 and the negative levels go to the detail slot.
    if (level <= 0) {
        setDetail(level, tex);
        return;
    }
    if (!levels) {
        // The list is created lazily on the first positive level and referenced once, which
        // balances the unrefDelete in copy and the destructor.
        levels = new (getArena()) pfList(4, level + 1);
        if (!levels) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfTexture::setLevel() no memory for level %d", level);
            return;
        }
        levels->ref();
    }
    levels->set(level, tex);
    stateFlags |= PFTEX_SF_LEVELS;
}

pfTexture *pfTexture::getLevel(int level)
{
    // Positive levels are read from the list with a bounds check. Level 0 gives the apply texture,
    // or this texture when there is none. A negative level gives the detail texture only when it
    // matches detailLevel exactly; for example, with -3 stored, -2 gives null.
    if (level > 0)
        return (levels && level < levels->getNum()) ? static_cast<pfTexture *>(levels->get(level)) : nullptr;
    if (level == 0) {
        pfTexture *t = pr_getApply(0);
        return t ? t : this;
    }
    return level == detailLevel ? detailTex : nullptr;
}

// ------------------------------------------------------------ load modes

void pfTexture::setLoadMode(int which, int mode)
{
    // No case here counts a change.
    switch (which) {
    case PFTEX_LOAD_LIST:
        // Modes -1 and 0 clear both replace and reload. Mode 1 sets replace only. Mode 2 sets
        // reload and no-image.
        switch (mode) {
        case -1:
        case 0: loadFlags &= ~(PFTEX_LF_REPLACE | PFTEX_LF_RELOAD); break;
        case 1: loadFlags = (loadFlags & ~PFTEX_LF_RELOAD) | PFTEX_LF_REPLACE; break;
        case 2: loadFlags = (loadFlags & ~PFTEX_LF_REPLACE) | PFTEX_LF_RELOAD | PFTEX_LF_NOIMAGE; break;
        default:
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setLoadMode() unknown load list mode 0x%x.", mode);
            break;
        }
        break;
    case PFTEX_LOAD_SOURCE:
        switch (mode) {
        case -1:
        case 0: loadSource = static_cast<int16_t>(mode); break;
        case 1:
        case 2:
            loadSource = static_cast<int16_t>(mode);
            // Modes 1 and 2 also OR the raw mode bits into loadFlags, on top of reload and
            // no-image. Modes -1 and 0 leave loadFlags as they are.
            loadFlags = static_cast<uint16_t>((loadFlags & ~(PFTEX_LF_REPLACE | PFTEX_LF_RELOAD)) | (mode & 3) |
                                              PFTEX_LF_RELOAD | PFTEX_LF_NOIMAGE);
            break;
        default:
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setMode() unknown load source 0x%x.", mode);
            break;
        }
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::setLoadMode() unknown mode %d.", which);
        break;
    }
}

int pfTexture::getLoadMode(int which) const
{
    switch (which) {
    // The list mode is read back from the flags. After setLoadMode(PFTEX_LOAD_SOURCE, 1), this
    // reports 2, because the source call set reload.
    case PFTEX_LOAD_LIST:
        if (loadFlags & PFTEX_LF_REPLACE)
            return 1;
        if (loadFlags & PFTEX_LF_RELOAD)
            return 2;
        return loadSource;
    case PFTEX_LOAD_SOURCE:
        return loadSource;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::getLoadMode() unknown attr %d.", which);
        return 0;
    }
}

// Stored as given, without any check or change count.
void pfTexture::setLoadOrigin(int which, int s, int t)
{
    int32_t *o;
    switch (which) {
    case PFTEX_ORIGIN_SOURCE: o = srcOrigin; break;
    case PFTEX_ORIGIN_DEST: o = dstOrigin; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::loadOrigin() unknown target %d.", which);
        return;
    }
    o[0] = s;
    o[1] = t;
}

void pfTexture::getLoadOrigin(int which, int *s, int *t) const
{
    const int32_t *o;
    switch (which) {
    case PFTEX_ORIGIN_SOURCE: o = srcOrigin; break;
    case PFTEX_ORIGIN_DEST: o = dstOrigin; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::loadOrigin() unknown target %d.", which);
        return;
    }
    if (s)
        *s = o[0];
    if (t)
        *t = o[1];
}

void pfTexture::setLoadSize(int w, int h)
{
    loadWidth = w;
    loadHeight = h;
}

void pfTexture::getLoadSize(int *w, int *h) const
{
    // A negative load size follows the image size. For example, loadWidth -1 with sizeS 256 gives
    // 256.
    if (w)
        *w = loadWidth < 0 ? sizeS : loadWidth;
    if (h)
        *h = loadHeight < 0 ? sizeT : loadHeight;
}

// ------------------------------------------------------- flat functions

namespace {
// True when pr_haveObject rejects the pointer. Each wrapper then returns its own failure value: -1
// for ints, null for pointers, 0.0f for the frame.
bool nullTex(const pfTexture *tex, const char *fn)
{
    return !pr_haveObject(tex, fn, "pfTexture");
}
} // namespace

pfTexture *pfNewTex(void *arena)
{
    // Built with placement new in the given arena, so init must have run first.
    return new (arena) pfTexture;
}

pfType *pfGetTexClassType(void)
{
    return pfTexture::classType;
}

void pfTexName(pfTexture *tex, const char *name)
{
    if (!nullTex(tex, "pfTexName"))
        tex->setName(name);
}

const char *pfGetTexName(const pfTexture *tex)
{
    return nullTex(tex, "pfGetTexName") ? nullptr : tex->getName();
}

void pfTexImage(pfTexture *tex, uint32_t *image, int comp, int s, int t, int r)
{
    if (!nullTex(tex, "pfTexImage"))
        tex->setImage(image, comp, s, t, r);
}

void pfGetTexImage(const pfTexture *tex, uint32_t **image, int *comp, int *s, int *t, int *r)
{
    if (!nullTex(tex, "pfGetTexImage"))
        tex->getImage(image, comp, s, t, r);
}

void pfTexFormat(pfTexture *tex, int which, int value)
{
    if (!nullTex(tex, "pfTexFormat"))
        tex->setFormat(which, value);
}

int pfGetTexFormat(const pfTexture *tex, int which)
{
    return nullTex(tex, "pfGetTexFormat") ? -1 : tex->getFormat(which);
}

void pfTexFilter(pfTexture *tex, int which, int filter)
{
    if (!nullTex(tex, "pfTexFilter"))
        tex->setFilter(which, filter);
}

int pfGetTexFilter(const pfTexture *tex, int which)
{
    return nullTex(tex, "pfGetTexFilter") ? -1 : tex->getFilter(which);
}

void pfTexRepeat(pfTexture *tex, int which, int mode)
{
    if (!nullTex(tex, "pfTexRepeat"))
        tex->setRepeat(which, mode);
}

int pfGetTexRepeat(const pfTexture *tex, int which)
{
    return nullTex(tex, "pfGetTexRepeat") ? -1 : tex->getRepeat(which);
}

void pfTexSpline(pfTexture *tex, int which, const pfVec2 *points, float clamp)
{
    if (!nullTex(tex, "pfTexSpline"))
        tex->setSpline(which, points, clamp);
}

void pfGetTexSpline(const pfTexture *tex, int which, pfVec2 *points, float *clamp)
{
    if (!nullTex(tex, "pfGetTexSpline"))
        tex->getSpline(which, points, clamp);
}

void pfTexDetail(pfTexture *tex, int level, pfTexture *detail)
{
    if (!nullTex(tex, "pfTexDetail"))
        tex->setDetail(level, detail);
}

void pfGetTexDetail(const pfTexture *tex, int *level, pfTexture **detail)
{
    if (!nullTex(tex, "pfGetTexDetail"))
        tex->getDetail(level, detail);
}

pfTexture *pfGetTexDetailTex(const pfTexture *tex)
{
    return nullTex(tex, "pfGetTexDetailTex") ? nullptr : tex->getDetailTex();
}

void pfDetailTexTile(pfTexture *tex, int j, int k, int m, int n, int s)
{
    if (!nullTex(tex, "pfDetailTexTile"))
        tex->setDetailTexTile(j, k, m, n, s);
}

void pfGetDetailTexTile(const pfTexture *tex, int *j, int *k, int *m, int *n, int *s)
{
    if (!nullTex(tex, "pfGetDetailTexTile"))
        tex->getDetailTexTile(j, k, m, n, s);
}

void pfTexList(pfTexture *tex, pfList *list)
{
    if (!nullTex(tex, "pfTexList"))
        tex->setList(list);
}

pfList *pfGetTexList(const pfTexture *tex)
{
    return nullTex(tex, "pfGetTexList") ? nullptr : tex->getList();
}

void pfTexFrame(pfTexture *tex, float frame)
{
    if (!nullTex(tex, "pfTexFrame"))
        tex->setFrame(frame);
}

float pfGetTexFrame(const pfTexture *tex)
{
    return nullTex(tex, "pfGetTexFrame") ? 0.0f : tex->getFrame();
}

void pfTexLoadMode(pfTexture *tex, int which, int mode)
{
    if (!nullTex(tex, "pfTexLoadMode"))
        tex->setLoadMode(which, mode);
}

int pfGetTexLoadMode(const pfTexture *tex, int which)
{
    return nullTex(tex, "pfGetTexLoadMode") ? -1 : tex->getLoadMode(which);
}

void pfTexLevel(pfTexture *tex, int level, pfTexture *ltex)
{
    if (!nullTex(tex, "pfTexLevel"))
        tex->setLevel(level, ltex);
}

pfTexture *pfGetTexLevel(pfTexture *tex, int level)
{
    return nullTex(tex, "pfGetTexLevel") ? nullptr : tex->getLevel(level);
}

void pfTexLoadOrigin(pfTexture *tex, int which, int s, int t)
{
    if (!nullTex(tex, "pfTexLoadOrigin"))
        tex->setLoadOrigin(which, s, t);
}

void pfGetTexLoadOrigin(const pfTexture *tex, int which, int *s, int *t)
{
    if (!nullTex(tex, "pfGetTexLoadOrigin"))
        tex->getLoadOrigin(which, s, t);
}

void pfTexLoadSize(pfTexture *tex, int w, int h)
{
    if (!nullTex(tex, "pfTexLoadSize"))
        tex->setLoadSize(w, h);
}

void pfGetTexLoadSize(const pfTexture *tex, int *w, int *h)
{
    if (!nullTex(tex, "pfGetTexLoadSize"))
        tex->getLoadSize(w, h);
}

// The apply, format, load, level and idle wrappers forward only when the texture passes the check,
// and nothing is returned on failure.
void pfApplyTex(pfTexture *tex)
{
    if (!nullTex(tex, "pfApplyTex"))
        tex->apply();
}

void pfFormatTex(pfTexture *tex)
{
    if (!nullTex(tex, "pfFormatTex"))
        tex->format();
}

void pfLoadTex(pfTexture *tex)
{
    if (!nullTex(tex, "pfLoadTex"))
        tex->load();
}

void pfLoadTexLevel(pfTexture *tex, int level)
{
    if (!nullTex(tex, "pfLoadTexLevel"))
        tex->loadLevel(level);
}

void pfIdleTex(pfTexture *tex)
{
    if (!nullTex(tex, "pfIdleTex"))
        tex->idle();
}

// Returns -1 for a rejected texture; otherwise it returns loadFile's own result.
int pfLoadTexFile(pfTexture *tex, const char *fileName)
{
    return nullTex(tex, "pfLoadTexFile") ? -1 : tex->loadFile(fileName);
}

void pfFreeTexImage(pfTexture *tex)
{
    if (!nullTex(tex, "pfFreeTexImage"))
        tex->freeImage();
}

// Returns -1 when the texture is rejected.
int pfIsTexLoaded(pfTexture *tex)
{
    return nullTex(tex, "pfIsTexLoaded") ? -1 : tex->isLoaded();
}

int pfIsTexFormatted(const pfTexture *tex)
{
    return nullTex(tex, "pfIsTexFormatted") ? -1 : tex->isFormatted();
}

// Reads the current geostate directly. With no geostate, it returns null without a warning.
pfTexture *pfGetCurTex(void)
{
    return pfCurGState ? pfCurGState->texture : nullptr;
}
