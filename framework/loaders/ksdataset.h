// Data sets: one file of the database and what was loaded from it (a
// scene-graph tree, a toolkit texture or opaque audio data). Loading picks
// a reader by the name's suffix: a loader the application registered, a
// tree builder registered under the name, the OpenFlight reader, the fast
// file reader, the toolkit's loader registry, or the texture loader. A
// paged data set (property 2006 at 0) hands its loads and unloads to the
// database manager, whose page step runs them in the database stage.
//
// - ksDataSet (class id 1001) keeps the defined fields: type, dirty ("used")
//   flag, immediate-load flag, loader choice (default 1), loader flags and
//   value, loaded flag, data (void *), page state, plus the outcome of its
//   last paged load. getData() is the data field (ksGetDSPfObj); getPf()
//   answers the tree of a geometry data set only, so a texture is never
//   handed out as a node.
// - Dispatch, in order: loaded (0), not configured (-1, silent), paged (queue
//   a page-in on model 0 from state 0; "Dataset \"%s\" is paging - can't
//   load" in states 1 and 3), then loadNow: empty name, a tree builder
//   registered under the name (ksAddDataSetBuilder, for demos and tests; a
//   null tree fails as "Load: The builder of \"<name>\" made no model": the
//   builder names the files it could not read), no dot, user loaders by exact
//   suffix, ".gz"/".Z" by the text from the last 'f', ".flt", ".fst", the
//   registry for non-texture suffixes, texture files. Suffixes include their
//   dot; IsTexture takes them so. A file that is not found ("Can't find
//   dataset file", "Load: Can't find dataset file") is a warning, not a
//   notice: it is the reason of a failed load, and a program shows warnings,
//   so every failed load names its file and why.
// - Faults mended: setProp of 2000, 2001, 2003 or an unknown token warns
//   "Unknown property %d" and answers -3 (never the fatal level). A user
//   loader whose result make refuses fails the load (-1, data cleared). The
//   texture made for a failed texture load is deleted. localCopy deep-copies
//   geometry only, shares a texture by reference (pfRef), duplicates an audio
//   block (ksGetMallSize), and starts the copy at page state 0 (2 when a
//   loaded paged source is copied). The texture of a texture data set is held
//   with a reference (taken by load and make, dropped by the unload before
//   pfAsyncDelete), so copies and ksTextures never see it freed under them.
//   Addresses print as 0x%lx. A registered suffix of 80 characters or more is
//   refused.
// - configureAll hands the framework's path to the toolkit only when the
//   framework built one (a program that set only pfFilePath keeps it), gives
//   the OpenFlight reader the data sets' texture loader, loads every data set
//   that is not paged, and installs ksDbm::pageCallback as the database
//   stage's function when any data set is paged.
// - The OpenFlight reader is in ksflt, above this library. It hands the data
//   sets a ksDSFltReader {_ksLoadFlt, _ksDbProp, _mgSetTexLoader} from
//   _ksInitFlt, which ksInitSys runs at its place in the class order (slot
//   KS_LAYER_FLT; ksinit refers to it, so the reader is always linked); a
//   program that links the reader without the framework's start-up gets it
//   from a namespace-scope initialiser in flight.cpp. Loader choice 0 uses it
//   (properties 3, 6, 5, 8, 4 from flag bits 0-4, 7 from the value); without
//   it the load warns "Load: no OpenFlight reader in this program". The
//   reader's texture images come from _ksDSLoadTex (a texture data set of the
//   name, then a ksTexture) only once the system is configured: before that
//   its own loader serves.
// - Deleting a data set unloads it at once, paged or not, after leaving the
//   instance list; the page step and the result collection pass over queued
//   requests whose data set is no longer listed (isInstance).
// - Tests: tests/test_dataset.cpp (dispatch table with a stand-in reader,
//   user loaders, making, properties, copies, fast files and their textures,
//   ksWriteObjFast through a stand-in entity hook), each in a fresh
//   configured program.
#ifndef KS_DATASET_H
#define KS_DATASET_H

#include "common.h"

class pfNode;
class pfTexture;

enum {
    KSDS_TYPE = 2000,          // read-only: 0 empty, 1 geometry, 2 audio, 3 texture
    KSDS_LOADED = 2001,        // read-only
    KSDS_LOADER = 2002,        // OpenFlight files: 0 the framework's reader, 1 the registry
    KSDS_USED = 2003,          // read-only: a made object uses the tree ("Dirty")
    KSDS_LOADER_FLAGS = 2004,  // bits 0-4: OpenFlight reader properties 3, 6, 5, 8, 4
    KSDS_LOADER_FLAGS2 = 2005, // the OpenFlight reader's property 7
    KSDS_IN_PLACE = 2006       // 1 load at once, 0 paged
};
typedef int ksDSType;
enum { KSDS_EMPTY = 0, KSDS_GEOMETRY = 1, KSDS_AUDIO = 2, KSDS_TEXTURE = 3 };
// Paging states.
enum { KSDS_PAGED_OUT = 0, KSDS_PAGING_IN = 1, KSDS_PAGED_IN = 2, KSDS_PAGING_OUT = 3 };

// A loader the application registers for a suffix (with its dot): called
// with the found path, its result becomes the data set's data.
typedef void *(*ksDSLoaderFunc)(char *path);
struct ksDSLoaderRec {
    ksDSLoaderFunc fn;
    char suffix[80];
    ksDSType type;
};

class ksDataSet : public ksCommon {
public:
    static int initClass();
    static int installAdf();
    // Hands the search path to the toolkit and loads every data set that
    // is not paged.
    static int configureAll();
    static ksDataSet *find(const char *name);
    static ksDataSet *get(int i);
    static int getNum();
    // True while `ds` is a data set that has not been deleted.
    static bool isInstance(const ksDataSet *ds);
    // 0, or -1 for a null function or a suffix that does not fit.
    static int addLoader(ksDSLoaderFunc fn, ksDSType type, const char *suffix);
    static const ksDSLoaderRec *getLoader(int i);
    static int getNumLoader();

    explicit ksDataSet(const ksDataSet *src);
    ~ksDataSet() override;

    ksCommon &operator=(const ksCommon &src) override;
    ksDataSet &operator=(const ksDataSet &src);
    void localCopy(const ksDataSet &src);
    // Tokens 2002, 2004-2006; any other warns and answers -3.
    int setProp(int token, float value) override;
    float getProp(int token) override;
    void printBody() override;

    // 0 when loaded (or a page-in was queued), -1 on failure.
    int load();
    // -1 ("Dataset not loaded") when nothing is held.
    int unload();
    // Wraps data built by the caller: 0, or -1.
    int make(void *data, ksDSType type);
    // The data: a tree, a texture or an audio block, NULL when none.
    void *getData() const { return data; }
    // The tree of a geometry data set, NULL for any other.
    pfNode *getPf() const;
    pfNode *loadFlight();
    pfNode *loadFast();
    // Objects mark the tree used while one of them holds it in place.
    void setUsed(int u) { used = u; }

    int getPageState() const { return pageState; }
    // Tests move a paged data set by hand: into state 2 it loads at
    // once, into state 0 it unloads at once.
    void setPageState(int state);

    // The database manager's page step and result collection: the load or
    // unload at once, whatever the paging flag, and the outcome of the
    // last paged load.
    int loadNow();
    int unloadNow();
    int getPageError() const { return pageError; }
    void setPageError(int e) { pageError = e; }
    void putPageState(int state) { pageState = state; }

private:
    // 0, or -1 with the data set left empty.
    int storeTree(pfNode *tree);
    int failLoad(const char *format, const char *name);

    int32_t type;
    int32_t used;
    int32_t inPlace;
    int32_t loader;
    uint32_t loaderFlags;
    int32_t loaderValue;
    int32_t loaded;
    void *data;
    int32_t pageState;
    int32_t pageError;
};

// The flat functions.
ksDataSet *ksNewDS(void);
ksDataSet *ksNewDSCopy(const ksDataSet *src);
ksDataSet *ksGetDS(int i);
int ksGetNumDS(void);
ksDataSet *ksFindDS(const char *name);
void *ksGetDSPfObj(ksDataSet *ds);
int ksLoadDS(ksDataSet *ds);
int ksMakeDS(ksDataSet *ds, void *data, ksDSType type);
int ksDSLoader(ksDSLoaderFunc fn, ksDSType type, char *suffix);
// Earlier names of ksNewDS and ksFindDS.
ksDataSet *ksNewDataSet(void);
ksDataSet *ksFindDataSet(const char *name);

// Trees made in code under a data-set name (demos, tests): a data set of
// that name loads by calling the builder instead of reading a file.
// Register before ksInitSys (every process forked later knows them).
typedef pfNode *(*ksDataSetBuilder)(const char *name);
int ksAddDataSetBuilder(const char *name, ksDataSetBuilder fn);

// The framework's OpenFlight reader lives in a library above this one; it
// hands the data sets its entry points when it starts (_ksInitFlt, which
// ksInitSys runs at its place in the class order):
// the reader, its property setter, and the setter of its texture-image
// loader, which the data sets give their own texture loader
// (_ksDSLoadTex) once the system is configured.
struct ksDSFltReader {
    pfNode *(*load)(const char *path, ksDataSet *ds);
    int (*dbProp)(int id, float value);
    void (*setTexLoader)(pfTexture *(*fn)(const char *name));
};
void _ksDSFltReader(const ksDSFltReader *reader);
// A texture by file name for the OpenFlight reader: a texture data set
// of that name loaded and a framework texture made from it, whose toolkit
// texture is answered (NULL when it cannot be loaded).
pfTexture *_ksDSLoadTex(const char *name);

// Fills the data sets' slot of the kernel's class table.
void _ksRegisterDataSets(void);

#endif
