// The fast file: the framework's own binary scene file. A header, a
// contents record of counters, a directory of {type, location} entries,
// section 2 (each record's fixed data) and section 3 (geoset arrays and
// texels). Every number is big-endian; the records read and write it field
// by field through platform/endian.h. The record classes (nodes/fastrec.h)
// have static Write and Read: a write walks the toolkit tree, a read makes
// the toolkit objects as it goes, and no record tree is built.
//
// - Writing builds the whole file in memory first, so sizes and counts are
//   exact and a second write gives the same bytes (time aside).
// - Reading trusts nothing: the header is checked against the file's size
//   before anything is mapped, every field is read within its section and
//   every count is checked before use. A damaged file is named in the
//   warning, its partial tree deleted, and the answer is null, never an
//   exit: the program decides.
#ifndef KS_FAST_H
#define KS_FAST_H

#include "common.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class pfNode;
class pfTexture;
class pfType;
class ksObject;
class ksList;
class ksClassDef;

enum ksFastType {
    KSFAST_NONE = 0,
    KSFAST_OBJECT = 1,
    KSFAST_PFBILLBOARD = 3,
    KSFAST_PFCOLORTABLE = 4,
    KSFAST_PFFOG = 5,
    KSFAST_PFHIGHLIGHT = 6,
    KSFAST_PFLIGHTS = 7,
    KSFAST_PFLIGHTMODEL = 8,
    KSFAST_PFSCS = 9,
    KSFAST_PFDCS = 10,
    KSFAST_PFGEOSET = 11,
    KSFAST_PFGEOSTATE = 12,
    KSFAST_PFGEODE = 13,
    KSFAST_PFGROUP = 14,
    KSFAST_PFLAYER = 15,
    KSFAST_PFLIGHTPOINT = 16,
    KSFAST_PFLOD = 17,
    KSFAST_PFSEQUENCE = 18,
    KSFAST_PFSWITCH = 19,
    KSFAST_PFTEXTURE = 20,
    KSFAST_PFTEXENV = 21,
    KSFAST_PFMATERIAL = 22
};

// Contents record words.
enum {
    KSFAST_C_ITEMS = 0,
    KSFAST_C_OBJECTS,
    KSFAST_C_COLORTABLES,
    KSFAST_C_FOGS,
    KSFAST_C_HIGHLIGHTS,
    KSFAST_C_LIGHTS,
    KSFAST_C_LIGHTMODELS,
    KSFAST_C_UNUSED,
    KSFAST_C_GEOSETS,
    KSFAST_C_GEOSTATES,
    KSFAST_C_MATERIALS,
    KSFAST_C_TEXTURES,
    KSFAST_C_TEXENVS,
    KSFAST_C_BILLBOARDS,
    KSFAST_C_LIGHTPOINTS,
    KSFAST_C_SEQUENCES,
    KSFAST_C_SCS,
    KSFAST_C_DCS,
    KSFAST_C_GEODES,
    KSFAST_C_GROUPS,
    KSFAST_C_LAYERS,
    KSFAST_C_LODS,
    KSFAST_C_SWITCHES,
    KSFAST_NUM_COUNTERS
};

enum {
    KSFAST_MAGIC = 0xf1d058edu,
    KSFAST_HEADER_SIZE = 556,
    KSFAST_CONTENTS_SIZE = 92,
    KSFAST_COMMENT_SIZE = 512
};

struct ksFastCDir {
    int32_t type;
    uint32_t location;
};

// Everything one file's writing builds, its marks of shared nodes and
// arrays included, so nothing survives between files. The directory and
// sections grow in writing order, so every size is exact. Locations of
// section-3 data count from section 2's start; they are known once section
// 2 is complete, so the words that hold them are listed and finished then.
struct ksFastOut {
    std::vector<uint8_t> dir, s2, s3;
    std::vector<size_t> s2Fix, s3Fix; // words holding section-3 offsets
    // Shared records by toolkit object: {type, location}.
    std::map<const void *, ksFastCDir> records;
    // Shared arrays by (pointer, kind): {block location in section 3, list
    // index, element count}.
    struct ListMark {
        uint32_t block;
        int32_t value;
        int64_t count;
    };
    std::map<std::pair<const void *, int>, ListMark> lists;
    int error = 0;
};

// One file's reading: bounds of every part, the directory position, the
// cursor into sections 2 and 3 with the end of the section it is in, and
// the read marks.
struct ksFastIn {
    const uint8_t *image = nullptr; // file from offset 0 to section 2
    size_t imageSize = 0;
    const uint8_t *s2Base = nullptr;
    uint32_t s2Size = 0, s3Size = 0;
    uint32_t dirOff = 0, dirSize = 0;
    uint32_t dirPos = 0;
    size_t cursor = 0; // from section 2's start
    size_t limit = 0;  // end of the cursor's section, from section 2's start
    // Shared records: (type, location) -> toolkit object.
    std::map<std::pair<int32_t, uint32_t>, void *> records;
    // Shared arrays: (location, list index, kind) -> {list, elements}.
    std::map<std::tuple<uint32_t, int32_t, int>, std::pair<void *, int64_t>> lists;

    size_t left() const { return cursor <= limit ? limit - cursor : 0; }
    bool take(size_t n) const { return n <= left(); }
    const uint8_t *at() const { return s2Base + cursor; }
    bool get32(int32_t &v);
    bool getU32(uint32_t &v);
    bool getF(float &v);
    bool getD(double &v);
    bool getFloats(float *v, int n);
    bool getDir(ksFastCDir &e);
    // The next directory entry's type without taking it; -1 past the end.
    int32_t peekType() const;
    // Directory entries not yet taken.
    uint32_t entriesLeft() const { return dirPos <= dirSize ? (dirSize - dirPos) / 8 : 0; }
};

class ksFast : public ksCommon {
public:
    static ksClassDef *classdef;
    static ksClassId classid;
    static ksList *instances;

    explicit ksFast(int cpuId);
    ~ksFast() override;

    void printBody() override;
    virtual void PrintBody() { printBody(); }

    // Once per process: the class definition "Fast File Loader" and the
    // instance list.
    static int InitClass();
    static ksFast *Find(const char *name);
    static ksFast *Get(int i);
    static int GetNum();

    void Comment(const char *text);
    const char *GetComment() const;

    static int pfToFastType(pfType *type);
    static int getItemCount(pfNode *node);

    pfNode *Read(const char *name);
    // Reads a whole file image already in memory (the decompressor's
    // output); `size` is the image's length.
    pfNode *ReadImage(const uint8_t *bytes, size_t size);
    int WriteNode(pfNode *root, const char *name);
    int WriteNode(pfNode *root, int fd);
    int PrintFile(const char *) { return 0; }

    static char *safestrncpy(char *dst, const char *src, int n);

    // While writing and reading.
    uint32_t contents[KSFAST_NUM_COUNTERS];
    char fileName[512];
    ksFastOut *out = nullptr;
    ksFastIn *in = nullptr;

    // Warnings with the file's name.
    void printFileError(const char *text, int err);
    int readFailure(const char *what);

private:
    pfNode *readSections(const uint8_t *image, size_t imageSize, const uint8_t *s2);
    bool checkHeader(const uint8_t *h, uint64_t fileSize, uint32_t *s2Off);
    pfNode *readPipe(const char *name);

    uint8_t header[KSFAST_HEADER_SIZE];
    int cpuId;
};

extern "C" {
// Reads a fast file; NULL (" -> Read Failed.") when it cannot be read.
pfNode *ksLoadFast(const char *name);
// Writes a scene graph: 0, -1 without a name, or the error number.
int ksWriteFast(pfNode *root, const char *name);
// Writes an object's scene graph to `name`, or to "<object name>.fst":
// 0 (also for a null object), -1 for an object without a model, or the
// error number.
int ksWriteObjFast(ksObject *object, const char *name);
}

// The hook through which every texture read from a fast file is handed on
// (the data set layer makes its texture data set and framework texture
// there); none by default.
typedef void (*ksFastTexFunc)(pfTexture *tex, const char *name);
void ksFastTexHook(ksFastTexFunc fn);
ksFastTexFunc ksGetFastTexHook(void);

#endif
