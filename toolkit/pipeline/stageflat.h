// The table of the flat functions of pipes, pipe windows and channels
// (see flatgen.h).
#ifndef PF_STAGEFLAT_H
#define PF_STAGEFLAT_H

// Rows of the pipe table, one per flat function, to be expanded by a caller that defines X. Each
// row gives, in order: the return type, the flat name, the class, a value of the return type
// (written void() where the function returns nothing), PF_MAP, the parameter list in parentheses,
// and the member call made with those parameters. Setters reach nb_-prefixed members such as
// nb_setScreen, while plain getters reach get members. pfMovePWin passes its index and window
// straight to nb_movePWin.
#define PF_PIPE_FLAT(X)                                                                                           \
    X(void, pfPipeSwapFunc, pfPipe, void(), PF_MAP, (pfPipeSwapFuncType fn), nb_setSwapFunc(fn))                  \
    X(pfPipeSwapFuncType, pfGetPipeSwapFunc, pfPipe, nullptr, PF_MAP, (), getSwapFunc())                          \
    X(void, pfGetPipeSize, pfPipe, void(), PF_MAP, (int *w, int *h), getSize(w, h))                               \
    X(void, pfPipeScreen, pfPipe, void(), PF_MAP, (int s), nb_setScreen(s))                                       \
    X(int, pfGetPipeScreen, pfPipe, -1, PF_MAP, (), getScreen())                                                  \
    X(pfChannel *, pfGetPipeChan, pfPipe, nullptr, PF_MAP, (int i), getChan(i))                                   \
    X(int, pfGetPipeNumChans, pfPipe, -1, PF_MAP, (), getNumChans())                                              \
    X(int, pfGetPipeHyperId, pfPipe, -1, PF_MAP, (), getHyperId())                                                \
    X(pfPipeWindow *, pfGetPipePWin, pfPipe, nullptr, PF_MAP, (int i), getPWin(i))                                \
    X(int, pfGetPipeNumPWins, pfPipe, -1, PF_MAP, (), getNumPWins())                                              \
    X(int, pfMovePWin, pfPipe, -1, PF_MAP, (int i, pfPipeWindow *pw), nb_movePWin(i, pw))

// Pipe window rows in the same column order as the pipe table. Setters, attach, open, close and
// channel edits call nb_ members of pfPipeWindow itself. Most getters reach through getWindow() to
// the window's own getter; pfGetPWinWSDrawable goes one step further through getSelect(). The
// value column follows the return type: 0u for unsigned masks and types, 0ul for Window, nullptr
// for pointers and contexts, and -1 for most ints. pfIsPWinOpen is the int row given 0 instead.
#define PF_PWIN_FLAT(X)                                                                                           \
    X(void, pfPWinName, pfPipeWindow, void(), PF_MAP, (const char *name), nb_setName(name))                       \
    X(void, pfPWinMode, pfPipeWindow, void(), PF_MAP, (int mode, int val), nb_setMode(mode, val))                 \
    X(void, pfPWinType, pfPipeWindow, void(), PF_MAP, (unsigned int t), nb_setWinType(t))                         \
    X(void, pfPWinAspect, pfPipeWindow, void(), PF_MAP, (int x, int y), nb_setAspect(x, y))                       \
    X(void, pfPWinOriginSize, pfPipeWindow, void(), PF_MAP, (int x, int y, int w, int h),                         \
      nb_setOriginSize(x, y, w, h))                                                                               \
    X(void, pfPWinOrigin, pfPipeWindow, void(), PF_MAP, (int x, int y), nb_setOrigin(x, y))                       \
    X(void, pfPWinSize, pfPipeWindow, void(), PF_MAP, (int w, int h), nb_setSize(w, h))                           \
    X(void, pfPWinFullScreen, pfPipeWindow, void(), PF_MAP, (), nb_setFullScreen())                               \
    X(void, pfPWinOverlayWin, pfPipeWindow, void(), PF_MAP, (pfWindow * w), nb_setOverlayWin(w))                  \
    X(void, pfPWinStatsWin, pfPipeWindow, void(), PF_MAP, (pfWindow * w), nb_setStatsWin(w))                      \
    X(void, pfPWinScreen, pfPipeWindow, void(), PF_MAP, (int s), nb_setScreen(s))                                 \
    X(void, pfPWinShare, pfPipeWindow, void(), PF_MAP, (unsigned int mask), nb_setShare(mask))                    \
    X(void, pfPWinWSWindow, pfPipeWindow, void(), PF_MAP, (Display * dpy, Window w), nb_setWSWindow(dpy, w))      \
    X(void, pfPWinWSDrawable, pfPipeWindow, void(), PF_MAP, (Display * dpy, Window w), nb_setWSDrawable(dpy, w))  \
    X(void, pfPWinFBConfigData, pfPipeWindow, void(), PF_MAP, (void *data), nb_setFBConfigData(data))             \
    X(void, pfPWinFBConfigAttrs, pfPipeWindow, void(), PF_MAP, (int *attrs), nb_setFBConfigAttrs(attrs))          \
    X(void, pfPWinFBConfig, pfPipeWindow, void(), PF_MAP, (XVisualInfo * vis), nb_setFBConfig(vis))               \
    X(void, pfPWinIndex, pfPipeWindow, void(), PF_MAP, (int i), nb_setIndex(i))                                   \
    X(void, pfPWinGLCxt, pfPipeWindow, void(), PF_MAP, (GLXContext gc), nb_setGLCxt(gc))                          \
    X(void, pfPWinWinList, pfPipeWindow, void(), PF_MAP, (pfList * list), nb_setWinList(list))                    \
    X(void, pfPWinConfigFunc, pfPipeWindow, void(), PF_MAP, (pfPWinFuncType fn), nb_setConfigFunc(fn))            \
    X(int, pfAttachPWin, pfPipeWindow, -1, PF_MAP, (pfWindow * w), nb_attach(w))                                  \
    X(XVisualInfo *, pfChoosePWinFBConfig, pfPipeWindow, nullptr, PF_MAP, (Display * dpy, int s, int *attrs),     \
      nb_chooseFBConfig(dpy, s, attrs))                                                                           \
    X(void, pfConfigPWin, pfPipeWindow, void(), PF_MAP, (), nb_config())                                          \
    X(void, pfOpenPWin, pfPipeWindow, void(), PF_MAP, (), nb_open())                                              \
    X(void, pfClosePWin, pfPipeWindow, void(), PF_MAP, (), nb_close())                                            \
    X(void, pfClosePWinGL, pfPipeWindow, void(), PF_MAP, (), nb_closeGL())                                        \
    X(void, pfAddChan, pfPipeWindow, void(), PF_MAP, (pfChannel * chan), nb_addChan(chan))                        \
    X(void, pfInsertChan, pfPipeWindow, void(), PF_MAP, (int i, pfChannel *chan), nb_insertChan(i, chan))         \
    X(int, pfRemoveChan, pfPipeWindow, -1, PF_MAP, (pfChannel * chan), nb_removeChan(chan))                       \
    X(int, pfMoveChan, pfPipeWindow, -1, PF_MAP, (int i, pfChannel *chan), nb_moveChan(i, chan))                  \
    X(pfChannel *, pfGetChan, pfPipeWindow, nullptr, PF_MAP, (int i), nb_getChan(i))                              \
    X(int, pfGetPWinChanIndex, pfPipeWindow, -1, PF_MAP, (pfChannel * chan), nb_getChanIndex(chan))               \
    X(int, pfGetNumChans, pfPipeWindow, -1, PF_MAP, (), getNumChans())                                            \
    X(pfPipe *, pfGetPWinPipe, pfPipeWindow, nullptr, PF_MAP, (), nb_getPipe())                                   \
    X(int, pfGetPWinPipeIndex, pfPipeWindow, -1, PF_MAP, (), getPipeIndex())                                      \
    X(pfPWinFuncType, pfGetPWinConfigFunc, pfPipeWindow, nullptr, PF_MAP, (), getConfigFunc())                    \
    X(unsigned int, pfGetPWinShare, pfPipeWindow, 0u, PF_MAP, (), getShare())                                     \
    X(Window, pfGetPWinWSWindow, pfPipeWindow, 0ul, PF_MAP, (), getWSWindow())                                    \
    X(const char *, pfGetPWinName, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getName())                     \
    X(unsigned int, pfGetPWinType, pfPipeWindow, 0u, PF_MAP, (), getWindow()->getWinType())                       \
    X(int, pfGetPWinMode, pfPipeWindow, -1, PF_MAP, (int mode), getWindow()->getMode(mode))                       \
    X(void, pfGetPWinAspect, pfPipeWindow, void(), PF_MAP, (int *x, int *y), getWindow()->getAspect(x, y))        \
    X(void, pfGetPWinOrigin, pfPipeWindow, void(), PF_MAP, (int *x, int *y), getWindow()->getOrigin(x, y))        \
    X(void, pfGetPWinSize, pfPipeWindow, void(), PF_MAP, (int *w, int *h), getWindow()->getSize(w, h))            \
    X(int, pfGetPWinScreen, pfPipeWindow, -1, PF_MAP, (), getWindow()->getScreen())                               \
    X(int, pfGetPWinIndex, pfPipeWindow, -1, PF_MAP, (), getWindow()->getIndex())                                 \
    X(pfWindow *, pfGetPWinOverlayWin, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getOverlayWin())          \
    X(pfWindow *, pfGetPWinStatsWin, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getStatsWin())              \
    X(int *, pfGetPWinFBConfigData, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getFBConfigData())           \
    X(int *, pfGetPWinFBConfigAttrs, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getFBConfigAttrs())         \
    X(pfList *, pfGetPWinWinList, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getWinList())                  \
    X(GLXContext, pfGetPWinGLCxt, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getGLCxt())                     \
    X(XVisualInfo *, pfGetPWinFBConfig, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getFBConfig())           \
    X(pfState *, pfGetCurPWinState, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getCurState())               \
    X(Window, pfGetPWinWSDrawable, pfPipeWindow, 0ul, PF_MAP, (), getWindow()->getSelect()->getWSDrawable())      \
    X(void, pfGetCurPWinOriginSize, pfPipeWindow, void(), PF_MAP, (int *x, int *y, int *w, int *h),               \
      getWindow()->getCurOriginSize(x, y, w, h))                                                                  \
    X(void, pfGetCurScreenPWinOriginSize, pfPipeWindow, void(), PF_MAP, (int *x, int *y, int *w, int *h),         \
      getWindow()->getCurScreenOriginSize(x, y, w, h))                                                            \
    X(pfWindow *, pfGetPWinSelect, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->getSelect())                   \
    X(pfWindow *, pfSelectPWin, pfPipeWindow, nullptr, PF_MAP, (), getWindow()->select())                         \
    X(void, pfSwapPWinBuffers, pfPipeWindow, void(), PF_MAP, (), getWindow()->swapBuffers())                      \
    X(int, pfIsPWinOpen, pfPipeWindow, 0, PF_MAP, (), isOpen())                                                   \
    X(int, pfQueryPWin, pfPipeWindow, -1, PF_MAP, (int which, int *dst), getWindow()->query(which, dst))         \
    X(int, pfMQueryPWin, pfPipeWindow, -1, PF_MAP, (const int *which, int *dst), getWindow()->mQuery(which, dst))

// Channel rows in the same column order. The four containment rows all call nb_contains, and C++
// overload resolution picks the member by the argument type: pfVec3, _pfSphere, _pfBox or
// _pfCylinder. Mask getters (pfGetChanTravMask, pfGetChanShare) carry 0xffffffffu in the value
// column, pfGetChanDataSize carries size_t(0), and float getters carry 0.0f. The bin rows
// pfChanBinSort, pfGetChanBinSort, pfChanBinOrder and pfGetChanBinOrder pass the bin index, sort
// kind, tokens and order unchanged to the channel's nb_ bin setters and getters.
#define PF_CHAN_FLAT(X)                                                                                           \
    X(int, pfGetChanFrustType, pfChannel, -1, PF_MAP, (), getFrustType())                                         \
    X(void, pfChanAspect, pfChannel, void(), PF_MAP, (int which, float r), nb_setAspect(which, r))                \
    X(float, pfGetChanAspect, pfChannel, 0.0f, PF_MAP, (), getAspect())                                           \
    X(void, pfGetChanFOV, pfChannel, void(), PF_MAP, (float *h, float *v), getFOV(h, v))                          \
    X(void, pfChanNearFar, pfChannel, void(), PF_MAP, (float n, float f), nb_setNearFar(n, f))                    \
    X(void, pfGetChanNearFar, pfChannel, void(), PF_MAP, (float *n, float *f), getNearFar(n, f))                  \
    X(void, pfGetChanNear, pfChannel, void(), PF_MAP, (pfVec3 & ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur),          \
      getNear(ll, lr, ul, ur))                                                                                    \
    X(void, pfGetChanFar, pfChannel, void(), PF_MAP, (pfVec3 & ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur),           \
      getFar(ll, lr, ul, ur))                                                                                     \
    X(int, pfGetChanEye, pfChannel, -1, PF_MAP, (pfVec3 & eye), getEye(eye))                                      \
    X(void, pfGetChanPtope, pfChannel, void(), PF_MAP, (pfPolytope * dst), getPtope(dst))                         \
    X(void, pfMakePerspChan, pfChannel, void(), PF_MAP, (float l, float r, float b, float t),                     \
      nb_makePersp(l, r, b, t))                                                                                   \
    X(void, pfMakeOrthoChan, pfChannel, void(), PF_MAP, (float l, float r, float b, float t),                     \
      nb_makeOrtho(l, r, b, t))                                                                                   \
    X(void, pfMakeSimpleChan, pfChannel, void(), PF_MAP, (float fov), nb_makeSimple(fov))                         \
    X(void, pfChanFOV, pfChannel, void(), PF_MAP, (float h, float v), nb_setFOV(h, v))                            \
    X(void, pfOrthoXformChan, pfChannel, void(), PF_MAP, (const pfFrustum *fr, const pfMatrix &m),                \
      nb_orthoXform(fr, m))                                                                                       \
    X(void, pfChanAutoAspect, pfChannel, void(), PF_MAP, (int which), nb_setAutoAspect(which))                    \
    X(int, pfGetChanAutoAspect, pfChannel, -1, PF_MAP, (), getAutoAspect())                                       \
    X(void, pfGetChanBaseFrust, pfChannel, void(), PF_MAP, (pfFrustum * dst), getBaseFrust(dst))                  \
    X(int, pfChanContainsPt, pfChannel, -1, PF_MAP, (const pfVec3 &p), nb_contains(p))                            \
    X(int, pfChanContainsSphere, pfChannel, -1, PF_MAP, (const _pfSphere *s), nb_contains(s))                      \
    X(int, pfChanContainsBox, pfChannel, -1, PF_MAP, (const _pfBox *b), nb_contains(b))                            \
    X(int, pfChanContainsCyl, pfChannel, -1, PF_MAP, (const _pfCylinder *c), nb_contains(c))                       \
    X(void, pfApplyChan, pfChannel, void(), PF_MAP, (), apply())                                                  \
    X(pfPipe *, pfGetChanPipe, pfChannel, nullptr, PF_MAP, (), nb_getPipe())                                      \
    X(pfPipeWindow *, pfGetChanPWin, pfChannel, nullptr, PF_MAP, (), nb_getPWin())                                \
    X(int, pfGetChanPWinIndex, pfChannel, -1, PF_MAP, (), nb_getPWinIndex())                                      \
    X(void, pfChanViewport, pfChannel, void(), PF_MAP, (float l, float r, float b, float t),                      \
      nb_setViewport(l, r, b, t))                                                                                 \
    X(void, pfGetChanViewport, pfChannel, void(), PF_MAP, (float *l, float *r, float *b, float *t),               \
      getViewport(l, r, b, t))                                                                                    \
    X(void, pfGetChanOrigin, pfChannel, void(), PF_MAP, (int *x, int *y), nb_getOrigin(x, y))                     \
    X(void, pfGetChanSize, pfChannel, void(), PF_MAP, (int *w, int *h), nb_getSize(w, h))                         \
    X(void, pfChanViewOffsets, pfChannel, void(), PF_MAP, (const pfVec3 &xyz, const pfVec3 &hpr),                 \
      nb_setViewOffsets(xyz, hpr))                                                                                \
    X(void, pfGetChanViewOffsets, pfChannel, void(), PF_MAP, (pfVec3 & xyz, pfVec3 &hpr),                         \
      nb_getViewOffsets(xyz, hpr))                                                                                \
    X(void, pfChanView, pfChannel, void(), PF_MAP, (const pfVec3 &xyz, const pfVec3 &hpr), nb_setView(xyz, hpr))  \
    X(void, pfGetChanView, pfChannel, void(), PF_MAP, (pfVec3 & xyz, pfVec3 &hpr), nb_getView(xyz, hpr))          \
    X(void, pfChanViewMat, pfChannel, void(), PF_MAP, (const pfMatrix &m), nb_setViewMat(m))                      \
    X(void, pfGetChanViewMat, pfChannel, void(), PF_MAP, (pfMatrix & m), getViewMat(m))                           \
    X(void, pfGetChanOffsetViewMat, pfChannel, void(), PF_MAP, (pfMatrix & m), getOffsetViewMat(m))               \
    X(void, pfChanCullPtope, pfChannel, void(), PF_MAP, (const pfPolytope *vol), nb_setCullVol(vol))              \
    X(void, pfGetChanCullPtope, pfChannel, void(), PF_MAP, (pfPolytope * dst), getCullVol(dst))                   \
    X(void, pfChanTravFunc, pfChannel, void(), PF_MAP, (int which, pfChanFuncType fn), nb_setTravFunc(which, fn)) \
    X(pfChanFuncType, pfGetChanTravFunc, pfChannel, nullptr, PF_MAP, (int which), nb_getTravFunc(which))          \
    X(void, pfChanTravMode, pfChannel, void(), PF_MAP, (int which, int mode), nb_setTravMode(which, mode))        \
    X(int, pfGetChanTravMode, pfChannel, -1, PF_MAP, (int which), nb_getTravMode(which))                          \
    X(void, pfChanTravMask, pfChannel, void(), PF_MAP, (int which, unsigned int mask),                            \
      nb_setTravMask(which, mask))                                                                                \
    X(unsigned int, pfGetChanTravMask, pfChannel, 0xffffffffu, PF_MAP, (int which), nb_getTravMask(which))        \
    X(void *, pfAllocChanData, pfChannel, nullptr, PF_MAP, (int size), nb_allocChanData(size))                    \
    X(void, pfChanData, pfChannel, void(), PF_MAP, (void *data, size_t size), nb_setChanData(data, size))         \
    X(void, pfPassChanData, pfChannel, void(), PF_MAP, (), nb_passChanData())                                     \
    X(void *, pfGetChanData, pfChannel, nullptr, PF_MAP, (), getChanData())                                       \
    X(size_t, pfGetChanDataSize, pfChannel, size_t(0), PF_MAP, (), getChanDataSize())                             \
    X(void, pfChanScene, pfChannel, void(), PF_MAP, (void *scene), nb_setScene(scene))                            \
    X(void *, pfGetChanScene, pfChannel, nullptr, PF_MAP, (), nb_getScene())                                      \
    X(void, pfChanESky, pfChannel, void(), PF_MAP, (void *esky), nb_setESky(esky))                                \
    X(void *, pfGetChanESky, pfChannel, nullptr, PF_MAP, (), nb_getESky())                                        \
    X(void, pfChanGState, pfChannel, void(), PF_MAP, (pfGeoState * gs), nb_setGState(gs))                         \
    X(pfGeoState *, pfGetChanGState, pfChannel, nullptr, PF_MAP, (), getGState())                                 \
    X(void, pfChanGStateTable, pfChannel, void(), PF_MAP, (pfList * list), nb_setGStateTable(list))               \
    X(pfList *, pfGetChanGStateTable, pfChannel, nullptr, PF_MAP, (), getGStateTable())                           \
    X(void, pfChanLODAttr, pfChannel, void(), PF_MAP, (int attr, float v), nb_setLODAttr(attr, v))                \
    X(float, pfGetChanLODAttr, pfChannel, 0.0f, PF_MAP, (int attr), nb_getLODAttr(attr))                          \
    X(void, pfChanLODStateList, pfChannel, void(), PF_MAP, (pfList * list), nb_setLODStateList(list))             \
    X(pfList *, pfGetChanLODStateList, pfChannel, nullptr, PF_MAP, (), getLODStateList())                         \
    X(void, pfChanStressFilter, pfChannel, void(), PF_MAP, (float frac, float lo, float hi, float s, float mx),   \
      nb_setStressFilter(frac, lo, hi, s, mx))                                                                    \
    X(void, pfGetChanStressFilter, pfChannel, void(), PF_MAP,                                                     \
      (float *frac, float *lo, float *hi, float *s, float *mx), getStressFilter(frac, lo, hi, s, mx))             \
    X(void, pfChanStress, pfChannel, void(), PF_MAP, (float s), nb_setStress(s))                                  \
    X(float, pfGetChanStress, pfChannel, 0.0f, PF_MAP, (), getStress())                                           \
    X(float, pfGetChanLoad, pfChannel, 0.0f, PF_MAP, (), getLoad())                                               \
    X(void, pfChanShare, pfChannel, void(), PF_MAP, (unsigned int mask), nb_setShare(mask))                       \
    X(unsigned int, pfGetChanShare, pfChannel, 0xffffffffu, PF_MAP, (), getShare())                               \
    X(int, pfAttachChan, pfChannel, -1, PF_MAP, (pfChannel * other), nb_attach(other))                            \
    X(int, pfDetachChan, pfChannel, -1, PF_MAP, (pfChannel * other), nb_detach(other))                            \
    X(int, pfChanBinSort, pfChannel, -1, PF_MAP, (int bin, int kind, const int *tokens),                          \
      nb_setBinSort(bin, kind, tokens))                                                                           \
    X(int, pfGetChanBinSort, pfChannel, -1, PF_MAP, (int bin, int *tokens), nb_getBinSort(bin, tokens))           \
    X(void, pfChanBinOrder, pfChannel, void(), PF_MAP, (int bin, int order), nb_setBinOrder(bin, order))          \
    X(int, pfGetChanBinOrder, pfChannel, -1, PF_MAP, (int bin), nb_getBinOrder(bin))                              \
    X(void, pfClearChan, pfChannel, void(), PF_MAP, (), nb_clear())                                               \
    X(void, pfDrawChanStats, pfChannel, void(), PF_MAP, (), nb_drawStats())                                       \
    X(int, pfChanStatsMode, pfChannel, 0, PF_MAP, (unsigned int mode, unsigned int val),                          \
      nb_setStatsMode(mode, val))                                                                                 \
    X(pfFrameStats *, pfGetChanFStats, pfChannel, nullptr, PF_MAP, (), nb_getFStats())                            \
    X(void, pfChanLODState, pfChannel, void(), PF_MAP, (const pfLODState *state), nb_setLODState(state))          \
    X(void, pfGetChanLODState, pfChannel, void(), PF_MAP, (pfLODState * state), nb_getLODState(state))            \
    X(int, pfChanPick, pfChannel, -1, PF_MAP, (int mode, float x, float y, float radius, pfHit **result[]),       \
      nb_pick(mode, x, y, radius, result))                                                                        \
    X(int, pfChanNodeIsectSegs, pfChannel, -1, PF_MAP,                                                            \
      (void *node, _pfSegSet *segSet, pfHit **hits[], const pfMatrix *mat), nb_isect(node, segSet, hits, mat))

#endif
