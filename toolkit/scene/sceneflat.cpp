// The node classes' flat functions, made from their table.
#include "billboard.h"
#include "dcs.h"
#include "flatgen.h"
#include "geode.h"
#include "group.h"
#include "layer.h"
#include "lpoint.h"
#include "lsource.h"
#include "node.h"
#include "partition.h"
#include "pfscene.h"
#include "scs.h"
#include "lod.h"
#include "lodstate.h"
#include "scene.h"
#include "switch.h"
#include "sequence.h"

// Each table row expands into one flat function that forwards to the named member. The macro below
// then gives one pfGet<word>ClassType per listed class.
PF_SCENE_FLAT(PF_FLAT_DEFINE)
PF_SCENE_FLAT_SPECIAL(PF_FLAT_DEFINE)

#define PF_SCENE_DEFINE_TYPE(WORD, CLS)                                                                        \
    pfType *pfGet##WORD##ClassType(void)                                                                       \
    {                                                                                                          \
        return CLS::classType;                                                                                 \
    }
PF_SCENE_CLASSES(PF_SCENE_DEFINE_TYPE)
PF_SCENE_SPECIAL_CLASSES(PF_SCENE_DEFINE_TYPE)
#undef PF_SCENE_DEFINE_TYPE

pfGroup *pfNewGroup(void)
{
    return new pfGroup();
}

pfSCS *pfNewSCS(const pfMatrix &mat)
{
    return new pfSCS(mat);
}

pfDCS *pfNewDCS(void)
{
    return new pfDCS();
}

pfGeode *pfNewGeode(void)
{
    return new pfGeode();
}

// Forwards to nb_lookup with the name and type unchanged.
pfNode *pfLookupNode(const char *name, pfType *type)
{
    return pfNode::nb_lookup(name, type);
}

pfScene *pfNewScene(void)
{
    // Uses the default constructor, so the new scene is entered in the current buffer's scene
    // list.
    return new pfScene();
}

pfSwitch *pfNewSwitch(void)
{
    return new pfSwitch();
}

pfLOD *pfNewLOD(void)
{
    return new pfLOD();
}

pfSequence *pfNewSeq(void)
{
    return new pfSequence();
}

pfLayer *pfNewLayer(void)
{
    return new pfLayer();
}

pfBillboard *pfNewBboard(void)
{
    return new pfBillboard();
}

pfLightSource *pfNewLSource(void)
{
    return new pfLightSource();
}

pfLightPoint *pfNewLPoint(int n)
{
    return new pfLightPoint(n);
}

pfPartition *pfNewPart(void)
{
    return new pfPartition();
}
