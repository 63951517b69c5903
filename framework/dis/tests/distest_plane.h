// The receiving side's plane, made in code, shared by the module tests, the
// station fuzz harness and the module benchmark: its model and the
// template object remote entities are copied from.
#ifndef DISTEST_PLANE_H
#define DISTEST_PLANE_H

#include "disappmap.h"
#include "disentity.h"
#include "dismain.h"
#include "ksdataset.h"
#include "ksentities.h"
#include "object.h"
#include "pfscene.h"

#include <initializer_list>

namespace distest {

// A switch "damage" over "intact" and "wreck", and a switch "rack" over
// "bomb".
inline pfNode *planeModel(const char *)
{
    pfGroup *root = pfNewGroup();
    auto sw = [root](const char *name, std::initializer_list<const char *> children) {
        pfSwitch *s = pfNewSwitch();
        pfNodeName(s, name);
        for (const char *c : children) {
            pfGroup *g = pfNewGroup();
            pfNodeName(g, c);
            pfAddChild(g, pfNewGeode());
            pfAddChild(s, g);
        }
        pfAddChild(root, s);
    };
    sw("damage", {"intact", "wreck"});
    sw("rack", {"bomb"});
    return reinterpret_cast<pfNode *>(root);
}

// A dynamic object `name` of the plane model, made, as a module entity of
// type 1:2:225:1:1:0:0 whose "damage" switch shows the wreck for
// appearance 0x18 and the intact plane otherwise.
inline disEntity *planeTemplate(const char *name)
{
    ksAddDataSetBuilder(name, planeModel);
    ksDataSet *ds = ksNewDataSet();
    ds->setName(name);
    ksObject *obj = ksNewObj();
    obj->setName(name);
    obj->setDataSet(ds);
    ksProp(obj, KSOBJ_CS, static_cast<float>(KSOBJ_DYNAMIC));
    obj->make(KSOBJ_CLONE);
    disEntity *templ = disEntity::findEntityObject(obj);
    if (!templ)
        templ = new disEntity(obj, DIS_ENTITY_CLASS);
    templ->entityType = {1, 2, 225, 1, 1, 0, 0};
    templ->addAppMap(new disAppMap("damage", 1, "wreck", 1, 0x18, 0x18, 0, "", "", ""));
    templ->addAppMap(new disAppMap("damage", 1, "intact", 1, 0x18, 0, 0, "", "", ""));
    if (gDis->entities.getIndex(templ) < 0)
        gDis->entities.add(templ);
    return templ;
}

} // namespace distest

#endif
