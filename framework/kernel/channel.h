// The framework's channel: a view into a window (viewport, frustum, near
// and far, clear type and colour, graphics-state set, colour table and an
// eye position) wrapping one toolkit channel made on its window's pipe at
// configuration. Its settings reach the toolkit channel each frame through
// `update` (application process); its cull and draw callbacks run in the
// cull and draw processes with the pass-through record the observer hands
// them every frame.
#ifndef KS_CHANNEL_H
#define KS_CHANNEL_H

#include "cpos.h"

class ksGfx;
class ksObserver;
class ksScene;
class pfChannel;
class pfFrameStats;

// What travels from the application to the cull and draw processes with
// each frame: the toolkit keeps one copy per process buffer. It names
// objects; it owns none of them.
struct ksChanPassData {
    ksObserver *observer;
    ksWindow *window;
    ksChannel *channel;
    ksScene *scene;
    ksGfx *gfx;
    ksCommon *env;
    int32_t cullBuf;
    int32_t drawBuf;
    float clearColor[4];
};

class ksChannel : public ksCPos {
public:
    enum { NameSize = 256 };
    // Change-mask bits: what `update` still has to hand to the toolkit.
    enum {
        ChangeConfig = 0x1,
        ChangeViewport = 0x2,
        ChangeFrustum = 0x4,
        ChangeNearFar = 0x8,
        ChangeSkew = 0x10,
        ChangeGfx = 0x20
    };

    static int initClass();
    explicit ksChannel(const ksChannel *src);
    // The toolkit channel stays (the toolkit never lets it go).
    ~ksChannel() override;

    static ksChannel *get(int i);
    static int getNum();
    static ksChannel *find(const char *name);
    // The channel the ADF paragraph being read defines.
    static ksChannel *defining();

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksChannel &operator=(const ksChannel &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;
    void posChanged() override;

    void localCopy(const ksChannel &src);

    void setViewport(float l, float r, float b, float t);
    void getViewport(float *l, float *r, float *b, float *t) const;
    void setNearFar(float n, float f);
    void getNearFar(float *n, float *f) const;
    void setFrust(float l, float r, float b, float t);
    void getFrust(float *l, float *r, float *b, float *t) const;
    void setFOV(float h, float v);
    void getFOV(float *h, float *v) const;
    void updateFOV() { changeMask |= ChangeFrustum; }
    void setSkew(float x, float y, float z, float h, float p, float r);
    void setSkew(const ksPosition *skew);
    void getSkew(ksPosition *out) const;
    void setClrColor(float r, float g, float b);
    void getClrColor(float *r, float *g, float *b) const;
    void setCTab(ksCommon *ctab) { colorTable = ctab; }
    ksCommon *getCTab() const { return colorTable; }
    void setGfx(ksGfx *gfx);
    void setGfx(const char *name);
    ksGfx *getGfx() const { return gfx; }
    void setWin(ksWindow *win);
    void setWin(const char *name);
    ksWindow *getWin() const { return window; }
    pfChannel *getPf() const { return pfChan; }
    void getProjMat(float m[16]) const;
    void getViewMat(float m[16]) const;
    void getWorldToScreenMat(float m[16]) const;
    void getWorldToScreen(float x, float y, float z, float *sx, float *sy) const;
    void getScreenToWorld(float sx, float sy, float sz, float *x, float *y, float *z) const;
    ksCommon *getPassEnv() const;
    void setPassEnv(ksCommon *env);
    ksObserver *getPassObs() const;
    void computeSimpleAngles();
    void computeObliqueAngles();
    static void handleDelete(ksCommon *env);

    // Configuration and the frame (chanframe.cpp).
    static int configureAll();
    void configure();
    static void updateAll(void *system, void *data);
    static void cullCallback(pfChannel *chan, void *data);
    static void drawCallback(pfChannel *chan, void *data);
    void clear(const float color[4]);

    ksChanPassData *getPassData() const { return passData; }
    void setPassData(ksChanPassData *rec) { passData = rec; }
    uint32_t getChangeMask() const { return changeMask; }
    int getClearType() const { return clearType; }
    int getRendering() const { return rendering; }
    int getFrustType() const { return frustType; }
    int getFOVCalc() const { return fovCalc; }
    int getProjRefresh() const { return projRefresh; }
    const char *getWinName() const { return winName; }
    const char *getGfxName() const { return gfxName; }

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    // The callbacks of the draw callback's steps, per process.
    void placeProcess(uint32_t *flags, int cpu, int pri);
    void applyFrustum();
    void applySkew();
    ksCallbackList *&listOfType(int type);

    int32_t rendering;
    int32_t cullMode;
    ksWindow *window;
    pfChannel *pfChan;
    pfFrameStats *fstats;
    int32_t statsMode;
    ksChanPassData *passData;
    ksPosition skew;
    float skewMat[16];
    int32_t skewValid;
    int32_t clearType;
    float clearColor[4];
    uint32_t changeMask;
    int32_t frustType;
    int32_t fovCalc;
    float frustLeft, frustRight, frustTop, frustBottom;
    float hfov, vfov;
    float nearPlane, farPlane;
    float vpLeft, vpRight, vpTop, vpBottom;
    float aspect;
    int32_t projRefresh;
    float projMat[16];
    ksCommon *colorTable;
    ksCallbackList *preCull;
    ksCallbackList *postCull;
    ksCallbackList *preDraw;
    ksCallbackList *postDraw;
    ksGfx *gfx;
    char gfxName[NameSize];
    char winName[NameSize];
};

// Euler(h, p, r) x Translate(x, y, z): the orientation first, then the
// place, as a position's vector form reads as a matrix.
void _ksEulerTransMat(float m[16], float x, float y, float z, float h, float p, float r);

#endif
