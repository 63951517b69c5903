// Textures, materials and colours of an OpenFlight file. Every index a
// face gives is checked: texture slots against 0-4095, materials against
// 0-63 (the default material otherwise), colours against the palette
// record that holds them.
#include "fltint.h"

#include "ksbase.h"
#include "kskernel.h"
#include "kslist.h"
#include "texman.h"

#include "arenas.h"
#include "filepath.h"
#include "prlight.h"
#include "prmem.h"
#include "prtex.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set by _mgSetTexLoader; while it is null, defaultTexLoad reads images itself.
mgTexLoadFunc texLoader = nullptr;
// Counts image loads tried by defaultTexLoad, including failures; loads through an installed
// loader are not counted.
int texLoads = 0;

// Cache held for the life of the process. Each texture in it carries an extra reference.
std::map<std::string, pfTexture *> &ownTextures()
{
    static std::map<std::string, pfTexture *> m;
    return m;
}

// The reader's own image loading while no data-set class serves it: the
// file straight into a toolkit texture, once per name.
pfTexture *defaultTexLoad(const char *name)
{
    // Keyed by the name exactly as given, so two spellings of one file are loaded twice.
    auto it = ownTextures().find(name);
    if (it != ownTextures().end())
        return it->second;
    pfTexture *tex = pfNewTex(pfGetSharedArena());
    if (!tex)
        return nullptr;
    texLoads++;
    // A texture that fails to load is deleted and not cached, so the next request for that name
    // tries again.
    if (!ksLoadTexFile(tex, name)) {
        pfDelete(tex);
        return nullptr;
    }
    pfRef(tex);
    ownTextures()[name] = tex;
    return tex;
}

// The index field of a texture palette record (records under 96 bytes
// never reach the list).
uint32_t indexOffset(const mgRec &r) { return r.len >= 216 ? 204 : 84; }

// The lighting values of material `index`: ambient, diffuse, specular,
// emission (3 each), shininess, alpha. From the 64-entry palette when the
// file has one, else from the per-material records.
bool mtlEntry(int index, float v[14])
{
    // Only indices 0-63 exist in either source.
    if (index < 0 || index > 63)
        return false;
    const mgRec &pal = mgst->materials;
    if (pal.p) {
        // Palette entries are 184 bytes each, starting at byte 4, with the 14 floats at the start
        // of each entry; `has` refuses an entry the record is too short to hold. Example: index 2
        // starts at 4 + 368 = 372 and needs bytes 372-427.
        const uint32_t at = 4 + 184u * static_cast<uint32_t>(index);
        if (!pal.has(at, 56))
            return false;
        for (int i = 0; i < 14; i++)
            v[i] = plGetBEFloat(pal.p + at + 4 * i);
        return true;
    }
    // Without a palette, a material exists only if its own record was seen. Its twelve colour
    // floats start at byte 24, with shininess and alpha at 72 and 76.
    const uint8_t *m = mgst->mtlRecs[index];
    if (!m)
        return false;
    for (int i = 0; i < 12; i++)
        v[i] = plGetBEFloat(m + 24 + 4 * i);
    v[12] = plGetBEFloat(m + 72);
    v[13] = plGetBEFloat(m + 76);
    return true;
}

} // namespace

void _mgSetTexLoader(mgTexLoadFunc fn) { texLoader = fn; }
int _mgGetTexLoads(void) { return texLoads; }

// Records under 96 bytes are dropped with a warning, so indexOffset's offset of 84 always falls
// inside the record. Other lengths only get a note and are kept, read with the 84 offset unless
// they reach 216.
int _mgConvTxtRef(mgStack, mgRec r)
{
    if (r.len < 96) {
        ksNotify(KS_NFY_WARN, 0, "Texture reference bead of %u bytes in file %s is too short: ignored", r.len,
                 mgst->path.c_str());
        return MG_OK;
    }
    if (r.len != 96 && r.len != 216)
        ksNotify(KS_NFY_INFO, 0, "Wrong size for texture reference bead in file %s", mgst->path.c_str());
    // The palette keeps the record pointer; the texture itself is loaded later through _mgConvTxt,
    // when an index is first asked for.
    mgst->texPal->add(r.p);
    return MG_OK;
}

// Returns 0 when the slot already has a texture. Otherwise it loads the first palette record whose
// index field matches, and returns -1 for an index out of range or not in the palette.
int _mgConvTxt(int index)
{
    if (index < 0 || index >= MG_TEXS)
        return -1;
    if (mgst->texs[index])
        return 0;
    for (int i = 0; i < mgst->texPal->getNum(); i++) {
        mgRec r = mgRecAt(static_cast<uint8_t *>((*mgst->texPal)[i]));
        // The field is read as signed, so a record stamped -1 by a failed load never matches
        // again.
        if (static_cast<int32_t>(plGetBE32(r.p + indexOffset(r))) == index)
            return _mgLoadTxt(r);
    }
    return -1;
}

int _mgLoadTxt(mgRec r)
{
    const uint32_t off = indexOffset(r);
    const int32_t index = static_cast<int32_t>(plGetBE32(r.p + off));
    if (index < 0 || index >= MG_TEXS)
        return -1;
    // The name ends inside its field (offset 4 up to the index).
    const size_t room = off - 4;
    const char *p = reinterpret_cast<const char *>(r.p + 4);
    // strnlen bounds the name by its field, so an unterminated name stops at the index field.
    const std::string name(p, strnlen(p, room));
    if (name.empty()) {
        // A blank name, like a failed load below, stamps the record's index with -1, so later
        // lookups of this index do not retry it.
        plPutBE32(r.p + off, static_cast<uint32_t>(-1));
        return -1;
    }
    // A texture the data set already knows by this name is reused instead of loaded. If that entry
    // has no toolkit texture, the result is -1 and the record is not stamped.
    if (ksTexture *known = _ksFindTex(name.c_str())) {
        mgst->texs[index] = _ksGetPfTex(known);
        return mgst->texs[index] ? 0 : -1;
    }
    // An installed loader replaces defaultTexLoad entirely, including its cache.
    pfTexture *tex = texLoader ? texLoader(name.c_str()) : defaultTexLoad(name.c_str());
    if (!tex) {
        plPutBE32(r.p + off, static_cast<uint32_t>(-1));
        return -1;
    }
    char attr[KS_FILEPATH_SIZE];
    const std::string attrName = name + ".attr";
    // Attributes are looked for under the image name plus ".attr", through the toolkit's file
    // search.
    if (pfFindFile(attrName.c_str(), attr, 4)) {
        _mgLoadTxtAttr(attr, tex, name.c_str());
        // nTexs counts only textures whose attribute file was found.
        mgst->nTexs++;
    } else {
        // Most files come without attribute files: the texture keeps the
        // toolkit's defaults.
        ksNotify(KS_NFY_WARN, 0, "Can't read texture attribute: \"%s\"", attrName.c_str());
    }
    mgst->texs[index] = tex;
    return 0;
}

// Reads at most 1536 bytes of the attribute file and passes big-endian 32-bit fields at fixed
// offsets to _mgConvTxtAttr. Files of 128 bytes or fewer get only the first five fields. The
// buffer starts zeroed, so offsets past what was read come back as 0.
void _mgLoadTxtAttr(const char *path, pfTexture *tex, const char *name)
{
    if (!path || !tex)
        return;
    // A file that cannot be read is warned about here; a failed open after that returns silently.
    if (access(path, R_OK) != 0) {
        ksNotify(KS_NFY_WARN, 0, "Can't read texture attributes: \"%s\"", path);
        return;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat sb;
    if (fstat(fd, &sb) != 0) {
        close(fd);
        return;
    }
    uint8_t buf[1536] = {};
    // Example: a 4000-byte file reads 1536 bytes, while an empty file reads nothing and warns.
    const int size = sb.st_size < static_cast<off_t>(sizeof buf) ? static_cast<int>(sb.st_size) : static_cast<int>(sizeof buf);
    const int got = size > 0 ? __ksrf__(fd, buf, size) : 0;
    close(fd);
    if (got <= 0) {
        ksNotify(KS_NFY_WARN, 0, "Error Reading File : \"%s\"", path);
        return;
    }
    auto field = [&](int off) { return static_cast<int32_t>(plGetBE32(buf + off)); };
    _mgConvTxtAttr(tex, 2, field(28), name);
    _mgConvTxtAttr(tex, 1, field(32), name);
    _mgConvTxtAttr(tex, 0x300, field(36), name);
    _mgConvTxtAttr(tex, 0x2802, field(40), name);
    _mgConvTxtAttr(tex, 0x2803, field(44), name);
    if (got < 129)
        return;
    _mgConvTxtAttr(tex, 9, field(244), name);
    _mgConvTxtAttr(tex, 5, field(248), name);
    _mgConvTxtAttr(tex, 0x600, field(128), name);
    _mgConvTxtAttr(tex, 0x700, field(132), name);
    // A nonzero field at 172 turns on splines: four control points as float pairs from byte 176,
    // and a clamp at 240. Which spline is set depends on the fields at 32, 244 and 248.
    if (field(172)) {
        pfVec2 pts[4];
        for (int i = 0; i < 4; i++)
            pts[i].set(plGetBEFloat(buf + 176 + 8 * i), plGetBEFloat(buf + 180 + 8 * i));
        const float clamp = plGetBEFloat(buf + 240);
        const int mag = field(32);
        if (mag == 5 || mag == 6)
            pfTexSpline(tex, PFTEX_DETAIL_SPLINE, pts, clamp);
        if (mag == 4 || field(244) == 4 || field(248) == 4)
            pfTexSpline(tex, PFTEX_SHARPEN_SPLINE, pts, clamp);
    }
    // A nonzero field at 340 sets detail tiling from the five fields after it.
    if (field(340))
        pfDetailTexTile(tex, field(344), field(348), field(352), field(356), field(360));
}

// Maps one attribute value to a toolkit call chosen by `type`. Unlisted types, and values outside
// a case's table, do nothing. The name argument is unused.
void _mgConvTxtAttr(pfTexture *tex, int type, int value, const char *)
{
    int token = 0;
    switch (type) {
    case 2: {
        static const int mins[] = {0x1000, 0x4000, 0, 0x1010, 0x2010, 0x4010, 0x8010};
        // Values outside 0-6 give 0, which then falls back like an unset value.
        token = value >= 0 && value <= 6 ? mins[value] : 0;
        // Without the USEMIPMAPS environment variable or _mgTerrain(), the file's value is ignored
        // and one fixed token is used.
        const bool mip = getenv("USEMIPMAPS") || _mgTerrain();
        if (mip) {
            const int p1 = static_cast<int>(_ksGetDbProp(1));
            // Precedence: data-set property 1 when it is not -1, else the file's value, else a
            // fixed default.
            token = p1 != -1 ? p1 : token ? token : 0x8010;
        } else {
            token = 0x4000;
        }
        pfTexFilter(tex, 2, token);
        return;
    }
    case 1:
    case 5:
    case 9: {
        switch (value) {
        case 0: token = 0x1000; break;
        case 1: token = 0x4000; break;
        case 4: token = getgdesc(87) ? 0x20 : 0x1000; break;
        case 5: token = 0x240; break;
        case 6: token = 0x140; break;
        default: break;
        }
        const int p2 = static_cast<int>(_ksGetDbProp(2));
        // Same precedence with property 2; zero and unlisted values both fall to the default.
        token = p2 != -1 ? p2 : token ? token : 0x4000;
        pfTexFilter(tex, type, token);
        return;
    }
    case 0x300:
    case 0x2802:
    case 0x2803:
        // Only 0 and 1 change the wrap mode; other values keep the toolkit's default.
        if (value == 0 || value == 1)
            pfTexRepeat(tex, type, value == 0 ? 0x2901 : 0x2900);
        return;
    case 0x600: {
        static const int f[] = {0, 0x8046, 0x8045, 0x8050, 0x8056, 0x8047, 0x8058, 0x805A, 0x804D};
        // Entry 0 of the table is never read, since values start at 1.
        if (value >= 1 && value <= 8)
            pfTexFormat(tex, 1, f[value]);
        return;
    }
    case 0x700:
        if (value == 1 || value == 2)
            pfTexFormat(tex, 2, value == 1 ? 0x1401 : 0x1403);
        return;
    default: return;
    }
}

// Resolves material `index` into mgst->mtls[index] once. Undefined materials, or a failed
// allocation, resolve to the default in slot 64. Only the first warning per file is shown, because
// the out-of-range and undefined cases share one flag. Always returns 0.
int _mgConvMaterial(int index)
{
    // An out-of-range index has no slot, so nothing is stored.
    if (index < 0 || index >= 64) {
        if (!mgst->mtlWarned) {
            mgst->mtlWarned = 1;
            ksNotify(KS_NFY_WARN, 0, "Material index %d outside the material table in \"%s\": default material used",
                     index, mgst->path.c_str());
        }
        return 0;
    }
    if (mgst->mtls[index])
        return 0;
    float v[14];
    if (!mtlEntry(index, v)) {
        if (!mgst->mtlWarned) {
            mgst->mtlWarned = 1;
            ksNotify(KS_NFY_WARN, 0, "Material %d is not defined in \"%s\": default material used", index,
                     mgst->path.c_str());
        }
        mgst->mtls[index] = mgst->mtls[64];
        return 0;
    }
    // nMtls counts materials resolved from the file, whether shared or new.
    mgst->nMtls++;
    ksList *all = mgst->mtlList;
    // An existing material is shared when shininess is within 5, alpha within 0.05, and each
    // specular and emission component within 0.05; ambient and diffuse are not compared. Example:
    // shininess 30 and 33 with all other values equal share one material.
    for (int i = 0; i < all->getNum(); i++) {
        pfMaterial *m = static_cast<pfMaterial *>((*all)[i]);
        float s[3], e[3];
        pfGetMtlColor(m, PFMTL_SPECULAR, &s[0], &s[1], &s[2]);
        pfGetMtlColor(m, PFMTL_EMISSION, &e[0], &e[1], &e[2]);
        bool same = std::fabs(pfGetMtlShininess(m) - v[12]) <= 5.0f && std::fabs(pfGetMtlAlpha(m) - v[13]) <= 0.05f;
        for (int c = 0; c < 3; c++)
            same = same && std::fabs(s[c] - v[6 + c]) <= 0.05f && std::fabs(e[c] - v[9 + c]) <= 0.05f;
        if (same) {
            mgst->mtls[index] = m;
            return 0;
        }
    }
    pfMaterial *m = pfNewMtl(pfGetSharedArena());
    if (!m) {
        mgst->mtls[index] = mgst->mtls[64];
        return 0;
    }
    pfMtlSide(m, PFMTL_BOTH);
    pfMtlColor(m, PFMTL_AMBIENT, v[0], v[1], v[2]);
    pfMtlColor(m, PFMTL_DIFFUSE, v[3], v[4], v[5]);
    pfMtlColor(m, PFMTL_SPECULAR, v[6], v[7], v[8]);
    pfMtlColor(m, PFMTL_EMISSION, v[9], v[10], v[11]);
    pfMtlShininess(m, v[12]);
    pfMtlAlpha(m, v[13]);
    pfMtlColorMode(m, PFMTL_BOTH, MG_MTL_COLOR_MODE);
    // The extra reference keeps the material alive while it stays in mtlList for sharing.
    pfRef(m);
    all->add(m);
    mgst->mtls[index] = m;
    return 0;
}

// Fills rgba from a colour index: index/128 picks the palette entry and index%128 gives the
// intensity as a fraction of 128. Index -1 returns -1 and leaves rgba untouched. Every other
// failure leaves white and returns 0.
int _mgConvColor(float rgba[4], int index)
{
    if (index == -1)
        return -1;
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
    // Both 4152 and negative indices give white.
    if (index == 4152 || index < 0)
        return 0;
    const mgRec &pal = mgst->colors;
    if (!pal.p)
        return 0;
    const float in = static_cast<float>(index % 128) / 128.0f;
    // Palettes of exactly these two lengths hold 4-byte entries from byte 132, whose last three
    // bytes give red, green and blue and whose first byte gives alpha. Example: index 300 reads
    // the entry at byte 140 with intensity 44/128.
    if (pal.len == 2180 || pal.len == 4228) {
        const uint32_t at = 132 + 4u * static_cast<uint32_t>(index / 128);
        if (!pal.has(at, 4))
            return 0;
        const uint8_t *w = pal.p + at;
        rgba[0] = w[3] * in / 255.0f;
        rgba[1] = w[2] * in / 255.0f;
        rgba[2] = w[1] * in / 255.0f;
        rgba[3] = w[0] / 255.0f;
        return 0;
    }
    // Otherwise each entry is three signed 16-bit values. Indices from 4096 read a table at byte
    // 196 at full intensity; the rest read the table at byte 4, scaled by intensity. Alpha stays
    // 1.
    const bool fixed = index >= 4096;
    const uint32_t at = fixed ? 196 + 6u * static_cast<uint32_t>(index - 4096) : 4 + 6u * static_cast<uint32_t>(index / 128);
    if (!pal.has(at, 6))
        return 0;
    const float s = fixed ? 1.0f : in;
    for (int c = 0; c < 3; c++)
        rgba[c] = static_cast<int16_t>(plGetBE16(pal.p + at + 2 * c)) * s / 255.0f;
    return 0;
}

// Each of r, g and b becomes itself times the mean of the material's ambient and diffuse; alpha is
// multiplied by the material alpha. Example: r 0.8 with ambient 0.2 and diffuse 0.6 gives 0.32. An
// unknown material leaves rgba unchanged.
int _mgScaleColor(float rgba[4], int index)
{
    float v[14];
    if (!mtlEntry(index, v))
        return 0;
    for (int c = 0; c < 3; c++)
        rgba[c] = (rgba[c] * v[c] + rgba[c] * v[3 + c]) / 2.0f;
    rgba[3] *= v[13];
    return 0;
}
