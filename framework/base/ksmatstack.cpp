// Growable stacks of float matrices in the shared arena. An operation that
// replaces the top builds the new matrix in the spare block and swaps the
// two blocks, so no matrix is ever copied back.
#include "ksbase.h"
#include "ksmathconst.h"

#include <cmath>
#include <cstring>

namespace {
// A new stack starts with this many slots, and push adds this many each time it runs out of room.
constexpr int kGrowth = 16;
constexpr size_t kMatBytes = 16 * sizeof(float);
// The "2" functions treat rows and columns 0, 1 and 3 of a 4x4 matrix as a 3x3 planar matrix; row
// and column 2 are either left as they are or copied.
constexpr int P[3] = {0, 1, 3};

void identity(float *m)
{
    // Indices 0, 5, 10 and 15 are the ones divisible by 5, which is the diagonal.
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

float *newBlock()
{
    // With no shared arena this passes a null arena, so ksMalloc takes the block from the process
    // heap.
    auto *m = static_cast<float *>(ksMalloc(kMatBytes, ksGetSharedArena()));
    if (m)
        identity(m);
    return m;
}

float *top(const s_ksMatStack *s)
{
    // The top is the slot at depth; depth stays between 0 and capacity − 1.
    return s->mats[s->depth];
}

void swapTop(s_ksMatStack *s)
{
    // The spare block holding the freshly built matrix becomes the top and the old top becomes the
    // spare, so a builder always writes into memory other than the matrix it reads.
    float *old = s->mats[s->depth];
    s->mats[s->depth] = s->scratch;
    s->scratch = old;
}

// The new top starts as a copy of the old one `m` in the spare block `d`,
// which `edit` changes before the two swap.
template <class Edit>
int editTop(s_ksMatStack *s, Edit edit)
{
    const float *m = top(s);
    float *d = s->scratch;
    // Elements the edit leaves alone thus keep the old top's values.
    memcpy(d, m, kMatBytes);
    edit(d, m);
    swapTop(s);
    return 0;
}

s_ksMatStack *newStack(const char *who)
{
    auto *s = static_cast<s_ksMatStack *>(ksCalloc(sizeof(s_ksMatStack), ksGetSharedArena()));
    if (!s) {
        ksNotify(KS_NFY_FATAL, 0, "%s : can't allocation matrix stack", who);
        return nullptr;
    }
    s->mats = static_cast<float **>(ksCalloc(kGrowth * sizeof(float *), ksGetSharedArena()));
    if (!s->mats) {
        ksNotify(KS_NFY_FATAL, 0, "%s : can't allocation matrix stack array", who);
        ksFree(s);
        return nullptr;
    }
    bool ok = true;
    for (int i = 0; i < kGrowth; i++)
        ok = (s->mats[i] = newBlock()) != nullptr && ok;
    s->scratch = newBlock();
    if (!ok || !s->scratch) {
        ksNotify(KS_NFY_FATAL, 0, "%s : can't allocation matrix stack", who);
        for (int i = 0; i < kGrowth; i++)
            if (s->mats[i])
                ksFree(s->mats[i]);
        if (s->scratch)
            ksFree(s->scratch);
        ksFree(s->mats);
        ksFree(s);
        return nullptr;
    }
    s->depth = 0;
    s->capacity = kGrowth;
    return s;
}

int delStack(s_ksMatStack *s)
{
    if (!s)
        return 0;
    // Frees exactly capacity slots, so blocks from a growth that failed part way are never visited
    // here.
    for (int i = 0; i < s->capacity; i++)
        ksFree(s->mats[i]);
    ksFree(s->scratch);
    ksFree(s->mats);
    ksFree(s);
    return 0;
}

int push(s_ksMatStack *s, const char *who)
{
    // Growth happens when depth is on the last slot: with capacity 16 and depth 15, the array
    // grows to 32 slots before depth becomes 16.
    if (s->depth >= s->capacity - 1) {
        auto **grown = static_cast<float **>(
            ksRealloc(s->mats, static_cast<size_t>(s->capacity + kGrowth) * sizeof(float *)));
        if (!grown) {
            ksNotify(KS_NFY_WARN, 0, "%s : Failed to realloc array of matrices on stack", who);
            return -4;
        }
        s->mats = grown;
        for (int i = 0; i < kGrowth; i++) {
            float *m = newBlock();
            if (!m) {
                // Keep the stack as it was: the blocks made so far go back.
                for (int k = 0; k < i; k++)
                    ksFree(s->mats[s->capacity + k]);
                ksNotify(KS_NFY_WARN, 0, "%s : Failed to realloc array of matrices on stack", who);
                return -4;
            }
            s->mats[s->capacity + i] = m;
        }
        // Capacity rises only after all new blocks exist, so a failed growth leaves depth and
        // capacity unchanged and the next push tries again.
        s->capacity += kGrowth;
    }
    s->depth++;
    // The new top starts as a copy of the one beneath it.
    memcpy(s->mats[s->depth], s->mats[s->depth - 1], kMatBytes);
    return 0;
}

int pop(s_ksMatStack *s, const char *who)
{
    if (s->depth <= 0) {
        ksNotify(KS_NFY_WARN, 0, "%s : stack depth too shallow", who);
        return -4;
    }
    // The popped matrix stays in its slot until the next push copies over it.
    s->depth--;
    return 0;
}

// Rows (all four columns) of a matrix times a row vector.
void rowCombo(float *dst, const float *a, float ka, const float *b, float kb)
{
    // Each of the four columns of dst is ka times a plus kb times b; dst must be neither a nor b,
    // which editTop's spare block ensures.
    for (int j = 0; j < 4; j++)
        dst[j] = ka * a[j] + kb * b[j];
}

// Scales each of the first `rows` rows so that its first `cols` entries have unit length, summing
// the squares in double; entries past `cols` are not touched.
void normRows(float *m, int rows, int cols)
{
    for (int i = 0; i < rows; i++) {
        double sq = 0;
        for (int j = 0; j < cols; j++)
            sq += static_cast<double>(m[4 * i + j]) * m[4 * i + j];
        const double len = sqrt(sq);
        // A row of no length has no direction to keep.
        if (len == 0.0)
            continue;
        for (int j = 0; j < cols; j++)
            m[4 * i + j] = static_cast<float>(m[4 * i + j] / len);
    }
}

float atanOrZero(float y, float x)
{
    return (y == 0.0f && x == 0.0f) ? 0.0f : atan2f(y, x);
}

float toDegrees(float radians)
{
    // The angle comes back negated: π/2 radians gives −90.
    return static_cast<float>(-(static_cast<double>(radians) * KS_RAD_TO_DEG));
}

// The planar product a x b over the nine planar elements; the other seven
// come from `keep`.
void planarProduct(float *dst, const float *a, const float *b, const float *keep)
{
    // Entries outside rows and columns 0, 1 and 3 come from keep; the nine planar ones are
    // recomputed from a and b alone, so dst must be neither a nor b.
    memcpy(dst, keep, kMatBytes);
    for (int i : P)
        for (int j : P)
            dst[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 3] * b[12 + j];
}
} // namespace

int _ksInitMat(void)
{
    return 0;
}

// ------------------------------------------------------------ 4x4 stack

s_ksMatStack *ksNewMatStack(void) { return newStack("ksNewMatStack"); }
int ksDelMatStack(s_ksMatStack *stack) { return delStack(stack); }
int ksPushMatStack(s_ksMatStack *stack) { return push(stack, "ksPushMatStack"); }
int ksPopMatStack(s_ksMatStack *stack) { return pop(stack, "ksPopMatStack"); }

int ksLoadMat(s_ksMatStack *stack, const float m[16])
{
    // memmove lets m be the top itself.
    memmove(top(stack), m, kMatBytes);
    return 0;
}

int ksGetMat(const s_ksMatStack *stack, float m[16])
{
    memmove(m, top(stack), kMatBytes);
    return 0;
}

int ksMultMat(s_ksMatStack *stack, const float m[16])
{
    // The product is written into the spare block and then swapped in, so the top is never both
    // input and output. ksInvMultMat differs only in the order the two operands go to _ksMultMat.
    _ksMultMat(stack->scratch, m, top(stack));
    swapTop(stack);
    return 0;
}

int ksInvMultMat(s_ksMatStack *stack, const float m[16])
{
    _ksMultMat(stack->scratch, top(stack), m);
    swapTop(stack);
    return 0;
}

int ksTransMat(s_ksMatStack *stack, float x, float y, float z)
{
    // editTop copies the top into the spare block before _ksTransMat writes there.
    return editTop(stack, [&](float *d, const float *m) { _ksTransMat(d, x, y, z, m); });
}

int ksScaleMat(s_ksMatStack *stack, float x, float y, float z)
{
    _ksScaleMat(stack->scratch, x, y, z, top(stack));
    swapTop(stack);
    return 0;
}

int ksRotMat(s_ksMatStack *stack, float degrees, char axis)
{
    // The axis is checked before the angle, so an unknown axis is reported even at 0 degrees.
    if (axis != 'x' && axis != 'y' && axis != 'z') {
        ksNotify(KS_NFY_WARN, 0, "ksRotMat : unknown axis '%c'", axis);
        return -3;
    }
    // A zero angle returns before editTop, so the top is not swapped.
    if (degrees == 0.0f)
        return 0;
    float s, c;
    ksGetSinCos(degrees, &s, &c);
    return editTop(stack, [&](float *d, const float *m) {
        // Rows are read from the old top m, so both new rows use unmodified values; rows the axis
        // does not name stay as copied.
        const float *r0 = m, *r1 = m + 4, *r2 = m + 8;
        switch (axis) {
        case 'x':
            rowCombo(d + 4, r1, c, r2, s);
            rowCombo(d + 8, r2, c, r1, -s);
            break;
        case 'y':
            rowCombo(d, r0, c, r2, -s);
            rowCombo(d + 8, r2, c, r0, s);
            break;
        default:
            // For 'z' at 90 degrees (c 0, s 1), row 0 becomes the old row 1 and row 1 becomes
            // minus the old row 0.
            rowCombo(d, r0, c, r1, s);
            rowCombo(d + 4, r1, c, r0, -s);
            break;
        }
    });
}

int ksPassMat(const s_ksMatStack *stack, float out[4], const float v[4])
{
    const float *m = top(stack);
    float r[4];
    // v is taken as a row vector and multiplied by the top; the temporary lets out and v be the
    // same array.
    for (int j = 0; j < 4; j++)
        r[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + v[3] * m[12 + j];
    memcpy(out, r, sizeof r);
    return 0;
}

int ksInvertMat(s_ksMatStack *stack, float dst[16], const float src[16])
{
    float w[16];
    memcpy(w, src, kMatBytes);
    // The 3x3 part is transposed, which inverts it when it is orthonormal; column 3 is kept from
    // src and the translation row is cleared.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            w[4 * i + j] = src[4 * j + i];
    w[12] = w[13] = w[14] = 0.0f;
    // The stack serves as a workspace: a push gives a slot and the pop restores the caller's top.
    // If the push fails, dst is untouched and −4 returns.
    if (ksPushMatStack(stack) != 0)
        return -4;
    ksLoadMat(stack, w);
    // The negated translation of src is then applied to the transposed matrix through ksTransMat.
    ksTransMat(stack, -src[12], -src[13], -src[14]);
    ksGetMat(stack, w);
    ksPopMatStack(stack);
    memcpy(dst, w, kMatBytes);
    return 0;
}

int ksConvMatVec(s_ksMatStack *stack, int direction, float m[16], float *x, float *y, float *z, float *h, float *p,
                 float *r)
{
    // Any null output pointer returns −3 before m is read or written.
    if (!x || !y || !z || !h || !p || !r)
        return -3;
    float ident[16];
    identity(ident);
    // Direction 0 splits m into a position and three angles; any other value builds m from them.
    if (direction == 0) {
        float l[16];
        memcpy(l, m, kMatBytes);
        ksNormMat(l);
        // The heading comes from the first two entries of row 1 of m before normalising, as
        // negated degrees.
        const float hh = toDegrees(atanOrZero(m[4], m[5]));
        if (ksPushMatStack(stack) != 0)
            return -4;
        ksLoadMat(stack, ident);
        // Rotating identity by −hh about z and multiplying by the normalised l removes the
        // heading, so the pitch can be read from row 1 of l next.
        ksRotMat(stack, -hh, 'z');
        ksMultMat(stack, l);
        ksGetMat(stack, l);
        const float pp = toDegrees(atanOrZero(-l[6], l[5]));
        ksLoadMat(stack, ident);
        // The pitch is removed the same way before the roll is read from row 0.
        ksRotMat(stack, -pp, 'x');
        ksMultMat(stack, l);
        ksGetMat(stack, l);
        const float rr = toDegrees(atanOrZero(l[2], l[0]));
        // The pop discards the workspace; return codes of the rotations and products in between
        // are not checked.
        ksPopMatStack(stack);
        *x = m[12];
        *y = m[13];
        *z = m[14];
        *h = hh;
        *p = pp;
        *r = rr;
        return 0;
    }
    if (ksPushMatStack(stack) != 0)
        return -4;
    ksLoadMat(stack, ident);
    // Rotations are applied onto identity in the order z (heading), x (pitch), y (roll).
    ksRotMat(stack, *h, 'z');
    ksRotMat(stack, *p, 'x');
    ksRotMat(stack, *r, 'y');
    // ksGetMat overwrites all 16 entries of m; after that only the first three entries of the
    // translation row are set from x, y and z.
    ksGetMat(stack, m);
    ksPopMatStack(stack);
    m[12] = *x;
    m[13] = *y;
    m[14] = *z;
    return 0;
}

int ksCopyMat(float dst[16], const float src[16])
{
    // memmove lets dst and src overlap.
    memmove(dst, src, kMatBytes);
    return 0;
}

int ksIdentMat(float m[16])
{
    identity(m);
    return 0;
}

int ksNormMat(float m[16])
{
    normRows(m, 3, 3);
    return 0;
}

int ksInterpMat(const float a[16], const float b[16], float dst[16], double t0, double t1, double t)
{
    // With both keys at one time there is no span to blend over: the
    // result is a, as at t0.
    const float f = t1 == t0 ? 0.0f : static_cast<float>((t - t0) / (t1 - t0));
    const float g = static_cast<float>(1.0 - static_cast<double>(f));
    // Each element is blended linearly and the rotation rows are renormalised. f is not clamped:
    // t0 0, t1 10, t 2.5 gives f 0.25 and g 0.75, while t 20 gives f 2 and g −1.
    for (int i = 0; i < 16; i++)
        dst[i] = a[i] * g + f * b[i];
    ksNormMat(dst);
    return 0;
}

// ------------------------------------------------------------ 3x3 stack

s_ksMatStack *ksNewMatStack2(void) { return newStack("ksNewMatStack2"); }
int ksDelMatStack2(s_ksMatStack *stack) { return delStack(stack); }
int ksPushMatStack2(s_ksMatStack *stack) { return push(stack, "ksPushMatStack2"); }
int ksPopMatStack2(s_ksMatStack *stack) { return pop(stack, "ksPopMatStack2"); }

// Only depth and the spare block are reset; slot 0 keeps whatever matrix it held.
int ksResetMStack2(s_ksMatStack *stack)
{
    stack->depth = 0;
    identity(stack->scratch);
    return 0;
}

float *ksGetMStackTop2(s_ksMatStack *stack)
{
    // The pointer names a block, not a position: after the next operation that swaps, it points at
    // the spare block instead of the top.
    return top(stack);
}

int ksLoadMat2(s_ksMatStack *stack, const float m[16]) { return ksLoadMat(stack, m); }
int ksGetMat2(const s_ksMatStack *stack, float m[16]) { return ksGetMat(stack, m); }

int ksMultMat2(s_ksMatStack *stack, const float m[16])
{
    // m goes in first as a and the top second as b, with row and column 2 kept from the top;
    // ksInvMultMat2 passes them the other way round.
    planarProduct(stack->scratch, m, top(stack), top(stack));
    swapTop(stack);
    return 0;
}

int ksInvMultMat2(s_ksMatStack *stack, const float m[16])
{
    planarProduct(stack->scratch, top(stack), m, top(stack));
    swapTop(stack);
    return 0;
}

int ksTransMat2(s_ksMatStack *stack, float x, float y)
{
    return editTop(stack, [&](float *d, const float *m) {
        // The new translation row is x times row 0 plus y times row 1 plus the old row 3: on
        // identity with x 2 and y 3 it becomes (2, 3, 0, 1).
        for (int j : P)
            d[12 + j] = x * m[j] + y * m[4 + j] + m[12 + j];
    });
}

int ksPostTransMat2(s_ksMatStack *stack, float x, float y)
{
    return editTop(stack, [&](float *d, const float *m) {
        for (int i : P) {
            // Here columns change rather than rows: column 0 gains x times column 3 and column 1
            // gains y times column 3, over rows 0, 1 and 3.
            d[4 * i] = m[4 * i] + x * m[4 * i + 3];
            d[4 * i + 1] = m[4 * i + 1] + y * m[4 * i + 3];
        }
    });
}

int ksScaleMat2(s_ksMatStack *stack, float x, float y)
{
    return editTop(stack, [&](float *d, const float *m) {
        for (int j : P) {
            // Row 0 is scaled by x and row 1 by y; ksPostScaleMat2 scales columns 0 and 1 instead.
            d[j] = m[j] * x;
            d[4 + j] = m[4 + j] * y;
        }
    });
}

int ksPostScaleMat2(s_ksMatStack *stack, float x, float y)
{
    return editTop(stack, [&](float *d, const float *m) {
        for (int i : P) {
            d[4 * i] = m[4 * i] * x;
            d[4 * i + 1] = m[4 * i + 1] * y;
        }
    });
}

int ksRotMat2(s_ksMatStack *stack, float degrees)
{
    if (degrees == 0.0f)
        return 0;
    float s, c;
    ksGetSinCos(degrees, &s, &c);
    return editTop(stack, [&](float *d, const float *m) {
        for (int j : P) {
            // Rows 0 and 1 are combined as in the 'z' case of ksRotMat, limited to columns 0, 1
            // and 3.
            d[j] = c * m[j] + s * m[4 + j];
            d[4 + j] = c * m[4 + j] - s * m[j];
        }
    });
}

int ksPostRotMat2(s_ksMatStack *stack, float degrees)
{
    if (degrees == 0.0f)
        return 0;
    float s, c;
    ksGetSinCos(degrees, &s, &c);
    return editTop(stack, [&](float *d, const float *m) {
        for (int i : P) {
            // The column form: columns 0 and 1 are rotated together over rows 0, 1 and 3.
            d[4 * i] = c * m[4 * i] - s * m[4 * i + 1];
            d[4 * i + 1] = s * m[4 * i] + c * m[4 * i + 1];
        }
    });
}

int ksPassMat2(const s_ksMatStack *stack, float out[3], const float v[4])
{
    const float *m = top(stack);
    // v[2] is ignored and v[3] weights row 3; the three results come from columns 0, 1 and 3.
    const float x = v[0], y = v[1], w = v[3];
    float r[3];
    for (int k = 0; k < 3; k++)
        r[k] = x * m[P[k]] + y * m[4 + P[k]] + w * m[12 + P[k]];
    memcpy(out, r, sizeof r);
    return 0;
}

int ksInvertMat2(s_ksMatStack *stack, float dst[16], const float src[16])
{
    // The 2x2 block is transposed and entries 3, 7 and 15 are kept from src; everything else
    // starts at zero, including the translation row and row and column 2.
    float w[16] = {};
    w[0] = src[0];
    w[1] = src[4];
    w[4] = src[1];
    w[5] = src[5];
    w[3] = src[3];
    w[7] = src[7];
    w[15] = src[15];
    // As in ksInvertMat, a pushed slot serves as workspace, and a failed push returns −4 with dst
    // untouched.
    if (ksPushMatStack2(stack) != 0)
        return -4;
    ksLoadMat2(stack, w);
    ksTransMat2(stack, -src[12], -src[13]);
    ksGetMat2(stack, w);
    ksPopMatStack2(stack);
    memcpy(dst, w, kMatBytes);
    return 0;
}

int ksCopyMat2(float dst[16], const float src[16]) { return ksCopyMat(dst, src); }
int ksIdentMat2(float m[16]) { return ksIdentMat(m); }

int ksNormMat2(float m[16])
{
    // Only rows 0 and 1 are normalised, over columns 0 and 1.
    normRows(m, 2, 2);
    return 0;
}

int ksConvMat3x3Vec(s_ksMatStack *stack, int direction, float m[16], float *x, float *y, float *h)
{
    if (!x || !y || !h)
        return -3;
    // Direction 0 reads the heading and position straight from m without normalising; any other
    // value builds m from *h, *x and *y.
    if (direction == 0) {
        *h = toDegrees(atanOrZero(m[4], m[5]));
        *x = m[12];
        *y = m[13];
        return 0;
    }
    float ident[16];
    identity(ident);
    if (ksPushMatStack2(stack) != 0)
        return -4;
    ksLoadMat2(stack, ident);
    ksRotMat2(stack, *h);
    // ksGetMat2 overwrites all 16 entries of m before x and y go into the translation row.
    ksGetMat2(stack, m);
    ksPopMatStack2(stack);
    m[12] = *x;
    m[13] = *y;
    return 0;
}
