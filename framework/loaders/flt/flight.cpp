// The OpenFlight reader's driver: loader properties, the loader state, the
// load of one top-level file with its callbacks, statistics and dump, the
// conversion of one file with its fixed order of post-passes, and the
// projection of file coordinates into the database's local system.
#include "fltint.h"

#include "ksbase.h"
#include "ksdataset.h"
#include "ksdbm.h"
#include "kslist.h"

#include "arenas.h"
#include "clock.h"
#include "pfscene.h"
#include "prlight.h"
#include "prmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The state of the file being converted, read by every converter; nested external loads rebind it,
// so it is restored after them.
Mgst *mgst = nullptr;

namespace {

// Properties 0-8 are stored truncated toward zero (2.7 becomes 2); property 9 keeps its float.
int intProps[9];
float floatProp9;

pfNode *namedNodes[MG_NAMED];
// firstLoad stays set until the first top-level load has run _ksInitFlt; firstDump stays set until
// a dump file has opened, and it chooses truncate or append.
int firstLoad = 1;
int firstDump = 1;
int terrain = 0;
// The one loader state, made on the first file load and reused by every file after it, external
// references included.
Mgst *theState = nullptr;

double now() { return pfGetTime(); }

// The dump file: "./ksDump", else ksDump in PFTMPDIR, $TMPDIR or /tmp.
FILE *openDump()
{
    // The first dump of the process truncates and later ones append, so successive loads share one
    // file.
    const char *mode = firstDump ? "w" : "a";
    FILE *f = fopen("./ksDump", mode);
    if (!f) {
        const char *dir = getenv("PFTMPDIR");
        if (!dir || !*dir)
            dir = getenv("TMPDIR");
        if (!dir || !*dir)
            dir = "/tmp";
        f = fopen((std::string(dir) + "/ksDump").c_str(), mode);
    }
    if (f)
        firstDump = 0;
    return f;
}

void dumpTree(const char *path, pfNode *root)
{
    FILE *f = openDump();
    if (!f)
        return;
    ksNotify(KS_NFY_WARN, 0, "Loader is dumping scene graph to file,\"ksDump\"");
    ksNotify(KS_NFY_WARN, 0, "The file is either in current directory (if writable) or /usr/tmp/");
    fprintf(f, "Kestra Flight loader dump: file %s\n\nBEGIN\n", path);
    fflush(f);
    pfPrint(root, 48, 3, f);
    fprintf(f, "\nEND /* %s */\n", path);
    fclose(f);
}

} // namespace

int _ksDbProp(int id, float value)
{
    if (id >= 0 && id <= 8) {
        intProps[id] = static_cast<int>(value);
        return 0;
    }
    if (id == 9) {
        floatProp9 = value;
        return 0;
    }
    return -1;
}

float _ksGetDbProp(int id)
{
    if (id >= 0 && id <= 8)
        return static_cast<float>(intProps[id]);
    if (id == 9)
        return floatProp9;
    ksNotify(KS_NFY_WARN, 0, "_ksGetDbProp(): Attempt to get unknown prop %d", id);
    return -1.0f;
}

// The data sets reach this reader, and give it their texture loader once
// the system is configured, through what it hands them here.
int _ksInitFlt(void)
{
    // Static, so the table handed to the data sets outlives this call.
    static const ksDSFltReader reader = {_ksLoadFlt, _ksDbProp, _mgSetTexLoader};
    _ksDSFltReader(&reader);
    return 0;
}

namespace {
// A program that links the reader's object for any reason hands it to the
// data sets before main; framework programs get it from ksInitSys, which
// refers to it and starts it at its place in the class order.
const int handedToDataSets = _ksInitFlt();
} // namespace

int _mgTerrain(void) { return terrain; }

void _mgSetCurrentNamedNode(pfNode *node)
{
    // Levels outside 0 to MG_NAMED-1 keep no named node.
    if (mgst && mgst->level >= 0 && mgst->level < MG_NAMED)
        namedNodes[mgst->level] = node;
}

pfNode *_mgNamedNode(int level) { return level >= 0 && level < MG_NAMED ? namedNodes[level] : nullptr; }

void _mgForgetNamedNode(pfNode *node)
{
    for (pfNode *&n : namedNodes)
        if (n == node)
            n = nullptr;
}

void _mgClearNamedNodes(int from)
{
    // With from at or below 0 every slot clears; a positive from clears only its own slot, e.g.
    // from 3 clears slot 3 and leaves slot 4 as it was.
    for (int i = from < 0 ? 0 : from; i < MG_NAMED; i++)
        if (i == from || from <= 0)
            namedNodes[i] = nullptr;
}

void _mgFormatError(void)
{
    ksNotify(KS_NFY_WARN, 0, "File format error in : \"%s\"", mgst ? mgst->path.c_str() : "");
}

pfMaterial *_mgNewDefaultMtl(void)
{
    pfMaterial *m = pfNewMtl(pfGetSharedArena());
    if (!m)
        return nullptr;
    pfMtlSide(m, PFMTL_BOTH);
    pfMtlColor(m, PFMTL_AMBIENT, 0, 0, 0);
    pfMtlColor(m, PFMTL_DIFFUSE, 0, 0, 0);
    pfMtlColor(m, PFMTL_SPECULAR, 0, 0, 0);
    pfMtlColor(m, PFMTL_EMISSION, 0, 0, 0);
    pfMtlShininess(m, 0.0f);
    pfMtlAlpha(m, 1.0f);
    pfMtlColorMode(m, PFMTL_BOTH, MG_MTL_COLOR_MODE);
    return m;
}

Mgst *_ksNewMgst(void)
{
    // nothrow makes an allocation failure a null result with a warning rather than an exception.
    Mgst *st = new (std::nothrow) Mgst();
    if (!st) {
        ksNotify(KS_NFY_WARN, 0, "Could not calloc from heap for mgst!");
        return nullptr;
    }
    st->geodePool = _mgNewList(sizeof(mgGeodeRec), 20);
    st->polyPool = _mgNewList(sizeof(mgPoly), 100);
    st->linkPool = _mgNewList(sizeof(mgVtxLink), 1000);
    st->vtxPool = _mgNewList(sizeof(mgVtx), 1000);
    st->refPool = _mgNewList(sizeof(mgRef), 20);
    st->instPool = _mgNewList(sizeof(mgInstDef), 20);
    st->geodeRecs = new ksList(20);
    st->texPal = new ksList(20);
    st->gstates = new ksList(20);
    st->mtlList = new ksList(20);
    pfMaterial *def = _mgNewDefaultMtl();
    if (!st->geodePool || !st->polyPool || !st->linkPool || !st->vtxPool || !st->refPool || !st->instPool ||
        !st->geodeRecs || !st->texPal || !st->gstates || !st->mtlList || !def) {
        ksNotify(KS_NFY_WARN, 0, "Could not calloc from heap for mgst!");
        // The half-built state can be deleted: null pools are skipped and deleting a null list
        // does nothing.
        _ksDelMgst(st);
        return nullptr;
    }
    pfMakeIdentMat(st->ident);
    // The list holds a reference to the default material, which each load puts in slot 64 of mtls.
    pfRef(def);
    st->mtlList->add(def);
    // A new state puts properties 0, 2 and 1 back to -1.
    _ksDbProp(0, -1);
    _ksDbProp(2, -1);
    _ksDbProp(1, -1);
    return st;
}

int _ksDelMgst(Mgst *st)
{
    if (!st)
        return 0;
    for (mgRecPool *p : {st->geodePool, st->polyPool, st->linkPool, st->vtxPool, st->refPool, st->instPool})
        if (p)
            _mgDelList(p);
    delete st->geodeRecs;
    delete st->texPal;
    delete st->gstates;
    delete st->mtlList;
    // Both globals are cleared so neither points at the freed state.
    if (theState == st)
        theState = nullptr;
    if (mgst == st)
        mgst = nullptr;
    delete st;
    return 0;
}

int _mgApplyProjD(double *x, double *y, double *z)
{
    // Unit scale comes before projection: with feet (0.3048) a coordinate of 10 becomes 3.048 and
    // only then is projected; without a database manager, or with another projection, the scaled
    // values stand.
    const double s = mgst ? mgst->unitScale : 1.0;
    *x *= s;
    *y *= s;
    *z *= s;
    if (!mgst || !mgst->dbm)
        return 0;
    double ox, oy, oz;
    switch (mgst->projection) {
    case 4: ksDbmUTMtoLCS(mgst->dbm, *x, *y, *z, &ox, &oy, &oz); break;
    // The geodetic case hands y before x to the conversion.
    case 5: ksDbmLLEtoLCS(mgst->dbm, *y, *x, *z, &ox, &oy, &oz); break;
    case 6: ksDbmGeoctoLCS(mgst->dbm, *x, *y, *z, &ox, &oy, &oz); break;
    default: return 0;
    }
    *x = ox;
    *y = oy;
    *z = oz;
    return 0;
}

int _mgApplyProj(float *x, float *y, float *z)
{
    // The float form goes through the double one, so both scale and project alike.
    double dx = *x, dy = *y, dz = *z;
    _mgApplyProjD(&dx, &dy, &dz);
    *x = static_cast<float>(dx);
    *y = static_cast<float>(dy);
    *z = static_cast<float>(dz);
    return 0;
}

pfGroup *_mgRecurseLoadFlt(const char *path)
{
    if (!path)
        return nullptr;
    int length = 0;
    uint8_t *buf = _mgReadFlt(path, &length);
    if (!buf)
        return nullptr;
    const double start = now();
    if (!theState) {
        theState = _ksNewMgst();
        if (!theState) {
            ksNotify(KS_NFY_WARN, 0, "Could not initialize loader");
            _mgMunmap();
            return nullptr;
        }
    }
    Mgst *st = mgst = theState;
    st->path = path;
    // Every per-file field is reset here because the state is shared with earlier files; the pools
    // are reset rather than freed.
    st->header = st->colors = st->materials = st->vtxPal = mgRec{nullptr, 0};
    st->level = 0;
    st->unitScale = 1.0;
    st->projection = 0;
    st->revision = 0;
    st->palVtxBase = st->numPalVtx = 0;
    st->bboard = nullptr;
    st->dbm = nullptr;
    _mgResetOldVtxs();
    _mgResetVtxTris();
    st->root = pfNewGroup();
    st->nTris = st->nGSets = st->nLPoints = st->nBboards = st->nLayers = st->nGStates = st->nMtls = st->nTexs = 0;
    memset(st->mtls, 0, sizeof st->mtls);
    memset(st->mtlRecs, 0, sizeof st->mtlRecs);
    st->mtlWarned = 0;
    memset(st->texs, 0, sizeof st->texs);
    st->geodeRecs->reset();
    st->texPal->reset();
    for (mgRecPool *p : {st->geodePool, st->polyPool, st->linkPool, st->vtxPool, st->refPool, st->instPool})
        _mgResetList(p);
    _mgResetUserData();
    mgExtRefList extRefs;
    // Slot 64 of mtls takes the default material made with the state.
    st->mtls[64] = static_cast<pfMaterial *>((*st->mtlList)[0]);

    pfGroup *root = st->root;
    // A file that fails to build loses its mapping, its user data and its partial tree; none of it
    // is returned.
    if (!_mgMakePFTree(buf, buf + length, root)) {
        _mgMunmap();
        _mgCleanUserData(root);
        pfDelete(root);
        return nullptr;
    }
    // The post-passes run in this order over the complete tree; the clone budget is reset just
    // before references are made.
    _mgMakeLayers(root);
    _mgMakeGSets();
    _mgMakeLods(root);
    _mgMakeSwitches(root);
    _mgResetCloneBudget();
    _mgMakeReferences(root, &extRefs);
    _mgMunmap();
    // This file's own figures, taken before its external files reuse the
    // state.
    const int gsets = st->nGSets, gstates = st->nGStates, geodes = st->geodeRecs->getNum(), mtls = st->nMtls,
              texs = st->nTexs, tris = st->nTris, lpts = st->nLPoints, bbs = st->nBboards, layers = st->nLayers;
    const std::string me = st->path;
    // The stack names the files being loaded while this file's external references load; each
    // nested load rebinds mgst, hence the restore after it.
    _mgLoadStack().push_back(me);
    _mgMakeExtRefs(&extRefs);
    _mgLoadStack().pop_back();
    mgst = st;
    ksNotify(KS_NFY_INFO, 0, "\t\t# GeoSets   %d", gsets);
    ksNotify(KS_NFY_INFO, 0, "\t\t# GeoStates %d", gstates);
    ksNotify(KS_NFY_INFO, 0, "\t\t# Geodes    %d", geodes);
    ksNotify(KS_NFY_INFO, 0, "\t\t# Materials %d", mtls);
    ksNotify(KS_NFY_INFO, 0, "\t\t# Textures  %d", texs);
    ksNotify(KS_NFY_INFO, 0, "\t\t# Tris      %d", tris);
    ksNotify(KS_NFY_INFO, 0, "\t\t# LightPts  %d", lpts);
    ksNotify(KS_NFY_INFO, 0, "\t\t# Bboards   %d", bbs);
    ksNotify(KS_NFY_INFO, 0, "\t\t# Layers    %d\n", layers);
    ksNotify(KS_NFY_INFO, 0, "\t\tLoad Time   %f", now() - start);
    return root;
}

pfNode *_ksLoadFlt(const char *path, ksDataSet *ds)
{
    if (!path)
        return nullptr;
    // The terrain flag is set from the path for each top-level load, so a later load without that
    // name clears it.
    terrain = strstr(path, "terrain.flt") != nullptr;
    // Runs _ksInitFlt once more on the first load, besides its run at static initialisation.
    if (firstLoad) {
        firstLoad = 0;
        _ksInitFlt();
    }
    _mgCallInitFuncs(ds);
    // No named node from a previous load is offered to bead callbacks.
    _mgClearNamedNodes(0);
    const double start = now();
    // Each top-level load starts with an empty load stack.
    _mgLoadStack().clear();
    pfGroup *root = _mgRecurseLoadFlt(path);
    if (!root) {
        // The exit callbacks are for loads that ended; the buffer goes as
        // after any other load.
        if (intProps[5] == 0)
            _mgFreeFileBuffer();
        return nullptr;
    }
    ksNotify(KS_NFY_INFO, 0, "Total load time for %s and external references: %f", path, now() - start);
    _mgCleanUserData(root);
    // Property 5 at 0 frees the file buffer; any other value keeps it.
    if (intProps[5] == 0)
        _mgFreeFileBuffer();
    // Only property 3 at exactly 1 writes the scene graph to the dump file.
    if (intProps[3] == 1)
        dumpTree(path, root);
    _mgCallExitFuncs(ds);
    return root;
}

// Loads through the toolkit's registry run the callbacks with a null data set.
extern "C" pfNode *pfdLoad_flt(const char *path) { return _ksLoadFlt(path, nullptr); }
