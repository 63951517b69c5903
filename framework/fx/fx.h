// The base of every effect: type, state machine, times, appearance, the
// content display list of its kind and the wrapper list that channels draw;
// with the module's start-up, configuration, routing and per-frame update.
#ifndef KS_FX_H
#define KS_FX_H

#include "cpos.h"
#include "ksenv.h"
#include "ksfx.h"

class ksCallbackList;
class ksCommon;

class ksFx : public ksCPos {
public:
    // The change flag that says the position changed.
    enum { PosChanged = 0x4 };
    // A plain effect (type -1), or a copy of src. Kinds construct this
    // first, then build their geometry and apply their defaults.
    explicit ksFx(const ksFx *src);
    // Detaches from the entity and the scenes, leaves the channel lists,
    // frees the lists and the holder.
    ~ksFx() override;

    // ---- the module
    static int initClass();
    // The class definition's configure hook.
    static void configureAll();
    // The per-frame update, a post-frame callback of the system.
    static void updateAll(void *system, void *data);
    // Position callback of the attached entity: data is the effect.
    static void setPosChanged(void *entity, void *fx);
    // Delete callbacks of the attached entity and of the effect's scenes:
    // the effect lets go of what is going.
    static void entityDeleted(void *entity, void *fx);
    static void sceneDeleted(void *scene, void *fx);
    static int isInitialized();
    static ksClassId getFxClassId();
    static ksClassDef *getClassDef();
    static ksFx *find(const char *name);
    static ksFx *get(int i);
    static int getNum();
    // The per-channel lists made at configuration, in channel order.
    static int getNumFxChan();
    static ksChannel *getFxChan(int i);
    static ksDispList *getPreDList(int i);
    static ksDispList *getPostDList(int i);
    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *data);

    static int sysConfig; // 1 once configured: textures load from then on
    static double ct;     // the time of the current per-frame update

    // ---- virtual operations
    void printBody() override;
    ksCommon &operator=(const ksCommon &other) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;
    // A trail kind derives its storage from the trail length.
    virtual void setTLen() {}
    virtual ksFx &operator=(const ksFx &src);
    // A kind loads the texture its texture file names.
    virtual void loadTex() {}
    virtual void setColor(float r, float g, float b);
    virtual void setScale(float x, float y, float z);

    // ---- accessors
    void getScale(float *x, float *y, float *z) const;
    void getColor(float *r, float *g, float *b) const;
    void setTexFile(const char *name);
    const char *getTexFile() const { return texFile; }
    // Token 0 the start time (-1: now), 1 the elapsed time.
    void setTime(int token, double t);
    double getTime(int token) const;
    int getType() const { return type; }
    int getState() const { return state; }
    const char *getFxState() const;
    ksCommon *getAttached() const { return attachedTo; }
    ksDispList *getDList() const { return contentDList; }
    ksDispList *getWrapperDList() const { return wrapperDList; }
    int getNumScenes() const;
    int getNumChans() const;
    ksChannel *getChan(int i) const;

    // ---- display lists
    void set(ksDispList *dl);
    void constructDL();

    // ---- attachments
    void add(ksScene *s);
    void rem(ksScene *s);
    void add(ksPlayer *p);
    void rem(ksPlayer *p);
    void add(ksObject *o);
    void rem(ksObject *o);
    // By class id: objects, players and scenes; anything else is ignored.
    void add(ksCommon *c);
    void rem(ksCommon *c);

    // One state step of the per-frame update.
    void stateUpdate();

    // The texture name an ADF paragraph gave, applied at configuration.
    void setPendingTexFile(const char *name);
    const char *getPendingTexFile() const;
    bool hasPendingHolder() const { return pendingTexFile != nullptr; }
    void makePendingHolder();

    // A new effect of a kind, or a copy of `src`, with its channel records.
    static ksFx *construct(int type, const ksFx *src);

protected:
    void localCopy(const ksFx &src);
    // The wrapper list lets go of the content list (a kind deleting it).
    void dropContent();
    void setType(int t) { type = t; }
    // The kinds read these.
    float getAlpha() const { return color.a; }
    float getFadeDur() const { return fadedur; }
    float getTrailLen() const { return trailLen; }
    double getElapsed() const { return elapsed; }
    const float *getScaleVec() const { return scale; }
    const ksPosition *getWCSPosValue() const { return wcsPos; }
    int getXformDList() const { return xformdlist; }

private:
    void attachEntity(ksCommon *e, const char *who);
    void detachEntity(ksCommon *e);
    void routeTo(ksList *hidden);
    void holdChans();
    void refreshPosition();
    void freePending();
    void turnOff();

    int32_t type;
    ksDispList *wrapperDList;
    ksDispList *contentDList;
    ksList *scenes;
    ksList *chans;
    ksCallbackList *startFuncs;
    ksCallbackList *stopFuncs;
    ksCommon *attachedTo;
    float xformMat[16];
    int32_t xformElem;
    int32_t state;
    int32_t autoOp;
    uint32_t repmask;
    float duration;
    float trailLen;
    int32_t xformdlist;
    int32_t cloak;
    int32_t drawmode;
    char **pendingTexFile;
    float fadedur;
    float scale[3];
    ksColor color;
    char texFile[256];
    double startTime;
    double elapsed;
    ksPosition *wcsPos;
};

#endif
