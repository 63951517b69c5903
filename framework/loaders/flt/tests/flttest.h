// Helpers of the OpenFlight reader's tests: files written by the test's
// own record writer into a folder of the test, loaded with the messages
// captured. Sources include <gtest/gtest.h> before this header.
#ifndef KS_FLTTEST_H
#define KS_FLTTEST_H

#include "loadtest.h"

#include "fltint.h"
#include "fltwrite.h"
#include "pftest.h"

#include "pfscene.h"

#include <string>
#include <vector>

namespace flttest {

using fltw::Writer;
using kerntest::occurrences;
using kerntest::warn;

// A framework program's start, with the toolkit configured in one
// process so that nodes can be made.
inline void startReader()
{
    loadtest::startLoaders();
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfConfig();
}

// A folder of files for one test; loads print info lines.
class Files {
public:
    Files() : level_(KS_NFY_INFO) {}
    std::string path(const std::string &name) const { return dir_.path() + "/" + name; }
    std::string put(const std::string &name, const Writer &w) const
    {
        w.save(path(name));
        return path(name);
    }
    std::string putBytes(const std::string &name, const std::vector<uint8_t> &b) const
    {
        Writer w;
        w.buf = b;
        return put(name, w);
    }
    // Loads a file of the folder; `out` receives what it printed.
    pfNode *load(const std::string &name, std::string *out = nullptr, ksDataSet *ds = nullptr) const
    {
        pfNode *root = nullptr;
        const std::string p = name[0] == '/' ? name : path(name);
        std::string o = loadtest::captureStdout([&] { root = _ksLoadFlt(p.c_str(), ds); });
        if (out)
            *out = o;
        return root;
    }
    const pftest::TempDir &dir() const { return dir_; }

private:
    pftest::TempDir dir_;
    kerntest::NotifyLevel level_;
};

// A header and a push, then `body`, then the closing pop.
inline Writer file(const Writer &body, int units = 0, int mult = 1, int projection = 0)
{
    Writer w;
    w.header(1610, units, mult, projection).push().add(body.buf).pop();
    return w;
}

// The smallest whole file: a group holding an object with one face.
inline Writer oneGroup()
{
    Writer b;
    b.group("house").push().object("roof").push().face("wall").pop().pop();
    return file(b);
}

inline pfGroup *asGroup(pfNode *n) { return pfIsOfType(n, pfGetGroupClassType()) ? static_cast<pfGroup *>(n) : nullptr; }
inline pfNode *child(pfNode *n, int i)
{
    pfGroup *g = asGroup(n);
    return g ? pfGetChild(g, i) : nullptr;
}
inline int numChildren(pfNode *n)
{
    pfGroup *g = asGroup(n);
    return g ? pfGetNumChildren(g) : -1;
}

// The tree as text: type names, names, nesting.
inline void describe(pfNode *n, std::string &out, int depth = 0)
{
    out += std::string(2 * depth, ' ') + pfGetTypeName(n);
    if (const char *name = pfGetNodeName(n))
        out += std::string(" ") + name;
    out += "\n";
    for (int i = 0; i < numChildren(n); i++)
        describe(child(n, i), out, depth + 1);
}
inline std::string describe(pfNode *n)
{
    std::string s;
    if (n)
        describe(n, s);
    return s;
}

// The world translation of every geode below `n` (static transforms
// composed), in tree order.
inline void geodeOrigins(pfNode *n, const pfMatrix &above, std::vector<pfVec3> &out)
{
    pfMatrix m = above;
    if (pfIsOfType(n, pfGetSCSClassType())) {
        pfMatrix own, t;
        pfGetSCSMat(static_cast<pfSCS *>(n), own);
        pfMultMat(t, own, above);
        m = t;
    }
    if (pfIsOfType(n, pfGetGeodeClassType())) {
        out.push_back(pfVec3(m.mat[3][0], m.mat[3][1], m.mat[3][2]));
        return;
    }
    for (int i = 0; i < numChildren(n); i++)
        geodeOrigins(child(n, i), m, out);
}

} // namespace flttest

#endif
