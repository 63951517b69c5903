// The framework's OpenFlight reader: loader properties, the load of one
// file with every file it references, and the application's callbacks. A
// library of its own above ksloaders; fltint.h holds its inside.
//
// Files are big-endian record streams. They are read into memory (mapped
// privately, or into a heap buffer for compressed, scrambled or unmappable
// files) and every field is read through the platform's endian helpers
// after a check against its record; records stay big-endian in the
// buffer, so per-record callbacks receive them as the file holds them.
// Nothing in a file is trusted: a record or count that does not fit is
// refused with a warning naming the file, and no failed load is silent.
#ifndef KS_FLIGHT_H
#define KS_FLIGHT_H

class pfNode;
class ksDataSet;

// Loader properties 0-9 (0-8 held as ints, 9 as a float).
enum {
    KSFLT_DECAL_MODE = 0,
    KSFLT_MINFILTER = 1,
    KSFLT_MAGFILTER = 2,
    KSFLT_DUMP = 3,
    KSFLT_NORMAL_COLORS = 4,
    KSFLT_KEEP_BUFFER = 5,
    KSFLT_NO_MMAP = 6,
    KSFLT_STRIP_MAX = 7,
    KSFLT_LAYER_NOCHECK = 8,
    KSFLT_LOD_TOLERANCE = 9
};

// 0, or -1 for an unknown id.
int _ksDbProp(int id, float value);
// The property, or -1.0 with a warning for an unknown id.
float _ksGetDbProp(int id);
int _ksInitFlt(void);
// Root of the loaded tree, or NULL with a warning. The path is a found
// file. A failed load runs the init callbacks but not the exit callbacks.
pfNode *_ksLoadFlt(const char *path, ksDataSet *ds);

// Callbacks: type 1 at the start of every top-level load, type 3 at the
// end of every successful one (both with the data set), type 2 for every
// record of an opcode (with the raw big-endian record and the node named
// last at the record's level or the nearest enclosing one).
enum { KSFLT_CB_INIT = 1, KSFLT_CB_BEAD = 2, KSFLT_CB_EXIT = 3 };
typedef void (*mgLoadFunc)(void *dataSet, void *userData);
typedef int (*mgBeadFunc)(int opcode, char *record, pfNode *node, void *userData);

// Registration answers 0; a type that does not match the function's kind
// registers nothing.
int _ksAddFltFunc(int type, int opcode, mgLoadFunc fn, void *data);
int _ksAddFltFunc(int type, int opcode, mgBeadFunc fn, void *data);
int _ksDelFltFunc(int type, int opcode, mgLoadFunc fn);
int _ksDelFltFunc(int type, int opcode, mgBeadFunc fn);

// Colours by surface material code: faces whose class starts with a face
// of that code are drawn in that one colour. A negative code is refused
// (-1). _ksGetSmc answers 0 with the colour, or -1 with (-1, -1, -1, -1).
int _ksSetSmc(int code, float r, float g, float b, float a);
int _ksGetSmc(float rgba[4], int code);

// How the reader finds a texture image by name when the framework has no
// texture of that name yet: made and registered with the framework, its
// toolkit texture returned (NULL when the image cannot be loaded). The
// data-set class installs its own; the reader's default loads the file
// straight into a toolkit texture, once per name.
typedef class pfTexture *(*mgTexLoadFunc)(const char *name);
void _mgSetTexLoader(mgTexLoadFunc fn);
// Images the reader loaded itself (the default loader), for tests.
int _mgGetTexLoads(void);

// The toolkit's loader registry finds this among the program's symbols.
extern "C" pfNode *pfdLoad_flt(const char *path);

#endif
