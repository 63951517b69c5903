// Putting textures into OpenGL: defining them once per change in each
// pfState (a texture object, or a GL display list where there are none),
// binding them, reloading regions, and reading RGB image files into texels.
// Every call acts at once or is recorded into the open display list.
#include "prtex.h"

#include "dlist.h"
#include "filepath.h"
#include "gfxtype.h"
#include "list.h"
#include "notify.h"
#include "rgbimage.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
// Bit in minWord asking for mipmaps: pr_define builds them with GLU, and pr_calcTexSize adds a
// third to its size estimate for the smaller levels.
constexpr int kMipmap = 0x10;
// Bit in magWord asking for sharpening; it takes effect only when no detail texture is in use and
// the texture type has PFTEXTYPE_SHARPEN.
constexpr int kSharpen = 0x20;
// Bit in magWord asking for this texture's detailTex to be applied along with it.
constexpr int kDetail = 0x40;
// Marks externalFormat or internalFormat as not chosen, so pr_format derives one from components.
constexpr uint16_t kUnset = 0xFFFF;

// Detail-texture extension values.
constexpr GLenum kDetailTarget = 0x8095;
// bindingOf returns this for any target other than 1D or 2D, so the detail target's current
// binding can be saved and restored around formatting.
constexpr GLenum kDetailBinding = 0x8096;
constexpr GLenum kDetailLevel = 0x809A;
constexpr GLenum kDetailMode = 0x809B;
// External format for four-component texels where the graphics type has PFGFXTYPE_ABGR; pr_build
// then writes each texel's components in reversed order to match.
constexpr GLenum kABGR = 0x8000;
// Caps the detail-curve points handed to the detail function, whatever detailPoints holds.
constexpr int kMaxCurvePts = 8;

// Image files larger than this on a side are refused: no GL texture can be
// that large, and the texel block must stay within what a block records.
constexpr int kMaxImageSide = 16384;

int texType(void)
{
    return _pfGetTexType();
}

int gfxType(void)
{
    // A negative cached value is not used; the graphics type is then asked for through
    // _pfGetGfxType.
    int g = _pfCurGfxType.gfxType;
    return g >= 0 ? g : _pfGetGfxType();
}

bool textureObjects(void)
{
    // Every naming, binding, residency and formatting choice below splits on whether texture
    // objects exist.
    return (texType() & PFTEXTYPE_OBJECT) != 0;
}

bool glLists(void)
{
    // Display lists stand in for texture objects only when objects are missing and textures are
    // not sent immediately; when neither holds, a texture is defined straight into GL each time it
    // is loaded.
    return !textureObjects() && !(gfxType() & PFGFXTYPE_TEX_IMMEDIATE);
}

// Counting sites of the texture statistics.
enum TexStat { kApplies, kDetailApplies, kBinds, kDetailed, kSharpened, kDetailBinds, kLoads, kBytes };
// Applies and detail applies are counted as mode calls, every other site as a mode change; kBytes
// adds amount instead of one.
void countTex(TexStat what, float amount = 1.0f)
{
    switch (what) {
    case kApplies: _pfStatsModeCall(PFSTATS_M_TEXTURES); break;
    case kDetailApplies: _pfStatsModeCall(PFSTATS_M_DETAILTEX); break;
    case kBinds: _pfStatsModeChange(PFSTATS_M_TEXTURES); break;
    case kDetailed: _pfStatsModeChange(PFSTATS_M_DETAILED); break;
    case kSharpened: _pfStatsModeChange(PFSTATS_M_SHARPENED); break;
    case kDetailBinds: _pfStatsModeChange(PFSTATS_M_DETAILTEX); break;
    case kLoads: _pfStatsModeChange(PFSTATS_M_TEXLOADS); break;
    case kBytes: _pfStatsModeChangeBy(PFSTATS_M_TEXBYTES, amount); break;
    }
}

void *nameWord(uint32_t name)
{
    // GL names are kept in pfList slots, which hold pointers; nameAt turns a slot back into a
    // name.
    return reinterpret_cast<void *>(static_cast<uintptr_t>(name));
}

uint32_t nameAt(const pfList *names, int32_t id)
{
    // Slots are indexed by id minus PF_FIRST_ID, as boundTextures is, so ids below PF_FIRST_ID
    // have no slot.
    if (!names || id < PF_FIRST_ID)
        return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(names->get(id - PF_FIRST_ID)));
}

// Bytes GL reads per texel for an external format and type; 0 when the
// pair is not one whose size is known here.
int bytesPerTexel(int format, int type)
{
    int comps;
    // The size is components times bytes per component, e.g. GL_RGB with GL_UNSIGNED_SHORT gives 3
    // × 2 = 6.
    switch (format) {
    case GL_LUMINANCE:
    case GL_ALPHA:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_INTENSITY: comps = 1; break;
    case GL_LUMINANCE_ALPHA: comps = 2; break;
    case GL_RGB:
    case 0x80E0: comps = 3; break; // GL_BGR
    case GL_RGBA:
    case 0x80E1: // GL_BGRA
    case kABGR: comps = 4; break;
    default: return 0;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE: return comps;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT: return 2 * comps;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT: return 4 * comps;
    // Packed types also land here, so the size checks in pr_format and pr_subload are skipped for
    // them.
    default: return 0;
    }
}

// Texel rows are padded to whole words and otherwise tightly packed,
// whatever the program set for its own pixel transfers; `rowLength` is the
// image's width when a region of it is read.
class TexelUnpack {
public:
    explicit TexelUnpack(int rowLength)
    {
        // The client pixel-store state is pushed first and popped by the destructor, so the
        // program's own unpack settings return once the texel transfer is done.
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Zero means a row is as long as the width passed to the GL call; pr_subload passes sizeS
        // so a narrower region still steps through whole image rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    }
    ~TexelUnpack() { glPopClientAttrib(); }
    // Copying is deleted so each push is matched by exactly one pop.
    TexelUnpack(const TexelUnpack &) = delete;
    TexelUnpack &operator=(const TexelUnpack &) = delete;
};

template <typename F> F glProc(const char *name)
{
    // The caller must pick F to match the entry point's real signature; the returned address is
    // only cast.
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// Looks the extension entry points up once per process, and only where the
// GL says it has them: asking for a name GL does not know may still give a
// stub that must not be called.
void resolveExtensions(void)
{
    static bool tried;
    if (tried)
        return;
    // Set before any lookup, so a lookup that yields nothing is not retried; a pointer left null
    // makes pr_define skip that curve.
    tried = true;
    texType();
    int ext = _pfCurGfxType.glExt;
    using Func = void (*)(unsigned, int, const float *);
    // A pointer already present is kept; one is looked up only when the GL extension bits say the
    // entry point exists.
    if (!_pfTexExt.detailTexFunc && (ext & PFGLEXT_DETAIL_TEXTURE))
        _pfTexExt.detailTexFunc = glProc<Func>(PF_GL_DETAIL_TEX_FUNC);
    if (!_pfTexExt.sharpenTexFunc && (ext & PFGLEXT_SHARPEN_TEXTURE))
        _pfTexExt.sharpenTexFunc = glProc<Func>(PF_GL_SHARPEN_TEX_FUNC);
}

const char *nameOf(const char *name)
{
    return name ? name : "(null)";
}
} // namespace

// ----------------------------------------------------------- recording

void pfTexture::apply(void)
{
    // The display-list handler for DL_APPLYTEX ends in pr_apply, so a recorded apply and an
    // immediate one do the same work.
    pr_applyElement(this, PFSTATE_TEXTURE, &pfGeoState::texture, DL_APPLYTEX);
}

void pfTexture::format(void)
{
    // A recorded format is forced when played back, while an immediate one formats only a dirty
    // texture.
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_FORMAT_TEX, this);
        return;
    }
    pr_format(0);
}

void pfTexture::load(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_LOAD_TEX, this);
        return;
    }
    // Bind id -1 means the texture's own id, level -1 means no particular level.
    pr_load(-1, -1, 0);
}

void pfTexture::loadLevel(int level)
{
    if (pfDispList *dl = pfGetCurDList()) {
        // When the list cannot take the record, the level load is dropped rather than done at
        // once.
        if (!dl->pr_wait())
            return;
        dl->pr_appendOp(DL_LOAD_TEXLEVEL);
        dl->pr_appendPtr(this);
        dl->pr_appendInt(level);
        dl->pr_endRecord();
        return;
    }
    pr_load(-1, level, 0);
}

void pfTexture::idle(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_IDLETEX, this);
        return;
    }
    pr_idle();
}

int pfDispList::pr_caseDL_APPLYTEX(DLElt *args)
{
    // Each handler returns how many argument words its op holds; a null texture is skipped but its
    // arguments are still consumed.
    if (auto *tex = static_cast<pfTexture *>(args[0].p))
        tex->pr_apply();
    return 1;
}

int pfDispList::pr_caseDL_FORMAT_TEX(DLElt *args)
{
    if (auto *tex = static_cast<pfTexture *>(args[0].p))
        tex->pr_format(1);
    return 1;
}

int pfDispList::pr_caseDL_LOAD_TEX(DLElt *args)
{
    if (auto *tex = static_cast<pfTexture *>(args[0].p))
        tex->pr_load(-1, -1, 0);
    return 1;
}

int pfDispList::pr_caseDL_LOAD_TEXLEVEL(DLElt *args)
{
    if (auto *tex = static_cast<pfTexture *>(args[0].p))
        tex->pr_load(-1, args[1].i, 0);
    // Two words: the texture pointer and the level that loadLevel appended.
    return 2;
}

int pfDispList::pr_caseDL_IDLETEX(DLElt *args)
{
    if (auto *tex = static_cast<pfTexture *>(args[0].p))
        tex->pr_idle();
    return 1;
}

// ------------------------------------------------------------- applying

namespace {
// A texture is taken as a detail texture only where detail textures exist.
bool asDetail(const pfTexture *t)
{
    return (t->loadFlags & PFTEX_LF_DETAIL) && (texType() & PFTEXTYPE_DETAIL);
}

bool formattedAsDetail(const pfTexture *t)
{
    // The flag records how the texture was last formatted; comparing it with asDetail shows that
    // detail support or the detail load flag changed since.
    return (t->stateFlags & PFTEX_SF_DETAIL) != 0;
}

GLenum targetOf(const pfTexture *t)
{
    if (asDetail(t))
        return kDetailTarget;
    // A zero sizeT makes a 1D texture, e.g. 256 by 0 gives GL_TEXTURE_1D.
    return t->sizeT != 0 ? GL_TEXTURE_2D : GL_TEXTURE_1D;
}

GLenum bindingOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_2D: return GL_TEXTURE_BINDING_2D;
    default: return kDetailBinding;
    }
}

// Frame textures may have frames of their own; a list that holds itself,
// directly or further down, would otherwise never end.
constexpr int kMaxFrameDepth = 32;
} // namespace

void pfTexture::pr_apply(void)
{
    countTex(kApplies);
    pfGeoState *g = pfCurGState;
    // Nothing is applied without a current geostate, or while the texture element is overridden.
    if (!g || (g->overrideMask & PFSTATE_TEXTURE))
        return;
    pfTexture *tex = this;
    // A frame above -1 picks an entry of texList; asking with replace set also lets a replace
    // texture rebind its slot.
    if (texList && frame > -1.0f) {
        tex = pr_getApply(1);
        if (!tex) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::apply() Bad pfTexture list reference.");
            return;
        }
    }
    // A texture with no components has never been built, so it is neither defined nor bound.
    if (tex->components <= 0)
        return;
    pfTexture *d = tex->detailTex;
    if (d && (tex->magWord & kDetail) && (texType() & PFTEXTYPE_DETAIL)) {
        // The detail texture is defined again when dirty, when last formatted for another target,
        // or when textures are sent immediately; otherwise binding it suffices.
        if (_pfDirtCheck(d->id, d->changeCount) || !formattedAsDetail(d) ||
            (gfxType() & PFGFXTYPE_TEX_IMMEDIATE))
            d->pr_load(d->id, -1, 1);
        else
            d->pr_bind(d->id, -1, g, pfCurStateStats);
        countTex(kDetailApplies);
    } else {
        // Clearing it means the next detail texture is bound for real, since pr_bind skips a
        // detail texture it finds already recorded here.
        g->detailTexture = nullptr;
    }
    // PFTEX_LF_RELOAD sends the texture through pr_load on every apply, which also reloads its
    // region.
    if (_pfDirtCheck(tex->id, tex->changeCount) || (tex->loadFlags & PFTEX_LF_RELOAD))
        tex->pr_load(tex->id, -1, 1);
    else
        tex->pr_bind(tex->id, -1, g, pfCurStateStats);
}

pfTexture *pfTexture::pr_getApply(int replace)
{
    return pr_getApply(replace, 0);
}

pfTexture *pfTexture::pr_getApply(int replace, int depth)
{
    // Without a list, or with a frame of -1 or below or NaN, since the comparison then fails, the
    // texture is its own frame.
    if (!texList || !(frame > -1.0f))
        return this;
    if (depth >= kMaxFrameDepth) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::apply() Texture frames nested deeper than %d.", kMaxFrameDepth);
        return nullptr;
    }
    int n = texList->getNum();
    // The frame is compared as a float before conversion so that a huge frame cannot overflow the
    // int; the message clamps it to INT32_MAX.
    if (frame >= static_cast<float>(n)) {
        int i = frame < 2147483520.0f ? static_cast<int>(frame) : INT32_MAX;
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::apply() Texture frame no %d is beyond max of %d.", i, n);
        return nullptr;
    }
    // The frame is truncated, so frame 2.7 picks entry 2.
    int i = static_cast<int>(frame);
    auto *entry = static_cast<pfTexture *>(texList->get(i));
    if (!entry) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::apply() Texture list has no frame %d.", i);
        return nullptr;
    }
    // An entry may itself be a frame texture; each level down adds one to depth, so a list that
    // holds itself stops at kMaxFrameDepth.
    pfTexture *r = entry->pr_getApply(replace, depth + 1);
    // Only a texture with PFTEX_LF_REPLACE, asked with replace set, rewrites the state's record of
    // what is bound under its id.
    if (!r || !(loadFlags & PFTEX_LF_REPLACE) || !replace)
        return r;
    pfState *s = pfCurState;
    pfList *bound = s ? s->boundTextures : nullptr;
    if (!bound)
        return r;
    // The texture last bound under this texture's id, which stands in for it.
    auto *cur = static_cast<pfTexture *>(bound->get(id - PF_FIRST_ID));
    if (cur == r)
        return r;
    if (cur && cur->id >= PF_FIRST_ID && bound->get(cur->id - PF_FIRST_ID))
        cur->pr_idle();
    // Recording r makes the next call find it already bound and skip the idle.
    bound->set(id - PF_FIRST_ID, r);
    return r;
}

uint32_t pfTexture::pr_glName(int32_t bindId) const
{
    _pfGLNameSpace *ns = pfCurGLNames;
    if (!ns)
        return 0;
    // Names come from the texture-object list or the display-list list, depending on which
    // mechanism is in use; 0 when neither has one.
    return nameAt(textureObjects() ? ns->texNames : ns->dlNames, bindId);
}

void pfTexture::pr_format(int forced)
{
    // A forced formatting brings the texture up to date as well, so the
    // next apply need not define it again.
    if (!_pfDirtCheck(id, changeCount) && !forced)
        return;
    // The detail texture is formatted first, and only if it is itself dirty.
    if (detailTex)
        detailTex->pr_format(0);

    int x = gfxType();
    if (externalFormat == kUnset) {
        // The external format follows the component count, e.g. 4 components on ABGR hardware give
        // kABGR.
        switch (components) {
        case 1: externalFormat = GL_LUMINANCE; break;
        case 2: externalFormat = GL_LUMINANCE_ALPHA; break;
        case 3: externalFormat = GL_RGB; break;
        case 4: externalFormat = (x & PFGFXTYPE_ABGR) ? kABGR : GL_RGBA; break;
        default:
            // A bad count leaves externalFormat unset, so the unset check below stops formatting.
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::format() - bad number of components %d\n", components);
            break;
        }
    } else if (externalFormat == GL_RGBA && (x & PFGFXTYPE_ABGR)) {
        // An explicit GL_RGBA is turned into kABGR as well, matching the reversed texel order
        // pr_build writes.
        externalFormat = kABGR;
    }
    // PFTEX_LF_NOIMAGE lets a texture be defined with no texels.
    if (!image && !(loadFlags & PFTEX_LF_NOIMAGE)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::apply() Texture has NULL image.");
        return;
    }
    // GL could only be handed values it cannot use, or made to read past
    // the end of the image.
    if (externalFormat == kUnset)
        return;
    if (sizeS < 0 || sizeT < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::format() - bad size %dx%d\n", sizeS, sizeT);
        return;
    }
    if (image) {
        int64_t bpt = bytesPerTexel(externalFormat, externalType);
        const pfMemory *block = pfMemory::getMemory(image);
        // Rows are padded to four bytes as TexelUnpack tells GL, e.g. 5 GL_RGB byte texels take 15
        // bytes, padded to 16, times 4 rows is 64; a 1D texture counts as one row.
        int64_t need = ((sizeS * bpt + 3) / 4) * 4 * (sizeT > 0 ? sizeT : 1);
        // With no block found or an unknown texel size the check is skipped.
        if (block && bpt > 0 && static_cast<int64_t>(block->getSize()) < need) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::format() - image of %lu bytes is smaller than %dx%d texels\n",
                     static_cast<unsigned long>(block->getSize()), sizeS, sizeT);
            return;
        }
    }

    int t = texType();
    GLenum target = targetOf(this);
    int internal;
    // An explicit internal format wins; with PFTEXTYPE_EXT_TEXTURE it is chosen by component
    // count; otherwise the count itself is passed, which GL accepts for 1 to 4.
    if (internalFormat != kUnset) {
        internal = internalFormat;
    } else if (t & PFTEXTYPE_EXT_TEXTURE) {
        switch (components) {
        case 1: internal = 1; break;
        case 2: internal = 0x8045; break;
        case 3: internal = (t & 0x4000) ? 0x804F : 0x8050; break;
        case 4: internal = 0x8056; break;
        default: internal = components; break;
        }
    } else {
        internal = components;
    }

    _pfGLNameSpace *ns = pfCurGLNames;
    bool objects = textureObjects();
    bool lists = glLists();
    uint32_t name = 0;
    GLint before = 0;
    if (objects) {
        pfList *names = ns ? ns->texNames : nullptr;
        name = nameAt(names, id);
        if (name && asDetail(this) != formattedAsDetail(this)) {
            // A texture object keeps the target it was first bound to.
            GLuint gone = name;
            glDeleteTextures(1, &gone);
            names->set(id - PF_FIRST_ID, nullptr);
            name = 0;
        }
        // Without a name list or a valid id the name stays 0, so the definition goes to the
        // default texture object.
        if (!name && names && id >= PF_FIRST_ID) {
            name = _pfNewTexName(ns);
            names->set(id - PF_FIRST_ID, nameWord(name));
        }
        // What the state says is bound must stay bound: formatting is not
        // binding.
        glGetIntegerv(bindingOf(target), &before);
        glBindTexture(target, name);
    } else if (lists) {
        // No new list is opened when no name is available.
        name = pr_makeObjectDLName(ns, id);
        // Without a list name the texture goes to GL directly and is
        // compiled the next time it is formatted.
        if (name)
            glNewList(name, GL_COMPILE);
    }

    // The definition goes into the bound object, into the list being compiled, or straight to GL.
    pr_define(target, internal);

    if (lists && name)
        glEndList();
    // The earlier binding is restored only when it differs from the one just used.
    if (objects && static_cast<GLuint>(before) != name)
        glBindTexture(target, static_cast<GLuint>(before));

    // Recorded so pr_load and pr_format can tell when the detail state changes and the texture
    // must be defined again.
    if (asDetail(this))
        stateFlags |= PFTEX_SF_DETAIL;
    else
        stateFlags &= ~PFTEX_SF_DETAIL;
    // With PFTEX_SF_FREEIMAGE the texels are released after the first formatting; formatting again
    // then warns of a NULL image unless PFTEX_LF_NOIMAGE is set, and pr_subload has nothing to
    // load.
    if (stateFlags & PFTEX_SF_FREEIMAGE) {
        if (image)
            pfMemory::unrefDelete(image);
        image = nullptr;
        stateFlags &= ~PFTEX_SF_FREEIMAGE;
    }
}

void pfTexture::pr_define(uint32_t target, int internal)
{
    int t = texType();
    // Zero row length: texels are read tightly by the width of each level.
    TexelUnpack unpack(0);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapT);
    // The detail target gets only wrap modes and its base level: no filters, mipmaps or curves.
    if (target == kDetailTarget) {
        glTexImage2D(target, 0, internal, sizeS, sizeT, 0, externalFormat, externalType, image);
        return;
    }
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, glMagFilter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, glMinFilter);
    // GLU reads the image to scale it, so a texture without one gets only
    // its base level.
    bool mipmaps = (minWord & kMipmap) && !(gfxType() & PFGFXTYPE_TEX_IMMEDIATE) && image;
    if (target == GL_TEXTURE_1D) {
        int r = mipmaps ? gluBuild1DMipmaps(target, internal, sizeS, externalFormat, externalType, image) : 0;
        if (r)
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "gluBuild1DMipmaps failed on texture %s id=%d", nameOf(name), id);
        // The base level is defined directly when mipmaps are off or GLU failed, so level 0 always
        // exists.
        if (r || !mipmaps)
            glTexImage1D(target, 0, internal, sizeS, 0, externalFormat, externalType, image);
        return;
    }
    int r = mipmaps ? gluBuild2DMipmaps(target, internal, sizeS, sizeT, externalFormat, externalType, image) : 0;
    if (r)
        pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "gluBuild2DMipmaps failed on texture %s id=%d", nameOf(name), id);
    if (r || !mipmaps)
        glTexImage2D(target, 0, internal, sizeS, sizeT, 0, externalFormat, externalType, image);

    // Detail takes precedence over sharpening; both curves are sent only when their extension
    // entry point was found.
    if (detailTex && (magWord & kDetail) && (t & PFTEXTYPE_DETAIL)) {
        resolveExtensions();
        if (_pfTexExt.detailTexFunc)
            _pfTexExt.detailTexFunc(target, detailPoints < kMaxCurvePts ? detailPoints : kMaxCurvePts,
                                    detailCurve[0].vec);
        // A detailLevel of -1 means the default of -4.
        float level = detailLevel == -1 ? -4.0f : static_cast<float>(detailLevel);
        if (t & 0x1000)
            level = -level;
        glTexParameterf(target, kDetailLevel, level);
        glTexParameteri(target, kDetailMode, detailMode);
    } else if ((magWord & kSharpen) && (t & PFTEXTYPE_SHARPEN)) {
        resolveExtensions();
        if (_pfTexExt.sharpenTexFunc)
            _pfTexExt.sharpenTexFunc(target, 4, sharpenCurve[0].vec);
    }
}

void pfTexture::pr_load(int bindId, int level, int forced)
{
    pfGeoState *g = pfCurGState;
    if (!g || (g->overrideMask & PFSTATE_TEXTURE))
        return;
    // Formatting happens when forced, dirty, or when the texture's detail status changed since it
    // was last formatted.
    if (forced || _pfDirtCheck(id, changeCount) || asDetail(this) != formattedAsDetail(this))
        pr_format(1);
    // Binding follows formatting because formatting restores the earlier binding.
    pr_bind(bindId, level, g, pfCurStateStats);
    if (!(loadFlags & PFTEX_LF_RELOAD))
        return;
    // A loadSource of 1 or 2 skips the region load.
    if (loadSource == 1 || loadSource == 2)
        return;
    pr_subload();
    countTex(kLoads);
    // The byte count is the whole texture's estimate from pr_calcTexSize, not the loaded region's.
    countTex(kBytes, static_cast<float>(pr_calcTexSize()));
}

void pfTexture::pr_subload(void)
{
    // Nothing to load from, or nothing defined to load into.
    if (!image || externalFormat == kUnset)
        return;
    // A negative load width or height means the whole texture, e.g. sizeS 64, sizeT 32, loadWidth
    // -1, loadHeight 8 at 0,24 gives 64 by 8, and 24 + 8 = 32 fits.
    int w = loadWidth < 0 ? sizeS : loadWidth;
    int h = loadHeight < 0 ? sizeT : loadHeight;
    int s0 = dstOrigin[0], t0 = dstOrigin[1];
    bool oneD = sizeT == 0;
    // Sums are taken in 64 bits so origins near INT_MAX cannot overflow; a 1D texture ignores t0
    // and h.
    bool fits = s0 >= 0 && static_cast<int64_t>(s0) + w <= sizeS &&
                (oneD || (t0 >= 0 && static_cast<int64_t>(t0) + h <= sizeT));
    // The region is read from the image with the image's own row length,
    // so it must lie inside the image as much as inside the texture.
    int64_t bpt = bytesPerTexel(externalFormat, externalType);
    const pfMemory *block = pfMemory::getMemory(image);
    int64_t need = ((sizeS * bpt + 3) / 4) * 4 * (sizeT > 0 ? sizeT : 1);
    if (!fits || (block && bpt > 0 && static_cast<int64_t>(block->getSize()) < need)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::load() - region %dx%d at %d,%d is outside the %dx%d texture\n",
                 w, oneD ? 1 : h, s0, oneD ? 0 : t0, sizeS, sizeT);
        return;
    }
    // An empty region passes the fit check but sends nothing.
    if (w <= 0 || (!oneD && h <= 0))
        return;
    // Texels are taken from the image's top-left corner, h rows of w, each row stepping sizeS
    // texels, and land at s0,t0 in the texture.
    TexelUnpack unpack(sizeS);
    if (oneD)
        glTexSubImage1D(GL_TEXTURE_1D, 0, s0, w, externalFormat, externalType, image);
    else
        glTexSubImage2D(targetOf(this), 0, s0, t0, w, h, externalFormat, externalType, image);
}

void pfTexture::pr_bind(int bindId, int, pfGeoState *g, void *stats)
{
    if (!g || !pr_beginElement(PFSTATE_TEXTURE))
        return;
    // A negative bind id binds the texture under its own id.
    int32_t bid = bindId >= 0 ? bindId : id;
    pfState *s = pfCurState;
    if (s && s->boundTextures && bid >= PF_FIRST_ID)
        s->boundTextures->set(bid - PF_FIRST_ID, this);
    pr_noteBoundIn(s);
    uint32_t name = pr_glName(bid);
    // Residency is a round trip to GL: asked only for the statistics.
    if (stats && pr_isLoadedTarget(name) == 0) {
        countTex(kLoads);
        countTex(kBytes, static_cast<float>(pr_calcTexSize()));
    }
    bool objects = textureObjects();
    bool lists = glLists();
    if (asDetail(this)) {
        // A detail texture already recorded as bound is not bound again.
        if (g->detailTexture == this)
            return;
        if (objects) {
            // A texture bound as the main texture is unbound from GL_TEXTURE_2D before it is bound
            // to the detail target.
            if (g->texture == this) {
                glBindTexture(GL_TEXTURE_2D, 0);
                g->texture = nullptr;
            }
            glBindTexture(kDetailTarget, name);
        } else if (lists && name) {
            glCallList(name);
        }
        g->detailTexture = this;
        countTex(kDetailBinds);
        return;
    }
    // The main texture is bound only when the geostate does not already show it.
    if (g->texture == this)
        return;
    countTex(kBinds);
    // Statistics count a texture as detailed when it has a detail texture and the detail bit, else
    // as sharpened when the sharpen bit is set.
    if (detailTex && (magWord & kDetail))
        countTex(kDetailed);
    else if (magWord & kSharpen)
        countTex(kSharpened);
    if (objects)
        glBindTexture(targetOf(this), name);
    else if (lists && name)
        glCallList(name);
    g->texture = this;
}

int pfTexture::pr_isLoadedTarget(uint32_t glName)
{
    // Returns -1 without texture objects, 0 when there is no name or it is not resident, and 1
    // when resident; a zero name means the texture's own id.
    if (!textureObjects())
        return -1;
    if (!glName)
        glName = pr_glName(id);
    if (!glName)
        return 0;
    GLuint n = glName;
    GLboolean resident = GL_FALSE;
    return glAreTexturesResident(1, &n, &resident) == GL_TRUE ? 1 : 0;
}

int pfTexture::isLoaded(void)
{
    return pr_isLoadedTarget(0);
}

int pfTexture::isFormatted(void) const
{
    return _pfIsDirty(id, changeCount);
}

int pfTexture::pr_calcTexSize(void)
{
    float bytes;
    // Bytes per texel follow the internal format, with 4 for any format not listed.
    switch (getFormat(PFTEX_INTERNAL_FORMAT)) {
    case 0x8045: bytes = components == 1 ? 1.0f : 2.0f; break;
    case 0x8046:
    case 0x804D:
    case 0x8050:
    case 0x8056: bytes = 2.0f; break;
    case 0x8053: bytes = 4.5f; break;
    case 0x805A: bytes = 6.0f; break;
    default: bytes = 4.0f; break;
    }
    // Each side rounds up to a power of two, capped at 2^40; 0 and 1 both give 1.
    auto pow2 = [](int n) {
        int64_t p = 1;
        while (p < n && p < (int64_t{1} << 40))
            p *= 2;
        return static_cast<float>(p);
    };
    // E.g. 100 by 50 with the default 4 bytes: 128 × 64 × 4 = 32768 bytes, or 43690 with mipmaps.
    float texels = pow2(sizeS) * pow2(sizeT) * static_cast<float>(sizeR < 1 ? 1 : sizeR);
    float total = bytes * texels;
    if (minWord & kMipmap)
        total = total * 4.0f / 3.0f;
    // Sizes beyond the int range are clamped to INT32_MAX.
    return total < 2147483520.0f ? static_cast<int>(total) : INT32_MAX;
}

// ------------------------------------------------------------ image files

int pfTexture::loadFile(const char *fileName)
{
    char path[PF_MAXPATH + 1];
    // The name is looked up for reading through pfFindFile, which writes the full path into path.
    if (!fileName || !pfFindFile(fileName, path, R_OK)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfTexture::loadFile: could not find image file %s\n", nameOf(fileName));
        return 0;
    }
    plImage *img = plImageOpen(path);
    if (!img) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfTexture::loadFile: could not load image %s\n", fileName);
        pfNotify(PFNFY_INFO, PFNFY_RESOURCE, "pfTexture::loadFile: %s: %s", path, plImageError());
        return 0;
    }
    int r = pr_build(fileName, img);
    // The image is closed whether building succeeded or not.
    plImageClose(img);
    return r;
}

int pfTexture::pr_build(const char *fileName, plImage *img)
{
    int s = plImageXSize(img);
    int t = plImageYSize(img);
    int comp = plImageZSize(img);
    // Only 1 to 4 components are accepted.
    if (comp < 1 || comp > 4) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::pr_build - bad component %d\n", comp);
        return 0;
    }
    if (s < 1 || t < 1 || s > kMaxImageSide || t > kMaxImageSide) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexture::pr_build - bad image size %dx%d\n", s, t);
        return 0;
    }
    // Rows are padded to four bytes, matching TexelUnpack and the size check in pr_format, e.g. 5
    // three-component texels take 16 bytes.
    size_t rowBytes = (static_cast<size_t>(s) * comp + 3) / 4 * 4;
    size_t bytes = rowBytes * static_cast<size_t>(t);
    // Texels are allocated in the texture's own arena.
    auto *texels = static_cast<uint8_t *>(pfMemory::malloc(bytes, getArena()));
    if (!texels) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfTexture::pr_build - no memory for %dx%d image %s\n", s, t,
                 nameOf(fileName));
        return 0;
    }

    // Two-byte samples keep their high byte, the part that carries the
    // value at eight bits.
    int shift = plImageBytesPerChannel(img) == 2 ? 8 : 0;
    bool abgr = comp == 4 && (gfxType() & PFGFXTYPE_ABGR);
    // One image row at a time, channel by channel: channel c starts at c times the width.
    std::vector<uint16_t> samples(static_cast<size_t>(s) * comp);
    for (int y = 0; y < t; y++) {
        for (int c = 0; c < comp; c++) {
            // On a read failure the texels are freed and the texture is left unchanged.
            if (plImageGetRow(img, &samples[static_cast<size_t>(c) * s], y, c) < 0) {
                pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfTexture::loadFile: could not load image %s\n",
                         nameOf(fileName));
                pfNotify(PFNFY_INFO, PFNFY_RESOURCE, "pfTexture::loadFile: %s: %s", nameOf(fileName),
                         plImageError());
                pfMemory::free(texels);
                return 0;
            }
        }
        uint8_t *row = texels + rowBytes * static_cast<size_t>(y);
        for (int x = 0; x < s; x++) {
            for (int k = 0; k < comp; k++) {
                // In ABGR order the components are reversed, so k = 0 takes channel 3.
                int c = abgr ? 3 - k : k;
                row[x * comp + k] = static_cast<uint8_t>(samples[static_cast<size_t>(c) * s + x] >> shift);
            }
        }
        // Padding bytes at each row's end are zeroed.
        memset(row + static_cast<size_t>(s) * comp, 0, rowBytes - static_cast<size_t>(s) * comp);
    }

    // The new block is referenced before the old one is released.
    pfMemory::ref(texels);
    if (image)
        pfMemory::unref(image);
    image = reinterpret_cast<uint32_t *>(texels);
    sizeS = s;
    sizeT = t;
    sizeR = 1;
    components = static_cast<int16_t>(comp);
    setName(fileName);
    // Raising changeCount makes the next apply or format define the texture again.
    changeCount++;
    return 1;
}
