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
// Candidates are built as strings, so names of any length are looked up.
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
