// The reader against files another program wrote: OpenSceneGraph's
// osgconv converts a small scene written here to OpenFlight. (Its writer
// cannot write a proxy node; external files come from our own fixtures.)
#include <gtest/gtest.h>

#include "flt_fuzz.h"
#include "flttest.h"

#include <cstdlib>
#include <fstream>

using namespace flttest;

namespace {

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
    if (system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian openscenegraph) is not installed";
    Files f;
    { std::ofstream(f.path("in.osgt")) << kScene; }
    const std::string cmd = "cd '" + f.dir().path() + "' && OSG_OPTIMIZER=OFF osgconv in.osgt out.flt >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string out;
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
    pfMatrix m;
    pfGetSCSMat(static_cast<pfSCS *>(child(r, 0)), m);
    EXPECT_FLOAT_EQ(m.mat[3][0], 5);
    EXPECT_FLOAT_EQ(m.mat[3][1], 6);
    EXPECT_FLOAT_EQ(m.mat[3][2], 7);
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
        if (s.second[0] != 0)
            continue; // heap copies and attribute files
        fltw::Bytes b(s.second.begin() + 1, s.second.end());
        f.putBytes("s.flt", b);
        const std::string cmd = "cd '" + f.dir().path() +
                                "' && osgconv -O noUnitsConversion s.flt out.osgt >/dev/null 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0) << s.first;
        n++;
    }
    EXPECT_GE(n, 3);
}

} // namespace
