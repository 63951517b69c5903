/*
 * Keeps a growable array of untyped pointers that can hold a reference on each listed block, and
 * offers flat functions that check for a null list before calling the methods. Every constructor
 * goes through construct. fit, grow and setArrayLen change capacity, and each ends in resize,
 * which reallocates and zeroes new slots. Element writes go through store, hold and release, so
 * slot contents and references change together. Growth doubles the capacity from one slot up to
 * MaxArrayLen; a fixed list never allocates and works on the array given to setFixedArray.
 */
#include "list.h"
#include "prlist.h"

#include "notify.h"
#include "type.h"

#include <cstring>

// Null until init runs; init creates it once, and later calls return early.
pfType *pfList::classType;

namespace {
// Gives a pointer as the unsigned long that the %lx warnings and print output format.
unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// memmove rather than memcpy: source and destination may be the same
// array (moves within a list, a list combined with itself), and a count of
// zero may come with a null array.
void moveElts(void **dst, void *const *src, int64_t n)
{
    if (n > 0)
        memmove(dst, src, static_cast<size_t>(n) * sizeof(void *));
}
} // namespace

// The parent is initialised first because the new pfType is built on pfObject::classType.
void pfList::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfList", 1);
}

// All fields are set before any early return, so the destructor and releaseSlots see an empty list
// (null array, length 0) even when the size is refused or the list is fixed. An n outside
// 0..MaxArrayLen is reported and taken as 0. If calloc yields null, arrayLen stays 0 and the first
// add grows from one slot.
void pfList::construct(int size, int n, int fixed)
{
    type = classType;
    count = 0;
    arrayLen = 0;
    eltSize = EltSize;
    flags = fixed ? Fixed : 0;
    array = nullptr;
    // 4 is what every caller passes for a pointer; a refused size leaves an
    // empty list of pointers that gets its room on the first add.
    if (size != 4 && size != EltSize) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfList Element sizes!= %d not yet supported.", 4);
        return;
    }
    if (fixed)
        return;
    if (n < 0 || n > MaxArrayLen) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::pfList() length %d out of bounds.", n);
        n = 0;
    }
    array = static_cast<void **>(pfMemory::calloc(static_cast<size_t>(n), sizeof(void *), getArena()));
    if (array)
        arrayLen = n;
}

// One slot to start, so the first add needs no allocation.
pfList::pfList()
{
    construct(EltSize, 1, 0);
}

pfList::pfList(int size, int n)
{
    construct(size, n, 0);
}

// The count and array arguments are ignored: the list has no array until setFixedArray supplies
// one.
pfList::pfList(int size, int, void *)
{
    construct(size, 0, 1);
}

// Slots past the count are released too, since with referenced elements they may still hold
// references. A fixed list's array belongs to its owner and is not freed.
pfList::~pfList()
{
    releaseSlots(0, arrayLen);
    if (!isFixed())
        pfMemory::free(array);
}

void pfList::hold(void *elt) const
{
    if ((flags & RefElts) && elt)
        pfMemory::ref(elt);
}

void pfList::release(void *elt) const
{
    if ((flags & RefElts) && elt)
        pfMemory::unrefDelete(elt);
}

void pfList::store(int i, void *elt)
{
    void *old = array[i];
    hold(elt);
    array[i] = elt;
    release(old);
}

// Each slot is nulled before its block is released, so afterwards the range reads as empty rather
// than pointing at a block unrefDelete may have deleted.
void pfList::releaseSlots(int from, int to)
{
    if (!(flags & RefElts) || !array)
        return;
    for (int i = from; i < to; i++) {
        void *e = array[i];
        array[i] = nullptr;
        release(e);
    }
}

// The first test makes a repeated call a no-op, so references are never taken or dropped twice.
void pfList::setRefElements(int on)
{
    if (!on == !(flags & RefElts))
        return;
    for (int i = 0; array && i < arrayLen; i++)
        if (array[i]) {
            if (on)
                pfMemory::ref(array[i]);
            else
                pfMemory::unref(array[i]);
        }
    if (on)
        flags |= RefElts;
    else
        flags &= ~RefElts;
}

int pfList::refuseNegative(const char *op, int i) const
{
    if (i >= 0)
        return 0;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::%s() negative index %d.", op, i);
    return 1;
}

// Example: arrayLen 3 and n 10 go 3, 6, 12 and give 12; arrayLen 0 and n 5 go 1, 2, 4, 8. An n
// already within the capacity returns the capacity unchanged.
int64_t pfList::doubledFor(int64_t n) const
{
    // A list made with no room doubles from one slot.
    int64_t len = arrayLen > 0 ? arrayLen : 1;
    while (len < n) {
        len *= 2;
        if (len > MaxArrayLen)
            return -1;
    }
    return len;
}

// Shrinking releases the dropped slots before realloc, since their contents are gone afterwards.
// Growing zeroes the new tail, because get and the destructor read every slot up to arrayLen. The
// count is clamped to the new length.
int pfList::resize(int n)
{
    if (n < arrayLen)
        releaseSlots(n, arrayLen);
    void *a = array ? pfMemory::realloc(array, static_cast<size_t>(n) * sizeof(void *))
                    : pfMemory::calloc(static_cast<size_t>(n), sizeof(void *), getArena());
    if (!a)
        return 0; // the allocator has reported; the old array is intact
    array = static_cast<void **>(a);
    if (n > arrayLen)
        memset(array + arrayLen, 0, static_cast<size_t>(n - arrayLen) * sizeof(void *));
    arrayLen = n;
    if (count > n)
        count = n;
    return 1;
}

// Returns 1 without touching anything when n already fits; a fixed list is refused because it
// cannot reallocate its owner's array.
int pfList::fit(int64_t n)
{
    if (n <= arrayLen)
        return 1;
    if (isFixed()) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfList::setNum()  %lld exceeds fixed-size list length.\n",
                 static_cast<long long>(n));
        return 0;
    }
    int64_t len = doubledFor(n);
    if (len < 0) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfList::setNum()  List grown out of bounds\n");
        return 0;
    }
    return resize(static_cast<int>(len));
}

// A failed resize leaves the array as it was, so callers test the length again rather than
// trusting this call.
void pfList::grow(void)
{
    if (isFixed()) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList() Attempt to grow fixed-size list 0x%lx\n", addr(this));
        return;
    }
    int64_t len = arrayLen > 0 ? 2 * static_cast<int64_t>(arrayLen) : 1;
    if (len > MaxArrayLen) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfList::grow()  List grown out of bounds\n");
        return;
    }
    resize(static_cast<int>(len));
}

// Unlike fit, this sets the length exactly and may shrink it, dropping elements past n and
// clamping the count. A fixed list ignores the call without a report.
void pfList::setArrayLen(int n)
{
    if (isFixed())
        return;
    if (n < 0 || n > MaxArrayLen) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::setArrayLen() length %d out of bounds.", n);
        return;
    }
    resize(n);
}

// Raising the count exposes slots that were past it, holding nulls from resize or elements left
// there earlier. Lowering it keeps the dropped elements, and their references, in the array.
void pfList::setNum(int n)
{
    if (n < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::setNum() length %d out of bounds.", n);
        return;
    }
    if (fit(n))
        count = n;
}

// An index at or past the count extends the list to i + 1 elements, and skipped slots keep their
// contents. Example: count 2, set(5, e) gives count 6 with e in slot 5.
void pfList::set(int i, void *elt)
{
    if (refuseNegative("set", i))
        return;
    if (i >= count) {
        if (!fit(static_cast<int64_t>(i) + 1))
            return;
        count = i + 1;
    }
    store(i, elt);
}

// The list adopts a and stays fixed from then on; the destructor does not free a.
void pfList::setFixedArray(void *a, int n)
{
    if (n < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::setFixedArray() length %d out of bounds.", n);
        return;
    }
    if (!a && n > 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::setFixedArray() NULL array of %d elements.", n);
        return;
    }
    // The list's own array would have no owner left once it is replaced.
    releaseSlots(0, arrayLen);
    if (!isFixed())
        pfMemory::free(array);
    array = static_cast<void **>(a);
    arrayLen = n;
    flags |= Fixed;
    // Elements past the owner's array would be read from memory it does
    // not own.
    if (count > n)
        count = n;
}

// Releases held references, then zeroes every slot up to arrayLen, so nothing past the count
// survives; the capacity is kept.
void pfList::reset(void)
{
    releaseSlots(0, arrayLen);
    if (array && arrayLen > 0)
        memset(array, 0, static_cast<size_t>(arrayLen) * sizeof(void *));
    count = 0;
}

// Sets this list to a's elements followed by b's. Growth doubles as fit does, but running past
// MaxArrayLen is reported as fatal.
void pfList::combine(const pfList *a, const pfList *b)
{
    if (!a || !b) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::combine() NULL pfList*.");
        return;
    }
    // Either may be this list, so take the counts before anything changes.
    const int aCount = a->count;
    const int bCount = b->count;
    const int64_t need = static_cast<int64_t>(aCount) + bCount;
    if (need > arrayLen) {
        int64_t len = doubledFor(need);
        if (len < 0) {
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "List grown out of bounds\n");
            return;
        }
        if (isFixed()) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::combine() Attempt to grow fixed-size list 0x%lx\n",
                     addr(this));
            return;
        }
        if (!resize(static_cast<int>(len)))
            return;
    }
    if (flags & RefElts) {
        // Take the new references before any slot lets go of its block:
        // a block listed in both places must not be deleted on the way.
        for (int i = 0; i < aCount; i++)
            hold(a->array[i]);
        for (int i = 0; i < bCount; i++)
            hold(b->array[i]);
        // A snapshot of the first need slots: it keeps elements the moves below may overwrite, and
        // afterwards tells which references those slots held.
        void **old = static_cast<void **>(::operator new(static_cast<size_t>(need) * sizeof(void *)));
        moveElts(old, array, need);
        // a's elements already sit at the front, so only b is appended, from the snapshot when b
        // is this list too.
        if (a == this) {
            moveElts(array + aCount, b == this ? old : b->array, bCount);
        } else if (b == this) {
            moveElts(array + aCount, old, bCount);
            moveElts(array, a->array, aCount);
        } else {
            moveElts(array, a->array, aCount);
            moveElts(array + aCount, b->array, bCount);
        }
        count = static_cast<int>(need);
        // Each slot in 0..need held one reference before and got one hold above, so releasing the
        // old contents leaves one reference per slot.
        for (int64_t i = 0; i < need; i++)
            release(old[i]);
        ::operator delete(old);
        return;
    }
    if (a == this) {
        moveElts(array + aCount, b->array, bCount);
    } else if (b == this) {
        moveElts(array + aCount, array, bCount);
        moveElts(array, a->array, aCount);
    } else {
        moveElts(array, a->array, aCount);
        moveElts(array + aCount, b->array, bCount);
    }
    count = static_cast<int>(need);
}

// The second test catches a grow that was refused or whose allocation failed.
void pfList::add(void *elt)
{
    if (count >= arrayLen) {
        grow();
        if (count >= arrayLen)
            return; // refused, and reported, by grow
    }
    store(count++, elt);
}

// An i equal to the count appends.
void pfList::insert(int i, void *elt)
{
    if (refuseNegative("insert", i))
        return;
    if (i > count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfList::insert() can't insert before element %d in a list of %d elements",
                 i, count);
        return;
    }
    if (count >= arrayLen) {
        grow();
        if (count >= arrayLen)
            return;
    }
    // The slot the shift overwrites may hold a block past the count.
    void *spare = array[count];
    array[count] = nullptr;
    release(spare);
    moveElts(array + i + 1, array + i, count - i);
    // After the shift, slot i's element is also in slot i + 1; nulling slot i stops store from
    // releasing the reference slot i + 1 now carries.
    array[i] = nullptr;
    store(i, elt);
    count++;
}

// Linear scan of the used slots that returns the lowest matching index.
int pfList::search(const void *elt) const
{
    for (int i = 0; i < count; i++)
        if (array[i] == elt)
            return i;
    return -1;
}

// Removes the first occurrence only. The shift leaves the old last element also in slot count;
// with references that duplicate is nulled and the removed element released. Example: [a, b, c]
// less b gives [a, c] with slot 2 null.
int pfList::remove(const void *elt)
{
    int i = search(elt);
    if (i < 0)
        return -1;
    void *gone = array[i];
    count--;
    moveElts(array + i, array + i + 1, count - i);
    if (flags & RefElts) {
        array[count] = nullptr;
        release(gone);
    }
    return i;
}

// Same shift and reference handling as remove, by index.
void pfList::removeIndex(int i)
{
    if (refuseNegative("removeIndex", i))
        return;
    if (i >= count) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfList::removeIndex()  index of %d is beyond max of %d.", i,
                 count - 1);
        return;
    }
    void *gone = array[i];
    count--;
    moveElts(array + i, array + i + 1, count - i);
    if (flags & RefElts) {
        array[count] = nullptr;
        release(gone);
    }
}

// The element stays listed once, so no reference changes. Example: [a, E, b, c] with i 3 shifts to
// [a, b, c, c], then writes E: [a, b, c, E]. Returns -1 when i is out of range or elt is absent.
int pfList::move(int i, void *elt)
{
    if (refuseNegative("move", i))
        return -1;
    if (i >= count) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfList::move() - index of %d is beyond max of %d", i, count - 1);
        return -1;
    }
    int j = search(elt);
    if (j < 0) {
        pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "pfList::move() - can't find elt 0x%lx in list", addr(elt));
        return -1;
    }
    if (j < i)
        moveElts(array + j, array + j + 1, i - j);
    else if (j > i)
        moveElts(array + i + 1, array + i, j - i);
    array[i] = elt;
    return i;
}

// The last element fills the hole, so order changes. Example: [a, b, c, d] less b gives [a, d, c].
int pfList::fastRemove(const void *elt)
{
    int i = search(elt);
    if (i < 0)
        return -1;
    void *gone = array[i];
    array[i] = array[--count];
    if (flags & RefElts) {
        array[count] = nullptr;
        release(gone);
    }
    return i;
}

// Replaces the first occurrence only; store handles the references.
int pfList::replace(const void *oldElt, void *newElt)
{
    int i = search(oldElt);
    if (i >= 0)
        store(i, newElt);
    return i;
}

// When the parent comparison finds no difference, distinct lists are ordered by address, so only a
// list compared with itself gives 0.
int pfList::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0)
        return r;
    // Lists are told apart, never matched by contents.
    if (other == this)
        return 0;
    return reinterpret_cast<uintptr_t>(this) < reinterpret_cast<uintptr_t>(other) ? -1 : 1;
}

// Only a parent result of 2 goes on to copy elements; any other is returned as it is. A fixed list
// needs the source's array length and element size. A growable list too small for the source's
// count gets a new array of the source's capacity; otherwise slots are overwritten in place, and
// those past the source's count keep their contents.
int pfList::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfList *>(src);
    if (isFixed() && (arrayLen != s->arrayLen || eltSize != s->eltSize))
        return 0;
    // New references first: the source may list blocks this list holds.
    for (int i = 0; i < s->count; i++)
        hold(s->array[i]);
    void **old = array;
    int oldLen = arrayLen;
    if (!isFixed() && arrayLen < s->count) {
        // Zeroed, so that slots past the count read as empty, not as
        // leftovers of whatever the allocator handed out.
        auto *a = static_cast<void **>(pfMemory::calloc(static_cast<size_t>(s->arrayLen), sizeof(void *), getArena()));
        // The references just taken are given back, leaving this list unchanged.
        if (!a) {
            for (int i = 0; i < s->count; i++)
                release(s->array[i]);
            return 0;
        }
        array = a;
        arrayLen = s->arrayLen;
    } else {
        old = nullptr;
    }
    if (old) {
        for (int i = 0; i < oldLen; i++)
            release(old[i]);
        pfMemory::free(old);
        moveElts(array, s->array, s->count);
    } else {
        for (int i = 0; i < s->count; i++) {
            void *was = array[i];
            array[i] = s->array[i];
            release(was);
        }
    }
    count = s->count;
    return 1;
}

// A null prefix or file becomes an empty prefix or stderr. The header line is printed every time;
// element lines only when which has bit 0x20.
int pfList::print(unsigned which, unsigned, const char *prefix, FILE *file)
{
    if (!prefix)
        prefix = "";
    if (!file)
        file = stderr;
    fprintf(file, "%spfList: 0x%lx %d elts of %d bytes\n", prefix, addr(this), count, eltSize);
    if (which & 0x20)
        for (int i = 0; i < count; i++)
            fprintf(file, "%s      elt %d: 0x%lx\n", prefix, i, addr(array[i]));
    return 1;
}

// ------------------------------------------------------- flat functions

namespace {
// The report every flat function gives a null list; fn is its own name.
bool have(const pfList *list, const char *fn)
{
    if (list)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() NULL pfList*.", fn);
    return false;
}
} // namespace

// eltSize and n get construct's checks.
pfList *pfNewList(int eltSize, int n, void *arena)
{
    return new (arena) pfList(eltSize, n);
}

pfType *pfGetListClassType(void) { return pfList::classType; }

// Each flat getter reports a null list under its own name and returns -1 or null.
int pfGetListEltSize(const pfList *list) { return have(list, __func__) ? list->getEltSize() : -1; }
void **pfGetListArray(const pfList *list) { return have(list, __func__) ? list->getArray() : nullptr; }
int pfGetListArrayLen(const pfList *list) { return have(list, __func__) ? list->getArrayLen() : -1; }
int pfGetNum(const pfList *list) { return have(list, __func__) ? list->getNum() : -1; }
// Like get, reads any slot below the array length, not only those below the count.
void *pfGet(const pfList *list, int i) { return have(list, __func__) ? list->get(i) : nullptr; }
int pfSearch(const pfList *list, void *elt) { return have(list, __func__) ? list->search(elt) : -1; }
int pfRemove(pfList *list, void *elt) { return have(list, __func__) ? list->remove(elt) : -1; }
int pfMove(pfList *list, int i, void *elt) { return have(list, __func__) ? list->move(i, elt) : -1; }
int pfFastRemove(pfList *list, void *elt) { return have(list, __func__) ? list->fastRemove(elt) : -1; }
int pfReplace(pfList *list, void *oldElt, void *newElt)
{
    return have(list, __func__) ? list->replace(oldElt, newElt) : -1;
}

// The flat setters only report when the list is null.
void pfListArrayLen(pfList *list, int len)
{
    if (have(list, __func__))
        list->setArrayLen(len);
}

void pfNum(pfList *list, int num)
{
    if (have(list, __func__))
        list->setNum(num);
}

void pfSet(pfList *list, int i, void *elt)
{
    if (have(list, __func__))
        list->set(i, elt);
}

void pfResetList(pfList *list)
{
    if (have(list, __func__))
        list->reset();
}

// Only dst is checked here; combine reports a null a or b itself.
void pfCombineLists(pfList *dst, const pfList *a, const pfList *b)
{
    if (have(dst, __func__))
        dst->combine(a, b);
}

void pfAdd(pfList *list, void *elt)
{
    if (have(list, __func__))
        list->add(elt);
}

void pfInsert(pfList *list, int i, void *elt)
{
    if (have(list, __func__))
        list->insert(i, elt);
}

void pfRemoveIndex(pfList *list, int i)
{
    if (have(list, __func__))
        list->removeIndex(i);
}
