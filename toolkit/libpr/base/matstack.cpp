/*
 * Keeps a bounded stack of matrices in one contiguous array, where top points at the current
 * matrix and depth counts the matrices in use, starting at 1 with the identity at the base.
 * construct allocates the array into ownArray, which the destructor frees. setStack attaches a
 * caller's array instead and leaves ownArray alone. The void* constructor leaves no array until
 * setStack is called. Push copies the top into the next slot so later edits change only the copy,
 * and pop returns to the previous matrix. The flat functions warn through pfNotify on a null stack
 * or missing array, then work on the top matrix in place.
 */
#include "matstack.h"

#include "notify.h"
#include "type.h"

#include <cstdint>
#include <cstring>

pfType *pfMatStack::classType;

void pfMatStack::init(void)
{
    // Repeat calls return early; the parent type is registered first so it exists as the new
    // type's parent.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfMatStack");
}

void pfMatStack::construct(int n)
{
    type = classType;
    stackArray = stackEnd = top = ownArray = nullptr;
    depth = 1;
    maxDepth = 0;
    // For n below 1 or a failed allocation, the stack keeps null pointers and maxDepth 0, so push
    // refuses and the flat functions report that there is no matrix array.
    if (n < 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMatStack::pfMatStack() depth %d out of bounds.", n);
        return;
    }
    void *a = pfMemory::calloc(static_cast<size_t>(n), sizeof(pfMatrix), getArena());
    if (!a)
        return;
    ownArray = static_cast<pfMatrix *>(a);
    stackArray = top = ownArray;
    stackEnd = stackArray + n;
    maxDepth = n;
    top->makeIdent();
}

pfMatStack::pfMatStack() { construct(64); }

pfMatStack::pfMatStack(int n) { construct(n); }

// Allocates nothing; top stays null until setStack supplies an array.
pfMatStack::pfMatStack(void *)
{
    type = classType;
    stackArray = stackEnd = top = ownArray = nullptr;
    depth = 1;
    maxDepth = 0;
}

pfMatStack::~pfMatStack()
{
    pfMemory::free(ownArray);
}

// The array is not taken over: the destructor frees only ownArray. With n slots, the same n - 1
// limit applies as for an owned array.
void pfMatStack::setStack(void *array, int n)
{
    stackArray = static_cast<pfMatrix *>(array);
    stackEnd = stackArray + n;
    top = stackArray;
    depth = 1;
    maxDepth = n;
    if (top)
        top->makeIdent();
}

void pfMatStack::reset(void)
{
    // Keeps the array but discards every pushed matrix, and the base matrix is set back to the
    // identity.
    stackEnd = stackArray + maxDepth;
    top = stackArray;
    depth = 1;
    if (top)
        top->makeIdent();
}

// The last slot is never used: a stack of n holds n - 1 matrices.
int pfMatStack::push(void)
{
    // With maxDepth 4, depth 3 gives 4 >= 4, so push refuses; the deepest reachable depth is 3.
    if (depth + 1 >= maxDepth) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMatStack::push() - Matrix stack full");
        return 0;
    }
    // The new slot starts as a copy of the current top, so pushing preserves the transform built
    // so far.
    top[1] = top[0];
    top++;
    depth++;
    return 1;
}

// An unbalanced pop leaves a usable stack: the identity at its base.
int pfMatStack::pop(void)
{
    if (depth - 1 > 0) {
        top--;
        depth--;
        return 1;
    }
    // At depth 1 the base is not kept: reset replaces it with the identity.
    depth = 1;
    reset();
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMatStack::pop() - Matrix stack empty");
    return 0;
}

int pfMatStack::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0)
        return r;
    // Stacks are told apart, never matched by contents.
    if (other == this)
        return 0;
    return reinterpret_cast<uintptr_t>(this) < reinterpret_cast<uintptr_t>(other) ? -1 : 1;
}

int pfMatStack::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Only a parent result of 2 goes on to copy the matrices; any other result is returned
    // unchanged.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfMatStack *>(src);
    if (maxDepth < s->maxDepth) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfMatStack::copy() Destination pfMatStack is not big enough");
        return 0;
    }
    // All source slots are copied, not just the used ones. top is then placed at the same offset,
    // so a source top at slot 3 becomes stackArray + 3 here.
    if (s->maxDepth > 0)
        std::memcpy(static_cast<void *>(stackArray), s->stackArray, sizeof(pfMatrix) * static_cast<size_t>(s->maxDepth));
    depth = s->depth;
    top = stackArray + (s->top - s->stackArray);
    return 1;
}

int pfMatStack::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    if (!prefix)
        prefix = "";
    if (!file)
        file = stderr;
    fprintf(file, "%spfMatStack: 0x%lx %d mats of %d depth\n", prefix,
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), depth, maxDepth);
    return 1;
}

// ---------------------------------------------------------------- flat functions

namespace {

// Returns false after a warning that names the calling function.
bool have(const pfMatStack *stack, const char *fn)
{
    if (stack)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() NULL pfMatStack*.", fn);
    return false;
}

// The top matrix to work on, or null (after a report) for a null stack or
// one that has not been given its array yet.
pfMatrix *topOf(const pfMatStack *stack, const char *fn)
{
    if (!have(stack, fn))
        return nullptr;
    pfMatrix *t = stack->getTop();
    if (!t)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() pfMatStack has no matrix array.", fn);
    return t;
}

} // namespace

pfMatStack *pfNewMStack(int depth, void *arena)
{
    // Constructs the stack with placement new in the given arena; a depth below 1 yields a stack
    // without an array.
    return new (arena) pfMatStack(depth);
}

pfType *pfGetMStackClassType(void) { return pfMatStack::classType; }

void pfGetMStack(const pfMatStack *stack, pfMatrix &dst)
{
    if (pfMatrix *t = topOf(stack, __func__))
        dst = *t;
}

// Unlike topOf, this does not warn when the array is missing; it simply returns null.
pfMatrix *pfGetMStackTop(const pfMatStack *stack) { return have(stack, __func__) ? stack->getTop() : nullptr; }

// -1 marks a null stack, because a real stack's depth is at least 1.
int pfGetMStackDepth(const pfMatStack *stack) { return have(stack, __func__) ? stack->getDepth() : -1; }

void pfResetMStack(pfMatStack *stack)
{
    if (have(stack, __func__))
        stack->reset();
}

int pfPushMStack(pfMatStack *stack) { return have(stack, __func__) ? stack->push() : 0; }

int pfPopMStack(pfMatStack *stack) { return have(stack, __func__) ? stack->pop() : 0; }

void pfLoadMStack(pfMatStack *stack, const pfMatrix &m)
{
    if (pfMatrix *t = topOf(stack, __func__))
        *t = m;
}

void pfPreMultMStack(pfMatStack *stack, const pfMatrix &m)
{
    if (pfMatrix *t = topOf(stack, __func__))
        t->preMult(m);
}

void pfPostMultMStack(pfMatStack *stack, const pfMatrix &m)
{
    if (pfMatrix *t = topOf(stack, __func__))
        t->postMult(m);
}

void pfPreTransMStack(pfMatStack *stack, float x, float y, float z)
{
    // The top matrix is both operand and destination, so the result replaces it in place.
    if (pfMatrix *t = topOf(stack, __func__))
        t->preTrans(x, y, z, *t);
}

void pfPostTransMStack(pfMatStack *stack, float x, float y, float z)
{
    if (pfMatrix *t = topOf(stack, __func__))
        t->postTrans(*t, x, y, z);
}

void pfPreRotMStack(pfMatStack *stack, float degrees, float x, float y, float z)
{
    if (pfMatrix *t = topOf(stack, __func__))
        t->preRot(degrees, x, y, z, *t);
}

void pfPostRotMStack(pfMatStack *stack, float degrees, float x, float y, float z)
{
    if (pfMatrix *t = topOf(stack, __func__))
        t->postRot(*t, degrees, x, y, z);
}

void pfPreScaleMStack(pfMatStack *stack, float x, float y, float z)
{
    if (pfMatrix *t = topOf(stack, __func__))
        t->preScale(x, y, z, *t);
}

void pfPostScaleMStack(pfMatStack *stack, float x, float y, float z)
{
    if (pfMatrix *t = topOf(stack, __func__))
        t->postScale(*t, x, y, z);
}
