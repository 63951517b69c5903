// Shared pieces of the node tests: geometry (geomtest.h), the hand-off to the
// downstream buffer, cleaning as the application's frame does, and a way to
// read a node's own members through the flat functions' void* handles.
#ifndef PF_SCENETEST_H
#define PF_SCENETEST_H

#include "arenas.h"
#include "buffer.h"
#include "geomtest.h"
#include "node.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"
#include "procstate.h"

#include <cstdio>
#include <regex>
#include <string>

namespace pftest {

inline pfNode *N(void *node)
{
    return static_cast<pfNode *>(node);
}

inline int idOf(void *node)
{
    return N(node)->getId();
}

// What the application's frame does to a scene before handing it off.
inline void cleanForFrame(void *root)
{
    N(root)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
}

inline pfBuffer *downstream(void)
{
    return _pfDownstreamBuffer(0);
}

inline void handOff(void)
{
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    downstream()->pf_propagateUpdates(nullptr, 0);
}

template <class T = pfNode>
T *copyOf(void *node)
{
    return static_cast<T *>(downstream()->pf_getCopy(idOf(node)));
}

inline void sweepAll(void)
{
    for (int i = 0; i < _pfNumConsumers; i++)
        _pfConsumerFrames[i] = pfGetFrameCount() + 1;
    pfDBase();
    pfDBase();
}

// What a node prints, with addresses masked.
inline std::string printed(void *node, unsigned verbose = 0)
{
    FILE *f = tmpfile();
    N(node)->print(0, verbose, nullptr, f);
    std::string s;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    // Addresses are 12 hex digits here; masks and small values are fewer.
    return std::regex_replace(s, std::regex("0x[0-9a-f]{9,}"), "0xADDR");
}

} // namespace pftest

#endif
