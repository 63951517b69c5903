// Finding the framework's data files and loading texture files.
//
// The framework keeps one search path (at most 2048 bytes, every directory
// followed by ':') and hands it to the toolkit's file search, in which
// every lookup ends. A lookup prefers a JPEG file to an RGB image file of
// the same name, and a compressed OpenFlight or fast file (".gz", then
// ".Z") to the plain one. Texture files load into toolkit textures: JPEG
// files through the image reader (image.h), every other file through the
// toolkit's RGB loader, with a running total of the bytes of the latter.
// A framework texture (`ksTexture`) holds one loaded toolkit texture and
// sees that every window's context has it defined.
//
// - The framework's search path is a 2048-byte buffer in texman.cpp, set in
//   the application before the stage processes start. ksFilePath checks the
//   length in both branches (first directory and later ones) and refuses with
//   "ksFilePath: Path too long", -1, path unchanged. ksRemFilePath works on
//   the toolkit's current path and copies its result into the buffer, so the
//   two agree again after any removal.
// - The data-set class builds on three calls: _ksInstallPathAdf() (its
//   installAdf: class "path" 201, keyword "pathname" 202), _ksDefinePath (the
//   handler) and _ksGetFilePathBuf() (handed to pfFilePath again at
//   configuration).
// - ksFindFile builds candidates as strings, so names of any length are
//   looked up (the toolkit passes over candidates longer than its
//   PF_MAXPATH); the JPEG preference for ".rgb" names is unconditional. The
//   second, vendor-named suffix of the same image files is looked up as it
//   stands, like any other name. Its signature is the kernel's
//   ksFindFileFunc, so the intro pages can be given it directly;
//   ksLoadTexFile takes a pfTexture * and needs a one-line adapter there.
// - ksLoadJPEGFile decodes into pfMalloc blocks of the toolkit's shared arena
//   (the texture takes its reference through pfTexImage); the holder lets go
//   without releasing. The running total of non-JPEG texture bytes is printed
//   with printf ("ksDataset: total texture size= %ld ").
// - Tests (tests/): the program starts like a framework program (pfInit, the
//   arenas handed in, ksInitUtil); imagetest.h makes JPEG files with
//   libjpeg's compressor, RGB files byte by byte and a 256 x 256 window with
//   a pixel projection. ImageMagick checks go through testing/imagemagick.h
//   (pftest::convert, rgbCoder, shared with the platform's RGB tests): its
//   JPEG decodes (baseline, progressive, grey, 1x1 and 2x2 sampling) and ours
//   are byte-identical.
// - Fuzzing: fuzz/image_fuzz.cpp, body ksFuzzImage in image_fuzz.h: the first
//   byte modulo 4 picks JPEG data (fromJPEG, 64 MB allocator bound), an RGB
//   file, a colour map or a colour-index image (memory files). Corpus
//   fuzz/corpus/image: seed-* (ImageMagick's and our files) must be accepted,
//   cut-* (the same cut short) refused; replayed by tests/test_imagefuzz.cpp.
// - demos/imgview FILE [--seconds N] shows a file with ksDisplayImg and
//   prints its format and size.
//
// Textures (texman.h, ksTexture):
//
// - ksTexture (class id 1018) is in texman.cpp beside the file search. The
//   instance list (capacity 100), the download records (ksAllocList, capacity
//   3, one {window, downloaded} record per window) and a plLock word live in
//   the framework's shared arena, made by initClass in the application before
//   any fork.
// - make(ksDataSet *) reads the data set as a ksCommon (its type is property
//   2000, its name getName(), as the kernel's flat calls treat any object)
//   and its data through _ksTexDataSetData(fn), which the data-set class
//   installs at its start-up: this file does not include the data-set class.
//   make takes a reference on the pfTexture (pfRef); the destructor drops it
//   with pfUnrefDelete, so a data set unloaded (pfAsyncDelete) never leaves a
//   texture pointing at freed memory. A texture data set with no data
//   (unloaded: type kept, data cleared) is refused with "ksMakeTex: Dataset
//   \"%s\" holds no texture" and -1, instead of a made texture that applies a
//   null pointer.
// - bindAll(ksWindow *) has the shape of the kernel's texture hook (void
//   (*)(ksWindow *)) and is its bindTextures (the channels' draw callback
//   calls it when the pass's graphics-state set has texturing on); the
//   texture slot is {initClass, configureAll, no update, find}, filled by
//   _ksRegisterLoaders(). Records are looked up and added under the lock (a
//   drawing process may add one while another reads); a window without a
//   record (made after configuration) gets one at its first call, so it
//   downloads once instead of printing a notice every frame. The downloaded
//   flag stays per window, as the system keeps it: textures made after a
//   window's first draw are defined by the toolkit when first applied.
// - Each texture counts the windows that applied it (an atomic int, one
//   increment per window's drawing process). freeImages(owner, data) is a
//   ksFunc for an owner's post-frame list (type 11): it waits until every
//   existing window has a downloaded record, then frees the images only of
//   textures counted by every record (a texture made after a first draw keeps
//   its image), and takes itself off the owner's list. The toolkit's
//   pfFreeTexImage lets the image go at the texture's next formatting.
// - Tests (tests/test_texture.cpp) stand a small ksCommon of class 1001 in
//   for a data set and give its data through _ksTexDataSetData; each window's
//   context is a pftest::GLWindow with its own pfState, and the 2x2
//   nearest-filtered texture is read back in both windows. One case runs the
//   registered layer through a configured system (two windows, each with its
//   own draw process, a textured graphics-state set) and reads the texture
//   back in each window's post-draw callback, after checking that the
//   window's state already held it. test_dbm.cpp starts a registered system
//   from an ADF with a "dbm" paragraph.
#ifndef KS_TEXMAN_H
#define KS_TEXMAN_H

#include "common.h"

#include <atomic>

class pfTexture;
class ksDataSet;
class ksWindow;
struct plLock;

// ADF words of the search path: the class "path" and its keyword
// "pathname" (one string, a directory added to the path).
enum { KS_ADF_PATH = 201, KS_ADF_PATHNAME = 202 };

// Bytes of the framework's search path, terminator included.
enum { KS_FILEPATH_SIZE = 2048 };

// 1 with the found file's path in `path` (KS_FILEPATH_SIZE bytes), else 0.
// `mode` is access(2)'s (4, read).
int ksFindFile(const char *name, char *path, int mode);
// Finds the file and loads it into the texture: 1 loaded, 0 not.
int ksLoadTexFile(pfTexture *tex, const char *name);
// Loads a JPEG file into the texture (named after the path; three
// components, rows padded to four bytes, pixels in the toolkit's shared
// arena and owned by the texture). 0, or the image reader's error code.
int ksLoadJPEGFile(pfTexture *tex, const char *path);

// Adds a directory to the end of the search path: 0, or -1 (warning
// "ksFilePath: Path too long", path unchanged) when it would not fit.
int ksFilePath(const char *dir);
// Takes a directory out of the toolkit's current path: 1 removed, 0 not
// there.
int ksRemFilePath(const char *dir);

// 1 for the suffixes (dot included) of texture data sets: ".rgb",
// ".rgba", ".int", ".inta".
int IsTexture(const char *suffix);
// The text after the name's last '.', "" without one, null for null.
const char *suffix(const char *name);

// For the data-set class: registers the "path" paragraph with the ADF
// scanner, handles its lines, and gives the path it built (to hand to the
// toolkit again at configuration).
int _ksInstallPathAdf(void);
int _ksDefinePath(int token, int count, u_ksArgval *args, void *user);
const char *_ksGetFilePathBuf(void);

// A texture: the framework's named handle on one toolkit texture, taken
// from a texture data set. Every made texture is applied once in each
// window's drawing process (`bindAll`, from the channels' draw callback),
// so it is defined in that window's context before geometry needs it.
// Textures live in the framework's shared arena; the class lists are
// reached through process statics set before the stage processes start.
class ksTexture : public ksCommon {
public:
    // A source is refused ("ksTexture does not support copy"): the new
    // texture is empty all the same.
    explicit ksTexture(const ksTexture *src = nullptr);
    // Drops the texture's reference on its toolkit texture, which goes
    // with its last holder.
    ~ksTexture() override;

    static int initClass();
    // One download record per window that exists now.
    static int configureAll();
    static ksTexture *get(int i);
    static int getNum();
    static ksTexture *find(const char *name);
    // Drawing process, with the window's context current: applies every
    // made texture once per window. A window made after configuration
    // gets its record here.
    static void bindAll(ksWindow *win);
    // A callback of an owner's post-frame list (type 11): once every
    // window has downloaded, releases the texel images of the textures
    // that every window holds, then takes itself off the list.
    static void freeImages(void *owner, void *data);

    // Takes the texture of a texture data set (property 2000 is 3) with a
    // reference, and its name: 0, or -1.
    int make(ksDataSet *ds);
    pfTexture *getPf() const { return tex; }
    int isMade() const { return made; }

private:
    pfTexture *tex;
    int made;
    // Windows that applied this texture; each window's drawing process
    // counts once.
    std::atomic<int> downloads;
};

// What a texture reads of a data set beyond its properties and name: its
// data. The data-set class gives it at its start-up; until then no data
// set holds a texture.
typedef void *(*ksDataSetDataFunc)(ksDataSet *ds);
void _ksTexDataSetData(ksDataSetDataFunc fn);

ksTexture *_ksNewTex(void);
ksTexture *_ksFindTex(const char *name);
int _ksMakeTex(ksTexture *tex, ksDataSet *ds);
pfTexture *_ksGetPfTex(ksTexture *tex);

#endif
