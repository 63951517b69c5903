// The scene-file loader registry: a file's extension names a family of
// loader functions, found among the program's own symbols or in a loader
// library opened at run time.
#include "pfdu.h"

#include "arenas.h"
#include "clock.h"
#include "filepath.h"
#include "notify.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prlist.h"
#include "prmem.h"
#include "prstats.h"
#include "pfutil.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <deque>

namespace {

// Aliases are built on first use.
bool gAliasesNeeded = true;
pfList *gAliasExt = nullptr;
pfList *gAliasTo = nullptr;

// Recorded loaders. The table grows (a fixed one would have to drop a
// loader, and leak its library, once full) without moving its entries, so
// an entry handed out stays valid while loaders load other files.
std::deque<pfdLoaderEntry> gLoaders;

// Both strings are copied into the shared arena. An extension and its target sit at the same index
// in the two parallel lists.
void addAlias(const char *ext, const char *to)
{
    void *arena = pfGetSharedArena();
    pfAdd(gAliasExt, pfStrdup(ext, arena));
    pfAdd(gAliasTo, pfStrdup(to, arena));
}

// Replaces the "%s" in the format with the extension. For example, "pfdLoad_%s" with "flt" gives
// "pfdLoad_flt". A missing symbol yields null.
template <class F>
F sym(void *handle, const char *format, const std::string &ext)
{
    std::string name = format;
    name.replace(name.find("%s"), 2, ext);
    return reinterpret_cast<F>(dlsym(handle, name.c_str()));
}

// Each of the seven functions is optional; callers check for null before calling one.
void lookUp(pfdLoaderEntry &e, void *handle, const std::string &ext)
{
    e.handle = handle;
    e.load = sym<pfdLoadFuncType>(handle, "pfdLoad_%s", ext);
    e.mode = sym<pfdLoaderModeFuncType>(handle, "pfdLoaderMode_%s", ext);
    e.getMode = sym<pfdGetLoaderModeFuncType>(handle, "pfdGetLoaderMode_%s", ext);
    e.attr = sym<pfdLoaderAttrFuncType>(handle, "pfdLoaderAttr_%s", ext);
    e.getAttr = sym<pfdGetLoaderAttrFuncType>(handle, "pfdGetLoaderAttr_%s", ext);
    e.val = sym<pfdLoaderValFuncType>(handle, "pfdLoaderVal_%s", ext);
    e.getVal = sym<pfdGetLoaderValFuncType>(handle, "pfdGetLoaderVal_%s", ext);
}

// An unset variable yields an empty path component rather than null.
const char *env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

// For example, "obj" with debug set gives "libpfobj_ogl-g.so".
std::string libName(const std::string &ext, bool debug)
{
    return "libpf" + ext + "_ogl" + (debug ? "-g" : "") + ".so";
}

pfdLoaderEntry *findLoader(const char *given)
{
    // The alias is resolved first, so cached entries are matched by the resolved extension.
    const std::string ext = pfdGetExtAlias(given);
    // Entries recorded without a load function have no ext and never match here.
    for (auto &e : gLoaders)
        if (e.ext && ext == e.ext)
            return &e;

    // The program's own symbols. Recorded like a library, so the next
    // query finds it without opening the program again.
    if (void *self = dlopen(nullptr, RTLD_LAZY)) {
        pfdLoaderEntry e{};
        lookUp(e, self, ext);
        if (e.load) {
            e.ext = strdup(ext.c_str());
            gLoaders.push_back(e);
            return &gLoaders.back();
        }
        // The program's handle is closed again when it has no load function.
        dlclose(self);
    }

    // Search order: the current directory, PFLD_LIBRARY_PATH, LD_LIBRARY_PATH, then two
    // directories under PFHOME.
    std::string search = std::string(".:") + env("PFLD_LIBRARY_PATH") + ":" + env("LD_LIBRARY_PATH") + ":" +
                         env("PFHOME") + "/usr/lib/libpfdb:" + env("PFHOME") + "/usr/share/Ruzerudor/lib/libpfdb";
    pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "%s", "");
    pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "pfdFindLoaderDSO(): DSO search path is:");
    // Prints each component on its own line, with a trailing ':' on every one except the last.
    for (size_t start = 0;;) {
        size_t colon = search.find(':', start);
        std::string part = search.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "  \"%s%s\"", part.c_str(), colon == std::string::npos ? "" : ":");
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }

    // The search path is only borrowed: whatever was set before, nothing
    // included, is set again.
    const char *old = pfGetFilePath();
    // The old path is copied before it is replaced, so restoring it doesn't depend on what old
    // points at afterwards.
    std::string saved = old ? old : "";
    pfFilePath(search.c_str());
    char path[PF_MAXPATH + 1] = "";
    std::string lib = libName(ext, false);
    // The optimized library name is tried first, then the debug name with the "-g" suffix.
    bool found = pfFindFile(lib.c_str(), path, 4) != 0;
    if (!found) {
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "pfdFindLoaderDSO(): Did not find optimized DSO \"%s\"", lib.c_str());
        lib = libName(ext, true);
        found = pfFindFile(lib.c_str(), path, 4) != 0;
        if (!found)
            pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "pfdFindLoaderDSO(): Did not find debug DSO \"%s\"", lib.c_str());
    }
    // A null old path is restored as null.
    pfFilePath(old ? saved.c_str() : nullptr);

    // Tests the name as given, not its alias, so only a literal "iv" gets the fallback below.
    const bool iv = strcmp(given, "iv") == 0;
    if (found) {
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "pfdFindLoaderDSO(): Using DSO \"%s\"", path);
        if (void *handle = dlopen(path, RTLD_LAZY)) {
            pfdLoaderEntry e{};
            lookUp(e, handle, ext);
            // A library lacking pfdLoad_ is still recorded with its handle, so pfdFreeLoaders
            // closes it, but it gets no ext.
            if (e.load) {
                e.ext = strdup(ext.c_str());
            } else {
                pfNotify(PFNFY_WARN, PFNFY_ASSERT, "pfdFindLoaderDSO(): Function \"pfdLoad_%s\" not defined in DSO \"%s\"",
                         ext.c_str(), path);
            }
            gLoaders.push_back(e);
            return &gLoaders.back();
        }
        if (!iv) {
            const char *why = dlerror();
            pfNotify(PFNFY_WARN, PFNFY_ASSERT, "pfdFindLoaderDSO(): Found a Bad DSO!!!: \"%s\"", path);
            pfNotify(PFNFY_WARN, PFNFY_NOCLASS, "%s", why ? why : "");
        } else {
            pfNotify(PFNFY_DEBUG, PFNFY_ASSERT, "pfdFindLoaderDSO(): Can't load 2.1 Inventor loader, trying 2.0 version");
        }
    }
    // Falls back to the "iv20" loader and renames its entry "iv", so the next "iv" query finds it
    // in the cache.
    if (iv) {
        if (pfdLoaderEntry *e = findLoader("iv20")) {
            free(e->ext);
            e->ext = strdup("iv");
            return e;
        }
    }
    pfNotify(PFNFY_WARN, PFNFY_ASSERT, "pfdFindLoaderDSO(): Could not load DSO for extension \"%s\"", ext.c_str());
    return nullptr;
}

// The text after the last '.' of the file's own name; a dot in a
// directory name is no extension.
std::string extensionOf(const char *fileName)
{
    // For example, "/data/a.b/model" gives "" and "dir/model.flt" gives "flt".
    const char *base = strrchr(fileName, '/');
    base = base ? base + 1 : fileName;
    const char *dot = strrchr(base, '.');
    return dot ? dot + 1 : "";
}

} // namespace

// Aliases resolve one step and are not chained. Lookup returns the first match, so an alias added
// later for an extension already listed never takes effect.
void pfdInitAliases(void)
{
    void *arena = pfGetSharedArena();
    gAliasExt = pfNewList(sizeof(void *), 8, arena);
    gAliasTo = pfNewList(sizeof(void *), 8, arena);
    static const char *const kAliases[][2] = {{"ascii", "phd"}, {"env", "iv"},     {"wrl", "iv"},
                                              {"vrml", "iv"},   {"default", "iv"}, {"stl", "stlb"}};
    for (const auto &a : kAliases)
        addAlias(a[0], a[1]);
    gAliasesNeeded = false;
}

void pfdAddExtAlias(const char *ext, const char *alias)
{
    // The table is built before its first addition.
    if (gAliasesNeeded || !gAliasExt)
        pfdInitAliases();
    if (ext && alias)
        addAlias(ext, alias);
}

const char *pfdGetExtAlias(const char *ext)
{
    if (gAliasesNeeded || !gAliasExt)
        pfdInitAliases();
    // A null extension is returned unchanged.
    if (!ext)
        return ext;
    for (int i = 0; i < pfGetNum(gAliasExt); i++)
        if (strcmp(static_cast<const char *>(pfGet(gAliasExt, i)), ext) == 0)
            return static_cast<const char *>(pfGet(gAliasTo, i));
    return ext;
}

pfdLoaderEntry *pfdFindLoaderDSO(const char *ext)
{
    // A null extension is looked up as the empty one.
    return findLoader(ext ? ext : "");
}

pfNode *pfdLoadFile(const char *fileName)
{
    // Builder geometry and state are reset before every load.
    pfdResetBldrGeometry();
    pfdResetBldrState();
    if (!fileName)
        fileName = "";
    std::string ext = extensionOf(fileName);
    if (ext.empty())
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfdLoadFile(): Trying default file type extension. Loading may not be possible!");
    // An empty extension is still looked up; the warning above is the only difference.
    pfdLoaderEntry *e = pfdFindLoaderDSO(ext.c_str());
    if (!e || !e->load) {
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfdLoadFile(): Unable to load file %s because of problem finding pfdLoad_%s",
                 fileName, ext.c_str());
        return nullptr;
    }
    // Only the loader call is timed. The statistics are printed even for a null root, which
    // produces a usage warning.
    double start = pfGetTime();
    pfNode *root = e->load(fileName);
    double elapsed = pfGetTime() - start;
    pfdPrintSceneGraphStats(root, elapsed);
    // The loader's own messages need not name the file; the caller's may
    // name only what it asked for.
    if (!root)
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "pfdLoadFile(): pfdLoad_%s could not load file %s",
                 e->ext ? e->ext : ext.c_str(), fileName);
    return root;
}

void pfdLoadFileMode(const char *ext, int mode, int val)
{
    // Looking up a loader may open its library. A missing function makes the setters do nothing.
    pfdLoaderEntry *e = pfdFindLoaderDSO(ext);
    if (e && e->mode)
        e->mode(mode, val);
}

int pfdGetLoadFileMode(const char *ext, int mode)
{
    pfdLoaderEntry *e = pfdFindLoaderDSO(ext);
    // A missing loader or function yields -1; the other getters below yield null and -1.0 instead.
    return e && e->getMode ? e->getMode(mode) : -1;
}

void pfdLoadFileAttr(const char *ext, int which, void *attr)
{
    pfdLoaderEntry *e = pfdFindLoaderDSO(ext);
    if (e && e->attr)
        e->attr(which, attr);
}

void *pfdGetLoadFileAttr(const char *ext, int which)
{
    pfdLoaderEntry *e = pfdFindLoaderDSO(ext);
    return e && e->getAttr ? e->getAttr(which) : nullptr;
}

void pfdLoadFileVal(const char *ext, int which, float val)
{
    pfdLoaderEntry *e = pfdFindLoaderDSO(ext);
    if (e && e->val)
        e->val(which, val);
}

float pfdGetLoadFileVal(const char *ext, int which)
{
    pfdLoaderEntry *e = pfdFindLoaderDSO(ext);
    return e && e->getVal ? e->getVal(which) : -1.0f;
}

int pfdFreeLoaders(void)
{
    // The returned count includes entries without a load function. Every pointer handed out
    // earlier becomes invalid.
    int n = static_cast<int>(gLoaders.size());
    for (auto &e : gLoaders) {
        // This also closes the handle to the program itself.
        if (e.handle)
            dlclose(e.handle);
        free(e.ext);
    }
    gLoaders.clear();
    return n;
}

void pfdPrintSceneGraphStats(void *node, double seconds)
{
    if (!node) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdPrintSceneGraphStats(): node == NULL");
        return;
    }
    // The primitives of every geoset below the node, counted as drawing
    // counts them.
    pfStats *stats = new pfStats;
    float tris = 0, lines = 0, points = 0;
    if (stats) {
        stats->setClass(PFSTATS_RENDER, PFSTATS_ON);
        stats->setClassMode(PFSTATS_CLASS_RENDER, PFSTATS_RENDER_GSETS, PFSTATS_ON);
        stats->open(PFSTATS_RENDER);
        pfuTravRecord t;
        pfuInitTraverser(&t);
        t.data = stats;
        // The lambda captures nothing, so it converts to a function pointer; the stats object
        // reaches it through t.data.
        t.preFunc = [](pfuTravRecord *r) -> int {
            if (!r->node) {
                pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cbCountNodes: node null!");
                return PFU_CB_CONT;
            }
            // Only geodes hold geosets to count.
            if (pfIsOfType(r->node, pfGetGeodeClassType()))
                for (int i = 0; i < pfGetNumGSets(r->node); i++)
                    static_cast<pfStats *>(r->data)->count(pfGetGSet(r->node, i));
            return PFU_CB_CONT;
        };
        pfuTraverse(node, &t);
        pfStats::close(PFSTATS_RENDER);
        tris = stats->vals.geom.g[PFSTATS_G_TRIS];
        lines = stats->vals.geom.g[PFSTATS_G_LINES];
        points = stats->vals.geom.g[PFSTATS_G_POINTS];
        pfDelete(stats);
    }
    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "  Scene-graph statistics:");
    int printed = 0;
    // Only nonzero kinds are printed, and the total appears only when at least two kinds were
    // printed.
    if (static_cast<int>(tris)) {
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Triangles:          %8d", static_cast<int>(tris));
        printed++;
    }
    if (static_cast<int>(lines)) {
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Lines:              %8d", static_cast<int>(lines));
        printed++;
    }
    if (static_cast<int>(points)) {
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Points:             %8d", static_cast<int>(points));
        printed++;
    }
    float total = tris + lines + points;
    if (printed >= 2)
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Total primitives:   %8d", static_cast<int>(total));
    // The rate needs both a positive time and some primitives.
    if (seconds > 0) {
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    loading time:       %12.3f sec", seconds);
        if (total > 0)
            pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    loading rate:       %12.3f prims/sec\n", total / seconds);
    }
    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, nullptr);
}
