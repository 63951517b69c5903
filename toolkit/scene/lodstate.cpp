/*
 * A state holds eight evaluation attributes and an optional name. The name is one
 * reference-counted block shared by the state's copies, and named states are entered in one global
 * hash table, guarded by its lock, where nb_find looks them up. Attribute and name changes reach
 * other copies through update codes. Deletion takes the name out of the table at once and defers
 * destroying the object.
 */
#include "lodstate.h"

#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "hash.h"
#include "lock.h"
#include "notify.h"
#include "type.h"

#include <cstring>

pfType *pfLODState::classType;
pfHashTable *_pfLODStateNameTable;
plLock *_pfLODStateNameTableLock;

namespace {
const float defaults[PFLODS_NUM_ATTRS] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};

// Each copy holds one reference on the shared name block.
void shareName(char *&slot, char *n)
{
    if (slot == n)
        return;
    // The new block is referenced before the old one is released, and an equal pointer returns
    // early, so the held block is never freed by mistake.
    if (n)
        pfMemory::ref(n);
    char *old = slot;
    slot = n;
    if (old)
        pfMemory::unrefDelete(old);
}

int compareName(void *n, void *state)
{
    const char *s = static_cast<pfLODState *>(state)->getName();
    // Names match by text; nameless states never match.
    return (s && n && strcmp(s, static_cast<const char *>(n)) == 0) ? 1 : 0;
}

int compareState(void *a, void *b)
{
    // Matches by identity: the entry for this very object.
    return a == b ? 1 : 0;
}
} // namespace

void pfLODState::init(void)
{
    if (classType)
        return;
    pfUpdatable::init();
    classType = new pfType(pfUpdatable::classType, "pfLODState", 0);
    // The table and lock are made only once, in shared arenas that are created here if missing.
    if (!_pfLODStateNameTable) {
        if (!_pfSharedArena || !_pfSemaArena)
            pfInitArenas();
        _pfLODStateNameTable = new pfHashTable(PF_LODSTATE_NAME_TABLE_SIZE);
        _pfLODStateNameTableLock = plNewLock(_pfSemaArena);
    }
}

pfLODState::pfLODState() : pfLODState(_pfCurrentBuffer) {}

pfLODState::pfLODState(pfBuffer *buf) : pfUpdatable(buf), name(nullptr)
{
    type = classType;
    memcpy(attrs, defaults, sizeof attrs);
}

pfLODState::pfLODState(const pfLODState *src, pfBuffer *buf) : pfUpdatable(src, buf), name(nullptr)
{
    type = classType;
    memcpy(attrs, defaults, sizeof attrs);
    pf_copy(src, 0);
}

pfLODState::~pfLODState()
{
    shareName(name, nullptr);
}

pfUpdatable *pfLODState::pf_bufferClone(pfBuffer *buf)
{
    return new pfLODState(this, buf);
}

void pfLODState::pf_copy(const pfLODState *src, int mode)
{
    if (!src || src == this)
        return;
    // A nonzero mode gives this copy a fresh name block of its own, entered in the table like any
    // newly named state; mode 0, used by buffer copies, shares the source's block.
    if (mode) {
        if (src->name)
            nb_setName(src->name);
        pfUpdatable::pf_copy(src, 1);
    } else {
        shareName(name, src->name);
    }
    memcpy(attrs, src->attrs, sizeof attrs);
}

void pfLODState::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    const auto *s = static_cast<const pfLODState *>(src);
    if (code == PFLODS_UPD_ATTRS)
        memcpy(attrs, s->attrs, sizeof attrs);
    else if (code == PFLODS_UPD_NAME)
        shareName(name, s->name);
    else
        pfUpdatable::pf_applyUpdate(src, code);
}

void pfLODState::nb_setAttr(int index, float value)
{
    if (index < 0 || index >= PFLODS_NUM_ATTRS)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLODStateAttr() Unknown attribute %ld.", static_cast<long>(index));
    else
        attrs[index] = value;
    // The update is queued even when the index was refused.
    pf_addUpdate(PFLODS_UPD_ATTRS);
}

float pfLODState::nb_getAttr(int index) const
{
    if (index < 0 || index >= PFLODS_NUM_ATTRS) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLODStateAttr() Unknown attribute %ld.", static_cast<long>(index));
        return -1.0f;
    }
    return attrs[index];
}

// ------------------------------------------------------------------ names

int32_t pfLODState::pf_getNameKey(const char *n)
{
    if (!n)
        return -1;
    // Unsigned bytes: a name gives the same key whatever char's sign.
    uint32_t h = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(n); *c; c++) {
        // Example: "ab" gives 0x61, then (0x61 << 4) + 0x62 = 0x672; once bits 28–31 are set, they
        // are xored, shifted down 24, into bits 4–7.
        h = (h << 4) + *c;
        const uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
    }
    // The top bit is masked off so every key is non-negative, which leaves -1 for a null name.
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

int pfLODState::nb_setName(const char *n)
{
    // Copied first: the new name may be the old block itself.
    char *copy = n ? pfMemory::strdup(n, _pfSharedArena) : nullptr;
    if (name) {
        // The old name leaves the table before its block is released, since removal hashes the
        // stored name.
        pf_removeName();
        shareName(name, nullptr);
        pf_addUpdate(PFLODS_UPD_NAME);
    }
    if (!n)
        return 1;
    if (!copy)
        return -1;
    shareName(name, copy);
    pf_addUpdate(PFLODS_UPD_NAME);
    if (!_pfLODStateNameTable)
        return 1;
    const int32_t key = pf_getNameKey(name);
    plLockHold lock(_pfLODStateNameTableLock);
    // The search for the same name below runs under the same lock hold as the entry.
    if (!_pfLODStateNameTable->enter(key, compareState, this)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNodeName() ???\n");
        return -1;
    }
    void *found = nullptr;
    return _pfLODStateNameTable->findUnique(key, compareName, name, &found);
}

pfLODState *pfLODState::nb_find(const char *n)
{
    if (!n) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFindNode(): Null name.");
        return nullptr;
    }
    if (!_pfLODStateNameTable)
        return nullptr;
    void *found = nullptr;
    plLockHold lock(_pfLODStateNameTableLock);
    // Only a name held by exactly one state is found; a shared name gives null.
    if (_pfLODStateNameTable->findUnique(pf_getNameKey(n), compareName, const_cast<char *>(n), &found) != 1)
        return nullptr;
    return static_cast<pfLODState *>(found);
}

void pfLODState::pf_removeName(void)
{
    if (!name || !_pfLODStateNameTable)
        return;
    plLockHold lock(_pfLODStateNameTableLock);
    // Only this object's entry goes; other states with the same name stay in the table.
    _pfLODStateNameTable->remove(pf_getNameKey(name), compareState, this);
}

int pfLODState::checkDelete(void)
{
    // Gone from the name table at once; every buffer's copy goes at the
    // sweep, whatever references remain (LOD nodes name it by id only).
    pf_removeName();
    pf_deferDestroy();
    return 1;
}
