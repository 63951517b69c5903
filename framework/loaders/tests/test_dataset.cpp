// Data sets in a configured system: the dispatch of a name to its reader,
// user loaders, making, properties, copies, and what fast files bring in.
// Each case configures its own system, so it runs in a fresh program.
#include <gtest/gtest.h>

#include "imagetest.h"
#include "loadtest.h"

#include "configtest.h"
#include "fast.h"
#include "kshooks.h"
#include "ksdataset.h"
#include "ksloaders.h"
#include "texman.h"

#include "filepath.h"
#include "geode.h"
#include "group.h"
#include "pfscene.h"
#include "prgstate.h"
#include "prmem.h"
#include "prtex.h"

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using loadtest::captureStdout;
using loadtest::occurrences;
using loadtest::warn;

// A framework program with graphics off, configured in one process.
void configuredSystem()
{
    _ksRegisterLoaders();
    kerntest::startFramework();
    kstest::TextFile adf("system { graphics 0; mpmode 1; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    // Configuration output is swallowed. An ASSERT inside the lambda leaves only the lambda, and
    // the ASSERT above leaves only this function, so callers carry on after either failure.
    captureStdout([] { ASSERT_EQ(ksConfigSys(), 0); });
}

void writeFile(const std::string &path, const std::string &bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs. Every byte of the string is written, embedded zeros
    // included.
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the OpenFlight reader was asked, standing in for it.
struct FltCalls {
    // Paths in the order the fake reader was called, each as the data set system passed it.
    std::vector<std::string> paths;
    // Each (id, value) pair the data set system set on the reader, in call order.
    std::vector<std::pair<int, float>> props;
};
FltCalls &fltCalls()
{
    // A function-local static, because the fakes are plain function pointers with no user data
    // through which to reach a recorder.
    static FltCalls c;
    return c;
}
// Returns a fresh empty group whatever the file holds, so a load through the reader succeeds with
// geometry even though the test files are text.
pfNode *fakeFltLoad(const char *path, ksDataSet *)
{
    fltCalls().paths.push_back(path);
    return pfNewGroup();
}
int fakeDbProp(int id, float value)
{
    fltCalls().props.push_back({id, value});
    return 0;
}
// Stays null until the data set system hands the reader its texture loader.
pfTexture *(*givenTexLoader)(const char *);
void takeTexLoader(pfTexture *(*fn)(const char *))
{
    givenTexLoader = fn;
}

std::vector<std::string> &userLoads()
{
    static std::vector<std::string> v;
    return v;
}
// Records the path and succeeds with an empty group, which makes the load a geometry load.
void *userLoader(char *path)
{
    userLoads().push_back(path);
    return pfNewGroup();
}

// With loader 1 the name goes to the suffix registry; with loader 0 it goes to the OpenFlight
// reader. The choice is stored as a float property.
ksDataSet *named(const char *name, int loader = 1)
{
    ksDataSet *ds = ksNewDS();
    ds->setName(name);
    ds->setProp(KSDS_LOADER, static_cast<float>(loader));
    return ds;
}

// Every file holds the same line of text, so only a name's suffix and the loader decide what
// happens. The fakes never look at the contents.
void dispatch()
{
    pftest::TempDir dir;
    const std::string d = dir.path() + "/";
    for (const char *f : {"terrain.flt.gz", "terrain.flt.Z", "terrain.fst.gz", "scene.iv.gz", "photo.jpg", "a.usr",
                          "x.flt"})
        writeFile(d + f, "not what the name says\n");
    // A 2 x 2 image with 3 channels. All 12 body bytes are 9, so the body reads the same whether
    // it is taken pixel by pixel or plane by plane.
    const imgtest::Bytes sky = imgtest::rgbFile({0, 1, 3, 2, 2, 3}, imgtest::solid(2, 2, 9, 9, 9));
    imgtest::spill(d + "sky.rgb", sky);

    // Before configuration nothing loads, silently.
    _ksRegisterLoaders();
    kerntest::startFramework();
    ksDataSet *early = named("terrain.flt.gz");
    // The load returns -1 and prints nothing, not even a warning.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksLoadDS(early), -1); }), "");
    ksDelete(early);

    ksFilePath(dir.path().c_str());
    const ksDSFltReader reader = {fakeFltLoad, fakeDbProp, takeTexLoader};
    _ksDSFltReader(&reader);
    // Handing over the reader does not yet give it a texture loader. That arrives with
    // configuration, as checked further down.
    EXPECT_EQ(givenTexLoader, nullptr);
    EXPECT_EQ(ksDSLoader(userLoader, KSDS_GEOMETRY, const_cast<char *>(".usr")), 0);
    // Registered without its dot, a suffix never matches.
    EXPECT_EQ(ksDSLoader(userLoader, KSDS_GEOMETRY, const_cast<char *>("flt")), 0);
    kstest::TextFile adf("system { graphics 0; mpmode 1; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    captureStdout([] { ASSERT_EQ(ksConfigSys(), 0); });
    // The path given before configuration is in force afterwards, with a colon appended.
    EXPECT_STREQ(pfGetFilePath(), (dir.path() + ":").c_str());
    // INFO level lets the texture case's "Loading texture file" line through.
    ksNotifyLevel(KS_NFY_INFO);

    struct Case {
        const char *name;
        int loader;
        int result;
        int type;
        std::vector<std::string> out; // each printed once
    };
    // Loader 0 sends both .flt names to the fake reader despite their .gz and .Z endings. Under
    // loader 1, terrain.fst.gz fails a read first and is then refused. gone.usr fails before any
    // loader runs, so the user loader sees only a.usr.
    const Case cases[] = {
        {"terrain.flt.gz", 0, 0, KSDS_GEOMETRY, {}},
        {"terrain.flt.Z", 0, 0, KSDS_GEOMETRY, {}},
        {"terrain.fst.gz", 1, -1, KSDS_EMPTY,
         {warn(" -> Read Failed: \"" + d + "terrain.fst.gz\""),
          warn("Load: Don't know how to load: terrain.fst.gz")}},
        {"scene.iv.gz", 1, -1, KSDS_EMPTY, {warn("Load: Don't know how to load: scene.iv.gz")}},
        {"photo.jpg", 1, -1, KSDS_EMPTY, {warn("Load: Don't know how to load: photo.jpg")}},
        {"noext", 1, -1, KSDS_EMPTY, {warn("Load: Unknown file type: \"noext\"")}},
        {"a.usr", 1, 0, KSDS_GEOMETRY, {}},
        {"gone.usr", 1, -1, KSDS_EMPTY, {"Load: Can't find dataset file: \"gone.usr\""}},
        {"sky.rgb", 1, 0, KSDS_TEXTURE, {"Loading texture file: \"sky.rgb\""}},
        {"gone.rgb", 1, -1, KSDS_EMPTY, {warn("Load: failed to load texture: \"gone.rgb\"")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders are reset so that each case counts only its own calls.
        fltCalls() = {};
        userLoads().clear();
        ksDataSet *ds = named(c.name, c.loader);
        // 99 is not a possible result, so a lambda that never ran shows up as a mismatch.
        int r = 99;
        const std::string out = captureStdout([&] { r = ksLoadDS(ds); });
        EXPECT_EQ(r, c.result) << out;
        EXPECT_EQ(ksGetProp(ds, KSDS_TYPE), float(c.type));
        // A data set counts as loaded exactly when the load returned 0, and only then does it hold
        // an object.
        EXPECT_EQ(ksGetProp(ds, KSDS_LOADED), c.result == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(ksGetDSPfObj(ds) != nullptr, c.result == 0);
        for (const std::string &line : c.out)
            EXPECT_EQ(occurrences(out, line), 1) << line << "\n" << out;
        const bool flight = c.loader == 0;
        // An ASSERT, so that the index below is in range; a wrong count ends the case here.
        ASSERT_EQ(fltCalls().paths.size(), flight ? 1u : 0u);
        if (flight) {
            // The reader gets the full path found through the file path set above, not the bare
            // name.
            EXPECT_EQ(fltCalls().paths[0], d + c.name);
        }
        EXPECT_EQ(userLoads().size(), std::string(c.name) == "a.usr" ? 1u : 0u);
        // A loaded data set answers 0 and keeps what it holds.
        if (c.result == 0) {
            void *held = ksGetDSPfObj(ds);
            EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksLoadDS(ds), 0); }), "");
            EXPECT_EQ(ksGetDSPfObj(ds), held);
        }
        ksDelete(ds);
    }

    // The reader's switches come from the loader flags and value.
    fltCalls() = {};
    ksDataSet *flags = named("x.flt", 0);
    ksProp(flags, KSDS_LOADER_FLAGS, 0x1F);
    ksProp(flags, KSDS_LOADER_FLAGS2, 3);
    captureStdout([&] { EXPECT_EQ(ksLoadDS(flags), 0); });
    // Flags 0x1F and value 3 become six reader calls: five ids set to 1, in the order listed, and
    // then id 7 set to 3.
    EXPECT_EQ(fltCalls().props, (std::vector<std::pair<int, float>>{{3, 1}, {6, 1}, {5, 1}, {8, 1}, {4, 1}, {7, 3}}));
    ksDelete(flags);
    // With loader 1 the same name goes to the registry, never the reader.
    fltCalls() = {};
    ksDataSet *registry = named("x.flt", 1);
    // Under loader 1 the .flt name prints one "Loading" line with the resolved path.
    const std::string viaRegistry = captureStdout([&] { ksLoadDS(registry); });
    EXPECT_TRUE(fltCalls().paths.empty());
    EXPECT_EQ(occurrences(viaRegistry, "Loading \"" + d + "x.flt\""), 1) << viaRegistry;
    ksDelete(registry);

    // Once configured, the reader's texture images come through a texture
    // data set and a framework texture of the image's name.
    ASSERT_EQ(givenTexLoader, _ksDSLoadTex);
    pfTexture *tex = nullptr;
    // The loader found sky.rgb through the file path and recorded it twice, as a framework texture
    // and as a data set of that name, both holding the returned texture.
    captureStdout([&] { tex = givenTexLoader("sky.rgb"); });
    ASSERT_NE(tex, nullptr);
    ASSERT_NE(_ksFindTex("sky.rgb"), nullptr);
    EXPECT_EQ(_ksGetPfTex(_ksFindTex("sky.rgb")), tex);
    ksDataSet *skySet = ksFindDS("sky.rgb");
    ASSERT_NE(skySet, nullptr);
    EXPECT_EQ(ksGetDSPfObj(skySet), tex);
    const int sets = ksGetNumDS();
    // A missing image returns null and leaves the data set count and the texture list as they
    // were.
    captureStdout([&] { EXPECT_EQ(givenTexLoader("gone.rgb"), nullptr); });
    EXPECT_EQ(ksGetNumDS(), sets);
    EXPECT_EQ(_ksFindTex("gone.rgb"), nullptr);
}

TEST(DataSets, NamesGoToTheReaderTheirSuffixSelects)
{
    EXPECT_TRUE(pftest::inFreshProgram(dispatch));
}

// Succeeds with a group, but it is registered below under type 7, which making refuses.
void *badTypeLoader(char *)
{
    return pfNewGroup();
}

void makingAndProperties()
{
    configuredSystem();
    ksNotifyLevel(KS_NFY_NOTE);
    ksDataSet *ds = named("made.model");

    // Read-only and unknown tokens warn; the program goes on.
    for (int token : {int(KSDS_TYPE), int(KSDS_LOADED), int(KSDS_USED), 4242}) {
        int r = 0;
        const std::string out = captureStdout([&] { r = ksProp(ds, token, 1); });
        EXPECT_EQ(r, -3);
        EXPECT_EQ(out, warn("Unknown property " + std::to_string(token)));
    }
    EXPECT_EQ(ksGetProp(ds, KSDS_TYPE), 0.0f);
    // setUsed changes KSDS_USED directly, which ksProp refused to do.
    ds->setUsed(1);
    EXPECT_EQ(ksGetProp(ds, KSDS_USED), 1.0f);
    ds->setUsed(0);

    {
        pftest::NotifyCapture nc;
        // Make refuses KSDS_EMPTY. Its complaint goes through the notify channel rather than
        // stdout, so a NotifyCapture catches it.
        EXPECT_EQ(ksMakeDS(ds, pfNewGroup(), KSDS_EMPTY), -1);
        EXPECT_TRUE(nc.contains("ksMakeDS: Bad type for DataSet: \"made.model\"")) << ::testing::PrintToString(nc.texts());
    }
    EXPECT_EQ(ksGetProp(ds, KSDS_LOADED), 0.0f);

    // A loader whose result make refuses fails the load and holds nothing.
    ASSERT_EQ(ksDSLoader(badTypeLoader, 7, const_cast<char *>(".bad")), 0);
    pftest::TempDir dir;
    writeFile(dir.path() + "/x.bad", "x");
    ksFilePath(dir.path().c_str());
    ksDataSet *bad = named("x.bad");
    {
        pftest::NotifyCapture nc;
        // The capture keeps the refusal's notify messages out of the test log.
        EXPECT_EQ(ksLoadDS(bad), -1);
    }
    EXPECT_EQ(ksGetDSPfObj(bad), nullptr);
    EXPECT_EQ(ksGetProp(bad, KSDS_LOADED), 0.0f);
    ksDelete(bad);

    pfGroup *g = pfNewGroup();
    EXPECT_EQ(ksMakeDS(ds, g, KSDS_GEOMETRY), 0);
    EXPECT_EQ(ds->getPf(), g);
    const std::string printed = captureStdout([&] { ds->printBody(); });
    char data[64];
    // The address is formatted with the same 0x%lx as printBody uses, so the expected block can be
    // matched exactly.
    snprintf(data, sizeof data, "\tdata   : 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g)));
    EXPECT_NE(printed.find(std::string("\tType   : Geometry\n\tLoader : Toolkit Flight\n\tDataset is Clean\n"
                                       "\tDataset is loaded\n") +
                           data),
              std::string::npos)
        << printed;

    // Deleting a data set that holds nothing says so.
    ksDataSet *empty = named("empty.model");
    // Deleting a data set that holds nothing prints exactly one warning.
    EXPECT_EQ(captureStdout([&] { ksDelete(empty); }), warn("Dataset not loaded"));
    ksDelete(ds);

    // Only a data set takes a data set's settings.
    ksDataSet *target = named("target.model");
    // Model 0, made at configuration, is a framework object of another class. ksCopy refuses it
    // with a "Can't set a " message, and the target keeps its name.
    ksCommon *notADataSet = ksGetDbm(0);
    ASSERT_NE(notADataSet, nullptr);
    const std::string refused = captureStdout([&] { ksCopy(target, notADataSet); });
    EXPECT_NE(refused.find("Can't set a "), std::string::npos) << refused;
    EXPECT_STREQ(target->getName(), "target.model");
    captureStdout([&] { ksDelete(target); });
}

TEST(DataSets, MakingWrapsDataAndBadPropertiesOnlyWarn)
{
    EXPECT_TRUE(pftest::inFreshProgram(makingAndProperties));
}

void copies()
{
    configuredSystem();
    ksNotifyLevel(KS_NFY_WARN);
    // Geometry is copied deep, a texture shared by reference, audio
    // duplicated; each copy starts with nothing queued for paging.
    pfGroup *tree = pfNewGroup();
    pfAddChild(tree, pfNewGeode());
    pfTexture *tex = pfNewTex(pfGetSharedArena());
    // Six bytes in the shared arena: five letters and the terminating zero.
    char *audio = static_cast<char *>(ksMalloc(6, ksGetSharedArena()));
    memcpy(audio, "sound", 6);
    struct Case {
        ksDSType type;
        void *data;
    };
    for (const Case &c : {Case{KSDS_GEOMETRY, tree}, Case{KSDS_TEXTURE, tex}, Case{KSDS_AUDIO, audio}}) {
        SCOPED_TRACE(c.type);
        ksDataSet *src = named("source");
        ASSERT_EQ(ksMakeDS(src, c.data, c.type), 0);
        src->putPageState(KSDS_PAGING_OUT);
        // The texture's reference count before copying. It shows the copy adds exactly one
        // reference and the copy's deletion removes it.
        const int refs = c.type == KSDS_TEXTURE ? pfGetRef(tex) : 0;
        ksDataSet *copy = ksNewDSCopy(src);
        // The source was marked as paging out, yet the copy starts paged out.
        EXPECT_EQ(copy->getPageState(), KSDS_PAGED_OUT);
        EXPECT_EQ(ksGetProp(copy, KSDS_TYPE), float(c.type));
        EXPECT_EQ(ksGetProp(copy, KSDS_LOADED), 1.0f);
        void *held = ksGetDSPfObj(copy);
        ASSERT_NE(held, nullptr);
        switch (c.type) {
        case KSDS_GEOMETRY:
            EXPECT_NE(held, tree);
            // A different group that still has its one geode child shows a deep copy.
            EXPECT_EQ(pfGetNumChildren(static_cast<pfGroup *>(held)), 1);
            break;
        case KSDS_TEXTURE:
            EXPECT_EQ(held, tex);
            EXPECT_EQ(pfGetRef(tex), refs + 1);
            break;
        default:
            EXPECT_NE(held, audio);
            // A different buffer holding the same string shows the data was duplicated.
            EXPECT_STREQ(static_cast<char *>(held), "sound");
            break;
        }
        src->putPageState(KSDS_PAGED_OUT);
        ksDelete(copy);
        if (c.type == KSDS_TEXTURE) {
            EXPECT_EQ(pfGetRef(tex), refs);
        }
        src->setProp(KSDS_IN_PLACE, 1);
        ksDelete(src);
    }
}

TEST(DataSets, CopiesHoldTheirOwnData)
{
    EXPECT_TRUE(pftest::inFreshProgram(copies));
}

// A framework object standing in for an entity: the kernel's entity hooks
// give its node.
pfNode *objectRoot;
// Ignores its argument and returns whatever tree was stored before the hooks were installed.
pfNode *nodeOf(ksCommon *)
{
    return objectRoot;
}

// The 16 bytes are 2 x 2 texels of 4 components each, matching the pfTexImage call. A later load
// finds the texture by the name "checker".
pfTexture *checkerTexture()
{
    pfTexture *tex = pfNewTex(pfGetSharedArena());
    auto *img = static_cast<uint32_t *>(pfMalloc(16, pfGetSharedArena()));
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    memcpy(img, texels, 16);
    pfTexImage(tex, img, 4, 2, 2, 1);
    pfTexName(tex, "checker");
    return tex;
}

void fastFiles()
{
    configuredSystem();
    pftest::TempDir dir;
    // The object writer puts its file in the current directory, which the relative access call
    // below relies on. The file path lets the data sets find their files.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ksFilePath(dir.path().c_str());
    ksNotifyLevel(KS_NFY_WARN);

    pfGeode *geode = pfNewGeode();
    pfGeoSet *gs = pfNewGSet(pfGetSharedArena());
    // A geode holding one point, with a geostate that carries the checker texture, so the written
    // file contains a texture.
    pfGSetPrimType(gs, PFGS_POINTS);
    pfGSetNumPrims(gs, 1);
    auto *v = static_cast<float *>(pfMalloc(3 * sizeof(float), pfGetSharedArena()));
    v[0] = v[1] = v[2] = 0.0f;
    pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGeoState *st = pfNewGState(pfGetSharedArena());
    pfGStateAttr(st, PFSTATE_TEXTURE, checkerTexture());
    pfGSetGState(gs, st);
    pfAddGSet(geode, gs);
    pfGroup *root = pfNewGroup();
    pfAddChild(root, geode);

    // Through an object: written under the object's name.
    objectRoot = root;
    ksEntityHooks hooks = {};
    hooks.objectNode = nodeOf;
    _ksEntityHooks(&hooks);
    ksDataSet *tank = named("tank");
    // The data set is passed where an object is expected. nodeOf ignores the pointer, and the file
    // comes out under the name tank.
    auto *object = static_cast<ksObject *>(static_cast<void *>(tank));
    // A null object still returns 0 and writes no file.
    ASSERT_EQ(ksWriteObjFast(nullptr, nullptr), 0);
    EXPECT_TRUE(dir.entries().empty());
    ASSERT_EQ(ksWriteObjFast(object, nullptr), 0);
    EXPECT_EQ(access("tank.fst", R_OK), 0);
    ASSERT_EQ(ksWriteFast(root, "scene.fst"), 0);
    // Four bytes that the fast reader fails to read.
    writeFile("broken.fst", std::string("\xf1\xd0\x58\xed", 4));

    // A fast data set reads the file; its texture comes back as a texture
    // data set and a framework texture of its name.
    const int texturesBefore = ksTexture::getNum();
    ksDataSet *scene = named("scene.fst");
    EXPECT_EQ(ksLoadDS(scene), 0);
    ASSERT_NE(scene->getPf(), nullptr);
    EXPECT_EQ(pfGetNumChildren(static_cast<pfGroup *>(scene->getPf())), 1);
    // Loading adds exactly one framework texture, the checker texture inside the scene.
    EXPECT_EQ(ksTexture::getNum(), texturesBefore + 1);
    ksTexture *t = _ksFindTex("checker");
    ASSERT_NE(t, nullptr);
    ksDataSet *texSet = ksFindDS("checker");
    ASSERT_NE(texSet, nullptr);
    EXPECT_EQ(ksGetProp(texSet, KSDS_TYPE), float(KSDS_TEXTURE));
    EXPECT_EQ(ksGetDSPfObj(texSet), _ksGetPfTex(t));
    EXPECT_STREQ(pfGetTexName(_ksGetPfTex(t)), "checker");

    // A file that cannot be read fails the load; the process goes on.
    ksDataSet *broken = named("broken.fst");
    const std::string out = captureStdout([&] { EXPECT_EQ(ksLoadDS(broken), -1); });
    // The read failure is reported once, with a path ending in broken.fst, and the refusal warning
    // follows it.
    EXPECT_EQ(occurrences(out, " -> Read Failed: \""), 1) << out;
    EXPECT_NE(out.find("broken.fst\"\n"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, warn("Load: Don't know how to load: broken.fst")), 1) << out;
    // A failed load leaves the type at 0, the same as a new data set.
    EXPECT_EQ(ksGetProp(broken, KSDS_TYPE), 0.0f);
}

TEST(DataSets, FastFilesLoadWithTheirTextures)
{
    EXPECT_TRUE(pftest::inFreshProgram(fastFiles));
}

} // namespace
