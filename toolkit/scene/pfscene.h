// The scene library's public face: the node classes' tokens and flat
// functions; callers need no class declarations. The special-purpose nodes
// have their own table, PF_SCENE_FLAT_SPECIAL (sceneflat.h).
#ifndef PF_PFSCENE_H
#define PF_PFSCENE_H

#include "flatgen.h"
#include "pfpipeline.h"
#include "prhit.h"
#include "prmath.h"
#include "sceneflat.h"

class pfDCS;
class pfGeoSet;
class pfGeode;
class pfGroup;
class pfHit;
class pfNode;
class pfSCS;
class pfChannel;
class pfGeoState;
class pfLOD;
class pfLODState;
class pfScene;
class pfSwitch;

// Node objects travel as void*: any node class goes to any node function.
template <>
struct pfFlatObj<pfNode> {
    typedef void type;
};
template <>
struct pfFlatObj<pfGroup> {
    typedef void type;
};
template <>
struct pfFlatObj<pfSCS> {
    typedef void type;
};
template <>
struct pfFlatObj<pfDCS> {
    typedef void type;
};
template <>
struct pfFlatObj<pfGeode> {
    typedef void type;
};

template <>
struct pfFlatObj<pfScene> {
    typedef void type;
};
template <>
struct pfFlatObj<pfSwitch> {
    typedef void type;
};
template <>
struct pfFlatObj<pfLOD> {
    typedef void type;
};

// Switch values: every child, no child.
enum { PFSWITCH_ON = -1, PFSWITCH_OFF = -2 };

// The special-purpose node classes.
class pfBillboard;
class pfFog;
class pfFrustum;
class pfLayer;
class pfLightPoint;
class pfLightSource;
class pfPartition;
class pfSequence;
class pfTexture;
template <>
struct pfFlatObj<pfPartition> {
    typedef void type;
};
template <>
struct pfFlatObj<pfLightPoint> {
    typedef void type;
};
template <>
struct pfFlatObj<pfLightSource> {
    typedef void type;
};
template <>
struct pfFlatObj<pfBillboard> {
    typedef void type;
};
template <>
struct pfFlatObj<pfSequence> {
    typedef void type;
};
template <>
struct pfFlatObj<pfLayer> {
    typedef void type;
};

// Bound modes.
enum { PFBOUND_STATIC = 1, PFBOUND_DYNAMIC = 2 };

PF_SCENE_FLAT(PF_FLAT_DECLARE)
PF_SCENE_FLAT_SPECIAL(PF_FLAT_DECLARE)

#define PF_SCENE_DECLARE_TYPE(WORD, CLS) pfType *pfGet##WORD##ClassType(void);
PF_SCENE_CLASSES(PF_SCENE_DECLARE_TYPE)
PF_SCENE_SPECIAL_CLASSES(PF_SCENE_DECLARE_TYPE)
#undef PF_SCENE_DECLARE_TYPE

pfGroup *pfNewGroup(void);
pfSCS *pfNewSCS(const pfMatrix &mat);
pfDCS *pfNewDCS(void);
pfGeode *pfNewGeode(void);
pfNode *pfLookupNode(const char *name, pfType *type);
pfScene *pfNewScene(void);
pfSwitch *pfNewSwitch(void);
pfLOD *pfNewLOD(void);

// Sequence modes and interval modes.
enum { PFSEQ_STOP = 0, PFSEQ_START = 1, PFSEQ_PAUSE = 2, PFSEQ_RESUME = 3, PFSEQ_CYCLE = 0, PFSEQ_SWING = 1 };

pfSequence *pfNewSeq(void);
pfLayer *pfNewLayer(void);
pfBillboard *pfNewBboard(void);
pfLightSource *pfNewLSource(void);
pfLightPoint *pfNewLPoint(int n);
pfPartition *pfNewPart(void);

// Light-point direction modes (the shape kinds).
enum { PFLP_OMNIDIRECTIONAL = 0, PFLP_UNIDIRECTIONAL = 1, PFLP_BIDIRECTIONAL = 2 };

// The billboard's one mode: its rotation (a PFSPRITEROT_* value).
enum { PFBB_ROT = 0 };

#endif
