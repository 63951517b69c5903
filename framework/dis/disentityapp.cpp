// The appearance of a DIS entity on its object: the appearance fields of
// its type, its maps, and switching parts when the word changes.
#include "disentity.h"

#include "dismain.h"

#include "ksfx.h"
#include "object.h"

#include "part.h"
#include "pfscene.h"
#include "prmem.h"
#include "group.h"
#include "sequence.h"
#include "switch.h"

#include <cstring>

namespace {

using Field = disAppAttr;

// Chooses the appearance fields of an entity from its type and drives the object's switches and
// effects from its appearance word. Each map is held in appMaps and also in either partAppMaps or
// fxAppMaps, depending on whether it has effect templates, so freeing a map has to remove it from
// both lists. getAppArrays must run before updateAppSwitches, because the latter walks only the
// appAttrCount fields that getAppArrays set. updateAppSwitches first turns every part map's switch
// off and removes running effects, then applies each map whose mask equals a field's mask and
// whose value equals the word's bits under that mask.
const Field genAttrs[] = {{"Paint Scheme", 0x1},     {"Mobility", 0x2},        {"Fire Power", 0x4},
                          {"Damage", 0x18},          {"Smoke", 0x60},          {"Trailing Effects", 0x180},
                          {"Hatch", 0xe00},          {"Lights", 0x7000},       {"Flaming", 0x8000}};
const Field landAttrs[] = {{"Launcher", 0x10000},  {"Camoflage", 0x60000},           {"Concealed", 0x80000},
                           {"Frozen", 0x200000},   {"Power Plant Status", 0x400000}, {"State", 0x800000}};
const Field airAttrs[] = {
    {"Afterburner", 0x10000}, {"Frozen", 0x200000}, {"Power Plant Status", 0x400000}, {"State", 0x800000}};
const Field sssAttrs[] = {{"Frozen", 0x200000}, {"Power Plant Status", 0x400000}, {"State", 0x800000}};
const Field guidedAttrs[] = {{"Launch Flash", 0x10000}, {"Frozen", 0x200000}, {"State", 0x800000}};
const Field lifeAttrs[] = {{"Life-Form State", 0xf0000},
                           {"Frozen", 0x200000},
                           {"State", 0x800000},
                           {"Primary Weapon", 0x3000000},
                           {"Secondary Weapon", 0xc000000}};

// The general fields followed by those of one kind, made once (before the
// stage processes are forked, so every process has the same tables).
struct FieldTable {
    // Appending stops at MAX_APP_ATTRS; the nine general fields plus at most six of one kind make
    // fifteen.
    Field fields[disEntity::MAX_APP_ATTRS];
    int count = 0;
    FieldTable(const Field *kind, size_t n)
    {
        auto append = [this](const Field *f, size_t k) {
            for (size_t i = 0; i < k && count < disEntity::MAX_APP_ATTRS; i++)
                fields[count++] = f[i];
        };
        append(genAttrs, sizeof genAttrs / sizeof genAttrs[0]);
        append(kind, n);
    }
};
#define DIS_FIELDS(table) FieldTable(table, sizeof table / sizeof table[0])
// Built with no kind table, so the second append runs zero times and only the nine general fields
// are kept.
const FieldTable generalFields(nullptr, 0), guidedFields = DIS_FIELDS(guidedAttrs),
    lifeFields = DIS_FIELDS(lifeAttrs), landFields = DIS_FIELDS(landAttrs), airFields = DIS_FIELDS(airAttrs),
    sssFields = DIS_FIELDS(sssAttrs);
#undef DIS_FIELDS

pfNode *switchNode(ksPart *part)
{
    pfNode *n = part ? ksGetPartPfNode(part) : nullptr;
    // Null unless the part has a node and that node is a switch.
    return n && pfIsOfType(n, pfGetSwitchClassType()) ? n : nullptr;
}

void setSwitch(ksPart *part, int value)
{
    if (pfNode *n = switchNode(part))
        pfSwitchVal(static_cast<pfSwitch *>(n), value);
    else
        ksNotify(KS_NFY_WARN, 0, "DIS: Error setting appearance switch - bad part.");
}

} // namespace

int disEntity::addAppMap(disAppMap *map)
{
    // A map with no effect templates goes to the part list; every map also goes to appMaps. The
    // function always returns 0.
    if (map->fxCount == 0)
        partAppMaps.add(map);
    else
        fxAppMaps.add(map);
    appMaps.add(map);
    return 0;
}

int disEntity::getPartAppMap(int i, int *mask, int *value, ksPart **nodePart, ksPart **childPart)
{
    // An index out of range returns -1 and leaves the outputs untouched.
    if (i < 0 || i >= partAppMaps.getNum())
        return -1;
    const disAppMap *m = static_cast<const disAppMap *>(partAppMaps[i]);
    *mask = static_cast<int>(m->appMask);
    *value = static_cast<int>(m->appValue);
    *nodePart = m->nodePart;
    *childPart = m->childPart;
    return 0;
}

int disEntity::getFxAppMap(int i, int *mask, int *value, ksFx **fx1, ksFx **fx2, ksFx **fx3)
{
    if (i < 0 || i >= fxAppMaps.getNum())
        return -1;
    const disAppMap *m = static_cast<const disAppMap *>(fxAppMaps[i]);
    *mask = static_cast<int>(m->appMask);
    *value = static_cast<int>(m->appValue);
    *fx1 = m->fxTemplates[0];
    *fx2 = m->fxTemplates[1];
    *fx3 = m->fxTemplates[2];
    return 0;
}

int disEntity::copyAppMapsFrom(const disEntity *source)
{
    for (int i = 0; i < source->appMaps.getNum(); i++) {
        // Copies are appended to the maps already held; when one fails, those copied before it
        // stay.
        disAppMap *copy = new disAppMap(static_cast<const disAppMap *>(source->appMaps[i]));
        if (!copy) {
            ksNotify(KS_NFY_WARN, 0, "Failure in app map creation.");
            return -1;
        }
        addAppMap(copy);
    }
    return 0;
}

void disEntity::freeAppMaps()
{
    // Walks backward because removing entry i shifts every later entry down.
    for (int i = appMaps.getNum() - 1; i >= 0; i--) {
        disAppMap *m = static_cast<disAppMap *>(appMaps[i]);
        ksList &kind = m->fxCount == 0 ? partAppMaps : fxAppMaps;
        const int k = kind.getIndex(m);
        if (k >= 0)
            kind.remove(k);
        appMaps.remove(i);
        delete m;
    }
}

void disEntity::resolveAppMaps()
{
    for (int i = 0; i < appMaps.getNum(); i++)
        static_cast<disAppMap *>(appMaps[i])->resolve(this);
}

void disEntity::getAppArrays()
{
    const FieldTable *t = &generalFields;
    // A kind of 2 with category 2 gives the guided table, and a kind of 2 with any other category
    // keeps the general one, whatever the domain; kind 3 gives the life table. Any other kind is
    // chosen by domain: kind 1 with domain 2 gives the air table.
    if (entityType.kind == 2) {
        if (entityType.category == 2)
            t = &guidedFields;
    } else if (entityType.kind == 3) {
        t = &lifeFields;
    } else if (entityType.domain == 1) {
        t = &landFields;
    } else if (entityType.domain == 2) {
        t = &airFields;
    } else if (entityType.domain >= 3 && entityType.domain <= 5) {
        t = &sssFields;
    }
    appAttrs = t->fields;
    appAttrCount = t->count;
}

void disEntity::updateAppearance(uint32_t mask, uint32_t bits)
{
    // Mask 0x18 with bits 0x08 on word 0x1f gives 0x08 | (0x1f & ~0x18), which is 0x0f.
    appearanceWord = (bits & mask) | (appearanceWord & ~mask);
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Setting entity <%s> appearance to <%x>.", entityName, appearanceWord);
    updateAppSwitches();
}

void disEntity::updateAppSwitches()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Updating entity appearance switches for <%s>.", entityName);
    removeAppEffects(0);
    // For the field with mask 0x18 and a word of 0x0f, v is 0x08, so only maps with mask 0x18 and
    // value 0x08 apply; a map whose mask spans two fields never matches.
    for (int f = 0; f < appAttrCount; f++) {
        const uint32_t fieldMask = appAttrs[f].attrMask;
        const uint32_t v = fieldMask & appearanceWord;
        for (int i = 0; i < appMaps.getNum(); i++) {
            disAppMap *m = static_cast<disAppMap *>(appMaps[i]);
            if (m->appMask != fieldMask || m->appValue != v)
                continue;
            if (m->fxCount != 0) {
                startAppEffects(m);
                continue;
            }
            if (!m->nodePart) {
                ksNotify(KS_NFY_WARN, 0, "DIS: Error setting appearance switch - bad part.");
                continue;
            }
            setSwitch(m->nodePart, m->childIndex);
            pfNode *n = switchNode(m->nodePart);
            // The child index is range-checked before sequences under that child are restarted.
            if (n && m->childIndex >= 0 && m->childIndex < pfGetNumChildren(static_cast<pfGroup *>(n)))
                restartSequences(pfGetChild(static_cast<pfGroup *>(n), m->childIndex));
        }
    }
}

void disEntity::startAppEffects(disAppMap *m)
{
    for (int k = 0; k < 3; k++) {
        // Each of the three slots takes its own copy from the module's bank; a slot is skipped
        // when its template is null, there is no module, or the bank gives nothing.
        ksFx *fx = m->fxTemplates[k] && gDis ? gDis->getFx(m->fxTemplates[k]) : nullptr;
        if (!fx)
            continue;
        if (entityObject) {
            ksAddObjFx(entityObject, fx);
            // A static object does not move its effects: they start where
            // it stands.
            if (static_cast<int>(ksGetProp(entityObject, KSOBJ_CS)) == KSOBJ_STATIC) {
                ksGetPos(entityObject, gDis->scratchPos);
                ksPos(fx, gDis->scratchPos);
            }
        }
        m->activeFx[k] = fx;
    }
}

void disEntity::restartSequences(pfNode *node)
{
    if (!node)
        return;
    // Sequences are set to start, and every group's children are visited recursively.
    if (pfIsOfType(node, pfGetSeqClassType()))
        pfSeqMode(static_cast<pfSequence *>(node), PFSEQ_START);
    if (pfIsOfType(node, pfGetGroupClassType())) {
        pfGroup *g = static_cast<pfGroup *>(node);
        for (int i = 0; i < pfGetNumChildren(g); i++)
            restartSequences(pfGetChild(g, i));
    }
}

void disEntity::removeAppEffects(int mode)
{
    for (int i = 0; i < appMaps.getNum(); i++) {
        disAppMap *m = static_cast<disAppMap *>(appMaps[i]);
        if (m->fxCount == 0) {
            // Mode 0 also turns part switches off; the destructor passes 1, so switches stay as
            // they are and only effects are removed.
            if (mode == 0)
                setSwitch(m->nodePart, PFSWITCH_OFF);
            continue;
        }
        for (int k = 0; k < 3; k++) {
            if (!m->activeFx[k])
                continue;
            if (entityObject)
                ksRemObjFx(entityObject, m->activeFx[k]);
            if (gDis)
                gDis->freeFx(m->activeFx[k]);
            m->activeFx[k] = nullptr;
        }
    }
}
