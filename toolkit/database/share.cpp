// Shares: one list of representative state objects per class, so equal
// objects made by a loader collapse to one.
#include "pfdu.h"

#include "arenas.h"
#include "notify.h"
#include "pfpipeline.h"
#include "prctab.h"
#include "prfog.h"
#include "prgstate.h"
#include "prhlight.h"
#include "prlight.h"
#include "prlist.h"
#include "prmem.h"
#include "prtex.h"
#include "prtexenv.h"

#include <cstring>

namespace {

// Maps a share index to its class type. pfdGetSharedList finds a list only by scanning indices
// through this switch, so each PFD_SHARE_ value needs a case here. Any other index gives null,
// which matches no type.
pfType *classOf(int i)
{
    switch (i) {
    case PFD_SHARE_CTAB: return pfGetCtabClassType();
    case PFD_SHARE_FOG: return pfGetFogClassType();
    case PFD_SHARE_GSTATE: return pfGetGStateClassType();
    case PFD_SHARE_HLIGHT: return pfGetHlightClassType();
    case PFD_SHARE_LIGHT: return pfGetLightClassType();
    case PFD_SHARE_LMODEL: return pfGetLModelClassType();
    case PFD_SHARE_MTL: return pfGetMtlClassType();
    case PFD_SHARE_TENV: return pfGetTEnvClassType();
    case PFD_SHARE_TGEN: return pfGetTGenClassType();
    case PFD_SHARE_TEX: return pfGetTexClassType();
    default: return nullptr;
    }
}

// Count labels for pfdPrintShare, indexed by share index, so their order must follow the
// PFD_SHARE_ values from colour tables to textures; each holds one %5d for that list's count.
const char *const kLabels[PFD_SHARE_NUM] = {
    "    Color Tables:    %5d", "    Fogs:            %5d", "    GeoStates:       %5d",
    "    Highlights:      %5d", "    Lights:          %5d", "    Light Models:    %5d",
    "    Materials:       %5d", "    Texture Envs:    %5d", "    Texture Gens:    %5d",
    "    Textures:        %5d"};

// Textures are found by file name so one image file is loaded once; the
// settings that change how the image is drawn must agree as well, or two
// textures of one file drawn differently would be merged.
bool sameTexture(const pfTexture *a, const pfTexture *b)
{
    // A texture without a name matches nothing, not even another unnamed texture, so unnamed
    // textures are never merged.
    const char *na = pfGetTexName(a), *nb = pfGetTexName(b);
    if (!na || !nb || strcmp(na, nb) != 0)
        return false;
    // Each filter, wrap and format key below must give equal values on both textures; one
    // difference keeps two textures of the same file apart.
    static const int filters[] = {PFTEX_MAGFILTER, PFTEX_MINFILTER, PFTEX_MAGFILTER_COLOR, PFTEX_MAGFILTER_ALPHA};
    static const int wraps[] = {PFTEX_WRAP, PFTEX_WRAP_S, PFTEX_WRAP_T, PFTEX_WRAP_R};
    static const int formats[] = {PFTEX_INTERNAL_FORMAT, PFTEX_EXTERNAL_TYPE, PFTEX_EXTERNAL_FORMAT};
    for (int f : filters)
        if (pfGetTexFilter(a, f) != pfGetTexFilter(b, f))
            return false;
    for (int w : wraps)
        if (pfGetTexRepeat(a, w) != pfGetTexRepeat(b, w))
            return false;
    for (int f : formats)
        if (pfGetTexFormat(a, f) != pfGetTexFormat(b, f))
            return false;
    return true;
}

// Makes an empty object of obj's own class in obj's arena, for pfdNewSharedObject to copy into. A
// colour table takes its size from obj. A class with no branch here gives null.
void *newLike(void *obj)
{
    void *arena = pfGetArena(obj);
    pfType *t = pfGetType(obj);
    if (t == pfGetGStateClassType())
        return pfNewGState(arena);
    if (t == pfGetFogClassType())
        return pfNewFog(arena);
    if (t == pfGetLightClassType())
        return pfNewLight(arena);
    if (t == pfGetLModelClassType())
        return pfNewLModel(arena);
    if (t == pfGetTEnvClassType())
        return pfNewTEnv(arena);
    if (t == pfGetTGenClassType())
        return pfNewTGen(arena);
    if (t == pfGetCtabClassType())
        return pfNewCtab(pfGetCtabSize(static_cast<pfColortable *>(obj)), arena);
    if (t == pfGetMtlClassType())
        return pfNewMtl(arena);
    if (t == pfGetHlightClassType())
        return pfNewHlight(arena);
    if (t == pfGetTexClassType())
        return pfNewTex(arena);
    return nullptr;
}

} // namespace

// Zeroed allocation from the shared arena, so a slot stays null if its list is never made. Each
// class gets a list of pointer-sized elements, starting with room for one. Gives null if the
// allocation fails.
pfdShare *pfdNewShare(void)
{
    void *arena = pfGetSharedArena();
    auto *s = static_cast<pfdShare *>(pfCalloc(1, sizeof(pfdShare), arena));
    if (!s)
        return nullptr;
    for (auto &l : s->lists)
        l = pfNewList(sizeof(void *), 1, arena);
    return s;
}

void pfdDelShare(pfdShare *share, int deleteObjects)
{
    if (!share)
        return;
    // Geostates go first, ahead of the lists of materials, textures and other attribute objects
    // that a geostate can hold.
    static const int order[PFD_SHARE_NUM] = {PFD_SHARE_GSTATE, PFD_SHARE_CTAB, PFD_SHARE_FOG, PFD_SHARE_HLIGHT,
                                             PFD_SHARE_LIGHT,  PFD_SHARE_LMODEL, PFD_SHARE_MTL, PFD_SHARE_TENV,
                                             PFD_SHARE_TGEN,   PFD_SHARE_TEX};
    for (int i : order) {
        pfList *l = share->lists[i];
        if (!l)
            continue;
        // With deleteObjects zero only the lists are deleted and the objects are left to their
        // other holders. Null entries are skipped.
        if (deleteObjects)
            for (int k = 0; k < pfGetNum(l); k++)
                if (void *o = pfGet(l, k))
                    pfDelete(o);
        pfDelete(l);
    }
    pfFree(share);
}

// Matching uses exact type equality, not pfIsOfType, so an object of a derived class gets no list.
// A null or unknown type warns and gives null.
pfList *pfdGetSharedList(pfdShare *share, pfType *type)
{
    if (!share)
        return nullptr;
    for (int i = 0; i < PFD_SHARE_NUM; i++)
        if (type && type == classOf(i))
            return share->lists[i];
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfuGetSharedList() unknown object type");
    return nullptr;
}

void *pfdFindSharedObject(pfdShare *share, void *object)
{
    if (!share) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdFindSharedObject() NULL pfdShare argument");
        return nullptr;
    }
    if (!object)
        return nullptr;
    pfList *l = pfdGetSharedList(share, pfGetType(object));
    if (!l)
        return nullptr;
    // Textures compare with sameTexture (name plus draw settings), every other class with
    // pfCompare on contents. The first equal entry in list order is returned, so the earliest one
    // added wins.
    const bool tex = pfIsOfType(object, pfGetTexClassType());
    for (int i = 0; i < pfGetNum(l); i++) {
        void *e = pfGet(l, i);
        if (tex ? sameTexture(static_cast<pfTexture *>(object), static_cast<pfTexture *>(e))
                : pfCompare(object, e) == 0)
            return e;
    }
    return nullptr;
}

int pfdAddSharedObject(pfdShare *share, void *object)
{
    if (!share) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddSharedObject() NULL pfdShare argument");
        return -1;
    }
    if (!object)
        return -1;
    pfList *l = pfdGetSharedList(share, pfGetType(object));
    if (!l)
        return -1;
    // If pfSearch finds the object already in the list, its index is returned and nothing is
    // added. Otherwise it is appended, so its index is the last one, e.g. 2 after two earlier
    // entries. Gives -1 for a null share, a null object or a class with no list.
    int i = pfSearch(l, object);
    if (i >= 0)
        return i;
    pfAdd(l, object);
    return pfGetNum(l) - 1;
}

// Gives an existing equal representative when one is found. Otherwise it gives a copy of object,
// made in object's arena and added to the share. The caller's own object is never placed in a
// list.
void *pfdNewSharedObject(pfdShare *share, void *object)
{
    if (!object)
        return nullptr;
    if (void *rep = pfdFindSharedObject(share, object))
        return rep;
    // pfdFindSharedObject returns null both for no match and for no list, so the list is looked up
    // again to tell the two apart before anything is copied.
    if (!share || !pfdGetSharedList(share, pfGetType(object)))
        return nullptr;
    void *copy = newLike(object);
    if (!copy)
        return nullptr;
    prCopy(copy, object);
    // A copied texture that has no image is loaded from its file name, which is duplicated first
    // and freed afterwards. A failed load only warns; the copy is still added and returned.
    if (pfGetType(copy) == pfGetTexClassType()) {
        auto *tex = static_cast<pfTexture *>(copy);
        uint32_t *image = nullptr;
        int comp = 0, s = 0, t = 0, r = 0;
        pfGetTexImage(tex, &image, &comp, &s, &t, &r);
        if (!image) {
            const char *name = pfGetTexName(tex);
            if (name) {
                char *own = pfStrdup(name, nullptr);
                if (pfLoadTexFile(tex, own))
                    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "pfdNewSharedObject() Loaded Texture: %s", own);
                else
                    pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfdNewSharedObject() Could not load texture: %s", own);
                pfFree(own);
            } else if (pfGetTexFormat(tex, 0xF00) != 1) {
                pfNotify(PFNFY_WARN, PFNFY_PRINT,
                         "pfdNewSharedObject() Null texture image and name - could not load texture");
            } else {
                pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "pfdNewSharedObject() Loaded Texture: ");
            }
        }
    }
    pfdAddSharedObject(share, copy);
    return copy;
}

// Prints one line per class whose list is not empty, using kLabels, and prints "None" when every
// list is empty.
void pfdPrintShare(pfdShare *share)
{
    if (!share)
        return;
    bool any = false;
    for (int i = 0; i < PFD_SHARE_NUM; i++) {
        int n = pfGetNum(share->lists[i]);
        if (n > 0) {
            pfNotify(PFNFY_INFO, PFNFY_NOCLASS, kLabels[i], n);
            any = true;
        }
    }
    if (!any)
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    None");
}

// Total entries over all classes; a slot whose list is null counts 0.
int pfdCountShare(pfdShare *share)
{
    if (!share)
        return 0;
    int n = 0;
    for (auto *l : share->lists)
        n += l ? pfGetNum(l) : 0;
    return n;
}
