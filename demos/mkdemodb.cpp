// Writes the demo OpenFlight database into a folder (testing/demodb.h),
// loads it with the framework's reader and writes a fast file beside it.
#include "demodb.h"
#include "fast.h"
#include "flight.h"

#include "filepath.h"
#include "kskernel.h"
#include "pfpipeline.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    // A folder named like an option is far more likely a mistyped option.
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: mkdemodb DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string error;
    if (!demodb::write(dir, &error)) {
        fprintf(stderr, "mkdemodb: %s\n", error.c_str());
        return 1;
    }
    printf("mkdemodb: wrote %s/demo.flt\n", dir.c_str());

    ksInitSys();
    ksNotifyLevel(KS_NFY_WARN);
    pfMultiprocess(PFMP_APPCULLDRAW);
    if (pfConfig() != 1) {
        fprintf(stderr, "mkdemodb: the toolkit did not start\n");
        return 1;
    }
    // The tile's file and the textures are found beside the database.
    pfFilePath(dir.c_str());
    const std::string flt = dir + "/demo.flt", fst = dir + "/demo.fst";
    pfNode *root = _ksLoadFlt(flt.c_str(), nullptr);
    if (!root) {
        fprintf(stderr, "mkdemodb: %s could not be read back\n", flt.c_str());
        return 1;
    }
    const int err = ksWriteFast(root, fst.c_str());
    if (err != 0) {
        fprintf(stderr, "mkdemodb: cannot write %s (error %d)\n", fst.c_str(), err);
        return 1;
    }
    printf("mkdemodb: wrote %s\n", fst.c_str());
    return 0;
}
