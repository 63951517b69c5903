// Object parts: one per named node of an object's tree, in a tree of their
// own that skips unnamed nodes; DCS parts move their node.
#ifndef KS_PART_H
#define KS_PART_H

#include "cpos.h"
#include "kspfmisc.h"

class ksCallbackList;
class ksObject;
class pfNode;
struct s_ksMatStack;

enum { KSPART_TYPE = 2000, KSPART_TEMP = 2001, KSPART_NUM_LPOINTS = 2002 };
enum { KSPART_TEMP_FUNC = 8 };

class ksPart : public ksCPos {
public:
    static int initClass();
    // Positions of the parts under a node: the product of the SCS matrices
    // from the nearest DCS down.
    static void _ksMakePartPos(pfNode *node, s_ksMatStack *stack, const ksList *only = nullptr);

    ksPart(int type, ksObject *obj, pfNode *node, uint32_t mask, float temp);
    ~ksPart() override;

    void printBody() override;
    void setName(const char *name) override;
    // The node's name (null when it has none).
    const char *getName() const override;
    void getName(char *buf) const override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;
    void posChanged() override;
    // The first path the walk down from the object's root finds, computed
    // by climbing while each node has one parent and walking down only to
    // the first shared node (a clone shares its plain groups): the same
    // path and floats, nothing kept between calls. Lines past 64 nodes take
    // the whole walk.
    void getWCSPos(ksPosition *out) const override;

    int addChild(ksPart *p);
    int remChild(ksPart *p);
    int addParent(ksPart *p);
    int getNumChildren() const;
    int getNumParents() const;
    ksPart *getParent(int i) const;
    ksPart *getChild(int i) const;
    ksObject *getObj() const { return object; }
    pfNode *getPf() const { return node; }
    void setPf(pfNode *n) { node = n; }
    int getType() const { return type; }
    // Moves a group's children under the new node before the old one goes;
    // 607-609 are refused.
    int setType(int type, void *arg);
    void setIsectClass(uint32_t mask);
    uint32_t getIsectClass() const { return isectMask; }
    int getVertex(uint32_t flags, ksVertexFunc fn, void *data);
    int hasGeometry() const { return hasGeom; }
    void setHasGeometry(int v) { hasGeom = v; }
    // Frees its subtree's part records and queues the detached node for the
    // deferred deletion.
    int remove();
    int Delete(int keepRecord);
    void delObjPart();

private:
    // Null, one part (the pointer tagged in its low bit) or a list.
    ksList *parents;
    ksList *children;
    ksObject *object;
    pfNode *node;
    int32_t hasGeom;
    uint32_t isectMask;
    float temp;
    // Beside the other 4-byte fields: every copy of a received entity has
    // six parts. The temperature callbacks are in the base's record.
    int32_t type;
};

int ksGetPartNumChildren(ksPart *p);
int ksGetPartNumParents(ksPart *p);
ksPart *ksGetPartParent(ksPart *p, int i);
ksPart *ksGetPartChild(ksPart *p, int i);
ksObject *ksGetPartObj(ksPart *p);
pfNode *ksGetPartPfNode(ksPart *p);
void ksPartClass(ksPart *p, uint32_t mask);
uint32_t ksGetPartClass(ksPart *p);
int ksRemPart(ksPart *p);
int ksChangePartType(ksPart *p, int type, void *arg);
int ksGetPartVertex(ksPart *p, uint32_t flags, ksVertexFunc fn, void *data);

#endif
