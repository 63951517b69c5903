// Object fonts (per-character glyph programs read from and written to the
// big-endian .mf/.of files), texture fonts (.bw images), and their
// immediate-mode drawing, name table and printing. Unlike the rest of the
// toolkit this module reports on stderr, and no call of it ends the
// program. Every walk of a glyph program stops at the data length.
#ifndef PF_OBJFNT_H
#define PF_OBJFNT_H

#include <cstddef>
#include <cstdint>

// Font types.
enum { TM_TYPE = 1, PO_TYPE = 2, SP_TYPE = 3 };

// Mesh program ops.
enum { TM_BGNTMESH = 1, TM_SWAPTMESH = 2, TM_ENDBGNTMESH = 3, TM_RETENDTMESH = 4, TM_RET = 5 };
// Outline program ops.
enum { PO_BGNLOOP = 1, PO_ENDBGNLOOP = 2, PO_RETENDLOOP = 3, PO_RET = 4 };
// Spline program ops.
enum { SP_MOVETO = 1, SP_LINETO = 2, SP_CURVETO = 3, SP_ENDLOOP = 4, SP_RETENDLOOP = 5, SP_RET = 6 };

#define OFMAGIC 0x93339333u
// A box coordinate of a character without vertices: (NOBBOX, NOBBOX,
// -NOBBOX, -NOBBOX).
#define NOBBOX 30000

// One character.
struct chardesc {
    int16_t movex, movey;     // advance, font units
    int16_t llx, lly, urx, ury;
    int32_t reserved;         // carried from the file and back
    int32_t datalen;          // bytes of the program (twice its tokens)
    int16_t *data;            // the program, or null when datalen < 1
};

// The font record. The reserved fields are carried, never interpreted.
struct _64objfnt {
    int32_t freeaddr;         // header word: 0 once read, created or edited
    int16_t type;
    int16_t charmin, charmax; // first and last code
    int16_t nchars;           // charmax - charmin + 1
    int16_t scale;            // font units per unit of font size
    int16_t reserved16;
    int32_t reserved32;
    chardesc *chars;          // nchars records, code order
};
typedef _64objfnt objfnt;

// The file's fixed parts.
enum { OBJFNT_HEADER_BYTES = 24, OBJFNT_CHAR_BYTES = 20 };

// ---- files ----
int isobjfnt(const char *path);
// Everything comes from `arena` (null: the heap). Null, after a message on
// standard error naming the file, for a file that cannot be read or is
// malformed.
_64objfnt *readobjfnt(const char *path, void *arena);
// The reader's work on a file's bytes already in memory; `name` is the file
// named in messages.
_64objfnt *_readobjfntbuf(const uint8_t *buf, size_t len, const char *name, void *arena);
// Recomputes the boxes, then writes the file. 1 when the whole file was
// written, 0 after a message otherwise.
int writeobjfnt(const char *path, _64objfnt *font);

// ---- building and editing (the shared arena) ----
_64objfnt *newobjfnt(int type, int first, int last, int scale);
void freeobjfnt(_64objfnt *font);
void addchardata(_64objfnt *font, int c, const int16_t *data, int nshorts);
void addcharmetrics(_64objfnt *font, int c, int movex, int movey);
void fakechar(_64objfnt *font, int c, int width);
void mergefont(_64objfnt *dst, const _64objfnt *src);

// ---- queries; a null font holds no code ----
int chartoindex(const _64objfnt *font, int c);
chardesc *getchardesc(const _64objfnt *font, int c);
int16_t *getcharprog(const _64objfnt *font, int c);
int getcharadvance(const _64objfnt *font, int c, int *xadv, int *yadv);
int charexists(const _64objfnt *font, int c);
int hasvertdata(const _64objfnt *font, int c);
const char *asciiname(int c);
float getstringwidth(const _64objfnt *font, const char *str);
void fontbbox(const _64objfnt *font, int *llx, int *lly, int *urx, int *ury);
void calccharbboxes(_64objfnt *font);

// ---- traversal: fn gets the vertex's two tokens and may change them ----
typedef void (*objfntVertFunc)(int16_t *v);
typedef void (*objfntEdgeFunc)(int16_t *a, int16_t *b);
void applytocharverts(_64objfnt *font, int c, objfntVertFunc fn);
void applytoobjfntverts(_64objfnt *font, objfntVertFunc fn);
void applytocharedges(_64objfnt *font, int c, objfntEdgeFunc fn);

// ---- texture fonts ----
struct texchardesc {
    float movex;              // advance
    int32_t haveimage;        // 0: no glyph
    float llx, lly, urx, ury; // the glyph quad, font units
    float tllx, tlly, turx, tury; // its rectangle in texture coordinates
    float data[16];           // corners 0-3: s, t, x, y
    float vdata[8];           // corners as last drawn: x + pen, y
};

struct _64texfnt {
    int16_t charmin, charmax;
    int16_t nchars;
    float pixhigh;            // pixels per font unit
    int16_t rasxsize, rasysize; // both the image width W
    texchardesc *chars;
    uint8_t *rasdata;         // W x W texels of two bytes: sample, 255
};
typedef _64texfnt texfnt;

// Refuses (null, after a message) a missing or malformed image, one not
// higher than wide, and a header stream that does not hold what it
// announces. Everything comes from `arena` (null: the heap).
_64texfnt *readtexfnt(const char *path, void *arena);
// Frees a texture font; the texels go only when nothing else holds a
// reference to them.
void _freetexfnt(_64texfnt *font);
void texfont(_64texfnt *font);
float texstrwidth(const char *str);
void texcharstr(const char *str);
// The drawing and measuring of the two calls above with a given font.
float _texstrwidth(_64texfnt *font, const char *str);
void _texcharstr(_64texfnt *font, const char *str);

// ---- drawing at the pen, the name table, printing ----
int printobjfnt(const _64objfnt *font);
int printobjchar(const _64objfnt *font, int c);
_64objfnt *fontname(const char *name);
void fontptr(_64objfnt *font);
void fontpurge(const char *name);
void fontsetsize(float size);
void fontmoveto(float x, float y);
void fontrmoveto(float dx, float dy);
void fntpointmode(int size);
int drawobjchar(const _64objfnt *font, int c);
int drawobjcharbbox(const _64objfnt *font, int c);
float fontstringwidth(const char *str);
int fontshow(const char *str);
int bboxshow(const char *str);
int fontcentershow(const char *str);

// The module state, for tests and tools.
_64objfnt *_fontcurrent(void);
void _fontgetpen(float *x, float *y);
int _fontnumnames(void);
const char *_fontnameat(int i);

#endif
