// The reader against files another program wrote: OpenSceneGraph's
// osgconv converts a small scene written here to OpenFlight. (Its writer
// cannot write a proxy node; external files come from our own fixtures.)
#include <gtest/gtest.h>

#include "flt_fuzz.h"
#include "fltgeomtest.h"

#include "filepath.h"
#include "imagemagick.h"
#include "prlight.h"
#include "prtex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace flttest;

namespace {

// The scene is a root group over four nodes: a transform moving its child by (5, 6, 7), an LOD
// with the user centre (1, 2, 3) and ranges 0 to 100 and 100 to 1000, a two-frame sequence, and a
// switch whose first child is on.
const char *const kScene = R"OSGT(#Ascii Scene
#Version 161
#Generator OpenSceneGraph 3.6.5

osg::Group {
  UniqueID 1
  Name "top"
  Children 4 {
    osg::MatrixTransform {
      UniqueID 2
      Name "moved"
      Children 1 {
        osg::Group {
          UniqueID 3
          Name "inner"
        }
      }
      Matrix {
        1 0 0 0
        0 1 0 0
        0 0 1 0
        5 6 7 1
      }
    }
    osg::LOD {
      UniqueID 4
      Name "lod"
      Children 2 {
        osg::Group {
          UniqueID 5
          Name "hi"
        }
        osg::Group {
          UniqueID 6
          Name "lo"
        }
      }
      CenterMode USER_DEFINED_CENTER
      UserCenter 1 2 3 50
      RangeList 2 {
        0 100
        100 1000
      }
    }
    osg::Sequence {
      UniqueID 7
      Name "seq"
      Children 2 {
        osg::Group {
          UniqueID 8
          Name "f1"
        }
        osg::Group {
          UniqueID 9
          Name "f2"
        }
      }
      TimeList 2 {
        0.5
        0.5
      }
    }
    osg::Switch {
      UniqueID 10
      Name "sw"
      Children 2 {
        osg::Group {
          UniqueID 11
          Name "on"
        }
        osg::Group {
          UniqueID 12
          Name "off"
        }
      }
      ValueList 2 {
        TRUE
        FALSE
      }
    }
  }
}
)OSGT";

TEST(FltInterop, OsgconvFile)
{
    // command -v exits non-zero when osgconv is not on the PATH, and the test is then skipped
    // rather than failed.
    if (system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian openscenegraph) is not installed";
    // The scene file is written in its own statement, with the stream closing at its end, so the
    // file is complete before osgconv runs.
    Files f;
    { std::ofstream(f.path("in.osgt")) << kScene; }
    // OSG_OPTIMIZER=OFF keeps osgconv's optimizer from reshaping the graph before writing. Its
    // output is discarded and only the exit status is checked.
    const std::string cmd = "cd '" + f.dir().path() + "' && OSG_OPTIMIZER=OFF osgconv in.osgt out.flt >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string out;
    // out receives the loader's messages, which are printed with any failing check.
    pfNode *r = f.load("out.flt", &out);
    ASSERT_NE(r, nullptr) << out;
    // The transform's matrix rides on its child group's record. The
    // switch's one mask selects "on": one child per mask.
    EXPECT_EQ(describe(r), "pfGroup\n"
                           "  pfSCS inner\n"
                           "  pfLOD lod\n    pfGroup\n      pfGroup hi\n"
                           "  pfLOD lod\n    pfGroup\n      pfGroup lo\n"
                           "  pfSequence seq\n    pfGroup f1\n    pfGroup f2\n"
                           "  pfSwitch sw\n    pfGroup on\n") << out;
    // Child 0 is the pfSCS, and its translation sits in row 3 of the matrix, as in the last row of
    // the scene's Matrix.
    pfMatrix m;
    pfGetSCSMat(static_cast<pfSCS *>(child(r, 0)), m);
    EXPECT_FLOAT_EQ(m.mat[3][0], 5);
    EXPECT_FLOAT_EQ(m.mat[3][1], 6);
    EXPECT_FLOAT_EQ(m.mat[3][2], 7);
    // The two-range LOD comes back as two pfLOD nodes, both named lod. The first holds 0 to 100
    // over hi and the second 100 to 1000 over lo, and both keep the centre (1, 2, 3).
    const float ranges[2][2] = {{0, 100}, {100, 1000}};
    for (int i = 0; i < 2; i++) {
        auto *lod = static_cast<pfLOD *>(child(r, 1 + i));
        EXPECT_FLOAT_EQ(pfGetLODRange(lod, 0), ranges[i][0]) << i;
        EXPECT_FLOAT_EQ(pfGetLODRange(lod, 1), ranges[i][1]) << i;
        pfVec3 c;
        pfGetLODCenter(lod, c);
        EXPECT_FLOAT_EQ(c[0], 1);
        EXPECT_FLOAT_EQ(c[1], 2);
        EXPECT_FLOAT_EQ(c[2], 3);
    }
    // Frame 0's time reads back as 0.033, not the 0.5 given in the scene's TimeList.
    EXPECT_FLOAT_EQ(static_cast<float>(pfGetSeqTime(static_cast<pfSequence *>(child(r, 3)), 0)), 0.033f);
    pfDelete(r);
}

// The record writer against an independent reader: every OpenFlight
// seed of the fuzz corpus converts with osgconv.
TEST(FltInterop, FixturesLoadInOsgconv)
{
    if (system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian openscenegraph) is not installed";
    Files f;
    int n = 0;
    for (auto &s : fltFuzzSeeds()) {
        // Only seeds whose first byte is 0 are written out, with that byte dropped before the
        // bytes go to s.flt.
        if (s.second[0] != 0)
            continue; // heap copies and attribute files
        fltw::Bytes b(s.second.begin() + 1, s.second.end());
        f.putBytes("s.flt", b);
        // -O noUnitsConversion is passed to osgconv's OpenFlight reader. Every seed overwrites
        // s.flt and out.osgt in the same folder.
        const std::string cmd = "cd '" + f.dir().path() +
                                "' && osgconv -O noUnitsConversion s.flt out.osgt >/dev/null 2>&1";
        // EXPECT rather than ASSERT, so every seed is tried and each failure names its seed.
        EXPECT_EQ(system(cmd.c_str()), 0) << s.first;
        n++;
    }
    // At least 3 seeds must have been converted, so a run that finds almost none of them fails.
    EXPECT_GE(n, 3);
}

// A 4 x 4 grid of quads as 32 triangles at z = 0, the lower half in a
// plain material and the upper half textured, converted by osgconv from
// OBJ: every triangle comes back once, wound as it was, with its material
// and texture.
TEST(FltInterop, OsgconvGridWithMaterialsAndTexture)
{
    if (system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian openscenegraph) is not installed";
    if (!pftest::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    Files f;
    std::ostringstream obj;
    obj << "mtllib grid.mtl\n";
    // Writes 25 positions and texture coordinates that share the 1-based index j * 5 + i + 1, so
    // each face corner uses the same number for v and vt.
    for (int j = 0; j <= 4; j++)
        for (int i = 0; i <= 4; i++)
            obj << "v " << i << " " << j << " 0\nvt " << i / 4.0 << " " << j / 4.0 << "\n";
    typedef std::array<std::array<float, 3>, 3> Tri;
    std::vector<Tri> plain, tex;
    for (int j = 0; j < 4; j++) {
        // Rows 0 and 1 use plain and rows 2 and 3 use tex, giving 16 triangles each.
        obj << "usemtl " << (j < 2 ? "plain" : "tex") << "\n";
        for (int i = 0; i < 4; i++) {
            // For cell (i, j), a is lower left, b lower right, c upper right and d upper left.
            // With i = j = 0 that is 1, 2, 7, 6, and (a, b, c) and (a, c, d) are counter-clockwise
            // seen from +z.
            const int a = j * 5 + i + 1, b = a + 1, c = a + 6, d = a + 5;
            for (const std::array<int, 3> &t : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
                obj << "f";
                Tri tri;
                for (int k = 0; k < 3; k++) {
                    obj << " " << t[k] << "/" << t[k];
                    // Converts an index back to a position: t = 7 gives x = 6 % 5 = 1 and y = 6 /
                    // 5 = 1.
                    tri[k] = {static_cast<float>((t[k] - 1) % 5), static_cast<float>((t[k] - 1) / 5), 0};
                }
                obj << "\n";
                (j < 2 ? plain : tex).push_back(tri);
            }
        }
    }
    { std::ofstream(f.path("grid.obj")) << obj.str(); }
    {
        // plain has no texture and d 0.75. tex takes sky.rgb as its diffuse map, which the next
        // step creates.
        std::ofstream(f.path("grid.mtl")) << "newmtl plain\nKa 0.2 0.3 0.4\nKd 0.6 0.5 0.4\nKs 0.1 0.2 0.3\nNs 50\nd 0.75\n"
                                             "newmtl tex\nKa 0.5 0.5 0.5\nKd 0.5 0.5 0.5\nKs 0 0 0\nNs 10\nd 1\n"
                                             "map_Kd sky.rgb\n";
    }
    // Writes an 8 x 8 uncompressed red image in the format pftest::rgbCoder names.
    pftest::convert("-size 8x8 xc:red -compress none " + pftest::rgbCoder() + ":'" + f.path("sky.rgb") + "'");
    // -O noRotation leaves the OBJ coordinates unrotated, so the grid stays in z = 0, as the
    // bounds check below expects.
    const std::string cmd =
        "cd '" + f.dir().path() + "' && osgconv -O noRotation grid.obj grid.flt >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);

    // Puts the temporary folder ahead of the current search path so sky.rgb can be found during
    // the load. The saved path is restored right after the load, before any assertion can return.
    const std::string saved = pfGetFilePath() ? pfGetFilePath() : "";
    pfFilePath((f.dir().path() + (saved.empty() ? "" : ":" + saved)).c_str());
    std::string out;
    pfNode *r = f.load("grid.flt", &out);
    pfFilePath(saved.c_str());
    ASSERT_NE(r, nullptr) << out;

    // Decode every strip; sort its triangles by what their geostate says.
    std::vector<Tri> gotPlain, gotTex;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    int total = 0;
    for (pfGeoSet *g : gsetsOf(r)) {
        const int type = pfGetGSetPrimType(g);
        // Only triangle strips are decoded, so any other primitive type fails here.
        ASSERT_TRUE(type == PFGS_TRISTRIPS || type == PFGS_FLAT_TRISTRIPS) << type;
        pfGeoState *gs = pfGetGSetGState(g);
        const bool textured = pfGetGStateMode(gs, PFSTATE_ENTEXTURE) == 1;
        float *c = attr(g, PFGS_COORD3);
        const int *len = pfGetGSetPrimLengths(g);
        int base = 0;
        for (int s = 0; s < pfGetGSetNumPrims(g); s++) {
            for (int k = 0; k + 2 < len[s]; k++) {
                // Within a strip, an odd k swaps the first two indices, as GL does: k = 1 gives
                // base + 2, base + 1, base + 3.
                const int v[3] = {base + k + (k % 2), base + k + 1 - (k % 2), base + k + 2};
                Tri t;
                for (int m = 0; m < 3; m++)
                    for (int a = 0; a < 3; a++) {
                        t[m][a] = c[3 * v[m] + a];
                        lo[a] = std::fmin(lo[a], t[m][a]);
                        hi[a] = std::fmax(hi[a], t[m][a]);
                    }
                (textured ? gotTex : gotPlain).push_back(t);
                total++;
            }
            // Strips lie one after another in the coordinate array, so each one starts at the sum
            // of the earlier lengths.
            base += len[s];
        }
        if (textured) {
            auto *t = static_cast<pfTexture *>(pfGetGStateAttr(gs, PFSTATE_TEXTURE));
            ASSERT_NE(t, nullptr);
            uint32_t *img;
            int comp, sx, sy, sz;
            pfGetTexImage(t, &img, &comp, &sx, &sy, &sz);
            EXPECT_EQ(sx, 8);
            EXPECT_EQ(sy, 8);
            // Textured geosets must carry per-vertex texture coordinates, and their image must be
            // the 8 x 8 one written above.
            EXPECT_EQ(pfGetGSetAttrBind(g, PFGS_TEXCOORD2), PFGS_PER_VERTEX);
        } else {
            EXPECT_EQ(pfGetGSetAttrBind(g, PFGS_TEXCOORD2), PFGS_OFF);
            float *col = attr(g, PFGS_COLOR4);
            // osgconv's white is the full-intensity index, 127/128.
            const float want[3] = {0.4f, 0.4f, 0.4f};
            // The tolerance 0.4 / 128 + 1e-4 admits 0.4 scaled by 127/128, which is 0.396875.
            for (int a = 0; a < 3; a++)
                EXPECT_NEAR(col[a], want[a], 0.4 / 128 + 1e-4) << a;
            auto *m = static_cast<pfMaterial *>(pfGetGStateAttr(gs, PFSTATE_FRONTMTL));
            ASSERT_NE(m, nullptr);
            float ks[3];
            pfGetMtlColor(m, PFMTL_SPECULAR, &ks[0], &ks[1], &ks[2]);
            EXPECT_NEAR(ks[0], 0.1f, 1e-3);
            EXPECT_NEAR(ks[2], 0.3f, 1e-3);
            // The expected shininess is the OBJ Ns times 0.128, so 50 gives 6.4, and the alpha is
            // the material's d.
            EXPECT_NEAR(pfGetMtlShininess(m), 50 * 0.128f, 1e-3);
            EXPECT_NEAR(pfGetMtlAlpha(m), 0.75f, 1e-3);
        }
    }
    // 4 x 4 cells of two triangles each make 32, spanning (0, 0, 0) to (4, 4, 0).
    EXPECT_EQ(total, 32) << out;
    EXPECT_EQ(std::vector<float>(lo, lo + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(hi, hi + 3), (std::vector<float>{4, 4, 0}));
    // Each OBJ triangle once, in its own winding (any rotation of it).
    auto same = [](const Tri &a, const Tri &b) {
        // Two triangles match when some rotation of one equals the other within 1e-5 per
        // coordinate, so a reversed winding never matches.
        for (int rot = 0; rot < 3; rot++) {
            bool eq = true;
            for (int m = 0; m < 3 && eq; m++)
                for (int k = 0; k < 3 && eq; k++)
                    eq = std::fabs(a[m][k] - b[(m + rot) % 3][k]) <= 1e-5f;
            if (eq)
                return true;
        }
        return false;
    };
    // Each OBJ triangle must appear exactly once among the triangles with its texture state, so a
    // lost, doubled or misfiled triangle fails.
    for (const auto &set : {std::make_pair(&plain, &gotPlain), std::make_pair(&tex, &gotTex)})
        for (const Tri &t : *set.first)
            EXPECT_EQ(std::count_if(set.second->begin(), set.second->end(), [&](const Tri &g) { return same(t, g); }), 1)
                << t[0][0] << "," << t[0][1] << " " << t[1][0] << "," << t[1][1] << " " << t[2][0] << "," << t[2][1];
    pfDelete(r);
}

} // namespace
