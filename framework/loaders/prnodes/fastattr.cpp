// State attribute records (colour table, fog, highlight, lights, light
// model, material, texture environment) and the texture record.
#include "fastrec.h"

#include "ksbase.h"
#include "pfpipeline.h"
#include "fog.h"
#include "prctab.h"
#include "prfog.h"
#include "prhlight.h"
#include "prlight.h"
#include "prmem.h"
#include "prtex.h"
#include "prtexenv.h"
#include "endian.h"

#include <algorithm>
#include <cstring>

namespace {
// Fifteen floats of four bytes each, the size of one light's payload as writeLight puts it.
enum { kLightBytes = 60 };

// Appends the n floats in order through putF; an n of zero writes nothing, which the fog record
// relies on when its ramp count is 0.
void putFloats(std::vector<uint8_t> &b, const float *v, int n)
{
    for (int i = 0; i < n; i++)
        ksFastThing::putF(b, v[i]);
}

// A light's payload is fifteen floats: ambient rgb in 0-2, diffuse rgb in 3-5, spot direction in
// 6-8, spot cone in 9-10 and position xyzw in 11-14. readLight reads back the same layout.
void writeLight(ksFast *f, pfLight *lt)
{
    float v[16];
    pfGetLightColor(lt, PFLT_AMBIENT, &v[0], &v[1], &v[2]);
    pfGetLightColor(lt, PFLT_DIFFUSE, &v[3], &v[4], &v[5]);
    pfGetSpotLightDir(lt, &v[6], &v[7], &v[8]);
    pfGetSpotLightCone(lt, &v[9], &v[10]);
    pfGetLightPos(lt, &v[11], &v[12], &v[13], &v[14]);
    putFloats(f->out->s2, v, 15);
    // Each present light bumps the lights count, so this counts lights, not light records.
    f->contents[KSFAST_C_LIGHTS]++;
}

// Reads writeLight's fifteen-float layout into a new light in the shared arena. It creates nothing
// and returns null when the fifteen floats can't be read.
pfLight *readLight(ksFast *f)
{
    float v[15];
    if (!f->in->getFloats(v, 15))
        return nullptr;
    pfLight *lt = pfNewLight(ksGetSharedArena());
    pfLightColor(lt, PFLT_DIFFUSE, v[3], v[4], v[5]);
    pfLightColor(lt, PFLT_AMBIENT, v[0], v[1], v[2]);
    pfSpotLightDir(lt, v[6], v[7], v[8]);
    pfSpotLightCone(lt, v[9], v[10]);
    pfLightPos(lt, v[11], v[12], v[13], v[14]);
    return lt;
}

// The order of these colour tokens fixes the material layout: floats 2-4 hold ambient, 5-7
// diffuse, 8-10 emission and 11-13 specular, behind alpha in 0 and shininess in 1.
const int kMtlColors[4] = {PFMTL_AMBIENT, PFMTL_DIFFUSE, PFMTL_EMISSION, PFMTL_SPECULAR};
// Write loops over each list and Read indexes the same lists, so the order and counts (three
// formats, three repeats, four filters, two splines) define the texture record's layout.
const int kFormats[3] = {1, 2, 3840};
const int kRepeats[3] = {10242, 10243, 32882};
const int kFilters[4] = {2, 1, 9, 5};
const int kSplines[2] = {3, 2};
// The format token no toolkit texture knows: stored as -1, never asked.
const int kUnknownFormat = 3840;

// Optional callback that Read runs on each texture it builds, after the name is set; null means no
// call.
ksFastTexFunc texHook = nullptr;
} // namespace

// Only one hook is held, so a new one replaces the old, and null turns the call off.
void ksFastTexHook(ksFastTexFunc fn)
{
    texHook = fn;
}

ksFastTexFunc ksGetFastTexHook(void)
{
    return texHook;
}

// Slots: 0, 1 material; 3 texture environment; 4 fog; 5 light model;
// 6 lights; 7 colour table; 8 highlight.
int ksFastAttr::Write(ksFast *f, int slot, void *attr)
{
    std::vector<uint8_t> &b = f->out->s2;
    // Each listed slot writes one record and returns 0. Slots 0 and 1 both write a material
    // record. Slot 2 or any slot past 8 returns -1 and writes nothing.
    switch (slot) {
    case 0:
    case 1: {
        pfMaterial *mtl = static_cast<pfMaterial *>(attr);
        // Each case first writes its directory entry, so that Read's readDirSeekLoc finds a record
        // of the matching type, and then the payload into s2.
        writeDirSeekLoc(f, KSFAST_PFMATERIAL);
        f->contents[KSFAST_C_MATERIALS]++;
        // Material layout: side as an int, then alpha, shininess and four rgb colours (14 floats),
        // then the colour mode as an int. This matches Read's get32, getFloats(v, 14), get32.
        const int side = pfGetMtlSide(mtl);
        put32(b, static_cast<uint32_t>(side));
        putF(b, pfGetMtlAlpha(mtl));
        putF(b, pfGetMtlShininess(mtl));
        for (int token : kMtlColors) {
            float c[3];
            pfGetMtlColor(mtl, token, &c[0], &c[1], &c[2]);
            putFloats(b, c, 3);
        }
        // The colour mode is asked for the material's own side, so only that side's mode is
        // stored.
        put32(b, static_cast<uint32_t>(pfGetMtlColorMode(mtl, side)));
        return 0;
    }
    case 3: {
        pfTexEnv *te = static_cast<pfTexEnv *>(attr);
        writeDirSeekLoc(f, KSFAST_PFTEXENV);
        f->contents[KSFAST_C_TEXENVS]++;
        put32(b, static_cast<uint32_t>(pfGetTEnvComponent(te)));
        put32(b, static_cast<uint32_t>(pfGetTEnvMode(te)));
        float c[4];
        pfGetTEnvBlendColor(te, &c[0], &c[1], &c[2], &c[3]);
        putFloats(b, c, 4);
        return 0;
    }
    case 4: {
        pfFog *fog = static_cast<pfFog *>(attr);
        writeDirSeekLoc(f, KSFAST_PFFOG);
        f->contents[KSFAST_C_FOGS]++;
        float c[3], r[2], o[2], ranges[PF_FOG_MAX_RAMP], dens[PF_FOG_MAX_RAMP], bias = 0.0f;
        int k = 0;
        // Fog layout: type, seven floats (colour 3, range 2, offsets 2), ramp count k, k ranges, k
        // densities, then bias. Read takes the seven floats as one v[7] in this order.
        put32(b, static_cast<uint32_t>(pfGetFogType(fog)));
        pfGetFogColor(fog, &c[0], &c[1], &c[2]);
        pfGetFogRange(fog, &r[0], &r[1]);
        pfGetFogOffsets(fog, &o[0], &o[1]);
        pfGetFogRamp(fog, &k, ranges, dens, &bias);
        // Clamping keeps putFloats inside the ranges and dens arrays and keeps the written count
        // equal to the floats that follow. Read rejects any k outside this same range. For
        // example, a k of -1 writes a count of 0 and no ramp floats.
        k = std::max(0, std::min(k, static_cast<int>(PF_FOG_MAX_RAMP)));
        putFloats(b, c, 3);
        putFloats(b, r, 2);
        putFloats(b, o, 2);
        put32(b, static_cast<uint32_t>(k));
        putFloats(b, ranges, k);
        putFloats(b, dens, k);
        putF(b, bias);
        return 0;
    }
    case 5: {
        pfLightModel *lm = static_cast<pfLightModel *>(attr);
        // Light model layout: three attenuation floats, the local flag, the two-side flag, and
        // three ambient floats.
        writeDirSeekLoc(f, KSFAST_PFLIGHTMODEL);
        f->contents[KSFAST_C_LIGHTMODELS]++;
        float a[3], c[3];
        pfGetLModelAtten(lm, &a[0], &a[1], &a[2]);
        putFloats(b, a, 3);
        put32(b, static_cast<uint32_t>(pfGetLModelLocal(lm)));
        put32(b, static_cast<uint32_t>(pfGetLModelTwoSide(lm)));
        pfGetLModelAmbient(lm, &c[0], &c[1], &c[2]);
        putFloats(b, c, 3);
        return 0;
    }
    case 6: {
        // attr is an array of eight light pointers. Each slot writes a 1 or 0 presence flag,
        // followed by fifteen floats only when a light is there. Three lights make 8 ints plus 45
        // floats.
        pfLight **lights = static_cast<pfLight **>(attr);
        writeDirSeekLoc(f, KSFAST_PFLIGHTS);
        for (int i = 0; i < 8; i++) {
            put32(f->out->s2, lights[i] ? 1 : 0);
            if (lights[i])
                writeLight(f, lights[i]);
        }
        return 0;
    }
    case 7: {
        pfColortable *ct = static_cast<pfColortable *>(attr);
        writeDirSeekLoc(f, KSFAST_PFCOLORTABLE);
        f->contents[KSFAST_C_COLORTABLES]++;
        // A negative table size is written as 0, so the count matches the colours that follow.
        // Each colour takes four floats (16 bytes), which Read checks as c * 16.
        const int c = std::max(0, pfGetCtabSize(ct));
        put32(b, static_cast<uint32_t>(c));
        for (int i = 0; i < c; i++) {
            pfVec4 col(0.0f, 0.0f, 0.0f, 0.0f);
            pfGetCtabColor(ct, i, col);
            for (int k = 0; k < 4; k++)
                putF(b, col[k]);
        }
        return 0;
    }
    case 8: {
        pfHighlight *hl = static_cast<pfHighlight *>(attr);
        writeDirSeekLoc(f, KSFAST_PFHIGHLIGHT);
        f->contents[KSFAST_C_HIGHLIGHTS]++;
        float c[6];
        // Highlight layout: mode, colours 1 and 2 as six floats, then alpha. That is one int and
        // seven floats, matching Read's v[7].
        put32(b, static_cast<uint32_t>(pfGetHlightMode(hl)));
        pfGetHlightColor(hl, 1, &c[0], &c[1], &c[2]);
        pfGetHlightColor(hl, 2, &c[3], &c[4], &c[5]);
        putFloats(b, c, 6);
        putF(b, pfGetHlightAlpha(hl));
        return 0;
    }
    default:
        return -1;
    }
}

void *ksFastAttr::Read(ksFast *f, int type, void **lights)
{
    ksFastIn *in = f->in;
    ksFastCDir entry;
    // The label names the record in error messages. Any type not listed gets "HIGHLIGHT", but the
    // switch's default still fails.
    const char *what = type == KSFAST_PFMATERIAL    ? "MATERIAL"
                       : type == KSFAST_PFTEXENV     ? "TEXENV"
                       : type == KSFAST_PFFOG        ? "FOG"
                       : type == KSFAST_PFLIGHTMODEL ? "LIGHTMODEL"
                       : type == KSFAST_PFLIGHTS     ? "LIGHT"
                       : type == KSFAST_PFCOLORTABLE ? "COLORTABLE"
                                                     : "HIGHLIGHT";
    // A failed seek reports once and returns here, without reaching readFailure at the end.
    if (readDirSeekLoc(f, entry, static_cast<ksFastType>(type)) != 0) {
        f->printFileError((std::string("in ") + what).c_str(), -1);
        return nullptr;
    }
    void *arena = ksGetSharedArena();
    switch (type) {
    case KSFAST_PFMATERIAL: {
        int32_t side = 0, mode = 0;
        float v[14];
        // Every case reads all of its fields before it creates an object, so a short record
        // allocates nothing and breaks to the readFailure at the end.
        if (!in->get32(side) || !in->getFloats(v, 14) || !in->get32(mode))
            break;
        pfMaterial *mtl = pfNewMtl(arena);
        pfMtlSide(mtl, side);
        pfMtlAlpha(mtl, v[0]);
        pfMtlShininess(mtl, v[1]);
        for (int i = 0; i < 4; i++)
            pfMtlColor(mtl, kMtlColors[i], v[2 + i * 3], v[3 + i * 3], v[4 + i * 3]);
        pfMtlColorMode(mtl, side, mode);
        return mtl;
    }
    case KSFAST_PFTEXENV: {
        int32_t comp = 0, mode = 0;
        float c[4];
        if (!in->get32(comp) || !in->get32(mode) || !in->getFloats(c, 4))
            break;
        pfTexEnv *te = pfNewTEnv(arena);
        pfTEnvComponent(te, comp);
        pfTEnvMode(te, mode);
        pfTEnvBlendColor(te, c[0], c[1], c[2], c[3]);
        return te;
    }
    case KSFAST_PFFOG: {
        int32_t ftype = 0, k = 0;
        float v[7], ranges[PF_FOG_MAX_RAMP], dens[PF_FOG_MAX_RAMP], bias = 0.0f;
        // The short-circuit order matters: k is range-checked before getFloats uses it as a count,
        // so ranges and dens can't be overrun.
        if (!in->get32(ftype) || !in->getFloats(v, 7) || !in->get32(k) || k < 0 || k > PF_FOG_MAX_RAMP ||
            !in->getFloats(ranges, k) || !in->getFloats(dens, k) || !in->getF(bias))
            break;
        pfFog *fog = pfNewFog(arena);
        pfFogType(fog, ftype);
        pfFogColor(fog, v[0], v[1], v[2]);
        pfFogRange(fog, v[3], v[4]);
        pfFogOffsets(fog, v[5], v[6]);
        pfFogRamp(fog, k, ranges, dens, bias);
        return fog;
    }
    case KSFAST_PFLIGHTMODEL: {
        float a[3], c[3];
        int32_t local = 0, two = 0;
        if (!in->getFloats(a, 3) || !in->get32(local) || !in->get32(two) || !in->getFloats(c, 3))
            break;
        pfLightModel *lm = pfNewLModel(arena);
        pfLModelAtten(lm, a[0], a[1], a[2]);
        pfLModelLocal(lm, local);
        pfLModelTwoSide(lm, two);
        pfLModelAmbient(lm, c[0], c[1], c[2]);
        return lm;
    }
    // The caller supplies an array of eight. A flag of 1 reads a light into that slot, and any
    // other flag leaves the slot untouched. On success the same array is returned.
    case KSFAST_PFLIGHTS: {
        bool ok = true;
        for (int i = 0; ok && i < 8; i++) {
            int32_t flag = 0;
            ok = in->get32(flag);
            if (ok && flag == 1) {
                lights[i] = readLight(f);
                ok = lights[i] != nullptr;
            }
        }
        if (ok)
            return lights;
        // On failure every slot still non-null is deleted, and the break then also reports through
        // readFailure, so two messages are given.
        ksNotify(KS_NFY_WARN, 0, "Error reading LIGHTS");
        for (int i = 0; i < 8; i++)
            if (lights[i])
                pfDelete(lights[i]);
        break;
    }
    case KSFAST_PFCOLORTABLE: {
        int32_t c = 0;
        // c is rejected if negative. It is widened to size_t before the multiply, so a large c
        // can't overflow int. For example, c = 3 asks take for 48 bytes before the table is made.
        if (!in->get32(c) || c < 0 || !in->take(static_cast<size_t>(c) * 16))
            break;
        pfColortable *ct = pfNewCtab(c, arena);
        for (int i = 0; i < c; i++) {
            float v[4];
            in->getFloats(v, 4);
            pfCtabColor(ct, i, pfVec4(v[0], v[1], v[2], v[3]));
        }
        return ct;
    }
    case KSFAST_PFHIGHLIGHT: {
        int32_t mode = 0;
        float v[7];
        if (!in->get32(mode) || !in->getFloats(v, 7))
            break;
        pfHighlight *hl = pfNewHlight(arena);
        pfHlightMode(hl, static_cast<uint32_t>(mode));
        pfHlightColor(hl, 1, v[0], v[1], v[2]);
        pfHlightColor(hl, 2, v[3], v[4], v[5]);
        pfHlightAlpha(hl, v[6]);
        return hl;
    }
    default:
        break;
    }
    // Every case that breaks ends here and is reported under its label.
    f->readFailure(what);
    return nullptr;
}

// ------------------------------------------------------------ texture

uint64_t ksFastTexture::imageBytes(int comp, int s, int t, int r)
{
    // Each row of comp * s bytes is rounded up to a multiple of four, then multiplied by t and by
    // r when r > 1. For example, comp 3 and s 5 give 15, rounded to 16; with t 2 and r 0 that is
    // 32 bytes. The math is done in 64 bits.
    if (comp <= 0 || s <= 0 || t <= 0)
        return 0;
    const uint64_t row = (uint64_t(comp) * uint64_t(s) + 3) & ~uint64_t(3);
    return row * uint64_t(t) * uint64_t(r > 1 ? r : 1);
}

int ksFastTexture::Write(ksFast *f, pfTexture *tex)
{
    ksFastOut *o = f->out;
    std::vector<uint8_t> &b = o->s2;
    writeDirSeekLoc(f, KSFAST_PFTEXTURE);
    f->contents[KSFAST_C_TEXTURES]++;
    uint32_t *image = nullptr;
    int comp = 0, s = 0, t = 0, r = 0;
    pfGetTexImage(tex, &image, &comp, &s, &t, &r);
    // Record order: name; comp, s, t, r; formats; repeats; filters; detail flag; and, only with a
    // detail texture, five tile ints and two splines. Last comes the texel directory entry. Read
    // follows this order exactly.
    writeNodeName(f, pfGetTexName(tex));
    put32(b, static_cast<uint32_t>(comp));
    put32(b, static_cast<uint32_t>(s));
    put32(b, static_cast<uint32_t>(t));
    put32(b, static_cast<uint32_t>(r));
    for (int token : kFormats)
        put32(b, static_cast<uint32_t>(token == kUnknownFormat ? -1 : pfGetTexFormat(tex, token)));
    for (int token : kRepeats)
        put32(b, static_cast<uint32_t>(pfGetTexRepeat(tex, token)));
    for (int token : kFilters)
        put32(b, static_cast<uint32_t>(pfGetTexFilter(tex, token)));
    pfTexture *detail = pfGetTexDetailTex(tex);
    put32(b, detail ? 1 : 0);
    if (detail) {
        int tile[5] = {0, 0, 0, 0, 0};
        pfGetDetailTexTile(detail, &tile[0], &tile[1], &tile[2], &tile[3], &tile[4]);
        for (int v : tile)
            put32(b, static_cast<uint32_t>(v));
        // Each spline is four points (eight floats) plus a clamp, nine floats in all, matching
        // Read's spline[k][9].
        for (int which : kSplines) {
            pfVec2 pts[4];
            float clamp = 0.0f;
            for (pfVec2 &p : pts)
                p.set(0.0f, 0.0f);
            pfGetTexSpline(tex, which, pts, &clamp);
            for (const pfVec2 &p : pts) {
                putF(b, p[0]);
                putF(b, p[1]);
            }
            putF(b, clamp);
        }
    }
    // Without an image no texel bytes are copied, though the directory entry is still written.
    const uint64_t bytes = image ? imageBytes(comp, s, t, r) : 0;
    putDir(b, KSFAST_PFTEXTURE, static_cast<uint32_t>(o->s3.size()));
    // After putDir, s2Fix notes where the entry's final four bytes sit in s2. The location stored
    // there is an offset into s3, and Read accepts only locations at or past s2Size.
    o->s2Fix.push_back(b.size() - 4);
    const uint8_t *texels = reinterpret_cast<const uint8_t *>(image);
    // Texels go to s3, not s2, so the s2 record keeps a fixed size whatever the image.
    o->s3.insert(o->s3.end(), texels, texels + bytes);
    // The detail texture is written as its own texture record right after this one, and Read
    // recurses in the same order when the flag is 1. If that fails, this record is already written
    // when -1 is returned.
    if (detail && Write(f, detail) != 0) {
        ksNotify(KS_NFY_WARN, 0, "Error writing TEXTURE");
        return -1;
    }
    return 0;
}

pfTexture *ksFastTexture::Read(ksFast *f)
{
    ksFastIn *in = f->in;
    ksFastCDir entry;
    if (readDirSeekLoc(f, entry, KSFAST_PFTEXTURE) != 0) {
        f->printFileError("in Texture", -1);
        return nullptr;
    }
    std::string name;
    bool hasName = false;
    // A name failure returns null without calling readFailure.
    if (readNodeName(f, &name, &hasName) != 0)
        return nullptr;
    int32_t size[4], formats[3], repeats[3], filters[4], flag = 0, tile[5] = {0, 0, 0, 0, 0};
    float spline[2][9];
    bool ok = true;
    for (int i = 0; ok && i < 4; i++)
        ok = in->get32(size[i]);
    for (int i = 0; ok && i < 3; i++)
        ok = in->get32(formats[i]);
    for (int i = 0; ok && i < 3; i++)
        ok = in->get32(repeats[i]);
    for (int i = 0; ok && i < 4; i++)
        ok = in->get32(filters[i]);
    ok = ok && in->get32(flag);
    // Only a flag of exactly 1 reads the detail fields. Any other value reads none, and no detail
    // texture is read later.
    if (ok && flag == 1) {
        for (int i = 0; ok && i < 5; i++)
            ok = in->get32(tile[i]);
        ok = ok && in->getFloats(spline[0], 9) && in->getFloats(spline[1], 9);
    }
    ksFastCDir texels;
    // The texel entry must be a texture entry, or the record fails.
    ok = ok && in->getDir(texels) && texels.type == KSFAST_PFTEXTURE;
    // Texels must lie within [s2Size, end], the s3 part of the input.
    const uint64_t end = uint64_t(in->s2Size) + in->s3Size;
    // Sizes within what a texture can hold, so their product stays exact.
    for (int i = 1; ok && i < 4; i++)
        ok = size[i] >= 0 && size[i] <= (1 << 20);
    // Components are limited to 0..4 and sizes to 1 << 20. The largest row is then 4 * 2^20 + 3
    // bytes, under 2^23, and times 2^20 * 2^20 stays below 2^63, so the product is exact in 64
    // bits. bytes is worked out only when the checks pass.
    const uint64_t bytes = ok && size[0] <= 4 ? imageBytes(size[0], size[1], size[2], size[3]) : 0;
    // bytes is compared against end - location rather than location + bytes against end. location
    // is already known to be at most end, so the subtraction can't wrap.
    if (!ok || size[0] < 0 || size[0] > 4 || texels.location < in->s2Size || texels.location > end ||
        bytes > end - texels.location) {
        f->readFailure("TEXTURE");
        return nullptr;
    }
    uint32_t *image = nullptr;
    if (bytes) {
        // The image lives in the shared arena and goes to the texture through pfTexImage. It is
        // read at s2Base + location, since locations are counted from the start of s2.
        image = static_cast<uint32_t *>(pfMalloc(static_cast<size_t>(bytes), ksGetSharedArena()));
        memcpy(image, in->s2Base + texels.location, static_cast<size_t>(bytes));
    }
    pfTexture *detail = nullptr;
    // The detail texture follows this record. If it fails, the image copied above is freed before
    // returning.
    if (flag == 1) {
        detail = Read(f);
        if (!detail) {
            ksNotify(KS_NFY_WARN, 0, "Error reading TEXTURE");
            if (image)
                pfFree(image);
            return nullptr;
        }
    }
    pfTexture *tex = pfNewTex(ksGetSharedArena());
    pfTexImage(tex, image, size[0], size[1], size[2], size[3]);
    // Values the fresh texture has already stay unset, so a default the
    // toolkit resolves when it formats the texture stays a default.
    for (int i = 0; i < 3; i++)
        if (kFormats[i] != kUnknownFormat && pfGetTexFormat(tex, kFormats[i]) != formats[i])
            pfTexFormat(tex, kFormats[i], formats[i]);
    for (int i = 0; i < 3; i++)
        if (pfGetTexRepeat(tex, kRepeats[i]) != repeats[i])
            pfTexRepeat(tex, kRepeats[i], repeats[i]);
    for (int i = 0; i < 4; i++)
        if (pfGetTexFilter(tex, kFilters[i]) != filters[i])
            pfTexFilter(tex, kFilters[i], filters[i]);
    if (detail) {
        pfTexDetail(tex, -1, detail);
        pfDetailTexTile(detail, tile[0], tile[1], tile[2], tile[3], tile[4]);
        // Splines travel only with a detail texture.
        for (int k = 0; k < 2; k++) {
            pfVec2 pts[4];
            for (int i = 0; i < 4; i++)
                pts[i].set(spline[k][i * 2], spline[k][i * 2 + 1]);
            pfTexSpline(tex, kSplines[k], pts, spline[k][8]);
        }
    }
    if (hasName)
        pfTexName(tex, name.c_str());
    // The hook gets null for the name when the record had none.
    if (texHook)
        texHook(tex, hasName ? name.c_str() : nullptr);
    return tex;
}
