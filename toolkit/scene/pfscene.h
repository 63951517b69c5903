// The scene library's public face: the node classes' tokens and flat
// functions. Callers need no class declarations.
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

// Bound modes.
enum { PFBOUND_STATIC = 1, PFBOUND_DYNAMIC = 2 };

PF_SCENE_FLAT(PF_FLAT_DECLARE)

#define PF_SCENE_DECLARE_TYPE(WORD, CLS) pfType *pfGet##WORD##ClassType(void);
PF_SCENE_CLASSES(PF_SCENE_DECLARE_TYPE)
#undef PF_SCENE_DECLARE_TYPE

pfGroup *pfNewGroup(void);
pfSCS *pfNewSCS(const pfMatrix &mat);
pfDCS *pfNewDCS(void);
pfGeode *pfNewGeode(void);
pfNode *pfLookupNode(const char *name, pfType *type);
pfScene *pfNewScene(void);
pfSwitch *pfNewSwitch(void);
pfLOD *pfNewLOD(void);

#endif
