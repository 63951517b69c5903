// Extra states: loader-defined kinds of state beside the geostate, their
// values, copying, comparison and the traversal callbacks that run them.
#include "bldr.h"

#include "arenas.h"
#include "notify.h"
#include "prlist.h"
#include "prmem.h"

#include <cstring>

namespace {

// Function pointers go into a pfList of void pointers; pfdGetStateCallback casts them back.
void *fnSlot(pfdStateCallbackFuncType f)
{
    return reinterpret_cast<void *>(f);
}

// Two data blocks of a kind: its compare function, or the pointers when the
// kind has none or the extensor had no kind when it was made.
bool sameData(const pfdExtensorDef *def, void *a, void *b)
{
    if (def && def->compare)
        return def->compare(a, b) == 0;
    return a == b;
}

} // namespace

int pfdAddState(void *name, int size, pfdStateInitFuncType init, pfdStateExtraFuncType extra,
                pfdStateCompareFuncType compare, pfdStateCopyFuncType copy, int token)
{
    // Any non-negative token is replaced by a fresh one, while negative tokens are kept as given.
    if (token >= 0)
        token = pfdGetUniqueStateToken();
    pfdExtensorDef *d = pfdNewExtensorDef(token);
    // Without a definition the token is still returned, and lookups by it will find nothing.
    if (!d)
        return token;
    d->size = size;
    d->init = init;
    d->extra = extra;
    d->compare = compare;
    d->copy = copy;
    // Only the pointer is kept, not a copy of the name.
    d->name = static_cast<const char *>(name);
    return token;
}

int pfdGetUniqueStateToken(void)
{
    pfdBldr *b = pfdu::curBldr();
    // Tokens are unique within the current builder only.
    return b->nextToken++;
}

pfdExtensorDef *pfdNewExtensorDef(int token)
{
    pfdBldr *b = pfdu::curBldr();
    // Zeroed memory leaves uniquify, uniqueData and every function pointer unset.
    auto *d = static_cast<pfdExtensorDef *>(pfCalloc(1, sizeof(pfdExtensorDef), b->arena));
    if (!d)
        return nullptr;
    // Filled with empty slots so that callbacks can be set and read by index.
    d->callbacks = pfNewList(sizeof(void *), PFD_EXT_NUM_CALLBACKS, pfGetSharedArena());
    for (int i = 0; i < PFD_EXT_NUM_CALLBACKS; i++)
        pfSet(d->callbacks, i, nullptr);
    d->token = token;
    pfAdd(b->defs, d);
    return d;
}

pfdExtensorDef *pfdGetExtensorDef(int token)
{
    pfdBldr *b = pfdu::curBldr();
    // Token 0 never has a definition. Otherwise the first definition with the token wins.
    if (token == 0)
        return nullptr;
    for (int i = 0; i < pfGetNum(b->defs); i++) {
        auto *d = static_cast<pfdExtensorDef *>(pfGet(b->defs, i));
        if (d->token == token)
            return d;
    }
    return nullptr;
}

int pfdGetStateToken(void *name)
{
    pfdBldr *b = pfdu::curBldr();
    void *cmp = pfGet(b->attrs, PFD_BLDR_STATE_NAME_CMP);
    for (int i = 0; i < pfGetNum(b->defs); i++) {
        auto *d = static_cast<pfdExtensorDef *>(pfGet(b->defs, i));
        if (d->name && pfdu::namesMatch(cmp, name, d->name))
            return d->token;
    }
    // -1 means that no definition's name matches under the builder's comparison mode.
    return -1;
}

void pfdStateCallback(int token, int which, pfdStateCallbackFuncType func)
{
    pfdExtensorDef *d = pfdGetExtensorDef(token);
    if (d && which >= 0 && which < PFD_EXT_NUM_CALLBACKS)
        pfSet(d->callbacks, which, fnSlot(func));
}

pfdStateCallbackFuncType pfdGetStateCallback(int token, int which)
{
    pfdExtensorDef *d = pfdGetExtensorDef(token);
    if (!d || which < 0 || which >= PFD_EXT_NUM_CALLBACKS)
        return nullptr;
    return reinterpret_cast<pfdStateCallbackFuncType>(pfGet(d->callbacks, which));
}

pfdExtensor *pfdNewExtensor(int token)
{
    pfdBldr *b = pfdu::curBldr();
    auto *e = static_cast<pfdExtensor *>(pfCalloc(1, sizeof(pfdExtensor), b->arena));
    if (!e)
        return nullptr;
    // The definition is looked up once here; an extensor made before its kind is defined keeps a
    // null def.
    e->def = pfdGetExtensorDef(token);
    e->token = token;
    return e;
}

pfdExtensor *pfdGetExtensor(int token)
{
    pfdBldr *b = pfdu::curBldr();
    // The current state list is created on first use, and an extensor for the token is added when
    // none exists.
    if (!b->curStates)
        b->curStates = pfdu::newStateList(b, 0);
    for (int i = 0; i < pfGetNum(b->curStates); i++) {
        auto *e = static_cast<pfdExtensor *>(pfGet(b->curStates, i));
        if (e->token == token)
            return e;
    }
    pfdExtensor *e = pfdNewExtensor(token);
    if (e)
        pfAdd(b->curStates, e);
    return e;
}

void pfdCopyExtensor(pfdExtensor *dst, const pfdExtensor *src)
{
    // Shallow copy: both share the same data pointer until pfdCopyExtraStates replaces it.
    if (dst && src)
        *dst = *src;
}

// The destination is cleared first. Disabled entries (mode 0) are left out, and each copied entry
// gets its own data, or, for kinds with uniquify set, one block shared with every other equal
// value in the kind's uniqueData.
void pfdCopyExtraStates(pfList *dst, const pfList *src)
{
    if (!dst)
        return;
    pfResetList(dst);
    if (!src)
        return;
    pfdBldr *b = pfdu::curBldr();
    for (int i = 0; i < pfGetNum(src); i++) {
        auto *s = static_cast<pfdExtensor *>(pfGet(src, i));
        if (!s || s->mode == 0)
            continue;
        pfdExtensor *e = pfdNewExtensor(s->token);
        if (!e)
            continue;
        pfdCopyExtensor(e, s);
        const pfdExtensorDef *d = s->def;
        if (!d) {
            // Without its kind nothing says how big the data is or how to
            // copy it: the copy holds no data.
            e->data = nullptr;
        } else if (d->uniquify) {
            int created;
            e->data = pfdUniqifyData(d->uniqueData, s->data, d->size, nullptr, d->compare, d->copy, &created);
        } else if (s->data) {
            // A size of 0 still allocates one byte. init runs before copy, so copy sees an
            // initialised block.
            void *data = pfMalloc(d->size > 0 ? d->size : 1, b->arena);
            if (data) {
                if (d->init)
                    d->init(data);
                if (d->copy)
                    d->copy(data, s->data);
                else if (d->size > 0)
                    memcpy(data, s->data, d->size);
            }
            e->data = data;
        } else {
            e->data = nullptr;
        }
        pfAdd(dst, e);
    }
}

// Returns 0 when equal and -1 otherwise; there is no ordering.
int pfdCompareExtensor(const pfdExtensor *a, const pfdExtensor *b)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return -1;
    if (a->token != b->token || a->mode != b->mode)
        return -1;
    return sameData(a->def, a->data, b->data) ? 0 : -1;
}

namespace {

const pfdExtensor *findToken(const pfList *l, int token)
{
    for (int i = 0; i < pfGetNum(l); i++) {
        auto *e = static_cast<const pfdExtensor *>(pfGet(l, i));
        if (e && e->token == token)
            return e;
    }
    return nullptr;
}

// Every entry of a must have an equal partner in b, or, when b lacks its token, be disabled with
// no data. For example, a disabled token 5 with null data is covered by a list without token 5.
bool covers(const pfList *a, const pfList *b)
{
    for (int i = 0; i < pfGetNum(a); i++) {
        auto *e = static_cast<const pfdExtensor *>(pfGet(a, i));
        if (!e)
            continue;
        const pfdExtensor *o = findToken(b, e->token);
        if (o ? pfdCompareExtensor(e, o) != 0 : (e->mode != 0 || e->data))
            return false;
    }
    return true;
}

} // namespace

int pfdCompareExtraStates(const pfList *a, const pfList *b)
{
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    // Equal only when each list covers the other; a null a gives -1 and a null b gives 1.
    return covers(a, b) && covers(b, a) ? 0 : -1;
}

void *pfdMatchData(pfList *list, void *data, pfdStateCompareFuncType compare)
{
    if (!list || !data)
        return nullptr;
    for (int i = 0; i < pfGetNum(list); i++) {
        void *e = pfGet(list, i);
        // Without a compare function only the same pointer matches.
        if (compare ? compare(data, e) == 0 : data == e)
            return e;
    }
    return nullptr;
}

void *pfdUniqifyData(pfList *list, void *data, int size, pfdAllocFuncType allocate,
                     pfdStateCompareFuncType compare, pfdStateCopyFuncType copy, int *created)
{
    int dummy;
    int &made = created ? *created : dummy;
    // created reports -1 for null data, 0 when an equal block was found and 1 when a new one was
    // made; it stays 1 even if allocation then fails.
    made = -1;
    if (!data)
        return nullptr;
    void *found = pfdMatchData(list, data, compare);
    made = 0;
    if (found)
        return found;
    made = 1;
    void *block = allocate ? allocate(size) : pfMalloc(size > 0 ? size : 1, pfdu::curBldr()->arena);
    if (!block)
        return nullptr;
    if (copy)
        copy(block, data);
    else if (size > 0)
        memcpy(block, data, size);
    // Without a list the new block is not recorded, so a later call will not find it.
    if (list)
        pfAdd(list, block);
    return block;
}

int pfdCallback(pfTraverser *trav, pfList *list, int which)
{
    if (!list)
        return 0;
    for (int i = 0; i < pfGetNum(list); i++) {
        auto *e = static_cast<pfdExtensor *>(pfGet(list, i));
        if (!e)
            continue;
        pfdStateCallbackFuncType cb = nullptr;
        if (e->def && which >= 0 && which < PFD_EXT_NUM_CALLBACKS)
            cb = reinterpret_cast<pfdStateCallbackFuncType>(pfGet(e->def->callbacks, which));
        // A mode of 0 only warns, a negative mode is skipped silently, and a positive mode runs
        // the callback when its kind has one in that slot.
        if (e->mode == 0)
            pfNotify(PFNFY_WARN, PFNFY_PRINT, "Callback for disabled engine");
        else if (e->mode > 0 && cb)
            cb(trav, e);
    }
    return 0;
}

// Each of these hooks takes the extensor list as its callback data and always returns 0.
int pfdPreCullCBack(pfTraverser *trav, void *data)
{
    pfdCallback(trav, static_cast<pfList *>(data), PFD_EXT_PRE_CULL);
    return 0;
}

int pfdPostCullCBack(pfTraverser *trav, void *data)
{
    pfdCallback(trav, static_cast<pfList *>(data), PFD_EXT_POST_CULL);
    return 0;
}

int pfdPreDrawCBack(pfTraverser *trav, void *data)
{
    pfdCallback(trav, static_cast<pfList *>(data), PFD_EXT_PRE_DRAW);
    return 0;
}

int pfdPostDrawCBack(pfTraverser *trav, void *data)
{
    pfdCallback(trav, static_cast<pfList *>(data), PFD_EXT_POST_DRAW);
    return 0;
}
