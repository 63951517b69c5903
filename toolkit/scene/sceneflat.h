// The table of the node classes' object flat functions (see flatgen.h).
#ifndef PF_SCENEFLAT_H
#define PF_SCENEFLAT_H

// Each row gives the return type, the flat name, the class whose member is called, a value of the
// return type (void() for void functions), a dispatch kind (PF_MAP, or PF_DIRECT for the buffer
// clone and the buffer child calls), the parameter list, and the member call. Node arguments
// arrive as void* and are cast to pfNode* inside the call. PF_SCENE_FLAT_SELECT is named before it
// is defined, which works because macros expand only where the table is used.
#define PF_SCENE_FLAT(X)                                                                                             \
    X(void, pfNodeTravMask, pfNode, void(), PF_MAP, (int which, unsigned mask, int setMode, int bitOp),              \
      nb_setTravMask(which, mask, setMode, bitOp))                                                                   \
    X(unsigned, pfGetNodeTravMask, pfNode, ~0u, PF_MAP, (int which), getTravMask(which))                             \
    X(pfNode *, pfFindNode, pfNode, nullptr, PF_MAP, (const char *pathName, pfType *type), nb_find(pathName, type))  \
    X(int, pfNodeName, pfNode, 0, PF_MAP, (const char *name), nb_setName(name))                                      \
    X(const char *, pfGetNodeName, pfNode, nullptr, PF_MAP, (), getName())                                           \
    X(void, pfNodeTravFuncs, pfNode, void(), PF_MAP, (int which, pfNodeTravFuncType pre, pfNodeTravFuncType post),   \
      nb_setTravFuncs(which, pre, post))                                                                             \
    X(void, pfGetNodeTravFuncs, pfNode, void(), PF_MAP,                                                              \
      (int which, pfNodeTravFuncType *pre, pfNodeTravFuncType *post), nb_getTravFuncs(which, pre, post))             \
    X(void, pfNodeTravData, pfNode, void(), PF_MAP, (int which, void *data), nb_setTravData(which, data))            \
    X(void *, pfGetNodeTravData, pfNode, nullptr, PF_MAP, (int which), nb_getTravData(which))                        \
    X(pfGroup *, pfGetParent, pfNode, nullptr, PF_MAP, (int i), nb_getParent(i))                                     \
    X(int, pfGetNumParents, pfNode, -1, PF_MAP, (), getNumParents())                                                 \
    X(void, pfNodeBSphere, pfNode, void(), PF_MAP, (const _pfSphere *sph, int mode), nb_setBound(sph, mode))         \
    X(int, pfGetNodeBSphere, pfNode, -1, PF_MAP, (_pfSphere *sph), nb_getBound(sph))                                 \
    X(int, pfNodeIsectSegs, pfNode, -1, PF_MAP, (_pfSegSet *segSet, pfHit **hits[]), nb_isect(segSet, hits))         \
    X(int, pfFlatten, pfNode, -1, PF_MAP, (int mode), nb_flatten(mode))                                              \
    X(pfNode *, pfClone, pfNode, nullptr, PF_MAP, (int mode), nb_clone(mode))                                        \
    X(pfNode *, pfBufferClone, pfNode, nullptr, PF_DIRECT, (int mode, pfBuffer *buf), nb_bufferClone(mode, buf))     \
    X(int, pfAddChild, pfGroup, -1, PF_MAP, (void *child), nb_addChild(static_cast<pfNode *>(child)))                \
    X(int, pfInsertChild, pfGroup, -1, PF_MAP, (int index, void *child),                                             \
      nb_insertChild(index, static_cast<pfNode *>(child)))                                                           \
    X(int, pfRemoveChild, pfGroup, -1, PF_MAP, (void *child), nb_removeChild(static_cast<pfNode *>(child)))          \
    X(int, pfReplaceChild, pfGroup, -1, PF_MAP, (void *oldChild, void *newChild),                                    \
      nb_replaceChild(static_cast<pfNode *>(oldChild), static_cast<pfNode *>(newChild)))                             \
    X(int, pfBufferAddChild, pfGroup, -1, PF_DIRECT, (void *child), nb_bufferAddChild(static_cast<pfNode *>(child))) \
    X(int, pfBufferRemoveChild, pfGroup, -1, PF_DIRECT, (void *child),                                               \
      nb_bufferRemoveChild(static_cast<pfNode *>(child)))                                                            \
    X(pfNode *, pfGetChild, pfGroup, nullptr, PF_MAP, (int i), nb_getChild(i))                                       \
    X(int, pfGetNumChildren, pfGroup, -1, PF_MAP, (), getNumChildren())                                              \
    X(int, pfSearchChild, pfGroup, -1, PF_MAP, (void *child), searchChild(static_cast<pfNode *>(child)))             \
    X(void, pfGetSCSMat, pfSCS, void(), PF_MAP, (pfMatrix &mat), nb_getMat(mat))                                     \
    X(const pfMatrix *, pfGetSCSMatPtr, pfSCS, nullptr, PF_MAP, (), nb_getMatPtr())                                  \
    X(void, pfGetDCSMat, pfDCS, void(), PF_MAP, (pfMatrix &mat), nb_getMat(mat))                                     \
    X(const pfMatrix *, pfGetDCSMatPtr, pfDCS, nullptr, PF_MAP, (), nb_getMatPtr())                                  \
    X(void, pfDCSMatType, pfDCS, void(), PF_MAP, (int type), nb_setMatType(type))                                    \
    X(int, pfGetDCSMatType, pfDCS, -1, PF_MAP, (), nb_getMatType())                                                  \
    X(void, pfDCSMat, pfDCS, void(), PF_MAP, (const pfMatrix &mat), nb_setMat(mat))                                  \
    X(void, pfDCSCoord, pfDCS, void(), PF_MAP, (const _pfCoord *coord), nb_setCoord(coord))                          \
    X(void, pfDCSRot, pfDCS, void(), PF_MAP, (float h, float p, float r), nb_setRot(h, p, r))                        \
    X(void, pfDCSTrans, pfDCS, void(), PF_MAP, (float x, float y, float z), nb_setTrans(x, y, z))                    \
    X(void, pfDCSScale, pfDCS, void(), PF_MAP, (float s), nb_setScale(s))                                            \
    X(void, pfDCSScaleXYZ, pfDCS, void(), PF_MAP, (float x, float y, float z), nb_setScale(x, y, z))                 \
    X(int, pfAddGSet, pfGeode, -1, PF_MAP, (pfGeoSet *gset), nb_addGSet(gset))                                       \
    X(int, pfInsertGSet, pfGeode, -1, PF_MAP, (int index, pfGeoSet *gset), nb_insertGSet(index, gset))               \
    X(int, pfReplaceGSet, pfGeode, -1, PF_MAP, (pfGeoSet *oldGSet, pfGeoSet *newGSet),                               \
      nb_replaceGSet(oldGSet, newGSet))                                                                              \
    X(int, pfRemoveGSet, pfGeode, -1, PF_MAP, (pfGeoSet *gset), nb_removeGSet(gset))                                 \
    X(pfGeoSet *, pfGetGSet, pfGeode, nullptr, PF_MAP, (int i), getGSet(i))                                          \
    X(int, pfGetNumGSets, pfGeode, -1, PF_MAP, (), getNumGSets())                                                 \
    PF_SCENE_FLAT_SELECT(X)

// Scenes, switches and levels of detail.
#define PF_SCENE_FLAT_SELECT(X)                                                                                      \
    X(void, pfSceneGState, pfScene, void(), PF_MAP, (pfGeoState *gstate), nb_setGState(gstate))                     \
    X(pfGeoState *, pfGetSceneGState, pfScene, nullptr, PF_MAP, (), nb_getGState())                                \
    X(void, pfSceneGStateIndex, pfScene, void(), PF_MAP, (int index), nb_setGStateIndex(index))                     \
    X(int, pfGetSceneGStateIndex, pfScene, -1, PF_MAP, (), nb_getGStateIndex())                                     \
    X(int, pfSwitchVal, pfSwitch, 0, PF_MAP, (int val), nb_setVal(val))                                             \
    X(int, pfGetSwitchVal, pfSwitch, -1, PF_MAP, (), getVal())                                                      \
    X(void, pfLODCenter, pfLOD, void(), PF_MAP, (const pfVec3 &center), nb_setCenter(center))                      \
    X(void, pfGetLODCenter, pfLOD, void(), PF_MAP, (pfVec3 &center), nb_getCenter(center))                         \
    X(void, pfLODRange, pfLOD, void(), PF_MAP, (int index, float range), nb_setRange(index, range))                \
    X(int, pfGetLODNumRanges, pfLOD, -1, PF_MAP, (), getNumRanges())                                                \
    X(float, pfGetLODRange, pfLOD, 0.0f, PF_MAP, (int index), nb_getRange(index))                                   \
    X(void, pfLODTransition, pfLOD, void(), PF_MAP, (int index, float width), nb_setTransition(index, width))      \
    X(int, pfGetLODNumTransitions, pfLOD, -1, PF_MAP, (), getNumTransitions())                                      \
    X(float, pfGetLODTransition, pfLOD, 0.0f, PF_MAP, (int index), nb_getTransition(index))                         \
    X(void, pfLODLODState, pfLOD, void(), PF_MAP, (pfLODState *state), nb_setLODState(state))                      \
    X(pfLODState *, pfGetLODLODState, pfLOD, nullptr, PF_MAP, (), nb_getLODState())                                \
    X(void, pfLODLODStateIndex, pfLOD, void(), PF_MAP, (int index), nb_setLODStateIndex(index))                    \
    X(int, pfGetLODLODStateIndex, pfLOD, -1, PF_MAP, (), getLODStateIndex())                                        \
    X(float, pfEvaluateLOD, pfLOD, 0.0f, PF_MAP, (pfChannel *chan, const pfMatrix *mat), nb_evaluate(chan, mat))

// The special-purpose node classes: sequences, layers, billboards, light
// sources and light points.
#define PF_SCENE_FLAT_SPECIAL(X)                                                                                   \
    X(void, pfSeqDuration, pfSequence, void(), PF_MAP, (float speed, int repetitions),                             \
      nb_setDuration(speed, repetitions))                                                                          \
    X(void, pfGetSeqDuration, pfSequence, void(), PF_MAP, (float *speed, int *repetitions),                        \
      nb_getDuration(speed, repetitions))                                                                          \
    X(void, pfSeqInterval, pfSequence, void(), PF_MAP, (int mode, int begin, int end),                             \
      nb_setInterval(mode, begin, end))                                                                            \
    X(void, pfGetSeqInterval, pfSequence, void(), PF_MAP, (int *mode, int *begin, int *end),                       \
      nb_getInterval(mode, begin, end))                                                                            \
    X(void, pfSeqMode, pfSequence, void(), PF_MAP, (int mode), nb_setMode(mode))                                   \
    X(int, pfGetSeqMode, pfSequence, -1, PF_MAP, (), nb_getMode())                                                 \
    X(void, pfSeqTime, pfSequence, void(), PF_MAP, (int index, double time), nb_setTime(index, time))              \
    X(double, pfGetSeqTime, pfSequence, 0.0, PF_MAP, (int index), nb_getTime(index))                               \
    X(int, pfGetSeqFrame, pfSequence, -1, PF_MAP, (int *passes), nb_getFrame(passes))                              \
    X(void, pfLayerBase, pfLayer, void(), PF_MAP, (void *node), nb_setBase(static_cast<pfNode *>(node)))           \
    X(pfNode *, pfGetLayerBase, pfLayer, nullptr, PF_MAP, (), nb_getBase())                                        \
    X(void, pfLayerDecal, pfLayer, void(), PF_MAP, (void *node), nb_setDecal(static_cast<pfNode *>(node)))         \
    X(pfNode *, pfGetLayerDecal, pfLayer, nullptr, PF_MAP, (), nb_getDecal())                                      \
    X(void, pfLayerMode, pfLayer, void(), PF_MAP, (int mode), nb_setMode(mode))                                    \
    X(int, pfGetLayerMode, pfLayer, -1, PF_MAP, (), nb_getMode())                                                 \
    X(void, pfBboardAxis, pfBillboard, void(), PF_MAP, (const pfVec3 &axis), nb_setAxis(axis))                     \
    X(void, pfGetBboardAxis, pfBillboard, void(), PF_MAP, (pfVec3 &axis), nb_getAxis(axis))                        \
    X(void, pfBboardMode, pfBillboard, void(), PF_MAP, (int mode, int value), nb_setMode(mode, value))             \
    X(int, pfGetBboardMode, pfBillboard, -1, PF_MAP, (int mode), nb_getMode(mode))                                 \
    X(void, pfBboardPos, pfBillboard, void(), PF_MAP, (int i, const pfVec3 &pos), nb_setPos(i, pos))               \
    X(void, pfGetBboardPos, pfBillboard, void(), PF_MAP, (int i, pfVec3 &pos), nb_getPos(i, pos))                  \
    X(void, pfLSourceColor, pfLightSource, void(), PF_MAP, (int which, float r, float g, float b),                 \
      nb_setColor(which, r, g, b))                                                                                 \
    X(void, pfGetLSourceColor, pfLightSource, void(), PF_MAP, (int which, float *r, float *g, float *b),           \
      nb_getColor(which, r, g, b))                                                                                 \
    X(void, pfLSourceAmbient, pfLightSource, void(), PF_MAP, (float r, float g, float b), nb_setAmbient(r, g, b))  \
    X(void, pfGetLSourceAmbient, pfLightSource, void(), PF_MAP, (float *r, float *g, float *b),                    \
      nb_getAmbient(r, g, b))                                                                                      \
    X(void, pfLSourcePos, pfLightSource, void(), PF_MAP, (float x, float y, float z, float w),                     \
      nb_setPos(x, y, z, w))                                                                                       \
    X(void, pfGetLSourcePos, pfLightSource, void(), PF_MAP, (float *x, float *y, float *z, float *w),              \
      nb_getPos(x, y, z, w))                                                                                       \
    X(void, pfLSourceAtten, pfLightSource, void(), PF_MAP, (float c, float l, float q), nb_setAtten(c, l, q))      \
    X(void, pfGetLSourceAtten, pfLightSource, void(), PF_MAP, (float *c, float *l, float *q),                      \
      nb_getAtten(c, l, q))                                                                                        \
    X(void, pfSpotLSourceDir, pfLightSource, void(), PF_MAP, (float x, float y, float z), nb_setSpotDir(x, y, z))  \
    X(void, pfGetSpotLSourceDir, pfLightSource, void(), PF_MAP, (float *x, float *y, float *z),                    \
      nb_getSpotDir(x, y, z))                                                                                      \
    X(void, pfSpotLSourceCone, pfLightSource, void(), PF_MAP, (float exponent, float cutoff),                      \
      nb_setSpotCone(exponent, cutoff))                                                                            \
    X(void, pfGetSpotLSourceCone, pfLightSource, void(), PF_MAP, (float *exponent, float *cutoff),                 \
      nb_getSpotCone(exponent, cutoff))                                                                            \
    X(void, pfLSourceOn, pfLightSource, void(), PF_MAP, (), nb_on())                                               \
    X(void, pfLSourceOff, pfLightSource, void(), PF_MAP, (), nb_off())                                             \
    X(int, pfIsLSourceOn, pfLightSource, -1, PF_MAP, (), nb_isOn())                                                \
    X(void, pfLSourceTex, pfLightSource, void(), PF_MAP, (pfTexture * tex), nb_setTex(tex))                        \
    X(pfTexture *, pfGetLSourceTex, pfLightSource, nullptr, PF_MAP, (), nb_getTex())                               \
    X(void, pfLSourceFrust, pfLightSource, void(), PF_MAP, (pfFrustum * frust), nb_setFrust(frust))                \
    X(pfFrustum *, pfGetLSourceFrust, pfLightSource, nullptr, PF_MAP, (), nb_getFrust())                           \
    X(void, pfLSourceFog, pfLightSource, void(), PF_MAP, (pfFog * fog), nb_setFog(fog))                            \
    X(pfFog *, pfGetLSourceFog, pfLightSource, nullptr, PF_MAP, (), nb_getFog())                                   \
    X(int, pfGetNumLPoints, pfLightPoint, -1, PF_MAP, (), getNum())                                                \
    X(void, pfLPointSize, pfLightPoint, void(), PF_MAP, (float size), nb_setSize(size))                            \
    X(float, pfGetLPointSize, pfLightPoint, 0.0f, PF_MAP, (), nb_getSize())                                        \
    X(void, pfLPointFogScale, pfLightPoint, void(), PF_MAP, (float onset, float opaque),                           \
      nb_setFogScale(onset, opaque))                                                                               \
    X(void, pfGetLPointFogScale, pfLightPoint, void(), PF_MAP, (float *onset, float *opaque),                      \
      nb_getFogScale(onset, opaque))                                                                               \
    X(void, pfLPointRot, pfLightPoint, void(), PF_MAP, (float azim, float elev, float roll),                       \
      nb_setRot(azim, elev, roll))                                                                                 \
    X(void, pfGetLPointRot, pfLightPoint, void(), PF_MAP, (float *azim, float *elev, float *roll),                 \
      nb_getRot(azim, elev, roll))                                                                                 \
    X(void, pfLPointShape, pfLightPoint, void(), PF_MAP, (int kind, float henv, float venv, float falloff),        \
      nb_setShape(kind, henv, venv, falloff))                                                                      \
    X(void, pfGetLPointShape, pfLightPoint, void(), PF_MAP, (int *kind, float *henv, float *venv, float *falloff), \
      nb_getShape(kind, henv, venv, falloff))                                                                      \
    X(pfGeoSet *, pfGetLPointGSet, pfLightPoint, nullptr, PF_MAP, (), nb_getGSet())                                \
    X(void, pfLPointPos, pfLightPoint, void(), PF_MAP, (int i, const pfVec3 &pos), nb_setPos(i, pos))              \
    X(void, pfGetLPointPos, pfLightPoint, void(), PF_MAP, (int i, pfVec3 &pos), nb_getPos(i, pos))                 \
    X(void, pfLPointColor, pfLightPoint, void(), PF_MAP, (int i, const pfVec4 &clr), nb_setColor(i, clr))          \
    X(void, pfGetLPointColor, pfLightPoint, void(), PF_MAP, (int i, pfVec4 &clr), nb_getColor(i, clr))            \
    X(void, pfPartAttr, pfPartition, void(), PF_MAP, (int which, float value), nb_setAttr(which, value))           \
    X(float, pfGetPartAttr, pfPartition, 0.0f, PF_MAP, (int which), nb_getAttr(which))                             \
    X(int, pfGetPartType, pfPartition, -1, PF_MAP, (), nb_getType())                                               \
    X(int, pfBuildPart, pfPartition, -1, PF_MAP, (int type), nb_build(type))                                      \
    X(int, pfUpdatePart, pfPartition, -1, PF_MAP, (), nb_update())

// Each (class word, class) row yields pfGet<word>ClassType, for example pfGetPartClassType for
// pfPartition. These classes get their creators as hand-written functions, such as pfNewPart.
#define PF_SCENE_SPECIAL_CLASSES(X)                                                                            \
    X(Seq, pfSequence)                                                                                         \
    X(Layer, pfLayer)                                                                                          \
    X(Bboard, pfBillboard)                                                                                     \
    X(LSource, pfLightSource)                                                                                  \
    X(LPoint, pfLightPoint)                                                                                    \
    X(Part, pfPartition)

// Classes with a creator and a class-type query: (class word, class).
#define PF_SCENE_CLASSES(X)                                                                                    \
    X(Node, pfNode)                                                                                            \
    X(Group, pfGroup)                                                                                          \
    X(SCS, pfSCS)                                                                                              \
    X(DCS, pfDCS)                                                                                              \
    X(Geode, pfGeode)                                                                                          \
    X(Scene, pfScene)                                                                                          \
    X(Switch, pfSwitch)                                                                                        \
    X(LOD, pfLOD)

#endif
