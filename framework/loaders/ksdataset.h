// Data sets: a named model source whose loaded tree objects copy, clone or
// use. The model-loading layer completes the class; what is here is what
// objects need: loading through the loader registry or a tree builder
// registered by name, paging states, unloading.
#ifndef KS_DATASET_H
#define KS_DATASET_H

#include "common.h"

class pfNode;

enum {
    KSDS_TYPE = 2000,      // 0 empty, 1 geometry, 2 audio, 3 texture
    KSDS_LOADED = 2001,
    KSDS_LOADER = 2002,
    KSDS_USED = 2003,
    KSDS_LOADER_FLAGS = 2004,
    KSDS_LOADER_FLAGS2 = 2005,
    KSDS_IN_PLACE = 2006
};
enum { KSDS_EMPTY = 0, KSDS_GEOMETRY = 1 };
// Paging states.
enum { KSDS_PAGED_OUT = 0, KSDS_PAGING_IN = 1, KSDS_PAGED_IN = 2, KSDS_PAGING_OUT = 3 };

class ksDataSet : public ksCommon {
public:
    static int initClass();
    // Loads every data set that loads in place and is not loaded yet.
    static int configureAll();
    static ksDataSet *find(const char *name);
    static ksDataSet *get(int i);
    static int getNum();

    explicit ksDataSet(const ksDataSet *src);
    ~ksDataSet() override;

    int setProp(int token, float value) override;
    float getProp(int token) override;
    void printBody() override;

    // 0 when loaded or queued for paging in, -1 on failure.
    int load();
    // -1 ("Dataset not loaded") when nothing is loaded.
    int unload();
    pfNode *getPf() const { return root; }
    int getPageState() const { return pageState; }
    // Tests and the paging layer move the state (a page-in that arrived
    // loads the tree).
    void setPageState(int state);

private:
    int loadNow();

    int32_t type;
    int32_t loaded;
    int32_t loader;
    int32_t used;
    uint32_t loaderFlags;
    int32_t loaderFlags2;
    int32_t inPlace;
    int32_t pageState;
    pfNode *root;
};

ksDataSet *ksNewDataSet(void);
ksDataSet *ksFindDataSet(const char *name);

// Trees made in code under a data-set name (demos, tests): a data set of
// that name loads by calling the builder instead of reading a file.
// Register before ksInitSys (every process forked later knows them).
typedef pfNode *(*ksDataSetBuilder)(const char *name);
int ksAddDataSetBuilder(const char *name, ksDataSetBuilder fn);

// Fills the data sets' slot of the kernel's class table.
void _ksRegisterDataSets(void);

#endif
