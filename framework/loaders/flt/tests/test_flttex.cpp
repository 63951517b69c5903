// Textures with their attribute files, materials shared across files, and
// colours from either palette form, every index checked.
#include <gtest/gtest.h>

#include "flttest.h"
#include "imagetest.h"

#include "kslist.h"
#include "prlight.h"
#include "prtex.h"

using namespace flttest;

namespace {

// A loader state to work in: a small file loaded (its buffer is gone
// afterwards, so the palettes these tests use are their own).
void freshState(Files &f)
{
    // Loading a one-object file makes the loader state (mgst). The lines after it then clear the
    // palettes and the material and texture tables, so each test can put in its own.
    Writer b;
    b.object("x");
    f.put("state.flt", file(b));
    pfDelete(f.load("state.flt"));
    mgst->colors = mgst->materials = mgRec{nullptr, 0};
    memset(mgst->mtls, 0, sizeof mgst->mtls);
    memset(mgst->mtlRecs, 0, sizeof mgst->mtlRecs);
    // Slot 64 holds the default material, element 0 of mtlList. Undefined materials are expected
    // below to resolve to it.
    mgst->mtls[64] = static_cast<pfMaterial *>((*mgst->mtlList)[0]);
    // Cleared so that the single "outside the material table" warning checked later can print
    // again.
    mgst->mtlWarned = 0;
    memset(mgst->texs, 0, sizeof mgst->texs);
    // Emptied so that getNum counts only the texture records this test converts.
    mgst->texPal->reset();
}

TEST(FltTexAttr, FilterTable)
{
    pfTexture *tex = pfNewTex(nullptr);
    struct Case {
        const char *what;
        bool mipmaps;
        int prop1, prop2, type, value, want;
    } cases[] = {
        {"min 6 without mipmaps", false, -1, -1, 2, 6, 0x4000},
        {"min 2 with mipmaps", true, -1, -1, 2, 2, 0x8010},
        {"min 6 with mipmaps", true, -1, -1, 2, 6, 0x8010},
        {"min 3 with mipmaps", true, -1, -1, 2, 3, 0x1010},
        {"min with property 1", true, 0x4010, -1, 2, 6, 0x4010},
        {"mag bilinear", false, -1, -1, 1, 1, 0x4000},
        {"mag 4 sharpens", false, -1, -1, 1, 4, 0x20},
        {"mag colour 5", false, -1, -1, 5, 5, 0x240},
        {"mag alpha 6", false, -1, -1, 9, 6, 0x140},
        {"mag unknown", false, -1, -1, 1, 77, 0x4000},
        {"property 2 forces point", false, -1, 0x1000, 1, 1, 0x1000},
    };
    // Each case sets USEMIPMAPS (left unset when mipmaps is false) and properties 1 and 2. It then
    // converts one attribute and reads back the filter for that type. For example, minify values 2
    // and 6 with mipmaps give 0x8010 while 3 gives 0x1010, and property 1 at 0x4010 overrides the
    // table.
    for (const Case &c : cases) {
        pftest::ScopedEnv env("USEMIPMAPS", c.mipmaps ? "1" : nullptr);
        _ksDbProp(1, static_cast<float>(c.prop1));
        _ksDbProp(2, static_cast<float>(c.prop2));
        _mgConvTxtAttr(tex, c.type, c.value, "t");
        EXPECT_EQ(pfGetTexFilter(tex, c.type), c.want) << c.what;
    }
    // Both properties are put back to -1, the value a load starts with.
    _ksDbProp(1, -1);
    _ksDbProp(2, -1);
    // Type 0x2802 with value 1 gives repeat 0x2900 on that axis. Type 0x600 with value 6 gives
    // format 0x8058.
    _mgConvTxtAttr(tex, 0x2802, 1, "t");
    EXPECT_EQ(pfGetTexRepeat(tex, 0x2802), 0x2900);
    _mgConvTxtAttr(tex, 0x600, 6, "t");
    EXPECT_EQ(pfGetTexFormat(tex, 1), 0x8058);
    pfDelete(tex);
}

TEST(FltTexAttr, ShortFilesApplyFiveFieldsLongOnesAreBounded)
{
    Files f;
    // As during a load: the state made, properties 1 and 2 at -1.
    freshState(f);
    // A 128-byte file carries only the five leading fields. Larger ones also get the word at
    // offset 128 set to 6, and the format check after the load shows that word being applied.
    for (size_t size : {size_t(128), size_t(1536), size_t(1596)}) {
        fltw::Bytes b = fltw::attrFile(1, 0, 1, 1, 1, size);
        if (size > 132)
            plPutBE32(&b[128], 6);
        f.putBytes("a.attr", b);
        pfTexture *tex = pfNewTex(nullptr);
        const int before = pfGetTexFormat(tex, 1);
        _mgLoadTxtAttr(f.path("a.attr").c_str(), tex, "a");
        // The filter and repeat come from the five leading fields at every size.
        EXPECT_EQ(pfGetTexFilter(tex, 1), 0x1000) << size;
        EXPECT_EQ(pfGetTexRepeat(tex, 0x300), 0x2900) << size;
        EXPECT_EQ(pfGetTexFormat(tex, 1), size == 128 ? before : 0x8058) << size;
        pfDelete(tex);
    }
    // An unreadable path prints a single warning naming it.
    std::string out = loadtest::captureStdout([] { _mgLoadTxtAttr("/nonexistent/a.attr", pfNewTex(nullptr), "a"); });
    EXPECT_EQ(occurrences(out, warn("Can't read texture attributes: \"/nonexistent/a.attr\"")), 1) << out;
}

TEST(FltTex, LoadedOncePerNameAttrOptional)
{
    Files f;
    freshState(f);
    const std::string img = f.path("brick.rgb");
    imgtest::spill(img, imgtest::rgbFile({}, {200, 100, 50}));
    f.putBytes("brick.rgb.attr", fltw::attrFile(1, 0, 0, 0, 0));
    const std::string bare = f.path("bare.rgb");
    imgtest::spill(bare, imgtest::rgbFile({}, {1, 2, 3}));
    Writer w;
    // Four texture palette records at indices 3 to 6. The record for "short" is 90 bytes long, and
    // the conversion refuses it.
    w.texture(img, 3).texture(bare, 4, 96).texture(f.path("none.rgb"), 5).texture("short", 6, 90);
    std::vector<uint8_t *> recs;
    // Steps through the buffer by each record's big-endian length at bytes 2 and 3.
    for (size_t at = 0; at < w.buf.size(); at += plGetBE16(&w.buf[at + 2]))
        recs.push_back(&w.buf[at]);
    std::string out = loadtest::captureStdout([&] {
        for (uint8_t *r : recs)
            _mgConvTxtRef(nullptr, mgRecAt(r));
    });
    // Three of the four records enter the palette; the 90-byte one is ignored.
    EXPECT_EQ(mgst->texPal->getNum(), 3);
    EXPECT_EQ(occurrences(out, "is too short: ignored"), 1) << out;
    // Converting index 3 twice loads its image only once.
    const int loads = _mgGetTexLoads();
    EXPECT_EQ(_mgConvTxt(3), 0);
    EXPECT_EQ(_mgConvTxt(3), 0);
    EXPECT_EQ(_mgGetTexLoads(), loads + 1);
    ASSERT_NE(mgst->texs[3], nullptr);
    EXPECT_EQ(mgst->nTexs, 1);
    // No attribute file: the texture is used all the same, with a warning.
    out = loadtest::captureStdout([&] { EXPECT_EQ(_mgConvTxt(4), 0); });
    EXPECT_EQ(occurrences(out, warn("Can't read texture attribute: \"" + bare + ".attr\"")), 1) << out;
    EXPECT_NE(mgst->texs[4], nullptr);
    // A missing image fails once and marks its record.
    loadtest::captureStdout([&] { EXPECT_EQ(_mgConvTxt(5), -1); });
    // The failed record gets -1 stored at byte offset 204, so the second call fails without
    // loading again. The final load count confirms this.
    EXPECT_EQ(static_cast<int32_t>(plGetBE32(recs[2] + 204)), -1);
    EXPECT_EQ(_mgConvTxt(5), -1);
    // Indices outside the table (4096 and -2) fail.
    EXPECT_EQ(_mgConvTxt(4096), -1);
    EXPECT_EQ(_mgConvTxt(-2), -1);
    // The next file's record of the same image reuses the texture.
    pfTexture *first = mgst->texs[3];
    // Clearing the table stands for starting the next file. Index 3 converts again without a new
    // load, giving the same pfTexture.
    memset(mgst->texs, 0, sizeof mgst->texs);
    EXPECT_EQ(_mgConvTxt(3), 0);
    EXPECT_EQ(mgst->texs[3], first);
    EXPECT_EQ(_mgGetTexLoads(), loads + 3); // brick, bare and the missing one
}

TEST(FltMaterials, SharedByLightingDefaultsOutsideTheTable)
{
    Files f;
    freshState(f);
    fltw::Writer::Mtl a, b, c;
    b.dif[0] = 0.1f; // differs only in diffuse
    c.specular[0] = 0.9f;
    Writer w;
    w.materialPalette({a, b, c});
    mgst->materials = mgRecAt(w.buf.data());
    mgst->materials.len = static_cast<uint32_t>(w.buf.size()); // 11780 bytes: past 16 bits
    const int before = mgst->mtlList->getNum();
    // a and b differ only in diffuse, yet end up sharing one pfMaterial. c's specular value makes
    // a new material.
    for (int i : {0, 1, 2})
        EXPECT_EQ(_mgConvMaterial(i), 0);
    EXPECT_EQ(mgst->mtls[0], mgst->mtls[1]);
    EXPECT_NE(mgst->mtls[0], mgst->mtls[2]);
    // Black specular and emission, shininess 0, alpha 1: the default
    // material's values.
    EXPECT_EQ(mgst->mtls[0], (*mgst->mtlList)[0]);
    // Only c's material is added to mtlList.
    EXPECT_EQ(mgst->mtlList->getNum(), before + 1);
    float r, g, bl;
    pfGetMtlColor(mgst->mtls[2], PFMTL_SPECULAR, &r, &g, &bl);
    EXPECT_FLOAT_EQ(r, 0.9f);
    EXPECT_EQ(pfGetMtlColorMode(mgst->mtls[2], 1028), PFMTL_CMODE_AD);
    std::string out = loadtest::captureStdout([] {
        // Indices 64 and 200 both return 0, and only one warning prints for the two.
        EXPECT_EQ(_mgConvMaterial(64), 0);
        EXPECT_EQ(_mgConvMaterial(200), 0);
    });
    EXPECT_EQ(occurrences(out, "outside the material table"), 1) << out;

    // Per-material records, without a palette.
    freshState(f);
    fltw::Writer::Mtl m;
    m.specular[1] = 0.5f;
    m.shininess = 40;
    Writer p;
    p.material(5, m);
    _mgConvMaterialRec(mgRecAt(p.buf.data()));
    EXPECT_EQ(_mgConvMaterial(5), 0);
    ASSERT_NE(mgst->mtls[5], nullptr);
    EXPECT_FLOAT_EQ(pfGetMtlShininess(mgst->mtls[5]), 40.0f);
    // Index 6 has no record, so it gets the default material in mtls[64] and a warning.
    out = loadtest::captureStdout([] { EXPECT_EQ(_mgConvMaterial(6), 0); });
    EXPECT_EQ(mgst->mtls[6], mgst->mtls[64]);
    EXPECT_EQ(occurrences(out, "Material 6 is not defined"), 1) << out;
}

TEST(FltColors, BothPaletteFormsAndBounds)
{
    Files f;
    freshState(f);
    float c[4];
    // A negative index is refused.
    EXPECT_EQ(_mgConvColor(c, -1), -1);
    // No palette: white.
    EXPECT_EQ(_mgConvColor(c, 130), 0);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    // Two palette lengths are tried: 2180 bytes for 512 words and 4228 bytes for 1024 words. For
    // an index, index/128 picks the entry and index%128 scales it. For example, 130 is entry 1 at
    // intensity 2, so each colour channel becomes value*2/128/255 while alpha is left unscaled.
    for (size_t len : {size_t(2180), size_t(4228)}) {
        Writer w;
        std::vector<uint32_t> words(len == 2180 ? 512 : 1024, 0);
        words[1] = 0x80402010u; // A, B, G, R
        words.back() = 0xff0000ffu;
        w.colors(words, len);
        mgst->colors = mgRecAt(w.buf.data());
        EXPECT_EQ(_mgConvColor(c, 4152), 0);
        EXPECT_FLOAT_EQ(c[0] * c[1] * c[2] * c[3], 1.0f);
        EXPECT_EQ(_mgConvColor(c, 130), 0);
        EXPECT_FLOAT_EQ(c[0], 0x10 * (2 / 128.0f) / 255.0f);
        EXPECT_FLOAT_EQ(c[1], 0x20 * (2 / 128.0f) / 255.0f);
        EXPECT_FLOAT_EQ(c[2], 0x40 * (2 / 128.0f) / 255.0f);
        EXPECT_FLOAT_EQ(c[3], 0x80 / 255.0f);
        // The last entry at full intensity: for 512 words this is 511*128+127 = 65535. The entry's
        // red 0xff scaled by 127/128 gives c[0] = 127/128.
        const int last = static_cast<int>(words.size() - 1) * 128 + 127;
        EXPECT_EQ(_mgConvColor(c, last), 0);
        EXPECT_FLOAT_EQ(c[0], 127 / 128.0f);
        // Past the palette: white, nothing read outside it.
        EXPECT_EQ(_mgConvColor(c, last + 1 < 4096 ? last + 1 : 4095 + 200), 0);
    }
    Writer w;
    // In the 16-bit form, index 128+64 is entry 1 (255, 128, 0) at half intensity, giving red 0.5
    // and green 128*0.5/255.
    w.colorsInt16({0, 0, 0, 255, 128, 0}, {10, 20, 30});
    mgst->colors = mgRecAt(w.buf.data());
    EXPECT_EQ(_mgConvColor(c, 128 + 64), 0);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[1], 128 * 0.5f / 255.0f);
    // Index 4096 reads the second list, whose third value gives blue 30/255.
    EXPECT_EQ(_mgConvColor(c, 4096), 0);
    EXPECT_FLOAT_EQ(c[2], 30 / 255.0f);
    EXPECT_EQ(_mgConvColor(c, 4096 + 5000), 0); // far past the record
    EXPECT_FLOAT_EQ(c[0], 1.0f);

    // Scaled by a material: (c*A + c*D) / 2, alpha times the entry's.
    fltw::Writer::Mtl m;
    m.alpha = 0.5f;
    Writer mp;
    mp.materialPalette({m});
    mgst->materials = mgRec{mp.buf.data(), static_cast<uint32_t>(mp.buf.size())};
    float s[4] = {1, 1, 1, 1};
    // Starting from all ones, material 0 gives red 0.5 and takes alpha 0.5 from the entry.
    _mgScaleColor(s, 0);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[3], 0.5f);
    // Index 70 is past the single palette entry, and red stays at 0.5.
    _mgScaleColor(s, 70);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
}

} // namespace
