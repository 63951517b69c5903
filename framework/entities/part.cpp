// Object parts: making them from the named nodes, positions, moving DCS
// parts, types, classes, temperatures, removal and printing.
#include "part.h"

#include "object.h"

#include "CCallbackList.h"
#include "group.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prmath.h"
#include "prmem.h"

#include <algorithm>
#include <cstring>

namespace {
s_ksMatStack *gMatStack;

const char *kTypeNames[] = {"KSPART_GROUP",      "KSPART_SCS",         "KSPART_DCS",   "KSPART_SWITCH",
                            "KSPART_LOD",        "KSPART_SEQUENCE",    "KSPART_LIGHTPOINT",
                            "KSPART_LIGHTSOURCE", "KSPART_GEODE",      "KSPART_BILLBOARD"};

bool isGroup(const void *n)
{
    return n && pfIsOfType(n, pfGetGroupClassType());
}

// The node's owner list, made when it has none.
ksList *ownersOf(pfNode *node)
{
    ksList *l = _ksOwnerList(node);
    if (!l && !pfGetUserData(node)) {
        l = new ksList(2);
        if (l)
            pfUserData(node, l);
    }
    return l;
}

void repoint(ksCommon *part, pfNode *node)
{
    static_cast<ksPart *>(part)->setPf(node);
}

void walk(ksObject *obj, ksList *parts, pfNode *node, ksPart *parent)
{
    if (!node)
        return;
    const char *name = pfGetNodeName(node);
    const bool named = name && *name;
    auto makePart = [&](int geom) {
        auto *p = new ksPart(_ksPf2KsType(node), obj, node, obj->getIsectClass(), obj->getTemp());
        if (!p)
            return static_cast<ksPart *>(nullptr);
        p->setHasGeometry(geom);
        if (parent) {
            parent->addChild(p);
            p->addParent(parent);
        }
        if (ksList *l = ownersOf(node))
            l->add(p);
        parts->add(p);
        return p;
    };
    if (isGroup(node)) {
        ksPart *p = named ? makePart(0) : nullptr;
        for (int i = 0; i < pfGetNumChildren(node); i++)
            walk(obj, parts, pfGetChild(node, i), p ? p : parent);
    } else if (pfIsExactType(node, pfGetLPointClassType()) || pfIsOfType(node, pfGetGeodeClassType()) ||
               pfIsOfType(node, pfGetLSourceClassType())) {
        if (named) {
            makePart(1);
        } else if (ksList *l = ownersOf(node)) {
            if (parent) {
                if (l->getIndex(parent) < 0)
                    l->add(parent);
                parent->setHasGeometry(1);
            } else if (l->getIndex(obj) < 0) {
                l->add(obj);
            }
        }
    }
}
} // namespace

int ksPart::initClass()
{
    if (!gMatStack)
        gMatStack = ksNewMatStack();
    _ksPartNodeHook(repoint);
    return 0;
}

// A part's parents and children: most parts of a copy have one parent
// and at most one child, so a single relative is held in the pointer
// itself (tagged in its low bit; parts are 16-byte aligned) and a list is
// made only for a second one. Every received entity's copy has six parts
// of its own.
namespace {

inline bool single(const ksList *links)
{
    return (reinterpret_cast<uintptr_t>(links) & 1) != 0;
}

inline ksPart *singlePart(const ksList *links)
{
    return reinterpret_cast<ksPart *>(reinterpret_cast<uintptr_t>(links) & ~uintptr_t{1});
}

int linkCount(const ksList *links)
{
    return !links ? 0 : single(links) ? 1 : links->getNum();
}

ksPart *linkAt(const ksList *links, int i)
{
    if (i < 0 || i >= linkCount(links))
        return nullptr;
    return single(links) ? singlePart(links) : static_cast<ksPart *>((*links)[i]);
}

int addLink(ksList *&links, ksPart *p, int capacity)
{
    if (!links && p && (reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        links = reinterpret_cast<ksList *>(reinterpret_cast<uintptr_t>(p) | 1);
        return 0;
    }
    if (!links || single(links)) {
        ksPart *first = links ? singlePart(links) : nullptr;
        ksList *list = new ksList(capacity);
        if (!list)
            return -1;
        list->setKeepOrder(1);
        if (links)
            list->add(first);
        links = list;
    }
    return links->add(p);
}

int removeLink(ksList *&links, ksPart *p)
{
    if (!links)
        return -1;
    if (single(links)) {
        if (singlePart(links) != p)
            return -3;
        links = nullptr;
        return 0;
    }
    return links->remove(p);
}

void removeLinkAt(ksList *&links, int i)
{
    if (single(links)) {
        if (i == 0)
            links = nullptr;
    } else if (links) {
        links->remove(i);
    }
}

void freeLinks(ksList *&links)
{
    if (links && !single(links))
        delete links;
    links = nullptr;
}

} // namespace

ksPart::ksPart(int t, ksObject *obj, pfNode *n, uint32_t mask, float temperature)
    : ksCPos(KS_PART_CLASS, nullptr), parents(nullptr), children(nullptr), object(obj), node(n), hasGeom(0),
      isectMask(mask), temp(temperature), type(t)
{
    // The parent and child links come with their first entry (a list
    // with the second). A part's name is its node's: the base's name buffer would never be
    // used.
    ksCommon::setName(nullptr);
    initInstance();
}

ksPart::~ksPart()
{
    if (node)
        _ksRemoveUserData(this, node);
    freeLinks(parents);
    freeLinks(children);
}

void ksPart::setName(const char *name)
{
    if (node)
        pfNodeName(node, name);
}

const char *ksPart::getName() const
{
    // The node's own name: no buffer shared between parts.
    const char *n = node ? pfGetNodeName(node) : nullptr;
    return n;
}

void ksPart::getName(char *buf) const
{
    _ksCopyName(buf, getName(), KS_NAME_SIZE);
}

int ksPart::addChild(ksPart *p)
{
    // Room for two children, as a switch of two states has: the list
    // doubles for a third.
    return addLink(children, p, 2);
}
int ksPart::remChild(ksPart *p)
{
    return removeLink(children, p);
}
int ksPart::addParent(ksPart *p)
{
    return addLink(parents, p, 2);
}
int ksPart::getNumChildren() const
{
    return linkCount(children);
}
int ksPart::getNumParents() const
{
    return linkCount(parents);
}
ksPart *ksPart::getParent(int i) const
{
    return linkAt(parents, i);
}
ksPart *ksPart::getChild(int i) const
{
    return linkAt(children, i);
}

int ksPart::setProp(int token, float value)
{
    if (token != KSPART_TEMP)
        return ksCPos::setProp(token, value);
    temp = value;
    for (int i = 0; i < getNumChildren(); i++)
        getChild(i)->setProp(KSPART_TEMP, value);
    if (ksCallbackList *temps = cbList(CB_PART))
        temps->callAll(this);
    return 0;
}

float ksPart::getProp(int token)
{
    switch (token) {
    case KSPART_TYPE: return static_cast<float>(type);
    case KSPART_TEMP: return temp;
    case KSPART_NUM_LPOINTS:
        if (node && pfIsExactType(node, pfGetLPointClassType()))
            return static_cast<float>(pfGetNumLPoints(node));
        ksNotify(KS_NFY_NOTE, 0, "ksGetProp: Part %s not a lightpoint", getName() ? getName() : "");
        return 0.0f;
    default: return ksCPos::getProp(token);
    }
}

int ksPart::addFunc(int t, ksFunc fn, void *data)
{
    if (t != KSPART_TEMP_FUNC)
        return ksCPos::addFunc(t, fn, data);
    ksCallbackList *temps = makeCbList(CB_PART, 1, false);
    return temps ? temps->add(reinterpret_cast<ksCallbackFunc>(fn), data) : -2;
}

int ksPart::remFunc(int t, ksFunc fn, void *data)
{
    if (t != KSPART_TEMP_FUNC)
        return ksCPos::remFunc(t, fn, data);
    ksCallbackList *temps = cbList(CB_PART);
    if (!temps)
        return -1;
    temps->remove(reinterpret_cast<ksCallbackFunc>(fn), data);
    if (temps->getNum() == 0)
        dropCbList(CB_PART);
    return 0;
}

void ksPart::posChanged()
{
    if (type == KSPART_DCS && node) {
        pfMatrix m;
        getPos(&m[0][0]);
        pfDCSMat(node, m);
    } else if (type >= KSPART_GROUP && type <= KSPART_BILLBOARD) {
        if (node)
            ksNotify(KS_NFY_NOTE, 0, "ksPosPart: Can't position part type: %d -> \"%s\"", type, pfGetTypeName(node));
        else
            ksNotify(KS_NFY_NOTE, 0, "ksPosPart: Can't position part type: %d", type);
    }
    ksCPos::posChanged();
}

namespace {
// The transform of a node, when it is one: its matrix into `m`.
bool transformOf(pfNode *at, pfMatrix &m)
{
    pfType *t = pfGetType(at);
    if (t == pfGetDCSClassType())
        pfGetDCSMat(at, m);
    else if (t == pfGetSCSClassType())
        pfGetSCSMat(at, m);
    else
        return false;
    return true;
}

// Walks from `at` toward `target`, pre-multiplying by the transforms on
// the way; true when the target was reached (the top then holds it).
bool chainTo(pfNode *at, pfNode *target, s_ksMatStack *stack, float out[16])
{
    bool pushed = false;
    pfMatrix m;
    if (transformOf(at, m)) {
        ksPushMatStack(stack);
        ksMultMat(stack, &m[0][0]);
        pushed = true;
    }
    bool found = at == target;
    if (found)
        ksGetMat(stack, out);
    else if (isGroup(at))
        for (int i = 0; i < pfGetNumChildren(at) && !found; i++)
            found = chainTo(pfGetChild(at, i), target, stack, out);
    if (pushed)
        ksPopMatStack(stack);
    return found;
}

} // namespace

void ksPart::getWCSPos(ksPosition *out) const
{
    if (!out)
        return;
    if (!node) {
        ksNotify(KS_NFY_WARN, 0, "Part has no geometry");
        return;
    }
    if (!object || !object->getPf()) {
        ksNotify(KS_NFY_WARN, 0, "Part has no object");
        return;
    }
    // The walk from the root holds every transform make built, the
    // object's DCS and offset SCS included: the base is the identity.
    // A part hangs below its object's root by a line of nodes with one
    // parent each, up to the top of the tree the object's copies share
    // (or up to the root): every path to the part goes through that top,
    // so the walk down need only find the top, and the line below it is
    // climbed. The walk down visited every node before the part; the
    // products stay the same, in the same order, so the same floats.
    constexpr int kMaxLine = 64;
    pfNode *line[kMaxLine];
    pfNode *const root = object->getPf();
    pfNode *top = node;
    int n = 0;
    while (top != root && n < kMaxLine && pfGetNumParents(top) == 1) {
        line[n++] = top;
        top = pfGetParent(top, 0);
    }
    if (!gMatStack)
        gMatStack = ksNewMatStack();
    float base[16], m[16];
    _ksMakeIdentMat(base);
    ksLoadMat(gMatStack, base);
    memcpy(m, base, sizeof m);
    if (top != root && n == kMaxLine) {
        chainTo(root, node, gMatStack, m);
        out->set(m);
        return;
    }
    if (chainTo(root, top, gMatStack, m)) {
        for (int i = n - 1; i >= 0; i--) {
            pfMatrix t;
            if (transformOf(line[i], t)) {
                float next[16];
                _ksMultMat(next, &t[0][0], m);
                memcpy(m, next, sizeof m);
            }
        }
    }
    out->set(m);
}

void ksPart::_ksMakePartPos(pfNode *node, s_ksMatStack *stack, const ksList *only)
{
    if (!node)
        return;
    auto assign = [&](pfNode *n, bool identity) {
        // The object's own parts when it is named: a geode its copies share
        // lists every copy's part, and walking that list for each new copy
        // made a crowd of copies quadratic.
        const ksList *l = only ? only : _ksOwnerList(n);
        if (!l)
            return;
        float m[16];
        if (identity)
            _ksMakeIdentMat(m);
        else
            ksGetMat(stack, m);
        for (int i = 0; i < l->getNum(); i++) {
            void *o = (*l)[i];
            if (o && ksGetType(o) == KS_PART_CLASS && static_cast<ksPart *>(static_cast<ksCommon *>(o))->node == n)
                static_cast<ksPart *>(static_cast<ksCommon *>(o))->posValue().set(m);
        }
    };
    if (isGroup(node)) {
        bool pushed = false;
        const bool dcs = pfIsExactType(node, pfGetDCSClassType());
        if (pfIsExactType(node, pfGetSCSClassType())) {
            pfMatrix m;
            pfGetSCSMat(node, m);
            ksPushMatStack(stack);
            ksMultMat(stack, &m[0][0]);
            pushed = true;
        } else if (dcs) {
            float id[16];
            _ksMakeIdentMat(id);
            ksPushMatStack(stack);
            ksLoadMat(stack, id);
            pushed = true;
        }
        assign(node, dcs);
        for (int i = 0; i < pfGetNumChildren(node); i++)
            _ksMakePartPos(pfGetChild(node, i), stack, only);
        if (pushed)
            ksPopMatStack(stack);
    } else if (pfIsOfType(node, pfGetGeodeClassType()) || pfIsExactType(node, pfGetLPointClassType())) {
        assign(node, false);
    }
}

void ksPart::setIsectClass(uint32_t mask)
{
    isectMask = mask;
    if (!node)
        return;
    pfNodeTravMask(node, PFTRAV_ISECT, mask, 0xb0, PF_SET);
    for (int i = 0; i < getNumChildren(); i++)
        getChild(i)->setIsectClass(mask);
}

int ksPart::setType(int t, void *arg)
{
    if (t < KSPART_GROUP || t > KSPART_BILLBOARD) {
        ksNotify(KS_NFY_WARN, 0, "ksChangePartType: Bad type: %d", t);
        return -1;
    }
    if (node && pfIsExactType(node, _ksKs2PfType(t)))
        return 0;
    pfNode *n = nullptr;
    switch (t) {
    case KSPART_GROUP: n = reinterpret_cast<pfNode *>(pfNewGroup()); break;
    case KSPART_SCS: {
        if (!arg) {
            ksNotify(KS_NFY_WARN, 0, "ksChangePartType: null pos matrix for SCS");
            return -1;
        }
        pfMatrix m;
        static_cast<const ksPosition *>(arg)->get(&m[0][0]);
        n = reinterpret_cast<pfNode *>(pfNewSCS(m));
        break;
    }
    case KSPART_DCS: n = reinterpret_cast<pfNode *>(pfNewDCS()); break;
    case KSPART_SWITCH: n = reinterpret_cast<pfNode *>(pfNewSwitch()); break;
    case KSPART_LOD: n = reinterpret_cast<pfNode *>(pfNewLOD()); break;
    case KSPART_SEQUENCE: n = reinterpret_cast<pfNode *>(pfNewSeq()); break;
    case KSPART_LIGHTPOINT: {
        const int count = arg ? static_cast<int>(reinterpret_cast<intptr_t>(arg)) : 0;
        if (count <= 0) {
            ksNotify(KS_NFY_WARN, 0, "ksChangePartType: 0 points for light point");
            return -1;
        }
        n = reinterpret_cast<pfNode *>(pfNewLPoint(count));
        break;
    }
    default:
        // No light source, geode or billboard is made in a part's place.
        ksNotify(KS_NFY_WARN, 0, "ksChangePartType: Bad type: %d", t);
        return -1;
    }
    if (!n || !node)
        return -1;
    pfNode *old = node;
    for (int i = pfGetNumParents(old) - 1; i >= 0; i--)
        pfReplaceChild(pfGetParent(old, i), old, n);
    pfNodeName(n, pfGetNodeName(old));
    pfNodeName(old, nullptr);
    if (void *ud = pfGetUserData(old)) {
        pfUserData(n, ud);
        pfUserData(old, nullptr);
    }
    if (pfIsExactType(old, pfGetLPointClassType()) || pfIsOfType(old, pfGetGeodeClassType())) {
        if (isGroup(n))
            pfAddChild(n, old);
    } else {
        // The children move to the new node before the old one goes, so
        // child parts keep nodes in the tree.
        if (isGroup(old) && isGroup(n))
            for (int i = 0; i < pfGetNumChildren(old); i++)
                pfAddChild(n, pfGetChild(old, i));
        if (isGroup(old))
            _ksRemoveAllChildren(reinterpret_cast<pfGroup *>(old));
        _ksDelPfGeom(old, 0);
    }
    node = n;
    type = t;
    setIsectClass(isectMask);
    setProp(KSPART_TEMP, temp);
    return 0;
}

int ksPart::getVertex(uint32_t flags, ksVertexFunc fn, void *data)
{
    return _ksGetPfVerts(node, flags, fn, data);
}

int ksPart::remove()
{
    // The record goes too, and the detached node after the frames in
    // flight: nothing of a removed part is left allocated.
    Delete(1);
    ksDelete(this);
    return 0;
}

int ksPart::Delete(int mode)
{
    for (int i = 0; i < getNumParents(); i++)
        getParent(i)->remChild(this);
    if (node) {
        while (pfGetNumParents(node) > 0)
            pfRemoveChild(pfGetParent(node, 0), node);
        _ksRemoveUserData(this, node);
    }
    for (int i = getNumChildren() - 1; i >= 0; i--) {
        ksPart *c = getChild(i);
        removeLinkAt(children, i);
        c->Delete(1);
        ksDelete(c);
    }
    if (object)
        object->remPart(this);
    if (node) {
        if (mode == 0)
            if (ksList *l = _ksOwnerList(node)) {
                pfUserData(node, nullptr);
                delete l;
            }
        _ksDelPfGeom(node, 0);
        node = nullptr;
    }
    return 0;
}

void ksPart::delObjPart()
{
    if (node)
        _ksRemoveUserData(this, node);
    if (object)
        object->remPart(this);
}

void ksPart::printBody()
{
    ksCPos::printBody();
    const char *n = getName();
    printf("   Part Name: %s  Part type: %s\n", n ? n : "",
           type >= KSPART_GROUP && type <= KSPART_BILLBOARD ? kTypeNames[type - KSPART_GROUP] : "Unknown");
    printf(hasGeom ? "      This Part contains geometry\n" : "      This Part does not contain geometry\n");
    for (int i = 0; i < getNumParents(); i++) {
        const char *pn = getParent(i)->getName();
        printf("      Parent %d: %s\n", i, pn ? pn : "");
    }
    if (getNumParents() == 0)
        printf("      Parent: %s (object)\n", object && object->getName() ? object->getName() : "");
    if (getNumChildren() > 0) {
        printf("      Part has %d Children:\n", getNumChildren());
        for (int i = 0; i < getNumChildren(); i++) {
            const char *cn = getChild(i)->getName();
            printf("        Child %d: %s\n", i, cn ? cn : "");
        }
    } else {
        printf("      Children: Part has no Childen\n");
    }
    printf("\n");
}

// ---------------------------------------------------------------- object side

int ksObject::makeParts()
{
    remAllParts();
    if (!root)
        return -1;
    const char *rn = pfGetNodeName(root);
    if (!rn || !*rn)
        pfNodeName(root, getName() ? getName() : "dummyName");
    walk(this, parts, root, nullptr);
    s_ksMatStack *stack = ksNewMatStack();
    if (stack) {
        ksPart::_ksMakePartPos(root, stack, parts);
        ksDelMatStack(stack);
    }
    for (ksList **lp : {&partTemps, &partClasses}) {
        ksList *l = *lp;
        if (!l)
            continue;
        for (int i = 0; i < l->getNum(); i++) {
            auto *r = static_cast<ksPartRequest *>((*l)[i]);
            if (ksPart *p = findPartOccurance(r->name, r->occurrence)) {
                if (lp == &partTemps)
                    p->setProp(KSPART_TEMP, r->temp);
                else
                    p->setIsectClass(r->mask);
            }
            ksFree(r);
        }
        delete l;
        *lp = nullptr;
    }
    return 0;
}

// ---------------------------------------------------------------- flat

int ksGetPartNumChildren(ksPart *p)
{
    return p->getNumChildren();
}
int ksGetPartNumParents(ksPart *p)
{
    return p->getNumParents();
}
ksPart *ksGetPartParent(ksPart *p, int i)
{
    return p->getParent(i);
}
ksPart *ksGetPartChild(ksPart *p, int i)
{
    return p->getChild(i);
}
ksObject *ksGetPartObj(ksPart *p)
{
    return p->getObj();
}
pfNode *ksGetPartPfNode(ksPart *p)
{
    return p->getPf();
}
void ksPartClass(ksPart *p, uint32_t mask)
{
    p->setIsectClass(mask);
}
uint32_t ksGetPartClass(ksPart *p)
{
    return p->getIsectClass();
}
int ksRemPart(ksPart *p)
{
    return p->remove();
}
int ksChangePartType(ksPart *p, int type, void *arg)
{
    return p->setType(type, arg);
}
int ksGetPartVertex(ksPart *p, uint32_t flags, ksVertexFunc fn, void *data)
{
    return p->getVertex(flags, fn, data);
}
