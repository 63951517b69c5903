// Data sets: one file of the database and what was loaded from it (a
// scene-graph tree, a toolkit texture or opaque audio data). Loading picks
// a reader by the name's suffix: a loader the application registered, a
// tree builder registered under the name, the OpenFlight reader, the fast
// file reader, the toolkit's loader registry, or the texture loader. A
// paged data set (property 2006 at 0) hands its loads and unloads to the
// database manager, whose page step runs them in the database stage.
// Every failed load is a warning naming its file and why.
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
    // Hands the search path to the toolkit (only when the framework built
    // one: a program that set only the toolkit's keeps it) and loads every
    // data set that is not paged.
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
    // Unloads at once, paged or not; queued page requests pass over it.
    ~ksDataSet() override;

    ksCommon &operator=(const ksCommon &src) override;
    ksDataSet &operator=(const ksDataSet &src);
    // Geometry is copied deep, a texture shared by reference, an audio
    // block duplicated; the copy starts unpaged (2 when a loaded paged
    // source is copied).
    void localCopy(const ksDataSet &src);
    // Tokens 2002, 2004-2006; any other warns and answers -3.
    int setProp(int token, float value) override;
    float getProp(int token) override;
    void printBody() override;

    // 0 when loaded (or a page-in was queued), -1 on failure. A texture is
    // held with a reference, so copies and ksTextures never see it freed.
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
