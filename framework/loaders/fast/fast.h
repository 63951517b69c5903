// The fast file: the framework's own binary scene file. A header, a
// contents record of counters, a directory of {type, location} entries,
// section 2 (each record's fixed data) and section 3 (geoset arrays and
// texels). Every number is big-endian; the records read and write it field
// by field through platform/endian.h.
//
// - Sources in four folders, all in ksloaders (the folder's CMake adds them):
//   fast/fast.h the container ksFast, the type codes, the contents words and
//   the entry points; nodes/fastrec.h every record class (ksFastThing,
//   ksFastNode, ksFastObject, ksFastGroup, ksFastGeode for geodes and
//   billboards, ksFastLightPoint, ksFastGeoState, ksFastGSet, ksFastAttr,
//   ksFastTexture); geoset/ the geoset record, prnodes/ the attribute and
//   texture records. The records are classes of static Write(ksFast*, object)
//   and Read(ksFast*): no record tree is built; a write walks the toolkit
//   tree, a read makes the toolkit objects as it goes.
// - Writing builds the directory, section 2 and section 3 in memory
//   (ksFastOut) in the order the file gives them, then writes header,
//   contents, directory and sections with whole-write loops (a short write or
//   a full disk is an error: ERROR %d writing "<name>", the error number
//   answered). Sizes are therefore exact: the item count is the entries
//   written, the section sizes the bytes written, and a second write in the
//   process gives the same bytes (time aside). Section-3 locations count from
//   section 2's start; the words holding them are listed and finished once
//   section 2 is complete. Files are created 0644 and set so with fchmod;
//   umask is never called.
// - Marks live in the write or read state of one file (ksFastOut, ksFastIn),
//   so nothing survives between files: shared geodes, billboards and
//   geostates by toolkit pointer; arrays by (pointer, kind 0 list / 1 index
//   list) with the element count stored; read marks by (type, location) and
//   (location, list index, kind).
// - Reading: the header is checked against fstat before anything is mapped
//   (every part in order, sections within the file); then the image (offset 0
//   to section 2) and sections 2+3 from the page boundary are mapped. Every
//   value is taken through ksFastIn (get32, getF, getDir...), which refuses a
//   field past the end of the cursor's section (section 2 for records, 2+3
//   for attribute blocks and texels). Counts are checked before use: children
//   and geosets against the directory entries left, names, ranges, frames,
//   light points, colours and ramp points (at most 12) against the bytes
//   left; light points without arrays at most 65536; geoset item counts at
//   most 2^28, lengths non-negative. A damaged file gives "Damaged fast file
//   '<name>': <what>", then the records' reports, then " -> Read Failed:
//   \"<name>\"" and NULL; partial trees are deleted. ksLoadFast ends every
//   failed read with that warning (not the process: a program decides), so
//   the file is named even where the reason's own message does not name it
//   ("Bad magic in header, can't read").
// - Compressed files: a ".gz" or ".Z" suffix, or the magic 1f 8b / 1f 9d,
//   runs gzip -dc -- PATH by fork and exec (no shell); the whole output is
//   read (a failed or truncated stream: "Error getting data from zcat on file
//   %s") and read as the same image.
// - InitClass makes the "Fast File Loader" class definition and the instance
//   list once. ksLoadFast deletes the containers of earlier loads, so after a
//   load GetNum() is 1.
// - Group kinds: a childless LOD writes one range of 0. The root is written
//   as a group record when it is a group of any kind without a code of its
//   own (pfGroup, pfScene), as a geode record when it is a geode, and any
//   other root with a code under an unnamed group of one child, so its own
//   fields survive. Children without a record ("Can't write node of type
//   %d:%s" with the type's index and name) are left out and not counted.
//   Reading: a geoset entry among children gives "GEOSET without GEODE
//   found", any other unknown code "Can't read node of type %d".
// - Geosets: types 0-8; polygons (8) store their lengths like the strip types
//   and m is their sum. Other types, or strip types without lengths, are left
//   out of their geode with a warning naming the geoset. Every list is stored
//   with m elements: the source's real elements (1, n or m by the binding, or
//   the largest index + 1 when indexed) then zeros; the writer never reads
//   past them. An index list reaching m or more is resolved on writing: the
//   gathered elements travel, index flag 0. A shared list is referenced only
//   when its first writing holds enough real elements. On reading, a shared
//   list must hold what the binding draws, and every index must be below the
//   list's element count; otherwise the geoset is refused. An index list
//   under binding OFF is skipped.
// - Geostates: the alpha reference is taken with pfGetGStateVal (the mode
//   word keeps 255 x the value) and set with pfGStateVal before the inherit
//   mask, so an inherited alpha function stays inherited; the ALPHAREF mode
//   word is never handed to pfGStateMode. A flagged slot's record must have
//   the slot's own type (material, texture, environment, fog, light model,
//   lights, colour table, highlight), else "Can't read node of type %d": a
//   fog is never applied as a material.
// - Textures: the name is applied (pfTexName). Texels are the image bytes as
//   the toolkit keeps them (R,G,B(,A), rows padded to 4): a 3 x 3
//   three-component image is 36 bytes. The format token 3840 is stored as -1
//   and never asked of or given to the toolkit. Splines are set only when a
//   detail texture carried them. Formats, wrap modes and filters equal to the
//   fresh texture's own are not set: an explicitly set default draws
//   differently from the toolkit's own default (the pixel round trip shows
//   it).
// - ksFastTexHook(fn) is called with every texture read and its name; the
//   data-set class installs it at start-up and makes a texture data set
//   (make, type 3) and a ksTexture of that name there, so one read makes one
//   of each. The data set's loadFast calls ksLoadFast(path).
//   ksWriteObjFast(object, name) writes the object's node, taken through the
//   kernel's entity hooks (objectNode: this library is below the entities),
//   to name or "<object name>.fst", with no comment; a null object answers 0,
//   an object without a node -1 with a warning, a failed write its error
//   number. The object pointer is read as its ksCommon part (single
//   inheritance, offset 0), as the kernel's flat calls do.
// - Tests: tests/test_fast.cpp (byte layouts against hand-computed offsets,
//   round trips compared through one structural description in
//   tests/fasttest.h, damaged and truncated files, compressed files). Nodes
//   are made after pfConfig in one process (the suite configures once).
//   Fuzzing: fuzz/fast_fuzz.cpp (body fastFuzzOne in fast_fuzz.h: the bytes
//   as a file through ksLoadFast, the tree walked and deleted); seeds
//   fuzz/corpus/fast/seed-* are written by the disabled test
//   FastTest.DISABLED_WriteSeeds (FAST_SEED_DIR).
// - OpenFlight through fast files (tests/test_fastflt.cpp, drawing helpers in
//   tests/fastdraw.h): the demo database and a grid osgconv wrote are loaded
//   by _ksLoadFlt, written and read back; triangle counts, the structural
//   description and the 256 x 256 pixels must match. The demo database is
//   built by testing/demodb.h (demodb::write(dir)), which demos/mkdemodb and
//   the tests share; mkdemodb also loads what it wrote with our reader and
//   writes it as "demo.fst", which the README's fltview command shows.
// - fltview reads a ".fst" (or ".fst.gz"/".fst.Z") file through a data set of
//   the file's own name (loadFast, so the search path and the decompression
//   apply) inside the "flt" builder; the object's data set "flt" holds the
//   tree and the helper data set is deleted at once, empty. --write-fast OUT
//   writes the "flt" data set's tree after configuration; the same database
//   read from .flt or from its .fst writes the same bytes apart from the time
//   stamp.
// - bench/fast_bench.cpp: the OpenFlight benchmark's terrain (224 x 224
//   cells, 100,352 triangles, one texture; bench/fltgrid.h, shared with
//   flt_bench) loaded by _ksLoadFlt and written with ksWriteFast, loaded with
//   ksLoadFast beside osgDB::readNodeFile of osgconv grid.flt grid.osgb
//   (object cache cleared before each read) and beside a plain read of the
//   file; writing timed with ksWriteFast beside osgDB::writeNodeFile to
//   .osgb; triangle counts checked first. Deleted trees go at the next
//   pfFrame (deferred deletion), which the bench runs outside the timing;
//   without it the shared arena fills.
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

// Everything one file's writing builds: the directory and sections grow
// in writing order, so every size is exact. Locations of section-3 data
// count from section 2's start; they are known once section 2 is
// complete, so the words that hold them are listed and finished then.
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
