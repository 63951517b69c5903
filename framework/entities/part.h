// Object parts: one per named node of an object's tree, in a tree of their
// own that skips unnamed nodes; DCS parts move their node.
//
// - Parts: getName() returns the node's own name (no shared buffer); remove()
//   frees the part records of its subtree and queues the detached node for
//   the deferred deletion; setType moves a group's children under the new
//   node before the old one goes, makes a sequence for 605, and refuses
//   607-609 ("ksChangePartType: Bad type: %d"). getWCSPos starts from the
//   identity: the walk from the root holds the DCS and the SCS that make
//   built. Its result is the first path the walk down from the object's root
//   finds, transforms pre-multiplied on the way; it is computed by climbing
//   from the part while each node has one parent (a clone shares its plain
//   groups and geodes, so the climb ends at the first shared node, or at the
//   root), walking down only to that node, and multiplying the climbed line's
//   transforms on in the same order: every path to the part goes through that
//   node, so the path and the floats are the same, and nothing is kept
//   between calls (a parent moved, or a node moved under another, in the same
//   frame is seen at once). A line longer than 64 nodes takes the whole walk.
//   Tested against a walk down in tests/test_partwcs.cpp, bit for bit.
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
    int setType(int type, void *arg);
    void setIsectClass(uint32_t mask);
    uint32_t getIsectClass() const { return isectMask; }
    int getVertex(uint32_t flags, ksVertexFunc fn, void *data);
    int hasGeometry() const { return hasGeom; }
    void setHasGeometry(int v) { hasGeom = v; }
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
