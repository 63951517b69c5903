/*
 * Implements the static transform node. The constructor stores the matrix and its full inverse in
 * reference-counted blocks, records in the node flags whether the matrix is identity or
 * translate-only, and caches its largest scale factor. Buffer clones share these blocks rather
 * than copying them, while pf_copy mode 1 copies their contents. Cull tests the bound in the
 * parents' frame and then pushes the matrix onto the culler. Intersection carries segments in
 * through the inverse, clean moves the children's sphere out through the matrix, and flatten folds
 * the matrix into the children and then resets it to identity.
 */
#include "scs.h"

#include "buffer.h"
#include "culler.h"
#include "groupframe.h"
#include "dcs.h"
#include "fpconfig.h"
#include "isector.h"
#include "notify.h"
#include "traverser.h"
#include "type.h"

#include <cmath>

pfType *pfSCS::classType;

namespace {
// Allocates one matrix from pfMemory, takes a reference to it and copies value in; if allocation
// fails it returns null and the caller's slot stays null.
pfMatrix *newMatrixBlock(const pfMatrix &value)
{
    auto *m = static_cast<pfMatrix *>(pfMemory::malloc(sizeof(pfMatrix)));
    if (m) {
        pfMemory::ref(m);
        *m = value;
    }
    return m;
}

// Buffer copies share the blocks; each holds one reference.
void shareBlock(pfMatrix *&slot, pfMatrix *block)
{
    // Returning early for the same block keeps a lone reference from being dropped and deleted
    // before it is taken again. The new block is referenced before the old one is released, and
    // passing null only releases the slot, as the destructor does.
    if (slot == block)
        return;
    if (block)
        pfMemory::ref(block);
    pfMatrix *old = slot;
    slot = block;
    if (old)
        pfMemory::unrefDelete(old);
}
} // namespace

void pfSCS::init(void)
{
    // Repeated calls return here. The parent type is set up first so that classType can name it as
    // its parent.
    if (classType)
        return;
    pfGroup::init();
    classType = new pfType(pfGroup::classType, "pfSCS", 1);
}

float pfSCS::pf_maxScale(const pfMatrix &m, int matType)
{
    if (!(matType & PFMTYPE_SCALE))
        return 1.0f;
    // Counts the near-zero entries of the upper 3x3. Six zeros leave three non-zero entries, as in
    // diag(2,3,4), and the largest of them, 4, is returned directly.
    int small = 0;
    float big = 0.0f;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const float a = fabsf(m[i][j]);
            if (a < pfEpsilon)
                small++;
            else if (a > big)
                big = a;
        }
    if (small == 6)
        return big;
    // Otherwise the squared row lengths are compared. When they differ by more than a relative
    // tolerance, hi becomes their sum, an upper bound: rows with squared lengths 1, 1 and 4 give
    // hi = 6 and a result of sqrt(6), about 2.449.
    float len[3];
    for (int i = 0; i < 3; i++)
        len[i] = m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2];
    const float lo = fminf(len[0], fminf(len[1], len[2]));
    float hi = fmaxf(len[0], fmaxf(len[1], len[2]));
    if (10.0f * pfEpsilon * lo < hi - lo)
        hi = len[0] + len[1] + len[2];
    // Near 1, 0.5 + 0.5*hi is the first-order approximation of sqrt(hi), so hi = 1.0004 yields
    // 1.0002.
    if (0.9996f < hi && hi < 1.001f)
        return 0.5f + 0.5f * hi;
    return sqrtf(hi);
}

pfSCS::pfSCS(const pfMatrix &m) : pfSCS(m, _pfCurrentBuffer) {}

pfSCS::pfSCS(const pfMatrix &m, pfBuffer *buf) : pfGroup(buf), mat(nullptr), inv(nullptr), maxScale(1.0f)
{
    type = classType;
    // mat and inv each hold one reference, which the destructor releases.
    mat = newMatrixBlock(m);
    pfMatrix i;
    i.invertFull(m);
    inv = newMatrixBlock(i);
    const int t = m.getMatType();
    // The kind bits and the scale both come from the matrix type. The flags update lets the copies
    // in other buffers pick up the identity and translate-only bits.
    pf_setKindBits(t);
    maxScale = pf_maxScale(m, t);
    pf_addUpdate(PFN_UPD_FLAGS);
}

// Leaves mat and inv null and maxScale at 1; the subclass supplies the matrix.
pfSCS::pfSCS(NoMatrix, pfBuffer *buf) : pfGroup(buf), mat(nullptr), inv(nullptr), maxScale(1.0f)
{
    type = classType;
}

// A buffer clone references the source's blocks, so every buffer copy sees the same matrix
// storage.
pfSCS::pfSCS(const pfSCS *src, pfBuffer *buf) : pfGroup(src, buf), mat(nullptr), inv(nullptr), maxScale(1.0f)
{
    type = classType;
    shareBlock(mat, src->mat);
    shareBlock(inv, src->inv);
    maxScale = src->maxScale;
}

pfSCS::pfSCS(const pfSCS *src, pfBuffer *buf, NoMatrix)
    : pfGroup(src, buf), mat(nullptr), inv(nullptr), maxScale(src->maxScale)
{
    type = classType;
}

pfSCS::~pfSCS()
{
    shareBlock(mat, nullptr);
    shareBlock(inv, nullptr);
}

void pfSCS::pf_setKindBits(int matType)
{
    // Both bits are cleared first so that a matrix which gained a rotation or a scale loses stale
    // bits. Type 0 is the identity, which also counts as translate-only.
    flags &= ~(PFN_IDENTITY | PFN_XLATE_ONLY);
    if (matType == 0)
        flags |= PFN_IDENTITY | PFN_XLATE_ONLY;
    else if (matType == PFMTYPE_TRANSLATE)
        flags |= PFN_XLATE_ONLY;
}

pfUpdatable *pfSCS::pf_bufferClone(pfBuffer *buf)
{
    return new pfSCS(this, buf);
}

void pfSCS::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    // Only the scale has its own update code; the flags update goes to the group.
    if (code == PFSCS_UPD_SCALE)
        maxScale = static_cast<const pfSCS *>(src)->maxScale;
    else
        pfGroup::pf_applyUpdate(src, code);
}

void pfSCS::pf_copy(const pfSCS *src, int mode)
{
    if (!src || src == this)
        return;
    // Mode 0 shares the source's blocks and copies no node state. Mode 1 copies node state and
    // writes the source's matrices into this node's existing blocks, leaving a missing block
    // missing. maxScale is copied in every mode.
    if (mode == 0) {
        shareBlock(mat, src->mat);
        shareBlock(inv, src->inv);
    } else if (mode == 1) {
        pfNode::pf_copy(src, 1);
        if (mat && src->mat)
            *mat = *src->mat;
        if (inv && src->inv)
            *inv = *src->inv;
    }
    maxScale = src->maxScale;
}

void pfSCS::nb_getMat(pfMatrix &m)
{
    if (mat)
        m = *mat;
}

pfMatrix *pfSCS::nb_getMatPtr(void)
{
    return mat;
}

const pfMatrix &pfSCS::pf_getInverse(void)
{
    // Requires inv to be set; the NoMatrix constructors leave it null until a subclass fills it.
    return *inv;
}

int pfSCS::nb_clean(uint32_t bits)
{
    // Nothing is done when none of the requested dirty bits are set on this node.
    if (!(flags & bits))
        return 0;
    pf_cleanChildren(bits);
    // Children are cleaned first so that their spheres are current. The centre of the child sphere
    // is moved by the matrix and its radius multiplied by maxScale, so radius 1 under a scale of 3
    // becomes 3. A negative radius marks an empty sphere and is left alone.
    bits = pf_cleanBound(bits, [this] {
        _pfSphere s;
        pf_calcChildBSphere(&s);
        if (s.radius >= 0.0f) {
            if (!isIdentity() && mat)
                pfXformPt3(s.center, s.center, *mat);
            s.radius *= maxScale;
        }
        bound = s;
    });
    return pfGroup::nb_clean(bits);
}

pfNode *pfSCS::nb_clone(void)
{
    // The clone starts from the identity when there is no matrix; pf_copy mode 1 then overwrites
    // its new blocks with this node's matrices.
    auto *c = new pfSCS(mat ? *mat : pfMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    if (!c)
        return nullptr;
    c->pf_copy(this, 1);
    pf_cloneChildren(c);
    return c;
}

// ------------------------------------------------------------------- cull

int pfSCS::pf_cullXform(int mode, int parentResult, pfCuller *culler, int statsKind)
{
    culler->pf_countTrav(statsKind);
    // An identity transform culls as a plain group and pushes nothing.
    if (isIdentity())
        return pfGroup::nb_cull(mode, parentResult, culler);
    // The sphere is tested in the parents' coordinates, before the
    // transform is pushed.
    culler->node = this;
    culler->parentCullResult = parentResult;
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    culler->pf_countVisible(statsKind);
    pfMatrix *m = nb_getMatPtr();
    if (!m)
        return 0;
    // The culler receives the scale and the translate-only flag along with the matrix, and the
    // children are then culled under it.
    culler->pushXform(*m, maxScale, (flags & PFN_XLATE_ONLY) != 0);
    return pf_cullChildren(mode, result, culler, 1);
}

int pfSCS::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    // Exact pfSCS nodes are counted under the static-transform statistic, and any subclass under
    // the dynamic one.
    return pf_cullXform(mode, parentResult, culler, isExactType(classType) ? pfCuller::NC_SCS : pfCuller::NC_DCS);
}

// ----------------------------------------------------------- intersection

int pfSCS::nb_intersect(pfIsector *isector)
{
    // Only an exact pfSCS with an identity matrix skips the frame; subclasses always carry their
    // matrix in.
    if (isExactType(classType) && isIdentity())
        return pfGroup::nb_intersect(isector);
    // The children meet the segments carried into this node's frame, last
    // child first.
    return _pfIsectFrame(this, isector, [this](pfIsector *is) {
        pfMatrix *m = nb_getMatPtr();
        const pfMatrix &inverse = pf_getInverse();
        is->mstack.push();
        if (pfMatrix *top = is->mstack.getTop()) {
            // A translate-only matrix applies just its translation row, [3][0..2], instead of a
            // full multiply.
            if (flags & PFN_XLATE_ONLY)
                top->preTrans((*m)[3][0], (*m)[3][1], (*m)[3][2], *top);
            else
                top->preMult(*m);
        }
        is->mstamp++;
        const int pushed = is->pf_pushSegSet(inverse);
        // When the segments cannot be pushed into the node's frame, 2 is returned and no child is
        // visited. The stack and the stamp are restored in either case.
        const int r = pushed ? pf_isectChildren(is, 1) : 2;
        if (pushed)
            is->pf_popSegSet();
        is->mstack.pop();
        is->mstamp--;
        return r;
    });
}

// ---------------------------------------------------------------- flatten

int pfSCS::nb_flatten(pfTraverser *trav)
{
    // Identity nodes and nodes without a matrix flatten as plain groups, since there is nothing to
    // fold in.
    if (isIdentity() || !mat)
        return pfGroup::nb_flatten(trav);
    trav->mstack.push();
    if (pfMatrix *top = trav->mstack.getTop())
        top->preMult(*mat);
    // The stamp changes with each stack change, rising again after the pop instead of falling
    // back.
    trav->mstamp++;
    pf_flattenChildren(trav);
    trav->mstack.pop();
    trav->mstamp++;
    // The geometry below now carries the transform.
    mat->makeIdent();
    if (inv)
        inv->makeIdent();
    // Once the matrix is folded in, the node reports identity and unit scale, and both are posted
    // so that other buffers stop applying the matrix.
    flags |= PFN_IDENTITY | PFN_XLATE_ONLY;
    pf_addUpdate(PFN_UPD_FLAGS);
    maxScale = 1.0f;
    pf_addUpdate(PFSCS_UPD_SCALE);
    trav->node = this;
    return 0;
}

// ------------------------------------------------------------------ write

int pfSCS::nb_write(pfTraverser *trav, unsigned which, unsigned verbose)
{
    // Output goes to stderr when the traverser has no file. The matrix is printed only in verbose
    // mode, and the maximum scale only for pfDCS nodes and their subtypes.
    FILE *f = trav->file ? trav->file : stderr;
    nb_preWrite(trav);
    pfMatrix *m = nb_getMatPtr();
    if (isIdentity() || !m) {
        trav->indent(0);
        fprintf(f, "Matrix: IDENTITY\n");
    } else if (verbose) {
        trav->indent(0);
        fprintf(f, "Matrix: ");
        fprintf(f, "{%f %f %f %f\n", (*m)[0][0], (*m)[0][1], (*m)[0][2], (*m)[0][3]);
        for (int r = 1; r < 4; r++) {
            trav->indent(0);
            fprintf(f, r < 3 ? "\t     %f %f %f %f\n" : "\t     %f %f %f %f}\n", (*m)[r][0], (*m)[r][1], (*m)[r][2],
                    (*m)[r][3]);
        }
        if (isOfType(pfDCS::classType))
            fprintf(f, "\t    Max Scale: %f\n", maxScale);
    }
    trav->indent(0);
    fprintf(f, "Num Children: %d\n", getNumChildren());
    pf_writeChildren(trav, which, verbose, 0);
    nb_postWrite(trav);
    return 0;
}
