// A texture: an image in memory with everything needed to make an OpenGL
// texture of it. Texel layout: t rows of s texels, row 0 first (the bottom
// of an image file), each row starting on a 32-bit word, texels as bytes
// in memory order (L, LA, RGB, RGBA; ABGR under PFGFXTYPE_ABGR): exactly
// what glTexImage2D with GL_UNSIGNED_BYTE and an unpack alignment of 4
// reads on any machine. Every texture the toolkit builds follows it.
#ifndef PF_TEXTURE_H
#define PF_TEXTURE_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfGeoState;
class pfList;
class pfState;
struct plImage;

// Load flags.
enum {
    PFTEX_LF_REPLACE = 0x1,   // frames replace each other in one binding
    PFTEX_LF_RELOAD = 0x2,    // the region is loaded again at every apply
    PFTEX_LF_NOIMAGE = 0x10,  // may be formatted without an image
    PFTEX_LF_DETAIL = 0x40    // defined on the GL detail target
};

// State flags.
enum {
    PFTEX_SF_DETAIL = 0x1,     // last formatted as a detail texture
    PFTEX_SF_FREEIMAGE = 0x2,  // let the image go after the next formatting
    PFTEX_SF_LEVELS = 0x4      // levels have been set
};

class pfTexture : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfTexture();
    ~pfTexture() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // A null name removes the name.
    void setName(const char *name);
    const char *getName(void) const { return name; }
    // The image is referenced, not copied; r below 1 is kept as 1. The image
    // it replaces is let go but not deleted: whoever made it decides when
    // it goes (the drawing process may still be reading it).
    void setImage(uint32_t *image, int comp, int s, int t, int r);
    // Each pointer may be null.
    void getImage(uint32_t **image, int *comp, int *s, int *t, int *r) const;
    void setFormat(int which, int value);
    int getFormat(int which) const;
    void setFilter(int which, int filter);
    int getFilter(int which) const;
    void setRepeat(int which, int mode);
    int getRepeat(int which) const;
    void setSpline(int which, const pfVec2 *points, float clamp);
    void getSpline(int which, pfVec2 *points, float *clamp) const;
    void setDetail(int level, pfTexture *detail);
    void getDetail(int *level, pfTexture **detail) const;
    pfTexture *getDetailTex(void) const { return detailTex; }
    void setDetailTexTile(int j, int k, int m, int n, int s);
    void getDetailTexTile(int *j, int *k, int *m, int *n, int *s) const;
    void setList(pfList *list);
    pfList *getList(void) const { return texList; }
    void setFrame(float f) { frame = f; }
    float getFrame(void) const { return frame; }
    void setLoadMode(int which, int mode);
    int getLoadMode(int which) const;
    void setLevel(int level, pfTexture *tex);
    pfTexture *getLevel(int level);
    void setLoadOrigin(int which, int s, int t);
    void getLoadOrigin(int which, int *s, int *t) const;
    // A negative size stands for the whole texture in that direction, which
    // is also what a texture starts with.
    void setLoadSize(int w, int h);
    // The size a reload uses.
    void getLoadSize(int *w, int *h) const;

    void apply(void);
    void format(void);
    void load(void);
    void loadLevel(int level);
    void idle(void);
    // 1 when the file was found and read into the texture; 0 (after a
    // message naming the file) with the texture unchanged otherwise.
    int loadFile(const char *fileName);
    // The image is let go after the next formatting.
    void freeImage(void);
    // 1 while the texture still has to be formatted for the current pfState
    // (never formatted there, or changed since), 0 once it is up to date.
    int isFormatted(void) const;
    // 1 when the texture's GL texture object is resident, 0 when not (or
    // there is none yet), -1 without texture objects.
    int isLoaded(void);

    // ---- immediate twins and their helpers (drawing process) ----
    void pr_apply(void);
    pfTexture *pr_getApply(int replace);
    void pr_format(int forced);
    void pr_load(int bindId, int level, int forced);
    void pr_bind(int bindId, int level, pfGeoState *g, void *stats);
    int pr_isLoadedTarget(uint32_t glName);
    int pr_calcTexSize(void);
    int pr_build(const char *fileName, plImage *img);
    void pr_idle(void) {}

    // 1.-2.
    int32_t id;
    int32_t changeCount;
    // 3. PFTEX_LF_* bits
    uint16_t loadFlags;
    // 4. PFTEX_SF_* bits
    uint16_t stateFlags;
    // 5.-6.
    int16_t loadSource;
    int16_t components;  // -1: no image
    // 7.
    int32_t sizeS, sizeT, sizeR;
    // 8.-10.
    int32_t srcOrigin[2];
    int32_t dstOrigin[2];
    int32_t loadWidth, loadHeight;  // negative: the whole texture
    // 11.-13. filter words and the requests last given to setFilter
    int32_t minWord;
    int32_t magWord;
    int32_t magReq, minReq, alphaReq, colorReq;
    // 14.-16. GL formats; 0xFFFF: not set
    uint16_t internalFormat;
    uint16_t externalType;
    uint16_t externalFormat;
    // 17.-19. GL filters and wrap modes
    uint16_t glMinFilter;
    uint16_t glMagFilter;
    uint16_t wrap, wrapT, wrapS, wrapR;
    // 20.-25.
    int16_t detailPoints;
    uint16_t detailMode;
    int16_t detailLevel;  // -1: not set
    float detailClamp;
    float frame;          // -1.0: no frame selected
    float sharpenClamp;
    // 26.-28.
    pfVec2 sharpenCurve[8];
    pfVec2 detailCurve[8];
    pfVec2 sharpenPts[4];
    pfVec2 detailPts[4];
    // 29.-33.
    pfTexture *detailTex;
    pfList *texList;
    uint32_t *image;
    pfList *levels;
    char *name;

    // Remembers, for this process, a pfState that a texture was bound in, so
    // that a texture being destroyed can take itself out of it.
    static void pr_noteBoundIn(pfState *state);

private:
    void chooseDetailMode(void);
    void setMagFilter(int filter);
    void setMinFilter(int filter);
    void setAlphaMagFilter(int filter);
    void setColorMagFilter(int filter);
    void setSplitMagFilter(int filter, bool alpha);
    pfTexture *pr_getApply(int replace, int depth);
    uint32_t pr_glName(int32_t bindId) const;
    void pr_define(uint32_t target, int internal);
    void pr_subload(void);
};

// Entry points of the detail and sharpen texture extensions: looked up in
// the running GL the first time they are needed, when its extension string
// names them; null where GL does not have them.
struct _pfTexExtFuncs {
    void (*detailTexFunc)(unsigned target, int n, const float *points);
    void (*sharpenTexFunc)(unsigned target, int n, const float *points);
};
extern _pfTexExtFuncs _pfTexExt;

#endif
