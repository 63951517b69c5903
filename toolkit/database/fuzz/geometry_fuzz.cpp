// libFuzzer harness: triangle soups and polygons through triangulation,
// the geometry builder and the mesher.
#include "geometry_fuzz.h"

#include "arenas.h"
#include "notify.h"
#include "pr.h"

#include <cstdlib>

namespace {
void quiet(pfNotifyData *) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    pfNotifyHandler(quiet);
    pfInitArenas();
    prInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!pfdFuzzGeometry(data, size))
        abort();
    return 0;
}
