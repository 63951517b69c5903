// The framework's OpenFlight reader: loader properties, the load of one
// file with every file it references, and the application's callbacks.
//
// Files are big-endian record streams. They are read into memory (mapped
// privately, or into a heap buffer for compressed, scrambled or unmappable
// files) and every field is read through the platform's endian helpers;
// records stay big-endian in the buffer, so per-record callbacks receive
// them as the file holds them.
//
// - A library of its own in framework/loaders/flt above ksloaders: flight.h
//   the public face (_ksDbProp, _ksGetDbProp, _ksLoadFlt,
//   _ksAddFltFunc/_ksDelFltFunc, pfdLoad_flt), fltint.h the inside (Mgst,
//   record pools, geometry records, converters); flight.cpp the driver,
//   fltread.cpp reading and the walk, fltconv.cpp converters, fltref.cpp
//   loader data and references, flttex.cpp textures, materials and colours,
//   callbk.cpp/callList.cpp the callbacks.
// - Records stay big-endian in the buffer; a record is a byte pointer with
//   its length (mgRec) and every field is read through platform/endian.h
//   after a check against the record (mgRec::has). In-place rewrites are
//   written back big-endian (vertex ordinals as doubles at offset 8, instance
//   numbers, the texture-white byte, texture indices -1). Per-record
//   callbacks get the raw record.
// - A file that cannot be opened or measured warns "Can't open OpenFlight
//   file \"<path>\"" (or "Can't read ...") with the system's reason, and one
//   whose buffer cannot be had "No memory to read OpenFlight file": no failed
//   load is silent, so a program that hands _ksLoadFlt a file shows which one
//   failed. fltview ends with status 1 ("fltview: can't show \"<file>\": it
//   could not be loaded") when the model it was given was not loaded, instead
//   of showing an empty window.
// - Refusals: a record length (unsigned 16 bits) below 4, past the buffer, or
//   a converter field beyond its record gives "File format error in : \"%s\""
//   and NULL; so do a vertex palette longer than the file, an external
//   reference name without its end, and nesting past the 256-entry node
//   stack. A node record before the first push hangs under the root (its
//   children under it). A push copies its parent's stack entry, so records
//   after a push without a node record attach where their parent's did.
// - Reading: a failed mapping falls back to the heap buffer; the descriptor
//   is closed on every path. Compressed files (".gz", ".Z") are read from
//   gzip -dc -- PATH run with fork/exec (no shell); a child that fails gives
//   the gzip or zcat warning and NULL.
// - The loader state is a C++ object in the process heap (path is a
//   std::string); its pools live in the toolkit's shared arena.
// - References: key 0 of a node's loader data heads a chain of reference
//   records (mgRef::next), so several replicas, instances or external
//   references under one node are all made. External files are reused through
//   a map from name to the root loaded for it in this file; a file already on
//   the load stack (compared by real path) is skipped with "External
//   Reference \"%s\" refers to a file being loaded: skipped".
// - Counts are not trusted: the replicas and instance clones of one file may
//   add at most 65536 nodes (nested replicas multiply); past that "Too many
//   replicas and instances in \"%s\": the rest are left out", once per file.
// - A compressed file is told by its own name (".gz", else ".Z" in the last
//   path component), not by a folder above it.
// - Named nodes: an unnamed (default-named) node clears its level's entry, so
//   a record under it is offered with the named node above, not with a
//   sibling named earlier at the same level.
// - Callbacks are stored with their own pointer types (mgLoadFunc for init
//   and exit, mgBeadFunc per record); a type that does not match the
//   function's kind registers nothing. Removed entries are freed.
// - A failed load calls the init callbacks but not the exit callbacks, and
//   releases the heap buffer when property 5 is 0.
// - Unit codes other than 0, 1, 4, 5, 8 scale by 1.0 with a warning; inches
//   stay 0.0253807. A degree of freedom whose axis or plane point lies on its
//   origin (or the three in a line) takes the default frame.
// - Faces (fltpoly.cpp): _mgConvPolys reads an object's ancillary records,
//   then its push to the matching pop; a run of faces outside any object (one
//   geode per run of sibling faces, each face with its own subtree) ends at
//   the first record at its level that is not a face, a push or an ancillary
//   record; subfaces are read by a nested loop given their layer. A face
//   record under 44 bytes is skipped with a warning. A vertex record or list
//   before any face of its object, and a subface block before any face
//   (skipped whole, to its matching pop-subface), are skipped with a warning.
//   A vertex-list offset must name the start of a palette record (68-71)
//   inside the palette, and its ordinal a vertex made from that palette
//   (Mgst::palVtxBase, numPalVtx); anything else is skipped with "Vertex
//   offset %d in polygon \"%s\" names no vertex: skipped". A pop-subface at
//   object level is ignored. A face without a material (-1) is not looked up
//   (no warning); out-of-table indices become the default material 64.
// - Old vertices match on position, normal, texture coordinates and colour
//   (faces of different colours keep their own vertices). A colour index of
//   -1 (face or vertex) gives white before transparency and material.
// - Triangulation (flttri.cpp) gathers every vertex (no fixed array). A
//   concave polygon in which no ear passes draws its remainder as a fan from
//   the cursor, with "Polygon \"%s\" has no ear left to clip: the rest is
//   drawn as a fan".
// - Strips (fltstrip.cpp): triangles live in a std::deque (addresses stay put
//   while the per-vertex lists hold them); the per-vertex triangle lists are
//   ksLists recycled from file to file (_mgVtxTris); the four buckets are
//   rings threaded through the triangles (O(1) moves, where the base
//   library's linked list checks membership by a walk). The start walk is
//   bounded by the class's triangle count + 1. A class's strips are kept as
//   std::vectors reused from class to class.
// - Geometry sets (fltgset.cpp): arrays come from the shared arena, normals
//   and colours zero-filled, so no slot a set reads is unwritten. Line strips
//   whose first vertex has no normal get normals bound off. A geostate made
//   for draw type 0 sets its cull-face mode to back faces (0x405), so later
//   culled classes find it; the list lives for the program and is searched in
//   order. The rule that a transparent geostate fits any face whose material
//   alpha is not 0 is kept as it is. _ksSetSmc refuses a negative code with a
//   warning (-1); the table lives in the shared arena.
// - Light points and billboards (fltlpt.cpp): a directional light without a
//   vector record among the records right after its face points along +y
//   (azimuth 0, elevation 0), with a warning; a replicate without a matrix is
//   ignored, with one warning; one node holds at most 65536 lights. The
//   billboard being filled is Mgst::bboard.
// - Post-passes (fltpost.cpp): LOD combination has no fixed limit (vectors of
//   centre groups and members). Sibling layers merge only when their base
//   planes agree in normal and in offset (n . p within 0.001), unless
//   property 8 is set. A switch's mask count and words are checked against
//   its record: negative counts, masks without words, or masks past the
//   record give "Switch \"%s\" has masks its record cannot hold: left
//   unchanged"; a child past the words of a mask is not in it. Children in no
//   mask, LOD members and merged-away layer geodes are deleted after their
//   loader data is cleared.
// - Textures: the palette record takes its index at 204 from 216 bytes up, at
//   84 from 96 up; shorter records are refused with a warning; other lengths
//   give the info message. A texture whose ".attr" file is missing is used
//   with the toolkit's defaults, with the warning. ".attr" files are read up
//   to 1536 bytes. Images are loaded through _mgSetTexLoader's function (the
//   data-set class installs one); until then the reader loads the file into a
//   toolkit texture itself, once per name.
// - Materials: from the 64-entry palette (66) or, without one, from
//   per-material records (113, index 0-63). An index outside 0-63, or one no
//   record defines, takes the default material, with one warning per file.
//   Colours: the 2180- and 4228-byte palettes hold A,B,G,R words from 132
//   (512 and 1024 entries); other lengths int16 triples. An index past the
//   record, or a file without a palette, gives white. A palette vertex with
//   flag 0x2000 at offset 6 has colour -1.
// - The dump goes to "./ksDump", else ksDump in PFTMPDIR, $TMPDIR or /tmp.
// - Tests: flt/tests, files written by the OpenFlight writer (flt/writer,
//   records field by field); the toolkit is configured in one process so
//   nodes can be made. Fuzzing: flt/fuzz/flt_fuzz.cpp, body ksFuzzFlt (mode
//   byte: bit 0 heap read, bit 1 an ".attr" file), seeds fltFuzzSeeds()
//   written with FLT_SEED_DIR=DIR by the replay test tests/test_fltfuzz.cpp.
//   The harness starts the toolkit only (pfInit, one-process pfConfig, the
//   base library on heap blocks) and does not count the GL driver's and X's
//   blocks from the configuration's temporary window as leaks.
// - Interop (tests/test_fltinterop.cpp, skipped without osgconv from Debian
//   openscenegraph): osgconv converts a hand-written .osgt (with
//   OSG_OPTIMIZER=OFF, which keeps empty groups; in .osgt a group's Children
//   come before the subclass's own fields) and the reader gives the SCS, the
//   two LODs with osgconv's ranges and centre, the sequence and the switch.
//   osgconv's OpenFlight writer crashes on a proxy node, so external files
//   are tested with our own fixtures. Every OpenFlight seed converts with
//   osgconv (which crashes on a face in a file without a colour palette, so
//   the fixtures carry one).
// - Geometry tests: tests/test_fltgeom.cpp (split patterns, clipping, strips,
//   and random grid meshes whose strips decode back into exactly the input
//   triangles), test_fltfaces.cpp, test_fltpost.cpp, test_fltdraw.cpp
//   (pixels: the tree walked by hand, levels of detail by the eye's
//   distance), and an osgconv OBJ grid in test_fltinterop.cpp (its texture is
//   loaded by the reader's own loader on this branch; a data-set class will
//   hand framework textures instead). The fuzz seeds include a geometry file
//   (seed-geometry-*).
// - Benchmark: bench/flt_bench.cpp, _ksLoadFlt of an osgconv 224 x 224 grid
//   beside osgDB::readNodeFile, with the mean strip lengths of both.
// - demos/fltdump FILE.flt [--callback N] prints a file's statistics and
//   tree. demos/mkdemodb DIR writes the demo database with the record writer
//   (textures through the RGB writer, ".attr" files beside them);
//   demos/fltview FILE.flt hands the file to the data set "flt" of
//   demos/data/fltview.adf through a data-set builder and circles the
//   observer around it; the README's fltview commands write the database into
//   build/demodb and show it, with the effects of its ADF (fltview starts the
//   effects module and flies the player "missile", which carries the trail).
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
// Root of the loaded tree, or NULL. The path is a found file.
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
