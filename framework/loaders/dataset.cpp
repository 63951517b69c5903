// Data sets: the load dispatch by suffix, making, unloading, copying,
// properties, the user loaders and tree builders, and the hooks through
// which the texture, fast-file and OpenFlight code reach data sets.
#include "ksdataset.h"
#include "loadint.h"

#include "dbm.h"
#include "fast.h"
#include "filepath.h"
#include "kshooks.h"
#include "kspfmisc.h"
#include "system.h"
#include "texman.h"

#include "notify.h"
#include "pfdu.h"
#include "pfpipeline.h"
#include "prmem.h"
#include "prtex.h"

#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace {
// Every data set that exists: the constructor adds each one and the destructor removes it, so get,
// getNum, find and isInstance only ever see live data sets. initClass creates it on first need.
ksList *sets;
// User loader records added by addLoader. loadNow scans them in index order.
ksList *loaders;
// Tree builders keyed by the exact data set name. The map is created on the first registration,
// and a second registration under the same name replaces the first.
std::map<std::string, ksDataSetBuilder> *builders;
// The OpenFlight reader's entry points as last given to _ksDSFltReader. Until then they are all
// null, and loadFlight with loader 0 fails with a warning.
ksDSFltReader fltReader;

// Loading and making refuse to run until a system exists and its state is nonzero.
bool configured()
{
    return ksCommon::gSystem && ksCommon::gSystem->getState() != 0;
}

// A null string never matches. This covers a name with no dot, or a compressed name with no 'f'.
bool is(const char *s, const char *word)
{
    return s && strcmp(s, word) == 0;
}

// Name lookup handed to the layer through _ksRegisterDataSets.
ksCommon *findHook(const char *name)
{
    return ksDataSet::find(name);
}

// Handed to the texture code by initClass. A null data set yields null.
void *dataOf(ksDataSet *ds)
{
    return ds ? ds->getData() : nullptr;
}

// Every texture a fast file brings becomes a texture data set and a
// framework texture of its name, as a texture file loaded by name does.
void fastTexture(pfTexture *tex, const char *name)
{
    // Data sets are made only in a configured system.
    if (!configured())
        return;
    // A name of null leaves the new data set unnamed.
    ksDataSet *ds = ksNewDS();
    if (name)
        ds->setName(name);
    // make takes a reference on the texture. If it fails, the fresh data set is deleted so no
    // empty entry is left in the list.
    if (ds->make(tex, KSDS_TEXTURE) != 0) {
        ksDelete(ds);
        return;
    }
    // The framework texture is made from the data set. A texture that fails to make is deleted.
    ksTexture *t = _ksNewTex();
    if (_ksMakeTex(t, ds) != 0)
        ksDelete(t);
}

// Paging needs the earth model, which holds the queues.
ksDbm *pager(const ksDataSet *ds, const char *what)
{
    // Paging only ever uses manager 0. Without it the caller is named in the warning and gets -1.
    ksDbm *m = ksDbm::get(0);
    if (!m)
        ksNotify(KS_NFY_WARN, 0, "%s: no database manager to page dataset \"%s\"", what, _ksNameOf(ds));
    return m;
}
} // namespace

// ------------------------------------------------------------ the class

int ksDataSet::initClass()
{
    // Each list is created only once, but the two hooks below are registered on every call.
    // installAdf guards itself.
    if (!sets) {
        sets = new ksList(15);
        if (sets)
            sets->setKeepOrder(1);
    }
    if (!loaders) {
        loaders = new ksList(1);
        if (loaders)
            loaders->setKeepOrder(1);
    }
    _ksTexDataSetData(dataOf);
    ksFastTexHook(fastTexture);
    installAdf();
    return 0;
}

int ksDataSet::installAdf()
{
    // The ADF is installed once. Later calls return 0 whatever the first call returned.
    static bool installed;
    if (installed)
        return 0;
    installed = true;
    return _ksInstallPathAdf();
}

// Loads every in-place data set not yet loaded. For example, with three in place where one is
// already loaded and one fails, count ends at 1. The result is always 0, even when loads fail.
int ksDataSet::configureAll()
{
    // A path the framework built goes to the toolkit again, so every
    // process forked from here searches the same directories. A program
    // that set only the toolkit's path keeps it.
    const char *path = _ksGetFilePathBuf();
    // An empty framework path leaves the toolkit's own path untouched.
    if (path && path[0])
        pfFilePath(path);
    // Hands the reader its texture loader now that the system is configured. _ksDSFltReader does
    // the same when the reader arrives later, so either order works.
    if (fltReader.setTexLoader)
        fltReader.setTexLoader(_ksDSLoadTex);
    int count = 0;
    bool paged = false;
    for (int i = 0; i < getNum(); i++) {
        ksDataSet *d = get(i);
        // Data sets not in place are only noted here; their load waits for the paging step.
        if (!d->inPlace) {
            paged = true;
            ksNotify(KS_NFY_INFO, 0, "Deferring the load of dataset \"%s\"", _ksNameOf(d));
            continue;
        }
        if (d->loaded)
            continue;
        if (!_ksNameOf(d)[0]) {
            ksNotify(KS_NFY_WARN, 0, "ksDataSet::configureAll: Dataset file name not specified");
            continue;
        }
        // For an in-place data set, load goes straight on to loadNow.
        if (d->load() != 0) {
            ksNotify(KS_NFY_WARN, 0, "configureAll: Dataset file: \"%s\" load failed", _ksNameOf(d));
            continue;
        }
        count++;
    }
    // Paged data sets are served by the database stage's step.
    if (paged)
        pfDBaseFunc(ksDbm::pageCallback);
    if (count > 0)
        ksNotify(KS_NFY_DEBUG, 0, "ksDataSet::configureAll: %d datasets loaded", count);
    else
        ksNotify(KS_NFY_NOTE, 0, "ksDataSet::configureAll: No datasets loaded.");
    return 0;
}

ksDataSet *ksDataSet::find(const char *name)
{
    return static_cast<ksDataSet *>(ksCommon::find(sets, name));
}

ksDataSet *ksDataSet::get(int i)
{
    return listAt<ksDataSet>(sets, i);
}

int ksDataSet::getNum()
{
    return listNum(sets);
}

// Answers yes only for a pointer that is currently in the list.
bool ksDataSet::isInstance(const ksDataSet *ds)
{
    return ds && sets && sets->getIndex(const_cast<ksDataSet *>(ds)) >= 0;
}

// Returns -1 for a null function or suffix. The suffix is compared with everything from the name's
// last dot, so it must include the dot: ".obj" matches "terrain.v2.obj".
int ksDataSet::addLoader(ksDSLoaderFunc fn, ksDSType type, const char *suffix)
{
    if (!fn || !suffix)
        return -1;
    // The suffix and its terminator must both fit in the record's field.
    if (strlen(suffix) >= sizeof(ksDSLoaderRec::suffix)) {
        ksNotify(KS_NFY_WARN, 0, "ksDSLoader: suffix \"%.20s...\" is too long", suffix);
        return -1;
    }
    if (!loaders)
        initClass();
    // The record is zeroed and allocated in the shared arena.
    auto *rec = static_cast<ksDSLoaderRec *>(ksCalloc(sizeof(ksDSLoaderRec), ksGetSharedArena()));
    if (!rec || !loaders)
        return -1;
    rec->fn = fn;
    _ksCopyName(rec->suffix, suffix, sizeof rec->suffix);
    rec->type = type;
    loaders->add(rec);
    return 0;
}

const ksDSLoaderRec *ksDataSet::getLoader(int i)
{
    return listAt<ksDSLoaderRec>(loaders, i);
}

int ksDataSet::getNumLoader()
{
    return listNum(loaders);
}

// Defaults are an empty, in-place data set using loader 1, paged out. A copy takes the source's
// state before it joins the list.
ksDataSet::ksDataSet(const ksDataSet *src)
    : ksCommon(KS_DATASET_CLASS, src), type(KSDS_EMPTY), used(0), inPlace(1), loader(1), loaderFlags(0),
      loaderValue(0), loaded(0), data(nullptr), pageState(KSDS_PAGED_OUT), pageError(0)
{
    if (src)
        localCopy(*src);
    if (!sets)
        initClass();
    if (sets)
        sets->add(this);
    initInstance();
}

// When no data is held, unloadNow only warns.
ksDataSet::~ksDataSet()
{
    // Leaves the list first: a page request still queued for it is then
    // passed over by the page step and the result collection.
    if (sets)
        sets->remove(this);
    // A paged data set is not left holding its data for a step that will
    // never come.
    unloadNow();
}

ksCommon &ksDataSet::operator=(const ksCommon &src)
{
    // Only another data set may be assigned. Anything else warns and leaves this one unchanged.
    if (src.getId() != KS_DATASET_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return *this = static_cast<const ksDataSet &>(src);
}

ksDataSet &ksDataSet::operator=(const ksDataSet &src)
{
    // Without this check, localCopy would unload the data before copying it from itself.
    if (&src == this)
        return *this;
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

void ksDataSet::localCopy(const ksDataSet &src)
{
    char srcName[256];
    _ksCopyName(srcName, src.getName(), sizeof srcName);
    ksNotify(KS_NFY_INFO, 0, "Copying %s named %s", getClassName(), srcName);
    // What this data set held goes; the copy holds its own.
    if (data)
        unloadNow();
    // The flags are copied before the data, so the switch below can still turn loaded off.
    type = src.type;
    used = src.used;
    loader = src.loader;
    inPlace = src.inPlace;
    loaderFlags = src.loaderFlags;
    loaderValue = src.loaderValue;
    loaded = src.loaded;
    // The copy's own requests start from nothing queued.
    pageState = KSDS_PAGED_OUT;
    pageError = 0;
    data = nullptr;
    if (!src.data)
        return;
    // Geometry is copied as a new tree. A texture is shared with one more reference. Audio is
    // copied byte for byte, at its allocation size, into the shared arena. Any other type gets no
    // data.
    switch (src.type) {
    case KSDS_GEOMETRY: data = _ksCopyPfTree(static_cast<pfNode *>(src.data)); break;
    case KSDS_TEXTURE:
        // A texture is shared: each holder has its reference.
        data = src.data;
        pfRef(data);
        break;
    case KSDS_AUDIO: {
        const size_t n = ksGetMallSize(src.data);
        data = n ? ksMalloc(n, ksGetSharedArena()) : nullptr;
        if (data)
            memcpy(data, src.data, n);
        break;
    }
    default: break;
    }
    // A copy without data counts as not loaded, so a later load reads the file again. A loaded
    // copy that is not in place is marked paged in, so load does not queue a page request for it.
    if (!data)
        loaded = 0;
    else if (loaded && inPlace == 0)
        pageState = KSDS_PAGED_IN;
}

// Unknown tokens warn and return -3; they are not passed to the base class, unlike in getProp.
int ksDataSet::setProp(int token, float value)
{
    switch (token) {
    case KSDS_LOADER: loader = _ksPropInt(value); return 0;
    // Flags pass through a 64-bit integer so values above the int range survive. For example,
    // 2147483648.0 stores 0x80000000, and getProp then reports it as -2147483648.
    case KSDS_LOADER_FLAGS: loaderFlags = static_cast<uint32_t>(static_cast<int64_t>(value)); return 0;
    case KSDS_LOADER_FLAGS2: loaderValue = _ksPropInt(value); return 0;
    case KSDS_IN_PLACE: inPlace = _ksPropInt(value); return 0;
    default: ksNotify(KS_NFY_WARN, 0, "Unknown property %d", token); return -3;
    }
}

float ksDataSet::getProp(int token)
{
    switch (token) {
    case KSDS_TYPE: return static_cast<float>(type);
    case KSDS_LOADED: return static_cast<float>(loaded);
    case KSDS_LOADER: return static_cast<float>(loader);
    case KSDS_USED: return static_cast<float>(used);
    case KSDS_LOADER_FLAGS: return static_cast<float>(static_cast<int32_t>(loaderFlags));
    case KSDS_LOADER_FLAGS2: return static_cast<float>(loaderValue);
    case KSDS_IN_PLACE: return static_cast<float>(inPlace);
    default: return ksCommon::getProp(token);
    }
}

void ksDataSet::printBody()
{
    static const char *const types[] = {"Empty", "Geometry", "Audio", "Texture"};
    // Choice 0 is the framework's own OpenFlight reader, 1 the toolkit's
    // loader registry.
    static const char *const loaderNames[] = {"Kestra Flight", "Toolkit Flight"};
    ksCommon::printBody();
    // The range checks keep out-of-range values from indexing past the two name tables.
    if (type >= 0 && type <= 3)
        printf("\tType   : %s\n", types[type]);
    else
        printf("\tType   : <Unknown> %d\n", type);
    if (loader == 0 || loader == 1)
        printf("\tLoader : %s\n", loaderNames[loader]);
    else
        printf("\tLoader : <Unknown> %d\n", loader);
    printf("\tDataset is %s\n", used ? "Dirty" : "Clean");
    printf("\tDataset is %s\n", loaded ? "loaded" : "not loaded");
    printf("\tdata   : 0x%lx\n", _ksAddr(data));
}

pfNode *ksDataSet::getPf() const
{
    // Null for every type except geometry.
    return type == KSDS_GEOMETRY ? static_cast<pfNode *>(data) : nullptr;
}

// ---------------------------------------------------------------- loading

int ksDataSet::load()
{
    if (loaded)
        return 0;
    if (!configured())
        return -1;
    // A data set marked paged in but not loaded is loaded directly. One that is paging warns. One
    // that is paged out asks the manager, and 0 then means the request was accepted, not that the
    // data is loaded.
    if (!inPlace && pageState != KSDS_PAGED_IN) {
        if (pageState != KSDS_PAGED_OUT) {
            ksNotify(KS_NFY_WARN, 0, "Dataset \"%s\" is paging - can't load", _ksNameOf(this));
            return -1;
        }
        ksDbm *m = pager(this, "ksLoadDS");
        return m && m->pageIn(this) == 0 ? 0 : -1;
    }
    return loadNow();
}

// The format gets the name as its only argument, and the data set is reset to empty.
int ksDataSet::failLoad(const char *format, const char *name)
{
    ksNotify(KS_NFY_WARN, 0, format, name);
    type = KSDS_EMPTY;
    return -1;
}

// Callers only reach this when nothing is loaded, so no earlier data is released here.
int ksDataSet::storeTree(pfNode *tree)
{
    data = tree;
    type = KSDS_GEOMETRY;
    loaded = 1;
    _ksCleanUserData(tree);
    return 0;
}

// The order of dispatch is: a builder for the exact name, then user loaders by suffix, then
// OpenFlight and fast files (plain or compressed), then the toolkit's loader for other suffixes
// that are not textures, and last a texture file.
int ksDataSet::loadNow()
{
    if (loaded)
        return 0;
    if (!configured())
        return -1;
    ksNotify(KS_NFY_NOTE, 0, "ksLoadDS: loading in pid %d", static_cast<int>(getpid()));
    const char *name = _ksNameOf(this);
    if (!name[0]) {
        ksNotify(KS_NFY_WARN, 0, "Load: NULL dataset or file name");
        return -1;
    }
    if (builders) {
        auto it = builders->find(name);
        if (it != builders->end()) {
            pfNode *tree = it->second(name);
            // The builder names the files it could not read; this says
            // which model went without.
            return tree ? storeTree(tree) : failLoad("Load: The builder of \"%s\" made no model", name);
        }
    }
    const char *dot = strrchr(name, '.');
    if (!dot) {
        ksNotify(KS_NFY_WARN, 0, "Load: Unknown file type: \"%s\"", name);
        return -1;
    }
    // The first record whose suffix matches handles the file. If it fails, neither later records
    // nor the built-in loaders are tried.
    for (int i = 0; i < getNumLoader(); i++) {
        const ksDSLoaderRec *l = getLoader(i);
        if (!is(dot, l->suffix))
            continue;
        char path[KS_FILEPATH_SIZE];
        // The loader receives the resolved path, not the bare name.
        if (!ksFindFile(name, path, 4)) {
            ksNotify(KS_NFY_WARN, 0, "Load: Can't find dataset file: \"%s\"", name);
            return -1;
        }
        void *result = l->fn(path);
        if (!result) {
            ksNotify(KS_NFY_WARN, 0, "Load: User loader for \"%s\" files failed for file \"%s\"", l->suffix, name);
            data = nullptr;
            return -1;
        }
        // What the loader made is only held once make takes it.
        if (make(result, l->type) != 0) {
            data = nullptr;
            return -1;
        }
        ksNotify(KS_NFY_INFO, 0, "Load: User loader for \"%s\" files successfully loaded \"%s\"", l->suffix, name);
        return 0;
    }
    pfNode *tree = nullptr;
    // The last 'f' picks the inner suffix: "town.flt.gz" yields "flt.gz". Other compressed names
    // leave tree null and fall through to the checks below.
    if (is(dot, ".gz") || is(dot, ".Z")) {
        const char *f = strrchr(name, 'f');
        if (is(f, "flt.gz") || is(f, "flt.Z"))
            tree = loadFlight();
        else if (is(f, "fst.gz") || is(f, "fst.Z"))
            tree = loadFast();
    } else if (is(dot, ".flt")) {
        tree = loadFlight();
    } else if (is(dot, ".fst")) {
        tree = loadFast();
    } else if (!IsTexture(dot)) {
        tree = pfdLoadFile(name);
    }
    if (tree)
        return storeTree(tree);
    // A non-texture name that produced no tree fails here.
    if (!IsTexture(dot))
        return failLoad("Load: Don't know how to load: %s", name);

    pfTexture *tex = pfNewTex(ksGetSharedArena());
    if (!tex)
        return failLoad("Load: failed to load texture: \"%s\"", name);
    ksNotify(KS_NFY_INFO, 0, "Loading texture file: \"%s\"", name);
    // Any return other than 1 from the texture load counts as failure, and the new texture is
    // deleted.
    if (ksLoadTexFile(tex, name) != 1) {
        pfDelete(tex);
        data = nullptr;
        return failLoad("Load: failed to load texture: \"%s\"", name);
    }
    // The data set holds its texture: a texture made from it, or a copy,
    // holds its own reference.
    pfRef(tex);
    data = tex;
    type = KSDS_TEXTURE;
    loaded = 1;
    return 0;
}

pfNode *ksDataSet::loadFlight()
{
    const char *name = _ksNameOf(this);
    char path[KS_FILEPATH_SIZE];
    // Loader 1 uses only the toolkit's search path and loader. Any other value uses the
    // framework's search path and the registered reader.
    if (loader == 1) {
        if (!pfFindFile(name, path, 4)) {
            ksNotify(KS_NFY_WARN, 0, "Can't find dataset file: \"%s\"", name);
            return nullptr;
        }
        ksNotify(KS_NFY_NOTE, 0, "Loading \"%s\"", path);
        return pfdLoadFile(path);
    }
    if (!ksFindFile(name, path, 4)) {
        ksNotify(KS_NFY_WARN, 0, "Can't find dataset file: \"%s\"", name);
        return nullptr;
    }
    if (!fltReader.load || !fltReader.dbProp) {
        ksNotify(KS_NFY_WARN, 0, "Load: no OpenFlight reader in this program for \"%s\"", name);
        return nullptr;
    }
    // Flag bits 0-4, in this order, switch the reader's properties 3, 6,
    // 5, 8 and 4.
    static const int props[5] = {3, 6, 5, 8, 4};
    // The reader is shared by all data sets, so its properties are set again before each load. For
    // example, flags 5 (bits 0 and 2) set properties 3 and 5 to 1 and properties 6, 8 and 4 to 0.
    // Property 7 then gets loaderValue.
    for (int bit = 0; bit < 5; bit++)
        fltReader.dbProp(props[bit], (loaderFlags >> bit) & 1u ? 1.0f : 0.0f);
    fltReader.dbProp(7, static_cast<float>(loaderValue));
    return fltReader.load(path, this);
}

pfNode *ksDataSet::loadFast()
{
    const char *name = _ksNameOf(this);
    char path[KS_FILEPATH_SIZE];
    // Fast files are found on the toolkit's path whatever the loader setting.
    if (!pfFindFile(name, path, 4)) {
        ksNotify(KS_NFY_WARN, 0, "Can't find dataset file: \"%s\"", name);
        return nullptr;
    }
    return ksLoadFast(path);
}

int ksDataSet::make(void *what, ksDSType kind)
{
    // An already loaded data set returns 0 without taking what it is given.
    if (loaded)
        return 0;
    if (!configured())
        return -1;
    // Geometry has its user data cleaned, a texture gains a reference, and audio is kept as given.
    // Any other type is refused with -1. A null pointer is accepted and leaves the data set loaded
    // with no data.
    switch (kind) {
    case KSDS_GEOMETRY:
        if (what)
            _ksCleanUserData(static_cast<pfNode *>(what));
        break;
    case KSDS_AUDIO: break;
    case KSDS_TEXTURE:
        if (what)
            pfRef(what);
        break;
    default: pfNotify(PFNFY_WARN, PFNFY_USAGE, "ksMakeDS: Bad type for DataSet: \"%s\"", _ksNameOf(this)); return -1;
    }
    type = kind;
    data = what;
    loaded = 1;
    ksNotify(KS_NFY_INFO, 0, "ksMakeDS: Dataset %s successfully made", _ksNameOf(this));
    return 0;
}

// ---------------------------------------------------------------- unloading

int ksDataSet::unload()
{
    if (!data) {
        ksNotify(KS_NFY_WARN, 0, "Dataset not loaded");
        return -1;
    }
    // In-place data sets unload at once. Paged ones ask the manager to page them out.
    if (!inPlace) {
        ksDbm *m = pager(this, "ksUnloadDS");
        return m && m->pageOut(this) == 0 ? 0 : -1;
    }
    return unloadNow();
}

int ksDataSet::unloadNow()
{
    if (!data) {
        ksNotify(KS_NFY_WARN, 0, "Dataset not loaded");
        return -1;
    }
    // Geometry is deleted asynchronously, audio is freed, and a texture drops this data set's
    // reference before its asynchronous delete.
    switch (type) {
    case KSDS_GEOMETRY:
        ksNotify(KS_NFY_NOTE, 0, "ksUnloadDS: deleting node 0x%lx in pid %d", _ksAddr(data),
                 static_cast<int>(getpid()));
        if (pfAsyncDelete(data) == -1)
            ksNotify(KS_NFY_WARN, 0, "0x%lx is not a pfObject", _ksAddr(data));
        break;
    case KSDS_AUDIO: ksFree(data); break;
    case KSDS_TEXTURE:
        ksNotify(KS_NFY_NOTE, 0, "ksUnloadDS: deleting texture");
        pfUnref(data);
        if (pfAsyncDelete(data) == -1)
            ksNotify(KS_NFY_WARN, 0, "0x%lx is not a pfObject", _ksAddr(data));
        break;
    case KSDS_EMPTY: break;
    default: ksNotify(KS_NFY_WARN, 0, "Unknown dataset type"); break;
    }
    // The state is reset even for an unknown type.
    loaded = 0;
    used = 0;
    data = nullptr;
    return 0;
}

void ksDataSet::setPageState(int state)
{
    // If loading fails, the page state is left as it was. Any state other than paged in or paged
    // out is simply recorded.
    if (state == KSDS_PAGED_IN && !loaded) {
        if (loadNow() != 0)
            return;
    } else if (state == KSDS_PAGED_OUT && data) {
        unloadNow();
    }
    pageState = state;
}

// ---------------------------------------------------------------- flat functions

ksDataSet *ksNewDS(void)
{
    return new ksDataSet(nullptr);
}

ksDataSet *ksNewDSCopy(const ksDataSet *src)
{
    return new ksDataSet(src);
}

ksDataSet *ksGetDS(int i)
{
    return ksDataSet::get(i);
}

int ksGetNumDS(void)
{
    return ksDataSet::getNum();
}

ksDataSet *ksFindDS(const char *name)
{
    return ksDataSet::find(name);
}

void *ksGetDSPfObj(ksDataSet *ds)
{
    return ds ? ds->getData() : nullptr;
}

int ksLoadDS(ksDataSet *ds)
{
    // Returns -3 for null or for an object of another class.
    if (!ds || ds->getId() != KS_DATASET_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "ksLoadDS: not a dataset");
        return -3;
    }
    return ds->load();
}

int ksMakeDS(ksDataSet *ds, void *data, ksDSType type)
{
    return ds ? ds->make(data, type) : -1;
}

int ksDSLoader(ksDSLoaderFunc fn, ksDSType type, char *suffix)
{
    return ksDataSet::addLoader(fn, type, suffix);
}

ksDataSet *ksNewDataSet(void)
{
    return ksNewDS();
}

ksDataSet *ksFindDataSet(const char *name)
{
    return ksFindDS(name);
}

int ksAddDataSetBuilder(const char *name, ksDataSetBuilder fn)
{
    if (!name || !fn)
        return -1;
    if (!builders)
        builders = new std::map<std::string, ksDataSetBuilder>;
    (*builders)[name] = fn;
    return 0;
}

void _ksDSFltReader(const ksDSFltReader *reader)
{
    // The reader is kept by value. Passing null clears every entry point.
    fltReader = reader ? *reader : ksDSFltReader{};
    if (reader && reader->setTexLoader && configured())
        reader->setTexLoader(_ksDSLoadTex);
}

pfTexture *_ksDSLoadTex(const char *name)
{
    if (!name || !name[0])
        return nullptr;
    // A new data set is in place, so load reads the file now. If it fails, the data set is deleted
    // and the caller gets null.
    ksDataSet *ds = ksNewDS();
    ds->setName(name);
    if (ds->load() != 0) {
        ksDelete(ds);
        return nullptr;
    }
    ksTexture *t = _ksNewTex();
    if (_ksMakeTex(t, ds) != 0) {
        ksDelete(t);
        return nullptr;
    }
    // The caller gets the toolkit texture of the framework texture made from the data set.
    return _ksGetPfTex(t);
}

void _ksRegisterDataSets(void)
{
    // Supplies initialisation, configuration and name lookup to the layer. The third slot is left
    // null.
    ksLayerClassHooks h = {ksDataSet::initClass, ksDataSet::configureAll, nullptr, findHook};
    _ksLayerClass(KS_LAYER_DATASET, &h);
}
