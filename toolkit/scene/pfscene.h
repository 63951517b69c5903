// The scene library's public face: the node classes' tokens and flat
// functions. Callers need no class declarations.
//
// - Classes in toolkit/scene: pfScene (scene.h), pfSwitch (switch.h), pfLOD
//   (lod.h), pfLODState (lodstate.h); their entries of the class table are
//   filled. Update codes: 57 switch value; 69 ranges, 70 centre, 75
//   transitions, 76 state id, 77 state index (LOD); 78 attributes, 79 name
//   (LOD state); 73 geostate, 74 light-source paths (scene). The LOD child
//   operations record 69/75 whenever they change the lists, so other buffers'
//   copies never hold fewer entries than the application's; the evaluation
//   reads a missing transition as 0.
// - The special-purpose nodes (sequences, layers, billboards, light sources,
//   light points, partitions, text, morphs) have their flat functions in
//   their own table PF_SCENE_FLAT_SPECIAL and creators and class-type queries
//   in PF_SCENE_SPECIAL_CLASSES (sceneflat.h); text nodes and morphs have
//   none. Update codes: 60 billboard positions, 64 text strings, 71 partition
//   grid, 72 layer mode, 80-83 sequence (mode and frame, times, interval,
//   duration), 87 light-point angles, 90/92 light source (light and switches;
//   projection objects), 103 morph attributes.
// - What the cull traversal, channels and frame loop call:
//   - Sequences: _pfClockSequences(buffer, frameTime) once per application
//     frame (under the buffer's class-list lock; only the application copy is
//     clocked); pfSequence::pf_shownChild() is the child the cull shows (-1
//     none, also for a frame past the children).
//   - Layers: decal entries on the culler's mode stack (pushDecal, popDecal,
//     getDecalMode); the decal override is the culler's copy
//     (copyGlobalState). A layer pops what it pushed even when a child stops
//     the cull.
//   - Billboards: pfBillboard::pf_draw(i, culler, eye) computes geoset i's
//     rotation from eye (in the billboard's coordinates, see
//     pf_localEye(culler)) at cull time and hands it to the shared sprite
//     through beginBackDoor, so a display list replays it as computed; the
//     full inverse for eye-up rotations is culler->viewMat * inverse model.
//     The billboard's cull hands itself to pfCuller::add(pfBillboard*);
//     pf_draw draws (or records) its geoset at once under the culler's
//     transform in force (the walk's, or the one a bin record applied).
//   - Light sources: the light pass culls the scene's light-source paths with
//     PFCULL_LIGHT_PASS (0x10000000) in the mode; each light source that is
//     on or projected is handed to _pfAddLSource(culler, ls) (a hook the
//     channel sets; none: nothing happens). The channel turns on up to eight
//     with pf_worldLight(dst, m): the light's parameters with the position
//     and spot direction carried through m as GL carries them through the
//     model-view matrix (0 when off). The scene cull passes light sources by.
//   - Text: pfText::pf_draw(culler, i) draws string i (or all for -1) after
//     pfCuller::pf_flush(), which sends the culler's pending transform and
//     callbacks before anything that is not a geoset.
//   - Morphs: nb_app blends; _pfMPMorph(morph, P, myId, barrier) is the blend
//     split among P cooperating processes with explicit member ids and a
//     process-shared pthread_barrier_t (member 0 clears an indexed
//     destination, all wait, all write); _pfMorphShare gives the shares.
// - Cull statistics of these nodes: billboards (slots 1, 2), light points
//   (12-19, by direction mode), light sources (20), sequences (8) and layers
//   (9), in the layout culler.h gives.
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
