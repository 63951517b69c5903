// Every generated model as another tool reads it: OpenSceneGraph's
// osgconv converts it with no complaint about a record, keeps the names
// of the parts the game looks up, and finds the triangles the file holds.
#include "names.h"

#include "endian.h"
#include "tndtest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

namespace test_interop {

namespace {

const std::string kModels = std::string(ZARVO_BUILD_DIR) + "/data/models";

std::vector<std::string> modelNames()
{
    std::vector<std::string> v;
    if (DIR *d = opendir(kModels.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".flt") == 0)
                v.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    return v;
}

// Triangles the file holds: every face's vertex list of n entries is a fan
// of n - 2.
int fileTriangles(const std::string &bytes)
{
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    int tris = 0;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const int op = plGetBE16(b + at), len = plGetBE16(b + at + 2);
        if (len < 4)
            break;
        if (op == 72)
            tris += (len - 4) / 4 - 2;
        at += static_cast<size_t>(len);
    }
    return tris;
}

// Triangles of a Wavefront file: a face of n corners is n - 2.
int objTriangles(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    int tris = 0;
    while (std::getline(in, line)) {
        if (line.rfind("f ", 0) != 0)
            continue;
        std::istringstream words(line.substr(2));
        std::string w;
        int corners = 0;
        while (words >> w)
            corners++;
        tris += corners - 2;
    }
    return tris;
}

// Runs `cmd`, answering its exit status and what it printed.
int run(const std::string &cmd, std::string &said)
{
    said.clear();
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        said.append(buf, n);
    return pclose(p);
}

bool complains(const std::string &said)
{
    for (const char *w : {"nknown", "arning", "rror", "nsupported", "ould not"})
        if (said.find(w) != std::string::npos)
            return true;
    return false;
}

TEST(ModelInterop, OsgconvReadsEveryModelWithItsPartsAndTriangles)
{
    if (system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian openscenegraph) is not installed";
    char tmpl[] = "/tmp/zdosgXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string out = tmpl;
    const std::vector<std::string> models = modelNames();
    ASSERT_GE(models.size(), zdObjects().size());
    for (const std::string &m : models) {
        SCOPED_TRACE(m);
        // Converted where the set lies, so textures resolve as the game's do.
        std::string said;
        const std::string in = "cd '" + kModels + "' && OSG_OPTIMIZER=OFF osgconv " + m + ".flt '" + out + "/";
        EXPECT_EQ(run(in + m + ".osgt'", said), 0) << said;
        EXPECT_FALSE(complains(said)) << said;
        const std::string osgt = tndtest::readFile(out + "/" + m + ".osgt");
        if (const zdObject *o = zdFindObject(m)) {
            for (const zdPart &p : o->parts)
                EXPECT_NE(osgt.find("Name \"" + p.name + "\""), std::string::npos) << p.name;
        }
        EXPECT_EQ(run(in + m + ".obj'", said), 0) << said;
        const int tris = fileTriangles(tndtest::readFile(kModels + "/" + m + ".flt"));
        EXPECT_GT(tris, 0);
        EXPECT_EQ(objTriangles(tndtest::readFile(out + "/" + m + ".obj")), tris);
    }
    system(("rm -rf '" + out + "'").c_str());
}

} // namespace

} // namespace test_interop
