// Small models for the object tests, made in code and handed to data sets
// through the builder registry.
#ifndef KS_OBJTEST_H
#define KS_OBJTEST_H

#include "ksentities.h"
#include "kerntest.h"
#include "misctest.h"

#include <string>

namespace objtest {

using namespace misctest;

// A model's data set under a fresh name: `build` makes its tree.
inline ksDataSet *dataSetOf(const std::string &name, ksDataSetBuilder build)
{
    ksAddDataSetBuilder(name.c_str(), build);
    ksDataSet *ds = ksNewDataSet();
    ds->setName(name.c_str());
    return ds;
}

inline ksObject *objectOf(ksDataSet *ds, const char *name, int cs = KSOBJ_STATIC)
{
    ksObject *o = ksNewObj();
    o->setName(name);
    o->setDataSet(ds);
    o->setProp(KSOBJ_CS, cs);
    return o;
}

inline pfNode *N(void *p)
{
    return static_cast<pfNode *>(p);
}

// A geode of one unit triangle.
inline pfGeode *tri(const char *name = nullptr)
{
    return geode({tris(unitTri(), 1)}, name);
}

// Runs the deferred deletion through its seven passes.
inline void flushDeletes()
{
    for (int i = 0; i < 8; i++)
        _ksPfMiscDeletePass();
}

} // namespace objtest

#endif
