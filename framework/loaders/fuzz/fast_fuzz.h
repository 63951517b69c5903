// A fast file under arbitrary bytes: the bytes become a file that
// ksLoadFast maps and reads; a tree it answers is walked and deleted.
// Used by the libFuzzer harness and by the tests that replay the corpus.
#ifndef KS_FAST_FUZZ_H
#define KS_FAST_FUZZ_H

#include "fast.h"
#include "geode.h"
#include "group.h"
#include "arenas.h"
#include "ksbase.h"
#include "kskernel.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"
#include "prtex.h"
#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Touches every geoset's lists as far as its bindings draw.
inline int fastFuzzWalk(pfNode *n)
{
    int sum = 0;
    if (pfIsOfType(n, pfGetGroupClassType()))
        for (int i = 0; i < pfGetNumChildren(static_cast<pfGroup *>(n)); i++)
            sum += fastFuzzWalk(pfGetChild(static_cast<pfGroup *>(n), i));
    if (pfIsOfType(n, pfGetGeodeClassType()))
        for (int i = 0; i < pfGetNumGSets(static_cast<pfGeode *>(n)); i++) {
            pfGeoSet *g = pfGetGSet(static_cast<pfGeode *>(n), i);
            int lo = 0, hi = 0;
            for (int a = 0; a < 4; a++)
                sum += pfGetGSetAttrRange(g, a, &lo, &hi);
        }
    return sum;
}

// The harness's program: the framework started and the toolkit configured
// in one process; what the toolkit sets up at first use (the graphics
// description among it) is set up here, once.
inline void fastFuzzStart()
{
    ksInitSys();
    ksNotifyLevel(KS_NFY_FATAL);
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfMultipipe(1);
    pfConfig();
    pfTexture *tex = pfNewTex(pfGetSharedArena());
    pfTexFormat(tex, 1, pfGetTexFormat(tex, 1));
    pfDelete(tex);
}

inline int fastFuzzOne(const uint8_t *data, size_t size)
{
    const char *tmp = getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fast_fuzz." + std::to_string(getpid()) + ".fst";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    pfNode *root = ksLoadFast(path.c_str());
    unlink(path.c_str());
    if (!root)
        return 0;
    fastFuzzWalk(root);
    pfDelete(root);
    return 1;
}

#endif
