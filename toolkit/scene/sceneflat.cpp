// The node classes' flat functions, made from their table.
#include "dcs.h"
#include "flatgen.h"
#include "geode.h"
#include "group.h"
#include "node.h"
#include "pfscene.h"
#include "scs.h"
#include "lod.h"
#include "lodstate.h"
#include "scene.h"
#include "switch.h"

PF_SCENE_FLAT(PF_FLAT_DEFINE)

#define PF_SCENE_DEFINE_TYPE(WORD, CLS)                                                                        \
    pfType *pfGet##WORD##ClassType(void)                                                                       \
    {                                                                                                          \
        return CLS::classType;                                                                                 \
    }
PF_SCENE_CLASSES(PF_SCENE_DEFINE_TYPE)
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

pfNode *pfLookupNode(const char *name, pfType *type)
{
    return pfNode::nb_lookup(name, type);
}

pfScene *pfNewScene(void)
{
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
